// The chart's series, labels, titles, axis and legend as the builder decides them
// over small kernels, with no widget; the point locator and the hint's layout.

#include "FrameFixture.h"

#include "Frames/Analyze/zkChartSpec.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

namespace {

// Builds small projects and the frame states that go with them, so a test can call
// TChartBuilder::DrawChart and inspect the resulting plan. In that plan series 0 holds the base
// bars, 1 the pie, 2 the current bars, and the lines begin at FirstLine, which is 3.
class ChartSpecTest : public FrameFixture
{
protected:
    // A project of one text column ("Item") and dates, one row per entry of ACounts
    // times the item's count, all in May 2024.
    std::unique_ptr<TProject> ItemsProject(const std::vector<std::pair<QString, int>> &AItems, bool ADates = true)
    {
        TGridArray data;
        // The first row carries the column names. Without dates the Date column is left out
        // altogether, not just left empty.
        data.append(ADates ? QStringList{"Date", "Item", "Kind"} : QStringList{"Item", "Kind"});
        int day = 0;
        for (const auto &[name, count] : AItems)
            for (int i = 0; i < count; ++i) {
                // The day runs from 01 to 14 and wraps, counted across all items: row 15 falls on
                // 01 again. Two digits with a leading zero keep the date in its ISO form.
                const QString date = QStringLiteral("2024-05-%1").arg(1 + (day++ % 14), 2, 10, QLatin1Char('0'));
                // Starts with "even" for each item, so three rows give even, odd, even.
                const QString kind = i % 2 ? QStringLiteral("odd") : QStringLiteral("even");
                data.append(ADates ? QStringList{date, name, kind} : QStringList{name, kind});
            }
        return MakeProjectOf(data);
    }

    // The state a frame would have with a cluster selected. It holds plain pointers, so the
    // project behind AFin must outlive it.
    static TChartFrameState Cluster(TFinance &AFin, TCluster *ACluster, TChartStyle AStyle)
    {
        TChartFrameState state;
        state.Fin = &AFin;
        state.SelectedType = TSelectedType::Cluster;
        state.SelectedCluster = ACluster;
        // A null cluster is allowed and leaves the parameter null as well.
        state.SelectedParam = ACluster ? ACluster->Parameter() : nullptr;
        state.ClusterStyle = AStyle;
        state.Ratio = AFin.RatioCount();
        // Set by default, because compared lines fall back to a plain line without a valid trend;
        // tests of that fallback clear it.
        state.TrendValid = true;
        return state;
    }
    // The counterpart for a selected parameter. It sets ParameterStyle instead of ClusterStyle and
    // leaves the selected cluster and TrendValid at their defaults.
    static TChartFrameState Parameter(TFinance &AFin, TParameter *AParameter, TChartStyle AStyle)
    {
        TChartFrameState state;
        state.Fin = &AFin;
        state.SelectedType = TSelectedType::Parameter;
        state.SelectedParam = AParameter;
        state.ParameterStyle = AStyle;
        state.Ratio = AFin.RatioCount();
        return state;
    }
    static TCluster *ClusterNamed(TParameter *AParameter, const QString &AName)
    {
        // Searches the initial list instead of Clusters(), so the lookup does not depend on how
        // the parameter sorts its clusters. An unknown name gives null.
        for (TCluster *c : AParameter->ClustersInitial())
            if (c->Name() == AName)
                return c;
        return nullptr;
    }
    // Labels in point order, so comparing lists checks the sorting too.
    static QStringList Labels(const TChartSeriesSpec &ASeries)
    {
        QStringList out;
        for (const TChartPoint &p : ASeries.Points)
            out << p.Label;
        return out;
    }
    static std::vector<double> Values(const TChartSeriesSpec &ASeries)
    {
        std::vector<double> out;
        for (const TChartPoint &p : ASeries.Points)
            out.push_back(p.Y);
        return out;
    }
};

TEST_F(ChartSpecTest, WithoutADateColumnASelectedClusterDrawsThePieOfItsParameter)
{
    auto project = ItemsProject({{"Apples", 3}, {"Pears", 5}, {"Plums", 1}}, false);
    TFinance &fin = *project->Fin();
    // The precondition of the whole test: with a time column the same selection would be drawn as
    // a line.
    ASSERT_FALSE(fin.IsTimeUsed());
    TParameter *item = Param(fin, "Item");
    TCluster *pears = ClusterNamed(item, "Pears");
    TChartFrameState state = Cluster(fin, pears, TChartStyle::Line);
    TChartBuilder builder;

    ASSERT_TRUE(builder.DrawChart(pears, state));

    const TChartSpec &plan = builder.Plan();
    EXPECT_EQ(plan.DrawnStyle, TChartStyle::Pie);
    // DrawChart writes its choice back into the state it was given, here into the parameter's
    // style, although a cluster was selected with a line style.
    EXPECT_EQ(state.ParameterStyle, TChartStyle::Pie);
    EXPECT_EQ(plan.Title, QStringLiteral("Pears, Item - ") + fin.RatioCount()->Name());
    const TChartSeriesSpec &pie = plan.Series[1];
    EXPECT_TRUE(pie.Active);
    EXPECT_TRUE(pie.InLegend);
    EXPECT_EQ(pie.ShownParameter, item);
    EXPECT_EQ(pie.Tag, ChartTags::Single);
    // Slices go from the largest to the smallest: Pears with 5 rows, Apples with 3, Plums with 1,
    // not in the order of the table.
    EXPECT_EQ(Labels(pie), (QStringList{"Pears", "Apples", "Plums"}));
    EXPECT_EQ(Values(pie), (std::vector<double>{5, 3, 1}));
    // The hover finds each slice's cluster at the slice's index.
    ASSERT_EQ(plan.Segments.size(), 3u);
    EXPECT_EQ(plan.Segments[0], pears);
    // The cluster's line must not be drawn beneath the pie.
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
        EXPECT_TRUE(plan.Series[std::size_t(i)].Points.empty()) << i;
}

TEST_F(ChartSpecTest, StylesThatCannotDrawTheSelectionFallBackToLine)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    TCluster *ann = ClusterNamed(Param(fin, "Manager"), "Ann");
    // A cluster of the time parameter. It stands for a stretch of dates, and for it both pie and
    // shares end as a line.
    TCluster *period = fin.ParameterTime()->Clusters().front();
    struct Case
    {
        const char *Name;
        TCluster *Selected;
        TChartStyle Style;
        bool TrendValid;
        TChartStyle Expected;
    } cases[] = {
        {"a date cluster as a pie", period, TChartStyle::Pie, true, TChartStyle::Line},
        {"a date cluster as shares", period, TChartStyle::BarShare, true, TChartStyle::Line},
        {"compared lines without a valid trend", ann, TChartStyle::CompareLines, false, TChartStyle::Line},
        {"compared lines with a valid trend", ann, TChartStyle::CompareLines, true, TChartStyle::CompareLines},
        {"a text cluster keeps its line", ann, TChartStyle::Line, true, TChartStyle::Line},
    };
    for (const Case &c : cases) {
        // A new state for each case, because the builder overwrites ClusterStyle with the style it
        // fell back to.
        TChartFrameState state = Cluster(fin, c.Selected, c.Style);
        state.TrendValid = c.TrendValid;
        TChartBuilder builder;
        ASSERT_TRUE(builder.DrawChart(c.Selected, state)) << c.Name;
        EXPECT_EQ(state.ClusterStyle, c.Expected) << c.Name;
        EXPECT_EQ(builder.Plan().DrawnStyle, c.Expected) << c.Name;
        // A fallback has to fill the first line series; changing the style alone would leave an
        // empty chart.
        EXPECT_FALSE(builder.Plan().Series[3].Points.empty()) << c.Name;
    }
}

