// User filters read from the project file (conditions, scores, masks of both
// periods), the drill-down stack, the temporary filter of a cell, the search and the
// automatic filter set.

#include "FakeUserInterface.h"
#include "KernelBuilder.h"

#include "Foundation/Runtime/zkDbgReports.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Character i stands for row i, counted from the left, and every nonzero byte shows as 1. The
// expected masks below are written the same way.
QString MaskText(const std::vector<quint8> &AMask)
{
    QString text;
    for (quint8 v : AMask)
        text += v ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

// The filters of the project file, not the kernel's own. The tests edit these, and the kernel
// takes them over when ReadUserFilters is called.
TQRDFilters *ProjectFilterList(KernelBuilder &b)
{
    return b.Qrd().Kernel()->Code()->Filters();
}

TQRDFilter *NewFilter(KernelBuilder &b, const QString &AName)
{
    TQRDFilter *f = ProjectFilterList(b)->Add();
    f->Name = AName;
    return f;
}

// With segments the condition selects rows by cluster name. Without them the caller completes it
// through the returned pointer, with a comparison or a date range.
TQRDParameter *Condition(TQRDFilter *AFilter, const QString &AColumn, const QStringList &ASegments = {})
{
    TQRDParameter *c = AFilter->Parameters()->Add();
    c->Name = AColumn;
    for (const QString &s : ASegments)
        c->Segments()->Add()->Name = s;
    return c;
}

// Eight rows on a date column, with a region, a kind, an amount and a note; the
// clock stands on Wednesday 31 January 2024, the current period is 16 to 31 January
// and the base period 1 to 15 January.
struct FilterKernel
{
    // Rows are counted from 0 in the masks, but the grid keeps its header in row 0, so row 5 is
    // grid row 6 in the SetCell calls. The dates by row are 10, 20 and 31 January, 15 December, 5
    // February, none, 30 and 29 January.
    FilterKernel() : b(8)
    {
        date = b.Date("Date", {Day(10), Day(20), Day(31), Day(15, 12, 2023), Day(5, 2), 0, Day(30), Day(29)});
        // The builder writes a date text even for the date 0, so the cell has to be blanked for
        // the row to count as undated.
        b.Fin().EditInitialData().SetCell(6, date->IndexInDataSet(), {});
        region = b.Text("Region", {"N", "N", "S", "S", "E", "E", "N", "S"});
        kind = b.Text("Kind", {"A", "B", "A", "B", "A", "B", "A", "B"});
        // Two sorts of empty amount: row 3 has NoValue and row 5 has 0 over a blank cell. A "less
        // than 100" condition must not take row 5's zero for a number, which is why its mask is
        // 10100001.
        amount = b.Number("Amount", {50, 150, 99, NoValue, 100, 0, 120, 10});
        // Row 5 holds 0 for an empty cell, as a loader may.
        b.Fin().EditInitialData().SetCell(6, amount->IndexInDataSet(), {});
        note = b.Text("Note", {"Abc", "zz", "xY1", "", "b a", "cab", "", "ab"});
        // The builder names the cluster after the blank cell text. Here it gets the name for empty
        // values, under which a condition with an empty segment finds it.
        for (TCluster *c : note->ClustersInitial())
            if (c->Name().isEmpty())
                c->SetName(GlobalStrings.EmptyValue);
        b.Periods(Day(16), Day(31), Day(1), Day(15));
        b.Fin().RecalculatePeriods(false);
    }

    // Takes over every filter of the project file and then looks one up by name. The kernel owns
    // the result, and it is null when no filter has that name.
    TFilter *Read(const QString &AName)
    {
        b.Fin().ReadUserFilters();
        return b.Fin().FindUserFilter(AName);
    }

    // Owns the columns that the pointers below refer to, so they are valid only as long as the
    // builder lives.
    KernelBuilder b;
    TParameter *date, *region, *kind, *amount, *note;
};

// ---- Conditions and scores -----------------------------------------------------------------

struct FilterCase
{
    const char *Title;
    // Runs on the project's filter before the kernel reads it; conditions added afterwards would
    // not be in the mask.
    std::function<void(TQRDFilter *)> Setup;
    const char *Mask;
    // The base-period mask, when it matters.
    const char *Base = nullptr;
};

class UserFilterMasks : public ::testing::TestWithParam<FilterCase>
{};

// Each case builds its own kernel, fills one filter and compares the masks. The fake interface is
// created first because a case with an unknown column makes the kernel show a warning.
TEST_P(UserFilterMasks, RowsPassingInBothPeriods)
{
    FakeUserInterface ui;
    FilterKernel k;
    TQRDFilter *q = NewFilter(k.b, QStringLiteral("F"));
    GetParam().Setup(q);
    TFilter *f = k.Read(QStringLiteral("F"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(MaskText(f->Filter()), QString::fromLatin1(GetParam().Mask));
    if (GetParam().Base)
        EXPECT_EQ(MaskText(f->FilterBase()), QString::fromLatin1(GetParam().Base));
}

// Writes Value even when none is given, which leaves 0 there. Date and text conditions put their
// operand in ValueDate or ValueStr through the returned pointer.
const auto Set = [](TQRDParameter *c, TCondition ACondition, double AValue = 0) {
    c->Condition = ACondition;
    c->Value = AValue;
    return c;
};

// Dates are compared by whole days. "BeforeNow" leaves out row 2 of 31 January although the clock
// stands at noon that day, and "AfterATypedDate" leaves out row 1 of 20 January itself. The week
// of the clock runs from 29 January to 4 February and takes rows 2, 6 and 7. A comparison without
// a rule for its column type, as in the last two cases, lets no row pass.
INSTANTIATE_TEST_SUITE_P(
    Kernel, UserFilterMasks,
    ::testing::Values(
        FilterCase{"TwoAndConditions",
                   [](TQRDFilter *q) {
                       // Region N is rows 0, 1 and 6, kind A is rows 0, 2, 4 and 6; both hold for
                       // rows 0 and 6.
                       Condition(q, "Region", {"N"});
                       Condition(q, "Kind", {"A"});
                   },
                   "10000010"},
        FilterCase{"AndWithTwoOrConditions",
                   [](TQRDFilter *q) {
                       // The region must hold, and at least one of the two OR conditions. Rows 0
                       // and 2 pass by kind, row 1 by its 150, row 6 by both. Row 4 is kind A but
                       // in region E, and rows 3 and 7 meet neither alternative.
                       Condition(q, "Region", {"N", "S"});
                       Condition(q, "Kind", {"A"})->ORCondition = true;
                       Set(Condition(q, "Amount"), TCondition::More, 100)->ORCondition = true;
                   },
                   "11100010"},
        FilterCase{"ExcludedCondition", [](TQRDFilter *q) { Condition(q, "Region", {"N"})->Exclude = true; },
                   "00111101"},
        FilterCase{"ExcludingFilter",
                   [](TQRDFilter *q) {
                       // An excluding filter drops a row that meets any one of its conditions, not
                       // just those meeting both: row 1 goes for its region and row 2 for its
                       // kind. Rows 3, 5 and 7 meet neither and stay.
                       q->Exclude = true;
                       Condition(q, "Region", {"N"});
                       Condition(q, "Kind", {"A"});
                   },
                   "00010101"},
        FilterCase{"RepeatedSegmentCountsOnce",
                   [](TQRDFilter *q) {
                       // Both spellings mean the same cluster. If they counted separately, rows 0
                       // and 6 could reach the score of two conditions without being of kind B;
                       // only row 1 is both N and B.
                       Condition(q, "Region", {"N", "n"});
                       Condition(q, "Kind", {"B"});
                   },
                   "01000000"},
        FilterCase{"EmptySegmentIsTheEmptyValue", [](TQRDFilter *q) { Condition(q, "Note", {""}); }, "00010010"},
        FilterCase{"MissingColumnIsNoAndCondition",
                   [](TQRDFilter *q) {
                       // The unknown column is left out of the conditions a row has to meet, so
                       // region N alone decides.
                       Condition(q, "Nope", {"x"});
                       Condition(q, "Region", {"N"});
                   },
                   "11000010"},
        FilterCase{"ContainsAnyOfTheWords",
                   [](TQRDFilter *q) {
                       TQRDParameter *c = Set(Condition(q, "Note"), TCondition::Contains);
                       // The bar separates alternatives and case is ignored: Abc, cab and ab
                       // contain the first, xY1 the second. "b a" contains neither.
                       c->ValueStr = QStringLiteral("ab|xy");
                   },
                   "10100101"},
        FilterCase{"EmptyText", [](TQRDFilter *q) { Set(Condition(q, "Note"), TCondition::Empty); }, "00010010"},
        FilterCase{"LessWithEmptyIncluded",
                   [](TQRDFilter *q) { Set(Condition(q, "Amount"), TCondition::Less, 100)->EmptyInclude = true; },
                   "10110101"},
        FilterCase{"LessIgnoresEmpty", [](TQRDFilter *q) { Set(Condition(q, "Amount"), TCondition::Less, 100); },
                   "10100001"},
        FilterCase{"EmptyNumberIncludesZeroOfAnEmptyCell",
                   [](TQRDFilter *q) { Set(Condition(q, "Amount"), TCondition::Empty); }, "00010100"},
        FilterCase{"EqualNumber", [](TQRDFilter *q) { Set(Condition(q, "Amount"), TCondition::Equals, 100); },
                   "00001000"},
        FilterCase{"Today", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::Today; }, "00100000"},
        FilterCase{"Yesterday", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::Yesterday; },
                   "00000010"},
        FilterCase{"ThisWeekMondayToSunday",
                   [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::ThisWeek; }, "00100011"},
        FilterCase{"ThisMonth", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::ThisMonth; },
                   "11100011"},
        FilterCase{"LastMonth", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::LastMonth; },
                   "00010000"},
        FilterCase{"NextMonth", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::NextMonth; },
                   "00001000"},
        FilterCase{"ThisYear", [](TQRDFilter *q) { Condition(q, "Date")->DateRange = TDateRange::ThisYear; },
                   "11101011"},
        FilterCase{"SelectedPeriod", [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::SelectedPeriod); },
                   "01100011"},
        // The base mask compares with the base period's end; the undated row is left as it was.
        FilterCase{"AfterThePeriodsEnd",
                   [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::More)->ValueDate = TValueDate::EndTime; },
                   "00001000", "01101111"},
        FilterCase{"BeforeThePeriodsBeginWithEmpty",
                   [](TQRDFilter *q) {
                       // The current period begins on 16 January, so rows 0 and 3 lie before it;
                       // the base period begins on 1 January, which leaves only row 3. The undated
                       // row 5 is added to both masks by EmptyInclude.
                       TQRDParameter *c = Set(Condition(q, "Date"), TCondition::Less);
                       c->ValueDate = TValueDate::BeginTime;
                       c->EmptyInclude = true;
                   },
                   "10010100", "00010100"},
        FilterCase{
            "AfterATypedDate",
            [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::More)->ValueStr = QStringLiteral("20/01/2024"); },
            "00101011"},
        FilterCase{"BeforeNow",
                   [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::Less)->ValueDate = TValueDate::Now; },
                   "11010011"},
        FilterCase{"EmptyDate", [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::Empty); }, "00000100"},
        // The other conditions of the filter hold in the base period too.
        FilterCase{"RegionAndDateInTheBasePeriod",
                   [](TQRDFilter *q) {
                       // After 31 January there is only row 4, which is in region E, so the
                       // current mask is empty. After 15 January, the end of the base period, rows
                       // 1 and 6 are in region N.
                       Condition(q, "Region", {"N"});
                       Set(Condition(q, "Date"), TCondition::More)->ValueDate = TValueDate::EndTime;
                   },
                   "00000000", "01000010"},
        FilterCase{"NotEqualNumberHasNoRule",
                   [](TQRDFilter *q) { Set(Condition(q, "Amount"), TCondition::NotEqual, 100); }, "00000000"},
        FilterCase{
            "EqualDateHasNoRule",
            [](TQRDFilter *q) { Set(Condition(q, "Date"), TCondition::Equals)->ValueDate = TValueDate::EndTime; },
            "00000000"}),
    [](const ::testing::TestParamInfo<FilterCase> &AInfo) { return std::string(AInfo.param.Title); });

