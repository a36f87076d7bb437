#include "Forms/zkShellDocumentKinds.h"

#include "AmoCrm/AmoCrm.Client.h"
#include "Bitrix24/Bitrix24.Client.h"
#include "Controls/dmMainUnit.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Forms/fmAmoCrmAuth.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"

namespace {

// The portal document is there, its sign-in dialog is not yet: opening a portal
// says so, and a reload finds no one to sign in (it works from a saved session).
class TBitrix24DialogStandIn final : public IDocumentDialog
{
public:
    void SetDocument(const IDocument &ADocument) override { FDocument = ADocument; }
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool) override { throw NotAvailable(); }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { throw NotAvailable(); }
    bool Relogin() override { return false; }

private:
    static EUserReview NotAvailable()
    {
        return EUserReview(TzkSysUtils::TranslateText(QStringLiteral("%s is not available in this version."))
                               .replace(QStringLiteral("%s"), QStringLiteral("Bitrix24")));
    }

    IDocument FDocument;
};

} // namespace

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
    RegisterDocumentImages();
    TDataManager::RegisterImageIdx(Bitrix24ClientClass(), ImageIndex::Bitrix24);
    TDataManager::RegisterDialog(Bitrix24ClientClass(), [] { return std::make_unique<TBitrix24DialogStandIn>(); });
    TDataManager::RegisterImageIdx(AmoCrmClientClass(), ImageIndex::AmoCrm);
    RegisterAmoCrmAuthForm();
}

void UnregisterShellDocumentKinds()
{
    TDataManager::UnInitialize();
}
