#pragma once

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Platform/MemoryCredentialStore.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <optional>

// The process-wide paths the settings use, pointed into a temporary folder: the
// preferences file, the documents and program folders, the translations, the log, an
// in-memory credential store and an English system locale. Restore() puts back what
// Apply() changed.
class TestSettingsEnvironment
{
public:
    bool Apply()
    {
        if (!Dir.isValid())
            return false;
        FSavedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TPreferences::SetDefaultFileName(IniPath());
        QDir().mkpath(DocumentsFolder());
        QDir().mkpath(ProgramFolder() + QStringLiteral("/Translations"));
        TSettings::SetUserDocumentsFolder(DocumentsFolder());
        TSettings::SetProgramPath(ProgramFolder());
        SetTranslationsFolder(ProgramFolder() + QStringLiteral("/Translations"));
        FStoreRegistration.emplace(CredentialStoreSlot(), &Store);
        FSavedLogPath = AppLog().LogFilePath();
        AppLog().SetLogFilePath(LogPath());
        return true;
    }

    void Restore()
    {
        // The settings set them from the file; the next test starts from the defaults.
        InstallationValues() = TInstallationValues();
        CrmSignInValues() = TCrmSignInValues();
        FStoreRegistration.reset();
        SetTranslationsFolder(QString());
        TSettings::SetProgramPath(QString());
        TSettings::SetUserDocumentsFolder(QString());
        TPreferences::SetDefaultFileName(QString());
        QLocale::setDefault(FSavedLocale);
        AppLog().SetLogFilePath(FSavedLogPath);
    }

    QString IniPath() const { return Dir.filePath(QStringLiteral("Talvex.ini")); }
    QString LogPath() const { return Dir.filePath(QStringLiteral("Talvex.log")); }
    QString DocumentsFolder() const { return Dir.filePath(QStringLiteral("Documents")); }
    QString ProgramFolder() const { return Dir.filePath(QStringLiteral("Program")); }
    QString Path(const QString &ARelative) const { return Dir.filePath(ARelative); }

    QTemporaryDir Dir;
    TMemoryCredentialStore Store;

private:
    std::optional<TScopedService<ICredentialStore>> FStoreRegistration;
    QLocale FSavedLocale;
    QString FSavedLogPath;
};
