/*
 * Checks how numbers, dates and times become text and are read back under a given set of format
 * settings. Most tests are tables that pair an input with the exact text or value expected, and
 * the loop below a table adds the failing row's input to the message. Most rows run on default
 * settings, while Comma() and the invariant settings show which characters come from the settings
 * and which from the pattern. One test draws random values instead and compares the result with
 * FixedReference, which reaches the same digits by integer arithmetic. The reading tests also pin
 * down which texts are refused and which exception the throwing forms raise.
 */
#include "Foundation/Text/zkFormat.h"
#include "Platform/Exception.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace {

// Fields not set here keep their defaults, TimeSeparator among them, so a test that needs another
// one sets it on the copy it gets.
TFormatSettings Comma()
{
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char(',');
    // U+00A0 is the no-break space. Expected texts must hold this very character, as an ordinary
    // space does not compare equal to it.
    fs.ThousandSeparator = QChar(0x00A0);
    fs.DateSeparator = QLatin1Char('.');
    fs.ShortDateFormat = QStringLiteral("dd.mm.yyyy");
    return fs;
}

struct PatternCase
{
    const char *pattern;
    double value;
    const char *text;
};

TEST(FormatFloat, PatternsAsTheUserWritesThem)
{
    // The doubles nearest to 1.005 and 2.675 lie slightly below those decimals, so rounding the
    // stored binary value would give 1.00 and 2.67. The rows ask for 1.01 and 2.68, so the value
    // has to be turned into decimal digits before it is rounded.
    const PatternCase cases[] = {
        // halves away from zero, judged on the decimal value as written
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0", 0.5, "1"},
        {"0", 0.49, "0"},
        {"0.00", 2.675, "2.68"},
        {"0.00", 1.005, "1.01"},
        {"0.00", -1.005, "-1.01"},
        {"0.0", 0.05, "0.1"},
        {"0.00", 0.0006, "0.00"},
        {"0.00", -0.001, "0.00"}, // no "-0.00"
        {"0.00", 0.5449, "0.54"}, // one rounding, not 0.545 first
        {"0.00", -0.1149999, "-0.11"},
        {"0.00", 0.004996, "0.00"},
        // thousands
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0", -1234, "-1,234"},
        {"#,##0.00", 0, "0.00"},
        {"#,##0", 123, "123"},
        // optional and forced digits, literals
        {"#.##", 0.5, ".5"},
        {"0.##", 5, "5"},
        {"0.##", 5.1, "5.1"},
        {"000", 7, "007"},
        {"00-00", 1234, "12-34"},
        {"\"$\"#,##0", 1500, "$1,500"},
        {"0 'pc'", 3, "3 pc"},
        {"0%", 45, "45%"},
        // exponent forms
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.000123, "1.2E-4"},
        {"0.0E-0", 12300, "1.2E4"},
        {"0.00E+00", 0, "0.00E+00"},
        // sections: positive; negative; zero (also for a value that rounds to zero)
        {"0;(0)", -5, "(5)"},
        {"0;(0)", 5, "5"},
        {"0;(0);zero", 0, "zero"},
        {"0.0;(0.0);-", 0.01, "-"},
        {"0;;zero", -5, "-5"},
        {"0;(0)", -0.3, "0"},
        {"0.0;(0.0)", -0.04, "0.0"},
        // beyond what a pattern can show, and the empty pattern
        {"", 1e20, "1E20"},
        {"0", 1e20, "1E20"},
        {"0", 1e17, "100000000000000000"},
        {"", 0.1, "0.1"},
    };
    // The settings are default ones, which is why the expected texts use a dot for decimals and a
    // comma for thousands.
    for (const PatternCase &c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value, TFormatSettings()), QString::fromUtf8(c.text))
            << c.pattern << " " << c.value;
}

