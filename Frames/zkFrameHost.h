#pragma once

// The two sides of a document tab. The shell sees each analysis frame through
// IAnalysisFrame; a frame reaches the main window only through IFrameHost, so
// neither includes the other's header and both are tested against fakes.

#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/QRD.Types.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Frames/zkTutorial.h"
#include "GoogleApi/zkSheetCells.h"
#include "Platform/zkServiceSlot.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QMenu;
class QObject;
class QWidget;
class TProject;
class TPropertiesArr;
class TQRDQrdFile;
class TQRDView;
class TRatio;
class TSelectView;
class TTabItemClose;

class IAnalysisFrame;

// Raised after a frame changed its state.
using TOnUpdate = std::function<void(IAnalysisFrame *AFrame)>;

// The periods of a frame's project and kernel, as the ribbon shows them.
struct TFramePeriods
{
    TPeriodFast PeriodFast = TPeriodFast::Custom;
    TComparePeriod ComparePeriod = TComparePeriod::NoCompare;
    bool IsComparePeriods = false;
    // 0: none.
    TDateTime CurFrom = 0;
    TDateTime CurTo = 0;
    TDateTime BaseFrom = 0;
    TDateTime BaseTo = 0;
};

// The conversion bars of a frame's project and kernel.
struct TFrameBars
{
    bool IsBars = false;
    bool IsMoneyUsed = false;
    TBarsRatio BarsRatio = TBarsRatio::brCount;
    bool IsBarsShare = true;
};

// What the Artificial Intelligence view lists: its marks, priorities and reliabilities.
struct TRobotSets
{
    TMarkTypes Marks;
    TPriorityTypes Priorities;
    TReliabilityTypes Reliabilities;

    bool operator==(const TRobotSets &) const = default;
};

// What the main window asks of the frame in a document tab.
class IAnalysisFrame
{
public:
    virtual ~IAnalysisFrame() = default;

    // The frame's widget; the document tab takes it and frees it (and with it
    // the frame and its project) when the tab goes.
    virtual QWidget *Widget() = 0;
    // Places the frame in its document tab.
    virtual void SetThisTab(TTabItemClose *ATab) = 0;

    // The project file name without folder; the document's full name.
    virtual QString DocumentName() const = 0;
    virtual QString DocumentFullName() const = 0;
    // The document is a project file.
    virtual bool IsQrdFile() const = 0;
    virtual bool NeedSave() const = 0;
    virtual void SetNeedSave(bool AValue) = 0;
    // In place, or under a name the user picks; NeedSave tells whether it was saved.
    virtual void Save(bool ASaveAs) = 0;

    virtual bool IsTimeUsed() const = 0;
    virtual void WeekDaysCol() = 0;
    virtual void FillFastMenu(QMenu *AMenu) = 0;
    virtual void ShowTutorial(TSlide ASlide) = 0;
    virtual void OpenOptions(int APage) = 0;
    virtual void EditDocument() = 0;
    // Marks the kernel as being edited while a dialog changes it.
    virtual void SetKernelUpdating(bool AValue) = 0;

    // The view tab shown ("tbFullPivot", "tbFastPivot", "tbData", "tbRobot", ...).
    virtual QString ActiveViewTab() const = 0;
    virtual void SetActiveViewTab(const QString &ATabName) = 0;

    // Re-applying the document after a settings dialog.
    // The filter of the project file's default view.
    virtual QString DefaultViewFilter() const = 0;
    virtual void SetDefaultViewFilter(const QString &AFilter) = 0;
    // Stores the frame's layout in its current view.
    virtual void SaveView() = 0;
    // The kernel recompiles the project's code.
    virtual void UpdateCode() = 0;
    // The rating definition has a rating type other than None.
    virtual bool IsRatingUsed() const = 0;
    virtual void CalcScoring() = 0;
    virtual void UpdateViewMenu() = 0;
    virtual void FillFilterList() = 0;
    // The frame's ratio is still one of the kernel's ratios.
    virtual bool IsRatioInKernel() const = 0;
    virtual bool KernelHasRatios() const = 0;
    virtual void SelectFirstKernelRatio() = 0;
    // Re-applies the current view.
    virtual void LoadView() = 0;
    virtual void FillData() = 0;
    // The Ratios grid holds its painting while it is refilled.
    virtual void BeginFastPivotUpdate() = 0;
    virtual void EndFastPivotUpdate() = 0;
    // The frame's ratio button (a tutorial target).
    virtual QWidget *RatesButton() = 0;

