#include "zkStartup.h"

#include "Credentials/KeychainCredentialStore.h"
#include "dmMainUnit.h"
#include "zkDbgReports.h"
#include "zkQtUserInterface.h"
#include "zkSettings.h"
#include "zkShellDocumentKinds.h"
#include "zkTranslateWidgets.h"

TApplicationModules::TApplicationModules()
{
    FCredentials = std::make_unique<TKeychainCredentialStore>();
    SetCredentialStore(FCredentials.get());
    RegisterWidgetTranslator();
    FUserInterface = RegisterQtUserInterface();
    InitializeSettings();
    AppLog();
    RegisterShellDocumentKinds();
}

TApplicationModules::~TApplicationModules()
{
    UnregisterShellDocumentKinds();
    TdmMain::ReleaseCursorWait();
    FinalizeSettings();
    FUserInterface.reset();
    SetCredentialStore(nullptr);
}
