/*
 * Turns JSON values into the SQL literals that rows of the cache tables are built from. TcLiteral
 * quotes text and recognises numbers, and the column kinds choose a literal by their own rules. A
 * value that does not fit its column becomes null, 0 or an empty text instead of raising an error,
 * so one odd field does not stop a page. The results are joined into statement text as they stand,
 * which is why quoting and number checks happen here. The portal's time shift arrives through the
 * value context.
 */
#include "Store/zkCrmTableModel.h"

#include "Foundation/Runtime/zkFunctions.h"

#include <cmath>
#include <limits>

namespace {

constexpr qsizetype MaxTextLength = 4000;

// The first 4000 characters, never half a surrogate pair.
QString Cut(const QString &AText)
{
    if (AText.size() <= MaxTextLength)
        return AText;
    // When the 4000th code unit is the first half of a pair, its second half would be cut off, so
    // the text ends at 3999 units.
    return AText.left(AText.at(MaxTextLength - 1).isHighSurrogate() ? MaxTextLength - 1 : MaxTextLength);
}

bool IsDigit(QChar c)
{
    // ASCII digits only: QChar::isDigit also accepts digits of other scripts, which SQL does not
    // read as numbers.
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The value text: a string's content, a number's digits, true, false or null.
QString ValueText(const TJsonValue &AValue)
{
    return AValue.ValueText();
}

} // namespace

// ---- Literals -------------------------------------------------------------------------

QString TcLiteral::Null()
{
    return QStringLiteral(" null ");
}

// The text 5" o'clock becomes '5 o''clock': single quotes are doubled, double quotes are dropped.
QString TcLiteral::Text(QStringView AText)
{
    QString out;
    out.reserve(AText.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        // A zero character would end the statement early where SQLite reads it as a C string.
        if (u == u'"' || u == 0)
            continue;
        if (u == u'\'')
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

// Takes an optional minus, digits, then an optional fraction and exponent, each with at least one
// digit. "-1.5e3" passes; "", "+1", ".5" and "1." do not.
bool TcLiteral::IsNumber(QStringView AText)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    if (i < n && AText[i] == QLatin1Char('-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && IsDigit(AText[i]))
        ++i;
    if (i == intStart)
        return false;
    if (i < n && AText[i] == QLatin1Char('.')) {
        const qsizetype fracStart = ++i;
        while (i < n && IsDigit(AText[i]))
            ++i;
        if (i == fracStart)
            return false;
    }
    if (i < n && (AText[i] == QLatin1Char('e') || AText[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (AText[i] == QLatin1Char('+') || AText[i] == QLatin1Char('-')))
            ++i;
        const qsizetype expStart = i;
        while (i < n && IsDigit(AText[i]))
            ++i;
        if (i == expStart)
            return false;
    }
    if (i != n)
        return false;
    // The text is a number by now: a failed conversion is out of range, infinite when too
    // large, 0 when too small; SQLite reads the latter as 0.0, so it is a number too.
    bool ok = false;
    const double value = AText.toDouble(&ok);
    // "1e999" is refused as infinite, while "1e-999" passes as 0.
    return std::isfinite(value) && (ok || value == 0);
}

// Reads an optional minus and digits only, so "", "-", "+5" and "1.0" fail. AValue is written only
// on success.
bool TcLiteral::TryInteger(QStringView AText, qint64 &AValue)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    const bool negative = n > 0 && AText[0] == QLatin1Char('-');
    if (negative)
        ++i;
    if (i == n)
        return false;
    // Accumulated as a negative number, which reaches one further than a positive one.
    qint64 value = 0;
    constexpr qint64 Min = std::numeric_limits<qint64>::min();
    for (; i < n; ++i) {
        if (!IsDigit(AText[i]))
            return false;
        const int digit = AText[i].unicode() - '0';
        // Tests for overflow before multiplying, as signed overflow is undefined. After
        // -922337203685477580 the digit 8 still fits and gives the minimum; for 9 the limit is
        // -922337203685477579, so the number is refused.
        if (value < (Min + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart: 9223372036854775808 is accepted only with a
        // minus.
        if (value == Min)
            return false;
        value = -value;
    }
    AValue = value;
    return true;
}

// Stricter than TryInteger: a null pointer or a string such as "12" fails, even though its text is
// an integer.
bool TcLiteral::TryJsonInteger(const TJsonValue *AValue, qint64 &AResult)
{
    return AValue && AValue->Kind() == TJsonKind::jkNumber && TryInteger(AValue->ValueText(), AResult);
}

// ---- TcColumn -------------------------------------------------------------------------

TcColumn::TcColumn(const QString &AName, const QString &AJSONPath) : FJsonPath(AJSONPath), FName(AName)
{}

// Numbers and booleans go out unquoted, and SQLite reads true and false as 1 and 0. A string of
// one space is stored as empty, and so is an array or object.
QString TcColumn::JSONLiteral(const TJsonValue &AJSONValue)
{
    switch (AJSONValue.Kind()) {
    case TJsonKind::jkNumber:
    case TJsonKind::jkBoolean:
        return AJSONValue.ValueText();
    case TJsonKind::jkNull:
        return TcLiteral::Null();
    case TJsonKind::jkString: {
        const QString &text = static_cast<const TJsonString &>(AJSONValue).Value();
        return text == QLatin1String(" ") ? TcLiteral::Text({}) : TcLiteral::Text(text);
    }
    case TJsonKind::jkArray:
    case TJsonKind::jkObject:
        break;
    }
    return TcLiteral::Text({});
}

QString TcColumn::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    return JSONLiteral(AJSONValue);
}

// ---- Kinds ----------------------------------------------------------------------------

QString TcString::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    // Quoting comes last, so the cut cannot split a doubled quote.
    return TcLiteral::Text(CleanTitleText(Cut(ValueText(AJSONValue))));
}

QString TcDouble::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    // The test looks at the content, so the string "12.5" passes too and is written with quotes;
    // "12 pcs" becomes null.
    return TcLiteral::IsNumber(ValueText(AJSONValue)) ? JSONLiteral(AJSONValue) : TcLiteral::Null();
}

QString TcInteger::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    qint64 value = 0;
    // Negative, fractional and non-numeric values all end as 0. Numeric strings count, and "0042"
    // is written as 42.
    if (TcLiteral::TryInteger(ValueText(AJSONValue), value) && value >= 0)
        return QString::number(value);
    return QStringLiteral("0");
}

QString TcArray::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    QString joined;
    if (const auto *array = AJSONValue.As<TJsonArray>()) {
        const QString path = ItemPath();
        const int count = array->Count();
        for (int i = 0; i < count; ++i) {
            const TJsonValue &element = array->At(i);
            if (element.Kind() == TJsonKind::jkNull)
                continue;
            // An element without the item path still gets its separator, so its place stays
            // visible as in "a||b".
            if (const TJsonValue *text = element.FindValue(path))
                joined += ValueText(*text);
            if (i < count - 1)
                joined += QLatin1Char('|');
        }
    }
    // Runs on the joined text, so it covers all values at once: "R&D (new)" becomes "R and D new".
    for (const char16_t c : {u'#', u'(', u')', u'!', u'/', u'\x2116'})
        joined.remove(QChar(c));
    joined.replace(QLatin1Char('&'), QStringLiteral(" and "));
    return TcLiteral::Text(joined);
}

QString TcDateTime::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    // A colon is the only sign of a time looked for; the text is not parsed, and a date without a
    // time becomes null.
    return ValueText(AJSONValue).contains(QLatin1Char(':')) ? JSONLiteral(AJSONValue) : TcLiteral::Null();
}

