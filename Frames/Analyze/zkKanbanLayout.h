#pragma once

// What the Kanban shows, decided without widgets: the lanes (one per analysed
// column) with their headers, widths and cell texts, each cell's painting as plain
// data, the place of the "Others" panel, and the info panel's rows. The grid and its
// delegate only draw what these say.

#include "Frames/Analyze/zkCellDraw.h"

#include "Kernel/KernelFin.h"

#include <QHash>
#include <QRect>
#include <QStringList>

#include <functional>
#include <vector>

// A kernel object named by its column and cluster, found again after every change of
// the kernel's structure (a reload, a column removed, options applied), so the frame
// never holds a pointer to a freed cluster.
struct TObjectRef
{
    enum class TKind { None, All, Parameter, Cluster };

    TKind Kind = TKind::None;
    QString Parameter;
    QString Cluster;

    static TObjectRef OfParameter(const TParameter *AParameter);
    // The all-rows cluster (no column) counts as All.
    static TObjectRef OfCluster(const TFinance &AFin, const TCluster *ACluster);

    bool IsNone() const { return Kind == TKind::None; }
    // The column of a Parameter or Cluster reference, when it is still analysed.
    TParameter *ResolveParameter(TFinance &AFin) const;
    // All, or the visible cluster (else "Others", else any cluster) of that name.
    TCluster *ResolveCluster(TFinance &AFin) const;
    bool operator==(const TObjectRef &) const = default;
};

// ---- Lanes ----

struct TKanbanColumn
{
    QString ParameterName;
    QString Header;
    double Width = 350;
    // Text width (size 16) of the longest cluster name; the name box follows it.
    double TagFloat = 0;
    // The width the widest name of the lane takes as drawn, with its gap to the values:
    // the name boxes of the lane are no narrower, so no name runs into its values.
    double NameWidth = 0;
    bool Visible = true;
    QStringList Cells;
};

struct TKanbanLayout
{
    static constexpr double DefaultWidth = 350;
    static constexpr int MaxNameLength = 29;
    static constexpr int RowHeightBars = 36;
    static constexpr int RowHeightPlain = 20;

    double RowHeight = RowHeightPlain;
    // One more than the longest lane, so every lane ends with an empty row.
    int RowCount = 1;
    std::vector<TKanbanColumn> Columns;
};

// The time column's header reads "Period - " and its name.
QString KanbanHeader(const TFinance &AFin, const TParameter *AParameter);
// The first 29 characters of a cluster's name.
QString KanbanName(const QString &AName);
// The width a cell name takes as the Kanban draws it at its largest (under the mouse;
// the total row's name as the bold Total text), with the gap to the values.
double KanbanNameWidth(const ICellCanvas &AMeasure, const QString &AName);
// ARemembered: header -> width of the grid's columns before the refill (they win over
// the project file's widths). AApplyColVisible: the columns' stored visibility applies
// (a project from a data file).
TKanbanLayout BuildKanbanLayout(TFinance &AFin, bool AIsBars, const QHash<QString, double> &ARemembered,
                                bool AApplyColVisible, const ICellCanvas &AMeasure, const TCellDraw &ADraw);

// The first cluster of a lane; null for a lane without clusters (no index error).
TCluster *FirstClusterOf(TParameter *AParameter);
// The column may be hidden: a parameter index that is neither the date nor the amount column.
bool IsCanHideColumn(TFinance &AFin, int AColumnIndex);

// ---- One cell ----

// What a cell is painted from, besides the kernel.
struct TKanbanCellContext
{
    int Column = 0;
    int Row = 0;
    QRectF Bounds;
    QString Header;
    double TagFloat = 0;
    double NameWidth = 0;
    bool Selected = false;
    bool Focused = false;
    bool Hover = false;
    // The selection is this column's parameter.
    bool ParameterSelected = false;
    // The selection is a cluster (bars compare against it).
    TCluster *SelectedCluster = nullptr;
    bool IsBars = false;
    double AllConv = 0;
    bool ScoringMode = false;
    TRatio *ScoringRatio = nullptr;
    const TStatusesFunnel *Statuses = nullptr;
    // The value text and percentage of a cluster's bar against the selected one;
    // none: no bars line.
    std::function<bool(TCluster *ACluster, TCluster *ABarCluster, QString &AText, double &APercent)> CalcBar;
};

