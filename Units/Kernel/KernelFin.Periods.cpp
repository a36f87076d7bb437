// Periods: the current and base marks of the rows, the filtered rows, the date
// column's period clusters with their comparison spans, and the virtual period
// columns. Every date rule compares whole days with both ends included. Rows are
// placed by binary search over the rows in date order or in one pass over the rows,
// never by a scan of all rows per cluster.

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/Engine/ParallelOrder.h"
#include "Kernel/KernelFin.Steps.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkSQLEmbeddedFunctions.h"

#include <QDate>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <utility>

namespace {

// The end of a day: its last millisecond.
TDateTime EndOfDay(TDateTime ADay)
{
    return DateOf(ADay) + (MSecsPerDay - 1) / MSecsPerDay;
}

// The rows of a list in date order whose day lies in [AFrom, ATo].
std::pair<TTimonList::const_iterator, TTimonList::const_iterator> DayRange(const TTimonList &ARows, TDateTime AFrom,
                                                                           TDateTime ATo)
{
    const double from = DateOf(AFrom);
    const double to = DateOf(ATo) + 1;
    const auto before = [](const TTimon *t, double d) { return t->Time < d; };
    const auto lo = std::lower_bound(ARows.begin(), ARows.end(), from, before);
    if (!(from < to))
        return {lo, lo};
    return {lo, std::lower_bound(lo, ARows.end(), to, before)};
}

// How far ahead a walk over rows in date order fetches their records.
constexpr std::size_t RecordsAhead = 16;

// Whether AFits(before, row) holds for every row of ARows and the one before it, by
// blocks on the threads; each block checks the pair it begins with too.
template <typename TFits>
bool NeighboursFit(const TTimonList &ARows, const TFits &AFits)
{
    std::atomic<bool> fit = true;
    const auto rows = ARows.data();
    ForRowBlocks(ARows.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        constexpr std::size_t Stretch = 4096;
        for (std::size_t at = std::max<std::size_t>(AFrom, 1); at < ATo; at += Stretch) {
            // A misfit found by another block ends this one too.
            if (!fit.load(std::memory_order_relaxed))
                return;
            const std::size_t end = std::min(ATo, at + Stretch);
            const TTimon *before = rows[at - 1];
            for (std::size_t i = at; i < end; ++i) {
                // In date order the records lie all over memory: fetched ahead.
                if (i + RecordsAhead < ATo)
                    __builtin_prefetch(rows[i + RecordsAhead]);
                const TTimon *row = rows[i];
                if (!AFits(before, row)) {
                    fit.store(false, std::memory_order_relaxed);
                    return;
                }
                before = row;
            }
        }
    });
    return fit.load();
}

// Appends the rows of [AFrom, ATo) that AKeep takes to AOut, in their order. A long
// stretch goes by blocks on the threads: each block marks and counts its rows, then
// writes them after those of the blocks before it.
template <typename TKeep>
void AppendRowsWhere(TTimonList::const_iterator AFrom, TTimonList::const_iterator ATo, TTimonList &AOut,
                     const TKeep &AKeep)
{
    const auto count = std::size_t(ATo - AFrom);
    if (count <= RowPassBlock || ParallelThreads() < 2) {
        for (auto it = AFrom; it != ATo; ++it) {
            // In date order the records lie all over the store: fetched ahead.
            if (ATo - it > std::ptrdiff_t(RecordsAhead))
                __builtin_prefetch(*(it + RecordsAhead));
            if (AKeep(*it))
                AOut.push_back(*it);
        }
        return;
    }
    std::vector<quint8> kept(count);
    std::vector<std::size_t> places((count + RowPassBlock - 1) / RowPassBlock);
    ForRowBlocks(count, [&](std::size_t ABlock, std::size_t ABegin, std::size_t AEnd) {
        std::size_t n = 0;
        for (std::size_t i = ABegin; i < AEnd; ++i) {
            if (i + RecordsAhead < AEnd)
                __builtin_prefetch(AFrom[i + RecordsAhead]);
            kept[i] = AKeep(AFrom[i]) ? 1 : 0;
            n += kept[i];
        }
        places[ABlock] = n;
    });
    std::size_t at = AOut.size();
    for (std::size_t &place : places)
        at += std::exchange(place, at);
    AOut.resize(at);
    TRowHandle *out = AOut.Handles();
    const TRowHandle *from = AFrom.Handle();
    ForRowBlocks(count, [&](std::size_t ABlock, std::size_t ABegin, std::size_t AEnd) {
        std::size_t to = places[ABlock];
        for (std::size_t i = ABegin; i < AEnd; ++i)
            if (kept[i])
                out[to++] = from[i];
    });
}

// The distinct dates of a run of rows by their bits, in a table at most half full; each
// row's date is numbered by its first row in the run.
class TDateTable
{
public:
    static constexpr std::size_t MostDates = std::size_t(1) << 16;

    // The number of ADate, a new one numbered next; -1 when there would be more than
    // MostDates or ADate is not a number.
    int Number(TDateTime ADate)
    {
        if (std::isnan(ADate))
            return -1;
        const quint64 bits = BitsOf(ADate);
        std::size_t slot = SlotOf(bits);
        if (FDateAt[slot] >= 0)
            return FDateAt[slot];
        if (Dates.size() == MostDates)
            return -1;
        FDateAt[slot] = int(Dates.size());
        FBitsAt[slot] = bits;
        Dates.push_back(ADate);
        if (Dates.size() * 2 > FDateAt.size())
            Grow();
        return int(Dates.size()) - 1;
    }

