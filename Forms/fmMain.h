#pragma once

// The main window: a ribbon of commands above the document tabs, whose last tab
// ("+") holds the start page. It keeps its state in the settings, reopens the
// last documents, closes every tab with the save prompt and serves its analysis
// frames as their host.

#include "Forms/zkAttributes.h"
#include "Forms/zkChartOptions.h"
#include "Forms/zkOpenRoad.h"
#include "Forms/zkRibbonRules.h"
#include "Frames/zkFrameHost.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;
class QLayout;
class QListWidgetItem;
class QMimeData;
class QMenu;
class QTabWidget;
class QTimer;
class QToolButton;
class TFileMenuFrame;
class TPopup;
class TStarterFrame;
class TTabControl;
class TTabItemClose;
class TUIRibbonGroup;
class TUIRibbonScrollBox;
class TfmAbout;
class TCluster;

class TMainForm : public QMainWindow, public IFrameHost
{
    Q_OBJECT

public:
    static constexpr ConstraintsAttribute Constraints{700, 400};
    using HookMainForm = HookMainFormAttribute;
    // Height of the expanded ribbon.
    static constexpr int RibbonHeight = 120;
    // Delay of the start-up step after creation.
    static constexpr int AfterCreateDelay = 500;
    // Delay before a changed window state is written.
    static constexpr int StateSaveDelay = 500;
    // Reopening stops after this many documents.
    static constexpr int MaxReopened = 10;

    // Needs the data module and the settings. Schedules AfterFormCreate.
    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    // --- IFrameHost ---
    IAnalysisFrame *GetCurFrame() const override;
    TSelectView *SelectView() override;
    bool ActiveTabByFileName(const QString &AFileName) override;
    void UpdateAfterSettings() override;
    void acUpdateAllProjectsExecute(bool AAllowDialogs) override;
    void UpdateActionsEnabled() override;
    void acFiltersRatiosExecute(QObject *ASender) override;
    void UpdateUserRatiosForChart() override;
    void acCompareCurMonthSameLastMonthExecute() override;
    void DoUpdateValues(IAnalysisFrame *AFrame) override;
    bool ShowVisibleSet(IAnalysisFrame *AFrame) override;
    void ShowManualDiv(IAnalysisFrame *AFrame) override;
    QAction *Action(const QString &AName) const override;
    QMenu *Menu(const QString &AName) const override;
    QWidget *Control(const QString &AName) const override;
    ITutorial &Tutorial() override { return *FTutorial; }

    // --- Document tabs ---
    // A new closable tab before "+" holding the frame (the tab owns its widget),
    // made active; the strip shows once there are two tabs.
    TTabItemClose *InsertDocumentTab(IAnalysisFrame *AFrame);
    // Document tabs in tab order.
    QList<TTabItemClose *> DocumentTabs() const;
    IAnalysisFrame *FrameOf(const QWidget *ATab) const;
    IAnalysisFrame *CurFrame() const { return FCurFrame; }
    // The save prompt; true when the tab may close.
    bool TabCloseQuery(TTabItemClose *ATab);
    // Frees the tab with its frame; raises for a sender that is no tab.
    void CloseAnalyzeTab(QObject *ASender);
    // The tab menu's "Close tab": the tab it was opened on, with the save prompt.
    void acAnalizeCloseTabExecute();
    void tbcAnalyzeChange();
    // The caption names the active document tab as its text stands now.
    void UpdateCaption();
    // A frame's name or modified state changed: the caption follows when it is the current one.
    void DocumentChanged(IAnalysisFrame *AFrame);
    TTabControl *AnalyzeTabs() const { return tbcAnalyze; }
    QWidget *StarterTab() const { return tbStarter; }

