#include "Foundation/Settings/zkSettings.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkWorkTime.h"
#include "Foundation/Vocabulary/zkConstants.h"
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

#include <array>
#include <cmath>
#include <functional>
#include <vector>

TSettings *Settings = nullptr;

TReadLimits &ReadLimits()
{
    static TReadLimits limits;
    return limits;
}

QString TReadLimits::SettingText(const QString &AKey)
{
    return QStringLiteral("\"%1\" of section \"%2\"").arg(AKey, TSettings::LimitsSection);
}

namespace {

QString &UserDocumentsOverride()
{
    static QString folder;
    return folder;
}

QString &ProgramPathOverride()
{
    static QString folder;
    return folder;
}

struct TLanguageRow
{
    const char16_t *Name;
    const char16_t *LocaleCode;
    std::array<const char16_t *, 2> OlderNames;
};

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

const QStringList RussianFamily{QStringLiteral("Russian"), QStringLiteral("Ukrainian"), QStringLiteral("Kazakh")};

const QString RussianYearHolidays =
    QStringLiteral("1.01,2.01,3.01,4.01,5.01,6.01,7.01,8.01,23.02,8.03,1.05,9.05,12.06,4.11");
const QString OtherYearHolidays = QStringLiteral("01.01,04.07,01.11,25.12");
const QString RussianAdditionalHolidays = QStringLiteral(
    "2.05.2019,3.05.2019,10.05.2019,24.02.2020,9.03.2020,4.05.2020,5.05.2020,11.05.2020,22.02.2021,05.11.2021,"
    "31.12.2021,7.03.2022,3.05.2022,10.05.2022,13.06.2022");
const QString RussianAddWorkDays = QStringLiteral("20.02.2021,5.03.2022");

// The language of the locale service: the first row whose locale code starts with
// its two-letter code.
QString DefaultLanguageName()
{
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
    const QStringList parts = AText.trimmed().split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    static constexpr int limits[] = {23, 59, 59};
    int values[] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok || values[i] < 0 || values[i] > limits[i])
            return std::nullopt;
    }
    return ((values[0] * 60 + values[1]) * 60 + values[2]) / 86400.0;
}

