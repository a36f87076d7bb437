#pragma once

// Typed in-memory lists of portal records (deal statuses, universal lists and their
// elements) that can turn themselves into a grid array, and a status list that
// answers stage questions. The loaders work on the cache tables instead; nothing
// creates these lists but their own callers.

#include "Bitrix24/Bitrix24.Types.h"
#include "Documents/zkGridArray.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/ColumnsDictionary.h"
#include "Platform/zkEnum.h"

#include <QMap>
#include <QStringList>

#include <vector>

struct TB24StatusExtra : TModelRecord
{
    ZK_MODEL()
    QString Semantics; // "process", "success", "failure", "apology", ...
    TAlphaColor Color = 0;
};

struct TBitrix24Status : TModelRecord
{
    ZK_MODEL()
    qint64 ID = 0;
    QString ENTITY_ID;
    QString STATUS_ID;
    QString NAME;
    QString NAME_INIT;
    QString SORT;
    QString SYSTEM;
    TB24StatusExtra EXTRA;
};

struct TB24EntityTypeSemanticInfo : TModelRecord
{
    ZK_MODEL()
    QString START_FIELD;
    QString FINAL_SUCCESS_FIELD;
    QString FINAL_UNSUCCESS_FIELD;
    int FINAL_SORT = 0;
};

struct TB24EntityTypeItem : TModelRecord
{
    ZK_MODEL()
    QString ID;
    QString NAME;
    TB24EntityTypeSemanticInfo SEMANTIC_INFO;
};

ZK_ENUM(TB24StatusCategory, b24scUnknown, b24scDeal)

// Enumerated in key order, so "the first pair" is well defined.
template <class K, class V>
class TB24BaseDictionary : public QMap<K, V>
{};

template <class T>
class TBitrix24ApiBaseList : public std::vector<T>
{
public:
    TBitrix24ApiBaseList() = default;
    virtual ~TBitrix24ApiBaseList() = default;

    virtual QString ClassName() const { return QStringLiteral("TBitrix24ApiBaseList"); }

    // The user-field columns that accompany the records; the columns are owned elsewhere.
    TColumnsDictionary UserFields;

    // A user-field column never repeats a column of the record itself.
    void ExcludeUserColumnDuplicates()
    {
        for (const QString &name : RecordColumns())
            UserFields.remove(name);
    }

    // The header (the record's columns, then the user fields) and one row per record.
    void ToGridArray(TGridArrayWrapper &AGrid) const
    {
        AGrid.Clear();
        int column = 0;
        for (const QString &name : RecordColumns()) {
            AGrid.ColumnCountGrow(column);
            AGrid.SetCells(0, column, name);
            ++column;
        }
        AGrid.GridArrayHeaderAppend(UserFields, column);
        for (size_t i = 0; i < this->size(); ++i)
            GridArrayPrintRow(AGrid, int(i) + 1, (*this)[i]);
    }

    // No list knows how to print its records yet.
    virtual void GridArrayPrintRow(TGridArrayWrapper &, int, const T &) const
    {
        TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("GridArrayPrintRow"));
    }

    // The column name of every field of T, in declaration order.
    static QStringList RecordColumns()
    {
        QStringList names;
        for (const TModelMember *member : T::StaticModelInfo().RowMembers())
            names << (member->Attributes.HasAlias && !member->Attributes.Alias.isEmpty()
                          ? member->Attributes.Alias
                          : QString::fromLatin1(member->Name));
        return names;
    }
};

class TBitrix24StatusList : public TBitrix24ApiBaseList<TBitrix24Status>
{
public:
    TBitrix24StatusList() = default;
    // The statuses of ASource whose category is ACategory, in source order.
    TBitrix24StatusList(const TBitrix24StatusList &ASource, TB24StatusCategory ACategory);

    QString ClassName() const override { return QStringLiteral("TBitrix24StatusList"); }

    // Category to the prefix of the entity ids that belong to it.
    TB24BaseDictionary<TB24StatusCategory, QString> Categories;
    TB24BaseDictionary<QString, TB24EntityTypeItem> EntityTypes;

    bool ByStatusId(const QString &AStatusId, TBitrix24Status &AStatus) const;
    TB24StatusCategory CategoryByEntityId(const QString &AEntityId) const;
    TB24StatusCategory GetCategory(int AIndex) const;
    // The status closes unsuccessfully ("failure" or "apology").
    bool IsClosedNotSuccess(const QString &AStatusId) const;
    // The entry before the first entry after the first one that closes
    // unsuccessfully; empty when there is none.
    QString GetStallStatus(const QStringList &AStatusIds) const;
    void Clear();
};

class TBitrix24CustomListList : public TBitrix24ApiBaseList<TB24CustomList>
{
public:
    QString ClassName() const override { return QStringLiteral("TBitrix24CustomListList"); }
    // AStrings := the NAME of every list, in order.
    void NamesToStrings(QStringList &AStrings) const;
};
