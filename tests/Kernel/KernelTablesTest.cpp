// The kernel's result tables: computed cells with their base-period comparison, the
// ratio table of a column and the cross table of two columns.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {

// Rows dated in the current period (Jan 17 to 31) and in the base period.
struct CompareKernel
{
    KernelBuilder Kernel;
    TParameter *Amount = nullptr;

    // Current rows carry the amounts 10, 11, 12 and so on, base rows 5, 6, 7 and so on, current
    // rows first. The fixed day 20 lies inside the current period, and base rows fall one day
    // after the base period begins. The caller therefore has to pass a base range longer than one
    // day that stays clear of day 20, or the counts per period would no longer be ACurrent and
    // ABase.
    CompareKernel(int ACurrent, int ABase, TDate ABaseFrom, TDate ABaseTo) : Kernel(ACurrent + ABase)
    {
        std::vector<TDateTime> dates;
        std::vector<double> amounts;
        for (int i = 0; i < ACurrent; ++i) {
            dates.push_back(Day(20));
            amounts.push_back(10 + i);
        }
        for (int i = 0; i < ABase; ++i) {
            dates.push_back(ABaseFrom + 1);
            amounts.push_back(5 + i);
        }
        Kernel.Date("Date", dates);
        Amount = Kernel.Number("Amount", amounts);
        Kernel.Fin().SetParameterMoney(Amount);
        Kernel.Periods(Day(17), Day(31), ABaseFrom, ABaseTo);
    }
};

} // namespace

// Both periods span 14 days here, day 3 to 17 and day 17 to 31, so the base count enters the
// comparison unscaled. The periods share day 17, but the rows lie on days 4 and 20, so none
// depends on which period owns the boundary.
TEST(CellFactory, ChangeAndGradeAgainstAnEqualBase)
{
    struct Case
    {
        int Current, Base;
        double Change;
        TEvaluation Grade;
    };
    // The change is (current - base) / base: 40 against 20 gives 20 / 20 = 1, 30 against 40 gives
    // -10 / 40 = -0.25, 23 against 20 gives 3 / 20 = 0.15. An empty base has no finite quotient,
    // and the cell is expected to report positive infinity with the best grade.
    const Case cases[] = {
        {40, 20, 1, TEvaluation::Excellent},
        {20, 40, -0.5, TEvaluation::Awful}, // the bounds are exclusive
        {30, 40, -0.25, TEvaluation::WorseUsual},
        {40, 40, 0, TEvaluation::Usual},
        {23, 20, 0.15, TEvaluation::BetterUsual},
        {5, 0, std::numeric_limits<double>::infinity(), TEvaluation::Excellent},
    };
    for (const Case &c : cases) {
        CompareKernel k(c.Current, c.Base, Day(3), Day(17));
        TFinance &fin = k.Kernel.Fin();
        TCluster *rows = fin.All();
        std::unique_ptr<TCellInfo> cell = fin.CreateCellInfo(rows, k.Kernel.Count());
        EXPECT_EQ(cell->AsDouble(), c.Current);
        EXPECT_EQ(cell->AsDoubleBase(), c.Base);
        // Infinity needs the exact comparison: EXPECT_NEAR would subtract infinity from infinity,
        // get NaN and fail even for equal values.
        if (std::isinf(c.Change))
            EXPECT_EQ(cell->Change(), c.Change);
        else
            EXPECT_NEAR(cell->Change(), c.Change, 1e-12) << c.Current << "/" << c.Base;
        EXPECT_EQ(cell->Evaluation(), c.Grade) << c.Current << "/" << c.Base;
        EXPECT_EQ(cell->ChangeAsString(), FormatChange(k.Kernel.Count(), c.Base, c.Current));
        // The cell keeps the very ratio it was made from, not a copy for the base period.
        EXPECT_EQ(cell->Ratio(), k.Kernel.Count());
        // The period is back as it was.
        EXPECT_EQ(k.Kernel.Count()->RatioPeriod(), TRatioPeriod::Current);
    }
}

