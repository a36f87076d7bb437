// User ratios read from the project file: their order, change twins, operands linked
// by name, ratios that refer to themselves, the plan, and ratios of another analysis.

#include "FakeUserInterface.h"
#include "KernelBuilder.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TQRDRatio *NewRatio(KernelBuilder &b, const QString &AName, TRatioType AType = TRatioType::Count)
{
    TQRDRatio *q = b.Qrd().Kernel()->Code()->CustomRatios()->Add();
    q->Name = AName;
    q->RatioType = AType;
    if (AType != TRatioType::Count)
        q->SumParam = QStringLiteral("Amount");
    return q;
}

// A ratio computed from two others.
TQRDRatio *NewRatioOf(KernelBuilder &b, const QString &AName, TRatioFunc AFunc, const QString &ARatio1,
                      const QString &ARatio2 = {})
{
    TQRDRatio *q = NewRatio(b, AName);
    q->Func = AFunc;
    q->Ratio1 = ARatio1;
    q->Ratio2 = ARatio2;
    return q;
}

// The names of the ratios that came from the project file, in kernel order.
QStringList UserRatioNames(TFinance &AFin)
{
    QStringList names;
    for (const std::unique_ptr<TRatio> &r : AFin.Ratios())
        if (r->IsUserRatio() || r->AutoFromUserRatio())
            names.append(r->Name());
    return names;
}

// Six rows: three in the current period (16 to 31 January), two in the base period
// (1 to 15 January) and one without a date.
struct RatioKernel
{
    RatioKernel() : b(6)
    {
        b.Date("Date", {Day(20), Day(21), Day(22), Day(5), Day(6), 0});
        region = b.Text("Region", {"N", "N", "S", "S", "E", "E"});
        b.Number("Amount", {10, 20, 30, 40, 50, 60});
        b.Periods(Day(16), Day(31), Day(1), Day(15));
        b.Fin().RecalculatePeriods(false);
    }

    double Value(const QString &ARatio, TCluster *ACluster = nullptr)
    {
        TRatio *r = b.Fin().FindRatio(ARatio);
        EXPECT_NE(r, nullptr) << ARatio.toStdString();
        return r ? (ACluster ? ACluster : b.Fin().All())->CalculateRatioAsDouble(r) : std::nan("");
    }

    KernelBuilder b;
    TParameter *region;
};

TEST(UserRatios, StandInProjectOrderBeforeTheStandardOnes)
{
    RatioKernel k;
    for (const char *name : {"A", "B", "C"})
        NewRatio(k.b, QString::fromLatin1(name));
    k.b.Fin().ReadUserRatios();
    const QString change = GlobalStrings.CommaChange;
    EXPECT_EQ(UserRatioNames(k.b.Fin()), (QStringList{"A", "A" + change, "B", "B" + change, "C", "C" + change}));
    EXPECT_TRUE(k.b.Fin().Ratios().front()->IsUserRatio());
    EXPECT_TRUE(k.b.Fin().HasUserRatios());
}

