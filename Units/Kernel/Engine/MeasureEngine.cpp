// The value of a ratio over a cluster: choosing the current and base rows,
// accumulating them, turning the aggregates into the value and its text, shares
// and the final rounding. Aggregates are kept per cluster and input set until a
// stamp of what they read moves; every sum is taken in the cluster's row order,
// so a kept value equals a fresh one.

#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/Engine/ParallelOrder.h"
#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkHeap.h"
#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <typeinfo>
#include <unordered_map>

// The kernel's cashes one column's calculations describe while the columns are worked
// out side by side: each thread has the one of the column it works on.
struct TColumnCash
{
    const TFinance *Fin = nullptr;
    std::optional<TCash> Cash, CashAll;
    bool Described = false, DescribedAll = false;
};

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
// Beyond this the kept aggregates are dropped and collected again on demand.
constexpr std::size_t MaxKeptAggregates = 1 << 18;
// The same for plain aggregates, kept without a key each (32 bytes apiece, 24 more for
// each period with figures): a column of a few million distinct texts fits.
constexpr std::size_t MaxKeptPlainAggregates = 1 << 22;
// Ratios of ratios and sub-analyses nest; deeper than this is a cycle.
constexpr int MaxEvaluationDepth = 64;
// Whole-table passes go to the threads in blocks of this many rows.
constexpr std::size_t RowBlock = 1 << 16;
// Clusters of one block when a pass over a long list of clusters goes to the threads.
constexpr std::size_t ClusterPassBlock = 1 << 14;

bool InDays(TDateTime AValue, TDateTime AFrom, TDateTime ATo)
{
    const TDateTime day = DateOf(AValue);
    return day >= DateOf(AFrom) && day <= DateOf(ATo);
}

// How a calculation chooses its current and base rows.
enum class TRowMode {
    NoDate, // no date column: all rows current, none base
    ClusterRows, // the ratio's filter decides by period: all rows in both
    PeriodRows, // a period cluster's own current and base rows
    AllByDate, // the kernel's rows placed by the date column
    ClusterByDate, // the cluster's rows placed by the date column
    None, // a date column without dates: no rows
};

struct TAggregates
{
    TCashPeriod Cur, Base, Cur2, Base2;
    // Only counts, sums and extremes of Cur and Base were gathered (the rest is as a
    // fresh TCashPeriod has it): kept in the plain form.
    bool Plain = false;
};

struct TAggregateKey
{
    const void *Cluster = nullptr;
    quint64 ClusterGen = 0;
    const void *DateParam = nullptr;
    const void *SumParam = nullptr;
    const void *SumParam2 = nullptr;
    const void *DateParam2 = nullptr;
    const void *UniqueBy = nullptr;
    const void *TextColumn = nullptr;
    const void *Filter = nullptr;
    quint64 FilterGen = 0;
    const void *KernelFilter = nullptr;
    quint64 KernelFilterGen = 0;
    const void *TempFilter = nullptr;
    quint64 TempFilterGen = 0;
    quint64 DataGen = 0;
    quint64 AllGen = 0;
    int Mode = 0;
    bool CurAsBase = false;
    double Bounds[4] = {0, 0, 0, 0};

    // The filters a walk passes (the ratio's, the kernel's, the temporary one) and the
    // data it reads, each with its stamp.
    void StampFiltersAndData(TFinance *AFin, TFilter *ARatioFilter)
    {
        Filter = ARatioFilter;
        FilterGen = ARatioFilter ? ARatioFilter->Generation() : 0;
        KernelFilter = AFin->Filter();
        KernelFilterGen = AFin->Filter() ? AFin->Filter()->Generation() : 0;
        TempFilter = AFin->FilterTemp();
        TempFilterGen = AFin->FilterTemp() ? AFin->FilterTemp()->Generation() : 0;
        DataGen = AFin->DataGeneration();
    }

    bool operator==(const TAggregateKey &AOther) const
    {
        return Cluster == AOther.Cluster && ClusterGen == AOther.ClusterGen && DateParam == AOther.DateParam &&
            SumParam == AOther.SumParam && SumParam2 == AOther.SumParam2 && DateParam2 == AOther.DateParam2 &&
            UniqueBy == AOther.UniqueBy && TextColumn == AOther.TextColumn && Filter == AOther.Filter &&
            FilterGen == AOther.FilterGen && KernelFilter == AOther.KernelFilter &&
            KernelFilterGen == AOther.KernelFilterGen && TempFilter == AOther.TempFilter &&
            TempFilterGen == AOther.TempFilterGen && DataGen == AOther.DataGen && AllGen == AOther.AllGen &&
            Mode == AOther.Mode && CurAsBase == AOther.CurAsBase && Bounds[0] == AOther.Bounds[0] &&
            Bounds[1] == AOther.Bounds[1] && Bounds[2] == AOther.Bounds[2] && Bounds[3] == AOther.Bounds[3];
    }
};

struct TAggregateKeyHash
{
    std::size_t operator()(const TAggregateKey &k) const
    {
        std::size_t h = 1469598103934665603ull;
        const auto mix = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
        const auto ptr = [&mix](const void *p) { mix(std::hash<const void *>()(p)); };
        ptr(k.Cluster);
        mix(std::size_t(k.ClusterGen));
        ptr(k.DateParam);
        ptr(k.SumParam);
        ptr(k.SumParam2);
        ptr(k.DateParam2);
        ptr(k.UniqueBy);
        ptr(k.TextColumn);
        ptr(k.Filter);
        mix(std::size_t(k.FilterGen));
        mix(std::size_t(k.KernelFilterGen));
        mix(std::size_t(k.TempFilterGen));
        mix(std::size_t(k.DataGen));
        mix(std::size_t(k.AllGen));
        mix(std::size_t(k.Mode) * 2 + (k.CurAsBase ? 1 : 0));
        // Equal bounds, 0 and -0 too, mix alike.
        for (double b : k.Bounds)
            mix(b == 0 ? 0 : std::size_t(std::bit_cast<quint64>(b)));
        return h;
    }
};

// The rows of All ordered by the whole day of one date column (ties by their place in All).
struct TDateIndex
{
    quint64 DataGen = 0;
    quint64 AllGen = 0;
    std::vector<double> Days;
    std::vector<int> Positions;
};

// Leaves the elements a resize adds uninitialised, so that the threads which fill a
// large buffer are the first to touch (and fault in) its pages.
template <typename T>
struct TFillAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = TFillAllocator<U>;
    };
    TFillAllocator() = default;
    template <typename U>
    TFillAllocator(const TFillAllocator<U> &) noexcept
    {}
    template <typename U, typename... TArgs>
    void construct(U *AAt, TArgs &&...AArgs)
    {
        if constexpr (sizeof...(TArgs) == 0)
            ::new (static_cast<void *>(AAt)) U;
        else
            ::new (static_cast<void *>(AAt)) U(std::forward<TArgs>(AArgs)...);
    }
};
template <typename T>
using TFillVector = std::vector<T, TFillAllocator<T>>;

// The rows of one cluster ordered by the whole day of one date column (ties by their
// place in the cluster), kept while a chart series runs: each bucket then reads only
// its own days instead of every row of the cluster.
struct TClusterDays
{
    const TCluster *Cluster = nullptr;
    const TParameter *DateParam = nullptr;
    quint64 ClusterGen = 0;
    quint64 DataGen = 0;
    // The cluster's first Dated rows stand in day order: a bucket is found among them by
    // halving, and nothing more is kept.
    bool Ordered = false;
    std::size_t Dated = 0;
    TFillVector<double> Days;
    // The place in the cluster of each day's row; none when the rows stand in day order.
    TFillVector<int> Positions;
    // The rows indexed: a cluster made again with the same rows (a cell's intersection
    // on each click) takes the index over.
    TFillVector<TTimon *> Rows;
};
// The day indexes kept for the series of the next draws: the lines of one chart and
// the cells clicked since, together at most about three times All's rows.
constexpr std::size_t MaxSeriesIndexes = 16;
constexpr std::size_t SeriesIndexesRowsPerAll = 3;
// The bucket walks kept for the next lines of a chart (a few lines of a few hundred buckets).
constexpr std::size_t MaxSeriesWalks = 1 << 12;
// A series day index reads the rows' dates in blocks of this many rows on the threads.
constexpr std::size_t SeriesDaysBlock = 1 << 12;

// How one calculation chooses its rows and under which key its aggregates are kept.
struct TCalcPlan
{
    TRowMode Mode = TRowMode::NoDate;
    TParameter *DateParam = nullptr;
    double Bounds[4] = {0, 0, 0, 0};
    bool Keep = false;
    bool NeedCur = true;
    bool NeedBase = true;
    TAggregateKey Key; // set when Keep
};

// What a batch made ready before its threads start, so that Gather reads the
// kernel's state only: the period masks by the kernel's bounds and the day indexes
// of the date columns it uses. Series day indexes are not used.
struct TGatherInputs
{
    struct TColumn
    {
        const TParameter *DateParam = nullptr;
        const std::vector<quint8> *Mask = nullptr;
        const TDateIndex *Index = nullptr;
    };
    std::vector<TColumn> Columns;

    const TColumn *Of(const TParameter *ADateParam) const
    {
        for (const TColumn &c : Columns)
            if (c.DateParam == ADateParam)
                return &c;
        return nullptr;
    }
};

// A ratio as one calculation sees it: its own settings, or those a share or a base
// value calls for.
struct TEvalArgs
{
    TRatioPeriod Period = TRatioPeriod::Current;
    TDivideByType DividedBy = TDivideByType::None;
    TFilter *Filter = nullptr;
    // False when only the number is wanted: the texts have no other effect.
    bool WantText = true;

    static TEvalArgs Of(const TRatio *ARatio, bool AWantText = true)
    {
        return TEvalArgs{ARatio->RatioPeriod(), ARatio->DividedBy(), ARatio->UserFilter(), AWantText};
    }
};

// What RatioValueFromCash reads: the aggregates and the cluster they are for.
struct TAggregateView
{
    const TAggregates *Aggregates = nullptr;
    TCluster *Cluster = nullptr;
};

struct TActiveCalculation
{
    const TRatio *Ratio;
    const TCluster *Cluster;
    TRatioPeriod Period;
    TDivideByType DividedBy;
    const TFilter *Filter;

    bool operator==(const TActiveCalculation &AOther) const = default;
};

thread_local TColumnCash *ThreadColumnCash = nullptr;

TColumnCash *ColumnCashOf(const TFinance *AFin)
{
    TColumnCash *own = ThreadColumnCash;
    return own && own->Fin == AFin ? own : nullptr;
}

// Per thread: a batch evaluates distinct clusters on several threads at once.
std::vector<TActiveCalculation> &ActiveCalculations()
{
    thread_local std::vector<TActiveCalculation> active;
    return active;
}

// One value an evaluation worked out below its top: a ratio the operands of one
// evaluation read many times (r1 = r2 + r2, r2 = r3 + r3, ...) is worked out once.
// A calculation cut short somewhere below (a cycle, or nesting too deep) depends on
// where it stands: its value is kept for the same depth when only the depth cut it,
// else for the same calling calculation only (Depth and Frame 0: anywhere).
struct TKeptValueKey
{
    TActiveCalculation Calculation;
    bool WantText = true;
    bool IsSeries = false;
    bool CacheAllowed = true;
    std::size_t Depth = 0;
    quint64 Frame = 0;

    bool operator==(const TKeptValueKey &AOther) const = default;
};

struct TKeptValueKeyHash
{
    std::size_t operator()(const TKeptValueKey &k) const
    {
        std::size_t h = 1469598103934665603ull;
        const auto mix = [&h](std::size_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(std::hash<const void *>()(k.Calculation.Ratio));
        mix(std::hash<const void *>()(k.Calculation.Cluster));
        mix(std::hash<const void *>()(k.Calculation.Filter));
        mix(std::size_t(k.Calculation.Period) * 16 + std::size_t(k.Calculation.DividedBy) * 8 + (k.WantText ? 4 : 0) +
            (k.IsSeries ? 2 : 0) + (k.CacheAllowed ? 1 : 0));
        mix(k.Depth);
        mix(std::size_t(k.Frame));
        return h;
    }
};

struct TKeptValue
{
    double Value = 0;
    QString Text;
    // What the calculation left its scope's cache describing.
    std::shared_ptr<const TAggregates> Aggregates;
    TCluster *Described = nullptr;
    // How much deeper than itself the calculation went: where that would pass the
    // depth bound, working it out again would be cut short, so the value is not used.
    std::size_t Height = 0;
    // What cut it short below, passed on to the calculations that use the value.
    bool CycleCut = false;
    bool DepthCut = false;
};

// Per thread, for the length of one evaluation (the outermost calculation): the values
// below its top, how often a calculation was cut short, the deepest nesting reached so
// far below the calculation now running, and the numbers of the running calculations.
struct TEvaluationState
{
    std::unordered_map<TKeptValueKey, TKeptValue, TKeptValueKeyHash> Values;
    std::size_t CycleCuts = 0;
    std::size_t DepthCuts = 0;
    std::size_t Deepest = 0;
    quint64 LastFrame = 0;
    std::vector<quint64> Frames;
};

TEvaluationState &EvaluationState()
{
    thread_local TEvaluationState state;
    return state;
}

class TActiveGuard
{
public:
    explicit TActiveGuard(const TActiveCalculation &ACalculation) : FState(EvaluationState())
    {
        std::vector<TActiveCalculation> &active = ActiveCalculations();
        FOutermost = active.empty();
        if (std::find(active.begin(), active.end(), ACalculation) != active.end()) {
            FCycle = true;
            ++FState.CycleCuts;
            return;
        }
        if (int(active.size()) >= MaxEvaluationDepth) {
            FCycle = true;
            ++FState.DepthCuts;
            return;
        }
        FCaller = FState.Frames.empty() ? 0 : FState.Frames.back();
        active.push_back(ACalculation);
        FState.Frames.push_back(++FState.LastFrame);
        FCycleCutsBefore = FState.CycleCuts;
        FDepthCutsBefore = FState.DepthCuts;
        FDepth = active.size();
        FSavedDeepest = FState.Deepest;
        FState.Deepest = FDepth;
    }
    ~TActiveGuard()
    {
        if (FCycle)
            return;
        ActiveCalculations().pop_back();
        FState.Frames.pop_back();
        FState.Deepest = std::max(FSavedDeepest, FState.Deepest);
        // The evaluation ends: what it kept goes with it.
        if (FOutermost) {
            if (!FState.Values.empty())
                FState.Values.clear();
            FState.CycleCuts = FState.DepthCuts = FState.Deepest = 0;
            FState.LastFrame = 0;
        }
    }
    TActiveGuard(const TActiveGuard &) = delete;
    TActiveGuard &operator=(const TActiveGuard &) = delete;
    // Cut short: a cycle, or nested too deep.
    bool IsCycle() const { return FCycle; }
    // The evaluation's top: it keeps nothing for later.
    bool IsOutermost() const { return FOutermost; }

    // The value kept for this calculation here, or null.
    const TKeptValue *Kept(TKeptValueKey AKey)
    {
        if (FOutermost)
            return nullptr;
        const auto take = [this](const TKeptValueKey &AAt) -> const TKeptValue * {
            const auto found = FState.Values.find(AAt);
            if (found == FState.Values.end() || FDepth + found->second.Height > std::size_t(MaxEvaluationDepth))
                return nullptr;
            const TKeptValue &kept = found->second;
            FState.Deepest = std::max(FState.Deepest, FDepth + kept.Height);
            FState.CycleCuts += kept.CycleCut ? 1 : 0;
            FState.DepthCuts += kept.DepthCut ? 1 : 0;
            return &kept;
        };
        if (const TKeptValue *kept = take(AKey))
            return kept;
        AKey.Depth = FDepth;
        if (const TKeptValue *kept = take(AKey))
            return kept;
        AKey.Frame = FCaller;
        return take(AKey);
    }
    // Keeps the value of this calculation, which has ended, for the rest of the evaluation.
    void Keep(TKeptValueKey AKey, TKeptValue AValue)
    {
        if (FOutermost)
            return;
        AValue.Height = FState.Deepest - FDepth;
        AValue.CycleCut = FState.CycleCuts != FCycleCutsBefore;
        AValue.DepthCut = FState.DepthCuts != FDepthCutsBefore;
        if (AValue.CycleCut || AValue.DepthCut)
            AKey.Depth = FDepth;
        if (AValue.CycleCut)
            AKey.Frame = FCaller;
        FState.Values.insert_or_assign(AKey, std::move(AValue));
    }

private:
    TEvaluationState &FState;
    bool FCycle = false;
    bool FOutermost = false;
    quint64 FCaller = 0;
    std::size_t FCycleCutsBefore = 0;
    std::size_t FDepthCutsBefore = 0;
    std::size_t FDepth = 0;
    std::size_t FSavedDeepest = 0;
};

TParameter *TextModeOf(const TRatio *ARatio)
{
    return ARatio->RatioType() == TRatioType::Text ? ARatio->TextColumn() : nullptr;
}

// The cache of the cluster's scope describes a calculation: its aggregates, its inputs
// and the cluster (ADescribed, none for a series bucket).
void Describe(TCluster *ACluster, const TRatio *ARatio, const TEvalArgs &AArgs, const TAggregates &AAggregates,
              TCluster *ADescribed)
{
    TFinance *fin = ACluster->Fin();
    const bool all = ACluster == fin->All();
    TCash &cash = all ? fin->CashAll() : fin->Cash();
    if (TColumnCash *own = ColumnCashOf(fin))
        (all ? own->DescribedAll : own->Described) = true;
    cash.CurPeriod() = AAggregates.Cur;
    cash.BasePeriod() = AAggregates.Base;
    cash.CurPeriod2() = AAggregates.Cur2;
    cash.BasePeriod2() = AAggregates.Base2;
    AssignCashInputs(cash, ARatio);
    cash.SetUserFilter(AArgs.Filter);
    cash.SetTextMode(TextModeOf(ARatio));
    cash.SetCluster(ADescribed);
}

TQRDPlanParam *PlanOfColumn(const TFinance *AFin, const TParameter *AColumn)
{
    if (!AFin || !AColumn || !AFin->QRD() || !AFin->QRD()->Code())
        return nullptr;
    return AFin->QRD()->Code()->Plans()->ElementsByName(AColumn->Name());
}

// The value of the row whose Index is AIndex (known without reading the record).
double ColumnValueAt(const TParameter *AColumn, const TRatio *ARatio, int AIndex)
{
    if (AColumn->ParameterType() != TParameterType::ptNumerical)
        throw Exception(QStringLiteral("Error: [GetSum] parameter ") + AColumn->Name() +
                        QStringLiteral(" is not Numeric type"));
    const std::vector<double> &values = AColumn->Values();
    if (AIndex < 0 || std::size_t(AIndex) >= values.size()) {
        const TFinance *fin = ARatio->Fin() ? ARatio->Fin() : AColumn->Fin();
        const int allRows = fin && fin->All() ? int(fin->All()->Timons().size()) : 0;
        throw Exception(
            QStringLiteral(
                "Error: [GetSum]) for Parameter %1 values count is %2, Index out of range: %3. All rows: %4. Ratio: %5")
                .arg(AColumn->Name())
                .arg(values.size())
                .arg(AIndex)
                .arg(allRows)
                .arg(ARatio->Name()));
    }
    return values[std::size_t(AIndex)];
}

double ColumnValue(const TParameter *AColumn, const TRatio *ARatio, const TTimon *ATimon)
{
    return ColumnValueAt(AColumn, ARatio, ATimon->Index);
}

// Whether the value reached the extremes (so the next row is no longer the first).
bool Accumulate(TCashPeriod &APeriod, bool AFirst, const TFinance *AFin, const TParameter *AUniqueBy,
                const TParameter *ATextColumn, const TTimon *ATimon, double AValue)
{
    bool isNew = true;
    bool keyed = true;
    if (AUniqueBy) {
        // A row without a key is not counted and adds no number, extremes included;
        // its text is still collected.
        const QString key = AFin ? AFin->CellText(ATimon->Row, AUniqueBy->IndexInDataSet()) : QString();
        keyed = !key.isEmpty();
        isNew = keyed && APeriod.AddUniqueKey(key);
        if (keyed)
            APeriod.SetCount(APeriod.UniqueCount());
    } else {
        APeriod.SetCount(APeriod.Count() + 1);
    }
    if (ATextColumn) {
        const QString text = AFin ? AFin->CellText(ATimon->Row, ATextColumn->IndexInDataSet()) : QString();
        if (text.isEmpty())
            return false;
        QString collected = APeriod.Text();
        if (!collected.isEmpty())
            collected += QStringLiteral(" | ");
        collected += text + QLatin1Char(' ');
        APeriod.SetText(collected);
        return false;
    }
    if (AValue == NoValue || !keyed)
        return false;
    if (!AUniqueBy || isNew)
        APeriod.SetSum(APeriod.Sum() + AValue);
    if (AFirst) {
        APeriod.SetMax(AValue);
        APeriod.SetMin(AValue);
    } else {
        if (AValue > APeriod.Max())
            APeriod.SetMax(AValue);
        if (AValue < APeriod.Min())
            APeriod.SetMin(AValue);
    }
    return true;
}

} // namespace

// Per row record, by its position in Timons: in the current period, in the base
// period, or beyond the rows its date column has dates for (which ends a cluster's walk).
enum : quint8 { RowInCur = 1, RowInBase = 2, RowNoDate = 4 };

struct TPeriodMask
{
    const TParameter *DateParam = nullptr;
    double Bounds[4] = {0, 0, 0, 0};
    quint64 DataGen = 0;
    std::vector<quint8> Bits;
    // Some record has RowNoDate; -1 until asked.
    int AnyNoDate = -1;
    // A period takes most records; -1 until asked.
    int MostTaken = -1;
};

quint8 RowPeriodBits(const TTimon *ATimon, const std::vector<TDateTime> &ADates, bool AAllDates, const double ADays[4])
{
    if (ATimon->Index < 0 || std::size_t(ATimon->Index) >= ADates.size())
        return RowNoDate;
    if (AAllDates) {
        const double day = DateOf(ATimon->Time);
        return quint8((day <= ADays[1] ? RowInCur : 0) | (day <= ADays[3] ? RowInBase : 0));
    }
    const double day = DateOf(ADates[std::size_t(ATimon->Index)]);
    return quint8((day >= ADays[0] && day <= ADays[1] ? RowInCur : 0) |
                  (day >= ADays[2] && day <= ADays[3] ? RowInBase : 0));
}

