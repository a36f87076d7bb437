/*
 * Checks how the client fills its SQLite cache from the portal: the size of batches, the
 * conversion of custom fields, the table registry, incremental loads and the reports built on
 * them. A test puts records or faults on the fake portal, prepares a signed-in client, calls
 * LoadTables or one of the steps under it, and then compares cache rows, loading stages and the
 * commands the portal received. Preparation comes before loading, and a repeated PrepareData
 * stands for the next run over the same cache. Dates are stored in portal time but filters go out
 * in UTC, so many expected values are a stored date less the offset and one second.
 */
#include "Bitrix24Fixture.h"

#include "Foundation/Runtime/zkFeedback.h"
#include "Platform/Json/zkJsonValue.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The moment of a portal date in UTC.
QDateTime Utc(const QString &AIso)
{
    // The text carries its own offset, so 2024-01-05T09:01:00+03:00 becomes 06:01 UTC and can be
    // compared with the UTC filters.
    return QDateTime::fromString(AIso, Qt::ISODateWithMs).toUTC();
}

// Writes a moment in the same form as DateToISO8601, with milliseconds and a Z, so that expected
// and sent filters can be compared as plain text.
QString FilterText(const QDateTime &AUtc)
{
    return AUtc.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "Z";
}

// The value of "FILTER[>AField]=" in a command, empty when there is none.
QString FilterOf(const QString &ACommand, const QString &AField)
{
    // The field name is escaped because it goes into a pattern, and the value ends at the next
    // '&'. Only the strict ">" form matches, so a filter with another operator reads as none.
    const QRegularExpression re(QStringLiteral("FILTER\\[>%1\\]=([^&]*)").arg(QRegularExpression::escape(AField)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(ACommand).captured(1);
}

// Gives the row offset of a list command. A command without a start reads as 0, because the empty
// capture converts to 0, so the two cases look the same to a test.
int StartOf(const QString &ACommand)
{
    // The leading '?' or '&' keeps a parameter whose name merely ends in "start" from matching.
    const QRegularExpression re(QStringLiteral("[?&]start=(-?\\d+)"));
    return re.match(ACommand).captured(1).toInt();
}

// Deals a minute apart from 2024-01-05 09:00 portal time (UTC+3).
QList<QJsonObject> Deals(int ACount, int AStepSeconds = 60)
{
    // Deal i lies i steps after 09:00, so with the default step deal 1 is from 09:01 and deal 10
    // from 09:10. A step of 0 gives all deals the same second. Odd IDs are closed, which makes 500
    // closed deals out of 1000.
    QList<QJsonObject> deals;
    const QDateTime first(QDate(2024, 1, 5), QTime(9, 0), Qt::OffsetFromUTC, 3 * 3600);
    for (int i = 1; i <= ACount; ++i)
        deals << QJsonObject{{"ID", QString::number(i)},
                             {"TITLE", QStringLiteral("Deal %1").arg(i)},
                             {"CLOSED", i % 2 ? "Y" : "N"},
                             {"OPPORTUNITY", "100.50"},
                             {"DATE_MODIFY", first.addSecs(qint64(i) * AStepSeconds).toString(Qt::ISODate)}};
    return deals;
}

} // namespace

// Adds to the base fixture a portal at UTC+3 with one deal field and one status, and reads the
// filters back out of the batches the portal received.
class Bitrix24Loading : public Bitrix24Fixture
{
protected:
    void SetUp() override
    {
        // Has to come first: the base sets a profile with offset 0, which the next line replaces.
        Bitrix24Fixture::SetUp();
        Portal.SetResult("profile", QJsonObject{{"ID", "1"}, {"TIME_ZONE_OFFSET", 10800}});
        Portal.SetResult("crm.deal.fields", QJsonObject{{"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}}});
        Portal.SetResult("crm.status.fields", QJsonObject{});
        // The one status record is what lets a crm_status field with the value WEB be written as
        // "Web site".
        Portal.SetRecords("crm.status.list",
                          {QJsonObject{{"ID", "1"},
                                       {"ENTITY_ID", "SOURCE"},
                                       {"STATUS_ID", "WEB"},
                                       {"NAME", "Web site"},
                                       {"SEMANTICS", QJsonValue()}}});
        // The budget is static and changes while tables load, so each test starts from the same
        // 500 rows.
        TBitrix24Api::BatchRowBudget() = 500;
    }

    // A document whose session is stored and whose cache is prepared.
    std::unique_ptr<TB24Client> Prepared()
    {
        auto client = SignedInClient();
        client->PrepareData();
        // Drops the requests made by the preparation, so that counts and first filters in a test
        // belong to its own loads.
        Portal.Server().ClearRequests();
        return client;
    }

    // The filters the batches of a list method were sent with, with their starts.
    QList<QPair<QString, int>> Filters(const QString &AMethod, const QString &AField) const
    {
        QList<QPair<QString, int>> filters;
        // Only the first command of a batch is read, so the result has one pair per batch of the
        // method. The '?' after the name keeps a longer method name from matching, and empty
        // batches are passed over.
        for (const QStringList &batch : BatchCommands())
            if (!batch.isEmpty() && batch.first().startsWith(AMethod + '?'))
                filters.append({FilterOf(batch.first(), AField), StartOf(batch.first())});
        return filters;
    }
};

// ---- The batch row budget --------------------------------------------------------------

TEST(Bitrix24Budget, AdaptsToThePortalsSpeed)
{
    // One call of AdaptBatchRowBudget with its expected result. The cases climb the steps 50, 100,
    // 300, 500, 1500 and 2500, and the two steps above 500 are reached only with MaxSpeed set.
    struct Case
    {
        // Budget is the value before the call and Processed the rows loaded so far. Below 400
        // processed rows the budget before does not matter: 500 and 50 both give 100.
        int Budget, Processed;
        // Lowers the starting budget from 100 to 50 while fewer than 400 rows are processed. Later
        // it makes no difference: 300 still climbs to 500 with it set.
        bool Task;
        // More than 5000 counts as slow: 5001 drops 300 to 50, while exactly 5000 lets 500 climb
        // to 1500.
        int LastMs;
        // In seconds, and below 3 counts as fast. With LastMs 5200 and a duration of 2.9, the
        // budget 2500 first drops to 50 and then climbs one step to 100.
        double Duration;
        bool MaxSpeed;
        int Expected;
    };
    // The last case shows a budget that is not one of the steps: 200 stays 200 although 9000 ms is
    // slow and 0.5 s is fast.
    const Case cases[] = {
        // The first 400 rows go in small batches.
        {500, 0, false, 100, 0.1, true, 100},
        {2500, 390, true, 100, 0.1, true, 50},
        {50, 399, false, 9000, 9.0, false, 100},
        // A slow request falls to the smallest budget within one reply ...
        {2500, 400, false, 5200, 5.0, true, 50},
        {300, 400, false, 5001, 3.0, false, 50},
        // ... and climbs one step when the same reply came fast.
        {2500, 400, false, 5200, 2.9, true, 100},
        {5000 / 10, 400, false, 5000, 1.0, true, 1500},
        {500, 400, false, 100, 1.0, false, 500},
        {1500, 500, false, 100, 1.0, true, 2500},
        {1500, 500, false, 100, 1.0, false, 1500},
        {2500, 500, false, 100, 1.0, true, 2500},
        {300, 500, true, 100, 1.0, false, 500},
        {100, 500, false, 100, 1.0, false, 300},
        {50, 500, false, 100, 1.0, false, 100},
        // A duration of 3 s is not fast; other budgets keep their value.
        {100, 500, false, 100, 3.0, false, 100},
        {200, 500, false, 9000, 0.5, true, 200},
    };
    // The expectation does not stop the loop, so the inputs are printed to tell which case failed.
    for (const Case &c : cases)
        EXPECT_EQ(TB24Client::AdaptBatchRowBudget(c.Budget, c.Processed, c.Task, c.LastMs, c.Duration, c.MaxSpeed),
                  c.Expected)
            << c.Budget << " " << c.Processed << " " << c.LastMs << " " << c.Duration << " " << c.MaxSpeed;
}

TEST(Bitrix24Dates, FilterTexts)
{
    // Day 0 is the filter of a load that has neither stored rows nor a start date, so it must lie
    // before any record of the portal.
    EXPECT_EQ(TB24Client::DateToISO8601(0), "1899-12-30T00:00:00.000Z");
    // Formatting shifts nothing: the date is taken to be UTC already and keeps its milliseconds.
    EXPECT_EQ(TB24Client::DateToISO8601(EncodeDate(2024, 1, 5) + EncodeTime(9, 59, 59, 120)),
              "2024-01-05T09:59:59.120Z");
    TDateTime date = 0;
    // Parsing does apply the offset, so 13:00 at +03:00 is written back as 10:00 UTC.
    ASSERT_TRUE(TB24Client::TryISO8601ToDate("2024-01-05T13:00:00+03:00", date));
    EXPECT_EQ(TB24Client::DateToISO8601(date), "2024-01-05T10:00:00.000Z");
    EXPECT_FALSE(TB24Client::TryISO8601ToDate("yesterday", date));
}

// ---- Custom fields -----------------------------------------------------------------

TEST_F(Bitrix24Loading, UserFieldValuesAreConverted)
{
    // One field for each conversion: money, number, employee, enumeration, list of texts, status,
    // date, boolean and char. ID has no UF_ prefix and gets no column of its own in the user field
    // table.
    Portal.SetResult(
        "crm.deal.fields",
        QJsonObject{
            {"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}},
            {"UF_CRM_MONEY", QJsonObject{{"type", "money"}, {"isMultiple", false}, {"listLabel", "Budget"}}},
            {"UF_CRM_REAL", QJsonObject{{"type", "double"}, {"isMultiple", false}, {"listLabel", "Ratio"}}},
            {"UF_CRM_EMP", QJsonObject{{"type", "employee"}, {"isMultiple", true}, {"listLabel", "Team"}}},
            {"UF_CRM_ENUM",
             QJsonObject{{"type", "enumeration"},
                         {"isMultiple", false},
                         {"listLabel", "Colour"},
                         {"items",
                          QJsonArray{QJsonObject{{"ID", "5"}, {"VALUE", "Red"}},
                                     QJsonObject{{"ID", "7"}, {"VALUE", "Blue"}}}}}},
            {"UF_CRM_TAGS", QJsonObject{{"type", "string"}, {"isMultiple", true}, {"listLabel", "Tags"}}},
            {"UF_CRM_SRC",
             QJsonObject{
                 {"type", "crm_status"}, {"isMultiple", false}, {"listLabel", "Source"}, {"statusType", "SOURCE"}}},
            {"UF_CRM_DAY", QJsonObject{{"type", "date"}, {"isMultiple", false}, {"listLabel", "Day"}}},
            {"UF_CRM_OK", QJsonObject{{"type", "boolean"}, {"isMultiple", false}, {"listLabel", "Ok"}}},
            {"UF_CRM_CH", QJsonObject{{"type", "char"}, {"isMultiple", false}, {"listLabel", "Char"}}},
        });
    auto client = Prepared();
    // The columns are made from the stored definitions, and the status names are needed for
    // UF_CRM_SRC, so both tables are loaded before the sync.
    client->LoadTables({"DealFields", "Statuses"});
    // Starts as false so that the expectation below proves the call set it. The second sync, with
    // the same definitions, has to turn it back to false.
    bool rebuilt = false;
    client->SyncUserFieldTable("DealFields", "DealUserFields", "DEAL_ID", "DATE_MODIFY", rebuilt, true);
    EXPECT_TRUE(rebuilt);
    // The fields in the order of the definitions (the service's, here by name).
    EXPECT_EQ(Rows(*client, "select name || ' ' || type from pragma_table_info('DealUserFields')"),
              QStringList({"DEAL_ID INTEGER", "DATE_MODIFY DATETIME", "UF_CRM_CH VARCHAR", "UF_CRM_DAY DATE",
                           "UF_CRM_EMP EMPLOYEE", "UF_CRM_ENUM TEXT", "UF_CRM_MONEY REAL", "UF_CRM_OK BOOLEAN",
                           "UF_CRM_REAL REAL", "UF_CRM_SRC TEXT", "UF_CRM_TAGS TEXT"}));
    // Read back as declared: money is REAL, the employee column comes back as one.
    const ISQLiteFDefs back = TSQLite::GetSQLiteFDefsFromTable(client->CacheDatabase(), "DealUserFields");
    // The positions count the key and the date column too: 0 is DEAL_ID, 1 DATE_MODIFY, 2
    // UF_CRM_CH, which puts UF_CRM_EMP at 4 and UF_CRM_MONEY at 6.
    EXPECT_EQ(back->Items(6).DataType, TSQLiteTypeField::ltReal);
    EXPECT_EQ(back->Items(4).DataType, TSQLiteTypeField::ltEmployee);
    // The nine UF_ fields, without the key and the date column.
    EXPECT_EQ(client->SelectedFields().size(), 9);
    client->SyncUserFieldTable("DealFields", "DealUserFields", "DEAL_ID", "DATE_MODIFY", rebuilt, true);
    EXPECT_FALSE(rebuilt);

    // Only user 1 is known. The employee list ["1","7"] therefore gives "Smith Ann" alone, and a
    // lone "7" gives NULL.
    client->Users() = {{"1", "Smith Ann"}};
    // Deal 1 holds convertible values: money loses its currency, and a list for a single field
    // gives its first entry, so ["2.5","3"] becomes 2.5. Deal 2 holds an unknown enumeration ID, a
    // plain text for a multiple field and empty values. Deal 3 has the enumeration ID as a number
    // instead of a text, which finds no "Red".
    const auto reply = ParseJson(QString::fromUtf8(R"({
        "cmd0":[{"ID":"1","UF_CRM_MONEY":"1500|EUR","UF_CRM_REAL":["2.5","3"],"UF_CRM_EMP":["1","7"],
                 "UF_CRM_ENUM":"5","UF_CRM_TAGS":["a","b"],"UF_CRM_SRC":"WEB","UF_CRM_DAY":["2024-03-05T00:00:00+03:00"],
                 "UF_CRM_OK":"1","UF_CRM_CH":"007","DATE_MODIFY":"2024-01-05T10:00:00+03:00"},
                {"ID":"2","UF_CRM_ENUM":"9","UF_CRM_EMP":"7","UF_CRM_TAGS":"single","UF_CRM_MONEY":"",
                 "UF_CRM_SRC":null,"UF_CRM_REAL":[]}],
        "cmd1":[{"ID":"3","UF_CRM_ENUM":5,"UF_CRM_EMP":"1","UF_CRM_REAL":"4.25"}],
        "cmd2":{"ID":"4"}})"));
    // Two rows from cmd0 and one from cmd1. The reply of cmd2 is a single object and not a list,
    // so deal 4 is neither written nor counted.
    EXPECT_EQ(client->WriteUserFieldRows("DealUserFields", "DEAL_ID", "DATE_MODIFY", *reply->As<TJsonObject>()), 3);
    // The tags of deal 1 are stored as one text "a|b", and Rows joins columns with the same sign,
    // so the line shows one part more than there are columns. DATE_MODIFY keeps the portal's 10:00
    // and is not turned into UTC.
    EXPECT_EQ(Rows(*client,
                   "select DEAL_ID, UF_CRM_MONEY, UF_CRM_REAL, UF_CRM_EMP, UF_CRM_ENUM, UF_CRM_TAGS, "
                   "UF_CRM_SRC, UF_CRM_DAY, UF_CRM_OK, UF_CRM_CH, DATE_MODIFY from DealUserFields "
                   "order by DEAL_ID"),
              QStringList({"1|1500.0|2.5|Smith Ann|Red|a|b|Web site|2024-03-05|1|007|2024-01-05 10:00:00",
                           // Empty texts are no values.
                           "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL",
                           "3|NULL|4.25|Smith Ann|NULL|NULL|NULL|NULL|NULL|NULL|NULL"}));

    // The registries the definitions filled.
    EXPECT_EQ(client->UFManager().TypeName("UF_CRM_EMP"), "employee");
    // The registry keeps the flag as the text "true", while the DealFields table stores it as 0 or
    // 1.
    EXPECT_EQ(client->UFManager().UFisMultiple().value("UF_CRM_EMP"), "true");
    EXPECT_EQ(client->FieldEnums().value("UF_CRM_ENUM").value("7"), "Blue");
    EXPECT_EQ(Rows(*client,
                   "select FIELD_NAME, TYPE, DISPLAY_TEXT, ISMULTIPLE from DealFields order by FIELD_NAME "
                   "limit 2"),
              QStringList({"ID|integer|ID|0", "UF_CRM_CH|char|Char|0"}));

    // Writing does not create the table. It must exist from an earlier sync, or the call fails
    // with a message that names it.
    client->CacheDatabase().Exec("drop table DealUserFields");
    try {
        client->WriteUserFieldRows("DealUserFields", "DEAL_ID", "DATE_MODIFY", *reply->As<TJsonObject>());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Table DealUserFields not found");
    }
}

TEST_F(Bitrix24Loading, FieldDefinitionsTitlesAndTheirFaults)
{
    auto client = Prepared();
    // Titles are taken only while the document's locale is the application's, so the two are made
    // equal here and set apart further down with "de".
    client->SetLocale(Settings->Locale());
    Portal.SetResult(
        "crm.lead.fields",
        QJsonObject{{"TITLE", QJsonObject{{"type", "string"}, {"title", "Lead title"}}},
                    {"UF_CRM_A",
                     QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", ""}, {"title", "UF_CRM_A"}}},
                    {"UF_CRM_NOLABEL", QJsonObject{{"type", "string"}}}});
    // The definitions cover the three ways to a display text: a title, an empty list label, which
    // is stored as an empty text, and nothing at all, where the field's name is used.
    client->LoadFieldDefinitions("crm.lead.fields", "LeadFields", false, QString());
    // Without a list label a UF_ field is an ordinary one (titled by its title or name).
    EXPECT_EQ(Rows(*client, "select FIELD_NAME, DISPLAY_TEXT from LeadFields order by FIELD_NAME"),
              QStringList({"TITLE|Lead title", "UF_CRM_A|", "UF_CRM_NOLABEL|UF_CRM_NOLABEL"}));
    // Splits the definitions over two prefixes: UF_ fields are registered under LeadUserFields and
    // the others under Leads. UF_CRM_A was stored with an empty display text and is still
    // registered with a title that is not empty.
    client->RegisterFieldDisplayTexts("LeadFields", "LeadUserFields", "Leads");
    QString title;
    EXPECT_TRUE(client->FieldTitles().TryGetValue("LeadUserFields.UF_CRM_A", title));
    EXPECT_EQ(title, "UF_CRM_A");
    EXPECT_TRUE(client->FieldTitles().TryGetValue("Leads.TITLE", title));
    EXPECT_EQ(title, "Lead title");
    EXPECT_TRUE(client->FieldTitles().TryGetValue("LeadUserFields.UF_CRM_NOLABEL", title));

    // A field may be described by a plain text or by an object with a title; both are read. A text
    // equal to the field's own name adds nothing and is not registered, while an empty object
    // still gets an entry.
    Portal.SetResult("crm.deal.fields",
                     QJsonObject{{"TITLE", "Name of the deal"},
                                 {"OPPORTUNITY", QJsonObject{{"title", "Sum"}}},
                                 {"SAME", "SAME"},
                                 {"NONE", QJsonObject{}}});
    client->LoadFieldTitles("crm.deal.fields", "Deals", QString());
    EXPECT_TRUE(client->FieldTitles().TryGetValue("Deals.OPPORTUNITY", title));
    EXPECT_EQ(title, "Sum");
    EXPECT_TRUE(client->FieldTitles().TryGetValue("Deals.TITLE", title));
    EXPECT_EQ(title, "Name of the deal");
    EXPECT_FALSE(client->FieldTitles().ContainsKey("Deals.SAME"));
    EXPECT_TRUE(client->FieldTitles().ContainsKey("Deals.NONE"));
    // Titles in another language than the application's are not taken.
    client->SetLocale("de");
    Portal.SetResult("crm.quote.fields", QJsonObject{{"TITLE", "Titel"}});
    client->LoadFieldTitles("crm.quote.fields", "Quotes", QString());
    EXPECT_FALSE(client->FieldTitles().ContainsKey("Quotes.TITLE"));

    // A call that fails quietly, and a definition without its type.
    client->Api().SetIsIgnoreError(true);
    Portal.AddFault({"crm.contact.fields", 2, 400, "ERROR_CORE", "Internal error"});
    try {
        client->LoadFieldDefinitions("crm.contact.fields", "ContactFields", false, QString());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Cannot get fields from entity: crm.contact.fields");
    }
    try {
        client->LoadFieldTitles("crm.contact.fields", "Contacts", QString());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("Не могу получить поля сушности: crm.contact.fields"));
    }
    // Switched back before the last check, so that the exception there comes from the definition
    // without a type and not from a tolerated call.
    client->Api().SetIsIgnoreError(false);
    Portal.SetResult("crm.company.fields", QJsonObject{{"UF_CRM_X", QJsonObject{{"listLabel", "X"}}}});
    EXPECT_THROW(client->LoadFieldDefinitions("crm.company.fields", "CompanyFields", false, QString()), Exception);
}

// ---- The registry ----------------------------------------------------------------------

TEST_F(Bitrix24Loading, TheRegistryInLoadOrder)
{
    auto client = Prepared();
    // The list comparison includes the order, so a table registered at another place fails the
    // test just as a missing one does.
    const QStringList expected{"TaskRealStatuses",
                               "CallFailedCodes",
                               "smInvoiceFields",
                               "smInvoices",
                               "smartFields",
                               "Categories",
                               "smarts",
                               "Deals",
                               "DealUserFields",
                               "DealFields",
                               "DealCategories",
                               "Leads",
                               "LeadUserFields",
                               "LeadFields",
                               "Companies",
                               "CompanyUserFields",
                               "CompanyFields",
                               "Invoices",
                               "InvoiceUserFields",
                               "InvoiceFields",
                               "Quotes",
                               "Products",
                               "ProductUserFields",
                               "ProductFields",
                               "Contacts",
                               "ContactUserFields",
                               "ContactFields",
                               "Users",
                               "Departments",
                               "Statuses",
                               "SonetGroups",
                               "Calls",
                               "Calendar",
                               "Tasks",
                               "Activities",
                               "Catalogs",
                               "ProductSections",
                               "StageHistory",
                               "Events_Deals",
                               "Events_Leads",
                               "Requisites",
                               "Measures",
                               "ActivityTypes",
                               "ActivityPriorities",
                               "ActivityDirections",
                               "ActivityDescriptions",
                               "OwnerTypes",
                               "AddressTypes",
                               "StatusEntityTypes",
                               "Addresses",
                               "CalendarSettings",
                               "WorkflowInstances",
                               "Lists",
                               "DealCategoriesDefault",
                               "TaskComments",
                               "TaskElapsed",
                               "DealProducts",
                               "InvoiceProducts",
                               "StatusEntities"};
    EXPECT_EQ(client->TableRegService().Keys(), expected);
    // Every table but the default category exists before any loader runs.
    QStringList tables;
    TConnectionHelper::GetTableNames(client->CacheDatabase(), tables);
    // Compares two truth values: the table must be in the database exactly when it is not
    // DealCategoriesDefault.
    for (const QString &table : expected)
        EXPECT_EQ(tables.contains(table, Qt::CaseInsensitive), table != "DealCategoriesDefault") << table.toStdString();
    // The loaders of later work are not there yet; the models' and the extended data's are.
    TCrmDocumentBase::TTableLoaderProc proc;
    for (const char *table : {"TaskRealStatuses"}) {
        // A missing key ends the test here, because proc would then say nothing about this table.
        ASSERT_TRUE(client->TableRegService().TryGetValue(table, proc));
        EXPECT_FALSE(proc) << table;
    }
    for (const char *table : {"Deals", "DealFields", "Users", "StatusEntityTypes", "Categories", "TaskComments",
                              "smarts", "smInvoices", "Lists", "DealProducts", "Addresses", "ActivityTypes",
                              "CalendarSettings", "StatusEntities", "DealCategoriesDefault"}) {
        ASSERT_TRUE(client->TableRegService().TryGetValue(table, proc));
        EXPECT_TRUE(proc) << table;
    }
    // Maps a table of custom values to the table with its definitions.
    EXPECT_EQ(client->LinkedUserFields().value("DealUserFields"), "DealFields");
    EXPECT_EQ(client->LinkedUserFields().value("ProductUserFields"), "ProductFields");
    // The set is tested before it is used, as the expression reads through it.
    EXPECT_TRUE(TSQLite::EmployeeColumns() && TSQLite::EmployeeColumns()->value("accomplices"));
    // Enumerations are small integers but for the statuses' phase.
    EXPECT_FALSE(TSQLite::EnumsAsText());
    EXPECT_EQ(Rows(*client, "select type from pragma_table_info('Statuses') where name = 'Phase'"),
              QStringList{"VARCHAR"});
    // 10800 seconds from the profile divided by 3600.
    EXPECT_EQ(client->TimeZoneHoursOffset(), 3);
    // Prepared emptied the request log, so this shows that reading the registry and the tables
    // asked the portal for nothing.
    EXPECT_EQ(Methods(), QStringList());
}

TEST_F(Bitrix24Loading, DailyTablesAreMadeAgainOnALaterDay)
{
    auto client = Prepared();
    // Rows written by hand serve as markers: whether they are still there tells whether
    // PrepareData made the table again.
    client->CacheDatabase().Exec("insert into DealFields (FIELD_NAME) values ('UF_KEEP')");
    client->CacheDatabase().Exec("insert into Users (ID, NAME) values (1, 'Ann')");
    client->PrepareData();
    EXPECT_EQ(Rows(*client, "select FIELD_NAME from DealFields"), QStringList{"UF_KEEP"});
    // The next day the definitions are made afresh; the cold users stay.
    Clock.SetNow(QDateTime::currentDateTime().addDays(1));
    client->PrepareData();
    EXPECT_TRUE(Rows(*client, "select FIELD_NAME from DealFields").isEmpty());
    EXPECT_EQ(Rows(*client, "select NAME from Users"), QStringList{"Ann"});
    EXPECT_FALSE(Rows(*client, "select VALUE from System where Key = 'DealFields.LastCreated'").isEmpty());
    // The users reload once that day.
    Portal.SetRecords("user.get", {QJsonObject{{"ID", "1"}, {"NAME", "Ann"}, {"LAST_NAME", "Lee"}}});
    Portal.SetResult("user.fields", QJsonObject{});
    // The marker row had only a name. After the reload, FullName is the last name followed by the
    // first, in the cache and in the map of users alike.
    client->LoadTables({"Users"});
    EXPECT_EQ(Rows(*client, "select FullName from Users"), QStringList{"Lee Ann"});
    EXPECT_EQ(client->Users().value("1"), "Lee Ann");
    // Another preparation on the same day: the field list is asked for again, but user.get is not,
    // because the users were already loaded that day.
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"Users"});
    EXPECT_EQ(CalledMethods(), QStringList{"user.fields"});
    ::IsFullUpdate = true;
    // The global flag must be set before the preparation. The log still holds the requests of the
    // load before, but that one did not call user.get, so finding it here proves the full update.
    // TearDown resets the flag.
    client->PrepareData();
    client->LoadTables({"Users"});
    EXPECT_TRUE(CalledMethods().contains("user.get"));
}

TEST_F(Bitrix24Loading, LoadersLoadWhatTheyNeedOnce)
{
    Portal.SetRecords("crm.deal.list", Deals(3));
    auto client = Prepared();
    // Only the user field table is asked for. The definitions, the statuses and the deals are
    // fetched because its loader needs them.
    client->LoadTables({"DealUserFields"});
    const QStringList methods = CalledMethods();
    const qsizetype fields = methods.indexOf("crm.deal.fields");
    const qsizetype statuses = methods.indexOf("crm.status.list");
    const qsizetype deals = methods.indexOf("crm.deal.list");
    // indexOf gives -1 for a method that was not called. Because the first position must be 0 or
    // more and the others rise from it, the one condition proves both that the three calls were
    // made and their order.
    EXPECT_TRUE(fields >= 0 && fields < statuses && statuses < deals) << methods.join(", ").toStdString();
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("Statuses"), TLoadingHandlerStage::Done);

    // Begins a new run, so that loaders which are done can work again.
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"DealProducts", "Deals"});
    // CalledMethods counts commands inside batches. Three deals fit into one command, so a second
    // one would mean that Deals was loaded for DealProducts and then again for itself.
    EXPECT_EQ(CalledMethods().count("crm.deal.list"), 1);
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("DealProducts"), TLoadingHandlerStage::Done);
    EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{"3"});

    Portal.Server().ClearRequests();
    client->LoadTables({"Categories"});
    // A loader may finish without asking the portal for anything; its stage still has to reach
    // Done.
    EXPECT_EQ(Portal.Server().RequestCount(), 0);
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("Categories"), TLoadingHandlerStage::Done);
}

