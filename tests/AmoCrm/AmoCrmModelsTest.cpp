/*
 * Checks how account data moves from JSON replies into database tables and from there into typed
 * objects. The first tests cover model descriptions, the link hash, element types, date reading
 * and record filling without a database. The AmoModels tests run models against the fixture's
 * database and fake account: a page or a whole load becomes rows, which are read back as text
 * joined by "|". State carries over inside a test, since the newest stored change dates the next
 * request and the user-field table is built from definitions stored before it. Note rows are
 * finally loaded as objects and turned into pipeline events.
 */
#include "AmoFixture.h"

#include "AmoCrm/AmoCrm.Types.DbScheme.h"
#include "Crm/Crm.PipeLineReporter.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkFormat.h"

#include <gtest/gtest.h>

namespace {

// The caller owns the parsed value. A temporary passed as *Json(...) lives until the end of the
// full statement, which is long enough for Create to read it; pages used over several statements
// are kept in a variable.
std::unique_ptr<TJsonValue> Json(const char *AText)
{
    return ParseJson(QByteArray(AText));
}

} // namespace

// Pins the table, request and progress text that a model class carries in its description. The
// loads further down depend on these values: the JSON path picks the records out of the reply, and
// the extra parameters end up in the query, as "with=catalog_elements_links" does for customers.
TEST(AmoModelDescriptions, EveryModelNamesItsTableResourceAndProgress)
{
    struct Case
    {
        TModelClass Class;
        const char *Table;
        bool Recreate;
        const char *Method;
        const char *Path;
        const char *Params;
        bool IsList;
        const char *Status;
    };
    // CustomerCustomFields is the one entry with the recreate flag set. TAmoAccount closes the
    // table as the empty case: a class without a table or request gives empty texts and false
    // flags, not an error.
    const Case cases[] = {
        {ModelClass<TAmoUser>(), "Users", false, "/api/v2/account?with=users", "_embedded.users", "", false,
         "Getting users"},
        {ModelClass<TAmoGroup>(), "Groups", false, "/api/v2/account?with=groups", "_embedded.groups", "", false,
         "Getting groups"},
        {ModelClass<TAmoTaskType>(), "TaskTypes", false, "/api/v2/account?with=task_types", "_embedded.task_types", "",
         false, "Getting task types"},
        {ModelClass<TAmoCustomer>(), "Customers", false, "/api/v2/customers", "_embedded.items",
         "with=catalog_elements_links", true, "Getting customer list"},
        {ModelClass<TAmoCustomerCustomFields>(), "CustomerCustomFields", true, "/api/v2/account?with=custom_fields",
         "_embedded.custom_fields.customers", "", false, "Getting custom customer list"},
        {ModelClass<TAmoCustomerPeriod>(), "CustomerPeriods", false, "/api/v2/customers_periods", "_embedded.items", "",
         false, "Getting customer periods"},
        {ModelClass<TAmoTransaction>(), "Transactions", false, "/api/v2/transactions", "_embedded.items", "", true,
         "Getting transaction list"},
        {ModelClass<TAmoCatalog>(), "Catalogs", false, "/api/v2/catalogs", "_embedded.items", "", false,
         "Getting catalogs"},
        {ModelClass<TAmoEvents>(), "Events", false, "/api/v2/events", "_embedded.events", "", true,
         "Getting event list"},
        {ModelClass<TAmoNote>(), "Notes", false, "/api/v2/notes", "_embedded.items", "", true, "Getting notes list"},
        {ModelClass<TAmoAccount>(), "", false, "", "", "", false, ""},
    };
    for (const Case &c : cases) {
        const TDescriptionModel d = TDescriptionModel::ParseModelFromClass(c.Class);
        EXPECT_EQ(d.FTableName, c.Table) << c.Class->Name;
        EXPECT_EQ(d.FTableRecreate, c.Recreate) << c.Class->Name;
        EXPECT_EQ(d.FApiMethod, c.Method) << c.Class->Name;
        EXPECT_EQ(d.FJsonPath, c.Path) << c.Class->Name;
        EXPECT_EQ(d.FUrlParams, c.Params) << c.Class->Name;
        EXPECT_EQ(d.FIsGetList, c.IsList) << c.Class->Name;
        EXPECT_EQ(d.FStatusText, c.Status) << c.Class->Name;
        // Only customers keep their custom field values in a table of their own, so the expected
        // value is worked out from the class instead of taking a column in the case table.
        EXPECT_EQ(d.IsNeedFillUserFields(), c.Class == ModelClass<TAmoCustomer>()) << c.Class->Name;
    }
    // The customer description ties three things together: the model holding the field
    // definitions, the key column of the value table and the name of that table.
    // CreateUserFieldsTable and WriteUserFieldValues are tested below against these same names.
    const TDescriptionModel customers = TDescriptionModel::ParseModelFromClass(ModelClass<TAmoCustomer>());
    EXPECT_EQ(customers.FUF_ModelClass, ModelClass<TAmoCustomerCustomFields>());
    EXPECT_EQ(customers.FUF_ID_Name, "customer_id");
    EXPECT_EQ(customers.FUF_TableName, "CustomerUserFields");
}

