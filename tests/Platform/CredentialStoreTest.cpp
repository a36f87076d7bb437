/*
 * Checks credential stores against one shared contract: write, read, overwrite and remove of
 * separate keys. The in-memory store is checked directly and through the service slot. The
 * keychain store needs a working desktop keyring, so a cached probe decides what runs: with a
 * keyring the contract test, without one the test that a write is refused with a helpful message.
 * The last test starts this same program again as a child on a private message bus without a
 * keyring service, so the refusal is checked on machines with a keyring too.
 */
#include "Platform/Credentials/KeychainCredentialStore.h"
#include "Platform/MemoryCredentialStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What every store must do; `prefix` keeps keys of one run apart from others.
void CheckStoreContract(ICredentialStore &AStore, const QString &APrefix)
{
    const QString key = APrefix + QStringLiteral("Sessions\\Bitrix24\\portal.example\\Data");
    const QString other = APrefix + QStringLiteral("Common\\Password");
    // Quotes, separators, Cyrillic, Chinese and a character outside the 16-bit range, which
    // QString holds as a surrogate pair, must survive the round trip.
    const QString secret = QStringLiteral("{\"access_token\":\"a,b;c\\\"d\",\"ключ\":\"秘密 🔑\"}");

    // An absent key reads as nullopt, which keeps it apart from a stored empty text. A leftover
    // key of an earlier run would fail here, hence the prefix.
    EXPECT_EQ(AStore.Read(key), std::nullopt);
    AStore.Write(key, secret);
    AStore.Write(other, QStringLiteral("p@ss word"));
    EXPECT_EQ(AStore.Read(key), secret);
    AStore.Write(key, QStringLiteral("replaced"));
    EXPECT_EQ(AStore.Read(key), QStringLiteral("replaced"));
    EXPECT_EQ(AStore.Read(other), QStringLiteral("p@ss word"));

    AStore.Remove(key);
    EXPECT_EQ(AStore.Read(key), std::nullopt);
    EXPECT_NO_THROW(AStore.Remove(key)); // nothing left to remove
    EXPECT_EQ(AStore.Read(other), QStringLiteral("p@ss word"));
    AStore.Remove(other);
    EXPECT_EQ(AStore.Read(other), std::nullopt);
}

TEST(MemoryCredentialStore, KeepsTheStoreContract)
{
    TMemoryCredentialStore store;
    CheckStoreContract(store, QString());
    EXPECT_EQ(store.Count(), 0);
}

TEST(MemoryCredentialStore, IsTheDefaultUntilAStoreIsRegistered)
{
    // Declared outside the block so that it outlives the registration, which is given its address.
    TMemoryCredentialStore registered;
    {
        TScopedService registration(CredentialStoreSlot(), &registered);
        CredentialStore().Write(QStringLiteral("k"), QStringLiteral("v"));
        EXPECT_EQ(registered.Read(QStringLiteral("k")), QStringLiteral("v"));
    }
    // The default store must not have seen the write above.
    EXPECT_EQ(CredentialStore().Read(QStringLiteral("k")), std::nullopt);
}

// Short, so a machine without a keyring skips fast instead of hanging.
constexpr int ProbeTimeoutMs = 3000;

// Empty when the Secret Service stores a secret; otherwise why the real-backend
// tests skip. A read alone is not enough: a service without an unlocked
// collection answers reads but refuses writes.
QString KeyringUnavailableReason()
{
    // Without the variable, the usual place of the session bus is the socket named bus in the
    // runtime folder.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !QFileInfo::exists(runtimeBus))
        return QStringLiteral("no D-Bus session bus");
    try {
        TKeychainCredentialStore probe(QStringLiteral("Talvex.Test"), ProbeTimeoutMs);
        probe.Write(QStringLiteral("probe"), QStringLiteral("probe"));
        probe.Remove(QStringLiteral("probe"));
        return {};
    } catch (const ECredentialStore &e) {
        return e.Message();
    }
}

const QString &CachedUnavailableReason()
{
    // The probe runs once per process, so both keyring tests below see the same answer and exactly
    // one of them skips.
    static const QString reason = KeyringUnavailableReason();
    return reason;
}