// The score must count conditions met, not values matched. Row 0 matches both tags but is in
// region N, so with a count per value it would pass wrongly.
TEST(UserFilters, MultiValueRowGainsItsConditionOnce)
{
    KernelBuilder b(3);
    TParameter *tags = b.Text("Tags", {"x|y", "x", "y"}, TFieldType::ftisMultiple);
    // Split as the loader does: one cluster per listed value.
    tags->ClearParameterClusters();
    for (const char *name : {"x", "y"}) {
        auto c = std::make_unique<TCluster>(&b.Fin());
        c->SetName(QString::fromLatin1(name));
        c->SetParameter(tags);
        tags->AddCluster(std::move(c));
    }
    // The first list holds offsets into the second: row r owns the ids from offset r up to offset
    // r + 1. Row 0 gets clusters 0 and 1, row 1 gets 0 and row 2 gets 1.
    tags->AssignRowsToClusters({0, 2, 3, 4}, {0, 1, 0, 1});
    b.Text("Region", {"N", "S", "S"});
    TQRDFilter *q = NewFilter(b, QStringLiteral("F"));
    Condition(q, "Tags", {"x", "y"});
    Condition(q, "Region", {"S"});
    b.Fin().ReadUserFilters();
    // Row 0 matches two of its values but not the region: 100 is no pass.
    EXPECT_EQ(MaskText(b.Fin().FindUserFilter("F")->Filter()), QStringLiteral("011"));
}

