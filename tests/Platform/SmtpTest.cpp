// The e-mail message as composed and its send over implicit TLS to a sink on 127.0.0.1.

#include "FakeSmtpServer.h"
#include "Platform/Smtp/zkSmtp.h"
#include "TestFiles.h"

#include <QSslSocket>
#include <QStringDecoder>

#include <gtest/gtest.h>

namespace {

// The login name doubles as the sender address: Message() takes it as FromAddress and Server() as
// User, so a delivered message's From must equal it.
const QByteArray User = "reports@x.test";
const QByteArray Password = "s3cret-Pa55";

// Cert("selfsigned") gives the fixture tls/selfsigned.crt. A sink needs the certificate and the
// key of the same name, so pass one name to both Cert() and Key().
QString Cert(const char *AName)
{
    return FixturePath(QStringLiteral("tls/%1.crt").arg(QLatin1String(AName)));
}
QString Key(const char *AName)
{
    return FixturePath(QStringLiteral("tls/%1.key").arg(QLatin1String(AName)));
}

// Headers and the decoded body of a composed message.
struct TParsed
{
    QList<QByteArray> Headers;
    QByteArray Body;

    // Gives the value of the first header with this name, matched case-sensitively with its ": ",
    // or a null array when there is none. Mail header names ignore case, so this also pins the
    // spelling that the composer writes.
    QByteArray Header(const QByteArray &AName) const
    {
        for (const QByteArray &h : Headers)
            if (h.startsWith(AName + ": "))
                return h.mid(AName.size() + 2);
        return {};
    }
};

// Expects CRLF line ends and a blank line between headers and body. The split at LF leaves a CR on
// each header line, which is cut off before the line is judged.
TParsed Parse(const QByteArray &AMessage)
{
    TParsed parsed;
    const qsizetype end = AMessage.indexOf("\r\n\r\n");
    for (const QByteArray &line : AMessage.left(end).split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        // A line starting with a blank continues the header above it. The blank is kept, so two
        // folded encoded words stay apart and DecodeWords() can split them again.
        if (l.startsWith(' ') && !parsed.Headers.isEmpty())
            parsed.Headers.last() += l;
        else
            parsed.Headers << l;
    }
    // The 4 skips the CRLF CRLF itself. fromBase64 ignores characters outside its alphabet, so the
    // line breaks in the body need no removal.
    parsed.Body = QByteArray::fromBase64(AMessage.mid(end + 4));
    return parsed;
}

// The text of a header made of encoded words.
QString DecodeWords(const QByteArray &AText)
{
    // The bytes of all words are joined before they are decoded, so a character whose UTF-8 bytes
    // fall into two words still comes out whole.
    QByteArray utf8;
    for (QByteArray word : AText.split(' ')) {
        word = word.trimmed();
        if (word.isEmpty())
            continue;
        EXPECT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) << word.constData();
        // RFC 2047 allows an encoded word 75 characters at most, its delimiters included.
        EXPECT_LE(word.size(), 75);
        // The opening "=?UTF-8?B?" has 10 characters and the closing "?=" has 2, hence 12 less
        // than the word's length.
        utf8 += QByteArray::fromBase64(word.mid(10, word.size() - 12));
    }
    return QString::fromUtf8(utf8);
}

// A complete message that can be sent as it is. Tests change single fields afterwards, so a
// failure points to the field they changed.
TMailMessage Message(const QString &ABody = QStringLiteral("<b>Отчёт</b>"))
{
    TMailMessage m;
    m.FromAddress = QString::fromLatin1(User);
    m.FromName = QStringLiteral("Talvex Reports");
    m.Recipients = {QStringLiteral("a@x.test"), QStringLiteral("b@y.test")};
    m.Subject = QStringLiteral("Sales Bad");
    m.HtmlBody = ABody;
    return m;
}

// Points the client at the sink's own port. APassword can differ from the one the sink was given,
// which is how a refused login is produced; ACaBundle is the path of the certificates to trust.
TSmtpServer Server(const FakeSmtpServer &ASink, const QString &ACaBundle, const QByteArray &APassword = Password)
{
    TSmtpServer s;
    s.Host = QStringLiteral("127.0.0.1");
    s.Port = ASink.Port();
    s.User = QString::fromLatin1(User);
    s.Password = QString::fromLatin1(APassword);
    s.CaBundle = ACaBundle;
    return s;
}

// Without a TLS backend no handshake can succeed, so the tests that really connect skip themselves
// instead of failing.
bool HaveTls()
{
    return QSslSocket::supportsSsl();
}

} // namespace

