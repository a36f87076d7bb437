/*
 * Puts the main window's ribbon in front of fake document frames and checks both directions of
 * their traffic: what the ribbon shows of a frame, and what its commands ask of one. A test calls
 * Open() first, adds frames, sets their fields, then calls UpdateActionsEnabled for the enabling
 * rules or DoUpdateValues for the refresh, and reads actions and widgets back by object name.
 * Calls that reach a frame arrive in the shared FrameLog as "file:operation", and the fake editor
 * writes there too, so the order between the two can be compared. The log keeps growing, so a test
 * clears it just before the step it checks.
 */
#include "ShellFixture.h"

#include "Controls/zkDateEdit.h"
#include "Forms/zkRibbonRules.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Text/zkFormat.h"
#include "Kernel/KernelFin.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileOpenEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>

#include <tuple>

namespace {

TDateTime Day(int AYear, int AMonth, int ADay)
{
    // Goes through QDate, so the three parts must form a real calendar day; 29 February is usable
    // in these tests because 2024 is a leap year.
    return FromQDate(QDate(AYear, AMonth, ADay));
}

// Everything a refresh may write, to see that nothing changed.
QStringList RibbonSnapshot(const TMainForm &AWindow)
{
    // Two snapshots are compared as plain string lists, so a change in one flag, caption or date
    // makes them differ, and the failure message prints the lines.
    QStringList lines;
    // Takes the actions owned by the window itself. Items that a menu creates for itself, such as
    // the ratio items added to pmRates, belong to that menu and stay out.
    for (const QAction *a : AWindow.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        lines << QStringLiteral("%1 %2%3%4 %5 %6")
                     .arg(a->objectName())
                     .arg(a->isEnabled())
                     .arg(a->isChecked())
                     .arg(a->isVisible())
                     .arg(a->text())
                     .arg(a->property("ImageIndex").toInt());
    // Searches at any depth. A widget without an object name could not be told apart in the
    // output, so it is skipped.
    for (const QWidget *w : AWindow.findChildren<QWidget *>()) {
        if (w->objectName().isEmpty())
            continue;
        // isHidden() reads the widget's own flag, which has a meaning even while the window is not
        // on screen; isVisible() would be false for the whole ribbon then.
        QString line = QStringLiteral("%1 %2%3").arg(w->objectName()).arg(w->isEnabled()).arg(w->isHidden());
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            line += button->text() + QString::number(button->isChecked());
        // Index and count catch a new selection and a refilled list of another length; a list
        // refilled with other texts but the same length and index reads the same.
        if (const auto *combo = qobject_cast<const QComboBox *>(w))
            line += QString::number(combo->currentIndex()) + QString::number(combo->count());
        if (const auto *edit = qobject_cast<const TDateEditEmpty *>(w))
            line += edit->text();
        lines << line;
    }
    return lines;
}

// Adds short lookups by object name to the shell fixture. They go through Window, so Open() has to
// run before the first of them.
class RibbonTest : public ShellFixture
{
protected:
    TMainForm &Open()
    {
        TMainForm &window = OpenWindow();
        // Fixes the menu state, so that a test does not depend on the one the window starts with.
        // The test of the dates button switches it the other way.
        window.SetHideMenu(false);
        return window;
    }

    QAction *A(const char *AName) const { return Window->Action(QLatin1String(AName)); }
    template <class T = QWidget>
    T *W(const char *AName) const
    {
        // Searches the whole widget tree. The result is null when the name is missing and also
        // when the widget of that name is not a T, so a wrong template argument looks like a
        // missing widget.
        return Window->findChild<T *>(QLatin1String(AName));
    }
    // The image number is kept as a dynamic property of the action; an action without that
    // property reads as 0 here.
    int ImageOf(const char *AAction) const { return A(AAction)->property("ImageIndex").toInt(); }
    TDateEditEmpty *Edit(const char *AName) const { return W<TDateEditEmpty>(AName); }
};

// --- The command table ---

struct TCommandRow
{
    const char *Name;
    const char *Text;
    const char *Shortcut;
};

TEST_F(RibbonTest, CommandsCarryTheirTextsAndShortcuts)
{
    Open();
    const TCommandRow rows[] = {
        {"acHelp", "Help", "F1"},
        {"acClose", "Exit", "F2"},
        {"acOpen", "Open", "Ctrl+O"},
        {"acSave", "Save", "Ctrl+S"},
        {"acUpdate", "Update", "Ctrl+R"},
        {"acCopyGrid", "Copy grid", "Ctrl+Shift+C"},
        {"acCopyProperties", "Copy properties", "Ctrl+Alt+C"},
        {"acCopyCell", "Copy selected cell", "Ctrl+Insert"},
        {"acCopyChartHint", "acCopyChartHint", "Ctrl+H"},
        {"acDashboard", "Dashboard", "F7"},
        {"acCopyChart", "Copy chart", ""},
        {"acHideColumn", "Hide column", ""},
        {"acAddFilter", "Temporary filter", ""},
        {"acFilterFromRatio", "Filter from ratio", ""},
        {"acRangeValues", "Range values", ""},
        {"acChgOthers", "Others", ""},
        {"acAddToScoring", "Add to scoring", ""},
        {"acAddToRating", "Add to rating", ""},
        {"acReportInExcel", "Report in Excel", ""},
        {"acReportInWord", "Report In Word", ""},
        {"acFiltersRatios", "Filters, ratios", ""},
        {"acOptionsViews", "Options", ""},
        {"acColorsIF", "Colors and IF settings", ""},
        {"acRobotGood", "Good", ""},
        {"acRobotBad", "Bad", ""},
        {"acRobotSatisfactory", "Satisfactory", ""},
        {"acRobotUrgent", "Urgent", ""},
        {"acRobotRecommended", "Recommended", ""},
        {"acRobotOptional", "Optional", ""},
        {"acRobotReliabHigh", "High", ""},
        {"acRobotReliabMedium", "Medium", ""},
        {"acRobotReliabLow", "Low", ""},
        {"acBarsPeriodToday", "Today", ""},
        {"acBarsPeriodWeek", "Current week", ""},
        {"acBarsPeriodMonth", "Current month", ""},
        {"acBarsPeriodYear", "Current year", ""},
    };
    for (const TCommandRow &row : rows) {
        QAction *action = A(row.Name);
        // Stops at a missing command, because the checks below dereference it; the streamed name
        // tells which row it was.
        ASSERT_NE(action, nullptr) << row.Name;
        EXPECT_EQ(action->text(), QLatin1String(row.Text)) << row.Name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(row.Shortcut))) << row.Name;
        EXPECT_FALSE(action->icon().isNull()) << row.Name;
    }
    // The button is hidden although its four period commands are in the table above. They still
    // work when triggered, which TheHiddenPeriodCommandsOnlyStoreThePreset relies on.
    EXPECT_TRUE(W("pbBarsPeriod")->isHidden());
}

