// The ratio and column chooser: what its check lists change, when the analysis must
// be reloaded, and its tutorial steps.

#include "FrameFixture.h"

#include "Frames/Analyze/frmTableMenu.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

// The tutorial requests the chooser's callout receives.
class RecordingTutorial final : public ITutorial
{
public:
    // Keeps a reference to the list and not a copy, so the requests can still be read through the
    // fixture while the chooser owns this object.
    explicit RecordingTutorial(QList<QPair<TSlide, QWidget *>> &ARequests) : FRequests(ARequests) {}
    // Notes the slide and its target widget and reports success. It leaves CurrentSlide alone, so
    // tests that need another slide set it themselves.
    bool TryTutorial(TSlide ASlide, QWidget *AControl, double) override
    {
        FRequests.append({ASlide, AControl});
        return true;
    }
    bool PopupOnTarget(QWidget *, TSlide, double) override { return false; }
    void SetVisibleTutorial(bool) override {}
    void SetIsShowTutorial(bool) override {}
    QString LessonFileName() const override { return {}; }
    QString FileDoc() const override { return {}; }
    void SetFileDoc(const QString &) override {}
    void SetOnOtherClick(std::function<void()>) override {}

private:
    QList<QPair<TSlide, QWidget *>> &FRequests;
};

// Runs the chooser against the kernel of a fresh project. Tests fill a menu, tick items as a user
// would, and compare the kernel's parameters or ratios before and after Apply.
class TableMenuTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Project = MakeProject();
        // Set before a test creates its menu, so the chooser gets the recording tutorial. The
        // factory captures this fixture, so TearDown must remove it.
        SetTutorialFactory([this](QWidget *) { return std::make_unique<RecordingTutorial>(Requests); });
        // CurrentSlide is shared by the whole program. It is put back in TearDown, or a lesson
        // step set here would reach other tests.
        SavedSlide = CurrentSlide;
    }
    void TearDown() override
    {
        CurrentSlide = SavedSlide;
        SetTutorialFactory(nullptr);
        FrameFixture::TearDown();
    }

    TFinance &Fin() { return *Project->Fin(); }
    // Fills the column list from the parameters under analysis and the initial ones, with the date
    // and amount columns named apart. The fill stands between the two SetOpening calls, like an
    // opening of the chooser, so ticks made later are told from the filling itself.
    void FillColumns(TTableMenu &AMenu)
    {
        AMenu.SetOpening(true);
        AMenu.FillFromParameters(nullptr, &Fin().Parameters(), &Fin().ParametersInitial(), Fin().ParameterTime(),
                                 Fin().ParameterMoney());
        AMenu.SetOpening(false);
    }
    static void SetChecked(QListWidget *AList, int AIndex, bool AChecked)
    {
        AList->item(AIndex)->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    }
    // Gives -1 when no item has the text; tests check this where the item's presence is not
    // certain.
    static int IndexOf(QListWidget *AList, const QString &AText)
    {
        for (int i = 0; i < AList->count(); ++i)
            if (AList->item(i)->text() == AText)
                return i;
        return -1;
    }
    // Copies the names in the current order of analysis. Names stay comparable after Apply has
    // rebuilt the list.
    QStringList Analysed()
    {
        QStringList names;
        for (TParameter *p : Fin().Parameters())
            names << p->Name();
        return names;
    }

    std::unique_ptr<TProject> Project;
    QList<QPair<TSlide, QWidget *>> Requests;
    TSlide SavedSlide = TSlide::sNoTutorial;
};

TEST_F(TableMenuTest, UntickingAndRetickingAColumnNeedsNoReload)
{
    TTableMenu menu;
    FillColumns(menu);
    const QStringList before = Analysed();
    const int region = IndexOf(menu.Columns(), "Region");
    ASSERT_GE(region, 0);
    // Two opposite ticks leave no net change. Apply must compare the outcome with the state at
    // opening and not count the clicks, or the analysis would be reloaded for nothing.
    SetChecked(menu.Columns(), region, false);
    SetChecked(menu.Columns(), region, true);
    menu.btnApplyClick();
    EXPECT_FALSE(menu.IsReloadRequired());
    EXPECT_EQ(Analysed(), before);
}

