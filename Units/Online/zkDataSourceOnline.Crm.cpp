/*
 * Keeps a portal's tables in a SQLite cache file and decides what has to be loaded into it.
 * OpenPortalCache picks and prepares the file; its path then stays in the parameters of FConnect,
 * and CacheDatabase opens a second connection on it on demand. AfterTablesLoaded finds the
 * registered tables a query names and LoadTables runs their loaders, recording a stage per name so
 * that nothing loads twice; planned handlers follow once the outermost load has its tables. Errors
 * of other threads are gathered under a lock until CheckAsyncException throws them.
 */
#include "Online/zkDataSourceOnline.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOnlineClock.h"
#include "Store/zkSQLEmbeddedFunctions.h"
#include "Store/zkSQLite.FuncManager.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <cxxabi.h>
#include <optional>
#include <typeinfo>

// The row SkipTableUpdate reads to learn when a table was last loaded; that method also creates
// its table from this definition.
ZK_MODEL_DEFINE_RECORD(TUpdateRec, ModelField("TableName", &TUpdateRec::TableName).PRIMARY_KEY(),
                       ModelField("LastUpdateTime", &TUpdateRec::LastUpdateTime, TModelKind::mkDateTime))

namespace {

// Key of the SystemTable row that holds the schema version; OpenCacheDatabase compares it with the
// current version and then writes it anew.
const QString VersionKey = QStringLiteral("Version");

// The main entities lead the load, so the tables that refer to them find them.
const QStringList FrontTables{QStringLiteral("Deals"),     QStringLiteral("Leads"),    QStringLiteral("Contacts"),
                              QStringLiteral("Companies"), QStringLiteral("Invoices"), QStringLiteral("Products")};

// Letters, digits, "-" and "." in labels that neither start nor end with "-".
bool IsHostName(const QString &AName)
{
    // The lookahead limits the whole name to 253 characters; a label has at most 1 + 61 + 1 = 63.
    // "my-shop.example" passes, "-shop" and "a..b" do not. The end is \z and not $, since $ would
    // also accept a name followed by a line break.
    static const QRegularExpression host(QStringLiteral("^(?=.{1,253}\\z)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                                                        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\z"));
    return host.match(AName).hasMatch();
}

// The stamps of "System": ISO 8601 now; older caches hold the date-time text of
// the user's format.
bool TryReadStamp(const QString &AText, QDateTime &AStamp)
{
    AStamp = QDateTime::fromString(AText.trimmed(), Qt::ISODate);
    if (AStamp.isValid())
        return true;
    // Reached when the text is not ISO 8601. If this reading fails too, AStamp stays invalid and
    // the caller gets false.
    TDateTime value = 0;
    if (!TryStrToDateTime(AText, value))
        return false;
    AStamp = ToQDateTime(value);
    return AStamp.isValid();
}

// Names the type of an error for the joined message of AddAsyncException: our own exceptions state
// their class, others are named from their run-time type.
QString ExceptionClassName(const std::exception &AError)
{
    if (const auto *e = dynamic_cast<const Exception *>(&AError))
        return e->ClassName();
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free below, which accepts null as
    // well. When demangling fails, the raw type name is used.
    char *name = abi::__cxa_demangle(typeid(AError).name(), nullptr, nullptr, &status);
    const QString text = QString::fromLatin1(status == 0 && name ? name : typeid(AError).name());
    std::free(name);
    return text;
}

} // namespace

// --- TLoadingHandlers

TCrmDocumentBase::TLoadingHandler *TCrmDocumentBase::TLoadingHandlers::Find(const QString &AHandlerName) const
{
    for (const auto &[name, handler] : FItems)
        if (name == AHandlerName)
            return handler.get();
    return nullptr;
}

// The reference stays valid while FItems grows, because each handler has its own heap allocation
// and the vector moves just the pointers.
TCrmDocumentBase::TLoadingHandler &TCrmDocumentBase::TLoadingHandlers::Ensure(const QString &AHandlerName)
{
    if (TLoadingHandler *handler = Find(AHandlerName))
        return *handler;
    FItems.emplace_back(AHandlerName, std::make_unique<TLoadingHandler>());
    return *FItems.back().second;
}

