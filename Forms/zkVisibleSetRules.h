#pragma once

// What the "Segments" dialog decides, without widgets: the list of a column's
// clusters with their visibility images, the pending count of visible clusters and
// the state of its buttons, the delayed search, and the sort order kept in the
// column's settings of the project file.

#include "Kernel/KernelFin.h"

#include <QString>
#include <QStringList>

#include <vector>

// Images of the shared list by visibility state.
namespace VisibleSetImage {
constexpr int DefaultVisible = 33;
constexpr int Hidden = 39;
constexpr int UserVisible = 40;
} // namespace VisibleSetImage

struct TVisibleSetItem
{
    QString Text;
    int ImageIndex = VisibleSetImage::Hidden;
    // The image a forced item returns to.
    int Tag = VisibleSetImage::Hidden;
    // The upper-cased text the search looks in.
    QString TagString;
};

// The count field's text and which buttons are enabled: the decreasing ones
// ("-10", "-1", "Min") and the increasing ones ("+10", "+1", "All").
struct TSegmentCountView
{
    QString Text;
    bool DecreaseEnabled = true;
    bool IncreaseEnabled = true;
    bool operator==(const TSegmentCountView &) const = default;
};

class TVisibleSetModel
{
public:
    // The pending count: the parameter's default number, and all clusters.
    static constexpr int CountDefault = -1;
    static constexpr int CountAll = 100500;
    // A step button changes the count by its tag minus this.
    static constexpr int StepBase = 10;

    static int ImageOf(TClVisStat AState);
    static int TagOf(TClVisStat AState);
    // A click forces a shown or hidden item visible; a forced one returns to its tag.
    static int ClickedImage(int AImageIndex, int ATag);

    // One item per cluster of the column, in its own order; the count back to default.
    void Fill(const TParameter &AParameter);
    const std::vector<TVisibleSetItem> &Items() const { return FItems; }
    int Pending() const { return FPending; }
    void SetPending(int AValue) { FPending = AValue; }
    int ClusterCount() const { return int(FItems.size()); }

    TSegmentCountView ShowSegmentCount() const;
    // A step button of tag ATag; the default count steps from AVisibleNow, the number
    // of clusters the column shows now. Never below 0.
    void StepCount(int ATag, int AVisibleNow);
    // "Min" (0) and "All" (100500).
    void SetCount(int ATag) { FPending = ATag; }
    void ClickItem(int AIndex);
    // Indexes of the items forced visible.
    std::vector<int> ForcedIndexes() const;
    // The first item whose text holds AText, whatever the case; -1 for none.
    int FindItem(const QString &AText) const;

private:
    std::vector<TVisibleSetItem> FItems;
    int FPending = CountDefault;
};

// The search box: a text of two or more characters is looked for 500 ms after the
// last change; a shorter text never searches.
class TVisibleSetSearch
{
public:
    static constexpr int Delay = 500;

    struct TChange
    {
        // The text got shorter: it is no longer struck out.
        bool ClearStrikeOut = false;
        bool RestartTimer = false;
    };
    struct TFound
    {
        bool Searched = false;
        // The item to select; -1: nothing holds the text, which is struck out.
        int Index = -1;
    };

    TChange TextChanged(const QString &AText);
    TFound Timer(const QString &AText, const TVisibleSetModel &AModel) const;
    int LastLength() const { return FLastLength; }

private:
    int FLastLength = 0;
};

// The "Sort" tab: ticked when the column's settings list a sort order, showing that
// order, else the column's cluster names. Loaded is false without column settings.
struct TSortTab
{
    bool Loaded = false;
    bool Checked = false;
    QStringList Lines;
};

TSortTab LoadSortTab(const TParameter &AParameter);
// The column's sort order becomes the lines that are not blank, as typed (none when
// not ticked); the column's settings are made first when it has none.
void SaveSortTab(TParameter &AParameter, bool AChecked, const QStringList &ALines);
// "OK": the sort order, then the pending count and the forced items.
void ApplyVisibleSet(TParameter &AParameter, const TVisibleSetModel &AModel, bool ASortChecked,
                     const QStringList &ASortLines);
// "Default": the default number, nothing forced; the sort order stays.
void DefaultVisibleSet(TParameter &AParameter);
