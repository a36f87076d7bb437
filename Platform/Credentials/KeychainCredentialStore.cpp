#include "KeychainCredentialStore.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

namespace {

struct TJobOutcome
{
    bool Finished = false;
    QKeychain::Error Error = QKeychain::NoError;
    QString ErrorText;
};

// Runs the job (owned by the caller until it finishes) in a local event loop.
// A job that outlives the timeout is left to delete itself when it ends.
TJobOutcome RunJob(QKeychain::Job *job, int timeoutMs)
{
    job->setAutoDelete(false);
    // Never store a secret in QtKeychain's clear-text settings file.
    job->setInsecureFallback(false);
    TJobOutcome outcome;
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        outcome.Finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    job->start();
    timer.start(timeoutMs);
    if (!outcome.Finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!outcome.Finished) {
        job->setAutoDelete(true);
        return outcome;
    }
    outcome.Error = job->error();
    outcome.ErrorText = job->errorString();
    return outcome;
}

QString Reason(const TJobOutcome &outcome, int timeoutMs)
{
    if (!outcome.Finished)
        return QStringLiteral("the system keyring did not answer within %1 s").arg(timeoutMs / 1000.0);
    switch (outcome.Error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no system keyring (Secret Service or Keychain) is available: %1").arg(outcome.ErrorText);
    case QKeychain::AccessDeniedByUser:
        return QStringLiteral("access to the system keyring was refused by the user");
    case QKeychain::AccessDenied:
        return QStringLiteral("access to the system keyring was denied: %1").arg(outcome.ErrorText);
    default:
        return QStringLiteral("the system keyring reported: %1").arg(outcome.ErrorText);
    }
}

} // namespace

TKeychainCredentialStore::TKeychainCredentialStore(const QString &service, int timeoutMs)
    : FService(service), FTimeoutMs(timeoutMs)
{
}

void TKeychainCredentialStore::Write(const QString &key, const QString &secret)
{
    auto *job = new QKeychain::WritePasswordJob(FService);
    job->setKey(key);
    job->setTextData(secret);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    if (outcome.Finished)
        delete job;
    if (!outcome.Finished || outcome.Error != QKeychain::NoError)
        throw ECredentialStore(QStringLiteral("The secret \"%1\" was not stored: %2").arg(key, Reason(outcome, FTimeoutMs)));
}

std::optional<QString> TKeychainCredentialStore::Read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(key);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    std::optional<QString> secret;
    if (outcome.Finished) {
        if (outcome.Error == QKeychain::NoError)
            secret = job->textData();
        delete job;
    }
    if (outcome.Finished && (outcome.Error == QKeychain::NoError || outcome.Error == QKeychain::EntryNotFound))
        return secret;
    throw ECredentialStore(QStringLiteral("The secret \"%1\" could not be read: %2").arg(key, Reason(outcome, FTimeoutMs)));
}

void TKeychainCredentialStore::Remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(key);
    const TJobOutcome outcome = RunJob(job, FTimeoutMs);
    if (outcome.Finished)
        delete job;
    if (outcome.Finished && (outcome.Error == QKeychain::NoError || outcome.Error == QKeychain::EntryNotFound))
        return;
    throw ECredentialStore(QStringLiteral("The secret \"%1\" could not be removed: %2").arg(key, Reason(outcome, FTimeoutMs)));
}
