/*
 * Signs a document in to its amoCRM account, keeps the token between runs and turns a report's SQL
 * into a filled grid. LoadDocument chooses between the relogin dialog, the cache alone and the
 * online path, which runs Authorize, StepStateConnected, LoadAccount, LoadTablesBySQL and the
 * query, in that order. TokenProcessEnd is the single point that marks the document authorised,
 * whether a saved token was accepted or the sign-in called back. The transport's base URL is the
 * shared source of the account: cache name, session key, token endpoint and record links derive
 * from it, so it has to be set first.
 */
#include "AmoCrm/AmoCrm.Client.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDataScheme.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Store/zkAmoCacheTables.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Raised by the account and host checks below. With [[noreturn]] the compiler knows that a failed
// check does not continue, so the code after one may rely on its condition.
[[noreturn]] void RaiseInvalidParameters()
{
    throw Exception(GlobalStrings.InvalidParameters);
}

} // namespace

// ---- Properties -----------------------------------------------------------------------

QString TAmoCrmClient::PortalUrl()
{
    // Reading has a side effect: the stored parameter is replaced by the transport's host form, so
    // an address saved with scheme and trailing slash is kept as the bare host afterwards.
    Params()->PortalUrl = PortalFullDomain();
    return Params()->PortalUrl;
}

void TAmoCrmClient::SetPortalUrl(const QString &AValue)
{
    FAmoCrmApi->SetBaseURL(AValue);
    Params()->PortalUrl = AValue;
    // The token endpoint of the account the requests go to (a bare account name is
    // completed by the transport).
    const QString domain = PortalFullDomain();
    // Without an account the endpoint is emptied too, because joining the parts around an empty
    // host would still give a text that looks like an address.
    FAuth->Authenticator().AccessTokenEndpoint =
        domain.isEmpty() ? QString() : QStringLiteral("https://") + domain + QStringLiteral("/oauth2/access_token");
}

void TAmoCrmClient::SetParams(TQRDParams *AParams)
{
    TCrmDocumentBase::SetParams(AParams);
    // All three values are copied out before the first setter runs, since the setters write into
    // the same parameters object and take their argument by reference.
    const QString portal = Params()->PortalUrl;
    const QString user = Params()->User;
    const QString key = Params()->ApiKey;
    SetPortalUrl(portal);
    SetUser(user);
    SetApiKey(key);
}

void TAmoCrmClient::SetApiParams(const QString &APortal, const QString &AUserName, const QString &ASecret)
{
    SetPortalUrl(APortal);
    SetUser(AUserName);
    SetApiKey(ASecret);
    CheckPortalUrl();
}

void TAmoCrmClient::CheckPortalUrl()
{
    if (PortalUrl().isEmpty())
        RaiseInvalidParameters();
}

// ---- Loading --------------------------------------------------------------------------

bool TAmoCrmClient::Reload()
{
    return LoadDocument();
}

bool TAmoCrmClient::SilentLoad()
{
    return LoadDocument();
}

bool TAmoCrmClient::LoadDocument()
{
    // The registry works on shared documents; this one is owned elsewhere, so it is
    // handed over without taking a share.
    const IDocument self(std::shared_ptr<TDocument>(), this);
    std::shared_ptr<IDocumentDialog> dialog;
    if (!TDataManager::CreateDialog(self, dialog))
        return false;
    // With no address there is no account to sign in to and no name for a cache, so the dialog's
    // answer becomes the result.
    if (FAmoCrmApi->BaseURL().isEmpty())
        return dialog->Relogin();
    // Either switch is enough, the one in the parameters or the document's own. The cache is
    // opened here because StepStateConnected, which does it for the online path, is not run.
    if (Params()->IsOnlyDataBase || IsOnlyDataBase()) {
        OpenPortalCache(PortalFullDomain());
        AddMacroUserFields();
        const bool result = ExecSQLAndFillGridArray(SQL());
        SetStatusesFunnel();
        return result;
    }
    try {
        if (!Authorize()) {
            UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.AuthorizeAmo);
            return false;
        }
        // Has to come before LoadTablesBySQL: it opens the cache and registers the tables from
        // which the SQL's tables are chosen.
        StepStateConnected();
        // A sign-in has already run this once through TokenProcessEnd. This call comes after the
        // table set was rebuilt, so the account's time shift is applied to the new set.
        LoadAccount();
        // One copy serves both the download and the query, so the tables fetched are those of the
        // statement that is run.
        const QString sql = SQL();
        if (!LoadTablesBySQL(sql))
            return false;
        return ExecSQLAndFillGridArray(sql);
    } catch (const ELoadCancelled &) {
        // Caught apart from the failures below, so that a cancel answers false without being
        // logged as an error.
        return false;
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerError(this, e);
        return false;
    }
}