TEST_F(ChartSpecTest, ALineOfAClusterHasPointersOnlyAtItsEndsAndTheStepsFormat)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    TCluster *ann = ClusterNamed(Param(fin, "Manager"), "Ann");
    TChartFrameState state = Cluster(fin, ann, TChartStyle::Line);
    // The step decides how rows are grouped into points and which date format the axis takes. By
    // month, the rows of April and May become two points.
    state.BarType = TBarType::Month;
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(ann, state));

    const TChartSpec &plan = builder.Plan();
    const TChartSeriesSpec &line = plan.Series[3];
    EXPECT_EQ(plan.Title, QStringLiteral("Ann - ") + fin.RatioCount()->Name());
    EXPECT_EQ(plan.DateFormat, QStringLiteral("mmm yyyy"));
    EXPECT_TRUE(plan.DateAxis());
    EXPECT_EQ(line.Color, ChartColors::Current);
    EXPECT_EQ(line.ShownCluster, ann);
    EXPECT_TRUE(line.Active);
    // Asserted before the loop, which would pass without checking anything on an empty line.
    ASSERT_GE(line.Points.size(), 2u);
    for (std::size_t i = 0; i < line.Points.size(); ++i)
        EXPECT_EQ(line.Points[i].Pointer, i == 0 || i + 1 == line.Points.size()) << i;
    // April and May: 1 and 4 of Ann's rows.
    EXPECT_EQ(Values(line), (std::vector<double>{1, 4}));
}

