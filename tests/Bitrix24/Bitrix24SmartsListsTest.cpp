/*
 * Checks how a client turns smart processes and universal lists, whose fields differ from portal
 * to portal, into cache tables and ready reports. The path is the same for both: the list of
 * processes or lists is loaded first, which registers a table and a report for each usable entry,
 * then LoadTables fetches the field definitions and the rows. Fake portal answers are set up
 * before the load, and the tests read back the recorded batch commands, the cache rows and the
 * generated SQL. Ids that would not form a plain table or column name are followed through to show
 * that they stay out of the SQL.
 */
#include "Bitrix24ExtendedFixture.h"

#include "Foundation/Settings/zkSettings.h"
#include "Online/zkReportTemplates.h"

#include <gtest/gtest.h>

namespace {

// Builds one field description in the form the portal's field methods return it. With no title
// given, the title is an empty text.
QJsonObject Field(const QString &AType, const QString &ATitle = {}, bool AMultiple = false)
{
    return QJsonObject{{"type", AType}, {"title", ATitle}, {"isMultiple", AMultiple}};
}

QStringList ReportNames(const TReportList &AReports)
{
    QStringList names;
    for (const auto &report : AReports)
        names << report->Name();
    return names;
}

} // namespace

// ---- Smart processes -------------------------------------------------------------------

class Bitrix24Smarts : public Bitrix24Extended
{
protected:
    // Loading the processes needs the description of crm.type.list's own fields, so every test of
    // the class gets it; the fields of the items are set per test.
    void SetUp() override
    {
        Bitrix24Extended::SetUp();
        Portal.SetResult("crm.type.fields",
                         QJsonObject{{"fields",
                                      QJsonObject{{"id", Field("integer", "ID")},
                                                  {"title", Field("string", "Title")},
                                                  {"entityTypeId", Field("integer", "Type")}}}});
    }

    // The item definitions of a smart process, in this order.
    static void AddDefinitions(TB24Client &AClient, const QString &ATable,
                               const QList<std::tuple<QString, QString, QString, bool>> &AFields)
    {
        // The table is started anew so that definitions from an earlier case cannot mix with
        // these.
        AClient.ResetTable<TB24BaseFieldDefs>(AClient.CacheDatabase(), ATable, true);
        // A table name cannot be a bound parameter in SQLite, so it is written into the text; the
        // values are bound, which lets titles such as "Tags] x" pass unescaped.
        TSqliteStatement insert(AClient.CacheDatabase(),
                                QStringLiteral("insert into %1(FIELD_NAME, TYPE, DISPLAY_TEXT, ISMULTIPLE, JSON_TEXT) "
                                               "values(?1, ?2, ?3, ?4, '{}')")
                                    .arg(ATable));
        for (const auto &[name, type, title, multiple] : AFields) {
            // SQLite refuses new bindings on a statement that has been stepped, so each round
            // resets it first.
            insert.Reset();
            insert.BindText(1, name);
            insert.BindText(2, type);
            insert.BindText(3, title);
            insert.BindInt64(4, multiple);
            insert.Execute();
        }
    }
};

