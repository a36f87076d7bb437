#pragma once

#include "Platform/Json/zkJsonValue.h"
#include "Foundation/Text/zkDateTime.h"

#include <QString>

#include <memory>

// Short typed reads over the JSON model for the CRM connectors, the JSON-to-table
// loading and the Google Sheets client.
//
// Conventions shared by every operation:
// - A number counts as a string too (its text as written), so IsString, AsString,
//   the text reads and ToStringByKey accept numbers.
// - Paths are those of TJsonValue::FindValue: "a.b[2].c", empty for the value itself.
// - A missing path in a Get operation raises EJSONPathNotFound; a value that does
//   not convert raises EConvertError; a value of the wrong kind in an As operation
//   raises EInvalidCast; First/Last of an empty container raise ERangeError.
//
// Text of a value: a string's content, a number's text, "true"/"false", and the
// empty text for null; arrays and objects have none.
namespace TJSONValueHelper {

bool IsAssigned(const TJsonValue *value);
bool IsBoolean(const TJsonValue *value);
// JSON null, an object without pairs or an array without elements.
bool IsNull(const TJsonValue *value);
// A string or a number.
bool IsString(const TJsonValue *value);
bool IsObject(const TJsonValue *value);
bool IsArray(const TJsonValue *value);
bool IsNumber(const TJsonValue *value);

const TJsonArray &AsArray(const TJsonValue *value);
TJsonArray &AsArray(TJsonValue *value);
const TJsonObject &AsObject(const TJsonValue *value);
TJsonObject &AsObject(TJsonValue *value);
// A string's content or a number's text.
QString AsString(const TJsonValue *value);
// A number's value only.
double AsDouble(const TJsonValue *value);
// A number's integer; any other value's text read as an integer (EConvertError
// when it is none, or beyond the range).
int AsInt(const TJsonValue *value);
qint64 AsInt64(const TJsonValue *value);
// The value of true or false; false for every other value and for none.
bool AsBoolean(const TJsonValue *value);
// A positive integer number is Unix seconds (no time-zone shift), another positive
// number a date-time value; a string is read in the application's date and time
// format, else as ISO 8601 (converted to UTC). 0 for everything else.
TDateTime AsDataTime(const TJsonValue *value);

// True and array set when the path leads to an array; array untouched otherwise.
bool TryGetArray(const TJsonValue *value, const QString &path, const TJsonArray *&array);
bool TryGetArray(TJsonValue *value, const QString &path, TJsonArray *&array);
// text starts empty; true and text set when the path leads to a value with a text.
bool TryS(const TJsonValue *value, const QString &path, QString &text);

QString GetS(const TJsonValue *value, const QString &path);
// defaultText when the path is missing or leads to JSON null.
QString GetS_or_Default(const TJsonValue *value, const QString &path, const QString &defaultText);
// A number with an integer text, or a string holding an integer.
qint64 GetI(const TJsonValue *value, const QString &path);
// A number, or a string holding a number with "." as decimal separator.
double GetF(const TJsonValue *value, const QString &path);
// true or false, or a string "true"/"false" (case ignored).
bool GetB(const TJsonValue *value, const QString &path);
const TJsonArray &GetA(const TJsonValue *value, const QString &path);
TJsonArray &GetA(TJsonValue *value, const QString &path);
const TJsonObject &GetO(const TJsonValue *value, const QString &path);
TJsonObject &GetO(TJsonValue *value, const QString &path);
// A string as ISO 8601 (converted to UTC), or a number as a date-time value.
TDateTime GetD(const TJsonValue *value, const QString &path);

} // namespace TJSONValueHelper

namespace TJSONObjectHelper {

const TJsonPair &First(const TJsonObject &object);
const TJsonPair &Last(const TJsonObject &object);
bool IsEmpty(const TJsonObject &object);
// The first pair of exactly that name takes the value (its old value is freed).
// An object without such a pair stays as it was.
void ChangePair(TJsonObject &object, const QString &pairName, std::unique_ptr<TJsonValue> value);
void ChangePair(TJsonObject &object, const QString &pairName, const QString &value);

} // namespace TJSONObjectHelper

namespace TJSONArrayHelper {

const TJsonValue &First(const TJsonArray &array);
const TJsonValue &Last(const TJsonArray &array);
bool IsEmpty(const TJsonArray &array);
// The texts at path key of the elements, joined by separator. The separator goes
// in before every element once the result is not empty, whether or not that
// element has the key ("a, , b" when the middle one lacks it).
QString ToStringByKey(const TJsonArray &array, const QString &key, const QString &separator);

} // namespace TJSONArrayHelper
