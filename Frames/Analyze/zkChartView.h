#pragma once

// The chart widget beside the views: draws a TChartSpec with the chart library
// (its ten slots as a bar series of two sets, a donut and seven lines) in the
// dark theme, and reports the mouse, the hovered series and the legend's clicks.

#include "Frames/Analyze/zkChartSpec.h"

#include <QtCharts/QChartView>

#include <array>
#include <functional>

class QAbstractAxis;
class QBarSeries;
class QBarSet;
class QLineSeries;
class QPieSeries;
class QValueAxis;

class TChartView : public QChartView
{
    Q_OBJECT

public:
    explicit TChartView(QWidget *AParent = nullptr);

    // Draws the plan (the plan must outlive the next Apply: hovers read it).
    void Apply(const TChartSpec &ASpec);
    // Shows or hides the series by the plan's Active states (a legend click).
    void ApplyActive(const TChartSpec &ASpec);
    // The plot rectangle in the view's coordinates.
    QRectF ChartRect() const;
    // The values of a slot's axes at a point of the view; X in the plan's units.
    QPointF ValueAt(const QPointF &APos, int ASeries) const;
    // The view position of a slot's point.
    QPointF PositionOf(int ASeries, const TChartPoint &APoint) const;
    // The pointer of one line point shown as the selected one (-1, -1: none).
    void SetSelectedPointer(int ASeries, int AIndex);
    int SelectedPointerSeries() const { return FSelectedSeries; }
    int SelectedPointerIndex() const { return FSelectedIndex; }
    // The dashboard's title: 36 points in #AA66CC, centred, with a subtitle of 24
    // points; off gives the chart its own title look and the plan's title back.
    void SetDashboardTitle(bool AOn);
    bool DashboardTitle() const { return FDashboardTitle; }
    // The title text and the subtitle below it (shown with the dashboard's look).
    void SetTitles(const QString &ATitle, const QString &ASubtitle);
    QString TitleText() const { return FTitle; }
    QString SubtitleText() const { return FSubtitle; }

    // The line's transparency in percent (0: opaque).
    void SetLineTransparency(int ASeries, int APercent);
    int LineTransparency(int ASeries) const { return FTransparency[std::size_t(ASeries)]; }

    // Series shown now (attached to the chart and visible).
    int VisibleSeriesCount() const;
    bool IsSeriesVisible(int ASeries) const;
    // The bottom axis's label format as the library takes it ("MMM yyyy"), or empty.
    QString BottomFormat() const;
    QAbstractAxis *BottomAxis() const { return FBottom; }
    QValueAxis *LeftAxis() const { return FLeft; }
    QLineSeries *Line(int ASeries) const;
    QPieSeries *Pie() const { return FPie; }
    QBarSeries *Bars() const { return FBars; }

    // The bar or slice under the mouse of a slot (-1: none).
    int HoveredBar() const { return FHoveredBar; }
    int HoveredBarSeries() const { return FHoveredBarSeries; }

    std::function<void(const QPointF &)> OnMouseMove;
    std::function<void()> OnMouseLeave;
    std::function<void(int ASeries)> OnSeriesEnter;
    std::function<void(int ASeries)> OnSeriesLeave;
    std::function<void(int ASeries)> OnLegendToggle;

protected:
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    void UpdateLegend(const TChartSpec &ASpec);
    void ShowTitles();
    void RangeLeftAxis(const TChartSpec &ASpec);
    double ToAxisX(double AX) const;
    double FromAxisX(double AX) const;

    QBarSeries *FBars = nullptr;
    // Slot 0 (base) and slot 2 (current).
    QBarSet *FBaseSet = nullptr;
    QBarSet *FCurrentSet = nullptr;
    QPieSeries *FPie = nullptr;
    std::array<QLineSeries *, TChartSpec::SeriesCount> FLines{};
    QAbstractAxis *FBottom = nullptr;
    QValueAxis *FLeft = nullptr;
    bool FDateAxis = false;
    const TChartSpec *FSpec = nullptr;
    int FSelectedSeries = -1;
    int FSelectedIndex = -1;
    std::array<int, TChartSpec::SeriesCount> FTransparency{};
    int FHoveredBar = -1;
    int FHoveredBarSeries = -1;
    bool FDashboardTitle = false;
    QString FTitle;
    QString FSubtitle;
};

// The kernel's date format ("dd mmm yyyy") as the chart library writes it ("dd MMM yyyy").
QString ChartAxisFormat(const QString &AFormat);
