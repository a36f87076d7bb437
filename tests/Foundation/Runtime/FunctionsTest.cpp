/*
 * Pins down the free functions that guess a stream's encoding, format numbers, edit SQL row
 * limits, clean and search text, talk to the user and check object classes. Many tests run a local
 * table of inputs and expected results through one loop and print the failing input. Where the
 * clipboard, dialogs or the browser are involved, a FakeUserInterface is created on the stack
 * before the call and its recorded calls are read afterwards. Settings that belong to the whole
 * process, such as the decimal separator and the application version, are saved, changed and put
 * back within one test.
 */
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Text/zkFormat.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// ---- DetectStreamEncoding ----

TTextEncoding Detect(const QByteArray &ABytes)
{
    // QBuffer works on a non-const array that it does not own, so this copy has to outlive the
    // buffer.
    QByteArray data = ABytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // A stream of more than 5 bytes starts at position 5, a shorter one at 0: the mark with "a;b"
    // makes 6 bytes and starts past its mark. Detection therefore has to go back to the beginning
    // itself, and has to leave the position at 0 for whoever reads next.
    buffer.seek(5 < data.size() ? 5 : 0);
    // Only one case expects Utf16BE, so a call that left the variable untouched would fail the
    // others.
    TTextEncoding encoding = TTextEncoding::Utf16BE;
    DetectStreamEncoding(buffer, encoding);
    EXPECT_EQ(buffer.pos(), 0);
    return encoding;
}

