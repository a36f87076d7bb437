// What the workspace shows of one cluster besides its table cells: bar segments,
// the hint of a table row, the short ratings and small texts.

#include "Kernel/KernelFin.h"
#include "Kernel/Engine/MeasureEngine.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

// A missing ratio counts as 0, so callers can add or compare the result without a check of their
// own.
double ValueOf(TCluster *ACluster, TRatio *ARatio, bool ABase)
{
    if (!ARatio)
        return 0;
    return ABase ? ACluster->CalculateRatioAsDoubleBase(ARatio) : ACluster->CalculateRatioAsDouble(ARatio);
}

TRatio *DefaultBarsRatio(const TFinance *AFin)
{
    return AFin->BarsRatio() == TBarsRatio::brSum ? AFin->RatioSum() : AFin->RatioCount();
}

// With shares the bar is measured against the cluster's own value, otherwise against the bar
// cluster's. A shared value of 30 with 120 for the cluster and 60 for the bar cluster gives 25 or
// 50 percent.
TBarValue BarOf(TFinance *AFin, TCluster *ACluster, TCluster *ABarCluster, TRatio *ARatio, double AValue)
{
    const double whole =
        AFin->IsBarsShare() ? ACluster->CalculateRatioAsDouble(ARatio) : ABarCluster->CalculateRatioAsDouble(ARatio);
    TBarValue bar;
    // Nothing to measure against draws no bar.
    bar.Percent = whole == 0 || !std::isfinite(whole) ? 0 : AValue * 100 / whole;
    bar.Text = FormatRatioValue(ARatio, AValue, true);
    return bar;
}

} // namespace

void TCluster::CalcBar(TCluster *ACluster, QString &AValueAsStr, double &AProcent, TRatio *ARatio)
{
    AValueAsStr.clear();
    AProcent = 0;
    if (!ARatio) {
        // Taking the front element needs no check, because CalcBars returns one bar for each
        // listed cluster even when it has nothing to measure with.
        TBarValue bar = CalcBars(ACluster, {this}).front();
        AValueAsStr = std::move(bar.Text);
        AProcent = bar.Percent;
        return;
    }
    TBarValue bar = BarOf(FFin, this, ACluster, ARatio, ZkEngine::SharedRowsValue(this, ACluster, ARatio));
    AValueAsStr = std::move(bar.Text);
    AProcent = bar.Percent;
}

// The result matches AClusters index by index. Null entries keep a default bar, and so does the
// whole list when there is no bar cluster or no ratio.
std::vector<TBarValue> TCluster::CalcBars(TCluster *ABarCluster, const TClusterList &AClusters, std::size_t APieceRows)
{
    std::vector<TBarValue> bars(AClusters.size());
    TFinance *fin = ABarCluster ? ABarCluster->FFin : nullptr;
    TRatio *ratio = fin ? DefaultBarsRatio(fin) : nullptr;
    if (!ratio)
        return bars;
    const std::vector<double> values = ZkEngine::SharedRowsValues(ABarCluster, AClusters, ratio, APieceRows);
    for (std::size_t i = 0; i < AClusters.size(); ++i)
        if (TCluster *c = AClusters[i])
            bars[i] = BarOf(fin, c, ABarCluster, ratio, values[i]);
    return bars;
}

// The lines go into AHint and the return value is just the cluster's name. A value of 2 asks for
// the base period, any other for the current one, and the trend lines need exactly 1.
QString TCluster::FillRateHint(THintList &AHint, int ACurrenOrBase)
{
    const QString result = FName;
    AHint.clear();
    TRatio *d = FFin->RatioDefault();
    const bool compare = FFin->IsComparePeriods();
    const bool base = ACurrenOrBase == 2;
    const TRatioPeriod period = base ? TRatioPeriod::Base : TRatioPeriod::Current;
    if (d && d->IsUserRatio())
        AddRatioHintLine(this, AHint, d, compare, period, true);
    int others = 0;
    for (const std::unique_ptr<TRatio> &r : FFin->Ratios()) {
        if (!r->IsUserRatio() || r.get() == d)
            continue;
        // At most 25 user ratios follow the default one. The 26th ends the hint at once, so the
        // count and sum lines are left out as well.
        if (++others == 26)
            return result;
        AddRatioHintLine(this, AHint, r.get(), compare, period, false);
    }
    // The plain count, sum and average are shown only when the default ratio is missing or is not
    // a user ratio.
    if (d && d->IsUserRatio())
        return result;

    // The average divides by this rounded count, so the check for zero below also guards the
    // division. A sum of 1000 over 4 rows gives 250.
    const double c = RoundHalfEven(ValueOf(this, FFin->RatioCount(), base), 0);
    AddHintLine(AHint, GlobalStrings.Count, IntegerText(c), false);
    if (c != 0 && FFin->IsMoneyUsed()) {
        TRatio *sum = FFin->RatioSum();
        const double s = ValueOf(this, sum, base);
        AddHintLine(AHint, GlobalStrings.Sum, FormatRatioValue(sum, s, true), false);
        AddHintLine(AHint, GlobalStrings.Average, FormatRatioValue(sum, s / c, true), false);
    }
    if (compare && ACurrenOrBase == 1) {
        if (TRatio *trend = FFin->RatioCountTrend())
            AddHintLine(AHint, GlobalStrings.TrendCount, CalculateRatio(trend, false), false);
        if (FFin->IsMoneyUsed())
            if (TRatio *trend = FFin->RatioSumTrend())
                AddHintLine(AHint, GlobalStrings.TrendSum, CalculateRatio(trend, false), false);
    }
    return result;
}

