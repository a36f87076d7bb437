/*
 * Builds the main window and routes its commands to the active document. Each document is a tab
 * linked to its analysis frame in FLinkTabs, and FCurFrame follows the active tab through
 * tbcAnalyzeChange, which also refreshes caption, ribbon and header buttons. Requests to open a
 * file, from the menu, the start page, a drop or the recent list, go to the open road;
 * InsertDocumentTab puts a frame into a tab. Closing a tab or the window first asks about unsaved
 * work, and window state is written through a delayed timer.
 */
#include "Forms/fmMain.h"

#include "Controls/GUI.Ribbon.h"
#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkListItems.h"
#include "Controls/zkPopup.h"
#include "Controls/zkTabControl.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Forms/fAbout.h"
#include "Forms/fTimeMoney.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Frames/FileMenuFrame.h"
#include "Frames/StarterFrame.h"
#include "Frames/fmSelectView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QListWidgetItem>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString DisplayName()
{
    return InstallationValues().AppDisplayName;
}

// Looks at the name only, in any letter case: "Deals.QRD" passes whether or not the file exists.
bool IsProjectFileName(const QString &AFileName)
{
    return AFileName.endsWith(QStringLiteral(".qrd"), Qt::CaseInsensitive);
}

// Window states as the settings keep them.
constexpr int StateNormal = 0;
constexpr int StateMinimized = 1;
constexpr int StateMaximized = 2;

// Minimized is tested first because a window minimized from the maximized state carries both
// flags. Any other state, full screen included, counts as normal.
int StateOf(Qt::WindowStates AStates)
{
    if (AStates & Qt::WindowMinimized)
        return StateMinimized;
    if (AStates & Qt::WindowMaximized)
        return StateMaximized;
    return StateNormal;
}

QToolButton *HeaderButton(QWidget *AParent, const char *AName, const QString &AText)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setText(AText);
    // A click on the button leaves the keyboard focus in the document.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// Keeps the ribbon's tabs clear of the "File" button laid over the strip.
class TIndent final : public QWidget
{
public:
    using QWidget::QWidget;
    // PlaceRibbonHeader fixes the size, which also sets the minimum size, so the tab widget
    // reserves exactly that width in its corner.
    QSize sizeHint() const override { return minimumSize(); }
};

} // namespace

