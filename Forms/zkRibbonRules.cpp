/*
 * Turns the state of an analysis frame into ribbon states: which commands are enabled, checked or
 * visible, and their images, texts and dates. Each part of the ribbon has its own method, which
 * reads the frame and returns a fresh map keyed by command name, so no widget is touched here and
 * the parts can be computed separately. The name lists at the top double as lookup tables: several
 * are indexed by enum ordinals or fixed positions, so their order is part of the logic. Captions
 * of presets come from FTextOf, called with the command's name.
 */
#include "Forms/zkRibbonRules.h"

#include "Controls/dmMainUnit.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <cmath>

namespace RibbonCommands {

// The order must follow TComparePeriod from Previous on, because ComparePresetCommand uses the
// distance from Previous as the index: Previous itself gives entry 0, the value two further on
// gives acCompareCurWeekSameLastWeek. A name inserted in the middle shifts all later presets.
const QStringList ComparePresets = {"acComparePreviousPeriod",
                                    "acCompareCurDayYesterday",
                                    "acCompareCurWeekSameLastWeek",
                                    "acCompareLast2Weeks",
                                    "acCompareCurMonthSameLastMonth",
                                    "acCompareLast2Months",
                                    "acCompareCurYearSameLastYear",
                                    "acCompare28days",
                                    "acCompareSmart28"};

// Indexed in the same way by TPeriodFast, counted from Day, so a new enum value needs its name at
// the matching place.
const QStringList PeriodPresets = {"acDayRibbon", "acWeekRibbon",         "acMonthRibbon",         "acYearRibbon",
                                   "acWholeYear", "acPreviousWeekRibbon", "acPreviousMonthRibbon", "ac28daysRibbon",
                                   "acAllRibbon", "acTillTodayRibbon",    "acTillYesterdayRibbon", "acPlannedRibbon"};

// ChartChecks compares the position here with the ordinal of the frame's bar type; ordinal 0
// checks acAutomatic.
const QStringList ChartBarTypes = {"acAutomatic", "acDay", "acWeek", "acMonth", "acYear"};

// ChartStyleCommand picks from this list by literal position, so reordering it means changing that
// switch too.
const QStringList ChartStyles = {"acChartLine",  "acChartCompareLines", "acChartPie", "acChartCompareHistogram",
                                 "acChartMulti", "acChartMultiRatio"};

const QStringList ConversionPeriods = {"acBarsPeriodToday", "acBarsPeriodWeek", "acBarsPeriodMonth",
                                       "acBarsPeriodYear"};

const QStringList Robot = {"acRobotGood",       "acRobotBad",          "acRobotSatisfactory",
                           "acRobotUrgent",     "acRobotRecommended",  "acRobotOptional",
                           "acRobotReliabHigh", "acRobotReliabMedium", "acRobotReliabLow"};

} // namespace RibbonCommands

namespace {

using namespace RibbonCommands;

// The compare preset's command; empty for NoCompare and Custom.
QString ComparePresetCommand(TComparePeriod AValue)
{
    // Values before Previous give a negative index and fall out by the range check; Custom is
    // ruled out by name, whatever its ordinal.
    const int index = Ord(AValue) - Ord(TComparePeriod::Previous);
    return AValue == TComparePeriod::Custom || index < 0 || index >= ComparePresets.size() ? QString()
                                                                                           : ComparePresets[index];
}

// The period preset's command; empty for Custom.
QString PeriodPresetCommand(TPeriodFast AValue)
{
    // The range check is the only guard here. PeriodPart deals with Custom itself and doesn't pass
    // it on.
    const int index = Ord(AValue) - Ord(TPeriodFast::Day);
    return index < 0 || index >= PeriodPresets.size() ? QString() : PeriodPresets[index];
}

// A style without a command gives an empty name, which matches no entry in ChartChecks, so every
// style ends up unchecked.
QString ChartStyleCommand(TChartStyle AValue)
{
    switch (AValue) {
    case TChartStyle::Line:
        return ChartStyles[0];
    case TChartStyle::CompareLines:
        return ChartStyles[1];
    case TChartStyle::Pie:
        return ChartStyles[2];
    case TChartStyle::CompareHistogram:
        return ChartStyles[3];
    case TChartStyle::MultiLine:
        return ChartStyles[4];
    case TChartStyle::MultiRatio:
        return ChartStyles[5];
    default:
        return QString();
    }
}

// Dates as days: the edits hold no time of day.
qint64 Day(TDateTime AValue)
{
    // Floor and not a plain cast, which would round towards zero: 100.75 becomes 100 either way,
    // but -1.25 must become -2, not -1.
    return qint64(std::floor(AValue));
}

} // namespace