// The hash starts at 0; for each character it is rotated left by 5 bits and combined with the
// character code by exclusive or. For "12": 49 rotated gives 1568, and 1568 xor 50 is 1554. The
// values must stay stable because the hash is stored in CustomerProducts.
TEST(AmoLinkHash, TheKeyTextIsHashedByRotationAndExclusiveOr)
{
    struct Case
    {
        QString Text;
        int Hash;
    };
    // "ф1" shows that letters are raised to upper case beyond ASCII too: "Ф" is code 1060, 1060 *
    // 32 = 33920, and xor 49 gives 33969. Nine characters push bits past the 32-bit width, so that
    // result wraps and comes out negative as a signed int. An empty text leaves the start value 0.
    const Case cases[] = {{"12", 1554}, {QString::fromUtf8("ф1"), 33969}, {"123456789", -1421087835}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(AmoStringHash(c.Text), c.Hash) << c.Text.toStdString();
    // Keys that differ only in case share one hash, so the hash alone cannot tell them apart.
    EXPECT_EQ(AmoStringHash("ab"), AmoStringHash("AB"));
}

// Element type 2 and Leads are the pair that converts in both directions. Another value must raise
// an error that names it, so that a contact or a company is not silently taken for a lead.
TEST(AmoElementTypes, OnlyLeadsMapBothWays)
{
    EXPECT_EQ(AmoElementTypeToEntityType(2), TzkEntityType::Leads);
    EXPECT_EQ(EntityTypeToAmoElementType(TzkEntityType::Leads), 2);
    try {
        // ADD_FAILURE is reached only if the call returns. It records a failure without throwing,
        // so the catch block below cannot swallow it.
        AmoElementTypeToEntityType(5);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TAmoCrmClient.ElementTypeIdToZkEntityType Integer.5 is not supported");
    }
    try {
        EntityTypeToAmoElementType(TzkEntityType::Deals);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TAmoCrmClient.ZkEntityTypeToAmoEntityTypeId TzkEntityType.Deals is not supported");
    }
}

// ReadAsDateTime moves to the next token itself and then converts it. An integer is taken as Unix
// seconds and the token becomes Date; other tokens give 0 and keep their own type, so the caller
// can still see what was there.
TEST(AmoJsonReader, AnIntegerIsAUnixTimeAndAnythingElseNoDate)
{
    TzkJsonTextReader reader(R"([1700000000, "2024-01-01", 1.5, null, {"a": 1}])");
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::StartArray);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", reader.ReadAsDateTime()), "2023-11-14 22:13:20");
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::Date);
    EXPECT_EQ(reader.ReadAsDateTime(), 0);
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::String);
    EXPECT_EQ(reader.ReadAsDateTime(), 0);
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::Float);
    EXPECT_EQ(reader.ReadAsDateTime(), 0);
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::Null);
    EXPECT_EQ(reader.ReadAsDateTime(), 0);
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::StartObject);
    // For an object the reader stops at its start and leaves the content unread. The caller has to
    // skip it, or the next read would land on the member "a" instead of after the object.
    reader.Skip();
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::EndObject);
    // This read takes the closing bracket of the array. The date read after it finds the end of
    // the input and gives 0 with the token None, not an error.
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.ReadAsDateTime(), 0);
    EXPECT_EQ(reader.TokenType(), TzkJsonTextReader::TToken::None);

    // The second argument switches the conversion away from UTC. The expected value comes from the
    // same conversion with the same flag, because a fixed text would hold only in one time zone.
    TzkJsonTextReader local("[1700000000]", false);
    local.Read();
    EXPECT_EQ(local.ReadAsDateTime(), TzkSysUtils::UnixToDateTime(1700000000, false));
}

