/*
 * Turns the portal's field descriptions into local tables, lookups and report SQL.
 * LoadFieldDefinitions stores the definitions and fills the registries of types, multiplicity and
 * enumeration items. RegisterFieldDisplayTexts and SyncUserFieldTable then read the stored
 * definitions, so they have to run after it; the latter also decides which fields are selected
 * from the portal. WriteUserFieldRows relies on both the table and the registries to turn raw ids
 * into readable text, so records written before the registries are filled would lose their names.
 * LoadCustomFields takes a path of its own for universal lists, from the field call to the
 * statement of the current report.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QRegularExpression>

// The portal's custom fields: their definitions, enumeration items, titles, the
// user-field tables kept in step with them, the conversion of their values, and the
// report statement of a universal list.

namespace {

// The limit applies to writing: WriteUserFieldRows hands SaveAll definitions for at most this many
// columns, counted from the first.
constexpr int MaxUserFieldColumns = 999;

bool StartsWith(const QString &AText, const char *APrefix)
{
    return AText.startsWith(QLatin1String(APrefix));
}

// A JSON value's plain text (a number's digits, a string's characters).
QString TextOf(const TJsonValue &AValue)
{
    return AValue.ValueText();
}

// Covers an absent value and a JSON null alike; an empty string or an empty array is not empty in
// this sense.
bool IsEmptyValue(const TJsonValue *AValue)
{
    return !AValue || TJSONValueHelper::IsNull(AValue);
}

// The column type of a user field by the service's type name.
TSQLiteTypeField UserFieldColumnType(const QString &AType)
{
    using L = TSQLiteTypeField;
    // Types not listed, such as "enumeration" and "crm_status", become text columns, and
    // WriteUserFieldRows depends on that: it resolves enumeration items only in its text branch. A
    // type added here moves its fields to another branch of that switch.
    static const QHash<QString, L> types{
        {QStringLiteral("boolean"), L::ltBoolean},   {QStringLiteral("integer"), L::ltBigInt},
        {QStringLiteral("double"), L::ltReal},       {QStringLiteral("money"), L::ltMoney},
        {QStringLiteral("datetime"), L::ltDateTime}, {QStringLiteral("date"), L::ltDate},
        {QStringLiteral("char"), L::ltString},       {QStringLiteral("employee"), L::ltEmployee},
    };
    return types.value(AType, L::ltText);
}

bool IsPlainIdentifier(const QString &AText)
{
    // \z and not $, which would also accept a line break at the end of the text. The + refuses an
    // empty text, so a caller that allows one has to test for it first.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+\\z"));
    return plain.match(AText).hasMatch();
}

} // namespace

void TB24Client::LeaveOutField(const QString &AName, const QString &AWhy)
{
    // Once a field: every load of the table meets it again.
    if (FLeftOutFields.contains(AName))
        return;
    // The full name is kept and only the log line is cut to 100 characters, so two long names with
    // the same beginning are still reported separately.
    FLeftOutFields.insert(AName);
    AppLog().Warn(QStringLiteral("The portal field \"%1\" was left out: %2").arg(AName.left(100), AWhy));
}

// SQLiteName serves here purely as a test: its result is dropped, and its EArgumentException is
// the sign that the name cannot be a column. Other exceptions pass through to the caller.
bool TB24Client::IsStorableFieldName(const QString &AName)
{
    try {
        TSQLite::SQLiteName(AName);
        return true;
    } catch (const EArgumentException &e) {
        LeaveOutField(AName, e.Message());
        return false;
    }
}

// --- Definitions

void TB24Client::LoadFieldDefinitions(const QString &AMethod, const QString &ATable, bool ASmart,
                                      const QString &AParams)
{
    // A failed call throws, while a reply without an object of definitions returns quietly and
    // leaves the table as it was.
    const TJsonValue *json = nullptr;
    if (!FApi->CallRequest(AMethod, AParams, json))
        throw Exception(GlobalStrings.CanGetFiledsFromEntity + QLatin1Char(' ') + AMethod);
    const TJsonValue *fields = json->FindValue(ASmart ? QStringLiteral("result.fields") : QStringLiteral("result"));
    const TJsonObject *definitions = fields ? fields->As<TJsonObject>() : nullptr;
    if (!definitions)
        return;
    // One commit for the definitions: a row at a time would wait on the disk each time.
    TSQLiteWriteTransaction transaction(CacheDatabase());
    for (const TJsonPair &pair : *definitions) {
        const QString &name = pair.Name;
        const TJsonValue *d = pair.Value.get();
        TB24BaseFieldDefs row;
        row.FieldName = name;
        row.JsonText = d->ToJson();
        row.FieldType = TJSONValueHelper::GetS(d, QStringLiteral("type"));
        const TJsonValue *multiple = d->FindValue(QStringLiteral("isMultiple"));
        // Only a JSON boolean counts for the stored flag; a text such as "Y" gives false. The
        // registry further down receives the member's text instead, which WriteUserFieldRows
        // compares with "true".
        row.IsMultiple = multiple && TJSONValueHelper::IsBoolean(multiple) && TJSONValueHelper::AsBoolean(multiple);
        // A "UF_" or "ufCrm" name counts as a user field only when it also carries "listLabel"; a
        // "PROPERTY_" name needs nothing more. Fields that fail this are stored with their title
        // but never reach the type registry, so their values would later be written without
        // enumeration or status lookup.
        const bool userField =
            ((StartsWith(name, "UF_") || StartsWith(name, "ufCrm")) && d->FindValue(QStringLiteral("listLabel"))) ||
            StartsWith(name, "PROPERTY_");
        if (userField) {
            // Smart-process and product fields carry their caption in "title", with the field name
            // as the fallback; the others take it from "listLabel".
            if (ASmart || StartsWith(name, "PROPERTY_"))
                row.DisplayText = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("title"), name);
            else
                row.DisplayText = TJSONValueHelper::GetS(d, QStringLiteral("listLabel"));
            UFManager().AddMultiple(name, TJSONValueHelper::GetS(d, QStringLiteral("isMultiple")));
            UFManager().AddTypeName(name, row.FieldType);
            if (row.FieldType == QLatin1String("enumeration"))
                StoreFieldEnumItems(name, d);
            QString statusType;
            // The type is registered only when "statusType" is a JSON string, so a null or an
            // object there adds no entry.
            if (row.FieldType == QLatin1String("crm_status") &&
                TJSONValueHelper::TryS(d, QStringLiteral("statusType"), statusType) &&
                d->FindValue(QStringLiteral("statusType"))->As<TJsonString>())
                UFManager().AddStatusType(name, statusType);
        } else {
            row.DisplayText = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("title"), name);
        }
        InsertRowsByType(ATable, row);
    }
    // Nothing is committed until the last definition has been inserted, so a throw in the loop
    // skips this line.
    transaction.Commit();
}

// Copies the stored captions into the title registry under "table.field" keys. A name starting
// with "UF_" is filed under the user-field table and every other name under the main table,
// "ufCrm" names included. An empty caption is replaced by the field name, so the lookup always
// yields something to show.
void TB24Client::RegisterFieldDisplayTexts(const QString &ADefsTable, const QString &AUserFieldsTable,
                                           const QString &AMainTable)
{
    TSqliteStatement query(
        CacheDatabase(),
        QStringLiteral("select FIELD_NAME, DISPLAY_TEXT from %1").arg(TSQLite::SQLiteName(ADefsTable)));
    while (query.Step()) {
        const QString name = query.ColumnText(0);
        const QString display = query.ColumnText(1);
        const QString table = StartsWith(name, "UF_") ? AUserFieldsTable : AMainTable;
        FieldTitles().AddOrSetValue(table + QLatin1Char('.') + name, display.isEmpty() ? name : display);
    }
}

void TB24Client::LoadFieldTitles(const QString &AMethod, const QString &ATable, const QString &APath)
{
    const TJsonValue *json = nullptr;
    if (!FApi->CallRequest(AMethod, QString(), json))
        throw Exception(QStringLiteral("Не могу получить поля сушности: ") + AMethod);
    // Titles in another language than the application's are not taken.
    const QString appLocale = Settings ? Settings->Locale() : QString();
    if (appLocale != Locale())
        return;
    const TJsonValue *at = json->FindValue(APath.isEmpty() ? QStringLiteral("result") : APath);
    const TJsonObject *members = at ? at->As<TJsonObject>() : nullptr;
    if (!members)
        return;
    for (const TJsonPair &pair : *members) {
        // A member is either the title itself or an object with the title inside; both forms are
        // accepted.
        QString title;
        if (const TJsonString *text = pair.Value->As<TJsonString>())
            title = text->Value();
        else if (pair.Value->As<TJsonObject>())
            title = TJSONValueHelper::GetS_or_Default(pair.Value.get(), QStringLiteral("title"), QString());
        // A title that only repeats the field's name brings nothing, and storing it would
        // overwrite a better one registered earlier.
        if (pair.Name == title)
            continue;
        FieldTitles().AddOrSetValue(ATable + QLatin1Char('.') + pair.Name, title);
    }
}

// --- The user-field table

void TB24Client::SyncUserFieldTable(const QString &ADefsTable, const QString &AUserFieldsTable, const QString &AKey,
                                    const QString &AFilterField, bool &ARebuilt, bool AAddFilterField)
{
    // For tables whose name begins with "sm" all definitions are read, whatever their prefix, and
    // only "id" is skipped below because the key column already stands for it.
    const bool smart = ADefsTable.startsWith(QLatin1String("sm"));
    const QString prefix =
        ADefsTable == QLatin1String("ProductFields") ? QStringLiteral("PROPERTY_") : QStringLiteral("UF_");
    TSqliteConnection &db = CacheDatabase();
    const QString table = TSQLite::SQLiteName(ADefsTable);
    TSqliteStatement query(db,
                           smart ? QStringLiteral("select FIELD_NAME, TYPE, ismultiple from %1 ").arg(table)
                                 : QStringLiteral("select FIELD_NAME, TYPE, ismultiple from %1 where "
                                                  "FIELD_NAME like ?1")
                                       .arg(table));
    if (!smart)
        query.BindText(1, prefix + QLatin1Char('%'));
    ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
    defs->Add(AKey, TSQLiteTypeField::ltInteger, {TConstraintsType::ctPrimaryKey});
    if (AAddFilterField)
        defs->Add(AFilterField, TSQLiteTypeField::ltDateTime);
    // Cleared before the loop and filled only after a column was accepted, so a field left out for
    // its name or for a clash is not requested from the portal either.
    FSelectedFields.clear();
    while (query.Step()) {
        const QString name = query.ColumnText(0);
        if (smart && name == QLatin1String("id"))
            continue;
        // A name that cannot be a column stays out of the table (and so of every statement).
        if (!IsStorableFieldName(name))
            continue;
        const QString type = query.ColumnText(1);
        try {
            defs->Add(name, UserFieldColumnType(type));
        } catch (const Exception &e) {
            // Two fields whose names differ only in letter case would share one column.
            LeaveOutField(name, e.Message());
            continue;
        }
        FSelectedFields << name;
        // Remembers for each employee column whether it holds several people, taken from the
        // stored multiple flag.
        if (type == QLatin1String("employee"))
            TSQLite::CreateEmployeeColumns().insert(name, query.ColumnInt64(2) != 0);
    }
    // The first comparison is followed by one of the declared types, because a field can keep its
    // name and still change from, say, "integer" to "string", which moves its column from ltBigInt
    // to ltText.
    ARebuilt = !TConnectionHelper::IsEqualFields(db, AUserFieldsTable, defs);
    if (!ARebuilt) {
        // A field that changed its type changes its column too.
        TSqliteStatement info(db, QStringLiteral("SELECT name, type FROM pragma_table_info(?1)"));
        info.BindText(1, AUserFieldsTable);
        QHash<QString, QString> declared;
        while (info.Step())
            declared.insert(info.ColumnText(0).toLower(), info.ColumnText(1));
        for (const auto &def : *defs)
            if (declared.value(def->Alias.toLower())
                    .compare(TSQLiteTypeFieldHelper::ToString(def->DataType), Qt::CaseInsensitive) != 0)
                ARebuilt = true;
    }
    if (ARebuilt)
        TConnectionHelper::DropTable(db, AUserFieldsTable);
    // Runs whether or not the table was dropped, so it has to cope with a table that already
    // exists.
    TConnectionHelper::CreateTableFromFDefs(db, AUserFieldsTable, defs);
}

// Converts the records of one batch reply to rows of text and saves them together. Each value is
// treated by the type of its column, then by what the registry knows of the field. Returns the
// number of records converted, which the loader adds to its progress; they are counted even when
// the table has only its key column and nothing is saved.
int TB24Client::WriteUserFieldRows(const QString &ATable, const QString &AKey, const QString &AFilterField,
                                   const TJsonObject &AResult)
{
    Q_UNUSED(AFilterField)
    TSqliteConnection &db = CacheDatabase();
    // The table has to be created by SyncUserFieldTable beforehand; it is not made here, since the
    // columns decide how the values are converted.
    if (!TConnectionHelper::IfExists(db, ATable))
        throw Exception(QStringLiteral("Table %1 not found").arg(ATable));
    ISQLiteFDefs all = TSQLite::GetSQLiteFDefsFromTable(db, ATable);
    ISQLiteFDefs defs = all;
    if (all->Count() > MaxUserFieldColumns) {
        defs = TSQLite::CreateSQLiteDefs();
        for (int i = 0; i < MaxUserFieldColumns; ++i) {
            const TSQLiteFDef &def = all->Items(i);
            auto copy = TSQLiteFDef::Create(def.Alias, def.DataType, def.Constraints);
            defs->Add(std::move(copy));
        }
    }
    QHash<QString, TSQLiteTypeField> types;
    for (const auto &def : *defs)
        types.insert(def->Alias, def->DataType);

    TUserFieldsManager &registry = UFManager();
    const QHash<QString, QString> &users = Users();
    // Replaces the text only for fields registered as "crm_status"; the text of other fields comes
    // back unchanged, so each branch below can call it without a test of its own.
    const auto statusName = [&](const QString &AField, const QString &AText) {
        return registry.TypeName(AField) == QLatin1String("crm_status") ? registry.StatusName(AField, AText) : AText;
    };

    std::vector<std::unique_ptr<TJsonObject>> built;
    for (const TJsonPair &member : AResult) {
        const TJsonArray *records = member.Value->As<TJsonArray>();
        if (!records)
            continue;
        for (const auto &record : *records) {
            const TJsonObject *element = record->As<TJsonObject>();
            if (!element)
                continue;
            auto row = std::make_unique<TJsonObject>();
            for (const TJsonPair &pair : *element) {
                const TJsonValue *value = pair.Value.get();
                // A null leaves the member out of the row altogether instead of putting an empty
                // text there.
                if (IsEmptyValue(value))
                    continue;
                const QString &field = pair.Name;
                // The portal's "ID" goes into the key column under that column's own name; other
                // members keep their name.
                const QString column = field == QLatin1String("ID") ? AKey : field;
                // A member without a column in the definitions gets ltUnknown and so falls to the
                // default branch.
                const TSQLiteTypeField type = types.value(column, TSQLiteTypeField::ltUnknown);
                const TJsonArray *array = value->As<TJsonArray>();
                QString text = TextOf(*value);
                switch (type) {
                case TSQLiteTypeField::ltReal:
                    // A number column holds one value, so of an array only the first item is kept.
                    if (array && !array->IsEmpty())
                        text = TextOf(array->At(0));
                    else if (const qsizetype bar = text.indexOf(QLatin1Char('|')); bar >= 0)
                        text.truncate(bar); // a money amount "100|USD"
                    text = statusName(field, text);
                    break;
                case TSQLiteTypeField::ltText:
                    // The items of a multiple field are joined with a bar: ["a","b"] becomes
                    // "a|b". For an enumeration this text is discarded and built again from the
                    // item names below.
                    if (registry.UFisMultiple().value(field, QStringLiteral("false")) == QLatin1String("true")) {
                        QStringList parts;
                        if (array)
                            for (const auto &item : *array)
                                parts << TextOf(*item);
                        text = parts.join(QLatin1Char('|'));
                    }
                    if (registry.TypeName(field) == QLatin1String("enumeration")) {
                        // Cleared first, so that a raw id is never stored as if it were a name.
                        // With the items 44 = Red and 45 = Blue, "44" gives "Red" and ["44","45"]
                        // gives "Red|Blue"; an id that is not among the items is dropped from an
                        // array and gives an empty text when it stands alone.
                        text.clear();
                        const auto items = FB24FieldEnums.constFind(field);
                        if (items != FB24FieldEnums.constEnd()) {
                            if (const TJsonString *id = value->As<TJsonString>()) {
                                text = items->value(id->Value());
                            } else if (array) {
                                QStringList parts;
                                for (const auto &item : *array) {
                                    const auto found = items->constFind(TextOf(*item));
                                    if (found != items->constEnd())
                                        parts << found.value();
                                }
                                text = parts.join(QLatin1Char('|'));
                            }
                        }
                    }
                    // A status field's column is a text one: its value becomes the status's name.
                    text = statusName(field, text);
                    break;
                case TSQLiteTypeField::ltDate:
                case TSQLiteTypeField::ltTime:
                case TSQLiteTypeField::ltDateTime:
                    // The first item replaces the text only when it reads as a real date, that is,
                    // above zero; a value that is no array passes through as it came.
                    if (array && !array->IsEmpty() && TJSONValueHelper::AsDataTime(&array->At(0)) > 0)
                        text = TextOf(array->At(0));
                    break;
                default:
                    // Employee ids become user names. Each name found in an array is followed by a
                    // bar and the last bar is cut: ids 7 and 9 give "Name7|Name9|" and then
                    // "Name7|Name9". Ids without a user are skipped in an array, and a single
                    // unknown id leaves the text empty. The users must therefore be loaded before
                    // these rows.
                    if (registry.TypeName(field) == QLatin1String("employee")) {
                        if (array) {
                            text.clear();
                            for (const auto &item : *array) {
                                const auto name = users.constFind(TextOf(*item));
                                if (name != users.constEnd())
                                    text += name.value() + QLatin1Char('|');
                            }
                            if (text.size() > 2)
                                text.chop(1);
                        } else {
                            text = users.value(text);
                        }
                    }
                    text = statusName(field, text);
                    break;
                }
                row->Add(column, std::make_unique<TJsonString>(text));
            }
            built.push_back(std::move(row));
        }
    }
    // A table with the key alone has no field values to save. The list holds bare pointers into
    // "built", which owns the rows and has to outlive SaveAll.
    if (defs->Count() > 1) {
        TJsonList list;
        list.reserve(built.size());
        for (const auto &row : built)
            list.push_back(row.get());
        TSQLite::SaveAll(db, ATable, defs, list, LoadContext());
    }
    return int(built.size());
}

// --- Universal-list fields and their report

void TB24Client::LoadCustomFields(const QString &AListTable, const QString &AMethod, const QString &AParams,
                                  bool AFieldsUnderResultFields)
{
    TKCRReport *report = CurrentReport();
    // Emptied before the call, so a failed request leaves no fields of a previously loaded list
    // behind.
    FCustomListFields.clear();
    const TJsonValue *json = nullptr;
    const bool called = FApi->CallRequest(AMethod, AParams, json);
    if (!called || !json || !json->As<TJsonObject>())
        throw EBitrix24ApiException(
            QString(), QStringLiteral("False in Result"),
            QStringLiteral("FBitrix24Api.CallRequest(AEndpoint Fields, AParams, LJson) (%1, %2, ...)")
                .arg(AMethod, AParams));
    const TJsonValue *at =
        json->FindValue(AFieldsUnderResultFields ? QStringLiteral("result.fields") : QStringLiteral("result"));
    const TJsonObject *fields = at ? at->As<TJsonObject>() : nullptr;
    if (!fields)
        return;
    QStringList select, joins, usedTables;
    QString listId;
    bool first = true;
    for (const TJsonPair &pair : *fields) {
        const TJsonObject *d = pair.Value->As<TJsonObject>();
        if (!d || d->IsEmpty())
            continue;
        TB24CustomListFields field;
        if (!AFieldsUnderResultFields)
            field.FIELD_ID = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("FIELD_ID"), QString());
        field.NAME = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("NAME"), QString());
        // The list's id is read from the first usable definition only, and the report's link is
        // built from it.
        if (first)
            listId = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("IBLOCK_ID"), QString());
        first = false;
        const QString column = AListTable + QLatin1Char('.') + field.FIELD_ID;
        const QString fieldId = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("ID"), QString());
        if (const TJsonValue *display = d->GetValue(QStringLiteral("DISPLAY_VALUES_FORM"))) {
            if (const TJsonObject *values = display->As<TJsonObject>()) {
                QHash<QString, QString> items;
                for (const TJsonPair &item : *values)
                    items.insert(item.Name, item.Value->ValueText());
                // Keyed here by "table.field", unlike the plain field names that
                // WriteUserFieldRows looks up, because different lists can use the same field id.
                FB24FieldEnums.insert(column, items);
            }
        }
        FieldTitles().AddOrSetValue(column, field.NAME);
        // The title is registered a second time under the upper-cased table name, so a lookup with
        // either spelling finds it.
        FieldTitles().AddOrSetValue(AListTable.toUpper() + QLatin1Char('.') + field.FIELD_ID, field.NAME);
        field.DEFAULT_VALUE = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("DEFAULT_VALUE"), QString());
        field.FieldType = TJSONValueHelper::GetS_or_Default(d, QStringLiteral("TYPE"), QString());
        FCustomListFields.push_back(field);
        TPropField prop;
        // The comparison is exact: a compound type such as "S:employee" matches none of the three
        // and keeps the default kind.
        if (field.FieldType == QLatin1String("S"))
            prop.PropType = 0;
        else if (field.FieldType == QLatin1String("N"))
            prop.PropType = 1;
        else if (field.FieldType == QLatin1String("L"))
            prop.PropType = 2;
        prop.IsMultiple =
            TJSONValueHelper::GetS_or_Default(d, QStringLiteral("MULTIPLE"), QStringLiteral("N")) == QLatin1String("Y");
        FPropFields.insert(column, prop);

        // What comes from the portal enters the statement only in a safe form.
        if (!IsPlainIdentifier(field.FIELD_ID) || (!fieldId.isEmpty() && !IsPlainIdentifier(fieldId))) {
            LeaveOutField(field.FIELD_ID + QLatin1Char('/') + fieldId,
                          QStringLiteral("a list field's id holds other than letters, digits and \"_\""));
            continue;
        }
        QString name = field.NAME;
        // The name becomes an alias in square brackets, and a "]" inside would end it early: "Sum
        // [net]" becomes "Sum [net".
        name.remove(QLatin1Char(']'));
        const TJsonValue *settingsValue = d->GetValue(QStringLiteral("USER_TYPE_SETTINGS"));
        const TJsonObject *settings = settingsValue ? settingsValue->As<TJsonObject>() : nullptr;
        if (field.FieldType.contains(QLatin1String("S:ECrm")) && settings) {
            const auto yes = [settings](const char *AKey) {
                return TJSONValueHelper::GetS_or_Default(settings, QLatin1String(AKey), QString()) ==
                    QLatin1String("Y");
            };
            QString joined;
            // The first binding marked "Y" wins, so a field bound to both deals and contacts is
            // joined to Deals alone.
            if (yes("DEAL"))
                joined = QStringLiteral("Deals");
            else if (yes("LEAD"))
                joined = QStringLiteral("Leads");
            else if (yes("COMPANY"))
                joined = QStringLiteral("Companies");
            else if (yes("CONTACT"))
                joined = QStringLiteral("Contacts");
            // Without one of the four bindings there is no table to join, and the field adds no
            // column at all.
            if (joined.isEmpty())
                continue;
            // The field's "ID" makes the alias unique, so two fields bound to deals join the same
            // table twice, for instance as Deals12 and Deals15. With table T, field PROPERTY_12
            // named Order, this yields "Deals12.TITLE AS [Order]", "T.PROPERTY_12 AS [Order:ID]"
            // and a join on "Deals12.ID = T.PROPERTY_12".
            const QString alias = joined + fieldId;
            if (!usedTables.contains(joined))
                usedTables << joined;
            // Contacts are shown by their NAME, the other three tables by TITLE.
            select << (joined == QLatin1String("Contacts") ? QStringLiteral("%1.NAME AS [%2]")
                                                           : QStringLiteral("%1.TITLE AS [%2]"))
                          .arg(alias, name);
            // A field whose caption equals the standard word for its entity gets the plural form
            // in the ":ID" alias; other captions are used as they are.
            QString idName = name;
            if (field.NAME == GlobalStrings.Deal)
                idName = GlobalStringsBase.Deals;
            else if (field.NAME == GlobalStrings.Lead)
                idName = GlobalStringsBase.Leads;
            else if (field.NAME == GlobalStrings.Company)
                idName = GlobalStringsBase.Companies;
            else if (field.NAME == GlobalStrings.Contact)
                idName = GlobalStringsBase.Contacts;
            select << QStringLiteral("%1 AS [%2:ID]").arg(column, idName);
            joins << QStringLiteral("LEFT JOIN \n") +
                    QStringLiteral(" %1 AS %2 ON %2.ID = %3").arg(joined, alias, column);
        } else if (field.FieldType.contains(QLatin1String("S:employee"))) {
            const QString users = QStringLiteral("Users");
            if (!usedTables.contains(users))
                usedTables << users;
            const QString alias = users + fieldId;
            // An element without a matching user stays in the result thanks to the LEFT JOIN, and
            // its name is NULL, since || with a NULL operand gives NULL.
            select << QStringLiteral("%1.LAST_NAME || ' ' || %1.NAME AS [%2]").arg(alias, name);
            joins << QStringLiteral("LEFT JOIN \n") +
                    QStringLiteral(" %1 AS %2 ON %2.ID = %3").arg(users, alias, column);
        } else if (prop.IsMultiple && (prop.PropType == 0 || prop.PropType == 2)) {
            // A multiple text or list field carries the mark "#ftisMultiple" in its alias, as in
            // "[Color #ftisMultiple]". Multiple numbers are not marked and go out as plain
            // columns.
            select << QStringLiteral("%1 AS [%2 #ftisMultiple]").arg(column, name);
        } else {
            select << column;
        }
    }
    QString statement;
    if (!select.isEmpty())
        statement = AListTable + QStringLiteral(".ID,") + QLatin1Char('\n') + select.join(QStringLiteral(",\n"));
    statement = QStringLiteral("SELECT \n") + statement + QLatin1Char('\n') + QStringLiteral(" FROM ") + AListTable +
        QLatin1Char('\n') + joins.join(QLatin1Char('\n'));
    // Without a current report the registries are still filled and the joined tables still loaded;
    // only the statement is discarded.
    if (report) {
        if (report->Report())
            report->Report()->SQL = statement;
        // For list 17 the address is "company/lists/17/element/0"; without an id the previous one
        // stays.
        if (!listId.isEmpty() && report->Params())
            report->Params()->URL = QStringLiteral("company/lists/") + listId + QStringLiteral("/element/0");
        if (report->Kernel())
            report->Kernel()->Money = QStringLiteral("DontUse");
    }
    // The joined tables have to be in the cache before the statement can run. Each is requested
    // once, however many aliases it has.
    if (!usedTables.isEmpty())
        LoadTables(usedTables);
}
