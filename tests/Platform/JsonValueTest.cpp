/*
 * Checks the JSON reader, the value tree it returns, path lookup and the writer that turns a tree
 * back into text. Texts go through Parse() or ParseJson(), and the checks then look at the tree,
 * at the written text or at the position in the thrown EJSONParseException. The tests of bounds
 * set fields of TJsonParseOptions and try texts on either side of the limit. Two tests change
 * state of the whole process, the numeric locale and JsonModelLimit(), and put it back before they
 * end.
 */
#include "Platform/Json/zkJsonValue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <malloc.h>

namespace {

// The text ends at its first NUL byte, so an input with a NUL inside has to go to ParseJson() as a
// QByteArray with a length. A parse error leaves as an exception.
std::unique_ptr<TJsonValue> Parse(const char *AUtf8)
{
    return ParseJson(QByteArray(AUtf8));
}

// ---- reading and writing back

struct RoundTripCase
{
    const char *name;
    const char *input;
    // Expected ToJson() text in UTF-8. It differs from the input where blanks are dropped or
    // escapes take another form.
    const char *compact;
};

class JsonRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{};

TEST_P(JsonRoundTrip, WritesWhatWasRead)
{
    const RoundTripCase &c = GetParam();
    const auto value = Parse(c.input);
    EXPECT_EQ(value->ToJson(), QString::fromUtf8(c.compact));
    // The written text reads back to itself.
    EXPECT_EQ(ParseJson(value->ToJson())->ToJson(), value->ToJson());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonRoundTrip,
    ::testing::Values(
        RoundTripCase{"MemberOrderKept", R"({"zeta":1,"alpha":2,"mid":3})", R"({"zeta":1,"alpha":2,"mid":3})"},
        RoundTripCase{"DuplicateNamesKept", R"({"a":1,"b":2,"a":3})", R"({"a":1,"b":2,"a":3})"},
        RoundTripCase{"BlanksDropped", " {\n\t\"a\" : [ 1 , 2 ] ,\r\n \"b\" : { } } ", R"({"a":[1,2],"b":{}})"},
        RoundTripCase{"TrailingZerosKept", R"([12.50,1.000,0.0])", R"([12.50,1.000,0.0])"},
        RoundTripCase{"ExponentsKept", R"([1E5,1e-7,-2.5E+3])", R"([1E5,1e-7,-2.5E+3])"},
        RoundTripCase{"NegativeZeroKept", R"([-0,-0.0])", R"([-0,-0.0])"},
        RoundTripCase{"BigIntegersKept", R"([12345678901234567890123,18446744073709551615,-9223372036854775809])",
                      R"([12345678901234567890123,18446744073709551615,-9223372036854775809])"},
        RoundTripCase{"NumberAtEndOfText", "42", "42"},
        RoundTripCase{"Scalars", R"([true,false,null,"",0])", R"([true,false,null,"",0])"},
        RoundTripCase{"EscapesNormalised", R"(["\/\"\\\b\f\n\r\t\u0041\u00e9"])",
                      "[\"/\\\"\\\\\\b\\f\\n\\r\\tA\xc3\xa9\"]"},
        RoundTripCase{"ControlCharactersEscaped", R"(["\u0001\u001f\u007f"])", "[\"\\u0001\\u001f\x7f\"]"},
        RoundTripCase{"SurrogatePairDecoded", R"(["\ud83d\ude00","\uD83D\uDE00x"])",
                      "[\"\xf0\x9f\x98\x80\",\"\xf0\x9f\x98\x80x\"]"},
        RoundTripCase{"Utf8Kept", "{\"\xd0\xb8\xd0\xbc\xd1\x8f\":\"\xe2\x9c\x94\"}",
                      "{\"\xd0\xb8\xd0\xbc\xd1\x8f\":\"\xe2\x9c\x94\"}"},
        RoundTripCase{"ByteOrderMarkSkipped", "\xef\xbb\xbf[1]", "[1]"},
        RoundTripCase{"EmptyContainers", R"([{},[],[[]],{"a":{}}])", R"([{},[],[[]],{"a":{}}])"}),
    [](const ::testing::TestParamInfo<RoundTripCase> &info) { return std::string(info.param.name); });

