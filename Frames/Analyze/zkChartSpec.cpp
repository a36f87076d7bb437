/*
 * Turns the current selection of the analysis data into a chart description and answers geometry
 * questions about it, without painting anything. DrawChart picks a cluster, resets a fixed set of
 * series, builds the title and fills the points for the chosen style; its helpers work through
 * FState, FCluster and FNextFree, which it sets first. Where a ratio's period or division has to
 * change for a value, a scope guard puts it back. The free functions at the end map a mouse
 * position to a point of the finished description, and size, colour, place and copy the hint.
 */
#include "Frames/Analyze/zkChartSpec.h"

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Puts a ratio's period and division back however the draw ends.
class TRatioKeeper
{
public:
    // Notes the settings at construction, so the keeper must be created before the ratio is
    // changed. A null ratio is allowed and makes the destructor do nothing.
    explicit TRatioKeeper(TRatio *ARatio)
        : FRatio(ARatio), FPeriod(ARatio ? ARatio->RatioPeriod() : TRatioPeriod::Current),
          FDividedBy(ARatio ? ARatio->DividedBy() : TDivideByType::None)
    {}
    ~TRatioKeeper()
    {
        if (!FRatio)
            return;
        // Each setter is called only when its value really differs, so an untouched ratio is left
        // alone.
        if (FRatio->RatioPeriod() != FPeriod)
            FRatio->SetRatioPeriod(FPeriod);
        if (FRatio->DividedBy() != FDividedBy)
            FRatio->SetDividedBy(FDividedBy);
    }
    // A copy would restore the same ratio a second time, possibly after a later change.
    TRatioKeeper(const TRatioKeeper &) = delete;
    TRatioKeeper &operator=(const TRatioKeeper &) = delete;

private:
    // Not owned: the ratio must outlive the keeper.
    TRatio *FRatio;
    TRatioPeriod FPeriod;
    TDivideByType FDividedBy;
};

// The base line's snapshots follow the current ones; the hint of point i reads snapshot
// i for both periods, so each base bucket joins the current bucket of its position.
void PairComparedSnapshots(std::vector<std::unique_ptr<TCash>> &ASnapshots, std::size_t ACurrents)
{
    if (ASnapshots.size() <= ACurrents)
        return;
    std::vector<std::unique_ptr<TCash>> bases;
    // The base snapshots are moved out first, because the resize below destroys whatever still
    // sits past the current ones.
    for (std::size_t i = ACurrents; i < ASnapshots.size(); ++i)
        bases.push_back(std::move(ASnapshots[i]));
    ASnapshots.resize(ACurrents);
    for (std::size_t i = 0; i < bases.size(); ++i) {
        // A base bucket without a current partner is appended and still lands at index i. With 3
        // current and 4 base snapshots, the first three bases merge into snapshots 0 to 2 and the
        // fourth becomes snapshot 3.
        if (i >= ACurrents) {
            ASnapshots.push_back(std::move(bases[i]));
            continue;
        }
        const TCashPeriod &from = bases[i]->BasePeriod();
        TCashPeriod &to = ASnapshots[i]->BasePeriod();
        CopyCashPeriod(to, from);
        to.SetDate(from.Date());
        to.SetDateTo(from.DateTo());
    }
}

// Any missing link from the finance object to its project counts as "not shown".
bool EmptyValueShown(const TFinance *AFin)
{
    const TQRDQrdFile *file = AFin ? AFin->QrdFile() : nullptr;
    return file && file->Project() && file->Project()->EmptyValueShowInChart;
}

// The kernel counted no rows of the cluster in the current period in its last calculation.
bool NoCurrentRows(TFinance *AFin, const TCluster *ACluster)
{
    // The overall cluster has a cash object of its own; the other clusters share one, so the
    // answer holds only until the next cluster is calculated.
    const TCash &cash = ACluster == AFin->All() ? AFin->CashAll() : AFin->Cash();
    return cash.CurPeriod().Count() == 0;
}

} // namespace

// An empty series gives minus infinity, so any finite position counts as right of it.
double TChartSeriesSpec::MaxX() const
{
    double largest = -std::numeric_limits<double>::infinity();
    for (const TChartPoint &p : Points)
        largest = std::max(largest, p.X);
    return largest;
}

// The position of a series fixes its role for good, and DrawChart addresses them by number: 0
// holds base bars, 1 the pie, 2 current bars, and those from 3 on are lines.
TChartSpec::TChartSpec()
{
    for (int i = 0; i < SeriesCount; ++i)
        Series[std::size_t(i)].Kind = i == 0 || i == 2 ? TChartSeriesKind::Bar
            : i == 1                                   ? TChartSeriesKind::Donut
                                                       : TChartSeriesKind::Line;
}

