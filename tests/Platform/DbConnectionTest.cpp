/*
 * Exercises the database connection and query classes against real engines. A parameterized
 * fixture creates a small table with two known rows on SQLite, embedded Firebird, PostgreSQL or
 * MySQL, and the same tests then read types, names, limits and errors from it; a kind whose file
 * or server cannot be set up is skipped. The plain tests cover what is particular to one driver,
 * login failures and the quoting of names. Where a query runs, the driver and parameters are set
 * first, then the connection is opened, then the query is given that connection.
 */
#include "Platform/Database/zkDbConnection.h"

#include "TestDatabases.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Cyrillic, a symbol and Chinese together fit no single-byte code page, so a client that converts
// text through one would fail the comparison.
const QString Unicode = QString::fromUtf8("Привет ✓ 中文");

// The process ID keeps runs apart that share one server: process 1234 uses zk_grid_1234.
QString TableName()
{
    return QStringLiteral("zk_grid_%1").arg(QCoreApplication::applicationPid());
}

// One kind of database: how to reach it and its column types.
struct TKind
{
    const char *Name;
    const char *DriverID;
    const char *DoubleType;
    std::function<bool(QTemporaryDir &, TDbConnectionParams &, QString &)> Setup; // false: skip with the reason
};

bool SetupSqlite(QTemporaryDir &ADir, TDbConnectionParams &p, QString &)
{
    p.Database = ADir.filePath(QStringLiteral("t.sdb"));
    QFile f(p.Database);
    return f.open(QIODevice::WriteOnly); // an empty file is an empty database
}

bool SetupFirebird(QTemporaryDir &ADir, TDbConnectionParams &p, QString &AReason)
{
    p.Database = ADir.filePath(QStringLiteral("t.fdb"));
    p.UserName = QStringLiteral("SYSDBA");
    return CreateFirebirdFile(p.Database, AReason);
}

bool SetupServer(const char *APrefix, TDbConnectionParams &p, QString &AReason)
{
    // Fills everything but a password: this user is logged in without one, unlike the SecretUser
    // of the wrong-password test. A missing server is a reason to skip, not a failure; prefix PG
    // gives the name ZK_TEST_PG_* in it.
    const std::optional<TTestServer> s = TestServer(APrefix);
    if (!s) {
        AReason = QStringLiteral("ZK_TEST_%1_* is not set: start the servers with scripts/test-servers")
                      .arg(QLatin1String(APrefix));
        return false;
    }
    p.Server = s->Host;
    p.Port = s->Port;
    p.Database = s->Database;
    p.UserName = s->User;
    return true;
}

const TKind Kinds[] = {
    {"SQLite", "SQLite", "real", SetupSqlite},
    {"EmbeddedFirebird", "FB_EMBED", "double precision", SetupFirebird},
    {"PostgreSQL", "PG", "double precision",
     [](QTemporaryDir &, TDbConnectionParams &p, QString &r) { return SetupServer("PG", p, r); }},
    {"MySQL", "MySQL", "double",
     [](QTemporaryDir &, TDbConnectionParams &p, QString &r) { return SetupServer("MY", p, r); }},
};

void PrintTo(const TKind &AKind, std::ostream *os)
{
    *os << AKind.Name;
}

