// How clusters and their row lists are held: a row list keeps one row in itself and
// behaves as a vector does past it; the clusters of a column's texts come in one block
// that the column frees, one by one or all together.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

#include <atomic>
#include <random>

namespace {

// ---- Row lists ------------------------------------------------------------------------------

// Each step is done to a row list and to a vector alike; the two must hold the same rows.
struct TListStep
{
    const char *Name;
    std::function<void(TTimonList &, std::vector<TTimon *> &, const std::vector<TTimon *> &)> Do;
};

std::vector<TTimon *> Held(const TTimonList &AList)
{
    return {AList.begin(), AList.end()};
}

TEST(TimonList, EveryChangeGivesWhatAVectorGives)
{
    std::vector<TTimon> records(64);
    std::vector<TTimon *> rows;
    for (TTimon &t : records)
        rows.push_back(&t);
    const auto both = [](auto AChange) {
        return [AChange](TTimonList &AList, std::vector<TTimon *> &AVector, const std::vector<TTimon *> &ARows) {
            AChange(AList, ARows);
            AChange(AVector, ARows);
        };
    };
    const std::vector<TListStep> steps = {
        {"one row, held in the list", both([](auto &L, auto &R) { L.push_back(R[0]); })},
        {"a second row moves them out", both([](auto &L, auto &R) { L.push_back(R[1]); })},
        {"rows in the middle", both([](auto &L, auto &R) { L.insert(L.begin() + 1, R.begin() + 2, R.begin() + 7); })},
        {"a row at the front", both([](auto &L, auto &R) { L.insert(L.begin(), R[9]); })},
        {"its own rows again", both([](auto &L, auto &) { L.insert(L.begin() + 2, L.begin(), L.end()); })},
        {"a range erased", both([](auto &L, auto &) { L.erase(L.begin() + 3, L.begin() + 6); })},
        {"one erased", both([](auto &L, auto &) { L.erase(L.begin()); })},
        {"longer with blanks", both([](auto &L, auto &) { L.resize(L.size() + 3); })},
        {"shorter", both([](auto &L, auto &) { L.resize(2); })},
        {"the last taken off", both([](auto &L, auto &) { L.pop_back(); })},
        {"shrunk back into the list", both([](auto &L, auto &) { L.shrink_to_fit(); })},
        {"grown by many", both([](auto &L, auto &R) { L.insert(L.end(), R.begin(), R.end()); })},
        {"the same row over", both([](auto &L, auto &R) { L.assign(5, R[3]); })},
        {"a single row assigned", both([](auto &L, auto &R) { L.assign(1, R[4]); })},
        {"emptied", both([](auto &L, auto &) { L.clear(); })},
        {"rows from an empty list", both([](auto &L, auto &R) { L.insert(L.end(), R.begin(), R.begin()); })},
        {"a range assigned", both([](auto &L, auto &R) { L.assign(R.begin() + 10, R.begin() + 30); })},
    };
    TTimonList list;
    std::vector<TTimon *> expected;
    for (const TListStep &step : steps) {
        SCOPED_TRACE(step.Name);
        step.Do(list, expected, rows);
        ASSERT_EQ(Held(list), expected);
        ASSERT_EQ(list.size(), expected.size());
        ASSERT_EQ(list.empty(), expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(list.front(), expected.front());
            EXPECT_EQ(list.back(), expected.back());
            EXPECT_EQ(list.data()[expected.size() - 1], expected.back());
        }
        EXPECT_GE(list.capacity(), list.size());
    }
}

TEST(TimonList, CopiesMovesAndSwapsKeepTheRowsOfEitherKind)
{
    TTimon a, b, c;
    // Of one row (held in the list) and of several (held apart), both ways round.
    const std::vector<TTimonList> lists = {TTimonList{}, TTimonList{&a}, TTimonList{&a, &b, &c}};
    for (const TTimonList &first : lists)
        for (const TTimonList &second : lists) {
            SCOPED_TRACE(testing::Message() << first.size() << " and " << second.size());
            TTimonList x = first, y = second;
            EXPECT_EQ(x, first);
            x.swap(y);
            EXPECT_EQ(x, second);
            EXPECT_EQ(y, first);
            TTimonList moved(std::move(x));
            EXPECT_EQ(moved, second);
            EXPECT_TRUE(x.empty());
            y = std::move(moved);
            EXPECT_EQ(y, second);
            y = first;
            EXPECT_EQ(y, first);
            // The moved-from list takes rows again.
            x.push_back(&c);
            EXPECT_EQ(x, TTimonList{&c});
        }
}

// A list holds the kernel's records by their place in the records' stretch and any other
// record by an entry of its own: both read back as given, through every way of writing.
TEST(TimonList, KernelRecordsAndOtherRecordsReadBackAsGiven)
{
    KernelBuilder b(40);
    std::vector<TTimon> others(8);
    std::vector<TTimon *> rows;
    for (int i = 0; i < 40; ++i)
        rows.push_back(b.Row(i));
    for (TTimon &t : others)
        rows.push_back(&t);
    rows.push_back(nullptr);
    std::mt19937 random(7);
    std::shuffle(rows.begin(), rows.end(), random);
    if (ZkRowHandles::Arena.Base)
        EXPECT_EQ(ZkRowHandles::HandleOf(b.Row(3)) & ZkRowHandles::Foreign, 0u) << "a kernel record named by its place";
    for (TTimon *t : rows)
        EXPECT_EQ(ZkRowHandles::RowOf(ZkRowHandles::HandleOf(t)), t);

    TTimonList list(rows.begin(), rows.end());
    ASSERT_EQ(Held(list), rows);
    // Written element by element, from the back.
    TTimonList written(rows.size());
    for (std::size_t i = rows.size(); i-- > 0;)
        written[i] = rows[i];
    EXPECT_EQ(written, list);
    // Algorithms that move the elements about.
    const auto byIndex = [](const TTimon *A, const TTimon *B) {
        return std::make_pair(A ? A->Index : -1, A) < std::make_pair(B ? B->Index : -1, B);
    };
    std::vector<TTimon *> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), byIndex);
    std::sort(list.begin(), list.end(), byIndex);
    EXPECT_EQ(Held(list), sorted);
    std::shuffle(list.begin(), list.end(), random);
    std::stable_sort(list.begin(), list.end(), byIndex);
    EXPECT_EQ(Held(list), sorted);
    std::reverse(list.begin(), list.end());
    std::iter_swap(list.begin(), list.end() - 1);
    std::vector<TTimon *> turned(sorted.rbegin(), sorted.rend());
    std::iter_swap(turned.begin(), turned.end() - 1);
    EXPECT_EQ(Held(list), turned);
    EXPECT_EQ(std::vector<TTimon *>(list.rbegin(), list.rend()), std::vector<TTimon *>(turned.rbegin(), turned.rend()));
    // A range of another list and of the list itself.
    TTimonList copied;
    copied.insert(copied.end(), list.begin() + 5, list.begin() + 9);
    copied.insert(copied.begin() + 1, copied.begin(), copied.end());
    const std::vector<TTimon *> expected = {turned[5], turned[5], turned[6], turned[7],
                                            turned[8], turned[6], turned[7], turned[8]};
    EXPECT_EQ(Held(copied), expected);
    EXPECT_EQ(copied[2]->Index, turned[6] ? turned[6]->Index : 0);
}

