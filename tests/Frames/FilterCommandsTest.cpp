// The frame's filter commands: Back from a drill-down into the Ratios view, the filter
// of a ratio, the Code view read back into the project, and adding the selection to
// the project's scoring or rating code.

#include "FrameFixture.h"

#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/zkCodeView.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Drives a whole frame through its handlers and commands, then compares what the frame shows with
// the kernel's filter and the project's code. A filter travels from the code through
// ReadUserFilters into the kernel and through FillFilterList into the combo; the commands tested
// here start from that state or add to the code themselves. Frame, kernel and code are shared by
// the steps of a test, so values to compare with are taken before the command runs. Applying text
// from the Code view replaces the code object, and for that reason Code() is asked anew after it.
class FilterCommandsTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Frame = MakeFrame();
    }

    TFinance &Kernel() { return *Frame->Fin(); }
    // Fetched from the project at each call: a reference kept from before an apply would not be
    // the project's code any more.
    TQRDCode &Code() { return *Frame->Project()->QrdFile()->Code(); }
    // A user filter of the project, read by the kernel.
    void AddUserFilter(const QString &AName, const QString &AColumn, const QString &ACluster)
    {
        TQRDFilter *f = Code().Filters()->Add();
        f->Name = AName;
        TQRDParameter *c = f->Parameters()->Add();
        c->Name = AColumn;
        c->Segments()->Add()->Name = ACluster;
        // The filter has to be complete before the kernel reads it, and the combo is refilled last
        // so that findText can find the new name.
        Kernel().ReadUserFilters();
        Frame->FillFilterList();
    }
    TCluster *Cluster(const QString &AColumn, const QString &AName)
    {
        for (TCluster *c : Param(Kernel(), AColumn)->Clusters())
            if (c->Name() == AName)
                return c;
        // Null when the lane has no cluster of that name, for instance after a filter has removed
        // it.
        return nullptr;
    }
    void ShowRatios(const QString &AParameter)
    {
        // The lane is set before the tab is opened, so the view comes up with the lane the test
        // asks for.
        Frame->SetRatiosParameter(Param(Kernel(), AParameter));
        Frame->SetActiveViewTab(QStringLiteral("tbFastPivot"));
    }
    QStringList RatiosRows() const
    {
        // Titles stand in row order, so indexOf gives the row to pass to sgFastPivotDblClick. That
        // handler takes the row first, while the sgAnalysis handlers take the column first.
        QStringList titles;
        for (const TRatiosLine &line : Frame->RatiosLayout().Rows)
            titles << line.Title;
        return titles;
    }
    // With no message recorded, Ui.Last gives an entry with an empty Kind, which the tests use to
    // prove that nothing was said.
    QString LastMessage() const { return Ui.Last("message").Text; }

    std::unique_ptr<TFrameAnalyze> Frame;
};

// ---- Back ----

TEST_F(FilterCommandsTest, BackToTheRatiosViewWithoutAFilterChangeShowsTheSameTableUnfilled)
{
    AddUserFilter("North", "Region", "North");
    ShowRatios("Manager");
    const QStringList rows = RatiosRows();
    // The counter tells a table that was kept from one filled again with equal rows; comparing the
    // titles alone could not.
    const int fills = Frame->RatiosFills();
    const int item = Frame->FilterCombo()->currentIndex();
    const std::size_t filtered = Kernel().InitialDataFiltered().size();
    Frame->sgFastPivotDblClick(int(rows.indexOf("Ann")), 0);
    ASSERT_EQ(Frame->ActiveViewTab(), "tbData");
    // Guards the test's own premise: if the drill-down did not narrow the rows, the equal size
    // after Back would prove nothing.
    ASSERT_LT(Kernel().InitialDataFiltered().size(), filtered);
    Frame->bBackClick();
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    EXPECT_EQ(Frame->RatiosFills(), fills);
    EXPECT_EQ(RatiosRows(), rows);
    EXPECT_EQ(Frame->FilterCombo()->currentIndex(), item);
    EXPECT_EQ(Frame->FilterCombo()->findText(GlobalStrings.TemporaryFilter), -1);
    EXPECT_FALSE(Frame->BackButton()->isVisibleTo(Frame.get()));
    // The kernel's rows are those before the drill-down.
    EXPECT_EQ(Kernel().FilterTemp(), nullptr);
    // The temporary filter must be gone from the project's code as well as from the kernel, or it
    // would stay among the user's filters.
    EXPECT_EQ(Code().Filters()->GetByName(GlobalStrings.TemporaryFilter), nullptr);
    EXPECT_EQ(Kernel().InitialDataFiltered().size(), filtered);
}