TEST_F(RibbonTest, EachCheckSetChecksAtMostOneCommand)
{
    Open();
    using namespace RibbonCommands;
    // The sizes are pinned, so a preset added to or dropped from either list has to be changed
    // here as well.
    EXPECT_EQ(ComparePresets.size(), 9);
    EXPECT_EQ(PeriodPresets.size(), 12);
    for (const QStringList *set : {&ComparePresets, &PeriodPresets, &ChartBarTypes, &ChartStyles}) {
        // The first command's group stands for the whole set; the loop below then requires the
        // other members to share that same group object.
        QActionGroup *group = Window->Action(set->first())->actionGroup();
        ASSERT_NE(group, nullptr) << set->first().toStdString();
        for (const QString &name : *set) {
            QAction *action = Window->Action(name);
            ASSERT_NE(action, nullptr) << name.toStdString();
            EXPECT_TRUE(action->isCheckable()) << name.toStdString();
            EXPECT_EQ(action->actionGroup(), group) << name.toStdString();
        }
        // Checking the last command has to uncheck the first. Unchecking the last must then leave
        // nothing checked: at most one, not exactly one. The refresh needs this for presets
        // without a command, such as TPeriodFast::Custom. The steps need a set of at least two
        // names.
        Window->Action(set->first())->setChecked(true);
        Window->Action(set->last())->setChecked(true);
        EXPECT_FALSE(Window->Action(set->first())->isChecked()) << set->first().toStdString();
        Window->Action(set->last())->setChecked(false);
        EXPECT_EQ(group->checkedAction(), nullptr);
    }
    for (const char *toggle : {"acChangeColumsRows", "acRound"})
        EXPECT_TRUE(A(toggle)->isCheckable()) << toggle;
}

// --- Forwarding commands ---

TEST_F(RibbonTest, ForwardingCommandsReachTheCurrentFrameOrSayThereIsNone)
{
    Open();
    // The action to trigger and the operation the fake frame logs for it. The second text is
    // compared letter for letter, so it has to be spelled exactly as the frame writes it.
    const std::pair<const char *, const char *> commands[] = {
        {"acCopyChart", "CopyChart"},
        {"acCopyGrid", "CopyActiveGrid"},
        {"acCopyCell", "CopyCell"},
        {"acCopyProperties", "CopyPropertiesGrid"},
        {"acCopyChartHint", "CopyChartHint"},
        {"acHideColumn", "HideActiveColumn"},
        {"acAddFilter", "SetTemporaryFilter"},
        {"acFilterFromRatio", "DoFilterFromRatio"},
        {"acRangeValues", "ShowManualDiv"},
        {"acChgOthers", "ShowVisibleSet"},
        {"acAddToScoring", "AddToScoring"},
        {"acAddToRating", "AddToRating"},
        {"acReportInExcel", "CreareReportToExcel"},
        {"acReportInWord", "CreateReportToWord"},
        {"acClearCache", "ClearCache"},
        {"acFullUpdate", "FullUpdate"},
    };
    // No frame exists yet, so each of the 16 commands must answer with one message. trigger() does
    // nothing on a disabled action, so the count also requires all 16 to be enabled at this point.
    for (const auto &[action, operation] : commands)
        A(action)->trigger();
    EXPECT_EQ(Ui.Texts("message").size(), std::size(commands));
    EXPECT_EQ(Ui.Texts("message").first(), GlobalStrings.NoDocumentSelected);

    // Two frames are open and the one added last is in front. A command that reached Other.csv as
    // well would add a second log line and fail the comparison below.
    AddFrame(QStringLiteral("Other.csv"));
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // "Range values" is enabled for a numeric parameter only, "Others" for a column concerned.
    frame->NumericParam = true;
    frame->VisibleSetParam = true;
    // Needed after setting the two fields: an action left disabled would swallow its trigger() and
    // the log would stay empty.
    Window->UpdateActionsEnabled();
    for (const auto &[action, operation] : commands) {
        FrameLog.clear();
        A(action)->trigger();
        // Compares the whole log, so the command must make exactly one call on the frame and no
        // others beside it.
        EXPECT_EQ(FrameLog, QStringList{QStringLiteral("Sales.csv:") + QLatin1String(operation)}) << action;
    }
}

// --- Enabling ---

struct TEnablingCase
{
    // These five are written to the frame; the seven below are the enabled states expected for
    // them. The rows are filled by position, so a new member needs a value at the same place in
    // each row.
    bool PeriodColumn, TimeUsed, NumericParam, Crm, TrendValid;
    // Pie, Multi, Histogram, Range values, Source options, Compare lines, Line.
    bool Pie, Multi, Histogram, Range, Source, CompareLines, Line;
};

TEST_F(RibbonTest, EnablingFollowsTheFrameInFront)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // The rows fit these rules: pie and multi need no period column, histogram needs that and a
    // date column, line needs a date column, range values a numeric parameter, source options a
    // document that is not CRM, compare lines a valid trend. In the fourth row time is used
    // without a period column, so histogram and line are on, while the invalid trend turns compare
    // lines off.
    const TEnablingCase cases[] = {
        {false, true, true, false, true, true, true, true, true, true, true, true},
        // A period column: no pie, no multi-series, no histogram.
        {true, true, true, false, true, false, false, false, true, true, true, true},
        // No date column: no histogram, no line.
        {false, false, true, false, false, true, true, false, true, true, false, false},
        {false, true, false, true, false, true, true, true, false, false, false, true},
        {true, false, false, true, true, false, false, false, false, false, true, false},
    };
    for (const TEnablingCase &c : cases) {
        // One frame serves all rows, so each input is written for each row; a field left out would
        // keep the value of the row before.
        frame->PeriodColumn = c.PeriodColumn;
        frame->TimeUsed = c.TimeUsed;
        frame->NumericParam = c.NumericParam;
        frame->IsCrm = c.Crm;
        frame->TrendValid = c.TrendValid;
        Window->UpdateActionsEnabled();
        const std::tuple<const char *, bool> expected[] = {
            {"acChartPie", c.Pie},      {"acChartMulti", c.Multi},     {"acChartCompareHistogram", c.Histogram},
            {"acRangeValues", c.Range}, {"acSourceOptions", c.Source}, {"acChartCompareLines", c.CompareLines},
            {"acChartLine", c.Line},
        };
        for (const auto &[name, enabled] : expected)
            EXPECT_EQ(A(name)->isEnabled(), enabled)
                << name << " for period " << c.PeriodColumn << " time " << c.TimeUsed << " numeric " << c.NumericParam
                << " crm " << c.Crm << " trend " << c.TrendValid;
    }
}

