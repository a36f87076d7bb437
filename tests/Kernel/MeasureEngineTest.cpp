// The measure engine's table test: on random tables (missing values, dates out of both
// periods, unique-by keys, text columns, multi-value cells) every way of asking for a
// ratio gives the same value: one cluster afresh, one cluster from the caches, many
// clusters at once, the totals of whole columns, the bars in pieces and one at a time
// (also against a cluster of most rows, counted by the rows left out), through the
// kernel's filter, the temporary filter and a drill-down, at 1 and 4 threads. A count
// from the rows themselves and a count unique by a key that every row has (the
// engine's full road) check the plain road.

#include "Kernel/Engine/MeasureEngine.h"
#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>
#include <string>

namespace {

bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct TableCase
{
    const char *Title;
    quint32 Seed;
    int Rows;
    // The last rows have no date in the date column: a walk over a cluster ends there.
    bool Undated;
    // A month each, less than half of the rows: a walk over a cluster in time order
    // reads only each period's run of its rows.
    bool ShortPeriods = false;
};

// A random table with its clusters, ratios and filters.
struct RandomTable
{
    KernelBuilder b;
    TParameter *Amount = nullptr;
    TParameter *Cost = nullptr;
    TParameter *Region = nullptr;
    TParameter *Tags = nullptr;
    TParameter *Id = nullptr;
    TFilter *Kernel = nullptr;
    TFilter *Temp = nullptr;
    std::vector<TRatio *> Ratios;
    // Plain ratio and the same unique by Id (which every row has).
    std::vector<std::pair<TRatio *, TRatio *>> ByIdPairs;
    TClusterList Clusters;
    TClusterList Periods;
    // Most rows but not all: its bars count the rows left out.
    TCluster *Most = nullptr;

