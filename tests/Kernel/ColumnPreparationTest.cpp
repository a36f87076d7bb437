// Preparing the columns after loading: multi-value columns, surplus date columns,
// CRM stages and funnels, the search and scoring clusters, and a column of very many
// values going through every step.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace {

// A document that only carries the CRM's stage table.
class StageDocument final : public TDocument
{
    ZK_DOCUMENT_CLASS(StageDocument)
public:
    QString GetFileTypes() const override { return {}; }
    QString GetFilterString() const override { return {}; }
    bool Reload() override { return false; }
    // The map owns the info, so adding a name a second time frees the first entry and replaces it.
    // ASort is the stage's place in the CRM's own list, and APhase tells open stages from won and
    // lost ones.
    void Add(const QString &AName, int ASort, TCrmStatusPhase APhase)
    {
        auto info = std::make_unique<TStatusInfo>();
        info->Sort = ASort;
        info->Phase = APhase;
        StatusesFunnel()[AName] = std::move(info);
    }
};

ZK_DOCUMENT_CLASS_IMPL(StageDocument)

struct SplitCase
{
    // Becomes the test's name through the generator at the end of the instantiation, so it must be
    // unique and hold only letters, digits and underscores.
    const char *Title;
    TFieldType Type;
    QStringList Cells;
    QStringList Names;
    // One list per expected cluster, in the order of Names. Each holds row indexes in the order in
    // which the cluster is expected to hold its rows, so the order is tested as well as the
    // membership.
    std::vector<std::vector<int>> Rows;
};

class MultiValueColumns : public ::testing::TestWithParam<SplitCase>
{};

// The builder makes one cluster per distinct whole cell, so "a|b" starts as a single cluster and
// only the call to SplitMultiValueClusters takes it apart. The checks then go both ways: from each
// cluster to its rows, and from each row back to its clusters.
TEST_P(MultiValueColumns, OneClusterPerListedValue)
{
    const SplitCase &c = GetParam();
    KernelBuilder b(int(c.Cells.size()));
    TParameter *p = b.Text("Tags", c.Cells, c.Type);
    b.Fin().SplitMultiValueClusters();
    EXPECT_EQ(Names(p->ClustersInitial()), c.Names);
    // Fatal, because the loops below index the clusters by the positions of c.Rows.
    ASSERT_EQ(p->ClustersInitial().size(), c.Rows.size());
    for (std::size_t i = 0; i < c.Rows.size(); ++i)
        EXPECT_EQ(Indexes(p->ClustersInitial()[i]->Timons()), c.Rows[i]) << i;
    // The row-to-cluster view follows the split.
    for (std::size_t i = 0; i < c.Rows.size(); ++i)
        for (int row : c.Rows[i]) {
            const std::span<const int> ids = p->RowClusters(row);
            EXPECT_NE(std::find(ids.begin(), ids.end(), int(i)), ids.end());
        }
}

// "Bars" traced from the last row: row 2 founds "b"; row 1 founds "A " and " c", blanks kept in
// the names; row 0 joins "A " with its "a" and "b" with its "b". That gives b {2, 0}, "A " {1, 0}
// and " c" {1}. In "EmptyCellStays" the cluster of the empty cell keeps its place ahead of the
// split ones. In the last case the column type is a plain string, so the bar is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Columns, MultiValueColumns,
    ::testing::Values(
        // Back to front; case and surrounding blanks folded; named after the first form met.
        SplitCase{"Bars", TFieldType::ftisMultiple, {"a|b", "A | c", "b"}, {"b", "A ", " c"}, {{2, 0}, {1, 0}, {1}}},
        SplitCase{"Commas", TFieldType::ftisMultipleComma, {"x,y", "y", "x, y"}, {"x", " y"}, {{2, 0}, {2, 1, 0}}},
        // One value listed twice puts the row in its cluster once; blanks are no separator.
        SplitCase{"RepeatedValue", TFieldType::ftisMultiple, {"a|A|a b", "a b"}, {"a b", "a"}, {{1, 0}, {0}}},
        SplitCase{"EmptyCellStays", TFieldType::ftisMultiple, {"", "p|q"}, {"", "p", "q"}, {{0}, {1}, {1}}},
        SplitCase{"OtherColumnsUntouched", TFieldType::ftString, {"a|b", "b"}, {"a|b", "b"}, {{0}, {1}}}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.Title); });

