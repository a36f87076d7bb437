/*
 * Sets up the portal document and carries its sign-in from saved tokens or the browser to a stored
 * session. Authenticate first tries the saved record, then refreshes or asks the browser when it
 * must, and a completed sign-in goes through DoAuthDone, which saves the session and tells the
 * listener. The connector index, the key pair in use and the authenticator's client id must agree,
 * so KeysLoad is followed by AuthKeysLoad wherever a connector is chosen. DoCheckSession is the
 * other way in: it tests the token with a call and signs in only if that fails.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Bitrix24/Bitrix24.Consts.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOnlineClock.h"

ZK_DOCUMENT_CLASS_IMPL(TB24Client)

TB24Client::TB24Client() : FAuth(std::make_unique<TOAuth2>())
{
    // Without settings the index is 0. A saved session may replace it later in LoadSession.
    FConnectorInd = Settings && Settings->IsRussianOnly() ? 1 : 0;
    // Must run before AuthKeysLoad, which reads the pair chosen here.
    KeysLoad();
    FAuth->SetPort(B24RedirectPort());
    AuthKeysLoad();
    TOAuth2Authenticator &a = FAuth->Authenticator();
    a.AccessTokenEndpoint = B24TokenEndpoint();
    // Uses the same port as SetPort above, since the browser's return to this address has to reach
    // the port the sign-in was given.
    a.RedirectionEndpoint = QStringLiteral("http://127.0.0.1:%1").arg(B24RedirectPort());
    a.TokenType = TOAuth2TokenType::ttNONE;
    FAuth->SetOnTokenProcessEnd([this](TOAuth2 *) { DoAuthDone(); });
    FApi = std::make_unique<TBitrix24Api>(Request());
    // The transport gets a plain pointer. FApi is declared after FAuth and so is destroyed before
    // it, which keeps the pointer valid for the transport's whole life.
    FApi->SetAuth(FAuth.get());
    // The lists in flight hear the load's cancel as well as the transport's.
    FApi->SetCancelSource([this] { return TCrmDocumentBase::IsCancelled(); });
    SetFullPath(TypeName);
    UpdateName(QString());
    // Virtual calls in a constructor do not reach a derived class; the qualified name makes that
    // plain.
    TB24Client::RegisterSQLEmbeddedFunctions();
}

TB24Client::~TB24Client()
{
    // An exception leaving a destructor would end the program, so a failed save is logged and the
    // closing below still runs.
    try {
        SaveUserReports();
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerWarn(this, e);
    }
    // The connections' functions read this document: they close before it goes.
    CloseCacheDatabase();
    FConnect->Close();
}

void TB24Client::KeysLoad()
{
    // The index may come from a saved record, so it is checked before it picks a pair.
    if (FConnectorInd >= 0 && FConnectorInd < B24ConnectorCount)
        B24CurrentKeys() = B24ConnectorKeys(FConnectorInd);
}

void TB24Client::AuthKeysLoad()
{
    FAuth->Authenticator().ClientID = B24CurrentKeys().ClientId;
    FAuth->Authenticator().ClientSecret = B24CurrentKeys().ClientSecret;
}

// Takes the bare host name: the scheme and the "/rest/" path are added here. The comparison must
// come before the assignment, or a change of portal would go unnoticed and the old user would
// stay.
void TB24Client::SetPortalDomain(const QString &AValue)
{
    // Another portal has another user.
    if (AValue != FPortalDomain)
        FCurrentUser = {};
    FPortalDomain = AValue;
    RestClient().SetBaseURL(QStringLiteral("https://%1/rest/").arg(AValue));
}

// The portal name doubles as the session id, so SaveSession and LoadSession find the record by it.
// The user name and secret are ignored. Params() must already exist.
void TB24Client::SetApiParams(const QString &APortal, const QString &, const QString &)
{
    Params()->SessionId = APortal;
    SetPortalDomain(APortal);
}

void TB24Client::Authenticate()
{
    // Stays False until DoAuthDone has saved the session, so a sign-in that raises leaves it
    // False.
    FAuthDone = false;
    StatusStep(GlobalStrings.GettingCurrentAccountInfo, 0, 0);
    FAuth->SetErrorAuthCount(0);
    const bool saved = LoadSession();
    // After the record chose its connector, whose client id the address names.
    FAuth->Authenticator().AuthorizationEndpoint = TBitrix24Api::GetAuthURL(FPortalDomain);
    // Checked only now because LoadSession may have switched to another connector and its keys. An
    // id of blanks counts as missing.
    if (FAuth->Authenticator().ClientID.trimmed().isEmpty() || FAuth->Authenticator().ClientSecret.isEmpty())
        throw EUserReview(QStringLiteral("The Bitrix24 connector %1 is not set up: its client id and secret are "
                                         "installation settings (Bitrix24ClientId%1, Bitrix24ClientSecret%1)")
                              .arg(FConnectorInd),
                          QString());
    // The wait for the browser hears the cancel of the work that runs.
    if (!saved) {
        FAuth->Auth(WorkFeedback());
    } else if (FAuth->IsExpiratedToken()) {
        // A refused refresh falls back to the browser.
        if (!FAuth->RefreshToken())
            FAuth->Auth(WorkFeedback());
    } else {
        // No token process runs for a token that is still good, so its end callback will not come
        // and the completion is called directly.
        DoAuthDone();
    }
}

void TB24Client::DoAuthDone()
{
    SetLocale(Settings ? Settings->Locale() : QStringLiteral("en"));
    // Comes before the flag and the event: if saving raises, nobody is told that the sign-in is
    // done.
    SaveSession();
    FAuthDone = true;
    if (FOnTokensEnd)
        FOnTokensEnd(this);
}

// AAsync is only remembered; the sign-in starts within this call either way.
void TB24Client::ConnectREST(bool, bool AAsync)
{
    FAsync = AAsync;
    Authenticate();
}

// Returns False for a missing or refused token, and raises for any other API error. The locale is
// set whenever it returns, to the application's own if the portal names no language.
bool TB24Client::CheckBitrix24Session()
{
    StatusStep(GlobalStrings.GettingCurrentAccountInfo, 0, 0);
    FAuth->Authenticator().AuthorizationEndpoint = TBitrix24Api::GetAuthURL(FPortalDomain);
    const QString appLocale = Settings ? Settings->Locale() : QStringLiteral("en");
    const TJsonValue *json = nullptr;
    bool ok = false;
    // Without a token there is no session to check.
    if (AccessToken().isEmpty()) {
        SetLocale(appLocale);
        return false;
    }
    try {
        ok = FApi->CallRequest(QStringLiteral("app.info"), QString(), json);
    } catch (const EBitrix24ApiException &e) {
        // A refused token means signing in again, not a failure of the check.
        if (e.Code() != QLatin1String("invalid_token"))
            throw;
    }
    // After a refused token ok is still False, so the reply is not looked at and the application's
    // locale is used.
    const TJsonValue *language = ok && json ? json->FindValue(QStringLiteral("result.LANGUAGE_ID")) : nullptr;
    SetLocale(language ? language->ValueText() : appLocale);
    return ok;
}

// Nothing thrown leaves this method. A valid session is reported through FOnConnectRest, while the
// sign-in path reports through FOnTokensEnd.
void TB24Client::DoCheckSession()
{
    try {
        if (CheckBitrix24Session()) {
            if (FOnConnectRest)
                FOnConnectRest(this);
        } else {
            Authenticate();
        }
    } catch (...) {
        // Called inside the handler, while the exception is still the current one, and before the
        // listener is told.
        AddAsyncException();
        if (FOnAsyncException)
            FOnAsyncException(this);
    }
}

void TB24Client::SaveSession()
{
    // A record without a portal or either token could not restore a session, so it is refused here
    // and any stored one stays as it was.
    if (FPortalDomain.isEmpty() || AccessToken().isEmpty() || RefreshToken().isEmpty())
        throw Exception(GlobalStrings.InvalidParameters);
    if (!Params() || Params()->SessionId.isEmpty())
        throw Exception(GlobalStrings.InvalidSessionId);
    TJsonObject record;
    record.Add(QStringLiteral("PortalDomain"), std::make_unique<TJsonString>(FPortalDomain));
    record.Add(QStringLiteral("AccessToken"), std::make_unique<TJsonString>(AccessToken()));
    record.Add(QStringLiteral("RefreshToken"), std::make_unique<TJsonString>(RefreshToken()));
    record.Add(QStringLiteral("AccessTokenExpiry"),
               std::make_unique<TJsonString>(
                   ToQDateTime(FAuth->Authenticator().AccessTokenExpiry).toString(Qt::ISODateWithMs)));
    // A refresh token works only with the client id it was issued to, so the connector is kept
    // with the tokens.
    record.Add(QStringLiteral("Connector"), std::make_unique<TJsonString>(QString::number(FConnectorInd)));
    SaveSessionData(TypeName, Params()->SessionId, record.ToJson());
}

// False means that there is no session id or no stored record, and Authenticate then opens the
// browser. A record that is not a JSON object raises instead.
bool TB24Client::LoadSession()
{
    if (!Params())
        throw Exception(QStringLiteral("Invalid Parameters, Params = nil"));
    QString data;
    if (Params()->SessionId.isEmpty() || !LoadSessionData(TypeName, Params()->SessionId, data))
        return false;
    const auto json = TryParseJson(data);
    const TJsonObject *record = json ? json->As<TJsonObject>() : nullptr;
    if (!record)
        throw Exception(GlobalStrings.InvalidSessionData);
    // The default stands in for a missing member only; one that is present but empty gives its own
    // text.
    const auto text = [record](const char *AName, const QString &ADefault) {
        const TJsonValue *v = record->GetValue(QLatin1String(AName));
        return v ? v->ValueText() : ADefault;
    };
    SetPortalDomain(text("PortalDomain", QString()));
    SetAccessToken(text("AccessToken", QString()));
    SetRefreshToken(text("RefreshToken", QString()));
    bool ok = false;
    // A record with no connector, or with text that is not a number, counts as connector 1. The
    // keys are then loaded again, because the constructor may have chosen another pair.
    const int connector = text("Connector", QStringLiteral("1")).toInt(&ok);
    FConnectorInd = ok ? connector : 1;
    KeysLoad();
    AuthKeysLoad();
    // ISO 8601; records of older versions hold the text of the format settings.
    const QString expiry = text("AccessTokenExpiry", QStringLiteral("0"));
    const QDateTime iso = QDateTime::fromString(expiry, Qt::ISODateWithMs);
    TDateTime value = 0;
    // If neither form can be read, the authenticator keeps the expiry it had.
    if (iso.isValid())
        FAuth->Authenticator().AccessTokenExpiry = FromQDateTime(iso);
    else if (TryStrToDateTime(expiry, value, Settings ? Settings->FormatSet() : FormatSettings()))
        FAuth->Authenticator().AccessTokenExpiry = value;
    return true;
}