// ---- Incremental loading -----------------------------------------------------------------

TEST_F(Bitrix24Loading, TheLastValueInUtc)
{
    struct Case
    {
        int OffsetSeconds;
        QString Expected;
    };
    // The newest stored date is 13:00 in portal time. At +3 hours that is 10:00 UTC, and one
    // second less gives 09:59:59; at -3 hours it is 15:59:59.
    for (const Case c : {Case{10800, "2024-01-05T09:59:59.000Z"}, Case{-10800, "2024-01-05T15:59:59.000Z"},
                         Case{-12600, "2024-01-05T15:59:59.000Z"}, Case{0, "2024-01-05T12:59:59.000Z"}}) {
        Portal.SetResult("profile", QJsonObject{{"TIME_ZONE_OFFSET", c.OffsetSeconds}});
        auto client = Prepared();
        // Integer division cuts towards zero, so -12600 seconds, three and a half hours, count as
        // -3 and give the same filter as -10800.
        EXPECT_EQ(client->TimeZoneHoursOffset(), c.OffsetSeconds / 3600);
        TSqliteConnection &db = client->CacheDatabase();
        // The clients share one cache folder, so the rows of the case before would otherwise still
        // be there, and the empty table could not be checked.
        db.Exec("delete from Deals");
        EXPECT_EQ(client->GetLastLoadedValue("Deals", "DATE_MODIFY").Date, 0);
        db.Exec("insert into Deals (ID, DATE_MODIFY) values (1, '2024-01-05 11:00:00'), (2, '2024-01-05 13:00:00')");
        EXPECT_EQ(TB24Client::DateToISO8601(client->GetLastLoadedValue("Deals", "DATE_MODIFY").Date), c.Expected)
            << c.OffsetSeconds;
        // The source's start wins when it is later.
        client->Params()->LastUpdate = EncodeDate(2024, 2, 1);
        EXPECT_EQ(TB24Client::DateToISO8601(client->GetLastLoadedValue("Deals", "DATE_MODIFY").Date),
                  "2024-02-01T00:00:00.000Z");
        client->Params()->LastUpdate = 0;
    }
    auto client = Prepared();
    client->CacheDatabase().Exec("insert into Products (ID) values (7), (42)");
    client->Params()->LastUpdate = EncodeDate(2024, 2, 1);
    // Products continue after their highest ID and not by date, so the date stays 0 although a
    // start date is set.
    const TB24Client::TLastValue products = client->GetLastLoadedValue("Products", "ID");
    EXPECT_EQ(products.ID, 42);
    EXPECT_EQ(products.Date, 0);
    // A table that cannot be read does not throw; it falls back to the start date.
    EXPECT_EQ(client->GetLastLoadedValue("NoSuchTable", "ID").Date, EncodeDate(2024, 2, 1));
    // No offset in the profile: 0.
    Portal.SetResult("profile", QJsonObject{{"TIME_ZONE_OFFSET", QJsonValue()}});
    // Reads the profile again on the existing client, whose offset was 3 hours, so the 0 must come
    // from the empty value.
    client->LoadProfile();
    EXPECT_EQ(client->TimeZoneHoursOffset(), 0);
}

