// What the start of the program leaves behind: the version the windows show, the
// per-user folders and the log file.

#include "Controls/zkCustomHint.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Forms/fAbout.h"
#include "Forms/fmErrorUnit.h"
#include "Forms/fmSplash.h"
#include "Forms/zkStartup.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Settings/zkSettings.h"
#include "TestSettingsEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(Startup, TheWindowsShowTheProjectsVersion)
{
    const QString saved = QCoreApplication::applicationVersion();
    SetApplicationInfo();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Talvex"));
    EXPECT_EQ(AppVersionText(), QStringLiteral(ZK_PROJECT_VERSION));
    EXPECT_NE(AppVersionText(), QStringLiteral("0.0.0.0"));
    {
        TfmSplash splash({});
        EXPECT_EQ(splash.findChild<QLabel *>(QStringLiteral("txVersion"))->text(),
                  QStringLiteral("ver. " ZK_PROJECT_VERSION));
        TfmAbout about;
        EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("lbVersionInfo"))->text(),
                  QStringLiteral(ZK_PROJECT_VERSION));
        TfmError error;
        EXPECT_EQ(error.findChild<QLabel *>(QStringLiteral("lbVersionInfo"))->text(),
                  QStringLiteral(ZK_PROJECT_VERSION));
    }
    QCoreApplication::setApplicationVersion(saved);
}

// The first start makes the documents folder with Templates and Examples and writes
// the log file where the README says.
TEST(Startup, TheFirstStartMakesTheUserFoldersAndTheLog)
{
    TestSettingsEnvironment environment;
    ASSERT_TRUE(environment.Apply());
    const QString root = TSettings::GetUserDocumentsProgramPath();
    ASSERT_FALSE(QDir(root).exists());
    ASSERT_FALSE(QFile::exists(environment.LogPath()));
    {
        TApplicationModules modules;
        EXPECT_TRUE(QDir(root + QStringLiteral("Templates")).exists());
        EXPECT_TRUE(QDir(root + QStringLiteral("Examples")).exists());
        QFile log(environment.LogPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("started"))) << text.toStdString();
        EXPECT_TRUE(text.contains(AppVersionText())) << text.toStdString();
    }
    environment.Restore();
}

// The database dialog is registered with the document kinds, and the hint popup is there
// until the modules end.
TEST(Startup, TheModulesRegisterTheDatabaseDialogAndTheHintPopup)
{
    TestSettingsEnvironment environment;
    ASSERT_TRUE(environment.Apply());
    {
        TApplicationModules modules;
        std::shared_ptr<IDocumentDialog> dialog;
        EXPECT_TRUE(TDataManager::CreateDialog(std::make_shared<TSQLiteBase>(), dialog));
        EXPECT_TRUE(TDataManager::CreateDialog(std::make_shared<TPostgresClient>(), dialog));
        ASSERT_NE(HintPopup(), nullptr);
        EXPECT_FALSE(HintPopup()->IsOpen());
    }
    EXPECT_EQ(HintPopup(), nullptr);
    std::shared_ptr<IDocumentDialog> dialog;
    EXPECT_FALSE(TDataManager::CreateDialog(std::make_shared<TSQLiteBase>(), dialog));
    environment.Restore();
}

} // namespace
