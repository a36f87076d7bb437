// The engine's answers for bars: a ratio over the rows a cluster shares with the bar
// cluster. The default Count and Sum bars take the plain walk over the shared rows
// (in pieces, or over the rows left out when those are fewer); anything else the
// engine's calculation over the shared rows.

#include "Kernel/Engine/MeasureEngine.h"

#include "Foundation/Runtime/zkParallel.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

// The ratio over the shared rows: the default count and sum bars take the one-pass
// totals, which give what the engine would; anything else takes the engine.
double ValueOverRows(TFinance *AFin, TCluster *ARows, TRatio *ARatio, bool AOnePass)
{
    if (AOnePass) {
        const std::vector<TPlainTotals> totals = CountPlainTotalsOnce(AFin, {ARows});
        if (!totals.empty() && totals.front().Done)
            return PlainRatioValue(ARatio == AFin->RatioCount() ? totals.front().Count : totals.front().Sum);
    }
    return ARows->CalculateRatioAsDouble(ARatio);
}

// The ratio over the rows ACluster shares with ABarCluster, found by the rows' bar
// marks into the kernel's scratch cluster.
double MarkedRowsValue(TFinance *AFin, TCluster *ACluster, TCluster *ABarCluster, TRatio *ARatio, bool AOnePass)
{
    // Marks of an older state of the rows would measure the wrong rows.
    if (AFin->BarCluster() != ABarCluster || !AFin->BarMarksCurrent())
        AFin->SetBarCluster(ABarCluster);
    TCluster *shared = AFin->ClusterTemp();
    ACluster->Intersect(shared, TIntersectType::itBars);
    return ValueOverRows(AFin, shared, ARatio, AOnePass);
}

// The row records of a cluster, one bit per position in the kernel's rows: a test
// that reads no record, where the bar marks are read from every record.
class TRowBits
{
public:
    // False when a row is no record of the kernel.
    bool Assign(const TFinance *AFin, const TTimonList &ARows)
    {
        FSize = AFin->Timons().size();
        FCount = 0;
        FBits.assign((FSize + 63) / 64, 0);
        // A long list of a good part of the rows goes to the threads in blocks of the
        // walks' rows (the bytes cover every row).
        const std::size_t blockRows = std::max<std::size_t>(ZkEngine::GatherBlockRows(), 1);
        if (ARows.size() >= 2 * blockRows && ARows.size() * 8 >= FSize)
            return AssignOnThreads(AFin, ARows, blockRows);
        for (const TTimon *t : ARows) {
            const std::ptrdiff_t position = AFin->TimonPosition(t);
            if (position < 0 || std::size_t(position) >= FSize)
                return false;
            quint64 &word = FBits[std::size_t(position) / 64];
            const quint64 bit = quint64(1) << (std::size_t(position) % 64);
            FCount += (word & bit) == 0;
            word |= bit;
        }
        return true;
    }
    // Distinct records marked.
    std::size_t Count() const { return FCount; }
    const std::vector<quint64> &Words() const { return FBits; }
    bool Has(std::ptrdiff_t APosition) const
    {
        return APosition >= 0 && std::size_t(APosition) < FSize &&
            (FBits[std::size_t(APosition) / 64] >> (std::size_t(APosition) % 64) & 1) != 0;
    }

private:
    // A byte a row first, set from blocks of the rows on the threads (a row twice in the
    // list stores the same byte), then packed to bits by blocks of words.
    bool AssignOnThreads(const TFinance *AFin, const TTimonList &ARows, std::size_t ABlockRows)
    {
        std::vector<quint8> marks(FSize, 0);
        std::atomic<bool> outside{false};
        ParallelFor((ARows.size() + ABlockRows - 1) / ABlockRows, [&](std::size_t b) {
            const std::size_t end = std::min(ARows.size(), (b + 1) * ABlockRows);
            for (std::size_t i = b * ABlockRows; i < end; ++i) {
                const std::ptrdiff_t position = AFin->TimonPosition(ARows[i]);
                if (position < 0 || std::size_t(position) >= FSize) {
                    outside = true;
                    return;
                }
                std::atomic_ref<quint8>(marks[std::size_t(position)]).store(1, std::memory_order_relaxed);
            }
        });
        if (outside)
            return false;
        constexpr std::size_t Words = 1024;
        const std::size_t blocks = (FBits.size() + Words - 1) / Words;
        std::vector<std::size_t> counts(blocks, 0);
        ParallelFor(blocks, [&](std::size_t b) {
            const std::size_t end = std::min(FBits.size(), (b + 1) * Words);
            // Counted on the thread and written once: the blocks' counts share cache lines.
            std::size_t count = 0;
            for (std::size_t w = b * Words; w < end; ++w) {
                quint64 word = 0;
                const std::size_t last = std::min(FSize, (w + 1) * 64);
                for (std::size_t i = w * 64; i < last; ++i)
                    word |= quint64(marks[i]) << (i % 64);
                FBits[w] = word;
                count += std::size_t(std::popcount(word));
            }
            counts[b] = count;
        });
        for (const std::size_t n : counts)
            FCount += n;
        return true;
    }

