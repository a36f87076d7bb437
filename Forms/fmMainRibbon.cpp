// The main window's commands, menus and ribbon pages.

#include "Forms/fmMain.h"

#include "Controls/GUI.Ribbon.h"
#include "Controls/dmMainUnit.h"
#include "Controls/zkDateEdit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Forms/zkRibbonRules.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Kernel/zkProject.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One command of the window as plain data. CreateActions turns each row into a QAction, so a new
// command needs a row here and a handler bound to its name.
struct TActionRow
{
    // Becomes the object name, by which menus, ribbon buttons, handlers and ribbon states find the
    // command. It has to be unique and spelled the same in all those places.
    const char *Name;
    const char *Text;
    int Image;
    // Null for a command without a shortcut.
    const char *Shortcut;
    bool Checkable;
    // Its command comes with a later piece of the workspace: disabled until then.
    bool Pending;
};

using namespace ImageIndex;
using namespace RibbonCommands;

// Marks a row without an icon; the value is still stored in the command's "ImageIndex" property.
constexpr int NoImage = -1;

// Rows may be moved freely, as commands are looked up by name. The order that matters is that of
// the name lists in RibbonCommands.
const TActionRow ActionRows[] = {
    // Window and file commands.
    {"acOpen", "Open", Open, "Ctrl+O", false, false},
    {"acSave", "Save", Save, "Ctrl+S", false, false},
    {"acSaveAs", "Save As", SaveViewAs, nullptr, false, false},
    {"acClose", "Exit", Exit, "F2", false, false},
    {"acAbout", "About", About, nullptr, false, false},
    {"acHelp", "Help", Help, "F1", false, false},
    {"acAnalizeCloseTab", "Close tab", Close, nullptr, false, false},
    // Settings and the project-file editor.
    {"acOptions", "Options", Options, nullptr, false, false},
    {"acProjectSetting", "Project settings", Options, nullptr, false, false},
    {"acSourceOptions", "Source options", Databases, nullptr, false, false},
    {"acFiltersRatios", "Filters, ratios", Filter, nullptr, false, false},
    {"acOptionsViews", "Options", ViewOptions, nullptr, false, false},
    {"acColorsIF", "Colors and IF settings", Options, nullptr, false, false},
    {"acMultiData", "Multi data", Databases, nullptr, false, true},
    // Update.
    {"acUpdate", "Update", Update, "Ctrl+R", false, false},
    {"acUpdateAllProjects", "Update all opened projects", Update, nullptr, false, false},
    {"acFullUpdate", "Full update", Update, nullptr, false, false},
    {"acClearCache", "Clear cache", Clear, nullptr, false, false},
    // Copy and export.
    {"acCopyChart", "Copy chart", Copy, nullptr, false, false},
    {"acCopyGrid", "Copy grid", Grid, "Ctrl+Shift+C", false, false},
    {"acCopyCell", "Copy selected cell", Cell, "Ctrl+Ins", false, false},
    {"acCopyProperties", "Copy properties", Copy, "Ctrl+Alt+C", false, false},
    {"acCopyChartHint", "acCopyChartHint", Copy, "Ctrl+H", false, false},
    {"acGridSaveToCSV", "Save grid to CSV file", Export, nullptr, false, false},
    {"acChartSaveToPNG", "Save to PNG", Export, nullptr, false, false},
    {"acReportInExcel", "Report in Excel", Excel, nullptr, false, false},
    {"acReportInWord", "Report In Word", Log, nullptr, false, false},
    {"acEmailExport", "E-mail", Mail, nullptr, false, false},
    {"acGoogleSheetExport", "Google Sheet", Export, nullptr, false, false},
    {"acBrowser", "Open in Browser", Browser, nullptr, false, false},
    {"acDashboard", "Dashboard", Dashboard, "F7", false, false},
    {"acToCRMList", "To CRM List", WriteToCrm, nullptr, false, false},
    // Grid commands.
    {"acHideColumn", "Hide column", Clear, nullptr, false, false},
    {"acAddFilter", "Temporary filter", Filter, nullptr, false, false},
    {"acFilterFromRatio", "Filter from ratio", Filter, nullptr, false, false},
    {"acRangeValues", "Range values", Periods, nullptr, false, false},
    {"acChgOthers", "Others", ViewOptions, nullptr, false, false},
    {"acAddToScoring", "Add to scoring", Scoring, nullptr, false, false},
    {"acAddToRating", "Add to rating", Scoring, nullptr, false, false},
    {"acAddRatio", "Add ratio", Add, nullptr, false, true},
    {"acChangeColumsRows", "Transpose", Transpose, nullptr, true, false},
    {"acRound", "Round", ImageIndex::Round, nullptr, true, false},
    // Chart.
    {"acChartLine", "Line", ChartLine, nullptr, true, false},
    {"acChartCompareLines", "Compare periods, lines", ChartMulti, nullptr, true, false},
    {"acChartPie", "Pie Chart", ChartPie, nullptr, true, false},
    {"acChartCompareHistogram", "Compare periods, histogram", ChartHistogram, nullptr, true, false},
    {"acChartMulti", "Compare cells, multi-series lines", ChartMulti, nullptr, true, false},
    {"acChartMultiRatio", "Multi Ratio", ChartMulti, nullptr, true, false},
    {"acEmptyShow", "Show empty value", Visible, nullptr, true, false},
    {"acHideLegend", "Legend", Log, nullptr, true, false},
    {"acInvertSort", "Invert sort", Transpose, nullptr, true, false},
    {"acLeadersInRed", "Leaders in red", Mark, nullptr, true, false},
    {"acAutomatic", "Automatic", Periods, nullptr, true, false},
    {"acDay", "Day", Periods, nullptr, true, false},
    {"acWeek", "Week", Periods, nullptr, true, false},
    {"acMonth", "Month", Periods, nullptr, true, false},
    {"acYear", "Year", Periods, nullptr, true, false},
    // Views.
    {"acNewView", "Save layout as new report", SaveViewAs, nullptr, false, false},
    {"acSaveView", "Save to:", SaveView, nullptr, false, false},
    {"acDeleteView", "Delete current view", Clear, nullptr, false, false},
    // Periods and comparison.
    {"acCompareRibbon", "Compare", Compare, nullptr, true, false},
    {"acCustomizePeriod", "Customize period", Calendar, nullptr, false, true},
    {"acComparePreviousPeriod", "To previous period", Compare, nullptr, true, false},
    {"acCompareCurDayYesterday", "Current day to previous day", Compare, nullptr, true, false},
    {"acCompareCurWeekSameLastWeek", "Current week to the same days of previous week", Compare, nullptr, true, false},
    {"acCompareLast2Weeks", "Compare last 2 weeks", Compare, nullptr, true, false},
    {"acCompareCurMonthSameLastMonth", "Current month to the same days of previous month", Compare, nullptr, true,
     false},
    {"acCompareLast2Months", "Compare last 2 months", Compare, nullptr, true, false},
    {"acCompareCurYearSameLastYear", "Current year to the same days of previous year", Compare, nullptr, true, false},
    {"acCompare28days", "Last 28 days to previous 28 days", Compare, nullptr, true, false},
    {"acCompareSmart28", "Smart: 28/364", Compare, nullptr, true, false},
    {"acDayRibbon", "Day", Calendar, nullptr, true, false},
    {"acWeekRibbon", "Week", Calendar, nullptr, true, false},
    {"acMonthRibbon", "Month", Calendar, nullptr, true, false},
    {"acYearRibbon", "Year", Calendar, nullptr, true, false},
    {"acWholeYear", "Whole year", Calendar, nullptr, true, false},
    {"acPreviousWeekRibbon", "Previous week", Calendar, nullptr, true, false},
    {"acPreviousMonthRibbon", "Previous month", Calendar, nullptr, true, false},
    {"ac28daysRibbon", "Last 28 days", Calendar, nullptr, true, false},
    {"acAllRibbon", "All", Calendar, nullptr, true, false},
    {"acTillTodayRibbon", "All till today", Calendar, nullptr, true, false},
    {"acTillYesterdayRibbon", "All till yesterday", Calendar, nullptr, true, false},
    {"acPlannedRibbon", "Planned", Calendar, nullptr, true, false},
    {"acMonthsClusters", "Months", Periods, nullptr, true, false},
    {"acWeekDaysClusters", "Week days", Periods, nullptr, true, false},
    {"acDaysClusters", "Days", Periods, nullptr, true, false},
    {"acHoursClusters", "Times of Day", Periods, nullptr, true, false},
    {"acWeeksClusters", "Weeks", Periods, nullptr, true, false},
    // Conversion bars.
    {"acBarOnOff", "Show", Visible, nullptr, true, false},
    {"acBarsSum", "Sum", ChartHistogram, nullptr, true, false},
    {"acBarsCount", "Count", ChartHistogram, nullptr, true, false},
    {"acBarsShare", "Share", ChartPie, nullptr, true, false},
    {"acBarsAlloc", "Allocation", ChartPie, nullptr, true, false},
    // The hidden "Period" button of the conversion bars.
    {"acBarsPeriodToday", "Today", Calendar, nullptr, false, false},
    {"acBarsPeriodWeek", "Current week", Calendar, nullptr, false, false},
    {"acBarsPeriodMonth", "Current month", Calendar, nullptr, false, false},
    {"acBarsPeriodYear", "Current year", Calendar, nullptr, false, false},
    // Rating and CRM.
    {"acScoringCalculate", "Calculate", ImageIndex::Scoring, nullptr, false, false},
    {"acClearBase", "Clear base", Clear, nullptr, false, false},
    {"acWriteToCRM", "Write to CRM", WriteToCrm, nullptr, false, false},
    {"acAddUserFields", "Add custom fields", Add, nullptr, false, false},
    // Artificial Intelligence.
    {"acRobotGood", "Good", Mark, nullptr, false, false},
    {"acRobotBad", "Bad", Mark, nullptr, false, false},
    {"acRobotSatisfactory", "Satisfactory", Mark, nullptr, false, false},
    {"acRobotUrgent", "Urgent", Priority, nullptr, false, false},
    {"acRobotRecommended", "Recommended", Priority, nullptr, false, false},
    {"acRobotOptional", "Optional", Priority, nullptr, false, false},
    {"acRobotReliabHigh", "High", On, nullptr, false, false},
    {"acRobotReliabMedium", "Medium", On, nullptr, false, false},
    {"acRobotReliabLow", "Low", On, nullptr, false, false},
};

