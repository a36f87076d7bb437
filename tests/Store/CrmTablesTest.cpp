/*
 * Runs the CRM tables against a SQLite database, from their layout and scripts to the rows that
 * JSON pages leave in them. A table gets its connection, creates itself, and then turns a page
 * into one Insert statement; the tests read the rows back as texts joined by bars. User-field
 * tables take their columns from the rows of CustomFields, so these must be loaded before such a
 * table is created. The tests of the table set register the tables once and let the text of a
 * query choose among them. ProductsCatalogId, GlobalStrings and FormatSettings lie outside the
 * tables, and a test that changes them affects what the tables write.
 */
#include "CrmTestUtil.h"

#include "TestFiles.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Text/zkFormat.h"

namespace {

// A small table: a key, a text, a constant and a nested id.
class TamoRows : public TStandardTable
{
    // The rows of this class are kept in a table named Rows, which the queries below read.
    ZK_CRM_CLASS(TamoRows)
public:
    void Init() override
    {
        TStandardTable::Init();
        // The order of these calls is the order of the columns in the Insert statement and in
        // Columns(), where index 1 is therefore the name.
        AddColumn<TcID>("id");
        AddColumn<TcString>("name");
        // The constant is SQL text, so it carries its own quotes. It wins over the page: a row
        // sent with the kind "other" is still stored as fixed.
        AddColumn<TcString>("kind").SetConstant("'fixed'");
        // The second argument is a path into nested objects. When the parent is absent the column
        // becomes null, not 0.
        AddColumn<TcIDBase>("parent_id", "parent.id");
    }
};

// The tests count on an empty database at their start; one of them expects sqlite_master to hold
// no entry at all.
class CrmTables : public CrmFixture
{};

// ---- The layout of every table --------------------------------------------------------

void Describe(const TTableBase &ATable, const QString &AIndent, QStringList &AOut)
{
    // Every table gives this line with the same fields in the same order. Params stands in quotes
    // so that an empty text still shows as a field.
    QStringList head{ATable.Name(),
                     ATable.ClassName(),
                     ATable.Api(),
                     ATable.ApiVersion(),
                     ATable.Limit(),
                     QString::number(ATable.RowsPerRequest()),
                     ATable.JSONPath(),
                     "\"" + ATable.Params() + "\"",
                     ATable.IsSingleThread() ? "single" : "paged"};
    // The labelled parts appear just for tables that have them, so the lines of the others do not
    // change when a part is added here.
    if (!ATable.PrimaryKeys().isEmpty())
        head << "keys=\"" + ATable.PrimaryKeys() + "\"";
    // The cast gives null for a table of another class, which skips the part.
    if (const auto *fields = dynamic_cast<const TUserFields *>(&ATable))
        head << "alias=\"" + ATable.Alias() + "\""
             << "type=" + fields->TypeName();
    if (const auto *notes = dynamic_cast<const TamoNotes *>(&ATable))
        head << "notes=" + notes->NoteTypes().join(',');
    AOut << AIndent + head.join(' ');
    // Columns are listed in their own order and not sorted, so moving a column shows up as a
    // difference.
    for (const auto &column : ATable.Columns())
        AOut << AIndent + "  " + column->Name() + " " + column->ClassName() + " " + column->JSonPath();
    // Linked tables follow their parent, each level two blanks deeper, with their own columns and
    // children.
    for (const auto &child : ATable.LinkedTables())
        Describe(*child, AIndent + "  ", AOut);
}

TEST_F(CrmTables, EveryTableAsTheCacheFormatHasIt)
{
    ProductsCatalogId() = "4421";
    // Must come before the loop: the user-field tables look up their columns in CustomFields while
    // they are being created.
    CustomFields();
    QStringList layout;
    for (const TTableClass create : AmoTableLoadOrder()) {
        auto table = create();
        // The connection has to be set first; CreateTable throws without one.
        table->SetConnection(&Db);
        table->CreateTable();
        Describe(*table, {}, layout);
    }
    // The id outlives the test, so it is emptied again before another test can meet it.
    ProductsCatalogId().clear();

    QStringList expected;
    // Empty lines and lines that start with a number sign are left out, so the expected file can
    // hold remarks and gaps.
    for (const QString &line : QString::fromUtf8(ReadTestFile(FixturePath("amocrm/tables.txt"))).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            expected << line;
    EXPECT_EQ(layout.join('\n'), expected.join('\n'));
}

TEST_F(CrmTables, ScriptsAndIndexTexts)
{
    auto statuses = Table<TamoStatuses>();
    // The index names are part of the cache format: IF NOT EXISTS goes by the name, so a renamed
    // index would be added to an existing cache beside the old one.
    EXPECT_EQ(statuses->Indexes(),
              "CREATE INDEX IF NOT EXISTS `Statuses_pipeline_id`  ON `Statuses` ( `pipeline_id` ); "
              "CREATE INDEX IF NOT EXISTS `Statuses_Phase`  ON `Statuses` ( `Phase` ); ");
    statuses->CreateTable();
    EXPECT_TRUE(statuses->Created());
    // Builds the fixed head of the Insert statement; the rows of a page are put behind Values.
    statuses->InitSQL();
    EXPECT_EQ(statuses->SQL(), "Insert OR REPLACE into Statuses (id,name,color,sort,phase,pipeline_id) Values");
    // The key covers both columns, so one status id may occur in several pipelines. That is why id
    // itself is a plain INTEGER here and not a key.
    EXPECT_EQ(Row("select sql from sqlite_master where name = 'Statuses'"),
              "CREATE TABLE Statuses (\nid INTEGER ,\nname TEXT ,\ncolor TEXT ,\nsort INTEGER ,\nphase TEXT ,\n"
              "pipeline_id INTEGER \n, PRIMARY KEY (id, pipeline_id)\n)");
    // SQLite makes an index of its own for the two-column key and keeps no text for it, so the
    // condition on sql leaves it out. Phase sorts before pipeline_id because capitals come first
    // in a binary comparison.
    EXPECT_EQ(Rows("select name from sqlite_master where type = 'index' and tbl_name = 'Statuses' and sql is not null "
                   "order by name"),
              QStringList({"Statuses_Phase", "Statuses_pipeline_id"}));
    // A second run leaves the table as it is.
    auto again = Table<TamoStatuses>();
    again->CreateTable();
    // Created() tells a new table from one that was already there.
    EXPECT_FALSE(again->Created());

    EXPECT_EQ(Table<TamoLeads>()->Indexes(),
              "CREATE INDEX IF NOT EXISTS `Leads_Responsible_user_id`  ON `Leads` ( `Responsible_user_id` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_CREATED_AT`  ON `Leads` ( `CREATED_AT` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_CLOSED_AT`  ON `Leads` ( `CLOSED_AT` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_UPDATED_AT`  ON `Leads` ( `UPDATED_AT` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_status_pipeline`  ON `Leads` ( `status_id`, `pipeline_id` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_Main_contact_id`  ON `Leads` ( `Main_contact_id` ); "
              "CREATE INDEX IF NOT EXISTS `Leads_Main_company_id`  ON `Leads` ( `company_id` ); ");
    // Tabs and leading blanks belong to the compared text.
    EXPECT_EQ(Table<TAmoStatusChanges>()->Indexes(),
              "CREATE INDEX IF NOT EXISTS `StatusChanges_element_id`  ON `StatusChanges` ( `element_id` ); "
              " CREATE INDEX IF NOT EXISTS `StatusChanges_LeadCreation`  ON `StatusChanges` ( \t`LeadCreation` ); "
              " CREATE INDEX IF NOT EXISTS `StatusChanges_Start`  ON `StatusChanges` ( \t`Start` ); "
              " CREATE INDEX IF NOT EXISTS `StatusChanges_StatusChangeCount`  ON `StatusChanges` ( "
              "\t`StatusChangeCount` ); "
              " CREATE INDEX IF NOT EXISTS `Events_Deals_ElemCounter`  ON `StatusChanges` ( \t`element_id`, "
              "`StatusChangeCount` ); ");
}

TEST_F(CrmTables, LoadOrder)
{
    QStringList names;
    for (const TTableClass create : AmoTableLoadOrder())
        names << create()->ClassName();
    // TamoCustomFields has to stay first, since the columns of later user-field tables depend on
    // its rows.
    EXPECT_EQ(names.join(", "),
              "TamoCustomFields, TamoPipelines, TamoLeads, TamoContacts, TamoCompanies, TamoActivities, TamoTasks, "
              "TamoEventsToActivities, TamoEventsCompanyCreation, TamoProducts, TamoElementTypes, TamoNote_Types, "
              "TamoCall_Status, TamoEventsOfEntities, TAmoStatusChanges, TamoCalls, TamoLeadsV4");
}

// ---- Pages ----------------------------------------------------------------------------

TEST_F(CrmTables, PagesBecomeOneStatement)
{
    auto table = Table<TamoRows>();
    table->CreateTable();
    TStatementLog log(Db);

    // The result tells whether the page brought rows: true here although two of the three items
    // are null and are skipped, false for an empty array and for a page without the collection.
    EXPECT_TRUE(Load(*table, R"([null, {"id": 2, "name": "b", "kind": "other", "parent": {"id": 7}}, null])"));
    EXPECT_FALSE(Load(*table, "[]"));
    // A collection sent as an object: its member values in member order.
    EXPECT_TRUE(Load(*table, R"({"9": {"id": 9, "name": "x"}, "3": {"id": 3}})"));
    EXPECT_FALSE(table->JSONValueToSQL(nullptr));

    // Two statements for two pages with rows, and none for the empty ones. The object's members
    // come as 9 and then 3, the order in which they were sent. Members absent from an item, such
    // as the name of 3, are written as null.
    EXPECT_EQ(log.StartingWith("Insert"),
              QStringList({"Insert OR REPLACE into Rows (id,name,kind,parent_id) Values(2, 'b', 'fixed', 7)",
                           "Insert OR REPLACE into Rows (id,name,kind,parent_id) Values(9, 'x', 'fixed',  null ), "
                           "(3,  null , 'fixed',  null )"}));
    EXPECT_EQ(Rows("select * from Rows order by id"),
              QStringList({"2|b|fixed|7", "3|NULL|fixed|NULL", "9|x|fixed|NULL"}));
    // Reloading replaces rows by their key.
    Load(*table, R"([{"id": 2, "name": "c"}])");
    // REPLACE removes the old row and inserts a whole new one, so nothing of the earlier row is
    // merged in; its parent_id of 7 is gone as well, since this page does not send one.
    EXPECT_EQ(Row("select name, count(*) from Rows where id = 2"), "c|1");
}

TEST_F(CrmTables, MalformedPagesWriteNothing)
{
    auto table = Table<TamoRows>();
    table->CreateTable();
    // The first item is valid and the second is not. The count of 0 below shows that a page is
    // converted completely before its statement runs.
    EXPECT_THROW(Load(*table, R"({"1": {"id": 1}, "2": 5})"), EInvalidCast);
    EXPECT_THROW(Load(*table, R"([{"id": 1}, "text"])"), EInvalidCast);
    EXPECT_THROW(Load(*table, "5"), EInvalidCast);
    EXPECT_EQ(Row("select count(*) from Rows"), "0");
    // NewTable gives a table without a connection, in contrast to Table.
    EXPECT_THROW(NewTable<TamoRows>()->CreateTable(), Exception);
}

TEST_F(CrmTables, NamesReachStatementsOnlyAsIdentifiers)
{
    auto table = Table<TamoRows>();
    // SetName accepts the text; the check comes where a script is built, which is why both
    // CreateTable and InitSQL are tried.
    table->Columns()[1]->SetName("name) values (1); drop table x; --");
    EXPECT_THROW(table->CreateTable(), EArgumentException);
    EXPECT_THROW(table->InitSQL(), EArgumentException);
    // Not even a part of the script may have run, so the database is still empty.
    EXPECT_EQ(Row("select count(*) from sqlite_master"), "0");
}

// ---- User fields ----------------------------------------------------------------------

const QString Account = R"({
    "leads": {
        "101": {"id": 101, "name": "Budget", "field_type": 2, "sort": 1, "code": "", "is_multiple": false},
        "102": {"id": 102, "name": "Paid", "field_type": 3, "sort": 2},
        "103": {"id": 103, "name": "Sources", "field_type": 5, "sort": 3, "is_multiple": true},
        "104": {"id": 104, "name": "Signed", "field_type": 6, "sort": 4},
        "105": {"id": 105, "name": "Note", "field_type": 1, "sort": 5}
    },
    "contacts": [{"id": 201, "name": "Phone", "field_type": 8, "code": "PHONE"}],
    "catalogs": {"4421": {"401": {"id": 401, "name": "SKU", "field_type": 1}}}
})";

