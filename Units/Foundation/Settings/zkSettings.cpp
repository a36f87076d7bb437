/*
 * Keeps the program's settings in memory and moves them between the preferences, the credential
 * store and the fields or globals that hold them. BuildKeyTables describes each section as a list
 * of keys bound by reference to their holders; Load and Save walk these lists in order. Connector
 * and session sections get a short-lived table over local values when asked. Secrets go to the
 * credential store and leave a reference in the preferences. Store failures during a save are
 * collected and raised once the rest is written. InitializeSettings must run before the global
 * pointer is used.
 */
#include "Foundation/Settings/zkSettings.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSelfTestAccounts.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Platform/ConnectString.h"
#include "Platform/CredentialStore.h"
#include "Platform/Json/zkJsonValue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

// A view of the object SettingsInstance owns. It is assigned after the constructor has returned
// and cleared before the destructor runs, so code reached from either must not count on it.
TSettings *Settings = nullptr;

TReadLimits &ReadLimits()
{
    // The "Limits" table is bound to the fields of this one object, so it has to stay at one
    // address for the whole run. Until the settings load, it holds the defaults of TReadLimits.
    static TReadLimits limits;
    return limits;
}

QString TReadLimits::SettingText(const QString &AKey)
{
    // Names a limit for a message, so the user can find the key to change. The JSON model limit
    // carries this text along with its number.
    return QStringLiteral("\"%1\" of section \"%2\"").arg(AKey, TSettings::LimitsSection);
}

namespace {

QString &UserDocumentsOverride()
{
    // Empty means no override: GetUserDocumentsProgramPath then takes the Documents folder of the
    // system.
    static QString folder;
    return folder;
}

QString &ProgramPathOverride()
{
    // Empty means no override: ProgramPath then takes the folder of the executable.
    static QString folder;
    return folder;
}

// One language the settings know. Name is what the preferences keep, LocaleCode gives the date and
// number formats, and OlderNames are spellings that LoadLanguage turns into Name. Unused places in
// OlderNames are null and must be skipped.
struct TLanguageRow
{
    const char16_t *Name;
    const char16_t *LocaleCode;
    std::array<const char16_t *, 2> OlderNames;
};

// Searches stop at the first match, so the order counts: both the system code "pt" and the name
// "Portuguese" find the pt-BR row before the pt-PT one.
constexpr std::array<TLanguageRow, 10> kLanguages = {{
    {u"English", u"en-US", {u"english", nullptr}},
    {u"Russian", u"ru-RU", {u"russian", nullptr}},
    {u"French", u"fr-FR", {u"french", nullptr}},
    {u"Deutsch", u"de-DE", {u"german", nullptr}},
    {u"Italiano", u"it-IT", {u"italian", nullptr}},
    {u"Spanish", u"es-ES", {u"spanish", nullptr}},
    {u"Ukrainian", u"uk-UA", {u"ukrainian", nullptr}},
    {u"Kazakh", u"kk_KZ", {nullptr, nullptr}},
    {u"Portuguese", u"pt-BR", {u"brazilianportuguese", u"portuguese"}},
    {u"Portuguese", u"pt-PT", {nullptr, nullptr}},
}};

// The languages for which IsRussian() holds. They share the Russian holiday defaults, the "ru"
// locale and the additional Russian example documents.
const QStringList RussianFamily{QStringLiteral("Russian"), QStringLiteral("Ukrainian"), QStringLiteral("Kazakh")};

// Day and month without a year, as "23.02" shows: these days return every year.
const QString RussianYearHolidays =
    QStringLiteral("1.01,2.01,3.01,4.01,5.01,6.01,7.01,8.01,23.02,8.03,1.05,9.05,12.06,4.11");
// Day comes before month here too, as "25.12" shows, whatever the order usual in the user's
// country.
const QString OtherYearHolidays = QStringLiteral("01.01,04.07,01.11,25.12");
// Day, month and year: single days off that hold for one year, unlike the yearly list above.
const QString RussianAdditionalHolidays = QStringLiteral(
    "2.05.2019,3.05.2019,10.05.2019,24.02.2020,9.03.2020,4.05.2020,5.05.2020,11.05.2020,22.02.2021,05.11.2021,"
    "31.12.2021,7.03.2022,3.05.2022,10.05.2022,13.06.2022");
// Both days are Saturdays that count as working days.
const QString RussianAddWorkDays = QStringLiteral("20.02.2021,5.03.2022");

// The language of the locale service: the first row whose locale code starts with
// its two-letter code.
QString DefaultLanguageName()
{
    // A system locale "de_AT" gives "de", which finds the row of "de-DE". The "C" locale has a
    // one-letter name, so it fails the size test and ends at the base language, as does a language
    // without a row.
    const QString code = QLocale().name().left(2).toLower();
    if (code.size() == 2)
        for (const TLanguageRow &row : kLanguages)
            if (QStringView(row.LocaleCode).left(2).compare(code, Qt::CaseInsensitive) == 0)
                return QString::fromUtf16(row.Name);
    return TSettings::BaseLanguage;
}

// "h.mm" as the settings keep a time of day, read with "." as the time separator
// (seconds may follow: "h.mm.ss"); nothing for any other text.
std::optional<TTime> ParseWorkTime(const QString &AText)
{
    // An empty text still splits into one empty part, which then fails as a number. "9" alone is
    // accepted and means 9:00.
    const QStringList parts = AText.trimmed().split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    // The highest hour, minute and second. "24.00" is therefore no time, and the end of a day
    // cannot be written that way.
    static constexpr int limits[] = {23, 59, 59};
    int values[] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > limits[i])
            return std::nullopt;
    }
    // The result is a fraction of a day: "18.0" gives 64800 seconds, and 64800 / 86400 is 0.75.
    return ((values[0] * 60 + values[1]) * 60 + values[2]) / 86400.0;
}

