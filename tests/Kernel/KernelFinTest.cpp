// The kernel object: construction, look-ups, guards, clearing, linked analyses,
// ratio settings, filters, columns and the order of ratio tables.

#include "Kernel/Engine/ParallelOrder.h"
#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

TEST(KernelFin, AFreshKernelHoldsOnlyTheAllRowsCluster)
{
    // The names checked below, such as "Total" and "Current period", come from these global
    // strings, so they are set before the kernel is built and reads them.
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    TFinance fin;
    ASSERT_EQ(fin.Filters().size(), 1u);
    EXPECT_EQ(fin.Filters()[0], fin.All());
    EXPECT_EQ(fin.All()->Name(), "Total");
    EXPECT_EQ(fin.RatioDefault(), nullptr);
    EXPECT_FALSE(fin.IsComparePeriods());
    // On a bare kernel the setter leaves the flag false. Where a project element is attached,
    // comparison is switched on through its IsCompare, as the validity checks further down do.
    fin.SetIsComparePeriods(true);
    EXPECT_FALSE(fin.IsComparePeriods());
    // -1 stands for "not found yet" in the header row, the amount column index and the automatic
    // bottom row, since 0 would be a real position.
    EXPECT_EQ(fin.HeaderData().HeaderTop, -1);
    EXPECT_EQ(fin.MoneyIndex(), -1);
    EXPECT_EQ(fin.DataBottomAuto(), -1);
    EXPECT_TRUE(fin.IsBarsShare());
    EXPECT_EQ(fin.BarsRatio(), TBarsRatio::brCount);
    EXPECT_EQ(fin.PeriodCurrent()->Name(), "Current period");
    EXPECT_EQ(fin.PeriodBase()->Name(), "Base period");
    EXPECT_TRUE(fin.PeriodCurrent()->IsTimeUsed());
    EXPECT_TRUE(fin.MarkTypes == (TMarkTypes{TMarkType::mtGood, TMarkType::mtBad}));
    EXPECT_TRUE(fin.ReliabilityTypes == (TReliabilityTypes{TReliabilityType::rlHigh}));
    EXPECT_TRUE(fin.PriorityTypes == (TPriorityTypes{TPriorityType::ptUrgent, TPriorityType::ptRecommended}));
    EXPECT_NE(std::find(LiveKernels().begin(), LiveKernels().end(), &fin), LiveKernels().end());
}

TEST(KernelFin, LiveKernelsFollowCreationAndDestruction)
{
    // Kernels made elsewhere may still be alive, so positions are counted from this size rather
    // than from zero.
    const std::size_t before = LiveKernels().size();
    auto first = std::make_unique<TFinance>();
    auto second = std::make_unique<TFinance>();
    ASSERT_EQ(LiveKernels().size(), before + 2);
    // New kernels are appended, so the first one sits at the old size and the second right behind
    // it.
    EXPECT_EQ(LiveKernels()[before], first.get());
    EXPECT_EQ(LiveKernels()[before + 1], second.get());
    first.reset();
    EXPECT_EQ(LiveKernels().size(), before + 1);
    // Destroying the first kernel closes the gap: the second moves down from before + 1 to before.
    EXPECT_EQ(LiveKernels()[before], second.get());
    // Addresses are compared because both functions must hand out the same list object, not two
    // lists with equal contents.
    EXPECT_EQ(&FinanceList(), &LiveKernels());
}

TEST(KernelFin, DefaultRatioAndLookUps)
{
    KernelBuilder b(2);
    // With no amount column the default is the count. Choosing one moves the default to the sum,
    // and an explicit choice then beats both.
    EXPECT_EQ(b.Fin().RatioDefault(), b.Count());
    TParameter *amount = b.Number("Amount", {1, 2});
    b.Fin().SetParameterMoney(amount);
    EXPECT_EQ(b.Fin().RatioDefault(), b.Sum());
    b.Fin().SetRatioDefault(b.Count());
    EXPECT_EQ(b.Fin().RatioDefault(), b.Count());

    EXPECT_EQ(b.Fin().FindRatio(b.Sum()->Name()), b.Sum());
    // Ratio names are matched exactly, unlike the cluster and parameter look-ups tested further
    // down, which fold case.
    EXPECT_EQ(b.Fin().FindRatio(b.Sum()->Name().toUpper()), nullptr);
    EXPECT_EQ(b.Fin().RatioByType(TRatioType::Sum), b.Sum());
    EXPECT_EQ(b.Fin().RatioByType(TRatioType::Max), nullptr);

    // A virtual column of the same name never hides the source column.
    auto virtualColumn = std::make_unique<TParameterPeriodClusters>(&b.Fin());
    virtualColumn->SetName("Amount");
    // The virtual column goes in front, so a look-up that simply took the first match in
    // Parameters would return it. FindParameterFromParameters does that, while
    // FindParameterFromAll still returns the source column.
    b.Fin().Parameters().insert(b.Fin().Parameters().begin(), virtualColumn.get());
    EXPECT_EQ(b.Fin().FindParameterFromAll("Amount"), amount);
    EXPECT_EQ(b.Fin().FindParameterFromParameters("Amount"), virtualColumn.get());
    EXPECT_EQ(b.Fin().FindParameterFromAll("amount"), nullptr);
    // The list holds a raw pointer, and virtualColumn, declared after the builder, is destroyed
    // before it. Without this erase the kernel would be torn down with a dangling entry.
    b.Fin().Parameters().erase(b.Fin().Parameters().begin());
}

