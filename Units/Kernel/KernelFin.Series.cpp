// Chart series of a cluster: the buckets of a ratio's period range, one value and one
// cache snapshot per bucket, chart points and the hint of a point.
//
// While a series runs the engine reads each bucket's rows through a day index of the
// cluster (see Engine/MeasureEngine.cpp), so a series costs about one pass over the rows
// of its range instead of one pass over all rows per bucket. The index stays for the
// next series while the data and the cluster's rows stay: the lines of one chart share it.

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"
#include "Kernel/KernelFin.Steps.h"

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>

// Turns a ratio of a cluster into the points of a chart. GetDatesSeries takes the range from
// SeriesRange, cuts it into days, weeks, months or years and has SeriesBucketValue move the
// kernel's own period bounds from bucket to bucket, calculate, and keep a snapshot. The step
// function, the first date and the snapshots stay with the cluster, and CalcPoint and FillHintNew
// read them, so a series has to run before either can answer for a point. Guard objects put the
// kernel's bounds back on every way out.
void BeginSeriesScope(TFinance *AFin);
void EndSeriesScope(TFinance *AFin);

namespace {

// Pairs the begin and end calls, also when a calculation throws or a function returns early. A
// copy would end the scope twice, so copying is off.
class TSeriesScope
{
public:
    explicit TSeriesScope(TFinance *AFin) : FFin(AFin) { BeginSeriesScope(FFin); }
    ~TSeriesScope() { EndSeriesScope(FFin); }
    TSeriesScope(const TSeriesScope &) = delete;
    TSeriesScope &operator=(const TSeriesScope &) = delete;

private:
    TFinance *FFin;
};

// The kernel's four period bounds, put back when the scope ends.
class TPeriodBoundsKeeper
{
public:
    // The bounds are read here, so the keeper must be created before the first of them is moved.
    explicit TPeriodBoundsKeeper(TFinance *AFin)
        : FFin(AFin), FCurFrom(AFin->CurPeriodFrom()), FCurTo(AFin->CurPeriodTo()), FBaseFrom(AFin->BasePeriodFrom()),
          FBaseTo(AFin->BasePeriodTo())
    {}
    ~TPeriodBoundsKeeper()
    {
        FFin->SetCurPeriodFrom(FCurFrom);
        FFin->SetCurPeriodTo(FCurTo);
        FFin->SetBasePeriodFrom(FBaseFrom);
        FFin->SetBasePeriodTo(FBaseTo);
    }
    TPeriodBoundsKeeper(const TPeriodBoundsKeeper &) = delete;
    TPeriodBoundsKeeper &operator=(const TPeriodBoundsKeeper &) = delete;

private:
    TFinance *FFin;
    TDate FCurFrom, FCurTo, FBaseFrom, FBaseTo;
};

// An explicit type stands. Auto compares year numbers, not elapsed time: December 2019 to January
// 2024 is 5 and gives years. Otherwise more than 92 days give months and the rest days; weeks come
// only on request.
TBarType ChooseBarType(TBarType ABarType, TDateTime AStart, TDateTime AEnd)
{
    if (ABarType != TBarType::Auto)
        return ABarType;
    if (YearOf(AEnd) - YearOf(AStart) >= 5)
        return TBarType::Year;
    if (DaysBetween(AStart, AEnd) > 92)
        return TBarType::Month;
    return TBarType::Day;
}

// Moves a date back to the start of its bucket, which may lie before the range. Day and Auto share
// the default.
TDateTime BucketStart(TBarType AType, TDateTime ADate)
{
    switch (AType) {
    case TBarType::Week:
        return StartOfTheWeek(ADate);
    case TBarType::Month:
        return StartOfTheMonth(ADate);
    case TBarType::Year:
        return StartOfTheYear(ADate);
    default:
        return DateOf(ADate);
    }
}

// The returned address also serves as a mark of the bar type: the label and hint code compares it
// with the step functions, so each type needs a function of its own.
TDateIncFunction StepOf(TBarType AType)
{
    switch (AType) {
    case TBarType::Week:
        return &IncWeekStep;
    case TBarType::Month:
        return &IncMonthStep;
    case TBarType::Year:
        return &IncYearStep;
    default:
        return &IncDayStep;
    }
}

// Adds the two dates, which CopyCashPeriod leaves alone.
void CopyPeriodWithDates(TCashPeriod &ATarget, const TCashPeriod &ASource)
{
    CopyCashPeriod(ATarget, ASource);
    ATarget.SetDate(ASource.Date());
    ATarget.SetDateTo(ASource.DateTo());
}

// Each bucket owns its snapshot, so a repeated one has to be a real copy.
std::unique_ptr<TCash> CopyOfSnapshot(TFinance *AFin, const TCash &ASource)
{
    auto copy = std::make_unique<TCash>(AFin);
    CopyPeriodWithDates(copy->CurPeriod(), ASource.CurPeriod());
    CopyPeriodWithDates(copy->BasePeriod(), ASource.BasePeriod());
    return copy;
}

} // namespace

