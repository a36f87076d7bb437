#include "CsvTestHelpers.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocExcel.h"
#include "Documents/zkDocumentKinds.h"
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "LoadFailure.h"
#include "Platform/Workbook/HtmlTable.h"
#include "TestFiles.h"

#include <QFile>

#include <algorithm>
#include <string>

namespace {

QString Fixture(const char *AName)
{
    return FixturePath(QStringLiteral("workbooks/")) + QLatin1String(AName);
}

// The grid as "a|b" lines, each row cut to the header's width (readers use no more);
// the merged-cell marker shows as "~". Rows AFrom up to (not including) AMaxRows.
std::string RegionText(const TGridArray &AGrid, int AMaxRows = -1, int AFrom = 0)
{
    QStringList lines;
    const qsizetype width = AGrid.isEmpty() ? 0 : AGrid.first().size();
    for (qsizetype i = std::max(0, AFrom); i < AGrid.size() && (AMaxRows < 0 || i < AMaxRows); ++i) {
        QStringList cells = AGrid[i].mid(0, width);
        for (QString &cell : cells)
            if (cell == MergedCellMarker)
                cell = QStringLiteral("~");
        lines << cells.join(QLatin1Char('|'));
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

std::string BoundsText(const THeaderData &A)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(A.HeaderTop)
        .arg(A.HeaderBottom)
        .arg(A.DataTop)
        .arg(A.DataBottom)
        .arg(A.WidthLeft)
        .arg(A.WidthRight)
        .toStdString();
}

class DocExcelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        FSavedFormat = FormatSettings();
        FormatSettings() = TFormatSettings(); // dd/mm/yyyy, hh:nn:ss, "."
    }
    void TearDown() override
    {
        FormatSettings() = FSavedFormat;
        GlobalStrings = TGlobalStrings();
    }

    TFormatSettings FSavedFormat;
    FakeUserInterface Ui;
    TTempFiles Files;
};

// ---------------------------------------------------------------- detection and grid per fixture

struct TSheetCase
{
    friend void PrintTo(const TSheetCase &c, std::ostream *os) { *os << c.File << " " << c.Sheet; }

    const char *File;
    const char *Sheet; // empty: the workbook's active sheet
    const char *Bounds; // HeaderTop HeaderBottom DataTop DataBottom WidthLeft WidthRight
    int Rows; // rows of the grid, header included
    const char *Grid; // its first rows
    const char *Initial = nullptr; // the detection, when the loader fell back from it
    const char *Tail = nullptr; // its last rows, for a long grid
};