    explicit RandomTable(const TableCase &ACase) : b(ACase.Rows)
    {
        QRandomGenerator random(ACase.Seed);
        std::vector<TDateTime> dates, closed;
        std::vector<double> amounts, costs;
        QStringList regions, tags, keys, notes, ids;
        for (int i = 0; i < ACase.Rows; ++i) {
            // December to April: before, in the base period, in the current period, after.
            dates.push_back(Day(1, 12, 2023) + random.bounded(150) + random.bounded(1.0));
            closed.push_back(dates.back() + random.bounded(30));
            amounts.push_back(random.bounded(5) == 0 ? NoValue : random.bounded(2000000) / 100.0 - 5000);
            costs.push_back(random.bounded(4) == 0 ? NoValue : random.bounded(100000) / 10.0);
            regions.append(QStringLiteral("R%1").arg(random.bounded(9)));
            const int n = int(random.bounded(4));
            QStringList parts;
            for (int k = 0; k < n; ++k)
                parts.append(QStringLiteral("t%1").arg(random.bounded(7)));
            tags.append(parts.join(QLatin1Char('|')));
            keys.append(random.bounded(4) == 0 ? QString() : QStringLiteral("K%1").arg(random.bounded(ACase.Rows / 3)));
            notes.append(random.bounded(3) == 0 ? QString() : QStringLiteral("n%1").arg(i));
            ids.append(QStringLiteral("id-%1").arg(i));
        }
        b.StandardRatios();
        b.Date("Date", dates);
        Amount = b.Number("Amount", amounts);
        Cost = b.Number("Cost", costs);
        Region = b.Text("Region", regions);
        Tags = b.Text("Tags", tags, TFieldType::ftisMultiple);
        TParameter *key = b.Text("Key", keys);
        TParameter *note = b.Text("Note", notes);
        Id = b.Text("Id", ids);
        TParameter *closedAt = b.Date("Closed", closed, false);
        b.Fin().SetParameterMoney(Amount);
        b.Fin().NormalizeParameters();
        b.Fin().SortClusterRows();
        b.Fin().CreateTimeClusters();
        b.Fin().SplitMultiValueClusters();
        if (ACase.ShortPeriods)
            b.Periods(Day(1, 3), Day(31, 3), Day(1, 2), Day(29, 2));
        else
            b.Periods(Day(15, 2), Day(31, 3), Day(1), Day(14, 2));
        b.Fin().RecalculatePeriods(true);

        std::vector<quint8> kernelMask, tempMask, cur, base;
        for (int i = 0; i < ACase.Rows; ++i) {
            kernelMask.push_back(random.bounded(8) != 0);
            tempMask.push_back(random.bounded(6) != 0);
            cur.push_back(random.bounded(3) != 0);
            base.push_back(random.bounded(3) != 0);
        }
        Kernel = b.Filter("Kernel", kernelMask);
        Temp = b.Filter("Temp", tempMask);
        TFilter *filter = b.Filter("F", cur, base);

        for (TRatioType type :
             {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
            for (TRatioPeriod period : {TRatioPeriod::Current, TRatioPeriod::Base, TRatioPeriod::Trend})
                for (TDivideByType divided : {TDivideByType::None, TDivideByType::Allocation, TDivideByType::Share}) {
                    TRatio *r = b.AddRatio(type, period, divided);
                    Ratios.push_back(r);
                    if (divided == TDivideByType::None && period != TRatioPeriod::Trend) {
                        TRatio *unique = b.UserRatio(QStringLiteral("ById %1 %2").arg(int(type)).arg(int(period)), type,
                                                     TRatioFunc::None, period);
                        unique->SetUniqueByColumn(Id);
                        ByIdPairs.emplace_back(r, unique);
                        Ratios.push_back(unique);
                    }
                }
        Ratios.push_back(b.Count());
        Ratios.push_back(b.Sum());
        for (TRatio *r : b.UserRatioKinds(key, filter, closedAt, note))
            Ratios.push_back(r);
        // The second-sum forms: the amount with and less the cost, by their own rows.
        for (TRatioFunc func : {TRatioFunc::Plus, TRatioFunc::Minus, TRatioFunc::Divide}) {
            TRatio *r = b.UserRatio(QStringLiteral("Second %1").arg(int(func)), TRatioType::Sum, func);
            r->SetUserSumParameter2(Cost);
            Ratios.push_back(r);
        }
        TRatio *uniqueMax = b.UserRatio(QStringLiteral("UniqueMax"), TRatioType::Max);
        uniqueMax->SetUniqueByColumn(key);
        Ratios.push_back(uniqueMax);
        TRatio *costAverage = b.UserRatio(QStringLiteral("CostAverage"), TRatioType::Average);
        costAverage->SetUserSumParameter(Cost);
        costAverage->SetUserFilter(filter);
        Ratios.push_back(costAverage);

        if (ACase.Undated) {
            std::vector<TDateTime> &d = b.Fin().ParameterTime()->EditDateTimes();
            d.resize(d.size() - std::size_t(ACase.Rows / 10));
        }

        Clusters.push_back(b.Fin().All());
        for (TParameter *p : {Region, Tags, Amount})
            Clusters.insert(Clusters.end(), p->ClustersInitial().begin(), p->ClustersInitial().end());
        Most = b.Own(std::make_unique<TCluster>(&b.Fin()));
        Most->SetName(QStringLiteral("Most"));
        for (TTimon *t : b.Fin().All()->Timons())
            if (t->Index % 5 != 0)
                Most->AddTimon(t);
        for (const TTimeType type : {TTimeType::ttCurPeriod, TTimeType::ttBasePeriod}) {
            auto *period = b.Own(std::make_unique<TPeriodTimes>(&b.Fin()));
            period->SetTimeType(type);
            period->RecalculatePeriods();
            Periods.push_back(period);
            Clusters.push_back(period);
        }
    }

    // Every ratio over every cluster, afresh (no cache), with the base value of the Current ones.
    std::vector<double> Afresh()
    {
        std::vector<double> values;
        for (TCluster *c : Clusters)
            for (TRatio *r : Ratios) {
                double v = 0;
                c->CalculateRatio(r, v, false, false);
                values.push_back(v);
            }
        return values;
    }
};

// The plain measures from the rows themselves: admitted by the kernel's and the
// temporary filter, placed by the date column's day, the walk ending at the first row
// without a date; count, sum, extremes of the rows with a number, average of all.
double FromRows(RandomTable &T, TCluster *ACluster, TRatioType AType, bool ABase)
{
    TFinance &fin = T.b.Fin();
    const std::vector<TDateTime> &dates = fin.ParameterTime()->DateTimes();
    const double from = DateOf(ABase ? fin.BasePeriodFrom() : fin.CurPeriodFrom());
    const double to = DateOf(ABase ? fin.BasePeriodTo() : fin.CurPeriodTo());
    const std::vector<double> &values = T.Amount->Values();
    int count = 0;
    double sum = 0, lo = 0, hi = 0;
    bool first = true;
    for (const TTimon *t : ACluster->Timons()) {
        if (std::size_t(t->Index) >= dates.size())
            break;
        const double day = DateOf(dates[std::size_t(t->Index)]);
        if (day < from || day > to || !fin.IsFilterAllowed(t))
            continue;
        ++count;
        const double v = values[std::size_t(t->Index)];
        if (v == NoValue)
            continue;
        sum += v;
        lo = first || v < lo ? v : lo;
        hi = first || v > hi ? v : hi;
        first = false;
    }
    double value = 0;
    switch (AType) {
    case TRatioType::Count:
        value = count;
        break;
    case TRatioType::Sum:
        value = sum;
        break;
    case TRatioType::Average:
        value = count <= 0 ? 0 : sum / count;
        break;
    case TRatioType::Max:
        value = hi;
        break;
    case TRatioType::Min:
        value = lo;
        break;
    default:
        break;
    }
    return RoundHalfEven(value, 4);
}

// A bar the long way: the rows of ACluster that the bar cluster holds, in the cluster's
// order, in a cluster of their own, calculated afresh.
TBarValue BarFromRows(RandomTable &T, TCluster *ACluster, TCluster *ABar, TRatio *ARatio)
{
    TFinance &fin = T.b.Fin();
    QSet<const TTimon *> inBar;
    for (const TTimon *t : ABar->Timons())
        inBar.insert(t);
    TScratchCluster shared(&fin);
    for (TTimon *t : ACluster->Timons())
        if (inBar.contains(t))
            shared->AddTimon(t);
    double a = 0;
    shared->CalculateRatio(ARatio, a, false, false);
    double whole = 0;
    (fin.IsBarsShare() ? ACluster : ABar)->CalculateRatio(ARatio, whole, false, false);
    return {FormatRatioValue(ARatio, a, true), whole == 0 || !std::isfinite(whole) ? 0 : a * 100 / whole};
}

class MeasureEngineTable : public ::testing::TestWithParam<TableCase>
{};

} // namespace

TEST_P(MeasureEngineTable, EveryWayOfAskingGivesTheSameValue)
{
    const TableCase &param = GetParam();
    const TPoolSize saved;
    QThreadPool *pool = QThreadPool::globalInstance();
    RandomTable T(param);
    TFinance &fin = T.b.Fin();
    ASSERT_GT(T.Tags->ClustersInitial().size(), 5u);
    ASSERT_GT(T.Amount->ClustersInitial().size(), 2u);

    // The kernel's filter, then also the temporary filter, then also a drill-down into
    // a region, then the kernel's filter changed in place. Each state first asks what
    // the caches kept from the one before.
    for (int state = 0; state < 5; ++state) {
        if (state == 1)
            fin.SetFilterField(T.Kernel);
        if (state == 2)
            fin.SetFilterTemp(T.Temp);
        if (state == 3)
            fin.AddFilter(T.Region->ClustersInitial().front());
        if (state == 4) {
            std::vector<quint8> &mask = T.Kernel->EditFilter();
            for (std::size_t i = 0; i < mask.size(); i += 3)
                mask[i] = !mask[i];
        }
        for (TCluster *p : T.Periods)
            p->RecalculatePeriods();
        const std::string where = "state " + std::to_string(state);

        pool->setMaxThreadCount(1);
        const std::vector<double> expected = T.Afresh();

        // What the caches kept before the change: they follow it.
        {
            std::size_t k = 0;
            for (TCluster *c : T.Clusters)
                for (TRatio *r : T.Ratios) {
                    double v = 0;
                    c->CalculateRatio(r, v, false, true);
                    ASSERT_TRUE(Same(v, expected[k++])) << where << ", kept from before: " << r->Name().toStdString()
                                                        << " on " << c->Name().toStdString();
                }
            for (TParameter *p : {T.Region, T.Tags, T.Amount}) {
                const std::vector<TPlainTotals> totals = PlainClusterTotals(&fin, p->ClustersInitial());
                for (std::size_t i = 0; i < totals.size(); ++i) {
                    double count = 0, sum = 0;
                    p->ClustersInitial()[i]->CalculateRatio(T.b.Count(), count, false, false);
                    p->ClustersInitial()[i]->CalculateRatio(T.b.Sum(), sum, false, false);
                    ASSERT_EQ(PlainRatioValue(totals[i].Count), count) << where << ", totals kept from before";
                    ASSERT_EQ(PlainRatioValue(totals[i].Sum), sum) << where << ", totals kept from before";
                }
            }
        }

        // The plain road against the rows themselves and against the full road.
        for (TCluster *c : T.Clusters) {
            if (dynamic_cast<TPeriodTimes *>(c))
                continue;
            for (const auto &[plain, byId] : T.ByIdPairs) {
                double v = 0, u = 0;
                c->CalculateRatio(plain, v, false, false);
                c->CalculateRatio(byId, u, false, false);
                const bool base = plain->RatioPeriod() == TRatioPeriod::Base;
                ASSERT_EQ(v, FromRows(T, c, plain->RatioType(), base))
                    << where << ": " << plain->Name().toStdString() << " on " << c->Name().toStdString();
                ASSERT_EQ(v, u) << where << ": " << byId->Name().toStdString() << " on " << c->Name().toStdString();
            }
        }

        for (const int threads : {1, 4}) {
            pool->setMaxThreadCount(threads);
            const std::string at = where + ", " + std::to_string(threads) + " threads";

            // From the caches, asked twice.
            fin.ForgetCachedClusters();
            for (int round = 0; round < 2; ++round) {
                std::size_t k = 0;
                for (TCluster *c : T.Clusters)
                    for (TRatio *r : T.Ratios) {
                        double v = 0;
                        c->CalculateRatio(r, v, false, true);
                        ASSERT_TRUE(Same(v, expected[k++]))
                            << at << ", kept: " << r->Name().toStdString() << " on " << c->Name().toStdString();
                    }
            }

            // Many clusters at once.
            fin.ForgetCachedClusters();
            CalculateRatiosAtOnce(&fin, T.Clusters, T.Ratios);
            std::size_t k = 0;
            for (TCluster *c : T.Clusters)
                for (TRatio *r : T.Ratios) {
                    double v = 0;
                    c->CalculateRatio(r, v, false, true);
                    ASSERT_TRUE(Same(v, expected[k++]))
                        << at << ", at once: " << r->Name().toStdString() << " on " << c->Name().toStdString();
                }

            // The totals of whole columns, kept and counted once.
            for (TParameter *p : {T.Region, T.Tags, T.Amount}) {
                const TClusterList &list = p->ClustersInitial();
                for (const std::vector<TPlainTotals> &totals :
                     {PlainClusterTotals(&fin, list), PlainClusterTotals(&fin, list), CountPlainTotalsOnce(&fin, list)})
                    for (std::size_t i = 0; i < list.size(); ++i) {
                        ASSERT_TRUE(totals[i].Done) << at;
                        TCluster *c = list[i];
                        const std::string of = at + ", totals of " + c->Name().toStdString();
                        ASSERT_EQ(PlainRatioValue(totals[i].Count), c->CalculateRatioAsDouble(T.b.Count())) << of;
                        ASSERT_EQ(PlainRatioValue(totals[i].Sum), c->CalculateRatioAsDouble(T.b.Sum())) << of;
                        ASSERT_EQ(PlainRatioValue(totals[i].BaseCount), c->CalculateRatioAsDoubleBase(T.b.Count()))
                            << of;
                        ASSERT_EQ(PlainRatioValue(totals[i].BaseSum), c->CalculateRatioAsDoubleBase(T.b.Sum())) << of;
                    }
            }

            // The bars, many at once in pieces and one at a time, count and sum, as shares
            // of the cluster and of the bar cluster; the bar clusters include All (every
            // row shared), most rows, a period cluster and small clusters.
            const TClusterList bars{fin.All(),
                                    T.Most,
                                    T.Periods.front(),
                                    T.Region->ClustersInitial().back(),
                                    T.Tags->ClustersInitial().front(),
                                    T.Amount->ClustersInitial().front()};
            for (const TBarsRatio kind : {TBarsRatio::brCount, TBarsRatio::brSum})
                for (const bool share : {true, false}) {
                    fin.SetBarsRatio(kind);
                    fin.SetIsBarsShare(share);
                    TRatio *ratio = kind == TBarsRatio::brSum ? fin.RatioSum() : fin.RatioCount();
                    for (TCluster *bar : bars) {
                        std::vector<TBarValue> expectedBars;
                        for (TCluster *c : T.Clusters)
                            expectedBars.push_back(BarFromRows(T, c, bar, ratio));
                        for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(1) << 16}) {
                            const std::vector<TBarValue> got = TCluster::CalcBars(bar, T.Clusters, piece);
                            for (std::size_t i = 0; i < T.Clusters.size(); ++i) {
                                const std::string of = at + ", bar " + bar->Name().toStdString() + " of " +
                                    T.Clusters[i]->Name().toStdString() + " piece " + std::to_string(piece) +
                                    (share ? " share" : " of bar") + (kind == TBarsRatio::brSum ? " sum" : " count");
                                ASSERT_EQ(got[i].Text, expectedBars[i].Text) << of;
                                ASSERT_EQ(got[i].Percent, expectedBars[i].Percent) << of;
                            }
                        }
                        for (std::size_t i = 0; i < T.Clusters.size(); i += 3) {
                            QString text;
                            double percent = -1;
                            T.Clusters[i]->CalcBar(bar, text, percent);
                            ASSERT_EQ(text, expectedBars[i].Text) << at << ", one bar";
                            ASSERT_EQ(percent, expectedBars[i].Percent) << at << ", one bar";
                            T.Clusters[i]->CalcBar(bar, text, percent, ratio);
                            ASSERT_EQ(text, expectedBars[i].Text) << at << ", one named bar";
                            ASSERT_EQ(percent, expectedBars[i].Percent) << at << ", one named bar";
                        }
                    }
                }
        }
        // Kept for the next state, which asks them after its change.
        for (TCluster *c : T.Clusters)
            for (TRatio *r : T.Ratios) {
                double v = 0;
                c->CalculateRatio(r, v, false, true);
            }
        for (TParameter *p : {T.Region, T.Tags, T.Amount})
            PlainClusterTotals(&fin, p->ClustersInitial());
    }
}

