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

void SetCredentialStore(ICredentialStore *store)
{
    Registered = store;
}

QString CredentialReference(const QString &key)
{
    return ReferencePrefix + key;
}

std::optional<QString> CredentialReferenceKey(const QString &text)
{
    if (!text.startsWith(ReferencePrefix) || text.size() == ReferencePrefix.size())
        return std::nullopt;
    return text.mid(ReferencePrefix.size());
}
