#pragma once

// A small REST layer over QNetworkAccessManager for the web-service documents:
// a client with a base URL and an optional bearer authenticator, a request with
// parameters and a body, and the response it fills.
//
// Execute is synchronous: it waits in a local event loop, so the interface stays
// responsive, and gives up after the time-out. Send returns at once and completes
// the call later on the sending thread, with the same checks and bounds. TLS peers
// are always verified. A reply with any HTTP status is a response (the caller
// judges the status); only a request that got no reply (no connection, TLS failure,
// time-out) raises, or is the call's error.

#include "Foundation/Text/zkDateTime.h"
#include "Platform/Exception.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/zkEnum.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class TFeedback;

// A request that got no reply: the message names method, address (without its
// query, which may hold credentials) and the reason.
ZK_DECLARE_EXCEPTION(ERESTException, Exception)
// The request was abandoned because its caller was cancelled while it waited.
ZK_DECLARE_EXCEPTION(ERESTCanceled, ERESTException)

ZK_ENUM(TRESTRequestMethod, rmPOST, rmPUT, rmGET, rmDELETE, rmPATCH)

// pkGETorPOST: a query parameter, except for a POST, PUT or PATCH without a body,
// where it becomes a form field of the body. pkQUERY: always a query parameter.
ZK_ENUM(TRESTRequestParameterKind, pkGETorPOST, pkQUERY, pkHTTPHEADER)

ZK_ENUM(TOAuth2TokenType, ttNONE, ttBEARER)

// "GET", "POST" ...
QString RESTMethodText(TRESTRequestMethod AMethod);
// A control character (CR, LF, NUL, DEL ...) in a header would end its line and
// start one of the sender's choosing. A tab is allowed where AAllowTab is set
// (inside a header value it is legal HTTP).
bool HoldsControlCharacter(const QString &AText, bool AAllowTab = false);
// Why a header cannot be sent (a name that is no HTTP token, a value with a
// control character); empty when it can. Never quotes the value, which may be a secret.
QString HeaderFault(const QString &AName, const QString &AValue);
// "bearer" in any case is ttBEARER; anything else ttNONE.
TOAuth2TokenType OAuth2TokenTypeFromText(const QString &AText);

// The values of an OAuth 2.0 sign-in: endpoints, client credentials, the code and
// the tokens. A REST client given this holder sends "Authorization: Bearer" with
// the access token, to the origin of the request only.
struct TOAuth2Authenticator
{
    QString AuthorizationEndpoint; // complete address, query included
    QString AccessTokenEndpoint;
    QString RedirectionEndpoint;
    QString ClientID;
    QString ClientSecret; // never logged, never part of an address
    QString AuthCode;
    QString AccessToken;
    QString RefreshToken;
    TDateTime AccessTokenExpiry = 0; // 0: the service gave none
    TOAuth2TokenType TokenType = TOAuth2TokenType::ttNONE;
};

struct TRESTRequestParameter
{
    QString Name;
    QString Value;
    TRESTRequestParameterKind Kind = TRESTRequestParameterKind::pkGETorPOST;
};

class TRESTResponse
{
public:
    void Reset();

    int StatusCode() const { return FStatusCode; }
    const QString &StatusText() const { return FStatusText; }
    bool IsSuccess() const { return FStatusCode >= 200 && FStatusCode < 300; }
    const QByteArray &RawBytes() const { return FRawBytes; }
    QString Content() const { return QString::fromUtf8(FRawBytes); }
    const QString &ContentType() const { return FContentType; }
    // The first header of that name (case ignored); empty when none.
    QString Header(const QString &AName) const;
    // The body read as JSON; null when it is empty or no JSON.
    const TJsonValue *JSONValue() const;
    TJsonValue *JSONValue();

