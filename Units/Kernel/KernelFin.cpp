// The kernel object: construction, clearing, look-ups, project-file links and the
// list of live kernels.

#include "Kernel/KernelFin.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

// Builds, empties and tears down an analysis kernel, stores its row records and finds its columns,
// ratios and filters by name. Records lie in the blocks of TTimonStore, while FTimons and the All
// cluster hold handles to them, so those lists are emptied before the store is. The kernel keeps
// many plain pointers next to owning lists, and each teardown path drops the pointers before their
// owners. Methods that change rows or cells call DataChanged, and the bar marks carry stamps that
// tell when they are out of date. Kernels also list themselves in LiveKernels, through which one
// reaches the ratios of another.
TKernelCaches *NewKernelCaches();

namespace {

class TSystemKernelClock final : public IKernelClock
{
public:
    TDateTime Now() const override { return ::Now(); }
};

} // namespace

const IKernelClock &SystemKernelClock()
{
    // Made on the first call, so a kernel built during static initialisation already finds its
    // clock.
    static const TSystemKernelClock clock;
    return clock;
}

TKernelSettings TKernelSettings::Current()
{
    TKernelSettings s;
    s.ClustersNumber = ::ClustersNumber;
    s.ShareForOthers2 = ::ShareForOthers2;
    s.ClustersNumberInTables = ::ClustersNumberInTables;
    // Without a settings object the currency comes from the process-wide format settings.
    s.CurrencyString = ::Settings ? ::Settings->FormatSet().CurrencyString : FormatSettings().CurrencyString;
    s.WorkDaysInMonth = ::WorkDaysInMonth;
    s.WorkedDaysInMonth = ::WorkedDays;
    return s;
}

std::vector<TFinance *> &LiveKernels()
{
    static std::vector<TFinance *> kernels;
    return kernels;
}

// Works on K's side only: S's own FUsedInFins still names K afterwards, and the caller has to mend
// it. It reads the owner of each linked ratio, so the ratios of S must still be alive. A null K is
// ignored.
void UnlinkSubFinance(TFinance *K, TFinance *S)
{
    if (!K)
        return;
    for (const std::unique_ptr<TRatio> &r : K->Ratios())
        if (r->SubFinRatio() && r->SubFinRatio()->Fin() == S)
            r->SetSubFinRatio(nullptr);
    std::erase(K->SubFins(), S);
}

// ---- Life -----------------------------------------------------------------------------------

TFinance::TFinance() : FClock(&SystemKernelClock()), FCaches(NewKernelCaches())
{
    FParameterAllDates = std::make_unique<TParameterAllDates>(this);
    LiveKernels().push_back(this);
    FClusterTemp = std::make_unique<TCluster>(this);
    FPeriodCurrent = std::make_unique<TFilterTime>();
    FPeriodCurrent->SetName(QStringLiteral("Current period"));
    FPeriodCurrent->SetFin(this);
    FPeriodBase = std::make_unique<TFilterTime>();
    FPeriodBase->SetName(QStringLiteral("Base period"));
    FPeriodBase->SetFin(this);
    FCash = std::make_unique<TCash>(this);
    FCashAll = std::make_unique<TCash>(this);
    FHeaderData.HeaderTop = -1;
    FSearchCluster = std::make_unique<TCluster>(this);
    FAll = std::make_unique<TCluster>(this);
    FAll->SetName(GlobalStrings.Total);
    // Position 0 of the drill-down stack is All for the kernel's whole life: Clear cuts the stack
    // back to one entry and ForgetClusters never looks at that entry.
    FFilters.push_back(FAll.get());
    // Hands the column on to both period filters, so it can run only after these are made.
    SetParameterTime(nullptr);
    FFormatSet = FormatSettings();
    FFormatSet.CurrencyString = TKernelSettings::Current().CurrencyString;
    FConnection = std::make_unique<TDbConnection>();
}