TEST(MailText, RecipientsSplitAtSemicolonsAndCommas)
{
    // In the second case the blanks around the addresses go, and so do the empty pieces between
    // ";;" and after the last ";", which leaves three addresses. Separators alone give an empty
    // list.
    const struct
    {
        const char *Text;
        QStringList Expected;
    } cases[] = {
        {"a@x.test;b@y.test", {"a@x.test", "b@y.test"}},
        {" a@x.test , b@y.test;; c@z.test ;", {"a@x.test", "b@y.test", "c@z.test"}},
        {"", {}},
        {" ; , ", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitRecipients(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
    EXPECT_EQ(MailboxAddress(QStringLiteral("Ann Lee <ann@x.test>")), QStringLiteral("ann@x.test"));
}

// The references are decimal code points: "₽" is U+20BD, so &#8381;. The emoji takes two UTF-16
// units but must give one reference, &#128512;, not one for each surrogate. Markup such as &amp;
// passes unchanged and is not escaped again.
TEST(MailText, CharactersOutsideTheCodePageBecomeReferences)
{
    QStringDecoder decode("windows-1251");
    const struct
    {
        QString Html;
        QByteArray Expected;
    } cases[] = {
        {QStringLiteral("<p>a&amp;b</p>"), "<p>a&amp;b</p>"},
        {QStringLiteral("₽ ▲ ▼"), "&#8381; &#9650; &#9660;"},
        {QStringLiteral("ä 数 😀"), "&#228; &#25968; &#128512;"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HtmlToWindows1251(c.Html), c.Expected) << c.Html.toStdString();
    // Cyrillic, "№" and the quotes the code page holds travel as its own bytes.
    const QString russian = QStringLiteral("Продажи №5 «Ёлка»");
    const QByteArray bytes = HtmlToWindows1251(russian);
    // One byte for each character proves that no reference was used, as a single one would make
    // the result longer than the source.
    EXPECT_EQ(bytes.size(), russian.size());
    EXPECT_EQ(QString(decode(bytes)), russian);
}

TEST(MailText, HeaderTextsAreEncodedWordsOnOneLogicalLine)
{
    const QString cases[] = {
        QStringLiteral("Talvex Reports"),
        QStringLiteral("Sales\r\nBcc: victim@x.test"),
        QStringLiteral("Line\nbreak\rhere"),
        QStringLiteral("Продажи за декабрь — очень длинный заголовок отчёта, который нужно сложить"),
    };
    for (const QString &text : cases) {
        const QByteArray encoded = EncodeHeaderText(text);
        // Folding is CRLF followed by a blank; no other line break gets through.
        QByteArray unfolded = encoded;
        // Once the folds are taken out, a CR or LF that is left would begin a header line of its
        // own, so none may remain.
        unfolded.replace("\r\n ", " ");
        EXPECT_FALSE(unfolded.contains('\r') || unfolded.contains('\n')) << encoded.constData();
        // CRLF is replaced before the single characters, so the pair becomes one blank:
        // "Sales\r\nBcc" turns into "Sales Bcc", not into a text with two blanks.
        QString expected = text;
        expected.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
        expected.replace(QLatin1Char('\n'), QLatin1Char(' '));
        EXPECT_EQ(DecodeWords(unfolded), expected);
    }
}

// Takes a composed message apart without sending it. Its body lines are split at LF only, so the
// limit of 77 there is 76 characters plus the CR.
TEST(MailText, TheMessageCarriesItsHeadersAndABase64Windows1251Body)
{
    TMailMessage m = Message(QStringLiteral("<p>Продажи ₽ ä</p>"));
    m.Subject = QStringLiteral("Deals\nBcc: x@evil.test");
    // A fixed time in UTC makes the Date header comparable as a whole, offset included.
    m.Date = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC);
    const QByteArray composed = ComposeHtmlMail(m);
    const TParsed parsed = Parse(composed);

    EXPECT_EQ(parsed.Header("Date"), "05 Mar 2024 10:20:30 +0000");
    EXPECT_TRUE(parsed.Header("Message-ID").startsWith('<'));
    EXPECT_TRUE(parsed.Header("Message-ID").endsWith("@x.test>"));
    EXPECT_EQ(parsed.Header("To"), "a@x.test, b@y.test");
    EXPECT_EQ(parsed.Header("Content-Type"), "text/html; charset=windows-1251");
    EXPECT_EQ(parsed.Header("Content-Transfer-Encoding"), "base64");
    const QByteArray from = parsed.Header("From");
    EXPECT_TRUE(from.endsWith(" <reports@x.test>")) << from.constData();
    EXPECT_EQ(DecodeWords(from.chopped(int(sizeof(" <reports@x.test>") - 1))), QStringLiteral("Talvex Reports"));
    EXPECT_EQ(DecodeWords(parsed.Header("Subject")), QStringLiteral("Deals Bcc: x@evil.test"));
    // The subject's line break made no header of its own.
    for (const QByteArray &h : parsed.Headers)
        EXPECT_FALSE(h.startsWith("Bcc")) << h.constData();
    QStringDecoder decode("windows-1251");
    EXPECT_EQ(QString(decode(parsed.Body)), QStringLiteral("<p>Продажи &#8381; &#228;</p>"));
    // Body lines of 76 characters at most.
    for (const QByteArray &line : composed.mid(composed.indexOf("\r\n\r\n") + 4).split('\n'))
        EXPECT_LE(line.size(), 77);
}

// Needs no TLS check, because no connection may be made. Each bad address is tried as recipient
// and as sender, six sends in all, and the sink must have counted no connection after them.
TEST(MailText, AnAddressWithAControlCharacterIsRefusedBeforeConnecting)
{
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, Cert("selfsigned"), Key("selfsigned"), User, Password);
    // The first address would add a command line of its own to the SMTP dialogue; the others hold
    // a tab and DEL (0x7f), which also count as control characters.
    const QString bad[] = {QStringLiteral("a@x.test\r\nRCPT TO:<b@y.test>"), QStringLiteral("a@x.test\t"),
                           QStringLiteral("a\x7f@x.test")};
    for (const QString &address : bad) {
        TMailMessage m = Message();
        m.Recipients = {address};
        EXPECT_THROW(SendSmtpMail(Server(sink, Cert("selfsigned")), m), ESmtpError);
        m = Message();
        m.FromAddress = address;
        EXPECT_THROW(SendSmtpMail(Server(sink, Cert("selfsigned")), m), ESmtpError);
    }
    EXPECT_EQ(sink.Connections(), 0);
}

TEST(SmtpSend, BothVariantsLogInAndDeliverToEveryRecipient)
{
    if (!HaveTls())
        GTEST_SKIP() << "no TLS backend";
    for (const bool passThrough : {false, true}) {
        SCOPED_TRACE(passThrough ? "PassThrough" : "negotiated");
        FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, Cert("selfsigned"), Key("selfsigned"), User, Password);
        TSmtpServer server = Server(sink, Cert("selfsigned"));
        server.PassThrough = passThrough;
        TMailMessage m = Message(QStringLiteral("<p>Выручка 5 ₽ ä</p>"));
        m.Recipients = SplitRecipients(QStringLiteral("a@x.test;b@y.test"));
        // Only shows that the callback is called during a send; how often depends on the transfer.
        int checks = 0;
        EXPECT_EQ(SendSmtpMail(server, m, [&checks](qint64, qint64) { ++checks; }), TSmtpResult::Sent);
        EXPECT_GT(checks, 0);

        const QList<FakeSmtpServer::TMessage> messages = sink.Messages();
        // Must be an ASSERT: the lines below read messages[0], which does not exist if nothing
        // arrived.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0].From, User);
        EXPECT_EQ(messages[0].Recipients, (QList<QByteArray>{"a@x.test", "b@y.test"}));
        const TParsed parsed = Parse(messages[0].Data);
        EXPECT_EQ(parsed.Header("Content-Type"), "text/html; charset=windows-1251");
        QStringDecoder decode("windows-1251");
        EXPECT_EQ(QString(decode(parsed.Body)), QStringLiteral("<p>Выручка 5 &#8381; &#228;</p>"));
        // Compares raw bytes, so the check does not depend on the decoder used above.
        EXPECT_TRUE(parsed.Body.contains("\xC2\xfb\xf0\xf3\xf7\xea\xe0")); // "Выручка" in windows-1251

        // One login per send, and by the LOGIN mechanism, even if the server offers others.
        int auths = 0;
        for (const QByteArray &command : sink.Commands())
            if (command.startsWith("AUTH")) {
                EXPECT_TRUE(command.startsWith("AUTH LOGIN")) << command.constData();
                ++auths;
            }
        EXPECT_EQ(auths, 1);
        // The switch caps the version at TLS 1.2; without it the highest both speak.
        EXPECT_EQ(sink.Protocols(), QList<QSsl::SslProtocol>{passThrough ? QSsl::TlsV1_2 : QSsl::TlsV1_3});
    }
}

// A refused login is a result, not an exception: the caller gets LoginRefused, while TLS errors
// and time-outs raise ESmtpError.
TEST(SmtpSend, AWrongPasswordIsARefusedLogin)
{
    if (!HaveTls())
        GTEST_SKIP() << "no TLS backend";
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, Cert("selfsigned"), Key("selfsigned"), User, Password);
    EXPECT_EQ(SendSmtpMail(Server(sink, Cert("selfsigned"), "wrong"), Message()), TSmtpResult::LoginRefused);
    EXPECT_TRUE(sink.Messages().isEmpty());
}

