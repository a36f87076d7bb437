// Preparing the columns' clusters after loading: multi-value columns, numeric ranges,
// surplus date columns, row order, CRM stages and funnels; the search and scoring
// clusters and the small cluster routines.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace {

const TStatusInfo *StatusOf(const TFinance *AFin, const QString &AName)
{
    if (!AFin || !AFin->Document())
        return nullptr;
    const TStatusesFunnel &statuses = AFin->Document()->StatusesFunnel();
    const auto it = statuses.find(AName);
    return it != statuses.end() ? it->second.get() : nullptr;
}

// How far ahead a walk over rows fetches what it reads of them.
constexpr std::size_t RowsAhead = 16;

// The place of each kernel row (by its place in the row store) in the rows by date, when
// that walk is the order SortRowsByTime gives: dates ascending, ties by index, no date
// NaN. -1 for a row outside it; empty when the walk is not that order.
std::vector<int> TimeRanks(const TFinance &AFin)
{
    const TTimonList &ordered = AFin.TimeOrderedRows();
    std::vector<int> ranks(AFin.Timons().size(), -1);
    // By blocks on the threads; each block checks the pair it begins with too. A row
    // listed twice breaks the order, and the ranks then go unused.
    constexpr std::size_t Block = std::size_t(1) << 16;
    std::atomic<bool> inOrder{true};
    ParallelFor((ordered.size() + Block - 1) / Block, [&](std::size_t ABlock) {
        const std::size_t from = ABlock * Block, to = std::min(ordered.size(), from + Block);
        for (std::size_t i = from; i < to; ++i) {
            // In date order the records and their places lie all over memory: fetched ahead.
            if (i + RowsAhead < to) {
                __builtin_prefetch(ordered[i + RowsAhead]);
                const std::ptrdiff_t ahead = AFin.TimonPosition(ordered[i + RowsAhead]);
                if (ahead >= 0 && std::size_t(ahead) < ranks.size())
                    __builtin_prefetch(&ranks[std::size_t(ahead)], 1);
            }
            const TTimon *t = ordered[i];
            const TTimon *previous = i > 0 ? ordered[i - 1] : nullptr;
            if (std::isnan(t->Time) ||
                (previous &&
                 !(previous->Time < t->Time || (previous->Time == t->Time && previous->Index < t->Index)))) {
                inOrder.store(false, std::memory_order_relaxed);
                return;
            }
            if ((i & 4095) == 0 && !inOrder.load(std::memory_order_relaxed))
                return;
            const std::ptrdiff_t position = AFin.TimonPosition(t);
            if (position >= 0)
                std::atomic_ref<int>(ranks[std::size_t(position)]).store(int(i), std::memory_order_relaxed);
        }
    });
    if (!inOrder.load())
        return {};
    return ranks;
}

// The list is in the order of SortRowsByTime, told by the rows' places in ARanks.
bool InTimeRanks(const TFinance &AFin, const TTimonList &ARows, const std::vector<int> &ARanks)
{
    int previous = -1;
    for (std::size_t i = 0; i < ARows.size(); ++i) {
        if (i + RowsAhead < ARows.size()) {
            const std::ptrdiff_t ahead = AFin.TimonPosition(ARows[i + RowsAhead]);
            if (ahead >= 0 && std::size_t(ahead) < ARanks.size())
                __builtin_prefetch(&ARanks[std::size_t(ahead)]);
        }
        const std::ptrdiff_t position = AFin.TimonPosition(ARows[i]);
        if (position < 0)
            return false;
        const int rank = ARanks[std::size_t(position)];
        // Equal ranks: the same row twice, which the sort leaves as it is.
        if (rank < previous || rank < 0)
            return false;
        previous = rank;
    }
    return true;
}

} // namespace

// ---- Cluster routines -------------------------------------------------------------------------

