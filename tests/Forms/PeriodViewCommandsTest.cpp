// The window's period, comparison, bar-type and saved-view commands over real
// analysis frames of small in-memory tables.

#include "Frames/FrameFixture.h"
#include "ShellFixture.h"

#include "Controls/zkDateEdit.h"
#include "Forms/zkViewNames.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/fmSelectView.h"
#include "Kernel/KernelFin.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <set>

namespace {

// Drives the main window's period, comparison, bar and saved-view actions by name and checks what
// they leave in the kernel, the project, the ribbon and the tabs. The fixture builds each project
// from nine sales rows held in memory, puts its frame into a new current tab and counts every
// refill that passes through the frame's update callback. A clock fixed at 15 May 2024 makes the
// dates set by the presets predictable. The saved-view tests build on the same fixture and add
// named views. Tests that type dates show and activate the window first.
TDateTime Day(int AYear, int AMonth, int ADay)
{
    return FromQDate(QDate(AYear, AMonth, ADay));
}

// Dates of April and May 2024.
TGridArray SalesTable()
{
    // Four rows fall in April and five in May. The first record is of 3 April and the last of 15
    // May, the day of the fixed clock; several tests count on these limits.
    TGridArray data;
    data.append({"Date", "Manager", "Amount"});
    const char *rows[][3] = {
        {"2024-04-03", "Bob", "40"},  {"2024-04-12", "Cyrill", "300"}, {"2024-04-20", "Ann", "60"},
        {"2024-04-28", "Dora", "95"}, {"2024-05-02", "Bob", "20"},     {"2024-05-09", "Ann", "65"},
        {"2024-05-10", "Bob", "75"},  {"2024-05-13", "Ann", "250"},    {"2024-05-15", "Dora", "30"}};
    for (const auto &row : rows)
        data.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2])});
    return data;
}

class PeriodViewCommandsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // Stands in for the settings dialog, which would otherwise wait for a user, by accepting
        // what is offered.
        TProject::SetSettingsDialog([](TFinance *AFin, bool) { return AcceptOfferedSettings(AFin); });
        OpenWindow();
    }
    void TearDown() override
    {
        // Resetting the window drops its frames while the fixture's clock and refill counter,
        // which they refer to, still exist.
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    // A frame in a new tab (made the current one) over the table, its refills counted.
    TFrameAnalyze *OpenFrame(const QString &AName = QStringLiteral("Sales.mem"), const TGridArray &AData = SalesTable())
    {
        auto document = std::make_shared<TMemoryDocument>();
        document->SetData(AData);
        document->SetFullPath(AName);
        auto project = std::make_unique<TProject>();
        // Set before the document is added and the finance calculated, so that the first
        // calculation already takes 15 May 2024 as today. The kernel gets the address of the
        // fixture's member, not a clock of its own.
        project->Fin()->SetClock(&Clock);
        project->AddDocument(document);
        // An EXPECT, since a fatal assertion cannot be used in a function that returns a value.
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        // The window is the parent and so owns the frame; the tests hold plain pointers that end
        // with its tab.
        auto *frame = new TFrameAnalyze(Window.get());
        frame->resize(1000, 600);
        // Installed before the project is handed over, so the first fill can be counted too. The
        // call is passed on to the window, as the commands rely on its update; the counter only
        // listens in. Tests that need exact numbers clear the counter after opening their frames.
        frame->SetOnUpdate([this](IAnalysisFrame *AFrame) {
            ++Refills[AFrame];
            Window->DoUpdateValues(AFrame);
        });
        frame->AddNewProject(std::move(project));
        Window->InsertDocumentTab(frame);
        return frame;
    }

    static void Link(TFrameAnalyze *AMain, TFrameAnalyze *ASub)
    {
        // The link is entered on both sides: the main project lists the sub-project, and the
        // sub-project knows where it is used.
        AMain->Fin()->SubFins().push_back(ASub->Fin());
        ASub->Fin()->UsedInFins().push_back(AMain->Fin());
    }

    QAction *A(const char *AName) const { return Window->Action(QLatin1String(AName)); }
    template <typename T = QWidget>
    T *W(const char *AName) const
    {
        // The search starts at the ribbon's layout and not at the window, because a frame can hold
        // a child of the same name, as with "pbChartPeriods". A name that is not there gives null.
        return Window->findChild<QWidget *>(QStringLiteral("Layout1"))->findChild<T *>(QLatin1String(AName));
    }
    TDateEditEmpty *Edit(const char *AName) const { return W<TDateEditEmpty>(AName); }

    // Types the date (0: empties the edit) and releases Enter in it, the focus kept.
    void Type(const char *AName, TDateTime ADate)
    {
        TDateEditEmpty *edit = Edit(AName);
        edit->setFocus();
        // 0 stands for no date; other values are written in the format the edit reads back.
        edit->setText(ADate == 0 ? QString() : DateToStr(ADate));
        QTest::keyClick(edit, Qt::Key_Return);
    }

    void ShowWindow()
    {
        Window->show();
        Window->activateWindow();
        // Typing needs the keyboard focus, which only an active window can give. A failure here
        // ends this helper, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
    }

    // Keyed by frame; one that was never refilled reads as 0.
    QHash<IAnalysisFrame *, int> Refills;
    // The time of day is not midnight, so an end taken from the clock may carry 14:00; the tests
    // compare such ends through DateOf.
    TFixedKernelClock Clock{EncodeDateTime(2024, 5, 15, 14, 0, 0)};
};