// "hh.mm": the time of day cut to whole minutes (after rounding to milliseconds,
// so a time computed as 8:29:59.9999 still reads 08.30).
QString WorkTimeText(TTime AValue)
{
    constexpr qint64 msPerDay = 86400000;
    // The remainder drops whole days, so 1.25 reads 06.00. It also turns a time that rounds up to
    // a full day into 00.00 instead of 24.00.
    qint64 ms = std::llround(AValue * msPerDay) % msPerDay;
    // The remainder keeps the sign of the value: -0.25 gives -21600000 ms, and adding a day makes
    // it 64800000, which reads 18.00.
    if (ms < 0)
        ms += msPerDay;
    // Integer division cuts the seconds. A work time the user typed as "9.0.30" is therefore
    // written back as "09.00" by the next save.
    const qint64 minutes = ms / 60000;
    return QStringLiteral("%1.%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString SecretKey(const QString &ASection, const QString &AKey)
{
    // The name of a secret in the credential store. References already saved in the preferences
    // contain names of this form, so changing it would leave new saves writing beside the old
    // items.
    return ASection + QLatin1Char('\\') + AKey;
}

// The error path: logged and shown on the error form.
void ReportError(const TSettings *ASettings, const std::exception &AError)
{
    // The settings object is passed in because the global pointer is still unset while the
    // constructor loads and already null while the destructor saves.
    AppLog().ExceptionHandlerError(ASettings, AError);
}

bool HasConnectString(TDocType AType)
{
    // These types have their connect string searched for passwords on load and save. A new
    // document type with a connect string must be added here, or its password skips the credential
    // store.
    return AType == TDocType::DB_ADO || AType == TDocType::DB_1C;
}

} // namespace

// --- Construction ---

TSettings::TSettings()
{
    FPassThrough = false;
    // Formats of the system locale, which stay in use when the loaded language has no row in the
    // table. LoadLanguage replaces them otherwise.
    FFormatSet = TFormatSettings::Create(QLocale().name());
    FLoadDescriptions = false;
    FListsB24Reload = false;
    FMinusHourUpdateB24 = false;
    FMaxSpeedCRM = true;
    FIni = std::make_unique<TPreferences>();
    // Must come before Load, which walks these tables. The keys hold references to fields of this
    // object and to globals, so neither may move or go away while the tables are in use.
    BuildKeyTables();
    FChecks = std::make_unique<TCheckHelper>();
    FChecks->CheckAll();
    Load();
    // The translator needs the file name and language that Load has just worked out, so it cannot
    // be made earlier. One left from before is freed first.
    FreeTranslator();
    FTranslate = CreateTranslator(FTranslateFile, BaseLanguage);
    // LoadLanguage ran before this translator existed, so the language has to be handed to it
    // here.
    FTranslate->SetLanguage(FLanguage);
}

TSettings::~TSettings()
{
    // An exception must not leave a destructor, so a failed save is reported instead. Save raises
    // credential failures after the file is updated, so by then the other settings are already
    // written.
    try {
        Save();
    } catch (const std::exception &e) {
        ReportError(this, e);
    }
    FLog.clear();
    // Listeners are detached before the list goes. They get no removal notices for these entries,
    // since the list is cleared directly and not through ListDelete.
    FOnNotifyRecentDoc = nullptr;
    FOnChangeDocList = nullptr;
    FRecentDocs.clear();
    FIni.reset();
    FChecks.reset();
    // Somebody may have set another translator meanwhile. FreeTranslator is called just when the
    // current one is still ours, so a foreign one survives.
    if (FTranslate && Translator() == FTranslate)
        FreeTranslator();
    FTranslate = nullptr;
}

void TSettings::Load()
{
    // The tables come first because the language is among them: LoadRecentDocs asks IsRussian()
    // when it chooses the example documents.
    LoadKeyTables();
    LoadRecentDocs();
}

void TSettings::Save()
{
    // Starts with no failures. SavePassword and HideConnectString note a failing store instead of
    // throwing, so the remaining keys and the file update still happen; the last step raises what
    // was noted.
    FCredentialFailure.clear();
    SaveKeyTables();
    SaveRecentDocs();
    FIni->UpdateFile();
    RaiseCredentialFailure();
}

void TSettings::SaveRecentDocuments()
{
    // Saves the recent list alone, for use between full saves. Values of the key tables that
    // changed in memory are not written here.
    FCredentialFailure.clear();
    SaveRecentDocs();
    FIni->UpdateFile();
    RaiseCredentialFailure();
}

// --- The key tables ---

// One key of a section: its name, written once, and how it is read into and written
// from whatever holds it (a field of the settings, a global value, or a value of a
// section read when asked). The default lives in the reading side. A key without Save
// is only read.
struct TSettingKey
{
    // The same name is used for reading, writing, deleting and listing, because the functions
    // below receive it as a parameter.
    QString Name;
    std::function<void(const TPreferences &, const QString &ASection, const QString &AName)> Load;
    // Empty for a key that is just read. TKeys::Save tests for that and leaves the key alone, so
    // the file keeps what the installer or the user put there.
    std::function<void(TPreferences &, const QString &ASection, const QString &AName)> Save;
    // What the key reads into, so a section read when asked can write one key alone.
    const void *Holder = nullptr;
};

// A section and its keys. The keys load in list order, which lets the default of a later key
// depend on a value loaded before it.
struct TSettingSection
{
    QString Name;
    std::vector<TSettingKey> Keys;
};

namespace {

// The keys of a connector's section, read when asked into a value of this.
struct TConnectorValues
{
    QString Last;
    // The same -1 the table uses as its default, so a section without the key reads as this
    // starting value.
    int LastConnector = -1;
    QString LastTemplate;
};

// A literal, not a static text: section names may be made during static initialisation.
constexpr QLatin1StringView SessionsSection("Sessions");

// The number of parts of a section name below "Sessions": 1 for a connector's
// section, 2 for a session's; 0 for any other section.
int SessionsDepth(const QString &ASection)
{
    // "Sessions\amo" has two parts and gives 1; "Sessions\amo\main" has three and gives 2.
    // "Sessions" alone gives 0.
    const QStringList parts = ASection.split(u'\\');
    if (parts.size() < 2 || parts.size() > 3 || parts[0] != SessionsSection)
        return 0;
    // An empty part, as in "Sessions\", names no connector or session, so the whole name is
    // refused.
    for (const QString &part : parts)
        if (part.isEmpty())
            return 0;
    return int(parts.size()) - 1;
}

} // namespace

// The kinds of keys and the tables of the sections read when asked. Their functions
// make the key calls of the store, which only the settings module may make.
struct TSettings::TKeys
{
    using TTextDefault = std::function<QString()>;

    // The default is a function, called at each load and not when the table is built. It can
    // therefore use the language or another setting that was loaded just before.
    static TSettingKey Text(const QString &AName, QString &AValue, TTextDefault ADefault)
    {
        // The functions keep AValue by reference, here and in the kinds of keys below. The holder
        // must outlive the table, and its address serves as the identity that Of() searches for.
        return {AName,
                [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    AValue = AIni.ReadString(s, n, ADefault());
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteString(s, n, AValue); },
                &AValue};
    }

    static TSettingKey Text(const QString &AName, QString &AValue, const QString &ADefault = {})
    {
        // A fixed default is wrapped into a function, so both forms share one way of reading.
        return Text(AName, AValue, [ADefault] { return ADefault; });
    }

    static TSettingKey Bool(const QString &AName, bool &AValue, bool ADefault)
    {
        return {AName,
                [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    AValue = AIni.ReadBool(s, n, ADefault);
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteBool(s, n, AValue); },
                &AValue};
    }

    static TSettingKey Integer(const QString &AName, int &AValue, int ADefault)
    {
        return {AName,
                [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    AValue = AIni.ReadInteger(s, n, ADefault);
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteInteger(s, n, AValue); },
                &AValue};
    }

    // An integer or none: a missing key, or one holding no integer, is none; none is
    // not written (the key stays as it is).
    static TSettingKey OptionalInteger(const QString &AName, std::optional<int> &AValue)
    {
        return {AName,
                [&AValue](const TPreferences &AIni, const QString &s, const QString &n) {
                    // The text is read as a string first so that a wrong number can be told from a
                    // real one: " 12 " gives 12, while "12px" and a missing key give none.
                    bool ok = false;
                    const int value = AIni.ReadString(s, n, QString()).trimmed().toInt(&ok, 10);
                    AValue = ok ? std::optional<int>(value) : std::nullopt;
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) {
                    if (AValue)
                        AIni.WriteInteger(s, n, *AValue);
                },
                &AValue};
    }

    static TSettingKey Float(const QString &AName, double &AValue, double ADefault)
    {
        return {AName,
                [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    AValue = AIni.ReadFloat(s, n, ADefault);
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteFloat(s, n, AValue); },
                &AValue};
    }

    // A time of day as "hh.mm"; a text that is no time gives the default.
    static TSettingKey WorkTime(const QString &AName, TTime &AValue, const QString &ADefault)
    {
        return {AName,
                [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    // The default goes through the same parser and is taken without a test, so
                    // ADefault must be a valid time such as "9.0". Anything else would read an
                    // empty optional.
                    AValue = ParseWorkTime(AIni.ReadString(s, n, ADefault)).value_or(*ParseWorkTime(ADefault));
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) {
                    // Written with two digits each: 0.375 becomes "09.00", which reads back as the
                    // same time.
                    AIni.WriteString(s, n, WorkTimeText(AValue));
                },
                &AValue};
    }

    // The ordinal of the delay; one out of range gives the default.
    static TSettingKey Delay(const QString &AName, TDelayDashBoard &AValue, TDelayDashBoard ADefault)
    {
        return {
            AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                // The default passes through its ordinal because the store reads integers. A
                // stored number outside the enumeration yields nothing and ends at the default as
                // well.
                AValue = EnumFromOrd<TDelayDashBoard>(AIni.ReadInteger(s, n, Ord(ADefault))).value_or(ADefault);
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteInteger(s, n, Ord(AValue)); },
            &AValue};
    }

    // A bound in MB, read and never written; 0 MB or less, or no number, keeps the default.
    static TSettingKey Megabytes(const QString &AName, qint64 &ABytes, qint64 ADefault)
    {
        return {AName,
                [&ABytes, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                    // The default is offered to the store in whole megabytes. One below 1 MB
                    // becomes 0 here, and the next line then restores the exact byte count; a
                    // larger one is rounded down to full megabytes when the key is missing.
                    const int mb = AIni.ReadInteger(s, n, int(ADefault / TReadLimits::MB));
                    ABytes = mb > 0 ? mb * TReadLimits::MB : ADefault;
                },
                {},
                &ABytes};
    }

    // A secret of the installation, read and never written: the credential store's value
    // when the key holds a reference, else the value as installed.
    static TSettingKey InstalledSecret(const TSettings *ASettings, const QString &AName, QString &AValue)
    {
        return {AName,
                [ASettings, &AValue](const TPreferences &AIni, const QString &s, const QString &n) {
                    // A failing store must not stop the start of the program. The error is
                    // reported, this one secret stays empty, and loading goes on with the next
                    // key.
                    try {
                        AValue = ReadSecret(AIni, s, n).value_or(QString());
                    } catch (const Exception &e) {
                        AValue.clear();
                        ReportError(ASettings, e);
                    }
                },
                {},
                &AValue};
    }

    // The rectangle's four keys; SaveRect and the main window's bounds share them.
    static std::vector<TSettingKey> Rect(TStoredRect &ARect)
    {
        // Each side is optional by itself, so a section with just some of the four keys is still
        // usable: TStoredRect::Over fills the gaps.
        return {OptionalInteger(QStringLiteral("Left"), ARect.Left), OptionalInteger(QStringLiteral("Top"), ARect.Top),
                OptionalInteger(QStringLiteral("Width"), ARect.Width),
                OptionalInteger(QStringLiteral("Height"), ARect.Height)};
    }

    // A secret of a preferences key: the credential store keeps it under
    // "<section>\\<key>", the key holds only the reference. Raises ECredentialStore
    // (and leaves the key as it was) when the store cannot take it.
    static void WriteSecret(TPreferences &AIni, const QString &ASection, const QString &AKey, const QString &ASecret)
    {
        const QString key = SecretKey(ASection, AKey);
        // The store comes first. If it throws, the reference is not written, and the preferences
        // never point to a secret this call failed to keep.
        CredentialStore().Write(key, ASecret);
        AIni.WriteString(ASection, AKey, CredentialReference(key));
    }

    // Nothing when the key is missing or its stored secret is gone. A clear value left
    // by an older version (or set so by the installation) is returned as it is.
    static std::optional<QString> ReadSecret(const TPreferences &AIni, const QString &ASection, const QString &AKey)
    {
        // Tells a missing key from an empty one: a key that exists with an empty value returns an
        // empty text, not nothing.
        if (!AIni.ValueExists(ASection, AKey))
            return std::nullopt;
        const QString stored = AIni.ReadString(ASection, AKey, QString());
        // A reference leads to the store, whose answer is passed on as it is, including nothing
        // for a secret that is gone.
        if (const std::optional<QString> key = CredentialReferenceKey(stored))
            return CredentialStore().Read(*key);
        return stored;
    }

    static void DeleteSecret(TPreferences &AIni, const QString &ASection, const QString &AKey)
    {
        // The reference must be read before the key is deleted, since it holds the name of the
        // stored secret. Deleting the key next means the preferences are already clear of it if
        // the store throws. A clear value has no item in the store to remove.
        const QString stored = AIni.ReadString(ASection, AKey, QString());
        AIni.DeleteKey(ASection, AKey);
        if (const std::optional<QString> key = CredentialReferenceKey(stored))
            CredentialStore().Remove(*key);
    }

    // A secret read and written as WriteSecret keeps it; none removes it.
    static TSettingKey Secret(const QString &AName, std::optional<QString> &AValue)
    {
        // Unlike OptionalInteger, where none leaves the key alone, none here deletes both the key
        // and its stored secret. DeleteSessionData relies on this.
        return {AName,
                [&AValue](const TPreferences &AIni, const QString &s, const QString &n) {
                    AValue = ReadSecret(AIni, s, n);
                },
                [&AValue](TPreferences &AIni, const QString &s, const QString &n) {
                    if (AValue)
                        WriteSecret(AIni, s, n, *AValue);
                    else
                        DeleteSecret(AIni, s, n);
                },
                &AValue};
    }

    // The main window: its bounds come before "State", which is read only while they are stored.
    static std::vector<TSettingKey> Window(TMainWindowState &AWindow)
    {
        // Loading runs in list order, so Width has its value by the time State looks at it.
        std::vector<TSettingKey> keys = Rect(AWindow.Bounds);
        keys.push_back({QStringLiteral("State"),
                        [&AWindow](const TPreferences &AIni, const QString &s, const QString &n) {
                            // Without a stored width the window has no saved bounds, and a
                            // leftover "State" is ignored in favour of the default one.
                            AWindow.State = AWindow.Bounds.Width ? AIni.ReadInteger(s, n, TMainWindowState().State)
                                                                 : TMainWindowState().State;
                        },
                        [&AWindow](TPreferences &AIni, const QString &s, const QString &n) {
                            AIni.WriteInteger(s, n, AWindow.State);
                        },
                        &AWindow.State});
        keys.push_back(Bool(QStringLiteral("HideMenu"), AWindow.HideMenu, true));
        keys.push_back(Integer(QStringLiteral("MissedTutorsShownCount"), AWindow.MissedTutorsShownCount, 0));
        keys.push_back(Bool(QStringLiteral("ExtRep"), AWindow.ExtRep, false));
        keys.push_back(Integer(QStringLiteral("DrillCutShown"), AWindow.DrillCutShown, 0));
        return keys;
    }

    // The table points into AValues, so the caller must keep that object as long as the table.
    // Each call describes one connector; nothing is kept between calls.
    static TSettingSection Connector(const QString &ASection, TConnectorValues &AValues)
    {
        return {ASection,
                {Text(QStringLiteral("Last"), AValues.Last),
                 Integer(QStringLiteral("LastConnector"), AValues.LastConnector, -1),
                 Text(QStringLiteral("LastTemplate"), AValues.LastTemplate)}};
    }

    // A saved session's section: its record, a secret.
    static TSettingSection Session(const QString &ASection, std::optional<QString> &AData)
    {
        // The holder is the optional itself. Callers pass its address to SaveOne or Of to reach
        // the "Data" key.
        return {ASection, {Secret(QStringLiteral("Data"), AData)}};
    }

    // Works on its own copy of the key. Without Save the key is skipped by saving, and KeyNames
    // leaves it out when asked for saved keys.
    static TSettingKey ReadOnly(TSettingKey AKey)
    {
        AKey.Save = nullptr;
        return AKey;
    }

    static void Load(const TPreferences &AIni, const TSettingSection &ASection)
    {
        // The order of the list is the order of loading. Moving a key above one its default
        // depends on would give it a stale value.
        for (const TSettingKey &key : ASection.Keys)
            key.Load(AIni, ASection.Name, key.Name);
    }

    static void Save(TPreferences &AIni, const TSettingSection &ASection)
    {
        // Keys that are just read have an empty function here, and calling it would throw.
        for (const TSettingKey &key : ASection.Keys)
            if (key.Save)
                key.Save(AIni, ASection.Name, key.Name);
    }

    // Finds a key by the address it reads into, so callers need not repeat its name. The result
    // refers into ASection, which must outlive it.
    static const TSettingKey &Of(const TSettingSection &ASection, const void *AHolder)
    {
        for (const TSettingKey &key : ASection.Keys)
            if (key.Holder == AHolder)
                return key;
        // Reached when the caller passes the address of a value the table does not contain, which
        // is a mistake in the program and not in the file.
        throw Exception(QStringLiteral("The settings of section \"%1\" have no key of that value").arg(ASection.Name));
    }

    // Writes the one key of the section that reads into AHolder.
    static void SaveOne(TPreferences &AIni, const TSettingSection &ASection, const void *AHolder)
    {
        // Writing a single key matters because the other values of a freshly made table are just
        // defaults, and saving them all would overwrite what is stored.
        const TSettingKey &key = Of(ASection, AHolder);
        // Save is not tested here, so the chosen key must be a writable one.
        key.Save(AIni, ASection.Name, key.Name);
    }

    static void DeleteOne(TPreferences &AIni, const TSettingSection &ASection, const void *AHolder)
    {
        // Removes the key from the preferences but does not touch the credential store; a secret
        // goes through DeleteSecret.
        AIni.DeleteKey(ASection.Name, Of(ASection, AHolder).Name);
    }
};

