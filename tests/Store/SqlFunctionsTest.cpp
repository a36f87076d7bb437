/*
 * Calls the store's SQL functions from real statements and compares both the type and the value
 * they return. Functions are registered with TSQLiteFuncManager for the whole process, so the
 * tests also check that a registration reaches connections already open, connections opened later
 * and those opened by Qt. The translator and the work time calculator are process-wide too, so the
 * tests that use them free them to keep one test from leaking into the next.
 */
#include "StoreTestUtil.h"

#include "Foundation/SettingsFixture.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Store/zkSQLEmbeddedFunctions.h"
#include "Store/zkSQLite.FuncManager.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Runs before every fixture test here, so the same names are registered again and again. That
// works because a repeated name and argument count replaces the earlier body.
void RegisterStoreFunctions()
{
    RegisterFunctions();
    TSQLiteFuncManager::RegisterFunction("JsonValue", 2, JsonValueFunction);
}

class SqlFunctions : public StoreFixture
{
protected:
    // The fixture's connection is open before the functions are registered.
    void SetUp() override { RegisterStoreFunctions(); }

    // "storage class|value" of a one-value query.
    QString Call(const QString &AExpression)
    {
        // The type tells SQL NULL from text: a NULL result reads "null|NULL", while an empty
        // string reads "text|".
        return Row(QStringLiteral("SELECT typeof(v), v FROM (SELECT %1 AS v)").arg(AExpression));
    }
};

struct TCallCase
{
    const char *Expression;
    const char *Expected;
};