QString TcDateTimeUnix::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &AContext) const
{
    // Only a number's JSON text can be an integer: a time sent as a string has quotes.
    if (AJSONValue.Kind() != TJsonKind::jkNumber)
        return TcLiteral::Null();
    return DateTimeToSQL(AJSONValue.ValueText(), AContext.PortalTimeShiftSeconds);
}

// Zero and non-integers mean no time. With a shift of 10800, 1600000000 becomes
// datetime(1600010800, 'unixepoch'), an expression that SQLite evaluates during the insert.
QString TcDateTimeUnix::DateTimeToSQL(const QString &S, qint64 APortalTimeShiftSeconds)
{
    qint64 value = 0;
    if (S == QLatin1String("0") || !TcLiteral::TryInteger(S, value))
        return TcLiteral::Null();
    if (APortalTimeShiftSeconds != 0) {
        // The checked addition catches a sum beyond 64 bits; a shifted time below zero is dropped
        // as well.
        if (__builtin_add_overflow(value, APortalTimeShiftSeconds, &value) || value < 0)
            return TcLiteral::Null();
    }
    return QStringLiteral("datetime(%1, 'unixepoch')").arg(value);
}

QString TcBoolean::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    const QString text = ValueText(AJSONValue).toLower();
    // The number 1, true and the strings "1" and "TRUE" give 1; anything else, null included,
    // gives 0.
    return text == QLatin1String("true") || text == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
}

QString TcIDEvents2::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    // The suffix keeps this key apart from the plain event id, so two rows can come from one
    // event.
    return TcLiteral::Text(ValueText(AJSONValue) + QStringLiteral("-2"));
}

QString Tcelement_type::JSONArrToSQL(const TJsonValue &AJSONValue, const TcValueContext &) const
{
    // The code 3 is written as a bare number; any other entity kind becomes null.
    return ValueText(AJSONValue) == QLatin1String("company") ? QStringLiteral("3") : TcLiteral::Null();
}