// A name that was not entered yet gives Absent, and asking does not enter it.
TLoadingHandlerStage TCrmDocumentBase::TLoadingHandlers::GetStage(const QString &AHandlerName) const
{
    const TLoadingHandler *handler = Find(AHandlerName);
    return handler ? handler->FStage : TLoadingHandlerStage::Absent;
}

// Enters the name if it is new. The old stage is not looked at, so a caller can also move a
// handler back.
void TCrmDocumentBase::TLoadingHandlers::SetStage(const QString &AHandlerName, TLoadingHandlerStage AValue)
{
    Ensure(AHandlerName).FStage = AValue;
}

// Planning a name again replaces its work and bundle but adds to its requirements, without
// duplicates.
void TCrmDocumentBase::TLoadingHandlers::Plan(const QString &AHandlerName, TLoadingHandlerProc AProc,
                                              const QStringList &ARequirments,
                                              std::shared_ptr<const TzkEntityBundle> AEntityBundle)
{
    TLoadingHandler &handler = Ensure(AHandlerName);
    handler.FProc = std::move(AProc);
    handler.FEntityBundle = std::move(AEntityBundle);
    for (const QString &requirement : ARequirments)
        if (!handler.FRequirments.contains(requirement))
            handler.FRequirments.append(requirement);
    // A handler that is running, done or failed keeps its stage, so planning it again does not run
    // it a second time. The comparison relies on the order of the enum values.
    if (handler.FStage < TLoadingHandlerStage::Started)
        handler.FStage = TLoadingHandlerStage::Planned;
}

// An empty list counts as done. A requirement that failed or is unknown holds the handler back
// just like one that has not run yet.
bool TCrmDocumentBase::TLoadingHandlers::CheckRequirmentsDone(const QStringList &ARequirments) const
{
    for (const QString &name : ARequirments)
        if (GetStage(name) != TLoadingHandlerStage::Done)
            return false;
    return true;
}

// Goes over the handlers until a pass runs none. With A needing B and the order A, B, the first
// pass skips A and runs B, the second runs A, and the third runs nothing and ends the loop.
void TCrmDocumentBase::TLoadingHandlers::InvokePlanned()
{
    QStringList pending;
    bool ran = true;
    while (ran) {
        ran = false;
        pending.clear();
        // By index: the work may plan further handlers.
        for (size_t i = 0; i < FItems.size(); ++i) {
            // A copy, since the work may plan handlers and so make FItems reallocate; a reference
            // to the name would then dangle. The stage is set by this name afterwards.
            const QString name = FItems[i].first;
            TLoadingHandler *handler = FItems[i].second.get();
            if (handler->FStage == TLoadingHandlerStage::Planned && CheckRequirmentsDone(handler->FRequirments)) {
                // Set before the call, so that work which plans its own name again does not put
                // itself back among the planned ones.
                handler->FStage = TLoadingHandlerStage::Started;
                try {
                    if (handler->FProc)
                        handler->FProc(handler->FEntityBundle.get());
                } catch (...) {
                    SetStage(name, TLoadingHandlerStage::Failed);
                    throw;
                }
                SetStage(name, TLoadingHandlerStage::Done);
                ran = true;
            } else if (handler->FStage == TLoadingHandlerStage::Planned ||
                       handler->FStage == TLoadingHandlerStage::Started) {
                // The list is cleared at the start of each pass, so after the loop it holds what
                // the last, idle pass could not run.
                pending.append(name);
            }
        }
    }
    // If A needs B and nobody planned or loaded B, A stays planned, and the message ends in
    // "Halted: A".
    if (!pending.isEmpty())
        throw Exception(QStringLiteral("TLoadingHandlers.InvokePlanned No requirments handler or circular. Halted: ") +
                        pending.join(QLatin1Char(',')));
}

// --- TTableRegService

void TCrmDocumentBase::TTableRegService::Add(const QString &ATable, TTableLoaderProc AProc)
{
    // A second loader for a table is an error here; AddOrSetValue is the way to replace one.
    if (ContainsKey(ATable))
        throw Exception(
            QStringLiteral("Duplicates not allowed: a loader of table %1 is registered already").arg(ATable));
    FItems.emplace_back(ATable, std::move(AProc));
}

