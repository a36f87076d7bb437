#pragma once

// The application's settings: loads every preference at start-up, writes them back
// when destroyed, keeps the recent documents, the interface language with its
// locale and translator, and the standard folders.
//
// Secrets never reach the preferences file: the mail password, the password values
// of recent connection strings (at every level of their quoting) and the secrets other modules keep through
// WriteSecret live in the credential store, the file holds only their references.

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
    // Values of the installation (support address, brand, help site ...): read, never written.
    static inline const QString InstallationSection = QStringLiteral("Installation");
    static inline const QString LimitsSection = QStringLiteral("Limits");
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

    // The keys of a section's table, in their order; `ASavedOnly`: those Save writes.
    QStringList KeyNames(const QString &ASection, bool ASavedOnly = false) const;

    TPreferences &Ini() { return *FIni; }
    const TPreferences &Ini() const { return *FIni; }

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

    void SaveRect(const QString &ASection, const QRect &ARect);
    QRect LoadRect(const QString &ASection, const QRect &ADefault) const;

    // Fills GlobalStringsBase with the English texts and GlobalStrings with those of the language.
    void TranslateConstants();

    void AddToLog(const QString &AText);
    QString DebugLogFile() const { return FDebugLogFile; }
    void SetDebugLogFile(const QString &AValue) { FDebugLogFile = AValue; }

    // A secret of a preferences key: the credential store keeps it under
    // "<section>\<key>", the key holds only the reference. Raises ECredentialStore
    // (and leaves the key as it was) when the store cannot take it.
    void WriteSecret(const QString &ASection, const QString &AKey, const QString &ASecret);
    // Nothing when the key is missing or its stored secret is gone. A clear value
    // left by an older version is returned as it is; the next WriteSecret moves it.
    std::optional<QString> ReadSecret(const QString &ASection, const QString &AKey) const;
    void DeleteSecret(const QString &ASection, const QString &AKey);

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

private:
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
