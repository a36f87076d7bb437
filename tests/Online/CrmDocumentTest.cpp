/*
 * Exercises a document that copies tables of an online portal into a SQLite cache file, from
 * opening that file to raising errors of worker threads. Most tests use TTestCrm, which records
 * its hook calls in Calls, and read the cache back as text rows. A loading test opens the cache
 * first, then registers loaders by table name, then calls LoadTables, because the stored times and
 * the loaded rows live in that file. The stage kept for each table decides whether its loader
 * runs, so a repeated load needs the stages cleared. TLeadsCrm joins these steps against a local
 * fake server.
 */
#include "CrmFixture.h"
#include "FakeRestServer.h"
#include "Foundation/Runtime/zkGlobals.h"

#include <QUrlQuery>

#include <thread>

ZK_DOCUMENT_CLASS_IMPL(TTestCrm)

namespace {

// --- The cache file

using CrmCache = CrmFixture;

// The file name joins the portal name, an underscore and the layout version, here 7, and the same
// 7 is stored in System. Rows gives one text per row with a bar between the columns, hence
// Version|7.
TEST_F(CrmCache, ANewPortalGetsItsFolderAndAFileWithTheVersion)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    const QString file = CacheFolder() + "/shop.example.org_7.sdb";
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(document.CacheFileName(), file);
    EXPECT_EQ(document.DocumentLabelPrefix(), "shop.example.org");
    // The whole table is read without a filter, so a new file must hold this row and no other.
    EXPECT_EQ(Rows(document, "select [KEY], VALUE from System"), QStringList{"Version|7"});
    EXPECT_EQ(Rows(document, "select sql from sqlite_master where name = 'System'"),
              QStringList{"CREATE TABLE System([KEY] TEXT UNIQUE, VALUE TEXT)"});
}

// Three reasons are told apart here: opening again with the same version keeps the tables, a
// differing stored version drops them, and the clear flag drops them even though the versions
// agree.
TEST_F(CrmCache, TheTablesStayUntilTheVersionChangesOrAClearIsAsked)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    const QString file = document.CacheFileName();
    Exec(document, "create table Leads(ID integer primary key, name text); insert into Leads values(1, 'a')");

    document.OpenPortalCache("shop.example.org");
    EXPECT_EQ(Rows(document, "select * from Leads"), QStringList{"1|a"});

    // A file that an older layout wrote is emptied, not merged.
    document.Version = 8;
    // OpenPortalCache would build a name ending in _8 and open another file. Passing the old path
    // is what makes version 8 meet a file that stores 7.
    document.OpenCacheDatabase(file);
    EXPECT_EQ(Tables(document), QStringList{"System"});
    EXPECT_EQ(Rows(document, "select VALUE from System where [KEY] = 'Version'"), QStringList{"8"});

    Exec(document, "create table Leads(ID integer primary key)");
    // File and document both stand at version 8 by now, so the flag alone accounts for the loss of
    // Leads.
    document.Params()->IsClearCache = true;
    document.OpenCacheDatabase(file);
    EXPECT_EQ(Tables(document), QStringList{"System"});
}

// The version is part of the file name, so raising it from 7 to 9 leads to a different path, and
// the _7 file stays on disk.
TEST_F(CrmCache, ANewVersionOpensAFreshFileBesideTheOldOne)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    Exec(document, "create table Leads(ID integer primary key)");
    document.Version = 9;
    document.OpenPortalCache("shop.example.org");
    EXPECT_EQ(QFileInfo(document.CacheFileName()).fileName(), "shop.example.org_9.sdb");
    EXPECT_EQ(Tables(document), QStringList{"System"});
    EXPECT_TRUE(QFileInfo(CacheFolder() + "/shop.example.org_7.sdb").isFile());
}

// A missing Version row is not taken for a differing version: Leads survives and the row with 7 is
// written again.
TEST_F(CrmCache, ASystemTableWithoutVersionOnlyGetsTheRow)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    Exec(document, "delete from System; create table Leads(ID integer primary key)");
    document.OpenPortalCache("shop.example.org");
    EXPECT_EQ(Tables(document), (QStringList{"Leads", "System"}));
    EXPECT_EQ(Rows(document, "select VALUE from System"), QStringList{"7"});
}