// Replacing keeps the table's place in the list, and with it the order of Keys, on which
// TablesOfSQL builds its result.
void TCrmDocumentBase::TTableRegService::AddOrSetValue(const QString &ATable, TTableLoaderProc AProc)
{
    for (auto &[name, proc] : FItems)
        if (name == ATable) {
            proc = std::move(AProc);
            return;
        }
    FItems.emplace_back(ATable, std::move(AProc));
}

// A table registered with an empty loader counts as present; LoadTables gives such a table a stage
// of its own.
bool TCrmDocumentBase::TTableRegService::ContainsKey(const QString &ATable) const
{
    TTableLoaderProc unused;
    return TryGetValue(ATable, unused);
}

// AProc is left as it was when the table is not registered.
bool TCrmDocumentBase::TTableRegService::TryGetValue(const QString &ATable, TTableLoaderProc &AProc) const
{
    for (const auto &[name, proc] : FItems)
        if (name == ATable) {
            AProc = proc;
            return true;
        }
    return false;
}

QStringList TCrmDocumentBase::TTableRegService::Keys() const
{
    QStringList keys;
    for (const auto &item : FItems)
        keys << item.first;
    return keys;
}

// The stages go together with the loaders, so tables registered afterwards load again even if they
// were done before.
void TCrmDocumentBase::TTableRegService::Clear()
{
    FItems.clear();
    FHandlers.Clear();
    FTable.clear();
}

// --- TCrmDocumentBase: life

TDocumentClass TCrmDocumentBase::StaticClass()
{
    static const TDocumentClassInfo info{QStringLiteral("TCrmDocumentBase"), {}};
    return &info;
}

TCrmDocumentBase::TCrmDocumentBase()
    : FSQLtoTables(std::make_unique<TSQLtoTables>()), FTemplates(std::make_unique<TReportList>()),
      FUserReports(std::make_unique<TReportList>()), FUniversalListsReports(std::make_unique<TReportList>()),
      FSmartReports(std::make_unique<TReportList>()), FTableRegService(std::make_unique<TTableRegService>()),
      FFieldTitles(std::make_unique<TFieldTitles>(100))
{
    // The Qt SQLite connection does not lock the file exclusively: the local
    // store's own connection works on it beside this one.
    FConnect->SetDriverID(QStringLiteral("SQLite"));
    FCachePath = (Settings ? Settings->UserDocumentsProgramPathNew() : TSettings::GetUserDocumentsProgramPath()) +
        QStringLiteral("Cache/");
    FUserFieldsManager = std::make_unique<TUserFieldsManager>(FConnect.get());
    // SQL functions belong to one SQLite connection, so they are registered anew whenever this one
    // opens. CacheDatabase does the same for its own connection.
    FConnect->SetOnOpened([this](TDbConnection &AConnection) {
        if (sqlite3 *db = AConnection.SqliteHandle())
            RegisterConnectionFunctions(db);
    });
    // During construction a call does not reach the override of a derived class; naming the class
    // makes that visible.
    TCrmDocumentBase::RegisterSQLEmbeddedFunctions();
}

TCrmDocumentBase::~TCrmDocumentBase()
{
    FSQLtoTables.reset();
    // The manager holds a plain pointer to FConnect, which as a member is destroyed after this
    // body, so the manager goes first.
    FUserFieldsManager.reset();
    FFieldTitles.reset();
    FTableRegService.reset();
    FUsers.clear();
    FCacheDatabase.reset();
}

// The base class loads nothing; FullUpdate calls this to do its loading, so a data source has to
// override it.
bool TCrmDocumentBase::SilentLoad()
{
    return false;
}

// --- Virtual operations

TDateTime TCrmDocumentBase::GetLastTime(const QString &)
{
    return 0;
}

void TCrmDocumentBase::LoadData(TKCRReport *)
{
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("LoadData(ATemplate: TKCRReport)"));
}

void TCrmDocumentBase::RegisterSQLEmbeddedFunctions()
{
    RegisterFunctions();
    TSQLiteFuncManager::RegisterFunction(QStringLiteral("JsonValue"), 2, JsonValueFunction);
}

void TCrmDocumentBase::SetUpdateSince(TDateTime)
{}

void TCrmDocumentBase::RegisterConnectionFunctions(sqlite3 *)
{}

QString TCrmDocumentBase::EntityBundleToTableName(const TzkEntityBundle &)
{
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("EntityBundleToTableName"));
}

