/*
 * Builds REST commands as name and query-string pairs and sends them to the portal in batches. The
 * update and field-creating methods fill a command list and hand it to SendCommands, which cuts it
 * into batch bodies, posts them through CallBatch and turns errors of single commands into
 * exceptions. The methods that create fields and those that fill them share a naming rule, so a
 * field code changed on one side must change on the other. The list upload first checks its ids,
 * then deletes the old elements and then adds the new ones, in that order.
 */
#include "Bitrix24/Bitrix24.Api.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <QRegularExpression>
#include <QUrl>

#include <cmath>

// Results written back into the portal: scores into custom fields of CRM records, the
// fields themselves, and a ratio table into a universal list.

namespace {

// The service accepts no more than 50 commands in one batch call, so both the cutting in
// SendCommands and the cap in ScoringUpdate rest on this number.
constexpr int MaxBatchCommands = 50;

// A value as a query value: "%", "&", "=", "#" and line breaks survive the trip. The
// encoded text holds "%2C" and the like: it never passes a later QString::arg.
QString Enc(const QString &AValue)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(AValue));
}

// To the nearest integer, halves to the even neighbour.
qint64 RoundEven(double AValue)
{
    // Converting NaN, an infinity or a value outside the qint64 range is undefined in C++, so such
    // values become 0 before the cast.
    if (!std::isfinite(AValue) || std::fabs(AValue) > 9.0e18)
        return 0;
    // nearbyint follows the current rounding mode, which by default takes halves to even: 2.5
    // gives 2 and 3.5 gives 4.
    return qint64(std::nearbyint(AValue));
}

// The enum's name in lower case becomes the middle part of method names such as
// "crm.<entity>.update", so renaming an enum value changes which REST method is called.
QString EntityPart(const TQRDRating &ARating)
{
    return QString(EnumName(ARating.EntityType)).toLower();
}

} // namespace

// Ids that pass hold only letters, digits and "_", so they can stand unencoded inside
// "fields[...]" and go through a chained QString::arg without bringing in a "%". An empty id is
// refused too, which is why callers test optional ids for emptiness first.
void TBitrix24Api::CheckWriteBackId(const QString &AId, const QString &AWhat)
{
    // The pattern ends with \z and not $, because $ would also accept an id followed by a line
    // break.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_]+\\z"));
    if (!code.match(AId).hasMatch())
        throw EUserReview(QStringLiteral("The %1 \"%2\" is neither a number nor a field code of letters, digits and "
                                         "\"_\": nothing was written")
                              .arg(AWhat, AId.left(100)),
                          QString());
}

// AAccepted lists error codes that count as success for a single command. Another command error
// goes to HandleResponseError, and if that throws, the remaining commands and batches are not
// handled, while the batches before them have already been carried out. An empty command list
// sends nothing.
void TBitrix24Api::SendCommands(const QList<QPair<QString, QString>> &ACommands, const QStringList &AAccepted)
{
    // With 120 commands the batches start at 0, 50 and 100 and hold 50, 50 and 20 commands.
    for (qsizetype from = 0; from < ACommands.size(); from += MaxBatchCommands) {
        TJsonObject body;
        TJsonObject &cmd = body.Add(QStringLiteral("cmd"), std::make_unique<TJsonObject>());
        for (qsizetype i = from; i < std::min<qsizetype>(from + MaxBatchCommands, ACommands.size()); ++i)
            cmd.Add(ACommands[i].first, std::make_unique<TJsonString>(ACommands[i].second));
        const TJsonValue *json = nullptr;
        if (!CallBatch(body.ToJson(), json)) {
            // A cancel ends the method quietly, so a normal return does not prove that the
            // commands were carried out.
            if (FIsCanceled || FAborted)
                return;
            // A write that did not arrive must not pass for one that did.
            throw LastCallError(QStringLiteral("batch"));
        }
        const TJsonValue *errors = json->FindValue(QStringLiteral("result.result_error"));
        // Command errors arrive inside a reply that is successful as a whole, so they have to be
        // looked for here. A result_error that is missing or not an object means there is none.
        if (const TJsonObject *o = errors ? errors->As<TJsonObject>() : nullptr)
            for (const TJsonPair &pair : *o) {
                const TJsonObject *error = pair.Value->As<TJsonObject>();
                const TJsonValue *codeValue = error ? error->GetValue(QStringLiteral("error")) : nullptr;
                if (codeValue && AAccepted.contains(codeValue->ValueText()))
                    continue;
                HandleResponseError(pair.Value.get());
            }
    }
}