TEST_F(ChartSpecTest, ComparedLinesAlignByPositionAndNameBothPeriods)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    // Two adjoining weeks: 9 to 15 May against 2 to 8 May. Each base day lies 7 days before its
    // partner, which is what the hints below rely on.
    fin.SetCurPeriodFrom(EncodeDate(2024, 5, 9));
    fin.SetCurPeriodTo(EncodeDate(2024, 5, 15));
    fin.SetBasePeriodFrom(EncodeDate(2024, 5, 2));
    fin.SetBasePeriodTo(EncodeDate(2024, 5, 8));
    fin.SetIsComparePeriods(true);
    // Called after the four dates and the compare flag are set, so the kernel computes its
    // clusters from the final values.
    fin.RecalculatePeriods(true);
    TCluster *all = fin.All();
    TRatio *ratio = fin.RatioCount();
    // Remembered because drawing the base line needs the ratio's values for the other period; the
    // check further down expects the ratio to be back at this one.
    const TRatioPeriod period = ratio->RatioPeriod();
    TChartFrameState state = Cluster(fin, all, TChartStyle::CompareLines);
    state.BarType = TBarType::Day;
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(all, state));

    const TChartSpec &plan = builder.Plan();
    EXPECT_EQ(plan.DrawnStyle, TChartStyle::CompareLines);
    // The lines share positions, not dates. Point 3 is 12 May on one line and 5 May on the other,
    // and both have X = 3.
    EXPECT_FALSE(plan.DateAxis());
    const TChartSeriesSpec &current = plan.Series[3];
    const TChartSeriesSpec &base = plan.Series[4];
    EXPECT_EQ(current.Tag, ChartTags::Compared);
    EXPECT_EQ(base.Tag, ChartTags::Compared);
    EXPECT_TRUE(current.InLegend && base.InLegend && current.Active && base.Active);
    EXPECT_EQ(base.Color, ChartColors::BaseLine);
    const TFormatSettings &fs = fin.FormatSet();
    EXPECT_EQ(current.Title, DateToStr(all->BeginDate(), fs) + " - " + DateToStr(all->EndDate(), fs));
    EXPECT_EQ(base.Title, DateToStr(all->BeginDateBase(), fs) + " - " + DateToStr(all->EndDateBase(), fs));
    // Both ends are included: 15 - 9 + 1 = 7 days. Days without rows still get a point, or the two
    // lines would lose their alignment.
    ASSERT_EQ(current.Points.size(), 7u);
    ASSERT_EQ(base.Points.size(), 7u);
    EXPECT_EQ(current.Points[0].Label, FormatDateTime("dd mmm yyyy", EncodeDate(2024, 5, 9), fs));
    EXPECT_EQ(current.Points[3].X, 3);
    EXPECT_EQ(base.Points[3].X, 3);
    // One set of axis labels serves both lines, and it comes from the current one.
    EXPECT_TRUE(base.Points[3].Label.isEmpty());
    // The 15th: two rows; the 8th: none.
    EXPECT_EQ(current.Points[6].Y, 2);
    EXPECT_EQ(base.Points[6].Y, 0);
    EXPECT_EQ(ratio->RatioPeriod(), period);
    EXPECT_TRUE(plan.LegendVisible);

    // The hint of a point names the bucket of its own line first, the other line's after
    // "vs"; neither is the empty date.
    const QString format = QStringLiteral("d mmm yyyy");
    // Date zero in the hint's format: the text that would appear if a bucket were looked up
    // without finding its date.
    const QString none = FormatDateTime(format, 0);
    // First is the day on the hovered line, Second its partner. For the base line, point 0 is 2
    // May against 9 May and point 6 is 8 May against 15 May.
    struct HintCase
    {
        TRatioPeriod Period;
        int Point;
        TDate First, Second;
    } hints[] = {
        {TRatioPeriod::Current, 3, EncodeDate(2024, 5, 12), EncodeDate(2024, 5, 5)},
        {TRatioPeriod::Base, 3, EncodeDate(2024, 5, 5), EncodeDate(2024, 5, 12)},
        {TRatioPeriod::Base, 0, EncodeDate(2024, 5, 2), EncodeDate(2024, 5, 9)},
        {TRatioPeriod::Base, 6, EncodeDate(2024, 5, 8), EncodeDate(2024, 5, 15)},
    };
    for (const HintCase &h : hints) {
        THintList rows;
        // The compared tag and the point's index go in together, since an index on a compared line
        // says nothing about its date until the line's period is known.
        const QString header = all->FillHintNew(ratio, h.Period, rows, h.Point, 0, plan.DateFormat, ChartTags::Compared,
                                                true, true, false);
        const QString first = FormatDateTime(format, h.First);
        const QString second = FormatDateTime(format, h.Second);
        // Names the period, the point and the full header in a failure message.
        const QString where = QStringLiteral("%1 %2: %3").arg(int(h.Period)).arg(h.Point).arg(header);
        EXPECT_TRUE(header.contains(first + QStringLiteral(" vs ") + second)) << where.toStdString();
        EXPECT_FALSE(header.contains(none)) << where.toStdString();
    }
}

TEST_F(ChartSpecTest, TheEmptyValueClusterStaysOutUnlessItIsAHistogramsOnlyBar)
{
    // Region: two of three rows empty in the first table, every row in the second.
    const auto project = [this](bool AAllEmpty) {
        // The rows are built on the spot, so one switch turns the table with a single region into
        // one with none.
        TGridArray data;
        data.append({"Date", "Region", "Manager"});
        data.append({"2024-05-10", AAllEmpty ? "" : "North", "Ann"});
        data.append({"2024-05-11", "", "Ann"});
        data.append({"2024-05-12", "", "Bob"});
        return MakeProjectOf(data);
    };
    // Where a region has a name, the empty cluster is dropped from both styles. Where no region
    // has one, the pie stays without slices, while the histogram shows one bar labelled with the
    // text for empty values.
    struct Case
    {
        const char *Name;
        bool AllEmpty;
        TChartStyle Style;
        int Series;
        QStringList Expected;
    } cases[] = {
        {"pie", false, TChartStyle::Pie, 1, {"North"}},
        {"histogram", false, TChartStyle::CompareHistogram, 2, {"North"}},
        {"pie of only empty values", true, TChartStyle::Pie, 1, {}},
        {"histogram of only empty values", true, TChartStyle::CompareHistogram, 2, {GlobalStrings.EmptyValue}},
    };
    for (const Case &c : cases) {
        auto p = project(c.AllEmpty);
        TFinance &fin = *p->Fin();
        TParameter *region = Param(fin, "Region");
        ASSERT_NE(region, nullptr) << c.Name;
        TChartFrameState state = Parameter(fin, region, c.Style);
        TChartBuilder builder;
        // The call succeeds even when the pie ends up without points; an empty chart is not a
        // refused draw.
        ASSERT_TRUE(builder.DrawChart(region->Clusters().front(), state)) << c.Name;
        EXPECT_EQ(Labels(builder.Plan().Series[std::size_t(c.Series)]), c.Expected) << c.Name;
    }
}

