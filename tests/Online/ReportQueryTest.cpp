/*
 * Tests the path of a report from its SQL template to the grid. Macros are expanded, user fields
 * are checked against the cache and put into the select list, the query runs under limits on what
 * it may touch, and the rows arrive under a header of titles. Most of this works on one document
 * over a temporary portal cache, which the fixture fills with leads and statuses. The user-field
 * parameters are the shared state: preparing a run completes or drops entries in them, and the
 * macro is built from the result.
 */
#include "CrmFixture.h"

namespace {

TEST(ReportMacros, ANamedMacroIsReplacedOnlyWhereSqlNamesIt)
{
    TSqlMacros macros;
    // A value set as a string is written as an SQL literal, with the apostrophe doubled: it's
    // empty becomes 'it''s empty'. SetAsRaw, used further down, inserts the text as it stands,
    // which a list of columns needs.
    macros.Add("MacroUserFields").SetAsString("it's empty");
    struct Case
    {
        QString Sql;
        QString Expanded;
    };
    // The macro is found with "&", with "!" or bare, in any letter case, and the prefix is
    // consumed. Quoted text, bracketed names, comments and longer identifiers that merely contain
    // the name stay as they are. An unclosed quote runs to the end of the SQL, so nothing after it
    // is replaced.
    const Case cases[]{
        {"select a, &MacroUserFields from t", "select a, 'it''s empty' from t"},
        {"select a, !macrouserfields from t", "select a, 'it''s empty' from t"},
        {"select a,MacroUserFields\nfrom t", "select a,'it''s empty'\nfrom t"},
        {"select 'MacroUserFields', \"MacroUserFields\", [MacroUserFields] from t",
         "select 'MacroUserFields', \"MacroUserFields\", [MacroUserFields] from t"},
        {"select MacroUserFieldsX, XMacroUserFields -- MacroUserFields\n/* MacroUserFields */ from t",
         "select MacroUserFieldsX, XMacroUserFields -- MacroUserFields\n/* MacroUserFields */ from t"},
        {"select 'it''s', &MacroUserFields", "select 'it''s', 'it''s empty'"},
        {"select 'unclosed MacroUserFields", "select 'unclosed MacroUserFields"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(macros.Expand(c.Sql), c.Expanded) << c.Sql.toStdString();
    macros.FindMacro("MACROUSERFIELDS")->SetAsRaw("Leads.UF_1 AS [x]");
    EXPECT_EQ(macros.Expand("select a, &MacroUserFields from Leads"), "select a, Leads.UF_1 AS [x] from Leads");
    EXPECT_EQ(macros.Count(), 1);
}

TEST(ReportFieldTitles, TheFirstPathOfATitleInATable)
{
    TFieldTitles titles(100);
    titles.AddOrSetValue("Leads.name", "Name");
    titles.AddOrSetValue("Contacts.name", "Name");
    titles.AddOrSetValue("Leads.title", "Name");
    QString path;
    EXPECT_TRUE(titles.TryNameByTitle("Contacts", "Name", path));
    EXPECT_EQ(path, "Contacts.name");
    // Leads.name and Leads.title both carry "Name"; the path added first wins.
    EXPECT_TRUE(titles.TryNameByTitle("Leads", "Name", path));
    EXPECT_EQ(path, "Leads.name");
    EXPECT_FALSE(titles.TryNameByTitle("Deals", "Name", path));
    // Setting a known path replaces its title, so the count stays at 3.
    titles.AddOrSetValue("Leads.name", "Lead");
    EXPECT_EQ(titles.Count(), 3);
    TTestCrm document;
    document.FieldTitles().AddOrSetValue("Leads.name", "Lead");
    QString title = "stale";
    document.GetFieldTitle("Leads.name", title);
    EXPECT_EQ(title, "Lead");
    document.GetFieldTitle("Leads.missing", title);
    EXPECT_TRUE(title.isEmpty());
}

TEST(ReportStatusColors, OpaqueArgbOrTheDefault)
{
    // Six hex digits get a full alpha byte in front: 99ccff becomes FF99CCFF. The short form, an
    // empty text and non-hex digits give the default, which is 0 unless the caller passes another.
    EXPECT_EQ(StatusColorFromText("#99ccff"), 0xFF99CCFFu);
    EXPECT_EQ(StatusColorFromText("#FFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(StatusColorFromText(""), 0u);
    EXPECT_EQ(StatusColorFromText("#fff"), 0u);
    EXPECT_EQ(StatusColorFromText("#zzzzzz", 7), 7u);
}

// A portal's cache of leads with two user fields and a statuses table; the leads and
// statuses tables are registered without loaders.
class ReportQuery : public CrmFixture
{
protected:
    void SetUp() override
    {
        CrmFixture::SetUp();
        // Made after the settings, whose cache path it takes.
        DocumentObject = std::make_unique<TTestCrm>();
        Doc().OpenPortalCache("shop.example.org");
        Exec(Doc(),
             "create table Leads(ID integer primary key, name text, price real, status text, UF_5 text,"
             " UF_6 integer);"
             "insert into Leads values(1, 'Alpha', 100.5, 'New', 'red', 1), (2, 'Beta', 200, 'Won', 'blue', 2);"
             "create table Statuses(id integer, name text, color text, sort integer, phase text);"
             "insert into Statuses values(1, 'New', '#00ff00', 10, 'Opened'), (2, 'Won', '#0000ff', 20, 'Won'),"
             " (3, 'New', '#ff0000', 5, 'Lost'), (4, 'Odd', 'pink', 1, 'Closed')");
        Doc().TableRegService().Add("Leads", {});
        Doc().TableRegService().Add("Statuses", {});
    }

    // The parameters own the field. The returned pointer lets a test change it later and is valid
    // only while the field stays in that collection.
    TQRDUserField *AddUserField(const QString &AName, const QString &ATable, const QString &ATitle = {})
    {
        TQRDUserField *field = Doc().Params()->UserFields()->Add();
        field->Name = AName;
        field->TableName = ATable;
        field->Title = ATitle;
        field->IsSelected = true;
        return field;
    }

    // The report as the connectors run it.
    bool Run(const QString &ASQL)
    {
        Doc().SetSQL(ASQL); // from the project, as a reload finds it
        // Prepares the user fields and the funnel before the query runs. Tests that call
        // ExecSQLAndFillGridArray directly skip this, and their SQL names no macro.
        Doc().AfterTablesLoaded(ASQL);
        return Doc().ExecSQLAndFillGridArray(ASQL);
    }

    // Written as name@table, which shows the table the document filled in for a field that came
    // without one.
    QStringList UserFieldNames() const
    {
        QStringList names;
        for (const TQRDUserField *field : *Doc().Params()->UserFields())
            names << field->Name + "@" + field->TableName;
        return names;
    }

    TTestCrm &Doc() const { return *DocumentObject; }

    std::unique_ptr<TTestCrm> DocumentObject;
};

const QString LeadsReport = "select Leads.ID, Leads.name, Leads.price AS [Price #ftMoney], &MacroUserFields "
                            "from Leads order by Leads.ID";

TEST_F(ReportQuery, UserFieldsTitlesTypesAndTheFunnel)
{
    Doc().FieldTitles().AddOrSetValue("Leads.name", "Lead name");
    // No table is given, so the run looks for the column among the tables of the report and stores
    // "Leads" in the field.
    AddUserField("UF_5", "", "Colour [main]");
    AddUserField("UF_9", ""); // in no table of the report
    // Unlike UF_9, this field names its table. It stays in the parameters although the cache lacks
    // the column, but it is left out of the SQL, so the grid has no column for it.
    AddUserField("UF_7", "Leads"); // the cache has no such column
    ASSERT_TRUE(Run(LeadsReport));

    const TGridArray &grid = Doc().DataObj().Data();
    // Row 0 is the header, so two leads make three rows.
    ASSERT_EQ(grid.size(), 3);
    EXPECT_EQ(grid[0], (QStringList{"ID", "Lead name", "Price", "Colour (main)"}));
    EXPECT_EQ(grid[1].mid(0, 4), (QStringList{"1", "Alpha", "100.5", "red"}));
    EXPECT_EQ(grid[2].mid(0, 4), (QStringList{"2", "Beta", "200", "blue"}));
    // The "#ftMoney" ending of the alias sets the column type and is cut from the title, which
    // reads just "Price".
    EXPECT_EQ(Doc().ColumnTypes()[2], TFieldType::ftMoney);
    EXPECT_EQ(UserFieldNames(), (QStringList{"UF_5@Leads", "UF_7@Leads"}));
    EXPECT_TRUE(LogText().contains("UF_9")) << LogText().toStdString();
    // The expanded text is used for the run alone; the document keeps its SQL with the macro in
    // it, so a later run can insert other fields.
    EXPECT_EQ(Doc().GetSQL(), LeadsReport);
    EXPECT_FALSE(Doc().Connection().Connected());

    TStatusesFunnel &funnel = Doc().StatusesFunnel();
    ASSERT_EQ(funnel.size(), 3u);
    EXPECT_EQ(funnel.at("New")->Sort, 10); // the row with the higher sort
    // "New" occurs twice, with sort 10 and sort 5. The row with 10 supplies phase and colour as
    // well, so the result is Opened and green, not Lost and red.
    EXPECT_EQ(funnel.at("New")->Phase, TCrmStatusPhase::Opened);
    EXPECT_EQ(funnel.at("New")->Color, 0xFF00FF00u);
    EXPECT_EQ(funnel.at("Won")->Phase, TCrmStatusPhase::Won);
    EXPECT_EQ(funnel.at("Won")->Color, 0xFF0000FFu);
    // The cache says "Closed", which matches no known phase and gives Unknown instead of an error.
    EXPECT_EQ(funnel.at("Odd")->Phase, TCrmStatusPhase::Unknown);
    EXPECT_EQ(funnel.at("Odd")->Color, 0u); // "pink" is no colour: the default, and the report runs
}

TEST_F(ReportQuery, WithoutUserFieldsTheMacroLeavesNoColumn)
{
    // The macro stands between two commas. When it expands to nothing, one comma has to go with
    // it, or the SQL would not parse.
    ASSERT_TRUE(Run("select Leads.ID, &MacroUserFields, Leads.name from Leads order by ID"));
    // A copy, because the next run fills the same grid again.
    const TGridArray withMacro = Doc().DataObj().Data();
    ASSERT_TRUE(Doc().ExecSQLAndFillGridArray("select Leads.ID, Leads.name from Leads order by ID"));
    EXPECT_EQ(withMacro, Doc().DataObj().Data());
    EXPECT_EQ(withMacro[0], (QStringList{"ID", "name"}));
}

TEST_F(ReportQuery, ARepeatedColumnNameKeepsTheTitleOfItsFirstColumn)
{
    Doc().FieldTitles().AddOrSetValue("Leads.ID", "Lead id");
    // Both columns are called ID in the result, and the second, though read through b, takes the
    // title found for the first. The computed column has no path and keeps its alias.
    ASSERT_TRUE(
        Doc().ExecSQLAndFillGridArray("select a.ID, b.ID, 1 + 1 AS Two from Leads a join Leads b on b.ID = a.ID"));
    EXPECT_EQ(Doc().DataObj().Data()[0], (QStringList{"Lead id", "Lead id", "Two"}));
}

TEST_F(ReportQuery, ATemplateThatReachesBeyondItsReadIsRefused)
{
    const QString other = Dir.filePath("other.sdb");
    struct Case
    {
        QString Sql;
        QString Reason;
    };
    // Each statement is matched with the exact reason in the message. Changing rows names the
    // table, while changing the structure names an object just for some statements. The temporary
    // trigger is refused too, since it would act on a lasting table.
    const Case cases[]{
        {"attach database '" + other + "' as other", "attaches another database"},
        {"detach database main", "detaches a database"},
        {"select load_extension('/tmp/none.so')", "loads an extension"},
        {"delete from Leads", "changes the cache table \"Leads\" (only temporary tables may be changed)"},
        {"update Leads set name = 'x'", "changes the cache table \"Leads\" (only temporary tables may be changed)"},
        {"insert into Statuses(id) values(9)",
         "changes the cache table \"Statuses\" (only temporary tables may be changed)"},
        {"drop table Leads", "changes the structure of the cache"},
        {"create table Mine(x)", "changes the structure of the cache"},
        {"create index i on Leads(name)", "changes the structure of the cache"},
        {"alter table Leads add column x", "changes the structure of the cache (\"Leads\")"},
        {"create temp trigger t after insert on Leads begin select 1; end",
         "changes the structure of the cache (\"t\")"},
        {"pragma writable_schema = 1", "runs the pragma \"writable_schema\""},
        {"vacuum", "rewrites the cache file"},
    };
    for (const Case &c : cases) {
        try {
            Doc().ExecSQLAndFillGridArray(c.Sql);
            ADD_FAILURE() << "not refused: " << c.Sql.toStdString();
        } catch (const EReportQueryRefused &e) {
            EXPECT_EQ(e.Message().toStdString(), ("The report query was refused: it " + c.Reason + ".").toStdString());
        }
        // The connection has to be closed after a refusal as well, not just after a successful
        // run.
        EXPECT_FALSE(Doc().Connection().Connected());
    }
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(Rows(Doc(), "select count(*) from Leads"), QStringList{"2"});
    EXPECT_EQ(Tables(Doc()), (QStringList{"Leads", "Statuses", "System"}));

    // Temporary tables are the report's own; reading is free.
    EXPECT_FALSE(Doc().ExecSQLAndFillGridArray("create temp table Mine as select * from Leads"));
    // StripTags is not an SQLite function, so it has to be registered on the connection before the
    // report runs.
    EXPECT_TRUE(Doc().ExecSQLAndFillGridArray("with x as (select name from Leads) select StripTags(name) from x"));
    EXPECT_TRUE(Doc().ExecSQLAndFillGridArray("pragma table_info(Leads)"));
    // A plain error of the SQL stays what it is.
    try {
        Doc().ExecSQLAndFillGridArray("select * from Nowhere");
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(dynamic_cast<const EReportQueryRefused *>(&e), nullptr) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("Nowhere")) << e.Message().toStdString();
    }
}

TEST_F(ReportQuery, AProjectFileWhoseNamesHoldSqlLeavesTheCacheAlone)
{
    const QString file = Dir.filePath("leads.qrd");
    {
        TQRDQrdFile project;
        TQRDParams *params = project.DataSources()->Add()->Params();
        // The first field hides SQL in its table, the second in its name, and the third is an
        // ordinary one. Only UF_6 may reach the grid, and the rejected text has to show up in the
        // log.
        for (const auto &[name, table] :
             QList<QPair<QString, QString>>{{"UF_5", "Leads where 1 = 0; drop table Leads; --"},
                                            {"UF_5 from Leads; drop table Leads --", "Leads"},
                                            {"UF_6", "Leads"}}) {
            TQRDUserField *field = params->UserFields()->Add();
            field->Name = name;
            field->TableName = table;
            field->IsSelected = true;
        }
        project.SaveToFile(file);
    }
    TQRDQrdFile project;
    project.LoadFromFile(file);
    Doc().SetParams(project.Params());
    ASSERT_TRUE(Run(LeadsReport));
    EXPECT_EQ(Doc().DataObj().Data()[0], (QStringList{"ID", "name", "Price", "UF_6"}));
    EXPECT_EQ(Rows(Doc(), "select count(*) from Leads"), QStringList{"2"});
    EXPECT_TRUE(LogText().contains("drop table Leads")) << LogText().toStdString();
}

TEST_F(ReportQuery, TheScoringFieldIsAddedOnce)
{
    Doc().Templates().Add(std::make_unique<TKCRReport>());
    Doc().Templates().Items(0)->SetName(GlobalStrings.Scoring);
    Doc().SetDocumentName("Bitrix24");
    Doc().AddMacroUserFields();
    // The second call finds the field already in the parameters and must not add it again, as the
    // calls repeat with each reload.
    Doc().AddMacroUserFields();
    EXPECT_EQ(UserFieldNames(), QStringList{"UF_CRM_TALVEXEVALUATION@DealUserFields"});
    EXPECT_EQ(Doc().Params()->UserFields()->Elements(0)->Title, "Talvex scoring evaluation");

    // amoCRM finds its field among the custom fields.
    Doc().Params()->UserFields()->Clear();
    Doc().SetDocumentName("AmoCRM");
    Exec(Doc(),
         "create table CustomFields(ID integer, Code text); insert into CustomFields values(77, 'TALVEXEVALUATION')");
    // The field name is built from the ID of the row with the matching code: 77 gives "UF_77". The
    // table name stays empty, and a repeated call adds nothing.
    Doc().GenerateTableUserFieldsSQL();
    Doc().GenerateTableUserFieldsSQL();
    EXPECT_EQ(UserFieldNames(), QStringList{"UF_77@"});
}

// User-field columns of the table set, as the amoCRM connector registers them.
class TLeadFieldsTable : public TTableBase
{
public:
    TLeadFieldsTable()
    {
        SetName("LeadUserFields");
        AddColumn<TcIDBase>("lead_id");
        AddColumn<TcString>("UF_1").SetTitle("Size [cm]");
        AddColumn<TcString>("UF_2").SetIsMultiple(true);
        AddColumn<TcString>("UF_3");
    }
};

TEST_F(ReportQuery, TheTableSetsUserFieldColumnsBecomeTheMacro)
{
    TSQLtoTables &set = Doc().SQLtoTables();
    TTableBase &table = set.Register(std::make_unique<TLeadFieldsTable>());
    // A column gets into the macro by either of two ways: it is visible in the table set, like
    // UF_1, or selected in the parameters, like UF_2, whose title "Tags" comes from there. UF_3
    // has neither and is left out, as is the id column.
    table.ColumnByName("UF_1")->SetVisible(true);
    set.SetUserFieldTables({&table});
    TQRDUserField *chosen = AddUserField("UF_2", "", "Tags");
    Doc().AddMacroUserFieldsNew();
    EXPECT_EQ(Doc().Macros().FindMacro("MacroUserFields")->Value,
              "LeadUserFields.UF_1 AS [Size (cm)],\nLeadUserFields.UF_2 AS [Tags #ftisMultiple]");
    EXPECT_TRUE(Doc().Macros().FindMacro("MacroUserFields")->IsRaw);

    // With both ways closed the macro keeps a placeholder and is no longer raw. The same macro is
    // updated instead of a second one being added, so the count stays at 1.
    chosen->IsSelected = false;
    table.ColumnByName("UF_1")->SetVisible(false);
    Doc().AddMacroUserFieldsNew();
    EXPECT_EQ(Doc().Macros().FindMacro("MacroUserFields")->Value, "MacroUserFields(Empty)");
    EXPECT_FALSE(Doc().Macros().FindMacro("MacroUserFields")->IsRaw);
    EXPECT_EQ(Doc().Macros().Count(), 1);
}

// A connector whose leads have user fields described in "LeadFields".
class TFieldsCrm : public TTestCrm
{
public:
    // Records the call and returns one field for the table it was asked about; the caller takes
    // ownership.
    std::vector<std::unique_ptr<TQRDUserField>> GetTableUserFields(const QString &AUserFieldsTable,
                                                                   const QString &ATable) override
    {
        Calls << "GetTableUserFields " + AUserFieldsTable + " " + ATable;
        std::vector<std::unique_ptr<TQRDUserField>> fields;
        fields.push_back(std::make_unique<TQRDUserField>());
        fields.back()->Name = "UF_5";
        fields.back()->TableName = ATable;
        return fields;
    }
};

TEST_F(ReportQuery, TheUserFieldsOfTheTablesTheReportUses)
{
    TFieldsCrm document;
    document.OpenPortalCache("shop.example.org");
    bool loaded = false;
    document.TableRegService().Add("Leads", {});
    document.TableRegService().Add("LeadFields", [&] { loaded = true; });
    document.Templates().Add(std::make_unique<TKCRReport>());
    document.Templates().Items(0)->Report()->SQL = "select * from Leads";
    EXPECT_EQ(document.GetUsedTables(), QStringList{"Leads"}); // the template's SQL while the document has none
    // Leads has no linked table of field descriptions yet, so there is nothing to download.
    EXPECT_FALSE(document.DownloadStructureUserFields(false));

    document.LinkedUserFields().insert("Leads", "LeadFields");
    // The link leads from Leads to LeadFields: the loader registered for LeadFields runs, then its
    // fields are requested for Leads and land in the manager under "Leads".
    EXPECT_TRUE(document.DownloadStructureUserFields(true));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(document.Calls.contains("GetTableUserFields LeadFields Leads"));
    ASSERT_EQ(document.UFManager().Fields().size(), 1);
    EXPECT_EQ(document.UFManager().Map().front().first, "Leads");

    // The document's own SQL now takes precedence over the template's, which still names Leads.
    document.SetSQL("select * from LeadFields");
    EXPECT_EQ(document.GetUsedTables(), QStringList{"LeadFields"});
}

TEST_F(ReportQuery, StatusesWithoutPhaseAndColour)
{
    // A cache whose statuses lack the phase and colour columns still gives a funnel, with Unknown
    // and 0 in their place.
    Exec(Doc(),
         "drop table Statuses; create table Statuses(name text, sort integer);"
         "insert into Statuses values('New', 1), ('Won', 2)");
    Doc().SetStatusesFunnel();
    ASSERT_EQ(Doc().StatusesFunnel().size(), 2u);
    EXPECT_EQ(Doc().StatusesFunnel().at("Won")->Phase, TCrmStatusPhase::Unknown);
    EXPECT_EQ(Doc().StatusesFunnel().at("Won")->Color, 0u);
    EXPECT_EQ(Doc().StatusesFunnel().at("Won")->Sort, 2);

    Exec(Doc(), "drop table Statuses");
    TTestCrm fresh;
    fresh.OpenPortalCache("shop.example.org");
    // Without a Statuses table the call neither throws nor adds entries. The new document starts
    // with no funnel, so nothing from the earlier one can show through.
    fresh.SetStatusesFunnel();
    EXPECT_TRUE(fresh.StatusesFunnel().empty());
}

} // namespace