const TSheetCase SheetCases[] = {
    {"single_header.xlsx", "", "1 1 2 6 1 8", 6,
     "Name|Region|Amount|Date|Moment|Flag|Calc|Note\n"
     "Ann|North|1200.5|15/01/2024|15/01/2024 09:30:00|TRUE|2401|#N/A\n"
     "Bob|South|830|29/02/2024|29/02/2024|FALSE|text result|a&b\n"
     "Cid|East|-15.25|01/01/1900|01/03/1900 12:00:00|TRUE|TRUE|\n"
     "Dee|West|0.1|31/12/2023|31/12/2023 23:59:59|FALSE|#DIV/0!|\n"
     "Eve|North|1E20|01/06/2024|01/06/2024 06:00:00|TRUE||"},
    {"single_header.xls", "Data", "1 1 2 5 1 6", 5,
     "Name|Count|Price|Day|Moment|Flag\n"
     "Ann|3|1.25|15/01/2024|15/01/2024 09:30:00|TRUE\n"
     "Bob|70000|-0.5|29/02/2024|29/02/2024 18:00:00|FALSE\n"
     "Cid|-4|1234567.891|31/12/1999|01/01/2000|TRUE\n"
     "Merged across|||||"},
    // The active sheet is the second; its one cell sits in the last row, which the
    // header scan never reads, so the loader falls back to rows 1 to 3.
    {"single_header.xls", "", "0 0 1 3 1 1", 2, "\nOther sheet", "2 2 3 1 1 1"},
    // Title, empty row, two-level header with merged groups, first-column merges, total row.
    {"multi_header.xlsx", "", "3 4 5 10 1 6", 7,
     "Region|Manager|Plan, Q1|Fact, Q1|Plan, Q2|Fact, Q2\n"
     "North|Ann|10|11|12|13\n"
     "~|Bob|20|21|22|23\n"
     "~|Cid|30|31|32|33\n"
     "South|Dee|40|41|42|43\n"
     "~|Eve|50|51|52|53\n"
     "~|Fay|60|61|62|63"},
    {"title_rows.xlsx", "", "3 3 4 6 1 3", 4,
     "Date|Client|Sum\n"
     "01/03/2024|Acme|100\n"
     "02/03/2024| Beta |250.75\n"
     "n/a|Gamma|0"},
    // Empty margin rows and columns; 1904 dates; an elapsed-time format is a date column too.
    {"margins_1904.xlsx", "", "4 4 5 7 3 5", 4,
     "Day|Hours|Share\n"
     "01/01/1904|02/01/1904 12:00:00|0.25\n"
     "17/05/2024|31/01/1904 06:00:00|0.5\n"
     "29/02/2000|01/01/1904 18:00:00|1"},
    // One column: every row looks like a title, and the loader falls back to rows 1 to 3.
    {"dates1904.xls", "", "0 0 1 3 1 1", 4, "\nDay\n02/01/1904\n17/05/2024", "4 4 5 3 1 1"},
    {"active_sheet.xlsx", "", "1 1 2 4 1 3", 4, "Id|Name|Sum\n1|n1|10\n2|n2|20\n3|n3|30"},
    {"active_sheet.xlsx", "First", "1 1 2 3 1 2", 3, "Key|Value\na|1\nb|2"},
    // Trailing total rows, a last-column-only row and an empty formatted last row are left out.
    {"totals.xlsx", "", "1 1 2 7 1 3", 7,
     "Item|Amount|Note\nAnn|10|x\nBob|20|y\nИтого всего|5|z\nTotal|35|\nTOTAL :|35|\nИтого (всего):|35|"},
    // A row of merged empties inside a group is dropped; the rows after it keep their marker
    // and the first row after the group gets none.
    {"merged_groups.xlsx", "", "1 1 2 7 1 3", 6,
     "Region|Manager|Amount\nNorth|Ann|10\n~|Bob|20\n~|Cid|30\n|Dee|40\nSouth|Eve|50"},
    // Columns with no more than row count div 25 values are margins.
    {"sparse_margins.xlsx", "", "1 1 2 30 2 4", 30, "Key|Value|Extra\nk2|2|4\nk3|3|6"},
    {"crafted.xls", "", "1 1 2 6 1 5", 6,
     "Name|Amount|Дата|Rich|SplitМир!\n"
     "Юг.|100|1.5|12.34|\n"
     "~|15/01/2024|15/01/2024 18:00:00|TRUE|#DIV/0!\n"
     "~||||\n"
     "|11/02/1900 12:00:00|from formula|TRUE|#N/A\n" // a date column stays one
     "||Name||"},
    {"biff5_cp1251.xls", "", "0 0 1 3 1 2", 2, "|\nПривет|7.5", "2 2 3 1 1 2"},
    // The same serial numbers in four columns: the first 99 output rows make Day and Edge
    // date columns, from then on, and not Late; a total in the second column is left out.
    {"date_columns.xlsx", "", "1 1 2 102 1 4", 102,
     "Day|Copy|Edge|Late\n11/01/2024|45302|45302|45302\n12/01/2024|45303|45303|45303\n"
     "13/01/2024|45304|45304|45304",
     nullptr,
     "18/04/2024|45400|18/04/2024|45400\n19/04/2024|45401|19/04/2024|45401\n20/04/2024|45402|20/04/2024|45402"},
};

class DocExcelSheetTest : public DocExcelTest, public ::testing::WithParamInterface<TSheetCase>
{};

