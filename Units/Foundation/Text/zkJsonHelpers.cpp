/*
 * Reads typed values out of a JSON tree, joins the texts of array elements and replaces values in
 * objects. Reads by path go through Find, which gives null for a missing value, or through
 * Require, which throws instead; the value found is then converted according to its kind. The As
 * functions work on the value they are handed and mostly refuse a wrong kind with a cast error,
 * while the Get functions convert more freely and name the path when the kind does not fit. Arrays
 * and objects come back as references or pointers into the caller's tree, so they must not outlive
 * it.
 */
#include "Foundation/Text/zkJsonHelpers.h"

#include "Foundation/Text/zkFormat.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

constexpr double UnixDateDelta = 25569; // 1970-01-01 as a date-time value

// Accepts null so that the error texts can also be built for an absent value.
QString KindName(const TJsonValue *AValue)
{
    return AValue ? JsonKindName(AValue->Kind()) : QStringLiteral("no value");
}

// Being noreturn lets callers use the checked pointer right after the call, and lets a function
// end with the throw instead of a return.
[[noreturn]] void ThrowCast(const TJsonValue *AValue, const char *AWanted)
{
    throw EInvalidCast(QStringLiteral("Invalid cast of a JSON %1 to %2").arg(KindName(AValue), QLatin1String(AWanted)));
}

[[noreturn]] void ThrowConversion(const TJsonValue *AValue, const char *AWanted, const QString &APath)
{
    throw EConvertError(QStringLiteral("Conversion from JSON %1 to %2 is not supported (path '%3')")
                            .arg(KindName(AValue), QLatin1String(AWanted), APath));
}

// A null root counts as a path that leads nowhere, so callers need no null check of their own and
// Require reports both cases with the same exception.
const TJsonValue *Find(const TJsonValue *AValue, const QString &APath)
{
    return AValue ? AValue->FindValue(APath) : nullptr;
}

const TJsonValue &Require(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue *found = Find(AValue, APath);
    if (!found)
        throw EJSONPathNotFound(QStringLiteral("Value '%1' not found").arg(APath));
    return *found;
}

// Gives false for arrays and objects and leaves AText as it was, so a caller that needs an empty
// text on failure has to clear it first. JSON null succeeds with an empty text, which callers
// cannot tell from an empty string.
bool TryText(const TJsonValue &AValue, QString &AText)
{
    switch (AValue.Kind()) {
    case TJsonKind::jkString:
    case TJsonKind::jkNumber:
    case TJsonKind::jkBoolean:
        AText = AValue.ValueText();
        return true;
    case TJsonKind::jkNull:
        AText.clear();
        return true;
    case TJsonKind::jkArray:
    case TJsonKind::jkObject:
        break;
    }
    return false;
}

