/*
 * Tests the blocking REST client from the request it builds to the response or exception the
 * caller gets. Most tests start a FakeRestServer with a handler, point a TRESTClient at it, call
 * Execute and compare what the server recorded with what was asked for. They cover encoding,
 * redirects, the bearer token, refused header text, timeouts, size limits, cancelling and TLS. Any
 * HTTP status counts as a response, while a request that gets no usable reply throws
 * ERESTException, or ELoadCancelled when the user cancels.
 */
#include "FakeRestServer.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Online/zkRest.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// One row of the request table: what the request is built from and what the server must then
// receive. Name also becomes part of the test's name, so it may hold only letters, digits and
// underscores.
struct RestCase
{
    const char *Name;
    TRESTRequestMethod Method;
    QString Resource;
    QList<TRESTRequestParameter> Params;
    QByteArray Body; // JSON body when not empty
    QByteArray ExpectedMethod;
    // Path and query exactly as sent, still percent-encoded.
    QByteArray ExpectedTarget;
    QByteArray ExpectedBody;
    // Empty when the request has no body.
    QByteArray ExpectedContentType;
};

// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of
// RestCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RestCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

// Such a field goes into the query or the form body, depending on the method and on whether the
// request has a body of its own. A pkQUERY field stays in the query even for a POST.
const TRESTRequestParameterKind GP = TRESTRequestParameterKind::pkGETorPOST;
const TRESTRequestParameterKind Q = TRESTRequestParameterKind::pkQUERY;

class RestRequests : public ::testing::TestWithParam<RestCase>
{};

TEST_P(RestRequests, GoOutAsBuilt)
{
    const RestCase &c = GetParam();
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, R"({"ok":true})"); });
    // The base ends in a slash and the resources start without one: "items" gives /api/items, and
    // an empty resource gives /api/ itself.
    TRESTClient client(server.BaseUrl() + "/api/");
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.SetMethod(c.Method);
    request.SetResource(c.Resource);
    for (const TRESTRequestParameter &p : c.Params)
        request.AddParameter(p.Name, p.Value, p.Kind);
    if (!c.Body.isEmpty())
        request.AddBody(QString::fromUtf8(c.Body));
    request.Execute();

    // Must stop the test on failure, as front() below is undefined for an empty list.
    ASSERT_EQ(server.RequestCount(), 1);
    const FakeHttpRequest sent = server.Requests().front();
    EXPECT_EQ(sent.Method, c.ExpectedMethod);
    EXPECT_EQ(sent.Target, c.ExpectedTarget);
    EXPECT_EQ(sent.Body, c.ExpectedBody);
    EXPECT_EQ(sent.Header("Content-Type"), c.ExpectedContentType);
    EXPECT_EQ(response.StatusCode(), 200);
    ASSERT_NE(response.JSONValue(), nullptr);
    EXPECT_EQ(response.JSONValue()->ToJson(), R"({"ok":true})");
}