// --- Periods and comparison ---

TEST_F(PeriodViewCommandsTest, CompareTakesLast28DaysWhenTheBasePeriodHoldsNoRecord)
{
    struct Case
    {
        const char *Name;
        // Base end before the first record (2024-04-03), or within the data.
        bool BaseBeforeData;
        TComparePeriod Expected;
        // Null where no preset action is expected to be checked.
        const char *Checked;
    };
    const Case cases[] = {
        {"empty base", true, TComparePeriod::days28, "acCompare28days"},
        {"base with data", false, TComparePeriod::Custom, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case opens a frame of its own, which becomes the current one, so the settings of
        // the case before do not matter.
        TFrameAnalyze *frame = OpenFrame();
        TFinance &fin = *frame->Fin();
        ASSERT_FALSE(fin.IsComparePeriods());
        if (c.BaseBeforeData) {
            fin.SetBasePeriodFrom(Day(2024, 3, 1));
            // One day before the first record, so the base period is certain to hold none.
            fin.SetBasePeriodTo(Day(2024, 4, 2));
        } else {
            fin.SetBasePeriodFrom(Day(2024, 4, 1));
            fin.SetBasePeriodTo(Day(2024, 4, 30));
            // Set by hand, so that the expected Custom shows the command left the choice alone.
            frame->Project()->QRD()->ComparePeriod = TComparePeriod::Custom;
        }
        A("acCompareRibbon")->trigger();
        EXPECT_TRUE(fin.IsComparePeriods());
        EXPECT_TRUE(A("acCompareRibbon")->isChecked());
        // Turning the comparison on keeps the base period if it has records; if not, it falls back
        // to the 28-day preset, which has something to compare.
        EXPECT_EQ(frame->Project()->ComparePeriod(), c.Expected);
        if (c.Checked) {
            EXPECT_TRUE(A(c.Checked)->isChecked());
            EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::s1TrendByCount, "sbPopupMenu"}));
            EXPECT_EQ(DateOf(fin.CurPeriodTo()), Day(2024, 5, 15));
            // The current 28 days run from 18 April to 15 May, and the base period ends the day
            // before, on 17 April.
            EXPECT_EQ(DateOf(fin.BasePeriodTo()), Day(2024, 4, 17));
        } else {
            // April holds records, so the base period stays as it was set.
            EXPECT_EQ(fin.BasePeriodTo(), Day(2024, 4, 30));
        }
        EXPECT_TRUE(W("recBaseError")->isHidden());
        EXPECT_TRUE(frame->NeedSave());
        EXPECT_TRUE(frame->BackChanged());
        // Off again: the chart leaves its comparison style.
        A("acCompareRibbon")->trigger();
        // The same action switches the comparison off again, which also shows that it is a toggle.
        EXPECT_FALSE(fin.IsComparePeriods());
        EXPECT_FALSE(A("acCompareRibbon")->isChecked());
    }
}