// A button of the form that the window hides when it is created.
void HiddenButton(QWidget *ABody, const char *AName, const char *AText)
{
    auto *button = new QToolButton(ABody);
    button->setObjectName(QLatin1String(AName));
    button->setText(QLatin1String(AText));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The body must already have its layout, which RibbonGroup creates.
    ABody->layout()->addWidget(button);
}

// Returns the body's vertical layout and creates it at the first call. The body must not have a
// layout of another kind, since a Qt widget accepts just one.
QVBoxLayout *ColumnOf(QWidget *ABody)
{
    if (auto *layout = qobject_cast<QVBoxLayout *>(ABody->layout()))
        return layout;
    auto *layout = new QVBoxLayout(ABody);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->setSpacing(1);
    return layout;
}

} // namespace

// Has to run before CreateMenus, CreateRibbon and the binding methods, which all look the commands
// up by name.
void TMainForm::CreateActions()
{
    const TImageList &images = DataModule().ImageList;
    for (const TActionRow &row : ActionRows) {
        auto *action = new QAction(QLatin1String(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        if (row.Image != NoImage)
            action->setIcon(images.Icon(row.Image));
        // The number is kept beside the icon, so that code holding nothing but the command can
        // pass the image on, as SetChartBarType does.
        action->setProperty("ImageIndex", row.Image);
        if (row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        action->setCheckable(row.Checkable);
        action->setEnabled(!row.Pending);
        // Adding the command to the window makes its shortcut work even when no menu or button
        // shows it.
        addAction(action);
    }
    // At most one of each set is checked.
    for (const QStringList *set : {&ComparePresets, &PeriodPresets, &ChartBarTypes, &ChartStyles}) {
        auto *group = new QActionGroup(this);
        // Unlike a fully exclusive group, this one also allows no checked command, for instance
        // when the dates are typed and no preset applies. A QAction belongs to one group at a
        // time, so a name must not stand in two of these sets.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (const QString &name : *set)
            group->addAction(Action(name));
    }
}

// An empty name in the list makes a separator, and a name without a command is skipped. The menu
// is later found by its object name.
QMenu *TMainForm::NewMenu(const char *AName, const QStringList &AActions)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QLatin1String(AName));
    for (const QString &name : AActions) {
        if (name.isEmpty())
            menu->addSeparator();
        else if (QAction *action = Action(name))
            menu->addAction(action);
    }
    return menu;
}

// Runs after CreateActions and before CreateRibbon, whose popup buttons take these menus. The
// menus created with an empty list get their items at run time.
void TMainForm::CreateMenus()
{
    NewMenu("pmAnalyzeTabs", {"acAnalizeCloseTab"});
    NewMenu("pmFastMenu", {});
    NewMenu("pmRates", {});
    NewMenu("pmUpdate", {"acUpdate", "acUpdateAllProjects", "acFullUpdate", "acClearCache"});
    NewMenu("pmComparePeriods", ComparePresets);
    NewMenu("pmPeriods", PeriodPresets);
    NewMenu("pmChartPeriods", ChartBarTypes);
    NewMenu("pmBarsPeriod", ConversionPeriods);
    NewMenu("pmBarsRatio", {"acBarsSum", "acBarsCount"});
    NewMenu("pmBarsShareAlloc", {"acBarsShare", "acBarsAlloc"});
    NewMenu("pmData", {"acCopyGrid", "acCopyCell", "acGridSaveToCSV"});
    NewMenu("pmFastPivot",
            {"acFilterFromRatio", "acCopyGrid", "acCopyCell", "acGridSaveToCSV", "acChangeColumsRows", "acRound",
             "acColorsIF"});
    QMenu *grid =
        NewMenu("pmGrid",
                {"acAddFilter", "acHideColumn", "acCopyGrid", "acCopyCell", "acAddToRating", "acAddToScoring",
                 "acGoogleSheetExport", "acGridSaveToCSV", "acHelp", "acChgOthers", "acRangeValues", "acColorsIF"});
    // The submenu goes in front of "Help" and starts hidden. insertMenu returns the submenu's own
    // entry, and hiding that entry is what removes it from the list.
    auto *gridChart = new QMenu(QStringLiteral("Chart"), grid);
    gridChart->setObjectName(QStringLiteral("miGridChart"));
    grid->insertMenu(Action(QStringLiteral("acHelp")), gridChart)->setVisible(false);
    NewMenu("pmProperties", {"acCopyProperties", "acCopyCell"});
    NewMenu("pmChart",
            {"acCopyChart", "acChartSaveToPNG", "", "acChartLine", "acChartCompareLines", "acChartPie",
             "acChartCompareHistogram", "acInvertSort", "acLeadersInRed", "acHideLegend"});
    // A second menu over the same commands as pmChartPeriods, so the check marks agree in both. It
    // needs its own title because it appears as a submenu of the chart menu.
    QMenu *chartPeriods = NewMenu("pmChartPeriodsOfChart", ChartBarTypes);
    chartPeriods->setTitle(QStringLiteral("Period"));
    // The entry is placed before "Line", which puts it right after the separator.
    Menu(QStringLiteral("pmChart"))->insertMenu(Action(QStringLiteral("acChartLine")), chartPeriods);
}

// Creates an empty group with a horizontal row in its body. RibbonButton and RibbonPopup add
// themselves to that row, so the order of their calls is the order on screen.
TUIRibbonGroup *TMainForm::RibbonGroup(TUIRibbonScrollBox *ABox, const char *AName, const char *ACaption)
{
    auto *group = new TUIRibbonGroup;
    group->setObjectName(QLatin1String(AName));
    group->SetGroupText(QLatin1String(ACaption));
    auto *row = new QHBoxLayout(group->Body());
    row->setContentsMargins(2, 2, 2, 0);
    row->setSpacing(2);
    ABox->AddControl(group);
    return group;
}

// The button follows its command in state, icon and text. AText replaces the text with a shorter
// one, and AName may be null for a button that needs no special name.
QToolButton *TMainForm::RibbonButton(QWidget *AParent, const char *AAction, const char *AName, const char *AText)
{
    auto *button = new QToolButton(AParent);
    QAction *action = Action(QLatin1String(AAction));
    button->setDefaultAction(action);
    // Without a name the prefix "ac" is replaced by "bt": "acRobotGood" gives "btRobotGood".
    button->setObjectName(AName ? QLatin1String(AName) : QLatin1String("bt") + QLatin1String(AAction).mid(2));
    if (AText) {
        // The button keeps its own short text whenever the command changes.
        const QString text = QLatin1String(AText);
        button->setText(text);
        // Qt copies the command's text to the button at each change, so the short text has to be
        // set again afterwards. The button is the context of the connection, which ends with it.
        connect(action, &QAction::changed, button, [button, text] { button->setText(text); });
    }
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(24, 24));
    // Clicking the button leaves the keyboard focus where it was, so a grid command still finds
    // its grid active.
    button->setFocusPolicy(Qt::NoFocus);
    // A parent without a layout still owns the button, but the caller then has to place it.
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(button);
    return button;
}

