#pragma once

#include <cstddef>
#include <functional>

// Runs ABody(0) .. ABody(ACount - 1) on the global thread pool and on the
// calling thread, each index once, in no set order, and returns when all have
// run. The calling thread always works too, so a call made from inside a pool
// task (or with every pool thread busy) still finishes. The first exception a
// body throws is rethrown here once every started body has ended; indexes not
// yet started are then skipped. Bodies must not touch shared state unguarded.
void ParallelFor(std::size_t ACount, const std::function<void(std::size_t AIndex)> &ABody);
// The same; `AOnCaller` runs on the calling thread with the number of bodies ended so
// far, after each body that thread ran, every WaitReportMs while it waits for the
// others and once all have ended, so that long work shows its progress (and hears a
// cancel) on that thread.
// When it throws, no body starts any more, and its exception is rethrown like a body's.
void ParallelFor(std::size_t ACount, const std::function<void(std::size_t AIndex)> &ABody,
                 const std::function<void(std::size_t ADone)> &AOnCaller);
constexpr int WaitReportMs = 50;

// How many threads ParallelFor may use at most, the calling one included
// (the global pool's maximum, at least 1).
int ParallelThreads();