TEST_F(PeriodViewCommandsTest, TypedCurrentPeriodIsRefusedWhileItsStartLiesAfterItsEnd)
{
    ShowWindow();
    TFrameAnalyze *frame = OpenFrame();
    TFinance &fin = *frame->Fin();
    // The month preset runs from the first of the month to the clock's day, not to the month's
    // end.
    A("acMonthRibbon")->trigger();
    ASSERT_EQ(DateOf(fin.CurPeriodFrom()), Day(2024, 5, 1));
    ASSERT_EQ(DateOf(fin.CurPeriodTo()), Day(2024, 5, 15));
    // Kept whole, with any time of day, so the checks after the refusal are exact.
    const TDateTime from = fin.CurPeriodFrom();
    const TDateTime to = fin.CurPeriodTo();
    const TComparePeriod compare = frame->Project()->ComparePeriod();
    const int refills = Refills[frame];

    Window->SetHideMenu(false);
    // An end of 20 April lies before the start of 1 May. The edit keeps the date and the error
    // mark appears, but kernel, preset and view stay as they were.
    Type("deCurPeriodTo", Day(2024, 4, 20));
    // Kept beside the test binary for a look.
    W("rgPeriods")->grab().save(TestImagePath(QStringLiteral("periods-error.png")));
    EXPECT_FALSE(W("recCurError")->isHidden());
    EXPECT_TRUE(W("recBaseError")->isHidden());
    EXPECT_EQ(fin.CurPeriodFrom(), from);
    EXPECT_EQ(fin.CurPeriodTo(), to);
    EXPECT_EQ(frame->Project()->ComparePeriod(), compare);
    // A refused date must not cost a recalculation.
    EXPECT_EQ(Refills[frame], refills);

    // The start now lies before the 20 April still waiting in the other edit, so both dates reach
    // the kernel together and the preset turns to Custom.
    Type("deCurPeriodFrom", Day(2024, 4, 10));
    EXPECT_TRUE(W("recCurError")->isHidden());
    EXPECT_EQ(fin.CurPeriodFrom(), Day(2024, 4, 10));
    EXPECT_EQ(fin.CurPeriodTo(), Day(2024, 4, 20));
    EXPECT_EQ(frame->Project()->ComparePeriod(), TComparePeriod::Custom);
    EXPECT_GT(Refills[frame], refills);
    // The rows of the new period are current.
    int current = 0;
    // Each matching row adds 1. Between 10 and 20 April lie the rows of the 12th and the 20th,
    // hence 2.
    for (const TTimon *t : fin.Timons())
        current += t->Period == TPeriodType::ptCurrent;
    EXPECT_EQ(current, 2);
}

TEST_F(PeriodViewCommandsTest, ComparingWithAnEmptyBaseDateMarksTheBasePair)
{
    ShowWindow();
    TFrameAnalyze *frame = OpenFrame();
    TFinance &fin = *frame->Fin();
    // A comparison preset fills the base dates, so there is a valid pair to fall back on when one
    // edit is emptied.
    A("acCompareCurMonthSameLastMonth")->trigger();
    ASSERT_TRUE(fin.IsComparePeriods());
    const TDateTime baseFrom = fin.BasePeriodFrom();
    const TDateTime baseTo = fin.BasePeriodTo();
    ASSERT_NE(baseFrom, 0);
    EXPECT_TRUE(A("acCompareCurMonthSameLastMonth")->isChecked());

    // Emptying the date marks the base pair and leaves the edit empty. The kernel keeps its old
    // dates and the project its Month preset, so the analysis never runs with half a period.
    Type("deBasePeriodFrom", 0);
    EXPECT_TRUE(Edit("deBasePeriodFrom")->IsEmpty());
    EXPECT_FALSE(W("recBaseError")->isHidden());
    EXPECT_EQ(fin.BasePeriodFrom(), baseFrom);
    EXPECT_EQ(fin.BasePeriodTo(), baseTo);
    EXPECT_EQ(frame->Project()->ComparePeriod(), TComparePeriod::Month);

    // A valid date clears the mark, goes to the kernel and turns the preset into Custom.
    Type("deBasePeriodFrom", Day(2024, 4, 5));
    EXPECT_TRUE(W("recBaseError")->isHidden());
    EXPECT_EQ(fin.BasePeriodFrom(), Day(2024, 4, 5));
    EXPECT_EQ(frame->Project()->ComparePeriod(), TComparePeriod::Custom);
}

