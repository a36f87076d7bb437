// A column's clusters: numeric ranges and their names, the visible clusters and
// "Others", the user's choice, statistics and the column's project-file settings.

#include "KernelBuilder.h"

#include "Foundation/Runtime/zkErrors.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <unordered_map>

namespace {

std::vector<double> Range(int AFrom, int ATo)
{
    std::vector<double> values;
    for (int v = AFrom; v <= ATo; ++v)
        values.push_back(v);
    return values;
}

int RowsIn(const TClusterList &AList)
{
    int rows = 0;
    for (const TCluster *c : AList)
        rows += int(c->Timons().size());
    return rows;
}

// ---- Ranges ---------------------------------------------------------------------------------

struct RangeCase
{
    const char *Title;
    std::vector<double> Values;
    std::vector<double> Manual;
    bool Normalized;
    std::vector<double> Vertexes;
    QStringList Names;
};

class NumericRanges : public ::testing::TestWithParam<RangeCase>
{};

TEST_P(NumericRanges, CutPointsNamesAndRows)
{
    const RangeCase &c = GetParam();
    KernelBuilder b(int(c.Values.size()));
    TParameter *p = b.Number("Value", c.Values);
    p->ManualVertex() = c.Manual;
    p->Normalize();
    EXPECT_TRUE(p->IsDontSort());
    EXPECT_EQ(p->IsNormalized(), c.Normalized);
    EXPECT_EQ(p->ValuesVertexes(), c.Vertexes);
    EXPECT_EQ(Names(p->ClustersInitial()).join(" | ").toStdString(), c.Names.join(" | ").toStdString());
    // Every row with a value is in exactly the cluster FindRangeCluster gives for it.
    int withValue = 0;
    for (int i = 0; i < b.RowCount(); ++i) {
        const double v = c.Values[std::size_t(i)];
        if (v == NoValue)
            continue;
        ++withValue;
        TCluster *cluster = p->FindRangeCluster(v);
        ASSERT_NE(cluster, nullptr) << v;
        const TTimonList &rows = cluster->Timons();
        EXPECT_NE(std::find(rows.begin(), rows.end(), b.Row(i)), rows.end()) << v;
    }
    EXPECT_EQ(RowsIn(p->ClustersInitial()), withValue);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, NumericRanges,
    ::testing::Values(
        RangeCase{
            "FiveDistinctValues", {2, 1.5, 2, 3, 4, 5}, {}, false, {1.5, 2, 3, 4, 5}, {"1.5", "2", "3", "4", "5"}},
        // 15 values: step 2, cut points at sorted positions 0, 2, ..., 14.
        RangeCase{"FifteenDistinctValues",
                  Range(1, 15),
                  {},
                  true,
                  {1, 3, 5, 7, 9, 11, 13, 15},
                  {"Less 3  ", "3   - 5  ", "5   - 7  ", "7   - 9  ", "9   - 11  ", "11   - 13  ", "More 13  "}},
        // 14 values: step 1, every value a cut point.
        RangeCase{"FourteenDistinctValues",
                  Range(1, 14),
                  {},
                  true,
                  Range(1, 14),
                  {"Less 2  ", "2   - 3  ", "3   - 4  ", "4   - 5  ", "5   - 6  ", "6   - 7  ", "7   - 8  ",
                   "8   - 9  ", "9   - 10  ", "10   - 11  ", "11   - 12  ", "12   - 13  ", "More 13  "}},
        RangeCase{"ManualPointsWidenedToTheValues",
                  Range(5, 25),
                  {10, 20},
                  true,
                  {5, 10, 20, 26},
                  {"Less 10  ", "10   - 20  ", "More 20  "}},
        RangeCase{"TwoCutPointsMakeOneRange", Range(10, 19), {10, 20}, true, {10, 20}, {"Less 20  "}},
        RangeCase{"ThreeCutPoints", Range(10, 29), {10, 20, 30}, true, {10, 20, 30}, {"Less 20  ", "More 20  "}},
        RangeCase{"ManualPointsInAnyOrder",
                  Range(5, 25),
                  {20, 10, 20},
                  true,
                  {5, 10, 20, 26},
                  {"Less 10  ", "10   - 20  ", "More 20  "}},
        // Each number of a name ends in two blanks.
        RangeCase{"CutPointsOfHundreds",
                  {0, 50, 150, 250, 300},
                  {0, 100, 200, 300},
                  true,
                  {0, 100, 200, 300},
                  {"Less 100  ", "100   - 200  ", "More 200  "}},
        // Identifiers read "1.00 M" at three digits: the ranges between get as many more
        // as tell them apart; "Less" and "More" differ already and stay.
        RangeCase{"IdentifiersThatReadTheSame",
                  Range(1000000, 1000014),
                  {},
                  true,
                  {1000000, 1000002, 1000004, 1000006, 1000008, 1000010, 1000012, 1000014},
                  {"Less 1.00 M  ", "1.000002 M   - 1.000004 M  ", "1.000004 M   - 1.000006 M  ",
                   "1.000006 M   - 1.000008 M  ", "1.000008 M   - 1.000010 M  ", "1.000010 M   - 1.000012 M  ",
                   "More 1.00 M  "}},
        RangeCase{"OnlyTheNamesThatReadTheSameChange",
                  [] {
                      std::vector<double> v = Range(1, 7);
                      const std::vector<double> ids = Range(1000000, 1000007);
                      v.insert(v.end(), ids.begin(), ids.end());
                      return v;
                  }(),
                  {},
                  true,
                  {1, 3, 5, 7, 1000001, 1000003, 1000005, 1000007},
                  {"Less 3  ", "3   - 5  ", "5   - 7  ", "7   - 1.00 M  ", "1.000001 M   - 1.000003 M  ",
                   "1.000003 M   - 1.000005 M  ", "More 1.00 M  "}},
        // Below 1000 the digits are decimals; the one "0 - 0" is no other range's name.
        RangeCase{"SmallFractionsThatReadTheSame",
                  {0, 0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.01, 0.02, 0.03, 0.04, 0.05},
                  {},
                  true,
                  {0, 0.002, 0.004, 0.006, 0.008, 0.01, 0.03, 0.05},
                  {"Less 0  ", "0   - 0  ", "0   - 0.01  ", "0.006   - 0.008  ", "0.008   - 0.01  ", "0.01   - 0.03  ",
                   "More 0.03  "}},
        // Rows without a value set no cut point and join no cluster.
        RangeCase{"EmptyCells", {NoValue, 1, 2, NoValue}, {}, false, {1, 2}, {"1", "2"}},
        RangeCase{"NoValues", {NoValue, NoValue}, {}, false, {}, {}}),
    [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.Title); });

