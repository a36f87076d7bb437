#pragma once

// The application's settings: loads every preference at start-up, writes them back
// when destroyed, keeps the recent documents, the interface language with its
// locale and translator, and the standard folders.
//
// Every key is read and written here, through the key table of its section (its name
// written once, its default, what holds it); other modules hold typed values of the
// settings and never name a key.
//
// Secrets never reach the preferences file: the mail password, the password values
// of recent connection strings (at every level of their quoting) and the records of
// saved sessions live in the credential store, the file holds only their references.

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Preferences/zkPreferences.h"
#include "Platform/zkEnum.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCalculateWorkTime;
struct TSettingSection;

// What happened to an item of the recent-document list.
ZK_ENUM(TCollectionNotification, cnAdded, cnRemoved, cnExtracted)

// Sender is the recent-document list.
using TOnChangeDocList = std::function<void(const QList<TVexoDoc> &ASender)>;
using TOnNotifyRecentDoc =
    std::function<void(const QList<TVexoDoc> &ASender, const TVexoDoc &AItem, TCollectionNotification ACtion)>;
using TRecentDocProc = std::function<void(int AIndex, const TVexoDoc &ARecentDoc)>;
using TLanguageProc = std::function<void(const QString &ALanguage)>;

// A window rectangle as the keys "Left", "Top", "Width" and "Height" of a section; a
// key that is not stored (or holds no integer) is none.
struct TStoredRect
{
    std::optional<int> Left, Top, Width, Height;

    // The stored values over those of ADefault.
    QRect Over(const QRect &ADefault) const;
    // All four from ARect; an empty rectangle (width or height not positive) changes nothing.
    void Set(const QRect &ARect);
    bool operator==(const TStoredRect &) const = default;
};

// What the main window keeps of itself in section "Common".
struct TMainWindowState
{
    // The window state: 0 normal, 1 minimized, 2 maximized. Read only while bounds
    // are stored ("Width" exists), else maximized.
    int State = 2;
    bool HideMenu = true;
    // The bounds of the normal state.
    TStoredRect Bounds;
    // The tutorial's counters, handed to the tutorial and back.
    int MissedTutorsShownCount = 0;
    bool ExtRep = false;
    int DrillCutShown = 0;
};

// The sizes the analysis frame's layout keeps in section "Common".
struct TFrameLayoutSizes
{
    double PropertiesWidth = 273;
    double PanelHeight = 257;
    double RateWidth = 161;
    int RateIndex = 0;
};

// Bounds on the memory that outside input (database files and servers, JSON
// replies, the tables an analysis is built from) may make the program take. Section
// "Limits" of the preferences, in MB; read, never written. Until the settings load,
// the defaults hold.
struct TReadLimits
{
    static constexpr qint64 MB = 1024 * 1024;
    static inline const QString QueryValueKey = QStringLiteral("QueryValueMB");
    static inline const QString QueryResultKey = QStringLiteral("QueryResultMB");
    static inline const QString JsonModelKey = QStringLiteral("JsonModelMB");
    static inline const QString AnalysisMemoryKey = QStringLiteral("AnalysisMemoryMB");

    // One value of a query result, and a whole result (Platform's TDbResultLimits).
    // The bound of the JSON model loads into Platform's JsonModelLimit.
    qint64 QueryValueBytes = 64 * MB;
    qint64 QueryResultBytes = 2048 * MB;
    // What one analysis may take, as estimated from its table before it is built; 0:
    // the machine's memory, and no more than the address space left to the process.
    qint64 AnalysisMemoryBytes = 0;

    // How messages name a key: "QueryValueMB" of section "Limits".
    static QString SettingText(const QString &AKey);
};
TReadLimits &ReadLimits();

