// Ratio values over hand-made clusters: every type in both periods, trends,
// functions and operands, IF cases, unique keys, texts, shares, plans, period
// clusters and the failures.

#include "FakeUserInterface.h"
#include "Foundation/Text/zkWorkTime.h"
#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Six rows over January: A has rows 0, 2, 3, 5; the current period (11 to 20)
// holds rows 2 to 4, the base period (1 to 10) rows 0 and 1.
class RatioEvaluation : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so a test may add ratios, swap columns or
    // change filters without affecting the next one.
    RatioEvaluation()
    {
        Dates = B.Date("Date", {Day(2), Day(5), Day(12), Day(15), Day(18), Day(25)});
        Amount = B.Number("Amount", {10, 20, 30, 40, 50, 60});
        Region = B.Text("Region", {"A", "B", "A", "A", "B", "A"});
        Key = B.Text("Key", {"k1", "k2", "k1", "k3", "k2", "k4"});
        Note = B.Text("Note", {"x", "", "y", "", "z", "w"});
        B.Fin().SetParameterMoney(Amount);
        // Row 5, dated the 25th, lies in neither period. Cluster A therefore has rows 2 and 3 (30
        // + 40) as current and row 0 (10) as base.
        B.Periods(Day(11), Day(20), Day(1), Day(10));
        A = Region->FindCluster("A");
    }

    double Value(TCluster *AC, TRatio *AR, QString *AText = nullptr, bool ACache = true)
    {
        // A calculation that leaves its output alone reads as 0 through this helper. Tests that
        // must tell "untouched" from "zero" call CalculateRatio themselves with another start
        // value.
        double v = 0;
        const QString text = AC->CalculateRatio(AR, v, false, ACache);
        if (AText)
            *AText = text;
        return v;
    }

    KernelBuilder B{6};
    TParameter *Dates = nullptr;
    TParameter *Amount = nullptr;
    TParameter *Region = nullptr;
    TParameter *Key = nullptr;
    TParameter *Note = nullptr;
    TCluster *A = nullptr;
};

TEST_F(RatioEvaluation, EveryTypeInTheCurrentAndTheBasePeriod)
{
    TRatio *text = B.AddRatio(TRatioType::Text);
    text->SetTextColumn(Note);
    const struct
    {
        // A trend's value is the relative change and its text gives the absolute one as well: for
        // the sum, 70 against 10 is +60, and 60 / 10 = 6, shown as +600%. Both periods are equally
        // long here, so the base is not scaled. Days is the difference of the period's ends, 20 -
        // 11 = 9.
        TRatioType Type;
        TRatioPeriod Period;
        double Value;
        const char *Text;
    } cases[] = {
        {TRatioType::Count, TRatioPeriod::Current, 2, "2  pc"},
        {TRatioType::Sum, TRatioPeriod::Current, 70, "70  $"},
        {TRatioType::Average, TRatioPeriod::Current, 35, "35  $"},
        {TRatioType::Max, TRatioPeriod::Current, 40, "40  $"},
        {TRatioType::Min, TRatioPeriod::Current, 30, "30  $"},
        {TRatioType::Count, TRatioPeriod::Base, 1, "1  pc"},
        {TRatioType::Sum, TRatioPeriod::Base, 10, "10  $"},
        {TRatioType::Average, TRatioPeriod::Base, 10, "10  $"},
        {TRatioType::Max, TRatioPeriod::Base, 10, "10  $"},
        {TRatioType::Min, TRatioPeriod::Base, 10, "10  $"},
        {TRatioType::Count, TRatioPeriod::Trend, 1, "+1 pc (+100%)"},
        {TRatioType::Sum, TRatioPeriod::Trend, 6, "+60 $ (+600%)"},
        {TRatioType::Average, TRatioPeriod::Trend, 2.5, "+25 $ (+250%)"},
        {TRatioType::Days, TRatioPeriod::Current, 9, "9"},
    };
    for (const auto &c : cases) {
        TRatio *r = B.AddRatio(c.Type, c.Period);
        QString t;
        EXPECT_DOUBLE_EQ(Value(A, r, &t), c.Value) << EnumName(c.Type).toStdString() << " " << int(c.Period);
        EXPECT_EQ(t, QString::fromUtf8(c.Text)) << EnumName(c.Type).toStdString() << " " << int(c.Period);
    }
    QString t;
    Value(A, text, &t);
    // Of A's current rows, row 2 has the note "y" and row 3 has none. The blank one adds no text,
    // yet the count checked below is 2, so it is still counted as a row.
    EXPECT_EQ(t, "y ");
    EXPECT_EQ(B.Fin().Cash().CurPeriod().Count(), 2);
}

