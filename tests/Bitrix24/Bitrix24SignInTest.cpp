/*
 * Plays the whole sign-in of a TB24Client on the local machine: the fake browser opens the
 * authorise address, the fake server answers as the portal, and the client stores the resulting
 * session under the portal's name. Later clients pick that record up, use or refresh its tokens,
 * or report why they can't. The connector keys and the host map are shared by all clients of the
 * process, so SetUp replaces them and TearDown puts them back. A client needs its connector index
 * set before its keys are loaded, and its portal set before a session is loaded or saved.
 */
#include "FakeBitrix24Server.h"
#include "FakeClock.h"
#include "Online/OnlineFixture.h"

#include "Bitrix24/Bitrix24.Client.h"
#include "Bitrix24/Bitrix24.Consts.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <optional>

#include <QJsonObject>

#include <gtest/gtest.h>

class Bitrix24SignIn : public OnlineFixture
{
protected:
    // Optional so that the registration can start after the base SetUp and end before the base
    // TearDown, not with the fixture object's own lifetime.
    std::optional<TScopedService<IUserInterface>> FBrowserRegistration;

    void SetUp() override
    {
        OnlineFixture::SetUp();
        Settings->TranslateConstants();
        FBrowserRegistration.emplace(UserInterfaceSlot(), &Browser);
        TRESTClient::SetHostMap(Portal.HostMap());
        // The copy must be taken before the first change below, since v refers to the shared
        // values themselves.
        FSaved = InstallationValues();
        TInstallationValues &v = InstallationValues();
        v.Bitrix24TokenEndpoint = Portal.TokenEndpoint();
        v.Bitrix24RedirectPort = 0; // a free port: tests run side by side
        // Each index gets its own pair, so a test can tell from the client id which connector's
        // keys were loaded. Index 0 then takes the pair the fake server knows and is the one that
        // can really sign in.
        for (int i = 0; i < B24ConnectorCount; ++i) {
            v.Bitrix24ClientIds[i] = QStringLiteral("local.connector%1").arg(i);
            v.Bitrix24ClientSecrets[i] = QStringLiteral("secret-of-connector-%1").arg(i);
        }
        v.Bitrix24ClientIds[0] = Portal.ClientId;
        v.Bitrix24ClientSecrets[0] = Portal.ClientSecret;
        Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "de"}});
        // The browser is sent to the portal's address; the local server plays the portal.
        Browser.OnOpen = [this](FakeBrowser &ABrowser, const QString &AUrl) {
            // Only scheme, host and port change; the path and the query with state, client id and
            // redirect address reach the fake server as the client wrote them.
            QUrl url(AUrl);
            url.setScheme("http");
            url.setHost("127.0.0.1");
            url.setPort(Portal.Server().Port());
            // The forged callback goes to the client's own redirect address before the real one,
            // with a state the client did not issue. Its answer is kept for the test to inspect.
            if (ForgeFirst) {
                const QUrl redirect(QUrlQuery(url).queryItemValue("redirect_uri", QUrl::FullyDecoded));
                Forged = ABrowser.Get(redirect.toString() + "?code=forged&state=guess");
            }
            ABrowser.Get(url.toString());
        };
    }
    void TearDown() override
    {
        InstallationValues() = FSaved;
        // Loaded keys outlive the client that loaded them, so they are cleared to keep them from
        // the next test.
        ClearB24Keys();
        TRESTClient::SetHostMap({});
        FBrowserRegistration.reset();
        OnlineFixture::TearDown();
    }

    std::unique_ptr<TB24Client> NewClient()
    {
        // KeysLoad works on the connector chosen just before it, so SetConnectorInd must come
        // first. No tokens are set here: a test supplies them, loads a session or signs in.
        auto client = std::make_unique<TB24Client>();
        client->SetConnectorInd(0);
        client->KeysLoad();
        client->AuthKeysLoad();
        client->SetApiParams(Portal.Portal);
        return client;
    }

    // Gives the raw stored text for the fixture's portal, or an empty string when no record
    // exists.
    QString StoredRecord() const
    {
        QString data;
        return TOnlineDocumentBase::LoadSessionData("Bitrix24", Portal.Portal, data) ? data : QString();
    }

    FakeBitrix24Server Portal;
    FakeClock Clock;
    bool ForgeFirst = false;
    std::shared_ptr<FakeBrowser::Visit> Forged;

private:
    TInstallationValues FSaved;
};