TEST(FormatFloat, UsesTheSettingsSeparators)
{
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, Comma()), QStringLiteral("1\u00A0234,50"));
    // The pattern asks for grouping, yet the invariant settings put nothing between the thousands.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, TFormatSettings::Invariant()), QStringLiteral("1234.50"));
}

// In ffFixed and ffNumber the precision limits the significant digits and the last number sets the
// decimals. In ffExponent the last number is the least count of exponent digits: 2 gives E+03, 0
// gives E-4.
TEST(FloatToStrF, FixedNumberExponentAndGeneral)
{
    // When the integer part needs more digits than the precision, ffFixed changes to the general
    // form: 1234.5 at precision 3 gives 1.23E3. The rounded value decides, so 999.5 carries to
    // 1000 and becomes 1E3, while 999.4 stays 999.
    const struct
    {
        TFloatFormat format;
        int precision, digits;
        double value;
        const char *text;
    } cases[] = {
        {TFloatFormat::ffFixed, 3, 2, 3.14159, "3.14"},
        {TFloatFormat::ffFixed, 3, 2, -500, "-500.00"},
        {TFloatFormat::ffFixed, 15, 2, 2.5, "2.50"},
        {TFloatFormat::ffFixed, 15, 0, 2.5, "3"},
        {TFloatFormat::ffFixed, 15, 2, 0.125, "0.13"},
        {TFloatFormat::ffFixed, 3, 0, 1234.5, "1.23E3"},
        {TFloatFormat::ffNumber, 15, 2, 1234567.5, "1,234,567.50"},
        {TFloatFormat::ffNumber, 15, 0, -999.5, "-1,000"},
        {TFloatFormat::ffExponent, 3, 2, 1234.5, "1.23E+03"},
        {TFloatFormat::ffExponent, 4, 0, -0.000125, "-1.250E-4"},
        {TFloatFormat::ffGeneral, 3, 0, 1234.5, "1.23E3"},
        {TFloatFormat::ffGeneral, 15, 0, 0.1 + 0.2, "0.3"},
        // one rounding at the decimals asked for: 0.5449 never becomes 0.545 on the way
        {TFloatFormat::ffFixed, 3, 2, 0.5449, "0.54"},
        {TFloatFormat::ffFixed, 3, 2, 0.1147, "0.11"},
        {TFloatFormat::ffFixed, 3, 2, -0.1149999, "-0.11"},
        {TFloatFormat::ffFixed, 3, 2, 0.004996, "0.00"},
        {TFloatFormat::ffFixed, 3, 2, -0.004996, "0.00"}, // no "-0.00"
        {TFloatFormat::ffFixed, 3, 1, 0.0449, "0.0"},
        {TFloatFormat::ffFixed, 15, 2, 0.5449, "0.54"},
        {TFloatFormat::ffNumber, 7, 2, 1234.5449, "1,234.54"},
        // true halves still go away from zero, with the carry
        {TFloatFormat::ffFixed, 3, 2, 0.545, "0.55"},
        {TFloatFormat::ffFixed, 3, 2, -0.545, "-0.55"},
        {TFloatFormat::ffFixed, 3, 2, 0.995, "1.00"},
        {TFloatFormat::ffFixed, 3, 2, 9.995, "10.00"},
        {TFloatFormat::ffFixed, 3, 2, 0.005, "0.01"},
        // digits past the precision come out as zeros
        {TFloatFormat::ffFixed, 3, 2, 123.456, "123.00"},
        {TFloatFormat::ffFixed, 3, 0, 999.5, "1E3"},
        {TFloatFormat::ffFixed, 3, 0, 999.4, "999"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits, TFormatSettings()).toStdString(), c.text)
            << c.value << " precision " << c.precision << " digits " << c.digits;
    EXPECT_EQ(FloatToStrF(2.5, TFloatFormat::ffFixed, 15, 2, Comma()), QStringLiteral("2,50"));
}