// A button that just opens its menu. It has no default command, so its text and icon stay as set
// here until code changes them, as BarsPeriodExecute does after a choice.
QToolButton *TMainForm::RibbonPopup(QWidget *AParent, const char *AName, const char *AText, QMenu *AMenu, int AImage)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setText(QLatin1String(AText));
    button->setIcon(DataModule().ImageList.Icon(AImage));
    button->setMenu(AMenu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::NoFocus);
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(button);
    return button;
}

// Builds all pages once. The object names given here are the interface to the rest of the window:
// ApplyStates and the handlers find the controls by them, so renaming one means changing the
// lookups too.
void TMainForm::CreateRibbon()
{
    tbcMenu = new QTabWidget(Layout1);
    tbcMenu->setObjectName(QStringLiteral("tbcMenu"));
    tbcMenu->setDocumentMode(false);
    // Adds a page with one scroll box filling it. The box is handed back through the reference
    // because the groups go into the box, not into the page.
    const auto addPage = [this](const char *AName, const char *AText, TUIRibbonScrollBox *&ABox, const char *ABoxName) {
        auto *page = new QWidget;
        page->setObjectName(QLatin1String(AName));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        ABox = new TUIRibbonScrollBox(page);
        ABox->setObjectName(QLatin1String(ABoxName));
        layout->addWidget(ABox);
        tbcMenu->addTab(page, QLatin1String(AText));
        return page;
    };
    // These two boxes are needed just while the ribbon is built, so they stay local while the
    // other three are members.
    TUIRibbonScrollBox *scoringBox = nullptr;
    TUIRibbonScrollBox *helpBox = nullptr;
    tbMain = addPage("tbMain", "Main", UIRibbonScrollBox1, "UIRibbonScrollBox1");
    tbChart = addPage("tbChart", "Additional", UIRibbonScrollBox2, "UIRibbonScrollBox2");
    tbScoring = addPage("tbScoring", "Rating", scoringBox, "UIRibbonScrollBoxScoring");
    tbRobot = addPage("tbRobot", "Artificial Intelligence", UIRibbonScrollBox3, "UIRibbonScrollBox3");
    tbHelp = addPage("tbHelp", "Help", helpBox, "UIRibbonScrollBoxHelp");

    // Main.
    TUIRibbonGroup *bars = RibbonGroup(UIRibbonScrollBox1, "rgBars", "Conversion");
    // Hidden from the start, yet it has to exist: BarsPeriodExecute finds it by name and sets its
    // text.
    RibbonPopup(bars->Body(), "pbBarsPeriod", "Period", Menu(QStringLiteral("pmBarsPeriod")), Calendar)->hide();
    RibbonButton(bars->Body(), "acBarOnOff", "chkBarsShow");
    RibbonPopup(bars->Body(), "pbBarsRatio", "Sum", Menu(QStringLiteral("pmBarsRatio")), ChartHistogram);
    RibbonPopup(bars->Body(), "pbBarsShareAlloc", "Share", Menu(QStringLiteral("pmBarsShareAlloc")), ChartPie);

    rgPeriods = RibbonGroup(UIRibbonScrollBox1, "rgPeriods", "Periods");
    // The group has just been added after rgBars, so it stands at position 1 of the box, counted
    // from 0.
    FPeriodsIndex = 1;
    RibbonPopup(rgPeriods->Body(), "pbComparePeriods", "To previous period", Menu(QStringLiteral("pmComparePeriods")),
                Compare);
    // The four edits share one widget of their own, which gives them and the error markers a
    // common coordinate system for PlaceErrorMarkers.
    auto *dates = new QWidget(rgPeriods->Body());
    dates->setObjectName(QStringLiteral("layPeriodDates"));
    auto *grid = new QGridLayout(dates);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const char *dateNames[] = {"deBasePeriodFrom", "deBasePeriodTo", "deCurPeriodFrom", "deCurPeriodTo"};
    for (int i = 0; i < 4; ++i) {
        auto *edit = new TDateEditEmpty(dates);
        edit->setObjectName(QLatin1String(dateNames[i]));
        // The base pair only while comparing.
        edit->setEnabled(i >= 2);
        // The base pair fills the first row and the current pair the second, "from" on the left:
        // index 1 goes to row 0, column 1, and index 2 to row 1, column 0.
        grid->addWidget(edit, i / 2, i % 2);
    }
    for (const char *marker : {"recBaseError", "recCurError"}) {
        // The markers are children of the dates widget but not part of its grid, so the layout
        // does not move them and PlaceErrorMarkers can lay them over the edits.
        auto *error = new QFrame(dates);
        error->setObjectName(QLatin1String(marker));
        error->setStyleSheet(QStringLiteral("border: 2px solid #ff3030; background: transparent;"));
        // A marker covers its two edits; without this attribute it would catch the clicks meant
        // for them.
        error->setAttribute(Qt::WA_TransparentForMouseEvents);
        error->hide();
    }
    rgPeriods->Body()->layout()->addWidget(dates);
    RibbonPopup(rgPeriods->Body(), "pbPeriod", "Period", Menu(QStringLiteral("pmPeriods")), Calendar);
    RibbonButton(rgPeriods->Body(), "acCompareRibbon", "pbCompare");

    TUIRibbonGroup *copy = RibbonGroup(UIRibbonScrollBox1, "rgCopy", "Copy");
    RibbonButton(copy->Body(), "acCopyChart", "btCopyChart", "Chart");
    RibbonButton(copy->Body(), "acCopyGrid", "btCopyGrid", "Grid");
    RibbonButton(copy->Body(), "acCopyCell", "btCopyCell", "Cell");

    TUIRibbonGroup *settings = RibbonGroup(UIRibbonScrollBox1, "rgSettings", "Settings");
    RibbonButton(settings->Body(), "acOptions", "btOptions");
    RibbonButton(settings->Body(), "acFiltersRatios", "btFiltersRatios");
    HiddenButton(settings->Body(), "btUserRatios", "User ratios");

    TUIRibbonGroup *update = RibbonGroup(UIRibbonScrollBox1, "rgUpdate", "Update");
    QToolButton *pbUpdate = RibbonPopup(update->Body(), "pbUpdate", "Update", Menu(QStringLiteral("pmUpdate")), Update);
    // The main part runs "Update", the arrow opens the menu.
    pbUpdate->setDefaultAction(Action(QStringLiteral("acUpdate")));
    // Replaces the instant popup set by RibbonPopup, which would open the menu from the whole
    // button.
    pbUpdate->setPopupMode(QToolButton::MenuButtonPopup);

    TUIRibbonGroup *clusters = RibbonGroup(UIRibbonScrollBox1, "rgPeriodClusters", "Periods");
    RibbonButton(clusters->Body(), "acMonthsClusters", "sbMonths");
    RibbonButton(clusters->Body(), "acDaysClusters", "sbDays");
    RibbonButton(clusters->Body(), "acWeeksClusters", "sbWeeks");
    RibbonButton(clusters->Body(), "acHoursClusters", "sbHours");
    RibbonButton(clusters->Body(), "acWeekDaysClusters", "sbWeekDays");

    // Additional.
    TUIRibbonGroup *chart = RibbonGroup(UIRibbonScrollBox2, "rgChart", "Chart");
    RibbonButton(chart->Body(), "acChartLine", "sbLine");
    RibbonButton(chart->Body(), "acChartCompareLines", "sbCompareLine");
    RibbonButton(chart->Body(), "acChartPie", "sbPie");
    RibbonButton(chart->Body(), "acChartCompareHistogram", "sbHistogram");
    RibbonButton(chart->Body(), "acChartMulti", "sbMulti");
    RibbonButton(chart->Body(), "acEmptyShow", "sbEmptyShow");
    // A check box cannot take a QAction the way a tool button does, so its state is copied from
    // the command by hand, once here for the enabled state and then at each change.
    auto *legend = new QCheckBox(QStringLiteral("Legend"), chart->Body());
    legend->setObjectName(QStringLiteral("chkHideLegend"));
    QAction *hideLegend = Action(QStringLiteral("acHideLegend"));
    legend->setEnabled(hideLegend->isEnabled());
    connect(hideLegend, &QAction::changed, legend, [legend, hideLegend] {
        // Mirroring the command is no change by the user.
        const QSignalBlocker blocker(legend);
        legend->setEnabled(hideLegend->isEnabled());
        legend->setChecked(hideLegend->isChecked());
    });
    chart->Body()->layout()->addWidget(legend);
    // The same menu also serves pbRobotRatio on the Artificial Intelligence page, so items added
    // to it appear in both places.
    RibbonPopup(chart->Body(), "pbRates", "Ratios", Menu(QStringLiteral("pmRates")), ChartLine);
    RibbonPopup(chart->Body(), "pbChartPeriods", "Periods", Menu(QStringLiteral("pmChartPeriods")), Periods);

    TUIRibbonGroup *view = RibbonGroup(UIRibbonScrollBox2, "rgView", "View");
    // The two combos stand one above the other in their own widget, since the body's row would put
    // them side by side.
    auto *viewColumn = new QWidget(view->Body());
    QVBoxLayout *viewRows = ColumnOf(viewColumn);
    for (const char *name : {"cbeViews", "cbeViewSaveTo"}) {
        auto *combo = new QComboBox(viewColumn);
        combo->setObjectName(QLatin1String(name));
        combo->setMinimumWidth(150);
        combo->setEnabled(false);
        viewRows->addWidget(combo);
    }
    RibbonButton(view->Body(), "acSaveView", "btSaveView");
    RibbonButton(view->Body(), "acNewView", "btNewView");
    RibbonButton(view->Body(), "acDeleteView", "btDeleteView");
    // Added to the row after the three buttons, so the combos appear to their right although they
    // were created first.
    view->Body()->layout()->addWidget(viewColumn);

    TUIRibbonGroup *report = RibbonGroup(UIRibbonScrollBox2, "rgReport", "Report");
    RibbonButton(report->Body(), "acReportInExcel", "btReportInExcel");
    RibbonButton(report->Body(), "acReportInWord", "btReportInWord");

    TUIRibbonGroup *exportGroup = RibbonGroup(UIRibbonScrollBox2, "rgExport", "Export");
    RibbonButton(exportGroup->Body(), "acEmailExport", "btEmailExport");
    RibbonButton(exportGroup->Body(), "acGoogleSheetExport", "btExportGoogleDocs");
    RibbonButton(exportGroup->Body(), "acBrowser", "btBrowser");
    RibbonButton(exportGroup->Body(), "acDashboard", "btDashboard");
    RibbonButton(exportGroup->Body(), "acToCRMList", "btToCRMList");

    TUIRibbonGroup *ratios = RibbonGroup(UIRibbonScrollBox2, "rgRatios", "Ratios");
    RibbonPopup(ratios->Body(), "pbFastPivot", "Product", Menu(QStringLiteral("pmFastMenu")), Grid);
    RibbonButton(ratios->Body(), "acChangeColumsRows", "btTranspose");
    RibbonButton(ratios->Body(), "acRound", "btRound");

    // Rating.
    TUIRibbonGroup *analytics = RibbonGroup(scoringBox, "rgAnalytics", "Analytics");
    auto *combos = new QWidget(analytics->Body());
    QVBoxLayout *comboRows = ColumnOf(combos);
    // Fills the combo before BindRatingCommands can connect it, provided that the ribbon is built
    // first; adding rows changes the current index and would otherwise look like a choice.
    const auto addCombo = [combos, comboRows](const char *AName, const QStringList &AItems) {
        auto *combo = new QComboBox(combos);
        combo->setObjectName(QLatin1String(AName));
        combo->addItems(AItems);
        combo->setMinimumWidth(140);
        comboRows->addWidget(combo);
    };
    // The row number is what cbScoringTypeChange stores as TRatingType, so rows must not be sorted
    // or inserted without the enumeration. The same holds for the entity types below.
    addCombo("cbScoringType", {"None", "Quality control", "Scoring", "ABC analysis"});
    addCombo("cbEntityType", {"None", "Deal", "Lead", "Contact", "Company"});
    // Starts empty; its rows come from the ribbon states, where each one also carries the ratio
    // name as data.
    addCombo("cbScoringRatio", {});
    analytics->Body()->layout()->addWidget(combos);
    TUIRibbonGroup *scoring = RibbonGroup(scoringBox, "uiRating", "Scoring");
    RibbonButton(scoring->Body(), "acScoringCalculate", "btScoringCalculate");
    RibbonButton(scoring->Body(), "acClearBase", "btClearBase");
    HiddenButton(scoring->Body(), "spScoring", "Scoring");
    TUIRibbonGroup *writeToCrm = RibbonGroup(scoringBox, "UIRibbonGroupWriteToCRM", "Write to CRM");
    RibbonButton(writeToCrm->Body(), "acWriteToCRM", "btWriteToCRM");
    RibbonButton(writeToCrm->Body(), "acAddUserFields", "btAddUserFields");
    HiddenButton(writeToCrm->Body(), "spScoringWrite", "Write to CRM");
    auto *progress = new QProgressBar(writeToCrm->Body());
    progress->setObjectName(QStringLiteral("ProgressBarWriteToCRM"));
    // A percentage: acWriteToCRMExecute sets 100 at the end of the writing.
    progress->setRange(0, 100);
    writeToCrm->Body()->layout()->addWidget(progress);

    // Artificial Intelligence.
    TUIRibbonGroup *mark = RibbonGroup(UIRibbonScrollBox3, "rgRobotMark", "Mark");
    // No name is passed, so the buttons are named after their commands.
    for (const char *name : {"acRobotGood", "acRobotBad", "acRobotSatisfactory"})
        RibbonButton(mark->Body(), name);
    TUIRibbonGroup *priority = RibbonGroup(UIRibbonScrollBox3, "rgRobotPriority", "Priority");
    for (const char *name : {"acRobotUrgent", "acRobotRecommended", "acRobotOptional"})
        RibbonButton(priority->Body(), name);
    TUIRibbonGroup *robotRatio = RibbonGroup(UIRibbonScrollBox3, "rgRobotRatio", "Ratio");
    RibbonPopup(robotRatio->Body(), "pbRobotRatio", "Sum", Menu(QStringLiteral("pmRates")), ChartLine);
    TUIRibbonGroup *reliability = RibbonGroup(UIRibbonScrollBox3, "rgRobotReliability", "Reliability");
    for (const char *name : {"acRobotReliabHigh", "acRobotReliabMedium", "acRobotReliabLow"})
        RibbonButton(reliability->Body(), name);

    // Help.
    TUIRibbonGroup *help = RibbonGroup(helpBox, "rgHelp", "Help");
    RibbonButton(help->Body(), "acHelp", "btHelp");
    RibbonButton(help->Body(), "acAbout", "btAbout");
    // A plain button without a command, so it has no entry in the action table and its click is
    // connected here through RunHandler.
    auto *log = new QToolButton(help->Body());
    log->setObjectName(QStringLiteral("pbShowLog"));
    log->setText(QStringLiteral("Log"));
    log->setIcon(DataModule().ImageList.Icon(Log));
    log->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    log->setIconSize(QSize(24, 24));
    help->Body()->layout()->addWidget(log);
    connect(log, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { pbShowLogClick(); }); });
    auto *raise = new QToolButton(help->Body());
    raise->setObjectName(QStringLiteral("btRaiseException"));
    raise->setText(QStringLiteral("Raise exception"));
    help->Body()->layout()->addWidget(raise);
    connect(raise, &QToolButton::clicked, this, [this] { RunHandler(this, [this] { btRaiseExceptionClick(); }); });
}

