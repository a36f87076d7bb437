/*
 * Runs a browser sign-in from the listening socket to the stored tokens. Auth binds the listener
 * first, because the redirect address carries the bound port, then opens the browser and blocks in
 * a nested event loop. The socket handlers run inside that loop, put the code into FAuthenticator
 * and quit it. Auth then closes the listener and trades the code for tokens through TokenRequest,
 * which RefreshToken shares. FWaitLoop marks a wait in progress, and FState ties a redirect to it.
 */
#include "Online/zkOAuth2.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>
#include <utility>

namespace {

// How often the wait for the browser looks at the cancel flag, in ms.
constexpr int CancelPollInterval = 50;

QString Base64Url(const QByteArray &ABytes)
{
    return QString::fromLatin1(ABytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString RandomToken()
{
    // 32 bytes become 43 base64url characters, the shortest verifier PKCE allows. The size must
    // stay a multiple of four, because the buffer is filled as quint32 values.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return Base64Url(bytes);
}

bool IsLoopbackHost(const QString &AHost)
{
    const QHostAddress address(AHost);
    return AHost.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        (!address.isNull() && address.isLoopback());
}

// AHeading goes in unescaped and brings its own closing H4 tag, so it must be markup of the
// program and not text taken from a request.
QString Page(const QString &AHeading)
{
    return QStringLiteral("<html><head><title>") + InstallationValues().AppDisplayName.toHtmlEscaped() +
        QStringLiteral("</title></head><body><H4>") + AHeading + QStringLiteral("</body></html>");
}

void Reply(QTcpSocket *ASocket, int AStatus, const QByteArray &AReason, const QString &ABody)
{
    // Content-Length counts bytes, so the text is converted to UTF-8 before the head is built.
    const QByteArray body = ABody.toUtf8();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(AStatus) + ' ' + AReason + "\r\n";
    head += "Content-Type: text/html; charset=utf-8\r\n";
    head += "Cache-Control: no-store\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    ASocket->write(head + body);
    // Closes only after the pending bytes are written; abort would drop the reply.
    ASocket->disconnectFromHost();
}

} // namespace

TOAuth2::TOAuth2() : FHTTPServer(std::make_unique<QTcpServer>())
{
    QObject::connect(FHTTPServer.get(), &QTcpServer::newConnection, FHTTPServer.get(), [this] { OnConnection(); });
}

TOAuth2::~TOAuth2()
{
    StopListening();
}

QString TOAuth2::SuccessPage()
{
    return Page(GlobalStrings.AuthorizationSuccessful + QStringLiteral(" </H4>"));
}

QString TOAuth2::ErrorPage()
{
    return Page(QStringLiteral("Authorization error</H4>"));
}

QString TOAuth2::CodeChallenge(const QString &AVerifier)
{
    return Base64Url(QCryptographicHash::hash(AVerifier.toLatin1(), QCryptographicHash::Sha256));
}

int TOAuth2::ListeningPort() const
{
    return FHTTPServer->isListening() ? FHTTPServer->serverPort() : 0;
}

bool TOAuth2::IsExpiratedToken() const
{
    // Times count in days, so the margin is 600 / 86400, about 0.0069. A token that expires at
    // 12:00 is treated as expired after 11:50.
    return Now() > FAuthenticator.AccessTokenExpiry - ExpiryMarginSeconds / 86400.0;
}

void TOAuth2::Listen()
{
    // A server that already listens refuses a second listen, so an earlier one is closed first.
    StopListening();
    // A redirect registered with its port must be served there.
    const int redirectPort = QUrl(FAuthenticator.RedirectionEndpoint).port();
    const int port = FPort > 0 ? FPort : redirectPort > 0 ? redirectPort : InstallationValues().OAuthRedirectPort;
    // Checked before the cast to quint16, which would turn 65537 into 1. Zero passes and lets the
    // system choose a free port.
    if (port < 0 || port > 65535)
        throw EOAuth2Error(QStringLiteral("Authorization error: %1 is no port for the sign-in listener").arg(port));
    // Bound to the loopback address only, so other machines cannot reach the listener.
    if (!FHTTPServer->listen(QHostAddress::LocalHost, quint16(port)))
        throw EOAuth2Error(QStringLiteral("Authorization error: the sign-in cannot listen on 127.0.0.1:%1 (%2)")
                               .arg(port)
                               .arg(FHTTPServer->errorString()));
}

// Can be called repeatedly: a closed server is left alone, and the list is emptied before the
// loop, so a second call finds no connection to close.
void TOAuth2::StopListening()
{
    if (FHTTPServer->isListening())
        FHTTPServer->close();
    // No connection outlives its sign-in: neither one the browser keeps idle nor
    // a request that never came whole. A reply still being sent is finished first.
    for (const QPointer<QTcpSocket> &socket : std::exchange(FConnections, {}))
        if (socket) {
            // Bytes that arrive from now on must no longer reach HandleRequest.
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            // Hands the buffered reply to the system now, without waiting for an event loop to
            // send it.
            socket->flush();
            socket->disconnectFromHost();
        }
}

void TOAuth2::OnConnection()
{
    // Sockets delete themselves once disconnected, which leaves null pointers here; they are
    // dropped so the list does not grow.
    std::erase_if(FConnections, [](const QPointer<QTcpSocket> &ASocket) { return ASocket.isNull(); });
    while (QTcpSocket *socket = FHTTPServer->nextPendingConnection()) {
        FConnections.push_back(socket);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request may come in several pieces. The buffer collects them across calls of the
        // handler and lives as long as the handler does.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const std::optional<TRedirectRequest> request = ReadRedirectRequest(*buffer);
            if (!request) {
                // The limit applies only while the head is incomplete: 16384 bytes still wait for
                // more, one byte more ends the connection without a reply.
                if (buffer->size() > MaxRedirectRequestBytes)
                    socket->abort();
                return;
            }
            *buffer = QByteArray();
            // One request is served per connection; whatever follows on the same socket is not
            // read.
            QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            HandleRequest(socket, *request);
        });
    }
}

