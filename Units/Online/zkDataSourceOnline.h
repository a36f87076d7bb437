#pragma once

// The base of the documents whose data comes from a web service (the CRM
// connectors, the Google Sheets client): a REST client, request and response for
// the descendants, the progress text to the open source dialog, and the saved
// sessions. Also the registry of the CRM user fields chosen for a report.
//
// Saved sessions: one record per system (the connector's type name) and session
// id (portal or account). The record lives only in the credential store, under
// "Sessions\<system>\<id>\Data"; the preferences keep its reference there and,
// in "Sessions\<system>", the keys "Last" and "LastConnector".

#include "Documents/zkDataSource.h"
#include "Foundation/Project/QRD.h"
#include "Online/zkReportQuery.h"
#include "Online/zkReportTemplates.h"
#include "Online/zkRest.h"
#include "Platform/Database/zkDbConnection.h"
#include "Platform/Sqlite/zkSqlite.h"
#include "Store/zkCrmTableModel.h"
#include "Store/zkDB.Helpers.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class TOnlineDocumentBase : public TCustomDataServer
{
public:
    // The number of the progress message the source dialogs handle; the text
    // reaches the form as its loading step.
    static constexpr quint16 StatusStepMessageID = 1025;

    TOnlineDocumentBase();
    ~TOnlineDocumentBase() override;

    static TDocumentClass StaticClass();
    TDocumentClass GetDocumentClass() const override { return StaticClass(); }

    // Receives every progress text StatusStep gives out.
    using TStatusStepEvent = std::function<void(const QString &AText)>;

    // Virtual operations appended after those of the server document.
    // The translated text, with "(progress)" or "(progress/total)" when progress > 0,
    // as the loading step of the open dialog and to OnStatusStep; nothing while
    // the dialog is hidden.
    virtual void StatusStep(const QString &AMessage, int AProgress, int ATotal);
    // Host name of the connected portal; empty here.
    virtual QString PortalDomainGet() const;

    const TStatusStepEvent &OnStatusStep() const { return FOnStatusStep; }
    void SetOnStatusStep(TStatusStepEvent AValue) { FOnStatusStep = std::move(AValue); }

    TRESTClient &RestClient() { return *FRestClient; }
    TRESTRequest &Request() { return *FRequest; }
    TRESTResponse &Response() { return *FResponse; }

    // Saved sessions (no instance needed). The record is a secret: it goes to the
    // credential store only; a failing store raises ECredentialStore.
    static void SaveSessionData(const QString &ASystemName, const QString &ASessionId, const QString &ASessionData);
    static bool LoadSessionData(const QString &ASystemName, const QString &ASessionId, QString &ASessionData);
    static QString LastPortal(const QString &ASystemName);
    // Missing (or -1): 1 for a Russian interface, else 0.
    static int LastConnector(const QString &ASystemName);
    static void SaveLastConnector(const QString &ASystemName, int ALastConnector);
    // "DataEn" for 0, "DataEx" for 2, "Data" otherwise.
    static QString ConnectorToData(int AConnector);
    // MD5 (32 lower-case hexadecimal digits) of a new GUID's text.
    static QString GenerateSessionId();
    // The record and the section of a saved session go.
    static void DeleteSession(const QString &ASystemName, const QString &ASessionId);
    // "Sessions\<system>" and "Sessions\<system>\<id>".
    static QString SystemSection(const QString &ASystemName);
    static QString SessionSection(const QString &ASystemName, const QString &ASessionId);

    QString GetSection() const;
    QString GetUserReportSection() const;
    // The saved session ids of this document's type; AList untouched when there is none.
    void GetSessionNames(QStringList &AList) const;

protected:
    std::unique_ptr<TRESTClient> FRestClient;
    std::unique_ptr<TRESTResponse> FResponse;
    std::unique_ptr<TRESTRequest> FRequest;
    TStatusStepEvent FOnStatusStep;
};

using TUFTableKey = QString;

// The user fields of a report, grouped by the table that stores them (tables in
// the order they were first added, fields in the order added); owns its copies.
class TUserFieldsManager
{
public:
    using TFieldList = std::vector<std::unique_ptr<TQRDUserField>>;
    using TMap = std::vector<std::pair<TUFTableKey, TFieldList>>;

