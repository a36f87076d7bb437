/*
 * Turns a chart plan into Qt Charts objects and answers questions about positions in the result.
 * The series objects are created once and reused: Apply takes them off the chart, rebuilds the
 * axes, refills the series the plan uses, ranges the left axis and hands over to ApplyActive and
 * UpdateLegend for visibility and legend. Slot 1 is the donut, slots 0 and 2 are two bar sets of
 * one bar series, and slots from FirstLine up are lines. The view keeps a pointer to the applied
 * plan, so the plan must outlive it or be replaced by another Apply. Hover, mouse and legend
 * events leave through optional callbacks.
 */
#include "Frames/Analyze/zkChartView.h"

#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Text/zkFormat.h"

#include <QDateTime>
#include <QGraphicsLayout>
#include <QMouseEvent>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The top byte is taken as alpha, so a colour must carry 0xFF there, as the ChartColors do;
// 0x00RRGGBB would come out fully transparent.
QColor Rgb(quint32 AColor)
{
    return QColor::fromRgba(AColor);
}

const QColor GridColor(0x55, 0x55, 0x55);
// Light colours that read on the dark background: the lines without a colour of
// their own and the donut's slices.
const QColor Palette[] = {QColor(0x4F, 0xC3, 0xF7), QColor(0x81, 0xC7, 0x84), QColor(0xF0, 0x62, 0x92),
                          QColor(0xFF, 0xF1, 0x76), QColor(0xB0, 0xBE, 0xC5), QColor(0xFF, 0x8A, 0x65),
                          QColor(0xE7, 0xB1, 0x3B), QColor(0xAA, 0x66, 0xCC), QColor(0x4D, 0xB6, 0xAC)};
// The modulus that wraps palette indexes: the tenth slice (index 9) gets colour 0 again. Lines
// count from slot 5, and adding the size keeps the index from going negative: slot 3 gives (3 - 5
// + 9) % 9 = 7.
constexpr int PaletteSize = int(sizeof(Palette) / sizeof(Palette[0]));
constexpr int PointerSize = 7;
constexpr int SelectedPointerSize = 11;

void StyleAxis(QAbstractAxis *AAxis)
{
    AAxis->setLabelsColor(Rgb(ChartColors::Text));
    AAxis->setLinePenColor(Rgb(ChartColors::Text));
    AAxis->setGridLineColor(GridColor);
    QFont font = AAxis->labelsFont();
    font.setPixelSize(11);
    AAxis->setLabelsFont(font);
}

} // namespace

// Switches between the large dashboard title and the plan's own. Switching on keeps the current
// texts; switching off takes the title back from the plan and drops the subtitle.
void TChartView::SetDashboardTitle(bool AOn)
{
    FDashboardTitle = AOn;
    QChart *c = chart();
    QFont font = c->titleFont();
    if (AOn) {
        font.setPointSize(36);
        c->setTitleBrush(QColor(0xAA, 0x66, 0xCC));
    } else {
        font.setPixelSize(14);
        c->setTitleBrush(Rgb(ChartColors::Title));
        // Before the first Apply there is no plan, and the title set in the constructor stays.
        FTitle = FSpec ? FSpec->Title : FTitle;
        FSubtitle.clear();
    }
    c->setTitleFont(font);
    ShowTitles();
}

// The subtitle is stored in either mode but shown only with the dashboard title on. Apply
// overwrites both texts, so they have to be set again after it.
void TChartView::SetTitles(const QString &ATitle, const QString &ASubtitle)
{
    FTitle = ATitle;
    FSubtitle = ASubtitle;
    ShowTitles();
}

