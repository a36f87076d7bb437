// The key tables of the settings: every table is walked, each key saved under the name
// it is read by (and read back), the read-only sections read through theirs.

#include "RawPreferences.h"
#include "SettingsFixture.h"

#include "Foundation/Settings/zkSelfTestAccounts.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Platform/Json/zkJsonValue.h"

#include <QSet>

#include <functional>

namespace {

using SettingsKeys = SettingsFixture;

// A value of the key unlike its default, set through what holds it, and the check that
// it came back.
struct TKeyCase
{
    // The name in the file. It also labels failures and is compared with the key names that the
    // settings report.
    const char *Key;
    // Changes either the settings object or one of the process-wide variables, such as HideHints,
    // that the settings save and load.
    std::function<void(TSettings &)> Set;
    // Must be false for the defaults and true after the value is set, saved and loaded. A value
    // equal to the default would prove nothing, so the test rejects it.
    std::function<bool(const TSettings &)> IsSet;
};

// Changes the main window's state the settings hold.
std::function<void(TSettings &)> SetWindow(std::function<void(TMainWindowState &)> AChange)
{
    // The change is captured by value because the returned function is kept in a table and
    // outlives the argument. The state is read, changed in one field and put back whole, so cases
    // run in a row keep each other's changes: after "Left" sets -5, "Top" adds 6 and leaves the -5
    // alone.
    return [AChange](TSettings &s) {
        TMainWindowState state = s.MainWindow();
        AChange(state);
        s.SetMainWindow(state);
    };
}

std::function<void(TSettings &)> SetLayout(std::function<void(TFrameLayoutSizes &)> AChange)
{
    // The same read, change and write back as for the window: setting PanelHeight to 199 keeps the
    // PropertiesWidth of 300.5 set by the case before it.
    return [AChange](TSettings &s) {
        TFrameLayoutSizes sizes = s.FrameLayout();
        AChange(sizes);
        s.SetFrameLayout(sizes);
    };
}

const QString CachePath = QStringLiteral("/tmp/zk-cache");
const QString DebugLog = QStringLiteral("/tmp/zk-debug.log");

// Flags that are on by default, such as MaxSpeedCRM and HideMenu, are switched off here, the
// others on. The work times are fractions of a day, so 8.5 / 24 is half past eight and 17.75 / 24
// a quarter to six in the evening. They are compared within 1e-9 because the trip through the
// file's text may round them. The order of these rows is free, as their keys are compared as a
// set.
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
    {"OpenedProjectsCount", [](TSettings &) { OpenedProjectsCount = 4; },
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
    {"Left", SetWindow([](TMainWindowState &w) { w.Bounds.Left = -5; }),
     [](const TSettings &s) { return s.MainWindow().Bounds.Left == -5; }},
    {"Top", SetWindow([](TMainWindowState &w) { w.Bounds.Top = 6; }),
     [](const TSettings &s) { return s.MainWindow().Bounds.Top == 6; }},
    {"Width", SetWindow([](TMainWindowState &w) { w.Bounds.Width = 700; }),
     [](const TSettings &s) { return s.MainWindow().Bounds.Width == 700; }},
    {"Height", SetWindow([](TMainWindowState &w) { w.Bounds.Height = 500; }),
     [](const TSettings &s) { return s.MainWindow().Bounds.Height == 500; }},
    {"State", SetWindow([](TMainWindowState &w) { w.State = 0; }),
     [](const TSettings &s) { return s.MainWindow().State == 0; }},
    {"HideMenu", SetWindow([](TMainWindowState &w) { w.HideMenu = false; }),
     [](const TSettings &s) { return !s.MainWindow().HideMenu; }},
    {"MissedTutorsShownCount", SetWindow([](TMainWindowState &w) { w.MissedTutorsShownCount = 2; }),
     [](const TSettings &s) { return s.MainWindow().MissedTutorsShownCount == 2; }},
    {"ExtRep", SetWindow([](TMainWindowState &w) { w.ExtRep = true; }),
     [](const TSettings &s) { return s.MainWindow().ExtRep; }},
    {"DrillCutShown", SetWindow([](TMainWindowState &w) { w.DrillCutShown = 1; }),
     [](const TSettings &s) { return s.MainWindow().DrillCutShown == 1; }},
    {"PropertiesWidth", SetLayout([](TFrameLayoutSizes &l) { l.PropertiesWidth = 300.5; }),
     [](const TSettings &s) { return s.FrameLayout().PropertiesWidth == 300.5; }},
    {"PanelHeight", SetLayout([](TFrameLayoutSizes &l) { l.PanelHeight = 199; }),
     [](const TSettings &s) { return s.FrameLayout().PanelHeight == 199; }},
    {"RateWidth", SetLayout([](TFrameLayoutSizes &l) { l.RateWidth = 120; }),
     [](const TSettings &s) { return s.FrameLayout().RateWidth == 120; }},
    {"RateIndex", SetLayout([](TFrameLayoutSizes &l) { l.RateIndex = 1; }),
     [](const TSettings &s) { return s.FrameLayout().RateIndex == 1; }},
};

// A read-only key: the text planted in the file and the value it must give.
struct TReadCase
{
    const char *Key;
    // Written after "Key=" on a single line of the file, so it must not contain a line break. For
    // a number it holds the digits, as "8765" for OAuthRedirectPort.
    const char *Text;
    // Takes no settings object, because the values of these sections land in process-wide
    // structures such as InstallationValues().
    std::function<bool()> IsRead;
};

// The rows must stand in the same order as the settings' own key table, since the two lists of
// names are compared position by position. One section fills two structures, InstallationValues()
// and CrmSignInValues(). A digit at the end of a key is the index in an array: Bitrix24ClientId2
// goes to Bitrix24ClientIds[2]. Each planted text differs from its neighbours, so a key read into
// the wrong field shows up.
const TReadCase InstallationCases[] = {
    {"AppDisplayName", "A", [] { return InstallationValues().AppDisplayName == "A"; }},
    {"SupportEmail", "C", [] { return InstallationValues().SupportEmail == "C"; }},
    {"HelpSite", "D", [] { return InstallationValues().HelpSite == "D"; }},
    {"VideoChannel", "E", [] { return InstallationValues().VideoChannel == "E"; }},
    {"EmbeddedFirebirdPassword", "F", [] { return InstallationValues().EmbeddedFirebirdPassword == "F"; }},
    {"MakerSite", "maker.test", [] { return InstallationValues().MakerSite == "maker.test"; }},
    {"WhatsNewPage", "https://n.test/", [] { return InstallationValues().WhatsNewPage == "https://n.test/"; }},
    {"WhatsNewPageRu", "https://n.test/ru", [] { return InstallationValues().WhatsNewPageRu == "https://n.test/ru"; }},
    {"VideoTutorialsPage", "https://v.test/",
     [] { return InstallationValues().VideoTutorialsPage == "https://v.test/"; }},
    {"VideoTutorialsPageRu", "https://v.test/ru",
     [] { return InstallationValues().VideoTutorialsPageRu == "https://v.test/ru"; }},
    {"GoogleClientId", "client-7", [] { return InstallationValues().GoogleClientId == "client-7"; }},
    {"GoogleClientSecret", "secret-7", [] { return InstallationValues().GoogleClientSecret == "secret-7"; }},
    {"GoogleAccountsHost", "http://a.test", [] { return InstallationValues().GoogleAccountsHost == "http://a.test"; }},
    {"GoogleTokenHost", "http://t.test", [] { return InstallationValues().GoogleTokenHost == "http://t.test"; }},
    {"GoogleSheetsHost", "http://s.test", [] { return InstallationValues().GoogleSheetsHost == "http://s.test"; }},
    {"GoogleDocsHost", "http://d.test", [] { return InstallationValues().GoogleDocsHost == "http://d.test"; }},
    {"OAuthRedirectPort", "8765", [] { return InstallationValues().OAuthRedirectPort == 8765; }},
    {"Bitrix24TokenEndpoint", "G", [] { return InstallationValues().Bitrix24TokenEndpoint == "G"; }},
    {"Bitrix24RedirectPort", "9001", [] { return InstallationValues().Bitrix24RedirectPort == 9001; }},
    {"AmoCrmDefaultDomain", "amo.test", [] { return InstallationValues().AmoCrmDefaultDomain == "amo.test"; }},
    {"AmoCrmAccountDomains", "amo.test,amo2.test",
     [] { return InstallationValues().AmoCrmAccountDomains == "amo.test,amo2.test"; }},
    {"AmoCrmClientId", "J", [] { return CrmSignInValues().AmoCrmClientId == "J"; }},
    {"AmoCrmClientSecret", "K", [] { return CrmSignInValues().AmoCrmClientSecret == "K"; }},
    {"AmoCrmAuthorizationPage", "https://o.test/oauth",
     [] { return CrmSignInValues().AmoCrmAuthorizationPage == "https://o.test/oauth"; }},
    {"AmoCrmRedirectPage", "https://r.test/amo",
     [] { return CrmSignInValues().AmoCrmRedirectPage == "https://r.test/amo"; }},
    {"AmoCrmRedirectPort", "9002", [] { return CrmSignInValues().AmoCrmRedirectPort == 9002; }},
    {"GettingStartedPage", "https://g.test/", [] { return CrmSignInValues().GettingStartedPage == "https://g.test/"; }},
    {"GettingStartedPageRu", "https://g.test/ru",
     [] { return CrmSignInValues().GettingStartedPageRu == "https://g.test/ru"; }},
    {"Bitrix24ConnectorPage0", "https://m.test/0",
     [] { return CrmSignInValues().Bitrix24ConnectorPages[0] == "https://m.test/0"; }},
    {"Bitrix24ConnectorPage1", "https://m.test/1",
     [] { return CrmSignInValues().Bitrix24ConnectorPages[1] == "https://m.test/1"; }},
    {"Bitrix24ConnectorPage2", "https://m.test/2",
     [] { return CrmSignInValues().Bitrix24ConnectorPages[2] == "https://m.test/2"; }},
    {"Bitrix24ConnectorPageRu0", "https://m.test/ru0",
     [] { return CrmSignInValues().Bitrix24ConnectorPagesRu[0] == "https://m.test/ru0"; }},
    {"Bitrix24ConnectorPageRu1", "https://m.test/ru1",
     [] { return CrmSignInValues().Bitrix24ConnectorPagesRu[1] == "https://m.test/ru1"; }},
    {"Bitrix24ClientId0", "H0", [] { return InstallationValues().Bitrix24ClientIds[0] == "H0"; }},
    {"Bitrix24ClientSecret0", "I0", [] { return InstallationValues().Bitrix24ClientSecrets[0] == "I0"; }},
    {"Bitrix24ClientId1", "H1", [] { return InstallationValues().Bitrix24ClientIds[1] == "H1"; }},
    {"Bitrix24ClientSecret1", "I1", [] { return InstallationValues().Bitrix24ClientSecrets[1] == "I1"; }},
    {"Bitrix24ClientId2", "H2", [] { return InstallationValues().Bitrix24ClientIds[2] == "H2"; }},
    {"Bitrix24ClientSecret2", "I2", [] { return InstallationValues().Bitrix24ClientSecrets[2] == "I2"; }},
};

// The file gives these limits in megabytes and the program holds them in bytes: "2" must become 2
// * TReadLimits::MB. The four numbers differ, so two keys that were swapped would fail.
const TReadCase LimitsCases[] = {
    {"QueryValueMB", "1", [] { return ReadLimits().QueryValueBytes == TReadLimits::MB; }},
    {"QueryResultMB", "2", [] { return ReadLimits().QueryResultBytes == 2 * TReadLimits::MB; }},
    {"JsonModelMB", "3", [] { return JsonModelLimit().Bytes == 3 * TReadLimits::MB; }},
    {"AnalysisMemoryMB", "4", [] { return ReadLimits().AnalysisMemoryBytes == 4 * TReadLimits::MB; }},
};

// The developer self-test's accounts; the API key is a secret like the installed ones.
const TReadCase SelfTestCases[] = {
    {"AmoCrmPortal", "amo.test", [] { return SelfTestAccounts().AmoCrmPortal == "amo.test"; }},
    {"AmoCrmLogin", "dev@test", [] { return SelfTestAccounts().AmoCrmLogin == "dev@test"; }},
    {"AmoCrmApiKey", "key-1", [] { return SelfTestAccounts().AmoCrmApiKey == "key-1"; }},
    {"Bitrix24Portal", "b24.test", [] { return SelfTestAccounts().Bitrix24Portal == "b24.test"; }},
};

// The keys of a section read and written when asked.
struct TAskedCase
{
    const char *Key;
    // Reaches the file as soon as it is called, without a save. The test looks for the key right
    // after it.
    std::function<void(TSettings &)> Set;
    // Asks the settings for the value again on each call, so it works both on the object that
    // wrote the value and on a reopened one.
    std::function<bool(TSettings &)> IsSet;
};

// Concrete sections for the two section forms. The lambdas below use these constants when a test
// runs, by which time they have been initialised.
const QString Connector = TSettings::ConnectorSection("AmoCRM");
const QString Session = TSettings::SessionSection("AmoCRM", "portal.example.org");

// The three keys share one section but hold different kinds of value: a session name, a number and
// a template path. An empty template path removes its key, so a case for it needs a text that is
// not empty.
const TAskedCase ConnectorCases[] = {
    {"Last", [](TSettings &s) { s.SetLastSession(Connector, "portal.example.org"); },
     [](TSettings &s) { return s.LastSession(Connector) == "portal.example.org"; }},
    {"LastConnector", [](TSettings &s) { s.SetLastConnector(Connector, 2); },
     [](TSettings &s) { return s.LastConnector(Connector) == 2; }},
    {"LastTemplate", [](TSettings &s) { s.SetLastTemplate(Connector, "/t/Deals.kcr"); },
     [](TSettings &s) { return s.LastTemplate(Connector) == "/t/Deals.kcr"; }},
};

// Reading gives an optional, which compares unequal to the text when there is no record. The check
// is therefore plainly false before the record is written.
const TAskedCase SessionCases[] = {
    {"Data", [](TSettings &s) { s.WriteSessionData(Session, "tok-1"); },
     [](TSettings &s) { return s.ReadSessionData(Session) == QString("tok-1"); }},
};

// Takes the array by reference so that its length is deduced and the loop can walk it; as a
// pointer it would have lost its size. The keys keep the order of the rows, so comparing the
// result with KeyNames also finds a row that is misplaced, repeated or left out.
template <typename TCase, size_t N>
QStringList CaseKeys(const TCase (&ACases)[N])
{
    QStringList keys;
    for (const TCase &c : ACases)
        keys << c.Key;
    return keys;
}

// What the file holds under each key of a section.
QHash<QString, QString> StoredTexts(const TSettings &s, const QString &AIniPath, const QString &ASection)
{
    const TRawPreferences ini(AIniPath);
    QHash<QString, QString> texts;
    for (const QString &key : s.KeyNames(ASection))
        texts.insert(key, ini.ValueExists(ASection, key) ? ini.ReadString(ASection, key, "") : "<none>");
    return texts;
}

} // namespace