// The records' stretch gives back what a store frees and makes it again for the next
// one: fresh records, each at its place, with its stores apart.
TEST(RowStore, RecordsOfAClearedStoreAreMadeAfreshForTheNext)
{
    TTimonStore first;
    first.Reserve(3000);
    std::vector<TTimon *> made;
    for (int i = 0; i < 3000; ++i) {
        TTimon &t = first.Add();
        t.Index = i;
        t.Money = 1.5;
        made.push_back(&t);
    }
    TTimonStore beside;
    beside.Reserve(10);
    TTimon &near = beside.Add();
    near.Index = 99;
    for (int i : {0, 1234, 2999})
        EXPECT_EQ(first.PositionOf(made[std::size_t(i)]), i);
    EXPECT_EQ(first.PositionOf(&near), -1);
    first.Clear();
    // More than fits where the first records were, then as many as before.
    for (std::size_t count : {std::size_t(5000), std::size_t(3000), std::size_t(1)}) {
        SCOPED_TRACE(count);
        TTimonStore next;
        next.Reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            TTimon &t = next.Add();
            ASSERT_EQ(t.Index, 0);
            ASSERT_EQ(t.Money, 0);
            ASSERT_EQ(ZkRowHandles::RowOf(ZkRowHandles::HandleOf(&t)), &t);
            ASSERT_EQ(next.PositionOf(&t), std::ptrdiff_t(i));
        }
        EXPECT_EQ(near.Index, 99);
    }
    // Two stores at once in the room the first one left: apart from each other.
    TTimonStore one, two;
    one.Reserve(1000);
    two.Reserve(1000);
    std::vector<TTimon *> ones, twos;
    for (int i = 0; i < 1000; ++i) {
        ones.push_back(&one.Add());
        ones.back()->Index = i;
        twos.push_back(&two.Add());
        twos.back()->Index = -i;
    }
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(ones[std::size_t(i)]->Index, i);
        ASSERT_EQ(twos[std::size_t(i)]->Index, -i);
    }
    EXPECT_EQ(near.Index, 99);
}