// The sections with keys of their own. "Common" is read and written; "Installation" and
// "Limits" are only read. The language comes first: the holiday defaults depend on it.
void TSettings::BuildKeyTables()
{
    using K = TKeys;
    // Returns a function, so IsRussian() is asked while loading, when the language is known. Asked
    // at this point, it would see the language from before the load.
    const auto russianOr = [this](const QString &ARussian, const QString &AOther) {
        return [this, ARussian, AOther] { return IsRussian() ? ARussian : AOther; };
    };
    // The list order is the load order. "Language" must stay first, because the three russianOr
    // defaults further down depend on it.
    TSettingSection common{
        CommonSection,
        {
            {QStringLiteral("Language"),
             [this](const TPreferences &AIni, const QString &s, const QString &n) {
                 // Not a plain assignment: LoadLanguage also renames older spellings and sets the
                 // formats, the locale and the translation file.
                 LoadLanguage(AIni.ReadString(s, n, QString()));
             },
             [this](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteString(s, n, FLanguage); },
             &FLanguage},
            K::Float(QStringLiteral("ShareForOthers2"), ShareForOthers2, 0.01),
            K::Integer(QStringLiteral("ClustersNumber"), ClustersNumber, 17),
            K::Integer(QStringLiteral("ClustersNumberInTables"), ClustersNumberInTables, 50),
            K::Bool(QStringLiteral("OpenLastAutomatic"), OpenLastAutomatic, false),
            // Set by the main window when it closes.
            K::Integer(QStringLiteral("OpenedProjectsCount"), OpenedProjectsCount, 0),
            K::Bool(QStringLiteral("HideHints"), HideHints, false),
            K::WorkTime(QStringLiteral("StartWorkTime"), StartWorkTime, QStringLiteral("9.0")),
            K::WorkTime(QStringLiteral("EndWorkTime"), EndWorkTime, QStringLiteral("18.0")),
            K::Text(QStringLiteral("EveryYearHolidays"), EveryYearHolidays,
                    russianOr(RussianYearHolidays, OtherYearHolidays)),
            K::Text(QStringLiteral("AdditionalHolidays21"), AdditionalHolidays21,
                    russianOr(RussianAdditionalHolidays, QString())),
            K::Text(QStringLiteral("WeekHolidays"), WeekHolidays, QStringLiteral("1,7")),
            K::Text(QStringLiteral("AddWorkDays21"), AddWorkDays21, russianOr(RussianAddWorkDays, QString())),
            K::Bool(QStringLiteral("ContexMenuEnabled"), FContexMenuEnabled, false),
            K::Bool(QStringLiteral("ShowTutorials"), FShowTutorials, true),
            K::Bool(QStringLiteral("IsAutoUpdateDashboard"), FIsAutoUpdateDashboard, false),
            K::Bool(QStringLiteral("IsDashboardRotation"), FIsDashboardRotation, false),
            K::Bool(QStringLiteral("LoadDescriptions"), FLoadDescriptions, false),
            K::Bool(QStringLiteral("ListsB24Reload"), FListsB24Reload, false),
            K::Bool(QStringLiteral("MinusHourUpdateB24"), FMinusHourUpdateB24, false),
            K::Bool(QStringLiteral("IsFullUpdate"), IsFullUpdate, false),
            K::Bool(QStringLiteral("MaxSpeedCRM"), FMaxSpeedCRM, true),
            K::Delay(QStringLiteral("DelayDashboarType"), FDelayDashboarType, TDelayDashBoard::H1),
            K::Delay(QStringLiteral("DashBoardRotationPeriod"), FDashBoardRotationPeriod, TDelayDashBoard::S10),
            K::Text(QStringLiteral("SpreadSheetID"), FSpreadSheetID),
            K::Text(QStringLiteral("Host"), FHost),
            K::Integer(QStringLiteral("Port"), FPort, 465),
            K::Text(QStringLiteral("EMail"), FEMail),
            // Only a reference: the password itself is in the credential store.
            {PasswordKey, [this](const TPreferences &, const QString &, const QString &) { LoadPassword(); },
             [this](TPreferences &, const QString &, const QString &) { SavePassword(); }, &FPassword},
            K::Bool(QStringLiteral("PassThrough"), FPassThrough, false),
            K::Text(QStringLiteral("CachePath"), FCachePath),
            K::Text(QStringLiteral("DebugLogFile"), FDebugLogFile,
                    QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Talvex/Debug.log")),
        }};
    // The window keys live in the same section as the rest. SaveMainWindow builds the same keys
    // again over FMainWindow to write them by themselves.
    for (TSettingKey &key : K::Window(FMainWindow))
        common.Keys.push_back(std::move(key));
    // The analysis frame's layout.
    const TFrameLayoutSizes layout;
    common.Keys.push_back(
        K::Float(QStringLiteral("PropertiesWidth"), FFrameLayout.PropertiesWidth, layout.PropertiesWidth));
    common.Keys.push_back(K::Float(QStringLiteral("PanelHeight"), FFrameLayout.PanelHeight, layout.PanelHeight));
    common.Keys.push_back(K::Float(QStringLiteral("RateWidth"), FFrameLayout.RateWidth, layout.RateWidth));
    common.Keys.push_back(K::Integer(QStringLiteral("RateIndex"), FFrameLayout.RateIndex, layout.RateIndex));

    // The values made from others follow them.
    TInstallationValues &values = InstallationValues();
    // A fresh object supplies the defaults. The global one cannot, since loading overwrites it and
    // a second load would take old values for defaults.
    const TInstallationValues defaults;
    TCrmSignInValues &crm = CrmSignInValues();
    const TCrmSignInValues crmDefaults;
    const auto https = [&values](const QString &APath) {
        return [&values, APath] { return QStringLiteral("https://") + values.HelpSite + APath; };
    };
    // None of these keys has a Save function, so the program leaves the section as installed.
    // MakerSite and the two video pages borrow values loaded above them, and their order must be
    // kept.
    TSettingSection installation{
        InstallationSection,
        {
            K::ReadOnly(K::Text(QStringLiteral("AppDisplayName"), values.AppDisplayName, defaults.AppDisplayName)),
            K::ReadOnly(K::Text(QStringLiteral("SupportEmail"), values.SupportEmail, defaults.SupportEmail)),
            K::ReadOnly(K::Text(QStringLiteral("HelpSite"), values.HelpSite, defaults.HelpSite)),
            K::ReadOnly(K::Text(QStringLiteral("VideoChannel"), values.VideoChannel, defaults.VideoChannel)),
            K::ReadOnly(K::Text(QStringLiteral("EmbeddedFirebirdPassword"), values.EmbeddedFirebirdPassword,
                                defaults.EmbeddedFirebirdPassword)),
            K::ReadOnly(K::Text(QStringLiteral("MakerSite"), values.MakerSite, [&values] { return values.HelpSite; })),
            K::ReadOnly(K::Text(QStringLiteral("WhatsNewPage"), values.WhatsNewPage, https("/help/whats-new/"))),
            K::ReadOnly(K::Text(QStringLiteral("WhatsNewPageRu"), values.WhatsNewPageRu, https("/ru/help/whats-new/"))),
            K::ReadOnly(K::Text(QStringLiteral("VideoTutorialsPage"), values.VideoTutorialsPage,
                                [&values] { return values.VideoChannel; })),
            K::ReadOnly(K::Text(QStringLiteral("VideoTutorialsPageRu"), values.VideoTutorialsPageRu,
                                [&values] { return values.VideoChannel; })),
            K::ReadOnly(K::Text(QStringLiteral("GoogleClientId"), values.GoogleClientId, defaults.GoogleClientId)),
            K::InstalledSecret(this, QStringLiteral("GoogleClientSecret"), values.GoogleClientSecret),
            K::ReadOnly(
                K::Text(QStringLiteral("GoogleAccountsHost"), values.GoogleAccountsHost, defaults.GoogleAccountsHost)),
            K::ReadOnly(K::Text(QStringLiteral("GoogleTokenHost"), values.GoogleTokenHost, defaults.GoogleTokenHost)),
            K::ReadOnly(
                K::Text(QStringLiteral("GoogleSheetsHost"), values.GoogleSheetsHost, defaults.GoogleSheetsHost)),
            K::ReadOnly(K::Text(QStringLiteral("GoogleDocsHost"), values.GoogleDocsHost, defaults.GoogleDocsHost)),
            K::ReadOnly(
                K::Integer(QStringLiteral("OAuthRedirectPort"), values.OAuthRedirectPort, defaults.OAuthRedirectPort)),
            K::ReadOnly(K::Text(QStringLiteral("Bitrix24TokenEndpoint"), values.Bitrix24TokenEndpoint,
                                defaults.Bitrix24TokenEndpoint)),
            K::ReadOnly(K::Integer(QStringLiteral("Bitrix24RedirectPort"), values.Bitrix24RedirectPort,
                                   defaults.Bitrix24RedirectPort)),
            K::ReadOnly(K::Text(QStringLiteral("AmoCrmDefaultDomain"), values.AmoCrmDefaultDomain,
                                defaults.AmoCrmDefaultDomain)),
            K::ReadOnly(K::Text(QStringLiteral("AmoCrmAccountDomains"), values.AmoCrmAccountDomains,
                                defaults.AmoCrmAccountDomains)),
            K::ReadOnly(K::Text(QStringLiteral("AmoCrmClientId"), crm.AmoCrmClientId, crmDefaults.AmoCrmClientId)),
            K::InstalledSecret(this, QStringLiteral("AmoCrmClientSecret"), crm.AmoCrmClientSecret),
            K::ReadOnly(K::Text(QStringLiteral("AmoCrmAuthorizationPage"), crm.AmoCrmAuthorizationPage,
                                crmDefaults.AmoCrmAuthorizationPage)),
            K::ReadOnly(
                K::Text(QStringLiteral("AmoCrmRedirectPage"), crm.AmoCrmRedirectPage, crmDefaults.AmoCrmRedirectPage)),
            K::ReadOnly(K::Integer(QStringLiteral("AmoCrmRedirectPort"), crm.AmoCrmRedirectPort,
                                   crmDefaults.AmoCrmRedirectPort)),
            K::ReadOnly(
                K::Text(QStringLiteral("GettingStartedPage"), crm.GettingStartedPage, https("/help/getting-started/"))),
            K::ReadOnly(K::Text(QStringLiteral("GettingStartedPageRu"), crm.GettingStartedPageRu,
                                https("/ru/help/getting-started/"))),
        }};
    // The key counts from 0 and the page from 1: "Bitrix24ConnectorPage0" defaults to the page
    // ending in "bitrix24-connector-1/".
    for (int i = 0; i < int(crm.Bitrix24ConnectorPages.size()); ++i)
        installation.Keys.push_back(
            K::ReadOnly(K::Text(QStringLiteral("Bitrix24ConnectorPage%1").arg(i), crm.Bitrix24ConnectorPages[i],
                                https(QStringLiteral("/help/bitrix24-connector-%1/").arg(i + 1)))));
    for (int i = 0; i < int(crm.Bitrix24ConnectorPagesRu.size()); ++i)
        installation.Keys.push_back(
            K::ReadOnly(K::Text(QStringLiteral("Bitrix24ConnectorPageRu%1").arg(i), crm.Bitrix24ConnectorPagesRu[i],
                                https(QStringLiteral("/ru/help/bitrix24-connector-%1/").arg(i + 1)))));
    // Ids and secrets belong together by index. The loop runs over the ids alone, so the array of
    // secrets must be at least as long.
    for (int i = 0; i < int(values.Bitrix24ClientIds.size()); ++i) {
        installation.Keys.push_back(
            K::ReadOnly(K::Text(QStringLiteral("Bitrix24ClientId%1").arg(i), values.Bitrix24ClientIds[i], QString())));
        // Only a reference in the file; the secret itself is in the credential store.
        installation.Keys.push_back(
            K::InstalledSecret(this, QStringLiteral("Bitrix24ClientSecret%1").arg(i), values.Bitrix24ClientSecrets[i]));
    }

    TReadLimits &limits = ReadLimits();
    // Untouched defaults, for the same reason as in the installation section: the global limits
    // change when they are loaded.
    const TReadLimits limitDefaults;
    TSettingSection limitKeys{
        LimitsSection,
        {
            K::Megabytes(TReadLimits::QueryValueKey, limits.QueryValueBytes, limitDefaults.QueryValueBytes),
            K::Megabytes(TReadLimits::QueryResultKey, limits.QueryResultBytes, limitDefaults.QueryResultBytes),
            {TReadLimits::JsonModelKey,
             [](const TPreferences &AIni, const QString &s, const QString &n) {
                 // This limit is no field of TReadLimits, so it is read into a local through a key
                 // made on the spot. The number is then stored together with the text that names
                 // the setting.
                 qint64 bytes = 0;
                 K::Megabytes(n, bytes, TJsonModelLimit().Bytes).Load(AIni, s, n);
                 JsonModelLimit() = {bytes, TReadLimits::SettingText(n)};
             },
             {}},
            K::Megabytes(TReadLimits::AnalysisMemoryKey, limits.AnalysisMemoryBytes, limitDefaults.AnalysisMemoryBytes),
        }};

    // The developer self-test's accounts: read, never written.
    TSelfTestAccounts &accounts = SelfTestAccounts();
    // The field names double as key names. The API key is read as a secret; the others are plain
    // texts with an empty default.
    TSettingSection selfTest{TSelfTestAccounts::Section,
                             {
                                 K::ReadOnly(K::Text(QStringLiteral("AmoCrmPortal"), accounts.AmoCrmPortal)),
                                 K::ReadOnly(K::Text(QStringLiteral("AmoCrmLogin"), accounts.AmoCrmLogin)),
                                 K::InstalledSecret(this, QStringLiteral("AmoCrmApiKey"), accounts.AmoCrmApiKey),
                                 K::ReadOnly(K::Text(QStringLiteral("Bitrix24Portal"), accounts.Bitrix24Portal)),
                             }};

    // The order here is the order of loading and of SectionNames(). Of these four tables just the
    // common one has keys with a Save function, so a full save leaves the other three sections as
    // they are.
    FKeyTables = std::make_unique<std::vector<TSettingSection>>();
    FKeyTables->push_back(std::move(installation));
    FKeyTables->push_back(std::move(limitKeys));
    FKeyTables->push_back(std::move(selfTest));
    FKeyTables->push_back(std::move(common));
}

TSelfTestAccounts &SelfTestAccounts()
{
    // Shared by the key table, which fills it, and the self-test, which reads it. All texts are
    // empty before the settings load.
    static TSelfTestAccounts accounts;
    return accounts;
}

const TSettingSection *TSettings::KeyTable(const QString &ASection) const
{
    // The name must match exactly. The pointer leads into FKeyTables and stays valid as long as
    // the tables are not built again; an unknown section gives null.
    for (const TSettingSection &section : *FKeyTables)
        if (section.Name == ASection)
            return &section;
    return nullptr;
}

QStringList TSettings::SectionNames() const
{
    QStringList names;
    for (const TSettingSection &section : *FKeyTables)
        names << section.Name;
    // Connector and session sections have no fixed names, so one form stands for each kind.
    // KeyNames accepts these forms as well as real section names.
    return names << ConnectorSectionForm << SessionSectionForm;
}

QStringList TSettings::KeyNames(const QString &ASection, bool ASavedOnly) const
{
    // The tables of the sections read when asked, over values of nothing.
    TConnectorValues connector;
    // The tables below refer to these locals, which is fine here because just the names are read
    // and no key is loaded or saved.
    std::optional<QString> data;
    std::optional<TSettingSection> asked;
    const int depth = ASection == ConnectorSectionForm ? 1
        : ASection == SessionSectionForm               ? 2
                                                       : SessionsDepth(ASection);
    if (depth == 1)
        asked = TKeys::Connector(ASection, connector);
    else if (depth == 2)
        asked = TKeys::Session(ASection, data);
    // A section that is neither of a session kind nor in the tables leaves this null, and the
    // result is an empty list.
    const TSettingSection *section = asked ? &*asked : KeyTable(ASection);
    QStringList names;
    if (section)
        for (const TSettingKey &key : section->Keys)
            if (!ASavedOnly || key.Save)
                names << key.Name;
    return names;
}

void TSettings::LoadKeyTables()
{
    // Later tables may rely on earlier ones, and within a table later keys on earlier keys.
    for (const TSettingSection &section : *FKeyTables)
        TKeys::Load(*FIni, section);
}

void TSettings::SaveKeyTables()
{
    // A failing mail password does not break this loop: SavePassword notes it, and Save raises it
    // at the end.
    for (const TSettingSection &section : *FKeyTables)
        TKeys::Save(*FIni, section);
}

void TSettings::SaveMainWindow()
{
    // Writes the window's keys alone, so other changes in the common section wait for a full save.
    // No secret is among them, hence no credential failure to raise.
    TKeys::Save(*FIni, {CommonSection, TKeys::Window(FMainWindow)});
    FIni->UpdateFile();
}

// --- The sections read and written when asked ---

QString TSettings::ConnectorSection(const QString &ASystem)
{
    // The form SessionsDepth counts as 1. A system name containing a backslash would add a part
    // and be taken for a session or for nothing.
    return SessionsSection + u'\\' + ASystem;
}

QString TSettings::SessionSection(const QString &ASystem, const QString &ASession)
{
    // One part deeper than the connector, so the sessions of a connector are its subsections,
    // which is how SessionNames finds them.
    return ConnectorSection(ASystem) + u'\\' + ASession;
}

QString TSettings::LastSession(const QString &AConnectorSection) const
{
    // Loads all three keys to return one. A section that does not exist gives the defaults, here
    // an empty name.
    TConnectorValues values;
    TKeys::Load(*FIni, TKeys::Connector(AConnectorSection, values));
    return values.Last;
}

void TSettings::SetLastSession(const QString &AConnectorSection, const QString &ASession)
{
    TConnectorValues values;
    values.Last = ASession;
    // Just this key is written; the other two members are still at their defaults and must not
    // reach the store. UpdateFile is not called by these setters, unlike by SaveMainWindow.
    TKeys::SaveOne(*FIni, TKeys::Connector(AConnectorSection, values), &values.Last);
}

int TSettings::LastConnector(const QString &AConnectorSection) const
{
    TConnectorValues values;
    TKeys::Load(*FIni, TKeys::Connector(AConnectorSection, values));
    // -1 when the section or the key is missing.
    return values.LastConnector;
}

void TSettings::SetLastConnector(const QString &AConnectorSection, int AConnector)
{
    TConnectorValues values;
    values.LastConnector = AConnector;
    TKeys::SaveOne(*FIni, TKeys::Connector(AConnectorSection, values), &values.LastConnector);
}

QString TSettings::LastTemplate(const QString &AConnectorSection) const
{
    TConnectorValues values;
    TKeys::Load(*FIni, TKeys::Connector(AConnectorSection, values));
    return values.LastTemplate;
}

void TSettings::SetLastTemplate(const QString &AConnectorSection, const QString &AFileName)
{
    TConnectorValues values;
    values.LastTemplate = AFileName;
    const TSettingSection table = TKeys::Connector(AConnectorSection, values);
    // An empty name deletes the key. Reading it later gives the empty default again, so both
    // directions agree.
    if (AFileName.isEmpty())
        TKeys::DeleteOne(*FIni, table, &values.LastTemplate);
    else
        TKeys::SaveOne(*FIni, table, &values.LastTemplate);
}

std::optional<QStringList> TSettings::SessionNames(const QString &AConnectorSection) const
{
    // No section and a section without sessions are different answers: the first gives nothing,
    // the second an empty list.
    if (!FIni->SectionExists(AConnectorSection))
        return std::nullopt;
    return FIni->ReadSubSections(AConnectorSection);
}

void TSettings::WriteSessionData(const QString &ASessionSection, const QString &AData)
{
    // The data goes through the Secret key: the text itself lands in the credential store, the
    // section keeps a reference. A store that fails throws to the caller, and the section stays
    // unchanged.
    std::optional<QString> data = AData;
    TKeys::SaveOne(*FIni, TKeys::Session(ASessionSection, data), &data);
}

std::optional<QString> TSettings::ReadSessionData(const QString &ASessionSection)
{
    std::optional<QString> data;
    const TSettingSection table = TKeys::Session(ASessionSection, data);
    // Takes the key's name from the table, so it is spelled in one place. The reference points
    // into the table, which therefore has a name and lives to the end of the method.
    const QString &name = TKeys::Of(table, &data).Name;
    if (!FIni->ValueExists(ASessionSection, name))
        return std::nullopt;
    const QString stored = FIni->ReadString(ASessionSection, name, QString());
    // The normal case. The result is still nothing when the reference is there but the store no
    // longer has the secret.
    if (CredentialReferenceKey(stored))
        return TKeys::ReadSecret(*FIni, ASessionSection, name);
    // A record an older version kept in the clear moves into the store; if the store
    // cannot take it, it leaves the preferences all the same.
    try {
        TKeys::WriteSecret(*FIni, ASessionSection, name, stored);
    } catch (const ECredentialStore &e) {
        // The caller still gets the record this time, through the return below. With the key
        // deleted, the next call finds nothing and the user has to sign in again.
        FIni->DeleteKey(ASessionSection, name);
        AppLog().Warn(QStringLiteral("The saved session of \"%1\" was removed from the preferences: %2")
                          .arg(ASessionSection, e.Message()));
    }
    return stored;
}

void TSettings::DeleteSessionData(const QString &ASessionSection)
{
    // An empty optional makes the Secret key delete both the preferences entry and the stored
    // item.
    std::optional<QString> data;
    TKeys::SaveOne(*FIni, TKeys::Session(ASessionSection, data), &data);
}

std::optional<QStringList> TSettings::ReadList(const QString &ASection) const
{
    if (!FIni->SectionExists(ASection))
        return std::nullopt;
    QList<QPair<QString, QString>> entries = FIni->ReadSectionValues(ASection);
    // The store may list "10" before "2".
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        // Numbers go before other names, and numbers compare by value: "10", "x", "2" become "2",
        // "10", "x".
        bool aNumber = false, bNumber = false;
        const int x = a.first.toInt(&aNumber), y = b.first.toInt(&bNumber);
        if (aNumber != bNumber)
            return aNumber;
        // Two names that are no numbers count as equal, and the stable sort then keeps them in the
        // order the store gave.
        return aNumber ? x < y : false;
    });
    QStringList values;
    for (const auto &entry : std::as_const(entries))
        values << entry.second;
    return values;
}