TEST_F(Bitrix24Loading, DealsArriveIncrementally)
{
    const QList<QJsonObject> deals = Deals(1000);
    Portal.SetRecords("crm.deal.list", deals);
    auto client = Prepared();
    QStringList statuses;
    client->SetOnStatus([&](const QString &AText) { statuses << AText; });
    client->LoadTables({"Deals"});
    // CLOSED arrives as Y or N and is stored as 1 or 0, so its sum counts the 500 deals with odd
    // IDs.
    EXPECT_EQ(Rows(*client, "select count(*), min(ID), max(ID), sum(CLOSED) from Deals"),
              QStringList{"1000|1|1000|500"});
    EXPECT_EQ(Rows(*client, "select DATE_MODIFY, OPPORTUNITY from Deals where ID = 1"),
              QStringList{"2024-01-05 09:01:00|100.5"});
    // Rows at a filter's edge come twice; the count of the first reply is the total.
    EXPECT_TRUE(statuses.last().contains(QRegularExpression("^Getting deal list\\(10\\d\\d/1000\\)$")))
        << statuses.join(", ").toStdString();

    // Each next filter is the last date of the batch before, in UTC, less a second.
    const QList<QPair<QString, int>> filters = Filters("crm.deal.list", "DATE_MODIFY");
    // The checks below need a first filter and at least two that follow from a batch, so fewer end
    // the test.
    ASSERT_GE(filters.size(), 3);
    EXPECT_EQ(filters.first(), qMakePair(QString("1899-12-30T00:00:00.000Z"), 0));
    const QList<QStringList> batches = BatchCommands();
    for (qsizetype k = 1; k < filters.size(); ++k) {
        const QString lastCommand = batches[k - 1].last();
        // Works out what the last command of the batch before returned: the deals after its own
        // filter, sorted by date, from its start on and at most 50 of them. With all deals after
        // the filter and a start of 50, the last row has index 99. That is deal 100 from 10:40
        // portal time, so the next filter is 07:39:59 UTC.
        const QDateTime from = Utc(FilterOf(lastCommand, "DATE_MODIFY"));
        QList<QDateTime> after;
        for (const QJsonObject &deal : deals)
            if (Utc(deal.value("DATE_MODIFY").toString()) > from)
                after << Utc(deal.value("DATE_MODIFY").toString());
        std::sort(after.begin(), after.end());
        const qsizetype lastRow = std::min<qsizetype>(after.size(), StartOf(lastCommand) + 50) - 1;
        // When nothing lies after the filter there is no last row, and the filter is expected to
        // stay as it was.
        const QString expected = lastRow < 0 ? filters[k - 1].first : FilterText(after[lastRow].addSecs(-1));
        EXPECT_EQ(filters[k].first, expected) << k;
    }

    // The next run asks only for what came after the newest.
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"Deals"});
    // Deal 1000 is from 01:40 on the next day in portal time, 22:40 UTC, so the one filter is
    // 22:39:59. Because of that second the newest deal comes once more and replaces its own row,
    // which leaves the count at 1000.
    EXPECT_EQ(
        Filters("crm.deal.list", "DATE_MODIFY"),
        (QList<QPair<QString, int>>{{FilterText(Utc(deals.last().value("DATE_MODIFY").toString()).addSecs(-1)), 0}}));
    EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{"1000"});
}

