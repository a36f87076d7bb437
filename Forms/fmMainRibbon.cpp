// The main window's commands, menus and ribbon pages.

#include "Forms/fmMain.h"

#include "Controls/GUI.Ribbon.h"
#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct TActionRow
{
    const char *Name;
    const char *Text;
    int Image;
    const char *Shortcut;
    bool Checkable;
    // Needs the analysis workspace: disabled until its commands are built.
    bool Workspace;
};

using namespace ImageIndex;

constexpr int NoImage = -1;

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
    {"acOptions", "Options", Options, nullptr, false, true},
    {"acProjectSetting", "Project settings", Options, nullptr, false, true},
    {"acSourceOptions", "Source options", Databases, nullptr, false, true},
    {"acFiltersRatios", "Filters, ratios", Filter, nullptr, false, true},
    {"acOptionsViews", "Options", ViewOptions, nullptr, false, true},
    {"acColorsIF", "Colors and IF settings", Options, nullptr, false, true},
    {"acMultiData", "Multi data", Databases, nullptr, false, true},
    // Update.
    {"acUpdate", "Update", Update, "Ctrl+R", false, true},
    {"acUpdateAllProjects", "Update all opened projects", Update, nullptr, false, true},
    {"acFullUpdate", "Full update", Update, nullptr, false, true},
    {"acClearCache", "Clear cache", Clear, nullptr, false, true},
    // Copy and export.
    {"acCopyChart", "Copy chart", Copy, nullptr, false, true},
    {"acCopyGrid", "Copy grid", Grid, "Ctrl+Shift+C", false, true},
    {"acCopyCell", "Copy selected cell", Cell, "Ctrl+Ins", false, true},
    {"acCopyProperties", "Copy properties", Copy, "Ctrl+Alt+C", false, true},
    {"acCopyChartHint", "acCopyChartHint", Copy, "Ctrl+H", false, true},
    {"acGridSaveToCSV", "Save grid to CSV file", Export, nullptr, false, true},
    {"acChartSaveToPNG", "Save to PNG", Export, nullptr, false, true},
    {"acReportInExcel", "Report in Excel", Excel, nullptr, false, true},
    {"acReportInWord", "Report In Word", Log, nullptr, false, true},
    {"acEmailExport", "E-mail", Mail, nullptr, false, true},
    {"acGoogleSheetExport", "Google Sheet", Export, nullptr, false, true},
    {"acBrowser", "Open in Browser", Browser, nullptr, false, true},
    {"acDashboard", "Dashboard", Dashboard, "F7", false, true},
    {"acToCRMList", "To CRM List", WriteToCrm, nullptr, false, true},
    // Grid commands.
    {"acHideColumn", "Hide column", Clear, nullptr, false, true},
    {"acAddFilter", "Temporary filter", Filter, nullptr, false, true},
    {"acFilterFromRatio", "Filter from ratio", Filter, nullptr, false, true},
    {"acRangeValues", "Range values", Periods, nullptr, false, true},
    {"acChgOthers", "Others", ViewOptions, nullptr, false, true},
    {"acAddToScoring", "Add to scoring", Scoring, nullptr, false, true},
    {"acAddToRating", "Add to rating", Scoring, nullptr, false, true},
    {"acAddRatio", "Add ratio", Add, nullptr, false, true},
    {"acChangeColumsRows", "Transpose", Transpose, nullptr, true, true},
    {"acRound", "Round", ImageIndex::Round, nullptr, true, true},
    // Chart.
    {"acChartLine", "Line", ChartLine, nullptr, true, true},
    {"acChartCompareLines", "Compare periods, lines", ChartMulti, nullptr, true, true},
    {"acChartPie", "Pie Chart", ChartPie, nullptr, true, true},
    {"acChartCompareHistogram", "Compare periods, histogram", ChartHistogram, nullptr, true, true},
    {"acChartMulti", "Compare cells, multi-series lines", ChartMulti, nullptr, true, true},
    {"acChartMultiRatio", "Multi Ratio", ChartMulti, nullptr, true, true},
    {"acEmptyShow", "Show empty value", Visible, nullptr, true, true},
    {"acHideLegend", "Legend", Log, nullptr, true, true},
    {"acInvertSort", "Invert sort", Transpose, nullptr, true, true},
    {"acLeadersInRed", "Leaders in red", Mark, nullptr, true, true},
    {"acAutomatic", "Automatic", Periods, nullptr, true, true},
    {"acDay", "Day", Periods, nullptr, true, true},
    {"acWeek", "Week", Periods, nullptr, true, true},
    {"acMonth", "Month", Periods, nullptr, true, true},
    {"acYear", "Year", Periods, nullptr, true, true},
    // Views.
    {"acNewView", "Save layout as new report", SaveViewAs, nullptr, false, true},
    {"acSaveView", "Save to:", SaveView, nullptr, false, true},
    {"acDeleteView", "Delete view", Clear, nullptr, false, true},
    // Periods and comparison.
    {"acCompareRibbon", "Compare", Compare, nullptr, true, true},
    {"acCustomizePeriod", "Customize period", Calendar, nullptr, false, true},
    {"acComparePreviousPeriod", "To previous period", Compare, nullptr, true, true},
    {"acCompareCurDayYesterday", "Current day to previous day", Compare, nullptr, true, true},
    {"acCompareCurWeekSameLastWeek", "Current week to the same days of previous week", Compare, nullptr, true, true},
    {"acCompareLast2Weeks", "Compare last 2 weeks", Compare, nullptr, true, true},
    {"acCompareCurMonthSameLastMonth", "Current month to the same days of previous month", Compare, nullptr, true,
     true},
    {"acCompareLast2Months", "Compare last 2 months", Compare, nullptr, true, true},
    {"acCompareCurYearSameLastYear", "Current year to the same days of previous year", Compare, nullptr, true, true},
    {"acCompare28days", "Last 28 days to previous 28 days", Compare, nullptr, true, true},
    {"acCompareSmart28", "Smart: 28/364", Compare, nullptr, true, true},
    {"acDayRibbon", "Day", Calendar, nullptr, true, true},
    {"acWeekRibbon", "Week", Calendar, nullptr, true, true},
    {"acMonthRibbon", "Month", Calendar, nullptr, true, true},
    {"acYearRibbon", "Year", Calendar, nullptr, true, true},
    {"acWholeYear", "Whole year", Calendar, nullptr, true, true},
    {"acPreviousWeekRibbon", "Previous week", Calendar, nullptr, true, true},
    {"acPreviousMonthRibbon", "Previous month", Calendar, nullptr, true, true},
    {"ac28daysRibbon", "Last 28 days", Calendar, nullptr, true, true},
    {"acAllRibbon", "All", Calendar, nullptr, true, true},
    {"acTillTodayRibbon", "All till today", Calendar, nullptr, true, true},
    {"acTillYesterdayRibbon", "All till yesterday", Calendar, nullptr, true, true},
    {"acPlannedRibbon", "Planned", Calendar, nullptr, true, true},
    {"acMonthsClusters", "Months", Periods, nullptr, true, true},
    {"acWeekDaysClusters", "Week days", Periods, nullptr, true, true},
    {"acDaysClusters", "Days", Periods, nullptr, true, true},
    {"acHoursClusters", "Times of Day", Periods, nullptr, true, true},
    {"acWeeksClusters", "Weeks", Periods, nullptr, true, true},
    // Conversion bars.
    {"acBarOnOff", "Show", Visible, nullptr, true, true},
    {"acBarsSum", "Sum", ChartHistogram, nullptr, true, true},
    {"acBarsCount", "Count", ChartHistogram, nullptr, true, true},
    {"acBarsShare", "Share", ChartPie, nullptr, true, true},
    {"acBarsAlloc", "Allocation", ChartPie, nullptr, true, true},
    // Rating and CRM.
    {"acScoringCalculate", "Calculate", ImageIndex::Scoring, nullptr, false, true},
    {"acClearBase", "Clear base", Clear, nullptr, false, true},
    {"acWriteToCRM", "Write to CRM", WriteToCrm, nullptr, false, true},
    {"acAddUserFields", "Add custom fields", Add, nullptr, false, true},
    // Artificial Intelligence.
    {"acRobotGood", "Good", Mark, nullptr, false, true},
    {"acRobotBad", "Bad", Mark, nullptr, false, true},
    {"acRobotSatisfactory", "Satisfactory", Mark, nullptr, false, true},
    {"acRobotUrgent", "Urgent", Priority, nullptr, false, true},
    {"acRobotRecommended", "Recommended", Priority, nullptr, false, true},
    {"acRobotOptional", "Optional", Priority, nullptr, false, true},
    {"acRobotReliabHigh", "High", On, nullptr, false, true},
    {"acRobotReliabMedium", "Medium", On, nullptr, false, true},
    {"acRobotReliabLow", "Low", On, nullptr, false, true},
};

