/*
 * Checks what the TSQLite writers send to SQLite by running them on real tables and reading the
 * rows back. Statement texts come first. Then single values travel from a TValueCase through
 * WriteValue, which writes one row into a database of its own and returns storage class and value
 * as text, and ExpectValue compares that text. The Records tests start from a Deals table made in
 * SetUp and share the fixture's Db and Context, so steps within a test build on the rows left by
 * earlier ones. They cover merging by key, undoing failed or cancelled batches, and writing model
 * structs.
 */
#include "FakeUserInterface.h"
#include "StoreTestUtil.h"

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Text/zkJsonHelpers.h"

#include <functional>

namespace {

using L = TSQLiteTypeField;
using C = TConstraintsType;

// Column order matters to the callers: Items(1) is TITLE and Items(2) is OPPORTUNITY when a test
// alters a definition, and the plain INSERT statements give their values in this order. Tests
// build their own set here because some of them change an item; a const ISQLiteFDefs does not
// prevent that, as the const applies to the handle and not to the items behind it.
ISQLiteFDefs DealDefs()
{
    return Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}, {"TITLE", L::ltText, {}}, {"OPPORTUNITY", L::ltReal, {}}});
}

// ---- Statement texts ----------------------------------------------------------------

TEST(RecordCommands, TextsOfTheArrayWriters)
{
    // In the update the key appears only in the WHERE clause, not in the SET list. In the upsert,
    // ON CONFLICT(ID) decides what happens when the key already exists, so the row is updated in
    // place although the statement begins with INSERT OR REPLACE. Columns the definitions do not
    // name therefore survive, which UpdateAndUpsertKeepWhatTheyShould checks with NOTE.
    const ISQLiteFDefs defs = DealDefs();
    EXPECT_EQ(TSQLite::GenerateInsertCommand("Deals", defs),
              "INSERT OR REPLACE INTO Deals(ID,TITLE,OPPORTUNITY) VALUES(:ID,:TITLE,:OPPORTUNITY);");
    EXPECT_EQ(TSQLite::GenerateUpdateCommand("Deals", defs),
              "UPDATE Deals SET TITLE=:TITLE,OPPORTUNITY=:OPPORTUNITY WHERE ID=:ID;");
    EXPECT_EQ(TSQLite::GenerateUpsertCommand("Deals", defs),
              "INSERT OR REPLACE INTO Deals(ID,TITLE,OPPORTUNITY) VALUES(:ID,:TITLE,:OPPORTUNITY) ON CONFLICT(ID) DO "
              "UPDATE SET TITLE=excluded.TITLE,OPPORTUNITY=excluded.OPPORTUNITY;");
    // Only the key: "DO UPDATE SET" with nothing after it would not parse.
    EXPECT_EQ(TSQLite::GenerateUpsertCommand("Deals", Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}})),
              "INSERT OR REPLACE INTO Deals(ID) VALUES(:ID) ON CONFLICT(ID) DO NOTHING;");

    // A nested value's container names the column; names that need it are quoted,
    // their parameters keep identifier characters.
    ISQLiteFDefs nested = Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}});
    nested->Add(std::unique_ptr<TSQLiteFDef>(TSQLiteFDef::Create("Phone", L::ltText, {})));
    // With IsParseJsonValue set, the column is called PHONE after ParseJsonAlias, not "Phone"
    // after the definition's own name.
    nested->Items(1).IsParseJsonValue = true;
    nested->Items(1).ParseJsonAlias = "PHONE";
    // Built by hand so that the blank in the alias survives. The blank forces quotes around the
    // column, both in the lists and after "excluded.", while the parameter becomes :EVENT_TYPE.
    auto event = std::make_unique<TSQLiteFDef>();
    event->Alias = "EVENT TYPE";
    event->DataType = L::ltText;
    nested->Add(std::move(event));
    EXPECT_EQ(TSQLite::GenerateUpsertCommand("Link-Table", nested),
              "INSERT OR REPLACE INTO \"Link-Table\"(ID,PHONE,\"EVENT TYPE\") VALUES(:ID,:PHONE,:EVENT_TYPE) ON "
              "CONFLICT(ID) DO UPDATE SET PHONE=excluded.PHONE,\"EVENT TYPE\"=excluded.\"EVENT TYPE\";");

    // An empty name and an empty definition list are refused before a statement exists; the
    // message names the condition that failed.
    EXPECT_EQ(MessageOf<EArgumentException>([&] { TSQLite::GenerateInsertCommand("", defs); }), "ATableName.IsEmpty");
    EXPECT_EQ(MessageOf<EArgumentException>([] { TSQLite::GenerateInsertCommand("Deals", Defs({})); }),
              "ADefs.Count = 0");
    // Update needs the key for its WHERE clause and upsert for its ON CONFLICT target, so neither
    // text can be formed without one.
    const ISQLiteFDefs keyless = Defs({{"TITLE", L::ltText, {}}});
    for (const TCommandType kind : {TCommandType::Update, TCommandType::Upsert})
        EXPECT_EQ(MessageOf<EArgumentException>([&] { TSQLite::GenerateCommand(kind, "Deals", keyless); }),
                  "PrimaryKey not found, TableName[Deals]");
    // Quoting has a limit: "Link-Table" is accepted in quotes, but this name, which itself holds a
    // quote and a semicolon, raises EArgumentException.
    EXPECT_THROW(TSQLite::GenerateInsertCommand("Deals\"; DROP TABLE x; --", defs), EArgumentException);
}

// ---- Values of one column through both JSON paths -----------------------------------

