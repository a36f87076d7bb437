// What the workspace shows of a cluster: ratings, the row hint, bar segments and
// small texts.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>

namespace {

// ACurrent rows on Jan 20 and ABase rows on Jan 5, periods of equal length.
struct PeriodRows
{
    KernelBuilder Kernel;
    TCluster *Rows = nullptr;

    // Rows 0 to ACurrent - 1 are the current ones and the ABase rows follow, so a test can pick a
    // current row by a low index. With 2 and 2, rows 0 and 1 are on Jan 20, rows 2 and 3 on Jan 5.
    PeriodRows(int ACurrent, int ABase, bool AMoney = false) : Kernel(ACurrent + ABase)
    {
        std::vector<TDateTime> dates(std::size_t(ACurrent), Day(20));
        dates.insert(dates.end(), std::size_t(ABase), Day(5));
        Kernel.Date("Date", dates);
        if (AMoney) {
            std::vector<double> amounts;
            for (int i = 0; i < ACurrent + ABase; ++i)
                amounts.push_back(i < ACurrent ? 25 : 10);
            // A current row is worth 25 and a base row 10, so a sum tells which period its rows
            // came from.
            Kernel.Fin().SetParameterMoney(Kernel.Number("Amount", amounts));
        }
        Kernel.StandardRatios();
        // These two base ratios are added by hand and stored among the named ratios, next to what
        // StandardRatios sets up.
        Kernel.Fin().NamedRatios().CountBase = Kernel.AddRatio(TRatioType::Count, TRatioPeriod::Base);
        Kernel.Fin().NamedRatios().SumShareBase =
            Kernel.AddRatio(TRatioType::Sum, TRatioPeriod::Base, TDivideByType::Allocation);
        // Both periods are 15 days long with their ends counted: 17 to 31 holds Jan 20, 2 to 16
        // holds Jan 5.
        Kernel.Periods(Day(17), Day(31), Day(2), Day(16));
        std::vector<int> all;
        for (int i = 0; i < ACurrent + ABase; ++i)
            all.push_back(i);
        // Taken last, when the dates, ratios and periods are in place. The cluster holds the rows
        // of both periods, not just the current ones.
        Rows = Kernel.Rows(all);
    }
};

} // namespace

TEST(ClusterRatings, ReliabilityByRowsOfBothPeriods)
{
    struct Case
    {
        int Current, Base;
        TReliabilityType Expected;
        QString Text;
    };
    // The rows of both periods are added up: 4 + 4 = 8 is still low and 4 + 5 = 9 is already
    // medium, so these two cases pin the border between them.
    for (const Case &c :
         {Case{4, 5, TReliabilityType::rlMedium, "Medium (9 pc)"},
          Case{10, 10, TReliabilityType::rlHigh, "High (20 pc)"}, Case{4, 4, TReliabilityType::rlLow, "Low (8 pc)"}}) {
        PeriodRows p(c.Current, c.Base);
        // The medium and low cases must overwrite this starting value, which shows that the level
        // comes back through the argument as well as in the text.
        TReliabilityType r = TReliabilityType::rlHigh;
        EXPECT_EQ(p.Rows->Reliability(r), c.Text);
        EXPECT_EQ(r, c.Expected);
    }
}

TEST(ClusterRatings, MarkByTheTrendOfTheDefaultRatio)
{
    struct Case
    {
        int Current, Base;
        TMarkType Expected;
    };
    // The trends are +0.1, -0.1, +0.2 and -0.2: a tenth either way is still satisfactory, a fifth
    // is good or bad. With no rows at all there is no base to divide by, and the mark stays
    // satisfactory.
    for (const Case &c :
         {Case{11, 10, TMarkType::mtSatisfactory}, Case{9, 10, TMarkType::mtSatisfactory},
          Case{12, 10, TMarkType::mtGood}, Case{8, 10, TMarkType::mtBad}, Case{0, 0, TMarkType::mtSatisfactory}}) {
        PeriodRows p(c.Current, c.Base);
        TMarkType m = TMarkType::mtBad;
        const QString text = p.Rows->Mark(m);
        EXPECT_EQ(m, c.Expected) << c.Current << "/" << c.Base;
        EXPECT_EQ(text,
                  c.Expected == TMarkType::mtGood      ? GlobalStrings.Good
                      : c.Expected == TMarkType::mtBad ? GlobalStrings.Bad
                                                       : GlobalStrings.Satisfactory);
        // The mark is taken from a trend, yet the count ratio must still be of the current period
        // afterwards, as other callers use the same ratio object.
        EXPECT_EQ(p.Kernel.Count()->RatioPeriod(), TRatioPeriod::Current);
    }
}

