#include "zkDB.Helpers.h"

#include "zkFormat.h"
#include "zkJsonHelpers.h"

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

constexpr int MaxTextLength = 4000;
constexpr int MaxShownValue = 100;

using L = TSQLiteTypeField;

// The first 4000 characters, never half a surrogate pair.
QString Cut(const QString &text)
{
    if (text.size() <= MaxTextLength)
        return text;
    const qsizetype n = text.at(MaxTextLength - 1).isHighSurrogate() ? MaxTextLength - 1 : MaxTextLength;
    return text.left(n);
}

// No value, JSON null, {} or [].
bool IsEmptyValue(const TJsonValue *value)
{
    return !value || TJSONValueHelper::IsNull(value);
}

// A string's characters, a number's digits, "true" or "false"; nothing for the rest.
QString TextOf(const TJsonValue &value)
{
    switch (value.Kind()) {
    case TJsonKind::jkString:
    case TJsonKind::jkNumber:
    case TJsonKind::jkBoolean:
        return value.ValueText();
    default:
        return {};
    }
}

bool IsTextual(const TJsonValue &value)
{
    return value.Kind() == TJsonKind::jkString || value.Kind() == TJsonKind::jkNumber;
}

[[noreturn]] void ThrowNotInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

qint64 StrToInt32(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        ThrowNotInteger(text);
    return value;
}

qint64 StrToInt64(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        ThrowNotInteger(text);
    return value;
}

// A number (0 is false) or "True"/"False" in any letter case.
bool StrToBool(const QString &text)
{
    double number = 0;
    if (TryStrToFloat(text, number, FormatSettings()))
        return number != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

TDateTime WithOffset(TDateTime value, const TSQLiteLoadContext &context)
{
    const int hours = context.GetTimeZoneOffset();
    return hours != 0 ? value + hours / HoursPerDay : value;
}

// Single-object insert: a positive number (Unix seconds or a day count) or a
// string in the user's date format, else ISO 8601.
bool FirstFormDate(const TJsonValue &value, TDateTime &result)
{
    const TDateTime date = TJSONValueHelper::AsDataTime(&value);
    if (value.Kind() == TJsonKind::jkNumber ? date <= 0 : date == 0)
        return false;
    result = date;
    return true;
}

// Array writers: a date after the zero date and before the year 9999.
bool SecondFormDate(const TJsonValue &value, TDateTime &result)
{
    const TDateTime date = TJSONValueHelper::AsDataTime(&value);
    if (date <= 0 || YearOf(date) >= 9999)
        return false;
    result = date;
    return true;
}

// Dates are kept as ISO texts ("2024-03-05", "10:30:00", "2024-03-05 10:30:00"),
// with milliseconds only when there are some.
QString DateText(TDateTime value, TSQLiteTypeField type)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(value, y, m, d, h, n, s, ms);
    char buffer[40];
    int length = 0;
    if (type == L::ltDate || type == L::ltDateTime)
        length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
    if (type == L::ltTime || type == L::ltDateTime) {
        if (type == L::ltDateTime)
            buffer[length++] = ' ';
        length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), "%02d:%02d:%02d", h, n, s);
        if (ms != 0)
            length += std::snprintf(buffer + length, sizeof buffer - std::size_t(length), ".%03d", ms);
    }
    return QString::fromLatin1(buffer, length);
}

TSqliteValue DateValue(TDateTime value, TSQLiteTypeField type)
{
    switch (type) {
    case L::ltDate: return DateText(DateOf(value), type);
    case L::ltTime: return DateText(TimeOf(value), type);
    default: return DateText(value, type);
    }
}

QString ShownValue(const TJsonValue &value)
{
    const QString text = value.Kind() == TJsonKind::jkString ? value.ValueText() : value.ToJson();
    return text.size() > MaxShownValue ? text.left(MaxShownValue) + QStringLiteral("...") : text;
}

[[noreturn]] void ThrowInContext(const EConvertError &e, const QString &table, const QString &column,
                                 const TJsonValue &value)
{
    throw EConvertError(QStringLiteral("%1 (table %2, column %3, value \"%4\")")
                            .arg(e.Message(), table, column, ShownValue(value)));
}