void TSettings::WriteList(const QString &ASection, const QStringList &AValues)
{
    // Old entries must go first. Writing three values over five would otherwise leave the keys 3
    // and 4 behind, and ReadList would return them as part of the list.
    if (FIni->SectionExists(ASection))
        FIni->EraseSection(ASection);
    for (qsizetype i = 0; i < AValues.size(); ++i)
        FIni->WriteString(ASection, QString::number(i), AValues[i]);
}

// The stored name, or the locale's language; an older name becomes the table's name,
// which also gives the formats.
void TSettings::LoadLanguage(QString ALanguage)
{
    // An empty text covers the first start, when the key does not exist yet.
    if (ALanguage.isEmpty())
        ALanguage = DefaultLanguageName();
    for (const TLanguageRow &row : kLanguages)
        for (const char16_t *older : row.OlderNames)
            if (older && ALanguage == QStringView(older)) {
                ALanguage = QString::fromUtf16(row.Name);
                // Leaves just the inner loop. The remaining rows are still compared, but with the
                // new name, and no older name equals a current one because the older ones are all
                // in lower case.
                break;
            }
    for (const TLanguageRow &row : kLanguages)
        if (ALanguage == QStringView(row.Name)) {
            // Runs for the first row of that name. A language without a row keeps the formats set
            // earlier.
            FFormatSet = TFormatSettings::Create(QString::fromUtf16(row.LocaleCode));
            break;
        }
    // Comes before the next lines because IsRussian() and the file name both look at FLanguage.
    SetLanguage(ALanguage);
    // Two locales are enough here: Ukrainian and Kazakh count as "ru", all other languages as
    // "en".
    FLocale = IsRussian() ? QStringLiteral("ru") : QStringLiteral("en");
    FTranslatePath = TranslationsFolder();
    FTranslateFile = TranslationFileName(FLanguage);
}

