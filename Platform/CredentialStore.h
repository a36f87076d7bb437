#pragma once

#include "Exception.h"

#include <QString>

#include <optional>

// Storing a secret failed (no keyring service, access refused); never falls back to clear text.
ZK_DECLARE_EXCEPTION(ECredentialStore, Exception)

// The protected store of secrets (passwords, API keys, tokens). Files and
// preferences keep only the key under which a secret is stored here.
class ICredentialStore
{
public:
    virtual ~ICredentialStore() = default;
    // Raises ECredentialStore when the secret cannot be stored.
    virtual void Write(const QString &key, const QString &secret) = 0;
    // Nothing when the key holds no secret; raises ECredentialStore when the store cannot be read.
    virtual std::optional<QString> Read(const QString &key) = 0;
    virtual void Remove(const QString &key) = 0;
};

// The process-wide store; an in-memory store until the application registers the real one.
ICredentialStore &CredentialStore();
// Registers `store` (not owned); null restores the in-memory default.
void SetCredentialStore(ICredentialStore *store);
