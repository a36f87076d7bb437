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

// How many threads ParallelFor may use at most, the calling one included
// (the global pool's maximum, at least 1).
int ParallelThreads();
