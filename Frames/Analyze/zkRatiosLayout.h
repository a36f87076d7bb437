#pragma once

// What the Ratios view shows, decided without widgets: the table of one column's
// clusters against the chosen ratios (normal or transposed), the texts of its
// cells, the widths and order the project file keeps, and how each value cell,
// header and fixed-column cell is painted, as a list of plain drawing steps. The
// grids and their delegates only draw what these say.

#include "Frames/Analyze/zkCellDraw.h"
#include "Frames/Analyze/zkKanbanLayout.h"

#include "Kernel/KernelFin.h"

#include <QStringList>

#include <optional>
#include <vector>

class TQRDCustomRatios;

// ---- The table ----

// A row or a column of the grid. Rows of the normal layout and columns of the
// transposed one show a cluster; the others show a ratio. Each keeps what it shows,
// so a selection or a drill-down never looks a shown title up.
struct TRatiosLine
{
    QString Title;
    TObjectRef Cluster;
    QString RatioName;
    // The kernel's all-rows cluster (shown as the Total text).
    bool IsTotal = false;
    // Columns: the width and the ratio's position in the table.
    double Width = 175;
    int Tag = 0;
};

struct TRatiosLayout
{
    // Half the default Kanban column width.
    static constexpr double ColumnWidth = 175;
    static constexpr int RowHeight = 36;
    static constexpr int HeaderHeight = 60;
    static constexpr int HeaderHeightCompare = 76;
    static constexpr double FixedWidth = 209;

    bool Transposed = false;
    // The fixed column's header: the parameter's name.
    QString FixedHeader;
    std::vector<TRatiosLine> Rows;
    std::vector<TRatiosLine> Columns;
    // [row][column] texts of the value cells (copying and export read them too).
    std::vector<QStringList> Cells;
};

// The column the tab shows when none is chosen: the source column named by the
// Responsible text, else the first analysed one; null without any.
TParameter *RatiosDefaultParameter(TFinance &AFin);

// Refills (AReload) or only re-sorts the ratio table of the column. While the table
// is built, the column shows at least "ClustersNumberInTables" clusters; without a
// sort column it gets its own number back afterwards (with one, the larger number
// stays). The values of all its cells are worked out together first.
// AReverse: after a reload, the sort direction wanted (none: the one the table had);
// a re-sort without reload reverses on the same column as the kernel does.
void FillRatiosTable(TFinance &AFin, TParameter *AParameter, TPropertiesArr &ATable, bool AReload,
                     const QString &ASortName, std::optional<bool> AReverse = std::nullopt);

// The texts of the grid: a plain number without formatting, else the short value
// text, or the value with its change arrow when periods are compared.
QString RatiosCellText(const TFinance &AFin, const TCellInfo *ACell, bool AClearValues);

TRatiosLayout BuildRatiosLayout(TFinance &AFin, TParameter *AParameter, const TPropertiesArr &ATable, bool ATransposed,
                                bool AClearValues);

// The table cell behind a grid cell (row and value column of the layout); null outside.
TCellInfo *RatiosCellOf(const TPropertiesArr &ATable, bool ATransposed, int ARow, int ACol);

// The stored width of the ratio's project-file definition, else 175.
double RatioColumnWidth(const TRatio *ARatio);
// A width other than 175 goes into the definition; true when it was stored.
bool StoreRatioWidth(TRatio *ARatio, double AWidth);

// After a ratio column was dragged from AFromIndex to AToIndex (AHeaders: the column
// headers in their new order), the custom ratio of that column moves to the place of
// its new neighbour among the custom ratios. False when the column shows no custom ratio.
bool MoveCustomRatio(TQRDCustomRatios &ARatios, const QStringList &AHeaders, int AFromIndex, int AToIndex);

// The cluster a Total row or column stands for when it is selected: the first
// cluster of the date column, else the parameter's cluster named Total.
TCluster *TotalSelectionCluster(TFinance &AFin, TParameter *AParameter);

// ---- Painting ----

// One drawing step of a cell or header.
struct TPaintOp
{
    enum class TKind { Fill, Text };
    TKind Kind = TKind::Fill;
    QRectF Rect;
    TAlphaColor Color = 0;
    double Radius = 0;
    double Opacity = 1;
    QString Text;
    TTextStyle Style;
};
using TPaintOps = std::vector<TPaintOp>;

