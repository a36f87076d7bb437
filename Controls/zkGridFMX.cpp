/*
 * Joins a table widget and a combo box into one editable table. Selecting a cell stores its
 * position in the combo's tag and hides the combo, and the OnSelectCell callback may veto the
 * move. A later choice in the combo reads that tag, writes the cell and reports editing done, as
 * closing an ordinary cell editor also does. Signals enter through RunHandler, so an exception
 * from a callback stays inside the slot.
 */
#include "Controls/zkGridFMX.h"

#include "Controls/zkEventGuard.h"
#include "Platform/Exception.h"

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QRegularExpression>
#include <QTableWidget>

TZkGridFmx::TZkGridFmx(QTableWidget *AGrid, QComboBox *ACombo) : FGrid(AGrid), FCombo(ACombo)
{
    // Only the base class's count is set here, taken from the grid; the override would also write
    // it back to the widget.
    TZkCustomTable::SetColumnCount(FGrid->columnCount());
    FComboItems = std::make_unique<TComboItems>(FCombo);
    // A choice of the user, not a selection made in code (PlaceCombo), writes the cell.
    FConnections.push_back(QObject::connect(FCombo, &QComboBox::activated, FCombo,
                                            [this](int) { RunHandler(FCombo, [this] { ComboChange(); }); }));
    // The signal gives row before column, while the handlers take column before row.
    FConnections.push_back(QObject::connect(FGrid, &QTableWidget::currentCellChanged, FGrid,
                                            [this](int ARow, int AColumn, int APreviousRow, int APreviousColumn) {
                                                // Row or column is -1 when no cell is current, and
                                                // the flag skips the signal that the restoring
                                                // setCurrentCell below emits itself.
                                                if (FRestoringCell || ARow < 0 || AColumn < 0)
                                                    return;
                                                // A handler that throws before refusing leaves this
                                                // true, and the selection stands.
                                                bool canSelect = true;
                                                RunHandler(FGrid,
                                                           [&] { GridSelectCell(FGrid, AColumn, ARow, canSelect); });
                                                if (!canSelect) {
                                                    FRestoringCell = true;
                                                    // The veto comes after the move, so it is undone by
                                                    // going back to the previous cell.
                                                    FGrid->setCurrentCell(APreviousRow, APreviousColumn);
                                                    FRestoringCell = false;
                                                }
                                            }));
    // Bound to the delegate the grid has at this moment; one installed later is not heard.
    FConnections.push_back(QObject::connect(FGrid->itemDelegate(), &QAbstractItemDelegate::closeEditor, FGrid, [this] {
        RunHandler(FGrid, [this] { GridEditingDone(FGrid->currentColumn(), FGrid->currentRow()); });
    }));
}

TZkGridFmx::~TZkGridFmx()
{
    // The lambdas hold this adapter, but their context objects are the widgets, which outlive it.
    // Left connected, they would call into a destroyed object.
    for (const QMetaObject::Connection &connection : FConnections)
        QObject::disconnect(connection);
}

int TZkGridFmx::GetRowCount() const
{
    return FGrid->rowCount();
}

void TZkGridFmx::SetRowCount(int ACount)
{
    FGrid->setRowCount(ACount);
}

QString TZkGridFmx::GetCells(int ARow, int AColumn) const
{
    // Null for a cell outside the grid and for one that was never given an item; both read as
    // empty text.
    const QTableWidgetItem *item = FGrid->item(ARow, AColumn);
    return item ? item->text() : QString();
}

int TZkGridFmx::GetColumnCount() const
{
    return FGrid->columnCount();
}

void TZkGridFmx::SetCells(int ARow, int AColumn, const QString &AValue)
{
    if (ARow < 0 || ARow >= FGrid->rowCount() || AColumn < 0 || AColumn >= FGrid->columnCount())
        throw ERangeError(QStringLiteral("TZkGridFmx: cell (%1, %2) outside the grid of %3 rows and %4 columns")
                              .arg(ARow)
                              .arg(AColumn)
                              .arg(FGrid->rowCount())
                              .arg(FGrid->columnCount()));
    // A cell has no item until something is written to it. The table takes ownership of the new
    // one.
    if (QTableWidgetItem *item = FGrid->item(ARow, AColumn))
        item->setText(AValue);
    else
        FGrid->setItem(ARow, AColumn, new QTableWidgetItem(AValue));
}

