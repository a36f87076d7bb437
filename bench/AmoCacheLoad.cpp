// Loads a report naming "Leads" and "Activities" into a fresh amoCRM cache from a fake
// account on 127.0.0.1 that serves LEADS leads (5 custom fields each) and NOTES
// activity notes (calls, e-mails and SMS of leads and contacts), through the document's
// whole road: the connect (custom fields), the table set, the note-type probes and the
// pages, three at a time.
//
// A run on a fresh cache, paced (the real clock, so the client's pacing holds) or
// unpaced (a fake clock, whose waits return at once); "both" runs them one after the
// other (the second one's memory figure then reuses the first one's heap). For each: the records stored,
// the requests sent, the time, the records per second, the ceiling the pacing sets for
// that many requests (five requests a second at most, each after a 10 ms pause), and the
// peak memory of the load beyond what the process held before it (the fake's data
// included in neither).
//
//   bench_amo_load <folder> [leads] [notes] [paced|unpaced|both]

#include "FakeAmoCrmServer.h"
#include "FakeClock.h"

#include "AmoCrm/AmoCrm.Client.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOAuth2.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

constexpr qint64 Start = 1690000000;
constexpr int LeadFields = 5;

QByteArray CustomFields()
{
    QByteArray fields;
    for (int f = 0; f < LeadFields; ++f)
        fields += QStringLiteral("%1\"%2\": {\"id\": %2, \"name\": \"Field %3\", \"field_type\": %4, \"sort\": %3}")
                      .arg(f ? ", " : "")
                      .arg(1000 + f)
                      .arg(f)
                      .arg(f % 2 ? 2 : 1)
                      .toUtf8();
    return "{\"_embedded\": {\"custom_fields\": {\"leads\": {" + fields + "}}}}";
}

QList<QJsonObject> Leads(int ACount)
{
    QList<QJsonObject> leads;
    leads.reserve(ACount);
    for (int i = 1; i <= ACount; ++i) {
        QJsonArray fields;
        for (int f = 0; f < LeadFields; ++f)
            fields.append(QJsonObject{{"id", 1000 + f},
                                      {"values",
                                       QJsonArray{QJsonObject{{"value",
                                                               f % 2 ? QString::number((i * 37 + f) % 100000)
                                                                     : QStringLiteral("Value %1").arg(i % 997)}}}}});
        leads.append(QJsonObject{{"id", i},
                                 {"name", QStringLiteral("Lead %1").arg(i)},
                                 {"responsible_user_id", i % 40 + 1},
                                 {"created_by", i % 40 + 1},
                                 {"created_at", Start + i * 30},
                                 {"updated_at", Start + i * 60},
                                 {"pipeline_id", 7001},
                                 {"status_id", 800000 + i % 8},
                                 {"sale", (i % 1000) * 10},
                                 {"main_contact", QJsonObject{{"id", i % 20000 + 1}}},
                                 {"contacts", QJsonObject{{"id", QJsonArray{i % 20000 + 1}}}},
                                 {"tags", QJsonArray{QJsonObject{{"id", 1}, {"name", "web"}}}},
                                 {"custom_fields", fields}});
    }
    return leads;
}

// Calls, e-mails and SMS of leads; calls of contacts.
QList<QJsonObject> Notes(int ACount, int ALeads)
{
    struct TKind
    {
        int ElementType;
        int NoteType;
    };
    const TKind kinds[] = {{2, 10}, {2, 11}, {2, 15}, {2, 102}, {1, 10}, {1, 11}};
    QList<QJsonObject> notes;
    notes.reserve(ACount);
    for (int i = 1; i <= ACount; ++i) {
        const TKind &kind = kinds[i % 6];
        notes.append(QJsonObject{{"id", i},
                                 {"element_type", kind.ElementType},
                                 {"element_id", i % ALeads + 1},
                                 {"note_type", kind.NoteType},
                                 {"responsible_user_id", i % 40 + 1},
                                 {"created_at", Start + i * 20},
                                 {"updated_at", Start + i * 20},
                                 {"text", QStringLiteral("Note %1").arg(i)},
                                 {"params", QJsonObject{{"DURATION", i % 600}, {"PHONE", "+7 900 000-00-00"}}}});
    }
    return notes;
}

