/*
 * Drives the main window through the shared shell fixture and checks start-up, document tabs, save
 * prompts, ribbon, commands, written settings and the painted result. A test opens the window with
 * OpenWindow, usually adds fake document frames as tabs, acts on the window, and then compares
 * what was recorded in FrameLog, TutorialCalls, Ui and Road(). Dialog answers and file names are
 * queued in Ui before the step that asks for them. The logs keep growing, so tests clear them just
 * before the step they want to check. Process-wide values such as OpenLastAutomatic and
 * CurrentHelpURL are set directly by some tests.
 */
#include "ModalDriver.h"
#include "RawPreferences.h"
#include "ShellFixture.h"

#include "Controls/zkListItems.h"
#include "Controls/zkPopup.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Frames/FileMenuFrame.h"
#include "Frames/StarterFrame.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

using MainFormTest = ShellFixture;

// Finds the ribbon's tab widget by object name on each call. The callers here use the result
// without a null check, so the name must stay in step with the window.
QTabWidget *MenuTabs(TMainForm &AWindow)
{
    return AWindow.findChild<QTabWidget *>(QStringLiteral("tbcMenu"));
}

// Goes from page name to page widget to tab index. A name that matches no widget gives index -1,
// which Qt reports as not visible, so an expectation of false also holds for a page that does not
// exist.
bool MenuTabVisible(TMainForm &AWindow, const char *AName)
{
    QTabWidget *tabs = MenuTabs(AWindow);
    return tabs->isTabVisible(tabs->indexOf(AWindow.findChild<QWidget *>(QLatin1String(AName))));
}

// --- Start-up state ---

TEST_F(MainFormTest, FirstStartOpensMaximizedWithTheRibbonCollapsedAndReopensNothing)
{
    TMainForm &window = OpenWindow();
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(window.HideMenu());
    // Passes as soon as either the ribbon or the window itself is not visible, so it does not
    // depend on the window being shown already.
    EXPECT_FALSE(MenuTabs(window)->isVisible() && window.isVisible());
    // Reopening is decided in this call and not in OpenWindow, so the request list is checked only
    // after it.
    window.AfterFormCreate();
    EXPECT_TRUE(Road().Requests().isEmpty());
    EXPECT_EQ(window.minimumSize(), QSize(700, 400));
}

// Runs three complete start-ups in one test, each from its own settings file. State 2 comes back
// maximized but is not yet visible when OpenWindow returns, while state 1 is visible at once.
TEST_F(MainFormTest, SavedStatesAndBoundsComeBack)
{
    struct TCase
    {
        int State;
        Qt::WindowState Expected;
        bool VisibleAtOnce;
    };
    for (const TCase c : {TCase{0, Qt::WindowNoState, false}, TCase{1, Qt::WindowMaximized, true},
                          TCase{2, Qt::WindowMaximized, false}}) {
        // Adds the state number to failure messages, since all three passes share the same
        // expectations.
        SCOPED_TRACE(c.State);
        // Must be written before OpenWindow, because the window takes its state and bounds from
        // it. HideMenu=0 also shows that a saved value wins over the collapsed ribbon of a first
        // start.
        WriteTestFile(IniPath(),
                      QStringLiteral("[Common]\nState=%1\nLeft=40\nTop=30\nWidth=900\nHeight=600\nHideMenu=0\n")
                          .arg(c.State)
                          .toUtf8());
        TMainForm &window = OpenWindow();
        // The mask leaves only the maximized and minimized bits, so other flags, such as the
        // active one, cannot upset the comparison. It also proves that no saved state brings the
        // window back minimized.
        EXPECT_EQ(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), c.Expected);
        EXPECT_EQ(window.isVisible(), c.VisibleAtOnce);
        EXPECT_FALSE(window.HideMenu());
        // The saved size is compared only for the normal state, as a maximized window takes its
        // size from the screen.
        if (c.State == 0)
            EXPECT_EQ(window.geometry().size(), QSize(900, 600));
        // Ends the pass by destroying the window and then the settings, so that the next pass
        // starts from the file it writes and not from values already loaded.
        Window.reset();
        FinalizeSettings();
    }
}

// One start-up situation and its result. OpenLast, OpenedCount and RecentCount are the inputs;
// Queued and SlideOffered are what AfterFormCreate must produce from them.
struct TReopenCase
{
    bool OpenLast;
    int OpenedCount;
    int RecentCount;
    int Queued;
    bool SlideOffered;
};

// Each row of the table gets a fresh fixture, and with it its own window and logs.
class ReopeningTest : public ShellFixture, public ::testing::WithParamInterface<TReopenCase>
{};

TEST_P(ReopeningTest, QueuesTheMostRecentDocumentsUpToTheLimits)
{
    const TReopenCase c = GetParam();
    TMainForm &window = OpenWindow();
    const QStringList files = AddRecentFiles(c.RecentCount);
    // Set after OpenWindow and before AfterFormCreate, the call whose outcome depends on them.
    OpenLastAutomatic = c.OpenLast;
    OpenedProjectsCount = c.OpenedCount;
    // Drops tutorial calls made while the window opened, so that an offer found below must come
    // from AfterFormCreate.
    TutorialCalls.clear();
    window.AfterFormCreate();

    QList<TOpenParams> expected;
    // Requests are expected in list order from index 0. A row must keep Queued no larger than
    // RecentCount, or this would read past the end of files.
    for (int i = 0; i < c.Queued; ++i)
        expected.append({files[i], false});
    EXPECT_EQ(Road().Requests(), expected);
    const TTutorialCall offer{"try", TSlide::sHighLightLessons, "pbTutorials"};
    EXPECT_EQ(TutorialCalls.contains(offer), c.SlideOffered);
}

