#pragma once

// What the ribbon enables, checks and shows for the frame in front, worked out
// without widgets: each rule returns the states of named commands and controls,
// which the main window applies as they stand.

#include "Frames/zkFrameHost.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One command (an action) or control (a button, combo box, date edit, group) of the
// ribbon by its name; parts left unset stay as they are.
struct TCommandState
{
    std::optional<bool> Enabled;
    std::optional<bool> Checked;
    std::optional<bool> Visible;
    std::optional<QString> Text;
    // An index of the shared image list.
    std::optional<int> Image;
    // A combo box's items and its selected item (-1: none).
    std::optional<QStringList> Items;
    std::optional<int> Index;
    // A date edit's date (0: empty).
    std::optional<TDateTime> Date;
};

using TRibbonStates = QMap<QString, TCommandState>;

// The period date edits as the ribbon shows them.
struct TPeriodEdits
{
    TDateTime BaseFrom = 0;
    TDateTime BaseTo = 0;
    TDateTime CurFrom = 0;
    TDateTime CurTo = 0;
};

struct TPeriodErrors
{
    bool Current = false;
    bool Base = false;
};

// The commands of the sets that show check marks.
namespace RibbonCommands {
// In the order of TComparePeriod from Previous to Smart28.
extern const QStringList ComparePresets;
// In the order of TPeriodFast from Day to Planned.
extern const QStringList PeriodPresets;
// In the order of TBarType.
extern const QStringList ChartBarTypes;
// Line, CompareLines, Pie, CompareHistogram, MultiLine, MultiRatio.
extern const QStringList ChartStyles;
// The hidden "Period" button's commands: Day, Week, Month, Year.
extern const QStringList ConversionPeriods;
// The Artificial Intelligence commands.
extern const QStringList Robot;
} // namespace RibbonCommands

class TRibbonRules
{
public:
    // The text a command shows now (translated).
    using TTextOf = std::function<QString(const QString &AActionName)>;

    explicit TRibbonRules(TTextOf ATextOf) : FTextOf(std::move(ATextOf)) {}

    // The enabling rules of the frame's commands.
    TRibbonStates ActionsEnabled(const IAnalysisFrame &AFrame) const;
    // Per item of the chart ratio menu that carries a ratio (by name): enabled while it is valid.
    static QList<bool> ChartRatiosEnabled(const IAnalysisFrame &AFrame, const QStringList &ARatioNames);
    // "Others" and "Range values", the commands of the parameter dialogs.
    void ParameterCommands(const IAnalysisFrame &AFrame, TRibbonStates &AStates) const;
    // "Full update" and "Clear cache" of the update menu; AFrame may be null.
    TRibbonStates UpdateMenu(const IAnalysisFrame *AFrame) const;

    // "Round", the legend check box and the chart ratio.
    TRibbonStates FrameToggles(const IAnalysisFrame &AFrame) const;
    // The period presets, the comparison, the date edits and their markers and the
    // "Dates" button. AShown: what the edits show before this refresh writes them.
    TRibbonStates PeriodPart(const IAnalysisFrame &AFrame, const TPeriodEdits &AShown, bool ARibbonHidden) const;
    TRibbonStates BarsPart(const IAnalysisFrame &AFrame) const;
    TRibbonStates RobotPart(const IAnalysisFrame &AFrame) const;
    // The check marks of the chart's bar type and style.
    TRibbonStates ChartChecks(const IAnalysisFrame &AFrame) const;
    TRibbonStates ScoringRatios(const IAnalysisFrame &AFrame) const;

    // An error marker over a range whose start lies after its end, and over the base
    // range while comparing when a base date is empty.
    static TPeriodErrors ValidatePeriodEdits(const TPeriodEdits &AEdits, bool AIsComparePeriods);
    // Empty without a date column; else "start - end", and " vs base start - base end"
    // while comparing, in the short date format.
    static QString DatesText(const TFramePeriods &APeriods, bool AIsTimeUsed);
    // The toggle images: on 33, off 39.
    static int ToggleImage(bool AOn);

private:
    TTextOf FTextOf;
};