// --- Commands of the frame in front ---

namespace {

// The member an Artificial Intelligence command toggles.
TRobotSets ToggledRobotSets(TRobotSets ASets, const QString &AActionName)
{
    // Generic over the set type, since marks, priorities and reliabilities are three different
    // sets. A member present is taken out, an absent one is put in, so several members of a set
    // can be active together.
    const auto toggle = [](auto &ASet, auto AMember) {
        if (ASet.Contains(AMember))
            ASet.Exclude(AMember);
        else
            ASet.Include(AMember);
    };
    // The position in the Robot list selects the member, so that list must keep three marks, three
    // priorities and three reliabilities in this order. Position 4, for example, toggles
    // ptRecommended.
    const int index = int(Robot.indexOf(AActionName));
    switch (index) {
    case 0:
        toggle(ASets.Marks, TMarkType::mtGood);
        break;
    case 1:
        toggle(ASets.Marks, TMarkType::mtBad);
        break;
    case 2:
        toggle(ASets.Marks, TMarkType::mtSatisfactory);
        break;
    case 3:
        toggle(ASets.Priorities, TPriorityType::ptUrgent);
        break;
    case 4:
        toggle(ASets.Priorities, TPriorityType::ptRecommended);
        break;
    case 5:
        toggle(ASets.Priorities, TPriorityType::ptOptional);
        break;
    case 6:
        toggle(ASets.Reliabilities, TReliabilityType::rlHigh);
        break;
    case 7:
        toggle(ASets.Reliabilities, TReliabilityType::rlMedium);
        break;
    case 8:
        toggle(ASets.Reliabilities, TReliabilityType::rlLow);
        break;
    // An unknown name has the index -1 and leaves the sets unchanged.
    default:
        break;
    }
    return ASets;
}

} // namespace

