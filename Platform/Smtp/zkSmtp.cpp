/*
 * Builds an HTML mail and sends it over SMTP with libcurl, blocking until the transfer ends.
 * SendSmtpMail has ComposeHtmlMail check the addresses and build the complete message in memory,
 * then checks the server settings and runs one curl handle. During the run libcurl calls ReadBody
 * for message bytes and Progress for the state; both share one TTransfer and let the caller's
 * check stop the transfer. A refused login comes back as a result, other transfer failures as an
 * exception.
 */
#include "Platform/Smtp/zkSmtp.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>
#include <QUuid>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace {

constexpr int Base64Line = 76;
// An encoded word may be 75 characters long: "=?UTF-8?B?" and "?=" leave 63 for Base64,
// so 45 bytes of text at most.
constexpr int EncodedWordBytes = 45;

QMutex CaBundleLock;
QString CaBundleFile;

QByteArray WrapBase64(const QByteArray &AData, const char *ALineEnd)
{
    const QByteArray encoded = AData.toBase64();
    QByteArray result;
    // Each full line adds a line end of two characters, and the last + 2 covers a shorter final
    // line: 100 bytes encode to 136 characters, written as lines of 76 and 60.
    result.reserve(encoded.size() + encoded.size() / Base64Line * 2 + 2);
    for (qsizetype i = 0; i < encoded.size(); i += Base64Line) {
        result += encoded.mid(i, Base64Line);
        result += ALineEnd;
    }
    return result;
}

const QHash<char32_t, char> &Windows1251Bytes()
{
    static const QHash<char32_t, char> map = [] {
        QHash<char32_t, char> bytes;
        QByteArray upper;
        for (int b = 0x80; b < 0x100; ++b)
            upper.append(char(b));
        QStringDecoder decoder("windows-1251");
        const QString text = decoder(upper);
        // The positions pair bytes with characters only if each byte gave exactly one. Otherwise
        // the map stays empty, and HtmlToWindows1251 writes every non-ASCII character as a numeric
        // reference.
        if (text.size() == upper.size())
            for (int i = 0; i < text.size(); ++i) {
                const char32_t c = text.at(i).unicode();
                // The code page's one hole decodes to a C1 control: no character of its own.
                if (c >= 0xA0)
                    bytes.insert(c, upper.at(i));
            }
        return bytes;
    }();
    return map;
}

QString OneLine(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return text;
}

QString MessageIdDomain(const QString &AAddress)
{
    const qsizetype at = AAddress.lastIndexOf(QLatin1Char('@'));
    const QString domain = at >= 0 ? AAddress.mid(at + 1) : QString();
    return domain.isEmpty() ? QStringLiteral("localhost") : domain;
}

void EnsureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one transfer share.
struct TTransfer
{
    QByteArray Data;
    qsizetype Sent = 0;
    const TProgressCallback *Check = nullptr;
    // An exception must not pass through the C frames of libcurl. It is kept here, makes the
    // callbacks ask for an abort, and is rethrown by SendSmtpMail after curl_easy_perform returns.
    std::exception_ptr Stopped;

    bool RunCheck(qint64 ADone)
    {
        if (Stopped)
            return false;
        if (Check && *Check)
            try {
                (*Check)(ADone, Data.size());
            } catch (...) {
                Stopped = std::current_exception();
                return false;
            }
        return true;
    }
};

size_t ReadBody(char *ABuffer, size_t ASize, size_t ACount, void *AUser)
{
    auto *transfer = static_cast<TTransfer *>(AUser);
    if (!transfer->RunCheck(transfer->Sent))
        return CURL_READFUNC_ABORT;
    const qsizetype room = qsizetype(ASize * ACount);
    // Sent never passes Data.size(). With 20000 bytes and room for 16384, the calls copy 16384 and
    // then 3616; a further call returns 0, which libcurl takes as the end of the data.
    const qsizetype n = std::min(room, transfer->Data.size() - transfer->Sent);
    memcpy(ABuffer, transfer->Data.constData() + transfer->Sent, size_t(n));
    transfer->Sent += n;
    return size_t(n);
}

int Progress(void *AUser, curl_off_t, curl_off_t, curl_off_t, curl_off_t AUploaded)
{
    auto *transfer = static_cast<TTransfer *>(AUser);
    // A non-zero result makes libcurl abort. It also calls this while no data moves, so the check
    // can end a wait for the server.
    return transfer->RunCheck(qint64(AUploaded)) ? 0 : 1;
}

struct TCurlFree
{
    void operator()(CURL *AHandle) const { curl_easy_cleanup(AHandle); }
    void operator()(curl_slist *AList) const { curl_slist_free_all(AList); }
};

