/*
 * Runs the Bitrix24 REST wrapper against a fake portal and checks what it sends, how long it waits
 * and what it raises. The plain tests call static helpers for batch bodies, paging, host names and
 * the masking of secrets. The fixture tests go through one chain, from TBitrix24Api by way of
 * Request and Client to the portal, with the tokens in Auth. Waits go to a fake clock that lists
 * them in Clock.Waits, so growing pauses can be checked without sitting through them. The scope
 * hook, the host map and the debug count limit are static, so whoever sets them must also put them
 * back.
 */
#include "FakeBitrix24Server.h"
#include "FakeClock.h"
#include "Online/OnlineFixture.h"

#include "Bitrix24/Bitrix24.Api.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Online/zkOAuth2.h"

#include <optional>

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Ids run from 1 without gaps and go out as strings, so a test can work out what a filter leaves:
// Deals(130) with ID above 10 gives 120 rows.
QList<QJsonObject> Deals(int ACount)
{
    QList<QJsonObject> rows;
    for (int i = 1; i <= ACount; ++i)
        rows.append(QJsonObject{{"ID", QString::number(i)}, {"TITLE", QStringLiteral("Deal %1").arg(i)}});
    return rows;
}

// Null, or a value that is no array, gives an empty list, so a FindValue result can be passed in
// unchecked. The rows themselves must have an "ID", as that lookup is used without a test.
QStringList Ids(const TJsonValue *AArray)
{
    QStringList ids;
    if (const TJsonArray *a = AArray ? AArray->As<TJsonArray>() : nullptr)
        for (const auto &row : *a)
            ids << row->FindValue("ID")->ValueText();
    return ids;
}

} // namespace

class Bitrix24Api : public OnlineFixture
{
protected:
    // Optional so that the registration can begin in SetUp and end in TearDown, rather than last
    // as long as the fixture object.
    std::optional<TScopedService<IUserInterface>> FBrowserRegistration;

    void SetUp() override
    {
        OnlineFixture::SetUp();
        FBrowserRegistration.emplace(UserInterfaceSlot(), &Browser);
        // Set on the class and not on Client, so the map would stay in force for later tests if
        // TearDown did not empty it.
        TRESTClient::SetHostMap(Portal.HostMap());
        Client.SetBaseURL(QStringLiteral("https://%1/rest/").arg(Portal.Portal));
        const auto [access, refresh] = Portal.IssueTokens();
        TOAuth2Authenticator &a = Auth.Authenticator();
        a.ClientID = Portal.ClientId;
        a.ClientSecret = Portal.ClientSecret;
        a.AccessTokenEndpoint = Portal.TokenEndpoint();
        a.AccessToken = access;
        a.RefreshToken = refresh;
        // An hour is well above the ten minutes under which a token is refreshed before a call, so
        // a test starts without a token request of its own.
        a.AccessTokenExpiry = IncSecond(Now(), 3600);
        Api = std::make_unique<TBitrix24Api>(Request);
        Api->SetAuth(&Auth);
    }
    void TearDown() override
    {
        // Api was given Request and the address of Auth, so it goes first. The browser
        // registration is dropped before the base class tears down.
        Api.reset();
        TRESTClient::SetHostMap({});
        FBrowserRegistration.reset();
        OnlineFixture::TearDown();
    }

    // The REST requests the portal got, token requests left out.
    QList<FakeHttpRequest> RestRequests() const
    {
        // A copy of what has arrived so far: call it again after further requests. Token requests
        // go to /oauth/token and fail the path test.
        QList<FakeHttpRequest> out;
        for (const FakeHttpRequest &r : Portal.Server().Requests())
            if (r.DecodedPath().startsWith("/rest/"))
                out << r;
        return out;
    }

    FakeBitrix24Server Portal;
    FakeClock Clock;
    TRESTClient Client;
    TRESTResponse Response;
    // Takes the addresses of Client and Response and so stands after them: members are built in
    // the order of declaration and destroyed in reverse.
    TRESTRequest Request{&Client, &Response};
    TOAuth2 Auth;
    std::unique_ptr<TBitrix24Api> Api;
};

