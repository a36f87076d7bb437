// The standard ratios, the user ratios of the project file and the plan.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

// Builds the ratios of a kernel and reads its plan. CreateStandardRatios keeps or rebuilds thirty
// standard ratios from a table of kinds, then renews their controls, names and links.
// MakeUserRatio turns a definition of the project file into a ratio by resolving names to columns,
// filters and other ratios, and the two reading functions put the result at the front of the
// kernel's list, ahead of older ratios of the same name. Since a user ratio can refer to others by
// name, the order of reading matters. Reading one can also widen the kernel's date bounds.
constexpr int StandardRatioCount = 30;

struct TStandardKind
{
    TRatioType Type;
    TDivideByType Divided;
    TRatioPeriod Period;
};

// Count, Sum, Average, Max, Min; within each None and Allocation; within those
// Current, Trend and Base.
std::vector<TStandardKind> StandardKinds()
{
    // The index of a kind is 6 * type + 3 * divided + period, each counted from 0: Sum,
    // Allocation, Trend is 6 + 3 + 1 = 10. PreviousStandardRatios compares by this index, and the
    // change links need a Trend right behind its Current, so the nesting must stay.
    std::vector<TStandardKind> kinds;
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
        for (TDivideByType divided : {TDivideByType::None, TDivideByType::Allocation})
            for (TRatioPeriod period : {TRatioPeriod::Current, TRatioPeriod::Trend, TRatioPeriod::Base})
                kinds.push_back({type, divided, period});
    return kinds;
}

// Depends on the kind and on two facts of the kernel: whether money is used and whether the
// project brings user ratios.
TRatioControls StandardControls(const TFinance *AFin, const TStandardKind &AKind, bool AProjectHasUserRatios)
{
    TRatioControls controls;
    const bool allocation = AKind.Divided == TDivideByType::Allocation;
    const bool countOrSum = AKind.Type == TRatioType::Count || AKind.Type == TRatioType::Sum;
    // The Trend of Count gets the full pivot just when money is not used; the Trend of Sum gets it
    // either way.
    if (!allocation &&
        ((AKind.Period == TRatioPeriod::Current && countOrSum) ||
         (AKind.Period == TRatioPeriod::Trend && AKind.Type == TRatioType::Sum) ||
         (AKind.Period == TRatioPeriod::Trend && AKind.Type == TRatioType::Count && !AFin->IsMoneyUsed())))
        controls.Include(TRatioControl::rcFullPivot);
    // Once the project has ratios of its own, a standard ratio has at most the full pivot: no
    // info, hint or fast pivot.
    if (AProjectHasUserRatios)
        return controls;
    controls.Include(TRatioControl::rcInfo);
    // For Current the hint goes to the five kinds without Allocation and to the shares of Count
    // and Sum; for Trend to Count, Sum and Average, and as shares to Count and Sum. Base gets
    // none.
    const bool hint = AKind.Period == TRatioPeriod::Current ? (!allocation || countOrSum)
                                                            : AKind.Period == TRatioPeriod::Trend &&
            (allocation ? countOrSum : countOrSum || AKind.Type == TRatioType::Average);
    if (hint)
        controls.Include(TRatioControl::rcFullPivotHint);
    if (AKind.Period == TRatioPeriod::Current && (!allocation || countOrSum))
        controls.Include(TRatioControl::rcFastPivot);
    return controls;
}

bool ProjectHasUserRatios(const TFinance *AFin)
{
    // No project, no code and an empty list of custom ratios all count as no user ratios.
    const TQRDKernel *kernel = AFin->QRD();
    return kernel && kernel->Code() && !kernel->Code()->CustomRatios()->IsEmpty();
}

