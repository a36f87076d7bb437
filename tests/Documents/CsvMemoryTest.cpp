#include "ChildTest.h"
#include "CsvTestHelpers.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkDocumentKinds.h"
#include "FakeUserInterface.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "LoadFailure.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>

#include <latch>

#include <sys/resource.h>

namespace {

// The process's address space now, from /proc.
qint64 AddressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression vm(QStringLiteral("^VmSize:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = vm.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() * 1024 : -1;
}

// Two million distinct values of 14 digits (30 MB): read as bytes, then some 72 MB as
// the table of distinct texts.
QByteArray ManyDistinctLines()
{
    QByteArray bytes;
    bytes.reserve(30 << 20);
    for (int i = 0; i < 2000000; ++i)
        bytes += QByteArray::number(qint64(i) * 7919 + 10000000000000LL) + '\n';
    return bytes;
}

} // namespace

// Run in a child process by the test below: its address space is capped 64 MB above
// what it uses, so the load runs out of memory while it builds the table.
TEST(CsvMemoryChild, DISABLED_LoadWithCappedAddressSpace)
{
    const QString big = qEnvironmentVariable("ZK_CAPPED_CSV");
    if (big.isEmpty())
        GTEST_SKIP() << "run by CsvMemory.RunningOutGivesTheClearErrorAndKeepsTheDocument";
    TTempFiles files;
    FakeUserInterface ui;
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    TDataManager::UnInitialize();
    RegisterDocumentTypes();
    TDocCSV doc;
    ASSERT_TRUE(doc.LoadFromFile(files.Write("good.csv", "a;b\n1;2\n3;4\n")));

    // The pool's threads are made before the cap: a thread the pool fails to make stays
    // counted as busy, and the pool would wait for it when the program ends.
    QThreadPool *pool = QThreadPool::globalInstance();
    std::latch started(pool->maxThreadCount());
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&started] { started.arrive_and_wait(); });
    started.wait();

    const qint64 used = AddressSpaceBytes();
    ASSERT_GT(used, 0);
    const rlimit cap{rlim_t(used + (64 << 20)), rlim_t(used + (64 << 20))};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    try {
        doc.LoadFromFile(big);
        ADD_FAILURE() << "loaded under the cap";
    } catch (const EOutOfMemory &e) {
        EXPECT_EQ(e.Message(), "There is not enough memory to open big.csv");
    }
    EXPECT_EQ(GridText(doc.GetData()), "a|b\n1|2\n3|4");
    EXPECT_TRUE(doc.FullPath().endsWith("good.csv"));

    IDocument opened;
    EXPECT_EQ(LoadFailure(big, opened),
              "Incorrected file\n" + big + "\nnot loaded!\nThere is not enough memory to open big.csv");
    EXPECT_FALSE(opened);
    TDataManager::UnInitialize();
}

TEST(CsvMemory, RunningOutGivesTheClearErrorAndKeepsTheDocument)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a capped address space";
#endif
    TTempFiles files;
    const QString big = files.Write("big.csv", ManyDistinctLines());
    ExpectChildTestPasses(QStringLiteral("ZK_CAPPED_CSV"), big,
                          QStringLiteral("CsvMemoryChild.DISABLED_LoadWithCappedAddressSpace"));
}