TEST_F(CrmTables, UserFieldColumnsFollowCustomFields)
{
    CustomFields(Account);
    // The collections may be arrays or objects keyed by id. Catalogs are one level deeper, and the
    // catalog's id becomes part of the type: catalogs.4421.
    EXPECT_EQ(Rows("select ID, Type from CustomFields order by ID"),
              QStringList({"101|leads", "102|leads", "103|leads", "104|leads", "105|leads", "201|contacts",
                           "401|catalogs.4421"}));
    auto leads = Table<TamoLeads>();
    leads->CreateTable();
    QStringList columns;
    for (const auto &c : leads->UserFields()->Columns())
        columns << c->Name() + ":" + c->ClassName() + ":" + c->Title() + (c->IsMultiple() ? ":multiple" : "");
    // The field_type picks the class: 1 and 5 give a text, 2 a double, 3 a Boolean and 6 a date.
    // The first column is the key that ties the row to its lead; it comes from no custom field, so
    // its title equals its name.
    EXPECT_EQ(columns,
              QStringList({"lead_id:TcID:lead_id", "UF_101:TcDouble:Budget", "UF_102:TcBoolean:Paid",
                           "UF_103:TcString:Sources:multiple", "UF_104:TcDateTime:Signed", "UF_105:TcString:Note"}));
    EXPECT_EQ(leads->UserFields()->Alias(), "Amo Leads");
    // Five fields of the type leads and the key; the fields of contacts and catalogs do not count.
    EXPECT_EQ(Row("select count(*) from pragma_table_info('LeadUserFields')"), "6");

    // A later load knows a new field: the cached table gains its column and keeps the others.
    Db.Exec("ALTER TABLE LeadUserFields RENAME COLUMN UF_105 TO uf_105");
    Db.Exec("INSERT INTO CustomFields (ID, name, field_type, Type) VALUES (106, 'Region', 1, 'leads')");
    TStatementLog log(Db);
    auto reload = Table<TamoLeads>();
    reload->CreateTable();
    // Only the new field is added. The cached column was renamed to lower case just before, and
    // since SQLite ignores case in column names, adding UF_105 again would fail as a duplicate;
    // names must be compared without case.
    EXPECT_EQ(log.StartingWith("ALTER"), QStringList({"ALTER TABLE LeadUserFields ADD UF_106 TEXT "}));
    EXPECT_EQ(Rows("select name from pragma_table_info('LeadUserFields')"),
              QStringList({"lead_id", "UF_101", "UF_102", "UF_103", "UF_104", "uf_105", "UF_106"}));

    // Without a connection a user-field table has no columns at all.
    EXPECT_TRUE(NewTable<TamoLeads>()->UserFields()->Columns().empty());
    auto unnamed = std::make_unique<TUserFields>();
    // With the connection in place, the type name is the one thing left that Init can miss.
    unnamed->SetConnection(&Db);
    EXPECT_EQ(MessageOf<Exception>([&] { unnamed->Init(); }), "FTypeName must be filled");
}

