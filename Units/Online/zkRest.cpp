/*
 * Sends REST requests through Qt's network manager and fills a response, either in the background
 * with Send or blocking with Execute. TRESTRequest gathers parameters and body, TRESTClient builds
 * the address, and the TRESTCall constructor copies what is to be sent. Start arms one timer and
 * issues the first hop; OnFinished follows redirects or stores the reply. Success, failure,
 * timeout and Abort all end in Complete, which runs the completion, while destroying an unfinished
 * call drops it silently. The signals need a running event loop, which Execute provides itself.
 */
#include "Online/zkRest.h"

#include "Foundation/Runtime/zkFeedback.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// How often a wait looks at the cancel flag, in ms.
constexpr int CancelPollInterval = 50;

// Works on the UTF-8 bytes and writes a space as %20, not as a plus sign: "a b&c" becomes
// "a%20b%26c".
QByteArray Encoded(const QString &AText)
{
    return QUrl::toPercentEncoding(AText);
}

// The address without query and fragment: what messages may show.
QString PublicAddress(const QUrl &AUrl)
{
    return AUrl.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

bool TakesBody(TRESTRequestMethod AMethod)
{
    return AMethod == TRESTRequestMethod::rmPOST || AMethod == TRESTRequestMethod::rmPUT ||
        AMethod == TRESTRequestMethod::rmPATCH;
}

// The characters of an HTTP token (RFC 9110), what a header name consists of.
bool IsTokenCharacter(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
        QStringView(u"!#$%&'*+-.^_`|~").contains(AChar);
}

int DefaultPort(const QString &AScheme)
{
    // Gives -1, Qt's value for no port, for other schemes.
    return AScheme == QLatin1String("https") ? 443 : AScheme == QLatin1String("http") ? 80 : -1;
}

bool SameOrigin(const QUrl &A, const QUrl &B)
{
    // A port left out counts as the scheme's default, so an https address with port 443 and one
    // without a port are the same origin.
    return A.scheme() == B.scheme() && A.host() == B.host() &&
        A.port(DefaultPort(A.scheme())) == B.port(DefaultPort(B.scheme()));
}

bool IsRedirect(int AStatus)
{
    // Other 3xx codes, such as 304, are ordinary replies and reach the caller.
    return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

// Only to the web, and never from https down to http.
bool MayFollow(const QUrl &AFrom, const QUrl &ATo)
{
    // ATo must already be resolved: a relative address has no host and would be turned down here.
    if (!ATo.isValid() || ATo.host().isEmpty())
        return false;
    if (ATo.scheme() == QLatin1String("https"))
        return true;
    return ATo.scheme() == QLatin1String("http") && AFrom.scheme() == QLatin1String("http");
}

QHash<QString, QString> &HostMap()
{
    // One map for the whole process, so a change affects the later hops of all clients.
    static QHash<QString, QString> map;
    return map;
}

// Where a request to AUrl is sent: the host map's origin for its host, else AUrl.
QUrl Routed(const QUrl &AUrl)
{
    // The lookup uses the host name alone; the port of AUrl plays no part.
    const auto found = HostMap().constFind(AUrl.host());
    if (found == HostMap().constEnd())
        return AUrl;
    const QUrl origin(*found);
    QUrl routed = AUrl;
    routed.setScheme(origin.scheme());
    routed.setHost(origin.host());
    // An origin without a port gives -1, which also removes a port AUrl had. Path and query stay
    // as they were.
    routed.setPort(origin.port());
    return routed;
}

} // namespace

void TRESTClient::SetHostMap(const QHash<QString, QString> &AMap)
{
    HostMap() = AMap;
}

bool HoldsControlCharacter(const QString &AText, bool AAllowTab)
{
    // Covers line breaks, null and the other control codes. A tab counts as one too unless
    // AAllowTab is set, as it is for header values.
    for (const QChar c : AText)
        if (c.category() == QChar::Other_Control && !(AAllowTab && c == u'\t'))
            return true;
    return false;
}

QString HeaderFault(const QString &AName, const QString &AValue)
{
    // An empty result means the header may be sent. The messages do not repeat a bad name or
    // value, just the name of a header whose value was refused.
    if (AName.isEmpty() || !std::all_of(AName.cbegin(), AName.cend(), IsTokenCharacter))
        return QStringLiteral("A header name may hold only letters, digits and the signs !#$%&'*+-.^_`|~; "
                              "a header with another name was refused");
    if (HoldsControlCharacter(AValue, true))
        return QStringLiteral("The value of the header \"%1\" holds a control character (such as a line break); "
                              "the header was refused")
            .arg(AName);
    return QString();
}

QString RESTMethodText(TRESTRequestMethod AMethod)
{
    // Cuts the "rm" off the enum name: rmPOST gives "POST".
    return EnumName(AMethod).mid(2);
}

TOAuth2TokenType OAuth2TokenTypeFromText(const QString &AText)
{
    return AText.compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0 ? TOAuth2TokenType::ttBEARER
                                                                            : TOAuth2TokenType::ttNONE;
}

QByteArray FormEncode(const QList<QPair<QString, QString>> &AItems)
{
    // Keeps the order and repeated names: a = 1 and b = "x y" give "a=1&b=x%20y". An empty list
    // gives an empty text.
    QByteArray out;
    for (const auto &[name, value] : AItems) {
        if (!out.isEmpty())
            out += '&';
        out += Encoded(name) + '=' + Encoded(value);
    }
    return out;
}

// --- TRESTResponse

void TRESTResponse::Reset()
{
    // Status 0 stands for no reply.
    Fill(0, QString(), QByteArray(), QString(), {});
}

void TRESTResponse::Fill(int AStatusCode, const QString &AStatusText, const QByteArray &ABytes,
                         const QString &AContentType, const QList<QPair<QByteArray, QByteArray>> &AHeaders)
{
    FStatusCode = AStatusCode;
    FStatusText = AStatusText;
    FRawBytes = ABytes;
    FContentType = AContentType;
    FHeaders = AHeaders;
    // The parsed value belongs to the old bytes. Pointers handed out by JSONValue are invalid
    // after this, so they must not be kept across a Reset or a new request.
    FJsonParsed = false;
    FJson.reset();
}

QString TRESTResponse::Header(const QString &AName) const
{
    // Header names ignore letter case; of several headers with one name the first is returned.
    const QByteArray name = AName.toLatin1();
    for (const auto &[key, value] : FHeaders)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    return QString();
}

const TJsonValue *TRESTResponse::JSONValue() const
{
    // Parsed on first use and then kept. The flag is separate from the pointer so that a null
    // result is remembered as well and the bytes are not parsed again. The response owns the
    // value.
    if (!FJsonParsed) {
        FJsonParsed = true;
        FJson = FRawBytes.trimmed().isEmpty() ? nullptr : TryParseJson(FRawBytes);
    }
    return FJson.get();
}

TJsonValue *TRESTResponse::JSONValue()
{
    // as_const picks the const overload, without which this would call itself. Casting const away
    // is allowed because the response is not const here.
    return const_cast<TJsonValue *>(std::as_const(*this).JSONValue());
}

// --- TRESTClient

TRESTClient::TRESTClient(const QString &ABaseURL) : FBaseURL(ABaseURL)
{}

TRESTClient::~TRESTClient() = default;

QNetworkAccessManager &TRESTClient::Manager()
{
    // Made on first use and then shared by the client's calls. A network manager belongs to the
    // thread that creates it, so the client's calls have to stay in that thread.
    if (!FManager)
        FManager = std::make_unique<QNetworkAccessManager>();
    return *FManager;
}

QByteArray TRESTClient::RequestURL(const TRESTRequest &ARequest) const
{
    QByteArray url = FBaseURL.toUtf8();
    QByteArray resource = ARequest.Resource().toUtf8();
    // Exactly one slash joins the two parts: "api/" and "/deals" give "api/deals". Without a
    // resource the base address stays as it is, trailing slash included.
    if (!resource.isEmpty()) {
        while (url.endsWith('/'))
            url.chop(1);
        while (resource.startsWith('/'))
            resource.remove(0, 1);
        url += '/' + resource;
    }
    // A pkGETorPOST parameter goes into the query unless the form body carries it. A POST with a
    // body of its own therefore still sends these parameters in the address.
    const bool formBody = ARequest.SendsFormBody();
    QList<QPair<QString, QString>> query;
    for (const TRESTRequestParameter &p : ARequest.Params())
        if (p.Kind == TRESTRequestParameterKind::pkQUERY ||
            (p.Kind == TRESTRequestParameterKind::pkGETorPOST && !formBody))
            query.append({p.Name, p.Value});
    // The base address or the resource may already hold a query, which is then continued with "&".
    if (!query.isEmpty())
        url += (url.contains('?') ? '&' : '?') + FormEncode(query);
    return url;
}

// --- TRESTCall

// What the call sends, taken from the request and the client when it is made.
struct TRESTCall::TSnapshot
{
    QNetworkAccessManager *Manager = nullptr;
    // The first address of the call; SameOrigin compares redirect targets with it.
    QUrl Origin;
    QUrl Url; // of the hop underway
    QByteArray Verb;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QString ContentType;
    int Timeout = TRESTClient::DefaultTimeout;
    qint64 MaxResponseBytes = TRESTClient::DefaultMaxResponseBytes;
    QDeadlineTimer Deadline;
    int Redirects = 0;
    // Once false it stays false for the rest of the chain, even if a later hop leads back to the
    // origin.
    bool ToOrigin = true;
    // The receiver of the reply's and the timer's signals: freeing it disconnects them.
    std::unique_ptr<QObject> Context;
    std::unique_ptr<QTimer> Timer;
    // Becomes null by itself when the reply is deleted elsewhere, which OnFinished and Detach
    // check.
    QPointer<QNetworkReply> Reply;
    bool TooLarge = false;
};

// Checks everything before anything is sent and throws ERESTException on a fault. The request is
// copied and may change or go afterwards; client and response are held by reference, and the
// response must outlive the call.
TRESTCall::TRESTCall(TRESTClient &AClient, const TRESTRequest &ARequest, TRESTResponse &AResponse)
    : FClient(AClient), FResponse(AResponse), FSnapshot(std::make_unique<TSnapshot>())
{
    TSnapshot &s = *FSnapshot;
    s.Origin = QUrl::fromEncoded(AClient.RequestURL(ARequest));
    // Url and Verb have to be set before the first throw, since Where reads both.
    s.Url = s.Origin;
    s.Verb = RESTMethodText(ARequest.Method()).toLatin1();
    s.Timeout = AClient.FTimeout;
    s.MaxResponseBytes = AClient.FMaxResponseBytes;
    if (!s.Origin.isValid() || s.Origin.host().isEmpty())
        throw ERESTException(QStringLiteral("%1: not a valid address").arg(Where()));

    for (const TRESTRequestParameter &p : ARequest.Params())
        if (p.Kind == TRESTRequestParameterKind::pkHTTPHEADER) {
            if (const QString fault = HeaderFault(p.Name, p.Value); !fault.isEmpty())
                throw ERESTException(QStringLiteral("%1: %2").arg(Where(), fault));
            s.Headers.append({p.Name.toUtf8(), p.Value.toUtf8()});
        }
    // Added after the request's own headers, so it replaces an Authorization header given there:
    // setting a raw header again overrides the earlier one. The error message leaves the token
    // out.
    if (const TOAuth2Authenticator *a = AClient.FAuthenticator; a && !a->AccessToken.isEmpty()) {
        if (HoldsControlCharacter(a->AccessToken))
            throw ERESTException(QStringLiteral("%1: the access token holds a control character (such as a line "
                                                "break); the request was not sent")
                                     .arg(Where()));
        s.Headers.append({"Authorization", "Bearer " + a->AccessToken.toUtf8()});
    }

    // A body set explicitly wins over form fields, which RequestURL has then put into the query.
    if (ARequest.HasBody()) {
        s.Body = ARequest.Body();
        s.ContentType = ARequest.BodyContentType();
    } else if (ARequest.SendsFormBody()) {
        QList<QPair<QString, QString>> fields;
        for (const TRESTRequestParameter &p : ARequest.Params())
            if (p.Kind == TRESTRequestParameterKind::pkGETorPOST)
                fields.append({p.Name, p.Value});
        s.Body = FormEncode(fields);
        // Without fields the body is empty and no content type is sent.
        if (!fields.isEmpty())
            s.ContentType = QStringLiteral("application/x-www-form-urlencoded");
    }
}

TRESTCall::~TRESTCall()
{
    // The completion is not run here, so an owner that drops a call hears nothing more from it.
    if (!FFinished)
        Detach();
}

QString TRESTCall::Where() const
{
    // Names the hop underway, so after a redirect an error message shows the address that failed,
    // not the first one.
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(FSnapshot->Verb), PublicAddress(FSnapshot->Url));
}