TEST_F(TableMenuTest, OneChangeRebuildsTheColumnsInTheirInitialOrder)
{
    // The Kanban's lanes were moved: Region stands before Manager.
    auto &list = Fin().Parameters();
    TParameter *region = Param(Fin(), "Region");
    TParameter *manager = Param(Fin(), "Manager");
    // Swaps the two entries in the live list, so its order now differs from that of the initial
    // parameters. Without this the rebuilt order could not be told from the old one.
    std::iter_swap(std::find(list.begin(), list.end(), region), std::find(list.begin(), list.end(), manager));
    const QStringList before = Analysed();
    TTableMenu menu;
    FillColumns(menu);
    SetChecked(menu.Columns(), IndexOf(menu.Columns(), "Region"), false);
    menu.btnApplyClick();
    EXPECT_TRUE(menu.IsReloadRequired());
    QStringList initial;
    // The expected list takes the initial order, without Region and without columns that were not
    // under analysis before.
    for (const auto &p : Fin().ParametersInitial())
        if (p->Name() != "Region" && before.contains(p->Name()))
            initial << p->Name();
    // With fewer than three names left the comparison would say little about order.
    ASSERT_GE(initial.size(), 3);
    EXPECT_EQ(Analysed(), initial);
    // The next opening closed without Apply asks for no second reload.
    FillColumns(menu);
    EXPECT_FALSE(menu.IsReloadRequired());
}

TEST_F(TableMenuTest, TheDateAndAmountColumnsCannotBeUnticked)
{
    TTableMenu menu;
    FillColumns(menu);
    for (const char *name : {"Date", "Amount"}) {
        const int index = IndexOf(menu.Columns(), QLatin1String(name));
        ASSERT_GE(index, 0) << name;
        // An item without the enabled flag cannot be clicked, which is how the two columns are
        // kept ticked. Region below shows that the others remain free.
        EXPECT_FALSE(menu.Columns()->item(index)->flags() & Qt::ItemIsEnabled) << name;
    }
    EXPECT_TRUE(menu.Columns()->item(IndexOf(menu.Columns(), "Region"))->flags() & Qt::ItemIsEnabled);
}

TEST_F(TableMenuTest, RatioTicksChangeTheViewsRatiosAndApplySetsThemAgain)
{
    TTableMenu menu;
    menu.SetOpening(true);
    menu.FillFromRatios(Fin().Ratios(), TRatioControl::rcFastPivot);
    menu.SetOpening(false);
    ASSERT_GT(menu.Rates()->count(), 1);
    EXPECT_EQ(menu.ImplementForAll()->text(), GlobalStrings.ImplementForAll);
    TRatio *first = Fin().Ratios().front().get();
    // The tick is turned to the opposite of what the ratio has now, so the test holds whatever the
    // default is.
    const bool shown = first->IsShowInControl(TRatioControl::rcFastPivot);
    SetChecked(menu.Rates(), 0, !shown);
    // The ratio changes with the tick, before Apply. Apply then sets the same state once more and
    // must not flip it back.
    EXPECT_EQ(first->Controls.Contains(TRatioControl::rcFastPivot), !shown);
    EXPECT_TRUE(menu.IsChangeRates());
    menu.btnApplyClick();
    EXPECT_EQ(first->Controls.Contains(TRatioControl::rcFastPivot), !shown);
}

TEST_F(TableMenuTest, ImplementForAllOnTheInfoPanelOrTheRatiosViewTellsTheFrame)
{
    const struct
    {
        TRatioControl Control;
        // How often the frame is to be told: once for the info panel and the fast pivot, not at
        // all for the full pivot.
        int Calls;
    } cases[] = {{TRatioControl::rcInfo, 1}, {TRatioControl::rcFastPivot, 1}, {TRatioControl::rcFullPivot, 0}};
    for (const auto &c : cases) {
        TTableMenu menu;
        int calls = 0;
        menu.SetColumnsChangeCheck([&calls] { ++calls; });
        menu.SetOpening(true);
        menu.FillFromRatios(Fin().Ratios(), c.Control);
        menu.SetOpening(false);
        menu.ImplementForAll()->click();
        EXPECT_EQ(calls, c.Calls) << int(c.Control);
        // The ratios are switched on for the control in all three cases, also where the frame is
        // not told.
        for (const auto &r : Fin().Ratios())
            EXPECT_TRUE(r->Controls.Contains(c.Control)) << r->Name().toStdString();
        EXPECT_TRUE(menu.IsChangeRates());
    }
}