class DbConnectionKinds : public ::testing::TestWithParam<TKind>
{
protected:
    void SetUp() override
    {
        // gtest leaves out the test body after GTEST_SKIP here but still calls TearDown, which
        // therefore looks at Connected before it drops the table. The quoted name is built after
        // SetDriverID because the quote characters depend on the driver.
        QString reason;
        if (!GetParam().Setup(FDir, FConnection.Params(), reason))
            GTEST_SKIP() << reason.toStdString();
        FConnection.SetDriverID(QString::fromLatin1(GetParam().DriverID));
        FConnection.Open();
        FTable = DbQuoteIdentifier(TableName(), FConnection.DriverID());
        // A run that ended early may have left a table under a process ID that is now used again.
        if (FConnection.GetTableNames().contains(TableName(), Qt::CaseInsensitive))
            FConnection.ExecSQL(QStringLiteral("drop table %1").arg(FTable));
        // Column names are unquoted, so Firebird stores them in upper and PostgreSQL in lower
        // case; the tests turn names to upper case before comparing.
        FConnection.ExecSQL(
            QStringLiteral("create table %1 (ID integer, AMOUNT %2, D date, B boolean, TITLE varchar(40), "
                           "NOTE varchar(40))")
                .arg(FTable, QLatin1String(GetParam().DoubleType)));
        const QString insert = QStringLiteral("insert into %1 values (?, ?, ?, ?, ?, ?)").arg(FTable);
        // The tests rely on these values: row 1 has the mixed-script title and a null note, row 2
        // a negative amount, a false flag and a title with both quote characters.
        FConnection.ExecSQL(insert, {1, 12.5, QDate(2024, 1, 31), true, Unicode, QVariant()});
        FConnection.ExecSQL(
            insert, {2, -3.25, QDate(2023, 12, 1), false, QStringLiteral("it's \"quoted\""), QStringLiteral("n")});
    }

    void TearDown() override
    {
        if (FConnection.Connected())
            FConnection.ExecSQL(QStringLiteral("drop table %1").arg(FTable));
    }

    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its database file.
    QTemporaryDir FDir;
    TDbConnection FConnection;
    QString FTable;
};

} // namespace

TEST_P(DbConnectionKinds, ReadsTypedFieldsAndValues)
{
    EXPECT_TRUE(FConnection.GetTableNames().contains(TableName(), Qt::CaseInsensitive));
    TDbQuery q(&FConnection);
    q.SetSQL(QStringLiteral("select ID, AMOUNT, D, B, TITLE, NOTE from %1 order by ID").arg(FTable));
    q.Open();
    ASSERT_TRUE(q.Active());
    ASSERT_EQ(q.FieldCount(), 6);
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.Field(0).FieldName.toUpper(), "ID");
    EXPECT_TRUE(q.Field(0).DataClass == TDBFieldType::ftInteger || q.Field(0).DataClass == TDBFieldType::ftLargeint);
    EXPECT_EQ(q.Field(1).DataClass, TDBFieldType::ftFloat);
    EXPECT_EQ(q.Field(2).DataClass, TDBFieldType::ftDate);
    // MySQL has no real boolean: the declared type is an alias of tinyint(1), and SQLite keeps
    // only the declared name. The class must be boolean all the same.
    EXPECT_EQ(q.Field(3).DataClass, TDBFieldType::ftBoolean);
    EXPECT_EQ(q.Field(4).DataClass, TDBFieldType::ftString);

    EXPECT_EQ(q.Value(0, 0).toInt(), 1);
    EXPECT_DOUBLE_EQ(q.Value(1, 1).toDouble(), -3.25);
    EXPECT_EQ(q.Value(0, 2).toDate(), QDate(2024, 1, 31));
    EXPECT_TRUE(q.Value(0, 3).toBool());
    EXPECT_FALSE(q.Value(1, 3).toBool());
    EXPECT_EQ(q.Value(0, 4).toString(), Unicode);
    EXPECT_EQ(q.Value(1, 4).toString(), "it's \"quoted\"");
    EXPECT_TRUE(q.Value(0, 5).isNull());
    EXPECT_EQ(q.Value(1, 5).toString(), "n");
}