TEST_P(DocExcelSheetTest, DetectsTheBlockAndFillsTheGrid)
{
    const TSheetCase &c = GetParam();
    TDocExcel doc;
    doc.SetSheetName(QString::fromUtf8(c.Sheet));
    ASSERT_TRUE(doc.LoadFromFile(Fixture(c.File)));
    EXPECT_EQ(BoundsText(doc.HeaderData()), c.Bounds);
    EXPECT_EQ(BoundsText(doc.HeaderDataInitial()), c.Initial ? c.Initial : c.Bounds);
    const TGridArray &grid = doc.GetData();
    EXPECT_EQ(grid.size(), c.Rows);
    const std::string expected = c.Grid;
    EXPECT_EQ(RegionText(grid, int(std::count(expected.begin(), expected.end(), '\n')) + 1), expected);
    if (c.Tail) {
        const std::string tail = c.Tail;
        const int count = int(std::count(tail.begin(), tail.end(), '\n')) + 1;
        EXPECT_EQ(RegionText(grid, -1, int(grid.size()) - count), tail);
    }
    EXPECT_EQ(doc.GetName().toStdString(), c.File);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DocExcelSheetTest, ::testing::ValuesIn(SheetCases));

// ---------------------------------------------------------------- HTML pages under workbook extensions

struct THtmlCase
{
    const char *File;
    const char *Grid;
};

const THtmlCase HtmlCases[] = {
    // The last table; the empty row and the row with another cell count are dropped.
    {"html_cp1251.xls", "Менеджер|Сумма|Город\nИванов|1200,50|Москва\nПетров|<b>830</b>|Тверь &amp; область"},
    {"html_utf8.xlsx", "Name|Value\nÄrger|1\n日本|2"},
};

TEST_F(DocExcelTest, HtmlPagesReadAsTheirLastTable)
{
    for (const THtmlCase &c : HtmlCases) {
        TDocExcel excel;
        ASSERT_TRUE(excel.LoadFromFile(Fixture(c.File))) << c.File;
        EXPECT_EQ(RegionText(excel.GetData()), c.Grid) << c.File;
        EXPECT_FALSE(excel.XLApp()) << c.File; // no workbook was opened
        ASSERT_TRUE(excel.Reload()) << c.File;
        EXPECT_EQ(RegionText(excel.GetData()), c.Grid) << c.File;

        TDocHTML html;
        ASSERT_TRUE(html.LoadFromFile(Fixture(c.File))) << c.File;
        EXPECT_EQ(RegionText(html.GetData()), c.Grid) << c.File;
        ASSERT_TRUE(html.Reload()) << c.File;
        EXPECT_EQ(RegionText(html.GetData()), c.Grid) << c.File;
    }
    TDocHTML cp1251;
    ASSERT_TRUE(cp1251.LoadFromFile(Fixture("html_cp1251.xls")));
    EXPECT_EQ(cp1251.Encoding(), "windows-1251");
}

TEST_F(DocExcelTest, HtmlPageWithoutDeclarationOrWithUnknownCharset)
{
    TDocHTML html;
    EXPECT_EQ(html.Encoding(), "UTF-8");
    EXPECT_FALSE(html.Reload());
    EXPECT_FALSE(html.SilentLoad());
    EXPECT_FALSE(html.LoadFromFile(Fixture("html_no_declaration.xls")));
    EXPECT_TRUE(html.GetData().isEmpty());
    const QString unknown = Files.Write("unknown.xls",
                                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=no-such-set\">"
                                        "<table><tr><td>a</td></tr></table>");
    EXPECT_THROW(html.LoadFromFile(unknown), EEncodingError);
    const QString noTable = Files.Write("notable.xls", "<meta content=\"text/html; charset=utf-8\"><p>none</p>");
    EXPECT_FALSE(html.LoadFromFile(noTable));
}

// ---------------------------------------------------------------- total rows

