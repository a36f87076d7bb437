/*
 * Lists the clusters of the analysed columns with their mark and reliability, the priority and
 * action that follow from these two, and their ratio values. BuildRobotLayout chooses the ratios,
 * writes the headers, has the values calculated in one pass and then lets FillRobotRow append a
 * row for each cluster that the kernel's filter sets allow. Headers and cells are matched by
 * position alone, so both have to add their columns in the same order and under the same
 * conditions. RobotCellLook works later from the mark and priority kept in the row.
 */
#include "Frames/Analyze/zkRobotLayout.h"

#include "Foundation/Vocabulary/zkConstants.h"

namespace {

// The ratio's period is Trend for the scope and its own again afterwards.
class TTrendPeriod
{
public:
    explicit TTrendPeriod(TRatio *ARatio) : FRatio(ARatio)
    {
        if (FRatio) {
            FSaved = FRatio->RatioPeriod();
            FRatio->SetRatioPeriod(TRatioPeriod::Trend);
        }
    }
    // Runs on every way out of the scope, an exception included, so the shared ratio is not left
    // on Trend. Without a ratio the guard does nothing.
    ~TTrendPeriod()
    {
        if (FRatio)
            FRatio->SetRatioPeriod(FSaved);
    }
    // A copy would put the period back a second time, possibly after someone else had changed it.
    TTrendPeriod(const TTrendPeriod &) = delete;
    TTrendPeriod &operator=(const TTrendPeriod &) = delete;

private:
    TRatio *FRatio;
    TRatioPeriod FSaved = TRatioPeriod::Current;
};

// Without a ratio the text is empty, but the caller still adds the cell, so the cells after it
// keep their columns.
QString ValueText(TCluster *ACluster, TRatio *ARatio, bool AClearValues)
{
    return ARatio ? ACluster->CalculateRatio(ARatio, AClearValues) : QString();
}

} // namespace

// A bad mark is urgent at high reliability and recommended at medium; a good one needs high
// reliability to be recommended. Everything else is optional.
TPriorityType RobotPriority(TMarkType AMark, TReliabilityType AReliability)
{
    switch (AReliability) {
    case TReliabilityType::rlHigh:
        if (AMark == TMarkType::mtBad)
            return TPriorityType::ptUrgent;
        return AMark == TMarkType::mtGood ? TPriorityType::ptRecommended : TPriorityType::ptOptional;
    case TReliabilityType::rlMedium:
        return AMark == TMarkType::mtBad ? TPriorityType::ptRecommended : TPriorityType::ptOptional;
    case TReliabilityType::rlLow:
        break;
    }
    return TPriorityType::ptOptional;
}

QString RobotPriorityText(TPriorityType APriority)
{
    switch (APriority) {
    case TPriorityType::ptUrgent:
        return GlobalStrings.Urgent;
    case TPriorityType::ptRecommended:
        return GlobalStrings.Recommended;
    case TPriorityType::ptOptional:
        break;
    }
    return GlobalStrings.Optional;
}

QString RobotAction(TPriorityType APriority, TMarkType AMark)
{
    // Tested first, so a good or bad mark of low reliability asks for no action. With the
    // priorities of RobotPriority, praise needs high reliability, while a meeting comes from
    // medium on.
    if (APriority == TPriorityType::ptOptional)
        return {};
    if (AMark == TMarkType::mtGood)
        return GlobalStrings.ToPraise;
    if (AMark == TMarkType::mtBad)
        return GlobalStrings.ToMeeting;
    return {};
}

namespace {

// What every row of one fill reads: the ratios of its value columns.
struct TRobotColumns
{
    TRatio *TrendOf = nullptr;
    TRatio *CountTrend = nullptr;
    TRatio *SumTrend = nullptr;
    // Decides alone whether the sum column exists, in the headers as in the rows; a missing
    // SumTrend only leaves its texts empty.
    bool Money = false;
    TRatioList Shown;
    bool ClearValues = false;
};

void AddRobotColumn(TRobotLayout &ALayout, const QString &AHeader)
{
    ALayout.Headers << AHeader;
}

void AddRobotCell(TRobotRow &ARow, const QString &AText)
{
    ARow.Cells << AText;
}

// Appends the cluster's row when the kernel's sets let its priority, mark and
// reliability through.
void FillRobotRow(TRobotLayout &ALayout, TFinance &AFin, TCluster *ACluster, const TRobotColumns &AColumns)
{
    TRobotRow row;
    row.Cluster = TObjectRef::OfCluster(AFin, ACluster);
    // Both calls return the text and fill in the row's field, so they have to come before the
    // priority and the filter, which read these fields.
    const QString mark = ACluster->Mark(row.Mark);
    const QString reliability = ACluster->Reliability(row.Reliability);
    row.Priority = RobotPriority(row.Mark, row.Reliability);
    if (!AFin.PriorityTypes.Contains(row.Priority) || !AFin.MarkTypes.Contains(row.Mark) ||
        !AFin.ReliabilityTypes.Contains(row.Reliability))
        return;
    {
        // The block ends the Trend period right after this one cell. If it lasted longer, the same
        // ratio among the shown columns would be calculated as a trend too.
        const TTrendPeriod trend(AColumns.TrendOf);
        AddRobotCell(row, ValueText(ACluster, AColumns.TrendOf, AColumns.ClearValues));
    }
    AddRobotCell(row, ACluster->Parameter() ? ACluster->Parameter()->Name() : QString());
    AddRobotCell(row, ACluster->Name());
    AddRobotCell(row, mark);
    AddRobotCell(row, RobotPriorityText(row.Priority));
    AddRobotCell(row, RobotAction(row.Priority, row.Mark));
    AddRobotCell(row, reliability);
    AddRobotCell(row, ValueText(ACluster, AColumns.CountTrend, AColumns.ClearValues));
    if (AColumns.Money)
        AddRobotCell(row, ValueText(ACluster, AColumns.SumTrend, AColumns.ClearValues));
    for (TRatio *r : AColumns.Shown)
        AddRobotCell(row, ValueText(ACluster, r, AColumns.ClearValues));
    ALayout.Rows.push_back(std::move(row));
}

} // namespace

