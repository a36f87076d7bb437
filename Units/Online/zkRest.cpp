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
    return AScheme == QLatin1String("https") ? 443 : AScheme == QLatin1String("http") ? 80 : -1;
}

bool SameOrigin(const QUrl &A, const QUrl &B)
{
    return A.scheme() == B.scheme() && A.host() == B.host() &&
        A.port(DefaultPort(A.scheme())) == B.port(DefaultPort(B.scheme()));
}

bool IsRedirect(int AStatus)
{
    return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

// Only to the web, and never from https down to http.
bool MayFollow(const QUrl &AFrom, const QUrl &ATo)
{
    if (!ATo.isValid() || ATo.host().isEmpty())
        return false;
    if (ATo.scheme() == QLatin1String("https"))
        return true;
    return ATo.scheme() == QLatin1String("http") && AFrom.scheme() == QLatin1String("http");
}

QHash<QString, QString> &HostMap()
{
    static QHash<QString, QString> map;
    return map;
}

// Where a request to AUrl is sent: the host map's origin for its host, else AUrl.
QUrl Routed(const QUrl &AUrl)
{
    const auto found = HostMap().constFind(AUrl.host());
    if (found == HostMap().constEnd())
        return AUrl;
    const QUrl origin(*found);
    QUrl routed = AUrl;
    routed.setScheme(origin.scheme());
    routed.setHost(origin.host());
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
    for (const QChar c : AText)
        if (c.category() == QChar::Other_Control && !(AAllowTab && c == u'\t'))
            return true;
    return false;
}

QString HeaderFault(const QString &AName, const QString &AValue)
{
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
    return EnumName(AMethod).mid(2);
}

TOAuth2TokenType OAuth2TokenTypeFromText(const QString &AText)
{
    return AText.compare(QLatin1String("bearer"), Qt::CaseInsensitive) == 0 ? TOAuth2TokenType::ttBEARER
                                                                            : TOAuth2TokenType::ttNONE;
}

QByteArray FormEncode(const QList<QPair<QString, QString>> &AItems)
{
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
    FJsonParsed = false;
    FJson.reset();
}

QString TRESTResponse::Header(const QString &AName) const
{
    const QByteArray name = AName.toLatin1();
    for (const auto &[key, value] : FHeaders)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    return QString();
}

const TJsonValue *TRESTResponse::JSONValue() const
{
    if (!FJsonParsed) {
        FJsonParsed = true;
        FJson = FRawBytes.trimmed().isEmpty() ? nullptr : TryParseJson(FRawBytes);
    }
    return FJson.get();
}

TJsonValue *TRESTResponse::JSONValue()
{
    return const_cast<TJsonValue *>(std::as_const(*this).JSONValue());
}

// --- TRESTClient

TRESTClient::TRESTClient(const QString &ABaseURL) : FBaseURL(ABaseURL)
{}

TRESTClient::~TRESTClient() = default;

QNetworkAccessManager &TRESTClient::Manager()
{
    if (!FManager)
        FManager = std::make_unique<QNetworkAccessManager>();
    return *FManager;
}

QByteArray TRESTClient::RequestURL(const TRESTRequest &ARequest) const
{
    QByteArray url = FBaseURL.toUtf8();
    QByteArray resource = ARequest.Resource().toUtf8();
    if (!resource.isEmpty()) {
        while (url.endsWith('/'))
            url.chop(1);
        while (resource.startsWith('/'))
            resource.remove(0, 1);
        url += '/' + resource;
    }
    const bool formBody = ARequest.SendsFormBody();
    QList<QPair<QString, QString>> query;
    for (const TRESTRequestParameter &p : ARequest.Params())
        if (p.Kind == TRESTRequestParameterKind::pkQUERY ||
            (p.Kind == TRESTRequestParameterKind::pkGETorPOST && !formBody))
            query.append({p.Name, p.Value});
    if (!query.isEmpty())
        url += (url.contains('?') ? '&' : '?') + FormEncode(query);
    return url;
}

void TRESTClient::Execute(const TRESTRequest &ARequest, TRESTResponse &AResponse)
{
    AResponse.Reset();
    const QUrl origin = QUrl::fromEncoded(RequestURL(ARequest));
    QByteArray verb = RESTMethodText(ARequest.Method()).toLatin1();
    const auto where = [&verb](const QUrl &AUrl) {
        return QStringLiteral("%1 %2").arg(QString::fromLatin1(verb), PublicAddress(AUrl));
    };
    if (!origin.isValid() || origin.host().isEmpty())
        throw ERESTException(QStringLiteral("%1: not a valid address").arg(where(origin)));

    QList<QPair<QByteArray, QByteArray>> headers;
    for (const TRESTRequestParameter &p : ARequest.Params())
        if (p.Kind == TRESTRequestParameterKind::pkHTTPHEADER) {
            if (const QString fault = HeaderFault(p.Name, p.Value); !fault.isEmpty())
                throw ERESTException(QStringLiteral("%1: %2").arg(where(origin), fault));
            headers.append({p.Name.toUtf8(), p.Value.toUtf8()});
        }
    if (FAuthenticator && !FAuthenticator->AccessToken.isEmpty()) {
        if (HoldsControlCharacter(FAuthenticator->AccessToken))
            throw ERESTException(QStringLiteral("%1: the access token holds a control character (such as a line "
                                                "break); the request was not sent")
                                     .arg(where(origin)));
        headers.append({"Authorization", "Bearer " + FAuthenticator->AccessToken.toUtf8()});
    }

    QByteArray body;
    QString contentType;
    if (ARequest.HasBody()) {
        body = ARequest.Body();
        contentType = ARequest.BodyContentType();
    } else if (ARequest.SendsFormBody()) {
        QList<QPair<QString, QString>> fields;
        for (const TRESTRequestParameter &p : ARequest.Params())
            if (p.Kind == TRESTRequestParameterKind::pkGETorPOST)
                fields.append({p.Name, p.Value});
        body = FormEncode(fields);
        if (!fields.isEmpty())
            contentType = QStringLiteral("application/x-www-form-urlencoded");
    }

    // Redirects are followed here, not by Qt, which would send every header to
    // whatever host a reply names.
    TFeedback *const feedback = FFeedbackSource ? FFeedbackSource() : nullptr;
    // The display is up, and a cancel made already heard, before anything is sent.
    if (feedback)
        feedback->ReportWaiting();
    const QDeadlineTimer deadline(FTimeout);
    bool toOrigin = true;
    QUrl url = origin;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(Routed(url));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (url.scheme() == QLatin1String("https")) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
            request.setSslConfiguration(ssl);
        }
        // Accept-Encoding is left to Qt, which then also decompresses the reply.
        for (const auto &[name, value] : std::as_const(headers))
            if (toOrigin || name.compare("Authorization", Qt::CaseInsensitive) != 0)
                request.setRawHeader(name, value);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

        QNetworkReply *reply = nullptr;
        if (verb == "GET")
            reply = Manager().get(request);
        else if (verb == "POST")
            reply = Manager().post(request, body);
        else if (verb == "PUT")
            reply = Manager().put(request, body);
        else
            reply = Manager().sendCustomRequest(request, verb, body);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply,
                                                                        [](QNetworkReply *r) { r->deleteLater(); });

        bool tooLarge = false;
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        // The cancel button only sets a flag: the wait looks at it as it goes. A caller
        // without a feedback (the portal transport) may give its own cancel check.
        bool canceled = false;
        QTimer cancelPoll;
        cancelPoll.setInterval(FCancelCheck ? 10 : CancelPollInterval);
        QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
            if (feedback && feedback->IsCanceled())
                loop.quit();
            else if (FCancelCheck && FCancelCheck()) {
                canceled = true;
                loop.quit();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 AReceived, qint64) {
            if (AReceived > FMaxResponseBytes) {
                tooLarge = true;
                loop.quit();
            }
        });
        if (!reply->isFinished() && !deadline.hasExpired()) {
            timer.start(int(std::max<qint64>(1, deadline.remainingTime())));
            if (feedback || FCancelCheck)
                cancelPoll.start();
            loop.exec();
        }
        if (feedback && feedback->IsCanceled()) {
            reply->abort();
            feedback->CheckCanceled();
        }
        if (canceled && !reply->isFinished()) {
            reply->abort();
            throw ERESTCanceled(QStringLiteral("%1: abandoned, the load was cancelled").arg(where(url)));
        }
        if (tooLarge) {
            reply->abort();
            throw ERESTException(
                QStringLiteral("%1: the reply is larger than %2 bytes").arg(where(url)).arg(FMaxResponseBytes));
        }
        if (!reply->isFinished()) {
            reply->abort();
            throw ERESTException(QStringLiteral("%1: no reply within %2 ms").arg(where(url)).arg(FTimeout));
        }

        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            // Qt's text may repeat the whole address, query included.
            QString reason = reply->errorString();
            reason.replace(url.toString(), PublicAddress(url));
            reason.replace(QString::fromUtf8(url.toEncoded()), PublicAddress(url));
            throw ERESTException(QStringLiteral("%1 failed: %2").arg(where(url), reason));
        }
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl next = url.resolved(target);
        if (IsRedirect(status.toInt()) && target.isValid() && redirects < MaxRedirects && MayFollow(url, next)) {
            // Once the chain has left the origin, the credentials stay behind.
            toOrigin = toOrigin && SameOrigin(origin, next);
            if (status.toInt() != 307 && status.toInt() != 308) {
                verb = "GET";
                body.clear();
                contentType.clear();
            }
            url = next;
            continue;
        }
        AResponse.Fill(status.toInt(), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                       reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                       reply->rawHeaderPairs());
        return;
    }
}

// --- TRESTRequest

TRESTRequest::TRESTRequest(TRESTClient *AClient, TRESTResponse *AResponse) : FClient(AClient), FResponse(AResponse)
{}

void TRESTRequest::AddParameter(const QString &AName, const QString &AValue, TRESTRequestParameterKind AKind)
{
    if (AKind == TRESTRequestParameterKind::pkHTTPHEADER)
        if (const QString fault = HeaderFault(AName, AValue); !fault.isEmpty())
            throw ERESTException(fault);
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

bool TRESTRequest::SendsFormBody() const
{
    return TakesBody(FMethod) && !HasBody();
}

void TRESTRequest::Execute()
{
    if (!FClient || !FResponse)
        throw ERESTException(QStringLiteral("TRESTRequest.Execute: no client or no response"));
    FClient->Execute(*this, *FResponse);
}