TEST(UserRatios, ChangeTwinFollowsAPlainCurrentRatio)
{
    RatioKernel k;
    NewRatio(k.b, "Sales", TRatioType::Sum)->KanbanDefault = true;
    NewRatio(k.b, "Shares", TRatioType::Sum)->DividedBy = TDivideByType::Share;
    NewRatio(k.b, "Before", TRatioType::Sum)->PeriodType = TRatioPeriod::Base;
    NewRatio(k.b, "Planned", TRatioType::Sum)->Plan = QStringLiteral("Region");
    TFinance &fin = k.b.Fin();
    fin.ReadUserRatios();
    const QString twinName = QStringLiteral("Sales") + GlobalStrings.CommaChange;
    EXPECT_EQ(UserRatioNames(fin), (QStringList{"Sales", twinName, "Shares", "Before", "Planned"}));

    TRatio *sales = fin.FindRatio("Sales");
    TRatio *twin = fin.FindRatio(twinName);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(sales->ChangeRatio(), twin);
    EXPECT_TRUE(twin->AutoFromUserRatio());
    EXPECT_FALSE(twin->IsUserRatio());
    EXPECT_EQ(twin->RatioPeriod(), TRatioPeriod::Trend);
    EXPECT_FALSE(twin->Controls.Contains(TRatioControl::rcFastPivot));
    EXPECT_TRUE(twin->Controls.Contains(TRatioControl::rcInfo));
    EXPECT_TRUE(twin->Controls.Contains(TRatioControl::rcFullPivot));
    EXPECT_TRUE(sales->Controls.Contains(TRatioControl::rcFastPivot));

    // The twin is the trend of its source: the base sum scaled to the current length.
    const double current = 60, base = 90;
    const double scaled = base / (double(DaysBetween(Day(1), Day(15))) / double(DaysBetween(Day(16), Day(31))));
    EXPECT_DOUBLE_EQ(k.Value(twinName), RoundHalfEven((current - scaled) / scaled, 4));
    EXPECT_DOUBLE_EQ(k.Value("Sales"), current);

    // Read again: still one twin.
    fin.ReadUserRatios();
    EXPECT_EQ(UserRatioNames(fin), (QStringList{"Sales", twinName, "Shares", "Before", "Planned"}));
}

TEST(UserRatios, NoTwinWhenATrendRatioFollows)
{
    RatioKernel k;
    NewRatio(k.b, "Sales", TRatioType::Sum);
    NewRatio(k.b, "Growth", TRatioType::Sum)->PeriodType = TRatioPeriod::Trend;
    k.b.Fin().ReadUserRatios();
    EXPECT_EQ(UserRatioNames(k.b.Fin()), (QStringList{"Sales", "Growth"}));
}

TEST(UserRatios, OperandsAreLinkedByNameWhereverTheyStand)
{
    RatioKernel k;
    NewRatio(k.b, "Total", TRatioType::Sum);
    NewRatio(k.b, "Deals");
    NewRatioOf(k.b, "Per deal", TRatioFunc::Divide, "Total", "Deals");
    TFinance &fin = k.b.Fin();
    fin.ReadUserRatios();

    TRatio *perDeal = fin.FindRatio("Per deal");
    ASSERT_NE(perDeal, nullptr);
    EXPECT_EQ(perDeal->Ratio1(), fin.FindRatio("Total"));
    EXPECT_EQ(perDeal->Ratio2(), fin.FindRatio("Deals"));
    EXPECT_EQ(fin.FindRatio(QStringLiteral("Per deal") + GlobalStrings.CommaChange), nullptr);
    EXPECT_DOUBLE_EQ(k.Value("Per deal"), 20);
    EXPECT_DOUBLE_EQ(k.Value("Per deal", k.region->FindCluster("S")), 30);
}

TEST(UserRatios, RatiosReferringToThemselvesAreRefused)
{
    FakeUserInterface ui;
    RatioKernel k;
    NewRatioOf(k.b, "Loop", TRatioFunc::Plus, "Loop");
    NewRatioOf(k.b, "P", TRatioFunc::Plus, "Q");
    NewRatioOf(k.b, "Q", TRatioFunc::Plus, {}, "P");
    NewRatioOf(k.b, "User of P", TRatioFunc::Plus, "P", "Deals");
    NewRatio(k.b, "Deals");
    TFinance &fin = k.b.Fin();
    fin.ReadUserRatios();

    for (const char *name : {"Loop", "P", "Q"})
        EXPECT_EQ(fin.FindRatio(QString::fromLatin1(name)), nullptr) << name;
    QStringList messages;
    for (const FakeUserInterface::Call &c : ui.Calls)
        messages.append(c.Text);
    EXPECT_TRUE(messages.contains("Warning: ratio 'Loop' refers to itself through its operands and is not used."))
        << messages.join('\n').toStdString();
    EXPECT_EQ(messages.size(), 3);
    TRatio *kept = fin.FindRatio("User of P");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Ratio1(), nullptr);
    EXPECT_EQ(kept->Ratio2(), fin.FindRatio("Deals"));
    EXPECT_DOUBLE_EQ(k.Value("User of P"), 6);
}

