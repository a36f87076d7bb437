/*
 * Writes results back to amoCRM: creates the custom fields that hold a rating, fills them in the
 * leads, and adds report rows to a catalog as elements. Each of these three operations builds a
 * JSON tree and hands its text to SendWriteBack, which sends it through the shared request and
 * turns a refusal into an EAmoApiException. A TMethodKeeper in each operation puts the request
 * back on every way out, exceptions included. ScoringUpdate addresses the fields by code, so its
 * codes have to match those ScoringAddCustomFields created them with.
 */
#include "AmoCrm/AmoCrm.Api.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace {

const QString CustomFieldsGroupsResource = QStringLiteral("/api/v4/leads/custom_fields/groups");
const QString CustomFieldsResource = QStringLiteral("/api/v4/leads/custom_fields");
const QString LeadsResource = QStringLiteral("/api/v4/leads");

std::unique_ptr<TJsonString> Text(const QString &AValue)
{
    return std::make_unique<TJsonString>(AValue);
}

std::unique_ptr<TJsonNumber> Number(qint64 AValue)
{
    return std::make_unique<TJsonNumber>(AValue);
}

// Puts the request's method back however the operation ends.
class TMethodKeeper
{
public:
    // The method is read here, so the keeper has to exist before the first SendWriteBack changes
    // it.
    explicit TMethodKeeper(TRESTRequest &ARequest) : FRequest(ARequest), FMethod(ARequest.Method()) {}
    ~TMethodKeeper()
    {
        FRequest.SetMethod(FMethod);
        // The body goes too, or the next request through this object would still carry the JSON of
        // the write-back.
        FRequest.ClearBody();
    }
    TMethodKeeper(const TMethodKeeper &) = delete;
    TMethodKeeper &operator=(const TMethodKeeper &) = delete;

private:
    TRESTRequest &FRequest;
    TRESTRequestMethod FMethod;
};

struct TEnumItem
{
    QString Value;
    int Sort;
};

// Builds the description of one custom field. With no AEnums the "enums" key is left out
// altogether, as for the numeric and text fields; only the select fields pass options.
std::unique_ptr<TJsonObject> Field(const QString &AName, const QString &ACode, const QString &AType, int ASort,
                                   const TJsonValue &AGroupId, const std::vector<TEnumItem> &AEnums = {})
{
    auto field = std::make_unique<TJsonObject>();
    field->Add(QStringLiteral("name"), Text(AName));
    field->Add(QStringLiteral("code"), Text(ACode));
    field->Add(QStringLiteral("type"), Text(AType));
    field->Add(QStringLiteral("sort"), Number(ASort));
    // The id as it arrived: a number stays a number, a text a text.
    field->Add(QStringLiteral("group_id"), AGroupId.Clone());
    if (!AEnums.empty()) {
        // The array is handed to the field first and filled through the returned reference, so
        // nothing has to be moved in afterwards.
        auto &enums = field->Add(QStringLiteral("enums"), std::make_unique<TJsonArray>());
        for (const TEnumItem &item : AEnums) {
            auto &e = enums.Add(std::make_unique<TJsonObject>());
            e.Add(QStringLiteral("value"), Text(item.Value));
            e.Add(QStringLiteral("sort"), Number(item.Sort));
        }
    }
    return field;
}

QString Talvex(const QString &AName)
{
    return AName + QLatin1Char(' ') + InstallationValues().AppDisplayName;
}

// One {"field_code": ..., "values": [{"value": ...}]}.
void AddFieldValue(TJsonArray &AValues, const QString &ACode, std::unique_ptr<TJsonValue> AValue)
{
    auto &item = AValues.Add(std::make_unique<TJsonObject>());
    item.Add(QStringLiteral("field_code"), Text(ACode));
    auto &values = item.Add(QStringLiteral("values"), std::make_unique<TJsonArray>());
    values.Add(std::make_unique<TJsonObject>()).Add(QStringLiteral("value"), std::move(AValue));
}