TEST_F(Bitrix24Smarts, ReportStatementFollowsTheFieldsOfTheProcess)
{
    struct Case
    {
        int Type;
        QList<std::tuple<QString, QString, QString, bool>> Fields;
        QString Expected;
        bool HasCloseDate;
    };
    // The smallest set used here: it has neither a stage nor a closing date, which makes the
    // statement drop everything that depends on them.
    const QList<std::tuple<QString, QString, QString, bool>> common{{"id", "integer", "ID", false},
                                                                    {"title", "string", "Title", false},
                                                                    {"assignedById", "user", "Responsible", false},
                                                                    {"createdTime", "datetime", "Created", false},
                                                                    {"updatedTime", "datetime", "Updated", false},
                                                                    {"categoryId", "crm_category", "Pipeline", false}};
    // Adds the optional fields and three user fields: one multiple with a bracket in its title,
    // one single, and one whose name is not a plain identifier.
    auto full = common;
    full << std::tuple<QString, QString, QString, bool>{"stageId", "crm_status", "Stage", false}
         << std::tuple<QString, QString, QString, bool>{"closedate", "date", "Closes", false}
         << std::tuple<QString, QString, QString, bool>{"begindate", "date", "Begins", false}
         << std::tuple<QString, QString, QString, bool>{"sourceId", "crm_status", "Source", false}
         << std::tuple<QString, QString, QString, bool>{"ufCrm5_Tags", "string", "Tags] x", true}
         << std::tuple<QString, QString, QString, bool>{"ufCrm5_Size", "double", "Size", false}
         << std::tuple<QString, QString, QString, bool>{"ufCrm5 or 1", "string", "Odd", false};
    // The title "Tags] x" becomes the alias [Tags x #ftisMultiple], because a closing bracket
    // would end the alias early, and "ufCrm5 or 1" is left out altogether. The duration is in
    // seconds and counts from the start of the creation day: created 2024-01-05 10:00 and closed
    // 2024-01-07 gives 2 * 86400 = 172800. Without a closing date it runs up to the current local
    // time.
    const Case cases[] = {
        {5, full,
         "SELECT \nsmart_5.ID as [ID #ftIndex], \ntitle, \nUsers.FullName as Responsible, \n"
         "Statuses.NAME as Status, \nTranslate(Statuses.Phase) AS [Status group], \n"
         "createdTime as [Created at], \nclosedate as [Closing date], \nbegindate as Begin,\n"
         "(Select Statuses.Name from Statuses where Statuses.STATUS_ID = sourceId AND "
         "(Statuses.ENTITY_ID = 'SOURCE')) as Source, \n"
         "(select Categories.name from Categories where Categories.ID = smart_5.categoryId  and "
         "Categories.entityTypeId = 5) as Category, "
         "CAST(CASE WHEN closedate is not null \nTHEN  strftime('%s', closedate) - strftime('%s', date(createdTime)) \n"
         "ELSE  strftime('%s', 'now', 'localtime') - strftime('%s', date(createdTime)) \n"
         "END AS integer) AS [Duration #ftDuration], \nufCrm5_Tags as [Tags x #ftisMultiple], \nufCrm5_Size"
         "\n FROM smart_5\nLEFT JOIN Users On Users.ID = smart_5.assignedById\n"
         "LEFT JOIN Statuses On Statuses.STATUS_ID = smart_5.stageId\n",
         true},
        // No closing date: no duration; no stage: no status columns and no join.
        {7, common,
         "SELECT \nsmart_7.ID as [ID #ftIndex], \ntitle, \nUsers.FullName as Responsible, \n"
         "createdTime as [Created at], \n"
         "(select Categories.name from Categories where Categories.ID = smart_7.categoryId  and "
         "Categories.entityTypeId = 7) as Category"
         "\n FROM smart_7\nLEFT JOIN Users On Users.ID = smart_7.assignedById\n",
         false},
    };
    auto client = Prepared();
    for (const Case &c : cases) {
        const QString items = QStringLiteral("smart_%1").arg(c.Type);
        const QString defs = items + "Fields";
        AddDefinitions(*client, defs, c.Fields);
        bool rebuilt = false;
        // Creates the item table's columns from the definitions just written, so it has to run
        // before the statement is built and before a row is inserted.
        client->SyncUserFieldTable(defs, items, "id", QString(), rebuilt, false);
        // Starts as the opposite of the expected value, so the check below passes only if
        // SmartReportSQL really writes the flag in both cases.
        bool hasCloseDate = !c.HasCloseDate;
        const QString sql = client->SmartReportSQL(items, defs, c.Type, &hasCloseDate);
        EXPECT_EQ(sql, c.Expected) << c.Type;
        EXPECT_EQ(hasCloseDate, c.HasCloseDate) << c.Type;
        // The statement runs over the cache.
        client->CacheDatabase().Exec(QStringLiteral("insert into %1(id, title, createdTime) values(1, 'A', "
                                                    "'2024-01-05 10:00:00')")
                                         .arg(items));
        // No user, status or category exists for this row; the left joins and the subqueries give
        // NULL for them and still keep the row.
        EXPECT_EQ(Rows(*client, sql).size(), 1) << c.Type;
    }
}

