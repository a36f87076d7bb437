/*
 * Drives TB24Client through a local SQLite cache and the fixture's portal, comparing what comes
 * out as text. Most tests take a client from CacheClient, write model objects, JSON or plain SQL
 * into cache tables, and read them back. Reads take two paths: Rows uses the connection the
 * loaders write through, Scalar the document's report connection, so SQL functions can be checked
 * on both. Tests of links, table names and cells need no cache and start from NewClient, while the
 * Reload tests let Reload do the preparation itself and also check which requests reached the
 * portal.
 */
#include "Bitrix24Fixture.h"

#include "TestFiles.h"

#include "Foundation/Runtime/zkFeedback.h"
#include "Platform/Json/zkJsonValue.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The caller owns the parsed tree. Pointers taken with get() or As<>() point into it, so the
// result has to be held in a variable while they are in use.
std::unique_ptr<TJsonValue> Json(const char *AText)
{
    return ParseJson(QString::fromUtf8(AText));
}

} // namespace

// Googletest builds a new fixture object for each test, so tests share nothing through members.
// Cells in the expected rows are joined with "|" and a database null reads as NULL.
class Bitrix24Document : public Bitrix24Fixture
{
protected:
    // A document with its cache open and the seed tables written.
    std::unique_ptr<TB24Client> CacheClient(const QString &APortal = {})
    {
        auto client = SignedInClient(APortal);
        client->PrepareData();
        return client;
    }

    // One value through a statement on the document's report connection.
    static QString Scalar(TB24Client &AClient, const QString &ASQL)
    {
        TDbConnection &connection = AClient.Connection();
        // Opened on demand, so the helper works on a first read as well as after a test has closed
        // the connection.
        if (!connection.Connected())
            connection.Open();
        TDbQuery query(&connection);
        query.SetSQL(ASQL);
        query.Open();
        if (!query.Active() || query.RecordCount() == 0)
            return QStringLiteral("<none>");
        const QVariant value = query.Value(0, 0);
        return value.isNull() ? QStringLiteral("NULL") : value.toString();
    }
};

// ---- Rows over model types -----------------------------------------------------------

TEST_F(Bitrix24Document, ResetTableKeepsOrRecreates)
{
    auto client = CacheClient();
    TSqliteConnection &db = client->CacheDatabase();
    // With false an existing table keeps its rows, so the row inserted below survives the second
    // call. With true the table is dropped and created again, and comes back empty.
    client->ResetTable<TB24TaskComment>(db, "TaskComments", false);
    db.Exec("insert into TaskComments (ID, TASK_ID) values (1, 2)");
    client->ResetTable<TB24TaskComment>(db, "TaskComments", false);
    EXPECT_EQ(Rows(*client, "select ID, TASK_ID from TaskComments"), QStringList{"1|2"});
    client->ResetTable<TB24TaskComment>(db, "TaskComments", true);
    EXPECT_TRUE(Rows(*client, "select * from TaskComments").isEmpty());
    // The column order matters as much as the names, because InsertRowsByType writes values by
    // position.
    EXPECT_EQ(Rows(*client, "select name from pragma_table_info('TaskComments')"),
              QStringList({"ID", "TASK_ID", "AUTHOR_ID", "POST_DATE", "POST_MESSAGE"}));
    // The key is text because codes such as 603-S and OTHER are not numbers.
    EXPECT_EQ(TSQLite::CreateTableScript<TB24CallFailedCode>("CallFailedCodes", true),
              "DROP TABLE IF EXISTS CallFailedCodes;\n"
              "CREATE TABLE IF NOT EXISTS CallFailedCodes(CODE TEXT PRIMARY KEY,DESCRIPTION TEXT);");
}

