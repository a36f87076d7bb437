#pragma once

// The program's module initialisations, called explicitly in their order once
// the application object exists, and their finalisations in reverse order.

#include "Platform/zkServiceSlot.h"

#include <memory>
#include <optional>

class ICredentialStore;
class TKeychainCredentialStore;
class TQtUserInterface;

// The application's name and its version (the build's project version), set on the
// application object before anything shows or logs them.
void SetApplicationInfo();
// The per-user documents folder with its "Templates" and "Examples" folders; a folder
// that cannot be made is logged, not fatal.
void CreateUserFolders();

class TApplicationModules
{
public:
    // The credential store and the screen services first, then the settings
    // (preferences, recent documents, translator), the application logger (whose
    // file starts with an entry of this start), the per-user folders, the
    // workbook dialog, the document kinds, the database dialog and the hint popup.
    TApplicationModules();
    // The hint popup and the document kinds with their dialogs go, then the
    // settings (which write every preference), then the services.
    ~TApplicationModules();
    TApplicationModules(const TApplicationModules &) = delete;
    TApplicationModules &operator=(const TApplicationModules &) = delete;

    TQtUserInterface &UserInterface() { return *FUserInterface; }

private:
    std::unique_ptr<TKeychainCredentialStore> FCredentials;
    std::optional<TScopedService<ICredentialStore>> FCredentialsRegistration;
    std::unique_ptr<TQtUserInterface> FUserInterface;
};