    // AConnection: the document's cache connection, not owned.
    explicit TUserFieldsManager(TDbConnection *AConnection);
    ~TUserFieldsManager();

    // Raises "KeyItem = Empty" for an empty table.
    void Add(const TUFTableKey &AUserFieldsTable, std::unique_ptr<TQRDUserField> AUserField);
    void Save(TQRDUserFields &AUserFields) const;
    void Load(const TQRDUserFields &AUserFields);
    // Drops the fields the cache no longer has. A table that is missing, or whose
    // name cannot be one, loses all its fields with a log line.
    void CheckAndClearNotAvailableFields();

    void AddTypeName(const QString &AFieldName, const QString &ATypeName);
    void AddMultiple(const QString &AFieldName, const QString &AMultiple);
    void AddStatusType(const QString &AFieldName, const QString &ATypeName);
    QString TypeName(const QString &AFieldName) const;
    // Empty without a status entity for the field or without a status id.
    QString StatusName(const QString &AFieldName, const QString &AStatusID);
    // The select list that replaces the report's user-field macro; empty when no
    // field is selected. Table and field names are quoted where they need it.
    QString GenerateUserFieldsSQL() const;
    void Clear();

    const TMap &Map() const { return FMap; }
    QList<TQRDUserField *> Fields() const;
    const QHash<QString, QString> &UFisMultiple() const { return FUFisMultiple; }

private:
    void EnsureConnected();

    TDbConnection *FConnection;
    std::unique_ptr<TDbQuery> FQuery;
    TMap FMap;
    QHash<QString, QString> FUFTypeNames;
    QHash<QString, QString> FUFStatusTypes;
    QHash<QString, QString> FUFisMultiple;
};

// ---- CRM document base ------------------------------------------------------------------
//
// A CRM connector (amoCRM, Bitrix24) downloads its portal into a cache file of its
// own, "<cache path>Cache/<type name>/<portal>_<layout version>.sdb", and answers a
// report by running the template's SQL over it. What the base does and when the
// connectors call it:
//
//   construction -> SetApiParams -> ConnectREST -> StepStateConnected (the connector
//   opens the cache with OpenPortalCache, registers its loaders in TableRegService
//   and fills its template lists) -> TemplateIndex -> AfterTablesLoaded(SQL)
//   (TablesOfSQL, LoadTables with IsCancelled, GetLastTime, SetUpdateSince, the
//   loaders and FillUsers, the statuses funnel, the user-field macro) ->
//   ExecSQLAndFillGridArray(SQL).
//
// Work on other threads never raises into the main thread: it stores its error
// with AddAsyncException, and the main thread raises it with CheckAsyncException.

ZK_ENUM(TLoadingHandlerStage, Absent, StructureCreated, Planned, Started, Done, Failed, TableRegServiceNoProc)

// A table's last load, one row per table of "SkipUpdate".
struct TUpdateRec : TModelRecord
{
    ZK_MODEL()
    QString TableName;
    TDateTime LastUpdateTime = 0;
};

class TCrmDocumentBase : public TOnlineDocumentBase, public ICrmDocument
{
public:
    // A table loaded less than this many seconds ago (by its "SkipUpdate" row) keeps its rows.
    static constexpr qint64 SkipUpdateSeconds = 1800;
    static inline const QString SystemTable = QStringLiteral("System");
    static inline const QString SkipUpdateTable = QStringLiteral("SkipUpdate");
    static inline const QString MacroUserFieldsName = QStringLiteral("MacroUserFields");
    // The macro's text value without user fields; its constant column is dropped.
    static inline const QString MacroUserFieldsEmpty = QStringLiteral("MacroUserFields(Empty)");

    using TLoadingHandlerStage = ::TLoadingHandlerStage;
    // Planned work with its entity bundle (null when planned without one).
    using TLoadingHandlerProc = std::function<void(const TzkEntityBundle *AEntityBundle)>;
    // A table's loader; empty for a table that needs none.
    using TTableLoaderProc = std::function<void()>;

    struct TLoadingHandler
    {
        TLoadingHandlerProc FProc;
        TLoadingHandlerStage FStage = TLoadingHandlerStage::Absent;
        std::shared_ptr<const TzkEntityBundle> FEntityBundle;
        QStringList FRequirments; // handlers that must be Done first
    };