int CompareRowsByTime(const TTimon *a, const TTimon *b)
{
    const double d = a->Time - b->Time;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

void UpdateClusterTotals(TCluster *ACluster)
{
    if (!ACluster)
        return;
    if (ACluster->Fin()->IsMoneyUsed())
        ACluster->SetSum(ACluster->Sum());
    ACluster->SetCount(ACluster->Count());
}

void ClearClusterRows(TCluster *ACluster)
{
    // The kernel's row store owns the records, so no list frees them; the rows of
    // All go with the kernel's Clear.
    if (ACluster)
        ACluster->EditTimons().clear();
}

// ---- Column preparation -----------------------------------------------------------------------

void TFinance::SplitMultiValueClusters()
{
    for (TParameter *p : TParameterList(FParameters)) {
        QChar separator;
        if (p->FieldType() == TFieldType::ftisMultiple)
            separator = QLatin1Char('|');
        else if (p->FieldType() == TFieldType::ftisMultipleComma)
            separator = QLatin1Char(',');
        else
            continue;

        std::unordered_map<QString, TCluster *> byKey;
        QSet<const TCluster *> split;
        const TClusterList original = p->ClustersInitial();
        // Back to front, so the clusters made meanwhile are not revisited.
        for (std::size_t i = original.size(); i-- > 0;) {
            TCluster *c = original[i];
            if (c->Name().isEmpty())
                continue;
            std::vector<TCluster *> targets;
            for (const QString &part : c->Name().split(separator)) {
                const QString key = FoldedName(part.trimmed());
                TCluster *&target = byKey[key];
                if (!target) {
                    auto created = std::make_unique<TCluster>(this);
                    created->SetName(part);
                    created->SetParameter(p);
                    target = p->AddCluster(std::move(created));
                }
                // "a|A" lists one value twice: the row is in its cluster once.
                if (std::find(targets.begin(), targets.end(), target) == targets.end())
                    targets.push_back(target);
            }
            for (TCluster *target : targets) {
                TTimonList &rows = target->EditTimons();
                rows.insert(rows.end(), c->Timons().begin(), c->Timons().end());
            }
            split.insert(c);
        }
        p->RemoveClusters(split);
        p->RowsChanged();
    }
}

void TFinance::NormalizeParameters()
{
    TParameterList numeric;
    for (TParameter *p : TParameterList(FParameters)) {
        if (p->ParameterType() == TParameterType::ptNumerical)
            numeric.push_back(p);
        else if (p->ParameterType() == TParameterType::ptDate && p != FParameterTime)
            std::erase(FParameters, p);
    }
    // The columns cut their ranges side by side. What they share is settled first:
    // the kernel's lists that name old clusters, and the rows in date order.
    for (TParameter *p : numeric)
        p->FreeClusters();
    TimeOrderedRows();
    ParallelFor(numeric.size(), [&numeric](std::size_t AIndex) { numeric[AIndex]->Normalize(); });
}

void TFinance::SortClusterRows(const TProgressCallback &AProgress)
{
    if (!IsTimeUsed())
        return;
    std::vector<TCluster *> clusters;
    // A list of one row is in order (a column of ids has a cluster for every row).
    for (TParameter *p : FParameters)
        for (TCluster *c : p->ClustersInitial())
            if (c->Timons().size() > 1)
                clusters.push_back(c);
    // A cluster listed by two columns is sorted once.
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    std::function<void(std::size_t)> report;
    if (AProgress)
        report = [&](std::size_t ADone) { AProgress(qint64(ADone), qint64(clusters.size())); };
    // The loader builds the lists by walking the rows by date, so they are mostly in
    // order already: that is told from each row's place in the walk, a small table,
    // instead of from the records all over memory.
    const std::vector<int> ranks = TimeRanks(*this);
    ParallelFor(
        clusters.size(),
        [&](std::size_t AIndex) {
            TCluster *c = clusters[AIndex];
            if (ranks.empty() || !InTimeRanks(*this, c->Timons(), ranks))
                c->SortByTime();
            else
                c->MarkRowsInTimeOrder();
        },
        report);
}

void TFinance::OrderStageClusters()
{
    for (TParameter *p : FParameters) {
        if (!p->IsStages())
            continue;
        for (TCluster *c : p->ClustersInitial())
            if (const TStatusInfo *status = StatusOf(this, c->Name())) {
                int order = status->Sort;
                if (status->Phase == TCrmStatusPhase::Won)
                    order += 1000;
                if (status->Phase == TCrmStatusPhase::Lost)
                    order += 10000;
                c->SetAlterOrder(order);
            }
        p->SetIsDontSort(true);
        TClusterList &list = p->EditClustersInitial();
        std::stable_sort(list.begin(), list.end(),
                         [](const TCluster *a, const TCluster *b) { return a->AlterOrder() < b->AlterOrder(); });
    }
}

void TFinance::AccumulateFunnelStages()
{
    for (TParameter *p : FParameters) {
        if (p->FieldType() != TFieldType::ftFunnel)
            continue;
        const TClusterList stages = p->Clusters();
        for (std::size_t i = stages.size(); i-- > 0;) {
            TCluster *c = stages[i];
            if (i == 0) {
                c->EditTimons() = FAll->Timons();
            } else if (i + 1 < stages.size()) {
                TCluster *next = stages[i + 1];
                const TStatusInfo *status = StatusOf(this, next->Name());
                if (status && status->Phase == TCrmStatusPhase::Lost)
                    continue;
                TTimonList &rows = c->EditTimons();
                rows.insert(rows.end(), next->Timons().begin(), next->Timons().end());
            } else {
                continue;
            }
            c->RecalculatePeriods();
        }
        p->RowsChanged();
    }
}

// ---- Search and scoring -----------------------------------------------------------------------

TCluster *TFinance::FillSearchCluster(const QString &ASearch, TParameter *AColumn)
{
    if (FSearchCluster->Parameter())
        ClearSearchCluster();
    FSearchCluster->Clear();
    if (!AColumn)
        return nullptr;
    const QString text = FoldedName(ASearch);
    // A row of several matching clusters (a "|" column) is taken once.
    std::vector<quint8> taken(FTimons.size(), 0);
    TTimonList &rows = FSearchCluster->EditTimons();
    for (TCluster *c : AColumn->ClustersInitial()) {
        if (c == FSearchCluster.get() || !FoldedName(c->Name()).contains(text))
            continue;
        for (TTimon *t : c->Timons()) {
            const auto index = std::size_t(t->Index);
            if (t->Index >= 0 && index < taken.size()) {
                if (taken[index])
                    continue;
                taken[index] = 1;
            }
            rows.push_back(t);
        }
    }
    if (rows.empty())
        return nullptr;
    FSearchCluster->SetName(ASearch);
    FSearchCluster->SetParameter(AColumn);
    AColumn->AttachCluster(FSearchCluster.get());
    FSearchCluster->SortByTime();
    FSearchCluster->RecalculatePeriods();
    if (FSearchCluster->Count() != 0)
        return FSearchCluster.get();
    return ClearSearchCluster();
}

TCluster *TFinance::ClearSearchCluster()
{
    if (TParameter *p = FSearchCluster->Parameter()) {
        p->SetIsSearchFiltered(false);
        p->RemoveCluster(FSearchCluster.get());
        FSearchCluster->Clear();
        FSearchCluster->SetParameter(nullptr);
    }
    return nullptr;
}

TCluster *TFinance::AddScoringCluster(TScoringState &AState, const QString &AName)
{
    if (!AState.Column)
        return nullptr;
    if (AState.Clusters.contains(AName))
        throw Exception(QStringLiteral("Duplicates not allowed"));
    auto created = std::make_unique<TCluster>(this);
    created->SetName(AName);
    created->SetParameter(AState.Column);
    TCluster *cluster = AState.Column->AddCluster(std::move(created));
    AState.Column->Clusters().push_back(cluster);
    AState.Clusters.insert(AName, cluster);
    AState.Cluster = cluster;
    return cluster;
}