    std::vector<TDateTime> Dates;

private:
    static quint64 BitsOf(TDateTime ADate)
    {
        // -0 and 0 are one date; the sign bit would part them.
        return std::bit_cast<quint64>(ADate + 0.0);
    }
    std::size_t SlotOf(quint64 ABits) const
    {
        const std::size_t mask = FDateAt.size() - 1;
        std::size_t i = std::size_t(((ABits ^ (ABits >> 31)) * 0x9E3779B97F4A7C15ULL) >> 40) & mask;
        while (FDateAt[i] >= 0 && FBitsAt[i] != ABits)
            i = (i + 1) & mask;
        return i;
    }
    void Grow()
    {
        std::vector<int> ids(FDateAt.size() * 2, -1);
        std::vector<quint64> keys(FBitsAt.size() * 2, 0);
        ids.swap(FDateAt);
        keys.swap(FBitsAt);
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] >= 0) {
                const std::size_t to = SlotOf(keys[i]);
                FDateAt[to] = ids[i];
                FBitsAt[to] = keys[i];
            }
    }

    std::vector<int> FDateAt = std::vector<int>(1024, -1);
    std::vector<quint64> FBitsAt = std::vector<quint64>(1024, 0);
};

// Calls APlace(at, row) with the place of each row in the stable order of ADates, by
// counting the rows of each date; false, without a call, when the dates are many or
// one is not a number (the order of a sort then is the one to keep). The rows go by
// blocks on the threads: each block numbers and counts its own dates, and places its
// rows of a date after those of the blocks before it, so that the places are those
// that one pass gives. APlace is called on the threads, each place once.
template <typename TPlace>
bool PlaceByFewDates(const std::vector<TDateTime> &ADates, const TPlace &APlace)
{
    constexpr std::size_t LeastBlock = std::size_t(1) << 16;
    const std::size_t count = ADates.size();
    const std::size_t blocks =
        std::clamp<std::size_t>(count / LeastBlock, 1, std::size_t(std::max(ParallelThreads(), 1)) * 2);
    const auto from = [&](std::size_t ABlock) { return count * ABlock / blocks; };
    struct TBlock
    {
        TDateTable Table;
        std::vector<std::size_t> Counts; // by the block's number of a date, then its next place
    };
    std::vector<TBlock> perBlock(blocks);
    // Each row's date by its block's number.
    std::vector<int> numbers;
    ResizeOnThreads(numbers, count);
    std::atomic<bool> fits = true;
    ParallelFor(blocks, [&](std::size_t b) {
        TBlock &block = perBlock[b];
        for (std::size_t row = from(b); row < from(b + 1) && fits.load(std::memory_order_relaxed); ++row) {
            const int number = block.Table.Number(ADates[row]);
            if (number < 0) {
                fits = false;
                return;
            }
            if (std::size_t(number) == block.Counts.size())
                block.Counts.push_back(0);
            ++block.Counts[std::size_t(number)];
            numbers[row] = number;
        }
    });
    if (!fits)
        return false;
    // The blocks' dates as one table, in order.
    TDateTable all;
    std::vector<std::vector<int>> allNumberOf(blocks);
    for (std::size_t b = 0; b < blocks; ++b)
        for (const TDateTime date : perBlock[b].Table.Dates) {
            const int number = all.Number(date);
            if (number < 0)
                return false;
            allNumberOf[b].push_back(number);
        }
    std::vector<int> byDate(all.Dates.size());
    for (std::size_t i = 0; i < byDate.size(); ++i)
        byDate[i] = int(i);
    std::sort(byDate.begin(), byDate.end(),
              [&all](int a, int b) { return all.Dates[std::size_t(a)] < all.Dates[std::size_t(b)]; });
    // Each date's rows, block after block: where each block's rows of each date start.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> ofDate(all.Dates.size()); // block, number
    for (std::size_t b = 0; b < blocks; ++b)
        for (std::size_t number = 0; number < allNumberOf[b].size(); ++number)
            ofDate[std::size_t(allNumberOf[b][number])].emplace_back(b, number);
    std::size_t at = 0;
    for (const int date : byDate)
        for (const auto &[b, number] : ofDate[std::size_t(date)])
            at += std::exchange(perBlock[b].Counts[number], at);
    ParallelFor(blocks, [&](std::size_t b) {
        std::vector<std::size_t> &next = perBlock[b].Counts;
        for (std::size_t row = from(b); row < from(b + 1); ++row)
            APlace(next[std::size_t(numbers[row])]++, row);
    });
    return true;
}