// Drops the points and the pointers to kernel objects, but keeps titles, colours, tags and the
// Active flags.
void TChartSpec::ClearContents()
{
    for (TChartSeriesSpec &s : Series) {
        s.Points.clear();
        s.ShownCluster = nullptr;
        s.ShownParameter = nullptr;
        s.ShownRatio = nullptr;
        s.InLegend = false;
    }
    Segments.clear();
    Drawn = false;
}

// CompareLines is missing on purpose: its points use their index as X and carry the dates in their
// labels.
bool TChartSpec::DateAxis() const
{
    return DrawnStyle == TChartStyle::Line || DrawnStyle == TChartStyle::MultiLine ||
        DrawnStyle == TChartStyle::MultiRatio;
}

// Each kind of selection remembers its own style, so switching between a parameter and a cluster
// switches the chart style as well.
TChartStyle TChartFrameState::ChartStyle() const
{
    switch (SelectedType) {
    case TSelectedType::Parameter:
        return ParameterStyle;
    case TSelectedType::Cluster:
        return ClusterStyle;
    case TSelectedType::None:
        break;
    }
    return TChartStyle::None;
}

QString ChartLabel(const QString &AName, int AMax)
{
    return AName.left(AMax);
}

QString PieSliceMark(const QString &AName, const QString &AValueText)
{
    // A name that fits gets no mark at all; only a shortened one is written out with its value.
    if (AName.size() <= TChartSpec::PieMarkLength)
        return {};
    return AName.left(TChartSpec::PieMarkLength) + QStringLiteral(".. ") + AValueText;
}

QString ChartPeriodTitle(TDate AFrom, TDate ATo, const TFormatSettings &AFormat)
{
    return DateToStr(AFrom, AFormat) + QStringLiteral(" - ") + DateToStr(ATo, AFormat);
}

// The cluster is recognised by its name alone; a null cluster is not the empty value.
bool TChartBuilder::IsEmptyValue(const TCluster *ACluster) const
{
    return ACluster && ACluster->Name() == GlobalStrings.EmptyValue;
}

// The increments are in days, so a month and a year are approximations of 30 and 365. Auto changes
// nothing and leaves the format of an earlier call in place.
void TChartBuilder::SetDateAxisFormat(TBarType AStep)
{
    switch (AStep) {
    case TBarType::Day:
        FSpec.DateFormat = QStringLiteral("dd mmm yyyy");
        break;
    case TBarType::Week:
        FSpec.DateFormat = QStringLiteral("dd mmm yyyy");
        FSpec.Increment = 7;
        break;
    case TBarType::Month:
        FSpec.DateFormat = QStringLiteral("mmm yyyy");
        FSpec.Increment = 30;
        break;
    case TBarType::Year:
        FSpec.DateFormat = QStringLiteral("yyyy");
        FSpec.Increment = 365;
        break;
    case TBarType::Auto:
        break;
    }
}

// Appends points, pairing values with dates up to the shorter of the two lists. AByIndex puts the
// position on the X axis in place of the date, which lets two periods lie over each other.
void TChartBuilder::AddLinePoints(TChartSeriesSpec &ASeries, const std::vector<double> &AValues,
                                  const std::vector<TDateTime> &ADates, bool AByIndex)
{
    const std::size_t n = std::min(AValues.size(), ADates.size());
    ASeries.Points.reserve(ASeries.Points.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        TChartPoint p;
        p.X = AByIndex ? double(i) : ADates[i];
        p.Y = AValues[i];
        // Only the ends carry a pointer; the hover marks the others.
        p.Pointer = i == 0 || i + 1 == n;
        ASeries.Points.push_back(std::move(p));
    }
    // Kept for DrawChart, which decides by the last line's length whether a legend is worth
    // showing.
    FLastSeriesPoints = int(n);
}

// Takes the next free series for one ratio of the current cluster. A false result means that no
// series was used up and FNextFree has not moved. It reads FState, so it works only while
// DrawChart is running.
bool TChartBuilder::AddRatioLine(TRatio *ARatio)
{
    if (!ARatio || !FCluster || FNextFree >= TChartSpec::SeriesCount)
        return false;
    std::vector<double> values;
    std::vector<TDateTime> dates;
    TBarType step = TBarType::Auto;
    FCluster->GetDatesSeries(ARatio, FState->BarType, values, dates, step, true, true);
    if (values.empty())
        return false;
    FSpec.MarksTip = TMarksTipStyle::XY;
    SetDateAxisFormat(step);
    TChartSeriesSpec &s = FSpec.Series[std::size_t(FNextFree)];
    AddLinePoints(s, values, dates, false);
    s.ShownRatio = ARatio;
    s.InLegend = true;
    s.Title = ChartLabel(ARatio->Name(), TChartSpec::LineTitleLength);
    ++FNextFree;
    return true;
}

