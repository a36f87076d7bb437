#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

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

// A stable sort of AItems by ALess on the threads: runs sorted on their own, then merged
// pairwise, the left run first among equals. A stable order is the only one, so it is
// the order one thread gives, whatever the number of threads.
template <typename T, typename TLess>
void StableSortOnThreads(std::vector<T> &AItems, const TLess &ALess)
{
    constexpr std::size_t MinRun = 1 << 15;
    const std::size_t count = AItems.size();
    const std::size_t runs = std::min<std::size_t>(std::size_t(ParallelThreads()) * 2, count / MinRun);
    if (runs < 2) {
        std::stable_sort(AItems.begin(), AItems.end(), ALess);
        return;
    }
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r)
        bounds[r] = count * r / runs;
    ParallelFor(runs, [&](std::size_t r) {
        std::stable_sort(AItems.begin() + std::ptrdiff_t(bounds[r]), AItems.begin() + std::ptrdiff_t(bounds[r + 1]),
                         ALess);
    });
    std::vector<T> merged(count);
    while (bounds.size() > 2) {
        const std::size_t last = bounds.size() - 1;
        const auto at = [&](std::size_t k) { return std::ptrdiff_t(bounds[std::min(k, last)]); };
        ParallelFor((last + 1) / 2, [&](std::size_t p) {
            std::merge(AItems.begin() + at(2 * p), AItems.begin() + at(2 * p + 1), AItems.begin() + at(2 * p + 1),
                       AItems.begin() + at(2 * p + 2), merged.begin() + at(2 * p), ALess);
        });
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2)
            next.push_back(bounds[k]);
        if (next.back() != bounds.back())
            next.push_back(bounds.back());
        bounds.swap(next);
        AItems.swap(merged);
    }
}
