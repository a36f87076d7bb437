#pragma once

// The frame's filter decisions without widgets: the filter combo's items, the
// cluster a double click drills into, what Back does, the search box's Return and
// the drag of the "Others" panel.

#include "Kernel/KernelFin.h"

#include <QStringList>

#include <vector>

// ---- The filter combo ----

struct TFilterComboItems
{
    // Item 0 is "Without filter" (null filter).
    QStringList Names;
    std::vector<TFilter *> Filters;
    int Selected = 0;
};

// "Without filter", then the kernel's user filters in order; one named as the
// temporary filter is listed only while it is the current filter.
TFilterComboItems BuildFilterComboItems(TFinance &AFin);

// ---- Drill-down ----

struct TDrillDown
{
    // Null: the double click does nothing.
    TCluster *Cluster = nullptr;
    // False for the total row: the Data tab opens without a filter.
    bool AddFilter = false;
};

// ASelected: the frame's selected cluster (null without one); a double click on row 0
// without one drills into the lane's first cluster.
TDrillDown DrillDownOf(TFinance &AFin, TCluster *ASelected, int ACol, int ARow);

enum class TBackStep {
    None,
    // Switch to the document tab of the project the frame was reached from.
    OtherProject,
    // Activate the tab left; its change refills it and ends the drill-down.
    RefillTab,
    // Activate the tab left without a refill and select the filter item before.
    RestoreTab,
};

TBackStep DecideBack(const QString &ABackProject, const QString &ABackTab, bool ABackChanged);

// ---- Search ----

struct TSearchOutcome
{
    // The rows found (count above 0); the Data tab opens with them.
    TCluster *Found = nullptr;
    // The text is struck out: a search that found nothing.
    bool StruckOut = false;
};

// Return in the search box. With a search active, an empty box only restores the
// look; otherwise the kernel searches the text (an empty one clears the search).
TSearchOutcome RunSearch(TFinance &AFin, const QString &AText, int &APrevSearchNo);

// ---- The "Others" panel ----

// The change of the visible-cluster count for a drag of the panel to AY (the
// panel's own coordinates): one cluster per panel height, down shows more.
int OthersDragDelta(int AY, int APanelHeight);
