/*
 * Creates the SQLite tables of the cache, fills them from pages of JSON and works out which tables
 * an SQL query needs. An ordinary table turns each item of a page into a row of literals and sends
 * the rows in one insert-or-replace. Linked tables belong to their parent, which hands them its
 * connection and time shift before creating them. User-field tables take their columns from the
 * rows of CustomFields, so those must be stored before such a table is initialised. TSQLtoTables
 * owns the registered tables and keeps plain pointers to them in its lists, which must not outlive
 * them.
 */
#include "Store/zkCrmTableModel.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Store/zkDB.Helpers.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Names enter statement text as written (the stored table texts keep them so):
// only plain identifiers are let through.
const QString &CheckedName(const QString &AName)
{
    // Empty names and names starting with a digit fail, and so do non-ASCII letters, since only
    // the ranges below count.
    bool plain = !AName.isEmpty() && !(AName[0].unicode() >= '0' && AName[0].unicode() <= '9');
    for (const QChar c : AName) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'))
            plain = false;
    }
    if (!plain)
        throw EArgumentException(QStringLiteral("Invalid table or column name \"%1\"").arg(AName.left(80)));
    // Returns the reference it was given, so a temporary argument must be used within the same
    // expression.
    return AName;
}

} // namespace

// ---- TTableBase -----------------------------------------------------------------------

TTableBase::TTableBase() = default;
TTableBase::~TTableBase() = default;

// The match is exact, including case, and the first one wins. The pointer belongs to the table and
// dies when Init clears the columns; null means no such column.
TcColumn *TTableBase::ColumnByName(const QString &AName) const
{
    for (const auto &column : FColumns)
        if (column->Name() == AName)
            return column.get();
    return nullptr;
}

// Linked tables convert times with their own context, so the value has to be passed down to them.
// Rows already written keep their old times.
void TTableBase::SetPortalTimeShiftSeconds(qint64 AValue)
{
    FContext.PortalTimeShiftSeconds = AValue;
    for (const auto &child : FLinkedTables)
        child->SetPortalTimeShiftSeconds(AValue);
}

TSqliteConnection &TTableBase::Db() const
{
    // Using the table before it has a connection ends in an error naming the table, not in a null
    // dereference.
    if (!FConnection)
        throw Exception(QStringLiteral("%1: the cache connection is not set").arg(Name()));
    return *FConnection;
}

void TTableBase::ExecSQL(const QString &ASQL) const
{
    Db().Exec(ASQL);
}

bool TTableBase::Exists() const
{
    // Asks for the table that the rows go into, because a class may write to another one's table,
    // as the event classes do with Activities.
    return TSQLite::IfExists(Db(), SQLTableName());
}

// For columns id and name of a table T this gives "Insert OR REPLACE into T (id,name) Values". The
// order of FColumns must be the order ItemToRow writes in, because values are matched by position.
// With REPLACE, loading a page again overwrites rows with the same key.
void TTableBase::InitSQL()
{
    QStringList names;
    names.reserve(qsizetype(FColumns.size()));
    for (const auto &column : FColumns)
        names << CheckedName(column->Name());
    FSQL = QStringLiteral("Insert OR REPLACE into ") + CheckedName(SQLTableName()) + QStringLiteral(" (") +
        names.join(QLatin1Char(',')) + QStringLiteral(") Values");
}

void TTableBase::Init()
{
    // Lets Init run again without doubling the columns; an override calls this first and then adds
    // its own.
    FColumns.clear();
}

TDateTime TTableBase::GetLastUpdated()
{
    // A table without its own version has no known update time, so asking for it is reported as
    // not implemented.
    TzkSysUtils::RaiseNotImplemented(ClassName(), QStringLiteral("GetLastUpdated"));
}

// CreateTable also reads the connection set here as the mark that a child has been dealt with.
void TTableBase::Adopt(TTableBase &AChild) const
{
    AChild.SetConnection(FConnection);
    AChild.SetPortalTimeShiftSeconds(FContext.PortalTimeShiftSeconds);
}