// Members are matched by column name at the top level of the object. The "id" inside "_embedded"
// is there to show that a nested member of the same name does not overwrite the 5 already read.
TEST(AmoRecords, ARecordIsFilledFromTheMembersOfItsColumnNames)
{
    const auto account = TAmoCrmApiBase::Create<TAmoAccount>(*Json(
        R"({"id": 5, "name": "Shop", "subdomain": "test", "timezone": "Europe/Moscow", "timezone_offset": "+03:00",
            "language": "ru", "_embedded": {"id": 9}})"));
    EXPECT_EQ(account->Id, 5);
    EXPECT_EQ(account->Name, "Shop");
    EXPECT_EQ(account->Subdomain, "test");
    EXPECT_EQ(account->TimeZone, "Europe/Moscow");
    EXPECT_EQ(account->TimeZoneOffset, "+03:00");
    EXPECT_EQ(account->Language, "ru");

    // Two dates here are no integers and become 0. "next_date" is an object, which must be skipped
    // as a whole: "next_price" follows it, and the 70 is read only if the reader stands behind
    // that object again.
    const auto customer = TAmoCrmApiBase::Create<TAmoCustomer>(*Json(
        R"({"id": 3, "updated_at": 1700000000, "created_at": "2024-01-01", "next_date": {"x": 1}, "next_price": 70})"));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", customer->Updated_At), "2023-11-14 22:13:20");
    EXPECT_EQ(customer->Created_At, 0);
    EXPECT_EQ(customer->NextDate, 0);
    EXPECT_EQ(customer->NextPrice, 70);

    // The params are never taken from JSON.
    const auto note = TAmoCrmApiBase::Create<TAmoNote>(*Json(R"({"id": 4, "params": {"STATUS_NEW": 1}})"));
    EXPECT_EQ(note->Id, 4);
    EXPECT_TRUE(note->FParamsJSON.isEmpty());
}

// Adds one helper to the common fixture: a model wired to the test's database, API and load
// context.
class AmoModels : public AmoFixture
{
protected:
    template <class T>
    std::unique_ptr<T> Model()
    {
        // The model gets the address of the client's load context, not a setting of its own, so a
        // time zone offset set on the client is the one the model works with. The client must
        // therefore outlive the model.
        auto model = TAmoCrmApiBase::Create<T>(Db(), Api());
        model->SetLoadContext(&Client->LoadContext());
        return model;
    }
};

// Covers the errors raised for a missing description or a missing way to create a record. The
// messages are compared word for word, so their spelling is part of what is pinned here.
TEST_F(AmoModels, AModelNamesWhatItLacks)
{
    // A group made by the default constructor carries no description, so asking for its table
    // fails even though the class does name "Groups". Models for real work come from Create with
    // the database and the API.
    TAmoGroup group;
    try {
        group.TableName();
        ADD_FAILURE();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "FDesc.TableName не может быть путым! Надо добавить аттрибут TableName!");
    }
    // Here the description is present but has no user-field part, which gives a separate error.
    // The customer field definitions do have that part and name the same value table as the
    // customers.
    const auto groups = Model<TAmoGroup>();
    try {
        groups->UF_TableName();
        ADD_FAILURE();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "FDesc.UF_TableName не может быть путым! Надо добавить аттрибут UserFields!");
    }
    EXPECT_EQ(Model<TAmoCustomerCustomFields>()->UF_TableName(), "CustomerUserFields");
    EXPECT_TRUE(Model<TAmoCustomerCustomFields>()->IsUserFields());
    try {
        TAmoDictionary<TAmoCustomField> fields;
        fields.LoadFromDB("CustomerCustomFields", Db(), "");
        // A record is made from a query only when there is a row to read. The insert gives the
        // second load such a row, and TAmoCustomField has no constructor for it.
        Db().Exec("INSERT INTO CustomerCustomFields(id, name) VALUES(1, 'x')");
        fields.LoadFromDB("CustomerCustomFields", Db(), "");
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().endsWith("Create(AQuery: TFDQuery) is not implemented")) << e.Message().toStdString();
    }
}