// Lists the registered tables whose names occur in the query, in the order in which they should
// load. A name without a registered loader is not found here.
void TCrmDocumentBase::TablesOfSQL(const QString &ASQL, QStringList &ATables)
{
    QStringList tables;
    for (const QString &name : FTableRegService->Keys()) {
        // A whole word after white space, not a "[column alias]".
        const QRegularExpression named(QStringLiteral("(?<!\\[)\\s\\b") + QRegularExpression::escape(name) +
                                           QStringLiteral("\\b(?!])"),
                                       QRegularExpression::CaseInsensitiveOption);
        // Case is ignored. " deals" and " Deals.ID" match Deals; "[All Deals]" does not, because a
        // closing bracket follows the name.
        if (!named.match(ASQL).hasMatch())
            continue;
        // Prepending turns the registration order of the front tables round. If Users, Deals and
        // Leads are registered in this order and named in the query, the result is Leads, Deals,
        // Users.
        if (FrontTables.contains(name))
            tables.prepend(name);
        else
            tables.append(name);
    }
    // Moved to the end whatever its place in the registry, so that it loads after the other tables
    // of the query.
    const QString statusChanges = QStringLiteral("StatusChanges");
    if (tables.removeAll(statusChanges) > 0)
        tables.append(statusChanges);
    ATables = tables;
}

// Loads the named tables one after another, skipping those already started. A loader may call this
// for tables it depends on; warnings about unregistered names and the planned handlers wait for
// the outermost call.
void TCrmDocumentBase::LoadTables(const QStringList &ATables)
{
    TTableRegService &registry = *FTableRegService;
    // Counts nested calls. The destructor lowers the count on an exception too; otherwise a later
    // load would not see itself as the outermost one.
    struct TDepth
    {
        int &Value;
        explicit TDepth(int &AValue) : Value(AValue) { ++Value; }
        ~TDepth() { --Value; }
    } depth(registry.FLoadTablesRecursion);
    const bool outermost = registry.FLoadTablesRecursion == 1;
    if (outermost)
        registry.FUnregistered.clear();
    // The tables load on the feedback of the load that runs, else on one of their own,
    // which ends (its warnings told) when they are loaded. The writes hear its cancel.
    std::optional<TLoadScope> scope;
    if (outermost)
        scope.emplace(*this, true);
    TFeedback &feedback = LoadFeedback();
    // Puts the previous feedback back on every way out, so a nested load hands the context back to
    // the load around it.
    struct TWritesOn
    {
        TSQLiteLoadContext &Context;
        TFeedback *Outer;
        TWritesOn(TSQLiteLoadContext &AContext, TFeedback &AFeedback) : Context(AContext), Outer(AContext.Feedback())
        {
            Context.SetFeedback(&AFeedback);
        }
        ~TWritesOn() { Context.SetFeedback(Outer); }
    } writes(FLoadContext, feedback);

    // Names the table in work, for the catch block to mark as failed. If a nested load throws, its
    // own table is marked first and then, as the exception passes on, the table whose loader asked
    // for it.
    QString handling;
    try {
        for (qsizetype i = 0; i < ATables.size(); ++i) {
            const QString &name = ATables[i];
            if (IsCancelled()) {
                // The tables loaded so far keep their rows; the rest keep their old ones.
                feedback.Cancel();
                feedback.CheckCanceled();
            }
            TTableLoaderProc proc;
            if (!registry.TryGetValue(name, proc)) {
                // An unknown table does not stop the load: it is noted once, across nested calls
                // too, and reported at the end in one warning.
                if (!registry.FUnregistered.contains(name))
                    registry.FUnregistered.append(name);
                continue;
            }
            TLoadingHandlers &handlers = registry.Handlers();
            if (handlers.GetStage(name) >= TLoadingHandlerStage::Started)
                continue; // loaded, failed or running: a loader that loads what it needs ends here
            handling = name;
            // Marked before the loader runs, so loaders that need each other come to an end: if
            // Deals loads Contacts and Contacts asks for Deals, the inner call finds Deals started
            // and passes over it.
            handlers.SetStage(name, TLoadingHandlerStage::Started);
            if (!proc) {
                handlers.SetStage(name, TLoadingHandlerStage::TableRegServiceNoProc);
            } else {
                // Either full-update flag forces the load, and SkipTableUpdate is then not asked.
                // A skipped table still becomes Done, so handlers that require it can run on its
                // cached rows.
                if (IsFullUpdate() || ::IsFullUpdate || !SkipTableUpdate(name)) {
                    // Gives the table its share of the progress: the second of four tables (i = 1)
                    // fills 25 to 50 percent.
                    const TFeedbackPart part(feedback, 100.0 * double(i) / double(ATables.size()),
                                             100.0 * double(i + 1) / double(ATables.size()));
                    // The loader takes no arguments, so the table and the time to load from are
                    // set before it is called. A nested load sets both anew for its own tables.
                    registry.SetTable(name);
                    SetUpdateSince(GetLastTime(name));
                    proc();
                }
                handlers.SetStage(name, TLoadingHandlerStage::Done);
            }
            // Outside the skip test above, so the users are filled from the cache even when their
            // table was not loaded again. An error here still marks Users as failed, since the
            // name is cleared afterwards.
            if (name == QLatin1String("Users"))
                FillUsers();
            handling.clear();
        }
        if (outermost) {
            if (!registry.FUnregistered.isEmpty()) {
                QStringList lines;
                for (const QString &name : std::as_const(registry.FUnregistered))
                    lines << QStringLiteral("Handler for table [%1] is not registered.").arg(name);
                registry.FUnregistered.clear();
                feedback.AddWarning(lines.join(QLatin1Char('\n')));
            }
            // Runs after the whole list, so handlers find the stages of its tables settled. No
            // table is being handled now, so an error here marks none as failed.
            registry.Handlers().InvokePlanned();
        }
    } catch (...) {
        if (!handling.isEmpty())
            registry.Handlers().SetStage(handling, TLoadingHandlerStage::Failed);
        if (outermost)
            registry.FUnregistered.clear();
        throw;
    }
}

