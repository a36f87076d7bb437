/*
 * Converts numbers, dates and times to text and back, by the separators, names and patterns in a
 * TFormatSettings. A number to be written is first turned into decimal digits and an exponent
 * (TDecimal), rounded once in that form, and then laid out either by a fixed style or by the
 * sections of a parsed pattern. Dates are written by one loop over the pattern, which calls itself
 * for tokens that stand for a whole date or time format. Date and time reading runs small scan
 * helpers that push a shared position forward, and the result is handed out only once the whole
 * text is used up. The StrTo functions wrap the TryStrTo ones and throw EConvertError where those
 * return false.
 */
#include "Foundation/Text/zkFormat.h"

#include "Platform/Exception.h"

#include <QLocale>

#include <charconv>
#include <cmath>

// ---------------------------------------------------------------------------
// Settings

namespace {

// Qt date-time pattern ("dd.MM.yyyy", "h:mm AP") to ours ("dd.mm.yyyy", "h:nn ampm").
QString FromQtPattern(const QString &qt, bool AFourDigitYear)
{
    // Walks the pattern by runs of one repeated character, since the length of the run selects the
    // form. For example "h:mm AP" becomes "h", ":", "nn", " ", "ampm". Quoted text is carried over
    // in double quotes, the only kind of quote this function writes.
    QString out;
    for (qsizetype i = 0; i < qt.size();) {
        const QChar c = qt.at(i);
        if (c == QLatin1Char('\'')) {
            // Qt literal; '' stands for one quote
            QString literal;
            // j moves ahead to the closing quote, or to the end of the pattern if there is none; i
            // then resumes just behind it.
            qsizetype j = i + 1;
            while (j < qt.size()) {
                if (qt.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < qt.size() && qt.at(j + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                literal += qt.at(j++);
            }
            if (!literal.isEmpty())
                out += QLatin1Char('"') + literal + QLatin1Char('"');
            i = j + 1;
            continue;
        }
        qsizetype n = 1;
        while (i + n < qt.size() && qt.at(i + n) == c)
            ++n;
        const QString run(n, c);
        switch (c.unicode()) {
        case 'd':
            out += run;
            break;
        case 'M':
            // Months are "m" in our patterns, so the minutes below must become "n".
            out += QString(n, QLatin1Char('m'));
            break;
        case 'y':
            // Create asks for four digits in both date formats, so a locale's "dd.MM.yy" comes out
            // as "dd.mm.yyyy".
            out += (AFourDigitYear || n > 2) ? QStringLiteral("yyyy") : QStringLiteral("yy");
            break;
        case 'h':
        case 'H':
            // Both Qt hour letters become "h": in our patterns an am/pm mark further on, not the
            // letter, decides between 12 and 24 hours.
            out += QString(qMin<qsizetype>(n, 2), QLatin1Char('h'));
            break;
        case 'm':
            out += QString(qMin<qsizetype>(n, 2), QLatin1Char('n'));
            break;
        case 's':
            out += QString(qMin<qsizetype>(n, 2), QLatin1Char('s'));
            break;
        case 'z':
            out += n >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
            break;
        case 'A':
        case 'a':
            // Qt writes the mark as "AP" or "ap", two different characters when case is right, so
            // the run holds only the A and the P has to be swallowed separately.
            out += QStringLiteral("ampm");
            if (i + n < qt.size() && (qt.at(i + n) == QLatin1Char('P') || qt.at(i + n) == QLatin1Char('p')))
                ++n;
            break;
        case 't': // time zone: not shown
            // The blanks that set the zone apart are already in the output and would be left
            // dangling, so they go with it.
            while (out.endsWith(QLatin1Char(' ')))
                out.chop(1);
            break;
        default:
            // An unknown letter is quoted, or AppendDateTime could take it for one of its own
            // tokens.
            if (c.isLetter())
                out += QLatin1Char('"') + run + QLatin1Char('"');
            else
                out += run;
        }
        i += n;
    }
    return out.trimmed();
}

// Returns the first character outside double quotes that is not a letter, a digit or a blank: "."
// for "dd.mm.yyyy", ":" for "h:nn ampm". A pattern without one keeps the fallback.
QChar FirstSeparator(const QString &APattern, QChar AFallback)
{
    bool quoted = false;
    for (QChar c : APattern) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && !c.isLetterOrNumber() && c != QLatin1Char(' '))
            return c;
    }
    return AFallback;
}

} // namespace

// Locale-independent settings, built on the first call and shared as a constant from then on.
// Members not set here keep the defaults of TFormatSettings.
const TFormatSettings &TFormatSettings::Invariant()
{
    static const TFormatSettings invariant = [] {
        TFormatSettings fs;
        // A null separator means no grouping; GroupThousands and ApplySection both test for it.
        fs.ThousandSeparator = QChar();
        fs.DateSeparator = QLatin1Char('-');
        fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        fs.ShortTimeFormat = QStringLiteral("hh:nn");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
        return fs;
    }();
    return invariant;
}

