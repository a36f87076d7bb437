#pragma once

// What the chart beside the views shows, decided without widgets: the ten series
// with their points, labels, marks and roles, the title, the bottom axis and the
// legend; the point under the mouse; the rows and size of a hint callout. The
// chart widget only draws what these say.

#include "Foundation/Vocabulary/QRD.Types.h"
#include "Kernel/KernelFin.h"

#include <QString>

#include <array>
#include <functional>
#include <vector>

// The kind of a series slot; the slots' order is fixed.
enum class TChartSeriesKind { Bar, Donut, Line };

// What the series' points stand for, for the hover.
namespace ChartTags {
constexpr int Single = 0; // a single line, a multi-ratio line or the pie
constexpr int CurrentBars = 1;
constexpr int BaseBars = 2;
constexpr int MultiLine = 4;
constexpr int Compared = 8;
} // namespace ChartTags

// Opaque RGB colours of the chart.
namespace ChartColors {
constexpr quint32 Background = 0xFF404040;
constexpr quint32 Title = 0xFFFAFAFA;
constexpr quint32 Text = 0xFFC7C7C7;
constexpr quint32 BaseBars = 0xFFD3D3D3;
constexpr quint32 Current = 0xFFE7B13B;
constexpr quint32 BaseLine = 0xFFAA66CC;
} // namespace ChartColors

// The marks-tip tool's and the legend's text styles.
enum class TMarksTipStyle { LabelValue, XY };
enum class TLegendTextStyle { RightValue, XAndValueAndText };

struct TChartPoint
{
    // A date (days) on a date axis, the index otherwise (bars, slices, compared lines).
    double X = 0;
    double Y = 0;
    // The axis or slice label.
    QString Label;
    // The text shown at the point; empty: the value.
    QString Mark;
    bool Pointer = false;
    // 0: the series colour.
    quint32 Color = 0;
};

struct TChartSeriesSpec
{
    TChartSeriesKind Kind = TChartSeriesKind::Line;
    std::vector<TChartPoint> Points;
    // What the series shows: one of the three, or none.
    TCluster *ShownCluster = nullptr;
    TParameter *ShownParameter = nullptr;
    TRatio *ShownRatio = nullptr;
    int Tag = ChartTags::Single;
    QString Title;
    bool InLegend = false;
    bool Active = false;
    // 0: the chart's palette.
    quint32 Color = 0;
    bool MarksVisible = false;

    bool ShowsSomething() const { return ShownCluster || ShownParameter || ShownRatio; }
    // The largest X of the points; -inf without points.
    double MaxX() const;
};

struct TChartSpec
{
    static constexpr int SeriesCount = 10;
    static constexpr int FirstLine = 3;
    static constexpr int MaxBars = 25;
    static constexpr int BarLabelLength = 29;
    static constexpr int PieLabelLength = 55;
    static constexpr int PieMarkLength = 20;
    static constexpr int LineTitleLength = 27;

    std::array<TChartSeriesSpec, SeriesCount> Series;
    QString Title;
    // The bottom axis: a date-time format and increment (days, 0: automatic).
    QString DateFormat = QStringLiteral("dd.mm.yyyy");
    double Increment = 0;
    int LabelAngle = 0;
    int LabelSeparation = 10;
    bool LegendVisible = false;
    bool LegendCheckBoxes = false;
    TMarksTipStyle MarksTip = TMarksTipStyle::LabelValue;
    TLegendTextStyle LegendText = TLegendTextStyle::RightValue;
    // The style drawn last.
    TChartStyle DrawnStyle = TChartStyle::None;
    // The parameter of the last multi-line chart, by name (it survives a reload).
    QString TagObject;
    // The pie's or histogram's clusters in the order of their points.
    TClusterList Segments;
    // A draw filled the series (the guards did not stop it).
    bool Drawn = false;

    TChartSpec();
    // Series and segments that point into a kernel forget it; the Active states and
    // TagObject stay.
    void ClearContents();
    // The bottom axis holds dates (not indexes).
    bool DateAxis() const;
};

// What the frame tells the chart builder about itself.
struct TChartFrameState
{
    TFinance *Fin = nullptr;
    TSelectedType SelectedType = TSelectedType::None;
    TCluster *SelectedCluster = nullptr;
    TParameter *SelectedParam = nullptr;
    // The style of a selected parameter and of a selected cluster.
    TChartStyle ParameterStyle = TChartStyle::CompareHistogram;
    TChartStyle ClusterStyle = TChartStyle::Line;
    TRatio *Ratio = nullptr;
    TBarType BarType = TBarType::Auto;
    bool HideLegend = false;
    bool InvertSort = false;
    // The Kanban's active column (an index into the kernel's parameters).
    int ActiveColumn = 0;
    bool OthersDragging = false;
    bool TrendValid = false;
    bool ProjectReloading = false;
    bool DashboardVisible = false;
    bool DashboardUpdating = false;