// Does the loading itself and then the steps that need the rows: the status funnel is read from
// the cache, and the user-field macro is filled for the query to come. The macro comes from the
// table set if that has user-field tables, else from the manager.
void TCrmDocumentBase::AfterTablesLoaded(const QString &ASQL)
{
    QStringList tables;
    TablesOfSQL(ASQL, tables);
    LoadTables(tables);
    SetStatusesFunnel();
    if (!FSQLtoTables->UserFieldTables().empty())
        AddMacroUserFieldsNew();
    else
        AddMacroUserFields();
}

std::vector<std::unique_ptr<TQRDUserField>> TCrmDocumentBase::GetTableUserFields(const QString &, const QString &)
{
    return {};
}

bool TCrmDocumentBase::IsCancelled()
{
    return LoadFeedback().IsCanceled();
}

void TCrmDocumentBase::ConnectREST(bool, bool)
{}

void TCrmDocumentBase::FillUsers()
{
    FUsers.clear();
}

void TCrmDocumentBase::SetApiParams(const QString &, const QString &, const QString &)
{
    TzkSysUtils::RaiseNotImplemented(ClassName(),
                                     QStringLiteral("SetApiParams(const APortal, AUserName, ASecret: String"));
}

void TCrmDocumentBase::StepStateConnected()
{
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("StepStateConnected"));
}

void TCrmDocumentBase::Reset()
{}

void TCrmDocumentBase::StatusMessage(const QString &AMessage, int AProgress)
{
    StatusStep(AMessage, AProgress, 0);
}

// Null gives an empty set, which keeps FSQLtoTables usable without a null test elsewhere.
void TCrmDocumentBase::SetSQLtoTables(std::unique_ptr<TSQLtoTables> AValue)
{
    FSQLtoTables = AValue ? std::move(AValue) : std::make_unique<TSQLtoTables>();
}

// --- The cache

QString TCrmDocumentBase::CacheFolder() const
{
    return FCachePath + GetTypeName() + QLatin1Char('/');
}

// Decides whether tables may be dropped in a file: it must lie directly in the cache folder, be no
// link, and bear a name of the form OpenPortalCache makes, such as "shop.example_12.sdb".
bool TCrmDocumentBase::IsCacheFile(const QString &AFileName) const
{
    static const QRegularExpression cacheName(QStringLiteral("^[A-Za-z0-9.-]+_[0-9]+\\.sdb\\z"));
    const QFileInfo file(AFileName);
    const QString folder = QFileInfo(CacheFolder()).canonicalFilePath();
    // A missing folder has an empty canonical path. Without the first test, two missing folders
    // would compare as equal.
    return !folder.isEmpty() && file.absoluteDir().canonicalPath() == folder &&
        cacheName.match(file.fileName()).hasMatch() && !file.isSymLink();
}