// Starts from the default settings and overwrites them with what QLocale knows. Where the locale
// has no decimal point, separator or am/pm text to offer, the default stays.
TFormatSettings TFormatSettings::Create(const QString &ALocaleCode)
{
    TFormatSettings fs;
    QString name = ALocaleCode.trimmed();
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QLocale loc(name);
    // QLocale falls back to the C locale for a name it does not know, so an unknown code gives the
    // plain defaults, just as an empty one does.
    if (name.isEmpty() || loc.language() == QLocale::C)
        return fs;
    const QString point = loc.decimalPoint();
    const QString group = loc.groupSeparator();
    if (!point.isEmpty())
        fs.DecimalSeparator = point.at(0);
    // Unlike the decimal point, an empty group separator is not replaced by the default: it
    // becomes null and switches grouping off.
    fs.ThousandSeparator = group.isEmpty() ? QChar() : group.at(0);
    fs.CurrencyString = loc.currencySymbol();
    fs.ShortDateFormat = FromQtPattern(loc.dateFormat(QLocale::ShortFormat), true);
    fs.LongDateFormat = FromQtPattern(loc.dateFormat(QLocale::LongFormat), true);
    fs.ShortTimeFormat = FromQtPattern(loc.timeFormat(QLocale::ShortFormat), false);
    fs.LongTimeFormat = FromQtPattern(loc.timeFormat(QLocale::LongFormat), false);
    // Both separators are taken from the converted patterns, so these lines must come after the
    // short formats are set.
    fs.DateSeparator = FirstSeparator(fs.ShortDateFormat, fs.DateSeparator);
    fs.TimeSeparator = FirstSeparator(fs.ShortTimeFormat, fs.TimeSeparator);
    if (!loc.amText().isEmpty())
        fs.TimeAMString = loc.amText();
    if (!loc.pmText().isEmpty())
        fs.TimePMString = loc.pmText();
    for (int m = 1; m <= 12; ++m) {
        fs.ShortMonthNames[m - 1] = loc.standaloneMonthName(m, QLocale::ShortFormat);
        fs.LongMonthNames[m - 1] = loc.standaloneMonthName(m, QLocale::LongFormat);
    }
    // Day names are stored from Sunday at index 0, which AppendDateTime relies on when it looks up
    // weekDay - 1.
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday
        fs.ShortDayNames[d] = loc.dayName(qtDay, QLocale::ShortFormat);
        fs.LongDayNames[d] = loc.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

// Hands out one process-wide object by non-const reference: a change made through it is seen by
// everyone who reads these settings afterwards.
TFormatSettings &FormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// value = 0.<Digits> * 10^Exponent; no trailing zeros; empty Digits is zero.
struct TDecimal
{
    // ASCII digits, most significant first. 1234.5 is "12345" with Exponent 4, and 0.05 is "5"
    // with Exponent -1.
    QByteArray Digits;
    int Exponent = 0;
    bool Negative = false;

    bool IsZero() const { return Digits.isEmpty(); }
    // Positions outside the stored digits read as '0', so callers can ask for leading and trailing
    // zeros without checking bounds.
    char DigitAt(int AIndex) const { return AIndex >= 0 && AIndex < Digits.size() ? Digits.at(AIndex) : '0'; }
};

// The decimal value the double stands for, to 15 significant digits: halves are
// then judged on the digits as written, not on the binary neighbour below them.
TDecimal ToDecimal(double AValue)
{
    // The value must be finite, which both callers' entry points check. 1234.5 is written as
    // "1.23450000000000e+03"; dropping the point and the trailing zeros leaves "12345", and the
    // exponent 3 becomes 4 because the point now stands before the first digit. 2.675 gives
    // exactly "2675", although the double lies slightly below it.
    TDecimal d;
    d.Negative = std::signbit(AValue);
    // Zero leaves early with Exponent 0; the path below would give it empty digits too, but
    // Exponent 1.
    if (AValue == 0)
        return d;
    // to_chars ignores the process locale, which QCoreApplication sets from the environment.
    char buf[40];
    const auto end = std::to_chars(buf, buf + sizeof buf, std::fabs(AValue), std::chars_format::scientific, 14).ptr;
    const QByteArray text(buf, int(end - buf));
    const int e = text.indexOf('e');
    d.Digits = text.left(e);
    d.Digits.remove(1, 1); // the point
    d.Exponent = text.mid(e + 1).toInt() + 1;
    while (d.Digits.endsWith('0'))
        d.Digits.chop(1);
    return d;
}

// Keeps `keep` leading digits, the rest rounded half away from zero.
void RoundDecimal(TDecimal &d, int AKeep)
{
    // Asking for at least as many digits as there are changes nothing, as no zeros are padded on.
    if (d.IsZero() || AKeep >= d.Digits.size())
        return;
    // The first dropped digit would be a zero in front of the stored ones, so the value rounds to
    // nothing. Exponent keeps its old value here, so test IsZero before using it.
    if (AKeep < 0) {
        d.Digits.clear();
        return;
    }
    // One look at the first dropped digit is enough. With AKeep 0 the value can still round up to
    // a single 1: 0.6 to no decimals is "6" with Exponent 0 and becomes "1" with Exponent 1.
    const bool up = d.Digits.at(AKeep) >= '5';
    d.Digits.truncate(AKeep);
    if (up) {
        int i = AKeep - 1;
        // Carries through nines. 9.96 kept to 2 digits goes "99", then "00", then "100" with
        // Exponent raised from 1 to 2, and ends as "1", which is 10.
        while (i >= 0 && d.Digits.at(i) == '9')
            d.Digits[i--] = '0';
        if (i < 0) {
            d.Digits.prepend('1');
            d.Exponent += 1;
        } else {
            d.Digits[i] = char(d.Digits.at(i) + 1);
        }
    }
    // Restores the rule that Digits has no trailing zeros; without it a result of zero would not
    // be empty and IsZero would miss it.
    while (d.Digits.endsWith('0'))
        d.Digits.chop(1);
}

QString SpecialText(double AValue)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
}

// Counts from the right, so "1234567" gets separators before the 2 and the 5. The test i > 0 keeps
// "123" from starting with one.
QString GroupThousands(const QString &ADigits, QChar ASeparator)
{
    if (ASeparator.isNull())
        return ADigits;
    QString out;
    const qsizetype n = ADigits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ASeparator;
        out += ADigits.at(i);
    }
    return out;
}