TEST(CellFactory, UnequalPeriodsScaleTheBaseOnceLikeTheTrend)
{
    // 14 days current against 28 days base: the base counts half.
    CompareKernel k(30, 40, Day(6, 12, 2023), Day(3));
    TFinance &fin = k.Kernel.Fin();
    // For each type the cell's own comparison has to agree with a separate ratio of the same type
    // whose period is Trend. A base scaled twice, or not at all, in just one of the two paths
    // would show as a difference here.
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max}) {
        TRatio *ratio = k.Kernel.AddRatio(type);
        TRatio *trend = k.Kernel.AddRatio(type, TRatioPeriod::Trend);
        std::unique_ptr<TCellInfo> cell = fin.CreateCellInfo(fin.All(), ratio);
        EXPECT_NEAR(cell->Change(), fin.All()->CalculateRatioAsDouble(trend), 1e-4) << int(type);
    }
    // With 40 base rows over 28 days, 14 days' worth is 40 * 14 / 28 = 20, and the change is (30 -
    // 20) / 20 = 0.5. Scaling twice would give a base of 10 and a change of 2.
    std::unique_ptr<TCellInfo> count = fin.CreateCellInfo(fin.All(), k.Kernel.Count());
    EXPECT_EQ(count->AsDoubleBase(), 20);
    EXPECT_DOUBLE_EQ(count->Change(), 0.5);
    EXPECT_EQ(count->Evaluation(), TEvaluation::Good);
}

TEST(CellFactory, WithoutComparisonOnlyTheCasesGrade)
{
    // No periods are set on this kernel, so there is no base to compare with and a grade can come
    // from the ratio's cases alone.
    KernelBuilder b(3);
    b.Fin().SetParameterMoney(b.Number("Amount", {10, 20, 30}));
    TParameter *region = b.Text("Region", {"A", "A", "B"});
    TRatio *graded = b.UserRatio("Graded", TRatioType::Sum);
    // Regions A (10 + 20) and B (30) both sum to 30, which exceeds both thresholds. The expected
    // Good belongs to the case for 25, added first, so the order of the two cases matters.
    for (auto [threshold, grade] : {std::pair{25.0, TEvaluation::Good}, std::pair{0.0, TEvaluation::Bad}}) {
        TQRDif_ *c = graded->QRD->CaseIF()->Add();
        c->ifValue = threshold;
        // The case sets a grade but no replacement value, which is why the cell below still reads
        // 30.
        c->thenValue = NoValue;
        c->Evaluation = grade;
    }
    // Clears the largest value, so that the checks of Max below see just the cells created in this
    // test.
    graded->SetMax(NoValue);
    std::unique_ptr<TCellInfo> a = b.Fin().CreateCellInfo(region->FindCluster("A"), graded);
    EXPECT_EQ(a->AsDouble(), 30);
    EXPECT_EQ(a->Evaluation(), TEvaluation::Good);
    // A missing comparison is reported as NoValue and an empty text, which keeps it apart from a
    // real change of 0.
    EXPECT_EQ(a->AsDoubleBase(), NoValue);
    EXPECT_EQ(a->Change(), NoValue);
    EXPECT_TRUE(a->ChangeAsString().isEmpty());
    EXPECT_EQ(graded->Max(), 30);
    EXPECT_EQ(b.Fin().CreateCellInfo(region->FindCluster("B"), graded)->Evaluation(), TEvaluation::Good);
    // All never raises the largest value.
    b.Fin().CreateCellInfo(b.Fin().All(), graded);
    // All sums to 60, so a maximum that counted it would have moved from 30 to 60.
    EXPECT_EQ(graded->Max(), 30);
    EXPECT_EQ(b.Fin().CreateCellInfo(region->FindCluster("B"), b.Count())->Evaluation(), TEvaluation::None);
}

