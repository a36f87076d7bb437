/*
 * Checks the helpers that classify, cast and read JSON values, first on a value in hand and then
 * at a path inside a document. The tests parse short literals, so each row shows the JSON text
 * next to the result expected from it. The helpers differ mainly in how they fail: casts throw,
 * some reads return a neutral value, the Try forms return false, and reads at a path tell a
 * missing path from a value that does not convert. The date tests depend on the application-wide
 * format settings, so their fixture saves and restores them. The last part covers first and last
 * access, replacing a pair and joining array elements into one text.
 */
#include "Foundation/Text/zkJsonHelpers.h"

#include "Foundation/Text/zkFormat.h"

#include <gtest/gtest.h>

#include <functional>

using namespace TJSONValueHelper;

namespace {

// The caller owns the tree, and pointers taken with get() are valid only while it lives. In calls
// such as AsInt(Json("42").get()) the temporary lasts until the end of the full expression, which
// is long enough for the helper.
std::unique_ptr<TJsonValue> Json(const char *AText)
{
    return ParseJson(QByteArray(AText));
}

// The kinds overlap. Empty objects and arrays count as null as well as being containers, and a
// number counts as a string too. An empty string is not null, and neither is an array that holds a
// null.
TEST(JsonHelpers, TypeTests)
{
    const struct
    {
        const char *json;
        bool isNull, isString, isNumber, isBoolean, isObject, isArray;
    } cases[] = {
        {"null", true, false, false, false, false, false},   {"{}", true, false, false, false, true, false},
        {"[]", true, false, false, false, false, true},      {R"({"a":null})", false, false, false, false, true, false},
        {"[null]", false, false, false, false, false, true}, {"true", false, false, false, true, false, false},
        {"false", false, false, false, true, false, false},  {"12.5", false, true, true, false, false, false},
        {R"("")", false, true, false, false, false, false},  {R"("text")", false, true, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto v = Json(c.json);
        EXPECT_TRUE(IsAssigned(v.get()));
        EXPECT_EQ(IsNull(v.get()), c.isNull);
        EXPECT_EQ(IsString(v.get()), c.isString);
        EXPECT_EQ(IsNumber(v.get()), c.isNumber);
        EXPECT_EQ(IsBoolean(v.get()), c.isBoolean);
        EXPECT_EQ(IsObject(v.get()), c.isObject);
        EXPECT_EQ(IsArray(v.get()), c.isArray);
    }
    // A null pointer belongs to no kind, not even IsNull, so only IsAssigned separates "no value"
    // from a JSON null.
    const TJsonValue *none = nullptr;
    EXPECT_FALSE(IsAssigned(none));
    EXPECT_FALSE(IsNull(none) || IsString(none) || IsNumber(none) || IsBoolean(none) || IsObject(none) ||
                 IsArray(none));
}

// The casts mirror the type tests: a number can be taken as a string, but a string that looks like
// a number cannot be taken as a double.
TEST(JsonHelpers, CastsOfTheWrongKindFail)
{
    const auto text = Json(R"("7")");
    const auto number = Json("7.25");
    const auto object = Json(R"({"a":1})");
    const auto array = Json("[1]");
    const TJsonValue *none = nullptr;

    EXPECT_EQ(AsObject(object.get()).Count(), 1);
    EXPECT_EQ(AsArray(array.get()).Count(), 1);
    EXPECT_EQ(AsString(text.get()), QStringLiteral("7"));
    // The string cast returns the number's own text.
    EXPECT_EQ(AsString(number.get()), QStringLiteral("7.25"));
    EXPECT_DOUBLE_EQ(AsDouble(number.get()), 7.25);

    EXPECT_THROW(AsObject(array.get()), EInvalidCast);
    EXPECT_THROW(AsObject(none), EInvalidCast);
    EXPECT_THROW(AsArray(object.get()), EInvalidCast);
    EXPECT_THROW(AsString(object.get()), EInvalidCast);
    EXPECT_THROW(AsString(Json("true").get()), EInvalidCast);
    EXPECT_THROW(AsDouble(text.get()), EInvalidCast);
}

// Unlike the plain casts, a wrong kind raises EConvertError here, even for an object or a boolean.
// Only whole numbers in plain digits are read, so 1E3 is refused although its value is the integer
// 1000.
TEST(JsonHelpers, AsIntReadsNumbersAndTexts)
{
    const struct
    {
        const char *json;
        bool ok;
        qint64 value;
    } cases[] = {
        {"42", true, 42},       {R"("42")", true, 42}, {R"("-17")", true, -17}, {"-5", true, -5},
        {R"("abc")", false, 0}, {R"("")", false, 0},   {"12.5", false, 0},      {"1E3", false, 0},
        {"true", false, 0},     {"null", false, 0},    {"{}", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto v = Json(c.json);
        if (c.ok) {
            EXPECT_EQ(AsInt(v.get()), c.value);
            EXPECT_EQ(AsInt64(v.get()), c.value);
        } else {
            EXPECT_THROW(AsInt(v.get()), EConvertError);
            EXPECT_THROW(AsInt64(v.get()), EConvertError);
        }
    }
    // Beyond 32 bits only the 64-bit read succeeds.
    EXPECT_THROW(AsInt(Json("3000000000").get()), EConvertError);
    // 3000000000 is above 2147483647, the largest 32-bit signed value.
    EXPECT_EQ(AsInt64(Json("3000000000").get()), 3000000000LL);
    // This is 2^53 + 1, which a double cannot hold. A conversion by way of a double would return
    // 9007199254740992, so the text must be read as an integer directly.
    EXPECT_EQ(AsInt64(Json(R"("9007199254740993")").get()), 9007199254740993LL);
}

// Only the JSON literal true gives true. The text "true" and the number 1 give false, as does a
// null pointer.
TEST(JsonHelpers, AsBooleanNeverFails)
{
    EXPECT_TRUE(AsBoolean(Json("true").get()));
    for (const char *json : {"false", R"("true")", "1", "null", "{}"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(AsBoolean(Json(json).get()));
    }
    EXPECT_FALSE(AsBoolean(nullptr));
}

// FormatSettings() is shared by the whole process. The copy is put back after each test, so a
// changed date order or decimal separator cannot leak into tests that run later.
class JsonDateTime : public ::testing::Test
{
protected:
    void SetUp() override { FSaved = FormatSettings(); }
    void TearDown() override { FormatSettings() = FSaved; }

private:
    TFormatSettings FSaved;
};

// A value that cannot be read gives 0 instead of an exception, so callers cannot tell it apart
// from a stored zero.
TEST_F(JsonDateTime, AsDataTimeReadsUnixSecondsDaysAndTexts)
{
    // 86400 is taken as seconds and lands one day after 1 January 1970, while 45000.5 comes back
    // unchanged as a count of days. Zero and negative numbers give 0. A text with an offset is
    // converted to UTC, so 13:00 at +03:00 becomes 10:00, and a text without a zone keeps its
    // clock time.
    const struct
    {
        const char *json;
        TDateTime expected;
    } cases[] = {
        {"1600000000", EncodeDateTime(2020, 9, 13, 12, 26, 40)},
        {"86400", EncodeDate(1970, 1, 2)},
        {"0", 0},
        {"-5", 0},
        {"-1.5", 0},
        {"45000.5", 45000.5},
        {R"("2021-05-04T10:00:00Z")", EncodeDateTime(2021, 5, 4, 10, 0, 0)},
        {R"("2021-05-04T13:00:00+03:00")", EncodeDateTime(2021, 5, 4, 10, 0, 0)},
        {R"("2021-05-04T10:00:00.250Z")", EncodeDateTime(2021, 5, 4, 10, 0, 0, 250)},
        {R"("2021-05-04T10:00:00")", EncodeDateTime(2021, 5, 4, 10, 0, 0)},
        {R"("2021-05-04")", EncodeDate(2021, 5, 4)},
        {R"("04/05/2021")", EncodeDate(2021, 5, 4)}, // the application's dd/mm/yyyy
        {R"("04/05/2021 10:30")", EncodeDateTime(2021, 5, 4, 10, 30, 0)},
        {R"("04/05/2021 10:30:15")", EncodeDateTime(2021, 5, 4, 10, 30, 15)},
        {R"("04/05/2021 02:30 PM")", EncodeDateTime(2021, 5, 4, 14, 30, 0)},
        {R"("31/02/2021")", 0},
        {R"("")", 0},
        {R"("soon")", 0},
        {"null", 0},
        {"true", 0},
        {"{}", 0},
        {"[1600000000]", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        // The tolerance of 1e-9 days, about 0.09 ms, is fine enough to check the row with 250 ms.
        EXPECT_NEAR(AsDataTime(Json(c.json).get()), c.expected, 1e-9);
    }
    EXPECT_EQ(AsDataTime(nullptr), 0);
}

TEST_F(JsonDateTime, FollowsTheApplicationDateOrderAndKeepsJsonNumbersDotted)
{
    FormatSettings().ShortDateFormat = QStringLiteral("mm/dd/yyyy");
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    // With the month first this is 4 May; under the day-first order of the table above the same
    // text would be 5 April.
    EXPECT_DOUBLE_EQ(AsDataTime(Json(R"("05/04/2021")").get()), EncodeDate(2021, 5, 4));
    // A JSON number never has a decimal comma: the day count still reads.
    EXPECT_DOUBLE_EQ(AsDataTime(Json("45000.5").get()), 45000.5);
}

// ---- reads at a path

const char *const Doc = R"({
  "id": 12,
  "price": 12.50,
  "name": "Deal",
  "flag": true,
  "flagText": "FALSE",
  "none": null,
  "count": "42",
  "ratio": "0.25",
  "when": "2021-05-04T10:00:00Z",
  "days": 45000.5,
  "items": [{"v": 1}, {"v": "x"}],
  "owner": {"name": "Ann", "tags": []}
})";

// GoogleTest builds a new fixture object for each test, so each one parses its own copy of Doc.
// D() hands out a pointer that FDoc still owns.
class JsonPathReads : public ::testing::Test
{
protected:
    std::unique_ptr<TJsonValue> FDoc = Json(Doc);
    const TJsonValue *D() const { return FDoc.get(); }
};

// Three outcomes are kept apart: a text, a value that exists but has no text because it is a
// container, and a missing path. A JSON null counts as a text, the empty one, so TryS succeeds on
// it.
TEST_F(JsonPathReads, TextReads)
{
    const struct
    {
        const char *path;
        const char *text; // nullptr: no text (missing or a container)
        bool exists;
    } cases[] = {
        {"id", "12", true},
        {"price", "12.50", true},
        {"name", "Deal", true},
        {"flag", "true", true},
        {"none", "", true},
        {"items[1].v", "x", true},
        {"owner.name", "Ann", true},
        {"owner", nullptr, true},
        {"items", nullptr, true},
        {"missing", nullptr, false},
        {"owner.missing", nullptr, false},
        {"items[5]", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        // The old content makes sure that TryS clears its output on failure instead of leaving it
        // as it was.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(TryS(D(), path, text), c.text != nullptr);
        // Qt compares a null QString and an empty one as equal, so this line also fits the row for
        // "none".
        EXPECT_EQ(text, c.text ? QString::fromUtf8(c.text) : QString());
        // GetS reports the two failures differently: EConvertError for a container and
        // EJSONPathNotFound for a path that leads nowhere.
        if (c.text)
            EXPECT_EQ(GetS(D(), path), QString::fromUtf8(c.text));
        else if (c.exists)
            EXPECT_THROW(GetS(D(), path), EConvertError);
        else
            EXPECT_THROW(GetS(D(), path), EJSONPathNotFound);
    }
}

// The default replaces a missing path and also a JSON null, for which GetS itself returns an empty
// text. A container still throws, so the default does not hide data of the wrong shape.
TEST_F(JsonPathReads, DefaultsForMissingAndNull)
{
    const QString def = QStringLiteral("def");
    EXPECT_EQ(GetS_or_Default(D(), QStringLiteral("none"), def), def);
    EXPECT_EQ(GetS_or_Default(D(), QStringLiteral("missing"), def), def);
    // A path whose very first step is absent is handled like a missing last step.
    EXPECT_EQ(GetS_or_Default(D(), QStringLiteral("a.b[3]"), def), def);
    EXPECT_EQ(GetS_or_Default(D(), QStringLiteral("name"), def), QStringLiteral("Deal"));
    EXPECT_EQ(GetS_or_Default(D(), QStringLiteral("price"), def), QStringLiteral("12.50"));
    EXPECT_THROW(GetS_or_Default(D(), QStringLiteral("owner"), def), EConvertError);
    // Even a missing document gives the default, so callers need no check of their own before this
    // read.
    EXPECT_EQ(GetS_or_Default(nullptr, QStringLiteral("name"), def), def);
}

// These reads accept a text where its content converts: "42" as an integer, "0.25" as a double and
// "FALSE" as a boolean. AsBoolean and AsDouble on a value in hand do not do that.
TEST_F(JsonPathReads, TypedReads)
{
    EXPECT_EQ(GetI(D(), QStringLiteral("id")), 12);
    EXPECT_EQ(GetI(D(), QStringLiteral("count")), 42);
    EXPECT_DOUBLE_EQ(GetF(D(), QStringLiteral("price")), 12.5);
    EXPECT_DOUBLE_EQ(GetF(D(), QStringLiteral("ratio")), 0.25);
    EXPECT_TRUE(GetB(D(), QStringLiteral("flag")));
    EXPECT_FALSE(GetB(D(), QStringLiteral("flagText")));
    EXPECT_EQ(GetA(D(), QStringLiteral("items")).Count(), 2);
    EXPECT_EQ(GetO(D(), QStringLiteral("owner")).Count(), 2);
    // GetD takes ISO texts and day counts as AsDataTime does, but it throws on a text such as
    // "Deal", where AsDataTime returns 0 for one it cannot read.
    EXPECT_DOUBLE_EQ(GetD(D(), QStringLiteral("when")), EncodeDateTime(2021, 5, 4, 10, 0, 0));
    EXPECT_DOUBLE_EQ(GetD(D(), QStringLiteral("days")), 45000.5);

    // Each read: a missing path is not-found, a value that does not convert a conversion error.
    const std::pair<const char *, std::function<void(const QString &)>> reads[] = {
        {"GetI", [this](const QString &p) { GetI(D(), p); }}, {"GetF", [this](const QString &p) { GetF(D(), p); }},
        {"GetB", [this](const QString &p) { GetB(D(), p); }}, {"GetA", [this](const QString &p) { GetA(D(), p); }},
        {"GetO", [this](const QString &p) { GetO(D(), p); }}, {"GetD", [this](const QString &p) { GetD(D(), p); }},
    };
    // "Deal" is neither a number, a boolean, a date nor a container, so one path serves to provoke
    // the conversion error in all six reads.
    for (const auto &[name, read] : reads) {
        SCOPED_TRACE(name);
        EXPECT_THROW(read(QStringLiteral("missing.path")), EJSONPathNotFound);
        EXPECT_THROW(read(QStringLiteral("name")), EConvertError); // "Deal"
    }
    // 12.50 is not cut down to 12; a fraction is a conversion error.
    EXPECT_THROW(GetI(D(), QStringLiteral("price")), EConvertError);
    // Null is not read as 0 either, so a caller that allows null has to handle it before this
    // read.
    EXPECT_THROW(GetI(D(), QStringLiteral("none")), EConvertError);
    EXPECT_THROW(GetA(D(), QStringLiteral("owner")), EConvertError);
    EXPECT_THROW(GetO(D(), QStringLiteral("items")), EConvertError);
}

TEST_F(JsonPathReads, TryGetArray)
{
    const TJsonArray *array = nullptr;
    EXPECT_TRUE(TryGetArray(D(), QStringLiteral("owner.tags"), array));
    // ASSERT leaves the test here on a null pointer, which the next line would otherwise
    // dereference.
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(array->IsEmpty());

    // On failure the output pointer keeps its earlier value, unlike TryS, which clears its text.
    // Callers must therefore go by the returned flag and not by the pointer.
    const TJsonArray *kept = array;
    EXPECT_FALSE(TryGetArray(D(), QStringLiteral("owner"), array));
    EXPECT_FALSE(TryGetArray(D(), QStringLiteral("nothing"), array));
    EXPECT_EQ(array, kept);
}

// ---- objects and arrays

TEST(JsonHelpers, FirstAndLast)
{
    // The name "a" occurs twice on purpose. The parser keeps both pairs in document order, so the
    // last pair is a = 3 and not b = 2.
    const auto object = Json(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(TJSONObjectHelper::First(AsObject(object.get())).Name, QStringLiteral("a"));
    EXPECT_EQ(TJSONObjectHelper::Last(AsObject(object.get())).Value->ValueText(), QStringLiteral("3"));
    EXPECT_FALSE(TJSONObjectHelper::IsEmpty(AsObject(object.get())));

    const auto array = Json(R"([10,"x",null])");
    EXPECT_EQ(TJSONArrayHelper::First(AsArray(array.get())).ValueText(), QStringLiteral("10"));
    // A null as the last element is returned as a value of kind jkNull, so it is not confused with
    // an empty array.
    EXPECT_EQ(TJSONArrayHelper::Last(AsArray(array.get())).Kind(), TJsonKind::jkNull);
    EXPECT_FALSE(TJSONArrayHelper::IsEmpty(AsArray(array.get())));

    TJsonObject emptyObject;
    TJsonArray emptyArray;
    EXPECT_TRUE(TJSONObjectHelper::IsEmpty(emptyObject));
    EXPECT_TRUE(TJSONArrayHelper::IsEmpty(emptyArray));
    // With nothing to return, the four accessors throw, so callers check IsEmpty first when a
    // container may be empty.
    EXPECT_THROW(TJSONObjectHelper::First(emptyObject), ERangeError);
    EXPECT_THROW(TJSONObjectHelper::Last(emptyObject), ERangeError);
    EXPECT_THROW(TJSONArrayHelper::First(emptyArray), ERangeError);
    EXPECT_THROW(TJSONArrayHelper::Last(emptyArray), ERangeError);
}

// The new value takes the place of the old one, so the order of the pairs stays the same and a
// later pair with the same name is not touched.
TEST(JsonHelpers, ChangePairReplacesTheFirstPairOnly)
{
    auto doc = Json(R"({"a":{"deep":[1,2]},"b":2,"a":3})");
    // A reference into the tree owned by doc, so doc has to outlive it.
    TJsonObject &object = AsObject(doc.get());

    // The text is given raw, and ToJson escapes the quotes on output. A caller that escaped them
    // beforehand would get them escaped twice.
    TJSONObjectHelper::ChangePair(object, QStringLiteral("a"), QStringLiteral("new \"text\""));
    EXPECT_EQ(object.ToJson(), QStringLiteral(R"({"a":"new \"text\"","b":2,"a":3})"));

    // This form takes a unique_ptr, so ownership of the new value passes to the call.
    TJSONObjectHelper::ChangePair(object, QStringLiteral("b"), Json(R"({"x":[true]})"));
    EXPECT_EQ(object.ToJson(), QStringLiteral(R"({"a":"new \"text\"","b":{"x":[true]},"a":3})"));

    // Names are exact; a name the object lacks changes nothing.
    TJSONObjectHelper::ChangePair(object, QStringLiteral("B"), QStringLiteral("x"));
    // The value passed in is given up even though no pair matches.
    TJSONObjectHelper::ChangePair(object, QStringLiteral("zzz"), std::make_unique<TJsonNull>());
    EXPECT_EQ(object.ToJson(), QStringLiteral(R"({"a":"new \"text\"","b":{"x":[true]},"a":3})"));
}

// The key is read as a path, so "p.q" reaches into nested objects. Booleans and objects add no
// text, in contrast to GetS, which returns "true" for a boolean.
TEST(JsonHelpers, ToStringByKey)
{
    // A separator goes in before an element whenever the result so far is not empty, whether or
    // not the element adds text. In the first row the result grows from "a" to "a, " to "a, , b".
    // In the second the element without a name comes first, the result is still empty, and no
    // separator is written.
    const struct
    {
        const char *json;
        const char *key;
        const char *separator;
        const char *expected;
    } cases[] = {
        {R"([{"name":"a"},{"id":1},{"name":"b"}])", "name", ", ", "a, , b"},
        {R"([{"id":1},{"name":"a"},{"name":"b"}])", "name", ", ", "a, b"}, // no separator while empty
        {R"([{"name":"a"},{"id":1}])", "name", "|", "a|"}, // trailing separator
        {R"([{"n":12.50},{"n":true},{"n":{"x":1}},{"n":"z"}])", "n", ";", "12.50;;;z"},
        {R"([{"p":{"q":"deep"}},{"p":{"q":"er"}}])", "p.q", "+", "deep+er"},
        {R"(["x",3,null,"y"])", "", ",", "x,3,,y"}, // empty key: the elements
        {"[]", "name", ",", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const auto array = Json(c.json);
        EXPECT_EQ(TJSONArrayHelper::ToStringByKey(AsArray(array.get()), QString::fromUtf8(c.key),
                                                  QString::fromUtf8(c.separator)),
                  QString::fromUtf8(c.expected));
    }
}

} // namespace