std::optional<TRedirectRequest> TOAuth2::ReadRedirectRequest(const QByteArray &ABytes)
{
    // The empty line ends the head. A body is not waited for, since the redirect carries its
    // values in the query.
    if (ABytes.indexOf("\r\n\r\n") < 0)
        return std::nullopt;
    const QList<QByteArray> parts = ABytes.left(ABytes.indexOf("\r\n")).split(' ');
    // "GET /cb?code=a%2Fb&state=x HTTP/1.1" gives the path "/cb", the code "a/b" and the state
    // "x". A line without a target gives empty values instead of failing.
    const QByteArray target = parts.size() >= 2 ? parts.at(1) : QByteArray();
    const qsizetype mark = target.indexOf('?');
    TRedirectRequest request;
    request.Method = parts.value(0);
    // Split at the question mark before decoding, so an encoded one (%3F) stays part of the path.
    request.Path = QUrl::fromPercentEncoding(mark < 0 ? target : target.left(mark));
    const QUrlQuery query(QString::fromLatin1(mark < 0 ? QByteArray() : target.mid(mark + 1)));
    request.Code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    request.State = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    return request;
}

void TOAuth2::HandleRequest(QTcpSocket *ASocket, const TRedirectRequest &ARequest)
{
    // Such requests leave the sign-in untouched and the wait goes on.
    if (ARequest.Method != "GET" || ARequest.Path != FRedirectPath) {
        Reply(ASocket, 200, "OK", QString()); // an icon or some other request of the browser
        return;
    }
    const QString &code = ARequest.Code;
    const QString &state = ARequest.State;
    // The empty check matters: once a code is taken FState is empty, and a redirect without a
    // state would otherwise compare equal. A refusal does not quit the loop, so the genuine
    // redirect can still arrive.
    if (!FWaitLoop || FState.isEmpty() || state != FState || code.isEmpty()) {
        // Only the reason is logged, not the code or state received.
        AppLog().Warn(!FWaitLoop ? QStringLiteral("OAuth2: a redirect outside a sign-in was refused")
                          : state != FState
                          ? QStringLiteral("OAuth2: a redirect without the sign-in's state was refused")
                          : QStringLiteral("OAuth2: a redirect without a code was refused"));
        Reply(ASocket, 400, "Bad Request", ErrorPage());
        return;
    }
    FAuthenticator.AuthCode = code;
    FIsDone = true;
    FState.clear(); // one code per sign-in
    Reply(ASocket, 200, "OK", SuccessPage());
    // Quits after the reply is queued, because Auth then calls StopListening, which flushes and
    // closes the sockets.
    FWaitLoop->quit();
}

