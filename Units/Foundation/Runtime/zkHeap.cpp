#include "Foundation/Runtime/zkHeap.h"

#include "Foundation/Runtime/zkParallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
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

void StartWithLargePages(char **AArgv)
{
#if defined(__GLIBC__) && defined(__linux__)
    constexpr const char *Tunable = "glibc.malloc.hugetlb";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    // Before any thread has a heap of its own; the started program does it again.
    if (!(tunables && std::strstr(tunables, "glibc.malloc.arena_max")))
        mallopt(M_ARENA_MAX, HeapArenas());
    // The thresholds outside the scopes from the start: a load's large blocks are taken
    // again from the heap, not given back and faulted in afresh page by page.
    if (!(tunables &&
          (std::strstr(tunables, "glibc.malloc.trim_threshold") ||
           std::strstr(tunables, "glibc.malloc.mmap_threshold")))) {
        mallopt(M_TRIM_THRESHOLD, WorkingTrimThreshold);
        mallopt(M_MMAP_THRESHOLD, WorkingMmapThreshold);
    }
    if (!AArgv || !AArgv[0] || (tunables && std::strstr(tunables, Tunable)))
        return;
    if (!AdviseLargePages())
        return;
    const std::string previous = tunables ? tunables : "";
    const std::string value = (previous.empty() ? std::string() : previous + ":") + Tunable + "=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", AArgv);
    // Not started again: on as before.
    if (tunables)
        setenv("GLIBC_TUNABLES", previous.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
#else
    (void)AArgv;
#endif
}

int HeapArenas(unsigned AThreads, bool AAddressSpaceCapped)
{
    return AAddressSpaceCapped ? 2 : std::max(2, int(AThreads / 2));
}

std::optional<std::uint64_t> AddressSpaceLimit()
{
#ifdef __linux__
    if (rlimit limit{}; getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::uint64_t(limit.rlim_cur);
#endif
    return std::nullopt;
}

bool AddressSpaceCapped()
{
    return AddressSpaceLimit().has_value();
}

int HeapArenas()
{
    return HeapArenas(std::thread::hardware_concurrency(), AddressSpaceCapped());
}

void PopulateOnThreads(void *AData, std::size_t ABytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below this the faults take less than handing out the pieces.
    constexpr std::size_t Least = std::size_t(1) << 21;
    constexpr std::size_t Piece = std::size_t(1) << 21;
    if (ABytes < Least || ParallelThreads() < 2)
        return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // Whole pages only: the partial ones at the ends fault as usual.
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(AData) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(AData) + ABytes) / page * page;
    if (to <= from)
        return;
    const std::size_t pieces = (to - from + Piece - 1) / Piece;
    ParallelFor(pieces, [&](std::size_t APiece) {
        const std::uintptr_t start = from + APiece * Piece;
        const std::size_t length = std::min<std::uintptr_t>(Piece, to - start);
        madvise(reinterpret_cast<void *>(start), length, MADV_POPULATE_WRITE);
    });
#else
    (void)AData;
    (void)ABytes;
#endif
}

bool AdviseLargePages(std::string_view AEnabled, std::string_view ADefrag)
{
    // "always [madvise] never": the mode in brackets is the one set.
    const auto mode = [](std::string_view ALine) {
        const std::size_t open = ALine.find('[');
        const std::size_t close = ALine.find(']', open);
        return open == std::string_view::npos || close == std::string_view::npos
            ? std::string_view()
            : ALine.substr(open + 1, close - open - 1);
    };
    const std::string_view enabled = mode(AEnabled), defrag = mode(ADefrag);
    return (enabled == "always" || enabled == "madvise") && (defrag == "defer" || defrag == "never");
}

bool AdviseLargePages()
{
    std::ifstream enabledFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::ifstream defragFile("/sys/kernel/mm/transparent_hugepage/defrag");
    std::string enabled, defrag;
    return std::getline(enabledFile, enabled) && std::getline(defragFile, defrag) && AdviseLargePages(enabled, defrag);
}
