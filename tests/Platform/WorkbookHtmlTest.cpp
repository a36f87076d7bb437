/*
 * Checks how a table is read from an HTML page saved under a workbook's extension. The usual path
 * is to detect the content declaration, take the charset from it, check that the charset is known,
 * then decode the page and parse its table into rows. Fixture files cover the whole path, literals
 * cover the row rules, and random pages compare the parser with ReferenceParseHtmlTable. In the
 * expected rows, tags and entities inside cells stand as they do in the page.
 */
#include "HtmlTableReference.h"
#include "Platform/Workbook/HtmlTable.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <random>

namespace {

QString Fixture(const char *AName)
{
    return FixturePath(QStringLiteral("workbooks/")) + QLatin1String(AName);
}

// Builds expected rows from UTF-8 literals, so Cyrillic and Japanese cells can be written as they
// read.
std::vector<QStringList> Rows(std::initializer_list<std::initializer_list<const char *>> ARows)
{
    std::vector<QStringList> result;
    for (const auto &row : ARows) {
        QStringList cells;
        for (const char *cell : row)
            cells.append(QString::fromUtf8(cell));
        result.push_back(cells);
    }
    return result;
}

} // namespace

TEST(WorkbookHtml, Windows1251PageGivesItsLastTable)
{
    const QString path = Fixture("html_cp1251.xls");
    const QString declaration = DetectHtmlContent(path);
    // The declaration is the stretch of the meta tag from Content-Type to the end of the charset,
    // with the quotes between the two attributes still in it; HtmlCharset works on exactly this
    // text.
    EXPECT_EQ(declaration, QLatin1String("Content-Type\" content=\"text/html; charset=windows-1251"));
    const QByteArray charset = HtmlCharset(declaration);
    EXPECT_EQ(charset, "windows-1251");
    std::vector<QStringList> rows;
    ASSERT_TRUE(ParseHtmlTableFile(path, CheckedHtmlEncoding(charset), rows));
    // The empty row and the row with one cell are dropped; tags and entities stay.
    EXPECT_EQ(rows,
              Rows({{"Менеджер", "Сумма", "Город"},
                    {"Иванов", "1200,50", "Москва"},
                    {"Петров", "<b>830</b>", "Тверь &amp; область"}}));
}

TEST(WorkbookHtml, Utf8PageWithByteOrderMark)
{
    const QString path = Fixture("html_utf8.xlsx");
    const QString declaration = DetectHtmlContent(path);
    // The quotes inside the declaration are kept as the page has them, here single ones, and the
    // charset must still be found.
    EXPECT_EQ(declaration, QLatin1String("Content-Type' content='text/html; charset=utf-8"));
    std::vector<QStringList> rows;
    ASSERT_TRUE(ParseHtmlTableFile(path, HtmlCharset(declaration), rows));
    EXPECT_EQ(rows, Rows({{"Name", "Value"}, {"Ärger", "1"}, {"日本", "2"}}));
}

TEST(WorkbookHtml, PageWithoutDeclaration)
{
    // A page without a declaration, a real xlsx package and a missing file all give an empty text
    // and no exception, so empty means only that no declaration was found.
    EXPECT_TRUE(DetectHtmlContent(Fixture("html_no_declaration.xls")).isEmpty());
    EXPECT_TRUE(DetectHtmlContent(Fixture("single_header.xlsx")).isEmpty());
    EXPECT_TRUE(DetectHtmlContent(Fixture("no_such_file.html")).isEmpty());
    EXPECT_TRUE(HtmlCharset(QStringLiteral("content=\"text/html\"")).isEmpty());
}

