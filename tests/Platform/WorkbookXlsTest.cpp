/*
 * Checks the reading of binary .xls workbooks from fixtures: values, formats, merges, dates of
 * both systems, strings in an older code page, and files cut short. Most checks read through the
 * active sheet, so a test must select the sheet it wants first. Dates go from the cell's serial
 * through the workbook's own conversion in MomentOfSerial, so the date system of the file takes
 * part in them.
 */
#include "WorkbookTestUtil.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>

#include <cmath>

namespace {

// Splits the converted value into whole days from 1899-12-30 and a fraction of a day in
// milliseconds. 45306.75 gives 2024-01-15 and 0.75 * 86400000 = 64800000 ms, which is 18:00.
QDateTime MomentOfSerial(const TWorkbook &wb, double ASerial)
{
    const double value = wb.SerialToDateTime(ASerial);
    const double day = std::floor(value);
    // Rounded, not cut: a time such as 09:30 has no exact binary fraction and could otherwise land
    // a millisecond early.
    return QDateTime(QDate(1899, 12, 30).addDays(qint64(day)), QTime(0, 0))
        .addMSecs(qint64(std::llround((value - day) * 86400000.0)));
}

} // namespace

TEST(WorkbookXls, SingleHeaderWrittenByXlwt)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("single_header.xls"));
    ASSERT_EQ(wb.SheetCount(), 2);
    EXPECT_EQ(wb.Sheet(0).Name(), QLatin1String("Data"));
    // The file opens on its second sheet, so cell (1, 1) is "Other sheet" until sheet 0 is
    // selected; the counts and cells below depend on that switch.
    EXPECT_EQ(wb.ActiveSheet(), 1);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Other"));
    EXPECT_EQ(wb.CellValue(1, 1).Text, QLatin1String("Other sheet"));
    wb.SetActiveSheet(0);
    EXPECT_EQ(wb.RowCount(), 5);
    EXPECT_EQ(wb.ColCount(), 6);
    EXPECT_FALSE(wb.DateSystem1904());

    EXPECT_EQ(wb.CellValue(1, 1).Text, QLatin1String("Name"));
    EXPECT_EQ(wb.CellValue(2, 1).Text, QLatin1String("Ann"));
    EXPECT_EQ(wb.CellValue(2, 2).Number, 3);
    EXPECT_EQ(wb.CellValue(3, 2).Number, 70000);
    EXPECT_EQ(wb.CellValue(4, 2).Number, -4);
    EXPECT_EQ(wb.CellValue(2, 3).Number, 1.25);
    EXPECT_EQ(wb.CellValue(4, 3).Number, 1234567.891);
    int format = 0;
    // The third argument receives the index of the cell's format, which FormatHasDateTime and
    // FormatText take; it is filled anew before each question about another cell.
    EXPECT_TRUE(wb.CellValue(2, 2, &format).IsNumber());
    EXPECT_FALSE(wb.FormatHasDateTime(format));
    wb.CellValue(2, 4, &format);
    EXPECT_TRUE(wb.FormatHasDateTime(format)) << wb.FormatText(format).toStdString();
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(2, 4).Number).date(), QDate(2024, 1, 15));
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(3, 4).Number).date(), QDate(2024, 2, 29));
    wb.CellValue(2, 5, &format);
    EXPECT_EQ(wb.FormatText(format), QLatin1String("DD.MM.YYYY HH:MM"));
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(2, 5).Number), QDateTime(QDate(2024, 1, 15), QTime(9, 30)));
    EXPECT_EQ(wb.CellValue(2, 6).Kind, TCellKind::Boolean);
    EXPECT_EQ(wb.CellValue(2, 6).ToString(), QLatin1String("TRUE"));
    EXPECT_EQ(wb.CellValue(3, 6).ToString(), QLatin1String("FALSE"));
    EXPECT_EQ(wb.CellValue(5, 1).Text, QLatin1String("Merged across"));
    // A cell within a merge gives the whole range, here columns 1 to 3 of row 5, and an unmerged
    // cell gives a range of just itself.
    EXPECT_EQ(wb.MergedRange(5, 2), (TCellRange{5, 1, 5, 3}));
    EXPECT_EQ(wb.MergedRange(4, 2), (TCellRange{4, 2, 4, 2}));
}

TEST(WorkbookXls, DateSystem1904)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("dates1904.xls"));
    EXPECT_TRUE(wb.DateSystem1904());
    EXPECT_EQ(wb.CellValue(2, 1).Number, 1);
    // Serial 1 plus 1462 days is 1463, which counted from 1899-12-30 is 1904-01-02; in the 1900
    // system it would be 1900-01-01.
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(2, 1).Number).date(), QDate(1904, 1, 2));
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(3, 1).Number).date(), QDate(2024, 5, 17));
}

