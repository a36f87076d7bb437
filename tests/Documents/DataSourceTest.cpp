/*
 * Loads one known table through several kinds of database source and compares the resulting grid,
 * column types, recorded SQL and errors with fixed values. The parameterised fixture writes that
 * table over its own TDbConnection, then a TCustomBase of the kind under test reads it back, from
 * a file or from a server. The SQLite tests build small files out of SQL statements to reach the
 * rules for naming and typing columns. The server tests connect to a closed port or with bad port
 * text and read the reason from LoadError. Tests that need a running server are skipped when
 * TestServer returns nothing.
 */
#include "Documents/zkDataSource.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkDocExcel.h"
#include "Documents/zkDocumentKinds.h"

#include "FakeUserInterface.h"
#include "Foundation/Text/zkFormat.h"
#include "Platform/MemoryCredentialStore.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Boolean columns reach the grid as one of these two characters, so the tests compare cell text
// and not truth values.
const QString Check = QString(QChar(0x2714));
const QString Box = QString(QChar(0x2610));
const QString Unicode = QString::fromUtf8("Привет ✓ 中文");

// The process id keeps two test runs on one server from dropping each other's table. Within a run
// the name is constant, so set-up, queries and tear-down all agree on it.
QString TableName()
{
    return QStringLiteral("zk_src_%1").arg(QCoreApplication::applicationPid());
}

// Creates the known table through a connection of its own.
void FillKnownTable(TDbConnection &c, const char *ADoubleType)
{
    // The quoting follows the connection's driver, because the quote character differs between
    // databases (MySQL uses backticks by default, the others double quotes).
    const QString t = DbQuoteIdentifier(TableName(), c.DriverID());
    // Process ids are reused, so a table left by an interrupted run can still be on the server and
    // would make the create statement fail. The comparison ignores case because a database may
    // report names in another case.
    if (c.GetTableNames().contains(TableName(), Qt::CaseInsensitive))
        c.ExecSQL(QStringLiteral("drop table %1").arg(t));
    // AMOUNT is the one column whose type name depends on the kind; the other types are spelled
    // the same for all of them.
    c.ExecSQL(QStringLiteral(
                  "create table %1 (ID integer, AMOUNT %2, D date, B boolean, TITLE varchar(40), NOTE varchar(40))")
                  .arg(t, QLatin1String(ADoubleType)));
    const QString insert = QStringLiteral("insert into %1 values (?, ?, ?, ?, ?, ?)").arg(t);
    // The row carries the awkward values: text beyond Latin letters, and a null NOTE that must
    // show as an empty cell.
    c.ExecSQL(insert, {1, 12.5, QDate(2024, 1, 31), true, Unicode, QVariant()});
    c.ExecSQL(insert, {2, -3.25, QDate(2023, 12, 1), false, QStringLiteral("plain"), QStringLiteral("n")});
}

// One parameter of the DataSourceKinds suite. DriverID selects the branch in SetUp, and IsFile
// decides whether Load opens a file or queries a server.
struct TKind
{
    const char *Name;
    const char *DriverID;
    const char *DoubleType;
    bool IsFile;
    // A factory and not a ready object, so that every test starts with a source that has no SQL,
    // data or connection from the test before.
    std::function<std::shared_ptr<TCustomBase>()> Make;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing parameter would be
// printed as raw bytes.
void PrintTo(const TKind &AKind, std::ostream *os)
{
    *os << AKind.Name;
}

// SetUp knows the first three DriverIDs by name and treats whatever is left as the MY server, so a
// kind with a new DriverID also needs a branch there.
const TKind Kinds[] = {
    {"SQLite", "SQLite", "real", true, [] { return std::make_shared<TSQLiteBase>(); }},
    {"EmbeddedFirebird", "FB_EMBED", "double precision", true, [] { return std::make_shared<TFirebirdBase>(); }},
    {"PostgreSQL", "PG", "double precision", false, [] { return std::make_shared<TPostgresClient>(); }},
    {"MySQL", "MySQL", "double", false, [] { return std::make_shared<TMySQLClient>(); }},
};

class DataSourceKinds : public ::testing::TestWithParam<TKind>
{
protected:
    // Prepares the database, fills the known table and creates the source last. A GTEST_SKIP
    // leaves early, and TearDown still runs then, with FSource null and perhaps no connection.
    void SetUp() override
    {
        const TKind &kind = GetParam();
        FSetup.SetDriverID(QString::fromLatin1(kind.DriverID));
        auto &p = FSetup.Params();
        if (QLatin1String(kind.DriverID) == QLatin1String("SQLite")) {
            p.Database = FDir.filePath(QStringLiteral("known.sdb"));
            // A file of zero bytes is a valid empty SQLite database, so the connection opened
            // below can create its table in it.
            QFile(p.Database).open(QIODevice::WriteOnly);
        } else if (QLatin1String(kind.DriverID) == QLatin1String("FB_EMBED")) {
            p.Database = FDir.filePath(QStringLiteral("known.fdb"));
            p.UserName = QStringLiteral("SYSDBA");
            QString reason;
            // CreateFirebirdFile explains a failure through reason, which becomes the skip
            // message; a machine that cannot create the file skips this kind and does not fail.
            if (!CreateFirebirdFile(p.Database, reason))
                GTEST_SKIP() << reason.toStdString();
        } else {
            FServer = TestServer(QLatin1String(kind.DriverID) == QLatin1String("PG") ? "PG" : "MY");
            if (!FServer)
                GTEST_SKIP() << "ZK_TEST_PG_* / ZK_TEST_MY_* are not set: start the servers with scripts/test-servers";
            p.Server = FServer->Host;
            p.Port = FServer->Port;
            p.Database = FServer->Database;
            p.UserName = FServer->User;
        }
        FSetup.Open();
        FillKnownTable(FSetup, kind.DoubleType);
        // A server connection stays open, because TearDown needs it to drop the table again.
        if (kind.IsFile)
            FSetup.Close(); // the file is the source's now
        FSource = kind.Make();
    }

