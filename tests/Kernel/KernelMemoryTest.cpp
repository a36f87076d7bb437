// The memory an analysis takes: estimated from its table and refused beyond the limit,
// and running out while it is built (on the pool's threads too) reported as such, the
// analysis before it kept.

#include "ChildTest.h"
#include "ProjectFixture.h"

#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Settings/zkSettings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>

#include <latch>

#include <malloc.h>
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

// Four text columns of ARows distinct texts each: one cluster per cell, built on as
// many threads as there are columns.
QByteArray DistinctTexts(int ARows)
{
    QByteArray bytes = "A;B;C;D\n";
    bytes.reserve(ARows * 100);
    for (int i = 0; i < ARows; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(8, '0');
        bytes += "north_" + n + "_a;south_" + n + "_b;east_" + n + "_c;west_" + n + "_d\n";
    }
    return bytes;
}

// What the analysis shows: its rows and the clusters of its columns with their counts.
QString AnalysisText(TFinance &AFin)
{
    QStringList lines{QString::number(AFin.Rows())};
    for (const std::unique_ptr<TParameter> &p : AFin.ParametersInitial()) {
        QStringList clusters;
        for (TCluster *c : p->ClustersInitial())
            clusters << c->Name() + QLatin1Char('=') + QString::number(c->CalculateRatioAsDouble(AFin.RatioCount()));
        lines << p->Name() + QLatin1Char(':') + clusters.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

// Sets the limit of the analyses for one test and puts the default back.
struct TAnalysisLimit
{
    explicit TAnalysisLimit(qint64 ABytes) { ReadLimits().AnalysisMemoryBytes = ABytes; }
    ~TAnalysisLimit() { ReadLimits() = TReadLimits(); }
};

} // namespace

TEST_F(ProjectTest, AnAnalysisEstimatedBeyondTheLimitIsRefusedBeforeItIsBuilt)
{
    // The allocator's heaps as the application has them (StartWithLargePages): with a heap
    // per pool thread, what the others reserved before the cap decides whether it fits.
    mallopt(M_ARENA_MAX, HeapArenas());
    std::unique_ptr<TProject> project = Open(WriteCsv("small.csv", "A;B;C;D\na;b;c;d\na;x;c;y\n"));
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    const QString before = AnalysisText(*project->Fin());
    TDocument *document = project->Fin()->Document();
    IDocument big;
    ASSERT_TRUE(TDataManager::LoadFromFile(WriteTestFile(Dir.filePath("big.csv"), DistinctTexts(20000)), big));
    ASSERT_EQ(SettingsShown, 1);
    {
        // 80,000 distinct texts take some 30 MB.
        const TAnalysisLimit limit(10 * TReadLimits::MB);
        try {
            project->LoadFinanceFromDocument(big, true);
            ADD_FAILURE() << "analysed beyond the limit";
        } catch (const EOutOfMemory &e) {
            EXPECT_EQ(e.Message(), "There is not enough memory to analyse big.csv");
        }
        EXPECT_EQ(SettingsShown, 1) << "the options were asked for";
        EXPECT_EQ(AnalysisText(*project->Fin()), before);
        EXPECT_EQ(project->Fin()->Document(), document);
    }
    const TAnalysisLimit limit(100 * TReadLimits::MB);
    EXPECT_EQ(project->LoadFinanceFromDocument(big, true), TFinStatus::FinOk);
    EXPECT_EQ(project->Fin()->Rows(), 20000);
}

TEST_F(ProjectTest, ANewAnalysisEstimatedBeyondTheLimitLeavesAnEmptyKernel)
{
    std::unique_ptr<TProject> project = Open(WriteTestFile(Dir.filePath("big.csv"), DistinctTexts(20000)));
    ASSERT_TRUE(project);
    const TAnalysisLimit limit(10 * TReadLimits::MB);
    try {
        project->UpdateFinance(true);
        ADD_FAILURE() << "analysed beyond the limit";
    } catch (const EOutOfMemory &e) {
        EXPECT_EQ(e.Message(), "There is not enough memory to analyse big.csv");
    }
    EXPECT_EQ(SettingsShown, 0);
    EXPECT_EQ(project->Fin()->Rows(), 0);
    EXPECT_TRUE(project->Fin()->InitialData().isEmpty());
    EXPECT_TRUE(project->Fin()->ParametersInitial().empty());
}

// Run in a child process by the test below: its address space is capped some way above
// what it uses once both tables are read, so building the analysis of the big one runs
// out of memory, on the pool's threads as well as on its own.
TEST_F(ProjectTest, DISABLED_AnalysisWithCappedAddressSpace)
{
    const QString big = qEnvironmentVariable("ZK_CAPPED_ANALYSIS");
    if (big.isEmpty())
        GTEST_SKIP() << "run by KernelMemory.RunningOutGivesTheClearErrorAndKeepsTheAnalysis";
    std::unique_ptr<TProject> project = Open(WriteCsv("small.csv", "A;B;C;D\na;b;c;d\na;x;c;y\n"));
    ASSERT_TRUE(project);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    const QString before = AnalysisText(*project->Fin());
    TDocument *document = project->Fin()->Document();
    IDocument bigDocument;
    ASSERT_TRUE(TDataManager::LoadFromFile(big, bigDocument));

    // The pool's threads are made before the cap: a thread the pool fails to make stays
    // counted as busy, and the pool would wait for it when the program ends.
    QThreadPool *pool = QThreadPool::globalInstance();
    std::latch started(pool->maxThreadCount());
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&started] { started.arrive_and_wait(); });
    started.wait();

    const qint64 used = AddressSpaceBytes();
    ASSERT_GT(used, 0);
    const rlimit cap{rlim_t(used + (128 << 20)), rlim_t(used + (128 << 20))};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);

    const struct
    {
        const char *Case;
        qint64 Limit;
    } cases[] = {
        // A limit far above the cap lets the building start: it runs out on the way.
        {"running out while built", qint64(1) << 50},
        // The limit of the address space left: refused before anything is built.
        {"refused by the estimate", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        const TAnalysisLimit limit(c.Limit);
        try {
            project->LoadFinanceFromDocument(bigDocument, true);
            ADD_FAILURE() << "analysed under the cap";
        } catch (const EOutOfMemory &e) {
            EXPECT_EQ(e.Message(), "There is not enough memory to analyse big.csv");
        }
        EXPECT_EQ(AnalysisText(*project->Fin()), before);
        EXPECT_EQ(project->Fin()->Document(), document);
    }
}

TEST(KernelMemory, RunningOutGivesTheClearErrorAndKeepsTheAnalysis)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a capped address space";
#endif
    QTemporaryDir dir;
    // Large enough that its analysis cannot fit in what the cap leaves (a lean load of
    // 250,000 rows came close to fitting).
    const QString big = WriteTestFile(dir.filePath("big.csv"), DistinctTexts(400000));
    ExpectChildTestPasses(QStringLiteral("ZK_CAPPED_ANALYSIS"), big,
                          QStringLiteral("ProjectTest.DISABLED_AnalysisWithCappedAddressSpace"));
}
