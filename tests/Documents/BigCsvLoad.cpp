#include "Documents/zkDocCSV.h"

#include "Platform/Exception.h"

#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <malloc.h>

namespace {

qint64 HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}

// Times the reports of the load: how many and the longest wait for the next one.
class TTimedFeedback final : public TFeedback
{
public:
    TTimedFeedback() : TFeedback(false) { FTimer.start(); }
    int Reports = 0;
    qint64 LongestGapMs = 0;
    double LongestGapFrom = 0;

protected:
    void Report() override
    {
        const qint64 gap = FTimer.restart();
        if (gap > LongestGapMs) {
            LongestGapMs = gap;
            LongestGapFrom = FLast;
        }
        FLast = Progress();
        ++Reports;
    }

private:
    QElapsedTimer FTimer;
    double FLast = 0;
};

} // namespace

// Run by the scripts in bench/ only (disabled in the suite): loads the file named by
// ZK_BIG_CSV (on ZK_CSV_THREADS threads, when set) and prints the time taken and the heap the loaded table holds.
TEST(CsvBench, DISABLED_LoadBigFile)
{
    const QString path = qEnvironmentVariable("ZK_BIG_CSV");
    if (path.isEmpty())
        GTEST_SKIP() << "ZK_BIG_CSV not set";
    if (qEnvironmentVariableIsSet("ZK_CSV_THREADS"))
        QThreadPool::globalInstance()->setMaxThreadCount(qEnvironmentVariableIntValue("ZK_CSV_THREADS"));
    if (qEnvironmentVariableIsSet("ZK_CSV_MAX_TABLE_MB"))
        TDocCSV::Limits().MaxTableMemory = qEnvironmentVariableIntValue("ZK_CSV_MAX_TABLE_MB") * qint64(1 << 20);
    const qint64 heapBefore = HeapInUse();
    TDocCSV doc;
    TTimedFeedback feedback;
    doc.SetFeedback(&feedback);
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
    feedback.Finish();
    std::printf("progress reports %d, longest gap %lld ms (after %.1f %%)\n", feedback.Reports,
                qlonglong(feedback.LongestGapMs), feedback.LongestGapFrom);
}
