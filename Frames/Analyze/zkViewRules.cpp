/*
 * Turns the frame's presentation into a saved view and resolves names stored in a view back to
 * kernel objects. WriteView goes one way, from a TViewFrameState and the kernel into the view,
 * creating missing child elements through Ensure. The look-ups and ApplyRatioViews go the other
 * way, and a name without a match there gives null or leaves the ratio as it was. Kernel objects
 * are tied to a view by name alone, so no pointer into the kernel ends up in it.
 */
#include "Frames/Analyze/zkViewRules.h"

#include "Foundation/Runtime/zkGlobals.h"

#include <cmath>

namespace {

// A child element the view may lack (read from a file without it) is made on write.
template <typename T>
T *Ensure(T *AChild, std::unique_ptr<T> (TQRDView::*ASet)(std::unique_ptr<T>), TQRDView &AView)
{
    // An existing element comes back with its contents, so the caller clears or overwrites
    // whatever must not stay.
    if (AChild)
        return AChild;
    auto made = std::make_unique<T>();
    // The pointer is taken before the move, because made is null afterwards and the view then owns
    // the object.
    T *result = made.get();
    (AView.*ASet)(std::move(made));
    return result;
}

// The cluster element of a view: replaced, so nothing of an earlier one stays.
void WriteViewCluster(const TViewFrameState &AState, TQRDView &AView)
{
    auto element = std::make_unique<TQRDCluster>();
    // A whole column selected: the element names nothing, so the column comes back.
    if (AState.SelectedType != TSelectedType::Parameter) {
        // FindViewCluster searches for the cluster inside its parameter, so both names are needed;
        // a cluster without a parameter leaves Parameter empty and is not found again.
        element->Name = AState.SelectedCell->Name();
        if (const TParameter *p = AState.SelectedCell->Parameter())
            element->Parameter = p->Name();
    }
    AView.SetCluster(std::move(element));
}

} // namespace

void WriteView(TFinance &AFin, const TViewFrameState &AState, TQRDView &AView)
{
    AView.TabName = AState.TabName;
    AView.Filter = AFin.Filter() ? AFin.Filter()->Name() : QString();
    if (AState.SelectedCell)
        WriteViewCluster(AState, AView);
    if (AState.SelectedType == TSelectedType::Parameter && AState.SelectedParam)
        AView.SelectedColumn = AState.SelectedParam->Name();
    // Comes after the parameter selection on purpose: on the tbFastPivot tab the ratios column
    // overrides the name written just above.
    if (AState.TabName == QLatin1String("tbFastPivot") && AState.RatiosParameter)
        AView.SelectedColumn = AState.RatiosParameter->Name();
    AView.Sort = AState.SortByRatiosTab;
    AView.ChartClusterType = AState.ClusterStyle;
    AView.ChartParamterType = AState.ParameterStyle;
    AView.ChartSelectedType = AState.SelectedType;
    AView.DrawChartStyle = AState.DrawStyle;
    if (AState.Ratio)
        AView.ChartRatio = AState.Ratio->NameEnglish();
    if (AState.RatioScoring)
        AView.ScoringRatio = AState.RatioScoring->Name();
    AView.ChartTimePeriod = AState.BarType;
    AView.ChangeColumsRows = AState.ChangeColumsRows;

    TQRDChartRatios *chartRatios = Ensure(AView.ChartRatios(), &TQRDView::SetChartRatios, AView);
    // Emptied for every chart style but refilled for MultiRatio alone, so a view saved with
    // another style holds no series.
    chartRatios->Clear();
    if (AState.ClusterStyle == TChartStyle::MultiRatio)
        for (const QString &name : AState.ChartRatios)
            chartRatios->Add()->Name = name;

    TQRDCrossTable *cross = Ensure(AView.CrossTable(), &TQRDView::SetCrossTable, AView);
    // An unset optional keeps the stored choice, while a set but empty string overwrites it.
    if (AState.CrossRows)
        cross->Rows = *AState.CrossRows;
    if (AState.CrossColumns)
        cross->Columns = *AState.CrossColumns;
    if (AState.CrossRatios)
        cross->Ratios = *AState.CrossRatios;

    // Whatever the caller puts into Tables has to be added after WriteView, since the list is
    // emptied here.
    Ensure(AView.Tables(), &TQRDView::SetTables, AView)->Clear();
    TQRDRatiosViews *ratioViews = Ensure(AView.RatioViews(), &TQRDView::SetRatioViews, AView);
    ratioViews->Clear();
    for (const std::unique_ptr<TRatio> &ratio : AFin.Ratios()) {
        TQRDRatioView *item = ratioViews->Add();
        item->Name = ratio->NameEnglish();
        item->FullPivot = ratio->Controls.Contains(TRatioControl::rcFullPivot);
        item->FullPivotHint = ratio->Controls.Contains(TRatioControl::rcFullPivotHint);
        item->Info = ratio->Controls.Contains(TRatioControl::rcInfo);
        item->FastPivot = ratio->Controls.Contains(TRatioControl::rcFastPivot);
        item->CrossTable = ratio->Controls.Contains(TRatioControl::rcCrossTable);
    }
    AView.LeadersInRed = AState.LeadersInRed;
    AView.InvertSort = AState.InvertSort;
    TQRDConversion *conversion = Ensure(AView.Conversion(), &TQRDView::SetConversion, AView);
    conversion->IsConversion = AState.IsBars;
    // The stored flag is the negation: a kernel with bar shares on writes false.
    conversion->NotBarsShare = !AFin.IsBarsShare();
}