TEST(Bitrix24Batch, MakeBatchCommands)
{
    struct Case
    {
        // Start is the offset of the first command and Total counts the whole list, not what is
        // left of it: 100 and 220 give the offsets 100, 150 and 200.
        int Start, Total;
        QString Params;
        int Count;
        QString First, Last;
    };
    // The totals 50 and 100 pin two different edges: one full page gets a single command, while
    // two full pages get three.
    const Case cases[] = {
        {0, 120, "", 3, "crm.deal.list?start=0", "crm.deal.list?start=100"},
        {0, 50, "", 1, "crm.deal.list?start=0", "crm.deal.list?start=0"},
        // Exactly 100 rows: the third command reads an empty page.
        {0, 100, "", 3, "crm.deal.list?start=0", "crm.deal.list?start=100"},
        {100, 220, "FILTER[>ID]=7", 3, "crm.deal.list?FILTER[>ID]=7&start=100",
         "crm.deal.list?FILTER[>ID]=7&start=200"},
        // At most 50 commands.
        {0, 9000, "", 50, "crm.deal.list?start=0", "crm.deal.list?start=2450"},
    };
    for (const Case &c : cases) {
        const TBitrix24Api::TBatch b = TBitrix24Api::MakeBatch("cmd", "crm.deal.list", c.Params, c.Start, c.Total);
        EXPECT_EQ(b.Count, c.Count) << c.Total;
        // LastTotal counts 50 rows for each command, however full its page is, and leaves Start
        // out: three commands give 150 both for 120 rows from 0 and for 220 rows from 100.
        EXPECT_EQ(b.LastTotal, c.Count * 50);
        const auto body = ParseJson(b.Params);
        const TJsonObject &cmd = *body->FindValue("cmd")->As<TJsonObject>();
        ASSERT_EQ(cmd.Count(), c.Count);
        for (int i = 0; i < cmd.Count(); ++i)
            EXPECT_EQ(cmd.Pair(i).Name, QStringLiteral("cmd%1").arg(i));
        EXPECT_EQ(cmd.Pair(0).Value->ValueText(), c.First);
        EXPECT_EQ(cmd.Pair(cmd.Count() - 1).Value->ValueText(), c.Last);
    }
}

TEST(Bitrix24Paging, NextPageParams)
{
    struct Case
    {
        QString Params;
        int Next;
        QString Expected;
    };
    // An existing start is replaced and a missing one appended, with the filter text left as it
    // was. Empty parameters must give "start=50" with no "&" in front.
    const Case cases[] = {
        {"FILTER[>ID]=5&start=50", 100, "FILTER[>ID]=5&start=100"},
        {"FILTER[>ID]=5", 50, "FILTER[>ID]=5&start=50"},
        {"start=50", 100, "start=100"},
        {"", 50, "start=50"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBitrix24Api::NextPageParams(c.Params, c.Next), c.Expected) << c.Params.toStdString();
}

TEST(Bitrix24Portal, DomainNameFromUrl)
{
    struct Case
    {
        QString Url;
        bool Found;
        QString Host;
    };
    const Case cases[] = {
        {"https://user:pw@www.shop.bitrix24.example:8443/crm/deal/?x=1", true, "shop.bitrix24.example"},
        {"  shop.bitrix24.example  ", true, "shop.bitrix24.example"},
        {"http://shop.bitrix24.example/", true, "shop.bitrix24.example"},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        QString host;
        EXPECT_EQ(TBitrix24Api::GetDomainNameFromURL(c.Url, host), c.Found) << c.Url.toStdString();
        EXPECT_EQ(host, c.Host) << c.Url.toStdString();
    }
}

TEST(Bitrix24Secrets, MaskedInAddressesAndReplies)
{
    EXPECT_EQ(MaskSecrets("https://p/rest/batch?access_token=abc&x=1"), "https://p/rest/batch?access_token=***&x=1");
    // Names are matched whole: "codex" keeps its value although "code" is masked.
    EXPECT_EQ(MaskSecrets("a?auth=1&code=2&refresh_token=3&client_secret=4&codex=5"),
              "a?auth=***&code=***&refresh_token=***&client_secret=***&codex=5");
    // The first token holds an escaped quote. A mask that ended at that quote would leave the
    // token's last letter in the text. The space before "r" shows that the layout around a value
    // is kept.
    EXPECT_EQ(MaskSecrets(R"({"access_token":"t\"x","refresh_token": "r","domain":"d"})"),
              R"({"access_token":"***","refresh_token": "***","domain":"d"})");
}