// Walks the rows AFrom .. ATo - 1 with each record's position (-1 for a record outside
// the kernel's store), found a few rows ahead so that the row's value is fetched before
// it is read. AVisit(row, position) returns false to stop; so does the walk then.
// With the rows' period bits the bits are fetched too, at the same distance as the
// value: a cluster's rows lie all over the kernel's, and at ten million rows neither
// array stays in the cache. (Fetching the bits further ahead, or the value only once
// the bits say the row is in a period, asks for more lines at once than the core
// keeps in flight, and walks where every row is in a period slow down threefold.)
struct TFetchAhead
{
    const std::vector<double> *Values = nullptr;
    const std::vector<quint8> *Bits = nullptr;
};

template <typename TVisit>
bool WalkPositions(const TFinance *AFin, const TTimonList &ARows, std::size_t AFrom, std::size_t ATo,
                   const TFetchAhead &AAhead, TVisit &&AVisit)
{
    constexpr std::size_t Ahead = 16;
    std::ptrdiff_t ahead[Ahead];
    const std::size_t valueCount = AAhead.Values ? AAhead.Values->size() : 0;
    const std::size_t bitCount = AAhead.Bits ? AAhead.Bits->size() : 0;
    const TTimonStore::TPositions positionOf = AFin->TimonPositions();
    const TRowHandle *handles = ARows.Handles();
    const auto look = [&](std::size_t AAt) {
        const std::ptrdiff_t position = positionOf(handles[AAt]);
        if (position >= 0 && std::size_t(position) < valueCount)
            __builtin_prefetch(AAhead.Values->data() + position);
        if (position >= 0 && std::size_t(position) < bitCount)
            __builtin_prefetch(AAhead.Bits->data() + position);
        ahead[AAt % Ahead] = position;
    };
    for (std::size_t k = AFrom; k < ATo && k < AFrom + Ahead; ++k)
        look(k);
    for (std::size_t k = AFrom; k < ATo; ++k) {
        const std::ptrdiff_t position = ahead[k % Ahead];
        if (k + Ahead < ATo)
            look(k + Ahead);
        if (!AVisit(ARows[k], position))
            return false;
    }
    return true;
}

template <typename TVisit>
bool WalkPositions(const TFinance *AFin, const TTimonList &ARows, std::size_t AFrom, std::size_t ATo,
                   const std::vector<double> *AValues, TVisit &&AVisit)
{
    return WalkPositions(AFin, ARows, AFrom, ATo, TFetchAhead{AValues, nullptr}, std::forward<TVisit>(AVisit));
}

// Count, sum and extremes of plain rows, as Accumulate adds them without a unique-by
// or text column.
struct TPlainRun
{
    int Count = 0;
    double Sum = 0, Min = 0, Max = 0;
    bool First = true;

    void Add(double AValue)
    {
        ++Count;
        if (AValue == NoValue)
            return;
        Sum += AValue;
        if (First) {
            Min = Max = AValue;
            First = false;
        } else {
            if (AValue > Max)
                Max = AValue;
            if (AValue < Min)
                Min = AValue;
        }
    }
    void StoreIn(TCashPeriod &APeriod) const
    {
        APeriod.SetCount(Count);
        APeriod.SetSum(Sum);
        APeriod.SetMin(Min);
        APeriod.SetMax(Max);
    }
};

// ABody(from, to) for blocks of the list's clusters of about equal rows on the threads
// of ParallelFor: many clusters are small, a few hold most rows.
void ParallelForClusterBlocks(const TClusterList &AClusters,
                              const std::function<void(std::size_t AFrom, std::size_t ATo)> &ABody)
{
    // The weights of a long list are read on the threads: each is a look at a cluster.
    std::vector<quint32> weights;
    ResizeOnThreads(weights, AClusters.size());
    ZkEngine::ForClusterBlocks(AClusters.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        for (std::size_t k = AFrom; k < ATo; ++k) {
            ZkEngine::FetchCluster(AClusters, k + ZkEngine::ClustersAhead);
            weights[k] = quint32(std::min<std::size_t>(AClusters[k] ? AClusters[k]->Timons().size() : 0, 1u << 30)) + 1;
        }
    });
    const auto weight = [&](std::size_t k) { return std::size_t(weights[k]); };
    std::size_t rows = 0;
    for (std::size_t k = 0; k < AClusters.size(); ++k)
        rows += weight(k);
    const std::size_t share = std::max<std::size_t>(RowBlock / 16, rows / (std::size_t(ParallelThreads()) * 16));
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 0, taken = 0; k < AClusters.size(); ++k) {
        taken += weight(k);
        if (taken >= share && k + 1 < AClusters.size()) {
            starts.push_back(k + 1);
            taken = 0;
        }
    }
    starts.push_back(AClusters.size());
    std::vector<quint32>().swap(weights);
    ParallelFor(starts.size() - 1, [&](std::size_t b) { ABody(starts[b], starts[b + 1]); });
}

namespace ZkEngine {

std::size_t &GatherBlockRows()
{
    static std::size_t rows = std::size_t(1) << 14;
    return rows;
}

bool ClusterBlocksOnThreads(std::size_t ACount)
{
    return ACount >= 2 * ClusterPassBlock && ParallelThreads() > 1;
}

std::size_t ClusterBlockCount(std::size_t ACount)
{
    return (ACount + ClusterPassBlock - 1) / ClusterPassBlock;
}

void ForClusterBlocks(std::size_t ACount, const std::function<void(std::size_t, std::size_t, std::size_t)> &ABody)
{
    const auto block = [&](std::size_t b) {
        ABody(b, b * ClusterPassBlock, std::min(ACount, (b + 1) * ClusterPassBlock));
    };
    if (ClusterBlocksOnThreads(ACount))
        ParallelFor(ClusterBlockCount(ACount), block);
    else
        for (std::size_t b = 0; b < ClusterBlockCount(ACount); ++b)
            block(b);
}

const TPeriodTimes *PeriodClusterOf(const TCluster *ACluster)
{
    return typeid(*ACluster) == typeid(TCluster) ? nullptr : dynamic_cast<const TPeriodTimes *>(ACluster);
}

TPeriodTimes *PeriodClusterOf(TCluster *ACluster)
{
    return const_cast<TPeriodTimes *>(PeriodClusterOf(static_cast<const TCluster *>(ACluster)));
}

TPlainInputs TPlainInputs::Of(const TFinance *AFin)
{
    TPlainInputs inputs;
    inputs.Filter = AFin->Filter();
    inputs.FilterGen = AFin->Filter() ? AFin->Filter()->Generation() : 0;
    inputs.TempFilter = AFin->FilterTemp();
    inputs.TempFilterGen = AFin->FilterTemp() ? AFin->FilterTemp()->Generation() : 0;
    inputs.Money = AFin->IsMoneyUsed() ? AFin->ParameterMoney() : nullptr;
    inputs.DateParam = AFin->ParameterTime();
    inputs.DataGen = AFin->DataGeneration();
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    std::copy(bounds, bounds + 4, inputs.Bounds);
    return inputs;
}

} // namespace ZkEngine

// ---- The kernel's kept state --------------------------------------------------------------------

// The inputs of one PlainClusterTotals answer: the clusters with the state of their
// rows and everything the pass reads.
struct TPlainTotalsKey
{
    std::vector<std::pair<const TCluster *, quint64>> Clusters;
    ZkEngine::TPlainInputs Inputs;
    quint64 AllGen = 0;

    bool operator==(const TPlainTotalsKey &) const = default;
};

struct TKeptPlainTotals
{
    TPlainTotalsKey Key;
    std::vector<TPlainTotals> Totals;
};

// The plain aggregates of one cluster: what TPlainRun gathered for each period.
// (Left unset when made: every maker sets each field, and a batch's threads are then
// the first to write the pages of a large set.)
struct TPlainKept
{
    struct TPeriod
    {
        double Sum, Min, Max;
    };
    quint64 ClusterGen;
    TPeriod Cur, Base;
    // Apart from the sums, so that no padding follows each.
    int CurCount, BaseCount;
};
static_assert(sizeof(TPlainKept) == 64);
// A cluster's slot (TCluster::KeptSlot) names the set its plain aggregates were put in
// first, by the set's tag, and their place in the set's list.
constexpr int KeptSlotPlaceBits = 22;
constexpr quint32 KeptSlotPlaceMask = (quint32(1) << KeptSlotPlaceBits) - 1;
// The last tag stands for none: a set made after all others are taken has no tag.
constexpr quint32 KeptSlotNoTag = (quint32(1) << (32 - KeptSlotPlaceBits)) - 1;
static_assert(MaxKeptPlainAggregates <= (std::size_t(1) << KeptSlotPlaceBits));

// The plain aggregates of many clusters under one input set (the key without its
// cluster), in one flat list. A cluster finds its entry through its slot, without a
// look-up; only a set some of whose clusters were put in another set first (their slot
// names that one) also keeps an index by cluster, which then finds every entry.
// A period's sum and extremes are held apart, and only when one is not zero: most
// clusters of a column of unique texts have no row in either period.
struct TPlainKeptSet
{
    struct TEntry
    {
        const TCluster *Cluster;
        quint64 ClusterGen;
        int CurCount, BaseCount;
        // Which periods are held, the room for them and where in Periods.
        quint32 Held;
    };
    static constexpr quint32 CurHeld = quint32(1) << 31;
    static constexpr quint32 BaseHeld = quint32(1) << 30;
    static constexpr int RoomShift = 28;
    static constexpr quint32 AtMask = (quint32(1) << RoomShift) - 1;
    TFillVector<TEntry> Entries;
    TFillVector<TPlainKept::TPeriod> Periods;
    std::unordered_map<const TCluster *, quint32> Index;
    quint32 Tag = KeptSlotNoTag;
    // Every entry is in Index (else every entry's cluster has a slot that leads to it).
    bool Indexed = false;
    // While a batch fills the list on the threads: the entries there before it.
    std::size_t Settled = std::numeric_limits<std::size_t>::max();

    std::size_t size() const { return Entries.size(); }
    // Through the cluster's slot when it names this set; null when the cluster has no entry.
    const TEntry *Find(const TCluster *ACluster) const
    {
        const quint32 slot = ACluster->KeptSlot();
        const std::size_t place = slot & KeptSlotPlaceMask;
        if (Tag != KeptSlotNoTag && (slot >> KeptSlotPlaceBits) == Tag && place < Entries.size() &&
            Entries[place].Cluster == ACluster)
            return &Entries[place];
        if (!Indexed)
            return nullptr;
        const auto found = Index.find(ACluster);
        return found == Index.end() ? nullptr : &Entries[found->second];
    }
    static bool IsZero(const TPlainKept::TPeriod &APeriod)
    {
        return std::bit_cast<quint64>(APeriod.Sum) == 0 && std::bit_cast<quint64>(APeriod.Min) == 0 &&
            std::bit_cast<quint64>(APeriod.Max) == 0;
    }
    // AKept as an entry, the periods it holds appended to APeriods.
    template <typename TPeriods>
    static TEntry Entry(const TCluster *ACluster, const TPlainKept &AKept, TPeriods &APeriods)
    {
        quint32 held = 0;
        const auto at = quint32(APeriods.size());
        if (!IsZero(AKept.Cur)) {
            held |= CurHeld;
            APeriods.push_back(AKept.Cur);
        }
        if (!IsZero(AKept.Base)) {
            held |= BaseHeld;
            APeriods.push_back(AKept.Base);
        }
        const quint32 room = quint32(APeriods.size()) - at;
        return {ACluster, AKept.ClusterGen, AKept.CurCount, AKept.BaseCount,
                held | (room << RoomShift) | (room ? at : 0)};
    }
    TPlainKept Kept(const TEntry &AEntry) const
    {
        TPlainKept kept;
        kept.ClusterGen = AEntry.ClusterGen;
        kept.CurCount = AEntry.CurCount;
        kept.BaseCount = AEntry.BaseCount;
        std::size_t at = AEntry.Held & AtMask;
        kept.Cur = AEntry.Held & CurHeld ? Periods[at++] : TPlainKept::TPeriod{0, 0, 0};
        kept.Base = AEntry.Held & BaseHeld ? Periods[at] : TPlainKept::TPeriod{0, 0, 0};
        return kept;
    }
    // The entry at APlace holds AKept from now on, in its room when that is enough.
    void Replace(std::size_t APlace, const TPlainKept &AKept)
    {
        TEntry &entry = Entries[APlace];
        const quint32 room = (entry.Held >> RoomShift) & 3;
        const std::size_t needed = (IsZero(AKept.Cur) ? 0 : 1) + (IsZero(AKept.Base) ? 0 : 1);
        if (needed > room) {
            entry = Entry(entry.Cluster, AKept, Periods);
            return;
        }
        std::size_t at = entry.Held & AtMask;
        quint32 held = 0;
        if (!IsZero(AKept.Cur)) {
            held |= CurHeld;
            Periods[at++] = AKept.Cur;
        }
        if (!IsZero(AKept.Base)) {
            held |= BaseHeld;
            Periods[at] = AKept.Base;
        }
        entry.ClusterGen = AKept.ClusterGen;
        entry.CurCount = AKept.CurCount;
        entry.BaseCount = AKept.BaseCount;
        entry.Held = held | (entry.Held & ~(CurHeld | BaseHeld));
    }
    void MakeIndex()
    {
        Index.reserve(Entries.size());
        // A later entry of the same address (a cluster made where a deleted one was) wins.
        for (std::size_t i = 0; i < Entries.size(); ++i)
            Index.insert_or_assign(Entries[i].Cluster, quint32(i));
        Indexed = true;
    }
};
static_assert(sizeof(TPlainKeptSet::TEntry) == 32);
// A set holds at most three periods apart per entry (the room of one grows to two).
static_assert(3 * MaxKeptPlainAggregates <= TPlainKeptSet::AtMask);

// The aggregates kept: plain ones by input set and cluster, the others under their whole key.
struct TKeptAggregates
{
    std::unordered_map<TAggregateKey, std::shared_ptr<const TAggregates>, TAggregateKeyHash> Full;
    std::unordered_map<TAggregateKey, TPlainKeptSet, TAggregateKeyHash> Plain;
    // The sets by their tags.
    std::vector<TPlainKeptSet *> Tagged;
    std::size_t PlainCount = 0;

    static TAggregateKey InputsOf(const TAggregateKey &AKey)
    {
        TAggregateKey inputs = AKey;
        inputs.Cluster = nullptr;
        inputs.ClusterGen = 0;
        return inputs;
    }
    static const TCluster *ClusterOf(const TAggregateKey &AKey) { return static_cast<const TCluster *>(AKey.Cluster); }
    // The set the calculations one by one found last: the clusters of a column are
    // mostly asked under one input set after another, which is then not looked up.
    TAggregateKey LastInputs;
    const TPlainKeptSet *LastSet = nullptr;

    bool Empty() const { return Full.empty() && PlainCount == 0; }
    void Clear()
    {
        if (!Full.empty())
            Full.clear();
        if (!Plain.empty())
            ClearPlain();
        LastSet = nullptr;
    }
    // The entry kept under AKey in ASet, or null.
    static const TPlainKeptSet::TEntry *FindIn(const TPlainKeptSet &ASet, const TAggregateKey &AKey)
    {
        const TPlainKeptSet::TEntry *found = ASet.Find(ClusterOf(AKey));
        return !found || found->ClusterGen != AKey.ClusterGen ? nullptr : found;
    }
    // The same into AOut; false when none is kept.
    static bool FindIn(const TPlainKeptSet &ASet, const TAggregateKey &AKey, TPlainKept &AOut)
    {
        const TPlainKeptSet::TEntry *found = FindIn(ASet, AKey);
        if (found)
            AOut = ASet.Kept(*found);
        return found;
    }
    bool ContainsPlain(const TAggregateKey &AKey) const
    {
        if (PlainCount == 0)
            return false;
        const auto set = Plain.find(InputsOf(AKey));
        return set != Plain.end() && FindIn(set->second, AKey);
    }
    // The plain aggregates kept under AKey into AOut, remembering the set found (one
    // thread at a time); false when none are kept.
    bool FindPlainRemembered(const TAggregateKey &AKey, TPlainKept &AOut)
    {
        if (PlainCount == 0)
            return false;
        const TAggregateKey inputs = InputsOf(AKey);
        if (!LastSet || !(LastInputs == inputs)) {
            const auto set = Plain.find(inputs);
            if (set == Plain.end())
                return false;
            LastInputs = inputs;
            LastSet = &set->second;
        }
        return FindIn(*LastSet, AKey, AOut);
    }
    bool Contains(const TAggregateKey &AKey) const
    {
        return (!Full.empty() && Full.count(AKey) > 0) || ContainsPlain(AKey);
    }
    // The kept aggregates under AKey that are not plain; null when none are kept.
    std::shared_ptr<const TAggregates> FindFull(const TAggregateKey &AKey) const
    {
        if (!Full.empty())
            if (const auto found = Full.find(AKey); found != Full.end())
                return found->second;
        return nullptr;
    }
    // AOut made again from the plain form.
    static void FromPlain(const TPlainKept &APlain, TFinance *AFin, TAggregates &AOut)
    {
        AOut.Cur = AOut.Base = AOut.Cur2 = AOut.Base2 = TCashPeriod(AFin);
        RefillFromPlain(APlain, AOut);
        AOut.Plain = true;
    }
    // FromPlain again into aggregates it made for the same kernel.
    static void RefillFromPlain(const TPlainKept &APlain, TAggregates &AOut)
    {
        AOut.Cur.SetCount(APlain.CurCount);
        AOut.Base.SetCount(APlain.BaseCount);
        for (const auto &[from, to] : {std::pair{&APlain.Cur, &AOut.Cur}, std::pair{&APlain.Base, &AOut.Base}}) {
            to->SetSum(from->Sum);
            to->SetMin(from->Min);
            to->SetMax(from->Max);
        }
    }
    // The plain form of plain aggregates.
    static TPlainKept PlainOf(const TAggregateKey &AKey, const TAggregates &AAggregates)
    {
        TPlainKept kept;
        kept.ClusterGen = AKey.ClusterGen;
        kept.CurCount = AAggregates.Cur.Count();
        kept.BaseCount = AAggregates.Base.Count();
        for (const auto &[from, to] :
             {std::pair{&AAggregates.Cur, &kept.Cur}, std::pair{&AAggregates.Base, &kept.Base}}) {
            to->Sum = from->Sum();
            to->Min = from->Min();
            to->Max = from->Max();
        }
        return kept;
    }
    void ClearPlain()
    {
        Plain.clear();
        Tagged.clear();
        PlainCount = 0;
        LastSet = nullptr;
    }
    // The set of an input set, made (and tagged while tags are left) on first use.
    TPlainKeptSet &SetOf(const TAggregateKey &AInputs)
    {
        const auto [at, added] = Plain.try_emplace(AInputs);
        if (added && Tagged.size() < KeptSlotNoTag) {
            at->second.Tag = quint32(Tagged.size());
            Tagged.push_back(&at->second);
        }
        return at->second;
    }
    // The cluster's slot leads to an entry of it in some set.
    bool SlotTaken(const TCluster *ACluster) const
    {
        const quint32 slot = ACluster->KeptSlot();
        const quint32 tag = slot >> KeptSlotPlaceBits;
        if (tag >= Tagged.size())
            return false;
        const TPlainKeptSet &set = *Tagged[tag];
        const std::size_t place = slot & KeptSlotPlaceMask;
        return place < std::min(set.Entries.size(), set.Settled) && set.Entries[place].Cluster == ACluster;
    }
    void PutPlain(TPlainKeptSet &ASet, const TCluster *ACluster, const TPlainKept &AKept)
    {
        if (const TPlainKeptSet::TEntry *found = ASet.Find(ACluster)) {
            ASet.Replace(std::size_t(found - ASet.Entries.data()), AKept);
            return;
        }
        const auto place = quint32(ASet.Entries.size());
        ASet.Entries.push_back(TPlainKeptSet::Entry(ACluster, AKept, ASet.Periods));
        ++PlainCount;
        if (ASet.Indexed)
            ASet.Index.insert_or_assign(ACluster, place);
        if (ASet.Tag != KeptSlotNoTag && !SlotTaken(ACluster))
            ACluster->SetKeptSlot((ASet.Tag << KeptSlotPlaceBits) | place);
        else if (!ASet.Indexed)
            ASet.MakeIndex();
    }
    // Within the bounds; when they would be passed, what was kept goes first.
    void Put(const TAggregateKey &AKey, const std::shared_ptr<const TAggregates> &AAggregates)
    {
        if (!AAggregates->Plain) {
            if (Full.size() >= MaxKeptAggregates)
                Full.clear();
            Full.emplace(AKey, AAggregates);
            return;
        }
        if (PlainCount >= MaxKeptPlainAggregates)
            ClearPlain();
        PutPlain(SetOf(InputsOf(AKey)), ClusterOf(AKey), PlainOf(AKey, *AAggregates));
    }
};

struct TKernelCaches
{
    TKeptAggregates Aggregates;
    // The kept aggregates asked last: the ratios of one cluster mostly ask one after another.
    TAggregateKey LastKey;
    std::shared_ptr<const TAggregates> Last;
    // Where kept plain aggregates are made again for a calculation; Refillable while
    // what it holds came from FromPlain (only its counts, sums and extremes then differ
    // from those of the next).
    std::shared_ptr<TAggregates> PlainScratch;
    bool PlainScratchRefillable = false;
    std::unordered_map<const TParameter *, TDateIndex> DateIndexes;
    TTimonList TimeOrder;
    // All's own list is the order (All mostly holds its rows by date): no copy of it.
    bool TimeOrderIsAll = false;
    quint64 TimeOrderDataGen = 0;
    quint64 TimeOrderAllGen = 0;
    // The period bounds and data the user filters were last read for.
    bool FiltersRead = false;
    double FilterBounds[4] = {0, 0, 0, 0};
    quint64 FilterDataGen = 0;
    // The periods of every row record for the latest date column and bounds asked.
    TPeriodMask PeriodMask;
    // Open chart series and the day indexes of the latest series (kept past their scope).
    int SeriesScopes = 0;
    std::vector<std::unique_ptr<TClusterDays>> SeriesDays;
    // Whether every row record has a date of a column, the row's time itself (for the
    // all-dates column: any date), for the data and rows it was read for.
    struct TRowTimes
    {
        const TParameter *Column = nullptr;
        quint64 DataGen = 0;
        quint64 AllGen = 0;
        std::size_t Records = 0;
        bool AreDates = false;
    };
    std::vector<TRowTimes> RowTimes;
    // The counts and sums of whole columns: a load asks twice per column, the info
    // panel once per click on a lane.
    std::vector<TKeptPlainTotals> PlainTotals;
    // The plain walks of the latest chart series' buckets: the lines of one chart (count,
    // sum, average, extremes) walk the same rows of each bucket.
    std::unordered_map<TAggregateKey, std::pair<TPlainRun, TPlainRun>, TAggregateKeyHash> SeriesWalks;
    // Whether a cluster of as many rows as All holds All's rows in All's order, for the
    // states of both it was found for.
    struct TSameAsAll
    {
        const TCluster *Cluster = nullptr;
        quint64 ClusterGen = 0;
        quint64 AllGen = 0;
        bool Same = false;
    };
    std::vector<TSameAsAll> SameAsAll;
    // While columns are worked out on several threads (Sharing > 0) every look at or
    // fill of the caches above holds the lock; a kernel on one thread takes none.
    std::recursive_mutex Lock;
    std::atomic<int> Sharing{0};
};