    void TearDown() override
    {
        // The source goes first, so that no result set or transaction of its own still holds the
        // table when the drop runs.
        FSource.reset();
        if (FServer && FSetup.Connected())
            FSetup.ExecSQL(QStringLiteral("drop table %1").arg(Table()));
    }

    // The known table's name as statements of the kind write it.
    QString Table() const { return DbQuoteIdentifier(TableName(), QString::fromLatin1(GetParam().DriverID)); }

    // Loads the known table the way the kind does: the first table of a file, or
    // the recorded SQL on a server.
    bool Load()
    {
        // No SQL is set for a file, which makes LoadFromFile choose a table and record the
        // statement itself.
        if (GetParam().IsFile)
            return FSource->LoadFromFile(FSetup.Params().Database);
        // Connect is not called on this path: Reload gets by with the values in Params and the SQL
        // set here.
        FSource->Params()->ServerAddress = FServer->Host;
        FSource->Params()->Port = QString::number(FServer->Port);
        FSource->Params()->DBName = FServer->Database;
        FSource->Params()->UserName = FServer->User;
        // The order makes the row checks valid on a server, which may otherwise return records in
        // whatever order it likes.
        FSource->SetSQL(QStringLiteral("select * from %1 order by ID").arg(Table()));
        return FSource->Reload();
    }

    // Members are destroyed in reverse order, so the directory, declared first, is deleted after
    // the connection and the source have let go of the files in it.
    QTemporaryDir FDir;
    TDbConnection FSetup;
    std::optional<TTestServer> FServer;
    std::shared_ptr<TCustomBase> FSource;
    FakeUserInterface FUi;
};

} // namespace