// The four steps share one signature so that a cluster can store any of them. AN counts buckets,
// and 0 leaves the date where it is.
TDateTime IncDayStep(TDateTime ADate, int AN)
{
    return IncDay(ADate, AN);
}

TDateTime IncWeekStep(TDateTime ADate, int AN)
{
    return IncDay(ADate, AN * 7);
}

TDateTime IncMonthStep(TDateTime ADate, int AN)
{
    return IncMonth(ADate, AN);
}

TDateTime IncYearStep(TDateTime ADate, int AN)
{
    // A year is stepped as twelve months.
    return IncMonth(ADate, AN * 12);
}

// Copies the totals and the text but not the dates; the callers set those, as they differ between
// uses.
void CopyCashPeriod(TCashPeriod &ATarget, const TCashPeriod &ASource)
{
    ATarget.SetCount(ASource.Count());
    ATarget.SetSum(ASource.Sum());
    ATarget.SetMin(ASource.Min());
    ATarget.SetMax(ASource.Max());
    ATarget.SetText(ASource.Text());
}

// Takes the span from the cluster when it carries its own period times, otherwise from the kernel,
// and then narrows it by the period filters in use.
void SeriesRange(TSeriesState &AState)
{
    TFinance *fin = AState.Cluster->Fin();
    const TRatioPeriod period = AState.Ratio->RatioPeriod();
    if (const auto *times = dynamic_cast<const TPeriodTimes *>(AState.Cluster)) {
        // A trend has no span of its own on a period cluster: its current span stands.
        const bool base = period == TRatioPeriod::Base;
        AState.RangeStart = base ? times->BeginBase() : times->Begin();
        AState.RangeEnd = base ? times->EndBase() : times->End();
    } else if (period == TRatioPeriod::Base) {
        AState.RangeStart = fin->BasePeriodFrom();
        AState.RangeEnd = fin->BasePeriodTo();
    } else {
        AState.RangeStart = fin->CurPeriodFrom();
        AState.RangeEnd = fin->CurPeriodTo();
    }
    const TClusterList &stack = fin->Filters();
    // Entry 0 of the stack is not looked at. Each period found cuts the range to the overlap: 1
    // January to 31 March with a drill of 10 February to 15 April leaves 10 February to 31 March.
    // Without an overlap the start lies after the end.
    for (std::size_t i = 1; i < stack.size(); ++i)
        if (const auto *drill = dynamic_cast<const TPeriod *>(stack[i])) {
            AState.RangeStart = std::max<TDateTime>(AState.RangeStart, drill->BeginDate());
            AState.RangeEnd = std::min<TDateTime>(AState.RangeEnd, drill->EndDate());
        }
}