    // Loading stages by handler (table) name, in the order the names came.
    class TLoadingHandlers
    {
    public:
        TLoadingHandlerStage GetStage(const QString &AHandlerName) const;
        void SetStage(const QString &AHandlerName, TLoadingHandlerStage AValue);
        // Stores the work and its bundle, adds the requirements not listed yet, and makes
        // the handler Planned unless it is Started or further.
        void Plan(const QString &AHandlerName, TLoadingHandlerProc AProc, const QStringList &ARequirments,
                  std::shared_ptr<const TzkEntityBundle> AEntityBundle = {});
        // True when every name is Done (so for none).
        bool CheckRequirmentsDone(const QStringList &ARequirments) const;
        // Runs the Planned handlers whose requirements are Done, pass after pass, until a
        // pass runs nothing; raises "... Halted: <names>" when some stay Planned or Started.
        void InvokePlanned();
        void Clear() { FItems.clear(); }
        int Count() const { return int(FItems.size()); }
        // Null when there is none.
        TLoadingHandler *Find(const QString &AHandlerName) const;

    private:
        TLoadingHandler &Ensure(const QString &AHandlerName);

        std::vector<std::pair<QString, std::unique_ptr<TLoadingHandler>>> FItems;
    };

    // Table name to loader, in the order registered, with the loading stages.
    class TTableRegService
    {
    public:
        // A name registered already raises.
        void Add(const QString &ATable, TTableLoaderProc AProc);
        void AddOrSetValue(const QString &ATable, TTableLoaderProc AProc);
        bool ContainsKey(const QString &ATable) const;
        bool TryGetValue(const QString &ATable, TTableLoaderProc &AProc) const;
        QStringList Keys() const;
        int Count() const { return int(FItems.size()); }
        // Empties the loaders and the stages.
        void Clear();

        TLoadingHandlers &Handlers() { return FHandlers; }
        const TLoadingHandlers &Handlers() const { return FHandlers; }
        // Nesting depth of LoadTables; 0 outside it.
        int LoadTablesRecursion() const { return FLoadTablesRecursion; }
        // The table whose loader runs now.
        const QString &Table() const { return FTable; }
        void SetTable(const QString &AValue) { FTable = AValue; }

    private:
        friend class TCrmDocumentBase;

        std::vector<std::pair<QString, TTableLoaderProc>> FItems;
        TLoadingHandlers FHandlers;
        int FLoadTablesRecursion = 0;
        QString FTable;
        QStringList FUnregistered; // of the running load, for its one message
    };

    // The cache folder comes from the settings' cache path. The base's SQL functions
    // are registered here; a descendant that adds its own calls its
    // RegisterSQLEmbeddedFunctions from its constructor.
    TCrmDocumentBase();
    ~TCrmDocumentBase() override;

    static TDocumentClass StaticClass();
    TDocumentClass GetDocumentClass() const override { return StaticClass(); }

    // Loads nothing; the connectors load their reports.
    bool SilentLoad() override;

    // Virtual operations of the connectors, in this order. "Raises": the "is not
    // implemented" error; "silent": returns without effect.
    // The template TemplateIndex of the list of ReportType; null when there is none.
    virtual TKCRReport *CurrentReport() const;
    // Silent; 0.
    virtual TDateTime GetLastTime(const QString &ATable);
    // Raises.
    virtual void LoadData(TKCRReport *ATemplate);
    // StripTags (1 argument), Translate (1), DurationWorkTime (2), JsonValue (2).
    virtual void RegisterSQLEmbeddedFunctions();
    // Silent.
    virtual void SetUpdateSince(TDateTime ADate);
    // Raises.
    virtual QString EntityBundleToTableName(const TzkEntityBundle &AEntityBundle);
    // The cache layout version, part of the cache file's name.
    virtual int GetSchemaVersion() const = 0;
    // The registered tables ASQL names, the main entities first, StatusChanges last.
    virtual void TablesOfSQL(const QString &ASQL, QStringList &ATables);
    // Runs the loaders of the tables that are not loaded yet in this registry.
    virtual void LoadTables(const QStringList &ATables);
    // Loads the tables of ASQL, builds the statuses funnel and prepares the user-field macro.
    virtual void AfterTablesLoaded(const QString &ASQL);
    // The user fields the portal has for ATable in AUserFieldsTable; none here.
    virtual std::vector<std::unique_ptr<TQRDUserField>> GetTableUserFields(const QString &AUserFieldsTable,
                                                                           const QString &ATable);
    // The cancel of the load that runs (its feedback).
    virtual bool IsCancelled();
    // Nothing here.
    virtual void ConnectREST(bool ARelogin, bool AAsync);
    // Empties Users.
    virtual void FillUsers();
    // Raises.
    virtual void SetApiParams(const QString &APortal, const QString &AUserName, const QString &ASecret);
    // Raises.
    virtual void StepStateConnected();
    // Nothing here.
    virtual void Reset();

