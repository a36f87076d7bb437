#pragma once

// The model-to-table layer of the local store: column definitions derived from
// model descriptor tables, table scripts, the schema of existing tables, and the
// record SQL that writes JSON objects and model values as rows.
//
// Values always travel as bindings. Table, index and column names enter
// statement text only through TSQLite::SQLiteName, which checks their
// characters and quotes every name that is not a plain identifier.

#include "Foundation/Text/zkDateTime.h"
#include "Platform/DBFieldType.h"
#include "Platform/Exception.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/Sqlite/zkSqlite.h"
#include "Platform/zkEnum.h"
#include "Platform/zkSet.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class TFeedback;

// An argument that makes the operation impossible ("ATableName.IsEmpty").
ZK_DECLARE_EXCEPTION(EArgumentException, Exception)

// ---- Column types and constraints -----------------------------------------------------

ZK_ENUM(TSQLiteTypeField, ltInteger, ltSmallInt, ltBigInt, ltBoolean, ltReal, ltMoney, ltString, ltText, ltDate, ltTime,
        ltDateTime, ltEmployee, ltUnknown)

namespace TSQLiteTypeFieldHelper {
// The column type a table script writes. A string column is "VARCHAR": the text
// affinity keeps "007" and "1.50" as written, and database sources read the
// type as a string column.
QString ToString(TSQLiteTypeField AValue);
// The parameter type of the column.
TDBFieldType AsFieldType(TSQLiteTypeField AValue);
// The column type of a data-set field type; types without one leave AValue as it is.
void FromFieldType(TSQLiteTypeField &AValue, TDBFieldType AType);
} // namespace TSQLiteTypeFieldHelper

ZK_ENUM(TConstraintsType, ctPrimaryKey, ctUnique, ctNotNull, ctAutoInc)
using TConstraints = TSet<TConstraintsType>;

namespace TConstraintsTypeHelper {
// "PRIMARY KEY", "UNIQUE", "NOT NULL", "AUTOINCREMENT".
QString ToString(TConstraintsType AValue);
} // namespace TConstraintsTypeHelper

namespace TConstraintsHeler {
// The texts of the members in enumeration order joined by ADelim; empty for none.
QString ToString(TConstraints AValue, const QString &ADelim);
} // namespace TConstraintsHeler

// How a column reads a value nested in a JSON object or array.
ZK_ENUM(TParseType, FromObject, FromArray, FromUsers)

// ---- Column definitions ---------------------------------------------------------------

// How a column maps to a JSON value: what a model member declares and the column
// made from it carries.
struct TJsonMapping
{
    QString Alias;
    // JSON path of the value when it differs from the column name (array writes only).
    QString JsonPath;
    // PRIMARY_KEY, UNIQUE, NOT_NULL, AUTO_INC
    TConstraints Constraints;
    // A TEXT column keeps the value's JSON text.
    bool AsJSON = false;
    // A TEXT column keeps the first element of a JSON array in brackets.
    bool AsDepartment = false;
    // The value is taken from inside a nested object or array.
    bool IsParseJsonValue = false;
    QString ParseJsonAlias;
    QString ParseJsonPath;
    TParseType ParseJsonType = TParseType::FromObject;
};

class TSQLiteFDef : public TJsonMapping
{
public:
    // Alias is AAlias with every blank replaced by "_".
    static std::unique_ptr<TSQLiteFDef> Create(const QString &AAlias, TSQLiteTypeField ADataType,
                                               TConstraints AConstraints);

    // "ID INTEGER PRIMARY KEY AUTOINCREMENT": the alias, the type, the constraints.
    QString ToString() const;

    TSQLiteTypeField DataType = TSQLiteTypeField::ltInteger;
    // 1-based position of the column's parameter in the last array statement.
    int ParamIdx = 0;
};

// An ordered list of column definitions that owns them; column names are unique
// in it without regard to ASCII letter case.
class TSQLiteFDefs
{
public:
    using TItems = std::vector<std::unique_ptr<TSQLiteFDef>>;

    int Count() const { return int(FItems.size()); }
    // ERangeError outside 0 .. Count-1.
    TSQLiteFDef &Items(int AIndex) const;
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

