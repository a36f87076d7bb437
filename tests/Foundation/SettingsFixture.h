#pragma once

#include "FakeUserInterface.h"
#include "TestFiles.h"
#include "TestSettingsEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A store with no keyring behind it: every call fails as the real one does then.
class TUnavailableCredentialStore final : public ICredentialStore
{
public:
    void Write(const QString &AKey, const QString &) override
    {
        throw ECredentialStore(
            QStringLiteral("The secret \"%1\" was not stored: no system keyring is available").arg(AKey));
    }
    std::optional<QString> Read(const QString &AKey) override
    {
        throw ECredentialStore(
            QStringLiteral("The secret \"%1\" was not read: no system keyring is available").arg(AKey));
    }
    void Remove(const QString &AKey) override
    {
        throw ECredentialStore(
            QStringLiteral("The secret \"%1\" was not removed: no system keyring is available").arg(AKey));
    }
};

// Settings over a temporary preferences file, documents folder and program folder,
// with an in-memory credential store and an English system locale.
class SettingsFixture : public ::testing::Test, protected TestSettingsEnvironment
{
protected:
    void SetUp() override { ASSERT_TRUE(Apply()); }

    void TearDown() override
    {
        Object.reset();
        FreeTranslator();
        Restore();
    }

    TSettings &Open()
    {
        Object = std::make_unique<TSettings>();
        return *Object;
    }
    // Destroys the settings (which saves them) and loads them again.
    TSettings &Reopen()
    {
        Object.reset();
        return Open();
    }
    void Close() { Object.reset(); }

    QString IniText() const
    {
        QFile file(IniPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    void WriteIni(const QByteArray &AText) const
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText);
    }

    // Creates an (empty) file and returns its path.
    QString Touch(const QString &ARelative) const
    {
        const QString path = Dir.filePath(ARelative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    void WriteFile(const QString &APath, const QByteArray &ABytes) const { WriteTestFile(APath, ABytes); }

    FakeUserInterface Ui;
    std::unique_ptr<TSettings> Object;
};
