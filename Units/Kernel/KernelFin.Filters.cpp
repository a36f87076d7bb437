// The kernel's own filters: the drill-down stack, the current user filter, the
// temporary filter of a clicked cell and the search.

#include "Kernel/KernelFin.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

namespace {

// The position in UserFilters of the temporary filter (names folded), or -1.
int TemporaryFilterIndex(TFinance *AFin)
{
    const QString name = FoldedName(GlobalStrings.TemporaryFilter);
    const std::vector<std::unique_ptr<TFilter>> &filters = AFin->UserFilters();
    for (std::size_t i = 0; i < filters.size(); ++i)
        if (FoldedName(filters[i]->Name()) == name)
            return int(i);
    return -1;
}

// The condition made here holds one segment, so it asks for a single cluster of the column.
// AddFilterTemp calls it once for each cluster that its name can find again.
void AddSegmentCondition(TQRDFilter *AFilter, const QString &AColumn, const QString &ACluster)
{
    TQRDParameter *condition = AFilter->Parameters()->Add();
    condition->Name = AColumn;
    condition->Segments()->Add()->Name = ACluster;
}

} // namespace

// The view keeps only the filter's name, empty for none. AddFilterTemp and RemoveFilterTemp assign
// FFilter directly instead of coming here, so a temporary change never reaches the name kept in
// the view.
void TFinance::SetFilter(TFilter *AValue)
{
    FFilter = AValue;
    if (FQrdFile)
        FQrdFile->View()->Filter = AValue ? AValue->Name() : QString();
    RecalculatePeriods(true);
}

void TFinance::AddFilter(TCluster *AFilter)
{
    if (!AFilter)
        return;
    FFilters.push_back(AFilter);
    // Rows carry a count, not a flag: a row lying in two stacked clusters stands at 2 and still
    // has 1 after one of them is taken off. The cluster must list the same rows when
    // DeleteFiltersFrom counts them down.
    for (TTimon *t : AFilter->Timons())
        ++t->Filter;
    RecalculatePeriods(true);
}

void TFinance::DeleteFiltersFrom(int AFilterIndex)
{
    // The first entry of the stack stays whatever index is given. With four entries, index 2
    // removes entries 3 and 2, while 0 and 1 both remove 3, 2 and 1.
    const std::size_t from = std::size_t(std::max(AFilterIndex, 1));
    for (std::size_t i = FFilters.size(); i-- > from;) {
        TCluster *c = FFilters[i];
        for (TTimon *t : c->Timons())
            --t->Filter;
        // The rows are counted down before this, while the cluster is still attached. The empty
        // text takes the detaching branch of SetSearchCluster, which also drops a search filter in
        // force.
        if (c == FSearchCluster.get())
            SetSearchCluster(QString(), nullptr);
        FFilters.erase(FFilters.begin() + std::ptrdiff_t(i));
    }
    RecalculatePeriods(true);
}

