#include "Foundation/Text/zkDateTime.h"

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    int y, m, d, h, n, s;
    double value;
};

class DateTimeEncoding : public ::testing::TestWithParam<DateCase>
{};

TEST_P(DateTimeEncoding, EncodesAndDecodes)
{
    const DateCase c = GetParam();
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s), c.value);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(c.value, y, m, d, h, n, s, ms);
    EXPECT_EQ(std::make_tuple(y, m, d, h, n, s, ms), std::make_tuple(c.y, c.m, c.d, c.h, c.n, c.s, 0));
}

INSTANTIATE_TEST_SUITE_P(Days, DateTimeEncoding,
                         ::testing::Values(DateCase{1899, 12, 30, 0, 0, 0, 0.0}, DateCase{1900, 1, 1, 0, 0, 0, 2.0},
                                           DateCase{2000, 1, 1, 12, 0, 0, 36526.5},
                                           DateCase{1899, 12, 29, 6, 0, 0, -1.25},
                                           DateCase{2024, 2, 29, 18, 0, 0, 45351.75}));

TEST(DateTime, WeekDaysCountFromSundayAndFromMonday)
{
    const TDateTime monday = EncodeDate(2024, 1, 1);
    EXPECT_EQ(DayOfWeek(monday), 2);
    EXPECT_EQ(DayOfTheWeek(monday), 1);
    EXPECT_EQ(DayOfWeek(monday + 6), 1);
    EXPECT_EQ(DayOfTheWeek(monday + 6), 7);
}

TEST(DateTime, MonthStepsClampTheDayAndKeepTheTime)
{
    const TDateTime jan31 = EncodeDateTime(2023, 1, 31, 10, 30, 0);
    EXPECT_DOUBLE_EQ(IncMonth(jan31, 1), EncodeDateTime(2023, 2, 28, 10, 30, 0));
    EXPECT_DOUBLE_EQ(IncMonth(jan31, -2), EncodeDateTime(2022, 11, 30, 10, 30, 0));
    EXPECT_DOUBLE_EQ(IncMonth(EncodeDate(2024, 2, 29), 12), EncodeDate(2025, 2, 28));
}

TEST(DateTime, WholeDayTruncation)
{
    EXPECT_DOUBLE_EQ(DateOf(36526.75), 36526.0);
    EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
}

} // namespace

#include "Foundation/Text/zkFormat.h"
#include "Platform/Exception.h"

namespace {

TEST(FloatText, GeneralFormWithFifteenDigits)
{
    const struct
    {
        double value;
        const char *text;
    } cases[] = {{0, "0"},
                 {1, "1"},
                 {-2.5, "-2.5"},
                 {1e20, "1E20"},
                 {1.5e-5, "1.5E-5"},
                 {0.0001, "0.0001"},
                 {123456789012345.0, "123456789012345"},
                 {1e15, "1E15"},
                 {0.1, "0.1"},
                 {1.0 / 3, "0.333333333333333"}};
    for (const auto &c : cases)
        EXPECT_EQ(FloatToStr(c.value, TFormatSettings::Invariant()), QString::fromLatin1(c.text)) << c.text;
}

TEST(FloatText, ReadsWithTheSettingsSeparator)
{
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    EXPECT_DOUBLE_EQ(StrToFloat(QStringLiteral(" 2,5 "), comma), 2.5);
    double v = 0;
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("2.5"), v, comma));
    EXPECT_THROW(StrToFloat(QStringLiteral("abc")), EConvertError);
}

} // namespace