TEST_F(CrmTables, UserFieldRows)
{
    CustomFields(Account);
    auto leads = Table<TamoLeads>();
    leads->CreateTable();
    Load(*leads, R"([
        {"id": 1, "name": "none", "custom_fields": []},
        {"id": 2, "name": "all", "custom_fields": [
            {"id": 101, "values": [{"value": "1500.5"}]},
            {"id": 102, "values": [{"value": "1"}]},
            {"id": 103, "values": [{"value": "a", "enum": 1}, {"value": "b/c!", "enum": 2}]},
            {"id": 104, "values": [{"value": "2024-03-01 10:00:00"}]},
            {"id": 105, "values": [{}]}]},
        {"id": 3, "name": "one", "custom_fields": [{"id": 104, "values": [{"value": "2024-03-01"}]}]},
        {"name": "no id", "custom_fields": [{"id": 101, "values": [{"value": "1"}]}]}
    ])");
    // Lead 1 has no fields and the last item has no id, so neither gets a row. For lead 3 the
    // fields it does not send are stored as empty texts, even in the REAL column, while its bare
    // date is refused and becomes NULL. In lead 2, field 105 is sent without a value and is NULL
    // too. The multiple field joins its cleaned values to a|b c.
    EXPECT_EQ(Rows("select lead_id, typeof(UF_101), UF_101, UF_102, UF_103, UF_104, UF_105 from LeadUserFields "
                   "order by lead_id"),
              QStringList({"2|real|1500.5|1|a|b c|2024-03-01 10:00:00|NULL", "3|text||||NULL|"}));
}