TEST(JsonValue, ObjectKeepsOrderAndFirstPairWins)
{
    const auto value = Parse(R"({"b":1,"a":2,"b":3})");
    const TJsonObject &object = *value->As<TJsonObject>();
    ASSERT_EQ(object.Count(), 3);
    EXPECT_EQ(object.Pair(0).Name, QStringLiteral("b"));
    EXPECT_EQ(object.Pair(1).Name, QStringLiteral("a"));
    EXPECT_EQ(object.Pair(2).Name, QStringLiteral("b"));
    // Lookup by name stops at the first match: b gives 1, though the later pair with 3 still
    // counts as a member.
    EXPECT_EQ(object.GetValue(QStringLiteral("b"))->ValueText(), QStringLiteral("1"));
    EXPECT_EQ(object.IndexOf(QStringLiteral("a")), 1);
    EXPECT_EQ(object.GetValue(QStringLiteral("B")), nullptr); // names are exact
}

struct NumberCase
{
    const char *text;
    double value;
    bool isInt64;
    // Compared only when isInt64 is true; the rows without an integer value hold 0 here.
    qint64 int64;
};

TEST(JsonValue, NumbersKeepTextAndGiveValues)
{
    // Being an integer depends on the spelling as well as the value: 1E3 equals 1000 yet is not
    // taken as one. 9223372036854775807 is the largest qint64; one more still reads as a double
    // but no longer as an integer.
    const NumberCase cases[] = {
        {"12.50", 12.5, false, 0},
        {"42", 42, true, 42},
        {"-7", -7, true, -7},
        {"0", 0, true, 0},
        {"1E3", 1000, false, 0},
        {"9223372036854775807", 9223372036854775807.0, true, std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", -9223372036854775808.0, true, std::numeric_limits<qint64>::min()},
        {"9223372036854775808", 9223372036854775808.0, false, 0},
        {"123456789012345678901", 123456789012345678901.0, false, 0},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = Parse(c.text);
        const TJsonNumber *number = value->As<TJsonNumber>();
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->Text(), QLatin1String(c.text));
        EXPECT_DOUBLE_EQ(number->AsDouble(), c.value);
        qint64 i = 0;
        // The same failure shows in two ways: TryAsInt64() returns false and AsInt64() throws.
        EXPECT_EQ(number->TryAsInt64(i), c.isInt64);
        if (c.isInt64)
            EXPECT_EQ(number->AsInt64(), c.int64);
        else
            EXPECT_THROW(number->AsInt64(), EConvertError);
    }
}

// The C library's number reading follows the process locale (Qt sets it from the
// environment); a decimal comma must not leak into number texts or values.
TEST(JsonValue, NumbersIgnoreTheProcessLocale)
{
    // setlocale() returns a pointer into its own storage, which a later call may overwrite, so the
    // name is copied before the loop sets another locale.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char *comma = nullptr;
    // Spellings of locale names differ between systems. A name that is not installed leaves the
    // locale as it was, and one whose decimal point is not a comma is passed over.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
            comma = name;
            break;
        }
    if (!comma) {
        // A locale tried above may have been set without having a comma, so the saved one is put
        // back on this way out too.
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    const auto value = Parse("[12.50,1e-3,-0.5E2]");
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(value->ToJson(), QStringLiteral("[12.50,1e-3,-0.5E2]"));
    EXPECT_DOUBLE_EQ(value->As<TJsonArray>()->At(0).As<TJsonNumber>()->AsDouble(), 12.5);
    EXPECT_DOUBLE_EQ(value->As<TJsonArray>()->At(2).As<TJsonNumber>()->AsDouble(), -50);
}

