// Saved views of the analysis frame: writing the presentation into a view of the
// project file, applying one, the window's view combo, and the dashboard that
// rotates through them.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkChartView.h"
#include "Frames/Analyze/zkViewRules.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

#include <algorithm>

namespace {

// The fixed name used in the project's views. ViewChanged translates the displayed
// GlobalStrings.Automatic into it before looking a view up.
QString AutomaticName()
{
    return QStringLiteral("Automatic");
}

// Sets a flag for a scope, cleared also when the scope is left by an exception.
class TFlagScope
{
public:
    // The destructor writes false rather than the earlier value, so scopes on the same flag must
    // not nest: the inner one would clear it too early. LoadView tests FLoadingView first for this
    // reason.
    explicit TFlagScope(bool &AFlag) : FFlag(AFlag) { FFlag = true; }
    ~TFlagScope() { FFlag = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
};

} // namespace

TQRDViews *TFrameAnalyze::Views() const
{
    return FProject && FProject->QrdFile() ? FProject->QrdFile()->Views() : nullptr;
}

// Collects the frame's presentation into one value that SaveView hands to WriteView. Without a
// project the selected cell is null, and a selected parameter is recorded only when the selection
// is of that type.
TViewFrameState TFrameAnalyze::ViewState() const
{
    TFinance *fin = Fin();
    TViewFrameState state;
    state.TabName = ActiveViewTab();
    state.SelectedType = SelectedType();
    state.SelectedParam = state.SelectedType == TSelectedType::Parameter ? SelectedParam() : nullptr;
    state.SelectedCell = fin ? FSelectedCell.ResolveCluster(*fin) : nullptr;
    state.RatiosParameter = RatiosParameter();
    state.SortByRatiosTab = FSortByRatiosTab;
    state.ClusterStyle = FDiagramClusterType;
    state.ParameterStyle = FDiagramParameterType;
    state.DrawStyle = FDrawChartStyle;
    state.Ratio = Ratio();
    state.RatioScoring = RatioScoring();
    state.BarType = FBarType;
    state.ChangeColumsRows = FChangeColumsRows;
    state.LeadersInRed = FLeadersInRed;
    state.InvertSort = FInvertSort;
    state.IsBars = FProject && FProject->IsBars();
    if (fin && FDiagramClusterType == TChartStyle::MultiRatio && ChartCurrent()) {
        // The series point into the kernel: a ratio is named only while the kernel still has it.
        const auto &ratios = fin->Ratios();
        for (const TChartSeriesSpec &series : FChart.Plan().Series) {
            if (!series.Active || !series.ShownRatio)
                continue;
            // Only addresses are compared, so a pointer the kernel no longer owns is never
            // dereferenced; Name() is read only after a match.
            const auto owned = std::find_if(ratios.begin(), ratios.end(), [&series](const auto &ARatio) {
                return ARatio.get() == series.ShownRatio;
            });
            if (owned != ratios.end())
                state.ChartRatios << series.ShownRatio->Name();
        }
    }
    CrossTableViewState(state);
    return state;
}

void TFrameAnalyze::SaveView(TQRDView *AView)
{
    TFinance *fin = Fin();
    if (!fin || !FProject->QrdFile())
        return;
    // Null selects the file's own current View(), not an entry looked up by name.
    TQRDView *view = AView ? AView : FProject->QrdFile()->View();
    WriteView(*fin, ViewState(), *view);
    SaveDataColumns();
}

void TFrameAnalyze::LoadView()
{
    LoadView(nullptr);
}

// Applies a view in an order where later steps build on earlier ones: filter before scoring, cell
// before selected object, ratio parameter before its column. It needs a non-empty FViewName even
// when AView is given.
void TFrameAnalyze::LoadView(TQRDView *AView)
{
    TFinance *fin = Fin();
    TQRDViews *views = Views();
    // A view applied from inside another (a filter's refresh, a signal) would leave
    // the first one half done; the outer one finishes.
    if (FViewName.isEmpty() || FLoadingView || !fin || !views)
        return;
    const TFlagScope loading(FLoadingView);
    // Off while the handlers below run; the real value is set near the end. An unknown view name
    // returns after this and leaves it off.
    FSetTotal = false;
    TQRDView *view = AView ? AView : views->GetByName(FViewName);
    if (!view)
        return;
    CopyViewToDefault(*views, *view);

    if (const TQRDConversion *conversion = view->Conversion()) {
        FProject->SetIsBars(conversion->IsConversion);
        // The stored flag is the negative of the setting: NotBarsShare true switches the share
        // off.
        fin->SetIsBarsShare(!conversion->NotBarsShare);
    }
    if (IFrameHost *host = FrameHost())
        host->UpdateUserRatiosForChart();
    FillFilterList();
    // The view's own name is active only during the load; the end of the method replaces it with
    // the automatic name.
    views->ActiveView = view->Name;

    // None means that the view records no style, and the frame keeps its own. The fields after
    // these three are taken over as they are.
    if (view->ChartClusterType != TChartStyle::None)
        FDiagramClusterType = view->ChartClusterType;
    if (view->ChartParamterType != TChartStyle::None)
        FDiagramParameterType = view->ChartParamterType;
    if (view->DrawChartStyle != TChartStyle::None)
        FDrawChartStyle = view->DrawChartStyle;
    FBarType = view->ChartTimePeriod;
    FChangeColumsRows = view->ChangeColumsRows;
    FSortByRatiosTab = view->Sort;

    {
        // The flag marks the page change as made by code. TabControl1Change is called by hand
        // further down, once filter, selection and ratios are in place. If no page has the saved
        // name, index stays -1 and the current page remains.
        const TFlagScope tabs(FIsTabChangingWithoutEvents);
        int index = -1;
        for (int i = 0; i < TabControl1->count(); ++i)
            if (TabControl1->widget(i)->objectName() == view->TabName)
                index = i;
        if (index >= 0)
            TabControl1->setCurrentIndex(index);
    }

    // Choosing the item applies its filter through the combo's own handler.
    if (!view->Filter.isEmpty()) {
        const int item = cbFilters->findData(view->Filter);
        // Entry 0 is the one chosen when a view has no filter, and -1 means not found. In either
        // case the combo keeps its current entry.
        if (item > 0)
            cbFilters->setCurrentIndex(item);
    } else if (cbFilters->count() > 0) {
        cbFilters->setCurrentIndex(0);
    }
    if (IsRatingUsed())
        fin->CalcScoring();
    FLeadersInRed = view->LeadersInRed;
    FInvertSort = view->InvertSort;

    // If the view's cluster cannot be found, the first cluster of the first parameter and grid
    // cell 0,0 stand in. Without any such cluster FSelectedCell keeps its value.
    if (TCluster *cell = FindViewCluster(*fin, view->Cluster())) {
        FSelectedCell = TObjectRef::OfCluster(*fin, cell);
    } else if (!fin->Parameters().empty() && !fin->Parameters().front()->Clusters().empty()) {
        FSelectedCell = TObjectRef::OfCluster(*fin, fin->Parameters().front()->Clusters().front());
        if (sgAnalysis->model()->rowCount({}) > 0 && sgAnalysis->model()->columnCount({}) > 0) {
            FIsDoNotOnSelectCell = true;
            {
                const QSignalBlocker blocker(sgAnalysis->selectionModel());
                sgAnalysis->setCurrentIndex(sgAnalysis->model()->index(0, 0));
            }
            FIsDoNotOnSelectCell = false;
            sgAnalysis->scrollTo(sgAnalysis->model()->index(0, 0));
        }
    }
    if (!view->SelectedColumn.isEmpty()) {
        TParameter *p = fin->FindParameterFromParameters(view->SelectedColumn);
        SetRatiosParameter(p);
    }
    // Copies FSelectedCell, so it has to come after the cell has been settled above.
    if (view->ChartSelectedType == TSelectedType::Cluster)
        FSelectedObject = FSelectedCell;
    else if (view->ChartSelectedType == TSelectedType::Parameter)
        FIsColActive = true;
    // A ratio that is not found leaves the current choice in place, for the chart and for the
    // scoring alike.
    if (TRatio *ratio = FindViewChartRatio(*fin, view->ChartRatio))
        FRatioName = ratio->Name();
    if (!view->ScoringRatio.isEmpty())
        if (TRatio *scoring = fin->FindRatio(view->ScoringRatio))
            FRatioScoringName = scoring->Name();

    if (view->ChartSelectedType == TSelectedType::Cluster) {
        ActivateCell();
        if (ActiveViewTab() == QLatin1String("tbFastPivot"))
            SyncRatiosParameter();
    } else {
        // Uses the ratio parameter set above from SelectedColumn, so the two steps cannot change
        // places.
        ActivateColumn(ColumnOf(RatiosParameter()));
    }
    if (const TQRDRatiosViews *ratioViews = view->RatioViews())
        ApplyRatioViews(*fin, *ratioViews);

    TabControl1Change();
    ApplyCrossTableView(view->CrossTable());
    if (FOnUpdate)
        FOnUpdate(this);
    // True only on the tbFastPivot page when the view's cluster carries the Total name. It is set
    // after the page, filter and cross table handlers have run.
    FSetTotal = ActiveViewTab() == QLatin1String("tbFastPivot") && view->Cluster() &&
        view->Cluster()->Name == GlobalStrings.Total;
    UpdateAllConv();
    // UpdateViewMenu copies ActiveView into FViewName, so its next run goes to the automatic view
    // rather than the one just loaded.
    views->ActiveView = AutomaticName();
    // Repaints are asked for, not run here: no timer or click gets in halfway.
    RepaintActiveGrid();
    sgAnalysis->viewport()->update();
    if (FChartView)
        FChartView->viewport()->update();
}

// Takes the active view's name into FViewName and rebuilds the combo from the project's views.
// FViewName is updated even if the host has no combo.
void TFrameAnalyze::UpdateViewMenu()
{
    TQRDViews *views = Views();
    IFrameHost *host = FrameHost();
    auto *combo = host ? qobject_cast<QComboBox *>(host->Control(QStringLiteral("cbeViews"))) : nullptr;
    // Clearing and adding entries changes the current index, which would otherwise be signalled
    // like a choice by the user. QSignalBlocker accepts a null combo.
    const QSignalBlocker blocker(combo);
    if (combo)
        combo->clear();
    if (!views || views->ActiveView.isEmpty())
        return;
    FViewName = views->ActiveView;
    int selected = 0;
    if (!views->IsEmpty()) {
        for (int i = 0; i < views->Count(); ++i) {
            const QString &name = views->Elements(i)->Name;
            if (combo)
                combo->addItem(name);
            // With views A, B and C and B active, entry 1 is selected. A name that is not in the
            // list leaves entry 0 selected.
            if (name == FViewName)
                selected = i;
        }
    } else {
        // An empty collection receives one view under the active name, so the combo has an entry
        // to show.
        views->Add()->Name = FViewName;
        views->ActiveView = FViewName;
        if (combo)
            combo->addItem(FViewName);
    }
    if (combo)
        combo->setCurrentIndex(selected);
}

void TFrameAnalyze::ViewChanged()
{
    IFrameHost *host = FrameHost();
    auto *combo = host ? qobject_cast<QComboBox *>(host->Control(QStringLiteral("cbeViews"))) : nullptr;
    if (!combo || combo->currentIndex() < 0)
        return;
    // Set before the load because LoadView(nullptr) finds its view by this name.
    FViewName = combo->currentText();
    if (FViewName == GlobalStrings.Automatic)
        FViewName = AutomaticName();
    LoadView(nullptr);
}

// Changes the project's collection only; the combo shows the deletion after UpdateViewMenu has
// refilled it.
void TFrameAnalyze::DeleteViewFromXml(const QString &AName)
{
    if (TQRDViews *views = Views())
        views->DeleteByName(AName);
}

// ---- The dashboard ----

QWidget *TFrameAnalyze::DashboardPanel() const
{
    return findChild<QWidget *>(QStringLiteral("pnFastPivot"));
}

QWidget *TFrameAnalyze::DashboardChart() const
{
    return FChartView;
}

QString TFrameAnalyze::RatiosHtml() const
{
    return FPropertiesArr ? FPropertiesArr->ToHTML() : QString();
}

TEvaluation TFrameAnalyze::RatiosEvaluation() const
{
    return FPropertiesArr ? FPropertiesArr->Evaluation() : TEvaluation::None;
}

void TFrameAnalyze::ShowDashboard()
{
    ShowDashboard(0);
}

// Only drawer type 0 opens the dashboard. The pivot is filled first, and chart, panel and view are
// handed over before the window is shown.
void TFrameAnalyze::ShowDashboard(int ADrawerType)
{
    if (ADrawerType != 0 || !FProject)
        return;
    IDashboardWindow *dashboard = GetOrCreateDashboard(this);
    if (!dashboard)
        return;
    dashboard->SetIsAutoUpdate(true);
    FillFastPivot();
    dashboard->SetChart(FChartView);
    dashboard->SetPanel(DashboardPanel());
    dashboard->SetView(FProject->QrdFile()->View());
    dashboard->ShowModal();
    dashboard->LoadFromXML(FProject->QrdFile());
}

void TFrameAnalyze::SaveView()
{
    SaveView(nullptr);
}

// ---- The cross table in a view ----

void TFrameAnalyze::CrossTableViewState(TViewFrameState &AState) const
{
    // A combo without a selection leaves the view's text as it is.
    const auto selected = [](const QComboBox *ACombo) -> std::optional<QString> {
        if (!ACombo || ACombo->currentIndex() < 0)
            return std::nullopt;
        return ACombo->currentText();
    };
    AState.CrossRows = selected(cbRows);
    AState.CrossColumns = selected(cbColumns);
    AState.CrossRatios = selected(cbRatios);
}

void TFrameAnalyze::ApplyCrossTableView(const TQRDCrossTable *ACross)
{
    if (!ACross)
        return;
    // Each choice goes through the combo's own handler, which refills the table.
    for (const auto &[combo, text] : {std::pair{cbRows, ACross->Rows}, std::pair{cbColumns, ACross->Columns},
                                      std::pair{cbRatios, ACross->Ratios}}) {
        // The text is looked up when its combo's turn comes, after the handlers of the earlier
        // choices have run. A missing combo or an unknown text gives -1 and leaves that choice
        // unchanged.
        const int index = combo ? combo->findText(text) : -1;
        if (index >= 0)
            combo->setCurrentIndex(index);
    }
}
