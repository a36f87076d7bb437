#pragma once

#include "FakeBrowser.h"
#include "RawPreferences.h"
#include "TestSettingsEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The process-wide settings over a temporary preferences file and folders, an
// in-memory credential store, and a browser that follows the addresses it opens.
class OnlineFixture : public ::testing::Test, protected TestSettingsEnvironment
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Apply());
        InitializeSettings();
    }

    void TearDown() override
    {
        FinalizeSettings();
        Restore();
    }

    // Saves the settings with another interface language and loads them again
    // (the translator reads its file only then).
    static void ReopenWithLanguage(const QString &ALanguage)
    {
        Settings->SetLanguage(ALanguage);
        FinalizeSettings();
        InitializeSettings();
    }

    // Plants a value of the installation in the file and loads the settings again.
    void SetInstallation(const QString &AKey, const QString &AValue) const
    {
        Settings->Save();
        TRawPreferences(IniPath()).WriteString(TSettings::InstallationSection, AKey, AValue);
        Settings->Load();
    }

    // The preferences file as written so far.
    QString IniText() const
    {
        TRawPreferences(IniPath()).UpdateFile();
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString LogText() const
    {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    FakeBrowser Browser;
};
