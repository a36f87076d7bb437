// What the analysis frame tells the main window's ribbon about itself.

#include "FrameFixture.h"

#include "Frames/Analyze/zkKanbanLayout.h"

namespace {

// Compares what the frame reports about periods, bars, robot sets and the selection with the
// project and the kernel behind it. SetUp gives the tests a fresh frame over the sales table, and
// Kernel() returns that frame's own TFinance, so a value written on one side can be read back on
// the other. The frame is released before the base fixture is torn down.
class FrameRibbonTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The base SetUp has to come first: it installs the English strings and the settings
        // callback before MakeFrame loads a project.
        Frame = MakeFrame();
    }
    void TearDown() override
    {
        // The frame goes while the settings callback is still installed, since the base TearDown
        // sets it to null.
        Frame.reset();
        FrameFixture::TearDown();
    }

    TFinance &Kernel() { return *Frame->Fin(); }

    std::unique_ptr<TFrameAnalyze> Frame;
};

TEST_F(FrameRibbonTest, PeriodsAndBarsAreTheProjectsAndTheKernels)
{
    TProject &project = *Frame->Project();
    // The compare period and the bars switch are set on the project, the ratio and the share on
    // the kernel, so the expectations show that the frame gathers from both.
    project.QRD()->ComparePeriod = TComparePeriod::Month;
    project.SetIsBars(true);
    Kernel().SetBarsRatio(TBarsRatio::brSum);
    Kernel().SetIsBarsShare(false);
    const TFramePeriods periods = Frame->Periods();
    EXPECT_EQ(periods.PeriodFast, project.PeriodFast());
    EXPECT_EQ(periods.ComparePeriod, TComparePeriod::Month);
    EXPECT_EQ(periods.IsComparePeriods, Kernel().IsComparePeriods());
    EXPECT_EQ(periods.CurFrom, Kernel().CurPeriodFrom());
    EXPECT_EQ(periods.CurTo, Kernel().CurPeriodTo());
    EXPECT_EQ(periods.BaseFrom, Kernel().BasePeriodFrom());
    EXPECT_EQ(periods.BaseTo, Kernel().BasePeriodTo());
    const TFrameBars bars = Frame->Bars();
    EXPECT_TRUE(bars.IsBars);
    EXPECT_TRUE(bars.IsMoneyUsed);
    EXPECT_EQ(bars.BarsRatio, TBarsRatio::brSum);
    EXPECT_FALSE(bars.IsBarsShare);
    EXPECT_FALSE(Frame->GetIsCRM());
    EXPECT_FALSE(Frame->HasSubKernels());
}

TEST_F(FrameRibbonTest, TheStoredPeriodPresetRecalculatesNothing)
{
    // The bounds are copied before the preset changes, because the kernel returns its present ones
    // later.
    const TDateTime from = Kernel().CurPeriodFrom();
    const TDateTime to = Kernel().CurPeriodTo();
    Frame->SetProjectPeriodFast(TPeriodFast::Week);
    EXPECT_EQ(Frame->Project()->PeriodFast(), TPeriodFast::Week);
    EXPECT_EQ(Kernel().CurPeriodFrom(), from);
    EXPECT_EQ(Kernel().CurPeriodTo(), to);
}

TEST_F(FrameRibbonTest, TheRobotSetsGoToTheKernel)
{
    // The third set stays empty to show that an empty set arrives as empty.
    const TRobotSets sets{{TMarkType::mtSatisfactory}, {TPriorityType::ptOptional}, {}};
    Frame->SetRobotSets(sets);
    EXPECT_EQ(Kernel().MarkTypes, sets.Marks);
    EXPECT_EQ(Kernel().PriorityTypes, sets.Priorities);
    EXPECT_TRUE(Kernel().ReliabilityTypes.IsEmpty());
    EXPECT_EQ(Frame->RobotSets(), sets);
}

TEST_F(FrameRibbonTest, TheSelectionDecidesThePeriodColumnAndTheEditorsParameter)
{
    // The kernel's total stands in the date column.
    Frame->SelectCluster(Kernel().All());
    EXPECT_TRUE(Frame->IsPeriodColumn());
    Frame->SelectParameter(Kernel().ParameterTime());
    EXPECT_TRUE(Frame->IsSelectedParamTime());
    TParameter *manager = Param(Kernel(), QStringLiteral("Manager"));
    ASSERT_NE(manager, nullptr);
    Frame->SelectCluster(FirstClusterOf(manager));
    EXPECT_FALSE(Frame->IsPeriodColumn());
    EXPECT_FALSE(Frame->IsSelectedParamTime());
    EXPECT_EQ(Frame->SelectedParamIndexInDataSet(), manager->IndexInDataSet());
    // With nothing selected the index is -1, which can't be mistaken for a column of the data set.
    Frame->ClearSelection();
    EXPECT_EQ(Frame->SelectedParamIndexInDataSet(), -1);

    const QString ratio = Frame->RatioName();
    ASSERT_FALSE(ratio.isEmpty());
    EXPECT_TRUE(Frame->IsRatioValid(ratio));
    EXPECT_EQ(Frame->FindRatio(ratio), Kernel().FindRatio(ratio));
    EXPECT_FALSE(Frame->IsRatioValid(QStringLiteral("No such ratio")));
}

} // namespace
