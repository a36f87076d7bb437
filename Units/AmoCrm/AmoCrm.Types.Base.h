#pragma once

// The base of the amoCRM entity models. One class stands for one resource of the
// service and one table of the portal cache: its class attributes name the table, the
// resource, the list path, the progress text and the user-field tables; its model
// members, with their column attributes, are the columns. A model connected to the
// cache and the transport creates its table and, on ExecuteLoad, pages through its
// resource and merges every page into the table by the primary key. A model made
// from JSON or from a row of its table is one record.
//
//   class TAmoGroup : public TAmoCrmApiBase {
//       ZK_AMO_MODEL(TAmoGroup)
//       int Id = 0;
//       QString Name;
//   };
//   ZK_MODEL_DEFINE_CLASS(TAmoGroup, ModelProperty("Id", &TAmoGroup::Id).Alias("id").PRIMARY_KEY(), ...)
//   ZK_CLASS_ATTRIBUTES_DEFINE(TAmoGroup, TableAttribute("Groups", false), ...)

#include "AmoCrm/AmoCrm.Api.h"
#include "Crm/Crm.Types.h"
#include "Foundation/Text/zkDateTime.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/Sqlite/zkSqlite.h"
#include "Store/zkDB.Helpers.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Inside the declaration of an entity model: its column descriptor, its class
// attributes and its class reference.
#define ZK_AMO_MODEL(Class)                                                                                            \
    ZK_MODEL()                                                                                                         \
    ZK_CLASS_ATTRIBUTES(Class)                                                                                         \
public:                                                                                                                \
    TModelClass ModelClassRef() const override                                                                         \
    {                                                                                                                  \
        return &Class::StaticClass();                                                                                  \
    }

class TAmoCrmApiBase : public TCrmModel, public TTableModelBase
{
public:
    using TOnStatusMessage = std::function<void(const QString &AMessage, int AProgress, int ATotal)>;
    using TOnLoadTables = std::function<void(const QStringList &ATables)>;
    using TOnSetTitleField = std::function<void(const QString &AFieldName, const QString &ATitle)>;

    // A record.
    TAmoCrmApiBase() = default;
    // A record from a row of its table: not here ("not implemented"); the models that
    // read rows have their own.
    explicit TAmoCrmApiBase(const TSqliteStatement &AQuery);
    ~TAmoCrmApiBase() override;
    TAmoCrmApiBase(const TAmoCrmApiBase &) = delete;
    TAmoCrmApiBase &operator=(const TAmoCrmApiBase &) = delete;

    // The model of a table: its description from its class, then CreateTables.
    template <class T>
    static std::unique_ptr<T> Create(TSqliteConnection &AConnection, TAmoCrmApi &AApi)
    {
        auto model = std::make_unique<T>();
        model->Connect(AConnection, AApi);
        return model;
    }
    // A record from JSON.
    template <class T>
    static std::unique_ptr<T> Create(const TJsonValue &AValue)
    {
        auto record = std::make_unique<T>();
        record->Deserialize(AValue);
        return record;
    }
    void Connect(TSqliteConnection &AConnection, TAmoCrmApi &AApi);

    // -- Virtual operations, in their order.
    // BeforeLoad, DoExecuteLoad with no parameters, AfterLoad.
    void ExecuteLoad() override;
    // Merges one page (an array, or an object whose member values are the records) into
    // the table; the number of records.
    virtual int WritePage(TJsonValue &AValue);
    // WritePage and the progress; True asks for the next page.
    virtual bool PageLoaded(TJsonValue &AValue);
    virtual void BeforeLoad() {}
    virtual void AfterLoad() {}
    // One paged download (AParams, else the description's URL parameters).
    virtual void DoExecuteLoad(const QString &AParams);
    // The table from the columns, when it is missing.
    virtual void CreateTables();
    // Joins the names of the item's "tags" with ", ".
    virtual void PrepareItem(TJsonValue &AItem);
    virtual bool IsLoaded() const { return FIsLoaded; }
    // The public members from the JSON members of their column names.
    virtual void Deserialize(const TJsonValue &AValue);
    virtual QString UF_TableName() const;
    virtual bool IsUserFields() const { return false; }
    virtual TModelClass ModelClassRef() const = 0;

