/*
 * Checks the reading of .xlsx workbooks, first from fixtures and then from small packages built by
 * XlsxOf or ZipOf. ExpectCells compares a list of cells by kind, text, formula flag and whether
 * their format is a date, and DateOfSerial turns serials into calendar days by the workbook's own
 * date system. Tables, filters, counts and cells are read from the active sheet, so switching it
 * changes what they return. The last tests make sure that malformed parts and exceeded bounds
 * leave no open workbook.
 */
#include "WorkbookTestUtil.h"

#include <gtest/gtest.h>

#include <QDate>

#include <cmath>

namespace {

// Keeps the day and drops the time: a converted value of 45306.5 gives 2024-01-15, the same as
// 45306.
QDate DateOfSerial(const TWorkbook &wb, double ASerial)
{
    return QDate(1899, 12, 30).addDays(qint64(std::floor(wb.SerialToDateTime(ASerial))));
}

// One expected cell. The two flags default to false, so a plain value needs only position, kind
// and text.
struct TExpectedCell
{
    int Row;
    int Col;
    TCellKind Kind;
    const char *Text; // ToString()
    bool Formula = false;
    // Whether the cell's number format shows a date or time; the kind stays Number for such cells,
    // since the file stores them as serials.
    bool Date = false;
};

void ExpectCells(const TWorkbook &wb, std::initializer_list<TExpectedCell> ACells)
{
    for (const auto &c : ACells) {
        int format = -1;
        // Positions outside the used range, such as (0, 0) or (7, 1), go through the same checks,
        // so they must give an Empty value and a format that is no date, not an error.
        const TCellValue &v = wb.CellValue(c.Row, c.Col, &format);
        // Adds the position to each failure below, which would otherwise look alike for all cells
        // of the list.
        SCOPED_TRACE(testing::Message() << "cell " << c.Row << "," << c.Col);
        EXPECT_EQ(v.Kind, c.Kind);
        EXPECT_EQ(v.ToString(), QString::fromUtf8(c.Text));
        EXPECT_EQ(v.Formula, c.Formula);
        EXPECT_EQ(wb.FormatHasDateTime(format), c.Date) << wb.FormatText(format).toStdString();
    }
}

} // namespace

TEST(WorkbookXlsx, SingleHeaderWithSharedStringsFormulasAndDates)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("single_header.xlsx"));
    ASSERT_EQ(wb.SheetCount(), 1);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Data"));
    EXPECT_EQ(wb.RowCount(), 6);
    EXPECT_EQ(wb.ColCount(), 8);
    EXPECT_FALSE(wb.DateSystem1904());
    EXPECT_EQ(wb.Sheet(0).Dimension(), (TCellRange{1, 1, 6, 8}));
    using K = TCellKind;
    // A formula cell takes the kind of its cached result, and without one it is Empty while its
    // Formula flag stays true. Texts show the 15-digit form of numbers, so the time 09:30 on day
    // 45306 reads 45306.3958333333.
    ExpectCells(wb,
                {
                    {1, 1, K::Text, "Name"},
                    {1, 2, K::Text, "Region"}, // rich runs joined, phonetic guide left out
                    {2, 3, K::Number, "1200.5"},
                    {2, 4, K::Number, "45306", false, true}, // built-in 14
                    {2, 5, K::Number, "45306.3958333333", false, true}, // custom dd.mm.yyyy hh:mm
                    {2, 6, K::Boolean, "TRUE"},
                    {3, 6, K::Boolean, "FALSE"},
                    {2, 7, K::Number, "2401", true},
                    {3, 7, K::Text, "text result", true},
                    {4, 7, K::Boolean, "TRUE", true},
                    {5, 7, K::Error, "#DIV/0!", true},
                    {6, 7, K::Empty, "", true}, // a formula without a cached result
                    {2, 8, K::Error, "#N/A"},
                    {3, 8, K::Text, "a&b"}, // _x0026_ escape
                    {6, 1, K::Text, "Eve"}, // an inline string
                    {6, 3, K::Number, "1E20"},
                    {7, 1, K::Empty, ""},
                    {0, 0, K::Empty, ""},
                });
    // The argument is the index of a cell format in the workbook, not a number format id: index 1
    // leads to the built-in format 14, mm-dd-yy.
    EXPECT_EQ(wb.FormatText(1), QLatin1String("mm-dd-yy"));
    EXPECT_EQ(wb.FormatText(2), QLatin1String("dd.mm.yyyy hh:mm"));
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(2, 4).Number), QDate(2024, 1, 15));
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(3, 4).Number), QDate(2024, 2, 29));
    // These two lie on either side of the 29 February 1900 that only the serial numbering knows,
    // where the conversion changes its offset.
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(4, 4).Number), QDate(1900, 1, 1));
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(4, 5).Number), QDate(1900, 3, 1));
    EXPECT_EQ(wb.TableCount(), 0);
    EXPECT_TRUE(wb.AutoFilterRange().IsEmpty());
}

