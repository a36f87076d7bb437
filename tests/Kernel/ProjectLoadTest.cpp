// From a data file to a project with its analysis and back through a project file:
// per-cluster figures against figures computed from the CSV text.

#include "ProjectFixture.h"
#include "SalesTable.h"
#include "Timing.h"

#include <QDir>
#include <QThreadPool>

#include <algorithm>

#include <functional>

namespace {

struct ColumnKey
{
    const char *Column;
    std::function<QString(const SalesRow &)> Key;
};

const std::vector<ColumnKey> &TextColumns()
{
    static const std::vector<ColumnKey> columns = {
        {"Manager", [](const SalesRow &r) { return r.Manager; }},
        {"Region", [](const SalesRow &r) { return r.Region; }},
        {"Channel", [](const SalesRow &r) { return r.Channel; }},
    };
    return columns;
}

// Every text cluster of the kernel against the figures of the CSV text.
void ExpectClusterFigures(TFinance &AFin, const QList<SalesRow> &ARows, QDate ACurFrom, QDate ACurTo, QDate ABaseFrom,
                          QDate ABaseTo)
{
    for (const ColumnKey &column : TextColumns()) {
        SCOPED_TRACE(column.Column);
        const auto expected = ExpectedFigures(ARows, column.Key, ACurFrom, ACurTo, ABaseFrom, ABaseTo);
        TParameter *p = AFin.FindParameterFromInitial(QString::fromLatin1(column.Column));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->ClustersInitial().size(), expected.size());
        for (TCluster *c : p->ClustersInitial()) {
            SCOPED_TRACE(c->Name().toStdString());
            const auto it = expected.find(c->Name().toCaseFolded());
            ASSERT_NE(it, expected.end());
            EXPECT_EQ(c->CalculateRatioAsDouble(AFin.RatioCount()), it->second.Count);
            EXPECT_NEAR(c->CalculateRatioAsDouble(AFin.RatioSum()), it->second.Sum, 1e-6);
            EXPECT_EQ(c->CalculateRatioAsDoubleBase(AFin.RatioCount()), it->second.BaseCount);
            EXPECT_NEAR(c->CalculateRatioAsDoubleBase(AFin.RatioSum()), it->second.BaseSum, 1e-6);
        }
    }
}

class ProjectLoad : public ProjectTest, public ::testing::WithParamInterface<const char *>
{};