    const TModelInfo &ModelInfo() const { return *ModelClassRef()->Model; }
    QString ClassName() const { return QString::fromLatin1(ModelClassRef()->Name); }
    const TDescriptionModel &Desc() const { return FDesc; }
    QString TableName() const;
    [[noreturn]] void RaiseUnknownException() const;

    // The user-field value table of the description from the custom-field dictionary
    // table: the key column, then "UF_<id>" per field; dropped and made again when the
    // fields changed.
    void CreateUserFieldsTable(const QString &ACustomFieldTableName);
    // One row per record with custom fields, the values of each joined by "|".
    void WriteUserFieldValues(TJsonValue &APage);
    // One row per contact of each record ("contacts.id"), in one transaction.
    void WriteLinkRows(const QString &ALinkTable, const QString &AKeyColumn, const QString &ALinkColumn,
                       TJsonValue &APage);
    void DoLoadTables(const QStringList &ATables);
    void DoStatusMessage(const QString &AText, int AProgress);
    void DoSetTitleField(const QString &AColumn, const QString &ATitle);
    // The newest "updated_at" of the table in UTC (the portal's offset taken off); 0
    // without table, column or rows.
    TDateTime TableLastUpdated(const QString &ATableName);

    const TOnStatusMessage &OnStatusMessage() const { return FOnStatusMessage; }
    void SetOnStatusMessage(TOnStatusMessage AValue) { FOnStatusMessage = std::move(AValue); }
    const TOnLoadTables &OnLoadTables() const { return FOnLoadTables; }
    void SetOnLoadTables(TOnLoadTables AValue) { FOnLoadTables = std::move(AValue); }
    const TOnSetTitleField &OnSetTitleField() const { return FOnSetTitleField; }
    void SetOnSetTitleField(TOnSetTitleField AValue) { FOnSetTitleField = std::move(AValue); }
    // The portal's time-zone offset and users of the document's writes; not owned.
    void SetLoadContext(const TSQLiteLoadContext *AValue) { FLoadContext = AValue; }
    const TSQLiteLoadContext &LoadContext() const;

    TSqliteConnection *Connection() const { return FConnection; }
    TAmoCrmApi *Api() const { return FApi; }
    int Progress() const { return FProgress; }

    // The records of a page: an array's elements, an object's member values; each must
    // be an object (EInvalidCast otherwise).
    static std::vector<TJsonObject *> PageItems(TJsonValue &APage);
    // The column of that name in the row, letter case ignored; -1 when none.
    static int ColumnIndex(const TSqliteStatement &AQuery, const QString &AName);

protected:
    // Where a load asks from: the If-Modified-Since an unfinished load of the table
    // used, else its newest change less one second.
    TDateTime LoadSince();
    // One paged download from ASince; False when it ended before the end of its data.
    bool Download(const QString &AParams, TDateTime ASince);
    // Keeps or forgets the unfinished load's marker and names an unfinished table.
    void FinishLoad(bool AComplete);

    TDescriptionModel FDesc;
    TSqliteConnection *FConnection = nullptr;
    TAmoCrmApi *FApi = nullptr;
    TOnStatusMessage FOnStatusMessage;
    TOnLoadTables FOnLoadTables;
    TOnSetTitleField FOnSetTitleField;
    int FProgress = 0;
    bool FIsLoaded = false;
    const TSQLiteLoadContext *FLoadContext = nullptr;
};

// The base of the custom-field dictionaries of the entities.
class TAmoCustomField : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoCustomField)
public:
    using TAmoCrmApiBase::TAmoCrmApiBase;
    bool IsUserFields() const override { return true; }

    int ID = 0;
    QString Name;
    int FieldType = 0;
    QString Code;
    QString Enums;
    QString Params;
    int Sort = 0;
};