// The standard ratios of an earlier load, in their order, when all thirty are there.
std::vector<TRatio *> PreviousStandardRatios(TFinance *AFin, const std::vector<TStandardKind> &AKinds)
{
    std::vector<TRatio *> previous;
    for (const std::unique_ptr<TRatio> &r : AFin->Ratios())
        if (r->IsStandard() && !r->IsUserRatio())
            previous.push_back(r.get());
    // The hidden list must hold the same objects in the same order. On a mismatch the empty result
    // makes CreateStandardRatios drop what is left and build a new set.
    if (previous.size() != AKinds.size() || AFin->RatiosHidden() != previous)
        return {};
    for (std::size_t i = 0; i < previous.size(); ++i)
        if (previous[i]->RatioType() != AKinds[i].Type || previous[i]->DividedBy() != AKinds[i].Divided ||
            previous[i]->RatioPeriod() != AKinds[i].Period)
            return {};
    return previous;
}

void DropStandardRatios(TFinance *AFin)
{
    std::vector<std::unique_ptr<TRatio>> &ratios = AFin->Ratios();
    // Walked from the end, so an erase does not shift the indexes still to come. User ratios stay.
    for (std::size_t i = ratios.size(); i-- > 0;) {
        TRatio *r = ratios[i].get();
        if (!r->IsStandard() || r->IsUserRatio())
            continue;
        // The erase destroys the ratio, so the kernel has to let go of this pointer first.
        if (AFin->RatioTemp() == r)
            AFin->SetRatioTemp(nullptr);
        ratios.erase(ratios.begin() + std::ptrdiff_t(i));
    }
    // These hold plain pointers to the ratios just destroyed. The default ratio is reset even when
    // it was a user ratio.
    AFin->RatiosHidden().clear();
    AFin->NamedRatios() = TFinance::TNamedRatios();
    AFin->SetRatioDefault(nullptr);
}

// A null column is ignored, and 0 means no date, in a cell as well as in a bound. From bounds 0
// and 0 the dates 45000, 0 and 44990 give 44990 and 45000. Bounds that are set move outward only.
void WidenDateBounds(TFinance *AFin, const TParameter *AColumn)
{
    if (!AColumn)
        return;
    for (TDateTime d : AColumn->DateTimes()) {
        if (d == 0)
            continue;
        if (AFin->DateTimeMin() == 0 || AFin->DateTimeMin() > d)
            AFin->SetDateTimeMin(d);
        if (AFin->DateTimeMax() == 0 || AFin->DateTimeMax() < d)
            AFin->SetDateTimeMax(d);
    }
}

// Null when the name is not among the kernel's initial columns; for sum and plan columns
// MakeUserRatio turns that into a warning.
TParameter *SourceColumn(const TFinance *AFin, const QString &AName)
{
    const TParameterList columns = AFin->ParametersInitialList();
    const int index = IndexOfParameter(columns, AName);
    return index >= 0 ? columns[std::size_t(index)] : nullptr;
}

void Warn(const QString &AText)
{
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, AText);
}

} // namespace