TEST_F(CrmTables, DuplicateFieldStopsThePage)
{
    CustomFields(Account);
    auto leads = Table<TamoLeads>();
    leads->CreateTable();
    const QString page = R"([
        {"id": 1, "name": "fine", "custom_fields": [{"id": 101, "values": [{"value": "5"}]}]},
        {"id": 2, "name": "twice", "contacts": {"id": [9]},
         "custom_fields": [{"id": 101, "values": [{"value": "5"}]}, {"id": 101, "values": [{"value": "6"}]}]}
    ])";
    // The message names table, field and item, so the faulty item can be found in a page of many.
    EXPECT_EQ(MessageOf<ECrmTableError>([&] { Load(*leads, page); }),
              "LeadUserFields: the custom field 101 occurs twice in the item 2");
    // Lead 1 was fine and lead 2 also brought a contact, yet neither the main table nor the linked
    // ones hold a row: the page counts as a whole.
    for (const char *table : {"Leads", "LeadUserFields", "LeadContacts"})
        EXPECT_EQ(Row(QString("select count(*) from %1").arg(table)), "0") << table;
}

// ---- The table set --------------------------------------------------------------------

class CrmTableSet : public CrmFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the steps after it need its database.
        CrmFixture::SetUp();
        CustomFields(Account);
        for (const TTableClass create : AmoTableLoadOrder()) {
            auto table = create();
            // CustomFields() has already dealt with this table.
            if (table->ClassName() == "TamoCustomFields")
                continue;
            table->SetConnection(&Db);
            table->CreateTable();
            // Ownership passes to the set, and the local pointer is empty afterwards.
            Set.Register(std::move(table));
        }
    }

    static QStringList Names(const TSQLtoTables::TTables &ATables)
    {
        QStringList names;
        for (const TTableBase *t : ATables)
            names << t->Name();
        return names;
    }

    // Belongs to the derived fixture and is therefore destroyed before the inherited Db, to which
    // its tables point.
    TSQLtoTables Set;
};