// A page may come as an array or as an object keyed by id. In the object form the members' values
// are the records, and WritePage returns how many it wrote, 2 here.
TEST_F(AmoModels, APageGivenAsAnObjectIsWrittenLikeAnArrayAndTagsAreJoined)
{
    const auto groups = Model<TAmoGroup>();
    auto page = Json(R"({"7": {"id": 7, "name": "North"}, "9": {"id": 9, "name": "South"}})");
    EXPECT_EQ(groups->WritePage(*page), 2);
    EXPECT_EQ(Rows("select id, name from Groups order by id"), QStringList({"7|North", "9|South"}));
    // Merged by the key: a record again replaces its row.
    page = Json(R"([{"id": 9, "name": "South-East"}])");
    groups->WritePage(*page);
    EXPECT_EQ(Rows("select id, name from Groups order by id"), QStringList({"7|North", "9|South-East"}));

    const auto customers = Model<TAmoCustomer>();
    page = Json(R"([{"id": 1, "tags": [{"id": 4, "name": "a"}, {"id": 5, "name": "b"}]}])");
    customers->WritePage(*page);
    // The tags arrive as objects but are stored in one text column, by name only and with ", "
    // between them; their ids are dropped.
    EXPECT_EQ(Row("select tags from Customers"), "a, b");

    page = Json(R"([{"id": 1}, 5])");
    // An element that is no object stops the page with an exception instead of being passed over.
    EXPECT_THROW(groups->WritePage(*page), EInvalidCast);
}

// Follows the change date through two loads. The stored time is in the account's zone, so it must
// be turned back to UTC before it goes into the If-Modified-Since header; one second is then taken
// off, so that a change made in the same second as the newest row is asked for again.
TEST_F(AmoModels, ADownloadAsksFromTheNewestStoredChangeInUtcLessASecond)
{
    // With three hours of offset 1700000000, which is 22:13:20 UTC, is stored as 01:13:20 of the
    // next day. TableLastUpdated takes the three hours off again.
    Client->LoadContext().SetTimeZoneOffset(3);
    Account.SetRecords("/api/v2/transactions", "items",
                       {QJsonObject{{"id", 1}, {"updated_at", 1700000000}, {"price", 10}},
                        QJsonObject{{"id", 2}, {"updated_at", 1600000000}, {"price", 20}}});
    const auto transactions = Model<TAmoTransaction>();
    transactions->ExecuteLoad();
    // An empty table has the change date 0, which is midnight of 30 December 1899; less a second
    // that is the evening before. The offset is not applied to this zero date.
    EXPECT_EQ(Account.IfModifiedSince().front(), "Fri, 29 Dec 1899 23:59:59");
    EXPECT_EQ(Row("select updated_at from Transactions where id = 1"), "2023-11-15 01:13:20");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", transactions->TableLastUpdated("Transactions")),
              "2023-11-14 22:13:20");
    // Dropping the earlier requests makes front() the first request of the second load. The newest
    // of the two stored rows decides the date: 22:13:20 less a second is 22:13:19.
    Account.Server().ClearRequests();
    transactions->ExecuteLoad();
    EXPECT_EQ(Account.IfModifiedSince().front(), "Tue, 14 Nov 2023 22:13:19");
    EXPECT_TRUE(transactions->IsLoaded());

    // Without "updated_at" the whole table comes every time.
    Account.Server().ClearRequests();
    Account.SetReply("/api/v2/account", "with=groups", R"({"_embedded":{"groups":[{"id":1,"name":"A"}]}})");
    const auto groups = Model<TAmoGroup>();
    EXPECT_EQ(groups->TableLastUpdated("Groups"), 0);
    for (int i = 0; i < 2; ++i)
        groups->ExecuteLoad();
    EXPECT_EQ(Account.IfModifiedSince(), QStringList({"Fri, 29 Dec 1899 23:59:59", "Fri, 29 Dec 1899 23:59:59"}));
    EXPECT_EQ(Account.Targets(), QStringList({"/api/v2/account?with=groups", "/api/v2/account?with=groups"}));
}