// Larger columns of many shapes: the cut points are the values at every step-th place
// of the sorted values with the greatest last, and every row with a value is in the
// range FindRangeCluster gives for it.
TEST(NumericRanges, CutPointsOfLargeColumnsAreThoseOfTheSortedValues)
{
    QRandomGenerator random(5606);
    const int rows = 20000;
    const struct
    {
        const char *Title;
        std::function<double(int)> Value;
        std::vector<double> Manual;
    } cases[] = {
        {"amounts", [&](int) { return std::round(random.bounded(100000.0)) / 100; }, {}},
        {"few values, many ties", [&](int) { return double(random.bounded(12)); }, {}},
        {"signs and magnitudes",
         [&](int i) { return (i % 2 ? -1 : 1) * std::pow(10.0, random.bounded(40.0) - 20); },
         {}},
        {"one narrow band", [&](int) { return 1000 + random.bounded(0.5); }, {}},
        {"infinities and gaps",
         [&](int i) {
             return i % 97 == 0 ? std::numeric_limits<double>::infinity()
                 : i % 89 == 0  ? -std::numeric_limits<double>::infinity()
                 : i % 7 == 0   ? NoValue
                                : double(random.bounded(5000));
         },
         {}},
        {"minus zero and zero", [&](int i) { return i % 3 == 0 ? -0.0
                                                 : i % 3 == 1  ? 0.0
                                                               : double(i % 50) - 25; }, {}},
        {"manual points up to the greatest value", [&](int i) { return double(i % 21); }, {5, 20}},
        {"manual points inside the values", [&](int) { return random.bounded(100.0) - 50; }, {-10, 0, 10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<double> values;
        for (int i = 0; i < rows; ++i)
            values.push_back(c.Value(i));
        KernelBuilder b(rows);
        TParameter *p = b.Number("Value", values);
        p->ManualVertex() = c.Manual;
        p->Normalize();
        ASSERT_TRUE(p->IsNormalized());
        if (c.Manual.empty()) {
            std::vector<double> sorted;
            for (double v : values)
                if (v != NoValue)
                    sorted.push_back(v);
            std::sort(sorted.begin(), sorted.end());
            std::vector<double> expected;
            for (std::size_t i = 0; i < sorted.size(); i += (sorted.size() - 1) / 7)
                if (expected.empty() || expected.back() != sorted[i])
                    expected.push_back(sorted[i]);
            if (expected.back() != sorted.back())
                expected.push_back(sorted.back());
            EXPECT_EQ(p->ValuesVertexes(), expected);
        }
        int wrong = 0;
        int withValue = 0;
        for (int i = 0; i < rows; ++i) {
            if (values[std::size_t(i)] == NoValue)
                continue;
            ++withValue;
            const TCluster *cluster = p->FindRangeCluster(values[std::size_t(i)]);
            const TTimonList empty;
            const TTimonList &held = cluster ? cluster->Timons() : empty;
            wrong += std::find(held.begin(), held.end(), b.Row(i)) == held.end() ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(RowsIn(p->ClustersInitial()), withValue);
    }
}

// Columns of more rows than a block of the row walk, dated out of row order with many
// rows a day: each range lists exactly its rows, in the kernel's date order, in a list
// of just their number, on one thread as on several; also for more clusters than a
// byte tells and for so many that the walk takes them in one block.
TEST(NumericRanges, RangeRowsComeInDateOrderAtTheirSizeOnAnyThreads)
{
    const int rows = 3 * 65536 + 1234;
    QRandomGenerator random(7817);
    std::vector<TDateTime> dates;
    for (int i = 0; i < rows; ++i)
        dates.push_back(Day(1) + random.bounded(400));
    const auto points = [](int ACount, double AStep) {
        std::vector<double> manual;
        for (int k = 1; k <= ACount; ++k)
            manual.push_back(k * AStep);
        return manual;
    };
    const struct
    {
        const char *Title;
        std::function<double(int)> Value;
        std::vector<double> Manual;
    } cases[] = {
        {"cut ranges", [&](int i) { return i % 11 == 0 ? NoValue : std::round(random.bounded(100000.0)) / 100; }, {}},
        {"a few values, each a cluster", [&](int i) { return i % 5 == 0 ? NoValue : double(i % 4); }, {}},
        {"more manual ranges than a byte tells", [&](int) { return random.bounded(1000.0); }, points(299, 3)},
        {"so many ranges that one block walks the rows", [&](int) { return random.bounded(40000.0); }, points(7999, 5)},
    };
    TPoolSize pool;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        std::vector<double> values;
        for (int i = 0; i < rows; ++i)
            values.push_back(c.Value(i));
        // The last rows have no value at all (a column read shorter than the rows).
        values.resize(std::size_t(rows - 7));
        KernelBuilder b(rows);
        b.Date("Date", dates);
        TParameter *p = b.Number("Value", values);
        p->ManualVertex() = c.Manual;
        const TTimonList &byDate = b.Fin().TimeOrderedRows();
        for (int threads : {1, 6}) {
            SCOPED_TRACE(threads);
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            p->Normalize();
            const TClusterList &clusters = p->ClustersInitial();
            ASSERT_GT(clusters.size(), 1u);
            std::unordered_map<const TCluster *, TTimonList> expected;
            for (TTimon *t : byDate) {
                const auto index = std::size_t(t->Index);
                if (index < values.size() && values[index] != NoValue)
                    if (const TCluster *cluster = p->FindRangeCluster(values[index]))
                        expected[cluster].push_back(t);
            }
            int wrong = 0, roomy = 0;
            for (const TCluster *cluster : clusters) {
                const TTimonList &held = cluster->Timons();
                wrong += held == expected[cluster] ? 0 : 1;
                roomy += held.capacity() > std::max<std::size_t>(held.size(), 1) ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(roomy, 0);
        }
    }
}

TEST(NumericRanges, DurationRangesThatReadTheSameShowMoreParts)
{
    // A day, an hour, a minute and 1 to 29 seconds: two parts read "1d 1h" throughout.
    std::vector<double> seconds;
    for (int s = 1; s < 30; s += 2)
        seconds.push_back(90060 + s);
    KernelBuilder b(int(seconds.size()));
    TParameter *p = b.Number("Spent", seconds, TFieldType::ftDuration);
    p->Normalize();
    EXPECT_EQ(Names(p->ClustersInitial()).join(" | ").toStdString(),
              "Less 1d 1h | 1d 1h 1m 5s - 1d 1h 1m 9s | 1d 1h 1m 9s - 1d 1h 1m 13s | 1d 1h 1m 13s - 1d 1h 1m 17s | "
              "1d 1h 1m 17s - 1d 1h 1m 21s | 1d 1h 1m 21s - 1d 1h 1m 25s | More 1d 1h");
}

TEST(NumericRanges, FindRangeClusterAtTheBoundaries)
{
    KernelBuilder b(15);
    TParameter *p = b.Number("Value", Range(1, 15));
    p->Normalize();
    const TClusterList &c = p->ClustersInitial();
    const struct
    {
        double Value;
        TCluster *Expected;
    } cases[] = {{0, c[0]},  {1, c[0]},  {2.9, c[0]}, {3, c[1]},      {12.99, c[5]},
                 {13, c[6]}, {14, c[6]}, {15, c[6]},  {15.5, nullptr}};
    for (const auto &k : cases)
        EXPECT_EQ(p->FindRangeCluster(k.Value), k.Expected) << k.Value;
    // The row holding the maximum stays in its column.
    EXPECT_EQ(c[6]->Timons().size(), 3u);
    EXPECT_EQ(c[6]->Timons().back(), b.Row(14));

    // An uncut column finds only equal values.
    KernelBuilder small(3);
    TParameter *q = small.Number("Value", {1, 2, 3});
    q->Normalize();
    EXPECT_EQ(q->FindRangeCluster(2), q->ClustersInitial()[1]);
    EXPECT_EQ(q->FindRangeCluster(2.5), nullptr);
}

TEST(NumericRanges, NormalizingAgainDropsTheOldClustersEverywhere)
{
    KernelBuilder b(15);
    TParameter *p = b.Number("Value", Range(1, 15));
    p->Normalize();
    TCluster *old = p->ClustersInitial()[2];
    p->ClustersVisibleByUser().push_back(old);
    b.Fin().Filters().push_back(old);
    p->ManualVertex() = {5};
    p->Normalize();
    EXPECT_EQ(Names(p->ClustersInitial()), (QStringList{"Less 5  ", "More 5  "}));
    EXPECT_TRUE(p->ClustersVisibleByUser().empty());
    EXPECT_EQ(b.Fin().Filters().size(), 1u);
}

// ---- Visible clusters and Others ------------------------------------------------------------

// A column of clusters C00, C01, ... with the given sizes, counted like a loaded column.
TParameter *SizedColumn(KernelBuilder &b, const std::vector<int> &ASizes)
{
    QStringList cells;
    for (std::size_t i = 0; i < ASizes.size(); ++i)
        for (int k = 0; k < ASizes[i]; ++k)
            cells.append(QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0')));
    TParameter *p = b.Text("Region", cells);
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    return p;
}

std::vector<int> Sizes(std::initializer_list<std::pair<int, int>> ARuns)
{
    std::vector<int> sizes;
    for (const auto &[count, size] : ARuns)
        sizes.insert(sizes.end(), std::size_t(count), size);
    return sizes;
}

struct VisibleCase
{
    const char *Title;
    std::vector<int> Sizes;
    int Shown;
    int OthersRows;
};

class DefaultVisibleClusters : public ::testing::TestWithParam<VisibleCase>
{};

TEST_P(DefaultVisibleClusters, LimitShareAndTheLastCluster)
{
    const VisibleCase &c = GetParam();
    KernelBuilder b(std::accumulate(c.Sizes.begin(), c.Sizes.end(), 0));
    b.StandardRatios();
    TParameter *p = SizedColumn(b, c.Sizes);
    p->CalcClusters(-1);
    ASSERT_EQ(int(p->Clusters().size()), c.Shown + (c.OthersRows > 0 ? 1 : 0));
    EXPECT_EQ(p->ClustersNumCurrent(), c.Shown);
    EXPECT_EQ(int(p->Others()->Timons().size()), c.OthersRows);
    if (c.OthersRows > 0)
        EXPECT_EQ(p->Clusters().back(), p->Others());
    // Shown in the comparer's order: the largest first.
    for (int i = 0; i + 1 < c.Shown; ++i)
        EXPECT_GE(p->Clusters()[std::size_t(i)]->StoredCount(), p->Clusters()[std::size_t(i) + 1]->StoredCount());
    EXPECT_EQ(RowsIn(p->Clusters()), b.RowCount());
}

INSTANTIATE_TEST_SUITE_P(Parameters, DefaultVisibleClusters,
                         ::testing::Values(
                             // 18 shown by the number (one more while the list holds 17), then by share.
                             VisibleCase{"ShareDecidesBeyondTheLimit", Sizes({{18, 20}, {2, 5}, {10, 1}}), 20, 10},
                             VisibleCase{"OnlyTheLastWouldGoToOthers", Sizes({{18, 20}, {11, 5}, {1, 1}}), 30, 0},
                             VisibleCase{"TwoSmallClustersGoTogether", Sizes({{18, 20}, {10, 5}, {2, 1}}), 28, 2},
                             VisibleCase{"FewClustersAllShown", Sizes({{5, 3}}), 5, 0}),
                         [](const ::testing::TestParamInfo<VisibleCase> &info) {
                             return std::string(info.param.Title);
                         });

// The comparer's sort is the stable sort by Compare, larger first and equal keys in their
// order, whatever the keys: many of 0 (set aside and put last), none, a count below 0 or a
// sum that is NaN (which compares equal to every key), by the sum or by the count; in a
// short list and in a long one, which is moved otherwise.
TEST(ClusterOrder, SortIsTheStableSortByTheKey)
{
    const struct
    {
        const char *Title;
        bool Money;
        std::function<double(int)> Key;
        int Count = 300;
    } cases[] = {
        {"sums, most of them 0", true, [](int i) { return i % 7 == 0 ? double(i % 5) - 2 : 0.0; }},
        {"sums, none 0", true, [](int i) { return double(i % 11) + 0.5; }},
        {"sums, all 0", true, [](int) { return 0.0; }},
        {"sums, one NaN", true, [](int i) { return i == 40 ? std::nan("") : double(i % 3); }},
        {"counts, most of them 0", false, [](int i) { return i % 5 == 0 ? double(i % 4) : 0.0; }},
        {"counts, one below 0", false, [](int i) { return i == 17 ? -1.0 : double(i % 3); }},
        {"counts, all alike", false, [](int) { return 1.0; }},
        {"sums, in order already", true, [](int i) { return 400.0 - i / 3; }},
        {"sums, a one, a NaN and a two in turn", true,
         [](int i) { return i % 3 == 0 ? 1.0
                         : i % 3 == 1  ? std::nan("")
                                       : 2.0; }},
        {"long, sums, a tenth of them 0", true, [](int i) { return i % 10 == 3 ? 0.0 : double(i % 97); }, 70000},
        {"long, counts, most of them 0", false, [](int i) { return i % 9 == 0 ? double(i % 4) : 0.0; }, 70000},
        {"long, sums, none 0", true, [](int i) { return double((i * 7919) % 1000) + 0.5; }, 70000},
        {"long, counts, in order already", false, [](int i) { return double(70000 - i); }, 70000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        KernelBuilder b(1);
        if (c.Money)
            b.Fin().SetParameterMoney(b.Number("Amount", {1}));
        TParameter *p = b.Text("Kind", {"a"});
        TClusterList list;
        for (int i = 0; i < c.Count; ++i) {
            auto *cluster = b.Own(std::make_unique<TCluster>(&b.Fin()));
            cluster->SetName(QString::number(i));
            if (c.Money)
                cluster->SetSum(c.Key(i));
            else
                cluster->SetCount(int(c.Key(i)));
            list.push_back(cluster);
        }
        TClusterList expected = list;
        const TParameter::TClusterComparer &comparer = p->ClusterComparer();
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const TCluster *x, const TCluster *y) { return comparer.Compare(x, y) < 0; });
        std::vector<TPlainTotals> totals(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            totals[i].Count = double(i);
        comparer.Sort(list, &totals);
        EXPECT_EQ(Names(list), Names(expected));
        // The totals went along with their clusters.
        QStringList totalsNamed;
        for (const TPlainTotals &t : totals)
            totalsNamed << QString::number(t.Count);
        EXPECT_EQ(totalsNamed, Names(list));
    }
}

// Others holds the rows of the clusters it takes in the order of a time sort (date, then
// row), a row of two such clusters twice; whether it holds many of the kernel's rows
// (it walks them in date order) or few (it sorts its own).
TEST(VisibleClusters, OthersKeepsItsRowsInDateOrder)
{
    for (int shown : {1, 7}) {
        SCOPED_TRACE(shown);
        const int rows = 400;
        KernelBuilder b(rows);
        b.StandardRatios();
        std::vector<TDateTime> dates;
        QStringList cells;
        // T0 .. T6 of some 55 rows each, T7 and T8 of 8.
        const auto tag = [](int i) { return i % 50 == 7 || i % 50 == 8 ? i % 50 : i % 7; };
        for (int i = 0; i < rows; ++i) {
            dates.push_back(EncodeDate(2024, 1, 1 + i * 37 % 20));
            cells.append(QStringLiteral("T%1").arg(tag(i)));
        }
        b.Date("Date", dates);
        b.Periods(EncodeDate(2024, 1, 1), EncodeDate(2024, 1, 20), EncodeDate(2023, 12, 1), EncodeDate(2023, 12, 20));
        b.Fin().RecalculatePeriods(false);
        TParameter *p = b.Text("Tags", cells);
        // Every third row of T0 .. T6 is in a second of them too.
        const auto at = [p](int ATag) {
            const TClusterList &list = p->ClustersInitial();
            return int(std::find(list.begin(), list.end(), p->FindCluster(QStringLiteral("T%1").arg(ATag))) -
                       list.begin());
        };
        std::vector<int> ids, offsets{0};
        for (int i = 0; i < rows; ++i) {
            ids.push_back(at(tag(i)));
            if (i % 3 == 0 && tag(i) < 7)
                ids.push_back(at((tag(i) + 3) % 7));
            offsets.push_back(int(ids.size()));
        }
        p->AssignRowsToClusters(offsets, ids);
        for (TCluster *c : p->ClustersInitial()) {
            c->SortByTime();
            c->RecalculatePeriods();
        }
        p->CalcClusters(shown);

        TTimonList expected;
        for (TCluster *c : p->ClustersInitial())
            if (std::find(p->Clusters().begin(), p->Clusters().end(), c) == p->Clusters().end())
                expected.insert(expected.end(), c->Timons().begin(), c->Timons().end());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(shown == 1, expected.size() >= std::size_t(rows / 16));
        std::stable_sort(expected.begin(), expected.end(), [](const TTimon *x, const TTimon *y) {
            return x->Time != y->Time ? x->Time < y->Time : x->Index < y->Index;
        });
        EXPECT_EQ(p->Others()->Timons(), expected);
    }
}

TEST(VisibleClusters, ExplicitNumberWithTheUsersClusters)
{
    KernelBuilder b(55);
    b.StandardRatios();
    TParameter *p = SizedColumn(b, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    p->CalcClusters(-1);
    p->SetVisibleParams(5, {7, 8});
    EXPECT_EQ(Names(p->ClustersVisibleByUser()), (QStringList{"C07", "C08"}));
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"C00", "C01", "C02", "C07", "C08", "Others"}));
    EXPECT_EQ(p->ClustersNumCurrent(), 5);
    EXPECT_EQ(p->Others()->Timons().size(), 7u + 6 + 5 + 4 + 1);
    EXPECT_EQ(p->ClasterVisibleStatus(7), TClVisStat::clUsrVis);
    EXPECT_EQ(p->ClasterVisibleStatus(0), TClVisStat::clDfltVis);
    EXPECT_EQ(p->ClasterVisibleStatus(3), TClVisStat::clHidden);
    const std::vector<TClVisStat> all = p->ClasterVisibleStatuses();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(all[std::size_t(i)], p->ClasterVisibleStatus(i)) << i;

    // No pending names: the user's clusters stay through a recalculation.
    p->CalcClusters(-1);
    EXPECT_EQ(Names(p->ClustersVisibleByUser()), (QStringList{"C07", "C08"}));

    // The default choice again.
    p->SetVisibleParams(-1, {});
    KernelBuilder fresh(55);
    fresh.StandardRatios();
    TParameter *q = SizedColumn(fresh, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    q->CalcClusters(-1);
    EXPECT_EQ(Names(p->Clusters()), Names(q->Clusters()));
    EXPECT_TRUE(p->ClustersVisibleByUser().empty());
}

TEST(VisibleClusters, ClustersNumCurrentKeepsOthersFromHoldingOneCluster)
{
    KernelBuilder b(10);
    b.StandardRatios();
    TParameter *p = SizedColumn(b, {4, 3, 2, 1});
    p->CalcClusters(-1);
    ASSERT_TRUE(p->Others()->Timons().empty());
    p->SetClustersNumCurrent(3);
    EXPECT_EQ(p->ClustersNumCurrent(), 2);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"C00", "C01", "Others"}));
    EXPECT_EQ(p->Others()->Timons().size(), 3u);
    // Larger than the number of clusters: all of them.
    p->SetClustersNumCurrent(10);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"C00", "C01", "C02", "C03"}));
}