TEST_F(Bitrix24Document, RowsByPositionWithNullForZeroKeysAndDates)
{
    auto client = CacheClient();
    TSqliteConnection &db = client->CacheDatabase();
    client->ResetTable<TB24TaskComment>(db, "TaskComments", false);
    TB24TaskComment comment;
    comment.TaskID = 7;
    comment.PostMessage = "first";
    client->InsertRowsByType("TaskComments", comment);
    // An integer key of 0 is NULL (SQLite gives the row its own), a date of 0 is no date.
    EXPECT_EQ(Rows(*client, "select ID, TASK_ID, POST_DATE, POST_MESSAGE from TaskComments"),
              QStringList{"1|7|NULL|first"});

    // The same object is written twice under key 5. The second write replaces the first, so three
    // inserts in this test leave two rows.
    comment.Id = 5;
    // A date set in code is stored as it stands, 10:30 staying 10:30:00, unlike a JSON date with
    // an offset, which is converted.
    comment.PostDate = EncodeDate(2024, 3, 5) + EncodeTime(10, 30, 0);
    client->InsertRowsByType("TaskComments", comment);
    comment.PostMessage = "second";
    client->InsertRowsByType("TaskComments", comment);
    EXPECT_EQ(Rows(*client, "select ID, POST_DATE, POST_MESSAGE from TaskComments order by ID"),
              QStringList({"1|NULL|first", "5|2024-03-05 10:30:00|second"}));

    // The statement names no columns: a table of another layout is refused first.
    db.Exec("create table Other (ID INTEGER, A TEXT)");
    // Caught by hand rather than with EXPECT_THROW because the message is checked too. FAIL leaves
    // the test when nothing was thrown.
    try {
        client->InsertRowsByType("Other", comment);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "The table Other has 2 columns, a row of TB24TaskComment has 5");
    }
    try {
        // A table that does not exist gets its own message instead of being reported as one with 0
        // columns.
        client->InsertRowsByType("Missing", comment);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Table Missing not found");
    }
}

TEST_F(Bitrix24Document, JsonRowsOfAType)
{
    auto client = CacheClient();
    client->ResetTable<TB24TaskComment>(client->CacheDatabase(), "TaskComments", false);
    // The bare 7 is not an object and is skipped without stopping the load: four elements give a
    // count of 3, and the row after it still arrives.
    const auto three = Json(R"([{"ID":"1","TASK_ID":"3","POST_MESSAGE":"a"},{"ID":"2","POST_MESSAGE":"b"},7,
                                {"ID":"3","POST_DATE":"2024-03-05T10:30:00+03:00"}])");
    EXPECT_EQ(client->InsertJsonArray<TB24TaskComment>("TaskComments", three.get()), 3);
    // A single object is treated as an array of one. Its key 2 is already there, so the row is
    // replaced and "b" becomes "b2".
    const auto one = Json(R"({"ID":"2","POST_MESSAGE":"b2"})");
    EXPECT_EQ(client->InsertJsonArray<TB24TaskComment>("TaskComments", one.get()), 1);
    // JSON that is neither array nor object writes nothing and raises nothing: the array call
    // counts 0 and the single-row call returns false.
    const auto number = Json("12");
    EXPECT_EQ(client->InsertJsonArray<TB24TaskComment>("TaskComments", number.get()), 0);
    EXPECT_FALSE(client->InsertJson<TB24TaskComment>("TaskComments", number.get()));
    // 10:30 at +03:00 is stored as 07:30, the same moment in UTC. Members absent from the JSON end
    // up as NULL, TASK_ID included.
    EXPECT_EQ(Rows(*client, "select ID, TASK_ID, POST_DATE, POST_MESSAGE from TaskComments order by ID"),
              QStringList({"1|3|NULL|a", "2|NULL|NULL|b2", "3|NULL|2024-03-05 07:30:00|NULL"}));
}

// The misspelt column names stay; the service's member names fill them.
TEST_F(Bitrix24Document, UtmSourceAndCommentTextFillTheirColumns)
{
    auto client = CacheClient();
    TSqliteConnection &db = client->CacheDatabase();
    // Both models carry the same misspelt column, so each is created and filled in turn. The table
    // name added to the check tells which of the two failed.
    for (const TB24ModelClass model : {B24ModelClass<TB24Contact>(), B24ModelClass<TB24Company>()}) {
        const QString table = B24Description(model).FTableName;
        TConnectionHelper::CreateTableFromClass(db, model->Class->Model, table, false);
        const auto rows = Json(R"([{"ID":"4","UTM_SOURCE":"google"}])");
        TSQLite::SaveAll(model->Class->Model, db, table, *rows->As<TJsonArray>(), client->LoadContext());
        EXPECT_EQ(Rows(*client, "select ID, UTM_SOURSE from " + table), QStringList{"4|google"}) << table.toStdString();
    }
    client->ResetTable<TB24TaskElapsed>(db, "TaskElapsed", false);
    const auto elapsed = Json(R"({"ID":"9","TASK_ID":"3","COMMENT_TEXT":"fixed it","SECONDS":"600"})");
    ASSERT_TRUE(client->InsertJson<TB24TaskElapsed>("TaskElapsed", elapsed.get()));
    // The column name ends in two blanks, so it has to be quoted with them. Without the quotes
    // SQLite would look for a name that has no blanks.
    EXPECT_EQ(Rows(*client, "select ID, \"COMMENT_TEXT  \", SECONDS from TaskElapsed"), QStringList{"9|fixed it|600"});
}