const QStringList ComparePresets = {"acComparePreviousPeriod",
                                    "acCompareCurDayYesterday",
                                    "acCompareCurWeekSameLastWeek",
                                    "acCompareLast2Weeks",
                                    "acCompareCurMonthSameLastMonth",
                                    "acCompareLast2Months",
                                    "acCompareCurYearSameLastYear",
                                    "acCompare28days",
                                    "acCompareSmart28"};

const QStringList PeriodPresets = {"acDayRibbon", "acWeekRibbon",         "acMonthRibbon",         "acYearRibbon",
                                   "acWholeYear", "acPreviousWeekRibbon", "acPreviousMonthRibbon", "ac28daysRibbon",
                                   "acAllRibbon", "acTillTodayRibbon",    "acTillYesterdayRibbon", "acPlannedRibbon"};

const QStringList ChartBarTypes = {"acAutomatic", "acDay", "acWeek", "acMonth", "acYear"};

// A button of the form that the window hides when it is created.
void HiddenButton(QWidget *ABody, const char *AName, const char *AText)
{
    auto *button = new QToolButton(ABody);
    button->setObjectName(QLatin1String(AName));
    button->setText(QLatin1String(AText));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ABody->layout()->addWidget(button);
}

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

void TMainForm::CreateActions()
{
    const TImageList &images = DataModule().ImageList;
    for (const TActionRow &row : ActionRows) {
        auto *action = new QAction(QLatin1String(row.Text), this);
        action->setObjectName(QLatin1String(row.Name));
        if (row.Image != NoImage)
            action->setIcon(images.Icon(row.Image));
        action->setProperty("ImageIndex", row.Image);
        if (row.Shortcut)
            action->setShortcut(QKeySequence(QLatin1String(row.Shortcut)));
        action->setCheckable(row.Checkable);
        action->setEnabled(!row.Workspace);
        addAction(action);
    }
    // At most one of each set is checked.
    for (const QStringList *set : {&ComparePresets, &PeriodPresets, &ChartBarTypes}) {
        auto *group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (const QString &name : *set)
            group->addAction(Action(name));
    }
    auto *styles = new QActionGroup(this);
    styles->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const char *name : {"acChartLine", "acChartCompareLines", "acChartPie", "acChartCompareHistogram",
                             "acChartMulti", "acChartMultiRatio"})
        styles->addAction(Action(QLatin1String(name)));
}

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