// A walk's positions by handle give every record's place as its address does: the first
// block's, a later block's, another store's, a record of no store and no row at all.
TEST(RowStore, PositionsByHandleAreThePositionsOfTheRecords)
{
    TTimonStore store;
    TTimonStore::TPositions none(store);
    store.Reserve(100);
    std::vector<TTimon *> made;
    for (int i = 0; i < 100; ++i)
        made.push_back(&store.Add());
    // Past the reserved block: the next records go to blocks of their own.
    for (int i = 0; i < 50; ++i)
        made.push_back(&store.AddMany(3)[1]);
    TTimonStore other;
    other.Reserve(4);
    TTimon *elsewhere = &other.Add();
    TTimon scratch;
    const TTimonStore::TPositions positions(store);
    const auto expect = [&](const TTimon *ATimon) {
        const TRowHandle handle = ZkRowHandles::HandleOf(ATimon);
        EXPECT_EQ(positions(handle), store.PositionOf(ATimon)) << handle;
        EXPECT_EQ(none(handle), store.PositionOf(ATimon)) << handle;
    };
    for (const TTimon *t : made)
        expect(t);
    EXPECT_EQ(positions(ZkRowHandles::HandleOf(made[99])), 99);
    EXPECT_GT(store.PositionOf(made.back()), 99);
    expect(elsewhere);
    expect(&scratch);
    EXPECT_EQ(positions(0), -1);
    EXPECT_EQ(positions(ZkRowHandles::HandleOf(elsewhere)), -1);
}

// Started under a limit of its address space (by the test below): the records' stretch
// takes at most an eighth of the limit, and a store's records lie in it.
TEST(RowStore, DISABLED_StretchUnderALimit)
{
    const QString limit = qEnvironmentVariable("ZK_ROWS_LIMIT");
    if (limit.isEmpty())
        GTEST_SKIP() << "run by RowStore.AnAddressSpaceLimitBoundsTheRecordsStretch";
    ASSERT_NE(ZkRowHandles::Arena.Base, nullptr);
    EXPECT_LE(ZkRowHandles::Arena.Bytes, limit.toULongLong() / 8);
    TTimonStore store;
    store.Reserve(1000);
    EXPECT_EQ(ZkRowHandles::HandleOf(&store.Add()) & ZkRowHandles::Foreign, 0u);
}

TEST(RowStore, AnAddressSpaceLimitBoundsTheRecordsStretch)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit a capped address space";
#endif
    constexpr rlim_t Limit = rlim_t(6) << 30;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK_ROWS_LIMIT"), QString::number(quint64(Limit)));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        const rlimit cap{Limit, Limit};
        setrlimit(RLIMIT_AS, &cap);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RowStore.DISABLED_StretchUnderALimit")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// ---- Cluster blocks -------------------------------------------------------------------------