// Text that does not convert to a number raises an error instead of counting as another version,
// which would empty the file. The connection is closed, so no later statement can run on a cache
// of unknown layout.
TEST_F(CrmCache, AVersionThatIsNoNumberIsAnErrorAndTheConnectionIsClosed)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    Exec(document, "update System set VALUE = 'seven'");
    EXPECT_THROW(document.OpenPortalCache("shop.example.org"), EConvertError);
    EXPECT_FALSE(document.Connection().Connected());
}

TEST_F(CrmCache, APortalNameHoldsOnlyHostNameCharacters)
{
    // The portal name becomes part of a path, so the list covers steps up, both separators, the
    // empty text, a blank, a dot at either end, an empty label, a leading hyphen, a semicolon, a
    // trailing newline and a name of 254 letters.
    const QStringList refused{
        "../evil", "..",        "a/b",       "a\\b",          "",           "my portal",      ".shop",
        "shop.",   "shop..org", "-shop.org", "shop.org;drop", "shop.org\n", QString(254, 'a')};
    TTestCrm document;
    for (const QString &portal : refused) {
        EXPECT_THROW(document.OpenPortalCache(portal), Exception) << portal.toStdString();
        // One document goes through the whole list, so a path kept from a refused name would show
        // here.
        EXPECT_TRUE(document.CacheFileName().isEmpty()) << portal.toStdString();
    }
    // The disk is checked as well, because an exception raised after the file was created would
    // still pass the loop above.
    EXPECT_FALSE(QFileInfo(Dir.filePath("cache/Cache/evil_7.sdb")).exists());
    EXPECT_FALSE(QFileInfo(Dir.filePath("cache/evil_7.sdb")).exists());
    for (const QString &portal : {"shop", "Shop-1.example.org", "x1.bitrix24.ru"}) {
        EXPECT_NO_THROW(document.OpenPortalCache(portal)) << portal.toStdString();
        EXPECT_EQ(QFileInfo(document.CacheFileName()).absolutePath(), CacheFolder());
    }
}

// Dropping tables is bound to the place and the name of the open file. Each step tries another way
// to have Precious dropped and expects a refusal.
TEST_F(CrmCache, TablesAreDroppedOnlyInACacheFileOfOurFolder)
{
    // Another database, which a project file could name as the cache.
    const QString other = Dir.filePath("mine.sdb");
    {
        TSqliteConnection db(other);
        db.Exec("create table Precious(x); insert into Precious values(1)");
    }
    TTestCrm document;
    EXPECT_FALSE(document.ClearCache()); // no file yet
    document.Params()->IsClearCache = true;
    // With the clear flag set, opening this file would mean dropping its tables, so the call must
    // fail before it does so.
    EXPECT_THROW(document.OpenCacheDatabase(other), Exception);
    EXPECT_FALSE(document.ClearCache());
    // The two calls refuse differently: ClearCache returns false, while DropAllTables throws.
    EXPECT_THROW(document.DropAllTables(), Exception);
    // A file of the cache folder that is not named as a cache does not count either.
    QDir().mkpath(CacheFolder());
    // The folder is right this time, but the name lacks the portal and version form of
    // shop.example.org_7.sdb.
    const QString stray = CacheFolder() + "/notes.sdb";
    QFile::copy(other, stray);
    // With the flag off, the missing System table is the one reason left to empty the file.
    document.Params()->IsClearCache = false;
    EXPECT_THROW(document.OpenCacheDatabase(stray), Exception); // no "System": it would be emptied
    EXPECT_FALSE(document.ClearCache());
    {
        TSqliteConnection db(other);
        TSqliteStatement rows(db, "select count(*) from Precious");
        ASSERT_TRUE(rows.Step());
        EXPECT_EQ(rows.ColumnInt64(0), 1);
    }
    // Seen through the document itself, Precious is still there, so the refused openings emptied
    // nothing.
    EXPECT_EQ(Tables(document), QStringList{"Precious"});

    document.OpenPortalCache("shop.example.org");
    Exec(document, "create table Leads(ID)");
    EXPECT_TRUE(document.ClearCache());
    // ClearCache drops System too, so the file has no version row until it is opened again.
    EXPECT_TRUE(Tables(document).isEmpty());
}

