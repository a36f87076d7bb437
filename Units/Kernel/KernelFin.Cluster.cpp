// Clusters and period clusters (their ratio values are in KernelFin.Eval.cpp).

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>

namespace {

// A row's place in a time sort: date, row index, then its place in the list.
struct TTimeKey
{
    TDateTime Time;
    int Index;
    // Position in the list being sorted. No two keys share it, so no two keys compare equal.
    int At;
};

// Compares whole days with both ends included, so a row late on the last day is still inside.
bool InDays(TDateTime AValue, TDateTime AFrom, TDateTime ATo)
{
    const TDateTime day = DateOf(AValue);
    return day >= DateOf(AFrom) && day <= DateOf(ATo);
}

// Sorts the keys in pieces side by side, then merges the pieces pairwise. The keys are
// all distinct, so the result is the one order whatever the pieces.
void SortTimeKeys(std::vector<TTimeKey> &AKeys)
{
    const auto less = [](const TTimeKey &a, const TTimeKey &b) {
        if (a.Time != b.Time)
            return a.Time < b.Time;
        if (a.Index != b.Index)
            return a.Index < b.Index;
        return a.At < b.At;
    };
    const std::size_t n = AKeys.size();
    std::size_t pieces = 1;
    // Doubles the pieces while they are fewer than the threads and the smaller pieces would still
    // hold 32768 keys: 100000 keys on 8 threads give 2 pieces, since 100000 / 4 is only 25000. The
    // count stays a power of two, which the pairwise merge relies on.
    while (pieces < std::size_t(ParallelThreads()) && n / (pieces * 2) >= 32768)
        pieces *= 2;
    if (pieces == 1) {
        std::sort(AKeys.begin(), AKeys.end(), less);
        return;
    }
    // Sorting and merging share this formula, so each merge range ends exactly where a sorted
    // piece does: 10 keys in 4 pieces are cut at 0, 2, 5, 7 and 10.
    const auto bound = [n, pieces](std::size_t APiece) { return n * APiece / pieces; };
    ParallelFor(pieces, [&](std::size_t APiece) {
        std::sort(AKeys.begin() + std::ptrdiff_t(bound(APiece)), AKeys.begin() + std::ptrdiff_t(bound(APiece + 1)),
                  less);
    });
    std::vector<TTimeKey> merged(n);
    // Width is the length of a sorted run in pieces: 4 pieces take two merges at width 1, then one
    // at width 2.
    for (std::size_t width = 1; width < pieces; width *= 2) {
        ParallelFor(pieces / (width * 2), [&](std::size_t APair) {
            const auto at = [](std::vector<TTimeKey> &AList, std::size_t AIndex) {
                return AList.begin() + std::ptrdiff_t(AIndex);
            };
            const std::size_t from = bound(APair * width * 2), middle = bound(APair * width * 2 + width),
                              to = bound(APair * width * 2 + width * 2);
            std::merge(at(AKeys, from), at(AKeys, middle), at(AKeys, middle), at(AKeys, to), at(merged, from), less);
        });
        // The merged runs become the next round's input, and after the last round the result
        // stands in AKeys.
        AKeys.swap(merged);
    }
}

} // namespace

TCluster::TCluster(TFinance *AFinance) : FFin(AFinance)
{}

TCluster::~TCluster() = default;

void TCluster::Clear()
{
    FTimons.clear();
    FCount = 0;
    FSum = 0;
    if (FExtras)
        FExtras->CashSeries.clear();
    ContentChanged();
}

// Resets the stored totals only. The rows stay, so no content change is reported.
void TCluster::ClearCounts()
{
    FCount = 0;
    FSum = 0;
}

TDate TCluster::BeginDate() const
{
    return FFin->CurPeriodFrom();
}

TDate TCluster::EndDate() const
{
    return FFin->CurPeriodTo();
}

TDate TCluster::BeginDateBase() const
{
    return FFin->BasePeriodFrom();
}