// Whether ARows, the list of All, is the kernel's ARowCount rows in the order of their
// time sort (date, then row index, each pair once): that sort then gives this list. A
// record twice would break the strict order, so the list holds every row once. The
// rows' indexes are read on the way, into AIndexes.
bool AllIsRowsByTime(const TFinance *AFin, const TTimonList &ARows, std::size_t ARowCount, std::vector<int> &AIndexes)
{
    if (ARows.size() != ARowCount)
        return false;
    AIndexes.resize(ARows.size());
    std::atomic<bool> ordered = true;
    ForRowBlocks(ARows.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo && ordered.load(std::memory_order_relaxed); ++i) {
            // In time order the records lie all over memory: fetched ahead.
            if (i + RecordsAhead < ATo)
                __builtin_prefetch(ARows[i + RecordsAhead]);
            const TTimon *t = ARows[i];
            AIndexes[i] = t->Index;
            bool fits = !std::isnan(t->Time) && AFin->TimonPosition(t) >= 0;
            if (fits && i > 0) {
                const TTimon *before = ARows[i - 1];
                fits = before->Time < t->Time || (before->Time == t->Time && before->Index < t->Index);
            }
            if (!fits)
                ordered = false;
        }
    });
    if (!ordered)
        AIndexes.clear();
    return ordered;
}

std::unique_ptr<TPeriodTimes> NewPeriodCluster(TFinance *AFin, TParameter *AColumn, TTimeType AType,
                                               const QString &AName, TDateTime ABegin, TDateTime AEnd)
{
    auto cluster = std::make_unique<TPeriodTimes>(AFin);
    cluster->SetTimeType(AType);
    cluster->SetName(AName);
    cluster->SetParameter(AColumn);
    cluster->SetPeriod(ABegin, AEnd);
    return cluster;
}

QString HourName(int AHour)
{
    return AHour <= 12 ? QStringLiteral("%1am").arg(AHour) : QStringLiteral("%1pm").arg(AHour - 12);
}

QString PeriodColumnName(TPeriodClustersType AType)
{
    switch (AType) {
    case TPeriodClustersType::Months:
        return GlobalStrings.Months;
    case TPeriodClustersType::WeekDays:
        return GlobalStrings.WeekDays;
    case TPeriodClustersType::Days:
        return GlobalStrings.Days;
    case TPeriodClustersType::Hours:
        return GlobalStrings.TimesOfDay;
    case TPeriodClustersType::Weeks:
        return GlobalStrings.Weeks;
    case TPeriodClustersType::Total:
        return GlobalStrings.Total;
    default:
        return {};
    }
}

// Each column's clusters from the periods: their totals, the visible ones and "Others".
// The columns share nothing but the kernel's guarded caches, so they go to the pool's
// threads side by side, in their order, while the calling thread reports each column
// done as it ends. What they leave is what one thread leaves, the kernel's cashes and the
// failure reported included (that of the first column that failed).
void RecalculateColumns(TFinance *AFin, const TProgressCallback &AProgress)
{
    const TParameterList columns(AFin->Parameters());
    const auto recalculate = [&columns](std::size_t AColumn) { columns[AColumn]->RecalculateAndCalcClusters(-1); };
    const auto oneByOne = [&] {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            recalculate(i);
            if (AProgress)
                AProgress(qint64(i + 1), qint64(columns.size()));
        }
    };
    // Below a block of rows to walk in all the threads gain nothing.
    const bool worthIt = columns.size() >= 2 && AFin->Timons().size() * columns.size() >= RowPassBlock;
    // Under a cap on the address space the columns go one at a time: side by side they
    // hold what several columns pass through at once, on heaps of several threads.
    if (!worthIt || ParallelThreads() < 2 || !CanWorkOutColumnsOnThreads(AFin) || AddressSpaceCapped()) {
        oneByOne();
        return;
    }
    // What the columns pass through is freed on several threads' heaps: it goes back
    // as it is freed, so that the steps after do not find it held there.
    const THeapReleaseScope release;
    // The rows in time order that the columns' "Others" are laid out by: made here, as
    // a column would make it holding the kernel's lock while the others wait.
    AFin->RowsByTimeAndIndex();
    TColumnsOnThreads shared(AFin, columns.size());
    std::vector<std::exception_ptr> failed(columns.size());
    std::mutex lock;
    std::condition_variable changed;
    std::size_t done = 0;
    bool over = false;
    std::exception_ptr error;
    const auto work = [&] {
        try {
            ParallelFor(columns.size(), [&](std::size_t i) {
                const TColumnsOnThreads::TOnThread onThread(shared, i);
                try {
                    recalculate(i);
                } catch (...) {
                    failed[i] = std::current_exception();
                    throw;
                }
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    ++done;
                }
                changed.notify_all();
            });
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> guard(lock);
            over = true;
        }
        changed.notify_all();
    };
    // No thread of the pool free (a call from inside a pool task): the calling thread
    // works too, as ParallelFor's caller does.
    std::exception_ptr reportError;
    if (!QThreadPool::globalInstance()->tryStart(work)) {
        work();
        if (AProgress && !error)
            AProgress(qint64(columns.size()), qint64(columns.size()));
    } else {
        // The work refers to this frame: it is waited for, whatever the reports do.
        std::size_t reported = 0;
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            changed.wait(guard, [&] { return over || done > reported; });
            const std::size_t now = done;
            const bool last = over;
            guard.unlock();
            if (AProgress && now > reported && !reportError) {
                try {
                    AProgress(qint64(now), qint64(columns.size()));
                } catch (...) {
                    reportError = std::current_exception();
                }
            }
            reported = now;
            guard.lock();
            if (last)
                break;
        }
    }
    shared.Publish();
    for (const std::exception_ptr &e : failed)
        if (e)
            std::rethrow_exception(e);
    if (error)
        std::rethrow_exception(error);
    if (reportError)
        std::rethrow_exception(reportError);
}

} // namespace

