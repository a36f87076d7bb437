/*
 * Shows a frame's table panel and chart enlarged or reduced in a window of their own, without
 * taking the widgets out of the frame. Two paint areas call back into the form, which lends each
 * control a size for the length of one paint and renders it through a scaled painter. One timer
 * moves on through the views and document tabs, the other has the projects updated. The two share
 * FIsUpdating, which blanks both areas and holds rotation back during an update. Closing drops the
 * panel and chart, so they must be handed over again before the next showing.
 */
#include "Forms/fmDashboard.h"
#include "Forms/zkDashboardRules.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Settings/zkSettings.h"
#include "Frames/Analyze/zkChartView.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// An area that the dashboard paints itself.
class TPaintArea final : public QWidget
{
public:
    TPaintArea(const char *AName, QWidget *AParent) : QWidget(AParent)
    {
        setObjectName(QLatin1String(AName));
        // Qt does not erase the background of an opaque widget, so paintEvent must fill the whole
        // rectangle before anything else is drawn.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // Draws over the grey fill; while it is empty, the area stays plain grey.
    std::function<void(QPainter &, const QRect &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x40, 0x40, 0x40));
        if (OnPaint)
            OnPaint(painter, rect());
    }
};

// A control of a tab page not shown (the frame's Ratios panel while another view is
// active) takes a new size only when it is next shown: its layouts are run now, from
// the control down, so it paints at the size it was given. A child placed again by a
// later sibling (a view's viewport after its header) is caught by the next pass.
bool LayOutHiddenPass(QWidget &AControl)
{
    bool pending = false;
    // Qt marks a hidden widget that was resized with this attribute and sends the event at the
    // next show. The mark is cleared first and the event sent by hand, so the same resize is not
    // delivered again later and a new one made by the handler is still noticed.
    if (AControl.testAttribute(Qt::WA_PendingResizeEvent)) {
        pending = true;
        AControl.setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent event(AControl.size(), QSize());
        QCoreApplication::sendEvent(&AControl, &event);
    }
    // A layout that never ran (its page was never shown) waits for no resize.
    if (QLayout *layout = AControl.layout()) {
        // activate() does nothing for a layout that counts as up to date, so it is invalidated
        // first to force the run.
        layout->invalidate();
        layout->activate();
    }
    // Children come after their parent, whose layout has just given them their sizes. The
    // recursive call stands left of the || so that it runs even when pending is already true.
    // Child windows such as popups keep their own sizes.
    for (QWidget *child : AControl.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            pending = LayOutHiddenPass(*child) || pending;
    // True if this control or one below it had a resize waiting, which tells LayOutHidden to look
    // again.
    return pending;
}

void LayOutHidden(QWidget &AControl)
{
    // Stops at the first pass that finds nothing waiting. If pass 1 handles a header and pass 2
    // the viewport it moved, pass 3 finds nothing and ends the loop. The limit of 4 keeps widgets
    // that go on resizing each other from looping forever.
    for (int pass = 0; pass < 4 && LayOutHiddenPass(AControl); ++pass) {}
}

// The control and the pages around it that are not shown take the painted size for
// the paint (a widget paints only inside its parents); all get their own sizes back
// however the painting ends.
class TSizeRestore
{
public:
    TSizeRestore(QWidget &AControl, const QSize &ASize)
    {
        FSizes.push_back({&AControl, AControl.size()});
        AControl.resize(ASize);
        // Stops at the first visible parent or window, so nothing the user can see around the
        // control is resized.
        for (QWidget *parent = AControl.parentWidget(); parent && !parent->isWindow() && !parent->isVisible();
             parent = parent->parentWidget()) {
            FSizes.push_back({parent, parent->size()});
            // Parents only grow: one of 300 x 900 around a control painted at 600 x 400 becomes
            // 600 x 900.
            parent->resize(parent->size().expandedTo(ASize));
        }
        LayOutHidden(AControl);
    }
    ~TSizeRestore()
    {
        // Undone in reverse order, outermost parent first, so the control itself gets its size
        // back last. The layouts then run once more to bring its children back to that size.
        for (auto it = FSizes.rbegin(); it != FSizes.rend(); ++it)
            it->first->resize(it->second);
        LayOutHidden(*FSizes.front().first);
    }
    TSizeRestore(const TSizeRestore &) = delete;
    TSizeRestore &operator=(const TSizeRestore &) = delete;

private:
    // The control is the first entry and its parents follow outwards; the destructor counts on
    // front() being the control. The pointers are not owned, so the widgets must outlive this
    // object.
    std::vector<std::pair<QWidget *, QSize>> FSizes;
};

// The position in this list is the command that miScaleClick receives. The scale texts must stand
// in the order of DashboardScales(), because one index serves both lists.
const char *const MenuItems[] = {"Scale 0.5x", "Scale 1.0x", "Scale 1.5x", "Scale 2x",    "Scale 2.5x",
                                 "Scale 3.0x", "Scale 3.5x", "Scale 4.0x", "Full Screen", "Close"};
// These two are positions in MenuItems and must move with their entries.
constexpr int FullScreenItem = 8;
constexpr int CloseItem = 9;

} // namespace

