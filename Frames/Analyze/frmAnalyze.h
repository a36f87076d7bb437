#pragma once

// The workspace of one open analysis: a tab control of views (Kanban first) with a
// strip of controls in its header row, the info panel at the lower left and the
// chart area at the lower right. The frame owns its project; it reaches the main
// window only through the host interface.

#include "Frames/Analyze/zkCellDraw.h"
#include "Frames/Analyze/zkChartSpec.h"
#include "Frames/Analyze/zkCrossTable.h"
#include "Frames/Analyze/zkDataView.h"
#include "Frames/Analyze/zkDrillDown.h"
#include "Frames/Analyze/zkFrameLayout.h"
#include "Frames/Analyze/zkKanbanLayout.h"
#include "Frames/Analyze/zkRatiosLayout.h"
#include "Frames/Analyze/zkRobotLayout.h"
#include "Frames/zkFrameHost.h"

#include "Kernel/zkProject.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QTableWidget;
class QTabWidget;
class QToolButton;
class TChartView;
class TCrossModel;
class TDataModel;
class TfrmHintText;
class THintFrame;
class TKanbanModel;
class TQRDCrossTable;
class TQRDViews;
struct TDataTextColumn;
struct TViewFrameState;
class TPopup;
class TRatiosModel;
class TTableMenu;
class TWorkScope;

class TFrameAnalyze final : public QWidget, public IAnalysisFrame
{
    Q_OBJECT

public:
    // The tags of the "Others" panel's buttons.
    static constexpr int VisibleAll = 100500;
    static constexpr int VisibleMin = -100500;

    explicit TFrameAnalyze(QWidget *AOwner = nullptr);
    ~TFrameAnalyze() override;

    // Takes the project (freeing one attached before), records it in the recent
    // documents and applies its initial view; always true.
    bool AddNewProject(std::unique_ptr<TProject> AProject);
    TProject *Project() const override { return FProject.get(); }
    TFinance *Fin() const { return FProject ? FProject->Fin() : nullptr; }

    bool SilentMode = false;
    void SetOnDocumentChange(std::function<void(TFrameAnalyze *)> AEvent) { FOnDocumentChange = std::move(AEvent); }
    void SetOnUpdate(TOnUpdate AEvent) { FOnUpdate = std::move(AEvent); }

    // --- IAnalysisFrame ---
    QWidget *Widget() override { return this; }
    void SetThisTab(TTabItemClose *ATab) override;
    QString DocumentName() const override;
    QString DocumentFullName() const override;
    bool IsQrdFile() const override;
    bool NeedSave() const override;
    void SetNeedSave(bool AValue) override;
    void Save(bool ASaveAs) override;
    bool IsTimeUsed() const override;
    void WeekDaysCol() override;
    void FillFastMenu(QMenu *AMenu) override;
    void ShowTutorial(TSlide ASlide) override;
    void OpenOptions(int APage) override;
    void EditDocument() override;
    void SetKernelUpdating(bool AValue) override;
    QString ActiveViewTab() const override;
    void SetActiveViewTab(const QString &ATabName) override;
    QString DefaultViewFilter() const override;
    void SetDefaultViewFilter(const QString &AFilter) override;
    void SaveView() override;
    void UpdateCode() override;
    bool IsRatingUsed() const override;
    void CalcScoring() override;
    void UpdateViewMenu() override;
    void FillFilterList() override;
    bool IsRatioInKernel() const override;
    bool KernelHasRatios() const override;
    void SelectFirstKernelRatio() override;
    void LoadView() override;
    void FillData() override;
    void BeginFastPivotUpdate() override;
    void EndFastPivotUpdate() override;
    QWidget *RatesButton() override;
    bool GetIsCRM() const override;
    bool IsTrendValid() const override;
    bool LeadersInRed() const override { return FLeadersInRed; }
    bool InvertSort() const override { return FInvertSort; }
    TRatingType RatingType() const override;
    TEntityType EntityType() const override;
    bool IsRatioValid(const QString &ARatioName) const override;
    bool ClearValues() const override { return FClearValues; }
    bool HideLegend() const override { return FHideLegend; }
    void SetHideLegend(bool AValue) override;
    QString RatioName() const override;
    void ReapplyRatio() override;
    void SetRatesButtonText(const QString &) override {}
    TBarType BarType() const override { return FBarType; }
    void SetBarType(TBarType AValue) override;
    QString RatioScoringName() const override;
    QStringList ConversionRatioNames() const override;
    TFramePeriods Periods() const override;
    TFrameBars Bars() const override;
    TRobotSets RobotSets() const override;
    void SetRobotSets(const TRobotSets &ASets) override;
    void FillRobot() override;
    void SetProjectPeriodFast(TPeriodFast AValue) override;
    void CopyChart() override;
    // Tab-separated, with record links as formulas.
    void CopyActiveGrid() override;
    void CopyCell() override;
    void CopyPropertiesGrid() override;
    void CopyChartHint() override;
    void DoFilterFromRatio() override;
    void ShowManualDiv() override;
    bool ShowVisibleSet() override;
    void AddToScoring() override;
    void AddToRating() override;
    void CreareReportToExcel() override;
    void CreateReportToWord() override;
    void ShowDashboard() override;
    void FocusDataGrid() override;
    QString RatioForSub() const override;
    TRatio *FindRatio(const QString &ARatioName) const override;
    void RepaintActiveGrid() override;
    int SelectedParamIndexInDataSet() const override;
    bool IsSelectedParamTime() const override;
    bool HasSubKernels() const override;
    void ReadUserRatios() override;
    void ClearCache() override;
    bool FullUpdate() override;
    bool HasVisibleSetParam() const override { return VisibleSetParam() != nullptr; }
    void SetPeriodClusters(TPeriodClustersType AType) override;
    bool HasPeriodClusters(TPeriodClustersType AType) const override;
    bool ChangeColumsRows() const override { return FChangeColumsRows; }
    void SetChangeColumsRows(bool AValue) override;
    void SetClearValues(bool AValue) override;

