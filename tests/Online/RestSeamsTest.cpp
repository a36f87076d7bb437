/*
 * Runs the REST client against a fake local server to check two hooks: a host map that redirects a
 * portal's address, and a callback that ends a waiting request.
 */
#include "FakeRestServer.h"

#include "Online/zkRest.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(RestHostMap, APortalHostReachesTheLocalServerWithItsAddressKept)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Json(200, R"({"ok":true})"); });
    TRESTClient::SetHostMap({{QStringLiteral("portal.example"), server.BaseUrl()}});
    TRESTClient client(QStringLiteral("https://portal.example/rest/"));
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.SetResource(QStringLiteral("app.info"));
    request.Execute();
    // The map is static and outlives this client, so it is emptied before the checks: a failing
    // ASSERT_EQ returns at once.
    TRESTClient::SetHostMap({});
    EXPECT_EQ(response.StatusCode(), 200);
    ASSERT_EQ(server.RequestCount(), 1);
    EXPECT_EQ(server.Requests()[0].Target, "/rest/app.info");
    EXPECT_EQ(client.RequestURL(request), "https://portal.example/rest/app.info");
}

TEST(RestCancelCheck, AWaitingRequestIsAbandonedOnCancel)
{
    FakeRestServer server([](const FakeHttpRequest &) { return FakeHttpReply::Silent(); });
    TRESTClient client(server.BaseUrl());
    client.SetTimeout(20000);
    QElapsedTimer elapsed;
    elapsed.start();
    client.SetCancelCheck([&] { return elapsed.elapsed() > 50; });
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    request.SetResource(QStringLiteral("slow"));
    EXPECT_THROW(request.Execute(), ERESTCanceled);
    // Half the 20000 ms timeout, so a pass shows the callback ended the wait.
    EXPECT_LT(elapsed.elapsed(), 10000);
}
