/*
 * Writes CSV bytes to temporary files, loads them with TDocCSV and compares the resulting grid or
 * data set, the dropped lines and the error texts with what was written. A table of small cases
 * covers the reading rules, while separate tests call the steps of the read directly: guessing the
 * delimiter, splitting with quotes and repairing text. The failure tests load a good file first
 * and then a bad one, to check that the earlier document survives. The memory bound and the log
 * path belong to the process, so tests that change them put them back.
 */
#include "CsvTestHelpers.h"
#include "Documents/zkDocCSV.h"
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QStringList>

namespace {

// One file and the table it must give. PrintTo and the suite's name generator both use Name.
struct TCsvCase
{
    const char *Name;
    QByteArray Bytes;
    QStringList Expected; // rows "a|b|c"; empty: the load gives no data
    int Dropped = 0; // lines reported as dropped
    // With ";" the reader guesses the delimiter from the content, which is how the comma and tab
    // cases load with this default. Another character is taken as set, and then the first line
    // that is not blank fixes the number of fields.
    QChar Delimiter = QLatin1Char(';');
    QChar QuoteChar = QLatin1Char('"');
};

void PrintTo(const TCsvCase &c, std::ostream *os)
{
    *os << c.Name;
}

// Joins the lines and ends the last one too; cases without a final line break are written out as
// bytes.
QByteArray Lines(const QStringList &ALines, const char *AEnd = "\n")
{
    return ALines.join(QString::fromLatin1(AEnd)).toUtf8() + AEnd;
}

// Fills every %1 in the pattern with the row number, so "1%1.5" becomes "13.5" in row 3.
QStringList Rows(const QString &AHeader, int ACount, const QString &APattern)
{
    QStringList rows{AHeader};
    for (int i = 1; i <= ACount; ++i)
        rows << APattern.arg(i);
    return rows;
}

const QStringList Semicolon11 = Rows("Date;Region;Amount;Count", 10, "2024-01-%1;North;1%1.5;%1");
const QStringList Comma11 = Rows("Date,Region,Amount,Count", 10, "2024-01-%1,North,1%1.5,%1");

// Turns input rows into expected ones by plain replacement, so it suits only rows without a quoted
// separator.
QStringList Piped(QStringList ARows, const QString &AFrom)
{
    for (QString &row : ARows)
        row.replace(AFrom, "|");
    return ARows;
}

// Guessing needs at least three lines, so OneLine and TwoLines give no data while
// SetDelimiterTwoLines loads. In AllQuotedCommasReadAsSemicolon a comma between two quotes becomes
// ";", and the one inside "x,y" has letters around it and stays. TabKeepsEmptyLastField guards the
// trimming of lines: the tab that ends "1\t2\t" stands for an empty third field, and trimming it
// away would drop the line.
const TCsvCase CsvCases[] = {
    {"Semicolon", Lines(Semicolon11), Piped(Semicolon11, ";")},
    {"CommaWinsByVotes", Lines(Comma11), Piped(Comma11, ",")},
    {"Tab", Lines(Rows("a\tb\tc", 3, "x%1\ty\tz")), {"a|b|c", "x1|y|z", "x2|y|z", "x3|y|z"}},
    {"Bar", Lines(Rows("a|b|c", 3, "x%1|y|z")), {"a|b|c", "x1|y|z", "x2|y|z", "x3|y|z"}},
    {"Blank", Lines(Rows("a b", 3, "x%1 y")), {"a|b", "x1|y", "x2|y", "x3|y"}},
    {"SingleColumn", Lines({"Name", "Ann", "Bob"}), {"Name", "Ann", "Bob"}},
    {"AllQuotedCommasReadAsSemicolon",
     Lines({R"("a","b","c")", R"("1","x,y","3")", R"("4","5","6")"}),
     {"a|b|c", "1|x,y|3", "4|5|6"}},
    // After a repair the walk goes on three characters lower, so a quoted comma between two
    // repaired separators stays.
    {"QuotedCommaBetweenRepairsStays",
     Lines({R"("a","b","c")", R"("1",",","3")", R"("4","5","6")"}),
     {"a|b|c", "1|,|3", "4|5|6"}},
    {"QuotedSeparatorDoesNotSplit",
     Lines({"a;b;c", R"(1;"x;y";3)", "4;5;6", "7;8;9"}),
     {"a|b|c", "1|x;y|3", "4|5|6", "7|8|9"}},
    // The vote splits as the records are split: separators inside quotes do not count.
    {"EveryRowHoldsAQuotedSeparator",
     Lines({"Name;Comment;Amount", R"(a;"x;y";1)", R"(b;"p;q";2)", R"(c;"r;s";3)"}),
     {"Name|Comment|Amount", "a|x;y|1", "b|p;q|2", "c|r;s|3"}},
    {"DoubledQuotes", Lines({"a;b", R"(1;"say ""hi""")", "2;3"}), {"a|b", "1|say \"hi\"", "2|3"}},
    // The quote character governs splitting; unquoting always takes the double quote.
    {"QuoteCharSplitsDoubleQuoteUnquotes",
     Lines({"a;b", R"('x;y';"z")", "1;2", "3;4"}),
     {"a|b", "'x;y'|z", "1|2", "3|4"},
     0,
     QLatin1Char(';'),
     QLatin1Char('\'')},
    {"QuoteInsideUnquotedFieldStays", Lines({"a;b", R"(1;5" disk)", "2;3"}), {"a|b", "1|5\" disk", "2|3"}},
    {"CrLfWithBareLfInsideQuotes",
     QByteArray("a;b;c\r\n1;\"two\nlines\";3\r\n4;5;6\r\n7;8;9\r\n"),
     {"a|b|c", "1|two lines|3", "4|5|6", "7|8|9"}},
    {"CrLfBareLfJustBeforeTheLastCharacter", QByteArray("a;b\r\n1;2\r\n3;\"x\n\""), {"a|b", "1|2", "3|x "}},
    {"BareCrLineEnds", QByteArray("a;b\r1;2\r3;4\r"), {"a|b", "1|2", "3|4"}},
    {"NoFinalLineBreak", QByteArray("a;b\n1;2\n3;4"), {"a|b", "1|2", "3|4"}},
    {"BlankLinesSkipped", Lines({"a;b", "", "1;2", "   ", "3;4"}), {"a|b", "1|2", "3|4"}},
    {"LinesTrimmed", Lines({"  a;b  ", "\t1;2", "3;4 "}), {"a|b", "1|2", "3|4"}},
    // Two and three fields collect the same votes; the count seen first, on the earlier line, wins.
    {"EqualVotesGoToTheEarlierLine", Lines({"a;b;c", "d;e", "f;g;h", "i;j"}), {"a|b|c", "f|g|h"}, 2},
    {"RaggedLinesDroppedAndReported",
     Lines({"a;b;c", "1;2;3", "4;5", "6;7;8", "9;10;11;12", "13;14;15"}),
     {"a|b|c", "1|2|3", "6|7|8", "13|14|15"},
     2},
    {"WrongHeaderIsDroppedFirstKeptLineIsHeader",
     Lines({"Report of May", "a;b", "1;2", "3;4"}),
     {"a|b", "1|2", "3|4"},
     1},
    {"TabKeepsEmptyLastField", Lines({"a\tb\tc", "1\t2\t", "\t5\t6", "7\t8\t9"}), {"a|b|c", "1|2|", "|5|6", "7|8|9"}},
    {"OneLine", Lines({"a;b;c"}), {}},
    {"TwoLines", Lines({"a;b;c", "1;2;3"}), {}},
    {"SetDelimiterCountsFirstLine",
     Lines({"", "a,b,c", "1,2,3", "4,5", "6,7,8"}),
     {"a|b|c", "1|2|3", "6|7|8"},
     1,
     QLatin1Char(',')},
    {"SetDelimiterTwoLines", Lines({"a,b", "1,2"}), {"a|b", "1|2"}, 0, QLatin1Char(',')},
};

class CsvCasesTest : public ::testing::TestWithParam<TCsvCase>
{
protected:
    TTempFiles Files;
    FakeUserInterface Ui;
};

TEST_P(CsvCasesTest, GivesItsGrid)
{
    const TCsvCase &c = GetParam();
    TDocCSV doc;
    // Both characters are set before the load, because LoadFromFile splits with whatever they are
    // at that moment.
    doc.SetDelimiter(c.Delimiter);
    doc.SetQuoteChar(c.QuoteChar);
    const bool loaded = doc.LoadFromFile(Files.Write("case.csv", c.Bytes));
    EXPECT_EQ(loaded, !c.Expected.isEmpty());
    if (!c.Expected.isEmpty()) {
        EXPECT_EQ(GridText(doc.GetData()), c.Expected.join('\n'));
    }
    EXPECT_EQ(doc.DroppedLineCount(), c.Dropped);
    // The warning belongs to a successful load with dropped lines. A refused file has none, even
    // if lines did not fit.
    EXPECT_EQ(doc.LoadWarning().isEmpty(), !loaded || c.Dropped == 0);
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvCasesTest, ::testing::ValuesIn(CsvCases),
                         [](const auto &info) { return std::string(info.param.Name); });

// Thousands of records of every length, some longer than many lines together, with
// quoted fields, dropped and blank lines between: every cell reads back as written,
// whether the file is walked as bytes (ASCII, UTF-8, the 8-bit code page) or decoded
// whole (UTF-16).
TEST(CsvRecords, ManyAndLongRecordsReadBackInEachEncoding)
{
    QStringList lines{QStringLiteral("Key;Name;Note")};
    QList<QStringList> expected{{"Key", "Name", "Note"}};
    for (int i = 0; i < 3000; ++i) {
        const QString key = QString::number(i);
        // The name grows from 0 to 299 added letters and starts again, which shifts the line ends
        // throughout the file. It may end in a blank, which survives trimming because the name is
        // never the last field.
        const QString name = QStringLiteral("Имя %1 ").arg(i % 40) + QString(i % 300, QLatin1Char('x'));
        // Sixty of the 3000 records get a note of more than 40,000 characters. Their numbers end
        // in 7, so they always take the unquoted branch below.
        const QString note = i % 50 == 7 ? QString(40000 + i, QLatin1Char('n')) : QStringLiteral("n%1").arg(i % 9);
        if (i % 5 == 0) {
            // Doubled quotes inside a quoted field must come back single, so the expected cell is
            // say "..." with one pair.
            lines << QStringLiteral("%1;\"%2\";\"say \"\"%3\"\"\"").arg(key, name, note);
            expected.append({key, name, QStringLiteral("say \"%1\"").arg(note)});
        } else {
            lines << QStringLiteral("%1;%2;%3").arg(key, name, note);
            expected.append({key, name, note});
        }
        // Records 0, 71, 142 and so on up to 2982 are followed by a line of two fields: 43 lines,
        // the dropped count checked at the end. The blank lines added below are skipped and not
        // counted.
        if (i % 71 == 0)
            lines << QStringLiteral("short;line");
        if (i % 67 == 0)
            lines << QString();
    }
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QString ascii = text;
    // Replacing the Cyrillic word leaves pure ASCII, so toLatin1 loses nothing.
    ascii.replace(QStringLiteral("Имя"), QStringLiteral("Name"));
    QList<QStringList> asciiExpected = expected;
    for (QStringList &row : asciiExpected)
        row[1].replace(QStringLiteral("Имя"), QStringLiteral("Name"));
    struct TEncoded
    {
        const char *Name;
        QByteArray Bytes;
        // A reference, so the two lists of expected rows must outlive the array of files.
        const QList<QStringList> &Rows;
    };
    QStringEncoder cp1251("Windows-1251");
    QStringEncoder utf16("UTF-16LE", QStringConverter::Flag::WriteBom);
    const TEncoded files[] = {
        {"ascii", ascii.toLatin1(), asciiExpected},
        {"utf-8", text.toUtf8(), expected},
        {"cp1251", cp1251.encode(text), expected},
        {"utf-16", utf16.encode(text), expected},
    };
    TTempFiles temp;
    FakeUserInterface ui;
    for (const TEncoded &file : files) {
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(temp.Write(QStringLiteral("records.csv"), file.Bytes))) << file.Name;
        const TGridArray &grid = doc.GetData();
        ASSERT_EQ(grid.size(), file.Rows.size()) << file.Name;
        for (qsizetype r = 0; r < grid.size(); ++r) {
            // The width is checked before the cells, so a row that was split wrongly is reported
            // as such and not through a cell that does not exist.
            ASSERT_EQ(grid.RowWidth(r), 3) << file.Name << ' ' << r;
            for (qsizetype c = 0; c < 3; ++c)
                ASSERT_EQ(grid.CellView(r, c), file.Rows[r][c]) << file.Name << ' ' << r << ' ' << c;
        }
        EXPECT_EQ(doc.DroppedLineCount(), 43) << file.Name;
    }
}

TEST(CsvGuess, WorkedExamples)
{
    const QString semicolon = Semicolon11.join('\n');
    const QString comma = Comma11.join('\n');
    QChar d;
    int k = 0;
    // The lines are split beforehand, and the delimiter and field count come back through the last
    // two arguments. The count is of fields and not of separators: three ";" give 4.
    TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(semicolon), d, k);
    EXPECT_EQ(d, QLatin1Char(';'));
    EXPECT_EQ(k, 4);
    TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(comma), d, k);
    EXPECT_EQ(d, QLatin1Char(','));
    EXPECT_EQ(k, 4);
}

TEST(CsvGuess, TiesGoToTheEarlierCandidate)
{
    // Each line has one Tab and one ";": both vote 10 for two parts; Tab came first.
    const QString text = "a\tb;c\nd\te;f\ng\th;i";
    QChar d;
    int k = 0;
    TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(text), d, k);
    EXPECT_EQ(d, QLatin1Char('\t'));
    EXPECT_EQ(k, 2);
}

TEST(CsvGuess, SampleIsTakenAfterTheFirstThird)
{
    // 600 lines: the sample is lines 199..299 (hi = 599 / 3 + 100). The first 150 lines
    // use ";" and the rest ",", so the comma must win.
    QStringList lines;
    // A sample from the top of the file would see nothing but ";" in its first 150 lines and
    // choose wrongly.
    for (int i = 0; i < 600; ++i)
        lines << (i < 150 ? QString("a;b;c") : QString("a,b,c"));
    QChar d;
    int k = 0;
    TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(lines.join('\n')), d, k);
    EXPECT_EQ(d, QLatin1Char(','));
    EXPECT_EQ(k, 3);
}

TEST(CsvGuess, DelimitersInsideQuotesDoNotVote)
{
    // Counted bare, every data line would vote for four ";" fields and a comma file for
    // four "," fields; split with the quotes, they have the header's three.
    const struct
    {
        const char *Text;
        QChar Delimiter;
        int Fields;
    } cases[] = {
        {"a;b;c\n1;\"x;y\";2\n3;\"p;q\";4\n5;\"r;s\";6", QLatin1Char(';'), 3},
        {"a,b,c\n1,\"x,y\",2\n3,\"p,q\",4\n5,\"r,s\",6", QLatin1Char(','), 3},
    };
    for (const auto &c : cases) {
        QChar d;
        int k = 0;
        TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(QString(c.Text)), d, k);
        EXPECT_EQ(d, c.Delimiter) << c.Text;
        EXPECT_EQ(k, c.Fields) << c.Text;
    }
}

// With fewer than three lines nothing is guessed and the arguments are not written, so a caller
// must give them values beforehand.
TEST(CsvGuess, TwoLinesLeaveTheArgumentsAlone)
{
    QChar d = QLatin1Char('x');
    int k = 7;
    TDocCSV::GuessCsvDelimiter(TDocCSV::SplitLines(QString("a,b\nc,d")), d, k);
    EXPECT_EQ(d, QLatin1Char('x'));
    EXPECT_EQ(k, 7);
}

// Lines made of known fields split back into them, wherever on the line the delimiters
// and quotes fall: quoted fields holding delimiters and doubled quotes, empty fields,
// and units beyond ASCII whose low byte reads as the delimiter or the quote.
TEST(CsvSplit, LinesSplitIntoTheFieldsTheyWereMadeOf)
{
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    QRandomGenerator random(5607);
    // The low bytes of the first four special characters are those of ";", the double quote, Tab
    // and "|". A search that compared only one byte of each unit would split or open quotes at
    // them.
    const QString plain = QString::fromUtf8("ab Z7\u013b\u0122\u0409\u047c\u2202");
    for (const QChar delimiter : {QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')}) {
        SCOPED_TRACE(int(delimiter.unicode()));
        // The delimiter is appended after the plain characters. Unquoted fields draw from the
        // first plain.size() positions and so never contain it, while quoted ones draw from the
        // whole string.
        const QString inQuotes = plain + delimiter + delimiter;
        for (int line = 0; line < 400; ++line) {
            QStringList fields;
            for (int f = 0, n = 1 + int(random.bounded(14)); f < n; ++f) {
                const bool quoted = random.bounded(3) == 0;
                QString field;
                // The length may be 0, which gives empty fields, quoted and unquoted. About one
                // step in six of a quoted field adds a doubled quote, so its quotes stay balanced.
                for (int k = 0, length = int(random.bounded(11)); k < length; ++k)
                    field += quoted && random.bounded(6) == 0
                        ? QStringLiteral("\"\"")
                        : QString(inQuotes[random.bounded(quoted ? inQuotes.size() : plain.size())]);
                // The quotes are part of the expected field, because SplitQuoted cuts the line and
                // does not unquote.
                fields << (quoted ? '"' + field + '"' : field);
            }
            const QString text = fields.join(delimiter);
            QStringList parts;
            for (const QStringView part : TDocCSV::SplitQuoted(text, delimiter, QLatin1Char('"')))
                parts << part.toString();
            ASSERT_EQ(parts, fields) << text.toStdString();
        }
    }
}

TEST(CsvRepairs, QuoteCommaQuoteBecomesQuoteSemicolonQuote)
{
    // The commas after a and b have a quote on both sides and are replaced. Those around d have a
    // quote on one side only and stay.
    QString text = R"("a","b","c",d,"e")";
    TDocCSV::RepairQuotedCommas(text);
    EXPECT_EQ(text, R"("a";"b";"c",d,"e")");
}

TEST(CsvRepairs, BareLineFeedsOnlyInCrLfFiles)
{
    QString crlf = "a;\"x\ny\"\r\nb;c\r\n";
    // The file has CR LF line ends, so the lone LF inside the quotes is no line end and becomes a
    // blank. In the LF file below the same character ends lines and must stay.
    TDocCSV::RepairBareLineFeeds(crlf);
    EXPECT_EQ(crlf, "a;\"x y\"\r\nb;c\r\n");
    QString lf = "a;\"x\ny\"\nb;c\n";
    TDocCSV::RepairBareLineFeeds(lf);
    EXPECT_EQ(lf, "a;\"x\ny\"\nb;c\n");
    // The span runs from the second character to the second-to-last.
    QString edges = "\na\r\nb\nc\n";
    TDocCSV::RepairBareLineFeeds(edges);
    EXPECT_EQ(edges, "\na\r\nb c\n");
}

TEST(CsvDroppedLines, ReportNamesCountAndFirstLineNumbers)
{
    TTempFiles files;
    FakeUserInterface ui;
    const QString logPath = files.Path("test.log");
    // The log path is shared by the process; the old one is kept to be set again before the log is
    // read.
    const QString oldLog = AppLog().LogFilePath();
    AppLog().SetLogFilePath(logPath);
    QStringList lines{"a;b;c"};
    for (int i = 2; i <= 40; ++i)
        lines << (i % 3 == 0 ? QString("x;y") : QString("1;2;3"));
    TDocCSV doc;
    ASSERT_TRUE(doc.LoadFromFile(files.Write("ragged.csv", Lines(lines))));
    EXPECT_EQ(doc.DroppedLineCount(), 13);
    // The count covers all 13 lines but the list stops at ten numbers, which is why the warning
    // ends its list with "...".
    EXPECT_EQ(doc.DroppedLines(), (QList<int>{3, 6, 9, 12, 15, 18, 21, 24, 27, 30}));
    EXPECT_TRUE(ui.Calls.isEmpty()) << "the reader shows nothing; its caller does";
    const QString text = doc.LoadWarning();
    EXPECT_TRUE(text.contains("13 of 40 lines of ragged.csv")) << text.toStdString();
    EXPECT_TRUE(text.contains("lines 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, ...")) << text.toStdString();
    AppLog().SetLogFilePath(oldLog);
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("WARN")) << logged.toStdString();
    EXPECT_TRUE(logged.contains(text)) << logged.toStdString();
}

TEST(CsvDroppedLines, ShownTextComesThroughTheTranslator)
{
    TTempFiles files;
    FakeUserInterface ui;
    const QString logPath = files.Path("test.log");
    const QString oldLog = AppLog().LogFilePath();
    AppLog().SetLogFilePath(logPath);
    // The dictionary maps the English text, placeholders included, to the German one, so the
    // wording must match the reader's message exactly.
    const QString dict =
        files.Write("German.txt",
                    "[Translate Below]\n"
                    "%1 of %2 lines of %3 were not loaded because they do not have %4 fields: lines %5="
                    "%1 von %2 Zeilen aus %3 ohne %4 Felder nicht geladen: Zeilen %5\n");
    CreateTranslator(dict, "English")->SetLanguage("German");
    TDocCSV doc;
    // The file name contains "%1" itself. Filling the placeholders one after another could replace
    // it with a later value, so the name has to come through unchanged. The result is kept and not
    // asserted here, so that the translator and the log path are reset even when the load fails.
    const bool loaded = doc.LoadFromFile(files.Write("q%1.csv", Lines({"a;b", "1;2", "3", "4;5"})));
    FreeTranslator();
    AppLog().SetLogFilePath(oldLog);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(doc.LoadWarning(), "1 von 4 Zeilen aus q%1.csv ohne 2 Felder nicht geladen: Zeilen 3");
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log keeps the English text although the warning shown to the user is translated.
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("1 of 4 lines of q%1.csv were not loaded because they do not have 2 fields: lines 3"))
        << logged.toStdString();
}

TEST(CsvErrors, EmptyBlankOrBinaryFileGivesClearError)
{
    TTempFiles files;
    const struct
    {
        const char *Name;
        // The binary case passes its length of 12, because a QByteArray made from the bare literal
        // would end at the first zero byte.
        QByteArray Bytes;
        const char *Message;
    } cases[] = {
        {"empty.csv", QByteArray(), "is empty"},
        {"blank.csv", QByteArray(" \r\n\t\n"), "is empty"},
        {"binary.csv", QByteArray("PK\x03\x04\x00\x00\x08\x00;;\x00\x01", 12), "is not a text file"},
    };
    for (const auto &c : cases) {
        TDocCSV doc;
        const QString path = files.Write(c.Name, c.Bytes);
        try {
            doc.LoadFromFile(path);
            // Reached only when LoadFromFile returns; these files must raise, and an answer of
            // False would not do.
            ADD_FAILURE() << c.Name << " loaded";
        } catch (const ECsvError &e) {
            EXPECT_TRUE(e.Message().contains(c.Message)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(path));
        }
    }
}

// The read searches a file of 300,000 bytes in blocks of 64 KB: a quote-comma-quote is
// repaired wherever it lies against a block's end, and a byte 0 in the last block refuses
// the file.
TEST(CsvRepairs, WhatAnyBlockOfTheReadHoldsIsFound)
{
    constexpr qsizetype Size = 300000;
    constexpr qsizetype Block = 65536;
    // Header and lines of filler, a line that places the next one's quote-comma-quote at
    // AAt, that line, filler to the size.
    const auto fileWith = [](qsizetype AAt, qsizetype &ALine) {
        QByteArray bytes("a;b;c\n");
        const QByteArray special("9;\"x\",\"y\"\n"); // its quote-comma-quote 4 bytes in
        // The terms are one more filler line (6), the placing line without its letters (5), the
        // special line (10) and the offset inside it (4). Stopping there leaves 10 to 15 letters
        // for the placing line, so its length is never negative.
        while (bytes.size() + 6 + 5 + 10 + 4 <= AAt)
            bytes += "1;2;3\n";
        // The line feeds so far count the lines before the placing line, and the special line
        // comes one later. As no line is dropped, this is also its row in the grid: with the
        // header alone, 1 + 1 = 2.
        ALine = bytes.count('\n') + 1;
        bytes += "p;q;" + QByteArray(AAt - 4 - bytes.size() - 5, 'r') + "\n";
        EXPECT_EQ(bytes.size() + 4, AAt);
        bytes += special;
        while (bytes.size() + 6 <= Size)
            bytes += "1;2;3\n";
        return bytes;
    };
    TTempFiles files;
    FakeUserInterface ui;
    // The positions put the three characters across a block's end in both ways, two before it and
    // one after or one before and two after, and also right at the start of a block and one byte
    // later.
    for (const qsizetype at : {Block - 2, Block - 1, Block, Block + 1, 2 * Block - 1, 4 * Block - 2}) {
        qsizetype line = 0;
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(files.Write("quoted.csv", fileWith(at, line)))) << at;
        const TGridArray &grid = doc.GetData();
        ASSERT_GT(grid.size(), line) << at;
        ASSERT_EQ(grid.RowWidth(line), 3) << at;
        EXPECT_EQ(grid.CellView(line, 0), u"9") << at;
        EXPECT_EQ(grid.CellView(line, 1), u"x") << at;
        EXPECT_EQ(grid.CellView(line, 2), u"y") << at;
        // Unrepaired, the special line would have two fields instead of three and be counted here.
        EXPECT_EQ(doc.DroppedLineCount(), 0) << at;
    }
    // 37,500 rows take more than 300,000 bytes, and the byte replaced is the last separator of the
    // last line, so the zero lies in the final block.
    QByteArray nul = Lines(Rows("a;b;c", Size / 8, "%1;2;3"));
    nul[nul.size() - 3] = '\0';
    try {
        TDocCSV().LoadFromFile(files.Write("nul.csv", nul));
        ADD_FAILURE() << "loaded";
    } catch (const ECsvError &e) {
        EXPECT_TRUE(e.Message().contains("is not a text file")) << e.Message().toStdString();
    }
}

// A file that is read but gives no table answers False with the reason, in both modes,
// and keeps the previous table.
TEST(CsvRefusals, SayWhy)
{
    TTempFiles files;
    FakeUserInterface ui;
    // 150 fields a line exceeds the limit of 100 that the reason names.
    QStringList wide;
    for (int i = 0; i < 3; ++i) {
        QStringList fields;
        for (int j = 0; j < 150; ++j)
            fields << QString("f%1").arg(j);
        wide << fields.join(';');
    }
    // The sample of 600 lines is lines 199 to 299: blank here, so nothing votes.
    QStringList gap{"a;b"};
    for (int i = 1; i < 600; ++i)
        gap << (i >= 199 && i <= 299 ? QString() : QString("1;2"));
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QString Reason;
        QChar Delimiter = QLatin1Char(';');
    } cases[] = {
        {"header.csv", Lines({"Date;Region;Amount"}), "File header.csv has a header but no rows of data"},
        {"blank-rows.csv", Lines({"Date;Region;Amount", "", "  ", ""}),
         "File blank-rows.csv has a header but no rows of data"},
        {"one-row.csv", Lines({"a;b", "1;2"}),
         "File one-row.csv has too few lines to find its delimiter: a header and at least two rows are needed"},
        {"wide.csv", Lines(wide), "File wide.csv has lines of more than 100 fields"},
        {"gap.csv", Lines(gap), "No delimiter was found in file gap.csv"},
        {"ragged.csv", Lines({"a,b,c", "1,2", "3,4"}), "No row of file ragged.csv has the 3 fields of its header",
         QLatin1Char(',')},
    };
    const QString good = files.Write("good.csv", Lines({"a;b", "1;2", "3;4"}));
    for (const bool dataSet : {false, true}) {
        for (const auto &c : cases) {
            TDocCSV doc;
            doc.SetIsDataSet(dataSet);
            ASSERT_TRUE(doc.LoadFromFile(good));
            // Set after the good file has loaded, which needs ";". For ragged.csv the comma is
            // fixed, so its header alone decides on three fields and both rows fall out.
            doc.SetDelimiter(c.Delimiter);
            EXPECT_FALSE(doc.LoadFromFile(files.Write(c.Name, c.Bytes))) << c.Name;
            EXPECT_EQ(doc.LoadError(), c.Reason) << c.Name << " " << dataSet;
            EXPECT_EQ(doc.FullPath(), good) << c.Name;
            // In data set mode the grid array is empty, so there is no grid text to compare.
            if (!dataSet)
                EXPECT_EQ(GridText(doc.GetData()), "a|b\n1|2\n3|4") << c.Name;
        }
    }
    EXPECT_TRUE(ui.Calls.isEmpty()) << "the reader shows nothing; its caller does";
}

// A file that cannot be opened raises the reader's own error type, so callers need to catch only
// ECsvError.
TEST(CsvErrors, MissingFileGivesClearError)
{
    TDocCSV doc;
    EXPECT_THROW(doc.LoadFromFile("/nonexistent/dir/x.csv"), ECsvError);
}

// Sets the CSV bounds for one test.
class TCsvLimitsScope
{
public:
    // Limits returns a reference to the shared bounds. FSaved is initialised before this body
    // runs, so it holds the values from before the change.
    explicit TCsvLimitsScope(qint64 AMaxTableMemory) { TDocCSV::Limits().MaxTableMemory = AMaxTableMemory; }
    ~TCsvLimitsScope() { TDocCSV::Limits() = FSaved; }

private:
    TCsvLimits FSaved = TDocCSV::Limits();
};

// Lines of distinct values: repeated ones would cost the grid next to nothing.
QByteArray DistinctLines(int ACount)
{
    // The header "v" makes a table of one column. Each line takes 26 bytes, so 20,000 of them make
    // a file of about 520 KB.
    QByteArray bytes = "v\n";
    for (int i = 0; i < ACount; ++i)
        bytes += "value number " + QByteArray::number(i).rightJustified(12, '0') + '\n';
    return bytes;
}

// 20,000 lines of distinct values take about 1.7 MB as a grid and 3 MB as a data set.
TEST(CsvLimits, TableMemoryIsBoundedWithAClearError)
{
    TTempFiles files;
    const QString path = files.Write("short.csv", DistinctLines(20000));
    for (const bool dataSet : {false, true}) {
        {
            // The inner block ends this scope before the next begins, so the second limit is set
            // over the original bounds and not over this one.
            TCsvLimitsScope limits(4 << 20);
            TDocCSV doc;
            doc.SetIsDataSet(dataSet);
            ASSERT_TRUE(doc.LoadFromFile(path)) << dataSet;
        }
        // The file itself is smaller than 1 MB; it is refused for the memory its table would take
        // and not for its size on disk.
        TCsvLimitsScope limits(1 << 20);
        TDocCSV doc;
        doc.SetIsDataSet(dataSet);
        try {
            doc.LoadFromFile(path);
            ADD_FAILURE() << "loaded " << dataSet;
        } catch (const ECsvError &e) {
            EXPECT_EQ(e.Message(), "File " + path + " is too large: its table would take more than 1 MB of memory");
        }
    }
}

// Nothing of the document changes before a file has been read whole: grid array, data
// set, path and name stay those of the last good file.
TEST(CsvFailures, LeaveThePreviousDocument)
{
    TTempFiles files;
    FakeUserInterface ui;
    const QString good = files.Write("good.csv", Lines({"a;b", "1;2", "3;4"}));
    const struct
    {
        const char *Name;
        QByteArray Bytes; // empty name: no file
        bool Raises;
    } cases[] = {
        {"missing.csv", {}, true},
        {"binary.csv", QByteArray("a;b\n\x00;1\n2;3\n", 12), true},
        {"two-lines.csv", Lines({"a;b", "1;2"}), false},
        {"too-large.csv", DistinctLines(20000), true},
    };
    for (const bool dataSet : {false, true}) {
        for (const auto &c : cases) {
            TDocCSV doc;
            doc.SetIsDataSet(dataSet);
            ASSERT_TRUE(doc.LoadFromFile(good));
            const QString path = c.Bytes.isEmpty() ? files.Path(c.Name) : files.Write(c.Name, c.Bytes);
            // Set after the good file has loaded. The 256 KB bound is meant for too-large.csv,
            // whose table takes far more; the other files fail for reasons of their own.
            TCsvLimitsScope limits(256 << 10);
            // Starts true, so that only an answer of False or a caught exception can satisfy the
            // check below.
            bool loaded = true;
            try {
                loaded = doc.LoadFromFile(path);
                EXPECT_FALSE(c.Raises) << c.Name;
            } catch (const ECsvError &) {
                EXPECT_TRUE(c.Raises) << c.Name;
                loaded = false;
            }
            EXPECT_FALSE(loaded) << c.Name;
            EXPECT_EQ(doc.FullPath(), good) << c.Name;
            EXPECT_EQ(doc.GetName(), "good.csv") << c.Name;
            if (dataSet) {
                EXPECT_EQ(doc.GetDataSet().RowCount(), 2) << c.Name;
                // Records count from 1 and fields from 0, so this is the second field of the
                // second record.
                EXPECT_EQ(doc.GetDataSet().GetCell(2, 1).toString(), "4") << c.Name;
            } else {
                EXPECT_EQ(GridText(doc.GetData()), "a|b\n1|2\n3|4") << c.Name;
            }
        }
    }
}

TEST(CsvDataSet, HeaderNamesTheFieldsAndRowsBecomeRecords)
{
    TTempFiles files;
    FakeUserInterface ui;
    TDocCSV doc;
    doc.SetIsDataSet(true);
    ASSERT_TRUE(doc.LoadFromFile(files.Write("ds.csv", Lines({"Date;\"Sum\";Region", "1;2;3", "4;5", "6;\"7;8\";9"}))));
    const TzkDataSet &ds = doc.GetDataSet();
    ASSERT_EQ(ds.ColCount(), 3);
    EXPECT_EQ(ds.FieldDefs()[1].Name, "\"Sum\""); // quotes stay in field names
    EXPECT_EQ(ds.FieldDefs()[1].Size, 255);
    ASSERT_EQ(ds.RowCount(), 2);
    EXPECT_EQ(doc.GetDataSet().GetCell(2, 1).toString(), "7;8");
    EXPECT_TRUE(doc.GetData().isEmpty());
    EXPECT_EQ(doc.DroppedLines(), QList<int>{3});
}

TEST(CsvDocument, NamesAndReload)
{
    TTempFiles files;
    TDocCSV doc;
    EXPECT_EQ(doc.Delimiter(), QLatin1Char(';'));
    EXPECT_EQ(doc.QuoteChar(), QLatin1Char('"'));
    EXPECT_EQ(doc.GetTypeName(), "DocCSV");
    // Before a file is loaded the name is the type's name; afterwards it is the file name without
    // its directory.
    EXPECT_EQ(doc.GetName(), "DocCSV");
    // There is no path to read again yet, which is answered with False and not with an exception.
    EXPECT_FALSE(doc.Reload());
    const QString path = files.Write("a.csv", Lines({"a;b", "1;2", "3;4"}));
    ASSERT_TRUE(doc.LoadFromFile(path));
    EXPECT_EQ(doc.GetName(), "a.csv");
    EXPECT_EQ(doc.FullPath(), path);
    EXPECT_FALSE(doc.SilentLoad()); // a CSV source is never loaded without its dialog
    // The same path gets one more line, so four rows after Reload show that the file was read
    // again and not taken from memory.
    files.Write("a.csv", Lines({"a;b", "1;2", "3;4", "5;6"}));
    ASSERT_TRUE(doc.Reload());
    EXPECT_EQ(doc.GetData().size(), 4);
}

} // namespace
