/*
 * Keeps the column descriptions and types of a table and leaves the storage of rows and cells to
 * descendants. The operations that take a column's name or title look it up by name first, then by
 * title, and pass the index to the virtual cell methods. Columns grow from SetColumnParams through
 * ColumnCountGrow to the virtual SetColumnCount, so a descendant can resize its cells along with
 * the two column lists. Storage methods left without an override raise through
 * MethodNotImplemented.
 */
#include "Foundation/Runtime/zkCustomTable.h"

#include "Foundation/Runtime/zkGlobals.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <typeinfo>

void TZkFieldTypes::Assign(const TZkFieldTypes &AFieldTypes)
{
    FItems = AFieldTypes.FItems;
}

void TZkFieldTypes::SetItem(int AIndex, TFieldType AType)
{
    if (AIndex < 0)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    // With two types stored, setting index 4 resizes the list to five: indexes 2 and 3 stay
    // ftUnknown.
    if (FItems.size() <= std::size_t(AIndex))
        FItems.resize(std::size_t(AIndex) + 1, TFieldType::ftUnknown);
    FItems[std::size_t(AIndex)] = AType;
}

QString TZkCustomTable::ClassName() const
{
    const char *mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc buffer, so free must release it; when it fails, the mangled
    // name is used.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    // Messages name the class alone, without its namespace.
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

void TZkCustomTable::MethodNotImplemented(const QString &AMethodName) const
{
    TzkSysUtils::RaiseNotImplemented(ClassName(), AMethodName);
}

int TZkCustomTable::GetRowCount() const
{
    MethodNotImplemented(QStringLiteral("GetRowCount"));
}

void TZkCustomTable::SetRowCount(int)
{
    MethodNotImplemented(QStringLiteral("SetRowCount"));
}

QString TZkCustomTable::GetCells(int, int) const
{
    MethodNotImplemented(QStringLiteral("GetCells"));
}

int TZkCustomTable::GetColumnCount() const
{
    MethodNotImplemented(QStringLiteral("GetColumnCount"));
}

void TZkCustomTable::SetCells(int, int, const QString &)
{
    MethodNotImplemented(QStringLiteral("SetCells"));
}

void TZkCustomTable::SetColumnCount(int ACount)
{
    while (int(ColumnParams.size()) < ACount)
        ColumnParams.push_back(std::make_unique<TUserFieldColumn>(QString(), QString()));
    // Tested apart from the parameters, as the two public lists can differ in length. With ACount
    // 0 the test fails, so SetItem does not get index -1.
    if (ColumnTypes.Count() < ACount)
        ColumnTypes.SetItem(ACount - 1, TFieldType::ftUnknown);
}

void TZkCustomTable::Clear()
{
    // Without an override of SetRowCount this raises before the columns are touched.
    SetRowCount(0);
    SetColumnCount(0);
}

bool TZkCustomTable::ColumnIndexByName(const QString &AColumnName, int &AIdx) const
{
    for (std::size_t i = 0; i < ColumnParams.size(); ++i)
        if (ColumnParams[i]->Name.compare(AColumnName, Qt::CaseInsensitive) == 0) {
            AIdx = int(i);
            return true;
        }
    return false;
}

bool TZkCustomTable::ColumnIndexByTitle(const QString &, int &) const
{
    MethodNotImplemented(QStringLiteral("ColumnIndexByTitle(const AColumnName: string; var AIdx: Integer)"));
}

QString TZkCustomTable::ColumnNameOrTitleByIdx(int) const
{
    MethodNotImplemented(QStringLiteral("ColumnNameOrTitleByIdx"));
}

void TZkCustomTable::ColumnCountGrow(int ALastColumn)
{
    SetColumnCount(std::max(GetColumnCount(), ALastColumn + 1));
}

void TZkCustomTable::GrowRows(int)
{
    MethodNotImplemented(QStringLiteral("GrowRows"));
}

void TZkCustomTable::SetFieldCellParams(int ARow, const QString &AFieldName, const QString &AValue, TFieldType AType)
{
    int column = -1;
    // A new column goes behind the last one: with three columns it gets index 3.
    if (!TryColumnIndexByNameOrTitle(AFieldName, column))
        column = GetColumnCount();
    // A column found by the lookup is changed too: its title and name become AFieldName and its
    // table is emptied. GrowRows comes before SetCells because the cell's row must exist by then.
    SetColumnParams(column, AFieldName, AType, AFieldName, QString());
    GrowRows(ARow);
    SetCells(ARow, column, AValue);
}

int TZkCustomTable::ColumnIndexByName(const QString &AColumnName) const
{
    int index = -1;
    return ColumnIndexByName(AColumnName, index) ? index : -1;
}

bool TZkCustomTable::TryColumnIndexByNameOrTitle(const QString &AName, int &AIdx) const
{
    // The title is tried after a name miss, so a class without ColumnIndexByTitle finds existing
    // names but raises for unknown ones.
    return ColumnIndexByName(AName, AIdx) || ColumnIndexByTitle(AName, AIdx);
}

int TZkCustomTable::ColumnIndexByNameOrTitle(const QString &AName) const
{
    int index = -1;
    return TryColumnIndexByNameOrTitle(AName, index) ? index : -1;
}

void TZkCustomTable::SetColumnParams(int AColumn, const QString &ATitle, TFieldType AType, const QString &AName,
                                     const QString &ATable)
{
    if (AColumn < 0)
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(AColumn));
    // This reaches a descendant's SetColumnCount; the qualified base call further down bypasses
    // that override, so ColumnParams surely holds AColumn before it is indexed.
    ColumnCountGrow(AColumn);
    if (AType != TFieldType::ftUnknown)
        ColumnTypes.SetItem(AColumn, AType);
    // A descendant's column count may lag behind the parameter list; keep both in step.
    if (int(ColumnParams.size()) <= AColumn)
        TZkCustomTable::SetColumnCount(AColumn + 1);
    TUserFieldColumn &column = *ColumnParams[std::size_t(AColumn)];
    column.Title = ATitle;
    column.Name = AName.isEmpty() ? ATitle : AName;
    column.Table = ATable;
    SetCells(0, AColumn, ATitle);
}

QString TZkCustomTable::GetFields(const QString &ANameOrTitle, int ARow) const
{
    int column = -1;
    if (!TryColumnIndexByNameOrTitle(ANameOrTitle, column))
        return {};
    return GetCells(ARow, column);
}

void TZkCustomTable::SetFields(const QString &ANameOrTitle, int ARow, const QString &AValue)
{
    int column = -1;
    // Unlike SetFieldCellParams, an unknown name adds no column here.
    if (TryColumnIndexByNameOrTitle(ANameOrTitle, column))
        SetCells(ARow, column, AValue);
}