TMainForm::TMainForm(QWidget *AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("MainForm"));
    setMinimumSize(Constraints.FMinWidth, Constraints.FMinHeight);
    resize(1100, 720);
    setStyleSheet(TdmMain::MainStyle());
    // The first argument is the program itself and is dropped; AfterFormCreate looks at the rest.
    FCommandLine = QCoreApplication::arguments().mid(1);
    // Stands in until SetOpenRoad hands over another road, so the opening commands never meet a
    // null pointer.
    FOpenRoad = std::make_unique<TPendingOpenRoad>();

    // Actions, menus and the ribbon above the document tabs.
    CreateActions();
    CreateMenus();
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Layout1 = new QWidget(central);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    Layout1->setAttribute(Qt::WA_StyledBackground);
    Layout1->installEventFilter(this);
    column->addWidget(Layout1);
    CreateRibbon();
    layHeaderLeft = new QWidget(Layout1);
    layHeaderLeft->setObjectName(QStringLiteral("layHeaderLeft"));
    auto *left = new QHBoxLayout(layHeaderLeft);
    left->setContentsMargins(2, 0, 2, 0);
    uiFile = HeaderButton(layHeaderLeft, "uiFile", QStringLiteral("File"));
    left->addWidget(uiFile);
    layHeaderRight = new QWidget(Layout1);
    layHeaderRight->setObjectName(QStringLiteral("layHeaderRight"));
    auto *right = new QHBoxLayout(layHeaderRight);
    right->setContentsMargins(2, 0, 2, 0);
    // uiDates stands 1 unit to the right of UIHideMenu.
    right->setSpacing(1);
    UISelectView = HeaderButton(layHeaderRight, "UISelectView", QStringLiteral("Select View"));
    UIHideMenu = HeaderButton(layHeaderRight, "UIHideMenu", QStringLiteral("Hide menu"));
    uiDates = HeaderButton(layHeaderRight, "uiDates", QStringLiteral("Dates"));
    right->addWidget(UISelectView);
    right->addWidget(UIHideMenu);
    right->addWidget(uiDates);
    FTabsIndent = new TIndent(tbcMenu);
    tbcMenu->setCornerWidget(FTabsIndent, Qt::TopLeftCorner);
    // SetHideMenu sets this text from GlobalStrings at each switch, so the form's translation must
    // leave it alone.
    ExcludeFromTranslation(UIHideMenu);

    auto *tabsHolder = new QWidget(central);
    tabsHolder->setObjectName(QStringLiteral("layAnalyze"));
    FTabsLayout = new QVBoxLayout(tabsHolder);
    FTabsLayout->setContentsMargins(0, 0, 0, 0);
    tbcAnalyze = new TTabControl(tabsHolder);
    tbcAnalyze->setObjectName(QStringLiteral("tbcAnalyze"));
    tbcAnalyze->setDocumentMode(true);
    tbStarter = new QWidget;
    tbStarter->setObjectName(QStringLiteral("tbStarter"));
    auto *starterLayout = new QVBoxLayout(tbStarter);
    starterLayout->setContentsMargins(0, 0, 0, 0);
    recStarter = new QWidget(tbStarter);
    recStarter->setObjectName(QStringLiteral("recStarter"));
    recStarter->setAttribute(Qt::WA_StyledBackground);
    starterLayout->addWidget(recStarter);
    // The start page stays the last tab: documents are inserted in front of it, and it has no
    // entry in FLinkTabs.
    tbcAnalyze->addTab(tbStarter, QStringLiteral("+"));
    tbcAnalyze->SetTabPosition(TTabPosition::None);
    FTabsLayout->addWidget(tbcAnalyze);
    column->addWidget(tabsHolder, 1);
    setCentralWidget(central);
    Popup1 = new TPopup(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));

    // Each start begins the delay again, so dragging or resizing the window leads to one write
    // after it comes to rest, not one per event.
    FStateSaveTimer = new QTimer(this);
    FStateSaveTimer->setSingleShot(true);
    FStateSaveTimer->setInterval(StateSaveDelay);
    connect(FStateSaveTimer, &QTimer::timeout, this, [this] { RunHandler(this, [this] { WriteStateNow(); }); });

    // 1-4: the view list, the write progress, the stay-pressed buttons, the report group.
    findChild<QWidget *>(QStringLiteral("ProgressBarWriteToCRM"))->hide();
    FIsChecksChanging = false;
    // These controls are looked up by object name and some are used without a check, so a name
    // changed where they are created must be changed here too.
    QList<QAbstractButton *> pressed;
    for (const char *name : {"sbLine", "sbCompareLine", "sbPie", "sbHistogram", "sbMulti", "sbMonths", "sbWeekDays",
                             "sbDays", "sbWeeks", "sbHours"})
        pressed << findChild<QAbstractButton *>(QLatin1String(name));
    SetButtonsStaysPressed(pressed);
    findChild<QWidget *>(QStringLiteral("rgReport"))->hide();

    // 5: window state, File menu, start page.
    LoadWindowState();
    // The File menu comes before the start page, because CreateStartPage also sets data on two of
    // its items.
    CreateFileMenu();
    CreateStartPage();

    // 6: nothing to act on yet.
    UIRibbonScrollBox1->setEnabled(false);

    // 7: translation of the window and of the global texts.
    if (TTranslate *translator = Translator()) {
        translator->Form(this);
        translator->Component(qApp);
    }
    // Must come before the window title and SetHideMenu below, which copy texts from
    // GlobalStrings.
    if (Settings)
        Settings->TranslateConstants();

    // 8, 9.
    UpdateMenuTabs();
    // UpdateMenuTabs does not touch the visibility of this tab, so it stays hidden when documents
    // come and go.
    tbcMenu->setTabVisible(tbcMenu->indexOf(tbRobot), false);
    Action(QStringLiteral("acMultiData"))->setVisible(false);
    for (const char *name : {"btUserRatios", "spScoring", "spScoringWrite", "btExportGoogleDocs", "btRaiseException"})
        findChild<QWidget *>(QLatin1String(name))->hide();

    // 10: the tutorial and the recent lists.
    FTutorial = CreateTutorial(this);
    FTutorial->SetOnOtherClick([this] { RunHandler(this, [this] { TutorialOtherClick(); }); });
    // The callback holds this window, so the destructor takes it out of Settings again.
    if (Settings)
        Settings->SetOnChangeDocList(
            [this](const QList<TVexoDoc> &) { RunHandler(this, [this] { ChangeDocList(); }); });

    // 11.
    setWindowTitle(GlobalStrings.AnyQuestions + QStringLiteral(" - ") + DisplayName());

    // 13.
    SetHideMenu(FHideMenu);

    // Commands.
    Bind("acOpen", [this] { acOpenExecute(); });
    Bind("acSave", [this] { acSaveExecute(false); });
    Bind("acSaveAs", [this] { acSaveExecute(true); });
    Bind("acClose", [this] { acCloseExecute(); });
    Bind("acAbout", [this] { acAboutExecute(); });
    Bind("acHelp", [this] { acHelpExecute(); });
    Bind("acOptions", [this] { acOptionsExecute(); });
    Bind("acProjectSetting", [this] { acProjectSettingExecute(); });
    Bind("acSourceOptions", [this] { acSourceOptionsExecute(); });
    Bind("acAnalizeCloseTab", [this] { acAnalizeCloseTabExecute(); });
    BindRibbonCommands();
    BindPeriodCommands();
    BindViewCommands();
    BindRatingCommands();

    // The tab signals are connected only here, after the pages and the ribbon are set up, so the
    // changes made during construction do not run the handlers on a window that is half built.
    connect(tbcAnalyze, &QTabWidget::currentChanged, this,
            [this] { RunHandler(this, [this] { tbcAnalyzeChange(); }); });
    connect(tbcAnalyze, &TTabControl::Resized, this, [this] { tbcAnalyze->UpdateTabSize(); });
    connect(tbcMenu, &QTabWidget::currentChanged, this, [this] { RunHandler(this, [this] { tbcMenuChange(); }); });
    connect(tbcMenu->tabBar(), &QTabBar::tabBarDoubleClicked, this, [this] { SetHideMenu(!FHideMenu); });
    connect(UIHideMenu, &QToolButton::clicked, this, [this] { SetHideMenu(!FHideMenu); });
    connect(uiDates, &QToolButton::clicked, this, [this] { SetHideMenu(false); });
    connect(uiFile, &QToolButton::clicked, this,
            [this] { Popup1->Popup(uiFile->mapToGlobal(QPoint(0, uiFile->height()))); });

    // Ctrl+C copies the chart wherever the focus is; F5 switches the week days column.
    auto *copyChart = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_C), this);
    connect(copyChart, &QShortcut::activated, this, [this] {
        if (QAction *action = Action(QStringLiteral("acCopyChart")); action->isEnabled())
            action->trigger();
    });
    auto *weekDays = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(weekDays, &QShortcut::activated, this, [this] {
        RunHandler(this, [this] {
            if (FCurFrame)
                FCurFrame->WeekDaysCol();
        });
    });

    // From here on other code can reach the window through the host slot, so it is registered only
    // when its controls and commands exist.
    FHostRegistration.emplace(FrameHostSlot(), this);
    setAcceptDrops(true);
    // Files the platform asks to open come to the application object.
    qApp->installEventFilter(this);
    // 14: after the splash has shown the window.
    QTimer::singleShot(AfterCreateDelay, this, [this] { RunHandler(this, [this] { AfterFormCreate(); }); });
}

