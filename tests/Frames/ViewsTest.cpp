// Saved views: what the frame writes into a view of the project file, what applying
// one brings back (and what it leaves alone), the window's view combo, and the view
// chooser's list and size.

#include "FrameFixture.h"

#include "Controls/dmMainUnit.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/ScopedTranslator.h"
#include "Frames/Analyze/zkDataView.h"
#include "Frames/Analyze/zkViewRules.h"
#include "Frames/fmSelectView.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Runs the analysis frame against project views and checks both directions: SaveView copies the
// frame's state into a TQRDView, and LoadView puts a view's state back into the frame. Most tests
// set up a view or save one, move the frame elsewhere, load the view and compare. The fixture
// keeps one frame per test, and the helpers reach the kernel and the view list through it, so a
// change made by a helper is visible to the frame at once. The derived fixtures reuse that setup,
// one adding a window combo for the view list, the other building a TSelectView over the same
// project.
class ViewsTest : public FrameFixture
{
protected:
    // The base fixture comes first because MakeFrame builds on it. View() creates the default view
    // when the list lacks one, so it takes index 0 and each view a test adds follows it; the combo
    // and chooser tests count on that order.
    void SetUp() override
    {
        FrameFixture::SetUp();
        Frame = MakeFrame();
        // The default view first, as every saved project holds it.
        Frame->Project()->QrdFile()->View();
    }

    TFinance &Kernel() { return *Frame->Fin(); }
    TQRDViews &Views() { return *Frame->Views(); }
    TQRDView *AddView(const QString &AName)
    {
        TQRDView *view = Views().Add();
        view->Name = AName;
        return view;
    }
    // Three steps in a fixed order: the filter is written into the project, the kernel reads its
    // filters from there, and then the combo is refilled. Without the last two, a view naming the
    // filter would find neither a kernel filter nor a combo item.
    void AddUserFilter(const QString &AName, const QString &AColumn, const QString &ACluster)
    {
        TQRDFilter *f = Frame->Project()->QrdFile()->Kernel()->Code()->Filters()->Add();
        f->Name = AName;
        TQRDParameter *c = f->Parameters()->Add();
        c->Name = AColumn;
        c->Segments()->Add()->Name = ACluster;
        Kernel().ReadUserFilters();
        Frame->FillFilterList();
    }
    // Turns names into the column and row indexes the frame's handler expects. It returns void
    // because ASSERT_GE and FAIL need that; a failure in here ends only this helper, and the
    // calling test runs on.
    void SelectCell(const QString &AColumn, const QString &ACluster)
    {
        const int col = ColumnOf(Kernel(), AColumn);
        ASSERT_GE(col, 0);
        const TClusterList &clusters = Param(Kernel(), AColumn)->Clusters();
        for (std::size_t r = 0; r < clusters.size(); ++r)
            if (clusters[r]->Name() == ACluster) {
                Frame->sgAnalysisSelectCell(col, int(r));
                return;
            }
        FAIL() << ACluster.toStdString();
    }

    // The fields a view stores about the presentation, as one comparable text.
    static QString Stored(const TQRDView &AView)
    {
        // The view's own name is left out, so two views with different names but the same content
        // compare equal. Enums go in as ordinals and flags as 0 or 1, which lets one string
        // comparison cover the lot. A field added to TQRDView is not compared until it is listed
        // here; the cross table and the trigger, for instance, are not.
        QStringList parts{AView.TabName,
                          AView.Filter,
                          AView.Cluster() ? AView.Cluster()->Parameter + "/" + AView.Cluster()->Name : QString(),
                          AView.SelectedColumn,
                          AView.Sort,
                          QString::number(Ord(AView.ChartClusterType)),
                          QString::number(Ord(AView.ChartParamterType)),
                          QString::number(Ord(AView.ChartSelectedType)),
                          QString::number(Ord(AView.DrawChartStyle)),
                          AView.ChartRatio,
                          QString::number(Ord(AView.ChartTimePeriod)),
                          QString::number(AView.ChangeColumsRows),
                          QString::number(AView.LeadersInRed),
                          QString::number(AView.InvertSort),
                          QString::number(AView.Conversion()->IsConversion),
                          QString::number(AView.Conversion()->NotBarsShare)};
        return parts.join('|');
    }