struct TValueCase
{
    const char *Name;
    L Type;
    // Raw JSON pasted into the row's text, so a JSON string brings its own quotes: "5" is the
    // number five and "\"7\"" is the text 7.
    const char *Json;
    // "storage class|value" as read back, or "error: <text the message holds>".
    const char *Expected;
    // Adjusts the definition of V before the table is created and the value written; nullptr
    // leaves the plain definition.
    std::function<void(TSQLiteFDef &)> Setup = nullptr;
    // Hours added to the UTC time. With 3, midnight is stored as 03:00:00.
    int Offset = 0;
    // Makes the comma the decimal separator during the write, so that "1,5" reads as 1.5.
    bool CommaDecimals = false;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in
// failure output. Without it the struct would be printed as raw bytes.
void PrintTo(const TValueCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Array goes through InsertList with a list of one object, SingleObject through InsertFromJSON.
// The two follow different rules: the text "abc" for an integer column leaves NULL through the
// first and is an error through the second.
enum class TPath { Array, SingleObject };

// Writes {"ID": 1, "V": <json>} into a table of ID and V, and reads V back.
QString WriteValue(const TValueCase &c, TPath APath)
{
    // The in-memory database lives as long as this call, so no case sees the table or row of
    // another.
    TSqliteConnection db(":memory:");
    ISQLiteFDefs defs = Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}, {"V", c.Type, {}}});
    // Has to come before the table is created, because the table and the write both work from the
    // same definitions.
    if (c.Setup)
        c.Setup(defs->Items(1));
    TConnectionHelper::CreateTableFromFDefs(db, "T", defs);
    TSQLiteLoadContext context;
    context.SetTimeZoneOffset(c.Offset);
    // Used by the FromUsers cases: [1, 9, "2"] becomes "Ann|Bob", since 9 has no name here and is
    // dropped. The bar inside that value belongs to the joined names, not to the "class|value"
    // form.
    context.SetUserNames({{"1", "Ann"}, {"2", "Bob"}});
    // A copy, taken because the settings are shared with the rest of the program and are changed
    // through the reference FormatSettings() returns.
    const TFormatSettings saved = FormatSettings();
    if (c.CommaDecimals) {
        // Both separators are set, so that the comma cannot be the thousand separator at the same
        // time.
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        FormatSettings().ThousandSeparator = QLatin1Char('.');
    }
    // The JSON text goes in unchanged, which lets the case with 12.50 check that a string column
    // keeps the digits as written.
    const auto row = Json(QStringLiteral("{\"ID\": 1, \"V\": %1}").arg(QString::fromUtf8(c.Json)));
    QString result;
    // Only a conversion error becomes a result to compare. Any other exception leaves this
    // function and fails the test.
    try {
        if (APath == TPath::Array)
            TSQLite::InsertList(db, "T", defs, {row->As<TJsonObject>()}, context);
        else
            TSQLite::InsertFromJSON(db, "T", defs, row.get(), context);
        // typeof(V) makes the storage class visible, which the value alone would hide: the integer
        // 7 and the text '7' both read back as 7.
        TSqliteStatement read(db, "SELECT typeof(V), V FROM T");
        // An unset value gives "null|NULL" and a stored empty text gives "text|", so the cases can
        // tell the two apart.
        result = read.Step() ? read.ColumnText(0) + "|" + (read.IsNull(1) ? "NULL" : read.ColumnText(1)) : "no row";
    } catch (const EConvertError &e) {
        result = "error: " + e.Message();
    }
    FormatSettings() = saved;
    return result;
}

// An expected error is compared by content: the 7 characters of "error: " are removed and the rest
// must occur somewhere in the message. "error: '3000000000'" therefore matches whatever wording
// follows the number. Every other expectation must match exactly.
void ExpectValue(const TValueCase &c, TPath APath)
{
    const QString got = WriteValue(c, APath);
    const QString expected = QString::fromUtf8(c.Expected);
    if (expected.startsWith("error: "))
        EXPECT_TRUE(got.startsWith("error: ") && got.contains(expected.mid(7))) << got.toStdString();
    else
        EXPECT_EQ(got, expected);
}

auto AsJson = [](TSQLiteFDef &d) { d.AsJSON = true; };
// Has an effect only through the single-object path: [12, 14] is stored as [12] there, and as an
// empty text by the array writer.
auto AsDepartment = [](TSQLiteFDef &d) { d.AsDepartment = true; };
// Returns a Setup that makes V take its value from inside the JSON given for it. The lambda keeps
// the APath pointer and not a copy of the text, and it runs long after the case was built, so
// callers must pass text that lives on, as the string literals below do.
auto Nested(TParseType AType, const char *APath)
{
    return [AType, APath](TSQLiteFDef &d) {
        d.IsParseJsonValue = true;
        // A nested column takes its name from ParseJsonAlias. Using the definition's own alias
        // keeps the column called V, which is what WriteValue selects.
        d.ParseJsonAlias = d.Alias;
        d.ParseJsonPath = APath;
        d.ParseJsonType = AType;
    };
}

// Longer than the 4000 characters a text column keeps, so that cutting shows in the stored length.
const QString Long5000 = QString(5000, QLatin1Char('x'));

// Rules of the array writer. For integers, text that is no number and a Boolean are left out and
// give NULL, while a fraction or a value beyond 32 bits stops with an error. Booleans are
// stricter: "Y", "N", "1" and either case of true or false are taken, but a small "y" is an error.
class ArrayValues : public ::testing::TestWithParam<TValueCase>
{};

TEST_P(ArrayValues, Written)
{
    ExpectValue(GetParam(), TPath::Array);
}