TEST(JsonValue, NumbersMadeInCodeHaveValidText)
{
    EXPECT_EQ(TJsonNumber(0.1).Text(), QStringLiteral("0.1"));
    EXPECT_EQ(TJsonNumber(qint64(-12)).Text(), QStringLiteral("-12"));
    EXPECT_EQ(TJsonNumber(1e20).AsDouble(), 1e20);
    EXPECT_EQ(ParseJson(TJsonNumber(1e20).ToJson())->As<TJsonNumber>()->AsDouble(), 1e20);
    // 0.1 + 0.2 is 0.30000000000000004, a different double from 0.3, so the text needs enough
    // digits to read back to exactly the same value.
    EXPECT_EQ(ParseJson(TJsonNumber(0.1 + 0.2).ToJson())->As<TJsonNumber>()->AsDouble(), 0.1 + 0.2);
    // JSON has no form for NaN or the infinities, so the constructor refuses them instead of
    // making a number without valid text.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_THROW(TJsonNumber{bad}, EConvertError);

    EXPECT_EQ(TJsonNumber::FromText(QStringLiteral("12.50"))->Text(), QStringLiteral("12.50"));
    EXPECT_DOUBLE_EQ(TJsonNumber::FromText(QStringLiteral("-1e3"))->AsDouble(), -1000);
    // FromText() takes exactly one number in JSON's own grammar. [1] is valid JSON but no number,
    // and the blank before 1 is refused although ParseJson() skips such blanks.
    for (const char *bad : {"", " 1", "1,5", "01", "+1", "1.", ".5", "NaN", "1e", "[1]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TJsonNumber::FromText(QLatin1String(bad)), EConvertError);
    }
}

TEST(JsonValue, StringsAreUtf16)
{
    const auto value = Parse(R"(["\ud83d\ude00","\u00e9t\u00e9"])");
    const TJsonArray &array = *value->As<TJsonArray>();
    const QString emoji = array.At(0).As<TJsonString>()->Value();
    // U+1F600 lies above U+FFFF, so UTF-16 holds it as two units and size() gives 2.
    ASSERT_EQ(emoji.size(), 2);
    EXPECT_EQ(emoji[0].unicode(), 0xD83D);
    EXPECT_EQ(emoji[1].unicode(), 0xDE00);
    EXPECT_EQ(array.At(1).ValueText(), QString::fromUtf8("\xc3\xa9t\xc3\xa9"));
}

TEST(JsonValue, QuotingEscapesWhatJsonNeeds)
{
    const struct
    {
        QString text;
        QString quoted;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a\"b\\c/d"), QStringLiteral("\"a\\\"b\\\\c/d\"")},
        {QStringLiteral("\n\r\t\b\f"), QStringLiteral("\"\\n\\r\\t\\b\\f\"")},
        {QString(QChar(0x0)) + QChar(0x1f), QStringLiteral("\"\\u0000\\u001f\"")},
        {QString(QChar(0xD800)), QStringLiteral("\"\\ud800\"")}, // lone high surrogate
        {QString(QChar(0xDC00)) + 'x', QStringLiteral("\"\\udc00x\"")}, // lone low surrogate
        {QString(QChar(0xD83D)) + QChar(0xDE00), QString(QChar(0x22)) + QChar(0xD83D) + QChar(0xDE00) + QChar(0x22)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quoted.toStdString());
        EXPECT_EQ(JsonQuote(c.text), c.quoted);
    }
}

TEST(JsonValue, PrettyTextIsIndented)
{
    // Nesting adds two spaces a level, and an empty object or array stays on one line as {} or [].
    const auto value = Parse(R"({"a":[1,{"b":null}],"c":{},"d":[]})");
    EXPECT_EQ(value->ToPrettyJson(),
              QStringLiteral("{\n"
                             "  \"a\": [\n"
                             "    1,\n"
                             "    {\n"
                             "      \"b\": null\n"
                             "    }\n"
                             "  ],\n"
                             "  \"c\": {},\n"
                             "  \"d\": []\n"
                             "}"));
}

// ---- malformed text

struct MalformedCase
{
    const char *name;
    const char *input;
    // Line and column count from 1. Where the text ends too early the position is one past its
    // last character, so three blanks give column 4.
    int line;
    int column;
};