// Long walks of counts and sums go to the threads in blocks whose numbers are added up
// in row order afterwards: with blocks of a few rows, every value (one cluster, the
// series of a chart by month and by day, the bars) at 4 threads equals the one at 1,
// through the kernel's filter, the temporary filter and the ratios' own filters.
TEST_P(MeasureEngineTable, WalksInBlocksGiveTheValuesOfOneThread)
{
    const TPoolSize saved;
    struct TBlockRows
    {
        std::size_t Saved = ZkEngine::GatherBlockRows();
        ~TBlockRows() { ZkEngine::GatherBlockRows() = Saved; }
    } savedRows;
    QThreadPool *pool = QThreadPool::globalInstance();
    RandomTable T(GetParam());
    TFinance &fin = T.b.Fin();
    fin.SetFilterField(T.Kernel);
    fin.SetFilterTemp(T.Temp);
    for (TCluster *p : T.Periods)
        p->RecalculatePeriods();
    TClusterList seriesClusters{fin.All(), T.Most, T.Region->ClustersInitial().front(),
                                T.Tags->ClustersInitial().back()};

    // Every ratio over every cluster afresh, the series of the plain ratios and the bars
    // against a cluster of most rows.
    const auto values = [&] {
        std::vector<double> all = T.Afresh();
        for (TCluster *c : seriesClusters)
            for (TRatio *r : T.Ratios) {
                if (!IsPlainRatio(r, r->RatioType(), TDivideByType::None))
                    continue;
                for (const TBarType type : {TBarType::Month, TBarType::Day}) {
                    std::vector<double> series;
                    std::vector<TDateTime> dates;
                    TBarType used = type;
                    c->GetDatesSeries(r, type, series, dates, used, true, true);
                    all.insert(all.end(), series.begin(), series.end());
                }
            }
        for (const TBarsRatio kind : {TBarsRatio::brCount, TBarsRatio::brSum}) {
            fin.SetBarsRatio(kind);
            for (const TBarValue &bar : TCluster::CalcBars(T.Most, T.Clusters, 5))
                all.push_back(bar.Percent);
        }
        return all;
    };
    pool->setMaxThreadCount(1);
    const std::vector<double> expected = values();
    for (const std::size_t rows : {std::size_t(1), std::size_t(5), std::size_t(64)}) {
        ZkEngine::GatherBlockRows() = rows;
        pool->setMaxThreadCount(4);
        fin.ForgetCachedClusters();
        const std::vector<double> got = values();
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(Same(got[i], expected[i]))
                << "blocks of " << rows << " rows, value " << i << ": " << got[i] << " against " << expected[i];
    }
}