TEST_F(CrmTableSet, TablesOfAReport)
{
    // Load lists the expected tables in loading order. Leads and Contacts bring Pipelines in front
    // of them, a user-field table brings the table it belongs to, and LeadsV4 must not be taken
    // for Leads. Names match without regard to case, and a tab or a line break separates them as a
    // blank does.
    struct
    {
        const char *Sql;
        QStringList Load;
        QStringList UserFields;
    } cases[] = {
        {"select * from LeadUserFields", {"Pipelines", "Leads"}, {"LeadUserFields"}},
        {"select * from(LeadUserFields)", {}, {}},
        {"select * from leads l join\tStatusChanges s on s.element_id = l.id",
         {"Pipelines", "Leads", "StatusChanges"},
         {}},
        {"select * from Tasks", {"Tasks"}, {}},
        {"select * from LeadsV4", {"LeadsV4"}, {}},
        {"select * from Pipelines p join Statuses s on s.pipeline_id = p.id", {"Pipelines"}, {}},
        {"select * from Contacts\njoin ContactUserFields u on u.contact_id = id",
         {"Pipelines", "Contacts"},
         {"ContactUserFields"}},
        {"select 1", {}, {}},
    };
    for (const auto &c : cases) {
        // User-field tables add up from call to call, so they are emptied for each case. The
        // tables to load need no reset: every call of SQLToTables sets them anew.
        Set.SetUserFieldTables({});
        Set.SQLToTables(c.Sql);
        EXPECT_EQ(Names(Set.TablesToLoad()), c.Load) << c.Sql;
        EXPECT_EQ(Names(Set.UserFieldTables()), c.UserFields) << c.Sql;
    }
    // The user-field tables of one report are listed once, however often it runs.
    Set.SQLToTables("select * from LeadUserFields");
    Set.SQLToTables("select * from LeadUserFields");
    EXPECT_EQ(Names(Set.UserFieldTables()), QStringList({"LeadUserFields"}));
    // Constant tables are made sure of, never loaded.
    Db.Exec("DROP TABLE Note_Types");
    // The table was dropped above, so finding the row below proves that this call created and
    // filled it again.
    Set.SQLToTables("select * from Note_Types");
    EXPECT_TRUE(Set.TablesToLoad().empty());
    EXPECT_EQ(Row("select name from Note_Types where ID = 1111"), "Handed the company over");
}