// Worked values: 1600000000 seconds are 2020-09-13 12:26:40 UTC; 41600 seconds more make
// 1600041600, the midnight that follows. 45000.5 is read as days since 1899-12-30, so the half is
// noon. An ISO text with a zone is turned into UTC first, 10:00+03:00 becoming 07:00.
// 9007199254740993 is 2^53 + 1, which a double cannot hold, so it shows that big integers do not
// pass through floating point.
INSTANTIATE_TEST_SUITE_P(
    RecordSql, ArrayValues,
    ::testing::Values(
        TValueCase{"integer number", L::ltInteger, "5", "integer|5"},
        TValueCase{"integer text", L::ltInteger, "\"7\"", "integer|7"},
        TValueCase{"integer other text stays unset", L::ltInteger, "\"abc\"", "null|NULL"},
        TValueCase{"integer empty text is skipped", L::ltInteger, "\"\"", "null|NULL"},
        TValueCase{"integer of a Boolean stays unset", L::ltInteger, "true", "null|NULL"},
        TValueCase{"integer null", L::ltInteger, "null", "null|NULL"},
        TValueCase{"integer fraction", L::ltInteger, "1.5",
                   "error: '1.5' is not a valid integer value (table T, column V, value \"1.5\")"},
        TValueCase{"integer beyond 32 bits", L::ltInteger, "3000000000", "error: '3000000000'"},
        TValueCase{"small integer", L::ltSmallInt, "-12", "integer|-12"},
        TValueCase{"big integer", L::ltBigInt, "9007199254740993", "integer|9007199254740993"},
        TValueCase{"big integer text", L::ltBigInt, "\"3000000000\"", "integer|3000000000"},
        TValueCase{"Boolean true", L::ltBoolean, "true", "integer|1"},
        TValueCase{"Boolean false", L::ltBoolean, "false", "integer|0"},
        TValueCase{"Boolean Y", L::ltBoolean, "\"Y\"", "integer|1"},
        TValueCase{"Boolean N", L::ltBoolean, "\"N\"", "integer|0"},
        TValueCase{"Boolean text true", L::ltBoolean, "\"true\"", "integer|1"},
        TValueCase{"Boolean text FALSE", L::ltBoolean, "\"FALSE\"", "integer|0"},
        TValueCase{"Boolean 1", L::ltBoolean, "\"1\"", "integer|1"},
        TValueCase{"Boolean number 0", L::ltBoolean, "0", "integer|0"},
        TValueCase{"Boolean y", L::ltBoolean, "\"y\"", "error: 'y' is not a valid boolean value"},
        TValueCase{"real number", L::ltReal, "1.5", "real|1.5"},
        TValueCase{"real text", L::ltReal, "\"2.5\"", "real|2.5"},
        TValueCase{"real other text stays unset", L::ltReal, "\"abc\"", "null|NULL"},
        TValueCase{"real comma text in the user's format", L::ltReal, "\"1,5\"", "real|1.5", nullptr, 0, true},
        TValueCase{"real comma text in another format", L::ltReal, "\"1,5\"",
                   "error: '1,5' is not a valid floating point value"},
        TValueCase{"money is never written", L::ltMoney, "5", "null|NULL"},
        TValueCase{"string keeps its leading zeros", L::ltString, "\"007\"", "text|007"},
        TValueCase{"string keeps a number's digits", L::ltString, "12.50", "text|12.50"},
        TValueCase{"string of a Boolean", L::ltString, "true", "text|true"},
        // EMPLOYEE has numeric affinity: a user id reads back as a number.
        TValueCase{"employee", L::ltEmployee, "\"15\"", "integer|15"},
        TValueCase{"text", L::ltText, "\"abc\"", "text|abc"},
        TValueCase{"text as JSON", L::ltText, "{\"a\": [1, \"x\"]}", "text|{\"a\":[1,\"x\"]}", AsJson},
        TValueCase{"department is a single-object rule", L::ltText, "[12, 14]", "text|", AsDepartment},
        TValueCase{"Unix time", L::ltDateTime, "1600000000", "text|2020-09-13 12:26:40"},
        TValueCase{"Unix time as a date", L::ltDate, "1600000000", "text|2020-09-13"},
        TValueCase{"Unix time as a time", L::ltTime, "1600000000", "text|12:26:40"},
        TValueCase{"Unix time 0", L::ltDateTime, "0", "null|NULL"},
        TValueCase{"negative Unix time", L::ltDateTime, "-5", "null|NULL"},
        TValueCase{"midnight UTC three hours east", L::ltDateTime, "1600041600", "text|2020-09-14 03:00:00", nullptr,
                   3},
        TValueCase{"day count", L::ltDateTime, "45000.5", "text|2023-03-15 12:00:00"},
        TValueCase{"ISO text in UTC", L::ltDateTime, "\"2021-05-04T10:00:00Z\"", "text|2021-05-04 10:00:00"},
        TValueCase{"ISO text with a zone", L::ltDateTime, "\"2021-05-04T10:00:00+03:00\"", "text|2021-05-04 07:00:00"},
        TValueCase{"milliseconds", L::ltDateTime, "\"2021-05-04T10:00:00.250Z\"", "text|2021-05-04 10:00:00.250"},
        TValueCase{"the year 9999 is no date", L::ltDateTime, "\"9999-12-31T00:00:00Z\"", "null|NULL"},
        TValueCase{"joined array elements", L::ltText, "[{\"VALUE\": \"a\"}, {\"VALUE\": \"b\"}, {\"VALUE\": \"c\"}]",
                   "text|a;b;c", Nested(TParseType::FromArray, "VALUE")},
        TValueCase{"first array element as a string", L::ltString,
                   "[{\"VALUE\": \"a\"}, {\"VALUE\": \"b\"}, {\"VALUE\": \"c\"}]", "text|a",
                   Nested(TParseType::FromArray, "VALUE")},
        TValueCase{"value inside an object", L::ltInteger, "{\"ID\": 42, \"NAME\": \"x\"}", "integer|42",
                   Nested(TParseType::FromObject, "ID")},
        TValueCase{"known users", L::ltText, "[1, 9, \"2\"]", "text|Ann|Bob", Nested(TParseType::FromUsers, "")},
        TValueCase{"one user", L::ltEmployee, "2", "text|Bob", Nested(TParseType::FromUsers, "")},
        TValueCase{"an unknown user", L::ltEmployee, "9", "text|", Nested(TParseType::FromUsers, "")}));

// A suite apart, because the same JSON may end differently here. Compared with ArrayValues,
// integer text "abc" is an error instead of NULL, Boolean "y" is NULL instead of an error, the
// text "true" is not understood as a Boolean, and a FromArray column takes the first element where
// the array writer joins them all.
class SingleObjectValues : public ::testing::TestWithParam<TValueCase>
{};

TEST_P(SingleObjectValues, Written)
{
    ExpectValue(GetParam(), TPath::SingleObject);
}

// The real cases show SQLite's column affinity at work: the text 12.50 is turned into the number
// 12.5 by the REAL column, while "abc" cannot be converted and stays text.
INSTANTIATE_TEST_SUITE_P(
    RecordSql, SingleObjectValues,
    ::testing::Values(
        TValueCase{"integer text", L::ltInteger, "\"7\"", "integer|7"},
        TValueCase{"integer other text", L::ltInteger, "\"abc\"", "error: 'abc' is not a valid integer value"},
        TValueCase{"integer empty text", L::ltInteger, "\"\"", "error: '' is not a valid integer value"},
        TValueCase{"integer fraction", L::ltBigInt, "1.5",
                   "error: '1.5' is not a valid integer value (table T, column V, value \"1.5\")"},
        TValueCase{"Boolean Y", L::ltBoolean, "\"Y\"", "integer|1"},
        TValueCase{"Boolean N", L::ltBoolean, "\"N\"", "integer|0"},
        TValueCase{"Boolean y stays unset", L::ltBoolean, "\"y\"", "null|NULL"},
        TValueCase{"Boolean text true stays unset", L::ltBoolean, "\"true\"", "null|NULL"},
        TValueCase{"Boolean true", L::ltBoolean, "true", "integer|1"},
        TValueCase{"real text by affinity", L::ltReal, "\"12.50\"", "real|12.5"},
        TValueCase{"real other text kept", L::ltReal, "\"abc\"", "text|abc"},
        TValueCase{"money", L::ltMoney, "5", "null|NULL"}, TValueCase{"string", L::ltString, "\"1.50\"", "text|1.50"},
        TValueCase{"department", L::ltText, "[12, 14]", "text|[12]", AsDepartment},
        TValueCase{"text as JSON", L::ltText, "\"a\"", "text|\"a\"", AsJson},
        TValueCase{"Unix time", L::ltDateTime, "1600000000", "text|2020-09-13 12:26:40"},
        TValueCase{"Unix time 0", L::ltDateTime, "0", "null|NULL"},
        TValueCase{"negative Unix time", L::ltDate, "-1", "null|NULL"},
        TValueCase{"midnight UTC three hours east", L::ltDateTime, "1600041600", "text|2020-09-14 03:00:00", nullptr,
                   3},
        TValueCase{"ISO text", L::ltDate, "\"2021-05-04T10:00:00Z\"", "text|2021-05-04"},
        TValueCase{"first array element only", L::ltText, "[{\"VALUE\": \"a\"}, {\"VALUE\": \"b\"}]", "text|a",
                   Nested(TParseType::FromArray, "VALUE")},
        TValueCase{"users are an array-writer rule", L::ltText, "\"1\"", "text|1", Nested(TParseType::FromUsers, "")}));

