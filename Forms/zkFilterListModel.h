#pragma once

// The filter list of the "Filters, ratios" editor without widgets: the project
// file's filters with their texts and colours by rating type, the commands on them,
// the inherit choice, the scoring and rating fields of a filter, and what OK writes
// into the default view. Every change goes straight into the project file; names
// are asked for and refusals told through the user-interface service.

#include "Foundation/Vocabulary/QRD.Types.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QString>
#include <QStringList>

#include <memory>

class TQRDFilter;
class TQRDFilters;
class TQRDQrdFile;

// How the header above the conditions grid is laid out.
struct TFilterHeaderLayout
{
    // The header panel ("Panel7").
    int PanelHeight = 41;
    bool ScoringVisible = false;
    bool BaseScoringVisible = false;
    bool RatingVisible = false;
    // "Rating" stands where "Filter scoring" would.
    bool RatingAtScoringPosition = false;
    QString InheritLabel;
    // The conditions panel is its parent's height less this.
    int ConditionsHeightCut = 80;

    bool operator==(const TFilterHeaderLayout &) const = default;
};

// The fields of "Filter scoring", "Base scoring" and "Rating".
enum class TScoringField { Probability, Priority, Sum, SumPriority, BaseProbability, BaseSum, Points };

struct TScoringTexts
{
    QString Probability;
    QString Priority;
    QString Sum;
    QString SumPriority;
    TAim Aim = TAim::None;
    QString Points;

    bool operator==(const TScoringTexts &) const = default;
};

class TFilterListModel
{
public:
    static constexpr int ScoredPanelHeight = 129;
    static constexpr int PlainPanelHeight = 41;
    static constexpr double DefaultBaseProbability = 10;
    static constexpr double DefaultBaseSum = 0;
    // Filter names in the list of a QUALITY project.
    static constexpr TAlphaColor PositiveColor = 0xFF7FFF00;
    static constexpr TAlphaColor NegativeColor = 0xFFFFB6C1;
    // Of a SCORING project.
    static constexpr TAlphaColor NoProbabilityColor = 0xFFFFFFFF;
    static constexpr TAlphaColor AimColor = 0xFF00FFFF;
    static constexpr TAlphaColor SelectedEqualColor = 0xFF936639;
    static constexpr TAlphaColor EqualColor = 0xFF404040;

    // Takes the project file; a SCORING project without base values gets 10 and 0,
    // written into the file at once. Null: an empty list.
    void Load(TQRDQrdFile *AQrdFile);
    TQRDQrdFile *QrdFile() const { return FQrdFile; }
    TRatingType RatingType() const;
    TFilterHeaderLayout Layout() const;

    int Count() const;
    TQRDFilter *Filter(int AIndex) const;
    int IndexOf(const TQRDFilter *AFilter) const;
    // The filter the default view names when it is in the list, else the first; -1 without filters.
    int InitialIndex() const;
    // QUALITY: the points, a blank and the name (a leading "+" for positive points).
    QString ItemText(int AIndex) const;
    // The colour the item's text is painted in; 0: the normal style.
    TAlphaColor ItemColor(int AIndex, bool ASelected) const;

    // "Add" and "Copy" ask for the name and append the filter even when the box is
    // cancelled; the new filter's index (-1: nothing to copy).
    int Add();
    int Copy(int AIndex);
    // Refused for the first item and for a filter a user ratio names (with a message).
    // True when it went; ASelect is then the item to select after the reload (-1:
    // what the reload chooses).
    bool Delete(int AIndex, int &ASelect);
    // True when the name changed; user ratios and views naming the filter follow.
    bool Rename(int AIndex);
    // Nothing above the first filter moves, and the first never moves; true when moved.
    bool MoveUp(int AIndex);
    bool MoveDown(int AIndex);
    static bool CanDrag(int AFrom, int ATo);
    bool Drag(int AFrom, int ATo);

    // An empty entry, then the names of the filters above AFilter.
    QStringList InheritEntries(const TQRDFilter *AFilter) const;
    int InheritIndex(const TQRDFilter *AFilter) const;
    void SetInherit(TQRDFilter *AFilter, const QString &AText);

    TScoringTexts ScoringTexts(const TQRDFilter *AFilter) const;
    QString BaseProbabilityText() const;
    QString BaseSumText() const;
    // Stores a field's text when it converts (a filter's field for AFilter, the base
    // fields into the kernel element); true when stored.
    bool EditField(TQRDFilter *AFilter, TScoringField AField, const QString &AText);
    // Any aim but None also sets the probability to 100; true when it did.
    bool SetAim(TQRDFilter *AFilter, TAim AAim);
    static bool AcceptsKey(TScoringField AField, QChar AKey);
    // A refused key gets the message "Invalid Key:" and the key; false then.
    static bool CheckKey(TScoringField AField, QChar AKey);

    // OK: empty conditions of the shown filter go, and the default view's filter
    // follows the default filter "Filter"; a name that is no filter is cleared.
    void ApplyOk(TQRDFilter *AShown);

private:
    TQRDFilters *Filters() const;
    int Points(const TQRDFilter *AFilter) const;
    // Asks for a filter's name with AProposal (made unique) prefilled; the answer made unique.
    QString AskNewName(const QString &AProposal) const;
    int Append(std::unique_ptr<TQRDFilter> AFilter);

    TQRDQrdFile *FQrdFile = nullptr;
};