// The details as the service shows them: every line break a line feed, which the
// writer escapes.
QString DetailsText(const QString &ADetails)
{
    QString text = ADetails;
    // Pairs go first: if the lone returns were replaced before them, "a\r\nb" would end up with
    // two line feeds instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The service's own account of a refusal: its title, detail or hint, and the
// messages of "validation-errors".
QString ServiceError(const TRESTResponse &AResponse)
{
    // A reply that is no JSON object, or one with none of the known keys, falls back to the HTTP
    // status text. Otherwise the parts found are joined in a fixed order, for example "title:
    // detail".
    const TJsonValue *json = AResponse.JSONValue();
    const TJsonObject *reply = json ? json->As<TJsonObject>() : nullptr;
    if (!reply)
        return AResponse.StatusText();
    QStringList parts;
    for (const char *name : {"title", "detail", "hint"})
        if (const TJsonValue *v = reply->GetValue(QLatin1String(name)); v && !v->ValueText().isEmpty())
            parts << v->ValueText();
    // Added as its JSON text, because the structure below this key is not interpreted here.
    if (const TJsonValue *errors = reply->GetValue(QStringLiteral("validation-errors")))
        parts << errors->ToJson();
    return parts.isEmpty() ? AResponse.StatusText() : parts.join(QStringLiteral(": "));
}

// A catalog or field id from the project file: digits only, so that it cannot change
// the address or the body.
bool IsWholeNumber(const QString &AText)
{
    // Eighteen digits stay below the qint64 limit of about 9.2e18, so a later toLongLong cannot
    // overflow. An empty text fails. The match is made on a trimmed copy, so callers have to trim
    // the text they go on to use.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(AText.trimmed()).hasMatch();
}

} // namespace

// 2.5 gives 2 and 3.5 gives 4, where llround would give 3 and 4.
qint64 TAmoCrmApi::RoundHalfEven(double AValue)
{
    // The default rounding mode rounds halves to even.
    return std::llrint(AValue);
}

// Sends one write and returns only when the service accepted it; otherwise it throws. The reply
// stays in FResponse for the caller until the next call. ACall is the text that names the call in
// errors and in the log.
void TAmoCrmApi::SendWriteBack(TRESTRequestMethod AMethod, const QString &AResource, const QString &ABody,
                               const QString &ACall)
{
    // A Cancel of an earlier load does not stop a write-back.
    FIsCanceled = false;
    // Parameters and body left by an earlier load would otherwise go out with this write.
    FRequest->ClearParams();
    FRequest->ClearBody();
    FRequest->SetMethod(AMethod);
    FRequest->SetResource(AResource);
    FRequest->AddBody(ABody);
    const QString call = RESTMethodText(AMethod) + QLatin1Char(' ') + ACall;
    // The returned bool is not used: it is true for status 200 alone, while any 2xx counts as
    // accepted below.
    DoRequestWaitExecute();
    // Checked before the status is read, because without a reply FResponse holds nothing about
    // this call.
    if (FLastStatus == TransportFailureCode)
        throw EAmoApiException(FLastStatus, FStatusText, call);
    const int status = FResponse->StatusCode();
    const TJsonValue *json = FResponse->JSONValue();
    const TJsonValue *errors = json ? json->FindValue(QStringLiteral("errors")) : nullptr;
    // An "errors" value that is an empty array or an empty object counts as no error. Any other
    // value fails the call, even under a 2xx status.
    const bool hasErrors = errors && !(errors->As<TJsonArray>() && errors->As<TJsonArray>()->IsEmpty()) &&
        !(errors->As<TJsonObject>() && errors->As<TJsonObject>()->IsEmpty());
    if (status < 200 || status >= 300 || hasErrors) {
        AppLog().Warn(QStringLiteral("amoCRM write-back %1: %2").arg(call).arg(status));
        throw EAmoApiException(status, hasErrors ? errors->ToJson() : ServiceError(*FResponse), call);
    }
}

