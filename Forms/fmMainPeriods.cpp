// The main window's period commands: period and comparison presets, the typed
// dates, "Compare", the period-derived columns, the chart's bar type and the
// conversion bars. Linked sub-projects open in other tabs follow the current one.

#include "Forms/fmMain.h"

#include "Controls/zkDateEdit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Forms/zkRibbonRules.h"
#include "Kernel/KernelFin.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QToolButton>

#include <set>

namespace {

using namespace RibbonCommands;

// The object names carry meaning: IsBaseEdit and IsCurrentEdit read the prefixes "deBase" and
// "deCur" to tell which pair was edited, and CreateRibbon gives the edits these same names.
const char *const DateEdits[] = {"deBasePeriodFrom", "deBasePeriodTo", "deCurPeriodFrom", "deCurPeriodTo"};

// In the order of RibbonCommands::ComparePresets and PeriodPresets.
const TComparePeriod CompareValues[] = {TComparePeriod::Previous,   TComparePeriod::Day,    TComparePeriod::Week,
                                        TComparePeriod::Last2Weeks, TComparePeriod::Month,  TComparePeriod::Last2Months,
                                        TComparePeriod::Year,       TComparePeriod::days28, TComparePeriod::Smart28};
// Paired with PeriodPresets by position, so a name inserted there needs its value at the same
// place here. Position 0 is Day and position 11, the last, is Planned.
const TPeriodFast PeriodValues[] = {TPeriodFast::Day,
                                    TPeriodFast::Week,
                                    TPeriodFast::Month,
                                    TPeriodFast::Year,
                                    TPeriodFast::WholeYear,
                                    TPeriodFast::PreviousWeek,
                                    TPeriodFast::PreviousMonth,
                                    TPeriodFast::Days28,
                                    TPeriodFast::All,
                                    TPeriodFast::AllTillToday,
                                    TPeriodFast::AllTillYesterday,
                                    TPeriodFast::Planned};

// One table for both directions: BindPeriodCommands runs the command with its type, and
// UpdatePeriodClusterChecks reads the type back from the frame into the command's check mark.
const std::pair<const char *, TPeriodClustersType> ClusterCommands[] = {
    {"acMonthsClusters", TPeriodClustersType::Months},
    {"acWeekDaysClusters", TPeriodClustersType::WeekDays},
    {"acDaysClusters", TPeriodClustersType::Days},
    {"acHoursClusters", TPeriodClustersType::Hours},
    {"acWeeksClusters", TPeriodClustersType::Weeks}};

// Runs its handler when Enter is released in the watched edit.
class TEnterReleased final : public QObject
{
public:
    // The parent owns the filter. BindPeriodCommands passes the watched edit itself, so the filter
    // and the handler it holds go away together with that edit.
    TEnterReleased(QObject *AParent, std::function<void()> AHandler) : QObject(AParent), FHandler(std::move(AHandler))
    {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            // Both the main Enter key and the keypad one count. Releases produced by auto-repeat
            // are skipped, so holding the key down runs the handler once, at the real release.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !static_cast<QKeyEvent *>(AEvent)->isAutoRepeat())
                FHandler();
        }
        // The event is passed on even after the handler has run, so the edit still does its own
        // work with the key.
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    std::function<void()> FHandler;
};

// The name prefix decides, so both edits of the pair answer alike. A null sender belongs to
// neither pair, and ApplyEditedDates then changes nothing.
bool IsCurrentEdit(const QObject *ASender)
{
    return ASender && ASender->objectName().startsWith(QLatin1String("deCur"));
}

bool IsBaseEdit(const QObject *ASender)
{
    return ASender && ASender->objectName().startsWith(QLatin1String("deBase"));
}

} // namespace