void ForRowBlocks(std::size_t ARows, const std::function<void(std::size_t, std::size_t, std::size_t)> &ABody)
{
    const std::size_t blocks = (ARows + RowPassBlock - 1) / RowPassBlock;
    ParallelFor(blocks, [&](std::size_t b) { ABody(b, b * RowPassBlock, std::min(ARows, (b + 1) * RowPassBlock)); });
}

double TrendScalingDays(TDateTime AFrom, TDateTime ATo)
{
    if (AFrom == 0 && ATo == 0)
        return 0;
    // Today against yesterday is one day against one day, not 0 against 0.
    return double(std::max<qint64>(DaysBetween(AFrom, ATo), 1));
}

// ---- Current and base period ------------------------------------------------------------------

void TFinance::RecalculatePeriods(bool AIsCalcClusters, const TProgressCallback &AProgress)
{
    // The working-day constants follow the current date once the calculator exists.
    if (TCalculateWorkTime *calculator = WorkTimeCalculator())
        calculator->CalcWorkingConstants();
    try {
        ForgetCachedClusters();
        if (IsTimeUsed()) {
            const double curFrom = DateOf(FCurPeriodFrom), curTo = DateOf(FCurPeriodTo);
            const double baseFrom = DateOf(FBasePeriodFrom), baseTo = DateOf(FBasePeriodTo);
            const TTimonList &rows = FAll->Timons();
            ForRowBlocks(rows.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
                for (std::size_t i = AFrom; i < ATo; ++i) {
                    // In date order the records lie all over the store: fetched ahead.
                    if (i + RecordsAhead < ATo)
                        __builtin_prefetch(rows[i + RecordsAhead], 1);
                    TTimon *t = rows[i];
                    const double day = DateOf(t->Time);
                    if (day >= curFrom && day <= curTo)
                        t->Period = TPeriodType::ptCurrent;
                    else if (day >= baseFrom && day <= baseTo)
                        t->Period = TPeriodType::ptBase;
                    else
                        t->Period = TPeriodType::ptDefault;
                }
            });
        }
        if (FIsDateFilters)
            ReadUserFilters();
        // The all-rows totals feed the cached shares, with a date column too.
        UpdateClusterTotals(FAll.get());
        if (AIsCalcClusters)
            RecalculateColumns(this, AProgress);

        FInitialDataFiltered.clear();
        const TParameter *uniqueBy = FRatioTemp ? FRatioTemp->UniqueByColumn() : nullptr;
        QSet<QString> seen;
        const bool datedOnly = IsTimeUsed() && !(FFilter && FFilter->IsTimeUsed());
        const auto passes = [&](const TTimon *t) {
            return IsFilterAllowed(t) && !(datedOnly && t->Period != TPeriodType::ptCurrent);
        };
        // Without a unique-by key every row decides alone: the blocks' rows joined in order.
        if (!uniqueBy) {
            std::vector<std::vector<int>> kept((FTimons.size() + RowPassBlock - 1) / RowPassBlock);
            ForRowBlocks(FTimons.size(), [&](std::size_t ABlock, std::size_t AFrom, std::size_t ATo) {
                // Filled on the thread and moved in once: the blocks' lists lie side by
                // side, and each push would take their cache line from the other threads.
                std::vector<int> rows;
                for (std::size_t i = AFrom; i < ATo; ++i)
                    if (passes(FTimons[i]))
                        rows.push_back(int(i) + 1);
                kept[ABlock] = std::move(rows);
            });
            std::size_t count = 0;
            for (const std::vector<int> &k : kept)
                count += k.size();
            FInitialDataFiltered.reserve(count);
            for (const std::vector<int> &k : kept)
                FInitialDataFiltered.insert(FInitialDataFiltered.end(), k.begin(), k.end());
        }
        for (std::size_t i = 0; uniqueBy && i < FTimons.size(); ++i) {
            if (!passes(FTimons[i]))
                continue;
            const int row = int(i) + 1;
            const QString key = CellText(row, uniqueBy->IndexInDataSet());
            if (key.isEmpty())
                continue;
            const qsizetype before = seen.size();
            seen.insert(key);
            if (seen.size() == before)
                continue;
            FInitialDataFiltered.push_back(row);
        }
    } catch (const std::exception &e) {
        // A load that ran out of memory ends as a whole.
        if (FRaisesOutOfMemory && dynamic_cast<const std::bad_alloc *>(&e))
            throw;
        AppLog().Warn(QStringLiteral("TFinance.RecalculatePeriods: ") + QString::fromUtf8(e.what()));
        UserInterface().ShowMessage(TMsgDlgType::mtError, QStringLiteral("ERROR: [TFinance.RecalculatePeriods]"));
    }
}

void OrderRowsByTime(const TTimonList &ARows, TTimonList &AOrdered)
{
    // The dates read once; a stable order is the one order there is.
    std::vector<TDateTime> times;
    ResizeOnThreads(times, ARows.size());
    ForRowBlocks(ARows.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo; ++i) {
            if (i + RecordsAhead < ATo)
                __builtin_prefetch(ARows[i + RecordsAhead]);
            times[i] = ARows[i]->Time;
        }
    });
    AOrdered.resize(ARows.size());
    // Handles copied as they are: the places are taken on the threads.
    TRowHandle *ordered = AOrdered.Handles();
    const TRowHandle *rows = ARows.Handles();
    if (PlaceByFewDates(times, [&](std::size_t AAt, std::size_t ARow) { ordered[AAt] = rows[ARow]; }))
        return;
    const std::vector<int> order =
        StableOrder(ARows.size(), [&times](int a, int b) { return times[std::size_t(a)] < times[std::size_t(b)]; });
    for (std::size_t i = 0; i < order.size(); ++i)
        AOrdered[i] = ARows[std::size_t(order[i])];
}

