#pragma once

#include "Platform/Preferences/zkPreferences.h"

// The key calls of the preferences store, which the program makes only inside the
// settings module: for the store's own tests and for tests that plant or inspect the
// keys of a preferences file. In one process it sees at once what a live settings
// object has written to the same file (QSettings shares a file's state between its
// objects).
class TRawPreferences
{
public:
    TRawPreferences() = default;
    explicit TRawPreferences(const QString &AFileName) : FStore(AFileName) {}

    QString FileName() const { return FStore.FileName(); }
    void UpdateFile() { FStore.UpdateFile(); }

    bool SectionExists(const QString &ASection) const { return FStore.SectionExists(ASection); }
    bool ValueExists(const QString &ASection, const QString &AKey) const { return FStore.ValueExists(ASection, AKey); }

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
    {
        return FStore.ReadString(ASection, AKey, ADefault);
    }
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
    {
        return FStore.ReadInteger(ASection, AKey, ADefault);
    }
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
    {
        return FStore.ReadBool(ASection, AKey, ADefault);
    }
    double ReadFloat(const QString &ASection, const QString &AKey, double ADefault) const
    {
        return FStore.ReadFloat(ASection, AKey, ADefault);
    }
    QDateTime ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefault) const
    {
        return FStore.ReadDateTime(ASection, AKey, ADefault);
    }

    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
    {
        FStore.WriteString(ASection, AKey, AValue);
    }
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue)
    {
        FStore.WriteInteger(ASection, AKey, AValue);
    }
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue)
    {
        FStore.WriteBool(ASection, AKey, AValue);
    }
    void WriteFloat(const QString &ASection, const QString &AKey, double AValue)
    {
        FStore.WriteFloat(ASection, AKey, AValue);
    }
    void WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue)
    {
        FStore.WriteDateTime(ASection, AKey, AValue);
    }

    QStringList ReadSection(const QString &ASection) const { return FStore.ReadSection(ASection); }
    QList<QPair<QString, QString>> ReadSectionValues(const QString &ASection) const
    {
        return FStore.ReadSectionValues(ASection);
    }
    QStringList ReadSubSections(const QString &ASection) const { return FStore.ReadSubSections(ASection); }

    void EraseSection(const QString &ASection) { FStore.EraseSection(ASection); }
    void DeleteKey(const QString &ASection, const QString &AKey) { FStore.DeleteKey(ASection, AKey); }

private:
    TPreferences FStore;
};
