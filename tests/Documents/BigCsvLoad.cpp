#include "Documents/zkDocCSV.h"

#include "Platform/Exception.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

qint64 HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

} // namespace

// Run by the scripts in bench/ only (disabled in the suite): loads the file named by
// ZK_BIG_CSV and prints the time taken and the heap the loaded table holds.
TEST(CsvBench, DISABLED_LoadBigFile)
{
    const QString path = qEnvironmentVariable("ZK_BIG_CSV");
    if (path.isEmpty())
        GTEST_SKIP() << "ZK_BIG_CSV not set";
    if (qEnvironmentVariableIsSet("ZK_CSV_MAX_TABLE_MB"))
        TDocCSV::Limits().MaxTableMemory = qEnvironmentVariableIntValue("ZK_CSV_MAX_TABLE_MB") * qint64(1 << 20);
    const qint64 heapBefore = HeapInUse();
    TDocCSV doc;
    QElapsedTimer timer;
    timer.start();
    try {
        ASSERT_TRUE(doc.LoadFromFile(path));
    } catch (const Exception &e) {
        std::printf("refused after %lld ms: %s\n", qlonglong(timer.elapsed()), qPrintable(e.Message()));
        return;
    }
    const qint64 rows = doc.GetData().size();
    const qint64 heap = HeapInUse() - heapBefore;
    std::printf("rows %lld, columns %lld, %lld ms, table heap %lld MB, %.1f bytes per row\n", qlonglong(rows),
                qlonglong(doc.GetData().first().size()), qlonglong(timer.elapsed()), qlonglong(heap >> 20),
                double(heap) / double(rows));
}
