/*
 * Checks the calculator that counts working seconds between two moments, given working hours,
 * weekly and yearly days off, and single extra holidays or working days. Its settings arrive as
 * texts, Init turns them into lists, and the queries then work on those lists. A fixed clock
 * stands in for the current time, so results do not depend on the day the tests run. Two values,
 * WorkDaysInMonth and WorkedDays, live outside the calculator and are shared between instances, so
 * the fixture resets them around each test.
 */
#include "Foundation/Text/zkWorkTime.h"

#include "Foundation/Text/zkDateTimeFunctions.h"

#include <gtest/gtest.h>

namespace {

// Week of Monday 2024-01-15; 2024-03-08 (a yearly holiday below) is a Friday.
struct SpanCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores, as GoogleTest requires.
    const char *Name;
    const char *Begin;
    const char *End;
    qint64 Seconds;
    // The defaults let most rows leave out both lists, and an empty text adds no days.
    const char *AddHols = "";
    const char *AddWorkDays = "";
};

TDateTime At(int y, int m, int d, int h = 0, int n = 0)
{
    return EncodeDateTime(y, m, d, h, n, 0);
}

class WorkTimeFixture : public ::testing::Test
{
protected:
    // -1 marks both shared values as not yet computed. Without the reset, a query would find the
    // numbers of an earlier test and keep them.
    void SetUp() override
    {
        WorkDaysInMonth = -1;
        WorkedDays = -1;
    }
    void TearDown() override
    {
        WorkDaysInMonth = -1;
        WorkedDays = -1;
    }

    // Working day 9:00 to 18:00, Saturday and Sunday off, 8 March every year.
    void Configure(const QString &AAddHols = {}, const QString &AAddWorkDays = {}, TDateTime ANow = At(2024, 1, 17, 12))
    {
        Calc.SetStartWorkTime(EncodeTime(9, 0, 0));
        Calc.SetEndWorkTime(EncodeTime(18, 0, 0));
        // Days of the week count from Sunday as 1, so 1 and 7 are Sunday and Saturday.
        Calc.SetWeekHols(QStringLiteral("1,7"));
        Calc.SetYearHols(QStringLiteral("08.03"));
        Calc.SetAddHols(AAddHols);
        Calc.SetAddWorkDays(AAddWorkDays);
        // The clock has to be set before Init, because an empty end of a span takes the time at
        // which Init ran.
        SetNow(ANow);
        // Init reads the list texts set above, so it comes after the setters.
        Calc.Init(QString(), QString(), 0, 0);
    }

    void SetNow(TDateTime ANow)
    {
        // The lambda holds its own copy of the moment, so the clock stands still until the next
        // SetNow.
        Calc.SetClock([ANow] { return ANow; });
    }

    TCalculateWorkTime Calc;
};

class WorkTimeSpans : public WorkTimeFixture, public ::testing::WithParamInterface<SpanCase>
{};

// Both queries must agree on each span.
TEST_P(WorkTimeSpans, CountsWorkingSeconds)
{
    const SpanCase &c = GetParam();
    Configure(QString::fromUtf8(c.AddHols), QString::fromUtf8(c.AddWorkDays));
    EXPECT_EQ(Calc.GetWorkingSec(QString::fromUtf8(c.Begin), QString::fromUtf8(c.End)), c.Seconds);
    EXPECT_EQ(Calc.GetCountAllWorkSec(QString::fromUtf8(c.Begin), QString::fromUtf8(c.End)), c.Seconds);
}

