#include "FakeRestServer.h"
#include "Online/zkRest.h"
#include "TestFiles.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace {

struct RestCase
{
    const char *Name;
    TRESTRequestMethod Method;
    QString Resource;
    QList<TRESTRequestParameter> Params;
    QByteArray Body; // JSON body when not empty
    QByteArray ExpectedMethod;
    QByteArray ExpectedTarget;
    QByteArray ExpectedBody;
    QByteArray ExpectedContentType;
};

void PrintTo(const RestCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Name;
}

const TRESTRequestParameterKind GP = TRESTRequestParameterKind::pkGETorPOST;
const TRESTRequestParameterKind Q = TRESTRequestParameterKind::pkQUERY;

class RestRequests : public ::testing::TestWithParam<RestCase>
{};

TEST_P(RestRequests, GoOutAsBuilt)
{
    const RestCase &c = GetParam();
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, R"({"ok":true})"); });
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
    auth.AccessToken = "tok-1";
    request.Execute();

    const QList<FakeHttpRequest> sent = server.Requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].Header("X-Trace"), "t-1");
    EXPECT_TRUE(sent[0].Header("Authorization").isEmpty());
    EXPECT_EQ(sent[1].Header("Authorization"), "Bearer tok-1");
    EXPECT_TRUE(sent[1].Header("Accept-Encoding").contains("gzip")) << "compressed replies are asked for";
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
    EXPECT_EQ(response.StatusCode(), 404);
    EXPECT_FALSE(response.IsSuccess());
    EXPECT_EQ(response.Header("x-reason"), "gone");
    ASSERT_NE(response.JSONValue(), nullptr);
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
    EXPECT_EQ(response.JSONValue(), nullptr);
}

// The message of a request without a reply names it, but never its query.
void ExpectFailure(TRESTClient &AClient, const char *AReason)
{
    TRESTResponse response;
    TRESTRequest request(&AClient, &response);
    request.SetResource("token");
    request.AddParameter("client_secret", "very-secret", TRESTRequestParameterKind::pkQUERY);
    try {
        request.Execute();
        ADD_FAILURE() << "no error for " << AReason;
    } catch (const ERESTException &e) {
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
        FakeRestServer gone;
        closedPort = gone.Port();
    }
    TRESTClient refused(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    ExpectFailure(refused, "failed");

    FakeRestServer silent([](const FakeHttpRequest &) { return FakeHttpReply::Silent(); });
    TRESTClient waiting(silent.BaseUrl());
    waiting.SetTimeout(200);
    ExpectFailure(waiting, "no reply within 200 ms");

    FakeRestServer big([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, QByteArray(4096, ' ')); });
    TRESTClient bounded(big.BaseUrl());
    bounded.SetMaxResponseBytes(100);
    ExpectFailure(bounded, "larger than 100 bytes");
}

TEST(Rest, AServerWithACertificateNobodyTrustsIsRefused)
{
    QFile certFile(FixturePath(QStringLiteral("tls/selfsigned.crt"))),
        keyFile(FixturePath(QStringLiteral("tls/selfsigned.key")));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    QSslServer server;
    server.setSslConfiguration(tls);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    TRESTClient client(QStringLiteral("https://127.0.0.1:%1").arg(server.serverPort()));
    client.SetTimeout(10000);
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    try {
        request.Execute();
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const ERESTException &e) {
        EXPECT_TRUE(e.Message().contains("certificate", Qt::CaseInsensitive)) << e.Message().toStdString();
    }
    EXPECT_EQ(response.StatusCode(), 0);
}

} // namespace