void TMainForm::BindPeriodCommands()
{
    // The command at position i gets CompareValues[i], which therefore needs an entry for each
    // name in ComparePresets. The Month entry is bound through its own handler, which ends in the
    // same SetComparePeriod call.
    for (int i = 0; i < ComparePresets.size(); ++i) {
        const TComparePeriod value = CompareValues[i];
        if (value == TComparePeriod::Month)
            Bind("acCompareCurMonthSameLastMonth", [this] { acCompareCurMonthSameLastMonthExecute(); });
        else
            Bind(ComparePresets[i].toLatin1().constData(), [this, value] { SetComparePeriod(value); });
    }
    for (int i = 0; i < PeriodPresets.size(); ++i) {
        const TPeriodFast value = PeriodValues[i];
        Bind(PeriodPresets[i].toLatin1().constData(), [this, value] { SetPeriodFast(value); });
    }
    // The type is copied into the handler by an init-capture, because the loop's binding is gone
    // when the command runs.
    for (const auto &[name, type] : ClusterCommands)
        Bind(name, [this, type = type] { SetPeriodClusters(type); });
    for (int i = 0; i < ChartBarTypes.size(); ++i) {
        // The position in ChartBarTypes is the ordinal of the bar type. SetChartBarType relies on
        // the same rule when it turns the type back into an index.
        const auto type = TBarType(i);
        Bind(ChartBarTypes[i].toLatin1().constData(), [this, type] { SetChartBarType(type); });
    }
    Bind("acCompareRibbon", [this] { acCompareRibbonExecute(); });
    Bind("acBarOnOff", [this] { acBarOnOffExecute(); });
    // Builds the handler shared by the bar settings: it applies one change to the finance object
    // of the project in front at that moment, then recalculates. Without a project the command
    // does nothing.
    const auto bars = [this](const char *AName, std::function<void(TFinance &)> AChange) {
        Bind(AName, [this, change = std::move(AChange)] {
            TProject *project = GetCurFrame()->Project();
            if (!project)
                return;
            change(*project->Fin());
            RecalculateAndRefresh();
        });
    };
    bars("acBarsSum", [](TFinance &AFin) { AFin.SetBarsRatio(TBarsRatio::brSum); });
    bars("acBarsCount", [](TFinance &AFin) { AFin.SetBarsRatio(TBarsRatio::brCount); });
    bars("acBarsShare", [](TFinance &AFin) { AFin.SetIsBarsShare(true); });
    bars("acBarsAlloc", [](TFinance &AFin) { AFin.SetIsBarsShare(false); });

    // An edit starts the comparison in three ways: by losing the focus after editing, by closing
    // its calendar, or by releasing Enter. The edit goes along as the sender, so that only its own
    // pair of dates is taken over.
    for (const char *name : DateEdits) {
        auto *edit = Layout1->findChild<TDateEditEmpty *>(QLatin1String(name));
        const auto run = [this, edit] { RunHandler(this, [this, edit] { acCompareExecute(edit); }); };
        // Enter also finishes the editing, with the focus kept: that case waits for the release.
        connect(edit, &QLineEdit::editingFinished, this, [edit, run] {
            if (!edit->hasFocus())
                run();
        });
        connect(edit, &TDateEditEmpty::CalendarClosed, this, run);
        edit->installEventFilter(new TEnterReleased(edit, run));
    }
}

void TMainForm::acCompareCurMonthSameLastMonthExecute()
{
    SetComparePeriod(TComparePeriod::Month);
}

// The preset must be stored first, because the frame's compare step and the recalculation that
// follow work from the project's settings.
void TMainForm::SetComparePeriod(TComparePeriod AValue)
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    project->SetComparePeriod(AValue);
    frame->CompareRibbonExecute();
    RecalculateComparePeriods();
    FTutorial->TryTutorial(TSlide::s1TrendByCount, frame->RatesButton());
}

void TMainForm::SetPeriodFast(TPeriodFast AValue)
{
    TProject *project = GetCurFrame()->Project();
    if (!project)
        return;
    project->SetPeriodFast(AValue);
    RecalculateComparePeriods();
}