TEST(VisibleClusters, ClustersWithoutCurrentRowsNeverGoToOthers)
{
    KernelBuilder b(6);
    std::vector<TDateTime> dates = {Day(20), Day(21), Day(22), Day(23), Day(2), Day(3)};
    b.Date("Date", dates);
    TParameter *p = b.Text("Kind", {"A", "A", "B", "C", "Old", "Old"});
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    b.Qrd().Project()->IsCompare = false;
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    p->CalcClusters(1);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"A", "Others"}));
    // B and C, not the clusters of the base period.
    EXPECT_EQ(p->Others()->Timons(), (TTimonList{b.Row(2), b.Row(3)}));

    // Compared, a cluster without current rows is judged by its base rows.
    b.Qrd().Project()->IsCompare = true;
    p->CalcClusters(1);
    EXPECT_EQ(p->Others()->Timons().size(), 4u);
}

// The rest of a long column, once more clusters are shown than the number to show, is
// looked through on the threads: it shows what one thread shows (the clusters whose
// share is over the bound, the last when "Others" would take it alone, the rest in
// "Others").
TEST(VisibleClusters, ALongColumnShowsWhatOneThreadShows)
{
    const struct
    {
        const char *Title;
        int Large; // clusters of 1,000 current rows, each over the share for "Others"
        bool OnesInPeriod; // the 40,000 clusters of one row each are current, or in no period
        bool LastBaseOnly; // the last cluster has a base row only, else a current one
        bool LastShown;
    } cases[] = {
        {"large clusters past the number to show", 30, true, false, false},
        {"the last with a base row only, nothing else for Others", 20, false, true, true},
        {"the last with a base row only, Others with the rest", 30, true, true, false},
    };
    const TPoolSize pool;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Title);
        constexpr int Ones = 40000;
        KernelBuilder b(c.Large * 1000 + Ones + 1);
        b.StandardRatios();
        std::vector<TDateTime> dates;
        QStringList cells;
        for (int k = 0; k < c.Large; ++k)
            for (int r = 0; r < 1000; ++r) {
                cells << QStringLiteral("L%1").arg(k);
                dates.push_back(Day(20));
            }
        for (int k = 0; k < Ones; ++k) {
            cells << QStringLiteral("U%1").arg(k);
            dates.push_back(c.OnesInPeriod ? Day(21) : Day(1, 6, 2023));
        }
        cells << QStringLiteral("Last");
        dates.push_back(c.LastBaseOnly ? Day(5) : Day(22));
        b.Date("Date", dates);
        b.Periods(Day(15), Day(31), Day(1), Day(14));
        TParameter *p = b.Text("Id", cells);
        QStringList shown[2];
        TTimonList others[2];
        int best[2] = {}, worst[2] = {};
        const int threads[2] = {1, 4};
        for (int k = 0; k < 2; ++k) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads[k]);
            b.Fin().RecalculatePeriods(true);
            shown[k] = Names(p->Clusters());
            others[k] = p->Others()->Timons();
            best[k] = p->BestIncreaseIndex();
            worst[k] = p->WorstDecreaseIndex();
        }
        EXPECT_EQ(shown[1], shown[0]);
        EXPECT_TRUE(others[1] == others[0]);
        EXPECT_EQ(best[1], best[0]);
        EXPECT_EQ(worst[1], worst[0]);
        EXPECT_EQ(shown[1].count(QStringLiteral("Last")), c.LastShown ? 1 : 0);
        EXPECT_EQ(shown[1].filter(QRegularExpression(QStringLiteral("^L\\d"))).size(), c.Large);
        EXPECT_EQ(others[1].size(), std::size_t(c.OnesInPeriod ? Ones + (c.LastShown ? 0 : 1) : 0));
    }
}