TRobotLayout BuildRobotLayout(TFinance &AFin, const QString &ARatioName, bool AClearValues)
{
    TRobotLayout layout;
    TRobotColumns columns;
    columns.TrendOf = AFin.RatioDefault();
    columns.Money = AFin.IsMoneyUsed();
    columns.CountTrend = AFin.RatioCountTrend();
    columns.SumTrend = columns.Money ? AFin.RatioSumTrend() : nullptr;
    columns.ClearValues = AClearValues;
    for (const std::unique_ptr<TRatio> &r : AFin.Ratios())
        if (r->IsShowInControl(TRatioControl::rcFastPivot))
            columns.Shown.push_back(r.get());

    for (const QString &header : {ARatioName, GlobalStrings.Parameter, GlobalStrings.Segment, GlobalStrings.Mark,
                                  GlobalStrings.PriorityField, GlobalStrings.ToDo, GlobalStrings.Reliability})
        AddRobotColumn(layout, header);
    // The header is added even if the ratio is missing, because FillRobotRow adds a cell here in
    // any case.
    AddRobotColumn(layout, columns.CountTrend ? columns.CountTrend->Name() : QString());
    if (columns.Money)
        AddRobotColumn(layout, columns.SumTrend ? columns.SumTrend->Name() : QString());
    for (TRatio *r : columns.Shown)
        AddRobotColumn(layout, r->Name());

    // The all-rows cluster comes first, so its row leads the list if the filter lets it through.
    TClusterList clusters{AFin.All()};
    for (TParameter *p : AFin.Parameters()) {
        // Leaves out the date column, columns without clusters and those whose first cluster is
        // the empty value. The check for no clusters has to stand before front(), which must not
        // be called on an empty list.
        if (p == AFin.ParameterTime() || p->Clusters().empty() ||
            p->Clusters().front()->Name() == GlobalStrings.EmptyValue)
            continue;
        clusters.insert(clusters.end(), p->Clusters().begin(), p->Clusters().end());
    }
    // The values of every column are worked out together before the rows read them.
    TRatioList values = columns.Shown;
    // The trend ratios may be null and are left out then; the two count ratios join the
    // calculation without getting a column here.
    for (TRatio *r : {columns.CountTrend, columns.SumTrend, AFin.RatioCount(), AFin.RatioCountBase()})
        if (r)
            values.push_back(r);
    CalculateRatiosAtOnce(&AFin, clusters, values, false);
    for (TCluster *c : clusters)
        FillRobotRow(layout, AFin, c, columns);
    return layout;
}

TRobotCellLook RobotCellLook(const TRobotRow &ARow, int AColumn, int ARowIndex)
{
    // The first, mark and priority columns get a look of their own; the others return the default
    // one, with Custom left as it was.
    TRobotCellLook look;
    if (AColumn != 0 && AColumn != TRobotLayout::MarkColumn && AColumn != TRobotLayout::PriorityColumn)
        return look;
    look.Custom = true;
    look.FillWhite = ARowIndex % 2 == 0;
    switch (ARow.Mark) {
    case TMarkType::mtGood:
        look.Color = RobotColors::Good;
        break;
    case TMarkType::mtBad:
        look.Color = RobotColors::Bad;
        break;
    case TMarkType::mtSatisfactory:
        // The mark column keeps the grid's own colour for other marks.
        look.Color = AColumn == TRobotLayout::MarkColumn ? 0 : RobotColors::Other;
        break;
    }
    // Urgent rows are bold in the mark and priority columns, not in the first one.
    look.Bold = AColumn != 0 && ARow.Priority == TPriorityType::ptUrgent;
    return look;
}
