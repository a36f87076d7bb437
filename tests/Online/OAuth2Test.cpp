/*
 * Drives the OAuth 2 sign-in object against a fake authorization and token server and a fake
 * browser. A sign-in opens a local listener, sends the browser to the authorization address, waits
 * for the code to arrive at the listener, exchanges it at the token endpoint and closes the
 * listener. The fixture counts how attempts end: one counter for tokens received, by sign-in or
 * refresh, and one for failed sign-ins. One object serves several sign-ins in some tests, and
 * after a completed exchange its exchange count must be set back to 0 before the next.
 */
#include "FakeOAuthServer.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOAuth2.h"
#include "OnlineFixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace {

class OAuth2 : public OnlineFixture
{
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        TOAuth2Authenticator &a = Auth.Authenticator();
        // The state is empty and the redirect address has no port here; both are known only once a
        // sign-in starts, and the address the browser receives carries them.
        a.AuthorizationEndpoint = Server.BaseUrl() +
            "/o/oauth2/auth?client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1&state="
            "&response_type=code&scope=https%3A%2F%2Fexample.org%2Fauth%2Fsheets&access_type=offline";
        a.AccessTokenEndpoint = Server.BaseUrl() + "/token";
        a.RedirectionEndpoint = "http://127.0.0.1";
        a.ClientID = "client-1";
        a.ClientSecret = "secret-1";
        // The two events are counted apart because a sign-in can also end without either, as after
        // a cancel.
        Auth.SetOnTokenProcessEnd([this](TOAuth2 *) { ++TokenEnds; });
        Auth.SetOnAuthError([this](TOAuth2 *) { ++AuthErrors; });
    }

    // The redirect address the browser was sent with.
    static QString RedirectOf(const QString &AUrl)
    {
        // Full decoding turns the parameter back into a plain address, to which tests append a
        // path or query of their own.
        return QUrlQuery(QUrl(AUrl).query()).queryItemValue("redirect_uri", QUrl::FullyDecoded);
    }
    static QString StateOf(const QString &AUrl)
    {
        return QUrlQuery(QUrl(AUrl).query()).queryItemValue("state", QUrl::FullyDecoded);
    }

    // The same fake also serves the authorization page, so its requests are filtered down to the
    // exchanges and refreshes.
    QList<FakeHttpRequest> TokenRequests()
    {
        QList<FakeHttpRequest> out;
        for (const FakeHttpRequest &r : Server.Server().Requests())
            if (r.DecodedPath() == "/token")
                out << r;
        return out;
    }

    FakeOAuthServer Server;
    TOAuth2 Auth;
    int TokenEnds = 0;
    int AuthErrors = 0;
};

TEST_F(OAuth2, AWholeSignInWithStateAndPkce)
{
    // The two readings bracket the sign-in. The expiry must lie 3600 seconds after some moment
    // between them, and 1e-8 of a day, just under a millisecond, absorbs rounding.
    const TDateTime before = Now();
    Auth.Auth();
    const TDateTime after = Now();

    EXPECT_TRUE(Server.Failures().isEmpty()) << Server.Failures().join("; ").toStdString();
    EXPECT_EQ(TokenEnds, 1);
    EXPECT_EQ(AuthErrors, 0);
    const TOAuth2Authenticator &a = Auth.Authenticator();
    EXPECT_EQ(a.AccessToken, Server.LastAccessToken());
    EXPECT_TRUE(a.RefreshToken.startsWith("refresh-"));
    EXPECT_EQ(a.TokenType, TOAuth2TokenType::ttBEARER);
    // The code is cleared once it has been exchanged, so it cannot be sent a second time.
    EXPECT_TRUE(a.AuthCode.isEmpty());
    EXPECT_GE(a.AccessTokenExpiry, IncSecond(before, 3600) - 1e-8);
    EXPECT_LE(a.AccessTokenExpiry, IncSecond(after, 3600) + 1e-8);
    EXPECT_TRUE(Auth.IsDone());
    // Despite its name, the count goes up on a successful exchange as well, which is why a later
    // sign-in on the same object needs a reset.
    EXPECT_EQ(Auth.ErrorAuthCount(), 1);
    EXPECT_EQ(Auth.ListeningPort(), 0) << "the listener stays open after the sign-in";

    // The browser was sent to the service and ended on the listener's page.
    ASSERT_EQ(Browser.Texts("url").size(), 1);
    EXPECT_EQ(Browser.Texts("url").front(), Auth.AuthorizationUrl());
    EXPECT_FALSE(Auth.AuthorizationUrl().contains("secret-1"));
    EXPECT_TRUE(QUrl(Auth.RedirectUri()).port() > 0);
    // Auth can return before the browser has read its page, so the visit must be complete before
    // its status and body are checked.
    ASSERT_TRUE(Browser.WaitForVisits());
    EXPECT_EQ(Browser.Visits.front()->Status, 200);
    EXPECT_EQ(QString::fromUtf8(Browser.Visits.front()->Body),
              "<html><head><title>Talvex</title></head><body><H4>" + GlobalStrings.AuthorizationSuccessful +
                  " </H4></body></html>");

    // The code went back as a POST body, fields in their order.
    const QList<FakeHttpRequest> tokens = TokenRequests();
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].Method, "POST");
    // code_verifier is the PKCE counterpart of the challenge in the authorization address; it
    // shows that the exchange comes from whoever started the sign-in.
    EXPECT_EQ(FakeHttpRequest::FormNames(tokens[0].Body),
              (QStringList{"client_id", "client_secret", "redirect_uri", "grant_type", "code", "code_verifier"}));
    // A request address can end up in histories and logs, so the secret may appear in bodies only.
    for (const FakeHttpRequest &r : Server.Server().Requests())
        EXPECT_FALSE(r.Target.contains("secret-1")) << r.Target.toStdString();
}