    // --- Saved views ---
    void SaveView(TQRDView *AView) override;
    void LoadView(TQRDView *AView) override;
    void ViewChanged() override;
    void DeleteViewFromXml(const QString &AName) override;
    TQRDViews *Views() const;
    // A view is being applied.
    bool IsLoadingView() const { return FLoadingView; }

    // --- Grid text ---
    QString ActiveGridToString(QChar ASeparator, bool ALinkFormulas) const override;
    // The grid of the active tab (the Kanban's for the tabs without one).
    QTableView *GetActiveGrid() const;
    QString StringGridToText(const QTableView &AGrid, QChar ASeparator) const;
    // The Data grid's filtered rows.
    QString GridToText(QChar ASeparator, bool ALinkFormulas) const;
    void DumpFormSummary(QStringList &AList) const override;
    TSheetRows ActiveGridCells(QChar ASeparator) const override;

    // --- Chart and table options ---
    void SetInvertSort(bool AValue) override { FInvertSort = AValue; }
    void SetLeadersInRed(bool AValue) override { FLeadersInRed = AValue; }
    bool EmptyValueShowInChart() const override;
    void SetEmptyValueShowInChart(bool AValue) override;
    QWidget *ChartControl() const override;
    QString ChartTitle() const override;
    QString ActiveTabCaption() const override;
    QString FirstDocumentName() const override;
    // The column and row of the active grid under the mouse (model indexes, no header
    // row); false, with ACol -1, over none.
    bool ColumnIdxByMousePos(int &ACol, int &ARow) const;

    // --- The Artificial Intelligence view ---
    const TRobotLayout &RobotLayout() const { return FRobot; }
    QTableWidget *RobotGrid() const { return sgRobot; }
    void sgRobotSelectCell(int ACol, int ARow);
    void sgRobotClick(int ARow);
    void sgRobotDblClick(int ARow);

    // --- The dashboard ---
    QWidget *DashboardPanel() const override;
    QWidget *DashboardChart() const override;

    // --- The HTML report ---
    TQRDQrdFile *QrdFile() const override { return FProject ? FProject->QrdFile() : nullptr; }
    QString RatiosHtml() const override;
    TEvaluation RatiosEvaluation() const override;
    // Only ADrawerType 0 shows it.
    void ShowDashboard(int ADrawerType);

