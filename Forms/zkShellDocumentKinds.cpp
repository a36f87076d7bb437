/*
 * Fills the document registry with the two CRM kinds on top of the basic ones, and empties it
 * again with a single call. Each CRM kind is registered under its client class, and its image is
 * then attached to that same class, so both steps must use the same class function.
 */
#include "Forms/zkShellDocumentKinds.h"

#include "AmoCrm/AmoCrm.Client.h"
#include "Bitrix24/Bitrix24.Client.h"
#include "Controls/dmMainUnit.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Forms/fmAmoCrmAuth.h"
#include "Forms/fmBitrix24Auth.h"

TDocumentClass Bitrix24ClientClass()
{
    return TB24Client::StaticClass();
}

TDocumentClass AmoCrmClientClass()
{
    return TAmoCrmClient::StaticClass();
}

void RegisterShellDocumentKinds()
{
    RegisterDocumentTypes();
    TDataManager::RegisterDocument(QStringLiteral("Bitrix24"), QStringLiteral("Bitrix24"), TSourceType::WebData,
                                   Bitrix24ClientClass());
    TDataManager::RegisterDocument(QStringLiteral("AmoCRM"), QStringLiteral("AmoCRM"), TSourceType::WebData,
                                   AmoCrmClientClass());
    // The basic images come first and the CRM ones follow, which keeps the registration order
    // fixed.
    RegisterDocumentImages();
    TDataManager::RegisterImageIdx(Bitrix24ClientClass(), ImageIndex::Bitrix24);
    RegisterBitrix24AuthForm();
    TDataManager::RegisterImageIdx(AmoCrmClientClass(), ImageIndex::AmoCrm);
    RegisterAmoCrmAuthForm();
}

void UnregisterShellDocumentKinds()
{
    TDataManager::UnInitialize();
}