TEST(KernelFin, ColumnTypesByIndex)
{
    KernelBuilder b(1);
    // Column i gets field type i, so an expected type also tells which column was read.
    for (int i = 0; i < 6; ++i)
        b.Text(QStringLiteral("C%1").arg(i), {"x"})->SetFieldType(TFieldType(i));
    // With a second argument of 1 the look-up for 3 reads column 5; with 0 it reads column 3
    // itself.
    EXPECT_EQ(b.Fin().TryParametersInitialType(3, 1), TFieldType(5));
    EXPECT_EQ(b.Fin().TryParametersInitialType(3, 0), TFieldType(3));
    // A position with no column behind it gives ftUnknown instead of an error, both for -1 and for
    // 4 with a second argument of 1.
    EXPECT_EQ(b.Fin().TryParametersInitialType(-1, 0), TFieldType::ftUnknown);
    EXPECT_EQ(b.Fin().TryParametersInitialType(4, 1), TFieldType::ftUnknown);
}

TEST(KernelFin, ImplausibleDateBoundsAreIgnored)
{
    // The fixed clock makes "now" June 2024, so the upper limit tested below does not depend on
    // the day the test runs.
    KernelBuilder b(1, EncodeDateTime(2024, 6, 1, 10, 0, 0));
    b.Fin().SetDateTimeMin(Day(1, 1, 2000));
    // 1970 is dropped without an error and the earlier bound of 2000 stays. 1975, set next, is
    // accepted, so an earlier date is not refused merely for lowering the bound.
    b.Fin().SetDateTimeMin(Day(1, 1, 1970));
    EXPECT_EQ(b.Fin().DateTimeMin(), Day(1, 1, 2000));
    b.Fin().SetDateTimeMin(Day(1, 1, 1975));
    EXPECT_EQ(b.Fin().DateTimeMin(), Day(1, 1, 1975));

    b.Fin().SetDateTimeMax(Day(31, 12, 2025));
    // With the clock in 2024 the last plausible year is 2025, so the end of 2025 is taken and 2027
    // is ignored.
    b.Fin().SetDateTimeMax(Day(1, 1, 2027));
    EXPECT_EQ(b.Fin().DateTimeMax(), Day(31, 12, 2025));
    // "Next year" follows the kernel's clock.
    b.Clock().SetNow(Day(1, 1, 2026));
    b.Fin().SetDateTimeMax(Day(1, 1, 2027));
    EXPECT_EQ(b.Fin().DateTimeMax(), Day(1, 1, 2027));
}

TEST(KernelFin, NameLookUpsFoldCaseWithFullUnicode)
{
    KernelBuilder b(2);
    TParameter *street = b.Text(QString::fromUtf8("Straße"), {"a", "b"});
    TParameter *region = b.Text(QString::fromUtf8("Регион"), {QString::fromUtf8("Москва"), "b"});
    const TParameterList list = b.Fin().ParametersInitialList();
    // The sharp s folds to two letters, so the names match although their lengths differ.
    // Comparing character by character, or by upper case of single characters, would miss this.
    EXPECT_EQ(IndexOfParameter(list, QString::fromUtf8("STRASSE")), 0);
    EXPECT_EQ(IndexOfParameter(list, QString::fromUtf8("РЕГИОН")), 1);
    EXPECT_EQ(IndexOfParameter(list, "Missing"), -1);
    EXPECT_EQ(region->FindCluster(QString::fromUtf8("МОСКВА")), region->ClustersInitial()[0]);
    // A leading triangle mark and the space after it are skipped in the search text, so a marked
    // caption still leads to its cluster.
    EXPECT_EQ(region->FindCluster(QString::fromUtf8("▲ москва")), region->ClustersInitial()[0]);
    EXPECT_EQ(street->FindCluster("B"), street->ClustersInitial()[1]);
    EXPECT_EQ(street->FindCluster("c"), nullptr);

    TFilter *filter = b.Filter(QString::fromUtf8("Ёлка"), {1, 1});
    TFilterList filters{filter};
    // IndexOfFilter folds case, but FindUserFilter does not: the same name in lower case finds
    // nothing there.
    EXPECT_EQ(IndexOfFilter(filters, QString::fromUtf8("ЁЛКА")), 0);
    EXPECT_EQ(b.Fin().FindUserFilter(QString::fromUtf8("Ёлка")), filter);
    EXPECT_EQ(b.Fin().FindUserFilter(QString::fromUtf8("ёлка")), nullptr);

    // A renamed cluster is found by its new name; the first of two equal names wins.
    region->ClustersInitial()[1]->SetName("Kazan");
    EXPECT_EQ(region->FindCluster("kazan"), region->ClustersInitial()[1]);
    region->ClustersInitial()[0]->SetName("KAZAN");
    EXPECT_EQ(region->FindCluster("kazan"), region->ClustersInitial()[0]);
}

TEST(KernelFin, DateAndAmountColumnsFromTheProjectFile)
{
    KernelBuilder b(1);
    TParameter *amount = b.Number("Amount", {1});
    TParameter *date = b.Date("Date", {Day(1)}, false);
    // UpdateTimeMoney chooses from these candidate lists, so a column that is missing from them is
    // not picked even if its name matches.
    b.Fin().ParametersSumPossible().push_back(amount);
    b.Fin().ParametersTimePossible().push_back(date);
    // Names are matched without regard to case, as "amount" and "DATE" show. "DontUse" selects no
    // amount column, and "Amount" fails as a date column because it is not among the time
    // candidates.
    const struct
    {
        const char *Money;
        const char *Time;
        TParameter *ExpectedMoney;
        TParameter *ExpectedTime;
    } cases[] = {
        {"amount", "DATE", amount, date},
        {"DontUse", "Date", nullptr, date},
        {"", "", nullptr, nullptr},
        {"Other", "Amount", nullptr, nullptr},
    };
    for (const auto &c : cases) {
        b.Qrd().Kernel()->Money = c.Money;
        b.Qrd().Kernel()->Time = c.Time;
        b.Fin().UpdateTimeMoney();
        EXPECT_EQ(b.Fin().ParameterMoney(), c.ExpectedMoney) << c.Money;
        EXPECT_EQ(b.Fin().ParameterTime(), c.ExpectedTime) << c.Time;
        // The current period has to follow the chosen date column, including when the choice
        // becomes null.
        EXPECT_EQ(b.Fin().PeriodCurrent()->Parametertime(), c.ExpectedTime);
    }
    // A column named DontUse is still not an amount column.
    TParameter *dontUse = b.Number("DontUse", {1});
    b.Fin().ParametersSumPossible().push_back(dontUse);
    b.Qrd().Kernel()->Money = "DontUse";
    b.Fin().UpdateTimeMoney();
    EXPECT_EQ(b.Fin().ParameterMoney(), nullptr);
    // MoneyIndex still gives the position of Amount while ParameterMoney is null, so the index
    // alone does not tell whether an amount column is in use.
    EXPECT_EQ(b.Fin().MoneyIndex(), amount->IndexInDataSet());
}