// Fills the segments with the parameter's clusters, valued and sorted by the ratio. With AAddBars
// it also makes the bars of series 2; without it, the caller builds its own points from the
// segments. The list is a copy, so sorting and erasing leave the parameter's own order alone.
void TChartBuilder::AddSortedByRatio(bool AAddBars)
{
    TParameter *parameter = FCluster ? FCluster->Parameter() : nullptr;
    TFinance *fin = FState->Fin;
    TRatio *ratio = FState->Ratio;
    if (!parameter || !ratio)
        return;
    TClusterList &segments = FSpec.Segments;
    const TClusterList &source = AAddBars ? parameter->ClustersInitial() : parameter->Clusters();
    segments.insert(segments.end(), source.begin(), source.end());
    // The empty value is dropped only when other clusters remain, so a parameter that has nothing
    // else keeps its one segment.
    if (!EmptyValueShown(fin) && segments.size() > 1)
        if (TCluster *empty = parameter->FindCluster(GlobalStrings.EmptyValue))
            std::erase(segments, empty);
    // One pass over the rows for every cluster; the calls below find the values kept.
    CalculateRatiosAtOnce(fin, segments, {ratio}, false);
    // Runs backwards because erasing shifts the later elements down; going forwards would skip the
    // one after each erased segment. The row check has to follow the calculation of the same
    // cluster, as it reads the result of the latest one.
    for (std::size_t i = segments.size(); i-- > 0;) {
        TCluster *c = segments[i];
        c->SetTagValue(c->CalculateRatioAsDouble(ratio));
        if (NoCurrentRows(fin, c))
            segments.erase(segments.begin() + std::ptrdiff_t(i));
    }
    if (!parameter->IsDontSort()) {
        const bool ascending = FState->InvertSort;
        // Sorts by the tag values set in the loop above: 5, 9, 7 become 9, 7, 5, or 5, 7, 9 with
        // InvertSort. Equal values keep the order they came in.
        std::stable_sort(segments.begin(), segments.end(), [ascending](const TCluster *a, const TCluster *b) {
            if (!a || !b)
                return false;
            const double x = a->TagValue();
            const double y = b->TagValue();
            // NaN compares false both ways: the two stay as they are.
            return ascending ? x < y : x > y;
        });
    }
    if (!AAddBars)
        return;
    TChartSeriesSpec &bars = FSpec.Series[2];
    // Applied after sorting, so the cap keeps the first bars in sort order, the largest ones
    // unless the order is inverted.
    const std::size_t count = std::min<std::size_t>(segments.size(), TChartSpec::MaxBars);
    for (std::size_t i = 0; i < count; ++i) {
        TChartPoint p;
        p.X = double(bars.Points.size());
        p.Y = segments[i]->TagValue();
        p.Label = ChartLabel(segments[i]->Name(), TChartSpec::BarLabelLength);
        p.Color = ChartColors::Current;
        p.Mark = FormatRatioValue(ratio, p.Y, true);
        bars.Points.push_back(std::move(p));
    }
    // Only the bars shown stand for clusters.
    segments.resize(count);
}

// Adds one cluster's bar to series 2 and, when periods are compared, its partner to series 0. Both
// series then grow by one per call, so the two bars of a cluster share the same X.
void TChartBuilder::AddCompareBars(TCluster *ACluster)
{
    TRatio *ratio = FState->Ratio;
    if (!ACluster || !ratio)
        return;
    const QString label = ChartLabel(ACluster->Name(), TChartSpec::BarLabelLength);
    TChartPoint current;
    current.X = double(FSpec.Series[2].Points.size());
    current.Y = ACluster->CalculateRatioAsDouble(ratio);
    current.Label = label;
    current.Mark = FormatShortNumber(current.Y);
    FSpec.Series[2].Points.push_back(current);
    if (!FState->Fin->IsComparePeriods())
        return;
    TChartPoint base;
    {
        // The inner block ends the keeper's life right after the base value is read, so the ratio
        // has its own period again before the next cluster's current value is calculated.
        TRatioKeeper keep(ratio);
        ratio->SetRatioPeriod(TRatioPeriod::Current);
        base.Y = ACluster->CalculateRatioAsDoubleBase(ratio);
    }
    base.X = double(FSpec.Series[0].Points.size());
    base.Label = label;
    base.Mark = FormatShortNumber(base.Y);
    FSpec.Series[0].Points.push_back(std::move(base));
}