// Takes decimal integers only: an empty text, "1.5" or a number beyond 64 bits raises
// EConvertError.
qint64 TextToInt64(const QString &AText)
{
    bool ok = false;
    const qint64 result = AText.toLongLong(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
    return result;
}

// ---- date-time texts

// ISO 8601 date or date-time; a zone designator is honoured and the result is
// UTC; without one the text is taken as UTC already.
bool TryISO8601ToDateTime(const QString &AText, TDateTime &AResult)
{
    QDateTime dt = QDateTime::fromString(AText.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        return false;
    // Qt reports local time when the text names no zone. Converting such a value with toUTC would
    // shift it by the machine's offset, so only its zone is replaced: "2024-03-01T10:00:00" stays
    // 10:00, while "2024-03-01T10:00:00+03:00" becomes 07:00.
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeZone(QTimeZone::utc()); // same wall time, read as UTC
    else
        dt = dt.toUTC();
    AResult = FromQDateTime(dt);
    return true;
}

} // namespace

namespace TJSONValueHelper {

bool IsAssigned(const TJsonValue *AValue)
{
    return AValue != nullptr;
}

bool IsBoolean(const TJsonValue *AValue)
{
    return AValue && AValue->Kind() == TJsonKind::jkBoolean;
}

bool IsNull(const TJsonValue *AValue)
{
    // No value at all is not JSON null; a caller that treats both alike has to test the pointer as
    // well.
    if (!AValue)
        return false;
    switch (AValue->Kind()) {
    case TJsonKind::jkNull:
        return true;
    case TJsonKind::jkObject:
        return AValue->As<TJsonObject>()->IsEmpty();
    case TJsonKind::jkArray:
        return AValue->As<TJsonArray>()->IsEmpty();
    default:
        return false;
    }
}

bool IsString(const TJsonValue *AValue)
{
    return AValue && (AValue->Kind() == TJsonKind::jkString || AValue->Kind() == TJsonKind::jkNumber);
}

bool IsObject(const TJsonValue *AValue)
{
    return AValue && AValue->Kind() == TJsonKind::jkObject;
}

bool IsArray(const TJsonValue *AValue)
{
    return AValue && AValue->Kind() == TJsonKind::jkArray;
}

bool IsNumber(const TJsonValue *AValue)
{
    return AValue && AValue->Kind() == TJsonKind::jkNumber;
}

const TJsonArray &AsArray(const TJsonValue *AValue)
{
    const TJsonArray *array = AValue ? AValue->As<TJsonArray>() : nullptr;
    if (!array)
        ThrowCast(AValue, "array");
    return *array;
}

TJsonArray &AsArray(TJsonValue *AValue)
{
    // The cast to const picks the other overload; without it this function would call itself
    // forever. Removing const again is sound because the caller passed a non-const value.
    return const_cast<TJsonArray &>(AsArray(static_cast<const TJsonValue *>(AValue)));
}

const TJsonObject &AsObject(const TJsonValue *AValue)
{
    const TJsonObject *object = AValue ? AValue->As<TJsonObject>() : nullptr;
    if (!object)
        ThrowCast(AValue, "object");
    return *object;
}

TJsonObject &AsObject(TJsonValue *AValue)
{
    return const_cast<TJsonObject &>(AsObject(static_cast<const TJsonValue *>(AValue)));
}

QString AsString(const TJsonValue *AValue)
{
    if (!IsString(AValue))
        ThrowCast(AValue, "string");
    return AValue->ValueText();
}

// Stricter than GetF: a string such as "1.5" is refused here.
double AsDouble(const TJsonValue *AValue)
{
    if (!IsNumber(AValue))
        ThrowCast(AValue, "number");
    return AValue->As<TJsonNumber>()->AsDouble();
}

// A null pointer is a cast error, but a value whose text is no integer is a conversion error: the
// string "42" gives 42, true raises EConvertError.
qint64 AsInt64(const TJsonValue *AValue)
{
    if (!AValue)
        ThrowCast(AValue, "integer");
    if (const TJsonNumber *number = AValue->As<TJsonNumber>())
        return number->AsInt64();
    return TextToInt64(AValue->ValueText());
}

int AsInt(const TJsonValue *AValue)
{
    const qint64 result = AsInt64(AValue);
    // The value is read in 64 bits first so that 2147483648 is reported rather than cut down to a
    // wrong int. AValue cannot be null here, as AsInt64 would have thrown.
    if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AValue->ValueText()));
    return int(result);
}

// Never throws, and does not look into strings: the string "true" gives false here but true in
// GetB.
bool AsBoolean(const TJsonValue *AValue)
{
    const TJsonBoolean *boolean = AValue ? AValue->As<TJsonBoolean>() : nullptr;
    return boolean && boolean->Value();
}