// ---- The seed tables -------------------------------------------------------------------

TEST_F(Bitrix24Document, SeedTablesAndALanguageSwitch)
{
    auto client = CacheClient();
    // The wording of the declaration is pinned, not just the columns. SQLite gives a column
    // declared STRING numeric affinity, so a text that looked like a number would be stored as
    // one; these names do not.
    EXPECT_EQ(Rows(*client, "select sql from sqlite_master where name = 'TaskRealStatuses'"),
              QStringList{"CREATE TABLE TaskRealStatuses (ID INTEGER PRIMARY KEY UNIQUE, NAME STRING)"});
    EXPECT_EQ(Rows(*client, "select ID, NAME from TaskRealStatuses"),
              QStringList({"1|New", "2|Pending", "3|In progress", "4|Supposedly completed", "5|Completed", "6|Deferred",
                           "7|Declined"}));
    // There is no order by, so first() and last() follow the order in which the rows were written:
    // 200 has to be seeded first and OTHER last.
    const QStringList codes = Rows(*client, "select CODE, DESCRIPTION from CallFailedCodes");
    EXPECT_EQ(codes.size(), 13);
    EXPECT_EQ(codes.first(), "200|Successful call");
    EXPECT_EQ(codes.last(), "OTHER|Not determined");
    EXPECT_EQ(Rows(*client, "select DESCRIPTION from CallFailedCodes where CODE in ('484', '503')"),
              QStringList({"This direction is not available", "This direction is not available"}));
    // The first document is gone before the language changes. The next CacheClient then opens the
    // cache it left behind, with both seed tables already filled.
    client.reset();

    // In another language: the call texts follow it, the task statuses stay as first written.
    WriteTestFile(ProgramFolder() + "/Translations/German.txt",
                  "[Translate Below]\nBusy=Besetzt \"laut\"\nNew=Neu\nBlocked=Gesperrt l'an\n");
    // The translation file has to be written before this call. Its values hold double quotes and
    // an apostrophe, which must reach the tables unchanged.
    ReopenWithLanguage("German");
    client = CacheClient();
    // Ordered by code, 423 (Blocked) comes before 486 (Busy), the reverse of the list in the
    // condition.
    EXPECT_EQ(Rows(*client, "select DESCRIPTION from CallFailedCodes where CODE in ('486', '423') order by CODE"),
              QStringList({"Gesperrt l'an", "Besetzt \"laut\""}));
    // The file maps New to Neu, so reading New here shows that the existing status table was left
    // alone.
    EXPECT_EQ(Rows(*client, "select NAME from TaskRealStatuses where ID = 1"), QStringList{"New"});
    // A fresh cache takes the language's names, quotes and all.
    client->CacheDatabase().Exec("drop table TaskRealStatuses");
    client->SeedTaskStatuses();
    EXPECT_EQ(Rows(*client, "select NAME from TaskRealStatuses where ID = 1"), QStringList{"Neu"});
}

// ---- SQL functions -------------------------------------------------------------------