    // --- What the ribbon enables and shows ---
    // The selection is a cluster of the date column (on the Ratios tab: the tab's parameter is it).
    virtual bool IsPeriodColumn() const = 0;
    virtual bool IsNumericParam() const = 0;
    virtual bool GetIsCRM() const = 0;
    virtual bool IsTrendValid() const = 0;
    virtual bool LeadersInRed() const = 0;
    virtual bool InvertSort() const = 0;
    // The project file's rating definition.
    virtual TRatingType RatingType() const = 0;
    virtual TEntityType EntityType() const = 0;
    // A ratio of the kernel by name that can be drawn.
    virtual bool IsRatioValid(const QString &ARatioName) const = 0;
    virtual bool ClearValues() const = 0;
    virtual bool HideLegend() const = 0;
    // The chart ratio; empty without one.
    virtual QString RatioName() const = 0;
    // Sets the chart ratio again, which redraws what depends on it.
    virtual void ReapplyRatio() = 0;
    virtual void SetRatesButtonText(const QString &AText) = 0;
    virtual TBarType BarType() const = 0;
    virtual TChartStyle DrawChartStyle() const = 0;
    // The chart-style commands of the window set the style drawn; the legend and
    // period commands switch the legend and the time step. Frames without a chart ignore them.
    virtual void SetDrawChartStyle(TChartStyle) {}
    virtual void SetHideLegend(bool) {}
    virtual void SetBarType(TBarType) {}
    // The scoring ratio; empty without one.
    virtual QString RatioScoringName() const = 0;
    // The kernel's ratios, in its order, whose project-file definition scores by conversion.
    virtual QStringList ConversionRatioNames() const = 0;
    virtual TFramePeriods Periods() const = 0;
    virtual TFrameBars Bars() const = 0;
    virtual TRobotSets RobotSets() const = 0;

    // --- Commands the ribbon forwards ---
    virtual void SetRobotSets(const TRobotSets &ASets) = 0;
    // Refills the Artificial Intelligence view.
    virtual void FillRobot() = 0;
    // Stores the period preset in the project file, computing nothing.
    virtual void SetProjectPeriodFast(TPeriodFast AValue) = 0;
    virtual void CopyChart() = 0;
    virtual void CopyActiveGrid() = 0;
    virtual void CopyCell() = 0;
    virtual void CopyPropertiesGrid() = 0;
    virtual void CopyChartHint() = 0;
    virtual void HideActiveColumn() = 0;
    // Drill-down into the selected value.
    virtual void SetTemporaryFilter() = 0;
    virtual void DoFilterFromRatio() = 0;
    // The numeric ranges dialog.
    virtual void ShowManualDiv() = 0;
    // The segments dialog; true when it was confirmed.
    virtual bool ShowVisibleSet() = 0;
    // A column is chosen for the segments dialog (the selected one, else the Others panel's).
    virtual bool HasVisibleSetParam() const = 0;
    virtual void AddToScoring() = 0;
    virtual void AddToRating() = 0;
    virtual void CreareReportToExcel() = 0;
    virtual void CreateReportToWord() = 0;
    virtual void ShowDashboard() = 0;
    virtual void FocusDataGrid() = 0;
    // The name of the Ratios-tab ratio under the mouse; empty over none.
    virtual QString RatioForSub() const = 0;
    virtual TRatio *FindRatio(const QString &ARatioName) const = 0;
    virtual void RepaintActiveGrid() = 0;

    // --- The project-file editor ---
    virtual TProject *Project() const = 0;
    // The data-set column of the selected parameter; -1 without one.
    virtual int SelectedParamIndexInDataSet() const = 0;
    // The selected parameter is the kernel's date column.
    virtual bool IsSelectedParamTime() const = 0;

    // --- Reloading ---
    // Reads the documents again; false when cancelled or nothing was shown.
    virtual bool Reload(bool AShowDialog) = 0;
    // The kernel shows ratios of other open projects.
    virtual bool HasSubKernels() const = 0;
    virtual void ReadUserRatios() = 0;
    // The CRM cache of the document.
    virtual void ClearCache() = 0;
    virtual bool FullUpdate() = 0;

