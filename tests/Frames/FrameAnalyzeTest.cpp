// The analysis frame offscreen over a project of a small table, with a fake host.

#include "FrameFixture.h"

#include "Controls/zkTabControl.h"

#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <functional>
#include <set>

namespace {

// Ann's rows, all in the current period.
constexpr int DrilledRows = 5;

// Exercises the analysis frame through mouse and key events and direct handler calls, and checks
// the result in its widgets, in the kernel and in what the fake user interface and host have
// recorded. A cell chosen in the Kanban grid becomes the selection, which feeds the info panel,
// the bars, the drill-down and the column dialogs. Drilling down or searching puts a temporary
// filter into the kernel and opens the Data tab; Back undoes both. Tests that aim at cells call
// Grab() first, so that the grid is laid out before positions are read from it.
class FrameAnalyzeTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Frame = MakeFrame();
    }
    void TearDown() override
    {
        // The frame is released before the base fixture takes down what the frame may still be
        // using.
        Frame.reset();
        FrameFixture::TearDown();
    }

    TFinance &Kernel() { return *Frame->Fin(); }
    // Gives the lane's present index, or -1 once the lane is gone. It is asked anew for each use
    // because lanes move: the Date lane goes from 0 to 2 in one of the tests.
    int Col(const QString &AName) { return ColumnOf(Kernel(), AName); }

    std::unique_ptr<TFrameAnalyze> Frame;
};

TEST_F(FrameAnalyzeTest, ANewFrameShowsTheKanbanWithTheLaterTabsHidden)
{
    QTabWidget *tabs = Frame->TabControl();
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
    // The comparison works both ways: these three must be hidden, and any tab not named here must
    // be visible, so a new hidden tab has to be added to the set.
    const std::set<QString> hidden = {"tbRobot", "tbFilters", "tbCode"};
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->isTabVisible(i), !hidden.count(tabs->widget(i)->objectName()))
            << tabs->widget(i)->objectName().toStdString();
    // isVisibleTo tells whether the button would show if the frame did, which also works for a
    // frame that is not on screen itself.
    EXPECT_FALSE(Frame->findChild<QPushButton *>("bBack")->isVisibleTo(Frame.get()));
    // A lane per analysed column, the period lane first.
    ASSERT_EQ(Frame->KanbanGrid()->model()->columnCount(), int(Kernel().Parameters().size()));
    EXPECT_EQ(Frame->KanbanGrid()->model()->headerData(0, Qt::Horizontal).toString(), "Period - Date");
    // The loaded project starts with All selected and the info panel filled for it.
    EXPECT_EQ(Frame->SelectedCluster(), Kernel().All());
    EXPECT_FALSE(Frame->InfoRows().isEmpty());
}

TEST_F(FrameAnalyzeTest, ASelectedCellFillsTheInfoPanel)
{
    // Gives the grid its layout; without it visualRect could return rectangles that do not match
    // what the click hits.
    Frame->Grab();
    QTableView *grid = Frame->KanbanGrid();
    const QRect cell = grid->visualRect(grid->model()->index(0, Col("Manager")));
    // visualRect answers in the viewport's coordinates, so the click is sent to the viewport and
    // not to the grid.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(Frame->SelectedType(), TSelectedType::Cluster);
    EXPECT_EQ(Frame->SelectedCluster()->Name(), "Ann");
    const auto rows = Frame->InfoRows();
    // The panel starts with the path of the selection, and the ratios follow. The size is asserted
    // because the next lines index the first two rows.
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0].first, "Manager > Ann");
    EXPECT_EQ(rows[1].first, "Count");
    EXPECT_EQ(rows[1].second, "5");
    // Below the lane's last cluster: the whole lane.
    const QRect below = grid->visualRect(grid->model()->index(6, Col("Manager")));
    // The lane's last cluster is in row 3, so row 6 is an empty cell that still belongs to the
    // lane.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, below.center());
    EXPECT_EQ(Frame->SelectedType(), TSelectedType::Parameter);
    EXPECT_EQ(Frame->SelectedParam()->Name(), "Manager");
    // The "Others" panel sits under the lane's last cluster.
    const QRect last = grid->visualRect(grid->model()->index(3, Col("Manager")));
    ASSERT_TRUE(Frame->OthersPanel()->isVisibleTo(Frame.get()))
        << grid->viewport()->height() << " " << last.bottom() << " " << Frame->ActiveSelectCell().x() << ","
        << Frame->ActiveSelectCell().y();
    // QRect::bottom() is the last pixel inside the rectangle. A cell from 100 with a height of 36
    // ends at 135, so the panel starts at 137 and leaves one pixel free.
    EXPECT_EQ(Frame->OthersPanel()->geometry().top(), last.bottom() + 2);
    EXPECT_EQ(Frame->OthersPanel()->geometry().left(), last.left());
}