// Brings the linked sub-projects in line with the current project, then recalculates and redraws
// the current one. A sub-project that no open tab shows is left alone here.
void TMainForm::RecalculateComparePeriods()
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    TFinance *fin = project->Fin();
    const bool comparing = fin->IsComparePeriods();
    std::set<const TFinance *> done;
    // The same sub-project may be linked more than once; the set makes it pass through the loop a
    // single time.
    for (TFinance *sub : fin->SubFins()) {
        if (!done.insert(sub).second)
            continue;
        // Only the first tab, in tab order, that shows the sub-project is refilled.
        IAnalysisFrame *subFrame = nullptr;
        for (TTabItemClose *tab : DocumentTabs())
            if (IAnalysisFrame *f = FrameOf(tab); f && f->Project() && f->Project()->Fin() == sub) {
                subFrame = f;
                break;
            }
        if (!subFrame)
            continue;
        TProject *subProject = subFrame->Project();
        // The sub-project takes over the period preset and both comparison flags. The comparison
        // preset is copied just while comparing, so with the comparison off the sub-project keeps
        // the one it had.
        subProject->QRD()->PeriodFast = project->PeriodFast();
        subProject->QRD()->IsCompare = project->QRD()->IsCompare;
        sub->SetIsComparePeriods(comparing);
        if (comparing)
            subProject->SetComparePeriod(project->ComparePeriod());
        sub->RecalculatePeriods(true);
        subFrame->RefreshAll();
    }
    fin->RecalculatePeriods(true);
    frame->RefreshAll();
    // The ribbon is written after the recalculation, so that it shows the new dates and not those
    // from before the command.
    RefreshPeriodPart(frame);
    frame->SetNeedSave(true);
    frame->SetBackChanged(true);
}

// The lighter counterpart of RecalculateComparePeriods for the conversion bars: the linked
// sub-projects are not visited, and just the bars part of the ribbon is written again.
void TMainForm::RecalculateAndRefresh()
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    project->Fin()->RecalculatePeriods(true);
    frame->RefreshAll();
    RefreshBarsPart(frame);
    frame->SetNeedSave(true);
}

// Takes over both dates of the pair the sender belongs to and leaves the other pair alone. For
// deCurPeriodTo, for example, the current "from" and "to" are both read and the base period stays.
void TMainForm::ApplyEditedDates(QObject *ASender, TProject *AProject)
{
    if (!AProject)
        return;
    const auto date = [this](const char *AName) {
        return Layout1->findChild<TDateEditEmpty *>(QLatin1String(AName))->Date();
    };
    TFinance *fin = AProject->Fin();
    if (IsCurrentEdit(ASender)) {
        fin->SetCurPeriodFrom(date("deCurPeriodFrom"));
        fin->SetCurPeriodTo(date("deCurPeriodTo"));
        // Typed dates match no preset, so the stored comparison preset becomes Custom.
        AProject->QRD()->ComparePeriod = TComparePeriod::Custom;
    } else if (IsBaseEdit(ASender)) {
        fin->SetBasePeriodFrom(date("deBasePeriodFrom"));
        fin->SetBasePeriodTo(date("deBasePeriodTo"));
        AProject->QRD()->ComparePeriod = TComparePeriod::Custom;
    }
}

// Returns true when a pair is wrong. It works without a document too, taking the comparison as
// off. If just the base pair fails, recBaseError appears, recCurError is hidden and the result is
// true.
bool TMainForm::ValidatePeriodEdits()
{
    TProject *project = FCurFrame ? FCurFrame->Project() : nullptr;
    const bool comparing = project && project->Fin()->IsComparePeriods();
    const TPeriodErrors errors = TRibbonRules::ValidatePeriodEdits(ShownPeriodEdits(), comparing);
    Layout1->findChild<QWidget *>(QStringLiteral("recCurError"))->setVisible(errors.Current);
    Layout1->findChild<QWidget *>(QStringLiteral("recBaseError"))->setVisible(errors.Base);
    PlaceErrorMarkers();
    return errors.Current || errors.Base;
}