QString TOAuth2::PrepareAuthorizationUrl()
{
    QUrl redirect(FAuthenticator.RedirectionEndpoint.isEmpty() ? QStringLiteral("http://127.0.0.1")
                                                               : FAuthenticator.RedirectionEndpoint);
    if (redirect.scheme() == QLatin1String("http") && IsLoopbackHost(redirect.host()))
        redirect.setPort(FHTTPServer->serverPort());
    // A browser asks for "/" when the address has no path, and HandleRequest compares with this
    // value.
    FRedirectPath = redirect.path().isEmpty() ? QStringLiteral("/") : redirect.path();
    FRedirectUri = redirect.toString(QUrl::FullyEncoded);

    const QString endpoint = FAuthenticator.AuthorizationEndpoint;
    const qsizetype mark = endpoint.indexOf(QLatin1Char('?'));
    QList<QPair<QString, QString>> items;
    if (mark >= 0) {
        const QUrlQuery given(endpoint.mid(mark + 1));
        for (const auto &item : given.queryItems(QUrl::FullyDecoded)) {
            // Values left in the configured address would appear twice beside those of this
            // sign-in. A query "scope=a&state=old" comes out as scope, then the new state, the
            // challenge and its method.
            if (item.first == QLatin1String("state") || item.first == QLatin1String("code_challenge") ||
                item.first == QLatin1String("code_challenge_method"))
                continue;
            // The redirect address is replaced here but not added, so the configured endpoint must
            // already name redirect_uri for it to be sent.
            items.append(item.first == QLatin1String("redirect_uri") ? qMakePair(item.first, FRedirectUri) : item);
        }
    }
    items.append({QStringLiteral("state"), FState});
    items.append({QStringLiteral("code_challenge"), CodeChallenge(FCodeVerifier)});
    items.append({QStringLiteral("code_challenge_method"), QStringLiteral("S256")});
    return endpoint.left(mark < 0 ? endpoint.size() : mark) + QLatin1Char('?') + QString::fromLatin1(FormEncode(items));
}

void TOAuth2::Auth(TFeedback *AFeedback)
{
    // The wait lets the interface run, which could ask for a second sign-in.
    if (FWaitLoop)
        throw EOAuth2Error(QStringLiteral("Authorization error: a sign-in is already waiting for the browser"));
    Listen();
    struct TClose
    {
        TOAuth2 *Self;
        // Runs on every way out, exceptions included. FFeedback stays set until then, so the token
        // exchange can still report and be cancelled.
        ~TClose()
        {
            Self->FWaitLoop = nullptr;
            Self->FFeedback = nullptr;
            Self->FState.clear();
            Self->StopListening();
        }
    } close{this};

    if (AFeedback)
        AFeedback->ReportWaiting();
    FFeedback = AFeedback;
    // Emptied so that a code found after the wait can only come from this sign-in.
    FAuthenticator.AuthCode.clear();
    FIsDone = false;
    FState = RandomToken();
    FCodeVerifier = RandomToken();
    // Built last, because it takes in the bound port, FState and the challenge of FCodeVerifier.
    FAuthorizationUrl = PrepareAuthorizationUrl();

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The cancel button only sets a flag: the wait looks at it as it goes.
    QTimer cancelPoll;
    cancelPoll.setInterval(CancelPollInterval);
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if (AFeedback && AFeedback->IsCanceled())
            loop.quit();
    });
    // Set before the browser opens, because HandleRequest refuses a redirect while it is null.
    FWaitLoop = &loop;
    QElapsedTimer elapsed;
    elapsed.start();
    OpenURL(FAuthorizationUrl);
    // Quitting a loop that does not run yet has no effect. A redirect handled while OpenURL was
    // still busy must therefore skip exec, or the wait would last until the timeout.
    if (!FIsDone) {
        timer.start(FAuthTimeout);
        if (AFeedback)
            cancelPoll.start();
        loop.exec();
    }
    FTimeOut = int(elapsed.elapsed());
    // The loop is a local object, so the member must not point to it once the wait is over.
    FWaitLoop = nullptr;
    StopListening();
    if (AFeedback)
        AFeedback->CheckCanceled();

    if (!FAuthenticator.AuthCode.isEmpty() && FErrorAuthCount <= 0) {
        // Raised before the exchange and lowered only through SetErrorAuthCount. While it is above
        // zero, a further Auth ends in OnAuthError even with a code in hand.
        ++FErrorAuthCount;
        TokenRequest(TGrant::AuthorizationCode);
    } else if (FOnAuthError) {
        FOnAuthError(this);
    }
}

bool TOAuth2::RefreshToken()
{
    return TokenRequest(TGrant::Refresh);
}