// Rebuilds the whole description in a fixed order: guards, cluster, reset, style fallbacks, title,
// then the points. A false return comes before the description is touched, so the previous chart
// stays. The fallbacks write into AState, so the caller sees the style that was really used.
bool TChartBuilder::DrawChart(TCluster *ACluster, TChartFrameState &AState)
{
    TFinance *fin = AState.Fin;
    // 1. Guards.
    if (!fin || fin->IsLoading() || fin->IsUpdating() || AState.ProjectReloading)
        return false;
    if (AState.DashboardVisible && AState.DashboardUpdating)
        return false;
    FState = &AState;

    // 2. The cluster to draw.
    TCluster *cluster = ACluster && !AState.OthersDragging ? ACluster : nullptr;
    // Without a usable cluster the first one of the selected parameter stands in, or else the
    // first one of the active column. The active column must exist and have clusters in both
    // cases.
    if (!cluster) {
        const TParameterList &parameters = fin->Parameters();
        if (AState.ActiveColumn < 0 || std::size_t(AState.ActiveColumn) >= parameters.size())
            return false;
        TParameter *active = parameters[std::size_t(AState.ActiveColumn)];
        if (!active || active->Clusters().empty())
            return false;
        TParameter *selected = AState.SelectedType == TSelectedType::Parameter ? AState.SelectedParam : nullptr;
        cluster = selected && !selected->Clusters().empty() ? selected->Clusters().front() : active->Clusters().front();
    }
    FCluster = cluster;
    TParameter *parameter = cluster->Parameter();

    // 3. The parameter-changed flag and the chart's own object.
    const QString parameterName = parameter ? parameter->Name() : QString();
    // TagObject holds a parameter name only after a MultiLine draw and is empty otherwise.
    // Redrawing the lines of the same parameter therefore counts as unchanged, and the Active
    // flags, which say which lines are switched on, survive the reset below.
    bool parameterChanged = !parameter || FSpec.TagObject != parameterName;
    // MultiRatio keeps the Active flags too, except that the base bars are always switched off.
    if (AState.ClusterStyle == TChartStyle::MultiRatio) {
        FSpec.Series[0].Active = false;
        parameterChanged = false;
    }
    FSpec.TagObject = AState.ChartStyle() == TChartStyle::MultiLine ? parameterName : QString();

    // 5. Without dates there is nothing to draw over time.
    if (!fin->IsTimeUsed())
        AState.ParameterStyle = TChartStyle::Pie;

    // 6. Colours.
    FSpec.Series[3].Color = ChartColors::Current;
    FSpec.Series[4].Color = ChartColors::BaseLine;
    FSpec.Series[0].Color = ChartColors::BaseBars;
    FSpec.Series[2].Color = ChartColors::Current;

    // 7. Tool and axes.
    FSpec.MarksTip = TMarksTipStyle::LabelValue;
    FSpec.LegendText = TLegendTextStyle::RightValue;

    // 8. Every series starts empty.
    for (int i = TChartSpec::SeriesCount - 1; i >= 0; --i) {
        // Kind and Color are not reset here: the kind comes from the constructor, and the colours
        // of the fixed series were set just above.
        TChartSeriesSpec &s = FSpec.Series[std::size_t(i)];
        s.Points.clear();
        if (parameterChanged)
            s.Active = false;
        s.ShownCluster = nullptr;
        s.ShownParameter = nullptr;
        s.ShownRatio = nullptr;
        s.InLegend = false;
        s.Tag = ChartTags::Single;
        s.Title.clear();
    }
    // 9. Legend off; the bars' roles.
    FSpec.LegendVisible = false;
    FSpec.LegendCheckBoxes = false;
    FSpec.Series[0].Tag = ChartTags::BaseBars;
    FSpec.Series[2].Tag = ChartTags::CurrentBars;
    FSpec.Series[0].MarksVisible = true;
    FSpec.Series[2].MarksVisible = true;
    FSpec.Series[1].MarksVisible = true;
    FLastSeriesPoints = 0;
    // Lines that take the next free series start here, above the bars and the pie.
    FNextFree = TChartSpec::FirstLine;

    // 10. Styles that cannot draw the selection fall back to Line.
    const bool clusterSelected = AState.SelectedType == TSelectedType::Cluster;
    if (clusterSelected && AState.SelectedCluster) {
        const TParameter *own = AState.SelectedCluster->Parameter();
        const TChartStyle style = AState.ChartStyle();
        // Pie and BarShare are refused for a cluster with no parameter, with a date parameter, or
        // belonging to the time parameter itself.
        if ((!own || own->ParameterType() == TParameterType::ptDate || own == fin->ParameterTime()) &&
            (style == TChartStyle::Pie || style == TChartStyle::BarShare))
            AState.ClusterStyle = TChartStyle::Line;
    }
    // Comparing lines needs a valid trend. The fallback goes into the style that ChartStyle()
    // reads for the current selection, otherwise the refused style would come back below.
    if (AState.ChartStyle() == TChartStyle::CompareLines && !AState.TrendValid) {
        if (AState.SelectedType == TSelectedType::Parameter)
            AState.ParameterStyle = TChartStyle::Line;
        else
            AState.ClusterStyle = TChartStyle::Line;
    }

    // 11. Title.
    FSpec.Segments.clear();
    QString title;
    if (TFilter *filter = fin->Filter())
        title = filter->Name() + QStringLiteral(": ");
    if (clusterSelected && AState.SelectedCluster)
        title += AState.SelectedCluster->Name();
    // Adds a comma unless the title is empty or already ends with AAfter. With filter F, cluster
    // North of parameter Region, no dates and ratio Profit, the title becomes "F: North, Region -
    // Profit"; with Region itself selected, "F: Region - Profit", as the colon already separates.
    const auto separate = [&title](const QString &AAfter) {
        // Nothing comes before the first name.
        if (!title.isEmpty() && !title.endsWith(AAfter))
            title += QStringLiteral(", ");
    };
    if (AState.SelectedType == TSelectedType::Parameter && AState.SelectedParam) {
        separate(QStringLiteral(": "));
        title += AState.SelectedParam->Name();
    }
    if (!fin->IsTimeUsed() && clusterSelected && AState.SelectedCluster && AState.SelectedCluster->Parameter()) {
        separate(QStringLiteral(", "));
        title += AState.SelectedCluster->Parameter()->Name();
    }
    if (AState.Ratio)
        title += QStringLiteral(" - ") + AState.Ratio->Name();
    // While the dashboard is visible, the title of the last chart drawn without it stays.
    if (!AState.DashboardVisible)
        FSpec.Title = title;

    TRatio *ratio = AState.Ratio;
    const TFormatSettings &format = fin->FormatSet();
    // 12. Cluster styles.
    if (clusterSelected && fin->IsTimeUsed() && ratio) {
        switch (AState.ClusterStyle) {
        case TChartStyle::Line: {
            FSpec.DrawnStyle = TChartStyle::Line;
            // A cluster of the Days kind is replaced by the overall cluster, and ShownCluster
            // records the one whose values were really drawn.
            TCluster *shown =
                parameter && parameter->PeriodClustersType() == TPeriodClustersType::Days ? fin->All() : cluster;
            std::vector<double> values;
            std::vector<TDateTime> dates;
            TBarType step = TBarType::Auto;
            shown->GetDatesSeries(ratio, AState.BarType, values, dates, step, true, true);
            FSpec.MarksTip = TMarksTipStyle::XY;
            FSpec.LegendText = TLegendTextStyle::XAndValueAndText;
            SetDateAxisFormat(step);
            TChartSeriesSpec &line = FSpec.Series[3];
            AddLinePoints(line, values, dates, false);
            line.Active = true;
            line.ShownCluster = shown;
            break;
        }
        case TChartStyle::CompareLines: {
            FSpec.DrawnStyle = TChartStyle::CompareLines;
            // The period is switched several times below, so the keeper has to span the whole
            // case.
            TRatioKeeper keep(ratio);
            ratio->SetRatioPeriod(TRatioPeriod::Current);
            TChartSeriesSpec &current = FSpec.Series[3];
            TChartSeriesSpec &base = FSpec.Series[4];
            current.Tag = ChartTags::Compared;
            base.Tag = ChartTags::Compared;
            std::vector<double> values;
            std::vector<TDateTime> dates;
            TBarType step = TBarType::Auto;
            cluster->GetDatesSeries(ratio, AState.BarType, values, dates, step, true, true);
            SetDateAxisFormat(step);
            // Plotted by index so that both periods start at X = 0 although their dates differ.
            AddLinePoints(current, values, dates, true);
            // The series was empty before, so point i belongs to dates[i]; AddLinePoints never
            // takes more points than there are dates.
            for (std::size_t i = 0; i < current.Points.size(); ++i)
                current.Points[i].Label = FormatDateTime(FSpec.DateFormat, dates[i], format);
            current.ShownCluster = cluster;
            current.Title = ChartPeriodTitle(cluster->BeginDate(), cluster->EndDate(), format);
            current.Active = true;
            ratio->SetRatioPeriod(TRatioPeriod::Base);
            values.clear();
            dates.clear();
            // Marks where the current snapshots end and the base ones begin, so it has to be the
            // number of current points.
            const std::size_t currents = current.Points.size();
            cluster->GetDatesSeries(ratio, AState.BarType, values, dates, step, false, false);
            // Back to the current period before the snapshots are paired and the points are added.
            ratio->SetRatioPeriod(TRatioPeriod::Current);
            if (!ratio->SubFinRatio())
                PairComparedSnapshots(cluster->CashSeries(), currents);
            AddLinePoints(base, values, dates, true);
            base.ShownCluster = cluster;
            current.InLegend = true;
            base.InLegend = true;
            base.Title = ChartPeriodTitle(cluster->BeginDateBase(), cluster->EndDateBase(), format);
            base.Active = true;
            break;
        }
        case TChartStyle::MultiRatio: {
            FSpec.DrawnStyle = TChartStyle::MultiRatio;
            QSet<QString> named;
            if (TQRDQrdFile *file = fin->QrdFile())
                for (const TQRDChartRatio *item : *file->View()->ChartRatios()) {
                    // Noted before the lookup, so the second loop skips each ratio the view lists,
                    // whether or not it got a series here.
                    named.insert(item->Name);
                    // A chart ratio of the view that the kernel no longer has takes no series.
                    TRatio *r = fin->FindRatio(item->Name);
                    if (!r || FNextFree >= TChartSpec::SeriesCount)
                        continue;
                    // All series from the next free one on are switched off before this one is
                    // switched on. Ratios added by the loop below therefore have points and a
                    // legend entry, but stay inactive once a view ratio has been handled.
                    for (int i = FNextFree; i < TChartSpec::SeriesCount; ++i)
                        FSpec.Series[std::size_t(i)].Active = false;
                    AddRatioLine(r);
                    FSpec.Series[std::size_t(FNextFree - 1)].Active = true;
                }
            for (const std::unique_ptr<TRatio> &r : fin->Ratios()) {
                if (FNextFree >= TChartSpec::SeriesCount)
                    break;
                // Adds the remaining current-period ratios while series are free, leaving out the
                // view's own so that none appears twice.
                if (r->RatioPeriod() == TRatioPeriod::Current && !named.contains(r->Name()))
                    AddRatioLine(r.get());
            }
            FSpec.LegendCheckBoxes = true;
            break;
        }
        default:
            break;
        }
    }

    // 13. Parameter styles.
    if ((AState.SelectedType == TSelectedType::Parameter || !fin->IsTimeUsed()) && ratio) {
        switch (AState.ParameterStyle) {
        case TChartStyle::Pie:
            if (!parameter)
                break;
            {
                FSpec.DrawnStyle = TChartStyle::Pie;
                AddSortedByRatio(false);
                TChartSeriesSpec &pie = FSpec.Series[1];
                const bool emptyShown = EmptyValueShown(fin);
                TClusterList slices;
                for (TCluster *c : FSpec.Segments) {
                    // Needed although the segments were filtered before: AddSortedByRatio keeps an
                    // empty value that is the only cluster. The pie then has no slices.
                    if (!emptyShown && IsEmptyValue(c))
                        continue;
                    TChartPoint p;
                    p.X = double(pie.Points.size());
                    p.Y = c->CalculateRatioAsDouble(ratio);
                    p.Label = ChartLabel(c->Name(), TChartSpec::PieLabelLength);
                    // PieSliceMark returns nothing for shorter names, so the extra calculation is
                    // made only for names it will shorten.
                    if (c->Name().size() > TChartSpec::PieMarkLength) {
                        // The mark shows the value under the Allocation division. The keeper ends
                        // with this block; otherwise the next slice's size would be calculated
                        // with that division too.
                        TRatioKeeper keep(ratio);
                        ratio->SetDividedBy(TDivideByType::Allocation);
                        p.Mark = PieSliceMark(c->Name(), c->CalculateRatio(ratio, false));
                    }
                    pie.Points.push_back(std::move(p));
                    slices.push_back(c);
                }
                // The slices' order is the points' order: the hover maps back through it.
                FSpec.Segments = std::move(slices);
                pie.InLegend = true;
                pie.Active = true;
                pie.ShownParameter = parameter;
            }
            break;
        case TChartStyle::CompareHistogram: {
            FSpec.DrawnStyle = TChartStyle::CompareHistogram;
            const bool compare = fin->IsComparePeriods();
            FSpec.Series[2].Title = ChartPeriodTitle(fin->CurPeriodFrom(), fin->CurPeriodTo(), format);
            if (parameter) {
                // The comparing branch adds a pair of bars for each segment. The other one lets
                // AddSortedByRatio make the bars and trims the segments to MaxBars.
                if (compare) {
                    AddSortedByRatio(false);
                    CalculateRatiosAtOnce(fin, FSpec.Segments, {ratio}, true);
                    for (TCluster *c : FSpec.Segments)
                        AddCompareBars(c);
                } else {
                    AddSortedByRatio(true);
                }
            } else {
                AddCompareBars(cluster);
                // The single bar still needs its segment, so that bar positions and segments stay
                // in step.
                FSpec.Segments = {cluster};
            }
            if (compare) {
                TChartSeriesSpec &base = FSpec.Series[0];
                base.Title = ChartPeriodTitle(fin->BasePeriodFrom(), fin->BasePeriodTo(), format);
                base.InLegend = true;
                base.Active = true;
                base.ShownParameter = parameter;
            }
            TChartSeriesSpec &current = FSpec.Series[2];
            current.InLegend = true;
            current.Active = true;
            current.ShownParameter = parameter;
            break;
        }
        case TChartStyle::MultiLine: {
            FSpec.DrawnStyle = TChartStyle::MultiLine;
            if (!parameter)
                break;
            const bool emptyShown = EmptyValueShown(fin);
            bool first = true;
            for (TCluster *c : parameter->Clusters()) {
                if (FNextFree >= TChartSpec::SeriesCount)
                    break;
                // Skipped before the series is fetched, so "first" stays true until a cluster is
                // really drawn.
                if (!emptyShown && IsEmptyValue(c))
                    continue;
                std::vector<double> values;
                std::vector<TDateTime> dates;
                TBarType step = TBarType::Auto;
                c->GetDatesSeries(ratio, AState.BarType, values, dates, step, true, first);
                first = false;
                FSpec.MarksTip = TMarksTipStyle::XY;
                SetDateAxisFormat(step);
                TChartSeriesSpec &s = FSpec.Series[std::size_t(FNextFree)];
                AddLinePoints(s, values, dates, false);
                s.ShownCluster = c;
                s.Tag = ChartTags::MultiLine;
                s.InLegend = true;
                s.Title = ChartLabel(c->Name(), TChartSpec::LineTitleLength);
                // For an unchanged parameter the flags from the previous draw stand, so lines that
                // were switched off stay off.
                if (parameterChanged)
                    s.Active = true;
                ++FNextFree;
            }
            // Series left over from a draw with more lines are switched off.
            for (int i = FNextFree; i < TChartSpec::SeriesCount; ++i)
                FSpec.Series[std::size_t(i)].Active = false;
            FSpec.LegendCheckBoxes = true;
            break;
        }
        default:
            break;
        }
    }

    // 14. Bottom-axis labels.
    const TChartStyle style = AState.ChartStyle();
    // Parameter charts other than MultiLine turn their labels by 45 degrees and allow them to
    // stand without a gap; the others keep them level and 10 apart.
    const bool turned = AState.SelectedType == TSelectedType::Parameter && style != TChartStyle::MultiLine;
    FSpec.LabelAngle = turned ? 45 : 0;
    FSpec.LabelSeparation = turned ? 0 : 10;
    // 16. A single line of many points needs no legend.
    const bool legendStyle = style == TChartStyle::Pie || style == TChartStyle::CompareLines ||
        style == TChartStyle::CompareHistogram || style == TChartStyle::MultiLine;
    // HideLegend wins over everything. Of the remaining styles, a line of 9 points still gets a
    // legend and one of 10 does not.
    FSpec.LegendVisible = !AState.HideLegend && (legendStyle || FLastSeriesPoints <= 9);
    FSpec.Drawn = true;
    // The state belongs to the caller and may be gone after this call, so the pointer is not kept.
    FState = nullptr;
    return true;
}

