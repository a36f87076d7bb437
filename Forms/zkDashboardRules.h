#pragma once

// The dashboard's rules without widgets: where the rotation goes next over the
// open documents' views, and the scales of its menu.

#include <QList>

// Where the rotation goes: the document tab to show and its view; View -1: none.
struct TRotationStep
{
    int Tab = -1;
    int View = -1;
    bool operator==(const TRotationStep &) const = default;
};

// AViewCounts: the number of views of each document tab, in tab order; AActiveTab
// the tab shown, AViewIndex the index of the view shown in its list (-1: none).
// The next view of the tab; after its last, view 1 of the next tab holding more than
// one view (the first tab is taken whatever it holds), wrapping round. So the default
// view (index 0) is skipped once the rotation runs; one document alone never changes tab.
TRotationStep NextRotationView(const QList<int> &AViewCounts, int AActiveTab, int AViewIndex);

// The scale of each of the menu's eight scale items, in menu order.
QList<double> DashboardScales();