struct TKanbanCellSpec
{
    static constexpr TAlphaColor TotalBack = 0xFF404040;
    static constexpr TAlphaColor TimeBack = 0xFF555555;
    static constexpr TAlphaColor SelectedBack = 0xFF7C5C3B;
    static constexpr TAlphaColor ParameterBack = 0xFF936639;
    static constexpr TAlphaColor NameColor = 0xFFD3D3D3;
    static constexpr TAlphaColor White = 0xFFFFFFFF;
    static constexpr TAlphaColor ValueColor = 0xFF00FFFF;
    static constexpr TAlphaColor DarkText = 0xFF404040;
    static constexpr TAlphaColor Plus = 0xFF7FFF00;
    static constexpr TAlphaColor Minus = 0xFFFFB6C1;
    static constexpr TAlphaColor Opened = 0xFFFFFF00;
    static constexpr TAlphaColor Won = 0xFFC9E3D0;
    static constexpr TAlphaColor Lost = 0xFFFF5543;
    static constexpr TAlphaColor Near = 0xFFAA66CC;
    static constexpr TAlphaColor BarLess = 0xFFBF6056;
    static constexpr TAlphaColor BarTextColor = 0xFFFFFFF0;
    static constexpr TAlphaColor FrameColor = 0xFFFAD201;
    // Names and values at 13, under the mouse at 14; the total row's name one larger and bold.
    static constexpr double FontSizeNormal = 13;
    static constexpr double FontSizeHover = 14;
    // Between a name and the first value.
    static constexpr double NameGap = 4;

    bool Painted = false;
    // The bounds grown by 3 on every side; every fill covers it, in order.
    QRectF Area;
    std::vector<TAlphaColor> Fills;
    bool Bright = false;
    QString Name;
    TAlphaColor NameColor_ = NameColor;
    QRectF NameBox;
    // Where the name's text is laid out: the name box, moved so that the name stands
    // on the values' baseline when its font differs from theirs (the total row).
    QRectF NameRect;
    double FontSize = 13;
    std::vector<CellDraw::TCellValue> Values;
    QRectF ValuesRect;
    bool HasScoringBar = false;
    QRectF ScoringBar;
    TAlphaColor ScoringColor = 0;
    bool HasBarsLine = false;
    QRectF BarsRect;
    double BarValue = 0;
    double BarBase = 0;
    QString BarText;
    QString Arrow;
    TAlphaColor ArrowColor = 0;
    bool HasFrame = false;
    TAlphaColor FrameColor_ = FrameColor;
};

// The trend of the cluster is invalid and the ratio shows a trend.
bool IsTrendInvalid(const TCluster *ACluster, const TRatio *ARatio);
TKanbanCellSpec BuildKanbanCellSpec(TFinance &AFin, const TKanbanCellContext &AContext, const ICellCanvas &AMeasure);
// Draws a cell as its layout says; the painter's widths restart at row 0 of each lane.
void DrawKanbanCell(TCellDraw &ADraw, ICellCanvas &ACanvas, const TKanbanCellSpec &ASpec, int ARow);

// ---- The "Others" panel ----

struct TOthersPlacement
{
    bool Visible = false;
    // Row of the lane's last cluster (the panel sits below it).
    int Row = -1;
    QRect Bounds;
};

// ACellRect(ARow): the content rectangle of a cell of the lane. AHeaderOffset is the
// height between the panel's parent's top and the content's top (the original's 28
// for a grid with its 26-unit header).
TOthersPlacement PlaceOthersPanel(TFinance &AFin, int AColumn, TParameter *ASelectedParameter,
                                  const std::function<QRect(int ARow)> &ACellRect, QPoint AScroll, int AVisibleHeight,
                                  int ARowHeight, int AHeaderOffset);

// ---- The info panel ----

struct TInfoRow
{
    QString Name;
    QString Value;
    bool operator==(const TInfoRow &) const = default;
};

struct TInfoRows
{
    // Nothing to show: the panel keeps its rows.
    bool Keep = true;
    std::vector<TInfoRow> Rows;
};

// A selected cluster: a title row and one row per info ratio; a selected parameter:
// its statistics.
TInfoRows BuildInfoRows(TFinance &AFin, TCluster *ACluster, TParameter *AParameter);
