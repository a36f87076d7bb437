#include "Forms/zkStartup.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkTranslateWidgets.h"
#include "Forms/zkQtUserInterface.h"
#include "Forms/zkShellDocumentKinds.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"
#include "Platform/Credentials/KeychainCredentialStore.h"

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