TEST_F(CrmCache, AnUpdateIsDueOncePerDay)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    // The question has a side effect: without a stored time IsUpdateDue answers true and writes
    // the current time under the key. That is why the same question a few lines below gets false.
    EXPECT_TRUE(document.IsUpdateDue("Deals.LastUpdated"));
    const QStringList stamp = Rows(document, "select VALUE from System where [KEY] = 'Deals.LastUpdated'");
    ASSERT_EQ(stamp.size(), 1);
    EXPECT_TRUE(QDateTime::fromString(stamp[0], Qt::ISODate).isValid()) << stamp[0].toStdString();
    EXPECT_FALSE(document.IsUpdateDue("Deals.LastUpdated"));
    document.SetIsFullUpdate(true);
    // The stamp is from today, yet a full update overrides it.
    EXPECT_TRUE(document.IsUpdateDue("Deals.LastUpdated"));
    document.SetIsFullUpdate(false);

    // The whole date counts: the same day of an earlier month is due.
    const QDateTime monthAgo = QDateTime::currentDateTime().addMonths(-1);
    struct Case
    {
        QString Stamp;
        bool Due;
    };
    // On 20 May a stamp of 20 April must be due, although comparing the day numbers alone would
    // find 20 equal to 20. Text that cannot be read as a date counts as due, so a damaged stamp
    // leads to a load and not to stale rows.
    const Case cases[]{
        {monthAgo.toString(Qt::ISODate), true},
        {QDateTime::currentDateTime().addDays(-1).toString(Qt::ISODate), true},
        {QDateTime::currentDateTime().toString(Qt::ISODate), false},
        // The text form of older versions: the user's date-time format.
        {DateTimeToStr(FromQDateTime(monthAgo)), true},
        {DateTimeToStr(Now()), false},
        {"no date", true},
    };
    for (const Case &c : cases) {
        TSqliteStatement write(document.CacheDatabase(),
                               "update System set VALUE = ?1 where [KEY] = 'Deals.LastUpdated'");
        write.BindText(1, c.Stamp);
        write.Execute();
        EXPECT_EQ(document.IsUpdateDue("Deals.LastUpdated"), c.Due) << c.Stamp.toStdString();
    }
}

// --- The loader registry

TEST(CrmTablesOfSql, NamedTablesInLoadOrder)
{
    struct Case
    {
        QString Sql;
        QStringList Tables;
    };
    // The expected names stand in alphabetical order, which is neither their order in the SQL
    // (StatusChanges comes first in the second case) nor the order of the Add calls below. A
    // column alias such as [Deals] is no table, LeadsHistory does not match Leads, and letter case
    // is ignored.
    const Case cases[]{
        {"select l.ID, d.x as [Deals] from Leads l join Users u on u.ID = l.user", {"Leads", "Users"}},
        {"select * from StatusChanges join Leads on 1 join Notes on 1", {"Leads", "Notes", "StatusChanges"}},
        {"select * from LeadsHistory", {}},
        {"select * from\nusers", {"Users"}},
        {"select * from Notes, Contacts, Deals", {"Contacts", "Deals", "Notes"}},
    };
    TTestCrm document;
    // An empty handler is enough here, since the search needs the registered names and runs no
    // loader.
    for (const QString &table : {"Leads", "Users", "Deals", "StatusChanges", "Notes", "Contacts"})
        document.TableRegService().Add(table, {});
    for (const Case &c : cases) {
        // The old entry must be gone afterwards: TablesOfSQL replaces the content of the list and
        // does not append to it.
        QStringList tables{"stale"};
        document.TablesOfSQL(c.Sql, tables);
        EXPECT_EQ(tables, c.Tables) << c.Sql.toStdString();
    }
    // A second Add under the same name throws, so one loader cannot silently replace another.
    EXPECT_THROW(document.TableRegService().Add("Leads", {}), Exception);
}

using CrmLoading = CrmFixture;