// The window is withdrawn from the places that could still call it, the host slot, the
// application's event filter and the settings callback, before its members go. The child widgets
// are destroyed later, by the base class.
TMainForm::~TMainForm()
{
    FHostRegistration.reset();
    qApp->removeEventFilter(this);
    if (Settings)
        Settings->SetOnChangeDocList(nullptr);
    // The tabs take their frames with them; nothing may look them up meanwhile.
    disconnect(tbcAnalyze, nullptr, this, nullptr);
    FLinkTabs.clear();
    FCurFrame = nullptr;
}

// The action is found by name among the window's direct children, so it must have been created
// before Bind is called. The handler is moved into the connection and lives as long as it does.
void TMainForm::Bind(const char *AAction, std::function<void()> AHandler)
{
    connect(Action(QLatin1String(AAction)), &QAction::triggered, this,
            [this, handler = std::move(AHandler)] { RunHandler(this, handler); });
}

// --- Host services ---

IAnalysisFrame *TMainForm::GetCurFrame() const
{
    // Commands that need a document call this and let the message reach the user; code that can do
    // without one tests FCurFrame instead.
    if (!FCurFrame)
        throw EUserReview(GlobalStrings.NoDocumentSelected);
    return FCurFrame;
}

TSelectView *TMainForm::SelectView()
{
    if (!FSelectView) {
        FSelectView = new TSelectView(this);
        FSelectView->hide();
        FSelectView->OnSelectView = [this](QListWidgetItem *AItem) {
            RunHandler(this, [this, AItem] { lbSelectViewItemClick(AItem); });
        };
    }
    return FSelectView;
}

bool TMainForm::ActiveTabByFileName(const QString &AFileName)
{
    // One tab per file, matched by full path: two files of one name in different folders
    // are two documents. A bare project file name (no folder) still finds a project of
    // that name.
    const bool bare = !AFileName.contains(QLatin1Char('/'));
    // A name without a folder is accepted only for projects: "Deals.qrd" is searched for,
    // "Sales.xls" gives false at once.
    if (AFileName.isEmpty() || (bare && !IsProjectFileName(AFileName)))
        return false;
    // Makes paths comparable: "/data/a/../Deals.qrd" becomes "/data/Deals.qrd". The comparison
    // itself is case sensitive.
    const auto key = [](const QString &AName) { return QDir::cleanPath(QFileInfo(AName).absoluteFilePath()); };
    const QString name = bare ? AFileName : key(AFileName);
    for (TTabItemClose *tab : DocumentTabs()) {
        IAnalysisFrame *frame = FrameOf(tab);
        if (!frame)
            continue;
        const QString full = frame->DocumentFullName();
        if (bare ? frame->IsQrdFile() && frame->DocumentName() == name : !full.isEmpty() && key(full) == name) {
            // Changing the current tab emits currentChanged, so tbcAnalyzeChange has the frame in
            // FCurFrame when this returns true.
            tbcAnalyze->setCurrentWidget(tab);
            return true;
        }
    }
    return false;
}

// Brings the current document in line with changed settings. The view is saved first and loaded
// again near the end, so the code, scoring, menu and filter list in between are renewed before the
// view is shown on top of them.
void TMainForm::UpdateAfterSettings()
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetNeedSave(true);
    // Read before SaveView and put back after it, so a filter that stood at the default text still
    // does, whatever SaveView stores.
    const bool defaultFilter = frame->DefaultViewFilter() == GlobalStrings.Filter;
    frame->SaveView();
    if (defaultFilter)
        frame->SetDefaultViewFilter(GlobalStrings.Filter);
    frame->UpdateCode();
    if (frame->IsRatingUsed())
        frame->CalcScoring();
    UpdateUserRatiosForChart();
    // Remembered because LoadView comes between the begin and end calls: the end must match the
    // begin even if another view tab is active by then.
    const bool fastPivot = frame->ActiveViewTab() == QLatin1String("tbFastPivot");
    if (fastPivot)
        frame->BeginFastPivotUpdate();
    frame->UpdateViewMenu();
    frame->FillFilterList();
    // The selected ratio may be gone from the kernel after the change; the first remaining one is
    // selected before the view is loaded.
    if (!frame->IsRatioInKernel() && frame->KernelHasRatios())
        frame->SelectFirstKernelRatio();
    frame->LoadView();
    if (frame->ActiveViewTab() == QLatin1String("tbData"))
        frame->FillData();
    // The custom-ratio lesson goes on here from whatever view is shown.
    FTutorial->TryTutorial(TSlide::s5CustomRatioChart, frame->RatesButton());
    if (fastPivot)
        frame->EndFastPivotUpdate();
}

QAction *TMainForm::Action(const QString &AName) const
{
    // Direct children only, so an action of the same name deeper in the window, inside a document
    // for example, is not picked up. The answer is null for an unknown name.
    return findChild<QAction *>(AName, Qt::FindDirectChildrenOnly);
}

QMenu *TMainForm::Menu(const QString &AName) const
{
    return findChild<QMenu *>(AName, Qt::FindDirectChildrenOnly);
}

QWidget *TMainForm::Control(const QString &AName) const
{
    return findChild<QWidget *>(AName);
}

// --- Document tabs ---

TTabItemClose *TMainForm::InsertDocumentTab(IAnalysisFrame *AFrame)
{
    auto *tab = new TTabItemClose;
    tab->setObjectName(QStringLiteral("tbDocument"));
    tab->SetStyleLookup(QStringLiteral("tbStarterStyle"));
    tab->SetPopupMenu(Menu(QStringLiteral("pmAnalyzeTabs")));
    tab->SetOnCloseTab([this](TTabItemClose *ATab) { CloseAnalyzeTab(ATab); });
    tab->SetOnCloseQuery([this](TTabItemClose *ATab, bool &ACanClose) { ACanClose = TabCloseQuery(ATab); });
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    {
        // The new tab becomes active only once it is set up.
        const QSignalBlocker blocker(tbcAnalyze);
        // The last index belongs to the start page: with two documents the count is 3, so the new
        // tab goes in at 2 and the start page moves to 3.
        tbcAnalyze->insertTab(tbcAnalyze->count() - 1, tab, AFrame->DocumentName());
    }
    layout->addWidget(AFrame->Widget());
    AFrame->SetThisTab(tab);
    // The link must exist before the tab becomes current, because tbcAnalyzeChange looks the frame
    // up in this map.
    FLinkTabs.insert(tab, AFrame);
    FCurFrame = AFrame;
    UIRibbonScrollBox1->setEnabled(true);
    // Two tabs mean this is the first document, so the tab bar, hidden while the start page was
    // alone, appears.
    if (tbcAnalyze->count() == 2)
        tbcAnalyze->SetTabPosition(TTabPosition::Top);
    // If the tab is already current, setCurrentWidget would emit nothing, so the handler is called
    // directly.
    if (tbcAnalyze->currentWidget() == tab)
        tbcAnalyzeChange();
    else
        tbcAnalyze->setCurrentWidget(tab);
    return tab;
}