void TZkGridFmx::SetColumnCount(int ACount)
{
    // The base class keeps its own column count, so both are set together; a negative count
    // becomes 0 for the widget.
    TZkCustomTable::SetColumnCount(ACount);
    FGrid->setColumnCount(std::max(0, ACount));
}

bool TZkGridFmx::ColumnIndexByName(const QString &AColumnName, int &AIdx) const
{
    for (int i = 0; i < FGrid->columnCount(); ++i) {
        const QTableWidgetItem *header = FGrid->horizontalHeaderItem(i);
        // Columns without a header item are passed over, and AIdx is left untouched when no name
        // matches.
        if (header && header->data(ColumnNameRole).toString().compare(AColumnName, Qt::CaseInsensitive) == 0) {
            AIdx = i;
            return true;
        }
    }
    return false;
}

bool TZkGridFmx::ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const
{
    for (int i = 0; i < FGrid->columnCount(); ++i) {
        const QTableWidgetItem *header = FGrid->horizontalHeaderItem(i);
        // A column without a header item counts as having an empty title.
        if ((header ? header->text() : QString()) == AColumnTitle) {
            AIdx = i;
            return true;
        }
    }
    return false;
}

QString TZkGridFmx::ColumnNameOrTitleByIdx(int AIdx) const
{
    const QTableWidgetItem *header = FGrid->horizontalHeaderItem(AIdx);
    if (!header)
        return {};
    const QString name = header->data(ColumnNameRole).toString();
    return name.isEmpty() ? header->text() : name;
}

void TZkGridFmx::ColumnCountGrow(int ALastColumn)
{
    TZkCustomTable::ColumnCountGrow(ALastColumn);
    if (FGrid->rowCount() == 0)
        FGrid->setRowCount(1);
}

void TZkGridFmx::GrowRows(int ALastRow)
{
    FGrid->setRowCount(std::max(FGrid->rowCount(), ALastRow + 1));
}

void TZkGridFmx::PlaceCombo(int ACol, int ARow)
{
    // The cell in the viewport, so the content's scroll offset is in it already.
    const QRect cell = FGrid->visualRect(FGrid->model()->index(ARow, ACol));
    // The combo may have another parent than the grid, so the cell's corner goes through screen
    // coordinates into that parent's. A combo without a parent is a window and takes the screen
    // position as it is.
    const QPoint global = FGrid->viewport()->mapToGlobal(cell.topLeft());
    QWidget *parent = FCombo->parentWidget();
    FCombo->setGeometry(QRect(parent ? parent->mapFromGlobal(global) : global, cell.size()));
    FCombo->show();
    FCombo->raise();
    if (FCombo->count() > 0)
        FCombo->setCurrentIndex(0);
}

void TZkGridFmx::GridSelectCell(QObject *ASender, int ACol, int ARow, bool &ACanSelect)
{
    FCombo->setProperty(TagProperty, QStringLiteral("(%1, %2)").arg(ACol).arg(ARow));
    // Hidden before the callback, so that the callback can call PlaceCombo for the new cell and
    // the combo stays visible.
    FCombo->hide();
    if (FOnSelectCell)
        FOnSelectCell(ASender, ACol, ARow, ACanSelect);
}

void TZkGridFmx::ComboChange()
{
    static const QRegularExpression position(QStringLiteral("^\\((-?\\d+), (-?\\d+)\\)$"));
    // The tag "(2, 5)" gives column 2 and row 5, hence SetCells(5, 2). With no cell stored yet
    // there is no match and nothing is written.
    const QRegularExpressionMatch match = position.match(FCombo->property(TagProperty).toString());
    if (!match.hasMatch())
        return;
    const int col = match.captured(1).toInt();
    const int row = match.captured(2).toInt();
    if (FCombo->currentIndex() >= 0)
        SetCells(row, col, FCombo->itemText(FCombo->currentIndex()));
    // Reported even when no item is current, but not when SetCells raises for a cell that has
    // since left the grid.
    GridEditingDone(col, row);
}

void TZkGridFmx::GridEditingDone(int ACol, int ARow)
{
    if (FOnEditingDone)
        FOnEditingDone(ACol, ARow);
}