// The grid holds the field names in row 0 and the records from row 1, so the two records give
// three rows.
TEST_P(DataSourceKinds, KnownTableBecomesTheGrid)
{
    ASSERT_TRUE(Load()) << (FUi.Calls.isEmpty() ? std::string() : FUi.Calls.last().Text.toStdString());
    const TGridArray &grid = FSource->GetData();
    ASSERT_EQ(grid.size(), 3);
    // Names are compared in capitals because databases fold unquoted names differently: PostgreSQL
    // turns ID into id, Firebird keeps ID.
    const QStringList header{"ID", "AMOUNT", "D", "B", "TITLE", "NOTE"};
    ASSERT_EQ(grid[0].size(), header.size());
    for (int i = 0; i < header.size(); ++i)
        EXPECT_EQ(grid[0][i].toUpper(), header[i]);
    // Only a file source composes its own SQL; on a server the statement is the one Load has set.
    if (GetParam().IsFile)
        EXPECT_EQ(FSource->GetSQL(), QStringLiteral("select * from %1").arg(Table()));

    // A file's first table has no order; the rows were written in order.
    EXPECT_EQ(grid[1], (QStringList{"1", FloatToStr(12.5), DateToStr(EncodeDate(2024, 1, 31)), Check, Unicode, ""}));
    EXPECT_EQ(grid[2][1], FloatToStr(-3.25));
    EXPECT_EQ(grid[2][3], Box);
    EXPECT_EQ(grid[2][5], "n");

    const TZkFieldTypes &types = FSource->ColumnTypes();
    // D must come out as a date-time and B as Boolean for every kind, including MySQL, where
    // boolean is an alias of tinyint(1).
    const TFieldType expected[] = {TFieldType::ftInteger, TFieldType::ftDouble, TFieldType::ftDatetime,
                                   TFieldType::ftBoolean, TFieldType::ftString, TFieldType::ftString};
    // The list of types may be longer than the grid is wide, so six is a lower bound and the loop
    // checks just the selected columns.
    ASSERT_GE(types.Count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(types[i], expected[i]) << i;
}

// A column's path outranks the class of its field, a column without a path is typed by its class,
// and a failed query leaves the earlier grid in place.
TEST_P(DataSourceKinds, DuplicateNamesPathTypesAndSqlErrors)
{
    ASSERT_TRUE(Load());
    TGridArrayWrapper &table = FSource->DataObj();
    // Column paths as a CRM document sets them before it queries.
    table.Clear();
    table.ColumnParams.clear();
    table.ColumnTypes.Clear();
    // The path created_at has to give a date-time although the field selected into this column is
    // the varchar TITLE.
    table.SetColumnParams(0, "Title", TFieldType::ftUnknown, "created_at", "");
    // An ID path within Deals has to give ftIndexDeals, where the field alone would give
    // ftInteger, as it does for the third column.
    table.SetColumnParams(1, "Deal", TFieldType::ftUnknown, "ID", "Deals");
    // The types are left unknown so that those found after the query can have come only from the
    // paths or the fields.
    table.ColumnTypes.SetItem(1, TFieldType::ftUnknown);
    ASSERT_TRUE(FSource->QueryData(QStringLiteral("select TITLE, ID, ID from %1 order by 2").arg(Table())));
    const TGridArray &grid = FSource->GetData();
    ASSERT_EQ(grid[0].size(), 3);
    EXPECT_EQ(grid[0][1].toUpper(), "ID");
    EXPECT_EQ(grid[0][2].toUpper(), "ID_1"); // the repeated name is numbered
    EXPECT_EQ(grid[1][2], "1");
    EXPECT_EQ(FSource->ColumnTypes()[0], TFieldType::ftDatetime);
    EXPECT_EQ(FSource->ColumnTypes()[1], TFieldType::ftIndexDeals);
    EXPECT_EQ(FSource->ColumnTypes()[2], TFieldType::ftInteger);

    // Bad SQL raises instead of answering False, so callers of QueryData have to handle both
    // outcomes.
    EXPECT_THROW(FSource->QueryData(QStringLiteral("select nothing from zk_no_such_table")), EDatabaseError);
    EXPECT_EQ(FSource->GetData().size(), 3); // the grid of the last good query stays
}

// The Name of each kind becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, DataSourceKinds, ::testing::ValuesIn(Kinds),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---- SQLite files ----------------------------------------------------------------------

namespace {

// Fixture for tests that need no server: each one describes its database as a list of SQL
// statements.
class SqliteSource : public ::testing::Test
{
protected:
    // Each call makes a new numbered file, so a test can ask for several; the first is f1.s3db, a
    // name one test relies on. The connection is local and is gone before the caller loads the
    // path.
    QString MakeFile(const QStringList &AStatements)
    {
        const QString path = FDir.filePath(QStringLiteral("f%1.s3db").arg(++FCount));
        QFile(path).open(QIODevice::WriteOnly);
        TDbConnection c;
        c.SetDriverID(QStringLiteral("SQLite"));
        c.Params().Database = path;
        c.Open();
        for (const QString &s : AStatements)
            c.ExecSQL(s);
        return path;
    }

    QTemporaryDir FDir;
    int FCount = 0;
    FakeUserInterface FUi;
};

} // namespace

// First does not mean created first: Users is created before Deals, yet Deals, earlier in the
// alphabet, is the table that is read. Both the source and its Params must record the SQL.
TEST_F(SqliteSource, FirstTableIsReadAndItsSqlRecorded)
{
    const QString path = MakeFile(
        {"create table Users (Name text)", "create table Deals (Amount real)", "insert into Deals values (7.5)"});
    TSQLiteBase source;
    ASSERT_TRUE(source.LoadFromFile(path));
    EXPECT_EQ(source.GetSQL(), "select * from Deals");
    EXPECT_EQ(source.Params()->SQL, "select * from Deals");
    EXPECT_EQ(source.GetData(), (TGridArray{{"Amount"}, {"7.5"}}));
    EXPECT_EQ(source.GetName(), QStringLiteral("f1.s3db"));
}

// The table is named my "deals", so its identifier needs outer quotes and each inner quote
// doubled. Put into the SQL unquoted, the name would be a syntax error.
TEST_F(SqliteSource, TableNameFromTheFileIsQuoted)
{
    const QString path =
        MakeFile({"create table \"my \"\"deals\"\"\" (a integer)", "insert into \"my \"\"deals\"\"\" values (1)"});
    TSQLiteBase source;
    ASSERT_TRUE(source.LoadFromFile(path));
    EXPECT_EQ(source.GetSQL(), "select * from \"my \"\"deals\"\"\"");
    EXPECT_EQ(source.GetData().size(), 2);
}

// MakeFile without statements leaves a database with no tables, which is answered with False and
// not with an exception.
TEST_F(SqliteSource, FileWithoutTablesDoesNotLoad)
{
    TSQLiteBase source;
    EXPECT_FALSE(source.LoadFromFile(MakeFile({})));
}

TEST_F(SqliteSource, QueryThatOpensNothingIsNoSuccess)
{
    const QString path = MakeFile({"create table Deals (Amount real)", "insert into Deals values (7.5)"});
    TSQLiteBase source;
    ASSERT_TRUE(source.LoadFromFile(path));
    ASSERT_EQ(source.GetData().size(), 2);
    // The statement is valid and matches no row, since 7.5 is not below 0. What makes Reload fail
    // is that a delete returns no result set.
    source.SetSQL(QStringLiteral("delete from Deals where Amount < 0"));
    EXPECT_FALSE(source.Reload());
    EXPECT_TRUE(source.GetData().isEmpty()); // the previous table does not pass for the result
}

TEST_F(SqliteSource, TypeMarkerStatusTitlesAndYesNoColumns)
{
    // Thirty filler columns push a later column past the position limit of the stage rule. After
    // the four leading fields they take indexes 4 to 33, which leaves index 34 for "Lead status".
    QStringList columns;
    for (int i = 0; i < 30; ++i)
        columns << QStringLiteral("%1 as c%2").arg(i).arg(i);
    // The blobs x'59' and x'4E' are the letters Y and N, so Flag and Word hold the same text and
    // differ only in field class.
    const QString path =
        MakeFile({"create table T (Amount real, Flag blob, Word text, St integer)",
                  "insert into T values (3.5, x'59', 'Y', 4)", "insert into T values (1.0, x'4E', 'N', 5)"});
    TSQLiteBase source;
    // SQL set before LoadFromFile replaces the choice of the first table.
    source.SetSQL(
        QStringLiteral("select Amount as \"Amount #ftMoney\", Flag, Word, St as Status, %1, St as \"Lead status\" "
                       "from T")
            .arg(columns.join(QStringLiteral(", "))));
    ASSERT_TRUE(source.LoadFromFile(path));
    const TGridArray &grid = source.GetData();
    const TZkFieldTypes &types = source.ColumnTypes();
    ASSERT_EQ(grid[0].size(), 35);
    EXPECT_EQ(grid[0][0], "Amount");
    // The #ftMoney marker in the label sets the type and is cut from the title.
    EXPECT_EQ(types[0], TFieldType::ftMoney);
    // A blob of Y/N is a Boolean column; a text column stays text.
    EXPECT_EQ(types[1], TFieldType::ftBoolean);
    EXPECT_EQ(grid[1][1], Check);
    EXPECT_EQ(grid[2][1], Box);
    EXPECT_EQ(types[2], TFieldType::ftString);
    EXPECT_EQ(grid[1][2], "Y");
    EXPECT_EQ(grid[0][3], "Status");
    // The title alone makes this a stage column; St is a plain integer field.
    EXPECT_EQ(types[3], TFieldType::ftStages);
    EXPECT_EQ(grid[0][34], "Lead status");
    EXPECT_EQ(types[34], TFieldType::ftInteger); // the 35th field is typed by its class

    // The rule holds for the first 30 fields: the 30th is a stage column, the 31st is not.
    // Columns typed Boolean by their path: "1" and "Y" are checked, anything else is not.
    TSQLiteBase edge;
    // The paths are set before the load, while the types stay unknown, so that typing has to work
    // from Overdue and is_deleted.
    edge.DataObj().SetColumnParams(0, "Overdue", TFieldType::ftUnknown, "Overdue", "");
    edge.DataObj().SetColumnParams(1, "Deleted", TFieldType::ftUnknown, "is_deleted", "");
    // Twenty-nine fillers put Status at index 29, the last position the rule covers, and "Deal
    // stage" at index 30, just beyond it. The first two fillers are the constants 0 and 1, which
    // give the unchecked and the checked cell.
    edge.SetSQL(QStringLiteral("select %1, St as Status, St as \"Deal stage\" from T")
                    .arg(columns.mid(0, 29).join(QStringLiteral(", "))));
    ASSERT_TRUE(edge.LoadFromFile(path));
    ASSERT_EQ(edge.GetData()[0].size(), 31);
    EXPECT_EQ(edge.ColumnTypes()[29], TFieldType::ftStages);
    EXPECT_EQ(edge.GetData()[0][30], "Deal stage");
    EXPECT_EQ(edge.ColumnTypes()[30], TFieldType::ftInteger);
    EXPECT_EQ(edge.ColumnTypes()[0], TFieldType::ftBoolean);
    EXPECT_EQ(edge.ColumnTypes()[1], TFieldType::ftBoolean);
    EXPECT_EQ(edge.GetData()[1][0], Box); // 0
    EXPECT_EQ(edge.GetData()[1][1], Check); // 1

    // Through QueryData the labels are translated first: the marker is gone.
    TSQLiteBase other;
    // The load is there for the connection it opens, since QueryData on a closed one answers
    // False.
    other.LoadFromFile(path);
    ASSERT_TRUE(other.QueryData(QStringLiteral("select Amount as \"Amount #ftMoney\" from T")));
    EXPECT_EQ(other.GetData()[0][0], "Amount");
    EXPECT_EQ(other.ColumnTypes()[0], TFieldType::ftDouble);
}

// The user's SQL after the file's first table: the new columns get their own types.
TEST_F(SqliteSource, QueryDataOfOtherColumnsTypesThemAnew)
{
    // Both tables have three columns, so the column count cannot reveal that the query has
    // changed. If the types of Lines were kept, Customer would still be an integer.
    const QString path =
        MakeFile({"create table Lines (OrderId integer, Product text, Qty integer)",
                  "create table Orders (Customer text, Amount real, Region text)",
                  "insert into Lines values (1, 'Tea', 3)", "insert into Orders values ('Anna', 120.5, 'North')"});
    TSQLiteBase source;
    ASSERT_TRUE(source.LoadFromFile(path));
    ASSERT_EQ(source.ColumnTypes()[0], TFieldType::ftInteger);
    ASSERT_TRUE(source.QueryData(QStringLiteral("select Customer, Amount, Region from Orders")));
    EXPECT_EQ(source.ColumnTypes()[0], TFieldType::ftString);
    EXPECT_EQ(source.ColumnTypes()[1], TFieldType::ftDouble);
    EXPECT_EQ(source.ColumnTypes()[2], TFieldType::ftString);
    EXPECT_EQ(source.GetData()[1][0], "Anna");
    // The same columns again keep the types they have (the kernel adds its own after them).
    source.DataObj().ColumnTypes.Add(TFieldType::ftDouble);
    ASSERT_TRUE(source.QueryData(QStringLiteral("select Customer, Amount, Region from Orders")));
    EXPECT_EQ(source.ColumnTypes().Count(), 4);
}

// Nothing has been loaded, so there is no open connection; both calls must answer False without
// raising.
TEST_F(SqliteSource, OpenQueryOnAClosedConnectionIsFalse)
{
    TSQLiteBase source;
    EXPECT_FALSE(source.OpenQuery(QStringLiteral("select 1")));
    EXPECT_FALSE(source.QueryData(QStringLiteral("select 1")));
}

TEST_F(SqliteSource, RegisteredAtStartUpAsSQLite)
{
    // The registry is shared by the whole process, so the test empties it before registering and
    // again at the end, whatever ran earlier.
    TDataManager::UnInitialize();
    RegisterDocumentTypes();
    TDescription d;
    // The file is not created here and its extension is in capitals, so the lookup has to go by
    // name and ignore case.
    ASSERT_TRUE(TDataManager::GetDescriptionByFileName(QStringLiteral("/tmp/x.S3DB"), d));
    EXPECT_EQ(d.Description, "SQLite");
    EXPECT_EQ(d.SourceType, TSourceType::FileBase);
    EXPECT_EQ(d.DocumentClass, TSQLiteBase::StaticClass());
    TDataManager::UnInitialize();
}

// Column 0 is typed Boolean and column 1 is not, and both get the same texts, so column 1 shows
// that the type and not the text triggers the formatting.
TEST(DataSource, FormatBoolCell)
{
    TSQLiteBase source;
    TGridArrayWrapper &t = source.DataObj();
    // The test writes rows 1 to 8 and columns 0 and 1; the grid is grown to those last indexes.
    t.ColumnCountGrow(1);
    t.GrowRows(8);
    t.ColumnTypes.SetItem(0, TFieldType::ftBoolean);
    // True, false and numbers are converted, with any nonzero number, such as -2, counting as
    // checked. Other text, the empty cell included, stays as it is.
    const char *texts[] = {"TRUE", "false", "1", "0", "-2", "yes", "", "abc"};
    const QString expected[] = {Check, Box, Check, Box, Check, "yes", "", "abc"};
    for (int i = 0; i < 8; ++i) {
        t.SetCells(i + 1, 0, QString::fromLatin1(texts[i]));
        t.SetCells(i + 1, 1, QString::fromLatin1(texts[i]));
        source.FormatBoolCell(i + 1, 0);
        source.FormatBoolCell(i + 1, 1); // not a Boolean column
        EXPECT_EQ(t.GetCells(i + 1, 0), expected[i]) << texts[i];
        EXPECT_EQ(t.GetCells(i + 1, 1), QString::fromLatin1(texts[i]));
    }
}

// HTML accepts *.xls as a file type but leaves it out of its filter, so the two strings are
// compared separately and neither can be derived from the other.
TEST(DataSource, FileKindsAndFilters)
{
    const struct
    {
        std::shared_ptr<TDocument> Source;
        const char *Types;
        const char *Filter;
    } cases[] = {
        {std::make_shared<TDocCSV>(), "*.csv", "CSV(*.csv)|*.csv"},
        {std::make_shared<TDocExcel>(), "*.xls;*.xlsx;*.xlsm", "Excel(*.xls;*.xlsx;*.xlsm)|*.xls;*.xlsx;*.xlsm"},
        {std::make_shared<TDocHTML>(), "*.htm;*.html;*.xls", "HTML(*.htm;*.html)|*.htm;*.html"},
        {std::make_shared<TMSAccessBase>(), "*.mdb;*.accdb", "Microsoft Access(*.mdb;*.accdb)|*.mdb;*.accdb"},
        {std::make_shared<TFirebirdBase>(), "*.fdb;*.fb", "Firebird file(*.fdb;*.fb)|*.fdb;*.fb"},
        {std::make_shared<TSQLiteBase>(), "*.sdb;*.s3db", "SQLite(*.sdb;*.s3db)|*.sdb;*.s3db"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.Source->GetFileTypes(), c.Types);
        EXPECT_EQ(c.Source->GetFilterString(), c.Filter);
        EXPECT_TRUE(c.Source->GetIsFile());
    }
    EXPECT_EQ(TMSAccessBase().GetName(), "MSAccessBase");
}

// A source takes the password when it is constructed, so the setting must be changed before the
// source is made.
TEST(DataSource, EmbeddedFirebirdPasswordIsASetting)
{
    EXPECT_EQ(EmbeddedFirebirdPassword(), "masterkey");
    SetEmbeddedFirebirdPassword("other");
    TFirebirdBase source;
    EXPECT_EQ(source.Connection().Params().Password, "other");
    EXPECT_EQ(source.Connection().Params().UserName, "SYSDBA");
    // The setting outlives the test, and embedded Firebird sources made later in the same process
    // would otherwise start with the changed value.
    SetEmbeddedFirebirdPassword("masterkey");
}

// Content that is no database at all raises, unlike a sound file without tables, for which the
// SQLite source answers False.
TEST(DataSource, BrokenAccessFileRaisesForTheDataManager)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("broken.mdb"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(2048, 'x'));
    f.close();
    TMSAccessBase source;
    EXPECT_THROW(source.LoadFromFile(f.fileName()), EDatabaseError);
}