bool TAmoCrmClient::LoadData()
{
    CheckPortalUrl();
    const TKCRReport *report = CurrentReport();
    // Without a current report the SQL is empty, and LoadTablesBySQL then also makes that empty
    // text the document's SQL.
    return LoadTablesBySQL(report ? report->SQL() : QString());
}

bool TAmoCrmClient::SQLEditorProcess(const QString &ASQL)
{
    SetSQL(ASQL);
    // The result is held back until the name is updated, so the document takes the template's name
    // even when the query answers false.
    const bool result = ExecSQLAndFillGridArray(SQL());
    if (const TKCRReport *report = CurrentReport())
        UpdateName(report->Name());
    return result;
}

void TAmoCrmClient::CanceledLoad()
{
    // Two waits need two signals: the feedback ends the browser sign-in, the transport's flag ends
    // a download. Authorize resets the first and LoadTablesBySQL the second, so a cancel does not
    // carry over into the next attempt.
    FSignInFeedback.Cancel();
    FAmoCrmApi->SetIsCanceled(true);
}

void TAmoCrmClient::PrepareTemplatesForTutorial()
{
    DoFillTemplates(TypeName);
}

void TAmoCrmClient::QueryToCrmEventList()
{
    TzkSysUtils::MethodNotImplemented(this, QStringLiteral("QueryToCrmEventList"));
}

// ---- Sign-in --------------------------------------------------------------------------

void TAmoCrmClient::ApplySignInSettings()
{
    const TCrmSignInValues &v = CrmSignInValues();
    TOAuth2Authenticator &a = FAuth->Authenticator();
    // Authorize calls this before a refresh as well as before the browser, as both use the client
    // id and secret. The id and the pages are trimmed, while the secret is taken exactly as
    // stored.
    a.ClientID = v.AmoCrmClientId.trimmed();
    a.ClientSecret = v.AmoCrmClientSecret;
    a.RedirectionEndpoint = v.AmoCrmRedirectPage.trimmed();
    FAuth->SetPort(v.AmoCrmRedirectPort);
    const QString page = v.AmoCrmAuthorizationPage.trimmed();
    if (a.ClientID.isEmpty() || a.ClientSecret.isEmpty() || a.RedirectionEndpoint.isEmpty() || page.isEmpty())
        throw EUserReview(QStringLiteral("The amoCRM sign-in is not set up: its client id, secret, redirect page and "
                                         "authorisation page are installation settings (AmoCrmClientId, "
                                         "AmoCrmClientSecret, AmoCrmRedirectPage, AmoCrmAuthorizationPage)"),
                          QString());
    // The sign-in adds its own random state (and the PKCE challenge).
    QUrl url(page);
    QUrlQuery query(url);
    // Old values are dropped before the new ones are added, because addQueryItem appends and would
    // leave duplicates. A page query of "client_id=old&lang=en" ends as "lang=en", then the
    // configured client_id, then mode=post_message.
    query.removeAllQueryItems(QStringLiteral("client_id"));
    query.removeAllQueryItems(QStringLiteral("mode"));
    query.addQueryItem(QStringLiteral("client_id"), a.ClientID);
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("post_message"));
    url.setQuery(query);
    a.AuthorizationEndpoint = url.toString(QUrl::FullyEncoded);
}

bool TAmoCrmClient::Authorize()
{
    // Nothing that went before counts: only a token of this call signs in.
    FIsAuthorized = false;
    StatusStep(GlobalStrings.UserAuthorization, 0, 0);
    FSignInFeedback.Restart();
    try {
        // Three cases: no usable record goes to the browser, an expired token is refreshed first,
        // and a token that still lasts is accepted by calling TokenProcessEnd directly. The answer
        // is FIsAuthorized and not what Auth returns.
        if (!LoadSession()) {
            ApplySignInSettings();
            FAuth->SetErrorAuthCount(0);
            FAuth->Auth(&FSignInFeedback);
        } else if (IsExpiratedToken()) {
            ApplySignInSettings();
            // A refresh sends the refresh token and client credentials to this endpoint, so its
            // host has to pass IsAccountHost before the request is made.
            const QString host = QUrl(FAuth->Authenticator().AccessTokenEndpoint).host();
            if (!TAmoCrmApi::IsAccountHost(host))
                RaiseInvalidParameters();
            // A refused refresh falls back to the browser.
            if (FAuth->Authenticator().RefreshToken.isEmpty() || !FAuth->RefreshToken()) {
                FAuth->SetErrorAuthCount(0);
                FAuth->Auth(&FSignInFeedback);
            }
        } else {
            TokenProcessEnd();
        }
    } catch (const ELoadCancelled &) {
        FIsAuthorized = false;
        return false;
    }
    return FIsAuthorized;
}