    // Owned by the fixture. As a member of the derived class it is destroyed before the
    // FrameFixture part it was built on.
    std::unique_ptr<TFrameAnalyze> Frame;
};

// ---- Writing and applying ----

TEST_F(ViewsTest, AViewAppliedAndWrittenAgainHoldsWhatItHeldAndBringsItBackAfterChanges)
{
    // Has to exist before LoadView, since the view refers to the filter by name only.
    AddUserFilter("North", "Region", "North");
    TQRDView *given = AddView("Managers");
    given->TabName = "tbFastPivot";
    given->Filter = "North";
    given->Cluster()->Parameter = "Manager";
    given->Cluster()->Name = "Bob";
    given->SelectedColumn = "Manager";
    given->Sort = "NameSort";
    given->ChartClusterType = TChartStyle::Line;
    given->ChartParamterType = TChartStyle::Pie;
    given->ChartSelectedType = TSelectedType::Cluster;
    given->DrawChartStyle = TChartStyle::Line;
    given->ChartRatio = Kernel().RatioByType(TRatioType::Count)->NameEnglish();
    given->ChartTimePeriod = TBarType::Month;
    given->LeadersInRed = true;
    given->InvertSort = true;
    // The stored flag is the inverse of the kernel's: NotBarsShare set to true must give
    // IsBarsShare() false after loading.
    given->Conversion()->NotBarsShare = true;
    Frame->LoadView(given);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    EXPECT_EQ(Frame->FilterCombo()->currentText(), "North");
    EXPECT_EQ(Frame->SelectedCluster()->Name(), "Bob");
    EXPECT_EQ(Frame->RatiosParameter()->Name(), "Manager");
    EXPECT_EQ(Frame->RatioName(), Kernel().RatioByType(TRatioType::Count)->Name());
    EXPECT_EQ(Frame->BarType(), TBarType::Month);
    EXPECT_TRUE(Frame->LeadersInRed());
    EXPECT_FALSE(Kernel().IsBarsShare());

    TQRDView *written = AddView("Written");
    Frame->SaveView(written);
    EXPECT_EQ(Stored(*written), Stored(*given));

    // Another layout, then the view again.
    Frame->SetActiveViewTab("tbFullPivot");
    // Filter, selection, bar type and ratio are moved away from the view's values along with the
    // tab, so the second comparison cannot pass merely because the frame kept its old state.
    Frame->FilterCombo()->setCurrentIndex(0);
    SelectCell("Region", "South");
    Frame->SetBarType(TBarType::Day);
    Frame->SetRatio(Kernel().RatioByType(TRatioType::Sum));
    // Loads the view the frame wrote, not the handmade one, which proves that SaveView's output is
    // enough to restore the layout.
    Frame->LoadView(written);
    TQRDView *again = AddView("Again");
    Frame->SaveView(again);
    EXPECT_EQ(Stored(*again), Stored(*given));
    // Applying a view does not make that view the active one: its content goes to the default
    // view, and "Automatic" becomes the active name.
    EXPECT_EQ(Views().ActiveView, "Automatic");
}

TEST_F(ViewsTest, WithoutALastViewNameNothingIsApplied)
{
    TQRDView *view = AddView("Ratios");
    view->TabName = "tbFastPivot";
    Views().ActiveView = "Before";
    // An empty last view name stops LoadView even when a view is passed to it, so both the tab and
    // ActiveView must stay as they were.
    Frame->SetLastViewName(QString());
    Frame->LoadView(view);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
    EXPECT_EQ(Views().ActiveView, "Before");
    // The name finds the view when none is given.
    Frame->SetLastViewName("Ratios");
    // With a null view the frame looks up the last view name in the list. "Ratios" is found and
    // applied here; "Missing" further down is not, and the tab stays put.
    Frame->LoadView(nullptr);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    EXPECT_EQ(Views().ActiveView, "Automatic");
    Frame->SetLastViewName("Missing");
    Frame->SetActiveViewTab("tbFullPivot");
    Frame->LoadView(nullptr);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
}