    // --- The Ratios view ---
    void FillFastPivot() override { FillRatiosTab(true); }
    // AReload false keeps the columns and only re-sorts and rewrites the cells.
    void FillRatiosTab(bool AReload);
    // The tab's column (chosen in its combo or the parameter menu); null without one.
    TParameter *RatiosParameter() const;
    void SetRatiosParameter(TParameter *AParameter);
    void miFastPivotClick(TParameter *AParameter);
    void cbParametersOfRatiosTabChange();
    void sbTransposeClick() { SetChangeColumsRows(!FChangeColumsRows); }
    void cbRatiosNumbersChange() { SetClearValues(!FClearValues); }
    // AColumn: a value column of the layout.
    void sgFastPivotHeaderClick(int AColumn);
    void sgFastPivotFixedHeaderClick();
    // Visual positions among the value columns, after the move.
    void sgFastPivotColumnMoved(int AColumn, int AFromIndex, int AToIndex);
    void sgFastPivotColumnsResize(int AColumn, double AWidth);
    void sgFastPivotFixedSelectCell(int ARow);
    void sgFastPivotDblClick(int ARow, int AColumn);
    void sgFastPivotFixedCellDblClick(int ARow);
    void sgFastPivotMouseMove(int ARow, int AColumn);
    void sgFastPivotFixedResize();
    // The ratio of the Ratios column under the mouse, on the Ratios tab only.
    TRatio *GetRatioForSub() const;
    // Selects a cluster of the current parameter by its row title.
    void SelectClusterByName(const QString &AName);
    void SyncRatiosParameter();
    const TRatiosLayout &RatiosLayout() const { return FRatios; }
    TPropertiesArr &PropertiesArr() { return *FPropertiesArr; }
    TPropertiesArr *RatiosTable() override { return FPropertiesArr.get(); }
    QString SortByRatiosTab() const { return FSortByRatiosTab; }
    QString FastPivotRatioUnderMouse() const { return FFastPivotRatioUnderMouse; }
    QTableView *FastPivotGrid() const { return sgFastPivot; }
    // How often the Ratios table was filled (a view shown again without a fill keeps it).
    int RatiosFills() const { return FRatiosFills; }
    QTableView *FastPivotFixedGrid() const { return sgFastPivotFixed; }
    QComboBox *RatiosParameterCombo() const { return cbParametersOfRatiosTab; }
    // What the delegates and headers of the Ratios grids paint (layout rows and value columns).
    TPaintOps RatioCellSpec(int ARow, int AColumn, const QRectF &ABounds) const;
    TPaintOps RatioHeaderSpec(int AColumn, const QRectF &ABounds, const ICellCanvas &AMeasure) const;
    TPaintOps RatioFixedSpec(int ARow, const QRectF &ABounds) const;
    bool IsPaintBlocked() const;

    // --- The table menu ---
    TTableMenu *TableMenu() const { return FTableMenu; }
    TPopup *TablePopup() const { return Popup1; }
    void sbPopupMenuClick(QWidget *ASender);
    void FillTableMenuForActiveTab();
    void Popup1ClosePopup();
    void TableMenuColumnsChanged();
    void TableMenuSelectColumn();

    // --- Selection (kept by name, resolved against the kernel on every use) ---
    TSelectedType SelectedType() const;
    TParameter *SelectedParam() const;
    TCluster *SelectedCluster() const;
    // The selected cluster, parameter or nothing (the kernel's All is a cluster).
    void SelectCluster(TCluster *ACluster);
    void SelectParameter(TParameter *AParameter);
    void ClearSelection();
    TRatio *Ratio() const;
    void SetRatio(TRatio *ARatio);
    TRatio *RatioScoring() const;
    void SetRatioScoringName(const QString &AName) override;

    // --- Commands ---
    void RefreshAll() override;
    void RecalculateAndRefresh();
    void CustomizePeriod(TDateTime AFromDay, TDateTime AToDay, bool ATryLast);
    void ComparePeriods(TDateTime ABaseFrom, TDateTime ABaseTo, TDateTime ACurFrom, TDateTime ACurTo);
    void CompareRibbonExecute() override;
    void SetChartPeriodsButton(const QString &AText, int AImage) override;
    void HideActiveColumn() override;
    bool IsCanHideColumn(int AColumnIndex) const;
    // The column the visible-cluster commands work on: the selected one, else the
    // column of the cell that carries the "Others" panel; null for none.
    TParameter *VisibleSetParam() const;
    void IncDecVisibleSet(int ADelta);
    void btnMinMaxClick(int ATag);
    // Reloads the project's data; dialogs only when allowed.
    bool Reload(bool AShowDialog) override;
    bool IsPeriodColumn() const override;
    bool IsNumericParam() const override;
    TChartStyle ChartStyle() const;
    void SetChartStyle(TChartStyle AStyle);
    TChartStyle DrawChartStyle() const override { return FDrawChartStyle; }
    void SetDrawChartStyle(TChartStyle AStyle) override;
    QString LastViewName() const override { return FViewName; }
    void SetLastViewName(const QString &AName) override { FViewName = AName; }