TEST_F(RatioEvaluation, TrendsScaleTheBaseToTheLengthOfTheCurrentPeriod)
{
    KernelBuilder k(4);
    k.Date("Date", {Day(1), Day(15), Day(22), Day(30)});
    k.Fin().SetParameterMoney(k.Number("Amount", {25, 15, 10, 20}));
    // 20 whole days of base, 10 of current: a base of 40 counts as 20.
    k.Periods(Day(22), Day(1, 2), Day(1), Day(21));
    // The current rows hold 10 + 20 = 30 against the scaled base of 20, hence +10 and 10 / 20 =
    // 0.5.
    TRatio *trend = k.AddRatio(TRatioType::Sum, TRatioPeriod::Trend);
    double v = 0;
    EXPECT_EQ(k.Fin().All()->CalculateRatio(trend, v, false, true), "+10 $ (+50%)");
    EXPECT_DOUBLE_EQ(v, 0.5);

    const struct
    {
        std::vector<int> Rows;
        double Value;
        const char *Text;
    } edges[] = {
        {{2}, Inf, "+∞ $ (+∞)"}, // nothing in the base period
        {{}, NaN, "-"}, // nothing at all
    };
    for (const auto &e : edges) {
        const QString text = k.Rows(e.Rows)->CalculateRatio(trend, v, false, true);
        EXPECT_EQ(text, QString::fromUtf8(e.Text));
        // NaN never equals itself, so it needs isnan; infinity does compare equal and can go
        // through EXPECT_EQ.
        if (std::isnan(e.Value))
            EXPECT_TRUE(std::isnan(v));
        else
            EXPECT_EQ(v, e.Value);
    }
}