// "hh.mm": the time of day cut to whole minutes (after rounding to milliseconds,
// so a time computed as 8:29:59.9999 still reads 08.30).
QString WorkTimeText(TTime AValue)
{
    constexpr qint64 msPerDay = 86400000;
    qint64 ms = std::llround(AValue * msPerDay) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    const qint64 minutes = ms / 60000;
    return QStringLiteral("%1.%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString SecretKey(const QString &ASection, const QString &AKey)
{
    return ASection + QLatin1Char('\\') + AKey;
}

// The error path: logged and shown on the error form.
void ReportError(const TSettings *ASettings, const std::exception &AError)
{
    AppLog().ExceptionHandlerError(ASettings, AError);
}

bool HasConnectString(TDocType AType)
{
    return AType == TDocType::DB_ADO || AType == TDocType::DB_1C;
}

} // namespace

// --- Construction ---

TSettings::TSettings()
{
    FPassThrough = false;
    FFormatSet = TFormatSettings::Create(QLocale().name());
    FLoadDescriptions = false;
    FListsB24Reload = false;
    FMinusHourUpdateB24 = false;
    FMaxSpeedCRM = true;
    FIni = std::make_unique<TPreferences>();
    BuildKeyTables();
    FChecks = std::make_unique<TCheckHelper>();
    FChecks->CheckAll();
    Load();
    FreeTranslator();
    FTranslate = CreateTranslator(FTranslateFile, BaseLanguage);
    FTranslate->SetLanguage(FLanguage);
}

TSettings::~TSettings()
{
    try {
        Save();
    } catch (const std::exception &e) {
        ReportError(this, e);
    }
    FLog.clear();
    FOnNotifyRecentDoc = nullptr;
    FOnChangeDocList = nullptr;
    FRecentDocs.clear();
    FIni.reset();
    FChecks.reset();
    if (FTranslate && Translator() == FTranslate)
        FreeTranslator();
    FTranslate = nullptr;
}

void TSettings::Load()
{
    LoadKeyTables();
    LoadRecentDocs();
}

void TSettings::Save()
{
    FCredentialFailure.clear();
    SaveKeyTables();
    SaveRecentDocs();
    FIni->UpdateFile();
    RaiseCredentialFailure();
}

void TSettings::SaveRecentDocuments()
{
    FCredentialFailure.clear();
    SaveRecentDocs();
    FIni->UpdateFile();
    RaiseCredentialFailure();
}

// --- The key tables ---

// One key of a section: its name, written once, and how it is read into and written
// from whatever holds it (a field of the settings or a global value). The default lives
// in the reading side. A key without Save is only read.
struct TSettingKey
{
    QString Name;
    std::function<void(const TPreferences &, const QString &ASection, const QString &AName)> Load;
    std::function<void(TPreferences &, const QString &ASection, const QString &AName)> Save;
};

struct TSettingSection
{
    QString Name;
    std::vector<TSettingKey> Keys;
};

namespace {

using TTextDefault = std::function<QString()>;

TSettingKey TextKey(const QString &AName, QString &AValue, TTextDefault ADefault)
{
    return {AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                AValue = AIni.ReadString(s, n, ADefault());
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteString(s, n, AValue); }};
}

TSettingKey TextKey(const QString &AName, QString &AValue, const QString &ADefault = {})
{
    return TextKey(AName, AValue, [ADefault] { return ADefault; });
}

TSettingKey BoolKey(const QString &AName, bool &AValue, bool ADefault)
{
    return {AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                AValue = AIni.ReadBool(s, n, ADefault);
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteBool(s, n, AValue); }};
}

TSettingKey IntegerKey(const QString &AName, int &AValue, int ADefault)
{
    return {AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                AValue = AIni.ReadInteger(s, n, ADefault);
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteInteger(s, n, AValue); }};
}

TSettingKey FloatKey(const QString &AName, double &AValue, double ADefault)
{
    return {AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                AValue = AIni.ReadFloat(s, n, ADefault);
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteFloat(s, n, AValue); }};
}

// A time of day as "hh.mm"; a text that is no time gives the default.
TSettingKey WorkTimeKey(const QString &AName, TTime &AValue, const QString &ADefault)
{
    return {AName,
            [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                AValue = ParseWorkTime(AIni.ReadString(s, n, ADefault)).value_or(*ParseWorkTime(ADefault));
            },
            [&AValue](TPreferences &AIni, const QString &s, const QString &n) {
                AIni.WriteString(s, n, WorkTimeText(AValue));
            }};
}

// The ordinal of the delay; one out of range gives the default.
TSettingKey DelayKey(const QString &AName, TDelayDashBoard &AValue, TDelayDashBoard ADefault)
{
    return {
        AName,
        [&AValue, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
            AValue = EnumFromOrd<TDelayDashBoard>(AIni.ReadInteger(s, n, Ord(ADefault))).value_or(ADefault);
        },
        [&AValue](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteInteger(s, n, Ord(AValue)); }};
}

// A bound in MB, read and never written; 0 MB or less, or no number, keeps the default.
TSettingKey MegabytesKey(const QString &AName, qint64 &ABytes, qint64 ADefault)
{
    return {AName,
            [&ABytes, ADefault](const TPreferences &AIni, const QString &s, const QString &n) {
                const int mb = AIni.ReadInteger(s, n, int(ADefault / TReadLimits::MB));
                ABytes = mb > 0 ? mb * TReadLimits::MB : ADefault;
            },
            {}};
}

TSettingKey ReadOnly(TSettingKey AKey)
{
    AKey.Save = nullptr;
    return AKey;
}

void LoadKeys(const TPreferences &AIni, const TSettingSection &ASection)
{
    for (const TSettingKey &key : ASection.Keys)
        key.Load(AIni, ASection.Name, key.Name);
}