TEST_F(ChartSpecTest, AClusterWithoutRowsInTheCurrentPeriodHasNoBar)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    // Narrows the current period to May, which takes the April rows out of the counts.
    fin.SetCurPeriodFrom(EncodeDate(2024, 5, 1));
    fin.SetCurPeriodTo(EncodeDate(2024, 5, 31));
    fin.RecalculatePeriods(true);
    TParameter *manager = Param(fin, "Manager");
    TChartFrameState state = Parameter(fin, manager, TChartStyle::CompareHistogram);
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(manager->Clusters().front(), state));
    // Cyrill sold in April only.
    EXPECT_FALSE(Labels(builder.Plan().Series[2]).contains("Cyrill"));
    // Guards the check above, which an empty series would pass too.
    EXPECT_TRUE(Labels(builder.Plan().Series[2]).contains("Ann"));
}

TEST_F(ChartSpecTest, AHistogramShowsTwentyFiveBarsLargestFirstOrAsTheParameterKeepsThem)
{
    // Thirty items are five more than the histogram's limit of 25, so the test sees both the cut
    // and the side it is made from.
    std::vector<std::pair<QString, int>> items;
    // Item 01 has 1 row ... item 30 has 30; listed smallest first.
    for (int i = 1; i <= 30; ++i)
        items.push_back({QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0')), i});
    auto project = ItemsProject(items);
    TFinance &fin = *project->Fin();
    TParameter *item = Param(fin, "Item");
    struct Case
    {
        const char *Name;
        bool Invert;
        bool DontSort;
        QString First;
        double FirstValue;
    } cases[] = {
        {"largest first", false, false, "Item 30", 30},
        {"inverted", true, false, "Item 01", 1},
    };
    // Sorting comes before the cut: largest first keeps items 30 down to 06, inverted keeps 01 up
    // to 25. Cutting first would show the wrong end of the list.
    for (const Case &c : cases) {
        TChartFrameState state = Parameter(fin, item, TChartStyle::CompareHistogram);
        state.InvertSort = c.Invert;
        TChartBuilder builder;
        ASSERT_TRUE(builder.DrawChart(item->Clusters().front(), state)) << c.Name;
        const TChartSeriesSpec &bars = builder.Plan().Series[2];
        ASSERT_EQ(bars.Points.size(), 25u) << c.Name;
        EXPECT_EQ(bars.Points[0].Label, c.First) << c.Name;
        EXPECT_EQ(bars.Points[0].Y, c.FirstValue) << c.Name;
        EXPECT_EQ(bars.Points[0].Color, ChartColors::Current) << c.Name;
        EXPECT_EQ(bars.Points[0].Mark, FormatRatioValue(fin.RatioCount(), c.FirstValue, true)) << c.Name;
        EXPECT_EQ(bars.Tag, ChartTags::CurrentBars) << c.Name;
        // Segments runs parallel to the bars, so the cluster under the mouse is found by the bar's
        // index. Both lists have to be cut and ordered alike.
        EXPECT_EQ(builder.Plan().Segments.size(), 25u) << c.Name;
        EXPECT_EQ(builder.Plan().Segments[0]->Name(), c.First) << c.Name;
        // Without compared periods there are no base bars.
        EXPECT_TRUE(builder.Plan().Series[0].Points.empty()) << c.Name;
    }
    // Done after the loop, because it changes the parameter itself and would switch off the
    // sorting that the cases above test.
    item->SetIsDontSort(true);
    TChartFrameState state = Parameter(fin, item, TChartStyle::CompareHistogram);
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(item->Clusters().front(), state));
    QStringList initial;
    for (TCluster *c : item->ClustersInitial())
        initial << c->Name();
    // With sorting off, the histogram takes the first 25 clusters in their initial order, whatever
    // their size.
    EXPECT_EQ(Labels(builder.Plan().Series[2]), initial.mid(0, 25));
}

TEST_F(ChartSpecTest, ComparedBarsPairTheBaseAndTheCurrentValue)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    // May as the current period against April as the base, each a full calendar month.
    fin.SetCurPeriodFrom(EncodeDate(2024, 5, 1));
    fin.SetCurPeriodTo(EncodeDate(2024, 5, 31));
    fin.SetBasePeriodFrom(EncodeDate(2024, 4, 1));
    fin.SetBasePeriodTo(EncodeDate(2024, 4, 30));
    fin.SetIsComparePeriods(true);
    fin.RecalculatePeriods(true);
    TParameter *manager = Param(fin, "Manager");
    TChartFrameState state = Parameter(fin, manager, TChartStyle::CompareHistogram);
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(manager->Clusters().front(), state));
    const TChartSpec &plan = builder.Plan();
    const TChartSeriesSpec &base = plan.Series[0];
    const TChartSeriesSpec &current = plan.Series[2];
    EXPECT_TRUE(base.Active && base.InLegend);
    EXPECT_EQ(base.Color, ChartColors::BaseBars);
    EXPECT_EQ(base.Tag, ChartTags::BaseBars);
    const TFormatSettings &fs = fin.FormatSet();
    EXPECT_EQ(base.Title, DateToStr(EncodeDate(2024, 4, 1), fs) + " - " + DateToStr(EncodeDate(2024, 4, 30), fs));
    EXPECT_EQ(current.Title, DateToStr(EncodeDate(2024, 5, 1), fs) + " - " + DateToStr(EncodeDate(2024, 5, 31), fs));
    // The same labels in the same order: bars are paired by index, so a cluster missing from one
    // series would shift the rest against each other.
    ASSERT_EQ(Labels(base), Labels(current));
    const int ann = int(Labels(current).indexOf("Ann"));
    // indexOf returns -1 for a missing name, which would become a huge index in the casts below.
    ASSERT_GE(ann, 0);
    // Ann: four rows in May, one in April.
    EXPECT_EQ(current.Points[std::size_t(ann)].Y, 4);
    EXPECT_EQ(base.Points[std::size_t(ann)].Y, 1);
    // Base bars carry the short number form.
    EXPECT_EQ(base.Points[std::size_t(ann)].Mark, FormatShortNumber(1));
    EXPECT_EQ(plan.LabelAngle, 45);
}