// Must be called in bucket order: from the second bucket on, the start is the day after the
// previous end. Bucket 0 uses the start GetDatesSeries has set. Monthly from 10 February to 31
// March gives 10 to 28 February, then 1 to 31 March. A trend moves no bounds.
void SeriesBucketValue(TSeriesState &AState)
{
    TCluster *cluster = AState.Cluster;
    TRatio *ratio = AState.Ratio;
    TFinance *fin = cluster->Fin();
    const TRatioPeriod period = ratio->RatioPeriod();
    if (period == TRatioPeriod::Current) {
        if (AState.Bucket > 0)
            fin->SetCurPeriodFrom(fin->CurPeriodTo() + 1);
        fin->SetCurPeriodTo(AState.NextBucket - 1);
    } else if (period == TRatioPeriod::Base) {
        if (AState.Bucket > 0)
            fin->SetBasePeriodFrom(fin->BasePeriodTo() + 1);
        fin->SetBasePeriodTo(AState.NextBucket - 1);
    }
    // Filters whose dates follow the periods are re-read by the calculation itself
    // whenever the bounds moved.
    double v = 0;
    cluster->CalculateRatio(ratio, v, true, true);
    // The caller has already pushed a 0 for this bucket. A value that is not a number is shown as
    // 0, and it cannot become the largest either, as the comparison with it is false.
    if (AState.Values && !AState.Values->empty())
        AState.Values->back() = std::isnan(v) ? 0 : v;
    if (v > AState.Largest)
        AState.Largest = v;

    auto snapshot = std::make_unique<TCash>(fin);
    // The calculation leaves its totals in one of two caches, depending on the cluster. They are
    // copied now, because the next bucket uses the same cache.
    const TCash &used = cluster == fin->All() ? fin->CashAll() : fin->Cash();
    // Only one half of the snapshot is filled: the current one for Current, the base one for Base
    // and Trend. FillHintNew picks its header date by the same rule.
    if (period == TRatioPeriod::Current) {
        CopyCashPeriod(snapshot->CurPeriod(), used.CurPeriod());
        snapshot->CurPeriod().SetDate(fin->CurPeriodFrom());
        snapshot->CurPeriod().SetDateTo(fin->CurPeriodTo());
    } else {
        CopyCashPeriod(snapshot->BasePeriod(), used.BasePeriod());
        snapshot->BasePeriod().SetDate(fin->BasePeriodFrom());
        snapshot->BasePeriod().SetDateTo(fin->BasePeriodTo());
    }
    cluster->CashSeries().push_back(std::move(snapshot));
}