// ---- Server errors ---------------------------------------------------------------------

namespace {

// Listening without a port number makes the system pick a free one. The server closes when the
// function returns, so a connection to that port is refused at once and needs no timeout.
int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// KindWord is what FullPath and GetName return for a server; Prefix is how its LoadError begins
// after a failed Connect.
struct TServerCase
{
    std::function<std::shared_ptr<TCustomDataServer>()> Make;
    const char *KindWord;
    const char *Prefix;
};

// The order matters: one test pairs these entries by index with its table of expected parameters,
// and another takes entries 2 and 4 as PostgreSQL and MySQL.
const TServerCase ServerCases[] = {
    {[] { return std::make_shared<TDataServerFirebird>(); }, "firebird", "Error: Firebird.ConnectTest: "},
    {[] { return std::make_shared<TDataServerMSSQL>(); }, "MSSQL", "Error: MSSQL.ConnectTest: "},
    {[] { return std::make_shared<TPostgresClient>(); }, "postgres", "Error: [zkDataSource]-Postgres.Connect: "},
    {[] { return std::make_shared<TOracleClient>(); }, "oracle", "Error: [zkDataSource]-Oracle.Connect: "},
    {[] { return std::make_shared<TMySQLClient>(); }, "mysql", "Error: [zkDataSource]-MySQLClient.Connect: "},
};

} // namespace