TFinance::~TFinance()
{
    // The links go both ways: first the analyses this one uses forget it, then those that use it
    // drop their ratio links and their entry for it.
    for (TFinance *sub : FSubFins)
        std::erase(sub->FUsedInFins, this);
    FSubFins.clear();
    const std::vector<TFinance *> users = FUsedInFins;
    // Done while this kernel's ratios still exist, because UnlinkSubFinance asks each linked ratio
    // for its kernel.
    for (TFinance *user : users)
        UnlinkSubFinance(user, this);
    FUsedInFins.clear();
    std::erase(LiveKernels(), this);
    FPlan.reset();
    // Clear reads All, the scratch cluster, the search cluster and the all-dates column without a
    // null test, so it must run before any of them is released.
    Clear(true);
    // Before the caches it tells of its changes go.
    FParameterAllDates.reset();
    if (FConnection && FConnection->Connected())
        FConnection->Close();
}

void TFinance::Execute()
{
    FStrList = std::make_unique<QStringList>();
}

void TFinance::Clear(bool AClearInitialData)
{
    // Both can point into FUserFilters or at FSearchFilter, so they are dropped before the owners
    // let the filters go.
    FFilter = nullptr;
    FFilterTemp = nullptr;
    FSearchFilter.reset();
    FFilterTempClusters.clear();
    FFilterTempQrd = nullptr;
    RemoveUserRatios();

    FFilters.resize(1);
    FUserFilters.clear();
    // A search cluster with a column is still attached to it; it is detached here while that
    // column exists.
    if (FSearchCluster && FSearchCluster->Parameter())
        ClearSearchCluster();

    // No cluster may keep a row once the rows go.
    FBarCluster = nullptr;
    FClusterTemp->Clear();
    FSearchCluster->Clear();
    // The clusters of a block end with their column when the columns go: only the others
    // are emptied then (a column of a million clusters is not read for nothing).
    for (TParameter *p : FParameters) {
        // True only for a column that FParametersInitial owns and a full clear is about to free.
        // Columns owned elsewhere, and all columns of a partial clear, have their clusters emptied
        // one by one.
        const bool going = AClearInitialData &&
            std::any_of(FParametersInitial.begin(), FParametersInitial.end(),
                        [p](const std::unique_ptr<TParameter> &AOwned) { return AOwned.get() == p; });
        for (TCluster *c : p->ClustersInitial())
            if (!going || !p->HoldsInBlock(c))
                c->Clear();
        p->Clusters().clear();
        p->Others()->Clear();
    }

    if (AClearInitialData) {
        FInitialData.clear();
        FParameterMoney = nullptr;
        // Also takes the column away from the two period filters, which would otherwise point at a
        // freed column.
        SetParameterTime(nullptr);
        FParametersTimePossible.clear();
        FParametersSumPossible.clear();
        // This list owns nothing, so it is emptied before the two lists below free the columns.
        FParameters.clear();
        FParametersExtra.clear();
        FParametersInitial.clear();
        FCols = 0;
        FRows = 0;
        FHeaderData.HeaderTop = -1;
    } else {
        for (const std::unique_ptr<TParameter> &p : FParametersInitial) {
            p->ClearParameterClusters();
            // Empties the dates but keeps the list, so HasDateTimes still answers true for the
            // reload.
            if (p->HasDateTimes())
                p->EditDateTimes().clear();
        }
    }

    FParameterAllDates->ClearParameterClusters();
    if (FParameterAllDates->HasDateTimes())
        FParameterAllDates->EditDateTimes().clear();
    FAll->Clear();
    FTimons.clear();
    // The records are freed last, once the clusters, All and FTimons no longer name them.
    FRowStore.Clear();
    // The bounds of dates that went with the rows; a reload finds its own.
    FDateTimeMin = 0;
    FDateTimeMax = 0;
    DataChanged();
}

TTimon &TTimonStore::Add()
{
    // A new block holds half as many records as there are already, but at least 1024: after 10,000
    // rows it takes 5,000, after 1,500 rows 1024. Existing blocks are not copied, so the returned
    // reference stays valid until Clear.
    if (FBlocks.empty() || FBlocks.back().Used == FBlocks.back().Capacity)
        Reserve(std::max<std::size_t>(1024, FSize / 2));
    TBlock &b = FBlocks.back();
    ++FSize;
    return b.Items[b.Used++];
}

