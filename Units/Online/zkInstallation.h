#pragma once

// Values an installation sets in the preferences section "Installation" (service
// hosts, client credentials, the redirect port). Read on every call, never
// written; without the settings object every read gives its default.

#include <QString>

QString InstallationSetting(const QString &AKey, const QString &ADefault = {});
int InstallationInteger(const QString &AKey, int ADefault);
// A secret of the installation (a client secret): the credential store's value
// when the key holds a reference, else the value as installed. Never logged.
QString InstallationSecret(const QString &AKey);