TEST(DataServer, UnreachableServerIsReportedWithTheKindsPrefix)
{
    const int port = ClosedPort();
    for (const TServerCase &c : ServerCases) {
        // A new fake per kind starts with an empty call list, so a message shown by one kind is
        // not blamed on the next.
        FakeUserInterface ui;
        std::shared_ptr<TCustomDataServer> server = c.Make();
        EXPECT_FALSE(server->GetIsFile());
        EXPECT_EQ(server->FullPath(), c.KindWord);
        TQRDParams params;
        params.ServerAddress = QStringLiteral("127.0.0.1");
        params.Port = QString::number(port);
        params.DBName = QStringLiteral("zk");
        params.UserName = QStringLiteral("zk");
        params.Password = QStringLiteral("Hidden-Pass-99");
        EXPECT_FALSE(server->Connect(&params));
        // The pointers are compared: the server works with the caller's object and not with a
        // copy, so that object must live as long as the server uses it.
        EXPECT_EQ(server->Params(), &params);
        EXPECT_EQ(server->GetName(), c.KindWord);
        // The reason is the caller's to show.
        EXPECT_TRUE(ui.Calls.isEmpty()) << c.KindWord;
        const QString reason = server->LoadError();
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.Prefix))) << reason.toStdString();
        // The driver's own reason must follow the prefix, and the next check makes sure that this
        // text does not repeat the password.
        EXPECT_GT(reason.size(), int(qstrlen(c.Prefix)));
        EXPECT_FALSE(reason.contains("Hidden-Pass-99"));
        EXPECT_TRUE(server->GetData().isEmpty());
        EXPECT_FALSE(server->Reload());
    }
}