int TRibbonRules::ToggleImage(bool AOn)
{
    return AOn ? ImageIndex::On : ImageIndex::Off;
}

TRibbonStates TRibbonRules::ActionsEnabled(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    const bool periodColumn = AFrame.IsPeriodColumn();
    const bool timeUsed = AFrame.IsTimeUsed();
    states[QStringLiteral("acChartPie")].Enabled = !periodColumn;
    states[QStringLiteral("acChartMulti")].Enabled = !periodColumn;
    // The histogram needs both conditions: a column that isn't a period and data with time in use.
    states[QStringLiteral("acChartCompareHistogram")].Enabled = !periodColumn && timeUsed;
    ParameterCommands(AFrame, states);
    states[QStringLiteral("acSourceOptions")].Enabled = !AFrame.GetIsCRM();
    states[QStringLiteral("acLeadersInRed")].Checked = AFrame.LeadersInRed();
    states[QStringLiteral("acInvertSort")].Checked = AFrame.InvertSort();
    states[QStringLiteral("UIRibbonGroupWriteToCRM")].Visible = AFrame.RatingType() != TRatingType::None;
    // Both combo indexes are enum ordinals, so the items of the two boxes must stand in the order
    // of their enums.
    states[QStringLiteral("cbScoringType")].Index = Ord(AFrame.RatingType());
    states[QStringLiteral("cbEntityType")].Index = Ord(AFrame.EntityType());
    states[QStringLiteral("acChartCompareLines")].Enabled = AFrame.IsTrendValid();
    states[QStringLiteral("acChartLine")].Enabled = timeUsed;
    return states;
}

// Writes into the caller's map instead of returning one, so ActionsEnabled can merge these two
// entries into its own result.
void TRibbonRules::ParameterCommands(const IAnalysisFrame &AFrame, TRibbonStates &AStates) const
{
    AStates[QStringLiteral("acChgOthers")].Enabled = AFrame.HasVisibleSetParam();
    AStates[QStringLiteral("acRangeValues")].Enabled = AFrame.IsNumericParam();
}

// The result runs parallel to ARatioNames: same length, same order, one flag for each name.
QList<bool> TRibbonRules::ChartRatiosEnabled(const IAnalysisFrame &AFrame, const QStringList &ARatioNames)
{
    QList<bool> enabled;
    for (const QString &name : ARatioNames)
        enabled << AFrame.IsRatioValid(name);
    return enabled;
}

// The one method here that accepts a null frame; without a frame both commands are disabled, just
// as for a frame that isn't CRM.
TRibbonStates TRibbonRules::UpdateMenu(const IAnalysisFrame *AFrame) const
{
    TRibbonStates states;
    const bool crm = AFrame && AFrame->GetIsCRM();
    states[QStringLiteral("acFullUpdate")].Enabled = crm;
    states[QStringLiteral("acClearCache")].Enabled = crm;
    return states;
}

TRibbonStates TRibbonRules::FrameToggles(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    // Inverted: the image is On while the frame does not clear values.
    states[QStringLiteral("acRound")].Image = ToggleImage(!AFrame.ClearValues());
    // The check box and its command show the legend; the frame's switch hides it.
    const bool legend = !AFrame.HideLegend();
    states[QStringLiteral("chkHideLegend")].Checked = legend;
    states[QStringLiteral("acHideLegend")].Checked = legend;
    // Without a ratio name no entry for pbRates is made at all, rather than one with an empty
    // text.
    if (const QString ratio = AFrame.RatioName(); !ratio.isEmpty())
        states[QStringLiteral("pbRates")].Text = ratio;
    return states;
}