// A column worked out on a thread writes a cash of its own, first made from the kernel's.
static TCash &CashOf(std::optional<TCash> *AOwn, TCash &AKernel)
{
    if (!AOwn)
        return AKernel;
    if (!*AOwn)
        AOwn->emplace(AKernel);
    return **AOwn;
}

TCash &TFinance::Cash()
{
    TColumnCash *own = ColumnCashOf(this);
    return CashOf(own ? &own->Cash : nullptr, *FCash);
}

TCash &TFinance::CashAll()
{
    TColumnCash *own = ColumnCashOf(this);
    return CashOf(own ? &own->CashAll : nullptr, *FCashAll);
}

void TFinance::TKernelCachesDeleter::operator()(TKernelCaches *ACaches) const
{
    delete ACaches;
}

TKernelCaches *NewKernelCaches()
{
    return new TKernelCaches();
}

void TFinance::DataChanged()
{
    FDataGeneration = NextKernelGeneration();
    // Clearing an empty map still walks its buckets; loaders come here once per row.
    if (FCaches && !FCaches->Aggregates.Empty())
        FCaches->Aggregates.Clear();
    if (FCaches && FCaches->Last)
        FCaches->Last.reset();
    if (FCaches && !FCaches->PlainTotals.empty())
        FCaches->PlainTotals.clear();
    if (FCaches && !FCaches->SeriesWalks.empty())
        FCaches->SeriesWalks.clear();
}

void TFinance::ForgetCachedClusters()
{
    FCash->SetCluster(nullptr);
    FCashAll->SetCluster(nullptr);
    FCaches->Aggregates.Clear();
    FCaches->Last.reset();
    FCaches->PlainTotals.clear();
    FCaches->SeriesWalks.clear();
}

const TTimonList &TFinance::TimeOrderedRows() const
{
    const TKernelCacheGuard guard(this);
    TKernelCaches &c = *FCaches;
    const TTimonList &rows = FAll->Timons();
    const bool sameRows =
        c.TimeOrderAllGen == FAll->ContentGeneration() && (c.TimeOrderIsAll || c.TimeOrder.size() == rows.size());
    const TTimonList &kept = c.TimeOrderIsAll ? rows : c.TimeOrder;
    if (sameRows && c.TimeOrderDataGen == FDataGeneration)
        return kept;
    // The same rows with changed data: the order stands while the dates still ascend
    // (a linear check instead of a sort on every change of a column).
    if (!sameRows || !DatesAscend(kept)) {
        c.TimeOrderIsAll = DatesAscend(rows);
        if (c.TimeOrderIsAll)
            TTimonList().swap(c.TimeOrder);
        else
            OrderRowsByTime(rows, c.TimeOrder);
    }
    c.TimeOrderDataGen = FDataGeneration;
    c.TimeOrderAllGen = FAll->ContentGeneration();
    return c.TimeOrderIsAll ? rows : c.TimeOrder;
}

void TFinance::MoveTimeOrderIntoAll()
{
    TimeOrderedRows();
    const TKernelCacheGuard guard(this);
    TKernelCaches &c = *FCaches;
    // A change of All's rows even when they are its own, as a copy put back would be.
    TTimonList &rows = FAll->EditTimons();
    if (!c.TimeOrderIsAll)
        rows.swap(c.TimeOrder);
    TTimonList().swap(c.TimeOrder);
    c.TimeOrderIsAll = true;
    c.TimeOrderDataGen = FDataGeneration;
    c.TimeOrderAllGen = FAll->ContentGeneration();
}

// ---- The engine ---------------------------------------------------------------------------------

// The one measure engine: every aggregate of the kernel (one cluster, many at once,
// the totals of whole columns, the bars) comes from WalkPlan below, and the caches it
// keeps are its own. TFinance, TCluster and TRatio answer through it.
class TMeasureEngine
{
public:
    static QString Calculate(TCluster *ACluster, TRatio *ARatio, const TEvalArgs &AArgs, double &AValue, bool AIsSeries,
                             bool ACacheAllowed);
    static QString ValueFromAggregates(const TAggregateView &AView, const TRatio *ARatio, const TEvalArgs &AArgs,
                                       double &AValue);
    static double OperandValue(const TAggregateView &AView, const TRatio *ARatio, const TEvalArgs &AArgs, int AWhich);
    static void CalculateAtOnce(TFinance *AFin, TClusterList AClusters, const TRatioList &ARatios, bool AWithBase);
    static void ValuesAsDouble(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios,
                               const TRatioList &ABaseRatios, std::vector<double> &AValues);
    // The plain Count and Sum of every cluster (Done false where the plain walk cannot
    // answer), counted on the threads; kept per column with AKeep.
    // AOnCounted, when given, as PlainClusterTotals takes it; AWalked tells whether it was called.
    static std::vector<TPlainTotals> ColumnTotals(TFinance *AFin, const TClusterList &AClusters, bool AKeep,
                                                  const TOnPlainTotals *AOnCounted = nullptr, bool *AWalked = nullptr);
    // Of the rows marked in ARows, those the plain count walk takes in the current period.
    static bool CurrentPlainRows(TFinance *AFin, const std::vector<quint64> &ARows, std::vector<quint64> &ABits);

    static void RefreshDateFilters(TFinance *AFin, const TFilter *ARatioFilter);
    static TCalcPlan PlanOf(TCluster *ACluster, const TRatio *ARatio, const TEvalArgs &AArgs, bool AIsSeries,
                            bool ACacheAllowed);
    // ACluster is not All but holds All's rows in All's order.
    static bool HoldsAllsRows(TFinance *AFin, const TCluster *ACluster);
    // AInputs: what a batch made ready; null reads (and fills) the kernel's caches.
    static void Gather(TCluster *ACluster, TRatio *ARatio, const TEvalArgs &AArgs, const TCalcPlan &APlan,
                       const TGatherInputs *AInputs, TAggregates &AOut);
    static const TDateIndex &DateIndexOf(TFinance *AFin, const TParameter *ADateParam);
    static void FillPeriodMask(TFinance *AFin, const TParameter *ADateParam, const double ABounds[4],
                               std::vector<quint8> &ABits);
    // RowPeriodBits of every row record, made once for a date column and its bounds.
    static const std::vector<quint8> &PeriodMaskOf(TFinance *AFin, const TParameter *ADateParam,
                                                   const double ABounds[4]);
    // The cluster's day index while a series runs; null otherwise.
    static const TClusterDays *SeriesDaysOf(TFinance *AFin, const TCluster *ACluster, const TParameter *ADateParam);

    static std::vector<TKeptPlainTotals> &KeptPlainTotals(TFinance *AFin) { return AFin->FCaches->PlainTotals; }
    static TKernelCaches *CachesOf(const TFinance *AFin) { return AFin->FCaches.get(); }
    static TCash &OwnCash(TFinance *AFin, bool AAll) { return AAll ? *AFin->FCashAll : *AFin->FCash; }
    static TPeriodMask &KernelPeriodMask(TFinance *AFin) { return AFin->FCaches->PeriodMask; }
    static void BeginSeries(TFinance *AFin) { ++AFin->FCaches->SeriesScopes; }
    static void EndSeries(TFinance *AFin)
    {
        TKernelCaches &c = *AFin->FCaches;
        // The day indexes stay for the next series (the lines of one chart, the next draw):
        // they are keyed by the data and the cluster's content, so a change makes them stale.
        if (--c.SeriesScopes <= 0)
            c.SeriesScopes = 0;
    }
};

TKernelCacheGuard::TKernelCacheGuard(const TFinance *AFin)
{
    TKernelCaches *caches = AFin ? TMeasureEngine::CachesOf(AFin) : nullptr;
    if (caches && caches->Sharing.load(std::memory_order_relaxed) > 0) {
        FLock = &caches->Lock;
        FLock->lock();
    }
}

TKernelCacheGuard::~TKernelCacheGuard()
{
    if (FLock)
        FLock->unlock();
}

void BeginSeriesScope(TFinance *AFin)
{
    TMeasureEngine::BeginSeries(AFin);
}

void EndSeriesScope(TFinance *AFin)
{
    TMeasureEngine::EndSeries(AFin);
}

namespace {

// The (day, position) pairs of AKeyed in their sorted order by one counting pass over
// the days, when their span is small enough; the positions ascend, so a day keeps them
// in order as the pair sort does. False leaves the sort to the caller.
template <typename TDays, typename TPositions>
bool CountDays(const std::vector<std::pair<double, int>> &AKeyed, TDays &ADays, TPositions &APositions)
{
    if (AKeyed.empty())
        return false;
    double lo = AKeyed.front().first;
    double hi = lo;
    for (const auto &k : AKeyed) {
        if (!std::isfinite(k.first))
            return false;
        lo = std::min(lo, k.first);
        hi = std::max(hi, k.first);
    }
    const double span = hi - lo + 1;
    if (span > 4.0 * double(AKeyed.size()) + 4096)
        return false;
    std::vector<std::size_t> starts(std::size_t(span) + 1, 0);
    for (const auto &k : AKeyed)
        ++starts[std::size_t(k.first - lo) + 1];
    for (std::size_t d = 1; d < starts.size(); ++d)
        starts[d] += starts[d - 1];
    ADays.resize(AKeyed.size());
    APositions.resize(AKeyed.size());
    for (const auto &k : AKeyed) {
        const std::size_t at = starts[std::size_t(k.first - lo)]++;
        ADays[at] = k.first;
        APositions[at] = k.second;
    }
    return true;
}

// The first of 0 .. ACount - 1 for which AHolds is false, where it holds for a first run
// only: the halving of std::partition_point (and so of lower_bound and upper_bound).
template <typename THolds>
std::size_t FirstWhereNot(std::size_t ACount, THolds &&AHolds)
{
    std::size_t first = 0;
    std::size_t length = ACount;
    while (length > 0) {
        const std::size_t half = length >> 1;
        if (AHolds(first + half)) {
            first += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    return first;
}

// Row positions in ascending order; a bucket of a series holds many, so by radix.
void SortPositions(std::vector<int> &APositions, std::vector<int> &AScratch)
{
    if (APositions.size() < 512 || std::is_sorted(APositions.begin(), APositions.end())) {
        if (!std::is_sorted(APositions.begin(), APositions.end()))
            std::sort(APositions.begin(), APositions.end());
        return;
    }
    const unsigned top = unsigned(*std::max_element(APositions.begin(), APositions.end()));
    AScratch.resize(APositions.size());
    constexpr unsigned Bits = 11;
    constexpr unsigned Mask = (1u << Bits) - 1;
    for (unsigned shift = 0; shift < 32 && (top >> shift) != 0; shift += Bits) {
        std::size_t counts[Mask + 2] = {};
        for (int p : APositions)
            ++counts[((unsigned(p) >> shift) & Mask) + 1];
        for (unsigned d = 1; d <= Mask + 1; ++d)
            counts[d] += counts[d - 1];
        for (int p : APositions)
            AScratch[counts[(unsigned(p) >> shift) & Mask]++] = p;
        APositions.swap(AScratch);
    }
}

// True when every row record has a date of ADateParam that is its time (the all-dates
// column reads the times themselves): rows in SortByTime's order then stand in day order,
// each with a date. Read once for the data and rows, on the threads.
bool RowTimesAreDates(TFinance *AFin, TKernelCaches &ACaches, const TParameter *ADateParam)
{
    const auto current = [AFin](const TKernelCaches::TRowTimes &r) {
        return r.DataGen == AFin->DataGeneration() && r.AllGen == AFin->All()->ContentGeneration() &&
            r.Records == AFin->Timons().size();
    };
    // Answers of older data or rows are never asked again.
    std::erase_if(ACaches.RowTimes, [&current](const TKernelCaches::TRowTimes &r) { return !current(r); });
    for (const TKernelCaches::TRowTimes &r : ACaches.RowTimes)
        if (r.Column == ADateParam)
            return r.AreDates;
    const std::vector<TDateTime> &dates = ADateParam->DateTimes();
    const bool allDates = dynamic_cast<const TParameterAllDates *>(ADateParam) != nullptr;
    // The kernel's row records, by their places: a cluster's rows are among them.
    const TTimonList &rows = AFin->Timons();
    const std::size_t blocks = (rows.size() + SeriesDaysBlock - 1) / SeriesDaysBlock;
    std::vector<char> same(blocks, 1);
    ParallelFor(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(rows.size(), (b + 1) * SeriesDaysBlock);
        // Written once for the block, as the day index's findings are.
        bool fits = true;
        for (std::size_t i = b * SeriesDaysBlock; i < end && fits; ++i) {
            const std::ptrdiff_t at = AFin->TimonPosition(rows[i]);
            fits = at >= 0 && std::size_t(at) < dates.size() && !std::isnan(rows[i]->Time) &&
                (allDates || dates[std::size_t(at)] == rows[i]->Time);
        }
        same[b] = fits ? 1 : 0;
    });
    const bool areDates = std::all_of(same.begin(), same.end(), [](char ASame) { return ASame != 0; });
    ACaches.RowTimes.push_back(
        {ADateParam, AFin->DataGeneration(), AFin->All()->ContentGeneration(), rows.size(), areDates});
    return areDates;
}

} // namespace

const TClusterDays *TMeasureEngine::SeriesDaysOf(TFinance *AFin, const TCluster *ACluster, const TParameter *ADateParam)
{
    const TKernelCacheGuard guard(AFin);
    TKernelCaches &c = *AFin->FCaches;
    if (c.SeriesScopes <= 0)
        return nullptr;
    for (const std::unique_ptr<TClusterDays> &d : c.SeriesDays)
        if (d->Cluster == ACluster && d->DateParam == ADateParam && d->ClusterGen == ACluster->ContentGeneration() &&
            d->DataGen == AFin->DataGeneration())
            return d.get();
    // Indexes of older data are never asked again.
    std::erase_if(c.SeriesDays,
                  [AFin](const std::unique_ptr<TClusterDays> &d) { return d->DataGen != AFin->DataGeneration(); });
    for (const std::unique_ptr<TClusterDays> &d : c.SeriesDays)
        if (!d->Ordered && d->DateParam == ADateParam &&
            std::equal(d->Rows.begin(), d->Rows.end(), ACluster->Timons().begin(), ACluster->Timons().end())) {
            d->Cluster = ACluster;
            d->ClusterGen = ACluster->ContentGeneration();
            return d.get();
        }
    auto index = std::make_unique<TClusterDays>();
    index->Cluster = ACluster;
    index->DateParam = ADateParam;
    index->ClusterGen = ACluster->ContentGeneration();
    index->DataGen = AFin->DataGeneration();
    const std::vector<TDateTime> &dates = ADateParam->DateTimes();
    const bool allDates = dynamic_cast<const TParameterAllDates *>(ADateParam) != nullptr;
    const TTimonList &rows = ACluster->Timons();
    // Like the plain walk, the rows end at the first one the column has no date for.
    // A row's Index comes from its record's address, as in the plain walk, so that only
    // the all-dates column reads the records; the dates are read scattered, by small
    // blocks on the threads, each fetched a few rows ahead.
    const std::size_t blocks = (rows.size() + SeriesDaysBlock - 1) / SeriesDaysBlock;
    std::vector<std::size_t> undated(blocks, rows.size());
    // The rows mostly stand in day order already: a first pass only says whether they do.
    std::vector<char> ordered(blocks, 1);
    std::vector<double> firstDay(blocks, 0), lastDay(blocks, 0);
    const auto read = [&](std::size_t b, auto &&AOnDay) {
        const std::size_t from = b * SeriesDaysBlock;
        const std::size_t end = std::min(rows.size(), from + SeriesDaysBlock);
        std::size_t i = from;
        WalkPositions(AFin, rows, from, end, allDates ? nullptr : &dates,
                      [&](const TTimon *t, std::ptrdiff_t APosition) {
                          const int at = APosition >= 0 ? int(APosition) : t->Index;
                          if (at < 0 || std::size_t(at) >= dates.size()) {
                              undated[b] = i;
                              return false;
                          }
                          AOnDay(i, DateOf(allDates ? t->Time : dates[std::size_t(at)]));
                          ++i;
                          return true;
                      });
    };
    // Rows the load found in time order need no pass to tell it when the dates are the times.
    const bool known = ACluster->RowsInTimeOrder() && RowTimesAreDates(AFin, c, ADateParam);
    // Each block's findings are kept on its thread and written once: the blocks' entries
    // share cache lines, which the threads would take from each other at every row.
    if (!known)
        ParallelFor(blocks, [&](std::size_t b) {
            double first = 0, last = 0;
            bool inOrder = true;
            read(b, [&](std::size_t i, double ADay) {
                if (i == b * SeriesDaysBlock)
                    first = ADay;
                else if (ADay < last)
                    inOrder = false;
                last = ADay;
            });
            firstDay[b] = first;
            lastDay[b] = last;
            ordered[b] = inOrder ? 1 : 0;
        });
    const std::size_t dated = blocks ? *std::min_element(undated.begin(), undated.end()) : 0;
    bool sorted = true;
    for (std::size_t b = 0; b < blocks && b * SeriesDaysBlock < dated; ++b)
        sorted = sorted && ordered[b] && (b == 0 || lastDay[b - 1] <= firstDay[b]);
    // The oldest indexes make room first; they lend this one their buffers, whose pages
    // are in memory already where fresh ones would be faulted in.
    std::size_t kept = sorted ? 0 : rows.size();
    for (const std::unique_ptr<TClusterDays> &d : c.SeriesDays)
        kept += d->Days.size();
    const std::size_t allowed = SeriesIndexesRowsPerAll * std::max<std::size_t>(AFin->All()->Timons().size(), 1);
    while (!c.SeriesDays.empty() && (c.SeriesDays.size() >= MaxSeriesIndexes || kept > allowed)) {
        TClusterDays &old = *c.SeriesDays.front();
        kept -= old.Days.size();
        if (!sorted && index->Days.capacity() < rows.size() && old.Days.capacity() >= rows.size())
            index->Days.swap(old.Days);
        if (!sorted && index->Rows.capacity() < rows.size() && old.Rows.capacity() >= rows.size())
            index->Rows.swap(old.Rows);
        c.SeriesDays.erase(c.SeriesDays.begin());
    }
    if (sorted) {
        index->Ordered = true;
        index->Dated = dated;
    } else {
        // By day, ties in the cluster's order.
        index->Days.resize(rows.size());
        index->Rows.assign(rows.begin(), rows.end());
        ParallelFor(blocks,
                    [&](std::size_t b) { read(b, [&](std::size_t i, double ADay) { index->Days[i] = ADay; }); });
        index->Days.resize(dated);
        std::vector<std::pair<double, int>> keyed(dated);
        for (std::size_t i = 0; i < dated; ++i)
            keyed[i] = {index->Days[i], int(i)};
        if (!CountDays(keyed, index->Days, index->Positions)) {
            std::sort(keyed.begin(), keyed.end());
            index->Positions.resize(dated);
            for (std::size_t i = 0; i < keyed.size(); ++i) {
                index->Days[i] = keyed[i].first;
                index->Positions[i] = keyed[i].second;
            }
        }
    }
    c.SeriesDays.push_back(std::move(index));
    return c.SeriesDays.back().get();
}

void TMeasureEngine::RefreshDateFilters(TFinance *AFin, const TFilter *ARatioFilter)
{
    const bool needed = (AFin->Filter() && AFin->Filter()->IsTimeUsedAndReloadNeeded()) ||
        (ARatioFilter && ARatioFilter->IsTimeUsedAndReloadNeeded());
    if (!needed)
        return;
    const TKernelCacheGuard guard(AFin);
    TKernelCaches &c = *AFin->FCaches;
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    // Masks that follow the periods only change when the periods (or the data) do.
    if (c.FiltersRead && c.FilterDataGen == AFin->DataGeneration() && std::equal(bounds, bounds + 4, c.FilterBounds))
        return;
    AFin->ReadUserFilters();
    c.FiltersRead = true;
    std::copy(bounds, bounds + 4, c.FilterBounds);
    c.FilterDataGen = AFin->DataGeneration();
}

const TDateIndex &TMeasureEngine::DateIndexOf(TFinance *AFin, const TParameter *ADateParam)
{
    const TKernelCacheGuard guard(AFin);
    TDateIndex &index = AFin->FCaches->DateIndexes[ADateParam];
    const TTimonList &rows = AFin->All()->Timons();
    if (index.DataGen == AFin->DataGeneration() && index.AllGen == AFin->All()->ContentGeneration())
        return index;
    const std::vector<TDateTime> &dates = ADateParam->DateTimes();
    // The Index of a row from its record's address: the record is not read.
    const auto indexOf = [AFin](const TTimon *t) {
        const std::ptrdiff_t position = AFin->TimonPosition(t);
        return position >= 0 ? position : std::ptrdiff_t(t->Index);
    };
    const auto dated = [&](const TTimon *t) {
        const std::ptrdiff_t i = indexOf(t);
        return i >= 0 && std::size_t(i) < dates.size();
    };
    // The rows with a date in All's order, counted and then placed by blocks of rows.
    const std::size_t blocks = (rows.size() + RowBlock - 1) / RowBlock;
    std::vector<std::size_t> offsets(blocks + 1, 0);
    ParallelFor(blocks, [&](std::size_t b) {
        const std::size_t end = std::min(rows.size(), (b + 1) * RowBlock);
        offsets[b + 1] = std::size_t(
            std::count_if(rows.begin() + std::ptrdiff_t(b * RowBlock), rows.begin() + std::ptrdiff_t(end), dated));
    });
    for (std::size_t b = 0; b < blocks; ++b)
        offsets[b + 1] += offsets[b];
    index.Days.resize(offsets[blocks]);
    index.Positions.resize(offsets[blocks]);
    ParallelFor(blocks, [&](std::size_t b) {
        std::size_t out = offsets[b];
        const std::size_t end = std::min(rows.size(), (b + 1) * RowBlock);
        for (std::size_t i = b * RowBlock; i < end; ++i) {
            const std::ptrdiff_t at = indexOf(rows[i]);
            if (at < 0 || std::size_t(at) >= dates.size())
                continue;
            index.Days[out] = DateOf(dates[std::size_t(at)]);
            index.Positions[out] = int(i);
            ++out;
        }
    });
    // Often already in date order; otherwise a pair sort keeps ties in All's order.
    if (!std::is_sorted(index.Days.begin(), index.Days.end())) {
        std::vector<std::pair<double, int>> keyed(index.Days.size());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            keyed[i] = {index.Days[i], index.Positions[i]};
        std::sort(keyed.begin(), keyed.end());
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            index.Days[i] = keyed[i].first;
            index.Positions[i] = keyed[i].second;
        }
    }
    index.DataGen = AFin->DataGeneration();
    index.AllGen = AFin->All()->ContentGeneration();
    return index;
}

