#include "CredentialStore.h"

#include "MemoryCredentialStore.h"

namespace {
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