void TMainForm::CreateMenus()
{
    NewMenu("pmAnalyzeTabs", {"acAnalizeCloseTab"});
    NewMenu("pmFastMenu", {});
    NewMenu("pmRates", {});
    NewMenu("pmUpdate", {"acUpdate", "acUpdateAllProjects", "acFullUpdate", "acClearCache"});
    NewMenu("pmComparePeriods", ComparePresets);
    NewMenu("pmPeriods", PeriodPresets);
    NewMenu("pmChartPeriods", ChartBarTypes);
    NewMenu("pmBarsRatio", {"acBarsSum", "acBarsCount"});
    NewMenu("pmBarsShareAlloc", {"acBarsShare", "acBarsAlloc"});
    NewMenu("pmData", {"acCopyGrid", "acCopyCell", "acGridSaveToCSV"});
    NewMenu("pmFastPivot",
            {"acFilterFromRatio", "acCopyGrid", "acCopyCell", "acGridSaveToCSV", "acChangeColumsRows", "acRound",
             "acColorsIF"});
    NewMenu("pmGrid",
            {"acAddFilter", "acHideColumn", "acCopyGrid", "acCopyCell", "acAddToRating", "acAddToScoring",
             "acGoogleSheetExport", "acGridSaveToCSV", "acHelp", "acChgOthers", "acRangeValues", "acColorsIF"});
    NewMenu("pmProperties", {"acCopyProperties", "acCopyCell"});
    NewMenu("pmChart",
            {"acCopyChart", "acChartSaveToPNG", "", "acChartLine", "acChartCompareLines", "acChartPie",
             "acChartCompareHistogram", "acInvertSort", "acLeadersInRed", "acHideLegend"});
    QMenu *chartPeriods = NewMenu("pmChartPeriodsOfChart", ChartBarTypes);
    chartPeriods->setTitle(QStringLiteral("Period"));
    Menu(QStringLiteral("pmChart"))->insertMenu(Action(QStringLiteral("acChartLine")), chartPeriods);
}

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

QToolButton *TMainForm::RibbonButton(QWidget *AParent, const char *AAction, const char *AName, const char *AText)
{
    auto *button = new QToolButton(AParent);
    QAction *action = Action(QLatin1String(AAction));
    button->setDefaultAction(action);
    button->setObjectName(AName ? QLatin1String(AName) : QLatin1String("bt") + QLatin1String(AAction).mid(2));
    if (AText)
        button->setText(QLatin1String(AText));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::NoFocus);
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(button);
    return button;
}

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

