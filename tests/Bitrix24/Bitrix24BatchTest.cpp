/*
 * Checks the batch engine and the first loads of cache tables against a fake portal. The engine
 * tests fill a queue, by offsets or by id boundaries, run it, and look at launches, waits, repeats
 * and lost batches. The load tests start at LoadTables and follow the result down to the cached
 * rows and to the ".Began" and ".Finish" keys in the System table. Records, and usually faults
 * too, are set before Prepared(), which signs in, prepares the data and then forgets the requests
 * so far, so that a test counts only its own. Batch sizes are static and shared by the tests.
 */
#include "Bitrix24Fixture.h"

#include "Foundation/Runtime/zkFeedback.h"
#include "Platform/Json/zkJsonValue.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <mutex>

#include <gtest/gtest.h>

namespace {

// Ids run from 1 without gaps, so the n-th full page by id ends at n * 50. The expected id
// boundaries below are worked out from that.
QList<QJsonObject> Records(int ACount, const QString &AKey = QStringLiteral("ID"))
{
    QList<QJsonObject> records;
    for (int i = 1; i <= ACount; ++i)
        records << QJsonObject{{AKey, QString::number(i)},
                               {"TITLE", QStringLiteral("Record %1").arg(i)},
                               {"DATE_MODIFY", QStringLiteral("2024-01-05T09:00:00+03:00")}};
    return records;
}

// The commands of a batch body in their order.
QStringList CommandsOf(const QString &ABody)
{
    const QJsonObject cmd = QJsonDocument::fromJson(ABody.toUtf8()).object().value("cmd").toObject();
    QStringList commands;
    // Goes up by number because QJsonObject keeps its keys sorted as text, where "cmd10" comes
    // before "cmd2". It stops at the first number missing, and a body that is no JSON gives an
    // empty list.
    for (int i = 0; cmd.contains(QStringLiteral("cmd%1").arg(i)); ++i)
        commands << cmd.value(QStringLiteral("cmd%1").arg(i)).toString();
    return commands;
}

} // namespace

