/*
 * Runs the amoCRM client against a fake account and compares the requests it sends, the rows it
 * stores and the waits it makes. The first tests build a bare client, response, request and api in
 * that order, since each later object refers to earlier ones. The AmoApi tests take the account,
 * database, clock and login from the fixture: they set records and faults, load a table, then read
 * back the targets and the SQL rows. Several load the same table twice, because the stored rows
 * and the pending marker of one load decide where the next one starts.
 */
#include "AmoFixture.h"

#include "Foundation/Runtime/zkErrors.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The leads table that records the first id of every page it writes, in order.
class TRecordingLeads : public TamoLeads
{
public:
    // Notes the page before the base class stores it, so the load runs as usual. Empty pages leave
    // no entry, which is why Pages can be shorter than the list of requests.
    bool JSONArrToSQL(const TJsonItems &AJson) override
    {
        if (!AJson.empty())
            Pages << AJson.front()->FindValue("id")->ValueText();
        return TamoLeads::JSONArrToSQL(AJson);
    }
    QStringList Pages;
};

QDateTime Utc(qint64 AUnix)
{
    return QDateTime::fromSecsSinceEpoch(AUnix, Qt::UTC);
}

// Built from the UTC date and time, so the zone of the machine running the test does not shift the
// expected value.
TDateTime UtcDateTime(qint64 AUnix)
{
    const QDateTime stamp = Utc(AUnix);
    return FromQDate(stamp.date()) + FromQTime(stamp.time());
}

} // namespace

TEST(AmoAddress, AnAccountAddressIsCompletedAndAnyOtherHostRefused)
{
    // The refusals below are recognised by their English message text.
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    struct Case
    {
        const char *Text;
        const char *Url; // null: refused
    };
    // A bare name gets the scheme and the domain, and outer spaces go; a full address keeps its
    // http scheme or its closing slash, and an empty text is taken as it is. The refused ones hold
    // the domain in the wrong place: in the query, before another domain, as the user name ahead
    // of @, or without the dot before amocrm. The last one has the right host but the wrong
    // scheme.
    const Case cases[] = {
        {"mycompany", "https://mycompany.amocrm.ru"},
        {"  mycompany.amocrm.ru  ", "https://mycompany.amocrm.ru"},
        {"https://mycompany.amocrm.ru/", "https://mycompany.amocrm.ru/"},
        {"http://shop_2.amocrm.com", "http://shop_2.amocrm.com"},
        {"", ""},
        {"https://evil.example/?a.amocrm.ru", nullptr},
        {"https://a.amocrm.ru.evil.example", nullptr},
        {"https://a.amocrm.ru@evil.example", nullptr},
        {"evil.example", nullptr}, // evil.example.amocrm.ru is no account
        {"https://evilamocrm.ru", nullptr},
        {"ftp://a.amocrm.ru", nullptr},
    };
    TRESTClient client;
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    TAmoCrmApi api(request);
    for (const Case &c : cases) {
        // Each case starts from a known address, so a refusal can be seen to leave the old one in
        // place.
        client.SetBaseURL(QStringLiteral("https://before.amocrm.ru"));
        if (c.Url) {
            EXPECT_NO_THROW(api.SetBaseURL(QString::fromUtf8(c.Text))) << c.Text;
            EXPECT_EQ(api.BaseURL(), QString::fromUtf8(c.Url)) << c.Text;
        } else {
            try {
                api.SetBaseURL(QString::fromUtf8(c.Text));
                // Reached only if SetBaseURL did not throw.
                ADD_FAILURE() << c.Text << " was taken";
            } catch (const Exception &e) {
                EXPECT_EQ(e.Message(), "Invalid parameters") << c.Text;
            }
            EXPECT_EQ(api.BaseURL(), "https://before.amocrm.ru") << c.Text;
        }
    }
}