// Values and dates are appended, not replaced. The unit conversion at the end divides the whole of
// AValues, so it should come in empty.
void TCluster::GetDatesSeries(TRatio *ARatio, TBarType ABarType, std::vector<double> &AValues,
                              std::vector<TDateTime> &ADates, TBarType &ABarTypeResult, bool AClearCash, bool AIsFirst)
{
    if (!ARatio)
        return;
    // The ratio of another kernel is drawn by the matching cluster there, and without such a
    // cluster nothing is added.
    if (ARatio->SubFinRatio()) {
        if (TCluster *sub = GetSubCluster(ARatio))
            sub->GetDatesSeries(ARatio->SubFinRatio(), ABarType, AValues, ADates, ABarTypeResult, AClearCash, AIsFirst);
        return;
    }
    // The first line of a chart resets the unit and chooses a new one below; the further lines
    // take over that choice.
    if (AIsFirst)
        FFin->SetDurationType(TDurationType::dtNotDuration);
    if (AClearCash)
        CashSeries().clear();

    const TRatioPeriod period = ARatio->RatioPeriod();
    TPeriodBoundsKeeper keep(FFin);
    TSeriesState state;
    state.Cluster = this;
    state.Ratio = ARatio;
    state.Values = &AValues;
    SeriesRange(state);

    const TBarType type = ChooseBarType(ABarType, state.RangeStart, state.RangeEnd);
    ABarTypeResult = type;
    // Dates and labels use the full bucket start, while the first calculation begins at the range
    // start.
    const TDateTime start = BucketStart(type, state.RangeStart);
    Extras().DateIncFunction = StepOf(type);
    Extras().BeginDate = start;
    // A trend keeps the kernel's periods: moving them would compare an empty span.
    if (period == TRatioPeriod::Current) {
        FFin->SetCurPeriodFrom(state.RangeStart);
        FFin->SetCurPeriodTo(start);
    } else if (period == TRatioPeriod::Base) {
        FFin->SetBasePeriodFrom(state.RangeStart);
        FFin->SetBasePeriodTo(start);
    }

    // Declared after the keeper, so it is destroyed first: the series ends before the bounds go
    // back.
    TSeriesScope scope(FFin);
    const TDateTime afterEnd = DateOf(state.RangeEnd) + 1;
    const TCash *firstSnapshot = nullptr;
    double firstValue = 0;
    for (TDateTime bucket = start; bucket <= state.RangeEnd; state.Bucket++) {
        AValues.push_back(0);
        ADates.push_back(bucket);
        // The last bucket is cut to the range: with an end on 15 March a monthly step to 1 April
        // becomes 16 March, so the bucket closes on the 15th and the loop stops.
        TDateTime next = FExtras->DateIncFunction(bucket, 1);
        if (next > afterEnd)
            next = afterEnd;
        state.NextBucket = next;
        if (period == TRatioPeriod::Trend && firstSnapshot) {
            // The periods do not move, so every bucket shows the same trend.
            AValues.back() = firstValue;
            CashSeries().push_back(CopyOfSnapshot(FFin, *firstSnapshot));
        } else {
            SeriesBucketValue(state);
            // Points to an object owned by the series; it stays in place when the vector grows.
            firstSnapshot = CashSeries().back().get();
            firstValue = AValues.back();
        }
        // A step that does not move forward would loop for ever.
        if (!(next > bucket))
            break;
        bucket = next;
    }

    if (ARatio->IsDuration()) {
        if (AIsFirst) {
            // The value is in seconds, and a unit is used from more than three of it: 3 days, 3
            // hours or 3 minutes. 7200 is shown as 120 minutes, 14400 as 4 hours.
            const double largest = state.Largest;
            TDurationType unit = TDurationType::dtSecunds;
            if (largest > 259200)
                unit = TDurationType::dtDates;
            else if (largest > 10800)
                unit = TDurationType::dtHours;
            else if (largest > 180)
                unit = TDurationType::dtMinutes;
            // Columns of this duration type go no higher than hours.
            if (unit == TDurationType::dtDates && ARatio->SumParameter()->FieldType() == TFieldType::ftDurationHms)
                unit = TDurationType::dtHours;
            FFin->SetDurationType(unit);
        }
        double divisor = 1;
        // The kernel's unit is read here, not the local choice, so that all lines of a chart share
        // one scale.
        switch (FFin->DurationType()) {
        case TDurationType::dtMinutes:
            divisor = 60;
            break;
        case TDurationType::dtHours:
            divisor = 3600;
            break;
        case TDurationType::dtDates:
            divisor = 86400;
            break;
        default:
            break;
        }
        if (divisor != 1)
            for (double &v : AValues)
                v /= divisor;
    }
}

// Gives the count and sum of one bucket. It returns false with zeros when no series has left a
// step function. Counted from the first date: with months from 1 January, step 2 is 1 March to 1
// April.
bool TCluster::CalcPoint(TRatio *ARatio, int ATimeStep, int &ACount, double &ASum)
{
    ACount = 0;
    ASum = 0;
    if (!DateIncFunction())
        return false;
    const TDateTime start = FExtras->DateIncFunction(FExtras->BeginDate, ATimeStep);
    const TDateTime end = FExtras->DateIncFunction(start, 1);
    ZkEngine::TimeSpanTotals(this, ARatio, start, end, ACount, ASum);
    return true;
}

QString SeriesDateLabel(TSeriesLabel &AState, TDateTime ADate)
{
    QString label = FormatDateTime(AState.Format, ADate);
    // Cleared so that a state used for several dates does not carry over the previous extra text.
    AState.Extra.clear();
    const TDateIncFunction step = AState.Cluster ? AState.Cluster->DateIncFunction() : nullptr;
    const bool weekly = step == &IncWeekStep;
    const bool daily = step == &IncDayStep;
    if (weekly) {
        label += QStringLiteral(" - ") + FormatDateTime(AState.Format, IncDay(ADate, 6));
        AState.Extra = GlobalStrings.Week.toLower() + QLatin1Char(' ') + QString::number(ToQDate(ADate).weekNumber());
    }
    if (daily)
        AState.Extra = FormatDateTime(QStringLiteral("ddd"), ADate).toLower();
    // The weekday goes before the date, the week number behind the span: a week may read "4 Mar -
    // 10 Mar | week 10".
    if (!AState.Extra.isEmpty())
        label = daily ? AState.Extra + QLatin1Char(' ') + label : label + QStringLiteral(" | ") + AState.Extra;
    return label;
}

