// Periods: the current and base marks of the rows, the filtered rows, the date
// column's period clusters with their comparison spans, user periods and the
// virtual period columns.

#include "KernelBuilder.h"

#include "Kernel/Engine/ParallelOrder.h"

#include "FakeUserInterface.h"

#include "Foundation/Text/zkWorkTime.h"
#include "Platform/Sqlite/zkSqlite.h"
#include "Store/zkSQLEmbeddedFunctions.h"

#include <gtest/gtest.h>

namespace {

// The day comes first, as in the printed dates of the expected names, and is put in order for
// EncodeDateTime here. At(31, 1, 2024, 23, 59) is 23:59 on 31 January 2024; the seconds are 0.
TDateTime At(int ADay, int AMonth, int AYear, int AHour, int AMinute = 0)
{
    return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, 0);
}

// ---- Current and base period ------------------------------------------------------------------

TEST(RecalculatePeriods, MarksRowsByWholeDaysCurrentFirst)
{
    const struct
    {
        TDateTime Date;
        TPeriodType Expected;
    } rows[] = {
        {At(31, 1, 2024, 23, 59), TPeriodType::ptCurrent}, // on the last day of the current period
        {At(1, 2, 2024, 0), TPeriodType::ptDefault}, // the day after
        {At(18, 1, 2024, 10), TPeriodType::ptCurrent}, // in both periods
        {At(10, 1, 2024, 8), TPeriodType::ptBase},
        {At(14, 1, 2024, 23, 59), TPeriodType::ptBase},
        {0, TPeriodType::ptDefault}, // no date
    };
    KernelBuilder b(6);
    std::vector<TDateTime> dates;
    for (const auto &r : rows)
        dates.push_back(r.Date);
    b.Date("Date", dates);
    // The bounds carry times of day on purpose. The current period ends at midnight of 31 January,
    // yet the row at 23:59 that day must count as current, so the marks compare whole days. The
    // periods also overlap from 15 to 20 January, where the row of 18 January must be marked as
    // current, not as base.
    b.Periods(At(15, 1, 2024, 12), At(31, 1, 2024, 0), Day(1), At(20, 1, 2024, 6));
    b.Fin().RecalculatePeriods(false);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.Row(i)->Period, rows[i].Expected) << i;
    // Without a current filter only the current rows are listed.
    EXPECT_EQ(b.Fin().InitialDataFiltered(), (std::vector<int>{1, 3}));

    // A current filter that selects by dates lists every row it passes.
    TFilter *byDates = b.Filter("Dated", {1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1});
    b.Fin().SetFilterField(byDates);
    b.Fin().RecalculatePeriods(false);
    // The list holds row numbers that start at 1, while Row(i) and the masks start at 0. The mask
    // is 0 at index 3, so number 4 is missing; the base rows, the undated row 6 and the row after
    // the period are all listed.
    EXPECT_EQ(b.Fin().InitialDataFiltered(), (std::vector<int>{1, 2, 3, 5, 6}));
    TFilter *plain = b.Filter("Plain", {1, 1, 0, 1, 1, 1});
    b.Fin().SetFilterField(plain);
    b.Fin().RecalculatePeriods(false);
    // A filter without the date selection narrows the current rows instead of replacing them.
    // Indexes 0 and 2 are current, the mask drops index 2, and number 1 is left.
    EXPECT_EQ(b.Fin().InitialDataFiltered(), (std::vector<int>{1}));
}

