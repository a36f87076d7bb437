/*
 * Turns model descriptions into SQLite tables and reads existing tables back into the same kind of
 * column definitions. A model's members pass through DoParseDefsFromRttiType into a TSQLiteFDefs
 * list, whose entries render themselves as the column clauses of a CREATE TABLE script;
 * GetSQLiteFDefsFromTable goes the other way, from schema to list. The connection helpers run
 * these scripts and queries, and recreating a table is wrapped in TSQLiteWriteTransaction, which
 * must be committed before it leaves scope. Names that become statement text go through
 * SQLiteName, while names that are looked up as data are bound. Two process-wide settings, the
 * enumeration flag and the employee column map, influence the definitions made after they change.
 */
#include "Store/zkDB.Helpers.h"

#include <QSet>

#include <array>

// Column types, definitions, model tables, table scripts and the schema of
// existing tables. The record SQL is in zkDB.Helpers.Records.cpp.

namespace {

// Compared with QString::size, so it counts UTF-16 units before quoting, not bytes.
constexpr int MaxNameLength = 255;

// One row ties the type text of a table script to the parameter type used for binding. The
// enumerator's ordinal is the row index, so a row has to stay at its enumerator's position.
struct TTypeRow
{
    const char *Text;
    TDBFieldType ParamType;
};

// Indexed by TSQLiteTypeField.
constexpr std::array<TTypeRow, 13> TypeRows{{
    {"INTEGER", TDBFieldType::ftInteger},
    {"SMALLINT", TDBFieldType::ftSmallint},
    {"BIGINT", TDBFieldType::ftLargeint},
    {"BOOLEAN", TDBFieldType::ftBoolean},
    {"REAL", TDBFieldType::ftFloat},
    {"REAL", TDBFieldType::ftFloat},
    // "STRING" would have numeric affinity: '007' would be stored as 7.
    {"VARCHAR", TDBFieldType::ftWideString},
    {"TEXT", TDBFieldType::ftWideMemo},
    {"DATE", TDBFieldType::ftDate},
    {"TIME", TDBFieldType::ftTime},
    {"DATETIME", TDBFieldType::ftDateTime},
    {"EMPLOYEE", TDBFieldType::ftString},
    {"UNKNOWN", TDBFieldType::ftUnknown},
}};
// This catches a missing or surplus row but not a wrong order: an enumerator added in the middle
// with its row at the end still compiles and shifts the types in between.
static_assert(TypeRows.size() == EnumCount<TSQLiteTypeField>());

// Indexed by TConstraintsType.
constexpr std::array<const char *, 4> ConstraintTexts{"PRIMARY KEY", "UNIQUE", "NOT NULL", "AUTOINCREMENT"};
// Checks the number of texts only. Their order must be kept by hand, and it is also the order in
// which constraints appear in a script.
static_assert(ConstraintTexts.size() == EnumCount<TConstraintsType>());

// Read by RttiTypeToSQLiteType while definitions are being made. Changing it later leaves existing
// definitions as they are.
bool EnumsAsTextFlag = false;
// Stays null until CreateEmployeeColumns is called; the schema reader takes null to mean that no
// column is an employee column.
QHash<QString, bool> *EmployeeColumnsMap = nullptr;

bool SameAscii(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Control characters become "?" one for one, so a name with a line feed or tab in it cannot break
// up the error message that quotes it.
QString Printable(const QString &AName)
{
    QString shown = AName;
    for (QChar &c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return shown;
}

// The data-set field type SQLite's declared column type stands for.
TDBFieldType FieldTypeOfDeclType(const QString &ADeclType)
{
    // The table below holds upper-case names and is compared exactly, so the declared type has to
    // be brought to that form first.
    QString t = ADeclType.trimmed().toUpper();
    // A length or precision does not affect the mapping: "varchar(50)" becomes "VARCHAR" and gives
    // ftWideString, "DECIMAL(10, 2)" becomes "DECIMAL" and gives ftFloat.
    if (const qsizetype open = t.indexOf(QLatin1Char('(')); open >= 0)
        t = t.left(open).trimmed();
    struct TRow
    {
        const char *Name;
        TDBFieldType Type;
    };
    // Rows match on the whole name, so their order does not matter and "INT" cannot catch
    // "INTEGER". Two-word names such as "DOUBLE PRECISION" need a row of their own.
    static const TRow rows[] = {
        {"BOOLEAN", TDBFieldType::ftBoolean},     {"BOOL", TDBFieldType::ftBoolean},
        {"BIT", TDBFieldType::ftBoolean},         {"LOGICAL", TDBFieldType::ftBoolean},
        {"DATETIME", TDBFieldType::ftDateTime},   {"TIMESTAMP", TDBFieldType::ftDateTime},
        {"DATE", TDBFieldType::ftDate},           {"TIME", TDBFieldType::ftTime},
        {"BIGINT", TDBFieldType::ftLargeint},     {"INT64", TDBFieldType::ftLargeint},
        {"LARGEINT", TDBFieldType::ftLargeint},   {"SMALLINT", TDBFieldType::ftSmallint},
        {"INT16", TDBFieldType::ftSmallint},      {"TINYINT", TDBFieldType::ftShortint},
        {"SHORTINT", TDBFieldType::ftShortint},   {"BYTE", TDBFieldType::ftByte},
        {"INTEGER", TDBFieldType::ftInteger},     {"INT", TDBFieldType::ftInteger},
        {"INT32", TDBFieldType::ftInteger},       {"MEDIUMINT", TDBFieldType::ftInteger},
        {"REAL", TDBFieldType::ftFloat},          {"FLOAT", TDBFieldType::ftFloat},
        {"DOUBLE", TDBFieldType::ftFloat},        {"DOUBLE PRECISION", TDBFieldType::ftFloat},
        {"NUMERIC", TDBFieldType::ftFloat},       {"DECIMAL", TDBFieldType::ftFloat},
        {"SINGLE", TDBFieldType::ftSingle},       {"EXTENDED", TDBFieldType::ftExtended},
        {"MONEY", TDBFieldType::ftCurrency},      {"CURRENCY", TDBFieldType::ftCurrency},
        {"TEXT", TDBFieldType::ftWideMemo},       {"NTEXT", TDBFieldType::ftWideMemo},
        {"CLOB", TDBFieldType::ftWideMemo},       {"MEMO", TDBFieldType::ftWideMemo},
        {"LONGTEXT", TDBFieldType::ftWideMemo},   {"VARCHAR", TDBFieldType::ftWideString},
        {"NVARCHAR", TDBFieldType::ftWideString}, {"CHAR", TDBFieldType::ftWideString},
        {"NCHAR", TDBFieldType::ftWideString},    {"CHARACTER", TDBFieldType::ftWideString},
        {"VARCHAR2", TDBFieldType::ftWideString}, {"STRING", TDBFieldType::ftWideString},
        {"GUID", TDBFieldType::ftWideString},     {"BLOB", TDBFieldType::ftBlob},
        {"BINARY", TDBFieldType::ftBlob},         {"VARBINARY", TDBFieldType::ftBlob},
    };
    for (const TRow &row : rows)
        if (t == QLatin1String(row.Name))
            return row.Type;
    // Reached for an unlisted name and also for a column declared without a type, which SQLite
    // permits.
    return TDBFieldType::ftUnknown;
}

// Steps the statement to its end and collects the first column, so bindings must be in place
// before the call and no rows are left to read afterwards. No rows gives an empty list.
QStringList TextColumn(TSqliteStatement &AStmt)
{
    QStringList result;
    while (AStmt.Step())
        result << AStmt.ColumnText(0);
    return result;
}

} // namespace

// ---- Enumerations --------------------------------------------------------------------

QString TSQLiteTypeFieldHelper::ToString(TSQLiteTypeField AValue)
{
    // The array index is not range-checked, so AValue must be a declared enumerator. The mapping
    // cannot be reversed: ltReal and ltMoney both write "REAL".
    return QLatin1String(TypeRows[std::size_t(Ord(AValue))].Text);
}

TDBFieldType TSQLiteTypeFieldHelper::AsFieldType(TSQLiteTypeField AValue)
{
    return TypeRows[std::size_t(Ord(AValue))].ParamType;
}

// AValue is read-write in effect: types that reach the default branch leave it untouched, so the
// caller must give it a meaningful value beforehand.
void TSQLiteTypeFieldHelper::FromFieldType(TSQLiteTypeField &AValue, TDBFieldType AType)
{
    using F = TDBFieldType;
    using L = TSQLiteTypeField;
    switch (AType) {
    // An unknown type overwrites the value, unlike the types of the default branch, which keep it.
    case F::ftUnknown:
        AValue = L::ltUnknown;
        break;
    case F::ftString:
    case F::ftWideString:
        AValue = L::ltString;
        break;
    // The narrow integer types share one column type, so a TINYINT column is written as SMALLINT
    // if a script is made from its definition.
    case F::ftSmallint:
    case F::ftShortint:
    case F::ftByte:
        AValue = L::ltSmallInt;
        break;
    case F::ftInteger:
        AValue = L::ltInteger;
        break;
    case F::ftBoolean:
        AValue = L::ltBoolean;
        break;
    case F::ftFloat:
    case F::ftExtended:
    case F::ftSingle:
        AValue = L::ltReal;
        break;
    case F::ftDate:
        AValue = L::ltDate;
        break;
    case F::ftTime:
        AValue = L::ltTime;
        break;
    case F::ftDateTime:
        AValue = L::ltDateTime;
        break;
    case F::ftMemo:
    case F::ftWideMemo:
        AValue = L::ltText;
        break;
    default:
        break; // ftLargeint, ftAutoInc and the rest keep the value
    }
}

QString TConstraintsTypeHelper::ToString(TConstraintsType AValue)
{
    return QLatin1String(ConstraintTexts[std::size_t(Ord(AValue))]);
}

QString TConstraintsHeler::ToString(TConstraints AValue, const QString &ADelim)
{
    // Walking the enumeration rather than the set fixes the order: a set filled with ctNotNull and
    // then ctPrimaryKey still gives "PRIMARY KEY NOT NULL" with a blank as the delimiter.
    QStringList parts;
    for (std::size_t i = 0; i < EnumCount<TConstraintsType>(); ++i)
        if (AValue.Contains(TConstraintsType(i)))
            parts << TConstraintsTypeHelper::ToString(TConstraintsType(i));
    return parts.join(ADelim);
}

// ---- Definitions ---------------------------------------------------------------------

std::unique_ptr<TSQLiteFDef> TSQLiteFDef::Create(const QString &AAlias, TSQLiteTypeField ADataType,
                                                 TConstraints AConstraints)
{
    auto def = std::make_unique<TSQLiteFDef>();
    def->Alias = AAlias;
    // "Unit Price" becomes "Unit_Price", which needs no quoting in statements. Code that assigns
    // Alias directly after Create bypasses this replacement.
    def->Alias.replace(QLatin1Char(' '), QLatin1Char('_'));
    def->DataType = ADataType;
    def->Constraints = AConstraints;
    return def;
}

QString TSQLiteFDef::ToString() const
{
    // The alias is checked here, when the script is built, not when the definition is made; an
    // empty or invalid one raises EArgumentException at this point.
    QString text = TSQLite::SQLiteName(Alias) + QLatin1Char(' ') + TSQLiteTypeFieldHelper::ToString(DataType);
    if (!Constraints.IsEmpty())
        text += QLatin1Char(' ') + TConstraintsHeler::ToString(Constraints, QStringLiteral(" "));
    return text;
}

// The list being const does not protect its definitions: the reference returned can be used to
// change them. Changing an Alias this way skips the duplicate check of Add.
TSQLiteFDef &TSQLiteFDefs::Items(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return *FItems[std::size_t(AIndex)];
}

int TSQLiteFDefs::Add(std::unique_ptr<TSQLiteFDef> AItem)
{
    if (!AItem)
        throw EArgumentException(QStringLiteral("AItem is missing"));
    // The check runs before the list is touched. With "ID" present, adding "Id" raises an
    // exception that names "ID", and the rejected definition is destroyed with AItem.
    for (const auto &item : FItems)
        if (SameAscii(item->Alias, AItem->Alias))
            throw Exception(QStringLiteral("Existing field(%1) found").arg(item->Alias));
    FItems.push_back(std::move(AItem));
    // Definitions are appended and the class has no way to remove or reorder them, so an index
    // stays valid for the life of the list.
    return Count() - 1;
}

int TSQLiteFDefs::Add(const QString &AAlias, TSQLiteTypeField ADataType, TConstraints AConstraints)
{
    return Add(TSQLiteFDef::Create(AAlias, ADataType, AConstraints));
}

QString TSQLiteFDefs::FieldNames() const
{
    // The aliases are joined as they stand, without the check and quoting of SQLiteName, so the
    // result does not suit statement text when a name needs quotes.
    QStringList names;
    for (const auto &item : FItems)
        names << item->Alias;
    return names.join(QStringLiteral(", "));
}

QString TSQLiteFDefs::PrimaryKey() const
{
    // For a key of several columns this yields just the first in list order. The alias is returned
    // unquoted.
    for (const auto &item : FItems)
        if (item->Constraints.Contains(TConstraintsType::ctPrimaryKey))
            return item->Alias;
    return {};
}

// ---- Model tables --------------------------------------------------------------------

void TTableModelBase::AfterModelDataLoaded(TSqliteConnection &)
{}

namespace {

// Basis of the chained attribute calls: each works on a copy and returns it, so
// ModelField(...).Alias(...).PRIMARY_KEY() builds up one member while the one it started from
// stays unchanged. A result that is not used is lost.
template <typename F>
TModelMember Changed(const TModelMember &AMember, F AChange)
{
    TModelMember copy = AMember;
    AChange(copy);
    return copy;
}

} // namespace

TModelMember TModelMember::Alias(const QString &AValue, const QString &AJsonPath) const
{
    return Changed(*this, [&](TModelMember &m) {
        // The flag, not the text, tells the column mapping to use the alias in place of the member
        // name. A call without AJsonPath also clears a path set earlier in the chain.
        m.Attributes.HasAlias = true;
        m.Attributes.Alias = AValue;
        m.Attributes.JsonPath = AJsonPath;
    });
}

TModelMember TModelMember::PRIMARY_KEY() const
{
    // Constraints are added to a set, so repeating a call or changing the order within the chain
    // makes no difference.
    return Changed(*this, [](TModelMember &m) { m.Attributes.Constraints.Include(TConstraintsType::ctPrimaryKey); });
}

TModelMember TModelMember::UNIQUE() const
{
    return Changed(*this, [](TModelMember &m) { m.Attributes.Constraints.Include(TConstraintsType::ctUnique); });
}

TModelMember TModelMember::NOT_NULL() const
{
    return Changed(*this, [](TModelMember &m) { m.Attributes.Constraints.Include(TConstraintsType::ctNotNull); });
}

TModelMember TModelMember::AUTO_INC() const
{
    return Changed(*this, [](TModelMember &m) { m.Attributes.Constraints.Include(TConstraintsType::ctAutoInc); });
}

TModelMember TModelMember::AsJSON() const
{
    return Changed(*this, [](TModelMember &m) { m.Attributes.AsJSON = true; });
}

TModelMember TModelMember::AsDepartment() const
{
    return Changed(*this, [](TModelMember &m) { m.Attributes.AsDepartment = true; });
}

TModelMember TModelMember::ParseJsonValue(const QString &AAlias, const QString &AJsonPath, TParseType AParseType) const
{
    // The column name is not affected; it still comes from Alias or the member name. These values
    // only describe where the value is found.
    return Changed(*this, [&](TModelMember &m) {
        m.Attributes.IsParseJsonValue = true;
        m.Attributes.ParseJsonAlias = AAlias;
        m.Attributes.ParseJsonPath = AJsonPath;
        m.Attributes.ParseJsonType = AParseType;
    });
}

TModelMember TModelMember::SQLiteField(const QString &AAlias, TSQLiteTypeField ADataType,
                                       TConstraints AConstraints) const
{
    // These constraints are held apart from Attributes.Constraints, so they do not reach the
    // columns that DoParseDefsFromRttiType makes.
    return Changed(*this, [&](TModelMember &m) {
        m.Attributes.HasSQLiteField = true;
        m.Attributes.SQLiteFieldAlias = AAlias;
        m.Attributes.SQLiteFieldType = ADataType;
        m.Attributes.SQLiteFieldConstraints = AConstraints;
    });
}

TModelMember TModelMember::TitleAttribute(const QString &AValue) const
{
    return Changed(*this, [&](TModelMember &m) { m.Attributes.Title = AValue; });
}

TModelMember TModelMember::WithVisibility(TModelVisibility AVisibility) const
{
    // A visibility other than mvPublic, mvPublished included, takes the member out of the column
    // definitions.
    return Changed(*this, [&](TModelMember &m) { m.Visibility = AVisibility; });
}

std::unique_ptr<TSQLiteFDef> TModelMember::SQLiteFieldDef() const
{
    // Null stands for a member without the attribute, so the caller has to test the result.
    // Otherwise it owns a new definition on each call.
    if (!Attributes.HasSQLiteField)
        return nullptr;
    return TSQLiteFDef::Create(Attributes.SQLiteFieldAlias, Attributes.SQLiteFieldType,
                               Attributes.SQLiteFieldConstraints);
}

std::vector<const TModelMember *> TModelInfo::RowMembers() const
{
    const TModelSort sort = Kind == TModelTypeKind::mtRecord ? TModelSort::msField : TModelSort::msProperty;
    // The pointers refer into Members and become invalid when that vector changes or the
    // TModelInfo goes away. Models defined with the macros keep theirs in a static object.
    std::vector<const TModelMember *> result;
    for (const TModelMember &m : Members)
        if (m.Sort == sort)
            result.push_back(&m);
    return result;
}

TJsonList JsonArrayToList(const TJsonArray &AValue)
{
    TJsonList list;
    list.reserve(std::size_t(AValue.Count()));
    for (const auto &element : AValue) {
        // The list borrows the objects from the array, so the array must outlive it. One wrong
        // element rejects the whole array: [{...}, 5] raises at the 5 and the partly filled list
        // is dropped.
        const TJsonObject *object = element->As<TJsonObject>();
        if (!object)
            throw EInvalidCast(QStringLiteral("Invalid class typecast: a JSON %1 is not an object")
                                   .arg(JsonKindName(element->Kind())));
        list.push_back(object);
    }
    return list;
}

// ---- Write transactions --------------------------------------------------------------

TSQLiteWriteTransaction::TSQLiteWriteTransaction(TSqliteConnection &AConnection) : FConnection(AConnection)
{
    // SQLite refuses BEGIN inside an open transaction, hence the savepoint. The fixed name can be
    // nested, because SQLite resolves a savepoint name to the most recent one that matches.
    if (AConnection.InTransaction()) {
        AConnection.Exec(QStringLiteral("SAVEPOINT zk_store_write"));
        // Set after SAVEPOINT has succeeded, so the destructor does not try to roll back to a
        // savepoint that was not created.
        FSavepointOpen = true;
    } else {
        FTransaction = std::make_unique<TSqliteTransaction>(AConnection);
    }
}

// ROLLBACK TO undoes the changes but leaves the savepoint on SQLite's stack, so RELEASE has to
// follow. The plain C call is used and its result ignored because an exception must not leave a
// destructor.
TSQLiteWriteTransaction::~TSQLiteWriteTransaction()
{
    // The caller's transaction may be gone already (SQLite rolls back on some errors).
    if (FSavepointOpen && FConnection.InTransaction())
        sqlite3_exec(FConnection.Handle(), "ROLLBACK TO zk_store_write; RELEASE zk_store_write", nullptr, nullptr,
                     nullptr);
}

void TSQLiteWriteTransaction::Commit()
{
    if (FTransaction) {
        FTransaction->Commit();
    } else if (FSavepointOpen) {
        // Releasing hands the changes to the caller's transaction; they become permanent when that
        // one commits and vanish if it rolls back.
        FConnection.Exec(QStringLiteral("RELEASE zk_store_write"));
        // Cleared after the release went through. If RELEASE raises, the flag is still set and the
        // destructor undoes the write.
        FSavepointOpen = false;
    }
}

// ---- TSQLite: names and definitions --------------------------------------------------

QString TSQLite::SQLiteName(const QString &AName)
{
    if (AName.isEmpty())
        throw EArgumentException(QStringLiteral("A table or column name is empty"));
    // The message shows the first 40 characters, with control characters masked, to keep it short
    // for a name of arbitrary length.
    if (AName.size() > MaxNameLength)
        throw EArgumentException(QStringLiteral("The table or column name \"%1...\" is longer than %2 characters")
                                     .arg(Printable(AName.left(40)))
                                     .arg(MaxNameLength));
    // Stays true while the name can stand unquoted. The loop may clear it for a permitted
    // character and raises for a forbidden one.
    bool plain = true;
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const QChar c = AName[i];
        const char16_t u = c.unicode();
        const bool ascii = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || (u >= '0' && u <= '9');
        if (ascii) {
            // SQLite does not accept an unquoted identifier that starts with a digit, so "2024" is
            // quoted while "Y2024" stays plain.
            if (i == 0 && u >= '0' && u <= '9')
                plain = false;
        } else if (c.isLetterOrNumber() || u == ' ' || u == '-') {
            // Letters beyond ASCII, blanks and "-" are permitted but need quotes: "Größe" and
            // "Unit Price" pass this way.
            plain = false;
        } else {
            // A dot is refused too, so a schema-qualified name such as "main.Deals" cannot be
            // used. Characters outside the basic plane arrive as surrogates, which are not
            // letters, and are refused as well.
            throw EArgumentException(
                QStringLiteral("Invalid table or column name \"%1\": only letters, digits, \"_\", blanks and \"-\" "
                               "are allowed")
                    .arg(Printable(AName)));
        }
    }
    // A name still plain here is pure ASCII, so the Latin-1 conversion loses nothing. SQLite's
    // keyword check ignores case: "Order" is caught and quoted.
    if (plain) {
        const QByteArray latin = AName.toLatin1();
        if (sqlite3_keyword_check(latin.constData(), int(latin.size())))
            plain = false;
    }
    return plain ? AName : SqliteQuoteIdentifier(AName);
}

ISQLiteFDefs TSQLite::CreateSQLiteDefs()
{
    return std::make_shared<TSQLiteFDefs>();
}

void TSQLite::CheckSQLiteType(const TModelInfo *AType)
{
    if (!AType)
        throw Exception(QStringLiteral("[TSQLite]: Not support or null type"));
}

ISQLiteFDefs TSQLite::DoParseDefsFromRttiType(const TModelInfo *AType)
{
    CheckSQLiteType(AType);
    ISQLiteFDefs defs = CreateSQLiteDefs();
    for (const TModelMember *member : AType->RowMembers()) {
        const TSQLiteTypeField type = RttiTypeToSQLiteType(member->Kind);
        // Variants and members of other kinds have no column type and are passed over without an
        // error, as are members that are not public.
        if (type == TSQLiteTypeField::ltUnknown || member->Visibility != TModelVisibility::mvPublic)
            continue;
        const TModelAttributes &a = member->Attributes;
        // Create supplies the default column name, the member name with blanks replaced, which is
        // needed below when there is no Alias attribute.
        auto def = TSQLiteFDef::Create(QString::fromLatin1(member->Name), type, {});
        // Copies just the TJsonMapping part of the attributes; the title and the SQLiteField
        // values are left behind.
        TJsonMapping mapping = a;
        // A member "Amount" without the attribute gets column "Amount" and an empty JSON path.
        // With Alias("Unit Price") the text is taken as written: the blank stays, and SQLiteName
        // quotes it in scripts.
        if (!a.HasAlias) {
            mapping.Alias = def->Alias;
            mapping.JsonPath = def->JsonPath;
        }
        mapping.Constraints = GetTypeAttribute(a);
        // Assigning through the base replaces the mapping but keeps the DataType set by Create.
        static_cast<TJsonMapping &>(*def) = mapping;
        // Two members that end up with the same column name make Add raise, so no partial list is
        // returned.
        defs->Add(std::move(def));
    }
    return defs;
}

TConstraints TSQLite::GetTypeAttribute(const TModelAttributes &AAttributes)
{
    return AAttributes.Constraints;
}

TSQLiteTypeField TSQLite::RttiTypeToSQLiteType(TModelKind AKind)
{
    using K = TModelKind;
    using L = TSQLiteTypeField;
    switch (AKind) {
    case K::mkInteger:
        return L::ltInteger;
    case K::mkInt64:
        return L::ltBigInt;
    case K::mkBoolean:
        return L::ltBoolean;
    case K::mkEnumeration:
        // The flag is looked up at each call, so set it before the definitions are made and keep
        // it unchanged for tables that belong together.
        return EnumsAsTextFlag ? L::ltString : L::ltSmallInt;
    case K::mkChar:
        return L::ltString;
    case K::mkString:
        return L::ltText;
    case K::mkSingle:
    case K::mkDouble:
    case K::mkCurrency:
        return L::ltReal;
    case K::mkDate:
        return L::ltDate;
    case K::mkTime:
        return L::ltTime;
    case K::mkDateTime:
        return L::ltDateTime;
    case K::mkVariant:
    case K::mkOther:
        break;
    }
    return L::ltUnknown;
}

// Follows the member's value rather than its column: a mkString member is a ftWideString
// parameter, although its TEXT column reports ftWideMemo through AsFieldType.
TDBFieldType TSQLite::RttiTypeToFieldType(TModelKind AKind)
{
    using K = TModelKind;
    using F = TDBFieldType;
    switch (AKind) {
    case K::mkInteger:
        return F::ftInteger;
    case K::mkInt64:
        return F::ftLargeint;
    case K::mkBoolean:
        return F::ftBoolean;
    case K::mkEnumeration:
        return F::ftSmallint;
    case K::mkChar:
    case K::mkString:
        return F::ftWideString;
    case K::mkSingle:
    case K::mkDouble:
    case K::mkCurrency:
        return F::ftFloat;
    case K::mkDate:
        return F::ftDate;
    case K::mkTime:
        return F::ftTime;
    case K::mkDateTime:
        return F::ftDateTime;
    case K::mkVariant:
        return F::ftVariant;
    case K::mkOther:
        break;
    }
    return F::ftUnknown;
}

bool TSQLite::IsPrimaryKey(const TModelMember &AMember)
{
    return AMember.Attributes.Constraints.Contains(TConstraintsType::ctPrimaryKey);
}

bool TSQLite::EnumsAsText()
{
    return EnumsAsTextFlag;
}

void TSQLite::SetEnumsAsText(bool AValue)
{
    EnumsAsTextFlag = AValue;
}

void TSQLite::ResetSqlEnumIsString()
{
    EnumsAsTextFlag = false;
}

QHash<QString, bool> *TSQLite::EmployeeColumns()
{
    return EmployeeColumnsMap;
}

QHash<QString, bool> &TSQLite::CreateEmployeeColumns()
{
    // Later calls return the same map with its entries, so columns can be registered from several
    // places.
    if (!EmployeeColumnsMap)
        EmployeeColumnsMap = new QHash<QString, bool>();
    return *EmployeeColumnsMap;
}

// ---- TSQLite: scripts and schema -----------------------------------------------------

QString TSQLite::CreateTableFromFDefs(const QString &AName, const ISQLiteFDefs &ADefs)
{
    QStringList columns;
    // Null definitions are treated like an empty list. Both give "CREATE TABLE IF NOT EXISTS
    // Deals();", which SQLite rejects, so at least one column is needed for a usable script.
    if (ADefs)
        for (const auto &def : *ADefs)
            columns << def->ToString();
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1(%2);").arg(SQLiteName(AName), columns.join(QLatin1Char(',')));
}

QString TSQLite::CreateTableFromClass(const TModelInfo *AClass, const QString &AName, bool ARecreate)
{
    // Without ARecreate, IF NOT EXISTS keeps an existing table as it is, even if its columns
    // differ from the model's; IsEqualFields can tell the two cases apart.
    const QString create = CreateTableFromFDefs(AName, DoParseDefsFromRttiType(AClass));
    if (!ARecreate)
        return create;
    return QStringLiteral("DROP TABLE IF EXISTS %1;\n").arg(SQLiteName(AName)) + create;
}

ISQLiteFDefs TSQLite::GetSQLiteFDefsFromTable(TSqliteConnection &AConnection, const QString &ATableName,
                                              const QString &AFieldDescriptionTable)
{
    Q_UNUSED(AFieldDescriptionTable)
    TSqliteStatement query(AConnection, QStringLiteral("select * from %1 limit 0").arg(SQLiteName(ATableName)));

    // The pk value is 0 for an ordinary column and otherwise its 1-based place in the key. For
    // PRIMARY KEY(a, b) the values are 1 and 2, so both columns are marked. Names are lower-cased
    // here and at the lookup.
    QSet<QString> keys;
    TSqliteStatement info(AConnection, QStringLiteral("SELECT name, pk FROM pragma_table_info(?1)"));
    info.BindText(1, ATableName);
    while (info.Step())
        if (info.ColumnInt64(1) > 0)
            keys.insert(info.ColumnText(0).toLower());

    // A column is unique when a unique index other than the key's holds it alone.
    QSet<QString> unique;
    TSqliteStatement indexes(
        AConnection, QStringLiteral("SELECT name FROM pragma_index_list(?1) WHERE \"unique\" AND origin <> 'pk'"));
    indexes.BindText(1, ATableName);
    const QStringList uniqueIndexes = TextColumn(indexes);
    for (const QString &index : uniqueIndexes) {
        TSqliteStatement columns(AConnection, QStringLiteral("SELECT name FROM pragma_index_info(?1)"));
        columns.BindText(1, index);
        const QStringList names = TextColumn(columns);
        // An index over several columns makes their combination unique, not the columns
        // themselves, so UNIQUE(a, b) marks neither.
        if (names.size() == 1)
            unique.insert(names.front().toLower());
    }

    ISQLiteFDefs defs = CreateSQLiteDefs();
    // The select is prepared but not stepped: names and declared types are available from the
    // prepared statement, whatever rows the table has. NOT NULL and AUTOINCREMENT are not read
    // back, so a script made from these definitions lacks them.
    for (int i = 0; i < query.ColumnCount(); ++i) {
        auto def = std::make_unique<TSQLiteFDef>();
        // DataType starts as ltInteger and large integers leave it alone, so a BIGINT column comes
        // back as ltInteger.
        TSQLiteTypeFieldHelper::FromFieldType(def->DataType, FieldTypeOfDeclType(query.ColumnDeclType(i)));
        const QString name = query.ColumnName(i);
        // Overrides the declared type. This lookup is case-sensitive, unlike the key and unique
        // lookups below, and the map's bool value is not consulted.
        if (EmployeeColumnsMap && EmployeeColumnsMap->contains(name))
            def->DataType = TSQLiteTypeField::ltEmployee;
        // Assigned directly instead of through Create, so that a column "Unit Price" keeps its
        // real name.
        def->Alias = name;
        if (keys.contains(name.toLower()))
            def->Constraints.Include(TConstraintsType::ctPrimaryKey);
        if (unique.contains(name.toLower()))
            def->Constraints.Include(TConstraintsType::ctUnique);
        defs->Add(std::move(def));
    }
    return defs;
}

void TSQLite::DropTable(TSqliteConnection &AConnection, const QString &ATableName)
{
    // A missing table is accepted here, whereas ClearTable has no such clause and SQLite reports
    // an error for one.
    AConnection.Exec(QStringLiteral("DROP TABLE IF EXISTS %1;").arg(SQLiteName(ATableName)));
}

void TSQLite::ClearTable(TSqliteConnection &AConnection, const QString &ATableName)
{
    AConnection.Exec(QStringLiteral("DELETE FROM %1;").arg(SQLiteName(ATableName)));
}

bool TSQLite::IfExists(TSqliteConnection &AConnection, const QString &ATableName)
{
    // The name is compared as bound data, so it needs no SQLiteName check. Views do not count, and
    // temporary tables are not found because SQLite lists those in a separate schema table.
    TSqliteStatement query(
        AConnection, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE"));
    query.BindText(1, ATableName);
    return query.Step();
}

// ---- TConnectionHelper ---------------------------------------------------------------

std::unique_ptr<TSqliteConnection> TConnectionHelper::CreateDatabase(const QString &ADatabaseFileName)
{
    return std::make_unique<TSqliteConnection>(ADatabaseFileName);
}

void TConnectionHelper::CreateTableFromClass(TSqliteConnection &AConnection, const TModelInfo *AClass,
                                             const QString &AName, bool ARecreate)
{
    // The script is built before the transaction opens, so a null model or an invalid name raises
    // without touching the database.
    const QString script = TSQLite::CreateTableFromClass(AClass, AName, ARecreate);
    TSQLiteWriteTransaction transaction(AConnection);
    AConnection.Exec(script);
    transaction.Commit();
}

void TConnectionHelper::CreateTableFromFDefs(TSqliteConnection &AConnection, const QString &AName,
                                             const ISQLiteFDefs &ADefs)
{
    // A single statement is atomic in SQLite by itself, so no write transaction is needed.
    AConnection.Exec(TSQLite::CreateTableFromFDefs(AName, ADefs));
}

void TConnectionHelper::DropTable(TSqliteConnection &AConnection, const QString &AName)
{
    TSQLite::DropTable(AConnection, AName);
}

bool TConnectionHelper::IfExists(TSqliteConnection &AConnection, const QString &ATableName)
{
    return TSQLite::IfExists(AConnection, ATableName);
}

int TConnectionHelper::FieldsCount(TSqliteConnection &AConnection, const QString &ATableName)
{
    TSqliteStatement query(AConnection, QStringLiteral("SELECT count(*) FROM pragma_table_info(?1)"));
    query.BindText(1, ATableName);
    return query.Step() ? int(query.ColumnInt64(0)) : 0;
}

int TConnectionHelper::RowCount(TSqliteConnection &AConnection, const QString &ATableName)
{
    TSqliteStatement query(AConnection, QStringLiteral("select count(*) from %1").arg(TSQLite::SQLiteName(ATableName)));
    // A count query normally returns one row even for an empty table, which gives 0; -1 therefore
    // means that no count could be read.
    if (!query.Step() || query.IsNull(0))
        return -1;
    return int(query.ColumnInt64(0));
}

bool TConnectionHelper::IsEqualFields(TSqliteConnection &AConnection, const QString &ATableName,
                                      const ISQLiteFDefs &ADefs)
{
    TSqliteStatement query(AConnection, QStringLiteral("SELECT name FROM pragma_table_info(?1)"));
    query.BindText(1, ATableName);
    const QStringList columns = TextColumn(query);
    const int defCount = ADefs ? ADefs->Count() : 0;
    int matched = 0;
    if (ADefs)
        for (const auto &def : *ADefs)
            if (columns.contains(def->Alias, Qt::CaseInsensitive))
                ++matched;
    // Both comparisons are needed. Table columns ID, Title, Extra against definitions ID, Title
    // match 2 of 3 and fail the first; the reverse case fails the second. Types, constraints and
    // order are not compared, and a missing table equals an empty list.
    return matched == columns.size() && matched == defCount;
}

void TConnectionHelper::GetTableNames(TSqliteConnection &AConnection, QStringList &AList)
{
    // In LIKE a bare underscore matches any character, so it is escaped; otherwise a user table
    // named "sqliteXdata" would be hidden too.
    TSqliteStatement query(AConnection,
                           QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name "
                                          "NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
    // Replaces what the caller's list held before.
    AList = TextColumn(query);
}

void TConnectionHelper::ClearTable(TSqliteConnection &AConnection, const QString &ATableName)
{
    TSQLite::ClearTable(AConnection, ATableName);
}

void TConnectionHelper::CreateUniqueIDX(TSqliteConnection &AConnection, const QString &AIdxName,
                                        const QString &ATableName, const QStringList &AFields)
{
    // IF NOT EXISTS looks at the index name alone, so an index of that name over other columns is
    // kept. Creation fails when the table already holds duplicate values in these fields.
    QStringList fields;
    for (const QString &field : AFields)
        fields << TSQLite::SQLiteName(field);
    AConnection.Exec(
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2(%3);")
            .arg(TSQLite::SQLiteName(AIdxName), TSQLite::SQLiteName(ATableName), fields.join(QLatin1Char(','))));
}

// ---- TQueryHelper, TFDCustomConnectionHeper ------------------------------------------

std::unique_ptr<TSqliteStatement> TQueryHelper::OpenFmt(TSqliteConnection &AConnection, const QString &ASqlFmt,
                                                        const QVariantList &AParams)
{
    // "select * from %s where ID=%d" with "Deals" and 5 becomes "select * from Deals where ID=5".
    // Arguments are used in order, and surplus ones are ignored.
    QString sql;
    int next = 0;
    for (qsizetype i = 0; i < ASqlFmt.size(); ++i) {
        const QChar c = ASqlFmt[i];
        if (c != QLatin1Char('%')) {
            sql += c;
            continue;
        }
        // A "%" at the very end yields a null character here, which the check for known
        // conversions then rejects.
        const QChar conversion = i + 1 < ASqlFmt.size() ? ASqlFmt[i + 1] : QChar();
        ++i;
        if (conversion == QLatin1Char('%')) {
            sql += c;
            continue;
        }
        if (conversion != QLatin1Char('s') && conversion != QLatin1Char('d'))
            throw EArgumentException(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(ASqlFmt));
        if (next >= AParams.size())
            throw EArgumentException(QStringLiteral("Format '%1' has more specifiers than arguments").arg(ASqlFmt));
        const QVariant &arg = AParams[next++];
        if (conversion == QLatin1Char('s')) {
            sql += TSQLite::SQLiteName(arg.toString());
        } else {
            // The stored type decides, so the string "5" is refused although it could be
            // converted. Nothing but digits and a sign can enter the statement through "%d".
            const int type = arg.metaType().id();
            if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
                type != QMetaType::ULongLong)
                throw EArgumentException(
                    QStringLiteral("Format '%1': argument %2 is no integer").arg(ASqlFmt).arg(next));
            sql += QString::number(arg.toLongLong());
        }
    }
    // The statement is returned unstepped; the caller still has to call Step before reading a row.
    return std::make_unique<TSqliteStatement>(AConnection, sql);
}

int TQueryHelper::PKValue(const TSqliteStatement &AQuery)
{
    // The statement must be standing on a row. If several columns are called ID, as in a join, the
    // first one is used.
    for (int i = 0; i < AQuery.ColumnCount(); ++i)
        if (SameAscii(AQuery.ColumnName(i), QStringLiteral("ID")))
            return int(AQuery.ColumnInt64(i));
    throw Exception(QStringLiteral("Field 'ID' not found"));
}

void TFDCustomConnectionHeper::UpdateTableField(TSqliteConnection &AConnection, const QString &ATable,
                                                const QString &AField, int APrimaryKey, const QString &AValue)
{
    // The table needs a column named ID. When no row has this key, the update changes nothing and
    // SQLite does not treat that as an error.
    TSqliteStatement update(AConnection,
                            QStringLiteral("UPDATE %1 SET %2=:VALUE WHERE ID=:ID")
                                .arg(TSQLite::SQLiteName(ATable), TSQLite::SQLiteName(AField)));
    update.BindText(QStringLiteral(":VALUE"), AValue);
    update.BindInt64(QStringLiteral(":ID"), APrimaryKey);
    update.Execute();
}