void TChartView::ShowTitles()
{
    // The library draws its title as rich text: the subtitle is a smaller second line,
    // and the texts are escaped so that a view name is never read as markup.
    QString html = FTitle.toHtmlEscaped();
    if (FDashboardTitle && !FSubtitle.isEmpty())
        html += QStringLiteral("<br><span style=\"font-size:24pt\">") + FSubtitle.toHtmlEscaped() +
            QStringLiteral("</span>");
    chart()->setTitle(html);
    // The title's room changes with its font: the plot is placed again now, not at the
    // next turn of the event loop (a grab or a scaled paint may come first).
    if (QGraphicsLayout *layout = chart()->layout()) {
        // Activating does nothing on a layout that still counts as valid, so it is invalidated
        // first.
        layout->invalidate();
        layout->activate();
    }
}

QString ChartAxisFormat(const QString &AFormat)
{
    // The longest run goes first and matching is case-sensitive, so letters already converted are
    // not touched again. With "mmm" first, "mmmm" would become "MMMm". "dd.mm.yyyy" becomes
    // "dd.MM.yyyy"; a lower-case "mm" would print minutes.
    QString format = AFormat;
    // No hours precede them: "m" letters are months.
    format.replace(QStringLiteral("mmmm"), QStringLiteral("MMMM"));
    format.replace(QStringLiteral("mmm"), QStringLiteral("MMM"));
    format.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    return format;
}

TChartView::TChartView(QWidget *AParent) : QChartView(AParent)
{
    setObjectName(QStringLiteral("Chart"));
    setRenderHint(QPainter::Antialiasing);
    // Without tracking, Qt sends move events only while a button is held, and the hover needs them
    // all the time.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Rgb(ChartColors::Background));
    QChart *c = chart();
    c->setBackgroundBrush(Rgb(ChartColors::Background));
    c->setBackgroundRoundness(0);
    c->setPlotAreaBackgroundVisible(false);
    c->setTitleBrush(Rgb(ChartColors::Title));
    QFont title = c->titleFont();
    title.setPixelSize(14);
    c->setTitleFont(title);
    FTitle = QStringLiteral("Talvex charts");
    c->setTitle(FTitle);
    c->legend()->setLabelColor(Rgb(ChartColors::Text));
    c->legend()->setAlignment(Qt::AlignRight);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setAnimationOptions(QChart::NoAnimation);

    FBars = new QBarSeries(this);
    // The base set is appended before the current one, so in each category the base bar stands to
    // the left of the current bar.
    FBaseSet = new QBarSet(QString(), FBars);
    FCurrentSet = new QBarSet(QString(), FBars);
    for (QBarSet *set : {FBaseSet, FCurrentSet}) {
        set->setLabelColor(Rgb(ChartColors::Text));
        set->setBorderColor(Qt::transparent);
    }
    FBars->append(FBaseSet);
    FBars->append(FCurrentSet);
    FBars->setLabelsVisible(true);
    FBars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // The hovered bar is stored before the callback runs, so a handler can already read it. The
    // slot numbers are the plan's: 0 for the base set, 2 for the current set.
    connect(FBaseSet, &QBarSet::hovered, this, [this](bool AState, int AIndex) {
        FHoveredBar = AState ? AIndex : -1;
        FHoveredBarSeries = AState ? 0 : -1;
        if (AState && OnSeriesEnter)
            OnSeriesEnter(0);
        if (!AState && OnSeriesLeave)
            OnSeriesLeave(0);
    });
    connect(FCurrentSet, &QBarSet::hovered, this, [this](bool AState, int AIndex) {
        FHoveredBar = AState ? AIndex : -1;
        FHoveredBarSeries = AState ? 2 : -1;
        if (AState && OnSeriesEnter)
            OnSeriesEnter(2);
        if (!AState && OnSeriesLeave)
            OnSeriesLeave(2);
    });
    FPie = new QPieSeries(this);
    FPie->setHoleSize(0.45);
    FPie->setPieSize(0.7);
    // Line objects get the index of their plan slot, so FLines and the plan's Series can be
    // indexed alike. The object names count from one: slot 3 is "Series4".
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i) {
        auto *line = new QLineSeries(this);
        line->setObjectName(QStringLiteral("Series%1").arg(i + 1));
        connect(line, &QXYSeries::hovered, this, [this, i](const QPointF &, bool AState) {
            if (AState && OnSeriesEnter)
                OnSeriesEnter(i);
            if (!AState && OnSeriesLeave)
                OnSeriesLeave(i);
        });
        FLines[std::size_t(i)] = line;
    }
}