TEST_F(Bitrix24Api, ThreeQuickRequestsMakeTheWindowTwoSeconds)
{
    Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    // Real time has to shorten the wait visibly: two replies held back 100 ms each use up 200 of
    // the 2000 ms, which gives the upper bound of 1800 below.
    Portal.DelayMs = 100;
    const TJsonValue *json = nullptr;
    // Timed by the clock the requests are timed by: two clocks of whole milliseconds can
    // tell the same stretch apart by one. Its waits move it on, and are left out.
    const qint64 started = Clock.MonotonicMs();
    const int waitedBefore = Clock.WaitedMs();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    // The window's two seconds less what the requests took (more on a busy machine).
    const qint64 spent = Clock.MonotonicMs() - started - (Clock.WaitedMs() - waitedBefore);
    ASSERT_EQ(Clock.Waits.size(), 1);
    // The time spent covers all three calls, so it is no less than what the window saw, and the
    // bound can only be too low, not too high. With 320 ms spent the wait must lie between 1680
    // and 1800.
    EXPECT_GE(Clock.Waits[0], 2000 - spent);
    EXPECT_LE(Clock.Waits[0], 1800);
    // Then after every second request.
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    EXPECT_EQ(Clock.Waits.size(), 1);
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    EXPECT_EQ(Clock.Waits.size(), 2);
    // The token went as a query item.
    EXPECT_EQ(RestRequests()[0].QueryValue("access_token"), Auth.Authenticator().AccessToken);
    // SetUp leaves the token type alone, and the token then travels in the address. The header
    // form is checked in TokenErrors.
    EXPECT_TRUE(RestRequests()[0].Header("Authorization").isEmpty());
}

TEST_F(Bitrix24Api, PagedListFilteredAndOrdered)
{
    // The filter leaves ids 11 to 130, read in descending order as pages of 50, 50 and 20.
    Portal.SetRecords("crm.deal.list", Deals(130));
    QStringList ids;
    int pages = 0;
    const bool ok = Api->CallRequest("crm.deal.list", "ORDER[ID]=desc&FILTER[>ID]=10&start=0",
                                     TRequestCallBack([&](TRequestResult &R) {
                                         ++pages;
                                         EXPECT_EQ(R.Total, 120);
                                         ids << Ids(R.Json->FindValue("result"));
                                         // The callback asks for the next page by turning MoreData
                                         // into DoNext. On the last page there is nothing more to
                                         // ask for and the state stays as it came.
                                         if (R.State == TRequestState::MoreData)
                                             R.State = TRequestState::DoNext;
                                         return true;
                                     }));
    EXPECT_TRUE(ok);
    EXPECT_EQ(pages, 3);
    ASSERT_EQ(ids.size(), 120);
    EXPECT_EQ(ids.first(), "130");
    EXPECT_EQ(ids.last(), "11");
    EXPECT_EQ(RestRequests().last().QueryValue("start"), "100");

    // start=-1: no count and no next page.
    TRequestResult r;
    ASSERT_TRUE(Api->CallRequest("crm.deal.list", "select[0]=ID&start=-1", r));
    EXPECT_EQ(r.State, TRequestState::Completed);
    // A total of 0 means "not counted" here, not "no rows": the portal still holds 130 deals.
    EXPECT_EQ(r.Total, 0);
    // Only ID was selected, so the row comes without its title.
    EXPECT_EQ(r.Json->FindValue("result[0].TITLE"), nullptr);
}