// Connects the commands with their handlers and needs the actions and menus to exist. The frame is
// looked up when a command runs, not here, so each command works on the document in front at that
// moment.
void TMainForm::BindRibbonCommands()
{
    // For commands that are a single call on the current frame, given as a pointer to the member.
    // The call is virtual dispatch as usual if the operation is declared virtual.
    const auto forward = [this](const char *AAction, void (IAnalysisFrame::*AOperation)()) {
        Bind(AAction, [this, AOperation] { (GetCurFrame()->*AOperation)(); });
    };
    forward("acCopyChart", &IAnalysisFrame::CopyChart);
    forward("acCopyGrid", &IAnalysisFrame::CopyActiveGrid);
    forward("acCopyCell", &IAnalysisFrame::CopyCell);
    forward("acCopyProperties", &IAnalysisFrame::CopyPropertiesGrid);
    forward("acCopyChartHint", &IAnalysisFrame::CopyChartHint);
    forward("acHideColumn", &IAnalysisFrame::HideActiveColumn);
    forward("acAddFilter", &IAnalysisFrame::SetTemporaryFilter);
    forward("acFilterFromRatio", &IAnalysisFrame::DoFilterFromRatio);
    forward("acRangeValues", &IAnalysisFrame::ShowManualDiv);
    forward("acAddToScoring", &IAnalysisFrame::AddToScoring);
    forward("acAddToRating", &IAnalysisFrame::AddToRating);
    forward("acReportInExcel", &IAnalysisFrame::CreareReportToExcel);
    forward("acReportInWord", &IAnalysisFrame::CreateReportToWord);
    Bind("acChgOthers", [this] { GetCurFrame()->ShowVisibleSet(); });
    Bind("acDashboard", [this] { acDashboardExecute(); });
    // Opens just the current document, while the e-mail command below reports on all of them.
    Bind("acBrowser", [this] { OpenReportInBrowser(true); });
    // Empty recipients make the method ask for them, and false keeps the success message.
    Bind("acEmailExport", [this] { SendReportByEMail(false, QString(), QString()); });
    // The three commands open the same editor. The action goes along as the sender, by which the
    // handler picks the page or the ratio to start with.
    for (const char *editor : {"acFiltersRatios", "acOptionsViews", "acColorsIF"}) {
        QAction *action = Action(QLatin1String(editor));
        Bind(editor, [this, action] { acFiltersRatiosExecute(action); });
    }
    // The name is copied into the handler, because one handler serves the whole list and finds the
    // member by that name.
    for (const QString &name : Robot)
        Bind(name.toLatin1().constData(), [this, name] { RobotToggleExecute(name); });
    for (const QString &name : ConversionPeriods)
        Bind(name.toLatin1().constData(), [this, name] { BarsPeriodExecute(name); });
    // The chart style, legend and table toggles, saving and exporting, the ratio menus.
    BindOptionCommands();
    Bind("acUpdate", [this] { acUpdateExecute(); });
    Bind("acUpdateAllProjects", [this] { acUpdateAllProjectsExecute(true); });
    Bind("acClearCache", [this] { acClearCacheExecute(); });
    Bind("acFullUpdate", [this] { acFullUpdateExecute(); });

    // Prepares a menu right before it appears, so its items reflect the present state and need no
    // update in between.
    const auto onOpen = [this](const char *AMenu, std::function<void()> AHandler) {
        connect(Menu(QLatin1String(AMenu)), &QMenu::aboutToShow, this,
                [this, handler = std::move(AHandler)] { RunHandler(this, handler); });
    };
    onOpen("pmUpdate", [this] { ApplyStates(Rules().UpdateMenu(FCurFrame)); });
    // The copy commands of this menu act on the active grid, so the data grid receives the focus
    // before one of them can be chosen.
    onOpen("pmData", [this] {
        if (FCurFrame)
            FCurFrame->FocusDataGrid();
    });
    // Remembers the ratio the menu was opened for together with its frame. By the time "Colors and
    // IF settings" runs, another document may be in front, and the frame tells whether the ratio
    // still applies.
    onOpen("pmFastPivot", [this] {
        FRatioSelectedFrame = FCurFrame;
        FRatioSelected = FCurFrame ? FCurFrame->RatioForSub() : QString();
    });
}