TEST_F(Bitrix24Loading, AFirstLoadStartsFromTheSourcesDateAndAnUnfinishedOneAgain)
{
    Portal.SetRecords("crm.deal.list", Deals(10));
    auto client = Prepared();
    // The Began mark without a Finish mark tells of a first load that was broken off, so the rows
    // it left, here 9999, cannot be relied on and have to go.
    client->CacheDatabase().Exec("insert into Deals (ID, TITLE) values (9999, 'stale')");
    client->CacheDatabase().Exec("insert into System (Key, VALUE) values ('Deals.Began', NULL)");
    // The start date is read as UTC. Deal 5 is from 06:05:00 and deal 6 from 06:06:00 UTC, so
    // 06:05:30 lets deals 6 to 10 through.
    client->Params()->LastUpdate = EncodeDate(2024, 1, 5) + EncodeTime(6, 5, 30);
    client->LoadTables({"Deals"});
    EXPECT_EQ(Filters("crm.deal.list", "DATE_MODIFY").first().first, "2024-01-05T06:05:30.000Z");
    // Emptied first, then only the deals after the date.
    EXPECT_EQ(Rows(*client, "select min(ID), max(ID), count(*) from Deals"), QStringList{"6|10|5"});

    // A first load that finished keeps its rows.
    client->CacheDatabase().Exec("insert into System (Key, VALUE) values ('Deals.Finish', NULL)");
    client->PrepareData();
    client->LoadTables({"Deals"});
    EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{"5"});
}

