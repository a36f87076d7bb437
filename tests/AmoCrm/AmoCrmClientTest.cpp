/*
 * Runs the amoCRM client against a fake account and checks what it asks for, what lands in the
 * cache database and what the user is told. A test scripts replies by path and query, connects,
 * loads tables by name or by a report's SQL, then compares the recorded requests with the cached
 * rows. Replies have to be scripted before the step that requests them, and the request log is
 * cleared where a later load must be judged alone. Cancelling, paging and a failing page are
 * driven through delays and faults set on the fake account.
 */
#include "AmoFixture.h"

#include "AmoCrm/AmoCrm.Types.DbScheme.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One lead field and one customer field, each in an object keyed by its id. The tests build on
// these numbers: customer field 11 becomes the column UF_11 with the title "Class".
const char *const CustomFieldsReply = R"({"_embedded":{"custom_fields":{
    "leads":{"5":{"id":5,"name":"Source","field_type":1}},
    "customers":{"11":{"id":11,"name":"Class","field_type":1}}}}})";

} // namespace

class AmoClient : public AmoFixture
{
protected:
    void SetUp() override
    {
        // The replies below must stand before a test connects, because connecting already requests
        // the custom fields.
        AmoFixture::SetUp();
        Account.SetReply("/api/v2/account", "with=custom_fields", CustomFieldsReply);
        // A report with user fields loads the pipelines first.
        Account.SetRecords("/api/v2/pipelines", "items", {});
    }

    // Keeps the order in which the tables are handed out, so comparing the list checks order as
    // well as membership.
    QStringList RegisteredNames()
    {
        QStringList names;
        for (const auto &table : Client->SQLtoTables().RegisteredTables())
            names << table->Name();
        return names;
    }
};

TEST_F(AmoClient, AConnectBuildsTheThreeRegistriesAndTheTables)
{
    Client->StepStateConnected();
    // The custom fields come at every connect, first.
    ASSERT_FALSE(Account.Targets().isEmpty());
    EXPECT_EQ(Account.Targets().front(), "/api/v2/account?limit_rows=0&with=custom_fields&limit_offset=0");
    // The ids sort as numbers, 5 before 11; sorted as text, 11 would come first.
    EXPECT_EQ(Rows("select ID, Type from CustomFields order by ID"), QStringList({"5|leads", "11|customers"}));

    EXPECT_EQ(Client->ModelHandlerNames(),
              QStringList({"TaskTypes", "Users", "Groups", "Customers", "CustomerUserFields", "CustomerCustomFields",
                           "CustomerPeriods", "Transactions", "Catalogs", "Notes", "Events"}));
    // The name is in the handler list above, yet it has no handler object. User fields are reached
    // through the link to CustomerCustomFields, which holds their definitions, and through the
    // table registration service.
    EXPECT_EQ(Client->ModelHandler("CustomerUserFields"), nullptr);
    EXPECT_NE(dynamic_cast<TAmoCustomer *>(Client->ModelHandler("Customers")), nullptr);
    EXPECT_EQ(Client->LinkedUserFields().value("CustomerUserFields"), "CustomerCustomFields");
    EXPECT_TRUE(Client->TableRegService().ContainsKey("CustomerUserFields"));
    EXPECT_EQ(RegisteredNames(),
              QStringList({"Pipelines", "Leads", "Companies", "Contacts", "Tasks", "Activities",
                           "EventsCompanyCreation", "EventsToActivities", "LeadsV4", "Calls", "StatusChanges",
                           "EventsOfEntities", "Call_Status", "Note_Types", "ElementTypes", "Products"}));
    for (const char *table :
         {"TaskTypes", "Users", "Groups", "Customers", "CustomerCustomFields", "CustomerProducts", "CustomerPeriods",
          "Transactions", "Catalogs", "Notes", "Events", "Leads", "LeadUserFields", "Activities"})
        EXPECT_TRUE(TConnectionHelper::IfExists(Db(), table)) << table;

    // Every connect empties the customers' field definitions; the other tables keep their rows.
    Db().Exec("INSERT INTO CustomerCustomFields(id, name) VALUES(11, 'Class')");
    // This row is the control: it must survive the second connect, which shows that only the
    // definitions were emptied and not the whole cache.
    Db().Exec("INSERT INTO Customers(id, name) VALUES(1, 'Anna')");
    Client->StepStateConnected();
    EXPECT_EQ(Row("select count(*) from CustomerCustomFields"), "0");
    EXPECT_EQ(Row("select count(*) from Customers"), "1");
}