namespace RatiosColors {
constexpr TAlphaColor RowOdd = 0xFF383838;
constexpr TAlphaColor RowEven = 0xFF404040;
constexpr TAlphaColor SelectedRow = 0xFF936639;
constexpr TAlphaColor FocusedCell = 0xFF7C5C3B;
constexpr TAlphaColor Text = 0xFFC7C7C7;
constexpr TAlphaColor Values = 0xFF00FFFF;
constexpr TAlphaColor Fixed = 0xFFFAFAFA;
constexpr TAlphaColor BarPositive = 0xFF999999;
constexpr TAlphaColor BarNegative = 0xFFBF6056;
constexpr TAlphaColor Rise = 0xFF7FFF00;
constexpr TAlphaColor RiseBright = 0xFF2A726F;
constexpr TAlphaColor Fall = 0xFFFFB6C1;
constexpr TAlphaColor FallBright = 0xFFFF5543;
constexpr TAlphaColor HeaderTotal = 0xFFFAFAFA;
constexpr TAlphaColor DarkText = 0xFF404040;
constexpr TAlphaColor FixedHeader = 0xFFE7B13B;
constexpr TAlphaColor StageText = 0xFFD3D3D3;
} // namespace RatiosColors

// The row background of a grid row.
TAlphaColor RatiosRowColor(int ARow);

// What a value cell is painted from.
struct TRatioCellContext
{
    QRectF Bounds;
    int Row = 0;
    int Column = 0;
    bool Selected = false;
    bool Focused = false;
    const TCellInfo *Cell = nullptr;
    // The grid's text of the cell.
    QString Text;
    bool IsTotal = false;
    // The column's ratio (its Max scales the bars).
    const TRatio *Ratio = nullptr;
    bool Comparing = false;
    double FontSize = 13;
    // The Ratios grid; false for the cross table, whose corner cell (column 1 of
    // its total row) gets no bar and whose inner cells scale by MaxInClusters.
    bool RatiosGrid = true;
};

// The width of the cell's bar area; the cell text keeps its room.
QRectF CellBarRect(const QRectF &ABounds, const QString &AText, bool AComparing);
bool IsPercentOrAverageCell(const TRatioCellContext &AContext);
TPaintOps BuildRatioCellSpec(const TRatioCellContext &AContext);

// What a header of a value column is painted from (normal layout).
struct TRatioHeaderContext
{
    QRectF Bounds;
    QString Header;
    const TRatio *Ratio = nullptr;
    const TCellInfo *Total = nullptr;
    bool Comparing = false;
    // The table is sorted by this column, and reversed.
    bool Sorted = false;
    bool Reverse = false;
};

// The ratio's own colour; none for an empty text or one that is no colour.
std::optional<TAlphaColor> RatioColor(const TRatio *ARatio);
// A stored colour text: a colour name, "#AARRGGBB", or the original platform's forms
// ("claRed", "$FFFF0000", "xFFFF0000"); none for an empty or unknown text.
std::optional<TAlphaColor> ColorOfText(const QString &AText);
// The large total text of a header (with the ratio's symbol in its range).
QString HeaderTotalText(const TCellInfo *ATotal, const TRatio *ARatio);
// The name as the header shows it: the sort marker, and cut with ".." when it would
// take more than about two lines.
QString HeaderNameText(const ICellCanvas &AMeasure, const TRatioHeaderContext &AContext);
TPaintOps BuildRatioHeaderSpec(const TRatioHeaderContext &AContext, const ICellCanvas &AMeasure);

// What a cell of the fixed column is painted from (normal layout).
struct TRatioFixedContext
{
    QRectF Bounds;
    int Row = 0;
    QString Text;
    bool IsTotal = false;
    bool Selected = false;
    TParameter *Parameter = nullptr;
    // The row's cluster (its stage colour goes with it).
    TCluster *Cluster = nullptr;
    const TStatusesFunnel *Statuses = nullptr;
    double FontSize = 13;
};
TPaintOps BuildRatioFixedSpec(const TRatioFixedContext &AContext);

// The lines of a text wrapped at word ends into AWidth.
QStringList WrapText(const ICellCanvas &AMeasure, const QString &AText, double ASize, double AWidth);
void DrawPaintOps(ICellCanvas &ACanvas, const TPaintOps &AOps);
