// Scoring: every row rated with the help of the user filters, as an ABC class, a
// quality with its steps, or a win probability with an expected value and a grade.

#include "Kernel/KernelFin.h"

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>

namespace {

// Rates the rows of the kernel and stores the outcome in each row's scoring record. By the
// project's rating type, CalcScoring takes a class from one matching user filter, adds up filter
// points to a quality, or moves a base probability by filter factors and derives an expected value
// and a grade. The first two write into the rating column and end there. The third may first set
// up base values and automatic filters, and it ends in FillScoringData, which sorts the rows into
// clusters by their mark. The order of the user filters affects all three.
constexpr int MaxMissedSteps = 7;
const QChar CR(0x0D);

// The duration ranges of the scoring set-up, in seconds: up to 16, 40, 80 and 160
// hours, 20, 60 and 20000 days.
const std::vector<double> DurationCuts = {-100000000, 57600, 144000, 288000, 576000, 1728000, 5184000, 1.728e9};

// The row's record number in a CRM source: its first cell as an integer.
int CrmRowId(const TFinance &AFin, const TTimon *ATimon)
{
    // Without a CRM document there is no record number, and 0 stands for that; a null document
    // fails the cast as well.
    if (!dynamic_cast<const ICrmDocument *>(AFin.Document()))
        return 0;
    bool ok = false;
    // The conversion fails on an empty cell, on text and on a number beyond the int range; these
    // give 0 too.
    const int id = AFin.CellText(ATimon->Row, 0).trimmed().toInt(&ok);
    return ok ? id : 0;
}

// A weight of the project file as a share: at most 100 %, so a factor built from it
// stays above 0 (a larger weight would turn a probability negative or infinite).
double WeightShare(double AWeight)
{
    // For example 70 gives 0.7, 250 gives 1 and -5 gives 0.
    return std::clamp(AWeight, 0.0, 100.0) / 100;
}

// Gives the plus alone: where a difference is printed, a negative number brings its own minus.
QString SignedPlus(double AFactor)
{
    return AFactor > 1 ? QStringLiteral("+") : QString();
}

// Adds a filter with one condition: the column AColumn has the segment AName. The name therefore
// has to be a cluster name of that column, as both callers pass it.
TQRDFilter *NewAutoFilter(TQRDFilters *AFilters, const QString &AName, const QString &AColumn, double AProbability,
                          double AWeight)
{
    TQRDFilter *f = AFilters->Add();
    f->Name = AName;
    // The mark by which the next set-up recognises and deletes the filter.
    f->AutoAdded = true;
    TQRDParameter *condition = f->Parameters()->Add();
    condition->Name = AColumn;
    condition->Segments()->Add()->Name = AName;
    f->Scoring()->Probability = AProbability;
    f->Scoring()->ProbabilityWeight = AWeight;
    return f;
}

} // namespace

