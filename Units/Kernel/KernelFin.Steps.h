#pragma once

// The state types of the kernel's steps and the row passes they share (a private header:
// the frames and forms read the kernel through KernelFin.h, which declares the steps).

#include "Kernel/KernelFin.h"

#include <cstddef>
#include <functional>
#include <vector>

// ---- Passes over the rows ----

// The loops over every row go by blocks of this many rows on the threads; each block
// keeps its rows' order.
constexpr std::size_t RowPassBlock = std::size_t(1) << 16;
// ABody(block, from, to) for each block of ARows rows, on the threads.
void ForRowBlocks(std::size_t ARows, const std::function<void(std::size_t, std::size_t, std::size_t)> &ABody);

// ---- Row tests of filter conditions ----

// What one condition of a user filter is tested with while the filter is read.
struct TFilterConditionState
{
    const TQRDParameter *Condition = nullptr;
    TFilter *Filter = nullptr;
    TParameter *Parameter = nullptr;
    TFinance *Fin = nullptr;
    // One mark per row of Fin's Timons (by Index): set for every row the condition meets.
    std::vector<quint8> *Met = nullptr;
    // The condition itself depends on the periods or today (a column's date, a date
    // range, a compare date from the periods); another condition never clears it.
    bool TimeUsed = false;
    // The condition combines a comparison with a column kind that has no rule for it:
    // it meets no row.
    bool Undefined = false;
};

// ---- Chart series ----

// What one walk over the buckets of a series shares.
struct TSeriesState
{
    TCluster *Cluster = nullptr;
    TRatio *Ratio = nullptr;
    TDateTime RangeStart = 0;
    TDateTime RangeEnd = 0;
    // 0 for the first bucket.
    int Bucket = 0;
    TDateTime NextBucket = 0;
    // One value per bucket; the last is the current bucket's place.
    std::vector<double> *Values = nullptr;
    double Largest = 0;
};
// The label of a chart point: its axis format, the extra text it adds and its cluster.
struct TSeriesLabel
{
    QString Format;
    QString Extra;
    const TCluster *Cluster = nullptr;
};