TEST_F(PeriodViewCommandsTest, LinkedSubProjectFollowsThePresetAndItsTabIsRefilledOnce)
{
    struct Case
    {
        const char *Action;
        TPeriodFast PeriodFast;
        TComparePeriod Compare;
        bool Comparing;
    };
    // One preset without and one with comparison: the first sets the fast period and leaves the
    // comparison at Previous, the second sets the comparison and turns the fast period to Custom.
    const Case cases[] = {
        {"acMonthRibbon", TPeriodFast::Month, TComparePeriod::Previous, false},
        {"acCompareCurWeekSameLastWeek", TPeriodFast::Custom, TComparePeriod::Week, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Action);
        TFrameAnalyze *sub = OpenFrame(QStringLiteral("Sub.mem"));
        TFrameAnalyze *other = OpenFrame(QStringLiteral("Other.mem"));
        // Opened last, so it is the current project the action works on; the one in the middle
        // stays unlinked as a control.
        TFrameAnalyze *main = OpenFrame(QStringLiteral("Main.mem"));
        Link(main, sub);
        // Linked twice, by two ratios: still one refill.
        main->Fin()->SubFins().push_back(sub->Fin());
        // Opening and linking had their own refills; from here only those of the action count.
        Refills.clear();

        A(c.Action)->trigger();
        EXPECT_EQ(Window->CurFrame(), main);
        EXPECT_EQ(sub->Project()->PeriodFast(), c.PeriodFast);
        EXPECT_EQ(sub->Project()->ComparePeriod(), c.Compare);
        EXPECT_EQ(sub->Fin()->IsComparePeriods(), c.Comparing);
        // The sub-project gets the main project's dates, so that ratios between the two cover the
        // same period.
        EXPECT_EQ(sub->Fin()->CurPeriodFrom(), main->Fin()->CurPeriodFrom());
        EXPECT_EQ(sub->Fin()->CurPeriodTo(), main->Fin()->CurPeriodTo());
        EXPECT_EQ(sub->Fin()->BasePeriodFrom(), main->Fin()->BasePeriodFrom());
        // The sub-project stands twice in the list, so a plain walk over the links would refill it
        // twice.
        EXPECT_EQ(Refills.value(sub), 1);
        EXPECT_EQ(Refills.value(other), 0);
        // Only a lower limit, as the current frame may be refilled more than once.
        EXPECT_GE(Refills.value(main), 1);
        // Writing the new dates into the edits typed nothing.
        EXPECT_EQ(main->Project()->ComparePeriod(), c.Compare);
        EXPECT_TRUE(main->NeedSave());
        // The next case opens three tabs of its own and must not find these.
        for (TTabItemClose *tab : Window->DocumentTabs())
            Window->CloseAnalyzeTab(tab);
    }
}

TEST_F(PeriodViewCommandsTest, TypedDatesGoToTheLinkedSubProjectsToo)
{
    ShowWindow();
    TFrameAnalyze *sub = OpenFrame(QStringLiteral("Sub.mem"));
    TFrameAnalyze *main = OpenFrame(QStringLiteral("Main.mem"));
    Link(main, sub);
    Refills.clear();
    // Only the start is typed; the end sent to the sub-project is the one the main project already
    // has.
    Type("deCurPeriodFrom", Day(2024, 4, 1));
    EXPECT_EQ(main->Fin()->CurPeriodFrom(), Day(2024, 4, 1));
    EXPECT_EQ(sub->Fin()->CurPeriodFrom(), Day(2024, 4, 1));
    EXPECT_EQ(sub->Fin()->CurPeriodTo(), main->Fin()->CurPeriodTo());
    // Typing a date makes the sub-project's comparison Custom as well, just as in the current
    // project.
    EXPECT_EQ(sub->Project()->ComparePeriod(), TComparePeriod::Custom);
    // Once with the dates, once with the current project's recalculation.
    EXPECT_EQ(Refills.value(sub), 2);
}

