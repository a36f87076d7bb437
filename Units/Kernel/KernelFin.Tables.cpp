// The kernel's result tables: the cell factory, the ratio table of a column and the
// cross table of two columns.

#include "Kernel/KernelFin.h"

#include <algorithm>
#include <cmath>

namespace {

// Sets the ratio's period for a scope and puts the old one back, also on an exception.
class TPeriodSwitch
{
public:
    // FSaved takes the old period in the initializer list, so it is read before the body changes
    // it. The ratio must outlive the scope, as the destructor writes to it.
    TPeriodSwitch(TRatio *ARatio, TRatioPeriod APeriod) : FRatio(ARatio), FSaved(ARatio->RatioPeriod())
    {
        FRatio->SetRatioPeriod(APeriod);
    }
    ~TPeriodSwitch() { FRatio->SetRatioPeriod(FSaved); }
    TPeriodSwitch(const TPeriodSwitch &) = delete;
    TPeriodSwitch &operator=(const TPeriodSwitch &) = delete;

private:
    TRatio *FRatio;
    TRatioPeriod FSaved;
};

// The tests run from the lowest bound to the highest and each one met overwrites the result before
// it, so their order matters. A change of 0.2 passes -0.5, -0.3, -0.1 and 0.1 and ends as
// BetterUsual. The bounds are strict: exactly -0.3 stays Bad.
TEvaluation EvaluationOfChange(double AChange)
{
    // NaN passes no bound and stays Awful, as a change from an empty base does.
    TEvaluation e = TEvaluation::Awful;
    if (AChange > -0.5)
        e = TEvaluation::Bad;
    if (AChange > -0.3)
        e = TEvaluation::WorseUsual;
    if (AChange > -0.1)
        e = TEvaluation::Usual;
    if (AChange > 0.1)
        e = TEvaluation::BetterUsual;
    if (AChange > 0.3)
        e = TEvaluation::Good;
    if (AChange > 0.5)
        e = TEvaluation::Excellent;
    return e;
}

// Takes the kernel's all-rows cluster back out of the column's visible list.
class TTotalRowGuard
{
public:
    TTotalRowGuard(TClusterList &AClusters, TCluster *AAll) : FClusters(AClusters), FAll(AAll)
    {
        FClusters.push_back(FAll);
    }
    ~TTotalRowGuard()
    {
        // The cluster is removed only while it is still the last one, so a list that changed
        // during the scope does not lose another cluster.
        if (!FClusters.empty() && FClusters.back() == FAll)
            FClusters.pop_back();
    }
    TTotalRowGuard(const TTotalRowGuard &) = delete;
    TTotalRowGuard &operator=(const TTotalRowGuard &) = delete;

private:
    TClusterList &FClusters;
    TCluster *FAll;
};

} // namespace

TScratchCluster::TScratchCluster(TFinance *AFin) : FFin(AFin), FCluster(std::make_unique<TCluster>(AFin))
{}

TScratchCluster::~TScratchCluster()
{
    // Either cash object may still point at the scratch cluster after a calculation. The
    // destructor body runs before FCluster is freed, so the pointers are cleared while the address
    // can still be compared.
    for (TCash *cash : {&FFin->Cash(), &FFin->CashAll()})
        if (cash->Cluster() == FCluster.get())
            cash->SetCluster(nullptr);
}

