/*
 * Pins down how column types, constraints, model members and names turn into SQLite definitions
 * and CREATE TABLE scripts. The small model types below exist to be mapped: their members are
 * registered by macro, parsed from StaticModelInfo() into a list of column definitions, and
 * compared with the expected script text. The first tests check type texts and hand-built
 * definitions, the later ones the parsed models, the failures and the quoting of names. Most
 * checks compare strings exactly, so spacing, column order and the order of constraints are part
 * of what is tested. Several look a column or member up by position, so reordering a registration
 * breaks them.
 */
#include "StoreTestUtil.h"

#include <vector>

namespace {

using L = TSQLiteTypeField;
using C = TConstraintsType;

// As a model member this maps to SMALLINT by default and to VARCHAR while enumerations are set to
// be written as text.
enum class TStage { stNew, stWon, stLost };

// Used only as the type of a member, to show that a nested record adds no column; its own field is
// not flattened into the outer table either.
struct TNested : TModelRecord
{
    int Inner = 0;
};

// One field of every kind the mappings know, in declaration order.
struct TAllKinds : TModelRecord
{
    ZK_MODEL()
    int Count = 0;
    // The width decides the column type: qint64 gives BIGINT where the int above gives INTEGER.
    qint64 Big = 0;
    bool Flag = false;
    TStage Stage = TStage::stNew;
    QChar Letter;
    QString Name;
    float Ratio = 0;
    double Amount = 0;
    // Registered with the currency kind, unlike Amount, yet both end up as REAL because the money
    // type shares that text.
    double Price = 0;
    // This and the next two members are registered with an explicit kind, which goes with the
    // separate DATE, TIME and DATETIME columns the test expects.
    TDate Day = 0;
    TTime Clock = 0;
    TDateTime Moment = 0;
    QVariant Extra;
    std::vector<int> Items;
    TNested Sub;
    // Hidden and Shown have the same type as Count, which does get a column, so their absence from
    // the script comes from how they are registered: one private, the other a property.
    int Hidden = 0;
    int Shown = 0;
};

// Registration order becomes column order. The tests rely on Flag being definition 2 and Stage
// definition 3, counted from zero.
ZK_MODEL_DEFINE_RECORD(TAllKinds, ModelField("Count", &TAllKinds::Count), ModelField("Big", &TAllKinds::Big),
                       ModelField("Flag", &TAllKinds::Flag), ModelField("Stage", &TAllKinds::Stage),
                       ModelField("Letter", &TAllKinds::Letter), ModelField("Name", &TAllKinds::Name),
                       ModelField("Ratio", &TAllKinds::Ratio), ModelField("Amount", &TAllKinds::Amount),
                       ModelField("Price", &TAllKinds::Price, TModelKind::mkCurrency),
                       ModelField("Day", &TAllKinds::Day, TModelKind::mkDate),
                       ModelField("Clock", &TAllKinds::Clock, TModelKind::mkTime),
                       ModelField("Moment", &TAllKinds::Moment, TModelKind::mkDateTime),
                       ModelField("Extra", &TAllKinds::Extra), ModelField("Items", &TAllKinds::Items),
                       ModelField("Sub", &TAllKinds::Sub),
                       ModelField("Hidden", &TAllKinds::Hidden).WithVisibility(TModelVisibility::mvPrivate),
                       // A record takes its fields only.
                       ModelProperty("Shown", &TAllKinds::Shown))

// The deal of the Bitrix24 example: ID BIGINT PRIMARY KEY UNIQUE, OPPORTUNITY REAL.
class TDeal : public TTableModelBase
{
    ZK_MODEL()
public:
    qint64 ID = 0;
    QString TITLE;
    double Opportunity = 0;
    // A plain int that would map to INTEGER if it were registered as a property.
    int NotAProperty = 0;
};

// The alias, not the member name, becomes the column name, so Opportunity is written as
// OPPORTUNITY. The title is kept with the member's attributes and does not show in the script.
ZK_MODEL_DEFINE_CLASS(TDeal, ModelProperty("ID", &TDeal::ID).Alias("ID").PRIMARY_KEY().UNIQUE(),
                      ModelProperty("TITLE", &TDeal::TITLE),
                      ModelProperty("Opportunity", &TDeal::Opportunity).Alias("OPPORTUNITY").TitleAttribute("Amount"),
                      // A class takes its properties only.
                      ModelField("NotAProperty", &TDeal::NotAProperty))

class TEventRow : public TTableModelBase
{
    ZK_MODEL()
public:
    // An int rather than qint64, because SQLite accepts AUTOINCREMENT only on a column declared
    // INTEGER PRIMARY KEY; BIGINT would be rejected.
    int ID = 0;
    QString Kind;
    QString Data;
    QString Users;
    // Counts the calls of the hook below. It is shared by the whole process, so a test must set it
    // to zero before it counts.
    static int Loaded;
    static void AfterModelDataLoaded(TSqliteConnection &) { ++Loaded; }
};
int TEventRow::Loaded = 0;

// The second argument of Alias is the JSON path: Kind is read from "type" but stored in the column
// EVENT TYPE.
ZK_MODEL_DEFINE_CLASS(TEventRow, ModelProperty("ID", &TEventRow::ID).PRIMARY_KEY().AUTO_INC(),
                      ModelProperty("Kind", &TEventRow::Kind).Alias("EVENT TYPE", "type").NOT_NULL(),
                      ModelProperty("Data", &TEventRow::Data).AsJSON(),
                      ModelProperty("Users", &TEventRow::Users)
                          .ParseJsonValue("Users", "ID", TParseType::FromUsers)
                          .SQLiteField("USERS", L::ltEmployee, {C::ctNotNull}))

// Nothing that maps to a column.
struct TNoColumns : TModelRecord
{
    ZK_MODEL()
    QVariant Any;
    TNested Sub;
};
// Both members are of kinds that yield no column, so the parsed list is empty although the model
// has members.
ZK_MODEL_DEFINE_RECORD(TNoColumns, ModelField("Any", &TNoColumns::Any), ModelField("Sub", &TNoColumns::Sub))

struct TTwice : TModelRecord
{
    ZK_MODEL()
    int A = 0;
    int B = 0;
};
// The aliases differ only in case, which is enough to count as a duplicate column.
ZK_MODEL_DEFINE_RECORD(TTwice, ModelField("A", &TTwice::A).Alias("id"), ModelField("B", &TTwice::B).Alias("ID"))

TEST(ColumnTypes, TextsAndParameterTypes)
{
    using F = TDBFieldType;
    const struct
    {
        L Type;
        const char *Text;
        F Param;
    } rows[] = {
        {L::ltInteger, "INTEGER", F::ftInteger},
        {L::ltSmallInt, "SMALLINT", F::ftSmallint},
        {L::ltBigInt, "BIGINT", F::ftLargeint},
        {L::ltBoolean, "BOOLEAN", F::ftBoolean},
        {L::ltReal, "REAL", F::ftFloat},
        {L::ltMoney, "REAL", F::ftFloat},
        {L::ltString, "VARCHAR", F::ftWideString},
        {L::ltText, "TEXT", F::ftWideMemo},
        {L::ltDate, "DATE", F::ftDate},
        {L::ltTime, "TIME", F::ftTime},
        {L::ltDateTime, "DATETIME", F::ftDateTime},
        {L::ltEmployee, "EMPLOYEE", F::ftString},
        {L::ltUnknown, "UNKNOWN", F::ftUnknown},
    };
    // Ties the table to the enumeration: a column type added without a row here stops the test
    // before the loop.
    ASSERT_EQ(std::size(rows), EnumCount<L>());
    for (const auto &row : rows) {
        EXPECT_EQ(TSQLiteTypeFieldHelper::ToString(row.Type), row.Text);
        EXPECT_EQ(TSQLiteTypeFieldHelper::AsFieldType(row.Type), row.Param) << row.Text;
    }
}

TEST(ColumnTypes, FromFieldType)
{
    using F = TDBFieldType;
    const struct
    {
        F Field;
        L Expected;
    } rows[] = {
        {F::ftUnknown, L::ltUnknown},
        {F::ftString, L::ltString},
        {F::ftWideString, L::ltString},
        {F::ftSmallint, L::ltSmallInt},
        {F::ftShortint, L::ltSmallInt},
        {F::ftByte, L::ltSmallInt},
        {F::ftInteger, L::ltInteger},
        {F::ftBoolean, L::ltBoolean},
        {F::ftFloat, L::ltReal},
        {F::ftExtended, L::ltReal},
        {F::ftSingle, L::ltReal},
        {F::ftDate, L::ltDate},
        {F::ftTime, L::ltTime},
        {F::ftDateTime, L::ltDateTime},
        {F::ftMemo, L::ltText},
        {F::ftWideMemo, L::ltText},
        // The types without a column type keep what was there.
        {F::ftLargeint, L::ltMoney},
        {F::ftAutoInc, L::ltMoney},
        {F::ftCurrency, L::ltMoney},
        {F::ftBlob, L::ltMoney},
    };
    for (const auto &row : rows) {
        // No row with a real mapping yields ltMoney, so finding it afterwards proves the value was
        // left alone. It is set anew for each row, so an earlier result cannot leak in.
        L value = L::ltMoney;
        TSQLiteTypeFieldHelper::FromFieldType(value, row.Field);
        EXPECT_EQ(value, row.Expected) << EnumName(row.Field).toStdString();
    }
    // A new definition starts as ltInteger, so a large integer field leaves it INTEGER, not
    // BIGINT.
    TSQLiteFDef fresh;
    TSQLiteTypeFieldHelper::FromFieldType(fresh.DataType, F::ftLargeint);
    EXPECT_EQ(fresh.DataType, L::ltInteger);
}

TEST(ColumnDefinitions, ScriptOfEveryTypeAndConstraint)
{
    const struct
    {
        L Type;
        TConstraints Constraints;
        const char *Expected;
    } rows[] = {
        {L::ltInteger, {}, "C INTEGER"},
        {L::ltSmallInt, {C::ctNotNull}, "C SMALLINT NOT NULL"},
        {L::ltBigInt, {C::ctPrimaryKey, C::ctUnique}, "C BIGINT PRIMARY KEY UNIQUE"},
        {L::ltBoolean, {C::ctUnique}, "C BOOLEAN UNIQUE"},
        {L::ltReal, {}, "C REAL"},
        {L::ltMoney, {C::ctNotNull, C::ctUnique}, "C REAL UNIQUE NOT NULL"},
        {L::ltString, {}, "C VARCHAR"},
        {L::ltText, {C::ctNotNull}, "C TEXT NOT NULL"},
        {L::ltDate, {}, "C DATE"},
        {L::ltTime, {}, "C TIME"},
        {L::ltDateTime, {}, "C DATETIME"},
        {L::ltEmployee, {}, "C EMPLOYEE"},
        {L::ltUnknown, {}, "C UNKNOWN"},
        // Constraint texts in enumeration order, whatever order the set was written in.
        {L::ltInteger, {C::ctAutoInc, C::ctPrimaryKey}, "C INTEGER PRIMARY KEY AUTOINCREMENT"},
        {L::ltInteger,
         {C::ctAutoInc, C::ctNotNull, C::ctUnique, C::ctPrimaryKey},
         "C INTEGER PRIMARY KEY UNIQUE NOT NULL AUTOINCREMENT"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TSQLiteFDef::Create("C", row.Type, row.Constraints)->ToString(), row.Expected);
    EXPECT_EQ(TConstraintsHeler::ToString({C::ctNotNull, C::ctPrimaryKey}, ", "), "PRIMARY KEY, NOT NULL");
    EXPECT_EQ(TConstraintsHeler::ToString({}, ", "), "");

    // The same columns as TDeal, built by hand, must give the same script as the one parsed from
    // the model.
    const ISQLiteFDefs deals = Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey, C::ctUnique}},
                                     {"TITLE", L::ltText, {}},
                                     {"OPPORTUNITY", L::ltReal, {}}});
    EXPECT_EQ(TSQLite::CreateTableFromFDefs("Deals", deals),
              "CREATE TABLE IF NOT EXISTS Deals(ID BIGINT PRIMARY KEY UNIQUE,TITLE TEXT,OPPORTUNITY REAL);");
}