TEST_F(Bitrix24Api, BatchListPassesUntilTheFilterIsExhausted)
{
    struct Case
    {
        int Rows;
        int Batches;
    };
    // 120 rows need a second batch. With 30 rows or none the list ends after the first, and the
    // callback runs for it even when it brought no rows.
    for (const Case c : {Case{120, 2}, Case{30, 1}, Case{0, 1}}) {
        Portal.Server().ClearRequests();
        Portal.SetRecords("crm.deal.list", Deals(c.Rows));
        QStringList ids;
        int calls = 0;
        const bool ok =
            Api->BatchList("crm.deal.list", "ORDER[ID]=asc", [&](const TJsonValue *AJson, QString &AParams, bool &) {
                ++calls;
                const TJsonObject *result = AJson->FindValue("result.result")->As<TJsonObject>();
                for (int i = 0; result && i < result->Count(); ++i)
                    ids << Ids(result->Pair(i).Value.get());
                // AParams is handed back to BatchList for the next batch, so paging goes on from
                // the last id seen instead of an offset. This needs the ascending order: otherwise
                // the last id would not be the highest, and rows would be skipped or read twice.
                if (!ids.isEmpty())
                    AParams = "ORDER[ID]=asc&FILTER[>ID]=" + ids.last();
            });
        EXPECT_TRUE(ok);
        EXPECT_EQ(Portal.Methods().count("batch"), c.Batches) << c.Rows;
        EXPECT_EQ(calls, c.Batches) << c.Rows;
        EXPECT_EQ(ids.size(), c.Rows);
        // removeDuplicates returns how many entries it took out, so 0 means that no row came
        // twice.
        EXPECT_EQ(ids.removeDuplicates(), 0);
    }
}

TEST_F(Bitrix24Api, BatchResultKeys)
{
    Portal.SetRecords("crm.deal.list", Deals(120));
    Portal.SetRecords("crm.lead.list", Deals(10));
    // Eleven commands: "cmd10" must stay last (its next page is the one read).
    QStringList commands;
    // Ten lead commands of one page each take the names cmd0 to cmd9. Sorted as text, "cmd10"
    // would land right after "cmd1", and the last command would be one without a next page.
    for (int i = 0; i < 10; ++i)
        commands << QStringLiteral(R"("cmd%1":"crm.lead.list?start=0")").arg(i);
    commands << R"("cmd10":"crm.deal.list?start=0")";
    TRequestResult r;
    ASSERT_TRUE(Api->CallBatch("{\"cmd\":{" + commands.join(',') + "}}", r));
    EXPECT_EQ(r.State, TRequestState::MoreData);
    EXPECT_EQ(r.Next, 50);
    // Next comes from cmd10, but Total does not: 10 is the count of a lead command, while cmd10
    // has 120 deals.
    EXPECT_EQ(r.Total, 10);
    const TJsonObject *result = r.Json->FindValue("result")->As<TJsonObject>();
    ASSERT_NE(result, nullptr);
    QStringList keys;
    for (const auto &pair : *result)
        keys << pair.Name;
    EXPECT_EQ(keys, QStringList({"result", "result_error", "result_total", "result_next", "result_time"}));
    EXPECT_EQ(r.Json->FindValue("result.result")->As<TJsonObject>()->Pair(10).Name, "cmd10");

    ASSERT_TRUE(Api->CallBatch(R"({"cmd":{"cmd0":"crm.lead.list?start=0"}})", r));
    EXPECT_EQ(r.State, TRequestState::Completed); // "result_next" is []
    // Without errors "result_error" is an array and not an object, so code that reads it has to
    // cope with both.
    EXPECT_NE(r.Json->FindValue("result.result_error")->As<TJsonArray>(), nullptr);

    // A command error raises.
    try {
        Api->CallBatch(R"({"cmd":{"cmd0":"crm.lead.list?start=0","cmd1":"crm.nothing.list"}})", r);
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "ERROR_METHOD_NOT_FOUND");
    }
    QStringList many;
    for (int i = 0; i < 51; ++i)
        many << QStringLiteral(R"("cmd%1":"crm.lead.list?start=0")").arg(i);
    // One command more than the 50 at which MakeBatch stops.
    EXPECT_THROW(Api->CallBatch("{\"cmd\":{" + many.join(',') + "}}", r), EBitrix24ApiException);
}