TEST(AmoHeader, IfModifiedSinceIsWrittenWithEnglishNamesAndWithoutZone)
{
    struct Case
    {
        TDateTime Value;
        const char *Text;
    };
    // A time of exactly midnight is left out of the text, while one second later it is written in
    // full. Zero is 30 Dec 1899, and a second less has to fall on the day before.
    const Case cases[] = {
        {EncodeDateTime(2019, 3, 5, 14, 3, 7), "Tue, 05 Mar 2019 14:03:07"},
        {EncodeDateTime(2024, 12, 1, 0, 0, 0), "Sun, 01 Dec 2024"},
        {EncodeDateTime(2024, 12, 1, 0, 0, 1), "Sun, 01 Dec 2024 00:00:01"},
        {0, "Sat, 30 Dec 1899"},
        {IncSecond(0, -1), "Fri, 29 Dec 1899 23:59:59"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TAmoCrmApi::IfModifiedSinceText(c.Value), c.Text);
}

// The header is first added in another letter case, then set twice. One parameter must remain, so
// names are matched without regard to case and repeated loads do not pile up headers.
TEST(AmoHeader, EachFromDateTimeReplacesTheHeaderOfTheRequest)
{
    TRESTClient client;
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    TAmoCrmApi api(request);
    request.AddHeader("If-Modified-Since", "left by an earlier table");
    const TDateTime since = EncodeDateTime(2019, 3, 5, 14, 3, 7);
    for (int i = 0; i < 2; ++i)
        api.SetFromDateTime(since);
    // An assertion, as the lines below index the first parameter.
    ASSERT_EQ(request.Params().size(), 1);
    EXPECT_EQ(request.Params()[0].Name, "IF-MODIFIED-SINCE");
    EXPECT_EQ(request.Params()[0].Value, "Tue, 05 Mar 2019 14:03:07");
    EXPECT_EQ(api.FromDateTime(), since);
}

// Values above 500 are cut to 500, and 0 stands for the largest size, not for empty pages.
TEST(AmoLimits, ThePageSizeIsAtMost500)
{
    TRESTClient client;
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    TAmoCrmApi api(request);
    EXPECT_EQ(api.MaxRowLimit(), 500);
    api.SetMaxRowLimit(800);
    EXPECT_EQ(api.MaxRowLimit(), 500);
    api.SetMaxRowLimit(50);
    EXPECT_EQ(api.MaxRowLimit(), 50);
    api.SetMaxRowLimit(0);
    EXPECT_EQ(api.MaxRowLimit(), 500);
    EXPECT_EQ(client.Timeout(), TAmoCrmApi::RequestTimeout);
}

TEST(AmoPacing, EveryFifthCallWaitsOutTheRestOfTheSecond)
{
    // Made before the api, whose pauses it records in Waits in milliseconds.
    FakeClock clock;
    TRESTClient client;
    TRESTResponse response;
    TRESTRequest request(&client, &response);
    {
        TAmoCrmApi api(request);
        // Calls one to four give Waits[0] to Waits[3]. The fifth gives its usual pause in Waits[4]
        // and the long wait in Waits[5], and the sixth is back to a single pause in Waits[6].
        for (int i = 0; i < 6; ++i)
            api.DoSleep(1000);
        // A 10 ms pause each; the fifth call waits for the second since the fourth.
        ASSERT_EQ(clock.Waits.size(), 7);
        for (int i : {0, 1, 2, 3, 4, 6})
            EXPECT_EQ(clock.Waits[i], 10) << i;
        EXPECT_GE(clock.Waits[5], 100);
        // The pause of 10 ms belongs to the same second, so at most 990 are left to wait.
        EXPECT_LE(clock.Waits[5], 990);
    }
    {
        // A slow fifth call still waits the shortest wait.
        clock.Waits.clear();
        // A new api counts its calls from the start: had the sixth call above been counted on, the
        // long wait would come one call early.
        TAmoCrmApi api(request);
        for (int i = 0; i < 4; ++i)
            api.DoSleep(1000);
        // The second is long over, so the fifth call adds no wait to its usual pause.
        clock.Advance(2000);
        api.DoSleep(1000);
        EXPECT_EQ(clock.Waits, QList<int>({10, 10, 10, 10, 10}));
        clock.Waits.clear();
        for (int i = 0; i < 4; ++i)
            api.DoSleep(1000);
        // The same api goes on with a new group of five. After 950 ms at most 50 are left of the
        // second, and a remainder that small is raised to 100.
        clock.Advance(950);
        api.DoSleep(1000);
        EXPECT_EQ(clock.Waits, QList<int>({10, 10, 10, 10, 10, 100}));
    }
}

// Adds nothing to the fixture but the suite name of the tests below.
class AmoApi : public AmoFixture
{};

TEST_F(AmoApi, APagedGetAsksForTheRowsLeftAndEndsOnTheFirstEmptyPage)
{
    QList<QJsonObject> customers;
    for (int i = 1; i <= 1300; ++i)
        customers.append(QJsonObject{{"id", i}});
    Account.SetRecords("/api/v2/customers", "items", customers);
    // The bound lies inside the third page: after 500 and 500 rows the last request asks for the
    // 200 left, and the 100 customers beyond are never fetched.
    Api().SetMaxLoadRows(1200);
    int rows = 0;
    const auto count = [&rows](TJsonValue &APage) {
        rows += APage.As<TJsonArray>()->Count();
        return true;
    };
    EXPECT_TRUE(Api().GetResponse("/api/v2/customers", "", "_embedded.items", true, count));
    EXPECT_EQ(rows, 1200);
    EXPECT_EQ(Account.Targets(),
              QStringList({"/api/v2/customers?limit_rows=500&limit_offset=0",
                           "/api/v2/customers?limit_rows=500&limit_offset=500",
                           "/api/v2/customers?limit_rows=200&limit_offset=1000"}));
    // Stopping at the bound counts as complete.
    EXPECT_TRUE(Api().LastPagingComplete());
    for (const FakeHttpRequest &r : Account.ApiRequests())
        EXPECT_EQ(r.Header("Authorization"), "Bearer " + Auth.Authenticator().AccessToken.toUtf8());

    // Without a bound: to the first empty page (204), which is the end of the data.
    Account.Server().ClearRequests();
    // Zero lifts the bound. The page at offset 1000 brings only 300 rows, yet a short page does
    // not end the paging; the empty one at 1500 does.
    Api().SetMaxLoadRows(0);
    rows = 0;
    EXPECT_TRUE(Api().GetResponse("/api/v2/customers", "with=x", "_embedded.items", true, count));
    EXPECT_EQ(rows, 1300);
    EXPECT_EQ(Account.Targets().last(), "/api/v2/customers?with=x&limit_rows=500&limit_offset=1500");
    EXPECT_TRUE(Api().LastPagingComplete());

    // A failing page ends the paging short, and says so.
    Account.Server().ClearRequests();
    // Fails the matching request once with status 500. That status is not sent again: a second try
    // would have succeeded and brought more rows.
    Account.AddFault({"/api/v2/customers", "limit_offset=500", 1, 500, false});
    rows = 0;
    // The result is true even though rows are missing, so a caller has to ask LastPagingComplete
    // as well.
    EXPECT_TRUE(Api().GetResponse("/api/v2/customers", "", "_embedded.items", true, count));
    EXPECT_EQ(rows, 500);
    EXPECT_FALSE(Api().LastPagingComplete());

    // Nothing is asked without a method or a callback, or once cancelled.
    Account.Server().ClearRequests();
    EXPECT_FALSE(Api().GetResponse("", "", "_embedded.items", true, count));
    EXPECT_FALSE(Api().GetResponse("/api/v2/customers", "", "_embedded.items", true, {}));
    Api().SetIsCanceled(true);
    EXPECT_FALSE(Api().GetResponse("/api/v2/customers", "", "_embedded.items", true, count));
    EXPECT_EQ(Account.Server().RequestCount(), 0);
}

// The query may stand in the method or in the parameter string; both give the same target.
TEST_F(AmoApi, ASingleGetGivesTheValueAtItsPath)
{
    Account.SetReply("/api/v2/account", "with=users", R"({"_embedded":{"users":{"7":{"id":7,"name":"Ann"}}}})");
    std::unique_ptr<TJsonValue> users;
    EXPECT_TRUE(Api().GetResponse(users, "/api/v2/account?with=users", "", "_embedded.users"));
    ASSERT_TRUE(users);
    EXPECT_EQ(users->FindValue("7.name")->ValueText(), "Ann");
    EXPECT_EQ(Account.Targets(), QStringList({"/api/v2/account?with=users"}));

    std::unique_ptr<TJsonValue> missing;
    // A path that is not in the reply still returns true and leaves the pointer empty, so the
    // pointer has to be checked before use.
    EXPECT_TRUE(Api().GetResponse(missing, "/api/v2/account", "with=users", "_embedded.groups"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(Account.Targets().last(), "/api/v2/account?with=users");
}

TEST_F(AmoApi, PagesComeThreeAtATimeAndAreStoredInTheOrderAsked)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1700));
    // Later pages are answered first.
    Account.SetDelay([](const FakeHttpRequest &r) {
        const int offset = r.QueryValue("limit_offset").toInt();
        return std::max(0, 400 - offset / 5);
    });
    auto leads = NewTable<TRecordingLeads>();
    // The table needs its connection before it can be created.
    leads->SetConnection(&Db());
    leads->CreateTable();
    Api().ReadTable(*leads, *Client);

    QStringList offsets;
    for (const FakeHttpRequest &r : Account.ApiRequests())
        offsets << r.QueryValue("limit_offset");
    // One page alone, then batches of three. The first batch ends with the 200 rows at 1500, and
    // only the next one, from 2000, is empty, so all three of its requests are sent.
    EXPECT_EQ(offsets, QStringList({"0", "500", "1000", "1500", "2000", "2500", "3000"}));
    EXPECT_EQ(Account.MostInFlight(), 3);
    // The empty pages of the last batch are not recorded.
    EXPECT_EQ(leads->Pages, QStringList({"1", "501", "1001", "1501"}));
    EXPECT_EQ(Row("select count(*), min(id), max(id) from Leads"), "1700|1|1700");
    EXPECT_EQ(Account.Targets().front(),
              "/api/v2/leads?limit_rows=500&with=catalog_elements_links,loss_reason_name&limit_offset=0");
    EXPECT_GT(Account.GzipReplies(), 0);
    EXPECT_TRUE(Api().IncompleteTables().isEmpty());
    TDateTime pending = 0;
    // A complete load leaves no pending marker behind.
    EXPECT_FALSE(TAmoCrmApi::PendingSince(Db(), "Leads", pending));
}