TEST_F(RatioEvaluation, AOneDayPeriodIsOneDayLongInTheTrend)
{
    // Two rows today (the 10th), one yesterday, six more in the week before.
    KernelBuilder k(9);
    k.Date("Date", {Day(10), Day(10), Day(9), Day(2), Day(3), Day(4), Day(5), Day(6), Day(8)});
    TRatio *trend = k.AddRatio(TRatioType::Count, TRatioPeriod::Trend);
    // 14:00 as a fraction of a day. With it a period begins and ends at the same moment, so its
    // plain difference is zero, but it must still count as one day and still take in the rows of
    // that date.
    const double at14 = 14.0 / 24;
    const struct
    {
        const char *Name;
        TDateTime CurFrom, CurTo, BaseFrom, BaseTo;
        double Value;
        const char *Text;
    } cases[] = {
        {"today against yesterday", Day(10), Day(10), Day(9), Day(9), 1, "+1 pc (+100%)"},
        {"the same at the time of day", Day(10) + at14, Day(10) + at14, Day(9) + at14, Day(9) + at14, 1,
         "+1 pc (+100%)"},
        // Seven whole days of base scale to one: 7 rows count as 1.
        {"today against a week", Day(10), Day(10), Day(2), Day(9), 1, "+1 pc (+100%)"},
        // And the other way round: 2 rows of one day count as 14.
        {"a week against today", Day(2), Day(9), Day(10), Day(10), -0.5, "-7 pc (-50%)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // One kernel serves all the cases, so the periods are set and recalculated before each of
        // them, and the trend below is calculated without kept aggregates.
        k.Periods(c.CurFrom, c.CurTo, c.BaseFrom, c.BaseTo);
        k.Fin().RecalculatePeriods(false);
        double v = 0;
        EXPECT_EQ(k.Fin().All()->CalculateRatio(trend, v, false, false), QString::fromUtf8(c.Text));
        EXPECT_DOUBLE_EQ(v, c.Value);
        // The comparison of a table cell scales the same way.
        const std::unique_ptr<TCellInfo> cell = k.Fin().CreateCellInfo(k.Fin().All(), k.Count());
        // The cell is made from the plain Count ratio, not from the trend, yet its change has to
        // equal the trend's value.
        EXPECT_DOUBLE_EQ(cell->Change(), c.Value);
    }
}

TEST_F(RatioEvaluation, FunctionsCombineTheTwoOperands)
{
    // Over A's current rows 2 and 3 this column sums to 3 + 0 = 3, against 70 for the amounts. The
    // first four cases are thus 70 + 3, 70 - 3, 70 * 3 and 70 / 3, the last rounded to 23.3333 as
    // a value and to 23.33 in the text.
    TParameter *second = B.Number("Second", {1, 2, 3, 0, 5, 6});
    const struct
    {
        TRatioFunc Func;
        double Value2; // NoValue: the second sum column
        double Value;
        const char *Text;
    } cases[] = {
        {TRatioFunc::Plus, NoValue, 73, "73  $"},
        {TRatioFunc::Minus, NoValue, 67, "67  $"},
        {TRatioFunc::Multiply, NoValue, 210, "210  $"},
        {TRatioFunc::Divide, NoValue, 23.3333, "23.33  $"},
        {TRatioFunc::PlusPositive, -4, 70, "70  $"},
        {TRatioFunc::PlusPositive, 4, 74, "74  $"},
        {TRatioFunc::Divide, 0, 0, "0  $"},
        {TRatioFunc::Percent, 0, 0, ""},
        {TRatioFunc::Percent, 280, 25, "25 %"},
        {TRatioFunc::None, 10, 10, "10  $"},
        {TRatioFunc::Duration, NoValue, 70, "70  $"},
    };
    for (const auto &c : cases) {
        TRatio *r = B.UserRatio("F", TRatioType::Sum, c.Func);
        r->SetUserSumParameter2(second);
        // A constant here takes precedence over the second sum column set just above, which is
        // used while the constant is NoValue.
        r->QRD->Value2 = c.Value2;
        QString t;
        EXPECT_DOUBLE_EQ(Value(A, r, &t), c.Value) << EnumName(c.Func).toStdString();
        EXPECT_EQ(t, QString::fromUtf8(c.Text)) << EnumName(c.Func).toStdString();
    }
}

TEST_F(RatioEvaluation, OperandsFromConstantsRatiosAndWorkingDays)
{
    TRatio *share = B.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    TRatio *r = B.UserRatio("R", TRatioType::Sum, TRatioFunc::Divide);
    r->SetRatio1(B.Sum());
    r->SetRatio2(share); // a divided operand is divided by 100: 0.5833 (70 of 120) becomes 0.005833
    // The expected value repeats the kernel's steps: the share is rounded to four decimals first,
    // then divided by 100, and the quotient is rounded again. 70 / 0.005833 gives about
    // 12000.6857; leaving out the inner rounding would give another number.
    EXPECT_DOUBLE_EQ(Value(A, r), RoundHalfEven(70 / (RoundHalfEven(70.0 / 120, 4) / 100), 4));

    // The two working-day values live outside the fixture and would carry over into later tests,
    // so they are put back at the end.
    const int savedDays = WorkDaysInMonth;
    const double savedWorked = WorkedDays;
    const struct
    {
        int WorkDays;
        double Worked;
        // As the cases show, -101 yields the working days of the month, -102 the worked days and
        // -103 their quotient, 5.5 / 20 = 0.275, or 0 when both are 0. A number such as 7 stands
        // for itself.
        double Code;
        double Value;
    } cases[] = {
        {-1, -1, -103, 1},      {20, 5.5, -101, 20}, {20, 5.5, -102, 5.5},
        {20, 5.5, -103, 0.275}, {0, 0, -103, 0},     {20, 5.5, 7, 7},
    };
    for (const auto &c : cases) {
        WorkDaysInMonth = c.WorkDays;
        WorkedDays = c.Worked;
        TRatio *constant = B.UserRatio("C", TRatioType::Sum);
        constant->QRD->Value1 = c.Code;
        EXPECT_DOUBLE_EQ(Value(A, constant), c.Value) << c.Code;
    }
    WorkDaysInMonth = savedDays;
    WorkedDays = savedWorked;
}

TEST_F(RatioEvaluation, IfCasesMapTheValue)
{
    // The cases are tried in the order they were added, and the first threshold the value reaches
    // decides: 70 misses 100 but reaches 50 and becomes 2, and exactly 50 does too. A value below
    // every threshold, such as -5, takes the last case's result, unless that is NoValue; then the
    // value stays as it is.
    const struct
    {
        double Threshold1, Then1, Threshold2, Then2, Threshold3, Then3;
        double Sum;
        double Value;
    } cases[] = {
        {100, 3, 50, 2, 0, 1, 70, 2},        {100, 3, 50, 2, 0, 1, -5, 1}, {100, 3, 50, 2, 0, 1, 150, 3},
        {100, 3, 50, 2, 0, NoValue, -5, -5}, {100, 3, 50, 2, 0, 1, 50, 2},
    };
    for (const auto &c : cases) {
        TRatio *r = B.UserRatio("IF", TRatioType::Sum);
        // With no function a constant second operand becomes the value, so each case can feed its
        // number straight into the mapping.
        r->QRD->Value2 = c.Sum;
        for (auto [threshold, then] :
             {std::pair{c.Threshold1, c.Then1}, std::pair{c.Threshold2, c.Then2}, std::pair{c.Threshold3, c.Then3}}) {
            TQRDif_ *item = r->QRD->CaseIF()->Add();
            item->ifValue = threshold;
            item->thenValue = then;
        }
        EXPECT_DOUBLE_EQ(Value(A, r), c.Value) << c.Sum;
    }
}

TEST_F(RatioEvaluation, UniqueKeysCountEachKeyOnce)
{
    KernelBuilder k(4);
    TParameter *amount = k.Number("Amount", {2, 1, 4, 8});
    k.Fin().SetParameterMoney(amount);
    TParameter *key = k.Text("Key", {"a", "", "a", "b"});
    TCluster *all = k.Fin().All();
    // The first row of a key supplies its value. Row 0 gives 2 for "a", row 3 gives 8 for "b", row
    // 2 repeats "a" and is passed over, and row 1 has no key. That makes the sum 10; had row 1
    // been taken, the minimum would be 1 instead of 2.
    const struct
    {
        TRatioType Type;
        double Value;
    } cases[] = {{TRatioType::Count, 2}, {TRatioType::Sum, 10}, {TRatioType::Max, 8}, {TRatioType::Min, 2}};
    for (const auto &c : cases) {
        TRatio *r = k.AddRatio(c.Type);
        r->SetUniqueByColumn(key);
        double v = 0;
        all->CalculateRatio(r, v, false, true);
        EXPECT_DOUBLE_EQ(v, c.Value) << EnumName(c.Type).toStdString();
    }
}

TEST_F(RatioEvaluation, TextRatiosJoinTheNonEmptyCells)
{
    KernelBuilder k(3);
    TParameter *note = k.Text("Note", {"x", "", "y"});
    TRatio *text = k.AddRatio(TRatioType::Text);
    text->SetTextColumn(note);
    double v = 0;
    // Each cell is followed by a space and cells are joined by " | ", which explains the double
    // space after x and the trailing one after y. The blank cell leaves no empty place between
    // them.
    EXPECT_EQ(k.Fin().All()->CalculateRatio(text, v, false, true), "x  | y ");
}

TEST_F(RatioEvaluation, ATextRatioDoesNotZeroALaterSumOnTheSameCluster)
{
    TRatio *text = B.AddRatio(TRatioType::Text);
    text->SetTextColumn(Note);
    QString t;
    Value(A, text, &t);
    EXPECT_EQ(t, "y ");
    // The text ratio has just read the same rows of the same cluster without needing their
    // amounts. Had its aggregates been taken over for the sum, the result would be 0 instead of
    // 70.
    EXPECT_DOUBLE_EQ(Value(A, B.Sum()), 70);
    TRatio *max = B.AddRatio(TRatioType::Max);
    EXPECT_DOUBLE_EQ(Value(A, max), 40);
    // Back to text after two numeric ratios, then on to a minimum, so the switch is tested in both
    // directions.
    Value(A, text, &t);
    EXPECT_EQ(t, "y ");
    EXPECT_DOUBLE_EQ(Value(A, B.AddRatio(TRatioType::Min)), 30);
}

TEST_F(RatioEvaluation, SharesDivideByTheTotalOrTheUnfilteredValue)
{
    // Row 2 holds 30 of the 120 of the current period.
    TRatio *allocation = B.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    QString t;
    EXPECT_DOUBLE_EQ(Value(B.Rows({2}), allocation, &t), 0.25);
    EXPECT_EQ(t, "25 %");

    TRatio *share = B.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Share);
    share->SetUserFilter(B.Filter("F", {1, 1, 0, 1, 1, 1}));
    // A share sets the filtered value against the unfiltered one: without row 2, A has 40 of its
    // 70. Unlike the allocation above, which is returned as the fraction 0.25, a share is already
    // a percentage, 57.1429.
    EXPECT_DOUBLE_EQ(Value(A, share, &t), RoundHalfEven(40.0 * 100 / 70, 4));
    EXPECT_EQ(t, "57.14 %");

    // Nothing to divide by: no share, and no division by zero.
    TCluster *none = B.Rows({5});
    EXPECT_DOUBLE_EQ(Value(none, share, &t), 0);
    EXPECT_EQ(t, "0 %");
    KernelBuilder empty(2);
    empty.Fin().SetParameterMoney(empty.Number("Amount", {0, 0}));
    TRatio *zero = empty.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    // Starting from -1 shows that the 0 is really written and not left over.
    double v = -1;
    empty.Rows({0})->CalculateRatio(zero, v, false, true);
    EXPECT_EQ(v, 0);
}