// A table counts only when white space, including a tab or line break, stands before its name and
// the name is complete: "from(Users)" and "UsersX" give nothing. Case is ignored, so "users"
// yields "Users". Leads gives an empty list because it is a registered table without a model
// handler.
TEST_F(AmoClient, TablesOfSqlAreTheHandlerTablesNamedAfterWhiteSpace)
{
    Connect();
    struct Case
    {
        const char *SQL;
        QStringList Tables;
    };
    const Case cases[] = {
        {"select * from users", {"Users"}},
        {"select * from(Users)", {}},
        {"select * from UsersX", {}},
        {"select\tn.id from\nNotes n", {"Notes"}},
        {"select * from Customers c join CustomerUserFields u on u.customer_id = c.id",
         {"Customers", "CustomerUserFields"}},
        {"select * from Leads", {}},
    };
    for (const Case &c : cases) {
        // The leftover entry proves that the call replaces the list instead of appending to it,
        // also when no table is found.
        QStringList tables{"stale"};
        Client->TablesOfSQL(c.SQL, tables);
        EXPECT_EQ(tables, c.Tables) << c.SQL;
    }
}

TEST_F(AmoClient, AReportOnCustomersLoadsTheirFieldDefinitionsFirst)
{
    Connect();
    // The value carries only the field id 11. It can become column UF_11 only if the definition of
    // field 11 is known, hence the order of requests checked below.
    Account.SetRecords(
        "/api/v2/customers", "items",
        {QJsonObject{{"id", 1},
                     {"name", "Anna"},
                     {"updated_at", 1700000000},
                     {"custom_fields",
                      QJsonArray{QJsonObject{{"id", 11}, {"values", QJsonArray{QJsonObject{{"value", "vip"}}}}}}}}});
    const QString sql = "select c.name, u.UF_11 from Customers c left join CustomerUserFields u on "
                        "u.customer_id = c.id";
    EXPECT_TRUE(Client->LoadTablesBySQL(sql));
    QStringList paths;
    // Decodes each target and cuts it at the first "&", so the paging parameters that follow do
    // not matter to the comparison.
    for (const FakeHttpRequest &r : Account.ApiRequests())
        paths << QUrl::fromPercentEncoding(r.Target).section('&', 0, 0);
    ASSERT_GE(paths.size(), 2);
    EXPECT_EQ(paths[0], "/api/v2/account?with=custom_fields");
    EXPECT_TRUE(paths[1].startsWith("/api/v2/customers?with=catalog_elements_links")) << paths[1].toStdString();
    EXPECT_EQ(Rows(sql), QStringList({"Anna|vip"}));
    EXPECT_EQ(Client->SQL(), sql);
    QString title;
    Client->GetFieldTitle("CustomerUserFields.UF_11", title);
    EXPECT_EQ(title, "Class");
}

TEST_F(AmoClient, EveryLoadOfATableAsksTheServiceAgain)
{
    Connect();
    Account.SetReply("/api/v2/account", "with=groups", R"({"_embedded":{"groups":[{"id":1,"name":"A"}]}})");
    // Only Groups leads to a request. The user-field table and the unknown name are passed over
    // without an error, so the two calls leave exactly two requests.
    Client->LoadTables({"Groups", "CustomerUserFields", "NoSuchTable"});
    Client->LoadTables({"Groups"});
    EXPECT_EQ(Account.Targets(), QStringList({"/api/v2/account?with=groups", "/api/v2/account?with=groups"}));
    EXPECT_EQ(Row("select name from Groups"), "A");
}

TEST_F(AmoClient, UserFieldsAreOfferedOnlyForATableTheSqlUses)
{
    Connect();
    // Definitions are written straight into the cache, as no load is needed here: each row gives
    // one field named UF_ plus its id, so 12 becomes UF_12.
    Db().Exec("INSERT INTO CustomerCustomFields(id, name) VALUES(11, 'Class'), (12, 'Region')");
    Client->SetSQL("select * from Customers c left join CustomerUserFields u on u.customer_id = c.id");
    // The user-field table is matched without regard to case, but the result carries the caller's
    // spelling, as the TableName check shows.
    const auto fields = Client->GetTableUserFields("CustomerCustomFields", "customeruserfields");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0]->Name, "UF_11");
    EXPECT_EQ(fields[0]->Title, "Class");
    EXPECT_EQ(fields[0]->TableName, "customeruserfields");
    EXPECT_EQ(fields[0]->FromTableName, "CustomerCustomFields");
    EXPECT_EQ(fields[1]->Name, "UF_12");

    // Two separate reasons for an empty result: first the definitions table does not exist, then
    // the current SQL no longer names the user-field table.
    EXPECT_TRUE(Client->GetTableUserFields("NoDefinitions", "CustomerUserFields").empty());
    Client->SetSQL("select * from Customers");
    EXPECT_TRUE(Client->GetTableUserFields("CustomerCustomFields", "CustomerUserFields").empty());
}