// The count bars of the cells read the marks kept for the selected cluster: after another
// cluster is selected, the period moves or the filter changes, on one thread and on four
// with blocks of a few rows, each bar equals the bar of its shared rows.
TEST_P(MeasureEngineTable, KeptBarMarksFollowTheSelectionAndThePeriod)
{
    const TPoolSize saved;
    const std::size_t savedRows = ZkEngine::GatherBlockRows();
    struct TBlockRows
    {
        std::size_t Saved;
        ~TBlockRows() { ZkEngine::GatherBlockRows() = Saved; }
    } restore{savedRows};
    QThreadPool *pool = QThreadPool::globalInstance();
    RandomTable T(GetParam());
    TFinance &fin = T.b.Fin();
    fin.SetBarsRatio(TBarsRatio::brCount);
    fin.SetIsBarsShare(false);
    const TClusterList selections{T.Most, T.Region->ClustersInitial().back(), T.Tags->ClustersInitial().front(),
                                  T.Most};
    for (int state = 0; state < 3; ++state) {
        if (state == 1)
            fin.SetCurPeriodFrom(fin.CurPeriodFrom() + 20);
        if (state == 2)
            fin.SetFilterField(T.Kernel);
        for (TCluster *p : T.Periods)
            p->RecalculatePeriods();
        // Each selection marks its rows afresh, with the threads of its turn.
        for (const int threads : {1, 4}) {
            pool->setMaxThreadCount(threads);
            ZkEngine::GatherBlockRows() = threads == 1 ? savedRows : 3;
            for (TCluster *bar : selections) {
                std::vector<TBarValue> expected;
                for (TCluster *c : T.Clusters)
                    expected.push_back(BarFromRows(T, c, bar, fin.RatioCount()));
                const std::vector<TBarValue> got = TCluster::CalcBars(bar, T.Clusters, 5);
                for (std::size_t i = 0; i < T.Clusters.size(); ++i) {
                    const std::string of = "state " + std::to_string(state) + ", bar " + bar->Name().toStdString() +
                        " of " + T.Clusters[i]->Name().toStdString() + ", threads " + std::to_string(threads);
                    ASSERT_EQ(got[i].Text, expected[i].Text) << of;
                    ASSERT_EQ(got[i].Percent, expected[i].Percent) << of;
                }
            }
        }
    }
}