// Can run again on a reload: matching ratio objects are kept, while their controls, names,
// shortcuts and change links are set anew.
void CreateStandardRatios(TFinance *AFin)
{
    const std::vector<TStandardKind> kinds = StandardKinds();
    const bool userRatios = ProjectHasUserRatios(AFin);
    // A reload keeps the ratios it made before (views and tables point at them):
    // the thirty are never there twice.
    std::vector<TRatio *> ratios = PreviousStandardRatios(AFin, kinds);
    if (ratios.empty()) {
        DropStandardRatios(AFin);
        for (const TStandardKind &kind : kinds) {
            auto r = std::make_unique<TRatio>();
            r->SetFin(AFin);
            r->SetIsStandard(true);
            r->SetRatioType(kind.Type);
            r->SetRatioPeriod(kind.Period);
            r->SetDividedBy(kind.Divided);
            // The plain pointers are taken before ownership moves into the kernel's list; the
            // object itself keeps its address.
            ratios.push_back(r.get());
            AFin->RatiosHidden().push_back(r.get());
            AFin->Ratios().push_back(std::move(r));
        }
    }
    // On both paths ratios[i] belongs to kinds[i]; the loop that follows relies on it.
    Q_ASSERT(int(ratios.size()) == StandardRatioCount);

    TFinance::TNamedRatios &named = AFin->NamedRatios();
    named = TFinance::TNamedRatios();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const TStandardKind &kind = kinds[i];
        TRatio *r = ratios[i];
        // Renewed on reused ratios too, because user ratios and the use of money can differ from
        // the earlier load. Old change links are cut here and tied again at the end.
        r->Controls = StandardControls(AFin, kind, userRatios);
        r->SetName(r->GetDescriptionAuto(false));
        r->SetChangeRatio(nullptr);
        // Nine of the thirty get a named shortcut. Average, Max and Min have none, nor have the
        // Base of Sum without Allocation and the trends of the shares.
        if (kind.Divided == TDivideByType::None) {
            if (kind.Type == TRatioType::Count && kind.Period == TRatioPeriod::Current)
                named.Count = r;
            else if (kind.Type == TRatioType::Sum && kind.Period == TRatioPeriod::Current)
                named.Sum = r;
            else if (kind.Type == TRatioType::Count && kind.Period == TRatioPeriod::Trend)
                named.CountTrend = r;
            else if (kind.Type == TRatioType::Sum && kind.Period == TRatioPeriod::Trend)
                named.SumTrend = r;
            else if (kind.Type == TRatioType::Count && kind.Period == TRatioPeriod::Base)
                named.CountBase = r;
        } else if (kind.Type == TRatioType::Count && kind.Period == TRatioPeriod::Current) {
            named.CountShareCur = r;
        } else if (kind.Type == TRatioType::Sum && kind.Period == TRatioPeriod::Current) {
            named.SumShareCur = r;
        } else if (kind.Type == TRatioType::Count && kind.Period == TRatioPeriod::Base) {
            named.CountShareBase = r;
        } else if (kind.Type == TRatioType::Sum && kind.Period == TRatioPeriod::Base) {
            named.SumShareBase = r;
        }
    }

    std::vector<std::unique_ptr<TRatio>> &all = AFin->Ratios();
    // Ties a ratio to a Trend of the same type right behind it: index 0 (Count, Current) gets
    // index 1, index 3 (its share) gets index 4. Writing m + 1 < size instead of m < size - 1
    // keeps an empty list from wrapping around.
    for (std::size_t m = 0; m + 1 < all.size(); ++m)
        if (all[m]->RatioType() == all[m + 1]->RatioType() && all[m + 1]->RatioPeriod() == TRatioPeriod::Trend)
            all[m]->SetChangeRatio(all[m + 1].get());
}