TEST_P(ProjectLoad, ADataFileBecomesAnAnalysisThatSurvivesItsProjectFile)
{
    const QList<SalesRow> rows = ReadSalesCsv(FixturePath("kernel/sales.csv"));
    ASSERT_EQ(rows.size(), 90);
    std::unique_ptr<TProject> project = Open(FixturePath(QString::fromLatin1(GetParam())));
    ASSERT_TRUE(project);
    EXPECT_TRUE(project->NeedSave());
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    EXPECT_EQ(SettingsShown, 1);
    TFinance &fin = *project->Fin();
    EXPECT_EQ(fin.Rows(), 90);
    ASSERT_NE(fin.ParameterTime(), nullptr);
    EXPECT_EQ(fin.ParameterTime()->Name(), "Date");
    ASSERT_NE(fin.ParameterMoney(), nullptr);
    EXPECT_EQ(fin.ParameterMoney()->Name(), "Amount");
    // The rating column closes every table loaded.
    EXPECT_EQ(fin.InitialData()[0].last(), "Talvex Rating");
    EXPECT_EQ(fin.Ratios().size(), 30u);

    // This month against the same days of last month.
    project->SetComparePeriod(TComparePeriod::Month);
    fin.RecalculatePeriods(true);
    EXPECT_TRUE(fin.IsComparePeriods());
    EXPECT_EQ(fin.CurPeriodFrom(), EncodeDateTime(2024, 5, 1, 14, 0, 0));
    EXPECT_EQ(fin.CurPeriodTo(), EncodeDateTime(2024, 5, 15, 14, 0, 0));
    EXPECT_EQ(fin.BasePeriodFrom(), EncodeDateTime(2024, 4, 1, 14, 0, 0));
    EXPECT_EQ(fin.BasePeriodTo(), EncodeDateTime(2024, 4, 15, 14, 0, 0));
    ExpectClusterFigures(fin, rows, QDate(2024, 5, 1), QDate(2024, 5, 15), QDate(2024, 4, 1), QDate(2024, 4, 15));

    // Saved, reopened and loaded again: the same periods and the same figures.
    const QString qrd = Dir.filePath("sales.qrd");
    SaveColumns(*project);
    ASSERT_TRUE(project->SaveToFile(qrd));
    EXPECT_FALSE(project->NeedSave());
    EXPECT_EQ(project->DocumentName(), "sales.qrd");
    const std::size_t analysed = fin.Parameters().size();
    project.reset();

    std::unique_ptr<TProject> reopened = Open(qrd);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->NeedSave());
    ASSERT_EQ(reopened->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &again = *reopened->Fin();
    EXPECT_EQ(again.Rows(), 90);
    ASSERT_NE(again.ParameterTime(), nullptr);
    EXPECT_EQ(again.ParameterTime()->Name(), "Date");
    ASSERT_NE(again.ParameterMoney(), nullptr);
    EXPECT_EQ(again.ParameterMoney()->Name(), "Amount");
    EXPECT_EQ(again.Parameters().size(), analysed);
    EXPECT_EQ(reopened->ComparePeriod(), TComparePeriod::Month);
    EXPECT_EQ(again.CurPeriodFrom(), EncodeDateTime(2024, 5, 1, 14, 0, 0));
    EXPECT_EQ(again.BasePeriodTo(), EncodeDateTime(2024, 4, 15, 14, 0, 0));
    ExpectClusterFigures(again, rows, QDate(2024, 5, 1), QDate(2024, 5, 15), QDate(2024, 4, 1), QDate(2024, 4, 15));
}

INSTANTIATE_TEST_SUITE_P(Sources, ProjectLoad, ::testing::Values("kernel/sales.csv", "kernel/sales.xlsx"));

// A table of some 20,000 rows: enough for the row phase to report.
QString LargeTable(int ARows, const QString &AExtra)
{
    QString text = QStringLiteral("Date;Name;Amount\n");
    for (int i = 0; i < ARows; ++i)
        text += QStringLiteral("%1.05.2024;%2%3;%4\n")
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .arg(AExtra)
                    .arg(i % 7)
                    .arg(i);
    return text;
}

// Two threads for the test: the pool's threads and the waiting caller both take part, and
// a block of the work (a column, a piece) is a fair share of its step.
struct TTwoThreads
{
    int Saved = QThreadPool::globalInstance()->maxThreadCount();
    TTwoThreads() { QThreadPool::globalInstance()->setMaxThreadCount(2); }
    ~TTwoThreads() { QThreadPool::globalInstance()->setMaxThreadCount(Saved); }
};

// No stretch of the kernel's load of a long table goes unreported, from the copy of the
// document's table to the periods: the longest is a small share of the whole.
TEST_F(ProjectTest, NoStretchOfALongKernelLoadGoesUnreported)
{
    const TTwoThreads threads;
    auto project = Open(WriteCsv("sales.csv", QString::fromLatin1(SalesCsv(60000, 50))));
    // A busy machine can stall any thread for a while: the best of three loads counts.
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        TFeedback feedback;
        const qint64 start = Ui.NowNs();
        ASSERT_EQ(project->UpdateFinance(true, &feedback), TFinStatus::FinOk);
        const qint64 whole = Ui.NowNs() - start;
        ASSERT_GE(project->Fin()->Parameters().size(), 58u);
        const FakeUserInterface::ProgressReport *after = nullptr;
        const qint64 longest = Ui.LongestStandNs(start, start + whole, &after);
        if (longest < whole / 8) {
            failure.clear();
            break;
        }
        failure = std::to_string(longest / 1000000) + " ms of " + std::to_string(whole / 1000000) + " ms, after " +
            std::to_string(after ? after->Progress : -1) + " % (" +
            (after ? after->Step.toStdString() : std::string()) + ")";
    }
    EXPECT_TRUE(failure.empty()) << failure;
}