TDate TCluster::EndDateBase() const
{
    return FFin->BasePeriodTo();
}

// Reads the overlap from the Cross or Bar marks on the rows, which must be set beforehand. AResult
// has to be another cluster, because it is cleared before this one's rows are read.
void TCluster::Intersect(TCluster *AResult, TIntersectType AIntersectType)
{
    AResult->Clear();
    for (TTimon *t : FTimons)
        if ((AIntersectType == TIntersectType::itCross && t->Cross == 1) ||
            (AIntersectType == TIntersectType::itBars && t->Bar == 1))
            AResult->FTimons.push_back(t);
    AResult->ContentChanged();
}

// The change is reported here, before the caller edits. Ask for the list again for a later edit,
// since changes through a kept reference are not reported.
TTimonList &TCluster::EditTimons()
{
    ContentChanged();
    return FTimons;
}

void TCluster::AddTimon(TTimon *ATimon)
{
    FTimons.push_back(ATimon);
    ContentChanged();
}

void TCluster::SetName(const QString &AValue)
{
    SetName(QString(AValue));
}

void TCluster::SetName(QString &&AValue)
{
    FName = std::move(AValue);
    if (FListedIn)
        FListedIn->ClustersListChanged();
}

QString TCluster::Caption() const
{
    return FName + QStringLiteral(" (") + (FParameter ? FParameter->Name() : QString()) + QStringLiteral(")");
}

// Evaluates the kernel's count ratio instead of taking the list's size, so periods and filters
// apply. A missing ratio or a value that is not finite gives 0.
int TCluster::Count()
{
    TRatio *ratio = FFin->RatioCount();
    if (!ratio)
        return 0;
    const double v = RoundHalfEven(CalculateRatioAsDouble(ratio), 0);
    return std::isfinite(v) ? int(v) : 0;
}

double TCluster::Sum()
{
    TRatio *ratio = FFin->RatioSum();
    if (!ratio)
        return 0;
    // Half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    const double v = RoundHalfEven(CalculateRatioAsDouble(ratio), 0);
    return std::isfinite(v) ? v : 0;
}

TCluster::TExtras &TCluster::Extras()
{
    if (!FExtras)
        FExtras = std::make_unique<TExtras>();
    return *FExtras;
}

const QString &TCluster::AlterColor() const
{
    // A shared empty string lets the color be read without creating the extras, and the returned
    // reference stays valid.
    static const QString none;
    return FExtras ? FExtras->AlterColor : none;
}

std::vector<int> &TCluster::Rows()
{
    return Extras().Rows;
}

std::vector<std::unique_ptr<TCash>> &TCluster::CashSeries()
{
    return Extras().CashSeries;
}

// Refreshes the name, the rows of a current or base period cluster, and the stored totals. The
// totals come last because Sum and Count walk the rows gathered before them.
void TCluster::RecalculatePeriods()
{
    if (FName.isEmpty()) {
        SetName(GlobalStrings.EmptyValue);
        if (FParameter)
            FParameter->SetEmptyCluster(this);
    }
    FCount = 0;
    FSum = 0;
    if (auto *period = dynamic_cast<TPeriodTimes *>(this)) {
        const TTimeType type = period->TimeType();
        if (type == TTimeType::ttCurPeriod || type == TTimeType::ttBasePeriod) {
            if (type == TTimeType::ttCurPeriod) {
                period->SetPeriod(FFin->CurPeriodFrom(), FFin->CurPeriodTo());
                SetName(GlobalStrings.CurrentPeriod);
            } else {
                period->SetPeriod(FFin->BasePeriodFrom(), FFin->BasePeriodTo());
                SetName(DateToStr(period->Begin()) + QLatin1Char('-') + DateToStr(period->End()));
            }
            // Never the all-rows cluster, so the rows only leave the list.
            TTimonList &rows = EditTimons();
            rows.clear();
            // Rows are picked by date alone; the filters apply later, when the ratios are
            // evaluated.
            for (TTimon *t : FFin->All()->Timons())
                if (InDays(t->Time, period->Begin(), period->End()))
                    rows.push_back(t);
        }
    }
    if (FFin->IsMoneyUsed())
        FSum = Sum();
    FCount = Count();
}

