// Ratios worked out for many clusters at once, on one thread or several, give what
// the calculations one by one give, and are kept for the calls that follow.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <functional>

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

    // The ratio of that name among Ratios, or null.
    TRatio *RatioNamed(const QString &AName) const
    {
        for (TRatio *r : Ratios)
            if (r->Name() == AName)
                return r;
        return nullptr;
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

// Rows dated over two months with an amount (one in seven missing) and an id, now and then
// shared by two rows; the periods set and counted.
struct TIdRows
{
    TParameter *Amount;
    TParameter *Id;
};

TIdRows IdsOfRandomRows(KernelBuilder &AB, int ARows, QRandomGenerator &ARandom)
{
    std::vector<TDateTime> dates;
    std::vector<double> amounts;
    QStringList ids;
    for (int i = 0; i < ARows; ++i) {
        dates.push_back(Day(1) + ARandom.bounded(60) + ARandom.bounded(1.0));
        amounts.push_back(ARandom.bounded(7) == 0 ? NoValue : ARandom.bounded(100000) / 100.0);
        ids.append(QStringLiteral("id%1").arg(ARandom.bounded(10) == 0 ? i / 2 : i));
    }
    AB.StandardRatios();
    AB.Date("Date", dates);
    TParameter *amount = AB.Number("Amount", amounts);
    TParameter *id = AB.Text("Id", ids);
    AB.Fin().SetParameterMoney(amount);
    AB.Fin().NormalizeParameters();
    AB.Fin().SortClusterRows();
    AB.Periods(Day(1, 2), Day(29, 2), Day(1), Day(31));
    AB.Fin().RecalculatePeriods(true);
    return {amount, id};
}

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

// What the batch kept is read back one cluster after another, in any order and under
// several input sets for the same clusters (the filtered sum keeps its aggregates apart
// from the plain ones, a day cluster has a set of its own), and equals what is worked
// out afresh; after a change of the periods, of a filter's rows, of the data or of a
// cluster's rows, the answer read is the new one.
TEST(RatioBatch, KeptAnswersEqualFreshOnesBeforeAndAfterEachChange)
{
    TPoolSize pool;
    QThreadPool::globalInstance()->setMaxThreadCount(4);
    BatchKernel k;
    TFinance &fin = k.b.Fin();
    TRatio *filtered = k.RatioNamed(QStringLiteral("Filtered"));
    ASSERT_TRUE(filtered);
    const TRatioList ratios{k.b.Count(), k.b.Sum(), filtered, k.Ratios[12], k.Ratios[16]};
    ASSERT_EQ(ratios[3]->RatioType(), TRatioType::Max);
    ASSERT_EQ(ratios[4]->RatioType(), TRatioType::Min);
    // Each question in a mixed order: cluster by cluster, ratio by ratio, with the base.
    struct TAsk
    {
        TCluster *Cluster;
        TRatio *Ratio;
        bool Base;
    };
    std::vector<TAsk> asks;
    for (TCluster *c : k.Clusters)
        for (TRatio *r : ratios)
            for (bool base : {false, true})
                asks.push_back({c, r, base});
    QRandomGenerator random(57);
    for (std::size_t i = asks.size(); i > 1; --i)
        std::swap(asks[i - 1], asks[random.bounded(quint32(i))]);
    const auto fresh = [&fin](const TAsk &a) {
        double value = 0;
        if (!a.Base)
            a.Cluster->CalculateRatio(a.Ratio, value, false, false);
        else {
            // The base value afresh: the kept aggregates are dropped first.
            fin.ForgetCachedClusters();
            value = a.Cluster->CalculateRatioAsDoubleBase(a.Ratio);
        }
        return value;
    };
    const auto kept = [](const TAsk &a) {
        return a.Base ? a.Cluster->CalculateRatioAsDoubleBase(a.Ratio) : a.Cluster->CalculateRatioAsDouble(a.Ratio);
    };
    // The values read (kept ones) against fresh ones; how many differ from APrevious.
    const auto check = [&](const char *AWhen, const std::vector<double> &APrevious) {
        std::vector<double> read;
        for (const TAsk &a : asks)
            read.push_back(kept(a));
        std::size_t changed = 0;
        for (std::size_t i = 0; i < asks.size(); ++i) {
            changed += !APrevious.empty() && !SameValue(read[i], APrevious[i]) ? 1 : 0;
            EXPECT_TRUE(SameValue(read[i], fresh(asks[i])))
                << AWhen << ": " << asks[i].Ratio->Name().toStdString() << (asks[i].Base ? " (base)" : "") << " on "
                << asks[i].Cluster->Name().toStdString();
        }
        if (!APrevious.empty())
            EXPECT_GT(changed, 0u) << AWhen;
        return read;
    };

    fin.ForgetCachedClusters();
    CalculateRatiosAtOnce(&fin, k.Clusters, ratios);
    std::vector<double> before = check("after the batch", {});

    struct TChange
    {
        const char *Name;
        std::function<void()> Make;
    };
    TCluster *region = k.Region->ClustersInitial().front();
    const std::vector<TChange> changes{
        {"periods", [&] { k.b.Periods(Day(1, 2), Day(31, 3), Day(1), Day(31)); }},
        {"a filter's rows",
         [&] {
             std::vector<quint8> &rows = filtered->UserFilter()->EditFilter();
             for (std::size_t i = 0; i < rows.size(); i += 3)
                 rows[i] = rows[i] ? 0 : 1;
         }},
        {"the data",
         [&] {
             std::vector<double> &amounts = const_cast<std::vector<double> &>(k.Amount->Values());
             for (double &a : amounts)
                 if (a != NoValue)
                     a = a * 2 + 1;
             fin.DataChanged();
         }},
        {"a cluster's rows", [&] { region->EditTimons().resize(region->Timons().size() / 2); }},
    };
    for (const TChange &change : changes) {
        // Kept by a batch and by the calls one by one, then changed.
        fin.ForgetCachedClusters();
        CalculateRatiosAtOnce(&fin, k.Clusters, ratios);
        for (const TAsk &a : asks)
            kept(a);
        change.Make();
        before = check(change.Name, before);
    }
}

// Every answer of a batch is read back from what it kept, on one thread or several: a
// change of the data the kernel is not told of leaves every value as the batch found
// it. The columns' clusters are kept under two input sets at once (the plain one and
// the filtered sum's), the day clusters each under a set of its own.
TEST(RatioBatch, EveryAnswerOfTheBatchIsReadBackKeptOnAnyNumberOfThreads)
{
    TPoolSize pool;
    for (int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        BatchKernel k;
        TFinance &fin = k.b.Fin();
        TRatio *filtered = k.RatioNamed(QStringLiteral("Filtered"));
        ASSERT_TRUE(filtered);
        const TRatioList ratios{k.b.Count(), k.b.Sum(), filtered};
        std::vector<double> expected;
        for (TCluster *c : k.Clusters)
            for (TRatio *r : ratios) {
                double value = 0;
                c->CalculateRatio(r, value, false, false);
                expected.push_back(value);
            }
        fin.ForgetCachedClusters();
        CalculateRatiosAtOnce(&fin, k.Clusters, ratios);
        std::vector<double> &amounts = const_cast<std::vector<double> &>(k.Amount->Values());
        for (double &a : amounts)
            if (a != NoValue)
                a = a * 3 + 7;
        std::size_t at = 0;
        for (TCluster *c : k.Clusters)
            for (TRatio *r : ratios)
                ASSERT_TRUE(SameValue(c->CalculateRatioAsDouble(r), expected[at++]))
                    << threads << " threads: " << r->Name().toStdString() << " on " << c->Name().toStdString();
    }
}

// A column of a text per row (an id): its many clusters' entries are laid out in the
// order the column lists them, and each is read back from what the batch kept, also
// when the column is asked for in a shuffled order with repeats, on one thread or several.
TEST(RatioBatch, ManyClustersOfOneColumnAreReadBackKept)
{
    TPoolSize pool;
    constexpr int Rows = 9000;
    for (int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        KernelBuilder b(Rows);
        QRandomGenerator random(5700 + threads);
        const auto [amount, id] = IdsOfRandomRows(b, Rows, random);
        TClusterList asked = id->ClustersInitial();
        ASSERT_GT(asked.size(), 8000u);
        for (std::size_t i = asked.size(); i > 1; --i)
            std::swap(asked[i - 1], asked[random.bounded(quint32(i))]);
        asked.insert(asked.end(), asked.begin(), asked.begin() + 100);
        const TRatioList ratios{b.Count(), b.Sum()};
        std::vector<double> expected;
        for (TCluster *c : id->ClustersInitial())
            for (TRatio *r : ratios) {
                double value = 0;
                c->CalculateRatio(r, value, false, false);
                expected.push_back(value);
                expected.push_back(0);
            }
        b.Fin().ForgetCachedClusters();
        std::size_t at = 0;
        for (TCluster *c : id->ClustersInitial())
            for (TRatio *r : ratios) {
                expected[at + 1] = c->CalculateRatioAsDoubleBase(r);
                at += 2;
            }
        b.Fin().ForgetCachedClusters();
        CalculateRatiosAtOnce(&b.Fin(), asked, ratios);
        // A change the kernel is not told of: a value counted afresh would show it.
        std::vector<double> &values = const_cast<std::vector<double> &>(amount->Values());
        for (double &v : values)
            if (v != NoValue)
                v = v * 5 + 3;
        at = 0;
        for (TCluster *c : id->ClustersInitial())
            for (TRatio *r : ratios) {
                ASSERT_TRUE(SameValue(c->CalculateRatioAsDouble(r), expected[at]))
                    << threads << " threads: " << r->Name().toStdString() << " on " << c->Name().toStdString();
                ASSERT_TRUE(SameValue(c->CalculateRatioAsDoubleBase(r), expected[at + 1]))
                    << threads << " threads, base: " << r->Name().toStdString() << " on " << c->Name().toStdString();
                at += 2;
            }
    }
}

// The values read for many clusters at once are those of the calculations one by one,
// whatever was kept before: nothing, a batch of one column (the others are calculated
// there and then), or a batch of every cluster followed by a change of the data the
// kernel is not told of (every value is then read as the batch kept it). The list holds
// a null cluster and a cluster twice; the cache then describes the last cluster.
TEST(RatioBatch, ValuesReadAtOnceAreThoseOfTheCalculationsOneByOne)
{
    enum class TKept { Nothing, OneColumn, EveryClusterThenUntoldChange };
    enum class TBase { None, Same, CountAndSum };
    struct TCase
    {
        const char *Name;
        TKept Kept;
        TBase Base;
    };
    const TCase cases[] = {
        {"nothing kept", TKept::Nothing, TBase::None},
        {"nothing kept, with the base", TKept::Nothing, TBase::Same},
        {"one column kept, with the base", TKept::OneColumn, TBase::Same},
        {"one column kept, the base of two", TKept::OneColumn, TBase::CountAndSum},
        {"every cluster kept, data changed", TKept::EveryClusterThenUntoldChange, TBase::None},
        {"every cluster kept, data changed, with the base", TKept::EveryClusterThenUntoldChange, TBase::Same},
    };
    for (const TCase &t : cases) {
        BatchKernel k;
        TFinance &fin = k.b.Fin();
        // A base value is asked of Current ratios only.
        TRatioList ratios;
        for (TRatio *r : k.Ratios)
            if (t.Base == TBase::None || r->RatioPeriod() == TRatioPeriod::Current)
                ratios.push_back(r);
        ratios.push_back(nullptr);
        const TRatioList baseRatios = t.Base == TBase::Same ? ratios
            : t.Base == TBase::CountAndSum                  ? TRatioList{k.b.Count(), k.b.Sum()}
                                                            : TRatioList{};
        TClusterList clusters = k.Clusters;
        clusters.insert(clusters.begin() + 3, nullptr);
        clusters.push_back(k.Region->ClustersInitial().front());
        const std::size_t per = ratios.size() + baseRatios.size();

        fin.ForgetCachedClusters();
        std::vector<double> expected;
        for (TCluster *c : clusters) {
            for (TRatio *r : ratios)
                expected.push_back(c ? c->CalculateRatioAsDouble(r) : 0);
            for (TRatio *r : baseRatios)
                expected.push_back(c ? c->CalculateRatioAsDoubleBase(r) : 0);
        }
        fin.ForgetCachedClusters();
        if (t.Kept == TKept::OneColumn)
            CalculateColumnRatiosAtOnce(&fin, {k.Region}, ratios);
        if (t.Kept == TKept::EveryClusterThenUntoldChange) {
            CalculateRatiosAtOnce(&fin, k.Clusters, ratios);
            for (double &a : const_cast<std::vector<double> &>(k.Amount->Values()))
                if (a != NoValue)
                    a = a * 3 + 7;
        }
        // Described by some other calculation before.
        k.Tags->ClustersInitial().front()->CalculateRatioAsDouble(k.b.Sum());
        std::vector<double> values{1, 2, 3};
        CalculateRatiosAsDouble(&fin, clusters, ratios, baseRatios, values);
        ASSERT_EQ(values.size(), clusters.size() * per) << t.Name;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const TCluster *c = clusters[i / per];
            const bool base = i % per >= ratios.size();
            const TRatio *r = base ? baseRatios[i % per - ratios.size()] : ratios[i % per];
            ASSERT_TRUE(SameValue(values[i], expected[i]))
                << t.Name << ": " << (r ? r->Name().toStdString() : "no ratio") << (base ? " (base)" : "") << " on "
                << (c ? c->Name().toStdString() : "no cluster") << ": " << values[i] << " against " << expected[i];
        }
        EXPECT_EQ(fin.Cash().Cluster(), clusters.back()) << t.Name;
    }
}

