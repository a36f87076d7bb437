#include "Credentials/KeychainCredentialStore.h"
#include "MemoryCredentialStore.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// What every store must do; `prefix` keeps keys of one run apart from others.
void CheckStoreContract(ICredentialStore &store, const QString &prefix)
{
    const QString key = prefix + QStringLiteral("Sessions\\Bitrix24\\portal.example\\Data");
    const QString other = prefix + QStringLiteral("Common\\Password");
    const QString secret = QStringLiteral("{\"access_token\":\"a,b;c\\\"d\",\"ключ\":\"秘密 🔑\"}");

    EXPECT_EQ(store.Read(key), std::nullopt);
    store.Write(key, secret);
    store.Write(other, QStringLiteral("p@ss word"));
    EXPECT_EQ(store.Read(key), secret);
    store.Write(key, QStringLiteral("replaced"));
    EXPECT_EQ(store.Read(key), QStringLiteral("replaced"));
    EXPECT_EQ(store.Read(other), QStringLiteral("p@ss word"));

    store.Remove(key);
    EXPECT_EQ(store.Read(key), std::nullopt);
    EXPECT_NO_THROW(store.Remove(key)); // nothing left to remove
    EXPECT_EQ(store.Read(other), QStringLiteral("p@ss word"));
    store.Remove(other);
    EXPECT_EQ(store.Read(other), std::nullopt);
}

TEST(MemoryCredentialStore, KeepsTheStoreContract)
{
    TMemoryCredentialStore store;
    CheckStoreContract(store, QString());
    EXPECT_EQ(store.Count(), 0);
}

TEST(MemoryCredentialStore, IsTheDefaultUntilAStoreIsRegistered)
{
    TMemoryCredentialStore registered;
    SetCredentialStore(&registered);
    CredentialStore().Write(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(registered.Read(QStringLiteral("k")), QStringLiteral("v"));
    SetCredentialStore(nullptr);
    EXPECT_EQ(CredentialStore().Read(QStringLiteral("k")), std::nullopt);
}

// Short, so a machine without a keyring skips fast instead of hanging.
constexpr int ProbeTimeoutMs = 3000;

// Empty when the Secret Service stores a secret; otherwise why the real-backend
// tests skip. A read alone is not enough: a service without an unlocked
// collection answers reads but refuses writes.
QString KeyringUnavailableReason()
{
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

TEST(KeychainCredentialStore, WithoutKeyringWriteFailsAndNothingFallsBack)
{
    if (CachedUnavailableReason().isEmpty())
        GTEST_SKIP() << "a keyring is available here";
    TKeychainCredentialStore store(QStringLiteral("Talvex.Test"), ProbeTimeoutMs);
    try {
        store.Write(QStringLiteral("Common\\Password"), QStringLiteral("secret-value"));
        FAIL() << "Write must raise without a keyring";
    } catch (const ECredentialStore &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("was not stored"))) << e.what();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("secret-value"))) << e.what();
    }
    // No clear-text copy answers a read either.
    try {
        EXPECT_EQ(store.Read(QStringLiteral("Common\\Password")), std::nullopt);
    } catch (const ECredentialStore &) {
    }
}

} // namespace
