/*
 * Exercises the SQLite wrapper against the real library: binding and reading values, transactions,
 * custom functions, errors, and text in names and files. Tests on the fixture work in a private
 * in-memory database, while those that need a second connection or a reopened file create one in a
 * temporary directory. Data mostly goes in through a prepared insert that is bound and executed
 * again and again, then comes back through a select stepped row by row. Expected failures pass
 * through CatchSqlite(), which turns the exception into a value whose code and message can be
 * checked.
 */
#include "Platform/Sqlite/zkSqlite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// GoogleTest builds a new fixture object for each test, so Db starts empty each time and tables
// made by one test are not seen by another.
class Sqlite : public ::testing::Test
{
protected:
    TSqliteConnection Db{QStringLiteral(":memory:")};

    // The single value of a one-row query.
    TSqliteValue Scalar(const QString &ASql)
    {
        TSqliteStatement stmt(Db, ASql);
        EXPECT_TRUE(stmt.Step()) << ASql.toStdString();
        return stmt.ColumnValue(0);
    }
};

// Returns a copy of the raised error so that a test can check it in one expression. If nothing is
// raised, the test is marked as failed and the result carries SQLITE_OK, so a comparison with an
// error code fails as well. Exceptions of other types pass through.
template <typename F>
ESqliteError CatchSqlite(F &&AAction)
{
    try {
        AAction();
    } catch (const ESqliteError &e) {
        return e;
    }
    ADD_FAILURE() << "no ESqliteError raised";
    return ESqliteError(QString(), SQLITE_OK);
}