// Works in three openings: the defaults are saved for comparison, then changed values are saved
// and their texts compared key by key, and finally the values are loaded again. The comparison of
// texts shows that each key is written from its own value, the last step that it is read back into
// the right place.
TEST_F(SettingsKeys, EveryKeyOfCommonIsSavedAndReadUnderItsName)
{
    // Gives the language "Deutsch" of the first case a translation file of its own before the
    // settings are opened.
    WriteFile(ProgramFolder() + "/Translations/Deutsch.txt", "[Translate Below]\n");
    // The defaults, from an empty file: none of the values of the cases.
    TSettings &defaults = Open();
    // A set, because the rows above need not follow the order of the settings' table. A key added
    // to that table without a case here, or a case for a key that is gone, makes the two sets
    // differ.
    QSet<QString> listed;
    for (const TKeyCase &c : CommonCases) {
        listed.insert(c.Key);
        EXPECT_FALSE(c.IsSet(defaults)) << c.Key << " is set by default";
    }
    const QStringList keys = defaults.KeyNames("Common");
    EXPECT_EQ(listed, QSet<QString>(keys.cbegin(), keys.cend())) << "every key of the table has its case here";
    defaults.Save();
    const QHash<QString, QString> defaultTexts = StoredTexts(defaults, IniPath(), "Common");
    Close();

    // Other values through what holds each key, saved: each key's text changes.
    TSettings &changed = Open();
    // All the changes are made before the one save, so a case that undid an earlier one would
    // leave that key's text at its default.
    for (const TKeyCase &c : CommonCases)
        c.Set(changed);
    changed.Save();
    const QHash<QString, QString> changedTexts = StoredTexts(changed, IniPath(), "Common");
    // With true, KeyNames gives just the keys that saving writes. For the read-only sections the
    // same call gives an empty list.
    const QStringList saved = changed.KeyNames("Common", true);
    // If a key were written from another key's value or from a constant, its text could stay the
    // same as in the first save, and the key would be named here.
    for (const QString &key : saved)
        EXPECT_NE(changedTexts.value(key), defaultTexts.value(key))
            << key.toStdString() << " is not saved from its value";
    // Compares lists, so the saved keys must match the table in order as well as in content.
    EXPECT_EQ(saved, keys) << "every key of the table is saved";
    Close();

    // The saved values come back.
    const TSettings &reloaded = Open();
    for (const TKeyCase &c : CommonCases)
        EXPECT_TRUE(c.IsSet(reloaded)) << c.Key << " did not come back";
}