class JsonMalformed : public ::testing::TestWithParam<MalformedCase>
{};

TEST_P(JsonMalformed, GivesTheErrorWithItsPosition)
{
    const MalformedCase &c = GetParam();
    try {
        ParseJson(QByteArray(c.input));
        // FAIL() returns from the test, so the check after the catch is reached only when the
        // error was thrown.
        FAIL() << "no error for " << c.input;
    } catch (const EJSONParseException &e) {
        EXPECT_EQ(e.Line(), c.line) << e.Message().toStdString();
        EXPECT_EQ(e.Column(), c.column) << e.Message().toStdString();
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("Invalid JSON at line %1, column %2").arg(c.line).arg(c.column)))
            << e.Message().toStdString();
        EXPECT_FALSE(e.Reason().isEmpty());
        EXPECT_EQ(e.ClassName(), QStringLiteral("EJSONParseException"));
    }
    // Without exceptions the same failure comes back as a null pointer.
    EXPECT_EQ(TryParseJson(QByteArray(c.input)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonMalformed,
    ::testing::Values(MalformedCase{"Empty", "", 1, 1}, MalformedCase{"OnlyBlanks", "   ", 1, 4},
                      MalformedCase{"TrailingComma", "[1,]", 1, 4},
                      MalformedCase{"TrailingCommaInObject", R"({"a":1,})", 1, 8},
                      MalformedCase{"MissingColon", R"({"a" 1})", 1, 6}, MalformedCase{"BadLiteral", "tru", 1, 4},
                      MalformedCase{"TextAfterValue", "[1] x", 1, 5}, MalformedCase{"UnclosedString", "\"abc", 1, 5},
                      MalformedCase{"UnclosedArray", "[1,2", 1, 5}, MalformedCase{"BadEscape", R"(["\x"])", 1, 4},
                      MalformedCase{"LeadingZero", "01", 1, 2}, MalformedCase{"BareFraction", "1.", 1, 3},
                      MalformedCase{"SingleQuotes", "['a']", 1, 2}, MalformedCase{"Comment", "[1 /* c */]", 1, 4},
                      MalformedCase{"NaNWord", "[NaN]", 1, 2}, MalformedCase{"RawTabInString", "[\"a\tb\"]", 1, 4},
                      MalformedCase{"LoneSurrogateEscape", R"(["\ud800"])", 1, 9},
                      MalformedCase{"IllFormedUtf8", "[\"\xff\"]", 1, 3},
                      MalformedCase{"PositionOnLaterLine", "[\n  1,\n  @]", 3, 3},
                      MalformedCase{"ColumnsCountCharacters", "[\"\xd0\xb8\xd0\xbc\", @]", 1, 8}),
    [](const ::testing::TestParamInfo<MalformedCase> &info) { return std::string(info.param.name); });

TEST(JsonBounds, NestingDepthIsBounded)
{
    auto nested = [](int ADepth) { return QByteArray(ADepth, '[') + QByteArray(ADepth, ']'); };
    // These two lines fix the default bound: 512 open brackets parse and 513 throw.
    EXPECT_NO_THROW(ParseJson(nested(512)));
    EXPECT_THROW(ParseJson(nested(513)), EJSONParseException);
    // Far beyond the bound: refused without exhausting the stack.
    EXPECT_THROW(ParseJson(nested(1000000)), EJSONParseException);

    TJsonParseOptions options;
    options.MaxDepth = 100000000; // capped
    // A request above MaxDepthLimit does not lift the bound, so one level more than the limit
    // still fails.
    EXPECT_THROW(ParseJson(nested(TJsonParseOptions::MaxDepthLimit + 1), options), EJSONParseException);

    options.MaxDepth = 2;
    EXPECT_NO_THROW(ParseJson(QByteArray(R"({"a":[1]})"), options));
    try {
        ParseJson(QByteArray(R"({"a":[{}]})"), options);
        FAIL();
    } catch (const EJSONParseException &e) {
        // Offset() counts from 0, unlike the column: the brackets open at 0, 5 and 6.
        EXPECT_EQ(e.Offset(), 6); // the third opening bracket
        EXPECT_TRUE(e.Reason().contains(QStringLiteral("deeper than 2"))) << e.Message().toStdString();
    }
}

TEST(JsonBounds, InputSizeIsBounded)
{
    TJsonParseOptions options;
    // The first text is 7 bytes long and passes; the second is 9 and is refused.
    options.MaxInputBytes = 8;
    EXPECT_NO_THROW(ParseJson(QByteArray("[1,2,3]"), options));
    EXPECT_THROW(ParseJson(QByteArray("[1,2,3,4]"), options), EJSONParseException);
}

namespace {

// Text of about ABytes bytes: "[" + items joined by "," + "]".
QByteArray ArrayOf(const QByteArray &AItem, qint64 ABytes)
{
    // The loop ends on a comma, which the closing bracket then overwrites. ArrayOf("0", 5) grows
    // from [ to [0, to [0,0, and ends as [0,0]. ABytes must be above 1, or no item is added and
    // the bracket replaces the opening one.
    QByteArray text = "[";
    while (text.size() < ABytes)
        text += AItem + ',';
    text.back() = ']';
    return text;
}

// Shared by the tests of model memory below. Short items make the model much larger than the text:
// a 0 and its comma are two bytes of input but a whole value in the tree.
const struct
{
    const char *Name;
    QByteArray Text;
} ModelShapes[] = {
    {"zeros", ArrayOf("0", 64 * 1024)},
    {"nulls", ArrayOf("null", 64 * 1024)},
    {"objects", ArrayOf(R"({"a":1,"bc":[]})", 64 * 1024)},
    {"strings", ArrayOf(R"("abc")", 64 * 1024)},
};

} // namespace

TEST(JsonBounds, ModelMemoryIsBoundedWhileItIsBuilt)
{
    // Short text, large model: each shape of 64 KB builds several times 128 KB...
    TJsonParseOptions options;
    options.MaxModelBytes = 128 * 1024;
    for (const auto &shape : ModelShapes) {
        try {
            ParseJson(shape.Text, options);
            // Unlike FAIL(), this does not return, so the remaining shapes are still tried.
            ADD_FAILURE() << shape.Name;
        } catch (const EJSONParseException &e) {
            // 131072 is the 128 * 1024 set above; the two must change together.
            EXPECT_TRUE(e.Reason().contains("more than 131072 bytes of memory")) << e.Message().toStdString();
            // ...and is refused when the bound is reached, not at the end.
            EXPECT_LT(e.Offset(), shape.Text.size() / 2) << shape.Name;
        }
    }
    // Long texts take about twice their size.
    EXPECT_NO_THROW(ParseJson('"' + QByteArray(48 * 1024, 'x') + '"', options));
    // About 50 strings of 1000 characters: at two bytes a character that is some 100,000 bytes,
    // which leaves room under 131072 for the values themselves.
    EXPECT_NO_THROW(ParseJson(ArrayOf('"' + QByteArray(1000, 'x') + '"', 48 * 1024), options));
}

TEST(JsonBounds, ModelCountIsCloseToTheHeapItTakes)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer puts its own allocator in place of malloc, so mallinfo2() would not show
    // what the model takes.
    GTEST_SKIP() << "measures the C library's heap";
#endif
    for (const auto &shape : ModelShapes) {
        // The difference in bytes in use before and after the parse is what the finished model
        // holds. The reading must come before the reset, which frees the model.
        const size_t before = mallinfo2().uordblks;
        std::unique_ptr<TJsonValue> model = ParseJson(shape.Text);
        const qint64 used = qint64(mallinfo2().uordblks - before);
        model.reset();
        TJsonParseOptions options;
        // The reader's own count has to fall between about 0.7 and 1.3 times the measured heap. If
        // a model takes 1,000,000 bytes, a bound of 1,300,000 must let it through and one of
        // 700,000 must refuse it.
        options.MaxModelBytes = used * 13 / 10;
        EXPECT_NO_THROW(ParseJson(shape.Text, options)) << shape.Name << " " << used;
        options.MaxModelBytes = used * 7 / 10;
        EXPECT_THROW(ParseJson(shape.Text, options), EJSONParseException) << shape.Name << " " << used;
    }
}