TEST_F(FilterCommandsTest, BackAfterAnotherFilterWasChosenFillsTheTableWithIt)
{
    AddUserFilter("North", "Region", "North");
    ShowRatios("Manager");
    const int fills = Frame->RatiosFills();
    Frame->sgFastPivotDblClick(int(RatiosRows().indexOf("Ann")), 0);
    ASSERT_EQ(Frame->ActiveViewTab(), "tbData");
    // Choosing a filter while drilled down sets BackChanged, and DecideBack then answers RefillTab
    // for "tbFastPivot" where it would otherwise answer RestoreTab.
    Frame->FilterCombo()->setCurrentIndex(Frame->FilterCombo()->findText("North"));
    EXPECT_TRUE(Frame->BackChanged());
    Frame->bBackClick();
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    // Asks for at least one more fill and leaves the exact number open.
    EXPECT_GT(Frame->RatiosFills(), fills);
    ASSERT_NE(Kernel().Filter(), nullptr);
    EXPECT_EQ(Kernel().Filter()->Name(), "North");
    // Cyrill sold in the West only.
    EXPECT_FALSE(RatiosRows().contains("Cyrill"));
    EXPECT_EQ(Frame->FilterCombo()->currentText(), "North");
}

TEST_F(FilterCommandsTest, BackInAFrameReachedFromAnotherProjectGoesToThatProjectsTab)
{
    Frame->SetBackProj("/work/Other.qrd");
    Frame->bBackClick();
    EXPECT_EQ(Host.ActivatedTabs, QStringList{"/work/Other.qrd"});
    EXPECT_TRUE(Frame->BackProj().isEmpty());
    // The first Back used up the project to return to, so the second finds nothing to do and the
    // host's list keeps its single entry.
    Frame->bBackClick();
    EXPECT_EQ(Host.ActivatedTabs.size(), 1);
}

TEST_F(FilterCommandsTest, LeavingTheDataTabGivesTheDataViewTheRowsOfTheCurrentFilterBack)
{
    const std::size_t all = Kernel().InitialDataFiltered().size();
    // The cell is selected before the double click, as the first press of a real one does, because
    // the drill-down goes by the selection.
    Frame->sgAnalysisSelectCell(ColumnOf(Kernel(), "Manager"), 0);
    Frame->sgAnalysisCellDblClick(ColumnOf(Kernel(), "Manager"), 0);
    ASSERT_EQ(Frame->ActiveViewTab(), "tbData");
    ASSERT_LT(Kernel().InitialDataFiltered().size(), all);
    // Leaving the Data tab is what drops the temporary filter. Coming back then has to show the
    // full number of rows taken at the start, not the drilled ones.
    Frame->SetActiveViewTab(QStringLiteral("tbFullPivot"));
    Frame->SetActiveViewTab(QStringLiteral("tbData"));
    EXPECT_EQ(Kernel().FilterTemp(), nullptr);
    EXPECT_EQ(Frame->DataGrid()->model()->rowCount(), int(all));
}

TEST_F(FilterCommandsTest, TheFilterOfTheRatioUnderTheMouseBecomesTheCurrentFilter)
{
    AddUserFilter("North", "Region", "North");
    TQRDRatio *q = Code().CustomRatios()->Add();
    q->Name = "North count";
    q->RatioType = TRatioType::Count;
    q->Filter = "North";
    // Makes the kernel take over the new ratio. The filter it names was added first, and the
    // Ratios view is opened afterwards so that it has a column for it.
    Kernel().UpdateCode();
    ShowRatios("Manager");
    // The mouse has not been over a column yet, so the command has no ratio to take a filter from
    // and must leave the kernel without one.
    Frame->DoFilterFromRatio();
    EXPECT_EQ(Kernel().Filter(), nullptr);
    // The column is looked up by ratio name since its place depends on the other ratios; -1 is
    // caught by the assertion before it reaches the mouse handler.
    int column = -1;
    for (std::size_t i = 0; i < Frame->RatiosLayout().Columns.size(); ++i)
        if (Frame->RatiosLayout().Columns[i].RatioName == "North count")
            column = int(i);
    ASSERT_GE(column, 0);
    Frame->sgFastPivotMouseMove(0, column);
    Frame->DoFilterFromRatio();
    ASSERT_NE(Kernel().Filter(), nullptr);
    EXPECT_EQ(Kernel().Filter()->Name(), "North");
    EXPECT_EQ(Frame->FilterCombo()->currentText(), "North");
}

