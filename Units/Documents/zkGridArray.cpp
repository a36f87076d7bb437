#include "Documents/zkGridArray.h"

#include "Foundation/Vocabulary/zkFieldTypes.h"

TGridArrayWrapper::TGridArrayWrapper(TGridArrayPtr AData)
    : FData(AData ? AData : &FOwnedData)
{
}

int TGridArrayWrapper::GetRowCount() const
{
    return int(FData->size());
}

int TGridArrayWrapper::GetColumnCount() const
{
    return FData->isEmpty() ? 0 : int(FData->first().size());
}

QString TGridArrayWrapper::GetCells(int ARow, int AColumn) const
{
    if (AColumn == -1)
        return {};
    return FData->at(ARow).at(AColumn);
}

void TGridArrayWrapper::SetCells(int ARow, int AColumn, const QString &AValue)
{
    if (AColumn == -1)
        return;
    (*FData)[ARow][AColumn] = AValue;
}

void TGridArrayWrapper::Clear()
{
    FData->clear();
    FSizedRows = 0;
}

bool TGridArrayWrapper::ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const
{
    if (FData->isEmpty())
        return false;
    const QString title = AColumnTitle.toUpper();
    const TGridRow &header = FData->first();
    bool found = false;
    // The last matching title wins.
    for (int i = 0; i < header.size(); ++i)
        if (header[i].toUpper() == title) {
            AIdx = i;
            found = true;
        }
    return found;
}

void TGridArrayWrapper::ColumnCountGrow(int ALastColumn)
{
    TZkCustomTable::ColumnCountGrow(ALastColumn);
    if (FData->isEmpty())
        FData->append(TGridRow());
    TGridRow &header = (*FData)[0];
    while (header.size() < ALastColumn + 1)
        header.append(QString());
    SetColumnCount(int(header.size()));
}

void TGridArrayWrapper::GrowRows(int ALastRow)
{
    if (FData->isEmpty())
        throw Exception(QStringLiteral("call of TGridArrayWrapper.GrowRows: ColumnCountGrow must be called first!"));
    const qsizetype rows = std::max<qsizetype>(ALastRow + 1, FData->size());
    const qsizetype width = FData->first().size();
    if (width != FSizedWidth || FData->size() < FSizedRows || FData->constData() != FSizedTable)
        FSizedRows = 0;
    FData->resize(rows);
    for (qsizetype i = FSizedRows; i < rows; ++i) {
        TGridRow &row = (*FData)[i];
        if (row.size() > width)
            row.resize(width);
        while (row.size() < width)
            row.append(QString());
    }
    FSizedRows = rows;
    FSizedWidth = width;
    FSizedTable = FData->constData();
}

void TGridArrayWrapper::SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType)
{
    int column = ColumnIndexByNameOrTitle(AFieldName);
    if (column < 0)
        column = GetColumnCount();
    SetColumnParams(column, AFieldName, AType, AFieldName, QString());
    GrowRows(ARow);
    SetCells(ARow, column, AValue);
}

void TGridArrayWrapper::SetCell(int ARow, const QString &AColumnName, const QString &AValue, bool AAssert)
{
    const int column = ColumnIndexByNameOrTitle(AColumnName);
    if (column < 0) {
        if (AAssert)
            throw Exception(QStringLiteral("TGridArrayWrapper: No column with name %1").arg(AColumnName));
        return;
    }
    SetCells(ARow, column, AValue);
}

QString TGridArrayWrapper::CellValue(int ARow, const QString &AColumnName, bool) const
{
    const int column = ColumnIndexByNameOrTitle(AColumnName);
    return column < 0 ? QString() : GetCells(ARow, column);
}

TFieldType TGridArrayWrapper::FieldType(const QString &ANameOrTitle) const
{
    const int column = ColumnIndexByNameOrTitle(ANameOrTitle);
    if (column < 0 || column >= ColumnTypes.Count())
        return TFieldType::ftUnknown;
    return ColumnTypes[column];
}

void TGridArrayWrapper::SetColumnParamsInc(int &AColumn, const QString &ATitle, TFieldType AType, const QString &AName)
{
    SetColumnParams(AColumn, ATitle, AType, AName, QString());
    ++AColumn;
}

QString TGridArrayWrapper::LocalizedFieldTitleWithTable(const QString &ATable, const QString &AField) const
{
    if (ATable.isEmpty() || ATable == FHiddenTablePrefix)
        return LocalizedFieldTitle(AField, FAliasIsFieldPath);
    return QStringLiteral("%1: %2").arg(LocalizedFieldTitle(ATable, FAliasIsFieldPath),
                                        LocalizedFieldTitle(AField, FAliasIsFieldPath));
}

void TGridArrayWrapper::MapField(int AIndex, const QString &ASourceAlias)
{
    QString table;
    QString field;
    TFieldType type = TFieldType::ftUnknown;
    ParseFieldPath(ASourceAlias, table, field, type);
    SetColumnParams(AIndex, LocalizedFieldTitleWithTable(table, field), type, field, table);
}

QString TGridArrayWrapper::FieldAliasToLocalizedFieldTitle(const QString &AAlias) const
{
    QString table;
    QString field;
    TFieldType type = TFieldType::ftUnknown;
    ParseFieldPath(AAlias, table, field, type);
    return LocalizedFieldTitleWithTable(table, field);
}

void TGridArrayWrapper::GridArrayHeaderAppend(const TColumnsDictionary &AUserFields, int AStartColumn)
{
    int k = 0;
    for (auto it = AUserFields.cbegin(); it != AUserFields.cend(); ++it, ++k) {
        ColumnCountGrow(AStartColumn + k);
        (*FData)[0][AStartColumn + k] = it.value()->Name;
    }
}