// Gives null for a slot outside the range, including the -1 that stands for no selection, so
// callers can pass their stored index and test the result.
QLineSeries *TChartView::Line(int ASeries) const
{
    QLineSeries *line = ASeries >= 0 && ASeries < TChartSpec::SeriesCount ? FLines[std::size_t(ASeries)] : nullptr;
    // Only a line on the chart: a removed one must not be changed.
    return line && chart()->series().contains(line) ? line : nullptr;
}

// Plan dates are in days, while a date axis works in milliseconds since the epoch. Indexes pass
// unchanged. Values put on or read from the bottom axis have to go through this pair of
// conversions.
double TChartView::ToAxisX(double AX) const
{
    return FDateAxis ? double(ToQDateTime(AX).toMSecsSinceEpoch()) : AX;
}

double TChartView::FromAxisX(double AX) const
{
    return FDateAxis ? FromQDateTime(QDateTime::fromMSecsSinceEpoch(qint64(AX))) : AX;
}

void TChartView::Apply(const TChartSpec &ASpec)
{
    FSpec = &ASpec;
    QChart *c = chart();
    // Selection and hover are indexes into the old points. If they stayed, SetSelectedPointer
    // could take a new request for the same pair as already done and return early.
    FSelectedSeries = -1;
    FSelectedIndex = -1;
    FHoveredBar = -1;
    FHoveredBarSeries = -1;
    // The lines get opaque pens below, and SetLineTransparency skips a percentage equal to the
    // stored one, so the stored values must go back to 0 too.
    FTransparency.fill(0);
    // The series go and come back with fresh axes: a chart keeps no axis of an earlier style.
    // A removed series has no parent any more: the view keeps it until it is added again.
    for (QAbstractSeries *s : c->series()) {
        c->removeSeries(s);
        s->setParent(this);
    }
    // Removing an axis hands its ownership back to the caller, hence the delete. The two members
    // are cleared right after, as they pointed at deleted axes.
    for (QAbstractAxis *axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    FBottom = nullptr;
    FLeft = nullptr;
    // Set before any point is converted, because ToAxisX depends on it.
    FDateAxis = ASpec.DateAxis();
    FTitle = ASpec.Title;
    FSubtitle.clear();
    ShowTitles();

    const TChartSeriesSpec &base = ASpec.Series[0];
    const TChartSeriesSpec &current = ASpec.Series[2];
    const TChartSeriesSpec &pie = ASpec.Series[1];
    // Bars and donut count only when active and filled. Lines count even when inactive, as long as
    // they have points or a legend entry, so that a switched-off line is still on the chart to be
    // shown again. If bars are drawn, lines are not.
    const bool bars = (base.Active && !base.Points.empty()) || (current.Active && !current.Points.empty());
    const bool donut = pie.Active && !pie.Points.empty();
    bool lines = false;
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
        lines = lines || ASpec.Series[std::size_t(i)].InLegend || !ASpec.Series[std::size_t(i)].Points.empty();

    // Bars: both slots as the two sets of one series.
    QStringList categories;
    if (bars) {
        c->addSeries(FBars);
        FBaseSet->remove(0, FBaseSet->count());
        FCurrentSet->remove(0, FCurrentSet->count());
        // The current slot's labels name the categories; the base values pair with them by
        // position alone, so both slots must list their points in the same order.
        for (const TChartPoint &p : current.Points) {
            FCurrentSet->append(p.Y);
            categories << p.Label;
        }
        if (base.Active)
            for (const TChartPoint &p : base.Points)
                FBaseSet->append(p.Y);
        FBaseSet->setColor(Rgb(base.Color ? base.Color : ChartColors::BaseBars));
        FCurrentSet->setColor(Rgb(current.Color ? current.Color : ChartColors::Current));
        FBaseSet->setLabel(base.Title);
        FCurrentSet->setLabel(current.Title);
        FBars->setLabelsVisible(current.MarksVisible);
        auto *axis = new QBarCategoryAxis;
        axis->append(categories);
        // The plan's angle and the axis's angle have opposite signs: 90 in the plan is set as -90.
        axis->setLabelsAngle(-ASpec.LabelAngle);
        StyleAxis(axis);
        c->addAxis(axis, Qt::AlignBottom);
        FBars->attachAxis(axis);
        FBottom = axis;
    }

    // The donut.
    if (donut) {
        c->addSeries(FPie);
        // Clearing deletes the old slices together with their hover connections; the new slices
        // below connect afresh.
        FPie->clear();
        for (std::size_t i = 0; i < pie.Points.size(); ++i) {
            const TChartPoint &p = pie.Points[i];
            // A slice cannot have a negative size, so values below zero count as 0. The mark
            // replaces the label when there is one.
            auto *slice = new QPieSlice(p.Mark.isEmpty() ? p.Label : p.Mark, std::max(0.0, p.Y));
            slice->setLabelVisible(pie.MarksVisible);
            slice->setLabelColor(Rgb(ChartColors::Text));
            slice->setBorderColor(Rgb(ChartColors::Background));
            slice->setColor(Palette[int(i) % PaletteSize]);
            const int index = int(i);
            connect(slice, &QPieSlice::hovered, this, [this, index](bool AState) {
                FHoveredBar = AState ? index : -1;
                FHoveredBarSeries = AState ? 1 : -1;
                if (AState && OnSeriesEnter)
                    OnSeriesEnter(1);
                if (!AState && OnSeriesLeave)
                    OnSeriesLeave(1);
            });
            FPie->append(slice);
        }
    }

    // Lines: on dates, or by position with date labels (compared periods).
    if (lines && !bars) {
        // The range covers the points of inactive lines as well, so switching a line on or off
        // does not move the bottom axis.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
            for (const TChartPoint &p : ASpec.Series[std::size_t(i)].Points) {
                lo = std::min(lo, p.X);
                hi = std::max(hi, p.X);
            }
        // No line has a point: the axis still needs a range that is not empty.
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        if (FDateAxis) {
            auto *axis = new QDateTimeAxis;
            axis->setFormat(ChartAxisFormat(ASpec.DateFormat));
            // A single date would give an empty range, so it is stretched to one day.
            axis->setRange(ToQDateTime(lo), ToQDateTime(hi > lo ? hi : lo + 1));
            const double step = ASpec.Increment > 0 ? ASpec.Increment : 1;
            // No more labels than fit without being cut.
            const int fit = std::max(2, width() / 95);
            // The axis spreads its ticks evenly between both ends. For 30 days in steps of 7 this
            // asks for int(30 / 7) + 1 = 5 ticks, but a view 300 pixels wide has room for 300 / 95
            // = 3. The room is never below 2, which keeps the clamp's bounds in order.
            axis->setTickCount(std::clamp(int((hi - lo) / step) + 1, 2, std::min(10, fit)));
            axis->setLabelsAngle(-ASpec.LabelAngle);
            FBottom = axis;
        } else {
            auto *axis = new QCategoryAxis;
            axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
            const std::vector<TChartPoint> &points = ASpec.Series[3].Points;
            const std::size_t fit = std::size_t(std::max(2, width() / 95));
            // Rounded up, so that no more labels are set than fit: 31 points with room for 10 give
            // (31 + 9) / 10 = 4, which labels points 0, 4 and so on to 28. The labels come from
            // slot 3 and stand for all compared lines.
            const std::size_t every = std::max<std::size_t>(1, (points.size() + fit - 1) / fit);
            for (std::size_t i = 0; i < points.size(); i += every)
                axis->append(points[i].Label.isEmpty() ? QString::number(i) : points[i].Label, double(i));
            axis->setRange(lo, hi > lo ? hi : lo + 1);
            axis->setLabelsAngle(-ASpec.LabelAngle);
            FBottom = axis;
        }
        StyleAxis(FBottom);
        c->addAxis(FBottom, Qt::AlignBottom);
        for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i) {
            // A line without points is still added when it belongs in the legend, since the legend
            // takes its markers from the series on the chart.
            const TChartSeriesSpec &plan = ASpec.Series[std::size_t(i)];
            if (!plan.InLegend && plan.Points.empty())
                continue;
            QLineSeries *line = FLines[std::size_t(i)];
            QList<QPointF> points;
            points.reserve(qsizetype(plan.Points.size()));
            for (const TChartPoint &p : plan.Points)
                points << QPointF(ToAxisX(p.X), p.Y);
            // A series is changed only while it is on the chart: a removed one keeps an
            // item of the chart's that no longer works.
            c->addSeries(line);
            line->attachAxis(FBottom);
            // Point settings are stored by index, so those of the previous draw would otherwise
            // apply to the new points.
            line->clearPointsConfiguration();
            line->replace(points);
            line->setName(plan.Title);
            // Adding a series gives it the theme's colour: ours goes on after.
            line->setPen(QPen(plan.Color ? Rgb(plan.Color) : Palette[(i - 5 + PaletteSize) % PaletteSize], 2));
            line->setPointsVisible(true);
            line->setMarkerSize(PointerSize);
            // Only the ends show their pointer.
            for (int k = 1; k + 1 < int(plan.Points.size()); ++k)
                line->setPointConfiguration(k, QXYSeries::PointConfiguration::Visibility, false);
        }
    }

    if (bars || (lines && !bars)) {
        // Bars and lines share one value axis; a donut alone gets none. The axis has to be on the
        // chart before a series can be attached to it.
        FLeft = new QValueAxis;
        StyleAxis(FLeft);
        FLeft->setLabelFormat(QStringLiteral("%.10g"));
        c->addAxis(FLeft, Qt::AlignLeft);
        for (QAbstractSeries *s : c->series())
            if (s != FPie)
                s->attachAxis(FLeft);
        RangeLeftAxis(ASpec);
    }
    ApplyActive(ASpec);
}