// With reopening on, the queue is the smallest of the opened count, the recent count and 10: 20
// opened with 12 recent gives 10, and 20 with 5 gives 5. The slide is offered when reopening is
// off or when no recent document is left over, so 3 out of 12 gives no offer while 5 out of 5
// does.
INSTANTIATE_TEST_SUITE_P(StartUp, ReopeningTest,
                         ::testing::Values(TReopenCase{true, 3, 12, 3, false}, TReopenCase{true, 20, 12, 10, false},
                                           TReopenCase{true, 20, 5, 5, true}, TReopenCase{true, 0, 5, 0, false},
                                           TReopenCase{true, 0, 0, 0, true}, TReopenCase{false, 3, 5, 0, true},
                                           TReopenCase{true, 10, 10, 10, true}));

// Reopening would queue three documents here, but an argument that means nothing still stops it.
// The slide is then offered, as it is when reopening is switched off.
TEST_F(MainFormTest, AnyFirstArgumentSuppressesTheReopening)
{
    TMainForm &window = OpenWindow();
    AddRecentFiles(3);
    OpenLastAutomatic = true;
    OpenedProjectsCount = 3;
    // Has to come before AfterFormCreate, which makes the decision.
    window.SetCommandLine({QStringLiteral("-unknown")});
    window.AfterFormCreate();
    EXPECT_TRUE(Road().Requests().isEmpty());
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::sHighLightLessons, "pbTutorials"}));
}

// --- Document tabs ---

TEST_F(MainFormTest, TheStripShowsOnlyWithADocumentTab)
{
    TMainForm &window = OpenWindow();
    TTabControl *tabs = window.AnalyzeTabs();
    EXPECT_EQ(tabs->TabPosition(), TTabPosition::None);
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_FALSE(MenuTabVisible(window, "tbMain"));

    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    EXPECT_EQ(tabs->TabPosition(), TTabPosition::Top);
    // The start page counts as a tab of its own, so one document makes two and closing it goes
    // back to one.
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->widget(1), window.StarterTab());
    EXPECT_EQ(window.CurFrame(), frame);
    for (const char *tab : {"tbMain", "tbChart", "tbScoring"})
        EXPECT_TRUE(MenuTabVisible(window, tab)) << tab;
    EXPECT_EQ(MenuTabs(window)->currentWidget()->objectName(), QStringLiteral("tbMain"));
    EXPECT_TRUE(window.Action(QStringLiteral("acSaveAs"))->isVisible());

    // The button on the tab closes it.
    QToolButton *close = tabs->CloseButton(tabs->indexOf(frame->Tab));
    // Stops the test here if the button is missing, since it is clicked further down.
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->objectName(), QStringLiteral("closebtnstyle"));
    // The start page has no close button, so it cannot be closed this way.
    EXPECT_EQ(tabs->CloseButton(tabs->indexOf(window.StarterTab())), nullptr);
    close->click();
    // Lets any work the click left to the event loop finish before the tabs are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->TabPosition(), TTabPosition::None);
    EXPECT_EQ(tabs->currentWidget(), window.StarterTab());
    EXPECT_EQ(window.CurFrame(), nullptr);
    for (const char *tab : {"tbMain", "tbChart", "tbScoring"})
        EXPECT_FALSE(MenuTabVisible(window, tab)) << tab;
    // The page that was current is hidden along with the other document pages, so the ribbon has
    // to move to one that remains.
    EXPECT_EQ(MenuTabs(window)->currentWidget()->objectName(), QStringLiteral("tbHelp"));
    EXPECT_FALSE(window.Action(QStringLiteral("acSaveAs"))->isVisible());
}

// The start page stays last and carries the plus sign, so a new document goes in just before it
// and becomes current. Title, current frame and the enabled state of the ribbon box all follow the
// selected tab.
TEST_F(MainFormTest, NewTabsGoBeforeThePlusTabAndSwitchingSetsCaptionAndFrame)
{
    TMainForm &window = OpenWindow();
    FakeFrame *first = AddFrame(QStringLiteral("One.qrd"), true);
    FakeFrame *second = AddFrame(QStringLiteral("Two.csv"));
    TTabControl *tabs = window.AnalyzeTabs();
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("One.qrd"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Two.csv"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("+"));
    // The part of the title that stays the same. A document puts its name and a dash in front of
    // it, and the start page shows it alone.
    const QString suffix = GlobalStrings.AnyQuestions + QStringLiteral(" - Talvex");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Two.csv - ") + suffix);

    tabs->setCurrentWidget(first->Tab);
    EXPECT_EQ(window.CurFrame(), first);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("One.qrd - ") + suffix);
    EXPECT_TRUE(window.findChild<QWidget *>(QStringLiteral("UIRibbonScrollBox1"))->isEnabled());

    tabs->setCurrentWidget(window.StarterTab());
    EXPECT_EQ(window.CurFrame(), nullptr);
    EXPECT_EQ(window.windowTitle(), suffix);
    EXPECT_FALSE(window.findChild<QWidget *>(QStringLiteral("UIRibbonScrollBox1"))->isEnabled());
    // The list holds documents only, in strip order, without the start page.
    EXPECT_EQ(window.DocumentTabs(), QList<TTabItemClose *>({first->Tab, second->Tab}));
}