TEST_F(DocExcelTest, TotalRowsMatchTheWordsAsPlainText)
{
    const struct
    {
        const char *Translation;
        int DataBottom;
    } cases[] = {
        {"Total", 7}, // the trailing rows 8 and 9 only
        {"Итого", 7}, // "Итого (всего):" is no total in this language
        {"Итого (всего)", 4}, // the parentheses are text: "Итого всего" stays data
        {".*", 7}, // not a pattern that takes every row
        {"", 7},
    };
    for (const auto &c : cases) {
        GlobalStrings.Total = QString::fromUtf8(c.Translation);
        TDocExcel doc;
        ASSERT_TRUE(doc.LoadFromFile(Fixture("totals.xlsx"))) << c.Translation;
        EXPECT_EQ(doc.HeaderData().DataBottom, c.DataBottom) << c.Translation;
        EXPECT_EQ(doc.DataBottomAuto(), c.DataBottom) << c.Translation;
        EXPECT_EQ(doc.GetData().size(), c.DataBottom) << c.Translation;
    }

    GlobalStrings.Total = QStringLiteral("Итого");
    const TDocExcel doc;
    const struct
    {
        const char *Text; // as the bottom search passes it: trimmed, lower-cased
        bool Total;
    } texts[] = {{"total", true},  {"total:", true},      {"total  :", true},  {"итого", true},
                 {"итого:", true}, {"total::", false},    {"subtotal", false}, {"total sum", false},
                 {":", false},     {"итого всего", false}};
    for (const auto &t : texts)
        EXPECT_EQ(doc.TotalRegex().match(QString::fromUtf8(t.Text)).hasMatch(), t.Total) << t.Text;
}

// ---------------------------------------------------------------- the rows the dialog chooses

TEST_F(DocExcelTest, DialogBoundsAndTheFallback)
{
    const struct
    {
        const char *Set; // HeaderData as the dialog stores it
        const char *Bounds; // HeaderData after FillAndLoadExcelData
        const char *Grid;
        int RowWidth = 0; // cells of each data row, when not the header's
    } cases[] = {
        // Header from the lower row only; the bottom moved up.
        {"4 4 5 8 1 6", "4 4 5 8 1 6",
         "||Plan|Fact|Plan|Fact\nNorth|Ann|10|11|12|13\n~|Bob|20|21|22|23\n~|Cid|30|31|32|33\nSouth|Dee|40|41|42|43"},
        // Columns 3 to 4 only.
        {"3 4 5 6 3 4", "3 4 5 6 3 4", "Plan, Q1|Fact, Q1\n10|11\n20|21"},
        // The bottom exactly one row above the top: the header alone.
        {"3 4 5 4 1 2", "3 4 5 4 1 2", "Region|Manager"},
        // More than one row above: header rows 0 to 0, data rows 1 to 3.
        {"3 4 5 3 1 2", "0 0 1 3 1 2", "Region|Manager\nSales report 2024|\nRegion|Manager"},
        // No header rows: every column of the width, untitled.
        {"-1 -1 5 6 1 3", "-1 -1 5 6 1 3", "||\nNorth|Ann|10\n~|Bob|20"},
        // A region far past the sheet costs nothing and adds only empty columns; the
        // bottom the dialog set takes the total row too.
        {"3 4 5 2000000000 5 9", "3 4 5 2000000000 5 9",
         "Plan, Q2|Fact, Q2|||\n12|13|||\n22|23|||\n32|33|||\n42|43|||\n52|53|||\n62|63|||\n222|228|||"},
        // The upper row alone: its merged groups take one title each, and the data rows
        // keep the region's full width.
        {"3 3 5 7 1 6", "3 3 5 7 1 6", "Region|Manager|Q1|Q2\nNorth|Ann|10|12\n~|Bob|20|22\n~|Cid|30|32", 6},
    };
    for (const auto &c : cases) {
        TDocExcel doc;
        ASSERT_TRUE(doc.LoadFromFile(Fixture("multi_header.xlsx")));
        const QStringList v = QString::fromUtf8(c.Set).split(' ');
        doc.SetHeaderData({v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt(), v[5].toInt()});
        ASSERT_TRUE(doc.FillAndLoadExcelData()) << c.Set;
        EXPECT_EQ(BoundsText(doc.HeaderData()), c.Bounds) << c.Set;
        EXPECT_EQ(RegionText(doc.GetData()), c.Grid) << c.Set;
        const TGridArray &grid = doc.GetData();
        for (qsizetype i = 1; i < grid.size(); ++i)
            EXPECT_EQ(grid[i].size(), c.RowWidth ? c.RowWidth : grid.first().size()) << c.Set << " row " << i;
    }
}