void SaveKeys(TPreferences &AIni, const TSettingSection &ASection)
{
    for (const TSettingKey &key : ASection.Keys)
        if (key.Save)
            key.Save(AIni, ASection.Name, key.Name);
}

} // namespace

// The sections with keys of their own. "Common" is read and written; "Installation" and
// "Limits" are only read. The language comes first: the holiday defaults depend on it.
void TSettings::BuildKeyTables()
{
    const auto russianOr = [this](const QString &ARussian, const QString &AOther) {
        return [this, ARussian, AOther] { return IsRussian() ? ARussian : AOther; };
    };
    TSettingSection common{
        CommonSection,
        {
            {QStringLiteral("Language"),
             [this](const TPreferences &AIni, const QString &s, const QString &n) {
                 LoadLanguage(AIni.ReadString(s, n, QString()));
             },
             [this](TPreferences &AIni, const QString &s, const QString &n) { AIni.WriteString(s, n, FLanguage); }},
            FloatKey(QStringLiteral("ShareForOthers2"), ShareForOthers2, 0.01),
            IntegerKey(QStringLiteral("ClustersNumber"), ClustersNumber, 17),
            IntegerKey(QStringLiteral("ClustersNumberInTables"), ClustersNumberInTables, 50),
            BoolKey(QStringLiteral("OpenLastAutomatic"), OpenLastAutomatic, false),
            // Written by the main window.
            ReadOnly(IntegerKey(QStringLiteral("OpenedProjectsCount"), OpenedProjectsCount, 0)),
            BoolKey(QStringLiteral("HideHints"), HideHints, false),
            WorkTimeKey(QStringLiteral("StartWorkTime"), StartWorkTime, QStringLiteral("9.0")),
            WorkTimeKey(QStringLiteral("EndWorkTime"), EndWorkTime, QStringLiteral("18.0")),
            TextKey(QStringLiteral("EveryYearHolidays"), EveryYearHolidays,
                    russianOr(RussianYearHolidays, OtherYearHolidays)),
            TextKey(QStringLiteral("AdditionalHolidays21"), AdditionalHolidays21,
                    russianOr(RussianAdditionalHolidays, QString())),
            TextKey(QStringLiteral("WeekHolidays"), WeekHolidays, QStringLiteral("1,7")),
            TextKey(QStringLiteral("AddWorkDays21"), AddWorkDays21, russianOr(RussianAddWorkDays, QString())),
            BoolKey(QStringLiteral("ContexMenuEnabled"), FContexMenuEnabled, false),
            BoolKey(QStringLiteral("ShowTutorials"), FShowTutorials, true),
            BoolKey(QStringLiteral("IsAutoUpdateDashboard"), FIsAutoUpdateDashboard, false),
            BoolKey(QStringLiteral("IsDashboardRotation"), FIsDashboardRotation, false),
            BoolKey(QStringLiteral("LoadDescriptions"), FLoadDescriptions, false),
            BoolKey(QStringLiteral("ListsB24Reload"), FListsB24Reload, false),
            BoolKey(QStringLiteral("MinusHourUpdateB24"), FMinusHourUpdateB24, false),
            BoolKey(QStringLiteral("IsFullUpdate"), IsFullUpdate, false),
            BoolKey(QStringLiteral("MaxSpeedCRM"), FMaxSpeedCRM, true),
            DelayKey(QStringLiteral("DelayDashboarType"), FDelayDashboarType, TDelayDashBoard::H1),
            DelayKey(QStringLiteral("DashBoardRotationPeriod"), FDashBoardRotationPeriod, TDelayDashBoard::S10),
            TextKey(QStringLiteral("SpreadSheetID"), FSpreadSheetID),
            TextKey(QStringLiteral("Host"), FHost),
            IntegerKey(QStringLiteral("Port"), FPort, 465),
            TextKey(QStringLiteral("EMail"), FEMail),
            // Only a reference: the password itself is in the credential store.
            {PasswordKey, [this](const TPreferences &, const QString &, const QString &) { LoadPassword(); },
             [this](TPreferences &, const QString &, const QString &) { SavePassword(); }},
            BoolKey(QStringLiteral("PassThrough"), FPassThrough, false),
            TextKey(QStringLiteral("CachePath"), FCachePath),
            TextKey(QStringLiteral("DebugLogFile"), FDebugLogFile,
                    QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        QStringLiteral("/Talvex/Debug.log")),
        }};

    TInstallationValues &values = InstallationValues();
    const TInstallationValues defaults;
    TSettingSection installation{
        InstallationSection,
        {
            ReadOnly(TextKey(QStringLiteral("AppDisplayName"), values.AppDisplayName, defaults.AppDisplayName)),
            ReadOnly(TextKey(QStringLiteral("BrandName"), values.BrandName, defaults.BrandName)),
            ReadOnly(TextKey(QStringLiteral("SupportEmail"), values.SupportEmail, defaults.SupportEmail)),
            ReadOnly(TextKey(QStringLiteral("HelpSite"), values.HelpSite, defaults.HelpSite)),
            ReadOnly(TextKey(QStringLiteral("VideoChannel"), values.VideoChannel, defaults.VideoChannel)),
            ReadOnly(TextKey(QStringLiteral("EmbeddedFirebirdPassword"), values.EmbeddedFirebirdPassword,
                             defaults.EmbeddedFirebirdPassword)),
            ReadOnly(TextKey(QStringLiteral("Bitrix24TokenEndpoint"), values.Bitrix24TokenEndpoint,
                             defaults.Bitrix24TokenEndpoint)),
            ReadOnly(IntegerKey(QStringLiteral("Bitrix24RedirectPort"), values.Bitrix24RedirectPort,
                                defaults.Bitrix24RedirectPort)),
        }};
    for (int i = 0; i < int(values.Bitrix24ClientIds.size()); ++i) {
        installation.Keys.push_back(
            ReadOnly(TextKey(QStringLiteral("Bitrix24ClientId%1").arg(i), values.Bitrix24ClientIds[i], QString())));
        // Only a reference in the file; the secret itself is in the credential store.
        installation.Keys.push_back({QStringLiteral("Bitrix24ClientSecret%1").arg(i),
                                     [this, &values, i](const TPreferences &, const QString &s, const QString &n) {
                                         values.Bitrix24ClientSecrets[i] = ReadSecret(s, n).value_or(QString());
                                     },
                                     {}});
    }

    TReadLimits &limits = ReadLimits();
    const TReadLimits limitDefaults;
    TSettingSection limitKeys{
        LimitsSection,
        {
            MegabytesKey(TReadLimits::QueryValueKey, limits.QueryValueBytes, limitDefaults.QueryValueBytes),
            MegabytesKey(TReadLimits::QueryResultKey, limits.QueryResultBytes, limitDefaults.QueryResultBytes),
            {TReadLimits::JsonModelKey,
             [](const TPreferences &AIni, const QString &s, const QString &n) {
                 qint64 bytes = 0;
                 MegabytesKey(n, bytes, TJsonModelLimit().Bytes).Load(AIni, s, n);
                 JsonModelLimit() = {bytes, TReadLimits::SettingText(n)};
             },
             {}},
            MegabytesKey(TReadLimits::AnalysisMemoryKey, limits.AnalysisMemoryBytes, limitDefaults.AnalysisMemoryBytes),
        }};

    FKeyTables = std::make_unique<std::vector<TSettingSection>>();
    FKeyTables->push_back(std::move(installation));
    FKeyTables->push_back(std::move(limitKeys));
    FKeyTables->push_back(std::move(common));
}