// Toggles the dashboard: a visible one is closed, otherwise the current frame shows its own. The
// frame is fetched first, so closing needs an open document too.
void TMainForm::acDashboardExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    if (IDashboardWindow *dashboard = DashboardWindow(); dashboard && dashboard->IsVisible())
        dashboard->Close();
    else
        frame->ShowDashboard();
}

// The new sets are stored first, then the ribbon's marks are written from the frame and the
// frame's list is filled from the same sets.
void TMainForm::RobotToggleExecute(const QString &AActionName)
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetRobotSets(ToggledRobotSets(frame->RobotSets(), AActionName));
    RefreshRobotPart(frame);
    frame->FillRobot();
}

void TMainForm::BarsPeriodExecute(const QString &AActionName)
{
    // In the order of ConversionPeriods, which may hold no more names than there are values here.
    // Position 2, for example, selects the month.
    static const TPeriodFast presets[] = {TPeriodFast::Day, TPeriodFast::Week, TPeriodFast::Month, TPeriodFast::Year};
    const int index = int(ConversionPeriods.indexOf(AActionName));
    if (index < 0)
        return;
    GetCurFrame()->SetProjectPeriodFast(presets[index]);
    Layout1->findChild<QToolButton *>(QStringLiteral("pbBarsPeriod"))->setText(Action(AActionName)->text());
}