TEST(ColumnDefinitions, CreateReplacesBlanksAndTheListRefusesDuplicates)
{
    EXPECT_EQ(TSQLiteFDef::Create("Deal stage name", L::ltText, {})->Alias, "Deal_stage_name");
    const auto fresh = TSQLiteFDef::Create("A", L::ltText, {});
    EXPECT_TRUE(fresh->JsonPath.isEmpty());
    EXPECT_FALSE(fresh->AsJSON || fresh->AsDepartment || fresh->IsParseJsonValue);
    EXPECT_EQ(fresh->ParseJsonType, TParseType::FromObject);
    EXPECT_EQ(fresh->ParamIdx, 0);

    // Add returns the index of the new definition, counting from zero.
    TSQLiteFDefs defs;
    EXPECT_EQ(defs.Add("TITLE", L::ltText), 0);
    EXPECT_EQ(defs.Add("ID", L::ltBigInt, {C::ctPrimaryKey}), 1);
    EXPECT_EQ(defs.Add("NAME", L::ltText, {C::ctPrimaryKey}), 2);
    // Names are compared without regard to case, and the message quotes the name already in the
    // list: "id" is refused because of "ID". The refused call leaves the count at 3.
    EXPECT_EQ(MessageOf<Exception>([&] { defs.Add("id", L::ltInteger); }), "Existing field(ID) found");
    EXPECT_EQ(defs.Count(), 3);
    EXPECT_EQ(defs.FieldNames(), "TITLE, ID, NAME");
    // NAME is marked as a primary key too, but the first one in list order is returned.
    EXPECT_EQ(defs.PrimaryKey(), "ID");
    EXPECT_EQ(TSQLiteFDefs().PrimaryKey(), "");
    // With three definitions the valid indexes are 0 to 2, so 3 is already out of range.
    EXPECT_THROW(defs.Items(3), ERangeError);
}