// GET and DELETE put the fields in the query. A POST without a body makes a form of them, but with
// a JSON body they stay in the query, because the body is taken. In "a+b&c d" the plus becomes
// %2B, the ampersand %26 and the space %20, in the query as in the form. A resource that brings
// its own query is continued with & and not with a second question mark.
INSTANTIATE_TEST_SUITE_P(
    Rest, RestRequests,
    ::testing::Values(
        RestCase{"GetQueryValuesAreEncoded",
                 TRESTRequestMethod::rmGET,
                 "/items",
                 {{"q", "a+b&c d", GP}, {"name", QString::fromUtf8("Продажи"), GP}},
                 {},
                 "GET",
                 "/api/items?q=a%2Bb%26c%20d&name=%D0%9F%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B8",
                 "",
                 ""},
        RestCase{"ResourceWithItsOwnQuery",
                 TRESTRequestMethod::rmGET,
                 "sheet?fields=a.b",
                 {{"key", "1", GP}},
                 {},
                 "GET",
                 "/api/sheet?fields=a.b&key=1",
                 "",
                 ""},
        RestCase{"PostFieldsFormTheBody",
                 TRESTRequestMethod::rmPOST,
                 "token",
                 {{"client_id", "id 1", GP}, {"client_secret", "s+&=", GP}, {"v", "2", Q}},
                 {},
                 "POST",
                 "/api/token?v=2",
                 "client_id=id%201&client_secret=s%2B%26%3D",
                 "application/x-www-form-urlencoded"},
        RestCase{"PostJsonBodyKeepsFieldsInTheQuery",
                 TRESTRequestMethod::rmPOST,
                 "values:batchUpdate",
                 {{"alt", "json", GP}},
                 R"({"a":1})",
                 "POST",
                 "/api/values:batchUpdate?alt=json",
                 R"({"a":1})",
                 "application/json"},
        RestCase{"PutJson", TRESTRequestMethod::rmPUT, "x", {}, R"([1])", "PUT", "/api/x", "[1]", "application/json"},
        RestCase{
            "PatchJson", TRESTRequestMethod::rmPATCH, "x", {}, R"({})", "PATCH", "/api/x", "{}", "application/json"},
        RestCase{"Delete",
                 TRESTRequestMethod::rmDELETE,
                 "x/7",
                 {{"force", "1", GP}},
                 {},
                 "DELETE",
                 "/api/x/7?force=1",
                 "",
                 ""},
        RestCase{"EmptyResourceIsTheBase", TRESTRequestMethod::rmGET, "", {}, {}, "GET", "/api/", "", ""}),
    [](const ::testing::TestParamInfo<RestCase> &info) { return std::string(info.param.Name); });

TEST(Rest, HeadersAndTheBearerTokenGoWithTheRequest)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, "{}"); });
    TOAuth2Authenticator auth;
    TRESTClient client(server.BaseUrl());
    client.SetAuthenticator(&auth);
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.AddHeader("X-Trace", "t-1");
    request.Execute(); // no token yet: no Authorization header
    // The client holds a pointer to the authenticator and reads it for each request, so a new
    // token takes effect without setting the authenticator again.
    auth.AccessToken = "tok-1";
    request.Execute();

    const QList<FakeHttpRequest> sent = server.Requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].Header("X-Trace"), "t-1");
    EXPECT_TRUE(sent[0].Header("Authorization").isEmpty());
    EXPECT_EQ(sent[1].Header("Authorization"), "Bearer tok-1");
    EXPECT_TRUE(sent[1].Header("Accept-Encoding").contains("gzip")) << "compressed replies are asked for";
}