TEST_F(CrmTableSet, UserFieldChoiceThroughTheProjectFile)
{
    // The choice covers the user-field tables met so far, so both must be named before the project
    // is loaded.
    Set.SQLToTables("select * from LeadUserFields, ContactUserFields");
    TQRDUserFields saved;
    {
        TQRDUserFields project;
        auto add = [&](const char *AName, const char *ATitle, bool ASelected) {
            TQRDUserField *item = project.Add();
            item->Name = AName;
            item->Title = ATitle;
            item->IsSelected = ASelected;
        };
        add("UF_101", "Budget (RUB)", true);
        add("UF_201", "Phone", true);
        // No table has this column, so the entry must not come back when the choice is saved.
        add("UF_999", "Gone", true);
        Set.LoadFromQRD(project);
        Set.SaveToQRD(saved);
    }
    QStringList items;
    for (const TQRDUserField *item : saved)
        items << item->Name + "|" + item->Title + "|" + (item->IsSelected ? "1" : "0");
    // Every column is saved, selected or not, in the order of its table. The project's title
    // replaces the portal's, as with Budget (RUB); columns the project did not mention keep their
    // own title and stay unselected.
    EXPECT_EQ(items,
              QStringList({"lead_id|lead_id|0", "UF_101|Budget (RUB)|1", "UF_102|Paid|0", "UF_103|Sources|0",
                           "UF_104|Signed|0", "UF_105|Note|0", "contact_id|contact_id|0", "UF_201|Phone|1"}));

    // What was saved loads back as it was.
    for (TTableBase *table : Set.UserFieldTables())
        for (const auto &column : table->Columns()) {
            // Flips every column away from what was saved; otherwise a load that did nothing would
            // pass as well.
            column->SetVisible(!column->Visible());
            column->SetTitle("changed");
        }
    Set.LoadFromQRD(saved);
    TQRDUserFields again;
    Set.SaveToQRD(again);
    QStringList itemsAgain;
    for (const TQRDUserField *item : again)
        itemsAgain << item->Name + "|" + item->Title + "|" + (item->IsSelected ? "1" : "0");
    EXPECT_EQ(itemsAgain, items);
}

TEST_F(CrmTableSet, TimeShiftReachesEveryTable)
{
    // Set after the tables were registered, so the set has to hand the value on to them and to
    // their linked tables.
    Set.SetPortalTimeShiftSeconds(3600);
    for (const auto &table : Set.RegisteredTables()) {
        EXPECT_EQ(table->PortalTimeShiftSeconds(), 3600) << table->Name().toStdString();
        for (const auto &child : table->LinkedTables())
            EXPECT_EQ(child->PortalTimeShiftSeconds(), 3600) << child->Name().toStdString();
    }
    Set.Clear();
    EXPECT_TRUE(Set.RegisteredTables().empty());
}