void TMeasureEngine::FillPeriodMask(TFinance *AFin, const TParameter *ADateParam, const double ABounds[4],
                                    std::vector<quint8> &ABits)
{
    const double days[4] = {DateOf(ABounds[0]), DateOf(ABounds[1]), DateOf(ABounds[2]), DateOf(ABounds[3])};
    const std::vector<TDateTime> &dates = ADateParam->DateTimes();
    const bool allDates = dynamic_cast<const TParameterAllDates *>(ADateParam) != nullptr;
    const TTimonList &records = AFin->Timons();
    ABits.resize(records.size());
    ParallelFor((records.size() + RowBlock - 1) / RowBlock, [&](std::size_t b) {
        const std::size_t end = std::min(records.size(), (b + 1) * RowBlock);
        for (std::size_t i = b * RowBlock; i < end; ++i)
            ABits[i] = RowPeriodBits(records[i], dates, allDates, days);
    });
}

const std::vector<quint8> &TMeasureEngine::PeriodMaskOf(TFinance *AFin, const TParameter *ADateParam,
                                                        const double ABounds[4])
{
    const TKernelCacheGuard guard(AFin);
    TPeriodMask &mask = AFin->FCaches->PeriodMask;
    if (mask.DateParam == ADateParam && mask.DataGen == AFin->DataGeneration() &&
        std::equal(ABounds, ABounds + 4, mask.Bounds))
        return mask.Bits;
    FillPeriodMask(AFin, ADateParam, ABounds, mask.Bits);
    mask.AnyNoDate = -1;
    mask.MostTaken = -1;
    mask.DateParam = ADateParam;
    mask.DataGen = AFin->DataGeneration();
    std::copy(ABounds, ABounds + 4, mask.Bounds);
    return mask.Bits;
}

// ---- The one walk ---------------------------------------------------------------------------------

// The masks a row must pass besides its period: the kernel's filter, the temporary
// filter and the ratio's own filter of each period, read by the row's Index.
struct TRowMasks
{
    const std::vector<quint8> *Kernel = nullptr;
    const std::vector<quint8> *Temp = nullptr;
    const std::vector<quint8> *Cur = nullptr;
    const std::vector<quint8> *Base = nullptr;

    static TRowMasks Of(const TFinance *AFin, const TFilter *ARatioFilter, TRatioPeriod APeriod)
    {
        TRowMasks masks;
        masks.Kernel = AFin->Filter() ? &AFin->Filter()->Filter() : nullptr;
        masks.Temp = AFin->FilterTemp() ? &AFin->FilterTemp()->Filter() : nullptr;
        masks.Cur = ARatioFilter ? &ARatioFilter->MaskFor(APeriod) : nullptr;
        masks.Base = ARatioFilter ? &ARatioFilter->MaskFor(TRatioPeriod::Base) : nullptr;
        return masks;
    }
    static bool Passes(const std::vector<quint8> *AMask, int AIndex)
    {
        return !AMask || (AIndex >= 0 && std::size_t(AIndex) < AMask->size() && (*AMask)[std::size_t(AIndex)] != 0);
    }
    bool Admits(int AIndex, bool ACur) const
    {
        return Passes(Kernel, AIndex) && Passes(Temp, AIndex) && Passes(ACur ? Cur : Base, AIndex);
    }
};

// The days a period mask was made for, with its date column's dates, where every row
// record's time is its date there (RowTimesAreDates): the rows of a cluster that stand in
// time order then hold each period's rows as one run of their list, found by halving.
struct TMaskDays
{
    const std::vector<TDateTime> *Dates = nullptr;
    double Days[4] = {0, 0, 0, 0};
};

// The days of ADateParam's mask by ABounds where its dates are the rows' times; none
// otherwise (the all-dates column's bits read the times, not its dates).
std::optional<TMaskDays> MaskDaysOf(TFinance *AFin, const TParameter *ADateParam, const double ABounds[4])
{
    if (!ADateParam || dynamic_cast<const TParameterAllDates *>(ADateParam))
        return std::nullopt;
    {
        const TKernelCacheGuard guard(AFin);
        if (!RowTimesAreDates(AFin, *TMeasureEngine::CachesOf(AFin), ADateParam))
            return std::nullopt;
    }
    TMaskDays days;
    days.Dates = &ADateParam->DateTimes();
    for (int k = 0; k < 4; ++k)
        days.Days[k] = DateOf(ABounds[k]);
    return days;
}

// Whether a period takes most of the rows of AMask, which a plain walk asks once before
// its clusters (AValueWithBits): counted once for the kernel's mask.
bool MostRowsTaken(TFinance *AFin, const std::vector<quint8> &AMask)
{
    const auto count = [&AMask] {
        const auto taken =
            std::count_if(AMask.begin(), AMask.end(), [](quint8 b) { return (b & (RowInCur | RowInBase)) != 0; });
        return std::size_t(taken) * 2 > AMask.size() ? 1 : 0;
    };
    const TKernelCacheGuard guard(AFin);
    TPeriodMask &kept = TMeasureEngine::KernelPeriodMask(AFin);
    if (&AMask != &kept.Bits)
        return count() != 0;
    if (kept.MostTaken < 0)
        kept.MostTaken = count();
    return kept.MostTaken != 0;
}

// The places in ARows (in time order, every row a kernel record with a date) of the rows
// of each period by ADays, as RowPeriodBits places them: [from, to) of the current
// period in ARuns[0], of the base period in ARuns[1] (a bound NaN takes every row as far
// as the other bound: the bits then decide). False where a row's date is out of reach.
bool PeriodRuns(const TTimonStore::TPositions &APositionOf, const TRowHandle *AHandles, std::size_t ACount,
                const TMaskDays &ADays, std::pair<std::size_t, std::size_t> ARuns[2])
{
    const std::vector<TDateTime> &dates = *ADays.Dates;
    bool reached = ACount > 0;
    const auto dayAt = [&](std::size_t AAt) {
        const std::ptrdiff_t position = APositionOf(AHandles[AAt]);
        if (position < 0 || std::size_t(position) >= dates.size()) {
            reached = false;
            return 0.0;
        }
        return DateOf(dates[std::size_t(position)]);
    };
    if (!reached)
        return false;
    // The first and last rows' days say most runs: a period over all of a cluster's
    // rows, or over none of them (the base period before its first row).
    const double firstDay = dayAt(0);
    const double lastDay = dayAt(ACount - 1);
    for (int k = 0; k < 2; ++k) {
        const double from = ADays.Days[2 * k], to = ADays.Days[2 * k + 1];
        if (lastDay < from || to < firstDay) {
            ARuns[k] = {0, 0};
            continue;
        }
        const std::size_t first =
            !(firstDay < from) ? 0 : FirstWhereNot(ACount, [&](std::size_t i) { return dayAt(i) < from; });
        const std::size_t last =
            !(to < lastDay) ? ACount : FirstWhereNot(ACount, [&](std::size_t i) { return !(to < dayAt(i)); });
        ARuns[k] = {first, std::max(first, last)};
    }
    return reached;
}

// Halving reads a few rows at random where a walk reads them all in turn: below this
// many rows the runs are not looked for.
constexpr std::size_t PeriodRunsFrom = 32;

// Count, sum and extremes of plain rows by their Index in the sum column's values, as
// Accumulate adds them without a unique-by or text column. A row the values do not
// reach fails the walk (the calculation then reports it, the column totals leave the
// cluster to it).
// (TRun takes each row's number: a plain run adds it up, a block's picked run keeps it.)
template <typename TRun>
struct TValueSink
{
    const std::vector<double> *Values = nullptr;
    TRun Cur, Base;
    bool Failed = false;
    int FailedAt = 0;

    bool Add(bool ACur, int AIndex)
    {
        double value = NoValue;
        if (Values) {
            if (AIndex < 0 || std::size_t(AIndex) >= Values->size()) {
                Failed = true;
                FailedAt = AIndex;
                return false;
            }
            value = (*Values)[std::size_t(AIndex)];
        }
        (ACur ? Cur : Base).Add(value);
        return true;
    }
};

struct TPlainSink : TValueSink<TPlainRun>
{
    explicit TPlainSink(const std::vector<double> *AValues) { Values = AValues; }
};

// The rows of one calculation: every row of the plan's current and base period that
// passes the masks goes to an adder, add(ACur, row, index), each period in its own row
// order. Every aggregate of the engine comes from here. The walk goes through runs of
// rows: ARun(count, range) walks a run of count rows, range(from, to, add) its rows
// from .. to - 1 into add, false when add (or the run) ended the walk; ARun returns
// false for a walk ended.
template <typename TRun>
void WalkPlanBy(TFinance *AFin, TCluster *ACluster, const TCalcPlan &APlan, const TRowMasks &AMasks,
                const TGatherInputs *AInputs, const std::vector<double> *AValues, TRun &&ARun, bool *AByRuns = nullptr)
{
    const bool needCur = APlan.NeedCur;
    const bool needBase = APlan.NeedBase;
    TParameter *dateParam = APlan.DateParam;
    const double *bounds = APlan.Bounds;
    const TGatherInputs::TColumn *ready = AInputs ? AInputs->Of(dateParam) : nullptr;
    bool going = true;
    // The rows of AList into the current or base period, in the list's order; a row's
    // Index comes from its record's address where the walk has it.
    const auto addRows = [&](const TTimonList &AList, bool ACur) {
        if (!going)
            return;
        going = ARun(AList.size(), [&](std::size_t AFrom, std::size_t ATo, auto &&AAdd) {
            return WalkPositions(AFin, AList, AFrom, ATo, AValues, [&](const TTimon *t, std::ptrdiff_t APosition) {
                const int index = APosition >= 0 ? int(APosition) : t->Index;
                return !AMasks.Admits(index, ACur) || AAdd(ACur, t, index);
            });
        });
    };

    switch (APlan.Mode) {
    case TRowMode::NoDate:
        if (needCur)
            addRows(ACluster->Timons(), true);
        break;
    case TRowMode::ClusterRows:
        if (needCur)
            addRows(ACluster->Timons(), true);
        if (needBase)
            addRows(ACluster->Timons(), false);
        break;
    case TRowMode::PeriodRows:
        if (needCur)
            addRows(ACluster->Timons(), true);
        if (needBase)
            addRows(static_cast<TPeriodTimes *>(ACluster)->TimonsBase(), false);
        break;
    case TRowMode::AllByDate: {
        // The rows of each period come from a day index, then go in All's order.
        const TDateIndex &index = ready && ready->Index ? *ready->Index : TMeasureEngine::DateIndexOf(AFin, dateParam);
        const TTimonList &rows = AFin->All()->Timons();
        std::vector<int> positions;
        TTimonList picked;
        const auto collect = [&](double AFrom, double ATo) {
            positions.clear();
            picked.clear();
            const double from = DateOf(AFrom);
            const double to = DateOf(ATo);
            if (!(from <= to))
                return;
            const auto lo = std::lower_bound(index.Days.begin(), index.Days.end(), from);
            const auto hi = std::upper_bound(index.Days.begin(), index.Days.end(), to);
            positions.assign(index.Positions.begin() + (lo - index.Days.begin()),
                             index.Positions.begin() + (hi - index.Days.begin()));
            // In day order, ties in All's order: one day is in All's order already.
            if (!std::is_sorted(positions.begin(), positions.end()))
                std::sort(positions.begin(), positions.end());
            picked.reserve(positions.size());
            for (int p : positions)
                picked.push_back(rows[std::size_t(p)]);
        };
        if (needCur) {
            collect(bounds[0], bounds[1]);
            addRows(picked, true);
        }
        if (needBase) {
            collect(bounds[2], bounds[3]);
            addRows(picked, false);
        }
        break;
    }
    case TRowMode::ClusterByDate: {
        if (!dateParam->HasDateTimes())
            break;
        if (const TClusterDays *index = AInputs ? nullptr : TMeasureEngine::SeriesDaysOf(AFin, ACluster, dateParam)) {
            // A series bucket reads only its own days of the cluster's day index.
            const bool allDates = dynamic_cast<const TParameterAllDates *>(dateParam) != nullptr;
            const TTimonList &rows = ACluster->Timons();
            std::vector<int> positions;
            std::vector<int> scratch;
            const std::vector<TDateTime> &dates = dateParam->DateTimes();
            // The day of the cluster's row AAt, as the index was made from.
            const auto dayAt = [&](std::size_t AAt) {
                const TTimon *t = rows[AAt];
                const std::ptrdiff_t position = AFin->TimonPosition(t);
                const int at = position >= 0 ? int(position) : t->Index;
                return DateOf(allDates ? t->Time : dates[std::size_t(at)]);
            };
            const auto walk = [&](double AFrom, double ATo, bool ACur) {
                const double to = DateOf(ATo);
                std::size_t from = 0, until = 0;
                if (index->Ordered) {
                    // By halving over the rows themselves, as over a list of their days.
                    const double first = DateOf(AFrom);
                    from = allDates ? 0 : FirstWhereNot(index->Dated, [&](std::size_t i) { return dayAt(i) < first; });
                    until = FirstWhereNot(index->Dated, [&](std::size_t i) { return !(to < dayAt(i)); });
                } else {
                    const auto lo = allDates ? index->Days.begin()
                                             : std::lower_bound(index->Days.begin(), index->Days.end(), DateOf(AFrom));
                    const auto hi = std::upper_bound(index->Days.begin(), index->Days.end(), to);
                    from = std::size_t(lo - index->Days.begin());
                    until = std::size_t(hi - index->Days.begin());
                }
                // A bucket that ends before it starts holds no row.
                until = std::max(until, from);
                // A row's Index from its record's address, as in the plain walk.
                const auto admit = [&](auto &&AAdd, const TTimon *t, std::ptrdiff_t APosition) {
                    const int at = APosition >= 0 ? int(APosition) : t->Index;
                    return !AMasks.Admits(at, ACur) || AAdd(ACur, t, at);
                };
                // Rows in day order: the bucket is a run of the cluster's rows.
                if (index->Ordered || index->Positions.empty())
                    return ARun(until - from, [&](std::size_t AFrom, std::size_t ATo, auto &&AAdd) {
                        return WalkPositions(
                            AFin, rows, from + AFrom, from + ATo, AValues,
                            [&](const TTimon *t, std::ptrdiff_t APosition) { return admit(AAdd, t, APosition); });
                    });
                const int *first = index->Positions.data() + from;
                const int *last = index->Positions.data() + until;
                if (!std::is_sorted(first, last)) {
                    positions.assign(first, last);
                    SortPositions(positions, scratch);
                    first = positions.data();
                    last = first + positions.size();
                }
                return ARun(std::size_t(last - first), [&](std::size_t AFrom, std::size_t ATo, auto &&AAdd) {
                    constexpr std::size_t Ahead = 16;
                    for (std::size_t k = AFrom; k < ATo; ++k) {
                        if (AValues && k + Ahead < ATo) {
                            const std::ptrdiff_t ahead = AFin->TimonPosition(rows[std::size_t(first[k + Ahead])]);
                            if (ahead >= 0 && std::size_t(ahead) < AValues->size())
                                __builtin_prefetch(AValues->data() + ahead);
                        }
                        const TTimon *t = rows[std::size_t(first[k])];
                        if (!admit(AAdd, t, AFin->TimonPosition(t)))
                            return false;
                    }
                    return true;
                });
            };
            if (needCur && !walk(bounds[0], bounds[1], true))
                break;
            if (needBase)
                walk(bounds[2], bounds[3], false);
            break;
        }
        const std::vector<TDateTime> &dates = dateParam->DateTimes();
        const std::vector<quint8> &mask =
            ready && ready->Mask ? *ready->Mask : TMeasureEngine::PeriodMaskOf(AFin, dateParam, bounds);
        // One pass for both periods: each still takes its rows in the cluster's order.
        // A row's periods come from the mask by the record's address, so only the rows
        // of a period are read; the walk ends at the first row the column has no date for.
        const TTimonList &rows = ACluster->Timons();
        // The rows AFirst .. AFirst + ACount - 1 into the periods asked.
        const auto walkRows = [&](std::size_t AFirst, std::size_t ACount, bool ACur, bool ABase) {
            return ARun(ACount, [&, AFirst, ACur, ABase](std::size_t AFrom, std::size_t ATo, auto &&AAdd) {
                // Only a row the mask does not reach reads the bounds' days: a column of a
                // million clusters walks them all with the mask. Each run (a block on its
                // thread) works them out for itself.
                bool allDates = false;
                double days[4] = {0, 0, 0, 0};
                bool daysMade = false;
                const auto bitsOf = [&](const TTimon *t) {
                    if (!daysMade) {
                        allDates = dynamic_cast<const TParameterAllDates *>(dateParam) != nullptr;
                        for (int k = 0; k < 4; ++k)
                            days[k] = DateOf(bounds[k]);
                        daysMade = true;
                    }
                    return RowPeriodBits(t, dates, allDates, days);
                };
                // The bits are fetched ahead too: the rows lie all over the mask.
                const TFetchAhead ahead{AValues, &mask};
                return WalkPositions(AFin, rows, AFirst + AFrom, AFirst + ATo, ahead,
                                     [&](const TTimon *t, std::ptrdiff_t APosition) {
                                         const bool known = APosition >= 0 && std::size_t(APosition) < mask.size();
                                         const quint8 bits = known ? mask[std::size_t(APosition)] : bitsOf(t);
                                         if (bits & RowNoDate)
                                             return false;
                                         const bool inCur = (bits & RowInCur) && ACur;
                                         const bool inBase = (bits & RowInBase) && ABase;
                                         if (!inCur && !inBase)
                                             return true;
                                         const int index = known ? int(APosition) : t->Index;
                                         if (inCur && AMasks.Admits(index, true) && !AAdd(true, t, index))
                                             return false;
                                         if (inBase && AMasks.Admits(index, false) && !AAdd(false, t, index))
                                             return false;
                                         return true;
                                     });
            });
        };
        // Rows in time order by the kernel's mask (whose share of rows is counted once),
        // where the periods take few of them: only each period's run of the rows, one
        // period after the other (AByRuns says so). The mask is of the plan's column and
        // bounds, as the bits read above.
        std::pair<std::size_t, std::size_t> runs[2];
        std::optional<TMaskDays> maskDays;
        if (AByRuns && rows.size() >= PeriodRunsFrom && ACluster->RowsInTimeOrder() &&
            &mask == &TMeasureEngine::KernelPeriodMask(AFin).Bits && !MostRowsTaken(AFin, mask))
            maskDays = MaskDaysOf(AFin, dateParam, bounds);
        if (maskDays && PeriodRuns(AFin->TimonPositions(), rows.Handles(), rows.size(), *maskDays, runs)) {
            *AByRuns = true;
            if (needCur && !walkRows(runs[0].first, runs[0].second - runs[0].first, true, false))
                break;
            if (needBase)
                walkRows(runs[1].first, runs[1].second - runs[1].first, false, true);
            break;
        }
        walkRows(0, rows.size(), needCur, needBase);
        break;
    }
    case TRowMode::None:
        break;
    }
}

// The same with every run walked whole by one adder, on the calling thread.
template <typename TAdd>
void WalkPlan(TFinance *AFin, TCluster *ACluster, const TCalcPlan &APlan, const TRowMasks &AMasks,
              const TGatherInputs *AInputs, const std::vector<double> *AValues, TAdd &&AAdd)
{
    WalkPlanBy(AFin, ACluster, APlan, AMasks, AInputs, AValues,
               [&AAdd](std::size_t ACount, auto &&ARange) { return ARange(std::size_t(0), ACount, AAdd); });
}

// What one period of a block picked: the rows admitted, their numbers in the run's order
// (a sum adds them in that order after the blocks) and the extremes, which the block
// finds as the walk would.
struct TPickedRun
{
    int Count = 0;
    std::vector<double> Values;
    double Min = 0, Max = 0;
    // A number that compares with nothing: the extremes then follow the walk's order.
    bool Unordered = false;

    void Reset()
    {
        Count = 0;
        Values.clear();
        Unordered = false;
    }
    void Add(double AValue)
    {
        ++Count;
        if (AValue == NoValue)
            return;
        if (Values.empty()) {
            Min = Max = AValue;
        } else {
            if (AValue > Max)
                Max = AValue;
            if (AValue < Min)
                Min = AValue;
        }
        Unordered = Unordered || std::isnan(AValue);
        Values.push_back(AValue);
    }
    void AddTo(TPlainRun &ARun) const
    {
        if (Unordered) {
            for (double v : Values)
                ARun.Add(v);
            ARun.Count += Count - int(Values.size());
            return;
        }
        ARun.Count += Count;
        if (Values.empty())
            return;
        double sum = ARun.Sum;
        for (double v : Values)
            sum += v;
        ARun.Sum = sum;
        if (ARun.First) {
            ARun.Min = Min;
            ARun.Max = Max;
            ARun.First = false;
        } else {
            if (Max > ARun.Max)
                ARun.Max = Max;
            if (Min < ARun.Min)
                ARun.Min = Min;
        }
    }
};

// What one block of a run of the plain walk picked, read as the sink reads a row.
struct TPlainBlock : TValueSink<TPickedRun>
{
    // The block ended the walk (at a row without a date, or at a failure).
    bool Ended = false;

    void Reset()
    {
        Cur.Reset();
        Base.Reset();
        Failed = Ended = false;
    }
    bool operator()(bool ACur, const TTimon *, int AIndex) { return Add(ACur, AIndex); }
    // Adds what the block picked to ASink as the sink would have taken it row by row.
    void AddTo(TPlainSink &ASink) const
    {
        Cur.AddTo(ASink.Cur);
        Base.AddTo(ASink.Base);
        if (Failed) {
            ASink.Failed = true;
            ASink.FailedAt = FailedAt;
        }
    }
};

