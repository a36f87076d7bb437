#pragma once

#include "Platform/CredentialStore.h"

#include <QHash>

// Keeps secrets in memory only: the default before start-up and the store of tests.
class TMemoryCredentialStore final : public ICredentialStore
{
public:
    void Write(const QString &AKey, const QString &ASecret) override { FSecrets.insert(AKey, ASecret); }
    std::optional<QString> Read(const QString &AKey) override
    {
        const auto it = FSecrets.constFind(AKey);
        if (it == FSecrets.constEnd())
            return std::nullopt;
        return *it;
    }
    void Remove(const QString &AKey) override { FSecrets.remove(AKey); }
    int Count() const { return int(FSecrets.size()); }

private:
    QHash<QString, QString> FSecrets;
};