TEST_F(OAuth2, ForgedAndStrayCallbacksAreRefused)
{
    QList<std::shared_ptr<FakeBrowser::Visit>> stray;
    Browser.OnOpen = [&](FakeBrowser &ABrowser, const QString &AUrl) {
        // The state is encoded again because it goes back into a query string below.
        const QString redirect = RedirectOf(AUrl), state = QString(QUrl::toPercentEncoding(StateOf(AUrl)));
        // Besides the icon request: a wrong state, no state, a name that merely ends in "code", an
        // empty code, and a name with an encoded blank after it. The last three carry the right
        // state, so only the code parameter can be what gets them refused.
        const QStringList calls{redirect + "/favicon.ico",           redirect + "/?code=forged&state=wrong",
                                redirect + "/?code=forged",          redirect + "/?xcode=forged&state=" + state,
                                redirect + "/?code=&state=" + state, redirect + "/?code%20=forged&state=" + state};
        // One after the other, then the real sign-in. The step holds itself weakly (a strong
        // hold would be a cycle that is never freed); the pending request holds it.
        auto next = std::make_shared<std::function<void(int)>>();
        *next = [&ABrowser, &stray, calls, AUrl, self = std::weak_ptr(next)](int i) {
            // The real sign-in starts after the sixth reply, so the strays meet a listener that is
            // still waiting, and a refusal must not end that wait.
            if (i == calls.size()) {
                ABrowser.Get(AUrl);
                return;
            }
            stray << ABrowser.Get(calls[i], [step = self.lock(), i] { (*step)(i + 1); });
        };
        (*next)(0);
    };
    Auth.Auth();

    ASSERT_EQ(stray.size(), 6);
    // Browsers ask for an icon by themselves, so that request gets an empty success and not the
    // error page.
    EXPECT_EQ(stray[0]->Status, 200);
    EXPECT_TRUE(stray[0]->Body.isEmpty());
    for (int i = 1; i < stray.size(); ++i) {
        EXPECT_EQ(stray[i]->Status, 400) << stray[i]->Url.toStdString();
        EXPECT_EQ(QString::fromUtf8(stray[i]->Body), TOAuth2::ErrorPage());
    }
    EXPECT_EQ(TOAuth2::ErrorPage(),
              "<html><head><title>Talvex</title></head><body><H4>Authorization error</H4></body></html>");
    // Only the real code was exchanged.
    EXPECT_EQ(TokenEnds, 1);
    ASSERT_EQ(TokenRequests().size(), 1);
    EXPECT_TRUE(TokenRequests()[0].FormValue("code").startsWith("4/code-"));
    EXPECT_TRUE(Server.Failures().isEmpty()) << Server.Failures().join("; ").toStdString();
}

TEST_F(OAuth2, ARefusedSignInEndsWithTheErrorEventAtTheTimeLimit)
{
    // A refused sign-in delivers no code. The short limit then ends Auth, which reports through
    // the error event and returns normally instead of raising.
    Server.DenySignIn = true;
    Auth.SetAuthTimeout(300);
    Auth.Auth();
    EXPECT_EQ(AuthErrors, 1);
    EXPECT_EQ(TokenEnds, 0);
    EXPECT_TRUE(TokenRequests().isEmpty());
    EXPECT_TRUE(Auth.Authenticator().AuthCode.isEmpty());
    EXPECT_EQ(Auth.ListeningPort(), 0);
}

