/*
 * Stores preferences as text in an INI file and converts to and from typed values. A call builds
 * its path with KeyPath, which checks and escapes both names; typed writes end in WriteString, and
 * typed reads parse what ReadText returns or fall back to the caller's default. Listing runs the
 * other way, with names taken from QSettings and unescaped. The section hierarchy is only a naming
 * convention inside flat group names, so sub-sections are found by comparing prefixes.
 */
#include "Platform/Preferences/zkPreferences.h"

#include <QLocale>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

QString DefaultOverride;

const QChar SubSectionSeparator = QLatin1Char('\\');

// QSettings takes "/" as its own group separator: names keep theirs escaped.
QString Escape(const QString &AName)
{
    // The percent sign is escaped as well, or a name that really holds "%2F" would come back as
    // "/". For example "a/5%" becomes "a%2F5%25".
    QString result;
    result.reserve(AName.size());
    for (const QChar c : AName) {
        if (c == QLatin1Char('%'))
            result += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            result += QStringLiteral("%2F");
        else
            result += c;
    }
    return result;
}

QString Unescape(const QString &AName)
{
    QString result;
    result.reserve(AName.size());
    for (qsizetype i = 0; i < AName.size(); ++i) {
        // Both characters after the percent sign must exist: in "%25" the test at index 0 is 2 <
        // 3. Any other percent sequence is kept as it stands, so no input fails here.
        if (AName[i] == QLatin1Char('%') && i + 2 < AName.size()) {
            const QStringView code = QStringView(AName).mid(i + 1, 2);
            if (code == QLatin1String("25")) {
                result += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("2F"), Qt::CaseInsensitive) == 0) {
                result += QLatin1Char('/');
                i += 2;
                continue;
            }
        }
        result += AName[i];
    }
    return result;
}

void CheckName(const QString &AName, const char *AWhat)
{
    // QSettings drops leading and trailing slashes, so a path with one half empty would silently
    // name another key.
    if (AName.isEmpty())
        throw EPreferences(QStringLiteral("The preferences %1 name is empty").arg(QLatin1String(AWhat)));
}

QString KeyPath(const QString &ASection, const QString &AKey)
{
    CheckName(ASection, "section");
    CheckName(AKey, "key");
    // Once both halves are escaped, the joining slash is the only one in the path, so QSettings
    // sees one group and one key: section "A\B" with key "x/y" gives "A\B/x%2Fy".
    return Escape(ASection) + QLatin1Char('/') + Escape(AKey);
}

bool IsNumber(const QString &AKey)
{
    return !AKey.isEmpty() &&
        std::all_of(AKey.begin(), AKey.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Digits compared by value without converting, so a key of any length works.
bool NumberLess(const QString &a, const QString &b)
{
    // Skips leading zeros but keeps the last digit: "007" gives "7" and "000" gives "0".
    const auto significant = [](const QString &s) {
        qsizetype start = 0;
        while (start + 1 < s.size() && s[start] == QLatin1Char('0'))
            ++start;
        return QStringView(s).mid(start);
    };
    const QStringView x = significant(a), y = significant(b);
    // Without leading zeros the longer number is the larger, as with "10" and "9"; at equal
    // length, comparing the text also compares the value.
    if (x.size() != y.size())
        return x.size() < y.size();
    const int order = x.compare(y);
    // "01" and "1" have the same value; the full text breaks the tie, putting "01" first.
    return order != 0 ? order < 0 : a < b;
}

// Numeric keys first by value; the others keep the order QSettings gives.
void SortKeys(QStringList &AKeys)
{
    // Two non-numeric keys compare as equal, and the stable sort then leaves them in their order:
    // "b", "10", "a", "2" becomes "2", "10", "b", "a".
    std::stable_sort(AKeys.begin(), AKeys.end(), [](const QString &a, const QString &b) {
        const bool na = IsNumber(a), nb = IsNumber(b);
        if (na && nb)
            return NumberLess(a, b);
        return na && !nb;
    });
}

} // namespace

QString TPreferences::DefaultFileName()
{
    if (!DefaultOverride.isEmpty())
        return DefaultOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Talvex/Talvex.ini");
}

void TPreferences::SetDefaultFileName(const QString &AFileName)
{
    DefaultOverride = AFileName;
}

TPreferences::TPreferences() : TPreferences(DefaultFileName())
{}

TPreferences::TPreferences(const QString &AFileName)
{
    if (AFileName.isEmpty())
        throw EPreferences(QStringLiteral("The preferences file name is empty"));
    FSettings = std::make_unique<QSettings>(AFileName, QSettings::IniFormat);
}

TPreferences::~TPreferences() = default;

QString TPreferences::FileName() const
{
    return FSettings->fileName();
}

QStringList TPreferences::SectionNames() const
{
    QStringList names = FSettings->childGroups();
    for (QString &name : names)
        name = Unescape(name);
    return names;
}

bool TPreferences::SectionExists(const QString &ASection) const
{
    CheckName(ASection, "section");
    // The separator belongs to the prefix, or "Sess" would seem to exist because of "Sessions".
    const QString prefix = ASection + SubSectionSeparator;
    const QStringList names = SectionNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &AName) { return AName == ASection || AName.startsWith(prefix); });
}