    std::vector<quint64> FBits;
    std::size_t FSize = 0;
    std::size_t FCount = 0;
};

// One answer kept for the latest key, shared by the threads: the info panel and each
// repaint of the cells ask about the same bar cluster in turn.
template <typename TKey, typename TValue>
class TLatestKept
{
public:
    // The kept answer for AKey, else AMake's (kept when it gives one).
    template <typename TMake>
    std::shared_ptr<const TValue> Get(const TKey &AKey, TMake &&AMake)
    {
        {
            const std::lock_guard<std::mutex> guard(FLock);
            if (FValue && FKey == AKey)
                return FValue;
        }
        std::shared_ptr<const TValue> made = AMake();
        if (!made)
            return nullptr;
        const std::lock_guard<std::mutex> guard(FLock);
        FKey = AKey;
        FValue = made;
        return made;
    }

private:
    std::mutex FLock;
    TKey FKey;
    std::shared_ptr<const TValue> FValue;
};

// What the rows of a bar cluster are kept for. A cluster's content stamp is never
// reused, and the kernel's record count follows a new load.
struct TBarKey
{
    const TFinance *Fin = nullptr;
    const TCluster *Cluster = nullptr;
    quint64 ClusterGen = 0;
    std::size_t Records = 0;

    static TBarKey Of(const TFinance *AFin, const TCluster *ABarCluster)
    {
        return {AFin, ABarCluster, ABarCluster->ContentGeneration(), AFin->Timons().size()};
    }
    bool operator==(const TBarKey &) const = default;
};

// The row bits of the latest bar cluster, for the kernel's data as it stands.
std::shared_ptr<const TRowBits> BarRowBits(const TFinance *AFin, const TCluster *ABarCluster)
{
    struct TKey
    {
        TBarKey Bar;
        quint64 DataGen = 0;
        bool operator==(const TKey &) const = default;
    };
    static TLatestKept<TKey, TRowBits> kept;
    return kept.Get(TKey{TBarKey::Of(AFin, ABarCluster), AFin->DataGeneration()},
                    [&]() -> std::shared_ptr<const TRowBits> {
                        auto bits = std::make_shared<TRowBits>();
                        return bits->Assign(AFin, ABarCluster->Timons()) ? bits : nullptr;
                    });
}

// The rows of the latest bar cluster the count takes, kept for the state they were
// found in: each repaint of the cells then counts a cell by its rows' marks alone.
std::shared_ptr<const std::vector<quint64>> BarCountedRows(TFinance *AFin, TCluster *ABarCluster,
                                                           const TRowBits &ABarRows)
{
    struct TKey
    {
        TBarKey Bar;
        ZkEngine::TPlainInputs Inputs;
        bool operator==(const TKey &) const = default;
    };
    static TLatestKept<TKey, std::vector<quint64>> kept;
    return kept.Get(TKey{TBarKey::Of(AFin, ABarCluster), ZkEngine::TPlainInputs::Of(AFin)},
                    [&]() -> std::shared_ptr<const std::vector<quint64>> {
                        auto bits = std::make_shared<std::vector<quint64>>();
                        return CurrentPlainRows(AFin, ABarRows.Words(), *bits) ? bits : nullptr;
                    });
}

// A run of one cluster's rows, counted on its own.
struct TBarPiece
{
    std::size_t Cluster;
    std::size_t From;
    std::size_t To;
};