// A run of ARows rows goes to the threads in blocks; the pool is asked only for a long
// run (a batch walks a million short ones).
bool RunGoesToThreads(std::size_t ARows)
{
    return ARows >= 2 * std::max<std::size_t>(ZkEngine::GatherBlockRows(), 1) && ParallelThreads() >= 2;
}

// Walks the plan's rows into ASink; long runs go to the threads in blocks of
// GatherBlockRows rows, a few rounds of blocks at a time (so that the numbers picked
// stay few), and are added to the sink in the run's order.
void WalkPlainOnThreads(TFinance *AFin, TCluster *ACluster, const TCalcPlan &APlan, const TRowMasks &AMasks,
                        const TGatherInputs *AInputs, const std::vector<double> *AValues, TPlainSink &ASink)
{
    const std::size_t blockRows = std::max<std::size_t>(ZkEngine::GatherBlockRows(), 1);
    std::vector<TPlainBlock> blocks;
    const auto add = [&ASink](bool ACur, const TTimon *, int AIndex) { return ASink.Add(ACur, AIndex); };
    const auto run = [&](std::size_t ACount, auto &&ARange) {
        if (!RunGoesToThreads(ACount))
            return bool(ARange(std::size_t(0), ACount, add));
        const std::size_t threads = std::size_t(ParallelThreads());
        const std::size_t count = (ACount + blockRows - 1) / blockRows;
        const std::size_t round = std::min(count, threads * 4);
        blocks.resize(std::max(blocks.size(), round));
        for (std::size_t first = 0; first < count; first += round) {
            const std::size_t size = std::min(round, count - first);
            ParallelFor(size, [&](std::size_t b) {
                TPlainBlock &block = blocks[b];
                block.Reset();
                block.Values = AValues;
                const std::size_t from = (first + b) * blockRows;
                block.Ended = !ARange(from, std::min(ACount, from + blockRows), block);
            });
            for (std::size_t b = 0; b < size; ++b) {
                blocks[b].AddTo(ASink);
                if (blocks[b].Ended)
                    return false;
            }
        }
        return true;
    };
    bool byRuns = false;
    WalkPlanBy(AFin, ACluster, APlan, AMasks, AInputs, AValues, run, &byRuns);
    // The row a failed walk names is the first of the one pass, which the runs, one
    // period after the other, need not meet first.
    if (byRuns && ASink.Failed) {
        ASink = TPlainSink(AValues);
        WalkPlanBy(AFin, ACluster, APlan, AMasks, AInputs, AValues, run);
    }
}

// WalkPlanBy's walk of a cluster's rows by the period mask into a plain sink, row by
// row on this thread, as one loop without the general walk's steps: a batch walks a
// million small clusters, and a column's totals each of its clusters. False (the sink
// then holds part of the rows) at a row the mask does not reach, which only the general
// walk places; a row without its value fails the sink as there.
// With ADays (the rows in time order) only each period's run of the rows is walked.
template <bool AFiltered, bool AValued>
bool WalkPlainByMaskAs(const TFinance *AFin, const TTimonList &ARows, const std::vector<quint8> &AMask,
                       const TRowMasks &AMasks, bool ANeedCur, bool ANeedBase, TPlainSink &ASink, bool AValueWithBits,
                       const TMaskDays *ADays)
{
    // A row's period bits are fetched this far ahead, and its value, when the bits say a
    // period takes it, half as far: where most rows lie in neither period, fetching every
    // row's value filled the waits for memory with values no period reads. Where a period
    // takes most rows (AValueWithBits) the value goes with the bits: fetched after them,
    // the lines asked for at once outnumber what the core keeps in flight.
    constexpr std::size_t Ahead = 16;
    constexpr std::size_t ValueAhead = Ahead / 2;
    const quint8 *bits = AMask.data();
    const std::size_t bitCount = AMask.size();
    const double *values = AValued ? ASink.Values->data() : nullptr;
    const std::size_t valueCount = AValued ? ASink.Values->size() : 0;
    std::ptrdiff_t ahead[Ahead];
    const TTimonStore::TPositions positionOf = AFin->TimonPositions();
    const TRowHandle *handles = ARows.Handles();
    // The rows AFrom .. ATo - 1 into the periods asked; false at a row the mask does not
    // reach, and in a period's run (ARun) at a row without a date, which no run holds.
    const auto walk = [&](std::size_t AFrom, std::size_t ATo, bool ACur, bool ABase, bool AWithBits, bool ARun) {
        const quint8 taken = quint8((ACur ? RowInCur : 0) | (ABase ? RowInBase : 0));
        const auto look = [&](std::size_t AAt) {
            const std::ptrdiff_t position = positionOf(handles[AAt]);
            if (AValued && AWithBits && position >= 0 && std::size_t(position) < valueCount)
                __builtin_prefetch(values + position);
            if (position >= 0 && std::size_t(position) < bitCount)
                __builtin_prefetch(bits + position);
            ahead[AAt % Ahead] = position;
        };
        const bool valueAfterBits = AValued && !AWithBits;
        const auto lookAtValue = [&](std::size_t AAt) {
            const std::ptrdiff_t position = ahead[AAt % Ahead];
            if (position >= 0 && std::size_t(position) < bitCount && std::size_t(position) < valueCount &&
                (bits[position] & taken))
                __builtin_prefetch(values + position);
        };
        for (std::size_t k = AFrom; k < ATo && k < AFrom + Ahead; ++k)
            look(k);
        if (valueAfterBits)
            for (std::size_t k = AFrom; k < ATo && k < AFrom + ValueAhead; ++k)
                lookAtValue(k);
        for (std::size_t k = AFrom; k < ATo; ++k) {
            const std::ptrdiff_t position = ahead[k % Ahead];
            if (valueAfterBits && k + ValueAhead < ATo)
                lookAtValue(k + ValueAhead);
            if (k + Ahead < ATo)
                look(k + Ahead);
            if (position < 0 || std::size_t(position) >= bitCount)
                return false;
            const quint8 rowBits = bits[position];
            if (rowBits & RowNoDate)
                return !ARun;
            const int index = int(position);
            if ((rowBits & RowInCur) && ACur && (!AFiltered || AMasks.Admits(index, true)) && !ASink.Add(true, index))
                return true;
            if ((rowBits & RowInBase) && ABase && (!AFiltered || AMasks.Admits(index, false)) &&
                !ASink.Add(false, index))
                return true;
        }
        return true;
    };
    const std::size_t count = ARows.size();
    std::pair<std::size_t, std::size_t> runs[2];
    if (!ADays || count < PeriodRunsFrom)
        return walk(0, count, ANeedCur, ANeedBase, AValueWithBits, false);
    if (!PeriodRuns(positionOf, handles, count, *ADays, runs))
        return false;
    // Each period in the rows' order, as the one pass takes them.
    if (ANeedCur) {
        if (!walk(runs[0].first, runs[0].second, true, false, true, true))
            return false;
        if (ASink.Failed)
            return true;
    }
    if (ANeedBase && !walk(runs[1].first, runs[1].second, false, true, true, true))
        return false;
    return true;
}

bool WalkPlainByMask(const TFinance *AFin, const TTimonList &ARows, const std::vector<quint8> &AMask,
                     const TRowMasks &AMasks, bool ANeedCur, bool ANeedBase, TPlainSink &ASink, bool AValueWithBits,
                     const TMaskDays *ADays = nullptr)
{
    const bool filtered = AMasks.Kernel || AMasks.Temp || AMasks.Cur || AMasks.Base;
    const auto walk = [&](auto AFilteredTag, auto AValuedTag) {
        return WalkPlainByMaskAs<decltype(AFilteredTag)::value, decltype(AValuedTag)::value>(
            AFin, ARows, AMask, AMasks, ANeedCur, ANeedBase, ASink, AValueWithBits, ADays);
    };
    if (filtered)
        return ASink.Values ? walk(std::true_type(), std::true_type()) : walk(std::true_type(), std::false_type());
    return ASink.Values ? walk(std::false_type(), std::true_type()) : walk(std::false_type(), std::false_type());
}

void TMeasureEngine::Gather(TCluster *ACluster, TRatio *ARatio, const TEvalArgs &AArgs, const TCalcPlan &APlan,
                            const TGatherInputs *AInputs, TAggregates &AOut)
{
    TFinance *fin = ACluster->Fin();
    TAggregates &agg = AOut;
    agg.Cur = agg.Base = agg.Cur2 = agg.Base2 = TCashPeriod(fin);
    agg.Plain = false;

    TParameter *sumParam = ARatio->SumParameter();
    TParameter *sumParam2 = ARatio->UserSumParameter2();
    TParameter *uniqueBy = ARatio->UniqueByColumn();
    TParameter *textColumn = TextModeOf(ARatio);
    const TRowMasks masks = TRowMasks::Of(fin, AArgs.Filter, AArgs.Period);
    const std::vector<double> *values =
        sumParam && sumParam->ParameterType() == TParameterType::ptNumerical ? &sumParam->Values() : nullptr;

    // Without a unique-by or text column, a second sum or a column that is no number,
    // rows only count, add up and move the extremes.
    if (!uniqueBy && !textColumn && !sumParam2 && (!sumParam || values)) {
        // While a series runs, a bucket walked for one line is not walked again for the
        // next: the walk is kept under everything it reads.
        TKernelCaches &caches = *fin->FCaches;
        const bool series = !AInputs && !APlan.Keep && caches.SeriesScopes > 0;
        TAggregateKey key;
        if (series) {
            key.Cluster = ACluster;
            key.ClusterGen = ACluster->ContentGeneration();
            key.DateParam = APlan.DateParam;
            key.SumParam = values ? sumParam : nullptr;
            key.StampFiltersAndData(fin, AArgs.Filter);
            key.AllGen = fin->All()->ContentGeneration();
            key.Mode = int(APlan.Mode) | (APlan.NeedCur ? 1 << 8 : 0) | (APlan.NeedBase ? 1 << 9 : 0) |
                (int(AArgs.Period) << 10);
            std::copy(APlan.Bounds, APlan.Bounds + 4, key.Bounds);
            if (const auto found = caches.SeriesWalks.find(key); found != caches.SeriesWalks.end()) {
                found->second.first.StoreIn(agg.Cur);
                found->second.second.StoreIn(agg.Base);
                agg.Plain = true;
                return;
            }
        }
        TPlainSink sink(values);
        WalkPlainOnThreads(fin, ACluster, APlan, masks, AInputs, values, sink);
        if (sink.Failed)
            ColumnValueAt(sumParam, ARatio, sink.FailedAt); // raises
        sink.Cur.StoreIn(agg.Cur);
        sink.Base.StoreIn(agg.Base);
        agg.Plain = true;
        if (series) {
            if (caches.SeriesWalks.size() >= MaxSeriesWalks)
                caches.SeriesWalks.clear();
            caches.SeriesWalks.emplace(key, std::pair{sink.Cur, sink.Base});
        }
        return;
    }

    // Extremes start with the first value of each aggregate: a leading blank cell or
    // a row without a unique key would otherwise leave 0 as the minimum or maximum.
    struct TFirst
    {
        bool Value = true, Value2 = true;
    } firstCur, firstBase;
    WalkPlan(fin, ACluster, APlan, masks, AInputs, values, [&](bool ACur, const TTimon *t, int AIndex) {
        TCashPeriod &period = ACur ? agg.Cur : agg.Base;
        TCashPeriod &period2 = ACur ? agg.Cur2 : agg.Base2;
        TFirst &first = ACur ? firstCur : firstBase;
        const double value = sumParam ? ColumnValueAt(sumParam, ARatio, AIndex) : NoValue;
        if (Accumulate(period, first.Value, fin, uniqueBy, textColumn, t, value))
            first.Value = false;
        if (sumParam2 &&
            Accumulate(period2, first.Value2, fin, uniqueBy, textColumn, t, ColumnValueAt(sumParam2, ARatio, AIndex)))
            first.Value2 = false;
        return true;
    });
}

bool TMeasureEngine::HoldsAllsRows(TFinance *AFin, const TCluster *ACluster)
{
    const TCluster *all = AFin->All();
    if (!all || ACluster == all || ACluster->Timons().empty() || ACluster->Timons().size() != all->Timons().size())
        return false;
    constexpr std::size_t MaxSameAsAll = 16;
    TKernelCaches &caches = *AFin->FCaches;
    const quint64 gen = ACluster->ContentGeneration(), allGen = all->ContentGeneration();
    {
        const TKernelCacheGuard guard(AFin);
        for (const TKernelCaches::TSameAsAll &known : caches.SameAsAll)
            if (known.Cluster == ACluster && known.ClusterGen == gen && known.AllGen == allGen)
                return known.Same;
    }
    const TTimonList &rows = ACluster->Timons(), &allRows = all->Timons();
    const bool same = std::equal(rows.Handles(), rows.Handles() + rows.size(), allRows.Handles());
    const TKernelCacheGuard guard(AFin);
    if (caches.SameAsAll.size() >= MaxSameAsAll)
        caches.SameAsAll.erase(caches.SameAsAll.begin());
    caches.SameAsAll.push_back({ACluster, gen, allGen, same});
    return same;
}

TCalcPlan TMeasureEngine::PlanOf(TCluster *ACluster, const TRatio *ARatio, const TEvalArgs &AArgs, bool AIsSeries,
                                 bool ACacheAllowed)
{
    TFinance *fin = ACluster->Fin();
    TCalcPlan plan;
    double *bounds = plan.Bounds;
    TPeriodTimes *periodCluster = ZkEngine::PeriodClusterOf(ACluster);
    if (periodCluster && !AIsSeries) {
        bounds[0] = periodCluster->BeginDate();
        bounds[1] = periodCluster->EndDate();
        bounds[2] = periodCluster->BeginBase();
        bounds[3] = periodCluster->EndBase();
    } else {
        bounds[0] = fin->CurPeriodFrom();
        bounds[1] = fin->CurPeriodTo();
        bounds[2] = fin->BasePeriodFrom();
        bounds[3] = fin->BasePeriodTo();
    }

    TParameter *dateParam = ARatio->UserDateParameter() ? ARatio->UserDateParameter() : fin->ParameterTime();
    TRowMode mode = TRowMode::NoDate;
    if (dateParam) {
        const bool timeChanged = ARatio->UserDateParameter() || (AArgs.Filter && AArgs.Filter->IsTimeUsed());
        if (AArgs.Filter && AArgs.Filter->IsTimeUsedAndReloadNeeded())
            mode = TRowMode::ClusterRows;
        else if (periodCluster) {
            const bool special = dynamic_cast<TPeriodTimesSpecial *>(ACluster) != nullptr;
            if (!timeChanged && !AIsSeries && !special)
                mode = TRowMode::PeriodRows;
            else
                mode = dateParam->HasDateTimes() ? TRowMode::AllByDate : TRowMode::None;
        } else
            mode = TRowMode::ClusterByDate;
    }
    plan.Mode = mode;
    plan.DateParam = dateParam;
    // A series reads only the period its ratio shows; a table reads both.
    plan.NeedCur = !AIsSeries || AArgs.Period != TRatioPeriod::Base || ARatio->RatioType() == TRatioType::Text;
    plan.NeedBase = !AIsSeries || AArgs.Period != TRatioPeriod::Current;

    plan.Keep = !AIsSeries && ACacheAllowed && !ACluster->IsScoring();
    if (plan.Keep) {
        TAggregateKey &key = plan.Key;
        key.Cluster = ACluster;
        key.ClusterGen = ACluster->ContentGeneration();
        key.DateParam = dateParam;
        key.SumParam = ARatio->SumParameter();
        key.SumParam2 = ARatio->UserSumParameter2();
        key.DateParam2 = ARatio->UserDateParameter2();
        key.UniqueBy = ARatio->UniqueByColumn();
        key.TextColumn = TextModeOf(ARatio);
        key.StampFiltersAndData(fin, AArgs.Filter);
        key.AllGen = mode == TRowMode::AllByDate ? fin->All()->ContentGeneration() : 0;
        key.Mode = int(mode);
        key.CurAsBase = AArgs.Period == TRatioPeriod::Base && AArgs.Filter && AArgs.Filter->IsTimeUsed();
        std::copy(bounds, bounds + 4, key.Bounds);
        // Walked as All is walked (its rows in its order, by the same plan), such a cluster
        // (a period column's total, a column of one value) gives All's answers: kept once,
        // under All, instead of a second walk over every row.
        if (mode == TRowMode::ClusterByDate && HoldsAllsRows(fin, ACluster)) {
            key.Cluster = fin->All();
            key.ClusterGen = fin->All()->ContentGeneration();
        }
    }
    return plan;
}

QString TMeasureEngine::Calculate(TCluster *ACluster, TRatio *ARatio, const TEvalArgs &AArgs, double &AValue,
                                  bool AIsSeries, bool ACacheAllowed)
{
    const TActiveCalculation calculation{ARatio, ACluster, AArgs.Period, AArgs.DividedBy, AArgs.Filter};
    TActiveGuard guard(calculation);
    if (guard.IsCycle()) {
        AValue = NaN;
        return {};
    }
    TFinance *fin = ACluster->Fin();
    const TKeptValueKey keptKey{calculation, AArgs.WantText, AIsSeries, ACacheAllowed};
    if (const TKeptValue *kept = guard.Kept(keptKey)) {
        if (kept->Aggregates)
            Describe(ACluster, ARatio, AArgs, *kept->Aggregates, kept->Described);
        AValue = kept->Value;
        return kept->Text;
    }
    // The value and text as this calculation ends, kept for the rest of the evaluation.
    const auto keep = [&](const QString &AText, const std::shared_ptr<const TAggregates> &AAggregates,
                          TCluster *ADescribed) {
        if (!guard.IsOutermost())
            guard.Keep(keptKey, TKeptValue{AValue, AText, AAggregates, ADescribed});
        return AText;
    };

    // A ratio of another analysis is the value of its ratio there.
    if ((ARatio->QRD && !ARatio->QRD->SubProject.isEmpty()) || ARatio->SubFinRatio()) {
        QString text;
        if (ARatio->SubFinRatio()) {
            if (TCluster *sub = ACluster->GetSubCluster(ARatio)) {
                TRatio *used =
                    ARatio->AutoFromUserRatio() ? ARatio->SubFinRatio()->ChangeRatio() : ARatio->SubFinRatio();
                if (used) {
                    TEvalArgs args = TEvalArgs::Of(used, AArgs.WantText);
                    args.Period = AArgs.Period;
                    text = Calculate(sub, used, args, AValue, AIsSeries, ACacheAllowed);
                }
            }
        }
        return keep(text, nullptr, nullptr);
    }

    RefreshDateFilters(fin, AArgs.Filter);
    const TEvalArgs &args = AArgs;

    const TCalcPlan plan = PlanOf(ACluster, ARatio, args, AIsSeries, ACacheAllowed);
    std::shared_ptr<const TAggregates> aggregates;
    TKernelCaches &caches = *fin->FCaches;
    if (plan.Keep) {
        const TKernelCacheGuard guard(fin);
        if (caches.Last && caches.LastKey == plan.Key)
            aggregates = caches.Last;
        else if (!(aggregates = caches.Aggregates.FindFull(plan.Key)))
            if (TPlainKept plain; caches.Aggregates.FindPlainRemembered(plan.Key, plain)) {
                // Made again in the one the caches hold, unless someone else holds it too.
                // (Last names it at once: another thread may look at Last next.)
                std::shared_ptr<TAggregates> &scratch = caches.PlainScratch;
                if (caches.Last == scratch)
                    caches.Last.reset();
                if (!scratch || scratch.use_count() != 1) {
                    scratch = std::make_shared<TAggregates>();
                    caches.PlainScratchRefillable = false;
                }
                if (caches.PlainScratchRefillable)
                    TKeptAggregates::RefillFromPlain(plain, *scratch);
                else
                    TKeptAggregates::FromPlain(plain, fin, *scratch);
                caches.PlainScratchRefillable = true;
                aggregates = scratch;
                caches.LastKey = plan.Key;
                caches.Last = aggregates;
            }
    }
    if (!aggregates) {
        try {
            auto made = std::make_shared<TAggregates>();
            Gather(ACluster, ARatio, args, plan, nullptr, *made);
            aggregates = std::move(made);
        } catch (const std::exception &e) {
            if (fin->RaisesOutOfMemory() && dynamic_cast<const std::bad_alloc *>(&e))
                throw;
            throw Exception(QStringLiteral("ERROR: [TFinance.CalculateRatio] Ratio.Name: %1, Cluster.Name: %2")
                                .arg(ARatio->Name(), ACluster->Name()));
        }
        if (plan.Keep) {
            const TKernelCacheGuard guard(fin);
            caches.Aggregates.Put(plan.Key, aggregates);
        }
    }
    if (plan.Keep) {
        const TKernelCacheGuard guard(fin);
        if (aggregates != caches.Last) {
            caches.LastKey = plan.Key;
            caches.Last = aggregates;
        }
    }

    TCluster *described = !AIsSeries || ARatio->IsRatioByRatio() ? ACluster : nullptr;
    TAggregateView view{aggregates.get(), described};
    QString text = ValueFromAggregates(view, ARatio, args, AValue);

    if (args.DividedBy == TDivideByType::Allocation) {
        double total = 0;
        TEvalArgs whole = args;
        whole.DividedBy = TDivideByType::None;
        whole.WantText = false;
        Calculate(fin->All(), ARatio, whole, total, AIsSeries, ACacheAllowed);
        // A total of 0 (or none) gives no share instead of a division by zero.
        AValue = total == 0 || std::isnan(total) ? 0 : AValue / total;
        if (args.WantText)
            text = FormatShortNumber(AValue * 100) + QLatin1Char('%');
    } else if (args.DividedBy == TDivideByType::Share) {
        double unfiltered = 0;
        TEvalArgs whole = args;
        whole.DividedBy = TDivideByType::None;
        whole.Filter = nullptr;
        whole.WantText = false;
        Calculate(ACluster, ARatio, whole, unfiltered, false, true);
        AValue = unfiltered == 0 || std::isnan(unfiltered) ? 0 : AValue * 100 / unfiltered;
        if (args.WantText)
            text = FormatShortNumber(AValue) + QLatin1Char('%');
    }

    // Operands and shares went through the same cache: it describes this calculation again.
    Describe(ACluster, ARatio, args, *aggregates, described);
    AValue = RoundHalfEven(AValue, 4);
    return keep(text, aggregates, described);
}