class Bitrix24Batches : public Bitrix24Fixture
{
protected:
    void SetUp() override
    {
        Bitrix24Fixture::SetUp();
        // 10800 seconds are three hours, the offset the calendar settings test expects to find.
        Portal.SetResult("profile", QJsonObject{{"ID", "1"}, {"TIME_ZONE_OFFSET", 10800}});
        Portal.SetResult("crm.deal.fields", QJsonObject{{"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}}});
        Portal.SetResult("crm.status.fields", QJsonObject{});
        Portal.SetRecords("crm.status.list", {});
        // Both are static, so each test starts from known values whatever ran before it; one test
        // below sets the id batch size to 1.
        TBitrix24Api::BatchRowBudget() = 500;
        TBitrix24Api::IDBatchSize() = 50;
        // The server calls this as requests arrive while the test reads the stamps, hence the
        // mutex. It holds this, so TearDown must remove it before the fixture goes. A test that
        // sets its own OnRequest gets no stamps from then on.
        Portal.OnRequest = [this](const FakeHttpRequest &R) {
            if (R.DecodedPath() != QLatin1String("/rest/batch"))
                return;
            std::lock_guard lock(FStampsMutex);
            FStamps.append({Clock.MonotonicMs(), R.InFlight});
        };
    }
    void TearDown() override
    {
        Portal.OnRequest = nullptr;
        // Several tests turn this on and rely on it being turned off here.
        Settings->SetMaxSpeedCRM(false);
        TBitrix24Api::IDBatchSize() = 50;
        Bitrix24Fixture::TearDown();
    }

    std::unique_ptr<TB24Client> Prepared()
    {
        auto client = SignedInClient();
        // PrepareData sends requests of its own. They are cleared afterwards, along with the
        // stamps, so that the counts in a test begin at zero.
        client->PrepareData();
        Portal.Server().ClearRequests();
        std::lock_guard lock(FStampsMutex);
        FStamps.clear();
        return client;
    }

    // The in-flight count and the clock's time of each launch, from the log.
    QList<QPair<int, qint64>> Launches() const
    {
        QList<QPair<int, qint64>> launches;
        // Depends on the exact wording of the engine's launch line. If that changes, the list
        // comes back empty and the tests that count launches fail. The pairs are (in flight,
        // time), the reverse of those from Stamps().
        static const QRegularExpression re(QStringLiteral("ProcessCnt: (\\d+), launched at (\\d+) ms"));
        for (auto it = re.globalMatch(LogText()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            launches.append({m.captured(1).toInt(), m.captured(2).toLongLong()});
        }
        return launches;
    }

    // The fake clock's time at each batch request, and the requests in flight then.
    QList<QPair<qint64, int>> Stamps()
    {
        // Returns a copy made under the lock, so the caller can walk through it while requests
        // still arrive.
        std::lock_guard lock(FStampsMutex);
        return FStamps;
    }

    QStringList SystemKeys(TB24Client &AClient, const QString &ATable)
    {
        // The dot after the name keeps out tables whose names merely begin with ATable. Keys with
        // ".Last" are left out, and the order puts "Began" before "Finish".
        return Rows(AClient,
                    QStringLiteral("select Key from System where Key like '%1.%' and Key not like "
                                   "'%.Last%' order by Key")
                        .arg(ATable));
    }

private:
    std::mutex FStampsMutex;
    QList<QPair<qint64, int>> FStamps;
};

// ---- The engine ------------------------------------------------------------------------

TEST_F(Bitrix24Batches, QueuesByOffsetAndById)
{
    auto client = Prepared();
    TBitrix24Api &api = client->Api();
    // 5000 rows make 100 pages of 50, which fill two batches of 50 commands exactly. Here no
    // command is added for an empty page after the last full one.
    api.DoCreateBatchQueue("crm.deal.list", "select[0]=ID", 0, 5000);
    ASSERT_EQ(api.Queue().size(), 2u);
    const QStringList first = CommandsOf(api.Queue()[0].JsonParams), second = CommandsOf(api.Queue()[1].JsonParams);
    ASSERT_EQ(first.size(), 50);
    ASSERT_EQ(second.size(), 50);
    EXPECT_EQ(first.first(), "crm.deal.list?select[0]=ID&start=0");
    EXPECT_EQ(first.last(), "crm.deal.list?select[0]=ID&start=2450");
    EXPECT_EQ(second.first(), "crm.deal.list?select[0]=ID&start=2500");
    EXPECT_EQ(second.last(), "crm.deal.list?select[0]=ID&start=4950");

    // The boundaries are -1, 49, 99 and so on up to 2499: 51 of them, one more than a batch holds,
    // so the second batch carries just the last.
    QList<qint64> ids;
    for (int i = 0; i < 51; ++i)
        ids << i * 50 - 1;
    api.DoCreateBatchQueueByIDs("crm.deal.list", "select[0]=TITLE", ids);
    // Still two and not four: filling the queue replaces what was in it.
    ASSERT_EQ(api.Queue().size(), 2u);
    const QJsonObject body = QJsonDocument::fromJson(api.Queue()[0].JsonParams.toUtf8()).object();
    // The default of -1 tells a missing "halt" from one that is 0.
    EXPECT_EQ(body.value("halt").toInt(-1), 0);
    EXPECT_EQ(CommandsOf(api.Queue()[0].JsonParams).size(), 50);
    EXPECT_EQ(CommandsOf(api.Queue()[0].JsonParams)[1], "crm.deal.list?select[0]=TITLE&filter[>ID]=49&start=-1");
    EXPECT_EQ(CommandsOf(api.Queue()[1].JsonParams),
              QStringList{"crm.deal.list?select[0]=TITLE&filter[>ID]=2499&start=-1"});
    api.DoCreateBatchQueueByIDs("crm.deal.list", "", {7});
    // With no parameters the filter follows the question mark directly, without an "&".
    EXPECT_EQ(CommandsOf(api.Queue()[0].JsonParams), QStringList{"crm.deal.list?filter[>ID]=7&start=-1"});
}

TEST_F(Bitrix24Batches, AtMostSixInFlightAndLaunchesSpacedOnceTwoAre)
{
    Portal.SetRecords("crm.deal.list", Records(100));
    // Long enough that replies still overlap when a loaded machine launches slowly.
    Portal.DelayMs = 1000;
    auto client = Prepared();
    // One id to a batch turns the 14 boundaries into 14 launches, enough to run into the limit of
    // six.
    TBitrix24Api::IDBatchSize() = 1;
    QList<qint64> ids;
    for (int i = 0; i < 14; ++i)
        ids << i;
    int replies = 0, rows = 0;
    EXPECT_TRUE(
        client->Api().DoBatchListAsyncByIDs("crm.deal.list", "", ids, [&](const TJsonValue *AJson, QString &, bool &) {
            ++replies;
            rows += int(AJson->FindValue("result.result.cmd0")->As<TJsonArray>()->Count());
        }));
    EXPECT_EQ(replies, 14);
    // Even the highest boundary, 13, has 87 records above it, so every command brings a full page.
    // The ranges overlap, which does not matter as the rows are only counted.
    EXPECT_EQ(rows, 14 * 50);
    // The call returns only once nothing is in flight any more.
    EXPECT_EQ(client->Api().ProcessCount(), 0);
    int most = 0;
    for (const auto &[at, inFlight] : Stamps())
        most = std::max(most, inFlight);
    // The upper bound is the rule. The lower one makes sure that requests did overlap, since a
    // strictly serial run would pass the first check as well.
    EXPECT_LE(most, 6);
    EXPECT_GE(most, 3) << "the delayed replies overlap";
    const QList<QPair<int, qint64>> launches = Launches();
    ASSERT_EQ(launches.size(), 14);
    for (qsizetype k = 1; k < launches.size(); ++k) {
        EXPECT_LE(launches[k].first, 6) << k;
        // Once two are out, the next goes 2000 ms after the one before (the id form
        // pauses 50 ms after each launch). The spacing counts from the moment after the
        // previous launch's wait, so the work before a launch takes its stamp (slow under
        // the sanitizers) may move it by a few ms either way.
        const qint64 gap = launches[k].second - launches[k - 1].second;
        // The count logged with the previous launch decides: from two in flight on, the full
        // spacing applies. The 25 ms are slack for the shift described above.
        if (launches[k - 1].first >= 2)
            EXPECT_GE(gap, 2000 - 25) << k;
        else
            EXPECT_GE(gap, 50) << k;
    }
    // Only one batch was out at that point, so the second launch did not have to wait for the
    // spacing.
    EXPECT_LT(launches[1].second - launches[0].second, 2000);
    EXPECT_EQ(client->Api().LostBatches(), 0);
}

TEST_F(Bitrix24Batches, ACancelInTheSpacingWaitLaunchesNothingMore)
{
    Portal.SetRecords("crm.deal.list", Records(500));
    Portal.DelayMs = 100;
    auto client = Prepared();
    // 15000 rows make 300 commands and so six batches, of which only two may go out.
    client->Api().DoCreateBatchQueue("crm.deal.list", "", 0, 5000 * 3);
    Clock.OnWait = [&](int AMs) {
        // Tells the spacing wait, close to 2000 ms, from short pauses, so that the cancel falls
        // between the second and the third launch.
        if (AMs > 1000)
            client->Api().SetIsCanceled(true);
    };
    int replies = 0;
    // A cancel is not an error at this level: the call still returns true, and the loss shows only
    // in LostBatches.
    EXPECT_TRUE(client->Api().BatchListAsync("crm.deal.list", "", [&](const TJsonValue *) { ++replies; }));
    Clock.OnWait = nullptr;
    // Two launched, the third was waiting for its turn.
    EXPECT_EQ(LogText().count("ProcessCnt: "), 2);
    // The log line is written by the client and the stamp by the server, so a request abandoned
    // early may be missing from the stamps.
    EXPECT_LE(Stamps().size(), 2);
    // Replies in flight are dropped.
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(client->Api().LostBatches(), 2);
    EXPECT_EQ(client->Api().ProcessCount(), 0);
}

TEST_F(Bitrix24Batches, RepliesAndTheirErrors)
{
    Portal.SetRecords("crm.deal.list", Records(30));
    Portal.SetRecords("crm.lead.list", {});
    auto client = Prepared();
    TBitrix24Api &api = client->Api();

    // The only page there is: no next page, its rows still arrive.
    int rows = 0;
    api.DoCreateBatchQueue("crm.deal.list", "", 0, 30);
    api.BatchListAsync("crm.deal.list", "", [&](const TJsonValue *AJson) {
        rows += int(AJson->FindValue("result.result.cmd0")->As<TJsonArray>()->Count());
    });
    EXPECT_EQ(rows, 30);

    // A total of 0 is not handed over.
    int calls = 0;
    api.DoCreateBatchQueue("crm.lead.list", "", 0, 50);
    api.BatchListAsync("crm.lead.list", "", [&](const TJsonValue *) { ++calls; });
    EXPECT_EQ(calls, 0);

    // A command's error is the list's, with its code.
    api.DoCreateBatchQueue("crm.none.list", "", 0, 50);
    try {
        api.BatchListAsync("crm.none.list", "", [&](const TJsonValue *) { ++calls; });
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "ERROR_METHOD_NOT_FOUND");
    }
    EXPECT_EQ(api.ProcessCount(), 0);
    // Let pass, the list goes on, and the batch counts as lost (a first load then writes no ".Finish").
    api.SetIsIgnoreError(true);
    api.DoCreateBatchQueue("crm.none.list", "", 0, 50);
    EXPECT_NO_THROW(api.BatchListAsync("crm.none.list", "", [&](const TJsonValue *) { ++calls; }));
    // The same missing method as just before, but with errors ignored: nothing is raised, the
    // callback is not called, and the count of lost batches is the only trace.
    EXPECT_EQ(api.LostBatches(), 1);
    api.SetIsIgnoreError(false);

    // A top-level error other than the rate limit and the token ends the list too.
    Portal.AddFault({"batch", 1, 500, "INTERNAL_SERVER_ERROR", "The server failed", 0});
    api.DoCreateBatchQueue("crm.deal.list", "", 0, 30);
    try {
        api.BatchListAsync("crm.deal.list", "", [&](const TJsonValue *) { ++calls; });
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "INTERNAL_SERVER_ERROR");
    }
    // A connection closed without an answer: the code is empty.
    FakeBitrix24Server::TFault drop;
    drop.Method = "batch";
    drop.Drop = true;
    drop.Times = 5; // the network layer sends a closed request again by itself
    Portal.AddFault(drop);
    api.DoCreateBatchQueueByIDs("crm.deal.list", "", {0});
    EXPECT_THROW(
        {
            try {
                api.DoBatchListAsyncByIDs("crm.deal.list", "", {0}, {});
            } catch (const EBitrix24ApiException &e) {
                EXPECT_EQ(e.Code(), "");
                // Thrown again after its code is checked, because EXPECT_THROW has to see the
                // exception itself.
                throw;
            }
        },
        EBitrix24ApiException);
    // Counted over all the empty and failed lists above: not one of them reached its callback.
    EXPECT_EQ(calls, 0);
}

TEST_F(Bitrix24Batches, AnExpiredTokenIsRefreshedAndTheSameBodySentAgain)
{
    Portal.SetRecords("crm.deal.list", Records(30));
    auto client = Prepared();
    const QString before = client->AccessToken();
    // Only the portal's side expires. The client still takes its token for good and learns
    // otherwise from the refused batch.
    Portal.ExpireAccessTokens();
    int rows = 0;
    client->Api().DoCreateBatchQueue("crm.deal.list", "", 0, 30);
    client->Api().BatchListAsync("crm.deal.list", "", [&](const TJsonValue *AJson) {
        rows += int(AJson->FindValue("result.result.cmd0")->As<TJsonArray>()->Count());
    });
    EXPECT_EQ(rows, 30);
    QList<FakeHttpRequest> batches;
    for (const FakeHttpRequest &r : Portal.Server().Requests())
        if (r.DecodedPath() == QLatin1String("/rest/batch"))
            batches << r;
    ASSERT_EQ(batches.size(), 2);
    // The body has to be the same byte for byte, as the commands must not be lost or built anew.
    // Only the token in the address differs.
    EXPECT_EQ(batches[0].Body, batches[1].Body);
    EXPECT_EQ(batches[0].QueryValue("access_token"), before);
    EXPECT_EQ(batches[1].QueryValue("access_token"), client->AccessToken());
    EXPECT_NE(client->AccessToken(), before);
}

TEST_F(Bitrix24Batches, TheTokenIsCheckedBeforeEveryLaunch)
{
    Portal.SetRecords("crm.deal.list", Records(200));
    auto client = Prepared();
    const QString before = client->AccessToken();
    // The queue follows the total it is given and not the 200 records there are: 7500 rows make
    // 150 commands, that is three batches. The third is the first that has to wait for the
    // spacing.
    client->Api().DoCreateBatchQueue("crm.deal.list", "", 0, 7500);
    // The token runs out while the list waits to launch its third batch.
    Clock.OnWait = [&](int) { client->Auth().Authenticator().AccessTokenExpiry = Now(); };
    client->Api().BatchListAsync("crm.deal.list", "", {});
    Clock.OnWait = nullptr;
    QStringList tokens;
    for (const FakeHttpRequest &r : Portal.Server().Requests())
        if (r.DecodedPath() == QLatin1String("/rest/batch"))
            tokens << r.QueryValue("access_token");
    // Three requests for three batches: the new token was fetched before the launch. Had the
    // portal refused the old one first, the repeat would have made a fourth.
    ASSERT_EQ(tokens.size(), 3);
    EXPECT_EQ(tokens[0], before);
    EXPECT_EQ(tokens[1], before);
    EXPECT_EQ(tokens[2], client->AccessToken());
    EXPECT_NE(tokens[2], before);
    EXPECT_TRUE(Portal.Failures().isEmpty()) << Portal.Failures().join(", ").toStdString();
}

TEST_F(Bitrix24Batches, ARateLimitedBatchIsSentAgainLater)
{
    Portal.SetRecords("crm.deal.list", Records(30));
    Portal.AddFault({"batch", 2, 503, "QUERY_LIMIT_EXCEEDED", "Too many requests", 0});
    auto client = Prepared();
    int rows = 0;
    client->Api().DoCreateBatchQueue("crm.deal.list", "", 0, 30);
    client->Api().BatchListAsync("crm.deal.list", "", [&](const TJsonValue *AJson) {
        rows += int(AJson->FindValue("result.result.cmd0")->As<TJsonArray>()->Count());
    });
    EXPECT_EQ(rows, 30);
    const QList<QPair<qint64, int>> stamps = Stamps();
    ASSERT_EQ(stamps.size(), 3);
    // Two refusals and then the answer, with pauses that double from 2000 to 4000 ms as they do
    // for single calls.
    EXPECT_GE(stamps[1].first - stamps[0].first, 2000);
    EXPECT_GE(stamps[2].first - stamps[1].first, 4000);
}

// ---- First loads by id ranges -----------------------------------------------------------

struct TFirstLoadCase
{
    // Also the highest id, since Records counts up from 1.
    int Deals;
    // Commands per batch: the enumeration passes and the id-keyed loads, in order.
    QList<int> Commands;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TFirstLoadCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TFirstLoadCase &ACase, std::ostream *AOut)
{
    *AOut << ACase.Deals << " deals";
}

class Bitrix24FirstLoads : public Bitrix24Batches, public testing::WithParamInterface<TFirstLoadCase>
{};

// The load has two phases: the enumeration reads only the ids, page by page, and the load proper
// then fetches whole records by ranges of ids. For 120 deals the first asks for the offsets 0, 50
// and 100, the second for three ranges of at most 50 deals, hence {3, 3}.
TEST_P(Bitrix24FirstLoads, DealsByIdRanges)
{
    const TFirstLoadCase c = GetParam();
    Settings->SetMaxSpeedCRM(true);
    Portal.SetRecords("crm.deal.list", Records(c.Deals));
    // The first batch of each pass answers last: the boundaries must not follow the replies' order.
    Portal.DelayOf = [](const FakeHttpRequest &R) { return R.Body.contains("&start=0\"") ? 300 : 0; };
    auto client = Prepared();
    client->LoadTables({"Deals"});
    EXPECT_EQ(Rows(*client, "select count(*), min(ID), max(ID) from Deals"),
              QStringList{QStringLiteral("%1|1|%1").arg(c.Deals)});
    // The field titles, the count, then batches only.
    EXPECT_EQ(Methods().mid(0, 2), QStringList({"crm.deal.fields", "crm.deal.list"}));
    // The one plain list call is the count. Rows must not be read by single calls as well.
    EXPECT_EQ(Methods().count("crm.deal.list"), 1);
    QList<int> commands;
    for (const QStringList &batch : BatchCommands())
        commands << int(batch.size());
    EXPECT_EQ(commands, c.Commands);
    const QList<QStringList> batches = BatchCommands();
    EXPECT_EQ(batches.first().first(), "crm.deal.list?filter[>ID]=-1&select[0]=ID&order[ID]=asc&&start=0");
    EXPECT_TRUE(batches.last().first().contains("filter[>ID]=")) << batches.last().first().toStdString();
    // The id filter alone picks the range, so these commands ask for neither a count nor a next
    // page.
    EXPECT_TRUE(batches.last().first().endsWith("&start=-1"));
    EXPECT_EQ(SystemKeys(*client, "Deals"), QStringList({"Deals.Began", "Deals.Finish"}));
    EXPECT_EQ(TBitrix24Api::IDBatchSize(), 50);
}

// A full enumeration batch covers 50 pages of 50, or 2,500 ids, so four of them make the 10,000 of
// the first pass. The 2,000 ids left fill 40 pages, and one more command reads past the end, which
// gives 41.
INSTANTIATE_TEST_SUITE_P(Cases, Bitrix24FirstLoads,
                         testing::Values(TFirstLoadCase{120, {3, 3}},
                                         // 10,000 ids in four batches, 200 boundaries loaded, the 201st
                                         // starts the second pass of 2,000 ids and 41 boundaries.
                                         TFirstLoadCase{12000, {50, 50, 50, 50, 50, 50, 50, 50, 41, 41}}));

// Of 120 records counted, 118 are 98.3 percent and the load is finished; 117 are 97.5 percent and
// it is not.
TEST_F(Bitrix24Batches, FinishOnlyWhen98PercentArrived)
{
    struct TCase
    {
        int Vanish;
        bool Finished;
    };
    for (const TCase c : {TCase{2, true}, TCase{3, false}}) {
        SCOPED_TRACE(c.Vanish);
        Settings->SetMaxSpeedCRM(true);
        Portal.SetRecords("crm.deal.list", Records(120));
        auto client = Prepared();
        // Records deleted on the portal between the enumeration and the load.
        bool gone = false;
        // Takes the place of the fixture's own hook. "start=-1" occurs only in the commands that
        // load by id, so the records vanish after the enumeration has counted them. They are the
        // ones with the highest ids.
        Portal.OnRequest = [&](const FakeHttpRequest &R) {
            if (!gone && R.Body.contains("start=-1")) {
                gone = true;
                Portal.SetRecords("crm.deal.list", Records(120).mid(0, 120 - c.Vanish));
            }
        };
        client->LoadTables({"Deals"});
        // The hook refers to locals of this pass and must not outlive them.
        Portal.OnRequest = nullptr;
        EXPECT_EQ(Rows(*client, "select count(*) from Deals"), QStringList{QString::number(120 - c.Vanish)});
        EXPECT_EQ(SystemKeys(*client, "Deals").contains("Deals.Finish"), c.Finished);
        // Removes the keys and the rows so that the second case is a first load again and its
        // count is not mixed with the first.
        client->CacheDatabase().Exec("delete from System where Key like 'Deals.%'");
        client->CacheDatabase().Exec("delete from Deals");
    }
}

TEST_F(Bitrix24Batches, ADroppedBatchLeavesTheLoadUnfinishedAndTheNextRunLoadsItWhole)
{
    Settings->SetMaxSpeedCRM(true);
    // 3000 deals take 61 commands to enumerate, which is two batches, and two more to load. With
    // three batches answered, the second id batch is the one dropped.
    Portal.SetRecords("crm.deal.list", Records(3000));
    FakeBitrix24Server::TFault drop;
    drop.Method = "batch";
    drop.Drop = true;
    drop.After = 3; // two enumeration batches and the first id batch answered
    drop.Times = 5; // the network layer sends a closed request again by itself
    Portal.AddFault(drop);
    auto client = Prepared();
    try {
        client->LoadTables({"Deals"});
        FAIL() << "no exception";
    } catch (const EBitrix24ApiException &e) {
        EXPECT_EQ(e.Code(), "");
    }
    // "Began" without "Finish" is the mark of a load that did not get through. The next run sees
    // it and starts from the beginning.
    EXPECT_EQ(SystemKeys(*client, "Deals"), QStringList{"Deals.Began"});
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("Deals"), TLoadingHandlerStage::Failed);

    Portal.ClearFaults();
    // No record on the portal has this id. A run that only added rows to the table would leave it
    // there, and max(ID) would be 99999 instead of 3000.
    client->CacheDatabase().Exec("insert or replace into Deals (ID, TITLE) values (99999, 'stale')");
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"Deals"});
    EXPECT_EQ(Methods().mid(0, 2), QStringList({"crm.deal.fields", "crm.deal.list"}));
    EXPECT_EQ(Rows(*client, "select count(*), max(ID) from Deals"), QStringList{"3000|3000"});
    EXPECT_EQ(SystemKeys(*client, "Deals"), QStringList({"Deals.Began", "Deals.Finish"}));
}

