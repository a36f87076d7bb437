/*
 * Checks a parallel loop and two sorts on Qt's global thread pool by results that must not depend
 * on the number of threads. Tests that change the pool's size hold a TPoolSize while they do,
 * since that size belongs to the whole process. Loop bodies run on several threads at once, so
 * they count in atomics, whereas the report callback belongs to the calling thread and can use
 * plain variables. ParallelFor returns only when its bodies have ended, which is why they may
 * capture locals of the test by reference.
 */
#include "Foundation/Runtime/zkParallel.h"

#include "PoolSize.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, RunsEveryIndexOnceForAnyPoolSize)
{
    TPoolSize restore;
    for (int threads : {1, 2, 8}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // 0 must come back without calling the body, 1 and 3 leave some of eight threads without
        // an index, and 1000 gives each thread many.
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            // One counter for each index, because a single total would hide an index run twice in
            // place of one left out.
            std::vector<std::atomic<int>> seen(count);
            ParallelFor(count, [&](std::size_t i) { seen[i].fetch_add(1); });
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(seen[i].load(), 1) << "threads " << threads << ", count " << count << ", index " << i;
        }
    }
}

TEST(ParallelFor, NestedCallsFromPoolTasksFinish)
{
    TPoolSize restore;
    // Eight outer bodies share two pool threads, and each starts a run of its own. If an inner run
    // could only wait for a free pool thread, all of them might wait for each other and the test
    // would hang. 8 * 50 gives the 400 below.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    std::atomic<int> total{0};
    ParallelFor(8, [&](std::size_t) { ParallelFor(50, [&](std::size_t) { total.fetch_add(1); }); });
    EXPECT_EQ(total.load(), 400);
}

TEST(ParallelFor, RethrowsTheFirstErrorAfterTheRunEnds)
{
    std::atomic<int> running{0};
    EXPECT_THROW(ParallelFor(200,
                             [&](std::size_t i) {
                                 running.fetch_add(1);
                                 // Index 5 leaves between the count up and the count down, so 1 is
                                 // the value at rest; a body still at work when the error came out
                                 // would add to it.
                                 if (i == 5)
                                     throw std::runtime_error("bad row");
                                 running.fetch_sub(1);
                             }),
                 std::runtime_error);
    // The throwing body never came back down; every other one had ended.
    EXPECT_EQ(running.load(), 1);
}

// The caller's report runs on the calling thread only: after each body it ran, while it
// waits for a long body of another thread, and once at the end with every body counted.
TEST(ParallelFor, TheCallerReportsWhileTheOthersWork)
{
    TPoolSize restore;
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> ranElsewhere{false};
    std::vector<std::size_t> reports;
    bool reportedElsewhere = false;
    ParallelFor(
        2,
        [&](std::size_t) {
            // Long on the pool's thread; here only until that one has begun.
            if (std::this_thread::get_id() != caller) {
                // Set before the long sleep, because the caller's own body waits for this flag.
                // That wait keeps the caller from taking both indexes itself.
                ranElsewhere.store(true);
                // Ten report intervals long, so that the caller has time for several reports; the
                // check for at least 5 leaves room for a slow machine.
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * WaitReportMs));
                return;
            }
            // Gives up after 1000 steps of 1 ms, so the test still ends if no pool thread comes;
            // the caller then runs both bodies and the last check is left out.
            for (int i = 0; i < 1000 && !ranElsewhere.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](std::size_t ADone) {
            reportedElsewhere = reportedElsewhere || std::this_thread::get_id() != caller;
            reports.push_back(ADone);
        });
    EXPECT_FALSE(reportedElsewhere);
    // The count may repeat while the caller waits, but it must not go back.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 2u);
    if (ranElsewhere.load())
        EXPECT_GE(reports.size(), 5u) << "reports while the other thread worked";
}