// One answer to the save prompt and its result. IsQrd selects both the wording of the prompt and
// the way of saving.
struct TPromptCase
{
    bool IsQrd;
    TModalResult Answer;
    bool SaveFails;
    // Stands for two things at once: the value Close returns and whether the tab is gone
    // afterwards.
    bool Closed;
    const char *SaveCall; // "" when nothing is saved
};

class SavePromptTest : public ShellFixture, public ::testing::WithParamInterface<TPromptCase>
{};

TEST_P(SavePromptTest, AnswersDecideSavingAndClosing)
{
    const TPromptCase c = GetParam();
    OpenWindow();
    // The last argument marks the document as changed; without it no prompt would appear.
    FakeFrame *frame = AddFrame(c.IsQrd ? QStringLiteral("Deals.qrd") : QStringLiteral("Sales.xls"), c.IsQrd, true);
    frame->SaveFails = c.SaveFails;
    // Queued before Close, because the prompt takes its answer from here while Close is still
    // running.
    Ui.Answers.push_back(c.Answer);
    // Removes what opening the document logged, so that the comparison below sees only calls made
    // by closing.
    FrameLog.clear();
    TTabItemClose *tab = frame->Tab;
    // A closed tab takes its frame with it.
    const QString name = frame->DocumentName();

    EXPECT_EQ(tab->Close(), c.Closed);
    ASSERT_EQ(Ui.Texts("ask").size(), 1);
    EXPECT_EQ(Ui.Texts("ask").first(),
              c.IsQrd ? QStringLiteral("Deals.qrd\nDo you want to save changes?")
                      : QStringLiteral("Sales.xls\nSave settings to project file?"));
    // An entry is the document name, a colon and the call, for example Sales.xls:SaveAs. Comparing
    // the whole list also proves that nothing else was called on the frame.
    if (*c.SaveCall)
        EXPECT_EQ(FrameLog, QStringList({name + QLatin1Char(':') + QLatin1String(c.SaveCall)}));
    else
        EXPECT_TRUE(FrameLog.isEmpty());
    EXPECT_EQ(Window->DocumentTabs().size(), c.Closed ? 0 : 1);
    // The tab pointer is used again only after a refused close, since an accepted one removes the
    // tab.
    if (!c.Closed)
        EXPECT_EQ(Window->AnalyzeTabs()->currentWidget(), tab);
}

// Yes saves a qrd document in place, while another file goes through SaveAs. The tab closes after
// No or a successful save, and stays after Cancel or a save that fails.
INSTANTIATE_TEST_SUITE_P(Tabs, SavePromptTest,
                         ::testing::Values(TPromptCase{true, TModalResult::mrYes, false, true, "Save"},
                                           TPromptCase{false, TModalResult::mrYes, false, true, "SaveAs"},
                                           TPromptCase{true, TModalResult::mrNo, false, true, ""},
                                           TPromptCase{false, TModalResult::mrNo, false, true, ""},
                                           TPromptCase{true, TModalResult::mrCancel, false, false, ""},
                                           TPromptCase{false, TModalResult::mrCancel, false, false, ""},
                                           // Save As cancelled or a failed save: the work stays.
                                           TPromptCase{false, TModalResult::mrYes, true, false, "SaveAs"},
                                           TPromptCase{true, TModalResult::mrYes, true, false, "Save"},
                                           // The box closed without an answer counts as Cancel.
                                           TPromptCase{true, TModalResult::mrNone, false, false, ""}));

TEST_F(MainFormTest, ADocumentWithoutChangesClosesWithoutAPrompt)
{
    OpenWindow();
    FakeFrame *frame = AddFrame(QStringLiteral("Deals.qrd"), true, false);
    EXPECT_TRUE(frame->Tab->Close());
    // Ui.Calls records more than questions, so an empty list rules out messages of other kinds as
    // well.
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

TEST_F(MainFormTest, TheTabMenuClosesWithTheSavePrompt)
{
    TMainForm &window = OpenWindow();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.xls"), false, true);
    QMenu *menu = window.Menu(QStringLiteral("pmAnalyzeTabs"));
    ASSERT_EQ(frame->Tab->PopupMenu(), menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Close tab"));
    Ui.Answers.push_back(TModalResult::mrCancel);
    // The action learns which tab to close from this property. The menu is never really popped up
    // here, so the test sets it by hand before each trigger.
    menu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(frame->Tab));
    window.Action(QStringLiteral("acAnalizeCloseTab"))->trigger();
    EXPECT_EQ(Ui.Texts("ask").size(), 1);
    EXPECT_EQ(window.DocumentTabs().size(), 1);

    Ui.Answers.push_back(TModalResult::mrNo);
    menu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(frame->Tab));
    window.Action(QStringLiteral("acAnalizeCloseTab"))->trigger();
    EXPECT_TRUE(window.DocumentTabs().isEmpty());
}