// Guards the other tests of this group: they walk the case tables, so a key without a row would go
// unchecked. A new key or section in the settings has to be added to the cases above before this
// passes.
TEST_F(SettingsKeys, EveryTableHasItsCasesHere)
{
    const TSettings &s = Open();
    const QStringList sections = s.SectionNames();
    // The connector and session sections are listed by their forms, once each, and not by the
    // sections that happen to exist in the file.
    EXPECT_EQ(QSet<QString>(sections.cbegin(), sections.cend()),
              QSet<QString>({"Common", "Installation", "Limits", "SelfTest", TSettings::ConnectorSectionForm,
                             TSettings::SessionSectionForm}));
    // Here the order counts, so a new row goes to the same position as in the settings' own table.
    EXPECT_EQ(s.KeyNames("Installation"), CaseKeys(InstallationCases));
    EXPECT_EQ(s.KeyNames("SelfTest"), CaseKeys(SelfTestCases));
    EXPECT_EQ(s.KeyNames("Limits"), CaseKeys(LimitsCases));
    EXPECT_EQ(s.KeyNames(TSettings::ConnectorSectionForm), CaseKeys(ConnectorCases));
    EXPECT_EQ(s.KeyNames(TSettings::SessionSectionForm), CaseKeys(SessionCases));
    // A section of a form has its form's keys.
    EXPECT_EQ(s.KeyNames(Connector), CaseKeys(ConnectorCases));
    EXPECT_EQ(s.KeyNames(Session), CaseKeys(SessionCases));
    // One part deeper than a session section such as Sessions\AmoCRM\p, so it must match no form
    // and get no keys.
    EXPECT_TRUE(s.KeyNames("Sessions\\a\\b\\c").isEmpty());
}