TEST_F(ProjectTest, TheKernelLoadReportsItsProgressAndCanBeCancelled)
{
    auto project = Open(WriteCsv("large.csv", LargeTable(20000, "first")));
    Ui.Progress.clear();
    TFeedback feedback;
    ASSERT_EQ(project->UpdateFinance(true, &feedback), TFinStatus::FinOk);
    QList<double> shown;
    QStringList steps;
    for (const FakeUserInterface::ProgressReport &r : Ui.Progress) {
        shown.append(r.Progress);
        if (!steps.contains(r.Step))
            steps.append(r.Step);
    }
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_GE(shown.size(), 6);
    EXPECT_TRUE(steps.contains("Reading rows"));
    EXPECT_TRUE(steps.contains("Building clusters"));
    TParameter *name = project->Fin()->FindParameterFromInitial("Name");
    ASSERT_NE(name->FindCluster("first3"), nullptr);

    // The document changes; its reload is cancelled half-way through the rows: the
    // analysis of the table before comes back.
    ASSERT_TRUE(QFile::remove(Dir.filePath("large.csv")));
    WriteCsv("large.csv", LargeTable(20000, "second"));
    ASSERT_TRUE(project->Reload(false));
    Ui.Progress.clear();
    Ui.CancelAtReport = 2;
    TFeedback again;
    EXPECT_THROW(project->UpdateFinance(false, &again), ELoadCancelled);
    TFinance &fin = *project->Fin();
    EXPECT_FALSE(fin.IsLoading());
    EXPECT_EQ(fin.Rows(), 20000);
    EXPECT_EQ(fin.InitialData()[1][1], "first0");
    name = fin.FindParameterFromInitial("Name");
    ASSERT_NE(name->FindCluster("first3"), nullptr);
    EXPECT_EQ(name->FindCluster("first3")->Timons().size(), 20000u / 7 + (3 < 20000 % 7 ? 1 : 0));
}

// A table of ten rows and AColumns text columns, as a workbook may hold them.
TGridArray WideTable(int AColumns)
{
    TGridArray table;
    for (int r = 0; r <= 10; ++r) {
        TGridRow row;
        row.reserve(AColumns);
        for (int c = 0; c < AColumns; ++c)
            row.append(r == 0 ? QStringLiteral("col%1").arg(c) : QStringLiteral("v%1").arg((r * 7 + c) % 13));
        table.append(row);
    }
    return table;
}

TEST_F(ProjectTest, AWideTableLoadsAndReopensInTimeLinearInItsColumns)
{
    struct TTimes
    {
        double Load = 0;
        double Reopen = 0;
    };
    const auto times = [&](int AColumns, int ARuns) {
        const IDocument doc = std::make_shared<TTableDocument>(WideTable(AColumns));
        const QString qrd = Dir.filePath(QStringLiteral("wide-%1.qrd").arg(AColumns));
        TTimes t;
        t.Load = ShortestSeconds(
            [&] {
                auto project = std::make_unique<TProject>();
                project->AddDocument(doc);
                ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
                SaveColumns(*project);
                ASSERT_TRUE(project->SaveToFile(qrd));
            },
            ARuns);
        t.Reopen = ShortestSeconds(
            [&] {
                // The file's sources are no files: the table comes in as the shell would add it.
                auto project = std::make_unique<TProject>();
                project->LoadFromFile(qrd);
                project->AddDocument(doc);
                ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
                const TParameterList &analysed = project->Fin()->Parameters();
                EXPECT_EQ(
                    std::count_if(analysed.begin(), analysed.end(), [](TParameter *p) { return !p->IsVirtual(); }),
                    AColumns);
            },
            ARuns);
        return t;
    };
    const TTimes narrow = times(800, 3);
    const TTimes wide = times(8000, 1);
    EXPECT_LT(wide.Load, LinearBoundForTenTimes * narrow.Load) << wide.Load << " s against " << narrow.Load << " s";
    EXPECT_LT(wide.Reopen, LinearBoundForTenTimes * narrow.Reopen)
        << wide.Reopen << " s against " << narrow.Reopen << " s";
}

} // namespace