// A redirect may lead to another server: the token and any Authorization header
// stay with the scheme, host and port they were given for.
TEST(Rest, TheBearerTokenStaysWithItsOrigin)
{
    FakeRestServer other([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, R"({"at":"other"})"); });
    FakeRestServer origin;
    // /moved redirects within this server by a relative address, /away leads to the other one, and
    // /away-and-back goes there and returns to /here. All other paths end the chain with the name
    // of the server that answered.
    origin.SetHandler([&other](const FakeHttpRequest &r) {
        if (r.DecodedPath() == "/moved")
            return FakeHttpReply::Redirect("/here");
        if (r.DecodedPath() == "/away")
            return FakeHttpReply::Redirect((other.BaseUrl() + "/landing").toUtf8());
        if (r.DecodedPath() == "/away-and-back")
            return FakeHttpReply::Redirect((other.BaseUrl() + "/back").toUtf8());
        return FakeHttpReply::Json(200, R"({"at":"origin"})");
    });
    // Each handler needs the other server's address, so this one can be set only now that both
    // servers exist. It replaces the simple handler given above.
    other.SetHandler([&origin](const FakeHttpRequest &r) {
        if (r.DecodedPath() == "/back")
            return FakeHttpReply::Redirect((origin.BaseUrl() + "/here").toUtf8());
        return FakeHttpReply::Json(200, R"({"at":"other"})");
    });

    // One redirect chain and who may see the Authorization header on it. The counts include the
    // first request.
    struct Case
    {
        const char *Resource;
        bool ByAuthenticator; // else the caller's own Authorization header
        const char *RepliedBy;
        int OriginRequests;
        bool SecondAtOriginHasIt;
        int OtherRequests;
    };
    // In away-and-back the origin gets the token, the other server does not, and the second
    // request to the origin does not either: once dropped, the token stays off for the rest of the
    // chain. For moved, which never leaves the origin, both requests carry it.
    const Case cases[]{{"moved", true, "origin", 2, true, 0},
                       {"away", true, "other", 1, false, 1},
                       {"away", false, "other", 1, false, 1},
                       {"away-and-back", true, "origin", 2, false, 1},
                       {"moved", false, "origin", 2, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Resource) + (c.ByAuthenticator ? " (token)" : " (header)"));
        // The servers are shared by all cases, so their records are cleared to make the counts
        // belong to this case.
        origin.ClearRequests();
        other.ClearRequests();
        TOAuth2Authenticator auth;
        auth.AccessToken = "tok-1";
        TRESTClient client(origin.BaseUrl());
        TRESTResponse response;
        TRESTRequest request(&client, &response);
        if (c.ByAuthenticator)
            client.SetAuthenticator(&auth);
        else
            request.AddHeader("Authorization", "Bearer tok-1");
        request.AddHeader("X-Trace", "t-1");
        request.SetResource(c.Resource);
        request.Execute();

        EXPECT_EQ(response.StatusCode(), 200);
        EXPECT_EQ(response.Content(), QStringLiteral(R"({"at":"%1"})").arg(c.RepliedBy));
        const QList<FakeHttpRequest> atOrigin = origin.Requests(), atOther = other.Requests();
        ASSERT_EQ(atOrigin.size(), c.OriginRequests);
        ASSERT_EQ(atOther.size(), c.OtherRequests);
        EXPECT_EQ(atOrigin[0].Header("Authorization"), "Bearer tok-1");
        // Only the chains that come back to the origin, or never leave it, have a second request
        // there.
        if (atOrigin.size() > 1)
            EXPECT_EQ(atOrigin[1].Header("Authorization").isEmpty(), !c.SecondAtOriginHasIt);
        for (const FakeHttpRequest &r : atOther) {
            EXPECT_TRUE(r.Header("Authorization").isEmpty()) << r.Header("Authorization").toStdString();
            EXPECT_EQ(r.Header("X-Trace"), "t-1") << "other headers go along";
        }
    }
}