TCluster *FindViewCluster(TFinance &AFin, const TQRDCluster *ACluster)
{
    if (!ACluster || ACluster->Parameter.isEmpty() || ACluster->Name.isEmpty())
        return nullptr;
    TParameter *p = AFin.FindParameterFromParameters(ACluster->Parameter);
    return p ? p->FindCluster(ACluster->Name) : nullptr;
}

TRatio *FindViewChartRatio(TFinance &AFin, const QString &AChartRatio)
{
    if (AChartRatio.isEmpty())
        return nullptr;
    // The view holds the English name while Name() is compared in the current language, so the
    // translation has to come first.
    const QString translated = TzkSysUtils::TranslateText(AChartRatio);
    for (const std::unique_ptr<TRatio> &ratio : AFin.Ratios())
        if (ratio->Name() == translated)
            return ratio.get();
    return nullptr;
}

void ApplyRatioViews(TFinance &AFin, const TQRDRatiosViews &ARatioViews)
{
    if (ARatioViews.IsEmpty())
        return;
    for (const std::unique_ptr<TRatio> &ratio : AFin.Ratios()) {
        if (ratio->IsStandard())
            continue;
        const QString name = ratio->NameEnglish();
        const TQRDRatioView *found = nullptr;
        for (const TQRDRatioView *item : ARatioViews)
            if (item->Name == name) {
                // With duplicate names the first item counts.
                found = item;
                break;
            }
        if (!found)
            continue;
        // The set starts empty and replaces the old one whole, so a flag that is false in the item
        // is switched off rather than kept.
        TRatioControls controls;
        if (found->FullPivot)
            controls.Include(TRatioControl::rcFullPivot);
        if (found->FullPivotHint)
            controls.Include(TRatioControl::rcFullPivotHint);
        if (found->Info)
            controls.Include(TRatioControl::rcInfo);
        if (found->FastPivot)
            controls.Include(TRatioControl::rcFastPivot);
        if (found->CrossTable)
            controls.Include(TRatioControl::rcCrossTable);
        ratio->Controls = controls;
    }
}

void CopyViewToDefault(TQRDViews &AViews, const TQRDView &AView)
{
    TQRDView *defaultView = AViews.First();
    if (!defaultView || defaultView == &AView)
        return;
    // Cloned, so each view owns its own trigger. A view without one hands over a fresh trigger
    // instead of leaving the default view's old one.
    defaultView->SetTrigger(AView.Trigger() ? AView.Trigger()->Clone() : std::make_unique<TQRDTrigger>());
    // Names stay empty when the view has no chart ratios, which then clears the default view's
    // list too.
    QStringList names;
    if (AView.ChartRatios())
        for (const TQRDChartRatio *item : *AView.ChartRatios())
            names << item->Name;
    TQRDChartRatios *target = Ensure(defaultView->ChartRatios(), &TQRDView::SetChartRatios, *defaultView);
    target->Clear();
    for (const QString &name : names)
        target->Add()->Name = name;
}

std::optional<float> StoredDataColumnWidth(double AWidth)
{
    // Half the base column width of 350.
    constexpr double DefaultWidth = 175;
    // Compared with a tolerance because widths are doubles: 175.0000001 counts as the default and
    // gives none, 175.5 is returned.
    if (std::abs(AWidth - DefaultWidth) < 1e-6)
        return std::nullopt;
    return float(AWidth);
}