TDashboardForm::TDashboardForm(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("DashboardForm"));
    setWindowTitle(QStringLiteral("Dashboard"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(694, 413);
    setStyleSheet(QStringLiteral("TDashboardForm { background: #404040; } QLabel#Text1 { color: #FAFAFA; }"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    root->addWidget(Splitter1);

    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumHeight(20);
    auto *top = new QVBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    auto *grid = new TPaintArea("lGrid", Panel1);
    grid->OnPaint = [this](QPainter &APainter, const QRect &ARect) { lGridPaint(APainter, ARect); };
    lGrid = grid;
    top->addWidget(lGrid);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setMinimumHeight(20);
    auto *bottom = new QVBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *chart = new TPaintArea("Layout1", Panel2);
    chart->OnPaint = [this](QPainter &APainter, const QRect &ARect) { Layout1Paint(APainter, ARect); };
    Layout1 = chart;
    bottom->addWidget(Layout1);
    // Adding a widget the splitter already holds moves it to the end, so these two calls settle
    // the order: table above, chart below.
    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    // The table keeps its height; the chart takes what the window gains.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // Together 413, the height the window was given above; the splitter adapts them to the room it
    // really has.
    Splitter1->setSizes({209, 204});

    // In the chart area's lower-left corner while data updates.
    pnlUpdate = new QWidget(Layout1);
    pnlUpdate->setObjectName(QStringLiteral("pnlUpdate"));
    pnlUpdate->setAttribute(Qt::WA_StyledBackground);
    pnlUpdate->setStyleSheet(QStringLiteral("QWidget#pnlUpdate { background: rgba(32, 32, 32, 200); }"));
    pnlUpdate->resize(250, 25);
    auto *update = new QHBoxLayout(pnlUpdate);
    update->setContentsMargins(4, 2, 4, 2);
    AniIndicator1 = new QProgressBar(pnlUpdate);
    AniIndicator1->setObjectName(QStringLiteral("AniIndicator1"));
    AniIndicator1->setRange(0, 1);
    AniIndicator1->setTextVisible(false);
    AniIndicator1->setFixedSize(40, 12);
    update->addWidget(AniIndicator1);
    Text1 = new QLabel(QStringLiteral("Data is updating..."), pnlUpdate);
    Text1->setObjectName(QStringLiteral("Text1"));
    update->addWidget(Text1, 1);
    pnlUpdate->hide();
    Layout1->installEventFilter(this);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    FScaleGroup = new QActionGroup(this);
    const QList<double> scales = DashboardScales();
    for (int i = 0; i < int(std::size(MenuItems)); ++i) {
        QAction *item = PopupMenu1->addAction(QLatin1String(MenuItems[i]));
        if (i < scales.size()) {
            item->setCheckable(true);
            item->setActionGroup(FScaleGroup);
            item->setChecked(scales[i] == 1.0);
        }
        connect(item, &QAction::triggered, this, [this, i] { RunHandler(this, [this, i] { miScaleClick(i); }); });
    }

    // Ten seconds is the starting value; FormShow replaces it with the delay from the settings for
    // each function that is switched on.
    FTimerRotation.setInterval(10000);
    FTimerUpdate.setInterval(10000);
    connect(&FTimerRotation, &QTimer::timeout, this, [this] { RunHandler(this, [this] { TimerRotationTimer(); }); });
    connect(&FTimerUpdate, &QTimer::timeout, this, [this] { RunHandler(this, [this] { TimerUpdateTimer(); }); });

    if (Settings && Settings->Translate())
        TranslateWidgets(*Settings->Translate(), this);
}

// The owner can delete the window without done() being called, and the chart would then keep its
// dashboard title. After a normal close FormClose finds no chart and stopped timers, so running it
// twice does no harm.
TDashboardForm::~TDashboardForm()
{
    FormClose();
}

void TDashboardForm::SetChart(QWidget *AChart)
{
    // The chart handed over before gets its own title look back.
    if (FChart && FChart != AChart)
        if (auto *view = qobject_cast<TChartView *>(FChart.data()))
            view->SetDashboardTitle(false);
    // A chart of another class, or null, is accepted too: it gets no title, and for null the area
    // stays grey.
    FChart = AChart;
    if (auto *view = qobject_cast<TChartView *>(AChart); view && !view->DashboardTitle())
        view->SetDashboardTitle(true);
    RepaintChart();
}

// Only queues a paint event; the chart is rendered later, when Layout1Paint runs.
void TDashboardForm::RepaintChart()
{
    Layout1->update();
}

void TDashboardForm::SetPanel(QWidget *APanel)
{
    FPanel = APanel;
    lGrid->update();
}

void TDashboardForm::UpdateDashboard()
{
    // The frame refilled its table: the next paint shows it.
    lGrid->update();
}

void TDashboardForm::SetScale(double AScale)
{
    // PaintScaled divides by the scale, so zero and negative values become 1.0.
    FScale = AScale > 0 ? AScale : 1.0;
    update();
    lGrid->update();
    Layout1->update();
}

void TDashboardForm::miScaleClick(int AItem)
{
    const QList<double> scales = DashboardScales();
    if (AItem >= 0 && AItem < scales.size()) {
        SetScale(scales[AItem]);
        return;
    }
    if (AItem == FullScreenItem) {
        if (isFullScreen()) {
            setWindowState(FLastState);
        } else {
            // The state is kept so that leaving full screen brings a maximized window back
            // maximized.
            FLastState = windowState();
            setWindowState(windowState() | Qt::WindowFullScreen);
        }
        return;
    }
    if (AItem == CloseItem)
        close();
}

// Gives the control the target's size divided by the scale, then enlarges the drawing by the same
// factor. At 2.0 a target of 600 x 400 lays the control out at 300 x 200, so its contents appear
// twice as big; at 0.5 it is laid out at 1200 x 800 and shows more.
void TDashboardForm::PaintScaled(QWidget *AControl, QPainter &APainter, const QRect &ATarget)
{
    if (!AControl || ATarget.isEmpty())
        return;
    // Must be a named variable: a temporary would give the old size back before render() runs. The
    // sizes are cut to whole pixels, so at 1.5 a width of 400 gives 266, which paints 399 and
    // leaves one grey column. qMax keeps at least one pixel.
    const TSizeRestore restore(*AControl,
                               QSize(qMax(1, int(ATarget.width() / FScale)), qMax(1, int(ATarget.height() / FScale))));
    APainter.save();
    // Moved before scaling, so the target's offset is not multiplied by the scale.
    APainter.translate(ATarget.topLeft());
    APainter.scale(FScale, FScale);
    // Painted through the scaled painter, so texts and lines stay sharp when enlarged.
    AControl->render(&APainter, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
    APainter.restore();
}

void TDashboardForm::lGridPaint(QPainter &APainter, const QRect &ARect)
{
    // During an update only the grey fill shows, so a panel whose data is being replaced is not
    // rendered.
    if (!FIsUpdating && FPanel)
        PaintScaled(FPanel, APainter, ARect);
}

void TDashboardForm::Layout1Paint(QPainter &APainter, const QRect &ARect)
{
    if (!FIsUpdating && FChart)
        PaintScaled(FChart, APainter, ARect);
}

void TDashboardForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

// Runs at each show event, so changed settings take effect the next time the dashboard is shown.
// Without settings neither timer is started here.
void TDashboardForm::FormShow()
{
    if (!Settings)
        return;
    FAutoUpdate = Settings->IsAutoUpdateDashboard();
    if (FAutoUpdate) {
        FTimerUpdate.setInterval(TDelayDashBoardHelper::Millisec(Settings->DelayDashboarType()));
        FTimerUpdate.start();
    }
    if (Settings->IsDashboardRotation()) {
        FTimerRotation.setInterval(TDelayDashBoardHelper::Millisec(Settings->DashBoardRotationPeriod()));
        FTimerRotation.start();
    }
}

// Closing a visible dialog goes through reject() to here, so Escape, the menu's Close and the
// title bar all release the chart and stop the timers.
void TDashboardForm::done(int AResult)
{
    FormClose();
    QDialog::done(AResult);
}

void TDashboardForm::FormClose()
{
    // The title must be reset before FChart is cleared below, as the chart could not be reached
    // afterwards.
    if (auto *view = qobject_cast<TChartView *>(FChart.data()))
        view->SetDashboardTitle(false);
    FPanel = nullptr;
    FChart = nullptr;
    FTimerRotation.stop();
    FTimerUpdate.stop();
}

void TDashboardForm::keyReleaseEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyReleaseEvent(AEvent);
}

// The paint areas do not handle mouse buttons, so Qt passes a right click on the table or chart up
// to the form.
void TDashboardForm::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::RightButton) {
        PopupMenu1->popup(AEvent->globalPosition().toPoint());
        return;
    }
    QDialog::mouseReleaseEvent(AEvent);
}

bool TDashboardForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The updating panel keeps to the chart area's lower-left corner.
    if (AWatched == Layout1 && AEvent->type() == QEvent::Resize)
        pnlUpdate->move(0, Layout1->height() - pnlUpdate->height());
    // The resize is only observed, not swallowed, so the chart area still handles it itself.
    return QDialog::eventFilter(AWatched, AEvent);
}

