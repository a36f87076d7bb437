#pragma once

// The application's preferences as an INI-style store of sections and typed
// keys, kept by QSettings in INI format (by default ~/.config/Talvex/Talvex.ini).
//
// Section names use "\" to form a hierarchy ("Sessions\Bitrix24\host"): each
// section keeps its own keys, and ReadSubSections lists the next level.
// Section and key names may hold any character; every text value round-trips
// exactly. Numbers are written with "." whatever the locale.

#include "Platform/Exception.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// An empty section or key name, or a preferences file that cannot be written.
ZK_DECLARE_EXCEPTION(EPreferences, Exception)

class TPreferences
{
public:
    // The file of the default constructor: the one set by SetDefaultFileName,
    // else Talvex/Talvex.ini in the user's configuration folder.
    static QString DefaultFileName();
    // Lets tests point every default-constructed store at a temporary file; empty restores.
    static void SetDefaultFileName(const QString &AFileName);

    TPreferences();
    explicit TPreferences(const QString &AFileName);
    // Writes pending changes.
    ~TPreferences();
    TPreferences(const TPreferences &) = delete;
    TPreferences &operator=(const TPreferences &) = delete;

    QString FileName() const;

    // Writes pending changes to the file; raises EPreferences when that fails.
    void UpdateFile();

private:
    // The key calls: only the settings module reads and writes keys, each through the
    // key table of its section, so no module keeps a key name of its own. The store's
    // own tests and the tests that plant or inspect a stored file use TRawPreferences.
    friend class TSettings;
    friend class TRawPreferences;

    // A section exists while it or one of its sub-sections holds a key.
    bool SectionExists(const QString &ASection) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;

    // Reads give the default when the key is missing or its text is not of the type.
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefaultValue) const;
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefaultValue) const;
    // An integer, non-zero being true, or "true"/"false" (any case).
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefaultValue) const;
    double ReadFloat(const QString &ASection, const QString &AKey, double ADefaultValue) const;
    // Local date-time in ISO 8601 form.
    QDateTime ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefaultValue) const;

    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    // "1" or "0".
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);
    void WriteFloat(const QString &ASection, const QString &AKey, double AValue);
    void WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue);

    // Key names of the section; numeric keys come first in numeric order
    // ("0", "1", "2", "10"), the others after them. Empty when the section is missing.
    QStringList ReadSection(const QString &ASection) const;
    // Key and text value of every key of the section, in ReadSection's order.
    QList<QPair<QString, QString>> ReadSectionValues(const QString &ASection) const;
    // Names (last part only) of the sections one level below `section`.
    QStringList ReadSubSections(const QString &ASection) const;

    // Removes the keys of the section; its sub-sections stay.
    void EraseSection(const QString &ASection);
    void DeleteKey(const QString &ASection, const QString &AKey);

    QStringList SectionNames() const;

    std::unique_ptr<QSettings> FSettings;
};