TEST(DetectStreamEncoding, MarksUtf8AndTheEightBitFallback)
{
    // The same text in two encodings. In windows-1251 "Да" is the bytes C4 E0, and E0 cannot
    // continue a UTF-8 character, which is what sends the second text to the fallback.
    const QByteArray cyrillicUtf8 = QStringLiteral("Дата;Сумма\n").toUtf8();
    QStringEncoder to1251("windows-1251");
    const QByteArray cyrillic1251 = to1251.encode(QStringLiteral("Дата;Сумма\n"));
    // A character cut off by the sample still counts as UTF-8, but one cut off by the end of the
    // stream does not. 125 letters and the three-byte "€" make 128 bytes, so the 127-byte sample
    // holds two of its three; in "ab\xD0" the stream itself ends too early.
    const struct
    {
        const char *name;
        // Arrays with a zero byte are built with an explicit length, because without one the text
        // ends at the first zero and "\0a" would come out empty.
        QByteArray bytes;
        TTextEncoding expected;
    } cases[] = {
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF") + "a;b", TTextEncoding::Utf8},
        {"utf-16le mark", QByteArray("\xFF\xFE", 2) + QByteArray("a\0", 2), TTextEncoding::Utf16LE},
        {"utf-16be mark", QByteArray("\xFE\xFF", 2) + QByteArray("\0a", 2), TTextEncoding::Utf16BE},
        {"utf-8 text", cyrillicUtf8, TTextEncoding::Utf8},
        {"windows-1251 text", cyrillic1251, TTextEncoding::Windows1251},
        {"ascii", QByteArray("Date;Amount\n1;2\n"), TTextEncoding::Utf8},
        {"empty", QByteArray(), TTextEncoding::Utf8},
        {"overlong", QByteArray("\xC0\xAF"), TTextEncoding::Windows1251},
        {"stream ends inside a character", QByteArray("ab\xD0"), TTextEncoding::Windows1251},
        // 126 ASCII bytes, then a two-byte character split by the 127-byte sample
        {"character at the sample limit", QByteArray(126, 'a') + QStringLiteral("Ж;").toUtf8(), TTextEncoding::Utf8},
        {"three-byte character at the limit", QByteArray(125, 'a') + QStringLiteral("€").toUtf8(), TTextEncoding::Utf8},
        // bytes after the sample are not looked at
        {"invalid after the sample", QByteArray(130, 'a') + "\xE0\xE1", TTextEncoding::Utf8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EnumName(Detect(c.bytes)), EnumName(c.expected)) << c.name;
}

TEST(DetectStreamEncoding, DecodesWithTheDetectedEncoding)
{
    QStringEncoder to1251("windows-1251");
    EXPECT_EQ(DecodeText(to1251.encode(QStringLiteral("Сумма")), TTextEncoding::Windows1251), QStringLiteral("Сумма"));
    // The mark is not part of the text: five bytes decode to two characters.
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBF") + "ab", TTextEncoding::Utf8), QStringLiteral("ab"));
    // The literal is split because a hex escape takes in all hex digits that follow, and "a" is
    // one. The length 4 covers the two bytes of the mark and the two of the letter.
    EXPECT_EQ(DecodeText(QByteArray("\xFF\xFE"
                                    "a\0",
                                    4),
                         TTextEncoding::Utf16LE),
              QStringLiteral("a"));
}

// ---- Numbers ----

TEST(FormatValueDigits, ThreeSignificantDigitsByMagnitude)
{
    // The number of decimals follows the size before rounding: 99.95 is below 100 and keeps one
    // decimal, so it becomes "100.0", while 999.6 keeps none and becomes "1000". 1234.5 goes up to
    // 1235, not to the even neighbour.
    const struct
    {
        double value;
        const char *text;
    } cases[] = {{3.14159, "3.14"}, {45.678, "45.7"},      {123.4, "123"},   {0.012345, "0.01"},
                 {-5, "-5.00"},     {-123.456, "-123.00"}, {99.95, "100.0"}, {1234.5, "1235"},
                 {999.6, "1000"},   {0, "0.00"},           {0.5449, "0.54"}, {-0.1149999, "-0.11"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatValueDigits(c.value), QString::fromLatin1(c.text)) << c.value;

    // The settings are shared through a reference, so a whole copy is taken first. A comma left
    // behind would change numbers formatted by later tests.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(FormatValueDigits(3.14159), QStringLiteral("3,14"));
    FormatSettings() = saved;
}

TEST(CopyValueToClipboard, EmptyValuesAreNotCopied)
{
    FakeUserInterface ui;
    EXPECT_FALSE(CopyValueToClipboard(QVariant()));
    EXPECT_TRUE(CopyValueToClipboard(QVariant(2.5)));
    EXPECT_TRUE(CopyValueToClipboard(QVariant(QStringLiteral("x"))));
    // Three calls leave two entries, since the empty value recorded nothing.
    EXPECT_EQ(ui.Texts(QStringLiteral("clipboard")), QStringList({QStringLiteral("2.5"), QStringLiteral("x")}));
}

// ---- Dialogs ----

TEST(Dialogs, GoThroughTheUserInterface)
{
    FakeUserInterface ui;
    ShowWarningMessage(QStringLiteral("w"));
    ShowErrorMessage(QStringLiteral("e"));
    OpenURL(QStringLiteral("https://example.com"));
    // ASSERT ends the test here, because the indexing below would run past a shorter list.
    ASSERT_EQ(ui.Calls.size(), 3);
    EXPECT_EQ(ui.Calls[0].Type, TMsgDlgType::mtWarning);
    EXPECT_EQ(ui.Calls[1].Type, TMsgDlgType::mtError);
    EXPECT_EQ(ui.Texts(QStringLiteral("url")), QStringList(QStringLiteral("https://example.com")));

    QString value = QStringLiteral("old");
    ui.Inputs = {QStringLiteral("new")};
    EXPECT_TRUE(InputQueryText(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_EQ(value, QStringLiteral("new"));
    // Neither refused prompt may write to value, which must still hold "new" from the accepted
    // one.
    ui.Inputs = {QString()};
    EXPECT_FALSE(InputQueryText(QStringLiteral("c"), QStringLiteral("p"), value));
    EXPECT_FALSE(InputQueryText(QStringLiteral("c"), QStringLiteral("p"), value)); // cancelled
    EXPECT_EQ(value, QStringLiteral("new"));
}

// ---- SQL row limits ----

TEST(SqlLimit, ExtractsAndReplaces)
{
    // A number after the keyword is not enough: 100 is passed over, here and in the replacements
    // below, while 15, 50, 150 and 500 are found. For the union the result is 15, both the first
    // in the text and the smaller number.
    const struct
    {
        const char *sql;
        const char *limit;
    } extracts[] = {
        {"select * from t limit 50", "50"},
        {"SELECT * FROM T LIMIT 100", ""},
        {"select * from t LIMIT 150 OFFSET 10", "150"},
        {"select * from t", ""},
        {"select * from t limit 15 union select * from u limit 50", "15"},
        {"select * from t limit 500\noffset 2", "500"},
    };
    for (const auto &c : extracts)
        EXPECT_EQ(ExtractSQLLimit(QString::fromUtf8(c.sql)), QString::fromUtf8(c.limit)) << c.sql;

    // The last match is the one replaced, so of two limits of 15 only the second becomes 9. In the
    // first row the 15 of "a=15" stays, because the keyword has to stand before the number.
    const struct
    {
        const char *sql;
        const char *limit;
        const char *result;
    } replaces[] = {
        {"SELECT * FROM t WHERE a=15 LIMIT 15", "500", "SELECT * FROM t WHERE a=15 LIMIT 500"},
        {"select * from t limit 15 union select * from u limit 15", "9",
         "select * from t limit 15 union select * from u limit 9"},
        {"select * from t limit 50 offset 3", "150", "select * from t limit 150 offset 3"},
        {"select * from t limit 100", "5", "select * from t limit 100"},
    };
    for (const auto &c : replaces)
        EXPECT_EQ(ReplaceSQLLimit(QString::fromUtf8(c.sql), QString::fromUtf8(c.limit)), QString::fromUtf8(c.result))
            << c.sql;
}

TEST(SqlLimit, TextThatChangesLengthWhenUpperCasedIsCutWhereItWasFound)
{
    // "ß" upper-cases to "SS": positions in an upper-cased copy would be one off
    ASSERT_NE(QStringLiteral("ß").toUpper().size(), 1);
    // The two "ß" before the keyword would shift an upper-cased position by 2: the number starts
    // at 37 in this text of 39 characters, but at 39 in the copy, which is already past the end.
    const QString sql = QStringLiteral("select 'straße', 'groß' from t limit 50");
    EXPECT_EQ(ExtractSQLLimit(sql), QStringLiteral("50"));
    EXPECT_EQ(ReplaceSQLLimit(sql, QStringLiteral("1500")),
              QStringLiteral("select 'straße', 'groß' from t limit 1500"));
    EXPECT_EQ(ReplaceSQLLimit(QStringLiteral("select 'ßßß' from t limit 15"), QStringLiteral("7")),
              QStringLiteral("select 'ßßß' from t limit 7"));
}

// ---- Text ----

TEST(TextCleaning, WorkedExamples)
{
    EXPECT_EQ(RemoveMarkup(QStringLiteral("a<b>c</b>d")), QStringLiteral("acd"));
    // An unclosed "<" swallows the rest of the text, while a ">" with no "<" before it is ordinary
    // text.
    EXPECT_EQ(RemoveMarkup(QStringLiteral("x<y")), QStringLiteral("x"));
    EXPECT_EQ(RemoveMarkup(QStringLiteral("a>b")), QStringLiteral("a>b"));
    // "&" becomes a word with spaces around it, "/" becomes a space, and "№" and "!" vanish.
    EXPECT_EQ(CleanTitleText(QStringLiteral("R&D/№1!")), QStringLiteral("R and D 1"));
    EXPECT_EQ(CleanTitleText(QStringLiteral("\"A\"")), QStringLiteral("A"));
    // The tab, the carriage return and both quotes each turn into one space, the line feed stays
    // and the tags go without a trace.
    EXPECT_EQ(CleanCellText(QStringLiteral("a\tb\r\n\"c\"<i>d</i>")), QStringLiteral("a b \n c d"));
    // Blank text counts as empty, but other text keeps its outer spaces.
    EXPECT_EQ(QuotedIfEmpty(QStringLiteral("   ")), QStringLiteral("\"\""));
    EXPECT_EQ(QuotedIfEmpty(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(QuotedIfEmpty(QStringLiteral(" a ")), QStringLiteral(" a "));
    EXPECT_EQ(RemoveInvalidFileNameChars(QStringLiteral("a*b?.csv")), QStringLiteral("a*b?.csv"));
    // The slash is dropped with nothing in its place, so "2021/03" closes up.
    EXPECT_EQ(RemoveInvalidFileNameChars(QStringLiteral("2021/03 report")), QStringLiteral("202103 report"));
}

TEST(TextSearch, CountsAndLists)
{
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, and "aaa" has only one letter left
    // after the first match.
    EXPECT_EQ(CountSubstring(QStringLiteral("aa"), QStringLiteral("aaaa")), 2);
    EXPECT_EQ(CountSubstring(QStringLiteral("aa"), QStringLiteral("aaa")), 1);
    EXPECT_EQ(CountSubstring(QStringLiteral("x"), QStringLiteral("abc")), 0);
    EXPECT_EQ(CountSubstring(QString(), QStringLiteral("abc")), 0);
    EXPECT_EQ(CountSubstring(QStringLiteral("A"), QStringLiteral("aA")), 1);

    EXPECT_TRUE(ContainsAnyOf(QStringLiteral("Total sum"), QStringLiteral("count|TOTAL")));
    // The empty piece between the two bars must match nothing; taken literally, it would be found
    // in every text.
    EXPECT_FALSE(ContainsAnyOf(QStringLiteral("abc"), QStringLiteral("x||y")));
    EXPECT_FALSE(ContainsAnyOf(QStringLiteral("abc"), QString()));
}

TEST(Colors, BrightnessWeighsGreenTwice)
{
    EXPECT_TRUE(IsBrightColor(0xFFFFFFFF));
    EXPECT_FALSE(IsBrightColor(0xFF000080));
    // Twice the green plus the blue: 2 * 100 + 201 = 401 is bright, and 400 just misses.
    EXPECT_TRUE(IsBrightColor(0x000064C9)); // 401
    EXPECT_FALSE(IsBrightColor(0x000064C8)); // 400
}

// ---- System and objects ----

TEST(System, CodesVersionAndUser)
{
    // Text after "S:" narrows the type, and letter case counts: "S:Date" is a date but "s:date" a
    // plain string.
    EXPECT_EQ(DBFieldTypeFromCode(QStringLiteral("N")), TDBFieldType::ftFloat);
    EXPECT_EQ(DBFieldTypeFromCode(QStringLiteral("S:DateTime")), TDBFieldType::ftDateTime);
    EXPECT_EQ(DBFieldTypeFromCode(QStringLiteral("S:Date")), TDBFieldType::ftDate);
    EXPECT_EQ(DBFieldTypeFromCode(QStringLiteral("s:date")), TDBFieldType::ftString);
    EXPECT_FALSE(CurrentUserName().isEmpty());
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AppVersionText(), QStringLiteral("0.0.0.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1.0"));
    EXPECT_EQ(AppVersionText(), QStringLiteral("3.2.1.0"));
    QCoreApplication::setApplicationVersion(saved);
}

// The virtual destructor lets the real class be found through a base pointer and makes deleting a
// TDerived through TBase well defined.
struct TBase
{
    virtual ~TBase() = default;
};
struct TDerived : TBase
{};
// A sibling of TDerived, so that it passes as a TBase and still has to be refused as a TDerived.
struct TOther : TBase
{};

TEST(Objects, CheckObjectClassAndFreeAndNil)
{
    TDerived derived;
    TOther other;
    TDerived *result = nullptr;
    TBase *asBase = &derived;
    EXPECT_TRUE(CheckObjectClass(result, asBase, true));
    EXPECT_EQ(result, &derived);
    result = nullptr;
    asBase = &other;
    EXPECT_FALSE(CheckObjectClass(result, asBase, false));
    EXPECT_EQ(result, nullptr);
    // With true as the last argument a mismatch raises instead of returning false, and the message
    // puts the real class before the expected one. FAIL() is reached only if nothing was raised.
    try {
        CheckObjectClass(result, asBase, true);
        FAIL();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("TOther<>TDerived"));
    }
    try {
        // The cast gives the null pointer a static class; with no object to ask for its real one,
        // the message says "nil".
        CheckObjectClass(result, static_cast<TBase *>(nullptr), true);
        FAIL();
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("nil<>TDerived"));
    }

    TBase *owned = new TDerived;
    // The caller's variable has to be cleared as well as the object freed, or the second call
    // below would free the same object twice.
    FreeAndNil(owned);
    EXPECT_EQ(owned, nullptr);
    FreeAndNil(owned); // nothing held: no effect
}

} // namespace