TEST_F(RatioEvaluation, FiltersAdmitRowsByPeriod)
{
    // Row 2 fails the current mask, row 0 the base mask.
    TFilter *f = B.Filter("F", {1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1});
    TRatio *cur = B.UserRatio("cur", TRatioType::Sum);
    cur->SetUserFilter(f);
    TRatio *base = B.UserRatio("base", TRatioType::Sum, TRatioFunc::None, TRatioPeriod::Base);
    base->SetUserFilter(f);
    EXPECT_DOUBLE_EQ(Value(A, cur), 40);
    EXPECT_DOUBLE_EQ(Value(A, base), 0);
    // The base value of a ratio uses the filter's base mask even though the ratio itself is a
    // current one. Row 0 passes the first mask but fails the second, so nothing is left.
    EXPECT_DOUBLE_EQ(A->CalculateRatioAsDoubleBase(cur), 0);

    // The kernel's current filter applies to every ratio.
    TFilter *kernel = B.Filter("K", {1, 1, 1, 0, 1, 1});
    B.Fin().SetFilterField(kernel);
    EXPECT_DOUBLE_EQ(Value(A, B.Sum()), 30);
    // Both filters must admit a row. The ratio's own filter drops row 2 and the kernel's drops row
    // 3, which leaves A with no current row.
    EXPECT_DOUBLE_EQ(Value(A, cur), 0);
    // A changed mask is seen at once.
    kernel->EditFilter()[3] = 1;
    EXPECT_DOUBLE_EQ(Value(A, B.Sum()), 70);
    B.Fin().SetFilterField(nullptr);
}

