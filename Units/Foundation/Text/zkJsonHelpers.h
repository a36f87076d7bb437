#pragma once

#include "Foundation/Text/zkDateTime.h"
#include "Platform/Json/zkJsonValue.h"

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

bool IsAssigned(const TJsonValue *AValue);
bool IsBoolean(const TJsonValue *AValue);
// JSON null, an object without pairs or an array without elements.
bool IsNull(const TJsonValue *AValue);
// A string or a number.
bool IsString(const TJsonValue *AValue);
bool IsObject(const TJsonValue *AValue);
bool IsArray(const TJsonValue *AValue);
bool IsNumber(const TJsonValue *AValue);

const TJsonArray &AsArray(const TJsonValue *AValue);
TJsonArray &AsArray(TJsonValue *AValue);
const TJsonObject &AsObject(const TJsonValue *AValue);
TJsonObject &AsObject(TJsonValue *AValue);
// A string's content or a number's text.
QString AsString(const TJsonValue *AValue);
// A number's value only.
double AsDouble(const TJsonValue *AValue);
// A number's integer; any other value's text read as an integer (EConvertError
// when it is none, or beyond the range).
int AsInt(const TJsonValue *AValue);
qint64 AsInt64(const TJsonValue *AValue);
// The value of true or false; false for every other value and for none.
bool AsBoolean(const TJsonValue *AValue);
// A positive integer number is Unix seconds (no time-zone shift), another positive
// number a date-time value; a string is read in the application's date and time
// format, else as ISO 8601 (converted to UTC). 0 for everything else.
TDateTime AsDataTime(const TJsonValue *AValue);

// True and array set when the path leads to an array; array untouched otherwise.
bool TryGetArray(const TJsonValue *AValue, const QString &APath, const TJsonArray *&AArray);
bool TryGetArray(TJsonValue *AValue, const QString &APath, TJsonArray *&AArray);
// text starts empty; true and text set when the path leads to a value with a text.
bool TryS(const TJsonValue *AValue, const QString &APath, QString &AText);

QString GetS(const TJsonValue *AValue, const QString &APath);
// defaultText when the path is missing or leads to JSON null.
QString GetS_or_Default(const TJsonValue *AValue, const QString &APath, const QString &ADefaultText);
// A number with an integer text, or a string holding an integer.
qint64 GetI(const TJsonValue *AValue, const QString &APath);
// A number, or a string holding a number with "." as decimal separator.
double GetF(const TJsonValue *AValue, const QString &APath);
// true or false, or a string "true"/"false" (case ignored).
bool GetB(const TJsonValue *AValue, const QString &APath);
const TJsonArray &GetA(const TJsonValue *AValue, const QString &APath);
TJsonArray &GetA(TJsonValue *AValue, const QString &APath);
const TJsonObject &GetO(const TJsonValue *AValue, const QString &APath);
TJsonObject &GetO(TJsonValue *AValue, const QString &APath);
// A string as ISO 8601 (converted to UTC), or a number as a date-time value.
TDateTime GetD(const TJsonValue *AValue, const QString &APath);

} // namespace TJSONValueHelper

namespace TJSONObjectHelper {

const TJsonPair &First(const TJsonObject &AObject);
const TJsonPair &Last(const TJsonObject &AObject);
bool IsEmpty(const TJsonObject &AObject);
// The first pair of exactly that name takes the value (its old value is freed).
// An object without such a pair stays as it was.
void ChangePair(TJsonObject &AObject, const QString &APairName, std::unique_ptr<TJsonValue> AValue);
void ChangePair(TJsonObject &AObject, const QString &APairName, const QString &AValue);

} // namespace TJSONObjectHelper

namespace TJSONArrayHelper {

const TJsonValue &First(const TJsonArray &AArray);
const TJsonValue &Last(const TJsonArray &AArray);
bool IsEmpty(const TJsonArray &AArray);
// The texts at path key of the elements, joined by separator. The separator goes
// in before every element once the result is not empty, whether or not that
// element has the key ("a, , b" when the middle one lacks it).
QString ToStringByKey(const TJsonArray &AArray, const QString &AKey, const QString &ASeparator);

} // namespace TJSONArrayHelper