// Fits the value axis to the active series. Values from 40 to 100 give 0 to 108, which is then
// widened to round numbers; values from -50 to -10 give -50 to -6.8 first.
void TChartView::RangeLeftAxis(const TChartSpec &ASpec)
{
    if (!FLeft)
        return;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int i = 0; i < TChartSpec::SeriesCount; ++i) {
        const TChartSeriesSpec &s = ASpec.Series[std::size_t(i)];
        // The donut's values are not on this axis, and a hidden line should not stretch it.
        if (i == 1 || !s.Active)
            continue;
        for (const TChartPoint &p : s.Points)
            if (std::isfinite(p.Y)) {
                lo = std::min(lo, p.Y);
                hi = std::max(hi, p.Y);
            }
    }
    if (!std::isfinite(lo)) {
        FLeft->setRange(0, 1);
        return;
    }
    // A positive maximum starts the axis at 0; otherwise the values decide.
    if (hi > 0)
        lo = 0;
    // Values that are all zero leave no height, so the axis gets one unit.
    if (hi <= lo)
        hi = lo + 1;
    FLeft->setRange(lo, hi + (hi - lo) * 0.08);
    FLeft->applyNiceNumbers();
}

// Lines are hidden, not removed, so a change of the Active states needs no new Apply and the
// legend entries survive.
void TChartView::ApplyActive(const TChartSpec &ASpec)
{
    for (int i = TChartSpec::FirstLine; i < TChartSpec::SeriesCount; ++i)
        if (QLineSeries *line = FLines[std::size_t(i)]; chart()->series().contains(line))
            line->setVisible(ASpec.Series[std::size_t(i)].Active);
    // This has to follow the visibility changes: hiding a series also hides its legend marker, and
    // UpdateLegend shows it again.
    UpdateLegend(ASpec);
}