TEST_F(Bitrix24Batches, ACancelledFirstLoadKeepsItsRowsAndWritesNoFinish)
{
    Settings->SetMaxSpeedCRM(true);
    Portal.SetRecords("crm.deal.list", Records(3000));
    auto client = Prepared();
    // Cancels at the first deal status whose leading count is no longer 1, that is, when part of
    // the rows is stored and the rest is still to come.
    client->SetOnStatus([&](const QString &AText) {
        if (AText.startsWith("Getting deal list(") && !AText.startsWith("Getting deal list(1/"))
            client->Api().SetIsCanceled(true);
    });
    // Loading a table turns the cancel into an exception, unlike BatchListAsync, which returns
    // true.
    EXPECT_THROW(client->LoadTables({"Deals"}), ELoadCancelled);
    const int written = Rows(*client, "select count(*) from Deals").first().toInt();
    // How many rows got in depends on timing, so only the bounds are checked.
    EXPECT_GT(written, 0);
    EXPECT_LT(written, 3000);
    EXPECT_EQ(SystemKeys(*client, "Deals"), QStringList{"Deals.Began"});
}

TEST_F(Bitrix24Batches, TasksTenToABatchKeyedById)
{
    QList<QJsonObject> tasks;
    // The records carry a lower-case "id", while the filter and the select sent for them use "ID".
    for (int i = 1; i <= 600; ++i)
        tasks << QJsonObject{{"id", QString::number(i)}, {"title", QStringLiteral("Task %1").arg(i)}};
    Portal.SetRecords("tasks.task.list", tasks);
    Portal.SetResult("tasks.task.getFields", QJsonObject{{"fields", QJsonObject{}}});
    auto client = Prepared();
    client->LoadTables({"Tasks"});
    EXPECT_EQ(Rows(*client, "select count(*), max(id) from Tasks"), QStringList{"600|600"});
    const QList<QStringList> batches = BatchCommands();
    // 13 enumeration commands (12 full pages), then 13 boundaries in batches of 10 and 3.
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 13);
    EXPECT_EQ(batches[0].first(), "tasks.task.list?filter[>ID]=-1&select[0]=ID&start=0");
    EXPECT_EQ(batches[1].size(), 10);
    EXPECT_EQ(batches[2].size(), 3);
    // The second range starts after 50, the last id on the first page of the enumeration.
    EXPECT_TRUE(batches[1][1].endsWith("filter[>ID]=50&start=-1")) << batches[1][1].toStdString();
    EXPECT_EQ(SystemKeys(*client, "Tasks"), QStringList({"Tasks.Began", "Tasks.Finish"}));
    // The tasks were loaded ten to a batch, and the static size must be 50 again for the tables
    // loaded after them.
    EXPECT_EQ(TBitrix24Api::IDBatchSize(), 50);
}

