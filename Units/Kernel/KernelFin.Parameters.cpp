// Parameters: range clusters, the visible clusters and "Others", statistics and the
// column's project-file settings. Every step is linear in the rows and the clusters,
// or a sort of them.

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/Engine/ParallelOrder.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

namespace {

// The fixed number of ranges a numeric column is cut into.
constexpr int RangeCount = 7;

using TClusterSet = std::unordered_set<const TCluster *>;

TClusterSet SetOf(const TClusterList &AList)
{
    return TClusterSet(AList.begin(), AList.end());
}

// A row's value that counts for the ranges.
bool HasValue(double AValue)
{
    return AValue != NoValue && !std::isnan(AValue);
}

bool IsNegativeZero(double AValue)
{
    return std::bit_cast<quint64>(AValue) == quint64(1) << 63;
}

// The top bits of a double's key in the order of the doubles (for no NaN and no -0).
constexpr int BucketBits = 16;
std::size_t ValueBucket(double AValue)
{
    const quint64 bits = std::bit_cast<quint64>(AValue);
    const quint64 key = bits >> 63 ? ~bits : bits | quint64(1) << 63;
    return std::size_t(key >> (64 - BucketBits));
}

// The values at the places APlaces (ascending, below ACount) of the ACount values of
// AValues that count, in sorted order. The values are counted by the top bits of their
// keys; only those of the buckets that hold a place are gathered and selected among.
// No value may be NaN or -0, whose place among equal values a selection would choose.
std::vector<double> ValuesAtPlaces(const std::vector<double> &AValues, std::size_t ACount,
                                   const std::vector<std::size_t> &APlaces)
{
    constexpr std::size_t Buckets = std::size_t(1) << BucketBits;
    // starts[b]: the place of bucket b's first value.
    std::vector<quint32> starts(Buckets + 1, 0);
    for (double v : AValues)
        if (HasValue(v))
            ++starts[ValueBucket(v) + 1];
    for (std::size_t b = 1; b <= Buckets; ++b)
        starts[b] += starts[b - 1];
    Q_ASSERT(starts[Buckets] == ACount);
    std::vector<std::size_t> buckets; // those that hold a place, ascending
    std::vector<std::size_t> bucketOfPlace(APlaces.size());
    for (std::size_t k = 0; k < APlaces.size(); ++k) {
        const auto at = std::upper_bound(starts.begin(), starts.end(), quint32(APlaces[k]));
        bucketOfPlace[k] = std::size_t(at - starts.begin()) - 1;
        if (buckets.empty() || buckets.back() != bucketOfPlace[k])
            buckets.push_back(bucketOfPlace[k]);
    }
    std::vector<int> slot(Buckets, -1);
    std::vector<std::vector<double>> parts(buckets.size());
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        slot[buckets[k]] = int(k);
        parts[k].reserve(starts[buckets[k] + 1] - starts[buckets[k]]);
    }
    for (double v : AValues)
        if (HasValue(v))
            if (const int k = slot[ValueBucket(v)]; k >= 0)
                parts[std::size_t(k)].push_back(v);
    std::vector<double> found;
    found.reserve(APlaces.size());
    for (std::size_t k = 0, i = 0; k < buckets.size(); ++k) {
        std::vector<double> &part = parts[k];
        auto from = part.begin();
        for (; i < APlaces.size() && bucketOfPlace[i] == buckets[k]; ++i) {
            const auto at = part.begin() + std::ptrdiff_t(APlaces[i] - starts[buckets[k]]);
            std::nth_element(from, at, part.end());
            from = at + 1;
            found.push_back(*at);
        }
    }
    return found;
}

} // namespace

// ---- Order ------------------------------------------------------------------------------------

int TParameter::TClusterComparer::Compare(const TCluster *ALeft, const TCluster *ARight) const
{
    double d;
    if (FOwner->Fin() && FOwner->Fin()->IsMoneyUsed())
        d = std::fabs(ARight->StoredSum()) - std::fabs(ALeft->StoredSum());
    else
        d = double(ARight->StoredCount()) - double(ALeft->StoredCount());
    return d > 0 ? 1 : d < 0 ? -1 : 0;
}

void TParameter::TClusterComparer::Sort(TClusterList &AList) const
{
    Sort(AList, nullptr);
}

void TParameter::TClusterComparer::Sort(TClusterList &AList, std::vector<TPlainTotals> *ATotals) const
{
    std::vector<int> order;
    // The clusters of a key above 0, sorted, ahead of those of 0 in their order.
    std::size_t aheadOfZeros = 0;
    if (typeid(*this) == typeid(TClusterComparer)) {
        // Compare's keys read once and sorted beside their places: comparing clusters, or
        // places by their keys, would read all over memory.
        const bool money = FOwner->Fin() && FOwner->Fin()->IsMoneyUsed();
        struct TKeyed
        {
            double Key;
            int At;
        };
        std::vector<TKeyed> keyed;
        ResizeOnThreads(keyed, AList.size());
        // A key below 0 or NaN (equal to every key) takes the sort of all of them.
        std::atomic<bool> noneBelowZero = true;
        ZkEngine::ForClusterBlocks(AList.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
            bool fits = true;
            for (std::size_t i = AFrom; i < ATo; ++i) {
                ZkEngine::FetchCluster(AList, i + ZkEngine::ClustersAhead);
                keyed[i] = {money ? std::fabs(AList[i]->StoredSum()) : double(AList[i]->StoredCount()), int(i)};
                fits = fits && keyed[i].Key >= 0;
            }
            if (!fits)
                noneBelowZero = false;
        });
        ResizeOnThreads(order, keyed.size());
        // 0 is then the least key, and equal keys keep their order: the clusters of 0 (most
        // of a column of a million under a short period) go last as they are, and only the
        // others are sorted. Their places are put aside at the front of the order meanwhile.
        std::size_t zeros = 0;
        if (noneBelowZero) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < keyed.size(); ++i)
                if (keyed[i].Key == 0)
                    order[zeros++] = keyed[i].At;
                else
                    keyed[kept++] = keyed[i];
            keyed.resize(kept);
            std::move_backward(order.begin(), order.begin() + std::ptrdiff_t(zeros), order.end());
        }
        const auto before = [](const TKeyed &a, const TKeyed &b) { return b.Key - a.Key < 0; };
        // Keys already in order (a column of a million clusters of one row each) stay as
        // they are, as the stable sort would leave them; that holds only without a NaN,
        // which is equal to every key, so not to keys that are equal to each other.
        if (!noneBelowZero)
            StableSortOnThreads(keyed, before);
        else if (!std::is_sorted(keyed.begin(), keyed.end(), before))
            // Keys of 0 or more, none NaN: larger first is the order of their bits, the
            // other way round (equal keys have equal bits, 0 and -0 having gone above).
            StableRadixSortOnThreads(keyed, [](const TKeyed &k) { return ~std::bit_cast<quint64>(k.Key); });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            order[i] = keyed[i].At;
        if (noneBelowZero && zeros > 0)
            aheadOfZeros = keyed.size();
    } else
        order = StableOrder(AList.size(),
                            [&](int a, int b) { return Compare(AList[std::size_t(a)], AList[std::size_t(b)]) < 0; });
    TPlainTotals *totals = ATotals && ATotals->size() == order.size() ? ATotals->data() : nullptr;
    // Mostly clusters of 0: the few others are put aside, those of 0 move up to their
    // places in one walk from the end (none moves down), and the others go in front. The
    // moves along the order's cycles would read a column of a million all over memory.
    if (aheadOfZeros > 0 && aheadOfZeros <= order.size() / 4) {
        std::vector<TCluster *> ahead(aheadOfZeros);
        std::vector<TPlainTotals> aheadTotals(totals ? aheadOfZeros : 0);
        for (std::size_t i = 0; i < aheadOfZeros; ++i) {
            ahead[i] = AList[std::size_t(order[i])];
            if (totals)
                aheadTotals[i] = totals[order[i]];
        }
        for (std::size_t at = order.size(); at-- > aheadOfZeros;) {
            const auto from = std::size_t(order[at]);
            AList[at] = AList[from];
            if (totals)
                totals[at] = totals[from];
        }
        std::copy(ahead.begin(), ahead.end(), AList.begin());
        if (totals)
            std::copy(aheadTotals.begin(), aheadTotals.end(), totals);
        return;
    }
    // A long list is gathered in the order into copies on the threads, which take the
    // list's place: along the order's cycles each move waits for the one before, all over
    // memory. The copies take no more than the sort of the keys took just before.
    constexpr std::size_t LongList = std::size_t(1) << 16;
    if (order.size() >= LongList) {
        bool moves = false;
        for (std::size_t i = 0; i < order.size() && !moves; ++i)
            moves = std::size_t(order[i]) != i;
        if (!moves)
            return;
        TClusterList sorted;
        ResizeOnThreads(sorted, order.size());
        std::vector<TPlainTotals> sortedTotals;
        ResizeOnThreads(sortedTotals, totals ? order.size() : 0);
        ZkEngine::ForClusterBlocks(order.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
            for (std::size_t i = AFrom; i < ATo; ++i) {
                const auto from = std::size_t(order[i]);
                sorted[i] = AList[from];
                if (totals)
                    sortedTotals[i] = totals[from];
            }
        });
        AList.swap(sorted);
        if (totals)
            ATotals->swap(sortedTotals);
        return;
    }
    // Moved in place along the order's cycles, the totals with their clusters.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] < 0 || std::size_t(order[start]) == start)
            continue;
        TCluster *cluster = AList[start];
        const TPlainTotals held = totals ? totals[start] : TPlainTotals();
        std::size_t at = start;
        for (;;) {
            const auto from = std::size_t(order[at]);
            order[at] = -1;
            if (from == start) {
                AList[at] = cluster;
                if (totals)
                    totals[at] = held;
                break;
            }
            AList[at] = AList[from];
            if (totals)
                totals[at] = totals[from];
            at = from;
        }
    }
}