TEST_F(FrameAnalyzeTest, TheTabCaptionShowsAChangeWithAStar)
{
    TTabControl tabs;
    auto *tab = new TTabItemClose;
    tabs.addTab(tab, QString());
    Frame->SetThisTab(tab);
    const QString name = Frame->DocumentName();
    EXPECT_EQ(tab->Text(), name);
    Frame->SetNeedSave(true);
    EXPECT_EQ(tab->Text(), name + "*");
    // A source that is no file has no hint.
    EXPECT_TRUE(tabs.tabToolTip(0).isEmpty());
    Frame->SetNeedSave(false);
    EXPECT_EQ(tab->Text(), name);
    tab->setParent(nullptr);
    // The frame has to forget the tab before it is deleted, or a later change of the caption would
    // write to a dead object.
    Frame->SetThisTab(nullptr);
    delete tab;
}

// A source whose reload reports to the feedback lent to it, as the readers do.
class TReportingDocument final : public TDocument
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.mem"); }
    QString GetFilterString() const override { return QStringLiteral("Memory(*.mem)|*.mem"); }
    bool GetIsFile() const override { return false; }
    bool Reload() override
    {
        // The feedback may be absent; the reload then succeeds without reporting.
        if (TFeedback *feedback = Feedback()) {
            // The test's CancelWhen waits for exactly this text, so the two must be changed
            // together.
            feedback->SetStep(QStringLiteral("Reading the source"));
            feedback->Advance(1, 1);
        }
        // The source reports success in any case: a cancel is not told through this return value,
        // and the frame's reload has to stop by other means.
        return true;
    }
};

TEST_F(FrameAnalyzeTest, ACancelWhileTheSourceReloadsStopsTheKernelLoadToo)
{
    TGridArray data;
    // The first row holds the headings by which Param and ColumnOf later find the lanes.
    data.append({"Date", "Manager", "Region", "Amount"});
    for (const MemoryRow &r : SalesRows())
        data.append({QString::fromUtf8(r.Date), QString::fromUtf8(r.Manager), QString::fromUtf8(r.Region),
                     QString::fromUtf8(r.Amount)});
    auto document = std::make_shared<TReportingDocument>();
    document->SetData(data);
    auto project = std::make_unique<TProject>();
    // Set before the first load, so that the load already runs by the test's clock.
    project->Fin()->SetClock(&Clock);
    project->AddDocument(document);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    // Replaces the frame made in SetUp, so Kernel() and Col() now speak of this project.
    Frame = MakeFrame(std::move(project));
    const std::size_t parameters = Kernel().Parameters().size();

    // Forgets the reports of the loading above; otherwise the count of finished displays below
    // could include them.
    Ui.Progress.clear();
    // Asks for the cancel as soon as the newest report is the source's own step, which is before
    // any step of the kernel's load has been reported.
    Ui.CancelWhen = [](const QList<FakeUserInterface::ProgressReport> &AReports) {
        return AReports.last().Step == QLatin1String("Reading the source");
    };
    EXPECT_THROW(Frame->Reload(false), ELoadCancelled);
    // The analysis is the one before, and one display went with the whole reload.
    EXPECT_EQ(Kernel().Parameters().size(), parameters);
    EXPECT_NE(Param(Kernel(), "Manager"), nullptr);
    ASSERT_FALSE(Ui.Progress.isEmpty());
    // Proves that the cancel came at the intended step and that the reload did not stop for
    // another reason.
    EXPECT_TRUE(std::any_of(Ui.Progress.begin(), Ui.Progress.end(),
                            [](const auto &r) { return r.Step == QLatin1String("Reading the source"); }));
    EXPECT_TRUE(Ui.Progress.last().Finished);
    // Together with the check before it: the one closing report is also the last, so no second
    // display was opened for the kernel's part.
    EXPECT_EQ(std::count_if(Ui.Progress.begin(), Ui.Progress.end(), [](const auto &r) { return r.Finished; }), 1);
}