TEST_F(Bitrix24Smarts, TypesArePagedByTheirIdAndAnOddTypeIdIsLeftOut)
{
    QList<QJsonObject> types;
    for (int i = 1; i <= 60; ++i)
        types << QJsonObject{{"id", i}, {"title", QStringLiteral("Process %1").arg(i)}, {"entityTypeId", 100 + i}};
    // The last of the 60 gets a type id that is not a number. Since the id becomes part of a table
    // name, it must not lead to a table or a report.
    types[59]["entityTypeId"] = "5;DROP";
    Portal.SetRecords("crm.type.list", types);
    auto client = Prepared();
    ASSERT_TRUE(client->LoadSmarts());
    const QList<TCommands> batches = Batches("crm.type.list");
    ASSERT_EQ(batches.size(), 2);
    // Paging goes by id and not by offset: the first batch asks for ids above -1, and the second
    // for ids above 50, the last id of the first full page.
    EXPECT_EQ(Param(batches[0][0].second, "FILTER[>id]"), "-1");
    EXPECT_EQ(Param(batches[1][0].second, "FILTER[>id]"), "50");
    // The odd process stays in the smarts table as data, so 60 rows stand against 59 reports.
    EXPECT_EQ(Scalar(*client, "select count(*) from smarts"), "60");
    const QStringList names = ReportNames(client->SmartReports());
    EXPECT_EQ(names.size(), 59);
    EXPECT_EQ(names.value(0), "Smart: Process 1");
    // Until its fields are known a process has this plain statement; loading its table replaces it
    // with the built one.
    EXPECT_EQ(client->SmartReports().Items(0)->SQL(), "select * from smart_101");
    EXPECT_TRUE(client->TableRegService().ContainsKey("smart_101"));
    EXPECT_FALSE(client->TableRegService().ContainsKey("smart_5;DROP"));
    EXPECT_TRUE(client->Params()->IsSmarts);
    EXPECT_TRUE(client->IsProf());
}

TEST_F(Bitrix24Smarts, SmartInvoicesLoadIntoTheirOwnTables)
{
    // Answers are bound to entityTypeId 31, so the load gets its fields and categories only if it
    // asks for that type.
    Portal.State().SetResultBy("crm.item.fields", "entityTypeId", "31",
                               QJsonObject{{"fields",
                                            QJsonObject{{"id", Field("integer", "ID")},
                                                        {"title", Field("string", "Title")},
                                                        {"updatedTime", Field("datetime", "Updated")}}}});
    Portal.State().SetResultBy(
        "crm.category.list", "entityTypeId", "31",
        QJsonObject{
            {"categories",
             QJsonArray{QJsonObject{{"id", 3}, {"name", "Invoices"}, {"entityTypeId", 31}, {"isDefault", "Y"}}}}});
    // Item 2 belongs to type 5 and must not turn up in the table of invoices.
    Portal.SetRecords(
        "crm.item.list",
        {QJsonObject{{"id", 1}, {"title", "Inv 1"}, {"entityTypeId", 31}, {"updatedTime", "2024-01-05T10:00:00+03:00"}},
         QJsonObject{{"id", 2},
                     {"title", "Of another type"},
                     {"entityTypeId", 5},
                     {"updatedTime", "2024-01-05T10:00:00+03:00"}},
         QJsonObject{
             {"id", 3}, {"title", "Inv 3"}, {"entityTypeId", 31}, {"updatedTime", "2024-01-05T11:00:00+03:00"}}});
    auto client = Prepared();
    client->LoadTables({"smInvoices"});
    EXPECT_EQ(Rows(*client, "select id, title from smInvoices order by id"), QStringList({"1|Inv 1", "3|Inv 3"}));
    // The categories of the type are loaded along with its items, without being named in
    // LoadTables.
    EXPECT_EQ(Rows(*client, "select ID, NAME, entityTypeId from Categories"), QStringList({"3|Invoices|31"}));
    const QList<TCommands> batches = Batches("crm.item.list");
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(Param(batches[0][0].second, "entityTypeId"), "31");
    // Nothing is cached yet, so the filter starts at a date early enough to take in all items.
    EXPECT_EQ(Param(batches[0][0].second, "filter[>updatedTime]"), "1899-12-30T00:00:00.000Z");
    // Type 31 is kept in smInvoices alone; the usual smart_ table name is not used for it.
    EXPECT_FALSE(TConnectionHelper::IfExists(client->CacheDatabase(), "smart_31"));
}