TEST_F(Bitrix24Loading, CallsStepBackTwoHoursAndProductsGoById)
{
    Portal.SetRecords("voximplant.statistic.get",
                      {QJsonObject{{"ID", "5"}, {"CALL_START_DATE", "2024-01-05T12:00:00+03:00"}}});
    QList<QJsonObject> products;
    for (int i = 40; i <= 45; ++i)
        products << QJsonObject{{"ID", QString::number(i)}, {"NAME", QStringLiteral("P%1").arg(i)}};
    Portal.SetRecords("crm.product.list", products);
    Portal.SetResult("crm.product.fields", QJsonObject{});
    auto client = Prepared();
    // 13:00 in portal time is 10:00 UTC. One second and the further two hours for calls make the
    // filter 07:59:59.
    client->CacheDatabase().Exec("insert into Calls (ID, CALL_START_DATE) values (1, '2024-01-05 13:00:00')");
    client->CacheDatabase().Exec("insert into Products (ID) values (7), (42)");
    client->Params()->LastUpdate = EncodeDate(2023, 1, 1);
    client->LoadTables({"Calls", "Products"});
    EXPECT_EQ(Filters("voximplant.statistic.get", "CALL_START_DATE").first().first, "2024-01-05T07:59:59.000Z");
    const QList<QPair<QString, int>> byId = Filters("crm.product.list", "ID");
    ASSERT_FALSE(byId.isEmpty());
    // The filter is strict, so the portal sends 43, 44 and 45 but not 40 or 41, and the stored
    // rows 7 and 42 stay.
    EXPECT_EQ(byId.first().first, "42");
    // group_concat joins rows as they come in, so the inner query sorts them first.
    EXPECT_EQ(Rows(*client, "select group_concat(ID) from (select ID from Products order by ID)"),
              QStringList{"7,42,43,44,45"});
}