    // StatusStep with no total.
    void StatusMessage(const QString &AMessage, int AProgress);

    // -- The cache

    // Opens (creating folder and file when needed) the cache of APortal, which may hold
    // only host-name characters; the document is then named after the portal.
    void OpenPortalCache(const QString &APortal);
    // What a portal name may be (OpenPortalCache's check): letters, digits, "-" and "."
    // in labels that neither start nor end with "-".
    static bool IsPortalName(const QString &APortal);
    // Points the cache connection at AFileName and checks its layout version: a
    // different version, or IsClearCache, empties the cache first. The connection is
    // closed afterwards.
    void OpenCacheDatabase(const QString &AFileName);
    // The cache file of the connection; empty while none is set.
    QString CacheFileName() const;
    // The cache as the local store reaches it (the loaders, the table model), opened
    // on the connection's file on first use. Raises while no file is set.
    TSqliteConnection &CacheDatabase();
    void CloseCacheDatabase();
    // False (and nothing dropped) when no cache file is set or the file is no cache
    // of this document's folder.
    bool ClearCache() override;
    // Drops every table of the cache; raises for a file that is no cache of ours.
    bool DropAllTables();
    // True once a day per key (and always in a full update); stamps the key now.
    bool IsUpdateDue(const QString &AKey);
    // "select * from <table>", the name checked and quoted.
    static QString SelectAllSQL(const QString &ATable);

    // -- ICrmDocument
    void FullUpdate() override;
    // Fills the parameters' empty user-field list from the manager and the table set.
    void SaveUserFields() override;

    // -- Errors of work on other threads

    // Inside a handler of such work: keeps the exception being handled (a later one
    // is appended to the first one's message). Safe from any thread.
    void AddAsyncException();
    void AddAsyncException(std::exception_ptr AException);
    // Runs AWork and keeps what it throws; never raises.
    void RunAsyncGuarded(const std::function<void()> &AWork) noexcept;
    // On the main thread: raises the kept exception and forgets it; nothing when none.
    void CheckAsyncException();

    // -- Report templates

    TReportList &Templates() { return *FTemplates; }
    TReportList &UserReports() { return *FUserReports; }
    TReportList &UniversalListsReports() { return *FUniversalListsReports; }
    TReportList &SmartReports() { return *FSmartReports; }
    // The list of a report type; null for a value outside the four.
    TReportList *ReportList(TReportType AReportType) const;
    int TemplateCount() const { return FTemplates->Count(); }
    int TemplateIndex() const { return FTemplateIndex; }
    // Chooses the template of the current list; the grid array takes its settings and
    // its first data source a copy of the document's parameters.
    void SetTemplateIndex(int AValue);
    // Refills Templates from the "Templates/<AFolder>" folder, ordered by sort key and
    // for equal keys by file name.
    void DoFillTemplates(const QString &AFolder);
    void EnumTemplates(TReportType AReportType, const TTemplateProc &AEnumProc) const;
    // Asks for a ".kcr" file; True with the template read from it.
    bool OpenUserReport(std::unique_ptr<TKCRReport> &AReport);
    // The index of the user report of the same file (its object is then dropped), or
    // of AReport appended.
    int AddUserReport(std::unique_ptr<TKCRReport> AReport);
    void SaveUserReportList(const QString &ASection);
    void LoadUserReportList(const QString &ASection);
    // Remembers the current template's file as "LastTemplate" (for an index above 0).
    void SaveLastTemplate();

    // -- The report query