TEST_F(RibbonTest, ChecksAndTheRatingGroupFollowTheFrame)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Deals.qrd"), true);
    QWidget *group = W("UIRibbonGroupWriteToCRM");
    // The middle row has no rating, so the CRM group goes from shown to hidden and back to shown.
    // That checks both directions of the change and not just the first state.
    const struct
    {
        bool Leaders, Inverted;
        TRatingType Rating;
        TEntityType Entity;
    } cases[] = {{true, false, TRatingType::SCORING, TEntityType::DEAL},
                 {false, true, TRatingType::None, TEntityType::None},
                 {false, false, TRatingType::ABC, TEntityType::COMPANY}};
    for (const auto &c : cases) {
        frame->Leaders = c.Leaders;
        frame->Inverted = c.Inverted;
        frame->Rating = c.Rating;
        frame->Entity = c.Entity;
        Window->UpdateActionsEnabled();
        EXPECT_EQ(A("acLeadersInRed")->isChecked(), c.Leaders);
        EXPECT_EQ(A("acInvertSort")->isChecked(), c.Inverted);
        EXPECT_EQ(!group->isHidden(), c.Rating != TRatingType::None) << EnumName(c.Rating).toStdString();
        // Both combo boxes are set by the ordinal of the enum value, so their items must stay in
        // the order of TRatingType and TEntityType. Reordering either side alone would select the
        // wrong entry.
        EXPECT_EQ(W<QComboBox>("cbScoringType")->currentIndex(), Ord(c.Rating));
        EXPECT_EQ(W<QComboBox>("cbEntityType")->currentIndex(), Ord(c.Entity));
    }
}

TEST_F(RibbonTest, ChartRatioItemsAreEnabledWhileTheirRatioIsValid)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // The refresh has to walk the items of this menu as it finds them, so the test fills it by
    // hand. The ratio belonging to an item is stored in the item's data; "More..." gets none.
    QMenu *rates = Window->Menu(QStringLiteral("pmRates"));
    QAction *sum = rates->addAction(QStringLiteral("Sum"));
    sum->setData(QStringLiteral("Sum"));
    QAction *margin = rates->addAction(QStringLiteral("Margin"));
    margin->setData(QStringLiteral("Margin"));
    QAction *plain = rates->addAction(QStringLiteral("More..."));
    plain->setEnabled(false);
    // Just "Sum" is valid: its item stays enabled, and "Margin", enabled when it was added, has to
    // be switched off.
    frame->ValidRatios = {QStringLiteral("Sum")};
    Window->UpdateActionsEnabled();
    EXPECT_TRUE(sum->isEnabled());
    EXPECT_FALSE(margin->isEnabled());
    // An item without a ratio is not the rule's.
    EXPECT_FALSE(plain->isEnabled());
}

TEST_F(RibbonTest, WithoutAFrameNothingChanges)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // Gives the ribbon a state worth losing: with a period column the pie command is disabled, and
    // with a rating the CRM group is shown.
    frame->PeriodColumn = true;
    frame->Rating = TRatingType::QUALITY;
    Window->UpdateActionsEnabled();
    // The frame stays open but is no longer in front, so the window has no current frame from here
    // on.
    Window->AnalyzeTabs()->setCurrentWidget(Window->StarterTab());
    const QStringList before = RibbonSnapshot(*Window);
    // Both fields are turned back before the second call. If the window still read the frame
    // behind the starter tab, pie would be enabled and the CRM group hidden, and the snapshots
    // would differ.
    frame->PeriodColumn = false;
    frame->Rating = TRatingType::None;
    Window->UpdateActionsEnabled();
    // A null frame must be accepted here and leave the period part as it is.
    Window->RefreshPeriodPart(nullptr);
    EXPECT_EQ(RibbonSnapshot(*Window), before);
}

TEST_F(RibbonTest, TheUpdateMenuOffersFullUpdateAndClearCacheForCrmDocumentsOnly)
{
    Open();
    QMenu *menu = Window->Menu(QStringLiteral("pmUpdate"));
    // Emitting the signal by hand runs the menu's preparation without opening a popup. The two
    // commands are worked out at this moment, which is why the signal is emitted again after each
    // change below.
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(A("acFullUpdate")->isEnabled());
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    Q_EMIT menu->aboutToShow();
    EXPECT_FALSE(A("acFullUpdate")->isEnabled());
    EXPECT_FALSE(A("acClearCache")->isEnabled());
    EXPECT_TRUE(A("acUpdate")->isEnabled());
    // No call to UpdateActionsEnabled follows: opening the menu alone has to pick up the new
    // value.
    frame->IsCrm = true;
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(A("acFullUpdate")->isEnabled());
    EXPECT_TRUE(A("acClearCache")->isEnabled());
}

TEST_F(RibbonTest, TheDataAndRatiosMenusPrepareTheirCommands)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    frame->RatioUnderMouse = QStringLiteral("Margin");
    FrameLog.clear();
    // Opening the data menu makes the frame focus its data grid, and that is the one call it may
    // cause.
    Q_EMIT Window->Menu(QStringLiteral("pmData"))->aboutToShow();
    EXPECT_EQ(FrameLog, QStringList{"Sales.csv:FocusDataGrid"});
    // Opening this menu stores the ratio under the mouse in the window. "Colors and IF settings"
    // later hands that ratio to the editor, see ColorsAndIfOpenWithTheRatioUnderTheMouse.
    Q_EMIT Window->Menu(QStringLiteral("pmFastPivot"))->aboutToShow();
    EXPECT_EQ(Window->SelectedRatioName(), QStringLiteral("Margin"));
}

// --- The refresh ---

TEST_F(RibbonTest, ThePeriodButtonNamesThePeriodPreset)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    const struct
    {
        TPeriodFast Preset;
        const char *Caption;
        const char *Checked; // the period command checked, or none
    } cases[] = {
        {TPeriodFast::Custom, "Period", nullptr},
        {TPeriodFast::Day, "Today", "acDayRibbon"},
        {TPeriodFast::Week, "Week", "acWeekRibbon"},
        {TPeriodFast::Month, "Month", "acMonthRibbon"},
        {TPeriodFast::Year, "Year", "acYearRibbon"},
        {TPeriodFast::WholeYear, "Whole year", nullptr},
        {TPeriodFast::PreviousMonth, "Previous month", nullptr},
        {TPeriodFast::Days28, "Last 28 days", nullptr},
        {TPeriodFast::All, "All", "acAllRibbon"},
        {TPeriodFast::AllTillYesterday, "All till yesterday", nullptr},
        {TPeriodFast::Planned, "Planned", nullptr},
    };
    // The rows run on one window, so a check from the row before has to go away: WholeYear follows
    // Year, and acYearRibbon must no longer be checked.
    for (const auto &c : cases) {
        frame->PeriodValues.PeriodFast = c.Preset;
        Window->DoUpdateValues(frame);
        EXPECT_EQ(W<QToolButton>("pbPeriod")->text(), QLatin1String(c.Caption)) << c.Caption;
        QAction *checked = A("acDayRibbon")->actionGroup()->checkedAction();
        // A null name in the table turns into an empty string, which equals the one used when no
        // command of the group is checked.
        EXPECT_EQ(checked ? checked->objectName() : QString(), QLatin1String(c.Checked)) << c.Caption;
    }
}

