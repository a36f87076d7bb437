// Database files as outside input: table and column names that need quoting,
// and results larger than the program should hold.

#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Documents/zkDocumentKinds.h"

#include "FakeUserInterface.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "LoadFailure.h"
#include "TestDatabases.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Ties the driver that makes a database file to the document class that reads it, so one test body
// can serve both databases.
struct TFileKind
{
    const char *Name;
    const char *DriverID;
    const char *Extension;
    std::function<std::shared_ptr<TCustomBase>()> Make;
};

// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct. Without it a failure would show the parameter as raw bytes.
void PrintTo(const TFileKind &AKind, std::ostream *os)
{
    *os << AKind.Name;
}

const TFileKind SqliteKind{"SQLite", "SQLite", "s3db", [] { return std::make_shared<TSQLiteBase>(); }};
const TFileKind FirebirdKind{"EmbeddedFirebird", "FB_EMBED", "fdb", [] { return std::make_shared<TFirebirdBase>(); }};

// Makes database files of one kind; skips the test when the kind cannot be made here.
class DatabaseFiles
{
public:
    // Empty with the reason when the file could not be made.
    QString Make(const TFileKind &AKind, const QStringList &AStatements, QString &AReason)
    {
        // The counter gives every file of one fixture its own name, such as f1.s3db and then
        // f2.s3db.
        const QString path = FDir.filePath(QStringLiteral("f%1.%2").arg(++FCount).arg(QLatin1String(AKind.Extension)));
        TDbConnection c;
        c.SetDriverID(QString::fromLatin1(AKind.DriverID));
        c.Params().Database = path;
        if (c.DriverID() == QLatin1String("FB_EMBED")) {
            c.Params().UserName = QStringLiteral("SYSDBA");
            // An empty path tells the caller to skip its test, with AReason as the explanation.
            if (!CreateFirebirdFile(path, AReason))
                return {};
        } else {
            // SQLite accepts a file of zero bytes as an empty database, so creating the file is
            // all the preparation it needs. The temporary QFile closes it again at the end of the
            // statement.
            QFile(path).open(QIODevice::WriteOnly);
        }
        c.Open();
        for (const QString &s : AStatements)
            c.ExecSQL(s);
        return path; // closed here: the file is the source's now
    }

private:
    QTemporaryDir FDir;
    int FCount = 0;
};

} // namespace

// ---- Names ------------------------------------------------------------------------------

