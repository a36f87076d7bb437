// The frame's filter decisions over a small project: the filter combo's items, the
// cluster a double click drills into, Back, the search box and the drag of the
// "Others" panel.

#include "FrameFixture.h"

#include "Frames/Analyze/zkDrillDown.h"

namespace {

// Checks the functions that decide what a frame should do about filters, with no frame built: they
// take the kernel or plain values and return a decision. The fixture makes a fresh project for a
// test, and Kernel() reaches its calculation. Filters are first written into the project's code
// and then read by the kernel, so the tests cover both forms. The current filter and the search
// filter stay in the kernel between calls, which makes the order of steps within a test matter.
class DrillDownTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Project = MakeProject();
    }

    TFinance &Kernel() { return *Project->Fin(); }
    // Writes the filter as project code, one column with one segment, and lets ReadUserFilters
    // turn it into the kernel's TFilter, which is what comes back. A test that keeps an earlier
    // result across a second call relies on the re-read leaving that object in place.
    TFilter *AddUserFilter(const QString &AName, const QString &AColumn, const QString &ACluster)
    {
        TQRDFilter *f = Project->QrdFile()->Kernel()->Code()->Filters()->Add();
        f->Name = AName;
        TQRDParameter *c = f->Parameters()->Add();
        c->Name = AColumn;
        c->Segments()->Add()->Name = ACluster;
        Kernel().ReadUserFilters();
        return Kernel().FindUserFilter(AName);
    }
    TCluster *Cluster(const QString &AColumn, const QString &AName)
    {
        for (TCluster *c : Param(Kernel(), AColumn)->Clusters())
            if (c->Name() == AName)
                return c;
        // Null tells that the column has no such cluster, so callers assert the result before
        // using it.
        return nullptr;
    }

    std::unique_ptr<TProject> Project;
};

TEST_F(DrillDownTest, TheFilterComboListsTheTemporaryFilterOnlyWhileItIsCurrent)
{
    EXPECT_EQ(BuildFilterComboItems(Kernel()).Names.value(0), "Without filter");
    TFilter *north = AddUserFilter("North", "Region", "North");
    TFilter *temporary = AddUserFilter(GlobalStrings.TemporaryFilter, "Region", "South");
    ASSERT_TRUE(north && temporary);
    // Taken while no filter is set, so the temporary one is left out. If the list is "Without
    // filter" and "North", its size 2 is also the index at which the temporary filter appears once
    // it is current.
    const QStringList all = BuildFilterComboItems(Kernel()).Names;
    ASSERT_FALSE(all.contains(GlobalStrings.TemporaryFilter)) << all.join(',').toStdString();
    const int northAt = int(all.indexOf("North"));
    ASSERT_GT(northAt, 0);
    const struct
    {
        TFilter *Current;
        bool ListsTemporary;
        int Selected;
    } cases[] = {{nullptr, false, 0}, {north, false, northAt}, {temporary, true, int(all.size())}};
    for (const auto &c : cases) {
        Kernel().SetFilter(c.Current);
        const TFilterComboItems items = BuildFilterComboItems(Kernel());
        EXPECT_EQ(items.Names.contains(GlobalStrings.TemporaryFilter), c.ListsTemporary);
        // Names and Filters run in parallel and Selected indexes both. The sizes are asserted
        // first because the lookup below would otherwise read past the end.
        ASSERT_EQ(items.Names.size(), qsizetype(items.Filters.size()));
        EXPECT_EQ(items.Selected, c.Selected) << (c.Current ? c.Current->Name().toStdString() : "none");
        EXPECT_EQ(items.Filters[std::size_t(items.Selected)], c.Current);
    }
}