    // The style of the selection, as the frame reads it.
    TChartStyle ChartStyle() const;
};

// The chart's draw: the frame's state in, the plan changed in place (the Active
// states and the chart's TagObject live from one draw to the next, as on a chart).
class TChartBuilder
{
public:
    TChartSpec &Plan() { return FSpec; }
    const TChartSpec &Plan() const { return FSpec; }

    // Draws ACluster, or what the selection and the active column give. False when
    // a guard stopped the draw; the frame's style may have been corrected (read
    // State() after) and DrawChartStyle set.
    bool DrawChart(TCluster *ACluster, TChartFrameState &AState);
    // The step's format and increment of the bottom axis.
    void SetDateAxisFormat(TBarType AStep);
    // A multi-ratio line of the drawn cluster; false without points.
    bool AddRatioLine(TRatio *ARatio);
    // Fills Segments with the parameter's clusters by the ratio (the bars too with AAddBars).
    void AddSortedByRatio(bool AAddBars);
    // One bar pair of the compared histogram.
    void AddCompareBars(TCluster *ACluster);

    // The index of the last line drawn, of the next free series.
    int NextFree() const { return FNextFree; }
    // The number of points of the last date series drawn.
    int LastSeriesPoints() const { return FLastSeriesPoints; }

private:
    void AddLinePoints(TChartSeriesSpec &ASeries, const std::vector<double> &AValues,
                       const std::vector<TDateTime> &ADates, bool AByIndex);
    bool IsEmptyValue(const TCluster *ACluster) const;

    TChartSpec FSpec;
    TChartFrameState *FState = nullptr;
    TCluster *FCluster = nullptr;
    int FNextFree = TChartSpec::FirstLine;
    int FLastSeriesPoints = 0;
};

// The first AMax characters of a name.
QString ChartLabel(const QString &AName, int AMax);
// The pie slice's mark: the default (empty) up to 20 characters, else the first 20,
// ".. " and the value text.
QString PieSliceMark(const QString &AName, const QString &AValueText);
// The short dates of a period joined by " - ".
QString ChartPeriodTitle(TDate AFrom, TDate ATo, const TFormatSettings &AFormat);

// ---- The hover ----

// The point under the mouse of the line charts: the series and point index to
// describe (-1, -1: none). AMouseX and AMouseY are in the values of ASeriesIndex's
// axes; AYOf gives the mouse's Y in the values of another series (the same axes here).
struct TChartHit
{
    int Series = -1;
    int Index = -1;
};
TChartHit LocateLinePoint(const TChartSpec &ASpec, int ASeriesIndex, double AMouseX, double AMouseY);
// The point index among the X values for a mouse X already taken to a whole unit.
int NearestPointIndex(const std::vector<TChartPoint> &APoints, double AX);

// Chart values of duration ratios are in the kernel's duration unit; the texts want seconds.
double DurationToSeconds(TDurationType AType, double AValue);

// ---- The hint callout ----

// The colour of a hint's value text: "-" red, else "+" green, else the default (0).
quint32 HintValueColor(const QString &AValue);

// The callout's measured size for its rows.
struct THintLayout
{
    double NameWidth = 80;
    double ValueWidth = 80;
    double Width = 0;
    double Height = 0;
    bool LineVisible = false;
};
// AMeasure: the width of a text in the bold size-13 font.
THintLayout HintLayout(const QString &AHeader, const THintList &ARows, double ARowHeight, double AHeaderHeight,
                       const std::function<double(const QString &)> &AMeasure);
// The header, a line feed, and per row its name, the separator, its value and a line feed.
QString HintToClipboardString(const QString &AHeader, const THintList &ARows, QChar ASeparator);

// Where the callout goes: AAnchor in chart coordinates, the hint's size, the chart's size.
struct THintPlacement
{
    double X = 0;
    double Y = 0;
    double CalloutOffset = 1;
    // The callout points left, else right.
    bool PointsLeft = true;
};
THintPlacement PlaceChartHint(double AAnchorX, double AAnchorY, double AHintWidth, double AHintHeight,
                              double ACalloutLength, double AChartWidth, double AChartHeight);