TEST_F(PeriodViewCommandsTest, PeriodColumnToggleAddsAndRemovesTheColumn)
{
    TFrameAnalyze *frame = OpenFrame();
    TFinance &fin = *frame->Fin();
    const std::size_t columns = fin.Parameters().size();
    // Remembered because the selection must go back to the first lane once the added column is
    // gone.
    TParameter *first = fin.Parameters().front();

    A("acMonthsClusters")->trigger();
    ASSERT_EQ(fin.Parameters().size(), columns + 1);
    // The added column becomes the selected one, which is how the test gets hold of it.
    TParameter *months = frame->SelectedParam();
    ASSERT_NE(months, nullptr);
    EXPECT_EQ(months->PeriodClustersType(), TPeriodClustersType::Months);
    EXPECT_TRUE(A("acMonthsClusters")->isChecked());
    // Each kind of period column has its own check mark; adding months must not tick days.
    EXPECT_FALSE(A("acDaysClusters")->isChecked());

    // Triggering the same action again takes the column out, so the number of lanes is back where
    // it began.
    A("acMonthsClusters")->trigger();
    EXPECT_EQ(fin.Parameters().size(), columns);
    EXPECT_FALSE(frame->HasPeriodClusters(TPeriodClustersType::Months));
    EXPECT_EQ(frame->SelectedParam(), first);
    EXPECT_FALSE(A("acMonthsClusters")->isChecked());
}

TEST_F(PeriodViewCommandsTest, BarTypesAreExclusiveAndNameTheChartPeriodsButtons)
{
    TFrameAnalyze *frame = OpenFrame();
    // There are two buttons of this name, one in the ribbon and one in the frame. Both have to
    // follow the bar type, so each is looked up from its own parent.
    auto *ribbonButton = W<QToolButton>("pbChartPeriods");
    auto *frameButton = frame->findChild<QToolButton *>(QStringLiteral("pbChartPeriods"));
    ASSERT_NE(frameButton, nullptr);
    const std::pair<const char *, TBarType> types[] = {{"acWeek", TBarType::Week},
                                                       {"acAutomatic", TBarType::Auto},
                                                       {"acYear", TBarType::Year},
                                                       {"acDay", TBarType::Day},
                                                       {"acMonth", TBarType::Month}};
    // All types are set on one frame in turn, so each step also shows that the previous check mark
    // goes away.
    for (const auto &[name, type] : types) {
        SCOPED_TRACE(name);
        A(name)->trigger();
        EXPECT_EQ(frame->BarType(), type);
        for (const QString &other : RibbonCommands::ChartBarTypes)
            EXPECT_EQ(Window->Action(other)->isChecked(), other == QLatin1String(name)) << other.toStdString();
        EXPECT_EQ(ribbonButton->text(), A(name)->text());
        EXPECT_EQ(frameButton->text(), A(name)->text());
        // Icons cannot be compared directly, so they are drawn at 16 pixels and compared as
        // images.
        const QImage expected = A(name)->icon().pixmap(16).toImage();
        EXPECT_EQ(ribbonButton->icon().pixmap(16).toImage(), expected);
        EXPECT_EQ(frameButton->icon().pixmap(16).toImage(), expected);
    }
    frameButton->parentWidget()->grab().save(TestImagePath(QStringLiteral("chart-periods-button.png")));
}

TEST_F(PeriodViewCommandsTest, BarSwitchesChangeTheKernelAndRecalculate)
{
    TFrameAnalyze *frame = OpenFrame();
    TFinance &fin = *frame->Fin();
    // Cleared first, so that the flag seen after the switch can only come from the switch.
    frame->SetNeedSave(false);
    A("acBarOnOff")->trigger();
    EXPECT_TRUE(frame->Project()->IsBars());
    EXPECT_TRUE(A("acBarOnOff")->isChecked());
    EXPECT_TRUE(frame->NeedSave());
    A("acBarsSum")->trigger();
    EXPECT_EQ(fin.BarsRatio(), TBarsRatio::brSum);
    EXPECT_TRUE(A("acBarsSum")->isChecked());
    A("acBarsCount")->trigger();
    EXPECT_EQ(fin.BarsRatio(), TBarsRatio::brCount);
    // Alloc and Share are the two states of one kernel flag: the first clears it, the second sets
    // it.
    A("acBarsAlloc")->trigger();
    EXPECT_FALSE(fin.IsBarsShare());
    EXPECT_TRUE(A("acBarsAlloc")->isChecked());
    A("acBarsShare")->trigger();
    EXPECT_TRUE(fin.IsBarsShare());
    // The second trigger switches the bars off again.
    A("acBarOnOff")->trigger();
    EXPECT_FALSE(frame->Project()->IsBars());
}