TEST_F(Bitrix24Api, ErrorHandler)
{
    Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    struct Case
    {
        QString Error;
        bool IgnoreError;
        bool HookHandles;
        QString RaisedCode; // empty: nothing raised
    };
    // An authorisation error is raised even while errors are ignored, whereas ACCESS_DENIED is
    // then swallowed. The two scope errors go to the hook first, and are raised only if it returns
    // false.
    const Case cases[] = {
        {"NO_AUTH_FOUND", true, false, "NO_AUTH_FOUND"},  {"NO_AUTH_FOUND", false, false, "NO_AUTH_FOUND"},
        {"ACCESS_DENIED", false, false, "ACCESS_DENIED"}, {"ACCESS_DENIED", true, false, ""},
        {"PERMISSION_DENIED", false, true, ""},           {"insufficient_scope", false, false, "insufficient_scope"},
    };
    for (const Case &c : cases) {
        bool hookAsked = false;
        // The hook is kept by the class and refers to locals of this pass. The next pass replaces
        // it, and it is cleared after the loop so that no later call reaches variables that are
        // gone.
        TBitrix24Api::SetScopeErrorHook([&](const QString &, const QString &) {
            hookAsked = true;
            return c.HookHandles;
        });
        Api->SetIsIgnoreError(c.IgnoreError);
        const auto reply = ParseJson(QStringLiteral(R"({"error":"%1","error_description":"why"})").arg(c.Error));
        QString raised;
        try {
            Api->HandleResponseError(reply.get());
        } catch (const EBitrix24ApiException &e) {
            raised = e.Code();
        }
        EXPECT_EQ(raised, c.RaisedCode) << c.Error.toStdString() << c.IgnoreError;
        EXPECT_EQ(hookAsked, c.Error == "PERMISSION_DENIED" || c.Error == "insufficient_scope");
    }
    TBitrix24Api::SetScopeErrorHook({});
    Api->SetIsIgnoreError(false);

    // While errors are ignored a failed call never reaches the handler.
    Api->SetIsIgnoreError(true);
    // The same code is raised by the handler even while errors are ignored, as the first case
    // shows. In a whole call the flag acts earlier, and the call just returns false.
    Portal.AddFault({"app.info", 1, 401, "NO_AUTH_FOUND", "Wrong authorization data"});
    const TJsonValue *json = nullptr;
    EXPECT_FALSE(Api->CallRequest("app.info", "", json));
    Api->SetIsIgnoreError(false);
    Portal.AddFault({"app.info", 1, 400, "ERROR_CORE", "broken"});
    try {
        Api->CallRequest("app.info", "", json);
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "ERROR_CORE");
        EXPECT_TRUE(e.Message().startsWith("broken method: https://test.bitrix24.example/rest/app.info"));
        EXPECT_TRUE(e.Message().contains("access_token=***")) << e.Message().toStdString();
    }
}