// The periods come from the frame; AShown, the dates the caller passes as shown in the edits,
// serves only to test whether the two periods adjoin.
TRibbonStates TRibbonRules::PeriodPart(const IAnalysisFrame &AFrame, const TPeriodEdits &AShown,
                                       bool ARibbonHidden) const
{
    TRibbonStates states;
    const TFramePeriods periods = AFrame.Periods();
    const bool comparing = periods.IsComparePeriods;

    QString caption;
    // Custom, Day and Week have captions of their own; the other values borrow the text of their
    // preset's command.
    switch (periods.PeriodFast) {
    case TPeriodFast::Custom:
        caption = GlobalStrings.Period;
        break;
    case TPeriodFast::Day:
        caption = GlobalStrings.Today;
        break;
    case TPeriodFast::Week:
        caption = GlobalStrings.Week;
        break;
    default:
        caption = FTextOf(PeriodPresetCommand(periods.PeriodFast));
        break;
    }
    states[QStringLiteral("pbPeriod")].Text = caption;

    states[QStringLiteral("acCompareRibbon")].Checked = comparing;
    // Stays unset when nothing below decides on a text, and then pbComparePeriods gets no entry.
    // Later assignments win: a preset's text replaces the one set for periods that don't adjoin.
    std::optional<QString> compareText;
    // Periods adjoin when the base ends the day before the current one starts: 99 and 100 pass, 98
    // and 100 give the custom text.
    if (Day(AShown.BaseTo) + 1 != Day(AShown.CurFrom))
        compareText = GlobalStrings.CustomPeriods;
    states[QStringLiteral("deBasePeriodFrom")].Enabled = comparing;
    states[QStringLiteral("deBasePeriodTo")].Enabled = comparing;
    states[QStringLiteral("acCompareRibbon")].Image = ToggleImage(comparing);

    // All presets are cleared first, so at most one is checked afterwards and the previous choice
    // can't linger. Custom and no comparison leave them all unchecked.
    for (const QString &name : ComparePresets)
        states[name].Checked = false;
    if (periods.ComparePeriod == TComparePeriod::Custom) {
        compareText = GlobalStrings.CustomPeriods;
    } else if (const QString command = ComparePresetCommand(periods.ComparePeriod); !command.isEmpty()) {
        states[command].Checked = true;
        compareText = FTextOf(command);
    }
    if (compareText)
        states[QStringLiteral("pbComparePeriods")].Text = *compareText;

    for (const QString &name : PeriodPresets)
        states[name].Checked = false;
    // Only these five values check a command. Any other preset still shows its caption on
    // pbPeriod, but no command is marked for it.
    switch (periods.PeriodFast) {
    case TPeriodFast::Day:
    case TPeriodFast::Week:
    case TPeriodFast::Month:
    case TPeriodFast::Year:
    case TPeriodFast::All:
        states[PeriodPresetCommand(periods.PeriodFast)].Checked = true;
        break;
    default:
        break;
    }

    states[QStringLiteral("deCurPeriodFrom")].Date = periods.CurFrom;
    states[QStringLiteral("deCurPeriodTo")].Date = periods.CurTo;
    const bool timeUsed = AFrame.IsTimeUsed();
    states[QStringLiteral("uiDates")].Text = DatesText(periods, timeUsed);
    // The text stands in for the date edits, so it appears only while the ribbon is hidden, and
    // only if time is used.
    states[QStringLiteral("uiDates")].Visible = ARibbonHidden && timeUsed;
    // An edit of date 0 stays empty.
    states[QStringLiteral("deBasePeriodFrom")].Date = periods.BaseFrom;
    states[QStringLiteral("deBasePeriodTo")].Date = periods.BaseTo;

    // Judges the frame's periods, the same dates just put into the edits, and not AShown.
    const TPeriodErrors errors =
        ValidatePeriodEdits({periods.BaseFrom, periods.BaseTo, periods.CurFrom, periods.CurTo}, comparing);
    states[QStringLiteral("recCurError")].Visible = errors.Current;
    states[QStringLiteral("recBaseError")].Visible = errors.Base;
    return states;
}

TPeriodErrors TRibbonRules::ValidatePeriodEdits(const TPeriodEdits &AEdits, bool AIsComparePeriods)
{
    TPeriodErrors errors;
    errors.Current = Day(AEdits.CurFrom) > Day(AEdits.CurTo);
    errors.Base =
        AIsComparePeriods && (AEdits.BaseFrom == 0 || AEdits.BaseTo == 0 || Day(AEdits.BaseFrom) > Day(AEdits.BaseTo));
    return errors;
}

// Gives "from - to", with " vs from - to" of the base period added while comparing; empty when
// time isn't used.
QString TRibbonRules::DatesText(const TFramePeriods &APeriods, bool AIsTimeUsed)
{
    if (!AIsTimeUsed)
        return QString();
    QString text = DateToStr(APeriods.CurFrom) + QStringLiteral(" - ") + DateToStr(APeriods.CurTo);
    if (APeriods.IsComparePeriods)
        text +=
            QStringLiteral(" vs ") + DateToStr(APeriods.BaseFrom) + QStringLiteral(" - ") + DateToStr(APeriods.BaseTo);
    return text;
}

