// Chart series of a cluster: the buckets and their bounds, the values, labels and
// hints of the points, chart points, durations and trends.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// One row per day from AFrom to ATo (the amount is the day of the month), the
// current period spanning them all.
struct DailyKernel
{
    // The row count takes in both ends: 4 to 6 March are two days apart, plus one makes three
    // rows, as many as the loop below adds dates.
    KernelBuilder Kernel;
    std::vector<TDateTime> Dates;
    std::vector<double> Amounts;
    TParameter *Amount = nullptr;

    DailyKernel(TDate AFrom, TDate ATo) : Kernel(int(ATo - AFrom) + 1)
    {
        for (TDate d = AFrom; d <= ATo; d += 1) {
            // Noon, not midnight, so a comparison that forgets to cut off the time would lose the
            // row of a period's last day.
            Dates.push_back(d + 0.5);
            Amounts.push_back(DayOf(d));
        }
        Kernel.Date("Date", Dates);
        Amount = Kernel.Number("Amount", Amounts);
        // Sum adds up the money column, so the sum over a single day is its day of the month: 5
        // for 5 March.
        Kernel.Fin().SetParameterMoney(Amount);
        Kernel.Fin().SetCurPeriodFrom(AFrom);
        Kernel.Fin().SetCurPeriodTo(ATo);
    }

    // Both ends are inclusive and the time is cut off first, so noon of 10 March lies in a period
    // ending on 10 March. Counting in the vector gives the tests an expected figure that does not
    // come from the kernel.
    int CountIn(TDate AFrom, TDate ATo) const
    {
        int n = 0;
        for (TDateTime d : Dates)
            n += DateOf(d) >= AFrom && DateOf(d) <= ATo ? 1 : 0;
        return n;
    }
};

struct Bucket
{
    // Date is the start of the calendar unit, where the point stands; From and To are the part of
    // that unit inside the period. With a period starting on Wednesday 6 March, the first week has
    // Date 4, From 6 and To 10 March.
    TDate Date, From, To;
};

struct BucketCase
{
    const char *Title;
    TDate From, To;
    // Asked is passed to GetDatesSeries and Used is the type it has to report back. They differ in
    // the cases that ask for Auto.
    TBarType Asked, Used;
    std::vector<Bucket> Buckets;
};

class SeriesBuckets : public ::testing::TestWithParam<BucketCase>
{};

// ARows random rows over the first days of 2024 (the time spread in hundredths of a
// day), an amount column and a region of "A" (about a third) or "B".
struct TRegionRows
{
    TParameter *Date = nullptr;
    TParameter *Region = nullptr;
};

TRegionRows AddRegionRows(KernelBuilder &AB, int ARows, unsigned ASeed, unsigned ASpread)
{
    // A fixed seed makes the rows repeatable. Each row draws its date, amount and region in that
    // order, so an added or moved draw changes the rows after it.
    std::mt19937 random(ASeed);
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList regions;
    for (int i = 0; i < ARows; ++i) {
        // ASpread 6000 gives offsets of 0 to 59.99 days, from 1 January to 29 February 2024; 4000
        // ends on 9 February.
        dates.push_back(Day(1, 1) + double(random() % ASpread) / 100);
        // The cast to int comes before the subtraction because the generator's numbers are
        // unsigned and would wrap below zero. Amounts run from -625 to 1874.875 in steps of an
        // eighth, which a double holds exactly, so sums do not depend on the order of the rows and
        // can be compared with EXPECT_EQ.
        amounts.push_back(double(int(random() % 20000) - 5000) / 8);
        regions.append(random() % 3 == 0 ? "A" : "B");
    }
    TRegionRows out;
    out.Date = AB.Date("Date", dates);
    AB.Fin().SetParameterMoney(AB.Number("Amount", amounts));
    out.Region = AB.Text("Region", regions);
    return out;
}