TEST_P(DbConnectionKinds, ListsTablesByNameAndNumbersRepeatedColumns)
{
    // PostgreSQL's own listing in Qt hides tables named Inv...
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList extra{QStringLiteral("zk_b_%1").arg(pid), QStringLiteral("Inv_zk_%1").arg(pid)};
    // Quoted, so the letter case stays.
    const QString quote = FConnection.DriverID() == QLatin1String("MySQL") ? QStringLiteral("`") : QStringLiteral("\"");
    for (const QString &t : extra)
        FConnection.ExecSQL(QStringLiteral("create table %1%2%1 (a integer)").arg(quote, t));
    // The list is taken first and the extra tables are dropped before the checks, so a failed
    // check leaves none behind.
    const QStringList names = FConnection.GetTableNames();
    for (const QString &t : extra)
        FConnection.ExecSQL(QStringLiteral("drop table %1%2%1").arg(quote, t));
    QStringList ours;
    for (const QString &n : names)
        if (n.endsWith(pid))
            ours << n.toUpper();
    // zk_b_ was created first, yet Inv_ must come first: the order is by name and not by creation.
    // Names without this process ID at the end belong to others and are left out above.
    EXPECT_EQ(ours, (QStringList{"INV_ZK_" + pid, "ZK_B_" + pid, TableName().toUpper()}));

    TDbQuery q(&FConnection);
    // The second ID becomes ID_1, so the column that the SQL itself calls ID_1 finds its name
    // taken and becomes ID_1_1. A lookup of id_1 ignores case and gives column 1, the TITLE
    // values.
    q.SetSQL(QStringLiteral("select ID, TITLE as ID, ID as ID_1, NOTE from %1").arg(FTable));
    q.Open();
    ASSERT_EQ(q.FieldCount(), 4);
    QStringList fields;
    for (int i = 0; i < q.FieldCount(); ++i)
        fields << q.Field(i).FieldName.toUpper();
    EXPECT_EQ(fields, (QStringList{"ID", "ID_1", "ID_1_1", "NOTE"}));
    EXPECT_EQ(q.FieldIndex(QStringLiteral("id_1")), 1);
}

TEST_P(DbConnectionKinds, ListsFieldsOfATableInTheirOrder)
{
    QStringList fields =
        FConnection.GetFieldNames(FConnection.GetTableNames().filter(TableName(), Qt::CaseInsensitive).value(0));
    for (QString &f : fields)
        f = f.toUpper();
    EXPECT_EQ(fields, (QStringList{"ID", "AMOUNT", "D", "B", "TITLE", "NOTE"}));
    EXPECT_TRUE(FConnection.GetFieldNames(QStringLiteral("zk_no_such_table")).isEmpty());
}

TEST_P(DbConnectionKinds, BindsValuesAndReportsSqlErrors)
{
    TDbQuery q(&FConnection);
    q.SetSQL(QStringLiteral("select TITLE from %1 where TITLE = ?").arg(FTable));
    // Bound to the question mark as data, so the quote characters need no escaping in the SQL.
    q.Params() = {QStringLiteral("it's \"quoted\"")};
    q.Open();
    ASSERT_EQ(q.RecordCount(), 1);

    q.Params().clear();
    q.SetSQL(QStringLiteral("select * from zk_no_such_table"));
    EXPECT_THROW(q.Open(), EDatabaseError);
    // The query was open with one row before; a failed Open must leave nothing of that result.
    EXPECT_FALSE(q.Active());
    EXPECT_EQ(q.FieldCount(), 0);
}