QString TCluster::FillHintNew(TRatio *ARatio, TRatioPeriod ARatioPeriod, THintList &AHint, int ATimeStep, double AYVal,
                              const QString &ADtFormat, int AOutVariant, bool AIsComparison, bool AIsBoldAllowed,
                              bool AExitAfterHeader)
{
    Q_UNUSED(AYVal)
    Q_UNUSED(AOutVariant)
    Q_UNUSED(AIsBoldAllowed)
    if (ARatio && ARatio->SubFinRatio()) {
        TCluster *sub = GetSubCluster(ARatio);
        return sub ? sub->FillHintNew(ARatio->SubFinRatio(), ARatioPeriod, AHint, ATimeStep, AYVal, ADtFormat,
                                      AOutVariant, AIsComparison, AIsBoldAllowed, AExitAfterHeader)
                   : QString();
    }
    // The time step is the index of a snapshot. Without a matching one the result is empty and the
    // caller's hint stays untouched.
    if (!FExtras || FExtras->CashSeries.empty() || ATimeStep < 0 ||
        std::size_t(ATimeStep) >= FExtras->CashSeries.size())
        return {};
    const TCash &bucket = *FExtras->CashSeries[std::size_t(ATimeStep)];
    const bool current = ARatioPeriod == TRatioPeriod::Current;
    const TDateTime headerDate = current ? bucket.CurPeriod().Date() : bucket.BasePeriod().Date();
    AHint.clear();

    QString format = ADtFormat;
    // Drops the leading zero of the day, so "05 Mar" becomes "5 Mar"; a "dd" without a space
    // behind it stays.
    format.replace(QStringLiteral("dd "), QStringLiteral("d "));
    TSeriesLabel label{format, {}, this};
    QString result = SeriesDateLabel(label, headerDate);
    if (AIsComparison && DateIncFunction() != &IncWeekStep)
        result += QStringLiteral(" vs ") +
            FormatDateTime(format, current ? bucket.BasePeriod().Date() : bucket.CurPeriod().Date());
    // Without a ratio there is nothing to list; the header is returned and the hint is left empty.
    if (AExitAfterHeader || !ARatio)
        return result;

    // The hint lines calculate with the kernel's periods, so these are set to the bucket for the
    // time of the call. The base period moves only for a comparison.
    TPeriodBoundsKeeper keep(FFin);
    FFin->SetCurPeriodFrom(bucket.CurPeriod().Date());
    FFin->SetCurPeriodTo(bucket.CurPeriod().DateTo());
    if (AIsComparison) {
        FFin->SetBasePeriodFrom(bucket.BasePeriod().Date());
        FFin->SetBasePeriodTo(bucket.BasePeriod().DateTo());
    }
    AddRatioHintLine(this, AHint, ARatio, AIsComparison, ARatioPeriod, true);
    const auto &ratios = FFin->Ratios();
    // User ratios are put at the front of the list, so the first entry tells whether there are
    // any; if so, the standard ones are left out.
    const bool onlyUser = !ratios.empty() && ratios.front()->IsUserRatio();
    int lines = 0;
    for (const std::unique_ptr<TRatio> &r : ratios) {
        if (lines >= 16)
            break;
        // The asked ratio already has its line. Of the others, those of the current period count,
        // without shares and without ratios made automatically from a user ratio; skipped ones do
        // not use up the 16 lines.
        if (r.get() == ARatio || r->RatioPeriod() != TRatioPeriod::Current || r->AutoFromUserRatio() ||
            r->DividedBy() == TDivideByType::Allocation || (onlyUser && !r->IsUserRatio()))
            continue;
        AddRatioHintLine(this, AHint, r.get(), AIsComparison, ARatioPeriod, false);
        ++lines;
    }
    return result;
}
