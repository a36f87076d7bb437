#include "Foundation/Text/zkJsonHelpers.h"

#include "Foundation/Text/zkFormat.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

constexpr double UnixDateDelta = 25569; // 1970-01-01 as a date-time value

QString KindName(const TJsonValue *value)
{
    return value ? JsonKindName(value->Kind()) : QStringLiteral("no value");
}

[[noreturn]] void ThrowCast(const TJsonValue *value, const char *wanted)
{
    throw EInvalidCast(QStringLiteral("Invalid cast of a JSON %1 to %2").arg(KindName(value), QLatin1String(wanted)));
}

[[noreturn]] void ThrowConversion(const TJsonValue *value, const char *wanted, const QString &path)
{
    throw EConvertError(QStringLiteral("Conversion from JSON %1 to %2 is not supported (path '%3')")
                            .arg(KindName(value), QLatin1String(wanted), path));
}

const TJsonValue *Find(const TJsonValue *value, const QString &path)
{
    return value ? value->FindValue(path) : nullptr;
}

const TJsonValue &Require(const TJsonValue *value, const QString &path)
{
    const TJsonValue *found = Find(value, path);
    if (!found)
        throw EJSONPathNotFound(QStringLiteral("Value '%1' not found").arg(path));
    return *found;
}

bool TryText(const TJsonValue &value, QString &text)
{
    switch (value.Kind()) {
    case TJsonKind::jkString:
    case TJsonKind::jkNumber:
    case TJsonKind::jkBoolean:
        text = value.ValueText();
        return true;
    case TJsonKind::jkNull:
        text.clear();
        return true;
    case TJsonKind::jkArray:
    case TJsonKind::jkObject:
        break;
    }
    return false;
}

qint64 TextToInt64(const QString &text)
{
    bool ok = false;
    const qint64 result = text.toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return result;
}

// ---- date-time texts

// ISO 8601 date or date-time; a zone designator is honoured and the result is
// UTC; without one the text is taken as UTC already.
bool TryISO8601ToDateTime(const QString &text, TDateTime &result)
{
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        return false;
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeZone(QTimeZone::utc()); // same wall time, read as UTC
    else
        dt = dt.toUTC();
    result = FromQDateTime(dt);
    return true;
}

} // namespace

namespace TJSONValueHelper {

bool IsAssigned(const TJsonValue *value)
{
    return value != nullptr;
}

bool IsBoolean(const TJsonValue *value)
{
    return value && value->Kind() == TJsonKind::jkBoolean;
}

bool IsNull(const TJsonValue *value)
{
    if (!value)
        return false;
    switch (value->Kind()) {
    case TJsonKind::jkNull: return true;
    case TJsonKind::jkObject: return value->As<TJsonObject>()->IsEmpty();
    case TJsonKind::jkArray: return value->As<TJsonArray>()->IsEmpty();
    default: return false;
    }
}

bool IsString(const TJsonValue *value)
{
    return value && (value->Kind() == TJsonKind::jkString || value->Kind() == TJsonKind::jkNumber);
}

bool IsObject(const TJsonValue *value)
{
    return value && value->Kind() == TJsonKind::jkObject;
}

bool IsArray(const TJsonValue *value)
{
    return value && value->Kind() == TJsonKind::jkArray;
}

bool IsNumber(const TJsonValue *value)
{
    return value && value->Kind() == TJsonKind::jkNumber;
}

const TJsonArray &AsArray(const TJsonValue *value)
{
    const TJsonArray *array = value ? value->As<TJsonArray>() : nullptr;
    if (!array)
        ThrowCast(value, "array");
    return *array;
}

TJsonArray &AsArray(TJsonValue *value)
{
    return const_cast<TJsonArray &>(AsArray(static_cast<const TJsonValue *>(value)));
}

const TJsonObject &AsObject(const TJsonValue *value)
{
    const TJsonObject *object = value ? value->As<TJsonObject>() : nullptr;
    if (!object)
        ThrowCast(value, "object");
    return *object;
}

TJsonObject &AsObject(TJsonValue *value)
{
    return const_cast<TJsonObject &>(AsObject(static_cast<const TJsonValue *>(value)));
}

QString AsString(const TJsonValue *value)
{
    if (!IsString(value))
        ThrowCast(value, "string");
    return value->ValueText();
}

double AsDouble(const TJsonValue *value)
{
    if (!IsNumber(value))
        ThrowCast(value, "number");
    return value->As<TJsonNumber>()->AsDouble();
}

qint64 AsInt64(const TJsonValue *value)
{
    if (!value)
        ThrowCast(value, "integer");
    if (const TJsonNumber *number = value->As<TJsonNumber>())
        return number->AsInt64();
    return TextToInt64(value->ValueText());
}

int AsInt(const TJsonValue *value)
{
    const qint64 result = AsInt64(value);
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(value->ValueText()));
    return int(result);
}

bool AsBoolean(const TJsonValue *value)
{
    const TJsonBoolean *boolean = value ? value->As<TJsonBoolean>() : nullptr;
    return boolean && boolean->Value();
}