TEST_F(RibbonTest, TheComparePresetIsCheckedAndNamedOnItsButton)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // Base and current period meet, so the edits do not make the periods custom.
    frame->PeriodValues = {TPeriodFast::Custom, TComparePeriod::NoCompare, true, Day(2024, 3, 1), Day(2024, 3, 31),
                           Day(2024, 2, 1),     Day(2024, 2, 29)};
    // Writes the dates first, so the loop below changes nothing but the compare preset. The base
    // period ends on 29 February and the current one starts on 1 March, so there is no gap between
    // them.
    Window->DoUpdateValues(frame);
    QToolButton *button = W<QToolButton>("pbComparePeriods");
    const struct
    {
        TComparePeriod Preset;
        const char *Checked;
        const char *Text;
    } cases[] = {
        {TComparePeriod::Previous, "acComparePreviousPeriod", "To previous period"},
        {TComparePeriod::Day, "acCompareCurDayYesterday", "Current day to previous day"},
        {TComparePeriod::Month, "acCompareCurMonthSameLastMonth", "Current month to the same days of previous month"},
        {TComparePeriod::days28, "acCompare28days", "Last 28 days to previous 28 days"},
        {TComparePeriod::Smart28, "acCompareSmart28", "Smart: 28/364"},
        {TComparePeriod::Custom, nullptr, "Custom periods"},
        {TComparePeriod::Year, "acCompareCurYearSameLastYear", "Current year to the same days of previous year"},
        // Leaves the text of the refresh before, and nothing checked.
        {TComparePeriod::NoCompare, nullptr, "Current year to the same days of previous year"},
    };
    // The order of the rows matters. NoCompare leaves the button text alone, so the last row
    // expects the text of the Year row directly before it; a row put between them would change
    // what it expects.
    for (const auto &c : cases) {
        frame->PeriodValues.ComparePeriod = c.Preset;
        Window->DoUpdateValues(frame);
        QAction *checked = A("acCompareSmart28")->actionGroup()->checkedAction();
        EXPECT_EQ(checked ? checked->objectName() : QString(), QLatin1String(c.Checked)) << c.Text;
        EXPECT_EQ(button->text(), QLatin1String(c.Text));
    }
    // Periods that do not meet read as custom at the next refresh.
    frame->PeriodValues.BaseTo = Day(2024, 2, 20);
    // With the base ending on 20 February, the days from 21 to 29 February are left uncovered. The
    // answer lags by one refresh: this one still shows the text of the Year row, and the second
    // one names the periods custom.
    Window->DoUpdateValues(frame);
    EXPECT_EQ(button->text(), QStringLiteral("Current year to the same days of previous year"));
    Window->DoUpdateValues(frame);
    EXPECT_EQ(button->text(), GlobalStrings.CustomPeriods);
}

TEST_F(RibbonTest, BaseEditsAreEmptyForNoBasePeriodAndEnabledOnlyWhileComparing)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    frame->TimeUsed = true;
    // The values are the period preset, the compare preset, whether periods are compared, the
    // current period from and to, then the base period from and to. A date of 0 stands for no
    // date, so the base edits must come out empty.
    frame->PeriodValues = {
        TPeriodFast::Month, TComparePeriod::NoCompare, false, Day(2024, 3, 1), Day(2024, 3, 31), 0, 0};
    Window->DoUpdateValues(frame);
    for (const char *name : {"deBasePeriodFrom", "deBasePeriodTo"}) {
        EXPECT_TRUE(Edit(name)->text().isEmpty()) << name;
        EXPECT_FALSE(Edit(name)->isEnabled()) << name;
    }
    EXPECT_EQ(Edit("deCurPeriodFrom")->text(), DateToStr(Day(2024, 3, 1)));
    EXPECT_EQ(Edit("deCurPeriodTo")->Date(), Day(2024, 3, 31));
    EXPECT_FALSE(A("acCompareRibbon")->isChecked());
    EXPECT_EQ(ImageOf("acCompareRibbon"), ImageIndex::Off);
    // A missing base period is no error as long as nothing is compared; the same empty dates are
    // marked once comparing is switched on below.
    EXPECT_TRUE(W("recBaseError")->isHidden());

    // Comparing without a base period marks the base pair.
    frame->PeriodValues.IsComparePeriods = true;
    Window->DoUpdateValues(frame);
    EXPECT_TRUE(Edit("deBasePeriodFrom")->isEnabled());
    EXPECT_TRUE(A("acCompareRibbon")->isChecked());
    EXPECT_EQ(ImageOf("acCompareRibbon"), ImageIndex::On);
    EXPECT_FALSE(W("recBaseError")->isHidden());
    EXPECT_TRUE(W("recCurError")->isHidden());

    // The base period is now complete, which clears its mark. The current period, in turn, runs
    // from 1 March back to 1 February, and an end before the start marks the current pair.
    frame->PeriodValues.BaseFrom = Day(2024, 2, 1);
    frame->PeriodValues.BaseTo = Day(2024, 2, 29);
    frame->PeriodValues.CurTo = Day(2024, 2, 1);
    Window->DoUpdateValues(frame);
    EXPECT_EQ(Edit("deBasePeriodTo")->text(), DateToStr(Day(2024, 2, 29)));
    EXPECT_TRUE(W("recBaseError")->isHidden());
    EXPECT_FALSE(W("recCurError")->isHidden());
}