TEST(ModelTables, DefinitionsOfEveryMemberKind)
{
    const ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(&TAllKinds::StaticModelInfo());
    // Variants, containers and records give no column; nor do private members
    // and, in a record, properties.
    EXPECT_EQ(TSQLite::CreateTableFromFDefs("AllKinds", defs),
              "CREATE TABLE IF NOT EXISTS AllKinds(Count INTEGER,Big BIGINT,Flag BOOLEAN,Stage SMALLINT,"
              "Letter VARCHAR,Name TEXT,Ratio REAL,Amount REAL,Price REAL,Day DATE,Clock TIME,Moment DATETIME);");

    // Enumerations as text while the flag is set; Booleans stay Booleans.
    TSQLite::SetEnumsAsText(true);
    const ISQLiteFDefs asText = TSQLite::DoParseDefsFromRttiType(&TAllKinds::StaticModelInfo());
    // The setting is static and outlives the test, so it is put back as soon as parsing is done;
    // left on, later tests would get VARCHAR for enumerations. The definitions already parsed keep
    // their text type.
    TSQLite::ResetSqlEnumIsString();
    EXPECT_FALSE(TSQLite::EnumsAsText());
    EXPECT_EQ(asText->Items(3).ToString(), "Stage VARCHAR");
    EXPECT_EQ(asText->Items(2).ToString(), "Flag BOOLEAN");
}