// Builds the value table from the stored definitions: the key column first, then a column "UF_"
// plus the field id for each definition, typed by field_type. Here 6 gives DATETIME, 4 TEXT, 2
// REAL and 3 BOOLEAN.
TEST_F(AmoModels, TheUserFieldTableFollowsTheFieldDefinitions)
{
    // Not used again by name. It stands for the definitions side of the pair, whose table has to
    // exist before the insert below.
    const auto definitions = Model<TAmoCustomerCustomFields>();
    const auto customers = Model<TAmoCustomer>();
    QStringList titles;
    // The column names hold only ids, so the readable field name is passed out through this
    // callback as "table.column" with its title. The list outlives the calls that fill it.
    customers->SetOnSetTitleField(
        [&titles](const QString &AField, const QString &ATitle) { titles << AField + "=" + ATitle; });
    Db().Exec("INSERT INTO CustomerCustomFields(id, name, field_type) VALUES(10, 'Paid', 6), (11, 'Note', 4), "
              "(12, 'Sum', 2), (13, 'Flag', 3)");
    customers->CreateUserFieldsTable("CustomerCustomFields");
    EXPECT_EQ(
        Rows("select name, type, pk from pragma_table_info('CustomerUserFields')"),
        QStringList({"customer_id|INTEGER|1", "UF_10|DATETIME|0", "UF_11|TEXT|0", "UF_12|REAL|0", "UF_13|BOOLEAN|0"}));
    EXPECT_EQ(titles,
              QStringList({"CustomerUserFields.UF_10=Paid", "CustomerUserFields.UF_11=Note",
                           "CustomerUserFields.UF_12=Sum", "CustomerUserFields.UF_13=Flag"}));

    // Values: several joined by "|", a field without values left out.
    auto page = Json(R"([{"id": 1, "custom_fields": [
        {"id": 11, "values": [{"value": "x"}, {"value": "y"}]},
        {"id": 12, "values": [{"value": "12.5"}]},
        {"id": 10, "values": []}]}, {"id": 2}])");
    customers->WriteUserFieldValues(*page);
    // Rows joins columns with the same "|" that joins several values, so "x|y" is the single
    // column UF_11. Customer 2 has no custom fields and still gets a row, with NULL in the value
    // columns.
    EXPECT_EQ(Rows("select customer_id, UF_10, UF_11, UF_12 from CustomerUserFields order by customer_id"),
              QStringList({"1|NULL|x|y|12.5", "2|NULL|NULL|NULL"}));

    // The same fields keep the rows; another set makes the table again.
    customers->CreateUserFieldsTable("CustomerCustomFields");
    EXPECT_EQ(Row("select count(*) from CustomerUserFields"), "2");
    // One definition less means another set of columns, so the table is made anew and its two rows
    // are gone. Four columns remain: the key and the fields 10, 11 and 12.
    Db().Exec("DELETE FROM CustomerCustomFields WHERE id = 13");
    customers->CreateUserFieldsTable("CustomerCustomFields");
    EXPECT_EQ(Row("select count(*) from CustomerUserFields"), "0");
    EXPECT_EQ(Row("select count(*) from pragma_table_info('CustomerUserFields')"), "4");

    try {
        customers->CreateUserFieldsTable("Missing");
        ADD_FAILURE();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "Такой таблицы[Missing] не существеут!");
    }
}

