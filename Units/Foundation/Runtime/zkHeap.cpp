#include "Foundation/Runtime/zkHeap.h"

#include <atomic>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

std::atomic<int> Depth{0};

#ifdef __GLIBC__
// A heap's free end above this goes back while a scope lives.
constexpr int ReleasingTrimThreshold = 128 << 10;
// Outside the scopes: the most the library's own adjustment reaches, so that loads do
// not give memory back and take it again block by block.
constexpr int WorkingTrimThreshold = 64 << 20;
constexpr int WorkingMmapThreshold = 32 << 20;
#endif

} // namespace

THeapReleaseScope::THeapReleaseScope()
{
#ifdef __GLIBC__
    if (Depth.fetch_add(1) == 0)
        mallopt(M_TRIM_THRESHOLD, ReleasingTrimThreshold);
#endif
}

THeapReleaseScope::~THeapReleaseScope()
{
#ifdef __GLIBC__
    if (Depth.fetch_sub(1) == 1) {
        malloc_trim(0);
        // Setting the thresholds ends the library's adjustment of them for good.
        mallopt(M_TRIM_THRESHOLD, WorkingTrimThreshold);
        mallopt(M_MMAP_THRESHOLD, WorkingMmapThreshold);
    }
#endif
}