// The digits before the point, filled up with zeros where Digits is shorter than Exponent ("12"
// with Exponent 4 is "1200"). Call it after rounding, since a carry can change Exponent.
QString IntegerDigits(const TDecimal &d)
{
    if (d.Exponent <= 0)
        return QStringLiteral("0");
    QString out;
    for (int i = 0; i < d.Exponent; ++i)
        out += QLatin1Char(d.DigitAt(i));
    return out;
}

// Shortest form with at most APrecision digits. d is a copy, so rounding it does not touch the
// caller's value.
QString GeneralText(TDecimal d, int APrecision, const TFormatSettings &fs)
{
    RoundDecimal(d, APrecision);
    // Returns before the sign is looked at, so negative zero prints as "0".
    if (d.IsZero())
        return QStringLiteral("0");
    QString out;
    const QString digits = QString::fromLatin1(d.Digits);
    // Scientific notation is used when the integer part needs more than APrecision digits, or
    // below 0.0001. That value has Exponent -3 and is still written out, while 0.00001 becomes
    // "1E-5".
    if (d.Exponent > APrecision || d.Exponent < -3) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += fs.DecimalSeparator + digits.mid(1);
        out += QLatin1Char('E') + QString::number(d.Exponent - 1);
    } else if (d.Exponent <= 0) {
        // 0.05 has Exponent -1, which puts one zero between the separator and the digits.
        out = QLatin1Char('0') + QString(fs.DecimalSeparator) + QString(-d.Exponent, QLatin1Char('0')) + digits;
    } else if (digits.size() <= d.Exponent) {
        out = digits + QString(d.Exponent - digits.size(), QLatin1Char('0'));
    } else {
        out = digits.left(d.Exponent) + fs.DecimalSeparator + digits.mid(d.Exponent);
    }
    return d.Negative ? QLatin1Char('-') + out : out;
}

// Writes the sign apart from the padded absolute value: 4 with a forced sign and two digits is
// "+04". An exponent longer than AMinDigits is written in full.
QString ExponentDigits(int AExponent, bool AAlwaysSign, int AMinDigits)
{
    QString out;
    if (AExponent < 0)
        out += QLatin1Char('-');
    else if (AAlwaysSign)
        out += QLatin1Char('+');
    QString digits = QString::number(std::abs(AExponent));
    if (digits.size() < AMinDigits)
        digits.prepend(QString(AMinDigits - digits.size(), QLatin1Char('0')));
    return out + digits;
}

} // namespace

// ADigits depends on the format: the least number of exponent digits for ffExponent, the number of
// decimals for ffFixed and ffNumber. ffGeneral ignores it.
QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits, const TFormatSettings &fs)
{
    if (!std::isfinite(AValue))
        return SpecialText(AValue);
    // ToDecimal delivers no more than 15 digits, so a higher precision would have nothing to show.
    APrecision = qBound(1, APrecision, 15);
    TDecimal d = ToDecimal(AValue);
    switch (AFormat) {
    case TFloatFormat::ffGeneral:
        return GeneralText(d, APrecision, fs);
    case TFloatFormat::ffExponent: {
        ADigits = qBound(0, ADigits, 4);
        // 12345 with precision 3 and two exponent digits keeps "123" and Exponent 5, which prints
        // as "1.23E+04".
        RoundDecimal(d, APrecision);
        QString out(QLatin1Char(d.DigitAt(0)));
        if (APrecision > 1) {
            out += fs.DecimalSeparator;
            for (int i = 1; i < APrecision; ++i)
                out += QLatin1Char(d.DigitAt(i));
        }
        out += QLatin1Char('E') + ExponentDigits(d.IsZero() ? 0 : d.Exponent - 1, true, ADigits);
        return d.Negative && !d.IsZero() ? QLatin1Char('-') + out : out;
    }
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        ADigits = qBound(0, ADigits, 18);
        // Rounding to the precision only tells whether the integer part fits; the
        // digits come from one rounding of the decimal value, or 0.5449 would go
        // 0.545 and then 0.55.
        TDecimal fit = d;
        RoundDecimal(fit, APrecision);
        // The copy has to be rounded before this test because a carry can add an integer digit.
        // 9999.6 with precision 4 rounds to 10000, so Exponent goes from 4 to 5 and the general
        // form writes "1E4".
        if (fit.Exponent > APrecision)
            return GeneralText(d, APrecision, fs);
        // Exponent + ADigits is the number of digits down to the last wanted decimal. 0.5449 with
        // 2 decimals keeps 2 digits and gives 0.54. The sum is negative for very small values,
        // which RoundDecimal turns into zero.
        RoundDecimal(d, qMin(APrecision, d.Exponent + ADigits));
        QString out = IntegerDigits(d);
        if (AFormat == TFloatFormat::ffNumber)
            out = GroupThousands(out, fs.ThousandSeparator);
        if (ADigits > 0) {
            out += fs.DecimalSeparator;
            // The index may be negative for values below 0.1 and then reads '0': 0.05 takes
            // positions -1 and 0, giving "05".
            for (int i = 0; i < ADigits; ++i)
                out += QLatin1Char(d.DigitAt(d.Exponent + i));
        }
        // The test for zero is made after rounding, so -0.001 with two decimals prints "0.00"
        // without a minus.
        return d.Negative && !d.IsZero() ? QLatin1Char('-') + out : out;
    }
    }
    return {};
}

QString FloatToStr(double AValue, const TFormatSettings &fs)
{
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 15, 0, fs);
}