TEST(KernelFin, ClearingKeepsOrDropsTheCellArray)
{
    KernelBuilder b(3);
    TParameter *region = b.Text("Region", {"A", "B", "A"});
    b.Fin().SetParameterMoney(b.Number("Amount", {1, 2, 3}));
    b.Filter("F", {1, 1, 1});
    TRatio *user = b.UserRatio("U", TRatioType::Sum);
    // The user ratio is made the default on purpose: clearing removes it, and the default must not
    // keep pointing at it.
    b.Fin().SetRatioDefault(user);
    // One is taken off for the user ratio, leaving the number of standard ratios that both kinds
    // of clearing must preserve.
    const std::size_t standard = b.Fin().Ratios().size() - 1;

    b.Fin().Clear(false);
    // The cell array has the header row plus three data rows, hence 4 here against the 3 of
    // Rows().
    EXPECT_EQ(b.Fin().InitialData().size(), 4);
    EXPECT_EQ(b.Fin().Cols(), 2);
    EXPECT_EQ(b.Fin().Rows(), 3);
    EXPECT_EQ(b.Fin().ParametersInitial().size(), 2u);
    EXPECT_NE(b.Fin().ParameterMoney(), nullptr);
    // The column objects survive a partial clear, so region is still valid, but what was derived
    // from the cells, its clusters and values, is gone.
    EXPECT_TRUE(region->ClustersInitial().empty());
    EXPECT_TRUE(region->Values().empty());
    EXPECT_TRUE(b.Fin().UserFilters().empty());
    EXPECT_EQ(b.Fin().Ratios().size(), standard);
    EXPECT_EQ(b.Fin().FindRatio("U"), nullptr);
    // With the user default gone the choice falls back to the sum rather than the count, because
    // the amount column was kept.
    EXPECT_EQ(b.Fin().RatioDefault(), b.Sum());
    EXPECT_TRUE(b.Fin().Timons().empty());
    EXPECT_TRUE(b.Fin().All()->Timons().empty());

    // The full clear destroys the columns too, so region must not be used after this call.
    b.Fin().Clear(true);
    EXPECT_TRUE(b.Fin().InitialData().isEmpty());
    EXPECT_EQ(b.Fin().Cols(), 0);
    EXPECT_EQ(b.Fin().Rows(), 0);
    EXPECT_TRUE(b.Fin().ParametersInitial().empty());
    EXPECT_TRUE(b.Fin().Parameters().empty());
    EXPECT_EQ(b.Fin().ParameterMoney(), nullptr);
    EXPECT_EQ(b.Fin().ParameterTime(), nullptr);
    EXPECT_EQ(b.Fin().HeaderData().HeaderTop, -1);
    EXPECT_EQ(b.Fin().Ratios().size(), standard);
}

TEST(KernelFin, ClosingAnAnalysisUnlinksTheRatiosShowingIt)
{
    KernelBuilder shown(1);
    KernelBuilder user(1);
    // Held by pointer so that this analysis can be closed in the middle of the test while the one
    // using it stays open.
    auto other = std::make_unique<KernelBuilder>(1);
    TRatio *linked = user.UserRatio("Linked", TRatioType::Sum);
    linked->SetSubFinRatio(other->Sum());
    TRatio *kept = user.UserRatio("Kept", TRatioType::Sum);
    kept->SetSubFinRatio(shown.Sum());
    // The link is kept on both sides: SubFins lists the analyses a kernel shows, UsedInFins the
    // kernels that show it. Both are filled by hand here, and closing either end must clean up the
    // other.
    user.Fin().SubFins() = {&other->Fin(), &shown.Fin()};
    other->Fin().UsedInFins().push_back(&user.Fin());
    shown.Fin().UsedInFins().push_back(&user.Fin());

    // Closing the shown analysis clears the ratio pointers that led into it and takes it out of
    // the user's list. Links to the analysis that stays open are untouched.
    other.reset();
    EXPECT_EQ(linked->SubFinRatio(), nullptr);
    EXPECT_EQ(kept->SubFinRatio(), shown.Sum());
    EXPECT_EQ(user.Fin().SubFins(), std::vector<TFinance *>{&shown.Fin()});

    // A kernel that shows another one leaves that one's users.
    {
        KernelBuilder temp(1);
        temp.Fin().SubFins().push_back(&shown.Fin());
        // The temporary kernel is destroyed at the closing brace and must remove itself from this
        // list, leaving the entry of the other user in place.
        shown.Fin().UsedInFins().push_back(&temp.Fin());
    }
    EXPECT_EQ(shown.Fin().UsedInFins(), std::vector<TFinance *>{&user.Fin()});
}

TEST(KernelFin, RatioNamesForPickers)
{
    KernelBuilder one(1);
    QList<QPair<QString, TRatio *>> names;
    one.Fin().FillStringsWithRatios(names, true, false);
    // Only other open analyses count; other tests may have kernels alive, none with user ratios.
    EXPECT_TRUE(names.isEmpty());
    // With false as the second argument the kernel lists its own ratios, here the two standard
    // ones with the count first.
    one.Fin().FillStringsWithRatios(names, false, false);
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(names[0].second, one.Count());

    KernelBuilder two(1);
    two.Fin().SetProjectName("Sales");
    TRatio *user = two.UserRatio("Won", TRatioType::Count);
    // A ratio marked as created automatically from a user ratio is left out, so two user ratios
    // yield one entry.
    two.UserRatio("Twin", TRatioType::Count)->SetAutoFromUserRatio(true);
    names.clear();
    one.Fin().FillStringsWithRatios(names, true, false);
    ASSERT_EQ(names.size(), 1);
    // The project name goes in front because the entry belongs to another analysis and the ratio
    // name alone would not say which.
    EXPECT_EQ(names[0].first, "Sales: Won");
    EXPECT_EQ(names[0].second, user);
}