    // Runs ASQL over the cache into the grid array; True when the query opened. The
    // statement runs under the report rules (TReportQueryGuard).
    bool ExecSQLAndFillGridArray(const QString &ASQL);
    // Titles of the result fields from FieldTitles, and the grid's column descriptions.
    void TranslateDataSetFields(TDbQuery &ADataSet);
    void GetFieldTitle(const QString &AFieldPath, QString &ATitle) const;
    // The user-field macro from the manager (Bitrix24 and cache-only loads).
    void AddMacroUserFields();
    // The user-field macro from the table set's user-field tables (amoCRM).
    void AddMacroUserFieldsNew();
    QString GenerateTableUserFieldsSQL();
    // The project's user fields into the manager, their missing table names looked up
    // in the report's tables; fields found in none are dropped with a log line.
    void CheckAndFillUserFields();
    // The portal's user fields of every table the report uses; True when there is one.
    bool DownloadStructureUserFields(bool AReload);
    // The registered tables of the document's SQL, else of the current template's.
    QStringList GetUsedTables();
    // StatusesFunnel from the cache's "Statuses" table.
    void SetStatusesFunnel();
    TSqlMacros &Macros() { return FMacros; }

    // -- Properties

    TFieldTitles &FieldTitles() { return *FFieldTitles; }
    TUserFieldsManager &UFManager() { return *FUserFieldsManager; }
    TTableRegService &TableRegService() { return *FTableRegService; }
    bool IsUniversalLists() const { return Params()->IsUniversalLists; }
    void SetIsUniversalLists(bool AValue) { Params()->IsUniversalLists = AValue; }
    QString Locale() const { return Params()->Locale; }
    void SetLocale(const QString &AValue) { Params()->Locale = AValue; }
    TReportType ReportType() const { return Params()->ReportType; }
    void SetReportType(TReportType AValue) { Params()->ReportType = AValue; }
    bool IsOnlyDataBase() const { return FIsOnlyDataBase; }
    void SetIsOnlyDataBase(bool AValue) { FIsOnlyDataBase = AValue; }
    bool IsFullUpdate() const { return FIsFullUpdate; }
    void SetIsFullUpdate(bool AValue) { FIsFullUpdate = AValue; }
    // Portal users, id to name.
    QHash<QString, QString> &Users() { return FUsers; }
    void SetUsers(QHash<QString, QString> AValue) { FUsers = std::move(AValue); }
    TSQLtoTables &SQLtoTables() { return *FSQLtoTables; }
    void SetSQLtoTables(std::unique_ptr<TSQLtoTables> AValue);
    // Entity table to the table of its user fields.
    QHash<QString, QString> &LinkedUserFields() { return FLinkedUserFields; }
    // The portal's time-zone offset and user names for this document's JSON writes.
    TSQLiteLoadContext &LoadContext() { return FLoadContext; }
    // The cache root, ending in "/".
    const QString &CachePath() const { return FCachePath; }

protected:
    // The document's own SQL functions on one of its cache connections (the loaders'
    // and the report's), run on each as it opens; nothing here.
    virtual void RegisterConnectionFunctions(sqlite3 *ADb);
    // The folder of this document's caches: CachePath + type name + "/".
    QString CacheFolder() const;
    // True when AFileName is "<portal>_<version>.sdb" directly in CacheFolder.
    bool IsCacheFile(const QString &AFileName) const;
    // Whether the "SkipUpdate" row of ATable says it was loaded less than
    // SkipUpdateSeconds ago.
    bool SkipTableUpdate(const QString &ATable);

    std::exception_ptr FAsyncException;
    std::mutex FAsyncExceptionLock;
    int FTemplateIndex = 0;
    bool FIsOnlyDataBase = false;
    bool FIsFullUpdate = false;
    QHash<QString, QString> FUsers;
    std::unique_ptr<TSQLtoTables> FSQLtoTables;
    QString FCachePath;
    std::unique_ptr<TReportList> FTemplates;
    std::unique_ptr<TReportList> FUserReports;
    std::unique_ptr<TReportList> FUniversalListsReports;
    std::unique_ptr<TReportList> FSmartReports;
    std::unique_ptr<TTableRegService> FTableRegService;
    std::unique_ptr<TFieldTitles> FFieldTitles;
    std::unique_ptr<TUserFieldsManager> FUserFieldsManager;
    QHash<QString, QString> FLinkedUserFields;
    TSQLiteLoadContext FLoadContext;
    TSqlMacros FMacros;
    std::unique_ptr<TSqliteConnection> FCacheDatabase;
};
