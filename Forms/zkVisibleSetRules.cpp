/*
 * Turns a column's cluster visibility into list items and a pending count, and writes the user's
 * choice back. Fill takes a snapshot of the column; clicks and step buttons then change just the
 * model, until ApplyVisibleSet passes the result to SetVisibleParams. An item's position doubles
 * as its cluster index, so FItems has to keep the order Fill gave it. The sort order travels apart
 * from the model, as plain lines between LoadSortTab and SaveSortTab.
 */
#include "Forms/zkVisibleSetRules.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

int TVisibleSetModel::ImageOf(TClVisStat AState)
{
    switch (AState) {
    case TClVisStat::clDfltVis:
        return VisibleSetImage::DefaultVisible;
    case TClVisStat::clUsrVis:
        return VisibleSetImage::UserVisible;
    case TClVisStat::clHidden:
        break;
    }
    return VisibleSetImage::Hidden;
}

int TVisibleSetModel::TagOf(TClVisStat AState)
{
    // Taking back a visibility the user forced earlier shows the cluster by default.
    return AState == TClVisStat::clUsrVis ? VisibleSetImage::DefaultVisible : ImageOf(AState);
}

// With images 39 (hidden), 33 (default) and 40 (forced), a hidden item goes 39, 40, 39, while one
// that Fill found already forced has tag 33 and goes 40, 33, 40. An image outside these three
// stays as it is.
int TVisibleSetModel::ClickedImage(int AImageIndex, int ATag)
{
    if (AImageIndex == VisibleSetImage::DefaultVisible || AImageIndex == VisibleSetImage::Hidden)
        return VisibleSetImage::UserVisible;
    if (AImageIndex == VisibleSetImage::UserVisible)
        return ATag;
    return AImageIndex;
}

void TVisibleSetModel::Fill(const TParameter &AParameter)
{
    FItems.clear();
    const TClusterList &clusters = AParameter.ClustersInitial();
    // States are paired with clusters by index, so this list must be at least as long as
    // ClustersInitial and in the same order.
    const std::vector<TClVisStat> states = AParameter.ClasterVisibleStatuses();
    FItems.reserve(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        TVisibleSetItem item;
        item.Text = clusters[i]->Name();
        item.ImageIndex = ImageOf(states[i]);
        item.Tag = TagOf(states[i]);
        item.TagString = item.Text.toUpper();
        FItems.push_back(std::move(item));
    }
    FPending = CountDefault;
}

TSegmentCountView TVisibleSetModel::ShowSegmentCount() const
{
    const int c = ClusterCount();
    // A count equal to the number of clusters still shows as a number: of 12 clusters, 12 reads
    // "12", while 13 or CountAll reads as all.
    if (FPending > c)
        return {GlobalStrings.All, true, false};
    if (FPending > 0)
        return {QString::number(FPending), true, true};
    if (FPending == 0)
        return {QStringLiteral("0"), false, true};
    return {GlobalStrings.Filter, true, true};
}

void TVisibleSetModel::StepCount(int ATag, int AVisibleNow)
{
    // Clamping first makes a step down from "All" start at the real total: with 12 clusters,
    // 100500 and tag 9 give 12 + (9 - 10) = 11. CountDefault stays -1 here and is replaced by
    // AVisibleNow.
    int n = std::min(FPending, ClusterCount());
    if (n < 0)
        n = AVisibleNow;
    FPending = std::max(n + (ATag - StepBase), 0);
}

void TVisibleSetModel::ClickItem(int AIndex)
{
    if (AIndex < 0 || AIndex >= ClusterCount())
        return;
    TVisibleSetItem &item = FItems[std::size_t(AIndex)];
    item.ImageIndex = ClickedImage(item.ImageIndex, item.Tag);
}

std::vector<int> TVisibleSetModel::ForcedIndexes() const
{
    std::vector<int> indexes;
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].ImageIndex == VisibleSetImage::UserVisible)
            indexes.push_back(int(i));
    return indexes;
}

int TVisibleSetModel::FindItem(const QString &AText) const
{
    const QString text = AText.toUpper();
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].TagString.contains(text, Qt::CaseInsensitive))
            return int(i);
    return -1;
}

TVisibleSetSearch::TChange TVisibleSetSearch::TextChanged(const QString &AText)
{
    TChange change;
    change.ClearStrikeOut = AText.size() < FLastLength;
    FLastLength = int(AText.size());
    change.RestartTimer = FLastLength > 1;
    return change;
}

TVisibleSetSearch::TFound TVisibleSetSearch::Timer(const QString &AText, const TVisibleSetModel &AModel) const
{
    TFound found;
    // The length is checked again because the text may have shrunk after the timer was started.
    if (FLastLength <= 1)
        return found;
    found.Searched = true;
    found.Index = AModel.FindItem(AText);
    return found;
}

TSortTab LoadSortTab(const TParameter &AParameter)
{
    TSortTab tab;
    const TQRDCN *settings = AParameter.QRD();
    if (!settings)
        return tab;
    tab.Loaded = true;
    tab.Checked = !settings->Segms()->IsEmpty();
    if (tab.Checked) {
        for (const TQRDSegm *segment : *settings->Segms())
            tab.Lines.append(segment->Name);
    } else {
        for (const TCluster *c : AParameter.ClustersInitial())
            tab.Lines.append(c->Name());
    }
    return tab;
}

void SaveSortTab(TParameter &AParameter, bool AChecked, const QStringList &ALines)
{
    if (!AParameter.QRD())
        AParameter.SaveToQRD();
    TQRDCN *settings = AParameter.QRD();
    if (!settings)
        return;
    TQRDSegms &segments = *settings->Segms();
    // Cleared before the tick is looked at, so an unticked tab leaves an empty list, which
    // LoadSortTab later reads as unticked.
    segments.Clear();
    if (!AChecked)
        return;
    for (const QString &line : ALines)
        if (!line.trimmed().isEmpty())
            segments.Add()->Name = line;
}

void ApplyVisibleSet(TParameter &AParameter, const TVisibleSetModel &AModel, bool ASortChecked,
                     const QStringList &ASortLines)
{
    SaveSortTab(AParameter, ASortChecked, ASortLines);
    AParameter.SetVisibleParams(AModel.Pending(), AModel.ForcedIndexes());
}

void DefaultVisibleSet(TParameter &AParameter)
{
    AParameter.SetVisibleParams(TVisibleSetModel::CountDefault, {});
}