// More rows than a block of the threads: each row's score and mask as on one thread.
TEST(UserFilters, ManyRowsOnTheThreads)
{
    constexpr int Rows = 140000;
    const QStringList regions = {"N", "S", "E"};
    QStringList region, kind;
    QString both, notNorth;
    for (int i = 0; i < Rows; ++i) {
        region.append(regions[i % 3]);
        kind.append(i % 4 == 1 ? QStringLiteral("A") : QStringLiteral("B"));
        // Region S falls on i % 3 == 1 and kind A on i % 4 == 1, so rows 1, 13, 25 and so on pass
        // both.
        both += i % 3 == 1 && i % 4 == 1 ? QLatin1Char('1') : QLatin1Char('0');
        notNorth += i % 3 != 0 ? QLatin1Char('1') : QLatin1Char('0');
    }
    const TPoolSize saved;
    for (const int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // A new kernel for each thread count. A filter without dates is not computed again on a
        // second read, so a shared kernel would only test the first count.
        KernelBuilder b(Rows);
        b.Text("Region", region);
        b.Text("Kind", kind);
        TQRDFilter *q = NewFilter(b, QStringLiteral("Both"));
        Condition(q, "Region", {"S"});
        Condition(q, "Kind", {"A"});
        TQRDFilter *excluded = NewFilter(b, QStringLiteral("NotNorth"));
        excluded->Exclude = true;
        Condition(excluded, "Region", {"N"});
        b.Fin().ReadUserFilters();
        const TFilter *f = b.Fin().FindUserFilter("Both");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(MaskText(f->Filter()) == both) << "threads " << threads;
        // No condition depends on dates, so both periods share one result.
        EXPECT_TRUE(MaskText(f->FilterBase()) == both) << "threads " << threads;
        const TFilter *g = b.Fin().FindUserFilter("NotNorth");
        ASSERT_NE(g, nullptr);
        EXPECT_TRUE(MaskText(g->Filter()) == notNorth) << "threads " << threads;
    }
}

