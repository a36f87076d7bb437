/*
 * Turns JSON objects and model members into SQLite rows, by one of two routes. A single object
 * becomes an INSERT built from the members it has, while a list goes through WriteList, which
 * prepares one statement, resolves each definition to a path and a parameter once, and then binds
 * and executes row by row inside a write transaction. Both routes share the text, number and date
 * converters at the top and turn a conversion error into one that names table, column and value.
 * SaveAll sits above the list writers: it looks up the key of each object first, then inserts the
 * new ones and updates the known ones in one outer transaction.
 */
#include "Store/zkDB.Helpers.h"

#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Text/zkJsonHelpers.h"

#include <QHash>
#include <QSet>
#include <QStringEncoder>

#include <climits>
#include <cmath>
#include <cstdio>

// Record SQL: JSON objects and model values written as rows.
//
// The two JSON paths keep their own rules. The single-object insert reads members
// at ParseJsonAlias or Alias, keeps text for REAL columns, leaves Boolean texts
// other than "Y"/"N" unset, knows AsDepartment and reads the first array element
// only. The array writers read at JsonPath or Alias, convert REAL texts to
// numbers, convert other Boolean texts (or fail), join array elements with ";"
// and resolve FromUsers columns to user names.

namespace {

// Counts UTF-16 units and applies to string and text columns on both routes. JSON texts and joined
// user names are written at full length, since they never pass through Cut.
constexpr int MaxTextLength = 4000;
constexpr int MaxShownValue = 100;

using L = TSQLiteTypeField;

// The first 4000 characters, never half a surrogate pair.
QStringView Cut(QStringView AText)
{
    if (AText.size() <= MaxTextLength)
        return AText;
    // Only the last unit that would be kept needs a look: if index 3999 holds the first half of a
    // pair, 3999 units are kept instead of 4000. The result is a view into the argument, so it
    // must not outlive that text.
    const qsizetype n = AText.at(MaxTextLength - 1).isHighSurrogate() ? MaxTextLength - 1 : MaxTextLength;
    return AText.left(n);
}

// No value, JSON null, {} or [] (as TJSONValueHelper::IsNull, without a call per value).
bool IsEmptyValue(const TJsonValue *AValue)
{
    // The null test comes first because callers pass the result of a lookup directly. An empty
    // string does not count as empty here; the array writers test for it separately.
    if (!AValue)
        return true;
    switch (AValue->Kind()) {
    case TJsonKind::jkNull:
        return true;
    case TJsonKind::jkObject:
        return static_cast<const TJsonObject *>(AValue)->IsEmpty();
    case TJsonKind::jkArray:
        return static_cast<const TJsonArray *>(AValue)->IsEmpty();
    default:
        return false;
    }
}

// A string's characters, a number's digits, "true" or "false"; nothing for the rest.
const QString &TextOf(const TJsonValue &AValue)
{
    // The function returns a reference, so the texts it invents must be static. The other results
    // point into the JSON value and live only as long as it does.
    static const QString none, yes = QStringLiteral("true"), no = QStringLiteral("false");
    switch (AValue.Kind()) {
    case TJsonKind::jkString:
        return static_cast<const TJsonString &>(AValue).Value();
    case TJsonKind::jkNumber:
        return static_cast<const TJsonNumber &>(AValue).Text();
    case TJsonKind::jkBoolean:
        return static_cast<const TJsonBoolean &>(AValue).Value() ? yes : no;
    default:
        return none;
    }
}

// A JSON number's digits as an integer without Qt's general conversion; false
// for anything but an optional "-" and at most 18 digits.
bool FastDigits(const QString &AText, qint64 &AValue)
{
    const qsizetype n = AText.size();
    const QChar *c = AText.constData();
    qsizetype i = n > 0 && c[0] == QLatin1Char('-') ? 1 : 0;
    // Refuses an empty text and a lone "-". Eighteen digits stay below 10^18, well inside 64 bits,
    // so the loop needs no overflow test; longer numbers, and forms such as "1.5" or "1e3", go to
    // the slower converters of the callers.
    if (i == n || n - i > 18)
        return false;
    qint64 result = 0;
    for (; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u < '0' || u > '9')
            return false;
        result = result * 10 + (u - '0');
    }
    AValue = c[0] == QLatin1Char('-') ? -result : result;
    return true;
}

// TextOf is empty for objects and arrays too, so emptiness of the text means "no value" only for
// these two kinds. Without the kind test BindArrayValue would drop an object that an AsJSON column
// has to store.
bool IsTextual(const TJsonValue &AValue)
{
    return AValue.Kind() == TJsonKind::jkString || AValue.Kind() == TJsonKind::jkNumber;
}

[[noreturn]] void ThrowNotInteger(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
}

// The 64-bit result only suits the binding; the range is that of an int, so "3000000000" throws.
// The EConvertError is caught by the row writers, which add table and column to it.
qint64 StrToInt32(const QString &AText)
{
    bool ok = false;
    const int value = AText.toInt(&ok, 10);
    if (!ok)
        ThrowNotInteger(AText);
    return value;
}

qint64 StrToInt64(const QString &AText)
{
    bool ok = false;
    const qint64 value = AText.toLongLong(&ok, 10);
    if (!ok)
        ThrowNotInteger(AText);
    return value;
}