TEST_F(Bitrix24Document, SqlFunctionsOfTheDocument)
{
    auto client = CacheClient();
    // The outer key is table, dot, field; the inner map leads from an item's id to its text.
    client->FieldEnums().insert("Deals.UF_COLOR", {{"5", "Red"}, {"7", "Blue"}, {"8", "Say \"hi\""}});
    struct Case
    {
        QString Expression;
        QString Result;
    };
    // A table name with User at its end finds the entry of the plain table. A list gives its texts
    // in the order of its ids and drops unknown ones: [5,9,7] becomes "Red, Blue". An unknown id
    // alone gives an empty text, but an unknown field or a null id gives NULL. YNtoBoolean is
    // case-sensitive, so a small y is NULL. CalculateWorkTime joins the array in its fourth
    // argument with commas, and text that is not JSON gives an empty result.
    const Case cases[] = {
        {"EnumValue('Deals.UF_COLOR', 5)", "Red"},
        {"EnumValue('DealsUser.UF_COLOR', '7')", "Blue"},
        {"EnumValue('Deals.UF_COLOR', '[5,9,7]')", "Red, Blue"},
        {"EnumValue('Deals.UF_COLOR', '[\"5\", \"7\"]')", "Red, Blue"},
        {"EnumValue('Deals.UF_COLOR', '\"8\"')", "Say \"hi\""},
        {"EnumValue('Deals.UF_COLOR', 9)", ""},
        {"EnumValue('Deals.UF_COLOR', NULL)", "NULL"},
        {"EnumValue('Deals.UF_OTHER', 5)", "NULL"},
        {"YNtoBoolean('Y')", "1"},
        {"YNtoBoolean('N')", "0"},
        {"YNtoBoolean('y')", "NULL"},
        {"YNtoBoolean(NULL)", "NULL"},
        {"CalculateWorkTime(1, 2, 3, '[\"09:00\", 18, \"x\"]', 5)", "09:00,18,x"},
        {"CalculateWorkTime(1, 2, 3, 'none', 5)", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Scalar(*client, "select " + c.Expression), c.Result) << c.Expression.toStdString();
    // The loaders' connection has them too.
    EXPECT_EQ(Rows(*client, "select EnumValue('Deals.UF_COLOR', 7)"), QStringList{"Blue"});
}

// Both documents offer a function of the same name at the same time, so each must look up its own
// enumerations rather than those of whichever document registered last.
TEST_F(Bitrix24Document, TwoPortalsKeepTheirOwnEnumerations)
{
    // Both portal names lead to the one test server. They are added to a copy of the present map
    // so that the hosts already in it keep working, and before the clients are created.
    QHash<QString, QString> hosts = Portal.HostMap();
    hosts.insert("first.example", Portal.BaseUrl());
    hosts.insert("second.example", Portal.BaseUrl());
    TRESTClient::SetHostMap(hosts);
    auto first = CacheClient("first.example");
    auto second = CacheClient("second.example");
    first->FieldEnums().insert("Deals.UF_COLOR", {{"5", "Red"}});
    second->FieldEnums().insert("Deals.UF_COLOR", {{"5", "Green"}});
    EXPECT_EQ(Scalar(*first, "select EnumValue('Deals.UF_COLOR', 5)"), "Red");
    EXPECT_EQ(Scalar(*second, "select EnumValue('Deals.UF_COLOR', 5)"), "Green");
    // Destroying one document must not take the function away from the other, nor leave it
    // pointing at the destroyed one's data.
    first.reset();
    // The second's report, on a connection opened before and one opened after.
    EXPECT_EQ(Scalar(*second, "select EnumValue('Deals.UF_COLOR', 5)"), "Green");
    // With both connections closed, the next reads have to open new ones. The functions must
    // therefore be registered on each open, not once per document.
    second->Connection().Close();
    second->CloseCacheDatabase();
    EXPECT_EQ(Scalar(*second, "select EnumValue('Deals.UF_COLOR', 5)"), "Green");
    EXPECT_EQ(Rows(*second, "select EnumValue('Deals.UF_COLOR', 5)"), QStringList{"Green"});
    // Nothing of the documents is left in the process-wide registry.
    TSqliteConnection plain(":memory:");
    // A connection that belongs to no document does not know the name at all, so the statement
    // itself fails.
    EXPECT_THROW(plain.Exec("select EnumValue('Deals.UF_COLOR', 5)"), ESqliteError);
}

// ---- User fields, lists and JSON rows ----------------------------------------------------

TEST_F(Bitrix24Document, TableUserFieldsOfAnEntity)
{
    auto client = CacheClient();
    TSqliteConnection &db = client->CacheDatabase();
    // Both tables have the same five columns, which the inserts below fill by position: name,
    // type, title, multiple flag and the field's JSON.
    for (const QString table : {"DealFields", "ProductFields"})
        TConnectionHelper::CreateTableFromClass(db, &TB24BaseFieldDefs::StaticModelInfo(), table, true);
    db.Exec(R"(insert into DealFields values ('UF_CRM_COLOR', 'enumeration', 'Colour', 1,
                '{"type":"enumeration","items":[{"ID":"5","VALUE":"Red"},{"ID":"7","VALUE":"Blue"}]}'),
               ('UF_CRM_NOTE', 'string', '', 0, '{}'), ('TITLE', 'string', 'Title', 0, '{}'),
               ('UF_CRM_BAD', 'enumeration', 'Bad', 0, 'not json'))");
    db.Exec(R"(insert into ProductFields values ('PROPERTY_44', 'string', 'Size', 0, '{}'),
               ('UF_X', 'string', 'X', 0, '{}'))");
    // Besides returning the fields, the call fills FieldEnums and UFManager, which are checked
    // further down. TITLE is left out because it is no user field, an empty title falls back to
    // the field's name, and a field with unreadable JSON is still listed but gets no enumeration.
    const auto fields = client->GetTableUserFields("DealFields", "Deals");
    QStringList names;
    // The overload of arg that takes several values accepts strings only, so the flag needs a
    // second call and prints as 1 or 0.
    for (const auto &field : fields)
        names << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(field->Name, field->Title, field->FieldType, field->TableName, field->FromTableName,
                          field->TableTranslated)
                     .arg(field->IsMultiple);
    EXPECT_EQ(names,
              QStringList({"UF_CRM_COLOR|Colour|enumeration|Deals|DealFields|Deal|1",
                           "UF_CRM_NOTE|UF_CRM_NOTE|string|Deals|DealFields|Deal|0",
                           "UF_CRM_BAD|Bad|enumeration|Deals|DealFields|Deal|0"}));
    // The enumeration is filed under the data table, Deals, not under DealFields from which it was
    // read. EnumValue looks it up by that key.
    EXPECT_EQ(client->FieldEnums().value("Deals.UF_CRM_COLOR").value("7"), "Blue");
    EXPECT_FALSE(client->FieldEnums().contains("Deals.UF_CRM_BAD"));
    EXPECT_EQ(client->UFManager().TypeName("UF_CRM_COLOR"), "enumeration");
    // The flag is kept as text here: 1 in the table becomes "true".
    EXPECT_EQ(client->UFManager().UFisMultiple().value("UF_CRM_COLOR"), "true");

    // In the product table the PROPERTY_ prefix marks the fields to take, so UF_X is ignored. The
    // size is asserted first because the next lines index the result.
    const auto products = client->GetTableUserFields("ProductFields", "Products");
    ASSERT_EQ(products.size(), 1u);
    EXPECT_EQ(products[0]->Name, "PROPERTY_44");
    EXPECT_EQ(products[0]->TableTranslated, "Product");
}

