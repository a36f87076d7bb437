#pragma once

// The CRM table model: cache tables described by column objects, and JSON pages
// of a portal written into them as multi-row "Insert OR REPLACE" statements.
//
// Rows are written as literal SQL, so every value passes one of the converters
// below: a number that parses strictly as one, " null ", or a single-quoted text
// (double quotes removed as the cache has always stored them, single quotes
// doubled). Table and column names come from code, never from a portal; the
// user-field columns are "UF_" and a field id read as an integer.

#include "Foundation/Text/zkDateTime.h"
#include "Platform/Exception.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/Sqlite/zkSqlite.h"

#include <QString>

#include <memory>
#include <vector>

class TQRDUserFields;

// Data of a page that the table model cannot write (a custom field twice in one item).
ZK_DECLARE_EXCEPTION(ECrmTableError, Exception)

// ---- SQL literals ---------------------------------------------------------------------

namespace TcLiteral {

// " null ", with its blanks.
QString Null();
// The text between single quotes: double quotes and NUL characters removed, single
// quotes doubled; "''" for an empty text.
QString Text(QStringView AText);
// A decimal number: optional "-", digits, optional "." and digits, optional
// exponent, and a finite value ("inf", "nan", "1e999", "12,5" and " 1" are none).
bool IsNumber(QStringView AText);
// Optional "-" and digits within 64 bits.
bool TryInteger(QStringView AText, qint64 &AValue);
// A JSON number written as such an integer.
bool TryJsonInteger(const TJsonValue *AValue, qint64 &AResult);

} // namespace TcLiteral

// ---- Columns --------------------------------------------------------------------------

// What a conversion needs beside the value: the portal's time-zone offset belongs
// to the load, so two portals open at once never shift each other's dates.
struct TcValueContext
{
    qint64 PortalTimeShiftSeconds = 0;
};