TTableBase &TTableBase::AddLinkedTable(std::unique_ptr<TTableBase> ATable)
{
    // The reference is taken before the move, after which ATable is null. The object itself stays
    // where it is on the heap.
    TTableBase &added = *ATable;
    ATable->SetPortalTimeShiftSeconds(FContext.PortalTimeShiftSeconds);
    FLinkedTables.push_back(std::move(ATable));
    // The first user-field table added stays the one UserFields() returns; later ones are linked
    // but do not replace it. The connection is left for CreateTable to set.
    if (!FUserFields)
        FUserFields = dynamic_cast<TUserFields *>(&added);
    return added;
}

void TTableBase::ClearLinkedTables()
{
    // This pointer leads into FLinkedTables, so it is reset before the tables are destroyed.
    FUserFields = nullptr;
    FLinkedTables.clear();
}

// Can be called repeatedly: an existing table is left alone, and only children that do not yet
// share this connection are processed. The parent comes first, then its children in the order they
// were linked.
void TTableBase::CreateTable()
{
    TSqliteConnection &db = Db();
    if (!Exists()) {
        QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + CheckedName(Name()) + QStringLiteral(" (\n");
        for (std::size_t i = 0; i < FColumns.size(); ++i) {
            sql += CheckedName(FColumns[i]->Name()) + FColumns[i]->SQLType();
            // No comma follows the last column, so the text in FPrimaryKeys has to bring whatever
            // separator it needs.
            if (i + 1 < FColumns.size())
                sql += QLatin1Char(',');
            sql += QLatin1Char('\n');
        }
        if (!FPrimaryKeys.isEmpty())
            sql += FPrimaryKeys + QLatin1Char('\n');
        sql += QStringLiteral(");\n");
        if (!FIndexes.isEmpty())
            sql += FIndexes + QLatin1Char('\n');
        // The table and its indexes are sent as one text in one transaction; an exception in Exec
        // skips the commit and leaves FCreated unset.
        TSQLiteWriteTransaction transaction(db);
        db.Exec(sql);
        transaction.Commit();
        FCreated = true;
    }
    for (const auto &child : FLinkedTables) {
        if (child->Connection() == FConnection)
            continue;
        Adopt(*child);
        // Init of a user-field table queries the database, so it has to wait for Adopt, and it
        // must precede CreateTable, which needs the columns.
        if (dynamic_cast<TUserFields *>(child.get()))
            child->Init();
        child->CreateTable();
    }
}

// Writes one value per column, for example "(7, 'Call', null)", so the count matches the column
// list of InitSQL.
QString TTableBase::ItemToRow(const TJsonValue &AItem) const
{
    QString row = QStringLiteral("(");
    bool first = true;
    for (const auto &column : FColumns) {
        if (!first)
            row += QStringLiteral(", ");
        first = false;
        // A constant wins over the JSON and is inserted unquoted, so it must already be valid SQL.
        // A missing path gives null, while a JSON null that is present goes to the column, which
        // may choose something else.
        if (!column->Constant().isEmpty()) {
            row += column->Constant();
        } else if (const TJsonValue *value = AItem.FindValue(column->JSonPath())) {
            row += column->JSONArrToSQL(*value, FContext);
        } else {
            row += TcLiteral::Null();
        }
    }
    row += QLatin1Char(')');
    return row;
}

bool TTableBase::JSONArrToSQL(const TJsonItems &AJson)
{
    // The result says whether the page had items, not whether rows were written: a page holding
    // only nulls still gives true.
    const bool result = !AJson.empty();
    BeforeJSONArrToSQL();
    if (FSQL.isEmpty())
        InitSQL();
    QString statement = FSQL;
    bool any = false;
    for (TJsonValue *item : AJson) {
        if (!item || item->Kind() == TJsonKind::jkNull)
            continue;
        // A row of nulls would take a made-up key.
        if (item->Kind() != TJsonKind::jkObject)
            throw EInvalidCast(QStringLiteral("%1: a row of the page is a JSON %2, not an object")
                                   .arg(Name(), JsonKindName(item->Kind())));
        // The hook may add members to the item, such as "phase" for statuses, so it must run
        // before ItemToRow looks up the paths.
        BeforeItemToSQL(*item);
        if (any)
            statement += QStringLiteral(", ");
        statement += ItemToRow(*item);
        any = true;
        // This item's row exists only in the statement text so far. Whatever the hook writes to
        // the database gets there before the row itself.
        AfterItemToSQL(*item);
    }
    // Without rows the statement would end at "Values", which is a syntax error.
    if (any)
        ExecSQL(statement);
    // The next page builds the prefix again and so picks up changed columns.
    FSQL.clear();
    AfterJSONArrToSQL(AJson);
    return result;
}

