/*
 * Feeds damaged, oversized and tiny inputs to TWorkbook and checks that they are refused with an
 * EWorkbookError, whose Reason() is compared with the guard expected to fire. Damaged fixtures run
 * as a parameterized test over an already open workbook, while smaller cases build their packages
 * in memory with XlsxOf and pass through RefusalOf, which turns the exception into its reason.
 * Tests of limits load the same data again under looser limits, to show that the limit alone
 * caused the refusal. The memory test works in two halves: a normal test starts a child process,
 * and only the child lowers its own address space limit.
 */
#include "ChildTest.h"
#include "Platform/Workbook/HtmlTable.h"
#include "WorkbookTestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

struct TCorruptCase
{
    const char *File;
    const char *Reason; // which guard refused it, and where
};

// googletest finds this overload by argument-dependent lookup and prints the file name for a
// failing parameter; without it the struct would be shown as raw bytes.
void PrintTo(const TCorruptCase &c, std::ostream *os)
{
    *os << c.File;
}

class WorkbookCorrupt : public testing::TestWithParam<TCorruptCase>
{};

// Each damaged file gives the one error with its reason, and the workbook open before
// stays as it was.
TEST_P(WorkbookCorrupt, GivesTheErrorAndKeepsThePreviousWorkbook)
{
    TWorkbook wb;
    // This first workbook is the state that has to survive: the checks after the catch read its
    // sheet name and its total again.
    wb.Open(WorkbookFixture("multi_header.xlsx"));
    QElapsedTimer timer;
    timer.start();
    try {
        wb.Open(WorkbookFixture(GetParam().File));
        // FAIL() returns from the test, so a file that opens by mistake does not go on to the
        // checks of the old workbook.
        FAIL() << "opened " << GetParam().File;
    } catch (const EWorkbookError &e) {
        EXPECT_EQ(e.Message(), QLatin1String("Corrupted Excel file"));
        EXPECT_EQ(e.ClassName(), QLatin1String("EWorkbookError"));
        // Only the start is compared, because some reasons go on with details, as "cannot be
        // opened: " does.
        EXPECT_TRUE(e.Reason().startsWith(QLatin1String(GetParam().Reason))) << e.Reason().toStdString();
    }
    // A time bound on the refusal, so that a looping sector chain or a part that inflates hugely
    // has to be stopped early, not worked through.
    EXPECT_LT(timer.elapsed(), 3000);
    // ASSERT, because the lines below read the active sheet and mean nothing when the workbook was
    // lost.
    ASSERT_EQ(wb.SheetCount(), 1);
    EXPECT_EQ(wb.ActiveSheetName(), QLatin1String("Report"));
    EXPECT_EQ(wb.CellValue(11, 3).Number, 210);
}

// The content decides, not the extension: html_cp1251.xls is an HTML page and is refused here,
// though ParseHtmlTableFile reads the same fixture.
const TCorruptCase CorruptCases[] = {
    {"corrupt_truncated.xlsx", "not a readable zip package"},
    {"corrupt_no_workbook.xlsx", "no workbook part"},
    {"corrupt_garbage.xlsx", "neither a zip package nor a compound file"},
    {"corrupt_zip_bomb.xlsx", "xl/worksheets/sheet1.xml: a part that inflates past the ratio bound"},
    {"corrupt_sector_loop.xls", "compound file: a sector chain that loops or leaves the file"},
    {"corrupt_truncated.xls", "compound file: a sector past the end of the file"},
    {"html_cp1251.xls", "neither a zip package nor a compound file"},
    {"no_such_file.xlsx", "cannot be opened: "},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookCorrupt, testing::ValuesIn(CorruptCases));

TEST(WorkbookCorruptData, EmptyAndTinyInputs)
{
    // An empty array, a bare 4-byte zip signature, a bare 8-byte compound file signature, and that
    // signature with 600 zero bytes after it, 608 in all. A matching signature alone must not be
    // enough to open.
    for (const QByteArray &data : {QByteArray(), QByteArray("PK\x03\x04"), QByteArray::fromHex("D0CF11E0A1B11AE1"),
                                   QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(600, '\0')}) {
        TWorkbook wb;
        EXPECT_THROW(wb.LoadFromData(data), EWorkbookError) << data.toHex().left(40).constData();
        EXPECT_FALSE(wb.IsOpen());
    }
}

namespace {

// The reason of the refusal of `data`; empty when it loaded.
QString RefusalOf(TWorkbook &wb, const QByteArray &AData)
{
    // Only EWorkbookError is turned into a reason; another exception type leaves the helper and
    // fails the calling test.
    try {
        wb.LoadFromData(AData);
    } catch (const EWorkbookError &e) {
        return e.Reason();
    }
    return {};
}

} // namespace