// ---- Constant tables, links, debts, last update ---------------------------------------

TEST_F(CrmTables, ConstantTablesFollowTheLanguage)
{
    auto types = Table<TamoNote_Types>();
    // Constant tables fill themselves while being created; no page is loaded.
    types->CreateTable();
    EXPECT_EQ(Rows("select ID, name from Note_Types where ID in (1, 15, 1115) order by ID"),
              QStringList({"1|Lead created", "15|E-mail", "1115|Company added"}));
    EXPECT_EQ(Row("select count(*) from Note_Types"), "18");

    GlobalStrings.LeadCreated = QString::fromUtf8("Сделка \"создана\"");
    GlobalStrings.Company = "Firma's";
    // Creating the table once more over the existing one rewrites its texts, so a change of
    // language reaches an old cache. The double quotes are cleaned away, while the apostrophe in
    // Firma's is kept and must be doubled in the SQL.
    Table<TamoNote_Types>()->CreateTable();
    auto elements = Table<TamoElementTypes>();
    elements->CreateTable();
    EXPECT_EQ(Row("select name from Note_Types where ID = 1"), QString::fromUtf8("Сделка создана"));
    EXPECT_EQ(Rows("select ID, name from ElementTypes order by ID"),
              QStringList({"1|Contact", "2|Trade", "3|Firma's", "4|Task", "11|Client"}));
    auto calls = Table<TamoCall_Status>();
    calls->CreateTable();
    EXPECT_EQ(Row("select name from Call_Status where ID = 4"), QString::fromUtf8("Разговор состоялся"));
    EXPECT_EQ(Row("select count(*) from Call_Status"), "7");
}

TEST_F(CrmTables, LinkKeysNeverCollide)
{
    CustomFields();
    auto leads = Table<TamoLeads>();
    leads->CreateTable();
    // Leads 50 and 501 are chosen for their contacts 12 and 2: without a separator both keys would
    // read 5012.
    Load(*leads, R"([
        {"id": 50, "contacts": {"id": [12, 5, 6]}, "_embedded": {"catalog_elements_links": [
            {"id": 12, "catalog_id": 4421, "quantity": 2},
            {"id": 13, "catalog_id": 4421, "quantity": "1,5"},
            {"id": 14, "catalog_id": 4421, "quantity": "2.5"},
            {"id": 15, "quantity": "few"},
            {"catalog_id": 4421, "quantity": 1}]}},
        {"id": 501, "contacts": {"id": [2, "x"]}, "_embedded": {"catalog_elements_links": [{"id": 2, "catalog_id": 4421}]}},
        {"id": 7, "contacts": null}
    ])");
    // The contact "x" is no id and gives no row, and neither does the lead whose contacts are
    // null. 501_2 comes before 50_12 because the digit 1 sorts before the underscore.
    EXPECT_EQ(Rows("select id, contact_id, lead_id from LeadContacts order by id"),
              QStringList({"501_2|2|501", "50_12|12|50", "50_5|5|50", "50_6|6|50"}));
    // The product without an id is left out. A quantity that is no number stays as text, and an
    // absent quantity or catalog is an empty text.
    EXPECT_EQ(Rows("select id, lead_id, product_id, catalog_id, typeof(Quantity), Quantity from LeadProducts "
                   "order by id"),
              QStringList({"501_2|501|2|4421|text|", "50_12|50|12|4421|integer|2", "50_13|50|13|4421|integer|1",
                           "50_14|50|14|4421|real|2.5", "50_15|50|15||text|few"}));
}