TEST_F(FrameAnalyzeTest, TheSelectionIsFoundAgainByNameAfterAReload)
{
    Frame->sgAnalysisSelectCell(Col("Manager"), 2);
    ASSERT_EQ(Frame->SelectedCluster()->Name(), "Bob");
    TCluster *before = Frame->SelectedCluster();
    ASSERT_EQ(Frame->Project()->UpdateFinance(false), TFinStatus::FinOk);
    // The update may build new clusters, so filling the lanes has to find the selection by its
    // name, here Bob, and not by its old pointer.
    Frame->FillFullPivot();
    TCluster *after = Frame->SelectedCluster();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->Name(), "Bob");
    // The cluster must belong to the lane the kernel has now; a cluster left from before the
    // update could carry the right name and still fail here.
    EXPECT_EQ(after->Parameter(), Param(Kernel(), "Manager"));
    (void)before;
    // The lane taken out: nothing is selected, nothing points into it.
    Frame->sgAnalysisSelectCell(Col("Region"), 0);
    // Takes out the lane of the selected cell, so the selection would point into a removed lane if
    // it were not cleared as well.
    Frame->HideActiveColumn();
    EXPECT_EQ(Col("Region"), -1);
    EXPECT_EQ(Frame->SelectedCluster(), nullptr);
    EXPECT_EQ(Frame->SelectedType(), TSelectedType::None);
}

TEST_F(FrameAnalyzeTest, CustomizePeriodGoesToTheDateLaneWhereverItStands)
{
    // The period lane moved to the third place.
    Frame->sgAnalysisColumnMoved(0, 2);
    // Runs the event loop briefly, so that work the move has left queued is finished before the
    // order of lanes is read.
    QTest::qWait(1);
    ASSERT_EQ(Col("Date"), 2);
    TParameter *time = Kernel().ParameterTime();
    const std::size_t clusters = time->Clusters().size();
    // Watches a second lane, to catch a period added by position to whichever lane stands there
    // instead of to the Date lane.
    const std::size_t managers = Param(Kernel(), "Manager")->Clusters().size();
    Frame->CustomizePeriod(EncodeDateTime(2024, 5, 2, 0, 0, 0), EncodeDateTime(2024, 5, 10, 0, 0, 0), false);
    EXPECT_EQ(time->Clusters().size(), clusters + 1);
    EXPECT_EQ(Param(Kernel(), "Manager")->Clusters().size(), managers);
    // The new period goes to the end of the lane, so its row equals the old number of clusters:
    // with 6 clusters in rows 0 to 5 it gets row 6. The column is 2, where the lane was moved.
    EXPECT_EQ(Frame->CurrentCell(), QPoint(2, int(clusters)));
    // A reversed period is refused with the message and changes nothing.
    Frame->CustomizePeriod(EncodeDateTime(2024, 5, 10, 0, 0, 0), EncodeDateTime(2024, 5, 2, 0, 0, 0), false);
    EXPECT_EQ(time->Clusters().size(), clusters + 1);
    ASSERT_FALSE(Ui.Calls.isEmpty());
    EXPECT_EQ(Ui.Calls.back().Text, GlobalStrings.ImpossiblePeriods);
}

TEST_F(FrameAnalyzeTest, ThePeriodCellOfTheCustomizeActionOpensACustomPeriod)
{
    // The cell's text is padded with blanks; the caption is compared trimmed.
    TParameter *time = Kernel().ParameterTime();
    // The action takes its caption from the fourth cluster with two blanks added, so selecting row
    // 3 is what triggers it.
    Host.AddAction("acCustomizePeriod", time->Clusters()[3]->Name() + "  ");
    const std::size_t clusters = time->Clusters().size();
    Frame->sgAnalysisSelectCell(0, 3);
    // A plain selection is enough to add the period; no double click is sent.
    EXPECT_EQ(time->Clusters().size(), clusters + 1);
}