TEST_F(RibbonTest, TheDatesButtonShowsThePeriodsInTheShortDateFormat)
{
    Open();
    // The format settings are shared by the whole process, so a copy is kept and put back in the
    // last line. Use EXPECT in between: a failed ASSERT would return before the settings are
    // restored.
    const TFormatSettings saved = FormatSettings();
    // Format and separator are both set, so that the texts expected below do not depend on the
    // regional settings of the machine.
    FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    FormatSettings().DateSeparator = QLatin1Char('/');
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    frame->TimeUsed = true;
    frame->PeriodValues = {TPeriodFast::Custom, TComparePeriod::NoCompare, false,           Day(2024, 3, 1),
                           Day(2024, 3, 31),    Day(2024, 2, 1),           Day(2024, 2, 29)};
    // The button is checked with the menu hidden and the window shown. isVisible() needs the
    // window itself on screen, so without show() it would be false whatever the refresh did.
    Window->SetHideMenu(true);
    Window->show();
    Window->DoUpdateValues(frame);
    QToolButton *dates = W<QToolButton>("uiDates");
    EXPECT_EQ(dates->text(), QStringLiteral("01/03/2024 - 31/03/2024"));
    EXPECT_TRUE(dates->isVisible());
    frame->PeriodValues.IsComparePeriods = true;
    Window->DoUpdateValues(frame);
    // The current period comes first and the base period after "vs"; the base dates were set from
    // the start but appear only once periods are compared.
    EXPECT_EQ(dates->text(), QStringLiteral("01/03/2024 - 31/03/2024 vs 01/02/2024 - 29/02/2024"));

    // No date column: empty and hidden.
    frame->TimeUsed = false;
    Window->DoUpdateValues(frame);
    EXPECT_TRUE(dates->text().isEmpty());
    EXPECT_FALSE(dates->isVisible());
    FormatSettings() = saved;
}

TEST_F(RibbonTest, TheBarsShowTheirSettings)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    const struct
    {
        TFrameBars Bars;
        const char *ShowText;
        const char *RatioText, *ShareText;
        bool RatioEnabled, ShareEnabled;
    } cases[] = {
        {{true, false, TBarsRatio::brCount, true}, "Hide", "Count", "Share", false, true},
        {{true, true, TBarsRatio::brSum, false}, "Hide", "Sum", "Allocation", true, true},
        {{false, true, TBarsRatio::brSum, true}, "Show", "Sum", "Share", false, false},
    };
    // The share button is enabled with the bars, the ratio button needs the second flag as well.
    // Row one has bars but not that flag, so ratio is off and share on; row three has the flag but
    // no bars, so both are off.
    for (const auto &c : cases) {
        frame->BarValues = c.Bars;
        Window->DoUpdateValues(frame);
        EXPECT_EQ(A("acBarOnOff")->isChecked(), c.Bars.IsBars);
        // The caption names what a click would do, not the present state: "Hide" while the bars
        // are shown, "Show" while they are not.
        EXPECT_EQ(A("acBarOnOff")->text(), QLatin1String(c.ShowText));
        EXPECT_EQ(ImageOf("acBarOnOff"), c.Bars.IsBars ? ImageIndex::On : ImageIndex::Off);
        EXPECT_EQ(A("acBarsSum")->isChecked(), c.Bars.BarsRatio == TBarsRatio::brSum);
        EXPECT_EQ(A("acBarsCount")->isChecked(), c.Bars.BarsRatio == TBarsRatio::brCount);
        // Share and allocation come from one flag, so one of the two commands is checked and the
        // other is not.
        EXPECT_EQ(A("acBarsShare")->isChecked(), c.Bars.IsBarsShare);
        EXPECT_EQ(A("acBarsAlloc")->isChecked(), !c.Bars.IsBarsShare);
        EXPECT_EQ(W<QToolButton>("pbBarsRatio")->text(), QLatin1String(c.RatioText));
        EXPECT_EQ(W<QToolButton>("pbBarsShareAlloc")->text(), QLatin1String(c.ShareText));
        EXPECT_EQ(W("pbBarsRatio")->isEnabled(), c.RatioEnabled) << c.RatioText;
        EXPECT_EQ(W("pbBarsShareAlloc")->isEnabled(), c.ShareEnabled);
    }
}

TEST_F(RibbonTest, TogglesRatiosAndChartChecksFollowTheFrame)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    frame->Unrounded = true;
    frame->LegendHidden = true;
    frame->Ratio = QStringLiteral("Margin");
    frame->Bar = TBarType::Week;
    frame->Style = TChartStyle::Pie;
    frame->Robot = {{TMarkType::mtBad}, {TPriorityType::ptUrgent}, {TReliabilityType::rlMedium}};
    frame->ConversionRatios = {QStringLiteral("Won"), QStringLiteral("Paid")};
    frame->RatioScoring = QStringLiteral("Paid");
    // Watches the command behind the check box. The refresh writes the box, and this must not run
    // the command as if the user had clicked.
    QSignalSpy legendCommand(A("acHideLegend"), &QAction::triggered);
    FrameLog.clear();
    Window->DoUpdateValues(frame);

    EXPECT_EQ(ImageOf("acRound"), ImageIndex::Off);
    // The box shows the reverse of the frame's field: LegendHidden is true and the box is clear.
    EXPECT_FALSE(W<QCheckBox>("chkHideLegend")->isChecked());
    EXPECT_EQ(legendCommand.count(), 0);
    // A refresh does more than write widgets: it also makes the frame reapply its ratio, and the
    // frame receives the ratio's caption back in RatesText.
    EXPECT_TRUE(FrameLog.contains("Sales.csv:ReapplyRatio"));
    EXPECT_EQ(W<QToolButton>("pbRates")->text(), QStringLiteral("Margin"));
    EXPECT_EQ(frame->RatesText, QStringLiteral("Margin"));
    EXPECT_TRUE(A("acWeek")->isChecked());
    EXPECT_TRUE(A("acChartPie")->isChecked());
    // The frame holds one member of each of the three robot sets, so in each group of three one
    // command shows the On image and the other two Off.
    const std::pair<const char *, bool> robot[] = {
        {"acRobotGood", false},       {"acRobotBad", true},          {"acRobotSatisfactory", false},
        {"acRobotUrgent", true},      {"acRobotRecommended", false}, {"acRobotOptional", false},
        {"acRobotReliabHigh", false}, {"acRobotReliabMedium", true}, {"acRobotReliabLow", false},
    };
    for (const auto &[name, on] : robot)
        EXPECT_EQ(ImageOf(name), on ? ImageIndex::On : ImageIndex::Off) << name;
    auto *scoring = W<QComboBox>("cbScoringRatio");
    // The list is refilled from the frame's ConversionRatios in their order; "Paid" is the second
    // of two entries, hence index 1 below.
    ASSERT_EQ(scoring->count(), 2);
    EXPECT_EQ(scoring->itemText(0), QStringLiteral("Won"));
    EXPECT_EQ(scoring->currentIndex(), 1);

    // A ratio that is not in the list must clear the selection and not leave "Paid" selected. An
    // empty ratio ends at the same -1.
    frame->RatioScoring = QStringLiteral("Gone");
    Window->DoUpdateValues(frame);
    EXPECT_EQ(scoring->currentIndex(), -1);
    frame->RatioScoring.clear();
    Window->DoUpdateValues(frame);
    EXPECT_EQ(scoring->currentIndex(), -1);
}