TEST_F(CrmTables, DebtPayments)
{
    CustomFields(R"({"leads": [{"id": 105, "name": "Debt widget", "field_type": 1}]})");
    auto leads = Table<TamoLeads>();
    leads->CreateTable();
    // Whatever the user's date format, the widget's dates read the same.
    const TFormatSettings saved = FormatSettings();
    // These settings apply to the whole program; the copy taken above is put back right after the
    // load. Month first is the trap here: 05.03.2024 has to stay the fifth of March.
    FormatSettings().ShortDateFormat = "mm/dd/yyyy";
    FormatSettings().DateSeparator = '/';
    // The widget keeps its payments as JSON inside a JSON string, so the quotes carry a backslash
    // and the text is parsed twice.
    const QString payments = R"([{\"date\": \"05.03.2024\", \"price\": 1500, \"payment_type\": \"cash\"}, )"
                             R"({\"date\": \"2024-04-05\", \"price\": \"2500.50\", \"payment_type\": \"card 'x'\"}, )"
                             R"({\"date\": \"03/05/2024\", \"price\": \"n/a\"}, 7])";
    Load(*leads,
         QString(R"([
        {"id": 1, "custom_fields": [{"id": 105, "name": "Debt widget", "values": [{"value": "%1"}]}]},
        {"id": 100001, "custom_fields": [{"id": 105, "name": "Debt widget", "values": [{"value": "[{\"price\": 1}]"}]}]},
        {"id": 3, "custom_fields": [{"id": 105, "name": "Debt widget", "values": [{"value": "not json"}]}]}
    ])")
             .arg(payments));
    FormatSettings() = saved;
    // The key is the lead and the number of the payment, counted from 1. In the third payment the
    // date has an unknown form and becomes an empty text, and the price n/a becomes NULL. The bare
    // 7 and the value that is not JSON give no row.
    EXPECT_EQ(
        Rows("select id, Lead_id, Payment_Num, date, price, payment_type from Debt order by Lead_id, Payment_Num"),
        QStringList({"1_1|1|1|2024-03-05T00:00:00.000Z|1500|cash", "1_2|1|2|2024-04-05T00:00:00.000Z|2500.5|card 'x'",
                     "1_3|1|3||NULL|", "100001_1|100001|1||1|"}));
    // A day and month of one digit are padded, and dates that do not exist, such as 31 February or
    // month 13, give the empty text.
    for (const auto &[text, sql] : std::initializer_list<std::pair<const char *, const char *>>{
             {"5.3.2024", "'2024-03-05T00:00:00.000Z'"}, {"31.02.2024", "''"}, {"2024-13-01", "''"}, {"", "''"}})
        EXPECT_EQ(TamoDebt::PaymentDateToSQL(text), sql) << text;

    // Without the widget's field nothing is written.
    Db.Exec("DELETE FROM CustomFields");
    Db.Exec("DELETE FROM Debt");
    // The same table object is used again, so the widget's field has to be looked up at each load
    // and not remembered from the first.
    Load(*leads,
         QString(R"([{"id": 1, "custom_fields": [{"id": 105, "name": "Debt widget", "values": [{"value": "%1"}]}]}])")
             .arg(payments));
    EXPECT_EQ(Row("select count(*) from Debt"), "0");
}

TEST_F(CrmTables, LastUpdated)
{
    CustomFields();
    auto leads = Table<TamoLeads>();
    // The table does not exist yet; that counts as never updated and is no error.
    EXPECT_EQ(leads->GetLastUpdated(), 0);
    leads->CreateTable();
    EXPECT_EQ(leads->GetLastUpdated(), 0);
    Load(*leads, R"([{"id": 1, "updated_at": 1700000000}, {"id": 2, "updated_at": 2208988800}])");
    // The newest of the two times wins. 2208988800 lies beyond the 32-bit limit of 2147483647, so
    // a narrower type on the way would spoil the date.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", leads->GetLastUpdated()), "2040-01-01 00:00:00");
    auto pipelines = Table<TamoPipelines>();
    pipelines->CreateTable();
    EXPECT_EQ(pipelines->GetLastUpdated(), 0);
    // A user-field table cannot answer the question and throws, where Pipelines simply returns 0.
    EXPECT_THROW(leads->UserFields()->GetLastUpdated(), Exception);
}

} // namespace