// One editor serves all documents: it is created at the first use, kept, and filled again from the
// current project at each call.
void TMainForm::acFiltersRatiosExecute(QObject *ASender)
{
    IAnalysisFrame *frame = GetCurFrame();
    if (!FFiltersRatios) {
        FFiltersRatios = CreateFiltersRatiosEditor(this);
        // The factory may return null. The command then ends with a message to the user, and the
        // next call tries to create the editor again.
        if (!FFiltersRatios)
            throw EUserReview(TzkSysUtils::TranslateText(QStringLiteral("%s is not available in this version."))
                                  .replace(QStringLiteral("%s"), Action(QStringLiteral("acFiltersRatios"))->text()));
    }
    TProject *project = frame->Project();
    FFiltersRatios->FillFromQRD(project ? project->QrdFile() : nullptr, project);
    const int parameter = frame->SelectedParamIndexInDataSet();
    // The condition covers both tests: a negative index and a selected time parameter give 0,
    // while index 3 of an ordinary parameter stays 3.
    FFiltersRatios->SetParameterIndex(parameter < 0 || frame->IsSelectedParamTime() ? 0 : parameter);
    if (ASender && ASender == Action(QStringLiteral("acOptionsViews")))
        FFiltersRatios->ShowViewsPage();
    TRatio *ratio = nullptr;
    // The remembered ratio is used just for the colour command and when the menu belonged to this
    // same frame. In other cases ratio stays null and the editor opens without one.
    if (ASender && ASender == Action(QStringLiteral("acColorsIF")) && FRatioSelectedFrame == frame)
        ratio = frame->FindRatio(FRatioSelected);
    // The flag stays set while the editor may change the project's kernel. It has to be cleared on
    // both ways out, so an exception is caught, the flag reset and the exception passed on.
    frame->SetKernelUpdating(true);
    try {
        FFiltersRatios->Execute(ratio);
    } catch (...) {
        frame->SetKernelUpdating(false);
        throw;
    }
    frame->SetKernelUpdating(false);
    FFiltersRatios->HideDropDowns();
    // The window takes over the changed settings after the flag is cleared; the grid is repainted
    // last, when they are in effect.
    UpdateAfterSettings();
    frame->RepaintActiveGrid();
}

// --- Reloading ---

void TMainForm::acUpdateExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    // The other documents with sub-kernels store their views now, because UpdateSubsAfterReload
    // loads those views back after the data has changed.
    SaveSubsBeforeReload();
    const bool reloaded = frame->Reload(true);
    // The ribbon is written again even after a failed reload, so it shows what the frame holds
    // now.
    DoUpdateValues(frame);
    // A cancelled or failed reload leaves the document as it was, unmodified.
    if (!reloaded)
        return;
    UpdateAfterSettings();
    UpdateSubsAfterReload();
}

// Reloads the documents one after another and updates the window once at the end. AAllowDialogs is
// handed to each reload and decides whether it may ask the user.
void TMainForm::acUpdateAllProjectsExecute(bool AAllowDialogs)
{
    SaveSubsBeforeReload();
    bool currentReloaded = false;
    // A separate list of guarded pointers, because the tabs can change while a reload runs. A tab
    // deleted meanwhile reads as null and is skipped.
    QList<QPointer<TTabItemClose>> tabs;
    for (TTabItemClose *tab : DocumentTabs())
        tabs << tab;
    for (const QPointer<TTabItemClose> &tab : tabs) {
        // A dialog of an earlier reload may have let the user close this one.
        IAnalysisFrame *frame = tab ? FrameOf(tab) : nullptr;
        if (!frame)
            continue;
        const bool reloaded = frame->Reload(AAllowDialogs);
        // Just the result of the document in front counts for UpdateAfterSettings, whichever
        // position it has among the tabs.
        if (frame == FCurFrame)
            currentReloaded = reloaded;
    }
    // Tested again, since the reloads may have left no document open.
    if (FCurFrame) {
        DoUpdateValues(FCurFrame);
        if (currentReloaded)
            UpdateAfterSettings();
    }
    UpdateSubsAfterReload();
}

void TMainForm::acClearCacheExecute()
{
    GetCurFrame()->ClearCache();
}

void TMainForm::acFullUpdateExecute()
{
    GetCurFrame()->FullUpdate();
}

// The current frame is left out, as are frames without sub-kernels. The selection must match that
// of UpdateSubsAfterReload, which reads back what is saved here.
void TMainForm::SaveSubsBeforeReload()
{
    for (TTabItemClose *tab : DocumentTabs())
        if (IAnalysisFrame *frame = FrameOf(tab); frame && frame != FCurFrame && frame->HasSubKernels())
            frame->SaveView();
}

void TMainForm::UpdateSubsAfterReload()
{
    for (TTabItemClose *tab : DocumentTabs())
        if (IAnalysisFrame *frame = FrameOf(tab); frame && frame != FCurFrame && frame->HasSubKernels()) {
            // The user ratios are read before the view is loaded, so that a view using one of them
            // can find it.
            frame->ReadUserRatios();
            frame->LoadView();
        }
}

void TMainForm::FileOpenRequest(const QString &AFileName)
{
    // An empty name would ask the user for a file instead.
    if (!AFileName.isEmpty())
        EnqueueOpenDocument(AFileName, false);
}

// --- The ribbon as a view of the current frame ---

TMainForm::TRibbonWriting::TRibbonWriting(TMainForm &AWindow) : FWindow(AWindow)
{
    // Counts nested writers. DoUpdateValues raises the count to 1 and the RefreshPeriodPart inside
    // it to 2; when the inner one ends, the count is back at 1 and FUpdated stays false until the
    // outer one ends.
    ++FWindow.FRibbonWriting;
    FWindow.FUpdated = false;
}

TMainForm::TRibbonWriting::~TRibbonWriting()
{
    if (--FWindow.FRibbonWriting == 0)
        FWindow.FUpdated = true;
}

// The rules get the commands' texts through a function and so need no access to the window. An
// unknown name gives an empty text. The function keeps a pointer to this window, so the rules are
// meant for use on the spot.
TRibbonRules TMainForm::Rules() const
{
    return TRibbonRules([this](const QString &AActionName) {
        const QAction *action = Action(AActionName);
        return action ? action->text() : QString();
    });
}

// Carries out the states that the rules computed. A field that is not set leaves that property
// alone, so several parts can write to the same control without undoing one another.
void TMainForm::ApplyStates(const TRibbonStates &AStates)
{
    const TImageList &images = DataModule().ImageList;
    for (auto it = AStates.cbegin(); it != AStates.cend(); ++it) {
        const TCommandState &state = it.value();
        // A command takes precedence over a widget of the same name, and the buttons attached to
        // it follow by themselves. A name that matches neither is skipped.
        if (QAction *action = Action(it.key())) {
            // Commands run on triggered, which none of these emits.
            if (state.Enabled)
                action->setEnabled(*state.Enabled);
            if (state.Checked)
                action->setChecked(*state.Checked);
            if (state.Visible)
                action->setVisible(*state.Visible);
            if (state.Text)
                action->setText(*state.Text);
            if (state.Image) {
                action->setIcon(images.Icon(*state.Image));
                // Kept in step with the icon, because other code reads the image number from this
                // property.
                action->setProperty("ImageIndex", *state.Image);
            }
        } else if (QWidget *widget = Layout1->findChild<QWidget *>(it.key())) {
            // Only the ribbon's own controls: the frames have controls of the same names.
            ApplyState(widget, state);
        }
    }
}