// Loaders may call LoadTables themselves, and the stages keep such nested calls from running a
// loader twice or looping.
TEST_F(CrmLoading, EachTableLoadsOnceAndUnregisteredOnesAreListedInOneMessage)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    auto &registry = document.TableRegService();
    QStringList ran;
    registry.Add("Statuses", [&] { ran << "Statuses"; });
    registry.Add("Leads", [&] {
        ran << "Leads";
        // Statuses is loaded inside this call. Leads is already in progress, so naming it here
        // does not enter its loader again.
        document.LoadTables({"Statuses", "Leads"}); // its prerequisite, and itself
        // The nested call has ended and the outer one has not, so the depth is back at 1.
        EXPECT_EQ(registry.LoadTablesRecursion(), 1);
    });
    registry.Add("Users", [&] { ran << "Users"; });
    // A name registered without a loader is known: it gives no message and no time request, and
    // ends in a stage of its own.
    registry.Add("Account", {});
    document.LastTimes.insert("Leads", 45000.5);

    // Ghosts is asked for twice but reported once, and Statuses at the end finds its work already
    // done by the loader of Leads.
    document.LoadTables({"Leads", "Ghosts", "Users", "Account", "Phantoms", "Ghosts", "Statuses"});
    EXPECT_EQ(ran, (QStringList{"Leads", "Statuses", "Users"}));
    EXPECT_EQ(UI.Texts("message"),
              QStringList{"Handler for table [Ghosts] is not registered.\n"
                          "Handler for table [Phantoms] is not registered."});
    // Each table gets its time just before its loader runs, so the pair for Statuses follows the
    // one for Leads. Tables without an entry in LastTimes start from 0, and FillUsers comes after
    // the load of Users.
    EXPECT_EQ(document.Calls,
              (QStringList{"GetLastTime Leads", "SetUpdateSince 45000.5", "GetLastTime Statuses", "SetUpdateSince 0",
                           "GetLastTime Users", "SetUpdateSince 0", "FillUsers"}));
    const auto &handlers = registry.Handlers();
    EXPECT_EQ(handlers.GetStage("Leads"), TLoadingHandlerStage::Done);
    EXPECT_EQ(handlers.GetStage("Account"), TLoadingHandlerStage::TableRegServiceNoProc);
    EXPECT_EQ(handlers.GetStage("Ghosts"), TLoadingHandlerStage::Absent);
    EXPECT_EQ(registry.LoadTablesRecursion(), 0);

    // Done tables are not loaded again until the connector empties the registry.
    document.LoadTables({"Leads", "Users"});
    EXPECT_EQ(ran.size(), 3);
    registry.Clear();
    // The reference was taken before Clear and still shows the change, so the registry resets its
    // stages in place.
    EXPECT_EQ(handlers.GetStage("Leads"), TLoadingHandlerStage::Absent);
}

// The loader's exception reaches the caller with its type, and Notes is not started. The second
// LoadTables skips the failed Leads without throwing and gets as far as Notes.
TEST_F(CrmLoading, AFailingLoaderStopsTheLoadAndStaysFailed)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    auto &registry = document.TableRegService();
    int notes = 0;
    registry.Add("Leads", [] { throw EDatabaseError("page 3 lost"); });
    registry.Add("Notes", [&] { ++notes; });
    EXPECT_THROW(document.LoadTables({"Leads", "Notes"}), EDatabaseError);
    EXPECT_EQ(registry.Handlers().GetStage("Leads"), TLoadingHandlerStage::Failed);
    EXPECT_EQ(notes, 0);
    // The depth must return to 0 on the exception path too, or the next load would look like a
    // nested one.
    EXPECT_EQ(registry.LoadTablesRecursion(), 0);
    document.LoadTables({"Leads", "Notes"});
    EXPECT_EQ(notes, 1);
}

