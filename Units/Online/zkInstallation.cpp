/*
 * Forwards every read to the settings object; until that object exists, callers get their own
 * default, or an empty string for a secret.
 */
#include "Online/zkInstallation.h"

#include "Foundation/Settings/zkSettings.h"

QString InstallationSetting(const QString &AKey, const QString &ADefault)
{
    if (!Settings)
        return ADefault;
    return Settings->Ini().ReadString(TSettings::InstallationSection, AKey, ADefault);
}

int InstallationInteger(const QString &AKey, int ADefault)
{
    if (!Settings)
        return ADefault;
    return Settings->Ini().ReadInteger(TSettings::InstallationSection, AKey, ADefault);
}

QString InstallationSecret(const QString &AKey)
{
    if (!Settings)
        return QString();
    // A secret that cannot be read also comes back empty.
    return Settings->ReadSecret(TSettings::InstallationSection, AKey).value_or(QString());
}