TEST_F(ViewsTest, OnlyAnotherViewHandsItsTriggerAndChartRatiosToTheDefaultView)
{
    TQRDView *defaultView = Frame->Project()->QrdFile()->View();
    defaultView->Trigger()->Ratio = "Kept";
    defaultView->ChartRatios()->Add()->Name = "Count";
    const struct
    {
        bool Other;
        QString Trigger;
        QStringList ChartRatios;
    } cases[] = {
        {false, "Kept", {"Count"}},
        {true, "Sum", {"Sum", "Average"}},
    };
    // The order of the cases matters. The default view is first copied onto itself, which must not
    // empty its own list, and only then overwritten by another view. The second result is {"Sum",
    // "Average"} without "Count", so the chart ratios are replaced and not appended to.
    for (const auto &c : cases) {
        TQRDView *view = defaultView;
        if (c.Other) {
            view = AddView("Other");
            view->Trigger()->Ratio = "Sum";
            view->ChartRatios()->Add()->Name = "Sum";
            view->ChartRatios()->Add()->Name = "Average";
        }
        CopyViewToDefault(Views(), *view);
        EXPECT_EQ(defaultView->Trigger()->Ratio, c.Trigger);
        QStringList names;
        for (const TQRDChartRatio *r : *defaultView->ChartRatios())
            names << r->Name;
        EXPECT_EQ(names, c.ChartRatios);
    }
}

TEST_F(ViewsTest, NoneStylesKeepTheFramesStylesAndAColumnViewRestoresTheColumn)
{
    const int manager = ColumnOf(Kernel(), "Manager");
    // Activating a column selects a parameter and no cluster. SaveView then leaves both cluster
    // fields empty and records the column in SelectedColumn alone.
    Frame->ActivateColumn(manager);
    Frame->SetChartStyle(TChartStyle::Pie);
    TQRDView *column = AddView("Column");
    Frame->SaveView(column);
    EXPECT_TRUE(column->Cluster()->Name.isEmpty());
    EXPECT_TRUE(column->Cluster()->Parameter.isEmpty());
    EXPECT_EQ(column->SelectedColumn, "Manager");
    EXPECT_EQ(column->ChartSelectedType, TSelectedType::Parameter);

    // Moves the selection to a cluster, so that LoadView has to switch the selected type back as
    // well as the column.
    SelectCell("Region", "South");
    ASSERT_EQ(Frame->SelectedType(), TSelectedType::Cluster);
    Frame->LoadView(column);
    EXPECT_EQ(Frame->SelectedType(), TSelectedType::Parameter);
    EXPECT_EQ(Frame->SelectedParam()->Name(), "Manager");
    EXPECT_EQ(Frame->ChartStyle(), TChartStyle::Pie);

    // None in a view leaves the frame's styles as they are.
    TQRDView *none = AddView("None");
    // Keeps the selection on a column, so the ChartStyle() checked after loading is the column
    // style, still Pie from the earlier load.
    none->ChartSelectedType = TSelectedType::Parameter;
    none->SelectedColumn = "Manager";
    none->ChartClusterType = TChartStyle::None;
    none->ChartParamterType = TChartStyle::None;
    none->DrawChartStyle = TChartStyle::None;
    const TChartStyle drawn = Frame->DrawChartStyle();
    Frame->LoadView(none);
    EXPECT_EQ(Frame->ChartStyle(), TChartStyle::Pie);
    TQRDView *after = AddView("After");
    // Saving again shows what the frame really holds: the None values of the loaded view must not
    // come back out in the new one.
    Frame->SaveView(after);
    EXPECT_EQ(after->ChartParamterType, TChartStyle::Pie);
    EXPECT_NE(after->ChartClusterType, TChartStyle::None);
    EXPECT_NE(drawn, TChartStyle::None);
}