TEST_F(RatioEvaluation, PlansShowOnTheirOwnColumnAndTheTotal)
{
    // A plan element belongs to a column by its name, here "Region". Each of its segments names a
    // cluster, apart from "Default" and "Total", and holds a value that the ratio finds by the
    // name in PlanRatio.
    TQRDPlanParam *plan = B.Qrd().Kernel()->Code()->Plans()->Add();
    plan->Name = "Region";
    const auto segment = [&](const QString &AName, double AValue) {
        TQRDPlanSegment *s = plan->PlanSegments()->Add();
        s->Name = AName;
        TQRDPlanValue *v = s->PlanValues()->Add();
        v->Name = "Target";
        v->Value = AValue;
    };
    segment("A", 140);
    // NoValue means no plan of its own, so B falls back to the 99 of "Default": 50 * 100 / 99 is
    // about 50.5051.
    segment("B", NoValue);
    segment("Default", 99);
    segment("Total", 500);

    TRatio *percent = B.UserRatio("P", TRatioType::Sum, TRatioFunc::Percent);
    percent->SetUserPlan(Region);
    percent->QRD->PlanRatio = "Target";
    QString t;
    // The percentage sets the sum against the plan, 70 * 100 / 140 = 50.
    EXPECT_DOUBLE_EQ(Value(A, percent, &t), 50);
    EXPECT_EQ(t, "50 %");
    EXPECT_DOUBLE_EQ(Value(Region->FindCluster("B"), percent), RoundHalfEven(50.0 * 100 / 99, 4));

    TRatio *shown = B.UserRatio("S", TRatioType::Sum);
    shown->SetUserPlan(Region);
    shown->QRD->PlanRatio = "Target";
    // Without a function the ratio shows the plan value itself, not the sum of 70.
    EXPECT_DOUBLE_EQ(Value(A, shown), 140);

    // Over another column every cluster shows "-", the total row the plan total.
    TCluster *k1 = Key->FindCluster("k1");
    EXPECT_TRUE(std::isnan(Value(k1, shown, &t)));
    EXPECT_EQ(t, "-");
    EXPECT_DOUBLE_EQ(Value(B.Fin().All(), shown, &t), 500);
    EXPECT_EQ(t, "500 ");
    // All current rows sum to 120, and 120 * 100 / 500 = 24. The text of the total row has no
    // space before the percent sign, unlike the 50 % of a cluster.
    EXPECT_DOUBLE_EQ(Value(B.Fin().All(), percent, &t), 24);
    EXPECT_EQ(t, "24%");

    // Without a plan element the kernel plan answers.
    plan->Name = "Elsewhere";
    auto kernelPlan = std::make_unique<TPlan>();
    kernelPlan->SetDefaultValue(7);
    kernelPlan->SetTotalValue(1000);
    kernelPlan->Values().insert("A", 35);
    B.Fin().SetPlan(std::move(kernelPlan));
    EXPECT_DOUBLE_EQ(Value(A, shown), 35);
    EXPECT_DOUBLE_EQ(Value(Region->FindCluster("B"), shown), 7);
    EXPECT_DOUBLE_EQ(Value(B.Fin().All(), shown), 1000);
    EXPECT_DOUBLE_EQ(B.Fin().Plan()->GetValue("Total"), 1000);
}

