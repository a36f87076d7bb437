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
QString Escape(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('%'))
            result += QStringLiteral("%25");
        else if (c == QLatin1Char('/'))
            result += QStringLiteral("%2F");
        else
            result += c;
    }
    return result;
}

QString Unescape(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == QLatin1Char('%') && i + 2 < name.size()) {
            const QStringView code = QStringView(name).mid(i + 1, 2);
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
        result += name[i];
    }
    return result;
}

void CheckName(const QString &name, const char *what)
{
    if (name.isEmpty())
        throw EPreferences(QStringLiteral("The preferences %1 name is empty").arg(QLatin1String(what)));
}

QString KeyPath(const QString &section, const QString &key)
{
    CheckName(section, "section");
    CheckName(key, "key");
    return Escape(section) + QLatin1Char('/') + Escape(key);
}

bool IsNumber(const QString &key)
{
    return !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// Digits compared by value without converting, so a key of any length works.
bool NumberLess(const QString &a, const QString &b)
{
    const auto significant = [](const QString &s) {
        qsizetype start = 0;
        while (start + 1 < s.size() && s[start] == QLatin1Char('0'))
            ++start;
        return QStringView(s).mid(start);
    };
    const QStringView x = significant(a), y = significant(b);
    if (x.size() != y.size())
        return x.size() < y.size();
    const int order = x.compare(y);
    return order != 0 ? order < 0 : a < b;
}

// Numeric keys first by value; the others keep the order QSettings gives.
void SortKeys(QStringList &keys)
{
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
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

void TPreferences::SetDefaultFileName(const QString &fileName)
{
    DefaultOverride = fileName;
}

TPreferences::TPreferences() : TPreferences(DefaultFileName())
{
}

TPreferences::TPreferences(const QString &fileName)
{
    if (fileName.isEmpty())
        throw EPreferences(QStringLiteral("The preferences file name is empty"));
    FSettings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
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

bool TPreferences::SectionExists(const QString &section) const
{
    CheckName(section, "section");
    const QString prefix = section + SubSectionSeparator;
    const QStringList names = SectionNames();
    return std::any_of(names.begin(), names.end(),
                       [&](const QString &name) { return name == section || name.startsWith(prefix); });
}

bool TPreferences::ValueExists(const QString &section, const QString &key) const
{
    return FSettings->contains(KeyPath(section, key));
}

namespace {

std::optional<QString> ReadText(QSettings &settings, const QString &path)
{
    if (!settings.contains(path))
        return std::nullopt;
    const QVariant value = settings.value(path);
    // An unquoted "a,b" typed into the file by hand reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

} // namespace

QString TPreferences::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    return ReadText(*FSettings, KeyPath(section, key)).value_or(defaultValue);
}

int TPreferences::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(section, key));
    if (!text)
        return defaultValue;
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TPreferences::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(section, key));
    if (!text)
        return defaultValue;
    const QString value = text->trimmed();
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok, 10);
    return ok ? number != 0 : defaultValue;
}

double TPreferences::ReadFloat(const QString &section, const QString &key, double defaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(section, key));
    if (!text)
        return defaultValue;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok); // always "."
    return ok ? value : defaultValue;
}

QDateTime TPreferences::ReadDateTime(const QString &section, const QString &key, const QDateTime &defaultValue) const
{
    const auto text = ReadText(*FSettings, KeyPath(section, key));
    if (!text)
        return defaultValue;
    const QDateTime value = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
    return value.isValid() ? value : defaultValue;
}

void TPreferences::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A null QString would be stored as an invalid value and read back as the default.
    FSettings->setValue(KeyPath(section, key), value.isNull() ? QStringLiteral("") : value);
}

void TPreferences::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TPreferences::WriteBool(const QString &section, const QString &key, bool value)
{
    // The INI convention, which readers that take a Boolean as an integer accept too.
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TPreferences::WriteFloat(const QString &section, const QString &key, double value)
{
    WriteString(section, key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void TPreferences::WriteDateTime(const QString &section, const QString &key, const QDateTime &value)
{
    WriteString(section, key, value.isValid() ? value.toString(Qt::ISODateWithMs) : QString());
}

QStringList TPreferences::ReadSection(const QString &section) const
{
    CheckName(section, "section");
    FSettings->beginGroup(Escape(section));
    QStringList keys = FSettings->childKeys();
    FSettings->endGroup();
    for (QString &key : keys)
        key = Unescape(key);
    SortKeys(keys);
    return keys;
}

QList<QPair<QString, QString>> TPreferences::ReadSectionValues(const QString &section) const
{
    QList<QPair<QString, QString>> values;
    for (const QString &key : ReadSection(section))
        values.append({key, ReadString(section, key, QString())});
    return values;
}

QStringList TPreferences::ReadSubSections(const QString &section) const
{
    CheckName(section, "section");
    const QString prefix = section + SubSectionSeparator;
    QStringList result;
    for (const QString &name : SectionNames()) {
        if (!name.startsWith(prefix))
            continue;
        const QString child = name.mid(prefix.size()).section(SubSectionSeparator, 0, 0);
        if (!child.isEmpty() && !result.contains(child))
            result.append(child);
    }
    SortKeys(result);
    return result;
}

void TPreferences::EraseSection(const QString &section)
{
    CheckName(section, "section");
    FSettings->beginGroup(Escape(section));
    FSettings->remove(QString());
    FSettings->endGroup();
}

void TPreferences::DeleteKey(const QString &section, const QString &key)
{
    FSettings->remove(KeyPath(section, key));
}

void TPreferences::UpdateFile()
{
    FSettings->sync();
    // A FormatError only reports stray lines of the file read; the write itself went through.
    if (FSettings->status() == QSettings::AccessError)
        throw EPreferences(QStringLiteral("Cannot write the preferences file \"%1\"").arg(FileName()));
}
