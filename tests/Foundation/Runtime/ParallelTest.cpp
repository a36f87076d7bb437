#include "Foundation/Runtime/zkParallel.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Restores the pool's size a test changed.
struct TPoolSize
{
    int Saved = QThreadPool::globalInstance()->maxThreadCount();
    ~TPoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(Saved); }
};

TEST(ParallelFor, RunsEveryIndexOnceForAnyPoolSize)
{
    TPoolSize restore;
    for (int threads : {1, 2, 8}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(1000)}) {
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
                ranElsewhere.store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(10 * WaitReportMs));
                return;
            }
            for (int i = 0; i < 1000 && !ranElsewhere.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](std::size_t ADone) {
            reportedElsewhere = reportedElsewhere || std::this_thread::get_id() != caller;
            reports.push_back(ADone);
        });
    EXPECT_FALSE(reportedElsewhere);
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
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         },
                         [](std::size_t ADone) {
                             if (ADone >= 3)
                                 throw std::runtime_error("cancelled");
                         }),
                     std::runtime_error)
            << threads;
        EXPECT_LT(ran.load(), 100) << threads;
    }
}

} // namespace