// Runs a whole customer load. The definitions have to be refreshed before the value table is made
// and before values are written, or a field such as 11 would have no column to go into.
TEST_F(AmoModels, CustomersLoadTheirFieldsFirstThenValuesAndProductLinks)
{
    Account.SetRecords(
        "/api/v2/customers", "items",
        {QJsonObject{{"id", 1},
                     {"name", "Anna"},
                     {"updated_at", 1700000000},
                     {"contacts", QJsonObject{{"id", QJsonArray{31, 32}}}},
                     {"company", QJsonObject{{"id", 77}}},
                     {"custom_fields",
                      QJsonArray{QJsonObject{{"id", 11}, {"values", QJsonArray{QJsonObject{{"value", "vip"}}}}}}},
                     {"_embedded",
                      QJsonObject{{"catalog_elements_links",
                                   QJsonArray{QJsonObject{{"id", 2}, {"catalog_id", 5}, {"quantity", 3}},
                                              QJsonObject{{"id", 2}, {"catalog_id", 5}, {"quantity", 4}}}}}}},
         QJsonObject{{"id", 12},
                     {"name", "Boris"},
                     {"updated_at", 1700000100},
                     {"_embedded", QJsonObject{{"catalog_elements_links", QJsonArray{QJsonObject{{"id", 3}}}}}}},
         QJsonObject{{"id", 13}, {"name", "Vera"}, {"updated_at", 1700000200}}});
    // Made first because the callback below writes into CustomerCustomFields, so that table must
    // be there by then.
    const auto definitions = Model<TAmoCustomerCustomFields>();
    const auto customers = Model<TAmoCustomer>();
    QStringList loads;
    // Stands in for the owner of the models. The customer load asks for the table by name and goes
    // on with whatever definitions are stored when the callback returns.
    customers->SetOnLoadTables([&](const QStringList &ATables) {
        loads << ATables;
        // What the document's load of the definitions leaves.
        Db().Exec("INSERT OR REPLACE INTO CustomerCustomFields(id, name, field_type) VALUES(11, 'Class', 1)");
    });
    QList<int> progress;
    customers->SetOnStatusMessage([&](const QString &AText, int AProgress, int) {
        if (AText == "Getting customer list")
            progress << AProgress;
    });
    customers->ExecuteLoad();
    EXPECT_EQ(loads, QStringList({"CustomerCustomFields"}));
    // One message comes at the start with 0 and one after the page with the 3 records written.
    // Messages with other texts are left out by the filter above.
    EXPECT_EQ(progress, QList<int>({0, 3}));
    EXPECT_EQ(Account.Targets().front(), "/api/v2/customers?with=catalog_elements_links&limit_rows=500&limit_offset=0");
    // The contacts come as a list but the column takes one id, so 31 is kept and 32 dropped.
    // Customers without contacts or a company get NULL, not 0.
    EXPECT_EQ(Rows("select id, name, contacts, company from Customers order by id"),
              QStringList({"1|Anna|31|77", "12|Boris|NULL|NULL", "13|Vera|NULL|NULL"}));
    EXPECT_EQ(Rows("select customer_id, UF_11 from CustomerUserFields order by customer_id"),
              QStringList({"1|vip", "12|NULL", "13|NULL"}));
    // One row per customer and element: a repeated link replaces its row; "1"+"23" is not "12"+"3".
    EXPECT_EQ(Rows("select customer_id, id, catalog_id, quantity from CustomerProducts order by customer_id"),
              QStringList({"1|2|5|4", "12|3|NULL|NULL"}));
    // The key is hashed with "_" between the customer id and the element id, which keeps pairs
    // such as 1 with 23 and 12 with 3 apart.
    EXPECT_EQ(Row("select hash from CustomerProducts where customer_id = 1"), QString::number(AmoStringHash("1_2")));
}

// Events are asked for in pages of 50 while the API's own limit is 500. The limit belongs to the
// shared API object, so the load must restore it or the next model would page by 50 as well.
TEST_F(AmoModels, EventsComeInPagesOf50AndThePageSizeIsPutBack)
{
    QList<QJsonObject> events;
    for (int i = 1; i <= 120; ++i)
        events.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)},
                                  {"type", "lead_added"},
                                  {"entity", QJsonObject{{"type", "lead"}, {"id", i}, {"name", "L"}}},
                                  {"created_at", 1700000000}});
    Account.SetRecords("/api/v2/events", "events", events);
    const auto model = Model<TAmoEvents>();
    model->ExecuteLoad();
    QStringList limits;
    for (const FakeHttpRequest &r : Account.ApiRequests())
        limits << r.QueryValue("limit_rows") + "@" + r.QueryValue("limit_offset");
    // 120 events fill two pages and leave 20 for the third. The short page does not end the load;
    // the empty one at offset 150 does.
    EXPECT_EQ(limits, QStringList({"50@0", "50@50", "50@100", "50@150"}));
    EXPECT_EQ(Row("select count(*), max(entity_id) from Events"), "120|120");
    // The members of the nested "entity" object are spread over columns of their own,
    // "entity_type" and "entity_name".
    EXPECT_EQ(Row("select entity_type, entity_name from Events where id = 'e7'"), "lead|L");
    EXPECT_EQ(Api().MaxRowLimit(), 500);

    // Also after a failed load.
    Account.SetReply("/api/v2/events", "limit_offset", R"({"_embedded":{"events":[1]}})");
    // The element 1 is no object, so the load is broken off in the middle of a page. The limit has
    // to be put back on this path too.
    EXPECT_THROW(model->ExecuteLoad(), EInvalidCast);
    EXPECT_EQ(Api().MaxRowLimit(), 500);
}

