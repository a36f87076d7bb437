#include "Forms/zkShellDocumentKinds.h"

#include "Controls/dmMainUnit.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"

namespace {

// Raises the user's message instead of making a document.
TDocumentClassInfo UnavailableClass(const QString &AClassName, const QString &AKindName)
{
    return {AClassName, [AKindName]() -> IDocument {
                throw EUserReview(TzkSysUtils::TranslateText(QStringLiteral("%s is not available in this version."))
                                      .replace(QStringLiteral("%s"), AKindName));
            }};
}

} // namespace

TDocumentClass Bitrix24ClientClass()
{
    static const TDocumentClassInfo info = UnavailableClass(QStringLiteral("TB24Client"), QStringLiteral("Bitrix24"));
    return &info;
}

TDocumentClass AmoCrmClientClass()
{
    static const TDocumentClassInfo info = UnavailableClass(QStringLiteral("TAmoCrmClient"), QStringLiteral("amoCRM"));
    return &info;
}

void RegisterShellDocumentKinds()
{
    RegisterDocumentTypes();
    TDataManager::RegisterDocument(QStringLiteral("Bitrix24"), QStringLiteral("Bitrix24"), TSourceType::WebData,
                                   Bitrix24ClientClass());
    TDataManager::RegisterDocument(QStringLiteral("AmoCRM"), QStringLiteral("AmoCRM"), TSourceType::WebData,
                                   AmoCrmClientClass());
    RegisterDocumentImages();
    TDataManager::RegisterImageIdx(Bitrix24ClientClass(), ImageIndex::Bitrix24);
    TDataManager::RegisterImageIdx(AmoCrmClientClass(), ImageIndex::AmoCrm);
}

void UnregisterShellDocumentKinds()
{
    TDataManager::UnInitialize();
}