TEST_F(CrmLoading, ACancelStopsBeforeTheNextTable)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    QStringList ran;
    // The lambda copies the name, because the loop variable is gone by the time the loader runs.
    for (const QString &table : {"A", "B", "C"})
        document.TableRegService().Add(table, [&ran, table] { ran << table; });
    // GetLastTime and SetUpdateSince make two recorded calls per table, so the limit is reached
    // just before the loader of A. That loader still runs, and the cancel takes effect before B.
    document.CancelAfter = 2; // after the first table's two calls
    EXPECT_THROW(document.LoadTables({"A", "B", "C"}), ELoadCancelled);
    EXPECT_EQ(ran, QStringList{"A"});
    EXPECT_EQ(document.TableRegService().LoadTablesRecursion(), 0);
}

TEST_F(CrmLoading, ACancelOfTheLoadsFeedbackStopsTheTablesAndLeavesTheOldCacheRows)
{
    // With three rows, a cancel at the second leaves one row before it and one after it, so a
    // partly kept write would show in the result.
    const auto rows =
        ParseJson(QStringLiteral(R"([{"TableName": "new"}, {"TableName": "newer"}, {"TableName": "newest"}])"));
    struct Case
    {
        const char *Name;
        bool InTheWrite; // else after the first table
    };
    const Case cases[] = {{"in the write", true}, {"between the tables", false}};
    for (const Case &c : cases) {
        TTestCrm document;
        document.OpenPortalCache("shop.example.org");
        TSqliteConnection &db = document.CacheDatabase();
        TConnectionHelper::CreateTableFromClass(db, &TUpdateRec::StaticModelInfo(), "Old", true);
        TUpdateRec old;
        old.TableName = "old";
        TSQLite::InsertRowsByType(db, "Old", old);

        // Each case gets its own user interface and feedback, so a cancel from the first case
        // cannot stop the second.
        FakeUserInterface ui;
        TFeedback feedback;
        document.SetFeedback(&feedback);
        QStringList ran;
        document.TableRegService().Add("Old", [&] {
            ran << "Old";
            // Reports made before this point are already in ui.Progress. The limit is therefore
            // set inside the loader, relative to them.
            if (c.InTheWrite)
                ui.CancelAtReport = int(ui.Progress.size()) + 1; // the write's second row
            TSQLite::InsertJSONArray(&TUpdateRec::StaticModelInfo(), db, "Old", *rows->template As<TJsonArray>(),
                                     document.LoadContext());
            // The insert has returned by now, so its rows are complete and the cancel is noticed
            // before Notes.
            if (!c.InTheWrite)
                feedback.Cancel();
        });
        document.TableRegService().Add("Notes", [&] { ran << "Notes"; });
        EXPECT_THROW(document.LoadTables({"Old", "Notes"}), ELoadCancelled) << c.Name;
        EXPECT_EQ(ran, QStringList{"Old"}) << c.Name;
        // A cancelled write is undone as a whole and leaves the one old row. A finished write
        // stays, which gives four rows, although the load as a whole was cancelled.
        EXPECT_EQ(Rows(document, "select TableName from Old order by rowid"),
                  c.InTheWrite ? QStringList{"old"} : (QStringList{"old", "new", "newer", "newest"}))
            << c.Name;
    }
}

TEST_F(CrmLoading, ATableLoadedMinutesAgoKeepsItsRowsUnlessAFullUpdateRuns)
{
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    int loads = 0;
    document.TableRegService().Add("Leads", [&] { ++loads; });
    document.LoadTables({"Leads"});
    EXPECT_EQ(loads, 1); // no row: a fresh cache loads everything
    // LoadTables creates SkipUpdate but puts no row into it, so the cases below insert the time
    // themselves.
    EXPECT_TRUE(Tables(document).contains("SkipUpdate"));
    EXPECT_TRUE(Rows(document, "select * from SkipUpdate").isEmpty());

    struct Case
    {
        qint64 SecondsAgo;
        bool FullUpdate;
        bool Loads;
    };
    // A time 60 seconds old skips the load unless a full update runs, and one of 7200 seconds does
    // not. The cases leave open where between the two the limit lies.
    const Case cases[]{{60, false, false}, {60, true, true}, {2 * 3600, false, true}};
    for (const Case &c : cases) {
        TUpdateRec row;
        row.TableName = "Leads";
        row.LastUpdateTime = FromQDateTime(QDateTime::currentDateTime().addSecs(-c.SecondsAgo));
        TSQLite::InsertRowsByType(document.CacheDatabase(), "SkipUpdate", row);
        // Without this the Done stage of the previous load would skip the table, whatever
        // SkipUpdate says. The registered loader itself stays.
        document.TableRegService().Handlers().Clear();
        document.SetIsFullUpdate(c.FullUpdate);
        loads = 0;
        document.LoadTables({"Leads"});
        EXPECT_EQ(loads, c.Loads ? 1 : 0) << c.SecondsAgo << " " << c.FullUpdate;
        // A skipped table also ends as Done, so handlers that require it can go on.
        EXPECT_EQ(document.TableRegService().Handlers().GetStage("Leads"), TLoadingHandlerStage::Done);
    }
}

