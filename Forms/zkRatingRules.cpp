/*
 * Decides which kernel records go back to the CRM and sends them to the document in batches.
 * WriteRatingBatches looks up the stored-value columns once, passes each record through
 * IsRecordToWrite and reports progress from the row of the record that filled a batch. The
 * comparison with the stored values keeps unchanged results from being sent again.
 */
#include "Forms/zkRatingRules.h"

#include "Documents/zkDocument.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <cmath>

namespace {

// The parameter's number for the record; NaN outside its values, which then counts as different.
double ValueOf(const TParameter &AParameter, const TTimon &ATimon)
{
    const std::vector<double> &values = AParameter.Values();
    return ATimon.Index >= 0 && std::size_t(ATimon.Index) < values.size() ? values[std::size_t(ATimon.Index)]
                                                                          : std::nan("");
}

} // namespace

// A name that finds no column leaves a null pointer, which IsRecordToWrite reads as "nothing
// stored yet", so the result counts as different. An empty NameRating skips the lookup and has the
// same effect for QUALITY.
TRatingWriteColumns FindRatingWriteColumns(const TFinance &AFin, const TQRDRating &ARating)
{
    TRatingWriteColumns columns;
    columns.Evaluation = AFin.FindParameterFromInitial(ScoringEvaluationColumn);
    columns.Abc = AFin.FindParameterFromInitial(GlobalStrings.ABCAnalysis);
    const QString rating = ARating.NameRating();
    if (!rating.isEmpty())
        columns.Rating = AFin.FindParameterFromInitial(rating);
    return columns;
}

bool IsRecordToWrite(const TFinance &AFin, const TTimon &ATimon, const TQRDRating &ARating,
                     const TRatingWriteColumns &AColumns)
{
    if (ATimon.Period != TPeriodType::ptCurrent || !AFin.IsFilterAllowed(&ATimon))
        return false;
    // Reached only by admitted current-period records, which must have their Scoring set.
    const TScoring &scoring = *ATimon.Scoring;
    switch (ARating.RatingType) {
    case TRatingType::SCORING:
        // Unordered (a NaN on either side) counts as different.
        return !AColumns.Evaluation || !(ValueOf(*AColumns.Evaluation, ATimon) == scoring.Evaluation);
    // A quality of 0 is never sent, even where the CRM holds another value; an empty ABC mark is
    // treated alike.
    case TRatingType::QUALITY:
        return scoring.Quality != 0 &&
            (!AColumns.Rating || !(ValueOf(*AColumns.Rating, ATimon) == double(scoring.Quality)));
    case TRatingType::ABC:
        return !scoring.Mark.isEmpty() &&
            (!AColumns.Abc || AFin.CellText(ATimon.Row, AColumns.Abc->IndexInDataSet()) != scoring.Mark);
    default:
        return true;
    }
}

int RatingWriteProgress(int ARow, int ARecords)
{
    if (ARecords <= 0)
        return 0;
    // Multiplied as double, so a large row number can't overflow int.
    const double value = double(ARow) * 100.0 / double(ARecords);
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return int(floor) + 1;
    if (fraction < 0.5)
        return int(floor);
    // Exact halves only: 1 of 8 is 12.5 and gives 12, 3 of 8 is 37.5 and gives 38.
    return std::fmod(floor, 2.0) == 0 ? int(floor) : int(floor) + 1;
}

void WriteRatingBatches(const TFinance &AFin, TQRDRating &ARating, TDocument *ADocument,
                        const std::function<void(int)> &AProgress)
{
    const TRatingWriteColumns columns = FindRatingWriteColumns(AFin, ARating);
    const int records = int(AFin.Timons().size());
    const auto send = [&](const QList<TTimon *> &ABatch) {
        if (ADocument)
            ADocument->ScoringUpdate(&ARating, ABatch);
    };
    QList<TTimon *> batch;
    for (TTimon *timon : AFin.Timons()) {
        if (!IsRecordToWrite(AFin, *timon, ARating, columns))
            continue;
        batch.append(timon);
        if (batch.size() == RatingWriteBatchSize) {
            send(batch);
            batch.clear();
            if (AProgress)
                AProgress(RatingWriteProgress(timon->Row, records));
        }
    }
    send(batch);
}