TEST_F(ViewsTest, NamesNoLongerInTheKernelFallBack)
{
    AddUserFilter("North", "Region", "North");
    SelectCell("Region", "South");
    const QString ratioBefore = Frame->RatioName();
    TQRDView *view = AddView("Gone");
    view->Filter = "Deleted filter";
    view->Cluster()->Parameter = "Manager";
    // "Manager" exists but has no such cluster. The expected fallback is the first cluster of the
    // kernel's first parameter, whichever parameter the view names.
    view->Cluster()->Name = "Nobody";
    view->ChartRatio = "Removed ratio";
    // The two ratio names fall back differently: an unknown chart ratio leaves the frame's current
    // one, an unknown scoring ratio leaves the scoring name empty.
    view->ScoringRatio = "Removed too";
    view->ChartSelectedType = TSelectedType::Cluster;
    Frame->LoadView(view);
    // The combo stays as the refill left it: no current filter, item 0.
    EXPECT_EQ(Frame->FilterCombo()->currentIndex(), 0);
    EXPECT_EQ(Kernel().Filter(), nullptr);
    // The first cluster of the first column.
    EXPECT_EQ(Frame->SelectedCluster(), Kernel().Parameters().front()->Clusters().front());
    EXPECT_EQ(Frame->RatioName(), ratioBefore);
    EXPECT_TRUE(Frame->RatioScoringName().isEmpty());
}

TEST_F(ViewsTest, TheChartRatioIsStoredInEnglishAndFoundUnderItsTranslation)
{
    // In force until the end of the test, so both the save and the load run under the translation.
    const TScopedTranslator german("Count=Anzahl\n");
    TRatio *count = Kernel().RatioByType(TRatioType::Count);
    const QString english = count->NameEnglish();
    // Checked before the rename. SetName changes only the displayed name, and NameEnglish() has to
    // go on giving "Count" for the stored value to be independent of the language.
    ASSERT_EQ(english, "Count");
    // The kernel of a German run names its ratios in German.
    count->SetName("Anzahl");
    Frame->SetRatio(count);
    TQRDView *view = AddView("German");
    Frame->SaveView(view);
    EXPECT_EQ(view->ChartRatio, "Count");
    // Moves off the ratio first. Loading must then get from the stored "Count" through the
    // translation to "Anzahl" and match that against the kernel's names.
    Frame->SetRatio(Kernel().RatioByType(TRatioType::Sum));
    Frame->LoadView(view);
    EXPECT_EQ(Frame->RatioName(), "Anzahl");
}

TEST_F(ViewsTest, RatioFlagsOfAViewReachOnlyCustomRatios)
{
    TRatio *standard = Kernel().RatioByType(TRatioType::Count);
    auto custom = std::make_unique<TRatio>();
    custom->SetName("Margin");
    custom->SetIsUserRatio(true);
    custom->Controls = {TRatioControl::rcFullPivot};
    // Kept because ownership moves into the kernel's list below. The ratio object itself stays
    // where it is, so the pointer is good until pop_back destroys it.
    TRatio *user = custom.get();
    const TRatioControls standardBefore = standard->Controls;
    TQRDRatiosViews views;
    // Both ratios get the same flags, so any difference in the outcome comes from IsUserRatio
    // alone.
    for (const QString &name : {standard->NameEnglish(), QStringLiteral("Margin")}) {
        TQRDRatioView *item = views.Add();
        item->Name = name;
        item->Info = true;
        item->FastPivot = true;
    }
    // The kernel's ratios as the list holds them, the custom one last.
    auto &ratios = Kernel().Ratios();
    ratios.push_back(std::move(custom));
    ApplyRatioViews(Kernel(), views);
    // The flags replace the old set: rcFullPivot, which the custom ratio started with, is gone
    // because the view item does not set it.
    EXPECT_EQ(user->Controls, (TRatioControls{TRatioControl::rcInfo, TRatioControl::rcFastPivot}));
    EXPECT_EQ(standard->Controls, standardBefore);
    // Takes the custom ratio out again, leaving the kernel's list as it was. The checks above are
    // EXPECTs, which do not return early, so this line is reached even when one of them fails.
    ratios.pop_back();
}

