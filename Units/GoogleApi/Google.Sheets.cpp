/*
 * Holds the sign-in state of one spreadsheet document and moves cells between a sheet and the
 * grid. The constructor hands one authenticator to the REST client, and Authorize fills it from a
 * saved record, a refresh or a browser sign-in, after which TokenProcessEnd saves the record and
 * notifies the listener. Reading runs from the service's reply through ValuesToGrid into the
 * document's data; writing turns rows into JSON strings, with SheetCellText guarding those not
 * marked as formulas. The account key in FEmail selects the session record, so it has to be set
 * before Authorize, as does the spreadsheet id before any sheet is read or written.
 */
#include "GoogleApi/Google.Sheets.h"

#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

namespace H = TJSONValueHelper;

namespace {

QString Host(QString host)
{
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

QString Encoded(const QString &AText)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(AText));
}

// The stamp of the session record: ISO 8601 in UTC; empty for no expiry.
QString ExpiryText(TDateTime AValue)
{
    return AValue == 0 ? QString() : ToQDateTime(AValue).toUTC().toString(Qt::ISODate);
}

// ISO 8601, or the date-time text of the current format an older record holds.
bool TryReadExpiry(const QString &AText, TDateTime &AValue)
{
    const QDateTime iso = QDateTime::fromString(AText, Qt::ISODate);
    if (iso.isValid()) {
        // Back to local time, the counterpart of toUTC() in ExpiryText.
        AValue = FromQDateTime(iso.toLocalTime());
        return true;
    }
    return TryStrToDateTime(AText, AValue);
}

} // namespace

ZK_DOCUMENT_CLASS_IMPL(TGoogleSheetsClient)

TGoogleSheetsClient::TGoogleSheetsClient() : FAuth(std::make_unique<TOAuth2>())
{
    TOAuth2Authenticator &a = FAuth->Authenticator();
    a.ClientID = InstallationValues().GoogleClientId;
    a.ClientSecret = InstallationValues().GoogleClientSecret;
    a.RedirectionEndpoint = QStringLiteral("http://127.0.0.1");
    // The three values go into one arg() call on purpose. With chained calls the "%3A" of the
    // encoded redirect address would be taken for the place marker %3.
    a.AuthorizationEndpoint = Host(InstallationValues().GoogleAccountsHost) +
        QStringLiteral(
            "/o/oauth2/auth?client_id=%1&redirect_uri=%2&state=&response_type=code&scope=%3&access_type=offline")
            .arg(Encoded(a.ClientID), Encoded(a.RedirectionEndpoint), Encoded(SpreadsheetsScope));
    a.AccessTokenEndpoint = Host(InstallationValues().GoogleTokenHost) + QStringLiteral("/token");
    FAuth->SetOnTokenProcessEnd([this](TOAuth2 *) { TokenProcessEnd(); });

    FRestClient->SetAuthenticator(&a);
    FService = std::make_unique<TSpreadSheetService>(FRequest.get());
    // Serves as the session key until SetEmail names an account.
    FEmail = DefaultEmail;
    UpdateName(QString());
    SetFullPath(SystemName);
}

TGoogleSheetsClient::~TGoogleSheetsClient()
{
    // The REST client belongs to the base class and outlives FAuth, which is destroyed with this
    // class's members; without this it would keep a pointer to a dead authenticator.
    FRestClient->SetAuthenticator(nullptr);
}

bool TGoogleSheetsClient::IsConfigured()
{
    return !InstallationValues().GoogleClientId.trimmed().isEmpty();
}

void TGoogleSheetsClient::SetSpreadSheetId(const QString &AValue)
{
    // A different id makes the service drop its spreadsheet along with the sheets in it, so the
    // selected sheet must be forgotten too. PortalUrl keeps the id for SilentLoad.
    FService->SetSpreadSheetId(AValue);
    Params()->PortalUrl = AValue;
    FSelectedSheet = nullptr;
}

void TGoogleSheetsClient::Authorize()
{
    if (!LoadSession()) {
        FAuth->Auth(WorkFeedback());
        return;
    }
    if (!IsExpiratedToken()) {
        // A token that is still valid starts no token process, so the closing step that sets the
        // base URL and tells the listener is called by hand.
        TokenProcessEnd();
        return;
    }
    if (FAuth->Authenticator().RefreshToken.isEmpty() || !FAuth->RefreshToken()) {
        // The saved grant is gone (revoked, expired): sign in anew instead of failing for good.
        AppLog().Warn(QStringLiteral("Google Sheets: the saved session could not be renewed; signing in again"));
        FAuth->Auth(WorkFeedback());
    }
}

