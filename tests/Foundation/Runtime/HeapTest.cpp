// How the allocator starts: memory advised onto huge pages only where some program may
// have them and an advised fault does not first wait for memory to be compacted, and
// the number of its heaps; large lists made with their pages populated on the threads.

#include "Foundation/Runtime/zkHeap.h"

#include "PoolSize.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

TEST(LargePages, AdvisedOnlyWhereTheirFaultsDoNotWaitForCompaction)
{
    const struct
    {
        const char *Enabled;
        const char *Defrag;
        bool Advise;
    } cases[] = {
        {"always [madvise] never", "always defer defer+madvise [madvise] never", false},
        {"[always] madvise never", "always defer defer+madvise [madvise] never", false},
        {"always [madvise] never", "[always] defer defer+madvise madvise never", false},
        {"always [madvise] never", "always defer [defer+madvise] madvise never", false},
        {"always [madvise] never", "always [defer] defer+madvise madvise never", true},
        {"[always] madvise never", "always defer defer+madvise madvise [never]", true},
        {"always madvise [never]", "always [defer] defer+madvise madvise never", false},
        {"always madvise never", "always [defer] defer+madvise madvise never", false},
        {"always [madvise] never", "", false},
        {"", "always [defer] defer+madvise madvise never", false},
        {"always [madvise never", "always [defer] defer+madvise madvise never", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AdviseLargePages(c.Enabled, c.Defrag), c.Advise) << c.Enabled << " / " << c.Defrag;
}

// A heap for two threads, never fewer than two: 0 or 1 would leave the library's own
// count (eight a core) or make every thread wait for one heap.
TEST(HeapArenas, OneForTwoThreadsAndTwoUnderAnAddressSpaceCap)
{
    const struct
    {
        unsigned Threads;
        bool Capped;
        int Arenas;
    } cases[] = {{0, false, 2},  {1, false, 2}, {3, false, 2},  {5, false, 2},
                 {16, false, 8}, {16, true, 2}, {64, false, 32}};
    for (const auto &c : cases)
        EXPECT_EQ(HeapArenas(c.Threads, c.Capped), c.Arenas) << c.Threads << ' ' << c.Capped;
}

// A list resized with its new room populated on the threads first keeps what it held and
// starts its new elements at their value, small or large, whether the room was made fresh
// or held already, on one thread and on four.
TEST(PopulateOnThreads, AResizedListKeepsItsElementsAndStartsTheNewAtTheirValue)
{
    struct TItem
    {
        std::uint64_t A = 7;
        std::uint32_t B = 9;
    };
    const TPoolSize pool;
    for (int threads : {1, 4})
        for (const std::size_t size : {std::size_t(10), std::size_t(3) << 20}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << size << " items");
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            std::vector<TItem> list(3, TItem{1, 2});
            ResizeOnThreads(list, size);
            ASSERT_EQ(list.size(), size);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < size; ++i)
                wrong += i < 3 ? (list[i].A != 1 || list[i].B != 2) : (list[i].A != 7 || list[i].B != 9);
            EXPECT_EQ(wrong, 0u);
            // Shrunk and grown again within its room.
            ResizeOnThreads(list, 2);
            ResizeOnThreads(list, size);
            EXPECT_EQ(list[1].A, 1u);
            EXPECT_EQ(list[2].A, 7u);
            EXPECT_EQ(list[size - 1].B, 9u);
        }
    // A range of no whole page, and none at all.
    char bytes[100] = {1};
    PopulateOnThreads(bytes + 1, sizeof(bytes) - 1);
    PopulateOnThreads(nullptr, 0);
    EXPECT_EQ(bytes[0], 1);
}
