#pragma once

// Settings of the throw-away database servers that scripts/test-servers starts,
// and the embedded Firebird files the tests create.

#include <QByteArray>
#include <QString>

#include <dlfcn.h>

#include <optional>

struct TTestServer
{
    QString Host;
    int Port = 0;
    QString Database;
    QString User; // trusted: no password
    QString SecretUser; // needs SecretPassword
    QString SecretPassword;
};

// APrefix "PG" or "MY"; none when the servers were not started (the test skips).
inline std::optional<TTestServer> TestServer(const char *APrefix)
{
    auto env = [APrefix](const char *AName) {
        return qEnvironmentVariable((QByteArray("ZK_TEST_") + APrefix + "_" + AName).constData());
    };
    TTestServer s;
    s.Host = env("HOST");
    s.Port = env("PORT").toInt();
    s.Database = env("DB");
    s.User = env("USER");
    s.SecretUser = env("PW_USER");
    s.SecretPassword = env("PW_PASSWORD");
    if (s.Host.isEmpty() || s.Port <= 0 || s.User.isEmpty())
        return std::nullopt;
    return s;
}

#define ZK_SKIP_WITHOUT_SERVER(var, prefix)                                                                            \
    const std::optional<TTestServer> var = TestServer(prefix);                                                         \
    if (!var)                                                                                                          \
    GTEST_SKIP() << "ZK_TEST_" prefix "_* is not set: start the servers with scripts/test-servers"

// Creates an empty embedded Firebird database through the client library (the
// Qt driver only attaches). False with a reason when the library or its engine
// plugin is missing.
inline bool CreateFirebirdFile(const QString &APath, QString &AError)
{
    using TStatus = long;
    using TExecute =
        TStatus (*)(TStatus *, unsigned *, unsigned *, unsigned short, const char *, unsigned short, void *);
    using TDetach = TStatus (*)(TStatus *, unsigned *);
    void *lib = dlopen("libfbclient.so.2", RTLD_NOW);
    if (!lib) {
        AError = QString::fromLocal8Bit(dlerror());
        return false;
    }
    auto execute = reinterpret_cast<TExecute>(dlsym(lib, "isc_dsql_execute_immediate"));
    auto detach = reinterpret_cast<TDetach>(dlsym(lib, "isc_detach_database"));
    if (!execute || !detach) {
        AError = QStringLiteral("libfbclient lacks isc_dsql_execute_immediate");
        return false;
    }
    TStatus status[20] = {};
    unsigned db = 0, tr = 0;
    QString path = APath;
    path.replace(QLatin1Char('\''), QLatin1String("''"));
    const QByteArray sql =
        QStringLiteral("CREATE DATABASE '%1' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8").arg(path).toUtf8();
    execute(status, &db, &tr, 0, sql.constData(), 3, nullptr);
    const bool ok = status[0] == 1 && status[1] == 0 && db != 0;
    if (db)
        detach(status, &db);
    if (!ok)
        AError = QStringLiteral(
            "CREATE DATABASE failed (is the embedded engine plugin of firebird3.0-server-core installed?)");
    return ok;
}
