/*
 * Tests sending REST requests without blocking, against a local fake server. Send returns a
 * TRESTCall at once, and the reply, the error and the completion callback arrive later, while an
 * event loop runs. WaitAll supplies that loop and the tests then look at the calls, the responses
 * and what the server received. The caller keeps both the call and its response: freeing the call
 * early means that its callback never runs.
 */
#include "FakeRestServer.h"

#include "Online/zkRest.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the event loop until every call is finished (or 10 s passed).
void WaitAll(const std::vector<std::unique_ptr<TRESTCall>> &ACalls)
{
    // The limit keeps a lost reply from hanging the test run. WaitAll then simply returns, and the
    // checks after it fail.
    QElapsedTimer elapsed;
    elapsed.start();
    const auto done = [&] {
        for (const auto &call : ACalls)
            if (!call->IsFinished())
                return false;
        return true;
    };
    // The loop runs in slices of about 5 ms, and between them the calls are checked again. With no
    // calls it returns at once.
    while (!done() && elapsed.elapsed() < 10000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

TEST(RestSend, ReturnsAtOnceAndCompletesInTheOrderTheRepliesCome)
{
    // The first page is answered last.
    FakeRestServer server([](const FakeHttpRequest &r) {
        FakeHttpReply reply = FakeHttpReply::Json(200, "{\"page\":\"" + r.Path().mid(1) + "\"}");
        // Sent as 1, 2, 3 but answered after 600, 300 and 0 ms, so the calls complete as 3, 2, 1.
        reply.DelayMs = r.Path() == "/1" ? 600 : r.Path() == "/2" ? 300 : 0;
        return reply;
    });
    TRESTClient client(server.BaseUrl());
    TOAuth2Authenticator token;
    token.AccessToken = QStringLiteral("t0ken");
    client.SetAuthenticator(&token);

    std::vector<std::unique_ptr<TRESTResponse>> responses;
    std::vector<std::unique_ptr<TRESTCall>> calls;
    QStringList completed;
    for (const char *page : {"1", "2", "3"}) {
        // Held by pointer because the reply is written later: the response must stay at its
        // address while the vector grows.
        responses.push_back(std::make_unique<TRESTResponse>());
        // The request ends with this loop pass, long before its reply, so a call must not depend
        // on it afterwards.
        TRESTRequest request(&client, responses.back().get());
        request.SetResource(QString::fromLatin1(page));
        // page is captured by value, since the loop variable is gone when the callback runs.
        calls.push_back(client.Send(request, *responses.back(), [&completed, page](TRESTCall &ACall) {
            EXPECT_TRUE(ACall.IsFinished());
            completed << QString::fromLatin1(page);
        }));
    }
    // Nothing completes before the event loop runs.
    EXPECT_TRUE(completed.isEmpty());
    WaitAll(calls);
    EXPECT_EQ(completed, QStringList({"3", "2", "1"}));
    // Whatever the order of completion, response i must hold the reply to page i + 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(calls[i]->Error());
        EXPECT_EQ(responses[i]->StatusCode(), 200);
        EXPECT_EQ(responses[i]->JSONValue()->FindValue("page")->ValueText(), QString::number(i + 1));
    }
    EXPECT_EQ(server.Requests().size(), 3);
    EXPECT_EQ(server.Requests().last().Header("Authorization"), "Bearer t0ken");
    // A highest InFlight of 3 proves that the requests overlapped. Sent one after another they
    // would never get above 1.
    int most = 0;
    for (const FakeHttpRequest &r : server.Requests())
        most = std::max(most, r.InFlight);
    EXPECT_EQ(most, 3);
}

TEST(RestSend, FailuresAndAbortAreTheCallsError)
{
    FakeRestServer silent([](const FakeHttpRequest &) { return FakeHttpReply::Silent(); });
    TRESTClient client(silent.BaseUrl());
    client.SetTimeout(150);
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.SetResource(QStringLiteral("token"));
    request.AddParameter(QStringLiteral("client_secret"), QStringLiteral("very-secret"),
                         TRESTRequestParameterKind::pkQUERY);

    // Counts callbacks through the whole test: one for the timeout, one for the abort, none for
    // the freed call.
    int done = 0;
    std::vector<std::unique_ptr<TRESTCall>> calls;
    calls.push_back(client.Send(request, response, [&done](TRESTCall &) { ++done; }));
    WaitAll(calls);
    ASSERT_TRUE(calls[0]->Error());
    try {
        // The failure was stored in the call and is thrown only here. Its message gives the time
        // limit but not the query value.
        calls[0]->RethrowError();
    } catch (const ERESTException &e) {
        EXPECT_TRUE(e.Message().contains("no reply within 150 ms")) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("very-secret"));
    }
    EXPECT_EQ(done, 1);

    // Abort completes the call once, with ERESTCanceled; aborting again does nothing.
    client.SetTimeout(20000);
    TRESTResponse second;
    std::unique_ptr<TRESTCall> call = client.Send(request, second, [&done](TRESTCall &) { ++done; });
    // No event loop runs between Abort and the checks, so the call must finish and call back
    // inside Abort itself.
    call->Abort();
    call->Abort();
    EXPECT_TRUE(call->IsFinished());
    EXPECT_EQ(done, 2);
    EXPECT_THROW(call->RethrowError(), ERESTCanceled);

    // A call freed on its way completes no more.
    TRESTResponse third;
    call = client.Send(request, third, [&done](TRESTCall &) { ++done; });
    // Freed while its reply is outstanding. The 50 ms of event loop below would let a leftover
    // callback run and raise the count to 3.
    call.reset();
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(done, 2);
}

TEST(RestSend, RefusesBeforeSendingWhatExecuteRefuses)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, "{}"); });
    TRESTClient client(server.BaseUrl());
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    // A header value with a line break cannot even be added; a token with one is refused at Send.
    EXPECT_THROW(request.AddHeader(QStringLiteral("X-Note"), QStringLiteral("a\r\nInjected: yes")), ERESTException);
    TOAuth2Authenticator token;
    token.AccessToken = QStringLiteral("bad\ntoken");
    client.SetAuthenticator(&token);
    // Send throws here itself instead of returning a call that carries an error.
    EXPECT_THROW(client.Send(request, response), ERESTException);
    // Without the bad token, the address is the only reason left to refuse.
    client.SetAuthenticator(nullptr);
    client.SetBaseURL(QStringLiteral("not an address"));
    EXPECT_THROW(client.Send(request, response), ERESTException);
    // Gives a request that went out by mistake time to reach the server before the count is
    // checked.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server.RequestCount(), 0);
}

} // namespace