bool TPreferences::ValueExists(const QString &ASection, const QString &AKey) const
{
    return FSettings->contains(KeyPath(ASection, AKey));
}

namespace {

std::optional<QString> ReadText(QSettings &ASettings, const QString &APath)
{
    if (!ASettings.contains(APath))
        return std::nullopt;
    const QVariant value = ASettings.value(APath);
    // An unquoted "a,b" typed into the file by hand reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    // A key can be present yet hold QSettings' own mark for an invalid value; it counts as
    // missing.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString TPreferences::ReadString(const QString &ASection, const QString &AKey, const QString &ADefaultValue) const
{
    return ReadText(*FSettings, KeyPath(ASection, AKey)).value_or(ADefaultValue);
}

int TPreferences::ReadInteger(const QString &ASection, const QString &AKey, int ADefaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(ASection, AKey));
    if (!text)
        return ADefaultValue;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    return ok ? value : ADefaultValue;
}

bool TPreferences::ReadBool(const QString &ASection, const QString &AKey, bool ADefaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(ASection, AKey));
    if (!text)
        return ADefaultValue;
    const QString value = text->trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Parsed as 64 bits, so an integer too large for an int still counts as true. "2" is true,
    // "yes" gives the default.
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    return ok ? number != 0 : ADefaultValue;
}

double TPreferences::ReadFloat(const QString &ASection, const QString &AKey, double ADefaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(ASection, AKey));
    if (!text)
        return ADefaultValue;
    // A hand-typed 1,5 arrives from ReadText as "1,5" and fails to parse, so the default is
    // returned.
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok); // always "."
    return ok ? value : ADefaultValue;
}

QDateTime TPreferences::ReadDateTime(const QString &ASection, const QString &AKey, const QDateTime &ADefaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(ASection, AKey));
    if (!text)
        return ADefaultValue;
    const QDateTime value = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    // Empty text, which WriteDateTime stores for an invalid time, fails to parse and yields the
    // default.
    return value.isValid() ? value : ADefaultValue;
}

void TPreferences::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    // A null QString would be stored as an invalid value and read back as the default.
    FSettings->setValue(KeyPath(ASection, AKey), AValue.isNull() ? QStringLiteral("") : AValue);
}

void TPreferences::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TPreferences::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    // The INI convention, which readers that take a Boolean as an integer accept too.
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TPreferences::WriteFloat(const QString &ASection, const QString &AKey, double AValue)
{
    WriteString(ASection, AKey, QString::number(AValue, 'g', QLocale::FloatingPointShortest));
}

void TPreferences::WriteDateTime(const QString &ASection, const QString &AKey, const QDateTime &AValue)
{
    WriteString(ASection, AKey, AValue.isValid() ? AValue.toString(Qt::ISODateWithMs) : QString());
}

QStringList TPreferences::ReadSection(const QString &ASection) const
{
    CheckName(ASection, "section");
    // The group must be closed again before other calls run, since the full paths of KeyPath would
    // otherwise be resolved inside it. Keys of sub-sections do not appear, as each sub-section is
    // a top-level group of its own.
    FSettings->beginGroup(Escape(ASection));
    QStringList keys = FSettings->childKeys();
    FSettings->endGroup();
    for (QString &key : keys)
        key = Unescape(key);
    SortKeys(keys);
    return keys;
}

QList<QPair<QString, QString>> TPreferences::ReadSectionValues(const QString &ASection) const
{
    QList<QPair<QString, QString>> values;
    for (const QString &key : ReadSection(ASection))
        values.append({key, ReadString(ASection, key, QString())});
    return values;
}

QStringList TPreferences::ReadSubSections(const QString &ASection) const
{
    CheckName(ASection, "section");
    const QString prefix = ASection + SubSectionSeparator;
    QStringList result;
    for (const QString &name : SectionNames()) {
        if (!name.startsWith(prefix))
            continue;
        // Takes the part up to the next separator. Under "S", the sections "S\A" and "S\A\x" both
        // give "A", which is listed once, and "S\B\y" gives "B" even when "S\B" itself holds no
        // key.
        const QString child = name.mid(prefix.size()).section(SubSectionSeparator, 0, 0);
        if (!child.isEmpty() && !result.contains(child))
            result.append(child);
    }
    SortKeys(result);
    return result;
}

void TPreferences::EraseSection(const QString &ASection)
{
    CheckName(ASection, "section");
    FSettings->beginGroup(Escape(ASection));
    // Removing the empty key deletes everything in the open group. The group has to be open:
    // without one the same call would clear the whole store.
    FSettings->remove(QString());
    FSettings->endGroup();
}

void TPreferences::DeleteKey(const QString &ASection, const QString &AKey)
{
    FSettings->remove(KeyPath(ASection, AKey));
}

void TPreferences::UpdateFile()
{
    // Besides writing, sync reloads changes that other processes made to the file.
    FSettings->sync();
    // A FormatError only reports stray lines of the file read; the write itself went through.
    if (FSettings->status() == QSettings::AccessError)
        throw EPreferences(QStringLiteral("Cannot write the preferences file \"%1\"").arg(FileName()));
}