const TSettingSection *TSettings::KeyTable(const QString &ASection) const
{
    for (const TSettingSection &section : *FKeyTables)
        if (section.Name == ASection)
            return &section;
    return nullptr;
}

QStringList TSettings::KeyNames(const QString &ASection, bool ASavedOnly) const
{
    QStringList names;
    if (const TSettingSection *section = KeyTable(ASection))
        for (const TSettingKey &key : section->Keys)
            if (!ASavedOnly || key.Save)
                names << key.Name;
    return names;
}

void TSettings::LoadKeyTables()
{
    for (const TSettingSection &section : *FKeyTables)
        LoadKeys(*FIni, section);
}

void TSettings::SaveKeyTables()
{
    for (const TSettingSection &section : *FKeyTables)
        SaveKeys(*FIni, section);
}

// The stored name, or the locale's language; an older name becomes the table's name,
// which also gives the formats.
void TSettings::LoadLanguage(QString ALanguage)
{
    if (ALanguage.isEmpty())
        ALanguage = DefaultLanguageName();
    for (const TLanguageRow &row : kLanguages)
        for (const char16_t *older : row.OlderNames)
            if (older && ALanguage == QStringView(older)) {
                ALanguage = QString::fromUtf16(row.Name);
                break;
            }
    for (const TLanguageRow &row : kLanguages)
        if (ALanguage == QStringView(row.Name)) {
            FFormatSet = TFormatSettings::Create(QString::fromUtf16(row.LocaleCode));
            break;
        }
    SetLanguage(ALanguage);
    FLocale = IsRussian() ? QStringLiteral("ru") : QStringLiteral("en");
    FTranslatePath = TranslationsFolder();
    FTranslateFile = TranslationFileName(FLanguage);
}