TEST_F(Bitrix24Document, UniversalListElements)
{
    auto client = CacheClient();
    // These entries must be in place before the load, since they decide how many values of a
    // property are kept. With true all are kept; with false only the first, so 4 and 5 give 4.
    client->PropFields().insert("ListsElement_12.PROPERTY_T", {0, true});
    client->PropFields().insert("ListsElement_12.PROPERTY_L", {2, true});
    client->PropFields().insert("ListsElement_12.PROPERTY_N", {1, false});
    client->FieldEnums().insert("ListsElement_12.PROPERTY_L", {{"31", "Small"}, {"32", "Large"}});
    // The same definitions create the table and are handed to the load, which keeps the two in
    // step.
    ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
    defs->Add("ID", TSQLiteTypeField::ltInteger, {TConstraintsType::ctPrimaryKey});
    for (const char *name : {"NAME", "PROPERTY_T", "PROPERTY_L", "PROPERTY_N", "PROPERTY_H"})
        defs->Add(name, TSQLiteTypeField::ltText);
    TConnectionHelper::CreateTableFromFDefs(client->CacheDatabase(), "ListsElement_12", defs);
    auto reply = Json(R"({"result":[
        {"ID":"1","NAME":"first","PROPERTY_T":{"101":"a","102":"b"},"PROPERTY_L":{"201":"31","202":"99","203":"32"},
         "PROPERTY_N":{"301":"4","302":"5"},
         "PROPERTY_H":{"401":{"TEXT":"<b>Bold</b> text","TYPE":"HTML"}}},
        {"ID":"2","NAME":"second","PROPERTY_H":{"402":{"TEXT":"<i>kept</i>","TYPE":"TEXT"}},"PROPERTY_T":{}}],
        "total":2})");
    EXPECT_EQ(client->AddOrUpdateList("ListsElement_12", *reply->As<TJsonObject>(), defs), 2);
    // Several values in one cell are joined with "|" too, so "a|b" and "Small|Large" are one
    // column each. Item 99 has no text in the enumeration and is dropped. Tags are removed only
    // when TYPE is HTML, and an empty object gives NULL just as a missing member does.
    EXPECT_EQ(Rows(*client, "select ID, NAME, PROPERTY_T, PROPERTY_L, PROPERTY_N, PROPERTY_H from ListsElement_12"),
              QStringList({"1|first|a|b|Small|Large|4|Bold text", "2|second|NULL|NULL|NULL|<i>kept</i>"}));
}

