#pragma once

// Orders made on the pool's threads that equal the order one thread makes.

#include "Foundation/Runtime/zkParallel.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// A stable sort of the positions 0 .. ACount - 1 by ABefore on the threads: runs sorted
// on their own, then merged pairwise, the left run first among equals. A stable order
// is the only one, so it is the order one thread gives.
template <typename TBefore>
inline std::vector<int> StableOrder(std::size_t ACount, const TBefore &ABefore)
{
    std::vector<int> order(ACount);
    for (std::size_t i = 0; i < ACount; ++i)
        order[i] = int(i);
    constexpr std::size_t MinRun = 1 << 15;
    const std::size_t runs = std::min<std::size_t>(std::size_t(ParallelThreads()) * 2, ACount / MinRun);
    if (runs < 2) {
        std::stable_sort(order.begin(), order.end(), ABefore);
        return order;
    }
    std::vector<std::size_t> bounds(runs + 1);
    for (std::size_t r = 0; r <= runs; ++r)
        bounds[r] = ACount * r / runs;
    ParallelFor(runs, [&](std::size_t r) {
        std::stable_sort(order.begin() + std::ptrdiff_t(bounds[r]), order.begin() + std::ptrdiff_t(bounds[r + 1]),
                         ABefore);
    });
    std::vector<int> merged(ACount);
    while (bounds.size() > 2) {
        const std::size_t count = bounds.size() - 1;
        ParallelFor((count + 1) / 2, [&](std::size_t p) {
            const auto at = [&](std::size_t k) { return std::ptrdiff_t(bounds[std::min(k, count)]); };
            std::merge(order.begin() + at(2 * p), order.begin() + at(2 * p + 1), order.begin() + at(2 * p + 1),
                       order.begin() + at(2 * p + 2), merged.begin() + at(2 * p), ABefore);
        });
        std::vector<std::size_t> next;
        for (std::size_t k = 0; k < bounds.size(); k += 2)
            next.push_back(bounds[k]);
        if (next.back() != bounds.back())
            next.push_back(bounds.back());
        bounds.swap(next);
        order.swap(merged);
    }
    return order;
}