// ---- The hover ----

int NearestPointIndex(const std::vector<TChartPoint> &APoints, double AX)
{
    if (APoints.empty())
        return -1;
    // Expects X in ascending order and looks for the pair of neighbours around AX. Between points
    // at 0 and 10, a position of 4 picks the first; exactly 5 picks the second, because the
    // comparison is strict.
    for (std::size_t i = 0; i + 1 < APoints.size(); ++i) {
        const double a = APoints[i].X;
        const double b = APoints[i + 1].X;
        if (AX >= a && AX <= b)
            return AX - a < b - AX ? int(i) : int(i + 1);
    }
    double largest = APoints.front().X;
    for (const TChartPoint &p : APoints)
        largest = std::max(largest, p.X);
    // Outside the range the nearer end is taken: the last point to the right, the first one to the
    // left. A single point is found from anywhere.
    return AX > largest ? int(APoints.size()) - 1 : 0;
}

// Finds the line point under the mouse, with the position given in axis units. It settles on an
// index along X first and then picks the line closest in Y at that index. A bad series number or a
// series without points returns the default hit.
TChartHit LocateLinePoint(const TChartSpec &ASpec, int ASeriesIndex, double AMouseX, double AMouseY)
{
    TChartHit hit;
    if (ASeriesIndex < 0 || ASeriesIndex >= TChartSpec::SeriesCount)
        return hit;
    const auto isLine = [&ASpec](int AIndex) {
        const TChartSeriesSpec &s = ASpec.Series[std::size_t(AIndex)];
        return s.Kind == TChartSeriesKind::Line && s.Active && !s.Points.empty();
    };
    int series = ASeriesIndex;
    if (ASpec.Series[std::size_t(series)].Points.empty())
        return hit;
    const double x = std::round(AMouseX);
    // Right of a short line, a longer line is meant.
    if (x > ASpec.Series[std::size_t(series)].MaxX()) {
        // Remembers the starting series, since "series" changes during the loop. If several active
        // lines reach beyond x, the last one is taken.
        const int current = series;
        for (int i = 0; i < TChartSpec::SeriesCount; ++i)
            if (i != current && isLine(i) && ASpec.Series[std::size_t(i)].MaxX() > x)
                series = i;
    }
    const int index = NearestPointIndex(ASpec.Series[std::size_t(series)].Points, x);
    if (index < 0)
        return hit;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < TChartSpec::SeriesCount; ++i) {
        // Lines are compared at the same index, not at the same date, so a line too short to have
        // that index is passed over.
        if (!isLine(i) || std::size_t(index) >= ASpec.Series[std::size_t(i)].Points.size())
            continue;
        const double distance = std::abs(ASpec.Series[std::size_t(i)].Points[std::size_t(index)].Y - AMouseY);
        // With the mouse at 12 and lines at 10 and 20, the distances are 2 and 8 and the first
        // line wins. A tie keeps the lower series, and a NaN value never wins. If no line
        // qualifies, the series chosen above stays.
        if (distance < nearest) {
            nearest = distance;
            series = i;
        }
    }
    hit.Series = series;
    hit.Index = index;
    return hit;
}