    // The index of the item added. A name already there raises
    // "Existing field(<its alias>) found" and leaves the list as it was.
    int Add(std::unique_ptr<TSQLiteFDef> AItem);
    int Add(const QString &AAlias, TSQLiteTypeField ADataType, TConstraints AConstraints = {});

    // The aliases joined with ", ".
    QString FieldNames() const;
    // The alias of the first primary-key column; empty when there is none.
    QString PrimaryKey() const;

private:
    TItems FItems;
};

using ISQLiteFDefs = std::shared_ptr<TSQLiteFDefs>;

// ---- Model descriptor tables ----------------------------------------------------------
//
// A model (a record or a class whose members become columns) describes its members
// once, in declaration order, with the attributes of each:
//
//   struct TDealRow : TModelRecord {
//       ZK_MODEL()
//       qint64 ID = 0;
//       double Amount = 0;
//   };
//   ZK_MODEL_DEFINE_RECORD(TDealRow,
//       ModelField("ID", &TDealRow::ID).Alias("ID").PRIMARY_KEY().UNIQUE(),
//       ModelField("Amount", &TDealRow::Amount).Alias("OPPORTUNITY").TitleAttribute("Amount"))
//
// A record's members are its fields (ModelField), a class's its properties
// (ModelProperty); the other sort is passed over, as are members that are not
// public. The positional row writer relies on this order matching the table's
// columns, so the table must follow the declaration.

// The common root of models: member access is taken relative to it.
struct TModelObject
{};

// Models that are records derive from this.
struct TModelRecord : TModelObject
{};

class TModelInfo;

// Classes that are models derive from this. A model may hide AfterModelDataLoaded
// with its own static operation: it runs follow-up SQL on its table once the
// connector has loaded the table's rows.
class TTableModelBase : public TModelObject
{
public:
    static void AfterModelDataLoaded(TSqliteConnection &AConnection);
};

// The kind of a member's type, as the column and parameter mappings see it.
ZK_ENUM(TModelKind, mkInteger, mkInt64, mkBoolean, mkEnumeration, mkChar, mkString, mkSingle, mkDouble, mkCurrency,
        mkDate, mkTime, mkDateTime, mkVariant, mkOther)
ZK_ENUM(TModelSort, msField, msProperty)
// Published is what a class offers to streaming by name.
ZK_ENUM(TModelVisibility, mvPrivate, mvProtected, mvPublic, mvPublished)

// The attributes a member carries: Alias(AValue, AJsonPath) sets HasAlias, Alias and
// JsonPath; ParseJsonValue(AAlias, AJsonPath, AParseType) the ParseJson members.
struct TModelAttributes : TJsonMapping
{
    bool HasAlias = false;
    // SQLiteField(AAlias, ADataType, AConstraints): kept, not read by the mapping.
    bool HasSQLiteField = false;
    QString SQLiteFieldAlias;
    TSQLiteTypeField SQLiteFieldType = TSQLiteTypeField::ltUnknown;
    TConstraints SQLiteFieldConstraints;
    // TitleAttribute(AValue): the member's display title.
    QString Title;
};

class TModelMember
{
public:
    using TGetter = std::function<QVariant(const TModelObject &)>;
    using TSetter = std::function<void(TModelObject &, const QVariant &)>;

    const char *Name = nullptr;
    TModelKind Kind = TModelKind::mkOther;
    TModelSort Sort = TModelSort::msField;
    TModelVisibility Visibility = TModelVisibility::mvPublic;
    TModelAttributes Attributes;
    // The member's value of a model object; empty for members of other kinds.
    // Enumerations give their ordinal.
    TGetter Get;
    // Gives the member of a model object the value (converted to the member's type,
    // an enumeration from its ordinal); empty where Get is.
    TSetter Set;