// --- The mail password ---

void TSettings::LoadPassword()
{
    const QString stored = FIni->ReadString(CommonSection, PasswordKey, QString());
    // Three fields work together: FPassword is what the program uses, FLoadedPassword what the
    // store is known to hold, and the reference what the preferences keep. SavePassword compares
    // the first two.
    FPassword.clear();
    FLoadedPassword.reset();
    FLoadedPasswordReference.clear();
    const std::optional<QString> key = CredentialReferenceKey(stored);
    if (!key) {
        // Clear text of an older version: Save moves it into the store.
        FPassword = stored;
        // FLoadedPassword is left unset and the reference empty, so the next SavePassword cannot
        // take its shortcut for an unchanged password.
        return;
    }
    // Kept before the store is asked, so that it survives a failing read.
    FLoadedPasswordReference = stored;
    try {
        // An item missing in the store gives an empty password, not an error.
        FPassword = CredentialStore().Read(*key).value_or(QString());
    } catch (const Exception &e) {
        // The reference stays as it is until the user sets a new password.
        ReportError(this, e);
    }
    // Set after a failed read too. Both passwords are then empty and equal, so SavePassword writes
    // the old reference back instead of deleting the secret as if the user had cleared it.
    FLoadedPassword = FPassword;
}

void TSettings::SavePassword()
{
    const QString &name = PasswordKey;
    const QString key = SecretKey(CommonSection, name);
    // Nothing changed since loading or the last successful save, so the store is left alone and
    // the reference is written as it was. An unset FLoadedPassword equals no password, not even an
    // empty one.
    if (!FLoadedPasswordReference.isEmpty() && FLoadedPassword == FPassword) {
        FIni->WriteString(CommonSection, name, FLoadedPasswordReference);
        return;
    }
    // The user cleared the password: both the reference and the stored item go. The case of a
    // password that merely could not be read was caught above.
    if (FPassword.isEmpty()) {
        FIni->DeleteKey(CommonSection, name);
        try {
            CredentialStore().Remove(key);
        } catch (const Exception &) {
            // A leftover item in the keyring is no secret in the clear.
        }
        FLoadedPassword = QString();
        FLoadedPasswordReference.clear();
        return;
    }
    try {
        // The store comes before the reference, as in WriteSecret.
        CredentialStore().Write(key, FPassword);
    } catch (const Exception &e) {
        // Never the clear text, not even the one an older version left.
        FIni->DeleteKey(CommonSection, name);
        // Forgetting both makes the next save try the store again, since the shortcut needs a
        // reference. FPassword itself stays, so the password works until the program ends.
        FLoadedPassword.reset();
        FLoadedPasswordReference.clear();
        // Noted and not thrown, because this runs in the middle of SaveKeyTables and the keys
        // after it still have to be written.
        NoteCredentialFailure(QStringLiteral("The mail password was not saved: %1").arg(e.Message()));
        return;
    }
    // Remembered after the store has accepted the password, so a following save without a change
    // takes the shortcut.
    FLoadedPasswordReference = CredentialReference(key);
    FLoadedPassword = FPassword;
    FIni->WriteString(CommonSection, name, FLoadedPasswordReference);
}