// Runs one of three ratings over the rows. A rating type other than ABC and QUALITY, None
// included, and a kernel without a project fall through to the probability part.
void TFinance::CalcScoring(TRatio *ARatio)
{
    Q_UNUSED(ARatio)
    const TRatingType type = FQRD ? FQRD->Rating()->RatingType : TRatingType::None;
    // May stay null; then ratingCell is -1 and writeRatingCell does nothing.
    TParameter *ratingColumn =
        FParameterQuality ? FParameterQuality : FindParameterFromInitial(GlobalStrings.TalvexRating);
    // Ratings go into the rating column's own cells, never into a data column.
    const int ratingCell = ratingColumn ? ratingColumn->IndexInDataSet() : -1;
    const auto writeRatingCell = [&](const TTimon *ATimon, const QString &AText) {
        if (ratingCell < 0 || ATimon->Row < 0 || ATimon->Row >= FInitialData.size())
            return;
        // A row can be shorter than the column's index, so it is widened before the cell is set.
        if (FInitialData.RowWidth(ATimon->Row) <= ratingCell)
            FInitialData.ResizeRow(ATimon->Row, ratingCell + 1);
        FInitialData.SetCell(ATimon->Row, ratingCell, AText);
    };
    const auto setQuality = [&](const TTimon *ATimon, double AValue) {
        if (!FParameterQuality)
            FParameterQuality = FindParameterFromInitial(GlobalStrings.TalvexRating);
        if (!FParameterQuality)
            return;
        std::vector<double> &values = FParameterQuality->EditValues();
        // The values are addressed by the record's Index, while the cells of the table go by its
        // Row; the two must not be mixed up.
        if (ATimon->Index >= 0 && std::size_t(ATimon->Index) < values.size())
            values[std::size_t(ATimon->Index)] = AValue;
    };
    // Every call rates from scratch: nothing of an earlier call stays in a record.
    const auto startRow = [&](TTimon *ATimon, bool AKeepQuality) {
        TScoring &s = *ATimon->Scoring;
        const int quality = s.Quality;
        s = TScoring();
        // The probability rating keeps the quality an earlier run found; the other two start it at
        // its default.
        if (AKeepQuality)
            s.Quality = quality;
        s.ID = CrmRowId(*this, ATimon);
        s.Rows = 3;
    };

    if (type == TRatingType::ABC) {
        for (TTimon *t : FAll->Timons()) {
            startRow(t, false);
            TFilter *passed = nullptr;
            // Searched from the last filter to the first: when several match, the one latest in
            // the list gives the class.
            for (std::size_t i = FUserFilters.size(); i-- > 0;)
                if (FUserFilters[i]->IsValid(t)) {
                    passed = FUserFilters[i].get();
                    break;
                }
            // A row that no filter takes keeps the blank record of startRow.
            if (!passed)
                continue;
            TScoring &s = *t->Scoring;
            s.Mark = passed->Name();
            writeRatingCell(t, passed->Name());
            // The class is stored as the code of its first character, so "B" becomes 66. An empty
            // name has no character to read.
            if (!passed->Name().isEmpty())
                setQuality(t, double(passed->Name().at(0).unicode()));
            // The details show why the row has its class: each condition's column with the row's
            // own cell, or nothing after the colon when the column is unknown.
            if (const TQRDFilter *q = passed->QRDFilter())
                for (const TQRDParameter *condition : *q->Parameters()) {
                    const TParameter *column = FindParameterFromAll(condition->Name);
                    const QString cell = column ? CellText(t->Row, column->IndexInDataSet()) : QString();
                    if (!s.Details.isEmpty())
                        s.Details += CR;
                    s.Details += condition->Name + QStringLiteral(": ") + cell;
                }
        }
        DataChanged();
        return;
    }

    if (type == TRatingType::QUALITY) {
        for (TTimon *t : FAll->Timons()) {
            startRow(t, false);
            TScoring &s = *t->Scoring;
            QStringList problems, missed, done;
            int missedCount = 0;
            QString currentColumn, lastColumn;
            for (const std::unique_ptr<TFilter> &f : FUserFilters) {
                const TQRDFilter *q = f->QRDFilter();
                const int points = q ? q->Scoring()->Points : 0;
                // Filters without points take no part. A filter without a definition has 0 points,
                // so q is not null from here on.
                if (points == 0 || points == int(NoValue))
                    continue;
                // Filters in sequence on one column act as a group. A filter without conditions
                // counts to the column of the one before it.
                const QString firstColumn = q->Parameters()->IsEmpty() ? QString() : q->Parameters()->First()->Name;
                if (!firstColumn.isEmpty())
                    currentColumn = firstColumn;
                const QString line = CR + f->Name() + QLatin1Char(' ') + QString::number(points);
                if (f->IsValid(t)) {
                    // A step missed earlier on this column is taken back once another of its
                    // filters holds. If "Call" (5) fails and then "Meeting" (10) on the same
                    // column passes, "Call 5" leaves the next steps and 10 points are added.
                    if (lastColumn == currentColumn) {
                        if (!missed.isEmpty())
                            missed.removeLast();
                        lastColumn.clear();
                    }
                    s.Quality += points;
                    s.Rows += 1;
                    (points < 1 ? problems : done).append(line);
                    if (!firstColumn.isEmpty())
                        lastColumn = firstColumn;
                    continue;
                }
                // A miss is listed only below the limit, when the column has no result just before
                // it, and for positive points: failing a filter with negative points is no step to
                // take.
                if (missedCount >= MaxMissedSteps || lastColumn == currentColumn || points < 0)
                    continue;
                // A step that builds on another filter is left out while the row does not pass
                // that one. If the parent is not found, the step is listed.
                if (!q->InheritsFilter.isEmpty())
                    if (const TFilter *parent = FindUserFilter(q->InheritsFilter); parent && !parent->IsValid(t))
                        continue;
                lastColumn = currentColumn;
                missed.append(line);
                // The limit counts lines added, including those taken back later.
                ++missedCount;
            }
            const auto section = [&](const QString &ATitle, const QStringList &ALines) {
                // The lines bring their own leading CR, so they are joined without a separator.
                s.Details += QString(CR) + CR + ATitle + QLatin1Char(':') + ALines.join(QString());
            };
            if (!problems.isEmpty()) {
                section(GlobalStrings.CriticalProblems, problems);
                s.Rows += 2;
            }
            if (!missed.isEmpty()) {
                section(GlobalStrings.NextSteps, missed);
                // Missed lines are counted here, while passed filters were counted one by one as
                // they matched; hence the other two sections add just 2.
                s.Rows += int(missed.size()) + 2;
            }
            if (!done.isEmpty()) {
                section(GlobalStrings.Done, done);
                s.Rows += 2;
            }
            writeRatingCell(t, QString::number(s.Quality));
            setQuality(t, s.Quality);
        }
        DataChanged();
        return;
    }

    // SCORING, also without a rating type.
    if (FQRD && FQRD->ScoringFirst) {
        // A won ratio that is not found leaves the project's base value as it is.
        if (TRatio *won = FindRatio(GlobalStrings.WonShareCount))
            FQRD->ScoringBaseProbability = RoundHalfEven(FAll->CalculateRatioAsDouble(won), 2);
        if (TRatio *average = FindRatio(GlobalStrings.WonAverage))
            FQRD->ScoringBaseSum = RoundHalfEven(FAll->CalculateRatioAsDouble(average), 0);
        TQRDFilters *filters = FQRD->Code()->Filters();
        // The set-up rebuilds its own filters: those of an earlier set-up go first, so
        // a second run never counts a stage or a duration twice.
        for (int i = filters->Count(); i-- > 0;)
            if (filters->Elements(i)->AutoAdded)
                filters->Delete(i);
        const double base = FQRD->ScoringBaseProbability;
        if (TParameter *duration = FindParameterFromInitial(GlobalStrings.Duration)) {
            // The duration column is cut into fixed ranges first, because the filters take their
            // names from the resulting clusters.
            duration->ManualVertex() = DurationCuts;
            duration->SetIsDontSort(true);
            duration->Normalize();
            duration->CalcClusters(-1);
            const TClusterList &visible = duration->Clusters();
            // Starts at 1, so the first cluster gets no filter. The chance falls by a tenth of the
            // base per range: with base 20 the clusters 1 and 2 get 18 and 16.
            for (std::size_t t = 1; t < visible.size(); ++t)
                NewAutoFilter(filters, visible[t]->Name(), duration->Name(),
                              RoundHalfEven((1 - 0.1 * double(t)) * base, 2), 100);
        }
        TParameter *stages = nullptr;
        for (const std::unique_ptr<TParameter> &p : FParametersInitial)
            if (p->IsStages()) {
                stages = p.get();
                break;
            }
        if (stages && FDocument) {
            const TStatusesFunnel &funnel = FDocument->StatusesFunnel();
            for (TCluster *c : stages->ClustersInitial()) {
                // A stage needs an opened status in the funnel, a Sort other than 10 and at least
                // one row. Its chance is 1.3 times the base, so base 20 gives 26, at a weight of
                // 70.
                const auto status = funnel.find(c->Name());
                if (status == funnel.end() || !status->second || status->second->Phase != TCrmStatusPhase::Opened ||
                    status->second->Sort == 10 || !(c->CalculateRatioAsDouble(FNamedRatios.Count) > 0))
                    continue;
                NewAutoFilter(filters, c->Name(), stages->Name(), RoundHalfEven(1.3 * base, 2), 70);
            }
        }
        // Called once the filter definitions are complete and before the rows are rated with
        // FUserFilters.
        UpdateCode();
        // Cleared last, so the set-up does not run again on the next call.
        FQRD->ScoringFirst = false;
    }

    if (FQRD && FQRD->ScoringBaseProbability == NoValue)
        FQRD->ScoringBaseProbability = 10;
    const double base = FQRD ? FQRD->ScoringBaseProbability : 10;
    // The factors divide by the base. With 0 the call ends here, with no record touched.
    if (base == 0)
        return;
    const double baseSum = FQRD ? FQRD->ScoringBaseSum : 0;

    TRatioList sumRatios;
    for (const std::unique_ptr<TRatio> &r : FRatios)
        if (r->QRD && r->QRD->Scoring == TRatioScoringChange::Sum)
            sumRatios.push_back(r.get());
    // A cluster that holds one row at a time, so that a ratio can be calculated for this row
    // alone.
    TScratchCluster single(this);
    single->SetIsScoring(true);

    for (TTimon *t : FAll->Timons()) {
        startRow(t, true);
        TScoring &s = *t->Scoring;
        s.Probability = base;
        s.Details = GlobalStrings.BaseProbability + QLatin1Char(' ') + IntegerText(base) + QLatin1Char('%');
        TAim aim = TAim::None;
        for (const std::unique_ptr<TFilter> &f : FUserFilters) {
            const TQRDScoring *q = f->QRDFilter() ? f->QRDFilter()->Scoring() : nullptr;
            if (!q || !(q->Probability > 0) || !f->IsValid(t))
                continue;
            // A filter with an aim settles the outcome of the row, so the filters behind it are
            // not looked at.
            if (q->Aim != TAim::None) {
                aim = q->Aim;
                break;
            }
            const double r = q->Probability / base;
            if (r == 1)
                continue;
            const double weight = WeightShare(q->ProbabilityWeight);
            // The weight says how much of the relative change counts: base 20, filter 26 and
            // weight 70 give r = 1.3 and g = 0.3 * 0.7 + 1 = 1.21, which takes 20 to 24.2.
            const double g = (r - 1) * weight + 1;
            // Above 50 the distance to 100 is divided instead, so raises flatten out: 60 with g =
            // 1.21 becomes about 66.9, not 72.6.
            if (s.Probability <= 50)
                s.Probability = s.Probability * g;
            else
                s.Probability = 100 - (100 - s.Probability) / g;
            if (s.Probability > 90)
                s.Probability = 90;
            // Shows the filter's difference from the base and its weight, not the change applied:
            // "+6% /70/" in the example above.
            s.Details += CR + f->Name() + QLatin1Char(' ') + SignedPlus(g) + IntegerText(q->Probability - base) +
                QStringLiteral("% /") + IntegerText(weight * 100) + QLatin1Char('/');
            s.Rows += 1;
        }

        const double sum = baseSum;
        // Without a base sum there is no expected value to work out, and the row ends with its
        // probability and details.
        if (sum <= 0)
            continue;
        s.ValueForecast = sum;
        s.ValueAverage = sum;
        s.Rows += 1;
        s.Details += CR + GlobalStrings.BaseSum + QLatin1Char(' ') + IntegerText(sum);
        s.Rows += 1;
        for (const std::unique_ptr<TFilter> &f : FUserFilters) {
            const TQRDScoring *q = f->QRDFilter() ? f->QRDFilter()->Scoring() : nullptr;
            if (!q || !(q->Sum > 0) || !f->IsValid(t))
                continue;
            const double weight = WeightShare(q->SumWeight);
            // Measured against the base sum, not the running forecast: base 1000, filter 1500 and
            // weight 50 give 1.25. Several filters multiply.
            const double h = (q->Sum - sum) / sum * weight + 1;
            s.ValueForecast *= h;
            s.Details += CR + f->Name() + QLatin1Char(' ') + SignedPlus(h) + FloatToStr(q->Sum) + QStringLiteral(" /") +
                IntegerText(weight * 100) + QLatin1Char('/');
            s.Rows += 1;
        }
        // The expected value: a forecast of 1250 at 24 % gives 300.
        double e = RoundHalfEven(s.ValueForecast * s.Probability / 100, 0);
        if (!sumRatios.empty()) {
            single->EditTimons().assign(1, t);
            for (TRatio *r : sumRatios) {
                const double v = single->CalculateRatioAsDouble(r);
                if (v == 0)
                    continue;
                e += v;
                s.Details += CR + QStringLiteral(" ") + r->Name() + QStringLiteral(": ") + FloatToStr(v);
                s.Rows += 1;
            }
        }
        s.Evaluation = e;
        s.Details += CR + QStringLiteral(" ") + GlobalStrings.Evaluation + QStringLiteral(": ") + FloatToStr(e);
        s.Rows += 1;
        // A settled outcome replaces the calculated probability, evaluation, text and grade; -1
        // and -2 tell the two outcomes apart.
        if (aim == TAim::Aim) {
            s.Probability = 0;
            s.Evaluation = -1;
            s.Details = GlobalStrings.Successful;
            s.Mark = GlobalStrings.Successful;
        } else if (aim == TAim::AntiAim) {
            s.Probability = 0;
            s.Evaluation = -2;
            s.Details = GlobalStrings.Lost;
            s.Mark = GlobalStrings.Lost;
        } else {
            // The expected value without any filter. With sum 1000 and base 20 it is 200: A is
            // above 1000, B above 200, C above 100, D above 50, E the rest. The comparisons are
            // strict, so exactly 200 is a C.
            const double ref = sum * base / 100;
            s.Mark = e > 5 * ref ? QStringLiteral("A")
                : e > ref        ? QStringLiteral("B")
                : e > ref / 2    ? QStringLiteral("C")
                : e > ref / 4    ? QStringLiteral("D")
                                 : QStringLiteral("E");
        }
    }
    FillScoringData();
}