void TFinance::AddFilterTemp(TCluster *ACluster, TRatio *ARatio, TCluster *ACluster2, bool AIsSearch)
{
    Q_UNUSED(AIsSearch);
    // This comes first because the filter made below is found again by the same name, and because
    // FFilterTempClusters is only appended to. An earlier temporary filter is therefore gone even
    // when there are no project filters to add to.
    RemoveFilterTemp();
    TQRDFilters *filters = ProjectFilters(this);
    if (!filters)
        return;
    FRatioTemp = ARatio;

    TQRDFilter *ratioFilter =
        ARatio && ARatio->UserFilter() ? filters->GetByName(ARatio->UserFilter()->Name()) : nullptr;
    TQRDFilter *currentFilter = FFilter ? filters->GetByName(FFilter->Name()) : nullptr;
    std::unique_ptr<TQRDFilter> made;
    if (ratioFilter) {
        // The ratio's own filter is the base, and the current filter adds only conditions on
        // columns the base does not name, so on a shared column the ratio's condition wins. Clones
        // keep both stored filters unchanged.
        made = ratioFilter->Clone();
        if (currentFilter)
            for (const TQRDParameter *c : *currentFilter->Parameters())
                if (!made->Parameters()->ElementsByName(c->Name))
                    made->Parameters()->Add(c->Clone());
    } else if (currentFilter) {
        made = currentFilter->Clone();
    }
    if (!made)
        made = std::make_unique<TQRDFilter>();

    if (ARatio && ARatio->UserDateParameter() && !ARatio->UserDateParameter()->Name().isEmpty()) {
        TQRDParameter *period = made->Parameters()->Add();
        period->Name = ARatio->UserDateParameter()->Name();
        period->Condition = TCondition::SelectedPeriod;
    }
    made->Name = GlobalStrings.TemporaryFilter;
    for (TCluster *c : {ACluster, ACluster2}) {
        if (!c || c == FAll.get())
            continue;
        // A cluster its name cannot find again ("Others", a search result, one without
        // a column) is matched by its own rows, so the filter holds exactly that cell.
        const TParameter *column = c->Parameter();
        // Finding some cluster by that name is not enough, it must be this very object. Otherwise
        // the cluster goes to FFilterTempClusters.
        if (column && !c->Name().isEmpty() && column->FindCluster(c->Name()) == c)
            AddSegmentCondition(made.get(), column->Name(), c->Name());
        else
            FFilterTempClusters.push_back(c);
    }

    // The new filter is handed over to the project's list, and FFilterTemp is then looked up by
    // name among the user filters read from it. If it is not found there, FFilterTemp stays null.
    FFilterTempQrd = filters->Add(std::move(made));
    ReadUserFilters();
    const int index = TemporaryFilterIndex(this);
    FFilterTemp = index >= 0 ? FUserFilters[std::size_t(index)].get() : nullptr;

    // A filter by dates lists its rows of every period, as the current filter would.
    TFilter *previous = FFilter;
    if (FFilterTemp && FFilterTemp->IsTimeUsed())
        FFilter = FFilterTemp;
    RecalculatePeriods(false);
    FFilter = previous;
    FRatioTemp = nullptr;
}

// Drops both kinds of temporary filter, the one of a cell and the one of a search. It does not
// recalculate, so the caller has to.
void TFinance::RemoveFilterTemp()
{
    if (TQRDFilters *filters = ProjectFilters(this))
        if (TQRDFilter *q = filters->GetByName(GlobalStrings.TemporaryFilter))
            filters->Remove(q);
    const int index = TemporaryFilterIndex(this);
    if (index >= 0) {
        const TFilter *gone = FUserFilters[std::size_t(index)].get();
        // FFilter is cleared before the erase destroys the object it points to. The search filter
        // below is handled in the same order.
        if (FFilter == gone)
            FFilter = nullptr;
        FUserFilters.erase(FUserFilters.begin() + index);
    }
    if (FFilter && FFilter == FSearchFilter.get())
        FFilter = nullptr;
    FSearchFilter.reset();
    FFilterTemp = nullptr;
    FFilterTempClusters.clear();
    FFilterTempQrd = nullptr;
}

TCluster *TFinance::SetSearchCluster(const QString &ASearch, TParameter *AParameter)
{
    if (ASearch.isEmpty()) {
        DetachSearchCluster();
        // The rows of a search that is gone filter nothing any more.
        if (FSearchFilter && FFilterTemp == FSearchFilter.get()) {
            FFilterTemp = nullptr;
            FSearchFilter.reset();
            RecalculatePeriods(false);
        }
        return nullptr;
    }
    TCluster *result = nullptr;
    if (AParameter) {
        result = CollectSearchRows(ASearch, AParameter);
    } else {
        // Without a given column the columns are tried in their initial order and the first one
        // with a result ends the search, so matches from several columns are never mixed.
        for (const std::unique_ptr<TParameter> &p : FParametersInitial)
            if ((result = CollectSearchRows(ASearch, p.get())))
                break;
    }
    if (result && result->Count() > 0) {
        RemoveFilterTemp();
        FSearchFilter = std::make_unique<TFilter>();
        FSearchFilter->SetName(GlobalStrings.TemporaryFilter);
        // The mask has one byte for each kernel row, placed by the row's Index. With five rows and
        // hits at 1 and 3 it reads 0 1 0 1 0.
        std::vector<quint8> mask(FTimons.size(), 0);
        for (const TTimon *t : result->Timons())
            if (t->Index >= 0 && std::size_t(t->Index) < mask.size())
                mask[std::size_t(t->Index)] = 1;
        // Base and current period get the same mask. The copy has to come before the move, which
        // leaves the local mask without its contents.
        FSearchFilter->EditFilterBase() = mask;
        FSearchFilter->EditFilter() = std::move(mask);
        FFilterTemp = FSearchFilter.get();
        RecalculatePeriods(false);
    }
    return result;
}
