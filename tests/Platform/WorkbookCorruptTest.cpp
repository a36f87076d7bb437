#include "WorkbookTestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

class WorkbookCorrupt : public testing::TestWithParam<const char *>
{
};

// Each damaged file gives the one error, and the workbook open before stays as it was.
TEST_P(WorkbookCorrupt, GivesTheErrorAndKeepsThePreviousWorkbook)
{
    TWorkbook wb;
    wb.Open(WorkbookFixture("multi_header.xlsx"));
    QElapsedTimer timer;
    timer.start();
    try {
        wb.Open(WorkbookFixture(GetParam()));
        FAIL() << "opened " << GetParam();
    } catch (const EWorkbookError &e) {
        EXPECT_EQ(e.Message(), QLatin1String("Corrupted Excel file"));
        EXPECT_EQ(e.ClassName(), QLatin1String("EWorkbookError"));
    }
    EXPECT_LT(timer.elapsed(), 3000);
    ASSERT_EQ(wb.SheetCount(), 1);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Report"));
    EXPECT_EQ(wb.CellValue(11, 3).Number, 210);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookCorrupt,
                         testing::Values("corrupt_truncated.xlsx", "corrupt_no_workbook.xlsx",
                                         "corrupt_garbage.xlsx", "corrupt_zip_bomb.xlsx",
                                         "corrupt_sector_loop.xls", "corrupt_truncated.xls",
                                         "html_cp1251.xls", "no_such_file.xlsx"));

TEST(WorkbookCorruptData, EmptyAndTinyInputs)
{
    for (const QByteArray &data : {QByteArray(), QByteArray("PK\x03\x04"), QByteArray::fromHex("D0CF11E0A1B11AE1"),
                                   QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')}) {
        TWorkbook wb;
        EXPECT_THROW(wb.LoadFromData(data), EWorkbookError) << data.toHex().left(40).constData();
        EXPECT_FALSE(wb.IsOpen());
    }
}

TEST(WorkbookCorruptData, InflateGuardsStopBeforeTheEnd)
{
    // 12 MB of blanks packs to some kB: past the floor, the ratio refuses it.
    const QByteArray sheet = "<worksheet><sheetData>" + QByteArray(12 * 1024 * 1024, ' ') + "</sheetData></worksheet>";
    const QByteArray bomb = XlsxOf(sheet);
    ASSERT_LT(bomb.size(), 1024 * 1024);
    TWorkbook wb;
    EXPECT_THROW(wb.LoadFromData(bomb), EWorkbookError);

    TWorkbookLimits generous;
    generous.MaxInflateRatio = 100000;
    TWorkbook loose(generous);
    EXPECT_NO_THROW(loose.LoadFromData(bomb));

    TWorkbookLimits small;
    small.MaxInflateRatio = 100000;
    small.MaxPartSize = 1024 * 1024;
    TWorkbook tight(small);
    EXPECT_THROW(tight.LoadFromData(bomb), EWorkbookError);
}

TEST(WorkbookCorruptData, FileLargerThanTheLimitIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.xlsx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QFile fixture(WorkbookFixture("single_header.xlsx"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    file.write(fixture.readAll());
    file.close();
    TWorkbookLimits limits;
    limits.MaxFileSize = 1000;
    TWorkbook wb(limits);
    EXPECT_THROW(wb.Open(path), EWorkbookError);
    TWorkbook normal;
    EXPECT_NO_THROW(normal.Open(path));
}