// Builds one cell and, as a side effect, raises the ratio's Max. It never lowers Max, so the table
// builders reset it before their first cell.
std::unique_ptr<TCellInfo> TFinance::CreateCellInfo(TCluster *ACluster, TRatio *ARatio)
{
    auto cell = std::make_unique<TCellInfo>();
    cell->SetRatio(ARatio);
    double value = 0;
    cell->SetAsString(ACluster->CalculateRatio(ARatio, value, false, true));
    cell->SetAsDouble(value);
    // This evaluation lasts only without a period comparison; with one, the evaluation of the
    // change replaces it at the end.
    if (ARatio->QRD && !ARatio->QRD->CaseIF()->IsEmpty())
        cell->SetEvaluation(ARatio->GetEvaluation(value));
    // The all-rows cluster must not raise Max, or its total would set the scale for the single
    // clusters.
    const bool counts = ACluster != FAll.get();
    if (counts && !std::isnan(value) && std::fabs(value) > ARatio->Max())
        ARatio->SetMax(std::fabs(value));
    if (!IsComparePeriods())
        return cell;

    double base = 0;
    {
        // The inner block ends the switch right after the calculation, so the ratio is back in its
        // own period for the formatting below.
        TPeriodSwitch toBase(ARatio, TRatioPeriod::Base);
        ACluster->CalculateRatio(ARatio, base, false, true);
    }
    // The base is brought to the current period's length once, by the factor the
    // trend ratio uses, so that the change agrees with the trend.
    const double baseDays = TrendScalingDays(FBasePeriodFrom, FBasePeriodTo);
    const double curDays = TrendScalingDays(FCurPeriodFrom, FCurPeriodTo);
    // With 60 base days and 30 current days the factor is 2, and a base count of 100 becomes 50.
    const double factor = baseDays / curDays;
    const bool countOrSum = ARatio->RatioType() == TRatioType::Count || ARatio->RatioType() == TRatioType::Sum;
    if (countOrSum)
        base = base / factor;
    cell->SetAsDoubleBase(base);
    if (counts && !std::isnan(base) && base > ARatio->Max())
        ARatio->SetMax(base);

    // Count and Sum were divided above. Other types are divided here for the change only, so the
    // cell keeps their unscaled base: with base 100, factor 2 and value 60 it stores 100 but
    // compares with 50.
    const double compared = countOrSum ? base : base / factor;
    cell->SetChangeAsString(FormatChange(ARatio, compared, value));
    // The change is a fraction: 60 against 50 gives 0.2. Against zero, a positive value gives
    // infinity and so Excellent, while 0 / 0 gives NaN and so Awful.
    const double change = value / compared - 1;
    cell->SetChange(change);
    cell->SetEvaluation(EvaluationOfChange(change));
    return cell;
}

void TFinance::GetRatiosTable(TParameter *AParameter, TPropertiesArr *APropertiesArr)
{
    if (!APropertiesArr)
        return;
    TPropertiesArr &table = *APropertiesArr;
    table.Fin = this;
    if (!AParameter) {
        table.Clear();
        table.SetTrigger();
        return;
    }
    TQRDView *view = FQrdFile ? FQrdFile->View() : nullptr;
    TQRDTrigger *trigger = view ? view->Trigger() : nullptr;
    table.SetQRDTrigger(trigger);
    table.SetQRDView(view);
    table.SetParameter(AParameter);

    table.Ratios().clear();
    for (const std::unique_ptr<TRatio> &r : FRatios) {
        // Max is reset for the ratios that are not shown as well, since CreateCellInfo would
        // otherwise build on the values of an earlier table.
        r->SetMax(NoValue);
        if (r->IsShowInControl(TRatioControl::rcFastPivot))
            table.Ratios().push_back(r.get());
    }
    if (trigger && !trigger->Ratio.isEmpty())
        SelectRatioColumn(table, trigger->Ratio);
    table.Clear();

    {
        // The all-rows cluster joins the list for this block, so the total row comes out of the
        // same loop as the others, as the last one.
        TTotalRowGuard total(AParameter->Clusters(), FAll.get());
        // Nothing called in this loop may add or remove clusters of the parameter, as the loop is
        // walking that list.
        for (TCluster *cluster : AParameter->Clusters()) {
            auto row = std::make_unique<TClusterRatios>();
            row->SetCluster(cluster);
            for (TRatio *r : table.Ratios())
                row->Values().push_back(CreateCellInfo(cluster, r));
            table.AddRow(std::move(row));
        }
        const auto &rows = table.SegmentValuesInitial();
        // The total is recognised by its cluster and not by position alone. The table keeps owning
        // the row; SetTotal gets a plain pointer to it.
        table.SetTotal(!rows.empty() && rows.back()->Cluster() == FAll.get() ? rows.back().get() : nullptr);
    }
    // Called after the guard's block, when the column's list no longer holds the all-rows cluster.
    table.SetTrigger();
}