TEST(JsonBounds, DefaultModelBoundIsTheInstallationsSetting)
{
    // JsonModelLimit() gives access to the one limit of the process, so a copy is kept to restore
    // it at the end.
    const TJsonModelLimit saved = JsonModelLimit();
    JsonModelLimit() = {4096, QStringLiteral("\"JsonModelMB\"")};
    try {
        ParseJson(ModelShapes[0].Text);
        // FAIL() would return here and leave the 4096-byte limit set for the tests that follow.
        ADD_FAILURE();
    } catch (const EJSONParseException &e) {
        EXPECT_TRUE(e.Reason().endsWith("more than 4096 bytes of memory, the reader's limit (setting \"JsonModelMB\")"))
            << e.Message().toStdString();
    }
    // Options of their own need no setting.
    TJsonParseOptions options;
    options.MaxModelBytes = 64 * 1024 * 1024;
    EXPECT_NO_THROW(ParseJson(ModelShapes[0].Text, options));
    JsonModelLimit() = saved;
}

// ---- paths

TEST(JsonPath, FindsValues)
{
    // The document holds a name with a dot, a name given twice and an empty name, the cases where
    // a path could be misread.
    const auto doc = Parse(R"({"a":{"b":[10,{"c":"deep"}],"x.y":5},"list":[[1,2],[3]],"d":1,"d":2,"":7})");
    // Malformed paths and paths that match nothing give the same null result, without an
    // exception. In list[1][0] the first index picks [3] and the second its 3. The index
    // 99999999999 does not fit 32 bits and must not wrap round to a valid one.
    const struct
    {
        const char *path;
        const char *text; // nullptr: not found
    } cases[] = {
        {"a.b[0]", "10"},
        {"a.b[1].c", "deep"},
        {"list[1][0]", "3"},
        {"d", "1"}, // first pair
        {"a['x.y']", "5"},
        {"a[\"x.y\"]", "5"},
        {"['a'].b[0]", "10"},
        {"a.b[2]", nullptr},
        {"a.missing", nullptr},
        {"a.b.c", nullptr}, // name on an array
        {"a[0]", nullptr}, // index on an object
        {"d.e", nullptr}, // into a scalar
        {"a..b", nullptr},
        {"a.", nullptr},
        {".a", nullptr},
        {"a.b[", nullptr},
        {"a.b[x]", nullptr},
        {"a.b[-1]", nullptr},
        {"a.b[99999999999]", nullptr},
        {"a.b[0]x", nullptr},
        {"a['x.y'", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const TJsonValue *found = doc->FindValue(QString::fromUtf8(c.path));
        if (!c.text) {
            EXPECT_EQ(found, nullptr);
        } else {
            // The assertion ends the test before a null result could be used on the next line.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->ValueText(), QString::fromUtf8(c.text));
        }
    }
    // An empty path means the value itself, not the member whose name is empty, which holds 7.
    EXPECT_EQ(doc->FindValue(QString()), doc.get());

    const auto array = Parse("[[5]]");
    ASSERT_NE(array->FindValue(QStringLiteral("[0][0]")), nullptr);
    EXPECT_EQ(array->FindValue(QStringLiteral("[0][0]"))->ValueText(), QStringLiteral("5"));
}

// ---- building and ownership

TEST(JsonValue, BuildsEditsAndCopies)
{
    TJsonObject object;
    object.Add(QStringLiteral("n"), std::make_unique<TJsonNumber>(qint64(1)));
    // Add() takes ownership and returns a reference to the value now inside the object. The
    // reference stays usable while other members are replaced or removed, as list.Remove(0) below
    // relies on.
    TJsonArray &list = object.Add(QStringLiteral("list"), std::make_unique<TJsonArray>());
    list.Add(std::make_unique<TJsonString>(QStringLiteral("a")));
    list.Add(std::make_unique<TJsonNull>());
    object.Add(QStringLiteral("n"), std::make_unique<TJsonBoolean>(true));
    EXPECT_EQ(object.ToJson(), QStringLiteral(R"({"n":1,"list":["a",null],"n":true})"));

    // The copy is deep: the later edits, including those made inside the nested list, must not
    // show in it.
    const std::unique_ptr<TJsonValue> copy = object.Clone();
    // SetValue() changes the value and keeps the name, and hands the old value back to the caller
    // as its owner, as Remove() does.
    auto old = object.SetValue(0, std::make_unique<TJsonString>(QStringLiteral("x")));
    EXPECT_EQ(old->ValueText(), QStringLiteral("1"));
    EXPECT_EQ(object.Remove(2)->ValueText(), QStringLiteral("true"));
    EXPECT_EQ(list.Remove(0)->ValueText(), QStringLiteral("a"));
    EXPECT_EQ(object.ToJson(), QStringLiteral(R"({"n":"x","list":[null]})"));
    EXPECT_EQ(copy->ToJson(), QStringLiteral(R"({"n":1,"list":["a",null],"n":true})"));

    // Two members are left by now, so index 2 is one past the end.
    EXPECT_THROW(object.Pair(2), ERangeError);
    EXPECT_THROW(object.SetValue(-1, std::make_unique<TJsonNull>()), ERangeError);
    EXPECT_THROW(list.At(1), ERangeError);
    EXPECT_THROW(list.Remove(5), ERangeError);
    // A null pointer is refused when it is added, so an empty slot does not turn up later when the
    // container is read or written.
    EXPECT_THROW(list.Add(std::unique_ptr<TJsonValue>()), EJSONException);
    EXPECT_THROW(object.Add(QStringLiteral("x"), std::unique_ptr<TJsonValue>()), EJSONException);
}

TEST(JsonValue, ContainersMove)
{
    auto parsed = Parse(R"({"a":[1,2],"b":"x"})");
    // Only the contents move out; the emptied root object still belongs to parsed.
    TJsonObject moved = std::move(*parsed->As<TJsonObject>());
    EXPECT_EQ(moved.ToJson(), QStringLiteral(R"({"a":[1,2],"b":"x"})"));

    TJsonArray list;
    list.Add(std::make_unique<TJsonString>(QStringLiteral("s")));
    TJsonArray other = std::move(list);
    EXPECT_EQ(other.Count(), 1);
    // A container moves without throwing and cannot be copied by accident: a copy has to be asked
    // for with Clone().
    static_assert(std::is_nothrow_move_constructible_v<TJsonObject>);
    static_assert(!std::is_copy_constructible_v<TJsonObject>);
}

TEST(JsonValue, ValueTextAndKinds)
{
    const auto doc = Parse(R"([null,true,false,1.50,"s",[],{}])");
    const TJsonArray &array = *doc->As<TJsonArray>();
    // Both tables run parallel to the parsed array. Containers have an empty ValueText(), while
    // the number keeps its final zero.
    const char *texts[] = {"null", "true", "false", "1.50", "s", "", ""};
    const TJsonKind kinds[] = {TJsonKind::jkNull,   TJsonKind::jkBoolean, TJsonKind::jkBoolean, TJsonKind::jkNumber,
                               TJsonKind::jkString, TJsonKind::jkArray,   TJsonKind::jkObject};
    for (int i = 0; i < array.Count(); ++i) {
        EXPECT_EQ(array.At(i).ValueText(), QLatin1String(texts[i]));
        EXPECT_EQ(array.At(i).Kind(), kinds[i]);
    }
    // As() checks the kind and gives null for the wrong one, so its result has to be tested
    // wherever the kind is not known.
    EXPECT_EQ(array.At(0).As<TJsonObject>(), nullptr);
    EXPECT_NE(array.At(6).As<TJsonObject>(), nullptr);
}

} // namespace
