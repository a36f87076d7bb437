#pragma once

// The two-dimensional table of rows and typed columns that the data sources fill
// and the kernel reads. Row 0 is the header row: a column's title is also its cell
// in row 0. Cells are addressed row first, then column.

#include "Foundation/Vocabulary/ColumnsDictionary.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QString>

#include <vector>

// One type per column.
class TZkFieldTypes
{
public:
    int Count() const { return int(FItems.size()); }
    TFieldType operator[](int AIndex) const { return FItems.at(std::size_t(AIndex)); }
    void Add(TFieldType AType) { FItems.push_back(AType); }
    void Clear() { FItems.clear(); }

    void Assign(const TZkFieldTypes &AFieldTypes);
    // Grows the list with ftUnknown until AIndex exists, then sets it.
    void SetItem(int AIndex, TFieldType AType);

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }
    bool operator==(const TZkFieldTypes &AOther) const = default;

private:
    std::vector<TFieldType> FItems;
};

class TZkCustomTable
{
public:
    TZkCustomTable() = default;
    virtual ~TZkCustomTable() = default;
    TZkCustomTable(const TZkCustomTable &) = delete;
    TZkCustomTable &operator=(const TZkCustomTable &) = delete;

    // The class name that "not implemented" messages show; a descendant's own C++
    // class name unless it says otherwise.
    virtual QString ClassName() const;

    // The base raises "<class>.<operation> is not implemented" unless noted.
    virtual int GetRowCount() const;
    virtual void SetRowCount(int ACount);
    virtual QString GetCells(int ARow, int AColumn) const;
    virtual int GetColumnCount() const;
    virtual void SetCells(int ARow, int AColumn, const QString &AValue);
    // Appends empty columns and ftUnknown types up to ACount; never shrinks.
    virtual void SetColumnCount(int ACount);
    // SetRowCount(0), then SetColumnCount(0).
    virtual void Clear();
    // The first column whose Name equals AColumnName, case ignored.
    virtual bool ColumnIndexByName(const QString &AColumnName, int &AIdx) const;
    virtual bool ColumnIndexByTitle(const QString &AColumnName, int &AIdx) const;
    virtual QString ColumnNameOrTitleByIdx(int AIdx) const;
    // ColumnCount := max(ColumnCount, ALastColumn + 1).
    virtual void ColumnCountGrow(int ALastColumn);
    virtual void GrowRows(int ALastRow);
    // Finds or appends the column of AFieldName, makes ARow exist and sets the cell.
    virtual void SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType);

    int RowCount() const { return GetRowCount(); }
    int ColumnCount() const { return GetColumnCount(); }

    // The column's index, or -1.
    int ColumnIndexByName(const QString &AColumnName) const;
    // By name, else by title.
    bool TryColumnIndexByNameOrTitle(const QString &AName, int &AIdx) const;
    int ColumnIndexByNameOrTitle(const QString &AName) const;
    // Grows to the column, sets its type (unless ftUnknown), title, name (the title
    // when empty) and table, and writes the title into the header cell.
    void SetColumnParams(int AColumn, const QString &ATitle, TFieldType AType, const QString &AName,
                         const QString &ATable);
    // The cell of ARow in the named column; empty when there is no such column.
    QString GetFields(const QString &ANameOrTitle, int ARow) const;
    // Sets that cell; nothing happens without such a column.
    void SetFields(const QString &ANameOrTitle, int ARow, const QString &AValue);

    TColumnList ColumnParams;
    TZkFieldTypes ColumnTypes;

protected:
    [[noreturn]] void MethodNotImplemented(const QString &AMethodName) const;
};