// The engine counts the cluster over its own rows in the kernel's periods, as the
// one-pass totals do (a period cluster counts its own span).
bool OwnCountIsPlain(const TCluster *ACluster)
{
    return ACluster && !dynamic_cast<const TPeriodTimes *>(ACluster);
}

} // namespace

namespace ZkEngine {

double SharedRowsValue(TCluster *ACluster, TCluster *ABarCluster, TRatio *ARatio)
{
    return MarkedRowsValue(ACluster->Fin(), ACluster, ABarCluster, ARatio, false);
}

std::vector<double> SharedRowsValues(TCluster *ABarCluster, const TClusterList &AClusters, TRatio *ARatio,
                                     std::size_t APieceRows)
{
    std::vector<double> values(AClusters.size(), 0);
    TFinance *fin = ABarCluster ? ABarCluster->Fin() : nullptr;
    if (!fin || !ARatio)
        return values;
    const bool onePass = ARatio == fin->RatioCount() || ARatio == fin->RatioSum();
    const std::shared_ptr<const TRowBits> bits = onePass ? BarRowBits(fin, ABarCluster) : nullptr;
    if (!bits) {
        for (std::size_t i = 0; i < AClusters.size(); ++i)
            if (TCluster *c = AClusters[i])
                values[i] = MarkedRowsValue(fin, c, ABarCluster, ARatio, onePass);
        return values;
    }
    const TRowBits &barRows = *bits;
    // Counts of consecutive pieces of a cluster's rows add up to its count, unless a
    // walk may end early at a row without a date; a sum keeps its order in one piece.
    // The parallel counts below only read what this makes.
    const bool lacksDate = PreparePlainTotals(fin);
    const bool split = ARatio == fin->RatioCount() && !lacksDate;
    // With most rows shared, the rows left out are fewer: the shared ones count the
    // cluster's own count less theirs.
    const bool leaveOut = split && barRows.Count() * 2 > fin->Timons().size();
    std::vector<TBarPiece> pieces;
    for (std::size_t i = 0; i < AClusters.size(); ++i) {
        const std::size_t size = AClusters[i] ? AClusters[i]->Timons().size() : 0;
        const std::size_t step = split ? std::max<std::size_t>(APieceRows, 1) : std::max<std::size_t>(size, 1);
        std::size_t from = 0;
        do {
            pieces.push_back({i, from, std::min(size, from + step)});
            from += step;
        } while (from < size);
    }
    // Each piece's shared rows go to a scratch cluster of its own, in the cluster's
    // order, as Intersect puts them: the same rows counted in the same order.
    std::vector<std::unique_ptr<TCluster>> shared(pieces.size());
    for (std::unique_ptr<TCluster> &s : shared)
        s = std::make_unique<TCluster>(fin);
    std::vector<TPlainTotals> totals(pieces.size());
    // A piece whose rows are all shared is left uncounted; a piece of a cluster counted
    // by the rows left out holds those.
    std::vector<char> whole(pieces.size());
    // A count with no row lacking a date: a piece counts the marks of its rows.
    const std::shared_ptr<const std::vector<quint64>> counted =
        split ? BarCountedRows(fin, ABarCluster, barRows) : nullptr;
    std::vector<char> left(AClusters.size());
    for (std::size_t i = 0; i < AClusters.size(); ++i)
        left[i] = !counted && leaveOut && OwnCountIsPlain(AClusters[i]);
    ParallelFor(pieces.size(), [&](std::size_t k) {
        const TBarPiece &piece = pieces[k];
        const TCluster *c = AClusters[piece.Cluster];
        if (!c)
            return;
        const auto first = c->Timons().begin() + std::ptrdiff_t(piece.From);
        const auto last = c->Timons().begin() + std::ptrdiff_t(piece.To);
        if (counted) {
            const quint64 *words = counted->data();
            const std::size_t size = fin->Timons().size();
            std::size_t n = 0;
            for (auto it = first; it != last; ++it) {
                const std::size_t position = std::size_t(fin->TimonPosition(*it));
                n += position < size && (words[position / 64] >> (position % 64) & 1) != 0;
            }
            totals[k].Count = double(n);
            totals[k].Done = true;
            return;
        }
        const auto shares = [&](const TTimon *t) { return barRows.Has(fin->TimonPosition(t)); };
        whole[k] = split && OwnCountIsPlain(c) && std::all_of(first, last, shares);
        if (whole[k])
            return;
        TTimonList &rows = shared[k]->EditTimons();
        if (left[piece.Cluster])
            std::remove_copy_if(first, last, std::back_inserter(rows), shares);
        else
            std::copy_if(first, last, std::back_inserter(rows), shares);
        totals[k] = CountPlainTotalsOnce(fin, {shared[k].get()}).front();
        // Only a piece not counted here is asked for its rows again.
        if (totals[k].Done)
            TTimonList().swap(rows);
    });
    // A cluster that shares only some of its pieces whole counts those too.
    std::vector<char> shares(AClusters.size(), 1);
    for (std::size_t k = 0; k < pieces.size(); ++k)
        shares[pieces[k].Cluster] = shares[pieces[k].Cluster] && whole[k];
    std::vector<std::size_t> uncounted;
    for (std::size_t k = 0; k < pieces.size(); ++k)
        if (whole[k] && !shares[pieces[k].Cluster] && !left[pieces[k].Cluster])
            uncounted.push_back(k);
    ParallelFor(uncounted.size(), [&](std::size_t u) {
        const std::size_t k = uncounted[u];
        const auto first = AClusters[pieces[k].Cluster]->Timons().begin();
        TTimonList &rows = shared[k]->EditTimons();
        rows.assign(first + std::ptrdiff_t(pieces[k].From), first + std::ptrdiff_t(pieces[k].To));
        totals[k] = CountPlainTotalsOnce(fin, {shared[k].get()}).front();
        if (totals[k].Done)
            TTimonList().swap(rows);
    });
    for (std::size_t k = 0; k < pieces.size();) {
        const std::size_t i = pieces[k].Cluster;
        std::size_t end = k;
        bool done = true;
        TPlainTotals sum;
        for (; end < pieces.size() && pieces[end].Cluster == i; ++end) {
            done = done && (totals[end].Done || (left[i] && whole[end]));
            sum.Count += totals[end].Count;
            sum.Sum += totals[end].Sum;
        }
        if (TCluster *c = AClusters[i]) {
            double a = 0;
            if (shares[i]) {
                // Every row is shared: their count is the cluster's own count, which its
                // cell shows already (a period cluster counts its own span: not here).
                a = c->CalculateRatioAsDouble(ARatio);
            } else if (left[i]) {
                a = done ? c->CalculateRatioAsDouble(ARatio) - sum.Count
                         : MarkedRowsValue(fin, c, ABarCluster, ARatio, onePass);
            } else if (done) {
                a = PlainRatioValue(ARatio == fin->RatioCount() ? sum.Count : sum.Sum);
            } else {
                // The shared rows of all its pieces, in the cluster's order.
                TTimonList &rows = shared[k]->EditTimons();
                rows.clear();
                std::copy_if(c->Timons().begin(), c->Timons().end(), std::back_inserter(rows),
                             [&](const TTimon *t) { return barRows.Has(fin->TimonPosition(t)); });
                a = shared[k]->CalculateRatioAsDouble(ARatio);
            }
            values[i] = a;
        }
        k = end;
    }
    return values;
}

void TimeSpanTotals(const TCluster *ACluster, const TRatio *ARatio, TDateTime AFrom, TDateTime ATo, int &ACount,
                    double &ASum)
{
    ACount = 0;
    ASum = 0;
    const TFinance *fin = ACluster->Fin();
    const TTimonList &rows = ACluster->Timons();
    // The rows are in time order: the span is found by halving, not by a walk.
    auto it = std::partition_point(rows.begin(), rows.end(), [AFrom](const TTimon *t) { return t->Time < AFrom; });
    for (; it != rows.end() && (*it)->Time < ATo; ++it) {
        const TTimon *t = *it;
        if (!fin->IsFilterAllowed(t))
            continue;
        ++ACount;
        // A row without a number (or a ratio without a sum column) adds nothing.
        const double v = ARatio ? GetSum(ARatio, t) : NoValue;
        if (v != NoValue)
            ASum += v;
    }
}

} // namespace ZkEngine