QString Level(int AIndex)
{
    return QStringLiteral("r%1").arg(AIndex);
}

// User ratios r1 = r2 + r2, r2 = r3 + r3, ... down to a count, ADepth levels: each level
// doubles the count, and r1 reads the last one along 2^(ADepth - 1) paths.
struct DiamondKernel : RatioKernel
{
    explicit DiamondKernel(int ADepth)
    {
        for (int i = 1; i < ADepth; ++i)
            NewRatioOf(b, Level(i), TRatioFunc::Plus, Level(i + 1), Level(i + 1));
        NewRatio(b, Level(ADepth));
        b.Fin().ReadUserRatios();
        Top = b.Fin().FindRatio(Level(1));
    }
    TRatio *Top = nullptr;
};

TEST(UserRatios, ADiamondOfOperandsTakesTimeLinearInItsDepth)
{
    const auto seconds = [](int ADepth) {
        DiamondKernel k(ADepth);
        TClusterList clusters = k.region->ClustersInitial();
        clusters.push_back(k.b.Fin().All());
        const double paths = std::ldexp(1.0, ADepth - 1);
        return ShortestSeconds(
            [&] {
                for (int round = 0; round < 20; ++round)
                    for (TCluster *c : clusters)
                        EXPECT_EQ(c->CalculateRatioAsDouble(k.Top), c->Count() * paths) << c->Name().toStdString();
            },
            5);
    };
    const double shallow = seconds(2);
    const double deep = seconds(20);
    EXPECT_LT(deep, LinearBoundForTenTimes * shallow) << deep << " s against " << shallow << " s";
}

// The values an evaluation keeps change no result where the nesting bound cuts it short.
TEST(UserRatios, KeptOperandValuesHonourTheNestingBound)
{
    {
        SCOPED_TRACE("a diamond deeper than the bound has no value");
        DiamondKernel k(70);
        EXPECT_TRUE(std::isnan(k.b.Fin().All()->CalculateRatioAsDouble(k.Top)));
    }
    {
        // Top = D (+ when positive) L1, L1 = L2 + 1, ..., L62 = D + 1, D = E + E: D is
        // worked out near the top first; along the chain it stands so deep that E is cut
        // off, so the chain has no value and Top is D alone.
        SCOPED_TRACE("a value met again deeper is worked out again");
        RatioKernel k;
        NewRatioOf(k.b, "Top", TRatioFunc::PlusPositive, "D", Level(1));
        for (int i = 1; i < 62; ++i)
            NewRatioOf(k.b, Level(i), TRatioFunc::Plus, Level(i + 1))->Value2 = 1;
        NewRatioOf(k.b, Level(62), TRatioFunc::Plus, "D")->Value2 = 1;
        NewRatioOf(k.b, "D", TRatioFunc::Plus, "E", "E");
        NewRatio(k.b, "E");
        k.b.Fin().ReadUserRatios();
        EXPECT_DOUBLE_EQ(k.Value("Top"), 6);
        EXPECT_DOUBLE_EQ(k.Value(Level(2)), 6 + 61);
    }
}