// A long list is read on the threads: each of many clusters of one column reads what
// the batch kept, on one thread or several.
TEST(RatioBatch, ValuesOfManyClustersAreReadAtOnceOnAnyNumberOfThreads)
{
    TPoolSize pool;
    constexpr int Rows = 40000;
    KernelBuilder b(Rows);
    QRandomGenerator random(5711);
    const auto [amount, id] = IdsOfRandomRows(b, Rows, random);
    const TClusterList &clusters = id->ClustersInitial();
    ASSERT_GT(clusters.size(), 35000u);
    const TRatioList ratios{b.Count(), b.Sum(), b.AddRatio(TRatioType::Max), b.AddRatio(TRatioType::Min)};
    std::vector<double> expected;
    for (TCluster *c : clusters) {
        for (TRatio *r : ratios)
            expected.push_back(c->CalculateRatioAsDouble(r));
        for (TRatio *r : ratios)
            expected.push_back(c->CalculateRatioAsDoubleBase(r));
    }
    b.Fin().ForgetCachedClusters();
    CalculateColumnRatiosAtOnce(&b.Fin(), {id}, ratios);
    // Not told to the kernel: a value counted afresh would show it.
    for (double &v : const_cast<std::vector<double> &>(amount->Values()))
        if (v != NoValue)
            v = v * 5 + 3;
    for (int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        std::vector<double> values;
        CalculateRatiosAsDouble(&b.Fin(), clusters, ratios, ratios, values);
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(SameValue(values[i], expected[i]))
                << threads << " threads: " << ratios[i % 8 % 4]->Name().toStdString() << (i % 8 >= 4 ? " (base)" : "")
                << " on " << clusters[i / 8]->Name().toStdString();
    }
}