TEST(SmtpSend, TlsFailuresRaiseWithTheLibrarysReason)
{
    if (!HaveTls())
        GTEST_SKIP() << "no TLS backend";
    const struct
    {
        const char *What;
        FakeSmtpServer::TMode Mode;
        const char *ServerCert;
        const char *Trusted; // empty: the system's certificates
    } cases[] = {
        {"a certificate nobody trusts", FakeSmtpServer::TMode::ImplicitTls, "selfsigned", ""},
        {"a trusted certificate of another host", FakeSmtpServer::TMode::ImplicitTls, "othername", "othername"},
        {"a server that only offers STARTTLS", FakeSmtpServer::TMode::StartTlsOnly, "selfsigned", "selfsigned"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        FakeSmtpServer sink(c.Mode, Cert(c.ServerCert), Key(c.ServerCert), User, Password);
        const QString trusted = *c.Trusted ? Cert(c.Trusted) : QString();
        for (const bool passThrough : {false, true}) {
            TSmtpServer server = Server(sink, trusted);
            server.PassThrough = passThrough;
            try {
                SendSmtpMail(server, Message());
                ADD_FAILURE() << "sent";
            } catch (const ESmtpError &e) {
                // Error texts can end up in front of a user, so the password must not appear in
                // them.
                EXPECT_FALSE(e.Message().contains(QString::fromLatin1(Password)));
                // The wording comes from the TLS library and differs by failure, so one of three
                // words in either case is enough.
                const bool named = e.Message().contains(QLatin1String("SSL"), Qt::CaseInsensitive) ||
                    e.Message().contains(QLatin1String("certificate"), Qt::CaseInsensitive) ||
                    e.Message().contains(QLatin1String("TLS"), Qt::CaseInsensitive);
                EXPECT_TRUE(named) << e.Message().toStdString();
            }
        }
        EXPECT_TRUE(sink.Messages().isEmpty());
        // Shows that the error came from a real attempt and not from a check made before
        // connecting.
        EXPECT_GT(sink.Connections(), 0);
    }
}

TEST(SmtpSend, ACancelDuringTheSendLeavesNoMessage)
{
    if (!HaveTls())
        GTEST_SKIP() << "no TLS backend";
    FakeSmtpServer sink(FakeSmtpServer::TMode::ImplicitTls, Cert("selfsigned"), Key("selfsigned"), User, Password);
    // Unrelated to ESmtpError on purpose: the exception thrown in the callback must reach the
    // caller with its own type, not wrapped in a mail error.
    struct ECancelled
    {};
    // The display's Cancel, once the server waits for the message.
    const auto check = [&sink](qint64, qint64) {
        if (sink.DataStarted())
            throw ECancelled();
    };
    EXPECT_THROW(SendSmtpMail(Server(sink, Cert("selfsigned")), Message(), check), ECancelled);
    // Proves that the cancel came in the data phase; an earlier one would make the empty message
    // list prove nothing.
    EXPECT_TRUE(sink.DataStarted());
    // The sink must have finished with the connection before its messages are read, or one stored
    // late would go unnoticed.
    ASSERT_TRUE(sink.WaitIdle());
    EXPECT_TRUE(sink.Messages().isEmpty());
}

TEST(SmtpSend, AServerThatStopsAnsweringEndsWithATimeOut)
{
    if (!HaveTls())
        GTEST_SKIP() << "no TLS backend";
    FakeSmtpServer sink(FakeSmtpServer::TMode::SilentAfterGreeting, Cert("selfsigned"), Key("selfsigned"), User,
                        Password);
    TSmtpServer server = Server(sink, Cert("selfsigned"));
    // One second keeps the test short; the wait has to end by this limit, since the sink never
    // answers after its greeting.
    server.StallSeconds = 1;
    try {
        SendSmtpMail(server, Message());
        ADD_FAILURE() << "sent";
    } catch (const ESmtpError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("time"), Qt::CaseInsensitive)) << e.Message().toStdString();
    }
}
