#pragma once

#include "Platform/CredentialStore.h"

#include <QHash>

// Keeps secrets in memory only: the default before start-up and the store of tests.
class TMemoryCredentialStore final : public ICredentialStore
{
public:
    void Write(const QString &key, const QString &secret) override { FSecrets.insert(key, secret); }
    std::optional<QString> Read(const QString &key) override
    {
        const auto it = FSecrets.constFind(key);
        if (it == FSecrets.constEnd())
            return std::nullopt;
        return *it;
    }
    void Remove(const QString &key) override { FSecrets.remove(key); }
    int Count() const { return int(FSecrets.size()); }

private:
    QHash<QString, QString> FSecrets;
};
