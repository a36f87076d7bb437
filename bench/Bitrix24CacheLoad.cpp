// Loads ["Deals", "Activities"] into a fresh Bitrix24 cache from a fake portal on
// 127.0.0.1 that serves DEALS deals and ACTIVITIES activities, through the document's
// road: the cache's table set, the field titles, then the tables; with "MaxSpeedCRM"
// on, the deals come by id ranges with batches in flight, otherwise (and the
// activities always) in passes of batches from the newest cached date.
//
// Paced (the real clock, so the client's pacing holds) or unpaced (a fake clock whose
// waits return at once: what is left is our own work, loopback HTTP, JSON and SQLite,
// and the fake's). For each: the records stored, the requests sent, the time, the
// records per second, the pacing ceiling (the records over the least time the pacing
// rules allow for the requests sent: two synchronous requests per 2000 ms window, 2000 ms
// after each launch that leaves two or more batches in flight, 50 ms after each id-keyed
// launch, 30000 ms per long-load pause; the launches are read from the log), the time
// the client actually sat in its clock's waits, and the peak memory of the load beyond what the process held before it (the fake's
// record sets are seeded before and counted in neither).
//
//   bench_b24_load <folder> [deals] [activities] [paced|unpaced] [on|off]

#include "FakeBitrix24Server.h"
#include "FakeClock.h"
#include "TestSettingsEnvironment.h"

#include "Bitrix24/Bitrix24.Client.h"
#include "Bitrix24/Bitrix24.Consts.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace {

// The real clock, timing what the client spends inside its waits.
class TTimedClock : public TOnlineClock
{
public:
    TTimedClock() { SetOnlineClock(this); }
    ~TTimedClock() override { SetOnlineClock(nullptr); }
    bool Wait(int AMs, const TCanceled &ACanceled) override
    {
        if (AMs == 30000)
            ++LongPauses;
        QElapsedTimer t;
        t.start();
        const bool whole = TOnlineClock::Wait(AMs, ACanceled);
        WaitedMs += t.elapsed();
        return whole;
    }
    qint64 WaitedMs = 0;
    int LongPauses = 0;
};

QString Moment(qint64 ASecond)
{
    static const QDateTime first(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC);
    return first.addSecs(ASecond).toString(Qt::ISODate);
}

QList<QJsonObject> Deals(int ACount)
{
    QList<QJsonObject> deals;
    deals.reserve(ACount);
    for (int i = 1; i <= ACount; ++i)
        deals << QJsonObject{{"ID", QString::number(i)},
                             {"TITLE", QStringLiteral("Deal %1").arg(i)},
                             {"STAGE_ID", i % 3 ? "NEW" : "WON"},
                             {"CATEGORY_ID", QString::number(i % 4)},
                             {"ASSIGNED_BY_ID", QString::number(i % 50 + 1)},
                             {"OPPORTUNITY", QStringLiteral("%1.50").arg(i % 1000)},
                             {"CURRENCY_ID", "USD"},
                             {"CLOSED", i % 3 ? "N" : "Y"},
                             {"DATE_CREATE", Moment(i)},
                             {"DATE_MODIFY", Moment(i)}};
    return deals;
}

QList<QJsonObject> Activities(int ACount, int ADeals)
{
    QList<QJsonObject> activities;
    activities.reserve(ACount);
    for (int i = 1; i <= ACount; ++i)
        activities << QJsonObject{{"ID", QString::number(i)},
                                  {"OWNER_ID", QString::number(i % std::max(1, ADeals) + 1)},
                                  {"OWNER_TYPE_ID", "2"},
                                  {"TYPE_ID", QString::number(i % 4 + 1)},
                                  {"SUBJECT", QStringLiteral("Call %1").arg(i)},
                                  {"COMPLETED", i % 2 ? "Y" : "N"},
                                  {"RESPONSIBLE_ID", QString::number(i % 50 + 1)},
                                  {"DIRECTION", "2"},
                                  {"CREATED", Moment(i)},
                                  {"LAST_UPDATED", Moment(i)}};
    return activities;
}