// Never reports an unreadable value by itself: it returns 0, so callers must take 0 as "no date".
TDateTime AsDataTime(const TJsonValue *AValue)
{
    if (!AValue)
        return 0;
    if (const TJsonNumber *number = AValue->As<TJsonNumber>()) {
        qint64 seconds = 0;
        if (number->TryAsInt64(seconds)) {
            // 86400 seconds give 25569 + 1 = 25570, which is 1970-01-02. The integer 45000 is
            // therefore about half a day after the start of 1970 and not day 45000. Zero and
            // negative integers drop through to the test below, which also turns them into 0.
            if (seconds > 0)
                return UnixDateDelta + double(seconds) / SecsPerDay;
        }
        // JSON writes every number with ".", whatever the user's decimal separator.
        double days = 0;
        if (TryStrToFloat(number->Text(), days, TFormatSettings::Invariant()) && days > 0)
            return days;
        return 0;
    }
    if (const TJsonString *string = AValue->As<TJsonString>()) {
        const QString &text = string->Value();
        if (text.isEmpty())
            return 0;
        TDateTime result = 0;
        // The order matters for a text both readers accept: the application's format wins, and its
        // result is not shifted to UTC.
        if (TryStrToDateTime(text, result, FormatSettings()) || TryISO8601ToDateTime(text, result))
            return result;
    }
    return 0;
}

bool TryGetArray(const TJsonValue *AValue, const QString &APath, const TJsonArray *&AArray)
{
    const TJsonValue *found = Find(AValue, APath);
    const TJsonArray *result = found ? found->As<TJsonArray>() : nullptr;
    if (!result)
        return false;
    AArray = result;
    return true;
}

bool TryGetArray(TJsonValue *AValue, const QString &APath, TJsonArray *&AArray)
{
    // A reference to a non-const pointer cannot bind to the const overload's parameter, hence the
    // local; it also keeps AArray untouched on failure.
    const TJsonArray *result = nullptr;
    if (!TryGetArray(static_cast<const TJsonValue *>(AValue), APath, result))
        return false;
    AArray = const_cast<TJsonArray *>(result);
    return true;
}

bool TryS(const TJsonValue *AValue, const QString &APath, QString &AText)
{
    // Needed because TryText leaves the text alone for arrays and objects, and is not called at
    // all for a missing path.
    AText.clear();
    const TJsonValue *found = Find(AValue, APath);
    return found && TryText(*found, AText);
}

// JSON null gives an empty text without an error; GetS_or_Default gives the default for it.
QString GetS(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    QString text;
    if (!TryText(found, text))
        ThrowConversion(&found, "string", APath);
    return text;
}

QString GetS_or_Default(const TJsonValue *AValue, const QString &APath, const QString &ADefaultText)
{
    const TJsonValue *found = Find(AValue, APath);
    if (!found || found->Kind() == TJsonKind::jkNull)
        return ADefaultText;
    QString text;
    // The default does not cover arrays and objects: they raise an error even here.
    if (!TryText(*found, text))
        ThrowConversion(found, "string", APath);
    return text;
}

// Unlike AsInt64, a boolean or null is refused by its kind, with the path in the message. A string
// that holds no integer raises the error of TextToInt64, which names only the text.
qint64 GetI(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsInt64();
    if (const TJsonString *string = found.As<TJsonString>())
        return TextToInt64(string->Value());
    ThrowConversion(&found, "integer", APath);
}

double GetF(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsDouble();
    // Invariant settings keep "1.5" readable when the user's decimal separator is a comma.
    if (const TJsonString *string = found.As<TJsonString>())
        return StrToFloat(string->Value(), TFormatSettings::Invariant());
    ThrowConversion(&found, "number", APath);
}