// The six amounts split into N = 1 + 3 + 5 = 9, S = 2 + 6 = 8 and E = 4, which makes 21 in total.
// The table is filled twice, first without and then with a trigger, to see which rows remain.
TEST(RatioTable, OneRowPerVisibleClusterAndTheTotalLast)
{
    KernelBuilder b(6);
    b.StandardRatios();
    b.Fin().SetParameterMoney(b.Number("Amount", {1, 2, 3, 4, 5, 6}));
    TParameter *region = b.Text("Region", {"N", "S", "N", "E", "N", "S"});
    region->CalcClusters(-1);
    // The table's columns are expected to be exactly the ratios given this control, in this order;
    // the value indices 0 and 1 below rely on that.
    for (TRatio *r : {b.Count(), b.Sum()})
        r->Controls.Include(TRatioControl::rcFastPivot);
    // A copy, not a reference: it is compared after the table is built to show that the column's
    // visible clusters and their order are left alone.
    const TClusterList before = region->Clusters();
    ASSERT_EQ(before.size(), 3u);

    TPropertiesArr table;
    b.Fin().GetRatiosTable(region, &table);
    EXPECT_EQ(table.Ratios(), (TRatioList{b.Count(), b.Sum()}));
    ASSERT_EQ(table.SegmentValues().size(), 4u);
    EXPECT_EQ(table.Total(), table.SegmentValues().back());
    EXPECT_EQ(table.Total()->Cluster(), b.Fin().All());
    EXPECT_EQ(region->Clusters(), before);
    // Looking rows up by cluster name keeps the check independent of their order. An unexpected
    // name makes at() throw, which fails the test.
    const std::map<QString, std::pair<double, double>> expected = {
        {"N", {3, 9}}, {"S", {2, 8}}, {"E", {1, 4}}, {"Total", {6, 21}}};
    for (const TClusterRatios *row : table.SegmentValues()) {
        const auto &e = expected.at(row->Cluster()->Name());
        ASSERT_EQ(row->Values().size(), 2u);
        EXPECT_EQ(row->Values()[0]->AsDouble(), e.first) << row->Cluster()->Name().toStdString();
        EXPECT_EQ(row->Values()[1]->AsDouble(), e.second) << row->Cluster()->Name().toStdString();
    }
    // The largest value leaves the total out.
    EXPECT_EQ(b.Sum()->Max(), 9);
    EXPECT_EQ(table.Fin, &b.Fin());

    // The default view's trigger chooses the column and the rows.
    TQRDTrigger *trigger = b.Qrd().View()->Trigger();
    // The condition keeps regions whose sum is more than 5: N with 9 and S with 8 stay, E with 4
    // goes, leaving two rows and the total. The total has its own threshold, and 21 > 0 marks it
    // as triggered.
    trigger->UseTrigger = true;
    trigger->Ratio = b.Sum()->Name();
    trigger->Condition = TCondition::More;
    trigger->SegmentValue = 5;
    trigger->TotalValue = 0;
    // The same table object is filled again, so rows of the first run must be replaced, not added
    // to.
    b.Fin().GetRatiosTable(region, &table);
    EXPECT_EQ(table.RatioIndex(), 1);
    ASSERT_EQ(table.SegmentValues().size(), 3u);
    EXPECT_EQ(table.SegmentValues()[2]->Cluster(), b.Fin().All());
    EXPECT_TRUE(table.Total()->Triggered());
}

namespace {

// Sales by region (rows) and channel (columns), with the sums of every pair
// counted here without the kernel.
struct CrossKernel
{
    KernelBuilder Kernel;
    TParameter *Region = nullptr;
    TParameter *Channel = nullptr;
    QStringList Regions, Channels;
    std::vector<double> Amounts;

    explicit CrossKernel(int ARows) : Kernel(ARows)
    {
        // The fixed seed and the plain remainder give the same rows on every run and platform; the
        // standard's distributions could differ between libraries. Each row draws region, channel
        // and amount in that order, so an extra draw would change the data after it.
        std::mt19937 random(7);
        const QStringList regionNames{"North", "South", "East", "West", "Centre"};
        const QStringList channelNames{"Web", "Shop", "Phone", "Fair"};
        for (int i = 0; i < ARows; ++i) {
            Regions.append(regionNames[int(random() % 5)]);
            Channels.append(channelNames[int(random() % 4)]);
            // Amounts are quarters from 0 to 249.75, which a double holds exactly, so the
            // reference sums carry no rounding error.
            Amounts.push_back(double(random() % 1000) / 4);
        }
        Kernel.StandardRatios();
        Kernel.Fin().SetParameterMoney(Kernel.Number("Amount", Amounts));
        Region = Kernel.Text("Region", Regions);
        Channel = Kernel.Text("Channel", Channels);
        Region->CalcClusters(-1);
        Channel->CalcClusters(-1);
    }