// The reason without the secret, should a library text ever echo it.
QString Scrubbed(QString AText, const QString &APassword)
{
    // The guard matters because replacing an empty text would put the mask between all characters.
    // The Base64 form is masked too, as AUTH LOGIN sends the password that way.
    if (!APassword.isEmpty()) {
        AText.replace(APassword, QLatin1String("***"));
        AText.replace(QString::fromLatin1(APassword.toUtf8().toBase64()), QLatin1String("***"));
    }
    return AText;
}

} // namespace

QStringList SplitRecipients(const QString &AText)
{
    QStringList result;
    QString item;
    const auto flush = [&] {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            result << trimmed;
        item.clear();
    };
    for (const QChar c : AText) {
        if (c == QLatin1Char(';') || c == QLatin1Char(','))
            flush();
        else
            item += c;
    }
    // No separator follows the last item, so it needs its own flush. "a; ,b" gives "a" and "b".
    flush();
    return result;
}

QString MailboxAddress(const QString &AText)
{
    // The last brackets count, so a display name may hold "<" itself. "Name <box>" gives "box";
    // without a closing bracket after the opening one the whole text is taken, and "<>" gives an
    // empty address.
    const qsizetype open = AText.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = AText.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open)
        return AText.mid(open + 1, close - open - 1).trimmed();
    return AText.trimmed();
}

void CheckMailAddress(const QString &AAddress)
{
    if (AAddress.isEmpty())
        throw ESmtpError(QStringLiteral("An e-mail address is empty"));
    // A line break here could start a header line or an SMTP command of its own. Only control
    // characters are looked for; the form of the address is not checked.
    for (const QChar c : AAddress)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            throw ESmtpError(QStringLiteral("The e-mail address \"%1\" holds a control character")
                                 .arg(OneLine(AAddress).remove(QChar(0x7F))));
}

QByteArray HtmlToWindows1251(const QString &AHtml)
{
    const QHash<char32_t, char> &bytes = Windows1251Bytes();
    QByteArray result;
    result.reserve(AHtml.size());
    // Works on code points, so a surrogate pair becomes one reference: U+1F600 is written as
    // "&#128512;", while U+0410 is the single byte 0xC0.
    for (const char32_t c : AHtml.toUcs4()) {
        if (c < 0x80)
            result.append(char(c));
        else if (const auto it = bytes.constFind(c); it != bytes.constEnd())
            result.append(it.value());
        else
            result += "&#" + QByteArray::number(quint32(c)) + ';';
    }
    return result;
}

QByteArray EncodeHeaderText(const QString &AText)
{
    const QString text = OneLine(AText);
    QByteArray result;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    // Whole characters per word: a word never splits the bytes of one.
    for (const char32_t c : text.toUcs4()) {
        const QByteArray bytes = QString::fromUcs4(&c, 1).toUtf8();
        // 45 bytes make 60 Base64 characters, 72 with the frame. Thirty two-byte letters split
        // into 22 (44 bytes) and 8, since a 23rd would reach 46.
        if (chunk.size() + bytes.size() > EncodedWordBytes)
            flush();
        chunk += bytes;
    }
    flush();
    return result;
}

QByteArray ComposeHtmlMail(const TMailMessage &AMessage)
{
    CheckMailAddress(AMessage.FromAddress);
    QStringList to;
    for (const QString &recipient : AMessage.Recipients) {
        // The whole item: a line break around the address would still reach the header.
        CheckMailAddress(recipient);
        const QString address = MailboxAddress(recipient);
        // Checked again because the text inside the brackets may be empty even though the item is
        // not.
        CheckMailAddress(address);
        to << address;
    }
    if (to.isEmpty())
        throw ESmtpError(QStringLiteral("The message has no recipients"));
    const QDateTime date = AMessage.Date.isValid() ? AMessage.Date : QDateTime::currentDateTime();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    QByteArray message;
    message += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    message += "Message-ID: <" + id.toLatin1() + '@' + MessageIdDomain(AMessage.FromAddress).toUtf8() + ">\r\n";
    message += "From: ";
    if (!AMessage.FromName.isEmpty())
        message += EncodeHeaderText(AMessage.FromName) + ' ';
    message += '<' + AMessage.FromAddress.toUtf8() + ">\r\n";
    message += "To: " + to.join(QLatin1String(", ")).toUtf8() + "\r\n";
    message += "Subject: " + EncodeHeaderText(AMessage.Subject) + "\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/html; charset=windows-1251\r\n";
    message += "Content-Transfer-Encoding: base64\r\n";
    message += "\r\n";
    message += WrapBase64(HtmlToWindows1251(AMessage.HtmlBody), "\r\n");
    return message;
}

