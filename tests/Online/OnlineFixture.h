#pragma once

#include "FakeBrowser.h"
#include "Platform/MemoryCredentialStore.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Settings/zkSettings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The process-wide settings over a temporary preferences file and folders, an
// in-memory credential store, and a browser that follows the addresses it opens.
class OnlineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        FSavedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TPreferences::SetDefaultFileName(Dir.filePath("Talvex.ini"));
        QDir().mkpath(Dir.filePath("Documents"));
        QDir().mkpath(Dir.filePath("Program/Translations"));
        TSettings::SetUserDocumentsFolder(Dir.filePath("Documents"));
        TSettings::SetProgramPath(Dir.filePath("Program"));
        SetTranslationsFolder(Dir.filePath("Program/Translations"));
        SetCredentialStore(&Store);
        FSavedLogPath = AppLog().LogFilePath();
        AppLog().SetLogFilePath(Dir.filePath("Talvex.log"));
        InitializeSettings();
    }

    void TearDown() override
    {
        FinalizeSettings();
        SetCredentialStore(nullptr);
        SetTranslationsFolder(QString());
        TSettings::SetProgramPath(QString());
        TSettings::SetUserDocumentsFolder(QString());
        TPreferences::SetDefaultFileName(QString());
        QLocale::setDefault(FSavedLocale);
        AppLog().SetLogFilePath(FSavedLogPath);
    }

    // Saves the settings with another interface language and loads them again
    // (the translator reads its file only then).
    static void ReopenWithLanguage(const QString &ALanguage)
    {
        Settings->SetLanguage(ALanguage);
        FinalizeSettings();
        InitializeSettings();
    }

    static void SetInstallation(const QString &AKey, const QString &AValue)
    {
        Settings->Ini().WriteString(TSettings::InstallationSection, AKey, AValue);
    }

    // The preferences file as written so far.
    QString IniText() const
    {
        Settings->Ini().UpdateFile();
        QFile file(Dir.filePath("Talvex.ini"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString LogText() const
    {
        QFile file(Dir.filePath("Talvex.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir Dir;
    TMemoryCredentialStore Store;
    FakeBrowser Browser;

private:
    QLocale FSavedLocale;
    QString FSavedLogPath;
};