void TBitrix24Api::AddScoring(int AID, const TScoring &AScoring)
{
    // The three values go in with one multi-argument arg call, which replaces the markers in a
    // single pass; chained calls would take a "%2C" inside an encoded value for a marker. The
    // probability keeps up to 15 significant digits here, while ScoringUpdate sends it rounded.
    SendCommands({{QStringLiteral("cmd0"),
                   QStringLiteral("crm.deal.update?") +
                       QStringLiteral("id=%1&fields[UF_CRM_1609596114929]=%2&fields[UF_CRM_1609610703]=%3")
                           .arg(QString::number(AID), Enc(QString::number(AScoring.Probability, 'g', 15)),
                                Enc(AScoring.Details))}});
}

// Turns the entries into one update command each, addressed by the ID in their Scoring, which must
// be set. A rating type without a case below adds no command, so nothing is sent for it.
void TBitrix24Api::ScoringUpdate(const TQRDRating &ARating, const QList<TTimon *> &ATimons,
                                 const QHash<QString, QString> *AClassItems)
{
    // An entity of none names no method and no field.
    if (ARating.EntityType == TEntityType::None && ARating.RatingType != TRatingType::SCORING)
        return;
    const QString entity = EntityPart(ARating);
    // ScoringAddCustomFields creates the field under NameRating() alone, and the portal puts
    // "UF_CRM_" in front of it. Updates have to use the full code.
    const QString field = QStringLiteral("UF_CRM_") + ARating.NameRating();
    const QString details = QStringLiteral("UF_CRM_") + ARating.NameRatingDetails();
    QList<QPair<QString, QString>> commands;
    // One call covers at most 50 entries: 120 entries give n = 49. An empty list gives n = -1, so
    // the loop does not run and no request goes out.
    const int n = std::min<int>(int(ATimons.size()) - 1, MaxBatchCommands - 1);
    for (int i = 0; i <= n; ++i) {
        const TScoring &s = *ATimons[i]->Scoring;
        const QString d = Enc(s.Details);
        const QString name = QStringLiteral("cmd%1").arg(i);
        switch (ARating.RatingType) {
        case TRatingType::SCORING:
            // The class is an enumeration field, so the item's id is sent and not its letter. A
            // mark that FClassIDs does not hold is sent as 0.
            commands.append(
                {name,
                 QStringLiteral("crm.deal.update?") +
                     QStringLiteral("id=%1&fields[UF_CRM_TALVEXPROBABILITY]=%2&fields[UF_CRM_"
                                    "TALVEXSCORINGDETAILS]=%3&fields[UF_CRM_TALVEXEVALUATION]=%4&"
                                    "fields[UF_CRM_TALVEXCLASS]=%5")
                         .arg(QString::number(s.ID), QString::number(RoundEven(s.Probability)), d,
                              QString::number(RoundEven(s.Evaluation)), QString::number(FClassIDs.value(s.Mark, 0)))});
            break;
        case TRatingType::QUALITY:
            commands.append({name,
                             QStringLiteral("crm.") + entity + QStringLiteral(".update?") +
                                 QStringLiteral("id=%1&fields[%2]=%3&fields[%4]=%5")
                                     .arg(QString::number(s.ID), field, QString::number(s.Quality), details, d)});
            break;
        case TRatingType::ABC:
            // AClassItems translates the mark into the value of the enumeration item. Without the
            // table, or for a mark it does not hold, an empty value is sent.
            commands.append({name,
                             QStringLiteral("crm.") + entity + QStringLiteral(".update?") +
                                 QStringLiteral("id=%1&fields[%2]=%3&fields[%4]=%5")
                                     .arg(QString::number(s.ID), field,
                                          Enc(AClassItems ? AClassItems->value(s.Mark) : QString()), details, d)});
            break;
        default:
            break;
        }
    }
    SendCommands(commands);
}