void TSettings::RaiseCredentialFailure()
{
    if (FCredentialFailure.isEmpty())
        return;
    // Copied and cleared before the throw, so a message is raised once and does not come back with
    // a later save.
    const QString message = FCredentialFailure;
    FCredentialFailure.clear();
    throw ECredentialStore(message);
}

void TSettings::NoteCredentialFailure(const QString &AMessage)
{
    // One save can fail for the mail password and for several recent documents; each gets its own
    // line in the single exception.
    if (!FCredentialFailure.isEmpty())
        FCredentialFailure += u'\n';
    FCredentialFailure += AMessage;
}

// --- Recent documents ---

void TSettings::LoadRecentDocs()
{
    // A missing section means the list has not been saved yet, so it is filled with example
    // documents.
    if (!FIni->SectionExists(RecentDocsSection)) {
        const QString examples = GetUserDocumentsProgramPath() + QStringLiteral("Examples/");
        ExamplesFolder = examples + QStringLiteral("en");
        // Writes to the preferences and not to the list. The loop below reads the entries back
        // like any others, so an example whose file does not exist is dropped there.
        const auto seed = [this](const QString &AKey, const QString &AFileName) {
            FIni->WriteString(RecentDocsSection, AKey, TVexoDoc::Create(ExamplesFolder + u'/' + AFileName).ToString());
        };
        seed(QStringLiteral("0"), QStringLiteral("Deals.qrd"));
        seed(QStringLiteral("1"), QStringLiteral("CustomRatios.xls"));
        seed(QStringLiteral("2"), QStringLiteral("CustomRatiosFilters.qrd"));
        if (IsRussian()) {
            // The Russian family gets its examples in addition to the English ones, and
            // ExamplesFolder stays at the "ru" folder afterwards.
            ExamplesFolder = examples + QStringLiteral("ru");
            seed(QStringLiteral("3"), QStringLiteral("Sales_ru.xls"));
            seed(QStringLiteral("4"), QStringLiteral("Deals.qrd"));
        }
    }

    // Removed one by one from the end, so listeners hear of each entry and no others have to move.
    while (!FRecentDocs.isEmpty())
        ListDelete(int(FRecentDocs.size()) - 1);
    // Both describe the list being replaced. The keys are collected again below, the secrets as
    // connect strings are resolved.
    FLoadedSecrets.clear();
    FLoadedSecretKeys.clear();
    for (const auto &[key, value] : FIni->ReadSectionValues(RecentDocsSection)) {
        TVexoDoc doc;
        try {
            doc.FromString(value);
        } catch (const EConvertError &) {
            // Only this object writes the section; a damaged value is dropped, not fatal.
            continue;
        }
        // A first pass that just collects references; the returned text is ignored. It stands
        // before the file test on purpose: an entry dropped because its file is gone has its key
        // noted here, and the next SaveRecentDocs then removes the orphaned secret from the store.
        if (HasConnectString(doc.DocType))
            ReplaceConnectSecrets(doc.ConnectString, [this](const QString &, const QString &ARaw) {
                if (const auto ref = CredentialReferenceKey(ARaw.trimmed()))
                    FLoadedSecretKeys.insert(*ref);
                return std::optional<QString>();
            });
        // Applies to database entries as well: without an existing file behind FullName an entry
        // does not enter the list.
        if (doc.FullName.isEmpty() || !QFileInfo(doc.FullName).isFile())
            continue;
        // Done just for entries that stay, so the store is not asked for passwords nobody will
        // use.
        if (HasConnectString(doc.DocType))
            doc.ConnectString = ResolveConnectString(doc.ConnectString);
        ListInsert(int(FRecentDocs.size()), doc);
    }
}

