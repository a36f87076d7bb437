/*
 * Downloads amoCRM records page by page and merges them into a SQLite cache table, and also turns
 * JSON into single records. Connect has to come first: it stores the connection and the transport,
 * reads the class description and creates the table. ExecuteLoad then picks a start time, stores
 * it as a pending marker and pages through the resource; each page goes through PageLoaded to
 * WritePage, and FinishLoad clears the marker after a complete download. Deserialize takes the
 * other path, walking the flat token list of TzkJsonTextReader to set the members of one record.
 * The user-field and link writers work on a page of the same form and fill side tables.
 */
#include "AmoCrm/AmoCrm.Types.Base.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkLog.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkCrmTableModel.h"

#include <optional>

// The aliases serve twice: they are the column names, and they are the names that Deserialize
// compares with the JSON members. Renaming one changes both the table and the reading of records.
ZK_MODEL_DEFINE_CLASS(TAmoCustomField, ModelProperty("ID", &TAmoCustomField::ID).Alias("id").PRIMARY_KEY(),
                      ModelProperty("Name", &TAmoCustomField::Name).Alias("name"),
                      ModelProperty("FieldType", &TAmoCustomField::FieldType).Alias("field_type"),
                      ModelProperty("Code", &TAmoCustomField::Code).Alias("code"),
                      ModelProperty("Enums", &TAmoCustomField::Enums).Alias("enums").AsJSON(),
                      ModelProperty("Params", &TAmoCustomField::Params).Alias("params").AsJSON(),
                      ModelProperty("Sort", &TAmoCustomField::Sort).Alias("sort"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoCustomField)

namespace {

const TSQLiteLoadContext &NoLoadContext()
{
    // A function-local static gives LoadContext a reference that stays valid after the call; all
    // models without a context of their own share this one object.
    static const TSQLiteLoadContext context;
    return context;
}

// Without an installed translator the text comes back unchanged, so callers need no check of their
// own.
QString Translated(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

// The text of a scalar, the JSON text of an array or object.
QString TextOf(const TJsonValue &AValue)
{
    return AValue.As<TJsonObject>() || AValue.As<TJsonArray>() ? AValue.ToJson() : AValue.ValueText();
}

// True, False, or none: JSON Booleans, "true"/"false" in any case, and numbers (0 is false).
std::optional<bool> BooleanOf(const TJsonValue &AValue)
{
    // A real JSON Boolean is answered here; everything else is judged by its text, so quoted
    // values work as well.
    if (const TJsonBoolean *boolean = AValue.As<TJsonBoolean>())
        return boolean->Value();
    const QString text = AValue.ValueText().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // A quoted number counts too: "0" gives false and "2.5" gives true. Text such as "yes" is no
    // number and gives none, after which Deserialize leaves the member as it was.
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? std::optional<bool>(number != 0) : std::nullopt;
}

} // namespace

void TraceAmoDictionaryLoaded(const QString &AClassName)
{
    TraceLog(QStringLiteral("TAmoDictionary<%1>.LoadFromDB success").arg(AClassName));
}

// ---- TAmoCrmApiBase: life -------------------------------------------------------------

TAmoCrmApiBase::TAmoCrmApiBase(const TSqliteStatement &)
{
    TzkSysUtils::RaiseNotImplemented(QStringLiteral("TAmoCrmApiBase"), QStringLiteral("Create(AQuery: TFDQuery)"));
}

TAmoCrmApiBase::~TAmoCrmApiBase() = default;

// Separate from the constructor because ModelClassRef is virtual and pure in this base: it can be
// asked only once the derived object exists. Neither pointer is owned, so the connection and the
// transport must outlive the model's use of them.
void TAmoCrmApiBase::Connect(TSqliteConnection &AConnection, TAmoCrmApi &AApi)
{
    FConnection = &AConnection;
    FApi = &AApi;
    // The description must be filled before CreateTables, which asks TableName and would raise on
    // an empty name.
    FDesc = TDescriptionModel::ParseModelFromClass(ModelClassRef());
    CreateTables();
}

const TSQLiteLoadContext &TAmoCrmApiBase::LoadContext() const
{
    return FLoadContext ? *FLoadContext : NoLoadContext();
}

// The name comes from the description that Connect fills, so a record made only from JSON raises
// here.
QString TAmoCrmApiBase::TableName() const
{
    if (FDesc.FTableName.isEmpty())
        throw EAssertionFailed(
            QStringLiteral("FDesc.TableName не может быть путым! Надо добавить аттрибут TableName!"));
    return FDesc.FTableName;
}

// An empty name raises only for a model whose IsUserFields is false; the custom-field dictionaries
// get the empty string back.
QString TAmoCrmApiBase::UF_TableName() const
{
    if (FDesc.FUF_TableName.isEmpty() && !IsUserFields())
        throw EAssertionFailed(
            QStringLiteral("FDesc.UF_TableName не может быть путым! Надо добавить аттрибут UserFields!"));
    return FDesc.FUF_TableName;
}

void TAmoCrmApiBase::RaiseUnknownException() const
{
    throw Exception(GlobalStrings.UnknownError);
}

// The scan runs in column order, so the first of two columns with the same name wins.
// TAmoDictionary looks up "id" this way once, before it steps through the rows.
int TAmoCrmApiBase::ColumnIndex(const TSqliteStatement &AQuery, const QString &AName)
{
    for (int i = 0; i < AQuery.ColumnCount(); ++i)
        if (AQuery.ColumnName(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The returned pointers lead into APage and are not owned; they hold only while the page lives and
// its records are not replaced.
std::vector<TJsonObject *> TAmoCrmApiBase::PageItems(TJsonValue &APage)
{
    std::vector<TJsonObject *> items;
    for (TJsonValue *item : TTableBase::JSONObjectToArray(APage)) {
        TJsonObject *object = item->As<TJsonObject>();
        // One wrong element rejects the whole page. WritePage calls this before it changes or
        // saves anything, so no part of such a page is written.
        if (!object)
            throw EInvalidCast(
                QStringLiteral("A record of the page is a JSON %1, not an object").arg(JsonKindName(item->Kind())));
        items.push_back(object);
    }
    return items;
}

// ---- Loading --------------------------------------------------------------------------

void TAmoCrmApiBase::ExecuteLoad()
{
    BeforeLoad();
    DoExecuteLoad(QString());
    AfterLoad();
    FIsLoaded = true;
}

// A stored marker wins over the newest date in the table, because a partly loaded table may
// already hold rows newer than some that have not arrived yet.
TDateTime TAmoCrmApiBase::LoadSince()
{
    TDateTime since = 0;
    if (FConnection && TAmoCrmApi::PendingSince(*FConnection, TableName(), since))
        return since;
    // Going back one second asks again for the second of the newest change, so a record changed
    // later within that second is not passed over. Repeated records merge by primary key.
    return IncSecond(TableLastUpdated(TableName()), -1);
}

bool TAmoCrmApiBase::Download(const QString &AParams, TDateTime ASince)
{
    DoStatusMessage(FDesc.FStatusText, 0);
    FProgress = 0;
    // The start time is set on the transport before GetResponse runs, since a model shares that
    // transport and an earlier load may have left another time there.
    FApi->SetFromDateTime(ASince);
    const QString params = AParams.isEmpty() ? FDesc.FUrlParams : AParams;
    // The pages arrive through this callback while GetResponse runs, so the paging result below
    // can be asked only after it returns.
    FApi->GetResponse(FDesc.FApiMethod, params, FDesc.FJsonPath, FDesc.FIsGetList,
                      [this](TJsonValue &APage) { return PageLoaded(APage); });
    return FApi->LastPagingComplete();
}

// The marker is cleared only after a complete download. A canceled or incomplete one keeps it, so
// the next load starts from the same time; only the incomplete one is also reported by its table
// name.
void TAmoCrmApiBase::FinishLoad(bool AComplete)
{
    if (FApi->IsCanceled())
        return;
    if (AComplete) {
        TAmoCrmApi::ClearPendingSince(*FConnection, TableName());
    } else {
        FApi->AddIncompleteTable(Translated(TableName()));
    }
}

void TAmoCrmApiBase::DoExecuteLoad(const QString &AParams)
{
    const TDateTime since = LoadSince();
    // The marker is stored before the first page is written. Say a load starts from 10:00, saves a
    // row changed at 12:00 and then stops: without the marker the next load would start from
    // 11:59:59 and miss the unfetched changes between.
    TAmoCrmApi::KeepPendingSince(*FConnection, TableName(), since);
    FinishLoad(Download(AParams, since));
}

// Changes the item in place: tags [{"name":"a"},{"name":"b"}] become the string "a, b", and an
// empty array becomes an empty string. A second call does nothing, as the value is then no longer
// an array.
void TAmoCrmApiBase::PrepareItem(TJsonValue &AItem)
{
    TJsonObject *item = AItem.As<TJsonObject>();
    const int at = item ? item->IndexOf(QStringLiteral("tags")) : -1;
    if (at < 0)
        return;
    const TJsonArray *tags = item->Pair(at).Value->As<TJsonArray>();
    if (!tags)
        return;
    QStringList names;
    for (const auto &tag : *tags)
        if (const TJsonValue *name = tag->FindValue(QStringLiteral("name")))
            names << name->ValueText();
    // This replaces the array that the tags pointer refers to, so the names are collected first
    // and the pointer is not used afterwards.
    item->SetValue(at, std::make_unique<TJsonString>(names.join(QStringLiteral(", "))));
}

// The list only borrows the page's objects, and PrepareItem alters them, so code that reads the
// same page later sees the joined tags.
int TAmoCrmApiBase::WritePage(TJsonValue &AValue)
{
    TJsonList list;
    for (TJsonObject *item : PageItems(AValue)) {
        PrepareItem(*item);
        list.push_back(item);
    }
    if (!list.empty())
        TSQLite::SaveAll(&ModelInfo(), *FConnection, TableName(), list, LoadContext());
    return int(list.size());
}

bool TAmoCrmApiBase::PageLoaded(TJsonValue &AValue)
{
    // The count adds up over the pages of one download, which Download starts from 0: pages of 250
    // and 120 records report 250, then 370.
    FProgress += WritePage(AValue);
    if (FOnStatusMessage)
        FOnStatusMessage(FDesc.FStatusText, FProgress, 0);
    return true;
}

void TAmoCrmApiBase::CreateTables()
{
    // Whatever the table attribute says: a table that is there keeps its rows.
    TConnectionHelper::CreateTableFromClass(*FConnection, &ModelInfo(), TableName(), false);
}

// The result feeds LoadSince. Dates are stored in the portal's time, so with an offset of 3 a
// newest value of 15:00 becomes 12:00 UTC. The offset must be the one used for the writes, or the
// start time shifts by the difference.
TDateTime TAmoCrmApiBase::TableLastUpdated(const QString &ATableName)
{
    if (!FConnection || !TConnectionHelper::IfExists(*FConnection, ATableName))
        return 0;
    {
        // The column is checked first because the query below could not be prepared for a table
        // without updated_at.
        TSqliteStatement info(*FConnection,
                              QStringLiteral("select 1 from pragma_table_info(?1) where name = "
                                             "'updated_at' COLLATE NOCASE"));
        info.BindText(1, ATableName);
        if (!info.Step())
            return 0;
    }
    TSqliteStatement newest(
        *FConnection,
        QStringLiteral("select strftime('%s', max(updated_at)) from %1").arg(TSQLite::SQLiteName(ATableName)));
    qint64 seconds = 0;
    // An aggregate over an empty table still returns a row, holding NULL, so a successful Step is
    // not enough and the text must also read as a positive number.
    if (!newest.Step() || !TcLiteral::TryInteger(newest.ColumnText(0), seconds) || seconds <= 0)
        return 0;
    // The writes add the portal's offset to every date.
    seconds -= qint64(LoadContext().GetTimeZoneOffset()) * 3600;
    return seconds > 0 ? TzkSysUtils::UnixToDateTime(seconds, true) : 0;
}

// ---- Records --------------------------------------------------------------------------

void TAmoCrmApiBase::Deserialize(const TJsonValue &AValue)
{
    // Walks the JSON text as the serializer of records does: the members of the top
    // object whose names are column names.
    TzkJsonTextReader reader(AValue.ToJson(), true);
    if (!reader.Read() || reader.TokenType() != TzkJsonTextReader::TToken::StartObject)
        return;
    // Only the members that the model describes can be set; other JSON names are read and passed
    // over.
    const std::vector<const TModelMember *> members = ModelInfo().RowMembers();
    while (reader.Read() && reader.TokenType() == TzkJsonTextReader::TToken::PropertyName) {
        const QString name = reader.Text();
        const TModelMember *member = nullptr;
        // The comparison is exact, letter case included. A member without an alias is matched by
        // its own name, and one without a setter is ignored.
        for (const TModelMember *m : members)
            if (m->Set && (m->Attributes.HasAlias ? m->Attributes.Alias : QString::fromLatin1(m->Name)) == name) {
                member = m;
                break;
            }
        // Dates branch off before the general Read because ReadAsDateTime consumes the value token
        // itself. Unlike the other kinds, a null or a non-integer here sets the member to 0
        // instead of leaving it alone.
        if (member && member->Kind == TModelKind::mkDateTime) {
            member->Set(*this, reader.ReadAsDateTime());
            reader.Skip(); // a date given as an object or array
            continue;
        }
        if (!reader.Read())
            break;
        const TzkJsonTextReader::TToken token = reader.TokenType();
        const bool container =
            token == TzkJsonTextReader::TToken::StartObject || token == TzkJsonTextReader::TToken::StartArray;
        // The value is taken before Skip, which moves the reader on and changes its current value.
        // For an object or array it points to the whole container, so a string member can receive
        // its JSON text.
        const TJsonValue *value = reader.Value();
        if (container)
            reader.Skip();
        // A null keeps the member's default. The value has already been consumed at this point, so
        // the loop goes on with the next property name.
        if (!member || !value || value->Kind() == TJsonKind::jkNull)
            continue;
        switch (member->Kind) {
        case TModelKind::mkInteger:
        case TModelKind::mkInt64:
        case TModelKind::mkEnumeration: {
            bool ok = false;
            // The whole text must be an integer: " 12 " gives 12, while "1.5" fails and leaves the
            // member unchanged.
            const qint64 number = value->ValueText().trimmed().toLongLong(&ok);
            if (ok)
                member->Set(*this, number);
            break;
        }
        case TModelKind::mkBoolean:
            if (const std::optional<bool> flag = BooleanOf(*value))
                member->Set(*this, *flag);
            break;
        case TModelKind::mkSingle:
        case TModelKind::mkDouble:
        case TModelKind::mkCurrency: {
            bool ok = false;
            const double number = value->ValueText().toDouble(&ok);
            if (ok)
                member->Set(*this, number);
            break;
        }
        case TModelKind::mkString:
        case TModelKind::mkChar:
            member->Set(*this, TextOf(*value));
            break;
        default:
            break;
        }
    }
}

// ---- User fields and links ------------------------------------------------------------

void TAmoCrmApiBase::CreateUserFieldsTable(const QString &ACustomFieldTableName)
{
    const QString table = UF_TableName();
    const QString key = FDesc.FUF_ID_Name;
    TSqliteConnection &db = *FConnection;
    // A table with only the key gives the comparison below something to work on. It is made before
    // the dictionary check, so it stays even when that check raises; WriteUserFieldValues writes
    // nothing to such a table.
    if (!TConnectionHelper::IfExists(db, table)) {
        ISQLiteFDefs first = TSQLite::CreateSQLiteDefs();
        first->Add(key, TSQLiteTypeField::ltInteger, TConstraints{TConstraintsType::ctPrimaryKey});
        TConnectionHelper::CreateTableFromFDefs(db, table, first);
    }
    if (!TConnectionHelper::IfExists(db, ACustomFieldTableName))
        throw EAssertionFailed(QStringLiteral("Такой таблицы[%1] не существеут!").arg(ACustomFieldTableName));

    ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
    defs->Add(key, TSQLiteTypeField::ltInteger, TConstraints{TConstraintsType::ctPrimaryKey});
    {
        // The block ends the life of this statement before the table may be dropped, since SQLite
        // refuses DROP TABLE while a read on the connection is still open.
        TSqliteStatement fields(
            db, QStringLiteral("select id, name, field_type from %1;").arg(TSQLite::SQLiteName(ACustomFieldTableName)));
        while (fields.Step()) {
            // A dictionary row with id 123 and field_type 2 gives the column UF_123 of real type,
            // and its name becomes the title of "<table>.UF_123". Types not listed in the switch
            // are stored as text.
            const QString column = QStringLiteral("UF_%1").arg(fields.ColumnInt64(0));
            TSQLiteTypeField type = TSQLiteTypeField::ltText;
            switch (fields.ColumnInt64(2)) {
            case 2:
                type = TSQLiteTypeField::ltReal;
                break;
            case 3:
                type = TSQLiteTypeField::ltBoolean;
                break;
            case 6:
                type = TSQLiteTypeField::ltDateTime;
                break;
            default:
                break;
            }
            defs->Add(column, type);
            DoSetTitleField(table + QLatin1Char('.') + column, fields.ColumnText(1));
        }
    }
    // Any difference in the fields discards the stored values with the table; they come back only
    // when pages are written again.
    if (!TConnectionHelper::IsEqualFields(db, table, defs))
        TConnectionHelper::DropTable(db, table);
    TConnectionHelper::CreateTableFromFDefs(db, table, defs);
}

// Builds new row objects and leaves the page as it is. The column names must match those of
// CreateUserFieldsTable, which forms them from the same field ids.
void TAmoCrmApiBase::WriteUserFieldValues(TJsonValue &APage)
{
    const QString table = UF_TableName();
    TSqliteConnection &db = *FConnection;
    if (!TConnectionHelper::IfExists(db, table))
        return;
    const QString key = FDesc.FUF_ID_Name;
    std::vector<std::unique_ptr<TJsonObject>> rows;
    for (TJsonObject *item : PageItems(APage)) {
        const TJsonValue *id = item->GetValue(QStringLiteral("id"));
        if (!id)
            continue;
        auto row = std::make_unique<TJsonObject>();
        // The row owns its values, so the id is cloned and not taken out of the page.
        row->Add(key, id->Clone());
        if (const TJsonArray *fields = item->FindValue(QStringLiteral("custom_fields"))
                ? item->FindValue(QStringLiteral("custom_fields"))->As<TJsonArray>()
                : nullptr)
            for (const auto &field : *fields) {
                qint64 fieldId = 0;
                const TJsonValue *idValue = field->FindValue(QStringLiteral("id"));
                // The id becomes part of a column name: an integer only.
                if (!idValue || !TcLiteral::TryInteger(idValue->ValueText(), fieldId))
                    continue;
                // Several values share one column: field 55 with values "a" and "b" gives UF_55 =
                // "a|b". A field whose joined text is empty adds no member to the row.
                QStringList texts;
                if (const TJsonValue *values = field->FindValue(QStringLiteral("values")))
                    if (const TJsonArray *list = values->As<TJsonArray>())
                        for (const auto &value : *list)
                            if (const TJsonValue *text = value->FindValue(QStringLiteral("value")))
                                texts << text->ValueText();
                const QString joined = texts.join(QLatin1Char('|'));
                if (!joined.isEmpty())
                    row->Add(QStringLiteral("UF_%1").arg(fieldId), std::make_unique<TJsonString>(joined));
            }
        // A record with an id but no custom fields still adds a row, holding only its key.
        rows.push_back(std::move(row));
    }
    // One column means there is only the key, so there is no field to store.
    if (rows.empty() || TConnectionHelper::FieldsCount(db, table) <= 1)
        return;
    // This list holds bare pointers; rows keeps the objects alive until SaveAll returns.
    TJsonList list;
    for (const auto &row : rows)
        list.push_back(row.get());
    TSQLite::SaveAll(db, table, TSQLite::GetSQLiteFDefsFromTable(db, table), list, LoadContext());
}

void TAmoCrmApiBase::WriteLinkRows(const QString &ALinkTable, const QString &AKeyColumn, const QString &ALinkColumn,
                                   TJsonValue &APage)
{
    // All pairs are gathered before the transaction opens, so a page without links starts none.
    // Record 7 with contacts 3 and 4 gives (7,3) and (7,4).
    std::vector<std::pair<qint64, qint64>> rows;
    for (TJsonValue *element : TTableBase::JSONObjectToArray(APage)) {
        const TJsonObject *item = element->As<TJsonObject>();
        if (!item || item->IsEmpty())
            continue;
        const TJsonValue *ids = item->FindValue(QStringLiteral("contacts.id"));
        const TJsonValue *key = item->GetValue(QStringLiteral("id"));
        qint64 keyValue = 0;
        if (!ids || !ids->As<TJsonArray>() || !key || !TcLiteral::TryInteger(key->ValueText(), keyValue))
            continue;
        for (const auto &contact : *ids->As<TJsonArray>()) {
            qint64 contactId = 0;
            // A contact id that is no integer drops only its own pair; the record's other contacts
            // are kept.
            if (TcLiteral::TryInteger(contact->ValueText(), contactId))
                rows.emplace_back(keyValue, contactId);
        }
    }
    if (rows.empty())
        return;
    TSqliteConnection &db = *FConnection;
    TSQLiteWriteTransaction transaction(db);
    // Table and column names cannot be bound as parameters, so they go through SQLiteName; the ids
    // are bound. OR REPLACE lets a pair that is already there be written again without a key
    // conflict.
    TSqliteStatement insert(
        db,
        QStringLiteral("INSERT OR REPLACE INTO %1(%2,%3) VALUES(?1,?2)")
            .arg(TSQLite::SQLiteName(ALinkTable), TSQLite::SQLiteName(AKeyColumn), TSQLite::SQLiteName(ALinkColumn)));
    for (const auto &[key, contact] : rows) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        insert.Reset();
        insert.BindInt64(1, key);
        insert.BindInt64(2, contact);
        insert.Execute();
    }
    transaction.Commit();
}

void TAmoCrmApiBase::DoLoadTables(const QStringList &ATables)
{
    if (FOnLoadTables)
        FOnLoadTables(ATables);
}

// The handler is optional, and the total is passed as 0.
void TAmoCrmApiBase::DoStatusMessage(const QString &AText, int AProgress)
{
    if (FOnStatusMessage)
        FOnStatusMessage(AText, AProgress, 0);
}

void TAmoCrmApiBase::DoSetTitleField(const QString &AColumn, const QString &ATitle)
{
    if (FOnSetTitleField)
        FOnSetTitleField(AColumn, ATitle);
}

// ---- TzkJsonTextReader ----------------------------------------------------------------

TzkJsonTextReader::TzkJsonTextReader(const QString &AText, bool AUtc) : FRoot(ParseJson(AText)), FUtc(AUtc)
{
    // The whole token list is built up front. Its items point into the tree held by FRoot, so the
    // tree has to live as long as the reader.
    Flatten(*FRoot);
}

TzkJsonTextReader::~TzkJsonTextReader() = default;

// Walks the tree depth first: {"a":[1]} becomes StartObject, PropertyName "a", StartArray, Integer
// "1", EndArray, EndObject. Start tokens carry a pointer to their container, which Deserialize
// uses; names and end tokens carry none.
void TzkJsonTextReader::Flatten(const TJsonValue &AValue)
{
    switch (AValue.Kind()) {
    case TJsonKind::jkObject:
        FItems.push_back({TToken::StartObject, QString(), &AValue});
        for (const TJsonPair &pair : *AValue.As<TJsonObject>()) {
            FItems.push_back({TToken::PropertyName, pair.Name, nullptr});
            Flatten(*pair.Value);
        }
        FItems.push_back({TToken::EndObject, QString(), nullptr});
        break;
    case TJsonKind::jkArray:
        FItems.push_back({TToken::StartArray, QString(), &AValue});
        for (const auto &element : *AValue.As<TJsonArray>())
            Flatten(*element);
        FItems.push_back({TToken::EndArray, QString(), nullptr});
        break;
    case TJsonKind::jkNumber: {
        qint64 integer = 0;
        // A number that does not fit a 64-bit integer becomes a Float, which ReadAsDateTime does
        // not accept as a time stamp.
        const bool isInteger = AValue.As<TJsonNumber>()->TryAsInt64(integer);
        FItems.push_back({isInteger ? TToken::Integer : TToken::Float, AValue.ValueText(), &AValue});
        break;
    }
    case TJsonKind::jkString:
        FItems.push_back({TToken::String, AValue.ValueText(), &AValue});
        break;
    case TJsonKind::jkBoolean:
        FItems.push_back({TToken::Boolean, AValue.ValueText(), &AValue});
        break;
    case TJsonKind::jkNull:
        FItems.push_back({TToken::Null, AValue.ValueText(), &AValue});
        break;
    }
}

bool TzkJsonTextReader::Read()
{
    // The date belongs to one token only, so each move clears it, also at the end.
    FDate = 0;
    if (FNext >= FItems.size()) {
        FToken = TToken::None;
        FText.clear();
        FValue = nullptr;
        return false;
    }
    const TItem &item = FItems[FNext++];
    FToken = item.Token;
    FText = item.Text;
    FValue = item.Value;
    return true;
}

// Stops on the matching end token, so the next Read gives what follows the container. For [1,[2]]
// the depth goes 1, 2, 1, 0. On a scalar or a date it does nothing, which lets Deserialize call it
// without a test.
void TzkJsonTextReader::Skip()
{
    if (FToken != TToken::StartObject && FToken != TToken::StartArray)
        return;
    int depth = 1;
    while (depth > 0 && Read()) {
        if (FToken == TToken::StartObject || FToken == TToken::StartArray)
            ++depth;
        else if (FToken == TToken::EndObject || FToken == TToken::EndArray)
            --depth;
    }
}

// One token is consumed whatever its kind. If that token starts an object or array, 0 is returned
// with the reader still at the start, and the caller must call Skip to pass the contents.
TDateTime TzkJsonTextReader::ReadAsDateTime()
{
    if (!Read())
        return 0;
    if (FToken != TToken::Integer)
        return 0;
    qint64 seconds = 0;
    FValue->As<TJsonNumber>()->TryAsInt64(seconds);
    FDate = TzkSysUtils::UnixToDateTime(seconds, FUtc);
    FToken = TToken::Date;
    return FDate;
}