// Following a redirect by hand must keep what the HTTP rules say of the method.
TEST(Rest, RedirectsKeepOrChangeTheMethodAsHttpSays)
{
    FakeRestServer other([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, "{}"); });
    // The handler captures this by reference, so each case sets it before its request goes out.
    int status = 0;
    FakeRestServer origin([&](const FakeHttpRequest &r) {
        if (r.DecodedPath() == "/loop")
            return FakeHttpReply::Redirect("/loop");
        if (r.DecodedPath() == "/insecure")
            return FakeHttpReply::Redirect("ftp://127.0.0.1/x");
        // Redirect supplies the Location header, and the status is then replaced by the one under
        // test.
        FakeHttpReply reply = FakeHttpReply::Redirect((other.BaseUrl() + "/to").toUtf8());
        reply.Status = status;
        return reply;
    });
    struct Case
    {
        int Status;
        TRESTRequestMethod Method;
        QByteArray SentMethod;
        QByteArray SentBody;
    };
    // 301 and 302 turn a POST into a GET and 303 does so with a PUT, each losing the body. 307 and
    // 308 repeat the method and the body unchanged.
    const Case cases[]{
        {301, TRESTRequestMethod::rmPOST, "GET", ""},       {302, TRESTRequestMethod::rmPOST, "GET", ""},
        {303, TRESTRequestMethod::rmPUT, "GET", ""},        {307, TRESTRequestMethod::rmPOST, "POST", "[1]"},
        {308, TRESTRequestMethod::rmPATCH, "PATCH", "[1]"}, {302, TRESTRequestMethod::rmGET, "GET", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Status);
        other.ClearRequests();
        status = c.Status;
        TRESTClient client(origin.BaseUrl());
        TRESTResponse response;
        TRESTRequest request(&client, &response);
        request.SetMethod(c.Method);
        request.SetResource("from");
        if (c.Method != TRESTRequestMethod::rmGET)
            request.AddBody("[1]");
        request.Execute();
        EXPECT_EQ(response.StatusCode(), 200);
        ASSERT_EQ(other.RequestCount(), 1);
        const FakeHttpRequest sent = other.Requests().front();
        EXPECT_EQ(sent.Method, c.SentMethod);
        EXPECT_EQ(sent.Body, c.SentBody);
        // Content-Type must go when the body goes, or the GET would describe content it does not
        // have.
        EXPECT_EQ(sent.Header("Content-Type").isEmpty(), c.SentBody.isEmpty());
    }

    TRESTClient client(origin.BaseUrl());
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    // A redirect that is not followed is the response.
    for (const char *resource : {"loop", "insecure"}) {
        // /loop redirects to itself without end and /insecure leads to a scheme other than HTTP.
        // The bound of 51 below is the first request and at most 50 followed redirects.
        origin.ClearRequests();
        request.SetResource(resource);
        request.Execute();
        EXPECT_EQ(response.StatusCode(), 302) << resource;
        EXPECT_LE(origin.RequestCount(), 51) << resource;
    }
}

