/*
 * Talks to the Google Sheets REST API, version 4: builds resource paths, A1 ranges and JSON
 * bodies, and turns the replies into sheet objects or exceptions. Each request goes through Send,
 * which works on one TRESTRequest shared with its owner, so calls must not overlap. SpreadSheet
 * loads the title and sheet list on first use and keeps them until another id is set; adding or
 * removing a sheet on the server does not update that copy. Apart from CreateSpreadSheet, the
 * requests address the id given to SetSpreadSheetId.
 */
#include "GoogleApi/GoogleApi.h"

#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QUrl>

namespace H = TJSONValueHelper;

namespace {

QString Encoded(const QString &AText)
{
    // Ranges and ids become single path segments, so slashes must be encoded as well: 'A/B'!A1:C3
    // turns into %27A%2FB%27%21A1%3AC3.
    return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

template <class T, class... A>
T &AddTo(TJsonObject &AObject, const QString &AName, A &&...AArgs)
{
    // The parent owns the new child; the returned reference lets calls nest and is valid only as
    // long as the parent lives.
    return AObject.Add(AName, std::make_unique<T>(std::forward<A>(AArgs)...));
}

template <class T, class... A>
T &AddTo(TJsonArray &AArray, A &&...AArgs)
{
    return AArray.Add(std::make_unique<T>(std::forward<A>(AArgs)...));
}

// {"requests":[{<name>: <returned object>}]}
TJsonObject &BatchRequest(TJsonObject &ABody, const QString &AName)
{
    auto &requests = AddTo<TJsonArray>(ABody, QStringLiteral("requests"));
    return AddTo<TJsonObject>(AddTo<TJsonObject>(requests), AName);
}

} // namespace

// --- TSheet

TSheet::TSheet(const TJsonValue *AJson)
{
    // Fits both an entry of the "sheets" array and an "addSheet" reply, since each carries
    // "properties". A null value raises like a missing one.
    const TJsonValue *properties = AJson ? AJson->FindValue(QStringLiteral("properties")) : nullptr;
    if (!properties)
        throw EGoogleApiClientException(0, QStringLiteral("TSheet properties not found"), QString());
    FTitle = H::GetS(properties, QStringLiteral("title"));
    FIndex = H::GetI(properties, QStringLiteral("index"));
    FId = H::GetI(properties, QStringLiteral("sheetId"));
    FSheetType = H::GetS(properties, QStringLiteral("sheetType"));
    // Sheets without a cell grid, such as chart sheets, have no such object; a count that is
    // absent keeps its initial value.
    if (const TJsonValue *grid = properties->FindValue(QStringLiteral("gridProperties"))) {
        if (grid->FindValue(QStringLiteral("rowCount")))
            FRowCount = H::GetI(grid, QStringLiteral("rowCount"));
        if (grid->FindValue(QStringLiteral("columnCount")))
            FColumnCount = H::GetI(grid, QStringLiteral("columnCount"));
    }
}

// --- TSpreadSheet

void TSpreadSheet::InitFromObject(const TJsonValue *AJson)
{
    // A missing title is no error here: it stays empty, which PrepareSheet takes as a spreadsheet
    // that could not be read.
    FTitle = H::GetS_or_Default(AJson, QStringLiteral("properties.title"), QString());
    const TJsonArray *sheets = nullptr;
    // Appends without clearing, so it is meant for a fresh object; a second call would list the
    // sheets twice.
    if (AJson && H::TryGetArray(AJson, QStringLiteral("sheets"), sheets))
        for (const auto &sheet : *sheets)
            FSheetList.push_back(std::make_unique<TSheet>(sheet.get()));
}

TSheet *TSpreadSheet::GetSheetByTitle(const QString &ATitle) const
{
    // Only A to Z fold, as the API compares titles.
    const auto fold = [](QString s) {
        // 'a' is 97 and 'A' is 65, hence the 32. "data" finds "DATA", while "übersicht" does not
        // find "Übersicht".
        for (QChar &c : s)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 32);
        return s;
    };
    const QString wanted = fold(ATitle);
    for (const auto &sheet : FSheetList)
        if (fold(sheet->Title()) == wanted)
            return sheet.get();
    return nullptr;
}

// --- TSpreadSheetService

TSpreadSheetService::TSpreadSheetService(TRESTRequest *ARequest) : FRequest(ARequest)
{}

TSpreadSheetService::~TSpreadSheetService() = default;

QString TSpreadSheetService::BaseURL()
{
    QString host = InstallationValues().GoogleSheetsHost;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/v4/spreadsheets");
}

void TSpreadSheetService::SetSpreadSheetId(const QString &AValue)
{
    // Setting the same id again keeps the loaded spreadsheet. A new one destroys it, and TSheet
    // pointers taken from it become invalid.
    if (AValue != FSpreadsheetId)
        FSpreadSheet.reset();
    FSpreadsheetId = AValue;
}

QString TSpreadSheetService::IdPath() const
{
    return Encoded(FSpreadsheetId);
}

