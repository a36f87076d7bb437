#include "Foundation/Settings/zkSettings.h"

#include "Platform/ConnectString.h"
#include "Platform/CredentialStore.h"
#include "Platform/Json/zkJsonValue.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkWorkTime.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <cmath>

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
std::optional<TTime> ParseWorkTime(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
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
QString WorkTimeText(TTime value)
{
    constexpr qint64 msPerDay = 86400000;
    qint64 ms = std::llround(value * msPerDay) % msPerDay;
    if (ms < 0)
        ms += msPerDay;
    const qint64 minutes = ms / 60000;
    return QStringLiteral("%1.%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString SecretKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('\\') + key;
}

// The error path: logged and shown on the error form.
void ReportError(const TSettings *ASettings, const std::exception &AError)
{
    AppLog().ExceptionHandlerError(ASettings, AError);
}

bool HasConnectString(TDocType type)
{
    return type == TDocType::DB_ADO || type == TDocType::DB_1C;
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
    LoadInstallationValues();
    LoadLimits();
    LoadCommonSettings();
    LoadRecentDocs();
    LoadCommonFlags();
}

void TSettings::Save()
{
    FCredentialFailure.clear();
    SaveCommonSettings();
    SaveRecentDocs();
    SaveCommonFlags();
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

// --- Section "Common" ---

void TSettings::LoadCommonSettings()
{
    QString language = FIni->ReadString(CommonSection, QStringLiteral("Language"), QString());
    if (language.isEmpty())
        language = DefaultLanguageName();
    for (const TLanguageRow &row : kLanguages)
        for (const char16_t *older : row.OlderNames)
            if (older && language == QStringView(older)) {
                language = QString::fromUtf16(row.Name);
                break;
            }
    for (const TLanguageRow &row : kLanguages)
        if (language == QStringView(row.Name)) {
            FFormatSet = TFormatSettings::Create(QString::fromUtf16(row.LocaleCode));
            break;
        }
    SetLanguage(language);
    FLocale = IsRussian() ? QStringLiteral("ru") : QStringLiteral("en");
    FTranslatePath = TranslationsFolder();
    FTranslateFile = TranslationFileName(FLanguage);

    const TPreferences &ini = *FIni;
    const QString &s = CommonSection;
    const bool russian = IsRussian();
    ShareForOthers2 = ini.ReadFloat(s, QStringLiteral("ShareForOthers2"), 0.01);
    ClustersNumber = ini.ReadInteger(s, QStringLiteral("ClustersNumber"), 17);
    ClustersNumberInTables = ini.ReadInteger(s, QStringLiteral("ClustersNumberInTables"), 50);
    OpenLastAutomatic = ini.ReadBool(s, QStringLiteral("OpenLastAutomatic"), false);
    OpenedProjectsCount = ini.ReadInteger(s, QStringLiteral("OpenedProjectsCount"), 0);
    HideHints = ini.ReadBool(s, QStringLiteral("HideHints"), false);
    StartWorkTime = ParseWorkTime(ini.ReadString(s, QStringLiteral("StartWorkTime"), QStringLiteral("9.0")))
                        .value_or(9.0 / 24);
    EndWorkTime = ParseWorkTime(ini.ReadString(s, QStringLiteral("EndWorkTime"), QStringLiteral("18.0")))
                      .value_or(18.0 / 24);
    EveryYearHolidays =
        ini.ReadString(s, QStringLiteral("EveryYearHolidays"), russian ? RussianYearHolidays : OtherYearHolidays);
    AdditionalHolidays21 =
        ini.ReadString(s, QStringLiteral("AdditionalHolidays21"), russian ? RussianAdditionalHolidays : QString());
    WeekHolidays = ini.ReadString(s, QStringLiteral("WeekHolidays"), QStringLiteral("1,7"));
    AddWorkDays21 = ini.ReadString(s, QStringLiteral("AddWorkDays21"), russian ? RussianAddWorkDays : QString());
}

void TSettings::SaveCommonSettings()
{
    TPreferences &ini = *FIni;
    const QString &s = CommonSection;
    ini.WriteString(s, QStringLiteral("Language"), FLanguage);
    ini.WriteFloat(s, QStringLiteral("ShareForOthers2"), ShareForOthers2);
    ini.WriteInteger(s, QStringLiteral("ClustersNumber"), ClustersNumber);
    ini.WriteInteger(s, QStringLiteral("ClustersNumberInTables"), ClustersNumberInTables);
    ini.WriteBool(s, QStringLiteral("OpenLastAutomatic"), OpenLastAutomatic);
    ini.WriteBool(s, QStringLiteral("HideHints"), HideHints);
    ini.WriteString(s, QStringLiteral("StartWorkTime"), WorkTimeText(StartWorkTime));
    ini.WriteString(s, QStringLiteral("EndWorkTime"), WorkTimeText(EndWorkTime));
    ini.WriteString(s, QStringLiteral("EveryYearHolidays"), EveryYearHolidays);
    ini.WriteString(s, QStringLiteral("AdditionalHolidays21"), AdditionalHolidays21);
    ini.WriteString(s, QStringLiteral("WeekHolidays"), WeekHolidays);
    ini.WriteString(s, QStringLiteral("AddWorkDays21"), AddWorkDays21);
}

void TSettings::LoadCommonFlags()
{
    const TPreferences &ini = *FIni;
    const QString &s = CommonSection;
    FContexMenuEnabled = ini.ReadBool(s, QStringLiteral("ContexMenuEnabled"), false);
    FShowTutorials = ini.ReadBool(s, QStringLiteral("ShowTutorials"), true);
    FIsAutoUpdateDashboard = ini.ReadBool(s, QStringLiteral("IsAutoUpdateDashboard"), false);
    FIsDashboardRotation = ini.ReadBool(s, QStringLiteral("IsDashboardRotation"), false);
    FLoadDescriptions = ini.ReadBool(s, QStringLiteral("LoadDescriptions"), false);
    FListsB24Reload = ini.ReadBool(s, QStringLiteral("ListsB24Reload"), false);
    FMinusHourUpdateB24 = ini.ReadBool(s, QStringLiteral("MinusHourUpdateB24"), false);
    IsFullUpdate = ini.ReadBool(s, QStringLiteral("IsFullUpdate"), false);
    FMaxSpeedCRM = ini.ReadBool(s, QStringLiteral("MaxSpeedCRM"), true);
    FDelayDashboarType = EnumFromOrd<TDelayDashBoard>(ini.ReadInteger(s, QStringLiteral("DelayDashboarType"),
                                                                       Ord(TDelayDashBoard::H1)))
                             .value_or(TDelayDashBoard::H1);
    FDashBoardRotationPeriod = EnumFromOrd<TDelayDashBoard>(ini.ReadInteger(s, QStringLiteral("DashBoardRotationPeriod"),
                                                                             Ord(TDelayDashBoard::S10)))
                                   .value_or(TDelayDashBoard::S10);
    FSpreadSheetID = ini.ReadString(s, QStringLiteral("SpreadSheetID"), QString());
    FHost = ini.ReadString(s, QStringLiteral("Host"), QString());
    FPort = ini.ReadInteger(s, QStringLiteral("Port"), 465);
    FEMail = ini.ReadString(s, QStringLiteral("EMail"), QString());
    LoadPassword();
    FPassThrough = ini.ReadBool(s, QStringLiteral("PassThrough"), false);
    FCachePath = ini.ReadString(s, QStringLiteral("CachePath"), QString());
    FDebugLogFile = ini.ReadString(
        s, QStringLiteral("DebugLogFile"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Talvex/Debug.log"));
}

void TSettings::SaveCommonFlags()
{
    TPreferences &ini = *FIni;
    const QString &s = CommonSection;
    ini.WriteBool(s, QStringLiteral("ContexMenuEnabled"), FContexMenuEnabled);
    ini.WriteBool(s, QStringLiteral("ShowTutorials"), FShowTutorials);
    ini.WriteBool(s, QStringLiteral("IsAutoUpdateDashboard"), FIsAutoUpdateDashboard);
    ini.WriteBool(s, QStringLiteral("IsDashboardRotation"), FIsDashboardRotation);
    ini.WriteBool(s, QStringLiteral("LoadDescriptions"), FLoadDescriptions);
    ini.WriteBool(s, QStringLiteral("ListsB24Reload"), FListsB24Reload);
    ini.WriteBool(s, QStringLiteral("MinusHourUpdateB24"), FMinusHourUpdateB24);
    ini.WriteBool(s, QStringLiteral("IsFullUpdate"), IsFullUpdate);
    ini.WriteBool(s, QStringLiteral("MaxSpeedCRM"), FMaxSpeedCRM);
    ini.WriteInteger(s, QStringLiteral("DelayDashboarType"), Ord(FDelayDashboarType));
    ini.WriteInteger(s, QStringLiteral("DashBoardRotationPeriod"), Ord(FDashBoardRotationPeriod));
    ini.WriteString(s, QStringLiteral("SpreadSheetID"), FSpreadSheetID);
    ini.WriteString(s, QStringLiteral("Host"), FHost);
    ini.WriteInteger(s, QStringLiteral("Port"), FPort);
    ini.WriteString(s, QStringLiteral("EMail"), FEMail);
    SavePassword();
    ini.WriteBool(s, QStringLiteral("PassThrough"), FPassThrough);
    ini.WriteString(s, QStringLiteral("CachePath"), FCachePath);
    ini.WriteString(s, QStringLiteral("DebugLogFile"), FDebugLogFile);
}

void TSettings::LoadInstallationValues()
{
    const TInstallationValues defaults;
    const QString &s = InstallationSection;
    TInstallationValues &values = InstallationValues();
    values.AppDisplayName = FIni->ReadString(s, QStringLiteral("AppDisplayName"), defaults.AppDisplayName);
    values.BrandName = FIni->ReadString(s, QStringLiteral("BrandName"), defaults.BrandName);
    values.SupportEmail = FIni->ReadString(s, QStringLiteral("SupportEmail"), defaults.SupportEmail);
    values.HelpSite = FIni->ReadString(s, QStringLiteral("HelpSite"), defaults.HelpSite);
    values.VideoChannel = FIni->ReadString(s, QStringLiteral("VideoChannel"), defaults.VideoChannel);
    values.EmbeddedFirebirdPassword =
        FIni->ReadString(s, QStringLiteral("EmbeddedFirebirdPassword"), defaults.EmbeddedFirebirdPassword);
}

void TSettings::LoadLimits()
{
    const TReadLimits defaults;
    TReadLimits &limits = ReadLimits();
    // A bound of 0 MB or less, or one that is no number, keeps the default.
    auto read = [this](const QString &AKey, qint64 ADefault) {
        const int mb = FIni->ReadInteger(LimitsSection, AKey, int(ADefault / TReadLimits::MB));
        return mb > 0 ? mb * TReadLimits::MB : ADefault;
    };
    limits.QueryValueBytes = read(TReadLimits::QueryValueKey, defaults.QueryValueBytes);
    limits.QueryResultBytes = read(TReadLimits::QueryResultKey, defaults.QueryResultBytes);
    JsonModelLimit() = {read(TReadLimits::JsonModelKey, TJsonModelLimit().Bytes),
                        TReadLimits::SettingText(TReadLimits::JsonModelKey)};
}

// --- The mail password ---

void TSettings::LoadPassword()
{
    const QString stored = FIni->ReadString(CommonSection, QStringLiteral("Password"), QString());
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
    const QString name = QStringLiteral("Password");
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
        const auto seed = [this](const QString &key, const QString &fileName) {
            FIni->WriteString(RecentDocsSection, key, TVexoDoc::Create(ExamplesFolder + u'/' + fileName).ToString());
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
            ReplaceConnectSecrets(doc.ConnectString, [this](const QString &, const QString &raw) {
                if (const auto ref = CredentialReferenceKey(raw.trimmed()))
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
    return ReplaceConnectSecrets(AConnectString, [this](const QString &, const QString &raw) -> std::optional<QString> {
        const std::optional<QString> key = CredentialReferenceKey(raw.trimmed());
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
    const QString blanked = ReplaceConnectSecrets(text, [&](const QString &, const QString &raw) -> std::optional<QString> {
        if (const auto key = CredentialReferenceKey(raw.trimmed())) {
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
    return ReplaceConnectSecrets(text, [&](const QString &, const QString &raw) -> std::optional<QString> {
        if (CredentialReferenceKey(raw.trimmed()))
            return std::nullopt;
        const QString key = base + u'\\' + QString::number(n++);
        try {
            StoreSecret(key, raw);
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
            strings.*(field.Member) = FTranslate->Text(GlobalStringsBase.*(field.Member), GlobalStringsBase.*(field.Member));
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