TEST_F(AmoApi, AV4TableAsksPageByPageAndASingleThreadTableOnce)
{
    Account.SetRecords("/api/v4/leads", "leads", AmoLeads(1, 1200));
    auto v4 = Table<TamoLeadsV4>();
    Api().ReadTable(*v4, *Client);
    QStringList pages;
    for (const FakeHttpRequest &r : Account.ApiRequests()) {
        pages << r.QueryValue("page");
        EXPECT_EQ(r.QueryValue("limit"), "500");
        EXPECT_EQ(r.QueryValue("with"), "source_id");
    }
    // Pages are numbered from 0 and the batches are the same: 1200 rows fill pages 0 to 2, and
    // page 3 comes empty in the batch with 1 and 2.
    EXPECT_EQ(pages, QStringList({"0", "1", "2", "3"}));
    EXPECT_EQ(Row("select count(*) from LeadsV4"), "1200");

    // An empty table: the first page alone.
    Account.Server().ClearRequests();
    Account.SetRecords("/api/v2/contacts", "items", {});
    auto contacts = Table<TamoContacts>();
    Api().ReadTable(*contacts, *Client);
    // The first page is asked for alone, so an empty table costs one request and no batch.
    EXPECT_EQ(Account.Targets(), QStringList({"/api/v2/contacts?limit_rows=500&limit_offset=0"}));

    // One request, no copies.
    Account.Server().ClearRequests();
    Account.SetRecords(
        "/api/v2/pipelines", "items",
        {QJsonObject{{"id", 7}, {"name", "Sales"}, {"statuses", QJsonObject{{"142", QJsonObject{{"id", 142}}}}}}});
    auto pipelines = Table<TamoPipelines>();
    Api().ReadTable(*pipelines, *Client);
    EXPECT_EQ(Account.Targets(), QStringList({"/api/v2/pipelines?limit_rows=0&limit_offset=0"}));
    // The row comes from the statuses object nested in the pipeline, with the pipeline's id added
    // to it.
    EXPECT_EQ(Row("select id, phase, pipeline_id from Statuses"), "142|Won|7");
}