TEST_F(Bitrix24Loading, DealsSharingOneSecondArriveWhole)
{
    // With all dates equal the filter cannot move past 05:59:59 UTC, one second before the shared
    // moment. Filtering by date alone would fetch the same first rows over and over, so the load
    // has to go on by its start offset.
    QList<QJsonObject> deals = Deals(3000, 0);
    Portal.SetRecords("crm.deal.list", deals);
    auto client = Prepared();
    client->LoadTables({"Deals"});
    EXPECT_EQ(Rows(*client, "select count(*), min(ID), max(ID) from Deals"), QStringList{"3000|1|3000"});
    // No pass asked for the same rows twice.
    const QList<QPair<QString, int>> filters = Filters("crm.deal.list", "DATE_MODIFY");
    // Compares filter and start together: the date may repeat from one batch to the next as long
    // as the start differs.
    for (qsizetype k = 2; k < filters.size(); ++k)
        EXPECT_NE(filters[k], filters[k - 1]) << k;
}

TEST_F(Bitrix24Loading, UserFieldTablesFollowThePortalsFields)
{
    // Builds the portal's field list with numbered fields and some extra names. The numbers are
    // padded to four digits, so the order by name is also the order by number.
    const auto definitions = [](int ACount, const QStringList &AExtra) {
        QJsonObject fields{{"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}}};
        for (int i = 1; i <= ACount; ++i)
            fields.insert(QStringLiteral("UF_CRM_%1").arg(i, 4, 10, QLatin1Char('0')),
                          QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", "Field"}});
        for (const QString &name : AExtra)
            fields.insert(name, QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", "Odd"}});
        return fields;
    };
    QList<QJsonObject> deals = Deals(5);
    for (QJsonObject &deal : deals) {
        // The deals carry both values from the beginning, although the portal defines only the
        // first field for now. A value without a column is not stored.
        deal.insert("UF_CRM_0001", "one");
        deal.insert("UF_CRM_0002", "two");
    }
    Portal.SetRecords("crm.deal.list", deals);
    Portal.SetResult("crm.deal.fields", definitions(1, {"UF_CRM_BAD]X", "UF_CRM_SEMI;DROP"}));
    auto client = Prepared();
    // Lies before all deals, so a filter equal to it shows a load from the start, and any other
    // filter shows one that continues.
    const TDateTime since = EncodeDate(2024, 1, 1);
    client->Params()->LastUpdate = since;
    client->LoadTables({"DealUserFields"});
    EXPECT_EQ(Rows(*client, "select name from pragma_table_info('DealUserFields')"),
              QStringList({"DEAL_ID", "DATE_MODIFY", "UF_CRM_0001"}));
    EXPECT_EQ(Rows(*client, "select DEAL_ID, UF_CRM_0001 from DealUserFields where DEAL_ID = 2"), QStringList{"2|one"});
    const QString log = LogText();
    // Counted and not just found: the message must appear once per name, not once per deal or
    // batch.
    EXPECT_EQ(log.count("\"UF_CRM_BAD]X\" was left out"), 1);
    EXPECT_EQ(log.count("\"UF_CRM_SEMI;DROP\" was left out"), 1);
    // Nor does the report offer them.
    for (const auto &field : client->GetTableUserFields("DealFields", "Deals"))
        EXPECT_FALSE(field->Name.contains(']') || field->Name.contains(';')) << field->Name.toStdString();

    // Unchanged fields: the next run goes on after the newest row.
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"DealUserFields"});
    EXPECT_NE(Filters("crm.deal.list", "DATE_MODIFY").first().first, TB24Client::DateToISO8601(since));
    // A field added on the portal: the table is made again and filled from the source's start.
    Portal.SetResult("crm.deal.fields", definitions(2, {}));
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"DealUserFields"});
    // Going on after the newest row would leave the new column empty for the deals already stored,
    // so the load has to begin again at the start date.
    EXPECT_EQ(Filters("crm.deal.list", "DATE_MODIFY").first().first, TB24Client::DateToISO8601(since));
    EXPECT_EQ(Rows(*client, "select DEAL_ID, UF_CRM_0001, UF_CRM_0002 from DealUserFields where DEAL_ID = 5"),
              QStringList{"5|one|two"});
}