// The same test as in OpenPortalCache, so a name accepted here is not refused there for its form.
bool TCrmDocumentBase::IsPortalName(const QString &APortal)
{
    return IsHostName(APortal);
}

void TCrmDocumentBase::OpenPortalCache(const QString &APortal)
{
    // Tested before the name becomes part of a path: the pattern lets through no slash and no
    // "..". The message quotes at most 100 characters of the name.
    if (!IsHostName(APortal))
        throw Exception(QStringLiteral("\"%1\" cannot be a portal: a portal name holds only letters, digits, \"-\" "
                                       "and \".\"")
                            .arg(APortal.left(100)));
    const QString folder = CacheFolder();
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Cannot create the cache folder %1").arg(folder));
    // The schema version is part of the name, so caches of different versions do not share a file.
    const QString file =
        folder + APortal + QLatin1Char('_') + QString::number(GetSchemaVersion()) + QStringLiteral(".sdb");
    // The name cannot leave the folder; a link put in its place could.
    if (QFileInfo(file).isSymLink() ||
        QFileInfo(file).absoluteDir().canonicalPath() != QFileInfo(folder).canonicalFilePath())
        throw Exception(QStringLiteral("The cache file %1 lies outside the cache folder").arg(file));
    OpenCacheDatabase(file);
    SetDocumentLabelPrefix(APortal);
}

// Makes the file ready and leaves both connections closed. What remains is the path in FConnect,
// by which CacheDatabase and the report query open the file later.
void TCrmDocumentBase::OpenCacheDatabase(const QString &AFileName)
{
    CloseCacheDatabase();
    FConnect->Close();
    FConnect->Params().Database = AFileName;
    // Closes on errors too. It is declared before the statements below, so they are destroyed
    // first and do not outlive their connection.
    struct TCloseAtEnd
    {
        TCrmDocumentBase &Document;
        ~TCloseAtEnd()
        {
            Document.CloseCacheDatabase();
            Document.FConnect->Close();
        }
    } closeAtEnd{*this};

    const int version = GetSchemaVersion();
    TSqliteConnection &db = CacheDatabase();
    bool rebuild = !TConnectionHelper::IfExists(db, SystemTable);
    if (!rebuild) {
        // The statement lives in this block because SQLite refuses to drop a table while a read on
        // the same connection is still open. A table without a version row does not cause a
        // rebuild; the row is simply written below.
        TSqliteStatement read(db, QStringLiteral("select VALUE from %1 where [KEY] like ?1").arg(SystemTable));
        read.BindText(1, VersionKey);
        if (read.Step() && !read.IsNull(0))
            rebuild = StrToFloat(read.ColumnText(0)) != version;
    }
    rebuild = rebuild || Params()->IsClearCache;
    if (rebuild) {
        // The System table goes with the others, which is why it is created again right after.
        DropAllTables();
        db.Exec(QStringLiteral("CREATE TABLE %1([KEY] TEXT UNIQUE, VALUE TEXT)").arg(SystemTable));
    }
    // KEY is unique, so REPLACE overwrites the old version row and no second one appears.
    TSqliteStatement write(db, QStringLiteral("REPLACE INTO %1([KEY],VALUE) VALUES(?1,?2)").arg(SystemTable));
    write.BindText(1, VersionKey);
    write.BindText(2, QString::number(version));
    write.Execute();
}

QString TCrmDocumentBase::CacheFileName() const
{
    return FConnect->Params().Database;
}

// Opens the cache on first use, and again when the path in FConnect has changed. The reference
// holds until CloseCacheDatabase or such a change, so don't keep it across the opening of another
// portal.
TSqliteConnection &TCrmDocumentBase::CacheDatabase()
{
    const QString file = CacheFileName();
    if (file.isEmpty())
        throw EDatabaseError(QStringLiteral("%1: no portal cache is open").arg(ClassName()));
    if (!FCacheDatabase || FCacheDatabase->FileName() != file) {
        FCacheDatabase.reset();
        FCacheDatabase = TConnectionHelper::CreateDatabase(file);
        // The report connection may be reading the same file.
        FCacheDatabase->SetBusyTimeout(5000);
        RegisterConnectionFunctions(FCacheDatabase->Handle());
    }
    return *FCacheDatabase;
}

