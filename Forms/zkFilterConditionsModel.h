#pragma once

// The conditions grid of the "Filters, ratios" editor without widgets: one row per
// source column (or per condition of the filter), the texts of a condition, what a
// click on a cell opens, the drop-down entries by column type, what editing stores,
// and the segment panel's list. Every change goes straight into the filter's
// conditions.

#include "Forms/zkEditorModels.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class TFinance;
class TParameter;
class TQRDFilter;
class TQRDParameter;

struct TSegmentItem
{
    QString Name;
    bool Checked = false;
    bool operator==(const TSegmentItem &) const = default;
};

class TFilterConditionsModel
{
public:
    // The grid's columns, in order.
    enum TColumn { cParameter, cSegment, cExclude, cCondition, cValue, cDateRange, cIncludeEmpty, cOR };
    static constexpr int ColumnCount = 8;
    static constexpr int DropDownMinWidth = 150;
    // The segment panel stops after the first missing cluster past this index.
    static constexpr int LastSegmentIndex = 1300;

    static QString ColumnTitle(int ACol);
    // The object name of a column ("cParameter", ...).
    static QString ColumnName(int ACol);
    static bool IsCheckColumn(int ACol) { return ACol == cExclude || ACol == cIncludeEmpty || ACol == cOR; }

    void SetKernel(TFinance *AFin) { FFin = AFin; }
    // "All parameters" (a row per source column) or "Used in filter".
    bool AllParameters() const { return FAllParameters; }
    void SetAllParameters(bool AValue) { FAllParameters = AValue; }

    // Shows a filter: its empty conditions go first. Null: an empty grid.
    void Show(TQRDFilter *AFilter);
    TQRDFilter *Filter() const { return FFilter; }
    int RowCount() const { return int(FRows.size()); }
    QString Cell(int ARow, int ACol) const;
    // The "Value" cell is typed into (not chosen from a drop-down).
    bool IsValueTyped(int ARow) const;

    // A click: the row's condition is made when it has none, and the cell asks for
    // the segment panel or a drop-down. The check cells and "Value" edit in place.
    TCellAction SelectCell(int ARow, int ACol, bool ASegmentsOpen);
    int SelectedColumn() const { return FSelectedColumn; }
    int ParameterIndex() const { return FParameterIndex; }
    TQRDParameter *Parameter() const { return FParameter; }
    // The drop-down of a column for the selected condition's source column.
    TEditorEntries Entries(int ACol) const;
    // An entry of the drop-down of the selected column; the row is written again.
    void Choose(int AEntry);
    // A typed "Value" or a check cell ("True", "False") of a row.
    void EditDone(int ARow, int ACol, const QString &AText);

    // The segment panel of the selected condition: its segments ticked, then the
    // source column's clusters that are none of them. Empty: the panel closes.
    std::vector<TSegmentItem> SegmentItems() const;
    // "Apply": the ticked names, in list order, become the segments.
    void ApplySegments(const QStringList &ATicked);
    QStringList SegmentNames() const;
    // "Edit as text": the lines sorted without regard to case (stably), each line
    // kept once, become the segments.
    void SegmentsFromLines(const QStringList &ALines);
    static QStringList SortedDistinctLines(const QStringList &ALines);

private:
    // A source column by name, whatever the case; null when the data has none.
    TParameter *Column(const QString &AName) const;
    TQRDParameter *ConditionOfRow(int ARow, bool ACreate);
    void WriteRow(int ARow);

    TFinance *FFin = nullptr;
    TQRDFilter *FFilter = nullptr;
    TQRDParameter *FParameter = nullptr;
    bool FAllParameters = true;
    int FParameterIndex = -1;
    int FSelectedColumn = -1;
    std::vector<std::array<QString, ColumnCount>> FRows;
};