TDateTime AsDataTime(const TJsonValue *value)
{
    if (!value)
        return 0;
    if (const TJsonNumber *number = value->As<TJsonNumber>()) {
        qint64 seconds = 0;
        if (number->TryAsInt64(seconds)) {
            if (seconds > 0)
                return UnixDateDelta + double(seconds) / SecsPerDay;
        }
        // JSON writes every number with ".", whatever the user's decimal separator.
        double days = 0;
        if (TryStrToFloat(number->Text(), days, TFormatSettings::Invariant()) && days > 0)
            return days;
        return 0;
    }
    if (const TJsonString *string = value->As<TJsonString>()) {
        const QString &text = string->Value();
        if (text.isEmpty())
            return 0;
        TDateTime result = 0;
        if (TryStrToDateTime(text, result, FormatSettings()) || TryISO8601ToDateTime(text, result))
            return result;
    }
    return 0;
}

bool TryGetArray(const TJsonValue *value, const QString &path, const TJsonArray *&array)
{
    const TJsonValue *found = Find(value, path);
    const TJsonArray *result = found ? found->As<TJsonArray>() : nullptr;
    if (!result)
        return false;
    array = result;
    return true;
}

bool TryGetArray(TJsonValue *value, const QString &path, TJsonArray *&array)
{
    const TJsonArray *result = nullptr;
    if (!TryGetArray(static_cast<const TJsonValue *>(value), path, result))
        return false;
    array = const_cast<TJsonArray *>(result);
    return true;
}

bool TryS(const TJsonValue *value, const QString &path, QString &text)
{
    text.clear();
    const TJsonValue *found = Find(value, path);
    return found && TryText(*found, text);
}

QString GetS(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    QString text;
    if (!TryText(found, text))
        ThrowConversion(&found, "string", path);
    return text;
}

QString GetS_or_Default(const TJsonValue *value, const QString &path, const QString &defaultText)
{
    const TJsonValue *found = Find(value, path);
    if (!found || found->Kind() == TJsonKind::jkNull)
        return defaultText;
    QString text;
    if (!TryText(*found, text))
        ThrowConversion(found, "string", path);
    return text;
}

qint64 GetI(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsInt64();
    if (const TJsonString *string = found.As<TJsonString>())
        return TextToInt64(string->Value());
    ThrowConversion(&found, "integer", path);
}

double GetF(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsDouble();
    if (const TJsonString *string = found.As<TJsonString>())
        return StrToFloat(string->Value(), TFormatSettings::Invariant());
    ThrowConversion(&found, "number", path);
}

bool GetB(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    if (const TJsonBoolean *boolean = found.As<TJsonBoolean>())
        return boolean->Value();
    if (const TJsonString *string = found.As<TJsonString>()) {
        if (string->Value().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (string->Value().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(string->Value()));
    }
    ThrowConversion(&found, "boolean", path);
}

const TJsonArray &GetA(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    const TJsonArray *array = found.As<TJsonArray>();
    if (!array)
        ThrowConversion(&found, "array", path);
    return *array;
}

TJsonArray &GetA(TJsonValue *value, const QString &path)
{
    return const_cast<TJsonArray &>(GetA(static_cast<const TJsonValue *>(value), path));
}

const TJsonObject &GetO(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    const TJsonObject *object = found.As<TJsonObject>();
    if (!object)
        ThrowConversion(&found, "object", path);
    return *object;
}

TJsonObject &GetO(TJsonValue *value, const QString &path)
{
    return const_cast<TJsonObject &>(GetO(static_cast<const TJsonValue *>(value), path));
}

TDateTime GetD(const TJsonValue *value, const QString &path)
{
    const TJsonValue &found = Require(value, path);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsDouble();
    if (const TJsonString *string = found.As<TJsonString>()) {
        TDateTime result = 0;
        if (TryISO8601ToDateTime(string->Value(), result))
            return result;
        throw EConvertError(QStringLiteral("'%1' is not a valid ISO 8601 date-time").arg(string->Value()));
    }
    ThrowConversion(&found, "date-time", path);
}

} // namespace TJSONValueHelper

namespace TJSONObjectHelper {

const TJsonPair &First(const TJsonObject &object)
{
    if (object.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON object has no pairs"));
    return object.Pair(0);
}

const TJsonPair &Last(const TJsonObject &object)
{
    if (object.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON object has no pairs"));
    return object.Pair(object.Count() - 1);
}

bool IsEmpty(const TJsonObject &object)
{
    return object.IsEmpty();
}

void ChangePair(TJsonObject &object, const QString &pairName, std::unique_ptr<TJsonValue> value)
{
    const int index = object.IndexOf(pairName);
    if (index >= 0 && value)
        object.SetValue(index, std::move(value));
}

void ChangePair(TJsonObject &object, const QString &pairName, const QString &value)
{
    ChangePair(object, pairName, std::make_unique<TJsonString>(value));
}

} // namespace TJSONObjectHelper

namespace TJSONArrayHelper {

const TJsonValue &First(const TJsonArray &array)
{
    if (array.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON array has no elements"));
    return array.At(0);
}

const TJsonValue &Last(const TJsonArray &array)
{
    if (array.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON array has no elements"));
    return array.At(array.Count() - 1);
}

bool IsEmpty(const TJsonArray &array)
{
    return array.IsEmpty();
}

QString ToStringByKey(const TJsonArray &array, const QString &key, const QString &separator)
{
    QString result;
    for (const auto &element : array) {
        if (!result.isEmpty())
            result += separator;
        const TJsonValue *found = element->FindValue(key);
        if (TJSONValueHelper::IsString(found))
            result += found->ValueText();
    }
    return result;
}

} // namespace TJSONArrayHelper