// Records xlwt cannot write: strings split across CONTINUE records, cached formula
// results of every kind, RK forms, blanks, errors, a _FilterDatabase name; the
// stream is small enough to live in the mini stream.
TEST(WorkbookXls, CraftedRecords)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("crafted.xls"));
    ASSERT_EQ(wb.SheetCount(), 1);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Crafted"));
    // Kind and formula flag are checked apart: (5, 2) to (5, 5) are formulas with a cached number,
    // text, boolean and error, and (6, 2) is a formula that yields Empty. (4, 2) is Empty as well,
    // but has no formula.
    const struct
    {
        int row, col;
        TCellKind kind;
        const char *text;
        bool formula;
    } cells[] = {
        {1, 1, TCellKind::Text, "Name", false},      {1, 2, TCellKind::Text, "Amount", false},
        {1, 3, TCellKind::Text, "Дата", false},      {1, 4, TCellKind::Text, "Rich", false},
        {1, 5, TCellKind::Text, "SplitМир!", false}, {2, 1, TCellKind::Text, "Юг.", false},
        {2, 2, TCellKind::Number, "100", false},     {2, 3, TCellKind::Number, "1.5", false},
        {2, 4, TCellKind::Number, "12.34", false},   {3, 4, TCellKind::Boolean, "TRUE", false},
        {3, 5, TCellKind::Error, "#DIV/0!", false},  {4, 2, TCellKind::Empty, "", false},
        {5, 2, TCellKind::Number, "42.5", true},     {5, 3, TCellKind::Text, "from formula", true},
        {5, 4, TCellKind::Boolean, "TRUE", true},    {5, 5, TCellKind::Error, "#N/A", true},
        {6, 2, TCellKind::Empty, "", true},          {6, 3, TCellKind::Text, "Name", false},
    };
    for (const auto &c : cells) {
        const TCellValue &v = wb.CellValue(c.row, c.col);
        EXPECT_EQ(v.Kind, c.kind) << c.row << "," << c.col;
        EXPECT_EQ(v.ToString(), QString::fromUtf8(c.text)) << c.row << "," << c.col;
        EXPECT_EQ(v.Formula, c.formula) << c.row << "," << c.col;
    }
    int format = 0;
    // Dates are left out of the table above because their cells are judged by format and calendar
    // day, not by text.
    wb.CellValue(3, 2, &format);
    EXPECT_TRUE(wb.FormatHasDateTime(format));
    EXPECT_EQ(MomentOfSerial(wb, wb.CellValue(3, 2).Number).date(), QDate(2024, 1, 15));
    wb.CellValue(3, 3, &format);
    EXPECT_EQ(wb.FormatText(format), QLatin1String("dd.mm.yyyy"));
    wb.CellValue(2, 2, &format);
    EXPECT_EQ(wb.FormatText(format), QLatin1String("0.00"));
    EXPECT_FALSE(wb.FormatHasDateTime(format));

    // Asked from the middle row of the merge, the range still starts at its top, row 2.
    EXPECT_EQ(wb.MergedRange(3, 1), (TCellRange{2, 1, 4, 1}));
    EXPECT_EQ(wb.AutoFilterRange(), (TCellRange{1, 1, 6, 5}));
    EXPECT_EQ(wb.Sheet(0).Dimension(), (TCellRange{1, 1, 6, 5}));
    EXPECT_EQ(wb.RowCount(), 6);
    EXPECT_EQ(wb.ColCount(), 5);
}

TEST(WorkbookXls, Biff5StringsInTheWorkbookCodePage)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("biff5_cp1251.xls"));
    EXPECT_EQ(wb.ActiveSheetName(), QString::fromUtf8("Лист1"));
    // BIFF5 stores text as single bytes, so these Cyrillic strings come out right only when the
    // file's code page is used to decode them.
    EXPECT_EQ(wb.CellValue(1, 1).Text, QString::fromUtf8("Привет"));
    EXPECT_EQ(wb.CellValue(1, 2).Number, 7.5);
}

// Every cut of a valid file is refused or read, never crashes; most cuts are refused.
TEST(WorkbookXls, TruncatedContainers)
{
    QFile file(WorkbookFixture("crafted.xls"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    int refused = 0;
    // Steps of 97 bytes do not line up with 512-byte sectors, so the cuts fall at many different
    // places within a sector. The uncut file is not among them.
    for (int size = 0; size < whole.size(); size += 97) {
        TWorkbook wb;
        try {
            wb.LoadFromData(whole.left(size));
        } catch (const EWorkbookError &) {
            ++refused;
        }
    }
    // Cuts start at size 0, so more than 20 refusals need a fixture of at least 20 * 97 + 1 = 1941
    // bytes.
    EXPECT_GT(refused, 20);
}