TEST(KernelFin, BarMarksFollowTheBarCluster)
{
    KernelBuilder b(3);
    TCluster *first = b.Rows({0, 1});
    b.Fin().SetBarCluster(first);
    EXPECT_EQ(b.Row(0)->Bar, 1);
    EXPECT_EQ(b.Row(2)->Bar, 0);
    // Choosing another bar cluster must first take the marks off the old rows. Row 0 goes from 1
    // to 0 while row 2 goes from 0 to 1; null clears the marks and sets none.
    b.Fin().SetBarCluster(b.Rows({2}));
    EXPECT_EQ(b.Row(0)->Bar, 0);
    EXPECT_EQ(b.Row(2)->Bar, 1);
    b.Fin().SetBarCluster(nullptr);
    EXPECT_EQ(b.Row(2)->Bar, 0);
}

TEST(KernelFin, RatioSettingsLiveInTheAttachedElement)
{
    KernelBuilder b(1);
    TRatio *sum = b.Sum();
    EXPECT_EQ(sum->UserSymbol(), "$");
    EXPECT_EQ(b.Count()->UserSymbol(), "pc");
    sum->SetUserSymbol("EUR");
    EXPECT_EQ(sum->UserSymbol(), "EUR");

    // The ratio keeps a plain pointer to this element, so the element is declared first and
    // outlives it.
    TQRDRatio element;
    TRatio attached;
    attached.SetFin(&b.Fin());
    attached.QRD = &element;
    attached.SetRatioPeriod(TRatioPeriod::Trend);
    attached.SetDividedBy(TDivideByType::Share);
    attached.SetFunc(TRatioFunc::Minus);
    attached.SetRatioType(TRatioType::Max);
    EXPECT_EQ(element.PeriodType, TRatioPeriod::Trend);
    EXPECT_EQ(element.DividedBy, TDivideByType::Share);
    EXPECT_EQ(element.Func, TRatioFunc::Minus);
    EXPECT_EQ(element.RatioType, TRatioType::Max);
    // Writing straight into the element shows that the getters read it afresh and hold no copy
    // that could go stale.
    element.PeriodType = TRatioPeriod::Base;
    element.RatioType = TRatioType::Min;
    EXPECT_EQ(attached.RatioPeriod(), TRatioPeriod::Base);
    EXPECT_EQ(attached.RatioType(), TRatioType::Min);
    // While attached nothing was kept in the ratio itself.
    attached.QRD = nullptr;
    // Once detached the ratio shows its own defaults again, not the last values seen through the
    // element.
    EXPECT_EQ(attached.RatioPeriod(), TRatioPeriod::Current);
    EXPECT_EQ(attached.DividedBy(), TDivideByType::None);
    EXPECT_EQ(attached.RatioType(), TRatioType::Count);
    EXPECT_EQ(attached.Func(), TRatioFunc::None);
    // The function has no place in the ratio itself: without an element the setter has no effect
    // and the getter gives None.
    attached.SetFunc(TRatioFunc::Plus);
    EXPECT_EQ(attached.Func(), TRatioFunc::None);

    // Validity: a trend needs compared periods, a sum an amount column or a function.
    TRatio *trend = b.AddRatio(TRatioType::Count, TRatioPeriod::Trend);
    EXPECT_FALSE(trend->IsValid());
    b.Qrd().Project()->IsCompare = true;
    EXPECT_TRUE(trend->IsValid());
    EXPECT_FALSE(sum->IsValid());
    EXPECT_TRUE(b.AddRatio(TRatioType::Text)->IsValid());
    // The control must be in the ratio's set and the ratio must be valid. The next lines supply
    // both, the amount column and the control, before the answer becomes true.
    EXPECT_FALSE(sum->IsShowInControl(TRatioControl::rcInfo));
    b.Fin().SetParameterMoney(b.Number("Amount", {1}));
    sum->Controls.Include(TRatioControl::rcInfo);
    EXPECT_TRUE(sum->IsShowInControl(TRatioControl::rcInfo));
    EXPECT_FALSE(sum->IsShowInControl(TRatioControl::rcFastPivot));
    // The default type is Count, which needs no amount column, but a ratio that belongs to no
    // kernel is still not valid.
    EXPECT_FALSE(TRatio().IsValid());

    // The standard sum for the current period may go unnamed. Another period or being a user ratio
    // takes that away, and the Kanban default flag gives it back to a user ratio.
    EXPECT_TRUE(sum->IsCanWithoutName());
    EXPECT_FALSE(b.AddRatio(TRatioType::Sum, TRatioPeriod::Base)->IsCanWithoutName());
    TRatio *user = b.UserRatio("U", TRatioType::Sum);
    EXPECT_FALSE(user->IsCanWithoutName());
    user->SetKanbanDefault(true);
    EXPECT_TRUE(user->IsCanWithoutName());
}