TEST_F(ViewsTest, ADataColumnOfTheDefaultWidthStoresNoWidth)
{
    // 175 is the default width and gives no value; one pixel more, or a narrower 80, is stored as
    // it is.
    EXPECT_FALSE(StoredDataColumnWidth(175).has_value());
    EXPECT_EQ(StoredDataColumnWidth(176).value_or(0), 176.0f);
    EXPECT_EQ(StoredDataColumnWidth(80).value_or(0), 80.0f);

    Frame->SetActiveViewTab("tbData");
    TDataModel &model = *Frame->DataModel();
    QTableView *grid = Frame->DataGrid();
    int manager = -1;
    int region = -1;
    // Starts at 1, leaving column 0 out of the search. The -1 start values make the ASSERT_GT
    // checks fail when a title is not found.
    for (int c = 1; c < model.columnCount(); ++c) {
        if (model.Title(c) == "Manager")
            manager = c;
        if (model.Title(c) == "Region")
            region = c;
    }
    ASSERT_GT(manager, 0);
    ASSERT_GT(region, 0);
    grid->setColumnWidth(manager, 175);
    grid->setColumnWidth(region, 220);
    // With no view given, the data columns are still written to the project. This first save
    // records 220 for Region while the column is visible. Qt reports a width of 0 for a hidden
    // column, so the second save has to keep the recorded number instead of reading the grid.
    Frame->SaveView(nullptr);
    // A hidden column keeps the width it had.
    grid->setColumnHidden(region, true);
    Frame->SaveView(nullptr);
    const TQRDDataColumns &stored = *Frame->Project()->QrdFile()->DataColumns();
    ASSERT_NE(stored.ElementsByName("Manager"), nullptr);
    // Zero stands for "no width stored", the result for a column at 175.
    EXPECT_EQ(stored.ElementsByName("Manager")->Width, 0.0f);
    EXPECT_FALSE(stored.ElementsByName("Manager")->Hide);
    // The visual index is stored, not the model's, so an order changed by dragging headers is what
    // gets saved.
    EXPECT_EQ(stored.ElementsByName("Manager")->Index, grid->horizontalHeader()->visualIndex(manager));
    ASSERT_NE(stored.ElementsByName("Region"), nullptr);
    EXPECT_EQ(stored.ElementsByName("Region")->Width, 220.0f);
    EXPECT_TRUE(stored.ElementsByName("Region")->Hide);
}

TEST_F(ViewsTest, TheCrossTablesChoicesGoIntoTheViewAndComeBack)
{
    Frame->SetActiveViewTab("tbCrossTable");
    QComboBox *rows = Frame->CrossRowsCombo();
    QComboBox *columns = Frame->CrossColumnsCombo();
    QComboBox *ratios = Frame->CrossRatiosCombo();
    rows->setCurrentIndex(rows->findText("Region"));
    columns->setCurrentIndex(columns->findText("Manager"));
    ratios->setCurrentIndex(ratios->findText(Kernel().RatioByType(TRatioType::Count)->Name()));
    TQRDView *view = AddView("Cross");
    Frame->SaveView(view);
    EXPECT_EQ(view->CrossTable()->Rows, "Region");
    EXPECT_EQ(view->CrossTable()->Columns, "Manager");
    // The cross table stores the ratio's displayed name, whereas ChartRatio holds the English one.
    EXPECT_EQ(view->CrossTable()->Ratios, Kernel().RatioByType(TRatioType::Count)->Name());

    rows->setCurrentIndex(rows->findText("Manager"));
    columns->setCurrentIndex(columns->findText("Region"));
    Frame->SetActiveViewTab("tbFullPivot");
    // Only the ratio in the view is spoiled. The ratios combo has not been touched since Count was
    // chosen, so Count must still be there after loading, while rows and columns swap back.
    view->CrossTable()->Ratios = "A ratio no longer there";
    const QString ratioBefore = Kernel().RatioByType(TRatioType::Count)->Name();
    Frame->LoadView(view);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbCrossTable");
    EXPECT_EQ(rows->currentText(), "Region");
    EXPECT_EQ(columns->currentText(), "Manager");
    // A text the combo lacks leaves its choice.
    EXPECT_EQ(ratios->currentText(), ratioBefore);
}

