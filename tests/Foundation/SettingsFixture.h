#pragma once

#include "TestFiles.h"
#include "FakeUserInterface.h"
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
    void Write(const QString &key, const QString &) override
    {
        throw ECredentialStore(QStringLiteral("The secret \"%1\" was not stored: no system keyring is available").arg(key));
    }
    std::optional<QString> Read(const QString &key) override
    {
        throw ECredentialStore(QStringLiteral("The secret \"%1\" was not read: no system keyring is available").arg(key));
    }
    void Remove(const QString &key) override
    {
        throw ECredentialStore(QStringLiteral("The secret \"%1\" was not removed: no system keyring is available").arg(key));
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

    void WriteIni(const QByteArray &text) const
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Creates an (empty) file and returns its path.
    QString Touch(const QString &relative) const
    {
        const QString path = Dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    void WriteFile(const QString &path, const QByteArray &bytes) const { WriteTestFile(path, bytes); }

    FakeUserInterface Ui;
    std::unique_ptr<TSettings> Object;
};