// Only the column made the kernel's date column stays in Parameters(). The two other date columns
// stand before and after it, so the result depends neither on being first nor on being last. They
// leave the working list but can still be found among the initial columns.
TEST(ColumnPreparation, NormalizeParametersCutsNumbersAndDropsSurplusDates)
{
    KernelBuilder b(3);
    TParameter *other = b.Date("Closed", {Day(1), Day(2), Day(3)}, false);
    TParameter *date = b.Date("Created", {Day(1), Day(2), Day(3)});
    TParameter *third = b.Date("Paid", {Day(1), Day(2), Day(3)}, false);
    TParameter *amount = b.Number("Amount", {3, 1, 2});
    TParameter *kind = b.Text("Kind", {"a", "b", "c"});
    b.Fin().NormalizeParameters();
    EXPECT_EQ(b.Fin().Parameters(), (TParameterList{date, amount, kind}));
    // The clusters come in order of value, although the rows hold 3, 1, 2.
    EXPECT_EQ(Names(amount->ClustersInitial()), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(b.Fin().FindParameterFromInitial("Closed"), other);
    EXPECT_EQ(b.Fin().FindParameterFromInitial("Paid"), third);
}

// The row-to-cluster view agrees with the clusters' rows after each row went to one
// cluster (numbers cut into clusters, texts); a row of no cluster has none.
TEST(ColumnPreparation, RowClustersFollowOneClusterARow)
{
    // Two kinds of row without a cluster: row 1 has no amount, and rows 3 and 4 lie past the three
    // cells given for Kind, where the builder leaves the cluster id at -1.
    KernelBuilder b(5);
    b.Date("Created", {Day(1), Day(2), Day(3), Day(4), Day(5)});
    TParameter *amount = b.Number("Amount", {3, NoValue, 1, 3, 2});
    TParameter *kind = b.Text("Kind", {"a", "b", "a"});
    b.Fin().NormalizeParameters();
    for (TParameter *p : {amount, kind}) {
        // The expected view is the clusters' own row lists turned round. Clusters are walked in
        // ascending order, so a row's ids must come out ascending too.
        std::vector<std::vector<int>> expected(std::size_t(b.RowCount()));
        for (std::size_t i = 0; i < p->ClustersInitial().size(); ++i)
            for (const TTimon *t : p->ClustersInitial()[i]->Timons())
                expected[std::size_t(t->Index)].push_back(int(i));
        for (int row = 0; row < b.RowCount(); ++row) {
            const std::span<const int> ids = p->RowClusters(row);
            EXPECT_EQ(std::vector<int>(ids.begin(), ids.end()), expected[std::size_t(row)])
                << p->Name().toStdString() << " row " << row;
        }
    }
    // Checked by name as well, since the comparison above would also hold if both views wrongly
    // gave these rows a cluster.
    EXPECT_TRUE(amount->RowClusters(1).empty());
    EXPECT_TRUE(kind->RowClusters(4).empty());
}

TEST(ColumnPreparation, SortClusterRowsOnlyWithADateColumn)
{
    KernelBuilder b(3);
    TParameter *kind = b.Text("Kind", {"a", "a", "a"});
    TCluster *a = kind->ClustersInitial()[0];
    // Deliberately neither in index order nor, once the dates are added, in date order, so that a
    // sort or its absence shows.
    a->EditTimons() = {b.Row(2), b.Row(0), b.Row(1)};
    b.Fin().SortClusterRows();
    EXPECT_EQ(Indexes(a->Timons()), (std::vector<int>{2, 0, 1}));
    // Row 1 gets the first day, row 2 the second and row 0 the third, hence the order 1, 2, 0
    // after the next sort.
    b.Date("Date", {Day(3), Day(1), Day(2)});
    b.Fin().SortClusterRows();
    EXPECT_EQ(Indexes(a->Timons()), (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(CompareRowsByTime(b.Row(0), b.Row(1)), 1);
    EXPECT_EQ(CompareRowsByTime(b.Row(1), b.Row(0)), -1);
    EXPECT_EQ(CompareRowsByTime(b.Row(1), b.Row(1)), 0);
}

// Lists in date order stay as they are; the others come out as a stable sort by date
// and index gives them, on one thread as on four: lists out of order by one place, with
// a row twice, with dates tied, with a record of another kernel, of two rows and of one.
TEST(ColumnPreparation, SortClusterRowsOrdersEveryListAsOneThreadDoes)
{
    const int rows = 3000;
    KernelBuilder b(rows);
    std::vector<TDateTime> dates;
    QStringList kinds;
    for (int i = 0; i < rows; ++i) {
        // The 61 possible dates are spread over the rows without following their index. Each kind
        // has 75 rows, more than there are dates, so every list contains ties that only the index
        // can settle.
        dates.push_back(Day(1) + (i * 7919 % 61));
        kinds.append(QStringLiteral("k%1").arg(i % 40));
    }
    TParameter *kind = b.Text("Kind", kinds);
    b.Date("Date", dates);
    TTimonList byDate = b.Fin().All()->Timons();
    const auto before = [](const TTimon *x, const TTimon *y) {
        return x->Time != y->Time ? x->Time < y->Time : x->Index < y->Index;
    };
    std::stable_sort(byDate.begin(), byDate.end(), before);
    // Belongs to no row of the kernel, yet its Index 7 is also that of a real row, dated Day(1) +
    // 45 because 7 * 7919 % 61 is 45. The sort has to use the record's own Time and not look the
    // date up by index.
    TTimon foreign;
    foreign.Time = Day(5);
    foreign.Index = 7;
    const TClusterList &clusters = kind->ClustersInitial();
    ASSERT_EQ(clusters.size(), 40u);
    std::vector<TTimonList> given(clusters.size());
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        // Taking the rows from the date-ordered list leaves each given list already in order. The
        // switch then disturbs four lists in every five; lists with k % 5 == 0 stay ordered,
        // except list 0, which is reversed below.
        for (TTimon *t : byDate)
            if (t->Index % 40 == int(k))
                given[k].push_back(t);
        switch (k % 5) {
        case 1: // two neighbours swapped
            std::iter_swap(given[k].begin() + 10, given[k].begin() + 11);
            break;
        case 2: // the last row first
            std::rotate(given[k].begin(), given[k].end() - 1, given[k].end());
            break;
        case 3: // a row twice, in place
            // The same pointer twice side by side is still in order, and both entries must survive
            // the sort.
            given[k].insert(given[k].begin() + 5, given[k][5]);
            break;
        case 4:
            given[k].insert(given[k].begin() + 3, &foreign);
            break;
        }
    }
    // Two rows the wrong way round, and one row alone.
    given[0] = {given[0][1], given[0][0]};
    given[5].resize(1);
    TPoolSize pool;
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // The sort works in place, so the second pass has to start again from the disordered
        // lists, or four threads would only be given sorted ones.
        for (std::size_t k = 0; k < clusters.size(); ++k)
            clusters[k]->EditTimons() = given[k];
        b.Fin().SortClusterRows();
        for (std::size_t k = 0; k < clusters.size(); ++k) {
            TTimonList expected = given[k];
            std::stable_sort(expected.begin(), expected.end(), before);
            EXPECT_TRUE(clusters[k]->Timons() == expected) << k;
        }
    }
}

// By Sort alone Won (2) and Lost (3) would come before Work (4); their phase moves them behind the
// open stages. Unknown is missing from the document and keeps the order set by hand, 1500, which
// falls between Won and Lost.
TEST(ColumnPreparation, StagesInTheCrmOrderWonAndLostLast)
{
    StageDocument document;
    document.Add("New", 1, TCrmStatusPhase::Opened);
    document.Add("Won", 2, TCrmStatusPhase::Won);
    document.Add("Lost", 3, TCrmStatusPhase::Lost);
    document.Add("Work", 4, TCrmStatusPhase::Opened);
    KernelBuilder b(5);
    b.Fin().SetDocument(&document);
    TParameter *stage = b.Text("Stage", {"Lost", "Won", "Work", "New", "Unknown"});
    stage->SetIsStages(true);
    stage->ClustersInitial()[4]->SetAlterOrder(1500);
    b.Fin().OrderStageClusters();
    EXPECT_TRUE(stage->IsDontSort());
    EXPECT_EQ(Names(stage->ClustersInitial()), (QStringList{"New", "Work", "Won", "Unknown", "Lost"}));
    EXPECT_EQ(stage->ClustersInitial()[3]->AlterOrder(), 1500);

    // Shown in that order, stages without rows hidden.
    for (TCluster *c : stage->ClustersInitial())
        c->RecalculatePeriods();
    // Position 1 is Work. Without rows it drops out of Clusters(), while the others keep their
    // order.
    stage->ClustersInitial()[1]->EditTimons().clear();
    stage->CalcClusters(-1);
    EXPECT_EQ(Names(stage->Clusters()), (QStringList{"New", "Won", "Unknown", "Lost"}));
    b.Fin().SetDocument(nullptr);
}

// The cells give 5, 3, 2 and 1 rows, 11 in all. From the end, S3 keeps its own 2, S2 becomes 3 + 2
// = 5, and S1 holds 5 + 3 + 2 + 1 = 11, the lost row included.
TEST(ColumnPreparation, FunnelStagesCountTheLaterStages)
{
    StageDocument document;
    document.Add("S1", 1, TCrmStatusPhase::Opened);
    document.Add("S2", 2, TCrmStatusPhase::Opened);
    document.Add("S3", 3, TCrmStatusPhase::Opened);
    document.Add("Gone", 4, TCrmStatusPhase::Lost);
    QStringList cells;
    for (const auto &[name, count] : {std::pair{"S1", 5}, {"S2", 3}, {"S3", 2}, {"Gone", 1}})
        for (int i = 0; i < count; ++i)
            cells.append(name);
    KernelBuilder b(int(cells.size()));
    b.Fin().SetDocument(&document);
    TParameter *funnel = b.Text("Funnel", cells, TFieldType::ftFunnel);
    // The checks read stages by position in Clusters(), so the column must keep the stage order
    // and not be sorted by size.
    funnel->SetIsDontSort(true);
    funnel->CalcClusters(-1);
    b.Fin().AccumulateFunnelStages();
    const auto rows = [funnel](int i) { return funnel->Clusters()[std::size_t(i)]->Timons().size(); };
    // The lost stage is not carried into S3; S1 holds every row.
    EXPECT_EQ(rows(3), 1u);
    EXPECT_EQ(rows(2), 2u);
    EXPECT_EQ(rows(1), 5u);
    EXPECT_EQ(rows(0), 11u);
    EXPECT_EQ(funnel->Clusters()[1]->StoredCount(), 5);
    b.Fin().SetDocument(nullptr);
}

// "aB" is found, ignoring case, in Abc, cab and ABC, which means rows 0, 1 and 4. Row 0 matches
// through two of its values but counts once. Their dates are the 5th, the 1st and the 4th, hence
// the order 1, 4, 0.
TEST(ColumnPreparation, SearchClusterFromMatchingNames)
{
    KernelBuilder b(5);
    b.Date("Date", {Day(5), Day(1), Day(3), Day(2), Day(4)});
    TParameter *tags = b.Text("Tags", {"Abc|cab", "cab", "a b", "xyz", "ABC"}, TFieldType::ftisMultiple);
    b.Periods(Day(1), Day(31), Day(1, 12, 2023), Day(31, 12, 2023));
    b.Fin().SplitMultiValueClusters();
    const std::size_t before = tags->ClustersInitial().size();
    // A search without a match returns null and adds nothing to the column.
    EXPECT_EQ(b.Fin().FillSearchCluster("zz", tags), nullptr);
    EXPECT_EQ(tags->ClustersInitial().size(), before);

    TCluster *found = b.Fin().FillSearchCluster("aB", tags);
    ASSERT_EQ(found, b.Fin().SearchCluster());
    EXPECT_EQ(found->Name(), "aB");
    EXPECT_EQ(found->Parameter(), tags);
    // Rows of Abc and cab once each, in date order; not the row of "a b".
    EXPECT_EQ(Indexes(found->Timons()), (std::vector<int>{1, 4, 0}));
    // The search cluster joins the column's own list, so it has to be taken out again when the
    // search is cleared.
    EXPECT_EQ(tags->ClustersInitial().size(), before + 1);

    tags->SetIsSearchFiltered(true);
    tags->CalcClusters(-1);
    EXPECT_EQ(tags->Clusters(), (TClusterList{found}));

    // A new search leaves no trace of the last one.
    EXPECT_EQ(b.Fin().FillSearchCluster("xy", tags)->Timons().size(), 1u);
    EXPECT_EQ(tags->ClustersInitial().size(), before + 1);
    EXPECT_EQ(b.Fin().ClearSearchCluster(), nullptr);
    EXPECT_FALSE(tags->IsSearchFiltered());
    EXPECT_EQ(tags->ClustersInitial().size(), before);
    // The search cluster outlives the clearing: it is detached and emptied, so the pointer can
    // still be read here.
    EXPECT_EQ(found->Parameter(), nullptr);
    EXPECT_TRUE(found->Timons().empty());
}

// A new scoring cluster is entered in three places at once: the column's initial list, its visible
// list and the state's table by name. That table makes names unique, and adding "A" again throws.
TEST(ColumnPreparation, ScoringClustersByName)
{
    KernelBuilder b(1);
    TParameter *rating = b.Text("Rating", {"x"});
    TFinance::TScoringState state;
    state.Column = rating;
    TCluster *a = b.Fin().AddScoringCluster(state, "A");
    EXPECT_EQ(state.Cluster, a);
    EXPECT_EQ(a->Parameter(), rating);
    EXPECT_EQ(rating->ClustersInitial().back(), a);
    EXPECT_EQ(rating->Clusters().back(), a);
    EXPECT_EQ(state.Clusters.value("A"), a);
    EXPECT_THROW(b.Fin().AddScoringCluster(state, "A"), Exception);
}

// Every step on 100,000 rows with 100,000 distinct values per column: anything that
// scans all rows per cluster would not finish here.
TEST(ColumnPreparation, AHundredThousandDistinctValues)
{
    const int rows = 100000;
    // A fixed seed gives the same dates on every run.
    QRandomGenerator random(1302);
    KernelBuilder b(rows);
    b.StandardRatios();
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList ids, tags;
    for (int i = 0; i < rows; ++i) {
        // The last possible day is 1 January 2022 plus 759 days, 30 January 2024, so no row lies
        // after the builder's clock.
        dates.push_back(Day(1, 1, 2022) + random.bounded(760) + random.bounded(1.0));
        amounts.push_back(i * 0.5);
        ids.append(QStringLiteral("ID%1").arg(i));
        // The t values are all distinct and each u value is shared by two rows: 100,000 + 50,000
        // clusters after the split.
        tags.append(QStringLiteral("t%1|u%2").arg(i).arg(i / 2));
    }
    TParameter *date = b.Date("Date", dates);
    TParameter *amount = b.Number("Amount", amounts);
    TParameter *id = b.Text("Id", ids);
    TParameter *tag = b.Text("Tags", tags, TFieldType::ftisMultiple);
    b.Fin().SetParameterMoney(amount);
    b.Fin().NormalizeParameters();
    b.Fin().SortClusterRows();
    b.Fin().CreateTimeClusters();
    b.Fin().SplitMultiValueClusters();
    b.Qrd().Project()->IsCompare = true;
    b.Fin().RecalculatePeriods(true);
    for (TPeriodClustersType type : {TPeriodClustersType::Months, TPeriodClustersType::Days, TPeriodClustersType::Weeks,
                                     TPeriodClustersType::Total})
        ASSERT_NE(b.Fin().AddPeriodClusters(type), nullptr);
    // Calculated again now that the period clusters exist.
    b.Fin().RecalculatePeriods(true);

    // Too many distinct amounts for a cluster each: they are cut into eight, whereas three values
    // earlier kept one each.
    EXPECT_EQ(amount->ClustersInitial().size(), 8u);
    EXPECT_EQ(id->ClustersInitial().size(), std::size_t(rows));
    EXPECT_EQ(tag->ClustersInitial().size(), std::size_t(rows + rows / 2));
    // Nearly every value goes to Others; together they hold every row once.
    EXPECT_EQ(id->Clusters().back(), id->Others());
    std::size_t shown = 0;
    for (const TCluster *c : id->Clusters())
        shown += c->Timons().size();
    EXPECT_EQ(shown, std::size_t(rows));
    EXPECT_EQ(b.Fin().InitialDataFiltered().size(), std::size_t(b.Fin().All()->StoredCount()));
    EXPECT_NE(id->GetProperties(), nullptr);
    EXPECT_EQ(id->Properties()[0]->Value, QString::number(rows));
    std::vector<int> everything(static_cast<std::size_t>(rows), 0);
    for (int i = 0; i < rows; ++i)
        everything[std::size_t(i)] = i % 1000;
    id->SetVisibleParams(20, everything);
    EXPECT_EQ(id->ClustersVisibleByUser().size(), std::size_t(rows));
    id->SaveToQRD();
    id->LoadFromQRD();
    id->CalcClusters(-1);
    EXPECT_EQ(id->ClustersVisibleByUser().size(), std::size_t(rows * 2));
    EXPECT_EQ(date->ClustersInitial()[0]->Timons().size(), std::size_t(rows));
}

} // namespace