// Spans inside one day are cut to the working hours and lose no break: 7:00 to 20:00 gives 9 h =
// 32400 s. In longer spans each day counts for at most 8 h, the 9 working hours less a one-hour
// break. Monday 10:00 to Wednesday 9:30 is thus 8 + 8 + 0.5 h = 59400 s. Days off add nothing, so
// Friday 17:00 to Monday 10:00 is 1 + 1 h.
INSTANTIATE_TEST_SUITE_P(
    Spans, WorkTimeSpans,
    ::testing::Values(
        // Mon 8 h, Tue 9 h less the break, Wed 3 h.
        SpanCase{"MonToWedNoon", "2024-01-15 10:00:00", "2024-01-17 12:00:00", 68400},
        // Tuesday counts although the end time of day is before the begin time of day.
        SpanCase{"MonToWedEarly", "2024-01-15 10:00:00", "2024-01-17 09:30:00", 59400},
        SpanCase{"SameDayClampedNoBreak", "2024-01-15 07:00:00", "2024-01-15 20:00:00", 32400},
        SpanCase{"SameDayInside", "2024-01-15 10:00:00", "2024-01-15 12:00:00", 7200},
        SpanCase{"SameDayAfterWork", "2024-01-15 19:00:00", "2024-01-15 20:00:00", 0},
        SpanCase{"SameDayBeforeWork", "2024-01-15 07:00:00", "2024-01-15 08:00:00", 0},
        SpanCase{"SameDayOnSaturday", "2024-01-20 10:00:00", "2024-01-20 12:00:00", 0},
        SpanCase{"SameDayOnYearlyHoliday", "2024-03-08 10:00:00", "2024-03-08 12:00:00", 0},
        SpanCase{"FridayToMondayOverWeekend", "2024-01-19 17:00:00", "2024-01-22 10:00:00", 7200},
        SpanCase{"NextDay", "2024-01-15 17:00:00", "2024-01-16 10:00:00", 7200},
        // A part of a day never exceeds a full day: 7:00 to 18:00 counts 8 h.
        SpanCase{"PartDayCappedAtFullDay", "2024-01-15 07:00:00", "2024-01-16 08:00:00", 28800},
        SpanCase{"EndAfterWorkCapped", "2024-01-15 17:00:00", "2024-01-16 20:00:00", 3600 + 28800},
        SpanCase{"Milliseconds", "2024-01-15 10:00:00.123", "2024-01-17 12:00:00.999", 68400},
        SpanCase{"OverYearlyHoliday", "2024-03-07 10:00:00", "2024-03-11 10:00:00", 28800 + 3600},
        SpanCase{"AdditionalHolidayInside", "2024-01-15 10:00:00", "2024-01-17 12:00:00", 28800 + 10800, "16.01.2024"},
        SpanCase{"AdditionalHolidaySameDay", "2024-01-16 10:00:00", "2024-01-16 12:00:00", 0, "1.02.2023,16.01.2024"},
        SpanCase{"AdditionalWorkingSaturday", "2024-01-19 17:00:00", "2024-01-22 10:00:00", 3600 + 28800 + 3600, "",
                 "20.01.2024"},
        SpanCase{"WorkingDayBeatsHoliday", "2024-01-16 10:00:00", "2024-01-16 12:00:00", 7200, "16.01.2024",
                 "16.01.2024"},
        // An empty end is the time of Init (Wed 12:00).
        SpanCase{"EmptyEndIsNow", "2024-01-15 10:00:00", "", 68400},
        SpanCase{"BeginAfterEnd", "2024-01-17 10:00:00", "2024-01-15 10:00:00", 0},
        SpanCase{"UnreadableBegin", "yesterday", "2024-01-15 10:00:00", 0},
        SpanCase{"UnreadableEnd", "2024-01-15 10:00:00", "soon", 0},
        SpanCase{"IsoTexts", "2024-01-15T10:00:00", "2024-01-17T12:00:00", 68400},
        // Its date does not read, so the begin is a time of day alone.
        SpanCase{"DottedBegin", "15.01.2024 10:00:00", "2024-01-17 12:00:00", 0},
        SpanCase{"DottedEnd", "2024-01-15 10:00:00", "17.01.2024 12:00:00", 0}),
    [](const auto &info) { return std::string(info.param.Name); });

// The calculator reads a text as the moment the shared reader of the system takes it for.
TEST_F(WorkTimeFixture, ReadsTextsAsTheSharedReaderDoes)
{
    // The first 10 characters are tried as the date and the last 8 as the time, and a half that
    // does not read counts as zero. In "2024-01-15 10:07" the last 8 are "15 10:07", which is no
    // time, so only the date remains. Both halves failing gives 0.
    const struct
    {
        const char *Text;
        TDateTime Value;
    } cases[] = {
        {"2024-01-15 10:07:09", EncodeDateTime(2024, 1, 15, 10, 7, 9)},
        {"2024-01-15T10:07:09", EncodeDateTime(2024, 1, 15, 10, 7, 9)},
        {"2024-1-5 10:07:09", EncodeTime(10, 7, 9)}, // the first 10 characters are no date
        {"2024-01-15", At(2024, 1, 15)},
        {"1899-12-29 06:00:00", EncodeDateTime(1899, 12, 29, 6, 0, 0)},
        {"2024-01-15 10:07", At(2024, 1, 15)}, // the last 8 characters are no time
        {"10:07:09", EncodeTime(10, 7, 9)},
        {"15.01.2024 10:07:09", EncodeTime(10, 7, 9)},
        {"2024-02-30 10:07:09", EncodeTime(10, 7, 9)},
        {"2024-01-15 25:00:00", At(2024, 1, 15)},
        {"yesterday", 0},
        {"", 0},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.Text);
        // The same text goes in as begin and end, so one call checks how both are read.
        Calc.Init(text, text, 0, 0);
        EXPECT_DOUBLE_EQ(StrToSQLDateTime(text), c.Value) << c.Text;
        EXPECT_DOUBLE_EQ(Calc.MinCrt(), c.Value) << c.Text;
        EXPECT_DOUBLE_EQ(Calc.MaxCls(), c.Value) << c.Text;
    }
    // Milliseconds are dropped before the shared reader sees the text.
    Calc.Init(QStringLiteral("2024-01-15 10:07:09.123"), QString(), 0, 0);
    EXPECT_DOUBLE_EQ(Calc.MinCrt(), StrToSQLDateTime(QStringLiteral("2024-01-15 10:07:09")));
}