// Each bucket of ACluster's series of ARatio equals the plain calculation over the
// bucket's period; the current period is AFrom..ATo around it.
void ExpectBucketsOfTheirPeriods(TFinance &AFin, TCluster *ACluster, TRatio *ARatio, TBarType AType, TDate AFrom,
                                 TDate ATo, const std::string &ATitle)
{
    std::vector<double> values;
    std::vector<TDateTime> bucketDates;
    TBarType used;
    // With both flags true the snapshots of an earlier series are dropped, so values[i] and
    // CashSeries()[i] speak of the same bucket. The loop below relies on that pairing.
    ACluster->GetDatesSeries(ARatio, AType, values, bucketDates, used, true, true);
    ASSERT_EQ(values.size(), ACluster->CashSeries().size()) << ATitle;
    ASSERT_FALSE(values.empty()) << ATitle;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TCashPeriod &bucket = ACluster->CashSeries()[i]->CurPeriod();
        // The expected figure comes from the ordinary calculation, with the kernel's current
        // period narrowed to the bucket's own bounds.
        AFin.SetCurPeriodFrom(bucket.Date());
        AFin.SetCurPeriodTo(bucket.DateTo());
        double plain = 0;
        ACluster->CalculateRatio(ARatio, plain, false, false);
        // The whole period is put back before the next step: a series takes its span from the
        // kernel's periods, so a narrowed one left behind would shorten the following series.
        AFin.SetCurPeriodFrom(AFrom);
        AFin.SetCurPeriodTo(ATo);
        // A period without a value calculates to NaN, which the series shows as 0. NaN does not
        // equal even itself, so it has to be mapped before the comparison.
        EXPECT_EQ(values[i], std::isnan(plain) ? 0 : plain) << ATitle << " " << i;
    }
}

} // namespace

// Runs one bucket case from the request to the chart point: the reported type, the point dates,
// the clipped bounds in the snapshots and the counts. The sizes are asserted first because the
// loop indexes the values, dates and snapshots together.
TEST_P(SeriesBuckets, BoundsDatesAndValues)
{
    const BucketCase &c = GetParam();
    DailyKernel k(c.From, c.To);
    TFinance &fin = k.Kernel.Fin();
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used = TBarType::Auto;
    fin.All()->GetDatesSeries(k.Kernel.Count(), c.Asked, values, dates, used, true, true);
    EXPECT_EQ(used, c.Used);
    ASSERT_EQ(values.size(), c.Buckets.size());
    ASSERT_EQ(dates.size(), c.Buckets.size());
    ASSERT_EQ(fin.All()->CashSeries().size(), c.Buckets.size());
    for (std::size_t i = 0; i < c.Buckets.size(); ++i) {
        const Bucket &b = c.Buckets[i];
        EXPECT_EQ(dates[i], b.Date) << i;
        const TCashPeriod &snapshot = fin.All()->CashSeries()[i]->CurPeriod();
        EXPECT_EQ(snapshot.Date(), b.From) << i;
        EXPECT_EQ(snapshot.DateTo(), b.To) << i;
        EXPECT_EQ(values[i], k.CountIn(b.From, b.To)) << i;
        EXPECT_EQ(snapshot.Count(), k.CountIn(b.From, b.To)) << i;
    }
    // The kernel's periods are back; the step stays for the chart points.
    EXPECT_EQ(fin.CurPeriodFrom(), c.From);
    EXPECT_EQ(fin.CurPeriodTo(), c.To);
    EXPECT_EQ(fin.All()->SeriesBeginDate(), c.Buckets.front().Date);
    int count = 0;
    double sum = 0;
    // Point 1 is the second bucket. CalcPoint finds its span from the begin date and the step
    // function the series left on the cluster, and gives the row count along with the ratio.
    ASSERT_TRUE(fin.All()->CalcPoint(k.Kernel.Sum(), 1, count, sum));
    if (c.Buckets.size() > 1) {
        const Bucket &second = c.Buckets[1];
        // The last day of a point is the day before the next step: from 1 February 2024 one month
        // on is 1 March, less one is 29 February, so 29 rows. The second bucket is used because
        // its Date and From agree in these cases, while a first bucket may be clipped.
        EXPECT_EQ(count, k.CountIn(second.Date, fin.All()->DateIncFunction()(second.Date, 1) - 1));
    }
}

