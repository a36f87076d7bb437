#pragma once

// The document of a Bitrix24 portal: a data source like a CSV file that reloads,
// works offline from its per-portal cache, links record ids to the portal and runs
// report SQL over the cache.
//
// Sign-in and sessions: which connector's credentials it uses, the browser sign-in
// or the refresh, the session check, and the tokens of a portal kept between runs (a
// record in the credential store) so that the next connection needs no browser.
//
// The SQL functions "YNtoBoolean", "CalculateWorkTime" and "EnumValue" belong to the
// document's own cache connections: each answers from this document's enumerations,
// so two portals open at once never share them, and none outlives its document.

#include "Bitrix24/Bitrix24.Api.h"
#include "Bitrix24/Bitrix24.Types.h"
#include "Crm/Crm.Types.h"
#include "Online/zkDataSourceOnline.h"
#include "Online/zkOAuth2.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TB24Client : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TB24Client)
public:
    static inline const QString TypeName = QStringLiteral("Bitrix24");
    static constexpr int SchemaVersion = 91;
    using TNotifyEvent = std::function<void(TB24Client *ASender)>;
    using TStatusEvent = std::function<void(const QString &AText)>;

    struct TUFDef
    {
        QString FieldName;
        QString FieldType;
        bool IsMultiple = false;
        static TUFDef Create(const QString &AFieldName, const QString &AFieldType, bool AIsMultiple)
        {
            return {AFieldName, AFieldType, AIsMultiple};
        }
    };
    // A universal-list property: 0 text ("S"), 1 number ("N"), 2 list ("L"), 255 other.
    struct TPropField
    {
        quint8 PropType = 255;
        bool IsMultiple = false;
    };
    struct TCurrentUser
    {
        QString Email;
        QString Name;
    };
    struct TProcessInfo
    {
        int TotalRows = 0;
        float Duration = 0;
        int ProcessCount = 0;
    };
    // Item id to display value, per field key.
    using TFieldEnums = QHash<QString, QHash<QString, QString>>;

    TB24Client();
    ~TB24Client() override;

    // -- The document

    QString GetTypeName() const override { return TypeName; }
    bool GetIsFile() const override { return false; }
    int GetSchemaVersion() const override { return SchemaVersion; }
    // Both run the reload: the session, then the cache only or the portal's tables and
    // the report SQL into the grid. False (the grid as it was) without a registered
    // dialog, without a session and a sign-in, or when the session check fails; a
    // cancelled load raises ELoadCancelled and keeps the grid too.
    bool Reload() override;
    bool SilentLoad() override;
    // The record page of a value of an id column on the portal's host; AValue -1 gives
    // the page's address with "%d/" for the id.
    bool TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl) override;
    // "Y"/"N" cells of Boolean columns read "1"/"0" before the check mark.
    void FormatBoolCell(int ARow, int ACol) override;
    QString PortalDomainGet() const override { return FPortalDomain; }
    // The template's tables into the cache; the template's SQL becomes the document's.
    void LoadData(TKCRReport *ATemplate) override;
    void RegisterSQLEmbeddedFunctions() override;
    QString EntityBundleToTableName(const TzkEntityBundle &AEntityBundle) override;
    QString EntityBundleToTableName(const TzkEntityBundle &AEntityBundle, TzkEntityBundle::THierarchy AHierarchy) const;
    // The user fields of AUserFieldsTable ("DealFields") as project-file items for
    // ATable; registers their types, multiple flags and enumeration items.
    std::vector<std::unique_ptr<TQRDUserField>> GetTableUserFields(const QString &AUserFieldsTable,
                                                                   const QString &ATable) override;
    // The transport's cancel or the load's.
    bool IsCancelled() override;
    // Users (id to "last name first name") from the cache, also the names the JSON
    // writes put in place of user ids.
    void FillUsers() override;
    void StepStateConnected() override;
    void Reset() override;
    // Writes the objects of AJson (an array's items, or the objects at APath of an
    // object's members) into the current model's table: mode 0 inserts, mode 2
    // upserts by primary key, another mode writes nothing. The number of objects.
    virtual int JsonToTable(TJsonValue *AJson, const QString &APath, int AMode);
    // Called for each object before JsonToTable writes it; nothing here.
    virtual void BeforeJsonItem(TJsonObject &AObject);
    void StatusStep(const QString &AMessage, int AProgress, int ATotal) override;

    // -- The cache and its table registry

    // Opens the portal's cache (named after the portal host).
    void SetDBName();
    // Opens the cache, reads the portal's time zone and registers the tables in load order.
    void PrepareData();
    // "profile": the portal's time-zone offset in whole hours (toward zero) for the
    // dates the JSON writes read; a failed call keeps the one there is.
    void LoadProfile();
    void RegisterModels(const std::vector<TB24ModelClass> &AClasses);
    // Creates the model's table (a re-created or cold one once a day) and binds its
    // loader: field definitions, enumeration, list (incremental) or plain.
    void DoInitializeModel(TB24ModelClass AClass);
    // A table of T with a hand-written loader (none: the table only).
    template <class T>
    void RegisterTable(const QString &ATableName, TTableLoaderProc ALoader, bool ARecreate)
    {
        ResetTable<T>(CacheDatabase(), ATableName, ARecreate);
        if (ALoader)
            TableRegService().AddOrSetValue(ATableName, std::move(ALoader));
    }
    // The list reports (once per document); True when "Lists" holds a list.
    bool LoadUniversalLists();
    // The smart-process types and their reports; False (logged) on any failure.
    bool LoadSmarts();
    // Advanced material (stage events) was loaded.
    bool IsProf() const { return FIsProf; }
    // The shipped report templates and the user's own.
    void FillTemplates();
    void LoadUserReports();
    void SaveUserReports();
    // The current report's tables into the cache; the report's SQL becomes the
    // document's. Raises "Invalid parameters" before anything loads when the portal
    // or a token is missing.
    bool LoadData();
    using TCrmDocumentBase::GetUsedTables;
    // The cache tables of the document's SQL, else of the current report's, into AList.
    void GetUsedTables(QStringList &AList);
    // Loader of "WorkflowInstances", paged; a page replaces the rows of its documents.
    void LoadWorkFlow();
    // Universal-list elements of the lists in AJson's arrays, written by primary key;
    // list and text properties with several values are joined by "|". The number of
    // elements.
    int AddOrUpdateList(const QString &ATableName, TJsonObject &AJson, const ISQLiteFDefs &ADefs);
    // The enumeration items of the definition's "items" (ID to VALUE) under AKey; the
    // scoring class field also fills the transport's class ids once.
    void StoreFieldEnumItems(const QString &AKey, const TJsonValue *ADefinition);
    // True for the statuses, whose phase is stored as its name.
    static bool PoorClassMembersSqlEnumIsString(TB24ModelClass AClass);

    // -- Custom fields

    // The entity's field definitions into ATable, the user fields' types, multiple
    // flags, enumeration items and status types into the registries. A failed call
    // raises "Cannot get fields from entity: <method>"; a definition without its
    // required members raises the JSON reader's error.
    void LoadFieldDefinitions(const QString &AMethod, const QString &ATable, bool ASmart, const QString &AParams);
    // The titles of the definitions' columns: user fields under AUserFieldsTable, the
    // rest under AMainTable.
    void RegisterFieldDisplayTexts(const QString &ADefsTable, const QString &AUserFieldsTable,
                                   const QString &AMainTable);
    // Column titles of the method's reply at APath ("result" when empty), when the
    // portal speaks the application's language.
    void LoadFieldTitles(const QString &AMethod, const QString &ATable, const QString &APath);
    // The user-field table with one column per field of the definitions, typed by the
    // field type; dropped and made again (ARebuilt) when its columns differ.
    void SyncUserFieldTable(const QString &ADefsTable, const QString &AUserFieldsTable, const QString &AKey,
                            const QString &AFilterField, bool &ARebuilt, bool AAddFilterField);
    // The records of a batch result with their values converted (money amounts,
    // several values, enumeration texts, users' names, status names), merged by key;
    // at most 999 columns. The number of records.
    int WriteUserFieldRows(const QString &ATable, const QString &AKey, const QString &AFilterField,
                           const TJsonObject &AResult);
    // The fields of a universal list, and the report statement over its elements.
    void LoadCustomFields(const QString &AListTable, const QString &AMethod, const QString &AParams,
                          bool AFieldsUnderResultFields);
    // The user fields the last SyncUserFieldTable put into its table, in order.
    const QStringList &SelectedFields() const { return FSelectedFields; }
    const std::vector<TB24CustomListFields> &CustomListFields() const { return FCustomListFields; }

    // -- Loading tables

    struct TLastValue
    {
        qint64 ID = 0;
        TDateTime Date = 0;
    };
    // A whole table page by page. Raises what the list ended on (ELoadCancelled for a
    // cancel).
    bool DoLoadDataByModel(TB24ModelClass AClass);
    // A table from the newest value the cache holds on, in batches. Raises what the
    // list ended on (ELoadCancelled for a cancel); False for the categories, which
    // are read by the smart processes.
    bool DoLoadBachDataByModel(TB24ModelClass AClass);
    // The newest ID (of "Products") or date of the field in UTC, less a second, and
    // not before the source's LastUpdate.
    TLastValue GetLastLoadedValue(const QString &ATable, const QString &AField);
    // Empties a table whose first load began and did not finish.
    void ClearUnfinishedTable(const QString &ATable);
    int WriteBatchRows(TB24ModelClass AClass, const QString &ATable, const TJsonObject &AResult);
    int WriteListRows(TB24ModelClass AClass, const QString &ATable, const TJsonValue *AResult);
    // "CRM_ENTITY_TYPE" and "CRM_ENTITY_ID" of the task's first CRM binding ("D_12").
    static void AddTaskCrmBinding(TJsonObject &ATask);
    void CallAfterModelDataLoaded(TB24ModelClass AClass);
    // The rows the next batch asks for: small for the first 400 rows, down at once
    // after a slow request, up one step while the portal answers fast.
    static int AdaptBatchRowBudget(int ABudget, int AProcessedRows, bool AIsTask, int ALastExecutionMs,
                                   double ADuration, bool AMaxSpeed);
    // "yyyy-mm-ddThh:nn:ss.zzzZ" of a UTC date-time, and back (an offset is honoured).
    static QString DateToISO8601(TDateTime ADate);
    static bool TryISO8601ToDate(const QString &AText, TDateTime &ADate);

    // -- Generic rows over a model type, in the type's declaration order

    // Runs the type's table script: dropped first with ARecreate, then created when missing.
    template <class T>
    void ResetTable(TSqliteConnection &AConnection, const QString &ATableName, bool ARecreate)
    {
        AConnection.Exec(TSQLite::CreateTableScript<T>(ATableName, ARecreate));
    }
    // One value as one row by position; the table must have the type's columns.
    template <class T>
    void InsertRowsByType(const QString &ATableName, const T &AValue)
    {
        InsertRowsOf(T::StaticModelInfo(), ATableName, AValue);
    }
    // One JSON object as one row by the type's columns; False (nothing written) for
    // another value.
    template <class T>
    bool InsertJson(const QString &ATableName, const TJsonValue *AValue)
    {
        TSQLite::CheckSQLiteType(&T::StaticModelInfo());
        return InsertJsonOf(&T::StaticModelInfo(), ATableName, AValue);
    }
    // Each element of an array (the number written), else the value itself (1 or 0).
    template <class T>
    int InsertJsonArray(const QString &ATableName, const TJsonValue *AValue)
    {
        const TJsonArray *array = AValue ? AValue->As<TJsonArray>() : nullptr;
        if (!array)
            return InsertJson<T>(ATableName, AValue) ? 1 : 0;
        int written = 0;
        for (const auto &element : *array)
            written += InsertJson<T>(ATableName, element.get()) ? 1 : 0;
        return written;
    }

    // -- Reference data (Bitrix24.Client.Reference.cpp)

    // The portal's default pipeline into "DealCategories".
    void LoadDealCategoriesDefault();
    // "Addresses" in passes by anchor id, then its field titles.
    void LoadAddresses();
    // "CalendarSettings", written with the time-zone offset suspended.
    void LoadCalendarSettings();
    // "StatusEntities" once a day (or in full-update mode), one request per entity type.
    void LoadStatusEntities();

    // The two tables the application writes itself.
    void SeedTaskStatuses();
    void SeedCallCodes();
    static inline const QString TaskStatusesScript =
        QStringLiteral("CREATE TABLE IF NOT EXISTS TaskRealStatuses (ID INTEGER PRIMARY KEY UNIQUE, NAME STRING); ");
    static inline const QString TaskStatusInsert =
        QStringLiteral("INSERT OR IGNORE INTO TaskRealStatuses (ID, NAME) VALUES (:ID, :NAME)");

    // -- Product rows, task details, smart processes, universal lists

    // The product rows of the deals or invoices changed since the last run, 50
    // owners a batch; the marker moves only when every batch came back whole.
    void LoadDealProducts();
    void LoadInvoiceProducts();
    // The kanban stages of the groups whose task stages are not known yet; a group
    // whose call fails is skipped.
    void LoadTaskKanbanStatuses();
    // The comments and elapsed-time records newer than the cached ones, 50 tasks a
    // batch keyed by task id.
    void LoadTaskComments();
    void LoadTaskElapsed();
    // Loader of "smarts": the smart-process types, paged by id.
    void DoFillSmarts();
    // The items of one smart process (31: the smart invoices) and its report.
    void DoFillSmart(int AEntityTypeId);
    void SmartRegisterLoaderShowInForm(const QString &ATableName, int AEntityTypeId);
    void LoadSmartReports();
    void BuildSmartReport(const QString &AItemTable, const QString &ADefsTable, int AEntityTypeId);
    // The report statement BuildSmartReport sets, from the definition rows.
    QString SmartReportSQL(const QString &AItemTable, const QString &ADefsTable, int AEntityTypeId,
                           bool *AHasCloseDate = nullptr);
    // Loader of "Lists".
    void LoadListsTable(const QString &ATable, const QString &AMethod, const QString &AParams);
    void LoadListReports();
    void CustomListsRegisterLoaderShowInForm(const QString &ATableName, int AListId);
    // The list's fields, then its elements above the largest cached id.
    void LoadEndpointToTable(const QString &ATable, const QString &AMethod, const QString &AParams);
    // "select max(AColumn) from ATable"; -1 for an empty table.
    qint64 MaxOfColumn(const QString &ATable, const QString &AColumn);
    // The ids that name tables ("smart_5", "ListsElement_40"): whole numbers only;
    // another is logged and left out.
    static bool IsIdOfTable(const QString &AId, const QString &AWhere, int &AValue);

    // -- Write-back

    void AddScoring(int AID, TScoring *AScoring) override;
    void ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons) override;
    void ScoringAddCustomFields(TQRDRating *ARating) override;
    void ToCrmReportUpdate(TPropertiesArr *APropertiesArr) override;

    // -- Sign-in and sessions

    // The pair of ConnectorInd (0 .. 2) becomes the one in use; another index keeps it.
    void KeysLoad();
    // The pair in use into the sign-in.
    void AuthKeysLoad();
    void SetApiParams(const QString &APortal, const QString &AUserName, const QString &ASecret) override;
    void SetApiParams(const QString &APortal) { SetApiParams(APortal, QString(), QString()); }

    // A saved session is refreshed when it has under ten minutes left, else used as
    // it is; without one the browser sign-in runs. Raises when the connector in use
    // has no client id or secret installed.
    void Authenticate();
    void ConnectREST(bool ARelogin, bool AAsync) override;
    // "app.info" answers; the source's locale is the portal's language.
    bool CheckBitrix24Session();
    // The check, else a sign-in; an error is kept as the background exception.
    void DoCheckSession();
    void SaveSession();
    bool LoadSession();
    bool AuthDone() const { return FAuthDone; }
    void GetPortalNames(QStringList &AList) const { GetSessionNames(AList); }
    bool FillTokens() { return false; }

    // -- Properties

    const QString &PortalDomain() const { return FPortalDomain; }
    void SetPortalDomain(const QString &AValue);
    int ConnectorInd() const { return FConnectorInd; }
    void SetConnectorInd(int AValue) { FConnectorInd = AValue; }
    QString AccessToken() const { return FAuth->Authenticator().AccessToken; }
    void SetAccessToken(const QString &AValue) { FAuth->Authenticator().AccessToken = AValue; }
    QString RefreshToken() const { return FAuth->Authenticator().RefreshToken; }
    void SetRefreshToken(const QString &AValue) { FAuth->Authenticator().RefreshToken = AValue; }
    TOAuth2 &Auth() { return *FAuth; }
    TBitrix24Api &Api() { return *FApi; }
    TBitrix24Api &Bitrix24Api() { return *FApi; }
    bool IsAsync() const { return FAsync; }
    int FunnelCol() const { return FFunnelCol; }
    void SetFunnelCol(int AValue) { FFunnelCol = AValue; }
    QHash<QString, TCrmStat> &FunnelDic() { return FFunnelDic; }
    TFieldEnums &FieldEnums() { return FB24FieldEnums; }
    QHash<QString, TPropField> &PropFields() { return FPropFields; }
    const TProcessInfo &ProcessInfo() const { return FProcessInfo; }
    // The signed-in user, asked for ("user.current") while a text of it is empty.
    const TCurrentUser &CurrentUser();
    int TimeZoneHoursOffset() const { return FTimeZoneHoursOffset; }
    // The model whose rows JsonToTable writes.
    void SetCurrentModel(TB24ModelClass AClass);
    TB24ModelClass CurrentModel() const { return FClass; }

    void SetOnConnectRest(TNotifyEvent AValue) { FOnConnectRest = std::move(AValue); }
    void SetOnAsyncException(TNotifyEvent AValue) { FOnAsyncException = std::move(AValue); }
    void SetOnTokensEnd(TNotifyEvent AValue) { FOnTokensEnd = std::move(AValue); }
    void SetOnStatus(TStatusEvent AValue) { FOnStatus = std::move(AValue); }