// Converts minutes, hours and days, so 1.5 hours become 5400. Other types pass through unchanged.
double DurationToSeconds(TDurationType AType, double AValue)
{
    switch (AType) {
    case TDurationType::dtMinutes:
        return AValue * 60;
    case TDurationType::dtHours:
        return AValue * 3600;
    case TDurationType::dtDates:
        return AValue * 86400;
    default:
        return AValue;
    }
}

// ---- The hint callout ----

quint32 HintValueColor(const QString &AValue)
{
    // Goes by the characters of the text, not by a number: a minus anywhere in it counts, and it
    // wins over a plus. A text with neither returns 0.
    if (AValue.contains(QLatin1Char('-')))
        return 0xFFFF5543;
    if (AValue.contains(QLatin1Char('+')))
        return 0xFF2A726F;
    return 0;
}

// Sizes the hint from its measured texts. AMeasure must be callable even without rows, because the
// header is measured each time.
THintLayout HintLayout(const QString &AHeader, const THintList &ARows, double ARowHeight, double AHeaderHeight,
                       const std::function<double(const QString &)> &AMeasure)
{
    THintLayout layout;
    double names = 0;
    double values = 0;
    for (const THintData &row : ARows) {
        names = std::max(names, AMeasure(row.Name));
        values = std::max(values, AMeasure(row.Value));
    }
    layout.NameWidth = std::max(names + 5, 80.0);
    const double header = std::min(AMeasure(AHeader), 400.0);
    // A long header widens the value column only. With names 60, values 50 and a header of 200,
    // the name column is 80, the value column 200 + 5 - 80 = 125 and the whole hint 80 + 125 + 15
    // = 220. The header counts for 400 at most.
    layout.ValueWidth = std::max({values + 5, 80.0, header + 5 - layout.NameWidth});
    layout.Width = layout.NameWidth + layout.ValueWidth + 15;
    const double rows = double(ARows.size()) * ARowHeight + AHeaderHeight + 15;
    // Three rows of 20 under a header of 30 give 105. Without rows the lower bound applies, here
    // 55, and a long list stops at 450.
    layout.Height = std::min(std::max(rows, AHeaderHeight + 25), 450.0);
    layout.LineVisible = !ARows.isEmpty();
    return layout;
}

