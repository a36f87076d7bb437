/*
 * Pins how the Bitrix24 models turn into cache tables, request parameters and finished rows. The
 * layout test renders each model's description and columns as text lines and compares them with a
 * checked-in list. Other tests cover the lookup of field types and the select lists built from a
 * model's members. The last group creates tables in an in-memory SQLite database, fills them with
 * raw rows and runs the SQL passes that follow a load. Whether enums are stored as text is a
 * static switch in TSQLite, so it must be set before columns are derived and reset afterwards.
 */
#include "Online/OnlineFixture.h"
#include "TestFiles.h"

#include "Bitrix24/Bitrix24.Types.h"
#include "Foundation/Settings/zkSettings.h"

#include <gtest/gtest.h>

namespace {

// One column as the cache stores it and the writers read it.
QString DescribeColumn(const TSQLiteFDef &ADef, const TModelMember &AMember)
{
    // The parts come in a fixed order: alias, type, constraints, source path, then the optional
    // marks and the title. Without options a line reads like "ID TYPE <- ID", so whatever follows
    // the path shows a special treatment of the column.
    QString line = ADef.Alias + ' ' + TSQLiteTypeFieldHelper::ToString(ADef.DataType);
    const QString constraints = TConstraintsHeler::ToString(ADef.Constraints, " ");
    if (!constraints.isEmpty())
        line += ' ' + constraints;
    // A column without a JSON path of its own is read from the key that equals its alias.
    line += " <- " + (ADef.JsonPath.isEmpty() ? ADef.Alias : ADef.JsonPath);
    if (ADef.IsParseJsonValue)
        line += QStringLiteral(" (%1 of %2, %3)")
                    .arg(ADef.ParseJsonPath, ADef.ParseJsonAlias, EnumName(ADef.ParseJsonType));
    if (ADef.AsJSON)
        line += " json";
    if (ADef.AsDepartment)
        line += " department";
    if (!AMember.Attributes.Title.isEmpty())
        line += " \"" + AMember.Attributes.Title + '"';
    return line;
}

void DescribeColumns(const TModelInfo &AModel, QStringList &AOut)
{
    const ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(&AModel);
    // Members whose kind has no SQLite type get no column definition, so this index moves on only
    // for members that have one. Using the member's own position would pair definitions with the
    // wrong members after the first skipped one.
    int i = 0;
    for (const TModelMember *member : AModel.RowMembers()) {
        if (TSQLite::RttiTypeToSQLiteType(member->Kind) == TSQLiteTypeField::ltUnknown)
            continue;
        AOut << "  " + DescribeColumn(defs->Items(i++), *member);
    }
}

QString Quoted(const QString &AText)
{
    return '"' + AText + '"';
}

} // namespace