TEST_F(MainFormTest, ClosingTheWindowAsksEveryTabAndStaysOpenWhenOneRefuses)
{
    TMainForm &window = OpenWindow();
    AddFrame(QStringLiteral("One.qrd"), true, true);
    FakeFrame *second = AddFrame(QStringLiteral("Two.qrd"), true, true);
    AddFrame(QStringLiteral("Three.qrd"), true, true);
    // Asked from the last tab: Three agrees, Two refuses, One agrees.
    Ui.Answers = {TModalResult::mrNo, TModalResult::mrCancel, TModalResult::mrNo};

    // A refusal does not end the round: One is still asked and closed after Two has refused. The
    // result is false because one tab remains.
    EXPECT_FALSE(window.FormCloseQuery());
    EXPECT_EQ(Ui.Texts("ask"),
              QStringList({"Three.qrd\nDo you want to save changes?", "Two.qrd\nDo you want to save changes?",
                           "One.qrd\nDo you want to save changes?"}));
    EXPECT_EQ(window.DocumentTabs(), QList<TTabItemClose *>({second->Tab}));
    EXPECT_EQ(window.AnalyzeTabs()->currentWidget(), second->Tab);
    EXPECT_EQ(window.CurFrame(), second);
    // Counts the tabs as they were before the round began, not the single one left, so this is the
    // number available for reopening.
    EXPECT_EQ(OpenedProjectsCount, 3);
    // Written with the other settings.
    Settings->Save();
    // The default of -1 makes a missing key fail differently from a wrong number.
    EXPECT_EQ(TRawPreferences(IniPath()).ReadInteger(TSettings::CommonSection, "OpenedProjectsCount", -1), 3);

    // The close event is refused the same way.
    Ui.Answers = {TModalResult::mrCancel};
    EXPECT_FALSE(window.close());
    Ui.Answers = {TModalResult::mrNo};
    EXPECT_TRUE(window.close());
    EXPECT_TRUE(window.DocumentTabs().isEmpty());
}

// Five long names overfill a strip 700 wide, and a single one fits again.
TEST_F(MainFormTest, ClosingTheLastTabsFitsTheStripAgain)
{
    TMainForm &window = OpenWindow();
    window.resize(900, 600);
    window.show();
    TTabControl *tabs = window.AnalyzeTabs();
    tabs->resize(700, 400);
    QList<FakeFrame *> frames;
    for (int i = 0; i < 5; ++i)
        frames << AddFrame(QStringLiteral("A rather long document name number %1.xlsx").arg(i));
    tabs->UpdateTabSize();
    EXPECT_TRUE(tabs->FullSize());
    // Each frame leaves the list before its tab closes, so the list never holds a frame that went
    // with its tab. UpdateTabSize is not called again, so the change below must come from closing
    // itself.
    while (frames.size() > 1)
        frames.takeLast()->Tab->Close();
    EXPECT_FALSE(tabs->FullSize());
}

// The fake documents count as lying in /data. A match also activates the tab, which is why
// CurFrame is checked after some of the calls.
TEST_F(MainFormTest, ActiveTabByFileNameFindsOpenFilesByTheirFullPath)
{
    TMainForm &window = OpenWindow();
    FakeFrame *project = AddFrame(QStringLiteral("Deals.qrd"), true);
    FakeFrame *data = AddFrame(QStringLiteral("Sales.xls"));
    // By full path: a project file of that name in another folder is another document.
    EXPECT_FALSE(window.ActiveTabByFileName(QStringLiteral("/somewhere/else/Deals.qrd")));
    EXPECT_TRUE(window.ActiveTabByFileName(QStringLiteral("/data/Deals.qrd")));
    EXPECT_EQ(window.CurFrame(), project);
    // A project is also found by its bare name, unlike a data file.
    EXPECT_TRUE(window.ActiveTabByFileName(QStringLiteral("Deals.qrd")));
    // Upper and lower case matter in the comparison.
    EXPECT_FALSE(window.ActiveTabByFileName(QStringLiteral("/data/deals.qrd")));
    // One tab per file: a data file is found too, but not by its bare name.
    EXPECT_FALSE(window.ActiveTabByFileName(QStringLiteral("Sales.xls")));
    EXPECT_FALSE(window.ActiveTabByFileName(QStringLiteral("/other/Sales.xls")));
    // The path is normalized before it is compared, so the extra dot segment makes no difference.
    EXPECT_TRUE(window.ActiveTabByFileName(QStringLiteral("/data/./Sales.xls")));
    EXPECT_EQ(window.CurFrame(), data);
    // An empty name matches no tab, not even the start page.
    EXPECT_FALSE(window.ActiveTabByFileName(QString()));
}

TEST_F(MainFormTest, CloseAnalyzeTabRefusesASenderThatIsNoTab)
{
    TMainForm &window = OpenWindow();
    QObject other;
    EXPECT_THROW(window.CloseAnalyzeTab(&other), Exception);
}

