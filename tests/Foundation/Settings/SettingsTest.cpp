/*
 * Checks loading, defaults and saving of the settings. Part of the values lives in the settings
 * object and part in global variables, which opening fills and closing writes back. A typical test
 * writes a preferences file, opens the settings, checks both places, and closes them where the
 * written text matters. Limits and installation values are process-wide as well and outlive the
 * object, so the tests that change them put the defaults back.
 */
#include "RawPreferences.h"
#include "SettingsFixture.h"

#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/Json/zkJsonValue.h"

#include <QRect>

namespace {

using Settings = SettingsFixture;

TEST_F(Settings, EverySectionRoundTripsThroughTheFile)
{
    WriteFile(ProgramFolder() + "/Translations/Deutsch.txt", "[Translate Below]\nSum=Summe\n");
    const QString qrd = Touch("data/Deals.qrd");
    const QString mdb = Touch("data/Base.mdb");
    {
        // Opening fills the globals from the file, so they are set only after it.
        TSettings &s = Open();
        s.SetLanguage("Deutsch");
        ShareForOthers2 = 0.05;
        ClustersNumber = 9;
        ClustersNumberInTables = 12;
        OpenLastAutomatic = true;
        HideHints = true;
        // Times of day are fractions of a day: 8:30 is 510 / 1440, about 0.354.
        StartWorkTime = (8 * 60 + 30) / 1440.0;
        EndWorkTime = (17 * 60 + 45) / 1440.0;
        EveryYearHolidays = "1.01,25.12";
        AdditionalHolidays21 = "2.05.2023";
        WeekHolidays = "1";
        AddWorkDays21 = "6.05.2023";
        IsFullUpdate = true;
        s.SetContexMenuEnabled(true);
        s.SetShowTutorials(false);
        s.SetIsAutoUpdateDashboard(true);
        s.SetIsDashboardRotation(true);
        s.SetLoadDescriptions(true);
        s.SetListsB24Reload(true);
        s.SetMinusHourUpdateB24(true);
        s.SetMaxSpeedCRM(false);
        s.SetDelayDashboarType(TDelayDashBoard::M10);
        s.SetDashBoardRotationPeriod(TDelayDashBoard::D1);
        s.SetSpreadSheetID("sheet-1");
        s.SetHost("smtp.example.org");
        s.SetPort(587);
        s.SetEMail("me@example.org");
        s.SetPassword("mail-secret");
        s.SetPassThrough(true);
        s.SetCachePath(Path("cache"));
        s.SetDebugLogFile(Path("debug.log"));
        s.AddRecentDocument(
            TVexoDoc::Create(TDocType::DB_ADO, "Data Source=" + mdb + ";Password=db-secret", "select 1"));
        s.AddRecentDocument(qrd);
        s.SaveRect("fmMain", QRect(10, 20, 300, 400));
        // Written into the file directly, past the open settings object; saving must leave it
        // there.
        TRawPreferences(IniPath()).WriteInteger("Tutorial", "Slides", 3);
        Close();
    }
    // Other values of the globals, so the reload must set them.
    ShareForOthers2 = ClustersNumber = ClustersNumberInTables = 0;
    OpenLastAutomatic = HideHints = IsFullUpdate = false;
    StartWorkTime = EndWorkTime = 0;
    EveryYearHolidays = AdditionalHolidays21 = WeekHolidays = AddWorkDays21 = QString();

    TSettings &s = Open();
    EXPECT_EQ(s.Language(), "Deutsch");
    // German shares the "en" locale; its decimal comma comes from the format set, not from the
    // locale.
    EXPECT_EQ(s.Locale(), "en");
    EXPECT_EQ(s.FormatSet().DecimalSeparator, QChar(','));
    EXPECT_EQ(s.TranslateFile(), ProgramFolder() + "/Translations/Deutsch.txt");
    EXPECT_DOUBLE_EQ(ShareForOthers2, 0.05);
    EXPECT_EQ(ClustersNumber, 9);
    EXPECT_EQ(ClustersNumberInTables, 12);
    EXPECT_TRUE(OpenLastAutomatic);
    EXPECT_TRUE(HideHints);
    EXPECT_NEAR(StartWorkTime * 1440, 8 * 60 + 30, 1e-6);
    EXPECT_NEAR(EndWorkTime * 1440, 17 * 60 + 45, 1e-6);
    EXPECT_EQ(EveryYearHolidays, "1.01,25.12");
    EXPECT_EQ(AdditionalHolidays21, "2.05.2023");
    EXPECT_EQ(WeekHolidays, "1");
    EXPECT_EQ(AddWorkDays21, "6.05.2023");
    EXPECT_TRUE(IsFullUpdate);
    EXPECT_TRUE(s.ContexMenuEnabled());
    EXPECT_FALSE(s.ShowTutorials());
    EXPECT_TRUE(s.IsAutoUpdateDashboard());
    EXPECT_TRUE(s.IsDashboardRotation());
    EXPECT_TRUE(s.LoadDescriptions());
    EXPECT_TRUE(s.ListsB24Reload());
    EXPECT_TRUE(s.MinusHourUpdateB24());
    EXPECT_FALSE(s.MaxSpeedCRM());
    EXPECT_EQ(s.DelayDashboarType(), TDelayDashBoard::M10);
    EXPECT_EQ(s.DashBoardRotationPeriod(), TDelayDashBoard::D1);
    EXPECT_EQ(s.SpreadSheetID(), "sheet-1");
    EXPECT_EQ(s.Host(), "smtp.example.org");
    EXPECT_EQ(s.Port(), 587);
    EXPECT_EQ(s.EMail(), "me@example.org");
    EXPECT_EQ(s.Password(), "mail-secret");
    EXPECT_TRUE(s.PassThrough());
    EXPECT_EQ(s.CachePath(), Path("cache"));
    EXPECT_EQ(s.DebugLogFile(), Path("debug.log"));
    ASSERT_EQ(s.RecentDocs().size(), 2);
    EXPECT_EQ(s.RecentDocs()[0], TVexoDoc::Create(qrd));
    // The password comes back with the connection string although the file does not hold it, as
    // checked below.
    EXPECT_EQ(s.RecentDocs()[1].ConnectString, "Data Source=" + mdb + ";Password=db-secret");
    EXPECT_EQ(s.RecentDocs()[1].SQL, "select 1");
    EXPECT_EQ(s.LoadRect("fmMain", QRect()), QRect(10, 20, 300, 400));
    EXPECT_EQ(TRawPreferences(IniPath()).ReadInteger("Tutorial", "Slides", 0), 3);
    ASSERT_NE(s.Translate(), nullptr);
    EXPECT_EQ(s.Translate()->Language(), "Deutsch");
    EXPECT_EQ(s.Translate()->Text("Sum"), "Summe");

    const QString ini = IniText();
    // Times are saved as hh.mm, so 510 minutes become 08.30.
    EXPECT_TRUE(ini.contains("StartWorkTime=08.30")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("EndWorkTime=17.45"));
    // Numbers with ".", Booleans as 1/0, dashboard delays as ordinals.
    for (const char *line :
         {"ShareForOthers2=0.05\n", "ClustersNumber=9\n", "ContexMenuEnabled=1\n", "ShowTutorials=0\n",
          "DelayDashboarType=5\n", "DashBoardRotationPeriod=9\n", "Port=587\n", "Language=Deutsch\n"})
        EXPECT_TRUE(ini.contains(QLatin1String(line))) << line;
    // Secrets go to the credential store, which the fixture keeps in memory, and not into the
    // file.
    EXPECT_FALSE(ini.contains("mail-secret"));
    EXPECT_FALSE(ini.contains("db-secret"));
}

TEST_F(Settings, AnEmptyFileGivesTheDefaults)
{
    TSettings &s = Open();
    EXPECT_EQ(s.Language(), "English");
    EXPECT_EQ(s.Locale(), "en");
    EXPECT_DOUBLE_EQ(ShareForOthers2, 0.01);
    EXPECT_EQ(ClustersNumber, 17);
    EXPECT_EQ(ClustersNumberInTables, 50);
    EXPECT_FALSE(OpenLastAutomatic);
    EXPECT_EQ(OpenedProjectsCount, 0);
    EXPECT_FALSE(HideHints);
    EXPECT_NEAR(StartWorkTime * 24, 9, 1e-9);
    EXPECT_NEAR(EndWorkTime * 24, 18, 1e-9);
    EXPECT_EQ(EveryYearHolidays, "01.01,04.07,01.11,25.12");
    EXPECT_EQ(AdditionalHolidays21, "");
    EXPECT_EQ(WeekHolidays, "1,7");
    EXPECT_EQ(AddWorkDays21, "");
    EXPECT_FALSE(IsFullUpdate);
    EXPECT_FALSE(s.ContexMenuEnabled());
    EXPECT_TRUE(s.ShowTutorials());
    EXPECT_FALSE(s.IsAutoUpdateDashboard());
    EXPECT_FALSE(s.IsDashboardRotation());
    EXPECT_FALSE(s.LoadDescriptions());
    EXPECT_FALSE(s.ListsB24Reload());
    EXPECT_FALSE(s.MinusHourUpdateB24());
    EXPECT_TRUE(s.MaxSpeedCRM());
    EXPECT_EQ(s.DelayDashboarType(), TDelayDashBoard::H1);
    EXPECT_EQ(s.DashBoardRotationPeriod(), TDelayDashBoard::S10);
    EXPECT_EQ(s.SpreadSheetID(), "");
    EXPECT_EQ(s.Host(), "");
    EXPECT_EQ(s.Port(), 465);
    EXPECT_EQ(s.EMail(), "");
    EXPECT_EQ(s.Password(), "");
    EXPECT_FALSE(s.PassThrough());
    EXPECT_EQ(s.CachePath(), "");
    EXPECT_FALSE(s.Checks().IsExcelInstalled());
    EXPECT_FALSE(s.Checks().Is1CInstalled());
    ASSERT_NE(s.Translate(), nullptr);
    EXPECT_FALSE(s.Translate()->IsNeedTranslate());
    EXPECT_EQ(InstallationValues().EmbeddedFirebirdPassword, "masterkey");

    // The seeded entries name example files that do not exist here.
    EXPECT_TRUE(s.RecentDocs().isEmpty());
    const QString examples = DocumentsFolder() + "/Talvex/Examples/en";
    EXPECT_EQ(ExamplesFolder, examples);
    // Opening itself writes the three entries to the file, before any save on closing; the list in
    // memory drops them because their files are absent.
    EXPECT_EQ(TRawPreferences(IniPath()).ReadSection("RecentDocs"), QStringList({"0", "1", "2"}));
    EXPECT_EQ(TRawPreferences(IniPath()).ReadString("RecentDocs", "0", ""), "1|" + examples + "/Deals.qrd");
    EXPECT_EQ(TRawPreferences(IniPath()).ReadString("RecentDocs", "1", ""), "2|" + examples + "/CustomRatios.xls");
    EXPECT_EQ(TRawPreferences(IniPath()).ReadString("RecentDocs", "2", ""),
              "1|" + examples + "/CustomRatiosFilters.qrd");
}

TEST_F(Settings, FirstStartOnARussianSystem)
{
    // With no language stored, the system locale picks it, so this must come before opening.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString examples = DocumentsFolder() + "/Talvex/Examples/";
    Touch("Documents/Talvex/Examples/en/CustomRatios.xls");
    Touch("Documents/Talvex/Examples/ru/Sales_ru.xls");
    Touch("Documents/Talvex/Examples/ru/Deals.qrd");

    TSettings &s = Open();
    EXPECT_EQ(s.Language(), "Russian");
    EXPECT_EQ(s.Locale(), "ru");
    EXPECT_TRUE(s.IsRussian());
    EXPECT_EQ(EveryYearHolidays, "1.01,2.01,3.01,4.01,5.01,6.01,7.01,8.01,23.02,8.03,1.05,9.05,12.06,4.11");
    EXPECT_EQ(AdditionalHolidays21,
              "2.05.2019,3.05.2019,10.05.2019,24.02.2020,9.03.2020,4.05.2020,5.05.2020,11.05.2020,22.02.2021,"
              "05.11.2021,31.12.2021,7.03.2022,3.05.2022,10.05.2022,13.06.2022");
    EXPECT_EQ(AddWorkDays21, "20.02.2021,5.03.2022");
    EXPECT_EQ(ExamplesFolder, examples + "ru");
    // Five entries are seeded, but only the three whose files were created above reach the list.
    EXPECT_EQ(TRawPreferences(IniPath()).ReadSection("RecentDocs").size(), 5);
    ASSERT_EQ(s.RecentDocs().size(), 3);
    EXPECT_EQ(s.RecentDocs()[0].FullName, examples + "en/CustomRatios.xls");
    EXPECT_EQ(s.RecentDocs()[1].FullName, examples + "ru/Sales_ru.xls");
    EXPECT_EQ(s.RecentDocs()[2].FullName, examples + "ru/Deals.qrd");
    EXPECT_EQ(s.RecentDocs()[2].DocType, TDocType::Qrd);
}

// One stored language name and what loading must make of it. The name in Language is also the name
// of the translation file.
struct LanguageCase
{
    const char *Stored;
    const char *Language;
    QChar DecimalSeparator;
    const char *Locale;
    const char *Currency; // tells pt-BR from pt-PT and de-DE apart
};

class SettingsLanguage : public SettingsFixture, public ::testing::WithParamInterface<LanguageCase>
{};

TEST_P(SettingsLanguage, StoredNameGivesLanguageFormatsAndFile)
{
    const LanguageCase &c = GetParam();
    WriteIni(QByteArray("[Common]\nLanguage=") + c.Stored + "\n");
    TSettings &s = Open();
    EXPECT_EQ(s.Language(), c.Language);
    EXPECT_EQ(s.FormatSet().DecimalSeparator, c.DecimalSeparator);
    EXPECT_EQ(s.FormatSet().CurrencyString, QString::fromUtf8(c.Currency));
    EXPECT_EQ(s.Locale(), c.Locale);
    // This test creates no translation file: the path is built from the name alone.
    EXPECT_EQ(s.TranslateFile(), ProgramFolder() + "/Translations/" + c.Language + ".txt");
    EXPECT_EQ(s.Translate()->Language(), c.Language);
}

// Stored names also match in lower case and may be an alias: "german" becomes "Deutsch", and
// "brazilianportuguese" and "portuguese" both end as Portuguese with the Brazilian currency sign.
INSTANTIATE_TEST_SUITE_P(Names, SettingsLanguage,
                         ::testing::Values(LanguageCase{"german", "Deutsch", ',', "en", "€"},
                                           LanguageCase{"brazilianportuguese", "Portuguese", ',', "en", "R$"},
                                           LanguageCase{"portuguese", "Portuguese", ',', "en", "R$"},
                                           LanguageCase{"Portuguese", "Portuguese", ',', "en", "R$"},
                                           LanguageCase{"english", "English", '.', "en", "$"},
                                           LanguageCase{"ukrainian", "Ukrainian", ',', "ru", "₴"},
                                           LanguageCase{"Kazakh", "Kazakh", ',', "ru", "₸"},
                                           // Unknown: kept, its file looked for, system formats.
                                           LanguageCase{"Klingon", "Klingon", '.', "en", "$"}));

TEST_F(Settings, LanguageFamilies)
{
    TSettings &s = Open();
    s.SetLanguage("Ukrainian");
    EXPECT_TRUE(s.IsRussian());
    EXPECT_FALSE(s.IsRussianOnly());
    // The family check ignores letter case, the narrower one does not: "russian" passes IsRussian
    // but fails IsRussianOnly, which takes "Russian" and "Русский".
    s.SetLanguage("russian");
    EXPECT_TRUE(s.IsRussian());
    EXPECT_FALSE(s.IsRussianOnly());
    s.SetLanguage("Russian");
    EXPECT_TRUE(s.IsRussianOnly());
    s.SetLanguage("Русский");
    EXPECT_TRUE(s.IsRussianOnly());
    s.SetLanguage("Deutsch");
    EXPECT_FALSE(s.IsRussian());
    EXPECT_TRUE(s.IsLangBelong({"french", "DEUTSCH"}));
    EXPECT_EQ(s.Translate()->Language(), "Deutsch");
}

TEST_F(Settings, AStoredLanguageCannotLeadOutOfTheTranslationsFolder)
{
    WriteIni("[Common]\nLanguage=../../secrets\n");
    TSettings &s = Open();
    // A name with path parts gives no file at all, unlike an unknown plain name such as "Klingon",
    // for which a path is still built.
    EXPECT_EQ(s.TranslateFile(), "");
}

TEST_F(Settings, GetLanguagesListsTheTranslationFiles)
{
    Touch("Program/Translations/Russian.txt");
    Touch("Program/Translations/Deutsch.txt");
    // Only the .txt files count as translations, so this one must not be listed.
    Touch("Program/Translations/readme.md");
    TSettings &s = Open();
    QStringList names;
    s.GetLanguages([&](const QString &AName) { names << AName; });
    names.sort();
    EXPECT_EQ(names, QStringList({"Deutsch", "Russian"}));
    s.GetLanguages(nullptr);
}

TEST_F(Settings, TranslateConstantsFillsBothTables)
{
    WriteFile(ProgramFolder() + "/Translations/Deutsch.txt", "[Translate Below]\nSum=Summe\nCount=Anzahl\n");
    WriteIni("[Common]\nLanguage=Deutsch\n[Installation]\nSupportEmail=help@example.org\n"
             "EmbeddedFirebirdPassword=fb-local\n");
    TSettings &s = Open();
    EXPECT_EQ(InstallationValues().EmbeddedFirebirdPassword, "fb-local");
    // Fills GlobalStringsBase with the English texts and the installation values, and
    // GlobalStrings with the translations over them. The installation values must be loaded by
    // then, as the support address becomes part of DevMail.
    s.TranslateConstants();
    EXPECT_EQ(GlobalStrings.Sum, "Summe");
    EXPECT_EQ(GlobalStrings.Count, "Anzahl");
    EXPECT_EQ(GlobalStrings.Average, GlobalStringsBase.Average); // untranslated text stays English
    EXPECT_EQ(GlobalStringsBase.Sum, "Sum");
    EXPECT_EQ(GlobalStringsBase, TGlobalStrings::EnglishDefaults(InstallationValues()));
    EXPECT_TRUE(GlobalStringsBase.DevMail.contains("help@example.org"));

    s.SetLanguage("English");
    // Filling again after the switch must take "Summe" back to "Sum", with no German text left
    // over.
    s.TranslateConstants();
    EXPECT_EQ(GlobalStrings, GlobalStringsBase);
    // The values are global and outlive the settings object, so the defaults are put back for the
    // tests that follow.
    InstallationValues() = TInstallationValues();
}

TEST_F(Settings, WorkTimesAreReadWithADot)
{
    struct Case
    {
        const char *Stored;
        double Minutes; // of the start time; -1: the default 9:00
        const char *Written; // the "hh.mm" form saving writes back
    };
    // 9.30.45 is 540 + 30 + 45 / 60 = 570.75 minutes. One part out of range, such as 60 seconds or
    // 25 hours, rejects the whole value, and so does a colon as separator.
    const Case cases[] = {{"9.0", 540, "09.00"},
                          {"09.00", 540, "09.00"},
                          {"9.30", 570, "09.30"},
                          {"9", 540, "09.00"},
                          {"23.59", 1439, "23.59"},
                          // Seconds are read and cut, not rounded, when written.
                          {"9.30.45", 570.75, "09.30"},
                          {"9.30.60", -1, "09.00"},
                          {"9:30", -1, "09.00"},
                          {"25.00", -1, "09.00"},
                          {"abc", -1, "09.00"},
                          {"", -1, "09.00"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Stored);
        // An object still open would save its own times when destroyed and overwrite the file
        // written next.
        Close();
        QFile::remove(IniPath());
        WriteIni(QByteArray("[Common]\nStartWorkTime=") + c.Stored + "\n");
        Open();
        EXPECT_NEAR(StartWorkTime * 1440, c.Minutes < 0 ? 540 : c.Minutes, 1e-6);
        Close();
        // The line break shows that no seconds follow: "09.30.45" would not match.
        EXPECT_TRUE(IniText().contains(QStringLiteral("StartWorkTime=%1\n").arg(c.Written))) << IniText().toStdString();
    }
}

TEST_F(Settings, ConfigureWorkTimeHandsTheCalendarToTheCalculator)
{
    WriteIni("[Common]\nStartWorkTime=8.00\nEndWorkTime=17.00\nEveryYearHolidays=1.01\n"
             "AdditionalHolidays21=2.01.2024\nWeekHolidays=1\nAddWorkDays21=6.01.2024\n");
    Open();
    TCalculateWorkTime calculator;
    // The calculator gets the values from the globals, not from a settings object, so the settings
    // must have been opened first.
    ConfigureWorkTime(calculator);
    EXPECT_NEAR(calculator.StartWorkTime() * 24, 8, 1e-9);
    EXPECT_NEAR(calculator.EndWorkTime() * 24, 17, 1e-9);
    EXPECT_EQ(calculator.YearHols(), "1.01");
    EXPECT_EQ(calculator.AddHols(), "2.01.2024");
    EXPECT_EQ(calculator.WeekHols(), "1");
    EXPECT_EQ(calculator.AddWorkDays(), "6.01.2024");
}

TEST_F(Settings, DashboardOrdinalsOutOfRangeGiveTheDefaults)
{
    // Neither 99 nor -1 is an ordinal of the enum. Each key falls back to its own default, the one
    // an empty file gives.
    WriteIni("[Common]\nDelayDashboarType=99\nDashBoardRotationPeriod=-1\n");
    TSettings &s = Open();
    EXPECT_EQ(s.DelayDashboarType(), TDelayDashBoard::H1);
    EXPECT_EQ(s.DashBoardRotationPeriod(), TDelayDashBoard::S10);
}

TEST_F(Settings, MemoryLimitsAreReadInMegabytesAndNeverWritten)
{
    constexpr qint64 MB = TReadLimits::MB;
    // Each row gives the file text and the limits in bytes expected from it. A missing key gives
    // its default: in the third row only QueryValueMB is set, and the other limits are the
    // defaults of the first row.
    const struct
    {
        const char *Ini;
        qint64 Value, Result, Json;
        qint64 Analysis = 0; // the machine's memory
    } cases[] = {
        {"", 64 * MB, 2048 * MB, 512 * MB},
        {"[Limits]\nQueryValueMB=1\nQueryResultMB=10\nJsonModelMB=5\nAnalysisMemoryMB=300\n", MB, 10 * MB, 5 * MB,
         300 * MB},
        {"[Limits]\nQueryValueMB=8192\n", 8192 * MB, 2048 * MB, 512 * MB},
        // No bound at all is no choice: 0, negative and unreadable values keep the default.
        {"[Limits]\nQueryValueMB=0\nQueryResultMB=-1\nJsonModelMB=lots\nAnalysisMemoryMB=-5\n", 64 * MB, 2048 * MB,
         512 * MB},
    };
    for (const auto &c : cases) {
        WriteIni(c.Ini);
        // Each opening sets the limits again: the 10 MB result limit of the second row must be
        // back at 2048 MB in the third.
        Open();
        EXPECT_EQ(ReadLimits().QueryValueBytes, c.Value) << c.Ini;
        EXPECT_EQ(ReadLimits().QueryResultBytes, c.Result) << c.Ini;
        EXPECT_EQ(ReadLimits().AnalysisMemoryBytes, c.Analysis) << c.Ini;
        EXPECT_EQ(JsonModelLimit().Bytes, c.Json) << c.Ini;
        // The limit carries the key and section that set it, and this text stays the same when the
        // default is in force.
        EXPECT_EQ(JsonModelLimit().Setting, "\"JsonModelMB\" of section \"Limits\"");
        Close();
        // Saving neither adds the section nor removes one that was already there.
        EXPECT_EQ(IniText().contains("[Limits]"), QByteArray(c.Ini).contains("[Limits]"));
    }
    // Both are process-wide and survive Close, so they are put back for the tests that follow.
    ReadLimits() = TReadLimits();
    JsonModelLimit() = TJsonModelLimit();
}

TEST_F(Settings, OpenedProjectsCountIsWrittenUnderTheNameItIsReadBy)
{
    WriteIni("[Common]\nOpenedProjectsCount=4\n");
    Open();
    EXPECT_EQ(OpenedProjectsCount, 4);
    // Loading gives 4, so finding 7 in the file proves that the global is written back, and under
    // the same key.
    OpenedProjectsCount = 7;
    Close();
    EXPECT_TRUE(IniText().contains("OpenedProjectsCount=7"));
}

TEST_F(Settings, Rectangles)
{
    TSettings &s = Open();
    // A rectangle with zero width or negative height is not stored at all, not even as an empty
    // section.
    s.SaveRect("Empty", QRect(1, 2, 0, 5));
    s.SaveRect("Flat", QRect(1, 2, 5, -1));
    EXPECT_FALSE(TRawPreferences(IniPath()).SectionExists("Empty"));
    EXPECT_FALSE(TRawPreferences(IniPath()).SectionExists("Flat"));
    EXPECT_EQ(s.LoadRect("Empty", QRect(7, 8, 9, 10)), QRect(7, 8, 9, 10));
    s.SaveRect("Window", QRect(-5, 6, 70, 80));
    // SaveRect writes to the file at once and LoadRect reads it there, so the deletion shows
    // without reopening. A missing key takes only its own value from the default rectangle: the
    // height becomes 99 and the other three stay as saved.
    TRawPreferences(IniPath()).DeleteKey("Window", "Height");
    EXPECT_EQ(s.LoadRect("Window", QRect(0, 0, 1, 99)), QRect(-5, 6, 70, 99));
}

TEST_F(Settings, AddToLogWritesTheWholeLogToTheDebugFile)
{
    TSettings &s = Open();
    // The test makes no "logs" folder; the file must still be written.
    s.SetDebugLogFile(Path("logs/debug.log"));
    s.AddToLog("first");
    s.AddToLog("second");
    // Read while the settings are still open: the log goes out with the calls and not on closing.
    QFile file(Path("logs/debug.log"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Each call rewrites the file with the log so far. Appending the whole log instead would give
    // three lines: first, first, second.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("first "));
    EXPECT_TRUE(lines[1].startsWith("second "));
}

TEST_F(Settings, TheProcessWideObjectSavesWhenFinalized)
{
    InitializeSettings();
    // The leading :: is needed because a plain Settings means the fixture alias declared above.
    ASSERT_NE(::Settings, nullptr);
    TSettings *first = ::Settings;
    // A second call keeps the object, so pointers taken earlier stay valid.
    InitializeSettings();
    EXPECT_EQ(::Settings, first);
    ::Settings->SetHost("mail.example.org");
    // Finalizing destroys the object, which saves it, and clears the pointer.
    FinalizeSettings();
    EXPECT_EQ(::Settings, nullptr);
    EXPECT_TRUE(IniText().contains("Host=mail.example.org"));
}

} // namespace
