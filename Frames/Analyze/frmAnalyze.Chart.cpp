// The analysis frame's chart: drawing the selection through the chart builder,
// the chart-style commands, the legend, and the hover hint over the chart.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkChartView.h"
#include "Frames/frmHint.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkCalloutPanel.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {

// The chart strip's buttons and the window's commands they run.
struct TStyleButton
{
    const char *Button;
    const char *Action;
    TChartStyle Style;
};
// MultiRatio has no row here, so with that style PressChartStyleButton leaves all of these buttons
// unpressed.
constexpr TStyleButton StyleButtons[] = {
    {"sbLine", "acChartLine", TChartStyle::Line},
    {"sbCompareLines", "acChartCompareLines", TChartStyle::CompareLines},
    {"sbPie", "acChartPie", TChartStyle::Pie},
    {"sbHistogram", "acChartCompareHistogram", TChartStyle::CompareHistogram},
    {"sbMulti", "acChartMulti", TChartStyle::MultiLine},
};

} // namespace

// Panel3 must exist before this runs, since the strip's buttons are looked up in it. The chart
// view's callbacks are bound here to the hover and legend methods below.
QWidget *TFrameAnalyze::CreateChart(QWidget *AParent)
{
    FChartView = new TChartView(AParent);
    FChartView->OnMouseMove = [this](const QPointF &APos) { ChartMouseMove(APos); };
    // The point (-1, -1) stands for "outside": ChartMouseMove finds it beyond the plot and hides
    // the marker line and the hint.
    FChartView->OnMouseLeave = [this] { ChartMouseMove(QPointF(-1, -1)); };
    FChartView->OnSeriesEnter = [this](int ASeries) { SeriesMouseEnter(ASeries); };
    FChartView->OnSeriesLeave = [this](int ASeries) { SeriesMouseLeave(ASeries); };
    FChartView->OnLegendToggle = [this](int ASeries) { ToggleChartSeries(ASeries); };
    FChartView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FChartView, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        // Host and menu are looked up at each request, so a frame without a host, or a host
        // without this menu, shows nothing.
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmChart")))
                menu->popup(FChartView->mapToGlobal(APos));
    });
    lineChart = new QWidget(FChartView);
    lineChart->setObjectName(QStringLiteral("lineChart"));
    // The marker lies right under the cursor; without this it would take the mouse moves that the
    // chart needs to follow the pointer.
    lineChart->setAttribute(Qt::WA_TransparentForMouseEvents);
    lineChart->setAttribute(Qt::WA_StyledBackground);
    lineChart->setStyleSheet(QStringLiteral("background: rgba(250, 250, 250, 120);"));
    lineChart->hide();
    // Both hints are children of the frame and not of the chart, so they can reach over the
    // chart's edges. ChartMouseMove therefore maps their position to frame coordinates.
    FHint = new THintFrame(this);
    FHint->setObjectName(QStringLiteral("FHint"));
    FHint->Callout()->SetCalloutLength(10);
    FChartHint = new THintFrame(this);
    FChartHint->setObjectName(QStringLiteral("FChartHint"));

    // The strip's buttons show what the window's commands they run show.
    const auto lookLike = [this](QToolButton *AButton, const char *AAction) {
        // Without a host or a matching command the button keeps its own icon and tooltip.
        IFrameHost *host = FrameHost();
        if (QAction *action = host ? host->Action(QLatin1String(AAction)) : nullptr) {
            AButton->setIcon(action->icon());
            AButton->setToolTip(action->text());
        }
    };
    for (const TStyleButton &b : StyleButtons)
        if (auto *button = Panel3->findChild<QToolButton *>(QLatin1String(b.Button))) {
            lookLike(button, b.Action);
            // The click handler keeps its own copy of the row, as it runs long after this loop has
            // ended.
            const TStyleButton item = b;
            connect(button, &QToolButton::clicked, this, [this, item] {
                IFrameHost *host = FrameHost();
                // The command is preferred, so that the window's own handling runs; the style is
                // set directly when there is none.
                if (QAction *action = host ? host->Action(QLatin1String(item.Action)) : nullptr)
                    action->trigger();
                else
                    SetDrawChartStyle(item.Style);
                // A click flips a checkable button by itself, so clicking the style already in use
                // would release it. Pressing again from the current style puts the strip right.
                PressChartStyleButton();
            });
        }
    if (auto *legend = Panel3->findChild<QToolButton *>(QStringLiteral("sbLegend"))) {
        lookLike(legend, "acHideLegend");
        connect(legend, &QToolButton::clicked, this, [this] {
            IFrameHost *host = FrameHost();
            if (QAction *action = host ? host->Action(QStringLiteral("acHideLegend")) : nullptr)
                action->trigger();
            else
                SetHideLegend(!FHideLegend);
        });
    }
    return FChartView;
}