TEST_F(MainFormTest, CommandsThatNeedADocumentSayThereIsNone)
{
    TMainForm &window = OpenWindow();
    // Called directly, the method throws. Through the action below, the same situation ends as a
    // message box and no exception reaches the test.
    EXPECT_THROW(window.GetCurFrame(), EUserReview);
    window.Action(QStringLiteral("acSave"))->trigger();
    // An ordinary error box, not the form for unexpected errors.
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
    ASSERT_EQ(Ui.Texts("message"), QStringList({GlobalStrings.NoDocumentSelected}));
    EXPECT_EQ(Ui.Calls.last().Type, TMsgDlgType::mtError);
    // Fixes the wording itself, since the check above compares the constant only with what was
    // shown.
    EXPECT_EQ(GlobalStrings.NoDocumentSelected, QStringLiteral("No document selected!"));
}

TEST_F(MainFormTest, SaveCommandsSaveTheCurrentFrame)
{
    TMainForm &window = OpenWindow();
    AddFrame(QStringLiteral("Deals.qrd"), true, true);
    FrameLog.clear();
    window.Action(QStringLiteral("acSave"))->trigger();
    window.Action(QStringLiteral("acSaveAs"))->trigger();
    EXPECT_EQ(FrameLog, QStringList({"Deals.qrd:Save", "Deals.qrd:SaveAs"}));
}

// Runs the same update twice with opposite frame settings, so that each optional step is seen both
// taken and left out.
TEST_F(MainFormTest, UpdateAfterSettingsReappliesTheDocumentInOrder)
{
    TMainForm &window = OpenWindow();
    FakeFrame *frame = AddFrame(QStringLiteral("Deals.qrd"), true);
    // These four values switch on the optional steps: the standard filter brings
    // SetDefaultViewFilter, a used rating CalcScoring, a ratio missing from the kernel
    // SelectFirstKernelRatio, and the fast pivot tab the Begin and End pair.
    frame->ViewFilter = GlobalStrings.Filter;
    frame->RatingUsed = true;
    frame->RatioInKernel = false;
    frame->ViewTab = QStringLiteral("tbFastPivot");
    FrameLog.clear();
    TutorialCalls.clear();
    window.UpdateAfterSettings();
    // The whole list is compared because order matters: the view is saved before the code is
    // updated and loaded again only after the menus and filters are refilled, with the pivot
    // update held open around that work.
    EXPECT_EQ(FrameLog,
              QStringList({"Deals.qrd:SetNeedSave(1)", "Deals.qrd:SaveView", "Deals.qrd:SetDefaultViewFilter",
                           "Deals.qrd:UpdateCode", "Deals.qrd:CalcScoring", "Deals.qrd:BeginFastPivotUpdate",
                           "Deals.qrd:UpdateViewMenu", "Deals.qrd:FillFilterList", "Deals.qrd:SelectFirstKernelRatio",
                           "Deals.qrd:LoadView", "Deals.qrd:EndFastPivotUpdate"}));
    EXPECT_EQ(frame->ViewFilter, GlobalStrings.Filter);
    // The lesson's chart slide is offered whatever view is shown.
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::s5CustomRatioChart, frame->objectName()}));

    frame->ViewFilter = QStringLiteral("Mine");
    frame->RatingUsed = false;
    frame->RatioInKernel = true;
    frame->ViewTab = QStringLiteral("tbData");
    FrameLog.clear();
    TutorialCalls.clear();
    window.UpdateAfterSettings();
    // Without the four conditions only the common steps remain, and the data tab adds FillData at
    // the end.
    EXPECT_EQ(FrameLog,
              QStringList({"Deals.qrd:SetNeedSave(1)", "Deals.qrd:SaveView", "Deals.qrd:UpdateCode",
                           "Deals.qrd:UpdateViewMenu", "Deals.qrd:FillFilterList", "Deals.qrd:LoadView",
                           "Deals.qrd:FillData"}));
    // The standard filter was kept in the first run, but a filter with a name of its own is not
    // put back after the update replaces it.
    EXPECT_EQ(frame->ViewFilter, QStringLiteral("overwritten"));
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::s5CustomRatioChart, frame->objectName()}));
}