// Reading puts a filter without conditions at the head of the project's list, and it lets every
// row pass. "Mine" has no conditions either but does not take its place, so the list grows from
// one to two.
TEST(UserFilters, FirstFilterWithoutConditionsIsInserted)
{
    FilterKernel k;
    NewFilter(k.b, QStringLiteral("Mine"));
    k.b.Fin().ReadUserFilters();
    TQRDFilters *list = ProjectFilterList(k.b);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Elements(0)->Name, GlobalStrings.Filter);
    EXPECT_EQ(MaskText(k.b.Fin().FindUserFilter(GlobalStrings.Filter)->Filter()), QStringLiteral("11111111"));
    // A second read keeps the one there is.
    k.b.Fin().ReadUserFilters();
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(k.b.Fin().UserFilters().size(), 2u);
}

// Two reads must give one warning. The date condition matters here: a filter without dates is not
// computed again, and the second read would then prove nothing.
TEST(UserFilters, MissingColumnIsReportedOnce)
{
    FakeUserInterface ui;
    FilterKernel k;
    TQRDFilter *q = NewFilter(k.b, QStringLiteral("F"));
    Condition(q, "Nope", {"x"});
    Set(Condition(q, "Date"), TCondition::SelectedPeriod);
    k.b.Fin().ReadUserFilters();
    k.b.Fin().ReadUserFilters();
    ASSERT_EQ(ui.Calls.size(), 1);
    EXPECT_EQ(ui.Calls[0].Text, QStringLiteral("Warning: field Nope is not found."));
}

// The child names its parent and adds its own condition to it: rows 0, 1 and 6 of North, narrowed
// by kind A to rows 0 and 6.
TEST(UserFilters, InheritedFilterNarrowsTheMask)
{
    FilterKernel k;
    Condition(NewFilter(k.b, QStringLiteral("North")), "Region", {"N"});
    TQRDFilter *child = NewFilter(k.b, QStringLiteral("NorthA"));
    child->InheritsFilter = QStringLiteral("North");
    Condition(child, "Kind", {"A"});
    EXPECT_EQ(MaskText(k.Read(QStringLiteral("NorthA"))->Filter()), QStringLiteral("10000010"));
}

// A comparison that has no rule for a number column must leave a log entry naming the filter, the
// comparison and the column, so that its empty mask can be explained.
TEST(UserFilters, UndefinedConditionIsNamedInTheLog)
{
    QTemporaryDir dir;
    const QString oldLog = AppLog().LogFilePath();
    const QString log = dir.filePath(QStringLiteral("kernel.log"));
    AppLog().SetLogFilePath(log);
    FilterKernel k;
    Set(Condition(NewFilter(k.b, QStringLiteral("Odd")), "Amount"), TCondition::NotEqual, 5);
    k.b.Fin().ReadUserFilters();
    // The log path is global to the process and the folder goes away with this test, so the old
    // path is put back before the assertion that may end the test early.
    AppLog().SetLogFilePath(oldLog);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Filter 'Odd'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NotEqual"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("'Amount'"))) << text.toStdString();
}