// The writers' quick ways with Unix seconds, ISO texts and date decoding give
// what the general reader and the date functions give.
TEST(RecordDates, QuickPathsAgreeWithTheGeneralReader)
{
    // Chosen around the edges. The offset takes 2024-03-01T00:30+03:00 back to 21:30 on the leap
    // day, and -05:30 carries the end of 1999 into 2000. 1899-12-29 lies before day zero, month 13
    // and February 30 do not exist, and the fractions of a second have one, three and four digits.
    // No result is written down here; the general reader supplies the expectation.
    const QStringList values{"1",
                             "86399",
                             "1600000000",
                             "4102444800",
                             "253402300799",
                             "45000.25",
                             "0.5",
                             "\"2024-02-29T23:59:59Z\"",
                             "\"2024-03-01T00:30:00+03:00\"",
                             "\"1999-12-31T23:59:59.999-05:30\"",
                             "\"2021-05-04T10:00:00\"",
                             "\"2021-05-04T10:00:00.5Z\"",
                             "\"2021-05-04T10:00:00.1234Z\"",
                             "\"1899-12-29T10:00:00Z\"",
                             "\"2024-13-01T00:00:00Z\"",
                             "\"2024-02-30T00:00:00Z\"",
                             "\"2024-03-05T24:00:00Z\"",
                             "\"2024-03-05T10:00:00+0300\"",
                             "\"9998-12-31T23:59:59Z\""};
    TSqliteConnection db(":memory:");
    const ISQLiteFDefs defs = Defs({{"ID", L::ltInteger, {C::ctPrimaryKey}}, {"AT", L::ltDateTime, {}}});
    TConnectionHelper::CreateTableFromFDefs(db, "T", defs);
    // The index is the key, so each value has a row of its own and can be selected by it.
    for (int i = 0; i < values.size(); ++i) {
        const auto row = Json(QStringLiteral("{\"ID\": %1, \"AT\": %2}").arg(i).arg(values[i]));
        // A new load context has offset 0, so the stored time should equal the one read from the
        // JSON without a shift.
        TSQLite::InsertList(db, "T", defs, {row->As<TJsonObject>()}, TSQLiteLoadContext());
        // The second, independent way: the same JSON value goes through the general reader, and
        // its date is formatted below for comparison with the stored text.
        const TDateTime date = TJSONValueHelper::AsDataTime(row->As<TJsonObject>()->GetValue("AT"));
        QString expected = "NULL";
        // The writers store a date only if it lies after day zero and before the year 9999;
        // otherwise the column is expected to be NULL.
        if (date > 0 && YearOf(date) < 9999) {
            int y, m, d, h, n, s, ms;
            DecodeDateTime(date, y, m, d, h, n, s, ms);
            // Invariant settings keep the user's separators out of the expected text. Milliseconds
            // are added only when they are not zero and are padded to three digits, so 5 ms gives
            // ".005".
            expected = FormatDateTime("yyyy-mm-dd hh:nn:ss", date, TFormatSettings::Invariant()) +
                (ms ? QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0')) : QString());
        }
        TSqliteStatement read(db, QStringLiteral("SELECT AT FROM T WHERE ID = %1").arg(i));
        ASSERT_TRUE(read.Step());
        EXPECT_EQ(read.IsNull(0) ? "NULL" : read.ColumnText(0), expected) << values[i].toStdString();
    }
    // Day counts across the whole range agree with the calendar's decoding.
    for (double step = 1; step < 2958101; step += 997.37) { // to 9999-01-01
        // Fixed notation with six decimals; the default format would shorten large day counts to
        // an exponent and lose the time. The sixth decimal of a day is 86.4 ms, so milliseconds do
        // occur.
        const auto row = Json(QStringLiteral("{\"ID\": 1000, \"AT\": %1}").arg(step, 0, 'f', 6));
        // Decoded from the JSON value and not from step, because printing six decimals has already
        // rounded it.
        const TDateTime day = TJSONValueHelper::AsDataTime(row->As<TJsonObject>()->GetValue("AT"));
        int y, m, d, h, n, s, ms;
        DecodeDateTime(day, y, m, d, h, n, s, ms);
        // Key 1000 is used on every pass. The insert replaces the row before it, so the query
        // finds only the current value, and the key is clear of those used in the first loop.
        TSQLite::InsertList(db, "T", defs, {row->As<TJsonObject>()}, TSQLiteLoadContext());
        const QString expected = FormatDateTime("yyyy-mm-dd hh:nn:ss", day, TFormatSettings::Invariant()) +
            (ms ? QStringLiteral(".%1").arg(ms, 3, 10, QLatin1Char('0')) : QString());
        TSqliteStatement read(db, "SELECT AT FROM T WHERE ID = 1000");
        ASSERT_TRUE(read.Step());
        // An ASSERT, so that a broken conversion stops at the first wrong day instead of reporting
        // thousands.
        ASSERT_EQ(read.ColumnText(0), expected) << day;
    }
}

// Gives its tests an empty Deals table with the columns of DealDefs. Tests that need further
// tables or columns add them to the same Db.
class Records : public StoreFixture
{
protected:
    void SetUp() override { TConnectionHelper::CreateTableFromFDefs(Db, "Deals", DealDefs()); }
};

TEST_F(Records, LongTextsAreCutAtWholeCharacters)
{
    const ISQLiteFDefs defs = Defs(
        {{"ID", L::ltBigInt, {C::ctPrimaryKey}}, {"S", L::ltString, {}}, {"T", L::ltText, {}}, {"J", L::ltText, {}}});
    // J is stored as JSON text, and the limit on plain texts does not apply to it.
    defs->Items(3).AsJSON = true;
    TConnectionHelper::CreateTableFromFDefs(Db, "Texts", defs);
    // A surrogate pair that 4000 characters would split is left out whole.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The pair takes positions 4000 and 4001, so a plain cut at 4000 would keep its first half
    // only. The expected result is the 3999 letters before it.
    const QString split = QString(3999, QLatin1Char('a')) + pair + "tail";
    const auto rows =
        Json(QStringLiteral("[{\"ID\": 1, \"S\": \"%1\", \"T\": \"%2\", \"J\": \"%1\"}]").arg(Long5000, split));
    TSQLite::InsertJSONArray(Db, "Texts", defs, AsArray(rows), Context);
    // J has 5002 characters: the 5000 of the value and the two quotes of its JSON form. The last
    // character of T is "a", which shows that no half of the pair was left.
    EXPECT_EQ(Row("SELECT length(S), length(T), substr(T, -1), length(J) FROM Texts"), "4000|3999|a|5002");
    const auto single = Json(QStringLiteral("{\"ID\": 2, \"S\": \"%1\", \"T\": \"%2\"}").arg(Long5000, split));
    // The single-object path must cut at the same places as the array writer.
    TSQLite::InsertFromJSON(Db, "Texts", defs, single.get(), Context);
    EXPECT_EQ(Row("SELECT length(S), length(T) FROM Texts WHERE ID = 2"), "4000|3999");
}

// ---- Single objects -----------------------------------------------------------------

TEST_F(Records, SingleObjectInsert)
{
    const ISQLiteFDefs defs = DealDefs();
    const auto array = Json("[{\"ID\": 1}]");
    // Anything other than an object, null included, is answered with false and not with an
    // exception.
    EXPECT_FALSE(TSQLite::InsertFromJSON(Db, "Deals", defs, array.get(), Context));
    EXPECT_FALSE(TSQLite::InsertFromJSON(Db, "Deals", defs, nullptr, Context));
    // True does not mean that a row was written: none of these names belongs to a column, so the
    // call succeeds and the table stays empty.
    const auto strangers = Json("{\"id2\": 1, \"name\": \"x\"}");
    EXPECT_TRUE(TSQLite::InsertFromJSON(Db, "Deals", defs, strangers.get(), Context));
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Deals"), 0);

    // Null, {} and [] are left out; JsonPath is not read here.
    defs->Items(1).JsonPath = "deal.title";
    const auto deal = Json("{\"ID\": 5, \"TITLE\": \"Boxes\", \"OPPORTUNITY\": null, \"deal\": {\"title\": \"no\"}}");
    EXPECT_TRUE(TSQLite::InsertFromJSON(Db, "Deals", defs, deal.get(), Context));
    // Both keep their columns out of the values: TITLE is {} here, so nothing is given for it. As
    // the insert replaces the old row instead of updating it, "Boxes" is lost and TITLE reads back
    // as NULL.
    const auto again = Json("{\"ID\": 5, \"OPPORTUNITY\": 12.5, \"TITLE\": {}}");
    EXPECT_TRUE(TSQLite::InsertFromJSON(Db, "Deals", defs, again.get(), Context));
    // The row is replaced whole.
    EXPECT_EQ(Rows("SELECT * FROM Deals"), QStringList{"5|NULL|12.5"});
}

// ---- Lists --------------------------------------------------------------------------

TEST_F(Records, ArrayWritersReadJsonPathsAndLeaveAutoIncrementToSQLite)
{
    // ID is an auto-increment key, so the 77 and 78 of the JSON are not written and SQLite numbers
    // the rows 1 and 2.
    ISQLiteFDefs defs = Defs(
        {{"ID", L::ltInteger, {C::ctPrimaryKey, C::ctAutoInc}}, {"TITLE", L::ltText, {}}, {"AMOUNT", L::ltReal, {}}});
    defs->Items(1).JsonPath = "deal.title";
    TConnectionHelper::CreateTableFromFDefs(Db, "Events", defs);
    // The second row has no "deal" object. Its top-level TITLE is not used as a substitute once a
    // JsonPath is set, so the column becomes NULL.
    const auto rows = Json("[{\"ID\": 77, \"deal\": {\"title\": \"a\"}, \"AMOUNT\": 1},"
                           " {\"ID\": 78, \"TITLE\": \"ignored\", \"AMOUNT\": \"2.5\"}]");
    TSQLite::InsertJSONArray(Db, "Events", defs, AsArray(rows), Context);
    EXPECT_EQ(Rows("SELECT * FROM Events ORDER BY ID"), (QStringList{"1|a|1.0", "2|NULL|2.5"}));
    // SQLite counts parameters from 1, and :ID keeps its place although no value from the JSON is
    // bound to it, which makes AMOUNT the third.
    EXPECT_EQ(defs->Items(2).ParamIdx, 3);

    // An update binds the key it selects by, auto-increment or not.
    const auto change = Json("[{\"ID\": 2, \"AMOUNT\": 9}]");
    TSQLite::UpdateList(Db, "Events", defs, JsonArrayToList(AsArray(change)), Context);
    EXPECT_EQ(Row("SELECT AMOUNT FROM Events WHERE ID = 2"), "9.0");
}

// "a-b", "a_b" and "a b" are three columns; "a_b_2" takes the name the third would have had.
TEST_F(Records, ColumnsWhoseNamesDifferOnlyByDashUnderscoreOrBlankKeepTheirOwnValues)
{
    // Parameter names hold identifier characters only, so "a-b", "a_b" and "a b" would all ask for
    // the same one. SQLite treats equal names as one parameter, and the columns would then share a
    // single value.
    const ISQLiteFDefs defs = Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}},
                                    {"a-b", L::ltText, {}},
                                    {"a_b", L::ltText, {}},
                                    {"a_b_2", L::ltText, {}}});
    // As a table's own column (made by parts, the blank would become "_").
    auto blank = std::make_unique<TSQLiteFDef>();
    blank->Alias = "a b";
    blank->DataType = L::ltText;
    defs->Add(std::move(blank));
    TConnectionHelper::CreateTableFromFDefs(Db, "Wide", defs);
    const auto rows = Json("[{\"ID\": 1, \"a-b\": \"dash\", \"a_b\": \"under\", \"a_b_2\": \"two\", \"a b\": "
                           "\"blank\"}]");
    TSQLite::InsertJSONArray(Db, "Wide", defs, AsArray(rows), Context);
    EXPECT_EQ(Rows("SELECT * FROM Wide"), QStringList{"1|dash|under|two|blank"});

    // Columns missing from the object are set to NULL by an update and do not keep their old
    // value; "under" and "two" disappear.
    const auto changed = Json("[{\"ID\": 1, \"a-b\": \"DASH\", \"a b\": \"BLANK\"}]");
    TSQLite::UpdateList(Db, "Wide", defs, JsonArrayToList(AsArray(changed)), Context);
    EXPECT_EQ(Rows("SELECT * FROM Wide"), QStringList{"1|DASH|NULL|NULL|BLANK"});
    // Key 1 exists and is updated, key 2 is inserted. In both, the columns the object leaves out
    // end as NULL.
    const auto more = Json("[{\"ID\": 1, \"a_b\": \"u\"}, {\"ID\": 2, \"a b\": \"b\"}]");
    TSQLite::UpsertJsonArray(Db, "Wide", defs, AsArray(more), Context);
    EXPECT_EQ(Rows("SELECT * FROM Wide ORDER BY ID"), (QStringList{"1|NULL|u|NULL|NULL", "2|NULL|NULL|NULL|b"}));
}