TEST_F(OAuth2, ACancelEndsTheWaitForTheBrowserAndKeepsTheTokens)
{
    Server.DenySignIn = true;
    // Far above both the cancel at 100 and the bound of 5000 checked below, so a quick end can
    // only come from the cancel.
    Auth.SetAuthTimeout(20000);
    Auth.Authenticator().AccessToken = "old-token";
    TFeedback feedback(false);
    // The timer fires from the event loop, so this also needs Auth to keep processing events while
    // it waits.
    QTimer::singleShot(100, [&feedback] { feedback.Cancel(); });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_THROW(Auth.Auth(&feedback), ELoadCancelled);
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(Auth.Authenticator().AccessToken, "old-token");
    EXPECT_EQ(AuthErrors, 0) << "a cancel is no failed sign-in";
    EXPECT_EQ(Auth.ListeningPort(), 0);
    EXPECT_TRUE(TokenRequests().isEmpty());

    // The listener is free for the next sign-in.
    Server.DenySignIn = false;
    // The same feedback is used again, so its cancel is withdrawn first. The exchange count needs
    // no reset, as the cancelled attempt never came to an exchange.
    feedback.Restart();
    Auth.Auth(&feedback);
    EXPECT_EQ(TokenEnds, 1);
}

TEST_F(OAuth2, ASignInWhileOneWaitsIsRefused)
{
    bool refused = false;
    // The handler runs inside the outer Auth call, so the inner call comes in while the first
    // sign-in is under way.
    Browser.OnOpen = [&](FakeBrowser &ABrowser, const QString &AUrl) {
        try {
            Auth.Auth();
        } catch (const EOAuth2Error &) {
            refused = true;
        }
        // The browser goes on after the refusal, to show that the refused call did not disturb the
        // waiting sign-in.
        ABrowser.Get(AUrl);
    };
    Auth.Auth();
    EXPECT_TRUE(refused);
    EXPECT_EQ(TokenEnds, 1);
}

TEST_F(OAuth2, ASecondSignInNeedsTheCounterReset)
{
    Auth.Auth();
    ASSERT_EQ(TokenEnds, 1);
    Auth.Auth(); // the browser delivers a code, but the exchange count is used up
    EXPECT_EQ(AuthErrors, 1);
    EXPECT_EQ(TokenEnds, 1);
    // Without this the third call would end like the second, with an error event. The two token
    // requests at the end belong to the first and third calls; the second sent none.
    Auth.SetErrorAuthCount(0);
    Auth.Auth();
    EXPECT_EQ(TokenEnds, 2);
    EXPECT_EQ(TokenRequests().size(), 2);
}

TEST_F(OAuth2, ExpiryAndRefresh)
{
    TOAuth2Authenticator &a = Auth.Authenticator();
    // An expiry of 0 means none is known and counts as expired. The margin makes a token with nine
    // minutes left count as expired already, while one with eleven is still usable.
    const QList<QPair<double, bool>> expiries{{0, true},
                                              {IncSecond(Now(), -10), true},
                                              {IncSecond(Now(), 9 * 60), true}, // within the ten minutes' margin
                                              {IncSecond(Now(), 11 * 60), false}};
    for (const auto &[expiry, expired] : expiries) {
        a.AccessTokenExpiry = expiry;
        EXPECT_EQ(Auth.IsExpiratedToken(), expired) << expiry;
    }

    Auth.Auth();
    const QString firstRefresh = a.RefreshToken;
    const QString firstAccess = a.AccessToken;
    // Forces the expired state, so the later check proves that the refresh set a new expiry.
    a.AccessTokenExpiry = 0;
    // Works although the sign-in has used up the exchange count: that count limits sign-ins, not
    // refreshes.
    EXPECT_TRUE(Auth.RefreshToken());
    EXPECT_NE(a.AccessToken, firstAccess);
    EXPECT_EQ(a.RefreshToken, firstRefresh) << "a reply without a refresh token keeps the one there was";
    EXPECT_FALSE(Auth.IsExpiratedToken());
    // One from the sign-in and one from the refresh.
    EXPECT_EQ(TokenEnds, 2);
    const FakeHttpRequest refresh = TokenRequests().back();
    EXPECT_EQ(refresh.FormValue("grant_type"), "refresh_token");
    EXPECT_EQ(refresh.FormValue("refresh_token"), firstRefresh);

    // When the reply does bring a new refresh token, it must replace the old one.
    Server.RefreshGivesNewRefresh = true;
    EXPECT_TRUE(Auth.RefreshToken());
    EXPECT_NE(a.RefreshToken, firstRefresh);
}