TEST(RecalculatePeriods, UniqueByColumnOfTheTemporaryRatio)
{
    KernelBuilder b(5);
    TParameter *key = b.Text("Key", {"k1", "", "k1", "k2", "K2"});
    TRatio *ratio = b.AddRatio(TRatioType::Count);
    ratio->SetUniqueByColumn(key);
    b.Fin().SetRatioTemp(ratio);
    b.Fin().RecalculatePeriods(false);
    // The first row of each cell text; empty cells are left out; texts compare exactly.
    EXPECT_EQ(b.Fin().InitialDataFiltered(), (std::vector<int>{1, 4, 5}));
    b.Fin().SetRatioTemp(nullptr);
    b.Fin().RecalculatePeriods(false);
    // Without the ratio the repeated and the empty cells are listed again, so the uniqueness holds
    // just as long as the ratio is set. The test adds no date column and sets no periods, and
    // still expects every row.
    EXPECT_EQ(b.Fin().InitialDataFiltered(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(RecalculatePeriods, RecountsTheClustersAndTheAllRowsTotals)
{
    KernelBuilder b(4);
    b.Date("Date", {Day(20), Day(21), Day(5), Day(22)});
    TParameter *kind = b.Text("Kind", {"A", "B", "A", "A"});
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    b.Fin().RecalculatePeriods(true);
    TCluster *a = kind->FindCluster("A");
    // Two of the three A rows lie in 15 to 31 January: the 20th and the 22nd. The row of 5 January
    // belongs to the base period and is not counted, neither here nor in the 3 of All.
    EXPECT_EQ(a->StoredCount(), 2);
    EXPECT_EQ(b.Fin().All()->StoredCount(), 3);
    EXPECT_EQ(Names(kind->Clusters()), (QStringList{"A", "B"}));
    b.Periods(Day(1), Day(31), Day(1), Day(1));
    b.Fin().RecalculatePeriods(true);
    // The pointer from before the second call is read again, so a recalculation must update the
    // cluster in place. A new object for the same name would leave this pointer with the old count
    // or dangling.
    EXPECT_EQ(a->StoredCount(), 3);
    EXPECT_EQ(b.Fin().All()->StoredCount(), 4);
}

TEST(RecalculatePeriods, AFailureIsShownAndTheCallReturns)
{
    FakeUserInterface ui;
    KernelBuilder b(2);
    // A text column as the amount: its sum raises inside.
    b.Fin().SetParameterMoney(b.Text("Name", {"x", "y"}));
    b.Fin().RecalculatePeriods(true);
    // Reaching this line is half of the check: an exception that left RecalculatePeriods would
    // have ended the test. The other half is that the failure is shown once. The assertion also
    // guards the index in the next line.
    ASSERT_EQ(ui.Calls.size(), 1);
    EXPECT_EQ(ui.Calls[0].Text, "ERROR: [TFinance.RecalculatePeriods]");
}

TEST(RecalculatePeriods, RefreshesTheWorkingTimeConstantsThroughTheCalculator)
{
    FreeWorkTimeCalculator();
    KernelBuilder b(1);
    // WorkDaysInMonth is a global, and -1 marks it as untouched. With the calculator freed above,
    // the recalculation must leave the mark alone, which shows that it does not create a
    // calculator itself.
    WorkDaysInMonth = -1;
    b.Fin().RecalculatePeriods(false);
    EXPECT_EQ(WorkDaysInMonth, -1);

    RegisterFunctions();
    TSqliteConnection db(":memory:");
    TSqliteStatement stmt(db, "SELECT DurationWorkTime('2024-03-04 10:00:00', '2024-03-04 11:00:00')");
    ASSERT_TRUE(stmt.Step());
    ASSERT_NE(WorkTimeCalculator(), nullptr);
    // The mark is set again after the query, because the query or the creation of the calculator
    // may already have written the constant. Whatever replaces -1 now comes from
    // RecalculatePeriods.
    WorkDaysInMonth = -1;
    b.Fin().RecalculatePeriods(false);
    EXPECT_GT(WorkDaysInMonth, 0);
    FreeWorkTimeCalculator();
}

TEST(RecalculatePeriods, CalcFirstDaySkipsUndatedRows)
{
    KernelBuilder b(3);
    EXPECT_EQ(b.Fin().CalcFirstDay(), 0);
    b.Date("Date", {0, Day(9), Day(3)});
    // The answer is the first dated row in row order and not the earliest date: the row of 3
    // January comes after the row of 9 January and is passed over.
    EXPECT_EQ(b.Fin().CalcFirstDay(), Day(9));
}

// ---- The date column's period clusters -----------------------------------------------------------

struct TimeClusterCase
{
    // The title becomes the name of the generated test, so it has to be unique within its suite
    // and made of letters, digits and underscores.
    const char *Title;
    std::vector<TDateTime> Dates;
    QStringList Names;
    // One list for each entry of Names, in the same order, with row indexes from 0 in ascending
    // order. A row may stand in several lists, since the periods overlap: in RecentData row 0 is
    // in Yesterday, the current week, the month and the year.
    std::vector<std::vector<int>> Rows;
    // Parallel to Rows and read with the same index, so it needs as many entries. The comparison
    // span stops where the running period does: in RecentData the current week has no base rows
    // although the previous week holds row 3, because 25 January lies past the part of that week
    // it is compared with.
    std::vector<std::vector<int>> BaseRows;
};

class TimeClusters : public ::testing::TestWithParam<TimeClusterCase>
{};

TEST_P(TimeClusters, NamesRowsAndBaseRows)
{
    const TimeClusterCase &c = GetParam();
    KernelBuilder b(int(c.Dates.size()));
    TParameter *date = b.Date("Date", c.Dates);
    b.Fin().CreateTimeClusters();
    EXPECT_EQ(Names(date->ClustersInitial()), c.Names);
    // A fatal check, unlike the one on the names: the loop reads c.Rows by the position of the
    // cluster and must not run past the expected lists.
    ASSERT_EQ(date->ClustersInitial().size(), c.Rows.size());
    for (std::size_t i = 0; i < c.Rows.size(); ++i) {
        const TCluster *cluster = date->ClustersInitial()[i];
        EXPECT_EQ(SortedIndexes(cluster->Timons()), c.Rows[i]) << cluster->Name().toStdString();
        // Base rows belong to TPeriodTimes. A cluster of another type is checked by its own rows
        // alone, and its entry in BaseRows is not read.
        if (const auto *period = dynamic_cast<const TPeriodTimes *>(cluster))
            EXPECT_EQ(SortedIndexes(period->TimonsBase()), c.BaseRows[i]) << cluster->Name().toStdString();
    }
    EXPECT_EQ(b.Fin().All()->Parameter(), date);
    // All in date order; the first periods: the data's days and as many days before.
    for (std::size_t i = 1; i < b.Fin().All()->Timons().size(); ++i)
        EXPECT_LE(b.Fin().All()->Timons()[i - 1]->Time, b.Fin().All()->Timons()[i]->Time);
    // Both ends of a period are days inside it, so this difference is one less than the number of
    // days. A current period from 20/12/2023 to 30/01/2024 gives 41; its base period then ends on
    // 19/12/2023 and begins on 08/11/2023.
    const double length = b.Fin().CurPeriodTo() - b.Fin().CurPeriodFrom();
    EXPECT_EQ(b.Fin().BasePeriodTo(), b.Fin().CurPeriodFrom() - 1);
    EXPECT_EQ(b.Fin().BasePeriodTo() - b.Fin().BasePeriodFrom(), length);
}

// The builder's clock reads Wednesday 31 January 2024, 12:00.
INSTANTIATE_TEST_SUITE_P(
    Periods, TimeClusters,
    ::testing::Values(
        // Latest date yesterday: recent, named after today; Today holds no rows.
        TimeClusterCase{"RecentData",
                        {At(30, 1, 2024, 9), At(30, 1, 2024, 18, 30), At(29, 1, 2024, 10), At(25, 1, 2024, 7),
                         At(3, 1, 2024, 12), At(20, 12, 2023, 16), 0},
                        {"Total", "Today, 31/01/2024", "Yesterday, 30/01/2024", "Current week", "Previous week",
                         "Current month, Jan", "Previous month, Dec", "Current year, 2024", "Without date"},
                        {{0, 1, 2, 3, 4, 5}, {}, {0, 1}, {0, 1, 2}, {3}, {0, 1, 2, 3, 4}, {5}, {0, 1, 2, 3, 4}, {6}},
                        {{}, {0, 1}, {2}, {}, {}, {5}, {}, {}, {}}},
        // Older data: the last day holds every row of that day, whatever its time.
        TimeClusterCase{
            "OldData",
            {At(15, 6, 2023, 9), At(15, 6, 2023, 14, 30), At(14, 6, 2023, 23), At(12, 6, 2023, 8), At(8, 6, 2023, 10),
             At(31, 5, 2023, 11), At(2, 1, 2023, 9), At(30, 12, 2022, 9)},
            {"Total", "Last day, 15/06/2023", "Day before, 14/06/2023", "Last week", "Previous week", "Last month, Jun",
             "Previous month, May", "Last year, 2023"},
            {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}, {2}, {0, 1, 2, 3}, {4}, {0, 1, 2, 3, 4}, {5}, {0, 1, 2, 3, 4, 5, 6}},
            {{}, {2}, {}, {4}, {5}, {}, {}, {}}}),
    [](const ::testing::TestParamInfo<TimeClusterCase> &info) { return std::string(info.param.Title); });

// The order of All and of the whole period's and undated rows, row by row.
struct TimeOrderCase
{
    const char *Title;
    std::vector<TDateTime> Dates;
    std::vector<int> AllBefore; // All's rows before, by index; empty: as added
    std::vector<int> All;
    std::vector<int> Total;
    std::vector<int> Undated;
};

class TimeClusterOrder : public ::testing::TestWithParam<TimeOrderCase>
{};

TEST_P(TimeClusterOrder, AllAndTheWholeAndUndatedRowsInDateOrder)
{
    const TimeOrderCase &c = GetParam();
    KernelBuilder b(int(c.Dates.size()));
    TParameter *date = b.Date("Date", c.Dates);
    // The order of All is changed before CreateTimeClusters runs, so that the result cannot depend
    // on rows that merely arrived by index. TiesByIndex starts from 2, 1, 3, 0, and its two rows
    // of 1 January must still come out as 0, 1.
    if (!c.AllBefore.empty()) {
        TTimonList &all = b.Fin().All()->EditTimons();
        all.clear();
        for (int i : c.AllBefore)
            all.push_back(b.Row(i));
    }
    b.Fin().CreateTimeClusters();
    // An undated row has the date 0 and is sorted by that value, with ties by index. In
    // UndatedFirst it comes before the dates of 2024: 1, 3, then 5, 2, 0, 4. With dates from
    // before day 0 it lands in the middle, as row 2 does in 4, 1, 2, 3, 0.
    EXPECT_EQ(Indexes(b.Fin().All()->Timons()), c.All);
    // The whole period comes first even when no row has a date. In OnlyUndated it is there with an
    // empty list, and both rows are in the cluster of undated rows.
    ASSERT_FALSE(date->ClustersInitial().empty());
    EXPECT_EQ(Indexes(date->ClustersInitial().front()->Timons()), c.Total);
    const TCluster *undated = date->FindCluster(GlobalStrings.WithoutDate);
    if (c.Undated.empty()) {
        // The cluster of undated rows is made when there are such rows; an empty one must not
        // appear.
        EXPECT_EQ(undated, nullptr);
    } else {
        ASSERT_NE(undated, nullptr);
        EXPECT_EQ(Indexes(undated->Timons()), c.Undated);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Periods, TimeClusterOrder,
    ::testing::Values(
        TimeOrderCase{
            "UndatedFirst", {Day(5), 0, Day(3), 0, Day(5), Day(1)}, {}, {1, 3, 5, 2, 0, 4}, {5, 2, 0, 4}, {1, 3}},
        // Days before the calendar's day 0: the undated rows lie inside the period's.
        TimeOrderCase{"UndatedAmidTheDates",
                      {Day(3), EncodeDate(1899, 12, 25), 0, Day(1), EncodeDate(1899, 12, 20)},
                      {},
                      {4, 1, 2, 3, 0},
                      {4, 1, 3, 0},
                      {2}},
        TimeOrderCase{"OnlyUndated", {0, 0}, {}, {0, 1}, {}, {0, 1}},
        TimeOrderCase{"NoneUndated", {Day(2), Day(1)}, {}, {1, 0}, {1, 0}, {}},
        // All not by index: the rows by date alone keep All's ties, its own sort not.
        TimeOrderCase{"TiesByIndex", {Day(1), Day(1), Day(2), 0}, {2, 1, 3, 0}, {3, 0, 1, 2}, {0, 1, 2}, {3}}),
    [](const ::testing::TestParamInfo<TimeOrderCase> &info) { return std::string(info.param.Title); });

// Every pair of neighbours counts, those where a block of the threads begins too.
TEST(DatesAscend, EveryPairOfNeighbours)
{
    // Past two blocks of rows (of 1 << 16) the threads take.
    constexpr std::size_t Rows = (std::size_t(1) << 17) + 10;
    struct Case
    {
        const char *Title;
        std::ptrdiff_t Falls; // the row whose date is below the one before it; -1 none
    };
    // Each case but the first breaks the order at one pair. The blocks begin at rows 0, 65536 and
    // 131072, and the last one has 10 rows, ending at 131081. FirstOfTheSecondBlock sets row 65536
    // below row 65535, a pair that straddles two blocks and that a check inside each block alone
    // would miss.
    const Case cases[] = {{"None", -1},
                          {"SecondRow", 1},
                          {"LastOfTheFirstBlock", (1 << 16) - 1},
                          {"FirstOfTheSecondBlock", 1 << 16},
                          {"FirstOfTheLastBlock", 1 << 17},
                          {"LastRow", std::ptrdiff_t(Rows) - 1}};
    const TPoolSize saved;
    for (const int threads : {1, 4})
        for (const Case &c : cases) {
            // The global pool is shared by the whole process, so the limit outlives this iteration
            // and stays in force until it is set again.
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            // Three rows a day: equal dates are in order.
            std::vector<TTimon> records(Rows);
            for (std::size_t i = 0; i < Rows; ++i)
                records[i].Time = Day(1) + double(i / 3);
            // Half a day below the row before is enough to break the order, and the row after is
            // higher again, so there is exactly one falling pair. For row 65536 the day offsets
            // around it read 21845, 21844.5, 21845.
            if (c.Falls >= 0)
                records[std::size_t(c.Falls)].Time = records[std::size_t(c.Falls) - 1].Time - 0.5;
            // The list holds pointers into records, which is why that vector gets its full size at
            // once and is not resized afterwards: growing it could move the rows and leave the
            // pointers dangling.
            TTimonList rows;
            for (TTimon &t : records)
                rows.push_back(&t);
            EXPECT_EQ(DatesAscend(rows), c.Falls < 0) << c.Title << ", threads " << threads;
        }
    EXPECT_TRUE(DatesAscend(TTimonList()));
}

// A period and the span it is compared with. The step back follows the time type and not the
// length of the period: 12 to 15 June moves by seven days to 5 to 8 June, and 1 to 31 March 2024
// by a month to 1 to 29 February. A day keeps its time, 14:30, and a pair of zeros means no
// comparison span.
struct BaseSpanCase
{
    const char *Title;
    TTimeType Type;
    TDateTime Begin, End;
    TDateTime BaseBegin, BaseEnd;
};

class BasePeriodDates : public ::testing::TestWithParam<BaseSpanCase>
{};

TEST_P(BasePeriodDates, OneStepEarlier)
{
    const BaseSpanCase &c = GetParam();
    KernelBuilder b(1);
    auto *period = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
    period->SetTimeType(c.Type);
    period->SetPeriod(c.Begin, c.End);
    CalcBasePeriodDates(period);
    EXPECT_EQ(period->BeginBase(), c.BaseBegin);
    EXPECT_EQ(period->EndBase(), c.BaseEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, BasePeriodDates,
    ::testing::Values(
        BaseSpanCase{"Day", TTimeType::ttDay, At(15, 6, 2023, 14, 30), At(15, 6, 2023, 14, 30), At(14, 6, 2023, 14, 30),
                     At(14, 6, 2023, 14, 30)},
        BaseSpanCase{"Week", TTimeType::ttWeek, Day(12, 6, 2023), Day(15, 6, 2023), Day(5, 6, 2023), Day(8, 6, 2023)},
        // Month arithmetic clamps the day to the shorter month.
        BaseSpanCase{"MonthFromTheLastOfMarch", TTimeType::ttMonth, Day(1, 3), Day(31, 3), Day(1, 2), Day(29, 2)},
        BaseSpanCase{"MonthInAYearWithoutLeapDay", TTimeType::ttMonth, Day(1, 3, 2023), Day(31, 3, 2023),
                     Day(1, 2, 2023), Day(28, 2, 2023)},
        BaseSpanCase{"Year", TTimeType::ttYear, Day(1, 1), Day(29, 2), Day(1, 1, 2023), Day(28, 2, 2023)},
        BaseSpanCase{"CurrentPeriodHasNone", TTimeType::ttCurPeriod, Day(1), Day(31), 0, 0}),
    [](const ::testing::TestParamInfo<BaseSpanCase> &info) { return std::string(info.param.Title); });

TEST(BasePeriodDates, AdmittedRowsOnceAndNoneWithoutASpan)
{
    KernelBuilder b(5);
    b.Date("Date", {Day(14), At(14, 1, 2024, 23), Day(13), Day(15), 0});
    auto *day = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
    day->SetTimeType(TTimeType::ttDay);
    day->SetPeriod(Day(15), Day(15));
    TFilter *filter = b.Filter("F", {1, 0, 1, 1, 1});
    b.Fin().SetFilterField(filter);
    CalcBasePeriodDates(day);
    // The second call is deliberate: it must build the base rows afresh and not append to them.
    // The span is 14 January, which holds rows 0 and 1; the filter drops row 1, so row 0 is
    // expected once.
    CalcBasePeriodDates(day);
    EXPECT_EQ(SortedIndexes(day->TimonsBase()), (std::vector<int>{0}));

    // No comparison span: no base rows, the undated ones neither.
    auto *undated = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
    // Row 4 has the date 0, so a missing span that was read as the days 0 to 0 would wrongly pick
    // it up.
    undated->SetTimeType(TTimeType::ttBadDate);
    CalcBasePeriodDates(undated);
    EXPECT_TRUE(undated->TimonsBase().empty());

    // User periods keep what they have.
    auto *user = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
    user->SetTimeType(TTimeType::ttUser);
    user->SetBeginBase(Day(2));
    CalcBasePeriodDates(user);
    EXPECT_EQ(user->BeginBase(), Day(2));
}

// A span of more rows than a block of the threads: the admitted rows by date, ties by
// index, whatever the number of threads.
TEST(BasePeriodDates, ALongSpanOnTheThreads)
{
    constexpr int Rows = 200000;
    std::vector<TDateTime> dates(Rows);
    std::vector<quint8> mask(Rows);
    std::vector<std::pair<TDateTime, int>> expected;
    // Days stop at 28 so that they exist in February too. Row 11 falls on 6 February; row 12 falls
    // on 7 January and is expected; row 10 is undated, since 10 % 7 is 3; row 6 is filtered out,
    // since 6 % 5 is 1. The dates repeat every 56 rows, which gives many ties.
    for (int i = 0; i < Rows; ++i) {
        // Even rows in January, odd ones in February; some undated, some filtered out.
        const TDateTime d = i % 7 == 3 ? 0 : Day(1 + i / 2 % 28, 1 + i % 2);
        dates[std::size_t(i)] = d;
        mask[std::size_t(i)] = i % 5 == 1 ? 0 : 1;
        if (i % 2 == 0 && d != 0 && mask[std::size_t(i)])
            expected.emplace_back(d, i);
    }
    // Pairs compare by date first and by index second, which is the very order the base rows must
    // have.
    std::sort(expected.begin(), expected.end());
    std::vector<int> expectedRows;
    for (const auto &[d, i] : expected)
        expectedRows.push_back(i);
    const TPoolSize saved;
    for (const int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        KernelBuilder b(Rows);
        b.Date("Date", dates);
        b.Fin().SetFilterField(b.Filter("F", mask));
        auto *month = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
        month->SetTimeType(TTimeType::ttMonth);
        month->SetPeriod(Day(1, 2), Day(28, 2));
        CalcBasePeriodDates(month);
        // Indexes keeps the order of the list, where SortedIndexes would hide it. The order is the
        // point here: blocks joined in the wrong sequence would hold the right rows and still
        // fail.
        EXPECT_EQ(Indexes(month->TimonsBase()), expectedRows) << "threads " << threads;
    }
}

TEST(UserPeriod, RowsByWholeDaysAndTheLastOneReused)
{
    KernelBuilder b(4);
    TParameter *date = b.Date("Date", {At(10, 1, 2024, 23), Day(12), At(14, 1, 2024, 8), Day(20)});
    b.Fin().CreateTimeClusters();
    date->CalcClusters(-1);
    const std::size_t before = date->ClustersInitial().size();
    // With true the last user period is reused if there is one, otherwise a period is added, as
    // happens here. With false another one is added in any case. The end, Day(14), is midnight,
    // yet the row at 8:00 that day belongs to the period.
    date->AddUserPeriod(Day(10), Day(14), true);
    ASSERT_EQ(date->ClustersInitial().size(), before + 1);
    TCluster *user = date->Clusters().back();
    EXPECT_EQ(user->Name(), "10/01/2024 - 14/01/2024");
    EXPECT_TRUE(user->TrendInvalid());
    EXPECT_EQ(SortedIndexes(user->Timons()), (std::vector<int>{0, 1, 2}));
    date->AddUserPeriod(Day(12), Day(20), true);
    EXPECT_EQ(date->ClustersInitial().size(), before + 1);
    // The same cluster object now has the new span: row 0 of 10 January has left it and row 3 of
    // 20 January has joined, so the old rows are replaced and not extended.
    EXPECT_EQ(SortedIndexes(user->Timons()), (std::vector<int>{1, 2, 3}));
    date->AddUserPeriod(Day(1), Day(2), false);
    EXPECT_EQ(date->ClustersInitial().size(), before + 2);

    // Only on a date column.
    TParameter *kind = b.Text("Kind", {"a", "b", "c", "d"});
    kind->AddUserPeriod(Day(1), Day(31), false);
    EXPECT_EQ(kind->ClustersInitial().size(), 4u);
}

// ---- Virtual period columns -------------------------------------------------------------------

TEST(PeriodColumns, MonthsWeekdaysHoursAndTotal)
{
    KernelBuilder b(5);
    b.Date("Date", {At(15, 11, 2023, 9), At(1, 12, 2023, 13), At(31, 12, 2023, 23), At(20, 1, 2024, 0), 0});
    TParameter *months = b.Fin().AddPeriodClusters(TPeriodClustersType::Months);
    ASSERT_NE(months, nullptr);
    // The new column is placed directly after the date column, which is at position 0.
    EXPECT_EQ(b.Fin().Parameters()[1], months);
    EXPECT_TRUE(months->IsVirtual());
    EXPECT_TRUE(months->IsDontSort());
    EXPECT_EQ(months->Name(), "Months");
    EXPECT_EQ(Names(months->ClustersInitial()), (QStringList{"November 2023", "December 2023", "January 2024"}));
    EXPECT_EQ(Names(months->Clusters()), Names(months->ClustersInitial()));
    EXPECT_EQ(SortedIndexes(months->ClustersInitial()[1]->Timons()), (std::vector<int>{1, 2}));

    TParameter *weekdays = b.Fin().AddPeriodClusters(TPeriodClustersType::WeekDays);
    EXPECT_EQ(Names(weekdays->ClustersInitial()),
              (QStringList{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
    // 15 Nov 2023 a Wednesday, 1 Dec a Friday, 31 Dec and 20 Jan a Sunday and a Saturday.
    EXPECT_EQ(SortedIndexes(weekdays->ClustersInitial()[3]->Timons()), (std::vector<int>{0}));
    EXPECT_EQ(SortedIndexes(weekdays->ClustersInitial()[0]->Timons()), (std::vector<int>{2}));
    EXPECT_EQ(SortedIndexes(weekdays->ClustersInitial()[6]->Timons()), (std::vector<int>{3}));

    TParameter *hours = b.Fin().AddPeriodClusters(TPeriodClustersType::Hours);
    EXPECT_EQ(hours->Name(), "Times of Day");
    const QStringList hourNames = Names(hours->ClustersInitial());
    ASSERT_EQ(hourNames.size(), 24);
    EXPECT_EQ(hourNames.mid(0, 2), (QStringList{"0am", "1am"}));
    EXPECT_EQ(hourNames.mid(12, 2), (QStringList{"12am", "1pm"}));
    EXPECT_EQ(hourNames.last(), "11pm");
    EXPECT_FALSE(hourNames.contains("12pm"));
    // Undated rows are in no hour, weekday or month.
    EXPECT_EQ(SortedIndexes(hours->ClustersInitial()[0]->Timons()), (std::vector<int>{3}));
    // The position in the list is the hour itself, 0 to 23, so the row of 31 December at 23:00 is
    // looked up at 23.
    EXPECT_EQ(SortedIndexes(hours->ClustersInitial()[23]->Timons()), (std::vector<int>{2}));

    // This total counts the undated row as well, 5 of 5. The Total that CreateTimeClusters puts on
    // the date column leaves undated rows out.
    TParameter *total = b.Fin().AddPeriodClusters(TPeriodClustersType::Total);
    EXPECT_EQ(Names(total->ClustersInitial()), (QStringList{"Total"}));
    EXPECT_EQ(total->ClustersInitial()[0]->Timons().size(), 5u);
}

// Rows past a block of the threads, in date order unlike their indexes: each period
// column's lists as one thread makes them.
TEST(PeriodColumns, TheThreadsPlaceTheRowsAsOneThread)
{
    constexpr int Rows = 70000;
    std::vector<TDateTime> dates(Rows);
    // The steps scatter neighbouring rows over years, months and hours: row 1 falls on 8 June 2023
    // at 1:00. The days are 1, 8, 15 or 22, valid in every month, and row 7 and each fiftieth row
    // after it are undated.
    for (int i = 0; i < Rows; ++i)
        dates[std::size_t(i)] = i % 50 == 7 ? 0 : At(1 + i * 7 % 28, 1 + i * 5 % 12, 2022 + i % 2, i % 24);
    const TPeriodClustersType types[] = {TPeriodClustersType::Months, TPeriodClustersType::WeekDays,
                                         TPeriodClustersType::Days,   TPeriodClustersType::Hours,
                                         TPeriodClustersType::Weeks,  TPeriodClustersType::Total};
    const TPoolSize saved;
    // By thread count, then by cluster across the columns in the order of types, then the row
    // indexes as listed. The comparison at the end therefore covers membership, order and the
    // number of clusters at once.
    std::vector<std::vector<std::vector<int>>> byThreads;
    for (const int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        KernelBuilder b(Rows);
        b.Date("Date", dates);
        b.Fin().CreateTimeClusters();
        std::vector<std::vector<int>> lists;
        for (const TPeriodClustersType type : types) {
            const TParameter *column = b.Fin().AddPeriodClusters(type);
            ASSERT_NE(column, nullptr);
            for (const TCluster *c : column->ClustersInitial())
                lists.push_back(Indexes(c->Timons()));
        }
        byThreads.push_back(lists);
    }
    ASSERT_EQ(byThreads.size(), 2u);
    EXPECT_EQ(byThreads[0], byThreads[1]);
    // The total holds every row in date order.
    EXPECT_EQ(byThreads[0].back().size(), std::size_t(Rows));
}

TEST(PeriodColumns, SwitchingOnTwiceSwitchesOff)
{
    KernelBuilder b(2);
    b.Date("Date", {Day(1), Day(2)});
    TParameter *first = b.Fin().AddPeriodClusters(TPeriodClustersType::Hours);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(b.Fin().PeriodClusters().Contains(TPeriodClustersType::Hours));
    // The null result means switched off, not failed: the same call removes the column from
    // Parameters and the type from PeriodClusters. A caller has to be ready for null on every
    // second call.
    EXPECT_EQ(b.Fin().AddPeriodClusters(TPeriodClustersType::Hours), nullptr);
    EXPECT_FALSE(b.Fin().PeriodClusters().Contains(TPeriodClustersType::Hours));
    EXPECT_EQ(std::find(b.Fin().Parameters().begin(), b.Fin().Parameters().end(), first), b.Fin().Parameters().end());
    // Kept for later and reused, its clusters built again.
    EXPECT_EQ(b.Fin().AddPeriodClusters(TPeriodClustersType::Hours), first);
    EXPECT_EQ(first->ClustersInitial().size(), 24u);
    EXPECT_EQ(b.Fin().AddPeriodClusters(TPeriodClustersType::None), nullptr);
}

TEST(PeriodColumns, ASourceColumnOfTheSameNameStaysItself)
{
    KernelBuilder b(2);
    b.Date("Date", {Day(1), Day(2, 2)});
    TParameter *source = b.Text("Months", {"spring", "summer"});
    TParameter *months = b.Fin().AddPeriodClusters(TPeriodClustersType::Months);
    ASSERT_NE(months, nullptr);
    // The virtual column is told apart by its period type and not by its name. Otherwise the text
    // column called Months would be taken for it, and the second call below would remove the
    // user's own data from the columns.
    EXPECT_NE(months, source);
    EXPECT_EQ(Names(source->ClustersInitial()), (QStringList{"spring", "summer"}));
    EXPECT_EQ(b.Fin().AddPeriodClusters(TPeriodClustersType::Months), nullptr);
    EXPECT_NE(std::find(b.Fin().Parameters().begin(), b.Fin().Parameters().end(), source), b.Fin().Parameters().end());
    EXPECT_EQ(b.Fin().FindParameterFromInitial("Months"), source);
}

TEST(PeriodColumns, DaysOfTheLastHundredDaysOrAroundToday)
{
    KernelBuilder b(3);
    b.Date("Date", {Day(1, 1, 2023), At(1, 1, 2024, 12), Day(5, 2, 2024)});
    TParameter *days = b.Fin().AddPeriodClusters(TPeriodClustersType::Days);
    // The last date and the 100 days before it make 101 clusters, oldest first. Position 65 is
    // 28/10/2023 plus 65 days, which is 1 January 2024. The row of 1 January 2023 lies before the
    // first cluster.
    ASSERT_EQ(days->ClustersInitial().size(), 101u);
    auto *first = dynamic_cast<TPeriodTimesSpecial *>(days->ClustersInitial()[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Begin(), Day(5, 2, 2024) - 100);
    EXPECT_EQ(first->Name(), "28/10/2023 Sat");
    EXPECT_EQ(days->ClustersInitial().back()->Name(), "05/02/2024 Mon");
    EXPECT_EQ(SortedIndexes(days->ClustersInitial()[65]->Timons()), (std::vector<int>{1}));

    // Data far in the future: 70 days either side of today.
    KernelBuilder future(2);
    future.Date("Date", {Day(1), Day(1, 5, 2024)});
    TParameter *around = future.Fin().AddPeriodClusters(TPeriodClustersType::Days);
    // The 70 days on each side and today itself make 141. The choice depends on how far the data
    // runs ahead of the clock: 5 February, five days ahead of 31 January, still counts back from
    // the last date, while 1 May, 91 days ahead, does not.
    ASSERT_EQ(around->ClustersInitial().size(), 141u);
    EXPECT_EQ(static_cast<TPeriodTimes *>(around->ClustersInitial()[0])->Begin(), Day(31) - 70);
}

TEST(PeriodColumns, WeeksOfTheLastTwoYearsWithoutGaps)
{
    KernelBuilder b(3);
    b.Date("Date", {Day(3, 1, 2021), Day(15, 6, 2022), At(30, 12, 2023, 18)});
    TParameter *weeks = b.Fin().AddPeriodClusters(TPeriodClustersType::Weeks);
    const TClusterList &list = weeks->ClustersInitial();
    ASSERT_FALSE(list.empty());
    const auto *first = static_cast<TPeriodTimes *>(list.front());
    // Two years are 730 days: 30/12/2023 less 730 is Thursday 30/12/2021, and its week begins on
    // Monday 27/12/2021.
    EXPECT_EQ(first->Begin(), StartOfTheWeek(Day(30, 12, 2023) - 730));
    EXPECT_EQ(DayOfTheWeek(first->Begin()), 1);
    // Each week must begin on the day after the last day of the one before. DateOf drops a time of
    // day in End, so the check holds with or without one.
    for (std::size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(static_cast<TPeriodTimes *>(list[i])->Begin(),
                  DateOf(static_cast<TPeriodTimes *>(list[i - 1])->End()) + 1);
    EXPECT_LE(static_cast<TPeriodTimes *>(list.back())->Begin(), Day(30, 12, 2023));
    EXPECT_GE(static_cast<TPeriodTimes *>(list.back())->End(), Day(30, 12, 2023));
    EXPECT_EQ(list.back()->Name(), "25/12/2023 - 31/12/2023 | WEEK 52");
    EXPECT_EQ(SortedIndexes(list.back()->Timons()), (std::vector<int>{2}));
    // The first row lies before the first week.
    int placed = 0;
    for (const TCluster *c : list)
        placed += int(c->Timons().size());
    EXPECT_EQ(placed, 2);
}

TEST(PeriodColumns, OnlyPeriodsOverlappingTheCurrentOneAreShown)
{
    KernelBuilder b(3);
    b.Date("Date", {Day(15, 11, 2023), Day(10, 12, 2023), Day(20, 1, 2024)});
    TParameter *months = b.Fin().AddPeriodClusters(TPeriodClustersType::Months);
    b.Periods(Day(5, 12, 2023), Day(20, 12, 2023), Day(1, 11, 2023), Day(4, 12, 2023));
    months->CalcClusters(-1);
    EXPECT_EQ(Names(months->Clusters()), (QStringList{"December 2023"}));
    // One shared day is enough for a month to be shown: the period touches November on the 30th
    // and January on the 1st. CalcClusters has to run after the periods change, since it picks the
    // shown clusters by them.
    b.Periods(Day(30, 11, 2023), Day(1, 1, 2024), Day(1, 11, 2023), Day(4, 12, 2023));
    months->CalcClusters(-1);
    EXPECT_EQ(Names(months->Clusters()), (QStringList{"November 2023", "December 2023", "January 2024"}));
}

TEST(WeekdayColumn, MondayFirstAndCountsThatDoNotGrow)
{
    KernelBuilder none(1);
    none.Fin().AddWeekParam();
    // Without a date column there are no weekdays to derive, and the call leaves the columns as
    // they were.
    EXPECT_EQ(none.Fin().Parameters().size(), 0u);

    KernelBuilder b(5);
    // Monday 29 January, Wednesday 31, Wednesday 24, Sunday 28, undated.
    b.Date("Date", {Day(29), Day(31), Day(24), Day(28), 0});
    b.Text("Kind", {"a", "b", "c", "d", "e"});
    b.Periods(Day(1), Day(31), Day(1, 12, 2023), Day(31, 12, 2023));
    b.Fin().AddWeekParam();
    ASSERT_EQ(b.Fin().Parameters().size(), 3u);
    TParameter *week = b.Fin().Parameters()[1];
    EXPECT_EQ(week->Name(), "Week days");
    EXPECT_EQ(week->PeriodClustersType(), TPeriodClustersType::WeekDays);
    const TFormatSettings russian = TFormatSettings::Create("ru-RU");
    // LongDayNames begins with Sunday, while this column begins with Monday, so cluster 0 takes
    // name 1 and the last cluster takes name 0. The column made by AddPeriodClusters for the same
    // type begins with Sunday.
    EXPECT_EQ(week->ClustersInitial()[0]->Name(), russian.LongDayNames[1]);
    EXPECT_EQ(week->ClustersInitial()[6]->Name(), russian.LongDayNames[0]);
    const auto counts = [week]() {
        std::vector<std::size_t> n;
        for (const TCluster *c : week->ClustersInitial())
            n.push_back(c->Timons().size());
        return n;
    };
    // From Monday on: the 29th gives 1, the 31st and the 24th give 2 for Wednesday, and the 28th
    // gives 1 for Sunday. The undated row is in none of them, so the sum is 4 of 5 rows.
    const std::vector<std::size_t> expected = {1, 0, 2, 0, 0, 0, 1};
    EXPECT_EQ(counts(), expected);
    // Two runs in a row show that a recalculation does not add the rows to the weekday lists
    // again; otherwise Wednesday would grow from 2 to 4 and beyond.
    b.Fin().RecalculatePeriods(true);
    b.Fin().RecalculatePeriods(true);
    EXPECT_EQ(counts(), expected);
    EXPECT_EQ(week->ClustersInitial()[2]->StoredCount(), 2);
}

} // namespace
