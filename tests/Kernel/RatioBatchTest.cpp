// Ratios worked out for many clusters at once, on one thread or several, give what
// the calculations one by one give, and are kept for the calls that follow.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>

namespace {

bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct TValues
{
    double Value = 0;
    double Base = 0;
    QString Text;
};

// A table of dated sales with a region, a list of tags, an amount cut into ranges, a
// second date, a kernel filter and the days of the date column as period clusters.
struct BatchKernel
{
    static constexpr int Rows = 6000;
    KernelBuilder b{Rows};
    TParameter *Amount = nullptr;
    TParameter *Region = nullptr;
    TParameter *Tags = nullptr;
    TParameter *Days = nullptr;
    std::vector<TRatio *> Ratios;
    TClusterList Clusters;

    BatchKernel()
    {
        QRandomGenerator random(20241216);
        std::vector<TDateTime> dates, closed;
        std::vector<double> amounts;
        QStringList regions, tags, keys, notes;
        for (int i = 0; i < Rows; ++i) {
            dates.push_back(Day(1) + random.bounded(90) + random.bounded(1.0));
            closed.push_back(dates.back() + random.bounded(20));
            amounts.push_back(random.bounded(5) == 0 ? NoValue : random.bounded(1000000) / 100.0 - 2000);
            regions.append(QStringLiteral("R%1").arg(random.bounded(12)));
            tags.append(QStringLiteral("t%1|t%2").arg(random.bounded(6)).arg(random.bounded(6)));
            keys.append(random.bounded(5) == 0 ? QString() : QStringLiteral("K%1").arg(random.bounded(300)));
            notes.append(random.bounded(3) == 0 ? QString() : QStringLiteral("n%1").arg(i));
        }
        b.StandardRatios();
        b.Date("Date", dates);
        Amount = b.Number("Amount", amounts);
        Region = b.Text("Region", regions);
        Tags = b.Text("Tags", tags, TFieldType::ftisMultiple);
        TParameter *key = b.Text("Key", keys);
        TParameter *note = b.Text("Note", notes);
        TParameter *closedAt = b.Date("Closed", closed, false);
        b.Fin().SetParameterMoney(Amount);
        b.Fin().NormalizeParameters();
        b.Fin().SortClusterRows();
        b.Fin().CreateTimeClusters();
        b.Fin().SplitMultiValueClusters();
        b.Periods(Day(15, 2), Day(31, 3), Day(1), Day(14, 2));
        b.Fin().RecalculatePeriods(true);
        Days = b.Fin().AddPeriodClusters(TPeriodClustersType::Days);
        b.Fin().RecalculatePeriods(true);

        std::vector<quint8> kernelMask, cur, base;
        for (int i = 0; i < Rows; ++i) {
            kernelMask.push_back(random.bounded(10) != 0);
            cur.push_back(random.bounded(3) != 0);
            base.push_back(random.bounded(3) != 0);
        }
        b.Fin().SetFilterField(b.Filter("Kernel", kernelMask));
        TFilter *filter = b.Filter("F", cur, base);

        for (TRatioType type :
             {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
            for (TRatioPeriod period : {TRatioPeriod::Current, TRatioPeriod::Trend})
                for (TDivideByType divided : {TDivideByType::None, TDivideByType::Allocation})
                    Ratios.push_back(b.AddRatio(type, period, divided));
        Ratios.push_back(b.Count());
        Ratios.push_back(b.Sum());
        for (TRatio *r : b.UserRatioKinds(key, filter, closedAt, note))
            Ratios.push_back(r);

        for (TParameter *p : {Region, Tags, Amount, Days})
            Clusters.insert(Clusters.end(), p->ClustersInitial().begin(), p->ClustersInitial().end());
        Clusters.push_back(b.Fin().All());
    }

    // The value, the base value of a Current ratio and the text of each ratio over
    // each cluster, worked out afresh.
    std::vector<TValues> OneByOne()
    {
        std::vector<TValues> values;
        for (TCluster *c : Clusters)
            for (TRatio *r : Ratios) {
                TValues v;
                v.Text = c->CalculateRatio(r, v.Value, false, false);
                values.push_back(v);
            }
        b.Fin().ForgetCachedClusters();
        std::size_t k = 0;
        for (TCluster *c : Clusters)
            for (TRatio *r : Ratios) {
                if (r->RatioPeriod() == TRatioPeriod::Current)
                    values[k].Base = c->CalculateRatioAsDoubleBase(r);
                ++k;
            }
        b.Fin().ForgetCachedClusters();
        return values;
    }
};

TEST(RatioBatch, GivesTheValuesOfTheCalculationsOneByOneOnAnyNumberOfThreads)
{
    TPoolSize pool;
    BatchKernel k;
    ASSERT_GT(k.Amount->ClustersInitial().size(), 2u);
    ASSERT_GT(k.Days->ClustersInitial().size(), 80u);
    ASSERT_GT(k.Tags->ClustersInitial().size(), 5u);
    const std::vector<TValues> expected = k.OneByOne();
    for (int threads : {1, 2, 5}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        k.b.Fin().ForgetCachedClusters();
        CalculateRatiosAtOnce(&k.b.Fin(), k.Clusters, k.Ratios);
        std::size_t at = 0;
        for (TCluster *c : k.Clusters)
            for (TRatio *r : k.Ratios) {
                const TValues &e = expected[at++];
                double value = 0;
                const QString text = c->CalculateRatio(r, value, false, true);
                ASSERT_TRUE(SameValue(value, e.Value))
                    << threads << " threads: " << r->Name().toStdString() << " on " << c->Name().toStdString();
                ASSERT_EQ(text, e.Text) << r->Name().toStdString() << " on " << c->Name().toStdString();
                if (r->RatioPeriod() == TRatioPeriod::Current)
                    ASSERT_TRUE(SameValue(c->CalculateRatioAsDoubleBase(r), e.Base))
                        << threads << " threads: " << r->Name().toStdString() << " on " << c->Name().toStdString();
            }
    }
}

TEST(RatioBatch, TheCallsThatFollowReadWhatTheBatchKept)
{
    TPoolSize pool;
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    BatchKernel k;
    TFinance &fin = k.b.Fin();
    fin.ForgetCachedClusters();
    CalculateColumnRatiosAtOnce(&fin, {k.Region}, {k.b.Sum()});
    std::vector<double> kept;
    for (TCluster *c : k.Region->ClustersInitial())
        kept.push_back(c->CalculateRatioAsDouble(k.b.Sum()));
    // A change the kernel is not told of shows which values were kept.
    std::vector<double> &amounts = const_cast<std::vector<double> &>(k.Amount->Values());
    for (double &a : amounts)
        if (a != NoValue)
            a += 1;
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(k.Region->ClustersInitial()[i]->CalculateRatioAsDouble(k.b.Sum()), kept[i]) << i;
    // A column the batch was not asked for counts afresh.
    TCluster *tag = k.Tags->ClustersInitial().front();
    double fresh = 0;
    tag->CalculateRatio(k.b.Sum(), fresh, false, false);
    EXPECT_EQ(tag->CalculateRatioAsDouble(k.b.Sum()), fresh);

    // Nothing asked, nothing done; clusters of no kernel are passed over.
    CalculateRatiosAtOnce(nullptr, k.Clusters, k.Ratios);
    CalculateRatiosAtOnce(&fin, {}, k.Ratios);
    CalculateRatiosAtOnce(&fin, {nullptr}, {nullptr});
}

} // namespace