// Column and parameter names of the array statements.
QString ColumnNameOf(const TSQLiteFDef &def)
{
    return def.IsParseJsonValue ? def.ParseJsonAlias : def.Alias;
}

// A parameter name holds identifier characters only.
QString ParamNameOf(const QString &column)
{
    QString name = column;
    for (QChar &c : name)
        if (c == QLatin1Char(' ') || c == QLatin1Char('-'))
            c = QLatin1Char('_');
    return QLatin1Char(':') + name;
}

void CheckCommandArguments(const QString &table, const ISQLiteFDefs &defs)
{
    if (table.isEmpty())
        throw EArgumentException(QStringLiteral("ATableName.IsEmpty"));
    if (!defs || defs->Count() == 0)
        throw EArgumentException(QStringLiteral("ADefs.Count = 0"));
}

QString RequirePrimaryKey(const QString &table, const ISQLiteFDefs &defs)
{
    const QString key = defs ? defs->PrimaryKey() : QString();
    if (key.isEmpty())
        throw EArgumentException(QStringLiteral("PrimaryKey not found, TableName[%1]").arg(table));
    return key;
}

// The value of one definition in the single-object insert; empty for an unset value.
TSqliteValue SingleObjectValue(const TSQLiteFDef &def, const TJsonValue &value, const TSQLiteLoadContext &context)
{
    switch (def.DataType) {
    case L::ltInteger:
    case L::ltSmallInt: return StrToInt32(TextOf(value));
    case L::ltBigInt: return StrToInt64(TextOf(value));
    case L::ltBoolean: {
        if (const TJsonBoolean *boolean = value.As<TJsonBoolean>())
            return qint64(boolean->Value());
        const QString text = TextOf(value);
        if (text == QLatin1String("Y"))
            return qint64(1);
        if (text == QLatin1String("N"))
            return qint64(0);
        return {};
    }
    case L::ltReal:
        // REAL affinity stores numeric text as a number.
        return TextOf(value);
    case L::ltMoney:
    case L::ltUnknown: return {};
    case L::ltString:
    case L::ltEmployee: return Cut(TextOf(value));
    case L::ltText: {
        if (def.AsJSON)
            return value.ToJson();
        const TJsonArray *array = value.As<TJsonArray>();
        if (def.AsDepartment && array && !array->IsEmpty())
            return QLatin1Char('[') + TextOf(array->At(0)) + QLatin1Char(']');
        return Cut(TextOf(value));
    }
    case L::ltDate:
    case L::ltTime:
    case L::ltDateTime: {
        TDateTime date = 0;
        if (!FirstFormDate(value, date))
            return {};
        return DateValue(WithOffset(date, context), def.DataType);
    }
    }
    return {};
}

// How the array writers reach a definition's value in every row.
struct TArrayColumn
{
    const TSQLiteFDef *Def = nullptr;
    QString Path;
    bool SimplePath = false;
    int Param = 0;

    const TJsonValue *Find(const TJsonObject &row) const
    {
        return SimplePath ? row.GetValue(Path) : row.FindValue(Path);
    }
};

QString UserNamesOf(const TJsonValue &value, const TSQLiteLoadContext &context)
{
    const QHash<QString, QString> &names = context.UserNames();
    if (const TJsonArray *array = value.As<TJsonArray>()) {
        QStringList found;
        for (const auto &element : *array) {
            const auto name = names.constFind(TextOf(*element));
            if (name != names.constEnd())
                found << name.value();
        }
        return found.join(QLatin1Char('|'));
    }
    return names.value(TextOf(value));
}