TEST_F(ChartSpecTest, PieSlicesOfLongNamesShowAShortenedMarkAtTwentyOneCharacters)
{
    // The three names sit at the limits: 20 characters need no mark, 21 is the first length that
    // does, and 60 exceeds what a label may hold.
    const QString twenty = QStringLiteral("A").repeated(20);
    const QString twentyOne = QStringLiteral("B").repeated(21);
    const QString long60 = QStringLiteral("C").repeated(60);
    auto project = ItemsProject({{twenty, 3}, {twentyOne, 2}, {long60, 1}});
    TFinance &fin = *project->Fin();
    TParameter *item = Param(fin, "Item");
    TRatio *ratio = fin.RatioCount();
    // Kept for the comparison at the end: the marks show shares, and the draw may not leave the
    // ratio dividing differently from before.
    const TDivideByType division = ratio->DividedBy();
    TChartFrameState state = Parameter(fin, item, TChartStyle::Pie);
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(item->Clusters().front(), state));
    const TChartSeriesSpec &pie = builder.Plan().Series[1];
    ASSERT_EQ(pie.Points.size(), 3u);
    EXPECT_TRUE(pie.Points[0].Mark.isEmpty());
    EXPECT_EQ(pie.Points[0].Label, twenty);
    // The mark consists of the first 20 characters, two dots, a space and the value.
    EXPECT_TRUE(pie.Points[1].Mark.startsWith(twentyOne.left(20) + ".. ")) << pie.Points[1].Mark.toStdString();
    // Two of six rows, as a share.
    EXPECT_TRUE(pie.Points[1].Mark.endsWith("%")) << pie.Points[1].Mark.toStdString();
    // The label is cut on its own rule, at 55 characters, independent of the mark.
    EXPECT_EQ(pie.Points[2].Label, long60.left(55));
    EXPECT_EQ(ratio->DividedBy(), division);
    // The rule called directly: up to 20 characters the result is empty and the value is dropped.
    EXPECT_EQ(PieSliceMark(twenty, "x"), QString());
    EXPECT_EQ(PieSliceMark(twentyOne, "x"), twentyOne.left(20) + ".. x");
}

TEST_F(ChartSpecTest, MultiLinesDrawSevenClustersAndKeepTheLegendChoicesForTheSameParameter)
{
    // Eight items with 9 down to 2 rows, so their sizes are all different and the order of the
    // lines is settled.
    std::vector<std::pair<QString, int>> items;
    for (int i = 1; i <= 8; ++i)
        items.push_back({QStringLiteral("Item %1").arg(i), 10 - i});
    auto project = ItemsProject(items);
    TFinance &fin = *project->Fin();
    TParameter *item = Param(fin, "Item");
    TParameter *kind = Param(fin, "Kind");
    TChartBuilder builder;
    TChartFrameState state = Parameter(fin, item, TChartStyle::MultiLine);
    ASSERT_TRUE(builder.DrawChart(item->Clusters().front(), state));
    // A reference into the builder, not a copy. The checks after each later DrawChart read the new
    // plan through it.
    const TChartSpec &plan = builder.Plan();
    EXPECT_EQ(plan.TagObject, QStringLiteral("Item"));
    EXPECT_TRUE(plan.LegendCheckBoxes);
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i) {
        const TChartSeriesSpec &s = plan.Series[std::size_t(i)];
        EXPECT_TRUE(s.Active) << i;
        EXPECT_EQ(s.Tag, ChartTags::MultiLine) << i;
        // Line i shows the cluster at position i - 3, because the first three series are the bars
        // and the pie.
        EXPECT_EQ(s.ShownCluster, item->Clusters()[std::size_t(i - 3)]) << i;
        // Legend titles are cut to 27 characters.
        EXPECT_EQ(s.Title, item->Clusters()[std::size_t(i - 3)]->Name().left(27)) << i;
    }
    // The user unchecks the second line; the same parameter again keeps that.
    builder.Plan().Series[4].Active = false;
    // The builder keeps its plan between draws. The same parameter drawn again finds its name in
    // TagObject, and the redraw leaves the legend choices as they are.
    ASSERT_TRUE(builder.DrawChart(item->Clusters().front(), state));
    EXPECT_FALSE(plan.Series[4].Active);
    EXPECT_TRUE(plan.Series[5].Active);
    // Another parameter activates its new lines; the rest stay off.
    state = Parameter(fin, kind, TChartStyle::MultiLine);
    // Kind has just the values even and odd, so two lines are filled. The line unchecked for Item
    // comes on again, as choices do not carry over to another parameter.
    ASSERT_TRUE(builder.DrawChart(kind->Clusters().front(), state));
    EXPECT_TRUE(plan.Series[3].Active);
    EXPECT_TRUE(plan.Series[4].Active);
    EXPECT_FALSE(plan.Series[5].Active);
    // The points of the former parameter have to be cleared, or its remaining lines would stay in
    // the chart.
    EXPECT_TRUE(plan.Series[5].Points.empty());
    EXPECT_EQ(plan.TagObject, QStringLiteral("Kind"));
}