TEST_F(Bitrix24Document, JsonToTableInsertsOrUpserts)
{
    auto client = CacheClient();
    // JsonToTable is given neither a table nor a type, so the current model must be set before it
    // is called.
    client->SetCurrentModel(B24ModelClass<TB24Department>());
    TConnectionHelper::CreateTableFromClass(client->CacheDatabase(), &TB24Department::StaticModelInfo(), "Departments",
                                            false);
    auto array = Json(R"([{"ID":"1","NAME":"Sales"},{"ID":"2","NAME":"Support"}])");
    EXPECT_EQ(client->JsonToTable(array.get(), QString(), 0), 2);
    // Each member of the outer object is looked at in turn. cmd0 has "items", so the array inside
    // is loaded; cmd1 has none and is itself taken as a row; cmd2 is a number and is skipped. That
    // makes 2 rows, one of which renames department 2.
    auto byMember = Json(R"({"cmd0":{"items":[{"ID":"2","NAME":"Service"}]},"cmd1":{"ID":"3","NAME":"Board"},
                             "cmd2":5})");
    EXPECT_EQ(client->JsonToTable(byMember.get(), "items", 2), 2);
    EXPECT_EQ(Rows(*client, "select ID, NAME from Departments order by ID"),
              QStringList({"1|Sales", "2|Service", "3|Board"}));
    auto ignored = Json(R"([{"ID":"4","NAME":"Nobody"}])");
    // With 1 as the last argument the row is counted but not written: the call returns 1, yet the
    // table still holds 3 rows.
    EXPECT_EQ(client->JsonToTable(ignored.get(), QString(), 1), 1);
    EXPECT_EQ(Rows(*client, "select count(*) from Departments"), QStringList{"3"});
}

// ---- Links, names, cells -------------------------------------------------------------

TEST_F(Bitrix24Document, RecordLinksOnThePortal)
{
    auto client = NewClient();
    TGridArrayWrapper &grid = client->DataObj();
    const QList<QPair<QString, QString>> columns{
        {"Deals", "ID"},     {"Users", "ID"},    {"Tasks", "ID"}, {"Activities", "ID"},
        {"Customers", "ID"}, {"Deals", "TITLE"}, {"", "ID"},
    };
    for (int i = 0; i < columns.size(); ++i)
        grid.SetColumnParams(i, columns[i].second, TFieldType::ftUnknown, columns[i].second, columns[i].first);
    const QString host = Portal.Portal;
    struct Case
    {
        int Column;
        int Value;
        QString Url; // empty: no link
    };
    // A link needs the ID column of a table that has a page on the portal. Activities, Customers,
    // a TITLE column and a column without a table have none, and -1 and 7 lie outside columns 0 to
    // 6. A value of -1 leaves the %d in place, which gives a template to fill in later.
    const Case cases[] = {
        {0, 15, "https://" + host + "/crm/deal/show/15/"},
        {0, -1, "https://" + host + "/crm/deal/show/%d/"},
        {1, 3, "https://" + host + "/company/personal/user/3/"},
        {2, 8, "https://" + host + "/company/personal/user/0/tasks/task/view/8/"},
        {3, 8, ""},
        {4, 8, ""},
        {5, 8, ""},
        {6, 8, ""},
        {-1, 8, ""},
        {7, 8, ""},
    };
    for (const Case &c : cases) {
        QString url;
        // The return value is checked in each case, the text only where a link is expected.
        EXPECT_EQ(client->TryPKColumnValueToUrl(c.Column, c.Value, url), !c.Url.isEmpty()) << c.Column;
        if (!c.Url.isEmpty())
            EXPECT_EQ(url, c.Url) << c.Column;
    }
    // A path of the source: on the portal's host, whatever it holds.
    for (const QPair<QString, QString> &path :
         {QPair<QString, QString>{"company/lists/12/element/0", "company/lists/12/element/0"},
          {"//evil.example/x?y#z", "//evil.example/x%3Fy%23z"},
          {"@evil.example:80", "%40evil.example%3A80"}}) {
        // Column 5 had no link above; a path set on the source gives it one. Characters that would
        // start a query, a fragment or a user part are percent-encoded, so they remain part of the
        // path.
        client->Params()->URL = path.first;
        QString url;
        ASSERT_TRUE(client->TryPKColumnValueToUrl(5, 4, url));
        EXPECT_EQ(url.toStdString(), ("https://" + host + "/" + path.second + "/4/").toStdString());
        // Parsing the finished link again confirms that the path cannot change the host.
        EXPECT_EQ(QUrl(url).host(), host);
    }
    // Without a portal there is no host to link to.
    auto bare = std::make_unique<TB24Client>();
    // This is the same kind of column that gave a link in the first case, so only the missing
    // portal makes the difference.
    bare->DataObj().SetColumnParams(0, "ID", TFieldType::ftUnknown, "ID", "Deals");
    QString url;
    EXPECT_FALSE(bare->TryPKColumnValueToUrl(0, 1, url));
}