// Reserve leaves the last block with room for the whole count, which is what makes the records
// contiguous and lets the caller index them from the first. A count of zero gives null.
TTimon *TTimonStore::AddMany(std::size_t ACount)
{
    if (ACount == 0)
        return nullptr;
    Reserve(ACount);
    TBlock &b = FBlocks.back();
    TTimon *first = b.Items.get() + b.Used;
    b.Used += ACount;
    FSize += ACount;
    return first;
}

TTimonStore::TPositions::TPositions(const TTimonStore &AStore) : FStore(&AStore)
{
    if (AStore.FBlocks.empty())
        return;
    const TBlock &first = AStore.FBlocks.front();
    // Only handles of records in the reserved stretch follow from addresses. For other records the
    // span stays 0, no handle passes the range test, and each look-up goes through PositionOf.
    if (!first.Items.get_deleter().InArena || first.Used == 0)
        return;
    FFirst = ZkRowHandles::HandleOf(first.Items.get());
    // The span is counted in handle units, Step of them to a record. With a Step of 6 and 10
    // records used it is 60, and a handle 12 past the first gives position 12 / 6 = 2.
    FSpan = TRowHandle(first.Used) * Step;
    FFirstPosition = first.First;
}

void TTimonStore::Reserve(std::size_t ACount)
{
    // Only the last block is looked at. With 1000 of 1024 records used, a request for 100 opens a
    // new block and the 24 free records stay unused.
    if (!FBlocks.empty() && FBlocks.back().Capacity - FBlocks.back().Used >= ACount)
        return;
    // An empty block gives way: its records are made already and cost memory.
    if (!FBlocks.empty() && FBlocks.back().Used == 0)
        FBlocks.pop_back();
    TBlock b;
    // A request for zero records on an empty store still makes a block of one.
    const std::size_t count = std::max<std::size_t>(ACount, 1);
    if (TTimon *records = ZkRowHandles::MakeRecords(count))
        b.Items = std::unique_ptr<TTimon[], TFreeRecords>(records, TFreeRecords{count, true});
    else
        b.Items = std::unique_ptr<TTimon[], TFreeRecords>(new TTimon[count](), TFreeRecords{count, false});
    b.Capacity = count;
    // Counts the records in use, not the capacities, so positions run on without a gap: after 1000
    // used of 1024 the next block starts at position 1000.
    b.First = FSize;
    FBlocks.push_back(std::move(b));
}

// The flag and the count are stored with the pointer when the block is made, since the records
// must go back the way they came.
void TTimonStore::TFreeRecords::operator()(TTimon *ARecords) const noexcept
{
    if (InArena)
        ZkRowHandles::FreeRecords(ARecords, Count);
    else
        delete[] ARecords;
}

void TTimonStore::Clear()
{
    FBlocks.clear();
    FSize = 0;
}

TTimon *TFinance::AddTimon()
{
    TTimon &t = FRowStore.Add();
    // Taken before the row is appended, so the first row gets Index 0 and Row 1.
    t.Index = int(FTimons.size());
    t.Row = t.Index + 1;
    FTimons.push_back(&t);
    FAll->AddTimon(&t);
    DataChanged();
    return &t;
}

void TFinance::AddTimons(std::size_t ACount)
{
    if (ACount == 0)
        return;
    const std::size_t first = FTimons.size();
    TTimon *records = FRowStore.AddMany(ACount);
    // Both lists grow before the threads start, so the two pointers stay valid throughout. The new
    // handles are unset until the loop fills them, and neither list may be read before that.
    TRowHandle *own = FTimons.Extend(ACount);
    TRowHandle *all = FAll->EditTimons().Extend(ACount);
    // The records' first touch and their handles on the threads: ten million rows are
    // hundreds of MB of fresh pages.
    constexpr std::size_t Piece = std::size_t(1) << 16;
    // The number of pieces is rounded up: 150,000 rows make 3 pieces of 65,536, the last ending
    // early at row 149,999. Each piece writes only its own places, so no lock is needed for them.
    ParallelFor((ACount + Piece - 1) / Piece, [&](std::size_t APiece) {
        for (std::size_t k = APiece * Piece; k < std::min(ACount, (APiece + 1) * Piece); ++k) {
            TTimon &t = records[k];
            t.Index = int(first + k);
            t.Row = t.Index + 1;
            own[k] = all[k] = ZkRowHandles::HandleOf(&t);
        }
    });
    DataChanged();
}