QList<TTabItemClose *> TMainForm::DocumentTabs() const
{
    // Keeps the order of the tab bar and leaves out the start page, which is not a document tab.
    QList<TTabItemClose *> tabs;
    for (int i = 0; i < tbcAnalyze->count(); ++i)
        if (auto *tab = qobject_cast<TTabItemClose *>(tbcAnalyze->widget(i)); tab && FLinkTabs.contains(tab))
            tabs << tab;
    return tabs;
}

IAnalysisFrame *TMainForm::FrameOf(const QWidget *ATab) const
{
    return FLinkTabs.value(ATab, nullptr);
}

// True lets the tab close. A document without changes closes without a question, No discards the
// changes, and Cancel keeps the tab.
bool TMainForm::TabCloseQuery(TTabItemClose *ATab)
{
    IAnalysisFrame *frame = FrameOf(ATab);
    if (!frame || !frame->NeedSave())
        return true;
    const bool projectFile = frame->IsQrdFile();
    const QString text = frame->DocumentName() + QLatin1Char('\n') +
        (projectFile ? GlobalStrings.SaveChanges : GlobalStrings.SaveChangeNotQrd);
    const TModalResult answer =
        UserInterface().Ask(TMsgDlgType::mtConfirmation, text,
                            {TModalResult::mrYes, TModalResult::mrNo, TModalResult::mrCancel}, TModalResult::mrCancel);
    if (answer == TModalResult::mrNo)
        return true;
    if (answer != TModalResult::mrYes)
        return false;
    // A project is saved under its own name; other documents pass true, the same value the "Save
    // as" command uses.
    frame->Save(!projectFile);
    // A save that failed or was cancelled keeps the tab and its work.
    return !frame->NeedSave();
}

// Removes a tab without asking, so the question about unsaved work must have been answered before.
// Afterwards the start page is shown, even if other documents are open.
void TMainForm::CloseAnalyzeTab(QObject *ASender)
{
    auto *tab = qobject_cast<TTabItemClose *>(ASender);
    if (!tab)
        throw Exception(QStringLiteral("TMainForm.OnCloseTab not is TTabItem"));
    if (QMenu *rates = Menu(QStringLiteral("pmRates")))
        rates->clear();
    // The pointers to the frame are cleared while FrameOf can still find it; after the link is
    // removed it would return null and these comparisons would no longer match.
    if (FCurFrame == FrameOf(tab))
        FCurFrame = nullptr;
    if (FRatioSelectedFrame == FrameOf(tab)) {
        FRatioSelectedFrame = nullptr;
        FRatioSelected.clear();
    }
    FLinkTabs.remove(tab);
    {
        // Removing the tab moves the current index, and the handler must not run while the tab is
        // half removed.
        const QSignalBlocker blocker(tbcAnalyze);
        tbcAnalyze->removeTab(tbcAnalyze->indexOf(tab));
    }
    tab->hide();
    // removeTab leaves the page alive, so it is deleted here, and the frame's widget, a child of
    // the page's layout, goes with it.
    delete tab;
    FTutorial->SetVisibleTutorial(false);
    // With the signals blocked, the removal may already have made the start page current;
    // setCurrentWidget would then emit nothing, so the handler is called directly.
    if (tbcAnalyze->currentWidget() == tbStarter)
        tbcAnalyzeChange();
    else
        tbcAnalyze->setCurrentWidget(tbStarter);
    if (tbcAnalyze->count() <= 1) {
        tbcAnalyze->SetTabPosition(TTabPosition::None);
        UpdateMenuTabs();
    }
}

void TMainForm::acAnalizeCloseTabExecute()
{
    QMenu *menu = Menu(QStringLiteral("pmAnalyzeTabs"));
    auto *tab = qobject_cast<TTabItemClose *>(menu->property("PopupComponent").value<QObject *>());
    // Cleared so that a later trigger cannot use the pointer of a tab that has been deleted since.
    menu->setProperty("PopupComponent", QVariant());
    // The same road as the tab's close button: unsaved work is asked for.
    if (tab && FLinkTabs.contains(tab))
        tab->Close();
}

void TMainForm::tbcAnalyzeChange()
{
    if (tbcAnalyze->currentIndex() < 0)
        return;
    // Cleared first, so the start page leaves no frame behind for the commands; a document tab
    // sets it again below.
    FCurFrame = nullptr;
    QWidget *active = tbcAnalyze->currentWidget();
    UpdateCaption();
    if (active == tbStarter) {
        if (IsFirstSlide(NextSlide()))
            FTutorial->TryTutorial(TSlide::sHighLightLessons, FStarterFrame->TutorialButton());
    } else if (IsFirstSlide(CurrentSlide)) {
        FTutorial->SetVisibleTutorial(false);
    }
    if (IAnalysisFrame *frame = FrameOf(active)) {
        FCurFrame = frame;
        DoUpdateValues(frame);
        frame->FillFastMenu(Menu(QStringLiteral("pmFastMenu")));
        UIRibbonScrollBox1->setEnabled(true);
    } else {
        UIRibbonScrollBox1->setEnabled(false);
    }
    // Depends on FCurFrame, so it runs after the frame is settled.
    UpdateDatesButton();
    tbcAnalyze->UpdateTabSize();
    UpdateMenuTabs();
}