TEST_F(TableMenuTest, UntickingARatioInTheFirstLessonMovesTheTutorialToApply)
{
    CurrentSlide = TSlide::s1SelectCheckCountTrend;
    TTableMenu menu;
    menu.SetOpening(true);
    menu.FillFromRatios(Fin().Ratios(), TRatioControl::rcFullPivot);
    menu.SetOpening(false);
    // Looks for the first ticked ratio; the loop ends as soon as one is found. Unticking an item
    // that is already clear would change nothing and ask for no slide.
    int ticked = -1;
    for (int i = 0; i < menu.Rates()->count() && ticked < 0; ++i)
        if (menu.Rates()->item(i)->checkState() == Qt::Checked)
            ticked = i;
    ASSERT_GE(ticked, 0);
    SetChecked(menu.Rates(), ticked, false);
    ASSERT_FALSE(Requests.isEmpty());
    // The last request is compared, because earlier ones may have been made while the list was
    // filled.
    EXPECT_EQ(Requests.last().first, TSlide::s1ApplyRatios);
    EXPECT_EQ(Requests.last().second, menu.ApplyButton());
    // Closed before Apply, the lesson asks for the tick again next time.
    CurrentSlide = TSlide::s1ApplyRatios;
    // Going back one step keeps the lesson usable: the Apply slide would make no sense in a
    // chooser opened anew with the tick not yet made.
    menu.UpdateTabs();
    EXPECT_EQ(CurrentSlide, TSlide::s1SelectCheckCountTrend);
}

TEST_F(TableMenuTest, TheTickStepShowsOnItsItem300MsAfterOpening)
{
    CurrentSlide = TSlide::s1TrendByCount;
    TTableMenu menu;
    menu.FillFromRatios(Fin().Ratios(), TRatioControl::rcFullPivot);
    // The step asked for directly follows the current slide, so the timer starts. Nothing is shown
    // yet, and the wait is what the empty request list proves.
    menu.PopupTutorialByItemIndex(1, TSlide::s1SelectCheckCountTrend);
    EXPECT_TRUE(menu.TutorialTimer()->isActive());
    EXPECT_EQ(menu.TutorialTimer()->interval(), 300);
    EXPECT_TRUE(Requests.isEmpty());
    // The timer's handler is called directly, so the test neither waits 300 ms nor needs an event
    // loop.
    menu.Timer1Timer();
    ASSERT_EQ(Requests.size(), 1);
    EXPECT_EQ(Requests[0].first, TSlide::s1SelectCheckCountTrend);
    EXPECT_EQ(Requests[0].second, menu.Rates());
    // Another slide than the next one starts nothing.
    TTableMenu other;
    other.FillFromRatios(Fin().Ratios(), TRatioControl::rcFullPivot);
    // The current slide is not the one before Apply, so the request is dropped and the timer stays
    // idle.
    other.PopupTutorialByItemIndex(1, TSlide::s1ApplyRatios);
    EXPECT_FALSE(other.TutorialTimer()->isActive());
}

TEST_F(TableMenuTest, InDataModeUntickingAColumnHidesItAtOnce)
{
    QTableWidget grid(2, 3);
    grid.setHorizontalHeaderLabels({"Date", "Manager", "Amount"});
    TTableMenu menu;
    int calls = 0;
    menu.SetColumnsChangeCheck([&calls] { ++calls; });
    menu.SetOpening(true);
    // In this mode the list comes from the grid's header, one item per column, and item 1 stands
    // for column 1, "Manager".
    menu.FillFromGrid(&grid);
    menu.SetOpening(false);
    ASSERT_EQ(menu.Columns()->count(), 3);
    SetChecked(menu.Columns(), 1, false);
    // The column is hidden by the tick itself, without Apply, and the frame is told once. Ticking
    // it again brings it back.
    EXPECT_TRUE(grid.isColumnHidden(1));
    EXPECT_EQ(calls, 1);
    SetChecked(menu.Columns(), 1, true);
    EXPECT_FALSE(grid.isColumnHidden(1));
    // A double click asks the frame to select that column by name.
    QString selected;
    // The event carries no argument; the handler asks the chooser for the name, as the frame
    // would.
    menu.SetSelectColumnEvent([&] { selected = menu.ColumnToSelect(); });
    // The double-click handler takes no item and works from the current row, so the row is set
    // first. Row 2 is "Amount".
    menu.Columns()->setCurrentRow(2);
    menu.lbColumnsDblClick();
    EXPECT_EQ(selected, "Amount");
}

TEST_F(TableMenuTest, TheChooserGrabbed)
{
    TTableMenu menu;
    menu.FillFromRatios(Fin().Ratios(), TRatioControl::rcFastPivot);
    menu.resize(265, 345);
    // Set before show(): the widget is laid out as if shown, but no window appears on the screen.
    menu.setAttribute(Qt::WA_DontShowOnScreen);
    menu.show();
    const QImage image = menu.grab().toImage();
    EXPECT_TRUE(image.save(TestImagePath(QStringLiteral("ratios-chooser.png"))));
}

} // namespace