TEST(DataServer, EachKindHandsTheDriverOnlyItsOwnParameters)
{
    const int port = ClosedPort();
    // The flags tell which of the values set below must arrive in the connection's parameters.
    // Values a kind does not use must keep their defaults: an empty server, port 0 and no
    // OSAuthent.
    const struct
    {
        const char *Driver;
        bool Server;
        bool Port;
        bool OSAuthent;
        const char *CharacterSet;
    } expected[] = {
        {"FB", true, false, false, "UTF8"}, {"MSSQL", true, false, true, ""},     {"PG", true, true, false, ""},
        {"Ora", false, false, true, ""},    {"MySQL", true, true, false, "utf8"},
    };
    // Rows are matched by index, so a kind added to one table and not to the other stops the
    // build.
    static_assert(std::size(expected) == std::size(ServerCases));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto &e = expected[i];
        FakeUserInterface ui;
        std::shared_ptr<TCustomDataServer> server = ServerCases[i].Make();
        EXPECT_EQ(server->Connection().DriverID(), e.Driver);
        TQRDParams params;
        params.ServerAddress = QStringLiteral("127.0.0.1");
        params.Port = QString::number(port);
        params.DBName = QStringLiteral("zk");
        params.UserName = QStringLiteral("zk");
        params.Password = QStringLiteral("pw");
        // Set for every kind, so a false value in the connection shows that the kind left it out
        // and not that it was never asked for.
        params.OSAuthent = true;
        EXPECT_FALSE(server->Connect(&params));
        const TDbConnectionParams &p = server->Connection().Params();
        EXPECT_EQ(p.Server, e.Server ? "127.0.0.1" : "") << e.Driver;
        EXPECT_EQ(p.Port, e.Port ? port : 0) << e.Driver;
        EXPECT_EQ(p.OSAuthent, e.OSAuthent) << e.Driver;
        EXPECT_EQ(p.CharacterSet, e.CharacterSet) << e.Driver;
        EXPECT_EQ(p.Database, "zk") << e.Driver;
        EXPECT_EQ(p.UserName, "zk") << e.Driver;
        EXPECT_EQ(p.Password, "pw") << e.Driver;
    }
}