TEST_F(Bitrix24Smarts, AProcessWithoutCategoriesAsksForNoItems)
{
    Portal.State().SetResultBy(
        "crm.item.fields", "entityTypeId", "7",
        QJsonObject{
            {"fields", QJsonObject{{"id", Field("integer", "ID")}, {"updatedTime", Field("datetime", "Updated")}}}});
    // The answer has a total of zero and no categories array at all, which must read as an empty
    // list and not as a failure.
    Portal.State().SetResultBy("crm.category.list", "entityTypeId", "7", QJsonObject{{"total", 0}});
    Portal.SetRecords("crm.item.list", {});
    auto client = Prepared();
    client->DoFillSmart(7);
    EXPECT_TRUE(CalledMethods().contains("crm.category.list"));
    EXPECT_FALSE(CalledMethods().contains("crm.item.list"));
    // The definitions are stored even though no items are asked for, so the fields of the process
    // are known.
    EXPECT_TRUE(TConnectionHelper::IfExists(client->CacheDatabase(), "smart_7Fields"));
}

// ---- Universal lists ---------------------------------------------------------------------

class Bitrix24Lists : public Bitrix24Extended
{
protected:
    void SetUp() override
    {
        Bitrix24Extended::SetUp();
        // Lists 40 and 41 share the name Requests and differ in kind, a group's list against a
        // common one. The third has an id that cannot go into a table name.
        Portal.SetResult("lists.get",
                         QJsonArray{QJsonObject{{"ID", "40"},
                                                {"NAME", "Requests"},
                                                {"IBLOCK_TYPE_ID", "lists_socnet"},
                                                {"SOCNET_GROUP_ID", "12"}},
                                    QJsonObject{{"ID", "41"}, {"NAME", "Requests"}, {"IBLOCK_TYPE_ID", "lists"}},
                                    QJsonObject{{"ID", "40 or 1"}, {"NAME", "Odd"}, {"IBLOCK_TYPE_ID", "lists"}}});
        Portal.SetResult(
            "lists.field.get",
            QJsonObject{
                {"NAME", QJsonObject{{"FIELD_ID", "NAME"}, {"NAME", "Name"}, {"TYPE", "S"}, {"IBLOCK_ID", "40"}}},
                {"PROPERTY_7",
                 QJsonObject{{"FIELD_ID", "PROPERTY_7"}, {"NAME", "Amount"}, {"TYPE", "N"}, {"IBLOCK_ID", "40"}}}});
        QList<QJsonObject> elements;
        // The gap between 2 and 500 separates the largest id from the number of rows: a later load
        // that starts at 500 cannot have counted them.
        for (const int id : {1, 2, 500})
            elements << QJsonObject{{"ID", QString::number(id)},
                                    {"IBLOCK_ID", "40"},
                                    {"NAME", QStringLiteral("Request %1").arg(id)},
                                    {"PROPERTY_7", QJsonObject{{"77", QString::number(id * 10)}}}};
        Portal.SetRecords("lists.element.get", elements);
    }
};

