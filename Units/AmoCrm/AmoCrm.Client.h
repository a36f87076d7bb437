#pragma once

// The amoCRM document's portal cache: after a sign-in it opens the account's cache and
// builds its three registries, and it loads what a report's SQL needs.
//
// - The table-model tables (TamoLeads ...) are registered with the table set and
//   downloaded by TAmoCrmApi::ReadTable when an SQL names them; the custom fields are
//   downloaded at every connect.
// - The entity models (TAmoCustomer ...) are the model handlers, table name to model;
//   LoadTables runs the ExecuteLoad of each named one, every time it is asked (the
//   download is incremental).
// - The user-field tables are linked to the tables of their field definitions.
//
// Every load starts uncancelled; the tables it could not finish are named to the user
// once it is done.
//
// Sign-in: OAuth 2.0 in the browser through the service's authorisation page; the
// maker's redirect page hands code and state to the loopback listener. The token record
// of an account is kept between runs in the credential store (session "AmoCRM" and the
// account's host), so that a reload needs no browser while it lasts.

#include "AmoCrm/AmoCrm.Api.h"
#include "AmoCrm/AmoCrm.Types.Base.h"
#include "AmoCrm/AmoCrm.Types.DbScheme.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Online/zkDataSourceOnline.h"
#include "Online/zkOAuth2.h"
#include "Store/zkCrmTableModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// A model class of the handler list: makes the model over the cache and the transport.
using TAmoModelFactory = std::unique_ptr<TAmoCrmApiBase> (*)(TSqliteConnection &AConnection, TAmoCrmApi &AApi);