void TChartView::UpdateLegend(const TChartSpec &ASpec)
{
    QLegend *legend = chart()->legend();
    legend->setVisible(ASpec.LegendVisible);
    for (QLegendMarker *marker : legend->markers()) {
        int slot = -1;
        if (auto *line = qobject_cast<QLineSeries *>(marker->series()))
            slot = int(std::find(FLines.begin(), FLines.end(), line) - FLines.begin());
        // Markers of bars and donut keep slot -1, and a line not found in FLines gets the index
        // past its end; both fall through to the general treatment below.
        if (slot >= 0 && slot < TChartSpec::SeriesCount) {
            const TChartSeriesSpec &s = ASpec.Series[std::size_t(slot)];
            // A hidden line keeps its entry, dimmed, so that a click brings it back.
            marker->setVisible(s.InLegend);
            QColor text = Rgb(ChartColors::Text);
            if (!s.Active)
                text.setAlpha(90);
            marker->setLabelBrush(text);
            // The markers can outlive this call, so an earlier connection is dropped first;
            // otherwise one click would call the toggle several times.
            marker->disconnect(this);
            if (ASpec.LegendCheckBoxes)
                connect(marker, &QLegendMarker::clicked, this, [this, slot] {
                    if (OnLegendToggle)
                        OnLegendToggle(slot);
                });
            continue;
        }
        marker->setLabelBrush(Rgb(ChartColors::Text));
        // A bar set without a title gets no entry.
        if (auto *set = qobject_cast<QBarSeries *>(marker->series()); set && marker->label().isEmpty())
            marker->setVisible(false);
    }
    // Both bar sets belong to one series, so the base set's marker can be told apart only by its
    // label. It is shown only if the base slot is both active and in the legend.
    if (const QList<QLegendMarker *> baseMarkers = legend->markers(FBars); !baseMarkers.isEmpty()) {
        const bool baseShown = ASpec.Series[0].InLegend && ASpec.Series[0].Active;
        for (QLegendMarker *marker : baseMarkers)
            if (marker->label() == FBaseSet->label())
                marker->setVisible(baseShown);
    }
}