// Stores totals already counted in one pass instead of walking the rows again. Period clusters,
// whose bounds and rows must be renewed, and totals not done take the full way.
void TCluster::RecalculatePeriods(const TPlainTotals &ATotals)
{
    if (!ATotals.Done || ZkEngine::PeriodClusterOf(this)) {
        RecalculatePeriods();
        return;
    }
    if (FName.isEmpty()) {
        SetName(GlobalStrings.EmptyValue);
        if (FParameter)
            FParameter->SetEmptyCluster(this);
    }
    // Rounded by the engine's own helpers, so the stored values equal those of the full way.
    FSum = FFin->IsMoneyUsed() ? PlainSum(ATotals.Sum) : 0;
    FCount = PlainCount(ATotals.Count);
}

// Returns true only when the list was reordered, so that SortByTime reports a content change just
// then.
bool SortRowsByTime(TTimonList &ARows)
{
    const auto before = [](const TTimon *a, const TTimon *b) {
        if (a->Time != b->Time)
            return a->Time < b->Time;
        return a->Index < b->Index;
    };
    // Rows assigned in time order mostly are; their lists then stay as they were.
    if (std::is_sorted(ARows.begin(), ARows.end(), before))
        return false;
    // The keys are read once: comparing records would read them all over memory. The
    // place in the list breaks the last ties, so any sort gives what a stable one would.
    std::vector<TTimeKey> keyed(ARows.size());
    for (std::size_t i = 0; i < ARows.size(); ++i)
        keyed[i] = {ARows[i]->Time, ARows[i]->Index, int(i)};
    SortTimeKeys(keyed);
    TTimonList sorted(ARows.size());
    // At leads from a sorted key back to its record: keys with At 2, 0, 1 put the third row first.
    for (std::size_t i = 0; i < keyed.size(); ++i)
        sorted[i] = ARows[std::size_t(keyed[i].At)];
    ARows.swap(sorted);
    return true;
}

void TCluster::SortByTime()
{
    if (SortRowsByTime(FTimons))
        ContentChanged();
    // Sorted or found in order: either way a series reads the rows without checking.
    FRowsInTimeOrder = true;
}

// True as soon as one row that passes the filter has a date in the current period in one of the
// given columns. With no rows or no columns it is false.
bool TCluster::IsInclude(const TParameterList &ATimeParameters) const
{
    const TDate from = FFin->CurPeriodFrom();
    const TDate to = FFin->CurPeriodTo();
    for (const TTimon *t : FTimons) {
        if (!FFin->IsFilterAllowed(t))
            continue;
        for (const TParameter *p : ATimeParameters) {
            if (!p)
                continue;
            // For the all-dates column only the period's end counts, so rows before its start are
            // included too.
            if (dynamic_cast<const TParameterAllDates *>(p)) {
                if (DateOf(t->Time) <= DateOf(to))
                    return true;
                continue;
            }
            const std::vector<TDateTime> &dates = p->DateTimes();
            // Rows whose index has no entry among the column's dates are passed over.
            if (t->Index >= 0 && std::size_t(t->Index) < dates.size() && InDays(dates[std::size_t(t->Index)], from, to))
                return true;
        }
    }
    return false;
}

// Looks up the cluster of the same name in the matching column of the kernel behind the ratio's
// sub ratio. Null when there is no such other kernel, column or cluster.
TCluster *TCluster::GetSubCluster(const TRatio *ARatio) const
{
    const TRatio *sub = ARatio ? ARatio->SubFinRatio() : nullptr;
    TFinance *other = sub ? sub->Fin() : nullptr;
    if (!other || other == FFin || !FParameter)
        return nullptr;
    // The time columns are matched by role, so their names may differ between the two kernels;
    // other columns must share a name.
    TParameter *column = FParameter == FFin->ParameterTime() ? other->ParameterTime()
                                                             : other->FindParameterFromInitial(FParameter->Name());
    return column ? column->FindCluster(FName) : nullptr;
}