TEST(WorkbookCorruptData, InflateGuardsStopBeforeTheEnd)
{
    // 12 MB of blanks packs to some kB: past the floor, the ratio refuses it.
    const QByteArray sheet = "<worksheet><sheetData>" + QByteArray(12 * 1024 * 1024, ' ') + "</sheetData></worksheet>";
    const QByteArray bomb = XlsxOf(sheet);
    // Under 1 MB packed against 12 MB of content means a ratio above 12 to 1; without this the
    // ratio guard might have nothing to refuse.
    ASSERT_LT(bomb.size(), 1024 * 1024);
    TWorkbook wb;
    EXPECT_EQ(RefusalOf(wb, bomb), "xl/worksheets/sheet1.xml: a part that inflates past the ratio bound");

    TWorkbookLimits generous;
    // With the ratio bound raised the same bytes load, so the sheet itself is valid and the
    // refusal above came from the ratio.
    generous.MaxInflateRatio = 100000;
    TWorkbook loose(generous);
    EXPECT_NO_THROW(loose.LoadFromData(bomb));

    TWorkbookLimits small;
    // The ratio is raised here too, so that the 1 MB part bound is the guard that the 12 MB sheet
    // meets.
    small.MaxInflateRatio = 100000;
    small.MaxPartSize = 1024 * 1024;
    TWorkbook tight(small);
    EXPECT_EQ(RefusalOf(tight, bomb), "xl/worksheets/sheet1.xml: a part larger than the part bound");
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
    // Closing flushes the copy to disk before Open reads it by path.
    file.close();
    TWorkbookLimits limits;
    limits.MaxFileSize = 1000;
    TWorkbook wb(limits);
    try {
        wb.Open(path);
        ADD_FAILURE() << "opened";
    } catch (const EWorkbookError &e) {
        EXPECT_EQ(e.Reason(), "larger than the file bound of 1000 bytes");
    }
    // The default limits accept the same copy, which shows that the 1000-byte bound refused it and
    // not a bad copy.
    TWorkbook normal;
    EXPECT_NO_THROW(normal.Open(path));
}

// The reason names the guard and the part, so the log tells why a file was refused.
TEST(WorkbookCorruptData, ReasonsNameTheGuardAndThePart)
{
    const struct
    {
        QByteArray Data;
        const char *Reason;
    } cases[] = {
        {XlsxOf("<row><c><v>1</v></row>"), "xl/worksheets/sheet1.xml: malformed XML at line 1: "},
        {XlsxOf("<!DOCTYPE x [<!ENTITY e \"x\">]><worksheet/>"), "xl/worksheets/sheet1.xml: a DTD or entity reference"},
        {XlsxOf("<row><c r=\"A0\"><v>1</v></c></row>"), "xl/worksheets/sheet1.xml: a malformed cell reference"},
        {XlsxOf("<row><c t=\"s\"><v>3</v></c></row>", "<si><t>a</t></si>"),
         "xl/worksheets/sheet1.xml: a shared string index past the list"},
        {XlsxOf("<row/>", {}, {}, "<book/>"), "xl/workbook.xml: no workbook element"},
    };
    for (const auto &c : cases) {
        TWorkbook wb;
        const QString reason = RefusalOf(wb, c.Data);
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.Reason))) << c.Reason << " / " << reason.toStdString();
    }
}

namespace {

// Takes the process's virtual size from the VmSize line, given in kB: 2000 kB becomes 2048000
// bytes. Gives -1 when the file cannot be opened or has no such line, which the caller catches
// with its check for a value above 0.
qint64 AddressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ match at the start of a line inside the text, not just at its very
    // beginning.
    const QRegularExpression vm(QStringLiteral("^VmSize:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = vm.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

} // namespace

// Run in a child by the test below: a small workbook and a small HTML page open with the
// address space capped 64 MB above what the process uses, far below the file bounds.
TEST(WorkbookMemoryChild, DISABLED_SmallFilesOpenWithCappedAddressSpace)
{
    // The limit set below lasts for the rest of the process, so a run that merely includes
    // disabled tests must stop here before it caps itself.
    if (qEnvironmentVariableIsEmpty("ZK_CAPPED_WORKBOOK"))
        GTEST_SKIP() << "run by WorkbookMemory.ReadingAFileTakesMemoryByItsSizeNotByTheBound";
    const QString html = WorkbookFixture("html_cp1251.xls");
    std::vector<QStringList> rows;
    {
        // Both readers run once before the measurement, so whatever they leave loaded or mapped is
        // already part of `used` and does not eat into the 64 MB.
        TWorkbook warm;
        warm.Open(WorkbookFixture("multi_header.xlsx"));
        ASSERT_TRUE(ParseHtmlTableFile(html, "windows-1251", rows));
    }
    const qint64 used = AddressSpaceBytes();
    ASSERT_GT(used, 0);
    // Soft and hard limit are set alike, to `used` plus 67108864 bytes. An unprivileged process
    // cannot raise its hard limit again, which is why this needs a child.
    const rlimit cap{rlim_t(used + (64 << 20)), rlim_t(used + (64 << 20))};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    TWorkbook wb;
    wb.Open(WorkbookFixture("multi_header.xlsx"));
    EXPECT_EQ(wb.CellValue(11, 3).Number, 210);
    // The rows of the warm-up parse are dropped, so the count of 3 can only come from the parse
    // under the cap.
    rows.clear();
    EXPECT_TRUE(ParseHtmlTableFile(html, "windows-1251", rows));
    EXPECT_EQ(rows.size(), 3u);
}

TEST(WorkbookMemory, ReadingAFileTakesMemoryByItsSizeNotByTheBound)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a capped address space";
#endif
    // The variable must be the one the child test looks for, and the name must match that test in
    // full, DISABLED_ prefix included.
    ExpectChildTestPasses(QStringLiteral("ZK_CAPPED_WORKBOOK"), QStringLiteral("1"),
                          QStringLiteral("WorkbookMemoryChild.DISABLED_SmallFilesOpenWithCappedAddressSpace"));
}