// ---- Name and grouping query ------------------------------------------------------------------

void TParameter::SetName(const QString &AValue)
{
    FName = AValue;
    if (!FFin || !FFin->Connection().Connected())
        return;
    const QString column = DbQuoteIdentifier(FName, FFin->Connection().DriverID());
    SetDbCommand(QStringLiteral("drop table if exists vars; create temp table vars(name text primary key, value text); "
                                "insert into vars values('AllSum', (select sum(amount) from selling)); "
                                "insert into vars values('AllCount', (select count(*) from selling)); "
                                "select %1 group_name, sum(amount) sum_, count(*) count_, "
                                "sum(amount)/count(*) average_, "
                                "sum(amount) * 100 / (select value from vars where name = 'AllSum') percent_sum_, "
                                "count(*) * 100 / (select value from vars where name = 'AllCount') percent_count_ "
                                "from selling group by %1; ")
                     .arg(column));
}

namespace {

// The statements of a command text, split at the ";" outside quotes.
QStringList SqlStatements(const QString &AText)
{
    QStringList statements;
    QString current;
    QChar quote;
    for (QChar ch : AText) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`')) {
            quote = ch;
        } else if (ch == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (ch == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                statements.append(current.trimmed());
            current.clear();
            continue;
        }
        current += ch;
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

} // namespace

void TParameter::SetDbCommand(const QString &ASQLCommand)
{
    if (!FView)
        FView = std::make_unique<TDbQuery>();
    FView->Close();
    if (FFin)
        FView->SetConnection(&FFin->Connection());
    FView->SetSQL(QString());
    // A query runs one statement: the ones before the last prepare it.
    QStringList statements = SqlStatements(ASQLCommand);
    const QString last = statements.isEmpty() ? QString() : statements.takeLast();
    if (FFin)
        for (const QString &statement : statements)
            FFin->Connection().ExecSQL(statement);
    FView->SetSQL(last);
    FView->Open();
}

// ---- Ranges -----------------------------------------------------------------------------------

void TParameter::Normalize()
{
    FIsDontSort = true;
    FreeClusters();

    // Rows without a value belong to no cluster and set no cut point.
    // The greatest is the first of the greatest values, as a cut point takes it.
    std::size_t valueCount = 0;
    bool negativeZero = false;
    double highest = 0;
    for (double v : FValues)
        if (HasValue(v)) {
            highest = valueCount == 0 || v > highest ? v : highest;
            ++valueCount;
            negativeZero = negativeZero || IsNegativeZero(v);
        }
    // Where -0 and 0 meet, which of them a cut point takes is the selection's: the
    // values are selected among as they always were.
    std::vector<double> values;
    if (negativeZero) {
        values.reserve(valueCount);
        for (double v : FValues)
            if (HasValue(v))
                values.push_back(v);
    }

    // Ascending and distinct, whatever order the project file gave them in.
    std::vector<double> manual = FManualVertex;
    std::sort(manual.begin(), manual.end());
    manual.erase(std::unique(manual.begin(), manual.end()), manual.end());

    FValuesVertexes.clear();
    if (manual.empty()) {
        if (valueCount == 0) {
            FIsNormalized = false;
            return;
        }
        // More distinct values than ranges are cut into ranges; a few are a cluster each.
        std::vector<double> distinct;
        for (double v : FValues)
            if (HasValue(v) && std::find(distinct.begin(), distinct.end(), v) == distinct.end()) {
                distinct.push_back(v);
                if (int(distinct.size()) > RangeCount)
                    break;
            }
        std::sort(distinct.begin(), distinct.end());
        if (int(distinct.size()) > RangeCount) {
            FIsNormalized = true;
            // The cut points are the values at every step-th place in sorted order.
            const std::size_t n = valueCount;
            const std::size_t step = (n - 1) / RangeCount;
            std::vector<double> cuts;
            if (!negativeZero) {
                std::vector<std::size_t> places;
                for (std::size_t i = 0; i < n; i += step)
                    places.push_back(i);
                cuts = ValuesAtPlaces(FValues, n, places);
            } else {
                // Each selected from what lies above the one before, without a full sort.
                auto from = values.begin();
                for (std::size_t i = 0; i < n; i += step) {
                    const auto at = values.begin() + std::ptrdiff_t(i);
                    std::nth_element(from, at, values.end());
                    from = at + 1;
                    cuts.push_back(*at);
                }
            }
            for (double cut : cuts)
                if (FValuesVertexes.empty() || FValuesVertexes.back() != cut)
                    FValuesVertexes.push_back(cut);
            if (FValuesVertexes.back() != highest)
                FValuesVertexes.push_back(highest);
            CreateRangeClusters();
        } else {
            FIsNormalized = false;
            FValuesVertexes = distinct;
            for (double v : distinct) {
                auto cluster = std::make_unique<TCluster>(FFin);
                cluster->SetName(FloatToStr(v));
                cluster->SetParameter(this);
                AddCluster(std::move(cluster));
            }
        }
    } else {
        double lo = manual.front(), hi = manual.back();
        if (valueCount > 0) {
            // The first least and the last greatest, as std::minmax_element gives them.
            double least = 0, most = 0;
            bool first = true;
            for (double v : FValues) {
                if (!HasValue(v))
                    continue;
                if (first || v < least)
                    least = v;
                if (first || !(v < most))
                    most = v;
                first = false;
            }
            lo = std::min(lo, least);
            hi = std::max(hi, most);
        }
        if (manual.front() > lo)
            FValuesVertexes.push_back(lo);
        FValuesVertexes.insert(FValuesVertexes.end(), manual.begin(), manual.end());
        if (hi > manual.back())
            FValuesVertexes.push_back(hi + 1);
        FIsNormalized = true;
        CreateRangeClusters();
    }

    const std::size_t kernelRows = FFin ? FFin->Timons().size() : 0;
    const std::size_t rows = std::min(kernelRows, FValues.size());
    const std::vector<double> &c = FValuesVertexes;
    constexpr std::size_t MostCounted = 64;
    const bool counted = FIsNormalized && c.size() >= 2 && c.size() <= MostCounted &&
        std::is_sorted(c.begin(), c.end()) && std::none_of(c.begin(), c.end(), [](double v) { return std::isnan(v); });
    const int clusters = int(FClustersInitial.size());
    // Each row's cluster, by blocks of rows on the threads.
    const auto assign = [&](auto &ATable) {
        using TId = typename std::decay_t<decltype(ATable)>::value_type;
        constexpr TId None = std::is_signed_v<TId> ? TId(-1) : std::numeric_limits<TId>::max();
        ATable.assign(kernelRows, None);
        constexpr std::size_t Block = std::size_t(1) << 16;
        ParallelFor((rows + Block - 1) / Block, [&](std::size_t b) {
            const std::size_t end = std::min(rows, (b + 1) * Block);
            const double *values = FValues.data();
            TId *table = ATable.data();
            const auto put = [table](std::size_t i, int AIndex) { table[i] = AIndex >= 0 ? TId(AIndex) : None; };
            if (counted) {
                // RangeIndex without a search: upper_bound's place in the sorted cut points
                // after the first is the count of those at or below the value. The points
                // are copied out: the table's stores would have them reread.
                const std::size_t upper = c.size() - 1;
                double cuts[MostCounted];
                std::copy(c.begin(), c.end(), cuts);
                for (std::size_t i = b * Block; i < end; ++i) {
                    const double v = values[i];
                    if (!HasValue(v))
                        continue;
                    std::size_t below = 0;
                    for (std::size_t j = 1; j <= upper; ++j)
                        below += cuts[j] <= v ? 1 : 0;
                    int index = int(below);
                    if (below == upper)
                        index = v == cuts[upper] ? int(upper) - 1 : -1;
                    put(i, index < clusters ? index : -1);
                }
            } else {
                for (std::size_t i = b * Block; i < end; ++i)
                    if (HasValue(values[i]))
                        put(i, RangeIndex(values[i]));
            }
        });
        AssignRowsToClusters(ATable);
    };
    // A column's ranges are few: a byte a row tells them (a table of a fourth the size).
    if (FClustersInitial.size() <= std::numeric_limits<quint8>::max()) {
        std::vector<quint8> clusterOfRow;
        assign(clusterOfRow);
    } else {
        std::vector<int> clusterOfRow;
        assign(clusterOfRow);
    }
}

void TParameter::CreateRangeClusters()
{
    const std::size_t points = FValuesVertexes.size();
    if (points < 2)
        return;
    TRatio label;
    label.SetFin(FFin);
    label.SetRatioType(TRatioType::Sum);
    label.SetUserSymbol(QString());
    label.SetUserSumParameter(this);
    const bool hoursOnly = FFieldType == TFieldType::ftDurationHms;
    // A cut point's text with AExtra more digits (more parts of a duration).
    const auto text = [&label, hoursOnly](double v, int AExtra) {
        if (AExtra == 0)
            return FormatRatioValue(&label, v, true);
        if (label.IsDuration())
            return FormatDuration(v, hoursOnly, 2 + AExtra);
        return FormatShortNumber(v, AExtra) + QLatin1Char(' ') + label.UserSymbol();
    };
    const std::size_t last = points - 1;
    // The name of range i (1-based).
    const auto nameOf = [&](std::size_t i, int AExtra) {
        if (i == 1)
            return GlobalStrings.Less + QLatin1Char(' ') + text(FValuesVertexes[1], AExtra);
        if (i == last)
            return GlobalStrings.More + QLatin1Char(' ') + text(FValuesVertexes[last - 1], AExtra);
        return text(FValuesVertexes[i - 1], AExtra) + QStringLiteral(" - ") + text(FValuesVertexes[i], AExtra);
    };
    std::vector<QString> names(last);
    std::vector<int> extra(last, 0);
    for (std::size_t i = 1; i <= last; ++i)
        names[i - 1] = nameOf(i, 0);
    // Different ranges whose names read the same ("1.00 M - 1.00 M" on an identifier
    // column) get, together, a digit more at a time until every cut point of theirs
    // reads apart from the others; names that differ already stay as they are, for
    // project files keep them.
    constexpr int MaxExtraDigits = 12;
    for (bool grown = true; grown;) {
        grown = false;
        QHash<QString, std::vector<std::size_t>> byName;
        for (std::size_t k = 0; k < last; ++k)
            byName[names[k]].push_back(k);
        for (const std::vector<std::size_t> &same : std::as_const(byName)) {
            if (same.size() < 2)
                continue;
            std::vector<std::size_t> bounds;
            int digits = 0;
            for (std::size_t k : same) {
                digits = std::max(digits, extra[k]);
                // Range k + 1 lies between cut points k and k + 1; "Less" and "More" show one of them.
                if (k > 0)
                    bounds.push_back(k);
                if (k + 1 < last)
                    bounds.push_back(k + 1);
            }
            std::sort(bounds.begin(), bounds.end());
            bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
            const auto apart = [&](int ADigits) {
                QSet<QString> texts;
                for (std::size_t j : bounds)
                    texts.insert(text(FValuesVertexes[j], ADigits));
                return texts.size() == qsizetype(bounds.size());
            };
            if (digits >= MaxExtraDigits)
                continue;
            do
                ++digits;
            while (digits < MaxExtraDigits && !apart(digits));
            for (std::size_t k : same) {
                extra[k] = digits;
                names[k] = nameOf(k + 1, digits);
            }
            grown = true;
        }
    }
    for (const QString &name : names) {
        auto cluster = std::make_unique<TCluster>(FFin);
        cluster->SetName(name);
        cluster->SetParameter(this);
        AddCluster(std::move(cluster));
    }
}

int TParameter::RangeIndex(double AValue) const
{
    const std::vector<double> &c = FValuesVertexes;
    std::size_t index;
    if (FIsNormalized) {
        if (c.size() < 2)
            return -1;
        const auto it = std::upper_bound(c.begin() + 1, c.end(), AValue);
        if (it != c.end())
            index = std::size_t(it - c.begin()) - 1;
        else if (AValue == c.back())
            // The maximum is a cut point of its own: it stays in the last range.
            index = c.size() - 2;
        else
            return -1;
    } else {
        const auto it = std::lower_bound(c.begin(), c.end(), AValue);
        if (it == c.end() || *it != AValue)
            return -1;
        index = std::size_t(it - c.begin());
    }
    return index < FClustersInitial.size() ? int(index) : -1;
}

TCluster *TParameter::FindRangeCluster(double AValue) const
{
    const int index = RangeIndex(AValue);
    return index >= 0 ? FClustersInitial[std::size_t(index)] : nullptr;
}

// ---- Visible clusters -------------------------------------------------------------------------

TCluster *TParameter::FindClusterExact(const QString &AName) const
{
    // Every cluster of that exact name has the same folded name, so it comes at or
    // after the first cluster the folded index gives.
    const int first = IndexOfFoldedName(AName);
    if (first < 0)
        return nullptr;
    for (std::size_t i = std::size_t(first); i < FClustersInitial.size(); ++i)
        if (FClustersInitial[i]->Name() == AName)
            return FClustersInitial[i];
    return nullptr;
}

QString TParameter::JoinVisibleNames(const QStringList &ANames)
{
    QString text;
    for (int i = 0; i < ANames.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(';');
        const QString &name = ANames[i];
        for (int k = 0; k < name.size(); ++k) {
            const QChar ch = name[k];
            const bool escapes =
                k + 1 < name.size() && (name[k + 1] == QLatin1Char(';') || name[k + 1] == QLatin1Char('\\'));
            if (ch == QLatin1Char(';') || (ch == QLatin1Char('\\') && escapes))
                text += QLatin1Char('\\');
            text += ch;
        }
        text += QLatin1Char(' ');
    }
    return text;
}

QStringList TParameter::SplitVisibleNames(const QString &AText)
{
    QStringList parts;
    QString part;
    for (int k = 0; k < AText.size(); ++k) {
        const QChar ch = AText[k];
        if (ch == QLatin1Char('\\') && k + 1 < AText.size() &&
            (AText[k + 1] == QLatin1Char(';') || AText[k + 1] == QLatin1Char('\\'))) {
            part += AText[++k];
        } else if (ch == QLatin1Char(';')) {
            parts.append(part);
            part.clear();
        } else {
            part += ch;
        }
    }
    parts.append(part);
    return parts;
}

void TParameter::RestoreVisibleByUser()
{
    if (FVisibleTempStr.isEmpty())
        return;
    for (const QString &piece : SplitVisibleNames(FVisibleTempStr)) {
        // Each name was saved followed by one blank; other blanks belong to the name.
        // A piece written otherwise still finds its cluster trimmed.
        const QString name = piece.endsWith(QLatin1Char(' ')) ? piece.chopped(1) : piece;
        TCluster *c = name.isEmpty() ? nullptr : FindClusterExact(name);
        if (!c) {
            const QString trimmed = piece.trimmed();
            if (!trimmed.isEmpty() && trimmed != name)
                c = FindClusterExact(trimmed);
        }
        if (c)
            FClustersVisibleByUser.push_back(c);
    }
    FVisibleTempStr.clear();
}

double TParameter::ClusterShare(TCluster *ACluster) const
{
    if (!FFin || !ACluster)
        return 0;
    const TFinance::TNamedRatios &named = FFin->NamedRatios();
    TRatio *ratio = FFin->IsMoneyUsed() ? named.SumShareCur : named.CountShareCur;
    return ratio ? std::fabs(ACluster->CalculateRatioAsDouble(ratio)) : 0;
}

void TParameter::AppendOthers(const TClusterList &AClusters)
{
    // Each cluster's rows go to their place after those of the clusters before it: the
    // rows of each block of clusters are counted, then laid out, by blocks on the
    // threads; the sums add in the clusters' order.
    const std::size_t count = AClusters.size();
    const bool money = FFin && FFin->IsMoneyUsed();
    const std::size_t blocks = ZkEngine::ClusterBlockCount(count);
    std::vector<std::size_t> at(blocks + 1, 0);
    std::vector<double> sums(money ? count : 0);
    ZkEngine::ForClusterBlocks(count, [&](std::size_t b, std::size_t AFrom, std::size_t ATo) {
        // Counted on the thread and written once: the blocks' counts share cache lines.
        std::size_t rows = 0;
        for (std::size_t k = AFrom; k < ATo; ++k) {
            ZkEngine::FetchCluster(AClusters, k + ZkEngine::ClustersAhead);
            rows += AClusters[k]->Timons().size();
            if (money)
                sums[k] = AClusters[k]->StoredSum();
        }
        at[b + 1] = rows;
    });
    for (std::size_t b = 0; b < blocks; ++b)
        at[b + 1] += at[b];
    TTimonList &rows = FOthers->EditTimons();
    const std::size_t first = rows.size();
    rows.resize(first + at[blocks]);
    ZkEngine::ForClusterBlocks(count, [&](std::size_t b, std::size_t AFrom, std::size_t ATo) {
        auto to = rows.begin() + std::ptrdiff_t(first + at[b]);
        for (std::size_t k = AFrom; k < ATo; ++k) {
            ZkEngine::FetchCluster(AClusters, k + ZkEngine::ClustersAhead);
            to = std::copy(AClusters[k]->Timons().begin(), AClusters[k]->Timons().end(), to);
        }
    });
    if (money) {
        double sum = FOthers->StoredSum();
        for (double s : sums)
            sum += s;
        FOthers->SetSum(sum);
    }
}

// Others gathers the rows of many clusters. When they are many, a count per kernel row
// and one walk over the rows in date order give them in order without a sort.
void TParameter::SortOthersByTime()
{
    const TTimonList &rows = FOthers->Timons();
    const std::size_t kernelRows = FFin ? FFin->Timons().size() : 0;
    if (!FFin || rows.size() < kernelRows / 16) {
        FOthers->SortByTime();
        return;
    }
    const TTimonList &ordered = FFin->RowsByTimeAndIndex();
    const std::vector<int> &indexes = FFin->RowIndexesByTime();
    // A kernel row's index is its place in the row store, read from its address. Rows
    // are counted and laid out by blocks on the threads; each block's place follows from
    // the counts of the blocks before it, so the order is the one a single pass makes.
    constexpr std::size_t Block = 1 << 16;
    // The counts are read by rows all over the store: fetched this many rows ahead.
    constexpr std::size_t Ahead = 16;
    const auto blocksOf = [](std::size_t ACount) { return (ACount + Block - 1) / Block; };
    // A byte a row: the counts read in time order stay in the cache. A row in "Others"
    // more often than a byte counts (a list column) leaves it to the sort.
    std::vector<quint8> counts(kernelRows, 0);
    std::atomic<bool> kernelOnly = ordered.size() == kernelRows;
    if (kernelOnly)
        ParallelFor(blocksOf(rows.size()), [&](std::size_t b) {
            const std::size_t end = std::min(rows.size(), (b + 1) * Block);
            for (std::size_t i = b * Block; i < end && kernelOnly; ++i) {
                if (i + Ahead < end) {
                    const std::ptrdiff_t ahead = FFin->TimonPosition(rows[i + Ahead]);
                    if (ahead >= 0 && std::size_t(ahead) < kernelRows)
                        __builtin_prefetch(&counts[std::size_t(ahead)], 1);
                }
                const std::ptrdiff_t position = FFin->TimonPosition(rows[i]);
                if (position < 0 || std::size_t(position) >= kernelRows ||
                    std::atomic_ref<quint8>(counts[std::size_t(position)]).fetch_add(1, std::memory_order_relaxed) ==
                        std::numeric_limits<quint8>::max())
                    kernelOnly = false;
            }
        });
    if (!kernelOnly) {
        FOthers->SortByTime();
        return;
    }
    const std::size_t blocks = blocksOf(ordered.size());
    std::vector<std::size_t> starts(blocks + 1, 0);
    ParallelFor(blocks, [&](std::size_t b) {
        std::size_t n = 0;
        const std::size_t end = std::min(ordered.size(), (b + 1) * Block);
        for (std::size_t k = b * Block; k < end; ++k) {
            if (k + Ahead < end)
                __builtin_prefetch(&counts[std::size_t(indexes[k + Ahead])]);
            n += std::size_t(counts[std::size_t(indexes[k])]);
        }
        starts[b + 1] = n;
    });
    for (std::size_t b = 0; b < blocks; ++b)
        starts[b + 1] += starts[b];
    // Every row was counted once, so the rows in order go over the list itself, with no
    // second list of the size of the kernel's rows; unless the list, grown by appending,
    // has much more room than rows: a list of its size then replaces it.
    TTimonList spare;
    const bool inPlace = starts[blocks] == rows.size() && rows.capacity() - rows.size() <= rows.size() / 8;
    if (!inPlace)
        spare.resize(starts[blocks]);
    TTimonList &sorted = inPlace ? FOthers->EditTimons() : spare;
    ParallelFor(blocks, [&](std::size_t b) {
        std::size_t at = starts[b];
        const std::size_t end = std::min(ordered.size(), (b + 1) * Block);
        for (std::size_t k = b * Block; k < end; ++k) {
            if (k + Ahead < end)
                __builtin_prefetch(&counts[std::size_t(indexes[k + Ahead])]);
            for (int n = counts[std::size_t(indexes[k])]; n > 0; --n)
                sorted[at++] = ordered[k];
        }
    });
    if (!inPlace)
        FOthers->EditTimons().swap(spare);
    // The kernel's rows by time and index: SortByTime's order.
    FOthers->MarkRowsInTimeOrder();
}

bool TParameter::BuildVisibleClusters(int AClustersNum, bool AHasOwnDates, const TParameterList &AOwnDateColumns,
                                      const std::vector<TPlainTotals> &ATotals, std::vector<std::size_t> *AShownAt)
{
    if (AShownAt)
        AShownAt->clear();
    if (FPeriodClustersType == TPeriodClustersType::WeekDays) {
        // Refilled on every call, so the counts never add up over recalculations.
        for (TCluster *c : FClustersInitial)
            c->EditTimons().clear();
        if (FFin && FClustersInitial.size() >= 7)
            for (TTimon *t : FFin->All()->Timons())
                if (t->Time != 0)
                    FClustersInitial[std::size_t(DayOfTheWeek(t->Time) - 1)]->EditTimons().push_back(t);
        RowsChanged();
        for (TCluster *c : FClustersInitial)
            UpdateClusterTotals(c);
        FClusters = FClustersInitial;
        return false;
    }

    if (FQRD && FQRD->Segms()->Count() > 0) {
        FClusters.clear();
        for (TQRDSegm *segment : *FQRD->Segms()) {
            TCluster *c = FindCluster(segment->Name);
            if (!c) {
                auto cluster = std::make_unique<TCluster>(FFin);
                cluster->SetName(segment->Name);
                cluster->SetParameter(this);
                c = AddCluster(std::move(cluster));
            }
            FClusters.push_back(c);
        }
        return false;
    }

    const TKernelSettings settings = FFin ? FFin->Settings() : TKernelSettings();
    const bool compare = FFin && FFin->IsComparePeriods();
    FClusters = FClustersVisibleByUser;
    const TClusterSet byUser = SetOf(FClustersVisibleByUser);
    TClusterSet shownSet = byUser;
    const auto shownCount = [this]() { return int(FClusters.size()); };

    // Counts and shares of the plain clusters in one pass, the others one by one.
    const std::vector<TPlainTotals> &totals = ATotals;
    const bool money = FFin && FFin->IsMoneyUsed();
    TRatio *shareRatio = !FFin ? nullptr : money ? FFin->NamedRatios().SumShareCur : FFin->NamedRatios().CountShareCur;
    const bool plainShare =
        IsPlainRatio(shareRatio, money ? TRatioType::Sum : TRatioType::Count, TDivideByType::Allocation);
    double allTotal = NoValue;
    const auto share = [&](std::size_t i) {
        if (!plainShare || !totals[i].Done)
            return ClusterShare(FClustersInitial[i]);
        if (allTotal == NoValue)
            allTotal = FFin->All()->CalculateRatioAsDouble(money ? FFin->RatioSum() : FFin->RatioCount());
        return PlainShare(money ? totals[i].Sum : totals[i].Count, allTotal);
    };

    // The clusters for "Others" join it at the end, all at once; whether it has rows yet
    // is known from the clusters it takes.
    TClusterList toOthers;
    bool othersEmpty = FOthers->Timons().empty();
    for (std::size_t i = 0; i < FClustersInitial.size(); ++i) {
        TCluster *c = FClustersInitial[i];
        int n = totals[i].Done ? PlainCount(totals[i].Count) : c->Count();
        if (n == 0 && compare)
            n = totals[i].Done ? PlainCount(totals[i].BaseCount) : FFin->Cash().BasePeriod().Count();
        const bool chosen = byUser.count(c) > 0;
        if (chosen || n <= 0) {
            bool added = false;
            if (AHasOwnDates && shownCount() < AClustersNum && !shownSet.count(c) && c->IsInclude(AOwnDateColumns)) {
                FClusters.push_back(c);
                shownSet.insert(c);
                added = true;
            }
            // Most clusters of a column of a million have no rows in a short period: no
            // look-up of theirs for the list.
            if (AShownAt && (chosen || added))
                AShownAt->push_back(i);
            continue;
        }
        bool shown = false;
        if (AClustersNum < 0)
            shown = shownCount() <= settings.ClustersNumber || share(i) > settings.ShareForOthers2;
        if (!shown) {
            if (AClustersNum < 0 || shownCount() >= AClustersNum)
                // "Others" never takes a single cluster that could be shown instead.
                shown = i + 1 == FClustersInitial.size() && othersEmpty;
            else
                shown = true;
        }
        if (shown) {
            FClusters.push_back(c);
            shownSet.insert(c);
            if (AShownAt)
                AShownAt->push_back(i);
        } else {
            toOthers.push_back(c);
            othersEmpty = othersEmpty && c->Timons().empty();
        }
    }
    AppendOthers(toOthers);
    FClusterComparer->Sort(FClusters);
    FClustersCount = int(FClusters.size());
    return AShownAt != nullptr;
}

bool TParameter::FindFilterSegments(TQRDParameter *&ACondition) const
{
    ACondition = nullptr;
    if (FFieldType != TFieldType::ftisMultiple || !FFin || !FFin->Filter() || !FFin->QrdFile())
        return false;
    TQRDFilters *filters = FFin->QrdFile()->Filters();
    TQRDFilter *filter = filters ? filters->GetByName(FFin->Filter()->Name()) : nullptr;
    TQRDParameter *condition = filter ? filter->Parameters()->ElementsByName(FName) : nullptr;
    if (!condition || condition->Segments()->Count() == 0)
        return false;
    ACondition = condition;
    return true;
}

void TParameter::ApplyFilterSegments(const TQRDParameter *ACondition)
{
    if (!ACondition)
        return;
    if (ACondition->Exclude) {
        FClusters = FClustersInitial;
        TClusterSet excluded;
        for (TQRDSegment *segment : *ACondition->Segments())
            if (TCluster *c = FindCluster(segment->Name))
                excluded.insert(c);
        std::erase_if(FClusters, [&excluded](const TCluster *c) { return excluded.count(c) > 0; });
        return;
    }
    for (TQRDSegment *segment : *ACondition->Segments())
        if (TCluster *c = FindCluster(segment->Name))
            FClusters.push_back(c);
}

void TParameter::BuildUnsortedVisibleClusters()
{
    if (FIsStages) {
        for (TCluster *c : FClustersInitial)
            if (c->Count() >= 1)
                FClusters.push_back(c);
        return;
    }
    if (FFin &&
        (FPeriodClustersType == TPeriodClustersType::Months || FPeriodClustersType == TPeriodClustersType::Days ||
         FPeriodClustersType == TPeriodClustersType::Weeks)) {
        // A period cluster is shown when it overlaps the current period, also when the
        // period lies inside it.
        const TDate from = DateOf(FFin->CurPeriodFrom());
        const TDate to = DateOf(FFin->CurPeriodTo());
        for (TCluster *c : FClustersInitial)
            if (DateOf(c->Date()) <= to && DateOf(c->Date2()) >= from)
                FClusters.push_back(c);
        return;
    }
    FClusters = FClustersInitial;
}

void TParameter::CalcClusters(int AClustersNum, const TPlainTotalsOf *AKnown)
{
    CalcClustersFrom(AClustersNum, AKnown, nullptr);
}

void TParameter::CalcClusters(int AClustersNum, TPlainTotalsOf &&AKnown)
{
    CalcClustersFrom(AClustersNum, &AKnown, &AKnown.Totals);
}

void TParameter::CalcClustersFrom(int AClustersNum, const TPlainTotalsOf *AKnown, std::vector<TPlainTotals> *ATake)
{
    FBestIncreaseIndex = 0;
    FWorstDecreaseIndex = 0;
    FOthers->Clear();
    FClusters.clear();

    RestoreVisibleByUser();

    bool hasOwnDates = false;
    TParameterList ownDates;
    if (AClustersNum > 0 && FFin) {
        for (const std::unique_ptr<TRatio> &r : FFin->Ratios()) {
            TParameter *date = r->UserDateParameter();
            if (r->IsUserRatio() && date && date != FFin->ParameterTime() &&
                std::find(ownDates.begin(), ownDates.end(), date) == ownDates.end())
                ownDates.push_back(date);
        }
        hasOwnDates = !ownDates.empty();
    }

    const bool isDate = FParameterType == TParameterType::ptDate;
    // The totals just counted when they are for these clusters in this order, else
    // counted here: a copy of a million of them is memory the load may not have.
    std::vector<TPlainTotals> counted;
    const std::vector<TPlainTotals> *known = nullptr;
    // Totals that came with the sort below, in the sorted order.
    bool sortedWith = false;
    if (!isDate && !FIsNormalized && FPeriodClustersType == TPeriodClustersType::None && AClustersNum == -1 &&
        !FIsDontSort) {
        if (AKnown && AKnown->Clusters == FClustersInitial) {
            // Taken, the known totals are read no more: the sorted ones are read instead.
            if (ATake)
                counted.swap(*ATake);
            else
                counted = AKnown->Totals;
            sortedWith = true;
        }
        FClusterComparer->Sort(EditClustersInitial(), sortedWith ? &counted : nullptr);
        FClusterComparer->Sort(FClustersVisibleByUser);
    }

    TQRDParameter *condition = nullptr;
    // Only the visible clusters built from the totals read them.
    if (sortedWith && (FIsSearchFiltered || isDate || FIsDontSort || FindFilterSegments(condition)))
        counted.clear();
    // The totals just counted serve the change of the shown clusters below, whichever
    // way they are chosen (the ranges of a numeric column would be walked again).
    if (!sortedWith && AKnown && AKnown->Clusters == FClustersInitial)
        known = &AKnown->Totals;
    // The places of the shown clusters in ClustersInitial, when known.
    std::vector<std::size_t> shownAt;
    bool shownListed = false;
    if (FIsSearchFiltered) {
        if (FFin && FFin->SearchCluster())
            FClusters.push_back(FFin->SearchCluster());
    } else if (isDate)
        FClusters = FClustersInitial;
    else if (FIsDontSort)
        BuildUnsortedVisibleClusters();
    else if (FindFilterSegments(condition))
        ApplyFilterSegments(condition);
    else {
        if (!sortedWith && !known)
            counted = PlainTotalsNow(AKnown);
        shownListed = BuildVisibleClusters(AClustersNum, hasOwnDates, ownDates, known ? *known : counted, &shownAt);
    }
    const std::vector<TPlainTotals> &totals = known ? *known : counted;
    if (!FOthers->Timons().empty()) {
        SortOthersByTime();
        FOthers->RecalculatePeriods();
        FClusters.push_back(FOthers.get());
    }

    if (!FFin || FClusters.empty())
        return;
    const bool money = FFin->IsMoneyUsed();
    TRatio *measure = money ? FFin->RatioSum() : FFin->RatioCount();
    if (!measure)
        return;
    // The change of a plain cluster from its totals, of the others from the engine;
    // only the shown clusters are looked up.
    std::unordered_map<const TCluster *, const TPlainTotals *> plain;
    if (!totals.empty() && measure->Func() == TRatioFunc::None &&
        IsPlainRatio(measure, money ? TRatioType::Sum : TRatioType::Count, TDivideByType::None) &&
        (!money || FFin->ParameterMoney())) {
        plain.reserve(FClusters.size());
        for (const TCluster *c : FClusters)
            plain.emplace(c, nullptr);
        // The first place of each shown cluster whose totals are done; with the places
        // listed, a column of a million clusters is not looked through for a few.
        const auto take = [&](std::size_t i) {
            if (i < FClustersInitial.size() && i < totals.size() && totals[i].Done)
                if (const auto it = plain.find(FClustersInitial[i]); it != plain.end() && !it->second)
                    it->second = &totals[i];
        };
        if (shownListed)
            for (std::size_t i : shownAt)
                take(i);
        else
            for (std::size_t i = 0; i < FClustersInitial.size() && i < totals.size(); ++i)
                take(i);
        std::erase_if(plain, [](const auto &AEntry) { return !AEntry.second; });
    }
    const auto change = [&](TCluster *c) {
        const auto it = plain.find(c);
        if (it == plain.end())
            return c->CalculateRatioAsDouble(measure) - c->CalculateRatioAsDoubleBase(measure);
        const TPlainTotals &t = *it->second;
        return money ? PlainRatioValue(t.Sum) - PlainRatioValue(t.BaseSum) : double(t.Count) - double(t.BaseCount);
    };
    double best = 0, worst = 0;
    for (std::size_t i = 0; i < FClusters.size(); ++i) {
        TCluster *c = FClusters[i];
        const double d = change(c);
        if (i == 0) {
            best = worst = d;
            continue;
        }
        if (d > best) {
            best = d;
            FBestIncreaseIndex = int(i);
        }
        if (d < worst) {
            worst = d;
            FWorstDecreaseIndex = int(i);
        }
    }
}

void TParameter::RecalculateAndCalcClusters(int AClustersNum)
{
    CalcClusters(AClustersNum, RecalculateClusterPeriods());
}

TPlainTotalsOf TParameter::RecalculateClusterPeriods()
{
    // A plain cluster with its name only takes its totals, touching nothing else: it takes
    // them as the walk that counts them leaves it, on that walk's thread (a column of a
    // million clusters is not read again for them). The others (a period cluster, one the
    // totals left, one still to be named) follow in their order on this thread.
    const auto takesTotals = [](const TCluster *c, const TPlainTotals &ATotals) {
        return ATotals.Done && typeid(*c) == typeid(TCluster) && !c->Name().isEmpty();
    };
    std::mutex lock;
    std::vector<std::size_t> left;
    const TOnPlainTotals onCounted = [&](std::size_t i, const TPlainTotals &ATotals) {
        TCluster *c = FClustersInitial[i];
        if (takesTotals(c, ATotals)) {
            c->RecalculatePeriods(ATotals);
            return;
        }
        const std::lock_guard<std::mutex> guard(lock);
        left.push_back(i);
    };
    bool walked = false;
    TPlainTotalsOf counted{FClustersInitial, PlainClusterTotals(FFin, FClustersInitial, onCounted, walked)};
    const std::size_t count = FClustersInitial.size();
    if (walked) {
        std::sort(left.begin(), left.end());
        for (std::size_t i : left)
            FClustersInitial[i]->RecalculatePeriods(counted.Totals[i]);
        return counted;
    }
    // Totals counted before: each cluster takes its own in a pass of its own.
    left.clear();
    if (!ZkEngine::ClusterBlocksOnThreads(count)) {
        for (std::size_t i = 0; i < count; ++i) {
            ZkEngine::FetchCluster(FClustersInitial, i + ZkEngine::ClustersAhead);
            FClustersInitial[i]->RecalculatePeriods(counted.Totals[i]);
        }
        return counted;
    }
    std::vector<std::vector<std::size_t>> leftOfBlock(ZkEngine::ClusterBlockCount(count));
    ZkEngine::ForClusterBlocks(count, [&](std::size_t b, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t i = AFrom; i < ATo; ++i) {
            ZkEngine::FetchCluster(FClustersInitial, i + ZkEngine::ClustersAhead);
            if (takesTotals(FClustersInitial[i], counted.Totals[i]))
                FClustersInitial[i]->RecalculatePeriods(counted.Totals[i]);
            else
                leftOfBlock[b].push_back(i);
        }
    });
    for (const std::vector<std::size_t> &block : leftOfBlock)
        for (std::size_t i : block)
            FClustersInitial[i]->RecalculatePeriods(counted.Totals[i]);
    return counted;
}

std::vector<TPlainTotals> TParameter::PlainTotalsNow(const TPlainTotalsOf *AKnown) const
{
    if (!AKnown || AKnown->Clusters.size() != FClustersInitial.size())
        return PlainClusterTotals(FFin, FClustersInitial);
    if (AKnown->Clusters == FClustersInitial)
        return AKnown->Totals;
    // Sorted since: the same clusters in another order.
    std::unordered_map<const TCluster *, std::size_t> at;
    at.reserve(AKnown->Clusters.size());
    for (std::size_t i = 0; i < AKnown->Clusters.size(); ++i)
        at.emplace(AKnown->Clusters[i], i);
    std::vector<TPlainTotals> totals(FClustersInitial.size());
    for (std::size_t i = 0; i < FClustersInitial.size(); ++i) {
        const auto it = at.find(FClustersInitial[i]);
        if (it == at.end())
            return PlainClusterTotals(FFin, FClustersInitial);
        totals[i] = AKnown->Totals[it->second];
    }
    return totals;
}

void TParameter::SetVisibleParams(int AClustersNum, const std::vector<int> &AVisibleIndexes)
{
    FClustersVisibleByUser.clear();
    for (int i : AVisibleIndexes)
        if (i >= 0 && std::size_t(i) < FClustersInitial.size())
            FClustersVisibleByUser.push_back(FClustersInitial[std::size_t(i)]);
    CalcClusters(AClustersNum);
}

TClVisStat TParameter::ClasterVisibleStatus(int I) const
{
    if (I < 0 || std::size_t(I) >= FClustersInitial.size())
        return TClVisStat::clHidden;
    const TCluster *c = FClustersInitial[std::size_t(I)];
    if (std::find(FClusters.begin(), FClusters.end(), c) == FClusters.end())
        return TClVisStat::clHidden;
    if (std::find(FClustersVisibleByUser.begin(), FClustersVisibleByUser.end(), c) != FClustersVisibleByUser.end())
        return TClVisStat::clUsrVis;
    return TClVisStat::clDfltVis;
}

std::vector<TClVisStat> TParameter::ClasterVisibleStatuses() const
{
    const TClusterSet shown = SetOf(FClusters);
    const TClusterSet byUser = SetOf(FClustersVisibleByUser);
    std::vector<TClVisStat> result;
    result.reserve(FClustersInitial.size());
    for (const TCluster *c : FClustersInitial)
        result.push_back(!shown.count(c)       ? TClVisStat::clHidden
                             : byUser.count(c) ? TClVisStat::clUsrVis
                                               : TClVisStat::clDfltVis);
    return result;
}

void TParameter::SetClustersNumCurrent(int N)
{
    if (N > 0 && FOthers->Timons().empty() && FClustersInitial.size() == std::size_t(N) + 1)
        --N;
    CalcClusters(N);
}

void TParameter::AddUserPeriod(TDate AFromDate, TDate AToDate, bool ATryLast)
{
    if (FParameterType != TParameterType::ptDate || !FFin)
        return;
    TPeriodTimes *period = nullptr;
    if (ATryLast && !FClusters.empty() && FClusters.back()->TrendInvalid())
        period = dynamic_cast<TPeriodTimes *>(FClusters.back());
    if (period) {
        period->EditTimons().clear();
    } else {
        auto created = std::make_unique<TPeriodTimes>(FFin);
        created->SetTimeType(TTimeType::ttUser);
        created->SetTrendInvalid(true);
        created->SetParameter(this);
        period = created.get();
        AddCluster(std::move(created));
        FClusters.push_back(period);
    }
    period->SetPeriod(AFromDate, AToDate);
    const TTimonList &ordered = FFin->TimeOrderedRows();
    const double from = DateOf(AFromDate);
    const double to = DateOf(AToDate) + 1;
    const auto lo =
        std::lower_bound(ordered.begin(), ordered.end(), from, [](const TTimon *t, double d) { return t->Time < d; });
    const auto hi = std::lower_bound(lo, ordered.end(), to, [](const TTimon *t, double d) { return t->Time < d; });
    TTimonList &rows = period->EditTimons();
    rows.assign(lo, hi);
    RowsChanged();
    period->SetName(DateToStr(AFromDate) + QStringLiteral(" - ") + DateToStr(AToDate));
    period->RecalculatePeriods();
}

// ---- Statistics -------------------------------------------------------------------------------

void TParameter::ClearParameterProperties()
{
    FProperties.clear();
}

std::vector<std::unique_ptr<TParamProperty>> *TParameter::GetProperties()
{
    ClearParameterProperties();
    const auto add = [this](const QString &AName, const QString &AValue) {
        auto line = std::make_unique<TParamProperty>();
        line->Name = AName;
        line->Value = AValue;
        FProperties.push_back(std::move(line));
    };
    const bool money = FFin && FFin->IsMoneyUsed();
    int k = 0;
    qint64 total = 0;
    std::size_t maxCount = 0, minCount = 0, maxSum = 0, minSum = 0;
    int maxCountValue = 0, minCountValue = 0;
    double maxSumValue = 0, minSumValue = 0;
    const std::vector<TPlainTotals> totals = PlainClusterTotals(FFin, FClustersInitial);
    for (std::size_t i = 0; i < FClustersInitial.size(); ++i) {
        TCluster *c = FClustersInitial[i];
        const bool done = totals[i].Done;
        const int count = done ? PlainCount(totals[i].Count) : c->Count();
        const double sum = !money ? 0 : done ? PlainSum(totals[i].Sum) : c->Sum();
        if (i == 0) {
            maxCountValue = minCountValue = count;
            maxSumValue = minSumValue = sum;
        } else {
            if (count > maxCountValue) {
                maxCountValue = count;
                maxCount = i;
            }
            if (count < minCountValue) {
                minCountValue = count;
                minCount = i;
            }
            if (money && sum > maxSumValue) {
                maxSumValue = sum;
                maxSum = i;
            }
            if (money && sum < minSumValue) {
                minSumValue = sum;
                minSum = i;
            }
        }
        if (c != FEmptyCluster && count > 0) {
            ++k;
            total += count;
        }
    }

    if (!FValues.empty()) {
        double sum = 0;
        for (double v : FValues)
            if (v != NoValue)
                sum += v;
        add(GlobalStrings.Sum, NumberText(sum));
    }
    add(GlobalStrings.UniqueCount, QString::number(k));
    add(GlobalStrings.Count, QString::number(total));
    add(GlobalStrings.EmptyValue, FEmptyCluster ? QString::number(FEmptyCluster->Count()) : QStringLiteral("0"));
    if (FClusters.empty())
        return nullptr;

    const auto valueOf = [](TCluster *c, TRatio *r) {
        return c->Name() + QStringLiteral(" (") + c->CalculateRatio(r, false) + QLatin1Char(')');
    };
    if (money && FFin->RatioSum()) {
        add(GlobalStrings.Max + QLatin1Char(' ') + GlobalStrings.Sum,
            valueOf(FClustersInitial[maxSum], FFin->RatioSum()));
        add(GlobalStrings.Min + QLatin1Char(' ') + GlobalStrings.Sum,
            valueOf(FClustersInitial[minSum], FFin->RatioSum()));
    }
    if (FFin && FFin->RatioCount()) {
        add(GlobalStrings.Max + QLatin1Char(' ') + GlobalStrings.Count,
            valueOf(FClustersInitial[maxCount], FFin->RatioCount()));
        add(GlobalStrings.Min + QLatin1Char(' ') + GlobalStrings.Count,
            valueOf(FClustersInitial[minCount], FFin->RatioCount()));
    }
    if (FFin && FFin->IsComparePeriods() && FFin->IsTimeUsed()) {
        TRatio *trend = money ? FFin->RatioSumTrend() : FFin->RatioCountTrend();
        const auto trendLine = [&](int AIndex, const QString &AName) {
            if (!trend || AIndex < 0 || std::size_t(AIndex) >= FClusters.size())
                return;
            TCluster *c = FClusters[std::size_t(AIndex)];
            if (!c->strSign().isEmpty())
                add(AName, c->Name() + QStringLiteral(", ") + c->CalculateRatio(trend, false));
        };
        trendLine(FBestIncreaseIndex, GlobalStrings.BestTrend);
        trendLine(FWorstDecreaseIndex, GlobalStrings.WorstTrend);
    }
    return &FProperties;
}

// ---- Project file -----------------------------------------------------------------------------

QString TParameter::VertexText(const std::vector<double> &AValues)
{
    QString text;
    for (double v : AValues)
        text += FloatToStr(v, TFormatSettings::Invariant()) + QLatin1Char(' ');
    return text.trimmed();
}

std::vector<double> TParameter::ParseVertexText(const QString &AText)
{
    std::vector<double> values;
    for (const QString &piece : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString number = piece;
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        values.push_back(StrToFloat(number, TFormatSettings::Invariant()));
    }
    return values;
}

void TParameter::LoadFromQRD()
{
    if (!FFin || !FFin->QrdFile()) {
        FQRD = nullptr;
        return;
    }
    LoadFromQRD(FFin->QrdFile()->ColumnsList()->ElementsByName(FName));
}

void TParameter::LoadFromQRD(TQRDCN *AElement)
{
    FQRD = AElement;
    if (!FQRD)
        return;
    FVisibleTempStr = FQRD->VisibleClasters;
    // Read in full first: a bad number leaves the points as they were.
    std::vector<double> points = ParseVertexText(FQRD->ManualVertex);
    FManualVertex = std::move(points);
}

void TParameter::SaveToQRD()
{
    if (!FFin || !FFin->QrdFile())
        return;
    TQRDColumnsList *list = FFin->QrdFile()->ColumnsList();
    TQRDCN *element = list->ElementsByName(FName);
    if (!element) {
        element = list->Add();
        element->Name = FName;
    }
    SaveToQRD(element);
}

void TParameter::SaveToQRD(TQRDCN *AElement)
{
    QStringList names;
    names.reserve(qsizetype(FClustersVisibleByUser.size()));
    for (const TCluster *c : FClustersVisibleByUser)
        names.append(c->Name());
    FQRD = AElement;
    AElement->VisibleClasters = JoinVisibleNames(names);
    AElement->ManualVertex = VertexText(FManualVertex);
}

QHash<QString, TQRDCN *> ColumnEntriesByName(const TQRDColumnsList &AList)
{
    QHash<QString, TQRDCN *> entries;
    entries.reserve(AList.Count());
    for (TQRDCN *entry : AList)
        if (entry && !entries.contains(entry->Name))
            entries.insert(entry->Name, entry);
    return entries;
}