TEST_F(AmoApi, A429IsSentAgainAfterGrowingWaits)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1200));
    // Refused only once, so the second try succeeds after the first wait of 2000 ms.
    Account.AddFault({"/api/v2/leads", "limit_offset=1000", 1, 429, false});
    auto leads = Table<TamoLeads>();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Row("select count(*) from Leads"), "1200");
    EXPECT_TRUE(Clock.Waits.contains(2000));
    EXPECT_EQ(Account.Targets().count("/api/v2/leads?limit_rows=500&with=catalog_elements_links,loss_reason_name"
                                      "&limit_offset=1000"),
              2);
    EXPECT_TRUE(Api().IncompleteTables().isEmpty());

    // Five times at most; then the table is named as not complete.
    Db().Exec("DELETE FROM Leads");
    Clock.Waits.clear();
    // A count of -1 keeps the fault in force for each further try.
    Account.AddFault({"/api/v2/leads", "limit_offset=500", -1, 429, false});
    Api().ReadTable(*leads, *Client);
    QList<int> waits;
    // Leaves out the pacing pauses, which stay below a second; the waits for a 429 start at 2000
    // and double each time.
    for (int w : std::as_const(Clock.Waits))
        if (w >= 2000)
            waits << w;
    EXPECT_EQ(waits, QList<int>({2000, 4000, 8000, 16000, 32000}));
    EXPECT_EQ(Api().IncompleteTables(), QStringList({"Leads"}));
    EXPECT_TRUE(Api().StatusText().startsWith("StatusCode: 429")) << Api().StatusText().toStdString();
}