class TSettings
{
public:
    static constexpr int MaxRecentDocs = 30;
    static inline const QString CommonSection = QStringLiteral("Common");
    static inline const QString RecentDocsSection = QStringLiteral("RecentDocs");
    // Values of the installation (product name, support address, help site ...): read, never written.
    static inline const QString InstallationSection = QStringLiteral("Installation");
    static inline const QString LimitsSection = QStringLiteral("Limits");
    // The forms of the sections read and written when asked: a connector's section
    // and one per saved session below it.
    static inline const QString ConnectorSectionForm = QStringLiteral("Sessions\\<system>");
    static inline const QString SessionSectionForm = QStringLiteral("Sessions\\<system>\\<session>");
    // "Sessions\<system>" and "Sessions\<system>\<session>".
    static QString ConnectorSection(const QString &ASystem);
    static QString SessionSection(const QString &ASystem, const QString &ASession);
    static inline const QString BaseLanguage = QStringLiteral("English");
    static inline const QString PasswordKey = QStringLiteral("Password");

    TSettings();
    // Saves first; a failure is reported through the error path.
    ~TSettings();
    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    // Every section with keys of its own is read through its one key table (name,
    // default, holder of each key), then the recent documents.
    void Load();
    // Writes every preference; raises ECredentialStore (after the rest is written)
    // when a secret could not be stored, EPreferences when the file cannot be written.
    void Save();
    // Writes the recent-document list alone, at once (its changes must survive a
    // crash); raises as Save does.
    void SaveRecentDocuments();

    const QList<TVexoDoc> &RecentDocs() const { return FRecentDocs; }
    void AddRecentDocument(const TVexoDoc &ADoc);
    void AddRecentDocument(const QString &AFileName);
    // Raises ERangeError for an index out of range.
    void DeleteRecentDocument(int AIndex);
    void RecentDocsList(const TRecentDocProc &ACallBackProc) const;

    // The sections with a key table: the fixed ones by name, the others by their form
    // (ConnectorSectionForm, SessionSectionForm).
    QStringList SectionNames() const;
    // The keys of a section's table, in their order; `ASavedOnly`: those Save writes.
    // A section of a form has the keys of its form's table.
    QStringList KeyNames(const QString &ASection, bool ASavedOnly = false) const;

    bool IsLangBelong(const QStringList &ALangs) const;
    bool IsRussian() const;
    bool IsRussianOnly() const;
    void GetLanguages(const TLanguageProc &ACallBackProc) const;

    // <Documents>/Talvex/
    static QString GetUserDocumentsProgramPath();
    // "Examples" next to the executable.
    static QString ExamplesPath();
    // The folder of the executable, without a trailing "/".
    static QString ProgramPath();
    QString TemplatesPath(const QString &ASubDirectory, bool AUserDocuments, const QString &ATemplateName) const;
    QString UserDocumentsProgramPathNew() const;
    QString InitialDir() const;

    // A window rectangle in a section of the caller's; nothing is written for an
    // empty one. LoadRect reads each key with ADefault's value as its default.
    void SaveRect(const QString &ASection, const QRect &ARect);
    QRect LoadRect(const QString &ASection, const QRect &ADefault) const;

    // -- A connector's section "Sessions\<system>" and its sub-section per saved
    // session: read and written when asked, not by Load and Save.
    QString LastSession(const QString &AConnectorSection) const;
    void SetLastSession(const QString &AConnectorSection, const QString &ASession);
    // -1 when none is stored.
    int LastConnector(const QString &AConnectorSection) const;
    void SetLastConnector(const QString &AConnectorSection, int AConnector);
    // The file of the report template used last; empty when none.
    QString LastTemplate(const QString &AConnectorSection) const;
    // An empty name removes the key.
    void SetLastTemplate(const QString &AConnectorSection, const QString &AFileName);
    // The saved sessions (the sub-sections); nothing when the section does not exist.
    std::optional<QStringList> SessionNames(const QString &AConnectorSection) const;
    // The record of a saved session goes to the credential store; the file keeps its
    // reference. Raises ECredentialStore (the file left as it was) when the store
    // cannot take it.
    void WriteSessionData(const QString &ASessionSection, const QString &AData);
    // Nothing when no record is saved or its secret is gone. A record an older version
    // kept in the clear is returned and moved into the store; when the store cannot
    // take it, it leaves the file all the same (with a line in the log).
    std::optional<QString> ReadSessionData(const QString &ASessionSection);
    void DeleteSessionData(const QString &ASessionSection);

    // -- A list section (the user's report files): the values under "0", "1", ... in
    // their order; nothing when the section does not exist.
    std::optional<QStringList> ReadList(const QString &ASection) const;
    // Replaces the section's keys by AValues.
    void WriteList(const QString &ASection, const QStringList &AValues);