// --- Saved views ---

TEST(ViewNamesTest, ATakenNameGetsTheFirstFreeNumberAppended)
{
    // This test has no fixture, and the proposed name is made from the translated strings.
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    const struct
    {
        QStringList Taken;
        const char *Entered;
        const char *Result;
    } cases[] = {
        {{"Automatic", "View 1"}, "View 1", "View 12"},
        {{"Automatic", "View 1", "View 12"}, "View 1", "View 13"},
        {{"Automatic", "View 1"}, "Mine", "Mine"},
        {{"Automatic"}, "Automatic", "Automatic2"},
    };
    for (const auto &c : cases) {
        const QStringList taken = c.Taken;
        // The number is appended without a space and starts at 2: "View 1" gives "View 12", and
        // where that is taken too, "View 13". A free name comes back unchanged.
        EXPECT_EQ(
            UniqueViewName(QLatin1String(c.Entered), [&taken](const QString &AName) { return taken.contains(AName); }),
            QLatin1String(c.Result));
    }
    EXPECT_EQ(ProposedViewName(3), "View 3");
}

class ViewCommandsTest : public PeriodViewCommandsTest
{
protected:
    // Views named after the default one, in order.
    TFrameAnalyze *FrameWithViews(const QStringList &ANames, const QString &AFile = QStringLiteral("Sales.mem"))
    {
        TFrameAnalyze *frame = OpenFrame(AFile);
        TQRDViews *views = frame->Views();
        // A project may already bring its default view; adding a second one would shift every
        // index the tests use.
        if (views->IsEmpty())
            views->Add()->Name = QStringLiteral("Automatic");
        for (const QString &name : ANames)
            views->Add()->Name = name;
        // The views were added straight to the project, which the window does not notice, so its
        // lists are filled by hand.
        Window->FillViewsCombo();
        return frame;
    }
    // The names as stored in the project, to be set against Items, which reads what a list shows;
    // the two differ for a translated default view.
    static QStringList Names(const TFrameAnalyze *AFrame)
    {
        QStringList names;
        for (const TQRDView *view : *AFrame->Views())
            names << view->Name;
        return names;
    }
    static QStringList Items(const QComboBox *ACombo)
    {
        QStringList items;
        for (int i = 0; i < ACombo->count(); ++i)
            items << ACombo->itemText(i);
        return items;
    }
    QComboBox *Views() const { return W<QComboBox>("cbeViews"); }
    QComboBox *SaveTo() const { return W<QComboBox>("cbeViewSaveTo"); }
};