// A number (0 is false) or "True"/"False" in any letter case.
bool StrToBool(const QString &AText)
{
    // Numbers are tried first and by the user's format settings, so "0" is false and "2" is true.
    // A text that is neither a number nor one of the two words throws.
    double number = 0;
    if (TryStrToFloat(AText, number, FormatSettings()))
        return number != 0;
    if (AText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (AText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(AText));
}

TDateTime WithOffset(TDateTime AValue, const TSQLiteLoadContext &AContext)
{
    const int hours = AContext.GetTimeZoneOffset();
    return hours != 0 ? AValue + hours / HoursPerDay : AValue;
}

// Minus one marks a character that is no digit, so a caller's lower range check also catches
// malformed text. The caller guarantees that ACount characters exist.
int Digits(const QChar *c, int ACount)
{
    int value = 0;
    for (int i = 0; i < ACount; ++i) {
        const char16_t u = c[i].unicode();
        if (u < '0' || u > '9')
            return -1;
        value = value * 10 + (u - '0');
    }
    return value;
}

// "yyyy-mm-ddThh:nn:ss[.zzz][Z|+hh:nn|-hh:nn]" as UTC. A portal page holds
// thousands of these; the general reader (the user's format first, which never
// reads a "T", then ISO 8601 through time zones) gives the same value slower.
bool TryIsoWithT(const QString &AText, TDateTime &AResult)
{
    const qsizetype n = AText.size();
    const QChar *c = AText.constData();
    // The length test has to stand first: it covers each fixed position read here and in the
    // Digits calls below, the last of them index 18. A text in another shape returns false and is
    // left to the general reader.
    if (n < 19 || c[10] != QLatin1Char('T') || c[4] != QLatin1Char('-') || c[7] != QLatin1Char('-') ||
        c[13] != QLatin1Char(':') || c[16] != QLatin1Char(':'))
        return false;
    const int y = Digits(c, 4), mo = Digits(c + 5, 2), d = Digits(c + 8, 2);
    const int h = Digits(c + 11, 2), mi = Digits(c + 14, 2), se = Digits(c + 17, 2);
    qsizetype i = 19;
    int ms = 0;
    if (i < n && c[i] == QLatin1Char('.')) {
        const qsizetype start = ++i;
        // The first digit is worth 100 ms, the next 10, then 1, so ".5" gives 500 and ".25" gives
        // 250. A fourth digit would add nothing, and the check after the loop refuses such a text,
        // as it does a bare point.
        int scale = 100;
        while (i < n && c[i].isDigit() && c[i].unicode() < 128) {
            ms += (c[i].unicode() - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start || i - start > 3)
            return false;
    }
    int offsetMinutes = 0;
    if (i < n && c[i] == QLatin1Char('Z')) {
        ++i;
    } else if (i < n && (c[i] == QLatin1Char('+') || c[i] == QLatin1Char('-'))) {
        // A sign must be followed by exactly "hh:nn" up to the end of the text. The length is
        // tested before the colon, which keeps the read at i + 3 inside the text.
        if (n - i != 6 || c[i + 3] != QLatin1Char(':'))
            return false;
        const int oh = Digits(c + i + 1, 2), om = Digits(c + i + 4, 2);
        if (oh < 0 || oh > 23 || om < 0 || om > 59)
            return false;
        // Minutes east of UTC: "+03:00" gives 180 and "-03:30" gives -210. The value is subtracted
        // from the local time below; with "Z" or no zone at all it stays 0.
        offsetMinutes = (oh * 60 + om) * (c[i] == QLatin1Char('-') ? -1 : 1);
        i = n;
    }
    TDateTime date = 0, time = 0;
    // A remainder after the zone shows as i != n and is refused. The -1 of Digits fails the lower
    // bounds, and TryEncodeDate decides whether the day exists in that month and year.
    if (i != n || y < 1 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59 ||
        !TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, se, ms, time))
        return false;
    AResult = date + time - offsetMinutes / MinsPerDay;
    return true;
}

// TJSONValueHelper::AsDataTime, with quick ways for Unix seconds and ISO texts.
TDateTime JsonDateTime(const TJsonValue &AValue)
{
    constexpr double UnixDateDelta = 25569; // 1970-01-01
    qint64 seconds = 0;
    // Seconds become days after the zero date: 86400 gives 25569 + 1 = 25570, which is 1970-01-02.
    // Zero and negative seconds give 0, which both form checks below treat as no date. A number
    // with a fraction or exponent fails FastDigits and takes the general reader.
    if (AValue.Kind() == TJsonKind::jkNumber && FastDigits(TextOf(AValue), seconds))
        return seconds > 0 ? UnixDateDelta + double(seconds) / SecsPerDay : 0;
    TDateTime result = 0;
    if (AValue.Kind() == TJsonKind::jkString && TryIsoWithT(TextOf(AValue), result))
        return result;
    return TJSONValueHelper::AsDataTime(&AValue);
}

// Single-object insert: a positive number (Unix seconds or a day count) or a
// string in the user's date format, else ISO 8601.
bool FirstFormDate(const TJsonValue &AValue, TDateTime &AResult)
{
    const TDateTime date = JsonDateTime(AValue);
    // Numbers must be positive, but for other kinds only 0 means no date, so a text that names a
    // day before the zero date is still accepted. SecondFormDate is stricter and refuses negative
    // dates of every kind.
    if (AValue.Kind() == TJsonKind::jkNumber ? date <= 0 : date == 0)
        return false;
    AResult = date;
    return true;
}

// Array writers: a date after the zero date and before the year 9999.
bool SecondFormDate(const TJsonValue &AValue, TDateTime &AResult)
{
    const TDateTime date = JsonDateTime(AValue);
    constexpr TDateTime Year9999 = 2958101; // 9999-01-01
    // A refused date leaves the parameter of the row unset; it does not raise an error.
    if (date <= 0 || date >= Year9999)
        return false;
    AResult = date;
    return true;
}

// Dates are kept as ISO texts ("2024-03-05", "10:30:00", "2024-03-05 10:30:00"),
// with milliseconds only when there are some.
// DecodeDateTime for dates after the zero date, without Qt's calendar.
void DecodeFast(TDateTime AValue, int &y, int &m, int &d, int &h, int &n, int &s, int &ms)
{
    // The arithmetic below treats the value as one plain count of milliseconds, which holds from
    // the zero date onwards. In negative TDateTime values the fraction still counts forward from
    // midnight, so they go to the general decoder.
    if (AValue < 0) {
        DecodeDateTime(AValue, y, m, d, h, n, s, ms);
        return;
    }
    constexpr qint64 MSecs = 86400000;
    // Rounding to whole milliseconds before splitting off the day makes a value less than half a
    // millisecond before midnight count as the next day.
    const qint64 total = std::llround(AValue * double(MSecs));
    // Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar).
    const qint64 z = total / MSecs - 25569 + 719468;
    // The count now starts at 1 March of year 0, and an era is the 400-year cycle of 146097 days.
    // Day 25569 (1970-01-01) gives z = 719468, era = 4 and doe = 135080.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For doe = 135080 this is (135080 - 92 + 3 -
    // 0) / 365 = 369, and the next line leaves doy = 306, counted from 1 March. Starting the year
    // in March puts the leap day last, where it disturbs no other month.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, the month lengths repeat in groups of five months with 153 days. For doy =
    // 306 this gives mp = 10, hence day 1 and month 10 - 9 = 1.
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one more: 369 + 4 *
    // 400 + 1 = 1970.
    y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    DecodeTime(AValue, h, n, s, ms);
}

// Builds the text in a stack buffer, because this runs for each date of a page. The longest form,
// date and time with milliseconds, takes 23 of the 32 places. Fixed widths with leading zeros let
// SQLite compare the texts in time order for four-digit years.
QString DateText(TDateTime AValue, TSQLiteTypeField AType)
{
    int y, m, d, h, n, s, ms;
    DecodeFast(AValue, y, m, d, h, n, s, ms);
    char16_t buffer[32];
    int length = 0;
    const auto put = [&](int ANumber, int ADigits) {
        // Fills the places from the right, so 5 in two places becomes "05". Digits beyond the
        // given width would be lost, which is why years outside 0 to 9999 are handled before this
        // is used for them.
        for (int i = ADigits - 1; i >= 0; --i, ANumber /= 10)
            buffer[length + i] = char16_t(u'0' + ANumber % 10);
        length += ADigits;
    };
    if (AType == L::ltDate || AType == L::ltDateTime) {
        // These years do not fit four places, so the date is formatted with as many digits as it
        // needs. The time part comes from a call of this method for the time alone.
        if (y < 0 || y > 9999) {
            const QString date = QString::asprintf("%04d-%02d-%02d", y, m, d);
            return AType == L::ltDate ? date : date + QLatin1Char(' ') + DateText(AValue, L::ltTime);
        }
        put(y, 4), buffer[length++] = u'-', put(m, 2), buffer[length++] = u'-', put(d, 2);
    }
    if (AType == L::ltTime || AType == L::ltDateTime) {
        if (AType == L::ltDateTime)
            buffer[length++] = u' ';
        put(h, 2), buffer[length++] = u':', put(n, 2), buffer[length++] = u':', put(s, 2);
        if (ms != 0)
            buffer[length++] = u'.', put(ms, 3);
    }
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

TSqliteValue DateValue(TDateTime AValue, TSQLiteTypeField AType)
{
    // The unwanted part is removed before formatting. For a date this also matters at the end of
    // the day: 23:59:59.9996 would otherwise round up to midnight in DecodeFast and show the
    // following day.
    switch (AType) {
    case L::ltDate:
        return DateText(DateOf(AValue), AType);
    case L::ltTime:
        return DateText(TimeOf(AValue), AType);
    default:
        return DateText(AValue, AType);
    }
}

// For error messages only. Strings appear without JSON quotes, other kinds as JSON, and long
// values are cut so that a large object does not flood the message.
QString ShownValue(const TJsonValue &AValue)
{
    const QString text = AValue.Kind() == TJsonKind::jkString ? AValue.ValueText() : AValue.ToJson();
    return text.size() > MaxShownValue ? text.left(MaxShownValue) + QStringLiteral("...") : text;
}

[[noreturn]] void ThrowInContext(const EConvertError &e, const QString &ATable, const QString &AColumn,
                                 const TJsonValue &AValue)
{
    // The four texts go into one arg call, which replaces all places in a single pass. A "%2"
    // inside the message or the value therefore stays as it is.
    throw EConvertError(
        QStringLiteral("%1 (table %2, column %3, value \"%4\")").arg(e.Message(), ATable, AColumn, ShownValue(AValue)));
}

// Column and parameter names of the array statements.
QString ColumnNameOf(const TSQLiteFDef &ADef)
{
    // The statement text, the parameter names and the error messages of the list writers must
    // agree on this name. InsertFromJSON differs: it uses ParseJsonAlias only to find the member
    // and writes to the column Alias.
    return ADef.IsParseJsonValue ? ADef.ParseJsonAlias : ADef.Alias;
}

// A column name in identifier characters, for its parameter.
QString ParamBaseOf(const QString &AColumn)
{
    // In SQL a parameter name ends at a blank or "-", so ":A-B" would be read as the parameter
    // ":A" minus a column B. The column itself keeps its real name in the statement.
    QString name = AColumn;
    for (QChar &c : name)
        if (c == QLatin1Char(' ') || c == QLatin1Char('-'))
            c = QLatin1Char('_');
    return name;
}

// The parameter of each definition, in order: ":" and the column name in identifier
// characters. Columns whose names differ only by "-", "_" or a blank would share one,
// so a later one takes the first free "_2", "_3", ... after it; definitions of one
// column keep sharing theirs (the writers refuse them by the count).
QStringList ParamNamesOf(const ISQLiteFDefs &ADefs)
{
    // GenerateCommand and WriteList each call this with the same definitions, so the result must
    // depend on nothing but their order and names. "A-B" followed by "A_B" gives ":A_B" and
    // ":A_B_2" in both calls, and WriteList finds the indexes of the names the statement contains.
    QStringList names;
    QHash<QString, QString> byColumn;
    QSet<QString> used;
    for (const auto &def : *ADefs) {
        const QString column = ColumnNameOf(*def);
        const QString folded = column.toCaseFolded();
        // Compares whole column names without letter case, as SQLite does, before any character is
        // replaced. Only a true repetition shares a parameter; the statement then has fewer
        // parameters than there are definitions.
        if (const auto same = byColumn.constFind(folded); same != byColumn.constEnd()) {
            names << same.value();
            continue;
        }
        const QString base = ParamBaseOf(column);
        QString name = base;
        for (int n = 2; used.contains(name.toCaseFolded()); ++n)
            name = base + QLatin1Char('_') + QString::number(n);
        used.insert(name.toCaseFolded());
        names << QLatin1Char(':') + name;
        byColumn.insert(folded, names.back());
    }
    return names;
}

// Must run before a statement is built: the code after it uses ADefs without a null test, and an
// empty column list would give invalid SQL.
void CheckCommandArguments(const QString &ATable, const ISQLiteFDefs &ADefs)
{
    if (ATable.isEmpty())
        throw EArgumentException(QStringLiteral("ATableName.IsEmpty"));
    if (!ADefs || ADefs->Count() == 0)
        throw EArgumentException(QStringLiteral("ADefs.Count = 0"));
}

QString RequirePrimaryKey(const QString &ATable, const ISQLiteFDefs &ADefs)
{
    // Accepts null definitions, because SaveAll calls this before anything else has checked them.
    // They end in the same exception as definitions without a key.
    const QString key = ADefs ? ADefs->PrimaryKey() : QString();
    if (key.isEmpty())
        throw EArgumentException(QStringLiteral("PrimaryKey not found, TableName[%1]").arg(ATable));
    return key;
}

// The value of one definition in the single-object insert; empty for an unset value.
TSqliteValue SingleObjectValue(const TSQLiteFDef &ADef, const TJsonValue &AValue, const TSQLiteLoadContext &AContext)
{
    switch (ADef.DataType) {
    case L::ltInteger:
    case L::ltSmallInt:
        // Strict: a value that is no integer throws, and so does an empty string, which the caller
        // does not count as missing. The array writers leave a column unset for an empty string.
        return StrToInt32(TextOf(AValue));
    case L::ltBigInt:
        return StrToInt64(TextOf(AValue));
    case L::ltBoolean: {
        if (const TJsonBoolean *boolean = AValue.As<TJsonBoolean>())
            return qint64(boolean->Value());
        const QString text = TextOf(AValue);
        if (text == QLatin1String("Y"))
            return qint64(1);
        if (text == QLatin1String("N"))
            return qint64(0);
        return {};
    }
    case L::ltReal:
        // REAL affinity stores numeric text as a number.
        return TextOf(AValue);
    case L::ltMoney:
    case L::ltUnknown:
        return {};
    case L::ltString:
    case L::ltEmployee:
        return Cut(TextOf(AValue)).toString();
    case L::ltText: {
        if (ADef.AsJSON)
            return AValue.ToJson();
        const TJsonArray *array = AValue.As<TJsonArray>();
        // Only the first element is kept, in brackets, so [5,7] is stored as "[5]". AsJSON is
        // tested earlier and wins when both flags are set; without either flag an array gives an
        // empty text.
        if (ADef.AsDepartment && array && !array->IsEmpty())
            return QLatin1Char('[') + TextOf(array->At(0)) + QLatin1Char(']');
        return Cut(TextOf(AValue)).toString();
    }
    case L::ltDate:
    case L::ltTime:
    case L::ltDateTime: {
        TDateTime date = 0;
        if (!FirstFormDate(AValue, date))
            return {};
        // The offset is added before the date or time part is taken out, so a shift across
        // midnight changes the stored day as well.
        return DateValue(WithOffset(date, AContext), ADef.DataType);
    }
    }
    return {};
}

// How the array writers reach a definition's value in every row.
struct TArrayColumn
{
    // WriteList builds one of these per bound definition before the first row, so that path tests
    // and parameter lookups are not repeated for each row. The definition belongs to the caller's
    // list.
    const TSQLiteFDef *Def = nullptr;
    QString Path;
    // True for a path without "." and "[", which names a direct member and needs no path
    // evaluation.
    bool SimplePath = false;
    // SQLite counts parameters from 1. WriteList leaves out a definition whose index is 0, so each
    // entry here can be bound.
    int Param = 0;
    // The UTF-8 text bound in the current row; SQLite reads it in place.
    mutable QByteArray Buffer;

    const TJsonValue *Find(const TJsonObject &ARow) const
    {
        return SimplePath ? ARow.GetValue(Path) : ARow.FindValue(Path);
    }
};

// Binds text as UTF-8, the database's own encoding, from the column's buffer:
// SQLite converts UTF-16 and copies bound texts more slowly than Qt encodes them,
// and a batch binds millions. The buffer stays as it is until the next row.
void BindUtf8(TSqliteStatement &AStmt, const TArrayColumn &AColumn, QStringView AText)
{
    // One encoder per thread avoids setting one up for each value. Being stateless, it carries
    // nothing over from one text to the next.
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype need = encoder.requiredSpace(AText.size());
    // The buffer only grows, so after some rows it is seldom reallocated. The required space is an
    // upper bound; the length given to SQLite comes from the end pointer, not from the buffer
    // size.
    if (AColumn.Buffer.size() < need)
        AColumn.Buffer.resize(need);
    char *start = AColumn.Buffer.data();
    const char *end = encoder.appendToBuffer(start, AText);
    // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy. The bytes must stay
    // unchanged until the row has been executed, which is why each column has a buffer of its own
    // and is bound at most once per row.
    const int rc = sqlite3_bind_text64(AStmt.Handle(), AColumn.Param, start, sqlite3_uint64(end - start), SQLITE_STATIC,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throw ESqliteError(QStringLiteral("Cannot bind parameter %1: %2")
                               .arg(AColumn.Param)
                               .arg(QString::fromUtf8(sqlite3_errstr(rc))),
                           rc);
}

QString UserNamesOf(const TJsonValue &AValue, const TSQLiteLoadContext &AContext)
{
    const QHash<QString, QString> &names = AContext.UserNames();
    if (const TJsonArray *array = AValue.As<TJsonArray>()) {
        QStringList found;
        for (const auto &element : *array) {
            // Ids are compared as text, so the number 7 and the string "7" find the same user. An
            // id without a known name is left out: [1,7,9] with names for 1 and 9 gives two names
            // joined by "|". A single unknown id gives an empty text.
            const auto name = names.constFind(TextOf(*element));
            if (name != names.constEnd())
                found << name.value();
        }
        return found.join(QLatin1Char('|'));
    }
    return names.value(TextOf(AValue));
}

// Binds one definition's value of one row; leaves the parameter unset (NULL) when
// the row gives none.
void BindArrayValue(TSqliteStatement &AStmt, const TArrayColumn &AColumn, const TJsonObject &ARow,
                    const TSQLiteLoadContext &AContext)
{
    const TSQLiteFDef &def = *AColumn.Def;
    const TJsonValue *value = AColumn.Find(ARow);
    if (IsEmptyValue(value))
        return;
    QString joined;
    if (def.IsParseJsonValue) {
        switch (def.ParseJsonType) {
        case TParseType::FromObject:
            // If the path finds nothing, the object itself remains the value, so an AsJSON column
            // can still store it whole.
            if (value->Kind() == TJsonKind::jkObject)
                if (const TJsonValue *inner = value->FindValue(def.ParseJsonPath))
                    value = inner;
            break;
        case TParseType::FromArray:
            if (const TJsonArray *array = value->As<TJsonArray>()) {
                // The array has at least one element, since an empty one has already returned
                // above. The first element's value becomes the value for all types, and the joined
                // text is used by ltText alone: [{"V":"a"},{"V":"b"}] with path "V" gives "a;b"
                // there and "a" in an ltString column.
                if (const TJsonValue *first = array->At(0).FindValue(def.ParseJsonPath)) {
                    value = first;
                    QStringList texts;
                    for (const auto &element : *array)
                        if (const TJsonValue *inner = element->FindValue(def.ParseJsonPath))
                            texts << TextOf(*inner);
                    joined = texts.join(QLatin1Char(';'));
                }
            }
            break;
        case TParseType::FromUsers:
            // Returns at once, so neither the column's data type nor the length limit applies to
            // user names. When no name is found an empty text is bound, not NULL.
            BindUtf8(AStmt, AColumn, UserNamesOf(*value, AContext));
            return;
        }
    }
    // Tested a second time because the value may now be an inner one, which can be null or empty
    // although its container was not.
    if (IsEmptyValue(value) || (IsTextual(*value) && TextOf(*value).isEmpty()))
        return;

    const int p = AColumn.Param;
    switch (def.DataType) {
    case L::ltInteger:
    case L::ltSmallInt:
    case L::ltBigInt: {
        const bool wide = def.DataType == L::ltBigInt;
        if (value->Kind() == TJsonKind::jkNumber) {
            const QString &text = TextOf(*value);
            qint64 number = 0;
            // The quick result is used only if it fits the column. Otherwise the strict converter
            // runs on the same text, either to read a longer 64-bit number or to throw, as for
            // 3000000000 in a 32-bit column.
            if (FastDigits(text, number) && (wide || (number >= INT_MIN && number <= INT_MAX)))
                AStmt.BindInt64(p, number);
            else
                AStmt.BindInt64(p, wide ? StrToInt64(text) : StrToInt32(text));
        } else if (value->Kind() == TJsonKind::jkString) {
            bool ok = false;
            const QString &text = TextOf(*value);
            // Strings are treated more gently than numbers: "abc" in an ordinary integer column
            // leaves it NULL without an error.
            const qint64 number = wide ? text.toLongLong(&ok, 10) : text.toInt(&ok, 10);
            if (ok)
                AStmt.BindInt64(p, number);
            else if (def.Constraints.Contains(TConstraintsType::ctPrimaryKey))
                // Without its key a row could never be found again, and every write
                // of it would add another; the text is the key.
                BindUtf8(AStmt, AColumn, text);
        }
        break;
    }
    case L::ltBoolean:
        if (const TJsonBoolean *boolean = value->As<TJsonBoolean>()) {
            AStmt.BindInt64(p, boolean->Value());
        } else {
            const QString &text = TextOf(*value);
            // The portal's letters are tested before StrToBool, which knows numbers and the two
            // words but would throw on "Y" and "N".
            if (text == QLatin1String("Y"))
                AStmt.BindInt64(p, 1);
            else if (text == QLatin1String("N"))
                AStmt.BindInt64(p, 0);
            else
                AStmt.BindInt64(p, StrToBool(text));
        }
        break;
    case L::ltReal:
        if (const TJsonNumber *number = value->As<TJsonNumber>()) {
            AStmt.BindDouble(p, number->AsDouble());
        } else {
            const QString text = TextOf(*value);
            double real = 0;
            // A comma means the text was written for the user's locale, so it is read with the
            // user's settings. Without one the point is the decimal separator whatever those
            // settings are, and a text that is no number leaves the column NULL.
            if (text.contains(QLatin1Char(',')))
                AStmt.BindDouble(p, StrToFloat(text, FormatSettings()));
            else if (TryStrToFloat(text, real, TFormatSettings::Invariant()))
                AStmt.BindDouble(p, real);
        }
        break;
    case L::ltMoney:
    case L::ltUnknown:
        break;
    case L::ltString:
    case L::ltEmployee:
        BindUtf8(AStmt, AColumn, Cut(TextOf(*value)));
        break;
    case L::ltText:
        // The joined text comes first, so it wins over AsJSON for FromArray columns, and the limit
        // applies to the whole of it. JSON is bound uncut, because a shortened JSON text could no
        // longer be parsed.
        if (!joined.isEmpty())
            BindUtf8(AStmt, AColumn, Cut(joined));
        else if (def.AsJSON)
            BindUtf8(AStmt, AColumn, value->ToJson());
        else
            BindUtf8(AStmt, AColumn, Cut(TextOf(*value)));
        break;
    case L::ltDate:
    case L::ltTime:
    case L::ltDateTime: {
        TDateTime date = 0;
        // Every branch of DateValue returns text, so std::get cannot fail here.
        if (SecondFormDate(*value, date))
            BindUtf8(AStmt, AColumn, std::get<QString>(DateValue(WithOffset(date, AContext), def.DataType)));
        break;
    }
    }
}

// The row writer's value of a model member.
TSqliteValue MemberValue(TModelKind AKind, const QVariant &AValue)
{
    using K = TModelKind;
    switch (AKind) {
    case K::mkInteger:
    case K::mkInt64:
    case K::mkEnumeration:
        return qint64(AValue.toLongLong());
    case K::mkBoolean:
        return qint64(AValue.toBool());
    case K::mkChar:
    case K::mkString:
        return AValue.toString();
    case K::mkSingle:
    case K::mkDouble:
    case K::mkCurrency:
        return AValue.toDouble();
    case K::mkDate:
        return DateValue(AValue.toDouble(), L::ltDate);
    case K::mkTime:
        return DateValue(AValue.toDouble(), L::ltTime);
    case K::mkDateTime:
        return DateValue(AValue.toDouble(), L::ltDateTime);
    // A variant member has no fixed type, so the type it holds at run time decides. Types without
    // a case of their own are stored as their text, or as an empty value when null.
    case K::mkVariant:
        switch (AValue.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            return {};
        case QMetaType::Bool:
            return qint64(AValue.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return qint64(AValue.toLongLong());
        case QMetaType::Float:
        case QMetaType::Double:
            return AValue.toDouble();
        default:
            return AValue.isNull() ? TSqliteValue() : TSqliteValue(AValue.toString());
        }
    case K::mkOther:
        break;
    }
    return {};
}

} // namespace

// ---- Statement texts -----------------------------------------------------------------

QString TSQLite::GenerateInsertCommand(const QString &ATableName, const ISQLiteFDefs &ADefs)
{
    return GenerateCommand(TCommandType::Insert, ATableName, ADefs);
}

QString TSQLite::GenerateUpdateCommand(const QString &ATableName, const ISQLiteFDefs &ADefs)
{
    return GenerateCommand(TCommandType::Update, ATableName, ADefs);
}

QString TSQLite::GenerateUpsertCommand(const QString &ATableName, const ISQLiteFDefs &ADefs)
{
    return GenerateCommand(TCommandType::Upsert, ATableName, ADefs);
}

// Columns and parameters stay aligned by position, one for each definition. For T with the key ID
// and a column Name, quoting aside, an update reads "UPDATE T SET Name=:Name WHERE ID=:ID;". An
// insert needs no key definition, since the table's own unique constraints decide which row is
// replaced.
QString TSQLite::GenerateCommand(TCommandType AType, const QString &ATableName, const ISQLiteFDefs &ADefs)
{
    CheckCommandArguments(ATableName, ADefs);
    const QString table = SQLiteName(ATableName);
    QStringList columns, assignments, updates;
    const QStringList params = ParamNamesOf(ADefs);
    QString key, keyParam;
    if (AType != TCommandType::Insert)
        key = RequirePrimaryKey(ATableName, ADefs);
    for (int i = 0; i < ADefs->Count(); ++i) {
        const QString column = ColumnNameOf(ADefs->Items(i));
        const QString name = SQLiteName(column);
        columns << name;
        if (AType == TCommandType::Insert)
            continue;
        // The key is compared without letter case, as SQLite compares column names. It stays out
        // of the SET list and serves to find the row; "excluded." refers to the values of the row
        // that was to be inserted.
        if (column.compare(key, Qt::CaseInsensitive) != 0) {
            assignments << name + QLatin1Char('=') + params[i];
            updates << name + QStringLiteral("=excluded.") + name;
        } else if (keyParam.isEmpty()) {
            keyParam = params[i];
        }
    }
    // A key no definition names as its column is still asked for (the writers then
    // refuse the statement by its parameter count).
    if (AType != TCommandType::Insert && keyParam.isEmpty())
        keyParam = QLatin1Char(':') + ParamBaseOf(key);
    switch (AType) {
    case TCommandType::Insert:
        return QStringLiteral("INSERT OR REPLACE INTO %1(%2) VALUES(%3);")
            .arg(table, columns.join(QLatin1Char(',')), params.join(QLatin1Char(',')));
    case TCommandType::Update:
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3;")
            .arg(table, assignments.join(QLatin1Char(',')), SQLiteName(key) + QLatin1Char('=') + keyParam);
    case TCommandType::Upsert:
        break;
    }
    // SQLite accepts the ON CONFLICT target only if that column has a unique constraint. A clash
    // on the key then updates the existing row in place, so columns without a definition keep
    // their values; OR REPLACE still governs clashes on other unique constraints.
    const QString head =
        QStringLiteral("INSERT OR REPLACE INTO %1(%2) VALUES(%3) ON CONFLICT(%4)")
            .arg(table, columns.join(QLatin1Char(',')), params.join(QLatin1Char(',')), SQLiteName(key));
    // "DO UPDATE SET" with nothing after it would be a syntax error.
    if (updates.isEmpty())
        return head + QStringLiteral(" DO NOTHING;");
    return head + QStringLiteral(" DO UPDATE SET %1;").arg(updates.join(QLatin1Char(',')));
}

// ---- Single objects ------------------------------------------------------------------

bool TSQLite::InsertFromJSON(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                             const TJsonValue *AValue, const TSQLiteLoadContext &AContext)
{
    // False means only that the value is no object. An object without a usable member writes
    // nothing and still returns true.
    const TJsonObject *object = AValue ? AValue->As<TJsonObject>() : nullptr;
    if (!object)
        return false;
    QStringList columns, params;
    std::vector<TSqliteValue> values;
    if (ADefs) {
        for (const auto &def : *ADefs) {
            const TJsonValue *value = object->FindValue(def->IsParseJsonValue ? def->ParseJsonAlias : def->Alias);
            // A missing member is left out of the column list too, so the new row takes the
            // table's default for it. The list writers name all columns and leave such a parameter
            // NULL.
            if (IsEmptyValue(value))
                continue;
            if (def->IsParseJsonValue) {
                if (def->ParseJsonType == TParseType::FromObject && value->Kind() == TJsonKind::jkObject) {
                    if (const TJsonValue *inner = value->FindValue(def->ParseJsonPath))
                        value = inner;
                } else if (def->ParseJsonType == TParseType::FromArray) {
                    const TJsonArray *array = value->As<TJsonArray>();
                    if (array && !array->IsEmpty())
                        if (const TJsonValue *inner = array->At(0).FindValue(def->ParseJsonPath))
                            value = inner;
                }
            }
            // Covers the conversion alone, so that the error can name this column. The value shown
            // is the one after unwrapping, which is the text that failed to convert.
            try {
                values.push_back(SingleObjectValue(*def, *value, AContext));
            } catch (const EConvertError &e) {
                ThrowInContext(e, ATableName, def->Alias, *value);
            }
            // The value has already been added, hence the minus one: the first is ":V0". Names are
            // distinct and appear in order, so ":V0" is parameter 1, and the loop below can bind
            // by position.
            params << QStringLiteral(":V%1").arg(values.size() - 1);
            columns << SQLiteName(def->Alias);
        }
    }
    if (values.empty())
        return true;
    TSqliteStatement insert(
        AConnection,
        QStringLiteral("INSERT OR REPLACE INTO %1(%2) Values(%3)")
            .arg(SQLiteName(ATableName), columns.join(QLatin1Char(',')), params.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < values.size(); ++i)
        insert.Bind(int(i) + 1, values[i]);
    insert.Execute();
    return true;
}

bool TSQLite::InsertFromJSONByClass(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                                    const TJsonValue *AValue, const TSQLiteLoadContext &AContext)
{
    return InsertFromJSON(AConnection, ATableName, DoParseDefsFromRttiType(AClass), AValue, AContext);
}

void TSQLite::InsertRows(const TModelInfo &AType, TSqliteConnection &AConnection, const QString &ATableName,
                         const TModelObject &AValue)
{
    QStringList params;
    std::vector<TSqliteValue> values;
    // The INSERT names no columns, so SQLite assigns the values by position. The members written
    // here must match the table's columns in number and order, and a member skipped for its type
    // must have no column.
    for (const TModelMember *member : AType.RowMembers()) {
        const TDBFieldType fieldType = RttiTypeToFieldType(member->Kind);
        if (fieldType == TDBFieldType::ftUnknown)
            continue;
        // A member without a getter yields an invalid variant, which reads as 0 in the tests
        // below. An integer key or a date without a getter is thus written as an empty value.
        const QVariant raw = member->Get ? member->Get(AValue) : QVariant();
        TSqliteValue value = MemberValue(member->Kind, raw);
        // SQLite assigns the key; 0 is no date.
        const bool zeroKey = IsPrimaryKey(*member) && fieldType == TDBFieldType::ftInteger && raw.toLongLong() == 0;
        const bool zeroDate = (fieldType == TDBFieldType::ftDate || fieldType == TDBFieldType::ftTime ||
                               fieldType == TDBFieldType::ftDateTime) &&
            raw.toDouble() == 0;
        // In an INTEGER PRIMARY KEY column a NULL makes SQLite choose a new id. With a literal 0,
        // each new object would replace the row saved before it.
        if (zeroKey || zeroDate)
            value = {};
        params << QStringLiteral(":V%1").arg(values.size());
        values.push_back(std::move(value));
    }
    if (values.empty())
        return;
    TSqliteStatement insert(AConnection,
                            QStringLiteral("INSERT OR REPLACE INTO %1 Values(%2)")
                                .arg(SQLiteName(ATableName), params.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < values.size(); ++i)
        insert.Bind(int(i) + 1, values[i]);
    insert.Execute();
}

// ---- Lists ---------------------------------------------------------------------------

void TSQLite::WriteList(TCommandType AType, TSqliteConnection &AConnection, const QString &ATableName,
                        const ISQLiteFDefs &ADefs, const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    // Returns before the arguments are checked, so an empty list is accepted even without
    // definitions and opens no transaction.
    if (AList.empty())
        return;
    const QString sql = GenerateCommand(AType, ATableName, ADefs);
    // Declared before the statement and therefore destroyed after it, so the statement is
    // finalised first. An exception from any row skips Commit at the end.
    TSQLiteWriteTransaction transaction(AConnection);
    TSqliteStatement stmt(AConnection, sql);
    // Catches definitions that cannot be bound one to one: two for the same column give one
    // parameter for two definitions, and a key that no definition writes adds a parameter without
    // one.
    if (stmt.ParameterCount() != ADefs->Count())
        throw EArgumentException(QStringLiteral("AQuery.Params.Count <> ADefs.Count"));

    std::vector<TArrayColumn> columns;
    const QStringList params = ParamNamesOf(ADefs);
    for (int i = 0; i < ADefs->Count(); ++i) {
        TSQLiteFDef *def = &ADefs->Items(i);
        const QByteArray param = params[i].toUtf8();
        // The index is also stored in the caller's definition, so a definition list carries the
        // state of the last statement written with it.
        def->ParamIdx = sqlite3_bind_parameter_index(stmt.Handle(), param.constData());
        // An update must bind its key, even an auto-increment one, or it changes nothing.
        const bool assigned = def->Constraints.Contains(TConstraintsType::ctAutoInc) && AType != TCommandType::Update;
        // A column left out here is never bound and stays NULL in each row. For an auto-increment
        // key, that is what makes SQLite assign the number.
        if (def->ParamIdx == 0 || assigned)
            continue;
        TArrayColumn column;
        column.Def = def;
        column.Path = def->JsonPath.isEmpty() ? def->Alias : def->JsonPath;
        column.SimplePath = !column.Path.isEmpty() && !column.Path.contains(QLatin1Char('.')) &&
            !column.Path.contains(QLatin1Char('['));
        column.Param = def->ParamIdx;
        columns.push_back(std::move(column));
    }

    TFeedback *feedback = AContext.Feedback();
    const qint64 total = qint64(AList.size());
    qint64 done = 0;
    // The list holds plain pointers, so the JSON objects must stay alive until the call returns.
    for (const TJsonObject *row : AList) {
        if (feedback)
            feedback->Advance(done++, total);
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this has
        // to come before the first value of each row.
        stmt.Reset();
        for (const TArrayColumn &column : columns) {
            try {
                BindArrayValue(stmt, column, *row, AContext);
            } catch (const EConvertError &e) {
                // The error needs a value to show even if the row has none at this path, hence the
                // lasting JSON null. The value is looked up again and shown as it stands in the
                // row, before any inner value was taken from it.
                static const TJsonNull none;
                const TJsonValue *value = column.Find(*row);
                ThrowInContext(e, ATableName, ColumnNameOf(*column.Def), value ? *value : none);
            }
        }
        stmt.Execute();
    }
    // The loop reports the rows finished before the current one, so its last report is total - 1.
    // This one brings the progress to its end.
    if (feedback)
        feedback->Advance(total, total);
    transaction.Commit();
}

void TSQLite::InsertList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                         const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    WriteList(TCommandType::Insert, AConnection, ATableName, ADefs, AList, AContext);
}

void TSQLite::InsertList(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                         const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    InsertList(AConnection, ATableName, DoParseDefsFromRttiType(AClass), AList, AContext);
}

void TSQLite::InsertJSONArray(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                              const TJsonArray &AValue, const TSQLiteLoadContext &AContext)
{
    InsertList(AConnection, ATableName, ADefs, JsonArrayToList(AValue), AContext);
}

void TSQLite::InsertJSONArray(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                              const TJsonArray &AValue, const TSQLiteLoadContext &AContext)
{
    const TJsonList list = JsonArrayToList(AValue);
    InsertList(AClass, AConnection, ATableName, list, AContext);
}

// Each definition's column is in the SET list, so a member missing in a row sets its column to
// NULL and does not keep the old value. Pass definitions only for columns that the objects really
// carry.
void TSQLite::UpdateList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                         const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    WriteList(TCommandType::Update, AConnection, ATableName, ADefs, AList, AContext);
}

void TSQLite::UpsertList(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                         const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    WriteList(TCommandType::Upsert, AConnection, ATableName, ADefs, AList, AContext);
}

void TSQLite::UpsertList(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                         const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    UpsertList(AConnection, ATableName, DoParseDefsFromRttiType(AClass), AList, AContext);
}

void TSQLite::UpsertJsonArray(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                              const TJsonArray &AValue, const TSQLiteLoadContext &AContext)
{
    UpsertList(AConnection, ATableName, ADefs, JsonArrayToList(AValue), AContext);
}

void TSQLite::UpsertJsonArray(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                              const TJsonArray &AValue, const TSQLiteLoadContext &AContext)
{
    const TJsonList list = JsonArrayToList(AValue);
    UpsertList(AClass, AConnection, ATableName, list, AContext);
}

void TSQLite::SaveAll(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                      const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    const QString key = RequirePrimaryKey(ATableName, ADefs);
    const QString keyName = SQLiteName(key);
    // The list writers below open their own write transaction inside this one. The outer one
    // covers the lookups and both writes, so the split into new and existing rows still holds when
    // they are written.
    TSQLiteWriteTransaction transaction(AConnection);
    TSqliteStatement lookup(AConnection,
                            QStringLiteral("SELECT %1 FROM %2 WHERE %1=:KEY").arg(keyName, SQLiteName(ATableName)));
    TJsonList fresh, existing;
    for (const TJsonObject *object : AList) {
        // The key is read as a direct member with the name of the key column; JsonPath plays no
        // part here. An object without it stops the whole call before anything is written.
        const TJsonValue *value = object->GetValue(key);
        if (!value)
            throw EArgumentException(
                QStringLiteral("An object without the key %1 cannot be merged, TableName[%2]").arg(key, ATableName));
        lookup.Reset();
        // Bound as text for every key type. Against a numeric column SQLite converts the operand
        // first, so "15" finds the row with the key 15.
        lookup.BindText(1, TextOf(*value));
        // All lookups come before any write, so a new key that appears twice in the list is
        // counted as new both times. With a unique key column the second insert then replaces the
        // first.
        const bool found = lookup.Step() && !lookup.IsNull(0) && !lookup.ColumnText(0).isEmpty();
        (found ? existing : fresh).push_back(object);
    }
    // Ends the last lookup, which may still stand on a row, before the same table is written.
    lookup.Reset();
    if (!fresh.empty())
        InsertList(AConnection, ATableName, ADefs, fresh, AContext);
    // With the key as the only definition an update would have an empty SET list, and there is
    // nothing to change in a row that already exists.
    if (!existing.empty() && ADefs->Count() >= 2)
        UpdateList(AConnection, ATableName, ADefs, existing, AContext);
    // The last look at a cancel request while the writes are still uncommitted.
    if (TFeedback *feedback = AContext.Feedback())
        feedback->CheckCanceled();
    transaction.Commit();
}

void TSQLite::SaveAll(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                      const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    SaveAll(AConnection, ATableName, DoParseDefsFromRttiType(AClass), AList, AContext);
}

void TSQLite::SaveAll(const TModelInfo *AClass, TSqliteConnection &AConnection, const QString &ATableName,
                      const TJsonArray &AValue, const TSQLiteLoadContext &AContext)
{
    const TJsonList list = JsonArrayToList(AValue);
    SaveAll(AClass, AConnection, ATableName, list, AContext);
}