// A reader of JSON text whose dates may be Unix time stamps. It walks the tokens of the
// text in order; ReadAsDateTime reads the next one as a date.
class TzkJsonTextReader
{
public:
    enum class TToken {
        None,
        StartObject,
        EndObject,
        StartArray,
        EndArray,
        PropertyName,
        Integer,
        Float,
        String,
        Boolean,
        Null,
        Date
    };

    // Raises EJSONParseException for text that is no JSON.
    TzkJsonTextReader(const QString &AText, bool AUtc = true);
    ~TzkJsonTextReader();

    // The next token; False at the end (the token becomes None).
    bool Read();
    // The next token as a date: an integer is a Unix time stamp (UTC, or local time
    // without the UTC flag) and the token becomes a date; anything else, and the end,
    // gives 0.
    TDateTime ReadAsDateTime();
    // Passes over the contents of the object or array whose start was just read.
    void Skip();

    TToken TokenType() const { return FToken; }
    // The property name or the scalar's text of the current token.
    QString Text() const { return FText; }
    // The scalar of the current token (null for the others); owned by the reader.
    const TJsonValue *Value() const { return FValue; }
    TDateTime DateValue() const { return FDate; }
    bool IsUtc() const { return FUtc; }

private:
    struct TItem
    {
        TToken Token;
        QString Text;
        const TJsonValue *Value;
    };
    void Flatten(const TJsonValue &AValue);

    std::unique_ptr<TJsonValue> FRoot;
    std::vector<TItem> FItems;
    std::size_t FNext = 0;
    TToken FToken = TToken::None;
    QString FText;
    const TJsonValue *FValue = nullptr;
    TDateTime FDate = 0;
    bool FUtc;
};

// The trace entry of a dictionary load.
void TraceAmoDictionaryLoaded(const QString &AClassName);

// Model records of class T by id (in the order added), owned.
template <class T>
class TAmoDictionary
{
public:
    using TItems = std::vector<std::pair<qint64, std::unique_ptr<T>>>;

    int LastAddCount = 0;
    T *Last = nullptr;

    int Count() const { return int(FItems.size()); }
    typename TItems::const_iterator begin() const { return FItems.begin(); }
    typename TItems::const_iterator end() const { return FItems.end(); }
    T *Find(qint64 AId) const
    {
        const auto at = FIndex.constFind(AId);
        return at == FIndex.constEnd() ? nullptr : FItems[std::size_t(*at)].second.get();
    }
    void Clear()
    {
        FItems.clear();
        FIndex.clear();
        Last = nullptr;
    }
    // Replaces (and frees) the record of the same id in its place.
    T &AddOrSetValue(qint64 AId, std::unique_ptr<T> AItem)
    {
        T &added = *AItem;
        if (const auto at = FIndex.constFind(AId); at != FIndex.constEnd())
            FItems[std::size_t(*at)].second = std::move(AItem);
        else {
            FIndex.insert(AId, int(FItems.size()));
            FItems.emplace_back(AId, std::move(AItem));
        }
        Last = &added;
        return added;
    }

    // "select * from <table>", " where " and the filter when there is one (the
    // program's own text); one record per row, by its "id".
    void LoadFromDB(const QString &ATableName, TSqliteConnection &AConnection, const QString &AFilter)
    {
        TSqliteStatement query(AConnection,
                               QStringLiteral("select * from %1%2")
                                   .arg(TSQLite::SQLiteName(ATableName),
                                        AFilter.isEmpty() ? QString() : QStringLiteral(" where ") + AFilter));
        Clear();
        LastAddCount = 0;
        const int id = TAmoCrmApiBase::ColumnIndex(query, QStringLiteral("id"));
        while (query.Step()) {
            AddOrSetValue(id >= 0 ? query.ColumnInt64(id) : 0, std::make_unique<T>(query));
            ++LastAddCount;
        }
        TraceAmoDictionaryLoaded(QString::fromLatin1(T::StaticClass().Name));
    }

private:
    TItems FItems;
    QHash<qint64, int> FIndex;
};