TEST_F(Bitrix24SignIn, BrowserSignInSavesTheRecordAndAForgedCallbackIsRefused)
{
    ForgeFirst = true;
    auto client = NewClient();
    int tokensEnd = 0;
    client->SetOnTokensEnd([&](TB24Client *) { ++tokensEnd; });
    client->ConnectREST(false, true);
    // The sign-in finishes through the browser's visits, so nothing below may be read before they
    // are over.
    ASSERT_TRUE(Browser.WaitForVisits());
    EXPECT_TRUE(client->AuthDone());
    // Two callbacks arrived, yet the event fires once: the forged one gets status 400 and leaves
    // the sign-in waiting for the real one.
    EXPECT_EQ(tokensEnd, 1);
    ASSERT_TRUE(Forged);
    EXPECT_EQ(Forged->Status, 400);
    EXPECT_EQ(client->AccessToken(), Portal.LastAccessToken());
    EXPECT_TRUE(Portal.Failures().isEmpty()) << Portal.Failures().join("; ").toStdString();
    // The authorise address carried the sign-in's state and the connector's client id.
    const QUrlQuery query(QUrl(Browser.Texts("url").value(0)));
    EXPECT_FALSE(query.queryItemValue("state").isEmpty());
    EXPECT_EQ(query.queryItemValue("client_id"), Portal.ClientId);

    const auto record = ParseJson(StoredRecord());
    const TJsonObject *o = record->As<TJsonObject>();
    QStringList keys;
    for (const auto &pair : *o)
        keys << pair.Name;
    // The comparison is sensitive to order, so it fixes the order of the record's keys as well as
    // their names.
    EXPECT_EQ(keys, QStringList({"PortalDomain", "AccessToken", "RefreshToken", "AccessTokenExpiry", "Connector"}));
    EXPECT_EQ(o->GetValue("RefreshToken")->ValueText(), Portal.LastRefreshToken());
    EXPECT_EQ(o->GetValue("Connector")->ValueText(), "0");
    EXPECT_TRUE(QDateTime::fromString(o->GetValue("AccessTokenExpiry")->ValueText(), Qt::ISODateWithMs).isValid());

    QStringList names;
    client->GetPortalNames(names);
    EXPECT_EQ(names, QStringList{Portal.Portal});
}

