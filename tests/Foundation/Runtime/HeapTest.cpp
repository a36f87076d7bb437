// When memory is advised onto huge pages: only where some program may have them and an
// advised fault does not first wait for memory to be compacted.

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