TEST_F(Bitrix24Batches, UserFieldsByTheCachedIds)
{
    Settings->SetMaxSpeedCRM(true);
    // One ordinary field and one user field: only the user field and DATE_MODIFY may show up in
    // the select below.
    QJsonObject fields{{"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}},
                       {"UF_CRM_1", QJsonObject{{"type", "string"}, {"isMultiple", false}, {"listLabel", "Field"}}}};
    Portal.SetResult("crm.deal.fields", fields);
    QList<QJsonObject> deals = Records(120);
    for (QJsonObject &deal : deals)
        deal.insert("UF_CRM_1", QStringLiteral("v") + deal.value("ID").toString());
    Portal.SetRecords("crm.deal.list", deals);

    // No deals cached: nothing to load, and the next run tries again.
    auto client = Prepared();
    client->LoadTables({"DealUserFields"});
    EXPECT_EQ(SystemKeys(*client, "DealUserFields"), QStringList{"DealUserFields.Began"});
    EXPECT_TRUE(BatchCommands().isEmpty());

    // The cache gets the ids 1001 to 1120 straight from here, and the portal's records are shifted
    // to match. The ranges below can then only come from the cached ids, as no enumeration is
    // sent.
    for (int i = 1; i <= 120; ++i)
        client->CacheDatabase().Exec(QStringLiteral("insert into Deals (ID) values (%1)").arg(i + 1000));
    Portal.SetRecords("crm.deal.list", [&] {
        QList<QJsonObject> shifted = deals;
        for (QJsonObject &deal : shifted)
            deal.insert("ID", QString::number(deal.value("ID").toString().toInt() + 1000));
        return shifted;
    }());
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"DealUserFields"});
    const QList<QStringList> batches = BatchCommands();
    ASSERT_EQ(batches.size(), 1);
    // Each boundary is one below the first id of a group of 50, because the filter is "greater
    // than": 1001, 1051 and 1101 give 1000, 1050 and 1100.
    EXPECT_EQ(batches[0],
              QStringList({"crm.deal.list?select[0]=DATE_MODIFY&select[1]=UF_CRM_1&filter[>ID]=1000&start=-1",
                           "crm.deal.list?select[0]=DATE_MODIFY&select[1]=UF_CRM_1&filter[>ID]=1050&start=-1",
                           "crm.deal.list?select[0]=DATE_MODIFY&select[1]=UF_CRM_1&filter[>ID]=1100&start=-1"}));
    // The maximum is that of a text, so "v99" ranks above "v120". The values keep the numbers from
    // before the shift.
    EXPECT_EQ(Rows(*client, "select count(*), max(UF_CRM_1) from DealUserFields"), QStringList{"120|v99"});
    EXPECT_EQ(SystemKeys(*client, "DealUserFields"), QStringList({"DealUserFields.Began", "DealUserFields.Finish"}));
}