// The steps build on each other and cannot be reordered: the refused token is left marked as
// expired, which makes the last call fetch a new one and so learn the token type.
TEST_F(Bitrix24Api, TokenErrors)
{
    Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    const TJsonValue *json = nullptr;

    // Under ten minutes left: refreshed before the call.
    Auth.Authenticator().AccessTokenExpiry = IncSecond(Now(), 300);
    const QString before = Auth.Authenticator().AccessToken;
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    ASSERT_GE(Portal.Server().Requests().size(), 2);
    EXPECT_TRUE(Portal.Server().Requests()[0].DecodedPath().startsWith("/oauth/token"));
    EXPECT_NE(Auth.Authenticator().AccessToken, before);
    EXPECT_EQ(RestRequests().last().QueryValue("access_token"), Auth.Authenticator().AccessToken);

    // Expired at the portal: refreshed and sent once more.
    Portal.ExpireAccessTokens();
    Portal.Server().ClearRequests();
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    // The refused request and its repeat. The token request between them makes three in all.
    EXPECT_EQ(RestRequests().size(), 2);
    EXPECT_EQ(Portal.Server().Requests().size(), 3);

    // Refused: an authorisation error, no browser from inside the call.
    Portal.RevokeAccessTokens();
    try {
        Api->CallRequest("app.info", "", json);
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "invalid_token");
    }
    EXPECT_TRUE(Browser.Texts("url").isEmpty());
    EXPECT_TRUE(Auth.IsExpiratedToken());

    // A token reply that names a type switches the calls to the header form.
    Portal.TokenType = "bearer";
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    EXPECT_TRUE(RestRequests().last().QueryValue("access_token").isNull());
    EXPECT_EQ(RestRequests().last().Header("Authorization"), "Bearer " + Auth.Authenticator().AccessToken.toUtf8());

    const QString log = LogText();
    EXPECT_FALSE(log.isEmpty());
    // Both the first token and the current ones are looked for, along with the client secret. The
    // check above that the log has text keeps this from passing on an empty log.
    for (const QString &secret : {Auth.Authenticator().AccessToken, Auth.Authenticator().RefreshToken, before,
                                  Portal.ClientSecret, Portal.LastRefreshToken()})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST_F(Bitrix24Api, RateLimitIsSentAgainAfterGrowingWaits)
{
    Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    const TJsonValue *json = nullptr;
    // Two refusals cost waits of 2000 and 4000 ms, and the third attempt gets through.
    Portal.AddFault({"app.info", 2});
    ASSERT_TRUE(Api->CallRequest("app.info", "", json));
    // The pacing wait of the third request follows them.
    EXPECT_EQ(Clock.Waits.mid(0, 2), QList<int>({2000, 4000}));

    Clock.Waits.clear();
    // Six refusals use up the first attempt and its five repeats, whose waits double from 2000 to
    // 32000 ms, so the portal's error is raised at last.
    Portal.AddFault({"app.info", 6});
    try {
        Api->CallRequest("app.info", "", json);
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "QUERY_LIMIT_EXCEEDED");
    }
    // Pacing waits aside, the five limit waits; a pacing wait is at most 2000 (the
    // whole window when the requests took no time), so that one may stand twice.
    for (const int wait : {32000, 16000, 8000, 4000})
        EXPECT_EQ(Clock.Waits.count(wait), 1) << wait;
    EXPECT_GE(Clock.Waits.count(2000), 1);

    // Cancel ends the wait and the call, without an error.
    Portal.AddFault({"app.info", 3});
    Clock.OnWait = [&](int AMs) {
        if (AMs == 4000)
            Api->SetIsCanceled(true);
    };
    TRequestResult r;
    EXPECT_FALSE(Api->CallRequest("app.info", "", r));
    EXPECT_EQ(r.State, TRequestState::Canceled);
    // The cancel flag stays set until it is cleared, so the next call fails too and gives a null
    // value.
    EXPECT_FALSE(Api->CallRequest("app.info", "", json));
    EXPECT_EQ(json, nullptr);
}

TEST_F(Bitrix24Api, CancelAbandonsAWaitingCall)
{
    Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    Portal.DelayMs = 20000;
    // The timer fires only from an event loop, so this also shows that the call keeps one running
    // while it waits. A blocked call would sit out the 20 seconds.
    QTimer::singleShot(50, [&] { Api->SetIsCanceled(true); });
    TRequestResult r;
    EXPECT_FALSE(Api->CallRequest("app.info", "", r));
    EXPECT_EQ(r.State, TRequestState::Canceled);
    // Clearing the flag is enough to use the same object again after an abandoned call.
    Api->SetIsCanceled(false);
    Portal.DelayMs = 0;
    EXPECT_TRUE(Api->CallRequest("app.info", "", r));
    EXPECT_EQ(r.State, TRequestState::Completed);
}

TEST_F(Bitrix24Api, AccessMethodsAndCountLimit)
{
    Portal.SetResult("methods", QJsonArray{"crm.deal.list", "batch"});
    Api->LoadAccessMethods();
    EXPECT_EQ(Api->AccessMethods(), QStringList({"crm.deal.list", "batch"}));
    EXPECT_FALSE(Api->CountLimitReached(1000000));
    // The limit counts as reached at the number itself: 9 is under it, 10 is not. The value is
    // static, hence the return to 0 at the end.
    TBitrix24Api::DebugMaxLoadEntityCount() = 10;
    EXPECT_FALSE(Api->CountLimitReached(9));
    EXPECT_TRUE(Api->CountLimitReached(10));
    TBitrix24Api::DebugMaxLoadEntityCount() = 0;
}
