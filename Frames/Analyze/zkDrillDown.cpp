/*
 * Decides what filtering, drilling down, going back and searching should do, and returns the
 * decision as a small value for the frame to carry out. The functions keep no state of their own;
 * RunSearch alone changes the kernel, by setting its search cluster. The TFilter and TCluster
 * pointers returned belong to the kernel side and must not outlive it.
 */
#include "Frames/Analyze/zkDrillDown.h"

#include "Foundation/Vocabulary/zkConstants.h"

TFilterComboItems BuildFilterComboItems(TFinance &AFin)
{
    // Names and Filters grow together, so a combo index is valid in both. Selected stays 0 when no
    // listed filter is current.
    TFilterComboItems items;
    items.Names.append(GlobalStrings.WithoutFilter);
    items.Filters.push_back(nullptr);
    const QString temporary = GlobalStrings.TemporaryFilter;
    for (const std::unique_ptr<TFilter> &f : AFin.UserFilters()) {
        if (f->Name() == temporary && !(AFin.Filter() && AFin.Filter()->Name() == temporary))
            continue;
        items.Names.append(f->Name());
        items.Filters.push_back(f.get());
        if (f.get() == AFin.Filter())
            items.Selected = int(items.Filters.size()) - 1;
    }
    return items;
}

TDrillDown DrillDownOf(TFinance &AFin, TCluster *ASelected, int ACol, int ARow)
{
    TDrillDown drill;
    drill.Cluster = ASelected;
    if (!drill.Cluster && ARow == 0 && ACol >= 0 && ACol < int(AFin.Parameters().size())) {
        const TClusterList &clusters = AFin.Parameters()[std::size_t(ACol)]->Clusters();
        drill.Cluster = clusters.empty() ? nullptr : clusters.front();
    }
    drill.AddFilter = drill.Cluster && drill.Cluster->Name() != GlobalStrings.CurrentPeriod;
    return drill;
}

TBackStep DecideBack(const QString &ABackProject, const QString &ABackTab, bool ABackChanged)
{
    // Another project takes precedence over a remembered tab, so ABackTab is not looked at then.
    if (!ABackProject.isEmpty())
        return TBackStep::OtherProject;
    if (ABackTab.isEmpty())
        return TBackStep::None;
    // The Ratios view and the cross table still show what they showed before.
    const bool table = ABackTab == QLatin1String("tbFastPivot") || ABackTab == QLatin1String("tbCrossTable");
    return table && !ABackChanged ? TBackStep::RestoreTab : TBackStep::RefillTab;
}

TSearchOutcome RunSearch(TFinance &AFin, const QString &AText, int &APrevSearchNo)
{
    TSearchOutcome outcome;
    const bool active = AFin.SearchCluster() && AFin.SearchCluster()->Parameter();
    TCluster *result = nullptr;
    if (active) {
        if (AText.isEmpty())
            return outcome;
        result = AFin.SetSearchCluster(AText, nullptr);
    } else {
        // The number is reset only when a new search begins; a search that replaces an active one
        // leaves it alone.
        APrevSearchNo = 0;
        result = AFin.SetSearchCluster(AText, nullptr);
    }
    if (result && result->GetCount() > 0)
        outcome.Found = result;
    else
        outcome.StruckOut = !AText.isEmpty();
    return outcome;
}

int OthersDragDelta(int AY, int APanelHeight)
{
    if (APanelHeight <= 0)
        return 0;
    // Division truncates towards zero, so the - 1 makes the first pixel above the panel count.
    // With height 40, -10 gives -1, 100 gives 2, and 0 to 40 gives 0.
    if (AY < 0)
        return AY / APanelHeight - 1;
    if (AY > APanelHeight)
        return AY / APanelHeight;
    return 0;
}