    // Fills GlobalStringsBase with the English texts and GlobalStrings with those of the language.
    void TranslateConstants();

    void AddToLog(const QString &AText);
    QString DebugLogFile() const { return FDebugLogFile; }
    void SetDebugLogFile(const QString &AValue) { FDebugLogFile = AValue; }

    // Test seams: the user's documents folder and the folder of the executable;
    // an empty text restores the platform's.
    static void SetUserDocumentsFolder(const QString &AFolder);
    static void SetProgramPath(const QString &AFolder);

    // Properties.
    bool ContexMenuEnabled() const { return FContexMenuEnabled; }
    void SetContexMenuEnabled(bool AValue)
    {
        if (FContexMenuEnabled != AValue)
            FContexMenuEnabled = AValue;
    }
    const TOnChangeDocList &OnChangeDocList() const { return FOnChangeDocList; }
    void SetOnChangeDocList(TOnChangeDocList AValue) { FOnChangeDocList = std::move(AValue); }
    const TOnNotifyRecentDoc &OnNotifyRecentDoc() const { return FOnNotifyRecentDoc; }
    void SetOnNotifyRecentDoc(TOnNotifyRecentDoc AValue) { FOnNotifyRecentDoc = std::move(AValue); }
    bool ShowTutorials() const { return FShowTutorials; }
    void SetShowTutorials(bool AValue) { FShowTutorials = AValue; }
    const TFormatSettings &FormatSet() const { return FFormatSet; }
    void SetFormatSet(const TFormatSettings &AValue) { FFormatSet = AValue; }
    const TCheckHelper &Checks() const { return *FChecks; }
    // The process-wide translator, owned by this object.
    TTranslate *Translate() const { return FTranslate; }
    const QString &Language() const { return FLanguage; }
    void SetLanguage(const QString &AValue);
    QString TranslatePath() const { return FTranslatePath; }
    QString TranslateFile() const { return FTranslateFile; }
    bool IsAutoUpdateDashboard() const { return FIsAutoUpdateDashboard; }
    void SetIsAutoUpdateDashboard(bool AValue) { FIsAutoUpdateDashboard = AValue; }
    TDelayDashBoard DelayDashboarType() const { return FDelayDashboarType; }
    void SetDelayDashboarType(TDelayDashBoard AValue) { FDelayDashboarType = AValue; }
    const QString &Locale() const { return FLocale; }
    bool IsDashboardRotation() const { return FIsDashboardRotation; }
    void SetIsDashboardRotation(bool AValue) { FIsDashboardRotation = AValue; }
    TDelayDashBoard DashBoardRotationPeriod() const { return FDashBoardRotationPeriod; }
    void SetDashBoardRotationPeriod(TDelayDashBoard AValue) { FDashBoardRotationPeriod = AValue; }
    bool LoadDescriptions() const { return FLoadDescriptions; }
    void SetLoadDescriptions(bool AValue) { FLoadDescriptions = AValue; }
    bool MaxSpeedCRM() const { return FMaxSpeedCRM; }
    void SetMaxSpeedCRM(bool AValue) { FMaxSpeedCRM = AValue; }
    const QString &SpreadSheetID() const { return FSpreadSheetID; }
    void SetSpreadSheetID(const QString &AValue) { FSpreadSheetID = AValue; }
    int Port() const { return FPort; }
    void SetPort(int AValue) { FPort = AValue; }
    const QString &Password() const { return FPassword; }
    void SetPassword(const QString &AValue) { FPassword = AValue; }
    const QString &Host() const { return FHost; }
    void SetHost(const QString &AValue) { FHost = AValue; }
    const QString &EMail() const { return FEMail; }
    void SetEMail(const QString &AValue) { FEMail = AValue; }
    bool ListsB24Reload() const { return FListsB24Reload; }
    void SetListsB24Reload(bool AValue) { FListsB24Reload = AValue; }
    bool PassThrough() const { return FPassThrough; }
    void SetPassThrough(bool AValue) { FPassThrough = AValue; }
    const QString &CachePath() const { return FCachePath; }
    void SetCachePath(const QString &AValue) { FCachePath = AValue; }
    bool MinusHourUpdateB24() const { return FMinusHourUpdateB24; }
    void SetMinusHourUpdateB24(bool AValue) { FMinusHourUpdateB24 = AValue; }
    const TMainWindowState &MainWindow() const { return FMainWindow; }
    void SetMainWindow(const TMainWindowState &AValue) { FMainWindow = AValue; }
    // Writes the main window's keys alone, at once (they must survive a crash);
    // raises EPreferences when the file cannot be written.
    void SaveMainWindow();
    const TFrameLayoutSizes &FrameLayout() const { return FFrameLayout; }
    void SetFrameLayout(const TFrameLayoutSizes &AValue) { FFrameLayout = AValue; }

private:
    // The key kinds of the tables; its members make the store's key calls.
    struct TKeys;