// Only the outer buckets are clipped by the period; those between them cover whole units. 1
// January to 10 April 2024 is 101 days with both ends, where Auto already takes months, and the
// span from June 2015 to February 2021 turns into seven years.
INSTANTIATE_TEST_SUITE_P(Kernel, SeriesBuckets,
                         ::testing::Values(BucketCase{"Days",
                                                      Day(4, 3),
                                                      Day(6, 3),
                                                      TBarType::Auto,
                                                      TBarType::Day,
                                                      {{Day(4, 3), Day(4, 3), Day(4, 3)},
                                                       {Day(5, 3), Day(5, 3), Day(5, 3)},
                                                       {Day(6, 3), Day(6, 3), Day(6, 3)}}},
                                           BucketCase{"Weeks",
                                                      Day(6, 3),
                                                      Day(20, 3),
                                                      TBarType::Week,
                                                      TBarType::Week,
                                                      {{Day(4, 3), Day(6, 3), Day(10, 3)},
                                                       {Day(11, 3), Day(11, 3), Day(17, 3)},
                                                       {Day(18, 3), Day(18, 3), Day(20, 3)}}},
                                           BucketCase{"Months",
                                                      Day(15, 1),
                                                      Day(10, 3),
                                                      TBarType::Month,
                                                      TBarType::Month,
                                                      {{Day(1, 1), Day(15, 1), Day(31, 1)},
                                                       {Day(1, 2), Day(1, 2), Day(29, 2)},
                                                       {Day(1, 3), Day(1, 3), Day(10, 3)}}},
                                           BucketCase{"HundredDaysAreMonths",
                                                      Day(1, 1),
                                                      Day(10, 4),
                                                      TBarType::Auto,
                                                      TBarType::Month,
                                                      {{Day(1, 1), Day(1, 1), Day(31, 1)},
                                                       {Day(1, 2), Day(1, 2), Day(29, 2)},
                                                       {Day(1, 3), Day(1, 3), Day(31, 3)},
                                                       {Day(1, 4), Day(1, 4), Day(10, 4)}}},
                                           BucketCase{"Years",
                                                      Day(1, 6, 2015),
                                                      Day(1, 2, 2021),
                                                      TBarType::Auto,
                                                      TBarType::Year,
                                                      {{Day(1, 1, 2015), Day(1, 6, 2015), Day(31, 12, 2015)},
                                                       {Day(1, 1, 2016), Day(1, 1, 2016), Day(31, 12, 2016)},
                                                       {Day(1, 1, 2017), Day(1, 1, 2017), Day(31, 12, 2017)},
                                                       {Day(1, 1, 2018), Day(1, 1, 2018), Day(31, 12, 2018)},
                                                       {Day(1, 1, 2019), Day(1, 1, 2019), Day(31, 12, 2019)},
                                                       {Day(1, 1, 2020), Day(1, 1, 2020), Day(31, 12, 2020)},
                                                       {Day(1, 1, 2021), Day(1, 1, 2021), Day(1, 2, 2021)}}}),
                         [](const ::testing::TestParamInfo<BucketCase> &info) {
                             // The title becomes part of the test's name, so it must be unique and
                             // made of letters and digits alone.
                             return std::string(info.param.Title);
                         });

// The other side of the choice in HundredDaysAreMonths: 1 January to 21 March 2024 is 31 + 29 + 21
// = 81 days, and Auto still draws days. The switch to months lies somewhere between 81 and 101
// days.
TEST(Series, EightyDaysAreDays)
{
    DailyKernel k(Day(1, 1), Day(21, 3));
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used = TBarType::Auto;
    k.Kernel.Fin().All()->GetDatesSeries(k.Kernel.Count(), TBarType::Auto, values, dates, used, true, true);
    EXPECT_EQ(used, TBarType::Day);
    EXPECT_EQ(values.size(), 81u);
}

TEST(Series, BucketsEqualThePlainCalculationOfTheirPeriod)
{
    // Random rows over 60 days; the series reads buckets through an index, the check
    // moves the periods by hand and computes without it.
    KernelBuilder b(2000);
    const TRegionRows columns = AddRegionRows(b, 2000, 11, 6000);
    b.Fin().SortClusterRows();
    // The current period spans all the random rows, while the base period of December 2023 holds
    // none of them.
    b.Periods(Day(1, 1), Day(29, 2), Day(1, 12, 2023), Day(31, 12, 2023));
    TCluster *a = columns.Region->FindCluster("A");
    std::vector<TRatio *> ratios;
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
        ratios.push_back(b.AddRatio(type));
    // A divided ratio is checked as well: its series has to agree with a calculation made while
    // the bucket is the kernel's whole current period.
    ratios.push_back(b.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation));

    TFinance &fin = b.Fin();
    for (TRatio *ratio : ratios)
        for (TBarType type : {TBarType::Day, TBarType::Week})
            ExpectBucketsOfTheirPeriods(fin, a, ratio, type, Day(1, 1), Day(29, 2), ratio->Name().toStdString());

    // A base-period series walks the base period.
    TRatio *base = b.AddRatio(TRatioType::Sum, TRatioPeriod::Base);
    std::vector<double> values;
    std::vector<TDateTime> bucketDates;
    TBarType used;
    a->GetDatesSeries(base, TBarType::Week, values, bucketDates, used, true, true);
    ASSERT_FALSE(values.empty());
    // 1 December 2023 is a Friday, so the first week is drawn at Monday 27 November while its
    // snapshot starts with the period on 1 December.
    EXPECT_EQ(bucketDates.front(), StartOfTheWeek(Day(1, 12, 2023)));
    EXPECT_EQ(a->CashSeries().front()->BasePeriod().Date(), Day(1, 12, 2023));
    EXPECT_EQ(fin.BasePeriodTo(), Day(31, 12, 2023));
}