    // --- The chart ---
    // Presses the style's button, then draws the selected cluster (or what the selection gives).
    void RedrawChart() override;
    void DrawChart(TCluster *ACluster);
    void ApplyChartStyle(TChartStyle AStyle);
    void PressChartStyleButton();
    // The plot rectangle in the chart's coordinates.
    QRectF ChartRect() const;
    void SetChartSizeForHTML() override;
    const TChartSpec &ChartSpec() const { return FChart.Plan(); }
    TChartView *ChartView() const { return FChartView; }
    // The legend's check box of a line: its series is drawn or not.
    void ToggleChartSeries(int ASeries);
    // The hover (APos in the chart's coordinates).
    void ChartMouseMove(const QPointF &APos);
    void SeriesMouseEnter(int ASeries);
    void SeriesMouseLeave(int ASeries);
    void AddChartHintRow(const QString &AName, const QString &AValue, bool ABold, bool AAtTop);
    double DurationToSeconds(double AValue) const;
    void CopyHint();
    THintFrame *GridHint() const { return FHint; }
    THintFrame *ChartHint() const { return FChartHint; }
    // How often the chart hint's rows were built (a move over the same point builds none).
    int ChartHintBuilds() const { return FChartHintBuilds; }
    QWidget *ChartLine() const { return lineChart; }
    // The chart's series pointing into the kernel are stale after a change of its structure.
    void ChartKernelChanged();

    // --- The Kanban ---
    void FillFullPivot();
    void ActivateColumn(int AColumnIndex);
    void ActivateCell();
    void sgAnalysisSelectCell(int ACol, int ARow);
    void sgAnalysisHeaderClick(int ACol);
    void sgAnalysisCellDblClick(int ACol, int ARow);
    void sgAnalysisColumnMoved(int AFromIndex, int AToIndex);
    void UpdateCellOthersPanel(int ACol);
    void SetHoverCell(int ACol, int ARow);
    const TKanbanLayout &KanbanLayout() const { return FKanban; }
    // The Kanban cell that carries the "Others" panel (row -1: none).
    QPoint ActiveSelectCell() const;
    // The grid's current cell (-1, -1 without one).
    QPoint CurrentCell() const;
    // What the Kanban's delegate paints a cell from.
    TKanbanCellSpec CellSpec(int ACol, int ARow, const QRectF &ABounds, const ICellCanvas &AMeasure) const;
    // The values and bars of the Kanban cells in ARect of the grid's viewport, worked
    // out together before a paint; the cells' plans read the bars until ForgetBars.
    void PrepareCells(const QRect &ARect);
    void ForgetBars();
    TCellDraw &CellDraw() { return FCellDraw; }

    // --- Filters, drill-down and search ---
    // Switches to the Data tab for the temporary filter just set; Back returns.
    void StartDrillDown();
    void ShowTemporaryFilterInCombo();
    // The temporary filter of the selected cluster; the tab stays.
    void SetTemporaryFilter() override;
    void bBackClick();
    void cbFiltersChange();
    // Return in the search box.
    void edSearchReturn();
    void SetSearchFound(bool AFound);
    // The project whose table led here (Back returns to its tab).
    QString BackProj() const { return FBackProj; }
    void SetBackProj(const QString &AFileName) { FBackProj = AFileName; }
    bool BackChanged() const { return FBackChanged; }
    void SetBackChanged(bool AValue) override { FBackChanged = AValue; }
    QComboBox *FilterCombo() const { return cbFilters; }
    QPushButton *BackButton() const { return bBack; }
    QLineEdit *SearchBox() const { return edSearch; }
    double AllConv() const { return FAllConv; }

    // --- The hidden Filters and Code tabs ---
    // Column 1 on: a ticked box; column 0: the selected parameter's cluster ARow.
    QVariant grFilterChecksGetValue(int ACol, int ARow) const;
    // The project's code into the memo, and back into the project and the kernel.
    void CodeInit();
    void bCodeApplyClick();
    QPlainTextEdit *CodeMemo() const { return mmCode; }
    QTableWidget *FilterChecksGrid() const { return grFilterChecks; }