TEST(KeychainCredentialStore, KeepsTheStoreContractOnTheSecretService)
{
    if (!CachedUnavailableReason().isEmpty())
        GTEST_SKIP() << "no keyring: " << CachedUnavailableReason().toStdString();
    TKeychainCredentialStore store(QStringLiteral("Talvex.Test"), 10000);
    const QString prefix = QStringLiteral("test-%1-").arg(QDateTime::currentMSecsSinceEpoch());
    CheckStoreContract(store, prefix);
}

// The message of a write that must fail; never holds the secret.
QString RefusedWriteMessage(ICredentialStore &AStore)
{
    try {
        AStore.Write(QStringLiteral("Common\\Password"), QStringLiteral("secret-value"));
        // Reached only when Write returned normally; the empty message then also fails the
        // callers' text checks.
        ADD_FAILURE() << "Write must raise without a keyring";
        return {};
    } catch (const ECredentialStore &e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("secret-value"))) << e.what();
        return e.Message();
    }
}

TEST(KeychainCredentialStore, WithoutKeyringWriteFailsAndNothingFallsBack)
{
    if (CachedUnavailableReason().isEmpty())
        GTEST_SKIP() << "a keyring is available here";
    TKeychainCredentialStore store(QStringLiteral("Talvex.Test"), ProbeTimeoutMs);
    const QString message = RefusedWriteMessage(store);
    EXPECT_TRUE(message.contains(QStringLiteral("was not stored"))) << message.toStdString();
    // Says what is wrong and what to do, not the library's bare text.
    EXPECT_FALSE(message.contains(QStringLiteral("Unknown error"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("then try again"))) << message.toStdString();
    // Other causes, such as a locked collection, may word the message differently.
    if (CachedUnavailableReason() == QStringLiteral("no D-Bus session bus"))
        EXPECT_TRUE(message.contains(QStringLiteral("no keyring is available"))) << message.toStdString();
    // No clear-text copy answers a read either.
    try {
        // Either nullopt or an exception passes; a value read back fails.
        EXPECT_EQ(store.Read(QStringLiteral("Common\\Password")), std::nullopt);
    } catch (const ECredentialStore &) {}
}

// The child side of the test below: run with the private bus as the session bus.
const char ChildFlag[] = "ZK_KEYRING_TEST_CHILD";

TEST(KeychainCredentialStore, ASessionWithoutASecretServiceSaysNoKeyringIsAvailable)
{
    // The child enters here and returns, which also stops it from starting a child of its own.
    if (qEnvironmentVariableIsSet(ChildFlag)) {
        TKeychainCredentialStore store(QStringLiteral("Talvex.Test"), 10000);
        const QString message = RefusedWriteMessage(store);
        EXPECT_TRUE(message.contains(QStringLiteral("no keyring is available"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Start and unlock the desktop keyring"))) << message.toStdString();
        return;
    }
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to start a private session bus";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No service folders: nothing can be started on demand, whatever is installed.
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                     .arg(dir.filePath(QStringLiteral("bus")))
                     .toUtf8());
    config.close();
    QProcess bus;
    bus.start(daemon,
              {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
               QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted());
    // Waits for a whole line with the address; the loop also ends when the daemon exits or a wait
    // times out, and then the address check reports the daemon's errors.
    while (!bus.canReadLine() && bus.waitForReadyRead()) {}
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty()) << bus.readAllStandardError().toStdString();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone; this process keeps its own session bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    env.insert(QString::fromLatin1(ChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter repeats this test's name as text. After a rename it would match nothing and the
    // child would still exit with 0, which is why the output must report one passed test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral(
                    "--gtest_filter=KeychainCredentialStore.ASessionWithoutASecretServiceSaysNoKeyringIsAvailable")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    bus.terminate();
    // A daemon that ignores the polite request for 5 seconds is killed; the last wait lets the
    // process end before bus is destroyed.
    if (!bus.waitForFinished(5000))
        bus.kill();
    bus.waitForFinished();
}

} // namespace