TEST_F(RatioEvaluation, PeriodClustersUseTheirOwnRowsUnlessTheRatioMovesTheDates)
{
    TParameter *closed = B.Date("Closed", {Day(12), Day(13), Day(2), Day(3), Day(14), Day(4)}, false);
    auto owned = std::make_unique<TPeriodTimes>(&B.Fin());
    // The builder takes over the cluster, and the plain pointer it returns is used from here on.
    TPeriodTimes *week = B.Own(std::move(owned));
    week->SetPeriod(Day(11), Day(20));
    week->SetBeginBase(Day(1));
    week->SetEndBase(Day(10));
    // The rows are put in by hand, one per period. Rows 3 and 4 also fall between the 11th and the
    // 20th but are not added, so a value of 30 shows that the cluster's own list was used.
    week->AddTimon(B.Row(2));
    week->EditTimonsBase().push_back(B.Row(1));

    EXPECT_DOUBLE_EQ(Value(week, B.Sum()), 30);
    EXPECT_DOUBLE_EQ(week->CalculateRatioAsDoubleBase(B.Sum()), 20);

    // Its own date column: every row of the table placed by that column's dates.
    TRatio *byClosed = B.UserRatio("C", TRatioType::Sum);
    byClosed->SetUserDateParameter(closed);
    // By the "Closed" dates rows 0, 1 and 4 are current and rows 2, 3 and 5 are base, although
    // just rows 2 and 1 were added to this cluster.
    EXPECT_DOUBLE_EQ(Value(week, byClosed), 10 + 20 + 50);
    EXPECT_DOUBLE_EQ(week->CalculateRatioAsDoubleBase(byClosed), 30 + 40 + 60);

    // A clipped period cluster always places the rows, within the kernel's periods.
    TPeriodTimesSpecial *special = B.Own(std::make_unique<TPeriodTimesSpecial>(&B.Fin()));
    // Both periods set here reach past the kernel's. The current one is cut from the 31st to the
    // 20th and the base one from the 31st to the 10th, while the begin dates already lie inside
    // and stay.
    special->SetPeriod(Day(15), Day(31));
    special->SetBeginBase(Day(5));
    special->SetEndBase(Day(31));
    EXPECT_DOUBLE_EQ(special->BeginDate(), Day(15));
    EXPECT_DOUBLE_EQ(special->EndDate(), Day(20));
    EXPECT_DOUBLE_EQ(special->BeginDateBase(), Day(5));
    EXPECT_DOUBLE_EQ(special->EndDateBase(), Day(10));
    // No row was ever added to this cluster; rows 3 and 4 are found by their dates, the 15th and
    // the 18th.
    EXPECT_DOUBLE_EQ(Value(special, B.Sum()), 40 + 50);
}