void TMainForm::UpdateCaption()
{
    const QString suffix = GlobalStrings.AnyQuestions + QStringLiteral(" - ") + DisplayName();
    if (tbcAnalyze->currentWidget() == tbStarter || tbcAnalyze->currentIndex() < 0)
        setWindowTitle(suffix);
    else
        setWindowTitle(tbcAnalyze->tabText(tbcAnalyze->currentIndex()) + QStringLiteral(" - ") + suffix);
}

void TMainForm::DocumentChanged(IAnalysisFrame *AFrame)
{
    // The caption shows the active tab's text, so a change in a background document does not
    // affect it.
    if (AFrame && AFrame == FCurFrame)
        UpdateCaption();
}

// --- Opening ---

void TMainForm::SetOpenRoad(std::unique_ptr<IOpenRoad> ARoad)
{
    FOpenRoad = ARoad ? std::move(ARoad) : std::make_unique<TPendingOpenRoad>();
}

bool TMainForm::EnqueueOpenDocument(const QString &AFileName, bool ANoUser)
{
    return FOpenRoad->EnqueueOpenDocument(AFileName, ANoUser);
}

void TMainForm::LoadDocument(const QString &AFileName)
{
    EnqueueOpenDocument(AFileName, false);
}

void TMainForm::acOpenExecute()
{
    EnqueueOpenDocument(QString(), false);
}

void TMainForm::StarterFrameItemClick(const QString &AClassName)
{
    const TCursorSaver busy;
    TDescription kind;
    // An unknown class name gets a message, while an empty one, such as an item without a class,
    // is ignored silently.
    if (!TDataManager::GetDescriptionByClassName(AClassName, kind)) {
        if (!AClassName.isEmpty())
            UserInterface().ShowMessage(TMsgDlgType::mtInformation,
                                        QStringLiteral("Class %1 not registered").arg(AClassName));
        return;
    }
    // File kinds ask for a file first, and cancelling that dialog opens nothing. Server and web
    // kinds have no file, so the road is given the kind's extension.
    switch (kind.SourceType) {
    case TSourceType::FileData:
    case TSourceType::FileBase: {
        QString fileName;
        if (TDataManager::OpenDialog(fileName, kind, Settings ? Settings->InitialDir() : QString()))
            EnqueueOpenDocument(fileName, false);
        break;
    }
    case TSourceType::ServerData:
    case TSourceType::WebData:
        FOpenRoad->OpenDefinedSource(kind.Extension);
        break;
    }
}

// --- Dropping files ---

bool TMainForm::DragOver(const QMimeData *AData) const
{
    if (!AData || !AData->hasUrls() || AData->urls().isEmpty())
        return false;
    // The first file alone decides whether the drop is accepted. A web address has no local name
    // and is refused.
    const QString name = AData->urls().front().toLocalFile();
    return !name.isEmpty() && (TDataManager::IsDocumentRegistered(name) || IsProjectFileName(name));
}

void TMainForm::DragDrop(const QStringList &AFileNames)
{
    // The drop itself opens nothing, so the platform's drag ends before loading starts.
    FFilesToOpen = AFileNames;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(DropOpenDelay);
    connect(timer, &QTimer::timeout, this, [this, timer] { RunHandler(this, [this, timer] { FileDragEnd(timer); }); });
    timer->start();
}

void TMainForm::FileDragEnd(QTimer *ATimer)
{
    ATimer->stop();
    // The list is emptied before anything opens, so another drop's timer that fires during the
    // loading does not open the same files twice.
    const QStringList names = std::exchange(FFilesToOpen, {});
    // Folders, vanished files and the empty names that dropEvent stores for addresses that are not
    // local are passed over.
    for (const QString &name : names)
        if (!name.isEmpty() && QFileInfo(name).isFile())
            EnqueueOpenDocument(name, false);
    // The timer is still inside its own timeout signal here, so it cannot be deleted directly.
    ATimer->deleteLater();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *AEvent)
{
    if (DragOver(AEvent->mimeData())) {
        // The link action tells the source that its files are neither moved nor copied.
        AEvent->setDropAction(Qt::LinkAction);
        AEvent->accept();
    }
}

void TMainForm::dragMoveEvent(QDragMoveEvent *AEvent)
{
    if (DragOver(AEvent->mimeData())) {
        AEvent->setDropAction(Qt::LinkAction);
        AEvent->accept();
    }
}

void TMainForm::dropEvent(QDropEvent *AEvent)
{
    QStringList names;
    for (const QUrl &url : AEvent->mimeData()->urls())
        names << url.toLocalFile();
    AEvent->acceptProposedAction();
    DragDrop(names);
}

// --- Window ---

void TMainForm::SetHideMenu(bool AValue)
{
    // Stored before the calls below, because UpdateDatesButton reads it.
    FHideMenu = AValue;
    if (AValue) {
        // Hidden means reduced to the tab strip: a tab bar 28 high leaves an area of 29, which
        // still holds the header buttons.
        Layout1->setFixedHeight(tbcMenu->tabBar()->sizeHint().height() + 1);
        UIHideMenu->setText(GlobalStrings.ShowMenu);
    } else {
        Layout1->setFixedHeight(RibbonHeight);
        UIHideMenu->setText(GlobalStrings.HideMenu);
    }
    tbcMenu->setVisible(!AValue);
    UpdateDatesButton();
    PlaceRibbonHeader();
    ScheduleStateSave();
}

void TMainForm::UpdateDatesButton()
{
    // The button brings the hidden menu back, so it is offered only while the menu is hidden and
    // the current document uses time.
    uiDates->setVisible(FHideMenu && FCurFrame && FCurFrame->IsTimeUsed());
    PlaceRibbonHeader();
}

