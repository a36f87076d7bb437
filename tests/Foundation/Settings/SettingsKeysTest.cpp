// The key tables of the settings: every key of "Common" is saved under the name it is
// read by, and the read-only sections are read through theirs.

#include "SettingsFixture.h"

#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/Json/zkJsonValue.h"

#include <QSet>

#include <functional>

namespace {

using SettingsKeys = SettingsFixture;

// A value of the key unlike its default, set through what holds it, and the check that
// it came back.
struct TKeyCase
{
    const char *Key;
    std::function<void(TSettings &)> Set;
    std::function<bool(const TSettings &)> IsSet;
};

const QString CachePath = QStringLiteral("/tmp/zk-cache");
const QString DebugLog = QStringLiteral("/tmp/zk-debug.log");

const TKeyCase CommonCases[] = {
    {"Language", [](TSettings &s) { s.SetLanguage("Deutsch"); },
     [](const TSettings &s) { return s.Language() == "Deutsch"; }},
    {"ShareForOthers2", [](TSettings &) { ShareForOthers2 = 0.05; },
     [](const TSettings &) { return ShareForOthers2 == 0.05; }},
    {"ClustersNumber", [](TSettings &) { ClustersNumber = 9; }, [](const TSettings &) { return ClustersNumber == 9; }},
    {"ClustersNumberInTables", [](TSettings &) { ClustersNumberInTables = 12; },
     [](const TSettings &) { return ClustersNumberInTables == 12; }},
    {"OpenLastAutomatic", [](TSettings &) { OpenLastAutomatic = true; },
     [](const TSettings &) { return OpenLastAutomatic; }},
    // Only read: the main window writes it.
    {"OpenedProjectsCount", [](TSettings &s) { s.Ini().WriteInteger("Common", "OpenedProjectsCount", 4); },
     [](const TSettings &) { return OpenedProjectsCount == 4; }},
    {"HideHints", [](TSettings &) { HideHints = true; }, [](const TSettings &) { return HideHints; }},
    {"StartWorkTime", [](TSettings &) { StartWorkTime = 8.5 / 24; },
     [](const TSettings &) { return std::abs(StartWorkTime - 8.5 / 24) < 1e-9; }},
    {"EndWorkTime", [](TSettings &) { EndWorkTime = 17.75 / 24; },
     [](const TSettings &) { return std::abs(EndWorkTime - 17.75 / 24) < 1e-9; }},
    {"EveryYearHolidays", [](TSettings &) { EveryYearHolidays = "1.01,25.12"; },
     [](const TSettings &) { return EveryYearHolidays == "1.01,25.12"; }},
    {"AdditionalHolidays21", [](TSettings &) { AdditionalHolidays21 = "2.05.2023"; },
     [](const TSettings &) { return AdditionalHolidays21 == "2.05.2023"; }},
    {"WeekHolidays", [](TSettings &) { WeekHolidays = "1"; }, [](const TSettings &) { return WeekHolidays == "1"; }},
    {"AddWorkDays21", [](TSettings &) { AddWorkDays21 = "6.05.2023"; },
     [](const TSettings &) { return AddWorkDays21 == "6.05.2023"; }},
    {"ContexMenuEnabled", [](TSettings &s) { s.SetContexMenuEnabled(true); },
     [](const TSettings &s) { return s.ContexMenuEnabled(); }},
    {"ShowTutorials", [](TSettings &s) { s.SetShowTutorials(false); },
     [](const TSettings &s) { return !s.ShowTutorials(); }},
    {"IsAutoUpdateDashboard", [](TSettings &s) { s.SetIsAutoUpdateDashboard(true); },
     [](const TSettings &s) { return s.IsAutoUpdateDashboard(); }},
    {"IsDashboardRotation", [](TSettings &s) { s.SetIsDashboardRotation(true); },
     [](const TSettings &s) { return s.IsDashboardRotation(); }},
    {"LoadDescriptions", [](TSettings &s) { s.SetLoadDescriptions(true); },
     [](const TSettings &s) { return s.LoadDescriptions(); }},
    {"ListsB24Reload", [](TSettings &s) { s.SetListsB24Reload(true); },
     [](const TSettings &s) { return s.ListsB24Reload(); }},
    {"MinusHourUpdateB24", [](TSettings &s) { s.SetMinusHourUpdateB24(true); },
     [](const TSettings &s) { return s.MinusHourUpdateB24(); }},
    {"IsFullUpdate", [](TSettings &) { IsFullUpdate = true; }, [](const TSettings &) { return IsFullUpdate; }},
    {"MaxSpeedCRM", [](TSettings &s) { s.SetMaxSpeedCRM(false); }, [](const TSettings &s) { return !s.MaxSpeedCRM(); }},
    {"DelayDashboarType", [](TSettings &s) { s.SetDelayDashboarType(TDelayDashBoard::M10); },
     [](const TSettings &s) { return s.DelayDashboarType() == TDelayDashBoard::M10; }},
    {"DashBoardRotationPeriod", [](TSettings &s) { s.SetDashBoardRotationPeriod(TDelayDashBoard::D1); },
     [](const TSettings &s) { return s.DashBoardRotationPeriod() == TDelayDashBoard::D1; }},
    {"SpreadSheetID", [](TSettings &s) { s.SetSpreadSheetID("sheet-1"); },
     [](const TSettings &s) { return s.SpreadSheetID() == "sheet-1"; }},
    {"Host", [](TSettings &s) { s.SetHost("smtp.example.org"); },
     [](const TSettings &s) { return s.Host() == "smtp.example.org"; }},
    {"Port", [](TSettings &s) { s.SetPort(587); }, [](const TSettings &s) { return s.Port() == 587; }},
    {"EMail", [](TSettings &s) { s.SetEMail("me@example.org"); },
     [](const TSettings &s) { return s.EMail() == "me@example.org"; }},
    {"Password", [](TSettings &s) { s.SetPassword("mail-secret"); },
     [](const TSettings &s) { return s.Password() == "mail-secret"; }},
    {"PassThrough", [](TSettings &s) { s.SetPassThrough(true); }, [](const TSettings &s) { return s.PassThrough(); }},
    {"CachePath", [](TSettings &s) { s.SetCachePath(CachePath); },
     [](const TSettings &s) { return s.CachePath() == CachePath; }},
    {"DebugLogFile", [](TSettings &s) { s.SetDebugLogFile(DebugLog); },
     [](const TSettings &s) { return s.DebugLogFile() == DebugLog; }},
};

// What the file holds under each key of "Common".
QHash<QString, QString> StoredTexts(const TSettings &s)
{
    QHash<QString, QString> texts;
    for (const QString &key : s.KeyNames(TSettings::CommonSection))
        texts.insert(key, s.Ini().ValueExists("Common", key) ? s.Ini().ReadString("Common", key, "") : "<none>");
    return texts;
}

} // namespace