TEST_F(RatioEvaluation, TheAllDatesColumnCountsRunningTotals)
{
    TParameterAllDates *all = B.Fin().ParameterAllDates();
    std::vector<TDateTime> dates;
    for (int i = 0; i < B.RowCount(); ++i)
        dates.push_back(B.Row(i)->Time);
    all->EditDateTimes() = dates;
    TRatio *running = B.UserRatio("R", TRatioType::Sum);
    running->SetUserDateParameter(all);
    // A running total takes everything up to the end of the period and ignores its beginning: row
    // 0 of the 2nd counts as well, row 5 of the 25th does not. For the base, which ends on the
    // 10th, that leaves row 0.
    EXPECT_DOUBLE_EQ(Value(A, running), 10 + 30 + 40);
    EXPECT_DOUBLE_EQ(A->CalculateRatioAsDoubleBase(running), 10);
}

TEST_F(RatioEvaluation, WithoutADateColumnEveryRowIsCurrent)
{
    B.Fin().SetParameterTime(nullptr);
    EXPECT_DOUBLE_EQ(Value(A, B.Sum()), 10 + 30 + 40 + 60);
    EXPECT_DOUBLE_EQ(A->CalculateRatioAsDoubleBase(B.Sum()), 0);
}

TEST_F(RatioEvaluation, ValuesAreRoundedToFourDecimals)
{
    KernelBuilder k(2);
    k.Fin().SetParameterMoney(k.Number("Amount", {0.123456, 0.00004}));
    double v = 0;
    k.Rows({0})->CalculateRatio(k.Sum(), v, false, true);
    EXPECT_DOUBLE_EQ(v, 0.1235);
    k.Rows({1})->CalculateRatio(k.Sum(), v, false, true);
    EXPECT_DOUBLE_EQ(v, 0);
}

