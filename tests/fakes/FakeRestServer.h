/*
 * Serves one request per connection in the event loop of its own thread. Incoming bytes are
 * gathered per socket until they parse as a whole request, which is then recorded and given to the
 * handler, and sending the reply closes the connection. The constructor and the destructor hand
 * their work to that thread and block until it is done, so the port is known once the object
 * exists. Tests read the recorded requests as copies from their own thread.
 */
#pragma once

// An HTTP/1.1 server on 127.0.0.1 (a free port) for network tests. It runs on a
// thread of its own, so code that waits for its reply synchronously is served
// as well as code that waits in an event loop. Every request is recorded
// (method, target, headers, body); a handler the test sets answers it, and
// without one every request gets 404.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

// Target and Body stay as they were sent and the helpers decode on demand, so a test can check
// both the exact bytes and their meaning.
struct FakeHttpRequest
{
    QByteArray Method;
    QByteArray Target; // path and query as sent, percent-encoded
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    qint64 ReceivedMs = 0; // since the server started
    int InFlight = 0; // requests received and not yet answered, this one included

    // For "/a/b?x=1" this is "/a/b" and Query() is "x=1"; without a "?" it is the whole target and
    // the query is empty.
    QByteArray Path() const { return Target.left(Target.indexOf('?') < 0 ? Target.size() : Target.indexOf('?')); }
    QByteArray Query() const { return Target.indexOf('?') < 0 ? QByteArray() : Target.mid(Target.indexOf('?') + 1); }
    QString DecodedPath() const { return QUrl::fromPercentEncoding(Path()); }
    // Gives the first header of that name in any letter case. An absent header and an empty one
    // compare equal.
    QByteArray Header(const QByteArray &AName) const
    {
        for (const auto &[name, value] : Headers)
            if (name.compare(AName, Qt::CaseInsensitive) == 0)
                return value;
        return QByteArray();
    }
    // The decoded value of a form-encoded item ("+" is a blank); null when absent.
    static QString FormItem(const QByteArray &AEncoded, const QString &AName)
    {
        for (const QByteArray &pair : AEncoded.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            // "+" is replaced before the percent decoding, so an encoded plus survives: "a+b%2Bc"
            // becomes "a b+c".
            const auto decode = [](QByteArray s) { return QUrl::fromPercentEncoding(s.replace('+', ' ')); };
            // The first matching item wins. One without "=" gives an empty string that is not
            // null, so isNull() tells it from an absent item.
            if (decode(pair.left(eq < 0 ? pair.size() : eq)) == AName)
                return eq < 0 ? QStringLiteral("") : decode(pair.mid(eq + 1));
        }
        return QString();
    }
    QString QueryValue(const QString &AName) const { return FormItem(Query(), AName); }
    QString FormValue(const QString &AName) const { return FormItem(Body, AName); }
    // Names of the form-encoded items in their order.
    static QStringList FormNames(const QByteArray &AEncoded)
    {
        // Repeated names stay in the list, so an item sent twice shows up twice.
        QStringList names;
        for (const QByteArray &pair : AEncoded.split('&'))
            if (!pair.isEmpty())
                names << QUrl::fromPercentEncoding(pair.left(pair.indexOf('=') < 0 ? pair.size() : pair.indexOf('=')));
        return names;
    }
};

// What a handler returns. NoReply is looked at first and overrides the rest; then comes DelayMs,
// and Drop last, so a delayed Drop closes the connection after the delay.
struct FakeHttpReply
{
    int Status = 200;
    QByteArray ContentType = "application/json";
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
    bool NoReply = false; // keeps the connection open without an answer
    int DelayMs = 0; // the answer goes out this much later; other requests are served meanwhile
    bool Drop = false; // the connection is closed instead of answered

    static FakeHttpReply Json(int AStatus, const QByteArray &ABody)
    {
        // The braces fill the members in the order of their declaration, so a new member inserted
        // before the end shifts the values in these three factories.
        return {AStatus, "application/json", ABody, {}, false, 0};
    }
    static FakeHttpReply Redirect(const QByteArray &ALocation)
    {
        return {302, "text/plain", QByteArray(), {{"Location", ALocation}}, false, 0};
    }
    // The status 0 is not sent, because NoReply ends the handling before Send.
    static FakeHttpReply Silent() { return {0, {}, {}, {}, true, 0}; }
};