// Raises EAssertionFailed when the code or refresh token it needs is empty, and EOAuth2Error on
// HTTP 401 or an access token with control characters. Other refusals by the service are logged
// and give False.
bool TOAuth2::TokenRequest(TGrant AGrant)
{
    TOAuth2Authenticator &a = FAuthenticator;
    if (AGrant == TGrant::Refresh && a.RefreshToken.isEmpty())
        throw EAssertionFailed(QStringLiteral("Error: RefreshToken can not be empty!"));
    if (AGrant == TGrant::AuthorizationCode && a.AuthCode.isEmpty())
        throw EAssertionFailed(QStringLiteral("Error: Auth code can not be empty!"));

    TRESTClient client(a.AccessTokenEndpoint);
    // Asked for through the member, which is null outside Auth, so a refresh on its own runs
    // without feedback.
    client.SetFeedbackSource([this] { return FFeedback; });
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.SetMethod(TRESTRequestMethod::rmPOST);
    request.AddParameter(QStringLiteral("client_id"), a.ClientID);
    request.AddParameter(QStringLiteral("client_secret"), a.ClientSecret);
    // The service compares this with the address sent to the browser, so the exchange repeats the
    // same string, port included. Before any sign-in the configured address is used.
    request.AddParameter(QStringLiteral("redirect_uri"), FRedirectUri.isEmpty() ? a.RedirectionEndpoint : FRedirectUri);
    if (AGrant == TGrant::Refresh) {
        request.AddParameter(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        request.AddParameter(QStringLiteral("refresh_token"), a.RefreshToken);
    } else {
        request.AddParameter(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
        request.AddParameter(QStringLiteral("code"), a.AuthCode);
        if (!FCodeVerifier.isEmpty())
            request.AddParameter(QStringLiteral("code_verifier"), FCodeVerifier);
        // A verifier belongs to one exchange; cleared before the request runs, it is gone even
        // when that fails.
        FCodeVerifier.clear();
    }
    request.Execute();

    const TJsonObject *reply = response.JSONValue() ? response.JSONValue()->As<TJsonObject>() : nullptr;
    const auto text = [reply](const char *AName) {
        // Without a JSON reply each lookup gives nothing, so the status handling below still runs.
        const TJsonValue *v = reply ? reply->GetValue(QLatin1String(AName)) : nullptr;
        return v ? std::optional<QString>(v->ValueText()) : std::nullopt;
    };
    // The service's own error code and description: never a secret.
    const auto errorDetail = [&] {
        // "invalid_grant" with the description "Code expired" reads "invalid_grant: Code expired";
        // either part may be absent.
        QString detail = text("error").value_or(QString());
        if (const auto description = text("error_description"); description && !description->isEmpty())
            detail += (detail.isEmpty() ? QString() : QStringLiteral(": ")) + *description;
        return detail;
    };

    // Comes before AccessToken is cleared, so the tokens held so far survive this refusal.
    if (response.StatusCode() == 401) {
        FIsDone = true;
        const QString detail = errorDetail();
        throw EOAuth2Error(
            QStringLiteral("Authorization error: the token endpoint refused the application (HTTP 401%1); "
                           "check the client id and secret of the installation")
                .arg(detail.isEmpty() ? QString() : QStringLiteral(", ") + detail));
    }

    // Cleared so that the success test below judges this reply and not an older token.
    a.AccessToken.clear();
    if (response.IsSuccess()) {
        // Access tokens commonly travel in an HTTP header, where a line break would begin another
        // header. Checked before any field of the reply is stored.
        if (const auto v = text("access_token"); v && HoldsControlCharacter(*v)) {
            FIsDone = true;
            throw EOAuth2Error(QStringLiteral("Authorization error: the token endpoint sent an access token that "
                                              "holds a control character (such as a line break); it was refused"));
        }
        if (const auto v = text("access_token"))
            a.AccessToken = *v;
        // A service may leave this out when it renews; the token held then stays in use.
        if (const auto v = text("refresh_token"))
            a.RefreshToken = *v;
        if (const auto v = text("token_type"))
            a.TokenType = OAuth2TokenTypeFromText(*v);
        if (const auto v = text("expires_in")) {
            bool ok = false;
            const qint64 seconds = v->trimmed().toLongLong(&ok);
            // "3600" gives one hour from now, which IsExpiratedToken reports as expired after 50
            // minutes. Unreadable or negative text gives 0, which counts as expired at once.
            a.AccessTokenExpiry = ok && seconds >= 0 ? IncSecond(Now(), seconds) : 0;
        }
    } else {
        const QString detail = errorDetail();
        AppLog().Warn(QStringLiteral("OAuth2: the token request was answered with HTTP %1%2")
                          .arg(response.StatusCode())
                          .arg(detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
    }

    const bool success = !a.AccessToken.isEmpty();
    if (success) {
        // The code is used up, so it is dropped before the event handler runs.
        a.AuthCode.clear();
        if (FOnTokenProcessEnd)
            FOnTokenProcessEnd(this);
    }
    FIsDone = true;
    return success;
}