// The two button groups lie over the tab strip outside any layout, so they are placed by hand
// whenever their texts, their visibility or the width of Layout1 change.
void TMainForm::PlaceRibbonHeader()
{
    const int height = tbcMenu->tabBar()->sizeHint().height();
    layHeaderLeft->adjustSize();
    layHeaderRight->adjustSize();
    layHeaderLeft->setGeometry(0, 0, layHeaderLeft->sizeHint().width(), height);
    const int rightWidth = layHeaderRight->sizeHint().width();
    // Aligned to the right edge: with Layout1 1100 wide and the group 240 wide, it starts at 860.
    layHeaderRight->setGeometry(Layout1->width() - rightWidth, 0, rightWidth, height);
    FTabsIndent->setFixedSize(layHeaderLeft->width(), height);
    tbcMenu->setGeometry(Layout1->rect());
    // The ribbon covers the whole of Layout1, so the groups must be raised above it to be seen and
    // clicked.
    layHeaderLeft->raise();
    layHeaderRight->raise();
}

void TMainForm::UpdateMenuTabs()
{
    // Both conditions are needed: the start page can be current while documents are open, and then
    // the document commands stay hidden too.
    const bool document = tbcAnalyze->currentWidget() != tbStarter && tbcAnalyze->count() > 1;
    tbcMenu->setTabVisible(tbcMenu->indexOf(tbMain), document);
    Action(QStringLiteral("acSaveAs"))->setVisible(document);
    tbcMenu->setTabVisible(tbcMenu->indexOf(tbScoring), document);
    tbcMenu->setTabVisible(tbcMenu->indexOf(tbChart), document);
    UISelectView->setVisible(document);
    // Each change of document tab ends here, so the ribbon returns to its main page whichever page
    // was open before.
    tbcMenu->setCurrentWidget(document ? tbMain : tbHelp);
    PlaceRibbonHeader();
}

// The period group is a single widget used by two ribbon pages, so it is moved to the page being
// opened, unless it is already there.
void TMainForm::tbcMenuChange()
{
    QWidget *page = tbcMenu->currentWidget();
    const auto holds = [this](TUIRibbonScrollBox *ABox) { return rgPeriods->parentWidget() == ABox->Content(); };
    const auto moveTo = [this](TUIRibbonScrollBox *ABox, int AIndex) {
        // Taking the widget out of its parent also hides it, which is why show is called after the
        // insertion.
        rgPeriods->setParent(nullptr);
        // The position is held in front of the row's last item: in a row of 5, an index of 7
        // becomes 4. In an empty row it becomes -1, which Qt takes as append.
        if (auto *row = qobject_cast<QBoxLayout *>(ABox->Content()->layout()))
            row->insertWidget(qMin(AIndex, row->count() - 1), rgPeriods);
        rgPeriods->show();
    };
    if (page == tbRobot && !holds(UIRibbonScrollBox3)) {
        moveTo(UIRibbonScrollBox3, 0);
        if (FCurFrame)
            FCurFrame->SetActiveViewTab(QStringLiteral("tbRobot"));
    } else if (page == tbMain && !holds(UIRibbonScrollBox1)) {
        moveTo(UIRibbonScrollBox1, FPeriodsIndex);
    }
}

void TMainForm::LoadWindowState()
{
    if (!Settings)
        return;
    const TMainWindowState &stored = Settings->MainWindow();
    // The bounds are set before the state, so a maximized window has a normal size to return to.
    setGeometry(stored.Bounds.Over(geometry()));
    // The minimized state is not restored: such a window comes back maximized and is shown at
    // once.
    if (stored.State == StateMinimized) {
        setWindowState(Qt::WindowMaximized);
        show();
    } else {
        setWindowState(stored.State == StateMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
    }
    // Only stored here; the constructor applies it later through SetHideMenu, when the header
    // buttons have their final texts.
    FHideMenu = stored.HideMenu;
    MissedTutorsShownCount = stored.MissedTutorsShownCount;
    ExtRep = stored.ExtRep;
    DrillCutShown = stored.DrillCutShown;
}

void TMainForm::SaveWindowState()
{
    if (!Settings)
        return;
    // Starts from the stored state, so fields that are not set below keep their values.
    TMainWindowState state = Settings->MainWindow();
    state.State = StateOf(windowState());
    state.MissedTutorsShownCount = MissedTutorsShownCount;
    state.ExtRep = ExtRep;
    state.DrillCutShown = DrillCutShown;
    state.HideMenu = FHideMenu;
    // These are the last bounds of the normal state, not those of a maximized window.
    state.Bounds.Set(FSaveWindowRect);
    Settings->SetMainWindow(state);
}

void TMainForm::RememberWindowRect()
{
    // Only the bounds of the normal state are kept.
    if (isVisible() && StateOf(windowState()) == StateNormal)
        FSaveWindowRect = geometry();
}

void TMainForm::ScheduleStateSave()
{
    // Move and resize events can arrive before the constructor has made the timer, and after
    // closeEvent has written the final state no further write may be scheduled.
    if (FStateSaveTimer && !FClosing)
        FStateSaveTimer->start();
}

void TMainForm::WriteStateNow()
{
    if (!Settings)
        return;
    SaveWindowState();
    Settings->SaveMainWindow();
}

void TMainForm::ChangeDocList()
{
    FStarterFrame->FillRecentDocs();
    FFileMenu->FillRecentDocs();
    if (Settings)
        Settings->SaveRecentDocuments();
}

void TMainForm::moveEvent(QMoveEvent *AEvent)
{
    QMainWindow::moveEvent(AEvent);
    RememberWindowRect();
    ScheduleStateSave();
}

void TMainForm::resizeEvent(QResizeEvent *AEvent)
{
    QMainWindow::resizeEvent(AEvent);
    RememberWindowRect();
    // The tabs keep a small margin from the screen edge while maximized.
    if (FTabsLayout)
        FTabsLayout->setContentsMargins(StateOf(windowState()) == StateMaximized ? 5 : 0, 0, 0, 0);
    ScheduleStateSave();
}

void TMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    if (AEvent->type() == QEvent::WindowStateChange)
        ScheduleStateSave();
}