// A CR or LF in a header would end it and start a header of the sender's
// choosing: such a value is refused before anything is sent.
TEST(Rest, NoControlCharacterGetsIntoAHeader)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, "{}"); });
    // An empty Token, or an empty HeaderName and HeaderValue together, means that the row does not
    // use that part.
    struct Case
    {
        const char *Name;
        QString Token;
        QString HeaderName;
        QString HeaderValue;
        bool Refused;
    };
    // If this got through, the server would see a separate X-Injected header, which the last check
    // of the loop looks for.
    const QString injected = "AT\r\nX-Injected: yes";
    // The NUL is added as a QChar because a plain string literal would end there. A tab is refused
    // in a token but allowed in a header value, and a letter outside ASCII such as ü is no control
    // character.
    const Case cases[]{{"token with CR LF", injected, "", "", true},
                       {"token with LF", "AT\nX-Injected: yes", "", "", true},
                       {"token with NUL", QString("AT") + QChar(0) + "x", "", "", true},
                       {"token with a tab", "AT\tx", "", "", true},
                       {"value with CR LF", "", "X-Trace", injected, true},
                       {"value with CR", "", "X-Trace", "a\rb", true},
                       {"value with DEL", "", "X-Trace", "a\x7f", true},
                       {"value with a C1 control", "", "X-Trace", QString("a") + QChar(0x85), true},
                       {"name with CR LF", "", "X-Trace\r\nX-Injected", "v-9", true},
                       {"name with a colon", "", "X-Injected: yes\r\nX", "v-9", true},
                       {"empty name", "", "", "v-9", true},
                       {"value with a tab", "", "X-Trace", "a\tb", false},
                       {"plain token", "tok-1", "X-Trace", QString::fromUtf8("t-1 ü"), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        server.ClearRequests();
        TOAuth2Authenticator auth;
        auth.AccessToken = c.Token;
        TRESTClient client(server.BaseUrl());
        client.SetAuthenticator(&auth);
        TRESTResponse response;
        TRESTRequest request(&client, &response);
        // Either part is enough, so that the row with an empty name and a value still reaches
        // AddHeader.
        const bool hasHeader = !c.HeaderName.isEmpty() || !c.HeaderValue.isEmpty();
        if (!c.Refused) {
            if (hasHeader)
                request.AddHeader(c.HeaderName, c.HeaderValue);
            request.Execute();
            ASSERT_EQ(server.RequestCount(), 1);
            const FakeHttpRequest sent = server.Requests().front();
            // A row without a token must send no Authorization header, which reads as empty here.
            // The "Bearer " prefix is not added to an empty token.
            EXPECT_EQ(sent.Header("Authorization"), c.Token.isEmpty() ? "" : "Bearer " + c.Token.toUtf8());
            EXPECT_EQ(sent.Header("X-Trace"), c.HeaderValue.toUtf8());
            continue;
        }
        // Refused when it is taken...
        if (hasHeader) {
            try {
                // A bad header is refused when it is added, and the message must not repeat the
                // value, which may be a secret.
                request.AddHeader(c.HeaderName, c.HeaderValue);
                ADD_FAILURE() << "the header was taken";
            } catch (const ERESTException &e) {
                EXPECT_TRUE(e.Message().contains("header")) << e.Message().toStdString();
                EXPECT_FALSE(e.Message().contains(c.HeaderValue)) << e.Message().toStdString();
            }
        }
        // ...and when a request is built from it all the same.
        try {
            // For a header row the bad header was never taken, so this request may go out without
            // it. Only a token row has to throw, since a token is not checked before the request
            // is built.
            request.Execute();
            if (!c.Token.isEmpty())
                ADD_FAILURE() << "the request was sent";
        } catch (const ERESTException &e) {
            EXPECT_TRUE(e.Message().contains("access token")) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains("control character")) << e.Message().toStdString();
            EXPECT_FALSE(e.Message().contains(c.Token)) << "the token is no part of the message";
        }
        if (!c.Token.isEmpty())
            EXPECT_EQ(server.RequestCount(), 0);
        // Looks at the header rows, whose request did reach the server. For token rows the list is
        // empty.
        for (const FakeHttpRequest &r : server.Requests())
            EXPECT_TRUE(r.Header("X-Injected").isEmpty());
    }
}

TEST(Rest, AnErrorStatusIsAResponseNotAnError)
{
    FakeRestServer server([](const FakeHttpRequest &) {
        FakeHttpReply reply = FakeHttpReply::Json(404, R"({"error":{"code":404}})");
        reply.Headers.append(qMakePair(QByteArray("X-Reason"), QByteArray("gone")));
        return reply;
    });
    TRESTClient client(server.BaseUrl());
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.Execute();
    // Execute returns normally on a 404, so callers have to look at the status or IsSuccess(). The
    // error body is still parsed.
    EXPECT_EQ(response.StatusCode(), 404);
    EXPECT_FALSE(response.IsSuccess());
    // Sent as X-Reason and asked for as x-reason: header names are looked up without regard to
    // case.
    EXPECT_EQ(response.Header("x-reason"), "gone");
    ASSERT_NE(response.JSONValue(), nullptr);
    // The dot steps into a nested object: "code" inside "error".
    EXPECT_NE(response.JSONValue()->FindValue("error.code"), nullptr);
}

TEST(Rest, ABodyThatIsNoJsonGivesNoJsonValue)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply{200, "text/html", "<html>", {}, false}; });
    TRESTClient client(server.BaseUrl());
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.Execute();
    EXPECT_EQ(response.Content(), "<html>");
    // Null instead of an exception, so a caller has to test the pointer before using it. The raw
    // text stays available through Content().
    EXPECT_EQ(response.JSONValue(), nullptr);
}