bool TTableBase::AfterJSONArrToSQL(const TJsonItems &)
{
    return false;
}

// Accepts a collection as an array or as an object keyed by id: {"5": {...}, "7": {...}} gives two
// items and the keys are dropped. The pointers refer into AJson, so it must stay alive and
// unchanged while they are used.
TJsonItems TTableBase::JSONObjectToArray(TJsonValue &AJson)
{
    TJsonItems items;
    if (auto *array = AJson.As<TJsonArray>()) {
        items.reserve(std::size_t(array->Count()));
        for (int i = 0; i < array->Count(); ++i)
            items.push_back(&array->At(i));
    } else if (auto *object = AJson.As<TJsonObject>()) {
        items.reserve(std::size_t(object->Count()));
        for (const TJsonPair &pair : object->Pairs()) {
            // Catches a single entity passed in place of a collection: {"id": 5, "name": "x"}
            // stops at "id" instead of having its fields taken for rows.
            if (pair.Value->Kind() != TJsonKind::jkObject)
                throw EInvalidCast(QStringLiteral("The member \"%1\" of a collection is a JSON %2, not an object")
                                       .arg(pair.Name.left(80), JsonKindName(pair.Value->Kind())));
            items.push_back(pair.Value.get());
        }
    } else {
        throw EInvalidCast(
            QStringLiteral("A collection is a JSON %1, not an array or object").arg(JsonKindName(AJson.Kind())));
    }
    return items;
}

bool TTableBase::ValueToSQL(TJsonValue &AJson)
{
    return JSONArrToSQL(JSONObjectToArray(AJson));
}

// Gives the page one transaction, which also covers what the hooks write over the same connection.
// An exception leaves before the commit. A null page returns false without touching the database.
bool TTableBase::JSONValueToSQL(TJsonValue *AJson)
{
    if (!AJson)
        return false;
    TSQLiteWriteTransaction transaction(Db());
    const bool result = ValueToSQL(*AJson);
    transaction.Commit();
    return result;
}

// ---- TUserFields ----------------------------------------------------------------------

void TUserFields::Init()
{
    TTableBase::Init();
    if (FTypeName.isEmpty())
        throw Exception(QStringLiteral("FTypeName must be filled"));
    TSqliteStatement query(Db(), QStringLiteral("select id, field_type, name from CustomFields where Type=?1"));
    // Parameters count from 1, while the result columns read below count from 0.
    query.BindText(1, FTypeName);
    while (query.Step()) {
        const qint64 type = query.ColumnInt64(1);
        TcColumn *column = nullptr;
        switch (type) {
        case 2:
            column = &AddColumn<TcDouble>();
            break;
        case 3:
            column = &AddColumn<TcBoolean>();
            break;
        case 5:
            column = &AddColumn<TcString>();
            column->SetIsMultiple(true);
            break;
        case 6:
        case 19:
            column = &AddColumn<TcDateTime>();
            break;
        // A type code not listed above is stored as text, so a field of an unfamiliar type still
        // gets its column.
        default:
            column = &AddColumn<TcString>();
            break;
        }
        // Field 123 becomes column UF_123. JSONArrToSQL strips these three characters to find the
        // field's values again, so the prefix and that offset must change together.
        column->SetName(QStringLiteral("UF_%1").arg(query.ColumnInt64(0)));
        column->SetTitle(query.ColumnText(2));
    }
}

// Portal fields can be added after the cache was made, so an existing table gets its missing
// columns. Columns no longer listed stay, with their data.
void TUserFields::CreateTable()
{
    if (!Exists()) {
        TTableBase::CreateTable();
        return;
    }
    TSqliteConnection &db = Db();
    QSet<QString> existing;
    {
        TSqliteStatement info(db, QStringLiteral("select name from pragma_table_info(?1)"));
        info.BindText(1, SQLTableName());
        while (info.Step())
            existing.insert(info.ColumnText(0).toLower());
    }
    TSQLiteWriteTransaction transaction(db);
    for (const auto &column : Columns()) {
        // SQLite ignores case in column names, so both sides are compared in lower case; otherwise
        // ALTER TABLE could meet a duplicate name.
        if (existing.contains(column->Name().toLower()))
            continue;
        db.Exec(QStringLiteral("ALTER TABLE ") + CheckedName(SQLTableName()) + QStringLiteral(" ADD ") +
                CheckedName(column->Name()) + column->SQLType());
        existing.insert(column->Name().toLower());
    }
    transaction.Commit();
}

