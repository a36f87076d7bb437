/*
 * Turns QtKeychain's asynchronous jobs into blocking calls that write, read and remove secrets.
 * Each operation creates a job, sets its key and hands it to RunJob, which spins a local event
 * loop until the job finishes or the timeout passes. The outcome decides who deletes the job: the
 * operation if it finished, the job itself if it did not. Failures become ECredentialStore, with a
 * text that Reason composes from the outcome and, where needed, from a look at the session bus.
 */
#include "Platform/Credentials/KeychainCredentialStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#define ZK_KEYRING_OVER_DBUS
#endif

namespace {

// Error and ErrorText mean something only when Finished is true. After a timeout Error still reads
// NoError, so callers test Finished first.
struct TJobOutcome
{
    bool Finished = false;
    QKeychain::Error Error = QKeychain::NoError;
    QString ErrorText;
};

// Runs the job (owned by the caller until it finishes) in a local event loop.
// A job that outlives the timeout is left to delete itself when it ends.
TJobOutcome RunJob(QKeychain::Job *AJob, int ATimeoutMs)
{
    // The job must survive its finished signal, because its error and, for a read, its text are
    // fetched afterwards.
    AJob->setAutoDelete(false);
    // Never store a secret in QtKeychain's clear-text settings file.
    AJob->setInsecureFallback(false);
    TJobOutcome outcome;
    QEventLoop loop;
    // With the loop as context object the connection ends when the loop is destroyed, so a job
    // finishing after the timeout can't write to the vanished outcome.
    QObject::connect(AJob, &QKeychain::Job::finished, &loop, [&] {
        outcome.Finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    AJob->start();
    timer.start(ATimeoutMs);
    // A job that finished during start has already called quit, which has no effect on a loop not
    // yet running; entering it then would wait out the whole timeout. User input is held back
    // meanwhile, but other events are still delivered and may run application code.
    if (!outcome.Finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome.Finished) {
        // From here the job belongs to itself, and the caller must neither touch nor delete it.
        AJob->setAutoDelete(true);
        return outcome;
    }
    outcome.Error = AJob->error();
    outcome.ErrorText = AJob->errorString();
    return outcome;
}

// What the session offers a keyring client; looked at only after a job failed.
enum class TKeyringPresence { Unknown, NoSessionBus, NoService, Present };

TKeyringPresence KeyringPresence()
{
#ifdef ZK_KEYRING_OVER_DBUS
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return TKeyringPresence::NoSessionBus;
    QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return TKeyringPresence::Unknown;
    static const QStringList services{QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd6"),
                                      QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};
    const QDBusReply<QStringList> activatable = names->activatableServiceNames();
    // A service that isn't running still counts as present when the bus can start it on demand.
    for (const QString &service : services)
        if (names->isServiceRegistered(service).value() ||
            (activatable.isValid() && activatable.value().contains(service)))
            return TKeyringPresence::Present;
    return TKeyringPresence::NoService;
#else
    return TKeyringPresence::Unknown;
#endif
}

// Why a job failed and what the user can do, in place of the library's bare
// text (often just "Unknown error").
QString Reason(const TJobOutcome &AOutcome, int ATimeoutMs)
{
    // Tested first because an unfinished job has no error to look at. The division keeps
    // fractions: 30000 gives 30 and 1500 gives 1.5.
    if (!AOutcome.Finished)
        return QStringLiteral("the system keyring did not answer within %1 s. Unlock the desktop keyring when it "
                              "asks, then try again.")
            .arg(ATimeoutMs / 1000.0);
    // A refusal by the user shows that a keyring was reached, so the bus is not queried.
    if (AOutcome.Error == QKeychain::AccessDeniedByUser)
        return QStringLiteral(
            "access to the system keyring was refused. Allow it when the keyring asks, then try again.");
    // A missing bus or service explains the failure better than the job's own error, which is used
    // only when this check settles nothing.
    switch (KeyringPresence()) {
    case TKeyringPresence::NoSessionBus:
        return QStringLiteral("no keyring is available: this session has no D-Bus session bus, so no Secret Service "
                              "can be reached. Run the program in a desktop session with its keyring (GNOME Keyring "
                              "or KWallet) started and unlocked, then try again.");
    case TKeyringPresence::NoService:
        return QStringLiteral("no keyring is available: no Secret Service (GNOME Keyring or KWallet) is running in "
                              "this session. Start and unlock the desktop keyring, then try again.");
    case TKeyringPresence::Unknown:
    case TKeyringPresence::Present:
        break;
    }
    // Left empty when the library's text adds nothing, so the messages below read well without the
    // parentheses.
    const QString detail = AOutcome.ErrorText.isEmpty() || AOutcome.ErrorText == QLatin1String("Unknown error")
        ? QString()
        : QStringLiteral(" (%1)").arg(AOutcome.ErrorText);
    switch (AOutcome.Error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no keyring is available%1. Start and unlock the desktop keyring (GNOME Keyring or "
                              "KWallet), then try again.")
            .arg(detail);
    case QKeychain::AccessDenied:
        return QStringLiteral("the system keyring refused access%1; it may be locked. Unlock the desktop keyring, "
                              "then try again.")
            .arg(detail);
    default:
        return QStringLiteral("the system keyring could not be used%1. Make sure the desktop keyring is running and "
                              "unlocked (and the libsecret library is installed), then try again.")
            .arg(detail);
    }
}

} // namespace

TKeychainCredentialStore::TKeychainCredentialStore(const QString &AService, int ATimeoutMs)
    : FService(AService), FTimeoutMs(ATimeoutMs)
{}

void TKeychainCredentialStore::Write(const QString &AKey, const QString &ASecret)
{
    auto *job = new QKeychain::WritePasswordJob(FService);
    job->setKey(AKey);
    job->setTextData(ASecret);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    if (outcome.Finished)
        delete job;
    // Both placeholders are filled in one pass, so a "%2" within the key is not replaced by the
    // reason.
    if (!outcome.Finished || outcome.Error != QKeychain::NoError)
        throw ECredentialStore(
            QStringLiteral("The secret \"%1\" was not stored: %2").arg(AKey, Reason(outcome, FTimeoutMs)));
}

std::optional<QString> TKeychainCredentialStore::Read(const QString &AKey)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(AKey);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    std::optional<QString> secret;
    if (outcome.Finished) {
        // The text has to be taken before the job is deleted.
        if (outcome.Error == QKeychain::NoError)
            secret = job->textData();
        delete job;
    }
    // A missing entry is a normal answer and returns an empty optional, whereas a timeout or
    // another error throws, so callers can tell "no secret" from "store unreadable".
    if (outcome.Finished && (outcome.Error == QKeychain::NoError || outcome.Error == QKeychain::EntryNotFound))
        return secret;
    throw ECredentialStore(
        QStringLiteral("The secret \"%1\" could not be read: %2").arg(AKey, Reason(outcome, FTimeoutMs)));
}

void TKeychainCredentialStore::Remove(const QString &AKey)
{
    auto *job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(AKey);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    if (outcome.Finished)
        delete job;
    // An entry that is already gone counts as success, so removing twice is harmless.
    if (outcome.Finished && (outcome.Error == QKeychain::NoError || outcome.Error == QKeychain::EntryNotFound))
        return;
    throw ECredentialStore(
        QStringLiteral("The secret \"%1\" could not be removed: %2").arg(AKey, Reason(outcome, FTimeoutMs)));
}