TEST_F(SqlFunctions, StripTags)
{
    // NULL becomes empty text, not NULL. A "<" that is never closed swallows the rest, so 'a < b
    // and more' leaves "a " with its trailing space. Entities are not decoded, and a number comes
    // back as text.
    const TCallCase rows[] = {
        {"StripTags(NULL)", "text|"},
        {"StripTags('a <b>bold</b> c')", "text|a bold c"},
        {"StripTags('one<br/>two')", "text|onetwo"},
        {"StripTags('a < b and more')", "text|a "},
        {"StripTags('&amp; &lt;x&gt;')", "text|&amp; &lt;x&gt;"},
        {"StripTags(42)", "text|42"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Call(row.Expression), row.Expected) << row.Expression;
}

TEST_F(SqlFunctions, JsonValue)
{
    // Each failure, from NULL input to a path that ends on an object, gives the same text "not
    // found", so a caller cannot tell them apart. Array indexes start at 0: 'a.b[1]' picks "x"
    // from [10, "x"]. Numbers keep their digits as written, so 12.50 does not become 12.5.
    const TCallCase rows[] = {
        {"JsonValue(NULL, 'a')", "text|not found"},
        {"JsonValue('{\"a\": 1}', NULL)", "text|not found"},
        {"JsonValue('not json', 'a')", "text|not found"},
        {"JsonValue('{\"a\": 1}', 'b')", "text|not found"},
        {"JsonValue('{\"a\": {\"b\": 1}}', 'a')", "text|not found"},
        {"JsonValue('{\"a\": {\"b\": [10, \"x\"]}}', 'a.b[1]')", "text|x"},
        {"JsonValue('{\"n\": 12.50}', 'n')", "text|12.50"},
        {"JsonValue('{\"ok\": true}', 'ok')", "text|true"},
        {"JsonValue('[{\"id\": 7}]', '[0].id')", "text|7"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Call(row.Expression), row.Expected) << row.Expression;
}

TEST_F(SqlFunctions, TranslateInSectionSql)
{
    // NULL stays NULL here, unlike in StripTags and JsonValue, which answer with text.
    EXPECT_EQ(Call("Translate(NULL)"), "null|NULL");
    // Without a translator the text stays.
    FreeTranslator();
    EXPECT_EQ(Call("Translate('Deal')"), "text|Deal");

    QTemporaryDir dir;
    const QString file = dir.filePath("German.txt");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Deal stands in two sections with different translations, so a lookup that ignored the
    // section could return Falsch. Lead stands only outside [SQL].
    out.write("[SQL]\nDeal=Geschaeft\n[Translate Below]\nDeal=Falsch\nLead=Kontakt\n");
    // Closing writes out the buffered text, so the translator finds the whole file.
    out.close();
    CreateTranslator(file, "English")->SetLanguage("German");
    EXPECT_EQ(Call("Translate('Deal')"), "text|Geschaeft");
    // A text the section lacks comes back as the translator gives it.
    EXPECT_EQ(Call("Translate('Lead')"), "text|" + Translator()->Text("Lead", "SQL", QString()));
    FreeTranslator();
}

TEST_F(SqlFunctions, AnExceptionInABodyIsAnSqlError)
{
    // Argument 1 throws the library's exception, 2 a standard one, and other values return 0. Both
    // kinds must be caught before they reach SQLite, since a C++ exception must not unwind through
    // its C code.
    TSQLiteFuncManager::RegisterFunction("zkStoreTestThrows", 1, [](const TSqliteArguments &AArgs) -> TSqliteValue {
        if (AArgs.AsInt64(0) == 1)
            throw Exception("boom in the body");
        if (AArgs.AsInt64(0) == 2)
            throw std::runtime_error("standard failure");
        return qint64(0);
    });
    TSqliteStatement stmt(Db, "SELECT zkStoreTestThrows(?1)");
    stmt.BindInt64(1, 1);
    EXPECT_TRUE(MessageOf<ESqliteError>([&] { stmt.Step(); }).contains("boom in the body"));
    // SQLite accepts new values only on a statement that has been reset. No reset is called here,
    // so the failed Step must already have done it.
    stmt.BindInt64(1, 2);
    EXPECT_TRUE(MessageOf<ESqliteError>([&] { stmt.Step(); }).contains("standard failure"));
    // The statement and the connection go on working.
    stmt.BindInt64(1, 0);
    ASSERT_TRUE(stmt.Step());
    EXPECT_EQ(stmt.ColumnInt64(0), 0);
}

TEST_F(SqlFunctions, RegisteredOnOpenAndLaterConnections)
{
    TSQLiteFuncManager::RegisterFunction("zkStoreTestLate", 1,
                                         [](const TSqliteArguments &AArgs) { return AArgs.AsInt64(0) * 2; });
    // Open before the registration.
    EXPECT_EQ(Call("zkStoreTestLate(21)"), "integer|42");
    // Opened after it, through the wrapper and through Qt.
    TSqliteConnection later(":memory:");
    EXPECT_EQ(TSqliteStatement(later, "SELECT zkStoreTestLate(5), StripTags('<i>x</i>')").Step(), true);
    const QString name = QStringLiteral("store-functions-test");
    {
        // Qt requires the database handle and its queries to be gone before removeDatabase, hence
        // the inner scope. This connection is opened by Qt's own driver without any registration
        // call.
        QSqlDatabase qt = QSqlDatabase::addDatabase("QSQLITE", name);
        qt.setDatabaseName(":memory:");
        ASSERT_TRUE(qt.open());
        QSqlQuery query(qt);
        ASSERT_TRUE(query.exec("SELECT zkStoreTestLate(4), JsonValue('{\"a\": \"b\"}', 'a')"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toLongLong(), 8);
        EXPECT_EQ(query.value(1).toString(), "b");
    }
    QSqlDatabase::removeDatabase(name);

    // The same name and argument count again replaces the body everywhere.
    TSQLiteFuncManager::RegisterFunction("zkStoreTestLate", 1,
                                         [](const TSqliteArguments &AArgs) { return AArgs.AsInt64(0) * 3; });
    // The new body gives 2 * 3 = 6, where the replaced one would give 4.
    EXPECT_EQ(Call("zkStoreTestLate(2)"), "integer|6");
    // This connection was open before the body was replaced, so it shows that the change reaches
    // existing connections as well.
    TSqliteStatement again(later, "SELECT zkStoreTestLate(2)");
    ASSERT_TRUE(again.Step());
    EXPECT_EQ(again.ColumnInt64(0), 6);

    // A body-less function answers NULL.
    TSQLiteFuncManager::RegisterFunction(std::make_unique<TSQLFunc>("zkStoreTestEmpty", 0, nullptr));
    EXPECT_EQ(Call("zkStoreTestEmpty()"), "null|NULL");
}

// The calculator takes the working day, days off and holidays of the settings.
class DurationWorkTime : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        RegisterStoreFunctions();
        // With no calculator left over, the first SQL call has to make one, and it then works with
        // the settings written and opened below.
        FreeWorkTimeCalculator();
        // Dates are written day first: 08.03 is 8 March and 09.03.2024 is 9 March, which the
        // second duration below depends on.
        WriteIni("[Common]\nStartWorkTime=10.0\nEndWorkTime=19.0\nWeekHolidays=\"1,7\"\n"
                 "EveryYearHolidays=08.03\nAdditionalHolidays21=\nAddWorkDays21=09.03.2024\n");
        Open();
    }
    void TearDown() override
    {
        // The calculator is freed before the base class takes the settings down.
        FreeWorkTimeCalculator();
        SettingsFixture::TearDown();
    }

    qint64 Seconds(const QString &ABegin, const QString &AEnd)
    {
        // A parameter that is never bound is NULL in SQLite, so a null QString passes NULL, while
        // an empty but non-null one would pass empty text.
        TSqliteStatement stmt(Db, "SELECT DurationWorkTime(?1, ?2)");
        if (!ABegin.isNull())
            stmt.BindText(1, ABegin);
        if (!AEnd.isNull())
            stmt.BindText(2, AEnd);
        EXPECT_TRUE(stmt.Step());
        // SQLite turns NULL into 0 when it is read as an integer, so without this check a NULL
        // result would pass for a duration of 0.
        EXPECT_EQ(stmt.ColumnType(0), TSqliteType::stInteger);
        return stmt.ColumnInt64(0);
    }

    TSqliteConnection Db{":memory:"};
};

TEST_F(DurationWorkTime, CountsWithTheSettingsCalendar)
{
    // Nothing has asked for a duration yet, so no calculator exists.
    EXPECT_EQ(WorkTimeCalculator(), nullptr);
    // Monday 10:00 to Wednesday 12:00 on a 10:00-19:00 day less an hour's break.
    EXPECT_EQ(Seconds("2024-03-04 10:00:00", "2024-03-06 12:00:00"), 8 * 3600 + 8 * 3600 + 2 * 3600);
    // The call above created it. Its three terms are Monday, Tuesday and two hours of Wednesday,
    // 64800 seconds in all.
    ASSERT_NE(WorkTimeCalculator(), nullptr);
    // Thursday 18:00 to Monday 11:00: Friday 8 March is a yearly holiday, Saturday
    // 9 March an additional working day, Sunday off.
    EXPECT_EQ(Seconds("2024-03-07 18:00:00", "2024-03-11 11:00:00"), 3600 + 8 * 3600 + 3600);
    // Milliseconds are dropped; an unreadable or NULL begin gives 0.
    EXPECT_EQ(Seconds("2024-03-04 10:00:00.123", "2024-03-04 12:30:00"), 9000);
    EXPECT_EQ(Seconds(QString(), "2024-03-04 12:00:00"), 0);
    EXPECT_EQ(Seconds("soon", "2024-03-04 12:00:00"), 0);
    // A NULL end is the calculator's now.
    const QString begin = "2024-03-04 10:00:00";
    // The end is the current time, so no fixed number can be expected and the result is compared
    // with a direct call to the calculator.
    EXPECT_EQ(Seconds(begin, QString()), WorkTimeCalculator()->GetCountAllWorkSec(begin, QString()));
}

} // namespace