namespace {

// One table and what must come back from it. Statements may quote names, and there a doubled quote
// stands for a single one: "a""b" is the column a"b that Header expects.
struct TNameCase
{
    const char *Name;
    const TFileKind *Kind;
    QStringList Statements;
    const char *Sql; // what the source records for the first table
    QStringList Header; // the column names as stored
    QStringList Row;
};

void PrintTo(const TNameCase &c, std::ostream *os)
{
    *os << c.Name;
}

// The two databases differ in when the recorded query quotes a name. SQLite's plain Deals stays
// bare and only keywords are quoted, while each Firebird case expects quotes, because Firebird
// turns an unquoted name into capitals and would then miss "Deals" or "deals".
const TNameCase NameCases[] = {
    {"SqliteKeyword",
     &SqliteKind,
     {R"(create table "order" (id integer, "a""b" text))", R"(insert into "order" values (1, 'x'))"},
     R"(select * from "order")",
     {"id", R"(a"b)"},
     {"1", "x"}},
    {"SqliteMixedCaseKeyword",
     &SqliteKind,
     {R"(create table "Group" ("Name" text, "say ""hi""" integer))", R"(insert into "Group" values ('x', 1))"},
     R"(select * from "Group")",
     {"Name", R"(say "hi")"},
     {"x", "1"}},
    {"SqlitePlainName",
     &SqliteKind,
     {"create table Deals (Amount real)", "insert into Deals values (1.5)"},
     "select * from Deals",
     {"Amount"},
     {"1.5"}},
    {"FirebirdMixedCase",
     &FirebirdKind,
     {R"(create table "Deals" ("Amount" integer, "a""b" varchar(10)))", R"(insert into "Deals" values (1, 'x'))"},
     R"(select * from "Deals")",
     {"Amount", R"(a"b)"},
     {"1", "x"}},
    {"FirebirdKeyword",
     &FirebirdKind,
     {R"(create table "ORDER" (ID integer, "Group" varchar(10)))", R"(insert into "ORDER" values (1, 'x'))"},
     R"(select * from "ORDER")",
     {"ID", "Group"},
     {"1", "x"}},
    {"FirebirdLowerCase",
     &FirebirdKind,
     {R"(create table "deals" ("id" integer))", R"(insert into "deals" values (1))"},
     R"(select * from "deals")",
     {"id"},
     {"1"}},
    {"FirebirdBlanks",
     &FirebirdKind,
     {R"(create table "my  deals" ("a  b" integer))", R"(insert into "my  deals" values (1))"},
     R"(select * from "my  deals")",
     {"a  b"},
     {"1"}},
    {"FirebirdCyrillic",
     &FirebirdKind,
     {R"(create table "Сделки" ("Сумма" integer))", R"(insert into "Сделки" values (1))"},
     R"(select * from "Сделки")",
     {"Сумма"},
     {"1"}},
    // Unquoted names are stored in capitals, which the quoted form names.
    {"FirebirdUnquoted",
     &FirebirdKind,
     {"create table Deals (Amount integer)", "insert into Deals values (1)"},
     R"(select * from "DEALS")",
     {"AMOUNT"},
     {"1"}},
};

class DataSourceNames : public ::testing::TestWithParam<TNameCase>
{
protected:
    DatabaseFiles FFiles;
    FakeUserInterface FUi;
};

} // namespace

TEST_P(DataSourceNames, FirstTableOpensAndColumnsKeepTheirNames)
{
    const TNameCase &c = GetParam();
    QString reason;
    const QString path = FFiles.Make(*c.Kind, c.Statements, reason);
    if (path.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    std::shared_ptr<TCustomBase> source = c.Kind->Make();
    // No query is set beforehand, so the source has to find the first table and write the select
    // for it itself.
    ASSERT_TRUE(source->LoadFromFile(path));
    // Decoded as UTF-8 because one case has a Cyrillic table name.
    EXPECT_EQ(source->GetSQL(), QString::fromUtf8(c.Sql));
    const TGridArray &grid = source->GetData();
    // One row of column names and one record. The check stops the test here, as the next lines
    // index both.
    ASSERT_EQ(grid.size(), 2);
    EXPECT_EQ(grid[0], c.Header);
    EXPECT_EQ(grid[1], c.Row);
}

// The function turns the case's name into the end of the test's name, so names have to be unique
// and made of letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Names, DataSourceNames, ::testing::ValuesIn(NameCases),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- Memory bounds ------------------------------------------------------------------------

namespace {

class DataSourceBounds : public ::testing::TestWithParam<TFileKind>
{
protected:
    // The limits are shared by the whole process. Without this reset, a bound of a few thousand
    // bytes would make later tests fail.
    void TearDown() override { ReadLimits() = TReadLimits(); }

    // Table T: row 1 a short text, row 2 one of 2000 characters (4000 bytes in memory), then 48 short rows.
    QString MakeTable()
    {
        // Text is held with two bytes per character, so the 2000 characters of row 2 take 4000
        // bytes. The bounds in the tests are chosen around that number.
        QStringList statements{"create table T (ID integer, TXT varchar(3000))", "insert into T values (1, 'short')",
                               QStringLiteral("insert into T values (2, '%1')").arg(QString(2000, QLatin1Char('x')))};
        for (int i = 3; i <= 50; ++i)
            statements << QStringLiteral("insert into T values (%1, 'row')").arg(i);
        return FFiles.Make(GetParam(), statements, FReason);
    }

    // The message of the EDbResultTooLarge that loading raises; empty when it loads.
    QString LoadError(TCustomBase &ASource, const QString &APath)
    {
        // Catches only the exception for a result that is too large. Any other one goes on to the
        // test and fails it.
        try {
            ASource.LoadFromFile(APath);
        } catch (const EDbResultTooLarge &e) {
            return e.Message();
        }
        return {};
    }

    DatabaseFiles FFiles;
    QString FReason;
    FakeUserInterface FUi;
};

} // namespace

TEST_P(DataSourceBounds, ValueBeyondItsBoundIsNamedWithTheSetting)
{
    const QString path = MakeTable();
    if (path.isEmpty())
        GTEST_SKIP() << FReason.toStdString();
    // The bound itself is still allowed: a value of 4000 bytes loads under 4000 and is refused
    // under 3999.
    const struct
    {
        qint64 Limit;
        const char *Error; // empty: loads
    } cases[] = {
        {4000, ""},
        {3999,
         R"(The value in row 2, column "TXT" of the query result is larger than 3999 bytes, the limit for one value )"
         R"((setting "QueryValueMB" of section "Limits"))"},
    };
    for (const auto &c : cases) {
        ReadLimits().QueryValueBytes = c.Limit;
        std::shared_ptr<TCustomBase> source = GetParam().Make();
        // The order is fixed because the message names row 2, and that has to be the row with the
        // long text.
        source->SetSQL(QStringLiteral("select ID, TXT from T order by ID"));
        EXPECT_EQ(LoadError(*source, path), QString::fromUtf8(c.Error)) << c.Limit;
        // A refused first load leaves no grid at all, not the part read so far. A good one gives
        // 50 records and the header, 51 rows.
        EXPECT_EQ(source->GetData().size(), *c.Error ? 0 : 51) << c.Limit;
    }
}

TEST_P(DataSourceBounds, ResultBeyondItsBoundFailsAndTheLastResultStays)
{
    const QString path = MakeTable();
    if (path.isEmpty())
        GTEST_SKIP() << FReason.toStdString();
    std::shared_ptr<TCustomBase> source = GetParam().Make();
    source->SetSQL(QStringLiteral("select ID, TXT from T order by ID"));
    // Loaded under the default limits, so there is a complete result that the failures below must
    // leave untouched.
    ASSERT_TRUE(source->LoadFromFile(path));
    ASSERT_EQ(source->GetData().size(), 51);

    // The long value alone takes 4000 of these bytes and stays within the bound for one value, so
    // it is the sum over the rows that breaks this one.
    ReadLimits().QueryResultBytes = 8000;
    try {
        source->Reload();
        FAIL();
    } catch (const EDbResultTooLarge &e) {
        // The message goes on with a row number that is not checked, only the text on either side
        // of it.
        EXPECT_TRUE(
            e.Message().startsWith("The query result is larger than 8000 bytes, the limit for a whole result, at row "))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(R"((setting "QueryResultMB" of section "Limits"))"));
    }
    EXPECT_EQ(source->GetData().size(), 51);
    EXPECT_THROW(source->QueryData(QStringLiteral("select * from T")), EDbResultTooLarge);
    EXPECT_EQ(source->GetData().size(), 51);
    // The query has to be closed after the failure too, not left open halfway through its rows.
    EXPECT_FALSE(source->Query().Active());

    // The short rows alone fit.
    EXPECT_TRUE(source->QueryData(QStringLiteral("select ID from T where ID < 20")));
    // IDs 1 to 19 and the header make 20 rows. The new result replaces the kept one while the
    // bound of 8000 is still in force.
    EXPECT_EQ(source->GetData().size(), 20);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataSourceBounds, ::testing::Values(SqliteKind, FirebirdKind),
                         [](const auto &info) { return std::string(info.param.Name); });

namespace {

class SqliteBombs : public ::testing::Test
{
protected:
    // These tests load through the data manager, so they need the registered kinds to recognise
    // the .s3db file and the English texts to compare the message.
    void SetUp() override
    {
        TDataManager::UnInitialize();
        RegisterDocumentTypes();
        GlobalStrings = TGlobalStrings::EnglishDefaults();
    }
    void TearDown() override
    {
        TDataManager::UnInitialize();
        GlobalStrings = TGlobalStrings();
    }

    DatabaseFiles FFiles;
    FakeUserInterface FUi;
};

} // namespace

TEST_F(SqliteBombs, GeneratedHugeValuesStopBeforeTheyAreMade)
{
    // A few KB of file whose columns make 400 MB each when read: the default bound
    // stops SQLite before it allocates them; the data manager names the file and the bound.
    const char *expressions[] = {"zeroblob(400000000)", "hex(zeroblob(200000000))"};
    // Both expressions reach the same size by different ways: hex() writes two characters per
    // byte, so 200,000,000 bytes become 400,000,000 characters.
    for (const char *expression : expressions) {
        QString reason;
        const QString path =
            FFiles.Make(SqliteKind,
                        {"create table t (a integer)", "insert into t values (1)", "insert into t values (2)",
                         // Added after the rows, so making the file computes nothing.
                         QStringLiteral("alter table t add column b blob generated always as (%1) virtual")
                             .arg(QLatin1String(expression))},
                        reason);
        // Shows that the large values are not stored: a virtual column keeps only its expression
        // in the file and is computed on reading.
        ASSERT_LT(QFile(path).size(), 16 * 1024);
        IDocument document;
        const QString shown = LoadFailure(path, document);
        EXPECT_FALSE(document);
        EXPECT_TRUE(shown.contains(path)) << shown.toStdString();
        // Names no row or column, unlike the message for a value that was read and then measured,
        // because here the value never came into being. The bound is the default one, 64 MB.
        EXPECT_TRUE(shown.contains(R"(A value of the query result is larger than 64 MB, the limit for one value )"
                                   R"((setting "QueryValueMB" of section "Limits"))"))
            << shown.toStdString();
    }
}