    // --- Opening ---
    IOpenRoad &OpenRoad() { return *FOpenRoad; }
    void SetOpenRoad(std::unique_ptr<IOpenRoad> ARoad);
    bool EnqueueOpenDocument(const QString &AFileName, bool ANoUser);
    void LoadDocument(const QString &AFileName);
    void acOpenExecute();
    // A start-page tile or a File-menu entry of a document kind (its class name).
    void StarterFrameItemClick(const QString &AClassName);
    // Dropping files: a drag is taken when its first file is of a registered kind or a
    // project file; the dropped files are queued in their order once the drop is over.
    static constexpr int DropOpenDelay = 500;
    bool DragOver(const QMimeData *AData) const;
    void DragDrop(const QStringList &AFileNames);
    void FileDragEnd(QTimer *ATimer);

    // --- Window ---
    bool HideMenu() const { return FHideMenu; }
    void SetHideMenu(bool AValue);
    void UpdateMenuTabs();
    void tbcMenuChange();
    void LoadWindowState();
    void SaveWindowState();
    QRect SaveWindowRect() const { return FSaveWindowRect; }
    // The delayed start-up step: the developer tests of the command line, or the
    // reopening of the last documents, then the first tutorial offer.
    void AfterFormCreate();
    // Arguments after the program name (tests set their own).
    void SetCommandLine(const QStringList &AArguments) { FCommandLine = AArguments; }
    // The close query: every document tab, from the last, is asked to close.
    bool FormCloseQuery();
    void ShowTutorial();
    void OpenTutorialExample(const QString &ALessonFileName);
    void TutorialOtherClick();

    TStarterFrame *StarterFrame() const { return FStarterFrame; }
    TFileMenuFrame *FileMenu() const { return FFileMenu; }
    TPopup *FileMenuPopup() const { return Popup1; }

    // --- Commands ---
    void acAboutExecute();
    void acHelpExecute();
    void acCloseExecute();
    void acSaveExecute(bool ASaveAs);
    void acOptionsExecute();
    void acProjectSettingExecute();
    void acSourceOptionsExecute();
    void pbShowLogClick();
    void btRaiseExceptionClick();
    TfmAbout *AboutBox() const { return FAbout.get(); }

    // --- Ribbon commands of the frame in front ---
    void acUpdateExecute();
    void acClearCacheExecute();
    void acFullUpdateExecute();
    // Frames other than the current one that show ratios of other projects keep their
    // layout before a reload and take their ratios and view again after it.
    void SaveSubsBeforeReload();
    void UpdateSubsAfterReload();
    void acDashboardExecute();
    // One of the nine Artificial Intelligence commands.
    void RobotToggleExecute(const QString &AActionName);
    // The hidden "Period" button of the bars: the preset is stored, nothing recalculated.
    void BarsPeriodExecute(const QString &AActionName);
    // A file the platform asks the application to open.
    void FileOpenRequest(const QString &AFileName);

    // --- The ribbon as a view of the current frame ---
    // True while the ribbon reflects a frame and its controls may act on input.
    bool Updated() const { return FUpdated; }
    void RefreshPeriodPart(IAnalysisFrame *AFrame);
    void RefreshBarsPart(IAnalysisFrame *AFrame);
    void RefreshRobotPart(IAnalysisFrame *AFrame);
    // Writes the states into the named commands and controls, their signals blocked.
    void ApplyStates(const TRibbonStates &AStates);
    TRibbonRules Rules() const;
    // The ratio the Ratios grid's menu was opened over.
    QString SelectedRatioName() const { return FRatioSelected; }