TEST(KernelFin, AutomaticNamesInBothLanguages)
{
    KernelBuilder b(1);
    // Only two strings are replaced by Russian ones. The English names must then come out
    // unchanged, which proves that they are not read from these global strings.
    GlobalStrings.ShareSum = QString::fromUtf8("Доля по сумме");
    GlobalStrings.CommaChange = QString::fromUtf8(", изменение");
    // Allocation turns Sum and Count into a "Share by" name, while Max keeps its own name and gets
    // "Compared with all" added. The period comes last, and the current period adds nothing.
    const struct
    {
        TRatioType Type;
        TRatioPeriod Period;
        TDivideByType Divided;
        bool English;
        const char *Name;
    } cases[] = {
        {TRatioType::Sum, TRatioPeriod::Trend, TDivideByType::Allocation, false, "Доля по сумме, изменение"},
        {TRatioType::Sum, TRatioPeriod::Trend, TDivideByType::Allocation, true, "Share by Sum, change"},
        {TRatioType::Count, TRatioPeriod::Current, TDivideByType::Allocation, true, "Share by Count"},
        {TRatioType::Max, TRatioPeriod::Base, TDivideByType::Allocation, true, "Max, Compared with all, Base period"},
        {TRatioType::Average, TRatioPeriod::Current, TDivideByType::None, true, "Average"},
        {TRatioType::Days, TRatioPeriod::Current, TDivideByType::None, true, ""},
    };
    for (const auto &c : cases) {
        TRatio r;
        r.SetRatioType(c.Type);
        r.SetRatioPeriod(c.Period);
        r.SetDividedBy(c.Divided);
        EXPECT_EQ(r.GetDescriptionAuto(c.English), QString::fromUtf8(c.Name));
    }
    TRatio days;
    days.SetRatioType(TRatioType::Days);
    days.SetName("My days");
    // NameEnglish prefers the automatic name: "Max" wins over "Biggest", while for Days the name
    // that was given is used.
    EXPECT_EQ(days.NameEnglish(), "My days");
    TRatio max;
    max.SetRatioType(TRatioType::Max);
    max.SetName("Biggest");
    EXPECT_EQ(max.NameEnglish(), "Max");

    TQRDRatio element;
    element.Func = TRatioFunc::Plus;
    TRatio source;
    source.QRD = &element;
    source.SetName("S");
    source.SetUserSymbol("%");
    source.Controls.Include(TRatioControl::rcInfo);
    std::unique_ptr<TRatio> clone = source.Clone();
    EXPECT_EQ(clone->Name(), "S");
    EXPECT_EQ(clone->UserSymbol(), "%");
    EXPECT_TRUE(clone->Controls.Contains(TRatioControl::rcInfo));
    // A clone copies the name, symbol and controls but not the element pointer, so the two never
    // write to the same element. Its function therefore reads None although the source has Plus.
    EXPECT_EQ(clone->QRD, nullptr);
    EXPECT_EQ(clone->Func(), TRatioFunc::None);
}

TEST(KernelFin, EvaluationGradesComeFromTheFirstCaseBelowTheValue)
{
    TQRDRatio element;
    // The cases are searched in the order they were added, so thresholds have to run from high to
    // low. With 0 first, a value of 150 would stop there and be graded Bad.
    for (auto [threshold, grade] : {std::pair{100.0, TEvaluation::Excellent}, std::pair{0.0, TEvaluation::Bad}}) {
        TQRDif_ *c = element.CaseIF()->Add();
        c->ifValue = threshold;
        c->Evaluation = grade;
    }
    TRatio r;
    EXPECT_EQ(r.GetEvaluation(5), TEvaluation::None);
    r.QRD = &element;
    EXPECT_EQ(r.GetEvaluation(150), TEvaluation::Excellent);
    // The value must be strictly above the threshold: 100 misses the 100 case and falls to the 0
    // case, and 0 itself matches neither.
    EXPECT_EQ(r.GetEvaluation(100), TEvaluation::Bad);
    EXPECT_EQ(r.GetEvaluation(0), TEvaluation::None);
}

TEST(KernelFin, FilterMasks)
{
    TFilter f;
    // Any non-zero entry lets the row pass, hence the 7. The base mask differs at each index so
    // that a mix-up of the two masks shows.
    f.EditFilter() = {0, 1, 7};
    f.EditFilterBase() = {1, 0, 0};
    TTimon row;
    // The base mask counts only when time is used and the period is Base; a trend with time uses
    // the main mask. Index 3 lies past the end and -1 before the start, and both fail without an
    // error.
    const struct
    {
        int Index;
        bool TimeUsed;
        TRatioPeriod Period;
        bool Passes;
    } cases[] = {
        {0, false, TRatioPeriod::Current, false}, {1, false, TRatioPeriod::Base, true},
        {2, false, TRatioPeriod::Current, true},  {3, false, TRatioPeriod::Current, false},
        {0, true, TRatioPeriod::Base, true},      {1, true, TRatioPeriod::Base, false},
        {1, true, TRatioPeriod::Trend, true},     {-1, true, TRatioPeriod::Current, false},
    };
    for (const auto &c : cases) {
        row.Index = c.Index;
        f.SetIsTimeUsed(c.TimeUsed);
        EXPECT_EQ(f.Passes(&row, c.Period), c.Passes) << c.Index;
        // IsValid takes no period, so it is compared with Passes only where the period makes no
        // difference.
        if (!c.TimeUsed)
            EXPECT_EQ(f.IsValid(&row), c.Passes);
    }
    EXPECT_TRUE(TFilterTime().IsTimeUsed());
    EXPECT_TRUE(TFilterTime().IsRealculateNeeded());
}