TEST(UserFilters, IsoDateTextOfTodayIsToday)
{
    KernelBuilder b(3);
    // Not the kernel's date column, and its date values are all 0, so a match can only come from
    // the cell texts set below. The first has a time of day and still counts as today.
    TParameter *when = b.Date("When", {0, 0, 0}, false);
    TGridArray &cells = b.Fin().EditInitialData();
    cells.SetCell(1, when->IndexInDataSet(), u"2024-01-31T09:30:00");
    cells.SetCell(2, when->IndexInDataSet(), u"2024-01-30");
    cells.SetCell(3, when->IndexInDataSet(), {});
    Condition(NewFilter(b, QStringLiteral("F")), "When")->DateRange = TDateRange::Today;
    b.Fin().ReadUserFilters();
    EXPECT_EQ(MaskText(b.Fin().FindUserFilter("F")->Filter()), QStringLiteral("100"));
}

// Today is the clock's day, here in June 2025, and not the last day found in the data.
TEST(UserFilters, TodayOnPastDataMatchesNothing)
{
    KernelBuilder b(2, EncodeDateTime(2025, 6, 1, 8, 0, 0));
    b.Date("Date", {Day(10), Day(20)});
    Condition(NewFilter(b, QStringLiteral("F")), "Date")->DateRange = TDateRange::Today;
    b.Fin().ReadUserFilters();
    EXPECT_EQ(MaskText(b.Fin().FindUserFilter("F")->Filter()), QStringLiteral("00"));
}

// An emptiness test on another column must not make a period filter stale.
TEST(UserFilters, DateFilterFollowsThePeriodsWhateverComesAfterIt)
{
    // The three conditions together leave rows 1, 2 and 7: row 6 is in the period but its note is
    // empty. After the change to 1 to 15 January only row 0 is left.
    FilterKernel k;
    TQRDFilter *q = NewFilter(k.b, QStringLiteral("F"));
    Set(Condition(q, "Date"), TCondition::SelectedPeriod);
    Set(Condition(q, "Note"), TCondition::NotEmpty);
    Set(Condition(q, "Amount"), TCondition::NotEmpty);
    TFilter *f = k.Read(QStringLiteral("F"));
    EXPECT_TRUE(f->IsTimeUsed());
    EXPECT_TRUE(k.b.Fin().IsDateFilters());
    EXPECT_EQ(MaskText(f->Filter()), QStringLiteral("01100001"));
    k.b.Periods(Day(1), Day(15), Day(1, 12, 2023), Day(31, 12, 2023));
    // Recalculating the periods refreshes the mask inside the same filter object, without reading
    // the project file again.
    k.b.Fin().RecalculatePeriods(false);
    EXPECT_EQ(MaskText(f->Filter()), QStringLiteral("10000000"));
}

// The generation changes when a mask is computed, so an equal number after the second read shows
// that the work was skipped.
TEST(UserFilters, FilterWithoutDatesIsComputedOnce)
{
    FilterKernel k;
    Condition(NewFilter(k.b, QStringLiteral("North")), "Region", {"N"});
    TFilter *f = k.Read(QStringLiteral("North"));
    EXPECT_FALSE(f->IsTimeUsed());
    const quint64 generation = f->Generation();
    k.b.Fin().ReadUserFilters();
    EXPECT_EQ(f->Generation(), generation);
}

// ---- Current filter and drill-down ----------------------------------------------------------

TEST(KernelFilters, CurrentFilterIsNamedInTheDefaultView)
{
    FilterKernel k;
    Condition(NewFilter(k.b, QStringLiteral("North")), "Region", {"N"});
    TFilter *north = k.Read(QStringLiteral("North"));
    k.b.Fin().SetFilter(north);
    EXPECT_EQ(k.b.Qrd().View()->Filter, QStringLiteral("North"));
    // These are grid rows, one more than the row index. Of North's rows 0, 1 and 6, row 0 lies in
    // the base period, so rows 1 and 6 remain and appear as 2 and 7.
    EXPECT_EQ(k.b.Fin().InitialDataFiltered(), (std::vector<int>{2, 7}));
    k.b.Fin().SetFilter(nullptr);
    EXPECT_TRUE(k.b.Qrd().View()->Filter.isEmpty());
    EXPECT_EQ(k.b.Fin().InitialDataFiltered(), (std::vector<int>{2, 3, 7, 8}));
}

TEST(KernelFilters, DrillDownAndBackRestoreTheCounters)
{
    FilterKernel k;
    TFinance &fin = k.b.Fin();
    // Each row counts the stack's filters that contain it. The bottom of the stack is All, which
    // contains every row, so the counters start at 1.
    for (TTimon *t : fin.Timons())
        t->Filter = 1;
    fin.AddFilter(k.region->FindCluster("N"));
    fin.AddFilter(k.kind->FindCluster("A"));
    ASSERT_EQ(fin.Filters().size(), 3u);
    EXPECT_EQ(k.b.Row(0)->Filter, 3);
    EXPECT_EQ(k.b.Row(1)->Filter, 2);
    EXPECT_EQ(k.b.Row(3)->Filter, 1);
    // Removes the filter at position 2 and whatever stands above it, and takes one off the counter
    // of the rows it held: row 0 goes from 3 to 2.
    fin.DeleteFiltersFrom(2);
    EXPECT_EQ(fin.Filters().size(), 2u);
    EXPECT_EQ(k.b.Row(0)->Filter, 2);
    fin.DeleteFiltersFrom(1);
    ASSERT_EQ(fin.Filters().size(), 1u);
    EXPECT_EQ(fin.Filters()[0], fin.All());
    for (const TTimon *t : fin.Timons())
        EXPECT_EQ(t->Filter, 1);
}