    // The attributes, written after the member in the table.
    TModelMember Alias(const QString &AValue, const QString &AJsonPath = {}) const;
    TModelMember PRIMARY_KEY() const;
    TModelMember UNIQUE() const;
    TModelMember NOT_NULL() const;
    TModelMember AUTO_INC() const;
    TModelMember AsJSON() const;
    TModelMember AsDepartment() const;
    TModelMember ParseJsonValue(const QString &AAlias, const QString &AJsonPath, TParseType AParseType) const;
    TModelMember SQLiteField(const QString &AAlias, TSQLiteTypeField ADataType, TConstraints AConstraints) const;
    TModelMember TitleAttribute(const QString &AValue) const;
    TModelMember WithVisibility(TModelVisibility AVisibility) const;

    // The definition the SQLiteField attribute describes.
    std::unique_ptr<TSQLiteFDef> SQLiteFieldDef() const;
};

ZK_ENUM(TModelTypeKind, mtRecord, mtClass)

class TModelInfo
{
public:
    const char *Name = nullptr;
    TModelTypeKind Kind = TModelTypeKind::mtRecord;
    std::vector<TModelMember> Members;
    void (*AfterModelDataLoaded)(TSqliteConnection &) = nullptr;

    // The members that make a row: a record's fields or a class's properties, in order.
    std::vector<const TModelMember *> RowMembers() const;
};

namespace zk::model {

template <typename T>
constexpr TModelKind KindOf()
{
    if constexpr (std::is_same_v<T, bool>)
        return TModelKind::mkBoolean;
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        return TModelKind::mkInt64;
    else if constexpr (std::is_integral_v<T>)
        return TModelKind::mkInteger;
    else if constexpr (std::is_enum_v<T>)
        return TModelKind::mkEnumeration;
    else if constexpr (std::is_same_v<T, QChar>)
        return TModelKind::mkChar;
    else if constexpr (std::is_same_v<T, QString>)
        return TModelKind::mkString;
    else if constexpr (std::is_same_v<T, float>)
        return TModelKind::mkSingle;
    else if constexpr (std::is_same_v<T, double>)
        return TModelKind::mkDouble;
    else if constexpr (std::is_same_v<T, QVariant>)
        return TModelKind::mkVariant;
    else
        return TModelKind::mkOther;
}

template <typename T>
T FromVariant(const QVariant &AValue)
{
    if constexpr (std::is_enum_v<T>)
        return T(AValue.toInt());
    else if constexpr (std::is_same_v<T, QVariant>)
        return AValue;
    else if constexpr (std::is_same_v<T, QChar>) {
        const QString text = AValue.toString();
        return text.isEmpty() ? QChar() : text.front();
    } else
        return AValue.value<T>();
}

template <typename T>
QVariant ToVariant(const T &AValue)
{
    if constexpr (std::is_enum_v<T>)
        return QVariant(int(AValue));
    else if constexpr (std::is_same_v<T, QVariant>)
        return AValue;
    else if constexpr (std::is_same_v<T, QChar>)
        return AValue.isNull() ? QVariant(QString()) : QVariant(QString(AValue));
    else
        return QVariant::fromValue(AValue);
}

template <typename C, typename T>
TModelMember Member(const char *AName, T C::*APointer, TModelSort ASort, TModelKind AKind)
{
    static_assert(std::is_base_of_v<TModelObject, C>, "models derive from TModelRecord or TTableModelBase");
    TModelMember m;
    m.Name = AName;
    m.Kind = AKind;
    m.Sort = ASort;
    // Members of other kinds are never read, and their types need not be variants.
    if constexpr (KindOf<T>() != TModelKind::mkOther)
        if (AKind != TModelKind::mkOther) {
            m.Get = [APointer](const TModelObject &AObject) {
                return ToVariant(static_cast<const C &>(AObject).*APointer);
            };
            m.Set = [APointer](TModelObject &AObject, const QVariant &AValue) {
                static_cast<C &>(AObject).*APointer = FromVariant<T>(AValue);
            };
        }
    return m;
}

} // namespace zk::model

// A field of a record model. TDateTime, TDate and TTime are doubles, and so is a
// currency amount: say which with `kind` (mkDateTime, mkDate, mkTime, mkCurrency).
template <typename C, typename T>
TModelMember ModelField(const char *AName, T C::*AMember, TModelKind AKind = zk::model::KindOf<T>())
{
    return zk::model::Member(AName, AMember, TModelSort::msField, AKind);
}