// Gathers what the chart builder needs from the frame into one value. The two styles are
// parameters because the builder may change them in the state, and DrawChart copies them back
// after a successful draw.
TChartFrameState TFrameAnalyze::ChartState(TChartStyle AClusterStyle, TChartStyle AParameterStyle) const
{
    TChartFrameState state;
    state.Fin = Fin();
    state.SelectedType = SelectedType();
    state.SelectedCluster = SelectedCluster();
    state.SelectedParam = SelectedParam();
    state.ClusterStyle = AClusterStyle;
    state.ParameterStyle = AParameterStyle;
    state.Ratio = Ratio();
    state.BarType = FBarType;
    state.HideLegend = FHideLegend;
    state.InvertSort = InvertSort();
    state.ActiveColumn = ActiveSelectCell().x();
    state.TrendValid = IsTrendValid();
    state.ProjectReloading = FProject && FProject->IsReLoading();
    if (IDashboardWindow *dashboard = DashboardWindow()) {
        state.DashboardVisible = dashboard->IsVisible();
        state.DashboardUpdating = dashboard->IsUpdating();
    }
    return state;
}

// The drawn plan counts as current while the kernel, its data generation and its number of columns
// are those DrawChart recorded. Going from 4 to 5 columns, for example, makes it stale even if the
// generation is unchanged.
bool TFrameAnalyze::ChartCurrent() const
{
    TFinance *fin = Fin();
    return fin && FChart.Plan().Drawn && FChartFin == fin && FChartGeneration == fin->DataGeneration() &&
        FChartParameters == fin->Parameters().size();
}

void TFrameAnalyze::ChartKernelChanged()
{
    // The plan's series refer to clusters, columns and ratios of the kernel, so they are dropped
    // at once. With FChartFin null, ChartCurrent is false and the next mouse move over the chart
    // draws again.
    FChart.Plan().ClearContents();
    FChartFin = nullptr;
    // Hint and marker are checked because they stay null until CreateChart has run.
    if (FChartHint)
        FChartHint->Hide();
    if (lineChart)
        lineChart->hide();
    FHoveredSeries = -1;
}

void TFrameAnalyze::PressChartStyleButton()
{
    const TChartStyle style = ChartStyle();
    for (const TStyleButton &b : StyleButtons)
        if (auto *button = Panel3->findChild<QToolButton *>(QLatin1String(b.Button)))
            button->setChecked(b.Style == style);
}

void TFrameAnalyze::RedrawChart()
{
    PressChartStyleButton();
    // A null cluster tells the builder that the selection is not a cluster.
    DrawChart(SelectedType() == TSelectedType::Cluster ? SelectedCluster() : nullptr);
}

void TFrameAnalyze::DrawChart(TCluster *ACluster)
{
    TFinance *fin = Fin();
    if (!FChartView || !fin)
        return;
    // A local copy, so that styles changed by a draw that fails never reach the frame's fields.
    TChartFrameState state = ChartState(FDiagramClusterType, FDiagramParameterType);
    IDashboardWindow *dashboard = DashboardWindow();
    // DashboardVisible can be true just when ChartState found a dashboard, so the pointer needs no
    // check here.
    if (state.DashboardVisible && !state.DashboardUpdating)
        dashboard->SetChart(FChartView);
    const TChartStyle before = ChartStyle();
    bool drawn = false;
    {
        // The inner block restores the cursor as soon as the plan is built, before the view is
        // updated.
        TCursorSaver wait;
        drawn = FChart.DrawChart(ACluster, state);
    }
    // After a failed draw the styles, the recorded kernel and the view stay as they were, so a
    // stale chart is tried again on the next mouse move.
    if (!drawn)
        return;
    FDiagramClusterType = state.ClusterStyle;
    FDiagramParameterType = state.ParameterStyle;
    // A plan drawn without a style of its own keeps the last one remembered.
    if (FChart.Plan().DrawnStyle != TChartStyle::None)
        FDrawChartStyle = FChart.Plan().DrawnStyle;
    // RedrawChart pressed the buttons before drawing; they need it again if the builder settled on
    // another style.
    if (ChartStyle() != before)
        PressChartStyleButton();
    // These three values are what ChartCurrent compares, and they are recorded after a successful
    // draw alone.
    FChartFin = fin;
    FChartGeneration = fin->DataGeneration();
    FChartParameters = fin->Parameters().size();
    FChartView->Apply(FChart.Plan());
    FChartHint->Hide();
    // Point and series numbers of the old plan mean nothing in the new one. With -1 in both, the
    // next hover builds its rows anew even at the same index.
    FChartHint->SetTag(-1);
    FChartHint->SetCurrObj(-1);
    lineChart->hide();
    FHoveredSeries = -1;
    if (IFrameHost *host = FrameHost())
        if (QAction *legend = host->Action(QStringLiteral("acHideLegend")))
            legend->setEnabled(ChartStyle() != TChartStyle::Line);
    if (dashboard)
        dashboard->RepaintChart();
}