    void BuildKeyTables();
    const TSettingSection *KeyTable(const QString &ASection) const;
    void LoadKeyTables();
    void SaveKeyTables();
    void LoadLanguage(QString ALanguage);
    void LoadRecentDocs();
    void SaveRecentDocs();
    void LoadPassword();
    void SavePassword();

    void FindRecentDuplicate(const TVexoDoc &ADoc);
    void ListInsert(int AIndex, const TVexoDoc &ADoc);
    void ListDelete(int AIndex);
    void Notify(const TVexoDoc &AItem, TCollectionNotification AAction) const;
    void DoChangeDocList();

    // The connection string with its password values resolved from the store.
    QString ResolveConnectString(const QString &AConnectString);
    // The connection string with its password values moved to the store.
    QString HideConnectString(const TVexoDoc &ADoc, QSet<QString> &AUsedKeys);
    // Writes the secret unless the store already holds that very value from loading.
    void StoreSecret(const QString &AKey, const QString &ASecret);
    // Collects the credential failures of a save for Save to raise.
    void NoteCredentialFailure(const QString &AMessage);
    void RaiseCredentialFailure();

    QList<TVexoDoc> FRecentDocs;
    std::unique_ptr<TPreferences> FIni;
    std::unique_ptr<std::vector<TSettingSection>> FKeyTables;
    bool FContexMenuEnabled = false;
    TOnChangeDocList FOnChangeDocList;
    TOnNotifyRecentDoc FOnNotifyRecentDoc;
    bool FShowTutorials = true;
    TFormatSettings FFormatSet;
    std::unique_ptr<TCheckHelper> FChecks;
    TTranslate *FTranslate = nullptr;
    QString FLanguage;
    QString FTranslatePath;
    QString FTranslateFile;
    bool FIsAutoUpdateDashboard = false;
    TDelayDashBoard FDelayDashboarType = TDelayDashBoard::H1;
    QString FLocale = QStringLiteral("en");
    bool FIsDashboardRotation = false;
    TDelayDashBoard FDashBoardRotationPeriod = TDelayDashBoard::S10;
    bool FLoadDescriptions = false;
    bool FMaxSpeedCRM = true;
    QString FSpreadSheetID;
    int FPort = 465;
    QString FPassword;
    QString FHost;
    QString FEMail;
    bool FListsB24Reload = false;
    QStringList FLog;
    bool FPassThrough = false;
    QString FCachePath;
    bool FMinusHourUpdateB24 = false;
    QString FDebugLogFile;
    TMainWindowState FMainWindow;
    TFrameLayoutSizes FFrameLayout;

    // What loading found in the credential store, so saving writes only changes
    // and removes the secrets of entries that are gone.
    std::optional<QString> FLoadedPassword;
    QString FLoadedPasswordReference; // the reference text in the file; empty when none
    QHash<QString, QString> FLoadedSecrets;
    QSet<QString> FLoadedSecretKeys;
    QString FCredentialFailure;
};

// The one settings object; null outside InitializeSettings .. FinalizeSettings.
extern TSettings *Settings;
// Creates the settings object when there is none (after the application object and
// the credential store are set up).
void InitializeSettings();
// Frees it, which writes every preference.
void FinalizeSettings();

// Gives the calculator the working day and the holiday lists of the settings.
void ConfigureWorkTime(TCalculateWorkTime &ACalculator);