// One rounding half away from zero at `digits` decimals, on integers: the
// value's 15 significant digits as a whole-number mantissa.
QString FixedReference(double AValue, int ADigits)
{
    // Ample room: one digit, the point, 14 decimals and an exponent of up to five characters make
    // 21. to_chars writes no terminating null, so the text is built from the end pointer it
    // returns.
    char buf[40];
    // The sign is left out here and put back at the end, so the rounding below works on the
    // magnitude alone.
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(AValue), std::chars_format::scientific, 14).ptr;
    const std::string text(buf, end);
    const size_t e = text.find('e');
    std::string mantissaText = text.substr(0, e);
    // Removes the decimal point, which always follows the first digit in scientific form. For
    // 0.5449 the text 5.44900000000000 becomes the 15-digit integer 544900000000000.
    mantissaText.erase(1, 1);
    const quint64 mantissa = std::stoull(mantissaText);
    const int scale = std::stoi(text.substr(e + 1)) - 14; // value = mantissa * 10^scale
    quint64 units = 0; // the value in units of 10^-digits
    // The number of mantissa digits that lie beyond the last wanted decimal. 0.5449 has exponent
    // -1, so scale is -15, and with 2 decimals cut is 13.
    const int cut = -(scale + ADigits);
    if (AValue == 0)
        units = 0;
    else if (cut <= 0)
        units = mantissa * quint64(std::pow(10.0, -cut));
    else if (cut <= 18) {
        // 10^18 still fits in 64 bits. For a larger cut units stays 0, which is the correct
        // rounding because a 15-digit mantissa is then far below half a unit.
        quint64 power = 1;
        for (int i = 0; i < cut; ++i)
            power *= 10;
        // Adding half the divisor before the integer division rounds halves up in magnitude. With
        // cut 13, 0.5449 gives 549900000000000 / 10^13 = 54, and 0.545 gives 550000000000000 /
        // 10^13 = 55.
        units = (mantissa + power / 2) / power;
    }
    // From here power is 10^digits and splits units into its integer and fractional parts.
    quint64 power = 1;
    for (int i = 0; i < ADigits; ++i)
        power *= 10;
    QString out = QString::number(units / power);
    // The fraction is padded with zeros on the left. Without that, 5 units at 2 decimals would
    // read 0.5 instead of 0.05.
    if (ADigits > 0)
        out += QLatin1Char('.') + QStringLiteral("%1").arg(units % power, ADigits, 10, QLatin1Char('0'));
    // The minus sign depends on the rounded units, so a negative value that rounds to zero comes
    // out without it.
    return AValue < 0 && units != 0 ? QLatin1Char('-') + out : out;
}

TEST(FloatToStrF, FixedAgreesWithOneRoundingOnRandomValues)
{
    // The fixed seed gives the same engine sequence on each run. How the distributions map it to
    // values is left to the standard library, so the drawn values may differ between platforms.
    std::mt19937_64 random(20240110);
    std::uniform_int_distribution<int> digitCount(1, 9), exponent(-7, 6), decimals(0, 6), coin(0, 1);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        // Short decimals hit halves and ...49 tails; raw doubles the rest.
        double value;
        if (coin(random)) {
            const int n = digitCount(random);
            quint64 m = std::uniform_int_distribution<quint64>(1, quint64(std::pow(10.0, n)) - 1)(random);
            // Going through text gives the double nearest to a short decimal. With m = 5449, n = 4
            // and exponent 0 the text is 5449e-4, that is 0.5449.
            value = QString::number(m).append(QStringLiteral("e%1").arg(exponent(random) - n)).toDouble();
        } else {
            value = std::uniform_real_distribution<double>(1, 10)(random) * std::pow(10.0, exponent(random));
        }
        if (coin(random))
            value = -value;
        const int digits = decimals(random);
        // Integer digits as the decimal form counts them (0.05 has -1).
        const int intDigits = int(std::floor(std::log10(std::fabs(value)))) + 1;
        // A precision that never shortens the digits asked for, nor sends a carry to the general form.
        const int least = qMax(1, intDigits + digits + (digits == 0 ? 1 : 0));
        if (least > 15)
            continue;
        // Once the precision covers all the digits asked for, a larger one must not change the
        // text, so any value from least to 15 has to match the same reference.
        const int precision = std::uniform_int_distribution<int>(least, 15)(random);
        const TFloatFormat format = coin(random) ? TFloatFormat::ffFixed : TFloatFormat::ffNumber;
        TFormatSettings fs;
        fs.ThousandSeparator = QChar(); // ffNumber then writes what ffFixed writes
        // ASSERT stops at the first mismatch, so a broken rule reports one value instead of
        // thousands.
        ASSERT_EQ(FloatToStrF(value, format, precision, digits, fs).toStdString(),
                  FixedReference(value, digits).toStdString())
            << std::to_string(value) << " precision " << precision << " digits " << digits;
        ++compared;
    }
    // Proves that the loop really compared values, since a test that skipped its draws would
    // otherwise pass.
    EXPECT_GT(compared, 15000);
}