// r1 = r2 + 1, r2 = r3 + 1, ... down to a count: reading them, linking the operands and
// looking for ratios that refer to themselves.
TEST(UserRatios, ReadingAChainOfOperandsTakesTimeLinearInItsLength)
{
    FakeUserInterface ui;
    const auto seconds = [&ui](int ALength) {
        RatioKernel k;
        for (int i = 1; i < ALength; ++i)
            NewRatioOf(k.b, Level(i), TRatioFunc::Plus, Level(i + 1))->Value2 = 1;
        NewRatio(k.b, Level(ALength));
        TFinance &fin = k.b.Fin();
        const double taken = ShortestSeconds([&] { fin.ReadUserRatios(); }, 5);
        // Every ratio read and linked, only the count with a twin, none refused.
        EXPECT_EQ(UserRatioNames(fin).size(), ALength + 1);
        EXPECT_EQ(fin.FindRatio(Level(1))->Ratio1(), fin.FindRatio(Level(2)));
        EXPECT_EQ(fin.FindRatio(Level(ALength - 1))->Ratio1(), fin.FindRatio(Level(ALength)));
        EXPECT_TRUE(ui.Calls.isEmpty());
        return taken;
    };
    const double shortChain = seconds(200);
    const double longChain = seconds(2000);
    EXPECT_LT(longChain, LinearBoundForTenTimes * shortChain) << longChain << " s against " << shortChain << " s";
}

TEST(UserRatios, PlanValuesPerClusterAndTotal)
{
    RatioKernel k;
    TQRDPlan *plan = k.b.Qrd().Kernel()->Code()->Plan();
    plan->Value = 100;
    plan->Total = 120;
    for (auto [name, value] : {std::pair{"N", 20.0}, {"S", NoValue}, {"N", 60.0}}) {
        TQRDRow *row = plan->Add();
        row->Name = QString::fromLatin1(name);
        row->Value = value;
    }
    TQRDRatio *q = NewRatio(k.b, "Done", TRatioType::Sum);
    q->Plan = QStringLiteral("Region");
    q->Func = TRatioFunc::Percent;
    k.b.Fin().ReadUserRatios();
    ASSERT_NE(k.b.Fin().Plan(), nullptr);
    EXPECT_DOUBLE_EQ(k.b.Fin().Plan()->GetValue("N"), 20);
    // N: 30 of 20 planned; S: 30 of the default 100; all rows: 60 of the total 120.
    EXPECT_DOUBLE_EQ(k.Value("Done", k.region->FindCluster("N")), 150);
    EXPECT_DOUBLE_EQ(k.Value("Done", k.region->FindCluster("S")), 30);
    EXPECT_DOUBLE_EQ(k.Value("Done"), 50);
}

TEST(UserRatios, RatioOfAnotherAnalysisSurvivesItsReread)
{
    KernelBuilder other(3);
    other.Text("Region", {"N", "N", "S"});
    other.Fin().SetProjectName(QStringLiteral("Sub"));
    NewRatio(other, "Deals");
    other.Fin().ReadUserRatios();

    RatioKernel k;
    TQRDRatio *q = NewRatio(k.b, "Their deals");
    q->SubProject = QStringLiteral("Sub");
    q->SubProjectRatio = QStringLiteral("Deals");
    TFinance &fin = k.b.Fin();
    fin.ReadUserRatios();
    TRatio *theirs = fin.FindRatio("Their deals");
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->SubFinRatio(), other.Fin().FindRatio("Deals"));
    ASSERT_EQ(k.b.Qrd().Project()->SubProjects()->Count(), 1);

    // The other analysis reads its ratios again: the link follows the new ratio.
    other.Fin().ReadUserRatios();
    TRatio *deals = other.Fin().FindRatio("Deals");
    EXPECT_EQ(theirs->SubFinRatio(), deals);
    ASSERT_NE(theirs->ChangeRatio(), nullptr);
    EXPECT_EQ(theirs->ChangeRatio()->SubFinRatio(), deals);
    EXPECT_DOUBLE_EQ(k.Value("Their deals", k.region->FindCluster("N")), 2);
}

TEST(UserRatios, RatioFromTheFullPivotJoinsTheList)
{
    RatioKernel k;
    TQRDRatio *q = NewRatio(k.b, "Clicked", TRatioType::Max);
    TRatio *r = k.b.Fin().AddRatioFromFullPivot(q);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(k.b.Fin().Ratios().front().get(), r);
    EXPECT_EQ(r->QRD, q);
    EXPECT_DOUBLE_EQ(k.Value("Clicked"), 30);
}

} // namespace