// ---- Reference data ---------------------------------------------------------------------

TEST_F(Bitrix24Batches, EnumerationsAndTheDefaultPipeline)
{
    Portal.SetResult("crm.enum.activitytype",
                     QJsonArray{QJsonObject{{"ID", 1}, {"NAME", "Meeting"}}, QJsonObject{{"ID", 2}, {"NAME", "Call"}}});
    // An object where an array is expected, set up for the failure checked at the end.
    Portal.SetResult("crm.enum.ownertype", QJsonObject{{"ID", 1}});
    Portal.SetResult("crm.dealcategory.default.get", QJsonObject{{"ID", 0}, {"NAME", "General"}, {"SORT", 10}});
    Portal.SetResult("crm.dealcategory.fields", QJsonObject{});
    Portal.SetRecords("crm.dealcategory.list", {});
    auto client = Prepared();
    client->LoadTables({"ActivityTypes", "DealCategories"});
    EXPECT_EQ(Rows(*client, "select ID, NAME from ActivityTypes order by ID"), QStringList({"1|Meeting", "2|Call"}));
    // The category list is empty, so this row can only come from the call for the default
    // pipeline, whose id is 0.
    EXPECT_EQ(Rows(*client, "select ID, NAME, SORT from DealCategories"), QStringList{"0|General|10"});
    EXPECT_LT(CalledMethods().indexOf("crm.dealcategory.default.get"),
              CalledMethods().indexOf("crm.dealcategory.list"));
    // A reply without the array fails the table.
    EXPECT_THROW(client->LoadTables({"OwnerTypes"}), EBitrix24ApiException);
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("OwnerTypes"), TLoadingHandlerStage::Failed);
}