// ---- The Code view ----

TEST_F(FilterCommandsTest, AppliedCodeWarnsOfRatiosThatWillNotShow)
{
    // The text marks its line break with "#13", which CodeWarnings turns into a real one. The
    // expected text gets the same treatment, and the last check of the loop makes sure that no
    // mark is left over.
    const QString sumWarning = QString(GlobalStrings.RatioSumWillBeHidden1).replace("#13", "\n");
    // A sum or average ratio warns when there is no money column, a base or trend period when
    // nothing is compared. Upper and lower case are alike: "AVERAGE" and "trend" count too.
    const struct
    {
        const char *Text;
        bool HasMoney;
        bool Comparing;
        bool SumWarning;
        bool TrendWarning;
    } cases[] = {
        {R"(<Ratio RatioType="Sum"/>)", false, false, true, false},
        {R"(<Ratio RatioType="AVERAGE"/>)", false, true, true, false},
        {R"(<Ratio RatioType="Sum"/>)", true, false, false, false},
        {R"(<Ratio RatioPeriod="Base"/>)", true, false, false, true},
        {R"(<Ratio RatioPeriod="trend"/>)", true, false, false, true},
        {R"(<Ratio RatioPeriod="Base"/>)", true, true, false, false},
        // Only the quoted word counts.
        {R"(<Ratio Name="Base sum"/>)", false, false, false, false},
    };
    for (const auto &c : cases) {
        const QString warnings = CodeWarnings(QString::fromUtf8(c.Text), c.HasMoney, c.Comparing);
        EXPECT_EQ(warnings.contains(sumWarning), c.SumWarning) << c.Text;
        EXPECT_EQ(warnings.contains(GlobalStrings.RatioTrendWillBeHidden), c.TrendWarning) << c.Text;
        EXPECT_FALSE(warnings.contains("#13")) << c.Text;
    }
}

TEST_F(FilterCommandsTest, CodeShownInTheMemoIsReadBackIntoTheKernel)
{
    EXPECT_TRUE(Frame->CodeMemo()->toPlainText().startsWith("<code>"));
    EXPECT_TRUE(Frame->CodeMemo()->toPlainText().contains(GlobalStrings.CodeHint));
    AddUserFilter("North", "Region", "North");
    // The memo was filled before the filter was added, so it has to be filled again to show it.
    Frame->CodeInit();
    const QString shown = Frame->CodeMemo()->toPlainText();
    EXPECT_TRUE(shown.contains(R"(Name="North")")) << shown.toStdString();
    // Kept for its address alone, to see the object replaced; it must not be read after the apply.
    const TQRDCode *before = &Code();
    Frame->CodeMemo()->setPlainText(QString(shown).replace(R"(Name="North")", R"(Name="Northern")"));
    // Goes through the real button, so its connection to the handler is tested along with the
    // apply.
    Frame->findChild<QPushButton *>("bCodeApply")->click();
    EXPECT_NE(&Code(), before);
    EXPECT_NE(Kernel().FindUserFilter("Northern"), nullptr);
    EXPECT_EQ(Kernel().FindUserFilter("North"), nullptr);
    EXPECT_NE(Frame->FilterCombo()->findText("Northern"), -1);
    // The sales table has an amount column and no comparison: nothing to warn of.
    EXPECT_EQ(Ui.Last("message").Kind, "");
}

