#pragma once

#include "Platform/Exception.h"
#include "Platform/zkServiceSlot.h"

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
    virtual void Write(const QString &AKey, const QString &ASecret) = 0;
    // Nothing when the key holds no secret; raises ECredentialStore when the store cannot be read.
    virtual std::optional<QString> Read(const QString &AKey) = 0;
    virtual void Remove(const QString &AKey) = 0;
};

// The process-wide store: the registered one, else an in-memory store.
ICredentialStore &CredentialStore();
TServiceSlot<ICredentialStore> &CredentialStoreSlot();

// The text a file or the preferences keep in place of a secret: "credential:" and
// the store key. One form for every place that keeps a reference.
QString CredentialReference(const QString &AKey);
// The store key a reference names; nothing for any other text (a clear value).
std::optional<QString> CredentialReferenceKey(const QString &AText);