TEST_F(Bitrix24SignIn, ASavedSessionIsUsedOrRefreshedAndTheNewestRefreshTokenStored)
{
    const auto [access, refresh] = Portal.IssueTokens();
    struct Case
    {
        int SecondsLeft;
        bool Refreshed;
    };
    QString lastRefresh = refresh;
    // With 3600 seconds left the token is used as it is; with 300 left it already counts as due
    // and is refreshed. The repeated 300 case refreshes with the token the previous refresh
    // stored, which fails if an outdated one was kept.
    for (const Case c : {Case{3600, false}, Case{300, true}, Case{300, true}}) {
        auto client = NewClient();
        // Only the first round finds no record and starts from the issued tokens; later rounds
        // continue from what the round before stored.
        if (StoredRecord().isEmpty()) {
            client->SetAccessToken(access);
            client->SetRefreshToken(refresh);
        } else {
            ASSERT_TRUE(client->LoadSession());
        }
        // Set after loading, because LoadSession brings the stored expiry with it, and before
        // saving, so that the next client reads the case's value.
        client->Auth().Authenticator().AccessTokenExpiry = IncSecond(Now(), c.SecondsLeft);
        client->SaveSession();
        Portal.Server().ClearRequests();
        // A second client has nothing but the stored record to go by, which proves that the record
        // alone is enough to connect.
        auto again = NewClient();
        again->ConnectREST(false, false);
        EXPECT_TRUE(again->AuthDone());
        // The single request is the refresh; a token with enough time left costs none.
        EXPECT_EQ(Portal.Server().RequestCount(), c.Refreshed ? 1 : 0) << c.SecondsLeft;
        EXPECT_TRUE(Browser.Texts("url").isEmpty());
        const QString stored = ParseJson(StoredRecord())->FindValue("RefreshToken")->ValueText();
        if (c.Refreshed)
            EXPECT_NE(stored, lastRefresh);
        EXPECT_EQ(stored, again->RefreshToken());
        lastRefresh = stored;
    }
    // The rotated token is the one that works.
    EXPECT_EQ(lastRefresh, Portal.LastRefreshToken());
    EXPECT_TRUE(Portal.Failures().isEmpty()) << Portal.Failures().join("; ").toStdString();
    const QString log = LogText();
    // Neither the first nor the latest tokens, nor the client secret, may appear in the log.
    for (const QString &secret :
         {access, refresh, Portal.LastAccessToken(), Portal.LastRefreshToken(), Portal.ClientSecret})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(Bitrix24SignIn, StoredRecords)
{
    struct Case
    {
        QString Record;
        int Connector;
        bool Expired;
    };
    const QString future = QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODateWithMs);
    // A record without a connector counts as connector 1. The placeholder %1 becomes an expiry one
    // hour ahead; records without it stay unchanged.
    const Case cases[] = {
        {R"({"PortalDomain":"p.example","AccessToken":"a","RefreshToken":"r","AccessTokenExpiry":"%1"})", 1, false},
        {R"({"PortalDomain":"p.example","AccessToken":"a","RefreshToken":"r","AccessTokenExpiry":"%1","Connector":"2"})",
         2, false},
        // Older records: the expiry in the format settings' text.
        {R"({"PortalDomain":"p.example","AccessToken":"a","RefreshToken":"r","AccessTokenExpiry":")" +
             DateTimeToStr(IncSecond(Now(), 3600), Settings->FormatSet()) + R"(","Connector":"0"})",
         0, false},
        // An expiry that does not read keeps the previous one, which is expired.
        {R"({"PortalDomain":"p.example","AccessToken":"a","RefreshToken":"r","AccessTokenExpiry":"soon"})", 1, true},
    };
    for (const Case &c : cases) {
        TOnlineDocumentBase::SaveSessionData("Bitrix24", "p.example", QString(c.Record).replace("%1", future));
        auto client = std::make_unique<TB24Client>();
        client->SetApiParams("p.example");
        ASSERT_TRUE(client->LoadSession()) << c.Record.toStdString();
        EXPECT_EQ(client->ConnectorInd(), c.Connector) << c.Record.toStdString();
        // KeysLoad is not called here: LoadSession itself brings in the keys of the connector it
        // read, for example local.connector2 for "2".
        EXPECT_EQ(client->Auth().Authenticator().ClientID,
                  QStringLiteral("%1").arg(c.Connector == 0 ? Portal.ClientId
                                                            : "local.connector" + QString::number(c.Connector)));
        EXPECT_EQ(client->Auth().IsExpiratedToken(), c.Expired) << c.Record.toStdString();
        EXPECT_EQ(client->PortalDomain(), "p.example");
    }
    // A damaged record raises an exception, while a portal without a record merely returns false.
    TOnlineDocumentBase::SaveSessionData("Bitrix24", "p.example", "not json");
    auto client = std::make_unique<TB24Client>();
    client->SetApiParams("p.example");
    try {
        client->LoadSession();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Invalid session data");
    }
    client->SetApiParams("unknown.example");
    EXPECT_FALSE(client->LoadSession());

    // Index 3 keeps the pair of the connector before.
    client->SetConnectorInd(2);
    client->KeysLoad();
    client->SetConnectorInd(3);
    client->KeysLoad();
    EXPECT_EQ(B24CurrentKeys().ClientId, "local.connector2");
}

TEST_F(Bitrix24SignIn, SessionCheckAndAConnectorNotSetUp)
{
    auto client = NewClient();
    const auto [access, refresh] = Portal.IssueTokens();
    client->SetAccessToken(access);
    client->SetRefreshToken(refresh);
    client->Auth().Authenticator().AccessTokenExpiry = IncSecond(Now(), 3600);
    client->SaveSession();
    int connected = 0;
    client->SetOnConnectRest([&](TB24Client *) { ++connected; });
    // With a valid token the check reports the connection and takes the locale from the app.info
    // answer.
    client->DoCheckSession();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(client->Locale(), "de");

    // A refused token: the check fails and the sign-in refreshes.
    Portal.RevokeAccessTokens();
    client->DoCheckSession();
    // The handler is not called a second time, since the check itself failed; the new access token
    // comes from the refresh.
    EXPECT_EQ(connected, 1);
    EXPECT_TRUE(client->AuthDone());
    EXPECT_EQ(client->AccessToken(), Portal.LastAccessToken());
    EXPECT_NO_THROW(client->CheckAsyncException());

    // No secret installed: the sign-in says so, naming no secret.
    InstallationValues().Bitrix24ClientSecrets[1].clear();
    auto bare = std::make_unique<TB24Client>();
    bare->SetConnectorInd(1);
    bare->KeysLoad();
    bare->AuthKeysLoad();
    bare->SetApiParams("new.example");
    int failed = 0;
    bare->SetOnAsyncException([&](TB24Client *) { ++failed; });
    Portal.RevokeAccessTokens();
    bare->DoCheckSession();
    EXPECT_EQ(failed, 1);
    try {
        // The failure was announced by the event and is kept until this call throws it in the
        // caller's context.
        bare->CheckAsyncException();
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.Message().contains("not set up")) << e.Message().toStdString();
    }
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
}
