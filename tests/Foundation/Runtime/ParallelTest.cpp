#include "Foundation/Runtime/zkParallel.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

} // namespace
