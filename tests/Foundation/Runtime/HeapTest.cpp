// How the allocator starts: memory advised onto huge pages only where some program may
// have them and an advised fault does not first wait for memory to be compacted, and
// the number of its heaps.

#include "Foundation/Runtime/zkHeap.h"

#include <gtest/gtest.h>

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