QString TFinance::CellText(int ARow, int AColumn) const
{
    return FInitialData.Cell(ARow, AColumn);
}

TGridArray &TFinance::EditInitialData()
{
    // The stamp moves when the reference is handed out, not when a cell is written. A caller that
    // keeps the reference and writes after a later calculation has to call DataChanged itself.
    DataChanged();
    return FInitialData;
}

void TFinance::ForgetClusters(const QSet<const TCluster *> &AClusters)
{
    // Compares addresses only; the clusters in the set are not read.
    if (!AClusters.isEmpty())
        ForgetClusters([&AClusters](const TCluster *c) { return AClusters.contains(c); });
}

void TFinance::ForgetClusters(const std::function<bool(const TCluster *)> &AGone)
{
    // Position 0 is All, which no column owns.
    for (std::size_t i = FFilters.size(); i-- > 1;)
        if (AGone(FFilters[i]))
            FFilters.erase(FFilters.begin() + std::ptrdiff_t(i));
    // Goes through the setter rather than nulling the field, so that the Bar marks on the rows are
    // taken off too.
    if (FBarCluster && AGone(FBarCluster))
        SetBarCluster(nullptr);
    std::erase_if(FFilterTempClusters, [&AGone](const TCluster *c) { return AGone(c); });
}

void TFinance::AddParameterInitial(std::unique_ptr<TParameter> AParameter)
{
    // The place in this list is the source column's number, which TryParametersInitialType relies
    // on.
    FParametersInitial.push_back(std::move(AParameter));
    DataChanged();
}

TParameterList TFinance::ParametersInitialList() const
{
    TParameterList list;
    list.reserve(FParametersInitial.size());
    for (const std::unique_ptr<TParameter> &p : FParametersInitial)
        list.push_back(p.get());
    return list;
}

void TFinance::SetClock(const IKernelClock *AClock)
{
    FClock = AClock ? AClock : &SystemKernelClock();
}

// ---- Look-ups ---------------------------------------------------------------------------------

TParameter *TFinance::FindParameterFromInitial(const QString &S) const
{
    for (const std::unique_ptr<TParameter> &p : FParametersInitial)
        if (p->Name() == S)
            return p.get();
    return nullptr;
}

TParameter *TFinance::FindParameterFromParameters(const QString &S) const
{
    for (TParameter *p : FParameters)
        if (p->Name() == S)
            return p;
    return nullptr;
}

TParameter *TFinance::FindParameterFromAll(const QString &S) const
{
    // Source columns win when both lists have the name; the second search finds columns the kernel
    // made itself.
    if (TParameter *p = FindParameterFromInitial(S))
        return p;
    return FindParameterFromParameters(S);
}

TRatio *TFinance::FindRatio(const QString &S) const
{
    for (const std::unique_ptr<TRatio> &r : FRatios)
        if (r->Name() == S)
            return r.get();
    return nullptr;
}

TRatio *TFinance::RatioByType(TRatioType ARatioType) const
{
    for (TRatio *r : FRatiosHidden)
        if (!r->IsUserRatio() && r->RatioPeriod() == TRatioPeriod::Current && r->RatioType() == ARatioType)
            return r;
    return nullptr;
}