TEST_F(SettingsKeys, EveryKeyOfCommonIsSavedAndReadUnderItsName)
{
    WriteFile(ProgramFolder() + "/Translations/Deutsch.txt", "[Translate Below]\n");
    // The defaults, from an empty file: none of the values of the cases.
    TSettings &defaults = Open();
    QSet<QString> listed;
    for (const TKeyCase &c : CommonCases) {
        listed.insert(c.Key);
        EXPECT_FALSE(c.IsSet(defaults)) << c.Key << " is set by default";
    }
    const QStringList keys = defaults.KeyNames("Common");
    EXPECT_EQ(listed, QSet<QString>(keys.cbegin(), keys.cend())) << "every key of the table has its case here";
    defaults.Save();
    const QHash<QString, QString> defaultTexts = StoredTexts(defaults);
    Close();

    // Other values through what holds each key, saved: each key's text changes.
    TSettings &changed = Open();
    for (const TKeyCase &c : CommonCases)
        c.Set(changed);
    changed.Save();
    const QHash<QString, QString> changedTexts = StoredTexts(changed);
    const QStringList saved = changed.KeyNames("Common", true);
    for (const QString &key : saved)
        EXPECT_NE(changedTexts.value(key), defaultTexts.value(key))
            << key.toStdString() << " is not saved from its value";
    EXPECT_EQ(QSet<QString>(keys.cbegin(), keys.cend()) - QSet<QString>(saved.cbegin(), saved.cend()),
              QSet<QString>{"OpenedProjectsCount"});
    Close();

    // The saved values come back.
    const TSettings &reloaded = Open();
    for (const TKeyCase &c : CommonCases)
        EXPECT_TRUE(c.IsSet(reloaded)) << c.Key << " did not come back";
}

TEST_F(SettingsKeys, TheReadOnlySectionsAreReadThroughTheirTablesAndNeverWritten)
{
    WriteIni("[Installation]\nAppDisplayName=A\nBrandName=B\nSupportEmail=C\nHelpSite=D\nVideoChannel=E\n"
             "EmbeddedFirebirdPassword=F\nBitrix24TokenEndpoint=G\nBitrix24RedirectPort=9001\n"
             "Bitrix24ClientId2=H\nBitrix24ClientSecret2=I\n"
             "[Limits]\nQueryValueMB=1\nQueryResultMB=2\nJsonModelMB=3\n");
    TSettings &s = Open();
    EXPECT_EQ(s.KeyNames("Installation"),
              QStringList({"AppDisplayName", "BrandName", "SupportEmail", "HelpSite", "VideoChannel",
                           "EmbeddedFirebirdPassword", "Bitrix24TokenEndpoint", "Bitrix24RedirectPort",
                           "Bitrix24ClientId0", "Bitrix24ClientSecret0", "Bitrix24ClientId1", "Bitrix24ClientSecret1",
                           "Bitrix24ClientId2", "Bitrix24ClientSecret2"}));
    EXPECT_EQ(s.KeyNames("Limits"), QStringList({"QueryValueMB", "QueryResultMB", "JsonModelMB", "AnalysisMemoryMB"}));
    EXPECT_TRUE(s.KeyNames("Installation", true).isEmpty());
    EXPECT_TRUE(s.KeyNames("Limits", true).isEmpty());
    const TInstallationValues &v = InstallationValues();
    EXPECT_EQ(QStringList({v.AppDisplayName, v.BrandName, v.SupportEmail, v.HelpSite, v.VideoChannel,
                           v.EmbeddedFirebirdPassword}),
              QStringList({"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(QStringList({v.Bitrix24TokenEndpoint, v.Bitrix24ClientIds[2], v.Bitrix24ClientSecrets[2],
                           v.Bitrix24ClientIds[0], v.Bitrix24ClientSecrets[0]}),
              QStringList({"G", "H", "I", "", ""}));
    EXPECT_EQ(v.Bitrix24RedirectPort, 9001);
    EXPECT_EQ(ReadLimits().QueryValueBytes, TReadLimits::MB);
    EXPECT_EQ(ReadLimits().QueryResultBytes, 2 * TReadLimits::MB);
    EXPECT_EQ(JsonModelLimit().Bytes, 3 * TReadLimits::MB);
    s.Ini().EraseSection("Installation");
    s.Ini().EraseSection("Limits");
    Close();
    EXPECT_FALSE(IniText().contains("[Installation]"));
    EXPECT_FALSE(IniText().contains("[Limits]"));
    InstallationValues() = TInstallationValues();
    ReadLimits() = TReadLimits();
    JsonModelLimit() = TJsonModelLimit();
}