void TSettings::SaveRecentDocs()
{
    // Entries are numbered by position, so a shorter list would leave old numbers behind.
    if (FIni->SectionExists(RecentDocsSection))
        FIni->EraseSection(RecentDocsSection);
    // Collects the store keys the saved entries refer to; what was loaded and is not among them
    // can go.
    QSet<QString> usedKeys;
    for (qsizetype i = 0; i < FRecentDocs.size(); ++i) {
        // Works on a copy. The list in memory keeps the readable passwords, which the program
        // needs to connect, and just the copy gets references.
        TVexoDoc stored = FRecentDocs[i];
        if (HasConnectString(stored.DocType))
            stored.ConnectString = HideConnectString(stored, usedKeys);
        FIni->WriteString(RecentDocsSection, QString::number(i), stored.ToString());
    }
    // Runs after all entries are written, because a key dropped by one entry may still be used by
    // another.
    for (const QString &key : std::as_const(FLoadedSecretKeys))
        if (!usedKeys.contains(key)) {
            try {
                CredentialStore().Remove(key);
            } catch (const Exception &) {
                // A leftover item in the keyring is no secret in the clear.
            }
            // Otherwise StoreSecret would believe the item still exists and skip writing it when
            // the same entry returns.
            FLoadedSecrets.remove(key);
        }
    // The starting point for the next save, which compares against what this one used.
    FLoadedSecretKeys = usedKeys;
}

QString TSettings::ResolveConnectString(const QString &AConnectString)
{
    return ReplaceConnectSecrets(AConnectString,
                                 [this](const QString &, const QString &ARaw) -> std::optional<QString> {
                                     const std::optional<QString> key = CredentialReferenceKey(ARaw.trimmed());
                                     // Nothing leaves this part of the text as it is. A password
                                     // an older version kept in the clear stays readable here and
                                     // moves to the store with the next save.
                                     if (!key)
                                         return std::nullopt;
                                     try {
                                         const QString secret = CredentialStore().Read(*key).value_or(QString());
                                         // Remembered so that StoreSecret can skip writing an
                                         // unchanged secret back.
                                         FLoadedSecrets.insert(*key, secret);
                                         return secret;
                                     } catch (const Exception &e) {
                                         // The reference stays, so saving keeps the link to the stored secret.
                                         ReportError(this, e);
                                         return std::nullopt;
                                     }
                                 });
}

QString TSettings::HideConnectString(const TVexoDoc &ADoc, QSet<QString> &AUsedKeys)
{
    const QString &text = ADoc.ConnectString;
    // Two passes over the text. The first blanks the passwords, which gives the entry a name
    // independent of them; the second stores each password and puts a reference in its place.
    bool hasSecret = false;
    const QString blanked =
        ReplaceConnectSecrets(text, [&](const QString &, const QString &ARaw) -> std::optional<QString> {
            if (const auto key = CredentialReferenceKey(ARaw.trimmed())) {
                // A reference still in the text is one that could not be resolved on load.
                // Counting it as used stops SaveRecentDocs from removing its secret.
                AUsedKeys.insert(*key);
                return std::nullopt;
            }
            hasSecret = true;
            return QString();
        });
    // All secrets are references already, or there are none.
    if (!hasSecret)
        return text;

    // Named after the entry without its secrets: stable while the entry moves in the list.
    const QByteArray digest =
        QCryptographicHash::hash((blanked + u'\n' + ADoc.SQL).toUtf8(), QCryptographicHash::Sha1).toHex();
    // The hash serves as a name, not as protection. A changed password gives the same name, so the
    // item in the store is overwritten and no second one appears.
    const QString base = SecretKey(RecentDocsSection, QString::fromLatin1(digest));
    // Numbers the passwords within one connect string: the first is stored under the base name
    // followed by "\0", the next by "\1". References passed over do not take a number.
    int n = 0;
    return ReplaceConnectSecrets(text, [&](const QString &, const QString &ARaw) -> std::optional<QString> {
        if (CredentialReferenceKey(ARaw.trimmed()))
            return std::nullopt;
        const QString key = base + u'\\' + QString::number(n++);
        try {
            // The key counts as used after the store has taken the secret; a throw skips that
            // line.
            StoreSecret(key, ARaw);
            AUsedKeys.insert(key);
            return CredentialReference(key);
        } catch (const Exception &e) {
            // Never the clear text: the entry keeps an empty password.
            NoteCredentialFailure(QStringLiteral("The password of the recent document \"%1\" was not saved: %2")
                                      .arg(DocDisplayName(ADoc), e.Message()));
            return QString();
        }
    });
}

void TSettings::StoreSecret(const QString &AKey, const QString &ASecret)
{
    const auto known = FLoadedSecrets.constFind(AKey);
    // The list is saved often and passwords seldom change, so an unchanged one costs no call to
    // the keyring.
    if (known != FLoadedSecrets.constEnd() && *known == ASecret)
        return;
    CredentialStore().Write(AKey, ASecret);
    // Reached when Write has not thrown, so this map holds just what the store has.
    FLoadedSecrets.insert(AKey, ASecret);
}

void TSettings::AddRecentDocument(const TVexoDoc &ADoc)
{
    // Inserting before looking for a duplicate puts the new entry at index 0, where the search,
    // starting at 1, does not see it. Opening a known document thus moves it to the top.
    ListInsert(0, ADoc);
    FindRecentDuplicate(ADoc);
    // With a duplicate removed the length is unchanged. Otherwise a full list is one too long, and
    // index MaxRecentDocs is its last, oldest entry.
    if (FRecentDocs.size() > MaxRecentDocs)
        ListDelete(MaxRecentDocs);
    // Sent once, after insertion, duplicate and limit are settled, so the listener sees the
    // finished list.
    DoChangeDocList();
}

void TSettings::AddRecentDocument(const QString &AFileName)
{
    AddRecentDocument(TVexoDoc::Create(AFileName));
}

void TSettings::DeleteRecentDocument(int AIndex)
{
    // Checked before anything changes, so a wrong index leaves the list and its listeners alone.
    if (AIndex < 0 || AIndex >= FRecentDocs.size())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    ListDelete(AIndex);
    DoChangeDocList();
}

void TSettings::RecentDocsList(const TRecentDocProc &ACallBackProc) const
{
    if (!ACallBackProc)
        return;
    // The entries are passed straight from the list, so the callback must not add or delete recent
    // documents while this runs.
    for (qsizetype i = 0; i < FRecentDocs.size(); ++i)
        ACallBackProc(int(i), FRecentDocs[i]);
}

void TSettings::FindRecentDuplicate(const TVexoDoc &ADoc)
{
    // Entries count as the same when type and displayed name agree; connect string and query are
    // not compared directly.
    const QString name = DocDisplayName(ADoc);
    for (qsizetype i = 1; i < FRecentDocs.size(); ++i)
        if (FRecentDocs[i].DocType == ADoc.DocType && DocDisplayName(FRecentDocs[i]) == name) {
            ListDelete(int(i));
            // One removal is enough, as each addition removes its own double. Going on after the
            // deletion would also skip an entry, because the following ones have moved up.
            return;
        }
}

void TSettings::ListInsert(int AIndex, const TVexoDoc &ADoc)
{
    FRecentDocs.insert(AIndex, ADoc);
    // Sent after the insertion, so the list the listener receives already contains the entry.
    Notify(ADoc, TCollectionNotification::cnAdded);
}