TFieldType TFinance::TryParametersInitialType(int AColumn, int AColumnBase) const
{
    // With base 1, column 3 reads index 5. With ten source columns, column 8 becomes index 10,
    // which is outside, and gives ftUnknown.
    const int index = AColumnBase == 1 ? AColumn + 2 : AColumn;
    if (index < 0 || std::size_t(index) >= FParametersInitial.size())
        return TFieldType::ftUnknown;
    return FParametersInitial[std::size_t(index)]->FieldType();
}

TFilter *TFinance::FindUserFilter(const QString &AName) const
{
    for (const std::unique_ptr<TFilter> &f : FUserFilters)
        if (f->Name() == AName)
            return f.get();
    return nullptr;
}

bool TFinance::FindParameterIndexByTitle(const TParameterList &AList, const QString &ATitle, int &AIndex) const
{
    QString title = ATitle;
    if (FDocument && FDocument->DataObj().AliasIsFieldPath())
        title = FDocument->DataObj().FieldAliasToLocalizedFieldTitle(ATitle);
    // Overwrites AIndex on failure as well, with -1.
    AIndex = IndexOfParameter(AList, title);
    return AIndex != -1;
}

// A filter that is not set lets each row through; with both set, a row must pass both.
bool TFinance::IsFilterAllowed(const TTimon *ATimon) const
{
    if (FFilter && !FFilter->IsValid(ATimon))
        return false;
    if (FFilterTemp && !FFilterTemp->IsValid(ATimon))
        return false;
    return true;
}

// ---- Setters ----------------------------------------------------------------------------------

void TFinance::SetParameterMoney(TParameter *P)
{
    FParameterMoney = P;
    // Clearing the column leaves the last index standing, so FMoneyIndex alone does not tell
    // whether an amount column is in use.
    if (P)
        FMoneyIndex = P->IndexInDataSet();
}

// FTimeIndex keeps its last value when the column is cleared, while both period filters follow
// each change, null included.
void TFinance::SetParameterTime(TParameter *P)
{
    FParameterTime = P;
    if (P)
        FTimeIndex = P->IndexInDataSet();
    FPeriodCurrent->SetParametertime(P);
    FPeriodBase->SetParametertime(P);
}

void TFinance::SetBarCluster(TCluster *AValue)
{
    // Takes the old marks off through All, so the new cluster's rows end up as the only marked
    // rows of All.
    for (TTimon *t : FAll->Timons())
        t->Bar = 0;
    FBarCluster = AValue;
    // The two stamps record the contents the marks were made for; BarMarksCurrent compares them
    // with the present ones.
    FBarClusterGeneration = AValue ? AValue->ContentGeneration() : 0;
    FBarAllGeneration = FAll->ContentGeneration();
    if (AValue)
        for (TTimon *t : AValue->Timons())
            t->Bar = 1;
}

bool TFinance::BarMarksCurrent() const
{
    return FBarCluster && FBarClusterGeneration == FBarCluster->ContentGeneration() &&
        FBarAllGeneration == FAll->ContentGeneration();
}

void TFinance::SetDateTimeMin(TDateTime D)
{
    // An earlier date is ignored and the previous bound stays. No comparison with that bound is
    // made: the caller passes the minimum it has found.
    if (YearOf(D) >= 1975)
        FDateTimeMin = D;
}

void TFinance::SetDateTimeMax(TDateTime D)
{
    // Measured by the kernel's clock, so a pinned clock moves the limit: with today in 2024 a date
    // in 2025 is kept and one in 2026 is ignored.
    if (YearOf(D) <= YearOf(FClock->Today()) + 1)
        FDateTimeMax = D;
}

bool TFinance::IsComparePeriods() const
{
    return FQrdFile && FQrdFile->Project() && FQrdFile->Project()->IsCompare;
}

void TFinance::SetIsComparePeriods(bool AValue)
{
    // The flag lives in the project file alone; without a project the value is dropped and
    // IsComparePeriods goes on answering false.
    if (FQrdFile && FQrdFile->Project())
        FQrdFile->Project()->IsCompare = AValue;
}

TRatio *TFinance::RatioDefault() const
{
    if (FRatioDefault)
        return FRatioDefault;
    // Can be null while the standard ratios have not been built yet.
    return IsMoneyUsed() ? RatioSum() : RatioCount();
}