TEST_F(Bitrix24Document, BundleNames)
{
    auto client = NewClient();
    using E = TzkEntityType;
    using H = TzkEntityBundle::THierarchy;
    struct Case
    {
        E Type, SubType;
        H Hierarchy;
        QString Name;
    };
    // The master table's name takes in the subtype after an underscore, and Void adds nothing.
    // Asked for the subtype, the same bundle gives Contacts alone.
    const Case cases[] = {
        {E::Deals, E::Void, H::MasterTable, "Deals"},
        {E::EventsRealExisted, E::Leads, H::MasterTable, "Events_Leads"},
        {E::EventsRealExisted, E::Deals, H::MasterTable, "Events_Deals"},
        {E::EventsRealExisted, E::Void, H::MasterTable, "Events"},
        {E::Deals, E::Contacts, H::MasterTable, "Deals_Contacts"},
        {E::Deals, E::Contacts, H::SubType, "Contacts"},
    };
    for (const Case &c : cases) {
        const TzkEntityBundle bundle = TzkEntityBundle::Create(c.Type, c.SubType, TzkReportSpecification::Plain);
        EXPECT_EQ(client->EntityBundleToTableName(bundle, c.Hierarchy), c.Name) << c.Name.toStdString();
    }
    // Leaving the hierarchy out gives the main table's name.
    EXPECT_EQ(
        client->EntityBundleToTableName(TzkEntityBundle::Create(E::Leads, E::Void, TzkReportSpecification::Plain)),
        "Leads");
}

TEST_F(Bitrix24Document, BooleanCellsFromYAndN)
{
    auto client = NewClient();
    TGridArrayWrapper &grid = client->DataObj();
    grid.SetColumnParams(0, "CLOSED", TFieldType::ftBoolean, "CLOSED", "Deals");
    grid.SetColumnParams(1, "TITLE", TFieldType::ftString, "TITLE", "Deals");
    const QStringList values{"Y", "N", "1", "0", "maybe"};
    grid.GrowRows(int(values.size()));
    // Row 0 is for the headers, so the values go to rows 1 to 5.
    for (int r = 0; r < values.size(); ++r) {
        grid.SetCells(r + 1, 0, values[r]);
        grid.SetCells(r + 1, 1, values[r]);
    }
    // Both columns are formatted although only the first is boolean: the call must leave a text
    // column alone even when its cells hold Y or 1.
    for (int r = 1; r <= values.size(); ++r)
        for (int c = 0; c < 2; ++c)
            client->FormatBoolCell(r, c);
    QStringList shown, titles;
    for (int r = 1; r <= values.size(); ++r) {
        shown << grid.GetCells(r, 0);
        titles << grid.GetCells(r, 1);
    }
    // Y and 1 become a check mark, N and 0 an empty box, and any other text stays as it was.
    EXPECT_EQ(shown,
              QStringList({QString(QChar(0x2714)), QString(QChar(0x2610)), QString(QChar(0x2714)),
                           QString(QChar(0x2610)), "maybe"}));
    EXPECT_EQ(titles, values);
}

TEST_F(Bitrix24Document, UsersForTheWriters)
{
    auto client = CacheClient();
    TConnectionHelper::CreateTableFromClass(client->CacheDatabase(), &TB24User::StaticModelInfo(), "Users", false);
    client->CacheDatabase().Exec("insert into Users (ID, LAST_NAME, NAME) values (1, 'Smith', 'Ann'), (7, NULL, 'Bo')");
    client->FillUsers();
    EXPECT_EQ(client->Users().value("1"), "Smith Ann");
    // User 7 has no last name and gets an empty text, not "Bo". A missing key would read as empty
    // too, so the size of 2 below is what shows that the entry exists in the load context.
    EXPECT_EQ(client->Users().value("7"), "");
    EXPECT_EQ(client->LoadContext().UserNames().value("1"), "Smith Ann");
    EXPECT_EQ(client->LoadContext().UserNames().size(), 2);
}

// ---- Reload --------------------------------------------------------------------------