// Strings are compared whole, without trimming, so " true" and "1" raise EConvertError; so does
// the number 1, by its kind.
bool GetB(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    if (const TJsonBoolean *boolean = found.As<TJsonBoolean>())
        return boolean->Value();
    if (const TJsonString *string = found.As<TJsonString>()) {
        if (string->Value().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (string->Value().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(string->Value()));
    }
    ThrowConversion(&found, "boolean", APath);
}

const TJsonArray &GetA(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    const TJsonArray *array = found.As<TJsonArray>();
    if (!array)
        ThrowConversion(&found, "array", APath);
    return *array;
}

TJsonArray &GetA(TJsonValue *AValue, const QString &APath)
{
    // Goes through the const overload for the same reason as AsArray.
    return const_cast<TJsonArray &>(GetA(static_cast<const TJsonValue *>(AValue), APath));
}

const TJsonObject &GetO(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    const TJsonObject *object = found.As<TJsonObject>();
    if (!object)
        ThrowConversion(&found, "object", APath);
    return *object;
}

TJsonObject &GetO(TJsonValue *AValue, const QString &APath)
{
    return const_cast<TJsonObject &>(GetO(static_cast<const TJsonValue *>(AValue), APath));
}

// Differs from AsDataTime in two ways: a number is a date-time value even when it is an integer,
// so 45000 means day 45000, and a string is never tried in the application's own format.
TDateTime GetD(const TJsonValue *AValue, const QString &APath)
{
    const TJsonValue &found = Require(AValue, APath);
    if (const TJsonNumber *number = found.As<TJsonNumber>())
        return number->AsDouble();
    if (const TJsonString *string = found.As<TJsonString>()) {
        TDateTime result = 0;
        if (TryISO8601ToDateTime(string->Value(), result))
            return result;
        throw EConvertError(QStringLiteral("'%1' is not a valid ISO 8601 date-time").arg(string->Value()));
    }
    ThrowConversion(&found, "date-time", APath);
}

} // namespace TJSONValueHelper

namespace TJSONObjectHelper {

const TJsonPair &First(const TJsonObject &AObject)
{
    if (AObject.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON object has no pairs"));
    return AObject.Pair(0);
}

const TJsonPair &Last(const TJsonObject &AObject)
{
    // Without this check an empty object would be asked for pair -1.
    if (AObject.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON object has no pairs"));
    return AObject.Pair(AObject.Count() - 1);
}

bool IsEmpty(const TJsonObject &AObject)
{
    return AObject.IsEmpty();
}

// AValue is taken over in every case: when no pair has the name, it is freed on return. A null
// AValue leaves the existing pair in place.
void ChangePair(TJsonObject &AObject, const QString &APairName, std::unique_ptr<TJsonValue> AValue)
{
    const int index = AObject.IndexOf(APairName);
    if (index >= 0 && AValue)
        AObject.SetValue(index, std::move(AValue));
}

void ChangePair(TJsonObject &AObject, const QString &APairName, const QString &AValue)
{
    ChangePair(AObject, APairName, std::make_unique<TJsonString>(AValue));
}

} // namespace TJSONObjectHelper

namespace TJSONArrayHelper {

const TJsonValue &First(const TJsonArray &AArray)
{
    if (AArray.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON array has no elements"));
    return AArray.At(0);
}

const TJsonValue &Last(const TJsonArray &AArray)
{
    if (AArray.IsEmpty())
        throw ERangeError(QStringLiteral("The JSON array has no elements"));
    return AArray.At(AArray.Count() - 1);
}

bool IsEmpty(const TJsonArray &AArray)
{
    return AArray.IsEmpty();
}

QString ToStringByKey(const TJsonArray &AArray, const QString &AKey, const QString &ASeparator)
{
    QString result;
    for (const auto &element : AArray) {
        // The test looks at the text so far, not at the element's position. With ";" and elements
        // lacking the key, holding "a" and lacking it again, the result is "a;": no separator at
        // the front, but one at the end.
        if (!result.isEmpty())
            result += ASeparator;
        const TJsonValue *found = element->FindValue(AKey);
        // IsString is false for null, which covers a missing key; booleans, nulls, arrays and
        // objects add no text either.
        if (TJSONValueHelper::IsString(found))
            result += found->ValueText();
    }
    return result;
}

} // namespace TJSONArrayHelper