namespace {

using TRatioLookup = std::function<TRatio *(const QString &AName)>;

// A kernel ratio for a user ratio of the project file, not yet in the kernel's list;
// AFindOwn finds the kernel's ratios by name as FindRatio does.
std::unique_ptr<TRatio> MakeUserRatio(TFinance *K, TQRDRatio *Q, const TRatioLookup &AFindOwn)
{
    K->SetHasUserRatios(true);
    auto owned = std::make_unique<TRatio>();
    TRatio *R = owned.get();
    R->QRD = Q;
    R->SetFin(K);
    R->SetIsUserRatio(true);
    R->SetName(Q->Name);

    if (!Q->SubProject.isEmpty()) {
        // The first live kernel that has both the project name and the wanted ratio is taken; a
        // namesake without the ratio is passed over.
        for (TFinance *S : LiveKernels()) {
            if (S->ProjectName() != Q->SubProject)
                continue;
            // The own kernel is searched through AFindOwn, since during ReadUserRatiosOf the
            // ratios just read are not in its list yet.
            TRatio *sub = S == K ? AFindOwn(Q->SubProjectRatio) : S->FindRatio(Q->SubProjectRatio);
            if (!sub)
                continue;
            R->SetSubFinRatio(sub);
            R->SetRatioType(sub->RatioType());
            // The two kernels are entered in each other's lists, and the checks keep several
            // ratios on one subproject from entering them twice.
            if (std::find(K->SubFins().begin(), K->SubFins().end(), S) == K->SubFins().end())
                K->SubFins().push_back(S);
            if (std::find(S->UsedInFins().begin(), S->UsedInFins().end(), K) == S->UsedInFins().end())
                S->UsedInFins().push_back(K);
            if (K->QrdFile() && K->QrdFile()->Project()) {
                TQRDSubProjects *subProjects = K->QrdFile()->Project()->SubProjects();
                if (!subProjects->ElementsByName(Q->SubProject))
                    subProjects->Add()->Name = Q->SubProject;
            }
            break;
        }
    }

    if (!Q->DateParam.isEmpty()) {
        // This one name stands for the kernel's parameter of all dates, not for a source column.
        if (Q->DateParam == QStringLiteral("All dates"))
            R->SetUserDateParameter(K->ParameterAllDates());
        else
            R->SetUserDateParameter(SourceColumn(K, Q->DateParam));
    }
    if (!Q->SumParam.isEmpty()) {
        R->SetUserSumParameter(SourceColumn(K, Q->SumParam));
        if (!R->UserSumParameter())
            Warn(QStringLiteral("Warning: parameter '") + Q->SumParam + QStringLiteral("' is not found."));
    }
    R->SetRatioType(Q->RatioType);
    R->SetKanbanDefault(Q->KanbanDefault);
    R->SetUniqueByColumn(K->FindParameterFromInitial(Q->UniqueByColumn));
    R->SetTextColumn(K->FindParameterFromInitial(Q->TextColumn));
    // The operands must already be known: ReadUserRatiosOf reads from the last definition up, so a
    // ratio finds standard ratios and user ratios defined below it. An unknown name gives null
    // there.
    R->SetRatio1(AFindOwn(Q->Ratio1));
    R->SetRatio2(AFindOwn(Q->Ratio2));
    if (!Q->Plan.isEmpty()) {
        R->SetUserPlan(SourceColumn(K, Q->Plan));
        if (!R->UserPlan())
            Warn(QStringLiteral("Warning: plan parameter '") + Q->Plan + QStringLiteral("' is not found."));
    }
    if (!Q->SumParam2.isEmpty()) {
        R->SetUserSumParameter2(SourceColumn(K, Q->SumParam2));
        if (!R->UserSumParameter2())
            Warn(QStringLiteral("Warning: second parameter '") + Q->SumParam2 + QStringLiteral("' is not found."));
    }
    if (!Q->Filter.isEmpty()) {
        R->SetUserFilter(K->FindUserFilter(Q->Filter));
        if (!R->UserFilter())
            Warn(QStringLiteral("Warning: filter '") + Q->Filter + QStringLiteral("' is not found."));
    }
    if (!Q->Symbol.isEmpty())
        R->SetUserSymbol(Q->Symbol);
    R->Controls = TRatioControls{TRatioControl::rcFullPivotHint, TRatioControl::rcInfo, TRatioControl::rcFastPivot};
    if (Q->KanbanDefault)
        R->Controls.Include(TRatioControl::rcFullPivot);

    return owned;
}

// The kernel's bounds take in the dates of the ratio's own date columns; the columns in
// AWidened (when given) did so already and are skipped, the others join it.
void WidenByRatio(TFinance *K, const TRatio *R, QSet<const TParameter *> *AWidened)
{
    const auto widen = [&](const TParameter *AColumn) {
        if (!AWidened) {
            WidenDateBounds(K, AColumn);
        } else if (!AWidened->contains(AColumn)) {
            WidenDateBounds(K, AColumn);
            AWidened->insert(AColumn);
        }
    };
    // The ratio's date column counts only when the ratio changes the time, and the filter's
    // columns only when the filter uses time.
    if (R->IsTimeChanged())
        widen(R->UserDateParameter());
    if (R->UserFilter() && R->UserFilter()->IsTimeUsed())
        for (const TParameter *p : R->UserFilter()->DateParams())
            widen(p);
}

} // namespace

