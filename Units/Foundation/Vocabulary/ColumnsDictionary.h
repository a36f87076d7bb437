#pragma once

// The columns of a data source as the user fields describe them: names, title,
// type name, the raw values by row or item id and the texts those values show as.

#include "Platform/Exception.h"
#include "Platform/Json/zkJsonValue.h"

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// Adding a key that the dictionary already holds.
ZK_DECLARE_EXCEPTION(EDuplicateKey, Exception)

using TDisplayValues = QHash<QString, QString>;

// Raw values of one column by 64-bit row or item id.
class TUserFieldColumn : public QHash<qint64, QString>
{
public:
    TUserFieldColumn() = default;
    TUserFieldColumn(const QString &AApiName, const QString &AName) : ApiName(AApiName), Name(AName) {}

    QString ApiName; // the column's name in the source's interface
    TDisplayValues DisplayValues; // display text of a raw value (list-item ids to labels)
    QString Name; // the field name
    QString Table; // may be empty
    QString Title;
    QString Typ; // the source's type name of the field

    // "Table:Name", or Name alone without a table.
    QString Path() const;

    // The raw value of the id (empty when there is none), shown through
    // DisplayValues when that has entries: then a value it lacks shows empty.
    QString GetDisplayValue(qint64 ARowId) const;

    // The pairs of a JSON object into DisplayValues; any other value (or none) is ignored.
    void JsonToDisplayValues(const TJsonValue *ADisplayValues);
    // Adds every pair in order, the value as its plain text; a name already
    // present raises EDuplicateKey.
    static void WriteDictionary(TDisplayValues &ADictionary, const TJsonObject &APairs);
};

using TColumnList = std::vector<std::unique_ptr<TUserFieldColumn>>;
// Column name to a column owned elsewhere.
using TColumnsDictionary = QHash<QString, TUserFieldColumn *>;