TEST_F(Bitrix24Batches, AddressesInPassesByAnchor)
{
    QList<QJsonObject> addresses;
    for (int i = 1; i <= 150; ++i)
        addresses << QJsonObject{
            {"ANCHOR_ID", QString::number(i)}, {"CITY", QStringLiteral("City %1").arg(i)}, {"TYPE_ID", "1"}};
    Portal.SetRecords("crm.address.list", addresses);
    Portal.SetResult("crm.address.fields", QJsonObject{});
    auto client = Prepared();
    QStringList statuses;
    client->SetOnStatus([&](const QString &AText) { statuses << AText; });
    client->LoadTables({"Addresses"});
    // The distinct count shows that no address was stored twice where one pass meets the next.
    EXPECT_EQ(Rows(*client, "select count(*), count(distinct ANCHOR_ID), max(ANCHOR_ID) from Addresses"),
              QStringList{"150|150|150"});
    // The second pass ends with a command past the last row.
    const QList<QStringList> batches = BatchCommands();
    ASSERT_EQ(batches.size(), 2);
    EXPECT_EQ(batches[0], QStringList{"crm.address.list?ORDER[ANCHOR_ID]=asc&FILTER[>ANCHOR_ID]=-1&start=0"});
    // The first pass brought 50 rows and the second goes on after anchor 50. The 100 rows left
    // take the offsets 0, 50 and 100, the last of which finds nothing.
    EXPECT_EQ(batches[1].size(), 3);
    EXPECT_EQ(batches[1].first(), "crm.address.list?ORDER[ANCHOR_ID]=asc&FILTER[>ANCHOR_ID]=50&start=0");
    EXPECT_EQ(statuses.last(), "Load address list(150)");
    EXPECT_TRUE(Methods().contains("crm.address.fields"));
}

