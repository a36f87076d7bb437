#include "Forms/zkCommonSettingsRules.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <limits>

QChar TCommonSettingsRules::DecimalSeparator()
{
    return FormatSettings().DecimalSeparator;
}

TKeyVerdict TCommonSettingsRules::ShareKey(int AKey, QChar AChar, const QString &AText)
{
    static const QList<int> editing{8, 37, 39, 45, 46};
    if (editing.contains(AKey))
        return {};
    const QChar separator = DecimalSeparator();
    if (AChar == separator) {
        if (AText.contains(separator))
            return {false, GlobalStrings.InvalidKeyTwice + QLatin1Char(' ') + AChar};
        return {};
    }
    if (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9'))
        return {};
    return {false, GlobalStrings.InvalidKey + QLatin1Char(' ') + AChar};
}

TKeyVerdict TCommonSettingsRules::PortKey(QChar AChar)
{
    if ((AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9')) || AChar.unicode() == KeyBackspace)
        return {};
    return {false, GlobalStrings.InvalidKey + (AChar.isNull() ? QString() : QString(AChar))};
}

bool TCommonSettingsRules::ToShare(const QString &AText, double &AValue)
{
    return TryStrToFloat(AText, AValue, FormatSettings());
}

bool TCommonSettingsRules::ToInteger(const QString &AText, int &AValue)
{
    bool ok = false;
    const qlonglong value = AText.trimmed().toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    AValue = int(value);
    return true;
}

QString TCommonSettingsRules::ShareExit(const QString &AText)
{
    return AText.isEmpty() ? FloatToStr(ShareForOthers2, FormatSettings()) : AText;
}

QString TCommonSettingsRules::CountExit(const QString &AText, int AStored)
{
    int value = 0;
    return ToInteger(AText, value) ? AText : QString::number(AStored);
}

bool TCommonSettingsRules::ShareChangeReloads(const QString &AText, bool &AReload)
{
    double value = 0;
    if (AText.isEmpty() || !ToShare(AText, value))
        return false;
    AReload = value != ShareForOthers2;
    return true;
}

bool TCommonSettingsRules::CountChangeReloads(const QString &AText, int AStored, bool &AReload)
{
    int value = 0;
    if (!ToInteger(AText, value))
        return false;
    AReload = value != AStored;
    return true;
}

QStringList TCommonSettingsRules::DelayTexts()
{
    QStringList texts;
    for (int i = 0; i < int(EnumCount<TDelayDashBoard>()); ++i)
        texts << TDelayDashBoardHelper::Name(TDelayDashBoard(i));
    return texts;
}

TCommonValues TCommonSettingsRules::Load()
{
    TCommonValues v;
    v.Share = FloatToStr(ShareForOthers2, FormatSettings());
    v.ClustersNumber = QString::number(ClustersNumber);
    v.ClustersNumberInTables = QString::number(ClustersNumberInTables);
    v.OpenLastAutomatic = OpenLastAutomatic;
    if (!Settings)
        return v;
    v.Language = Settings->Language();
    v.CachePath = Settings->CachePath().isEmpty() ? TSettings::GetUserDocumentsProgramPath() : Settings->CachePath();
    v.LoadDescriptions = Settings->LoadDescriptions();
    v.ShowTutorials = Settings->ShowTutorials();
    v.ListsB24Reload = Settings->ListsB24Reload();
    v.MaxSpeedCRM = Settings->MaxSpeedCRM();
    v.MinusHourUpdateB24 = Settings->MinusHourUpdateB24();
    v.IsAutoUpdateDashboard = Settings->IsAutoUpdateDashboard();
    v.DelayDashboarType = int(Settings->DelayDashboarType());
    v.IsDashboardRotation = Settings->IsDashboardRotation();
    v.DashBoardRotationPeriod = int(Settings->DashBoardRotationPeriod());
    v.SpreadSheetID = Settings->SpreadSheetID();
    v.Host = Settings->Host();
    v.Port = QString::number(Settings->Port());
    v.EMail = Settings->EMail();
    v.Password = Settings->Password();
    v.PassThrough = Settings->PassThrough();
    return v;
}

QString TCommonSettingsRules::Invalid(const TCommonValues &AValues)
{
    QStringList names;
    double share = 0;
    int count = 0;
    if (!ToShare(AValues.Share, share))
        names << TzkSysUtils::TranslateText(QStringLiteral("Cell to \"Others\" if share less than"));
    if (!ToInteger(AValues.ClustersNumber, count))
        names << TzkSysUtils::TranslateText(QStringLiteral("Kanban"));
    if (!ToInteger(AValues.ClustersNumberInTables, count))
        names << TzkSysUtils::TranslateText(QStringLiteral("Ratios"));
    if (!ToInteger(AValues.Port, count) || count < 0)
        names << TzkSysUtils::TranslateText(QStringLiteral("Port"));
    if (names.isEmpty())
        return QString();
    return TzkSysUtils::TranslateText(QStringLiteral("These values are no numbers: %s"))
        .replace(QStringLiteral("%s"), names.join(QStringLiteral(", ")));
}

bool TCommonSettingsRules::Save(const TCommonValues &AValues)
{
    const QString invalid = Invalid(AValues);
    if (!invalid.isEmpty()) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, invalid);
        return false;
    }
    if (Settings && !AValues.Language.isEmpty()) {
        if (AValues.Language != Settings->Language())
            UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.LanguageChange);
        Settings->SetLanguage(AValues.Language);
    }
    ToShare(AValues.Share, ShareForOthers2);
    ToInteger(AValues.ClustersNumber, ClustersNumber);
    ToInteger(AValues.ClustersNumberInTables, ClustersNumberInTables);
    OpenLastAutomatic = AValues.OpenLastAutomatic;
    if (!Settings)
        return true;
    Settings->SetShowTutorials(AValues.ShowTutorials);
    Settings->SetLoadDescriptions(AValues.LoadDescriptions);
    Settings->SetListsB24Reload(AValues.ListsB24Reload);
    Settings->SetMinusHourUpdateB24(AValues.MinusHourUpdateB24);
    Settings->SetMaxSpeedCRM(AValues.MaxSpeedCRM);
    Settings->SetIsAutoUpdateDashboard(AValues.IsAutoUpdateDashboard);
    if (const auto delay = EnumFromOrd<TDelayDashBoard>(AValues.DelayDashboarType))
        Settings->SetDelayDashboarType(*delay);
    if (const auto rotation = EnumFromOrd<TDelayDashBoard>(AValues.DashBoardRotationPeriod))
        Settings->SetDashBoardRotationPeriod(*rotation);
    Settings->SetIsDashboardRotation(AValues.IsDashboardRotation);
    Settings->SetSpreadSheetID(AValues.SpreadSheetID);
    Settings->SetHost(AValues.Host);
    int port = 0;
    ToInteger(AValues.Port, port);
    Settings->SetPort(port);
    Settings->SetEMail(AValues.EMail);
    Settings->SetPassword(AValues.Password);
    Settings->SetPassThrough(AValues.PassThrough);
    Settings->SetCachePath(AValues.CachePath);
    return true;
}