TEST_F(Bitrix24Document, ReloadWithoutASessionAsksTheDialog)
{
    // The outcome is the same whether the dialog refuses or accepts, because accepting it here
    // brings no token. The state is reset in each round, so the count of 1 is per Reload.
    for (const bool relogin : {false, true}) {
        DialogState = {};
        DialogState.ReloginResult = relogin;
        auto client = NewClient();
        client->SetSQL("select ID, NAME from TaskRealStatuses");
        Portal.Server().ClearRequests();
        // Signed in again but without a token: the session check fails.
        EXPECT_FALSE(client->Reload());
        EXPECT_EQ(DialogState.Relogins, 1);
        EXPECT_TRUE(Methods().isEmpty());
        EXPECT_EQ(client->DataObj().RowCount(), 0);
    }
    // No dialog registered: nothing happens.
    TDataManager::UnInitialize();
    // This client has a session, so the refusal can come only from the missing dialog.
    auto client = SignedInClient();
    EXPECT_FALSE(client->Reload());
    EXPECT_TRUE(Methods().isEmpty());
}

TEST_F(Bitrix24Document, ReloadRunsTheReportOverTheCache)
{
    // The client is signed in but not prepared: Reload itself has to open the cache and seed the
    // tables before the report can find its rows.
    auto client = SignedInClient();
    client->SetSQL("select ID, NAME from TaskRealStatuses where ID <= 2");
    ASSERT_TRUE(client->Reload());
    EXPECT_EQ(DialogState.Relogins, 0);
    // Only the session check and the profile are requested, since the table in the statement is
    // filled locally.
    EXPECT_EQ(Methods(), QStringList({"app.info", "profile"}));
    EXPECT_EQ(Grid(*client), QStringList({"ID|NAME", "1|New", "2|Pending"}));

    // A refused session check: False, the grid as it was.
    Portal.AddFault({"app.info", 1, 401, "invalid_token", "The access token provided is invalid."});
    // This statement would give one column and seven rows. The old two columns still being there
    // shows that nothing was replaced.
    client->SetSQL("select ID from TaskRealStatuses");
    EXPECT_FALSE(client->Reload());
    EXPECT_EQ(Grid(*client), QStringList({"ID|NAME", "1|New", "2|Pending"}));
}

TEST_F(Bitrix24Document, TheCacheOnlyReloadSendsNothing)
{
    auto client = SignedInClient();
    client->SetSQL("select CODE from CallFailedCodes where CODE like '60%'");
    // This load leaves a filled cache behind for the second document.
    ASSERT_TRUE(client->Reload());
    Portal.Server().ClearRequests();

    auto offline = NewClient();
    // The second client has no session, so this flag is what lets Reload go straight to the cached
    // tables without asking for a sign-in.
    offline->Params()->IsOnlyDataBase = true;
    offline->SetSQL("select CODE, DESCRIPTION from CallFailedCodes where CODE like '60%' order by CODE");
    ASSERT_TRUE(offline->Reload());
    EXPECT_EQ(Portal.Server().RequestCount(), 0);
    EXPECT_EQ(Grid(*offline), QStringList({"CODE|DESCRIPTION", "603|Rejected", "603-S|Call canceled"}));
}

TEST_F(Bitrix24Document, ACancelledReloadKeepsTheGridAndTheNextLoadStartsAfresh)
{
    auto client = SignedInClient();
    client->SetSQL("select ID from TaskRealStatuses where ID = 1");
    ASSERT_TRUE(client->Reload());
    const QStringList before = Grid(*client);

    // Declared after the client, so it is destroyed first. The client holds its address and the
    // callback refers to it, which is why both are taken away again before the test ends.
    TFeedback feedback(false);
    client->SetFeedback(&feedback);
    // Cancelling from the first status message stops the load while it is under way.
    client->SetOnStatus([&](const QString &) { feedback.Cancel(); });
    client->SetSQL("select ID from TaskRealStatuses");
    // A cancelled load throws, whereas a refused session returns false; callers have to handle
    // both.
    EXPECT_THROW(client->Reload(), ELoadCancelled);
    EXPECT_EQ(Grid(*client), before);

    // The transport's cancel of the dialog, from an earlier load, is over too.
    client->SetFeedback(nullptr);
    client->SetOnStatus({});
    client->Api().SetIsCanceled(true);
    ASSERT_TRUE(client->Reload());
    // One header row and the seven statuses.
    EXPECT_EQ(Grid(*client).size(), 8);
}