TEST(WorkbookXlsx, TitleRowsTwoLevelHeaderMergesAndTotals)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("multi_header.xlsx"));
    EXPECT_EQ(wb.RowCount(), 11);
    EXPECT_EQ(wb.ColCount(), 6);
    using K = TCellKind;
    // Only the top left cell of a merge holds the value: (3, 3) is "Q1", while (3, 4), in the same
    // merge, and (6, 1), inside the merge of rows 5 to 7, are Empty.
    ExpectCells(wb,
                {
                    {1, 1, K::Text, "Sales report 2024"},
                    {2, 1, K::Empty, ""},
                    {3, 3, K::Text, "Q1"},
                    {3, 4, K::Empty, ""},
                    {4, 4, K::Text, "Fact"},
                    {6, 1, K::Empty, ""},
                    {11, 1, K::Text, "Total:"},
                    {11, 3, K::Number, "210", true},
                });
    // Ranges are written as top, left, bottom, right. The cells asked for are mostly not the top
    // left ones, as with (10, 1), which must find rows 8 to 10. (4, 4) and (11, 1) are not merged
    // and give themselves.
    const struct
    {
        int row, col;
        TCellRange range;
    } merges[] = {
        {3, 1, {3, 1, 4, 1}},   {4, 1, {3, 1, 4, 1}}, {3, 4, {3, 3, 3, 4}},
        {3, 5, {3, 5, 3, 6}},   {5, 1, {5, 1, 7, 1}}, {7, 1, {5, 1, 7, 1}},
        {10, 1, {8, 1, 10, 1}}, {4, 4, {4, 4, 4, 4}}, {11, 1, {11, 1, 11, 1}},
    };
    for (const auto &m : merges)
        EXPECT_EQ(wb.MergedRange(m.row, m.col), m.range) << m.row << "," << m.col;
    // The sheet has six merges, of which the table above touches five.
    EXPECT_EQ(wb.Sheet(0).MergedRanges().size(), 6u);
}

TEST(WorkbookXlsx, EmptyMarginsAnd1904Dates)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("margins_1904.xlsx"));
    EXPECT_TRUE(wb.DateSystem1904());
    // The counts are the last used row and column, not the number of filled ones: the data starts
    // at row 4, column 3, and the empty margin before it is included.
    EXPECT_EQ(wb.RowCount(), 7);
    EXPECT_EQ(wb.ColCount(), 5);
    using K = TCellKind;
    // 1.5 under [h]:mm is 36 hours of elapsed time and counts as a date format, while 0.25 without
    // such a format is a plain number.
    ExpectCells(wb,
                {
                    {1, 1, K::Empty, ""},
                    {4, 2, K::Empty, ""},
                    {4, 3, K::Text, "Day"},
                    {5, 3, K::Number, "0", false, true},
                    {5, 4, K::Number, "1.5", false, true}, // [h]:mm
                    {5, 5, K::Number, "0.25", false, false},
                });
    // Serial 0 is a valid day in the 1904 system: 0 + 1462 days from 1899-12-30 is 1904-01-01.
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(5, 3).Number), QDate(1904, 1, 1));
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(6, 3).Number), QDate(2024, 5, 17));
    EXPECT_EQ(DateOfSerial(wb, wb.CellValue(7, 3).Number), QDate(2000, 2, 29));
}