// The lines of one chart walk the same buckets: a line drawn after the others (which
// differ in period, sum column, own filter and measure) equals the line drawn alone,
// also once the kernel's filter and the temporary filter are set.
TEST_P(MeasureEngineTable, SeriesLinesDrawnInTurnEqualEachDrawnAlone)
{
    RandomTable T(GetParam());
    TFinance &fin = T.b.Fin();
    const TClusterList clusters{fin.All(), T.Region->ClustersInitial().front(), T.Periods.front()};
    const auto line = [&](TCluster *ACluster, TRatio *ARatio) {
        std::vector<double> values;
        std::vector<TDateTime> dates;
        TBarType used = TBarType::Week;
        ACluster->GetDatesSeries(ARatio, TBarType::Week, values, dates, used, true, true);
        return values;
    };
    for (int state = 0; state < 2; ++state) {
        if (state == 1) {
            fin.SetFilterField(T.Kernel);
            fin.SetFilterTemp(T.Temp);
            for (TCluster *p : T.Periods)
                p->RecalculatePeriods();
        }
        std::vector<std::vector<double>> alone;
        for (TCluster *c : clusters)
            for (TRatio *r : T.Ratios) {
                fin.ForgetCachedClusters();
                alone.push_back(line(c, r));
            }
        fin.ForgetCachedClusters();
        std::size_t k = 0;
        for (TCluster *c : clusters)
            for (TRatio *r : T.Ratios) {
                const std::vector<double> inTurn = line(c, r);
                const std::vector<double> &expected = alone[k++];
                ASSERT_EQ(inTurn.size(), expected.size());
                for (std::size_t i = 0; i < inTurn.size(); ++i)
                    ASSERT_TRUE(Same(inTurn[i], expected[i]))
                        << "state " << state << ", " << r->Name().toStdString() << " on " << c->Name().toStdString()
                        << ", bucket " << i << ": " << inTurn[i] << " against " << expected[i];
            }
    }
}