TEST_F(Bitrix24Loading, AtMost999UserFieldColumnsAreWritten)
{
    // One deal with 1200 custom values, v1 to v1200, so that a stored value tells which field it
    // came from.
    QJsonObject fields;
    QJsonObject deal{{"ID", "1"}, {"DATE_MODIFY", "2024-01-05T10:00:00+03:00"}};
    for (int i = 1; i <= 1200; ++i) {
        const QString name = QStringLiteral("UF_CRM_%1").arg(i, 4, 10, QLatin1Char('0'));
        fields.insert(name, QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", name}});
        deal.insert(name, QStringLiteral("v%1").arg(i));
    }
    Portal.SetResult("crm.deal.fields", fields);
    Portal.SetRecords("crm.deal.list", {deal});
    auto client = Prepared();
    client->LoadTables({"DealUserFields"});
    // The table itself is not cut: 1200 fields plus DEAL_ID and DATE_MODIFY. The limit holds only
    // for what is written to a row.
    EXPECT_EQ(Rows(*client, "select count(*) from pragma_table_info('DealUserFields')"), QStringList{"1202"});
    // The key, the filter column and the first 997 fields.
    EXPECT_EQ(Rows(*client, "select UF_CRM_0997, UF_CRM_0998, UF_CRM_1200 from DealUserFields"),
              QStringList{"v997|NULL|NULL"});
}

TEST_F(Bitrix24Loading, AFailedBatchFailsTheTableAndTheNextRunGoesOn)
{
    const QList<QJsonObject> deals = Deals(1000);
    Portal.SetRecords("crm.deal.list", deals);
    // The fault has to strike after some batches have been written, because the checks below need
    // rows from before it.
    Portal.AddFault({"batch", 1, 500, "INTERNAL_SERVER_ERROR", "The server failed", 3});
    auto client = Prepared();
    try {
        client->LoadTables({"Deals"});
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "INTERNAL_SERVER_ERROR");
        EXPECT_TRUE(e.Message().startsWith("The server failed method: ")) << e.Message().toStdString();
    }
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("Deals"), TLoadingHandlerStage::Failed);
    // Rows of the batches before the fault stay in the table. They are what the next run continues
    // from.
    const int written = Rows(*client, "select count(*) from Deals").first().toInt();
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 1000);
    const QString newest = Rows(*client, "select max(DATE_MODIFY) from Deals").first();

    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"Deals"});
    // The stored dates are the portal's (UTC+3).
    QDateTime stored = QDateTime::fromString(newest, "yyyy-MM-dd HH:mm:ss");
    // Changes only the label of the parsed time, not its digits. The offset is then taken off by
    // hand along with the usual second, so a stored 10:40:00 gives a filter of 07:39:59 UTC.
    stored.setTimeSpec(Qt::UTC);
    EXPECT_EQ(Filters("crm.deal.list", "DATE_MODIFY").first().first, FilterText(stored.addSecs(-3 * 3600 - 1)));
    EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{"1000"});
}

TEST_F(Bitrix24Loading, ACancelMidTableSendsNothingMore)
{
    Portal.SetRecords("crm.deal.list", Deals(1000));
    auto client = Prepared();
    // The -1 can only be replaced inside the callback, so a value above 0 later proves that the
    // second progress text was reached.
    int sent = -1;
    int progress = 0;
    client->SetOnStatus([&](const QString &AText) {
        // The cancel comes at the second progress text, when rows are already stored but the table
        // is not complete. The request count is taken at the same moment.
        if (AText.startsWith("Getting deal list(") && ++progress == 2) {
            client->Api().SetIsCanceled(true);
            sent = Portal.Server().RequestCount();
        }
    });
    EXPECT_THROW(client->LoadTables({"Deals"}), ELoadCancelled);
    EXPECT_GT(sent, 0);
    // An equal count shows that the cancel is noticed before another batch goes out. What was
    // loaded until then is kept.
    EXPECT_EQ(Portal.Server().RequestCount(), sent);
    const int written = Rows(*client, "select count(*) from Deals").first().toInt();
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 1000);
}

TEST_F(Bitrix24Loading, ALongLoadPausesAndACancelInThePauseEndsIt)
{
    Portal.SetRecords("crm.deal.list", Deals(1000));
    auto client = Prepared();
    QStringList statuses;
    // The clock may jump only once. Without the flag, each progress text would move it again.
    bool moved = false;
    client->SetOnStatus([&](const QString &AText) {
        statuses << AText;
        if (!moved && AText.startsWith("Getting deal list(")) {
            moved = true;
            Clock.Advance(180001);
        }
    });
    int sent = -1;
    // Called by the fake clock when the code waits, so no real time passes. The cancel is set
    // inside the pause of 30000 ms and the request count is noted there, which lets the test see
    // that nothing was sent after the pause.
    Clock.OnWait = [&](int AMs) {
        if (AMs == 30000) {
            sent = Portal.Server().RequestCount();
            client->Api().SetIsCanceled(true);
        }
    };
    EXPECT_THROW(client->LoadTables({"Deals"}), ELoadCancelled);
    EXPECT_TRUE(Clock.Waits.contains(30000));
    EXPECT_TRUE(statuses.contains("30 second timeout, wait please")) << statuses.join(", ").toStdString();
    EXPECT_EQ(Portal.Server().RequestCount(), sent);
    // The callback refers to local variables of this test, while Clock belongs to the fixture and
    // outlives them.
    Clock.OnWait = nullptr;
}

TEST_F(Bitrix24Loading, TaskBindingsAndStageEvents)
{
    auto client = Prepared();
    // The part before the underscore gives the type: D is a deal, C a contact, CO a company and L
    // a lead. Of several bindings the first one counts, so task 1 belongs to deal 12 and not to
    // contact 4.
    const auto result = ParseJson(QString::fromUtf8(R"({
        "cmd0":{"tasks":[{"id":"1","title":"Call","ufCrmTask":["D_12","C_4"]},{"id":"2","ufCrmTask":["CO_7"]},
                         {"id":"3","ufCrmTask":["X"]},{"id":"4"},{"id":"5","ufCrmTask":["L_9"]},
                         {"id":"6","ufCrmTask":["C_5"]},{"id":"7","ufCrmTask":["QQ_1"]}]}})"));
    // The count covers tasks without a usable binding too: an unknown prefix, a text without an
    // underscore or a missing field leaves both columns NULL but still gives a row.
    EXPECT_EQ(client->WriteBatchRows(B24ModelClass<TB24Task>(), "Tasks", *result->As<TJsonObject>()), 7);
    EXPECT_EQ(Rows(*client, "select id, CRM_ENTITY_TYPE, CRM_ENTITY_ID from Tasks order by id"),
              QStringList({"1|Deal|12", "2|Company|7", "3|NULL|NULL", "4|NULL|NULL", "5|Lead|9", "6|Contact|5",
                           "7|NULL|NULL"}));

    QList<QJsonObject> events;
    // Three stages of the same owner on three following days: NEW, WORK and WON.
    for (int i = 1; i <= 3; ++i)
        events << QJsonObject{{"ID", QString::number(i)},
                              {"OWNER_ID", "10"},
                              {"STAGE_ID", QStringList{"NEW", "WORK", "WON"}[i - 1]},
                              {"CREATED_TIME", QStringLiteral("2024-01-0%1T10:00:00+03:00").arg(i)}};
    Portal.SetRecords("crm.stagehistory.list", events);
    EXPECT_FALSE(client->IsProf());
    client->LoadTables({"Events_Deals"});
    EXPECT_TRUE(client->IsProf());
    // Each event is linked to its neighbours of the same owner, so WORK has NEW before it and WON
    // after it. The first has no previous stage and the last no next one.
    EXPECT_EQ(Rows(*client,
                   "select ID, EntityId, StatusTitle, PreviousStatusID, NextStatusID from Events_Deals "
                   "order by ID"),
              QStringList({"1|10|NEW|NULL|WORK", "2|10|WORK|NEW|WON", "3|10|WON|WORK|NULL"}));
}