TEST_F(RatioEvaluation, ABaseValueOfAnotherPeriodIsRefused)
{
    // The fake interface records messages. It has to exist before the call below so that the
    // refusal can be counted and read.
    FakeUserInterface ui;
    TRatio *trend = B.AddRatio(TRatioType::Sum, TRatioPeriod::Trend);
    EXPECT_EQ(A->CalculateRatioAsDoubleBase(trend), 0);
    ASSERT_EQ(ui.Calls.size(), 1);
    EXPECT_EQ(ui.Calls[0].Text, "Error: convert  to Base period for ratio:" + trend->Name());
    // The refused call must leave the ratio's own period as it was.
    EXPECT_EQ(trend->RatioPeriod(), TRatioPeriod::Trend);
}

TEST_F(RatioEvaluation, FailuresNameTheRatioAndTheCluster)
{
    TRatio *r = B.UserRatio("Bad", TRatioType::Sum);
    // A text column cannot be summed, which makes the calculation fail. CalculateRatio reports it
    // with the names of ratio and cluster, while the direct call to GetSum below shows the more
    // detailed message.
    r->SetUserSumParameter(Region);
    double v = 0;
    try {
        A->CalculateRatio(r, v, false, true);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "ERROR: [TFinance.CalculateRatio] Ratio.Name: Bad, Cluster.Name: A");
    }
    try {
        GetSum(r, B.Row(0));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Error: [GetSum] parameter Region is not Numeric type");
    }
    // Two values for six rows: row 4 has no value to read, and the message must give the count,
    // the index and the number of rows.
    TParameter *shortColumn = B.Number("Short", {1, 2});
    r->SetUserSumParameter(shortColumn);
    try {
        GetSum(r, B.Row(4));
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(),
                  "Error: [GetSum]) for Parameter Short values count is 2, Index out of range: 4. "
                  "All rows: 6. Ratio: Bad");
    }
    r->SetUserSumParameter(nullptr);
    B.Fin().SetParameterMoney(nullptr);
    // Having no sum column at all is not an error; the result is NoValue.
    EXPECT_EQ(GetSum(r, B.Row(0)), NoValue);
}

TEST_F(RatioEvaluation, RatiosReferringToThemselvesStop)
{
    TRatio *self = B.UserRatio("Self", TRatioType::Sum, TRatioFunc::Plus);
    // The ratio is its own first operand, so following it without a stop would never end. The
    // answer is NaN instead of an error.
    self->SetRatio1(self);
    double v = 0;
    A->CalculateRatio(self, v, false, true);
    EXPECT_TRUE(std::isnan(v));

    // Two analyses showing each other's ratio.
    KernelBuilder other(6);
    // The other analysis needs a cluster A in a column named Region. Without a counterpart the
    // calculation would stop there and the circle between the two ratios would not be reached.
    other.Text("Region", {"A", "A", "A", "A", "A", "A"});
    TRatio *mine = B.UserRatio("Mine", TRatioType::Sum);
    TRatio *theirs = other.UserRatio("Theirs", TRatioType::Sum);
    mine->SetSubFinRatio(theirs);
    theirs->SetSubFinRatio(mine);
    v = 0;
    A->CalculateRatio(mine, v, false, true);
    EXPECT_TRUE(std::isnan(v));
}

TEST_F(RatioEvaluation, SubAnalysisRatiosShowTheOtherAnalysisValue)
{
    KernelBuilder other(3);
    other.Fin().SetParameterMoney(other.Number("Amount", {5, 6, 7}));
    other.Text("Region", {"A", "B", "A"});
    TRatio *mine = B.UserRatio("Mine", TRatioType::Count);
    mine->SetSubFinRatio(other.Sum());
    // The other analysis has 5 + 7 for its cluster A. The ratio's own type, Count, would have
    // given 2.
    EXPECT_DOUBLE_EQ(Value(A, mine), 12);
    EXPECT_EQ(A->GetSubCluster(mine), other.Fin().FindParameterFromInitial("Region")->FindCluster("A"));
    // A cluster the other analysis lacks: nothing computed.
    double v = -3;
    // The other analysis has no "Key" column, so there is no counterpart. The text is empty and
    // the -3 stays, which shows that the output is not written.
    EXPECT_EQ(Key->FindCluster("k1")->CalculateRatio(mine, v, false, true), "");
    EXPECT_EQ(v, -3);
}

} // namespace