// Inserts three rows with one statement: (1, first), (2, NULL) and (NULL, NULL). Execute() must
// leave the statement ready for new bindings and drop the old ones, which SQLite itself keeps
// across a reset.
TEST_F(Sqlite, BindingsOfThePreviousRowDoNotCarryOver)
{
    Db.Exec(QStringLiteral("create table t(a integer, b text)"));
    TSqliteStatement insert(Db, QStringLiteral("insert into t(a, b) values (?1, ?2)"));
    insert.BindInt64(1, 1);
    insert.BindText(2, QStringLiteral("first"));
    insert.Execute();
    // Only a is bound for the second row: b must be NULL, not "first".
    insert.BindInt64(1, 2);
    insert.Execute();
    // An explicit reset clears the bindings too.
    insert.Reset();
    insert.Execute();

    // The rowid grows with each insert here, so this order is the order of insertion.
    TSqliteStatement select(Db, QStringLiteral("select a, b from t order by rowid"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnText(1), QStringLiteral("first"));
    ASSERT_TRUE(select.Step());
    EXPECT_EQ(select.ColumnInt64(0), 2);
    EXPECT_TRUE(select.IsNull(1));
    ASSERT_TRUE(select.Step());
    EXPECT_TRUE(select.IsNull(0));
    EXPECT_TRUE(select.IsNull(1));
    EXPECT_FALSE(select.Step());
}

// Runs the same query with each of SQLite's three name prefixes. The name becomes parameter 1
// because it comes first, and ?9 sets its own number.
TEST_F(Sqlite, NamedParametersWithEveryPrefix)
{
    for (const char *prefix : {":", "@", "$"}) {
        const QString name = QLatin1String(prefix) + QStringLiteral("val");
        TSqliteStatement stmt(Db, QStringLiteral("select %1, %1 || 'x', ?9").arg(name));
        // The count is the highest parameter number, not how many are used: two distinct
        // parameters still give 9, and 2 to 8 stay unbound.
        EXPECT_EQ(stmt.ParameterCount(), 9) << prefix;
        // The same name twice is one parameter.
        EXPECT_EQ(stmt.ParameterIndex(name), 1);
        // A name given without its prefix is found too, whichever prefix the SQL uses.
        EXPECT_EQ(stmt.ParameterIndex(QStringLiteral("val")), 1) << "bare name finds " << prefix;
        stmt.BindText(name, QStringLiteral("v"));
        stmt.BindInt64(9, 7);
        ASSERT_TRUE(stmt.Step());
        EXPECT_EQ(stmt.ColumnText(0), QStringLiteral("v"));
        EXPECT_EQ(stmt.ColumnText(1), QStringLiteral("vx"));
        EXPECT_EQ(stmt.ColumnInt64(2), 7);
    }
    TSqliteStatement stmt(Db, QStringLiteral("select :a"));
    // An unknown name reports the same code as a number past the last parameter, as the next line
    // checks with 2 on a statement that has one.
    EXPECT_EQ(CatchSqlite([&] { stmt.BindInt64(QStringLiteral(":b"), 1); }).Code(), SQLITE_RANGE);
    EXPECT_EQ(CatchSqlite([&] { stmt.BindInt64(2, 1); }).Code(), SQLITE_RANGE);
}

TEST_F(Sqlite, ColumnNamesDeclaredTypesAndValueTypes)
{
    // Exec() runs all three statements of the text, unlike a TSqliteStatement, which accepts just
    // one.
    Db.Exec(QStringLiteral("create table t(id integer primary key, name varchar(20), amount STRING, data blob);"
                           "insert into t values (1, 'a', '1.50', x'00ff');"
                           "insert into t values (2, null, 'abc', null);"));
    // The calculated column has a name through its alias but no declared type, so that comes back
    // empty.
    TSqliteStatement stmt(Db, QStringLiteral("select id, name, amount, data, id * 2.5 as calc from t order by id"));
    ASSERT_EQ(stmt.ColumnCount(), 5);
    const QStringList names{"id", "name", "amount", "data", "calc"};
    // SQLite spells the standard type names in capitals, others as written.
    const QStringList declared{"INTEGER", "varchar(20)", "STRING", "BLOB", ""};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stmt.ColumnName(i), names[i]);
        EXPECT_EQ(stmt.ColumnDeclType(i), declared[i]);
    }
    using T = TSqliteType;
    ASSERT_TRUE(stmt.Step());
    // STRING has numeric affinity: '1.50' is stored as the number 1.5.
    const std::vector<T> first{T::stInteger, T::stText, T::stFloat, T::stBlob, T::stFloat};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stmt.ColumnType(i), first[size_t(i)]) << i;
    EXPECT_DOUBLE_EQ(stmt.ColumnDouble(2), 1.5);
    // The length is given because the blob starts with a NUL, at which a plain C string would end.
    EXPECT_EQ(stmt.ColumnBlob(3), QByteArray("\x00\xff", 2));
    ASSERT_TRUE(stmt.Step());
    // 'abc' cannot be read as a number, so the same STRING column that held a float in the first
    // row holds text here. Types belong to the value, not to the column.
    const std::vector<T> second{T::stInteger, T::stNull, T::stText, T::stNull, T::stFloat};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stmt.ColumnType(i), second[size_t(i)]) << i;
    // SQL NULL reads as a null QString, which keeps it apart from an empty text.
    EXPECT_TRUE(stmt.ColumnText(1).isNull());
    EXPECT_FALSE(stmt.Step());
    // No row after the end, and no column beyond the last.
    EXPECT_EQ(CatchSqlite([&] { stmt.ColumnInt64(0); }).Code(), SQLITE_MISUSE);
    // Column names belong to the statement and not to a row, so this fails for its index alone:
    // valid ones are 0 to 4.
    EXPECT_EQ(CatchSqlite([&] { stmt.ColumnName(5); }).Code(), SQLITE_RANGE);
}

// Each value goes in through Bind() and has to come back equal and with the same storage class.
// The list holds both ends of the 64-bit range and a blob with a NUL inside.
TEST_F(Sqlite, ValuesRoundTripWithTheirStorageClass)
{
    const std::vector<TSqliteValue> values{
        TSqliteValue{},
        TSqliteValue{std::numeric_limits<qint64>::min()},
        TSqliteValue{std::numeric_limits<qint64>::max()},
        TSqliteValue{-0.1},
        TSqliteValue{QString()}, // empty text, not NULL
        TSqliteValue{QStringLiteral("x")},
        TSqliteValue{QByteArray()}, // empty blob, not NULL
        TSqliteValue{QByteArray("a\0b", 3)},
    };
    // A column without a type does not convert what is stored in it, so the storage class read
    // back is the one that was bound.
    Db.Exec(QStringLiteral("create table t(v)"));
    TSqliteStatement insert(Db, QStringLiteral("insert into t values (:v)"));
    for (const TSqliteValue &v : values) {
        insert.Bind(QStringLiteral(":v"), v);
        insert.Execute();
    }
    TSqliteStatement select(Db, QStringLiteral("select v from t order by rowid"));
    for (const TSqliteValue &v : values) {
        ASSERT_TRUE(select.Step());
        EXPECT_EQ(select.ColumnType(0), SqliteValueType(v)) << v.index();
        EXPECT_TRUE(select.ColumnValue(0) == v) << v.index();
    }
}