// A cluster the load found in time order reads its series without a pass over its dates,
// while the dates are the rows' times; once a date moves, its buckets follow the date.
TEST(Series, ClusterFoundInTimeOrderFollowsItsDates)
{
    KernelBuilder b(1500);
    const TRegionRows columns = AddRegionRows(b, 1500, 23, 4000);
    // Sorted by the first pass; the second finds the lists in order, as a load does.
    b.Fin().SortClusterRows();
    b.Fin().SortClusterRows();
    b.Periods(Day(1, 1), Day(29, 2), Day(1, 12, 2023), Day(31, 12, 2023));
    TCluster *a = columns.Region->FindCluster("A");
    // Asserted, not just expected: without the time order the checks below would pass by the
    // ordinary way and say nothing about the short one.
    ASSERT_TRUE(a->RowsInTimeOrder());
    TFinance &fin = b.Fin();
    // The bounds repeat the current period set above, because the helper writes them back after
    // each bucket.
    const auto expectBucketsOfTheirPeriods = [&](const char *ATitle) {
        for (TRatio *ratio : {b.Count(), b.Sum()})
            ExpectBucketsOfTheirPeriods(fin, a, ratio, TBarType::Day, Day(1, 1), Day(29, 2), ATitle);
    };
    expectBucketsOfTheirPeriods("in time order");
    // Dates of rows early in A's list moved late: no longer its rows' times.
    for (std::size_t i = 0; i < 40; ++i)
        columns.Date->EditDateTimes()[std::size_t(a->Timons()[i]->Index)] = Day(5, 2);
    // The dates were written straight into the column, so the kernel has to be told before the
    // next series is read.
    fin.DataChanged();
    expectBucketsOfTheirPeriods("dates moved");
    // Nothing is changed through the list here, yet the mark must be off afterwards: the cluster
    // cannot know what a caller does with an editable list.
    a->EditTimons();
    EXPECT_FALSE(a->RowsInTimeOrder());
}

// The lists of a period column are filled in the walk of All's rows: in time order when
// All's are, which a series then trusts; when All's order is not the time order, nothing
// is trusted and the series reads the dates. Either way the buckets are right.
TEST(Series, PeriodColumnListsAreInTimeOrderOnlyWhenAllsAre)
{
    for (const bool allShuffled : {false, true}) {
        SCOPED_TRACE(allShuffled ? "All's rows shuffled" : "All in time order");
        // A new kernel for each run, so the shuffled order and the added period columns do not
        // carry over.
        KernelBuilder b(1200);
        const TRegionRows columns = AddRegionRows(b, 1200, 31, 5900);
        TFinance &fin = b.Fin();
        fin.SortClusterRows();
        fin.CreateTimeClusters();
        ASSERT_TRUE(fin.All()->RowsInTimeOrder());
        if (allShuffled) {
            // The shuffle has to come before AddPeriodClusters, since the lists of the new columns
            // take over the order All has at that moment.
            TTimonList &rows = fin.All()->EditTimons();
            std::mt19937 random(5);
            std::shuffle(rows.begin(), rows.end(), random);
        }
        b.Periods(Day(1, 1), Day(29, 2), Day(1, 12, 2023), Day(31, 12, 2023));
        for (TPeriodClustersType type : {TPeriodClustersType::Total, TPeriodClustersType::Months}) {
            TParameter *column = fin.AddPeriodClusters(type);
            ASSERT_NE(column, nullptr);
            for (TCluster *c : column->ClustersInitial()) {
                // The flag and the figures are checked separately: a wrongly set flag could still
                // give right buckets, and a rightly cleared one must not spoil them.
                EXPECT_EQ(c->RowsInTimeOrder(), !allShuffled) << c->Name().toStdString();
                ExpectBucketsOfTheirPeriods(fin, c, b.Sum(), TBarType::Day, Day(1, 1), Day(29, 2),
                                            c->Name().toStdString());
            }
        }
        // A list sorted by time is in time order, whether the sort moved it or not.
        TCluster *a = columns.Region->FindCluster("A");
        // Reversed first, so that the sort really has rows to move.
        std::reverse(a->EditTimons().begin(), a->EditTimons().end());
        a->SortByTime();
        EXPECT_TRUE(a->RowsInTimeOrder());
        // The list is already sorted now, but asking for it takes the mark away. The second sort
        // moves nothing and still has to set the mark again.
        a->EditTimons();
        a->SortByTime();
        EXPECT_TRUE(a->RowsInTimeOrder());
        ExpectBucketsOfTheirPeriods(fin, a, b.Count(), TBarType::Day, Day(1, 1), Day(29, 2), "sorted by time");
    }
}

