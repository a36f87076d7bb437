#pragma once

// The cross table without widgets: which parameters and ratio its combos choose, the
// grid it shows of the kernel's table (titles, headers with the sort marker, cell
// texts, widths), what a double click drills into, and how a cell is painted.

#include "Frames/Analyze/zkKanbanLayout.h"
#include "Frames/Analyze/zkRatiosLayout.h"

#include "Kernel/KernelFin.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

// The items of the rows, columns and ratios combos (-1: none).
struct TCrossChoice
{
    int Rows = -1;
    int Columns = -1;
    int Ratio = -1;

    bool operator==(const TCrossChoice &) const = default;
};

// The first fill (ARemembered.Rows -1) crosses parameter 0 with 1, or 2 with 3 when
// there are four or more; later fills keep the remembered items, a ratio beyond the
// list falling back to the first.
TCrossChoice CrossTableChoice(const TCrossChoice &ARemembered, int AParameters, int ARatios);

// The combos stand where the first fill puts them for four or more parameters.
bool IsDefaultCrossChoice(const TCrossChoice &AChoice);

// A row of the grid, or a grid column from 1 on: the cluster it shows (none for the
// totals).
struct TCrossLine
{
    QString Title;
    TObjectRef Cluster;
    bool IsTotal = false;
};

struct TCrossLayout
{
    static constexpr double TitleWidth = 175;
    static constexpr double ValueWidth = 175;
    static constexpr int RowHeight = 36;

    std::vector<TCrossLine> Rows;
    // Grid column 1 + k shows cell k of the rows: the total, then the column clusters.
    std::vector<TCrossLine> Columns;
    // The headers as shown: the sort marker before the title.
    QStringList Headers;
    // [row][k]
    std::vector<QStringList> Cells;
    double ValueColumnWidth = ValueWidth;
};

// The total column, then one column per cluster of the column parameter, in order.
std::vector<TCrossLine> CrossColumnLines(const TFinance &AFin, TParameter *AColumns);

// "▲ " for the table's sort column when reversed, "▼ " for it otherwise, else empty.
QString CrossSortMarker(const TCrossArr &ATable, int AIndex);

TCrossLayout BuildCrossLayout(const TFinance &AFin, const TCrossArr &ATable, const std::vector<TCrossLine> &AColumns,
                              bool AClearValues);

// What a double click on grid cell (ACol, ARow) does.
struct TCrossDrill
{
    // The temporary filter: A, and B too when set.
    TCluster *A = nullptr;
    TCluster *B = nullptr;
    // No cluster, default combos: the Data tab without a filter.
    bool Unfiltered = false;
};
TCrossDrill CrossDrillDown(TFinance &AFin, const TCrossLayout &ALayout, int ACol, int ARow, bool ADefaultChoice);

// Column 0 of the grid: the row's background and its title, the total row bold at
// the trailing edge.
TPaintOps BuildCrossTitleSpec(const QRectF &ABounds, int ARow, const QString &ATitle, bool ASelected, bool AFocused);

// Column 0 the titles, then the cells; headers as the layout says.
class TCrossModel final : public QAbstractTableModel
{
public:
    TCrossModel(const TCrossLayout &ALayout, QObject *AParent) : QAbstractTableModel(AParent), FLayout(ALayout) {}

    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &AParent = {}) const override
    {
        return AParent.isValid() ? 0 : int(FLayout.Rows.size());
    }
    int columnCount(const QModelIndex &AParent = {}) const override
    {
        return AParent.isValid() || FLayout.Rows.empty() ? 0 : int(FLayout.Columns.size()) + 1;
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    const TCrossLayout &FLayout;
};