void TMainForm::acCompareExecute(QObject *ASender)
{
    // The refresh writing the edits is no input.
    if (!FUpdated || !FCurFrame)
        return;
    TProject *project = FCurFrame->Project();
    if (!project)
        return;
    // Wrong dates stop here, with the markers shown and no project changed yet.
    if (ValidatePeriodEdits())
        return;
    // Sub-projects get the typed dates themselves, since RecalculateComparePeriods passes on
    // presets and flags but no dates. Unlike there, each tab that shows a sub-project is
    // refreshed.
    std::set<const TFinance *> subs(project->Fin()->SubFins().cbegin(), project->Fin()->SubFins().cend());
    if (!subs.empty())
        for (TTabItemClose *tab : DocumentTabs())
            if (IAnalysisFrame *f = FrameOf(tab); f && f->Project() && subs.count(f->Project()->Fin())) {
                ApplyEditedDates(ASender, f->Project());
                f->Project()->Fin()->RecalculatePeriods(true);
                f->RefreshAll();
            }
    // The current project reads the edits before RecalculateComparePeriods, whose ribbon refresh
    // writes the period controls again.
    ApplyEditedDates(ASender, project);
    RecalculateComparePeriods();
}

void TMainForm::acCompareRibbonExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    TFinance *fin = project->Fin();
    // Switched first, so the tests below see the new state: the base period matters just when the
    // comparison has been turned on.
    fin->SetIsComparePeriods(!fin->IsComparePeriods());
    // A base period before the first record holds no data: take one that does.
    const TDateTime first = fin->CalcFirstDay();
    // Whole days are compared. With a first record on 10 March, a base period ending on 9 March
    // switches to the 28-day preset, while one ending on 10 March at any hour is kept.
    // SetComparePeriod does the refresh itself, so the other branch has to do it here.
    if (fin->IsComparePeriods() && DateOf(fin->BasePeriodTo()) < DateOf(first)) {
        SetComparePeriod(TComparePeriod::days28);
    } else {
        frame->CompareRibbonExecute();
        RecalculateComparePeriods();
    }
    if (fin->IsComparePeriods()) {
        // Read after the refresh, so these are the new dates. A date of 0 is an empty edit, and
        // one empty base date is enough to show the marker.
        const TPeriodEdits shown = ShownPeriodEdits();
        Layout1->findChild<QWidget *>(QStringLiteral("recBaseError"))
            ->setVisible(shown.BaseFrom == 0 || shown.BaseTo == 0);
    }
}

void TMainForm::acBarOnOffExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    project->SetIsBars(!project->IsBars());
    RecalculateAndRefresh();
    frame->ShowTutorial(NextSlide());
}

// The frame holds the truth about its period columns; the check marks are copied from it after
// each change.
void TMainForm::UpdatePeriodClusterChecks(IAnalysisFrame *AFrame)
{
    for (const auto &[name, type] : ClusterCommands)
        Action(QLatin1String(name))->setChecked(AFrame->HasPeriodClusters(type));
}

void TMainForm::SetPeriodClusters(TPeriodClustersType AType)
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetPeriodClusters(AType);
    UpdatePeriodClusterChecks(frame);
}

void TMainForm::SetChartBarType(TBarType AType)
{
    IAnalysisFrame *frame = GetCurFrame();
    frame->SetBarType(AType);
    // The column marks are read again here as well, so they match the frame after the bar type has
    // changed.
    UpdatePeriodClusterChecks(frame);
    const int index = Ord(AType);
    // Setting a check mark does not emit triggered, so none of these commands runs from here.
    for (int i = 0; i < ChartBarTypes.size(); ++i)
        Action(ChartBarTypes[i])->setChecked(i == index);
    // An index outside the list gives an empty name, and without a command for it the button keeps
    // its text and icon.
    const QAction *chosen = Action(ChartBarTypes.value(index));
    if (!chosen)
        return;
    auto *button = Layout1->findChild<QToolButton *>(QStringLiteral("pbChartPeriods"));
    button->setText(chosen->text());
    button->setIcon(chosen->icon());
    // The image number was stored on the command by CreateActions, because an icon cannot tell
    // which list entry it came from.
    frame->SetChartPeriodsButton(chosen->text(), chosen->property("ImageIndex").toInt());
}