bool TMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The platform sends this event to the application object, not to a window; returning true
    // marks it as handled.
    if (AEvent->type() == QEvent::FileOpen && AWatched == qApp) {
        const QString file = static_cast<QFileOpenEvent *>(AEvent)->file();
        RunHandler(this, [this, &file] { FileOpenRequest(file); });
        return true;
    }
    // The header is not part of a layout, so it has to follow the width of Layout1 from here.
    if (AWatched == Layout1 && AEvent->type() == QEvent::Resize)
        PlaceRibbonHeader();
    return QMainWindow::eventFilter(AWatched, AEvent);
}

void TMainForm::AfterFormCreate()
{
    if (!FCommandLine.isEmpty() && !FCommandLine.first().isEmpty()) {
        RunCommandLineTests();
    } else if (OpenLastAutomatic && Settings) {
        const QList<TVexoDoc> recent = Settings->RecentDocs();
        // Reopens as many recent documents as were open at the last close. With a count of 2 and
        // five recent entries, the first two are queued and the third pass returns; with only two
        // entries the loop ends and the tutorial is offered.
        for (qsizetype i = 0; i < recent.size(); ++i) {
            // The limit reached: no tutorial offer either.
            if (i >= OpenedProjectsCount || i >= MaxReopened)
                return;
            EnqueueOpenDocument(recent[i].FullName, false);
        }
    }
    FTutorial->TryTutorial(TSlide::sHighLightLessons, FStarterFrame->TutorialButton());
}