TEST_F(DocExcelTest, ReloadKeepsChosenRowsWhileTheColumnsStay)
{
    TDocExcel doc;
    ASSERT_TRUE(doc.LoadFromFile(Fixture("multi_header.xlsx")));
    doc.SetHeaderData({4, 4, 6, 8, 1, 6});
    ASSERT_TRUE(doc.FillAndLoadExcelData());
    ASSERT_TRUE(doc.Reload());
    EXPECT_EQ(BoundsText(doc.HeaderData()), "4 4 6 8 1 6");
    EXPECT_EQ(BoundsText(doc.HeaderDataInitial()), "3 4 5 10 1 6");
    EXPECT_EQ(doc.GetData().size(), 4);

    // A bottom below the one found now is pulled up to it.
    doc.SetHeaderData({3, 4, 5, 11, 1, 6});
    ASSERT_TRUE(doc.FillAndLoadExcelData());
    EXPECT_EQ(doc.GetData().size(), 8); // the total row while the dialog's bottom is in force
    ASSERT_TRUE(doc.SilentLoad());
    EXPECT_EQ(BoundsText(doc.HeaderData()), "3 4 5 10 1 6");
    EXPECT_EQ(doc.GetData().size(), 7);

    // Other columns recorded: a fresh detection.
    THeaderData initial = doc.HeaderDataInitial();
    initial.WidthRight = 4;
    doc.SetHeaderDataInitial(initial);
    doc.SetHeaderData({4, 4, 6, 8, 1, 4});
    ASSERT_TRUE(doc.Reload());
    EXPECT_EQ(BoundsText(doc.HeaderData()), "3 4 5 10 1 6");
}

TEST_F(DocExcelTest, SheetNameAndHeaderDataThroughTheInterface)
{
    IDocument doc = std::make_shared<TDocExcel>();
    auto *excel = dynamic_cast<TDocExcel *>(doc.get());
    EXPECT_EQ(excel->SheetName(), "");
    EXPECT_EQ(BoundsText(dynamic_cast<IExcelParameters *>(doc.get())->GetHeaderData()), "-1 -1 0 0 0 0");
    EXPECT_EQ(BoundsText(excel->HeaderDataInitial()), "0 0 0 -1 0 0"); // no detection recorded
    EXPECT_EQ(excel->DataBottomAuto(), -1);
    EXPECT_EQ(doc->GetTypeName(), "DocExcel");
    EXPECT_FALSE(doc->Reload());
    EXPECT_FALSE(excel->FillAndLoadExcelData());

    ASSERT_TRUE(doc->LoadFromFile(Fixture("active_sheet.xlsx")));
    EXPECT_EQ(excel->SheetName(), "Third");
    EXPECT_EQ(BoundsText(dynamic_cast<IExcelParameters *>(doc.get())->GetHeaderData()), "1 1 2 4 1 3");
    EXPECT_EQ(excel->ExcelCols(), 3);

    // The dialog switches sheets through the workbook and searches again.
    ASSERT_TRUE(excel->XLApp()->SetActiveSheetByName("First"));
    excel->SetSheetName("First");
    excel->DoSearchHeaderAndData();
    EXPECT_EQ(BoundsText(excel->HeaderData()), "1 1 2 3 1 2");
    ASSERT_TRUE(excel->FillAndLoadExcelData());
    EXPECT_EQ(RegionText(doc->GetData()), "Key|Value\na|1\nb|2");
    EXPECT_EQ(excel->SheetName(), "First");
}

TEST_F(DocExcelTest, NumbersAndDatesFollowTheFormatSettings)
{
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    FormatSettings().ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    FormatSettings().LongTimeFormat = QStringLiteral("hh:nn");
    TDocExcel doc;
    ASSERT_TRUE(doc.LoadFromFile(Fixture("single_header.xlsx")));
    EXPECT_EQ(RegionText(doc.GetData(), 3),
              "Name|Region|Amount|Date|Moment|Flag|Calc|Note\n"
              "Ann|North|1200,5|2024-01-15|2024-01-15 09:30|TRUE|2401|#N/A\n"
              "Bob|South|830|2024-02-29|2024-02-29|FALSE|text result|a&b");
}

TEST_F(DocExcelTest, MarkerRows)
{
    EXPECT_TRUE(TDocExcel::IsMarkerRow({}));
    EXPECT_TRUE(TDocExcel::IsMarkerRow({MergedCellMarker, MergedCellMarker}));
    EXPECT_FALSE(TDocExcel::IsMarkerRow({MergedCellMarker, QString()}));
    EXPECT_EQ(MergedCellMarker, QStringLiteral("\u00A0 "));
    EXPECT_EQ(TrimBlanks(QStringLiteral(" \t") + MergedCellMarker), QStringLiteral("\u00A0"));
}

