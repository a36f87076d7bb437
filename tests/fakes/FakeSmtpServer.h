/*
 * Plays the server's side of a mail session with blocking socket calls on a single thread, one
 * connection at a time. Run accepts a connection and Serve answers it command by command, storing
 * under a mutex what the accessors later return as copies. Waits for connections and commands are
 * cut into slices of 50 ms so that the stop flag set by the destructor is noticed soon. A test
 * lets its client send, calls WaitIdle and then reads the records.
 */
#pragma once

// An SMTP sink on 127.0.0.1 (a free port) for the e-mail tests, on a thread of its own
// so that a sender blocking the test's thread is served. It speaks TLS from the first
// byte with the given certificate, or (StartTlsOnly) plain text that only offers
// STARTTLS. It takes AUTH LOGIN for one user and password and records the commands,
// the envelope and every message that was completed with ".".

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QString>
#include <QTcpServer>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class FakeSmtpServer
{
public:
    // ImplicitTls plays the whole session. StartTlsOnly stays in plain text and refuses the
    // upgrade when it is asked for. SilentAfterGreeting completes the TLS handshake and the
    // greeting and then leaves the client waiting, which exercises its timeout.
    enum class TMode { ImplicitTls, StartTlsOnly, SilentAfterGreeting };

    struct TMessage
    {
        QByteArray From;
        QList<QByteArray> Recipients;
        QByteArray Data; // without the final ".", dots unstuffed, CRLF line ends
    };

    FakeSmtpServer(TMode AMode, const QString &ACertFile, const QString &AKeyFile, QByteArray AUser,
                   QByteArray APassword)
        : FMode(AMode), FUser(std::move(AUser)), FPassword(std::move(APassword))
    {
        // Read before the thread starts, so Serve can use the bytes without a lock. A file that
        // cannot be opened leaves its array empty.
        QFile cert(ACertFile), key(AKeyFile);
        if (cert.open(QIODevice::ReadOnly))
            FCert = cert.readAll();
        if (key.open(QIODevice::ReadOnly))
            FKey = key.readAll();
        std::promise<quint16> port;
        std::future<quint16> listening = port.get_future();
        FThread = std::thread([this, &port] { Run(port); });
        // Blocks until Run has reported the port, so a client can connect as soon as the object
        // exists.
        FPort = listening.get();
    }

    ~FakeSmtpServer()
    {
        // Set before the join, since the loops on the thread end only on this flag or when the
        // client leaves.
        FStop = true;
        FThread.join();
    }

    quint16 Port() const { return FPort; }
    // Counted on acceptance, before the handshake, so a client that rejects the certificate counts
    // too.
    int Connections() const { return FConnections; }
    // Set once a DATA command came (before its reply is sent).
    bool DataStarted() const { return FDataStarted; }
    // Holds command lines only: message text and the separate answers to the login prompts are
    // read without being recorded.
    QList<QByteArray> Commands() const
    {
        std::lock_guard lock(FMutex);
        return FCommands;
    }
    // The TLS version of each encrypted connection.
    QList<QSsl::SslProtocol> Protocols() const
    {
        std::lock_guard lock(FMutex);
        return FProtocols;
    }
    QList<TMessage> Messages() const
    {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    // The last connection ended (the client closed it, or the sink gave up on it).
    bool WaitIdle(int AMs = 10000) const
    {
        for (int waited = 0; waited < AMs; waited += 10) {
            // The sink is also idle before the first client arrives, hence the check of the count.
            // Without any connection the result is false after AMs.
            if (FConnections > 0 && !FBusy)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Keeps the raw descriptors instead of letting QTcpServer build plain sockets, because Serve
    // needs a QSslSocket made from the descriptor.
    class TServer : public QTcpServer
    {
    public:
        QList<qintptr> Pending;

    protected:
        void incomingConnection(qintptr ADescriptor) override { Pending << ADescriptor; }
    };

    void Run(std::promise<quint16> &APort)
    {
        // Created here and not in the constructor, because Qt's sockets belong to the thread that
        // creates them.
        TServer server;
        server.listen(QHostAddress::LocalHost, 0);
        APort.set_value(server.serverPort());
        while (!FStop) {
            // Connections that arrive while another is served wait in Pending or in the system's
            // queue and are taken one after the other.
            if (server.Pending.isEmpty() && !server.waitForNewConnection(50))
                continue;
            if (server.Pending.isEmpty())
                continue;
            const qintptr descriptor = server.Pending.takeFirst();
            // Set before the count goes up. In the other order WaitIdle could see the first
            // connection counted and not yet busy, and return too early.
            FBusy = true;
            ++FConnections;
            Serve(descriptor);
            FBusy = false;
        }
    }

    void Serve(qintptr ADescriptor)
    {
        // A local object, so each return from this function closes the connection.
        QSslSocket socket;
        socket.setSocketDescriptor(ADescriptor);
        if (FMode != TMode::StartTlsOnly) {
            socket.setLocalCertificate(QSslCertificate(FCert));
            socket.setPrivateKey(QSslKey(FKey, QSsl::Rsa));
            // The client is not asked for a certificate of its own.
            socket.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket.startServerEncryption();
            // A failed handshake ends the connection before the greeting and adds no entry to
            // Protocols().
            if (!socket.waitForEncrypted(10000))
                return;
            std::lock_guard lock(FMutex);
            FProtocols << socket.sessionProtocol();
        }
        Send(socket, "220 sink.test ESMTP ready");
        if (FMode == TMode::SilentAfterGreeting) {
            // Reads and never answers, until the client gives up.
            while (!FStop && socket.state() == QAbstractSocket::ConnectedState)
                if (socket.waitForReadyRead(50))
                    socket.readAll();
            return;
        }
        TMessage message;
        bool loggedIn = false;
        for (;;) {
            QByteArray line;
            if (!ReadLine(socket, line))
                return;
            Record(line);
            // The first word in upper case, so "ehlo host" is handled as EHLO; a line without a
            // blank is the verb as a whole.
            const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
            if (verb == "EHLO" || verb == "HELO") {
                // "250-" announces a further line and "250 " ends the reply. The plain-text mode
                // offers no AUTH.
                if (FMode == TMode::StartTlsOnly)
                    Send(socket, "250-sink.test\r\n250 STARTTLS");
                else
                    Send(socket, "250-sink.test\r\n250 AUTH LOGIN PLAIN");
            } else if (verb == "STARTTLS") {
                Send(socket, "454 TLS not available in this sink");
            } else if (verb == "AUTH") {
                QList<QByteArray> words = line.split(' ');
                QByteArray user, password;
                // The user name may already stand in the command as its third word; otherwise it
                // is asked for with a 334 prompt like the password.
                if (words.size() >= 3)
                    user = QByteArray::fromBase64(words[2]);
                else {
                    Send(socket, "334 VXNlcm5hbWU6");
                    if (!ReadLine(socket, user))
                        return;
                    user = QByteArray::fromBase64(user);
                }
                Send(socket, "334 UGFzc3dvcmQ6");
                if (!ReadLine(socket, password))
                    return;
                password = QByteArray::fromBase64(password);
                // A failed login leaves the session open, so the client may try again on the same
                // connection.
                loggedIn = user == FUser && password == FPassword;
                Send(socket, loggedIn ? "235 2.7.0 Authentication successful" : "535 5.7.8 Authentication failed");
            } else if (verb == "MAIL") {
                if (!loggedIn) {
                    Send(socket, "530 5.7.0 Authentication required");
                    continue;
                }
                // Starts afresh, so the recipients of an earlier mail on this connection are not
                // carried over.
                message = TMessage();
                message.From = Angle(line);
                Send(socket, "250 OK");
            } else if (verb == "RCPT") {
                message.Recipients << Angle(line);
                Send(socket, "250 OK");
            } else if (verb == "DATA") {
                FDataStarted = true;
                Send(socket, "354 End data with <CR><LF>.<CR><LF>");
                for (;;) {
                    QByteArray data;
                    // A connection lost in the middle of the text returns here, and the unfinished
                    // message is not stored.
                    if (!ReadLine(socket, data))
                        return;
                    // Tested before the unstuffing. A text line "." is sent as ".." and stored as
                    // "."; with the steps swapped it would end the message.
                    if (data == ".")
                        break;
                    if (data.startsWith(".."))
                        data.remove(0, 1);
                    message.Data += data + "\r\n";
                }
                {
                    // Stored before the confirmation goes out, so a client that has its 250 finds
                    // the message in Messages(). The block releases the lock before the socket is
                    // written.
                    std::lock_guard lock(FMutex);
                    FMessages << message;
                }
                Send(socket, "250 OK queued");
            } else if (verb == "QUIT") {
                Send(socket, "221 Bye");
                socket.waitForBytesWritten(2000);
                return;
            } else {
                Send(socket, "502 Command not implemented");
            }
        }
    }

    static QByteArray Angle(const QByteArray &ALine)
    {
        // "MAIL FROM:<x> SIZE=5" gives "x". The empty sender "<>" and a line without brackets both
        // give an empty array.
        const qsizetype open = ALine.indexOf('<'), close = ALine.indexOf('>');
        return open >= 0 && close > open ? ALine.mid(open + 1, close - open - 1) : QByteArray();
    }

    void Record(const QByteArray &ALine)
    {
        std::lock_guard lock(FMutex);
        FCommands << ALine;
    }

    static void Send(QSslSocket &ASocket, const QByteArray &AReply)
    {
        ASocket.write(AReply + "\r\n");
        // This thread runs no event loop that would send the data later, so it is pushed out here.
        ASocket.flush();
        ASocket.waitForBytesWritten(2000);
    }

    // False when the client went or the sink stops.
    bool ReadLine(QSslSocket &ASocket, QByteArray &ALine)
    {
        while (!ASocket.canReadLine()) {
            if (FStop || ASocket.state() != QAbstractSocket::ConnectedState)
                return false;
            ASocket.waitForReadyRead(50);
            // The client may close right after its last line, so a complete line still in the
            // buffer is returned before the end is reported.
            if (ASocket.state() != QAbstractSocket::ConnectedState && !ASocket.canReadLine())
                return false;
        }
        ALine = ASocket.readLine();
        while (ALine.endsWith('\n') || ALine.endsWith('\r'))
            ALine.chop(1);
        return true;
    }

    const TMode FMode;
    const QByteArray FUser;
    const QByteArray FPassword;
    QByteArray FCert;
    QByteArray FKey;
    quint16 FPort = 0;
    // Empty at first and started in the constructor's body, when the members below are already
    // initialised.
    std::thread FThread;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FBusy{false};
    std::atomic<bool> FDataStarted{false};
    std::atomic<int> FConnections{0};
    // Guards the three lists below; the flags and the counter are atomic and read without it.
    mutable std::mutex FMutex;
    QList<QByteArray> FCommands;
    QList<TMessage> FMessages;
    QList<QSsl::SslProtocol> FProtocols;
};
