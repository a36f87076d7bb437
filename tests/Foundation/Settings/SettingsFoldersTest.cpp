/*
 * Checks the paths that the settings derive from the documents and program folders, the cache path
 * and the language. The first test changes one open settings object and reads the paths after each
 * change. The second takes the user's templates folder from absent to empty to filled, and its
 * order counts because each step builds on the folders left by the one before.
 */
#include "SettingsFixture.h"

namespace {

using SettingsFolders = SettingsFixture;

TEST_F(SettingsFolders, StandardFolders)
{
    TSettings &s = Open();
    const QString user = DocumentsFolder() + "/Talvex/";
    EXPECT_EQ(TSettings::GetUserDocumentsProgramPath(), user);
    EXPECT_EQ(TSettings::ExamplesPath(), ProgramFolder() + "/Examples");
    EXPECT_EQ(s.TranslatePath(), ProgramFolder() + "/Translations/");
    EXPECT_EQ(s.TranslateFile(), ProgramFolder() + "/Translations/English.txt");

    EXPECT_EQ(s.UserDocumentsProgramPathNew(), user);
    s.SetCachePath("/tmp/c");
    EXPECT_EQ(s.UserDocumentsProgramPathNew(), "/tmp/c/");
    // With or without a slash at the end of the cache path, the result ends in exactly one.
    s.SetCachePath("/tmp/c/");
    EXPECT_EQ(s.UserDocumentsProgramPathNew(), "/tmp/c/");

    EXPECT_EQ(s.InitialDir(), user + "Examples/en");
    s.SetLanguage("Russian");
    EXPECT_EQ(s.InitialDir(), user + "Examples/ru");
    s.SetLanguage("Ukrainian");
    EXPECT_EQ(s.InitialDir(), user + "Examples/en");
}

TEST_F(SettingsFolders, TemplatesPathPrefersAFilledUserFolder)
{
    TSettings &s = Open();
    const QString program = ProgramFolder() + "/Templates/";
    const QString user = DocumentsFolder() + "/Talvex/Templates/";
    struct Case
    {
        const char *SubDirectory;
        bool UserDocuments;
        const char *Name;
        QString Expected;
    };

    // No user folder, then an empty one: the program's templates.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            QDir().mkpath(user);
        // A name gets the .kcr extension, while an empty name gives the folder itself with a
        // closing slash.
        const Case cases[] = {{"", true, "Deals", program + "Deals.kcr"},
                              {"", false, "Deals", program + "Deals.kcr"},
                              {"AmoCRM", true, "", program + "AmoCRM/"},
                              {"", true, "", program}};
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 %2 %3").arg(round).arg(c.SubDirectory).arg(c.Name).toStdString());
            EXPECT_EQ(s.TemplatesPath(c.SubDirectory, c.UserDocuments, c.Name), c.Expected);
        }
    }

    Touch("Documents/Talvex/Templates/AmoCRM/Deals.kcr");
    EXPECT_EQ(s.TemplatesPath("AmoCRM", true, "Deals"), user + "AmoCRM/Deals.kcr");
    // Even with a filled user folder, passing false selects the program's templates.
    EXPECT_EQ(s.TemplatesPath("AmoCRM", false, "Deals"), program + "AmoCRM/Deals.kcr");
}

} // namespace