// Declares the class name the defaults are derived from.
#define ZK_CRM_CLASS(Name)                                                                                             \
public:                                                                                                                \
    QString ClassName() const override                                                                                 \
    {                                                                                                                  \
        return QStringLiteral(#Name);                                                                                  \
    }

class TcColumn
{
public:
    // An empty AName takes the class name without its first two characters, an
    // empty AJSONPath the lower-case name.
    explicit TcColumn(const QString &AName = {}, const QString &AJSONPath = {});
    virtual ~TcColumn() = default;
    TcColumn(const TcColumn &) = delete;
    TcColumn &operator=(const TcColumn &) = delete;

    virtual QString ClassName() const { return QStringLiteral("TcColumn"); }

    // The SQL literal of one JSON value (never null: a missing value is the table's).
    virtual QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const;
    // The type text after the column name, with its leading and trailing blank.
    virtual QString SQLType() const { return QStringLiteral(" TEXT "); }

    QString Alias() const { return FAlias.isEmpty() ? Name() : FAlias; }
    void SetAlias(const QString &AValue) { FAlias = AValue; }
    QString JSonPath() const { return FJsonPath.isEmpty() ? Name().toLower() : FJsonPath; }
    void SetJSonPath(const QString &AValue) { FJsonPath = AValue; }
    QString Name() const { return FName.isEmpty() ? ClassName().mid(2) : FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    QString Title() const { return FTitle.isEmpty() ? Name() : FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    bool IsMultiple() const { return FIsMultiple; }
    void SetIsMultiple(bool AValue) { FIsMultiple = AValue; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue) { FVisible = AValue; }
    // Written unchanged as the column's value when not empty: SQL text, so only
    // code sets it, from literals of the converters above.
    const QString &Constant() const { return FConstant; }
    void SetConstant(const QString &AValue) { FConstant = AValue; }

    // The fall-back conversion: a number, true or false as its JSON text, a string
    // as a text literal ("''" for an empty or one-blank text), null as " null ",
    // an array or object as "''".
    static QString JSONLiteral(const TJsonValue &AJSONValue);

private:
    QString FAlias;
    QString FJsonPath;
    QString FName;
    QString FTitle;
    bool FIsMultiple = false;
    bool FVisible = false;
    QString FConstant;
};

// The first 4000 characters (never half a surrogate pair), cleaned as titles are.
class TcString : public TcColumn
{
    ZK_CRM_CLASS(TcString)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
};

// A number with "." as decimal separator, else " null ".
class TcDouble : public TcColumn
{
    ZK_CRM_CLASS(TcDouble)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
    QString SQLType() const override { return QStringLiteral(" REAL "); }
};

// An integer from 0 to 2^63-1, else "0".
class TcInteger : public TcColumn
{
    ZK_CRM_CLASS(TcInteger)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
    QString SQLType() const override { return QStringLiteral(" INTEGER "); }
};

// The "name" of every element joined by "|".
class TcArray : public TcColumn
{
    ZK_CRM_CLASS(TcArray)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
    // The path of the text inside each element.
    virtual QString ItemPath() const { return QStringLiteral("name"); }
};

class TcTags : public TcArray
{
    ZK_CRM_CLASS(TcTags)
public:
    using TcArray::TcArray;
};

// A text holding ":", else " null ".
class TcDateTime : public TcColumn
{
    ZK_CRM_CLASS(TcDateTime)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
    QString SQLType() const override { return QStringLiteral(" DATETIME "); }
};

// Unix seconds sent as a JSON number.
class TcDateTimeUnix : public TcDateTime
{
    ZK_CRM_CLASS(TcDateTimeUnix)
public:
    using TcDateTime::TcDateTime;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;

    // S is the JSON text of the time: "datetime(<S + shift>, 'unixepoch')"; " null "
    // for "0", for a text that is no 64-bit integer and for a negative shifted time.
    static QString DateTimeToSQL(const QString &S, qint64 APortalTimeShiftSeconds = 0);
};

// "1" for true and "1" (letter case ignored), else "0".
class TcBoolean : public TcColumn
{
    ZK_CRM_CLASS(TcBoolean)
public:
    using TcColumn::TcColumn;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
    QString SQLType() const override { return QStringLiteral(" BOOLEAN "); }
};

// Foreign keys and other ids.
class TcIDBase : public TcInteger
{
    ZK_CRM_CLASS(TcIDBase)
public:
    using TcInteger::TcInteger;
};

class TcID : public TcIDBase
{
    ZK_CRM_CLASS(TcID)
public:
    using TcIDBase::TcIDBase;
    QString SQLType() const override { return QStringLiteral(" INTEGER PRIMARY KEY "); }
};

// A text key; the tables that use it compose the key text themselves.
class TcIDString : public TcIDBase
{
    ZK_CRM_CLASS(TcIDString)
public:
    using TcIDBase::TcIDBase;
    QString SQLType() const override { return QStringLiteral(" TEXT PRIMARY KEY "); }
};

// Event ids are texts.
class TcIDEvents : public TcString
{
    ZK_CRM_CLASS(TcIDEvents)
public:
    using TcString::TcString;
    QString SQLType() const override { return QStringLiteral(" TEXT PRIMARY KEY "); }
};

// The key of the second row written for one event: the id followed by "-2".
class TcIDEvents2 : public TcIDEvents
{
    ZK_CRM_CLASS(TcIDEvents2)
public:
    using TcIDEvents::TcIDEvents;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
};

class TcType : public TcString
{
    ZK_CRM_CLASS(TcType)
public:
    using TcString::TcString;
};

// Activity types of company events: the value is ignored.
class TcCompanyRespChangeBefore : public TcIDBase
{
    ZK_CRM_CLASS(TcCompanyRespChangeBefore)
public:
    using TcIDBase::TcIDBase;
    QString JSONArrToSQL(const TJsonValue &, const TcValueContext & = {}) const override
    {
        return QStringLiteral("1111");
    }
};

class TcCompanyAdded : public TcIDBase
{
    ZK_CRM_CLASS(TcCompanyAdded)
public:
    using TcIDBase::TcIDBase;
    QString JSONArrToSQL(const TJsonValue &, const TcValueContext & = {}) const override
    {
        return QStringLiteral("1115");
    }
};

class TcCompanyRespChangeAfter : public TcIDBase
{
    ZK_CRM_CLASS(TcCompanyRespChangeAfter)
public:
    using TcIDBase::TcIDBase;
    QString JSONArrToSQL(const TJsonValue &, const TcValueContext & = {}) const override
    {
        return QStringLiteral("1112");
    }
};

// "3" (the company element type) for the entity type "company", else " null ".
class Tcelement_type : public TcIDBase
{
    ZK_CRM_CLASS(Tcelement_type)
public:
    using TcIDBase::TcIDBase;
    QString JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext = {}) const override;
};

using TcColumns = std::vector<std::unique_ptr<TcColumn>>;

// ---- Tables ---------------------------------------------------------------------------

// The items of one page. A collection sent as an object is the list of its member
// values, which stay owned by the page.
using TJsonItems = std::vector<TJsonValue *>;

class TUserFields;

// One table of the cache. Create tables with NewTable<T>() (the constructors of
// TStandardTable descendants leave Init to it), give them the cache connection,
// then call CreateTable; JSONValueToSQL writes one page.
class TTableBase
{
public:
    TTableBase();
    virtual ~TTableBase();
    TTableBase(const TTableBase &) = delete;
    TTableBase &operator=(const TTableBase &) = delete;

    virtual QString ClassName() const { return QStringLiteral("TTableBase"); }
    // Whether NewTable runs Init (TStandardTable and its descendants).
    virtual bool InitOnCreate() const { return false; }
    // Constant tables are never loaded from the portal.
    virtual bool IsConstantTable() const { return false; }

    QString Alias() const { return FAlias.isEmpty() ? Name() : FAlias; }
    void SetAlias(const QString &AValue) { FAlias = AValue; }
    // The class name without its first four characters unless set.
    QString Name() const { return FName.isEmpty() ? ClassName().mid(4) : FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    // The lower-case name unless set.
    QString Api() const { return FApi.isEmpty() ? Name().toLower() : FApi; }
    void SetApi(const QString &AValue) { FApi = AValue; }

    TcColumns &Columns() { return FColumns; }
    const TcColumns &Columns() const { return FColumns; }
    // The column of that name (exact case), or null.
    TcColumn *ColumnByName(const QString &AName) const;
    template <class T>
    T &AddColumn(const QString &AName = {}, const QString &AJSONPath = {})
    {
        auto column = std::make_unique<T>(AName, AJSONPath);
        T &added = *column;
        FColumns.push_back(std::move(column));
        return added;
    }

    // The statement head of the page being written (see InitSQL).
    const QString &SQL() const { return FSQL; }
    void SetSQL(const QString &AValue) { FSQL = AValue; }
    int RowsPerRequest() const { return FRowsPerRequest; }
    void SetRowsPerRequest(int AValue) { FRowsPerRequest = AValue; }
    // The cache; not owned.
    TSqliteConnection *Connection() const { return FConnection; }
    void SetConnection(TSqliteConnection *AValue) { FConnection = AValue; }
    // The path of the row array or object inside a page.
    const QString &JSONPath() const { return FJSONPath; }
    void SetJSONPath(const QString &AValue) { FJSONPath = AValue; }
    // The table's user-field table (one of its linked tables), or null.
    TUserFields *UserFields() const { return FUserFields; }
    bool Created() const { return FCreated; }
    // Extra query text of the REST request.
    virtual QString Params() const { return FParams; }
    void SetParams(const QString &AValue) { FParams = AValue; }
    // Child tables: created with this table and, for tables with user fields, written
    // from the same pages. Owned.
    const std::vector<std::unique_ptr<TTableBase>> &LinkedTables() const { return FLinkedTables; }
    bool IsSingleThread() const { return FIsSingleThread; }
    void SetIsSingleThread(bool AValue) { FIsSingleThread = AValue; }
    // Table-constraint text after the last column (", PRIMARY KEY (...)").
    const QString &PrimaryKeys() const { return FPrimaryKeys; }
    void SetPrimaryKeys(const QString &AValue) { FPrimaryKeys = AValue; }
    // Index statements run after CREATE TABLE.
    const QString &Indexes() const { return FIndexes; }
    void SetIndexes(const QString &AValue) { FIndexes = AValue; }

    // The portal's time-zone offset for the Unix times of this load; the linked
    // tables take it too.
    qint64 PortalTimeShiftSeconds() const { return FContext.PortalTimeShiftSeconds; }
    virtual void SetPortalTimeShiftSeconds(qint64 AValue);
    const TcValueContext &ValueContext() const { return FContext; }

    // The version part of the REST path.
    virtual QString ApiVersion() const { return QStringLiteral("v2/"); }
    // Creates the table when missing (with its indexes), then its linked tables.
    virtual void CreateTable();
    // The newest updated_at already cached; raises "not implemented" here.
    virtual TDateTime GetLastUpdated();
    // Builds the columns and settings; the base clears the columns.
    virtual void Init();
    // Writes one page; true when it had at least one element.
    virtual bool JSONArrToSQL(const TJsonItems &AJson);
    virtual void BeforeJSONArrToSQL() {}
    virtual bool AfterJSONArrToSQL(const TJsonItems &AJson);
    // Called after the last page of the table.
    virtual void AfterLoad() {}
    // Writes one page given as an array, or as an object whose member values are the
    // rows; nothing for no value. The whole page (child tables included) is written
    // in one transaction: an error leaves nothing of it.
    bool JSONValueToSQL(TJsonValue *AJson);
    // The query key of the page size.
    virtual QString Limit() const { return QStringLiteral("limit_rows"); }

    // Whether the SQL table exists (letter case ignored, as SQLite ignores it).
    bool Exists() const;
    // "Insert OR REPLACE into <table> (<columns>) Values".
    void InitSQL();

    // The rows of a collection: the elements of an array, the member values of an
    // object (EInvalidCast when one is no object).
    static TJsonItems JSONObjectToArray(TJsonValue &AJson);

protected:
    // The table the rows go to.
    virtual QString SQLTableName() const { return Name(); }
    virtual void BeforeItemToSQL(TJsonValue &) {}
    virtual void AfterItemToSQL(TJsonValue &) {}
    // The body of JSONValueToSQL, inside its transaction.
    virtual bool ValueToSQL(TJsonValue &AJson);

    // The connection, or an error naming the table when none is set.
    TSqliteConnection &Db() const;
    // Runs statement text.
    void ExecSQL(const QString &ASQL) const;
    // "(" + the values of the item's columns + ")".
    QString ItemToRow(const TJsonValue &AItem) const;
    // Adds a child; the first TUserFields child becomes UserFields.
    TTableBase &AddLinkedTable(std::unique_ptr<TTableBase> ATable);
    void ClearLinkedTables();
    // Gives a child this table's connection and time-zone offset.
    void Adopt(TTableBase &AChild) const;

private:
    QString FAlias;
    QString FName;
    QString FApi;
    TcColumns FColumns;
    QString FSQL;
    int FRowsPerRequest = 0;
    QString FJSONPath;
    TSqliteConnection *FConnection = nullptr;
    TUserFields *FUserFields = nullptr;
    bool FCreated = false;
    QString FParams;
    std::vector<std::unique_ptr<TTableBase>> FLinkedTables;
    bool FIsSingleThread = false;
    QString FPrimaryKeys;
    QString FIndexes;
    TcValueContext FContext;
};

// A new table; TStandardTable descendants are initialised (their columns built).
template <class T>
std::unique_ptr<T> NewTable()
{
    auto table = std::make_unique<T>();
    if (table->InitOnCreate())
        table->Init();
    return table;
}

// A class reference of the connector's load lists.
using TTableClass = std::unique_ptr<TTableBase> (*)();
template <class T>
std::unique_ptr<TTableBase> NewTableBase()
{
    return NewTable<T>();
}

class TStandardTable : public TTableBase
{
    ZK_CRM_CLASS(TStandardTable)
public:
    bool InitOnCreate() const override { return true; }
};

// The custom fields of one entity kind, one column "UF_<field id>" each, after the
// entity key column that the concrete class puts first.
class TUserFields : public TTableBase
{
    ZK_CRM_CLASS(TUserFields)
public:
    // The "Type" of the entity's rows in CustomFields ("leads", "catalogs.12").
    const QString &TypeName() const { return FTypeName; }
    void SetTypeName(const QString &AValue) { FTypeName = AValue; }

    // Clears the columns and adds one per custom field of TypeName, in the order
    // CustomFields gives them.
    void Init() override;
    // An existing table gains the columns of new fields; old columns stay.
    void CreateTable() override;
    // One row per item that has custom fields.
    bool JSONArrToSQL(const TJsonItems &AJson) override;

private:
    QString FTypeName;
};

// ---- The table set ---------------------------------------------------------------------

// The tables a CRM document registered, which of them a report needs, and the
// user's choice of user-field columns.
class TSQLtoTables
{
public:
    using TTables = std::vector<TTableBase *>;
    using TOwnedTables = std::vector<std::unique_ptr<TTableBase>>;

    TSQLtoTables() = default;
    TSQLtoTables(const TSQLtoTables &) = delete;
    TSQLtoTables &operator=(const TSQLtoTables &) = delete;

    // Empties both lists and frees the registered tables.
    void Clear();
    // Appends a table (it takes the set's time-zone offset) and returns it.
    TTableBase &Register(std::unique_ptr<TTableBase> ATable);

    const TOwnedTables &RegisteredTables() const { return FRegisteredTables; }
    void SetRegisteredTables(TOwnedTables AValue);
    const TTables &TablesToLoad() const { return FTablesToLoad; }
    void SetTablesToLoad(TTables AValue) { FTablesToLoad = std::move(AValue); }
    const TTables &UserFieldTables() const { return FUserFieldTables; }
    void SetUserFieldTables(TTables AValue) { FUserFieldTables = std::move(AValue); }

    // The portal's offset, for every registered table.
    qint64 PortalTimeShiftSeconds() const { return FPortalTimeShiftSeconds; }
    void SetPortalTimeShiftSeconds(qint64 AValue);

    // The tables a report's SQL reads (a name after a white-space character, its
    // own or a linked table's), in registration order; the user-field tables it
    // names join UserFieldTables once. Constant tables are created instead.
    void SQLToTables(const QString &ASQL);
    // Visible and Title of the user-field columns from the project file's list.
    void LoadFromQRD(const TQRDUserFields &AQRD);
    // One entry per user-field column, key columns included.
    void SaveToQRD(TQRDUserFields &AQRD) const;

private:
    TOwnedTables FRegisteredTables;
    TTables FTablesToLoad;
    TTables FUserFieldTables;
    qint64 FPortalTimeShiftSeconds = 0;
};