// A cluster that holds All's rows in All's order answers as All, from what All's asking
// kept; a cluster of as many rows that are not those (or not in that order), or that
// no longer holds them, answers for its own rows.
TEST_P(MeasureEngineTable, OnlyAClusterOfAllsRowsInAllsOrderAnswersAsAll)
{
    RandomTable T(GetParam());
    TFinance &fin = T.b.Fin();
    const TTimonList &all = fin.All()->Timons();
    const auto own = [&](const char *AName, const std::function<TTimon *(std::size_t)> &ARow) {
        TCluster *c = T.b.Own(std::make_unique<TCluster>(&fin));
        c->SetName(QString::fromLatin1(AName));
        for (std::size_t i = 0; i < all.size(); ++i)
            c->AddTimon(ARow(i));
        return c;
    };
    TCluster *whole = own("Whole", [&](std::size_t i) { return all[i]; });
    TCluster *halves = own("First half twice", [&](std::size_t i) { return all[i % (all.size() / 2)]; });
    TCluster *reversed = own("Reversed", [&](std::size_t i) { return all[all.size() - 1 - i]; });
    const std::vector<std::pair<TRatio *, TRatioType>> asked = {{T.b.Count(), TRatioType::Count},
                                                                {T.b.Sum(), TRatioType::Sum}};
    const auto check = [&](const char *AStep) {
        for (const auto &[ratio, type] : asked) {
            double onAll = 0;
            fin.All()->CalculateRatio(ratio, onAll, false, true);
            ASSERT_EQ(onAll, FromRows(T, fin.All(), type, false)) << AStep;
            for (TCluster *c : {whole, halves, reversed}) {
                double v = 0;
                c->CalculateRatio(ratio, v, false, true);
                EXPECT_EQ(v, FromRows(T, c, type, false))
                    << AStep << ", " << ratio->Name().toStdString() << " on " << c->Name().toStdString();
            }
        }
    };
    check("as made");
    // (Undated, every walk ends at All's first row, which has no date.)
    if (!GetParam().Undated)
        ASSERT_NE(FromRows(T, halves, TRatioType::Count, false), FromRows(T, whole, TRatioType::Count, false));
    // A row of the current period in the whole cluster becomes All's first (before both
    // periods): no longer All's rows, and one row less counted.
    const double curFrom = DateOf(fin.CurPeriodFrom());
    std::size_t at = 0;
    while (at + 1 < all.size() && DateOf(all[at]->Time) < curFrom)
        ++at;
    TTimon *was = all[at];
    whole->EditTimons()[at] = all.front();
    check("one row changed");
    whole->EditTimons()[at] = was;
    check("changed back");
}