// Binds one definition's value of one row; leaves the parameter unset (NULL) when
// the row gives none.
void BindArrayValue(TSqliteStatement &stmt, const TArrayColumn &column, const TJsonObject &row,
                    const TSQLiteLoadContext &context)
{
    const TSQLiteFDef &def = *column.Def;
    const TJsonValue *value = column.Find(row);
    if (IsEmptyValue(value))
        return;
    QString joined;
    if (def.IsParseJsonValue) {
        switch (def.ParseJsonType) {
        case TParseType::FromObject:
            if (value->Kind() == TJsonKind::jkObject)
                if (const TJsonValue *inner = value->FindValue(def.ParseJsonPath))
                    value = inner;
            break;
        case TParseType::FromArray:
            if (const TJsonArray *array = value->As<TJsonArray>()) {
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
            stmt.BindText(column.Param, UserNamesOf(*value, context));
            return;
        }
    }
    if (IsEmptyValue(value) || (IsTextual(*value) && value->ValueText().isEmpty()))
        return;

    const int p = column.Param;
    switch (def.DataType) {
    case L::ltInteger:
    case L::ltSmallInt:
    case L::ltBigInt: {
        const bool wide = def.DataType == L::ltBigInt;
        if (value->Kind() == TJsonKind::jkNumber) {
            const QString text = value->ValueText();
            stmt.BindInt64(p, wide ? StrToInt64(text) : StrToInt32(text));
        } else if (value->Kind() == TJsonKind::jkString) {
            bool ok = false;
            const QString text = value->ValueText();
            const qint64 number = wide ? text.toLongLong(&ok, 10) : text.toInt(&ok, 10);
            if (ok)
                stmt.BindInt64(p, number);
        }
        break;
    }
    case L::ltBoolean:
        if (const TJsonBoolean *boolean = value->As<TJsonBoolean>()) {
            stmt.BindInt64(p, boolean->Value());
        } else {
            const QString text = TextOf(*value);
            if (text == QLatin1String("Y"))
                stmt.BindInt64(p, 1);
            else if (text == QLatin1String("N"))
                stmt.BindInt64(p, 0);
            else
                stmt.BindInt64(p, StrToBool(text));
        }
        break;
    case L::ltReal:
        if (const TJsonNumber *number = value->As<TJsonNumber>()) {
            stmt.BindDouble(p, number->AsDouble());
        } else {
            const QString text = TextOf(*value);
            double real = 0;
            if (text.contains(QLatin1Char(',')))
                stmt.BindDouble(p, StrToFloat(text, FormatSettings()));
            else if (TryStrToFloat(text, real, TFormatSettings::Invariant()))
                stmt.BindDouble(p, real);
        }
        break;
    case L::ltMoney:
    case L::ltUnknown: break;
    case L::ltString:
    case L::ltEmployee: stmt.BindText(p, Cut(TextOf(*value))); break;
    case L::ltText:
        if (!joined.isEmpty())
            stmt.BindText(p, Cut(joined));
        else if (def.AsJSON)
            stmt.BindText(p, value->ToJson());
        else
            stmt.BindText(p, Cut(TextOf(*value)));
        break;
    case L::ltDate:
    case L::ltTime:
    case L::ltDateTime: {
        TDateTime date = 0;
        if (SecondFormDate(*value, date))
            stmt.Bind(p, DateValue(WithOffset(date, context), def.DataType));
        break;
    }
    }
}

// The row writer's value of a model member.
TSqliteValue MemberValue(TModelKind kind, const QVariant &value)
{
    using K = TModelKind;
    switch (kind) {
    case K::mkInteger:
    case K::mkInt64:
    case K::mkEnumeration: return qint64(value.toLongLong());
    case K::mkBoolean: return qint64(value.toBool());
    case K::mkChar:
    case K::mkString: return value.toString();
    case K::mkSingle:
    case K::mkDouble:
    case K::mkCurrency: return value.toDouble();
    case K::mkDate: return DateValue(value.toDouble(), L::ltDate);
    case K::mkTime: return DateValue(value.toDouble(), L::ltTime);
    case K::mkDateTime: return DateValue(value.toDouble(), L::ltDateTime);
    case K::mkVariant:
        switch (value.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: return {};
        case QMetaType::Bool: return qint64(value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: return qint64(value.toLongLong());
        case QMetaType::Float:
        case QMetaType::Double: return value.toDouble();
        default: return value.isNull() ? TSqliteValue() : TSqliteValue(value.toString());
        }
    case K::mkOther: break;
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

QString TSQLite::GenerateCommand(TCommandType AType, const QString &ATableName, const ISQLiteFDefs &ADefs)
{
    CheckCommandArguments(ATableName, ADefs);
    const QString table = SQLiteName(ATableName);
    QStringList columns, params, assignments, updates;
    QString key;
    if (AType != TCommandType::Insert)
        key = RequirePrimaryKey(ATableName, ADefs);
    for (const auto &def : *ADefs) {
        const QString column = ColumnNameOf(*def);
        const QString name = SQLiteName(column);
        columns << name;
        params << ParamNameOf(column);
        if (AType != TCommandType::Insert && column.compare(key, Qt::CaseInsensitive) != 0) {
            assignments << name + QLatin1Char('=') + ParamNameOf(column);
            updates << name + QStringLiteral("=excluded.") + name;
        }
    }
    switch (AType) {
    case TCommandType::Insert:
        return QStringLiteral("INSERT OR REPLACE INTO %1(%2) VALUES(%3);")
            .arg(table, columns.join(QLatin1Char(',')), params.join(QLatin1Char(',')));
    case TCommandType::Update:
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3;")
            .arg(table, assignments.join(QLatin1Char(',')), SQLiteName(key) + QLatin1Char('=') + ParamNameOf(key));
    case TCommandType::Upsert:
        break;
    }
    const QString head = QStringLiteral("INSERT OR REPLACE INTO %1(%2) VALUES(%3) ON CONFLICT(%4)")
                             .arg(table, columns.join(QLatin1Char(',')), params.join(QLatin1Char(',')),
                                  SQLiteName(key));
    // "DO UPDATE SET" with nothing after it would be a syntax error.
    if (updates.isEmpty())
        return head + QStringLiteral(" DO NOTHING;");
    return head + QStringLiteral(" DO UPDATE SET %1;").arg(updates.join(QLatin1Char(',')));
}

// ---- Single objects ------------------------------------------------------------------

bool TSQLite::InsertFromJSON(TSqliteConnection &AConnection, const QString &ATableName, const ISQLiteFDefs &ADefs,
                             const TJsonValue *AValue, const TSQLiteLoadContext &AContext)
{
    const TJsonObject *object = AValue ? AValue->As<TJsonObject>() : nullptr;
    if (!object)
        return false;
    QStringList columns, params;
    std::vector<TSqliteValue> values;
    if (ADefs) {
        for (const auto &def : *ADefs) {
            const TJsonValue *value = object->FindValue(def->IsParseJsonValue ? def->ParseJsonAlias : def->Alias);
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
            try {
                values.push_back(SingleObjectValue(*def, *value, AContext));
            } catch (const EConvertError &e) {
                ThrowInContext(e, ATableName, def->Alias, *value);
            }
            params << QStringLiteral(":V%1").arg(values.size() - 1);
            columns << SQLiteName(def->Alias);
        }
    }
    if (values.empty())
        return true;
    TSqliteStatement insert(AConnection, QStringLiteral("INSERT OR REPLACE INTO %1(%2) Values(%3)")
                                             .arg(SQLiteName(ATableName), columns.join(QLatin1Char(',')),
                                                  params.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < values.size(); ++i)
        insert.Bind(int(i) + 1, values[i]);
    insert.Execute();
    return true;
}

bool TSQLite::InsertFromJSONByClass(const TModelInfo *AClass, TSqliteConnection &AConnection,
                                    const QString &ATableName, const TJsonValue *AValue,
                                    const TSQLiteLoadContext &AContext)
{
    return InsertFromJSON(AConnection, ATableName, DoParseDefsFromRttiType(AClass), AValue, AContext);
}

void TSQLite::InsertRows(const TModelInfo &AType, TSqliteConnection &AConnection, const QString &ATableName,
                         const TModelObject &AValue)
{
    QStringList params;
    std::vector<TSqliteValue> values;
    for (const TModelMember *member : AType.RowMembers()) {
        const TDBFieldType fieldType = RttiTypeToFieldType(member->Kind);
        if (fieldType == TDBFieldType::ftUnknown)
            continue;
        const QVariant raw = member->Get ? member->Get(AValue) : QVariant();
        TSqliteValue value = MemberValue(member->Kind, raw);
        // SQLite assigns the key; 0 is no date.
        const bool zeroKey = IsPrimaryKey(*member) && fieldType == TDBFieldType::ftInteger && raw.toLongLong() == 0;
        const bool zeroDate = (fieldType == TDBFieldType::ftDate || fieldType == TDBFieldType::ftTime
                               || fieldType == TDBFieldType::ftDateTime)
                              && raw.toDouble() == 0;
        if (zeroKey || zeroDate)
            value = {};
        params << QStringLiteral(":V%1").arg(values.size());
        values.push_back(std::move(value));
    }
    if (values.empty())
        return;
    TSqliteStatement insert(AConnection, QStringLiteral("INSERT OR REPLACE INTO %1 Values(%2)")
                                             .arg(SQLiteName(ATableName), params.join(QLatin1Char(','))));
    for (std::size_t i = 0; i < values.size(); ++i)
        insert.Bind(int(i) + 1, values[i]);
    insert.Execute();
}

// ---- Lists ---------------------------------------------------------------------------

void TSQLite::WriteList(TCommandType AType, TSqliteConnection &AConnection, const QString &ATableName,
                        const ISQLiteFDefs &ADefs, const TJsonList &AList, const TSQLiteLoadContext &AContext)
{
    if (AList.empty())
        return;
    const QString sql = GenerateCommand(AType, ATableName, ADefs);
    TSQLiteWriteTransaction transaction(AConnection);
    TSqliteStatement stmt(AConnection, sql);
    if (stmt.ParameterCount() != ADefs->Count())
        throw EArgumentException(QStringLiteral("AQuery.Params.Count <> ADefs.Count"));

    std::vector<TArrayColumn> columns;
    for (const auto &def : *ADefs) {
        const QByteArray param = ParamNameOf(ColumnNameOf(*def)).toUtf8();
        def->ParamIdx = sqlite3_bind_parameter_index(stmt.Handle(), param.constData());
        // An update must bind its key, even an auto-increment one, or it changes nothing.
        const bool assigned = def->Constraints.Contains(TConstraintsType::ctAutoInc) && AType != TCommandType::Update;
        if (def->ParamIdx == 0 || assigned)
            continue;
        TArrayColumn column;
        column.Def = def.get();
        column.Path = def->JsonPath.isEmpty() ? def->Alias : def->JsonPath;
        column.SimplePath = !column.Path.isEmpty() && !column.Path.contains(QLatin1Char('.'))
                            && !column.Path.contains(QLatin1Char('['));
        column.Param = def->ParamIdx;
        columns.push_back(std::move(column));
    }

    for (const TJsonObject *row : AList) {
        stmt.Reset();
        for (const TArrayColumn &column : columns) {
            try {
                BindArrayValue(stmt, column, *row, AContext);
            } catch (const EConvertError &e) {
                static const TJsonNull none;
                const TJsonValue *value = column.Find(*row);
                ThrowInContext(e, ATableName, ColumnNameOf(*column.Def), value ? *value : none);
            }
        }
        stmt.Execute();
    }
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
    TSQLiteWriteTransaction transaction(AConnection);
    TSqliteStatement lookup(AConnection, QStringLiteral("SELECT %1 FROM %2 WHERE %1=:KEY")
                                             .arg(keyName, SQLiteName(ATableName)));
    TJsonList fresh, existing;
    for (const TJsonObject *object : AList) {
        const TJsonValue *value = object->GetValue(key);
        if (!value)
            throw EArgumentException(
                QStringLiteral("An object without the key %1 cannot be merged, TableName[%2]").arg(key, ATableName));
        lookup.Reset();
        lookup.BindText(1, TextOf(*value));
        const bool found = lookup.Step() && !lookup.IsNull(0) && !lookup.ColumnText(0).isEmpty();
        (found ? existing : fresh).push_back(object);
    }
    lookup.Reset();
    if (!fresh.empty())
        InsertList(AConnection, ATableName, ADefs, fresh, AContext);
    if (!existing.empty() && ADefs->Count() >= 2)
        UpdateList(AConnection, ATableName, ADefs, existing, AContext);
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
