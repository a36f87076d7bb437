#pragma once

// A table widget as a two-dimensional table, with a combo box as the drop-down
// editor of its cells. Row 0 of the table is the grid's first row; a column's
// header text is its title, and its name sits on the header item (ColumnNameRole).

#include "Controls/zkGrid.h"

#include <QMetaObject>

#include <vector>

class QComboBox;
class QTableWidget;

class TZkGridFmx : public TzkCustomGrid
{
public:
    static constexpr int ColumnNameRole = Qt::UserRole;
    // The combo's property that keeps the cell it edits, as "(column, row)".
    static constexpr const char *TagProperty = "TagString";

    // Neither is owned; both must outlive the adapter.
    TZkGridFmx(QTableWidget *AGrid, QComboBox *ACombo);
    ~TZkGridFmx() override;

    QString ClassName() const override { return QStringLiteral("TZkGridFmx"); }

    int GetRowCount() const override;
    void SetRowCount(int ACount) override;
    // Empty outside the grid.
    QString GetCells(int ARow, int AColumn) const override;
    int GetColumnCount() const override;
    // ERangeError outside the grid.
    void SetCells(int ARow, int AColumn, const QString &AValue) override;
    // Columns are appended or the last ones dropped.
    void SetColumnCount(int ACount) override;
    // The first column whose name equals AColumnName, case ignored.
    bool ColumnIndexByName(const QString &AColumnName, int &AIdx) const override;
    using TZkCustomTable::ColumnIndexByName;
    // The first column whose header equals AColumnTitle.
    bool ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const override;
    QString ColumnNameOrTitleByIdx(int AIdx) const override;
    // As the grid-array adapter: an empty grid gets its header row first.
    void ColumnCountGrow(int ALastColumn) override;
    // The header row and at least ALastRow rows; rows are never dropped.
    void GrowRows(int ALastRow) override;
    // The combo exactly over the cell, in front, its first item selected.
    void PlaceCombo(int ACol, int ARow) override;

    // The grid's handlers, public for callers that drive the grid themselves.
    // Keeps the cell in the combo's tag and hides the combo, then OnSelectCell.
    void GridSelectCell(QObject *ASender, int ACol, int ARow, bool &ACanSelect);
    // The chosen item into the cell of the combo's tag, then editing done for it.
    void ComboChange();
    void GridEditingDone(int ACol, int ARow);

    QTableWidget *Grid() const { return FGrid; }
    QComboBox *Combo() const { return FCombo; }

private:
    QTableWidget *FGrid;
    QComboBox *FCombo;
    std::vector<QMetaObject::Connection> FConnections;
    bool FRestoringCell = false;
};