void TFrameAnalyze::ApplyChartStyle(TChartStyle AStyle)
{
    FDrawChartStyle = AStyle;
    SetChartStyle(AStyle);
    // Read before the calls below, which can move the selection. If the current cell has no column
    // (x is -1) and the active selection is at x = 3, column 3 is used.
    const int column = CurrentCell().x() >= 0 ? CurrentCell().x() : ActiveSelectCell().x();
    switch (AStyle) {
    case TChartStyle::Line:
    case TChartStyle::CompareLines:
    case TChartStyle::MultiRatio:
        ActivateCell();
        FChart.Plan().TagObject.clear();
        RedrawChart();
        break;
    case TChartStyle::MultiLine:
        ActivateColumn(column);
        RedrawChart();
        ActivateColumn(column);
        break;
    case TChartStyle::Pie:
    case TChartStyle::CompareHistogram:
        ActivateColumn(column);
        break;
    default:
        break;
    }
}

void TFrameAnalyze::SetHideLegend(bool AValue)
{
    // Skips a full redraw when nothing changes; SetBarType has no such check and redraws on every
    // call.
    if (FHideLegend == AValue)
        return;
    FHideLegend = AValue;
    RedrawChart();
}

void TFrameAnalyze::SetBarType(TBarType AValue)
{
    FBarType = AValue;
    RedrawChart();
}

