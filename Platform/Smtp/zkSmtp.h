#pragma once

// One HTML message through an SMTP server over implicit TLS (libcurl): the message
// is composed here (headers, windows-1251 body in Base64), the sender only logs in
// and hands it over. Certificates are always checked, chain and host name.

#include "Platform/Exception.h"
#include "Platform/zkProgress.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// A failed connection, TLS handshake, refused certificate, refused address or a server
// that stopped answering; the message gives libcurl's reason.
ZK_DECLARE_EXCEPTION(ESmtpError, Exception)

struct TSmtpServer
{
    QString Host;
    int Port = 465;
    // Login name and envelope sender.
    QString User;
    QString Password;
    // TLS 1.2 at most (the older servers this switch is for); the floor stays the TLS library's.
    bool PassThrough = false;
    // Empty: the system's trusted certificates.
    QString CaBundle;
    // A connection, a command or the upload that makes no progress for this long ends the send.
    int StallSeconds = 60;
};

struct TMailMessage
{
    QString FromAddress;
    QString FromName;
    QStringList Recipients;
    QString Subject;
    QString HtmlBody;
    // Invalid: now.
    QDateTime Date;
};

enum class TSmtpResult { Sent, LoginRefused };

// "a@x;b@y, c@z": the addresses between ";" and ",", trimmed, empty ones left out.
QStringList SplitRecipients(const QString &AText);
// The address itself: the text inside "<...>" when given so, else the text.
QString MailboxAddress(const QString &AText);
// Raises ESmtpError for an empty address or one holding a control character.
void CheckMailAddress(const QString &AAddress);

// Characters the code page cannot hold become numeric character references ("&#8381;");
// the result is the page in windows-1251 bytes.
QByteArray HtmlToWindows1251(const QString &AHtml);
// An RFC 2047 header text: line breaks become blanks, the text UTF-8 Base64 encoded
// words, folded between them.
QByteArray EncodeHeaderText(const QString &AText);
// The whole message, CRLF line ends; raises ESmtpError for a bad address.
QByteArray ComposeHtmlMail(const TMailMessage &AMessage);

// Connects, logs in (AUTH LOGIN) and sends; a refused login is LoginRefused, every other
// failure raises ESmtpError. ACheck is called as the send goes (bytes uploaded of the
// message's size); what it throws ends the send, before the message is complete, and
// is thrown again from here.
TSmtpResult SendSmtpMail(const TSmtpServer &AServer, const TMailMessage &AMessage,
                         const TProgressCallback &ACheck = {});

// The certificates trusted when a server names none (tests point it at their own).
void SetDefaultSmtpCaBundle(const QString &AFileName);
QString DefaultSmtpCaBundle();