// A property of a class model (backed by the member given).
template <typename C, typename T>
TModelMember ModelProperty(const char *AName, T C::*AMember, TModelKind AKind = zk::model::KindOf<T>())
{
    return zk::model::Member(AName, AMember, TModelSort::msProperty, AKind);
}

// Inside a model's declaration.
#define ZK_MODEL()                                                                                                     \
public:                                                                                                                \
    static const TModelInfo &StaticModelInfo();

// In the model's .cpp.
#define ZK_MODEL_DEFINE_RECORD(Record, ...)                                                                            \
    const TModelInfo &Record::StaticModelInfo()                                                                        \
    {                                                                                                                  \
        static const TModelInfo info{#Record, TModelTypeKind::mtRecord, {__VA_ARGS__}, nullptr};                       \
        return info;                                                                                                   \
    }

#define ZK_MODEL_DEFINE_CLASS(Class, ...)                                                                              \
    const TModelInfo &Class::StaticModelInfo()                                                                         \
    {                                                                                                                  \
        static const TModelInfo info{#Class, TModelTypeKind::mtClass, {__VA_ARGS__}, &Class::AfterModelDataLoaded};    \
        return info;                                                                                                   \
    }

// ---- JSON lists and what a loading document adds to them -----------------------------

// JSON objects handed to the array writers; the objects are owned elsewhere.
using TJsonList = std::vector<const TJsonObject *>;

// The elements of an array as a list; an element that is not an object raises
// EInvalidCast before anything is written.
TJsonList JsonArrayToList(const TJsonArray &AValue);

// The portal's time-zone offset and user names, which the JSON writes read beside
// the JSON. Each loading document keeps its own, so two documents open at once
// cannot shift each other's dates or names.
class TSQLiteLoadContext
{
public:
    // Hours added to every date-time read from JSON.
    int GetTimeZoneOffset() const { return FTimeZoneOffset; }
    void SetTimeZoneOffset(int AHours) { FTimeZoneOffset = AHours; }

    // User id -> display name, for FromUsers columns; empty until set.
    const QHash<QString, QString> &UserNames() const { return FUserNames; }
    void SetUserNames(QHash<QString, QString> ANames) { FUserNames = std::move(ANames); }

    // The feedback of the load the writes belong to; not owned. The array writes
    // report their rows to it and end on its cancel, leaving the table as it was.
    TFeedback *Feedback() const { return FFeedback; }
    void SetFeedback(TFeedback *AFeedback) { FFeedback = AFeedback; }

private:
    int FTimeZoneOffset = 0;
    QHash<QString, QString> FUserNames;
    TFeedback *FFeedback = nullptr;
};

// The statement kinds of the array writers.
ZK_ENUM(TCommandType, Insert, Update, Upsert)

// The transaction of one multi-statement write: BEGIN when the connection has none
// open, a savepoint inside the caller's transaction otherwise. Leaving the scope
// without Commit undoes the write (and only the write).
class TSQLiteWriteTransaction
{
public:
    explicit TSQLiteWriteTransaction(TSqliteConnection &AConnection);
    ~TSQLiteWriteTransaction();
    TSQLiteWriteTransaction(const TSQLiteWriteTransaction &) = delete;
    TSQLiteWriteTransaction &operator=(const TSQLiteWriteTransaction &) = delete;

    void Commit();

private:
    TSqliteConnection &FConnection;
    std::unique_ptr<TSqliteTransaction> FTransaction;
    bool FSavepointOpen = false;
};

// ---- The operations ------------------------------------------------------------------

class TSQLite
{
public:
    TSQLite() = delete;

    // -- Names

    // A table, index or column name for statement text. Letters, digits, "_", blanks
    // and "-" only (EArgumentException naming it otherwise); a plain identifier
    // that is no SQL keyword stays as written, every other name is quoted.
    static QString SQLiteName(const QString &AName);

    // -- Definitions of models

    static ISQLiteFDefs CreateSQLiteDefs();
    // Raises "[TSQLite]: Not support or null type" for no type.
    static void CheckSQLiteType(const TModelInfo *AType);
    // One definition per public row member whose type maps to a column.
    static ISQLiteFDefs DoParseDefsFromRttiType(const TModelInfo *AType);
    static TConstraints GetTypeAttribute(const TModelAttributes &AAttributes);
    static TSQLiteTypeField RttiTypeToSQLiteType(TModelKind AKind);
    // The parameter type of the row writer; ftUnknown: the member gets no parameter.
    static TDBFieldType RttiTypeToFieldType(TModelKind AKind);
    static bool IsPrimaryKey(const TModelMember &AMember);

    // While set, enumeration members other than Boolean become string columns.
    static bool EnumsAsText();
    static void SetEnumsAsText(bool AValue);
    static void ResetSqlEnumIsString();

    // Columns holding portal users (name -> several users); null until created.
    static QHash<QString, bool> *EmployeeColumns();
    static QHash<QString, bool> &CreateEmployeeColumns();

    // -- Table scripts

    // "CREATE TABLE IF NOT EXISTS Deals(ID BIGINT PRIMARY KEY UNIQUE,TITLE TEXT);"
    static QString CreateTableFromFDefs(const QString &AName, const ISQLiteFDefs &ADefs);
    // With ARecreate, "DROP TABLE IF EXISTS <name>;" and a line feed first.
    static QString CreateTableFromClass(const TModelInfo *AClass, const QString &AName, bool ARecreate);
    template <typename T>
    static QString CreateTableScript(const QString &AName, bool ARecreate)
    {
        CheckSQLiteType(&T::StaticModelInfo());
        return CreateTableFromClass(&T::StaticModelInfo(), AName, ARecreate);
    }

    // -- Schema

    // The definitions of an existing table (a missing one raises ESqliteError).
    static ISQLiteFDefs GetSQLiteFDefsFromTable(TSqliteConnection &AConnection, const QString &ATableName,
                                                const QString &AFieldDescriptionTable = {});
    static void DropTable(TSqliteConnection &AConnection, const QString &ATableName);
    static void ClearTable(TSqliteConnection &AConnection, const QString &ATableName);
    // Whether the table exists; letter case is ignored, as SQLite ignores it in names.
    static bool IfExists(TSqliteConnection &AConnection, const QString &ATableName);

    // -- Statement texts of the array writers

    static QString GenerateInsertCommand(const QString &ATableName, const ISQLiteFDefs &ADefs);
    static QString GenerateUpdateCommand(const QString &ATableName, const ISQLiteFDefs &ADefs);
    // With only the key column the row is inserted and a conflict leaves the old row.
    static QString GenerateUpsertCommand(const QString &ATableName, const ISQLiteFDefs &ADefs);
    static QString GenerateCommand(TCommandType AType, const QString &ATableName, const ISQLiteFDefs &ADefs);

    // -- Single objects

    // One JSON object as one row; false (and nothing written) when AValue is no
    // object. Members are read at ParseJsonAlias or Alias; parameters are V0, V1 ...
    static bool InsertFromJSON(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                               const TJsonValue *AValue, const TSQLiteLoadContext &AContext);
    static bool InsertFromJSONByClass(const TModelInfo *AClass, TSqliteConnection &AConnection,
                                      const QString &ATableName, const TJsonValue *AValue,
                                      const TSQLiteLoadContext &AContext);
    template <typename T>
    static bool InsertFromJSONByType(TSqliteConnection &AConnection, const QString &ATableName,
                                     const TJsonValue *AValue, const TSQLiteLoadContext &AContext)
    {
        return InsertFromJSONByClass(&T::StaticModelInfo(), AConnection, ATableName, AValue, AContext);
    }
    template <typename T>
    static void UpsertObjectByType(TSqliteConnection &AConnection, const QString &ATableName, const TJsonObject &AValue,
                                   const TSQLiteLoadContext &AContext)
    {
        UpsertList(&T::StaticModelInfo(), AConnection, ATableName, TJsonList{&AValue}, AContext);
    }

    // One model value as one row, by position ("INSERT OR REPLACE INTO t Values(:V0,...)");
    // a 32-bit primary key or a date that is 0 is written as NULL.
    static void InsertRows(const TModelInfo &AType, TSqliteConnection &AConnection, const QString &ATableName,
                           const TModelObject &AValue);
    template <typename T>
    static void InsertRowsByType(TSqliteConnection &AConnection, const QString &ATableName, const T &AValue)
    {
        InsertRows(T::StaticModelInfo(), AConnection, ATableName, AValue);
    }

    // -- Lists: one prepared statement in one transaction; a failing row undoes them all.
    // Values are read at JsonPath (else Alias); parameters are named after the columns.

    static void InsertList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                           const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void InsertList(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                           const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void InsertJSONArray(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                                const TJsonArray &AValue, const TSQLiteLoadContext &AContext);
    static void InsertJSONArray(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                                const TJsonArray &AValue, const TSQLiteLoadContext &AContext);
    static void UpdateList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                           const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void UpsertList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                           const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void UpsertList(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                           const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void UpsertJsonArray(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                                const TJsonArray &AValue, const TSQLiteLoadContext &AContext);
    static void UpsertJsonArray(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                                const TJsonArray &AValue, const TSQLiteLoadContext &AContext);
    // The list's writer of one statement kind.
    static void WriteList(TCommandType AType, TSqliteConnection &AConnection, const QString &ATableName,
                          const ISQLiteFDefs &ADefs, const TJsonList &AList, const TSQLiteLoadContext &AContext);

    // Merge by primary key: objects whose key is in the table update their row (columns
    // outside the definitions keep their values), the others are inserted.
    static void SaveAll(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                        const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void SaveAll(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                        const TJsonList &AList, const TSQLiteLoadContext &AContext);
    static void SaveAll(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                        const TJsonArray &AValue, const TSQLiteLoadContext &AContext);
};

// Operations on a connection.
namespace TConnectionHelper {

// Opens (and creates when missing) the database file; a failure raises ESqliteError.
std::unique_ptr<TSqliteConnection> CreateDatabase(const QString &ADatabaseFileName);
// With ARecreate the drop and the create run in one transaction: a failing
// create leaves the old table in place.
void CreateTableFromClass(TSqliteConnection &AConnection, const TModelInfo *AClass, const QString &AName,
                          bool ARecreate);
void CreateTableFromFDefs(TSqliteConnection &AConnection, const QString &AName, const ISQLiteFDefs &ADefs);
void DropTable(TSqliteConnection &AConnection, const QString &AName);
bool IfExists(TSqliteConnection &AConnection, const QString &ATableName);
// Columns of the table; 0 for a missing table.
int FieldsCount(TSqliteConnection &AConnection, const QString &ATableName);
// "select count(*) from <table>"; a missing table raises.
int RowCount(TSqliteConnection &AConnection, const QString &ATableName);
// True when the table's columns are exactly the definitions' columns (names
// compared without regard to letter case).
bool IsEqualFields(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs);
// The tables of the database (no views, no internal tables), by name.
void GetTableNames(TSqliteConnection &AConnection, QStringList &AList);
void ClearTable(TSqliteConnection &AConnection, const QString &ATableName);
void CreateUniqueIDX(TSqliteConnection &AConnection, const QString &AIdxName, const QString &ATableName,
                     const QStringList &AFields);

} // namespace TConnectionHelper

// Operations on a statement.
namespace TQueryHelper {

// A statement from a format whose "%s" arguments are table or column names
// (checked and quoted as SQLiteName does) and "%d" arguments integers; "%%" is "%".
std::unique_ptr<TSqliteStatement> OpenFmt(TSqliteConnection &AConnection, const QString &ASqlFmt,
                                          const QVariantList &AParams);
// The current row's column "ID" as a 32-bit integer.
int PKValue(const TSqliteStatement &AQuery);

} // namespace TQueryHelper

namespace TFDCustomConnectionHeper {

// Sets column AField of the rows of ATable whose "ID" is APrimaryKey to AValue (bound).
void UpdateTableField(TSqliteConnection &AConnection, const QString &ATable, const QString &AField, int APrimaryKey,
                      const QString &AValue);

} // namespace TFDCustomConnectionHeper