// Writes the marks into the class column and rebuilds its clusters. The column is made on the
// first call and reused later; the rows need their scoring records by then.
void TFinance::FillScoringData()
{
    const QString name = GlobalStrings.ClassString;
    TParameter *column = FindParameterFromInitial(name);
    if (column) {
        // Without this a second run would add the clusters and rows on top of the old ones.
        column->ClearParameterClusters();
    } else {
        auto created = std::make_unique<TParameter>(this);
        created->SetName(name);
        created->SetIsVirtual(true);
        created->SetIsDontSort(true);
        created->SetParameterType(TParameterType::ptString);
        created->SetFieldType(TFieldType::ftString);
        // The new column goes behind the last cell of the first row: with 12 cells it gets index
        // 12 and the rows grow to 13.
        const int width = FInitialData.isEmpty() ? 0 : int(FInitialData[0].size());
        created->SetIndexInDataSet(width);
        column = created.get();
        FParametersInitial.push_back(std::move(created));
        // FParametersInitial owns the column, FParameters just points to it. It goes to the second
        // place, or to the first when the list is empty, as begin() + 1 would then lie past the
        // end.
        FParameters.insert(FParameters.begin() + std::min<std::ptrdiff_t>(1, std::ptrdiff_t(FParameters.size())),
                           column);
        FInitialData.GrowRows(FInitialData.size(), width + 1);
        if (!FInitialData.isEmpty())
            FInitialData.SetCell(0, width, name);
        FCols = std::max(FCols, width + 1);
    }

    TScoringState state;
    state.Column = column;
    // The clusters are made before any row is seen, so their order is fixed and a grade without
    // rows has one too.
    for (const QString &cluster :
         {GlobalStrings.EmptyValue, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
          QStringLiteral("E"), QStringLiteral("F"), GlobalStrings.Successful, GlobalStrings.Lost})
        AddScoringCluster(state, cluster);
    // The cluster of the empty value, added first; it takes the rows whose mark has no cluster.
    TCluster *empty = column->ClustersInitial().front();

    const int cell = column->IndexInDataSet();
    for (TTimon *t : TimeOrderedRows()) {
        const QString &mark = t->Scoring->Mark;
        if (t->Row >= 0 && t->Row < FInitialData.size()) {
            if (FInitialData.RowWidth(t->Row) <= cell)
                FInitialData.ResizeRow(t->Row, cell + 1);
            FInitialData.SetCell(t->Row, cell, mark);
        }
        state.Clusters.value(mark, empty)->AddTimon(t);
    }
    // Told once after all rows are in, not per row.
    column->RowsChanged();
    DataChanged();
}