namespace {

// One piece of a number pattern. ParsePattern produces these, ShapeOf counts them, and
// ApplySection walks them again to write the text.
struct TPatternToken
{
    enum TKind { Zero, Hash, Point, Comma, Exponent, Literal };
    TKind Kind;
    QString Text; // Literal: the text; Exponent: "E" or "e"
    bool AlwaysSign = false; // Exponent: "E+" (else "E-")
    int ExpDigits = 0;
};

using TPatternSection = QList<TPatternToken>;

TPatternToken MakeToken(TPatternToken::TKind AKind, const QString &AText = {})
{
    TPatternToken t{AKind, AText};
    return t;
}

// Splits the pattern at unquoted semicolons into one to three sections: positive, negative and
// zero. The list is never empty, so FormatFloat can use the first section without a check.
QList<TPatternSection> ParsePattern(const QString &AFormat)
{
    QList<TPatternSection> sections(1);
    for (qsizetype i = 0; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        // Fetched anew on each round, as appending a section may move the stored ones and leave an
        // older reference dangling.
        TPatternSection &s = sections.last();
        switch (c.unicode()) {
        case '"':
        case '\'': {
            const qsizetype end = AFormat.indexOf(c, i + 1);
            // A quote that is not closed runs to the end of the pattern. i is left on the closing
            // quote and the loop's own step passes it.
            const qsizetype stop = end < 0 ? AFormat.size() : end;
            s.append(MakeToken(TPatternToken::Literal, AFormat.mid(i + 1, stop - i - 1)));
            i = stop;
            break;
        }
        case ';':
            // A third semicolon ends the parsing, and whatever follows it is ignored.
            if (sections.size() == 3)
                return sections;
            sections.append(TPatternSection());
            break;
        case '0':
            s.append(MakeToken(TPatternToken::Zero));
            break;
        case '#':
            s.append(MakeToken(TPatternToken::Hash));
            break;
        case '.':
            s.append(MakeToken(TPatternToken::Point));
            break;
        case ',':
            s.append(MakeToken(TPatternToken::Comma));
            break;
        case 'E':
        case 'e':
            // E is an exponent only with a sign right behind it; otherwise it falls through and is
            // plain text.
            if (i + 1 < AFormat.size() &&
                (AFormat.at(i + 1) == QLatin1Char('+') || AFormat.at(i + 1) == QLatin1Char('-'))) {
                TPatternToken t{TPatternToken::Exponent, QString(c)};
                t.AlwaysSign = AFormat.at(i + 1) == QLatin1Char('+');
                i += 2;
                while (i < AFormat.size() && AFormat.at(i) == QLatin1Char('0') && t.ExpDigits < 4) {
                    ++t.ExpDigits;
                    ++i;
                }
                // The inner loop stops one character past the exponent, and the outer loop will
                // step once more. For "E+00" this puts i back on the last zero.
                --i;
                s.append(t);
                break;
            }
            [[fallthrough]];
        default:
            s.append(MakeToken(TPatternToken::Literal, QString(c)));
        }
    }
    return sections;
}

struct TSectionShape
{
    int IntPlaces = 0; // placeholders before the point
    int IntForced = 0; // of those, from the first "0" on
    int DecPlaces = 0; // placeholders after the point
    int DecForced = 0; // after the point, up to the last "0"
    bool Thousands = false;
    bool Scientific = false;
};

// Measures a section before any digit is placed. "#,##0.00" has 4 integer places, 1 of them
// forced, 2 decimals, both forced, and thousands on.
TSectionShape ShapeOf(const TPatternSection &ASection)
{
    TSectionShape shape;
    bool afterPoint = false;
    int firstZero = -1;
    for (const TPatternToken &t : ASection) {
        if (t.Kind == TPatternToken::Exponent) {
            shape.Scientific = true;
            // What follows the exponent is not counted, so the counts cover just the places that
            // carry digits of the number.
            break;
        }
        switch (t.Kind) {
        case TPatternToken::Point:
            afterPoint = true;
            break;
        case TPatternToken::Comma:
            shape.Thousands = true;
            break;
        case TPatternToken::Zero:
        case TPatternToken::Hash:
            if (afterPoint) {
                ++shape.DecPlaces;
                if (t.Kind == TPatternToken::Zero)
                    shape.DecForced = shape.DecPlaces;
            } else {
                // From the first "0" on, later "#" places count as forced too: "0##" has IntForced
                // 3.
                if (t.Kind == TPatternToken::Zero && firstZero < 0)
                    firstZero = shape.IntPlaces;
                ++shape.IntPlaces;
            }
            break;
        default:
            break;
        }
    }
    shape.IntForced = firstZero < 0 ? 0 : shape.IntPlaces - firstZero;
    return shape;
}

// Rounds to what the section can show: all its places together in scientific form, otherwise its
// decimals, whatever the number of integer places.
TDecimal RoundForSection(double AValue, const TSectionShape &AShape)
{
    TDecimal d = ToDecimal(AValue);
    if (AShape.Scientific)
        RoundDecimal(d, qMax(1, AShape.IntPlaces + AShape.DecPlaces));
    else
        RoundDecimal(d, d.Exponent + AShape.DecPlaces);
    return d;
}

// Prepares integer and decimal digits first, then walks the tokens and hands the digits out. d
// must already be rounded for this very shape, since digits beyond it are cut off here. The sign
// comes from AWithSign alone; d.Negative is not used.
QString ApplySection(const TPatternSection &ASection, const TSectionShape &AShape, const TDecimal &d, bool AWithSign,
                     const TFormatSettings &fs)
{
    QString intDigits;
    QString decDigits;
    int exponent = 0;
    if (AShape.Scientific) {
        const int intCount = AShape.IntPlaces;
        for (int i = 0; i < intCount; ++i)
            intDigits += QLatin1Char(d.DigitAt(i));
        for (int i = 0; i < AShape.DecPlaces; ++i)
            decDigits += QLatin1Char(d.DigitAt(intCount + i));
        // The integer places take the first digits, so the exponent shrinks by their number. 12345
        // in "00.0E+0" shows 12.3 and 5 - 2 = 3, hence "12.3E+3".
        exponent = d.IsZero() ? 0 : d.Exponent - intCount;
    } else {
        for (int i = 0; i < d.Exponent; ++i)
            intDigits += QLatin1Char(d.DigitAt(i));
        for (int i = 0; i < AShape.DecPlaces; ++i)
            decDigits += QLatin1Char(d.DigitAt(d.Exponent + i));
    }
    // optional leading and trailing zeros go
    while (!intDigits.isEmpty() && intDigits.at(0) == QLatin1Char('0'))
        intDigits.remove(0, 1);
    if (intDigits.size() < AShape.IntForced)
        intDigits.prepend(QString(AShape.IntForced - intDigits.size(), QLatin1Char('0')));
    while (decDigits.size() > AShape.DecForced && decDigits.endsWith(QLatin1Char('0')))
        decDigits.chop(1);

    QString out;
    if (AWithSign)
        out += QLatin1Char('-');
    const int intLen = int(intDigits.size());
    int emitted = 0; // integer digits written so far
    // Writes the next ACount integer digits. Separators go by the digits still to come, not by
    // where the comma stands in the pattern, so they are right however the places are spread.
    auto emitInt = [&](int ACount) {
        for (int k = 0; k < ACount; ++k) {
            out += intDigits.at(emitted++);
            const int fromRight = intLen - emitted;
            if (AShape.Thousands && fromRight > 0 && fromRight % 3 == 0 && !fs.ThousandSeparator.isNull())
                out += fs.ThousandSeparator;
        }
    };
    int intPlace = 0;
    int decPlace = 0;
    bool afterPoint = false;
    bool pointDone = false;
    for (const TPatternToken &t : ASection) {
        switch (t.Kind) {
        case TPatternToken::Zero:
        case TPatternToken::Hash:
            if (afterPoint) {
                if (decPlace < decDigits.size())
                    out += decDigits.at(decPlace);
                ++decPlace;
            } else {
                // the place's digit position from the right; the first place takes any excess
                const int position = AShape.IntPlaces - 1 - intPlace;
                // Giving the excess to the first place keeps literals between places aligned from
                // the right. 1234567 in "#,##0" has 7 digits for 4 places: the first writes four,
                // "1,234,", and the others one each. With 42 the first two places write nothing.
                const int count = intPlace == 0 ? qMax(0, intLen - position) : (position < intLen ? 1 : 0);
                emitInt(count);
                ++intPlace;
            }
            break;
        case TPatternToken::Point:
            if (!pointDone) {
                // In ".00" no place has taken the integer digits yet, so they are written now and
                // 12.5 becomes "12.50". In other patterns the count is 0 here.
                emitInt(intLen - emitted); // a pattern without integer places
                // The separator appears only if decimals are left after trimming: 5 in "0.##" is
                // "5".
                if (!decDigits.isEmpty())
                    out += fs.DecimalSeparator;
                afterPoint = pointDone = true;
            }
            break;
        case TPatternToken::Comma:
            break;
        case TPatternToken::Exponent:
            emitInt(intLen - emitted);
            // Places behind the exponent are treated as decimals; those are used up by then, so
            // such places print nothing.
            afterPoint = true;
            out += t.Text + ExponentDigits(exponent, t.AlwaysSign, t.ExpDigits);
            break;
        case TPatternToken::Literal:
            out += t.Text;
            break;
        }
    }
    emitInt(intLen - emitted);
    return out;
}

} // namespace