TEST_F(AmoClient, AFreshCacheLoadsAReportOnLeadsAndActivities)
{
    Connect();
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 700));
    // Note i belongs to lead 1 + i % 700, so notes 1 to 600 go to leads 2 to 601, one each. The
    // other 100 leads have no note, and the left join must still return them, which makes 700
    // report rows.
    QList<QJsonObject> notes;
    for (int i = 1; i <= 600; ++i)
        notes.append(QJsonObject{{"id", i},
                                 {"element_type", 2},
                                 {"element_id", 1 + i % 700},
                                 {"note_type", i % 2 ? 10 : 11},
                                 {"updated_at", 1700000000 + i},
                                 {"params", QJsonObject{{"PHONE", "+7 912 555-01-02"}, {"DURATION", 30}}}});
    Account.SetRecords("/api/v2/notes", "items", notes);
    const QString sql = "select l.id, count(a.id) from Leads l left join Activities a on a.element_id = l.id "
                        "group by l.id";
    EXPECT_TRUE(Client->LoadTablesBySQL(sql));
    EXPECT_EQ(Row("select count(*) from Leads"), "700");
    // 600 notes of 30 each make 18000; the ".0" shows that the sum comes back as a real number.
    EXPECT_EQ(Row("select count(*), sum(duration) from Activities"), "600|18000.0");
    EXPECT_EQ(Rows(sql).size(), 700);
    // Pages may be fetched in parallel, but no more than five requests may be open at once.
    EXPECT_LE(Account.MostInFlight(), 5);
    EXPECT_FALSE(LogText().contains("555-01-02"));
    // A message would mean that a table was left incomplete, so a full load must show none.
    for (const FakeUserInterface::Call &call : UI.Calls)
        EXPECT_NE(call.Kind, "message") << call.Text.toStdString();
}

TEST_F(AmoClient, ATableLeftIncompleteIsNamedOnceTheLoadIsDone)
{
    Connect();
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1200));
    Account.AddFault({"/api/v2/leads", "limit_offset=500", 1, 500, false});
    // The page at offset 500 fails, yet the load returns true: a gap is told by the message, not
    // by the return value.
    EXPECT_TRUE(Client->LoadTablesBySQL("select * from Leads"));
    ASSERT_EQ(UI.Calls.size(), 1);
    EXPECT_EQ(UI.Calls[0].Kind, "message");
    EXPECT_EQ(UI.Calls[0].Text, TAmoCrmApi::IncompleteMessage({"Leads"}));

    // With the caller's feedback the warning is the caller's to tell; the next load
    // finishes the table and names nothing.
    TFeedback feedback(false);
    Client->SetFeedback(&feedback);
    EXPECT_TRUE(Client->LoadTablesBySQL("select * from Leads"));
    EXPECT_TRUE(feedback.Warnings().isEmpty());
    EXPECT_EQ(Row("select count(*) from Leads"), "1200");
    EXPECT_EQ(UI.Calls.size(), 1);
}

TEST_F(AmoClient, ACancelledLoadReturnsFalseAndTheNextLoadStartsAfresh)
{
    Connect();
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 3000));
    // The first page answers at once and the later ones after a second, so the cancel at 300 ms
    // falls between them. That leaves exactly the 500 rows of page one in the table.
    Account.SetDelay([](const FakeHttpRequest &r) { return r.QueryValue("limit_offset") == "0" ? 0 : 1000; });
    // The dialog's Cancel while pages are on their way.
    QTimer::singleShot(300, [this] { Client->CanceledLoad(); });
    EXPECT_FALSE(Client->LoadTablesBySQL("select * from Leads"));
    EXPECT_EQ(Row("select count(*) from Leads"), "500");

    Account.SetDelay({});
    Account.Server().ClearRequests();
    // A cancel must not stick to the client: this load has to send requests again and fill the
    // table up to all 3000 rows.
    EXPECT_TRUE(Client->LoadTablesBySQL("select * from Leads"));
    EXPECT_FALSE(Account.Targets().isEmpty());
    EXPECT_EQ(Row("select count(*) from Leads"), "3000");

    // The display's Cancel (the load's own feedback): the next load is not cancelled.
    Db().Exec("DELETE FROM Leads");
    // Together with the deleted rows this takes the table back to an empty start, so the second
    // kind of cancel is tested on a load with work to do.
    TAmoCrmApi::ClearPendingSince(Db(), "Leads");
    Account.SetDelay([](const FakeHttpRequest &r) { return r.QueryValue("limit_offset") == "0" ? 0 : 1000; });
    // Cancels by the number of progress reports instead of by time. It is removed before the next
    // load, which it could otherwise cancel as well.
    UI.CancelWhen = [](const QList<FakeUserInterface::ProgressReport> &AReports) { return AReports.size() >= 2; };
    EXPECT_FALSE(Client->LoadTablesBySQL("select * from Leads"));
    UI.CancelWhen = {};
    Account.SetDelay({});
    Account.Server().ClearRequests();
    EXPECT_TRUE(Client->LoadTablesBySQL("select * from Leads"));
    EXPECT_FALSE(Account.Targets().isEmpty());
    EXPECT_EQ(Row("select count(*) from Leads"), "3000");
}