TEST_F(Records, UpdateAndUpsertKeepWhatTheyShould)
{
    // NOTE is unknown to DealDefs, so no statement names it. It tells an update from a
    // replacement: replacing the row would reset NOTE to NULL.
    Db.Exec("ALTER TABLE Deals ADD COLUMN NOTE TEXT");
    Db.Exec("INSERT INTO Deals VALUES (1, 'old', 1, 'kept'), (2, 'two', 2, 'also kept')");
    const ISQLiteFDefs defs = DealDefs();
    // No row has key 3. The update matches nothing for it, raises no error and must not insert it.
    const auto update =
        Json("[{\"ID\": 1, \"TITLE\": \"new\", \"OPPORTUNITY\": 10}, {\"ID\": 3, \"TITLE\": \"none\"}]");
    TSQLite::UpdateList(Db, "Deals", defs, JsonArrayToList(AsArray(update)), Context);
    EXPECT_EQ(Rows("SELECT * FROM Deals ORDER BY ID"), (QStringList{"1|new|10.0|kept", "2|two|2.0|also kept"}));

    // Key 2 is given without OPPORTUNITY, so its 2.0 becomes NULL, while NOTE is kept because the
    // row is updated in place.
    const auto upsert =
        Json("[{\"ID\": 2, \"TITLE\": \"changed\"}, {\"ID\": 4, \"TITLE\": \"four\", \"OPPORTUNITY\": 4}]");
    TSQLite::UpsertJsonArray(Db, "Deals", defs, AsArray(upsert), Context);
    EXPECT_EQ(Rows("SELECT * FROM Deals ORDER BY ID"),
              (QStringList{"1|new|10.0|kept", "2|changed|NULL|also kept", "4|four|4.0|NULL"}));

    // Only the key: new keys are inserted, existing rows stay as they are.
    const ISQLiteFDefs keyOnly = Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}});
    // Key 1 is present and key 5 is new; with DO NOTHING on a conflict, only the second changes
    // the table.
    const auto keys = Json("[{\"ID\": 1}, {\"ID\": 5}]");
    TSQLite::UpsertJsonArray(Db, "Deals", keyOnly, AsArray(keys), Context);
    EXPECT_EQ(Rows("SELECT * FROM Deals ORDER BY ID"),
              (QStringList{"1|new|10.0|kept", "2|changed|NULL|also kept", "4|four|4.0|NULL", "5|NULL|NULL|NULL"}));
}