// A batch over a column of a text per row joins what was kept before under the same
// inputs: nothing, a batch of part of the column, calculations one by one, entries of
// clusters whose rows changed since (the others' then found through an index), or a
// list that repeats each cluster. Each cluster then reads its values back kept
// (a change of the data the kernel is not told of would show a value counted afresh),
// equal to those of a twin kernel worked out afresh, on one thread or several.
TEST(RatioBatch, ABatchJoinsWhatWasKeptBeforeUnderTheSameInputs)
{
    enum class TDo { Batch, OneByOne, ChangeRows };
    struct TStep
    {
        TDo Do;
        // The clusters of the column taken: each Every-th from From, below Below of them.
        std::size_t Every = 1, From = 0;
        double Below = 1;
    };
    struct TCase
    {
        const char *Name;
        std::vector<TStep> Before;
        int Repeats = 1;
    };
    const TCase cases[] = {
        {"nothing kept", {}},
        {"nothing kept, each cluster asked three times", {}, 3},
        {"the first half batched", {{TDo::Batch, 1, 0, 0.5}}},
        {"every other cluster kept one by one", {{TDo::OneByOne, 2}}},
        {"every other kept one by one, each asked twice", {{TDo::OneByOne, 2}}, 2},
        {"all batched, then a tenth's rows changed", {{TDo::Batch}, {TDo::ChangeRows, 10}}},
        {"twice batched and rows changed",
         {{TDo::Batch}, {TDo::ChangeRows, 10}, {TDo::Batch}, {TDo::ChangeRows, 10, 5}}},
    };
    constexpr int Rows = 40000;
    struct TKernel
    {
        KernelBuilder b{Rows};
        TIdRows Columns{};
        TRatioList Ratios;
        explicit TKernel(quint32 ASeed)
        {
            QRandomGenerator random(ASeed);
            Columns = IdsOfRandomRows(b, Rows, random);
            Ratios = {b.Count(), b.Sum(), b.AddRatio(TRatioType::Max), b.AddRatio(TRatioType::Min)};
        }
        TClusterList Taken(const TStep &AStep) const
        {
            const TClusterList &all = Columns.Id->ClustersInitial();
            TClusterList taken;
            for (std::size_t i = AStep.From; i < std::size_t(double(all.size()) * AStep.Below); i += AStep.Every)
                taken.push_back(all[i]);
            return taken;
        }
        // Each cluster taken gets the rows of the one after it.
        void ChangeRows(const TStep &AStep)
        {
            const TClusterList &all = Columns.Id->ClustersInitial();
            for (TCluster *c : Taken(AStep)) {
                const std::size_t at = std::size_t(std::find(all.begin(), all.end(), c) - all.begin());
                c->EditTimons() = all[(at + 1) % all.size()]->Timons();
            }
        }
    };
    TPoolSize pool;
    for (const TCase &t : cases) {
        TKernel twin(5723);
        for (const TStep &step : t.Before)
            if (step.Do == TDo::ChangeRows)
                twin.ChangeRows(step);
        for (int threads : {1, 4}) {
            QThreadPool::globalInstance()->setMaxThreadCount(threads);
            TKernel k(5723);
            const TClusterList &clusters = k.Columns.Id->ClustersInitial();
            ASSERT_GT(clusters.size(), 2 * std::size_t(1 << 14)) << "enough for the threads";
            for (const TStep &step : t.Before) {
                if (step.Do == TDo::Batch)
                    CalculateRatiosAtOnce(&k.b.Fin(), k.Taken(step), k.Ratios);
                if (step.Do == TDo::OneByOne)
                    for (TCluster *c : k.Taken(step))
                        for (TRatio *r : k.Ratios)
                            c->CalculateRatioAsDouble(r);
                if (step.Do == TDo::ChangeRows)
                    k.ChangeRows(step);
            }
            TClusterList asked;
            for (int i = 0; i < t.Repeats; ++i)
                asked.insert(asked.end(), clusters.begin(), clusters.end());
            CalculateRatiosAtOnce(&k.b.Fin(), asked, k.Ratios);
            // A cluster whose rows changed since its entry was kept is counted again when
            // first asked, and kept then.
            for (const TStep &step : t.Before)
                if (step.Do == TDo::ChangeRows)
                    for (TCluster *c : k.Taken(step))
                        for (TRatio *r : k.Ratios)
                            c->CalculateRatioAsDouble(r);
            for (double &v : const_cast<std::vector<double> &>(k.Columns.Amount->Values()))
                if (v != NoValue)
                    v = v * 5 + 3;
            const TClusterList &fresh = twin.Columns.Id->ClustersInitial();
            ASSERT_EQ(fresh.size(), clusters.size());
            for (std::size_t i = 0; i < clusters.size(); ++i)
                for (std::size_t r = 0; r < k.Ratios.size(); ++r) {
                    double value = 0;
                    fresh[i]->CalculateRatio(twin.Ratios[r], value, false, false);
                    ASSERT_TRUE(SameValue(clusters[i]->CalculateRatioAsDouble(k.Ratios[r]), value))
                        << t.Name << ", " << threads << " threads: " << k.Ratios[r]->Name().toStdString() << " on "
                        << clusters[i]->Name().toStdString();
                    ASSERT_TRUE(SameValue(clusters[i]->CalculateRatioAsDoubleBase(k.Ratios[r]),
                                          fresh[i]->CalculateRatioAsDoubleBase(twin.Ratios[r])))
                        << t.Name << ", " << threads << " threads, base: " << k.Ratios[r]->Name().toStdString()
                        << " on " << clusters[i]->Name().toStdString();
                }
        }
    }
}