// After a failed page the start of the load is kept as a marker. Without it the next load would
// ask from the newest stored row and never fetch the older rows that were missed.
TEST_F(AmoApi, AFailedPageNamesTheTableAndTheNextLoadAsksFromTheSameChange)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1700, 1700000000));
    Account.AddFault({"/api/v2/leads", "limit_offset=1000", 1, 500, false});
    auto leads = Table<TamoLeads>();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Api().IncompleteTables(), QStringList({"Leads"}));
    // The pages at 1000 and 1500 were in one batch. The second of them had 200 rows, but nothing
    // after the failed page is stored.
    EXPECT_EQ(Row("select count(*) from Leads"), "1000");
    const QString first = Account.IfModifiedSince().front();
    EXPECT_EQ(first, "Sat, 30 Dec 1899");

    // The rows stored so far are newer, but the next load asks from where this one did.
    Account.Server().ClearRequests();
    // Cleared so that the last check of this part speaks of the second load alone.
    Api().ClearIncompleteTables();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Account.IfModifiedSince().front(), first);
    EXPECT_EQ(Row("select count(*) from Leads"), "1700");
    EXPECT_TRUE(Api().IncompleteTables().isEmpty());

    // Complete now: from the newest change again.
    Account.Server().ClearRequests();
    Api().ReadTable(*leads, *Client);
    // The leads are a minute apart, so the newest of the 1700 changed 60 * 1699 seconds after the
    // first; ten minutes are taken off.
    EXPECT_EQ(Account.IfModifiedSince().front(),
              TAmoCrmApi::IfModifiedSinceText(UtcDateTime(1700000000 + 60 * 1699 - 600)));
}