TEST_F(Bitrix24Batches, StatusEntitiesOnceADay)
{
    // The "&" in the second id has to be escaped in the request. Sent as it is, it would cut the
    // value short and the portal would be asked for "A".
    Portal.SetRecords(
        "crm.status.entity.types",
        {QJsonObject{{"ID", "DEAL_STAGE"}, {"NAME", "Stages"}}, QJsonObject{{"ID", "A&B"}, {"NAME", "Odd"}}});
    // The same two items are the answer for both types, which makes four rows.
    Portal.SetResult("crm.status.entity.items",
                     QJsonArray{QJsonObject{{"STATUS_ID", "NEW"}, {"NAME", "New"}, {"SORT", 10}},
                                QJsonObject{{"STATUS_ID", "WON"}, {"NAME", "Won"}, {"SORT", 20}}});
    auto client = Prepared();
    client->LoadTables({"StatusEntities"});
    EXPECT_EQ(Rows(*client, "select ENTITY_TYPE, STATUS_ID, SORT from StatusEntities order by ENTITY_TYPE, SORT"),
              QStringList({"A&B|NEW|10", "A&B|WON|20", "DEAL_STAGE|NEW|10", "DEAL_STAGE|WON|20"}));
    QStringList asked;
    for (const FakeHttpRequest &r : Portal.Server().Requests())
        if (r.DecodedPath().endsWith("crm.status.entity.items"))
            asked << r.QueryValue("entityId");
    // The types are asked for in the order of their ids, not in the order the portal listed them.
    EXPECT_EQ(asked, QStringList({"A&B", "DEAL_STAGE"}));
    EXPECT_EQ(Rows(*client, "select count(*) from sqlite_master where name = 'IDX_ENTITY_ITEMS'"), QStringList{"1"});

    // The same day: nothing is asked.
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"StatusEntities"});
    EXPECT_EQ(Portal.Server().RequestCount(), 0);
    // The next day each pair is replaced, not added.
    Clock.SetNow(Clock.CurrentDateTime().addDays(1));
    client->PrepareData();
    client->LoadTables({"StatusEntities"});
    // Four rows and not eight: the second load wrote over the pairs of the first.
    EXPECT_EQ(Rows(*client, "select count(*) from StatusEntities"), QStringList{"4"});
}