    // An empty name matches every row: two names give one intersection, one name gives the total
    // of a row or column, and none gives the grand total.
    double SumOf(const QString &ARegion, const QString &AChannel) const
    {
        double s = 0;
        for (int i = 0; i < Amounts.size(); ++i)
            if ((ARegion.isEmpty() || Regions[i] == ARegion) && (AChannel.isEmpty() || Channels[i] == AChannel))
                s += Amounts[std::size_t(i)];
        return s;
    }
};

} // namespace

TEST(CrossTable, EveryIntersectionHasItsOwnValue)
{
    CrossKernel k(300);
    TFinance &fin = k.Kernel.Fin();
    TRatio *sum = k.Kernel.Sum();
    TCrossArr cross;
    fin.GetCrossTable(&cross, k.Channel, k.Region, sum, false);

    const TClusterList &cols = k.Channel->Clusters();
    const TClusterList &rows = k.Region->Clusters();
    // These sizes are asserted because the loops below index the table by them; they also show
    // that each region and channel occurs in the random rows.
    ASSERT_EQ(cols.size(), 4u);
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(cross.SegmentValues().size(), rows.size() + 1);
    // Row 0 holds the column totals and cell 0 of each row holds that row's total, so cluster i is
    // at row i + 1 and cluster j at cell j + 1.
    const TClusterRatios &header = *cross.SegmentValues()[0];
    EXPECT_EQ(header.Cluster(), fin.All());
    ASSERT_EQ(header.Values().size(), cols.size() + 1);
    EXPECT_NEAR(header.Values()[0]->AsDouble(), k.SumOf({}, {}), 1e-6);
    for (std::size_t j = 0; j < cols.size(); ++j)
        EXPECT_NEAR(header.Values()[j + 1]->AsDouble(), k.SumOf({}, cols[j]->Name()), 1e-6);

    double largest = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TClusterRatios &row = *cross.SegmentValues()[i + 1];
        EXPECT_EQ(row.Cluster(), rows[i]);
        ASSERT_EQ(row.Values().size(), cols.size() + 1);
        EXPECT_NEAR(row.Values()[0]->AsDouble(), k.SumOf(rows[i]->Name(), {}), 1e-6);
        for (std::size_t j = 0; j < cols.size(); ++j) {
            const double expected = k.SumOf(rows[i]->Name(), cols[j]->Name());
            EXPECT_NEAR(row.Values()[j + 1]->AsDouble(), expected, 1e-6)
                << rows[i]->Name().toStdString() << " x " << cols[j]->Name().toStdString();
            largest = std::max(largest, expected);
        }
    }
    // This maximum is taken over the intersections alone, while Max below also covers the totals
    // of single rows and columns.
    EXPECT_NEAR(sum->MaxInClusters(), largest, 1e-6);
    // The columns' and rows' own values count towards the largest value; All does not.
    double max = 0;
    for (const TCluster *c : cols)
        max = std::max(max, k.SumOf({}, c->Name()));
    for (const TCluster *c : rows)
        max = std::max(max, k.SumOf(c->Name(), {}));
    EXPECT_NEAR(sum->Max(), max, 1e-6);
    EXPECT_EQ(cross.GetTotalIndex(), 0);
}

