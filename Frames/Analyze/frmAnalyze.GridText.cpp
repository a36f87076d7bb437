// The analysis frame's grids as text: the active grid for the clipboard, files and
// reports, the copy commands and the summary the developer self-test logs.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkDataView.h"
#include "Frames/Analyze/zkGridText.h"

#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>

namespace {

// The columns a grid shows, in the order shown.
QList<int> ShownColumns(const QTableView &AGrid)
{
    QList<int> columns;
    const QHeaderView *header = AGrid.horizontalHeader();
    const int count = AGrid.model() ? AGrid.model()->columnCount() : 0;
    // Walks the positions on screen and turns each into the model's column number, so a dragged
    // column comes out where the user put it. With four columns, 2 dragged to the front and 0
    // hidden, the positions read 2, 0, 1, 3 and the result is 2, 1, 3.
    for (int v = 0; v < count; ++v) {
        const int logical = header->logicalIndex(v);
        if (logical >= 0 && !AGrid.isColumnHidden(logical))
            columns << logical;
    }
    return columns;
}

void ToClipboard(const QString &AText)
{
    // An empty text goes there as well: what was copied before is replaced.
    CopyValueToClipboard(QVariant(AText.isNull() ? QStringLiteral("") : AText));
}

} // namespace

// A tab not named here answers with sgAnalysis, so ActiveGridToString() and CopyCell() use the
// result without a null check.
QTableView *TFrameAnalyze::GetActiveGrid() const
{
    const QString tab = ActiveViewTab();
    if (tab == QLatin1String("tbFastPivot"))
        return sgFastPivot;
    if (tab == QLatin1String("tbData"))
        return grdData;
    if (tab == QLatin1String("tbCrossTable"))
        return sgCrossTable;
    if (tab == QLatin1String("tbRobot"))
        return sgRobot;
    return sgAnalysis;
}

QString TFrameAnalyze::ActiveGridToString(QChar ASeparator, bool ALinkFormulas) const
{
    const QTableView *grid = GetActiveGrid();
    if (!grid->model() || grid->model()->columnCount() == 0)
        return {};
    // The data grid's text is built from the kernel and can carry link formulas; ALinkFormulas has
    // no effect on the other grids.
    if (grid == grdData)
        return GridToText(ASeparator, ALinkFormulas);
    return StringGridToText(*grid, ASeparator);
}

// Hidden columns stay out. In the Ratios table that takes out the model's column 0, which
// sgFastPivot hides, so the fixed grid's model is passed along to supply it.
QString TFrameAnalyze::StringGridToText(const QTableView &AGrid, QChar ASeparator) const
{
    if (!AGrid.model())
        return {};
    // The Ratios table's first column is frozen in a grid of its own.
    if (&AGrid == sgFastPivot)
        return StringGridText(*AGrid.model(), ShownColumns(AGrid), ASeparator, 0, sgFastPivotFixed->model());
    return StringGridText(*AGrid.model(), ShownColumns(AGrid), ASeparator);
}

QString TFrameAnalyze::GridToText(QChar ASeparator, bool ALinkFormulas) const
{
    TFinance *fin = Fin();
    if (!fin)
        return {};
    const std::vector<TDataTextColumn> columns = DataTextColumns();
    return DataGridText(*fin, columns, ASeparator, ALinkFormulas);
}

void TFrameAnalyze::CopyActiveGrid()
{
    // Spreadsheets open the clipboard's record links.
    ToClipboard(ActiveGridToString(QLatin1Char('\t'), true));
}

void TFrameAnalyze::CopyPropertiesGrid()
{
    ToClipboard(StringGridToText(*sgInfo, QLatin1Char('\t')));
}

void TFrameAnalyze::CopyCell()
{
    const QTableView *grid = GetActiveGrid();
    if (grid == grdData) {
        ToClipboard(DataCellText());
        return;
    }
    // Without a current cell inside the model an empty text is copied, which still replaces what
    // the clipboard held.
    const QModelIndex current = grid->currentIndex();
    const QAbstractItemModel *model = grid->model();
    QString text;
    if (model && current.isValid() && current.row() < model->rowCount() && current.column() < model->columnCount())
        text = current.data().toString();
    ToClipboard(text);
}

// AList is emptied first. Each group follows a heading line, the info rows are written as
// name=value, and the active grid's text is one entry however many lines it has.
void TFrameAnalyze::DumpFormSummary(QStringList &AList) const
{
    AList.clear();
    AList << QStringLiteral("Data  columns:");
    if (const QAbstractItemModel *data = grdData->model())
        for (int c = 0; c < data->columnCount(); ++c)
            AList << data->headerData(c, Qt::Horizontal).toString();
    AList << QStringLiteral("Full Pivot Columns:");
    for (const TKanbanColumn &column : FKanban.Columns)
        AList << column.Header;
    for (const auto &[name, value] : InfoRows())
        AList << name + QLatin1Char('=') + value;
    AList << QStringLiteral("Full Pivot:") << QStringLiteral("Active grid:")
          << ActiveGridToString(QLatin1Char('\t'), true);
}

void TFrameAnalyze::CreareReportToExcel()
{
    if (!Settings || !Settings->Checks().IsExcelInstalled())
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ExcelIsRequired);
}

void TFrameAnalyze::CreateReportToWord()
{}

// Lists the data grid's columns in the order on screen, each as the number of its source column.
// GridToText() and ActiveGridCells() both build on it, so text and cell exports hold the same
// columns.
std::vector<TDataTextColumn> TFrameAnalyze::DataTextColumns() const
{
    std::vector<TDataTextColumn> columns;
    const QHeaderView *header = grdData->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int c = header->logicalIndex(visual);
        // The row numbers, hidden columns and columns without a source column stay out.
        const TDataColumn *column = FDataModel->ColumnAt(c);
        if (!column || grdData->isColumnHidden(c) || column->Source < 0 || !FDataModel->ParameterAt(c))
            continue;
        columns.push_back({column->Source, {}});
    }
    // The link fetched here is kept as the column's template. Columns for which the document gives
    // none keep the empty template set above, and without an active document that holds for all of
    // them.
    if (TDocument *document = FProject->ActiveDocument())
        for (TDataTextColumn &column : columns) {
            QString link;
            if (document->TryPKColumnValueToUrl(column.Source, -1, link))
                column.LinkTemplate = link;
        }
    return columns;
}

QString TFrameAnalyze::DataCellText() const
{
    TFinance *fin = Fin();
    const QModelIndex current = grdData->currentIndex();
    if (!fin || !current.isValid())
        return {};
    const std::vector<int> &rows = fin->InitialDataFiltered();
    if (rows.empty() || current.row() >= int(rows.size()))
        return {};
    // The grid's row is a position in the filtered list, whose entry is the source row. With a
    // list of 4, 7, 9 and current row 1, source is 7, and column 0 copies 7.
    const int source = rows[std::size_t(current.row())];
    if (current.column() == 0)
        return QString::number(source);
    const TDataColumn *column = FDataModel->ColumnAt(current.column());
    // Outside the table the kernel's cell is empty.
    return column ? fin->CellText(source, column->Source) : QString();
}