TEST_F(Records, AKeyThatIsNoNumberIsStoredAndFindsItsRowAgain)
{
    const ISQLiteFDefs defs = DealDefs();
    // The column's affinity turns the text "18" into the integer 18, but "D-17" cannot be
    // converted and stays text. SQLite allows that in this key column; one declared INTEGER
    // PRIMARY KEY is the rowid and would refuse it.
    const auto first = Json("[{\"ID\": \"D-17\", \"TITLE\": \"a\"}, {\"ID\": \"18\", \"TITLE\": \"b\"}]");
    TSQLite::UpsertJsonArray(Db, "Deals", defs, AsArray(first), Context);
    const auto again = Json("[{\"ID\": \"D-17\", \"TITLE\": \"changed\"}]");
    TSQLite::UpsertJsonArray(Db, "Deals", defs, AsArray(again), Context);
    // Two rows and not three: the second upsert found "D-17" by its text. Sorting is by TITLE,
    // since the keys are of mixed storage classes.
    EXPECT_EQ(Rows("SELECT typeof(ID), ID, TITLE FROM Deals ORDER BY TITLE"),
              (QStringList{"integer|18|b", "text|D-17|changed"}));

    // The merge finds it as an existing row and updates it in place.
    const auto merged = Json("[{\"ID\": \"D-17\", \"TITLE\": \"merged\", \"OPPORTUNITY\": 3}]");
    TSQLite::SaveAll(Db, "Deals", defs, JsonArrayToList(AsArray(merged)), Context);
    EXPECT_EQ(Rows("SELECT ID, TITLE, OPPORTUNITY FROM Deals ORDER BY TITLE"),
              (QStringList{"18|b|NULL", "D-17|merged|3.0"}));
    // Any other integer column still leaves such a text out.
    Db.Exec("CREATE TABLE Counts(ID BIGINT PRIMARY KEY, N INTEGER)");
    const auto counts = Json("[{\"ID\": 1, \"N\": \"many\"}]");
    TSQLite::InsertJSONArray(Db, "Counts", Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}, {"N", L::ltInteger, {}}}),
                             AsArray(counts), Context);
    EXPECT_EQ(Rows("SELECT * FROM Counts"), QStringList{"1|NULL"});
}

TEST_F(Records, ListFailuresWriteNothing)
{
    const ISQLiteFDefs defs = DealDefs();
    // An element that is no object stops the write before it starts.
    const auto mixed = Json("[{\"ID\": 1}, 5]");
    EXPECT_THROW(TSQLite::InsertJSONArray(Db, "Deals", defs, AsArray(mixed), Context), EInvalidCast);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Deals"), 0);
    // An empty list writes nothing and checks nothing.
    TSQLite::InsertList(Db, "", defs, {}, Context);

    // Two definitions that name one column give one parameter for two values.
    ISQLiteFDefs twice = DealDefs();
    // This renames the OPPORTUNITY definition to TITLE. The statement then holds :TITLE twice,
    // which SQLite counts once, so two parameters stand against three definitions.
    twice->Items(2).IsParseJsonValue = true;
    twice->Items(2).ParseJsonAlias = "TITLE";
    const auto row = Json("{\"ID\": 1}");
    EXPECT_EQ(MessageOf<EArgumentException>(
                  [&] { TSQLite::InsertList(Db, "Deals", twice, {row->As<TJsonObject>()}, Context); }),
              "AQuery.Params.Count <> ADefs.Count");
    EXPECT_FALSE(Db.InTransaction());
}