// The 30 minutes of work are less than the one-hour break, so a full day would come to minus half
// an hour. It has to count as 0 and not reduce the total.
TEST_F(WorkTimeFixture, WorkingDayShorterThanBreakCountsNothing)
{
    Configure();
    // Set after Configure has run Init, and it still takes effect in the query below.
    Calc.SetEndWorkTime(EncodeTime(9, 30, 0));
    EXPECT_EQ(Calc.GetWorkingSec(QStringLiteral("2024-01-15 09:00:00"), QStringLiteral("2024-01-18 09:15:00")), 0);
}

// A working day in the additional list wins over the weekend. 8 March 2023 and 8 March 2030 fall
// on weekdays, so only the yearly holiday explains them. The time of day is ignored, as the 23:59
// row shows.
TEST_F(WorkTimeFixture, WorkingDays)
{
    Configure(QStringLiteral("16.01.2024"), QStringLiteral("20.01.2024"));
    const struct
    {
        TDate Day;
        bool Working;
    } cases[] = {
        {At(2024, 1, 15), true},  {At(2024, 1, 16), false}, // additional holiday
        {At(2024, 1, 20), true}, // additional working Saturday
        {At(2024, 1, 21), false}, {At(2024, 1, 27), false}, {At(2023, 3, 8), false},
        {At(2030, 3, 8), false},  {At(2024, 3, 7), true},   {At(2024, 1, 15, 23, 59), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Calc.IsWorkingDay(c.Day), c.Working) << ToQDateTime(c.Day).toString(Qt::ISODate).toStdString();
}

TEST_F(WorkTimeFixture, ListEntriesThatDoNotReadAreSkipped)
{
    // Yearly entries are day.month. Those lacking a part are dropped, and so is 31.02, which is no
    // date in any year.
    Calc.SetYearHols(QStringLiteral(".5,5.,x.y,31.02,8.03,1.01,29.02"));
    // Spaces are tolerated and 9, 0, x and the empty entry are dropped. The repeated 7 is kept
    // once, which leaves 1 and 7 in rising order.
    Calc.SetWeekHols(QStringLiteral("7, 1,9,0,x,,7"));
    // Only the dotted form is read here, so the ISO date 2024-01-17 is skipped like the impossible
    // 31.02.2024.
    Calc.SetAddHols(QStringLiteral("16.01.2024,31.02.2024,2024-01-17,x"));
    Calc.SetAddWorkDays(QStringLiteral("20.01.2024,nope"));
    Calc.Init(QString(), QString(), 0, 0);

    // The list is sorted, and each entry is stored in year 1. 29 February is the exception and
    // uses year 4, because year 1 is no leap year and cannot hold that date.
    EXPECT_EQ(Calc.ListYearHols(),
              (std::vector<TDate>{EncodeDate(1, 1, 1), EncodeDate(1, 3, 8), EncodeDate(4, 2, 29)}));
    // A leap-day holiday is a day off in leap years only.
    EXPECT_FALSE(Calc.IsWorkingDay(EncodeDate(2024, 2, 29)));
    EXPECT_TRUE(Calc.IsWorkingDay(EncodeDate(2024, 2, 28)));
    EXPECT_EQ(Calc.ListWeekHols(), (std::vector<int>{1, 7}));
    EXPECT_EQ(Calc.AdditionalHolidays(), (std::vector<TDate>{EncodeDate(2024, 1, 16)}));
    // The additional working days come from their own list, not from the holidays.
    EXPECT_EQ(Calc.AdditionalWorkingDays(), (std::vector<TDate>{EncodeDate(2024, 1, 20)}));
}

TEST_F(WorkTimeFixture, InitListsDaysOffInsideTheSpan)
{
    Calc.SetWeekHols(QStringLiteral("1,7"));
    Calc.SetAddHols(QStringLiteral("17.01.2024,1.02.2024"));
    Calc.SetAddWorkDays(QStringLiteral("20.01.2024"));
    SetNow(At(2024, 1, 29));
    // With 3 as the last argument the given end is ignored in favour of the clock. With 0, as in
    // the other tests, the end text is used.
    Calc.Init(QStringLiteral("2024-01-15 10:00:00.000"), QStringLiteral("2000-01-01 00:00:00"), 0, 3);

    EXPECT_DOUBLE_EQ(Calc.MinCrt(), At(2024, 1, 15, 10));
    EXPECT_DOUBLE_EQ(Calc.MaxCls(), At(2024, 1, 29)); // unclosed items: the span ends now
    // No working hours were set in this test, so the defaults already make a day of 8 hours.
    EXPECT_EQ(Calc.CountSecWorkDay(), 8 * 3600);
    // The working Saturday, 20 January, is absent, and 1 February is left out because it lies
    // after the end of the span.
    EXPECT_EQ(Calc.ListAllHols(),
              (std::vector<TDate>{At(2024, 1, 17), At(2024, 1, 21), At(2024, 1, 27), At(2024, 1, 28)}));
}

// An empty text means "not given" and not "no days", so Init must not clear a list that was set
// directly.
TEST_F(WorkTimeFixture, ListsGivenDirectlyStayWhenTheirTextsAreEmpty)
{
    Calc.SetListWeekHols({1});
    // Yearly days are given in year 1, the same form Init produces from text. 16 January 2025, a
    // Thursday, is a day off only through this entry.
    Calc.SetListYearHols({EncodeDate(1, 1, 16)});
    Calc.SetAdditionalWorkingDays({EncodeDate(2024, 1, 14)});
    Calc.Init(QString(), QString(), 0, 0);
    EXPECT_TRUE(Calc.IsWorkingDay(At(2024, 1, 20))); // Saturday
    EXPECT_FALSE(Calc.IsWorkingDay(At(2024, 1, 21))); // Sunday
    EXPECT_TRUE(Calc.IsWorkingDay(At(2024, 1, 14))); // a working Sunday
    EXPECT_FALSE(Calc.IsWorkingDay(At(2025, 1, 16)));
}

struct ConstantsCase
{
    const char *Name;
    TDateTime Now;
    double WorkedDays;
    const char *YearHols = "";
};

class WorkTimeConstants : public WorkTimeFixture, public ::testing::WithParamInterface<ConstantsCase>
{};

// Configure has already run Init with another yearly list, so Init runs a second time to read the
// one from the row.
TEST_P(WorkTimeConstants, CountTheCurrentMonth)
{
    const ConstantsCase &c = GetParam();
    Configure({}, {}, c.Now);
    Calc.SetYearHols(QString::fromUtf8(c.YearHols));
    Calc.Init(QString(), QString(), 0, 0);
    Calc.CalcWorkingConstants();
    // January 2024 starts on a Monday: 23 weekdays.
    EXPECT_EQ(WorkDaysInMonth, QString::fromUtf8(c.YearHols).isEmpty() ? 23 : 22);
    EXPECT_DOUBLE_EQ(WorkedDays, c.WorkedDays);
}

INSTANTIATE_TEST_SUITE_P(January2024, WorkTimeConstants,
                         ::testing::Values(ConstantsCase{"FirstDayBeforeWork", At(2024, 1, 1, 8), 0},
                                           ConstantsCase{"HalfOfWednesday", At(2024, 1, 3, 13, 30), 2.5},
                                           ConstantsCase{"AfterWork", At(2024, 1, 3, 19), 3},
                                           // A day off adds no fraction of itself.
                                           ConstantsCase{"Saturday", At(2024, 1, 6, 13, 30), 5},
                                           ConstantsCase{"YearlyHolidayToday", At(2024, 1, 1, 13, 30), 0, "1.01"}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(WorkTimeFixture, ConstantsAreComputedByTheFirstQuery)
{
    Configure({}, {}, At(2024, 1, 3, 13, 30));
    // Neither the setters nor Init compute the shared values; the first query does.
    EXPECT_EQ(WorkDaysInMonth, -1);
    EXPECT_EQ(WorkedDays, -1);
    Calc.GetWorkingSec(QStringLiteral("2024-01-02 10:00:00"), QString());
    EXPECT_EQ(WorkDaysInMonth, 23);
    EXPECT_DOUBLE_EQ(WorkedDays, 2.5);
    // Later queries leave them alone; the kernel refreshes them.
    SetNow(At(2024, 1, 31, 19));
    Calc.GetWorkingSec(QStringLiteral("2024-01-02 10:00:00"), QString());
    // Computed again at this clock, after work on 31 January, the value would be 23, so 2.5 shows
    // that the stored result was kept.
    EXPECT_DOUBLE_EQ(WorkedDays, 2.5);
}

} // namespace