void TAmoCrmClient::TokenProcessEnd()
{
    // The base URL is set first because SaveSession takes its key from it and LoadAccount sends
    // its requests to it.
    FAmoCrmApi->SetBaseURL(PortalUrl());
    FIsAuthorized = true;
    SaveSession();
    LoadAccount();
    // The callback is taken out of the field before it runs, so it fires once and a handler that
    // registers a new callback does not have it wiped afterwards.
    if (TNotifyEvent event = std::exchange(FOnTokenProcessEnd, {}))
        event(this);
}

bool TAmoCrmClient::LoadSession()
{
    // The same key as in SaveSession. An empty account is refused here, so it never reaches the
    // credential store.
    const QString key = PortalUrl();
    if (key.isEmpty())
        return false;
    QString data;
    if (!LoadSessionData(TypeName, key, data))
        return false;
    const auto json = TryParseJson(data);
    const TJsonObject *record = json ? json->As<TJsonObject>() : nullptr;
    if (!record)
        return false;
    // A missing member reads as empty text, so a record lacking optional members still loads; only
    // the access token is required.
    const auto text = [record](const char *AName) {
        const TJsonValue *v = record->GetValue(QLatin1String(AName));
        return v ? v->ValueText() : QString();
    };
    TOAuth2Authenticator &a = FAuth->Authenticator();
    a.AccessToken = text("AccessToken");
    if (a.AccessToken.isEmpty())
        return false;
    a.RefreshToken = text("RefreshToken");
    bool ok = false;
    const int type = text("TokenType").toInt(&ok);
    // The type is stored as the enumeration's number. Text that is no number, or any number other
    // than that of ttBEARER, becomes ttNONE.
    a.TokenType = ok && type == int(TOAuth2TokenType::ttBEARER) ? TOAuth2TokenType::ttBEARER : TOAuth2TokenType::ttNONE;
    // ISO 8601; records of older versions hold the text of the format settings.
    const QString expiry = text("AccessTokenExpiry");
    const QDateTime iso = QDateTime::fromString(expiry, Qt::ISODateWithMs);
    TDateTime value = 0;
    if (iso.isValid())
        a.AccessTokenExpiry = FromQDateTime(iso);
    else if (TryStrToDateTime(expiry, value, Settings ? Settings->FormatSet() : FormatSettings()))
        a.AccessTokenExpiry = value;
    return true;
}

void TAmoCrmClient::SaveSession()
{
    const TOAuth2Authenticator &a = FAuth->Authenticator();
    const QString portal = PortalUrl();
    if (portal.isEmpty() || a.AccessToken.isEmpty())
        RaiseInvalidParameters();
    TJsonObject record;
    record.Add(QStringLiteral("AccessToken"), std::make_unique<TJsonString>(a.AccessToken));
    record.Add(QStringLiteral("RefreshToken"), std::make_unique<TJsonString>(a.RefreshToken));
    // Written as ISO 8601 with milliseconds, the form LoadSession tries first, so the record can
    // be read back whatever the format settings are.
    record.Add(QStringLiteral("AccessTokenExpiry"),
               std::make_unique<TJsonString>(ToQDateTime(a.AccessTokenExpiry).toString(Qt::ISODateWithMs)));
    record.Add(QStringLiteral("TokenType"), std::make_unique<TJsonNumber>(int(a.TokenType)));
    SaveSessionData(TypeName, portal, record.ToJson());
}

bool TAmoCrmClient::IsExpiratedToken() const
{
    // A zero expiry also counts as expired, which sends Authorize to the refresh.
    return FAuth->Authenticator().AccessTokenExpiry <= Now();
}

bool TAmoCrmClient::LoadAuthData(const QString &APortal, QString &AData) const
{
    return LoadSessionData(TypeName, APortal, AData);
}

// ---- The account ----------------------------------------------------------------------

int TAmoCrmClient::TimeZoneOffsetHours(const QString &AOffset)
{
    // The sign is cut off before parsing: "+03:00" gives "03:00" and 3, "-05:30" gives 5 and then
    // -5. Text that does not parse gives 0 whatever its sign.
    const QTime time = QTime::fromString(AOffset.mid(1), QStringLiteral("hh:mm"));
    const int hours = time.isValid() ? time.hour() : 0;
    return AOffset.contains(QLatin1Char('+')) ? hours : -hours;
}

void TAmoCrmClient::ApplyAccountTimeZone()
{
    const int hours = TimeZoneOffsetHours(FAccount->TimeZoneOffset);
    // This document's own: another account open at the same time keeps its offset.
    LoadContext().SetTimeZoneOffset(hours);
    // The table set takes seconds, so an offset of 3 hours becomes 10800. The widening comes
    // before the multiplication.
    SQLtoTables().SetPortalTimeShiftSeconds(qint64(hours) * 3600);
}