TEST_F(ViewsTest, ADataFileOpensWithItsSecondViewWhenItHasOne)
{
    const struct
    {
        int Views;
        QString Tab;
    } cases[] = {{1, "tbFullPivot"}, {2, "tbFastPivot"}};
    for (const auto &c : cases) {
        auto project = MakeProject();
        TQRDViews *views = project->QrdFile()->Views();
        views->Clear();
        // Set to a tab that neither case expects: with a single view the frame opens on
        // tbFullPivot, so the default view's own tab is not applied on opening.
        project->QrdFile()->View()->TabName = "tbCrossTable";
        if (c.Views > 1) {
            TQRDView *second = views->Add();
            second->Name = "Second";
            second->TabName = "tbFastPivot";
        }
        auto frame = MakeFrame(std::move(project));
        EXPECT_EQ(frame->ActiveViewTab(), c.Tab) << c.Views;
    }
}

TEST_F(ViewsTest, DeletingAViewTakesItOutOfTheList)
{
    AddView("One");
    AddView("Two");
    Frame->DeleteViewFromXml("One");
    EXPECT_EQ(Views().GetByName("One"), nullptr);
    EXPECT_NE(Views().GetByName("Two"), nullptr);
}

// ---- The window's view combo ----

class ViewComboTest : public ViewsTest
{
protected:
    // The combo goes into Host.Controls under the name "cbeViews", after the frame was built;
    // UpdateViewMenu and ViewChanged work on it from there.
    void SetUp() override
    {
        ViewsTest::SetUp();
        Combo = new QComboBox(&Host.Owner);
        Combo->setObjectName("cbeViews");
        Host.Controls.insert("cbeViews", Combo);
    }
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < Combo->count(); ++i)
            items << Combo->itemText(i);
        return items;
    }
    // Not owned here: Host.Owner is its QObject parent and deletes it.
    QComboBox *Combo = nullptr;
};

TEST_F(ViewComboTest, TheComboListsTheViewsWithTheActiveOneSelected)
{
    AddView("First");
    AddView("Second");
    // The list order gives Automatic 0, First 1 and Second 2, hence the expected index 2.
    // UpdateViewMenu also takes the active name over as the last view name.
    Views().ActiveView = "Second";
    Frame->UpdateViewMenu();
    EXPECT_EQ(Items(), QStringList({"Automatic", "First", "Second"}));
    EXPECT_EQ(Combo->currentIndex(), 2);
    EXPECT_EQ(Frame->LastViewName(), "Second");
    // No active view: an empty combo.
    Views().ActiveView.clear();
    Frame->UpdateViewMenu();
    EXPECT_EQ(Combo->count(), 0);
}

TEST_F(ViewComboTest, AnEmptyListGetsAViewOfTheLastName)
{
    // Removes the default view too, so the list is truly empty. UpdateViewMenu then adds a view
    // under the active name, to the project's list as well as to the combo.
    Views().Clear();
    Views().ActiveView = "Mine";
    Frame->UpdateViewMenu();
    EXPECT_EQ(Items(), QStringList{"Mine"});
    ASSERT_EQ(Views().Count(), 1);
    EXPECT_EQ(Views().Elements(0)->Name, "Mine");
}

TEST_F(ViewComboTest, TheChosenViewIsApplied)
{
    TQRDView *ratios = AddView("Ratios");
    ratios->TabName = "tbFastPivot";
    Views().ActiveView = "Automatic";
    Frame->UpdateViewMenu();
    Combo->setCurrentIndex(1);
    // Called directly, as the test connects no signal to it. It takes the combo's current item,
    // makes it the last view name and applies that view.
    Frame->ViewChanged();
    EXPECT_EQ(Frame->LastViewName(), "Ratios");
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    Combo->setCurrentIndex(0);
    Frame->ViewChanged();
    EXPECT_EQ(Frame->LastViewName(), "Automatic");
}

// ---- Applying a view in the frame ----