void TSettings::ListDelete(int AIndex)
{
    // Taken out as a copy, since the listener still needs the entry when the list no longer has
    // it.
    const TVexoDoc item = FRecentDocs.takeAt(AIndex);
    Notify(item, TCollectionNotification::cnRemoved);
}

void TSettings::Notify(const TVexoDoc &AItem, TCollectionNotification AAction) const
{
    if (FOnNotifyRecentDoc)
        FOnNotifyRecentDoc(FRecentDocs, AItem, AAction);
}

void TSettings::DoChangeDocList()
{
    if (FOnChangeDocList)
        FOnChangeDocList(FRecentDocs);
}

// --- Language ---

void TSettings::SetLanguage(const QString &AValue)
{
    // Changes the name and the translator just now. The formats, the locale and the translation
    // file are set by LoadLanguage and do not follow a call made from elsewhere.
    FLanguage = AValue;
    if (FTranslate)
        FTranslate->SetLanguage(AValue);
}

bool TSettings::IsLangBelong(const QStringList &ALangs) const
{
    // Upper and lower case do not matter here, unlike in IsRussianOnly and InitialDir.
    return ALangs.contains(FLanguage, Qt::CaseInsensitive);
}

bool TSettings::IsRussian() const
{
    return IsLangBelong(RussianFamily);
}

bool TSettings::IsRussianOnly() const
{
    // Excludes Ukrainian and Kazakh, which IsRussian() includes, and also accepts the language's
    // own spelling of its name.
    return FLanguage == QStringLiteral("Русский") || FLanguage == QStringLiteral("Russian");
}

void TSettings::GetLanguages(const TLanguageProc &ACallBackProc) const
{
    if (!ACallBackProc)
        return;
    const QDir folder(FTranslatePath);
    // Without a translations folder the callback is not called. The test for an empty path is
    // needed because an empty QDir path means the current folder.
    if (FTranslatePath.isEmpty() || !folder.exists())
        return;
    // The language name is the file name without its last suffix, so "French.txt" is offered as
    // "French", in alphabetical order.
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        ACallBackProc(QFileInfo(name).completeBaseName());
}

void TSettings::TranslateConstants()
{
    // Starts from the English texts each time, so changing the language twice does not translate a
    // translation. The texts depend on the installation values, which must be loaded before.
    GlobalStringsBase = TGlobalStrings::EnglishDefaults(InstallationValues());
    TGlobalStrings strings = GlobalStringsBase;
    if (FTranslate && FTranslate->IsNeedTranslate())
        for (const TGlobalStringField &field : TGlobalStrings::Fields())
            strings.*(field.Member) =
                FTranslate->Text(GlobalStringsBase.*(field.Member), GlobalStringsBase.*(field.Member));
    // Translated in a local copy and assigned in one step, after all fields are done.
    GlobalStrings = strings;
}

// --- Folders ---

void TSettings::SetUserDocumentsFolder(const QString &AFolder)
{
    // Asked anew by each call of GetUserDocumentsProgramPath. To affect the example entries of a
    // first start it has to be set before the settings are created.
    UserDocumentsOverride() = AFolder;
}

void TSettings::SetProgramPath(const QString &AFolder)
{
    ProgramPathOverride() = AFolder;
}

QString TSettings::GetUserDocumentsProgramPath()
{
    QString documents = UserDocumentsOverride();
    if (documents.isEmpty())
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The result ends in a slash, and callers append to it directly: "D:/Docs" and "D:/Docs/" both
    // give "D:/Docs/Talvex/".
    if (!documents.endsWith(u'/'))
        documents += u'/';
    return documents + QStringLiteral("Talvex/");
}

QString TSettings::ProgramPath()
{
    QString folder = ProgramPathOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    // Callers add "/Examples" or "/Templates", so "C:/App/" becomes "C:/App". The size test keeps
    // a lone "/" from turning into an empty path.
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString TSettings::ExamplesPath()
{
    return ProgramPath() + QStringLiteral("/Examples");
}

QString TSettings::TemplatesPath(const QString &ASubDirectory, bool AUserDocuments, const QString &ATemplateName) const
{
    QString folder;
    if (AUserDocuments)
        folder = GetUserDocumentsProgramPath() + QStringLiteral("Templates");
    // The choice is made for the folder as a whole. As soon as the user's folder has any content
    // it is used, and a template missing there is not looked for in the program's folder.
    if (folder.isEmpty() || !QDir(folder).exists() || QDir(folder).isEmpty())
        folder = ProgramPath() + QStringLiteral("/Templates");
    folder += u'/';
    if (!ASubDirectory.isEmpty())
        folder += ASubDirectory + u'/';
    // With "crm" and "Base" the path ends in "Templates/crm/Base.kcr"; without a name it is the
    // folder with a slash at its end.
    if (!ATemplateName.isEmpty())
        folder += ATemplateName + QStringLiteral(".kcr");
    return folder;
}

QString TSettings::UserDocumentsProgramPathNew() const
{
    // A cache path from the settings replaces the documents folder entirely, without a "Talvex"
    // part, and gets the same closing slash.
    if (FCachePath.isEmpty())
        return GetUserDocumentsProgramPath();
    return FCachePath.endsWith(u'/') ? FCachePath : FCachePath + u'/';
}

QString TSettings::InitialDir() const
{
    // Compares the exact name and not the family, so Ukrainian and Kazakh start in the "en"
    // folder.
    const QString language = FLanguage == QStringLiteral("Russian") ? QStringLiteral("ru") : QStringLiteral("en");
    return QDir::toNativeSeparators(GetUserDocumentsProgramPath() + QStringLiteral("Examples/") + language);
}

// --- Rectangles and the debug log ---

void TSettings::SaveRect(const QString &ASection, const QRect &ARect)
{
    TStoredRect rect;
    // An empty rectangle sets nothing. All four values are then none, none is not written, and the
    // rectangle saved earlier stays.
    rect.Set(ARect);
    TKeys::Save(*FIni, {ASection, TKeys::Rect(rect)});
}

QRect TSettings::LoadRect(const QString &ASection, const QRect &ADefault) const
{
    TStoredRect rect;
    TKeys::Load(*FIni, {ASection, TKeys::Rect(rect)});
    // Sides without a stored value come from ADefault.
    return rect.Over(ADefault);
}

QRect TStoredRect::Over(const QRect &ADefault) const
{
    // Stored width 800 over a default at 10, 20 of size 300 by 200 gives 10, 20, 800 by 200.
    return QRect(Left.value_or(ADefault.left()), Top.value_or(ADefault.top()), Width.value_or(ADefault.width()),
                 Height.value_or(ADefault.height()));
}

void TStoredRect::Set(const QRect &ARect)
{
    // Keeps the earlier values, so a window without a size does not overwrite usable bounds.
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    Left = ARect.left();
    Top = ARect.top();
    Width = ARect.width();
    Height = ARect.height();
}

void TSettings::AddToLog(const QString &AText)
{
    FLog.append(AText + u' ' + FormatDateTime(FFormatSet.LongTimeFormat, Now(), FFormatSet));
    // Without a file the lines still gather in memory.
    if (FDebugLogFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(FDebugLogFile).absolutePath());
    // The whole log is written each time, so the file holds the lines of this run alone. QSaveFile
    // writes beside the target and replaces it on commit, so a failure midway leaves the former
    // file complete.
    QSaveFile file(FDebugLogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    file.write(FLog.join(u'\n').toUtf8());
    file.write("\n");
    file.commit(); // a debug aid: a log that cannot be written is left as it was
}

// --- The process-wide object ---

namespace {
// The owner of the settings object. Being local to a function, it exists by the first call
// whatever the order of static initialisation.
std::unique_ptr<TSettings> &SettingsInstance()
{
    static std::unique_ptr<TSettings> instance;
    return instance;
}
} // namespace

void InitializeSettings()
{
    auto &instance = SettingsInstance();
    // A second call keeps the existing object and its unsaved values. If the constructor throws,
    // the instance stays empty and the global pointer is not changed.
    if (!instance)
        instance = std::make_unique<TSettings>();
    Settings = instance.get();
}

void FinalizeSettings()
{
    // Moved out first, so the object is no longer reachable while its destructor saves and a later
    // InitializeSettings makes a new one. Without an instance the reset below does nothing.
    std::unique_ptr<TSettings> instance = std::move(SettingsInstance());
    Settings = nullptr;
    instance.reset();
}

void ConfigureWorkTime(TCalculateWorkTime &ACalculator)
{
    // These globals are filled by the common section, so the settings must be loaded before a
    // calculator is configured. The holiday lists depend on the language when the user has set
    // none.
    ACalculator.SetStartWorkTime(StartWorkTime);
    ACalculator.SetEndWorkTime(EndWorkTime);
    ACalculator.SetYearHols(EveryYearHolidays);
    ACalculator.SetWeekHols(WeekHolidays);
    ACalculator.SetAddHols(AdditionalHolidays21);
    ACalculator.SetAddWorkDays(AddWorkDays21);
}