TEST_F(FrameAnalyzeTest, APeriodCellChosenBeforeTheKanbanIsFilledSelectsIt)
{
    // No row in the current period: the frame fills no lanes, and a saved view still
    // chooses its cell; the customize command is looked for by a lane's text.
    Host.AddAction("acCustomizePeriod", "Customize");
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    fin.SetIsComparePeriods(true);
    project->QRD()->ComparePeriod = TComparePeriod::Custom;
    // January 2030 is compared with December 2029, and no row of the table falls into the current
    // period.
    fin.SetCurPeriodFrom(EncodeDateTime(2030, 1, 1, 0, 0, 0));
    fin.SetCurPeriodTo(EncodeDateTime(2030, 1, 31, 0, 0, 0));
    fin.SetBasePeriodFrom(EncodeDateTime(2029, 12, 1, 0, 0, 0));
    fin.SetBasePeriodTo(EncodeDateTime(2029, 12, 31, 0, 0, 0));
    // Called once the four dates are set, so that no half-changed period is calculated.
    fin.RecalculatePeriods(true);
    auto frame = MakeFrame(std::move(project));
    // The grid has no columns although the kernel does have its parameters. This is the state
    // under test, and it is asserted so that the selection below cannot pass for another reason.
    ASSERT_EQ(frame->KanbanGrid()->model()->columnCount(), 0);
    TParameter *time = frame->Fin()->ParameterTime();
    ASSERT_EQ(frame->Fin()->Parameters().front(), time);
    ASSERT_GT(time->Clusters().size(), 1u);
    // Column 0 and row 1 do not exist in the grid's model, so the handler has to find the cluster
    // through the kernel's lanes.
    frame->sgAnalysisSelectCell(0, 1);
    EXPECT_EQ(frame->SelectedCluster(), time->Clusters()[1]);
}

TEST_F(FrameAnalyzeTest, TheWeekdayLaneComesAndGoes)
{
    QStringList before;
    for (TParameter *p : Kernel().Parameters())
        before << p->Name();
    Frame->WeekDaysCol();
    EXPECT_EQ(int(Kernel().Parameters().size()), before.size() + 1);
    // The second call takes the lane out again. Comparing the names as lists also shows that the
    // other lanes kept their order.
    Frame->WeekDaysCol();
    QStringList after;
    for (TParameter *p : Kernel().Parameters())
        after << p->Name();
    EXPECT_EQ(after, before);
}

// Record counts of every lane's clusters, to see a filter gone again.
QStringList LaneCounts(TFinance &AFin)
{
    // An entry looks like "Manager/Ann=5". Entries follow the order of lanes and clusters, so two
    // equal lists mean equal counts and equal order.
    QStringList out;
    for (TParameter *p : AFin.Parameters())
        for (TCluster *c : p->Clusters())
            out << p->Name() + "/" + c->Name() + "=" + QString::number(c->GetCount());
    return out;
}

TEST_F(FrameAnalyzeTest, ADoubleClickDrillsDownAndBackReturns)
{
    Frame->Grab();
    // Taken before the drill-down and compared at the end: a filter pointer that is null again
    // would not show whether the lanes were calculated anew.
    const QStringList before = LaneCounts(Kernel());
    QTableView *grid = Frame->KanbanGrid();
    const QRect cell = grid->visualRect(grid->model()->index(0, Col("Manager")));
    // The press selects the cell, the second press of the pair drills into it.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell.center());
    const QPointF at(cell.center());
    // Sent to the same point as the first press, so it meets the cell that the press has just
    // selected.
    QMouseEvent second(QEvent::MouseButtonDblClick, at, grid->viewport()->mapToGlobal(at), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &second);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(Frame->ActiveViewTab(), "tbData");
    EXPECT_TRUE(Frame->BackButton()->isVisibleTo(Frame.get()));
    ASSERT_NE(Kernel().FilterTemp(), nullptr);
    EXPECT_EQ(Frame->FilterCombo()->currentText(), GlobalStrings.TemporaryFilter);
    // The Data view holds Ann's rows and no others, so the temporary filter reached the grid as
    // well as the kernel.
    EXPECT_EQ(Frame->DataGrid()->model()->rowCount(), DrilledRows);
    QTest::mouseClick(Frame->BackButton(), Qt::LeftButton);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
    EXPECT_FALSE(Frame->BackButton()->isVisibleTo(Frame.get()));
    EXPECT_EQ(Kernel().FilterTemp(), nullptr);
    EXPECT_EQ(Frame->FilterCombo()->currentIndex(), 0);
    EXPECT_EQ(LaneCounts(Kernel()), before);
}