class TAmoCrmClient : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TAmoCrmClient)
public:
    using TNotifyEvent = std::function<void(TAmoCrmClient *ASender)>;

    static inline const QString TypeName = QStringLiteral("AmoCRM");
    // Part of the cache file's name: another number starts a fresh cache.
    static constexpr int SchemaVersion = 54;

    // The entity models whose tables are created at connect, in order.
    static const std::vector<TModelClass> &CreationList();
    // The entity models registered as handlers, in order.
    static const std::vector<TAmoModelFactory> &HandlerList();
    // The table-model tables, in order; the first, the custom fields, is downloaded at
    // once and not registered.
    static const std::vector<TTableClass> &TableModelList();

    TAmoCrmClient();
    ~TAmoCrmClient() override;

    QString GetTypeName() const override { return TypeName; }
    bool GetIsFile() const override { return false; }
    int GetSchemaVersion() const override { return SchemaVersion; }
    // The parameters' account, user and API key through the setters.
    void SetParams(TQRDParams *AParams) override;
    // Both run LoadDocument: without a registered dialog False; a new connection (no
    // address) through the dialog's Relogin; IsOnlyDataBase from the cache alone;
    // otherwise the sign-in, the account, the tables of the SQL and the SQL. A failure
    // is shown through the logger and answers False.
    bool Reload() override;
    bool SilentLoad() override;
    // The record page of an id column's value; AValue -1 gives the address with "%d".
    bool TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl) override;
    void ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons) override;
    void ScoringAddCustomFields(TQRDRating *ARating) override;
    void ToCrmReportUpdate(TPropertiesArr *APropertiesArr) override;
    QString PortalDomainGet() const override { return PortalFullDomain(); }
    // Account, user and API key, then the account must be there ("Invalid parameters").
    void SetApiParams(const QString &APortal, const QString &AUserName, const QString &ASecret) override;
    // The transport's If-Modified-Since.
    void SetUpdateSince(TDateTime ADate) override;
    // The handler tables (those without a model too) the SQL names after a white-space
    // character, as whole words in any letter case.
    void TablesOfSQL(const QString &ASQL, QStringList &ATables) override;
    // The ExecuteLoad of each named handler, in order; names without a model are passed over.
    void LoadTables(const QStringList &ATables) override;
    // The custom fields of ADefinitionTable as "UF_<id>" fields of AUserFieldsTable, when
    // the document's SQL (else the report's) uses that table; none otherwise.
    std::vector<std::unique_ptr<TQRDUserField>> GetTableUserFields(const QString &ADefinitionTable,
                                                                   const QString &AUserFieldsTable) override;
    // Opens the account's cache, builds the registries and tables, reads the templates.
    void StepStateConnected() override;

    // Downloads the tables ASQL needs and makes it the document's SQL; False when the
    // load was cancelled.
    bool LoadTablesBySQL(const QString &ASQL);
    // The dialog's Cancel: ends a sign-in's wait for the browser and stops the paging.
    void CanceledLoad();

    // The sign-in: the saved token when it lasts, refreshed when it expired, else the
    // browser. True only when a token was obtained or accepted in this call; a
    // cancelled or failed sign-in answers False. Raises EUserReview when the sign-in
    // is not set up (installation settings).
    bool Authorize();
    bool LoadSession();
    // Only with an account and an access token ("Invalid parameters" otherwise).
    void SaveSession();
    // The expiry is now or past.
    bool IsExpiratedToken() const;
    // The saved record of an account (the dialog reads "user;key" records through it).
    bool LoadAuthData(const QString &APortal, QString &AData) const;
    // The tables of the current template's SQL; raises "Invalid parameters" without an account.
    bool LoadData();
    // ASQL becomes the document's SQL and runs into the table, named after the template.
    bool SQLEditorProcess(const QString &ASQL);
    void PrepareTemplatesForTutorial();
    // Not built (raises the not-implemented error).
    void QueryToCrmEventList();
    // The account's offset ("+03:00") in whole hours: the sign of "+", minutes dropped,
    // 0 for a text that is no time.
    static int TimeZoneOffsetHours(const QString &AOffset);

    // The transport's address without scheme and without one trailing "/".
    QString PortalFullDomain() const;
    // Read: the account as PortalFullDomain (also stored in the parameters).
    QString PortalUrl();
    void SetPortalUrl(const QString &AValue);
    QString User() const { return Params()->User; }
    void SetUser(const QString &AValue) { Params()->User = AValue; }
    QString ApiKey() const { return Params()->ApiKey; }
    void SetApiKey(const QString &AValue) { Params()->ApiKey = AValue; }
    const TAmoAccount &Account() const { return *FAccount; }
    bool IsAuthorized() const { return FIsAuthorized; }
    TOAuth2 &Auth() { return *FAuth; }
    // Fired once after a successful sign-in, then cleared.
    const TNotifyEvent &OnTokenProcessEnd() const { return FOnTokenProcessEnd; }
    void SetOnTokenProcessEnd(TNotifyEvent AValue) { FOnTokenProcessEnd = std::move(AValue); }
    TAmoCrmApi &AmoCrmApi() { return *FAmoCrmApi; }
    // The handler of a table (null for a table registered without a model, or none).
    TAmoCrmApiBase *ModelHandler(const QString &ATable) const;
    QStringList ModelHandlerNames() const;

private:
    bool LoadDocument();
    void CheckPortalUrl();
    void TokenProcessEnd();
    void LoadAccount();
    void ApplyAccountTimeZone();
    // The installation's client, pages and port onto the sign-in; EUserReview when one is empty.
    void ApplySignInSettings();

    void DoCreateTables();
    void DoInitializeModel(TModelClass AClass);
    void RegisterModelHandlers(const std::vector<TAmoModelFactory> &AClasses);
    void RegisterTables(const std::vector<TTableClass> &AClasses);
    void SetModelHandler(const QString &ATable, std::unique_ptr<TAmoCrmApiBase> AModel);
    void SetFieldTitle(const QString &AField, const QString &ATitle);

    std::unique_ptr<TOAuth2> FAuth;
    std::unique_ptr<TAmoCrmApi> FAmoCrmApi;
    std::unique_ptr<TAmoAccount> FAccount;
    bool FIsAuthorized = false;
    TNotifyEvent FOnTokenProcessEnd;
    // The sign-in's wait ends on its cancel.
    TFeedback FSignInFeedback{false};
    std::vector<std::pair<QString, std::unique_ptr<TAmoCrmApiBase>>> FModelHandlers;
};