bool DatesAscend(const TTimonList &ARows)
{
    return NeighboursFit(ARows,
                         [](const TTimon *ABefore, const TTimon *ARow) { return !(ARow->Time < ABefore->Time); });
}

const TTimonList &TFinance::RowsByTimeAndIndex() const
{
    const TKernelCacheGuard guard(this);
    if (FRowsByTimeGeneration == FDataGeneration)
        return FRowsByTime;
    FRowsByTime.clear();
    bool byPosition = true;
    for (std::size_t i = 0; i < FTimons.size() && byPosition; ++i)
        byPosition = FTimons[i]->Index == int(i);
    FRowIndexesByTime.clear();
    if (byPosition && AllIsRowsByTime(this, FAll->Timons(), FTimons.size(), FRowIndexesByTime)) {
        FRowsByTime = FAll->Timons();
    } else if (byPosition) {
        FRowsByTime = FTimons;
        SortRowsByTime(FRowsByTime);
        FRowIndexesByTime.resize(FRowsByTime.size());
        for (std::size_t i = 0; i < FRowsByTime.size(); ++i) {
            if (i + RecordsAhead < FRowsByTime.size())
                __builtin_prefetch(FRowsByTime[i + RecordsAhead]);
            FRowIndexesByTime[i] = FRowsByTime[i]->Index;
        }
    }
    FRowsByTimeGeneration = FDataGeneration;
    return FRowsByTime;
}

const std::vector<int> &TFinance::RowIndexesByTime() const
{
    RowsByTimeAndIndex();
    return FRowIndexesByTime;
}

TDate TFinance::CalcFirstDay() const
{
    for (const TTimon *t : FAll->Timons())
        if (t->Time != 0)
            return t->Time;
    return 0;
}

// ---- The date column's period clusters ----------------------------------------------------------

void CalcBasePeriodDates(TPeriodTimes *APeriod)
{
    if (!APeriod)
        return;
    const TTimeType type = APeriod->TimeType();
    if (type == TTimeType::ttDefault || type == TTimeType::ttUser)
        return;
    TDateTime begin = 0, end = 0;
    switch (type) {
    case TTimeType::ttDay:
        begin = IncDay(APeriod->Begin(), -1);
        end = IncDay(APeriod->End(), -1);
        break;
    case TTimeType::ttWeek:
        begin = IncDay(APeriod->Begin(), -7);
        end = IncDay(APeriod->End(), -7);
        break;
    case TTimeType::ttMonth:
        begin = IncMonth(APeriod->Begin(), -1);
        end = IncMonth(APeriod->End(), -1);
        break;
    case TTimeType::ttYear:
        begin = IncMonth(APeriod->Begin(), -12);
        end = IncMonth(APeriod->End(), -12);
        break;
    default:
        break;
    }
    APeriod->SetBeginBase(begin);
    APeriod->SetEndBase(end);
    TTimonList &base = APeriod->EditTimonsBase();
    base.clear();
    // Without a comparison span there are no base rows (not the undated ones).
    if (begin == 0 && end == 0)
        return;
    TFinance *fin = APeriod->Fin();
    const auto [lo, hi] = DayRange(fin->TimeOrderedRows(), begin, end);
    AppendRowsWhere(lo, hi, base, [fin](const TTimon *t) { return t->Time != 0 && fin->IsFilterAllowed(t); });
}

