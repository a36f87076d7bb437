#include "Forms/zkDashboardRules.h"

namespace {

// The next document tab, or the first after the last; again while the tab reached
// holds at most one view and is not the first.
int RotateDocumentTab(const QList<int> &AViewCounts, int ATab)
{
    // The tab control's last tab is the start page: more than two tabs mean two documents.
    if (AViewCounts.size() < 2)
        return ATab;
    int tab = ATab;
    for (int guard = 0; guard <= AViewCounts.size(); ++guard) {
        tab = tab >= AViewCounts.size() - 1 ? 0 : tab + 1;
        if (AViewCounts[tab] > 1 || tab == 0)
            break;
    }
    return tab;
}

} // namespace

TRotationStep NextRotationView(const QList<int> &AViewCounts, int AActiveTab, int AViewIndex)
{
    if (AViewCounts.isEmpty())
        return {};
    TRotationStep step;
    step.Tab = AActiveTab >= 0 && AActiveTab < AViewCounts.size() ? AActiveTab : 0;
    int next = AViewIndex + 1;
    if (next >= AViewCounts[step.Tab]) {
        next = 1;
        step.Tab = RotateDocumentTab(AViewCounts, step.Tab);
    }
    step.View = next < AViewCounts[step.Tab] ? next : -1;
    return step;
}

QList<double> DashboardScales()
{
    return {0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0};
}