TEST_F(FrameAnalyzeTest, ADoubleClickOnTheTotalRowOpensTheDataWithoutAFilter)
{
    TParameter *time = Kernel().ParameterTime();
    // The row is found by the cluster's name because its place in the period lane is not fixed; -1
    // is stopped by the assertion.
    int total = -1;
    for (std::size_t i = 0; i < time->Clusters().size(); ++i)
        if (time->Clusters()[i]->Name() == GlobalStrings.CurrentPeriod)
            total = int(i);
    ASSERT_GE(total, 0);
    Frame->sgAnalysisSelectCell(Col(time->Name()), total);
    Frame->sgAnalysisCellDblClick(Col(time->Name()), total);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbData");
    // The total stands for the whole current period, so there is nothing to filter by, as
    // DrillDownOf says with AddFilter false. Back is offered all the same, since the tab has
    // changed.
    EXPECT_EQ(Kernel().FilterTemp(), nullptr);
    EXPECT_TRUE(Frame->BackButton()->isVisibleTo(Frame.get()));
}

TEST_F(FrameAnalyzeTest, ReturnInTheSearchBoxOpensTheRowsFoundOrStrikesTheTextOut)
{
    Frame->Grab();
    QLineEdit *search = Frame->SearchBox();
    QTest::keyClicks(search, "zzz");
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(search->font().strikeOut());
    // A search without a result keeps the user in the Kanban; the struck-out text is the answer.
    EXPECT_EQ(Frame->ActiveViewTab(), "tbFullPivot");
    // Without this the box would hold "zzzdora". The new text must also lose the strike-out before
    // Return is pressed.
    search->clear();
    QTest::keyClicks(search, "dora");
    EXPECT_FALSE(search->font().strikeOut());
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_EQ(Frame->ActiveViewTab(), "tbData");
    // The rows found are shown through the same temporary filter as a drill-down, which is why
    // Back appears here too.
    ASSERT_NE(Kernel().FilterTemp(), nullptr);
    EXPECT_TRUE(Frame->BackButton()->isVisibleTo(Frame.get()));
}

TEST_F(FrameAnalyzeTest, TheFilterComboSetsTheKernelsFilter)
{
    TQRDFilter *q = Frame->Project()->QrdFile()->Kernel()->Code()->Filters()->Add();
    q->Name = "North";
    TQRDParameter *c = q->Parameters()->Add();
    c->Name = "Region";
    c->Segments()->Add()->Name = "North";
    // The kernel reads the finished filter first and the combo is filled second; findText below
    // depends on both.
    Kernel().ReadUserFilters();
    Frame->FillFilterList();
    QComboBox *combo = Frame->FilterCombo();
    const int north = combo->findText("North");
    // Item 0 stands for no filter, so a real filter has to come after it.
    ASSERT_GT(north, 0);
    // The change of the index reaches the frame through the combo's signal, as a choice by the
    // user does.
    combo->setCurrentIndex(north);
    ASSERT_NE(Kernel().Filter(), nullptr);
    EXPECT_EQ(Kernel().Filter()->Name(), "North");
    EXPECT_TRUE(Frame->BackChanged());
    // Region's lane now holds the northern rows only.
    TParameter *region = Param(Kernel(), "Region");
    // Adds up the records outside North. The sum is 0 whether the other clusters are gone or are
    // still listed without records, so either way of filtering passes.
    int others = 0;
    for (TCluster *cl : region->Clusters())
        if (cl->Name() != "North")
            others += cl->GetCount();
    EXPECT_EQ(others, 0);
    combo->setCurrentIndex(0);
    EXPECT_EQ(Kernel().Filter(), nullptr);
    // An open list names item 0 "Clear filters" until the next refill.
    combo->showPopup();
    EXPECT_EQ(combo->itemText(0), GlobalStrings.ClearFilters);
    combo->hidePopup();
    Frame->FillFilterList();
    EXPECT_EQ(combo->itemText(0), GlobalStrings.WithoutFilter);
}