TEST(VisibleClusters, FilterSegmentsOfAMultiValueColumn)
{
    KernelBuilder b(4);
    TParameter *p = b.Text("Tags", {"X", "Y", "Z", "W"}, TFieldType::ftisMultiple);
    TFilter *filter = b.Filter("Mine", {1, 1, 1, 1});
    b.Fin().SetFilterField(filter);
    TQRDFilter *q = b.Qrd().Filters()->Add();
    q->Name = "Mine";
    TQRDParameter *condition = q->Parameters()->Add();
    condition->Name = "Tags";
    for (const char *name : {"Y", "x", "Missing"})
        condition->Segments()->Add()->Name = name;

    condition->Exclude = true;
    p->CalcClusters(-1);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"Z", "W"}));
    condition->Exclude = false;
    p->CalcClusters(-1);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"Y", "X"}));
    // Only "|" columns take the filter's segments.
    p->SetFieldType(TFieldType::ftString);
    p->CalcClusters(-1);
    EXPECT_EQ(p->Clusters().size(), 4u);
}

TEST(VisibleClusters, ProjectFileSegmentsInTheirOrder)
{
    KernelBuilder b(3);
    TParameter *p = b.Text("Kind", {"A", "B", "C"});
    TQRDCN *element = b.Qrd().ColumnsList()->Add();
    element->Name = "Kind";
    for (const char *name : {"B", "New", "A"})
        element->Segms()->Add()->Name = name;
    p->LoadFromQRD();
    p->CalcClusters(-1);
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"B", "New", "A"}));
    EXPECT_EQ(p->ClustersInitial().size(), 4u);
    EXPECT_TRUE(p->Clusters()[1]->Timons().empty());
    EXPECT_TRUE(p->Others()->Timons().empty());
}