TEST_F(Bitrix24Batches, CalendarSettingsKeepTheDocumentsOffset)
{
    Portal.SetResult("calendar.settings.get",
                     QJsonObject{{"work_time_start", "9"},
                                 {"work_time_end", "18"},
                                 {"week_holidays", QJsonArray{"SA", "SU"}},
                                 {"week_start", "MO"}});
    auto client = Prepared();
    // Checked before the load, since finding 3 afterwards says something only if it was 3 to begin
    // with.
    ASSERT_EQ(client->LoadContext().GetTimeZoneOffset(), 3);
    client->LoadTables({"CalendarSettings"});
    // A list is stored as its JSON text, while plain values go in as they are.
    EXPECT_EQ(Rows(*client, "select work_time_start, work_time_end, week_holidays, week_start from CalendarSettings"),
              QStringList{R"(9|18|["SA","SU"]|MO)"});
    EXPECT_EQ(client->LoadContext().GetTimeZoneOffset(), 3);
    // A write that fails gives the offset back too.
    client->PrepareData();
    // Dropped after PrepareData, so that the table is missing at the moment the load writes to it.
    client->CacheDatabase().Exec("DROP TABLE CalendarSettings");
    EXPECT_ANY_THROW(client->LoadTables({"CalendarSettings"}));
    EXPECT_EQ(client->LoadContext().GetTimeZoneOffset(), 3);
}

TEST_F(Bitrix24Batches, TheCurrentUserIsAskedOnce)
{
    Portal.SetResult("user.current", QJsonObject{{"NAME", "Anna"}, {"EMAIL", "anna@example.com"}});
    auto client = Prepared();
    EXPECT_EQ(client->CurrentUser().Name, "Anna");
    EXPECT_EQ(client->CurrentUser().Email, "anna@example.com");
    // Two reads of the user and a single request: the first answer is kept and used for the
    // second.
    EXPECT_EQ(Methods(), QStringList{"user.current"});
}