// Field types have to fit what ScoringUpdate writes: double for probability and evaluation,
// enumeration for classes, integer for quality and string for details. No error code is accepted
// here, so a field the portal refuses is reported through HandleResponseError.
void TBitrix24Api::ScoringAddCustomFields(const TQRDRating &ARating)
{
    // One arg call fills all three places of %1 with the same encoded text, and the result is only
    // concatenated afterwards, never formatted again.
    const auto label = [](const QString &AText) {
        return QStringLiteral("&EDIT_FORM_LABEL=%1&LIST_COLUMN_LABEL=%1&LIST_FILTER_LABEL=%1").arg(Enc(AText));
    };
    QList<QPair<QString, QString>> commands;
    switch (ARating.RatingType) {
    case TRatingType::SCORING: {
        const QString p = GlobalStrings.ProbabilityField + QStringLiteral(" Talvex, %");
        const QString c = GlobalStrings.ClassString + QStringLiteral(" Talvex");
        const QString s = GlobalStrings.ScoringDetails + QStringLiteral(" Talvex");
        const QString e = GlobalStrings.CustomerEvaluation + QStringLiteral(" Talvex");
        const QString currency = Settings ? Settings->FormatSet().CurrencyString : FormatSettings().CurrencyString;
        const QString add = QStringLiteral("crm.deal.userfield.add?FIELD_NAME=");
        commands.append({QStringLiteral("cmd1"),
                         add + QStringLiteral("TALVEXPROBABILITY&SORT=93&SHOW_FILTER=Y") + label(p) +
                             QStringLiteral("&USER_TYPE_ID=double")});
        commands.append(
            {QStringLiteral("cmd2"),
             add + QStringLiteral("TALVEXCLASS&SORT=93&SHOW_FILTER=Y") + label(c) +
                 QStringLiteral("&USER_TYPE_ID=enumeration") +
                 QStringLiteral("&LIST[0][VALUE]=A&LIST[1][VALUE]=B&LIST[2][VALUE]=C&LIST[3][VALUE]=D&LIST[4][VALUE]="
                                "E&LIST[5][VALUE]=F&LIST[6][VALUE]=") +
                 Enc(GlobalStrings.Successful) + QStringLiteral("&LIST[7][VALUE]=") + Enc(GlobalStrings.Lost)});
        commands.append({QStringLiteral("cmd3"),
                         add + QStringLiteral("TALVEXSCORINGDETAILS&SORT=93") + label(s) +
                             QStringLiteral("&SETTINGS[ROWS]=5&USER_TYPE_ID=string")});
        // Only the edit form's label carries the currency, so label(), which gives all three the
        // same text, cannot be used here.
        commands.append({QStringLiteral("cmd4"),
                         add + QStringLiteral("TALVEXEVALUATION&SORT=93&SHOW_FILTER=Y") +
                             QStringLiteral("&EDIT_FORM_LABEL=") + Enc(e + QStringLiteral(", ") + currency) +
                             QStringLiteral("&LIST_COLUMN_LABEL=") + Enc(e) + QStringLiteral("&LIST_FILTER_LABEL=") +
                             Enc(e) + QStringLiteral("&USER_TYPE_ID=double")});
        break;
    }
    case TRatingType::QUALITY:
    case TRatingType::ABC: {
        if (ARating.EntityType == TEntityType::None)
            return;
        const bool abc = ARating.RatingType == TRatingType::ABC;
        const QString x = abc ? GlobalStrings.ABCAnalysis : GlobalStrings.Quality;
        const QString add = QStringLiteral("crm.") + EntityPart(ARating) + QStringLiteral(".userfield.add?");
        commands.append({QStringLiteral("cmd1"),
                         add + QStringLiteral("FIELD_NAME=") + ARating.NameRating() +
                             QStringLiteral("&SORT=93&SHOW_FILTER=Y") + label(x) +
                             (abc ? QStringLiteral("&USER_TYPE_ID=enumeration&LIST[0][VALUE]=A&LIST[1][VALUE]=B&LIST[2]"
                                                   "[VALUE]=C")
                                  : QStringLiteral("&USER_TYPE_ID=integer"))});
        commands.append({QStringLiteral("cmd2"),
                         add + QStringLiteral("FIELD_NAME=") + ARating.NameRatingDetails() +
                             QStringLiteral("&SORT=93") + label(x + QLatin1Char(' ') + GlobalStrings.details) +
                             QStringLiteral("&SETTINGS[ROWS]=5&USER_TYPE_ID=string")});
        break;
    }
    default:
        return;
    }
    SendCommands(commands);
}

