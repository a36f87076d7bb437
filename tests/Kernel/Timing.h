#pragma once

// Timing faults are tested as the ratio between a small and a large case of one run,
// never as absolute times.

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

// The shortest of ARuns runs of ABody, in seconds: a ratio against the small case
// then does not rest on one slow run of it.
template <typename TBody>
double ShortestSeconds(TBody &&ABody, int ARuns = 1)
{
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < ARuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        ABody();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Ten times the work in linear time takes about ten times as long; the bound leaves room
// for noise and for caches that the large case outgrows.
constexpr double LinearBoundForTenTimes = 30;