TEST(ClusterRatings, SignOfTheTrendAroundZero)
{
    struct Case
    {
        int Current, Base;
        QString Sign;
    };
    // A trend is a fraction of the base: 12 against 10 is +0.2, 9 against 10 is -0.1.
    for (const Case &c : {Case{12, 10, "+"}, Case{9, 10, "-"}, Case{10, 10, ""}, Case{0, 0, ""}}) {
        PeriodRows p(c.Current, c.Base);
        // No change and no rows both give an empty sign, so an empty text alone does not tell the
        // two apart.
        EXPECT_EQ(p.Rows->strSign(), c.Sign) << c.Current << "/" << c.Base;
    }
}

TEST(ClusterRatings, ImportanceAndSmallTexts)
{
    PeriodRows p(2, 2, true);
    double importance = 0;
    EXPECT_EQ(p.Rows->Importance(importance), GlobalStrings.Medium);
    EXPECT_EQ(importance, 1);
    // Row 0 is one of two current rows. Its share is 25 of 50, or 50.0%; measured against the rows
    // of both periods it would be 25 of 70.
    TCluster *part = p.Kernel.Rows({0});
    EXPECT_EQ(part->strShare(), "50.0%");
    EXPECT_EQ(part->strSum(), "25.00 $");
    // The cluster still holds one row, so the 7 shows that the text comes from the count that was
    // set and not from the length of the row list.
    part->SetCount(7);
    EXPECT_EQ(part->strItemCount(), "7");

    // The two box signs are shown through the column's name, plain or with "Not" before it.
    // Another value, such as "x", keeps its own text.
    TParameter *won = p.Kernel.Text("Won", {"✔", "☐", "x", "x"});
    EXPECT_EQ(won->FindCluster("✔")->NameExt(), "Won");
    EXPECT_EQ(won->FindCluster("☐")->NameExt(), "Not Won");
    EXPECT_EQ(won->FindCluster("x")->NameExt(), "x");

    // Here there is no money column and row 0 is the only current row; the share text is then
    // empty.
    PeriodRows none(1, 1);
    EXPECT_EQ(none.Kernel.Rows({0})->strShare(), "");
}

TEST(ClusterRatings, TrendInvalidOnlyForTrendRatiosOfUserPeriods)
{
    PeriodRows p(1, 1);
    const auto &ratios = p.Kernel.Fin().Ratios();
    // Both start at -1 for "not found", and the loop keeps the first ratio of each kind.
    int trend = -1, current = -1;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        if (ratios[i]->RatioPeriod() == TRatioPeriod::Trend && trend < 0)
            trend = int(i);
        if (ratios[i]->RatioPeriod() == TRatioPeriod::Current && current < 0)
            current = int(i);
    }
    // A missing trend ratio stops the test here. A missing current one shows up below: its index
    // would stay -1, which counts as invalid.
    ASSERT_GE(trend, 0);
    EXPECT_FALSE(p.Rows->IsTrendInvalid(trend));
    // The flag belongs to the cluster, but it makes only its trend ratios invalid; the current
    // ratio is still good after it.
    p.Rows->SetTrendInvalid(true);
    EXPECT_TRUE(p.Rows->IsTrendInvalid(trend));
    EXPECT_FALSE(p.Rows->IsTrendInvalid(current));
    // The size is one past the last index. An index outside the list, on either side, is answered
    // as invalid instead of being looked up.
    EXPECT_TRUE(p.Rows->IsTrendInvalid(int(ratios.size())));
    EXPECT_TRUE(p.Rows->IsTrendInvalid(-1));
}