// Fri 5 March 2021 14:07:09.045
const TDateTime Moment = EncodeDateTime(2021, 3, 5, 14, 7, 9, 45);

// Letters count in either case, and quoted parts are copied as they stand. Any am/pm mark in the
// pattern changes the hours to the 12-hour clock, where midnight is 12.
TEST(FormatDateTime, PatternLetters)
{
    // The single forms h, n, s and z are not padded, so 5 ms prints as 5 and not 005. The am/pm
    // and a/p marks print in the case the pattern uses, while ampm takes its text from the
    // settings. The c form leaves the time out when the value is a whole day.
    const struct
    {
        const char *pattern;
        TDateTime value;
        const char *text;
    } cases[] = {
        {"dd/mm/yyyy", Moment, "05/03/2021"},
        {"d/m/yy", Moment, "5/3/21"},
        {"DD/MM/YYYY", Moment, "05/03/2021"},
        {"yyyy-mm-dd", Moment, "2021-03-05"},
        {"ddd dddd", Moment, "Fri Friday"},
        {"mmm mmmm", Moment, "Mar March"},
        {"hh:nn:ss.zzz", Moment, "14:07:09.045"},
        {"h:n:s.z", EncodeDateTime(2021, 3, 5, 4, 7, 9, 5), "4:7:9.5"},
        {"h:mm", Moment, "14:07"}, // m right after an hour is minutes
        {"hh.mm", Moment, "14.07"},
        {"mm hh", Moment, "03 14"},
        {"h:nn am/pm", Moment, "2:07 pm"},
        {"h:nn AM/PM", Moment, "2:07 PM"},
        {"h a/p", Moment, "2 p"},
        {"hh ampm", Moment, "02 PM"},
        {"h am/pm", EncodeDate(2021, 3, 5), "12 am"},
        {"\"Day\" d 'of' mmmm", Moment, "Day 5 of March"},
        {"c", Moment, "05/03/2021 14:07:09"},
        {"c", EncodeDate(2021, 3, 5), "05/03/2021"},
        {"ddddd t", Moment, "05/03/2021 14:07"},
        {"dddddd", Moment, "Friday, March 5, 2021"},
        {"yyyy-mm-dd", EncodeDate(1899, 12, 29), "1899-12-29"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), c.value, TFormatSettings()), QString::fromUtf8(c.text))
            << c.pattern;
}

// In a pattern / and : stand for the settings' separators, which is why the same pattern letters
// give dots here.
TEST(FormatDateTime, SlashAndColonAreTheSettingsSeparators)
{
    TFormatSettings fs = Comma();
    fs.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Moment, fs), QStringLiteral("05.03.2021 14.07"));
    EXPECT_EQ(DateToStr(Moment, fs), QStringLiteral("05.03.2021"));
    EXPECT_EQ(DateTimeToStr(Moment, TFormatSettings::Invariant()), QStringLiteral("2021-03-05 14:07:09"));
}

