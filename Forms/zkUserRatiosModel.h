#pragma once

// The user ratios table of the "Filters, ratios" editor without widgets: one row
// per user ratio of the project file and one column per setting, the drop-down
// entries of the columns chosen from lists (each entry carrying its enumeration
// value, or the kernel ratio of another analysis), what typing stores, the colour
// cell, and the commands. The editor checks nothing about what a ratio means.

#include "Forms/zkEditorModels.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TFinance;
class TQRDCustomRatios;
class TQRDQrdFile;
class TQRDRatio;

class TUserRatiosModel
{
public:
    // The grid's columns, in order.
    enum TColumn {
        cName,
        cFilter,
        cType,
        cPeriodType,
        cSumParam,
        cDateParam,
        cUniqueBy,
        cSymbol,
        cValue1,
        cRatio1,
        cFunction,
        cRatio2,
        cValue2,
        cSumParam2,
        cDividedBy,
        cPlanParameter,
        cPlanRatio,
        cText,
        cScoring,
        cFromSub,
        cIF,
        cElementID,
        cHideBars,
        cColor
    };
    static constexpr int ColumnCount = 24;
    static constexpr int DropDownMinWidth = 100;
    static constexpr int ColorPickerMinWidth = 200;
    // The last entry of every column list: the kernel's column of all dates.
    static QString AllDatesEntry() { return QStringLiteral("All dates"); }

    // The header texts; the plan-ratio column's is "Plan: Ratio" in the current language.
    static QString ColumnTitle(int ACol);
    static QString ColumnName(int ACol);
    static bool IsCheckColumn(int ACol) { return ACol == cHideBars; }
    static bool IsTypedColumn(int ACol);

    // ACurrentRow: the grid's current row; the first ratio is chosen when it is out of range.
    void Load(TQRDQrdFile *AQrdFile, TFinance *AFin, int ACurrentRow = 0);
    // The value-column names of the plan on the "Plans" tab.
    void SetPlanColumns(std::function<QStringList()> APlanColumns) { FPlanColumns = std::move(APlanColumns); }

    int RowCount() const;
    TQRDRatio *Ratio(int ARow) const;
    int RowOf(const TQRDRatio *ARatio) const;
    QString Cell(int ARow, int ACol) const;
    // The selected ratio and its row; null and -1 without one.
    TQRDRatio *Selected() const { return FRatio; }
    int Row() const { return FRow; }
    int SelectedColumn() const { return FSelectedColumn; }

    // A click: the row's ratio is selected and the cell asks for a drop-down, the
    // colour picker or the IF dialog, or edits in place.
    TCellAction SelectCell(int ARow, int ACol);
    TEditorEntries Entries(int ACol) const;
    // An entry of the drop-down of the selected column, stored into the selected ratio.
    void Choose(int AEntry);
    // The colour picker's choice (empty: the null colour).
    void SetColor(const QString &AColorText);
    void EditDone(int ARow, int ACol, const QString &AText);

    // The new ratio's row, or -1 (Copy without a selected ratio).
    int Add();
    int AddDown();
    int Copy();
    // Refused, with a message, while a user ratio refers to it; true when it went.
    bool Delete();
    // Asks first: the table has no undo. True when the ratios went.
    bool DeleteAll();
    bool MoveUp();
    bool MoveDown();

    // The picker's text of a colour: its name ("Red") when it has one, else
    // "#AARRGGBB"; empty for the null colour.
    static QString ColorText(TAlphaColor AColor);
    // The swatch of a colour cell: from the cell's left edge plus 30 and 5 per
    // character of the text to its right edge.
    static QRectF SwatchRect(const QRectF &ACell, const QString &AText);

private:
    TQRDCustomRatios *Ratios() const;
    TEditorEntries ColumnEntries(int ACol) const;
    int Insert(int AIndex, std::unique_ptr<TQRDRatio> ARatio);
    void Select(int ARow);

    TQRDQrdFile *FQrdFile = nullptr;
    TFinance *FFin = nullptr;
    TQRDRatio *FRatio = nullptr;
    int FRow = -1;
    int FSelectedColumn = -1;
    std::function<QStringList()> FPlanColumns;
};