void TFinance::CreateTimeClusters()
{
    TParameter *column = FParameterTime;
    if (!column)
        return;
    column->FreeClusters();
    const TGlobalStrings &g = GlobalStrings;
    const TFormatSettings &fs = FormatSettings();

    auto withoutDate = NewPeriodCluster(this, column, TTimeType::ttBadDate, g.WithoutDate, 0, 0);

    // The rows in date order are mostly at hand: All takes them when they are what its
    // own sort would give (ties by position). A date that is not a number is noted: only
    // without one are the rows of a date one stretch of them.
    std::atomic<bool> notANumber = false;
    const TTimonList &ordered = TimeOrderedRows();
    const bool timeThenIndex = NeighboursFit(ordered, [&](const TTimon *a, const TTimon *b) {
        if (std::isnan(b->Time))
            notANumber.store(true, std::memory_order_relaxed);
        return !(b->Time != a->Time ? b->Time < a->Time : b->Index < a->Index);
    });
    const bool byDate = timeThenIndex && !notANumber.load() && (ordered.empty() || !std::isnan(ordered[0]->Time));
    if (timeThenIndex)
        MoveTimeOrderIntoAll();
    else
        FAll->SortByTime();
    FAll->MarkRowsInTimeOrder();
    const TTimonList &rows = FAll->Timons();
    const TDateTime lastRow = rows.empty() ? 0 : rows.back()->Time;
    FCurPeriodTo = DateOf(lastRow);
    FCurPeriodFrom = DateOf(CalcFirstDay());

    auto whole = std::make_unique<TPeriod>(this);
    whole->SetName(g.CurrentPeriod);
    whole->SetPeriodType(TPeriodType::ptCurrent);
    whole->SetParameter(column);

    // A base period as long as the current one, ending the day before it begins.
    const qint64 length = DaysBetween(FCurPeriodFrom, FCurPeriodTo);
    FBasePeriodTo = FCurPeriodFrom - 1;
    FBasePeriodFrom = FBasePeriodTo - double(length);

    const TDate today = FClock->Today();
    const bool recent = DateOf(FDateTimeMax) > today - 2;

    std::unique_ptr<TPeriodTimes> day;
    if (recent)
        day = NewPeriodCluster(this, column, TTimeType::ttDay, g.Today + QStringLiteral(", ") + DateToStr(today, fs),
                               today, today);
    else
        day = NewPeriodCluster(this, column, TTimeType::ttDay,
                               g.LastDay + QStringLiteral(", ") + DateToStr(lastRow, fs), lastRow, lastRow);
    const TDateTime r = day->End();
    const TDateTime dayBefore = day->Begin() - 1;
    auto before = NewPeriodCluster(
        this, column, TTimeType::ttDay,
        (recent ? g.Yesterday : g.DayBefore) + QStringLiteral(", ") + DateToStr(dayBefore, fs), dayBefore, dayBefore);
    const TDateTime weekStart = StartOfTheWeek(r);
    auto week = NewPeriodCluster(this, column, TTimeType::ttWeek, recent ? g.CurrentWeek : g.LastWeek, weekStart, r);
    const TDateTime previousWeek = StartOfTheWeek(weekStart - 1);
    auto weekBefore =
        NewPeriodCluster(this, column, TTimeType::ttWeek, g.PreviousWeek, previousWeek, EndOfDay(previousWeek + 6));
    const TDateTime monthStart = StartOfTheMonth(r);
    auto month = NewPeriodCluster(this, column, TTimeType::ttMonth,
                                  (recent ? g.CurrentMonth : g.LastMonth) + QStringLiteral(", ") +
                                      fs.ShortMonthNames.value(MonthOf(r) - 1),
                                  monthStart, r);
    const TDateTime previousMonth = StartOfTheMonth(monthStart - 1);
    auto monthBefore =
        NewPeriodCluster(this, column, TTimeType::ttMonth,
                         g.PreviousMonth + QStringLiteral(", ") + fs.ShortMonthNames.value(MonthOf(previousMonth) - 1),
                         previousMonth, EndOfTheMonth(previousMonth));
    auto year =
        NewPeriodCluster(this, column, TTimeType::ttYear,
                         (recent ? g.CurrentYear : g.LastYear) + QStringLiteral(", ") + QString::number(YearOf(r)),
                         StartOfTheYear(r), lastRow);

    FAll->SetParameter(column);
    std::vector<TCluster *> spans;
    TCluster *wholeCluster = column->AddCluster(std::move(whole));
    for (std::unique_ptr<TPeriodTimes> *c : {&day, &before, &week, &weekBefore, &month, &monthBefore, &year})
        spans.push_back(column->AddCluster(std::move(*c)));
    TCluster *undated = column->AddCluster(std::move(withoutDate));

    // All is in date order: each span is one stretch of it. The undated rows and the
    // whole period's come from one walk, each record read once, or, when the dates are
    // all numbers, from the stretch of the undated rows and the period's on either side.
    TTimonList &undatedRows = undated->EditTimons();
    TTimonList &wholeRows = wholeCluster->EditTimons();
    const auto [currentFrom, currentTo] = DayRange(rows, FCurPeriodFrom, FCurPeriodTo);
    const auto from = std::size_t(currentFrom - rows.begin()), to = std::size_t(currentTo - rows.begin());
    TTimonList::const_iterator firstDated = rows.begin();
    if (byDate) {
        const auto zeroFrom =
            std::lower_bound(rows.begin(), rows.end(), 0.0, [](const TTimon *t, double d) { return t->Time < d; });
        const auto zeroTo =
            std::upper_bound(zeroFrom, rows.end(), 0.0, [](double d, const TTimon *t) { return d < t->Time; });
        if (zeroFrom == rows.begin())
            firstDated = zeroTo;
        undatedRows.assign(zeroFrom, zeroTo);
        // The period's rows before the undated ones and after them.
        const auto z0 = std::size_t(zeroFrom - rows.begin()), z1 = std::size_t(zeroTo - rows.begin());
        const std::size_t beforeTo = std::min(to, z0), afterFrom = std::max(from, z1);
        wholeRows.reserve((from < beforeTo ? beforeTo - from : 0) + (afterFrom < to ? to - afterFrom : 0));
        if (from < beforeTo)
            wholeRows.insert(wholeRows.end(), rows.begin() + from, rows.begin() + beforeTo);
        if (afterFrom < to)
            wholeRows.insert(wholeRows.end(), rows.begin() + afterFrom, rows.begin() + to);
    } else {
        firstDated = std::find_if(rows.begin(), rows.end(), [](const TTimon *t) { return t->Time != 0; });
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // In date order the records lie all over the store: fetched ahead.
            if (i + RecordsAhead < rows.size())
                __builtin_prefetch(rows[i + RecordsAhead]);
            if (rows[i]->Time == 0)
                undatedRows.push_back(rows[i]);
            else if (i >= from && i < to)
                wholeRows.push_back(rows[i]);
        }
    }
    for (TCluster *c : spans) {
        auto *period = static_cast<TPeriodTimes *>(c);
        const auto [lo, hi] = DayRange(rows, period->Begin(), period->End());
        TTimonList &list = c->EditTimons();
        if (std::max(lo, firstDated) < hi)
            list.insert(list.end(), std::max(lo, firstDated), hi);
    }
    if (undated->Timons().empty())
        column->RemoveCluster(undated);
    column->RowsChanged();

    for (TCluster *c : column->ClustersInitial())
        if (auto *period = dynamic_cast<TPeriodTimes *>(c))
            CalcBasePeriodDates(period);
}

