#pragma once

#include "Platform/CredentialStore.h"

// Secrets in the system keyring through QtKeychain (the Secret Service on
// Linux, the Keychain on macOS), under one service name. Each call waits for
// its job in a local event loop, at most the timeout. With no keyring
// reachable, Write raises ECredentialStore; nothing falls back to a file.
class TKeychainCredentialStore final : public ICredentialStore
{
public:
    static constexpr int DefaultTimeoutMs = 30000; // long enough for an unlock prompt

    explicit TKeychainCredentialStore(const QString &AService = QStringLiteral("Talvex"),
                                      int ATimeoutMs = DefaultTimeoutMs);

    const QString &Service() const { return FService; }

    void Write(const QString &AKey, const QString &ASecret) override;
    std::optional<QString> Read(const QString &AKey) override;
    // Removing a key that holds nothing is not an error.
    void Remove(const QString &AKey) override;

private:
    QString FService;
    int FTimeoutMs;
};
