// Kept aggregates give the values of a fresh calculation, and never outlive what
// they were made from.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cmath>

namespace {

// NaN is unequal even to itself, so two NaN results need their own test to count as the same.
// Everything else is compared without a tolerance.
bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A plain evaluation written apart from the kernel: the sum of the amounts of the
// cluster's rows whose date lies in the period, in the cluster's order, rounded.
double PlainSum(const TCluster *AC, const TParameter *AAmount, const TParameter *ADates, TDate AFrom, TDate ATo)
{
    double sum = 0;
    // Adding doubles in another order can change the last bits, and the random test compares this
    // sum exactly, so the rows are walked as the cluster holds them.
    for (const TTimon *t : AC->Timons()) {
        // DateOf drops the time of day, so a row at 18:00 on the last day of the period still
        // counts; both ends are included.
        const TDateTime d = DateOf(ADates->DateTimes()[std::size_t(t->Index)]);
        if (d >= DateOf(AFrom) && d <= DateOf(ATo))
            sum += AAmount->Values()[std::size_t(t->Index)];
    }
    return RoundHalfEven(sum, 4);
}

TEST(RatioCache, KeptAndFreshValuesAgreeOnRandomClusters)
{
    // The fixed seed repeats the same rows, masks and picks on each run, so a failing pair can be
    // reproduced.
    QRandomGenerator random(20240131);
    const int rows = 3000;
    KernelBuilder b(rows);
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList regions, keys, notes;
    for (int i = 0; i < rows; ++i) {
        dates.push_back(Day(1) + random.bounded(90) + random.bounded(1.0));
        // Amounts run from -2000 to 7999.99, so the aggregates meet negative values too.
        amounts.push_back(random.bounded(1000000) / 100.0 - 2000);
        regions.append(QStringLiteral("R%1").arg(random.bounded(25)));
        // About a fifth of the rows have no key and the rest share at most 400 keys, so unique-key
        // ratios meet both blanks and repeats.
        keys.append(random.bounded(5) == 0 ? QString() : QStringLiteral("K%1").arg(random.bounded(400)));
        notes.append(random.bounded(3) == 0 ? QString() : QStringLiteral("n%1").arg(i));
    }
    TParameter *date = b.Date("Date", dates);
    TParameter *amount = b.Number("Amount", amounts);
    TParameter *region = b.Text("Region", regions);
    TParameter *key = b.Text("Key", keys);
    TParameter *note = b.Text("Note", notes);
    // The same dates in reverse: row 0 gets the last row's date, so a ratio using this column
    // places rows in other periods than "Date" does.
    TParameter *closed = b.Date("Closed", std::vector<TDateTime>(dates.rbegin(), dates.rend()), false);
    b.Fin().SetParameterMoney(amount);
    b.Periods(Day(15, 2), Day(31, 3), Day(1), Day(14, 2));

    std::vector<TRatio *> ratios;
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
        for (TRatioPeriod period : {TRatioPeriod::Current, TRatioPeriod::Trend, TRatioPeriod::Base})
            for (TDivideByType divided : {TDivideByType::None, TDivideByType::Allocation})
                ratios.push_back(b.AddRatio(type, period, divided));
    std::vector<quint8> mask;
    for (int i = 0; i < rows; ++i)
        mask.push_back(random.bounded(4) != 0);
    TFilter *filter = b.Filter("F", mask);
    for (TRatio *r : b.UserRatioKinds(key, filter, closed, note))
        ratios.push_back(r);

    std::vector<TCluster *> clusters(region->ClustersInitial().begin(), region->ClustersInitial().end());
    clusters.insert(clusters.end(), key->ClustersInitial().begin(), key->ClustersInitial().begin() + 30);
    clusters.push_back(b.Fin().All());
    for (int n = 0; n < 20; ++n) {
        std::vector<int> picked;
        for (int i = 0; i < rows; ++i)
            if (random.bounded(10) == 0)
                picked.push_back(i);
        clusters.push_back(b.Rows(picked));
    }

    // Interleaved so that kept aggregates of several clusters and input sets are reused.
    for (int pass = 0; pass < 3; ++pass)
        for (int n = 0; n < 4000; ++n) {
            // Cluster and ratio are drawn independently, so pairs come back after others have been
            // calculated in between.
            TCluster *c = clusters[std::size_t(random.bounded(int(clusters.size())))];
            TRatio *r = ratios[std::size_t(random.bounded(int(ratios.size())))];
            double kept = 0, fresh = 0;
            const QString keptText = c->CalculateRatio(r, kept, false, true);
            const QString freshText = c->CalculateRatio(r, fresh, false, false);
            ASSERT_TRUE(SameValue(kept, fresh)) << r->Name().toStdString() << " on " << c->Name().toStdString();
            ASSERT_EQ(keptText, freshText) << r->Name().toStdString() << " on " << c->Name().toStdString();
        }

    // Kept and fresh values could agree and both be wrong, so the plain sum checks the kernel
    // against a separate calculation.
    for (TCluster *c : clusters)
        EXPECT_EQ(c->CalculateRatioAsDouble(b.Sum()), PlainSum(c, amount, date, Day(15, 2), Day(31, 3)));
}

TEST(RatioCache, ChangedRowsFiltersAndDataAreSeen)
{
    KernelBuilder b(4);
    b.Date("Date", {Day(12), Day(13), Day(14), Day(2)});
    // Powers of two make each sum name its rows: 3 is rows 0 and 1, 7 is rows 0 to 2.
    TParameter *amount = b.Number("Amount", {1, 2, 4, 8});
    b.Fin().SetParameterMoney(amount);
    b.Periods(Day(11), Day(20), Day(1), Day(10));
    TCluster *c = b.Rows({0, 1});
    EXPECT_EQ(c->CalculateRatioAsDouble(b.Sum()), 3);
    EXPECT_TRUE(b.Fin().Cash().IsCashValid(c, b.Sum()));

    c->AddTimon(b.Row(2));
    // The added row must make the kept aggregates invalid at once, before the next calculation
    // asks for them.
    EXPECT_FALSE(b.Fin().Cash().IsCashValid(c, b.Sum()));
    EXPECT_EQ(c->CalculateRatioAsDouble(b.Sum()), 7);

    // Here the cluster stays as it is and its column changes: 1 + 2 + 40 = 43.
    amount->EditValues()[2] = 40;
    EXPECT_EQ(c->CalculateRatioAsDouble(b.Sum()), 43);

    // Intersect refills the result; Clear empties it.
    TCluster *crossed = b.Rows({3});
    // Of the rows 0 to 2 in c just row 0 is marked, so the intersection sums to its amount, 1.
    b.Row(0)->Cross = 1;
    c->Intersect(crossed, TIntersectType::itCross);
    EXPECT_EQ(crossed->CalculateRatioAsDouble(b.Sum()), 1);
    crossed->Clear();
    EXPECT_EQ(crossed->CalculateRatioAsDouble(b.Sum()), 0);

    b.Fin().SetCurPeriodTo(Day(12));
    EXPECT_EQ(c->CalculateRatioAsDouble(b.Sum()), 1);

    // A cluster freed and another made in its place never inherits its values.
    b.Fin().SetCurPeriodTo(Day(20));
    // A new cluster may get the address of the one just freed. Neighbouring passes expect
    // different amounts (1, 2, 40), so an inherited value would show.
    for (int i = 0; i < 50; ++i) {
        auto temp = std::make_unique<TCluster>(&b.Fin());
        temp->AddTimon(b.Row(i % 3));
        EXPECT_EQ(temp->CalculateRatioAsDouble(b.Sum()), amount->Values()[std::size_t(i % 3)]);
    }

    // The kernel's cache describes the last calculation.
    c->CalculateRatioAsDouble(b.Count());
    EXPECT_EQ(b.Fin().Cash().CurPeriod().Count(), 3);
    EXPECT_EQ(b.Fin().Cash().Cluster(), c);
    // The cluster of all rows has a cache of its own, so calculating it leaves c in the other one.
    b.Fin().All()->CalculateRatioAsDouble(b.Count());
    EXPECT_EQ(b.Fin().CashAll().Cluster(), b.Fin().All());
    EXPECT_EQ(b.Fin().Cash().Cluster(), c);
    b.Fin().ForgetCachedClusters();
    EXPECT_EQ(b.Fin().Cash().Cluster(), nullptr);
}

TEST(RatioCache, CachePeriodsAverageAndClear)
{
    TCashPeriod p;
    EXPECT_EQ(p.Average(), 0);
    p.SetSum(10);
    p.SetCount(4);
    EXPECT_EQ(p.Average(), 2.5);
    p.SetDate(Day(3));
    EXPECT_TRUE(p.AddUniqueKey("a"));
    EXPECT_FALSE(p.AddUniqueKey("a"));
    TCashPeriod copy = p;
    // The copy has its own set of keys; adding "b" to it leaves p with one.
    EXPECT_TRUE(copy.AddUniqueKey("b"));
    EXPECT_EQ(p.UniqueCount(), 1);
    // Clear drops counts and keys but keeps the date.
    p.Clear();
    EXPECT_EQ(p.Count(), 0);
    EXPECT_EQ(p.UniqueCount(), 0);
    EXPECT_EQ(p.Date(), Day(3));
}

} // namespace