void TCrmDocumentBase::CloseCacheDatabase()
{
    FCacheDatabase.reset();
}

// A file outside the cache folder is logged and gives false here, while DropAllTables throws for
// it.
bool TCrmDocumentBase::ClearCache()
{
    if (CacheFileName().isEmpty())
        return false;
    if (!IsCacheFile(CacheFileName())) {
        AppLog().Warn(
            QStringLiteral("The cache was not cleared: %1 is no cache file of %2").arg(CacheFileName(), CacheFolder()));
        return false;
    }
    return DropAllTables();
}

bool TCrmDocumentBase::DropAllTables()
{
    const QString file = CacheFileName();
    if (!IsCacheFile(file))
        throw Exception(
            QStringLiteral("Tables are dropped only in a cache file of %1, not in %2").arg(CacheFolder(), file));
    TSqliteConnection &db = CacheDatabase();
    QStringList tables;
    TConnectionHelper::GetTableNames(db, tables);
    // One transaction for all drops: an error part way leaves them uncommitted, not half of the
    // tables gone.
    TSqliteTransaction transaction(db);
    for (const QString &table : std::as_const(tables))
        TConnectionHelper::DropTable(db, table);
    transaction.Commit();
    return true;
}

// Asks and stamps in one call: a second call with the same key on the same day gives false unless
// a full update runs.
bool TCrmDocumentBase::IsUpdateDue(const QString &AKey)
{
    TSqliteConnection &db = CacheDatabase();
    if (!TConnectionHelper::IfExists(db, SystemTable))
        db.Exec(QStringLiteral("CREATE TABLE %1([KEY] TEXT UNIQUE, VALUE TEXT)").arg(SystemTable));
    const QDateTime now = OnlineClock().CurrentDateTime();
    bool due = true;
    {
        TSqliteStatement read(db, QStringLiteral("select VALUE from %1 where [KEY] = ?1").arg(SystemTable));
        read.BindText(1, AKey);
        QDateTime stamp;
        // Calendar days are compared, not hours: a stamp of 23:50 is due at 00:10, twenty minutes
        // later, while one of 00:10 is not due at 23:50 that day. A missing or unreadable stamp
        // leaves the update due.
        if (read.Step() && TryReadStamp(read.ColumnText(0), stamp))
            due = stamp.date() < now.date();
    }
    TSqliteStatement write(db, QStringLiteral("REPLACE INTO %1([KEY],VALUE) VALUES(?1,?2)").arg(SystemTable));
    write.BindText(1, AKey);
    write.BindText(2, now.toString(Qt::ISODate));
    write.Execute();
    return due || IsFullUpdate();
}

// True while the last load is younger than SkipUpdateSeconds. Whatever leaves that time unknown,
// such as no open cache, no row or an unreadable time, gives false, so the table is loaded.
bool TCrmDocumentBase::SkipTableUpdate(const QString &ATable)
{
    if (CacheFileName().isEmpty())
        return false;
    TSqliteConnection &db = CacheDatabase();
    if (!TConnectionHelper::IfExists(db, SkipUpdateTable))
        TConnectionHelper::CreateTableFromClass(db, &TUpdateRec::StaticModelInfo(), SkipUpdateTable, false);
    TSqliteStatement read(db,
                          QStringLiteral("select LastUpdateTime from %1 where TableName like ?1").arg(SkipUpdateTable));
    read.BindText(1, ATable);
    if (!read.Step() || read.IsNull(0))
        return false;
    qint64 loaded = 0;
    if (read.ColumnType(0) == TSqliteType::stInteger) {
        loaded = read.ColumnInt64(0); // Unix seconds
    } else {
        QString text = read.ColumnText(0).trimmed();
        // Index 10 follows the ten characters of yyyy-MM-dd; a space there becomes the "T" of ISO
        // 8601. A text without an offset is read as local time, whereas an integer is taken as
        // Unix seconds.
        if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
            text[10] = QLatin1Char('T');
        const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!stamp.isValid())
            return false;
        loaded = stamp.toSecsSinceEpoch();
    }
    // With a span of 60 seconds, a table loaded at second 1000 is skipped up to 1059 and loads
    // again from 1060.
    return QDateTime::currentSecsSinceEpoch() < loaded + SkipUpdateSeconds;
}

