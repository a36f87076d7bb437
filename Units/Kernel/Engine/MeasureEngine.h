#pragma once

// The kernel's one measure engine, as the rest of the kernel asks it (a private header:
// the frames and forms read the kernel through KernelFin.h only).
//
// Every aggregate comes from one walk over a set of rows (Engine/MeasureEngine.cpp):
// the rows of a cluster, or of a period cluster's spans, under the current and base
// period, the kernel's filter, the temporary filter and the ratio's own filter, for a
// measure (count, sum, average, maximum, minimum, with a unique-by key, texts or a
// second sum). It answers for one cluster (TCluster::CalculateRatio), many clusters at
// once on the threads (CalculateRatiosAtOnce), the plain count and sum of whole columns
// (PlainClusterTotals) and the bars (a cluster's rows shared with the bar cluster).
// Its shortcuts (a plain walk without unique keys or texts, the rows left out of a
// bar, bars in pieces of rows) and its caches (keyed by content stamps and mode) are
// its own: no caller computes an aggregate itself.

#include "Kernel/KernelFin.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// ---- The totals of whole columns ----

// The values of the kernel's standard Count and Sum ratios (and the base-period row
// count) over many clusters, one pass over each cluster's rows, equal to what
// CalculateRatio gives before rounding. Done is false for a cluster this cannot
// answer (a period cluster, a ratio with settings of its own, a sum column that
// fails): the caller evaluates that one itself.
struct TPlainTotals
{
    double Sum = 0;
    double BaseSum = 0;
    // Rows: a column of a million clusters holds a million of these, some of them twice.
    quint32 Count = 0;
    quint32 BaseCount : 31 = 0;
    bool Done : 1 = false;
};
static_assert(sizeof(TPlainTotals) == 24, "the totals of a cluster in three words");
std::vector<TPlainTotals> PlainClusterTotals(TFinance *AFin, const TClusterList &AClusters);
// The same, AOnCounted(k, totals) called for each cluster k as its walk ends, on the
// thread that walked it (the blocks of the list go to the threads), a period cluster's
// too (its totals not done): work on each cluster right then finds it in the cache.
// AWalked is false when the totals came from before and AOnCounted was not called.
using TOnPlainTotals = std::function<void(std::size_t, const TPlainTotals &)>;
std::vector<TPlainTotals> PlainClusterTotals(TFinance *AFin, const TClusterList &AClusters,
                                             const TOnPlainTotals &AOnCounted, bool &AWalked);
// The same counted afresh and not kept: for scratch clusters that live for one question.
std::vector<TPlainTotals> CountPlainTotalsOnce(TFinance *AFin, const TClusterList &AClusters);
// Makes what the one-pass totals read on the calling thread, so that counts on other
// threads only read it; true when some row record has no date in the kernel's date
// column (a walk over a cluster's rows ends at such a row).
bool PreparePlainTotals(TFinance *AFin);
// Of the rows marked in ARows (one bit per position in the kernel's rows), those the
// one-pass count takes in the current period, the kernel's filters passed; false when
// it cannot say. With no row lacking a date, the count of rows shared with ARows is
// the number of rows marked here.
bool CurrentPlainRows(TFinance *AFin, const std::vector<quint64> &ARows, std::vector<quint64> &ABits);
// Totals and the clusters they were counted for, in the same order.
struct TPlainTotalsOf
{
    TClusterList Clusters;
    std::vector<TPlainTotals> Totals;
};
// Count and Sum as the cluster properties round them.
inline int PlainCount(double ACount)
{
    return int(ACount);
}
double PlainSum(double ASum);
// A count or sum as CalculateRatioAsDouble gives it.
double PlainRatioValue(double AValue);
// The absolute share of the all-rows total ATotal, as an Allocation ratio gives it.
double PlainShare(double AValue, double ATotal);
// The standard ratio holds no settings of its own beyond its type and division.
bool IsPlainRatio(const TRatio *ARatio, TRatioType AType, TDivideByType ADividedBy);

// ---- Columns side by side ----

// Held while one of the kernel's caches is looked at or filled: the kernel's lock while
// its columns are worked out on several threads (TColumnsOnThreads), nothing otherwise.
class TKernelCacheGuard
{
public:
    explicit TKernelCacheGuard(const TFinance *AFin);
    ~TKernelCacheGuard();
    TKernelCacheGuard(const TKernelCacheGuard &) = delete;
    TKernelCacheGuard &operator=(const TKernelCacheGuard &) = delete;

private:
    std::recursive_mutex *FLock = nullptr;
};

