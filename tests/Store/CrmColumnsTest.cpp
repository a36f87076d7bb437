/*
 * Checks how the column kinds turn one JSON value into SQL text, and what SQLite then keeps of it.
 * Rows of TColumnCase feed a parameterised test: a row's factory builds the column, the column
 * writes its literal, and the literal goes through a fresh in-memory table, so both the exact text
 * and the storage class are compared. Plain tests cover default names, SQL type texts and the
 * number checks of TcLiteral. The cases share only constant texts and can run in any order.
 */
#include "StoreTestUtil.h"

#include "Store/zkCrmTableModel.h"

#include <functional>

namespace {

// One row of the case table. Rows are filled by position, so the order of the fields must match
// the rows below; Shift stands last because most rows leave it out.
struct TColumnCase
{
    const char *Name;
    // A factory and not a finished column: GoogleTest copies the parameters, and a unique_ptr
    // cannot be copied.
    std::function<std::unique_ptr<TcColumn>()> Kind;
    // JSON of the value.
    QString Json;
    // The literal text, and what a column of the kind's SQL type stores from it
    // ("storage class|value").
    QString Literal;
    QString Stored;
    // Seconds added to a Unix time before it is written: 86400 with a shift of 10800 gives 97200.
    qint64 Shift = 0;
};

// GoogleTest finds this overload through the namespace of the argument, so it has to stay beside
// TColumnCase; otherwise a failure would print the raw bytes of the struct.
void PrintTo(const TColumnCase &c, std::ostream *os)
{
    *os << c.Name;
}

template <class T>
std::function<std::unique_ptr<TcColumn>()> Kind()
{
    return [] { return std::make_unique<T>(QStringLiteral("V")); };
}

class ColumnLiterals : public ::testing::TestWithParam<TColumnCase>
{};

TEST_P(ColumnLiterals, TextAndStoredValue)
{
    const TColumnCase &c = GetParam();
    const std::unique_ptr<TcColumn> column = c.Kind();
    const auto value = Json(c.Json);
    TcValueContext context;
    context.PortalTimeShiftSeconds = c.Shift;
    const QString literal = column->JSONArrToSQL(*value, context);
    EXPECT_EQ(literal, c.Literal);

    // The literal is valid SQL, and the column's type stores what the cache has always held.
    TSqliteConnection db(":memory:");
    // PRIMARY KEY is cut out so that only the affinity of the type acts on the value; as INTEGER
    // PRIMARY KEY, V would be the row id, and SQLite would replace a null with a number of its
    // own. The type text starts with a blank, which keeps it apart from the name V.
    db.Exec("CREATE TABLE T (V" + column->SQLType().replace("PRIMARY KEY", "") + ")");
    // The literal is pasted in and not bound, since its quoting is under test: a quote left single
    // in the DROP TABLE case would end the value early.
    db.Exec("INSERT INTO T (V) VALUES (" + literal + ")");
    // By now the column's affinity has acted: REAL turns the text '12.5' into a number, while TEXT
    // turns the number 7.50 into the text 7.5.
    TSqliteStatement read(db, "SELECT typeof(V), V FROM T");
    ASSERT_TRUE(read.Step());
    EXPECT_EQ(read.ColumnText(0) + "|" + (read.IsNull(1) ? QString("NULL") : read.ColumnText(1)), c.Stored);
}

// 1000 characters more than a TcString keeps. LongSurrogate below has 3999 letters, a pair and two
// more letters, 4003 units in all; a cut at 4000 would leave half of the pair, so 3999 units are
// expected.
const QString Long5000 = QString(5000, QLatin1Char('x'));
// The 4000th character is the first half of a surrogate pair.
const QString LongSurrogate = QString(3999, QLatin1Char('y')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "zz";

// The rows also fix what a kind falls back to: TcInteger and TcBoolean write 0 for what they do
// not accept, TcDouble and the date kinds write null. A time shifted to before 1970 is null as
// well: 100 - 10800 = -10700. At the upper end, 9223372036854775807 is the largest qint64 and one
// more gives 0, while 2208988800 needs more than 32 signed bits.
INSTANTIATE_TEST_SUITE_P(
    CrmColumns, ColumnLiterals,
    ::testing::Values(
        TColumnCase{"integer", Kind<TcInteger>(), "42", "42", "integer|42"},
        TColumnCase{"integer text", Kind<TcInteger>(), "\"42\"", "42", "integer|42"},
        TColumnCase{"negative integer", Kind<TcInteger>(), "-5", "0", "integer|0"},
        TColumnCase{"fraction", Kind<TcInteger>(), "12.5", "0", "integer|0"},
        TColumnCase{"id above 2^31", Kind<TcIDBase>(), "3000000000", "3000000000", "integer|3000000000"},
        TColumnCase{"largest 64-bit id", Kind<TcID>(), "9223372036854775807", "9223372036854775807",
                    "integer|9223372036854775807"},
        TColumnCase{"beyond 64 bits", Kind<TcInteger>(), "9223372036854775808", "0", "integer|0"},
        TColumnCase{"letters", Kind<TcInteger>(), "\"abc\"", "0", "integer|0"},
        TColumnCase{"hexadecimal", Kind<TcInteger>(), "\"0x10\"", "0", "integer|0"},
        TColumnCase{"blank before the digits", Kind<TcInteger>(), "\" 42\"", "0", "integer|0"},
        TColumnCase{"exponent is no integer", Kind<TcInteger>(), "1e2", "0", "integer|0"},
        TColumnCase{"double", Kind<TcDouble>(), "12.5", "12.5", "real|12.5"},
        TColumnCase{"double keeps its digits", Kind<TcDouble>(), "0.10000000000000001", "0.10000000000000001",
                    "real|0.1"},
        TColumnCase{"double text", Kind<TcDouble>(), "\"12.5\"", "'12.5'", "real|12.5"},
        TColumnCase{"decimal comma", Kind<TcDouble>(), "\"12,5\"", " null ", "null|NULL"},
        TColumnCase{"inf", Kind<TcDouble>(), "\"inf\"", " null ", "null|NULL"},
        TColumnCase{"nan", Kind<TcDouble>(), "\"nan\"", " null ", "null|NULL"},
        TColumnCase{"beyond double", Kind<TcDouble>(), "\"1e999\"", " null ", "null|NULL"},
        TColumnCase{"exponent", Kind<TcDouble>(), "-2.5E3", "-2.5E3", "real|-2500.0"},
        TColumnCase{"true", Kind<TcBoolean>(), "true", "1", "integer|1"},
        TColumnCase{"TRUE text", Kind<TcBoolean>(), "\"TRUE\"", "1", "integer|1"},
        TColumnCase{"1 text", Kind<TcBoolean>(), "\"1\"", "1", "integer|1"},
        TColumnCase{"number 1", Kind<TcBoolean>(), "1", "1", "integer|1"},
        TColumnCase{"false", Kind<TcBoolean>(), "false", "0", "integer|0"},
        TColumnCase{"yes", Kind<TcBoolean>(), "\"yes\"", "0", "integer|0"},
        TColumnCase{"Boolean of null", Kind<TcBoolean>(), "null", "0", "integer|0"},
        TColumnCase{"cleaned text", Kind<TcString>(), "\"A&B/C!\\\"\"", "'A and B C'", "text|A and B C"},
        TColumnCase{"single quote", Kind<TcString>(), "\"O'Brien\"", "'O''Brien'", "text|O'Brien"},
        TColumnCase{"statement text stays a value", Kind<TcString>(), "\"x'); DROP TABLE T; --\"",
                    "'x''); DROP TABLE T; --'", "text|x'); DROP TABLE T; --"},
        TColumnCase{"number sign and NUL removed", Kind<TcString>(), "\"\\u2116 5\\u0000!\"", "' 5'", "text| 5"},
        TColumnCase{"a number's digits", Kind<TcString>(), "12.50", "'12.50'", "text|12.50"},
        TColumnCase{"text of null", Kind<TcString>(), "null", "'null'", "text|null"},
        TColumnCase{"first 4000 characters", Kind<TcString>(), "\"" + Long5000 + "\"", "'" + Long5000.left(4000) + "'",
                    "text|" + Long5000.left(4000)},
        TColumnCase{"a surrogate pair is not cut", Kind<TcString>(), "\"" + LongSurrogate + "\"",
                    "'" + LongSurrogate.left(3999) + "'", "text|" + LongSurrogate.left(3999)},
        TColumnCase{"array of names", Kind<TcArray>(), "[{\"name\": \"a\"}, null, {\"name\": \"b\"}]", "'a|b'",
                    "text|a|b"},
        TColumnCase{"element without a name", Kind<TcTags>(), "[{\"name\": \"a\"}, {\"id\": 1}]", "'a|'", "text|a|"},
        TColumnCase{"array cleaning", Kind<TcTags>(), "[{\"name\": \"x(y)#!/z&w \\\"q\\\"\"}]", "'xyz and w q'",
                    "text|xyz and w q"},
        TColumnCase{"object is no array", Kind<TcArray>(), "{\"name\": \"a\"}", "''", "text|"},
        TColumnCase{"Unix 0", Kind<TcDateTimeUnix>(), "0", " null ", "null|NULL"},
        TColumnCase{"Unix time as a string", Kind<TcDateTimeUnix>(), "\"86400\"", " null ", "null|NULL"},
        TColumnCase{"Unix time", Kind<TcDateTimeUnix>(), "86400", "datetime(86400, 'unixepoch')",
                    "text|1970-01-02 00:00:00"},
        TColumnCase{"shifted three hours east", Kind<TcDateTimeUnix>(), "86400", "datetime(97200, 'unixepoch')",
                    "text|1970-01-02 03:00:00", 10800},
        TColumnCase{"shifted before 1970", Kind<TcDateTimeUnix>(), "100", " null ", "null|NULL", -10800},
        TColumnCase{"after January 2038", Kind<TcDateTimeUnix>(), "2208988800", "datetime(2208988800, 'unixepoch')",
                    "text|2040-01-01 00:00:00"},
        TColumnCase{"fraction of a second", Kind<TcDateTimeUnix>(), "86400.5", " null ", "null|NULL"},
        TColumnCase{"date and time", Kind<TcDateTime>(), "\"2024-03-01 10:00:00\"", "'2024-03-01 10:00:00'",
                    "text|2024-03-01 10:00:00"},
        TColumnCase{"bare date", Kind<TcDateTime>(), "\"2024-03-01\"", " null ", "null|NULL"},
        TColumnCase{"company", Kind<Tcelement_type>(), "\"company\"", "3", "integer|3"},
        TColumnCase{"other entity", Kind<Tcelement_type>(), "\"lead\"", " null ", "null|NULL"},
        TColumnCase{"second event row", Kind<TcIDEvents2>(), "\"ab\\\"c\"", "'abc-2'", "text|abc-2"},
        TColumnCase{"event id", Kind<TcIDEvents>(), "\"01hx-7\"", "'01hx-7'", "text|01hx-7"},
        TColumnCase{"handed over", Kind<TcCompanyRespChangeBefore>(), "\"anything\"", "1111", "integer|1111"},
        TColumnCase{"accepted", Kind<TcCompanyRespChangeAfter>(), "7", "1112", "integer|1112"},
        TColumnCase{"added", Kind<TcCompanyAdded>(), "null", "1115", "integer|1115"},
        TColumnCase{"plain number", Kind<TcColumn>(), "7.50", "7.50", "text|7.5"},
        TColumnCase{"plain blank", Kind<TcColumn>(), "\" \"", "''", "text|"},
        TColumnCase{"plain null", Kind<TcColumn>(), "null", " null ", "null|NULL"},
        TColumnCase{"plain object", Kind<TcColumn>(), "{\"a\": 1}", "''", "text|"}));

TEST(CrmColumns, NamesPathsAndTypes)
{
    const TcID id;
    EXPECT_EQ(id.Name(), "ID");
    EXPECT_EQ(id.JSonPath(), "id");
    EXPECT_EQ(id.Title(), "ID");
    EXPECT_EQ(id.Alias(), "ID");
    EXPECT_FALSE(id.Visible());
    EXPECT_FALSE(id.IsMultiple());
    EXPECT_EQ(TcType().Name(), "Type");
    EXPECT_EQ(Tcelement_type().JSonPath(), "element_type");
    const TcTags tags(QStringLiteral("Tags"), QStringLiteral("tags"));
    EXPECT_EQ(tags.JSonPath(), "tags");
    EXPECT_EQ(tags.ItemPath(), "name");

    // The blanks around the type texts are compared too, because the table scripts join name, type
    // and comma with nothing between them. TcIDBase is an integer without a key, fit for ids that
    // point to other rows; TcID makes its column the key of the table.
    const std::pair<std::unique_ptr<TcColumn>, const char *> types[] = {
        {std::make_unique<TcColumn>(), " TEXT "},
        {std::make_unique<TcString>(), " TEXT "},
        {std::make_unique<TcDouble>(), " REAL "},
        {std::make_unique<TcInteger>(), " INTEGER "},
        {std::make_unique<TcArray>(), " TEXT "},
        {std::make_unique<TcTags>(), " TEXT "},
        {std::make_unique<TcDateTime>(), " DATETIME "},
        {std::make_unique<TcDateTimeUnix>(), " DATETIME "},
        {std::make_unique<TcBoolean>(), " BOOLEAN "},
        {std::make_unique<TcIDBase>(), " INTEGER "},
        {std::make_unique<TcID>(), " INTEGER PRIMARY KEY "},
        {std::make_unique<TcIDString>(), " TEXT PRIMARY KEY "},
        {std::make_unique<TcIDEvents>(), " TEXT PRIMARY KEY "},
        {std::make_unique<TcIDEvents2>(), " TEXT PRIMARY KEY "},
        {std::make_unique<TcType>(), " TEXT "},
        {std::make_unique<TcCompanyRespChangeBefore>(), " INTEGER "},
        {std::make_unique<TcCompanyAdded>(), " INTEGER "},
        {std::make_unique<TcCompanyRespChangeAfter>(), " INTEGER "},
        {std::make_unique<Tcelement_type>(), " INTEGER "},
    };
    for (const auto &[column, type] : types)
        EXPECT_EQ(column->SQLType(), type) << column->ClassName().toStdString();
}

TEST(CrmColumns, NumberTexts)
{
    qint64 value = 0;
    // The lowest qint64 has no positive counterpart, so reading the digits first and applying the
    // minus afterwards would overflow. TryInteger takes negative numbers, although a TcInteger
    // column writes -5 as 0.
    EXPECT_TRUE(TcLiteral::TryInteger(u"-9223372036854775808", value));
    EXPECT_EQ(value, std::numeric_limits<qint64>::min());
    // Stricter than many conversions: a plus sign, a trailing blank, a digit separator and a digit
    // outside ASCII are refused.
    for (const char16_t *text : {u"", u"-", u"+1", u"1 ", u"1_000", u"٣"})
        EXPECT_FALSE(TcLiteral::TryInteger(text, value)) << QString::fromUtf16(text).toStdString();
    // Leading zeros pass, and so does a number too small for a double, even with an exponent
    // beyond 32 bits. Overflow is refused, as with 1e999 below.
    for (const char16_t *text : {u"0", u"-0.5", u"1e-5", u"1E+308", u"007", u"1e-400", u"1e-254829775808"})
        EXPECT_TRUE(TcLiteral::IsNumber(text)) << QString::fromUtf16(text).toStdString();
    for (const char16_t *text : {u"", u".5", u"5.", u"1e", u"1e999", u"Infinity", u"NaN", u"0x1p3", u"1,5", u" 1"})
        EXPECT_FALSE(TcLiteral::IsNumber(text)) << QString::fromUtf16(text).toStdString();
    // The largest qint64 plus a shift of 1 would overflow, so the result is null and not a wrapped
    // date.
    EXPECT_EQ(TcDateTimeUnix::DateTimeToSQL("9223372036854775807", 1), " null ");
    EXPECT_EQ(TcDateTimeUnix::DateTimeToSQL("\"86400\""), " null ");
}

} // namespace
