#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// For its lifetime the memory freed goes back to the system as it is freed, also from
// the heaps the pool's threads filled; the outermost scope then gives back what is left
// free. Made around the teardown of large structures, an analysis above all, whose
// memory would otherwise stay with the process: the C library gives back a thread's
// heap only above a threshold it raises itself after large blocks, and its trim
// reaches only the main heap's end. Scopes nest; any thread.
class THeapReleaseScope
{
public:
    THeapReleaseScope();
    ~THeapReleaseScope();
    THeapReleaseScope(const THeapReleaseScope &) = delete;
    THeapReleaseScope &operator=(const THeapReleaseScope &) = delete;
};

// Starts the program again, once, with the C library's allocator putting its large
// blocks on transparent huge pages (the tunable glibc.malloc.hugetlb=1, which the
// library reads only when a program starts): a large analysis then takes a fraction of
// the page faults. Call it first thing in main with main's argv. It returns, and the
// program goes on as it is, when the tunable is set already (to any value, also by the
// user), when huge pages are not worth asking for (AdviseLargePages), off glibc, or
// when the start fails; otherwise it does not return.
// Before it returns it also caps the allocator's heaps at HeapArenas() unless the user
// set glibc.malloc.arena_max: a heap per pool thread keeps what one thread freed from
// the others; and it sets the thresholds the scopes above return to, unless the user set
// either of them.
void StartWithLargePages(char **AArgv);

// Whether memory is better advised onto transparent huge pages, by the system's modes
// (the lines of /sys/kernel/mm/transparent_hugepage/enabled and defrag, the mode in
// brackets): only when some program may have them and an advised fault does not wait
// for the memory to be compacted ("defer", "never"). Under "madvise", the usual mode,
// and "always" the faults of advised memory compact it first, which on a machine with
// a full page cache takes several times as long as small pages (a load of a million
// rows on all threads about 30% longer). The kernel's row records are advised anyway.
bool AdviseLargePages(std::string_view AEnabled, std::string_view ADefrag);
// The same by the system's files; false when they cannot be read.
bool AdviseLargePages();
// The allocator's heaps for AThreads threads: one for two of them, at least 2, and 2
// under a cap on the address space (AAddressSpaceCapped), where each heap reserves 64 MB
// of it. Fewer heaps hold less freed memory; more wait less for each other's locks. At
// 1,000,000 rows on 16 threads, 8 heaps in place of 2 made a load 15 to 17% faster (the
// CSV read takes its blocks of text by the thousand) for 1 to 5% more memory at the peak.
int HeapArenas(unsigned AThreads, bool AAddressSpaceCapped);
// The same for this machine's threads and address-space limit.
int HeapArenas();
// The process's address-space limit in bytes (RLIMIT_AS), none where it has none.
std::optional<std::uint64_t> AddressSpaceLimit();
// Whether it has one.
bool AddressSpaceCapped();

// Makes the pages of ABytes from AData present and writable, pieces of the range on the
// pool's threads (MADV_POPULATE_WRITE): a large block fresh from the system otherwise
// takes its page faults one page at a time on the thread that first writes it, some
// 10 ms for 24 MB. Does nothing on one thread, for a small block, or where the system
// does not offer it (the first writes then fault as usual).
void PopulateOnThreads(void *AData, std::size_t ABytes);

// AList resized to ACount, the room for its new elements populated on the threads first.
template <typename T>
void ResizeOnThreads(std::vector<T> &AList, std::size_t ACount)
{
    if (ACount > AList.size()) {
        AList.reserve(ACount);
        PopulateOnThreads(AList.data() + AList.size(), (ACount - AList.size()) * sizeof(T));
    }
    AList.resize(ACount);
}