// The 500th of 1000 rows fails: the table is as it was, inside a caller's transaction too.
TEST_F(Records, AFailingRowUndoesTheWholeBatch)
{
    Db.Exec("INSERT INTO Deals VALUES (1, 'kept', 1.5)");
    // Builds 1000 rows with ABadRow in place of the 500th, so 499 good rows come before the
    // failure. The keys start at 2 because key 1 belongs to the row that must survive; a row with
    // key 1 would replace it.
    const auto makeRows = [](const QString &ABadRow) {
        QStringList items;
        for (int i = 1; i <= 1000; ++i)
            items << (i == 500 ? ABadRow
                               : QStringLiteral("{\"ID\": %1, \"TITLE\": \"t%1\", \"OPPORTUNITY\": %1}").arg(i + 1));
        return Json("[" + items.join(",") + "]");
    };
    const ISQLiteFDefs defs = DealDefs();
    // With the default number format "1,5" is no valid real, so this row fails while its value is
    // converted, before SQLite sees it. The second half of the test covers a failure raised by
    // SQLite itself.
    const auto badValue = makeRows("{\"ID\": 9999, \"OPPORTUNITY\": \"1,5\"}");
    const QString message =
        MessageOf<EConvertError>([&] { TSQLite::InsertJSONArray(Db, "Deals", defs, AsArray(badValue), Context); });
    // The message has to name table, column and value, as otherwise the bad row could not be found
    // among a thousand.
    EXPECT_TRUE(message.contains("table Deals, column OPPORTUNITY, value \"1,5\"")) << message.toStdString();
    EXPECT_EQ(Rows("SELECT * FROM Deals"), QStringList{"1|kept|1.5"});

    // A constraint the database checks: a NOT NULL column left empty.
    Db.Exec("CREATE TABLE Strict(ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL)");
    // Row 500 has no NAME, so NULL is stored there. INSERT OR REPLACE would put in a column's
    // default for such a NULL, but NAME has none, and the statement fails.
    const ISQLiteFDefs strict = Defs({{"ID", L::ltInteger, {C::ctPrimaryKey}}, {"NAME", L::ltText, {}}});
    QStringList items;
    for (int i = 1; i <= 1000; ++i)
        items << (i == 500 ? QStringLiteral("{\"ID\": %1}").arg(i)
                           : QStringLiteral("{\"ID\": %1, \"NAME\": \"n\"}").arg(i));
    const auto strictRows = Json("[" + items.join(",") + "]");
    EXPECT_THROW(TSQLite::InsertJSONArray(Db, "Strict", strict, AsArray(strictRows), Context), ESqliteError);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Strict"), 0);
    // A transaction left open would make the caller's BEGIN below fail.
    EXPECT_FALSE(Db.InTransaction());

    // Inside the caller's transaction only the failed write is undone.
    {
        // SQLite does not nest transactions, so the failing write has to undo its own rows without
        // ending this one. Row 2, inserted before it, and row 3, written after it, must both be
        // there after the commit.
        TSqliteTransaction caller(Db);
        Db.Exec("INSERT INTO Deals VALUES (2, 'caller', 2)");
        EXPECT_THROW(TSQLite::InsertJSONArray(Db, "Deals", defs, AsArray(badValue), Context), EConvertError);
        const auto good = Json("[{\"ID\": 3, \"TITLE\": \"after\"}]");
        TSQLite::InsertJSONArray(Db, "Deals", defs, AsArray(good), Context);
        caller.Commit();
    }
    EXPECT_EQ(Rows("SELECT ID, TITLE FROM Deals ORDER BY ID"), (QStringList{"1|kept", "2|caller", "3|after"}));
}

TEST_F(Records, SaveAllMergesByKey)
{
    Db.Exec("ALTER TABLE Deals ADD COLUMN NOTE TEXT");
    Db.Exec("INSERT INTO Deals VALUES (1, 'old', 1, 'kept')");
    // Key 1 is already in the table and is updated, keeping NOTE. Key 2 is given as text and is
    // inserted.
    const auto list =
        Json("[{\"ID\": 1, \"TITLE\": \"new\", \"OPPORTUNITY\": 5}, {\"ID\": \"2\", \"TITLE\": \"added\"}]");
    TSQLite::SaveAll(Db, "Deals", DealDefs(), JsonArrayToList(AsArray(list)), Context);
    EXPECT_EQ(Rows("SELECT * FROM Deals ORDER BY ID"), (QStringList{"1|new|5.0|kept", "2|added|NULL|NULL"}));

    // With only the key, new rows come in and existing ones stay untouched.
    const auto keys = Json("[{\"ID\": 1, \"TITLE\": \"ignored\"}, {\"ID\": 3}]");
    TSQLite::SaveAll(Db, "Deals", Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}}), JsonArrayToList(AsArray(keys)),
                     Context);
    EXPECT_EQ(Rows("SELECT ID, TITLE, NOTE FROM Deals ORDER BY ID"),
              (QStringList{"1|new|kept", "2|added|NULL", "3|NULL|NULL"}));

    // The list is empty, yet the missing key is reported: SaveAll checks the definitions first,
    // unlike InsertList, which accepts an empty list without any check.
    EXPECT_EQ(MessageOf<EArgumentException>([&] {
                  TSQLite::SaveAll(Db, "Deals", Defs({{"TITLE", L::ltText, {}}}), {}, Context);
              }),
              "PrimaryKey not found, TableName[Deals]");
    // An object without its key cannot be merged: nothing of the list is written.
    const auto keyless = Json("[{\"ID\": 7}, {\"TITLE\": \"no key\"}]");
    EXPECT_THROW(TSQLite::SaveAll(Db, "Deals", DealDefs(), JsonArrayToList(AsArray(keyless)), Context),
                 EArgumentException);
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Deals"), 3);
}

// ---- Documents of their own ---------------------------------------------------------

TEST_F(Records, EachLoadContextKeepsItsOwnOffsetAndUsers)
{
    ISQLiteFDefs defs =
        Defs({{"ID", L::ltBigInt, {C::ctPrimaryKey}}, {"AT", L::ltDateTime, {}}, {"WHO", L::ltText, {}}});
    // WHO holds a user id in the JSON and is stored as the name that the context gives for it.
    defs->Items(2).IsParseJsonValue = true;
    defs->Items(2).ParseJsonAlias = "WHO";
    defs->Items(2).ParseJsonType = TParseType::FromUsers;
    TConnectionHelper::CreateTableFromFDefs(Db, "A", defs);
    TConnectionHelper::CreateTableFromFDefs(Db, "B", defs);
    // Both contexts exist at the same time and are used in turn on the same JSON. If offset or
    // names were shared between them, the later settings would show up in table A.
    TSQLiteLoadContext moscow, london;
    moscow.SetTimeZoneOffset(3);
    moscow.SetUserNames({{"1", "Ivan"}});
    // The offset is not set here and must stay 0, whatever moscow was given.
    london.SetUserNames({{"1", "John"}});
    const auto rows = Json("[{\"ID\": 1, \"AT\": 1600041600, \"WHO\": 1}]");
    TSQLite::InsertJSONArray(Db, "A", defs, AsArray(rows), moscow);
    TSQLite::InsertJSONArray(Db, "B", defs, AsArray(rows), london);
    EXPECT_EQ(Row("SELECT AT, WHO FROM A"), "2020-09-14 03:00:00|Ivan");
    EXPECT_EQ(Row("SELECT AT, WHO FROM B"), "2020-09-14 00:00:00|John");
    EXPECT_EQ(moscow.GetTimeZoneOffset(), 3);
    EXPECT_EQ(london.GetTimeZoneOffset(), 0);
}

// ---- Model values by position -------------------------------------------------------

enum class TKind { kA, kB, kC };