TEST_F(RibbonTest, AFrameThatIsNotInFrontChangesNothing)
{
    Open();
    FakeFrame *behind = AddFrame(QStringLiteral("Behind.csv"));
    FakeFrame *front = AddFrame(QStringLiteral("Front.csv"));
    // Brings the ribbon in line with the front frame first, so that the snapshot holds a settled
    // state.
    Window->DoUpdateValues(front);
    const QStringList before = RibbonSnapshot(*Window);
    // These values all differ from what the ribbon shows for the front frame, so reading the wrong
    // frame would show up in the snapshot.
    behind->PeriodValues = {TPeriodFast::Day, TComparePeriod::Month, true, Day(2024, 3, 1), Day(2024, 3, 31),
                            Day(2024, 2, 1),  Day(2024, 2, 29)};
    behind->BarValues = {true, true, TBarsRatio::brSum, false};
    behind->Unrounded = true;
    behind->IsCrm = true;
    FrameLog.clear();
    Window->DoUpdateValues(behind);
    EXPECT_EQ(RibbonSnapshot(*Window), before);
    // The frame behind must not even be called; a ReapplyRatio, which a normal refresh causes,
    // would appear here.
    EXPECT_TRUE(FrameLog.isEmpty());
}

TEST_F(RibbonTest, TheRefreshRunsNoHandlerAndEndsUpdatedOnEveryPath)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // The values give the refresh something to write in the edits, the combo boxes and the legend
    // box. A widget that already held its value would emit nothing, and the count below would
    // prove little.
    frame->PeriodValues = {TPeriodFast::Day, TComparePeriod::Month, true, Day(2024, 3, 1), Day(2024, 3, 31),
                           Day(2024, 2, 1),  Day(2024, 2, 29)};
    frame->Rating = TRatingType::SCORING;
    frame->ConversionRatios = {QStringLiteral("Won")};
    frame->RatioScoring = QStringLiteral("Won");
    frame->LegendHidden = true;
    frame->BarValues.IsBars = true;
    int handlers = 0;
    // triggered comes from a click or trigger(), not from setChecked(), so a count here means that
    // the refresh ran a command instead of just setting its state.
    for (QAction *action : Window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
        QObject::connect(action, &QAction::triggered, [&handlers] { ++handlers; });
    // Combo boxes and line edits emit these signals for writes made by code too, so the count
    // stays 0 only if the refresh keeps them silent while it writes.
    for (QComboBox *combo : Window->findChildren<QComboBox *>())
        QObject::connect(combo, &QComboBox::currentIndexChanged, [&handlers] { ++handlers; });
    for (TDateEditEmpty *edit : Window->findChildren<TDateEditEmpty *>())
        QObject::connect(edit, &QLineEdit::textChanged, [&handlers] { ++handlers; });
    QObject::connect(W<QCheckBox>("chkHideLegend"), &QCheckBox::toggled, [&handlers] { ++handlers; });
    // While it writes, the ribbon does not reflect a frame.
    QList<bool> updatedWhileWriting;
    // The action's changed signal still gets through during the refresh and serves as a probe: it
    // fires in the middle of the writing, where Updated() has to be false.
    QObject::connect(A("acBarOnOff"), &QAction::changed,
                     [this, &updatedWhileWriting] { updatedWhileWriting << Window->Updated(); });
    Window->DoUpdateValues(frame);
    EXPECT_EQ(handlers, 0);
    // Without at least one sample the next check would pass on an empty list.
    ASSERT_FALSE(updatedWhileWriting.isEmpty());
    EXPECT_FALSE(updatedWhileWriting.contains(true));
    EXPECT_TRUE(Window->Updated());

    // Makes the frame raise in the middle of a refresh. The exception must reach the caller, and
    // Updated() must be true again all the same; otherwise the window would go on as if a refresh
    // were still running.
    frame->PeriodsThrow = true;
    EXPECT_THROW(Window->DoUpdateValues(frame), Exception);
    EXPECT_TRUE(Window->Updated());
}

// --- Commands with logic of their own ---

// Records what the shell asks of the editor.
class FakeEditor final : public IFiltersRatiosEditor
{
public:
    // Keeps a reference to the caller's log, which must therefore outlive the editor. Here it is
    // the fixture's FrameLog, so the editor's calls and the frame's stand in one sequence.
    explicit FakeEditor(QStringList &ALog, bool AThrows) : FLog(ALog), FThrows(AThrows) {}

    void FillFromQRD(TQRDQrdFile *, TProject *) override { FLog << QStringLiteral("editor:FillFromQRD"); }
    void SetParameterIndex(int AIndex) override { FLog << QStringLiteral("editor:SetParameterIndex(%1)").arg(AIndex); }
    void ShowViewsPage() override { FLog << QStringLiteral("editor:ShowViewsPage"); }
    bool Execute(TRatio *ARatio) override
    {
        // Logged before the throw, so the log shows that the editor was opened even when it fails.
        // A null ratio is written as "none".
        FLog << QStringLiteral("editor:Execute(%1)").arg(ARatio ? ARatio->Name() : QStringLiteral("none"));
        if (FThrows)
            throw Exception(QStringLiteral("editor failed"));
        return true;
    }
    void HideDropDowns() override { FLog << QStringLiteral("editor:HideDropDowns"); }

private:
    QStringList &FLog;
    bool FThrows;
};

// Installs a factory that hands out fake editors and counts them. Tests that need the window
// without an editor stay on RibbonTest.
class RibbonEditorTest : public RibbonTest
{
protected:
    void SetUp() override
    {
        RibbonTest::SetUp();
        SetFiltersRatiosEditorFactory([this](QWidget *) {
            ++EditorsMade;
            // EditorThrows is read when the editor is made, and the window keeps the editor it
            // got. A test must therefore set the flag before its first command that opens the
            // editor.
            return std::make_unique<FakeEditor>(FrameLog, EditorThrows);
        });
    }
    void TearDown() override
    {
        RibbonTest::TearDown();
        // The factory captures this fixture, so it has to be gone before the fixture is destroyed.
        // It also leaves no editor behind for the tests that expect none.
        SetFiltersRatiosEditorFactory(nullptr);
    }

    int EditorsMade = 0;
    bool EditorThrows = false;
};