TEST(ModelTables, AttributesReachTheDefinitions)
{
    EXPECT_EQ(TSQLite::CreateTableScript<TDeal>("Deals", false),
              "CREATE TABLE IF NOT EXISTS Deals(ID BIGINT PRIMARY KEY UNIQUE,TITLE TEXT,OPPORTUNITY REAL);");
    // With the second argument true, the DROP statement comes first, on its own line, so the table
    // is built afresh.
    EXPECT_EQ(TSQLite::CreateTableScript<TDeal>("Deals", true),
              "DROP TABLE IF EXISTS Deals;\n"
              "CREATE TABLE IF NOT EXISTS Deals(ID BIGINT PRIMARY KEY UNIQUE,TITLE TEXT,OPPORTUNITY REAL);");

    const ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(&TEventRow::StaticModelInfo());
    // Stops here on a wrong count, since the lines below index up to 3.
    ASSERT_EQ(defs->Count(), 4);
    EXPECT_EQ(defs->Items(0).ToString(), "ID INTEGER PRIMARY KEY AUTOINCREMENT");
    // An alias is taken as written (no blank replacement), so the script quotes it.
    EXPECT_EQ(defs->Items(1).Alias, "EVENT TYPE");
    EXPECT_EQ(defs->Items(1).JsonPath, "type");
    EXPECT_EQ(defs->Items(1).ToString(), "\"EVENT TYPE\" TEXT NOT NULL");
    EXPECT_TRUE(defs->Items(2).AsJSON);
    const TSQLiteFDef &users = defs->Items(3);
    EXPECT_TRUE(users.IsParseJsonValue);
    EXPECT_EQ(users.ParseJsonAlias, "Users");
    EXPECT_EQ(users.ParseJsonPath, "ID");
    EXPECT_EQ(users.ParseJsonType, TParseType::FromUsers);
    // The SQLiteField attribute is kept, not used.
    EXPECT_EQ(users.ToString(), "Users TEXT");
    // The attribute's own definition is reachable through the member only: it says USERS EMPLOYEE
    // NOT NULL, while the parsed column above stays Users TEXT.
    const TModelMember &member = TEventRow::StaticModelInfo().Members[3];
    EXPECT_EQ(member.SQLiteFieldDef()->ToString(), "USERS EMPLOYEE NOT NULL");
    EXPECT_TRUE(TSQLite::IsPrimaryKey(TEventRow::StaticModelInfo().Members[0]));
    EXPECT_FALSE(TSQLite::IsPrimaryKey(member));
    EXPECT_EQ(TDeal::StaticModelInfo().Members[2].Attributes.Title, "Amount");

    // The class-level hook of the model, and the empty one of the base.
    TEventRow::Loaded = 0;
    TSqliteConnection db(":memory:");
    TEventRow::StaticModelInfo().AfterModelDataLoaded(db);
    TDeal::StaticModelInfo().AfterModelDataLoaded(db);
    // One call and not two: the hook inherited by TDeal ran without touching this counter.
    EXPECT_EQ(TEventRow::Loaded, 1);
}