// Writes one row per item from its "custom_fields" array, with the first column as the key. Items
// without usable fields or without a key get no row. The item hooks of the base version are not
// called here.
bool TUserFields::JSONArrToSQL(const TJsonItems &AJson)
{
    const bool result = !AJson.empty();
    if (Columns().empty())
        return result;
    if (SQL().isEmpty())
        InitSQL();
    const TcColumn &key = *Columns().front();
    QString statement = SQL();
    bool any = false;
    // Holds pointers into the page, so it is valid only for the current item and is cleared before
    // the next.
    QHash<QString, const TJsonArray *> fields;
    for (TJsonValue *item : AJson) {
        if (!item || item->Kind() == TJsonKind::jkNull)
            continue;
        // ParseCustomFields: field id -> its values.
        fields.clear();
        const TJsonArray *custom = nullptr;
        if (const TJsonValue *value = item->FindValue(QStringLiteral("custom_fields")))
            custom = value->As<TJsonArray>();
        if (custom) {
            for (const auto &entry : *custom) {
                const TJsonValue *values = entry->FindValue(QStringLiteral("values"));
                if (!values || values->Kind() != TJsonKind::jkArray)
                    continue;
                const TJsonValue *id = entry->FindValue(QStringLiteral("id"));
                if (!id)
                    continue;
                const QString idText = id->ValueText();
                // Inserting the same id again would silently replace the earlier values, so a
                // repeated field stops the page with an error naming the field and the item.
                if (fields.contains(idText)) {
                    const TJsonValue *itemId = item->FindValue(key.JSonPath());
                    throw ECrmTableError(
                        QStringLiteral("%1: the custom field %2 occurs twice in the item %3")
                            .arg(Name(), idText.left(40), itemId ? itemId->ValueText().left(40) : QStringLiteral("?")));
                }
                fields.insert(idText, values->As<TJsonArray>());
            }
        }
        if (fields.isEmpty())
            continue;
        const TJsonValue *keyValue = item->FindValue(key.JSonPath());
        if (!keyValue)
            continue;
        QString row = QLatin1Char('(') + key.JSONArrToSQL(*keyValue, ValueContext());
        for (std::size_t i = 1; i < Columns().size(); ++i) {
            const TcColumn &column = *Columns()[i];
            row += QStringLiteral(", ");
            // "UF_123" is looked up as "123". A null result means that the item does not have this
            // field, which is stored as an empty text whatever the column kind.
            const TJsonArray *values = fields.value(column.Name().mid(3));
            if (!values) {
                row += TcLiteral::Text({});
            } else if (values->Count() == 1) {
                // A single value goes through the column's own conversion, so numbers and dates
                // keep their form.
                const TJsonValue *value = values->At(0).FindValue(QStringLiteral("value"));
                row += value ? column.JSONArrToSQL(*value, ValueContext()) : TcLiteral::Null();
            } else {
                // Several values are joined as text whatever the column kind: "A" and "B" give
                // 'A|B'. An empty list also comes here and gives an empty text.
                QStringList texts;
                for (const auto &element : *values) {
                    const TJsonValue *value = element->FindValue(QStringLiteral("value"));
                    texts << CleanTitleText(value ? value->ValueText() : QString());
                }
                row += TcLiteral::Text(texts.join(QLatin1Char('|')));
            }
        }
        row += QLatin1Char(')');
        if (any)
            statement += QStringLiteral(", ");
        statement += row;
        any = true;
    }
    if (any)
        ExecSQL(statement);
    SetSQL({});
    return result;
}

// ---- TSQLtoTables ---------------------------------------------------------------------

void TSQLtoTables::Clear()
{
    // The two lists only point to tables owned by FRegisteredTables, so they are emptied before
    // the tables are destroyed.
    FTablesToLoad.clear();
    FUserFieldTables.clear();
    FRegisteredTables.clear();
}

