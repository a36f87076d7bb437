// What the window's chart, table and export commands read and switch on the frame.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkChartView.h"
#include "Frames/Analyze/zkGridText.h"

#include "Foundation/Project/QRD.h"

#include <QCursor>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>

// Hands out the active grid as cells, passes one project setting through to the QRD and answers
// questions about the chart, the tab, the first document and the column under the mouse. The cells
// come by two paths: the data grid's are built from the kernel with DataTextColumns(), the other
// grids' are written as text and split again at the same separator. Without a project the setting
// reads as false, and setting it does nothing.
TSheetRows TFrameAnalyze::ActiveGridCells(QChar ASeparator) const
{
    const QTableView *grid = GetActiveGrid();
    if (!grid->model() || grid->model()->columnCount() == 0)
        return {};
    if (grid == grdData) {
        TFinance *fin = Fin();
        if (!fin)
            return {};
        const std::vector<TDataTextColumn> columns = DataTextColumns();
        return DataGridCells(*fin, columns, ASeparator);
    }
    // The other grids hold no formulas, and no separator inside a cell.
    return SeparatedTextCells(StringGridToText(*grid, ASeparator), ASeparator);
}

bool TFrameAnalyze::EmptyValueShowInChart() const
{
    return FProject && FProject->QRD() && FProject->QRD()->EmptyValueShowInChart;
}

void TFrameAnalyze::SetEmptyValueShowInChart(bool AValue)
{
    if (FProject && FProject->QRD())
        FProject->QRD()->EmptyValueShowInChart = AValue;
}

QWidget *TFrameAnalyze::ChartControl() const
{
    return FChartView;
}

QString TFrameAnalyze::ChartTitle() const
{
    return FChartView ? FChartView->TitleText() : QString();
}

QString TFrameAnalyze::ActiveTabCaption() const
{
    return TabControl1->tabText(TabControl1->currentIndex());
}

QString TFrameAnalyze::FirstDocumentName() const
{
    if (!FProject || FProject->Documents().empty() || !FProject->Documents().front())
        return {};
    return FProject->Documents().front()->GetName();
}

bool TFrameAnalyze::ColumnIdxByMousePos(int &ACol, int &ARow) const
{
    // Both results start at -1, so a false answer leaves no old position behind.
    ACol = -1;
    ARow = -1;
    const QTableView *grid = GetActiveGrid();
    if (!grid || !grid->model() || !grid->isVisible())
        return false;
    const QPoint pos = grid->viewport()->mapFromGlobal(QCursor::pos());
    // Over the header the column counts, no row.
    const QPoint headerPos = grid->horizontalHeader()->mapFromGlobal(QCursor::pos());
    if (grid->horizontalHeader()->rect().contains(headerPos)) {
        ACol = grid->horizontalHeader()->logicalIndexAt(headerPos.x());
        return ACol >= 0;
    }
    if (!grid->viewport()->rect().contains(pos))
        return false;
    ACol = grid->columnAt(pos.x());
    // Below the last row rowAt() gives -1 while the column still counts, so a caller that needs a
    // row must check ARow as well as the answer.
    if (ACol >= 0)
        ARow = grid->rowAt(pos.y());
    return ACol >= 0;
}