void TMeasureEngine::CalculateAtOnce(TFinance *AFin, TClusterList AClusters, const TRatioList &ARatios, bool AWithBase)
{
    if (!AFin || AClusters.empty() || ARatios.empty())
        return;

    // The calculations each cluster takes: the ratios (and their base values), the
    // operands they read and the wholes they divide by, on the cluster or on All.
    struct TAsk
    {
        TRatio *Ratio;
        TEvalArgs Args;
        bool OnAll;
    };
    std::vector<TAsk> asks;
    const std::function<void(TRatio *, const TEvalArgs &, bool, int)> want = [&](TRatio *ARatio, const TEvalArgs &AArgs,
                                                                                 bool AOnAll, int ADepth) {
        // A ratio of another analysis is that analysis's to work out.
        if (!ARatio || ADepth > MaxEvaluationDepth || (ARatio->QRD && !ARatio->QRD->SubProject.isEmpty()) ||
            ARatio->SubFinRatio())
            return;
        for (const TAsk &a : asks)
            if (a.Ratio == ARatio && a.OnAll == AOnAll && a.Args.Period == AArgs.Period &&
                a.Args.DividedBy == AArgs.DividedBy && a.Args.Filter == AArgs.Filter)
                return;
        asks.push_back({ARatio, AArgs, AOnAll});
        if (const TQRDRatio *q = ARatio->QRD) {
            TRatio *first = q->Value1 == NoValue ? ARatio->Ratio1() : nullptr;
            TRatio *second = q->Value2 == NoValue ? ARatio->Ratio2() : nullptr;
            for (TRatio *operand : {first, second})
                if (operand)
                    want(operand, TEvalArgs::Of(operand, false), AOnAll, ADepth + 1);
        }
        TEvalArgs whole = AArgs;
        whole.DividedBy = TDivideByType::None;
        if (AArgs.DividedBy == TDivideByType::Allocation)
            want(ARatio, whole, true, ADepth + 1);
        else if (AArgs.DividedBy == TDivideByType::Share) {
            whole.Filter = nullptr;
            want(ARatio, whole, AOnAll, ADepth + 1);
        }
    };
    for (TRatio *r : ARatios) {
        if (!r)
            continue;
        TEvalArgs args = TEvalArgs::Of(r, false);
        want(r, args, false, 0);
        if (AWithBase && r->RatioPeriod() == TRatioPeriod::Current) {
            args.Period = TRatioPeriod::Base;
            want(r, args, false, 0);
        }
    }
    if (asks.empty())
        return;
    // Filters that follow the periods are read now, before any thread reads them.
    for (const TAsk &a : asks)
        RefreshDateFilters(AFin, a.Args.Filter);

    // Each cluster once; All also for the wholes the others divide by.
    const bool anyOnAll = std::any_of(asks.begin(), asks.end(), [](const TAsk &a) { return a.OnAll; });
    const bool allOwn = std::find(AClusters.begin(), AClusters.end(), AFin->All()) != AClusters.end();
    // The list taken over (a million clusters are 8 MB); the callers leave room for All.
    // Each cluster is a look somewhere in memory: a long list is read on the threads,
    // which also tell whether a period cluster is among them.
    TClusterList clusters = std::move(AClusters);
    std::vector<quint8> ofFin(clusters.size());
    std::atomic<bool> anyPeriodCluster{false};
    ZkEngine::ForClusterBlocks(clusters.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
        bool period = false;
        for (std::size_t k = AFrom; k < ATo; ++k) {
            const TCluster *c = clusters[k];
            ofFin[k] = c && c->Fin() == AFin;
            period = period || (ofFin[k] && ZkEngine::PeriodClusterOf(c));
        }
        if (period)
            anyPeriodCluster.store(true, std::memory_order_relaxed);
    });
    std::size_t ownCount = 0;
    for (std::size_t k = 0; k < clusters.size(); ++k)
        if (ofFin[k])
            clusters[ownCount++] = clusters[k];
    clusters.resize(ownCount);
    std::vector<quint8>().swap(ofFin);
    if (anyOnAll && !allOwn) {
        clusters.push_back(AFin->All());
        if (ZkEngine::PeriodClusterOf(AFin->All()))
            anyPeriodCluster.store(true, std::memory_order_relaxed);
    }
    // Each cluster once, worked out in the order of their addresses (the clusters, their
    // rows and records then come one after another in memory); each keeps its place in
    // the list (ListAt), by which a large set lays out its entries, so that they lie
    // in the order the clusters are asked in afterwards (a column's one after another).
    std::vector<std::uint32_t> listAt;
    std::size_t listSize = 0;
    {
        listSize = clusters.size();
        std::vector<std::pair<TCluster *, std::uint32_t>> byAddress;
        ResizeOnThreads(byAddress, clusters.size());
        for (std::size_t i = 0; i < clusters.size(); ++i)
            byAddress[i] = {clusters[i], std::uint32_t(i)};
        // The pairs differ, so either sort gives the one order there is.
        if (ParallelThreads() > 1)
            StableSortOnThreads(byAddress, std::less<std::pair<TCluster *, std::uint32_t>>());
        else
            std::sort(byAddress.begin(), byAddress.end());
        clusters.clear();
        listAt.reserve(byAddress.size());
        for (const auto &[cluster, at] : byAddress)
            if (clusters.empty() || clusters.back() != cluster) {
                clusters.push_back(cluster);
                listAt.push_back(at);
            }
    }

    // What the calculations made, by blocks of clusters: the plain aggregates in their
    // plain form, the others in one store for all, which the kept entries share.
    struct TMade
    {
        TAggregateKey Key;
        TAggregates Aggregates;
    };
    struct TPlainMade
    {
        std::uint32_t Inputs; // in the block's Inputs
        std::uint32_t ListAt; // the cluster's place in the list asked for
        const TCluster *Cluster;
        TPlainKept Kept;
    };
    struct TPlainBlock
    {
        std::size_t From = 0; // the first cluster of the block
        std::vector<TAggregateKey> Inputs;
        std::vector<TPlainMade> Made;
    };
    // The periods a block held for the entries it made by the list, per list, and the
    // places of those entries (their Held counts from the block's first period).
    struct TListedBlock
    {
        std::size_t From = 0;
        std::vector<std::vector<TPlainKept::TPeriod>> Periods;
        std::vector<std::vector<std::uint32_t>> Places;
    };
    struct TStore
    {
        std::deque<std::vector<TMade>> Blocks;
        std::deque<TPlainBlock> PlainBlocks;
        std::deque<TListedBlock> ListedBlocks;
        std::mutex Lock;
    };
    auto store = std::make_shared<TStore>();

    // The masks by the kernel's periods and the day indexes the threads read.
    TGatherInputs inputs;
    std::deque<std::vector<quint8>> masks;
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    for (const TAsk &a : asks) {
        TParameter *dateParam = a.Ratio->UserDateParameter() ? a.Ratio->UserDateParameter() : AFin->ParameterTime();
        if (!dateParam || !dateParam->HasDateTimes() || inputs.Of(dateParam))
            continue;
        TGatherInputs::TColumn column{dateParam};
        if (dateParam == AFin->ParameterTime())
            column.Mask = &PeriodMaskOf(AFin, dateParam, bounds);
        else {
            FillPeriodMask(AFin, dateParam, bounds, masks.emplace_back());
            column.Mask = &masks.back();
        }
        if (anyPeriodCluster)
            column.Index = &DateIndexOf(AFin, dateParam);
        inputs.Columns.push_back(column);
    }

    // Asks that read the same inputs (the ratio's columns, its filter and how the period
    // picks the filter's mask) keep their aggregates under the same key on every
    // cluster: only the first of them is planned per cluster.
    const auto sameInputs = [AFin](const TAsk &a, const TAsk &b) {
        const auto curAsBase = [](const TAsk &x) {
            return x.Args.Period == TRatioPeriod::Base && x.Args.Filter && x.Args.Filter->IsTimeUsed();
        };
        const auto dateOf = [AFin](const TRatio *r) {
            return r->UserDateParameter() ? r->UserDateParameter() : AFin->ParameterTime();
        };
        return a.OnAll == b.OnAll && a.Args.Filter == b.Args.Filter && curAsBase(a) == curAsBase(b) &&
            dateOf(a.Ratio) == dateOf(b.Ratio) && !a.Ratio->UserDateParameter() == !b.Ratio->UserDateParameter() &&
            a.Ratio->SumParameter() == b.Ratio->SumParameter() &&
            a.Ratio->UserSumParameter2() == b.Ratio->UserSumParameter2() &&
            a.Ratio->UserDateParameter2() == b.Ratio->UserDateParameter2() &&
            a.Ratio->UniqueByColumn() == b.Ratio->UniqueByColumn() && TextModeOf(a.Ratio) == TextModeOf(b.Ratio);
    };
    std::vector<const TAsk *> leaders;
    for (const TAsk &a : asks)
        if (std::none_of(leaders.begin(), leaders.end(), [&](const TAsk *l) { return sameInputs(*l, a); }))
            leaders.push_back(&a);

    // The leaders whose rows only count, add up and move the extremes, placed by the
    // period mask of their date column: a small cluster's walk is then one loop.
    struct TByMask
    {
        const std::vector<quint8> *Mask = nullptr;
        const std::vector<double> *Values = nullptr;
        TRowMasks Masks;
        bool ValueWithBits = false;
        std::optional<TMaskDays> Days;
    };
    std::vector<TByMask> byMask(leaders.size());
    for (std::size_t l = 0; l < leaders.size(); ++l) {
        const TAsk &a = *leaders[l];
        const TParameter *sumParam = a.Ratio->SumParameter();
        const std::vector<double> *values =
            sumParam && sumParam->ParameterType() == TParameterType::ptNumerical ? &sumParam->Values() : nullptr;
        if (a.Ratio->UniqueByColumn() || TextModeOf(a.Ratio) || a.Ratio->UserSumParameter2() || (sumParam && !values))
            continue;
        const TParameter *dateParam =
            a.Ratio->UserDateParameter() ? a.Ratio->UserDateParameter() : AFin->ParameterTime();
        const TGatherInputs::TColumn *column = dateParam && dateParam->HasDateTimes() ? inputs.Of(dateParam) : nullptr;
        if (!column || !column->Mask)
            continue;
        const bool most = MostRowsTaken(AFin, *column->Mask);
        byMask[l] = {column->Mask, values, TRowMasks::Of(AFin, a.Args.Filter, a.Args.Period), values && most, {}};
        // Where a period takes most rows, finding its run in each cluster only adds reads.
        if (!most)
            byMask[l].Days = MaskDaysOf(AFin, column->DateParam, bounds);
    }

    // The plain aggregates of the clusters that share a plan go straight to their place
    // in the list, one list per input set, and become the set's entries as they are: a
    // column of unique texts makes a million of them, which a copy by blocks would hold
    // twice at the peak. The other clusters' go by blocks.
    struct TByList
    {
        TAggregateKey Inputs;
        TFillVector<TPlainKeptSet::TEntry> Entries;
        TFillVector<TPlainKept::TPeriod> Periods;
        // By place in the list: the entry there was made.
        std::vector<quint8> Made;
    };
    std::vector<TByList> byList;
    constexpr std::size_t NotListed = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> byListOf(leaders.size(), NotListed);
    if (const auto sharing =
            std::find_if(clusters.begin(), clusters.end(),
                         [](const TCluster *c) { return !c->IsScoring() && !ZkEngine::PeriodClusterOf(c); });
        sharing != clusters.end())
        // The wholes on All join a list of the same inputs; alone they are one entry.
        for (const bool onAll : {false, true})
            for (std::size_t l = 0; l < leaders.size(); ++l) {
                const TAsk &a = *leaders[l];
                if (a.OnAll != onAll)
                    continue;
                const TCalcPlan plan = PlanOf(*sharing, a.Ratio, a.Args, false, true);
                if (!plan.Keep)
                    continue;
                const TAggregateKey inputs = TKeptAggregates::InputsOf(plan.Key);
                const auto same = std::find_if(byList.begin(), byList.end(),
                                               [&inputs](const TByList &x) { return x.Inputs == inputs; });
                byListOf[l] = std::size_t(same - byList.begin());
                if (same != byList.end())
                    continue;
                if (onAll) {
                    byListOf[l] = NotListed;
                    continue;
                }
                TByList &list = byList.emplace_back();
                list.Inputs = inputs;
                list.Entries.resize(listSize);
                list.Made.assign(listSize, 0);
            }

    // Each thread fills the blocks it takes; the kept aggregates are only read.
    const TKeptAggregates &kept = AFin->FCaches->Aggregates;
    const auto work = [&](std::size_t AFrom, std::size_t ATo) {
        std::vector<TMade> made;
        TPlainBlock plain;
        plain.From = AFrom;
        // Mostly one per cluster when none goes by the list: one allocation per block.
        if (byList.empty())
            plain.Made.reserve(ATo - AFrom);
        TListedBlock listedBlock;
        listedBlock.From = AFrom;
        listedBlock.Periods.resize(byList.size());
        listedBlock.Places.resize(byList.size());
        TAggregates gathered;
        // Per leader, for the clusters that are no period or scoring cluster: their plans
        // differ only by the cluster, so one plan (and its kept set and place among the
        // block's inputs) serves them all.
        struct TShared
        {
            std::optional<TCalcPlan> Plan;
            const TPlainKeptSet *Set = nullptr;
            std::size_t InputsIndex = std::numeric_limits<std::size_t>::max();
        };
        std::vector<TShared> shared(leaders.size());
        TCalcPlan own;
        for (std::size_t k = AFrom; k < ATo; ++k) {
            TCluster *cluster = clusters[k];
            const bool ownAsked = cluster != AFin->All() || allOwn;
            const bool asAll = cluster == AFin->All() && anyOnAll;
            const bool sharesPlan = !cluster->IsScoring() && !ZkEngine::PeriodClusterOf(cluster);
            const std::size_t first = made.size();
            const std::size_t firstPlain = plain.Made.size();
            for (std::size_t l = 0; l < leaders.size(); ++l) {
                const TAsk &a = *leaders[l];
                if (!(a.OnAll ? asAll : ownAsked))
                    continue;
                TShared *common = sharesPlan ? &shared[l] : nullptr;
                if (common && !common->Plan) {
                    common->Plan = PlanOf(cluster, a.Ratio, a.Args, false, true);
                    if (kept.PlainCount > 0)
                        if (const auto set = kept.Plain.find(TKeptAggregates::InputsOf(common->Plan->Key));
                            set != kept.Plain.end())
                            common->Set = &set->second;
                } else if (common) {
                    common->Plan->Key.Cluster = cluster;
                    common->Plan->Key.ClusterGen = cluster->ContentGeneration();
                } else
                    own = PlanOf(cluster, a.Ratio, a.Args, false, true);
                const TCalcPlan &plan = common ? *common->Plan : own;
                TByList *listed = common && byListOf[l] != NotListed ? &byList[byListOf[l]] : nullptr;
                const bool keptBefore = common ? (!kept.Full.empty() && kept.Full.count(plan.Key) > 0) ||
                        (common->Set && TKeptAggregates::FindIn(*common->Set, plan.Key))
                                               : kept.Contains(plan.Key);
                if (!plan.Keep || keptBefore || (listed && listed->Made[listAt[k]]) ||
                    std::any_of(made.begin() + std::ptrdiff_t(first), made.end(),
                                [&plan](const TMade &m) { return m.Key == plan.Key; }))
                    continue;
                TAggregateKey keyInputs;
                std::size_t inputsIndex = std::numeric_limits<std::size_t>::max();
                bool inputsNew = false;
                if (!listed) {
                    inputsIndex = common ? common->InputsIndex : std::numeric_limits<std::size_t>::max();
                    if (inputsIndex == std::numeric_limits<std::size_t>::max()) {
                        keyInputs = TKeptAggregates::InputsOf(plan.Key);
                        inputsIndex = std::size_t(std::find(plain.Inputs.begin(), plain.Inputs.end(), keyInputs) -
                                                  plain.Inputs.begin());
                        if (common && inputsIndex < plain.Inputs.size())
                            common->InputsIndex = inputsIndex;
                    }
                    inputsNew = inputsIndex == plain.Inputs.size();
                    if (!inputsNew &&
                        std::any_of(plain.Made.begin() + std::ptrdiff_t(firstPlain), plain.Made.end(),
                                    [&](const TPlainMade &m) { return m.Inputs == inputsIndex; }))
                        continue;
                }
                const auto keepPlain = [&](const TPlainKept &AKept) {
                    if (listed) {
                        const std::size_t list = byListOf[l];
                        TPlainKeptSet::TEntry &entry = listed->Entries[listAt[k]];
                        entry = TPlainKeptSet::Entry(cluster, AKept, listedBlock.Periods[list]);
                        if (entry.Held >> TPlainKeptSet::RoomShift)
                            listedBlock.Places[list].push_back(listAt[k]);
                        listed->Made[listAt[k]] = 1;
                        return;
                    }
                    if (inputsNew) {
                        plain.Inputs.push_back(keyInputs);
                        if (common)
                            common->InputsIndex = inputsIndex;
                    }
                    plain.Made.push_back({std::uint32_t(inputsIndex), listAt[k], cluster, AKept});
                };
                // As Gather walks a run too short for the threads.
                if (const TByMask &lean = byMask[l];
                    lean.Mask && plan.Mode == TRowMode::ClusterByDate && !RunGoesToThreads(cluster->Timons().size())) {
                    TPlainSink sink(lean.Values);
                    if (WalkPlainByMask(AFin, cluster->Timons(), *lean.Mask, lean.Masks, plan.NeedCur, plan.NeedBase,
                                        sink, lean.ValueWithBits,
                                        lean.Days && cluster->RowsInTimeOrder() ? &*lean.Days : nullptr) &&
                        !sink.Failed) {
                        TPlainKept made;
                        made.ClusterGen = plan.Key.ClusterGen;
                        made.Cur = {sink.Cur.Sum, sink.Cur.Min, sink.Cur.Max};
                        made.Base = {sink.Base.Sum, sink.Base.Min, sink.Base.Max};
                        made.CurCount = sink.Cur.Count;
                        made.BaseCount = sink.Base.Count;
                        keepPlain(made);
                        continue;
                    }
                }
                try {
                    Gather(cluster, a.Ratio, a.Args, plan, &inputs, gathered);
                } catch (const std::exception &) {
                    // Left to the calculation one by one, which reports it.
                    continue;
                }
                if (gathered.Plain)
                    keepPlain(TKeptAggregates::PlainOf(plan.Key, gathered));
                else
                    made.push_back({plan.Key, gathered});
            }
        }
        const std::lock_guard<std::mutex> guard(store->Lock);
        if (!made.empty())
            store->Blocks.push_back(std::move(made));
        if (!plain.Made.empty())
            store->PlainBlocks.push_back(std::move(plain));
        if (std::any_of(listedBlock.Places.begin(), listedBlock.Places.end(),
                        [](const std::vector<std::uint32_t> &p) { return !p.empty(); }))
            store->ListedBlocks.push_back(std::move(listedBlock));
    };
    ParallelForClusterBlocks(clusters, work);

    TKeptAggregates &keep = AFin->FCaches->Aggregates;
    std::size_t count = 0;
    for (const std::vector<TMade> &made : store->Blocks)
        count += made.size();
    if (keep.Full.size() + count > MaxKeptAggregates)
        keep.Full.clear();
    keep.Full.reserve(keep.Full.size() + std::min(count, MaxKeptAggregates));
    for (std::vector<TMade> &made : store->Blocks)
        for (TMade &m : made)
            if (keep.Full.size() < MaxKeptAggregates)
                keep.Full.emplace(m.Key, std::shared_ptr<const TAggregates>(store, &m.Aggregates));

    std::deque<TPlainBlock> plainBlocks = std::move(store->PlainBlocks);
    std::size_t plainCount = 0;
    for (const TPlainBlock &block : plainBlocks)
        plainCount += block.Made.size();
    // The periods of each list in the order of the blocks (the same on any number of
    // threads), the entries' Held moved on by the periods of the blocks before theirs.
    {
        std::deque<TListedBlock> listed = std::move(store->ListedBlocks);
        std::sort(listed.begin(), listed.end(),
                  [](const TListedBlock &a, const TListedBlock &b) { return a.From < b.From; });
        for (std::size_t i = 0; i < byList.size(); ++i) {
            TByList &list = byList[i];
            std::size_t total = 0;
            for (const TListedBlock &block : listed)
                total += block.Periods[i].size();
            list.Periods.reserve(total);
            std::vector<quint32> startOf(listed.size());
            for (std::size_t b = 0; b < listed.size(); ++b) {
                startOf[b] = quint32(list.Periods.size());
                list.Periods.insert(list.Periods.end(), listed[b].Periods[i].begin(), listed[b].Periods[i].end());
                std::vector<TPlainKept::TPeriod>().swap(listed[b].Periods[i]);
            }
            ParallelFor(listed.size(), [&](std::size_t b) {
                for (const std::uint32_t at : listed[b].Places[i])
                    list.Entries[at].Held += startOf[b];
            });
        }
    }
    // The entries by the list closed up where none was made, in place.
    std::size_t listedCount = 0;
    for (TByList &list : byList) {
        std::size_t to = 0;
        for (std::size_t at = 0; at < list.Made.size(); ++at)
            if (list.Made[at]) {
                if (to != at)
                    list.Entries[to] = list.Entries[at];
                ++to;
            }
        list.Entries.resize(to);
        std::vector<quint8>().swap(list.Made);
        listedCount += to;
    }
    if (keep.PlainCount + plainCount + listedCount > MaxKeptPlainAggregates)
        keep.ClearPlain();
    // The lists become their sets' entries (a new set takes the list over, else it is
    // added to the set's), before those made by blocks; the clusters' slots are set on
    // the threads, one set after another.
    const bool listedOnThreads = keep.PlainCount + plainCount + listedCount <= MaxKeptPlainAggregates;
    for (TByList &list : byList) {
        if (list.Entries.empty())
            continue;
        TPlainKeptSet &set = keep.SetOf(list.Inputs);
        if (!listedOnThreads || set.Indexed) {
            // Read from the list before it goes (Kept reads a set's periods).
            TPlainKeptSet from;
            from.Entries = std::move(list.Entries);
            from.Periods = std::move(list.Periods);
            for (const TPlainKeptSet::TEntry &e : from.Entries)
                if (keep.PlainCount < MaxKeptPlainAggregates)
                    keep.PutPlain(set, e.Cluster, from.Kept(e));
            continue;
        }
        auto &entries = set.Entries;
        const std::size_t start = entries.size();
        if (start == 0) {
            entries = std::move(list.Entries);
            set.Periods = std::move(list.Periods);
            // Many places left out (clusters asked twice, kept before): not held unused.
            if (entries.size() < entries.capacity() - entries.capacity() / 4)
                entries.shrink_to_fit();
        } else {
            const std::size_t next = start + list.Entries.size();
            if (next > entries.capacity())
                entries.reserve(std::max(next, entries.capacity() + entries.capacity() / 2));
            const auto moved = quint32(set.Periods.size());
            for (TPlainKeptSet::TEntry e : list.Entries) {
                if (e.Held >> TPlainKeptSet::RoomShift)
                    e.Held += moved;
                entries.push_back(e);
            }
            set.Periods.insert(set.Periods.end(), list.Periods.begin(), list.Periods.end());
            list.Entries = {};
            list.Periods = {};
        }
        set.Settled = start;
        std::atomic<bool> unreached{false};
        ZkEngine::ForClusterBlocks(entries.size() - start, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
            bool missed = false;
            for (std::size_t place = start + AFrom; place < start + ATo; ++place) {
                const TCluster *cluster = entries[place].Cluster;
                if (set.Tag != KeptSlotNoTag && !keep.SlotTaken(cluster))
                    cluster->SetKeptSlot((set.Tag << KeptSlotPlaceBits) | quint32(place));
                else
                    missed = true;
            }
            if (missed)
                unreached.store(true, std::memory_order_relaxed);
        });
        keep.PlainCount += entries.size() - start;
        set.Settled = std::numeric_limits<std::size_t>::max();
        if (unreached.load())
            set.MakeIndex();
    }
    // The blocks in the order of their clusters, so that each set's entries are in it
    // too (a column is mostly read back in its order). Each block's entries of an
    // input set take the places after those of the blocks before it.
    std::vector<TPlainBlock *> ordered;
    for (TPlainBlock &block : plainBlocks)
        ordered.push_back(&block);
    std::sort(ordered.begin(), ordered.end(),
              [](const TPlainBlock *a, const TPlainBlock *b) { return a->From < b->From; });
    struct TFill
    {
        TPlainKeptSet *Set;
        std::size_t Start;
        std::size_t Next;
        // By the places of the clusters in the list: the rank of each place among
        // those of the set's new entries.
        std::vector<std::uint32_t> Ranks;
    };
    std::vector<TFill> fills;
    std::unordered_map<TPlainKeptSet *, std::size_t> fillOf;
    // Per block and input: the fill, and the first place of the block's entries.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> placesOf(ordered.size());
    for (std::size_t b = 0; b < ordered.size(); ++b) {
        const TPlainBlock &block = *ordered[b];
        std::vector<std::size_t> counts(block.Inputs.size(), 0);
        for (const TPlainMade &m : block.Made)
            ++counts[m.Inputs];
        for (std::size_t i = 0; i < block.Inputs.size(); ++i) {
            TPlainKeptSet *set = &keep.SetOf(block.Inputs[i]);
            const auto [at, added] = fillOf.try_emplace(set, fills.size());
            if (added)
                fills.push_back({set, set->Entries.size(), set->Entries.size(), {}});
            TFill &fill = fills[at->second];
            placesOf[b].push_back({at->second, fill.Next});
            fill.Next += counts[i];
        }
    }
    for (const TFill &fill : fills) {
        // Grown by halves at least: small batches one after another (clicks on lanes)
        // would else lay the list out again each time.
        auto &entries = fill.Set->Entries;
        if (fill.Next > entries.capacity())
            entries.reserve(std::max(fill.Next, entries.capacity() + entries.capacity() / 2));
    }
    const bool onThreads = keep.PlainCount + plainCount <= MaxKeptPlainAggregates &&
        std::none_of(fills.begin(), fills.end(), [](const TFill &f) { return f.Set->Indexed; });
    if (!onThreads) {
        for (TPlainBlock *block : ordered) {
            std::vector<TPlainKeptSet *> sets;
            for (const TAggregateKey &inputs : block->Inputs)
                sets.push_back(&keep.SetOf(inputs));
            for (const TPlainMade &m : block->Made)
                if (keep.PlainCount < MaxKeptPlainAggregates)
                    keep.PutPlain(*sets[m.Inputs], m.Cluster, m.Kept);
            block->Made = {};
        }
        return;
    }
    // The entries are new (the batch took no cluster kept under the same inputs), each
    // cluster is one block's, and a slot is looked at only where the entries stand that
    // were there before (TPlainKeptSet::Settled). One block after another: the periods
    // a set holds apart are appended (the many entries of a long list came by the list).
    for (const TFill &fill : fills) {
        fill.Set->Settled = fill.Set->Entries.size();
        fill.Set->Entries.resize(fill.Next);
    }
    // A large set lays its entries out in the order of the list (a set of a few, such
    // as a period cluster's, in the order of the blocks).
    constexpr std::size_t ByListFrom = 1 << 12;
    for (std::size_t f = 0; f < fills.size(); ++f)
        if (fills[f].Next - fills[f].Start >= ByListFrom)
            fills[f].Ranks.assign(listSize + 1, 0);
    for (std::size_t b = 0; b < ordered.size(); ++b)
        for (const TPlainMade &m : ordered[b]->Made)
            if (std::vector<std::uint32_t> &ranks = fills[placesOf[b][m.Inputs].first].Ranks; !ranks.empty())
                ranks[std::size_t(m.ListAt) + 1] = 1;
    for (TFill &fill : fills)
        for (std::size_t i = 1; i < fill.Ranks.size(); ++i)
            fill.Ranks[i] += fill.Ranks[i - 1];
    const auto unreached = std::make_unique<std::atomic<bool>[]>(fills.size());
    for (std::size_t b = 0; b < ordered.size(); ++b) {
        TPlainBlock &block = *ordered[b];
        std::vector<std::pair<std::size_t, std::size_t>> &places = placesOf[b];
        // A cluster's entries follow one another in its block; the first takes the slot.
        const TCluster *slotted = nullptr;
        for (const TPlainMade &m : block.Made) {
            auto &[fill, next] = places[m.Inputs];
            const TFill &into = fills[fill];
            const std::size_t place = into.Ranks.empty() ? next++ : into.Start + into.Ranks[m.ListAt];
            TPlainKeptSet &set = *into.Set;
            set.Entries[place] = TPlainKeptSet::Entry(m.Cluster, m.Kept, set.Periods);
            if (set.Tag != KeptSlotNoTag && m.Cluster != slotted && !keep.SlotTaken(m.Cluster)) {
                m.Cluster->SetKeptSlot((set.Tag << KeptSlotPlaceBits) | quint32(place));
                slotted = m.Cluster;
            } else if (!unreached[fill].load(std::memory_order_relaxed))
                unreached[fill].store(true, std::memory_order_relaxed);
        }
        block.Made = {};
    }
    keep.PlainCount += plainCount;
    for (std::size_t f = 0; f < fills.size(); ++f) {
        fills[f].Set->Settled = std::numeric_limits<std::size_t>::max();
        if (unreached[f].load())
            fills[f].Set->MakeIndex();
    }
}

