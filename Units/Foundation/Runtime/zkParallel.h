#pragma once

#include "Foundation/Runtime/zkHeap.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// How many items of the merge of AA and AB, ALess-ordered, come from AA among the first
// AAt that std::merge gives (it takes AA's item first among equals): the bound at which
// a merge's output may be cut into pieces merged on their own.
template <typename TIt, typename TLess>
std::size_t MergeSplit(TIt AA, std::size_t ASizeA, TIt AB, std::size_t ASizeB, std::size_t AAt, const TLess &ALess)
{
    std::size_t low = AAt > ASizeB ? AAt - ASizeB : 0, high = std::min(AAt, ASizeA);
    while (low < high) {
        const std::size_t i = low + (high - low) / 2;
        // AA[i] goes before AB[AAt - i - 1]: more of AA belongs in front.
        if (!ALess(AB[std::ptrdiff_t(AAt - i - 1)], AA[std::ptrdiff_t(i)]))
            low = i + 1;
        else
            high = i;
    }
    return low;
}

// A stable sort of AItems by ALess on the threads: runs sorted on their own, then merged
// pairwise, the left run first among equals, each merge cut into pieces for the threads
// (the last merges are few and long). A stable order is the only one, so it is the order
// one thread gives, whatever the number of threads.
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
    std::vector<T> merged;
    ResizeOnThreads(merged, count);
    // A piece of a merge: the run pair's first item and the piece's output bounds in it.
    struct TPiece
    {
        std::size_t Pair, From, To;
    };
    const std::size_t pieceSize = std::max<std::size_t>(MinRun, count / runs);
    while (bounds.size() > 2) {
        const std::size_t last = bounds.size() - 1;
        const auto at = [&](std::size_t k) { return bounds[std::min(k, last)]; };
        std::vector<TPiece> pieces;
        for (std::size_t p = 0; 2 * p < last; ++p) {
            const std::size_t size = at(2 * p + 2) - at(2 * p);
            for (std::size_t from = 0; from < size; from += pieceSize)
                pieces.push_back({p, from, std::min(size, from + pieceSize)});
        }
        ParallelFor(pieces.size(), [&](std::size_t k) {
            const TPiece &piece = pieces[k];
            const auto a = AItems.begin() + std::ptrdiff_t(at(2 * piece.Pair));
            const auto b = AItems.begin() + std::ptrdiff_t(at(2 * piece.Pair + 1));
            const std::size_t sizeA = at(2 * piece.Pair + 1) - at(2 * piece.Pair);
            const std::size_t sizeB = at(2 * piece.Pair + 2) - at(2 * piece.Pair + 1);
            const std::size_t fromA = MergeSplit(a, sizeA, b, sizeB, piece.From, ALess);
            const std::size_t toA = MergeSplit(a, sizeA, b, sizeB, piece.To, ALess);
            std::merge(a + std::ptrdiff_t(fromA), a + std::ptrdiff_t(toA), b + std::ptrdiff_t(piece.From - fromA),
                       b + std::ptrdiff_t(piece.To - toA),
                       merged.begin() + std::ptrdiff_t(at(2 * piece.Pair) + piece.From), ALess);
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

// A stable sort of AItems by AKeyOf(item), an unsigned 64-bit key, least first: a radix
// sort by digits of 11 bits, least first, skipping the digits that every key shares.
// Each digit's pass runs on the threads in blocks: each block's items counted by digit,
// then placed after those of the lower digits and, of the same digit, of the blocks
// before, so that equal keys keep their order whatever the number of threads. A
// comparison sort of a million items reads them some twenty times; this reads them
// twice a digit.
template <typename T, typename TKeyOf>
void StableRadixSortOnThreads(std::vector<T> &AItems, const TKeyOf &AKeyOf)
{
    constexpr int DigitBits = 11;
    constexpr std::size_t Digits = std::size_t(1) << DigitBits;
    constexpr std::size_t MinBlock = std::size_t(1) << 16;
    const std::size_t count = AItems.size();
    if (count < Digits * 2) {
        std::stable_sort(AItems.begin(), AItems.end(),
                         [&AKeyOf](const T &a, const T &b) { return AKeyOf(a) < AKeyOf(b); });
        return;
    }
    const std::size_t blocks =
        std::clamp<std::size_t>(count / MinBlock, 1, std::size_t(std::max(ParallelThreads(), 1)) * 2);
    const auto from = [&](std::size_t ABlock) { return count * ABlock / blocks; };
    // The bits in which some keys differ: only their digits take a pass.
    std::vector<std::uint64_t> ors(blocks, 0), ands(blocks, ~std::uint64_t(0));
    ParallelFor(blocks, [&](std::size_t b) {
        std::uint64_t anyBit = 0, allBits = ~std::uint64_t(0);
        for (std::size_t i = from(b); i < from(b + 1); ++i) {
            const std::uint64_t key = AKeyOf(AItems[i]);
            anyBit |= key;
            allBits &= key;
        }
        ors[b] = anyBit;
        ands[b] = allBits;
    });
    std::uint64_t anyBit = 0, allBits = ~std::uint64_t(0);
    for (std::size_t b = 0; b < blocks; ++b) {
        anyBit |= ors[b];
        allBits &= ands[b];
    }
    const std::uint64_t differ = anyBit & ~allBits;
    if (differ == 0)
        return;
    std::vector<T> placed;
    ResizeOnThreads(placed, count);
    std::vector<int> shifts;
    for (int shift = 0; shift < 64; shift += DigitBits)
        if ((differ >> shift & (Digits - 1)) != 0)
            shifts.push_back(shift);
    // In one block the items' digits are counted for every pass at once: a pass moves
    // the items but not what each digit counts.
    std::vector<std::size_t> counted(blocks == 1 ? shifts.size() * Digits : 0, 0);
    if (blocks == 1)
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t key = AKeyOf(AItems[i]);
            for (std::size_t d = 0; d < shifts.size(); ++d)
                ++counted[d * Digits + std::size_t(key >> shifts[d] & (Digits - 1))];
        }
    std::vector<std::size_t> places(blocks * Digits);
    for (std::size_t pass = 0; pass < shifts.size(); ++pass) {
        const int shift = shifts[pass];
        const auto digitOf = [&](const T &AItem) { return std::size_t(AKeyOf(AItem) >> shift & (Digits - 1)); };
        if (blocks == 1)
            std::copy(counted.begin() + std::ptrdiff_t(pass * Digits),
                      counted.begin() + std::ptrdiff_t((pass + 1) * Digits), places.begin());
        else {
            std::fill(places.begin(), places.end(), 0);
            ParallelFor(blocks, [&](std::size_t b) {
                std::size_t *counts = places.data() + b * Digits;
                for (std::size_t i = from(b); i < from(b + 1); ++i)
                    ++counts[digitOf(AItems[i])];
            });
        }
        std::size_t at = 0;
        for (std::size_t d = 0; d < Digits; ++d)
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::size_t n = places[b * Digits + d];
                places[b * Digits + d] = at;
                at += n;
            }
        ParallelFor(blocks, [&](std::size_t b) {
            std::size_t *next = places.data() + b * Digits;
            for (std::size_t i = from(b); i < from(b + 1); ++i)
                placed[next[digitOf(AItems[i])]++] = std::move(AItems[i]);
        });
        AItems.swap(placed);
    }
}