// A trend compares two periods, so narrowing one of them to a bucket would change its meaning. The
// expected figure is therefore calculated once over both whole periods, 17 to 31 January against 3
// to 16 January, and each of the 15 daily points must repeat it.
TEST(Series, TrendKeepsThePeriodsSoEveryBucketShowsTheTrend)
{
    DailyKernel k(Day(1, 1), Day(31, 1));
    k.Kernel.Periods(Day(17, 1), Day(31, 1), Day(3, 1), Day(16, 1));
    TRatio *trend = k.Kernel.AddRatio(TRatioType::Count, TRatioPeriod::Trend);
    TFinance &fin = k.Kernel.Fin();
    const double expected = fin.All()->CalculateRatioAsDouble(trend);
    // A NaN here would appear as 0 in the series and could not be compared, so the test stops
    // early.
    ASSERT_FALSE(std::isnan(expected));
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used;
    fin.All()->GetDatesSeries(trend, TBarType::Day, values, dates, used, true, true);
    ASSERT_EQ(values.size(), 15u);
    for (double v : values)
        EXPECT_EQ(v, expected);
    EXPECT_EQ(fin.All()->CashSeries().size(), 15u);
    EXPECT_EQ(fin.CurPeriodFrom(), Day(17, 1));
}

// The rows cover a whole year, which Auto would not draw in days. It must look at the narrower
// span instead: first that of the March filter, then that of the April cluster itself.
TEST(Series, DrillDownNarrowsAndPeriodClustersUseTheirOwnSpan)
{
    DailyKernel k(Day(1, 1), Day(31, 12));
    TFinance &fin = k.Kernel.Fin();
    auto march = std::make_unique<TPeriodTimes>(&fin);
    march->SetPeriod(Day(1, 3), Day(31, 3));
    // The kernel builder takes the ownership and hands back a plain pointer. The filter list holds
    // just that pointer, so the object has to live on in the builder.
    TPeriodTimes *m = k.Kernel.Own(std::move(march));
    fin.Filters().push_back(m);
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used;
    fin.All()->GetDatesSeries(k.Kernel.Count(), TBarType::Auto, values, dates, used, true, true);
    EXPECT_EQ(used, TBarType::Day);
    ASSERT_EQ(dates.size(), 31u);
    EXPECT_EQ(dates.front(), Day(1, 3));
    fin.Filters().resize(1);

    auto april = std::make_unique<TPeriodTimes>(&fin);
    april->SetPeriod(Day(1, 4), Day(10, 4));
    TPeriodTimes *p = k.Kernel.Own(std::move(april));
    values.clear();
    dates.clear();
    // Called on the period cluster, not on All: the ten days of 1 to 10 April come from its own
    // period, though the kernel's current one is the year.
    p->GetDatesSeries(k.Kernel.Count(), TBarType::Auto, values, dates, used, true, true);
    EXPECT_EQ(dates.size(), 10u);
    EXPECT_EQ(dates.front(), Day(1, 4));
    // Without clearing the snapshots of a second series follow the first.
    values.clear();
    dates.clear();
    p->GetDatesSeries(k.Kernel.Count(), TBarType::Auto, values, dates, used, false, false);
    // Ten old snapshots and ten new ones. The values were cleared by hand, so value i of the
    // second series now belongs to snapshot 10 + i.
    EXPECT_EQ(p->CashSeries().size(), 20u);
}