// --- The mail password ---

void TSettings::LoadPassword()
{
    const QString stored = FIni->ReadString(CommonSection, PasswordKey, QString());
    FPassword.clear();
    FLoadedPassword.reset();
    FLoadedPasswordReference.clear();
    const std::optional<QString> key = CredentialReferenceKey(stored);
    if (!key) {
        // Clear text of an older version: Save moves it into the store.
        FPassword = stored;
        return;
    }
    FLoadedPasswordReference = stored;
    try {
        FPassword = CredentialStore().Read(*key).value_or(QString());
    } catch (const Exception &e) {
        // The reference stays as it is until the user sets a new password.
        ReportError(this, e);
    }
    FLoadedPassword = FPassword;
}

void TSettings::SavePassword()
{
    const QString &name = PasswordKey;
    const QString key = SecretKey(CommonSection, name);
    if (!FLoadedPasswordReference.isEmpty() && FLoadedPassword == FPassword) {
        FIni->WriteString(CommonSection, name, FLoadedPasswordReference);
        return;
    }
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
        CredentialStore().Write(key, FPassword);
    } catch (const Exception &e) {
        // Never the clear text, not even the one an older version left.
        FIni->DeleteKey(CommonSection, name);
        FLoadedPassword.reset();
        FLoadedPasswordReference.clear();
        NoteCredentialFailure(QStringLiteral("The mail password was not saved: %1").arg(e.Message()));
        return;
    }
    FLoadedPasswordReference = CredentialReference(key);
    FLoadedPassword = FPassword;
    FIni->WriteString(CommonSection, name, FLoadedPasswordReference);
}

void TSettings::RaiseCredentialFailure()
{
    if (FCredentialFailure.isEmpty())
        return;
    const QString message = FCredentialFailure;
    FCredentialFailure.clear();
    throw ECredentialStore(message);
}

void TSettings::NoteCredentialFailure(const QString &AMessage)
{
    if (!FCredentialFailure.isEmpty())
        FCredentialFailure += u'\n';
    FCredentialFailure += AMessage;
}

// --- Secrets of other sections ---

void TSettings::WriteSecret(const QString &ASection, const QString &AKey, const QString &ASecret)
{
    const QString key = SecretKey(ASection, AKey);
    CredentialStore().Write(key, ASecret);
    FIni->WriteString(ASection, AKey, CredentialReference(key));
}