class FakeRestServer
{
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest &)>;

    explicit FakeRestServer(Handler AHandler = {}) : FHandler(std::move(AHandler))
    {
        FClock.start();
        FThread.start();
        // Created without a parent, because Qt does not move an object that has one to another
        // thread.
        FServer = new QTcpServer;
        FServer->moveToThread(&FThread);
        // Listening starts on FThread so that connections are reported there. The blocking call
        // returns after FPort is written; without the wait Port() could still give 0.
        QMetaObject::invokeMethod(
            FServer,
            [this] {
                QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this] { Accept(); });
                FServer->listen(QHostAddress::LocalHost, 0);
                FPort = FServer->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~FakeRestServer()
    {
        // The server is deleted on its own thread, taking along its child sockets and the delayed
        // replies that use it as context. This must come before quit(): with the event loop ended,
        // the blocking call would wait for ever.
        QMetaObject::invokeMethod(
            FServer, [this] { delete FServer; }, Qt::BlockingQueuedConnection);
        FThread.quit();
        FThread.wait();
    }

    FakeRestServer(const FakeRestServer &) = delete;
    FakeRestServer &operator=(const FakeRestServer &) = delete;

    quint16 Port() const { return FPort; }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

    void SetHandler(Handler AHandler)
    {
        // Waits for a running handler to finish, since handlers are called under this mutex. A
        // handler must therefore not call SetHandler itself.
        std::lock_guard lock(FHandlerMutex);
        FHandler = std::move(AHandler);
    }

    QList<FakeHttpRequest> Requests() const
    {
        std::lock_guard lock(FRecordMutex);
        return FRequests;
    }
    int RequestCount() const
    {
        std::lock_guard lock(FRecordMutex);
        return int(FRequests.size());
    }
    void ClearRequests()
    {
        std::lock_guard lock(FRecordMutex);
        FRequests.clear();
    }

private:
    // Applies to a request that is still incomplete: once more than 67,108,864 bytes have gathered
    // without one parsing, the connection is aborted.
    static constexpr qsizetype MaxRequestBytes = 64 * 1024 * 1024;

    void Accept()
    {
        while (QTcpSocket *socket = FServer->nextPendingConnection()) {
            // One buffer per connection, kept alive by the readyRead lambda, because a request may
            // arrive in several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                FakeHttpRequest request;
                if (!Parse(*buffer, request)) {
                    if (buffer->size() > MaxRequestBytes)
                        socket->abort();
                    return;
                }
                // From here on the socket's input is ignored, which fits the "Connection: close"
                // in the reply.
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                request.ReceivedMs = FClock.elapsed();
                request.InFlight = ++FInFlight;
                {
                    std::lock_guard lock(FRecordMutex);
                    // Recorded before the handler runs, so both the handler and a client that has
                    // its reply find the request in Requests().
                    FRequests.append(request);
                }
                FakeHttpReply reply;
                {
                    // The handler runs on the server's thread and holds up the other connections
                    // meanwhile; a slow answer should use DelayMs instead of sleeping.
                    std::lock_guard lock(FHandlerMutex);
                    reply = FHandler ? FHandler(request) : FakeHttpReply::Json(404, R"({"error":"no handler"})");
                }
                // FInFlight is not lowered here, so an unanswered request goes on counting in the
                // InFlight of later ones.
                if (reply.NoReply)
                    return;
                if (reply.DelayMs <= 0) {
                    // Lowered before the reply goes out, so a client that sends its next request
                    // on receiving it does not find this one still counted.
                    --FInFlight;
                    Send(socket, reply);
                    return;
                }
                // The socket deletes itself when the client disconnects, and the QPointer is then
                // null. The timer hangs on FServer, not on the socket, so the count is lowered
                // even if the client has gone.
                QPointer<QTcpSocket> later(socket);
                QTimer::singleShot(reply.DelayMs, FServer, [this, later, reply] {
                    --FInFlight;
                    if (later)
                        Send(later, reply);
                });
            });
        }
    }

    // True once the headers and the whole body (by Content-Length) are there.
    static bool Parse(const QByteArray &ABuffer, FakeHttpRequest &ARequest)
    {
        // Starts again from the beginning of the buffer at each arrival of data, so the caller
        // must pass a fresh ARequest or headers would be appended twice.
        const qsizetype end = ABuffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = ABuffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        ARequest.Method = first.value(0);
        ARequest.Target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed(), value = line.mid(colon + 1).trimmed();
            ARequest.Headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        // With the blank line found at 100 and a Content-Length of 20, the buffer must hold 124
        // bytes. Without that header the length is 0 and the request is complete at the blank
        // line.
        if (ABuffer.size() < end + 4 + length)
            return false;
        ARequest.Body = ABuffer.mid(end + 4, length);
        return true;
    }

    static void Send(QTcpSocket *ASocket, const FakeHttpReply &AReply)
    {
        if (AReply.Drop) {
            // Closes at once and discards pending data, so the client sees a lost connection and
            // no HTTP answer.
            ASocket->abort();
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(AReply.Status) + ' ' + Reason(AReply.Status) + "\r\n";
        if (!AReply.ContentType.isEmpty())
            head += "Content-Type: " + AReply.ContentType + "\r\n";
        for (const auto &[name, value] : AReply.Headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(AReply.Body.size()) + "\r\nConnection: close\r\n\r\n";
        ASocket->write(head + AReply.Body);
        // Closes only after the pending bytes are written; abort() here would cut the reply off.
        ASocket->disconnectFromHost();
    }

    static QByteArray Reason(int AStatus)
    {
        switch (AStatus) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    QThread FThread;
    QElapsedTimer FClock;
    int FInFlight = 0; // on FThread only
    QTcpServer *FServer = nullptr; // lives on FThread
    quint16 FPort = 0;
    // Separate from the handler's mutex, so a running handler may call Requests() without blocking
    // itself.
    mutable std::mutex FRecordMutex;
    std::mutex FHandlerMutex;
    Handler FHandler;
    QList<FakeHttpRequest> FRequests;
};