// The first table row holds the corner and one cell per column cluster; each later row holds its
// row cluster's own cell and then its intersections. The intersections' rows are sorted into flat
// arrays beforehand, so no pair of clusters has to be intersected on its own.
void TFinance::GetCrossTable(TCrossArr *ACrossArr, TParameter *ACols, TParameter *ARows, TRatio *ARatio, bool ANumbers)
{
    Q_UNUSED(ANumbers)
    if (!ACrossArr)
        return;
    TCrossArr &table = *ACrossArr;
    table.Fin = this;
    // Clearing comes before the argument check, so a missing column, row or ratio leaves an empty
    // table and not the previous one.
    table.Clear();
    if (!ACols || !ARows || !ARatio)
        return;
    const int inTables = Settings().ClustersNumberInTables;
    // The number is only raised, never lowered, and this happens before the cluster lists are read
    // below.
    for (TParameter *p : {ACols, ARows})
        p->SetClustersNumCurrent(std::max(inTables, p->ClustersNumCurrent()));

    TRatioList extras;
    for (const std::unique_ptr<TRatio> &r : FRatios)
        if (r->IsShowInControl(TRatioControl::rcCrossTable))
            extras.push_back(r.get());
    const auto cellOf = [&](TCluster *ACluster, TCluster *AExtrasCluster) {
        std::unique_ptr<TCellInfo> cell = CreateCellInfo(ACluster, ARatio);
        for (TRatio *r : extras)
            cell->AddAdditional(CreateCellInfo(AExtrasCluster, r));
        return cell;
    };

    const TClusterList &cols = ACols->Clusters();
    const TClusterList &rows = ARows->Clusters();
    // The corner is inserted through this pointer after the other rows were added, so the row must
    // keep its address inside the table.
    TClusterRatios *header = nullptr;
    {
        auto row = std::make_unique<TClusterRatios>();
        row->SetCluster(FAll.get());
        header = table.AddRow(std::move(row));
    }
    ARatio->SetMax(0);
    for (TCluster *c : cols)
        header->Values().push_back(cellOf(c, c));
    // Reset after the column cells, because this maximum is gathered from the intersections alone.
    ARatio->SetMaxInClusters(0);

    // The rows of every intersection in one pass: each row learns its row clusters,
    // then the column clusters' rows are dealt out to the cells in the column
    // cluster's order (the order the cluster's own intersection would keep).
    const std::size_t rowCount = FTimons.size();
    const std::size_t R = rows.size();
    const std::size_t C = cols.size();
    // Counts go one place to the right, so after the running sum entry r is the start of row r and
    // entry r + 1 its end. Rows with 2, 0 and 1 row clusters give {0, 2, 0, 1} and then {0, 2, 2,
    // 3}; the middle row gets an empty range.
    std::vector<int> memberOffsets(rowCount + 1, 0);
    // Remembers the last row cluster that counted a row, so a row listed twice in one cluster
    // counts once.
    std::vector<int> lastMember(rowCount, -1);
    const auto validIndex = [rowCount](const TTimon *t) { return t->Index >= 0 && std::size_t(t->Index) < rowCount; };
    for (std::size_t i = 0; i < R; ++i)
        for (const TTimon *t : rows[i]->Timons())
            if (validIndex(t) && lastMember[std::size_t(t->Index)] != int(i)) {
                lastMember[std::size_t(t->Index)] = int(i);
                ++memberOffsets[std::size_t(t->Index) + 1];
            }
    for (std::size_t r = 0; r < rowCount; ++r)
        memberOffsets[r + 1] += memberOffsets[r];
    std::vector<int> members(static_cast<std::size_t>(memberOffsets[rowCount]));
    {
        std::vector<int> fill(memberOffsets.begin(), memberOffsets.end() - 1);
        // Without this reset a row whose only cluster is 0 would still carry the mark 0 and be
        // skipped, leaving its counted place unfilled.
        std::fill(lastMember.begin(), lastMember.end(), -1);
        for (std::size_t i = 0; i < R; ++i)
            for (const TTimon *t : rows[i]->Timons())
                if (validIndex(t) && lastMember[std::size_t(t->Index)] != int(i)) {
                    lastMember[std::size_t(t->Index)] = int(i);
                    members[std::size_t(fill[std::size_t(t->Index)]++)] = int(i);
                }
    }
    const auto membersOf = [&](const TTimon *t) {
        const auto r = std::size_t(t->Index);
        // The span points into members, which must not be resized while it is used, and the row
        // must have passed validIndex.
        return std::span<const int>(members.data() + memberOffsets[r],
                                    std::size_t(memberOffsets[r + 1] - memberOffsets[r]));
    };
    // Cell (i, j) has the number i * C + j. With 4 columns, row 2 and column 1 make cell 9, whose
    // count goes to entry 10.
    std::vector<std::size_t> cellOffsets(R * C + 1, 0);
    for (std::size_t j = 0; j < C; ++j)
        for (const TTimon *t : cols[j]->Timons())
            if (validIndex(t))
                for (int i : membersOf(t))
                    ++cellOffsets[std::size_t(i) * C + j + 1];
    for (std::size_t k = 0; k < R * C; ++k)
        cellOffsets[k + 1] += cellOffsets[k];
    std::vector<TTimon *> cellRows(cellOffsets[R * C]);
    {
        // A copy of the starts serves as write positions, because cellOffsets is still needed to
        // cut out the cells below. This pass must repeat the loops and tests of the count exactly.
        std::vector<std::size_t> fill(cellOffsets.begin(), cellOffsets.end() - 1);
        for (std::size_t j = 0; j < C; ++j)
            for (TTimon *t : cols[j]->Timons())
                if (validIndex(t))
                    for (int i : membersOf(t))
                        cellRows[fill[std::size_t(i) * C + j]++] = t;
    }

    // The scratch cluster holds one intersection at a time.
    TScratchCluster scratch(this);

    for (std::size_t i = 0; i < R; ++i) {
        auto row = std::make_unique<TClusterRatios>();
        row->SetCluster(rows[i]);
        row->Values().push_back(cellOf(rows[i], rows[i]));
        for (std::size_t j = 0; j < C; ++j) {
            const std::size_t k = i * C + j;
            // Replaces the rows of the previous intersection, so a cell has to be calculated
            // before the next one is loaded.
            scratch->EditTimons().assign(cellRows.begin() + std::ptrdiff_t(cellOffsets[k]),
                                         cellRows.begin() + std::ptrdiff_t(cellOffsets[k + 1]));
            std::unique_ptr<TCellInfo> cell = cellOf(scratch.get(), scratch.get());
            // A NaN cell fails this comparison and leaves the maximum as it is.
            if (cell->AsDouble() > ARatio->MaxInClusters())
                ARatio->SetMaxInClusters(cell->AsDouble());
            row->Values().push_back(std::move(cell));
        }
        table.AddRow(std::move(row));
    }

    // The corner does not count towards the ratio's largest value.
    const double max = ARatio->Max();
    TCluster *corner = FAll.get();
    if (FParameterTime && !FParameterTime->Clusters().empty())
        corner = FParameterTime->Clusters().front();
    {
        std::unique_ptr<TCellInfo> cell = CreateCellInfo(corner, ARatio);
        for (TRatio *r : extras)
            cell->AddAdditional(CreateCellInfo(FAll.get(), r));
        // Inserting at the front moves the column cells one place right, in line with the rows,
        // whose first cell is their own total.
        header->Values().insert(header->Values().begin(), std::move(cell));
    }
    ARatio->SetMax(max);
    table.SetTrigger();
}
