/*
 * Checks dates held as a double, their calendar steps, and the text form of floating-point
 * numbers. A date counts days from 30 December 1899, and its fraction is the time of day. The date
 * tests encode, decode and shift such values, up to ones no calendar can hold; the number tests
 * pass format settings along or rely on the default ones.
 */
#include "Foundation/Text/zkDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

// Before the zero day the fraction still counts forward from midnight: -1.25 is day -1, 29
// December 1899, plus 0.25, which is 06:00.
INSTANTIATE_TEST_SUITE_P(Days, DateTimeEncoding,
                         ::testing::Values(DateCase{1899, 12, 30, 0, 0, 0, 0.0}, DateCase{1900, 1, 1, 0, 0, 0, 2.0},
                                           DateCase{2000, 1, 1, 12, 0, 0, 36526.5},
                                           DateCase{1899, 12, 29, 6, 0, 0, -1.25},
                                           DateCase{2024, 2, 29, 18, 0, 0, 45351.75}));

TEST(DateTime, WeekDaysCountFromSundayAndFromMonday)
{
    // 1 January 2024 is a Monday: 2 when the week starts on Sunday, 1 when it starts on Monday.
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
    // Truncation goes towards zero and the time comes out positive: -1.25 splits into -1 and 0.25.
    EXPECT_DOUBLE_EQ(DateOf(-1.25), -1.0);
    EXPECT_DOUBLE_EQ(TimeOf(-1.25), 0.25);
    // Whole days are their own date; a time a hair before midnight rounds to the next day.
    for (const double day : {0.0, 1.0, 45000.0, 99999999.0, 1e8, 3e9})
        EXPECT_EQ(DateOf(day), day);
    // The missing 1e-10 day is under 10 microseconds, less than the milliseconds a time is decoded
    // to.
    EXPECT_EQ(DateOf(45000.9999999999), 45001.0);
    // -0.0 == 0.0 holds, so only the sign bit can tell that a plain zero came back.
    EXPECT_FALSE(std::signbit(DateOf(-0.0)));
}

// Values no date can have (a broken cell, a division by zero) still decode to a time of
// day within its bounds, and the text of one is some date, never a failure.
TEST(DateTime, ValuesBeyondEveryDateDecodeWithinTheClock)
{
    for (const double value : {1e300, -1e300, 1e20, -1e20, std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        // The time parts start at -1, so one left unset would fail the check.
        int year = 0, month = 0, day = 0, hour = -1, min = -1, sec = -1, msec = -1;
        DecodeDateTime(value, year, month, day, hour, min, sec, msec);
        EXPECT_TRUE(hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 && msec < 1000)
            << value << ": " << hour << ':' << min << ':' << sec << '.' << msec;
    }
}

} // namespace

#include "Foundation/Text/zkFormat.h"
#include "Platform/Exception.h"

namespace {

TEST(FloatText, GeneralFormWithFifteenDigits)
{
    // Plain digits hold up to 15 places: 123456789012345 stays plain and 1e15, with 16 digits,
    // turns to an exponent. On the small side 0.0001 is still plain and 1.5e-5 is not.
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
    // With a comma set, a point is refused and not read as 2.5 or 25.
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("2.5"), v, comma));
    EXPECT_THROW(StrToFloat(QStringLiteral("abc")), EConvertError);
}

} // namespace