TEST_F(RibbonEditorTest, OptionsOpensTheEditorOnItsViewsPageAndReappliesTheDocument)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    frame->SelectedParamIndex = 3;
    FrameLog.clear();
    A("acOptionsViews")->trigger();
    // Guards the slice below: with fewer entries the comparison would fail without saying that
    // calls are missing.
    ASSERT_GE(FrameLog.size(), 8);
    // The order is the point: the editor is filled and positioned first, the kernel is marked as
    // updating just around Execute, and the document is marked as modified after the editor has
    // returned true. What comes between these eight calls and the final repaint is left open.
    EXPECT_EQ(FrameLog.mid(0, 8),
              QStringList({"editor:FillFromQRD", "editor:SetParameterIndex(3)", "editor:ShowViewsPage",
                           "Sales.csv:SetKernelUpdating(1)", "editor:Execute(none)", "Sales.csv:SetKernelUpdating(0)",
                           "editor:HideDropDowns", "Sales.csv:SetNeedSave(1)"}));
    EXPECT_EQ(FrameLog.last(), QStringLiteral("Sales.csv:RepaintActiveGrid"));

    // The editor is made once; the other commands open it on the page it shows.
    frame->SelectedParamTime = true;
    FrameLog.clear();
    A("acFiltersRatios")->trigger();
    EXPECT_EQ(EditorsMade, 1);
    EXPECT_FALSE(FrameLog.contains("editor:ShowViewsPage"));
    // The selected index is still 3, but with the time parameter selected the editor gets 0.
    EXPECT_TRUE(FrameLog.contains("editor:SetParameterIndex(0)"));
}

TEST_F(RibbonEditorTest, ColorsAndIfOpenWithTheRatioUnderTheMouse)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    TRatio margin;
    margin.SetName(QStringLiteral("Margin"));
    // The frame keeps a pointer to the local ratio and gives it out when asked for one by name, so
    // the ratio has to live until the end of the test.
    frame->FoundRatio = &margin;
    frame->RatioUnderMouse = QStringLiteral("Margin");
    // This step stores "Margin" in the window. Without it acColorsIF would have no ratio to pass
    // on.
    Q_EMIT Window->Menu(QStringLiteral("pmFastPivot"))->aboutToShow();
    FrameLog.clear();
    A("acColorsIF")->trigger();
    EXPECT_TRUE(FrameLog.contains("editor:Execute(Margin)"));
    FrameLog.clear();
    // The stored ratio is for acColorsIF; this command opens the editor without one, even right
    // after the other.
    A("acFiltersRatios")->trigger();
    EXPECT_TRUE(FrameLog.contains("editor:Execute(none)"));
}

TEST_F(RibbonEditorTest, TheUpdatingMarkIsClearedWhenTheEditorRaises)
{
    Open();
    AddFrame(QStringLiteral("Sales.csv"));
    EditorThrows = true;
    FrameLog.clear();
    A("acFiltersRatios")->trigger();
    // Skips the two entries that fill and position the editor. After the exception just the
    // clearing of the mark may follow: no HideDropDowns, and no SetNeedSave, so the document does
    // not count as modified.
    EXPECT_EQ(
        FrameLog.mid(2),
        QStringList({"Sales.csv:SetKernelUpdating(1)", "editor:Execute(none)", "Sales.csv:SetKernelUpdating(0)"}));
    // The exception does not leave trigger(); the user sees it once. The sum leaves open whether
    // it is shown as an error or as a message.
    EXPECT_EQ(Ui.Texts("error").size() + Ui.Texts("message").size(), 1);
}

TEST_F(RibbonTest, WithoutTheEditorFiltersRatiosSaysSo)
{
    Open();
    AddFrame(QStringLiteral("Sales.csv"));
    FrameLog.clear();
    A("acFiltersRatios")->trigger();
    EXPECT_EQ(Ui.Texts("message"), QStringList{"Filters, ratios is not available in this version."});
    // The frame must be left alone when there is no editor: no updating mark and no modified mark.
    EXPECT_TRUE(FrameLog.isEmpty());
}

class FakeDashboard final : public IDashboardWindow
{
public:
    bool IsVisible() const override { return Visible; }
    void Close() override
    {
        // Closing also clears Visible, as a real window would, so the next press of the command
        // finds no visible dashboard.
        ++Closed;
        Visible = false;
    }

    bool Visible = false;
    int Closed = 0;
};

TEST_F(RibbonTest, DashboardClosesTheVisibleDashboardElseOpensTheFramesOne)
{
    Open();
    AddFrame(QStringLiteral("Sales.csv"));
    FrameLog.clear();
    A("acDashboard")->trigger();
    EXPECT_EQ(FrameLog, QStringList{"Sales.csv:ShowDashboard"});

    // Declared before the registration that points to it, so it is destroyed after the
    // registration has ended.
    FakeDashboard dashboard;
    const TScopedService<IDashboardWindow> registration(DashboardWindowSlot(), &dashboard);
    dashboard.Visible = true;
    FrameLog.clear();
    A("acDashboard")->trigger();
    EXPECT_EQ(dashboard.Closed, 1);
    EXPECT_TRUE(FrameLog.isEmpty());
    // The dashboard is still registered but no longer visible, so this press goes to the frame, as
    // the first one did with none registered.
    A("acDashboard")->trigger();
    EXPECT_EQ(dashboard.Closed, 1);
    EXPECT_EQ(FrameLog, QStringList{"Sales.csv:ShowDashboard"});
}

TEST_F(RibbonTest, RobotCommandsToggleTheirMemberAndRefillTheView)
{
    Open();
    FakeFrame *frame = AddFrame(QStringLiteral("Sales.csv"));
    // Starts with "good" set, no priority and high reliability. The three commands then add
    // "optional", remove "good", and put "low" beside "high": members of one set do not exclude
    // each other.
    frame->Robot = {{TMarkType::mtGood}, {}, {TReliabilityType::rlHigh}};
    FrameLog.clear();
    A("acRobotOptional")->trigger();
    A("acRobotGood")->trigger();
    A("acRobotReliabLow")->trigger();
    EXPECT_EQ(frame->Robot,
              (TRobotSets{{}, {TPriorityType::ptOptional}, {TReliabilityType::rlHigh, TReliabilityType::rlLow}}));
    EXPECT_EQ(ImageOf("acRobotOptional"), ImageIndex::On);
    EXPECT_EQ(ImageOf("acRobotGood"), ImageIndex::Off);
    // The view is refilled once per command, so three commands give three calls.
    EXPECT_EQ(FrameLog.count("Sales.csv:FillRobot"), 3);
}

TEST_F(RibbonTest, TheHiddenPeriodCommandsOnlyStoreThePreset)
{
    Open();
    AddFrame(QStringLiteral("Sales.csv"));
    FrameLog.clear();
    A("acBarsPeriodMonth")->trigger();
    // The single entry shows that the preset is stored and nothing is reloaded or repainted. The
    // button's caption follows the command even though the button is hidden.
    EXPECT_EQ(FrameLog, QStringList{"Sales.csv:SetProjectPeriodFast(Month)"});
    EXPECT_EQ(W<QToolButton>("pbBarsPeriod")->text(), QStringLiteral("Current month"));
    A("acBarsPeriodToday")->trigger();
    EXPECT_EQ(FrameLog.last(), QStringLiteral("Sales.csv:SetProjectPeriodFast(Day)"));
}