TRibbonStates TRibbonRules::BarsPart(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    const TFrameBars bars = AFrame.Bars();
    // The reference is finished with before the next lookup in states, because inserting another
    // entry may move existing ones in some containers. Keep that order when adding entries.
    TCommandState &show = states[QStringLiteral("acBarOnOff")];
    show.Checked = bars.IsBars;
    show.Image = ToggleImage(bars.IsBars);
    // The text names what the next click does, so it reads Hide while the bars are shown.
    show.Text = bars.IsBars ? GlobalStrings.Hide : GlobalStrings.Show;

    // Any ratio other than brSum counts as the count.
    const QString ratio =
        bars.BarsRatio == TBarsRatio::brSum ? QStringLiteral("acBarsSum") : QStringLiteral("acBarsCount");
    const QString share = bars.IsBarsShare ? QStringLiteral("acBarsShare") : QStringLiteral("acBarsAlloc");
    // Two independent pairs, sum or count and share or allocation. All four are cleared and then
    // one of each pair is checked, so exactly two are on.
    for (const char *name : {"acBarsSum", "acBarsCount", "acBarsShare", "acBarsAlloc"})
        states[QLatin1String(name)].Checked = false;
    states[ratio].Checked = true;
    states[share].Checked = true;
    states[QStringLiteral("pbBarsRatio")].Text = FTextOf(ratio);
    states[QStringLiteral("pbBarsShareAlloc")].Text = FTextOf(share);
    // Choosing between sum and count needs money in the data as well as visible bars; the share
    // choice needs only the bars. Both captions are set even while disabled.
    states[QStringLiteral("pbBarsRatio")].Enabled = bars.IsBars && bars.IsMoneyUsed;
    states[QStringLiteral("pbBarsShareAlloc")].Enabled = bars.IsBars;
    return states;
}

TRibbonStates TRibbonRules::RobotPart(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    const TRobotSets sets = AFrame.RobotSets();
    // These commands show their state by image, not by a check. Membership is tested for each one
    // separately, so several of a group can be On together, and an empty set turns its whole group
    // Off.
    const auto image = [&states](const char *AName, bool AIn) {
        states[QLatin1String(AName)].Image = ToggleImage(AIn);
    };
    image("acRobotUrgent", sets.Priorities.Contains(TPriorityType::ptUrgent));
    image("acRobotRecommended", sets.Priorities.Contains(TPriorityType::ptRecommended));
    image("acRobotOptional", sets.Priorities.Contains(TPriorityType::ptOptional));
    image("acRobotGood", sets.Marks.Contains(TMarkType::mtGood));
    image("acRobotSatisfactory", sets.Marks.Contains(TMarkType::mtSatisfactory));
    image("acRobotBad", sets.Marks.Contains(TMarkType::mtBad));
    image("acRobotReliabHigh", sets.Reliabilities.Contains(TReliabilityType::rlHigh));
    image("acRobotReliabMedium", sets.Reliabilities.Contains(TReliabilityType::rlMedium));
    image("acRobotReliabLow", sets.Reliabilities.Contains(TReliabilityType::rlLow));
    return states;
}

TRibbonStates TRibbonRules::ChartChecks(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    // An ordinal beyond the list matches no position and leaves every bar type unchecked.
    const int barType = Ord(AFrame.BarType());
    for (int i = 0; i < ChartBarTypes.size(); ++i)
        states[ChartBarTypes[i]].Checked = i == barType;
    const QString style = ChartStyleCommand(AFrame.DrawChartStyle());
    for (const QString &name : ChartStyles)
        states[name].Checked = name == style;
    return states;
}

TRibbonStates TRibbonRules::ScoringRatios(const IAnalysisFrame &AFrame) const
{
    TRibbonStates states;
    const QStringList names = AFrame.ConversionRatioNames();
    const QString selected = AFrame.RatioScoringName();
    TCommandState &combo = states[QStringLiteral("cbScoringRatio")];
    combo.Items = names;
    // The index is -1, no selection, both for an empty name and for a name missing from the list,
    // since indexOf returns -1 too. Otherwise it is a valid position in Items, which come from the
    // same list.
    combo.Index = selected.isEmpty() ? -1 : int(names.indexOf(selected));
    return states;
}
