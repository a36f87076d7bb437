// Texts of numbers, durations, ratio values and changes.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the kernel's text functions by comparing their output, character for character, with
// tables of inputs and expected texts. Number and duration texts come first, then the ratio,
// change and hint texts built from them. The fixture supplies a one-row kernel; tests that need
// several rows build their own. Expected texts with signs such as ∞ are decoded as UTF-8 before
// the comparison.
const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();
const QString Nbsp = QString(QChar(0x00A0));

class KernelTexts : public ::testing::Test
{
protected:
    // gtest makes a new fixture for each test, so columns, ratios and symbols set in one test
    // don't reach the next.
    KernelBuilder B{1};
};

TEST_F(KernelTexts, ShortNumbersUseMagnitudeLettersAboveTheScaledThresholds)
{
    // The letter K starts between 990 and 991. 999500 is 0.9995 M and rounds to 1.00. The trailing
    // blank stays even without a letter, and -0.001 loses its minus sign with its digits.
    const struct
    {
        double Value;
        const char *Text;
    } cases[] = {
        {0, "0 "},          {990, "990 "},    {991, "0.99 K "},   {999500, "1.00 M "}, {-5000, "-5.00 K "},
        {12.346, "12.35 "}, {0.125, "0.12 "}, {2.5e9, "2.50 B "}, {3e12, "3.00 T "},   {Inf, "∞ "},
        {-Inf, "-∞ "},      {NaN, "- "},      {1.79e308, "∞ "},   {-0.001, "0 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatShortNumber(c.Value), QString::fromUtf8(c.Text)) << c.Value;
}

TEST_F(KernelTexts, DurationsShowTheirFirstTwoParts)
{
    // 93784 s is 1d 2h 3m 4s, cut to two parts, or 26h 3m when days are not allowed. A year counts
    // 365 days and a month 30, yet exactly 30 days stay "30d". The letter m stands for months and
    // minutes alike.
    const struct
    {
        double Seconds;
        bool HoursOnly;
        const char *Text;
    } cases[] = {
        {93784, false, "1d 2h"},
        {93784, true, "26h 3m"},
        {400 * 86400.0, false, "1y 1m"},
        {30 * 86400.0, false, "30d"},
        {45, false, "45s"},
        {3600, true, "1h"},
        {3599, true, "59m 59s"},
        {-90, true, "-1m 30s"},
        {0, false, ""},
        {NaN, false, ""},
        {Inf, true, ""},
        {31 * 86400.0 + 7200, false, "1m 1d"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatDuration(c.Seconds, c.HoursOnly), QString::fromUtf8(c.Text)) << c.Seconds;
}

TEST_F(KernelTexts, RatioValuesCarryTheirSymbol)
{
    TParameter *amount = B.Number("Amount", {1});
    B.Fin().SetParameterMoney(amount);
    TRatio *share = B.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    // Two blanks are right: the short number ends with one, and the symbol brings its own. The
    // percent sign below adds none.
    EXPECT_EQ(FormatRatioValue(B.Sum(), 1500, true), "1.50 K  $");
    EXPECT_EQ(FormatRatioValue(B.Sum(), 1500, false), "1.50 K ");
    EXPECT_EQ(FormatRatioValue(B.Count(), 3, true), "3  pc");
    EXPECT_EQ(FormatRatioValue(share, 25, true), "25 %");
    EXPECT_EQ(FormatRatioValue(nullptr, 25, true), "");
    B.Sum()->SetUserSymbol("EUR");
    EXPECT_EQ(FormatRatioValue(B.Sum(), 2, true), "2  EUR");

    // A duration column shows durations without a symbol, and its Count stays a count.
    TParameter *seconds = B.Number("Spent", {1}, TFieldType::ftDurationHms);
    TRatio *spent = B.AddRatio(TRatioType::Sum);
    spent->SetUserSumParameter(seconds);
    EXPECT_EQ(FormatRatioValue(spent, 93784, true), "26h 3m");
    // The ratio is already bound to the column, so this shows that the field type is looked up
    // when the text is made.
    seconds->SetFieldType(TFieldType::ftDuration);
    EXPECT_EQ(FormatRatioValue(spent, 93784, true), "1d 2h");
    spent->SetRatioType(TRatioType::Count);
    EXPECT_EQ(FormatRatioValue(spent, 4, true), "4  pc");
}

TEST_F(KernelTexts, ChangesShowTheDifferenceAndThePercentage)
{
    TParameter *amount = B.Number("Amount", {1});
    B.Fin().SetParameterMoney(amount);
    // The percentage is the difference over the base. A base of zero or less gives +∞, and so does
    // 1 to 1001, which is 100000%. 200 to 205 is 2.5%, rounded to the even 2. No difference leaves
    // a bare "+0".
    const struct
    {
        TRatio *Ratio;
        double Base, Current;
        const char *Text;
    } cases[] = {
        {B.Sum(), 100, 125, "+25 $ (+25%)"},
        {B.Sum(), 100, 75, "-25 $ (-25%)"},
        {B.Sum(), 0, 3, "+3 $ (+∞)"},
        {B.Count(), 5, 5, "+0"},
        {B.Count(), 0, 0, "+0"},
        {B.Count(), -5, 3, "+8 pc (+∞)"},
        {B.Sum(), 1, 1000, "+1.00 K $ (+99900%)"},
        {B.Sum(), 1, 1001, "+1.00 K $ (+∞)"},
        {B.Sum(), 200, 201, "+1 $ (+0%)"},
        {B.Sum(), 200, 205, "+5 $ (+2%)"},
        {B.Sum(), NaN, 5, "-"},
        {B.Sum(), 2, Inf, "+∞ $ (+∞)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatChange(c.Ratio, c.Base, c.Current), QString::fromUtf8(c.Text)) << c.Base << " " << c.Current;

    TParameter *seconds = B.Number("Spent", {1}, TFieldType::ftDuration);
    TRatio *spent = B.AddRatio(TRatioType::Sum);
    spent->SetUserSumParameter(seconds);
    // The difference is 3700 s, or 1h 1m 40s cut to two parts; 3700 / 3600 is 102.8%.
    EXPECT_EQ(FormatChange(spent, 3600, 7300), "+1h 1m (+103%)");
    EXPECT_EQ(FormatChange(spent, 0, 2e12), "+ (+∞)");
}

TEST(OverflowingSums, ReadAsInfinityWhereverAPlainNumberIsShown)
{
    // Each amount is finite, but twice 1.7e308 exceeds the largest double, about 1.797e308, so the
    // sum becomes infinite.
    const struct
    {
        double Amount;
        const char *Text;
    } cases[] = {{1.7e308, "∞"}, {-1.7e308, "-∞"}};
    for (const auto &c : cases) {
        KernelBuilder b(2);
        b.StandardRatios();
        TParameter *amount = b.Number("Amount", {c.Amount, c.Amount});
        b.Fin().SetParameterMoney(amount);
        TCluster *both = b.Rows({0, 1});
        const QString text = QString::fromUtf8(c.Text);
        // The column's statistics open with its total.
        const auto *lines = amount->GetProperties();
        ASSERT_FALSE(amount->Properties().empty());
        // GetProperties may return null; then the list just checked for entries is read instead.
        EXPECT_EQ((lines ? *lines : amount->Properties())[0]->Value, text) << c.Amount;
        EXPECT_EQ(both->CalculateRatio(b.Sum(), true), text) << c.Amount;
        TCellInfo cell;
        cell.SetAsDouble(c.Amount * 2);
        EXPECT_EQ(cell.AsString(), text) << c.Amount;
    }
}

TEST_F(KernelTexts, ChangeArrowsKeepFourCharacters)
{
    // The input is a fraction and the arrow alone carries its sign. Four characters stand before
    // the percent sign, the point included, so 150 is padded with a blank. Zero points up, NaN
    // down.
    const struct
    {
        double Change;
        QString Text;
    } cases[] = {
        {0.1234, "▲" + Nbsp + "12.3%"}, {-0.05, "▼" + Nbsp + "5.00%"}, {1.5, "▲" + Nbsp + "150 %"},
        {0, "▲" + Nbsp + "0.00%"},      {12.34, "▲" + Nbsp + "1234%"}, {-1.5, "▼" + Nbsp + "150 %"},
        {NaN, "▼" + Nbsp + "NAN%"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatChangeArrow(c.Change), c.Text) << c.Change;
}

TEST_F(KernelTexts, RoundingGoesHalfToEven)
{
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2.
    const struct
    {
        double Value;
        int Digits;
        double Rounded;
    } cases[] = {
        {0.123456, 4, 0.1235}, {0.5, 0, 0},      {1.5, 0, 2},       {2.5, 0, 2},
        {-2.5, 0, -2},         {0.125, 2, 0.12}, {1e300, 4, 1e300}, {-0.00001, 4, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(RoundHalfEven(c.Value, c.Digits), c.Rounded) << c.Value;
    EXPECT_TRUE(std::isnan(RoundHalfEven(NaN, 4)));
    EXPECT_EQ(RoundHalfEven(Inf, 4), Inf);
    // EXPECT_DOUBLE_EQ holds 0 and -0 equal, so the table can't tell them apart; the sign bit is
    // checked here.
    EXPECT_FALSE(std::signbit(RoundHalfEven(-0.00001, 4)));
}

TEST_F(KernelTexts, HintLinesCarryTheValueAndTheChange)
{
    KernelBuilder k(4);
    k.Date("Date", {Day(2), Day(3), Day(12), Day(13)});
    k.Number("Amount", {10, 20, 30, 60});
    k.Fin().SetParameterMoney(k.Fin().FindParameterFromInitial("Amount"));
    k.Periods(Day(11), Day(20), Day(1), Day(10));
    TRatio *share = k.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    // Row 0 (10) lies in the base period and row 2 (30) in the current one: +20, or +200%. The
    // share is 30 of the current total of 90, hence 33.33%.
    TCluster *rows = k.Rows({0, 2});

    THintList hints;
    AddRatioHintLine(rows, hints, k.Sum(), true, TRatioPeriod::Current, true);
    AddRatioHintLine(rows, hints, k.Sum(), false, TRatioPeriod::Base, false);
    AddRatioHintLine(rows, hints, share, false, TRatioPeriod::Current, false);
    ASSERT_EQ(hints.size(), 3);
    EXPECT_EQ(hints[0].Name, k.Sum()->Name());
    EXPECT_EQ(hints[0].Value, "30  $ +20 $ (+200%)");
    EXPECT_TRUE(hints[0].Bold);
    EXPECT_EQ(hints[1].Value, "10  $");
    EXPECT_FALSE(hints[1].Bold);
    EXPECT_EQ(hints[2].Value, "33.33 %");
    // The second line asked for the base period through the same ratio object, which must still
    // have its own period afterwards.
    EXPECT_EQ(k.Sum()->RatioPeriod(), TRatioPeriod::Current);
}

} // namespace
