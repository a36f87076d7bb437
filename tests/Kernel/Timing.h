#pragma once

// Timing faults are tested as the ratio between a small and a large case of one run,
// never as absolute times.

#include <algorithm>
#include <ctime>
#include <limits>

// The CPU time of the process (all its threads), in seconds: unlike the time on the
// wall it does not grow while other programs take the processors.
inline double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The least CPU time of ARuns runs of ABody, in seconds: a ratio against the small case
// then does not rest on one slow run of it.
template <typename TBody>
double ShortestSeconds(TBody &&ABody, int ARuns = 1)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < ARuns; ++i) {
        const double start = ProcessSeconds();
        ABody();
        best = std::min(best, ProcessSeconds() - start);
    }
    return best;
}

// Ten times the work in linear time takes about ten times as long; the bound leaves room
// for noise and for caches that the large case outgrows.
constexpr double LinearBoundForTenTimes = 30;