// The expected text holds only where Qt has no QOCI plugin; with the plugin installed, Connect
// would fail for another reason.
TEST(DataServer, OracleNamesTheMissingDriver)
{
    FakeUserInterface ui;
    TOracleClient server;
    TQRDParams params;
    params.DBName = QStringLiteral("orcl");
    EXPECT_FALSE(server.Connect(&params));
    EXPECT_TRUE(ui.Calls.isEmpty());
    EXPECT_EQ(server.LoadError(),
              "Error: [zkDataSource]-Oracle.Connect: The Oracle driver is not available: "
              "the Qt SQL plugin QOCI is not installed");
}

TEST(DataServer, PortThatIsNoNumberFailsWithThePostgresPrefix)
{
    FakeUserInterface ui;
    TPostgresClient server;
    TQRDParams params;
    params.ServerAddress = QStringLiteral("127.0.0.1");
    // Text that merely begins with digits is refused whole and is not cut to 54.
    params.Port = QStringLiteral("54x");
    EXPECT_FALSE(server.Connect(&params));
    EXPECT_TRUE(ui.Calls.isEmpty());
    EXPECT_EQ(server.LoadError(), "Error: [zkDataSource]-Postgres.Connect: '54x' is not a valid integer value");
}

TEST(DataServer, PortTextBecomesTheConnectionsPort)
{
    const struct
    {
        const char *Port;
        int Expected; // -1: the text is refused
    } cases[] = {{"", 0}, {"1", 1}, {"54x", -1}, {" ", -1}};
    // These positions depend on the order of ServerCases.
    const TServerCase &pg = ServerCases[2], &my = ServerCases[4];
    for (const TServerCase *kind : {&pg, &my})
        for (const auto &c : cases) {
            FakeUserInterface ui;
            std::shared_ptr<TCustomDataServer> server = kind->Make();
            // A preset of 99 shows that Connect writes the port even for empty text: the result
            // must be 0 and not the old value.
            server->Connection().Params().Port = 99;
            TQRDParams params;
            params.ServerAddress = QStringLiteral("127.0.0.1");
            params.DBName = QStringLiteral("zk");
            params.Port = QString::fromLatin1(c.Port);
            server->Connect(&params); // port 1 refuses; the default port may have a server
            if (c.Expected < 0) {
                EXPECT_EQ(server->LoadError(),
                          QString::fromLatin1(kind->Prefix) +
                              QStringLiteral("'%1' is not a valid integer value").arg(c.Port));
            } else {
                // 0: the driver's default port.
                EXPECT_EQ(server->Connection().Params().Port, c.Expected) << kind->KindWord << " '" << c.Port << "'";
            }
        }
}