    // --- The Data view ---
    QTableView *DataGrid() const { return grdData; }
    TDataModel *DataModel() const { return FDataModel; }
    // AColumn: a grid column of the model.
    void grdDataHeaderClick(int AColumn);
    void grdDataColumnMoved(int AColumn, int AFromIndex, int AToIndex);
    // APos in the grid's viewport.
    void grdDataMouseMove(const QPoint &APos);
    void grdDataMouseLeave();
    void grdDataDblClick();
    // The CRM record page of the current row; true when one was opened.
    bool OpenRecordInBrowser();
    void TryOpenRowUrl(int ACol, int ARow);
    bool TryCellUrl(int ACol, int ARow);
    // The columns' widths, visibility and positions into the project file's data columns.
    void SaveDataColumns();
    TfrmHintText *HintText() const { return FHintText; }

    // --- The cross table ---
    void CrossTableInit();
    // AColumn -1 computes the table again; a grid column from 1 on re-sorts it by that column.
    void FillCrossTable(int AColumn = -1);
    void cbRowsChange();
    void cbColumnsChange();
    void cbRatiosChange();
    void cbNumbersChange();
    void sgCrossTableSelectCell(int ARow);
    void sgCrossTableDblClick(int ACol, int ARow);
    void sgCrossTableMouseMove();
    // What the cross table's delegate paints.
    TPaintOps CrossCellSpec(int ARow, int ACol, const QRectF &ABounds) const;
    TCrossChoice CrossChoice() const;
    const TCrossLayout &CrossLayout() const { return FCross; }
    const TCrossArr &CrossArr() const { return *FCrossArr; }
    QTableView *CrossGrid() const { return sgCrossTable; }
    TCrossModel *CrossModel() const { return FCrossModel; }
    QComboBox *CrossRowsCombo() const { return cbRows; }
    QComboBox *CrossColumnsCombo() const { return cbColumns; }
    QComboBox *CrossRatiosCombo() const { return cbRatios; }
    QCheckBox *CrossNumbersBox() const { return cbNumbers; }

    // --- The info panel ---
    void FillInfoTable();
    // Rows as shown (name, value).
    QList<QPair<QString, QString>> InfoRows() const;

    // --- Tutorial ---
    // The host's tutorial; null without a host.
    ITutorial *Tutorial() const;
    // Offers the drill-down lesson on the Ratios grid, counting the offer.
    void DrillCutTutorial();

    // --- Layout ---
    void TabControl1Change();
    void LoadFrameLayout();
    void ApplyFrameLayout();
    void SaveFrameLayout();
    const TFrameLayout &Layout() const { return FLayout; }
    // The frame as it is drawn now.
    QImage Grab();