// Picks the section by sign, rounds for it, and picks again if the rounded value is zero. An empty
// pattern gives the general form of FloatToStr.
QString FormatFloat(const QString &AFormat, double AValue, const TFormatSettings &fs)
{
    if (!std::isfinite(AValue))
        return SpecialText(AValue);
    const QList<TPatternSection> sections = ParsePattern(AFormat);
    if (AFormat.isEmpty())
        return FloatToStr(AValue, fs);
    int index = 0;
    bool withSign = false;
    if (AValue < 0) {
        // A negative section brings its own marking, so no minus is added: -1.5 in "0.00;(0.00)"
        // is "(1.50)". A missing or empty one means the first section with a minus.
        if (sections.size() > 1 && !sections.at(1).isEmpty())
            index = 1;
        else
            withSign = true;
    }
    TSectionShape shape = ShapeOf(sections.at(index));
    TDecimal d = RoundForSection(AValue, shape);
    // Beyond 18 integer digits the pattern cannot show the value.
    if (!shape.Scientific && d.Exponent > 18)
        return FloatToStr(AValue, fs);
    // Has to follow the rounding: -0.001 in "0.00;(0.00)" is zero only after it, and goes back to
    // the first section as "0.00". With a third section that is not empty, 0.001 uses that one as
    // well. The shape is measured again because the new section may have other places.
    if (d.IsZero() && (index != 0 || withSign || sections.size() > 2)) {
        // a value that rounds to zero is shown as zero, not as a negative
        withSign = false;
        index = sections.size() > 2 && !sections.at(2).isEmpty() ? 2 : 0;
        shape = ShapeOf(sections.at(index));
        d = TDecimal();
    }
    return ApplySection(sections.at(index), shape, d, withSign, fs);
}