// ---- Virtual period columns -------------------------------------------------------------------

TParameter *TFinance::AddPeriodClusters(TPeriodClustersType APeriodClustersType)
{
    if (APeriodClustersType == TPeriodClustersType::None)
        return nullptr;
    if (FPeriodClusters.Contains(APeriodClustersType))
        FPeriodClusters.Exclude(APeriodClustersType);
    else
        FPeriodClusters.Include(APeriodClustersType);

    // Only a virtual column of this kind counts: a source column of the same name
    // stays what it is.
    const auto isOurs = [APeriodClustersType](const TParameter *p) {
        return p->IsVirtual() && p->PeriodClustersType() == APeriodClustersType &&
            dynamic_cast<const TParameterPeriodClusters *>(p);
    };
    const auto shown = std::find_if(FParameters.begin(), FParameters.end(), isOurs);
    if (shown != FParameters.end()) {
        FParameters.erase(shown);
        return nullptr;
    }

    TParameter *column = nullptr;
    for (const std::unique_ptr<TParameter> &p : FParametersInitial)
        if (isOurs(p.get())) {
            column = p.get();
            column->ClearParameterClusters();
            break;
        }
    if (!column) {
        auto created = std::make_unique<TParameterPeriodClusters>(this);
        created->SetIsVirtual(true);
        column = created.get();
        AddParameterInitial(std::move(created));
    }
    column->SetIsDontSort(true);
    FParameters.insert(FParameters.begin() + std::ptrdiff_t(std::min<std::size_t>(1, FParameters.size())), column);
    column->SetName(PeriodColumnName(APeriodClustersType));
    column->SetPeriodClustersType(APeriodClustersType);

    const TFormatSettings &fs = FormatSettings();
    const TTimonList &rows = FAll->Timons();
    // One pass over the rows puts each into its cluster by a computed index.
    std::vector<int> clusterOfRow(FTimons.size(), -1);
    // On the threads the rows must be the kernel's own, whose indexes are their places:
    // two records of one index would leave the later one's cluster only on one thread.
    bool onThreads = false;
    std::atomic<bool> ownRows = true;
    const auto place = [&](const TTimon *t, std::ptrdiff_t AIndex, std::size_t ACount) {
        if (AIndex >= 0 && std::size_t(AIndex) < ACount && t->Index >= 0 &&
            std::size_t(t->Index) < clusterOfRow.size()) {
            int &entry = clusterOfRow[std::size_t(t->Index)];
            if (!onThreads) {
                entry = int(AIndex);
                return;
            }
            if (TimonPosition(t) != t->Index)
                ownRows.store(false, std::memory_order_relaxed);
            std::atomic_ref<int>(entry).store(int(AIndex), std::memory_order_relaxed);
        }
    };
    // The rows in date order, their records and cluster entries fetched ahead (they lie
    // all over memory in that order), by blocks on the threads.
    const auto forRows = [&](auto &&AVisit) {
        const auto walk = [&](std::size_t AFrom, std::size_t ATo) {
            const auto ordered = rows.data();
            for (std::size_t i = AFrom; i < ATo; ++i) {
                if (i + 2 * RecordsAhead < ATo)
                    __builtin_prefetch(ordered[i + 2 * RecordsAhead]);
                if (i + RecordsAhead < ATo) {
                    const int ahead = ordered[i + RecordsAhead]->Index;
                    if (ahead >= 0 && std::size_t(ahead) < clusterOfRow.size())
                        __builtin_prefetch(&clusterOfRow[std::size_t(ahead)], 1);
                }
                AVisit(ordered[i]);
            }
        };
        if (ParallelThreads() > 1 && rows.size() > RowPassBlock) {
            onThreads = true;
            ForRowBlocks(rows.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) { walk(AFrom, ATo); });
            onThreads = false;
            if (ownRows.load())
                return;
            // Rows of no place in the kernel: one walk in date order, as the last word
            // on an index is the later row's.
            std::fill(clusterOfRow.begin(), clusterOfRow.end(), -1);
        }
        walk(0, rows.size());
    };
    const auto addCluster = [&](std::unique_ptr<TCluster> c) {
        TCluster *raw = column->AddCluster(std::move(c));
        column->Clusters().push_back(raw);
        return raw;
    };
    const auto special = [&](const QString &AName, TDateTime ABegin, TDateTime AEnd) {
        auto c = std::make_unique<TPeriodTimesSpecial>(this);
        c->SetName(AName);
        c->SetParameter(column);
        c->SetDate(ABegin);
        c->SetDate2(AEnd);
        c->SetPeriod(ABegin, AEnd);
        return c;
    };

    const TDateTime minDay = DateOf(FDateTimeMin);
    const TDateTime maxDay = DateOf(FDateTimeMax);
    switch (APeriodClustersType) {
    case TPeriodClustersType::Months: {
        const TDateTime first = StartOfTheMonth(minDay);
        const int firstYear = YearOf(first), firstMonth = MonthOf(first);
        std::size_t count = 0;
        for (TDateTime start = first; start <= maxDay; start = IncMonth(start, 1), ++count) {
            auto c =
                special(fs.LongMonthNames.value(MonthOf(start) - 1) + QLatin1Char(' ') + QString::number(YearOf(start)),
                        start, EndOfDay(EndOfTheMonth(start)));
            c->SetBeginBase(start - 1);
            c->SetEndBase(start - 1);
            addCluster(std::move(c));
        }
        forRows([&](const TTimon *t) {
            if (t->Time != 0)
                place(t, (YearOf(t->Time) - firstYear) * 12 + MonthOf(t->Time) - firstMonth, count);
        });
        break;
    }
    case TPeriodClustersType::WeekDays: {
        for (int d = 0; d < 7; ++d) {
            auto c = std::make_unique<TCluster>(this);
            c->SetName(fs.LongDayNames.value(d));
            c->SetParameter(column);
            addCluster(std::move(c));
        }
        forRows([&](const TTimon *t) {
            if (t->Time != 0)
                place(t, DayOfWeek(t->Time) - 1, 7);
        });
        break;
    }
    case TPeriodClustersType::Days: {
        TDateTime start = minDay;
        TDateTime end = maxDay;
        if (maxDay - minDay > 100)
            start = maxDay - 100;
        const TDate today = FClock->Today();
        if (maxDay > today && maxDay - today > 50) {
            start = today - 70;
            end = today + 70;
        }
        std::size_t count = 0;
        for (TDateTime d = start; d <= end; d += 1, ++count) {
            auto c = special(DateToStr(d, fs) + QLatin1Char(' ') + fs.ShortDayNames.value(DayOfWeek(d) - 1), d, d);
            addCluster(std::move(c));
        }
        forRows([&](const TTimon *t) {
            if (t->Time != 0)
                place(t, std::ptrdiff_t(DateOf(t->Time) - start), count);
        });
        break;
    }
    case TPeriodClustersType::Hours: {
        for (int h = 0; h < 24; ++h) {
            auto c = std::make_unique<TCluster>(this);
            c->SetName(HourName(h));
            c->SetParameter(column);
            addCluster(std::move(c));
        }
        forRows([&](const TTimon *t) {
            if (t->Time != 0) {
                int hour, minute, second, msec;
                DecodeTime(t->Time, hour, minute, second, msec);
                place(t, hour, 24);
            }
        });
        break;
    }
    case TPeriodClustersType::Weeks: {
        TDateTime start = StartOfTheWeek(minDay);
        if (maxDay - start > 730)
            start = StartOfTheWeek(maxDay - 730);
        std::size_t count = 0;
        for (TDateTime monday = start; monday <= maxDay; monday += 7, ++count) {
            const TDateTime sunday = monday + 6;
            auto c = special(DateToStr(monday, fs) + QStringLiteral(" - ") + DateToStr(sunday, fs) +
                                 QStringLiteral(" | ") + GlobalStrings.Week.toUpper() + QLatin1Char(' ') +
                                 QString::number(ToQDate(monday).weekNumber()),
                             monday, EndOfDay(sunday));
            c->SetTimeType(TTimeType::ttWeek);
            addCluster(std::move(c));
        }
        forRows([&](const TTimon *t) {
            if (t->Time != 0 && DateOf(t->Time) >= start)
                place(t, std::ptrdiff_t((DateOf(t->Time) - start) / 7), count);
        });
        break;
    }
    case TPeriodClustersType::Total: {
        auto c = std::make_unique<TCluster>(this);
        c->SetName(GlobalStrings.Total);
        c->SetParameter(column);
        addCluster(std::move(c));
        forRows([&](const TTimon *t) { place(t, 0, 1); });
        break;
    }
    default:
        break;
    }
    column->AssignRowsToClusters(clusterOfRow);
    return column;
}

void TFinance::AddWeekParam()
{
    if (!IsTimeUsed())
        return;
    auto column = std::make_unique<TParameter>(this);
    column->SetName(GlobalStrings.WeekDays);
    column->SetPeriodClustersType(TPeriodClustersType::WeekDays);
    const TFormatSettings russian = TFormatSettings::Create(QStringLiteral("ru-RU"));
    // Monday first: the Sunday of the day-name list goes last.
    for (int d = 1; d <= 7; ++d) {
        auto c = std::make_unique<TCluster>(this);
        c->SetName(russian.LongDayNames.value(d % 7));
        c->SetParameter(column.get());
        column->AddCluster(std::move(c));
    }
    column->Clusters() = column->ClustersInitial();
    TParameter *raw = column.get();
    FParametersExtra.push_back(std::move(column));
    FParameters.insert(FParameters.begin() + std::ptrdiff_t(std::min<std::size_t>(1, FParameters.size())), raw);
    raw->CalcClusters(-1);
    RecalculatePeriods(true);
}