TEST(ClusterHint, CountSumAndAverageOfTheRow)
{
    KernelBuilder b(4);
    b.StandardRatios();
    b.Fin().SetParameterMoney(b.Number("Amount", {10, 20, 30, 40}));
    TCluster *rows = b.Rows({0, 1, 2, 3}, "Rows");
    THintList hint;
    // No periods are set yet, so all four rows count: 10 + 20 + 30 + 40 = 100, and 100 / 4 = 25 on
    // average.
    EXPECT_EQ(rows->FillRateHint(hint, 1), "Rows");
    ASSERT_EQ(hint.size(), 3);
    EXPECT_EQ(hint[0].Name, "Count");
    EXPECT_EQ(hint[0].Value, "4");
    EXPECT_EQ(hint[1].Name, "Sum");
    EXPECT_EQ(hint[1].Value, FormatRatioValue(b.Sum(), 100, true));
    EXPECT_EQ(hint[2].Name, "Average");
    EXPECT_EQ(hint[2].Value, FormatRatioValue(b.Sum(), 25, true));

    // Compared, the changes follow; an empty cluster has only its count.
    b.Date("Date", {Day(20), Day(20), Day(20), Day(5)});
    // Three rows now fall in the current period and the last one, worth 40, in the base period.
    b.Periods(Day(17), Day(31), Day(2), Day(16));
    // The list from the first call is passed again. It ends with 5 entries and not 8, so filling
    // replaces what was there.
    rows->FillRateHint(hint, 1);
    ASSERT_EQ(hint.size(), 5);
    EXPECT_EQ(hint[0].Value, "3");
    EXPECT_EQ(hint[3].Name, GlobalStrings.TrendCount);
    EXPECT_EQ(hint[3].Value, rows->CalculateRatio(b.Fin().RatioCountTrend(), false));
    EXPECT_EQ(hint[4].Name, GlobalStrings.TrendSum);
    // With 2 the hint is about the base period: one row of 40, and no changes after the average.
    rows->FillRateHint(hint, 2);
    ASSERT_EQ(hint.size(), 3);
    EXPECT_EQ(hint[0].Value, "1");
    EXPECT_EQ(hint[1].Value, FormatRatioValue(b.Sum(), 40, true));
    THintList empty;
    b.Rows({}, "None")->FillRateHint(empty, 1);
    EXPECT_EQ(empty.size(), 3);
}

TEST(ClusterHint, UserRatiosWhenTheDefaultIsOne)
{
    KernelBuilder b(2);
    b.Fin().SetParameterMoney(b.Number("Amount", {10, 20}));
    TRatio *first = b.UserRatio("First", TRatioType::Sum);
    TRatio *second = b.UserRatio("Second", TRatioType::Count);
    // The default being a user's ratio is what turns the hint from count, sum and average to the
    // user's own ratios, with the default in bold.
    b.Fin().SetRatioDefault(first);
    THintList hint;
    b.Fin().All()->FillRateHint(hint, 1);
    ASSERT_EQ(hint.size(), 2);
    EXPECT_EQ(hint[0].Name, "First");
    EXPECT_TRUE(hint[0].Bold);
    EXPECT_EQ(hint[1].Name, "Second");
    EXPECT_FALSE(hint[1].Bold);
    Q_UNUSED(second)
}

TEST(ClusterBars, ShareOfTheSharedRows)
{
    KernelBuilder b(4);
    // A holds rows 0 and 1, Web holds rows 0, 2 and 3, so row 0 is the only one they share.
    TParameter *region = b.Text("Region", {"A", "A", "B", "B"});
    TParameter *channel = b.Text("Channel", {"Web", "Shop", "Web", "Web"});
    TCluster *a = region->FindCluster("A");
    TCluster *web = channel->FindCluster("Web");
    QString text;
    double percent = -1;
    a->CalcBar(web, text, percent);
    // Shares are measured against the cluster itself at first: 1 shared row of A's 2 is 50.
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(text, FormatRatioValue(b.Count(), 1, true));
    // A named ratio reads the rows' bar marks.
    a->CalcBar(web, text, percent, b.Count());
    // The call with a named ratio leaves its bar cluster set in the kernel, where later code can
    // see it.
    EXPECT_EQ(b.Fin().BarCluster(), web);
    EXPECT_EQ(percent, 50);
    // Now the whole is the bar cluster: 1 shared row of Web's 3.
    b.Fin().SetIsBarsShare(false);
    a->CalcBar(web, text, percent);
    EXPECT_NEAR(percent, 100.0 / 3, 1e-9);

    // The bar cluster loses a row after its marks were set: the bar follows.
    web->EditTimons().erase(web->EditTimons().begin());
    // The row taken out was row 0, the only shared one, so a result kept from the earlier marks
    // would still say one row.
    a->CalcBar(web, text, percent);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(text, FormatRatioValue(b.Count(), 0, true));

    // Nothing to measure against: no bar instead of a division by zero.
    TCluster *none = b.Rows({}, "None");
    b.Fin().SetIsBarsShare(true);
    none->CalcBar(web, text, percent);
    EXPECT_EQ(percent, 0);
}