TEST_F(AmoApi, ARequestWithoutAReplyEndsTheTableAsNotComplete)
{
    // A short timeout, as the test really has to wait for the reply that never comes.
    Client->RestClient().SetTimeout(300);
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 700));
    // The closing true leaves the request without any reply, in place of a status.
    Account.AddFault({"/api/v2/leads", "limit_offset=500", 1, 0, true});
    auto leads = Table<TamoLeads>();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Row("select count(*) from Leads"), "500");
    EXPECT_EQ(Api().IncompleteTables(), QStringList({"Leads"}));
    // The text names the failed address along with the code, so it can be shown to the user as it
    // stands.
    EXPECT_TRUE(Api().StatusText().startsWith("StatusCode: 12002 StatusText: GET https://test.amocrm.ru/api/v2/leads"))
        << Api().StatusText().toStdString();
    const QString message = TAmoCrmApi::IncompleteMessage(Api().IncompleteTables());
    EXPECT_EQ(message,
              "Data  is not completely downloaded. amoCRM needs a bit rest:) Please wait 10 minutes and open "
              "report again. Already downloaded data is kept and will not be loaded again.\nLeads");
}

// Several pages of a batch can be refused for the same token. They have to share one refresh, and
// only then is each of them sent again.
TEST_F(AmoApi, A401RefreshesTheTokenOnceAndAsksForTheSamePagesAgain)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1700));
    // The first two pages pass; the token then stops working for the rest of the batch.
    Account.ExpireAccessTokensAfter(2);
    const QString before = Auth.Authenticator().AccessToken;
    auto leads = Table<TamoLeads>();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Account.TokenRequests(), 1);
    EXPECT_NE(Auth.Authenticator().AccessToken, before);
    EXPECT_EQ(Row("select count(*) from Leads"), "1700");
    QStringList offsets;
    for (const FakeHttpRequest &r : Account.ApiRequests())
        offsets << r.QueryValue("limit_offset");
    EXPECT_EQ(offsets.count("1000"), 2);
    EXPECT_EQ(offsets.count("1500"), 2);
    EXPECT_TRUE(Api().IncompleteTables().isEmpty());

    // A token that is refused again after its refresh ends the table.
    Account.Server().ClearRequests();
    // Without the rows and the marker the load starts from the beginning, so the fault meets its
    // first page.
    Db().Exec("DELETE FROM Leads");
    TAmoCrmApi::ClearPendingSince(Db(), "Leads");
    // Two refusals: the first request and its repeat with the new token. A further refresh is not
    // tried, which keeps a refused login from looping.
    Account.AddFault({"/api/v2/leads", "limit_offset=0", 2, 401, false});
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Api().IncompleteTables(), QStringList({"Leads"}));
}

TEST_F(AmoApi, IfModifiedSinceIsTheNewestChangeInUtcLessTenMinutes)
{
    const qint64 newest = 1700000000; // 2023-11-14 22:13:20 UTC
    for (const qint64 hours : {3, -5}) {
        // Dropped so that no row stored under the other time zone can set the start.
        Db().Exec("DROP TABLE IF EXISTS Leads");
        auto leads = Table<TamoLeads>(hours * 3600);
        Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 1, newest));
        Api().ReadTable(*leads, *Client);
        Account.Server().ClearRequests();
        // The second load takes its start from the row stored by the first. The row is stored with
        // the zone's shift, so the same UTC text for +3 and -5 shows that the shift is taken off
        // again.
        Api().ReadTable(*leads, *Client);
        EXPECT_EQ(Account.IfModifiedSince().front(), "Tue, 14 Nov 2023 22:03:20") << hours;
        Account.Server().ClearRequests();
    }
    // A later load-from date of the document wins.
    Client->Params()->LastUpdate = EncodeDateTime(2024, 1, 2, 3, 4, 5);
    auto leads = Table<TamoLeads>();
    Api().ReadTable(*leads, *Client);
    EXPECT_EQ(Account.IfModifiedSince().front(), "Tue, 02 Jan 2024 02:54:05");
}