TEST_F(ChartSpecTest, MultiRatioDrawsTheViewsRatiosFirstActiveAndSkipsOnesThatAreGone)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    std::vector<TRatio *> current;
    // Ratios of the other period are left out, since the chart offers the current ones.
    for (const std::unique_ptr<TRatio> &r : fin.Ratios())
        if (r->RatioPeriod() == TRatioPeriod::Current)
            current.push_back(r.get());
    // The checks below use positions 0 to 3.
    ASSERT_GE(current.size(), 4u);
    TQRDChartRatios *named = fin.QrdFile()->View()->ChartRatios();
    // Names are stored, not pointers, so a view can refer to a ratio that no longer exists. The
    // middle name stands for such a case.
    for (const QString &name : {current[2]->Name(), QStringLiteral("Deleted ratio"), current[0]->Name()})
        named->Add()->Name = name;
    TCluster *ann = ClusterNamed(Param(fin, "Manager"), "Ann");
    TChartFrameState state = Cluster(fin, ann, TChartStyle::MultiRatio);
    TChartBuilder builder;
    ASSERT_TRUE(builder.DrawChart(ann, state));
    const TChartSpec &plan = builder.Plan();
    EXPECT_EQ(plan.DrawnStyle, TChartStyle::MultiRatio);
    EXPECT_TRUE(plan.LegendCheckBoxes);
    // The order of the view wins over the kernel's: ratio 2 comes before ratio 0. The missing name
    // leaves no gap, so ratio 0 takes the very next line.
    EXPECT_EQ(plan.Series[3].ShownRatio, current[2]);
    EXPECT_EQ(plan.Series[4].ShownRatio, current[0]);
    EXPECT_TRUE(plan.Series[3].Active);
    EXPECT_TRUE(plan.Series[4].Active);
    // The other current ratios follow in the kernel's order, unchecked.
    EXPECT_EQ(plan.Series[5].ShownRatio, current[1]);
    EXPECT_EQ(plan.Series[6].ShownRatio, current[3]);
    for (int i = 5; i < TChartSpec::SeriesCount; ++i) {
        EXPECT_FALSE(plan.Series[std::size_t(i)].Active) << i;
        // Inactive lines stay in the legend, where their check boxes let the user switch them on.
        EXPECT_TRUE(plan.Series[std::size_t(i)].InLegend) << i;
        EXPECT_EQ(plan.Series[std::size_t(i)].Title, plan.Series[std::size_t(i)].ShownRatio->Name().left(27)) << i;
    }
}

// The limit lies between 9 and 10 points. HideLegend works on its own and removes the legend of a
// short line too.
TEST_F(ChartSpecTest, ALineOfTenOrMorePointsHasNoLegend)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    struct Case
    {
        int Days;
        bool HideLegend;
        bool Legend;
    } cases[] = {{9, false, true}, {10, false, false}, {9, true, false}};
    for (const Case &c : cases) {
        fin.SetCurPeriodFrom(EncodeDate(2024, 5, 1));
        // Counted from 1 May, the last day equals the number of points at a daily step.
        fin.SetCurPeriodTo(EncodeDate(2024, 5, c.Days));
        TChartFrameState state = Cluster(fin, fin.All(), TChartStyle::Line);
        state.BarType = TBarType::Day;
        state.HideLegend = c.HideLegend;
        TChartBuilder builder;
        ASSERT_TRUE(builder.DrawChart(fin.All(), state));
        EXPECT_EQ(int(builder.Plan().Series[3].Points.size()), c.Days);
        EXPECT_EQ(builder.Plan().LegendVisible, c.Legend) << c.Days << " " << c.HideLegend;
    }
}

TEST_F(ChartSpecTest, TheBottomAxisFollowsTheStep)
{
    // The increment is counted in days, with 30 for a month and 365 for a year. A daily step
    // leaves it at 0.
    struct Case
    {
        TBarType Step;
        QString Format;
        double Increment;
    } cases[] = {
        {TBarType::Day, "dd mmm yyyy", 0}, {TBarType::Week, "dd mmm yyyy", 7}, {TBarType::Month, "mmm yyyy", 30},
        {TBarType::Year, "yyyy", 365},     {TBarType::Auto, "before", 0},
    };
    for (const Case &c : cases) {
        TChartBuilder builder;
        // Planted to show that an Auto step keeps the format already in the plan instead of
        // clearing it.
        builder.Plan().DateFormat = QStringLiteral("before");
        builder.SetDateAxisFormat(c.Step);
        EXPECT_EQ(builder.Plan().DateFormat, c.Format);
        EXPECT_EQ(builder.Plan().Increment, c.Increment);
    }
}

TEST_F(ChartSpecTest, NoDrawWhileTheKernelLoadsOrTheDashboardUpdates)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    TChartBuilder builder;
    // The same state is used for all three calls, so each refusal comes from the flag changed just
    // before it.
    TChartFrameState state = Cluster(fin, fin.All(), TChartStyle::Line);
    state.DashboardVisible = true;
    state.DashboardUpdating = true;
    EXPECT_FALSE(builder.DrawChart(fin.All(), state));
    state.DashboardUpdating = false;
    // Either condition is enough: the dashboard flag is already cleared here, and the kernel's own
    // update still stops the draw.
    fin.SetIsUpdating(true);
    EXPECT_FALSE(builder.DrawChart(fin.All(), state));
    fin.SetIsUpdating(false);
    EXPECT_TRUE(builder.DrawChart(fin.All(), state));
    // The dashboard shows its own title.
    EXPECT_TRUE(builder.Plan().Title.isEmpty());
}