TEST_F(DrillDownTest, ADoubleClickDrillsIntoTheSelectionOrTheLanesFirstCluster)
{
    const int manager = ColumnOf(Kernel(), "Manager");
    TCluster *bob = Cluster("Manager", "Bob");
    TParameter *time = Kernel().ParameterTime();
    TCluster *total = nullptr;
    for (TCluster *c : time->Clusters())
        if (c->Name() == GlobalStrings.CurrentPeriod)
            total = c;
    ASSERT_TRUE(bob && total);
    const struct
    {
        const char *Title;
        TCluster *Selected;
        int Col, Row;
        TCluster *Expected;
        bool AddFilter;
    } cases[] = {
        {"the selection", bob, manager, 3, bob, true},
        {"row 0 without a selection", nullptr, manager, 0, Param(Kernel(), "Manager")->Clusters().front(), true},
        {"another row without a selection", nullptr, manager, 2, nullptr, false},
        {"a lane that is none", nullptr, 99, 0, nullptr, false},
        {"the total row", total, 0, 0, total, false},
    };
    for (const auto &c : cases) {
        // A selection wins over the cell: Bob is returned although row 3 is passed. Without one,
        // row 0 falls back to the lane's first cluster, while row 2 or the column 99 gives null.
        const TDrillDown drill = DrillDownOf(Kernel(), c.Selected, c.Col, c.Row);
        EXPECT_EQ(drill.Cluster, c.Expected) << c.Title;
        EXPECT_EQ(drill.AddFilter, c.AddFilter) << c.Title;
    }
}

TEST(DrillDownBack, ReturnsToTheProjectOrTheTabLeft)
{
    const struct
    {
        const char *Project;
        const char *Tab;
        bool Changed;
        TBackStep Expected;
    } cases[] = {
        {"", "", false, TBackStep::None},
        {"/data/Other.qrd", "tbFullPivot", false, TBackStep::OtherProject},
        {"", "tbFullPivot", false, TBackStep::RefillTab},
        {"", "tbFastPivot", false, TBackStep::RestoreTab},
        {"", "tbCrossTable", false, TBackStep::RestoreTab},
        {"", "tbFastPivot", true, TBackStep::RefillTab},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecideBack(QString::fromLatin1(c.Project), QString::fromLatin1(c.Tab), c.Changed), c.Expected)
            << c.Project << " " << c.Tab << " " << c.Changed;
}

TEST_F(DrillDownTest, TheSearchFindsRowsOrStrikesTheTextOut)
{
    // Starts at 7 so that the 0 checked below must have been written by RunSearch.
    int previous = 7;
    TSearchOutcome found = RunSearch(Kernel(), "cyr", previous);
    ASSERT_NE(found.Found, nullptr);
    EXPECT_EQ(found.Found->GetCount(), 1);
    EXPECT_FALSE(found.StruckOut);
    EXPECT_EQ(previous, 0);
    EXPECT_NE(Kernel().FilterTemp(), nullptr);
    // With a search active, an empty box only restores the look: the search stays.
    const TSearchOutcome empty = RunSearch(Kernel(), "", previous);
    EXPECT_EQ(empty.Found, nullptr);
    EXPECT_FALSE(empty.StruckOut);
    EXPECT_NE(Kernel().FilterTemp(), nullptr);
    const TSearchOutcome none = RunSearch(Kernel(), "zzz", previous);
    EXPECT_EQ(none.Found, nullptr);
    EXPECT_TRUE(none.StruckOut);
}

TEST(OthersPanelDrag, OneClusterPerPanelHeight)
{
    // A Y from 0 to Height gives 0, the lower edge included. Further down whole heights count, 80
    // / 25 giving 3; upwards a begun height counts in full, so -5 gives -1 and -30 gives -2. A
    // height of 0 gives 0 instead of a division.
    const struct
    {
        int Y, Height, Delta;
    } cases[] = {{10, 25, 0}, {25, 25, 0}, {30, 25, 1}, {80, 25, 3}, {-5, 25, -1}, {-30, 25, -2}, {40, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(OthersDragDelta(c.Y, c.Height), c.Delta) << c.Y << "/" << c.Height;
}

} // namespace