TEST(Series, DurationsShownInTheirLargestUnit)
{
    struct Case
    {
        // Seconds in the larger of the two rows; the smaller row has half of it. Divisor is the
        // number of seconds in Unit.
        double Largest;
        TDurationType Unit;
        double Divisor;
    };
    // 4000 seconds are shown as 66.7 minutes, 20000 as 5.6 hours and 300000 as 3.5 days, while 100
    // stay seconds.
    for (const Case &c : {Case{100, TDurationType::dtSecunds, 1}, Case{4000, TDurationType::dtMinutes, 60},
                          Case{20000, TDurationType::dtHours, 3600}, Case{300000, TDurationType::dtDates, 86400}}) {
        KernelBuilder b(2);
        b.Date("Date", {Day(1), Day(2)});
        TParameter *seconds = b.Number("Time", {c.Largest / 2, c.Largest}, TFieldType::ftDuration);
        TRatio *sum = b.AddRatio(TRatioType::Sum);
        // The ratio has to add up the duration column itself; no money column is set in this
        // kernel.
        sum->SetUserSumParameter(seconds);
        b.Fin().SetCurPeriodFrom(Day(1));
        b.Fin().SetCurPeriodTo(Day(2));
        std::vector<double> values;
        std::vector<TDateTime> dates;
        TBarType used;
        b.Fin().All()->GetDatesSeries(sum, TBarType::Day, values, dates, used, true, true);
        EXPECT_EQ(b.Fin().DurationType(), c.Unit) << c.Largest;
        // One unit serves the whole series, so both values go through the same divisor: 4000 gives
        // 2000 / 60 and 4000 / 60. With one row a day no sum is rounded, and exact equality holds.
        EXPECT_EQ(values, (std::vector<double>{c.Largest / 2 / c.Divisor, c.Largest / c.Divisor}));
    }
}

TEST(Series, NoValueBucketsShowZeroAndKeepTheirSnapshot)
{
    DailyKernel k(Day(1, 1), Day(5, 1));
    k.Kernel.Periods(Day(1, 1), Day(5, 1), Day(1, 12, 2023), Day(5, 12, 2023));
    // No rows in either period: the trend has no value.
    TCluster *empty = k.Kernel.Rows({});
    TRatio *trend = k.Kernel.AddRatio(TRatioType::Count, TRatioPeriod::Trend);
    ASSERT_TRUE(std::isnan(empty->CalculateRatioAsDouble(trend)));
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used;
    empty->GetDatesSeries(trend, TBarType::Day, values, dates, used, true, true);
    // The buckets without a value are kept as zeros, one for each of the five days, so the points
    // stay in step with their dates and snapshots.
    EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 0, 0}));
    EXPECT_EQ(empty->CashSeries().size(), 5u);
}

TEST(Series, LabelsOfDailyWeeklyAndMonthlyPoints)
{
    KernelBuilder b(1);
    TCluster *c = b.Rows({0});
    TSeriesLabel label{"dd.mm.yyyy", {}, c};
    // The label takes its form from the cluster's step function, not from the date: the same 4
    // March is written in three ways below. The week runs from Monday the 4th to the 10th, and as
    // 2024 began on a Monday that is week 10.
    c->SetDateIncFunction(&IncWeekStep);
    EXPECT_EQ(SeriesDateLabel(label, Day(4, 3)), "04.03.2024 - 10.03.2024 | week 10");
    EXPECT_EQ(label.Extra, "week 10");
    c->SetDateIncFunction(&IncDayStep);
    EXPECT_EQ(SeriesDateLabel(label, Day(4, 3)), "mon 04.03.2024");
    c->SetDateIncFunction(&IncMonthStep);
    EXPECT_EQ(SeriesDateLabel(label, Day(4, 3)), "04.03.2024");
    // The label object is used again for each step, so the week text left by the first call must
    // be gone by now.
    EXPECT_TRUE(label.Extra.isEmpty());
    // Steps end on the last day of a shorter month: 31 January plus a month is 29 February in
    // 2024, and 29 February plus a year is 28 February.
    EXPECT_EQ(IncMonthStep(Day(31, 1), 1), Day(29, 2));
    EXPECT_EQ(IncYearStep(Day(29, 2), 1), Day(28, 2, 2025));
}