bool TGoogleSheetsClient::IsExpiratedToken() const
{
    // An expiry of 0 lies before now and so counts as expired, which leads Authorize to a refresh.
    return FAuth->Authenticator().AccessTokenExpiry <= Now();
}

void TGoogleSheetsClient::SaveSession()
{
    const TOAuth2Authenticator &a = FAuth->Authenticator();
    // Any one of the three is enough for a record; it raises only when all are empty.
    if (a.AccessToken.isEmpty() && a.RefreshToken.isEmpty() && FEmail.isEmpty())
        throw Exception(GlobalStrings.InvalidParameters);
    TJsonObject record;
    record.Add(QStringLiteral("AccessToken"), std::make_unique<TJsonString>(a.AccessToken));
    record.Add(QStringLiteral("RefreshToken"), std::make_unique<TJsonString>(a.RefreshToken));
    record.Add(QStringLiteral("AccessTokenExpiry"), std::make_unique<TJsonString>(ExpiryText(a.AccessTokenExpiry)));
    // Saved as the enum's ordinal, so reordering TOAuth2TokenType would change the meaning of
    // records already stored.
    record.Add(QStringLiteral("TokenType"), std::make_unique<TJsonNumber>(Ord(a.TokenType)));
    SaveSessionData(SystemName, FEmail, record.ToJson());
}

bool TGoogleSheetsClient::LoadSession()
{
    if (FEmail.isEmpty())
        return false;
    QString text;
    if (!LoadSessionData(SystemName, FEmail, text))
        return false;
    const std::unique_ptr<TJsonValue> record = TryParseJson(text);
    // Text that does not parse and a bare JSON null are refused alike, before the authenticator is
    // touched.
    if (!record || record->Kind() == TJsonKind::jkNull)
        throw Exception(GlobalStrings.InvalidSessionData);
    TOAuth2Authenticator &a = FAuth->Authenticator();
    const QString accessToken = H::GetS(record.get(), QStringLiteral("AccessToken"));
    if (HoldsControlCharacter(accessToken)) // it would add header lines to every request
        throw Exception(GlobalStrings.InvalidSessionData);
    a.AccessToken = accessToken;
    a.RefreshToken = H::GetS(record.get(), QStringLiteral("RefreshToken"));
    // A record without the field counts as ordinal 0, and a number outside the enum becomes
    // ttNONE.
    const int tokenType =
        record->FindValue(QStringLiteral("TokenType")) ? int(H::GetI(record.get(), QStringLiteral("TokenType"))) : 0;
    a.TokenType = EnumFromOrd<TOAuth2TokenType>(tokenType).value_or(TOAuth2TokenType::ttNONE);
    QString expiry;
    TDateTime value = 0;
    if (H::TryS(record.get(), QStringLiteral("AccessTokenExpiry"), expiry) && TryReadExpiry(expiry, value))
        a.AccessTokenExpiry = value;
    return true;
}

void TGoogleSheetsClient::GetEmails(QStringList &AList) const
{
    GetSessionNames(AList);
}

QString TGoogleSheetsClient::LastEmail()
{
    return LastPortal(SystemName);
}

void TGoogleSheetsClient::TokenProcessEnd()
{
    // LoadSession refuses an empty key, so a record saved under one would not be found again.
    if (FEmail.isEmpty())
        FEmail = DefaultEmail;
    SaveSession();
    FRestClient->SetBaseURL(TSpreadSheetService::BaseURL());
    if (FOnTokenProcessEnd)
        FOnTokenProcessEnd(this);
}

void TGoogleSheetsClient::LoadData()
{
    // The lookup by title fetches the spreadsheet if it is not loaded yet; the sheet found stays
    // selected for later loads.
    if (!FSelectedSheet) {
        FSelectedSheet = SpreadSheet().GetSheetByTitle(FSheetTitle);
        if (!FSelectedSheet)
            throw Exception(QStringLiteral("Sheet not selected"));
    }
    StatusStep(GlobalStrings.LoadingSheetData, 0, 0);
    const QString range = TSpreadSheetService::SheetRange(FSelectedSheet->Title(), FSelectedSheet->ColumnCount(),
                                                          FSelectedSheet->RowCount());
    std::unique_ptr<TJsonArray> values;
    if (!FService->GetSheetValues(range, values))
        return;
    // The grid is built before the old data is cleared, so a reply that ValuesToGrid rejects
    // leaves the document as it was.
    const TGridArray grid = ValuesToGrid(*values);
    ClearData();
    SetData(grid);
}