// One row with a member for each kind of value the row writer handles. The defaults matter to the
// test, which writes an untouched TLogRow and checks what zero, empty text and unset dates turn
// into.
struct TLogRow : TModelRecord
{
    ZK_MODEL()
    int ID = 0;
    qint64 Big = 0;
    bool Flag = false;
    TKind Kind = TKind::kA;
    QChar Letter;
    QString Text;
    double Amount = 0;
    TDate Day = 0;
    TTime Clock = 0;
    TDateTime Moment = 0;
    QStringList Other;
};
// Ties each member to its column, and the order here is the order of the values by position. The
// date members also pass a TModelKind: Day is written as 2024-03-05, Clock as 10:30:00.500 and
// Moment with both parts.
ZK_MODEL_DEFINE_RECORD(TLogRow, ModelField("ID", &TLogRow::ID).PRIMARY_KEY().AUTO_INC(),
                       ModelField("Big", &TLogRow::Big), ModelField("Flag", &TLogRow::Flag),
                       ModelField("Kind", &TLogRow::Kind), ModelField("Letter", &TLogRow::Letter),
                       ModelField("Text", &TLogRow::Text), ModelField("Amount", &TLogRow::Amount),
                       ModelField("Day", &TLogRow::Day, TModelKind::mkDate),
                       ModelField("Clock", &TLogRow::Clock, TModelKind::mkTime),
                       ModelField("Moment", &TLogRow::Moment, TModelKind::mkDateTime),
                       ModelField("Other", &TLogRow::Other))

// Every member kind through the row writer and back.
TEST_F(Records, ModelValuesRoundTripByPosition)
{
    Db.Exec(TSQLite::CreateTableScript<TLogRow>("Log", true));
    TLogRow row;
    // 2^53 + 1, the first whole number a double cannot hold; it would come back changed if it
    // passed through one.
    row.Big = 9007199254740993;
    row.Flag = true;
    row.Kind = TKind::kC;
    row.Letter = QLatin1Char('Z');
    // Must come back with its zeros and as text, which typeof(Text) confirms.
    row.Text = "007";
    row.Amount = 2.25;
    row.Day = EncodeDate(2024, 3, 5);
    row.Clock = EncodeTime(10, 30, 0, 500);
    row.Moment = EncodeDateTime(2024, 3, 5, 10, 30, 15);
    // ID is still 0, so SQLite numbers this row 1.
    TSQLite::InsertRowsByType(Db, "Log", row);
    // The key 0 is left to SQLite; dates of 0 are NULL.
    TLogRow empty;
    TSQLite::InsertRowsByType(Db, "Log", empty);
    // Enumerations are stored by their position, kC as 2. The empty Text reads back as text and
    // not as NULL, unlike the unset dates.
    EXPECT_EQ(Rows("SELECT ID, Big, Flag, Kind, Letter, Text, typeof(Text), Amount, Day, Clock, Moment FROM Log"),
              (QStringList{"1|9007199254740993|1|2|Z|007|text|2.25|2024-03-05|10:30:00.500|2024-03-05 10:30:15",
                           "2|0|0|0|||text|0.0|NULL|NULL|NULL"}));

    // The same key twice keeps the second value.
    row.ID = 1;
    row.Text = "second";
    TSQLite::InsertRowsByType(Db, "Log", row);
    EXPECT_EQ(Rows("SELECT ID, Text FROM Log ORDER BY ID"), (QStringList{"1|second", "2|"}));
}

// Members are spelled Id and Name, whereas the JSON uses small letters, so the aliases in the
// definition below have to connect the two.
struct TAccount : TModelRecord
{
    ZK_MODEL()
    qint64 Id = 0;
    QString Name;
};
ZK_MODEL_DEFINE_RECORD(TAccount, ModelField("Id", &TAccount::Id).Alias("id").PRIMARY_KEY(),
                       ModelField("Name", &TAccount::Name).Alias("name"))

TEST_F(Records, UpsertOneObjectOfAModel)
{
    Db.Exec(TSQLite::CreateTableScript<TAccount>("Account", false));
    const auto first = Json("{\"id\": 1, \"name\": \"first\"}");
    const auto second = Json("{\"id\": 1, \"name\": \"second\"}");
    // Inserts the row, and the second call with the same key must change it instead of adding
    // another.
    TSQLite::UpsertObjectByType<TAccount>(Db, "Account", *first->As<TJsonObject>(), Context);
    TSQLite::UpsertObjectByType<TAccount>(Db, "Account", *second->As<TJsonObject>(), Context);
    EXPECT_EQ(Rows("SELECT * FROM Account"), QStringList{"1|second"});
    // "extra" belongs to no member of TAccount and is passed over; the rest of the object is still
    // written.
    const auto third = Json("{\"id\": 2, \"name\": \"third\", \"extra\": 1}");
    EXPECT_TRUE(TSQLite::InsertFromJSONByType<TAccount>(Db, "Account", third.get(), Context));
    EXPECT_EQ(TConnectionHelper::RowCount(Db, "Account"), 2);
}

} // namespace

// Runs four ways of writing with a cancellation at three moments each, twelve runs in all on the
// same table. Every run must end in ELoadCancelled and leave the rows as they were, which also
// gives the next run its starting point.
TEST_F(Records, ACancelledArrayWriteLeavesTheOldRows)
{
    Db.Exec("INSERT INTO Deals VALUES (1, 'old', 1), (2, 'two', 2)");
    const QStringList before = Rows("SELECT * FROM Deals ORDER BY ID");
    const ISQLiteFDefs defs = DealDefs();
    QString text = QStringLiteral("[");
    // Keys 1 and 2 belong to the existing rows and the others are new, so a partial write would
    // show either as a changed title or as an extra row.
    for (int id = 1; id <= 50; ++id)
        text += QStringLiteral("%1{\"ID\": %2, \"TITLE\": \"new %2\"}").arg(id > 1 ? "," : "").arg(id);
    const auto rows = Json(text + "]");
    const TJsonList list = JsonArrayToList(AsArray(rows));
    // The lambdas refer to defs, list and rows by reference, so these have to outlive the loop
    // below.
    const std::function<void()> writes[] = {
        [&] { TSQLite::InsertList(Db, "Deals", defs, list, Context); },
        [&] { TSQLite::UpsertJsonArray(Db, "Deals", defs, AsArray(rows), Context); },
        [&] { TSQLite::UpdateList(Db, "Deals", defs, list, Context); },
        [&] { TSQLite::SaveAll(Db, "Deals", defs, list, Context); },
    };
    // At the first row, halfway, and after the last row before the commit.
    const int reports[] = {0, 25, 50};
    for (std::size_t w = 0; w < std::size(writes); ++w)
        for (const int at : reports) {
            FakeUserInterface ui;
            ui.CancelAtReport = at;
            TFeedback feedback;
            // Context keeps only a pointer. The feedback object ends with this pass of the loop,
            // which is why the pointer is cleared again below.
            Context.SetFeedback(&feedback);
            EXPECT_THROW(writes[w](), ELoadCancelled) << w << " " << at;
            EXPECT_EQ(Rows("SELECT * FROM Deals ORDER BY ID"), before) << w << " " << at;
            Context.SetFeedback(nullptr);
        }
    // The counterpart without a cancellation: the same write now goes through. Keys 1 and 2 are
    // updated and 48 rows are added, which makes 50.
    TFeedback feedback(false);
    Context.SetFeedback(&feedback);
    TSQLite::UpsertJsonArray(Db, "Deals", defs, AsArray(rows), Context);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM Deals"), QStringList{"50"});
}