void TDashboardForm::StartUpdateInfo()
{
    pnlUpdate->move(0, Layout1->height() - pnlUpdate->height());
    pnlUpdate->show();
    pnlUpdate->raise();
    // A busy bar without an end.
    AniIndicator1->setRange(0, 0);
    // Rotation rests during the update, so no view is loaded while the data is being read.
    FTimerRotation.stop();
}

void TDashboardForm::StopUpdateInfo()
{
    AniIndicator1->setRange(0, 1);
    pnlUpdate->hide();
    FTimerRotation.start();
}

// Takes both widgets from the host's current frame, which must exist whenever there is a host.
// SetChart also takes the dashboard title away from the chart of the frame left behind.
void TDashboardForm::TakeCurrentFrame()
{
    IFrameHost *host = FrameHost();
    if (!host)
        return;
    IAnalysisFrame *frame = host->GetCurFrame();
    SetPanel(frame->DashboardPanel());
    SetChart(frame->DashboardChart());
}

// Finds the view to show after FView, switching the document tab if the step asks for it. Null
// means there is nothing to show: no host, no project or no valid view index.
TQRDView *TDashboardForm::NextView()
{
    IFrameHost *host = FrameHost();
    if (!host)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(host->Control(QStringLiteral("tbcAnalyze")));
    IAnalysisFrame *frame = host->GetCurFrame();
    TProject *project = frame->Project();
    if (!project || !project->QrdFile())
        return nullptr;
    TQRDViews *views = project->QrdFile()->Views();
    // Every tab but the last (the start page) is a document.
    QList<int> counts;
    // The entries of counts line up with the tab indexes, so step.Tab can go straight to
    // setCurrentIndex. With 4 tabs holding 2, 0 and 3 views plus the start page, documents is 3
    // and counts is {2, 0, 3}. Without a tab control the current frame is the only entry.
    const int documents = tabs ? tabs->count() - 1 : 1;
    int active = tabs ? tabs->currentIndex() : 0;
    for (int i = 0; i < documents; ++i) {
        if (!tabs || i == active) {
            counts << views->Count();
            continue;
        }
        IAnalysisFrame *other = nullptr;
        if (QWidget *page = tabs->widget(i))
            for (QWidget *child : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if ((other = dynamic_cast<IAnalysisFrame *>(child)))
                    break;
        TProject *otherProject = other ? other->Project() : nullptr;
        // A page without a frame or project still adds a 0, because leaving it out would shift the
        // indexes of the tabs after it.
        counts << (otherProject && otherProject->QrdFile() ? otherProject->QrdFile()->Views()->Count() : 0);
    }
    const TRotationStep step = NextRotationView(counts, active, views->IndexOf(FView));
    if (tabs && step.Tab >= 0 && step.Tab != active) {
        tabs->setCurrentIndex(step.Tab);
        // The frame, project and views read above belong to the tab just left, so they are read
        // again before step.View is used, and the new tab's panel and chart are taken over.
        frame = host->GetCurFrame();
        project = frame->Project();
        views = project && project->QrdFile() ? project->QrdFile()->Views() : nullptr;
        TakeCurrentFrame();
    }
    if (step.View < 0 || !views || step.View >= views->Count())
        return nullptr;
    return views->Elements(step.View);
}

void TDashboardForm::TimerRotationTimer()
{
    if (FIsUpdating || !FChart)
        return;
    // Stopped while the view loads and started again at the end, so a slow load does not shorten
    // the time the view stays on screen. Without a next view it stays stopped.
    FTimerRotation.stop();
    TQRDView *view = NextView();
    if (!view)
        return;
    FView = view;
    // The host needs no test here, since NextView returns a view only if there is one.
    FrameHost()->GetCurFrame()->LoadView(view);
    // FChart is read after NextView, which may have exchanged it for the chart of another tab.
    if (auto *chart = qobject_cast<TChartView *>(FChart.data()))
        chart->SetTitles(view->Name, view->Comment);
    lGrid->update();
    Layout1->update();
    update();
    FTimerRotation.start();
}

void TDashboardForm::TimerUpdateTimer()
{
    StartUpdateInfo();
    FIsUpdating = true;
    // Stopped for the length of the update, so runs cannot overlap and the next delay counts from
    // the end of this one.
    FTimerUpdate.stop();
    update();
    // Runs after success and failure alike, so an error cannot leave the areas blank or the timers
    // stopped. FIsUpdating must be cleared before TimerRotationTimer, which returns at once while
    // it is set; that call moves straight on to the next view.
    const auto after = [this] {
        StopUpdateInfo();
        FIsUpdating = false;
        TimerRotationTimer();
        update();
        FTimerUpdate.start();
    };
    try {
        // Unattended: a source that needs its dialog is read again as it is.
        if (IFrameHost *host = FrameHost())
            host->acUpdateAllProjectsExecute(false);
    } catch (...) {
        after();
        // Passed on to the RunHandler around the timer's slot once the form is back in its normal
        // state.
        throw;
    }
    after();
}

void RegisterDashboardForm()
{
    SetDashboardFactory([](QWidget *AOwner) -> IDashboardWindow * {
        // One for the application, freed with the window that made it.
        return new TDashboardForm(AOwner ? AOwner->window() : nullptr);
    });
}