// A time format that names the short time itself (as a time-format setting can) nests
// three levels deep; the text stays in proportion to the format, and a real nested
// format is still written in full.
TEST(FormatDateTime, AFormatNamingItselfStaysInProportion)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    // Splitting on an empty string yields the single characters, and the join puts spaces between
    // them. The result is 200 separate t fields rather than one long run.
    fs.ShortTimeFormat = QString(200, QLatin1Char('t')).split(QString()).join(QLatin1Char(' ')).trimmed();
    // Written in full, each level would multiply the fields by 200: 200, then 40,000, then
    // 8,000,000. The limit of 65,536 characters excludes that growth.
    EXPECT_LT(FormatDateTime(fs.ShortTimeFormat, Moment, fs).size(), 64 * 1024);
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy t"), Moment, fs), QStringLiteral("2021 14:07"));
}

// Shared by the date, time and date-time reading tests. The value column has no meaning in rows
// where ok is false.
struct DateReadCase
{
    const char *text;
    bool ok;
    TDateTime value;
};

TEST(StrToDate, ReadsInTheShortDateFormatOrder)
{
    TFormatSettings dmy; // dd/mm/yyyy
    TFormatSettings mdy;
    mdy.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    // A text with only day and month takes the current year, so these expected dates cannot be
    // constants.
    const int thisYear = YearOf(Today());
    const struct
    {
        // A pointer lets rows share the two local settings objects and the invariant one.
        const TFormatSettings *fs;
        DateReadCase c;
    } cases[] = {
        {&dmy, {"05/03/2021", true, EncodeDate(2021, 3, 5)}},
        {&dmy, {" 5/3/2021 ", true, EncodeDate(2021, 3, 5)}},
        {&dmy, {"5/3/21", true, EncodeDate(2021, 3, 5)}},
        {&dmy, {"05/03", true, EncodeDate(thisYear, 3, 5)}},
        {&mdy, {"03/05/2021", true, EncodeDate(2021, 3, 5)}},
        {&mdy, {"03/05", true, EncodeDate(thisYear, 3, 5)}},
        {&TFormatSettings::Invariant(), {"2021-03-05", true, EncodeDate(2021, 3, 5)}},
        {&dmy, {"31/02/2021", false, 0}},
        {&dmy, {"05-03-2021", false, 0}},
        {&dmy, {"05/03/2021x", false, 0}},
        {&dmy, {"05/03/", false, 0}},
        {&dmy, {"abc", false, 0}},
        {&dmy, {"", false, 0}},
        {&dmy, {"1/1/99999999999", false, 0}},
    };
    for (const auto &k : cases) {
        // -1 is not the result of any row, so finding it again after a refused text shows that the
        // output was left untouched.
        TDateTime v = -1;
        EXPECT_EQ(TryStrToDate(QString::fromUtf8(k.c.text), v, *k.fs), k.c.ok) << k.c.text;
        if (k.c.ok)
            EXPECT_DOUBLE_EQ(v, k.c.value) << k.c.text;
        else
            EXPECT_DOUBLE_EQ(v, -1) << k.c.text;
    }
    EXPECT_DOUBLE_EQ(StrToDate(QStringLiteral("05.03.2021"), Comma()), EncodeDate(2021, 3, 5));
    // The exception is caught by hand because its message is checked too. FAIL() is reached only
    // if nothing is thrown.
    try {
        StrToDate(QStringLiteral("xx"), dmy);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'xx' is not a valid date"));
    }
}