    // --- Chart and table options, saving and exporting, ratio menus ---
    // The frame draws the style; "Legend" and "Show empty value" follow.
    void SyncChartStyle(TChartStyle AStyle);
    void ChartStyleExecute(TChartStyle AStyle);
    void acEmptyShowExecute();
    // Also the change of the "Legend" check box.
    void acHideLegendExecute();
    void acInvertSortExecute();
    void acLeadersInRedExecute();
    void acChangeColumsRowsExecute();
    void acRoundExecute();
    void acChartSaveToPNGExecute();
    void acGridSaveToCSVExecute();
    void ExportToGoogleSheet();
    // A chart ratio item clicked.
    void acRatioExecute(QAction *AItem);
    // The grid menu opens over the active grid.
    void pmGridPopup();
    // ACluster: the clicked value on the Kanban; null for none.
    void BuildUserRatioMenu(QMenu *AMenu, TCluster *ACluster);
    // The entries of the "Add ratio" submenu, by their place in it.
    void acAddRatioExecute(int AEntry);
    void acAddSubRatioExecute(int AEntry);
    const std::vector<TMenuRatio> &MenuItemRatios() const { return FMenuItemRatios; }

    // --- Periods and comparison (fmMainPeriods.cpp) ---
    void SetComparePeriod(TComparePeriod AValue);
    void SetPeriodFast(TPeriodFast AValue);
    // The linked sub-projects open in tabs first, then the current project.
    void RecalculateComparePeriods();
    void RecalculateAndRefresh();
    // A date edit's pair into the project's kernel; the comparison becomes Custom.
    void ApplyEditedDates(QObject *ASender, TProject *AProject);
    // Shows or hides the error markers; true when one is shown.
    bool ValidatePeriodEdits();
    // A date edit was left, its calendar closed or Enter released in it.
    void acCompareExecute(QObject *ASender);
    void acCompareRibbonExecute();
    void acBarOnOffExecute();
    void SetPeriodClusters(TPeriodClustersType AType);
    void SetChartBarType(TBarType AType);

    // --- Saved views (fmMainViews.cpp) ---
    void FillViewsCombo();
    void acNewViewExecute();
    void acSaveViewExecute();
    void acDeleteViewExecute();
    void cbeViewsClosePopup();
    void UISelectViewClick();
    void lbSelectViewItemClick(QListWidgetItem *AItem);
    void UIRibbonScrollBox1MouseMove();

    // --- The HTML report and e-mail ---
    // Writes the current document's default view as a page and opens it in the browser.
    void OpenReportInBrowser(bool AOnlyCurrent);
    // The page; sets ReportHeader. Without AOnlyCurrent every document tab is activated in
    // turn and each of its saved views loaded.
    QString BuildHtmlReport(const QString &AHeader, bool AOnlyCurrent);
    // The page of every document by e-mail; empty recipients are asked for.
    void SendReportByEMail(bool ASilent, const QString &ARecipients, const QString &AHeader);
    const QString &ReportHeader() const { return FHeader; }

    // --- Rating and CRM write-back ---
    void cbScoringTypeChange(int AIndex);
    void cbEntityTypeChange(int AIndex);
    void cbScoringRatioChange(int AIndex);
    void acScoringCalculateExecute();
    void acClearBaseExecute();
    void acWriteToCRMExecute();
    void acAddUserFieldsExecute();
    void acToCRMListExecute();