// The loader puts a column's text clusters into one block: the kernel forgets a removed
// one, the others keep their names and rows, and the column's end frees the rest.
TEST(ClusterBlock, ClustersOfABlockLeaveTheColumnOneByOneAndAllTogether)
{
    KernelBuilder b(6);
    TParameter *p = b.Text("Id", {"a", "b", "c", "d", "e", "f"});
    p->FreeClusters();
    auto block = std::make_unique<TClusterBlock>(&b.Fin(), 6);
    ASSERT_EQ(block->Size(), std::size_t(6));
    TClusterBlock &held = *block;
    p->AddClusterBlock(std::move(block));
    const QStringList names = {"a", "b", "c", "d", "e", "f"};
    // Listed in another order than made, as the loader lists them by name.
    for (int i : {3, 1, 0, 5, 2, 4}) {
        TCluster *c = held.At(std::size_t(i));
        c->SetName(names[i] + QStringLiteral(" long enough to be held apart"));
        c->SetParameter(p);
        p->AttachCluster(c);
        c->EditTimons().assign(1, b.Row(i));
        EXPECT_TRUE(held.Contains(c));
    }
    TTimon outside;
    EXPECT_FALSE(held.Contains(reinterpret_cast<const TCluster *>(&outside)));
    b.Fin().SetBarCluster(held.At(1));
    p->RemoveCluster(held.At(1));
    EXPECT_EQ(b.Fin().BarCluster(), nullptr);
    ASSERT_EQ(p->ClustersInitial().size(), std::size_t(5));
    for (int n = 0; n < 5; ++n) {
        const TCluster *c = p->ClustersInitial()[std::size_t(n)];
        const int i = int(c - held.At(0));
        EXPECT_EQ(c->Name(), names[i] + QStringLiteral(" long enough to be held apart"));
        EXPECT_EQ(c->Timons(), TTimonList{b.Row(i)});
    }
    EXPECT_EQ(p->FindCluster(QStringLiteral("d long enough to be held apart")), held.At(3));
    // Removing it again (it is gone from the list) does nothing twice.
    p->RemoveClusters(QSet<const TCluster *>{held.At(1), held.At(2)});
    ASSERT_EQ(p->ClustersInitial().size(), std::size_t(4));
    b.Fin().SetBarCluster(held.At(5));
    p->FreeClusters();
    EXPECT_EQ(b.Fin().BarCluster(), nullptr);
    EXPECT_TRUE(p->ClustersInitial().empty());
}

// A block made with a set-up has each cluster filled once, by its own place, also when
// the block is long enough to be made on the threads.
TEST(ClusterBlock, TheSetUpFillsEachClusterOnceByItsPlace)
{
    KernelBuilder b(1);
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(100000)}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> calls(count);
        TClusterBlock block(&b.Fin(), count, [&](TCluster *c, std::size_t AAt) {
            calls[AAt].fetch_add(1);
            c->SetName(QString::number(AAt));
        });
        ASSERT_EQ(block.Size(), count);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (calls[i].load() != 1 || block.At(i)->Name() != QString::number(i) || block.At(i)->Fin() != &b.Fin())
                ++wrong;
        EXPECT_EQ(wrong, std::size_t(0));
    }
}

// ---- "Others" over many rows ---------------------------------------------------------------

// Past a sixteenth of the kernel's rows, "Others" lays its rows out by date block by
// block on the threads, over its own list when that has no more room than rows (the
// second time, refilled in the room the first left) and into a list of its size when it
// has: both times what a stable sort by date gives.
TEST(OthersRows, ManyRowsAreLaidOutByDateOverTheirOwnListOrANewOne)
{
    const int rows = 3 * 65536 + 123;
    KernelBuilder b(rows);
    b.StandardRatios();
    std::vector<TDateTime> dates(static_cast<std::size_t>(rows));
    std::mt19937 random(7);
    for (TDateTime &d : dates)
        d = Day(1 + int(random() % 28), 1 + int(random() % 12));
    b.Date("Date", dates);
    QStringList cells;
    for (int i = 0; i < rows; ++i)
        cells << QStringLiteral("c%1").arg(random() % 300);
    TParameter *p = b.Text("Client", cells);
    b.Periods(Day(1, 1), Day(28, 12), Day(1, 1, 2023), Day(28, 12, 2023));
    for (TCluster *c : p->ClustersInitial())
        c->RecalculatePeriods();
    for (const char *pass : {"first", "again"}) {
        SCOPED_TRACE(pass);
        p->CalcClusters(-1);
        TTimonList expected;
        for (const TCluster *c : p->ClustersInitial())
            if (std::find(p->Clusters().begin(), p->Clusters().end(), c) == p->Clusters().end())
                expected.insert(expected.end(), c->Timons().begin(), c->Timons().end());
        ASSERT_GT(expected.size(), std::size_t(rows / 2));
        std::stable_sort(expected.begin(), expected.end(), [](const TTimon *A, const TTimon *B) {
            return A->Time < B->Time || (A->Time == B->Time && A->Index < B->Index);
        });
        const TTimonList &held = p->Others()->Timons();
        ASSERT_EQ(held.size(), expected.size());
        const auto first = std::mismatch(held.begin(), held.end(), expected.begin());
        EXPECT_TRUE(first.first == held.end()) << "first difference at " << (first.first - held.begin());
    }
}

} // namespace