// The plot area is in chart coordinates and goes through the scene to the view's, the same system
// the mouse positions use.
QRectF TChartView::ChartRect() const
{
    return mapFromScene(chart()->mapToScene(chart()->plotArea())).boundingRect();
}

// Converts a view position to plan values, with X in days on a date axis. The slot must be below
// SeriesCount. Bars, the donut and lines not on the chart give (0, 0), which looks the same as a
// real value there.
QPointF TChartView::ValueAt(const QPointF &APos, int ASeries) const
{
    QAbstractSeries *series = ASeries >= TChartSpec::FirstLine ? FLines[std::size_t(ASeries)] : nullptr;
    if (!series || !chart()->series().contains(series))
        return {};
    const QPointF value = chart()->mapToValue(chart()->mapFromScene(mapToScene(APos.toPoint())), series);
    return {FromAxisX(value.x()), value.y()};
}

// The reverse of ValueAt, with the same limits. A line that is hidden but still on the chart is
// placed as usual.
QPointF TChartView::PositionOf(int ASeries, const TChartPoint &APoint) const
{
    QAbstractSeries *series = ASeries >= TChartSpec::FirstLine ? FLines[std::size_t(ASeries)] : nullptr;
    if (!series || !chart()->series().contains(series))
        return {};
    const QPointF inChart = chart()->mapToPosition(QPointF(ToAxisX(APoint.X), APoint.Y), series);
    return mapFromScene(chart()->mapToScene(inChart));
}