TSmtpResult SendSmtpMail(const TSmtpServer &AServer, const TMailMessage &AMessage, const TProgressCallback &ACheck)
{
    // Every address is checked before anything goes out.
    TTransfer transfer;
    transfer.Data = ComposeHtmlMail(AMessage);
    transfer.Check = &ACheck;
    CheckMailAddress(AServer.User);
    if (AServer.Host.isEmpty())
        throw ESmtpError(QStringLiteral("No SMTP server is set"));
    if (AServer.Port <= 0 || AServer.Port > 65535)
        throw ESmtpError(QStringLiteral("The SMTP port %1 is not valid").arg(AServer.Port));
    // The host is spliced into a URL, where "/", "?" or "#" would end the host part and "@" would
    // turn the text before it into a user name.
    for (const QChar c : AServer.Host)
        if (c.unicode() <= 0x20 || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('?') ||
            c == QLatin1Char('#'))
            throw ESmtpError(QStringLiteral("The SMTP server name \"%1\" is not valid").arg(OneLine(AServer.Host)));

    EnsureCurl();
    std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
    if (!curl)
        throw ESmtpError(QStringLiteral("The e-mail library could not start"));
    CURL *h = curl.get();

    std::unique_ptr<curl_slist, TCurlFree> recipients;
    for (const QString &recipient : AMessage.Recipients) {
        const QByteArray address = MailboxAddress(recipient).toUtf8();
        curl_slist *appended = curl_slist_append(recipients.get(), address.constData());
        if (!appended)
            throw ESmtpError(QStringLiteral("Out of memory"));
        // The returned head leads the same chain, so the old pointer is released before reset,
        // which would otherwise free nodes still in use. On failure the old list is untouched and
        // still owned here.
        recipients.release();
        recipients.reset(appended);
    }

    // Both variants speak TLS from the first byte.
    const QString host = AServer.Host.contains(QLatin1Char(':')) && !AServer.Host.startsWith(QLatin1Char('['))
        ? QLatin1Char('[') + AServer.Host + QLatin1Char(']')
        : AServer.Host;
    const QByteArray url = QStringLiteral("smtps://%1:%2").arg(host).arg(AServer.Port).toUtf8();
    const QByteArray user = AServer.User.toUtf8();
    const QByteArray password = AServer.Password.toUtf8();
    const QByteArray from = ('<' + MailboxAddress(AMessage.FromAddress) + '>').toUtf8();
    QString caBundle = AServer.CaBundle.isEmpty() ? DefaultSmtpCaBundle() : AServer.CaBundle;
    const QByteArray caFile = caBundle.toLocal8Bit();
    // libcurl keeps only the address of this buffer, as it does for the recipient list and the
    // transfer, so all three must live until curl_easy_perform returns.
    char reason[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtps");
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // The peer check covers the certificate chain; 2 also requires the certificate to match the
    // host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // Without an explicit floor the TLS library's own minimum holds.
    curl_easy_setopt(h, CURLOPT_SSLVERSION,
                     AServer.PassThrough ? long(CURL_SSLVERSION_DEFAULT) | long(CURL_SSLVERSION_MAX_TLSv1_2)
                                         : long(CURL_SSLVERSION_DEFAULT));
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    // LOGIN only encodes the password in Base64, so its secrecy rests on the TLS connection.
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(transfer.Data.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
    // libcurl calls Progress only when this is switched off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // At least 1, since 0 would select the default connect time-out and switch the low-speed check
    // off. The limits concern waiting, not total time: a slow transfer goes on while it averages a
    // byte a second.
    const long stall = std::max(1, AServer.StallSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, stall);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);

    const CURLcode code = curl_easy_perform(h);
    // Looked at first, because an abort by the check would otherwise appear as an ordinary
    // transfer error.
    if (transfer.Stopped)
        std::rethrow_exception(transfer.Stopped);
    if (code == CURLE_OK)
        return TSmtpResult::Sent;
    if (code == CURLE_LOGIN_DENIED)
        return TSmtpResult::LoginRefused;
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (reason[0] != '\0')
        text += QStringLiteral(": ") + QString::fromUtf8(reason).trimmed();
    throw ESmtpError(Scrubbed(
        QStringLiteral("E-mail to %1:%2 failed: %3").arg(AServer.Host).arg(AServer.Port).arg(text), AServer.Password));
}

void SetDefaultSmtpCaBundle(const QString &AFileName)
{
    QMutexLocker lock(&CaBundleLock);
    CaBundleFile = AFileName;
}

QString DefaultSmtpCaBundle()
{
    // The copy is taken under the lock. A send reads it once at most, so a later change affects
    // only later sends.
    QMutexLocker lock(&CaBundleLock);
    return CaBundleFile;
}