double StatusMB(const char *AKey)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(AKey))
            return line.mid(int(qstrlen(AKey))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_b24_load <folder> [deals] [activities] [paced|unpaced] [on|off]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int dealCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int activityCount = argc > 3 ? std::atoi(argv[3]) : 200000;
    const bool paced = argc <= 4 || std::strcmp(argv[4], "unpaced") != 0;
    const bool maxSpeed = argc <= 5 || std::strcmp(argv[5], "off") != 0;

    TestSettingsEnvironment environment;
    if (!environment.Apply())
        return 2;
    InitializeSettings();
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    GlobalStringsBase = GlobalStrings;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    Settings->SetCachePath(folder);
    Settings->SetMaxSpeedCRM(maxSpeed);
    std::printf("%s\n",
                qPrintable(QString(GlobalStrings.InfoLoadPerSecond).replace("%s", "Bitrix24").replace("%d", "200")));

    FakeBitrix24Server portal;
    TRESTClient::SetHostMap(portal.HostMap());
    TInstallationValues &v = InstallationValues();
    v.Bitrix24TokenEndpoint = portal.TokenEndpoint();
    v.Bitrix24RedirectPort = 0;
    v.Bitrix24ClientIds[0] = portal.ClientId;
    v.Bitrix24ClientSecrets[0] = portal.ClientSecret;
    portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
    portal.SetResult("profile", QJsonObject{{"ID", "1"}, {"TIME_ZONE_OFFSET", 0}});
    portal.SetResult("crm.deal.fields", QJsonObject{});
    portal.SetResult("crm.activity.fields", QJsonObject{});
    portal.SetRecords("crm.deal.list", Deals(dealCount));
    portal.SetRecords("crm.activity.list", Activities(activityCount, dealCount));

    std::optional<TTimedClock> timed;
    std::optional<FakeClock> fake;
    if (paced)
        timed.emplace();
    else
        fake.emplace();

    auto client = std::make_unique<TB24Client>();
    client->SetConnectorInd(0);
    client->KeysLoad();
    client->AuthKeysLoad();
    client->SetApiParams(portal.Portal);
    const auto [access, refresh] = portal.IssueTokens();
    client->SetAccessToken(access);
    client->SetRefreshToken(refresh);
    client->Auth().Authenticator().AccessTokenExpiry = IncSecond(Now(), 86400);
    client->SaveSession();
    client->PrepareData();
    portal.Server().ClearRequests();

    const qint64 logStart = QFile(environment.LogPath()).size();
    const double before = StatusMB("VmRSS:");
    ResetPeak();
    const qint64 waitedBefore = timed ? timed->WaitedMs : 0;
    QElapsedTimer elapsed;
    elapsed.start();
    bool loaded = true;
    try {
        client->LoadTables({"Deals", "Activities"});
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load failed: %s\n", e.what());
        loaded = false;
    }
    const double seconds = double(elapsed.elapsed()) / 1000;
    const double processPeak = StatusMB("VmHWM:");

    TSqliteStatement deals(client->CacheDatabase(), "select count(*) from Deals");
    TSqliteStatement activities(client->CacheDatabase(), "select count(*) from Activities");
    deals.Step();
    activities.Step();
    const qint64 records = deals.ColumnInt64(0) + activities.ColumnInt64(0);
    int batches = 0, calls = 0;
    for (const FakeHttpRequest &r : portal.Server().Requests())
        (r.DecodedPath() == QLatin1String("/rest/batch") ? batches : calls) += 1;
    const bool complete = loaded && records == qint64(dealCount) + activityCount;
    const double rate = double(records) / seconds;
    std::printf("%-8s MaxSpeedCRM %-3s %s: %lld records (%lld deals, %lld activities), %d batches and %d calls, "
                "%.1f s, %.0f records/s, %.1fx the loading page's 200 lines/s",
                paced ? "paced" : "unpaced", maxSpeed ? "on" : "off", complete ? "complete" : "INCOMPLETE", records,
                deals.ColumnInt64(0), activities.ColumnInt64(0), batches, calls, seconds, rate, rate / 200);
    // The launches of batches in flight from the log, the rest of the batches were synchronous.
    QFile log(environment.LogPath());
    QString text;
    if (log.open(QIODevice::ReadOnly) && log.seek(logStart))
        text = QString::fromUtf8(log.readAll());
    int launches = 0, spaced = 0, idLaunches = 0;
    static const QRegularExpression launch(QStringLiteral("ProcessCnt: (\\d+), launched"));
    for (auto it = launch.globalMatch(text); it.hasNext();) {
        ++launches;
        if (it.next().captured(1).toInt() >= 2)
            ++spaced;
    }
    // The id-keyed batches are those whose commands start at -1.
    for (const FakeHttpRequest &r : portal.Server().Requests())
        if (r.Body.contains("&start=-1"))
            ++idLaunches;
    const int pauses = timed ? timed->LongPauses : int(fake->Waits.count(30000));
    // How long the synchronous requests waited for their replies (the fake portal's work included).
    qint64 replyMs = 0;
    static const QRegularExpression execute(QStringLiteral("Execute time: (\\d+)"));
    for (auto it = execute.globalMatch(text); it.hasNext();)
        replyMs += it.next().captured(1).toLongLong();
    const int synchronous = calls + batches - launches;
    const double floor = synchronous * 1.0 + spaced * 2.0 + idLaunches * 0.05 + pauses * 30.0;
    const double ceiling = floor > 0 ? double(records) / floor : 0;
    std::printf("; %d launched in flight (%d spaced), %d synchronous (their replies took %.1f s), %d long-load "
                "pauses; the pacing allows %.1f s at least: ceiling %.0f records/s",
                launches, spaced, synchronous, double(replyMs) / 1000, pauses, floor, ceiling);
    if (paced)
        std::printf(" (%.0f %% of it); it sat in the clock's waits %.1f s", ceiling > 0 ? 100 * rate / ceiling : 0,
                    double(timed->WaitedMs - waitedBefore) / 1000);
    std::printf("; peak memory of the load %.0f MB (the process %.0f MB, %.0f MB of it before the load)\n",
                processPeak - before, processPeak, before);
    std::fflush(stdout);

    client.reset();
    TRESTClient::SetHostMap({});
    FinalizeSettings();
    environment.Restore();
    return complete ? 0 : 1;
}