TEST_F(ChartSpecTest, EveryStyleLeavesTheRatiosPeriodAndDivisionAsTheyWere)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    fin.SetIsComparePeriods(true);
    fin.RecalculatePeriods(true);
    TRatio *ratio = fin.RatioCount();
    // Share is set on purpose, so a draw that divides in another way and does not restore the
    // setting is noticed.
    ratio->SetDividedBy(TDivideByType::Share);
    const TRatioPeriod period = ratio->RatioPeriod();
    TParameter *manager = Param(fin, "Manager");
    TCluster *ann = ClusterNamed(manager, "Ann");
    // Styles that a selected cluster can take. The result of DrawChart is not looked at here,
    // because the ratio has to be restored whatever was drawn.
    for (TChartStyle style : {TChartStyle::CompareLines, TChartStyle::MultiRatio, TChartStyle::Line}) {
        TChartFrameState state = Cluster(fin, ann, style);
        TChartBuilder builder;
        builder.DrawChart(ann, state);
        EXPECT_EQ(ratio->RatioPeriod(), period);
        EXPECT_EQ(ratio->DividedBy(), TDivideByType::Share);
    }
    // The same check for the styles of a selected parameter, where the pie works with shares and
    // the bars read both periods.
    for (TChartStyle style : {TChartStyle::Pie, TChartStyle::CompareHistogram, TChartStyle::MultiLine}) {
        TChartFrameState state = Parameter(fin, manager, style);
        TChartBuilder builder;
        builder.DrawChart(ann, state);
        EXPECT_EQ(ratio->RatioPeriod(), period);
        EXPECT_EQ(ratio->DividedBy(), TDivideByType::Share);
    }
}

TEST_F(ChartSpecTest, ADrawThatFailsMidwayLeavesTheRatiosPeriodAndDivisionAsTheyWere)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    fin.SetIsComparePeriods(true);
    fin.RecalculatePeriods(true);
    TParameter *manager = Param(fin, "Manager");
    TCluster *ann = ClusterNamed(manager, "Ann");
    // A sum over a text column throws at its first row, after the draw set the period.
    TRatio *ratio = fin.RatioSum();
    ASSERT_NE(ratio, nullptr);
    ratio->SetUserSumParameter(manager);
    // Base and Share, so resetting the ratio to Current or to another division instead of to its
    // former values would fail.
    ratio->SetRatioPeriod(TRatioPeriod::Base);
    ratio->SetDividedBy(TDivideByType::Share);
    TChartFrameState state = Cluster(fin, ann, TChartStyle::CompareLines);
    state.Ratio = ratio;
    TChartBuilder builder;
    // The exception reaches the caller, so the builder has to restore the ratio while the stack
    // unwinds. Code that does it at the end of the draw would be skipped.
    EXPECT_ANY_THROW(builder.DrawChart(ann, state));
    EXPECT_EQ(ratio->RatioPeriod(), TRatioPeriod::Base);
    EXPECT_EQ(ratio->DividedBy(), TDivideByType::Share);
}

// ---- The hover's point and the hint's layout ----

TChartSpec LinesOf(std::vector<std::vector<std::pair<double, double>>> ALines)
{
    // Builds a plan by hand, without kernel or builder, so the point locator is tested on exact
    // coordinates.
    TChartSpec plan;
    for (std::size_t i = 0; i < ALines.size(); ++i) {
        // Line i goes to series FirstLine + i, so the first line given is series 3 and the second
        // is 4. The caller may not pass more lines than the plan has series for.
        TChartSeriesSpec &s = plan.Series[TChartSpec::FirstLine + i];
        s.Active = true;
        for (const auto &[x, y] : ALines[i])
            s.Points.push_back(TChartPoint{x, y, {}, {}, false, 0});
    }
    return plan;
}

TEST(ChartHover, ThePointUnderTheMouse)
{
    // Series 3 is flat at Y = 10 and ends at X = 4; series 4 lies at 0, runs on to X = 8 and rises
    // to 5 at its last point.
    const TChartSpec plan = LinesOf({{{0, 10}, {2, 10}, {4, 10}}, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 5}}});
    // X is rounded first: 2.6 becomes 3, halfway between 2 and 4, and the tie goes to the later
    // point, index 2; unrounded it would be index 1. 6.6 becomes 7, past the end of series 3, so
    // the longer series 4 answers with index 4. 7.7 becomes 8, exactly where series 4 ends, so
    // series 3 keeps its last point.
    struct Case
    {
        const char *Name;
        double X;
        double Y;
        int Series;
        int Index;
    } cases[] = {
        {"nearer to the first of two", 0.4, 10, 3, 0},
        {"a tie takes the later", 1, 10, 3, 1},
        {"rounded to a whole unit", 2.6, 10, 3, 2},
        {"left of the first point", -3, 10, 3, 0},
        {"vertically nearer line at the index", 2, 1, 4, 1},
        {"right of a short line: the longer one", 6.6, 10, 4, 4},
        {"a line ending exactly there is not longer", 7.7, 10, 3, 2},
    };
    for (const Case &c : cases) {
        // The 3 is the series the search starts from; the hit may name another one.
        const TChartHit hit = LocateLinePoint(plan, 3, c.X, c.Y);
        EXPECT_EQ(hit.Series, c.Series) << c.Name;
        EXPECT_EQ(hit.Index, c.Index) << c.Name;
    }
    // Right of every line: the last point.
    const TChartSpec single = LinesOf({{{0, 1}, {1, 2}, {2, 3}}});
    EXPECT_EQ(LocateLinePoint(single, 3, 9, 0).Index, 2);
    // Without points the index is -1, so a caller has to test it before using it.
    EXPECT_EQ(NearestPointIndex({}, 1), -1);
}