// Enlarges one point's pointer and puts the previous one back; -1, -1 only puts back. It relies on
// Apply having hidden the inner points.
void TChartView::SetSelectedPointer(int ASeries, int AIndex)
{
    if (ASeries == FSelectedSeries && AIndex == FSelectedIndex)
        return;
    if (QLineSeries *old = Line(FSelectedSeries); old && FSelectedIndex >= 0 && FSelectedIndex < old->count()) {
        // Clearing drops both the size and the visibility setting, which leaves the point visible.
        // That is right for the two ends, such as 0 and 4 of five points; an inner point has to be
        // hidden again.
        old->clearPointConfiguration(FSelectedIndex);
        const bool end = FSelectedIndex == 0 || FSelectedIndex + 1 == old->count();
        if (!end)
            old->setPointConfiguration(FSelectedIndex, QXYSeries::PointConfiguration::Visibility, false);
    }
    FSelectedSeries = ASeries;
    FSelectedIndex = AIndex;
    if (QLineSeries *line = Line(ASeries); line && AIndex >= 0 && AIndex < line->count()) {
        line->setPointConfiguration(AIndex, QXYSeries::PointConfiguration::Visibility, true);
        line->setPointConfiguration(AIndex, QXYSeries::PointConfiguration::Size, SelectedPointerSize);
    }
}

// 0 is opaque and 100 invisible: 60 gives an alpha of 255 * 40 / 100 = 102. Only the alpha
// changes, so the line keeps its colour and width.
void TChartView::SetLineTransparency(int ASeries, int APercent)
{
    QLineSeries *line = Line(ASeries);
    if (!line || FTransparency[std::size_t(ASeries)] == APercent)
        return;
    FTransparency[std::size_t(ASeries)] = APercent;
    QPen pen = line->pen();
    QColor color = pen.color();
    color.setAlpha(255 * (100 - APercent) / 100);
    pen.setColor(color);
    line->setPen(pen);
}

// The base and current bars count as two, although they are drawn by one series object.
int TChartView::VisibleSeriesCount() const
{
    int count = 0;
    for (int i = 0; i < TChartSpec::SeriesCount; ++i)
        count += IsSeriesVisible(i) ? 1 : 0;
    return count;
}

bool TChartView::IsSeriesVisible(int ASeries) const
{
    const QList<QAbstractSeries *> shown = chart()->series();
    switch (ASeries) {
    case 0:
        return shown.contains(FBars) && FBaseSet->count() > 0;
    case 1:
        return shown.contains(FPie) && FPie->count() > 0;
    case 2:
        return shown.contains(FBars) && FCurrentSet->count() > 0;
    default:
        break;
    }
    // A line has to be on the chart, switched on and filled; for bars and donut above, being on
    // the chart with values is enough.
    QLineSeries *line = Line(ASeries);
    return line && shown.contains(line) && line->isVisible() && line->count() > 0;
}

// Gives the format as converted by ChartAxisFormat, with "MM" for months. It is empty on an axis
// of categories and before the first Apply.
QString TChartView::BottomFormat() const
{
    if (auto *axis = qobject_cast<QDateTimeAxis *>(FBottom))
        return axis->format();
    return {};
}

void TChartView::mouseMoveEvent(QMouseEvent *AEvent)
{
    QChartView::mouseMoveEvent(AEvent);
    // The position is in view coordinates, as ValueAt expects it.
    if (OnMouseMove)
        OnMouseMove(AEvent->position());
}

void TChartView::leaveEvent(QEvent *AEvent)
{
    QChartView::leaveEvent(AEvent);
    if (OnMouseLeave)
        OnMouseLeave();
}