void TMainForm::CreateRibbon()
{
    tbcMenu = new QTabWidget(Layout1);
    tbcMenu->setObjectName(QStringLiteral("tbcMenu"));
    tbcMenu->setDocumentMode(false);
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
    TUIRibbonScrollBox *scoringBox = nullptr;
    TUIRibbonScrollBox *helpBox = nullptr;
    tbMain = addPage("tbMain", "Main", UIRibbonScrollBox1, "UIRibbonScrollBox1");
    tbChart = addPage("tbChart", "Additional", UIRibbonScrollBox2, "UIRibbonScrollBox2");
    tbScoring = addPage("tbScoring", "Rating", scoringBox, "UIRibbonScrollBoxScoring");
    tbRobot = addPage("tbRobot", "Artificial Intelligence", UIRibbonScrollBox3, "UIRibbonScrollBox3");
    tbHelp = addPage("tbHelp", "Help", helpBox, "UIRibbonScrollBoxHelp");

    // Main.
    TUIRibbonGroup *bars = RibbonGroup(UIRibbonScrollBox1, "rgBars", "Conversion");
    RibbonButton(bars->Body(), "acBarOnOff", "chkBarsShow");
    RibbonPopup(bars->Body(), "pbBarsRatio", "Sum", Menu(QStringLiteral("pmBarsRatio")), ChartHistogram);
    RibbonPopup(bars->Body(), "pbBarsShareAlloc", "Share", Menu(QStringLiteral("pmBarsShareAlloc")), ChartPie);

    rgPeriods = RibbonGroup(UIRibbonScrollBox1, "rgPeriods", "Periods");
    FPeriodsIndex = 1;
    RibbonPopup(rgPeriods->Body(), "pbComparePeriods", "To previous period", Menu(QStringLiteral("pmComparePeriods")),
                Compare);
    auto *dates = new QWidget(rgPeriods->Body());
    dates->setObjectName(QStringLiteral("layPeriodDates"));
    auto *grid = new QGridLayout(dates);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const char *dateNames[] = {"deBasePeriodFrom", "deBasePeriodTo", "deCurPeriodFrom", "deCurPeriodTo"};
    for (int i = 0; i < 4; ++i) {
        auto *edit = new QDateEdit(dates);
        edit->setObjectName(QLatin1String(dateNames[i]));
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
        grid->addWidget(edit, i / 2, i % 2);
    }
    for (const char *marker : {"recBaseError", "recCurError"}) {
        auto *error = new QFrame(dates);
        error->setObjectName(QLatin1String(marker));
        error->setStyleSheet(QStringLiteral("border: 2px solid #ff3030;"));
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
    auto *legend = new QCheckBox(QStringLiteral("Legend"), chart->Body());
    legend->setObjectName(QStringLiteral("chkHideLegend"));
    QAction *hideLegend = Action(QStringLiteral("acHideLegend"));
    legend->setEnabled(hideLegend->isEnabled());
    connect(hideLegend, &QAction::changed, legend, [legend, hideLegend] {
        legend->setEnabled(hideLegend->isEnabled());
        legend->setChecked(hideLegend->isChecked());
    });
    connect(legend, &QCheckBox::clicked, hideLegend, &QAction::trigger);
    chart->Body()->layout()->addWidget(legend);
    RibbonPopup(chart->Body(), "pbRates", "Ratios", Menu(QStringLiteral("pmRates")), ChartLine);
    RibbonPopup(chart->Body(), "pbChartPeriods", "Periods", Menu(QStringLiteral("pmChartPeriods")), Periods);

    TUIRibbonGroup *view = RibbonGroup(UIRibbonScrollBox2, "rgView", "View");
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
    const auto addCombo = [combos, comboRows](const char *AName, const QStringList &AItems) {
        auto *combo = new QComboBox(combos);
        combo->setObjectName(QLatin1String(AName));
        combo->addItems(AItems);
        combo->setMinimumWidth(140);
        combo->setEnabled(false);
        comboRows->addWidget(combo);
    };
    addCombo("cbScoringType", {"None", "Quality control", "Scoring", "ABC analysis"});
    addCombo("cbEntityType", {"None", "Deal", "Lead", "Contact", "Company"});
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
    progress->setRange(0, 100);
    writeToCrm->Body()->layout()->addWidget(progress);

    // Artificial Intelligence.
    TUIRibbonGroup *mark = RibbonGroup(UIRibbonScrollBox3, "rgRobotMark", "Mark");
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