TEST_F(MainFormTest, OptionsReapplyTheDocumentAndSwitchTheTutorialFromTheSetting)
{
    TMainForm &window = OpenWindow();
    Settings->SetShowTutorials(false);
    // Without a document the options dialog shows its application-wide pages only.
    QStringList visibleTabs;
    // Registered before acOptionsExecute, because that call does not return until the dialog
    // closes. The handler therefore has to end the dialog itself, and visibleTabs must outlive the
    // call.
    WhenModal([&visibleTabs](QWidget *ADialog) {
        auto *tabs = Child<QTabWidget>(ADialog, "TabControl1");
        // If the tab control is not found the loop is skipped, the dialog is still rejected, and
        // the comparison below fails on an empty list.
        for (int i = 0; tabs && i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                visibleTabs << tabs->widget(i)->objectName();
        static_cast<QDialog *>(ADialog)->reject();
    });
    window.acOptionsExecute();
    EXPECT_EQ(visibleTabs, (QStringList{"tbCommon", "tbCalendar", "tbEmail"}));
    // The tutorial follows the setting even though the dialog was rejected.
    EXPECT_EQ(TutorialCalls.count(TTutorialCall{"noshow", TSlide::sNoTutorial, {}}), 1);

    AddFrame(QStringLiteral("Deals.qrd"), true);
    Settings->SetShowTutorials(true);
    FrameLog.clear();
    TutorialCalls.clear();
    window.acOptionsExecute();
    // Only the first four entries are compared; what follows them belongs to reapplying the
    // document. The kernel is marked as updating just while the options are open.
    ASSERT_GE(FrameLog.size(), 4);
    EXPECT_EQ(FrameLog.mid(0, 4),
              QStringList({"Deals.qrd:SetKernelUpdating(1)", "Deals.qrd:OpenOptions", "Deals.qrd:SetKernelUpdating(0)",
                           "Deals.qrd:SetNeedSave(1)"}));
    ASSERT_FALSE(TutorialCalls.isEmpty());
    // Reapplying the document can make tutorial calls of its own first, so only the last one is
    // compared.
    EXPECT_EQ(TutorialCalls.last(), (TTutorialCall{"show", TSlide::sNoTutorial, {}}));
}

// --- Ribbon ---

TEST_F(MainFormTest, DoubleClickOnARibbonTabTogglesTheRibbon)
{
    TMainForm &window = OpenWindow();
    window.SetHideMenu(false);
    window.show();
    QWidget *layout = window.findChild<QWidget *>(QStringLiteral("Layout1"));
    EXPECT_EQ(layout->height(), TMainForm::RibbonHeight);
    QTabBar *bar = MenuTabs(window)->tabBar();
    // Aims at the tab that is already current, so the clicks change no page and only the ribbon's
    // state can differ.
    const QPoint onTab = bar->tabRect(bar->currentIndex()).center();
    QTest::mouseClick(bar, Qt::LeftButton, {}, onTab);
    QTest::mouseDClick(bar, Qt::LeftButton, {}, onTab);
    EXPECT_TRUE(window.HideMenu());
    // The collapsed ribbon keeps its tab bar and one more pixel: a bar 28 high leaves a strip of
    // 29.
    EXPECT_EQ(layout->height(), bar->sizeHint().height() + 1);
    // The button names what a click will do next, so it offers to show the ribbon while it is
    // hidden.
    EXPECT_EQ(window.findChild<QToolButton *>(QStringLiteral("UIHideMenu"))->text(), GlobalStrings.ShowMenu);
    window.findChild<QToolButton *>(QStringLiteral("UIHideMenu"))->click();
    EXPECT_FALSE(window.HideMenu());
    EXPECT_EQ(layout->height(), TMainForm::RibbonHeight);
    EXPECT_EQ(window.findChild<QToolButton *>(QStringLiteral("UIHideMenu"))->text(), GlobalStrings.HideMenu);
}

TEST_F(MainFormTest, TheDatesButtonShowsWhileTheRibbonIsHiddenOverADatedDocument)
{
    TMainForm &window = OpenWindow();
    window.show();
    QWidget *dates = window.findChild<QWidget *>(QStringLiteral("uiDates"));
    // Built by hand instead of with AddFrame, because TimeUsed has to be set before the tab is
    // inserted.
    FakeFrame *frame = new FakeFrame(QStringLiteral("Dated.csv"), false, false);
    frame->TimeUsed = true;
    window.InsertDocumentTab(frame);
    // The ribbon is still collapsed from the first start, so the button shows without any further
    // step.
    EXPECT_TRUE(dates->isVisible());
    window.SetHideMenu(false);
    EXPECT_FALSE(dates->isVisible());
    // Collapses the ribbon again first, so that the button can disappear only because the dated
    // document is no longer current.
    window.SetHideMenu(true);
    window.AnalyzeTabs()->setCurrentWidget(window.StarterTab());
    EXPECT_FALSE(dates->isVisible());
}

TEST_F(MainFormTest, CommandsOfLaterPiecesExistByNameAndWaitDisabled)
{
    TMainForm &window = OpenWindow();
    for (const char *name : {"acOpen", "acSave", "acClose", "acAbout", "acHelp", "acAnalizeCloseTab", "acOptions",
                             "acUpdate", "acCopyChart", "acDashboard", "acRobotGood", "acFiltersRatios",
                             "acCompareRibbon", "acNewView", "acWriteToCRM", "acEmailExport"})
        EXPECT_TRUE(window.Action(QLatin1String(name))->isEnabled()) << name;
    // These commands must be present but disabled; the null check keeps a missing one from
    // stopping the whole program.
    for (const char *name : {"acCustomizePeriod", "acMultiData"}) {
        QAction *action = window.Action(QLatin1String(name));
        ASSERT_NE(action, nullptr) << name;
        EXPECT_FALSE(action->isEnabled()) << name;
    }
    EXPECT_EQ(window.Action(QStringLiteral("acHelp"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(window.Action(QStringLiteral("acOpen"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    for (const char *menu : {"pmAnalyzeTabs", "pmFastMenu", "pmRates", "pmGrid", "pmFastPivot", "pmProperties",
                             "pmChart", "pmPeriods", "pmData"})
        EXPECT_NE(window.Menu(QLatin1String(menu)), nullptr) << menu;
    EXPECT_FALSE(MenuTabVisible(window, "tbRobot"));
    // The controls must exist while staying hidden, so each is first looked up and then tested.
    for (const char *hidden : {"rgReport", "btUserRatios", "spScoring", "spScoringWrite", "btExportGoogleDocs",
                               "btRaiseException", "ProgressBarWriteToCRM"}) {
        QWidget *control = window.findChild<QWidget *>(QLatin1String(hidden));
        ASSERT_NE(control, nullptr) << hidden;
        // Checks the control's own hidden flag. isVisible would also be false for a control that
        // merely sits on a page not in front.
        EXPECT_TRUE(control->isHidden()) << hidden;
    }
    EXPECT_EQ(window.findChild<QTabWidget *>(QStringLiteral("tbcMenu"))->tabText(0), QStringLiteral("Main"));
}

// --- Opening and the small commands ---

TEST_F(MainFormTest, OpeningFromTheWindowGoesThroughTheOpenRoad)
{
    TMainForm &window = OpenWindow();
    // The open command sends a request with an empty file name, whereas LoadDocument passes the
    // path it was given.
    window.Action(QStringLiteral("acOpen"))->trigger();
    window.LoadDocument(QStringLiteral("/data/Sales.csv"));
    EXPECT_EQ(Road().Requests(), QList<TOpenParams>({{QString(), false}, {QStringLiteral("/data/Sales.csv"), false}}));

    // A file kind asks for a file first; a cancelled choice opens nothing.
    Ui.FileNames.push_back(QStringLiteral("/data/Book.xlsx"));
    window.StarterFrameItemClick(QStringLiteral("TDocExcel"));
    // The one queued file name was used up by the tile before, so this choice counts as cancelled.
    // Two earlier requests and one from the Excel tile make three.
    window.StarterFrameItemClick(QStringLiteral("TDocCSV"));
    EXPECT_EQ(Road().Requests().size(), 3);
    EXPECT_EQ(Road().Requests().last().FileName, QStringLiteral("/data/Book.xlsx"));

    // A tile of a kind nobody registered is one message and opens nothing.
    window.StarterFrameItemClick(QStringLiteral("TFoo"));
    EXPECT_EQ(Ui.Texts("message"), QStringList{"Class TFoo not registered"});
    EXPECT_EQ(Road().Requests().size(), 3);
}

TEST_F(MainFormTest, TheAmoCrmTileAsksForItsSource)
{
    TMainForm &window = OpenWindow();
    window.StarterFrame()->ItemClick(window.StarterFrame()->amoCRM());
    // The tile acts only after ClickDelay, so the test keeps the event loop running for that long
    // plus a margin of 100 ms.
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(Road().DefinedSources(), QStringList({"AmoCRM"}));
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
}

TEST_F(MainFormTest, HelpOpensTheCurrentHelpPageOrTheOnlineHelp)
{
    TMainForm &window = OpenWindow();
    window.Action(QStringLiteral("acHelp"))->trigger();
    CurrentHelpURL = QStringLiteral("https://help.example/crm");
    window.Action(QStringLiteral("acHelp"))->trigger();
    // The value is global and would otherwise carry over into later tests.
    CurrentHelpURL.clear();
    EXPECT_EQ(Ui.Texts("url"),
              QStringList(
                  {QStringLiteral("https://") + GlobalStrings.HelpOnline, QStringLiteral("https://help.example/crm")}));
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"try", TSlide::s1Help, "tbStarter"}));
}

TEST_F(MainFormTest, TheDeveloperExceptionIsShownWithItsHelpAddress)
{
    TMainForm &window = OpenWindow();
    // The button is hidden in the normal window, but click still works on a hidden button as long
    // as it is enabled.
    window.findChild<QToolButton *>(QStringLiteral("btRaiseException"))->click();
    EXPECT_EQ(Ui.Texts("message"), QStringList({"Example exception\n\nhttps://" + InstallationValues().HelpSite}));
}

TEST_F(MainFormTest, TheExampleLessonAddsTheSamplesAndPointsAtTheLesson)
{
    TMainForm &window = OpenWindow();
    const QString examples = TSettings::ExamplesPath() + QStringLiteral("/en/");
    // A single character is enough content, because the lesson only lists the samples here and
    // does not need to read them.
    WriteTestFile(examples + QStringLiteral("Sales.xls"), "x");
    WriteTestFile(examples + QStringLiteral("Deals.qrd"), "x");
    // Chooses the lesson that ShowTutorial will run, so it has to be set first.
    CurrentSlide = TSlide::s1Promo;
    window.ShowTutorial();
    // Stops before the two entries are read if the samples were not added.
    ASSERT_GE(Settings->RecentDocs().size(), 2);
    EXPECT_EQ(Settings->RecentDocs()[0].FullName, examples + QStringLiteral("Deals.qrd"));
    EXPECT_EQ(Settings->RecentDocs()[1].FullName, examples + QStringLiteral("Sales.xls"));
    EXPECT_EQ(window.Tutorial().FileDoc(), examples + QStringLiteral("Deals.qrd"));
    EXPECT_TRUE(TutorialCalls.contains(TTutorialCall{"popup", TSlide::s1Promo, "lstRecentDocs"}));
    // The ribbon starts out collapsed, so it was the lesson that opened it.
    EXPECT_FALSE(window.HideMenu());
}

// --- Settings written when they change ---

TEST_F(MainFormTest, RecentDocumentsAndWindowStateAreWrittenWhenTheyChange)
{
    TMainForm &window = OpenWindow();
    const QString file = WriteTestFile(Path("docs/Kept.csv"), "a\n1\n");
    Settings->AddRecentDocument(file);
    // The file already holds the new entry with no call to Save and no waiting, unlike the ribbon
    // state below.
    EXPECT_TRUE(IniText().contains(QStringLiteral("Kept.csv")));
    EXPECT_EQ(window.StarterFrame()->RecentList()->count(), 1);

    window.SetHideMenu(false);
    // Window state is written only after StateSaveDelay, so the test waits that long plus 100 ms.
    QTest::qWait(TMainForm::StateSaveDelay + 100);
    EXPECT_TRUE(IniText().contains(QStringLiteral("HideMenu=0")));
}

TEST_F(MainFormTest, TheNormalBoundsAreKeptAtClose)
{
    // State 0 starts the window unmaximized, so that the geometry set below really becomes its
    // normal bounds.
    WriteTestFile(IniPath(), "[Common]\nState=0\nLeft=10\nTop=10\nWidth=800\nHeight=500\n");
    TMainForm &window = OpenWindow();
    window.show();
    window.setGeometry(60, 70, 850, 520);
    EXPECT_EQ(window.SaveWindowRect(), QRect(60, 70, 850, 520));
    EXPECT_TRUE(window.close());
    // Opened after the close, so it shows what reached the disk. The saved width of 800 must have
    // become 850, and the default of -1 tells a stored state of 0 from a missing one.
    const TRawPreferences ini(IniPath());
    EXPECT_EQ(ini.ReadInteger(TSettings::CommonSection, QStringLiteral("Width"), 0), 850);
    EXPECT_EQ(ini.ReadInteger(TSettings::CommonSection, QStringLiteral("State"), -1), 0);
}

// --- The window on screen ---

TEST_F(MainFormTest, TheGrabbedWindowShowsTheRibbonAndTheStartPage)
{
    TMainForm &window = OpenWindow();
    // A first start is maximized; that has to be undone before the requested size can take effect.
    window.setWindowState(Qt::WindowNoState);
    window.resize(1200, 760);
    window.SetHideMenu(false);
    const QString docs[] = {"Sales 2024.xlsx", "Pipeline.csv", "Deals.qrd"};
    for (const QString &name : docs)
        Settings->AddRecentDocument(WriteTestFile(Path(QStringLiteral("Reports/") + name), "x"));
    window.show();
    // Gives the event loop time to lay out and paint before the picture is taken.
    QTest::qWait(50);
    const QImage image = window.grab().toImage();
    // The environment variable can send the picture elsewhere; otherwise it goes into the test's
    // own folder.
    const QString out = qEnvironmentVariable("ZK_SHELL_SCREENSHOT", Path("MainWindow.png"));
    ASSERT_TRUE(image.save(out));

    // Not blank: many colours, and the ribbon strip differs from the start page.
    QSet<QRgb> colours;
    // Looks at every fourth pixel in both directions. At 1200 by 760 and one image pixel per
    // window pixel, that is 300 by 190 samples.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 50);
    const QWidget *ribbon = window.findChild<QWidget *>(QStringLiteral("Layout1"));
    // A point just inside the lower right corner of the ribbon, translated to window coordinates,
    // which are then used directly as image coordinates.
    const QPoint ribbonPoint = ribbon->mapTo(&window, QPoint(ribbon->width() - 5, ribbon->height() - 5));
    const QWidget *start = window.findChild<QWidget *>(QStringLiteral("recStarter"));
    ASSERT_TRUE(start->isVisible());
    EXPECT_NE(image.pixel(ribbonPoint), image.pixel(start->mapTo(&window, QPoint(2, start->height() - 2))));
    EXPECT_TRUE(window.findChild<QWidget *>(QStringLiteral("tbcMenu"))->isVisible());

    // The dark header strip right of the ribbon tabs carries no light rule.
    QTabBar *bar = MenuTabs(window)->tabBar();
    // Becomes the right edge of the last visible tab in window coordinates. Hidden tabs are
    // skipped because they take up no room in the strip.
    int tabsEnd = 0;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i))
            tabsEnd = qMax(tabsEnd, bar->mapTo(&window, bar->tabRect(i).topRight()).x());
    const int headerStart = window.findChild<QWidget *>(QStringLiteral("layHeaderRight"))->mapTo(&window, QPoint()).x();
    // Guarantees at least one column to scan. With tabs ending at 600 and the header starting at
    // 611, only column 605 is read; with no column, lightest would stay 0 and the last check would
    // pass without looking at anything.
    ASSERT_LT(tabsEnd + 10, headerStart);
    int lightest = 0;
    // Keeps the lightest pixel found and not an average, so even a line one pixel thin would show.
    // Lightness runs from 0 to 255, which puts the limit of 128 in the middle.
    for (int y = 0; y < bar->height(); ++y)
        for (int x = tabsEnd + 5; x < headerStart - 5; ++x)
            lightest = qMax(lightest, QColor(image.pixel(x, y)).lightness());
    EXPECT_LT(lightest, 128);
}

} // namespace