TEST_F(SettingsKeys, TheSectionsReadWhenAskedKeepEveryKeyUnderItsName)
{
    // Holds the tables as pairs of pointers because arrays of different lengths are different
    // types and could not share one loop otherwise.
    struct
    {
        QString Section;
        const TAskedCase *Begin, *End;
    } const sections[] = {
        {Connector, std::begin(ConnectorCases), std::end(ConnectorCases)},
        {Session, std::begin(SessionCases), std::end(SessionCases)},
    };
    TSettings &s = Open();
    for (const auto &section : sections)
        for (const TAskedCase *c = section.Begin; c != section.End; ++c) {
            // Checked before each value is set, so the success after reopening can come only from
            // what was written here.
            EXPECT_FALSE(c->IsSet(s)) << c->Key << " is set by default";
            c->Set(s);
            // There is no save or close between setting the value and this look at the file, which
            // proves that the key is written at once.
            EXPECT_TRUE(TRawPreferences(IniPath()).ValueExists(section.Section, c->Key)) << c->Key;
        }
    // From here on the values come from a new settings object, so they must have been read from
    // the file and the store.
    TSettings &reopened = Reopen();
    for (const auto &section : sections)
        for (const TAskedCase *c = section.Begin; c != section.End; ++c)
            EXPECT_TRUE(c->IsSet(reopened)) << c->Key << " did not come back";
    // An empty template name removes its key; a deleted record is gone.
    reopened.SetLastTemplate(Connector, "");
    reopened.DeleteSessionData(Session);
    EXPECT_FALSE(TRawPreferences(IniPath()).ValueExists(Connector, "LastTemplate"));
    EXPECT_EQ(reopened.ReadSessionData(Session), std::nullopt);
    // A connector with nothing stored gives -1 and not 0 as its last number.
    EXPECT_EQ(reopened.LastConnector(TSettings::ConnectorSection("Other")), -1);
}