TEST(KernelFin, RowsGoToTheirClustersInTimeOrder)
{
    KernelBuilder b(5);
    b.Date("Date", {Day(5), Day(1), Day(3), Day(1), Day(2)});
    // Five empty texts give one cluster for the empty value at index 0, so the two added by hand
    // get indexes 1 and 2.
    TParameter *tags = b.Text("Tags", {"", "", "", "", ""});
    for (const char *name : {"red", "blue"}) {
        auto c = std::make_unique<TCluster>(&b.Fin());
        c->SetName(name);
        tags->AddCluster(std::move(c));
    }
    // Clusters: 0 the empty text, 1 red, 2 blue. Rows 0 and 3 are red and blue,
    // row 2 blue, row 4 red, row 1 neither.
    const std::vector<int> offsets{0, 2, 2, 3, 5, 6};
    const std::vector<int> ids{1, 2, 2, 1, 2, 1};
    tags->AssignRowsToClusters(offsets, ids);
    const auto indexes = [](const TCluster *c) {
        std::vector<int> list;
        for (const TTimon *t : c->Timons())
            list.push_back(t->Index);
        return list;
    };
    ASSERT_EQ(tags->ClustersInitial().size(), 3u);
    EXPECT_EQ(indexes(tags->ClustersInitial()[0]), (std::vector<int>{}));
    // Rows 0, 3 and 4 are red, dated the 5th, 1st and 2nd, which gives 3, 4, 0.
    EXPECT_EQ(indexes(tags->ClustersInitial()[1]), (std::vector<int>{3, 4, 0}));
    EXPECT_EQ(indexes(tags->ClustersInitial()[2]), (std::vector<int>{3, 2, 0}));
    // The begin and end come from two separate calls, so the result has to refer to stored ids and
    // not to a fresh copy.
    EXPECT_EQ(std::vector<int>(tags->RowClusters(3).begin(), tags->RowClusters(3).end()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(tags->RowClusters(1).empty());
    // A row number past the last row gives an empty range.
    EXPECT_TRUE(tags->RowClusters(9).empty());

    TCluster *mixed = b.Rows({0, 1, 2, 3, 4});
    mixed->SortByTime();
    // Rows 1 and 3 share the 1st and keep the order they had in the cluster.
    EXPECT_EQ(indexes(mixed), (std::vector<int>{1, 3, 4, 2, 0}));
}

// The rows in date order follow All's list and the rows' dates; ties keep All's order.
TEST(KernelFin, TimeOrderedRowsFollowAllAndTheDates)
{
    KernelBuilder b(4);
    b.Date("Created", {Day(3), Day(1), Day(3), Day(2)});
    TFinance &fin = b.Fin();
    const auto indexes = [&fin] {
        std::vector<int> list;
        for (const TTimon *t : fin.TimeOrderedRows())
            list.push_back(t->Index);
        return list;
    };
    const auto setAll = [&](std::initializer_list<int> ARows) {
        TTimonList rows;
        for (int r : ARows)
            rows.push_back(b.Row(r));
        // No change is reported here, unlike in setDate, so the next call of TimeOrderedRows has
        // to notice the new list by itself.
        fin.All()->EditTimons() = rows;
    };
    const auto setDate = [&](int ARow, TDateTime ADate) {
        b.Row(ARow)->Time = ADate;
        // Writing the time straight into a row tells the kernel nothing, so without this call an
        // ordered list built earlier could be returned again.
        fin.DataChanged();
    };
    EXPECT_EQ(indexes(), (std::vector<int>{1, 3, 0, 2}));
    // All already by date: its own order.
    setAll({1, 3, 2, 0});
    EXPECT_EQ(indexes(), (std::vector<int>{1, 3, 2, 0}));
    // All out of date order again.
    setAll({2, 0, 1, 3});
    EXPECT_EQ(indexes(), (std::vector<int>{1, 3, 2, 0}));
    setDate(1, Day(4));
    EXPECT_EQ(indexes(), (std::vector<int>{3, 2, 0, 1}));
    // A date change that puts All, in date order before, out of it.
    setAll({3, 2, 0, 1});
    EXPECT_EQ(indexes(), (std::vector<int>{3, 2, 0, 1}));
    setDate(3, Day(5));
    EXPECT_EQ(indexes(), (std::vector<int>{2, 0, 1, 3}));
    // A date change that leaves the rows in date order keeps the list.
    setDate(2, Day(3, 1, 2023));
    EXPECT_EQ(indexes(), (std::vector<int>{2, 0, 1, 3}));
}

// Rows put in date order are the stable sort of their dates, whether the dates are few
// (days that repeat, quarters of a day, negative ones, zero of either sign, which is one
// date) or many.
TEST(KernelFin, RowsByDateAreTheStableSortOfTheirDates)
{
    struct TCase
    {
        const char *Name;
        std::size_t Rows;
        std::function<TDateTime(std::size_t)> Date;
    };
    // 7919 shares no factor with 900 or 70001, so the first case scatters 900 repeating days and
    // the large one gives 70000 different dates. The quarters run from -3 to 6, crossing zero.
    const TCase cases[] = {
        {"days", 5000, [](std::size_t i) { return Day(1) + double(i * 7919 % 900); }},
        {"quarters", 3000, [](std::size_t i) { return double(i % 37) * 0.25 - 3; }},
        {"zeros", 999, [](std::size_t i) { return i % 3 == 0 ? -0.0
                                               : i % 3 == 1  ? 0.0
                                                             : double(i % 5); }},
        {"many", 70000, [](std::size_t i) { return double(i * 7919 % 70001); }},
        {"none", 0, [](std::size_t) { return 0.0; }},
    };
    for (const TCase &c : cases) {
        // The vector is created at full size and never grows, because the row list keeps pointers
        // into it.
        std::vector<TTimon> records(c.Rows);
        TTimonList rows;
        for (std::size_t i = 0; i < c.Rows; ++i) {
            records[i].Time = c.Date(i);
            records[i].Index = int(i);
            rows.push_back(&records[i]);
        }
        TTimonList expected = rows;
        // The comparison treats -0.0 and 0.0 as equal, so such rows must stay in input order; a
        // sort by the bits of the number would separate them.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TTimon *a, const TTimon *b) { return a->Time < b->Time; });
        TTimonList ordered;
        OrderRowsByTime(rows, ordered);
        ASSERT_EQ(ordered.size(), expected.size()) << c.Name;
        // ASSERT stops at the first difference; otherwise one misplaced row could produce
        // thousands of messages.
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(ordered[i]->Index, expected[i]->Index) << c.Name << ' ' << i;
    }
}

TEST(KernelFin, TableRowsSortByTheChosenColumn)
{
    KernelBuilder b(1);
    TPropertiesArr table;
    table.Ratios() = {b.Count(), b.Sum()};
    const auto row = [&](const QString &AName, double ACount, double ASum) {
        auto r = std::make_unique<TClusterRatios>();
        r->SetCluster(b.Rows({0}, AName));
        // Cells must follow the order of the table's ratios, because the chosen ratio's index is
        // also used to find the cell.
        for (double v : {ACount, ASum}) {
            auto cell = std::make_unique<TCellInfo>();
            cell->SetAsDouble(v);
            r->Values().push_back(std::move(cell));
        }
        // The table owns the row from here on, and the returned pointer is for comparing only
        // while the table still holds it.
        return table.AddRow(std::move(r));
    };
    TClusterRatios *a = row("a", 5, std::nan(""));
    TClusterRatios *upperB = row("B", -3, 1);
    TClusterRatios *c = row("c", 5, -2147483647.0);

    EXPECT_TRUE(SelectRatioColumn(table, b.Count()->Name()));
    EXPECT_EQ(table.RatioIndex(), 0);
    // Larger values come first: 5 against -3 gives -1. Equal values give 0 whatever the row names
    // are.
    EXPECT_EQ(CompareTableRows("", table, *a, *upperB), -1);
    EXPECT_EQ(CompareTableRows("", table, *a, *c), 0);
    ASSERT_TRUE(SelectRatioColumn(table, b.Sum()->Name()));
    EXPECT_EQ(CompareTableRows("", table, *a, *c), 1); // NaN after every number
    EXPECT_EQ(CompareTableRows("", table, *upperB, *a), -1);
    // NaN must compare equal to itself, since a sort needs a consistent order even for cells
    // without a number.
    EXPECT_EQ(CompareTableRows("", table, *a, *a), 0);
    table.SetSortReverse(true);
    EXPECT_EQ(CompareTableRows("", table, *a, *c), -1); // reversed: NaN first
    // "NameSort" compares the names and ignores the chosen ratio column, but the reverse flag
    // still applies to it.
    EXPECT_EQ(CompareTableRows("NameSort", table, *upperB, *a), 1);
    table.SetSortReverse(false);
    EXPECT_EQ(CompareTableRows("NameSort", table, *upperB, *a), -1); // ordinal: "B" before "a"

    EXPECT_FALSE(SelectRatioColumn(table, "Missing"));
    // A failed choice resets the index to -1 instead of leaving the sum column selected.
    EXPECT_EQ(table.RatioIndex(), -1);
    EXPECT_EQ(table.GetTotalIndex(), 2);
    EXPECT_EQ(TCrossArr().GetTotalIndex(), 0);
    table.Clear();
    EXPECT_TRUE(table.SegmentValues().empty());
    EXPECT_EQ(table.SortIndex(), -1);
}

TEST(KernelFin, CellTextsJoinTheirAdditionalCells)
{
    TCellInfo main, extra;
    main.SetAsDouble(2.5);
    EXPECT_EQ(main.AsString(), "2.5");
    extra.SetAsString("x");
    // The extra cell is linked by address and its text is added after a space, so it follows
    // whether the main cell holds a number or a text.
    main.RatiosAdditional().push_back(&extra);
    EXPECT_EQ(main.AsString(), "2.5 x");
    main.SetAsString("v");
    EXPECT_EQ(main.AsString(), "v x");
    EXPECT_EQ(TCellInfo().Change(), NoValue);
}

TEST(KernelFin, ClusterBasics)
{
    KernelBuilder b(4);
    b.Date("Date", {Day(12), Day(13), Day(2), Day(25)});
    TParameter *region = b.Text("Region", {"A", "", "A", "B"});
    b.Fin().SetParameterMoney(b.Number("Amount", {10, 20, 30, 40}));
    // The current period is the 11th to the 20th and holds rows 0 and 1; the base period is the
    // 1st to the 10th and holds row 2. Row 3, on the 25th, lies in neither.
    b.Periods(Day(11), Day(20), Day(1), Day(10));
    TCluster *a = region->FindCluster("A");
    EXPECT_EQ(a->Caption(), "A (Region)");
    // Cluster A has two rows, but row 2 belongs to the base period, so the count is 1 and the sum
    // 10.
    EXPECT_EQ(a->Count(), 1);
    EXPECT_EQ(a->Sum(), 10);

    // Clusters stand in the order in which their values first appear, so the empty text in row 1
    // comes second.
    TCluster *empty = region->ClustersInitial()[1];
    empty->RecalculatePeriods();
    EXPECT_EQ(empty->Name(), "Empty value");
    EXPECT_EQ(region->EmptyCluster(), empty);
    EXPECT_EQ(region->FindCluster("empty VALUE"), empty);
    EXPECT_EQ(empty->StoredCount(), 1);
    EXPECT_EQ(empty->StoredSum(), 20);
    // Shares are divided by the totals stored in All, so All has to be recalculated first. Its
    // current rows give 10 + 20 = 30 and a count of 2, hence 20/30 and 1/2.
    b.Fin().All()->RecalculatePeriods();
    EXPECT_DOUBLE_EQ(empty->ShareCashed(), 20.0 / 30);
    EXPECT_DOUBLE_EQ(empty->ShareByCountCashed(), 0.5);
    EXPECT_EQ(b.Rows({3})->ShareCashed(), 0);

    const TParameterList dates{b.Fin().ParameterTime()};
    EXPECT_TRUE(a->IsInclude(dates));
    // The only row of B is dated the 25th, outside the current period.
    EXPECT_FALSE(region->FindCluster("B")->IsInclude(dates));

    auto current = std::make_unique<TPeriodTimes>(&b.Fin());
    current->SetTimeType(TTimeType::ttCurPeriod);
    current->RecalculatePeriods();
    EXPECT_EQ(current->Name(), "Total");
    EXPECT_EQ(current->Timons().size(), 2u);
    EXPECT_EQ(current->StoredSum(), 30);
    auto base = std::make_unique<TPeriodTimes>(&b.Fin());
    base->SetTimeType(TTimeType::ttBasePeriod);
    base->RecalculatePeriods();
    EXPECT_EQ(base->Name(), DateToStr(Day(1)) + "-" + DateToStr(Day(10)));
    EXPECT_EQ(base->Timons().size(), 1u);

    // The base part of a monthly period lies a month back.
    auto month = std::make_unique<TPeriodTimes>(&b.Fin());
    month->SetTimeType(TTimeType::ttMonth);
    month->SetPeriod(Day(1, 3), Day(31, 3));
    TPeriod part(&b.Fin());
    part.SetOwner(month.get());
    part.SetPeriodType(TPeriodType::ptBase);
    EXPECT_EQ(part.BeginDate(), Day(1, 2));
    // A month before 31 March would be 31 February, so the end is cut to the last day of that
    // month, the 29th in this leap year.
    EXPECT_EQ(part.EndDate(), Day(29, 2));
    part.SetPeriodType(TPeriodType::ptCurrent);
    EXPECT_EQ(part.BeginDate(), Day(1, 3));
    // Without an owner the part falls back to the kernel's own base period, which ends on the
    // 10th.
    part.SetOwner(nullptr);
    part.SetPeriodType(TPeriodType::ptBase);
    EXPECT_EQ(part.EndDate(), Day(10));
}

} // namespace

namespace {

TEST(KernelFin, SettingsComeFromTheSettingsModule)
{
    // These are process-wide variables, so their values are saved and put back below for the tests
    // that run later. The checks in between use EXPECT, because a failed ASSERT would return
    // before the values are restored.
    const int savedNumber = ClustersNumber;
    const double savedShare = ShareForOthers2;
    ClustersNumber = 5;
    ShareForOthers2 = 0.2;
    KernelBuilder b(1);
    EXPECT_EQ(b.Fin().Settings().ClustersNumber, 5);
    EXPECT_EQ(b.Fin().Settings().ShareForOthers2, 0.2);
    EXPECT_EQ(b.Fin().Settings().ClustersNumberInTables, ClustersNumberInTables);
    ClustersNumber = savedNumber;
    ShareForOthers2 = savedShare;
    // Without a settings object the currency comes from the format settings.
    EXPECT_EQ(TKernelSettings::Current().CurrencyString, FormatSettings().CurrencyString);
    EXPECT_EQ(TFinance().CurrencyString(), FormatSettings().CurrencyString);

    // The clock is the user's unless one is set.
    TFinance fin;
    EXPECT_EQ(&fin.Clock(), &SystemKernelClock());
    // The 0.75 is 18:00 on that day, and Today must drop it.
    TFixedKernelClock fixed(Day(3, 4, 2021) + 0.75);
    fin.SetClock(&fixed);
    EXPECT_EQ(fin.Clock().Today(), Day(3, 4, 2021));
    // Null brings back the system clock. It also matters for lifetime: the fixed clock is declared
    // after the kernel and destroyed before it.
    fin.SetClock(nullptr);
    EXPECT_EQ(&fin.Clock(), &SystemKernelClock());
}

TEST(KernelFin, TheDatabaseConnectionOpensASQLiteFile)
{
    QTemporaryDir dir;
    for (const char *name : {"kernel.sdb", "other.sdb"}) {
        QFile file(dir.filePath(name));
        // An empty file is enough, since SQLite opens one as a database without tables. The file
        // must exist, as the missing one below has to throw rather than be created.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    TFinance fin;
    EXPECT_FALSE(fin.Connection().Connected());
    EXPECT_THROW(fin.SetDbConnectionString(dir.filePath("missing.sdb")), EDatabaseError);
    fin.SetDbConnectionString(dir.filePath("kernel.sdb"));
    EXPECT_TRUE(fin.Connection().Connected());
    EXPECT_EQ(fin.Connection().DriverID(), "SQLite");
    // Setting a second path while connected switches to the other file and leaves the connection
    // open.
    fin.SetDbConnectionString(dir.filePath("other.sdb"));
    EXPECT_EQ(fin.Connection().Params().Database, dir.filePath("other.sdb"));
    EXPECT_TRUE(fin.Connection().Connected());
}

TEST(KernelFin, RowsLieInAPeriodByTheirDateColumn)
{
    KernelBuilder b(3);
    b.Date("Date", {Day(12) + 0.99, Day(13), Day(2)});
    // Both ends count and only whole days matter. Row 0 at 12.99 lies in a range ending on the
    // 12th, and also in one from 12.5 to 12.5, where comparing with the time of day would shut it
    // out.
    const struct
    {
        int Row;
        TDate From, To;
        bool Inside;
    } cases[] = {
        {0, Day(11), Day(12), true},  {0, Day(12) + 0.5, Day(12) + 0.5, true},
        {1, Day(11), Day(12), false}, {2, Day(2), Day(2), true},
        {2, Day(3), Day(10), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RowDateInRange(b.Fin().PeriodCurrent(), b.Row(c.Row), c.From, c.To), c.Inside) << c.Row;
    // Without a date column a row belongs to no period, however wide the range.
    b.Fin().SetParameterTime(nullptr);
    EXPECT_FALSE(RowDateInRange(b.Fin().PeriodCurrent(), b.Row(0), Day(1), Day(31)));
}

TEST(KernelFin, RatioTextsAsNumbers)
{
    KernelBuilder b(2);
    b.Fin().SetParameterMoney(b.Number("Amount", {1.25, 2}));
    // 1.25 + 2 gives 3.25. The display text adds two spaces and the symbol, the numeric form
    // leaves them off, and a null ratio gives an empty text instead of failing.
    EXPECT_EQ(b.Fin().All()->CalculateRatio(b.Sum(), false), "3.25  $");
    EXPECT_EQ(b.Fin().All()->CalculateRatio(b.Sum(), true), "3.25");
    EXPECT_EQ(b.Fin().All()->CalculateRatio(nullptr, false), "");
}

} // namespace