// The returned reference survives later registrations, because growing the vector moves the owning
// pointers and not the tables. The order matters: SQLToTables treats the first table specially.
TTableBase &TSQLtoTables::Register(std::unique_ptr<TTableBase> ATable)
{
    TTableBase &added = *ATable;
    added.SetPortalTimeShiftSeconds(FPortalTimeShiftSeconds);
    FRegisteredTables.push_back(std::move(ATable));
    return added;
}

void TSQLtoTables::SetRegisteredTables(TOwnedTables AValue)
{
    // The assignment below destroys the old tables, so pointers to them have to go first.
    FTablesToLoad.clear();
    FUserFieldTables.clear();
    FRegisteredTables = std::move(AValue);
    for (const auto &table : FRegisteredTables)
        table->SetPortalTimeShiftSeconds(FPortalTimeShiftSeconds);
}

void TSQLtoTables::SetPortalTimeShiftSeconds(qint64 AValue)
{
    // Kept here as well, so that tables registered later receive the same shift.
    FPortalTimeShiftSeconds = AValue;
    for (const auto &table : FRegisteredTables)
        table->SetPortalTimeShiftSeconds(AValue);
}

namespace {

// Finds the name, in any case, as a whole word after white space. "from leads l" names Leads, but
// "from LeadsV4" and "l.Leads" do not.
bool NamedIn(const QString &ASql, const QString &AName)
{
    const QRegularExpression pattern(QStringLiteral("\\s\\b") + QRegularExpression::escape(AName) +
                                         QStringLiteral("\\b"),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(ASql).hasMatch();
}

} // namespace

// Collects the tables to load in registration order. FTablesToLoad starts afresh on each call,
// while FUserFieldTables keeps what earlier queries added.
void TSQLtoTables::SQLToTables(const QString &ASQL)
{
    FTablesToLoad.clear();
    bool userFields = false;
    for (const auto &owned : FRegisteredTables) {
        TTableBase *table = owned.get();
        // Constant tables fill themselves, so they are created for any query and never put on the
        // load list. Their connection must be set by now.
        if (table->IsConstantTable()) {
            table->CreateTable();
            continue;
        }
        bool named = NamedIn(ASQL, table->Name());
        // Naming a linked table is enough to load its parent, because the child's rows are written
        // from the parent's pages.
        for (const auto &child : table->LinkedTables())
            named = named || NamedIn(ASQL, child->Name());
        if (!named)
            continue;
        FTablesToLoad.push_back(table);
        if (TUserFields *fields = table->UserFields()) {
            // Set even when the query does not name the user-field table, since loading the parent
            // fills that one too.
            userFields = true;
            if (NamedIn(ASQL, fields->Name()) &&
                std::find(FUserFieldTables.begin(), FUserFieldTables.end(), fields) == FUserFieldTables.end())
                FUserFieldTables.push_back(fields);
        }
    }
    if (userFields && !FRegisteredTables.empty()) {
        TTableBase *first = FRegisteredTables.front().get();
        // Moves the first registered table to the front, or adds it if the query did not name it;
        // removing it first avoids loading it twice. With A, B and C registered and only C needed,
        // the list becomes A, C.
        FTablesToLoad.erase(std::remove(FTablesToLoad.begin(), FTablesToLoad.end(), first), FTablesToLoad.end());
        FTablesToLoad.insert(FTablesToLoad.begin(), first);
    }
}

// Applies saved titles and visibility by column name to the tables collected by SQLToTables, which
// therefore has to run first. A column without a saved entry keeps its settings.
void TSQLtoTables::LoadFromQRD(const TQRDUserFields &AQRD)
{
    for (TTableBase *table : FUserFieldTables)
        for (const auto &column : table->Columns())
            if (const TQRDUserField *item = AQRD.ElementsByName(column->Name())) {
                column->SetVisible(item->IsSelected);
                column->SetTitle(item->Title);
            }
}

void TSQLtoTables::SaveToQRD(TQRDUserFields &AQRD) const
{
    // Starting empty drops entries for columns that no longer exist, so the saved list mirrors the
    // current columns.
    AQRD.Clear();
    for (TTableBase *table : FUserFieldTables)
        for (const auto &column : table->Columns()) {
            TQRDUserField *item = AQRD.Add();
            item->Name = column->Name();
            item->Title = column->Title();
            item->IsSelected = column->Visible();
        }
}