TEST(Series, PointHintHeaderAndLines)
{
    DailyKernel k(Day(4, 3), Day(10, 3));
    TFinance &fin = k.Kernel.Fin();
    k.Kernel.Periods(Day(4, 3), Day(10, 3), Day(26, 2), Day(3, 3));
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used;
    // The hint reads its points by index from this series, so the series has to be made first.
    fin.All()->GetDatesSeries(k.Kernel.Count(), TBarType::Day, values, dates, used, true, true);
    THintList hint;
    const QString header =
        fin.All()->FillHintNew(k.Kernel.Count(), TRatioPeriod::Current, hint, 1, 0, "dd mmm", 0, false, true, false);
    EXPECT_EQ(header, "tue 5 Mar");
    // Asserted before the lines are read by index. The ratio of the chart comes first and in bold,
    // the other one follows in plain type.
    ASSERT_EQ(hint.size(), 2);
    EXPECT_EQ(hint[0].Name, k.Kernel.Count()->Name());
    EXPECT_TRUE(hint[0].Bold);
    EXPECT_EQ(hint[0].Value, FormatRatioValue(k.Kernel.Count(), 1, true));
    EXPECT_EQ(hint[1].Name, k.Kernel.Sum()->Name());
    // Point 1 is 5 March with its single row: the count is 1 and the sum is the day of the month,
    // 5.
    EXPECT_EQ(hint[1].Value, FormatRatioValue(k.Kernel.Sum(), 5, true));
    EXPECT_FALSE(hint[1].Bold);
    EXPECT_EQ(fin.CurPeriodFrom(), Day(4, 3));
    // The series has seven points, so index 99 has none, and an empty header is the answer.
    EXPECT_EQ(fin.All()->FillHintNew(k.Kernel.Count(), TRatioPeriod::Current, hint, 99, 0, "dd", 0, false, true, false),
              "");
    const QString onlyHeader =
        fin.All()->FillHintNew(k.Kernel.Count(), TRatioPeriod::Current, hint, 0, 0, "dd.mm.yyyy", 0, true, true, true);
    EXPECT_TRUE(onlyHeader.startsWith("mon 04.03.2024 vs ")) << onlyHeader.toStdString();
}

namespace {

struct ManyLinesCase
{
    const char *Title;
    unsigned Seed;
    int Rows;
    int MissingPercent; // amounts with no value
    // Percentage of rows whose date is 0, that is, rows without a date.
    int DatelessPercent;
    TBarType Type;
};

class SeriesOfManyLines : public ::testing::TestWithParam<ManyLinesCase>
{};

// Each bucket of a series against the plain calculation of its period, the kernel's
// periods moved by hand and no series open.
void ExpectBucketsArePlain(TFinance &AFin, TCluster *ACluster, TRatio *ARatio, TBarType AType, const char *AWhen)
{
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType used;
    ACluster->GetDatesSeries(ARatio, AType, values, dates, used, true, true);
    ASSERT_FALSE(values.empty());
    ASSERT_EQ(values.size(), ACluster->CashSeries().size());
    // A base-period ratio is bucketed over the base period, so the snapshot's bounds, the saved
    // span and the setters must all be taken from that side.
    const bool base = ARatio->RatioPeriod() == TRatioPeriod::Base;
    // Copied before the loop, which overwrites the kernel's periods and needs the whole span back
    // after each bucket.
    const TDate from = base ? AFin.BasePeriodFrom() : AFin.CurPeriodFrom();
    const TDate to = base ? AFin.BasePeriodTo() : AFin.CurPeriodTo();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const TCash &snapshot = *ACluster->CashSeries()[i];
        const TCashPeriod &bucket = base ? snapshot.BasePeriod() : snapshot.CurPeriod();
        const auto setPeriod = [&](TDate AFrom, TDate ATo) {
            if (base) {
                AFin.SetBasePeriodFrom(AFrom);
                AFin.SetBasePeriodTo(ATo);
            } else {
                AFin.SetCurPeriodFrom(AFrom);
                AFin.SetCurPeriodTo(ATo);
            }
        };
        setPeriod(bucket.Date(), bucket.DateTo());
        double plain = 0;
        ACluster->CalculateRatio(ARatio, plain, false, false);
        setPeriod(from, to);
        EXPECT_EQ(values[i], std::isnan(plain) ? 0 : plain)
            << AWhen << " " << ACluster->Name().toStdString() << " " << ARatio->Name().toStdString() << " " << i;
    }
}

} // namespace