// Notes are loaded in four runs, one for each element type, into one table. The change date must
// be taken once before the first run: read again after the contact notes, it would be 1700000000
// and cut off the company note of 1600000000.
TEST_F(AmoModels, NotesOfAllFourElementTypesAskFromTheSameChange)
{
    // The contact notes are the newest; the older company notes still come.
    Account.SetRecords("/api/v2/notes", "items",
                       {QJsonObject{{"id", 1}, {"element_type", 1}, {"note_type", 4}, {"updated_at", 1700000000}},
                        QJsonObject{{"id", 2},
                                    {"element_type", 3},
                                    {"note_type", 4},
                                    {"updated_at", 1600000000},
                                    {"params", QJsonObject{{"income", false}}}},
                        QJsonObject{{"id", 3},
                                    {"element_type", 2},
                                    {"note_type", 10},
                                    {"updated_at", 1650000000},
                                    {"params", QJsonObject{{"income", "true"}, {"PHONE", "+7 912 555-01-02"}}}}});
    const auto notes = Model<TAmoNote>();
    notes->ExecuteLoad();
    QStringList types;
    // Only requests at offset 0 are counted, which leaves one per run whatever number of pages
    // follows.
    for (const FakeHttpRequest &r : Account.ApiRequests())
        if (r.QueryValue("limit_offset") == "0")
            types << r.QueryValue("type");
    EXPECT_EQ(types, QStringList({"contact", "company", "lead", "task"}));
    EXPECT_EQ(Account.IfModifiedSince().count("Fri, 29 Dec 1899 23:59:59"), Account.IfModifiedSince().size());
    // Direction comes from the "income" parameter, given as a boolean or as text: false is
    // Outgoing, "true" is Incoming, and without it the column stays NULL, shown as "-".
    EXPECT_EQ(Rows("select id, element_type, ifnull(Direction, '-'), ifnull(PHONE, '-') from Notes order by id"),
              QStringList({"1|1|-|-", "2|3|Outgoing|-", "3|2|Incoming|+7 912 555-01-02"}));
    // The phone number belongs in the table but not in the log.
    EXPECT_FALSE(LogText().contains("555-01-02"));
}

// Loads stored notes back as objects. The five rows cover full parameters, parameters with members
// lacking, an array, text that is no JSON, and NULL; none of them may stop the load or lose the
// note.
TEST_F(AmoModels, ANoteFromItsRowKeepsTheStatusChangeItCanRead)
{
    // Only the effect of making the model is wanted: the insert below needs the Notes table.
    Model<TAmoNote>();
    Db().Exec(R"(INSERT INTO Notes(id, note_type, element_type, element_id, responsible_user_id, created_at,
                 updated_at, DURATION, params) VALUES
        (1, 3, 2, 100, 7, '2024-03-05 10:00:00', '2024-03-05 11:30:00', '25',
         '{"STATUS_NEW": 142, "STATUS_OLD": 143, "TEXT": "t", "PIPELINE_ID_NEW": 5, "PIPELINE_ID_OLD": 4, "LOSS_REASON_ID": 9}'),
        (2, 3, 2, 101, 7, NULL, NULL, '', '{"STATUS_NEW": 142, "STATUS_OLD": 143, "PHONE": "+7 912 555-01-02"}'),
        (3, 4, 2, 102, 7, NULL, NULL, NULL, '[]'),
        (4, 4, 1, 103, 7, NULL, NULL, NULL, 'not json +7 912 555-01-02'),
        (5, 4, 1, 104, 7, NULL, NULL, NULL, NULL))");
    TAmoNotes notes;
    notes.LoadFromDB("Notes", Db(), "");
    ASSERT_EQ(notes.Count(), 5);
    EXPECT_EQ(notes.LastAddCount, 5);
    // The reference points into the list and is good only until the list is loaded again, as
    // happens at the end of this test.
    const TAmoNote &full = *notes.Find(1);
    EXPECT_EQ(full.Params.StatusNew, 142);
    EXPECT_EQ(full.Params.PipeLineIdNew, 5);
    EXPECT_EQ(full.Params.LossReasonId, 9);
    EXPECT_EQ(full.DurationSeconds, 25);
    EXPECT_EQ(full.ElementId, 100);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", full.UpdatedDate), "2024-03-05 11:30");
    // The text is written from the fields that were read, in a fixed order. The row has
    // PIPELINE_ID_NEW before PIPELINE_ID_OLD, the result has them the other way round.
    EXPECT_EQ(full.ParamsJSON(),
              R"({"STATUS_NEW":142,"STATUS_OLD":143,"TEXT":"t","PIPELINE_ID_OLD":4,)"
              R"("PIPELINE_ID_NEW":5,"LOSS_REASON_ID":9})");
    // Part of the params read: the statuses stay, the warning names the note only.
    const TAmoNote &part = *notes.Find(2);
    EXPECT_EQ(part.Params.StatusNew, 142);
    EXPECT_EQ(part.Params.StatusOld, 143);
    EXPECT_EQ(part.Params.PipeLineIdNew, 0);
    EXPECT_EQ(part.DurationSeconds, 0);
    EXPECT_TRUE(LogText().contains("TAmoNote.Create AV workaround; FNoteType = 3 Id=2"));
    // An array, broken JSON and NULL end alike: status 0 and no parameter text, with the note
    // itself still found by its id.
    for (qint64 id : {3, 4, 5}) {
        EXPECT_EQ(notes.Find(id)->Params.StatusNew, 0) << id;
        EXPECT_TRUE(notes.Find(id)->ParamsJSON().isEmpty()) << id;
    }
    EXPECT_FALSE(LogText().contains("555-01-02"));

    // The last argument narrows the rows like an SQL condition. Loading again replaces the earlier
    // notes, so note 5 is no longer found and Find gives a null pointer.
    notes.LoadFromDB("Notes", Db(), "note_type=3 AND element_type=2");
    EXPECT_EQ(notes.Count(), 2);
    EXPECT_EQ(notes.Find(5), nullptr);
}