bool TMainForm::FormCloseQuery()
{
    // Counted before the loop below, because closing the tabs empties FLinkTabs.
    if (Settings) {
        // Written with the other settings.
        OpenedProjectsCount = int(FLinkTabs.size());
    }
    // Works on a copy of the list, as each successful Close changes the tabs.
    const QList<TTabItemClose *> tabs = DocumentTabs();
    int refused = 0;
    QPointer<TTabItemClose> lastRefused;
    for (auto it = tabs.crbegin(); it != tabs.crend(); ++it) {
        TTabItemClose *tab = *it;
        // The tab is brought to the front so the user sees which document the question is about.
        tbcAnalyze->setCurrentWidget(tab);
        if (!tab->Close()) {
            // A refusal does not stop the loop: with three documents and the middle one refused,
            // the other two close and the window stays open.
            ++refused;
            lastRefused = tab;
        }
    }
    // Closing a tab leads to the start page, so the refused document is shown again at the end.
    if (refused > 0 && lastRefused)
        tbcAnalyze->setCurrentWidget(lastRefused);
    return refused == 0;
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    // Starts as false, so if FormCloseQuery does not complete, the window stays open with its
    // documents.
    bool canClose = false;
    RunHandler(this, [&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        AEvent->ignore();
        return;
    }
    // Set before the last write, so late move or resize events no longer start the timer.
    FClosing = true;
    FStateSaveTimer->stop();
    RunHandler(this, [this] { WriteStateNow(); });
    AEvent->accept();
}

// --- Tutorial ---

void TMainForm::ShowTutorial()
{
    if (tbcAnalyze->currentWidget() != tbStarter)
        return;
    switch (CurrentSlide) {
    case TSlide::s2B24Promo:
        FTutorial->TryTutorial(TSlide::s2B24Promo, FB24Button);
        break;
    case TSlide::s3AmoPromo:
        FTutorial->PopupOnTarget(FAmoButton, TSlide::s3AmoPromo);
        break;
    case TSlide::s1Promo:
        OpenTutorialExample(FTutorial->LessonFileName());
        break;
    case TSlide::s4BarsSelectBars:
    case TSlide::s5CustomRatioFirst:
    case TSlide::s8DrillCut: {
        // A copy, so the frame gets the slide that was asked for even if opening the project
        // changes CurrentSlide.
        const TSlide slide = CurrentSlide;
        FOpenRoad->OpenExampleProject();
        if (FCurFrame)
            FCurFrame->ShowTutorial(slide);
        break;
    }
    default:
        break;
    }
    // Of the slides handled above, these four need the ribbon in full, so a hidden menu is brought
    // back for them.
    if (FHideMenu &&
        (CurrentSlide == TSlide::s1Promo || CurrentSlide == TSlide::s2B24Promo ||
         CurrentSlide == TSlide::s4BarsSelectBars || CurrentSlide == TSlide::s5CustomRatioFirst))
        SetHideMenu(false);
}

void TMainForm::OpenTutorialExample(const QString &ALessonFileName)
{
    // Forgotten first: if the lesson is not found in the list, TutorialOtherClick has nothing to
    // open.
    FTutorial->SetFileDoc(QString());
    // The examples are added to the recent documents before the search, since the lesson is looked
    // up in the start page's recent list.
    if (Settings) {
        const QString examples = TSettings::ExamplesPath() + QLatin1Char('/');
        if (Settings->IsRussian()) {
            Settings->AddRecentDocument(examples + QStringLiteral("ru/Sales_ru.xls"));
            Settings->AddRecentDocument(examples + QStringLiteral("ru/Deals.qrd"));
        } else {
            Settings->AddRecentDocument(examples + QStringLiteral("en/Sales.xls"));
            Settings->AddRecentDocument(examples + QStringLiteral("en/Deals.qrd"));
        }
    }
    QListWidget *recent = FStarterFrame->RecentList();
    for (int i = 0; i < recent->count(); ++i) {
        QListWidgetItem *item = recent->item(i);
        if (!item->text().contains(ALessonFileName))
            continue;
        // The folder is kept in the item's detail and must end with a separator: "/docs/" and
        // "Sales.xls" give "/docs/Sales.xls".
        FTutorial->SetFileDoc(item->data(ListItemRole::Detail).toString() + item->text());
        if (CurrentSlide == TSlide::s1Promo)
            FTutorial->PopupOnTarget(recent, TSlide::s1Promo);
        break;
    }
}

void TMainForm::TutorialOtherClick()
{
    // Outside the first promo slide the next lesson is the one that follows in the enumeration, so
    // the order of TSlide matters here.
    if (CurrentSlide != TSlide::s1Promo) {
        if (FCurFrame)
            FCurFrame->ShowTutorial(TSlide(Ord(CurrentSlide) + 1));
    } else if (!FTutorial->FileDoc().isEmpty()) {
        OpenFile(FTutorial->FileDoc());
    }
}

// --- Commands ---

void TMainForm::acAboutExecute()
{
    if (!FAbout)
        FAbout = std::make_unique<TfmAbout>(this);
    FAbout->exec();
}

void TMainForm::acHelpExecute()
{
    // The configured online address has no scheme, so it is added here; CurrentHelpURL is used as
    // it stands.
    OpenURL(CurrentHelpURL.isEmpty() ? QStringLiteral("https://") + GlobalStrings.HelpOnline : CurrentHelpURL);
    FTutorial->TryTutorial(TSlide::s1Help, tbcAnalyze->widget(tbcAnalyze->count() - 1));
}

void TMainForm::acCloseExecute()
{
    close();
}

void TMainForm::acSaveExecute(bool ASaveAs)
{
    FTutorial->SetVisibleTutorial(false);
    GetCurFrame()->Save(ASaveAs);
}

void TMainForm::acOptionsExecute()
{
    // Without a document only the application-wide pages open.
    if (!FCurFrame)
        TfmTimeMoney::ExecuteCommon(nullptr, false, nullptr);
    // The updating mark is taken off on both ways out, also when OpenOptions throws, and before
    // UpdateAfterSettings refreshes the document.
    if (IAnalysisFrame *frame = FCurFrame) {
        frame->SetKernelUpdating(true);
        try {
            frame->OpenOptions(0);
        } catch (...) {
            frame->SetKernelUpdating(false);
            throw;
        }
        frame->SetKernelUpdating(false);
        UpdateAfterSettings();
    }
    // The options may have switched the tutorials on or off, so the setting is read again after
    // the dialog.
    if (Settings)
        FTutorial->SetIsShowTutorial(Settings->ShowTutorials());
}

void TMainForm::acProjectSettingExecute()
{
    if (FCurFrame)
        FCurFrame->OpenOptions(0);
}

void TMainForm::acSourceOptionsExecute()
{
    GetCurFrame()->EditDocument();
}

void TMainForm::pbShowLogClick()
{
    OpenFile(AppLog().LogFilePath());
}

void TMainForm::btRaiseExceptionClick()
{
    throw EUserReview(QStringLiteral("Example exception"), QStringLiteral("https://") + InstallationValues().HelpSite);
}

// --- File menu and start page ---

void TMainForm::CreateFileMenu()
{
    FFileMenu = new TFileMenuFrame(Popup1);
    // Ties a menu item to a window action by their names, so the item runs the same command as the
    // ribbon.
    const auto bind = [this](const char *AItem, const char *AAction) {
        FFileMenu->SetAction(FFileMenu->Item(QLatin1String(AItem)), Action(QLatin1String(AAction)));
    };
    bind("lbiOpenAll", "acOpen");
    bind("lbiOpen", "acOpen");
    bind("lbiSave", "acSave");
    bind("lbiSaveAs", "acSaveAs");
    bind("lbiOptions", "acOptions");
    bind("lbiExit", "acClose");
    bind("lbiAbout", "acAbout");
    auto *layout = new QVBoxLayout(Popup1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FFileMenu);
    Popup1->resize(FFileMenu->size());
    FFileMenu->FillRecentDocs();
    FFileMenu->SetOnLoadFileName(
        [this](const QString &AFileName) { RunHandler(this, [&] { LoadDocument(AFileName); }); });
    // The item's tag string is a document class name, the same key that the start page's tiles
    // carry.
    FFileMenu->SetOnItemClick(
        [this](QListWidgetItem *AItem) { RunHandler(this, [&] { StarterFrameItemClick(ItemTagString(AItem)); }); });
    for (const TDescription &kind : TDataManager::DocumentKinds())
        FFileMenu->AddDocument(kind);
}

void TMainForm::CreateStartPage()
{
    FStarterFrame = new TStarterFrame(recStarter);
    auto *layout = new QVBoxLayout(recStarter);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FStarterFrame);
    // Without a sender the name is empty, which StarterFrameItemClick ignores.
    FStarterFrame->SetOnTileClick([this](QObject *ASender) {
        RunHandler(this,
                   [&] { StarterFrameItemClick(ASender ? ASender->property("TagString").toString() : QString()); });
    });
    FStarterFrame->SetOnLoadFileName(
        [this](const QString &AFileName) { RunHandler(this, [&] { LoadDocument(AFileName); }); });
    FStarterFrame->SetOnSelectedTutorial([this](TSlide ASlide) {
        RunHandler(this, [&] {
            // ShowTutorial takes the slide from this variable, so it is set before the call.
            CurrentSlide = ASlide;
            ShowTutorial();
        });
    });
    for (const TDescription &kind : TDataManager::DocumentKinds()) {
        QToolButton *tile = FStarterFrame->AddDocument(kind);
        // These two tiles are remembered because ShowTutorial points its promo slides at them.
        if (kind.DocumentClass && kind.DocumentClass->ClassName == QLatin1String("TB24Client"))
            FB24Button = tile;
        else if (kind.DocumentClass && kind.DocumentClass->ClassName == QLatin1String("TAmoCrmClient"))
            FAmoButton = tile;
    }
    // The items get the class name that StarterFrameItemClick looks up when they are clicked; an
    // item missing from the menu is skipped.
    if (QListWidgetItem *item = FFileMenu->Item(QStringLiteral("lbiamoCRM")))
        item->setData(ListItemRole::TagString, QStringLiteral("TAmoCrmClient"));
    if (QListWidgetItem *item = FFileMenu->Item(QStringLiteral("lbiBitrix24")))
        item->setData(ListItemRole::TagString, QStringLiteral("TB24Client"));
    FStarterFrame->FillRecentDocs();
}