    // For the client that fills it.
    void Fill(int AStatusCode, const QString &AStatusText, const QByteArray &ABytes, const QString &AContentType,
              const QList<QPair<QByteArray, QByteArray>> &AHeaders);

private:
    int FStatusCode = 0;
    QString FStatusText;
    QByteArray FRawBytes;
    QString FContentType;
    QList<QPair<QByteArray, QByteArray>> FHeaders;
    mutable bool FJsonParsed = false;
    mutable std::unique_ptr<TJsonValue> FJson;
};

class TRESTRequest;
class TRESTClient;

// One request on its way, made by TRESTClient::Send. The reply, a failure, the
// time-out or Abort complete it on the thread that sent it, whose event loop must run
// meanwhile; ADone then runs once (never from the destructor). The call has its own
// copy of what the request said when it was sent; the response it fills must outlive it.
class TRESTCall
{
public:
    using TDone = std::function<void(TRESTCall &ACall)>;

    ~TRESTCall(); // abandons a call still on its way, without completing it
    TRESTCall(const TRESTCall &) = delete;
    TRESTCall &operator=(const TRESTCall &) = delete;

    bool IsFinished() const { return FFinished; }
    // Why no reply came: ERESTException (no connection, TLS failure, time-out, a reply
    // beyond the bound) or ERESTCanceled (Abort); null after a reply, and before the end.
    std::exception_ptr Error() const { return FError; }
    // Raises Error when there is one.
    void RethrowError() const;
    // Abandons the call; it completes with ERESTCanceled. Nothing once finished.
    void Abort();
    // "GET https://host/path": the address without query, as messages may show it.
    QString Where() const;

private:
    friend class TRESTClient;
    struct TSnapshot;

    TRESTCall(TRESTClient &AClient, const TRESTRequest &ARequest, TRESTResponse &AResponse);
    void Start(TDone ADone);
    void Issue();
    void OnFinished();
    void Fail(const QString &AMessage);
    void Complete(std::exception_ptr AError);
    void Detach();

    TRESTClient &FClient;
    TRESTResponse &FResponse;
    std::unique_ptr<TSnapshot> FSnapshot;
    TDone FDone;
    bool FFinished = false;
    std::exception_ptr FError;
};

class TRESTClient
{
public:
    static constexpr int DefaultTimeout = 30000; // ms
    static constexpr qint64 DefaultMaxResponseBytes = 256 * 1024 * 1024;
    // Redirects followed for one request (as many as Qt follows itself); a
    // redirect beyond them is the response.
    static constexpr int MaxRedirects = 50;

    explicit TRESTClient(const QString &ABaseURL = {});
    ~TRESTClient();
    TRESTClient(const TRESTClient &) = delete;
    TRESTClient &operator=(const TRESTClient &) = delete;

    const QString &BaseURL() const { return FBaseURL; }
    void SetBaseURL(const QString &AValue) { FBaseURL = AValue; }
    // Milliseconds a request may take from start to the last byte.
    int Timeout() const { return FTimeout; }
    void SetTimeout(int AValue) { FTimeout = AValue; }
    qint64 MaxResponseBytes() const { return FMaxResponseBytes; }
    void SetMaxResponseBytes(qint64 AValue) { FMaxResponseBytes = AValue; }
    // Not owned; null sends no Authorization header.
    const TOAuth2Authenticator *Authenticator() const { return FAuthenticator; }
    void SetAuthenticator(const TOAuth2Authenticator *AValue) { FAuthenticator = AValue; }
    // Asked every 10 ms while a request waits; true abandons the request (ERESTCanceled).
    void SetCancelCheck(std::function<bool()> AValue) { FCancelCheck = std::move(AValue); }

    // Test seam: a request to a host named here is sent to the origin given instead
    // ("http://127.0.0.1:8080"); addresses, headers and messages keep the host.
    static void SetHostMap(const QHash<QString, QString> &AMap);

    // Where the wait for a reply reports and hears a cancel: the feedback of the work
    // the request belongs to, asked at each request (null, or none set: the wait is
    // not cancelled). A cancel aborts the reply and raises ELoadCancelled.
    using TFeedbackSource = std::function<TFeedback *()>;
    void SetFeedbackSource(TFeedbackSource AValue) { FFeedbackSource = std::move(AValue); }