TEST_F(FilterCommandsTest, InvalidCodeLeavesTheCodeAsItWasAndTellsWhy)
{
    AddUserFilter("North", "Region", "North");
    const TQRDCode *before = &Code();
    // In turn: a tag closed in the wrong order, an entity that XML does not define by itself,
    // plain text, and nothing at all.
    for (const char *text : {"<code><Filters></code>", "<code>&nbsp;</code>", "not xml", ""}) {
        // Cleared for each text, so that the message found below belongs to this apply and not to
        // the one before.
        Ui.Calls.clear();
        Frame->CodeMemo()->setPlainText(QString::fromUtf8(text));
        Frame->bCodeApplyClick();
        EXPECT_EQ(&Code(), before) << text;
        EXPECT_NE(Kernel().FindUserFilter("North"), nullptr) << text;
        EXPECT_EQ(Ui.Last("message").Type, TMsgDlgType::mtError) << text;
        EXPECT_FALSE(LastMessage().isEmpty()) << text;
    }
    // The memo is held to the bounds of a project file.
    TQrdBounds bounds;
    // The nesting code, Filters, Filter, Parameters is 4 levels deep and breaks a limit of 3,
    // while the default bounds accept the same text.
    bounds.MaxDepth = 3;
    const QString deep = "<code><Filters><Filter Name=\"A\"><Parameters/></Filter></Filters></code>";
    EXPECT_THROW(CodeFromText(deep, bounds), EXmlInvalid);
    EXPECT_EQ(CodeFromText(deep)->Filters()->Count(), 1);
}

// ---- Scoring and rating ----

TEST_F(FilterCommandsTest, AddingToTheRatingTwiceSaysAlreadyAdded)
{
    const struct
    {
        const char *Case;
        bool Cluster;
        int Points;
    } cases[] = {{"a column", false, 5}, {"a cluster", true, 7}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        // Used twice per case because AddToRating changes the selection when it finishes.
        const auto select = [&] {
            if (c.Cluster)
                Frame->SelectCluster(Cluster("Region", "South"));
            else
                Frame->SelectParameter(Param(Kernel(), "Region"));
        };
        select();
        // Serves as the index of the new filter too: elements count from 0, so with 2 filters
        // before, the added one is Elements(2).
        const int before = Code().Filters()->Count();
        Ui.Calls.clear();
        Frame->AddToRating();
        ASSERT_EQ(Code().Filters()->Count(), before + 1);
        const TQRDFilter *added = Code().Filters()->Elements(before);
        EXPECT_EQ(added->Name, c.Cluster ? "South" : "Region");
        EXPECT_EQ(added->Scoring()->Points, c.Points);
        const TQRDParameter *condition = added->Parameters()->First();
        EXPECT_EQ(condition->Name, "Region");
        // A column is rated by being filled, with no segments; a cluster is rated by its name as
        // the one segment, with no special condition.
        EXPECT_EQ(condition->Condition, c.Cluster ? TCondition::None : TCondition::NotEmpty);
        EXPECT_EQ(condition->Segments()->Count(), c.Cluster ? 1 : 0);
        EXPECT_NE(Kernel().FindUserFilter(added->Name), nullptr);
        EXPECT_EQ(Ui.Last("message").Kind, "");
        // The command ends by applying the current view, which brings back its own
        // selection: the same one is chosen again.
        select();
        Frame->AddToRating();
        EXPECT_EQ(Code().Filters()->Count(), before + 1);
        EXPECT_EQ(LastMessage(), GlobalStrings.AlreadyAdded);
    }
}

TEST_F(FilterCommandsTest, AddingToTheScoringNeedsAScoringRatio)
{
    const int before = Code().Filters()->Count();
    Frame->SelectCluster(Cluster("Manager", "Bob"));
    // Without a scoring ratio the command does nothing and says nothing. The rest of the test
    // therefore calls AddToScoringCode directly and hands it the Count ratio.
    Frame->AddToScoring();
    EXPECT_EQ(Code().Filters()->Count(), before);
    EXPECT_EQ(Ui.Last("message").Kind, "");

    TRatio *count = Kernel().RatioByType(TRatioType::Count);
    TCluster *bob = Cluster("Manager", "Bob");
    ASSERT_EQ(AddToScoringCode(Code(), bob, count), TAddToCode::Added);
    const TQRDFilter *added = Code().Filters()->Elements(before);
    EXPECT_EQ(added->Name, "Bob");
    EXPECT_EQ(added->Scoring()->Probability, bob->CalculateRatioAsDouble(count));
    EXPECT_EQ(added->Scoring()->ProbabilityWeight, 40);
    EXPECT_EQ(added->Parameters()->First()->Segments()->First()->Name, "Bob");
    EXPECT_EQ(AddToScoringCode(Code(), bob, count), TAddToCode::AlreadyAdded);
    // Bob is already in the code here, so getting Nothing and not AlreadyAdded shows that a
    // missing ratio is decided first.
    EXPECT_EQ(AddToScoringCode(Code(), bob, nullptr), TAddToCode::Nothing);
}

} // namespace
