#pragma once

#include <QString>

#include <functional>
#include <optional>

// Connection strings of the ADO/OLE DB, ODBC and 1C kinds: "key=value" parts
// separated by ";". A value may be quoted with " or ' (the quote doubled inside
// stands for one) or braced {...} (with "}}" for "}"). A quoted or braced value,
// and a bare value holding "=", is itself such a list, to any depth: an ODBC
// `Extended Properties="DSN=d;UID=u;PWD=p"` keeps a password one level down.

// Password, PWD, "Jet OLEDB:Database Password", ApiKey, client secrets and
// tokens; letter case, blanks and punctuation do not matter.
bool IsSecretConnectKey(const QString &AKey);

// Gets the key and the raw value (quotes and blanks included) of one secret;
// answers the text to put in its place, or nothing to keep it.
using TConnectSecretReplacer = std::function<std::optional<QString>(const QString &AKey, const QString &ARawValue)>;

// Calls AReplace for every non-empty secret value at every level, in text order,
// and gives back the text with the answered replacements in place; every other
// character stays as it was, the quoting of the enclosing values included.
QString ReplaceConnectSecrets(const QString &AText, const TConnectSecretReplacer &AReplace);

// What a connection string shows wherever it is displayed or logged: each secret
// value is "***".
QString MaskConnectString(const QString &AText);
inline const QString ConnectSecretMask = QStringLiteral("***");