// Where the periods take few rows, a cluster in time order is read by each period's run
// of its rows: a run that begins or ends on a bound's day, or on a day just beside it,
// holds exactly the rows of the period's days, in the column's totals, at once and one
// cluster at a time; also where the periods overlap.
TEST(MeasureEngineRuns, APeriodsRunHoldsTheRowsOfItsBoundsDays)
{
    const TDateTime days[] = {Day(31), Day(1, 2), Day(29, 2), Day(1, 3), Day(31, 3), Day(1, 4), Day(5, 12, 2023)};
    const char *names[] = {"Jan 31", "Feb 1", "Feb 29", "Mar 1", "Mar 31", "Apr 1", "Dec"};
    struct PeriodsCase
    {
        const char *Title;
        TDate CurFrom, CurTo, BaseFrom, BaseTo;
    };
    const PeriodsCase periods[] = {{"apart", Day(1, 3), Day(31, 3), Day(1, 2), Day(29, 2)},
                                   {"overlapping", Day(29, 2), Day(31, 3), Day(1, 2), Day(1, 3)},
                                   {"one day each", Day(1, 4), Day(1, 4), Day(31), Day(31)}};
    // Forty rows a day (eight hundred in December, outside every period), in no order of
    // their days; clusters of one day, of two neighbouring days and of every day.
    constexpr int PerDay = 40;
    constexpr int Days = int(std::size(days));
    std::vector<int> dayOf;
    for (int d = 0; d < Days; ++d)
        for (int k = 0; k < (d == Days - 1 ? 20 * PerDay : PerDay); ++k)
            dayOf.push_back(d);
    QRandomGenerator random(31);
    for (std::size_t i = dayOf.size(); i > 1; --i)
        std::swap(dayOf[i - 1], dayOf[random.bounded(quint32(i))]);
    const int rows = int(dayOf.size());
    KernelBuilder b(rows);
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList single, pairs, every;
    for (int i = 0; i < rows; ++i) {
        const int d = dayOf[std::size_t(i)];
        dates.push_back(days[d] + random.bounded(1.0));
        amounts.push_back(random.bounded(100000) / 100.0);
        single.append(QString::fromLatin1(names[d]));
        pairs.append(QStringLiteral("P%1").arg((d + 1) / 2));
        every.append(QStringLiteral("all"));
    }
    b.StandardRatios();
    b.Date("Date", dates);
    TParameter *amount = b.Number("Amount", amounts);
    const TParameterList columns{b.Text("Single", single), b.Text("Pairs", pairs), b.Text("Every", every)};
    b.Fin().SetParameterMoney(amount);
    b.Fin().SortClusterRows();
    TClusterList clusters;
    for (TParameter *p : columns)
        clusters.insert(clusters.end(), p->ClustersInitial().begin(), p->ClustersInitial().end());

    for (const PeriodsCase &c : periods) {
        b.Periods(c.CurFrom, c.CurTo, c.BaseFrom, c.BaseTo);
        b.Fin().RecalculatePeriods(true);
        // The rows' own counts and sums, in the cluster's order.
        const auto fromRows = [&](const TCluster *ACluster, bool ABase) {
            int count = 0;
            double sum = 0;
            for (const TTimon *t : ACluster->Timons()) {
                const TDateTime day = days[dayOf[std::size_t(t->Index)]];
                if (ABase ? day >= c.BaseFrom && day <= c.BaseTo : day >= c.CurFrom && day <= c.CurTo) {
                    ++count;
                    sum += amounts[std::size_t(t->Index)];
                }
            }
            return std::pair<double, double>(count, PlainRatioValue(sum));
        };
        const auto check = [&](TCluster *ACluster, const std::string &AOf) {
            double v = 0;
            ACluster->CalculateRatio(b.Count(), v, false, true);
            EXPECT_EQ(v, fromRows(ACluster, false).first) << AOf;
            ACluster->CalculateRatio(b.Sum(), v, false, true);
            EXPECT_EQ(v, fromRows(ACluster, false).second) << AOf;
            EXPECT_EQ(ACluster->CalculateRatioAsDoubleBase(b.Count()), fromRows(ACluster, true).first) << AOf;
            EXPECT_EQ(ACluster->CalculateRatioAsDoubleBase(b.Sum()), fromRows(ACluster, true).second) << AOf;
        };
        for (TCluster *cluster : clusters) {
            ASSERT_TRUE(cluster->RowsInTimeOrder()) << cluster->Name().toStdString();
            check(cluster, std::string(c.Title) + ", " + cluster->Name().toStdString() + " one at a time");
        }
        b.Fin().ForgetCachedClusters();
        CalculateRatiosAtOnce(&b.Fin(), clusters, {b.Count(), b.Sum()});
        for (TCluster *cluster : clusters)
            check(cluster, std::string(c.Title) + ", " + cluster->Name().toStdString() + " at once");
        for (TParameter *p : columns) {
            const std::vector<TPlainTotals> totals = PlainClusterTotals(&b.Fin(), p->ClustersInitial());
            for (std::size_t i = 0; i < totals.size(); ++i) {
                TCluster *cluster = p->ClustersInitial()[i];
                const std::string of = std::string(c.Title) + ", totals of " + cluster->Name().toStdString();
                EXPECT_EQ(PlainRatioValue(totals[i].Count), fromRows(cluster, false).first) << of;
                EXPECT_EQ(PlainRatioValue(totals[i].Sum), fromRows(cluster, false).second) << of;
                EXPECT_EQ(PlainRatioValue(totals[i].BaseCount), fromRows(cluster, true).first) << of;
                EXPECT_EQ(PlainRatioValue(totals[i].BaseSum), fromRows(cluster, true).second) << of;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, MeasureEngineTable,
                         ::testing::Values(TableCase{"Small", 7, 300, false},
                                           TableCase{"Medium", 20261216, 3000, false},
                                           TableCase{"Undated", 99, 1500, true},
                                           TableCase{"ShortPeriods", 4242, 3000, false, true}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Title); });