TEST_F(ViewsTest, AViewOfTheRatiosTabAppliedFromTheKanbanShowsItsTabAndFilterAndTellsOnce)
{
    AddUserFilter("North", "Region", "North");
    int updates = 0;
    Frame->SetOnUpdate([&updates](IAnalysisFrame *) { ++updates; });
    Frame->SetActiveViewTab("tbFastPivot");
    Frame->FilterCombo()->setCurrentIndex(Frame->FilterCombo()->findText("North"));
    TQRDView *view = AddView("North ratios");
    Frame->SaveView(view);
    EXPECT_EQ(view->TabName, "tbFastPivot");
    EXPECT_EQ(view->Filter, "North");

    Frame->FilterCombo()->setCurrentIndex(0);
    Frame->SetActiveViewTab("tbFullPivot");
    // The setup above may have raised the counter. From here on it counts LoadView alone, which
    // must report once although it changes both the tab and the filter.
    updates = 0;
    Frame->LoadView(view);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFastPivot");
    EXPECT_EQ(Frame->FilterCombo()->currentText(), "North");
    ASSERT_NE(Kernel().Filter(), nullptr);
    EXPECT_EQ(Kernel().Filter()->Name(), "North");
    EXPECT_EQ(updates, 1);
}

TEST_F(ViewsTest, ATimerDueWhileAViewIsAppliedWaitsForItsEnd)
{
    TQRDView *view = AddView("Ratios");
    view->TabName = "tbFastPivot";
    bool fired = false;
    // Starts as true so the test also fails if the update callback never runs; only a callback
    // that finds the timer still pending sets it to false.
    bool firedInside = true;
    // A zero timer fires as soon as events are processed. If LoadView ran the event loop on the
    // way, the timer would go off inside it, with the view half applied.
    QTimer::singleShot(0, Frame.get(), [&fired] { fired = true; });
    Frame->SetOnUpdate([&](IAnalysisFrame *) { firedInside = fired; });
    Frame->LoadView(view);
    EXPECT_FALSE(firedInside);
    EXPECT_FALSE(fired);
    QTest::qWait(5);
    EXPECT_TRUE(fired);
}

// ---- The view chooser ----

class SelectViewTest : public ViewsTest
{};

TEST_F(SelectViewTest, TheChooserIsFiveToFifteenItemsHighAndListsTheDefaultViewUnderTheDocument)
{
    const struct
    {
        int Views;
        int Rows;
    } cases[] = {{2, 5}, {9, 9}, {20, 15}};
    for (const auto &c : cases) {
        Views().Clear();
        Frame->Project()->QrdFile()->View();
        // Counts from 1 because the default view is already in the list, so the total equals
        // c.Views. Two views give the minimum of 5 rows, 5 * 36 + 27 + 80 = 287; nine give 431;
        // twenty are capped at 15 rows, 647.
        for (int i = 1; i < c.Views; ++i)
            AddView(QStringLiteral("View %1").arg(i));
        TSelectView chooser;
        QObject tab;
        chooser.FillViews(Frame->Project(), &tab);
        EXPECT_EQ(chooser.height(), c.Rows * 36 + 27 + 80) << c.Views;
        ASSERT_EQ(chooser.ViewsList()->count(), c.Views);
        QListWidgetItem *first = chooser.ViewsList()->item(0);
        // The default view's row shows the document's name, but its ViewRole data still holds
        // "Automatic". Code that needs the view must read the role, not the text.
        EXPECT_EQ(first->text(), Frame->DocumentName());
        EXPECT_TRUE(first->font().bold());
        EXPECT_EQ(first->data(TSelectView::ViewRole).toString(), "Automatic");
        EXPECT_EQ(first->data(TSelectView::TabRole).value<QObject *>(), &tab);
        EXPECT_FALSE(chooser.ViewsList()->item(1)->font().bold());
        EXPECT_EQ(chooser.ViewsList()->item(1)->text(), "View 1");
    }
    EXPECT_EQ(TSelectViewRules::Height(0), 5 * 36 + 27 + 80);
}