// ---------------------------------------------------------------- files that are no workbook

// Everything a load may change, as text.
std::string DocumentState(const TDocExcel &ADoc)
{
    TDocExcel &doc = const_cast<TDocExcel &>(ADoc);
    QStringList columns;
    for (int c : doc.ColIndexes())
        columns << QString::number(c);
    return RegionText(doc.GetData()) + "\nbounds " + BoundsText(doc.HeaderData()) + ", initial " +
        BoundsText(doc.HeaderDataInitial()) +
        QStringLiteral(", auto %1, cols %2 [%3]\n%4 %5 %6 %7")
            .arg(doc.DataBottomAuto())
            .arg(doc.ExcelCols())
            .arg(columns.join(','), doc.FullPath(), doc.GetName(), doc.SheetName(),
                 QString::number(quintptr(doc.XLApp()), 16))
            .toStdString();
}

// Files that are no readable workbook, and one whose date column holds a text-free
// number that is no date (the detection succeeds, the fill fails).
const struct TFailingLoad
{
    const char *File;
    const char *Reason;
} FailingLoads[] = {
    {"corrupt_garbage.xlsx", "Corrupted Excel file"},
    {"corrupt_no_workbook.xlsx", "Corrupted Excel file"},
    {"corrupt_truncated.xlsx", "Corrupted Excel file"},
    {"corrupt_truncated.xls", "Corrupted Excel file"},
    {"corrupt_zip_bomb.xlsx", "Corrupted Excel file"},
    {"corrupt_sector_loop.xls", "Corrupted Excel file"},
    {"html_no_declaration.xls", "Corrupted Excel file"},
    {"missing.xlsx", "Corrupted Excel file"},
    {"bad_date.xlsx", "is not a valid date"},
};

TEST_F(DocExcelTest, FailedLoadsLeaveTheDocumentAsItWas)
{
    for (const TFailingLoad &c : FailingLoads) {
        const QString good = Files.Path("book.xlsx");
        QFile::remove(good);
        ASSERT_TRUE(QFile::copy(Fixture("active_sheet.xlsx"), good));
        TDocExcel doc;
        ASSERT_TRUE(doc.LoadFromFile(good)) << c.File;
        const std::string before = DocumentState(doc);

        EXPECT_FALSE(doc.LoadFromFile(Fixture(c.File))) << c.File;
        EXPECT_TRUE(doc.LoadError().contains(c.Reason)) << c.File << ": " << doc.LoadError().toStdString();
        EXPECT_EQ(DocumentState(doc), before) << c.File;

        // The remembered file turned bad: Reload and SilentLoad fail the same way.
        QFile::remove(good);
        if (QFile::exists(Fixture(c.File)))
            ASSERT_TRUE(QFile::copy(Fixture(c.File), good));
        EXPECT_FALSE(doc.Reload()) << c.File;
        EXPECT_TRUE(doc.LoadError().contains(c.Reason)) << c.File;
        EXPECT_EQ(DocumentState(doc), before) << c.File;
        EXPECT_FALSE(doc.SilentLoad()) << c.File;
        EXPECT_EQ(DocumentState(doc), before) << c.File;
        // The previous workbook is still open.
        EXPECT_TRUE(doc.FillAndLoadExcelData()) << c.File;
        EXPECT_EQ(DocumentState(doc), before) << c.File;
    }
    EXPECT_TRUE(Ui.Calls.isEmpty()); // the caller shows the reason

    GlobalStrings.ErrorXls = QStringLiteral("Файл Excel повреждён");
    TDocExcel doc;
    EXPECT_FALSE(doc.LoadFromFile(Fixture("corrupt_garbage.xlsx")));
    EXPECT_EQ(doc.LoadError(), GlobalStrings.ErrorXls);
    EXPECT_TRUE(doc.FullPath().isEmpty());
    EXPECT_FALSE(doc.XLApp());
    EXPECT_EQ(doc.GetName(), "DocExcel");
    // A success clears the reason of the failure before it.
    ASSERT_TRUE(doc.LoadFromFile(Fixture("active_sheet.xlsx")));
    EXPECT_TRUE(doc.LoadError().isEmpty());
}