TGridArray TGoogleSheetsClient::ValuesToGrid(const TJsonArray &AValues)
{
    // The API leaves out empty cells at the end of a row, so rows differ in length: rows of 3 and
    // 1 cells give a width of 3.
    int width = 0;
    for (const auto &row : AValues)
        if (const TJsonArray *cells = row->As<TJsonArray>())
            width = std::max(width, cells->Count());
    // Padding every row to the widest makes a grid far larger than a reply of one long
    // row over many short ones; no spreadsheet holds more than the bound.
    if (qint64(AValues.Count()) * width > MaxSheetCells)
        throw Exception(QStringLiteral("The sheet's reply holds %1 rows of up to %2 cells, more than the %3 cells a "
                                       "spreadsheet can hold")
                            .arg(AValues.Count())
                            .arg(width)
                            .arg(MaxSheetCells));
    TGridArray grid;
    grid.reserve(AValues.Count());
    for (const auto &row : AValues) {
        // Starts with the full width, so cells the reply lacks stay default, and an entry that is
        // no array becomes a blank row.
        TGridRow cells(width);
        if (const TJsonArray *given = row->As<TJsonArray>())
            for (int c = 0; c < given->Count(); ++c)
                cells[c] = given->At(c).ValueText();
        grid.append(cells);
    }
    return grid;
}

QString TGoogleSheetsClient::SheetCellText(const QString &AText)
{
    // A sign, then digits mixed with blanks, dots and commas, then an optional exponent and
    // percent sign. "-1 234,56" and "+5%" match; "-A1" and "-1+2" do not.
    static const QRegularExpression number(
        QStringLiteral(R"(^[+-]\s*[\d\s\x{00A0}.,]*\d[\d\s\x{00A0}.,]*([eE][+-]?\d+)?%?$)"));
    if (AText.isEmpty())
        return AText;
    const QChar first = AText.front();
    if (first != u'=' && first != u'+' && first != u'-' && first != u'@')
        return AText;
    // Signed numbers go unchanged so that they still arrive as numbers; the other signed texts get
    // the apostrophe.
    if ((first == u'+' || first == u'-') && number.match(AText).hasMatch())
        return AText;
    // The service writes with USER_ENTERED, where a leading apostrophe forces text and is not part
    // of the value: "=A1" is sent as "'=A1" and shows as =A1.
    return QLatin1Char('\'') + AText;
}

void TGoogleSheetsClient::UpdateValues(const QString &ASheetName, const QList<QStringList> &AValues)
{
    TJsonArray rows;
    qsizetype width = 0;
    for (const QStringList &row : AValues) {
        auto &cells = rows.Add(std::make_unique<TJsonArray>());
        for (const QString &cell : row)
            cells.Add(std::make_unique<TJsonString>(SheetCellText(cell)));
        width = std::max(width, row.size());
    }
    // Three rows whose longest has 5 cells give the range A1:E3. Without rows the service returns
    // before sending anything.
    FService->UpdateValues(TSpreadSheetService::SheetRange(ASheetName, width, AValues.size()), rows);
}

void TGoogleSheetsClient::UpdateValues(const QString &ASheetName, const TSheetRows &ACells)
{
    TJsonArray rows;
    qsizetype width = 0;
    for (const QList<TSheetCell> &row : ACells) {
        auto &cells = rows.Add(std::make_unique<TJsonArray>());
        // IsFormula is the only way past SheetCellText, so the caller must set it just for text
        // meant to be evaluated.
        for (const TSheetCell &cell : row)
            cells.Add(std::make_unique<TJsonString>(cell.IsFormula ? cell.Text : SheetCellText(cell.Text)));
        width = std::max(width, row.size());
    }
    FService->UpdateValues(TSpreadSheetService::SheetRange(ASheetName, width, ACells.size()), rows);
}

bool TGoogleSheetsClient::Reload()
{
    // The registry works on shared documents; this one is owned elsewhere, so it
    // is handed over without taking a share.
    const IDocument self(std::shared_ptr<TDocument>(), this);
    // The handle above owns nothing: whoever keeps a copy of it does not keep this document alive.
    std::shared_ptr<IDocumentDialog> dialog;
    if (!TDataManager::CreateDialog(self, dialog))
        return false;
    try {
        return dialog->Execute(false);
    } catch (const std::exception &e) {
        // A failure inside the dialog is logged and answered with False instead of reaching the
        // caller.
        AppLog().ExceptionHandlerError(this, e);
        return false;
    }
}

bool TGoogleSheetsClient::SilentLoad()
{
    // Passes the id kept in the parameters to the service and drops the selected sheet before the
    // dialog runs.
    SetSpreadSheetId(Params()->PortalUrl);
    return Reload();
}