TEST(StrToTime, HoursMinutesSecondsAndMarks)
{
    // Hours alone are enough, but a trailing colon is refused. With a PM mark the hour must fit
    // the 12-hour clock, so 13:00 PM fails although 13:00 would be a valid time.
    const DateReadCase cases[] = {
        {"14:07", true, EncodeTime(14, 7, 0)},
        {"14:07:09", true, EncodeTime(14, 7, 9)},
        {"14:07:09.045", true, EncodeTime(14, 7, 9, 45)},
        {"9", true, EncodeTime(9, 0, 0)},
        {"2:07 PM", true, EncodeTime(14, 7, 0)},
        {"2:07 pm", true, EncodeTime(14, 7, 0)},
        {"12:00 AM", true, 0},
        {"12:30 PM", true, EncodeTime(12, 30, 0)},
        {"13:00 PM", false, 0},
        {"25:00", false, 0},
        {"14:60", false, 0},
        {"14:", false, 0},
        {"14:07 x", false, 0},
    };
    for (const DateReadCase &c : cases) {
        TDateTime v = -1;
        EXPECT_EQ(TryStrToTime(QString::fromUtf8(c.text), v, TFormatSettings()), c.ok) << c.text;
        // 1e-9 of a day is about 0.09 ms, so the tolerance absorbs floating-point noise but still
        // catches an error of one millisecond.
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
    EXPECT_THROW(StrToTime(QStringLiteral("x")), EConvertError);
}

TEST(StrToDateTime, DateThenOptionalTimeOrTimeAlone)
{
    // Day 0 is 30 December 1899, and before it the time part counts away from zero. 29/12/1899
    // 06:00 is therefore -1 - 0.25 = -1.25, where plain addition would give -0.75, which is 18:00
    // on day 0.
    const DateReadCase cases[] = {
        {"05/03/2021 14:07:09", true, EncodeDateTime(2021, 3, 5, 14, 7, 9)},
        {"05/03/2021", true, EncodeDate(2021, 3, 5)},
        {"14:07", true, EncodeTime(14, 7, 0)},
        {"29/12/1899 06:00", true, -1.25},
        {"05/03/2021 xx", false, 0},
        {"05/03/2021 25:00", false, 0},
    };
    for (const DateReadCase &c : cases) {
        TDateTime v = 0;
        EXPECT_EQ(TryStrToDateTime(QString::fromUtf8(c.text), v, TFormatSettings()), c.ok) << c.text;
        if (c.ok)
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
    EXPECT_THROW(StrToDateTime(QStringLiteral("x")), EConvertError);
}

TEST(FormatSettingsOfLocale, TakesTheLocaleConventions)
{
    const TFormatSettings ru = TFormatSettings::Create(QStringLiteral("ru-RU"));
    EXPECT_EQ(ru.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(ru.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(ru.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(ru.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    // The day names start with Sunday, so code that indexes this list must count from there.
    EXPECT_EQ(ru.LongDayNames.first(), QStringLiteral("воскресенье"));
    EXPECT_EQ(ru.LongMonthNames.first(), QStringLiteral("январь"));
    EXPECT_EQ(FormatDateTime(ru.ShortDateFormat, Moment, ru), QStringLiteral("05.03.2021"));
    EXPECT_DOUBLE_EQ(StrToDate(QStringLiteral("05.03.2021"), ru), EncodeDate(2021, 3, 5));

    const TFormatSettings us = TFormatSettings::Create(QStringLiteral("en-US"));
    // Single m and d mean no padding, unlike the Russian format above.
    EXPECT_EQ(us.ShortDateFormat, QStringLiteral("m/d/yyyy"));
    EXPECT_EQ(us.ShortTimeFormat, QStringLiteral("h:nn ampm"));
    EXPECT_EQ(FormatDateTime(us.ShortTimeFormat, Moment, us), QStringLiteral("2:07 PM"));
    EXPECT_DOUBLE_EQ(StrToDate(QStringLiteral("3/5/2021"), us), EncodeDate(2021, 3, 5));

    // An unknown locale name raises no error and yields the default short date format.
    const TFormatSettings unknown = TFormatSettings::Create(QStringLiteral("xx"));
    EXPECT_EQ(unknown.ShortDateFormat, TFormatSettings().ShortDateFormat);
}

} // namespace