TEST(CrossTable, TwoColumnsThreeRowsAndTheCornerLeftOutOfTheMaximum)
{
    KernelBuilder b(6);
    b.StandardRatios();
    TParameter *date = b.Date("Date", {Day(1), Day(2), Day(3), Day(4), Day(5), Day(6)});
    b.Fin().SetParameterMoney(b.Number("Amount", {1, 2, 3, 4, 5, 6}));
    TParameter *cols = b.Text("Channel", {"Web", "Shop", "Web", "Shop", "Web", "Web"});
    TParameter *rows = b.Text("Region", {"N", "S", "E", "N", "S", "E"});
    // The period covers days 1 to 31, so all six dated rows count.
    b.Fin().SetCurPeriodFrom(Day(1));
    b.Fin().SetCurPeriodTo(Day(31));
    cols->CalcClusters(-1);
    rows->CalcClusters(-1);
    // The corner shows the date column's first visible cluster, here all rows again.
    TCluster *everything = b.Rows({0, 1, 2, 3, 4, 5}, "Everything");
    date->Clusters().push_back(everything);
    TRatio *extra = b.AddRatio(TRatioType::Count);
    // This control is what brings the extra count into each cell's RatiosAdditional beside the
    // sum.
    extra->Controls.Include(TRatioControl::rcCrossTable);

    TCrossArr cross;
    b.Fin().GetCrossTable(&cross, cols, rows, b.Sum(), true);
    ASSERT_EQ(cross.SegmentValues().size(), 4u);
    for (const TClusterRatios *row : cross.SegmentValues())
        EXPECT_EQ(row->Values().size(), 3u);
    const TCellInfo &corner = *cross.SegmentValues()[0]->Values()[0];
    EXPECT_EQ(corner.AsDouble(), 21);
    ASSERT_EQ(corner.RatiosAdditional().size(), 1u);
    EXPECT_EQ(corner.RatiosAdditional()[0]->AsDouble(), 6);
    EXPECT_EQ(b.Sum()->Max(), 15); // Web, not the corner's 21
    // Each cell carries the extra ratio for its own rows.
    const TClusterRatios &north = *cross.SegmentValues()[1];
    EXPECT_EQ(north.Cluster()->Name(), "N");
    // N has rows 0 and 3, hence a count of 2, with amounts 1 (Web) and 4 (Shop).
    EXPECT_EQ(north.Values()[0]->RatiosAdditional()[0]->AsDouble(), 2);
    std::map<QString, double> northByChannel;
    for (std::size_t j = 0; j < cols->Clusters().size(); ++j)
        northByChannel[cols->Clusters()[j]->Name()] = north.Values()[j + 1]->AsDouble();
    EXPECT_EQ(northByChannel, (std::map<QString, double>{{"Web", 1}, {"Shop", 4}}));
    // The largest intersection is E with Web, 3 + 6 = 9; the column total of 15 for Web does not
    // count here.
    EXPECT_EQ(b.Sum()->MaxInClusters(), 9);
}

TEST(CrossTable, RowsInSeveralColumnClusters)
{
    KernelBuilder b(4);
    b.StandardRatios();
    TParameter *rows = b.Text("Region", {"N", "N", "S", "S"});
    TParameter *tags = b.Text("Tags", {"a|b", "a", "b", "a|b"});
    // Split the multi-value cells: row 0 and row 3 are in both tag clusters.
    tags->ClearParameterClusters();
    for (const char *name : {"a", "b"}) {
        auto c = std::make_unique<TCluster>(&b.Fin());
        c->SetName(name);
        c->SetParameter(tags);
        tags->AddCluster(std::move(c));
    }
    // The first list holds offsets into the second, one more than there are rows: row r owns the
    // entries from offset r up to offset r + 1. Row 0 takes entries 0 and 1 (a and b), row 1 entry
    // 2 (a), row 2 entry 3 (b), row 3 entries 4 and 5 (a and b). The cluster numbers follow the
    // order in which a and b were added above.
    tags->AssignRowsToClusters({0, 2, 3, 4, 6}, {0, 1, 0, 1, 0, 1});
    tags->CalcClusters(-1);
    rows->CalcClusters(-1);

    TCrossArr cross;
    b.Fin().GetCrossTable(&cross, tags, rows, b.Count(), false);
    std::map<std::pair<QString, QString>, double> cells;
    for (std::size_t i = 1; i < cross.SegmentValues().size(); ++i) {
        const TClusterRatios &row = *cross.SegmentValues()[i];
        for (std::size_t j = 0; j < tags->Clusters().size(); ++j)
            cells[{row.Cluster()->Name(), tags->Clusters()[j]->Name()}] = row.Values()[j + 1]->AsDouble();
    }
    // N has rows 0 and 1: both are in a, only row 0 in b. S has rows 2 and 3: only row 3 is in a,
    // both in b. The cells add up to 6 for four rows, since a row counts in each of its tag
    // clusters.
    EXPECT_EQ(cells,
              (std::map<std::pair<QString, QString>, double>{
                  {{"N", "a"}, 2}, {{"N", "b"}, 1}, {{"S", "a"}, 1}, {{"S", "b"}, 2}}));
}