// Plants all three sections in one file, opens the settings once and checks the process-wide
// values. It then removes the sections from the file behind the settings' back and closes, to see
// whether saving would bring them back.
TEST_F(SettingsKeys, TheReadOnlySectionsAreReadThroughTheirTablesAndNeverWritten)
{
    struct
    {
        QString Section;
        const TReadCase *Begin, *End;
    } const sections[] = {
        {"Installation", std::begin(InstallationCases), std::end(InstallationCases)},
        {"Limits", std::begin(LimitsCases), std::end(LimitsCases)},
        {"SelfTest", std::begin(SelfTestCases), std::end(SelfTestCases)},
    };
    // Builds the file's text from the tables themselves, for example [Limits] followed by
    // QueryValueMB=1, so a new row is planted and checked without further changes.
    QByteArray ini;
    for (const auto &section : sections) {
        ini += "[" + section.Section.toUtf8() + "]\n";
        for (const TReadCase *c = section.Begin; c != section.End; ++c)
            ini += QByteArray(c->Key) + "=" + c->Text + "\n";
    }
    {
        // Nothing of the planted values holds before they are read.
        for (const auto &section : sections)
            for (const TReadCase *c = section.Begin; c != section.End; ++c)
                EXPECT_FALSE(c->IsRead()) << c->Key << " holds by default";
    }
    // Comes after the check of the defaults and before the opening, because opening the settings
    // is what fills the process-wide values.
    WriteIni(ini);
    TSettings &s = Open();
    for (const auto &section : sections) {
        // No key of these sections may be among those that saving writes.
        EXPECT_TRUE(s.KeyNames(section.Section, true).isEmpty()) << section.Section.toStdString();
        for (const TReadCase *c = section.Begin; c != section.End; ++c)
            EXPECT_TRUE(c->IsRead()) << c->Key << " was not read";
    }
    // The sections are erased while the settings are still open. The close below saves, so a
    // section header found in the file afterwards could only have been written by that save.
    TRawPreferences(IniPath()).EraseSection("Installation");
    TRawPreferences(IniPath()).EraseSection("Limits");
    TRawPreferences(IniPath()).EraseSection("SelfTest");
    Close();
    EXPECT_FALSE(IniText().contains("[Installation]"));
    EXPECT_FALSE(IniText().contains("[Limits]"));
    EXPECT_FALSE(IniText().contains("[SelfTest]"));
    // These values outlive the settings object. Without the reset, later tests in the same process
    // would run with the planted ones, such as a query value limit of a single megabyte.
    SelfTestAccounts() = TSelfTestAccounts();
    InstallationValues() = TInstallationValues();
    ReadLimits() = TReadLimits();
    JsonModelLimit() = TJsonModelLimit();
}