// Report is planned before Events although it needs it, so the order must come from the
// requirements: Leads is done, which frees Events, which in turn frees Report.
TEST(CrmPlannedHandlers, RunWhenTheirRequirementsAreDone)
{
    TCrmDocumentBase::TLoadingHandlers handlers;
    QStringList ran;
    handlers.Plan("Report", [&](const TzkEntityBundle *) { ran << "Report"; }, {"Events"});
    handlers.Plan("Events", [&](const TzkEntityBundle *) { ran << "Events"; }, {"Leads"});
    handlers.SetStage("Leads", TLoadingHandlerStage::Done);
    // Busy has been started but never planned. It must neither run nor appear among the halted
    // names in the error below.
    handlers.SetStage("Busy", TLoadingHandlerStage::StructureCreated);
    // An empty list of requirements counts as met.
    EXPECT_TRUE(handlers.CheckRequirmentsDone({}));
    EXPECT_FALSE(handlers.CheckRequirmentsDone({"Leads", "Events"}));
    handlers.InvokePlanned();
    EXPECT_EQ(ran, (QStringList{"Events", "Report"}));
    EXPECT_EQ(handlers.GetStage("Report"), TLoadingHandlerStage::Done);

    // Planning again never sets a handler back.
    handlers.Plan("Report", [&](const TzkEntityBundle *) { ran << "again"; }, {});
    EXPECT_EQ(handlers.GetStage("Report"), TLoadingHandlerStage::Done);

    // Each of the two waits for the other, so no handler can run while some are still planned.
    // InvokePlanned must raise an error then instead of looping.
    handlers.Plan("A", [](const TzkEntityBundle *) {}, {"B"});
    handlers.Plan("B", [](const TzkEntityBundle *) {}, {"A"});
    try {
        handlers.InvokePlanned();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TLoadingHandlers.InvokePlanned No requirments handler or circular. Halted: A,B");
    }
}

// --- A first and an incremental load from a portal

// A connector of leads: "GET /leads?since=<unix time>" answers the leads changed since.
class TLeadsCrm : public TTestCrm
{
public:
    explicit TLeadsCrm(const QString &ABaseUrl) { RestClient().SetBaseURL(ABaseUrl); }

    // Clear must come before Add, which throws on a name it already holds. It also drops the Done
    // stage of the last report, which would keep Leads from loading again.
    void StepStateConnected() override
    {
        OpenPortalCache("shop.example.org");
        TableRegService().Clear();
        TableRegService().Add("Leads", [this] { LoadLeads(); });
        TableRegService().Add("Users", {});
    }

    // The base call is made for its record in Calls and its answer is dropped. The result is the
    // newest updated_at in the cache, or 0, which asks for everything.
    TDateTime GetLastTime(const QString &ATable) override
    {
        TTestCrm::GetLastTime(ATable);
        // A fresh cache has no such table yet, and the query below would fail on it.
        if (!TConnectionHelper::IfExists(CacheDatabase(), ATable))
            return 0;
        TSqliteStatement newest(CacheDatabase(), "select max(updated_at) from Leads");
        // max over an empty table still yields one row, holding NULL, so a successful Step alone
        // does not prove that there is a time.
        return newest.Step() && !newest.IsNull(0) ? TzkSysUtils::UnixToDateTime(newest.ColumnInt64(0), true) : 0;
    }