std::unique_ptr<TJsonValue> TSpreadSheetService::Send(TRESTRequestMethod AMethod, const QString &AResource,
                                                      const QString &ABody)
{
    // Set for each request, so the call does not depend on where the shared client pointed before.
    FRequest->Client()->SetBaseURL(BaseURL());
    FRequest->SetMethod(AMethod);
    FRequest->SetResource(AResource);
    // A POST may go without a body, as ClearSheet does.
    if (AMethod == TRESTRequestMethod::rmPOST && !ABody.isEmpty())
        FRequest->AddBody(ABody);
    // Clears the body on every way out, exceptions included; otherwise the next call on the shared
    // request would still carry it.
    struct TClearBody
    {
        TRESTRequest *Request;
        ~TClearBody() { Request->ClearBody(); }
    } clearBody{FRequest};
    FRequest->Execute();

    TRESTResponse &response = *FRequest->Response();
    TJsonValue *json = response.JSONValue();
    if (!response.IsSuccess()) {
        const TJsonValue *error = json ? json->FindValue(QStringLiteral("error")) : nullptr;
        if (error && error->Kind() == TJsonKind::jkObject) {
            // The HTTP status stands in when the error object has no numeric "code".
            qint64 code = response.StatusCode();
            if (const TJsonValue *c = error->FindValue(QStringLiteral("code")); c && c->Kind() == TJsonKind::jkNumber)
                c->As<TJsonNumber>()->TryAsInt64(code);
            // The status text travels along because callers decide by it: ExportCells shows
            // PERMISSION_DENIED as a message and rethrows the rest.
            throw EGoogleApiClientException(code, H::GetS_or_Default(error, QStringLiteral("message"), QString()),
                                            H::GetS_or_Default(error, QStringLiteral("status"), QString()));
        }
        // Reached when the failure has no JSON error object, for instance an HTML page from a
        // proxy.
        throw EGoogleApiClientException(
            response.StatusCode(),
            QStringLiteral("Google Sheets answered HTTP %1 %2").arg(response.StatusCode()).arg(response.StatusText()),
            QString());
    }
    // The response owns its JSON, so the caller gets a copy that survives the next request. Null
    // means a success without JSON.
    return json ? json->Clone() : nullptr;
}

TSpreadSheet &TSpreadSheetService::SpreadSheet()
{
    if (!FSpreadSheet) {
        if (FSpreadsheetId.isEmpty())
            throw EAssertionFailed(QStringLiteral("FSpreadsheetId.IsEmpty"));
        // Stored only after the request and the parsing went through, so a failure leaves nothing
        // cached and the next call tries again.
        auto sheet = std::make_unique<TSpreadSheet>();
        if (const auto json = Send(TRESTRequestMethod::rmGET, IdPath()))
            sheet->InitFromObject(json.get());
        FSpreadSheet = std::move(sheet);
    }
    return *FSpreadSheet;
}

bool TSpreadSheetService::GetSheetValues(const QString &ARange, std::unique_ptr<TJsonArray> &AJson)
{
    const auto json = Send(TRESTRequestMethod::rmGET, IdPath() + QStringLiteral("/values/") + Encoded(ARange));
    TJsonArray *values = nullptr;
    // The API omits "values" when the range holds nothing, so False also stands for an empty
    // sheet; AJson is then untouched.
    if (!json || !H::TryGetArray(json.get(), QStringLiteral("values"), values))
        return false;
    // The array found is part of the local reply and dies with it, so a copy is handed out. The
    // cast holds because TryGetArray accepted the value as an array.
    AJson.reset(static_cast<TJsonArray *>(values->Clone().release()));
    return true;
}

void TSpreadSheetService::ClearSheet(const QString &ARange)
{
    // This API call removes the values only; the cells' formatting stays.
    Send(TRESTRequestMethod::rmPOST,
         IdPath() + QStringLiteral("/values/") + Encoded(ARange) + QStringLiteral(":clear"));
}

void TSpreadSheetService::UpdateValues(const QString &ARange, const TJsonArray &AValues)
{
    if (AValues.IsEmpty())
        return;
    // Only the first row is checked; the caller must see to it that the others are arrays too.
    if (AValues.At(0).Kind() != TJsonKind::jkArray)
        throw Exception(QStringLiteral("AValues.Items[0] not found array"));
    TJsonObject body;
    // The API reads each string as if typed into a cell: "5" becomes a number and "=A1" a formula.
    // Text that must stay text needs its apostrophe before it gets here.
    AddTo<TJsonString>(body, QStringLiteral("valueInputOption"), QStringLiteral("USER_ENTERED"));
    auto &item = AddTo<TJsonObject>(AddTo<TJsonArray>(body, QStringLiteral("data")));
    AddTo<TJsonString>(item, QStringLiteral("range"), ARange);
    AddTo<TJsonString>(item, QStringLiteral("majorDimension"), QStringLiteral("ROWS"));
    // The body owns its children while AValues stays with the caller, hence the copy.
    item.Add(QStringLiteral("values"), AValues.Clone());
    Send(TRESTRequestMethod::rmPOST, IdPath() + QStringLiteral("/values:batchUpdate"), body.ToJson());
}