TEST(DataServer, WrongPasswordAndThePasswordFromTheStore)
{
    const struct
    {
        const char *prefix;
        std::function<std::shared_ptr<TCustomDataServer>()> make;
    } cases[] = {{"PG", [] { return std::make_shared<TPostgresClient>(); }},
                 {"MY", [] { return std::make_shared<TMySQLClient>(); }}};
    // Counts the servers that were found, so the test is reported as skipped only when neither was
    // available.
    int ran = 0;
    for (const auto &c : cases) {
        const std::optional<TTestServer> s = TestServer(c.prefix);
        if (!s)
            continue;
        ++ran;
        FakeUserInterface ui;
        TMemoryCredentialStore store;
        // Declared after the store, so the registration ends before the store it points to is
        // destroyed.
        TScopedService registered(CredentialStoreSlot(), &store);
        std::shared_ptr<TCustomDataServer> server = c.make();
        TQRDParams params;
        params.ServerAddress = s->Host;
        params.Port = QString::number(s->Port);
        params.DBName = s->Database;
        params.UserName = s->SecretUser;
        params.Password = QStringLiteral("Wrong-Secret-4711");
        EXPECT_FALSE(server->Connect(&params)) << c.prefix;
        EXPECT_TRUE(server->LoadError().startsWith(QLatin1String("Error: "))) << server->LoadError().toStdString();
        EXPECT_FALSE(server->LoadError().contains("Wrong-Secret-4711"));

        // The file held only the reference; the secret comes from the store.
        store.Write(QStringLiteral("zk-test-db"), s->SecretPassword);
        // With the password cleared, the key is the only way to the secret, so a successful
        // Connect proves that the store was asked.
        params.Password.clear();
        params.PasswordRef.Key = QStringLiteral("zk-test-db");
        params.SQL = QStringLiteral("select 1 as one");
        EXPECT_TRUE(server->Connect(&params)) << server->LoadError().toStdString();
        // The failed attempt above left a reason behind; success has to clear it.
        EXPECT_TRUE(server->LoadError().isEmpty());
        EXPECT_TRUE(server->Reload());
        EXPECT_EQ(server->GetData(), (TGridArray{{"one"}, {"1"}}));
    }
    if (ran == 0)
        GTEST_SKIP() << "ZK_TEST_PG_* and ZK_TEST_MY_* are not set: start the servers with scripts/test-servers";
}