    // --- Developer self-test ---
    // The tests the command line names; true when one ran.
    bool RunCommandLineTests();
    // Opens every project file of AFolder through the open road, writing "Log.txt" and
    // one summary per project into AOutputFolder.
    void RunTestsQrdDirectory(const QString &AFolder, const QString &AOutputFolder, bool ANoUser);

protected:
    void closeEvent(QCloseEvent *AEvent) override;
    void moveEvent(QMoveEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dragMoveEvent(QDragMoveEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateRibbon();
    void CreateFileMenu();
    void CreateStartPage();
    void PlaceRibbonHeader();
    void UpdateDatesButton();
    void RememberWindowRect();
    void ScheduleStateSave();
    void WriteStateNow();
    void ChangeDocList();
    void BindRatingCommands();
    void OpenKind(const QString &AClassName);
    void Bind(const char *AAction, std::function<void()> AHandler);
    // The commands on one column of the current frame ("Others", "Range values").
    QToolButton *RibbonButton(QWidget *AParent, const char *AAction, const char *AName = nullptr,
                              const char *AText = nullptr);
    QToolButton *RibbonPopup(QWidget *AParent, const char *AName, const char *AText, QMenu *AMenu, int AImage);
    TUIRibbonGroup *RibbonGroup(TUIRibbonScrollBox *ABox, const char *AName, const char *ACaption);

    QMenu *NewMenu(const char *AName, const QStringList &AActions);

    void BindRibbonCommands();
    void BindOptionCommands();

    void BindPeriodCommands();
    void BindViewCommands();
    void UpdatePeriodClusterChecks(IAnalysisFrame *AFrame);
    void ApplyState(QWidget *AWidget, const TCommandState &AState);
    TPeriodEdits ShownPeriodEdits() const;
    void PlaceErrorMarkers();

    // The refresh writes into the ribbon: FUpdated is false until the outermost one ends.
    class TRibbonWriting
    {
    public:
        explicit TRibbonWriting(TMainForm &AWindow);
        ~TRibbonWriting();
        TRibbonWriting(const TRibbonWriting &) = delete;
        TRibbonWriting &operator=(const TRibbonWriting &) = delete;

    private:
        TMainForm &FWindow;
    };

    bool FIsChecksChanging = false;
    // Live until the "Add ratio" submenu is built again.
    std::vector<TMenuRatio> FMenuItemRatios;
    int FRibbonWriting = 0;
    QString FRatioSelected;
    IAnalysisFrame *FRatioSelectedFrame = nullptr;
    std::unique_ptr<IFiltersRatiosEditor> FFiltersRatios;
    // The view chooser, made on first use.
    TSelectView *FSelectView = nullptr;
    QHash<const QWidget *, IAnalysisFrame *> FLinkTabs;
    IAnalysisFrame *FCurFrame = nullptr;
    bool FUpdated = false;
    bool FHideMenu = true;
    std::unique_ptr<ITutorial> FTutorial;
    QRect FSaveWindowRect;
    QToolButton *FAmoButton = nullptr;
    QToolButton *FB24Button = nullptr;
    std::unique_ptr<IOpenRoad> FOpenRoad;
    QPointer<QWidget> FLastActiveTab;
    QStringList FFilesToOpen;
    bool FIsLastRowsURLLoaded = false;
    std::unique_ptr<TfmAbout> FAbout;
    QStringList FCommandLine;
    // From the end of the constructor to the start of the destructor.
    std::optional<TScopedService<IFrameHost>> FHostRegistration;
    QTimer *FStateSaveTimer = nullptr;
    bool FClosing = false;
    // The last report's heading: the e-mail's subject.
    QString FHeader;

    QWidget *Layout1 = nullptr;
    QWidget *layHeaderLeft = nullptr;
    QWidget *layHeaderRight = nullptr;
    QWidget *FTabsIndent = nullptr;
    QTabWidget *tbcMenu = nullptr;
    QWidget *tbMain = nullptr;
    QWidget *tbChart = nullptr;
    QWidget *tbScoring = nullptr;
    QWidget *tbRobot = nullptr;
    QWidget *tbHelp = nullptr;
    TUIRibbonScrollBox *UIRibbonScrollBox1 = nullptr;
    TUIRibbonScrollBox *UIRibbonScrollBox2 = nullptr;
    TUIRibbonScrollBox *UIRibbonScrollBox3 = nullptr;
    TUIRibbonGroup *rgPeriods = nullptr;
    int FPeriodsIndex = 0;
    QToolButton *uiFile = nullptr;
    QToolButton *UISelectView = nullptr;
    QToolButton *UIHideMenu = nullptr;
    QToolButton *uiDates = nullptr;
    QLayout *FTabsLayout = nullptr;
    TTabControl *tbcAnalyze = nullptr;
    QWidget *tbStarter = nullptr;
    QWidget *recStarter = nullptr;
    TPopup *Popup1 = nullptr;
    TFileMenuFrame *FFileMenu = nullptr;
    TStarterFrame *FStarterFrame = nullptr;
};
