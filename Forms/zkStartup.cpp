/*
 * Brings the application's services, settings, forms and document kinds up in a fixed order and
 * takes them down again. Constructing TApplicationModules does the start and destroying it does
 * the end, so the object has to live as long as the program uses any of them. The start entry in
 * the log reads the application name, so SetApplicationInfo belongs before the constructor.
 */
#include "Forms/zkStartup.h"

#include "Bitrix24/Bitrix24.Api.h"
#include "Bitrix24/Bitrix24.Consts.h"
#include "Controls/dmMainUnit.h"
#include "Controls/zkTranslateWidgets.h"
#include "Forms/FilterRatiosPlan.h"
#include "Forms/fExcel.h"
#include "Forms/fmDBForm.h"
#include "Forms/fmDashboard.h"
#include "Forms/fmErrorToHelp.h"
#include "Forms/zkQtUserInterface.h"
#include "Forms/zkShellDocumentKinds.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"
#include "Frames/frmPopupView.h"
#include "Frames/frmTutorial.h"
#include "Platform/Credentials/KeychainCredentialStore.h"

#include <QCoreApplication>
#include <QDir>

#ifndef ZK_PROJECT_VERSION
#error "The build gives the project version as ZK_PROJECT_VERSION"
#endif

void SetApplicationInfo()
{
    QCoreApplication::setApplicationName(QStringLiteral("Talvex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZK_PROJECT_VERSION));
}

void CreateUserFolders()
{
    // The folder names are appended without a separator, so this path must end in one.
    const QString root = TSettings::GetUserDocumentsProgramPath();
    for (const QString &folder : {root, root + QStringLiteral("Templates"), root + QStringLiteral("Examples")})
        if (!QDir().mkpath(folder))
            AppLog().Warn(QStringLiteral("Cannot create the folder ") + folder);
}

TApplicationModules::TApplicationModules()
{
    FCredentials = std::make_unique<TKeychainCredentialStore>();
    // The slot is given a bare pointer, so the store must outlive this registration; the
    // destructor ends the registration while FCredentials still exists.
    FCredentialsRegistration.emplace(CredentialStoreSlot(), FCredentials.get());
    RegisterWidgetTranslator();
    FUserInterface = RegisterQtUserInterface();
    InitializeSettings();
    AppLog().Info({QCoreApplication::applicationName(), AppVersionText(), QStringLiteral("started")});
    CreateUserFolders();
    RegisterExcelDialog();
    RegisterShellDocumentKinds();
    RegisterDBForm();
    RegisterDashboardForm();
    RegisterFiltersRatiosEditor();
    CreateHintPopup();
    RegisterTutorialFrame();
    TBitrix24Api::SetScopeErrorHook(&HandleScopeError);
}

TApplicationModules::~TApplicationModules()
{
    // Cleared first, so that a scope error no longer reaches HandleScopeError while the forms and
    // services go away.
    TBitrix24Api::SetScopeErrorHook({});
    SetTutorialFactory(nullptr);
    ClearB24Keys();
    FreeHintPopup();
    UnregisterFiltersRatiosEditor();
    UnregisterShellDocumentKinds();
    TdmMain::ReleaseCursorWait();
    FinalizeSettings();
    FUserInterface.reset();
    FCredentialsRegistration.reset();
}