TEST(ChartHover, TheHintsLayout)
{
    // Stands in for the font: ten units a character, which makes the expected widths plain
    // arithmetic.
    const auto width = [](const QString &AText) { return AText.size() * 10.0; };
    THintList none;
    THintLayout empty = HintLayout("Head", none, 20, 18, width);
    EXPECT_FALSE(empty.LineVisible);
    // Without rows the separating line goes, and the height is the header's 18 plus 25.
    EXPECT_EQ(empty.Height, 18 + 25);
    EXPECT_EQ(empty.NameWidth, 80);
    // Both columns keep a minimum of 80, and 15 is added for the margins: 175 together.
    EXPECT_EQ(empty.Width, 80 + 80 + 15);

    THintList many;
    for (int i = 0; i < 40; ++i)
        many << THintData::Create(QStringLiteral("Row %1").arg(i), QStringLiteral("1"));
    const THintLayout tall = HintLayout("Head", many, 20, 18, width);
    EXPECT_TRUE(tall.LineVisible);
    // Forty rows of 20 would need 800, so the height stops at 450.
    EXPECT_EQ(tall.Height, 450);
    THintList two{THintData::Create("Count", "12"), THintData::Create("Sum", "+5")};
    // Two rows of 20, the header's 18 and a margin of 15 make 73.
    EXPECT_EQ(HintLayout("Head", two, 20, 18, width).Height, 2 * 20 + 18 + 15);

    // A long header widens the value column, up to its cap of 400.
    const THintLayout wide = HintLayout(QString(30, QLatin1Char('x')), two, 20, 18, width);
    // The header measures 300; with 5 added and the name column's 80 taken off, 225 remain for the
    // values.
    EXPECT_EQ(wide.ValueWidth, 300 + 5 - 80);
    const THintLayout capped = HintLayout(QString(60, QLatin1Char('x')), two, 20, 18, width);
    // 60 characters measure 600, but only 400 count, which leaves 325.
    EXPECT_EQ(capped.ValueWidth, 400 + 5 - 80);
    // The widest name decides the name column.
    THintList named{THintData::Create(QString(12, QLatin1Char('n')), "1")};
    // 12 characters * 10 + 5 = 125, above the minimum of 80.
    EXPECT_EQ(HintLayout("H", named, 20, 18, width).NameWidth, 125);
}

TEST(ChartHover, ValueColoursAndTheClipboardText)
{
    // The sign inside the text decides. A minus anywhere wins over a plus, as in "+1 (-2)", and a
    // text without a sign gives 0, meaning no colour of its own.
    struct Case
    {
        const char *Value;
        quint32 Color;
    } cases[] = {{"-5%", 0xFFFF5543}, {"+5%", 0xFF2A726F}, {"12", 0}, {"+1 (-2)", 0xFFFF5543}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(HintValueColor(QString::fromUtf8(c.Value)), c.Color) << c.Value;

    THintList rows{THintData::Create("Count", "12"), THintData::Create("Sum", "+5")};
    // One line for the header, then name, separator and value for each row. Each line, the last
    // included, ends with a line break.
    EXPECT_EQ(HintToClipboardString("May 2024", rows, QLatin1Char('\t')), "May 2024\nCount\t12\nSum\t+5\n");
    // Without rows the header is still copied.
    EXPECT_EQ(HintToClipboardString("Head", {}, QLatin1Char(';')), "Head\n");
}

TEST(ChartHover, TheHintFlipsAtTheChartsEdges)
{
    // Room below and to the right.
    THintPlacement free = PlaceChartHint(100, 20, 200, 100, 10, 800, 400);
    // A hint of 200 by 100 at (100, 20) fits a chart of 800 by 400, so it keeps its X and moves
    // down by half a unit.
    EXPECT_EQ(free.X, 100);
    EXPECT_EQ(free.Y, 20.5);
    EXPECT_EQ(free.CalloutOffset, 1);
    EXPECT_TRUE(free.PointsLeft);
    // At the bottom it rises; at the right edge it turns left.
    THintPlacement corner = PlaceChartHint(700, 350, 200, 100, 10, 800, 400);
    // 350 + 100 would pass the bottom at 400, so the hint rises to 260.5 and its callout moves
    // down to 80 to stay near the point.
    EXPECT_EQ(corner.Y, 350 + 10 - 100 + 0.5);
    EXPECT_EQ(corner.CalloutOffset, 100 - 20);
    // 700 + 200 would pass the right edge at 800. The hint then begins at 510 and the callout
    // changes sides.
    EXPECT_EQ(corner.X, 700 - 190);
    EXPECT_FALSE(corner.PointsLeft);
    // Hours are multiplied by 3600; a value that is no duration passes through unchanged.
    EXPECT_EQ(DurationToSeconds(TDurationType::dtHours, 2), 7200);
    EXPECT_EQ(DurationToSeconds(TDurationType::dtNotDuration, 2), 2);
}

} // namespace