TEST_P(DbConnectionKinds, ResultsStayWithinTheirLimits)
{
    const QString sql = QStringLiteral("select ID, TITLE from %1 order by ID").arg(FTable);
    // Text counts two bytes per character here: 13 characters make 26 bytes, and the title in row
    // 1 has 11 and makes 22. A value limit of 26 therefore lets both pass, while 25 stops at row
    // 2.
    const qint64 titleBytes = 2 * QString::fromUtf8("it's \"quoted\"").size(); // the longest value, in row 2
    // A limit of 0 means no limit. The totals show that a row costs more than its text: row 1
    // alone exceeds 100 bytes although its title takes 22, and both rows together exceed 300 but
    // stay within 1000.
    const struct
    {
        qint64 Value, Total;
        const char *Error; // the start of the message; empty: opens
    } cases[] = {
        {titleBytes, 0, ""},
        {0, 1000, ""},
        {titleBytes - 1, 0, "The value in row 2, column \"TITLE\" of the query result is larger than"},
        {0, 100, "The query result is larger than 100 bytes, the limit for a whole result, at row 1 (setting S)"},
        {0, 300, "The query result is larger than 300 bytes, the limit for a whole result, at row 2 (setting S)"},
    };
    for (const auto &c : cases) {
        TDbQuery q(&FConnection);
        q.SetSQL(sql);
        q.SetLimits({c.Value, c.Total, QStringLiteral("V"), QStringLiteral("S")});
        QString error;
        try {
            q.Open();
        } catch (const EDbResultTooLarge &e) {
            error = e.Message();
        }
        // The column name in the message follows the case of the server, so the comparison ignores
        // case.
        if (*c.Error)
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.Error), Qt::CaseInsensitive)) << error.toStdString();
        else
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        // A result that breaks a limit is dropped whole: row 1 does not stay when row 2 is too
        // large.
        EXPECT_EQ(q.Active(), !*c.Error);
        EXPECT_EQ(q.RecordCount(), *c.Error ? 0 : 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DbConnectionKinds, ::testing::ValuesIn(Kinds),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(DbConnection, SqliteDeclaredTypesGiveFieldClasses)
{
    QTemporaryDir dir;
    TDbConnection c;
    c.SetDriverID(QStringLiteral("SQLite"));
    c.Params().Database = dir.filePath(QStringLiteral("types.s3db"));
    // The temporary QFile creates an empty file and closes it at the end of the statement; a
    // missing file would make Open fail.
    QFile(c.Params().Database).open(QIODevice::WriteOnly);
    c.Open();
    c.ExecSQL(
        QStringLiteral("create table T (a DATETIME, b TIME, c MONEY, d BIGINT, e TEXT, f BLOB, g NUMERIC(10,2))"));
    c.ExecSQL(QStringLiteral("insert into T values ('2024-01-31 10:00:00', '10:00', 1.5, 5, 'x', x'00', 2.5)"));
    TDbQuery q(&c);
    // The class comes from the declared type of the column. The expression h has none, so its
    // class must come from the integer result itself.
    q.SetSQL(QStringLiteral("select a, b, c, d, e, f, g, 1 + 1 as h from T"));
    q.Open();
    const TDBFieldType expected[] = {TDBFieldType::ftDateTime, TDBFieldType::ftTime,   TDBFieldType::ftCurrency,
                                     TDBFieldType::ftLargeint, TDBFieldType::ftString, TDBFieldType::ftBlob,
                                     TDBFieldType::ftFloat,    TDBFieldType::ftInteger};
    ASSERT_EQ(q.FieldCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(q.Field(i).DataClass, expected[i]) << i;
}

TEST(DbConnection, SqliteDateTextBecomesDateValues)
{
    QTemporaryDir dir;
    TDbConnection c;
    c.SetDriverID(QStringLiteral("SQLite"));
    c.Params().Database = dir.filePath(QStringLiteral("dates.s3db"));
    QFile(c.Params().Database).open(QIODevice::WriteOnly);
    c.Open();
    c.ExecSQL(QStringLiteral("create table T (d DATE, dt DATETIME, t TIME, s TEXT)"));
    // Row 2 shows the conversions: a DATE column drops 23:00, and the T form with .250 keeps 250
    // ms. In row 3 a DATETIME without a time becomes midnight, while 31.01.2024 and late cannot be
    // read as a date or time and stay text.
    const struct
    {
        const char *d, *dt, *t;
        QVariant D, DT, T; // invalid: the stored text stays
    } cases[] = {
        {"2024-01-31", "2024-01-31 10:05:00", "10:05", QDate(2024, 1, 31), QDateTime(QDate(2024, 1, 31), QTime(10, 5)),
         QTime(10, 5)},
        {"2024-01-31 23:00", "2024-02-01T08:30:15.250", "10:05:30", QDate(2024, 1, 31),
         QDateTime(QDate(2024, 2, 1), QTime(8, 30, 15, 250)), QTime(10, 5, 30)},
        {"31.01.2024", "2024-02-01", "late", {}, QDateTime(QDate(2024, 2, 1), QTime(0, 0)), {}},
    };
    for (const auto &k : cases)
        c.ExecSQL(QStringLiteral("insert into T values (?, ?, ?, '2024-01-31')"),
                  {QString::fromLatin1(k.d), QString::fromLatin1(k.dt), QString::fromLatin1(k.t)});
    TDbQuery q(&c);
    q.SetSQL(QStringLiteral("select d, dt, t, s from T order by rowid"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const auto &k = cases[r];
        const QVariant want[] = {k.D, k.DT, k.T};
        const char *text[] = {k.d, k.dt, k.t};
        for (int i = 0; i < 3; ++i) {
            const QVariant expected = want[i].isValid() ? want[i] : QVariant(QString::fromLatin1(text[i]));
            EXPECT_EQ(q.Value(r, i), expected) << r << " " << i;
        }
        EXPECT_EQ(q.Value(r, 3), QVariant(QStringLiteral("2024-01-31"))); // a text column keeps its text
    }
}

TEST(DbConnection, StatementWithoutResultLeavesTheQueryClosed)
{
    QTemporaryDir dir;
    TDbConnection c;
    c.SetDriverID(QStringLiteral("SQLite"));
    c.Params().Database = dir.filePath(QStringLiteral("x.sdb"));
    QFile(c.Params().Database).open(QIODevice::WriteOnly);
    c.Open();
    TDbQuery q(&c);
    q.SetSQL(QStringLiteral("create table T (a)"));
    // Open runs the statement without an error, but there are no rows or columns to show, so the
    // query stays inactive.
    q.Open();
    EXPECT_FALSE(q.Active());
}

TEST(DbConnection, FailuresGiveClearMessages)
{
    QTemporaryDir dir;
    QFile junk(dir.filePath(QStringLiteral("junk.mdb")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    // The Ora case looks for QOCI, the name of Qt's Oracle plugin. The junk file exists but holds
    // 4096 letters x, so its failure must come from a later step than the search for the file.
    const struct
    {
        const char *driver;
        QString database;
        const char *expected; // part of the message
    } cases[] = {
        {"Ora", QStringLiteral("orcl"), "QOCI"},
        {"Nope", QString(), "Unknown database driver \"Nope\""},
        {"SQLite", dir.filePath(QStringLiteral("missing.sdb")), "Database file not found"},
        {"FB_EMBED", dir.filePath(QStringLiteral("missing.fdb")), "Database file not found"},
        {"MSAcc", dir.filePath(QStringLiteral("missing.mdb")), "Database file not found"},
        {"MSAcc", junk.fileName(), ""},
        {"FB_EMBED", junk.fileName(), ""},
    };
    for (const auto &c : cases) {
        TDbConnection connection;
        connection.SetDriverID(QString::fromLatin1(c.driver));
        connection.Params().Database = c.database;
        connection.Params().UserName = QStringLiteral("SYSDBA");
        try {
            connection.Open();
            ADD_FAILURE() << c.driver << " opened " << c.database.toStdString();
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(e.Message().isEmpty());
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.expected))) << e.Message().toStdString();
        }
        EXPECT_FALSE(connection.Connected());
    }
    // SQLite by itself creates a missing file on open; the failed attempt must not have left an
    // empty database.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.sdb"))));
}

namespace {

// A port that accepts TCP connections but never says a word: a server that hangs.
struct TSilentServer
{
    QTcpServer Server;
    // No code accepts the connections: the operating system completes them from the listen queue,
    // so a client connects and then waits for a greeting that does not come.
    TSilentServer() { Server.listen(QHostAddress::LocalHost); }
    int Port() const { return Server.serverPort(); }
};

int ClosedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort(); // closed when s goes
}

} // namespace

TEST(DbConnection, ServersThatDoNotAnswerFailWithinTheLoginTimeout)
{
    TSilentServer silent;
    const int closed = ClosedPort();
    // The silent port tests the timeout itself, after a connection was made; a closed port is
    // refused by the system and tests how that error is reported.
    const struct
    {
        const char *driver;
        int port;
    } cases[] = {{"PG", silent.Port()}, {"MySQL", silent.Port()}, {"PG", closed},
                 {"MySQL", closed},     {"FB", closed},           {"MSSQL", closed}};
    for (const auto &c : cases) {
        TDbConnection connection;
        connection.SetDriverID(QString::fromLatin1(c.driver));
        auto &p = connection.Params();
        p.Server = QStringLiteral("127.0.0.1");
        p.Port = c.port;
        p.Database = QStringLiteral("zk");
        p.UserName = QStringLiteral("zk");
        p.Password = QStringLiteral("Zk-Pass-123");
        p.LoginTimeout = 1;
        QElapsedTimer timer;
        timer.start();
        try {
            connection.Open();
            ADD_FAILURE() << c.driver << " connected";
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(e.Message().isEmpty()) << c.driver;
            EXPECT_FALSE(e.Message().contains(QLatin1String("Zk-Pass-123"))) << e.Message().toStdString();
        }
        EXPECT_LT(timer.elapsed(), 8000) << c.driver << " port " << c.port;
    }
}

TEST(DbConnection, WrongPasswordIsRefusedWithoutShowingIt)
{
    const struct
    {
        const char *prefix;
        const char *driver;
    } cases[] = {{"PG", "PG"}, {"MY", "MySQL"}};
    // Counts the servers that are set up: the test skips only when there are none, and with one it
    // checks that one.
    int ran = 0;
    for (const auto &c : cases) {
        const std::optional<TTestServer> s = TestServer(c.prefix);
        if (!s)
            continue;
        ++ran;
        TDbConnection connection;
        connection.SetDriverID(QString::fromLatin1(c.driver));
        auto &p = connection.Params();
        p.Server = s->Host;
        p.Port = s->Port;
        p.Database = s->Database;
        p.UserName = s->SecretUser;
        p.Password = QStringLiteral("Wrong-Secret-4711");
        try {
            connection.Open();
            ADD_FAILURE() << c.driver << " accepted a wrong password";
        } catch (const EDatabaseError &e) {
            EXPECT_FALSE(e.Message().isEmpty());
            EXPECT_FALSE(e.Message().contains(QLatin1String("Wrong-Secret-4711"))) << e.Message().toStdString();
        }
        // p refers to the connection's own parameters, so this corrects the same object. The
        // second Open shows that a refused login leaves the connection usable.
        p.Password = s->SecretPassword;
        EXPECT_NO_THROW(connection.Open()) << c.driver;
        EXPECT_TRUE(connection.Connected());
    }
    if (ran == 0)
        GTEST_SKIP() << "ZK_TEST_PG_* and ZK_TEST_MY_* are not set: start the servers with scripts/test-servers";
}

TEST(DbConnection, FirebirdColumnNamesAreReadAsStored)
{
    QTemporaryDir dir;
    TDbConnection c;
    c.SetDriverID(QStringLiteral("FB_EMBED"));
    c.Params().Database = dir.filePath(QStringLiteral("names.fdb"));
    c.Params().UserName = QStringLiteral("SYSDBA");
    QString reason;
    if (!CreateFirebirdFile(c.Params().Database, reason))
        GTEST_SKIP() << reason.toStdString();
    c.Open();
    // Enough columns that the client library hands their description over in parts.
    QStringList expected, columns;
    for (int i = 0; i < 1500; ++i) {
        // Two blanks in a row, a non-ASCII sign and quotes: a driver that trims, folds or converts
        // names would change them.
        expected << QStringLiteral("Сумма  №%1 \"x\"").arg(i);
        columns << QStringLiteral("%1 as %2").arg(i).arg(DbQuoteIdentifier(expected.last(), c.DriverID()));
    }
    TDbQuery q(&c);
    // rdb$database is a Firebird system table with one row, so the query gives one row in which
    // column i holds the number i, 1499 in the last.
    q.SetSQL(QStringLiteral("select %1 from rdb$database").arg(columns.join(QStringLiteral(", "))));
    q.Open();
    ASSERT_EQ(q.FieldCount(), expected.size());
    QStringList names;
    for (int i = 0; i < q.FieldCount(); ++i)
        names << q.Field(i).FieldName;
    EXPECT_EQ(names, expected);
    EXPECT_EQ(q.Value(0, 1499).toInt(), 1499);
}

TEST(DbConnection, HideSecretReplacesThePassword)
{
    TDbConnection c;
    EXPECT_EQ(c.HideSecret("login failed"), "login failed");
    // The password is replaced as plain text wherever it stands, so the braces around it stay and
    // its semicolon ends nothing.
    c.Params().Password = QStringLiteral("s3cr;t");
    EXPECT_EQ(c.HideSecret("PWD={s3cr;t} refused, s3cr;t"), "PWD={***} refused, ***");
}

TEST(DbQuoteIdentifier, QuotesPerDialect)
{
    // Only the closing quote character is doubled: a]b gives [a]]b] on MSSQL, and a"b stays as it
    // is inside MySQL's backticks. A name holding a whole statement ends up as one quoted
    // identifier.
    const struct
    {
        const char *name;
        const char *driver;
        const char *quoted;
    } cases[] = {
        // SQLite ignores the case of names: only keywords and names that are not plain need quotes.
        {"Deals", "SQLite", "Deals"},
        {"_t1", "SQLite", "_t1"},
        {"order", "SQLite", "\"order\""},
        {"Group", "SQLite", "\"Group\""},
        {"1st", "SQLite", "\"1st\""},
        // The servers fold unquoted names to one case and have keywords of their own.
        {"_t1", "PG", "\"_t1\""},
        {"Deals", "FB", "\"Deals\""},
        {"ORDER", "FB_EMBED", "\"ORDER\""},
        {"Deals", "MySQL", "`Deals`"},
        {"Deals", "MSSQL", "[Deals]"},
        {"1st", "PG", "\"1st\""},
        {"my table", "SQLite", "\"my table\""},
        {"a\"b", "PG", "\"a\"\"b\""},
        {"a\"b", "FB", "\"a\"\"b\""},
        {"x; drop table y", "Ora", "\"x; drop table y\""},
        {"a`b", "MySQL", "`a``b`"},
        {"a\"b", "MySQL", "`a\"b`"},
        {"a]b", "MSSQL", "[a]]b]"},
        {"Счета", "MSAcc", "[Счета]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DbQuoteIdentifier(QString::fromUtf8(c.name), QString::fromLatin1(c.driver)),
                  QString::fromUtf8(c.quoted))
            << c.name << " " << c.driver;
}

TEST(DbQuoteIdentifier, RejectsWhatCannotBeAName)
{
    // A line break, a null character and 256 characters are refused; 255 is the longest length
    // accepted.
    const QString bad[] = {QString(), QStringLiteral("a\nb"), QString(QStringLiteral("a")) + QChar(0),
                           QString(256, 'a')};
    for (const QString &name : bad)
        EXPECT_THROW(DbQuoteIdentifier(name, QStringLiteral("PG")), EDatabaseError) << name.size();
    EXPECT_NO_THROW(DbQuoteIdentifier(QString(255, 'a'), QStringLiteral("PG")));
}

// A name with blanks and quotes is listed as stored, with its fields, and quoted whole.
TEST(DbConnection, SqliteFieldsOfANameThatNeedsQuotes)
{
    QTemporaryDir dir;
    TDbConnection c;
    c.SetDriverID(QStringLiteral("SQLite"));
    c.Params().Database = dir.filePath(QStringLiteral("q.sdb"));
    ASSERT_TRUE(QFile(c.Params().Database).open(QIODevice::WriteOnly));
    c.Open();
    // Doubled quotes in the SQL stand for single ones, so the stored names are my "deals" and a"b.
    c.ExecSQL(QStringLiteral("create table \"my \"\"deals\"\"\" (\"Deal name\" text, \"a\"\"b\" int)"));
    const QString table = QStringLiteral("my \"deals\"");
    ASSERT_EQ(c.GetTableNames(), QStringList{table});
    EXPECT_EQ(c.GetFieldNames(table), (QStringList{"Deal name", "a\"b"}));
    TDbQuery q(&c);
    q.SetSQL(QStringLiteral("select * from ") + DbQuoteTableName(table, c.DriverID()));
    q.Open();
    EXPECT_EQ(q.FieldCount(), 2);
}

TEST(DbQuoteIdentifier, TableNamesOfTheListingsPartByPart)
{
    // The split is at the first dot: sales.my.deals is the table my.deals in the schema sales.
    const struct
    {
        const char *name;
        const char *driver;
        const char *quoted;
    } cases[] = {
        {"Deals", "PG", "\"Deals\""},
        {"sales.Deals", "PG", "\"sales\".\"Deals\""},
        {"sales.my.deals", "PG", "\"sales\".\"my.deals\""},
        // Only the PostgreSQL listing puts a schema before the name.
        {"a.b", "SQLite", "\"a.b\""},
        {"a.b", "MySQL", "`a.b`"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DbQuoteTableName(QString::fromUtf8(c.name), QString::fromLatin1(c.driver)),
                  QString::fromUtf8(c.quoted))
            << c.name << " " << c.driver;
}

// A table outside "public" is listed as schema.name; its fields and its quoted name follow.
TEST(DbConnection, PostgresTableOfAnotherSchemaPartByPart)
{
    ZK_SKIP_WITHOUT_SERVER(pg, "PG");
    TDbConnection c;
    c.SetDriverID(QStringLiteral("PG"));
    c.Params().Server = pg->Host;
    c.Params().Port = pg->Port;
    c.Params().Database = pg->Database;
    c.Params().UserName = pg->User;
    c.Open();
    // The capital S makes the schema need quotes, since PostgreSQL folds unquoted names to lower
    // case.
    const QString schema = QStringLiteral("zk_Sales_%1").arg(QCoreApplication::applicationPid());
    c.ExecSQL(QStringLiteral("create schema \"%1\"").arg(schema));
    c.ExecSQL(QStringLiteral("create table \"%1\".\"Deals\" (\"Deal name\" text, amount real)").arg(schema));
    const QString table = schema + QStringLiteral(".Deals");
    // Results are collected before the schema is dropped and checked after it; EXPECT_NO_THROW
    // also keeps a failed Open from skipping the drop. FieldCount is still 2 then, as the query
    // keeps its fields.
    const bool listed = c.GetTableNames().contains(table);
    const QStringList fields = c.GetFieldNames(table);
    TDbQuery q(&c);
    q.SetSQL(QStringLiteral("select * from ") + DbQuoteTableName(table, c.DriverID()));
    EXPECT_NO_THROW(q.Open());
    c.ExecSQL(QStringLiteral("drop schema \"%1\" cascade").arg(schema));
    EXPECT_TRUE(listed);
    EXPECT_EQ(fields, (QStringList{"Deal name", "amount"}));
    EXPECT_EQ(q.FieldCount(), 2);
}