// --- Reloading ---

TEST_F(RibbonTest, UpdateReloadsTheFrameAndTheFramesShowingItsRatios)
{
    Open();
    // Linked.qrd and the current Deals.qrd have SubKernels set, Plain.csv does not. An update of
    // Deals.qrd therefore concerns Linked.qrd too and must leave Plain.csv out.
    FakeFrame *linked = AddFrame(QStringLiteral("Linked.qrd"), true);
    linked->SubKernels = true;
    AddFrame(QStringLiteral("Plain.csv"));
    FakeFrame *current = AddFrame(QStringLiteral("Deals.qrd"), true);
    current->SubKernels = true;
    FrameLog.clear();
    A("acUpdate")->trigger();
    ASSERT_GE(FrameLog.size(), 4);
    // The linked frame saves its view before the reload, because it reads its ratios anew
    // afterwards and then loads that view again, as the last two entries show. Saving later would
    // store a view already affected by the reload.
    EXPECT_EQ(FrameLog.mid(0, 3),
              QStringList({"Linked.qrd:SaveView", "Deals.qrd:Reload(1)", "Deals.qrd:ReapplyRatio"}));
    EXPECT_TRUE(FrameLog.contains("Deals.qrd:SetNeedSave(1)"));
    EXPECT_EQ(FrameLog.mid(FrameLog.size() - 2), QStringList({"Linked.qrd:ReadUserRatios", "Linked.qrd:LoadView"}));
    EXPECT_FALSE(FrameLog.join(' ').contains("Plain.csv"));

    // A cancelled reload leaves the document unmodified.
    current->ReloadSucceeds = false;
    FrameLog.clear();
    A("acUpdate")->trigger();
    // Neither the modified mark nor the second half of the linked frame's round may follow a
    // reload that did not succeed.
    EXPECT_FALSE(FrameLog.contains("Deals.qrd:SetNeedSave(1)"));
    EXPECT_FALSE(FrameLog.contains("Linked.qrd:ReadUserRatios"));
}

TEST_F(RibbonTest, UpdateAllReloadsEveryFrameAndTheDashboardsUpdateAsksNothing)
{
    Open();
    FakeFrame *linked = AddFrame(QStringLiteral("Linked.qrd"), true);
    linked->SubKernels = true;
    AddFrame(QStringLiteral("Deals.qrd"), true);
    FrameLog.clear();
    // Called through the host interface with false, which reaches each frame as Reload(0), and no
    // dialog may appear. The ribbon command at the end of the test gives Reload(1) for the same
    // frames.
    static_cast<IFrameHost *>(Window.get())->acUpdateAllProjectsExecute(false);
    EXPECT_EQ(FrameLog.filter("Reload"), QStringList({"Linked.qrd:Reload(0)", "Deals.qrd:Reload(0)"}));
    EXPECT_TRUE(Ui.Calls.isEmpty());
    EXPECT_TRUE(FrameLog.contains("Deals.qrd:SetNeedSave(1)"));
    EXPECT_EQ(FrameLog.mid(FrameLog.size() - 2), QStringList({"Linked.qrd:ReadUserRatios", "Linked.qrd:LoadView"}));

    FrameLog.clear();
    A("acUpdateAllProjects")->trigger();
    EXPECT_EQ(FrameLog.filter("Reload"), QStringList({"Linked.qrd:Reload(1)", "Deals.qrd:Reload(1)"}));
}

TEST_F(RibbonTest, AFileThePlatformAsksToOpenIsQueued)
{
    Open();
    QFileOpenEvent request(QStringLiteral("/data/Sales.csv"));
    // sendEvent delivers at once and does not take the event over, so an event on the stack is
    // fine and the queue can be read right afterwards.
    QCoreApplication::sendEvent(qApp, &request);
    QFileOpenEvent empty(QString{});
    QCoreApplication::sendEvent(qApp, &empty);
    // One request for two events: the one with an empty file name must not enter the queue.
    EXPECT_EQ(Road().Requests(), QList<TOpenParams>({{QStringLiteral("/data/Sales.csv"), false}}));
}

// --- The window on screen ---

TEST_F(RibbonTest, TheGrabbedWindowShowsTheRibbonOfTheFrameOnMain)
{
    Open();
    // Leaves a maximised or full screen state first, so that the fixed size below applies.
    Window->setWindowState(Qt::WindowNoState);
    Window->resize(1400, 560);
    FakeFrame *frame = AddFrame(QStringLiteral("Sales 2024.csv"));
    frame->TimeUsed = true;
    frame->PeriodValues = {TPeriodFast::Month, TComparePeriod::Month, true, Day(2024, 3, 1), Day(2024, 3, 15),
                           Day(2024, 2, 1),    Day(2024, 2, 15)};
    frame->BarValues = {true, true, TBarsRatio::brSum, true};
    frame->Ratio = QStringLiteral("Sum");
    Window->show();
    Window->DoUpdateValues(frame);
    // Lets the pending show, layout and paint events run before the window is grabbed.
    QTest::qWait(50);
    auto *menu = W<QTabWidget>("tbcMenu");
    EXPECT_EQ(menu->currentWidget()->objectName(), QStringLiteral("tbMain"));
    const QImage image = Window->grab().toImage();
    // The environment variable sends the image to a place of choice; without it the file goes to
    // the fixture's own path.
    const QString out = qEnvironmentVariable("ZK_RIBBON_SCREENSHOT", Path("Ribbon.png"));
    ASSERT_TRUE(image.save(out));

    // The period edits are on screen with their dates, the compare button with its preset.
    for (const char *name : {"deBasePeriodFrom", "deBasePeriodTo", "deCurPeriodFrom", "deCurPeriodTo"}) {
        // isVisible() is meaningful here, as the window is shown and its main tab is in front; a
        // parent that is hidden would make it false too.
        EXPECT_TRUE(Edit(name)->isVisible()) << name;
        EXPECT_TRUE(Edit(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(W("pbComparePeriods")->isVisible());
    EXPECT_EQ(W<QToolButton>("pbComparePeriods")->text(),
              QStringLiteral("Current month to the same days of previous month"));
    QSet<QRgb> colours;
    // The image covers the whole window, so the ribbon's area is translated into window
    // coordinates.
    const QRect ribbon(W("Layout1")->mapTo(Window.get(), QPoint(0, 0)), W("Layout1")->size());
    // Samples every third pixel in both directions. An area that was not painted has very few
    // colours, while texts and icons bring many; more than 30 is taken as a drawn ribbon, without
    // comparing it to a stored image.
    for (int y = ribbon.top(); y < ribbon.bottom(); y += 3)
        for (int x = ribbon.left(); x < ribbon.right(); x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 30);
}

} // namespace