// Reads a single ratio and puts it in front of the list. The kernel owns it; the returned pointer
// stays good until the kernel drops the ratio.
TRatio *ReadUserRatio(TFinance *AFin, TQRDRatio *AQRDRatio)
{
    std::unique_ptr<TRatio> owned =
        MakeUserRatio(AFin, AQRDRatio, [AFin](const QString &AName) { return AFin->FindRatio(AName); });
    TRatio *R = owned.get();
    AFin->Ratios().insert(AFin->Ratios().begin(), std::move(owned));
    WidenByRatio(AFin, R, nullptr);
    return R;
}

void ReadUserRatiosOf(TFinance *AFin, const TQRDCustomRatios &ARatios)
{
    std::vector<std::unique_ptr<TRatio>> &all = AFin->Ratios();
    // Each ratio read stands before the others: the latest of a name is the one found.
    QHash<QString, TRatio *> byName = FirstRatiosByName(all);
    // Stands in for FindRatio without a walk over the list for each name; value() gives null for
    // an unknown name.
    const TRatioLookup find = [&byName](const QString &AName) { return byName.value(AName); };
    // In the order read; they join the list at once, the last read first.
    std::vector<std::unique_ptr<TRatio>> read;
    const auto join = [&] {
        // Definitions A, B, C are read as C, B, A. Going backwards over them puts A, B, C before
        // the older ratios, just as three single inserts at the front would.
        all.insert(all.begin(), std::make_move_iterator(read.rbegin()), std::make_move_iterator(read.rend()));
        read.clear();
    };
    // Widening by a column twice changes nothing: each column's dates are walked once.
    QSet<const TParameter *> widened;
    try {
        read.reserve(std::size_t(ARatios.Count()));
        for (int i = ARatios.Count(); i-- > 0;) {
            std::unique_ptr<TRatio> r = MakeUserRatio(AFin, ARatios.Elements(i), find);
            // Entered after the ratio is made, so it cannot find itself as an operand, and
            // replacing an older entry, so later reads find this one.
            byName.insert(r->Name(), r.get());
            read.push_back(std::move(r));
            WidenByRatio(AFin, read.back().get(), &widened);
        }
    } catch (...) {
        // The ratios finished before the failure are kept, since the kernel may already be linked
        // with them; the error then goes on to the caller.
        join();
        throw;
    }
    join();
}

QHash<QString, TRatio *> FirstRatiosByName(const std::vector<std::unique_ptr<TRatio>> &ARatios)
{
    QHash<QString, TRatio *> byName;
    byName.reserve(qsizetype(ARatios.size()));
    // The check is needed because insert() would replace the entry and leave the last ratio of a
    // name instead of the first.
    for (const std::unique_ptr<TRatio> &r : ARatios)
        if (!byName.contains(r->Name()))
            byName.insert(r->Name(), r.get());
    return byName;
}

// The kernel has a plan after this call even without a project; default, total and rows are read
// only when there is code.
void ReadPlan(TFinance *AFin)
{
    if (!AFin->Plan())
        AFin->SetPlan(std::make_unique<TPlan>());
    const TQRDKernel *kernel = AFin->QRD();
    if (!kernel || !kernel->Code())
        return;
    const TQRDPlan *plan = kernel->Code()->Plan();
    TPlan *target = AFin->Plan();
    target->SetDefaultValue(plan->Value);
    target->SetTotalValue(plan->Total);
    // From the last row up: of two rows with one name the upper one wins.
    for (int i = plan->Count(); i-- > 0;) {
        const TQRDRow *row = plan->Elements(i);
        // Rows without a name or value are left out, so an upper row without a value does not hide
        // a lower one of the same name.
        if (!row->Name.isEmpty() && row->Value != NoValue)
            target->Values().insert(row->Name, row->Value);
    }
}