// A cluster keeps the count, sum and extremes of each period, whether it has rows in the
// current period only, the base only, both or neither, rows without an amount, an
// amount of minus zero or amounts that add up to zero; they are read back as the batch made them, and as they are
// counted again after a cluster takes another's rows (its period figures then need more
// room than they had, as much or less), equal to those of a twin worked out afresh.
TEST(RatioBatch, WhatEachPeriodHoldsIsReadBackAsMade)
{
    struct TCase
    {
        const char *Name;
        // The cluster that takes the rows of another, by their names; none when empty.
        QString Takes, From;
    };
    const TCase cases[] = {
        {"as the batch made them", {}, {}},
        {"the current period's, then both", "A", "C"},
        {"both, then neither", "C", "D"},
        {"neither, then both", "D", "C"},
        {"the base's, then the current period's", "B", "A"},
        {"no amounts, then minus zero in the base", "E", "F"},
        {"a sum of zero, then none", "H", "D"},
        {"none, then a sum of zero", "D", "H"},
    };
    struct TKernel
    {
        KernelBuilder b{13};
        TParameter *Amount, *Kind;
        TRatioList Ratios;
        TKernel()
        {
            b.Date("Date",
                   {Day(3), Day(5), Day(6), Day(20), Day(21), Day(22), Day(23), Day(25), Day(26), Day(27), Day(28),
                    Day(10, 2), Day(11, 2)});
            Amount = b.Number("Amount", {4, -3, -0.0, 5, NoValue, 7, NoValue, 2, 8, 5, -5, 9, 1});
            b.Fin().SetParameterMoney(Amount);
            Kind = b.Text("Kind", {"C", "B", "F", "A", "E", "A", "E", "C", "G", "H", "H", "D", "G"});
            b.Periods(Day(15), Day(31), Day(1), Day(14));
            Ratios = {b.Count(), b.Sum(), b.AddRatio(TRatioType::Max), b.AddRatio(TRatioType::Min),
                      b.AddRatio(TRatioType::Average)};
        }
        TCluster *Named(const QString &AName) const
        {
            for (TCluster *c : Kind->ClustersInitial())
                if (c->Name() == AName)
                    return c;
            return nullptr;
        }
        void Change(const TCase &ACase)
        {
            if (!ACase.Takes.isEmpty())
                Named(ACase.Takes)->EditTimons() = Named(ACase.From)->Timons();
        }
    };
    for (const TCase &t : cases) {
        TKernel twin, k;
        ASSERT_EQ(k.Kind->ClustersInitial().size(), 8u);
        twin.Change(t);
        std::vector<double> expected;
        for (TCluster *c : twin.Kind->ClustersInitial())
            for (TRatio *r : twin.Ratios) {
                double value = 0;
                c->CalculateRatio(r, value, false, false);
                expected.push_back(value);
                expected.push_back(c->CalculateRatioAsDoubleBase(r));
            }
        CalculateColumnRatiosAtOnce(&k.b.Fin(), {k.Kind}, k.Ratios);
        k.Change(t);
        for (TCluster *c : k.Kind->ClustersInitial())
            for (TRatio *r : k.Ratios)
                c->CalculateRatioAsDouble(r);
        // Not told to the kernel: a value counted afresh would show it.
        for (double &v : const_cast<std::vector<double> &>(k.Amount->Values()))
            if (v != NoValue)
                v += 100;
        std::size_t at = 0;
        for (TCluster *c : k.Kind->ClustersInitial())
            for (TRatio *r : k.Ratios) {
                EXPECT_TRUE(SameValue(c->CalculateRatioAsDouble(r), expected[at++]))
                    << t.Name << ": " << r->Name().toStdString() << " on " << c->Name().toStdString();
                EXPECT_TRUE(SameValue(c->CalculateRatioAsDoubleBase(r), expected[at++]))
                    << t.Name << ", base: " << r->Name().toStdString() << " on " << c->Name().toStdString();
            }
    }
}