    // --- The Ratios view ---
    // Adds or removes the period-derived column of that type and shows it.
    virtual void SetPeriodClusters(TPeriodClustersType) {}
    virtual bool HasPeriodClusters(TPeriodClustersType) const { return false; }
    // The Ratios view is transposed; it shows plain numbers (ClearValues).
    virtual bool ChangeColumsRows() const { return false; }
    virtual void SetChangeColumsRows(bool) {}
    virtual void SetClearValues(bool) {}
    // Refills the Ratios view.
    virtual void FillFastPivot() {}

    // --- Periods ---
    // Recomputes and refills every view tab, the info panel and the chart.
    virtual void RefreshAll() {}
    // The chart takes a comparison style while the kernel compares, a plain one otherwise.
    virtual void CompareRibbonExecute() {}
    // The back navigation must recompute.
    virtual void SetBackChanged(bool) {}
    // The chart's own "Periods" button shows the bar type's text and image (of the shared list).
    virtual void SetChartPeriodsButton(const QString &, int) {}

    // --- Saved views ---
    // Writes the presentation into the view; null: the project file's default view.
    virtual void SaveView(TQRDView *) {}
    // Applies the view; null: the view named LastViewName. Nothing while that name is empty.
    virtual void LoadView(TQRDView *) {}
    // Applies the view chosen in the window's view combo.
    virtual void ViewChanged() {}
    virtual void DeleteViewFromXml(const QString &) {}
    // The name of the view the frame applies when none is given.
    virtual QString LastViewName() const { return {}; }
    virtual void SetLastViewName(const QString &) {}

    // --- Grid text ---
    // The active tab's grid: every field followed by ASeparator (replaced by a blank inside a
    // text), every line ended by a line feed. With ALinkFormulas the Data grid's record ids
    // become spreadsheet link formulas (the clipboard, the Google export), else plain ids.
    virtual QString ActiveGridToString(QChar, bool) const { return {}; }
    // The active tab's grid as cells, a header row first; the record links of the Data
    // grid are formulas, marked as such. No rows: empty.
    virtual TSheetRows ActiveGridCells(QChar) const { return {}; }
    // A text summary of the frame for the developer self-test's log.
    virtual void DumpFormSummary(QStringList &) const {}

    // --- Chart and table options ---
    virtual void SetInvertSort(bool) {}
    virtual void SetLeadersInRed(bool) {}
    virtual void RedrawChart() {}
    // The project file's switch that draws empty values in the chart.
    virtual bool EmptyValueShowInChart() const { return false; }
    virtual void SetEmptyValueShowInChart(bool) {}
    // The chart control (null without one) and the text of its title.
    virtual QWidget *ChartControl() const { return nullptr; }
    virtual QString ChartTitle() const { return {}; }
    // The caption of the view tab shown.
    virtual QString ActiveTabCaption() const { return {}; }
    // The name of the project's first document; empty without one.
    virtual QString FirstDocumentName() const { return {}; }

    // --- Rating ---
    // The scoring ratio by name (empty: none); the frame then refreshes every view.
    virtual void SetRatioScoringName(const QString &) {}
    // The computed table of the Ratios tab; null for a frame without one.
    virtual TPropertiesArr *RatiosTable() { return nullptr; }

    // --- The dashboard ---
    // The Ratios panel (the fixed column and the values) and the chart it paints.
    virtual QWidget *DashboardPanel() const { return nullptr; }
    virtual QWidget *DashboardChart() const { return nullptr; }

    // --- The HTML report ---
    // The project file with the saved views; null without a project.
    virtual TQRDQrdFile *QrdFile() const { return nullptr; }
    // Gives the chart the report picture's size.
    virtual void SetChartSizeForHTML() {}
    // The Ratios table as the kernel writes it in HTML, and its overall evaluation.
    virtual QString RatiosHtml() const { return {}; }
    virtual TEvaluation RatiosEvaluation() const { return TEvaluation::None; }
};

// The main window's services for its frames.
class IFrameHost
{
public:
    virtual ~IFrameHost() = default;