TEST(VisibleClusters, BestAndWorstChange)
{
    KernelBuilder b(11);
    b.Date("Date", {Day(20), Day(21), Day(22), Day(5), Day(20), Day(2), Day(3), Day(4), Day(5), Day(20), Day(2)});
    TParameter *p = b.Text("Kind", {"A", "A", "A", "A", "B", "B", "B", "B", "B", "C", "C"});
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    p->CalcClusters(-1);
    // A: 3 now, 1 before; C: 1 and 1; B: 1 and 4.
    EXPECT_EQ(Names(p->Clusters()), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(p->BestIncreaseIndex(), 0);
    EXPECT_EQ(p->WorstDecreaseIndex(), 1);
}

// ---- Statistics -------------------------------------------------------------------------------

TEST(ParameterProperties, LinesOfATextColumn)
{
    KernelBuilder b(6);
    b.StandardRatios();
    TParameter *p = b.Text("Kind", {"A", "A", "A", "", "B", "B"});
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    ASSERT_NE(p->EmptyCluster(), nullptr);
    // Nothing visible yet: the lines up to the empty count, and no result.
    EXPECT_EQ(p->GetProperties(), nullptr);
    EXPECT_EQ(p->Properties().size(), 3u);
    p->CalcClusters(-1);
    const auto *lines = p->GetProperties();
    ASSERT_NE(lines, nullptr);
    QStringList texts;
    for (const auto &line : *lines)
        texts.append(line->Name + " = " + line->Value);
    EXPECT_EQ(texts,
              (QStringList{"Unique values = 2", "Count = 5", "Empty value = 1", "Max Count = A (3  pc)",
                           "Min Count = Empty value (1  pc)"}));
}

TEST(ParameterProperties, SumAndTrendLines)
{
    KernelBuilder b(4);
    b.StandardRatios();
    b.Date("Date", {Day(20), Day(21), Day(5), Day(6)});
    TParameter *amount = b.Number("Amount", {10, 20, 30, NoValue});
    b.Fin().SetParameterMoney(amount);
    TParameter *p = b.Text("Kind", {"A", "A", "B", "B"});
    b.Periods(Day(15), Day(28), Day(1), Day(14));
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    p->CalcClusters(-1);
    const auto *lines = p->GetProperties();
    ASSERT_NE(lines, nullptr);
    QStringList names;
    for (const auto &line : *lines)
        names.append(line->Name + " = " + line->Value);
    EXPECT_TRUE(names.contains("Max Sum = A (30  $)")) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Best trend = A, +∞ $ (+∞)")) << names.join(" | ").toStdString();
    EXPECT_TRUE(names.contains("Worst trend = B, -30 $ (-100%)")) << names.join(" | ").toStdString();
    // The amount column's own statistics start with its total, empty cells left out.
    EXPECT_EQ(amount->GetProperties() ? (*amount->GetProperties())[0]->Value : amount->Properties()[0]->Value, "60");
}

// ---- The column's project-file element ----------------------------------------------------------

TEST(ColumnSettings, VisibleNamesRoundTripThroughTheProjectFile)
{
    const QStringList names = {"Plain", "a;b", "ends;", "back\\slash", "esc\\;aped"};
    const QString text = TParameter::JoinVisibleNames(names);
    QStringList read;
    for (const QString &piece : TParameter::SplitVisibleNames(text))
        read.append(piece.trimmed());
    EXPECT_EQ(read, names);
    // Names without ";" keep the stored form: each followed by a blank, ";" between.
    EXPECT_EQ(TParameter::JoinVisibleNames({"A", "B c", "back\\slash"}), "A ;B c ;back\\slash ");

    KernelBuilder b(5);
    TParameter *p = b.Text("Kind", {"Plain", "a;b", "Other", "Z", "Z"});
    p->SaveToQRD();
    ASSERT_NE(p->QRD(), nullptr);
    EXPECT_EQ(p->QRD()->VisibleClasters, "");
    p->ClustersVisibleByUser() = {p->ClustersInitial()[1], p->ClustersInitial()[0]};
    p->SaveToQRD();
    EXPECT_EQ(b.Qrd().ColumnsList()->Count(), 1);
    EXPECT_EQ(p->QRD()->VisibleClasters, "a\\;b ;Plain ");

    p->ClustersVisibleByUser().clear();
    p->LoadFromQRD();
    p->CalcClusters(5);
    EXPECT_EQ(Names(p->ClustersVisibleByUser()), (QStringList{"a;b", "Plain"}));
}

TEST(ColumnSettings, PendingNamesAreMatchedExactly)
{
    KernelBuilder b(3);
    TParameter *p = b.Text("Kind", {"A", "B", "b2"});
    p->SetVisibleTempStr("A; B;;Z;a; B2 ");
    p->RestoreVisibleByUser();
    EXPECT_EQ(Names(p->ClustersVisibleByUser()), (QStringList{"A", "B"}));
    EXPECT_TRUE(p->VisibleTempStr().isEmpty());
}

TEST(ColumnSettings, ManualVertexesUseThePointWhateverTheLocale)
{
    TFormatSettings &fs = FormatSettings();
    const TFormatSettings saved = fs;
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char(' ');
    KernelBuilder b(2);
    TParameter *p = b.Number("Amount", {1, 2});
    p->ManualVertex() = {1.5, 20, -3.25};
    p->SaveToQRD();
    EXPECT_EQ(p->QRD()->ManualVertex, "1.5 20 -3.25");

    p->QRD()->ManualVertex = " 2,5  10 7.75";
    p->LoadFromQRD();
    EXPECT_EQ(p->ManualVertex(), (std::vector<double>{2.5, 10, 7.75}));
    // A bad piece raises and leaves the points as they were.
    p->QRD()->ManualVertex = "1 x";
    EXPECT_THROW(p->LoadFromQRD(), EConvertError);
    EXPECT_EQ(p->ManualVertex(), (std::vector<double>{2.5, 10, 7.75}));
    fs = saved;
}

} // namespace