    // The base URL and the request's resource joined by one "/", with the
    // query parameters appended (values percent-encoded).
    QByteArray RequestURL(const TRESTRequest &ARequest) const;
    // Sends and waits; fills AResponse. Raises ERESTException when no reply came
    // or a header cannot be sent (see HeaderFault), ELoadCancelled on a cancel. Redirects are followed, never
    // from https to http; the Authorization header goes only to the scheme, host
    // and port of the request itself, not to the hosts a redirect leads to.
    void Execute(const TRESTRequest &ARequest, TRESTResponse &AResponse);
    // Sends without waiting (as Execute sends: redirects, the token, the time-out and
    // the bound on the reply); the call completes later, on this thread. What Execute
    // refuses before sending raises here. The feedback and the cancel check are not
    // asked: the sender aborts the call.
    std::unique_ptr<TRESTCall> Send(const TRESTRequest &ARequest, TRESTResponse &AResponse,
                                    TRESTCall::TDone ADone = {});

private:
    friend class TRESTCall;
    QNetworkAccessManager &Manager();

    QString FBaseURL;
    int FTimeout = DefaultTimeout;
    qint64 FMaxResponseBytes = DefaultMaxResponseBytes;
    const TOAuth2Authenticator *FAuthenticator = nullptr;
    TFeedbackSource FFeedbackSource;
    std::function<bool()> FCancelCheck;
    std::unique_ptr<QNetworkAccessManager> FManager;
};

class TRESTRequest
{
public:
    // Neither is owned.
    explicit TRESTRequest(TRESTClient *AClient = nullptr, TRESTResponse *AResponse = nullptr);

    TRESTClient *Client() const { return FClient; }
    void SetClient(TRESTClient *AValue) { FClient = AValue; }
    TRESTResponse *Response() const { return FResponse; }
    void SetResponse(TRESTResponse *AValue) { FResponse = AValue; }

    TRESTRequestMethod Method() const { return FMethod; }
    void SetMethod(TRESTRequestMethod AValue) { FMethod = AValue; }
    // Appended to the client's base URL; already percent-encoded where needed and
    // may carry a query of its own.
    const QString &Resource() const { return FResource; }
    void SetResource(const QString &AValue) { FResource = AValue; }

    const QList<TRESTRequestParameter> &Params() const { return FParams; }
    // A header that HeaderFault refuses raises ERESTException.
    void AddParameter(const QString &AName, const QString &AValue,
                      TRESTRequestParameterKind AKind = TRESTRequestParameterKind::pkGETorPOST);
    void AddHeader(const QString &AName, const QString &AValue)
    {
        AddParameter(AName, AValue, TRESTRequestParameterKind::pkHTTPHEADER);
    }
    void ClearParams() { FParams.clear(); }
    // Removes the parameters of that kind and name (a header's name in any letter case).
    void RemoveParameter(const QString &AName, TRESTRequestParameterKind AKind);

    const QByteArray &Body() const { return FBody; }
    const QString &BodyContentType() const { return FBodyContentType; }
    void SetBody(const QByteArray &ABody, const QString &AContentType);
    // A JSON text as the body, content type application/json.
    void AddBody(const QString &AJson);
    void ClearBody();
    bool HasBody() const { return !FBody.isEmpty(); }
    // Form fields (pkGETorPOST of a POST, PUT or PATCH without a body) go into the body.
    bool SendsFormBody() const;

    // Executes on the client into the response; both must be set.
    void Execute();

private:
    TRESTClient *FClient;
    TRESTResponse *FResponse;
    TRESTRequestMethod FMethod = TRESTRequestMethod::rmGET;
    QString FResource;
    QList<TRESTRequestParameter> FParams;
    QByteArray FBody;
    QString FBodyContentType;
};

// name=value pairs joined by "&", every character outside the unreserved set
// percent-encoded (so "+" and "&" in a value survive).
QByteArray FormEncode(const QList<QPair<QString, QString>> &AItems);