    // The frame of the active document tab; raises the no-document error
    // without one, so it is never null.
    virtual IAnalysisFrame *GetCurFrame() const = 0;
    // The view chooser pop-up.
    virtual TSelectView *SelectView() = 0;
    // Activates the tab of that open file (a project file also by its bare name).
    virtual bool ActiveTabByFileName(const QString &AFileName) = 0;
    // Re-applies the current document after a settings dialog.
    virtual void UpdateAfterSettings() = 0;
    // Reloads every open document; the dashboard's automatic update allows no dialogs.
    virtual void acUpdateAllProjectsExecute(bool AAllowDialogs) = 0;
    virtual void UpdateActionsEnabled() = 0;
    virtual void acFiltersRatiosExecute(QObject *ASender) = 0;
    virtual void UpdateUserRatiosForChart() = 0;
    virtual void acCompareCurMonthSameLastMonthExecute() = 0;
    // The handler the main window gives each frame as its OnUpdate.
    virtual void DoUpdateValues(IAnalysisFrame *AFrame) = 0;
    // Open the frame's column dialogs, which live with the window's forms.
    virtual bool ShowVisibleSet(IAnalysisFrame *) { return false; }
    virtual void ShowManualDiv(IAnalysisFrame *) {}

    // The window's commands, menus and named controls (tutorial targets, combo
    // boxes, pop-up buttons); null for an unknown name.
    virtual QAction *Action(const QString &AName) const = 0;
    virtual QMenu *Menu(const QString &AName) const = 0;
    virtual QWidget *Control(const QString &AName) const = 0;
    virtual ITutorial &Tutorial() = 0;
};

// The dialog "Filters, ratios" that edits the project file's filters, ratios, plans and views.
class IFiltersRatiosEditor
{
public:
    virtual ~IFiltersRatiosEditor() = default;

    virtual void FillFromQRD(TQRDQrdFile *AQrdFile, TProject *AProject) = 0;
    virtual void SetParameterIndex(int AIndex) = 0;
    // The page of the views.
    virtual void ShowViewsPage() = 0;
    // Modal; a given ratio opens its colour and IF settings. True for OK.
    virtual bool Execute(TRatio *ARatio) = 0;
    // The ratio, filter and view drop-downs and the segment panel.
    virtual void HideDropDowns() = 0;
};

using TFiltersRatiosEditorFactory = std::function<std::unique_ptr<IFiltersRatiosEditor>(QWidget *AOwner)>;
// Null until the editor registers its factory.
std::unique_ptr<IFiltersRatiosEditor> CreateFiltersRatiosEditor(QWidget *AOwner);
void SetFiltersRatiosEditorFactory(TFiltersRatiosEditorFactory AFactory);

// The dashboard window, one for the application once it was first shown.
class IDashboardWindow
{
public:
    virtual ~IDashboardWindow() = default;

    virtual bool IsVisible() const = 0;
    virtual void Close() = 0;
    // A draw waits while the dashboard updates; otherwise the dashboard is handed the
    // frame's chart and repainted after the draw.
    virtual bool IsUpdating() const { return false; }
    virtual void SetChart(QWidget *) {}
    virtual void RepaintChart() {}
    // What the frame hands over before it shows the dashboard.
    virtual void SetPanel(QWidget *) {}
    virtual void SetView(TQRDView *) {}
    virtual void SetIsAutoUpdate(bool) {}
    // Modal: returns when the dashboard closes.
    virtual void ShowModal() {}
    virtual void LoadFromXML(TQRDQrdFile *) {}
    // The Ratios and AI views refilled: the table area is painted again.
    virtual void UpdateDashboard() {}
};

// The dashboard once it exists, else null.
IDashboardWindow *DashboardWindow();
TServiceSlot<IDashboardWindow> &DashboardWindowSlot();
// The dashboard, made on first use by the factory the window's forms register (its
// owner: AOwner's window); null without a factory.
using TDashboardFactory = std::function<IDashboardWindow *(QWidget *AOwner)>;
IDashboardWindow *GetOrCreateDashboard(QWidget *AOwner);
void SetDashboardFactory(TDashboardFactory AFactory);

// The main window once it exists, else null.
IFrameHost *FrameHost();
TServiceSlot<IFrameHost> &FrameHostSlot();

// Makes each button stay pressed after a click, like a toggle.
void SetButtonsStaysPressed(const QList<QAbstractButton *> &AButtons);