// Whether the clusters of each column can be worked out on a thread of their own: the
// standard ratios and shares are plain, no filter follows the periods and no chart
// series is open, so the calculations of one column share nothing with another's but
// the guarded caches, and none of them asks the user anything.
bool CanWorkOutColumnsOnThreads(TFinance *AFin);

struct TColumnCash;

// For its life the kernel's caches are guarded. A thread working on column AColumn
// holds a TOnThread: the calculations made there describe cashes of the column's own
// (TFinance::Cash), and Publish, on the calling thread once the work is done, leaves
// the kernel's cashes as the last column to describe them leaves them on one thread.
class TColumnsOnThreads
{
public:
    TColumnsOnThreads(TFinance *AFin, std::size_t AColumns);
    ~TColumnsOnThreads();
    TColumnsOnThreads(const TColumnsOnThreads &) = delete;
    TColumnsOnThreads &operator=(const TColumnsOnThreads &) = delete;

    class TOnThread
    {
    public:
        TOnThread(TColumnsOnThreads &AColumns, std::size_t AColumn);
        ~TOnThread();
        TOnThread(const TOnThread &) = delete;
        TOnThread &operator=(const TOnThread &) = delete;

    private:
        TColumnCash *FPrevious;
    };
    void Publish();

private:
    TFinance *FFin;
    std::size_t FCount;
    std::unique_ptr<TColumnCash[]> FCashes;
};

namespace ZkEngine {

// What plain totals kept between calls read of the kernel besides their clusters: its
// filters, the amount and date columns, the data and the periods' bounds.
struct TPlainInputs
{
    const void *Filter = nullptr;
    quint64 FilterGen = 0;
    const void *TempFilter = nullptr;
    quint64 TempFilterGen = 0;
    const void *Money = nullptr;
    const void *DateParam = nullptr;
    quint64 DataGen = 0;
    double Bounds[4] = {0, 0, 0, 0};

    static TPlainInputs Of(const TFinance *AFin);
    bool operator==(const TPlainInputs &) const = default;
};

// Whether a pass over ACount clusters goes to the threads (ForClusterBlocks).
bool ClusterBlocksOnThreads(std::size_t ACount);
// How many blocks ForClusterBlocks cuts ACount clusters into.
std::size_t ClusterBlockCount(std::size_t ACount);
// ABody(block, from, to) for each block of the clusters 0 .. ACount - 1: on the threads
// for a long list (each cluster a look somewhere in memory), else one block after
// another on this thread.
void ForClusterBlocks(std::size_t ACount, const std::function<void(std::size_t, std::size_t, std::size_t)> &ABody);

// How far ahead a pass over a long list of clusters fetches the clusters it reads: in
// sorted order they lie all over the column's block, a wait for memory each.
constexpr std::size_t ClustersAhead = 16;
// Fetches the record of the cluster AAt of AClusters, when there is one there.
inline void FetchCluster(const TClusterList &AClusters, std::size_t AAt)
{
    if (AAt >= AClusters.size() || !AClusters[AAt])
        return;
    const char *record = reinterpret_cast<const char *>(AClusters[AAt]);
    for (std::size_t at = 0; at < sizeof(TCluster); at += 64)
        __builtin_prefetch(record + at);
    __builtin_prefetch(record + sizeof(TCluster) - 1);
}

// The cluster as a cluster of a period, or null (a plain cluster is told without a cast).
const TPeriodTimes *PeriodClusterOf(const TCluster *ACluster);
TPeriodTimes *PeriodClusterOf(TCluster *ACluster);

// Rows of one block when a long walk of counts and sums goes to the threads (the
// blocks' numbers are then added up in row order on the calling thread).
std::size_t &GatherBlockRows();

// The value of ARatio over the rows of each of AClusters that ABarCluster holds too
// (NaN-free as CalculateRatioAsDouble gives it); the default Count and Sum bars are
// counted in parallel, a count in pieces of APieceRows rows.
std::vector<double> SharedRowsValues(TCluster *ABarCluster, const TClusterList &AClusters, TRatio *ARatio,
                                     std::size_t APieceRows);
// The same for one cluster, through the rows' bar marks.
double SharedRowsValue(TCluster *ACluster, TCluster *ABarCluster, TRatio *ARatio);

// The admitted rows of ACluster (in time order) whose Time lies in [AFrom, ATo), their
// count and the sum of ARatio's sum column over them (rows without a number add nothing).
void TimeSpanTotals(const TCluster *ACluster, const TRatio *ARatio, TDateTime AFrom, TDateTime ATo, int &ACount,
                    double &ASum);

} // namespace ZkEngine