void TRESTCall::RethrowError() const
{
    if (FError)
        std::rethrow_exception(FError);
}

void TRESTCall::Start(TDone ADone)
{
    FDone = std::move(ADone);
    // A call that fails leaves an empty response, not the reply of an earlier request.
    FResponse.Reset();
    TSnapshot &s = *FSnapshot;
    s.Manager = &FClient.Manager();
    // Set once for the whole call: redirects share this time and do not start it anew.
    s.Deadline = QDeadlineTimer(s.Timeout);
    s.Context = std::make_unique<QObject>();
    s.Timer = std::make_unique<QTimer>();
    s.Timer->setSingleShot(true);
    QObject::connect(s.Timer.get(), &QTimer::timeout, s.Context.get(), [this] {
        Fail(QStringLiteral("%1: no reply within %2 ms").arg(Where()).arg(FSnapshot->Timeout));
    });
    // The lower bound of 1 ms keeps the interval positive when no time is left.
    s.Timer->start(int(std::max<qint64>(1, s.Deadline.remainingTime())));
    Issue();
}

void TRESTCall::Issue()
{
    // Redirects are followed here, not by Qt, which would send every header to
    // whatever host a reply names.
    TSnapshot &s = *FSnapshot;
    // The mapped address is used just for sending. s.Url keeps the original host, so redirects,
    // origin checks and messages work with the address the caller knows.
    QNetworkRequest request(Routed(s.Url));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (s.Url.scheme() == QLatin1String("https")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    // Accept-Encoding is left to Qt, which then also decompresses the reply.
    for (const auto &[name, value] : std::as_const(s.Headers))
        if (s.ToOrigin || name.compare("Authorization", Qt::CaseInsensitive) != 0)
            request.setRawHeader(name, value);
    if (!s.ContentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, s.ContentType);

    QNetworkReply *reply = nullptr;
    if (s.Verb == "GET")
        reply = s.Manager->get(request);
    else if (s.Verb == "POST")
        reply = s.Manager->post(request, s.Body);
    else if (s.Verb == "PUT")
        reply = s.Manager->put(request, s.Body);
    else
        reply = s.Manager->sendCustomRequest(request, s.Verb, s.Body);
    // Replaces the reply of the previous hop, which OnFinished has already disconnected.
    s.Reply = reply;
    QObject::connect(reply, &QNetworkReply::finished, s.Context.get(), [this] { OnFinished(); });
    QObject::connect(reply, &QNetworkReply::downloadProgress, s.Context.get(), [this](qint64 AReceived, qint64) {
        // Checked while data arrives, so a reply that is too large is aborted before it has been
        // read to its end. A reply of exactly the limit passes.
        if (AReceived > FSnapshot->MaxResponseBytes)
            Fail(QStringLiteral("%1: the reply is larger than %2 bytes").arg(Where()).arg(FSnapshot->MaxResponseBytes));
    });
}

void TRESTCall::OnFinished()
{
    TSnapshot &s = *FSnapshot;
    QNetworkReply *reply = s.Reply;
    // The reply may be gone, or the call already ended by a timeout or an abort that makes the
    // reply emit finished.
    if (FFinished || !reply)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No HTTP status means that no HTTP reply came, as with a failed connection or certificate
    // check. Statuses such as 404 or 500 are not failures here; they go into the response for the
    // caller to judge.
    if (!status.isValid()) {
        // Qt's text may repeat the whole address, query included.
        QString reason = reply->errorString();
        reason.replace(s.Url.toString(), PublicAddress(s.Url));
        reason.replace(QString::fromUtf8(s.Url.toEncoded()), PublicAddress(s.Url));
        Fail(QStringLiteral("%1 failed: %2").arg(Where(), reason));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // The target may be relative: "/login" is taken against the address of the current hop.
    const QUrl next = s.Url.resolved(target);
    // When a redirect has no target, exceeds the limit or may not be followed, the 3xx reply
    // itself becomes the response.
    if (IsRedirect(status.toInt()) && target.isValid() && s.Redirects < TRESTClient::MaxRedirects &&
        MayFollow(s.Url, next)) {
        ++s.Redirects;
        // Once the chain has left the origin, the credentials stay behind.
        s.ToOrigin = s.ToOrigin && SameOrigin(s.Origin, next);
        // After 301, 302 or 303 the next hop is a GET without body, so a POST answered with 302 is
        // not posted again. 307 and 308 repeat verb and body unchanged.
        if (status.toInt() != 307 && status.toInt() != 308) {
            s.Verb = "GET";
            s.Body.clear();
            s.ContentType.clear();
        }
        // The old reply must not reach the call again. It is deleted later because this code runs
        // inside its finished signal.
        QObject::disconnect(reply, nullptr, s.Context.get(), nullptr);
        reply->deleteLater();
        s.Url = next;
        Issue();
        return;
    }
    FResponse.Fill(status.toInt(), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                   reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                   reply->rawHeaderPairs());
    Complete(nullptr);
}

void TRESTCall::Fail(const QString &AMessage)
{
    // The first outcome stands: a timeout or size error that comes after the end is ignored.
    if (FFinished)
        return;
    Complete(std::make_exception_ptr(ERESTException(AMessage)));
}

void TRESTCall::Abort()
{
    if (FFinished)
        return;
    // Unlike destroying the call, this runs the completion, with ERESTCanceled as the error, so a
    // waiting owner learns of the end.
    Complete(
        std::make_exception_ptr(ERESTCanceled(QStringLiteral("%1: abandoned, the load was cancelled").arg(Where()))));
}

void TRESTCall::Detach()
{
    TSnapshot &s = *FSnapshot;
    if (s.Timer)
        s.Timer->stop();
    // Aborting a reply emits its signals at once: the call hears none of them.
    s.Context.reset();
    if (QNetworkReply *reply = s.Reply) {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
    s.Reply = nullptr;
}

void TRESTCall::Complete(std::exception_ptr AError)
{
    // Set before Detach, which may abort the reply while the context still lives: the signals this
    // causes come back to OnFinished and Fail, and both return at once on this flag.
    FFinished = true;
    FError = std::move(AError);
    // Inside a slot of the context: it goes once the event loop is back.
    if (FSnapshot->Context)
        FSnapshot->Context.release()->deleteLater();
    // Timer and reply are let go before the completion runs, as nothing of the call may be touched
    // after it.
    Detach();
    // The call may not be used by its caller after this (the completion may free it).
    if (TDone done = std::move(FDone))
        done(*this);
}

// --- TRESTClient: sending

std::unique_ptr<TRESTCall> TRESTClient::Send(const TRESTRequest &ARequest, TRESTResponse &AResponse,
                                             TRESTCall::TDone ADone)
{
    // An invalid address or header throws from here, before anything is sent. Later errors are
    // kept in the call and reach the caller through RethrowError. The caller must hold the
    // returned call, since freeing it ends the request.
    std::unique_ptr<TRESTCall> call(new TRESTCall(*this, ARequest, AResponse));
    call->Start(std::move(ADone));
    return call;
}

void TRESTClient::Execute(const TRESTRequest &ARequest, TRESTResponse &AResponse)
{
    // Done before the call is built, so the response is empty even if the constructor throws.
    AResponse.Reset();
    std::unique_ptr<TRESTCall> call(new TRESTCall(*this, ARequest, AResponse));
    TFeedback *const feedback = FFeedbackSource ? FFeedbackSource() : nullptr;
    // The display is up, and a cancel made already heard, before anything is sent.
    if (feedback)
        feedback->ReportWaiting();

    QEventLoop loop;
    // The completion just ends the loop; the outcome is read from the call further down.
    call->Start([&loop](TRESTCall &) { loop.quit(); });
    // The cancel button only sets a flag: the wait looks at it as it goes. A caller
    // without a feedback (the portal transport) may give its own cancel check.
    bool canceled = false;
    QTimer cancelPoll;
    cancelPoll.setInterval(FCancelCheck ? 10 : CancelPollInterval);
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        // Quits without marking the call, since the feedback is asked again after the loop. The
        // separate cancel check is remembered in canceled because its answer is not asked for a
        // second time.
        if (feedback && feedback->IsCanceled())
            loop.quit();
        else if (FCancelCheck && FCancelCheck()) {
            canceled = true;
            loop.quit();
        }
    });
    // If the call has already ended, quit came before exec and had no effect, and the loop would
    // wait without end.
    if (!call->IsFinished()) {
        if (feedback || FCancelCheck)
            cancelPoll.start();
        loop.exec();
    }
    // A cancel by the user wins even over a reply that has just arrived. The call is freed first,
    // so the request has stopped before CheckCanceled runs.
    if (feedback && feedback->IsCanceled()) {
        call.reset();
        feedback->CheckCanceled();
    }
    // If the reply came in the meantime, its result stands and the cancel is dropped.
    if (canceled && !call->IsFinished()) {
        call->Abort();
        call->RethrowError();
    }
    // Throws the error of a failed call; with a reply of whatever HTTP status it returns normally.
    call->RethrowError();
}

// --- TRESTRequest

TRESTRequest::TRESTRequest(TRESTClient *AClient, TRESTResponse *AResponse) : FClient(AClient), FResponse(AResponse)
{}

void TRESTRequest::AddParameter(const QString &AName, const QString &AValue, TRESTRequestParameterKind AKind)
{
    // Checked here so that the error appears where the header is added; the call checks again and
    // adds verb and address to the message.
    if (AKind == TRESTRequestParameterKind::pkHTTPHEADER)
        if (const QString fault = HeaderFault(AName, AValue); !fault.isEmpty())
            throw ERESTException(fault);
    // Appends without looking for the name, so a parameter added twice is sent twice. To replace
    // one, call RemoveParameter first.
    FParams.append({AName, AValue, AKind});
}

void TRESTRequest::SetBody(const QByteArray &ABody, const QString &AContentType)
{
    FBody = ABody;
    FBodyContentType = AContentType;
}

void TRESTRequest::AddBody(const QString &AJson)
{
    SetBody(AJson.toUtf8(), QStringLiteral("application/json"));
}

void TRESTRequest::ClearBody()
{
    FBody.clear();
    FBodyContentType.clear();
}

void TRESTRequest::RemoveParameter(const QString &AName, TRESTRequestParameterKind AKind)
{
    // HTTP header names ignore letter case, while query and form names are told apart by it. All
    // matches of this kind go; the same name under another kind stays.
    const Qt::CaseSensitivity sensitivity =
        AKind == TRESTRequestParameterKind::pkHTTPHEADER ? Qt::CaseInsensitive : Qt::CaseSensitive;
    FParams.removeIf([&](const TRESTRequestParameter &AParam) {
        return AParam.Kind == AKind && AParam.Name.compare(AName, sensitivity) == 0;
    });
}

bool TRESTRequest::SendsFormBody() const
{
    // RequestURL and the TRESTCall constructor both ask this, which keeps a pkGETorPOST parameter
    // in either the query or the body, not in both.
    return TakesBody(FMethod) && !HasBody();
}

void TRESTRequest::Execute()
{
    // Both pointers are optional at construction, and the request does not own them; they must
    // still be valid here.
    if (!FClient || !FResponse)
        throw ERESTException(QStringLiteral("TRESTRequest.Execute: no client or no response"));
    FClient->Execute(*this, *FResponse);
}