// A cluster may list a row record the kernel does not hold, read by its Index: wherever
// it stands among the cluster's rows, the batch keeps for that cluster what the
// calculations one by one give (the walk that met it is not taken half done).
TEST(RatioBatch, ARecordOfNoKernelAmongAClustersRowsGivesTheValuesOneByOne)
{
    for (const bool first : {true, false}) {
        KernelBuilder b(4);
        b.Date("Date", {Day(20), Day(5), Day(20), Day(25)});
        TParameter *amount = b.Number("Amount", {1, 2, 4, 8});
        b.Fin().SetParameterMoney(amount);
        TParameter *kind = b.Text("Kind", {"A", "A", "B", "A"});
        b.Periods(Day(15), Day(31), Day(1), Day(14));
        TTimon outside;
        outside.Index = 2;
        outside.Time = Day(20);
        TTimonList &rows = kind->ClustersInitial()[0]->EditTimons();
        rows.insert(first ? rows.begin() : rows.end(), &outside);
        const TRatioList ratios{b.Count(), b.Sum(), b.AddRatio(TRatioType::Max), b.AddRatio(TRatioType::Min)};
        std::vector<double> expected;
        for (TCluster *c : kind->ClustersInitial())
            for (TRatio *r : ratios) {
                double value = 0;
                c->CalculateRatio(r, value, false, false);
                expected.push_back(value);
            }
        for (TCluster *c : kind->ClustersInitial())
            for (TRatio *r : ratios)
                expected.push_back(c->CalculateRatioAsDoubleBase(r));
        b.Fin().ForgetCachedClusters();
        CalculateColumnRatiosAtOnce(&b.Fin(), {kind}, ratios);
        // Not told to the kernel: a value counted afresh would show it.
        for (double &v : const_cast<std::vector<double> &>(amount->Values()))
            v += 100;
        std::size_t at = 0;
        for (TCluster *c : kind->ClustersInitial())
            for (TRatio *r : ratios)
                EXPECT_EQ(c->CalculateRatioAsDouble(r), expected[at++]) << first << " " << r->Name().toStdString();
        for (TCluster *c : kind->ClustersInitial())
            for (TRatio *r : ratios)
                EXPECT_EQ(c->CalculateRatioAsDoubleBase(r), expected[at++])
                    << first << " base " << r->Name().toStdString();
        EXPECT_EQ(expected[0], 3);
        rows.erase(std::find(rows.begin(), rows.end(), &outside));
    }
}

} // namespace