// The default bars take a shortcut for count and sum; naming the ratio takes the engine.
TEST(ClusterBars, DefaultBarsAgreeWithTheEngine)
{
    KernelBuilder b(8);
    b.StandardRatios();
    // The last five rows are in the current period that is set below, the first three in the base
    // period.
    b.Date("Date", {Day(2), Day(5), Day(12), Day(15), Day(20), Day(22), Day(25), Day(30)});
    TParameter *amount = b.Number("Amount", {10, 20, 30, 40, 50, 60, 70, 80.5});
    b.Fin().SetParameterMoney(amount);
    TParameter *region = b.Text("Region", {"A", "A", "B", "B", "A", "B", "A", "B"});
    TParameter *channel = b.Text("Channel", {"Web", "Shop", "Web", "Web", "Shop", "Web", "Web", "Shop"});
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    TFilter *some = b.Filter("Some", {1, 1, 0, 1, 1, 1, 0, 1});
    // Eight settings are tried, each on every pair of a channel and a region: with and without the
    // filter, count or sum, share of the cluster or of the bar.
    for (const bool filtered : {false, true})
        for (const TBarsRatio kind : {TBarsRatio::brCount, TBarsRatio::brSum})
            for (const bool share : {false, true}) {
                b.Fin().SetFilterField(filtered ? some : nullptr);
                b.Fin().SetBarsRatio(kind);
                b.Fin().SetIsBarsShare(share);
                // Must be the ratio the default bars would use for this kind, so that the two
                // calls differ only in the road they take.
                TRatio *named = kind == TBarsRatio::brSum ? b.Fin().RatioSum() : b.Fin().RatioCount();
                for (TCluster *bar : channel->ClustersInitial())
                    for (TCluster *c : region->ClustersInitial()) {
                        QString fast, engine;
                        // The two starting values differ, so if neither call wrote its percent the
                        // comparison would fail instead of passing by chance.
                        double fastPercent = -1, enginePercent = -2;
                        c->CalcBar(bar, fast, fastPercent);
                        c->CalcBar(bar, engine, enginePercent, named);
                        EXPECT_EQ(fast, engine) << filtered << share << c->Name().toStdString();
                        EXPECT_EQ(fastPercent, enginePercent) << filtered << share << c->Name().toStdString();
                    }
            }
}

namespace {

// A bar one cluster at a time: the bar marks, the shared scratch cluster and the
// one-pass totals over it (the engine where they cannot answer).
TBarValue MarkedBar(TFinance &AFin, TCluster *ACluster, TCluster *ABar)
{
    TRatio *ratio = AFin.BarsRatio() == TBarsRatio::brSum ? AFin.RatioSum() : AFin.RatioCount();
    // The marks must be set before the intersection below, which finds the shared rows by them.
    AFin.SetBarCluster(ABar);
    TCluster *shared = AFin.ClusterTemp();
    ACluster->Intersect(shared, TIntersectType::itBars);
    const TPlainTotals totals = CountPlainTotalsOnce(&AFin, {shared}).front();
    // The one-pass totals say by Done whether they could answer; when they could not, the same
    // shared rows go through the engine.
    const double a = !totals.Done ? shared->CalculateRatioAsDouble(ratio)
                                  : PlainRatioValue(ratio == AFin.RatioCount() ? totals.Count : totals.Sum);
    // The whole is the measured cluster when shares are on, otherwise the bar cluster.
    const double whole =
        AFin.IsBarsShare() ? ACluster->CalculateRatioAsDouble(ratio) : ABar->CalculateRatioAsDouble(ratio);
    // A whole of zero or one that is not finite gives 0 percent, while the text still shows the
    // shared value. With 1 shared of 2 the percent is 50.
    return {FormatRatioValue(ratio, a, true), whole == 0 || !std::isfinite(whole) ? 0 : a * 100 / whole};
}

struct BarsCase
{
    // Used as the test's name suffix, so it must be letters and digits only and differ between
    // cases.
    const char *Title;
    bool Filtered;
    TBarsRatio Kind;
    bool Share;
    // The last row has no date: a walk over rows ends there.
    bool Undated;
};

class ManyBars : public ::testing::TestWithParam<BarsCase>
{};

} // namespace