// The transaction object rolls back when it goes out of scope without a Commit(), whether by an
// exception or by a normal exit.
TEST_F(Sqlite, TransactionRollsBackWhenAnExceptionPasses)
{
    Db.Exec(QStringLiteral("create table t(a integer unique)"));
    try {
        TSqliteTransaction transaction(Db);
        Db.Exec(QStringLiteral("insert into t values (1)"));
        Db.Exec(QStringLiteral("insert into t values (1)")); // violates unique
        transaction.Commit();
        FAIL() << "the second insert must fail";
    } catch (const ESqliteError &e) {
        // Code() is the primary code; the finer SQLITE_CONSTRAINT_UNIQUE comes from
        // ExtendedCode().
        EXPECT_EQ(e.Code(), SQLITE_CONSTRAINT);
    }
    // The count of 0 below shows that the first insert, which had succeeded, was undone along with
    // the failed one.
    EXPECT_FALSE(Db.InTransaction());
    EXPECT_TRUE(Scalar(QStringLiteral("select count(*) from t")) == TSqliteValue{qint64(0)});

    {
        TSqliteTransaction transaction(Db, TSqliteTransactionMode::tmImmediate);
        Db.Exec(QStringLiteral("insert into t values (2)"));
        // SQLite has no nested transactions. The failed attempt must leave the outer one open,
        // since it still commits on the next line.
        EXPECT_THROW(TSqliteTransaction nested(Db), ESqliteError);
        transaction.Commit();
        EXPECT_FALSE(transaction.Active());
    }
    {
        TSqliteTransaction transaction(Db);
        Db.Exec(QStringLiteral("insert into t values (3)"));
        // Leaving without Commit rolls back, exception or not.
    }
    // Only the committed row is left: 1 and 3 were rolled back. group_concat gives text, hence the
    // string "2".
    EXPECT_TRUE(Scalar(QStringLiteral("select group_concat(a) from t")) == TSqliteValue{QStringLiteral("2")});
}

TEST_F(Sqlite, CustomScalarFunction)
{
    int calls = 0;
    // The lambda holds calls by reference, so the function must not run once this test's body has
    // ended, although Db lives a little longer.
    Db.CreateFunction(
        QStringLiteral("Describe"), 2,
        [&calls](const TSqliteArguments &AArgs) -> TSqliteValue {
            ++calls;
            if (AArgs.IsNull(0))
                return QString(); // empty text, not NULL
            // Stands before the checks on the first argument's type, so that ("x", "fail") raises
            // instead of returning "x/fail".
            if (AArgs.Type(1) == TSqliteType::stText && AArgs.AsText(1) == QStringLiteral("fail"))
                throw Exception(QStringLiteral("Описание failed"));
            if (AArgs.Type(0) == TSqliteType::stInteger)
                return AArgs.AsInt64(0) * 2;
            if (AArgs.Type(0) == TSqliteType::stBlob)
                return qint64(AArgs.AsBlob(0).size());
            // AsText() also converts numbers: 1.5 as the second argument gives "día/1.5".
            return AArgs.AsText(0) + QLatin1Char('/') + AArgs.AsText(1);
        },
        true);

    TSqliteStatement stmt(Db, QStringLiteral("select Describe(?1, ?2)"));
    struct Case
    {
        TSqliteValue a, b, expected;
    } cases[] = {
        {TSqliteValue{}, TSqliteValue{}, TSqliteValue{QString()}},
        {TSqliteValue{qint64(21)}, TSqliteValue{}, TSqliteValue{qint64(42)}},
        {TSqliteValue{QByteArray("abc")}, TSqliteValue{}, TSqliteValue{qint64(3)}},
        {TSqliteValue{QStringLiteral("día")}, TSqliteValue{1.5}, TSqliteValue{QStringLiteral("día/1.5")}},
    };
    // Each case binds right after a Step() that returned a row. SQLite refuses that on a running
    // statement, so the wrapper has to reset it on its own.
    for (const Case &c : cases) {
        stmt.Bind(1, c.a);
        stmt.Bind(2, c.b);
        ASSERT_TRUE(stmt.Step());
        EXPECT_TRUE(stmt.ColumnValue(0) == c.expected) << stmt.ColumnText(0).toStdString();
    }
    EXPECT_EQ(calls, 4);

    stmt.BindText(1, QStringLiteral("x"));
    stmt.BindText(2, QStringLiteral("fail"));
    // The exception raised in the callback comes out of Step() as an ESqliteError that still
    // carries the original text, non-ASCII characters included.
    const ESqliteError error = CatchSqlite([&] { stmt.Step(); });
    EXPECT_TRUE(error.Message().contains(QStringLiteral("Описание failed"))) << error.what();
    // Wrong argument count is SQLite's own error.
    EXPECT_THROW(TSqliteStatement(Db, QStringLiteral("select Describe(1)")), ESqliteError);
}

