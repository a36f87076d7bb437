#pragma once

// Field types the CRM cache columns have by their field path ("created_at",
// "Deals:ID"), for columns a query result leaves untyped, and the index field
// type of an entity's ID column.

#include "Foundation/Vocabulary/zkTypes.h"

#include <QHash>
#include <QString>

// Upper-cased path -> field type.
class TTypeByPath
{
public:
    // Raises on a key added twice (after upper-casing).
    void Add(const QString &APathAlias, TFieldType AType);
    bool TryGetValue(const QString &APath, TFieldType &AType) const;
    int Count() const { return int(FItems.size()); }

private:
    QHash<QString, TFieldType> FItems;
};

// Filled once on first use and never changed afterwards.
const TTypeByPath &TypeByPath();

// ftUnknown for a path not in the table; letter case is ignored.
TFieldType FieldTypeByPath(const QString &APath);

class TZkDataScheme
{
public:
    // Deals for ftIndexDeals, empty for ftIndex; raises for a member that is no index.
    static QString FieldTypeIndexToEntityTableName(TFieldType AType);
    // True with the entity's index type for "<Entity>:ID"; the bare "id" sets
    // ftIndex and answers false (an unnamed entity cannot be linked).
    static bool TryFieldPathToFieldTypeIndex(const QString &APath, TFieldType &AType);
};