TEST_F(SelectViewTest, TheChooserAsDrawn)
{
    const TdmMain data;
    Host.AddAction("acNewView", "Save layout as new report");
    Host.AddAction("acSaveView", "Save to:");
    Host.AddAction("acOptionsViews", "Options");
    for (const char *name : {"Managers this month", "Regions, compared with April", "Top deals"})
        AddView(QString::fromUtf8(name));
    // Saved, the project is named after its file.
    QTemporaryDir dir;
    ASSERT_TRUE(Frame->Project()->SaveToFile(dir.filePath("Deals.qrd")));
    TSelectView chooser;
    QObject tab;
    chooser.FillViews(Frame->Project(), &tab);
    chooser.ViewSaveTo()->addItems({"Managers this month", "Regions, compared with April", "Top deals"});
    chooser.ViewsList()->setCurrentRow(2);
    // Must be set before show(): the widget is then laid out as if visible, without a window
    // appearing on the screen.
    chooser.setAttribute(Qt::WA_DontShowOnScreen);
    chooser.show();
    const QImage image = chooser.grab().toImage();
    image.save(TestImagePath("view-chooser.png"));
    EXPECT_EQ(chooser.ViewsList()->item(0)->text(), "Deals.qrd");
    // Four views are below the minimum, so the height is that of five rows, 287. The image is
    // measured in device pixels, so this holds at a pixel ratio of 1.
    EXPECT_EQ(image.height(), 5 * 36 + 27 + 80);
}

TEST_F(SelectViewTest, ALongNameWidensTheChooserToItsTextPlus21)
{
    const QString name(80, QLatin1Char('W'));
    AddView(name);
    TSelectView chooser;
    QObject tab;
    // Taken before filling, since FillViews is what widens the chooser.
    const int before = chooser.width();
    chooser.FillViews(Frame->Project(), &tab);
    ASSERT_EQ(chooser.ViewsList()->count(), 2);
    const int text = QFontMetrics(chooser.ViewsList()->item(1)->font()).horizontalAdvance(name);
    // Makes sure the name really is too wide; otherwise the chooser would keep its width and the
    // next check would say nothing about the 21.
    ASSERT_GT(text + 21, before);
    EXPECT_EQ(chooser.width(), text + 21);
    // The larger of the current width and the text plus 21 wins: 100 + 21 = 121 stays below 300,
    // while 400 + 21 = 421 exceeds it.
    EXPECT_EQ(TSelectViewRules::Width(300, 100), 300);
    EXPECT_EQ(TSelectViewRules::Width(300, 400), 421);
}

TEST_F(SelectViewTest, TheSearchNarrowsTheListAndTheSaveToComboKeepsTheChooserOpen)
{
    AddView("North deals");
    AddView("South deals");
    TSelectView chooser;
    QObject tab;
    chooser.FillViews(Frame->Project(), &tab);
    chooser.SearchBox()->setText("north");
    // The search ignores case, and it hides the default view's row too when its text does not
    // match. Clearing the box brings back all three rows.
    EXPECT_EQ(chooser.ShownItems(), QStringList{"North deals"});
    chooser.SearchBox()->clear();
    EXPECT_EQ(chooser.ShownItems().size(), 3);

    auto *windowCombo = new QComboBox(&Host.Owner);
    windowCombo->addItems({"North deals", "South deals"});
    Host.Controls.insert("cbeViewSaveTo", windowCombo);
    {
        // Adding items to an empty combo moves its current index from -1 to 0 and emits a signal.
        // Blocked, the filling does not count as a choice, and IsDontHide() is still false below.
        const QSignalBlocker filling(chooser.ViewSaveTo());
        chooser.ViewSaveTo()->addItems({"North deals", "South deals"});
    }
    EXPECT_FALSE(chooser.IsDontHide());
    // A real choice does two things: it sets the flag that keeps the chooser open, and it passes
    // the index on to the window's combo registered as "cbeViewSaveTo".
    chooser.ViewSaveTo()->setCurrentIndex(1);
    EXPECT_TRUE(chooser.IsDontHide());
    EXPECT_EQ(windowCombo->currentIndex(), 1);
    // Moving the mouse over the panel ends the exception, and the chooser may hide again.
    chooser.Panel1MouseMove();
    EXPECT_FALSE(chooser.IsDontHide());
}

} // namespace