void TFrameAnalyze::SetChartPeriodsButton(const QString &AText, int AImage)
{
    auto *button = findChild<QToolButton *>(QStringLiteral("pbChartPeriods"));
    if (!button)
        return;
    button->setText(AText);
    if (dmMain)
        button->setIcon(dmMain->ImageList.Icon(AImage));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TFrameAnalyze::ToggleChartSeries(int ASeries)
{
    TChartSpec &plan = FChart.Plan();
    // Series are switched just when the legend has check boxes. The flag is flipped in the plan
    // itself, which ChartMouseMove also reads, so a series switched off loses its hint rows
    // without a redraw.
    if (ASeries < 0 || ASeries >= TChartSpec::SeriesCount || !plan.LegendCheckBoxes)
        return;
    TChartSeriesSpec &s = plan.Series[std::size_t(ASeries)];
    s.Active = !s.Active;
    FChartView->ApplyActive(plan);
}

QRectF TFrameAnalyze::ChartRect() const
{
    return FChartView ? FChartView->ChartRect() : QRectF();
}

void TFrameAnalyze::SetChartSizeForHTML()
{
    // Aims at 1100 pixels of width for the second pane and keeps the total of both: a frame 1500
    // wide whose panes add up to 1500 gets 400 and 1100. A frame narrower than 1100 leaves the
    // first pane nothing.
    const QList<int> lower = Splitter2->sizes();
    if (lower.size() == 2) {
        const int info = std::max(0, width() - 1100);
        Splitter2->setSizes({info, std::max(0, lower[0] + lower[1] - info)});
    }
    // The same split for the height, with 300 pixels for the lower pane: 800 in all becomes 500
    // and 300.
    const QList<int> upper = Splitter1->sizes();
    if (upper.size() == 2) {
        const int tabs = std::max(0, height() - 300);
        Splitter1->setSizes({tabs, std::max(0, upper[0] + upper[1] - tabs)});
    }
}

void TFrameAnalyze::CopyChart()
{
    // The picture includes the marker line if it is showing, because that is a child of the chart;
    // the hints belong to the frame and stay out.
    if (FChartView)
        QGuiApplication::clipboard()->setImage(FChartView->grab().toImage());
}

void TFrameAnalyze::CopyHint()
{
    if (FHint && FHint->isVisible())
        UserInterface().CopyToClipboard(FHint->ToClipboardString(QLatin1Char('\t')));
}

void TFrameAnalyze::CopyChartHint()
{
    if (FChartHint && FChartHint->isVisible())
        UserInterface().CopyToClipboard(FChartHint->ToClipboardString(QLatin1Char('\t')));
}

double TFrameAnalyze::DurationToSeconds(double AValue) const
{
    // The leading :: picks the free function, since the plain name would find this method. Without
    // a kernel the value is returned unchanged.
    return Fin() ? ::DurationToSeconds(Fin()->DurationType(), AValue) : AValue;
}

void TFrameAnalyze::AddChartHintRow(const QString &AName, const QString &AValue, bool ABold, bool AAtTop)
{
    THintData row = THintData::Create(AName, AValue);
    row.Bold = ABold;
    // Rows added at the top end up in reverse order of the calls, so a caller has to add them last
    // to first.
    if (AAtTop)
        FChartHint->HData().prepend(row);
    else
        FChartHint->HData().append(row);
}

void TFrameAnalyze::SeriesMouseEnter(int ASeries)
{
    // ASeries is used as an index unchecked, so callers must pass a valid series number.
    const TChartSpec &plan = FChart.Plan();
    FHoveredSeries = ASeries;
    if (plan.Series[std::size_t(ASeries)].Kind != TChartSeriesKind::Line)
        return;
    // The hovered line stands out: the others fade.
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
        if (plan.Series[std::size_t(i)].Active)
            FChartView->SetLineTransparency(i, i == ASeries ? 0 : 80);
}

void TFrameAnalyze::SeriesMouseLeave(int ASeries)
{
    const TChartSpec &plan = FChart.Plan();
    // Forces the hint's rows to be built again on the next move, even if it lands on the same
    // point.
    FChartHint->SetTag(-1);
    if (plan.Series[std::size_t(ASeries)].Kind == TChartSeriesKind::Line) {
        FHoveredSeries = -1;
        FChartView->SetSelectedPointer(-1, -1);
        for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
            if (plan.Series[std::size_t(i)].Active)
                FChartView->SetLineTransparency(i, 0);
        // A line's hint stays open, since ChartMouseMove goes on describing the nearest step
        // between the lines; for bars and slices it is hidden below.
        return;
    }
    // Another series may have been entered before this leave arrives, and its number must not be
    // wiped.
    if (FHoveredSeries == ASeries)
        FHoveredSeries = -1;
    FChartHint->Hide();
}

void TFrameAnalyze::ChartMouseMove(const QPointF &APos)
{
    TFinance *fin = Fin();
    if (!FChartView || !fin)
        return;
    // Series of a kernel that changed since are drawn again before they are read.
    if (!ChartCurrent())
        RedrawChart();
    // Read after the possible redraw above, so the series match the present kernel.
    const TChartSpec &plan = FChart.Plan();
    // 1. Outside the plot.
    const QRectF plot = ChartRect();
    if (!plot.contains(APos)) {
        lineChart->hide();
        FChartHint->Hide();
        FChartView->SetSelectedPointer(-1, -1);
        return;
    }
    // 2. The series to describe.
    int series = FHoveredSeries;
    // With no series under the mouse, the first active one that has points is described.
    if (series < 0)
        for (int i = 0; i < TChartSpec::SeriesCount && series < 0; ++i)
            if (plan.Series[std::size_t(i)].Active && !plan.Series[std::size_t(i)].Points.empty())
                series = i;
    if (series < 0 || plan.Series[std::size_t(series)].Points.empty())
        return;
    int index = -1;
    QPointF anchor;
    TCalloutPanel *callout = FChartHint->Callout();
    if (plan.Series[std::size_t(series)].Kind == TChartSeriesKind::Line) {
        // 3. Lines: the step under the mouse.
        lineChart->show();
        callout->SetCalloutLength(10);
        const QPointF value = FChartView->ValueAt(APos, series);
        const TChartHit hit = LocateLinePoint(plan, series, value.x(), value.y());
        if (hit.Index < 0)
            return;
        // The located point may belong to another line than the one started from, so both numbers
        // are taken from the hit.
        series = hit.Series;
        index = hit.Index;
        const std::vector<TChartPoint> &points = plan.Series[std::size_t(series)].Points;
        const QPointF at = FChartView->PositionOf(series, points[std::size_t(index)]);
        // Adding 0.5 before the cut to int rounds to the nearest pixel: 120.6 becomes 121.
        lineChart->setGeometry(int(at.x() + 0.5), int(plot.top()), 2, int(plot.height()));
        lineChart->raise();
        anchor = QPointF(at.x() + 0.5, plot.top());
        // The first and last points get no pointer: of 12 points, indexes 0 and 11 pass -1, and 1
        // to 10 are marked.
        const bool end = index == 0 || index + 1 == int(points.size());
        FChartView->SetSelectedPointer(end ? -1 : series, end ? -1 : index);
    } else {
        // 4. Bars and slices: the one under the cursor.
        anchor = APos + QPointF(10, 3);
        // A bar hovered in a different series must not lend its index to this one; -1 ends the
        // method below.
        index = FChartView->HoveredBarSeries() == series ? FChartView->HoveredBar() : -1;
        callout->SetCalloutLength(0);
        FChartView->SetSelectedPointer(-1, -1);
    }
    if (index < 0)
        return;

    // 5. Rows only for a new point or series.
    const TChartSeriesSpec &s = plan.Series[std::size_t(series)];
    TRatio *ratio = Ratio();
    // Moves within the same point skip the costly row building and just place the hint again. Tag
    // holds the point last shown and CurrObj its series.
    if ((index != FChartHint->Tag() || series != FChartHint->CurrObj()) && s.ShowsSomething() && ratio) {
        if (s.Kind != TChartSeriesKind::Line && index != FChartHint->Tag())
            FChartHint->Hide();
        ++FChartHintBuilds;
        THintList &rows = FChartHint->HData();
        const bool compare = ChartStyle() == TChartStyle::CompareLines;
        const double y = s.Points[std::size_t(index)].Y;
        QString header;
        if (s.ShownCluster) {
            // When lines are compared, series 4 is the one described from the base period.
            const TRatioPeriod period = compare && series == 4 ? TRatioPeriod::Base : TRatioPeriod::Current;
            header = s.ShownCluster->FillHintNew(ratio, period, rows, index, y, plan.DateFormat, s.Tag, compare,
                                                 !ratio->IsUserRatio(), false);
            // The loop runs backwards because each row is put on top: adding series 6, 5, 4 makes
            // them read 4, 5, 6. The row of the described series is bold.
            if (SelectedType() == TSelectedType::Parameter && ChartStyle() == TChartStyle::MultiLine)
                for (int i = TChartSpec::SeriesCount - 1; i >= 0; --i) {
                    const TChartSeriesSpec &other = plan.Series[std::size_t(i)];
                    // Series can differ in length, so one that ends before this index gives no
                    // row.
                    if (!other.Active || !other.ShowsSomething() || std::size_t(index) >= other.Points.size())
                        continue;
                    AddChartHintRow(
                        other.Title,
                        FormatRatioValue(ratio, DurationToSeconds(other.Points[std::size_t(index)].Y), true),
                        i == series, true);
                }
        } else if (s.ShownParameter) {
            if (std::size_t(index) < plan.Segments.size())
                header = plan.Segments[std::size_t(index)]->FillRateHint(rows, s.Tag);
        } else if (s.ShownRatio) {
            rows.clear();
            TCluster *cell = FSelectedCell.ResolveCluster(*fin);
            // Leaving before the tag is set means the next move tries the same point again.
            if (!cell)
                return;
            header = cell->FillHintNew(ratio, TRatioPeriod::Current, rows, index, DurationToSeconds(y), plan.DateFormat,
                                       s.Tag, compare, true, true);
            for (int i = 0; i < TChartSpec::SeriesCount; ++i) {
                const TChartSeriesSpec &other = plan.Series[std::size_t(i)];
                if (!other.Active || !other.ShownRatio || std::size_t(index) >= other.Points.size())
                    continue;
                AddChartHintRow(
                    other.ShownRatio->Name(),
                    FormatRatioValue(other.ShownRatio, DurationToSeconds(other.Points[std::size_t(index)].Y), true),
                    i == series, false);
            }
        }
        FChartHint->SetHeaderText(header);
    }

    // 6. Size and place: the callout flips at the chart's bottom and right edges.
    FChartHint->Show();
    // Sized after the header and rows are in and the hint is shown, so the width and height fit
    // the new contents. The placement works in chart coordinates.
    const THintPlacement place = PlaceChartHint(anchor.x(), anchor.y(), FChartHint->width(), FChartHint->height(),
                                                callout->CalloutLength(), FChartView->width(), FChartView->height());
    callout->SetCalloutPosition(place.PointsLeft ? TCalloutPosition::Left : TCalloutPosition::Right);
    callout->SetCalloutOffset(place.CalloutOffset);
    FChartHint->move(FChartView->mapTo(this, QPointF(place.X, place.Y).toPoint()));
    FChartHint->raise();
    // 7.
    FChartHint->SetTag(index);
    FChartHint->SetCurrObj(series);
}