std::optional<QString> TSettings::ReadSecret(const QString &ASection, const QString &AKey) const
{
    if (!FIni->ValueExists(ASection, AKey))
        return std::nullopt;
    const QString stored = FIni->ReadString(ASection, AKey, QString());
    if (const std::optional<QString> key = CredentialReferenceKey(stored))
        return CredentialStore().Read(*key);
    return stored;
}

void TSettings::DeleteSecret(const QString &ASection, const QString &AKey)
{
    const QString stored = FIni->ReadString(ASection, AKey, QString());
    FIni->DeleteKey(ASection, AKey);
    if (const std::optional<QString> key = CredentialReferenceKey(stored))
        CredentialStore().Remove(*key);
}

// --- Recent documents ---

void TSettings::LoadRecentDocs()
{
    if (!FIni->SectionExists(RecentDocsSection)) {
        const QString examples = GetUserDocumentsProgramPath() + QStringLiteral("Examples/");
        ExamplesFolder = examples + QStringLiteral("en");
        const auto seed = [this](const QString &AKey, const QString &AFileName) {
            FIni->WriteString(RecentDocsSection, AKey, TVexoDoc::Create(ExamplesFolder + u'/' + AFileName).ToString());
        };
        seed(QStringLiteral("0"), QStringLiteral("Deals.qrd"));
        seed(QStringLiteral("1"), QStringLiteral("CustomRatios.xls"));
        seed(QStringLiteral("2"), QStringLiteral("CustomRatiosFilters.qrd"));
        if (IsRussian()) {
            ExamplesFolder = examples + QStringLiteral("ru");
            seed(QStringLiteral("3"), QStringLiteral("Sales_ru.xls"));
            seed(QStringLiteral("4"), QStringLiteral("Deals.qrd"));
        }
    }

    while (!FRecentDocs.isEmpty())
        ListDelete(int(FRecentDocs.size()) - 1);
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
        if (HasConnectString(doc.DocType))
            ReplaceConnectSecrets(doc.ConnectString, [this](const QString &, const QString &ARaw) {
                if (const auto ref = CredentialReferenceKey(ARaw.trimmed()))
                    FLoadedSecretKeys.insert(*ref);
                return std::optional<QString>();
            });
        if (doc.FullName.isEmpty() || !QFileInfo(doc.FullName).isFile())
            continue;
        if (HasConnectString(doc.DocType))
            doc.ConnectString = ResolveConnectString(doc.ConnectString);
        ListInsert(int(FRecentDocs.size()), doc);
    }
}

void TSettings::SaveRecentDocs()
{
    if (FIni->SectionExists(RecentDocsSection))
        FIni->EraseSection(RecentDocsSection);
    QSet<QString> usedKeys;
    for (qsizetype i = 0; i < FRecentDocs.size(); ++i) {
        TVexoDoc stored = FRecentDocs[i];
        if (HasConnectString(stored.DocType))
            stored.ConnectString = HideConnectString(stored, usedKeys);
        FIni->WriteString(RecentDocsSection, QString::number(i), stored.ToString());
    }
    for (const QString &key : std::as_const(FLoadedSecretKeys))
        if (!usedKeys.contains(key)) {
            try {
                CredentialStore().Remove(key);
            } catch (const Exception &) {
                // A leftover item in the keyring is no secret in the clear.
            }
            FLoadedSecrets.remove(key);
        }
    FLoadedSecretKeys = usedKeys;
}