std::unique_ptr<TJsonValue> TSpreadSheetService::CreateSheet(const QString &ASheetName)
{
    TJsonObject body;
    auto &properties = AddTo<TJsonObject>(BatchRequest(body, QStringLiteral("addSheet")), QStringLiteral("properties"));
    AddTo<TJsonString>(properties, QStringLiteral("title"), ASheetName);
    // The reply describes the new sheet under replies[0].addSheet; PrepareSheet builds the TSheet
    // from it and adds it to the loaded list itself.
    return Send(TRESTRequestMethod::rmPOST, IdPath() + QStringLiteral(":batchUpdate"), body.ToJson());
}

std::optional<qint64> TSpreadSheetService::GetSheet(const QString &ASheetName)
{
    // Asks the server anew instead of using the loaded list, and limits the reply to the sheet
    // properties.
    const auto json = Send(TRESTRequestMethod::rmGET, IdPath() + QStringLiteral("?fields=sheets.properties"));
    const TJsonArray *sheets = nullptr;
    if (!json || !H::TryGetArray(json.get(), QStringLiteral("sheets"), sheets))
        return std::nullopt;
    for (const auto &sheet : *sheets) {
        QString title;
        // Titles must match exactly here, case included. Zero is a valid sheet id, so a missing
        // sheet is reported as nullopt, not as 0.
        if (H::TryS(sheet.get(), QStringLiteral("properties.title"), title) && title == ASheetName)
            return H::GetI(sheet.get(), QStringLiteral("properties.sheetId"));
    }
    return std::nullopt;
}

void TSpreadSheetService::RemoveSheet(const QString &ASheetName)
{
    const std::optional<qint64> id = GetSheet(ASheetName);
    // A sheet that does not exist is not an error; no delete request is sent.
    if (!id)
        return;
    TJsonObject body;
    AddTo<TJsonNumber>(BatchRequest(body, QStringLiteral("deleteSheet")), QStringLiteral("sheetId"), *id);
    Send(TRESTRequestMethod::rmPOST, IdPath() + QStringLiteral(":batchUpdate"), body.ToJson());
}

QString TSpreadSheetService::CreateSpreadSheet(const QString &AName)
{
    TJsonObject body;
    AddTo<TJsonString>(AddTo<TJsonObject>(body, QStringLiteral("properties")), QStringLiteral("title"), AName);
    // The empty resource posts to the base URL itself. The service keeps its current id; the
    // caller has to set the returned one to work on the new spreadsheet.
    const auto json = Send(TRESTRequestMethod::rmPOST, QString(), body.ToJson());
    return H::GetS(json.get(), QStringLiteral("spreadsheetId"));
}

QString TSpreadSheetService::GetColumnName(int AIndex)
{
    QString name;
    // Letters count from 1, with no zero digit, hence the n - 1. For 28, 27 % 26 = 1 gives B, then
    // 27 / 26 = 1 gives A: "AB". 26 is "Z", 27 is "AA", and 0 or less gives an empty name.
    for (int n = AIndex; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QString TSpreadSheetService::SheetRange(const QString &ASheetTitle, const QString &ACells)
{
    QString title = ASheetTitle;
    // The title is always quoted, so a quote inside it must be doubled: Q1's with A1:B2 becomes
    // 'Q1''s'!A1:B2.
    title.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + title + QStringLiteral("'!") + ACells;
}

QString TSpreadSheetService::SheetRange(const QString &ASheetTitle, qint64 AColumnCount, qint64 ARowCount)
{
    // Five columns and three rows of Data give 'Data'!A1:E3. The title is joined later, so a "%1"
    // in it is not taken for a place marker.
    return SheetRange(ASheetTitle, QStringLiteral("A1:%1%2").arg(GetColumnName(int(AColumnCount))).arg(ARowCount));
}

bool TSpreadSheetService::GetDocumentSpreadsheetId(const QString &AUrl, QString &ASpreadsheetId)
{
    const QUrl docs(InstallationValues().GoogleDocsHost);
    const QUrl url(AUrl.trimmed());
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    // The port is compared only when the configured docs host names one.
    if (url.host().compare(docs.host(), Qt::CaseInsensitive) != 0 || (docs.port() > 0 && url.port() != docs.port()))
        return false;
    const QString prefix = QStringLiteral("/spreadsheets/d/");
    const QString path = url.path();
    if (!path.startsWith(prefix))
        return false;
    // Takes the segment after the prefix: "/spreadsheets/d/abc/edit" gives "abc". A query or
    // "#gid=0" is not part of path().
    const QString id = path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0);
    if (id.isEmpty())
        return false;
    ASpreadsheetId = id;
    return true;
}