// Conversion runs through the notes in turn and stops with an exception at the first one whose
// element type is no lead. Notes 7 and 8 are converted, 9 is a contact's note and fails, and 10 is
// not reached.
TEST_F(AmoModels, NotesBecomePipelineEventsUntilOneIsNoLead)
{
    Model<TAmoNote>();
    Db().Exec(R"(INSERT INTO Notes(id, note_type, element_type, element_id, updated_at, params) VALUES
        (7, 3, 2, 100, '2024-03-05 11:30:00', '{"STATUS_NEW": 142, "STATUS_OLD": 143, "TEXT": "",
            "PIPELINE_ID_NEW": 5, "PIPELINE_ID_OLD": 4, "LOSS_REASON_ID": 0}'),
        (8, 4, 2, 101, NULL, NULL),
        (9, 3, 1, 102, NULL, '{"STATUS_NEW": 150}'),
        (10, 3, 2, 103, NULL, NULL))");
    TAmoNotes notes;
    notes.LoadFromDB("Notes", Db(), "");
    TCrmEventList events;
    // An event put in beforehand shows that the conversion empties the target list first;
    // otherwise three events would be left instead of two.
    events.Add(std::make_unique<TCrmEvent>());
    try {
        notes.ToCrmEventList(events);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TAmoCrmClient.ElementTypeIdToZkEntityType Integer.1 is not supported");
    }
    // The list was cleared first; the events before the contact's note stay.
    ASSERT_EQ(events.Count(), 2);
    const TCrmEvent &first = events[0];
    EXPECT_EQ(first.Id, 7);
    EXPECT_EQ(first.StatusId, 142);
    EXPECT_EQ(first.PipelineId, 5);
    EXPECT_EQ(first.EntityId, 100);
    EXPECT_EQ(first.EntityType, TzkEntityType::Leads);
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", first.Date), "2024-03-05 11:30");
    EXPECT_EQ(first.Duration, 0);
    EXPECT_FALSE(first.IsSkipped);
    // Note 8 has another note type and no parameters. It still becomes an event, with status 0.
    EXPECT_EQ(events[1].Id, 8);
    EXPECT_EQ(events[1].StatusId, 0);

    TAmoNotes none;
    // Converting an empty list also clears the target, so no events of an earlier call remain.
    none.ToCrmEventList(events);
    EXPECT_EQ(events.Count(), 0);
}

// Writes pairs of record and contact into a link table named by the caller, so the model's own
// table plays no part. Null, an empty object, an empty array and a record without contacts add no
// row.
TEST_F(AmoModels, LinkRowsAreOnePerContactOfARecord)
{
    // The UNIQUE pair admits 1 with 5 only once. The page brings that pair twice, and the second
    // one must not end in an error.
    Db().Exec("CREATE TABLE LeadContacts(lead_id INTEGER, contact_id INTEGER, UNIQUE(lead_id, contact_id))");
    const auto groups = Model<TAmoGroup>();
    auto page = Json(R"([{"id": 1, "contacts": {"id": [5, 6]}}, null, {}, [], {"id": 2, "contacts": {"id": [5]}},
                         {"id": 1, "contacts": {"id": [5]}}, {"id": 3}])");
    groups->WriteLinkRows("LeadContacts", "lead_id", "contact_id", *page);
    EXPECT_EQ(Rows("select lead_id, contact_id from LeadContacts order by lead_id, contact_id"),
              QStringList({"1|5", "1|6", "2|5"}));
}