TEST_F(FrameAnalyzeTest, ColumnResizesMarkAChangeOnlyAfterTheFirstMouseUp)
{
    Frame->Grab();
    Frame->SetNeedSave(false);
    QTableView *grid = Frame->KanbanGrid();
    const int manager = Col("Manager");
    // No mouse button has been released yet, so this width counts as the frame's own layout work
    // and must not mark the project as changed.
    grid->setColumnWidth(manager, 200);
    EXPECT_FALSE(Frame->NeedSave());
    // This first release makes later width changes count as the user's. It is aimed at row 2,
    // Bob's cell, so the selection can be checked with it.
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {},
                        grid->visualRect(grid->model()->index(2, manager)).center());
    // The right click selected the cell under the mouse.
    ASSERT_EQ(Frame->SelectedType(), TSelectedType::Cluster);
    EXPECT_EQ(Frame->SelectedCluster()->Name(), "Bob");
    grid->setColumnWidth(manager, 220);
    EXPECT_TRUE(Frame->NeedSave());
}

TEST_F(FrameAnalyzeTest, DraggingTheOthersPanelUpShowsFewerClusters)
{
    Frame->Grab();
    const int manager = Col("Manager");
    // Brings the panel under the Manager lane, without which there would be nothing to drag.
    Frame->ActivateColumn(manager);
    QFrame *panel = Frame->OthersPanel();
    ASSERT_TRUE(panel->isVisibleTo(Frame.get()));
    TParameter *p = Param(Kernel(), "Manager");
    const std::size_t before = p->Clusters().size();
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(5, 5));
    // The move ends 5 pixels above the panel's top, where OthersDragDelta gives -1 for a height of
    // 25. A move event names no button of its own; the held left button is passed in the state of
    // the buttons.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, -5), panel->mapToGlobal(QPointF(5, -5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(5, -5));
    // Only fewer clusters are asked for, not a number, so the test does not depend on the panel's
    // height.
    EXPECT_LT(p->Clusters().size(), before);
    EXPECT_EQ(Frame->SelectedParam(), p);
}