TEST(WorkbookXlsx, ActiveHiddenSheetsTablesAndAutofilter)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("active_sheet.xlsx"));
    ASSERT_EQ(wb.SheetCount(), 3);
    EXPECT_EQ(wb.ActiveSheet(), 2);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Third"));
    EXPECT_EQ(wb.Sheet(0).Visibility(), TSheetVisibility::Visible);
    EXPECT_EQ(wb.Sheet(1).Visibility(), TSheetVisibility::Hidden);
    EXPECT_EQ(wb.TableCount(), 1);
    EXPECT_EQ(wb.TableRange(0), (TCellRange{1, 1, 4, 3}));
    // An index past the last table gives an empty range and does not throw.
    EXPECT_TRUE(wb.TableRange(1).IsEmpty());
    EXPECT_TRUE(wb.AutoFilterRange().IsEmpty());
    EXPECT_EQ(wb.CellValue(4, 3).Number, 30);

    // An unknown name returns false and leaves the active sheet where it was.
    EXPECT_FALSE(wb.SetActiveSheetByName(QStringLiteral("Nope")));
    EXPECT_EQ(wb.ActiveSheet(), 2);
    ASSERT_TRUE(wb.SetActiveSheetByName(QStringLiteral("first")));
    EXPECT_EQ(wb.ActiveSheet(), 0);
    // The filter and the tables follow the active sheet: the third sheet has one table and no
    // filter, the first has a filter and no table.
    EXPECT_EQ(wb.AutoFilterRange(), (TCellRange{1, 1, 3, 2}));
    EXPECT_EQ(wb.TableCount(), 0);
    EXPECT_EQ(wb.CellValue(2, 1).Text, QLatin1String("a"));
}

TEST(WorkbookXlsx, CellsWithoutReferencesIsoDatesAndRepeatedCells)
{
    // A cell without a reference takes the place after the one before it, so row 1 fills A1 and
    // B1, and the 7 after C5 lands in D5. The second C5 then replaces the date with 8. D5 is the
    // rightmost cell, hence 4 columns.
    const QByteArray sheet = "<row><c><v>1</v></c><c t=\"inlineStr\"><is><r><t>x</t></r><r><t>y</t></r></is></c></row>"
                             "<row r=\"5\"><c r=\"C5\" t=\"d\"><v>2024-01-15T12:00:00</v></c><c><v>7</v></c>"
                             "<c r=\"C5\"><v>8</v></c></row>";
    TWorkbook wb;
    wb.LoadFromData(XlsxOf(sheet));
    EXPECT_EQ(wb.CellValue(1, 1).Number, 1);
    EXPECT_EQ(wb.CellValue(1, 2).Text, QLatin1String("xy"));
    EXPECT_EQ(wb.CellValue(5, 3).Number, 8); // the later record of C5
    EXPECT_EQ(wb.CellValue(5, 4).Number, 7);
    EXPECT_EQ(wb.RowCount(), 5);
    EXPECT_EQ(wb.ColCount(), 4);

    // The ISO date above was overwritten, so it is read here alone: noon on 2024-01-15 becomes the
    // serial 45306.5.
    TWorkbook dates;
    dates.LoadFromData(XlsxOf("<row r=\"1\"><c r=\"A1\" t=\"d\"><v>2024-01-15T12:00:00</v></c></row>"));
    EXPECT_DOUBLE_EQ(dates.CellValue(1, 1).Number, 45306.5);
}