// ---- Project file and database ------------------------------------------------------------------

void TFinance::SaveToQRD()
{
    // The file keeps the currency the analysis shows, also when no options dialog
    // put it into the element: a reopen reads it back from there.
    if (FQRD)
        FQRD->FormatSettings()->CurrencyString = CurrencyString();
    if (!FQrdFile)
        return;
    // One look-up table for all: a wide table has thousands of columns.
    TQRDColumnsList &list = *FQrdFile->ColumnsList();
    QHash<QString, TQRDCN *> entries = ColumnEntriesByName(list);
    for (TParameter *p : FParameters) {
        // The look-up enters a null for an unknown name, and the reference lets the new element be
        // stored in that place. A second column of the same name then writes to the same element
        // instead of adding another.
        TQRDCN *&entry = entries[p->Name()];
        if (!entry) {
            entry = list.Add();
            entry->Name = p->Name();
        }
        p->SaveToQRD(entry);
    }
}

void TFinance::UpdateTimeMoney()
{
    const QString money = FQRD ? FQRD->Money : QString();
    const QString time = FQRD ? FQRD->Time : QString();
    int index = -1;
    // The word switches the amount column off even if a column bears it as its title.
    if (FindParameterIndexByTitle(FParametersSumPossible, money, index) && money != QStringLiteral("DontUse"))
        SetParameterMoney(FParametersSumPossible[std::size_t(index)]);
    else
        SetParameterMoney(nullptr);
    if (FindParameterIndexByTitle(FParametersTimePossible, time, index))
        SetParameterTime(FParametersTimePossible[std::size_t(index)]);
    else
        SetParameterTime(nullptr);
}

void TFinance::UpdateCode()
{
    // The filter pointers go first, because the filters they may point at are freed below.
    FFilter = nullptr;
    FFilterTemp = nullptr;
    FSearchFilter.reset();
    FFilterTempClusters.clear();
    FFilterTempQrd = nullptr;
    FUserFilters.clear();
    if (FPlan)
        FPlan->Clear();
    // Filters are read before ratios, since a ratio refers to its own filter by pointer.
    ReadUserFilters();
    ReadUserRatios();
    if (FQrdFile) {
        TFilterList filters;
        for (const std::unique_ptr<TFilter> &f : FUserFilters)
            filters.push_back(f.get());
        const int index = IndexOfFilter(filters, FQrdFile->View()->Filter);
        // Sets the field directly: SetFilter would write the name back to the view and
        // recalculate, which the call below does once for everything re-read here.
        FFilter = index >= 0 ? filters[std::size_t(index)] : nullptr;
    }
    RecalculatePeriods(true);
}

void TFinance::SetDbConnectionString(const QString &ADataBase)
{
    if (FConnection->Connected())
        FConnection->Close();
    FConnection->SetDriverID(QStringLiteral("SQLite"));
    // Replaces the whole parameter set, so nothing of the former connection carries over to the
    // new file.
    FConnection->Params() = TDbConnectionParams();
    FConnection->Params().Database = ADataBase;
    FConnection->Open();
}

void TFinance::FillStringsWithRatios(QList<QPair<QString, TRatio *>> &AStringList, bool AFromOtherFiles,
                                     bool AAddProjName) const
{
    if (AFromOtherFiles) {
        // Goes one level deep: each other kernel lists its own ratios with project names, whatever
        // AAddProjName was here. The list is only appended to, and the ratios stay owned by their
        // kernels.
        for (TFinance *other : LiveKernels())
            if (other != this)
                other->FillStringsWithRatios(AStringList, false, true);
        return;
    }
    for (const std::unique_ptr<TRatio> &r : FRatios) {
        if (!AAddProjName)
            AStringList.append({r->Name(), r.get()});
        else if (r->IsUserRatio() && !r->AutoFromUserRatio())
            AStringList.append({FProjectName + QStringLiteral(": ") + r->Name(), r.get()});
    }
}