// Requests with one row find out which pairs of entity and note type have data, and only those
// pairs are paged in full. The notes below cover two pairs: element 2 with type 10 is asked for as
// lead, element 1 with type 11 as contact.
TEST_F(AmoApi, NotesAreProbedByEveryCombinationAndPagedWhereThereIsData)
{
    QList<QJsonObject> notes;
    for (int i = 1; i <= 3; ++i)
        notes.append(QJsonObject{{"id", i}, {"element_type", 2}, {"note_type", 10}, {"updated_at", 1700000000}});
    for (int i = 4; i <= 5; ++i)
        notes.append(QJsonObject{{"id", i}, {"element_type", 1}, {"note_type", 11}, {"updated_at", 1700000000}});
    Account.SetRecords("/api/v2/notes", "items", notes);
    // Holds each reply long enough for requests to overlap; otherwise the check of the number in
    // flight would show nothing.
    Account.SetDelay([](const FakeHttpRequest &) { return 50; });
    auto calls = Table<TamoCalls>();
    Api().ReadTable(*calls, *Client);

    const QStringList targets = Account.Targets();
    QStringList probes, paged;
    // The number has to end after the 1, by & or by the end of the target, so that a larger limit
    // starting with 1 is not taken for a probe.
    for (const QString &t : targets)
        (t.contains("limit_rows=1&") || t.endsWith("limit_rows=1") ? probes : paged) << t;
    ASSERT_EQ(probes.size(), 8);
    EXPECT_EQ(probes.front(), "/api/v2/notes?type=contact&note_type=10&limit_rows=1");
    EXPECT_EQ(probes.back(), "/api/v2/notes?type=task&note_type=11&limit_rows=1");
    // Each pair is paged like a table, the first page alone and then three, even though it holds
    // only two or three notes.
    EXPECT_EQ(paged,
              QStringList({"/api/v2/notes?limit_rows=500&type=contact&note_type=11&limit_offset=0",
                           "/api/v2/notes?limit_rows=500&type=contact&note_type=11&limit_offset=500",
                           "/api/v2/notes?limit_rows=500&type=contact&note_type=11&limit_offset=1000",
                           "/api/v2/notes?limit_rows=500&type=contact&note_type=11&limit_offset=1500",
                           "/api/v2/notes?limit_rows=500&type=lead&note_type=10&limit_offset=0",
                           "/api/v2/notes?limit_rows=500&type=lead&note_type=10&limit_offset=500",
                           "/api/v2/notes?limit_rows=500&type=lead&note_type=10&limit_offset=1000",
                           "/api/v2/notes?limit_rows=500&type=lead&note_type=10&limit_offset=1500"}));
    EXPECT_LE(Account.MostInFlight(), 5);
    // The direction comes from the note type: 10 is incoming, 11 is outgoing.
    EXPECT_EQ(Rows("select id, Direction from Calls order by id"),
              QStringList({"1|Incoming", "2|Incoming", "3|Incoming", "4|Outgoing", "5|Outgoing"}));
}

TEST_F(AmoApi, ResponsibleUserEventsAskFromTheUnixTimeOfTheirMarker)
{
    Account.SetRecords("/api/v2/events", "events", {});
    auto events = Table<TamoEventsOfEntities>();
    // The start goes into the filter as Unix time and not into the header: 1700000600 less ten
    // minutes is 1700000000.
    Client->Params()->LastUpdate = UtcDateTime(1700000600);
    Api().ReadTable(*events, *Client);
    ASSERT_EQ(Account.Targets().size(), 1);
    EXPECT_EQ(Account.Targets().front(),
              "/api/v2/events?limit=100&filter[type]=entity_responsible_changed"
              "&filter[created_at]>=1700000000&limit_offset=0");
}