// The header forms the first line even without rows, and each line, the last included, ends with a
// line break. A separator inside a name or value is not escaped.
QString HintToClipboardString(const QString &AHeader, const THintList &ARows, QChar ASeparator)
{
    QString text = AHeader + QLatin1Char('\n');
    for (const THintData &row : ARows)
        text += row.Name + ASeparator + row.Value + QLatin1Char('\n');
    return text;
}

THintPlacement PlaceChartHint(double AAnchorX, double AAnchorY, double AHintWidth, double AHintHeight,
                              double ACalloutLength, double AChartWidth, double AChartHeight)
{
    THintPlacement place;
    place.X = AAnchorX;
    place.Y = AAnchorY;
    // A hint that would pass the bottom edge moves up. With the anchor at 280, height 100, callout
    // 20 and chart height 300, it starts at 280 + 20 - 100 = 200 and the callout offset is 60, so
    // 200 + 60 + 20 meets the anchor again. A hint that ends exactly on the edge stays.
    if (AAnchorY + AHintHeight > AChartHeight) {
        place.Y += ACalloutLength - AHintHeight;
        place.CalloutOffset = AHintHeight - 2 * ACalloutLength;
    } else {
        place.CalloutOffset = 1;
    }
    place.PointsLeft = true;
    if (AAnchorX + AHintWidth > AChartWidth) {
        // Flipped to the left, the hint still reaches 10 past the anchor: at 290 with a width of
        // 150 in a chart 400 wide, it spans 150 to 300.
        place.X -= AHintWidth - 10;
        place.PointsLeft = false;
    }
    place.Y += 0.5;
    return place;
}
