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
    ~TTrendPeriod()
    {
        if (FRatio)
            FRatio->SetRatioPeriod(FSaved);
    }
    TTrendPeriod(const TTrendPeriod &) = delete;
    TTrendPeriod &operator=(const TTrendPeriod &) = delete;

private:
    TRatio *FRatio;
    TRatioPeriod FSaved = TRatioPeriod::Current;
};

QString ValueText(TCluster *ACluster, TRatio *ARatio, bool AClearValues)
{
    return ARatio ? ACluster->CalculateRatio(ARatio, AClearValues) : QString();
}

} // namespace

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
    if (APriority == TPriorityType::ptOptional)
        return {};
    if (AMark == TMarkType::mtGood)
        return GlobalStrings.ToPraise;
    if (AMark == TMarkType::mtBad)
        return GlobalStrings.ToMeeting;
    return {};
}

TRobotLayout BuildRobotLayout(TFinance &AFin, const QString &ARatioName, bool AClearValues)
{
    TRobotLayout layout;
    TRatio *trendOf = AFin.RatioDefault();
    const bool money = AFin.IsMoneyUsed();
    TRatio *countTrend = AFin.RatioCountTrend();
    TRatio *sumTrend = money ? AFin.RatioSumTrend() : nullptr;
    TRatioList shown;
    for (const std::unique_ptr<TRatio> &r : AFin.Ratios())
        if (r->IsShowInControl(TRatioControl::rcFastPivot))
            shown.push_back(r.get());

    layout.Headers << ARatioName << GlobalStrings.Parameter << GlobalStrings.Segment << GlobalStrings.Mark
                   << GlobalStrings.PriorityField << GlobalStrings.ToDo << GlobalStrings.Reliability
                   << (countTrend ? countTrend->Name() : QString());
    if (money)
        layout.Headers << (sumTrend ? sumTrend->Name() : QString());
    for (TRatio *r : shown)
        layout.Headers << r->Name();

    TClusterList clusters{AFin.All()};
    for (TParameter *p : AFin.Parameters()) {
        if (p == AFin.ParameterTime() || p->Clusters().empty() ||
            p->Clusters().front()->Name() == GlobalStrings.EmptyValue)
            continue;
        clusters.insert(clusters.end(), p->Clusters().begin(), p->Clusters().end());
    }
    // The values of every column are worked out together before the rows read them.
    TRatioList values = shown;
    for (TRatio *r : {countTrend, sumTrend, AFin.RatioCount(), AFin.RatioCountBase()})
        if (r)
            values.push_back(r);
    CalculateRatiosAtOnce(&AFin, clusters, values, false);

    for (TCluster *c : clusters) {
        TRobotRow row;
        row.Cluster = TObjectRef::OfCluster(AFin, c);
        const QString mark = c->Mark(row.Mark);
        const QString reliability = c->Reliability(row.Reliability);
        row.Priority = RobotPriority(row.Mark, row.Reliability);
        if (!AFin.PriorityTypes.Contains(row.Priority) || !AFin.MarkTypes.Contains(row.Mark) ||
            !AFin.ReliabilityTypes.Contains(row.Reliability))
            continue;
        {
            const TTrendPeriod trend(trendOf);
            row.Cells << ValueText(c, trendOf, AClearValues);
        }
        row.Cells << (c->Parameter() ? c->Parameter()->Name() : QString()) << c->Name() << mark
                  << RobotPriorityText(row.Priority) << RobotAction(row.Priority, row.Mark) << reliability
                  << ValueText(c, countTrend, AClearValues);
        if (money)
            row.Cells << ValueText(c, sumTrend, AClearValues);
        for (TRatio *r : shown)
            row.Cells << ValueText(c, r, AClearValues);
        layout.Rows.push_back(std::move(row));
    }
    return layout;
}

TRobotCellLook RobotCellLook(const TRobotRow &ARow, int AColumn, int ARowIndex)
{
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
    look.Bold = AColumn != 0 && ARow.Priority == TPriorityType::ptUrgent;
    return look;
}