TEST_F(AmoApi, TheApiKeyLoginPostsAFormAndLeavesNothingOnTheRequest)
{
    Account.SetApiKey("user@example.org", "k3y-s3cret-value");
    Api().AuthRequest("user@example.org", "k3y-s3cret-value");
    const FakeHttpRequest login = Account.Server().Requests().last();
    EXPECT_EQ(login.Method, "POST");
    EXPECT_EQ(login.Path(), "/private/api/auth.php");
    // The key travels in the form body alone; an address is far more likely to end up in logs.
    EXPECT_FALSE(login.Target.contains("k3y"));
    EXPECT_EQ(login.FormValue("USER_HASH"), "k3y-s3cret-value");
    EXPECT_EQ(login.FormValue("type"), "json");
    // The request object is shared with later calls, so a form field or the POST method left on it
    // would go out with the next GET.
    EXPECT_TRUE(Client->Request().Params().isEmpty());
    EXPECT_EQ(Client->Request().Method(), TRESTRequestMethod::rmGET);

    try {
        Api().AuthRequest("user@example.org", "wrong");
        ADD_FAILURE() << "a wrong key was taken";
    } catch (const EAmoApiException &e) {
        EXPECT_EQ(e.Code(), 110);
        EXPECT_TRUE(e.Message().contains("Wrong login or password"));
        EXPECT_TRUE(e.Message().contains("test.amocrm.ru"));
        // The comparison minds the letter case: "Wrong login" may stand in the message, while the
        // key that was tried, "wrong", may not.
        EXPECT_FALSE(e.Message().contains("wrong"));
    }
    EXPECT_TRUE(Client->Request().Params().isEmpty());
    EXPECT_EQ(Account.TokenRequests(), 0);
    EXPECT_FALSE(LogText().contains("k3y-s3cret-value"));
}

TEST_F(AmoApi, NoRequestAndNoTokenRequestGoesToAnotherHost)
{
    // Set on the client directly, past the check in SetBaseURL, so the request itself has to check
    // the host before it is sent.
    Client->RestClient().SetBaseURL("https://evil.example");
    try {
        Api().GetResponse("/api/v2/leads", "", "_embedded.items", true, [](TJsonValue &) { return true; });
        ADD_FAILURE() << "a request went to another host";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Invalid parameters");
    }

    // A good address again, so the exception below can come only from the token endpoint.
    Api().SetBaseURL(Account.AccountUrl());
    Auth.Authenticator().AccessTokenEndpoint = "https://evil.example/oauth2/access_token";
    Auth.Authenticator().AccessTokenExpiry = IncSecond(Now(), 60); // within the ten minutes: expired
    EXPECT_THROW(Api().GetResponse("/api/v2/leads", "", "_embedded.items", true, [](TJsonValue &) { return true; }),
                 Exception);
    EXPECT_EQ(Account.TokenRequests(), 0);
    // Counts from the start of the test, so it covers both attempts.
    EXPECT_EQ(Account.Server().RequestCount(), 0);

    // A token about to expire is refreshed before the request.
    Auth.Authenticator().AccessTokenEndpoint = Account.TokenEndpoint();
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 2));
    Api().GetResponse("/api/v2/leads", "", "_embedded.items", true, [](TJsonValue &) { return true; });
    EXPECT_EQ(Account.TokenRequests(), 1);
    EXPECT_EQ(Account.ApiRequests().front().Header("Authorization"),
              "Bearer " + Auth.Authenticator().AccessToken.toUtf8());
}

TEST_F(AmoApi, ACancelDropsThePagesOnTheirWayAndKeepsTheMarker)
{
    Account.SetRecords("/api/v2/leads", "items", AmoLeads(1, 3000));
    // The first page comes at once and the others after two seconds, so the cancel at 500 ms finds
    // a batch on its way.
    Account.SetDelay([](const FakeHttpRequest &r) { return r.QueryValue("limit_offset") == "0" ? 0 : 2000; });
    // Cancelled while the second batch is on its way.
    QTimer::singleShot(500, [this] { Client->CanceledLoad(); });
    auto leads = Table<TamoLeads>();
    QElapsedTimer elapsed;
    elapsed.start();
    Api().ReadTable(*leads, *Client);
    // Less than the two seconds of delay: the load must return without waiting for the dropped
    // replies.
    EXPECT_LT(elapsed.elapsed(), 1900);
    EXPECT_EQ(Row("select count(*) from Leads"), "500");
    // A cancel is no failure, so the table is not named as incomplete. The marker stays all the
    // same, and the next load asks from the same start.
    EXPECT_TRUE(Api().IncompleteTables().isEmpty());
    TDateTime pending = 0;
    EXPECT_TRUE(TAmoCrmApi::PendingSince(Db(), "Leads", pending));
}