TEST_F(Bitrix24Lists, ReportsNameTheirListsAndAnOddListIdIsLeftOut)
{
    auto client = Prepared();
    EXPECT_TRUE(client->LoadUniversalLists());
    // The prefix tells the two lists of the same name apart; the group's list is marked as such.
    EXPECT_EQ(ReportNames(client->UniversalListsReports()), QStringList({"List(Group): Requests", "List: Requests"}));
    EXPECT_EQ(client->UniversalListsReports().Items(1)->SQL(), "select * from ListsElement_41");
    EXPECT_TRUE(client->TableRegService().ContainsKey("ListsElement_40"));
    // The list with the odd id gets neither a report nor a registered table.
    EXPECT_FALSE(client->TableRegService().ContainsKey("ListsElement_40 or 1"));
    EXPECT_TRUE(client->IsProf());
}

TEST_F(Bitrix24Lists, ElementsLoadFromTheLargestCachedIdOrFromZeroWithReload)
{
    struct Case
    {
        bool Reload;
        QString Start;
    };
    auto client = Prepared();
    ASSERT_TRUE(client->LoadUniversalLists());
    client->LoadTables({"ListsElement_40"});
    const QList<TCommands> first = Batches("lists.element.get");
    ASSERT_FALSE(first.isEmpty());
    // The whole command is compared because a group's list needs both its type and its group
    // number in the request. An empty cache starts at -1.
    EXPECT_EQ(first[0][0].second,
              "lists.element.get?IBLOCK_TYPE_ID=lists_socnet&SOCNET_GROUP_ID=12&IBLOCK_ID=40&"
              "ELEMENT_ORDER[ID]=ASC&FILTER[>ID]=-1&start=0");
    // Type N makes the amount a number, so the text "10" reads back as 10.0.
    EXPECT_EQ(Rows(*client, "select ID, NAME, PROPERTY_7 from ListsElement_40 order by ID"),
              QStringList({"1|Request 1|10.0", "2|Request 2|20.0", "500|Request 500|5000.0"}));
    EXPECT_TRUE(client->IsUniversalLists());

    // Without reload the next request continues after the largest cached id, 500; with reload it
    // starts from 0 and fetches the elements again.
    for (const Case c : {Case{false, "500"}, Case{true, "0"}}) {
        Settings->SetListsB24Reload(c.Reload);
        // Preparing keeps the elements already cached; otherwise the first case would have no 500
        // to start from. The lists are then loaded again before the table is asked for.
        client->PrepareData();
        Portal.Server().ClearRequests();
        ASSERT_TRUE(client->LoadUniversalLists());
        client->LoadTables({"ListsElement_40"});
        const QList<TCommands> batches = Batches("lists.element.get");
        ASSERT_FALSE(batches.isEmpty()) << c.Reload;
        EXPECT_EQ(Param(batches[0][0].second, "FILTER[>ID]"), c.Start) << c.Reload;
    }
    Settings->SetListsB24Reload(false);
    // The full reload brought the same three elements again, and they replaced their rows instead
    // of doubling them.
    EXPECT_EQ(Scalar(*client, "select count(*) from ListsElement_40"), "3");
}