// Many bars at once, in pieces and on several threads, give what one bar at a time gives.
TEST_P(ManyBars, AgreeWithOneBarAtATime)
{
    const BarsCase &param = GetParam();
    KernelBuilder b(12);
    b.StandardRatios();
    b.Date("Date",
           {Day(2), Day(5), Day(12), Day(15), Day(16), Day(20), Day(22), Day(25), Day(28), Day(30), Day(3), Day(18)});
    // Fractions that binary numbers cannot hold exactly: adding them in another order could change
    // the last bits, and the checks below compare exactly.
    TParameter *amount = b.Number("Amount", {10.1, 20.2, 30.3, 0.7, 50.5, 60.25, 70.01, 80.5, 0.3, 100.9, 11.11, 0.03});
    b.Fin().SetParameterMoney(amount);
    b.Text("Region", {"A", "A", "B", "B", "A", "B", "A", "B", "C", "C", "A", "B"});
    // A row with several tags belongs to several clusters once they are split, as "x|y" to both x
    // and y, so the clusters overlap. One row has no tag.
    b.Text("Tags", {"x|y", "y", "x", "x|z", "z", "y|z", "x|y|z", "", "y", "x", "z|x", "y"}, TFieldType::ftisMultiple);
    b.Fin().SplitMultiValueClusters();
    b.Number("Size", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})->Normalize();
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    // Each cell serves both as a bar and as a cluster measured against every bar, itself included.
    TClusterList cells{b.Fin().All()};
    for (TParameter *p : b.Fin().ParametersInitialList())
        for (TCluster *c : p->ClustersInitial())
            cells.push_back(c);
    for (const TTimeType type : {TTimeType::ttCurPeriod, TTimeType::ttBasePeriod}) {
        auto *period = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
        period->SetTimeType(type);
        // The type has to be set first, as it decides which period's rows are gathered.
        period->RecalculatePeriods();
        cells.push_back(period);
    }
    ASSERT_GT(cells.size(), 15u);
    b.Fin().SetFilterField(param.Filtered ? b.Filter("Some", {1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1}) : nullptr);
    b.Fin().SetBarsRatio(param.Kind);
    b.Fin().SetIsBarsShare(param.Share);
    if (param.Undated)
        b.Fin().ParameterTime()->EditDateTimes().pop_back();

    // Keeps the pool's thread count, which belongs to the whole process, so that it can be put
    // back after the loops.
    const TPoolSize saved;
    QThreadPool *pool = QThreadPool::globalInstance();
    for (const int n : {1, 4})
        for (const std::size_t piece : {std::size_t(2), std::size_t(3), std::size_t(1) << 16}) {
            pool->setMaxThreadCount(n);
            for (TCluster *bar : cells) {
                // The results stand in the order of the cells, whatever the pieces and threads.
                // Pieces of 2 and 3 cut the list up, while 65536 leaves it in one.
                const std::vector<TBarValue> bars = TCluster::CalcBars(bar, cells, piece);
                // Must stop the test on a mismatch, because the loop below reads the results by
                // the cells' index.
                ASSERT_EQ(bars.size(), cells.size());
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    // Worked out after the bars are already held in their own list, since this
                    // call moves the kernel's bar cluster and refills the scratch cluster.
                    const TBarValue expected = MarkedBar(b.Fin(), cells[i], bar);
                    const std::string where = bar->Name().toStdString() + " / " + cells[i]->Name().toStdString() +
                        " threads " + std::to_string(n) + " piece " + std::to_string(piece);
                    EXPECT_EQ(bars[i].Text, expected.Text) << where;
                    EXPECT_EQ(bars[i].Percent, expected.Percent) << where;
                }
            }
        }
    pool->setMaxThreadCount(saved.Saved);
    // One bar alone takes the same road.
    QString text;
    double percent = -1;
    // Cell 0 is the cluster of all rows, so this takes the first two cells after it.
    cells[1]->CalcBar(cells[2], text, percent);
    EXPECT_EQ(text, MarkedBar(b.Fin(), cells[1], cells[2]).Text);
    EXPECT_EQ(percent, MarkedBar(b.Fin(), cells[1], cells[2]).Percent);
}

// The undated row is tried both without a filter, for the count, and with one, for the sum.
INSTANTIATE_TEST_SUITE_P(Kinds, ManyBars,
                         ::testing::Values(BarsCase{"Count", false, TBarsRatio::brCount, true, false},
                                           BarsCase{"CountOfAll", false, TBarsRatio::brCount, false, false},
                                           BarsCase{"CountFiltered", true, TBarsRatio::brCount, true, false},
                                           BarsCase{"CountUndated", false, TBarsRatio::brCount, true, true},
                                           BarsCase{"Sum", false, TBarsRatio::brSum, true, false},
                                           BarsCase{"SumFiltered", true, TBarsRatio::brSum, false, false},
                                           BarsCase{"SumUndated", true, TBarsRatio::brSum, true, true}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Title); });