    QTabWidget *TabControl() const { return TabControl1; }
    QTableView *KanbanGrid() const { return sgAnalysis; }
    QTableWidget *InfoGrid() const { return sgInfo; }
    QFrame *OthersPanel() const { return layOthers; }

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    QWidget *CreateDataTab();
    QWidget *CreateCrossTab();
    QWidget *CreateCodeTab();
    // The Data view reads the kernel anew (a new project or kernel load).
    void DataSourceChanged();
    void ApplyDataPlacement();
    QWidget *CreateKanbanTab();
    QWidget *CreateRatiosTab();
    void ApplyRatiosLooks();
    // The view the table menu served is filled again after its ratios changed.
    void RefillTableMenuTarget();
    // The first action of the host's menu whose text is AText; null for none.
    QAction *HostMenuItem(const char *AMenu, const QString &AText) const;
    QFrame *CreateOthersPanel(QWidget *AParent);
    QWidget *CreateInfoPanel();
    QWidget *CreateChartArea();
    // The chart, its hover line and the two hint callouts.
    QWidget *CreateChart(QWidget *AParent);
    // What the chart builder reads of the frame.
    TChartFrameState ChartState(TChartStyle AClusterStyle, TChartStyle AParameterStyle) const;
    // The chart holds series of the kernel as it is now; else it is drawn again.
    bool ChartCurrent() const;
    void ShowLoadedProject();
    // With AWork the kernel loads on its feedback, which ends before the analysis shows.
    bool UpdateAndShow(bool AShowSettings, bool AAllowDialogs, TWorkScope *AWork = nullptr);
    bool RunDocumentDialog(bool AShowDialog);
    // The lanes' order, visibility and widths and the current view go into the project
    // file before it is written.
    void SaveBeforeWrite();
    void SaveAs();
    void DoChangeDocument();
    void UpdateHostActions();
    void PlaceHeaderStrip();
    void FrameResize();
    void TabControl1Resize();
    int IndexOfTab(const QString &AName) const;
    int ColumnOf(const TParameter *AParameter) const;
    void ApplyKanbanColumns();
    QRect KanbanContentRect(int ACol, int ARow) const;
    void SelectCurrentFilterInCombo();
    // The temporary filter goes (also from the project file and the combo) and the
    // kernel's filtered rows follow the current filter again.
    void EndDrillDown();
    void UpdateAllConv();
    void RepaintHoverCell();
    bool OthersPanelEvent(QEvent *AEvent);
    // Requests ASlide on a control, a column of a grid (with the band of one of its
    // rows) or a tab; a control this build lacks requests nothing.
    bool TryTutorialOn(TSlide ASlide, QWidget *AControl, double AVOffset = 0);
    bool TryTutorialAt(TSlide ASlide, QTableView *AGrid, int ACol, const QRectF &ABand, double AVOffset);
    // At the band of row ARow, the offset the row's bottom plus AExtra.
    bool TryTutorialAtRow(TSlide ASlide, QTableView *AGrid, int ACol, int ARow, double AExtra = 0);
    // At the header's band above the column, the offset the first row's top.
    bool TryTutorialAtHeader(TSlide ASlide, QTableView *AGrid, int ACol);
    bool TryTutorialOnTab(TSlide ASlide, QTabWidget *ATabs, int AIndex);
    // The main window's last document tab (the start page's "+").
    bool TryTutorialOnLastDocumentTab(TSlide ASlide);
    void KanbanTutorial();
    void cbFiltersClosePopup();
    // Views: the presentation a view stores; the parts of the cross table and the
    // Data grid.
    TViewFrameState ViewState() const;
    void CrossTableViewState(TViewFrameState &AState) const;
    void ApplyCrossTableView(const TQRDCrossTable *ACross);
    // Grid text of the Data grid: its columns that take part (with the record link of
    // a key column), the current cell.
    std::vector<TDataTextColumn> DataTextColumns() const;
    QString DataCellText() const;
    // The AI view.
    void SetUpRobotGrid();
    void sgRobotApplyStyleLookup();
    // The column and the cluster a row names (its Parameter and Segment texts); null
    // for a name the kernel no longer has.
    TParameter *RobotRowParameter(int ARow) const;
    TCluster *RobotRowCluster(int ARow) const;
    void RobotTabShown();
    // The window's ribbon shows APage; tbMain only when it showed its AI page.
    void ShowHostRibbonTab(const QString &APage);

    std::unique_ptr<TProject> FProject;
    std::function<void(TFrameAnalyze *)> FOnDocumentChange;
    TOnUpdate FOnUpdate;
    TTabItemClose *FThisTab = nullptr;

    TObjectRef FSelectedObject;
    TObjectRef FSelectedCell;
    TObjectRef FHover;
    // The lane that carries the "Others" panel.
    QString FActiveColumn;
    QString FRatioName;
    QString FRatioScoringName;
    bool FIsColActive = false;
    // After a header click the grid has a current column but no selected row.
    bool FNoSelectedRow = false;
    bool FIsDoNotOnSelectCell = false;
    bool FAllowColumnResizeForSaveEnabled = false;
    bool FIsTabChangingWithoutEvents = false;
    bool FLoadingView = false;
    bool FInTabResize = false;
    bool FColumnMoving = false;
    bool FLayoutApplied = false;
    // Drill-down: the tab to return to, the filter item before, Back restoring,
    // the filter changed meanwhile, the project that led here.
    QString FBackTab;
    int FBackFilterIndex = -1;
    bool FBackInProcess = false;
    bool FBackChanged = false;
    QString FBackProj;
    // The frame itself changes the combo: its change handler does nothing.
    bool FcbFiltersLocked = false;
    int FPrevSrchNo = 0;
    double FAllConv = 0;
    // The clusters of the Kanban cells in ARect of the grid's viewport.
    TClusterList PaintedCells(const QRect &ARect) const;
    // The bar cluster of the prepared bars, and the bars by cell cluster.
    TCluster *FBarsFor = nullptr;
    QHash<const TCluster *, TBarValue> FBars;
    TChartStyle FDiagramParameterType = TChartStyle::CompareHistogram;
    TChartStyle FDiagramClusterType = TChartStyle::Line;
    TChartStyle FDrawChartStyle = TChartStyle::None;
    TBarType FBarType = TBarType::Auto;
    TDateTime FDayFrom = 0;
    TDateTime FDayTo = 0;
    double FLastFrameHeight = 0;
    QString FViewName;
    TFrameLayout FLayout;
    TChartBuilder FChart;
    // The kernel and its data generation the chart's series were drawn from.
    const TFinance *FChartFin = nullptr;
    quint64 FChartGeneration = 0;
    std::size_t FChartParameters = 0;
    bool FHideLegend = false;
    // The series under the mouse (-1: none).
    int FHoveredSeries = -1;
    int FChartHintBuilds = 0;
    THintFrame *FHint = nullptr;
    THintFrame *FChartHint = nullptr;
    TChartView *FChartView = nullptr;
    QWidget *lineChart = nullptr;
    TKanbanLayout FKanban;
    TCellDraw FCellDraw;