namespace {

// The one-pass totals of many clusters give what each cluster's own calculation gives.
TEST(PlainClusterTotals, AgreeWithTheRatioEngine)
{
    QRandomGenerator random(1313);
    for (int variant = 0; variant < 4; ++variant) {
        const int rows = 2000;
        KernelBuilder b(rows);
        b.StandardRatios();
        std::vector<TDateTime> dates;
        std::vector<double> amounts;
        QStringList kinds, ids;
        std::vector<quint8> mask;
        for (int i = 0; i < rows; ++i) {
            dates.push_back(random.bounded(10) == 0 ? 0 : Day(1) + random.bounded(60) + random.bounded(1.0));
            amounts.push_back(random.bounded(7) == 0 ? NoValue : random.bounded(100000) / 100.0 - 300);
            kinds.append(QStringLiteral("K%1").arg(random.bounded(40)));
            ids.append(QStringLiteral("I%1").arg(i));
            mask.push_back(quint8(random.bounded(4) != 0));
        }
        if (variant != 1)
            b.Date("Date", dates);
        TParameter *amount = b.Number("Amount", amounts);
        TParameter *kind = b.Text("Kind", kinds);
        // A cluster of one row each, as a column of unique texts has.
        TParameter *id = b.Text("Id", ids);
        if (variant != 2)
            b.Fin().SetParameterMoney(amount);
        if (variant == 3)
            b.Fin().SetFilterField(b.Filter("F", mask));
        b.Periods(Day(10), Day(9, 2), Day(1), Day(9));
        const bool money = b.Fin().IsMoneyUsed();
        const double all = b.Fin().All()->CalculateRatioAsDouble(money ? b.Sum() : b.Count());
        TRatio *share = money ? b.Fin().NamedRatios().SumShareCur : b.Fin().NamedRatios().CountShareCur;
        for (TParameter *column : {kind, id}) {
            const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), column->ClustersInitial());
            ASSERT_EQ(totals.size(), column->ClustersInitial().size());
            for (std::size_t i = 0; i < totals.size(); ++i) {
                TCluster *c = column->ClustersInitial()[i];
                ASSERT_TRUE(totals[i].Done);
                EXPECT_EQ(PlainCount(totals[i].Count), c->Count()) << variant;
                EXPECT_EQ(PlainCount(totals[i].BaseCount), b.Fin().Cash().BasePeriod().Count()) << variant;
                if (money)
                    EXPECT_EQ(PlainSum(totals[i].Sum), c->Sum()) << variant;
                EXPECT_EQ(PlainShare(money ? totals[i].Sum : totals[i].Count, all),
                          std::fabs(c->CalculateRatioAsDouble(share)))
                    << variant;
                // To the last bit: the same rows in the same order, rounded alike.
                EXPECT_EQ(totals[i].Count, c->CalculateRatioAsDouble(b.Count())) << variant;
                EXPECT_EQ(totals[i].BaseCount, c->CalculateRatioAsDoubleBase(b.Count())) << variant;
                if (money) {
                    EXPECT_EQ(PlainRatioValue(totals[i].Sum), c->CalculateRatioAsDouble(b.Sum())) << variant;
                    EXPECT_EQ(PlainRatioValue(totals[i].BaseSum), c->CalculateRatioAsDoubleBase(b.Sum())) << variant;
                }
            }
        }
        // The best and worst change that CalcClusters finds from the totals are the
        // ones the engine gives.
        kind->CalcClusters(-1);
        TRatio *measure = money ? b.Sum() : b.Count();
        const TClusterList &shown = kind->Clusters();
        ASSERT_FALSE(shown.empty());
        int best = 0, worst = 0;
        std::vector<double> changes;
        for (TCluster *c : shown)
            changes.push_back(c->CalculateRatioAsDouble(measure) - c->CalculateRatioAsDoubleBase(measure));
        for (std::size_t i = 1; i < changes.size(); ++i) {
            if (changes[i] > changes[std::size_t(best)])
                best = int(i);
            if (changes[i] < changes[std::size_t(worst)])
                worst = int(i);
        }
        EXPECT_EQ(kind->BestIncreaseIndex(), best) << variant;
        EXPECT_EQ(kind->WorstDecreaseIndex(), worst) << variant;
    }
}

// The places of the best and worst change among the shown clusters, by the engine.
std::pair<int, int> EngineBestAndWorst(TParameter *AColumn, TRatio *AMeasure)
{
    int best = 0, worst = 0;
    std::vector<double> changes;
    for (TCluster *c : AColumn->Clusters())
        changes.push_back(c->CalculateRatioAsDouble(AMeasure) - c->CalculateRatioAsDoubleBase(AMeasure));
    for (std::size_t i = 1; i < changes.size(); ++i) {
        if (changes[i] > changes[std::size_t(best)])
            best = int(i);
        if (changes[i] < changes[std::size_t(worst)])
            worst = int(i);
    }
    return {best, worst};
}

