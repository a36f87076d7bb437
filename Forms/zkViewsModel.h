#pragma once

// The "Views" tab of the "Filters, ratios" editor without widgets: the project
// file's saved views with their comment, list id and trigger (a condition on a
// ratio), the drop-downs of the trigger cells, and the commands. Every change goes
// straight into the project file's views.

#include "Forms/zkEditorModels.h"

#include <QString>

class TFinance;
class TQRDQrdFile;
class TQRDView;
class TQRDViews;

class TViewsModel
{
public:
    // The grid's columns, in their first order (the user may move them).
    enum TColumn { cViewName, cViewComment, cViewExport, cViewRatio, cViewCondition, cViewValue, cViewListID };
    static constexpr int ColumnCount = 7;
    static constexpr int DropDownMinWidth = 150;

    static QString ColumnTitle(int ACol);
    static QString ColumnName(int ACol);
    static bool IsTypedColumn(int ACol);

    void Load(TQRDQrdFile *AQrdFile, TFinance *AFin);
    int RowCount() const;
    TQRDView *View(int ARow) const;
    QString Cell(int ARow, int ACol) const;
    int Row() const { return FRow; }

    // "Export", "Ratio" and "Condition" lay a drop-down over the cell (shown, not
    // dropped down); the cell is selected too.
    TCellAction SelectCell(int ARow, int ACol);
    TEditorEntries Entries(int ACol) const;
    // An entry of the drop-down of the selected column; a ratio or a condition also
    // switches the trigger on.
    void Choose(int AEntry);
    void EditDone(int ARow, int ACol, const QString &AText);

    // The new view's row.
    int Add();
    bool Delete();
    bool MoveUp();
    bool MoveDown();

private:
    TQRDViews *Views() const;

    TQRDQrdFile *FQrdFile = nullptr;
    TFinance *FFin = nullptr;
    int FRow = -1;
    int FSelectedColumn = -1;
};