void TMainForm::ApplyState(QWidget *AWidget, const TCommandState &AState)
{
    // Blocks the control's signals for the whole method. Otherwise filling or selecting in a combo
    // would reach the rating handlers as if the user had chosen something.
    const QSignalBlocker blocker(AWidget);
    if (AState.Enabled)
        AWidget->setEnabled(*AState.Enabled);
    if (AState.Visible)
        AWidget->setVisible(*AState.Visible);
    // Text, image and check mark apply to buttons, items and index to combos, and the date to date
    // edits. A field set for the wrong kind of control is ignored.
    if (auto *button = qobject_cast<QAbstractButton *>(AWidget)) {
        if (AState.Checked)
            button->setChecked(*AState.Checked);
        if (AState.Text)
            button->setText(*AState.Text);
        if (AState.Image)
            button->setIcon(DataModule().ImageList.Icon(*AState.Image));
    } else if (auto *combo = qobject_cast<QComboBox *>(AWidget)) {
        if (AState.Items) {
            // The old rows go first, which also drops the selection. Adding to the empty combo
            // then selects its first row, so the wanted index has to be applied after the items.
            combo->clear();
            // Each item carries its ratio by name.
            for (const QString &item : *AState.Items)
                combo->addItem(item, item);
        }
        if (AState.Index)
            combo->setCurrentIndex(*AState.Index);
    } else if (auto *edit = qobject_cast<TDateEditEmpty *>(AWidget)) {
        if (AState.Date)
            edit->SetDate(*AState.Date);
    }
}

// Reads the dates as they stand in the edits, which can differ from the project's while the user
// is typing. The order base, then current, must match the fields of TPeriodEdits.
TPeriodEdits TMainForm::ShownPeriodEdits() const
{
    const auto date = [this](const char *AName) {
        return Layout1->findChild<TDateEditEmpty *>(QLatin1String(AName))->Date();
    };
    return {date("deBasePeriodFrom"), date("deBasePeriodTo"), date("deCurPeriodFrom"), date("deCurPeriodTo")};
}

// Follows the present geometry of the edits, so it has to be called again after anything that may
// move them; the markers' visibility is not touched.
void TMainForm::PlaceErrorMarkers()
{
    // Each marker frames its pair of edits.
    const struct
    {
        const char *Marker;
        const char *From;
        const char *To;
    } pairs[] = {{"recBaseError", "deBasePeriodFrom", "deBasePeriodTo"},
                 {"recCurError", "deCurPeriodFrom", "deCurPeriodTo"}};
    for (const auto &pair : pairs) {
        QWidget *marker = Layout1->findChild<QWidget *>(QLatin1String(pair.Marker));
        const QWidget *from = Layout1->findChild<QWidget *>(QLatin1String(pair.From));
        const QWidget *to = Layout1->findChild<QWidget *>(QLatin1String(pair.To));
        // The rectangle around both edits, widened by one pixel on each side. Edits of 100 by 20
        // at x = 0 and x = 102 give 202 by 20, and the marker becomes 204 by 22, starting at -1,
        // -1.
        marker->setGeometry(from->geometry().united(to->geometry()).adjusted(-1, -1, 1, 1));
        // Brings the marker above the edits, which would otherwise cover its border.
        marker->raise();
    }
}

void TMainForm::RefreshPeriodPart(IAnalysisFrame *AFrame)
{
    if (!AFrame)
        return;
    // Writing dates into the edits must not count as input: acCompareExecute returns while this
    // object lives.
    const TRibbonWriting writing(*this);
    // The shown dates are read before the states are applied, so the rules judge what the user
    // sees at this moment.
    ApplyStates(Rules().PeriodPart(*AFrame, ShownPeriodEdits(), FHideMenu));
    // Comes after the states, as these may change the controls and with them the positions the
    // markers depend on.
    PlaceErrorMarkers();
    PlaceRibbonHeader();
}

// Needs no writing guard, unlike the period part: acCompareExecute is what tests it, and that
// handler belongs to the date edits.
void TMainForm::RefreshBarsPart(IAnalysisFrame *AFrame)
{
    if (AFrame)
        ApplyStates(Rules().BarsPart(*AFrame));
}

void TMainForm::RefreshRobotPart(IAnalysisFrame *AFrame)
{
    if (AFrame)
        ApplyStates(Rules().RobotPart(*AFrame));
}

void TMainForm::UpdateActionsEnabled()
{
    IAnalysisFrame *frame = FCurFrame;
    if (!frame)
        return;
    const TRibbonRules rules = Rules();
    // The items of the chart ratio menu that carry a ratio keep its name in their data.
    QList<QAction *> items;
    QStringList names;
    // Separators and items without data are left out. Both lists grow together, so the same index
    // means the same ratio in each.
    for (QAction *item : Menu(QStringLiteral("pmRates"))->actions())
        if (const QString name = item->data().toString(); !item->isSeparator() && !name.isEmpty()) {
            items << item;
            names << name;
        }
    // Asked once for all names; the answer must hold one value for each name, in the same order,
    // for the loop below.
    const QList<bool> valid = TRibbonRules::ChartRatiosEnabled(*frame, names);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setEnabled(valid[i]);
    ApplyStates(rules.ActionsEnabled(*frame));
}

// Writes the whole ribbon from one frame. A frame that is not in front is ignored, so a document
// updated in the background cannot overwrite the ribbon of the current one.
void TMainForm::DoUpdateValues(IAnalysisFrame *AFrame)
{
    if (!AFrame || AFrame != FCurFrame)
        return;
    // Looks the tab up by its frame, the reverse of the map's direction, and gives null if there
    // is none. The map has const keys, hence the cast.
    FLastActiveTab = const_cast<QWidget *>(FLinkTabs.key(AFrame, nullptr));
    // Lasts to the end of the method, so the calls below that write or redraw controls are all
    // covered, including those that create a guard of their own.
    const TRibbonWriting writing(*this);
    const TRibbonRules rules = Rules();
    ApplyStates(rules.FrameToggles(*AFrame));
    RefreshPeriodPart(AFrame);
    RefreshBarsPart(AFrame);
    UpdateUserRatiosForChart();
    // The ratio is applied again after the chart's user ratios have been updated, and its name is
    // read afterwards, so the buttons show the one now in effect.
    AFrame->ReapplyRatio();
    if (const QString ratio = AFrame->RatioName(); !ratio.isEmpty()) {
        // The name appears twice, on the ribbon's button and on the frame's own. An empty name
        // leaves both texts as they are.
        Layout1->findChild<QToolButton *>(QStringLiteral("pbRates"))->setText(ratio);
        AFrame->SetRatesButtonText(ratio);
    }
    // The check marks of the bar type and the chart style, and what follows the style.
    ApplyStates(rules.ChartChecks(*AFrame));
    ApplyStates(ChartStyleStates(AFrame->DrawChartStyle(), AFrame->EmptyValueShowInChart()));
    RefreshRobotPart(AFrame);
    // Follows the ratio update above, since it enables the items of the ratio menu as well as the
    // other commands.
    UpdateActionsEnabled();
    FillViewsCombo();
    ApplyStates(rules.ScoringRatios(*AFrame));
}