double TMeasureEngine::OperandValue(const TAggregateView &AView, const TRatio *ARatio, const TEvalArgs &AArgs,
                                    int AWhich)
{
    const TQRDRatio *q = ARatio->QRD;
    TCluster *cluster = AView.Cluster;
    if (q) {
        if (AWhich == 1 && q->Value1 != NoValue) {
            const TKernelSettings settings = TKernelSettings::Current();
            double v = q->Value1;
            if (v == -101)
                v = settings.WorkDaysInMonth;
            if (v == -102)
                v = settings.WorkedDaysInMonth;
            if (v == -103)
                v = settings.WorkDaysInMonth == 0 ? 0 : settings.WorkedDaysInMonth / settings.WorkDaysInMonth;
            return v;
        }
        if (AWhich == 2 && q->Value2 != NoValue)
            return q->Value2;
        TRatio *operand = AWhich == 1 ? ARatio->Ratio1() : ARatio->Ratio2();
        if (operand && cluster) {
            double v = 0;
            Calculate(cluster, operand, TEvalArgs::Of(operand, false), v, false, true);
            return operand->DividedBy() != TDivideByType::None ? v / 100 : v;
        }
        if (AWhich == 2 && ARatio->UserPlan() && cluster && ARatio->UserPlan() == cluster->Parameter()) {
            const TFinance *fin = ARatio->Fin() ? ARatio->Fin() : cluster->Fin();
            if (TQRDPlanParam *plan = PlanOfColumn(fin, ARatio->UserPlan())) {
                const QString segmentName = cluster == fin->All() ? GlobalStrings.Total : cluster->Name();
                TQRDPlanSegment *segment = plan->PlanSegments()->ElementsByName(segmentName);
                if (!segment)
                    return NoValue;
                TQRDPlanValue *value = segment->PlanValues()->ElementsByName(q->PlanRatio);
                if (!value || value->Value == NoValue)
                    if (TQRDPlanSegment *fallback = plan->PlanSegments()->ElementsByName(GlobalStrings.Default))
                        if (TQRDPlanValue *v = fallback->PlanValues()->ElementsByName(q->PlanRatio))
                            value = v;
                return value ? value->Value : NoValue;
            }
            return fin->Plan() ? fin->Plan()->GetValue(cluster->Name()) : NoValue;
        }
    }
    const bool base = AArgs.Period == TRatioPeriod::Base;
    if (AWhich == 1)
        return PeriodAggregate(base ? AView.Aggregates->Base : AView.Aggregates->Cur, ARatio);
    if (ARatio->Func() == TRatioFunc::None)
        return NoValue;
    return PeriodAggregate(base ? AView.Aggregates->Base2 : AView.Aggregates->Cur2, ARatio);
}

QString TMeasureEngine::ValueFromAggregates(const TAggregateView &AView, const TRatio *ARatio, const TEvalArgs &AArgs,
                                            double &AValue)
{
    TFinance *fin = ARatio->Fin() ? ARatio->Fin() : (AView.Cluster ? AView.Cluster->Fin() : nullptr);
    TCluster *cluster = AView.Cluster;
    const TRatioFunc func = ARatio->Func();
    QString text;

    // A plan of another column: only the all-rows cluster shows the plan total.
    if (ARatio->UserPlan() && cluster && ARatio->UserPlan() != cluster->Parameter()) {
        text = QStringLiteral("-");
        AValue = NaN;
        const TFinance *planFin = ARatio->UserPlan()->Fin();
        if (planFin && cluster == planFin->All()) {
            bool found = false;
            double plan = NaN;
            if (TQRDPlanParam *planParam = PlanOfColumn(fin, ARatio->UserPlan())) {
                if (TQRDPlanSegment *segment = planParam->PlanSegments()->ElementsByName(GlobalStrings.Total))
                    if (TQRDPlanValue *value =
                            segment->PlanValues()->ElementsByName(ARatio->QRD ? ARatio->QRD->PlanRatio : QString())) {
                        plan = value->Value;
                        found = true;
                    }
            } else if (fin && fin->Plan()) {
                plan = fin->Plan()->TotalValue();
                found = true;
            }
            if (found) {
                AValue = plan;
                text = AArgs.WantText ? FormatShortNumber(plan) : QString();
                if (func == TRatioFunc::Percent && plan != 0) {
                    AValue = OperandValue(AView, ARatio, AArgs, 1) * 100 / plan;
                    text = IntegerText(AValue) + QLatin1Char('%');
                }
            }
        }
        return text;
    }

    if (ARatio->RatioType() == TRatioType::Text)
        return AView.Aggregates->Cur.Text();

    if (ARatio->RatioType() == TRatioType::Days && cluster && fin) {
        const qint64 days = DaysBetween(fin->CurPeriodFrom(), fin->CurPeriodTo());
        AValue = double(days);
        return AArgs.WantText ? QString::number(days) : QString();
    }

    if (AArgs.Period != TRatioPeriod::Trend) {
        double b = OperandValue(AView, ARatio, AArgs, 1);
        double d = OperandValue(AView, ARatio, AArgs, 2);
        if (func == TRatioFunc::None && d != NoValue) {
            b = d;
            d = NoValue;
        }
        double h = b;
        switch (func) {
        case TRatioFunc::Plus:
            h = b + d;
            break;
        case TRatioFunc::PlusPositive:
            h = d > 0 ? b + d : b;
            break;
        case TRatioFunc::Minus:
            h = b - d;
            break;
        case TRatioFunc::Multiply:
            h = b * d;
            break;
        case TRatioFunc::Divide:
            h = d != 0 ? b / d : 0;
            break;
        case TRatioFunc::Percent:
            if (d != 0) {
                h = b * 100 / d;
                if (AArgs.WantText)
                    text = FormatRatioValue(ARatio, AArgs.DividedBy, h, true);
            } else
                h = 0;
            break;
        default:
            break; // None, and Duration, which has no rule of its own
        }
        if (ARatio->QRD && ARatio->QRD->CaseIF()->Count() > 0 && cluster) {
            const TQRDCaseIF &cases = *ARatio->QRD->CaseIF();
            double result = cases.Elements(cases.Count() - 1)->thenValue;
            for (TQRDif_ *c : cases)
                if (c->ifValue <= h) {
                    result = c->thenValue;
                    break;
                }
            if (result != NoValue)
                h = result;
        }
        if (func != TRatioFunc::Percent && AArgs.WantText)
            text = FormatRatioValue(ARatio, AArgs.DividedBy, h, true);
        AValue = h;
        return text;
    }

    double cur = PeriodAggregate(AView.Aggregates->Cur, ARatio);
    const double base = PeriodAggregate(AView.Aggregates->Base, ARatio);
    if (base == 0)
        cur = cur != 0 ? Inf : NaN;
    const double m = fin ? TrendScalingDays(fin->BasePeriodFrom(), fin->BasePeriodTo()) : 0;
    const double n = fin ? TrendScalingDays(fin->CurPeriodFrom(), fin->CurPeriodTo()) : 0;
    const double scaled = base / (m / n);
    if (AArgs.WantText)
        text = FormatChange(ARatio, scaled, cur);
    AValue = (cur - scaled) / scaled;
    return text;
}

// ---- Cluster operations ---------------------------------------------------------------------------

QString TCluster::CalculateRatio(TRatio *ARatio, double &AValue, bool AIsSeries, bool ACacheAllowed)
{
    if (!ARatio)
        return {};
    return TMeasureEngine::Calculate(this, ARatio, TEvalArgs::Of(ARatio), AValue, AIsSeries, ACacheAllowed);
}

QString TCluster::CalculateRatio(TRatio *ARatio, bool ANumbers)
{
    double value = 0;
    const QString text = CalculateRatio(ARatio, value, false, true);
    return ANumbers ? NumberText(value) : text;
}

double TCluster::CalculateRatioAsDouble(TRatio *ARatio)
{
    double value = 0;
    if (ARatio)
        TMeasureEngine::Calculate(this, ARatio, TEvalArgs::Of(ARatio, false), value, false, true);
    return value;
}

double TCluster::CalculateRatioAsDoubleBase(TRatio *ARatio)
{
    if (!ARatio)
        return 0;
    if (ARatio->RatioPeriod() != TRatioPeriod::Current) {
        UserInterface().ShowMessage(TMsgDlgType::mtError,
                                    QStringLiteral("Error: convert  to Base period for ratio:") + ARatio->Name());
        return 0;
    }
    TEvalArgs args = TEvalArgs::Of(ARatio, false);
    args.Period = TRatioPeriod::Base;
    double value = 0;
    TMeasureEngine::Calculate(this, ARatio, args, value, false, true);
    return value;
}

void CalculateRatiosAtOnce(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios, bool AWithBase)
{
    TClusterList clusters;
    clusters.reserve(AClusters.size() + 1);
    clusters.assign(AClusters.begin(), AClusters.end());
    TMeasureEngine::CalculateAtOnce(AFin, std::move(clusters), ARatios, AWithBase);
}

void CalculateColumnRatiosAtOnce(TFinance *AFin, const TParameterList &AColumns, const TRatioList &ARatios,
                                 bool AWithBase)
{
    // One list of the exact size (and room for All): a column of unique texts puts a
    // million clusters in it.
    std::size_t count = 1;
    for (const TParameter *p : AColumns)
        if (p)
            count += p->ClustersInitial().size();
    TClusterList clusters;
    clusters.reserve(count);
    for (const TParameter *p : AColumns)
        if (p)
            clusters.insert(clusters.end(), p->ClustersInitial().begin(), p->ClustersInitial().end());
    TMeasureEngine::CalculateAtOnce(AFin, std::move(clusters), ARatios, AWithBase);
}

void CalculateRatiosAsDouble(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios,
                             const TRatioList &ABaseRatios, std::vector<double> &AValues)
{
    TMeasureEngine::ValuesAsDouble(AFin, AClusters, ARatios, ABaseRatios, AValues);
}

void TMeasureEngine::ValuesAsDouble(TFinance *AFin, const TClusterList &AClusters, const TRatioList &ARatios,
                                    const TRatioList &ABaseRatios, std::vector<double> &AValues)
{
    // The values of a cluster: ARatios', then ABaseRatios' base ones.
    struct TAsk
    {
        TRatio *Ratio;
        bool Base;
        // Read straight from the kept aggregates, by those of the sum column Group.
        bool Direct = false;
        std::size_t Group = 0;
    };
    std::vector<TAsk> asks;
    for (TRatio *r : ARatios)
        asks.push_back({r, false});
    for (TRatio *r : ABaseRatios)
        asks.push_back({r, true});
    const std::size_t per = asks.size();
    AValues.assign(AClusters.size() * per, 0.0);
    if (AClusters.empty() || per == 0)
        return;
    // Direct: a plain ratio whose value is its period's aggregate, asked where no other
    // calculation runs (an evaluation under way keeps values of its own, a column worked
    // out on a thread describes a cash of its own). The plans of plain ratios differ only
    // by their sum column.
    std::vector<const TParameter *> groups;
    if (AFin && ActiveCalculations().empty() && !ColumnCashOf(AFin) &&
        AFin->FCaches->Sharing.load(std::memory_order_relaxed) == 0)
        for (TAsk &a : asks) {
            const TRatioType type = a.Ratio ? a.Ratio->RatioType() : TRatioType::Text;
            if (!((type == TRatioType::Count || type == TRatioType::Sum || type == TRatioType::Average ||
                   type == TRatioType::Max || type == TRatioType::Min) &&
                  a.Ratio->Func() == TRatioFunc::None && IsPlainRatio(a.Ratio, type, TDivideByType::None)))
                continue;
            a.Direct = true;
            const auto at = std::find(groups.begin(), groups.end(), a.Ratio->SumParameter());
            a.Group = std::size_t(at - groups.begin());
            if (at == groups.end())
                groups.push_back(a.Ratio->SumParameter());
        }
    // The last cluster is always calculated one by one: the cache then describes it.
    std::vector<quint8> oneByOne(AClusters.size(), groups.empty() ? 1 : 0);
    oneByOne.back() = 1;
    if (!groups.empty()) {
        // As each calculation does first; plain ratios have no filter of their own.
        RefreshDateFilters(AFin, nullptr);
        const TKernelCaches &caches = *AFin->FCaches;
        const TKeptAggregates &kept = caches.Aggregates;
        std::vector<TRatio *> groupRatio(groups.size(), nullptr);
        for (const TAsk &a : asks)
            if (a.Direct && !groupRatio[a.Group])
                groupRatio[a.Group] = a.Ratio;
        ZkEngine::ForClusterBlocks(AClusters.size() - 1, [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
            // What the aggregates are kept under, per group: a plain cluster's key differs
            // from another's only by the cluster, so one plan and set serve them all.
            struct TLook
            {
                bool Planned = false;
                TAggregateKey Key;
                const TPlainKeptSet *Set = nullptr;
                const TAggregates *Full = nullptr;
                bool HasPlain = false;
                TPlainKept Plain;
            };
            std::vector<TLook> looks(groups.size());
            // Where Calculate looks, in its order.
            const auto find = [&](TLook &ALook, const TAggregateKey &AKey, const TPlainKeptSet *const *ASet) {
                ALook.Full = nullptr;
                ALook.HasPlain = false;
                if (caches.Last && caches.LastKey == AKey)
                    ALook.Full = caches.Last.get();
                else if (!kept.Full.empty())
                    if (const auto found = kept.Full.find(AKey); found != kept.Full.end())
                        ALook.Full = found->second.get();
                if (ALook.Full || kept.PlainCount == 0)
                    return;
                const TPlainKeptSet *set = nullptr;
                if (ASet)
                    set = *ASet;
                else if (const auto found = kept.Plain.find(TKeptAggregates::InputsOf(AKey)); found != kept.Plain.end())
                    set = &found->second;
                if (set)
                    ALook.HasPlain = TKeptAggregates::FindIn(*set, AKey, ALook.Plain);
            };
            for (std::size_t k = AFrom; k < ATo; ++k) {
                ZkEngine::FetchCluster(AClusters, k + ZkEngine::ClustersAhead);
                TCluster *cluster = AClusters[k];
                if (!cluster || cluster->Fin() != AFin || cluster->IsScoring()) {
                    oneByOne[k] = cluster != nullptr;
                    continue;
                }
                const bool period = ZkEngine::PeriodClusterOf(cluster) != nullptr;
                for (std::size_t g = 0; g < groups.size() && !oneByOne[k]; ++g) {
                    TLook &look = looks[g];
                    TRatio *r = groupRatio[g];
                    if (period) {
                        const TCalcPlan plan = PlanOf(cluster, r, TEvalArgs::Of(r, false), false, true);
                        find(look, plan.Key, nullptr);
                    } else if (!look.Planned) {
                        look.Key = PlanOf(cluster, r, TEvalArgs::Of(r, false), false, true).Key;
                        look.Planned = true;
                        look.Set = nullptr;
                        if (kept.PlainCount > 0)
                            if (const auto found = kept.Plain.find(TKeptAggregates::InputsOf(look.Key));
                                found != kept.Plain.end())
                                look.Set = &found->second;
                        find(look, look.Key, &look.Set);
                    } else {
                        look.Key.Cluster = cluster;
                        look.Key.ClusterGen = cluster->ContentGeneration();
                        find(look, look.Key, &look.Set);
                    }
                    oneByOne[k] = !look.Full && !look.HasPlain;
                }
                if (oneByOne[k])
                    continue;
                double *out = AValues.data() + k * per;
                for (std::size_t i = 0; i < per; ++i) {
                    const TAsk &a = asks[i];
                    if (!a.Direct)
                        continue;
                    const TLook &look = looks[a.Group];
                    const TRatioType type = a.Ratio->RatioType();
                    double value = 0;
                    if (look.Full)
                        value = PeriodAggregate(a.Base ? look.Full->Base : look.Full->Cur, a.Ratio);
                    else {
                        const int count = a.Base ? look.Plain.BaseCount : look.Plain.CurCount;
                        const TPlainKept::TPeriod &period = a.Base ? look.Plain.Base : look.Plain.Cur;
                        value = type == TRatioType::Count ? double(count)
                            : type == TRatioType::Sum     ? period.Sum
                            : type == TRatioType::Average ? (count <= 0 ? 0 : period.Sum / count)
                            : type == TRatioType::Max     ? period.Max
                                                          : period.Min;
                    }
                    // A count is whole, and a zero rounds to 0: rounding to four decimals keeps them.
                    out[i] = type == TRatioType::Count ? value : value == 0 ? 0.0 : RoundHalfEven(value, 4);
                }
            }
        });
    }
    const bool allDirect = std::all_of(asks.begin(), asks.end(), [](const TAsk &a) { return a.Direct; });
    for (std::size_t k = 0; k < AClusters.size(); ++k) {
        TCluster *cluster = AClusters[k];
        if (!cluster || (allDirect && !oneByOne[k]))
            continue;
        double *out = AValues.data() + k * per;
        for (std::size_t i = 0; i < per; ++i)
            if (oneByOne[k] || !asks[i].Direct)
                out[i] = asks[i].Base ? cluster->CalculateRatioAsDoubleBase(asks[i].Ratio)
                                      : cluster->CalculateRatioAsDouble(asks[i].Ratio);
    }
}