TEST(SqliteErrors, CarrySqliteMessageAndCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TSqliteConnection db(QStringLiteral(":memory:"));
    db.Exec(QStringLiteral("create table t(a integer unique not null)"));
    db.Exec(QStringLiteral("insert into t values (1)"));
    // Each action must raise an error with this extended code and this piece of text. The cases
    // share db and rely on the row 1 inserted above, which makes the "unique" case fail.
    struct Case
    {
        const char *what;
        std::function<void()> action;
        // Equals the primary code where SQLite has nothing finer, as with SQLITE_ERROR.
        int extendedCode;
        const char *messagePart;
    } cases[] = {
        {"syntax", [&] { TSqliteStatement(db, QStringLiteral("selec 1")); }, SQLITE_ERROR, "syntax error"},
        {"syntax in exec", [&] { db.Exec(QStringLiteral("create tabel x(a)")); }, SQLITE_ERROR, "syntax error"},
        {"unique", [&] { db.Exec(QStringLiteral("insert into t values (1)")); }, SQLITE_CONSTRAINT_UNIQUE,
         "UNIQUE constraint failed: t.a"},
        {"not null",
         [&] {
             TSqliteStatement stmt(db, QStringLiteral("insert into t values (?)"));
             stmt.BindNull(1);
             stmt.Execute();
         },
         SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed"},
        {"two statements", [&] { TSqliteStatement(db, QStringLiteral("select 1; select 2")); }, SQLITE_MISUSE,
         "More than one"},
        {"no statement", [&] { TSqliteStatement(db, QStringLiteral(" -- nothing")); }, SQLITE_MISUSE,
         "No SQL statement"},
        {"missing file read-only",
         [&] { TSqliteConnection(dir.filePath(QStringLiteral("missing.db")), SqliteOpen::ReadOnly); }, SQLITE_CANTOPEN,
         "missing.db"},
        {"write to read-only",
         [&] {
             // A read-only open does not create a file, so a first connection makes it. That one
             // is a temporary and closes at the end of its statement, before the second opens.
             const QString path = dir.filePath(QStringLiteral("ro.db"));
             TSqliteConnection(path).Exec(QStringLiteral("create table x(a)"));
             TSqliteConnection(path, SqliteOpen::ReadOnly).Exec(QStringLiteral("insert into x values (1)"));
         },
         SQLITE_READONLY, "readonly"},
    };
    for (const Case &c : cases) {
        const ESqliteError e = CatchSqlite(c.action);
        EXPECT_EQ(e.ExtendedCode(), c.extendedCode) << c.what << ": " << e.what();
        EXPECT_TRUE(e.Message().contains(QLatin1String(c.messagePart))) << c.what << ": " << e.what();
        EXPECT_EQ(e.ClassName(), QStringLiteral("ESqliteError"));
    }
    // A statement that trails only a comment is fine.
    EXPECT_NO_THROW(TSqliteStatement(db, QStringLiteral("select 1; -- done")));
    // A failed step leaves the statement usable for the next row.
    TSqliteStatement insert(db, QStringLiteral("insert into t values (?)"));
    // 1 is already in the table, so this row fails; 2 then goes in through the same statement
    // without a Reset() by the caller.
    insert.BindInt64(1, 1);
    EXPECT_THROW(insert.Execute(), ESqliteError);
    insert.BindInt64(1, 2);
    EXPECT_NO_THROW(insert.Execute());
    EXPECT_EQ(db.Changes(), 1);
}

TEST(SqliteErrors, BusyTimeoutWaitsThenReportsBusy)
{
    // Declared first and so destroyed last: both connections have closed the file by the time the
    // directory is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("busy.db"));
    TSqliteConnection writer(path);
    writer.Exec(QStringLiteral("create table t(a)"));
    // Keeps the database locked until the end of the test, so the other connection cannot get in
    // however long it waits.
    TSqliteTransaction lock(writer, TSqliteTransactionMode::tmExclusive);
    TSqliteConnection other(path);
    other.SetBusyTimeout(50);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(CatchSqlite([&] { other.Exec(QStringLiteral("insert into t values (1)")); }).Code(), SQLITE_BUSY);
    // Shows that the call waited instead of failing at once. The limit is 40 and not 50 ms to
    // leave room for timer inaccuracy.
    EXPECT_GE(clock.elapsed(), 40);
}

TEST(SqliteUnicode, TextRoundTripsThroughFileAndNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Данные 数据.db"));
    const QString table = QStringLiteral("Сделки \"2024\"");
    const QString column = QStringLiteral("Сумма €");
    // Beyond plain scripts, the list covers a character outside the 16-bit range, a leading BOM
    // that must not be stripped, and a NUL that must not cut the text short.
    const QStringList texts{
        QStringLiteral("Привет, мир"),
        QStringLiteral("日本語テキスト"),
        QString::fromUtf8("emoji \xF0\x9F\x98\x80 pair"),
        QString(QChar(0xFEFF)) + QStringLiteral("leading BOM"),
        QString(QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")),
    };
    {
        // The block closes this connection before the file is opened again, so the texts are read
        // from disk and not from its cache.
        TSqliteConnection db(path);
        // Both names go into a single arg() call, which replaces the markers in one pass; with two
        // calls, a "%2" inside the first name would be replaced too.
        db.Exec(QStringLiteral("create table %1(%2 text, n integer)")
                    .arg(SqliteQuoteIdentifier(table), SqliteQuoteIdentifier(column)));
        TSqliteStatement insert(db, QStringLiteral("insert into %1 values (?1, ?2)").arg(SqliteQuoteIdentifier(table)));
        for (int i = 0; i < texts.size(); ++i) {
            // Texts 1 and 3 are bound as UTF-8 and the others as QString, and both ways must read
            // back the same.
            if (i % 2)
                insert.BindTextUtf8(1, texts[i].toUtf8());
            else
                insert.BindText(1, texts[i]);
            insert.BindInt64(2, i);
            insert.Execute();
        }
    }
    ASSERT_TRUE(QFile::exists(path));
    TSqliteConnection db(path, SqliteOpen::ReadOnly);
    TSqliteStatement select(db,
                            QStringLiteral("select %2, length(%2) from %1 order by n")
                                .arg(SqliteQuoteIdentifier(table), SqliteQuoteIdentifier(column)));
    // The column name can be read before the first Step().
    EXPECT_EQ(select.ColumnName(0), column);
    for (const QString &text : texts) {
        ASSERT_TRUE(select.Step());
        EXPECT_EQ(select.ColumnText(0), text) << text.toStdString();
    }
    // length() counts code points up to a NUL: the emoji is one character.
    select.Reset();
    // Three steps lead to the third row, the emoji text. It has 13 UTF-16 units, as the emoji
    // takes two, so SQLite must report 12.
    select.Step();
    select.Step();
    select.Step();
    EXPECT_EQ(select.ColumnInt64(1), texts[2].size() - 1);
}

TEST(SqliteQuoteIdentifier, QuotesOrRefuses)
{
    EXPECT_EQ(SqliteQuoteIdentifier(QStringLiteral("Deals")), QStringLiteral("\"Deals\""));
    // A quote inside the name is doubled, which is how SQL writes it within a quoted identifier.
    EXPECT_EQ(SqliteQuoteIdentifier(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    EXPECT_EQ(CatchSqlite([] { SqliteQuoteIdentifier(QString()); }).Code(), SQLITE_MISUSE);
    // SQL text ends at a NUL, so a name holding one cannot be written and is refused, as is an
    // empty one.
    EXPECT_EQ(CatchSqlite([] { SqliteQuoteIdentifier(QStringLiteral("a") + QChar(0)); }).Code(), SQLITE_MISUSE);

    // A hostile name stays one name.
    TSqliteConnection db(QStringLiteral(":memory:"));
    // Without the doubling, the quote after x would close the name and the rest would run as SQL,
    // dropping the table keep.
    const QString hostile = QStringLiteral("x\"(a); drop table keep; --");
    db.Exec(QStringLiteral("create table keep(a)"));
    db.Exec(QStringLiteral("create table %1(a)").arg(SqliteQuoteIdentifier(hostile)));
    TSqliteStatement stmt(db, QStringLiteral("select count(*) from sqlite_master where name in (?1, 'keep')"));
    stmt.BindText(1, hostile);
    ASSERT_TRUE(stmt.Step());
    // Two means that keep still exists and that the other table is stored under its full name.
    EXPECT_EQ(stmt.ColumnInt64(0), 2);
}

} // namespace