// The message of a request without a reply names it, but never its query.
void ExpectFailure(TRESTClient &AClient, const char *AReason)
{
    TRESTResponse response;
    TRESTRequest request(&AClient, &response);
    request.SetResource("token");
    // Put in the query so that the full address contains it, which makes the check on the message
    // below meaningful.
    request.AddParameter("client_secret", "very-secret", TRESTRequestParameterKind::pkQUERY);
    try {
        request.Execute();
        ADD_FAILURE() << "no error for " << AReason;
    } catch (const ERESTException &e) {
        // The message is expected to hold the method, the path and the reason: enough to tell
        // which request failed.
        EXPECT_TRUE(e.Message().startsWith("GET ")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("/token")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(AReason)) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("very-secret")) << e.Message().toStdString();
    }
}

TEST(Rest, ARequestWithoutAReplyRaises)
{
    quint16 closedPort = 0;
    {
        // The server picks a port and gives it up at the end of the block, so that nothing should
        // be listening there when the client connects.
        FakeRestServer gone;
        closedPort = gone.Port();
    }
    TRESTClient refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    ExpectFailure(refused, "failed");

    FakeRestServer silent([](const FakeHttpRequest &) { return FakeHttpReply::Silent(); });
    TRESTClient waiting(silent.BaseUrl());
    // Short, as the test really waits this long. The figure appears again in the expected message.
    waiting.SetTimeout(200);
    ExpectFailure(waiting, "no reply within 200 ms");

    // 4096 bytes against a limit of 100: the reply arrives with status 200 but must be turned into
    // an error.
    FakeRestServer big([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, QByteArray(4096, ' ')); });
    TRESTClient bounded(big.BaseUrl());
    bounded.SetMaxResponseBytes(100);
    ExpectFailure(bounded, "larger than 100 bytes");
}

TEST(Rest, ACancelAbortsTheWait)
{
    FakeRestServer silent([](const FakeHttpRequest &) { return FakeHttpReply::Silent(); });
    TRESTClient client(silent.BaseUrl());
    // Far longer than the test should take, so that it is the cancel that ends the wait. The 5 s
    // bound below tells the two apart.
    client.SetTimeout(20000);
    TFeedback feedback(false);
    client.SetFeedbackSource([&feedback] { return &feedback; });
    TRESTResponse response;
    TRESTRequest request(&client, &response);

    // The display's button, while the reply is awaited.
    QTimer::singleShot(100, [&feedback] { feedback.Cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(request.Execute(), ELoadCancelled);
    EXPECT_LT(elapsed.elapsed(), 5000);

    // Cancelled before: nothing goes out.
    for (int i = 0; i < 20 && silent.RequestCount() == 0; ++i)
        QTest::qWait(10);
    // The first request may be recorded late, so up to 20 waits of 10 ms come before the clearing.
    // Otherwise it could be counted against the second request.
    silent.ClearRequests();
    // The feedback was not reset and still says cancelled, so Execute must throw before it sends
    // anything.
    EXPECT_THROW(request.Execute(), ELoadCancelled);
    QTest::qWait(50);
    EXPECT_EQ(silent.RequestCount(), 0);
}

TEST(Rest, AServerWithACertificateNobodyTrustsIsRefused)
{
    QFile certFile(FixturePath(QStringLiteral("tls/selfsigned.crt"))),
        keyFile(FixturePath(QStringLiteral("tls/selfsigned.key")));
    // The files are read before the check for TLS support, so a missing fixture fails the test
    // even where the rest is skipped.
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    // Port 0 lets the system choose a free one, which serverPort() then tells.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    // The server lives in this thread, so the handshake can go on only while Execute runs the
    // event loop.
    TRESTClient client(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    client.SetTimeout(10000);
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    try {
        request.Execute();
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const ERESTException &e) {
        // The reason has to be named. A timeout or a refused connection would also throw
        // ERESTException, but would prove nothing about the certificate.
        EXPECT_TRUE(e.Message().contains("certificate", Qt::CaseInsensitive)) << e.Message().toStdString();
    }
    // The handshake failed before any HTTP was exchanged, so the response has no status.
    EXPECT_EQ(response.StatusCode(), 0);
}

} // namespace