// Divides stored totals, so this cluster and the all-rows cluster must both be recalculated first.
// 25 of 200 gives 0.125.
double TCluster::ShareCashed() const
{
    const double total = FFin->All()->StoredSum();
    return total == 0 ? 0 : FSum / total;
}

double TCluster::ShareByCountCashed() const
{
    const int total = FFin->All()->StoredCount();
    // The cast keeps the fraction: 1 of 4 gives 0.25, where whole numbers would give 0.
    return total == 0 ? 0 : double(FCount) / total;
}

// ---- Period clusters --------------------------------------------------------------------------

TDate TPeriod::PartDate(bool AEnd) const
{
    // Without a period cluster as owner, the dates are the kernel's own periods.
    const auto *owner = dynamic_cast<const TPeriodTimes *>(FOwner);
    if (!owner) {
        if (FPeriodType == TPeriodType::ptBase)
            return AEnd ? FFin->BasePeriodTo() : FFin->BasePeriodFrom();
        if (FPeriodType == TPeriodType::ptCurrent)
            return AEnd ? FFin->CurPeriodTo() : FFin->CurPeriodFrom();
        return 0;
    }
    if (FPeriodType == TPeriodType::ptCurrent)
        return AEnd ? owner->EndDate() : owner->BeginDate();
    if (FPeriodType != TPeriodType::ptBase)
        return 0;
    // The base part is the owner's full span moved back by one unit. It starts from Begin and End,
    // as BeginDate and EndDate may be cut to the current period.
    const TDate date = AEnd ? owner->End() : owner->Begin();
    switch (owner->TimeType()) {
    case TTimeType::ttDay:
        return IncDay(date, -1);
    case TTimeType::ttWeek:
        return IncDay(date, -7);
    case TTimeType::ttMonth:
        // The day is cut to the length of the target month: 31 March goes to the last day of
        // February.
        return IncMonth(date, -1);
    case TTimeType::ttYear:
        return IncMonth(date, -12);
    default:
        return 0;
    }
}

void TPeriodTimes::Clear()
{
    TCluster::Clear();
    FTimonsBase.clear();
}

void TPeriodTimes::SetPeriod(TDate ABegin, TDate AEnd)
{
    FBegin = ABegin;
    FEnd = AEnd;
}

TTimonList &TPeriodTimes::EditTimonsBase()
{
    ContentChanged();
    return FTimonsBase;
}

// Cuts the span to the current period: one that begins on the 29th, in a period starting on the
// 1st, begins on the 1st. A span wholly outside gets a begin after its end.
TDate TPeriodTimesSpecial::BeginDate() const
{
    return std::max(Begin(), FFin->CurPeriodFrom());
}

TDate TPeriodTimesSpecial::EndDate() const
{
    return std::min(End(), FFin->CurPeriodTo());
}

TDate TPeriodTimesSpecial::BeginDateBase() const
{
    return std::max(BeginBase(), FFin->BasePeriodFrom());
}

TDate TPeriodTimesSpecial::EndDateBase() const
{
    return std::min(EndBase(), FFin->BasePeriodTo());
}

// Gives the sign of the sum trend when the kernel uses money, else of the count trend. No trend
// ratio or a trend of zero gives an empty string.
QString TCluster::strSign()
{
    TRatio *trend = FFin->IsMoneyUsed() ? FFin->RatioSumTrend() : FFin->RatioCountTrend();
    if (!trend)
        return {};
    // A trend is a fraction of the base: growth above 0, decline below.
    const double v = CalculateRatioAsDouble(trend);
    if (v > 0)
        return QStringLiteral("+");
    if (v < 0)
        return QStringLiteral("-");
    return {};
}