// The user sees the one message of a damaged workbook; the log says which guard refused
// the file and in which part.
TEST_F(DocExcelTest, TheLogNamesWhyAWorkbookWasRefused)
{
    const QString logPath = Files.Path("test.log");
    const QString oldLog = AppLog().LogFilePath();
    AppLog().SetLogFilePath(logPath);
    TDocExcel doc;
    const bool loaded = doc.LoadFromFile(Fixture("corrupt_zip_bomb.xlsx"));
    AppLog().SetLogFilePath(oldLog);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(doc.LoadError(), GlobalStrings.ErrorXls.isEmpty() ? "Corrupted Excel file" : GlobalStrings.ErrorXls);
    const QString logged = QString::fromUtf8(ReadTestFile(logPath));
    EXPECT_TRUE(logged.contains("xl/worksheets/sheet1.xml: a part that inflates past the ratio bound"))
        << logged.toStdString();
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

// ---------------------------------------------------------------- through the data manager

class DocExcelManagerTest : public DocExcelTest
{
protected:
    void SetUp() override
    {
        DocExcelTest::SetUp();
        TDataManager::UnInitialize();
        RegisterDocumentTypes();
    }
    void TearDown() override
    {
        TDataManager::UnInitialize();
        DocExcelTest::TearDown();
    }

    QString Copy(const char *AFixture, const QString &AName)
    {
        const QString path = Files.Path(AName);
        EXPECT_TRUE(QFile::copy(Fixture(AFixture), path));
        return path;
    }
};

TEST_F(DocExcelManagerTest, OpensWorkbooksAndPagesByExtensionAndContent)
{
    const struct
    {
        const char *Fixture;
        const char *Name;
        const char *Class;
        int Rows;
    } cases[] = {
        {"single_header.xlsx", "a.xlsx", "TDocExcel", 6}, {"single_header.xls", "b.XLS", "TDocExcel", 2},
        {"single_header.xlsx", "c.xlsm", "TDocExcel", 6}, {"html_cp1251.xls", "d.xls", "TDocHTML", 3},
        {"html_utf8.xlsx", "e.xlsx", "TDocHTML", 3},
    };
    for (const auto &c : cases) {
        IDocument doc;
        ASSERT_TRUE(TDataManager::LoadFromFile(Copy(c.Fixture, c.Name), doc)) << c.Name;
        EXPECT_EQ(doc->ClassName(), c.Class) << c.Name;
        EXPECT_EQ(doc->GetData().size(), c.Rows) << c.Name;
        EXPECT_EQ(doc->GetName(), c.Name) << c.Name;
    }
    EXPECT_TRUE(Ui.Calls.isEmpty());
    TDescription d;
    ASSERT_TRUE(TDataManager::GetDescriptionByClassName("TDocExcel", d));
    EXPECT_EQ(d.Description, "Excel");
    EXPECT_EQ(d.Extension, "*.xls;*.xlsx;*.xlsm");
    EXPECT_EQ(d.SourceType, TSourceType::FileData);
    RegisterDocumentImages();
    EXPECT_EQ(TDataManager::GetImageIdx(TDocExcel::StaticClass()), 42);
}

TEST_F(DocExcelManagerTest, UnreadableFilesAreReportedAsNotLoaded)
{
    const struct
    {
        const char *Fixture;
        const char *Name;
        const char *Reason;
    } cases[] = {
        {"corrupt_truncated.xlsx", "t.xlsx", "Corrupted Excel file"},
        {"corrupt_sector_loop.xls", "s.xls", "Corrupted Excel file"},
        {"html_no_declaration.xls", "h.xls", "Corrupted Excel file"},
        {"bad_date.xlsx", "d.xlsx", "is not a valid date"},
    };
    for (const auto &c : cases) {
        IDocument doc;
        const QString path = Copy(c.Fixture, c.Name);
        const QString shown = LoadFailure(path, doc);
        EXPECT_FALSE(doc) << c.Name;
        EXPECT_TRUE(shown.startsWith("Incorrected file\n" + path + "\nnot loaded!\n")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(c.Reason)) << shown.toStdString();
    }
}

} // namespace