// Creates a group named after the installation, then the fields of the rating's type inside it.
// The group has to come first because every field carries its id. Each send is a request of its
// own and throws on refusal, so a failure midway skips the rest while the parts already accepted
// stay in the service.
void TAmoCrmApi::ScoringAddCustomFields(TQRDRating *ARating)
{
    if (!ARating)
        return;
    const TMethodKeeper keeper(*FRequest);
    const TGlobalStrings &G = GlobalStrings;

    TJsonArray groups;
    auto &group = groups.Add(std::make_unique<TJsonObject>());
    group.Add(QStringLiteral("name"), Text(InstallationValues().AppDisplayName));
    group.Add(QStringLiteral("sort"), Number(5));
    SendWriteBack(TRESTRequestMethod::rmPOST, CustomFieldsGroupsResource, groups.ToJson(), CustomFieldsGroupsResource);
    const TJsonValue *reply = FResponse->JSONValue();
    // The path walks objects and the first array item:
    // {"_embedded":{"custom_field_groups":[{"id":7}]}} gives 7.
    const TJsonValue *found = reply ? reply->FindValue(QStringLiteral("_embedded.custom_field_groups[0].id")) : nullptr;
    // A copy: the next call refills the response.
    const std::unique_ptr<TJsonValue> groupId = found ? found->Clone() : nullptr;
    // Only a number or a non-empty text can be passed on as "group_id". Anything else stops here,
    // before a field is sent.
    if (!groupId || groupId->ValueText().isEmpty() || !(groupId->As<TJsonNumber>() || groupId->As<TJsonString>()))
        throw EAmoApiException(FResponse->StatusCode(),
                               QStringLiteral("The reply holds no id of the new group of custom fields"),
                               QStringLiteral("POST ") + CustomFieldsGroupsResource);

    const auto send = [this](const TJsonArray &AFields) {
        SendWriteBack(TRESTRequestMethod::rmPOST, CustomFieldsResource, AFields.ToJson(), CustomFieldsResource);
    };
    const TRatingType type = ARating->RatingType;
    if (type == TRatingType::SCORING) {
        TJsonArray classField;
        classField.Add(
            Field(Talvex(G.ClassString), QStringLiteral("TALVEXCLASS"), QStringLiteral("select"), 491, *groupId,
                  {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}, {"E", 5}, {"F", 6}, {G.Successful, 7}, {G.Lost, 8}}));
        send(classField);
        TJsonArray numbers;
        numbers.Add(Field(Talvex(G.ProbabilityField), QStringLiteral("TALVEXPROBABILITY"), QStringLiteral("numeric"),
                          490, *groupId));
        numbers.Add(Field(Talvex(G.CustomerEvaluation), QStringLiteral("TALVEXEVALUATION"), QStringLiteral("numeric"),
                          493, *groupId));
        send(numbers);
        TJsonArray details;
        details.Add(Field(Talvex(G.ScoringDetails), QStringLiteral("TALVEXSCORINGDETAILS"), QStringLiteral("textarea"),
                          492, *groupId));
        send(details);
    } else if (type == TRatingType::QUALITY || type == TRatingType::ABC) {
        // The two types share one path: ABC becomes a select with the options A, B and C, QUALITY
        // a numeric field without options. The codes come from the rating itself, and
        // ScoringUpdate asks the same two methods for them.
        const bool abc = type == TRatingType::ABC;
        const QString name = abc ? G.ABCAnalysis : G.Quality;
        TJsonArray rating;
        rating.Add(Field(Talvex(name), ARating->NameRating(),
                         abc ? QStringLiteral("select") : QStringLiteral("numeric"), abc ? 491 : 490, *groupId,
                         abc ? std::vector<TEnumItem>{{"A", 1}, {"B", 2}, {"C", 3}} : std::vector<TEnumItem>{}));
        send(rating);
        TJsonArray details;
        details.Add(Field(Talvex(name + QLatin1Char(' ') + G.details), ARating->NameRatingDetails(),
                          QStringLiteral("textarea"), 492, *groupId));
        send(details);
    }
}