// Peak resident memory since the last reset, in MB.
double PeakMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double CurrentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool Run(const char *AName, FakeAmoCrmServer &AAccount, const QString &AFolder, int AExpected)
{
    TSettings::SetUserDocumentsFolder(AFolder);
    QDir(AFolder).removeRecursively();
    QDir().mkpath(AFolder);
    AAccount.Server().ClearRequests();

    TOAuth2 auth;
    const auto [access, refresh] = AAccount.IssueTokens();
    auth.Authenticator().AccessToken = access;
    auth.Authenticator().RefreshToken = refresh;
    auth.Authenticator().AccessTokenEndpoint = AAccount.TokenEndpoint();
    auth.Authenticator().AccessTokenExpiry = IncSecond(Now(), 86400);
    auto client = std::make_shared<TAmoCrmClient>();
    client->RestClient().SetAuthenticator(&auth.Authenticator());
    client->AmoCrmApi().SetAuth(&auth);
    client->AmoCrmApi().SetBaseURL(AAccount.AccountUrl());

    const double before = CurrentMB();
    ResetPeak();
    QElapsedTimer elapsed;
    elapsed.start();
    client->StepStateConnected();
    const bool loaded = client->LoadTablesBySQL(
        "select l.id, l.name, count(a.id) from Leads l left join Activities a on a.element_id = l.id group by l.id");
    const double seconds = double(elapsed.elapsed()) / 1000;
    const double processPeak = PeakMB();
    const double peak = processPeak - before;

    TSqliteStatement leads(client->CacheDatabase(), "select count(*) from Leads");
    TSqliteStatement notes(client->CacheDatabase(), "select count(*) from Activities");
    leads.Step();
    notes.Step();
    const qint64 records = leads.ColumnInt64(0) + notes.ColumnInt64(0);
    const int requests = AAccount.Server().RequestCount();
    // At most five requests in every 1000 ms window, each after a 10 ms pause.
    const double leastSeconds =
        double(requests) * (1000.0 + 4 * TAmoCrmApi::PauseMs) / 1000.0 / TAmoCrmApi::CallsPerWindow;
    const double ceiling = double(records) / leastSeconds;
    const double rate = double(records) / seconds;
    std::printf("%-8s %s: %lld records (%lld leads, %lld notes), %d requests, %.1f s, %.0f records/s; pacing "
                "ceiling %.0f records/s (%.0f %% of it); %.1fx the loading page's 250 lines/s; peak memory of the "
                "load %.0f MB (the process %.0f MB, %.0f MB of it before the load)\n",
                AName, loaded && records == AExpected ? "complete" : "INCOMPLETE", records, leads.ColumnInt64(0),
                notes.ColumnInt64(0), requests, seconds, rate, ceiling, 100 * rate / ceiling, rate / 250, peak,
                processPeak, before);
    std::fflush(stdout);
    return loaded && records == AExpected;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_amo_load <folder> [leads] [notes] [paced|unpaced|both]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int leadCount = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int noteCount = argc > 3 ? std::atoi(argv[3]) : 300000;
    const QString runs = argc > 4 ? QString::fromLatin1(argv[4]) : QStringLiteral("both");
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    // The text the loading page shows, with the rate it names.
    std::printf("%s\n",
                qPrintable(QString(GlobalStrings.InfoLoadPerSecond).replace("%s", "amoCRM").replace("%d", "250")));

    FakeAmoCrmServer account;
    TRESTClient::SetHostMap(account.HostMap());
    account.SetReply("/api/v2/account", "with=custom_fields", CustomFields());
    account.SetRecords("/api/v2/pipelines", "items", {});
    account.SetRecords("/api/v2/leads", "items", Leads(leadCount));
    account.SetRecords("/api/v2/notes", "items", Notes(noteCount, leadCount));

    bool ok = true;
    if (runs == QLatin1String("paced") || runs == QLatin1String("both"))
        ok = Run("paced", account, folder + "/paced", leadCount + noteCount) && ok;
    if (runs == QLatin1String("unpaced") || runs == QLatin1String("both")) {
        FakeClock clock;
        ok = Run("unpaced", account, folder + "/unpaced", leadCount + noteCount) && ok;
    }
    TRESTClient::SetHostMap({});
    return ok ? 0 : 1;
}