TEST(WorkbookXlsx, StylesMapCellFormatsToNumberFormats)
{
    // A cell's s attribute counts through cellXfs alone: 0 is General, 1 the custom format 170, 2
    // the built-in 4, and 3 an id without a definition. Were the cellStyleXfs entry counted too,
    // index 0 would be the date format 14 and the check of FormatHasDateTime(0) would fail.
    const QByteArray styles = "<numFmts><numFmt numFmtId=\"170\" formatCode=\"[$-419]d mmmm yyyy\"/></numFmts>"
                              "<cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                              "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/><xf numFmtId=\"4\"/>"
                              "<xf numFmtId=\"999\"/></cellXfs>";
    TWorkbook wb;
    wb.LoadFromData(XlsxOf("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>", {}, styles));
    int format = -1;
    wb.CellValue(1, 1, &format);
    EXPECT_EQ(format, 1);
    EXPECT_TRUE(wb.FormatHasDateTime(1));
    EXPECT_EQ(wb.FormatText(1), QLatin1String("[$-419]d mmmm yyyy"));
    EXPECT_FALSE(wb.FormatHasDateTime(0));
    EXPECT_EQ(wb.FormatText(2), QLatin1String("#,##0.00"));
    EXPECT_EQ(wb.FormatText(3), QLatin1String("General")); // an id no one defined
    // An index beyond the four cell formats falls back to General as well.
    EXPECT_EQ(wb.FormatText(77), QLatin1String("General"));
}

TEST(WorkbookXlsx, MalformedPartsAndBoundsAreCorrupt)
{
    QByteArray deep = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    // Wraps the row in 200 nested elements, which is well-formed XML, so only a bound on depth can
    // refuse it.
    for (int i = 0; i < 200; ++i)
        deep = "<extLst>" + deep + "</extLst>";
    // XFE is one column past XFD, the last that the format allows, and "1,5" is no number because
    // the file format uses a point whatever the locale. The package of the missing sheet is made
    // with ZipOf, since XlsxOf would add the sheet part by itself.
    const struct
    {
        const char *what;
        QByteArray package;
    } cases[] = {
        {"DTD", XlsxOf("<!DOCTYPE w [<!ENTITY a \"aaaa\">]><worksheet><sheetData/></worksheet>")},
        {"deep nesting", XlsxOf("<worksheet>" + deep + "</worksheet>")},
        {"shared string out of range",
         XlsxOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>", "<si><t>a</t></si>")},
        {"bad reference", XlsxOf("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>")},
        {"column past XFD", XlsxOf("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")},
        {"bad number", XlsxOf("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")},
        {"unclosed element", XlsxOf("<worksheet><sheetData><row>")},
        {"sheet part missing",
         ZipOf({{"xl/workbook.xml",
                 "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\" "
                 "xmlns:r=\"http://r\"/></sheets></workbook>"}})},
        {"no sheets", XlsxOf("", {}, {}, "<workbook><sheets/></workbook>")},
    };
    for (const auto &c : cases) {
        // A new workbook for each case, so that IsOpen() being false afterwards speaks for this
        // package alone.
        TWorkbook wb;
        try {
            wb.LoadFromData(c.package);
            ADD_FAILURE() << c.what << " was read";
        } catch (const EWorkbookError &e) {
            // The user-facing message is the same for all these cases; what differs is the reason,
            // which the corrupt file tests check.
            EXPECT_EQ(e.Message(), CorruptedExcelFileMessage) << c.what;
        }
        EXPECT_FALSE(wb.IsOpen()) << c.what;
    }
}

TEST(WorkbookXlsx, CellCountIsBounded)
{
    TWorkbookLimits limits;
    // Four cells break a bound of three. The same workbook then loads one cell, so a refused load
    // neither uses up the bound nor makes the object unusable.
    limits.MaxCells = 3;
    TWorkbook wb(limits);
    const QByteArray four = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>1</v></c>"
                            "<c r=\"C1\"><v>1</v></c><c r=\"D1\"><v>1</v></c></row>";
    EXPECT_THROW(wb.LoadFromData(XlsxOf(four)), EWorkbookError);
    EXPECT_NO_THROW(wb.LoadFromData(XlsxOf("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
}