TEST(ModelTables, Failures)
{
    EXPECT_EQ(MessageOf<Exception>([] { TSQLite::DoParseDefsFromRttiType(nullptr); }),
              "[TSQLite]: Not support or null type");
    EXPECT_EQ(MessageOf<Exception>([] { TSQLite::CreateTableFromClass(nullptr, "T", false); }),
              "[TSQLite]: Not support or null type");
    // A is added first as "id", then B as "ID" is refused, so the message names A's alias.
    EXPECT_EQ(MessageOf<Exception>([] { TSQLite::DoParseDefsFromRttiType(&TTwice::StaticModelInfo()); }),
              "Existing field(id) found");
    // No column at all: a script SQLite rejects.
    const QString script = TSQLite::CreateTableScript<TNoColumns>("Empty", false);
    // Building the script does not fail on an empty list; the error appears only when SQLite
    // parses the empty parentheses.
    EXPECT_EQ(script, "CREATE TABLE IF NOT EXISTS Empty();");
    TSqliteConnection db(":memory:");
    EXPECT_THROW(db.Exec(script), ESqliteError);
}

TEST(Names, PlainNamesStayAndTheRestIsQuotedOrRefused)
{
    // Plain means ASCII letters, digits and underscores, not starting with a digit and not an SQL
    // keyword in any case. Thus Order, key and 1st are quoted, as are names with blanks, hyphens
    // or Cyrillic letters.
    const struct
    {
        const char *Name;
        const char *Expected;
    } rows[] = {
        {"Deals", "Deals"},
        {"UF_CRM_1700000000", "UF_CRM_1700000000"},
        {"_x1", "_x1"},
        {"Order", "\"Order\""},
        {"key", "\"key\""},
        {"1st", "\"1st\""},
        {"EVENT TYPE", "\"EVENT TYPE\""},
        {"smart-item", "\"smart-item\""},
        {"Сделки", "\"Сделки\""},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TSQLite::SQLiteName(QString::fromUtf8(row.Name)), QString::fromUtf8(row.Expected)) << row.Name;

    // Quoting is no way out for these: an empty name, quotes of either kind, semicolons, dots,
    // line breaks and parentheses raise an exception. Blanks alone are accepted, as EVENT TYPE
    // shows.
    for (const char *bad : {"", "a\"b", "Deals; DROP TABLE x", "a.b", "x'y", "a\nb", "(a)"})
        EXPECT_THROW(TSQLite::SQLiteName(QString::fromUtf8(bad)), EArgumentException) << bad;
    // The limit is 255 characters inclusive: 256 is refused, 255 comes back unchanged.
    EXPECT_THROW(TSQLite::SQLiteName(QString(256, QLatin1Char('a'))), EArgumentException);
    EXPECT_EQ(TSQLite::SQLiteName(QString(255, QLatin1Char('a'))), QString(255, QLatin1Char('a')));
}

} // namespace
