#pragma once

#include "Foundation/Vocabulary/ColumnsDictionary.h"
#include "Foundation/Runtime/zkCustomTable.h"

#include <QList>
#include <QString>
#include <QStringList>

// The table every source produces: rows of strings, row 0 the column titles.
// Later rows may be longer than row 0; readers use only as many cells as row 0 has.
using TGridRow = QStringList;
using TGridArray = QList<TGridRow>;
using TGridArrayPtr = TGridArray *;

// Named-column access to a grid array that it does not copy. Row first, then
// column; indexes from 0, row 0 the header.
class TGridArrayWrapper : public TZkCustomTable
{
public:
    // Works on `AData`, or on its own table when none is given; never frees the table.
    explicit TGridArrayWrapper(TGridArrayPtr AData = nullptr);

    QString ClassName() const override { return QStringLiteral("TGridArrayWrapper"); }

    int GetRowCount() const override;
    QString GetCells(int ARow, int AColumn) const override;
    int GetColumnCount() const override;
    void SetCells(int ARow, int AColumn, const QString &AValue) override;
    void Clear() override;
    bool ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const override;
    void ColumnCountGrow(int ALastColumn) override;
    void GrowRows(int ALastRow) override;
    void SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType) override;

    void SetCell(int ARow, const QString &AColumnName, const QString &AValue, bool AAssert);
    QString CellValue(int ARow, const QString &AColumnName, bool ARaiseExceptions) const;
    TFieldType FieldType(const QString &ANameOrTitle) const;
    void SetColumnParamsInc(int &AColumn, const QString &ATitle, TFieldType AType, const QString &AName);
    void MapField(int AIndex, const QString &ASourceAlias);
    QString FieldAliasToLocalizedFieldTitle(const QString &AAlias) const;
    void GridArrayHeaderAppend(const TColumnsDictionary &AUserFields, int AStartColumn);

    bool AliasIsFieldPath() const { return FAliasIsFieldPath; }
    void SetAliasIsFieldPath(bool AValue) { FAliasIsFieldPath = AValue; }
    QString HiddenTablePrefix() const { return FHiddenTablePrefix; }
    void SetHiddenTablePrefix(const QString &AValue) { FHiddenTablePrefix = AValue; }

    TGridArray &Data() { return *FData; }

private:
    QString LocalizedFieldTitleWithTable(const QString &ATable, const QString &AField) const;

    TGridArray FOwnedData;
    bool FAliasIsFieldPath = false;
    QString FHiddenTablePrefix;
    TGridArrayPtr FData;

    // What the last GrowRows left: rows [0, FSizedRows) have FSizedWidth cells. Loaders
    // grow once per cell, so only rows added since then are sized again, unless the
    // header's width changed or the table shrank or was replaced. A row edited in place
    // outside the wrapper keeps its width: code that rewrites the table clears it through
    // Clear (or the document's ClearData) first.
    qsizetype FSizedRows = 0;
    qsizetype FSizedWidth = -1;
    const TGridRow *FSizedTable = nullptr;
};