TEST_F(Bitrix24Smarts, TheChosenProcessLoadsAndItsReportIsBuilt)
{
    Portal.SetRecords("crm.type.list", {QJsonObject{{"id", 1}, {"title", "Orders"}, {"entityTypeId", 5}}});
    // The closing date and the stage are included on purpose: they bring the duration, the status
    // join and the ratios checked below into the report.
    Portal.State().SetResultBy("crm.item.fields", "entityTypeId", "5",
                               QJsonObject{{"fields",
                                            QJsonObject{{"id", Field("integer", "ID")},
                                                        {"title", Field("string", "Title")},
                                                        {"updatedTime", Field("datetime", "Updated")},
                                                        {"createdTime", Field("datetime", "Created")},
                                                        {"assignedById", Field("user", "Responsible")},
                                                        {"categoryId", Field("crm_category", "Pipeline")},
                                                        {"closedate", Field("date", "Closes")},
                                                        {"stageId", Field("crm_status", "Stage")}}}});
    Portal.State().SetResultBy(
        "crm.category.list", "entityTypeId", "5",
        QJsonObject{{"categories", QJsonArray{QJsonObject{{"id", 8}, {"name", "Main"}, {"entityTypeId", 5}}}}});
    Portal.SetRecords(
        "crm.item.list",
        {QJsonObject{
            {"id", 1}, {"title", "Order 1"}, {"entityTypeId", 5}, {"updatedTime", "2024-01-05T10:00:00+03:00"}}});
    // No statuses exist on the portal, so the join to Statuses finds nothing, and the report must
    // still return the order.
    Portal.SetRecords("crm.status.list", {});
    Portal.SetResult("crm.status.fields", QJsonObject{});
    auto client = Prepared();
    ASSERT_TRUE(client->LoadSmarts());
    // The report type decides which list the template index refers to, so it is set before index 0
    // is chosen.
    client->Params()->ReportType = TReportType::rtSmart;
    client->SetTemplateIndex(0);
    // The pointer is used again after the load: the report is rebuilt in place and not exchanged
    // for a new object.
    TKCRReport *report = client->CurrentReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Name(), "Smart: Orders");
    // Loading the process's table is also what builds its report, so the checks of SQL, address
    // and settings below depend on this call.
    client->LoadTables({"smart_5"});
    EXPECT_EQ(Rows(*client, "select id, title from smart_5"), QStringList({"1|Order 1"}));
    EXPECT_TRUE(report->SQL().startsWith("SELECT \nsmart_5.ID as [ID #ftIndex]"));
    EXPECT_TRUE(report->SQL().contains("LEFT JOIN Statuses On Statuses.STATUS_ID = smart_5.stageId"));
    EXPECT_EQ(report->Params()->URL, "crm/type/5/details");
    EXPECT_EQ(report->Kernel()->Money, "DontUse");
    EXPECT_EQ(report->Kernel()->Time, GlobalStrings.CreatedAt);
    EXPECT_EQ(report->Kernel()->AutoFilter, GlobalStrings.Category);
    // Each ratio is written as name/filter and each filter as name/first parameter, so one
    // comparison covers the names, their links and their order.
    QStringList ratios, filters;
    for (const TQRDRatio *ratio : *report->Kernel()->Code()->CustomRatios())
        ratios << ratio->Name + "/" + ratio->Filter;
    for (const TQRDFilter *filter : *report->Kernel()->Code()->Filters())
        filters << filter->Name + "/" + filter->Parameters()->Elements(0)->Name;
    // Created has no filter and so nothing after the slash; the other three each name a filter of
    // the list checked next.
    EXPECT_EQ(ratios,
              QStringList({GlobalStrings.Created + "/", GlobalStrings.Won + "/" + GlobalStrings.Won,
                           GlobalStrings.Lost + "/" + GlobalStrings.Lost,
                           "Average duration of closed/" + GlobalStrings.ClosedField}));
    // All three filters work on the status group, the column the statement takes from
    // Statuses.Phase.
    EXPECT_EQ(filters,
              QStringList({GlobalStrings.Won + "/" + GlobalStrings.StatusGroup,
                           GlobalStrings.Lost + "/" + GlobalStrings.StatusGroup,
                           GlobalStrings.ClosedField + "/" + GlobalStrings.StatusGroup}));
    // The report's statement runs over what was loaded.
    EXPECT_EQ(Rows(*client, report->SQL()).size(), 1);
}
