#pragma once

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