// Replaces the rows of a list with the current table. Without a list id there is no target, and
// the method ends without a request.
void TBitrix24Api::ToCrmReportUpdate(const TPropertiesArr &APropertiesArr)
{
    const QString &listId = APropertiesArr.ListID();
    if (listId.isEmpty())
        return;
    // Every id is checked before anything is sent: a refused table leaves the list as it was.
    CheckWriteBackId(listId, QStringLiteral("list id"));
    const QString &numberId = APropertiesArr.NumberID();
    if (!numberId.isEmpty())
        CheckWriteBackId(numberId, QStringLiteral("number field id"));
    const TRatioList &ratios = APropertiesArr.Ratios();
    for (const TRatio *ratio : ratios)
        if (ratio && ratio->QRD && !ratio->QRD->ElementID.isEmpty())
            CheckWriteBackId(ratio->QRD->ElementID, QStringLiteral("element id of the ratio ") + ratio->Name());

    const std::vector<TClusterRatios *> &rows = APropertiesArr.SegmentValues();
    const int n = int(rows.size()) - 1;
    const QString list = QStringLiteral("?IBLOCK_TYPE_ID=lists&IBLOCK_ID=") + Enc(listId);
    // Old elements go first because the new ones reuse the same codes. With 3 rows, element0 to
    // element7 are deleted; with an empty table, element0 to element4 are deleted and nothing is
    // added.
    QList<QPair<QString, QString>> deletes;
    // Five codes more: rows left from an earlier, longer table.
    for (int i = 0; i <= n + 5; ++i)
        deletes.append(
            {QStringLiteral("cmd%1").arg(i),
             QStringLiteral("lists.element.delete") + list + QStringLiteral("&ELEMENT_CODE=element%1").arg(i)});
    // A code with no element yet is what a first upload meets.
    SendCommands(deletes, {QStringLiteral("ERROR_ELEMENT_NOT_FOUND")});

    QList<QPair<QString, QString>> adds;
    for (int i = 0; i <= n; ++i) {
        const TClusterRatios *row = rows[size_t(i)];
        const QString name = row && row->Cluster() ? row->Cluster()->Name() : QString();
        QString params =
            QStringLiteral("&ELEMENT_CODE=element%1").arg(i) + QStringLiteral("&FIElDS[NAME]=") + Enc(name);
        // The row number counts from 0, like the element code.
        if (!numberId.isEmpty())
            params += QStringLiteral("&FIElDS[%1]=%2").arg(numberId).arg(i);
        for (size_t j = 0; j < ratios.size(); ++j) {
            const TRatio *ratio = ratios[j];
            // Values()[j] belongs to ratios[j], so the index must keep counting over skipped
            // ratios. A ratio without an ElementID has no column in the list, and a row may hold
            // fewer values than there are ratios.
            if (!ratio || !ratio->QRD || ratio->QRD->ElementID.isEmpty() || !row || j >= row->Values().size())
                continue;
            params += QStringLiteral("&FIElDS[%1]=%2")
                          .arg(ratio->QRD->ElementID)
                          .arg(RoundEven(row->Values()[j]->AsDouble()));
        }
        adds.append({QStringLiteral("cmd%1").arg(i), QStringLiteral("lists.element.add") + list + params});
    }
    SendCommands(adds);
}