TEST(ParallelFor, AReportThatRaisesStopsTheRun)
{
    TPoolSize restore;
    for (int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        std::atomic<int> ran{0};
        EXPECT_THROW(ParallelFor(
                         200,
                         [&](std::size_t) {
                             ran.fetch_add(1);
                             // Without this pause the threads could finish all 200 bodies before
                             // the report had a chance to stop them.
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         },
                         [](std::size_t ADone) {
                             if (ADone >= 3)
                                 throw std::runtime_error("cancelled");
                         }),
                     std::runtime_error)
            << threads;
        // Other threads may finish a few more bodies after the third, so the bound is a loose 100
        // of 200 and not an exact count.
        EXPECT_LT(ran.load(), 100) << threads;
    }
}

// Both sorts on the threads give std::stable_sort's order: equal keys in their order,
// whatever the number of threads, the merges cut into pieces and the digits skipped.
TEST(SortsOnThreads, GiveTheStableSortsOrder)
{
    struct TItem
    {
        std::uint64_t Key = 0;
        // The position before sorting. Comparing it along with Key exposes equal keys that have
        // changed places.
        std::size_t At = 0;
        bool operator==(const TItem &) const = default;
    };
    // The keys differ in where their bits vary: 300 values shifted by 55 fill just the top 9 bits,
    // "two far digits" uses bits 0 to 2 and 40 to 41, and "all alike" must return the input
    // unchanged. In "ascending" i / 3 makes runs of three equal keys.
    const struct
    {
        const char *Title;
        std::function<std::uint64_t(std::mt19937_64 &, std::size_t)> Key;
    } cases[] = {
        {"random", [](std::mt19937_64 &ARandom, std::size_t) { return ARandom(); }},
        {"seven keys", [](std::mt19937_64 &ARandom, std::size_t) { return ARandom() % 7; }},
        {"all alike", [](std::mt19937_64 &, std::size_t) { return std::uint64_t(42); }},
        {"only the top bits differ", [](std::mt19937_64 &ARandom, std::size_t) { return (ARandom() % 300) << 55; }},
        {"two far digits", [](std::mt19937_64 &ARandom, std::size_t) { return (ARandom() % 3) << 40 | ARandom() % 5; }},
        {"descending", [](std::mt19937_64 &, std::size_t i) { return (std::uint64_t(1) << 40) - i; }},
        {"ascending", [](std::mt19937_64 &, std::size_t i) { return std::uint64_t(i / 3); }},
    };
    TPoolSize restore;
    // 300001 divides evenly by neither 3 nor 8, so the threads cannot all get equal shares.
    for (const std::size_t count : {std::size_t(100), std::size_t(5000), std::size_t(70000), std::size_t(300001)})
        for (const auto &c : cases) {
            // Seeded with the count, so a failing case has the same keys on the next run.
            std::mt19937_64 random(count);
            std::vector<TItem> given(count);
            for (std::size_t i = 0; i < count; ++i)
                given[i] = {c.Key(random, i), i};
            std::vector<TItem> expected = given;
            // Looks at Key alone; with At included no two items would be equal and an unstable
            // sort would pass.
            const auto less = [](const TItem &a, const TItem &b) { return a.Key < b.Key; };
            std::stable_sort(expected.begin(), expected.end(), less);
            for (int threads : {1, 3, 8}) {
                SCOPED_TRACE(testing::Message() << c.Title << ", " << count << " items, " << threads << " threads");
                QThreadPool::globalInstance()->setMaxThreadCount(threads);
                std::vector<TItem> merged = given;
                StableSortOnThreads(merged, less);
                EXPECT_TRUE(merged == expected) << "merge sort";
                // Each sort works in place, so it starts from a fresh copy of the unsorted items.
                std::vector<TItem> radix = given;
                StableRadixSortOnThreads(radix, [](const TItem &AItem) { return AItem.Key; });
                EXPECT_TRUE(radix == expected) << "radix sort";
            }
        }
}

} // namespace
