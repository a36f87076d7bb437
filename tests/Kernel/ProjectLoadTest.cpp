// From a data file to a project with its analysis and back through a project file:
// per-cluster figures against figures computed from the CSV text.

#include "ProjectFixture.h"

#include <QDir>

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
{
};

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

} // namespace
