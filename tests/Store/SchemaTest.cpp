/*
 * Runs the store's schema helpers against a real SQLite connection and checks the outcome by
 * querying that database. Tables are made from model classes, from field definitions or by raw
 * SQL, then compared, read back as definitions, indexed, cleared and dropped. Most tests share the
 * fixture's connection Db and its helpers Rows, Row and Defs, so within a test each step builds on
 * the tables left by the steps before it. The last test opens a database file of its own in a
 * temporary folder.
 */
#include "StoreTestUtil.h"

#include <QTemporaryDir>

namespace {

using L = TSQLiteTypeField;
using C = TConstraintsType;

// Its one field is a QVariant, and creating a table from it throws ESqliteError. That gives the
// re-create test a failure that comes after the old table has been dropped.
struct TBadModel : TModelRecord
{
    ZK_MODEL()
    QVariant Nothing;
};
ZK_MODEL_DEFINE_RECORD(TBadModel, ModelField("Nothing", &TBadModel::Nothing))

struct TStatusRow : TModelRecord
{
    ZK_MODEL()
    qint64 ID = 0;
    QString NAME;
};
ZK_MODEL_DEFINE_RECORD(TStatusRow, ModelField("ID", &TStatusRow::ID).PRIMARY_KEY(),
                       ModelField("NAME", &TStatusRow::NAME))

class Schema : public StoreFixture
{};

TEST_F(Schema, RecreateRunsDropAndCreateInOneTransaction)
{
    // The last argument asks for a re-create: false keeps a table that is already there, true
    // drops it first.
    TConnectionHelper::CreateTableFromClass(Db, &TStatusRow::StaticModelInfo(), "Statuses", false);
    Db.Exec("INSERT INTO Statuses VALUES (1, 'New')");
    // Without re-creating, an existing table keeps its rows.
    TConnectionHelper::CreateTableFromClass(Db, &TStatusRow::StaticModelInfo(), "Statuses", false);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Statuses"), 1);

    // The create fails after the drop: the old table and its rows stay.
    EXPECT_THROW(TConnectionHelper::CreateTableFromClass(Db, &TBadModel::StaticModelInfo(), "Statuses", true),
                 ESqliteError);
    // A transaction left open by the failed call would swallow the later steps on this shared
    // connection, so the helper has to end it before the exception gets out.
    EXPECT_FALSE(Db.InTransaction());
    // Rows joins the columns of a row with a bar, so "1|New" is the row inserted before the failed
    // re-create.
    EXPECT_EQ(Rows("SELECT * FROM Statuses"), QStringList{"1|New"});

    TConnectionHelper::CreateTableFromClass(Db, &TStatusRow::StaticModelInfo(), "Statuses", true);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Statuses"), 0);
}

TEST_F(Schema, ExistenceCountsAndNames)
{
    const ISQLiteFDefs defs = Defs({{"ID", L::ltInteger, {C::ctPrimaryKey}}, {"NAME", L::ltText, {}}});
    TConnectionHelper::CreateTableFromFDefs(Db, "Deals", defs);
    // AUTOINCREMENT makes SQLite add its internal table sqlite_sequence, and the view adds another
    // entry to the schema. Neither may show up in the table names checked below.
    Db.Exec("CREATE VIEW DealView AS SELECT * FROM Deals; CREATE TABLE Alpha(x); "
            "CREATE TABLE Auto(id INTEGER PRIMARY KEY AUTOINCREMENT)");

    EXPECT_TRUE(TConnectionHelper::IfExists(Db, "Deals"));
    // As SQLite itself, the check ignores letter case.
    EXPECT_TRUE(TConnectionHelper::IfExists(Db, "DEALS"));
    EXPECT_FALSE(TConnectionHelper::IfExists(Db, "DealView"));
    EXPECT_FALSE(TConnectionHelper::IfExists(Db, "Missing"));
    // The name is a value, never statement text.
    EXPECT_FALSE(TConnectionHelper::IfExists(Db, "x\" OR \"1\"=\"1"));
    // Together with the line above this covers both SQLite quote characters, the double quote for
    // names and the single quote for text.
    EXPECT_FALSE(TConnectionHelper::IfExists(Db, "x' OR '1'='1"));

    EXPECT_EQ(TConnectionHelper::FieldsCount(Db, "Deals"), 2);
    // A table that does not exist gives 0 fields instead of an error. SQLite has no table without
    // columns, so 0 is unambiguous here, whereas a row count of 0 is ordinary and RowCount
    // therefore has to throw.
    EXPECT_EQ(TConnectionHelper::FieldsCount(Db, "Missing"), 0);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Deals"), 0);
    EXPECT_THROW(TConnectionHelper::RowCount(Db, "Missing"), ESqliteError);

    // The list starts with an entry to prove that GetTableNames replaces the content and does not
    // append to it. The names come back in alphabetical order, although Deals was created first.
    QStringList names{"stale"};
    TConnectionHelper::GetTableNames(Db, names);
    EXPECT_EQ(names, (QStringList{"Alpha", "Auto", "Deals"}));

    Db.Exec("INSERT INTO Deals VALUES (1, 'a')");
    TConnectionHelper::ClearTable(Db, "Deals");
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Deals"), 0);
    TConnectionHelper::DropTable(Db, "Deals");
    // Dropping a table that is already gone must not throw.
    TConnectionHelper::DropTable(Db, "Deals");
    EXPECT_FALSE(TConnectionHelper::IfExists(Db, "Deals"));
}

TEST_F(Schema, IsEqualFields)
{
    Db.Exec("CREATE TABLE T(ID INTEGER, Name TEXT)");
    // The last case is the one to remember: a table that does not exist counts as having no
    // columns, so it equals an empty definition list. A true result alone does not prove that the
    // table exists.
    const struct
    {
        const char *Case;
        const char *Table;
        ISQLiteFDefs Defs;
        bool Expected;
    } rows[] = {
        {"same columns, other letter case", "T", Defs({{"id", L::ltInteger, {}}, {"NAME", L::ltText, {}}}), true},
        {"the table has an extra column", "T", Defs({{"ID", L::ltInteger, {}}}), false},
        {"a definition has no column", "T",
         Defs({{"ID", L::ltInteger, {}}, {"Name", L::ltText, {}}, {"Extra", L::ltText, {}}}), false},
        {"the table does not exist", "Missing", Defs({{"ID", L::ltInteger, {}}}), false},
        {"a missing table and no definitions", "Missing", Defs({}), true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TConnectionHelper::IsEqualFields(Db, row.Table, row.Defs), row.Expected) << row.Case;
}

TEST_F(Schema, DefinitionsOfAnExistingTable)
{
    // One column is written per value of the field type enum, named C0, C1 and so on, so that the
    // index, the column name and the entry in the expected list belong together.
    ISQLiteFDefs written = TSQLite::CreateSQLiteDefs();
    for (std::size_t i = 0; i < EnumCount<L>(); ++i)
        written->Add(QStringLiteral("C%1").arg(i), L(i));
    written->Items(0).Constraints = {C::ctPrimaryKey};
    written->Items(1).Constraints = {C::ctUnique};
    TConnectionHelper::CreateTableFromFDefs(Db, "AllTypes", written);

    // The table was created as AllTypes, so this lookup also shows that letter case does not
    // matter.
    const ISQLiteFDefs read = TSQLite::GetSQLiteFDefsFromTable(Db, "alltypes");
    // BIGINT reads as the 64-bit field type, which leaves the default INTEGER;
    // money was written as REAL; EMPLOYEE and UNKNOWN are no field types.
    const L expected[] = {L::ltInteger,  L::ltSmallInt, L::ltInteger, L::ltBoolean, L::ltReal,
                          L::ltReal,     L::ltString,   L::ltText,    L::ltDate,    L::ltTime,
                          L::ltDateTime, L::ltUnknown,  L::ltUnknown};
    // This has to stop the test on a mismatch, because the loop below indexes the expected list by
    // column. A new enum value makes it fail until the list of 13 gets its entry.
    ASSERT_EQ(read->Count(), int(std::size(expected)));
    for (int i = 0; i < read->Count(); ++i) {
        EXPECT_EQ(read->Items(i).Alias, QStringLiteral("C%1").arg(i));
        EXPECT_EQ(read->Items(i).DataType, expected[i]) << i;
    }
    EXPECT_EQ(read->Items(0).Constraints, TConstraints{C::ctPrimaryKey});
    EXPECT_EQ(read->Items(1).Constraints, TConstraints{C::ctUnique});
    EXPECT_TRUE(read->Items(2).Constraints.IsEmpty());

    // Older caches declare strings as STRING; a composite key marks each column.
    Db.Exec("CREATE TABLE Old(A STRING, B varchar(20), C INTEGER, D TEXT, PRIMARY KEY (A, B), UNIQUE (C, D))");
    const ISQLiteFDefs old = TSQLite::GetSQLiteFDefsFromTable(Db, "Old");
    EXPECT_EQ(old->Items(0).DataType, L::ltString);
    // The length in varchar(20) and its lower case do not keep it from being read as the string
    // type.
    EXPECT_EQ(old->Items(1).DataType, L::ltString);
    EXPECT_EQ(old->Items(1).Constraints, TConstraints{C::ctPrimaryKey});
    // C is unique only together with D, so it must not be reported as unique by itself, unlike the
    // columns of the composite primary key.
    EXPECT_TRUE(old->Items(2).Constraints.IsEmpty());

    // Columns the connector names as employee columns.
    TSQLite::CreateEmployeeColumns().insert("ASSIGNED_BY_SCHEMA_TEST", false);
    // Declared INTEGER, the column would read as an integer. The name entered above is what turns
    // it into the employee type.
    Db.Exec("CREATE TABLE Tasks(ID INTEGER, ASSIGNED_BY_SCHEMA_TEST INTEGER)");
    EXPECT_EQ(TSQLite::GetSQLiteFDefsFromTable(Db, "Tasks")->Items(1).DataType, L::ltEmployee);

    EXPECT_THROW(TSQLite::GetSQLiteFDefsFromTable(Db, "Missing"), ESqliteError);
}

TEST_F(Schema, IndexesFormattedQueriesAndFieldUpdates)
{
    Db.Exec("CREATE TABLE Links(\"Key\" TEXT, ID INTEGER, Name TEXT)");
    TConnectionHelper::CreateUniqueIDX(Db, "IDX_Links", "Links", {"Key", "ID"});
    // KEY is an SQLite keyword, so that column name is quoted in the index while ID is left bare.
    EXPECT_EQ(Row("SELECT sql FROM sqlite_master WHERE name = 'IDX_Links'"),
              "CREATE UNIQUE INDEX IDX_Links ON Links(\"Key\",ID)");
    // Creating the same index again must not throw.
    TConnectionHelper::CreateUniqueIDX(Db, "IDX_Links", "Links", {"Key", "ID"});
    Db.Exec("INSERT INTO Links VALUES ('a', 1, 'first'), ('b', 2, 'second')");
    EXPECT_THROW(Db.Exec("INSERT INTO Links VALUES ('a', 1, 'again')"), ESqliteError);

    auto query = TQueryHelper::OpenFmt(Db, "select * from %s where ID > %d order by ID", {"Links", 1});
    ASSERT_TRUE(query->Step());
    // ID is the second column of Links and the first holds 'b', so PKValue cannot simply be taking
    // the first column.
    EXPECT_EQ(TQueryHelper::PKValue(*query), 2);
    // Format arguments become part of the statement text, so each is checked against its
    // placeholder: %s refuses more than a name, %d refuses what is not a number, and too few
    // arguments are refused as well.
    EXPECT_THROW(TQueryHelper::OpenFmt(Db, "select * from %s", {"Links; DROP TABLE Links"}), EArgumentException);
    EXPECT_THROW(TQueryHelper::OpenFmt(Db, "select %d", {"1 or 1"}), EArgumentException);
    EXPECT_THROW(TQueryHelper::OpenFmt(Db, "select %s", {}), EArgumentException);

    // The value is bound: quotes and SQL in it are kept as text.
    TFDCustomConnectionHeper::UpdateTableField(Db, "Links", "Name", 2, "it's'; DROP TABLE Links; --");
    // Row 1 must keep its name: the update reaches only the row whose ID is 2.
    EXPECT_EQ(Rows("SELECT ID, Name FROM Links ORDER BY ID"),
              (QStringList{"1|first", "2|it's'; DROP TABLE Links; --"}));
}

TEST(SchemaFiles, CreateDatabaseMakesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cache.sdb");
    {
        // The inner scope closes the connection before the file is looked for.
        auto db = TConnectionHelper::CreateDatabase(path);
        // SQLite may put off touching the file until a statement needs it, so a table is created
        // to get something on disk.
        db->Exec("CREATE TABLE T(x)");
    }
    EXPECT_TRUE(QFile::exists(path));
    // SQLite creates a database file but not the folders above it, so opening this path fails.
    EXPECT_THROW(TConnectionHelper::CreateDatabase(dir.filePath("no/such/folder/x.sdb")), ESqliteError);
}

} // namespace