TEST_F(OAuth2, AFailedRefreshAnswersFalseAndKeepsTheTokensOutOfTheLog)
{
    // The fake never issued this token, so it answers with invalid_grant. RefreshToken turns that
    // into false, which lets a caller fall back to a new sign-in.
    Auth.Authenticator().RefreshToken = "refresh-revoked-77";
    EXPECT_FALSE(Auth.RefreshToken());
    EXPECT_TRUE(Auth.Authenticator().AccessToken.isEmpty());
    EXPECT_EQ(TokenEnds, 0);
    EXPECT_TRUE(Auth.IsDone());
    // The log has to name the cause, yet neither the token nor the client secret that went with
    // the request.
    const QString log = LogText();
    EXPECT_TRUE(log.contains("invalid_grant")) << log.toStdString();
    EXPECT_FALSE(log.contains("refresh-revoked-77"));
    EXPECT_FALSE(log.contains("secret-1"));

    // Calling without a refresh token is an error of the caller, so it raises instead of answering
    // false.
    Auth.Authenticator().RefreshToken.clear();
    try {
        Auth.RefreshToken();
        FAIL() << "no error";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.Message(), "Error: RefreshToken can not be empty!");
    }
}

TEST_F(OAuth2, A401OnTheTokenRequestEndsWithOneClearError)
{
    // The authorization page does not see the secret, so the browser part succeeds and the token
    // endpoint is the one to refuse.
    Auth.Authenticator().ClientSecret = "wrong-secret";
    try {
        Auth.Auth();
        FAIL() << "no error";
    } catch (const EOAuth2Error &e) {
        EXPECT_TRUE(e.Message().contains("401")) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains("invalid_client")) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("wrong-secret"));
    }
    EXPECT_EQ(Browser.Texts("url").size(), 1) << "no second browser sign-in";
    EXPECT_EQ(TokenEnds, 0);

    // A 401 raises here too, where a refused token answers false: wrong client credentials would
    // not be cured by signing in again.
    Auth.Authenticator().RefreshToken = "refresh-x";
    EXPECT_THROW(Auth.RefreshToken(), EOAuth2Error);
}

TEST_F(OAuth2, TokenRequestsAreAlwaysPostBodies)
{
    // The setting is overridden on purpose: a GET would put the code and the client secret into
    // the address.
    Auth.SetTokenRequestMethod(TRESTRequestMethod::rmGET);
    Auth.Auth();
    EXPECT_EQ(TokenEnds, 1);
    ASSERT_EQ(TokenRequests().size(), 1);
    EXPECT_EQ(TokenRequests()[0].Method, "POST");
    EXPECT_TRUE(TokenRequests()[0].Query().isEmpty());
}

TEST_F(OAuth2, TheListenerPort)
{
    // Stays open until the end of the test, to keep its port occupied for the last stage.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));

    // A port named by the installation is used...
    QTcpServer probe;
    // Port 0 lets the system choose. Closing the probe afterwards leaves a port number that was
    // free a moment ago.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 free = probe.serverPort();
    probe.close();
    SetInstallation("OAuthRedirectPort", QString::number(free));
    int seenPort = 0;
    Browser.OnOpen = [&](FakeBrowser &ABrowser, const QString &AUrl) {
        // Read while the sign-in runs, because ListeningPort is 0 again once Auth has returned.
        seenPort = Auth.ListeningPort();
        ABrowser.Get(AUrl);
    };
    Auth.Auth();
    EXPECT_EQ(seenPort, free);
    EXPECT_EQ(QUrl(Auth.RedirectUri()).port(), free);
    EXPECT_EQ(TokenEnds, 1);

    // A redirect address with its own port is served there...
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 registered = probe.serverPort();
    probe.close();
    // The installation's port is still set from the first stage, so this also shows that a port in
    // the redirect address takes precedence over it.
    Auth.Authenticator().RedirectionEndpoint = QStringLiteral("http://127.0.0.1:%1").arg(registered);
    Auth.SetErrorAuthCount(0);
    Auth.Auth();
    EXPECT_EQ(seenPort, registered);
    EXPECT_EQ(TokenEnds, 2);

    // ...and one that is taken raises before the browser opens.
    Auth.SetPort(taken.serverPort());
    Auth.SetErrorAuthCount(0);
    try {
        Auth.Auth();
        FAIL() << "no error";
    } catch (const EOAuth2Error &e) {
        EXPECT_TRUE(e.Message().contains(QString::number(taken.serverPort()))) << e.Message().toStdString();
    }
    // Two from the sign-ins that worked; the third failed while opening its listener.
    EXPECT_EQ(Browser.Texts("url").size(), 2);
}

