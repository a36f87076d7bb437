#pragma once

// The portal document's sign-in and sessions: which connector's credentials it uses,
// the browser sign-in or the refresh, the session check, and the tokens of a portal
// kept between runs (a record in the credential store) so that the next connection
// needs no browser.

#include "Bitrix24/Bitrix24.Api.h"
#include "Online/zkDataSourceOnline.h"
#include "Online/zkOAuth2.h"

#include <QStringList>

#include <functional>
#include <memory>

class TB24Client : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TB24Client)
public:
    static inline const QString TypeName = QStringLiteral("Bitrix24");
    using TNotifyEvent = std::function<void(TB24Client *ASender)>;

    TB24Client();
    ~TB24Client() override;

    QString GetTypeName() const override { return TypeName; }
    int GetSchemaVersion() const override { return 1; }

    // The pair of ConnectorInd (0 .. 2) becomes the one in use; another index keeps it.
    void KeysLoad();
    // The pair in use into the sign-in.
    void AuthKeysLoad();
    void SetApiParams(const QString &APortal, const QString &AUserName, const QString &ASecret) override;
    void SetApiParams(const QString &APortal) { SetApiParams(APortal, QString(), QString()); }

    // A saved session is refreshed when it has under ten minutes left, else used as
    // it is; without one the browser sign-in runs. Raises when the connector in use
    // has no client id or secret installed.
    void Authenticate();
    void ConnectREST(bool ARelogin, bool AAsync) override;
    // "app.info" answers; the source's locale is the portal's language.
    bool CheckBitrix24Session();
    // The check, else a sign-in; an error is kept as the background exception.
    void DoCheckSession();
    void SaveSession();
    bool LoadSession();
    bool AuthDone() const { return FAuthDone; }
    void GetPortalNames(QStringList &AList) const { GetSessionNames(AList); }
    bool FillTokens() { return false; }

    const QString &PortalDomain() const { return FPortalDomain; }
    void SetPortalDomain(const QString &AValue);
    int ConnectorInd() const { return FConnectorInd; }
    void SetConnectorInd(int AValue) { FConnectorInd = AValue; }
    QString AccessToken() const { return FAuth->Authenticator().AccessToken; }
    void SetAccessToken(const QString &AValue) { FAuth->Authenticator().AccessToken = AValue; }
    QString RefreshToken() const { return FAuth->Authenticator().RefreshToken; }
    void SetRefreshToken(const QString &AValue) { FAuth->Authenticator().RefreshToken = AValue; }
    TOAuth2 &Auth() { return *FAuth; }
    TBitrix24Api &Api() { return *FApi; }
    bool IsAsync() const { return FAsync; }

    void SetOnConnectRest(TNotifyEvent AValue) { FOnConnectRest = std::move(AValue); }
    void SetOnAsyncException(TNotifyEvent AValue) { FOnAsyncException = std::move(AValue); }
    void SetOnTokensEnd(TNotifyEvent AValue) { FOnTokensEnd = std::move(AValue); }

private:
    void DoAuthDone();

    QString FPortalDomain;
    std::unique_ptr<TOAuth2> FAuth;
    std::unique_ptr<TBitrix24Api> FApi;
    bool FAuthDone = false;
    int FConnectorInd = 0;
    bool FAsync = false;
    TNotifyEvent FOnConnectRest;
    TNotifyEvent FOnAsyncException;
    TNotifyEvent FOnTokensEnd;
};