void TAmoCrmClient::LoadAccount()
{
    StatusStep(GlobalStrings.GettingCurrentAccountInfo, 0, 0);
    // No If-Modified-Since of a table load: the account is read whole.
    Request().ClearParams();
    std::unique_ptr<TJsonValue> account;
    // A failed or non-object answer returns early and keeps the previous account data, time zone
    // and cache; the caller gets no signal.
    if (!FAmoCrmApi->GetResponse(account, QStringLiteral("/api/v2/account"), QString(), QString()) || !account ||
        !account->As<TJsonObject>())
        return;
    FAccount->Deserialize(*account);
    if (const TJsonValue *offset = account->FindValue(QStringLiteral("timezone_offset")))
        FAccount->TimeZoneOffset = offset->ValueText();
    ApplyAccountTimeZone();

    // A sign-in from the dialog comes before the cache is opened.
    const QString portal = PortalFullDomain();
    // Only the file name is compared, made of host, schema version and extension, so with version
    // 54 it ends in "_54.sdb". A cache already open for this account is kept.
    if (QFileInfo(CacheFileName()).fileName() !=
        portal + QLatin1Char('_') + QString::number(GetSchemaVersion()) + QStringLiteral(".sdb"))
        OpenPortalCache(portal);
    // The table has to exist before the upsert below. The last argument is the recreate switch, so
    // rows already cached stay.
    TConnectionHelper::CreateTableFromClass(CacheDatabase(), &TAmoAccount::StaticModelInfo(),
                                            TAmoAccount::TableNameText, false);
    TSQLite::UpsertObjectByType<TAmoAccount>(CacheDatabase(), TAmoAccount::TableNameText, *account->As<TJsonObject>(),
                                             LoadContext());

    std::unique_ptr<TJsonValue> products;
    // The catalogue id is optional: if the request fails or the member is missing, the previous id
    // stays.
    if (FAmoCrmApi->GetResponse(products, QStringLiteral("/api/v2/products_settings"), QString(), QString()) &&
        products)
        if (const TJsonValue *catalog = products->FindValue(QStringLiteral("catalog_id")))
            ProductsCatalogId() = catalog->ValueText();
}

// ---- Links ----------------------------------------------------------------------------

bool TAmoCrmClient::TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl)
{
    TGridArrayWrapper &grid = DataObj();
    // The index is checked against the column parameters too, as that list is indexed below and
    // may be shorter than the column count. AUrl is left untouched on every false answer.
    if (AColumn < 0 || AColumn >= grid.ColumnCount() || AColumn >= int(grid.ColumnParams.size()))
        return false;
    TFieldType type = TFieldType::ftUnknown;
    if (!TZkDataScheme::TryFieldPathToFieldTypeIndex(grid.ColumnParams[size_t(AColumn)]->Path(), type))
        return false;
    QString entity;
    switch (type) {
    case TFieldType::ftIndexDeals:
    case TFieldType::ftIndexLeads:
        entity = QStringLiteral("leads");
        break;
    case TFieldType::ftIndexCompanies:
        entity = QStringLiteral("companies");
        break;
    case TFieldType::ftIndexContacts:
        entity = QStringLiteral("contacts");
        break;
    case TFieldType::ftIndexCustomers:
        entity = QStringLiteral("customers");
        break;
    case TFieldType::ftIndexProducts:
        entity = QStringLiteral("products");
        break;
    default:
        return false;
    }
    const QString page = QStringLiteral("https://%1/%2/detail/").arg(PortalFullDomain(), entity);
    // Deals and leads share one page kind, so value 15 in either column gives a path ending in
    // "leads/detail/15". For -1 the "%d" is left for the caller to fill in.
    AUrl = page + (AValue == -1 ? QStringLiteral("%d") : QString::number(AValue));
    return true;
}

// ---- Write-back -----------------------------------------------------------------------

void TAmoCrmClient::ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons)
{
    // In this and the next two methods the base class does its part first, then the transport gets
    // the same arguments.
    TCrmDocumentBase::ScoringUpdate(ARating, ATimons);
    FAmoCrmApi->ScoringUpdate(ARating, ATimons);
}

void TAmoCrmClient::ScoringAddCustomFields(TQRDRating *ARating)
{
    TCrmDocumentBase::ScoringAddCustomFields(ARating);
    FAmoCrmApi->ScoringAddCustomFields(ARating);
}

void TAmoCrmClient::ToCrmReportUpdate(TPropertiesArr *APropertiesArr)
{
    TCrmDocumentBase::ToCrmReportUpdate(APropertiesArr);
    FAmoCrmApi->ToCrmReportUpdate(APropertiesArr);
}