// Taking the search cluster off the stack has to end the whole search: its column link, its rows
// and the temporary filter go together. The cluster object itself stays with the kernel.
TEST(KernelFilters, PoppingTheSearchClusterClearsTheSearch)
{
    FilterKernel k;
    TFinance &fin = k.b.Fin();
    TCluster *found = fin.SetSearchCluster(QStringLiteral("ab"), k.note);
    ASSERT_NE(found, nullptr);
    fin.AddFilter(found);
    fin.DeleteFiltersFrom(1);
    EXPECT_EQ(fin.SearchCluster()->Parameter(), nullptr);
    EXPECT_TRUE(fin.SearchCluster()->Timons().empty());
    EXPECT_EQ(fin.FilterTemp(), nullptr);
}

// ---- Temporary filter -----------------------------------------------------------------------

struct TempCase
{
    const char *Title;
    // Sets the kernel up and makes the temporary filter.
    std::function<void(FilterKernel &)> Make;
    const char *Mask;
};

class TemporaryFilters : public ::testing::TestWithParam<TempCase>
{};

// Making the filter must not disturb the user's own ones: after removal both the project's list
// and the kernel's list have their earlier sizes, and no message was shown.
TEST_P(TemporaryFilters, HoldExactlyTheCellAndGoAgain)
{
    FakeUserInterface ui;
    FilterKernel k;
    TFinance &fin = k.b.Fin();
    Condition(NewFilter(k.b, QStringLiteral("South")), "Region", {"S"});
    Condition(NewFilter(k.b, QStringLiteral("KindB")), "Kind", {"B"});
    fin.ReadUserFilters();
    // Counted after the read, because reading itself inserts the filter without conditions.
    const int filtersBefore = ProjectFilterList(k.b)->Count();
    const std::size_t userBefore = fin.UserFilters().size();

    GetParam().Make(k);
    ASSERT_NE(fin.FilterTemp(), nullptr);
    EXPECT_EQ(MaskText(fin.FilterTemp()->Filter()), QString::fromLatin1(GetParam().Mask));
    EXPECT_NE(ProjectFilterList(k.b)->GetByName(GlobalStrings.TemporaryFilter), nullptr);
    EXPECT_EQ(fin.RatioTemp(), nullptr);

    fin.RemoveFilterTemp();
    EXPECT_EQ(fin.FilterTemp(), nullptr);
    EXPECT_EQ(ProjectFilterList(k.b)->Count(), filtersBefore);
    EXPECT_EQ(fin.UserFilters().size(), userBefore);
    EXPECT_TRUE(ui.Calls.isEmpty());
}

// Region N by itself is rows 0, 1 and 6. The case with the ratio's own date column also limits
// them to the current period, which removes row 0 of 10 January and leaves rows 1 and 6.
INSTANTIATE_TEST_SUITE_P(
    Kernel, TemporaryFilters,
    ::testing::Values(
        TempCase{"OneCluster",
                 [](FilterKernel &k) { k.b.Fin().AddFilterTemp(k.region->FindCluster("N"), nullptr, nullptr, false); },
                 "11000010"},
        TempCase{"TwoClustersOfACrossCell",
                 [](FilterKernel &k) {
                     k.b.Fin().AddFilterTemp(k.region->FindCluster("N"), nullptr, k.kind->FindCluster("A"), false);
                 },
                 "10000010"},
        TempCase{"UnderTheCurrentFilter",
                 [](FilterKernel &k) {
                     // Kind B is rows 1, 3, 5 and 7 and region S is rows 2, 3 and 7, so the cell
                     // under the current filter is rows 3 and 7.
                     k.b.Fin().SetFilterField(k.b.Fin().FindUserFilter("KindB"));
                     k.b.Fin().AddFilterTemp(k.region->FindCluster("S"), nullptr, nullptr, false);
                 },
                 "00010001"},
        // The ratio's filter, the current filter's other conditions and the cell.
        TempCase{"RatioFilterWithTheCurrentFilter",
                 [](FilterKernel &k) {
                     TFinance &fin = k.b.Fin();
                     TRatio *r = k.b.UserRatio("Deals B", TRatioType::Count);
                     r->SetUserFilter(fin.FindUserFilter("KindB"));
                     fin.SetFilterField(fin.FindUserFilter("South"));
                     // FindCluster takes the whole name, so this is the cluster of row 7 only and
                     // not those of Abc or cab. Row 7 is also in region S and of kind B.
                     fin.AddFilterTemp(k.note->FindCluster("ab"), r, nullptr, false);
                 },
                 "00000001"},
        TempCase{"RatioWithItsOwnDateColumn",
                 [](FilterKernel &k) {
                     TRatio *r = k.b.UserRatio("Dated", TRatioType::Count);
                     r->SetUserDateParameter(k.date);
                     k.b.Fin().AddFilterTemp(k.region->FindCluster("N"), r, nullptr, false);
                 },
                 "01000010"},
        // No segment name finds "Others" again: its own rows decide.
        TempCase{"OthersByItsRows",
                 [](FilterKernel &k) {
                     // Others starts without rows here, so the two given to it are exactly the
                     // ones the mask must show.
                     for (int row : {3, 5})
                         k.kind->Others()->AddTimon(k.b.Row(row));
                     k.b.Fin().AddFilterTemp(k.kind->Others(), nullptr, nullptr, false);
                 },
                 "00010100"},
        TempCase{"AllIsNoCondition",
                 [](FilterKernel &k) { k.b.Fin().AddFilterTemp(k.b.Fin().All(), nullptr, nullptr, true); },
                 "11111111"}),
    [](const ::testing::TestParamInfo<TempCase> &AInfo) { return std::string(AInfo.param.Title); });