TEST_F(ViewCommandsTest, NewViewTakesTheEnteredNameMadeUnique)
{
    const struct
    {
        const char *Name;
        QStringList Before;
        // The answers to the name question, in turn. An empty list stands for a cancelled
        // question.
        std::vector<QString> Inputs;
        QStringList After;
    } cases[] = {
        {"taken", {"View 1"}, {"View 1"}, {"Automatic", "View 1", "View 12"}},
        {"taken twice", {"View 1", "View 12"}, {"View 1"}, {"Automatic", "View 1", "View 12", "View 13"}},
        {"free", {"View 1"}, {"Mine"}, {"Automatic", "View 1", "Mine"}},
        {"cancelled", {"View 1"}, {}, {"Automatic", "View 1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameAnalyze *frame = FrameWithViews(c.Before);
        // Calls of the previous case would otherwise satisfy the check for the question.
        Ui.Calls.clear();
        Ui.Inputs.assign(c.Inputs.begin(), c.Inputs.end());
        A("acNewView")->trigger();
        // Checked for the cancelled case as well: the question comes up, but no view follows.
        EXPECT_EQ(Ui.Last("input").Text, "Input view name");
        EXPECT_EQ(Names(frame), c.After);
        EXPECT_EQ(Items(Views()), c.After);
        EXPECT_EQ(Items(SaveTo()), c.After);
        if (!c.Inputs.empty()) {
            // The new view holds the layout and is the one shown.
            const QString name = c.After.back();
            EXPECT_EQ(Views()->currentText(), name);
            EXPECT_EQ(SaveTo()->currentText(), name);
            EXPECT_EQ(frame->LastViewName(), name);
            // The new view takes over the layout on screen, here the tab a fresh frame starts
            // with.
            EXPECT_EQ(frame->Views()->GetByName(name)->TabName, "tbFullPivot");
        }
        // Closed so that the front tab is again the one of the case at hand.
        Window->CloseAnalyzeTab(Window->DocumentTabs().front());
    }
}

TEST_F(ViewCommandsTest, DeleteRemovesTheShownViewOnlyWhenAnotherRemains)
{
    TFrameAnalyze *single = FrameWithViews({});
    ASSERT_EQ(Views()->count(), 1);
    // With a single view left the command changes nothing, so a project is never without one.
    A("acDeleteView")->trigger();
    EXPECT_EQ(Names(single), QStringList{"Automatic"});
    EXPECT_EQ(Views()->count(), 1);
    Window->CloseAnalyzeTab(Window->DocumentTabs().front());

    TFrameAnalyze *frame = FrameWithViews({"Ratios", "Chart"});
    frame->Views()->GetByName("Ratios")->TabName = QStringLiteral("tbFastPivot");
    Views()->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is sent by hand.
    Q_EMIT Views()->activated(2);
    ASSERT_EQ(frame->LastViewName(), "Chart");
    A("acDeleteView")->trigger();
    EXPECT_EQ(Names(frame), (QStringList{"Automatic", "Ratios"}));
    EXPECT_EQ(Items(Views()), (QStringList{"Automatic", "Ratios"}));
    // After the deletion the first view is shown, not the neighbour "Ratios".
    EXPECT_EQ(frame->LastViewName(), "Automatic");
    EXPECT_EQ(Views()->currentIndex(), 0);
}

TEST_F(ViewCommandsTest, TheDefaultViewIsListedUnderItsTranslatedName)
{
    TFrameAnalyze *frame = OpenFrame();
    // Both the views and the name of the active one are emptied, so the default view has to be
    // made anew when the lists are filled.
    frame->Views()->Clear();
    frame->Views()->ActiveView.clear();
    // The strings are shared by the whole process; the old text is put back at the end of the
    // test.
    const QString automatic = GlobalStrings.Automatic;
    GlobalStrings.Automatic = QStringLiteral("Automatisch");
    Window->SelectView();
    Window->FillViewsCombo();
    // Made when missing, stored under its base name.
    EXPECT_EQ(Names(frame), QStringList{"Automatic"});
    EXPECT_EQ(frame->Views()->ActiveView, "Automatic");
    EXPECT_EQ(Items(Views()), QStringList{"Automatisch"});
    EXPECT_EQ(Items(Window->SelectView()->ViewSaveTo()), QStringList{"Automatisch"});

    frame->Views()->Add()->Name = QStringLiteral("Second");
    Window->FillViewsCombo();
    Views()->setCurrentIndex(1);
    Q_EMIT Views()->activated(1);
    // Deleting "Second" leaves just the translated item, which has to be turned back into the
    // stored name to find its view.
    A("acDeleteView")->trigger();
    // The first item left stands for the stored "Automatic".
    EXPECT_EQ(frame->LastViewName(), "Automatic");
    EXPECT_EQ(Items(Views()), QStringList{"Automatisch"});
    GlobalStrings.Automatic = automatic;
}

TEST_F(ViewCommandsTest, SaveToWritesTheChosenViewOrTellsThereIsNone)
{
    // A document without a project file lists no view.
    AddFrame(QStringLiteral("Plain.csv"));
    ASSERT_EQ(SaveTo()->count(), 0);
    // With an empty list there is nothing to write to, so the command tells the user and ends.
    A("acSaveView")->trigger();
    EXPECT_EQ(Ui.Last("message").Text, "There is no views to save to. Create a view by button above.");
    Window->CloseAnalyzeTab(Window->DocumentTabs().front());

    TFrameAnalyze *frame = FrameWithViews({"First", "Third"});
    // Index 2 is "Third", as "Automatic" and "First" come before it. The save list follows the
    // view chosen here.
    Views()->setCurrentIndex(2);
    Q_EMIT Views()->activated(2);
    EXPECT_EQ(SaveTo()->currentText(), "Third");
    // The tab now differs from the one the views were made with, so a written view can be told
    // from an untouched one.
    frame->SetActiveViewTab(QStringLiteral("tbFastPivot"));
    Ui.Calls.clear();
    A("acSaveView")->trigger();
    EXPECT_EQ(frame->Views()->GetByName("Third")->TabName, "tbFastPivot");
    // Only the chosen view takes the new layout.
    EXPECT_NE(frame->Views()->GetByName("First")->TabName, "tbFastPivot");
    // Then the project is saved, which asks for a file name here.
    EXPECT_EQ(Ui.Last("save").Kind, "save");
}

TEST_F(ViewCommandsTest, ChooserListsEveryDocumentAndItsItemsSwitchTabAndView)
{
    ShowWindow();
    TFrameAnalyze *first = FrameWithViews({"Ratios"}, QStringLiteral("First.mem"));
    first->Views()->GetByName("Ratios")->TabName = QStringLiteral("tbFastPivot");
    TFrameAnalyze *second = FrameWithViews({"Other"}, QStringLiteral("Second.mem"));
    // The document opened last is the current one, so the clicks on the first one's items have to
    // switch tabs.
    ASSERT_EQ(Window->CurFrame(), second);

    auto *selectView = Window->findChild<QToolButton *>(QStringLiteral("UISelectView"));
    selectView->click();
    TSelectView *chooser = Window->SelectView();
    ASSERT_TRUE(chooser->isVisible());
    // A table held in memory has no document name for its heading.
    EXPECT_EQ(chooser->ShownItems(), (QStringList{QString(), "Ratios", QString(), "Other"}));
    // The save list holds the views of the current document only, with the default one among them.
    EXPECT_EQ(Items(chooser->ViewSaveTo()), (QStringList{"Automatic", "Other"}));
    EXPECT_EQ(TutorialCalls.last(), (TTutorialCall{"try", TSlide::sHighLightLessons, "UISelectView"}));

    // A heading names no view: only the document changes.
    QListWidget *list = chooser->ViewsList();
    Q_EMIT list->itemClicked(list->item(0));
    EXPECT_EQ(Window->CurFrame(), first);
    // The first document keeps its tab, though its "Ratios" view names another.
    EXPECT_EQ(first->ActiveViewTab(), "tbFullPivot");
    EXPECT_FALSE(chooser->isVisible());

    // Back to the second document, so that the next click has to change both the tab and the view.
    Window->AnalyzeTabs()->setCurrentWidget(Window->DocumentTabs().back());
    selectView->click();
    // Item 1 is "Ratios" of the first document, whose stored tab is the fast pivot.
    Q_EMIT list->itemClicked(list->item(1));
    EXPECT_EQ(Window->CurFrame(), first);
    EXPECT_EQ(first->ActiveViewTab(), "tbFastPivot");
    EXPECT_FALSE(chooser->isVisible());

    // Twice shows and hides; the mouse over the Main tab's commands hides it too.
    selectView->click();
    ASSERT_TRUE(chooser->isVisible());
    selectView->click();
    EXPECT_FALSE(chooser->isVisible());
    selectView->click();
    ASSERT_TRUE(chooser->isVisible());
    QWidget *main = Window->findChild<QWidget *>(QStringLiteral("UIRibbonScrollBox1"));
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), main->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // The event is handed straight to the widget and handled before the call returns, so the check
    // can follow without waiting and the real mouse is not involved.
    QCoreApplication::sendEvent(main, &move);
    EXPECT_FALSE(chooser->isVisible());
}

} // namespace