// Collects one object per deal and sends them all in a single PATCH, so one refusal throws for the
// whole list. Null entries are skipped; every other entry must have its Scoring set, since it is
// dereferenced at once.
void TAmoCrmApi::ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons)
{
    if (!ARating)
        return;
    const TMethodKeeper keeper(*FRequest);
    TJsonArray deals;
    const TRatingType type = ARating->RatingType;
    for (const TTimon *timon : ATimons) {
        if (!timon)
            continue;
        const TScoring &s = *timon->Scoring;
        auto deal = std::make_unique<TJsonObject>();
        deal->Add(QStringLiteral("id"), Number(s.ID));
        auto &values = deal->Add(QStringLiteral("custom_fields_values"), std::make_unique<TJsonArray>());
        const QString details = DetailsText(s.Details);
        if (type == TRatingType::SCORING) {
            AddFieldValue(values, QStringLiteral("TALVEXPROBABILITY"), Number(RoundHalfEven(s.Probability)));
            AddFieldValue(values, QStringLiteral("TALVEXCLASS"), Text(s.Mark));
            // The evaluation travels as text, so 12.5 becomes "12", while the probability above
            // goes as a JSON number.
            AddFieldValue(values, QStringLiteral("TALVEXEVALUATION"),
                          Text(QString::number(RoundHalfEven(s.Evaluation))));
            AddFieldValue(values, QStringLiteral("TALVEXSCORINGDETAILS"), Text(details));
        } else if (type == TRatingType::QUALITY) {
            AddFieldValue(values, ARating->NameRating(), Number(s.Quality));
            AddFieldValue(values, ARating->NameRatingDetails(), Text(details));
        } else if (type == TRatingType::ABC) {
            AddFieldValue(values, ARating->NameRating(), Text(s.Mark));
            AddFieldValue(values, ARating->NameRatingDetails(), Text(details));
        } else {
            // The deal has not joined the list yet, so for any other rating type it is dropped
            // here, the list stays empty and no request is sent.
            continue;
        }
        deals.Add(std::move(deal));
    }
    if (deals.IsEmpty())
        return;
    SendWriteBack(TRESTRequestMethod::rmPATCH, LeadsResource, deals.ToJson(), LeadsResource);
}

// Posts one catalog element per row, with the row's ratios as field values. The catalog id and all
// field ids are checked before the request goes out, so a bad id changes nothing in the service.
void TAmoCrmApi::ToCrmReportUpdate(TPropertiesArr *APropertiesArr)
{
    if (!APropertiesArr)
        return;
    const TMethodKeeper keeper(*FRequest);
    const QString listId = APropertiesArr->ListID().trimmed();
    if (!IsWholeNumber(listId))
        throw EAmoApiException(0, QStringLiteral("The catalog id \"%1\" is no whole number").arg(listId.left(40)),
                               QStringLiteral("POST /api/v4/catalogs/<ListID>/elements"));
    // The fields that receive a ratio, by its position in the table.
    std::vector<std::pair<int, qint64>> fields;
    const TRatioList &ratios = APropertiesArr->Ratios();
    for (int i = 0; i < int(ratios.size()); ++i) {
        const TQRDRatio *qrd = ratios[i] ? ratios[i]->QRD : nullptr;
        const QString id = qrd ? qrd->ElementID.trimmed() : QString();
        // A ratio without a field id is simply not exported. This test comes before the number
        // check, which would refuse the empty text.
        if (id.isEmpty())
            continue;
        if (!IsWholeNumber(id))
            throw EAmoApiException(0,
                                   QStringLiteral("The field id \"%1\" of ratio \"%2\" is no whole number")
                                       .arg(id.left(40), ratios[i]->Name()),
                                   QStringLiteral("POST /api/v4/catalogs/%1/elements").arg(listId));
        // The index in the ratio list is kept because skipped ratios shift the places: when only
        // ratios 0 and 2 have ids, the pairs hold 0 and 2, and those are the cells to read from
        // each row.
        fields.emplace_back(i, id.toLongLong());
    }
    TJsonArray elements;
    for (const TClusterRatios *row : APropertiesArr->SegmentValues()) {
        if (!row)
            continue;
        auto &element = elements.Add(std::make_unique<TJsonObject>());
        element.Add(QStringLiteral("name"), Text(row->Cluster() ? row->Cluster()->Name() : QString()));
        auto &values = element.Add(QStringLiteral("custom_fields_values"), std::make_unique<TJsonArray>());
        for (const auto &[index, fieldId] : fields) {
            // A row that is too short or has a null cell sends 0, so every element carries the
            // same set of fields.
            const double cell =
                index < int(row->Values().size()) && row->Values()[index] ? row->Values()[index]->AsDouble() : 0;
            auto &value = values.Add(std::make_unique<TJsonObject>());
            value.Add(QStringLiteral("field_id"), Number(fieldId));
            auto &list = value.Add(QStringLiteral("values"), std::make_unique<TJsonArray>());
            list.Add(std::make_unique<TJsonObject>()).Add(QStringLiteral("value"), Number(RoundHalfEven(cell)));
        }
    }
    const QString resource = QStringLiteral("/api/v4/catalogs/%1/elements").arg(listId);
    SendWriteBack(TRESTRequestMethod::rmPOST, resource, elements.ToJson(), resource);
}
