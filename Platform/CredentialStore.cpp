#include "Platform/CredentialStore.h"

#include "Platform/MemoryCredentialStore.h"

namespace {
const QString ReferencePrefix = QStringLiteral("credential:");
TMemoryCredentialStore DefaultStore;
ICredentialStore *Registered = nullptr;
} // namespace

ICredentialStore &CredentialStore()
{
    return Registered ? *Registered : DefaultStore;
}

void SetCredentialStore(ICredentialStore *AStore)
{
    Registered = AStore;
}

QString CredentialReference(const QString &AKey)
{
    return ReferencePrefix + AKey;
}

std::optional<QString> CredentialReferenceKey(const QString &AText)
{
    if (!AText.startsWith(ReferencePrefix) || AText.size() == ReferencePrefix.size())
        return std::nullopt;
    return AText.mid(ReferencePrefix.size());
}
