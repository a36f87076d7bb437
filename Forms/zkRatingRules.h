#pragma once

// The rules of the "Rating" tab's write-back, without widgets: which of the kernel's
// records go to the CRM, in which batches, and how far the progress bar stands.

#include <QList>
#include <QString>

#include <functional>

class TDocument;
class TFinance;
class TParameter;
class TQRDRating;
class TTimon;

// The CRM takes the records in batches of at most this many.
constexpr int RatingWriteBatchSize = 50;

// The column in which the CRM hands back a scoring evaluation written earlier.
inline const QString ScoringEvaluationColumn = QStringLiteral("Talvex scoring evaluation");

// The columns that hold what the CRM has stored already; each may be missing.
struct TRatingWriteColumns
{
    TParameter *Evaluation = nullptr; // "Talvex scoring evaluation"
    TParameter *Abc = nullptr; // the translated "ABC analysis"
    TParameter *Rating = nullptr; // the rating's NameRating
};

TRatingWriteColumns FindRatingWriteColumns(const TFinance &AFin, const TQRDRating &ARating);

// A current-period record the filters admit whose result differs from what the CRM holds.
bool IsRecordToWrite(const TFinance &AFin, const TTimon &ATimon, const TQRDRating &ARating,
                     const TRatingWriteColumns &AColumns);

// ARow × 100 / ARecords to the nearest integer, halves to the even neighbour; 0 without records.
int RatingWriteProgress(int ARow, int ARecords);

// Walks the kernel's records in order and hands every full batch, then the rest (also
// when empty), to the document's ScoringUpdate. After each full batch AProgress gets
// the position of the record that filled it. A raise of the document ends the walk;
// the batches sent before stay sent.
void WriteRatingBatches(const TFinance &AFin, TQRDRating &ARating, TDocument *ADocument,
                        const std::function<void(int AProgress)> &AProgress);