// A temporary filter that selects by dates lists its rows of every period, as such a
// current filter would; the current filter stays what it was.
TEST(KernelFilters, TemporaryFilterOnDatesListsRowsOfEveryPeriod)
{
    FilterKernel k;
    TFinance &fin = k.b.Fin();
    Condition(NewFilter(k.b, QStringLiteral("January")), "Date")->DateRange = TDateRange::ThisMonth;
    TFilter *january = k.Read(QStringLiteral("January"));
    // With January as the current filter the list also has row 0 of 10 January, which is outside
    // the current period. Without it, below, the same cell lists only rows 2 and 6, as grid rows 3
    // and 7.
    fin.SetFilterField(january);
    fin.AddFilterTemp(k.kind->FindCluster("A"), nullptr, nullptr, false);
    EXPECT_EQ(fin.Filter(), january);
    // Kind A in January: rows 0 (base period), 2 and 6.
    EXPECT_EQ(fin.InitialDataFiltered(), (std::vector<int>{1, 3, 7}));

    fin.SetFilterField(nullptr);
    fin.AddFilterTemp(k.kind->FindCluster("A"), nullptr, nullptr, false);
    EXPECT_EQ(fin.InitialDataFiltered(), (std::vector<int>{3, 7}));
    EXPECT_EQ(fin.UserFilters().size(), 3u) << "one temporary filter at a time";
}

// ---- Search ---------------------------------------------------------------------------------

TEST(KernelFilters, SearchMatchesClusterNamesContainingTheText)
{
    FilterKernel k;
    TFinance &fin = k.b.Fin();
    // A null column searches through the columns, and the note column is the one with a match.
    TCluster *found = fin.SetSearchCluster(QStringLiteral("AB"), nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, fin.SearchCluster());
    EXPECT_EQ(found->Parameter(), k.note);
    EXPECT_EQ(found->Name(), QStringLiteral("AB"));
    // Abc, cab and ab, not "b a".
    ASSERT_NE(fin.FilterTemp(), nullptr);
    EXPECT_EQ(MaskText(fin.FilterTemp()->Filter()), QStringLiteral("10000101"));
    EXPECT_EQ(fin.FilterTemp()->Name(), GlobalStrings.TemporaryFilter);
    // The search's temporary filter is kept apart from the user filters.
    EXPECT_TRUE(fin.UserFilters().empty());

    // A search that finds nothing, or has no text, also undoes the one before it: the search
    // cluster leaves the note column and the temporary filter is dropped.
    EXPECT_EQ(fin.SetSearchCluster(QStringLiteral("nothing like it"), nullptr), nullptr);
    EXPECT_EQ(fin.SetSearchCluster(QString(), nullptr), nullptr);
    EXPECT_EQ(fin.SearchCluster()->Parameter(), nullptr);
    EXPECT_EQ(fin.FilterTemp(), nullptr);
    const TClusterList &notes = k.note->ClustersInitial();
    EXPECT_EQ(std::find(notes.begin(), notes.end(), fin.SearchCluster()), notes.end());
}

// The given column limits the search: kinds A and B do not contain the letter, while region N
// does, ignoring case.
TEST(KernelFilters, SearchInOneColumnOnly)
{
    FilterKernel k;
    EXPECT_EQ(k.b.Fin().SetSearchCluster(QStringLiteral("n"), k.kind), nullptr);
    TCluster *found = k.b.Fin().SetSearchCluster(QStringLiteral("n"), k.region);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(MaskText(k.b.Fin().FilterTemp()->Filter()), QStringLiteral("11000010"));
}