bool TryStrToFloat(const QString &AText, double &AValue, const TFormatSettings &fs)
{
    QString s = AText.trimmed();
    if (s.isEmpty())
        return false;
    if (fs.DecimalSeparator != QLatin1Char('.')) {
        // With a comma as separator, a point can only be a grouping mark or a mistake; letting it
        // pass would read "1.234" as a little over one.
        if (s.contains(QLatin1Char('.')))
            return false;
        s.replace(fs.DecimalSeparator, QLatin1Char('.'));
    }
    // Only plain decimal notation: no hex, no "inf"/"nan" words, no thousands.
    for (QChar c : s)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char('+') ||
              c == QLatin1Char('e') || c == QLatin1Char('E')))
            return false;
    bool ok = false;
    const double v = s.toDouble(&ok);
    if (!ok)
        return false;
    AValue = v;
    return true;
}

// Throwing form of TryStrToFloat, with the text as it was given in the message.
double StrToFloat(const QString &AText, const TFormatSettings &fs)
{
    double value = 0;
    if (!TryStrToFloat(AText, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
    return value;
}

// ---------------------------------------------------------------------------
// Dates and times: writing

namespace {

QString Padded(int AValue, int AWidth)
{
    return QStringLiteral("%1").arg(AValue, AWidth, 10, QLatin1Char('0'));
}

bool MatchesAt(const QString &AText, qsizetype APos, QLatin1String AWord)
{
    // mid returns a shorter string near the end of the text, which cannot equal the word, so no
    // bounds check is needed.
    return AText.mid(APos, AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0;
}

// An am/pm mark later in the pattern (before the next hour) makes hours 12-hour.
bool HasAmPmAhead(const QString &AFormat, qsizetype APos)
{
    // Null outside quotes, otherwise the quote that is open; only the same character closes it, so
    // letters in literal text are not taken for an hour or a mark.
    QChar quote;
    for (qsizetype i = APos; i < AFormat.size(); ++i) {
        const QChar c = AFormat.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            // A mark belongs to the nearest hour before it: in "hh h ampm" only the second hour is
            // a 12-hour one.
            return false;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            if (MatchesAt(AFormat, i, QLatin1String("am/pm")) || MatchesAt(AFormat, i, QLatin1String("a/p")) ||
                MatchesAt(AFormat, i, QLatin1String("ampm")))
                return true;
        }
    }
    return false;
}

// Far more than a long day name and every other letter of a real format could take.
constexpr qsizetype MaxDateTimeTextPerFormatChar = 64;

// `ALimit` bounds what the nested formats add: a format that names itself (a short time
// format of "t t t") would otherwise grow as the cube of its length.
void AppendDateTime(QString &AOut, const QString &AFormat, TDateTime AValue, const TFormatSettings &fs, int ADepth,
                    qsizetype ALimit)
{
    // Depth 0 is the caller's own pattern, which is always processed; two levels below it may run,
    // and deeper ones add nothing. The size is checked on entry, so a nested format that has begun
    // is finished.
    if (ADepth > 2 || (ADepth > 0 && AOut.size() > ALimit))
        return;
    int year, month, day, hour, minute, second, msec;
    DecodeDateTime(AValue, year, month, day, hour, minute, second, msec);
    const int weekDay = DayOfWeek(AValue); // 1 = Sunday
    // The last letter token, upper case. Punctuation and quoted text leave it alone, so in "h:mm"
    // the colon does not separate the minutes from their hour.
    QChar lastToken;
    bool use12Hour = false;
    for (qsizetype i = 0; i < AFormat.size();) {
        const QChar c = AFormat.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = AFormat.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? AFormat.size() : end;
            AOut += AFormat.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        QChar token = c.toUpper();
        const bool letter = token >= QLatin1Char('A') && token <= QLatin1Char('Z');
        if (letter) {
            // "m" straight after an hour means minutes. The token is then stored as N, so another
            // "m" group behind it is a month again.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        qsizetype count = 1;
        auto takeRun = [&] {
            // Compares with c and not with token: in "h:mm" token is already N while the
            // characters are still m, and the run would stop after one.
            while (i + count < AFormat.size() && AFormat.at(i + count).toUpper() == c.toUpper())
                ++count;
        };
        switch (token.unicode()) {
        case 'Y':
            takeRun();
            AOut += count <= 2 ? Padded(year % 100, 2) : Padded(year, 4);
            break;
        case 'M':
            takeRun();
            if (count == 1)
                AOut += QString::number(month);
            else if (count == 2)
                AOut += Padded(month, 2);
            else if (count == 3)
                AOut += fs.ShortMonthNames.value(month - 1);
            else
                AOut += fs.LongMonthNames.value(month - 1);
            break;
        case 'N':
            takeRun();
            AOut += count == 1 ? QString::number(minute) : Padded(minute, 2);
            break;
        case 'D':
            takeRun();
            // One to four letters are day number, padded number, short name and long name; five
            // insert the short date format and six or more the long one.
            switch (count) {
            case 1:
                AOut += QString::number(day);
                break;
            case 2:
                AOut += Padded(day, 2);
                break;
            case 3:
                AOut += fs.ShortDayNames.value(weekDay - 1);
                break;
            case 4:
                AOut += fs.LongDayNames.value(weekDay - 1);
                break;
            case 5:
                AppendDateTime(AOut, fs.ShortDateFormat, AValue, fs, ADepth + 1, ALimit);
                break;
            default:
                AppendDateTime(AOut, fs.LongDateFormat, AValue, fs, ADepth + 1, ALimit);
                break;
            }
            break;
        case 'H': {
            takeRun();
            // Looked up afresh for each hour, starting behind its own run, since HasAmPmAhead
            // stops at the next hour letter.
            use12Hour = HasAmPmAhead(AFormat, i + count);
            int h = hour;
            if (use12Hour) {
                // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            AOut += count == 1 ? QString::number(h) : Padded(h, 2);
            break;
        }
        case 'S':
            takeRun();
            AOut += count == 1 ? QString::number(second) : Padded(second, 2);
            break;
        case 'Z':
            takeRun();
            AOut += count == 1 ? QString::number(msec) : Padded(msec, 3);
            break;
        case 'T':
            takeRun();
            AppendDateTime(AOut, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, AValue, fs, ADepth + 1, ALimit);
            break;
        case 'C':
            takeRun();
            AppendDateTime(AOut, fs.ShortDateFormat, AValue, fs, ADepth + 1, ALimit);
            // The time is left out when it is exactly midnight, so a pure date prints without one.
            if (TimeOf(AValue) != 0) {
                AOut += QLatin1Char(' ');
                AppendDateTime(AOut, fs.LongTimeFormat, AValue, fs, ADepth + 1, ALimit);
            }
            break;
        case 'A':
            if (MatchesAt(AFormat, i, QLatin1String("am/pm"))) {
                // The mark is cut from the pattern itself, which keeps its case: "AM/PM" gives
                // "PM" and "am/pm" gives "pm". The "ampm" form below uses the texts of the
                // settings instead.
                AOut += hour < 12 ? AFormat.mid(i, 2) : AFormat.mid(i + 3, 2);
                count = 5;
            } else if (MatchesAt(AFormat, i, QLatin1String("a/p"))) {
                AOut += hour < 12 ? AFormat.mid(i, 1) : AFormat.mid(i + 2, 1);
                count = 3;
            } else if (MatchesAt(AFormat, i, QLatin1String("ampm"))) {
                AOut += hour < 12 ? fs.TimeAMString : fs.TimePMString;
                count = 4;
            } else {
                AOut += c;
            }
            break;
        case '/':
            AOut += fs.DateSeparator;
            break;
        case ':':
            AOut += fs.TimeSeparator;
            break;
        default:
            AOut += c;
        }
        i += count;
    }
}

} // namespace

QString FormatDateTime(const QString &AFormat, TDateTime AValue, const TFormatSettings &fs)
{
    QString out;
    const QString &format = AFormat.isEmpty() ? QStringLiteral("c") : AFormat;
    // The added 4 leaves room for very short patterns: "c" is one character but may insert a whole
    // date and time, and gets a limit of 64 * 5 = 320.
    AppendDateTime(out, format, AValue, fs, 0, MaxDateTimeTextPerFormatChar * (format.size() + 4));
    return out;
}

QString DateToStr(TDateTime AValue, const TFormatSettings &fs)
{
    return FormatDateTime(fs.ShortDateFormat, AValue, fs);
}

QString TimeToStr(TDateTime AValue, const TFormatSettings &fs)
{
    return FormatDateTime(fs.LongTimeFormat, AValue, fs);
}

QString DateTimeToStr(TDateTime AValue, const TFormatSettings &fs)
{
    return FormatDateTime(QStringLiteral("c"), AValue, fs);
}

// ---------------------------------------------------------------------------
// Dates and times: reading

namespace {

enum class TDateOrder { DMY, MDY, YMD };

// The first day, month or year letter outside quotes decides: "yyyy-mm-dd" is YMD and "d.m.yyyy"
// is DMY. A format with none of them counts as DMY.
TDateOrder DateOrderOf(const QString &AShortDateFormat)
{
    bool quoted = false;
    for (QChar c : AShortDateFormat) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        switch (c.toUpper().unicode()) {
        case 'D':
            return TDateOrder::DMY;
        case 'M':
            return TDateOrder::MDY;
        case 'Y':
            return TDateOrder::YMD;
        default:
            break;
        }
    }
    return TDateOrder::DMY;
}

void SkipBlanks(const QString &s, qsizetype &APos)
{
    while (APos < s.size() && s.at(APos).isSpace())
        ++APos;
}

// Up to 9 decimal digits (bounded, so no overflow); `digits` tells how many were read.
bool ScanNumber(const QString &s, qsizetype &APos, int &AValue, int &ADigits)
{
    // The position is not put back on failure, here or in ScanChar, so a caller that wants to go
    // on after a failed read must save it first, as ScanDate does.
    SkipBlanks(s, APos);
    AValue = 0;
    ADigits = 0;
    while (APos < s.size() && s.at(APos) >= QLatin1Char('0') && s.at(APos) <= QLatin1Char('9')) {
        if (ADigits == 9)
            return false;
        AValue = AValue * 10 + (s.at(APos).unicode() - '0');
        ++ADigits;
        ++APos;
    }
    return ADigits > 0;
}

bool ScanChar(const QString &s, qsizetype &APos, QChar c)
{
    SkipBlanks(s, APos);
    if (APos < s.size() && s.at(APos) == c) {
        ++APos;
        return true;
    }
    return false;
}

bool ScanWord(const QString &s, qsizetype &APos, const QString &AWord)
{
    // An empty word would match at any position, so settings without an am/pm text would make
    // every time look marked.
    if (AWord.isEmpty())
        return false;
    SkipBlanks(s, APos);
    if (s.mid(APos, AWord.size()).compare(AWord, Qt::CaseInsensitive) == 0) {
        APos += AWord.size();
        return true;
    }
    return false;
}

// Reads two or three numbers with the date separator between them, in the order given by the short
// date format. Blanks are allowed around each part, and what follows the date is left to the
// caller.
bool ScanDate(const QString &s, qsizetype &APos, TDateTime &AValue, const TFormatSettings &fs)
{
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!ScanNumber(s, APos, n1, l1) || !ScanChar(s, APos, fs.DateSeparator) || !ScanNumber(s, APos, n2, l2))
        return false;
    bool three = false;
    qsizetype save = APos;
    if (ScanChar(s, APos, fs.DateSeparator)) {
        if (ScanNumber(s, APos, n3, l3))
            three = true;
        else
            APos = save;
    }
    int year, month, day, yearDigits = 4;
    const TDateOrder order = DateOrderOf(fs.ShortDateFormat);
    if (!three) {
        // Without a third number the date is in the current year. Two numbers are then day and
        // month for DMY, and month and day for both other orders.
        year = YearOf(Today());
        if (order == TDateOrder::DMY) {
            day = n1;
            month = n2;
        } else {
            month = n1;
            day = n2;
        }
    } else {
        switch (order) {
        case TDateOrder::DMY:
            day = n1;
            month = n2;
            year = n3;
            yearDigits = l3;
            break;
        case TDateOrder::MDY:
            month = n1;
            day = n2;
            year = n3;
            yearDigits = l3;
            break;
        case TDateOrder::YMD:
            year = n1;
            month = n2;
            day = n3;
            yearDigits = l1;
            break;
        }
        // Goes by the digits typed, not by the value, so "0030" stays the year 30. With a window
        // of 50 in 2024 the pivot is 1974: 80 becomes 1980, while 30 becomes 1930, lies before the
        // pivot and moves to 2030. A window of 0 stays in the current century.
        if (yearDigits <= 2) {
            int pivot = YearOf(Today()) - fs.TwoDigitYearCenturyWindow;
            year += pivot / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && year < pivot)
                year += 100;
        }
    }
    return TryEncodeDate(year, month, day, AValue);
}

bool ScanTime(const QString &s, qsizetype &APos, TDateTime &AValue, const TFormatSettings &fs)
{
    // Accepts the mark from the settings and the English one. The base is what gets added to the
    // hour; if no mark is found, it is left as it was.
    auto scanAmPm = [&](int &ABase) {
        if (ScanWord(s, APos, fs.TimeAMString) || ScanWord(s, APos, QStringLiteral("AM")))
            ABase = 0;
        else if (ScanWord(s, APos, fs.TimePMString) || ScanWord(s, APos, QStringLiteral("PM")))
            ABase = 12;
    };
    // -1 stands for no mark yet. The mark may come before or after the time, and the second place
    // is tried only if the first had none.
    int base = -1;
    scanAmPm(base);
    int hour, minute = 0, second = 0, msec = 0, digits;
    if (!ScanNumber(s, APos, hour, digits))
        return false;
    // Minutes and seconds are optional, so "10" alone is a time, but a time separator must be
    // followed by a number.
    if (ScanChar(s, APos, fs.TimeSeparator)) {
        if (!ScanNumber(s, APos, minute, digits))
            return false;
        if (ScanChar(s, APos, fs.TimeSeparator)) {
            if (!ScanNumber(s, APos, second, digits))
                return false;
            if (ScanChar(s, APos, fs.DecimalSeparator) && !ScanNumber(s, APos, msec, digits))
                return false;
        }
    }
    if (base < 0)
        scanAmPm(base);
    if (base >= 0) {
        if (hour > 12)
            return false;
        // The remainder turns 12 into 0 before the base is added: 12 AM is 0, 12 PM is 12 and 3 PM
        // is 15.
        hour = hour % 12 + base;
    }
    return TryEncodeTime(hour, minute, second, msec, AValue);
}

// Takes the position by value, so skipping trailing blanks does not move the caller's.
bool AtEnd(const QString &s, qsizetype APos)
{
    SkipBlanks(s, APos);
    return APos == s.size();
}

} // namespace

bool TryStrToDate(const QString &AText, TDateTime &AValue, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    // Scans into a local, so AValue changes only when the whole text was a valid date.
    TDateTime v = 0;
    if (!ScanDate(AText, pos, v, fs) || !AtEnd(AText, pos))
        return false;
    AValue = v;
    return true;
}

bool TryStrToTime(const QString &AText, TDateTime &AValue, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    TDateTime v = 0;
    if (!ScanTime(AText, pos, v, fs) || !AtEnd(AText, pos))
        return false;
    AValue = v;
    return true;
}

// Tries a date first, so a text that could be read either way is a date. If no date can be read,
// the whole text is read again from the start as a time.
bool TryStrToDateTime(const QString &AText, TDateTime &AValue, const TFormatSettings &fs)
{
    qsizetype pos = 0;
    TDateTime date = 0;
    if (ScanDate(AText, pos, date, fs)) {
        if (AtEnd(AText, pos)) {
            AValue = date;
            return true;
        }
        TDateTime time = 0;
        if (!ScanTime(AText, pos, time, fs) || !AtEnd(AText, pos))
            return false;
        // Before day zero the time fraction counts away from zero: day -1 at 6:00 is -1 - 0.25 =
        // -1.25. Adding it would give -0.75, which belongs to another day.
        AValue = date >= 0 ? date + time : date - time;
        return true;
    }
    return TryStrToTime(AText, AValue, fs);
}

// This and the next two functions return the parsed value or throw EConvertError with the original
// text quoted in the message.
TDateTime StrToDate(const QString &AText, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToDate(AText, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(AText));
    return value;
}

TDateTime StrToTime(const QString &AText, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToTime(AText, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid time").arg(AText));
    return value;
}

TDateTime StrToDateTime(const QString &AText, const TFormatSettings &fs)
{
    TDateTime value = 0;
    if (!TryStrToDateTime(AText, value, fs))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
    return value;
}