TEST_F(OAuth2, TheListenerClosesEveryConnectionWhenTheSignInEnds)
{
    for (const bool byCode : {true, false}) {
        SCOPED_TRACE(byCode ? "the sign-in ends with the code" : "the sign-in ends at the time limit");
        // The same object serves both passes, so count, limit and event counters are set afresh.
        Auth.SetErrorAuthCount(0);
        Auth.SetAuthTimeout(byCode ? TOAuth2::DefaultAuthTimeout : 300);
        TokenEnds = AuthErrors = 0;
        QTcpSocket idle, halfSent;
        // The sockets connect from inside the handler because the listener's port exists only
        // while the sign-in is waiting.
        Browser.OnOpen = [&](FakeBrowser &ABrowser, const QString &AUrl) {
            for (QTcpSocket *socket : {&idle, &halfSent}) {
                socket->connectToHost(QHostAddress::LocalHost, quint16(Auth.ListeningPort()));
                ASSERT_TRUE(socket->waitForConnected(5000));
            }
            // The request line is left without its end, so the listener holds a connection whose
            // request is never complete.
            halfSent.write("GET /?code=4%2Fcode-x&state=");
            ASSERT_TRUE(halfSent.waitForBytesWritten(5000));
            // With no visit in the second pass, that sign-in runs into its limit of 300.
            if (byCode)
                ABrowser.Get(AUrl);
        };
        Auth.Auth();
        EXPECT_EQ(TokenEnds, byCode ? 1 : 0);
        EXPECT_EQ(AuthErrors, byCode ? 0 : 1);
        // Closed by the listener's side; the wait is a guard against a hang only.
        for (QTcpSocket *socket : {&idle, &halfSent})
            EXPECT_TRUE(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(5000))
                << (socket == &idle ? "idle" : "half-sent");
    }
    // The closing does not cut the page of the browser that signed in.
    ASSERT_TRUE(Browser.WaitForVisits());
    // The first visit is that of the first pass, the only one in which the browser went to the
    // service.
    EXPECT_EQ(Browser.Visits.front()->Status, 200);
    EXPECT_EQ(QString::fromUtf8(Browser.Visits.front()->Body), TOAuth2::SuccessPage());
}

TEST_F(OAuth2, AnAccessTokenHoldingAControlCharacterIsRefused)
{
    // A token server of its own, since the reply must carry a line break inside the token. The
    // \r\n is a JSON escape here and becomes real when the reply is parsed.
    FakeRestServer token([](const FakeHttpRequest &) {
        return FakeHttpReply::Json(
            200, R"({"access_token":"AT\r\nX-Injected: yes","token_type":"Bearer","expires_in":3600})");
    });
    TOAuth2Authenticator &a = Auth.Authenticator();
    a.AccessTokenEndpoint = token.BaseUrl() + "/token";
    a.AccessToken = "old";
    // With a refresh token the faulty reply is reached directly, without a browser sign-in.
    a.RefreshToken = "refresh-1";
    try {
        Auth.RefreshToken();
        FAIL() << "no error";
    } catch (const EOAuth2Error &e) {
        EXPECT_TRUE(e.Message().contains("control character")) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("X-Injected")) << e.Message().toStdString();
    }
    // The earlier token is gone as well: after a refused reply the object holds no access token,
    // rather than one that looks current.
    EXPECT_TRUE(a.AccessToken.isEmpty());
    EXPECT_EQ(TokenEnds, 0);
}

TEST(OAuth2Pkce, TheChallengeOfTheRfcExample)
{
    // The challenge is the SHA-256 hash of the verifier in URL-safe base64 without padding, so the
    // 32 bytes of the hash give 43 characters. Ordinary base64, with "+", "/" or a closing "=",
    // would not match.
    EXPECT_EQ(TOAuth2::CodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

} // namespace