    void LoadLeads()
    {
        TSqliteConnection &db = CacheDatabase();
        db.Exec("create table if not exists Leads(ID integer primary key, name text, updated_at integer)");
        // The time is read back as UTC, so 1700000500 must survive the way through TDateTime
        // unchanged. The fake portal answers 400 to a value that is off by even one second.
        const qint64 since =
            UpdateSince > 0 ? QDateTime(ToQDate(UpdateSince), ToQTime(UpdateSince), Qt::UTC).toSecsSinceEpoch() : 0;
        Request().SetResource("leads");
        // The same request object serves each load, so the parameters of the previous one are
        // removed first.
        Request().ClearParams();
        Request().AddParameter("since", QString::number(since), TRESTRequestParameterKind::pkQUERY);
        Request().Execute();
        const TJsonValue *page = Response().JSONValue();
        // On failure ASSERT_TRUE returns from this function alone, which is why LoadLeads is void.
        // The test that called it goes on.
        ASSERT_TRUE(page && page->As<TJsonArray>());
        // Rows are matched by the primary key ID, so a changed lead replaces its old row instead
        // of standing beside it.
        TSQLite::UpsertJsonArray(db, "Leads", Definitions(), *page->As<TJsonArray>(), LoadContext());
    }

    static ISQLiteFDefs Definitions()
    {
        ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
        defs->Add("ID", TSQLiteTypeField::ltBigInt, TConstraints{TConstraintsType::ctPrimaryKey});
        defs->Add("name", TSQLiteTypeField::ltText);
        defs->Add("updated_at", TSQLiteTypeField::ltBigInt);
        return defs;
    }
};

TEST_F(CrmLoading, AFirstAndAnIncrementalLoadThroughTheStages)
{
    // The server knows two values of since, 0 and the newest updated_at of its first answer. Other
    // values get status 400, so a wrong start time cannot pass as an empty answer.
    FakeRestServer portal([](const FakeHttpRequest &ARequest) {
        if (ARequest.QueryValue("since") == "0")
            return FakeHttpReply::Json(200, R"([{"ID":1,"name":"First","updated_at":1700000000},
                                                 {"ID":2,"name":"Second","updated_at":1700000500}])");
        if (ARequest.QueryValue("since") == "1700000500")
            return FakeHttpReply::Json(200, R"([{"ID":2,"name":"Second, renamed","updated_at":1700000900}])");
        return FakeHttpReply::Json(400, R"({"error":"unexpected since"})");
    });
    TLeadsCrm document(portal.BaseUrl());
    const QString sql = "select l.ID, l.name from Leads l";

    document.StepStateConnected();
    document.AfterTablesLoaded(sql);
    EXPECT_EQ(Rows(document, "select * from Leads order by ID"),
              (QStringList{"1|First|1700000000", "2|Second|1700000500"}));

    // The next report: a fresh registry, and only what changed since the newest row.
    document.StepStateConnected();
    document.AfterTablesLoaded(sql);
    EXPECT_EQ(Rows(document, "select * from Leads order by ID"),
              (QStringList{"1|First|1700000000", "2|Second, renamed|1700000900"}));
    const QList<FakeHttpRequest> requests = portal.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Target, "/leads?since=0");
    EXPECT_EQ(requests[1].Target, "/leads?since=1700000500");
    EXPECT_EQ(document.TableRegService().Handlers().GetStage("Leads"), TLoadingHandlerStage::Done);
    // Users is registered but not named in the SQL, so it was never taken up for loading.
    EXPECT_EQ(document.TableRegService().Handlers().GetStage("Users"), TLoadingHandlerStage::Absent);

    // A new layout version starts a fresh cache, so everything loads again.
    document.Version = 8;
    // Version 8 opens another file without a Leads table, so GetLastTime answers 0 again.
    document.StepStateConnected();
    document.AfterTablesLoaded(sql);
    EXPECT_EQ(portal.Requests().last().Target, "/leads?since=0");
    EXPECT_EQ(Rows(document, "select count(*) from Leads"), QStringList{"2"});
}

// --- The document's own operations