TEST(WorkbookHtml, ByteOrderMarkDecidesTheEncoding)
{
    // The page claims windows-1251 but is stored as UTF-16, so the claim and the bytes disagree on
    // purpose.
    const QString page =
        QString::fromUtf8("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                          "<table><tr><td>Ёж</td></tr></table>");
    QByteArray utf16 = "\xFF\xFE";
    // QStringEncoder writes no byte order mark by default, so the two bytes FF FE are put in front
    // by hand.
    auto encoder = QStringEncoder(QStringEncoder::Utf16LE);
    utf16 += encoder.encode(page);
    EXPECT_EQ(HtmlCharset(DetectHtmlContentOfData(utf16)), "windows-1251");
    std::vector<QStringList> rows;
    // Although windows-1251 is passed in, the mark has to win; read as single bytes, the tags
    // would have zero bytes between their letters and no table would be found.
    ASSERT_TRUE(ParseHtmlTable(DecodeHtmlText(utf16, "windows-1251"), rows));
    EXPECT_EQ(rows, Rows({{"Ёж"}}));
}

TEST(WorkbookHtml, UnknownCharsetIsAnEncodingError)
{
    EXPECT_THROW(CheckedHtmlEncoding("no-such-charset"), EEncodingError);
    EXPECT_THROW(DecodeHtmlText("abc", "no-such-charset"), EEncodingError);
    // A known charset comes back unchanged, so the call can stand directly in the argument of the
    // parser.
    EXPECT_EQ(CheckedHtmlEncoding("koi8-r"), "koi8-r");
}

TEST(WorkbookHtml, TableShapes)
{
    // The first row fixes the column count. In the case with a, b the count is 2: the row of three
    // is skipped, the row of empty cells is taken but then overwritten, the row with 4 is too
    // short, and 5, 6 ends up second. Of several tables the last closed one counts, so an open
    // table at the end does not replace the one before it.
    const struct
    {
        const char *html;
        bool ok;
        std::vector<QStringList> rows;
    } cases[] = {
        {"no table here", false, {}},
        {"<table></table>", false, {}},
        {"<table><tr></tr><tr><td>a</td></tr></table>", false, {}}, // the first row has no cells
        {"<table><tr><td></td></tr></table>", false, {}}, // only an empty row
        {"<TABLE class=x><TR><TH>h</TH><TD>v</TD></TR>\n<tr><td>1</td><td></td></tr></TABLE>", true,
         Rows({{"h", "v"}, {"1", ""}})},
        {"<table><tr><td>first</td></tr></table><table><tr><td>second</td></tr></table>", true, Rows({{"second"}})},
        // Longer and shorter rows are skipped; a row of empty cells is overwritten.
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td><td>3</td></tr><tr><td></td><td></td></tr>"
         "<tr><td>4</td></tr><tr><td>5</td><td>6</td></tr></table>",
         true, Rows({{"a", "b"}, {"5", "6"}})},
        {"<table><tr><td>a\nb</td></tr></table><table><tr><td>open", true, Rows({{"a\nb"}})},
    };
    for (const auto &c : cases) {
        std::vector<QStringList> rows;
        EXPECT_EQ(ParseHtmlTable(QString::fromUtf8(c.html), rows), c.ok) << c.html;
        // After a failed parse only the return value is checked here; the random test below
        // compares the rows in that case too.
        if (c.ok)
            EXPECT_EQ(rows, c.rows) << c.html;
    }
}

// Random pages made of the patterns' own pieces: the matcher agrees with the regular expressions.
TEST(WorkbookHtml, MatcherAgreesWithThePatterns)
{
    // Some pieces are halves of tags, so that joins make new ones: "<t" followed by "d>" is a
    // whole "<td>", while "<t" followed by "x" is no tag the patterns want. Mixed case and stray
    // quotes test the same borders.
    const char *const pieces[] = {"<table",
                                  "<TABLE>",
                                  ">",
                                  "</table>",
                                  "</Table>",
                                  "<tr",
                                  "<TR>",
                                  "</tr>",
                                  "<td",
                                  "<th>",
                                  "<td>",
                                  "</td>",
                                  "</TH>",
                                  "x",
                                  "y",
                                  " ",
                                  "\n",
                                  "'",
                                  "\"",
                                  "content",
                                  "Content=\"",
                                  "text/html",
                                  "TEXT/HTML; charset=",
                                  "<",
                                  "/",
                                  "<t",
                                  "d>"};
    // The fixed seed gives the same 4000 pages on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 4000; ++round) {
        QString page;
        // Lengths run from 0 to 39 pieces, so the empty page is among the possible ones.
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            page += QLatin1String(pieces[random() % std::size(pieces)]);
        std::vector<QStringList> expected, actual;
        QString expectedDeclaration;
        const bool expectedOk = ReferenceParseHtmlTable(page, expected, &expectedDeclaration);
        ASSERT_EQ(ParseHtmlTable(page, actual), expectedOk) << page.toStdString();
        // Compared whether or not the parse succeeded, so both parsers must leave the same rows
        // behind on failure as well.
        ASSERT_EQ(actual, expected) << page.toStdString();
        // The pieces are plain ASCII, so toLatin1 loses nothing and both detectors see the same
        // page.
        ASSERT_EQ(DetectHtmlContentOfData(page.toLatin1()), expectedDeclaration) << page.toStdString();
    }
}

TEST(WorkbookHtml, LargePageIsRead)
{
    QString page = QStringLiteral("<html><table>");
    // arg() replaces both %1 marks with the same number, so the last row can be checked against
    // 119999 in both cells.
    for (int i = 0; i < 120000; ++i)
        page += QStringLiteral("<tr><td>name %1</td><td>%1</td></tr>\n").arg(i);
    page += QStringLiteral("</table></html>");
    std::vector<QStringList> rows;
    ASSERT_TRUE(ParseHtmlTable(page, rows));
    ASSERT_EQ(rows.size(), 120000u);
    EXPECT_EQ(rows.back(), QStringList({QStringLiteral("name 119999"), QStringLiteral("119999")}));
}