QString TCrmDocumentBase::SelectAllSQL(const QString &ATable)
{
    return QStringLiteral("select * from %1").arg(TSQLite::SQLiteName(ATable));
}

// --- ICrmDocument

void TCrmDocumentBase::FullUpdate()
{
    // Clears both flags when the load ends or throws; left set, they would make LoadTables reload
    // everything from then on. They are set to false, not to their earlier values.
    struct TResetFlags
    {
        TCrmDocumentBase &Document;
        ~TResetFlags()
        {
            Document.FIsFullUpdate = false;
            ::IsFullUpdate = false;
        }
    } reset{*this};
    FIsFullUpdate = true;
    ::IsFullUpdate = true;
    SilentLoad();
}

void TCrmDocumentBase::SaveUserFields()
{
    TQRDUserFields *fields = Params()->UserFields();
    if (!fields) {
        Params()->SetUserFields(std::make_unique<TQRDUserFields>());
        fields = Params()->UserFields();
    }
    // A list that already has fields is kept as it is; the method just fills an empty one.
    if (!fields->IsEmpty())
        return;
    FUserFieldsManager->Save(*fields);
    if (!FSQLtoTables->UserFieldTables().empty()) {
        // The table set writes its columns after the manager's fields.
        TQRDUserFields tableFields;
        FSQLtoTables->SaveToQRD(tableFields);
        for (const TQRDUserField *field : tableFields)
            fields->Add()->Assign(*field);
    }
}

// --- Errors of work on other threads

void TCrmDocumentBase::AddAsyncException()
{
    // Meant for a catch block: elsewhere there is no current exception, and the null pointer is
    // ignored.
    AddAsyncException(std::current_exception());
}

// Keeps the first error and appends later ones to its message, so a single throw in
// CheckAsyncException reports them together.
void TCrmDocumentBase::AddAsyncException(std::exception_ptr AException)
{
    if (!AException)
        return;
    const std::lock_guard<std::mutex> guard(FAsyncExceptionLock);
    if (!FAsyncException) {
        try {
            // Throwing it again is the way to learn the type behind an exception_ptr.
            std::rethrow_exception(AException);
        } catch (const Exception &) {
            FAsyncException = AException;
        } catch (const std::exception &e) {
            // Kept as one of ours, so later messages can join it.
            FAsyncException = std::make_exception_ptr(Exception(QString::fromLocal8Bit(e.what())));
        } catch (...) {
            FAsyncException = std::make_exception_ptr(Exception(QStringLiteral("Unknown error of asynchronous work")));
        }
        return;
    }
    QString className, message;
    try {
        std::rethrow_exception(AException);
    } catch (const Exception &e) {
        className = e.ClassName();
        message = e.Message();
    } catch (const std::exception &e) {
        className = ExceptionClassName(e);
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        className = QStringLiteral("Exception");
        message = QStringLiteral("Unknown error of asynchronous work");
    }
    try {
        // The stored error is of type Exception by the branch above, so this one catch is enough.
        // SetMessage reaches the stored object because the runtime throws that object itself, not
        // a copy. "A" followed by a std::runtime_error "B" gives "A", a blank line,
        // "std::runtime_error:" and "B".
        std::rethrow_exception(FAsyncException);
    } catch (Exception &stored) {
        stored.SetMessage(stored.Message() + QStringLiteral("\r\n\r\n") + className + QStringLiteral(":\r\n") +
                          message);
    }
}

// For work on another thread, where an escaping exception would end the program; it is stored
// instead. Empty work does nothing.
void TCrmDocumentBase::RunAsyncGuarded(const std::function<void()> &AWork) noexcept
{
    try {
        if (AWork)
            AWork();
    } catch (...) {
        AddAsyncException();
    }
}

void TCrmDocumentBase::CheckAsyncException()
{
    std::exception_ptr stored;
    {
        const std::lock_guard<std::mutex> guard(FAsyncExceptionLock);
        // Taken out under the lock and thrown after it is released, so an error is reported once
        // and later errors start a new one.
        std::swap(stored, FAsyncException);
    }
    if (stored)
        std::rethrow_exception(stored);
}