// The lines of one chart come one after another and share the kept day indexes: every
// line, before and after a change of a cluster's rows or of the data, still equals the
// plain calculation of each bucket.
TEST_P(SeriesOfManyLines, EveryLineEqualsThePlainCalculationOfItsBuckets)
{
    const ManyLinesCase &c = GetParam();
    KernelBuilder b(c.Rows);
    std::mt19937 random(c.Seed);
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList regions;
    // The amount is drawn only for a row that keeps its value, so another MissingPercent gives
    // different rows, not the same ones with more gaps.
    for (int i = 0; i < c.Rows; ++i) {
        // Dates from November to April: some before the base period, some between the
        // periods and some after the current one.
        const TDateTime date = Day(1, 11, 2023) + double(random() % 18000) / 100;
        // The offsets reach 179.99 days, to 28 April 2024. With a percentage of 0 the test is
        // never true, as the remainder is 0 or more.
        dates.push_back(int(random() % 100) < c.DatelessPercent ? 0 : date);
        amounts.push_back(int(random() % 100) < c.MissingPercent ? NoValue : double(int(random() % 20000) - 5000) / 8);
        const char *names[] = {"A", "B", "C", "D", ""};
        regions.append(names[random() % 5]);
    }
    b.Date("Date", dates);
    TParameter *amount = b.Number("Amount", amounts);
    b.Fin().SetParameterMoney(amount);
    TParameter *region = b.Text("Region", regions);
    b.Fin().SortClusterRows();
    b.Periods(Day(10, 1), Day(15, 3), Day(20, 11, 2023), Day(20, 12, 2023));
    std::vector<TRatio *> ratios;
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
        ratios.push_back(b.AddRatio(type));
    ratios.push_back(b.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation));
    ratios.push_back(b.AddRatio(TRatioType::Sum, TRatioPeriod::Base));

    TFinance &fin = b.Fin();
    // A copy, so All can be added at the end without touching the column's own clusters. The front
    // one remains a region.
    TClusterList clusters = region->Clusters();
    clusters.push_back(fin.All());
    // Many clusters for one ratio, then many ratios for one cluster.
    for (TCluster *cluster : clusters)
        ExpectBucketsArePlain(fin, cluster, ratios[1], c.Type, "clusters");
    for (TRatio *ratio : ratios)
        ExpectBucketsArePlain(fin, clusters.front(), ratio, c.Type, "ratios");

    // A cluster that lost rows is indexed again.
    TCluster *shrunk = clusters.front();
    // The first half is erased from the editable list, so an index kept from the ratios above
    // would still point at rows this cluster no longer has.
    TTimonList &rows = shrunk->EditTimons();
    rows.erase(rows.begin(), rows.begin() + std::ptrdiff_t(rows.size() / 2));
    for (TRatio *ratio : ratios)
        ExpectBucketsArePlain(fin, shrunk, ratio, c.Type, "shrunk");
    // Made again with the same rows, and then a row fewer at its end.
    shrunk->EditTimons();
    ExpectBucketsArePlain(fin, shrunk, ratios[1], c.Type, "same rows");
    // The smallest change of all: one row less at the end, with the remaining rows where they
    // were.
    shrunk->EditTimons().pop_back();
    ExpectBucketsArePlain(fin, shrunk, ratios[1], c.Type, "a row fewer");

    // So is every cluster after a change of the data.
    std::vector<double> &values = amount->EditValues();
    // Every third amount is turned round: a missing one becomes 7 and a present one goes missing.
    // Both the counts and the sums of the buckets therefore move.
    for (std::size_t i = 0; i < values.size(); i += 3)
        values[i] = values[i] == NoValue ? 7 : NoValue;
    // The values were written behind the clusters' backs and no row list changed, so this call is
    // what makes the kept indexes outdated.
    fin.DataChanged();
    for (TCluster *cluster : clusters)
        for (TRatio *ratio : {ratios[0], ratios[1], ratios[4]})
            ExpectBucketsArePlain(fin, cluster, ratio, c.Type, "changed");
}

// The four cases vary the bucket size together with the share of missing amounts; the last adds
// rows without a date, which must end up in no bucket.
INSTANTIATE_TEST_SUITE_P(Kernel, SeriesOfManyLines,
                         ::testing::Values(ManyLinesCase{"DaysNoMissing", 3, 1500, 0, 0, TBarType::Day},
                                           ManyLinesCase{"WeeksSomeMissing", 5, 3000, 15, 0, TBarType::Week},
                                           ManyLinesCase{"MonthsManyMissing", 7, 4000, 60, 0, TBarType::Month},
                                           ManyLinesCase{"WeeksSomeDateless", 9, 3000, 10, 5, TBarType::Week}),
                         [](const ::testing::TestParamInfo<ManyLinesCase> &info) {
                             return std::string(info.param.Title);
                         });