// Grades the cluster by the trend of the default ratio. From -0.1 to 0.1, both included, it is
// satisfactory, so 0.25 is good and -0.25 is bad. Without a default ratio the value stays NaN and
// also counts as satisfactory.
QString TCluster::Mark(TMarkType &AValue)
{
    double v = std::nan("");
    if (TRatio *d = FFin->RatioDefault()) {
        const TRatioPeriod saved = d->RatioPeriod();
        // The ratio object belongs to the kernel and is switched to the trend only for this
        // calculation. The destructor puts its period back even if the calculation throws.
        struct TRestore
        {
            TRatio *Ratio;
            TRatioPeriod Period;
            ~TRestore() { Ratio->SetRatioPeriod(Period); }
        } restore{d, saved};
        d->SetRatioPeriod(TRatioPeriod::Trend);
        v = CalculateRatioAsDouble(d);
    }
    if (std::isnan(v) || (v >= -0.1 && v <= 0.1)) {
        AValue = TMarkType::mtSatisfactory;
        return GlobalStrings.Satisfactory;
    }
    if (v > 0.1) {
        AValue = TMarkType::mtGood;
        return GlobalStrings.Good;
    }
    AValue = TMarkType::mtBad;
    return GlobalStrings.Bad;
}

QString TCluster::Reliability(TReliabilityType &AValue)
{
    // The rows of both periods count together: 12 in the base and 8 in the current one make 20,
    // which is high. The limits are strict, so exactly 19 is medium and exactly 8 is low.
    const double n = ValueOf(this, FFin->NamedRatios().CountBase, false) + ValueOf(this, FFin->RatioCount(), false);
    QString text;
    if (n > 19) {
        AValue = TReliabilityType::rlHigh;
        text = GlobalStrings.High;
    } else if (n > 8) {
        AValue = TReliabilityType::rlMedium;
        text = GlobalStrings.Medium;
    } else {
        AValue = TReliabilityType::rlLow;
        text = GlobalStrings.Low;
    }
    return text + QStringLiteral(" (") + FormatShortNumber(n) + GlobalStrings.PC + QLatin1Char(')');
}

QString TCluster::Importance(double &AValue)
{
    // AValue is written only when money is used. Otherwise the caller's value stays, so it should
    // be set before the call.
    if (FFin->IsMoneyUsed())
        AValue = ValueOf(this, FFin->NamedRatios().SumShareBase, false);
    return GlobalStrings.Medium;
}

// A cluster named by a check mark alone is shown by its column's name, and one named by an empty
// box by the word for "not" and the column's name. Without a column that name is empty.
QString TCluster::NameExt() const
{
    const QString column = FParameter ? FParameter->Name() : QString();
    if (FName == QString(QChar(0x2714)))
        return column;
    if (FName == QString(QChar(0x2610)))
        return GlobalStrings.notString + QLatin1Char(' ') + column;
    return FName;
}

QString TCluster::strShare()
{
    // The share is taken of the sum over all rows, 50 of 200 being 25 percent. A zero total gives
    // an empty text instead of a division by zero.
    const double total = FFin->All()->Sum();
    if (total == 0)
        return {};
    return FloatToStrF(Sum() * 100 / total, TFloatFormat::ffNumber, 3, 1) + QLatin1Char('%');
}

QString TCluster::strSum()
{
    const TFormatSettings &fs = FFin->FormatSet();
    return FloatToStrF(Sum(), TFloatFormat::ffNumber, 12, 2, fs) + QLatin1Char(' ') + fs.CurrencyString;
}

QString TCluster::strItemCount() const
{
    return QString::number(FCount);
}

// ATrend is an index into the kernel's ratios. Once the cluster's trend is marked invalid, an
// index outside the list counts as invalid too, while ratios of another period remain valid.
bool TCluster::IsTrendInvalid(int ATrend) const
{
    if (!FTrendInvalid)
        return false;
    const auto &ratios = FFin->Ratios();
    if (ATrend < 0 || std::size_t(ATrend) >= ratios.size())
        return true;
    return ratios[std::size_t(ATrend)]->RatioPeriod() == TRatioPeriod::Trend;
}
