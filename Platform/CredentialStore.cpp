/*
 * Picks the process-wide secret store, the registered one or else a built-in fallback, and
 * converts between store keys and the references kept in place of secrets.
 */
#include "Platform/CredentialStore.h"

#include "Platform/MemoryCredentialStore.h"

namespace {
const QString ReferencePrefix = QStringLiteral("credential:");
TMemoryCredentialStore DefaultStore;
} // namespace

ICredentialStore &CredentialStore()
{
    ICredentialStore *registered = CredentialStoreSlot().Current();
    return registered ? *registered : DefaultStore;
}

TServiceSlot<ICredentialStore> &CredentialStoreSlot()
{
    static TServiceSlot<ICredentialStore> slot;
    return slot;
}

QString CredentialReference(const QString &AKey)
{
    return ReferencePrefix + AKey;
}

std::optional<QString> CredentialReferenceKey(const QString &AText)
{
    // The bare prefix names no key and counts as ordinary text; "credential:db" gives "db".
    if (!AText.startsWith(ReferencePrefix) || AText.size() == ReferencePrefix.size())
        return std::nullopt;
    return AText.mid(ReferencePrefix.size());
}
