#include "Online/zkRest.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

namespace {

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

} // namespace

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
    const QUrl url = QUrl::fromEncoded(RequestURL(ARequest));
    const QString method = RESTMethodText(ARequest.Method());
    if (!url.isValid() || url.host().isEmpty())
        throw ERESTException(QStringLiteral("%1 %2: not a valid address").arg(method, PublicAddress(url)));

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        request.setSslConfiguration(ssl);
    }
    // Accept-Encoding is left to Qt, which then also decompresses the reply.
    for (const TRESTRequestParameter &p : ARequest.Params())
        if (p.Kind == TRESTRequestParameterKind::pkHTTPHEADER)
            request.setRawHeader(p.Name.toUtf8(), p.Value.toUtf8());
    if (FAuthenticator && !FAuthenticator->AccessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + FAuthenticator->AccessToken.toUtf8());

    QByteArray body;
    if (ARequest.HasBody()) {
        body = ARequest.Body();
        request.setHeader(QNetworkRequest::ContentTypeHeader, ARequest.BodyContentType());
    } else if (ARequest.SendsFormBody()) {
        QList<QPair<QString, QString>> fields;
        for (const TRESTRequestParameter &p : ARequest.Params())
            if (p.Kind == TRESTRequestParameterKind::pkGETorPOST)
                fields.append({p.Name, p.Value});
        body = FormEncode(fields);
        if (!fields.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    }

    QNetworkReply *reply = nullptr;
    switch (ARequest.Method()) {
    case TRESTRequestMethod::rmGET:
        reply = Manager().get(request);
        break;
    case TRESTRequestMethod::rmPOST:
        reply = Manager().post(request, body);
        break;
    case TRESTRequestMethod::rmPUT:
        reply = Manager().put(request, body);
        break;
    case TRESTRequestMethod::rmDELETE:
    case TRESTRequestMethod::rmPATCH:
        reply = Manager().sendCustomRequest(request, method.toLatin1(), body);
        break;
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

    bool tooLarge = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 AReceived, qint64) {
        if (AReceived > FMaxResponseBytes) {
            tooLarge = true;
            loop.quit();
        }
    });
    if (!reply->isFinished()) {
        timer.start(FTimeout);
        loop.exec();
    }
    const QString where = QStringLiteral("%1 %2").arg(method, PublicAddress(url));
    if (tooLarge) {
        reply->abort();
        throw ERESTException(QStringLiteral("%1: the reply is larger than %2 bytes").arg(where).arg(FMaxResponseBytes));
    }
    if (!reply->isFinished()) {
        reply->abort();
        throw ERESTException(QStringLiteral("%1: no reply within %2 ms").arg(where).arg(FTimeout));
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        // Qt's text may repeat the whole address, query included.
        QString reason = reply->errorString();
        reason.replace(url.toString(), PublicAddress(url));
        reason.replace(QString::fromUtf8(url.toEncoded()), PublicAddress(url));
        throw ERESTException(QStringLiteral("%1 failed: %2").arg(where, reason));
    }
    AResponse.Fill(status.toInt(), reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                   reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                   reply->rawHeaderPairs());
}

// --- TRESTRequest

TRESTRequest::TRESTRequest(TRESTClient *AClient, TRESTResponse *AResponse) : FClient(AClient), FResponse(AResponse)
{}

void TRESTRequest::AddParameter(const QString &AName, const QString &AValue, TRESTRequestParameterKind AKind)
{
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
