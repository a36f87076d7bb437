#pragma once

// Sign-in with the OAuth 2.0 authorisation-code grant and renewal with the
// refresh-token grant. The user signs in in the browser (opened through the
// registered user interface); the service redirects it to a listener on
// 127.0.0.1, which takes the code. Every sign-in sends a fresh random "state"
// and a PKCE challenge (S256): a redirect without that state is refused, and the
// code exchange proves the verifier. Token requests are POST bodies, so the
// client secret never appears in an address.

#include "Online/zkRest.h"
#include "Platform/Exception.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEventLoop;
class QTcpServer;
class QTcpSocket;
class TFeedback;

// The sign-in cannot go on: the listener cannot bind its port, or the token
// endpoint refused the client (401).
ZK_DECLARE_EXCEPTION(EOAuth2Error, Exception)

// What the sign-in listener reads of a browser's request: the method, the decoded
// path, and the decoded code and state of the query.
struct TRedirectRequest
{
    QByteArray Method;
    QString Path;
    QString Code;
    QString State;
};

class TOAuth2
{
public:
    using TNotifyEvent = std::function<void(TOAuth2 *ASender)>;

    static constexpr int DefaultAuthTimeout = 60000; // ms the browser sign-in may take
    static constexpr int ExpiryMarginSeconds = 600;

    TOAuth2();
    ~TOAuth2();
    TOAuth2(const TOAuth2 &) = delete;
    TOAuth2 &operator=(const TOAuth2 &) = delete;

    // Listens, opens the browser, waits for the code (at most AuthTimeout) and
    // exchanges it. The outcome arrives through OnTokenProcessEnd or OnAuthError.
    // Raises EOAuth2Error when the listener cannot bind its port. The wait and the
    // exchange report to AFeedback when given and end on its cancel (ELoadCancelled,
    // the tokens as they were, no error event).
    void Auth(TFeedback *AFeedback = nullptr);
    // The refresh-token grant; True when an access token came back.
    bool RefreshToken();
    // Now is later than the expiry less ten minutes; an expiry of 0 counts as expired.
    bool IsExpiratedToken() const;

    bool IsDone() const { return FIsDone; }
    TOAuth2Authenticator &Authenticator() { return FAuthenticator; }
    const TOAuth2Authenticator &Authenticator() const { return FAuthenticator; }

    // The listener's port: the one set here, else the port of the redirect
    // address, else the installation setting "OAuthRedirectPort", else (0) a
    // free port chosen at each sign-in.
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    // The port the listener is bound to; 0 while it is closed.
    int ListeningPort() const;
    // The redirect address of the last sign-in (the configured one with the bound
    // port); empty before the first.
    const QString &RedirectUri() const { return FRedirectUri; }
    // The address the browser was sent to by the last sign-in.
    const QString &AuthorizationUrl() const { return FAuthorizationUrl; }

    int AuthTimeout() const { return FAuthTimeout; }
    void SetAuthTimeout(int AValue) { FAuthTimeout = AValue; }

    const TNotifyEvent &OnTokenProcessEnd() const { return FOnTokenProcessEnd; }
    void SetOnTokenProcessEnd(TNotifyEvent AValue) { FOnTokenProcessEnd = std::move(AValue); }
    const TNotifyEvent &OnAuthError() const { return FOnAuthError; }
    void SetOnAuthError(TNotifyEvent AValue) { FOnAuthError = std::move(AValue); }
    // Kept for the callers that name one; token requests are always sent as POST
    // bodies, so the secret never goes into a query.
    TRESTRequestMethod TokenRequestMethod() const { return FTokenRequestMethod; }
    void SetTokenRequestMethod(TRESTRequestMethod AValue) { FTokenRequestMethod = AValue; }
    int ErrorAuthCount() const { return FErrorAuthCount; }
    void SetErrorAuthCount(int AValue) { FErrorAuthCount = AValue; }

    // The pages the listener answers with.
    static QString SuccessPage();
    static QString ErrorPage();
    // base64url without padding of SHA-256 of the verifier (RFC 7636).
    static QString CodeChallenge(const QString &AVerifier);

    // A request head and its headers are far shorter; anything longer is no redirect.
    static constexpr qsizetype MaxRedirectRequestBytes = 16 * 1024;
    // The request once its head has come whole (up to the empty line); nothing before.
    static std::optional<TRedirectRequest> ReadRedirectRequest(const QByteArray &ABytes);

private:
    enum class TGrant { AuthorizationCode, Refresh };

    void Listen();
    void StopListening();
    void OnConnection();
    void HandleRequest(QTcpSocket *ASocket, const TRedirectRequest &ARequest);
    QString PrepareAuthorizationUrl();
    bool TokenRequest(TGrant AGrant);

    TOAuth2Authenticator FAuthenticator;
    std::unique_ptr<QTcpServer> FHTTPServer;
    std::vector<QPointer<QTcpSocket>> FConnections; // accepted in this sign-in, closed when it ends
    QEventLoop *FWaitLoop = nullptr;
    bool FIsDone = false;
    TFeedback *FFeedback = nullptr; // of the sign-in that runs
    TNotifyEvent FOnTokenProcessEnd;
    TNotifyEvent FOnAuthError;
    TRESTRequestMethod FTokenRequestMethod = TRESTRequestMethod::rmPOST;
    int FTimeOut = 0; // ms waited in the last sign-in
    int FAuthTimeout = DefaultAuthTimeout;
    int FErrorAuthCount = 0;
    int FPort = 0;
    QString FState;
    QString FCodeVerifier;
    QString FRedirectUri;
    QString FRedirectPath;
    QString FAuthorizationUrl;
};
