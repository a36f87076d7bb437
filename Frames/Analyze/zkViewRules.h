#pragma once

// Saved views without widgets: what the frame's presentation writes into a view of
// the project file, and the look-ups that apply one (its cluster, its chart ratio,
// the ratios' display flags, what the default view takes over from another view).

#include "Foundation/Project/QRD.h"
#include "Kernel/KernelFin.h"

#include <QStringList>

#include <optional>

// The frame's presentation as a view stores it.
struct TViewFrameState
{
    // The component name of the active tab ("tbFullPivot", ...).
    QString TabName;
    TSelectedType SelectedType = TSelectedType::None;
    // The selected parameter (a whole column), when SelectedType is Parameter.
    TParameter *SelectedParam = nullptr;
    // The last selected cluster; null when none was selected.
    TCluster *SelectedCell = nullptr;
    // The column of the Ratios view, when one is chosen.
    TParameter *RatiosParameter = nullptr;
    QString SortByRatiosTab;
    TChartStyle ClusterStyle = TChartStyle::Line;
    TChartStyle ParameterStyle = TChartStyle::CompareHistogram;
    TChartStyle DrawStyle = TChartStyle::None;
    // The chart ratio and the scoring ratio; null for none.
    TRatio *Ratio = nullptr;
    TRatio *RatioScoring = nullptr;
    TBarType BarType = TBarType::Auto;
    bool ChangeColumsRows = false;
    bool LeadersInRed = false;
    bool InvertSort = false;
    // The ratio names of the multi-ratio chart's active series, in series order.
    QStringList ChartRatios;
    // The cross table's combos; none: no valid selection (the field stays).
    std::optional<QString> CrossRows;
    std::optional<QString> CrossColumns;
    std::optional<QString> CrossRatios;
    bool IsBars = false;
};

// The cross table's choices a view restores.
struct TCrossTableChoice
{
    QString Rows;
    QString Columns;
    QString Ratios;
};

// Writes the presentation into AView (the kernel gives the filter, the ratios and
// the bar share). The data columns are the caller's.
void WriteView(TFinance &AFin, const TViewFrameState &AState, TQRDView &AView);

// The kernel cluster a view's Cluster element names: its parameter, then its cluster;
// null when either name is empty or not found.
TCluster *FindViewCluster(TFinance &AFin, const TQRDCluster *ACluster);

// The kernel ratio a view's chart ratio (stored in English) stands for: the one named
// by its translation into the current language; null when none.
TRatio *FindViewChartRatio(TFinance &AFin, const QString &AChartRatio);

// The display flags of the view's ratios go to the kernel's ratios that are not
// standard and have an item of their English name; the others keep theirs.
void ApplyRatioViews(TFinance &AFin, const TQRDRatiosViews &ARatioViews);

// A view other than the default view (the list's first) hands its trigger and its
// chart ratios to the default view; the default view itself changes nothing.
void CopyViewToDefault(TQRDViews &AViews, const TQRDView &AView);

// The Data column width a view stores: none for the default width (175).
std::optional<float> StoredDataColumnWidth(double AWidth);