protected:
    void RegisterConnectionFunctions(sqlite3 *ADb) override;
    // Clears the registry, seeds the fixed tables and registers every table.
    virtual void DoCreateTables();

    void InsertRowsOf(const TModelInfo &AType, const QString &ATableName, const TModelObject &AValue);
    bool InsertJsonOf(const TModelInfo *AType, const QString &ATableName, const TJsonValue *AValue);

private:
    void FieldDefinitionsLoader(TB24ModelClass AClass);
    void ListLoader(TB24ModelClass AClass);
    void PlainLoader(TB24ModelClass AClass);
    // The first loads of an empty table by id ranges (Bitrix24.Client.FastLoad.cpp):
    // True, the table was loaded this way. ".Began" first; ".Finish" only when no batch
    // failed, was dropped or was cancelled and 98 % of the expected rows arrived.
    bool DoFastLoadByIDsUserFields(TB24ModelClass AClass);
    bool LoadFastPrev4(TB24ModelClass AClass);
    bool LoadFastPrev2(TB24ModelClass AClass);
    // The ids that end each block of 50 records, from the queued enumeration, sorted.
    void DoFillIDs(QList<qint64> &ABoundaries);
    // The records after each boundary; with AFields, the user fields of those records.
    void DoLoadByIDs(const QList<qint64> &ABoundaries, int &ALost);
    void DoLoadByIDs(const QList<qint64> &ABoundaries, const QStringList &AFields, int &ALost);
    void MarkLoadBegan(const QString &ATable);
    void MarkLoadFinished(const QString &ATable);
    void LoadTaskStages();
    // Binds the loaders of the product rows, task details, smart processes and lists.
    void RegisterExtendedLoaders();
    // The product rows of the owners in AIds: False when the batch or one of its
    // commands failed (those owners keep their old rows).
    bool FetchProductRows(const QList<int> &AIds, bool AInvoices, int &AWritten);
    void LoadProductRows(bool AInvoices);
    // One batch of comments or elapsed-time records; the number written.
    int LoadTaskDetailBatch(const QList<qint64> &ATaskIds, bool AElapsed);
    void LoadTaskDetails(bool AElapsed);
    // The reference data (Bitrix24.Client.Reference.cpp).
    void EnumerationLoader(TB24ModelClass AClass);
    // A portal field whose name cannot be a column: one log line, once.
    void LeaveOutField(const QString &AName, const QString &AWhy);
    bool IsStorableFieldName(const QString &AName);
    void DoAuthDone();
    // The reload inside its load scope.
    bool DoReload();
    // A cancel heard by the transport or the load ends the load (ELoadCancelled).
    void CheckCancelled();

    TSqliteValue EnumValue(const TSqliteArguments &AArgs) const;

    QString FPortalDomain;
    std::unique_ptr<TOAuth2> FAuth;
    std::unique_ptr<TBitrix24Api> FApi;
    int FFunnelCol = -1;
    QHash<QString, TCrmStat> FFunnelDic;
    TCurrentUser FCurrentUser;
    TFieldEnums FB24FieldEnums;
    QHash<QString, TPropField> FPropFields;
    bool FAuthDone = false;
    TNotifyEvent FOnConnectRest;
    TNotifyEvent FOnAsyncException;
    TStatusEvent FOnStatus;
    TNotifyEvent FOnTokensEnd;
    int FTimeZoneHoursOffset = 0;
    TProcessInfo FProcessInfo;
    bool FLoadedUniversalLists = false;
    bool FAsync = false;
    TDescriptionModel FDesc;
    TB24ModelClass FClass = nullptr;
    int FTotal = 0;
    int FProgress = 0;
    QHash<QString, TUFDef> FUserFields;
    QStringList FSelectedFields;
    int FConnectorInd = 0;
    std::vector<TB24CustomListFields> FCustomListFields;
    QSet<QString> FLeftOutFields;
    bool FIsProf = false;
};