// The layout of every cache table, against the checked-in list: templates and analysts'
// SQL read these names, so a change here breaks stored reports.
TEST(Bitrix24Types, EveryTableAsTheCacheHasIt)
{
    QStringList layout;
    for (const TB24ModelClass model : B24ModelClasses()) {
        const TDescriptionModel d = B24Description(model);
        // These four parts are present for every model; the ones below are added only when they
        // are set, so a changed default shows up as a changed line.
        QStringList head{d.FTableName, model->Name(), Quoted(d.FApiMethod), d.FIsGetList ? "list" : "single"};
        if (!d.FUrlParams.isEmpty())
            head << "params=" + Quoted(d.FUrlParams);
        if (d.FTableRecreate)
            head << "recreate";
        if (d.FIsColdData)
            head << "cold";
        if (!d.FTitleApiMethod.isEmpty())
            head << "titles=" + Quoted(d.FTitleApiMethod + (d.FTitleJsonPath.isEmpty() ? "" : " " + d.FTitleJsonPath));
        if (!d.FFormatParams.isEmpty())
            head << "filter=" + Quoted(d.FFormatParams) + " on " + d.FFilterFieldName;
        // Zero is a valid start index, so only a negative one means that the request carries no
        // generated select list.
        if (d.FGenerateSelectStartIndex >= 0)
            head << QStringLiteral("select=%1").arg(d.FGenerateSelectStartIndex);
        if (d.IsNeedFillUserFields())
            head << QStringLiteral("userfields=%1,%2,%3,%4")
                        .arg(QString::fromLatin1(d.FUF_ModelClass->Name), d.FUF_ID_Name, d.FUF_TableName,
                             d.FUF_MainTableName);
        if (!d.FStatusText.isEmpty())
            head << "status=" + Quoted(d.FStatusText);
        layout << head.join(' ');
        // The statuses keep their phase as its name.
        TSQLite::SetEnumsAsText(model == B24ModelClass<TB24Status>());
        // The column types depend on the enum switch set just above, so the definitions must be
        // derived before it is reset. Left on after the statuses, it could also reach the models
        // of the hand-written loaders below, which do not set it themselves.
        DescribeColumns(*model->Class->Model, layout);
        TSQLite::ResetSqlEnumIsString();
    }
    // The tables of the hand-written loaders.
    const QList<QPair<QString, const TModelInfo *>> typed{
        {"CallFailedCodes", &TB24CallFailedCode::StaticModelInfo()},
        {"DealFields", &TB24BaseFieldDefs::StaticModelInfo()},
        {"smarts", &TB24Smart::StaticModelInfo()},
        {"smInvoices", &TB24smInvoice::StaticModelInfo()},
        {"Addresses", &TB24Address::StaticModelInfo()},
        {"CalendarSettings", &TB24CalendarSettings::StaticModelInfo()},
        {"WorkflowInstances", &TB24WorkflowInstance::StaticModelInfo()},
        {"Lists", &TB24CustomList::StaticModelInfo()},
        {"ListsElement_", &TB24CustomListElement::StaticModelInfo()},
        {"TaskComments", &TB24TaskComment::StaticModelInfo()},
        {"TaskElapsed", &TB24TaskElapsed::StaticModelInfo()},
        {"DealProducts", &TBitrix24Product::StaticModelInfo()},
        {"InvoiceProducts", &TB24InvoiceProduct::StaticModelInfo()},
        {"StatusEntities", &TB24StatusEntityItem::StaticModelInfo()},
    };
    for (const auto &[table, model] : typed) {
        layout << table + ' ' + QString::fromLatin1(model->Name);
        DescribeColumns(*model, layout);
    }

    QStringList expected;
    // Empty lines and lines starting with '#' are skipped, so the list can be divided and
    // annotated freely.
    for (const QString &line : QString::fromUtf8(ReadTestFile(FixturePath("bitrix24/tables.txt"))).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            expected << line;
    // Both sides are compared as one text, so the order of tables and columns counts as much as
    // their content.
    EXPECT_EQ(layout.join('\n'), expected.join('\n'));
}

TEST(Bitrix24Types, EveryDescriptionIsComplete)
{
    EXPECT_EQ(B24ModelDescriptionFaults(), QStringList());
    QStringList tables;
    for (const TB24ModelClass model : B24ModelClasses())
        tables << B24Description(model).FTableName;
    EXPECT_EQ(tables.size(), 45);
    // removeDuplicates returns how many entries it dropped, so 0 means that no two models write to
    // the same table. The count above has to be raised when a model is added.
    EXPECT_EQ(tables.removeDuplicates(), 0);

    const TB24ModelClass fields = B24ModelClass<TB24DealFields>();
    EXPECT_TRUE(fields->IsFieldDefs);
    EXPECT_FALSE(fields->IsTableModel);
    EXPECT_TRUE(B24ModelClass<TB24_OwnerTypes>()->IsEnumType);
    // The string-keyed enumeration is a plain table.
    EXPECT_FALSE(B24ModelClass<TB24_StatusEntityType>()->IsEnumType);
    EXPECT_TRUE(B24ModelClass<TB24Deal>()->IsTableModel);
    EXPECT_TRUE(B24ModelClass<TB24DealCategory>()->IsDealCategory);
    // A user-field model names its field-definition model.
    EXPECT_EQ(B24Description(B24ModelClass<TB24LeadUserField>()).FUF_ModelClass, ModelClass<TB24LeadFields>());
}

TEST(Bitrix24Types, FieldTypesByTheServiceName)
{
    // The lookup is case-sensitive, as "money" and "Money" show, and a name it does not know gives
    // ftUnknown instead of an error.
    const QList<QPair<QString, TFieldType>> cases{
        {"money", TFieldType::ftDouble},
        {"Money", TFieldType::ftUnknown},
        {"double", TFieldType::ftDouble},
        {"crm_status", TFieldType::ftB24crm_status},
        {"employee", TFieldType::ftB24employee},
        {"datetime", TFieldType::ftDatetime},
        {"iblock_element", TFieldType::ftB24iblock_element},
        {"url", TFieldType::ftUnknown},
        {"", TFieldType::ftUnknown},
    };
    for (const auto &[alias, type] : cases)
        EXPECT_EQ(TB24Types::ByAlias(alias), type) << alias.toStdString();
    EXPECT_EQ(TBitrix24FieldTypes::Members().size(), 21u);
}

class Bitrix24SelectLists : public OnlineFixture
{};

TEST_F(Bitrix24SelectLists, ByClassAndSetting)
{
    QStringList fields;
    ASSERT_TRUE(SelectFieldsOf(B24ModelClass<TB24Lead>(), fields));
    // The JSON names in declaration order; a path selects the member it starts in.
    EXPECT_EQ(fields.mid(0, 5), QStringList({"ID", "ADDRESS", "ADDRESS_2", "ADDRESS_COUNTRY_CODE", "BIRTHDATE"}));
    EXPECT_TRUE(fields.contains("PHONE"));
    EXPECT_TRUE(fields.contains("EMAIL"));
    // The second argument is the index given to the first field, so a list can continue after
    // parameters already numbered: starting at 1, three names take 1 to 3. Names are sent in upper
    // case, and an empty list gives an empty text.
    EXPECT_EQ(SelectParams(fields.mid(0, 2), 0), "select[0]=ID&select[1]=ADDRESS");
    EXPECT_EQ(SelectParams({"a", "B", "phoneUnique"}, 1), "select[1]=A&select[2]=B&select[3]=PHONEUNIQUE");
    EXPECT_EQ(SelectParams({}, 0), "");

    // No Alias, no select: the statuses' phase is filled by SQL.
    ASSERT_TRUE(SelectFieldsOf(B24ModelClass<TB24Status>(), fields));
    EXPECT_FALSE(fields.contains("Phase"));

    struct Case
    {
        bool LoadDescriptions;
        bool ActivityHasIt;
        QString TaskLast;
    };
    // The setting adds DESCRIPTION to the activities and to the end of the tasks' list, which
    // grows from 24 to 25 names. Both values are tried in one test, so the list must be built from
    // the current setting on each call and not remembered from the first one.
    for (const Case c : {Case{false, false, "STAGE_ID"}, Case{true, true, "DESCRIPTION"}}) {
        Settings->SetLoadDescriptions(c.LoadDescriptions);
        ASSERT_TRUE(SelectFieldsOf(B24ModelClass<TB24Activity>(), fields));
        EXPECT_EQ(fields.contains("DESCRIPTION"), c.ActivityHasIt) << c.LoadDescriptions;
        EXPECT_EQ(fields.first(), "ID");
        EXPECT_TRUE(fields.contains("AUTOR_ID"));
        ASSERT_TRUE(SelectFieldsOf(B24ModelClass<TB24Task>(), fields));
        EXPECT_EQ(fields.first(), "ID");
        EXPECT_EQ(fields.last(), c.TaskLast);
        EXPECT_EQ(fields.size(), c.LoadDescriptions ? 25 : 24);
        // The descriptions table always asks for its description.
        ASSERT_TRUE(SelectFieldsOf(B24ModelClass<TB24ActivityDescriptions>(), fields));
        EXPECT_EQ(fields, QStringList({"ID", "LAST_UPDATED", "DESCRIPTION"}));
    }
}

TEST(Bitrix24Types, EntitySettingsText)
{
    // The empty company title leaves no gap at the front, while the empty second name still leaves
    // its separator, hence the space at the end of the first result.
    TBitrix24EntytiSettings s;
    s.LeadTitle = "Lead";
    s.Name = "Ann";
    EXPECT_EQ(s.ToString(), "Lead Ann ");
    s.CompanyTitle = "Acme";
    s.SecondName = "B";
    EXPECT_EQ(s.ToString(), "Acme Lead Ann B");
}

// ---- The after-load passes -----------------------------------------------------------

class Bitrix24AfterLoad : public ::testing::Test
{
protected:
    template <class T>
    void Create(const QString &ATable)
    {
        // Only the status table is created with enums as text; this must happen before the table
        // is created, because the column type is fixed there.
        TSQLite::SetEnumsAsText(std::is_same_v<T, TB24Status>);
        TConnectionHelper::CreateTableFromClass(Db, &T::StaticModelInfo(), ATable, true);
        TSQLite::ResetSqlEnumIsString();
    }
    // Each row becomes one string with its values joined by '|'. NULL is written out as a word, so
    // it can be told apart from an empty text.
    QStringList Rows(const QString &ASQL)
    {
        TSqliteStatement query(Db, ASQL);
        QStringList rows;
        while (query.Step()) {
            QStringList values;
            for (int i = 0; i < query.ColumnCount(); ++i)
                values << (query.IsNull(i) ? QStringLiteral("NULL") : query.ColumnText(i));
            rows << values.join('|');
        }
        return rows;
    }

    // The test framework builds a new fixture object for each test, so every test starts with an
    // empty private database.
    TSqliteConnection Db{":memory:"};
};

TEST_F(Bitrix24AfterLoad, StatusPhasesAndDealPipelines)
{
    Create<TB24Status>("Statuses");
    EXPECT_EQ(Rows("select type from pragma_table_info('Statuses') where name = 'Phase'"), QStringList{"VARCHAR"});
    // ID, ENTITY_ID, SEMANTICS, CATEGORY_ID as the portal sent them.
    Db.Exec("insert into Statuses (ID, ENTITY_ID, SEMANTICS, CATEGORY_ID) values "
            "(1, 'DEAL_STAGE', NULL, NULL), (2, 'DEAL_STAGE', 'F', NULL), (3, 'DEAL_STAGE_12', 'S', NULL), "
            "(4, 'DEAL_STAGE_X', '', NULL), (5, 'STATUS', 'P', 0), (6, 'SOURCE', NULL, 5), (7, 'DEAL_STAGE_7', "
            "NULL, 3)");
    // The phase comes from SEMANTICS alone: F gives Lost, S gives Won, and NULL, an empty text or
    // P gives Opened. For deal stages the category is taken from the entity's suffix: none gives
    // 0, "_12" gives 12, "_X" gives NULL, and "_7" replaces the 3 that was sent. For other
    // entities a sent 0 becomes NULL while 5 stays.
    TB24Status::AfterModelDataLoaded(Db);
    EXPECT_EQ(Rows("select ID, Phase, CATEGORY_ID from Statuses order by ID"),
              QStringList({"1|Opened|0", "2|Lost|0", "3|Won|12", "4|Opened|NULL", "5|Opened|NULL", "6|Opened|5",
                           "7|Opened|7"}));
}

TEST_F(Bitrix24AfterLoad, UserFullNames)
{
    Create<TB24User>("Users");
    Db.Exec("insert into Users (ID, LAST_NAME, NAME, EMAIL) values (1, 'Smith', 'Ann', 'a@x'), "
            "(2, NULL, 'Bob', 'b@x'), (3, 'Lee', NULL, 'c@x'), (4, NULL, NULL, 'd@x'), (5, '', 'Eve', 'e@x')");
    // The last name comes before the first name, and a NULL part is dropped together with its
    // space. With both NULL the e-mail stands in, as for user 4. An empty last name is not NULL,
    // so user 5 keeps the separating space in front of "Eve".
    TB24User::AfterModelDataLoaded(Db);
    EXPECT_EQ(Rows("select FullName from Users order by ID"), QStringList({"Smith Ann", "Bob", "Lee", "d@x", " Eve"}));
}

TEST_F(Bitrix24AfterLoad, StageEventsLearnTheirNeighbours)
{
    struct Case
    {
        const char *Table;
        void (*Pass)(TSqliteConnection &);
    };
    for (const Case c : {Case{"Events_Deals", &TEventsDeals::AfterModelDataLoaded},
                         Case{"Events_Leads", &TEventsLeads::AfterModelDataLoaded}}) {
        const QString table = QString::fromLatin1(c.Table);
        // Both tables are created from the deal events model, so the two passes are checked
        // against the same columns and the same rows.
        Create<TEventsDeals>(table);
        Db.Exec(QStringLiteral("insert into %1 (ID, EntityId, StatusTitle, CREATED_TIME) values "
                               "(1, 10, 'NEW', '2024-01-01 10:00:00'), (2, 10, 'WORK', '2024-01-02 10:00:00'), "
                               "(3, 10, 'WON', '2024-01-03 10:00:00'), (4, 11, 'NEW', '2024-01-01 09:00:00')")
                    .arg(table));
        // Neighbours are looked up within one EntityId. Row 2 takes NEW from row 1 and WON from
        // row 3, and its leave date is row 3's CREATED_TIME. The first row has no previous status,
        // the last has no next one, and the single event of entity 11 has neither.
        c.Pass(Db);
        EXPECT_EQ(Rows(QStringLiteral("select ID, PreviousStatusID, NextStatusID, StatusLeaveDate from %1 order by ID")
                           .arg(table)),
                  QStringList({"1|NULL|WORK|2024-01-02 10:00:00", "2|NEW|WON|2024-01-03 10:00:00", "3|WORK|NULL|NULL",
                               "4|NULL|NULL|NULL"}))
            << c.Table;
        EXPECT_EQ(Rows(QStringLiteral("select name from sqlite_master where type = 'index' and tbl_name = '%1' "
                                      "order by name")
                           .arg(table)),
                  QStringList({table + "_CREATED_TIME", table + "_EntityId"}));
        // Filled rows keep their values; a second pass changes nothing.
        Db.Exec(QStringLiteral("update %1 set PreviousStatusID = 'KEPT' where ID = 2").arg(table));
        // Recalculating row 2 would bring back NEW, so KEPT proves that it was left alone. The
        // second run also has to cope with indexes that already exist.
        c.Pass(Db);
        EXPECT_EQ(Rows(QStringLiteral("select PreviousStatusID from %1 where ID = 2").arg(table)), QStringList{"KEPT"});
    }
}
