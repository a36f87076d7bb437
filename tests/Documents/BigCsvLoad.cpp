#include "zkDocCSV.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// Run by bench/csv-load.sh only (disabled in the suite): loads the file named by
// ZK_BIG_CSV and prints the time taken.
TEST(CsvBench, DISABLED_LoadBigFile)
{
    const QString path = qEnvironmentVariable("ZK_BIG_CSV");
    if (path.isEmpty())
        GTEST_SKIP() << "ZK_BIG_CSV not set";
    TDocCSV doc;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(doc.LoadFromFile(path));
    std::printf("rows %lld, columns %lld, %lld ms\n", qlonglong(doc.GetData().size()),
                qlonglong(doc.GetData().first().size()), qlonglong(timer.elapsed()));
}