// The best and worst change found from the totals the recalculation counted are the
// engine's, whichever way the shown clusters were chosen: sorted with "Others", with
// the user's clusters among them (found after the sort at other places), or the ranges
// of a numeric column, which are not sorted.
TEST(PlainClusterTotals, BestAndWorstOfTheRecalculationAreTheEngines)
{
    QRandomGenerator random(2718);
    const int rows = 3000;
    for (const bool money : {true, false}) {
        SCOPED_TRACE(money);
        KernelBuilder b(rows);
        b.StandardRatios();
        std::vector<TDateTime> dates;
        std::vector<double> amounts;
        QStringList kinds, ids;
        for (int i = 0; i < rows; ++i) {
            dates.push_back(Day(1) + random.bounded(60));
            amounts.push_back(random.bounded(100000) / 100.0);
            kinds.append(QStringLiteral("K%1").arg(random.bounded(60)));
            ids.append(QStringLiteral("I%1").arg(i));
        }
        b.Date("Date", dates);
        TParameter *amount = b.Number("Amount", amounts);
        amount->Normalize();
        TParameter *kind = b.Text("Kind", kinds);
        TParameter *id = b.Text("Id", ids);
        if (money)
            b.Fin().SetParameterMoney(amount);
        b.Periods(Day(31), Day(29, 2), Day(1), Day(30));
        TRatio *measure = money ? b.Sum() : b.Count();
        const struct
        {
            const char *Title;
            TParameter *Column;
            std::vector<int> ByUser;
        } cases[] = {
            {"many clusters", kind, {}}, {"the user's clusters", kind, {50, 3, 41}},
            {"one row each", id, {}},    {"one row each, the user's", id, {2990, 7}},
            {"ranges", amount, {}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Title);
            TParameter *p = c.Column;
            p->ClustersVisibleByUser().clear();
            for (int i : c.ByUser)
                p->ClustersVisibleByUser().push_back(p->ClustersInitial()[std::size_t(i)]);
            p->RecalculateAndCalcClusters(-1);
            ASSERT_GT(p->Clusters().size(), 2u);
            const auto [best, worst] = EngineBestAndWorst(p, measure);
            EXPECT_EQ(p->BestIncreaseIndex(), best);
            EXPECT_EQ(p->WorstDecreaseIndex(), worst);
            EXPECT_NE(best, worst);
        }
    }
}

// The totals are kept between calls; every change of what they count is seen.
TEST(PlainClusterTotals, KeptTotalsFollowEveryChangeOfTheirInputs)
{
    const int rows = 12;
    KernelBuilder b(rows);
    b.StandardRatios();
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList kinds;
    for (int i = 0; i < rows; ++i) {
        dates.push_back(Day(1 + i * 2));
        amounts.push_back(10 * (i + 1));
        kinds.append(i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c");
    }
    b.Date("Date", dates);
    TParameter *amount = b.Number("Amount", amounts);
    TParameter *kind = b.Text("Kind", kinds);
    b.Fin().SetParameterMoney(amount);
    b.Periods(Day(10), Day(31), Day(1), Day(9));
    TFilter *odd = b.Filter("Odd", {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1});
    const struct
    {
        const char *Title;
        std::function<void()> Change;
    } changes[] = {
        {"nothing", [] {}},
        {"periods", [&] { b.Periods(Day(1), Day(20), Day(21), Day(31)); }},
        {"current filter", [&] { b.Fin().SetFilterField(odd); }},
        {"the filter's mask", [&] { odd->EditFilter()[3] = 0; }},
        {"temporary filter", [&] { b.Fin().SetFilterTemp(b.Filter("T", std::vector<quint8>(rows, 1))); }},
        {"an amount", [&] { amount->EditValues()[1] = 1000; }},
        {"a cluster's rows", [&] { kind->ClustersInitial()[1]->EditTimons().pop_back(); }},
    };
    for (const auto &change : changes) {
        PlainClusterTotals(&b.Fin(), kind->ClustersInitial());
        change.Change();
        const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), kind->ClustersInitial());
        for (std::size_t i = 0; i < totals.size(); ++i) {
            TCluster *c = kind->ClustersInitial()[i];
            ASSERT_TRUE(totals[i].Done) << change.Title;
            EXPECT_EQ(PlainCount(totals[i].Count), c->Count()) << change.Title << " " << c->Name().toStdString();
            EXPECT_EQ(PlainSum(totals[i].Sum), c->Sum()) << change.Title << " " << c->Name().toStdString();
        }
    }
}

// A column's clusters sorted after they were counted ask for the kept totals in another
// order: each cluster gets its own, and a cluster changed since is counted again.
TEST(PlainClusterTotals, KeptTotalsAnswerTheSameClustersInAnotherOrder)
{
    const int rows = 30;
    KernelBuilder b(rows);
    b.StandardRatios();
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList kinds;
    for (int i = 0; i < rows; ++i) {
        dates.push_back(Day(1 + i));
        amounts.push_back(3 * i + 1);
        kinds.append(QStringLiteral("k%1").arg(i % 5));
    }
    b.Date("Date", dates);
    b.Fin().SetParameterMoney(b.Number("Amount", amounts));
    TParameter *kind = b.Text("Kind", kinds);
    b.Periods(Day(11), Day(30), Day(1), Day(10));
    const TClusterList list = kind->ClustersInitial();
    const auto expectOwn = [&](const TClusterList &AList, const char *ATitle) {
        const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), AList);
        ASSERT_EQ(totals.size(), AList.size());
        for (std::size_t i = 0; i < AList.size(); ++i) {
            ASSERT_TRUE(totals[i].Done) << ATitle;
            EXPECT_EQ(totals[i].Count, AList[i]->CalculateRatioAsDouble(b.Count())) << ATitle << " " << i;
            EXPECT_EQ(totals[i].BaseCount, AList[i]->CalculateRatioAsDoubleBase(b.Count())) << ATitle << " " << i;
            EXPECT_EQ(PlainRatioValue(totals[i].Sum), AList[i]->CalculateRatioAsDouble(b.Sum())) << ATitle << " " << i;
        }
    };
    expectOwn(list, "first");
    TClusterList reversed(list.rbegin(), list.rend());
    expectOwn(reversed, "reversed");
    // Another order again, of the answer now kept in the reversed order.
    TClusterList rotated = list;
    std::rotate(rotated.begin(), rotated.begin() + 2, rotated.end());
    expectOwn(rotated, "rotated");
    // A cluster's rows changed after the reorder.
    reversed.front()->EditTimons().pop_back();
    std::swap(reversed.front(), reversed.back());
    expectOwn(reversed, "a cluster changed");
    // The same number of clusters, one of them another cluster.
    TClusterList other = list;
    other[1] = other[0];
    expectOwn(other, "another cluster");
}