// ---- The steps on their own -----------------------------------------------------------------------

double GetSum(const TRatio *ARatio, const TTimon *ATimon)
{
    const TParameter *column = ARatio->SumParameter();
    return column ? ColumnValue(column, ARatio, ATimon) : NoValue;
}

void AccumulateCashPeriod(TCashPeriod &APeriod, bool AFirst, const TRatio *ARatio, const TTimon *ATimon, double AValue)
{
    Accumulate(APeriod, AFirst, ARatio->Fin(), ARatio->UniqueByColumn(), TextModeOf(ARatio), ATimon, AValue);
}

double PeriodAggregate(const TCashPeriod &APeriod, const TRatio *ARatio)
{
    switch (ARatio->RatioType()) {
    case TRatioType::Count:
        return APeriod.Count();
    case TRatioType::Sum:
        return APeriod.Sum();
    case TRatioType::Average:
        return APeriod.Average();
    case TRatioType::Max:
        return APeriod.Max();
    case TRatioType::Min:
        return APeriod.Min();
    default:
        return 0;
    }
}

namespace {

TAggregates AggregatesOf(const TCash &ACash)
{
    return TAggregates{ACash.CurPeriod(), ACash.BasePeriod(), ACash.CurPeriod2(), ACash.BasePeriod2()};
}

} // namespace

double RatioOperandValue(const TRatio *ARatio, const TCash &ACash, int AWhich)
{
    const TAggregates aggregates = AggregatesOf(ACash);
    return TMeasureEngine::OperandValue(TAggregateView{&aggregates, ACash.Cluster()}, ARatio, TEvalArgs::Of(ARatio),
                                        AWhich);
}

QString RatioValueFromCash(const TCash &ACash, const TRatio *ARatio, double &AValue)
{
    // A copy: operands computed on the cluster go through the same cache.
    const TAggregates aggregates = AggregatesOf(ACash);
    return TMeasureEngine::ValueFromAggregates(TAggregateView{&aggregates, ACash.Cluster()}, ARatio,
                                               TEvalArgs::Of(ARatio), AValue);
}

void ClearCash(TCash &ACash)
{
    ACash.CurPeriod().Clear();
    ACash.BasePeriod().Clear();
    ACash.CurPeriod2().Clear();
    ACash.BasePeriod2().Clear();
    ACash.SetCluster(nullptr);
}

void AssignCashInputs(TCash &ACash, const TRatio *ARatio)
{
    ACash.SetUserFilter(ARatio->UserFilter());
    ACash.SetUserDateParameter(ARatio->UserDateParameter());
    ACash.SetUserSumParameter(ARatio->UserSumParameter());
    ACash.SetUserDateParameter2(ARatio->UserDateParameter2());
    ACash.SetFunc(ARatio->Func());
    ACash.SetUniqueByColumn(ARatio->UniqueByColumn());
    ACash.SetUserParameter2(ARatio->UserSumParameter2());
    ACash.SetTextMode(TextModeOf(ARatio));
}

bool RowDateInRange(const TFilterTime *APeriod, const TTimon *ATimon, TDateTime AFrom, TDateTime ATo)
{
    const TParameter *column = APeriod ? APeriod->Parametertime() : nullptr;
    if (!column)
        return false;
    const std::vector<TDateTime> &dates = column->DateTimes();
    if (ATimon->Index < 0 || std::size_t(ATimon->Index) >= dates.size())
        return false;
    return InDays(dates[std::size_t(ATimon->Index)], AFrom, ATo);
}

// ---- Many clusters at once --------------------------------------------------------------------------

bool IsPlainRatio(const TRatio *ARatio, TRatioType AType, TDivideByType ADividedBy)
{
    return ARatio && !ARatio->QRD && ARatio->RatioType() == AType && ARatio->RatioPeriod() == TRatioPeriod::Current &&
        ARatio->DividedBy() == ADividedBy && !ARatio->UserFilter() && !ARatio->UniqueByColumn() &&
        !ARatio->UserDateParameter() && !ARatio->UserDateParameter2() && !ARatio->UserSumParameter() &&
        !ARatio->UserSumParameter2() && !ARatio->UserPlan() && !ARatio->Ratio1() && !ARatio->Ratio2() &&
        !ARatio->SubFinRatio() && !ARatio->AutoFromUserRatio();
}

namespace {

constexpr std::size_t MaxKeptPlainTotals = 64;

// The standard Count and Sum ratios are plain and no filter follows the periods.
bool IsPlainTotalsState(TFinance *AFin)
{
    // What the engine would do differently: re-read period-dependent filters first.
    if (!AFin || !IsPlainRatio(AFin->RatioCount(), TRatioType::Count, TDivideByType::None) ||
        (AFin->Filter() && AFin->Filter()->IsTimeUsedAndReloadNeeded()))
        return false;
    const TParameter *money = AFin->IsMoneyUsed() ? AFin->ParameterMoney() : nullptr;
    return !money ||
        (IsPlainRatio(AFin->RatioSum(), TRatioType::Sum, TDivideByType::None) &&
         money->ParameterType() == TParameterType::ptNumerical);
}

// The kept totals of the same clusters in another order (a column's clusters are sorted
// by their totals after the load counted them): taken over in the order asked, and kept
// so. False when no kept answer has these clusters in this state.
bool TakeReorderedTotals(std::vector<TKeptPlainTotals> &AKept, const TPlainTotalsKey &AKey,
                         std::vector<TPlainTotals> &AOut)
{
    const auto sameInputs = [&AKey](const TPlainTotalsKey &k) {
        return k.Clusters.size() == AKey.Clusters.size() && k.Inputs == AKey.Inputs && k.AllGen == AKey.AllGen;
    };
    for (TKeptPlainTotals &k : AKept) {
        if (!sameInputs(k.Key))
            continue;
        // A cluster's totals are its own: its place in the list does not change them.
        std::unordered_map<const TCluster *, std::size_t> at;
        at.reserve(k.Key.Clusters.size());
        for (std::size_t i = 0; i < k.Key.Clusters.size(); ++i)
            at.emplace(k.Key.Clusters[i].first, i);
        std::vector<TPlainTotals> totals(AKey.Clusters.size());
        bool found = true;
        for (std::size_t i = 0; i < AKey.Clusters.size() && found; ++i) {
            const auto it = at.find(AKey.Clusters[i].first);
            found = it != at.end() && k.Key.Clusters[it->second].second == AKey.Clusters[i].second;
            if (found)
                totals[i] = k.Totals[it->second];
        }
        if (!found)
            continue;
        k.Key = AKey;
        k.Totals = totals;
        AOut = std::move(totals);
        return true;
    }
    return false;
}

} // namespace

std::vector<TPlainTotals> TMeasureEngine::ColumnTotals(TFinance *AFin, const TClusterList &AClusters, bool AKeep,
                                                       const TOnPlainTotals *AOnCounted, bool *AWalked)
{
    if (AWalked)
        *AWalked = false;
    // Nothing to count: no need to keep it.
    if (!IsPlainTotalsState(AFin))
        return std::vector<TPlainTotals>(AClusters.size());
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    TPlainTotalsKey key;
    std::vector<TKeptPlainTotals> &kept = KeptPlainTotals(AFin);
    // The clusters' states go into the key in the walk below unless a kept answer of the
    // same inputs may be the one asked for: a pass over a million clusters saved.
    bool keyInWalk = false;
    if (AKeep) {
        ResizeOnThreads(key.Clusters, AClusters.size());
        key.Inputs = ZkEngine::TPlainInputs::Of(AFin);
        key.AllGen = AFin->All()->ContentGeneration();
        bool askKept = false;
        {
            const TKernelCacheGuard guard(AFin);
            askKept = std::any_of(kept.begin(), kept.end(), [&](const TKeptPlainTotals &k) {
                return k.Key.Clusters.size() == key.Clusters.size() && k.Key.Inputs == key.Inputs &&
                    k.Key.AllGen == key.AllGen;
            });
        }
        keyInWalk = !askKept;
        if (askKept) {
            ZkEngine::ForClusterBlocks(AClusters.size(), [&](std::size_t, std::size_t AFrom, std::size_t ATo) {
                for (std::size_t k = AFrom; k < ATo; ++k) {
                    ZkEngine::FetchCluster(AClusters, k + ZkEngine::ClustersAhead);
                    key.Clusters[k] = {AClusters[k], AClusters[k] ? AClusters[k]->ContentGeneration() : 0};
                }
            });
            const TKernelCacheGuard guard(AFin);
            for (const TKeptPlainTotals &k : kept)
                if (k.Key == key)
                    return k.Totals;
            if (std::vector<TPlainTotals> reordered; TakeReorderedTotals(kept, key, reordered))
                return reordered;
        }
    }

    // The walk of the standard Count ratio (its Sum reads the same rows and column)
    // over each cluster that is no period cluster, on the threads.
    std::vector<TPlainTotals> totals;
    ResizeOnThreads(totals, AClusters.size());
    TRatio *count = AFin->RatioCount();
    const TParameter *money = AFin->IsMoneyUsed() ? AFin->ParameterMoney() : nullptr;
    const std::vector<double> *values = money ? &money->Values() : nullptr;
    const TEvalArgs args = TEvalArgs::Of(count, false);
    const TRowMasks masks = TRowMasks::Of(AFin, nullptr, args.Period);
    TGatherInputs inputs;
    if (TParameter *dateParam = AFin->ParameterTime(); dateParam && dateParam->HasDateTimes())
        inputs.Columns.push_back({dateParam, &PeriodMaskOf(AFin, dateParam, bounds), nullptr});
    // Every cluster that is no period cluster is walked by the same plan; a period
    // cluster is left to the engine.
    const auto firstWalked = std::find_if(AClusters.begin(), AClusters.end(),
                                          [](const TCluster *c) { return c && !ZkEngine::PeriodClusterOf(c); });
    const TCalcPlan plan =
        firstWalked == AClusters.end() ? TCalcPlan() : PlanOf(*firstWalked, count, args, false, false);
    const TGatherInputs::TColumn *ready =
        plan.Mode == TRowMode::ClusterByDate && plan.DateParam && plan.DateParam->HasDateTimes()
        ? inputs.Of(plan.DateParam)
        : nullptr;
    const std::vector<quint8> *byMask = ready ? ready->Mask : nullptr;
    const bool most = byMask && MostRowsTaken(AFin, *byMask);
    const bool valueWithBits = most && values;
    // Where a period takes most rows, finding its run in each cluster only adds reads.
    const std::optional<TMaskDays> days = byMask && !most ? MaskDaysOf(AFin, plan.DateParam, bounds) : std::nullopt;
    const std::vector<quint8> *periods = inputs.Columns.empty() ? nullptr : inputs.Columns.front().Mask;
    // A cluster of one row (a column of unique texts has a million of them) is mostly
    // the waits for its record, its row's value and its row's periods: the records are
    // fetched twice as far ahead as the row's value and periods, which the record names.
    const auto fetchRow = [&](std::size_t AAt) {
        if (AAt >= AClusters.size() || !AClusters[AAt] || AClusters[AAt]->Timons().size() != 1)
            return;
        const std::ptrdiff_t position = AFin->TimonPosition(AClusters[AAt]->Timons().front());
        if (position < 0)
            return;
        if (values && std::size_t(position) < values->size())
            __builtin_prefetch(values->data() + position);
        if (periods && std::size_t(position) < periods->size())
            __builtin_prefetch(periods->data() + position);
    };
    ParallelForClusterBlocks(AClusters, [&](std::size_t AFrom, std::size_t ATo) {
        for (std::size_t k = AFrom; k < ATo && k < AFrom + 2 * ZkEngine::ClustersAhead; ++k)
            ZkEngine::FetchCluster(AClusters, k);
        for (std::size_t k = AFrom; k < ATo; ++k) {
            ZkEngine::FetchCluster(AClusters, k + 2 * ZkEngine::ClustersAhead);
            fetchRow(k + ZkEngine::ClustersAhead);
            TCluster *c = AClusters[k];
            if (keyInWalk)
                key.Clusters[k] = {c, c ? c->ContentGeneration() : 0};
            if (!c || ZkEngine::PeriodClusterOf(c)) {
                if (AOnCounted)
                    (*AOnCounted)(k, totals[k]);
                continue;
            }
            TPlainSink sink(values);
            if (!byMask ||
                !WalkPlainByMask(AFin, c->Timons(), *byMask, masks, plan.NeedCur, plan.NeedBase, sink, valueWithBits,
                                 days && c->RowsInTimeOrder() ? &*days : nullptr)) {
                sink = TPlainSink(values);
                WalkPlan(AFin, c, plan, masks, &inputs, values,
                         [&sink](bool ACur, const TTimon *, int AIndex) { return sink.Add(ACur, AIndex); });
            }
            TPlainTotals &out = totals[k];
            out.Count = sink.Cur.Count;
            out.Sum = sink.Cur.Sum;
            out.BaseCount = sink.Base.Count;
            out.BaseSum = sink.Base.Sum;
            out.Done = !sink.Failed;
            if (AOnCounted)
                (*AOnCounted)(k, out);
        }
    });
    if (AWalked)
        *AWalked = AOnCounted != nullptr;
    if (!AKeep)
        return totals;
    const TKernelCacheGuard guard(AFin);
    // One answer per column: an older state of the same clusters is not asked again.
    const TCluster *first = AClusters.empty() ? nullptr : AClusters.front();
    std::erase_if(kept, [first](const TKeptPlainTotals &k) {
        return k.Key.Clusters.empty() ? !first : k.Key.Clusters.front().first == first;
    });
    if (kept.size() >= MaxKeptPlainTotals)
        kept.erase(kept.begin());
    kept.push_back({std::move(key), {}});
    kept.back().Totals.reserve(totals.size());
    PopulateOnThreads(kept.back().Totals.data(), totals.size() * sizeof(TPlainTotals));
    kept.back().Totals.assign(totals.begin(), totals.end());
    return totals;
}

std::vector<TPlainTotals> PlainClusterTotals(TFinance *AFin, const TClusterList &AClusters)
{
    return TMeasureEngine::ColumnTotals(AFin, AClusters, true);
}

std::vector<TPlainTotals> PlainClusterTotals(TFinance *AFin, const TClusterList &AClusters,
                                             const TOnPlainTotals &AOnCounted, bool &AWalked)
{
    return TMeasureEngine::ColumnTotals(AFin, AClusters, true, &AOnCounted, &AWalked);
}

std::vector<TPlainTotals> CountPlainTotalsOnce(TFinance *AFin, const TClusterList &AClusters)
{
    return TMeasureEngine::ColumnTotals(AFin, AClusters, false);
}

bool TMeasureEngine::CurrentPlainRows(TFinance *AFin, const std::vector<quint64> &ARows, std::vector<quint64> &ABits)
{
    ABits.clear();
    if (!IsPlainTotalsState(AFin))
        return false;
    // The inputs and plan of the column totals' walk over a scratch cluster, whose
    // choice for each row depends on the row alone: it is made here by position, in
    // the kernel's order, instead of over the rows in the cluster's order.
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    TRatio *count = AFin->RatioCount();
    const TParameter *money = AFin->IsMoneyUsed() ? AFin->ParameterMoney() : nullptr;
    const std::vector<double> *values = money ? &money->Values() : nullptr;
    const TEvalArgs args = TEvalArgs::Of(count, false);
    const TRowMasks masks = TRowMasks::Of(AFin, nullptr, args.Period);
    TCluster scratch(AFin);
    const TCalcPlan plan = PlanOf(&scratch, count, args, false, false);
    const std::size_t size = AFin->Timons().size();
    // A row the sum column does not reach fails the walk: the walk answers then.
    if (ARows.size() != (size + 63) / 64 || (values && values->size() < size))
        return false;
    const std::vector<quint8> *period = nullptr;
    if (plan.Mode == TRowMode::ClusterByDate) {
        // A date column without dates takes no row.
        if (!plan.DateParam->HasDateTimes()) {
            ABits.assign(ARows.size(), 0);
            return true;
        }
        period = &PeriodMaskOf(AFin, plan.DateParam, bounds);
        if (period->size() != size)
            return false;
    } else if (plan.Mode != TRowMode::NoDate) {
        return false;
    }
    std::vector<quint64> bits(ARows.size(), 0);
    std::atomic<bool> noDate{false};
    constexpr std::size_t WordsPerBlock = 1024;
    ParallelFor((bits.size() + WordsPerBlock - 1) / WordsPerBlock, [&](std::size_t b) {
        const std::size_t end = std::min(bits.size(), (b + 1) * WordsPerBlock);
        for (std::size_t w = b * WordsPerBlock; w < end; ++w) {
            quint64 word = 0;
            for (quint64 rest = ARows[w]; rest != 0; rest &= rest - 1) {
                const int bit = std::countr_zero(rest);
                const std::size_t position = w * 64 + std::size_t(bit);
                if (period) {
                    const quint8 periods = (*period)[position];
                    // The walk ends at such a row: counts then depend on the order.
                    if (periods & RowNoDate)
                        noDate = true;
                    if (!(periods & RowInCur))
                        continue;
                }
                if (masks.Admits(int(position), true))
                    word |= quint64(1) << bit;
            }
            bits[w] = word;
        }
    });
    if (noDate)
        return false;
    ABits = std::move(bits);
    return true;
}

bool CurrentPlainRows(TFinance *AFin, const std::vector<quint64> &ARows, std::vector<quint64> &ABits)
{
    return TMeasureEngine::CurrentPlainRows(AFin, ARows, ABits);
}

bool PreparePlainTotals(TFinance *AFin)
{
    const TParameter *dateParam = AFin->ParameterTime();
    if (!dateParam || !dateParam->HasDateTimes())
        return false;
    const double bounds[4] = {AFin->CurPeriodFrom(), AFin->CurPeriodTo(), AFin->BasePeriodFrom(), AFin->BasePeriodTo()};
    const TKernelCacheGuard guard(AFin);
    TMeasureEngine::PeriodMaskOf(AFin, dateParam, bounds);
    TPeriodMask &mask = TMeasureEngine::KernelPeriodMask(AFin);
    if (mask.AnyNoDate < 0)
        mask.AnyNoDate = std::any_of(mask.Bits.begin(), mask.Bits.end(), [](quint8 b) { return (b & RowNoDate) != 0; });
    return mask.AnyNoDate != 0;
}

double PlainRatioValue(double AValue)
{
    return RoundHalfEven(AValue, 4);
}

double PlainSum(double ASum)
{
    const double v = RoundHalfEven(RoundHalfEven(ASum, 4), 0);
    return std::isfinite(v) ? v : 0;
}

double PlainShare(double AValue, double ATotal)
{
    const double share = ATotal == 0 || std::isnan(ATotal) ? 0 : AValue / ATotal;
    return std::fabs(RoundHalfEven(share, 4));
}

// ---- Columns side by side -------------------------------------------------------------------------

bool CanWorkOutColumnsOnThreads(TFinance *AFin)
{
    if (!IsPlainTotalsState(AFin) || TMeasureEngine::CachesOf(AFin)->SeriesScopes > 0)
        return false;
    // The shares the visible clusters are chosen by; what a ratio of this kind reads,
    // the standard ones read too.
    const TFinance::TNamedRatios &named = AFin->NamedRatios();
    const auto plainShare = [](const TRatio *ARatio, TRatioType AType) {
        return !ARatio || IsPlainRatio(ARatio, AType, TDivideByType::Allocation);
    };
    return plainShare(named.SumShareCur, TRatioType::Sum) && plainShare(named.CountShareCur, TRatioType::Count);
}

TColumnsOnThreads::TColumnsOnThreads(TFinance *AFin, std::size_t AColumns)
    : FFin(AFin), FCount(AColumns), FCashes(std::make_unique<TColumnCash[]>(AColumns))
{
    for (std::size_t i = 0; i < AColumns; ++i)
        FCashes[i].Fin = AFin;
    // What every column's walks read is made here, before the threads share it.
    PreparePlainTotals(AFin);
    TMeasureEngine::CachesOf(AFin)->Sharing.fetch_add(1);
}

TColumnsOnThreads::~TColumnsOnThreads()
{
    TMeasureEngine::CachesOf(FFin)->Sharing.fetch_sub(1);
}

TColumnsOnThreads::TOnThread::TOnThread(TColumnsOnThreads &AColumns, std::size_t AColumn) : FPrevious(ThreadColumnCash)
{
    ThreadColumnCash = &AColumns.FCashes[AColumn];
}

TColumnsOnThreads::TOnThread::~TOnThread()
{
    ThreadColumnCash = FPrevious;
}

void TColumnsOnThreads::Publish()
{
    TColumnCash *last = nullptr, *lastAll = nullptr;
    for (std::size_t i = 0; i < FCount; ++i) {
        if (FCashes[i].Described)
            last = &FCashes[i];
        if (FCashes[i].DescribedAll)
            lastAll = &FCashes[i];
    }
    if (last)
        TMeasureEngine::OwnCash(FFin, false) = *last->Cash;
    if (lastAll)
        TMeasureEngine::OwnCash(FFin, true) = *lastAll->CashAll;
    for (std::size_t i = 0; i < FCount; ++i)
        FCashes[i].Described = FCashes[i].DescribedAll = false;
}