TEST_F(FrameAnalyzeTest, TheColumnDialogsWorkOnTheColumnConcerned)
{
    // A new frame selects the total: no column, and nothing carries the panel.
    EXPECT_EQ(Frame->VisibleSetParam(), nullptr);
    EXPECT_FALSE(Frame->HasVisibleSetParam());
    EXPECT_FALSE(Frame->IsNumericParam());
    // The cases run on one frame and each starts from what the last one left, so every Select sets
    // up the whole state it needs.
    struct Case
    {
        const char *Title;
        std::function<void()> Select;
        const char *Concerned;
        bool Numeric;
    } cases[] = {
        {"a cluster of a lane", [this] { Frame->sgAnalysisSelectCell(Col("Manager"), 0); }, "Manager", false},
        {"a lane's header", [this] { Frame->sgAnalysisHeaderClick(Col("Amount")); }, "Amount", true},
        {"nothing selected: the lane of the panel",
         [this] {
             // Activating the lane places the panel and selects the lane; clearing takes the
             // selection away again, so the panel alone is left to name the column.
             Frame->ActivateColumn(Col("Region"));
             Frame->ClearSelection();
         },
         "Region", false},
        {"the header's menu activates its lane",
         [this] {
             // The signal is sent with a point 5 pixels inside the lane's section. The handler has
             // to find the lane from that point, as nothing else tells it.
             QHeaderView *header = Frame->KanbanGrid()->horizontalHeader();
             const int col = Col("Manager");
             Q_EMIT header->customContextMenuRequested(
                 QPoint(header->sectionViewportPosition(col) + 5, header->height() / 2));
         },
         "Manager", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        c.Select();
        ASSERT_NE(Frame->VisibleSetParam(), nullptr);
        EXPECT_EQ(Frame->VisibleSetParam()->Name(), c.Concerned);
        EXPECT_TRUE(Frame->HasVisibleSetParam());
        EXPECT_EQ(Frame->IsNumericParam(), c.Numeric);
    }
    // The dialogs themselves are the window's.
    EXPECT_TRUE(Frame->ShowVisibleSet());
    Frame->ShowManualDiv();
    const QList<QPair<QString, IAnalysisFrame *>> calls{{"ShowVisibleSet", Frame.get()},
                                                        {"ShowManualDiv", Frame.get()}};
    EXPECT_EQ(Host.DialogCalls, calls);
}

TEST_F(FrameAnalyzeTest, TheCellUnderTheMouseIsDrawnLargerUntilTheMouseLeaves)
{
    Frame->Grab();
    QTableView *grid = Frame->KanbanGrid();
    const int manager = Col("Manager");
    RecordingCanvas canvas;
    // Reads the size from the cell's drawing description, so the effect of the mouse is measured
    // without comparing pixels.
    const auto fontAt = [&](int ARow) {
        return Frame->CellSpec(manager, ARow, QRectF(grid->visualRect(grid->model()->index(ARow, manager))), canvas)
            .FontSize;
    };
    const auto moveTo = [&](int ARow) {
        const QPointF at(grid->visualRect(grid->model()->index(ARow, manager)).center());
        QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // Delivered to the viewport directly, with no button held, so that it counts as hovering
        // and not as a drag.
        QApplication::sendEvent(grid->viewport(), &move);
    };
    moveTo(1);
    EXPECT_EQ(fontAt(1), 14);
    EXPECT_EQ(fontAt(2), 13);
    // One cell at a time is enlarged: entering row 2 has to put row 1 back from 14 to 13.
    moveTo(2);
    EXPECT_EQ(fontAt(1), 13);
    EXPECT_EQ(fontAt(2), 14);
    // No further move arrives once the mouse is outside, so the leave event has to reset the last
    // cell.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid->viewport(), &leave);
    EXPECT_EQ(fontAt(2), 13);
}

TEST_F(FrameAnalyzeTest, BarsMeasureEveryCellAgainstTheSelectedCluster)
{
    Frame->Project()->SetIsBars(true);
    // The lanes are filled again after the switch, so that the cells are described with bars on.
    Frame->FillFullPivot();
    const int manager = Col("Manager");
    Frame->sgAnalysisSelectCell(manager, 0);
    EXPECT_GT(Frame->AllConv(), 0);
    RecordingCanvas canvas;
    // A cell of another lane is checked, since the base comes from the selected cluster and not
    // from the cell's own lane.
    const TKanbanCellSpec drawn = Frame->CellSpec(Col("Region"), 0, QRectF(0, 0, 300, 36), canvas);
    EXPECT_TRUE(drawn.HasBarsLine);
    EXPECT_EQ(drawn.BarBase, Frame->AllConv());
    // The bars worked out together before a paint are the bars of the cells one by one.
    QTableView *grid = Frame->KanbanGrid();
    // First pass, with nothing prepared: each cell works out its bar by itself. The results are
    // stored column by column, so with 8 rows the cell in column 2, row 3 is entry 2 * 8 + 3 = 19.
    std::vector<TKanbanCellSpec> alone;
    for (int col = 0; col < grid->model()->columnCount(); ++col)
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            alone.push_back(Frame->CellSpec(col, row, QRectF(0, 0, 300, 36), canvas));
    // Works out the bars for the visible area in one go, and CellSpec may use them from here on.
    // The cells are then compared in the same column and row order, which keeps k in step with the
    // stored list.
    Frame->PrepareCells(grid->viewport()->rect());
    std::size_t k = 0;
    for (int col = 0; col < grid->model()->columnCount(); ++col)
        for (int row = 0; row < grid->model()->rowCount(); ++row, ++k) {
            const TKanbanCellSpec together = Frame->CellSpec(col, row, QRectF(0, 0, 300, 36), canvas);
            EXPECT_EQ(together.HasBarsLine, alone[k].HasBarsLine) << col << " " << row;
            EXPECT_EQ(together.BarText, alone[k].BarText) << col << " " << row;
            EXPECT_EQ(together.BarValue, alone[k].BarValue) << col << " " << row;
        }
    // Drops the prepared bars before the selection changes; they were measured against the old
    // cluster and would be wrong for the next one.
    Frame->ForgetBars();
    // With a lane (no cluster) selected, no bars.
    Frame->ActivateColumn(manager);
    EXPECT_FALSE(Frame->CellSpec(Col("Region"), 0, QRectF(0, 0, 300, 36), canvas).HasBarsLine);
}

TEST_F(FrameAnalyzeTest, TheFrameIsGrabbedToAnImage)
{
    Frame->sgAnalysisSelectCell(Col("Manager"), 0);
    const QImage image = Frame->Grab();
    ASSERT_FALSE(image.isNull());
    // The image is measured in its own pixels, so the equality holds for a device pixel ratio of
    // 1.
    EXPECT_EQ(image.size(), Frame->size());
    // Every seventh pixel in both directions is enough to tell a drawn frame from a blank one: an
    // empty image would give a single colour, and more than 8 are asked for.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u);
    // Kept beside the test binary for a look.
    image.save(TestImagePath("frame-analyze.png"));
}

} // namespace