TEST_F(Bitrix24Loading, AUniversalListsReportJoinsWhatItsFieldsPointTo)
{
    Portal.SetRecords("crm.deal.list", Deals(2));
    Portal.SetRecords("user.get", {QJsonObject{{"ID", "1"}, {"NAME", "Ann"}}});
    Portal.SetResult("user.fields", QJsonObject{});
    // Covers a link to CRM entities, an employee, a list with several values, a field whose ID
    // cannot be used as a column name and a plain number.
    Portal.SetResult(
        "lists.field.get",
        QJsonObject{
            {"NAME", QJsonObject{{"FIELD_ID", "NAME"}, {"NAME", "Name"}, {"TYPE", "S"}, {"IBLOCK_ID", "12"}}},
            {"PROPERTY_1",
             QJsonObject{{"FIELD_ID", "PROPERTY_1"},
                         {"ID", "1"},
                         {"NAME", "Deal"},
                         {"TYPE", "S:ECrm"},
                         {"USER_TYPE_SETTINGS", QJsonObject{{"LEAD", "Y"}, {"DEAL", "Y"}}}}},
            {"PROPERTY_2",
             QJsonObject{{"FIELD_ID", "PROPERTY_2"}, {"ID", "2"}, {"NAME", "Owner"}, {"TYPE", "S:employee"}}},
            {"PROPERTY_3",
             QJsonObject{{"FIELD_ID", "PROPERTY_3"},
                         {"ID", "3"},
                         {"NAME", "Sizes [cm]"},
                         {"TYPE", "L"},
                         {"MULTIPLE", "Y"},
                         {"DISPLAY_VALUES_FORM", QJsonObject{{"31", "Small"}}}}},
            {"PROPERTY_4", QJsonObject{{"FIELD_ID", "PROPERTY_4;DROP"}, {"ID", "4"}, {"NAME", "Bad"}, {"TYPE", "S"}}},
            {"PROPERTY_5", QJsonObject{{"FIELD_ID", "PROPERTY_5"}, {"ID", "5"}, {"NAME", "Sum"}, {"TYPE", "N"}}},
        });
    auto client = Prepared();
    // The call below writes its query into the current report, so one has to be added and selected
    // first.
    client->Templates().Add(std::make_unique<TKCRReport>());
    client->SetTemplateIndex(0);
    TKCRReport *report = client->CurrentReport();
    ASSERT_TRUE(report && report->Params());
    client->LoadCustomFields("ListsElement_12", "lists.field.get", "IBLOCK_TYPE_ID=lists&IBLOCK_ID=12", false);
    // The alias of a joined table ends in the ID of its property: property 1 gives Deals1 and
    // property 2 Users2. PROPERTY_1 allows leads and deals, and only the deals are joined. The ']'
    // of "Sizes [cm]" is dropped, as it would end the bracketed name too early, and
    // PROPERTY_4;DROP does not appear at all.
    EXPECT_EQ(report->SQL().toStdString(),
              "SELECT \n"
              "ListsElement_12.ID,\n"
              "ListsElement_12.NAME,\n"
              "Deals1.TITLE AS [Deal],\n"
              "ListsElement_12.PROPERTY_1 AS [Deals:ID],\n"
              "Users2.LAST_NAME || ' ' || Users2.NAME AS [Owner],\n"
              "ListsElement_12.PROPERTY_3 AS [Sizes [cm #ftisMultiple],\n"
              "ListsElement_12.PROPERTY_5\n"
              " FROM ListsElement_12\n"
              "LEFT JOIN \n Deals AS Deals1 ON Deals1.ID = ListsElement_12.PROPERTY_1\n"
              "LEFT JOIN \n Users AS Users2 ON Users2.ID = ListsElement_12.PROPERTY_2");
    EXPECT_EQ(report->Params()->URL, "company/lists/12/element/0");
    EXPECT_EQ(report->Kernel()->Money, "DontUse");
    EXPECT_EQ(client->CustomListFields().size(), 6u);
    EXPECT_EQ(client->FieldEnums().value("ListsElement_12.PROPERTY_3").value("31"), "Small");
    EXPECT_EQ(client->PropFields().value("ListsElement_12.PROPERTY_3").PropType, 2);
    EXPECT_TRUE(client->PropFields().value("ListsElement_12.PROPERTY_3").IsMultiple);
    QString title;
    // The title is found although the table name is written in capitals here and not in the call
    // above.
    EXPECT_TRUE(client->FieldTitles().TryGetValue("LISTSELEMENT_12.PROPERTY_5", title));
    EXPECT_EQ(title, "Sum");
    // The joined entities and users are in the cache.
    EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{"2"});
    EXPECT_EQ(Rows(*client, "select count(*) from Users"), QStringList{"1"});
    EXPECT_EQ(LogText().count("was left out"), 1);

    // A call that gives nothing leaves the report as it was.
    client->Api().SetIsIgnoreError(true);
    Portal.AddFault({"lists.field.get", 1, 400, "ERROR_CORE", "Internal error"});
    // This call throws even with errors ignored, and it does so before the report's query is
    // touched.
    EXPECT_THROW(client->LoadCustomFields("ListsElement_12", "lists.field.get", "IBLOCK_ID=12", false),
                 EBitrix24ApiException);
    EXPECT_TRUE(report->SQL().startsWith("SELECT \nListsElement_12.ID,"));
}

TEST_F(Bitrix24Loading, AReloadLoadsTheReportsTablesOrFailsWithTheirError)
{
    Portal.SetRecords("crm.deal.list", Deals(3));
    // Not prepared on purpose: Reload has to prepare the cache and load the tables named in the
    // query by itself.
    auto client = SignedInClient();
    client->SetSQL("select ID, TITLE from Deals order by ID");
    ASSERT_TRUE(client->Reload());
    // Row 0 of the grid is the header, so it is cut off before the comparison.
    EXPECT_EQ(Grid(*client).mid(1), QStringList({"1|Deal 1", "2|Deal 2", "3|Deal 3"}));

    // A failing table: the error reaches the caller, the grid stays.
    Portal.SetRecords("crm.deal.list", Deals(4));
    Portal.AddFault({"batch", 1, 500, "INTERNAL_SERVER_ERROR", "The server failed"});
    EXPECT_THROW(client->Reload(), EBitrix24ApiException);
    // The header and the three deals of the first load. The failed reload has not replaced them;
    // the next one succeeds and shows the header and four deals.
    EXPECT_EQ(Grid(*client).size(), 4);
    ASSERT_TRUE(client->Reload());
    EXPECT_EQ(Grid(*client).size(), 5);
}
