// The dashboard: the rotation over the open documents' views, the automatic update,
// the scaled painting of the frame's panel and chart, its menu and keys, and the
// chart's own title look coming back when it closes.

#include "Frames/FrameFixture.h"

#include "Forms/fmDashboard.h"
#include "Forms/zkDashboardRules.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/zkChartView.h"

#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <QtCharts/QChart>

namespace {

// Counts holds the number of views of each document, with the default view at index 0. The
// rotation never stops at that one, so a document with a count of 1 is skipped. With {3, 1, 2},
// the step after view 2 of document 0 passes document 1 and gives {2, 1}, and the next one wraps
// round to {0, 1}. A view of -1 means there is nothing to show.
TEST(DashboardRulesTest, TheRotationShowsEachDocumentsViewsAndSkipsDocumentsWithoutOwnViews)
{
    const struct
    {
        QList<int> Counts;
        int Tab;
        int View;
        TRotationStep Next;
    } cases[] = {
        // One document with its default view only: nothing to show.
        {{1}, 0, 0, {0, -1}},
        {{3}, 0, 2, {0, 1}},
        {{3, 1, 2}, 0, 0, {0, 1}},
        {{3, 1, 2}, 0, 1, {0, 2}},
        {{3, 1, 2}, 0, 2, {2, 1}},
        {{3, 1, 2}, 2, 1, {0, 1}},
        // No document beyond the first has views: back to the first, which has none either.
        {{1, 1, 1}, 1, 0, {0, -1}},
        {{2, 1, 1}, 0, 1, {0, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NextRotationView(c.Counts, c.Tab, c.View), c.Next) << c.Counts.size() << " " << c.Tab << c.View;
    // The order matters as well as the values, because miScaleClick takes an index into this list.
    EXPECT_EQ(DashboardScales(), (QList<double>{0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0}));
}

// Builds a tab widget with one page per document and keeps Frames in the same order, so a tab
// index is also an index into Frames. The frames are Qt children of their pages and yet owned by
// the fixture, which is why TearDown has to follow a fixed order.
class DashboardTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Tabs = new QTabWidget(&Host.Owner);
        Tabs->setObjectName("tbcAnalyze");
        // The window laid out, though never on a screen: the frames have their sizes.
        auto *layout = new QVBoxLayout(&Host.Owner);
        layout->addWidget(Tabs);
        Host.Owner.resize(1200, 760);
        Host.Owner.setAttribute(Qt::WA_DontShowOnScreen);
        Host.Owner.show();
        Host.Controls.insert("tbcAnalyze", Tabs);
        // Finds the current frame by the tab index. The start page stands behind the last
        // document, so its index equals Frames.size() and gives null, as does -1 when there are no
        // tabs.
        Host.CurrentFrame = [this]() -> IAnalysisFrame * {
            const int index = Tabs->currentIndex();
            return index >= 0 && index < int(Frames.size()) ? Frames[std::size_t(index)].get() : nullptr;
        };
    }
    void TearDown() override
    {
        // The dashboard holds pointers to a frame's chart and panel, so it goes before the frames
        // do.
        Dashboard.reset();
        // QTabWidget::clear takes the pages out without deleting them. The frames are destroyed
        // next, and each leaves its parent page as it goes, so no page can delete a frame a second
        // time.
        Tabs->clear();
        Frames.clear();
        // Takes back the factory that RegisterDashboardForm sets in one of the tests, so it does
        // not reach the tests that follow.
        SetDashboardFactory(nullptr);
        FrameFixture::TearDown();
    }

    // A document tab whose project holds the default view and the named ones, each
    // naming the tab it shows.
    TFrameAnalyze &AddDocument(const QList<QPair<QString, QString>> &AViews)
    {
        auto frame = MakeFrame();
        // The default view first, as every saved project holds it.
        frame->Project()->QrdFile()->View();
        TQRDViews *views = frame->Views();
        for (const auto &[name, tab] : AViews) {
            TQRDView *view = views->Add();
            view->Name = name;
            view->Comment = "About " + name;
            view->TabName = tab;
        }
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(frame.get());
        // The page takes the frame as its child; the test keeps the ownership.
        Tabs->insertTab(int(Frames.size()), page, frame->DocumentName());
        Frames.push_back(std::move(frame));
        // The reference stays valid when more documents are added: the vector may move its
        // pointers, but the frame itself stays where it is on the heap.
        return *Frames.back();
    }
    // The "+" page has no entry in Frames. Because AddDocument inserts at Frames.size(), this page
    // stays last even if a document is added after it.
    void AddStartPage() { Tabs->addTab(new QWidget, "+"); }

    // Sets up the dashboard with the frame's default view, so the first rotation step goes to view
    // 1. A second call destroys the earlier dashboard, and a reference to that one must not be
    // used afterwards.
    TDashboardForm &OpenDashboard(TFrameAnalyze &AFrame)
    {
        Dashboard = std::make_unique<TDashboardForm>();
        Dashboard->SetChart(AFrame.DashboardChart());
        Dashboard->SetPanel(AFrame.DashboardPanel());
        Dashboard->SetView(AFrame.Project()->QrdFile()->View());
        return *Dashboard;
    }
    TFrameAnalyze *Current() { return dynamic_cast<TFrameAnalyze *>(Host.GetCurFrame()); }
    TChartView *ShownChart() { return qobject_cast<TChartView *>(Dashboard->Chart()); }

    QTabWidget *Tabs = nullptr;
    std::vector<std::unique_ptr<TFrameAnalyze>> Frames;
    std::unique_ptr<TDashboardForm> Dashboard;
};

TEST_F(DashboardTest, TheRotationLoadsEachViewTitledByItsNameAndMovesToTheNextDocument)
{
    TFrameAnalyze &first = AddDocument({{"Ratios", "tbFastPivot"}, {"Kanban", "tbFullPivot"}});
    TFrameAnalyze &second = AddDocument({});
    TFrameAnalyze &third = AddDocument({{"Regions", "tbFastPivot"}});
    AddStartPage();
    Tabs->setCurrentIndex(0);
    TDashboardForm &dashboard = OpenDashboard(first);
    // The second document has only its default view and so does not appear among the steps. The
    // fourth step repeats the first and shows the rotation starting over.
    const struct
    {
        TFrameAnalyze *Frame;
        QString View;
        QString Tab;
    } steps[] = {
        {&first, "Ratios", "tbFastPivot"},
        {&first, "Kanban", "tbFullPivot"},
        {&third, "Regions", "tbFastPivot"},
        {&first, "Ratios", "tbFastPivot"},
    };
    for (const auto &step : steps) {
        // Calls the timer's handler directly, so the test does not have to wait for the interval.
        dashboard.TimerRotationTimer();
        ASSERT_EQ(Current(), step.Frame) << step.View.toStdString();
        ASSERT_NE(dashboard.View(), nullptr);
        EXPECT_EQ(dashboard.View()->Name, step.View);
        EXPECT_EQ(step.Frame->ActiveViewTab(), step.Tab) << step.View.toStdString();
        // Showing a view in the rotation must not make it the project's active view, which keeps
        // its name throughout.
        EXPECT_EQ(step.Frame->Views()->ActiveView, "Automatic");
        // The shown frame's own chart and panel, with the view's name and comment as titles.
        EXPECT_EQ(dashboard.Chart(), step.Frame->DashboardChart());
        EXPECT_EQ(dashboard.Panel(), step.Frame->DashboardPanel());
        EXPECT_EQ(ShownChart()->TitleText(), step.View);
        EXPECT_EQ(ShownChart()->SubtitleText(), "About " + step.View);
        // The test never starts the timer itself, so finding it active shows that a step sets the
        // next one going.
        EXPECT_TRUE(dashboard.TimerRotation().isActive());
    }
    // The chart left behind has its own look again.
    EXPECT_FALSE(qobject_cast<TChartView *>(third.DashboardChart())->DashboardTitle());
    EXPECT_NE(Current(), &second);
}

TEST_F(DashboardTest, OneDocumentWithOnlyItsDefaultViewStopsTheRotationAtItsFirstTick)
{
    TFrameAnalyze &only = AddDocument({});
    AddStartPage();
    TDashboardForm &dashboard = OpenDashboard(only);
    TQRDView *before = dashboard.View();
    // Started by hand first, so that finding it stopped afterwards is the work of the tick. The
    // view must also stay as it was, since there is none to move to.
    dashboard.TimerRotation().start();
    dashboard.TimerRotationTimer();
    EXPECT_FALSE(dashboard.TimerRotation().isActive());
    EXPECT_EQ(dashboard.View(), before);
}

TEST_F(DashboardTest, AnUpdateTickReloadsAllProjectsWithoutDialogsThenBothTimersRun)
{
    TFrameAnalyze &first = AddDocument({{"Ratios", "tbFastPivot"}});
    AddStartPage();
    TDashboardForm &dashboard = OpenDashboard(first);
    dashboard.resize(900, 640);
    QList<bool> calls;
    bool updatingDuring = false;
    bool panelDuring = false;
    // The host calls this in the middle of the update, the only moment when the flag and the panel
    // can be seen switched on. The values are kept and checked after the tick.
    Host.OnUpdateAll = [&](bool AAllowDialogs) {
        calls << AAllowDialogs;
        updatingDuring = dashboard.IsUpdating();
        // Asks whether the panel would be visible if the dashboard were. The dashboard is not
        // shown in this test, so isVisible would be false in any case.
        panelDuring = dashboard.UpdatePanel()->isVisibleTo(&dashboard);
        // The state during the update, as the wall screen shows it.
        dashboard.grab().toImage().save(TestImagePath("dashboard-updating.png"));
    };
    dashboard.TimerUpdateTimer();
    EXPECT_EQ(calls, QList<bool>{false});
    EXPECT_TRUE(updatingDuring);
    EXPECT_TRUE(panelDuring);
    EXPECT_FALSE(dashboard.IsUpdating());
    EXPECT_FALSE(dashboard.UpdatePanel()->isVisibleTo(&dashboard));
    EXPECT_TRUE(dashboard.TimerUpdate().isActive());
    EXPECT_TRUE(dashboard.TimerRotation().isActive());
    // The update also moved the rotation on.
    EXPECT_EQ(dashboard.View()->Name, "Ratios");
}

TEST_F(DashboardTest, AtScaleTwoThePanelAndChartArePaintedTwiceAsLargeAndKeepTheirSize)
{
    TFrameAnalyze &frame = AddDocument({{"Regions", "tbFastPivot"}});
    AddStartPage();
    TDashboardForm &dashboard = OpenDashboard(frame);
    dashboard.TimerRotationTimer();
    dashboard.resize(1200, 800);
    // Taken before the scale changes, to show that scaling affects the painting alone and does not
    // resize widgets that still belong to the frame.
    const QSize chartSize = frame.DashboardChart()->size();
    const QSize panelSize = frame.DashboardPanel()->size();
    // The argument is an index into DashboardScales: 1 stands for 1.0, and 3 further down for 2.0.
    dashboard.miScaleClick(1);
    const QImage one = dashboard.grab().toImage();
    dashboard.miScaleClick(3);
    EXPECT_EQ(dashboard.Scale(), 2.0);
    const QImage two = dashboard.grab().toImage();
    one.save(TestImagePath("dashboard-scale1.png"));
    two.save(TestImagePath("dashboard-scale2.png"));
    EXPECT_EQ(frame.DashboardChart()->size(), chartSize);
    EXPECT_EQ(frame.DashboardPanel()->size(), panelSize);
    EXPECT_NE(one, two);
    // The chart's title look is the dashboard's while it shows it.
    QChart *chart = qobject_cast<TChartView *>(frame.DashboardChart())->chart();
    EXPECT_EQ(chart->titleFont().pointSize(), 36);
    EXPECT_EQ(chart->titleBrush().color(), QColor(0xAA, 0x66, 0xCC));
    EXPECT_TRUE(chart->title().contains("Regions"));
}

TEST_F(DashboardTest, ThePanelOfAViewNotShownIsLaidOutToTheTableArea)
{
    TFrameAnalyze &frame = AddDocument({});
    AddStartPage();
    // Makes sure the other tab is the active one, so the fast pivot panel used below is hidden in
    // its frame and has not been laid out by being shown.
    ASSERT_EQ(frame.ActiveViewTab(), "tbFullPivot");
    frame.FillFastPivot();
    TDashboardForm &dashboard = OpenDashboard(frame);
    dashboard.resize(1400, 600);
    const QImage image = dashboard.grab().toImage();
    image.save(TestImagePath("dashboard-hidden-panel.png"));
    QWidget *grid = dashboard.findChild<QWidget *>("lGrid");
    ASSERT_NE(grid, nullptr);
    // The values grid's header reaches the area's right part, not the frame's width.
    const QPoint right = grid->mapTo(&dashboard, QPoint(grid->width() - 40, 20));
    // The point lies 40 pixels in from the grid's right edge and 20 below its top. If the grid
    // ended too early, the picture would not have the header's colour there.
    EXPECT_EQ(image.pixelColor(right), QColor(0x33, 0x33, 0x33));
}

TEST_F(DashboardTest, TheMenuScalesGoesFullScreenAndBackAndCloses)
{
    TFrameAnalyze &frame = AddDocument({});
    AddStartPage();
    TDashboardForm &dashboard = OpenDashboard(frame);
    const QList<QAction *> items = dashboard.PopupMenu()->actions();
    QStringList texts;
    for (QAction *item : items)
        texts << item->text();
    EXPECT_EQ(texts,
              QStringList({"Scale 0.5x", "Scale 1.0x", "Scale 1.5x", "Scale 2x", "Scale 2.5x", "Scale 3.0x",
                           "Scale 3.5x", "Scale 4.0x", "Full Screen", "Close"}));
    // Items 0 to 7 are the scales in the order of DashboardScales, so 6 is 3.5. Item 8 is the full
    // screen switch and item 9 closes the window.
    items[6]->trigger();
    EXPECT_EQ(dashboard.Scale(), 3.5);
    dashboard.show();
    // Maximized before going full screen, so the way back has to restore the earlier state. A
    // return to the normal window size would fail the check.
    dashboard.setWindowState(Qt::WindowMaximized);
    dashboard.miScaleClick(8);
    EXPECT_TRUE(dashboard.windowState() & Qt::WindowFullScreen);
    dashboard.miScaleClick(8);
    EXPECT_EQ(dashboard.windowState(), Qt::WindowMaximized);
    // Running before the close, so the check below shows that closing stops it. The chart must be
    // null by then too, as it belongs to the frame.
    dashboard.TimerRotation().start();
    items[9]->trigger();
    EXPECT_FALSE(dashboard.isVisible());
    EXPECT_FALSE(dashboard.TimerRotation().isActive());
    EXPECT_EQ(dashboard.Chart(), nullptr);

    OpenDashboard(frame).show();
    QTest::keyClick(Dashboard.get(), Qt::Key_Escape);
    EXPECT_FALSE(Dashboard->isVisible());
}

TEST_F(DashboardTest, TheFramesChartGetsItsOwnTitleLookBackWhenTheDashboardCloses)
{
    TFrameAnalyze &frame = AddDocument({{"Regions", "tbFastPivot"}});
    AddStartPage();
    // ShowDashboard gets its window from the registered factory, unlike the other tests, which
    // build the form themselves.
    RegisterDashboardForm();
    auto *chart = qobject_cast<TChartView *>(frame.DashboardChart());
    const QString ownTitle = chart->chart()->title();
    bool shown = false;
    // Queued before ShowDashboard, which does not return until the window is closed. The steps run
    // from its event loop and end by closing the window. A failing ASSERT in here leaves only the
    // lambda, so the window would then stay open.
    QTimer::singleShot(0, [&] {
        IDashboardWindow *dashboard = DashboardWindow();
        ASSERT_NE(dashboard, nullptr);
        shown = dashboard->IsVisible();
        EXPECT_TRUE(chart->DashboardTitle());
        dashboard->Close();
    });
    frame.ShowDashboard();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(chart->DashboardTitle());
    // The dashboard sets its title font in points and the frame's own font is set in pixels. QFont
    // gives -1 as the pixel size of a font set in points, so a font left over from the dashboard
    // would fail here.
    EXPECT_EQ(chart->chart()->titleFont().pixelSize(), 14);
    EXPECT_EQ(chart->chart()->title(), ownTitle);
    chart->grab().toImage().save(TestImagePath("frame-chart-after-dashboard.png"));
}

} // namespace