QString TSettings::ResolveConnectString(const QString &AConnectString)
{
    return ReplaceConnectSecrets(AConnectString,
                                 [this](const QString &, const QString &ARaw) -> std::optional<QString> {
                                     const std::optional<QString> key = CredentialReferenceKey(ARaw.trimmed());
                                     if (!key)
                                         return std::nullopt;
                                     try {
                                         const QString secret = CredentialStore().Read(*key).value_or(QString());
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
    bool hasSecret = false;
    const QString blanked =
        ReplaceConnectSecrets(text, [&](const QString &, const QString &ARaw) -> std::optional<QString> {
            if (const auto key = CredentialReferenceKey(ARaw.trimmed())) {
                AUsedKeys.insert(*key);
                return std::nullopt;
            }
            hasSecret = true;
            return QString();
        });
    if (!hasSecret)
        return text;

    // Named after the entry without its secrets: stable while the entry moves in the list.
    const QByteArray digest =
        QCryptographicHash::hash((blanked + u'\n' + ADoc.SQL).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString base = SecretKey(RecentDocsSection, QString::fromLatin1(digest));
    int n = 0;
    return ReplaceConnectSecrets(text, [&](const QString &, const QString &ARaw) -> std::optional<QString> {
        if (CredentialReferenceKey(ARaw.trimmed()))
            return std::nullopt;
        const QString key = base + u'\\' + QString::number(n++);
        try {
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
    if (known != FLoadedSecrets.constEnd() && *known == ASecret)
        return;
    CredentialStore().Write(AKey, ASecret);
    FLoadedSecrets.insert(AKey, ASecret);
}

void TSettings::AddRecentDocument(const TVexoDoc &ADoc)
{
    ListInsert(0, ADoc);
    FindRecentDuplicate(ADoc);
    if (FRecentDocs.size() > MaxRecentDocs)
        ListDelete(MaxRecentDocs);
    DoChangeDocList();
}

void TSettings::AddRecentDocument(const QString &AFileName)
{
    AddRecentDocument(TVexoDoc::Create(AFileName));
}

void TSettings::DeleteRecentDocument(int AIndex)
{
    if (AIndex < 0 || AIndex >= FRecentDocs.size())
        throw ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    ListDelete(AIndex);
    DoChangeDocList();
}

void TSettings::RecentDocsList(const TRecentDocProc &ACallBackProc) const
{
    if (!ACallBackProc)
        return;
    for (qsizetype i = 0; i < FRecentDocs.size(); ++i)
        ACallBackProc(int(i), FRecentDocs[i]);
}

void TSettings::FindRecentDuplicate(const TVexoDoc &ADoc)
{
    const QString name = DocDisplayName(ADoc);
    for (qsizetype i = 1; i < FRecentDocs.size(); ++i)
        if (FRecentDocs[i].DocType == ADoc.DocType && DocDisplayName(FRecentDocs[i]) == name) {
            ListDelete(int(i));
            return;
        }
}

void TSettings::ListInsert(int AIndex, const TVexoDoc &ADoc)
{
    FRecentDocs.insert(AIndex, ADoc);
    Notify(ADoc, TCollectionNotification::cnAdded);
}

void TSettings::ListDelete(int AIndex)
{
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
    FLanguage = AValue;
    if (FTranslate)
        FTranslate->SetLanguage(AValue);
}

bool TSettings::IsLangBelong(const QStringList &ALangs) const
{
    return ALangs.contains(FLanguage, Qt::CaseInsensitive);
}

bool TSettings::IsRussian() const
{
    return IsLangBelong(RussianFamily);
}

bool TSettings::IsRussianOnly() const
{
    return FLanguage == QStringLiteral("Русский") || FLanguage == QStringLiteral("Russian");
}

void TSettings::GetLanguages(const TLanguageProc &ACallBackProc) const
{
    if (!ACallBackProc)
        return;
    const QDir folder(FTranslatePath);
    if (FTranslatePath.isEmpty() || !folder.exists())
        return;
    for (const QString &name : folder.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        ACallBackProc(QFileInfo(name).completeBaseName());
}

void TSettings::TranslateConstants()
{
    GlobalStringsBase = TGlobalStrings::EnglishDefaults(InstallationValues());
    TGlobalStrings strings = GlobalStringsBase;
    if (FTranslate && FTranslate->IsNeedTranslate())
        for (const TGlobalStringField &field : TGlobalStrings::Fields())
            strings.*(field.Member) =
                FTranslate->Text(GlobalStringsBase.*(field.Member), GlobalStringsBase.*(field.Member));
    GlobalStrings = strings;
}

// --- Folders ---

void TSettings::SetUserDocumentsFolder(const QString &AFolder)
{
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
    if (!documents.endsWith(u'/'))
        documents += u'/';
    return documents + QStringLiteral("Talvex/");
}

QString TSettings::ProgramPath()
{
    QString folder = ProgramPathOverride();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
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
    if (folder.isEmpty() || !QDir(folder).exists() || QDir(folder).isEmpty())
        folder = ProgramPath() + QStringLiteral("/Templates");
    folder += u'/';
    if (!ASubDirectory.isEmpty())
        folder += ASubDirectory + u'/';
    if (!ATemplateName.isEmpty())
        folder += ATemplateName + QStringLiteral(".kcr");
    return folder;
}

QString TSettings::UserDocumentsProgramPathNew() const
{
    if (FCachePath.isEmpty())
        return GetUserDocumentsProgramPath();
    return FCachePath.endsWith(u'/') ? FCachePath : FCachePath + u'/';
}

QString TSettings::InitialDir() const
{
    const QString language = FLanguage == QStringLiteral("Russian") ? QStringLiteral("ru") : QStringLiteral("en");
    return QDir::toNativeSeparators(GetUserDocumentsProgramPath() + QStringLiteral("Examples/") + language);
}

// --- Rectangles and the debug log ---

void TSettings::SaveRect(const QString &ASection, const QRect &ARect)
{
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    FIni->WriteInteger(ASection, QStringLiteral("Left"), ARect.left());
    FIni->WriteInteger(ASection, QStringLiteral("Top"), ARect.top());
    FIni->WriteInteger(ASection, QStringLiteral("Width"), ARect.width());
    FIni->WriteInteger(ASection, QStringLiteral("Height"), ARect.height());
}

QRect TSettings::LoadRect(const QString &ASection, const QRect &ADefault) const
{
    return QRect(FIni->ReadInteger(ASection, QStringLiteral("Left"), ADefault.left()),
                 FIni->ReadInteger(ASection, QStringLiteral("Top"), ADefault.top()),
                 FIni->ReadInteger(ASection, QStringLiteral("Width"), ADefault.width()),
                 FIni->ReadInteger(ASection, QStringLiteral("Height"), ADefault.height()));
}

void TSettings::AddToLog(const QString &AText)
{
    FLog.append(AText + u' ' + FormatDateTime(FFormatSet.LongTimeFormat, Now(), FFormatSet));
    if (FDebugLogFile.isEmpty())
        return;
    QDir().mkpath(QFileInfo(FDebugLogFile).absolutePath());
    QSaveFile file(FDebugLogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    file.write(FLog.join(u'\n').toUtf8());
    file.write("\n");
    file.commit(); // a debug aid: a log that cannot be written is left as it was
}

// --- The process-wide object ---

namespace {
std::unique_ptr<TSettings> &SettingsInstance()
{
    static std::unique_ptr<TSettings> instance;
    return instance;
}
} // namespace

void InitializeSettings()
{
    auto &instance = SettingsInstance();
    if (!instance)
        instance = std::make_unique<TSettings>();
    Settings = instance.get();
}

void FinalizeSettings()
{
    std::unique_ptr<TSettings> instance = std::move(SettingsInstance());
    Settings = nullptr;
    instance.reset();
}

void ConfigureWorkTime(TCalculateWorkTime &ACalculator)
{
    ACalculator.SetStartWorkTime(StartWorkTime);
    ACalculator.SetEndWorkTime(EndWorkTime);
    ACalculator.SetYearHols(EveryYearHolidays);
    ACalculator.SetWeekHols(WeekHolidays);
    ACalculator.SetAddHols(AdditionalHolidays21);
    ACalculator.SetAddWorkDays(AddWorkDays21);
}
