/*
 * Finds a column's field type from its path when the query result does not tell it, and converts
 * between entity names and index field types. A table is built on first use from fixed column
 * names plus one "<Entity>:ID" path for each index type, whose entity name is cut out of the enum
 * member's own name. Both the adding and the lookup upper-case the path, which is what makes
 * letter case irrelevant.
 */
#include "Documents/zkDataScheme.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkFieldTypes.h"
#include "Platform/Exception.h"

namespace {

// Initialised together with this unit's other globals and needed to build the table, so TypeByPath
// must not be called from another unit's static initialiser.
const QString IndexPrefix = QStringLiteral("ftIndex");

// Changes only A to Z, by adding 32 to the code ("I" 73 becomes "i" 105), and leaves all other
// letters as they are.
QString AsciiLower(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return result;
}

TTypeByPath MakeTypeByPath()
{
    TTypeByPath t;
    t.Add(QStringLiteral("id"), TFieldType::ftInteger);
    t.Add(QStringLiteral("name"), TFieldType::ftString);
    t.Add(QStringLiteral("sale"), TFieldType::ftDouble);
    t.Add(QStringLiteral("is_deleted"), TFieldType::ftBoolean);
    t.Add(QStringLiteral("responsible_user_id"), TFieldType::ftInteger);
    t.Add(QStringLiteral("status_id"), TFieldType::ftInteger);
    t.Add(QStringLiteral("created_by"), TFieldType::ftInteger);
    t.Add(QStringLiteral("created_at"), TFieldType::ftDatetime);
    t.Add(QStringLiteral("updated_at"), TFieldType::ftDatetime);
    t.Add(QStringLiteral("closed_at"), TFieldType::ftDatetime);
    t.Add(QStringLiteral("company_id"), TFieldType::ftInteger);
    t.Add(QStringLiteral("pipeline_id"), TFieldType::ftInteger);
    t.Add(QStringLiteral("tags"), TFieldType::ftisMultiple);
    t.Add(QStringLiteral("accomplices"), TFieldType::ftisMultiple);
    t.Add(QStringLiteral("Participants"), TFieldType::ftisMultiple);
    t.Add(QStringLiteral("Overdue"), TFieldType::ftBoolean);
    t.Add(QStringLiteral("AmoCRM_EventsAmoStyle_Leads:UpdateDate"), TFieldType::ftDatetime);
    t.Add(QStringLiteral("DURATION"), TFieldType::ftDuration);
    // Relies on the enum order: each member from ftIndex to ftIndexProducts must have a name
    // starting with "ftIndex", or building the table raises. ftIndexDeals adds "Deals:ID"; ftIndex
    // itself has an empty entity and adds ":ID".
    for (int i = Ord(TFieldType::ftIndex); i <= Ord(TFieldType::ftIndexProducts); ++i) {
        const auto type = static_cast<TFieldType>(i);
        t.Add(TZkDataScheme::FieldTypeIndexToEntityTableName(type) + QStringLiteral(":ID"), type);
    }
    return t;
}

} // namespace

void TTypeByPath::Add(const QString &APathAlias, TFieldType AType)
{
    const QString key = APathAlias.toUpper();
    if (FItems.contains(key))
        throw Exception(QStringLiteral("Duplicates not allowed: %1").arg(key));
    FItems.insert(key, AType);
}

// Leaves AType alone when the path is missing; FieldTypeByPath depends on this by setting
// ftUnknown beforehand.
bool TTypeByPath::TryGetValue(const QString &APath, TFieldType &AType) const
{
    const auto it = FItems.constFind(APath.toUpper());
    if (it == FItems.constEnd())
        return false;
    AType = it.value();
    return true;
}

const TTypeByPath &TypeByPath()
{
    static const TTypeByPath instance = MakeTypeByPath();
    return instance;
}

TFieldType FieldTypeByPath(const QString &APath)
{
    TFieldType type = TFieldType::ftUnknown;
    TypeByPath().TryGetValue(APath, type);
    return type;
}

QString TZkDataScheme::FieldTypeIndexToEntityTableName(TFieldType AType)
{
    const QString name = EnumName(AType);
    if (!name.startsWith(IndexPrefix, Qt::CaseSensitive))
        TzkSysUtils::ValueNotSupported(QStringLiteral("TFieldType.") + name,
                                       QStringLiteral("TZkDataScheme.FieldTypeIndexToEntityTableName"));
    return name.mid(IndexPrefix.size());
}

bool TZkDataScheme::TryFieldPathToFieldTypeIndex(const QString &APath, TFieldType &AType)
{
    if (AsciiLower(APath) == QLatin1String("id")) {
        AType = TFieldType::ftIndex;
        return false;
    }
    QString field, table;
    SplitFieldPath(APath, field, table);
    if (AsciiLower(field) != QLatin1String("id"))
        return false;
    // Brings the table name into the spelling of the enum members: "DEALS:ID" gives "DEALS", then
    // "Deals", and the member looked for is "ftIndexDeals".
    const QString entity = table.left(1).toUpper() + table.mid(1).toLower();
    return TzkSysUtils::TryStrToEnum<TFieldType>(IndexPrefix + entity, AType, AType);
}