// A row record the kernel does not hold is read itself: its date and value by its Index.
TEST(PlainClusterTotals, CountsARecordOfNoKernelByItsIndex)
{
    KernelBuilder b(3);
    b.Date("Date", {Day(20), Day(5), Day(20)});
    b.Fin().SetParameterMoney(b.Number("Amount", {1, 2, 4}));
    TParameter *kind = b.Text("Kind", {"A", "A", "B"});
    b.Periods(Day(15), Day(31), Day(1), Day(14));
    TTimon outside;
    outside.Index = 1;
    outside.Time = Day(5);
    TCluster *a = kind->ClustersInitial()[0];
    a->EditTimons().push_back(&outside);
    const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), kind->ClustersInitial());
    ASSERT_TRUE(totals[0].Done);
    EXPECT_EQ(totals[0].Count, 1);
    EXPECT_EQ(totals[0].Sum, 1);
    EXPECT_EQ(totals[0].BaseCount, 2);
    EXPECT_EQ(totals[0].BaseSum, 4);
    EXPECT_EQ(PlainRatioValue(totals[0].BaseSum), a->CalculateRatioAsDoubleBase(b.Sum()));
    a->EditTimons().pop_back();
}

// Each cluster is handed over once as its walk ends, on one thread or on many, a period
// cluster too; totals kept from before walk nothing and hand nothing over.
TEST(PlainClusterTotals, HandsEachClusterOverOnceAsItIsCounted)
{
    const TPoolSize pool;
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // Enough clusters of one row for the walk to go by blocks on the threads.
        const int rows = 40000;
        KernelBuilder b(rows);
        b.StandardRatios();
        std::vector<TDateTime> dates;
        QStringList ids;
        for (int i = 0; i < rows; ++i) {
            dates.push_back(Day(1) + i % 60);
            ids.append(QStringLiteral("I%1").arg(i));
        }
        b.Date("Date", dates);
        TParameter *id = b.Text("Id", ids);
        b.Periods(Day(31), Day(29, 2), Day(1), Day(30));
        TClusterList list = id->ClustersInitial();
        auto *period = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
        list.insert(list.begin() + 5, period);
        std::mutex lock;
        std::vector<int> handed(list.size(), 0);
        std::vector<TPlainTotals> seen(list.size());
        const TOnPlainTotals onCounted = [&](std::size_t k, const TPlainTotals &ATotals) {
            const std::lock_guard<std::mutex> guard(lock);
            ++handed[k];
            seen[k] = ATotals;
        };
        bool walked = false;
        const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), list, onCounted, walked);
        ASSERT_TRUE(walked);
        ASSERT_EQ(totals.size(), list.size());
        EXPECT_EQ(std::count(handed.begin(), handed.end(), 1), std::ptrdiff_t(list.size()));
        for (std::size_t k = 0; k < list.size(); ++k) {
            ASSERT_EQ(seen[k].Done, totals[k].Done) << k;
            EXPECT_EQ(seen[k].Count, totals[k].Count) << k;
            EXPECT_EQ(seen[k].BaseCount, totals[k].BaseCount) << k;
        }
        EXPECT_FALSE(totals[5].Done);
        EXPECT_EQ(totals[0].Count + totals[0].BaseCount, 1);

        std::fill(handed.begin(), handed.end(), 0);
        const std::vector<TPlainTotals> again = PlainClusterTotals(&b.Fin(), list, onCounted, walked);
        EXPECT_FALSE(walked);
        EXPECT_EQ(std::count(handed.begin(), handed.end(), 0), std::ptrdiff_t(list.size()));
        EXPECT_EQ(again[0].Count, totals[0].Count);
    }
}

TEST(PlainClusterTotals, LeavesWhatItCannotAnswerToTheEngine)
{
    KernelBuilder b(2);
    TParameter *kind = b.Text("Kind", {"a", "b"});
    auto *period = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
    const TClusterList list = {kind->ClustersInitial()[0], period};
    std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), list);
    EXPECT_TRUE(totals[0].Done);
    EXPECT_FALSE(totals[1].Done);
    // A Count ratio with a filter of its own is not the plain count.
    b.Count()->SetUserFilter(b.Filter("F", {1, 0}));
    totals = PlainClusterTotals(&b.Fin(), list);
    EXPECT_FALSE(totals[0].Done);
    b.Count()->SetUserFilter(nullptr);
    // A text column as the amount: the engine raises, so it is left to it.
    b.Fin().SetParameterMoney(kind);
    EXPECT_FALSE(PlainClusterTotals(&b.Fin(), list)[0].Done);
}

} // namespace

namespace {

TEST(ColumnSettings, KernelWritesEveryAnalysedColumn)
{
    KernelBuilder b(2);
    TParameter *kind = b.Text("Kind", {"a", "b"});
    b.Text("Hidden", {"x", "y"});
    b.Fin().Parameters().pop_back();
    kind->ClustersVisibleByUser() = {kind->ClustersInitial()[1]};
    b.Fin().SaveToQRD();
    ASSERT_EQ(b.Qrd().ColumnsList()->Count(), 1);
    EXPECT_EQ(b.Qrd().ColumnsList()->Elements(0)->Name, "Kind");
    EXPECT_EQ(b.Qrd().ColumnsList()->Elements(0)->VisibleClasters, "b ");
}

// With the kernel's database connected, naming a column groups the sales table by it.
TEST(ColumnSettings, GroupingQueryOfTheSalesTable)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("sales.sdb");
    QFile(file).open(QIODevice::WriteOnly);
    KernelBuilder b(1);
    b.Fin().SetDbConnectionString(file);
    TDbConnection &db = b.Fin().Connection();
    db.ExecSQL("create table selling (amount real, \"Region \"\"x\"\"\" text)");
    for (const auto &[amount, region] : {std::pair{10.0, "N"}, {30.0, "N"}, {60.0, "S"}})
        db.ExecSQL("insert into selling values (?, ?)", {amount, QString(region)});
    TParameter p(&b.Fin());
    p.SetName("Region \"x\"");
    ASSERT_NE(p.View(), nullptr);
    TDbQuery &q = *p.View();
    ASSERT_EQ(q.RecordCount(), 2);
    const int name = q.FieldIndex("group_name"), sum = q.FieldIndex("sum_"), count = q.FieldIndex("count_");
    const int average = q.FieldIndex("average_"), percentSum = q.FieldIndex("percent_sum_");
    const int percentCount = q.FieldIndex("percent_count_");
    EXPECT_EQ(q.Value(0, name).toString(), "N");
    EXPECT_DOUBLE_EQ(q.Value(0, sum).toDouble(), 40);
    EXPECT_EQ(q.Value(0, count).toInt(), 2);
    EXPECT_DOUBLE_EQ(q.Value(0, average).toDouble(), 20);
    EXPECT_DOUBLE_EQ(q.Value(0, percentSum).toDouble(), 40);
    // Whole counts divide as whole numbers, as the command is written.
    EXPECT_EQ(q.Value(0, percentCount).toInt(), 66);
    db.Close();
}

} // namespace