TEST_F(CrmLoading, AFullUpdateLeavesBothFlagsOffAlsoWhenItFails)
{
    TTestCrm document;
    document.FullUpdate();
    document.FailSilentLoad = true;
    EXPECT_THROW(document.FullUpdate(), Exception);
    // SilentLoad was entered in both runs, so the second exception came from the load itself and
    // the flags had to be reset on the way out.
    EXPECT_EQ(document.Calls, (QStringList{"SilentLoad 1 1", "SilentLoad 1 1"}));
    EXPECT_FALSE(document.IsFullUpdate());
    EXPECT_FALSE(::IsFullUpdate);
}

TEST_F(CrmLoading, OperationsTheConnectorsMustSupplyRaise)
{
    TTestCrm document;
    const QList<QPair<std::function<void()>, QString>> cases{
        {[&] { document.LoadData(nullptr); }, "TTestCrm.LoadData(ATemplate: TKCRReport) is not implemented"},
        {[&] { document.SetApiParams("p", "u", "s"); },
         "TTestCrm.SetApiParams(const APortal, AUserName, ASecret: String is not implemented"},
        {[&] { document.StepStateConnected(); }, "TTestCrm.StepStateConnected is not implemented"},
    };
    for (const auto &[call, text] : cases) {
        try {
            call();
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), text);
        }
    }
    // The qualified call bypasses the override in TTestCrm and reaches the base version, which
    // knows no time and answers 0.
    EXPECT_EQ(document.TCrmDocumentBase::GetLastTime("Leads"), 0);
    EXPECT_FALSE(document.TCrmDocumentBase::SilentLoad());
    EXPECT_EQ(TCrmDocumentBase::SelectAllSQL("Deal items"), "select * from \"Deal items\"");
    // The name goes into the statement text between quotes, so a blank is accepted while a
    // semicolon is refused.
    EXPECT_THROW(TCrmDocumentBase::SelectAllSQL("Leads; drop table Leads"), EArgumentException);
}

TEST_F(CrmLoading, SaveUserFieldsFillsOnlyAnEmptyList)
{
    TTestCrm document;
    auto field = std::make_unique<TQRDUserField>();
    field->Name = "UF_5";
    field->TableName = "Leads";
    document.UFManager().Add("Leads", std::move(field));
    document.SaveUserFields();
    ASSERT_EQ(document.Params()->UserFields()->Count(), 1);
    EXPECT_EQ(document.Params()->UserFields()->Elements(0)->Name, "UF_5");

    document.Params()->UserFields()->Elements(0)->Title = "kept";
    // The manager is empty for the second call, so copying it over the list would lose the field
    // together with its edited title.
    document.UFManager().Clear();
    document.SaveUserFields();
    EXPECT_EQ(document.Params()->UserFields()->Elements(0)->Title, "kept");
}

// --- Errors of work on other threads

TEST(CrmAsyncErrors, TheFirstErrorIsRaisedOnTheMainThreadWithTheLaterOnesAppended)
{
    TTestCrm document;
    EXPECT_NO_THROW(document.CheckAsyncException());
    std::thread worker([&] {
        // An exception that leaves a thread function ends the program through std::terminate, so
        // the guard must catch each one and store it.
        document.RunAsyncGuarded([] { throw EDatabaseError("session check failed"); });
        document.RunAsyncGuarded([] { throw std::runtime_error("socket closed"); });
        try {
            throw ERESTException("no reply");
        } catch (...) {
            // The call takes no argument and picks up the exception being handled, so it belongs
            // inside a catch block.
            document.AddAsyncException();
        }
    });
    // Joining first makes sure that the three errors are stored, in this order, before they are
    // checked.
    worker.join();
    try {
        document.CheckAsyncException();
        FAIL() << "nothing raised";
    } catch (const EDatabaseError &e) {
        // The first error keeps its type and its text. The later ones are appended, each after a
        // blank line and under the name of its type.
        EXPECT_EQ(e.Message(),
                  "session check failed\r\n\r\nstd::runtime_error:\r\nsocket closed"
                  "\r\n\r\nERESTException:\r\nno reply");
    }
    // Raising the errors also empties the store, so they are not reported twice.
    EXPECT_NO_THROW(document.CheckAsyncException());
}

} // namespace