    // The Ratios view: its column by name, its table and what the grids show.
    QString FSelectedParam;
    std::unique_ptr<TPropertiesArr> FPropertiesArr;
    TRatiosLayout FRatios;
    QString FSortByRatiosTab;
    bool FChangeColumsRows = false;
    bool FClearValues = false;
    bool FRatioChanged = false;
    int FRatiosFills = 0;
    // The sort direction the next refill keeps (none: the table's own).
    std::optional<bool> FNextSortReverse;
    bool FLeadersInRed = false;
    bool FInvertSort = false;
    bool FSetTotal = false;
    QString FFastPivotRatioUnderMouse;
    bool FIsComboUpdating = false;
    // The grids are being filled: their resize and move signals are the frame's own.
    bool FRatiosFilling = false;
    TRobotLayout FRobot;
    TTableMenu *FTableMenu = nullptr;
    TPopup *Popup1 = nullptr;
    // The popup serves the info panel's button.
    bool FPopupForInfo = false;

    QWidget *Panel2 = nullptr;
    QSplitter *Splitter1 = nullptr;
    QSplitter *Splitter2 = nullptr;
    QTabWidget *TabControl1 = nullptr;
    QWidget *Panel1 = nullptr;
    QToolButton *sbPopupMenu = nullptr;
    QComboBox *cbFilters = nullptr;
    QPushButton *bFilters = nullptr;
    QPushButton *bBack = nullptr;
    QLineEdit *edSearch = nullptr;
    QTableView *sgAnalysis = nullptr;
    TKanbanModel *FKanbanModel = nullptr;
    QFrame *layOthers = nullptr;
    QTableWidget *sgInfo = nullptr;
    QToolButton *sbInfoParams = nullptr;
    QWidget *Chart = nullptr;
    QWidget *Panel3 = nullptr;
    QToolButton *sbMulti = nullptr;
    QTableView *grdData = nullptr;
    TDataModel *FDataModel = nullptr;
    TfrmHintText *FHintText = nullptr;
    // The Data cell the callout describes ((-1, -1): none).
    QPoint FHintTextPos{-1, -1};
    // A header click re-applies the stored direction.
    bool FIsSortStay = false;
    bool FDataColumnMoving = false;
    QWidget *Panel6 = nullptr;
    QComboBox *cbParametersOfRatiosTab = nullptr;
    QToolButton *sbTranspose = nullptr;
    QToolButton *sbCopy = nullptr;
    QCheckBox *cbRatiosNumbers = nullptr;
    QSplitter *Splitter3 = nullptr;
    QTableView *sgFastPivotFixed = nullptr;
    QTableView *sgFastPivot = nullptr;
    TRatiosModel *FRatiosModel = nullptr;
    QTableView *sgCrossTable = nullptr;
    TCrossModel *FCrossModel = nullptr;
    std::unique_ptr<TCrossArr> FCrossArr;
    TCrossLayout FCross;
    // The columns of the table last computed.
    std::vector<TCrossLine> FCrossColumns;
    QWidget *Panel4 = nullptr;
    QComboBox *cbRows = nullptr;
    QComboBox *cbColumns = nullptr;
    QComboBox *cbRatios = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QCheckBox *cbNumbers = nullptr;
    QPushButton *bCodeApply = nullptr;
    QTableWidget *sgRobot = nullptr;
    QTableWidget *grFilterChecks = nullptr;
    QPlainTextEdit *mmCode = nullptr;
};
