#pragma once

// Orders made on the pool's threads that equal the order one thread makes.

#include "Foundation/Runtime/zkParallel.h"

#include <cstddef>
#include <vector>

class TTimonList;

// A stable sort of the positions 0 .. ACount - 1 by ABefore on the threads.
template <typename TBefore>
inline std::vector<int> StableOrder(std::size_t ACount, const TBefore &ABefore)
{
    std::vector<int> order(ACount);
    for (std::size_t i = 0; i < ACount; ++i)
        order[i] = int(i);
    StableSortOnThreads(order, ABefore);
    return order;
}

// AOrdered := ARows stably sorted by date alone: by counting when the dates are few (the
// days of a table), else on the threads.
void OrderRowsByTime(const TTimonList &ARows, TTimonList &AOrdered);
// Whether no row's date is below the one before it (std::is_sorted by date), by blocks
// on the threads.
bool DatesAscend(const TTimonList &ARows);
