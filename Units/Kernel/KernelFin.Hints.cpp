// What the workspace shows of one cluster besides its table cells: bar segments,
// the hint of a table row, the short ratings and small texts.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace {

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

// The ratio over the shared rows: the default count and sum bars take the one-pass
// totals, which give what the engine would; anything else takes the engine.
double SharedRowsValue(TFinance *AFin, TCluster *ARows, TRatio *ARatio, bool AOnePass)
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
    return SharedRowsValue(AFin, shared, ARatio, AOnePass);
}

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
    bool Has(std::ptrdiff_t APosition) const
    {
        return APosition >= 0 && std::size_t(APosition) < FSize &&
            (FBits[std::size_t(APosition) / 64] >> (std::size_t(APosition) % 64) & 1) != 0;
    }

private:
    std::vector<quint64> FBits;
    std::size_t FSize = 0;
    std::size_t FCount = 0;
};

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

void TCluster::CalcBar(TCluster *ACluster, QString &AValueAsStr, double &AProcent, TRatio *ARatio)
{
    AValueAsStr.clear();
    AProcent = 0;
    if (!ARatio) {
        TBarValue bar = CalcBars(ACluster, {this}).front();
        AValueAsStr = std::move(bar.Text);
        AProcent = bar.Percent;
        return;
    }
    const double a = MarkedRowsValue(FFin, this, ACluster, ARatio, false);
    TBarValue bar = BarOf(FFin, this, ACluster, ARatio, a);
    AValueAsStr = std::move(bar.Text);
    AProcent = bar.Percent;
}

std::vector<TBarValue> TCluster::CalcBars(TCluster *ABarCluster, const TClusterList &AClusters, std::size_t APieceRows)
{
    std::vector<TBarValue> bars(AClusters.size());
    TFinance *fin = ABarCluster ? ABarCluster->FFin : nullptr;
    TRatio *ratio = fin ? DefaultBarsRatio(fin) : nullptr;
    if (!ratio)
        return bars;
    const bool onePass = ratio == fin->RatioCount() || ratio == fin->RatioSum();
    TRowBits barRows;
    if (!onePass || !barRows.Assign(fin, ABarCluster->FTimons)) {
        for (std::size_t i = 0; i < AClusters.size(); ++i)
            if (TCluster *c = AClusters[i])
                bars[i] = BarOf(fin, c, ABarCluster, ratio, MarkedRowsValue(fin, c, ABarCluster, ratio, onePass));
        return bars;
    }
    // Counts of consecutive pieces of a cluster's rows add up to its count, unless a
    // walk may end early at a row without a date; a sum keeps its order in one piece.
    // The parallel counts below only read what this makes.
    const bool lacksDate = PreparePlainTotals(fin);
    const bool split = ratio == fin->RatioCount() && !lacksDate;
    // With most rows shared, the rows left out are fewer: the shared ones count the
    // cluster's own count less theirs.
    const bool leaveOut = split && barRows.Count() * 2 > fin->Timons().size();
    std::vector<TBarPiece> pieces;
    for (std::size_t i = 0; i < AClusters.size(); ++i) {
        const std::size_t size = AClusters[i] ? AClusters[i]->FTimons.size() : 0;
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
    std::vector<char> left(AClusters.size());
    for (std::size_t i = 0; i < AClusters.size(); ++i)
        left[i] = leaveOut && OwnCountIsPlain(AClusters[i]);
    ParallelFor(pieces.size(), [&](std::size_t k) {
        const TBarPiece &piece = pieces[k];
        const TCluster *c = AClusters[piece.Cluster];
        if (!c)
            return;
        const auto first = c->FTimons.begin() + std::ptrdiff_t(piece.From);
        const auto last = c->FTimons.begin() + std::ptrdiff_t(piece.To);
        const auto shares = [&](const TTimon *t) { return barRows.Has(fin->TimonPosition(t)); };
        whole[k] = split && OwnCountIsPlain(c) && std::all_of(first, last, shares);
        if (whole[k])
            return;
        TTimonList &rows = shared[k]->FTimons;
        if (left[piece.Cluster])
            std::remove_copy_if(first, last, std::back_inserter(rows), shares);
        else
            std::copy_if(first, last, std::back_inserter(rows), shares);
        totals[k] = CountPlainTotalsOnce(fin, {shared[k].get()}).front();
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
        const auto first = AClusters[pieces[k].Cluster]->FTimons.begin();
        shared[k]->FTimons.assign(first + std::ptrdiff_t(pieces[k].From), first + std::ptrdiff_t(pieces[k].To));
        totals[k] = CountPlainTotalsOnce(fin, {shared[k].get()}).front();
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
                a = c->CalculateRatioAsDouble(ratio);
            } else if (left[i]) {
                a = done ? c->CalculateRatioAsDouble(ratio) - sum.Count
                         : MarkedRowsValue(fin, c, ABarCluster, ratio, onePass);
            } else if (done) {
                a = PlainRatioValue(ratio == fin->RatioCount() ? sum.Count : sum.Sum);
            } else {
                TCluster *rows = shared[k].get();
                for (std::size_t j = k + 1; j < end; ++j)
                    rows->FTimons.insert(rows->FTimons.end(), shared[j]->FTimons.begin(), shared[j]->FTimons.end());
                // The rows were put in without a new generation; the engine keys its caches by it.
                rows->ContentChanged();
                a = rows->CalculateRatioAsDouble(ratio);
            }
            bars[i] = BarOf(fin, c, ABarCluster, ratio, a);
        }
        k = end;
    }
    return bars;
}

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
        if (++others == 26)
            return result;
        AddRatioHintLine(this, AHint, r.get(), compare, period, false);
    }
    if (d && d->IsUserRatio())
        return result;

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

QString TCluster::Mark(TMarkType &AValue)
{
    double v = std::nan("");
    if (TRatio *d = FFin->RatioDefault()) {
        const TRatioPeriod saved = d->RatioPeriod();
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
    if (FFin->IsMoneyUsed())
        AValue = ValueOf(this, FFin->NamedRatios().SumShareBase, false);
    return GlobalStrings.Medium;
}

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

bool TCluster::IsTrendInvalid(int ATrend) const
{
    if (!FTrendInvalid)
        return false;
    const auto &ratios = FFin->Ratios();
    if (ATrend < 0 || std::size_t(ATrend) >= ratios.size())
        return true;
    return ratios[std::size_t(ATrend)]->RatioPeriod() == TRatioPeriod::Trend;
}