// ---- Automatic filter set -------------------------------------------------------------------

TEST(AutoFilter, OneFilterPerValueOnce)
{
    KernelBuilder b(10);
    b.Text("Channel", {"x", "x", "x", "x", "x", "y", "y", "y", "y", "y"});
    NewFilter(b, QStringLiteral("Existing"));
    b.Qrd().Views()->Add()->Name = QStringLiteral("Second");
    b.Qrd().View();
    // Fatal, since the second view is read by index below.
    ASSERT_GT(b.Qrd().Views()->Count(), 1);
    b.Qrd().Kernel()->AutoFilter = QStringLiteral("Channel");
    b.Qrd().Kernel()->AutoFilterFirst = true;
    b.Fin().AddAutoFilter();

    QStringList names;
    for (const TQRDFilter *f : *ProjectFilterList(b))
        names.append(f->Name);
    EXPECT_EQ(names, (QStringList{"x", "y", "Existing"}));
    const TQRDParameter *condition = ProjectFilterList(b)->Elements(1)->Parameters()->First();
    EXPECT_EQ(condition->Name, QStringLiteral("Channel"));
    EXPECT_EQ(condition->Segments()->First()->Name, QStringLiteral("y"));
    // Equal counts: the one met first walking from the end.
    EXPECT_EQ(b.Qrd().Views()->Elements(1)->Filter, QStringLiteral("y"));
    // The request is used up once it is carried out, so loading the project again does not add the
    // same filters a second time.
    EXPECT_FALSE(b.Qrd().Kernel()->AutoFilterFirst);
    EXPECT_TRUE(b.Qrd().Kernel()->AutoFilter.isEmpty());

    b.Fin().ReadUserFilters();
    EXPECT_EQ(MaskText(b.Fin().FindUserFilter("y")->Filter()), QStringLiteral("0000011111"));
}

// The first read puts the filter without conditions at the head of the list. The automatic ones go
// in after it, ahead of the filters that follow, so it stays first.
TEST(AutoFilter, StandBehindTheFilterWithoutConditions)
{
    KernelBuilder b(4);
    b.Text("Channel", {"x", "y", "y", "x"});
    b.Fin().ReadUserFilters();
    b.Qrd().Kernel()->AutoFilter = QStringLiteral("Channel");
    b.Fin().AddAutoFilter();
    b.Fin().ReadUserFilters();
    QStringList names;
    for (const TQRDFilter *f : *ProjectFilterList(b))
        names.append(f->Name);
    EXPECT_EQ(names, (QStringList{GlobalStrings.Filter, "x", "y"}));
}

TEST(AutoFilter, ManyValuesKeepTheMostFrequent)
{
    const int values = 120;
    QStringList cells;
    // A value v gets v % 3 + 1 rows, and v77 gets six. That makes 40 values seen three times or
    // more, 40 seen twice and 40 seen once.
    for (int v = 0; v < values; ++v)
        for (int n = 0; n <= (v == 77 ? 5 : v % 3); ++n)
            cells.append(QStringLiteral("v%1").arg(v));
    KernelBuilder b(int(cells.size()));
    b.Text("Client", cells);
    b.Qrd().Kernel()->AutoFilter = QStringLiteral("Client");
    b.Fin().AddAutoFilter();
    TQRDFilters *list = ProjectFilterList(b);
    // Fifty filters at most: the 40 values with three rows or more fill the first places and ten
    // of those seen twice the rest, so a value seen once cannot get in.
    EXPECT_EQ(list->Count(), 50);
    // The most frequent value is among them; values seen once are not.
    EXPECT_NE(list->GetByName(QStringLiteral("v77")), nullptr);
    EXPECT_EQ(list->GetByName(QStringLiteral("v0")), nullptr);
    // Still in the column's order.
    int last = -1;
    for (const TQRDFilter *f : *list) {
        const int v = f->Name.mid(1).toInt();
        // The number after the "v" grows along the column, so strictly rising numbers show that
        // the chosen values were not left in order of frequency and that none comes twice.
        EXPECT_GT(v, last);
        last = v;
    }
}

// A column with a single value offers nothing to choose between, and an unknown column has no
// values. Both requests must leave the project's list empty and not fail.
TEST(AutoFilter, NeedsAColumnWithSeveralValues)
{
    KernelBuilder b(3);
    b.Text("One", {"a", "a", "a"});
    b.Qrd().Kernel()->AutoFilter = QStringLiteral("One");
    b.Fin().AddAutoFilter();
    EXPECT_TRUE(ProjectFilterList(b)->IsEmpty());
    b.Qrd().Kernel()->AutoFilter = QStringLiteral("Missing");
    b.Fin().AddAutoFilter();
    EXPECT_TRUE(ProjectFilterList(b)->IsEmpty());
}

} // namespace
