/*
 * Describes the SQLite tables that cache a CRM portal's records: what is requested, which JSON
 * paths feed the columns, and how nested data becomes rows. An Init runs its base class first and
 * then adds columns, so column order builds up along the inheritance chain, and the hand-written
 * rows must follow it. Items arrive through JSONArrToSQL; BeforeItemToSQL hooks add computed
 * members that columns then read, and entity tables hand the same items on to their linked tables.
 * Custom fields have to be loaded before leads, because the payments table looks up its field
 * there. The products catalog id must be set before the products table is initialised.
 */
#include "Store/zkAmoCacheTables.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkDB.Helpers.h"

#include <QDate>
#include <QRegularExpression>

namespace {

// The first pair of that name takes the value; without one it is appended.
void SetMember(TJsonObject &AObject, const QString &AName, std::unique_ptr<TJsonValue> AValue)
{
    const int index = AObject.IndexOf(AName);
    if (index >= 0)
        AObject.SetValue(index, std::move(AValue));
    else
        AObject.Add(AName, std::move(AValue));
}

// Wraps plain text as a JSON string, so a hook can store a computed value that a column later
// reads like one sent by the portal.
void SetMember(TJsonObject &AObject, const QString &AName, const QString &AText)
{
    SetMember(AObject, AName, std::make_unique<TJsonString>(AText));
}

// The digits of an id: a value whose text is an integer from 0 up; empty otherwise.
QString IdText(const TJsonValue *AValue)
{
    qint64 id = 0;
    // The digits are printed anew from the parsed integer, so callers can put the result into
    // statement text without quoting. A missing value, a negative number and non-numeric text give
    // the same empty result, which callers test with isEmpty().
    if (AValue && TcLiteral::TryInteger(AValue->ValueText(), id) && id >= 0)
        return QString::number(id);
    return {};
}

// Composite text keys keep a separator, so "1" + "23" and "12" + "3" differ.
QString CompositeKey(const QString &AFirst, const QString &ASecond)
{
    return TcLiteral::Text(AFirst + QLatin1Char('_') + ASecond);
}

// Runs the table's statement head followed by the rows (joined by ","), when there are any.
void WriteRows(TTableBase &ATable, TSqliteConnection &db, const QStringList &ARows)
{
    // A statement head with no rows after it would not be valid SQL, so an empty list ends here.
    if (ARows.isEmpty())
        return;
    // InitSQL prepares the head that SQL() returns, so it has to run before the text is joined.
    // The rows must list their values in the order of the table's columns. Afterwards the stored
    // text is cleared, so the head is not left behind for a later write.
    ATable.InitSQL();
    db.Exec(ATable.SQL() + ARows.join(QLatin1Char(',')));
    ATable.SetSQL({});
}

} // namespace

// One catalog id shared by the whole process, handed out by reference so that callers can assign
// it. TamoProducts::Init copies it into the request parameters and into the type name of its user
// fields, so a change made after that Init does not reach an existing table.
QString &ProductsCatalogId()
{
    static QString id;
    return id;
}

// ---- Bases ----------------------------------------------------------------------------

TDateTime TamoTable::GetLastUpdated()
{
    // A result of 0 means that no last update is known. It is returned for a missing table, a
    // table without updated_at, a table with no usable date, and a time that is not positive.
    if (!Exists())
        return 0;
    TSqliteConnection &db = Db();
    {
        // The column is looked up first because the max() query below would fail on a table that
        // has no updated_at. The name is compared without regard to case, as SQLite itself treats
        // column names.
        TSqliteStatement info(db,
                              QStringLiteral("select 1 from pragma_table_info(?1) where name = 'updated_at' "
                                             "COLLATE NOCASE"));
        info.BindText(1, SQLTableName());
        if (!info.Step())
            return 0;
    }
    // An aggregate without GROUP BY yields one row even for an empty table, but its value is then
    // NULL. So both the step and the number have to be checked.
    TSqliteStatement query(db, QStringLiteral("select strftime('%s',max(updated_at)) from ") + SQLTableName());
    qint64 seconds = 0;
    if (!query.Step() || !TcLiteral::TryInteger(query.ColumnText(0), seconds) || seconds <= 0)
        return 0;
    // The rows hold the portal's local time (TcDateTimeUnix adds the offset).
    seconds -= PortalTimeShiftSeconds();
    // With a shift of 10800 seconds, a stored local time of 03:00 becomes 00:00 UTC. The sign is
    // tested again because the subtraction can take a small value to zero or below.
    return seconds > 0 ? TzkSysUtils::UnixToDateTime(seconds, true) : 0;
}

// Sets the columns and paging shared by the standard entity tables. The id has to stay the first
// column, since TamoNotes replaces the front one by position. Derived tables call this first and
// then override what differs: TamoProducts lowers the page to 250 rows, and TamoLeadsV4 reads
// another JSON path.
void TamoTableStandard::Init()
{
    TamoTable::Init();
    SetRowsPerRequest(500);
    SetJSONPath(QStringLiteral("_embedded.items"));
    AddColumn<TcID>(QStringLiteral("id"));
    AddColumn<TcIDBase>(QStringLiteral("responsible_user_id"));
    AddColumn<TcIDBase>(QStringLiteral("created_by"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("created_at"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("updated_at"));
}

void TamoHasUserFields::Init()
{
    TamoTableStandard::Init();
    AddColumn<TcString>(QStringLiteral("name"));
}

// Writes the entities themselves, then passes the same items to each linked table, which picks out
// its own part, such as contacts or payments. A child without a connection is adopted just before
// its first write. Only the entities' own result is returned; what the children return is not
// looked at, so a child with nothing to write does not fail the page.
bool TamoHasUserFields::JSONArrToSQL(const TJsonItems &AJson)
{
    const bool result = TamoTableStandard::JSONArrToSQL(AJson);
    for (const auto &child : LinkedTables()) {
        if (!child->Connection())
            Adopt(*child);
        child->JSONArrToSQL(AJson);
    }
    return result;
}

// ---- Link tables ----------------------------------------------------------------------

void TamoLinkedContacts::Init()
{
    // The id is text because it holds a composite key such as 12_5, not a plain number. Derived
    // tables append exactly one more column for the owning entity, and JSONArrToSQL depends on
    // that.
    TamoTable::Init();
    AddColumn<TcIDString>(QStringLiteral("id"));
    AddColumn<TcIDBase>(QStringLiteral("contact_id"));
}

// Builds one row for each contact of each item. Lead 12 with contacts 5 and 7 gives the keys 12_5
// and 12_7, each followed by the contact id and then the lead id. Items without a usable id or
// without a contacts array are skipped. The result tells whether items came in, not whether rows
// were written.
bool TamoLinkedContacts::JSONArrToSQL(const TJsonItems &AJson)
{
    // The base table has two columns; a third one is the lead_id or company_id added by a derived
    // class. The value count must match the column count, so the entity id is written only when
    // that column exists.
    const bool withEntity = Columns().size() > 2;
    QStringList rows;
    for (TJsonValue *item : AJson) {
        if (!item || item->Kind() == TJsonKind::jkNull)
            continue;
        const QString entity = IdText(item->FindValue(QStringLiteral("id")));
        const TJsonValue *contacts = item->FindValue(QStringLiteral("contacts.id"));
        if (entity.isEmpty() || !contacts || !contacts->As<TJsonArray>())
            continue;
        for (const auto &element : *contacts->As<TJsonArray>()) {
            const QString contact = IdText(element.get());
            if (contact.isEmpty())
                continue;
            // The values follow the column order set in Init: key, contact, then the entity.
            // Adding or moving a column there means changing this line too.
            QString row = QLatin1Char('(') + CompositeKey(entity, contact) + QStringLiteral(", ") + contact;
            if (withEntity)
                row += QStringLiteral(", ") + entity;
            rows << row + QLatin1Char(')');
        }
    }
    WriteRows(*this, Db(), rows);
    return !AJson.empty();
}

void TamoLeadContacts::Init()
{
    TamoLinkedContacts::Init();
    AddColumn<TcIDBase>(QStringLiteral("lead_id"));
}

void TamoCompanyContacts::Init()
{
    TamoLinkedContacts::Init();
    AddColumn<TcIDBase>(QStringLiteral("company_id"));
}

void TamoLeadProducts::Init()
{
    TamoTable::Init();
    // JSONArrToSQL writes its five values in exactly this column order.
    AddColumn<TcIDString>(QStringLiteral("id"));
    AddColumn<TcIDBase>(QStringLiteral("lead_id"));
    AddColumn<TcIDBase>(QStringLiteral("product_id"));
    AddColumn<TcIDBase>(QStringLiteral("catalog_id"));
    AddColumn<TcInteger>(QStringLiteral("Quantity"));
}

namespace {

// A quantity is cut at its first comma, where it has one; a whole number keeps its value.
QString QuantityToSQL(const TJsonValue *AValue)
{
    if (!AValue)
        return TcLiteral::Text({});
    // The text "12,5" is stored as 12, and text without a comma passes through whole.
    QString text = AValue->ValueText();
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0)
        text.truncate(comma);
    // Numeric text goes into the statement bare; everything else becomes a text literal, so words
    // in the quantity cannot break the statement.
    return TcLiteral::IsNumber(text) ? text : TcLiteral::Text(text);
}

} // namespace

// Reads the catalog links that TamoLeads requests with its "with=catalog_elements_links"
// parameter. Lead 12 linked to product 40 gets the key 12_40. A link without a product id is
// dropped, because the key needs it, while a missing catalog id only leaves empty text in its
// column.
bool TamoLeadProducts::JSONArrToSQL(const TJsonItems &AJson)
{
    QStringList rows;
    for (TJsonValue *item : AJson) {
        if (!item || item->Kind() == TJsonKind::jkNull)
            continue;
        const QString lead = IdText(item->FindValue(QStringLiteral("id")));
        const TJsonValue *links = item->FindValue(QStringLiteral("_embedded.catalog_elements_links"));
        if (lead.isEmpty() || !links || !links->As<TJsonArray>())
            continue;
        for (const auto &entry : *links->As<TJsonArray>()) {
            const QString product = IdText(entry->FindValue(QStringLiteral("id")));
            if (product.isEmpty())
                continue;
            const QString catalog = IdText(entry->FindValue(QStringLiteral("catalog_id")));
            rows << QLatin1Char('(') + CompositeKey(lead, product) + QStringLiteral(", ") + lead +
                    QStringLiteral(", ") + product + QStringLiteral(", ") +
                    (catalog.isEmpty() ? TcLiteral::Text({}) : catalog) + QStringLiteral(", ") +
                    QuantityToSQL(entry->FindValue(QStringLiteral("quantity"))) + QLatin1Char(')');
        }
    }
    WriteRows(*this, Db(), rows);
    return !AJson.empty();
}

// One row for each payment of a lead. JSONArrToSQL builds its rows in this column order, so the
// two have to change together.
void TamoDebt::Init()
{
    TamoTable::Init();
    // A text key: "<lead>_<payment>" is unique for any lead id.
    AddColumn<TcIDString>(QStringLiteral("id"));
    AddColumn<TcInteger>(QStringLiteral("Lead_id"));
    AddColumn<TcInteger>(QStringLiteral("Payment_Num"));
    AddColumn<TcDateTime>(QStringLiteral("date"));
    AddColumn<TcInteger>(QStringLiteral("price"));
    AddColumn<TcString>(QStringLiteral("payment_type"));
}

// Accepts day.month.year or year-month-day and returns a literal for midnight in one fixed format:
// both "5.3.2024" and "2024-3-5" become 2024-03-05T00:00:00.000Z. Surrounding blanks are ignored.
// Other text, and impossible dates such as 31.02.2024, give an empty text literal.
QString TamoDebt::PaymentDateToSQL(const QString &AText)
{
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QString text = AText.trimmed();
    QDate date;
    if (const auto m = dotted.match(text); m.hasMatch())
        date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    else if (const auto m2 = iso.match(text); m2.hasMatch())
        date = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), m2.captured(3).toInt());
    // A date that matched neither pattern is still the null QDate, so this one test covers both
    // unknown formats and days that do not exist.
    if (!date.isValid())
        return TcLiteral::Text({});
    return TcLiteral::Text(date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000Z"));
}

// Extracts the payments that a custom field stores as JSON text inside its value. It returns false
// when the CustomFields table has no field of that name, and true otherwise, even if no lead had
// payments. That table therefore has to be filled before leads are loaded, as AmoTableLoadOrder
// arranges.
bool TamoDebt::JSONArrToSQL(const TJsonItems &AJson)
{
    static const QString WidgetName = QStringLiteral("Debt widget");
    {
        // Only the presence of a row matters; the selected ID is not read. The inner block ends
        // the statement before any rows are written through the same connection.
        TSqliteStatement query(Db(), QStringLiteral("SELECT ID FROM CustomFields WHERE name=?1"));
        query.BindText(1, WidgetName);
        if (!query.Step())
            return false;
    }
    // The field value is a second JSON document inside the first, so it is parsed separately,
    // under its own limits of 1 MiB of input and 16 levels of nesting.
    TJsonParseOptions options;
    options.MaxInputBytes = 1024 * 1024;
    options.MaxDepth = 16;
    QStringList rows;
    for (TJsonValue *item : AJson) {
        if (!item || item->Kind() == TJsonKind::jkNull)
            continue;
        const QString lead = IdText(item->FindValue(QStringLiteral("id")));
        const TJsonValue *custom = item->FindValue(QStringLiteral("custom_fields"));
        if (lead.isEmpty() || !custom || !custom->As<TJsonArray>())
            continue;
        for (const auto &entry : *custom->As<TJsonArray>()) {
            const TJsonValue *name = entry->FindValue(QStringLiteral("name"));
            const TJsonValue *text = entry->FindValue(QStringLiteral("values[0].value"));
            if (!name || name->ValueText() != WidgetName || !text)
                continue;
            // Text that does not parse, or that parses to something other than an array, skips
            // this field only; the remaining fields and leads go on.
            const std::unique_ptr<TJsonValue> payments = TryParseJson(text->ValueText(), options);
            if (!payments || !payments->As<TJsonArray>())
                continue;
            // Payments are numbered from 1 within the field, and elements that are not objects are
            // passed over before counting, so the numbers have no gaps. Two payments of lead 12
            // get the keys 12_1 and 12_2. The number is the position in the list, so reordering
            // the payments changes which key each one gets.
            int number = 0;
            for (const auto &payment : *payments->As<TJsonArray>()) {
                if (payment->Kind() != TJsonKind::jkObject)
                    continue;
                ++number;
                const TJsonValue *date = payment->FindValue(QStringLiteral("date"));
                const TJsonValue *price = payment->FindValue(QStringLiteral("price"));
                const TJsonValue *type = payment->FindValue(QStringLiteral("payment_type"));
                const QString priceText = price ? price->ValueText() : QString();
                rows << QLatin1Char('(') + CompositeKey(lead, QString::number(number)) + QStringLiteral(", ") + lead +
                        QStringLiteral(", ") + QString::number(number) + QStringLiteral(", ") +
                        (date ? PaymentDateToSQL(date->ValueText()) : TcLiteral::Text({})) + QStringLiteral(", ") +
                        (TcLiteral::IsNumber(priceText) ? priceText : TcLiteral::Null()) + QStringLiteral(", ") +
                        TcLiteral::Text(type ? type->ValueText() : QString()) + QLatin1Char(')');
            }
        }
    }
    WriteRows(*this, Db(), rows);
    return true;
}

// ---- Constant tables ------------------------------------------------------------------

void TamoConstantTable::Init()
{
    TamoTable::Init();
    AddColumn<TcID>(QStringLiteral("ID"), QStringLiteral("id"));
    AddColumn<TcString>(QStringLiteral("name"));
}

// Creates the table if needed and writes the fixed rows on every call, so an existing table also
// receives the current list. Both steps share one transaction, which makes the table and its rows
// appear together at the commit.
void TamoConstantTable::CreateTable()
{
    TSqliteConnection &db = Db();
    TSQLiteWriteTransaction transaction(db);
    if (!Exists())
        TamoTable::CreateTable();
    QStringList rows;
    // The id is filled in before the name. Chained arg() calls search the text again each time, so
    // a name containing a percent marker would be altered if it went in first.
    for (const TRow &row : Rows())
        rows << QStringLiteral("(%1, %2)").arg(row.ID).arg(TcLiteral::Text(row.Name));
    if (!rows.isEmpty()) {
        InitSQL();
        db.Exec(SQL() + rows.join(QStringLiteral(", ")));
        SetSQL({});
    }
    transaction.Commit();
}

// The ids are the values found in the call_status column of TamoNotes, so a row may be reworded
// but not renumbered.
std::vector<TamoConstantTable::TRow> TamoCall_Status::Rows() const
{
    return {{1, QStringLiteral("Оставил голосовое сообщение")},
            {2, QStringLiteral("Перезвонить позже")},
            {3, QStringLiteral("Нет на месте")},
            {4, QStringLiteral("Разговор состоялся")},
            {5, QStringLiteral("Неверный номер")},
            {6, QStringLiteral("Не дозвонился")},
            {7, QStringLiteral("Номер занят")}};
}

// Names for the note_type values. The gaps in the numbering are deliberate in the sense that ids
// are fixed by the data: TamoNotes::BeforeItemToSQL tests 10, 11, 15, 102 and 103 directly. The
// names are read from GlobalStrings on each call, so they follow its current contents.
std::vector<TamoConstantTable::TRow> TamoNote_Types::Rows() const
{
    const TGlobalStrings &s = GlobalStrings;
    return {{1, s.LeadCreated},
            {2, s.ContactCreated},
            {3, s.StatusChanged},
            {4, s.Comment},
            {6, s.Call},
            {7, s.Mail},
            {10, s.IncomingCall},
            {11, s.OutgoingCall},
            {12, s.CompanyCreated},
            {13, s.TaskResult},
            {15, QStringLiteral("E-mail")},
            {17, s.Chat},
            {25, s.SystemMessage},
            {102, s.IncomingSMS},
            {103, s.OutgoingSMS},
            {1111, s.CompanyHandedOver},
            {1112, s.CompanyAccepted},
            {1115, s.CompanyAdded}};
}

// Names for the element_type values kept with notes and tasks.
std::vector<TamoConstantTable::TRow> TamoElementTypes::Rows() const
{
    const TGlobalStrings &s = GlobalStrings;
    return {{1, s.Contact}, {2, s.Trade}, {3, s.Company}, {4, s.Task}, {11, s.Client}};
}

// ---- User-field tables ----------------------------------------------------------------

void TamoUserFields::Init()
{
    // Without a connection this Init adds nothing, so the table has no columns from here until it
    // runs with one set.
    if (!Connection())
        return;
    TUserFields::Init();
    // The key column goes in front of those that the base Init has set up, which is why it is
    // inserted afterwards instead of being added at the end.
    auto key = std::make_unique<TcID>(KeyName(), QStringLiteral("id"));
    Columns().insert(Columns().begin(), std::move(key));
}

// The type name has to equal the kind that TamoCustomFields::ValueToSQL writes into its Type
// column, here "leads". The contact and company tables below follow the same rule.
TamoLeadUserFields::TamoLeadUserFields()
{
    SetAlias(GlobalStrings.AmoLeads);
    SetTypeName(QStringLiteral("leads"));
}

TamoContactUserFields::TamoContactUserFields()
{
    SetAlias(GlobalStrings.Contacts);
    SetTypeName(QStringLiteral("contacts"));
}

TamoCompanyUserFields::TamoCompanyUserFields()
{
    SetAlias(GlobalStrings.Companies);
    SetTypeName(QStringLiteral("companies"));
}

// No type name is set here because it depends on the catalog id; TamoProducts::Init supplies it.
TamoProductUserFields::TamoProductUserFields()
{
    SetAlias(GlobalStrings.Products);
}

// ---- Entities -------------------------------------------------------------------------

namespace {

// Each statement ends with a semicolon, so several results can be joined into one script, and IF
// NOT EXISTS lets that script run again on an existing table. The three values are filled in by a
// single arg() call, so none of them is searched for markers.
QString IndexText(const QString &AIndex, const QString &ATable, const QString &AColumns)
{
    return QStringLiteral("CREATE INDEX IF NOT EXISTS `%1`  ON `%2` ( %3 ); ").arg(AIndex, ATable, AColumns);
}

} // namespace

void TamoLeads::Init()
{
    TamoHasUserFields::Init();
    // The parameter asks for data that is used below: the catalog links feed TamoLeadProducts, and
    // the loss reason name fills its own column.
    SetParams(QStringLiteral("with=catalog_elements_links,loss_reason_name"));
    AddColumn<TcIDBase>(QStringLiteral("pipeline_id"));
    AddColumn<TcIDBase>(QStringLiteral("status_id"));
    AddColumn<TcIDBase>(QStringLiteral("updated_by"));
    AddColumn<TcBoolean>(QStringLiteral("is_deleted"));
    AddColumn<TcIDBase>(QStringLiteral("group_id"));
    AddColumn<TcString>(QStringLiteral("loss_reason_name"));
    AddColumn<TcIDBase>(QStringLiteral("main_contact_id"), QStringLiteral("main_contact.id"));
    AddColumn<TcIDBase>(QStringLiteral("company_id"), QStringLiteral("company.id"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("closed_at"));
    AddColumn<TcTags>(QStringLiteral("Tags"), QStringLiteral("tags"));
    AddColumn<TcDouble>(QStringLiteral("sale"));
    AddColumn<TcIDBase>(QStringLiteral("loss_reason_id"));
    SetIndexes(IndexText("Leads_Responsible_user_id", "Leads", "`Responsible_user_id`") +
               IndexText("Leads_CREATED_AT", "Leads", "`CREATED_AT`") +
               IndexText("Leads_CLOSED_AT", "Leads", "`CLOSED_AT`") +
               IndexText("Leads_UPDATED_AT", "Leads", "`UPDATED_AT`") +
               IndexText("Leads_status_pipeline", "Leads", "`status_id`, `pipeline_id`") +
               IndexText("Leads_Main_contact_id", "Leads", "`Main_contact_id`") +
               IndexText("Leads_Main_company_id", "Leads", "`company_id`"));
    // The list is emptied first, so a repeated Init does not leave two copies of a linked table,
    // which would write the same rows twice. The other entity tables do the same.
    ClearLinkedTables();
    AddLinkedTable(NewTable<TamoLeadUserFields>());
    AddLinkedTable(NewTable<TamoLeadContacts>());
    AddLinkedTable(NewTable<TamoLeadProducts>());
    AddLinkedTable(NewTable<TamoDebt>());
}

void TamoContacts::Init()
{
    TamoHasUserFields::Init();
    AddColumn<TcTags>(QStringLiteral("Tags"), QStringLiteral("tags"));
    AddColumn<TcIDBase>(QStringLiteral("company_id"), QStringLiteral("company.id"));
    ClearLinkedTables();
    AddLinkedTable(NewTable<TamoContactUserFields>());
}

void TamoCompanies::Init()
{
    TamoHasUserFields::Init();
    AddColumn<TcTags>(QStringLiteral("Tags"), QStringLiteral("tags"));
    ClearLinkedTables();
    AddLinkedTable(NewTable<TamoCompanyUserFields>());
    // Company contacts are linked from the company side, as lead contacts are from the lead side;
    // TamoContacts itself links only its user fields.
    AddLinkedTable(NewTable<TamoCompanyContacts>());
}

void TamoProducts::Init()
{
    TamoHasUserFields::Init();
    SetApi(QStringLiteral("catalog_elements"));
    SetRowsPerRequest(250);
    // The connector asks for one page of it only.
    SetParams(QStringLiteral("catalog_id=") + ProductsCatalogId());
    AddColumn<TcIDBase>(QStringLiteral("catalog_id"));
    auto &columns = Columns();
    // The standard columns include responsible_user_id, which this table does without. It is
    // removed by name, so the order of the base columns does not matter here.
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [](const auto &c) { return c->Name() == QLatin1String("responsible_user_id"); }),
                  columns.end());
    ClearLinkedTables();
    auto fields = NewTable<TamoProductUserFields>();
    // Gives a name such as catalogs.1001, the same form that TamoCustomFields::ValueToSQL builds
    // for the fields of a catalog.
    fields->SetTypeName(QStringLiteral("catalogs.") + ProductsCatalogId());
    AddLinkedTable(std::move(fields));
}

void TamoLeadsV4::Init()
{
    // Keeps the standard columns and adds only the lead's source. The JSON path has to be
    // replaced, since this reply lists its items under "leads" and not under "items".
    TamoTableStandard::Init();
    SetApi(QStringLiteral("leads"));
    SetJSONPath(QStringLiteral("_embedded.leads"));
    SetParams(QStringLiteral("with=source_id"));
    AddColumn<TcIDBase>(QStringLiteral("source_id"));
}

// ---- Notes, tasks and activities ------------------------------------------------------

void TamoNotes::Init()
{
    TamoTableStandard::Init();
    // Swaps the numeric id for a text one. This works by position and relies on
    // TamoTableStandard::Init adding the id first.
    Columns().front() = std::make_unique<TcIDString>(QStringLiteral("id"));
    SetApi(QStringLiteral("notes"));
    AddColumn<TcIDBase>(QStringLiteral("group_id"));
    AddColumn<TcIDBase>(QStringLiteral("element_id"));
    AddColumn<TcIDBase>(QStringLiteral("element_type"));
    AddColumn<TcIDBase>(QStringLiteral("note_type"));
    AddColumn<TcString>(QStringLiteral("text"));
    AddColumn<TcDouble>(QStringLiteral("duration"), QStringLiteral("params.DURATION"));
    AddColumn<TcString>(QStringLiteral("phone"), QStringLiteral("params.PHONE"));
    AddColumn<TcIDBase>(QStringLiteral("call_status"), QStringLiteral("params.call_status"));
    // The path names a member that BeforeItemToSQL puts into the item, so this column is filled
    // from a computed value.
    AddColumn<TcString>(QStringLiteral("Direction"), QStringLiteral("Direction"));
    AddColumn<TcIDBase>(QStringLiteral("updated_by"));
    AddColumn<TcString>(QStringLiteral("FromEmail"), QStringLiteral("params.from.email"));
    AddColumn<TcIDBase>(QStringLiteral("Company_ID"));
    AddColumn<TcIDBase>(QStringLiteral("Contact_ID"));
    AddColumn<TcString>(QStringLiteral("Additional"));
}

QStringList TamoNotes::NoteTypes() const
{
    // The ids are given as text, and each of them has a name in TamoNote_Types.
    return {"6", "7", "10", "11", "15", "17", "102", "103"};
}

// Adds the Direction member before the item is turned into a row. Types 10 and 102 are incoming
// and 11 and 103 outgoing, whatever the parameters say. Type 15 covers both ways, so there the
// boolean params.income decides. For other types, or when that flag is absent or not a boolean,
// the item is left as it is.
void TamoNotes::BeforeItemToSQL(TJsonValue &AItem)
{
    auto *item = AItem.As<TJsonObject>();
    qint64 type = 0;
    if (!item || !TcLiteral::TryJsonInteger(item->GetValue(QStringLiteral("note_type")), type))
        return;
    QString direction;
    if (type == 10 || type == 102) {
        direction = QStringLiteral("Incoming");
    } else if (type == 11 || type == 103) {
        direction = QStringLiteral("Outgoing");
    } else if (type == 15) {
        if (const auto *income = item->FindValue(QStringLiteral("params.income")); income && income->As<TJsonBoolean>())
            direction = income->As<TJsonBoolean>()->Value() ? QStringLiteral("Incoming") : QStringLiteral("Outgoing");
    }
    if (!direction.isEmpty())
        SetMember(*item, QStringLiteral("Direction"), direction);
}

void TamoTasks::Init()
{
    TamoTableStandard::Init();
    AddColumn<TcIDBase>(QStringLiteral("group_id"));
    AddColumn<TcDouble>(QStringLiteral("duration"));
    AddColumn<TcIDBase>(QStringLiteral("element_type"));
    AddColumn<TcIDBase>(QStringLiteral("element_id"));
    AddColumn<TcBoolean>(QStringLiteral("is_completed"));
    AddColumn<TcIDBase>(QStringLiteral("task_type"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("complete_till_at"));
    AddColumn<TcString>(QStringLiteral("text"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("closeddate"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("deadline"));
    AddColumn<TcIDBase>(QStringLiteral("Company_ID"));
    AddColumn<TcIDBase>(QStringLiteral("Contact_ID"));
    AddColumn<TcString>(QStringLiteral("Additional"));
}

// Computes two members that the deadline and closeddate columns read. They are worked out
// independently, so a task without a due time can still get a closing date.
void TamoTasks::BeforeItemToSQL(TJsonValue &AItem)
{
    auto *item = AItem.As<TJsonObject>();
    if (!item)
        return;
    qint64 till = 0;
    if (TcLiteral::TryJsonInteger(item->GetValue(QStringLiteral("complete_till_at")), till)) {
        // A missing or unreadable duration counts as 0, which makes the deadline equal to
        // complete_till_at. With 1700000000 and a duration of 3600 the deadline is 1700003600. If
        // the sum does not fit into 64 bits, no deadline is set.
        qint64 duration = 0;
        if (!TcLiteral::TryJsonInteger(item->GetValue(QStringLiteral("duration")), duration))
            duration = 0;
        qint64 deadline = 0;
        if (!__builtin_add_overflow(till, duration, &deadline))
            SetMember(*item, QStringLiteral("deadline"), std::make_unique<TJsonNumber>(deadline));
    }
    const TJsonValue *completed = item->GetValue(QStringLiteral("is_completed"));
    const TJsonValue *updated = item->GetValue(QStringLiteral("updated_at"));
    // For a completed task the time of the last update serves as the closing date, so a later
    // update moves it. The value is cloned because the item still owns updated_at and needs it for
    // that column.
    if (completed && completed->As<TJsonBoolean>() && completed->As<TJsonBoolean>()->Value() && updated)
        SetMember(*item, QStringLiteral("closeddate"), updated->Clone());
}

// ---- Account and pipelines ------------------------------------------------------------

void TamoCustomFields::Init()
{
    TamoTable::Init();
    SetApi(QStringLiteral("account"));
    SetParams(QStringLiteral("with=custom_fields"));
    SetJSONPath(QStringLiteral("_embedded.custom_fields"));
    SetIsSingleThread(true);
    AddColumn<TcID>(QStringLiteral("ID"), QStringLiteral("id"));
    AddColumn<TcString>(QStringLiteral("name"));
    AddColumn<TcIDBase>(QStringLiteral("field_type"));
    AddColumn<TcIDBase>(QStringLiteral("sort"));
    AddColumn<TcString>(QStringLiteral("code"));
    AddColumn<TcBoolean>(QStringLiteral("is_multiple"));
    // Must stay the last column: ValueToSQL reaches it through Columns().back() to set the kind of
    // each group.
    AddColumn<TcType>(QStringLiteral("Type"));
}

// Splits the account's fields by the entity they belong to and writes one batch per group. The
// group's kind is not part of its items, so it is set as a constant on the last column before each
// batch. The result is true even when no group was found.
bool TamoCustomFields::ValueToSQL(TJsonValue &AJson)
{
    TcColumn &type = *Columns().back();
    auto write = [&](TJsonValue &AGroup, const QString &AKind) {
        if (AGroup.Kind() != TJsonKind::jkArray && AGroup.Kind() != TJsonKind::jkObject)
            return;
        // A group may be an array or an object keyed by field; both are brought to one list of
        // items here.
        const TJsonItems items = JSONObjectToArray(AGroup);
        if (items.empty())
            return;
        type.SetConstant(TcLiteral::Text(AKind));
        JSONArrToSQL(items);
    };
    if (auto *account = AJson.As<TJsonObject>()) {
        for (const char *kind : {"leads", "contacts", "companies", "customers"})
            if (TJsonValue *group = account->GetValue(QLatin1String(kind)))
                write(*group, QLatin1String(kind));
        // Catalogs are nested one level deeper, keyed by catalog. A key of 1001 gives the kind
        // catalogs.1001, which keeps the fields of different catalogs apart.
        if (auto *catalogs = account->GetValue(QStringLiteral("catalogs")); catalogs && catalogs->As<TJsonObject>())
            for (int i = 0; i < catalogs->As<TJsonObject>()->Count(); ++i) {
                const TJsonPair &pair = catalogs->As<TJsonObject>()->Pair(i);
                write(*pair.Value, QStringLiteral("catalogs.") + pair.Name);
            }
    }
    // The constant belongs to the last group written, so it is cleared before the column can be
    // used again.
    type.SetConstant({});
    return true;
}

void TamoStatuses::Init()
{
    TamoTable::Init();
    SetJSONPath(QStringLiteral("statuses"));
    AddColumn<TcIDBase>(QStringLiteral("id"));
    AddColumn<TcString>(QStringLiteral("name"));
    AddColumn<TcString>(QStringLiteral("color"));
    AddColumn<TcInteger>(QStringLiteral("sort"));
    AddColumn<TcString>(QStringLiteral("phase"));
    // Must stay the last column, because TamoPipelines::AfterItemToSQL sets the parent's id on
    // Columns().back().
    AddColumn<TcIDBase>(QStringLiteral("pipeline_id"));
    // The key takes in the pipeline, so the same status id can be stored once for each pipeline
    // that contains it.
    SetPrimaryKeys(QStringLiteral(", PRIMARY KEY (id, pipeline_id)"));
    SetIndexes(IndexText("Statuses_pipeline_id", "Statuses", "`pipeline_id`") +
               IndexText("Statuses_Phase", "Statuses", "`Phase`"));
}

// Derives the phase from the status id alone: 142 is Won, 143 is Lost and all other numbers are
// Opened. An item whose id is missing or not a JSON number gets no phase.
void TamoStatuses::BeforeItemToSQL(TJsonValue &AItem)
{
    auto *item = AItem.As<TJsonObject>();
    const TJsonValue *id = item ? item->GetValue(QStringLiteral("id")) : nullptr;
    if (!id || id->Kind() != TJsonKind::jkNumber)
        return;
    const QString text = id->ValueText();
    SetMember(*item, QStringLiteral("phase"),
              text == QLatin1String("142")       ? QStringLiteral("Won")
                  : text == QLatin1String("143") ? QStringLiteral("Lost")
                                                 : QStringLiteral("Opened"));
}

void TamoPipelines::Init()
{
    TamoTable::Init();
    SetJSONPath(QStringLiteral("_embedded.items"));
    SetIsSingleThread(true);
    AddColumn<TcID>(QStringLiteral("ID"), QStringLiteral("id"));
    AddColumn<TcString>(QStringLiteral("name"));
    AddColumn<TcInteger>(QStringLiteral("sort"));
    AddColumn<TcBoolean>(QStringLiteral("is_main"));
    ClearLinkedTables();
    // FStatuses points to the table just placed in the linked list and does not own it. It is set
    // again on each Init, because clearing the list drops the earlier table. The cast holds since
    // the table was created as TamoStatuses.
    FStatuses = static_cast<TamoStatuses *>(&AddLinkedTable(NewTable<TamoStatuses>()));
}

// Writes the statuses nested in a pipeline once the pipeline's own row has been handled. The
// nested items take their pipeline_id from a constant, so it must be set anew for each pipeline
// before its statuses are written; otherwise they would carry the previous pipeline's id. A
// pipeline without an id gives NULL.
void TamoPipelines::AfterItemToSQL(TJsonValue &AItem)
{
    for (const auto &child : LinkedTables()) {
        // The pipeline id goes into statement text: only as the integer it parses to.
        const TJsonValue *id = AItem.FindValue(QStringLiteral("id"));
        child->Columns().back()->SetConstant(id ? TcIDBase().JSONArrToSQL(*id) : TcLiteral::Null());
        if (!child->Connection())
            Adopt(*child);
        child->JSONValueToSQL(AItem.FindValue(child->JSONPath()));
    }
}

// ---- Events ---------------------------------------------------------------------------

void TamoEventsOfEntities::Init()
{
    TamoTable::Init();
    SetApi(QStringLiteral("events"));
    SetRowsPerRequest(100);
    SetJSONPath(QStringLiteral("_embedded.events"));
    SetParams(QStringLiteral("filter[type]=entity_responsible_changed&filter[created_at]>=%d"));
    AddColumn<TcIDEvents>(QStringLiteral("id"));
    AddColumn<TcIDBase>(QStringLiteral("element_id"), QStringLiteral("entity.id"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("created_at"));
    // Both time columns read created_at. The updated_at column is what GetLastUpdated looks for,
    // so this table can also report its latest event.
    AddColumn<TcDateTimeUnix>(QStringLiteral("updated_at"), QStringLiteral("created_at"));
    AddColumn<TcString>(QStringLiteral("event_type"), QStringLiteral("type"));
    AddColumn<TcString>(QStringLiteral("entity_type"), QStringLiteral("entity.type"));
    AddColumn<TcIDBase>(QStringLiteral("before_responsible_user_id"),
                        QStringLiteral("value_before[0].responsible_user.id"));
    AddColumn<TcIDBase>(QStringLiteral("after_responsible_user_id"),
                        QStringLiteral("value_after[0].responsible_user.id"));
}

// Holds the request and the columns common to the event tables that produce activity rows. The
// derived classes add the id, the note type and the users, each from a different part of the
// event.
void TamoEventsToActivitiesBase::Init()
{
    TamoTable::Init();
    SetApi(QStringLiteral("events"));
    SetRowsPerRequest(100);
    SetJSONPath(QStringLiteral("_embedded.events"));
    SetParams(QStringLiteral("filter[type]=entity_responsible_changed&filter[entity]=company"));
    AddColumn<TcIDBase>(QStringLiteral("element_id"), QStringLiteral("entity.id"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("created_at"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("updated_at"));
    AddColumn<Tcelement_type>(QStringLiteral("element_type"), QStringLiteral("entity.type"));
}

// Describes the user who became responsible, taken from value_after. TamoEventsToActivities
// describes the previous one from value_before, so the two column sets have to stay parallel.
void TamoEventsToActivitiesBaseAfter::Init()
{
    TamoEventsToActivitiesBase::Init();
    AddColumn<TcIDEvents2>(QStringLiteral("id"));
    AddColumn<TcCompanyRespChangeAfter>(QStringLiteral("note_type"), QStringLiteral("type"));
    AddColumn<TcIDBase>(QStringLiteral("responsible_user_id"), QStringLiteral("value_after[0].responsible_user.id"));
    AddColumn<TcIDBase>(QStringLiteral("created_by"), QStringLiteral("value_after[0].responsible_user.id"));
    // Named twice in the insert, which keeps the first value (the event's entity).
    AddColumn<TcIDBase>(QStringLiteral("element_id"), QStringLiteral("value_after[0].id"));
}

// The second table is created here and not in Init, so SetPortalTimeShiftSeconds can already pass
// its value on before Init has run.
TamoEventsToActivities::TamoEventsToActivities() : FAfter(NewTable<TamoEventsToActivitiesBaseAfter>())
{}

TamoEventsToActivities::~TamoEventsToActivities() = default;

void TamoEventsToActivities::Init()
{
    TamoEventsToActivitiesBase::Init();
    AddColumn<TcIDEvents>(QStringLiteral("id"));
    AddColumn<TcCompanyRespChangeBefore>(QStringLiteral("note_type"), QStringLiteral("type"));
    AddColumn<TcIDBase>(QStringLiteral("responsible_user_id"), QStringLiteral("value_before[0].responsible_user.id"));
    AddColumn<TcIDBase>(QStringLiteral("created_by"), QStringLiteral("value_before[0].responsible_user.id"));
}

// The second table converts its own time columns, so it needs the same shift; without it, the two
// rows of one event would carry different times.
void TamoEventsToActivities::SetPortalTimeShiftSeconds(qint64 AValue)
{
    TamoEventsToActivitiesBase::SetPortalTimeShiftSeconds(AValue);
    FAfter->SetPortalTimeShiftSeconds(AValue);
}

// Writes every batch twice: first the rows for the previous responsible user, then, through
// FAfter, those for the new one. FAfter is not a linked table, so it is adopted here before it
// writes. The returned result is that of the second pass alone.
bool TamoEventsToActivities::JSONArrToSQL(const TJsonItems &AJson)
{
    TamoEventsToActivitiesBase::JSONArrToSQL(AJson);
    Adopt(*FAfter);
    return FAfter->JSONArrToSQL(AJson);
}

// The creator fills both user columns: responsible_user_id reads the created_by member, as
// created_by itself does.
void TamoEventsCompanyCreation::Init()
{
    TamoEventsToActivitiesBase::Init();
    AddColumn<TcIDEvents>(QStringLiteral("id"));
    AddColumn<TcCompanyAdded>(QStringLiteral("note_type"), QStringLiteral("type"));
    AddColumn<TcIDBase>(QStringLiteral("responsible_user_id"), QStringLiteral("created_by"));
    AddColumn<TcIDBase>(QStringLiteral("created_by"));
}

// Replaces the filter that the base Init stores, so this table asks for added companies and not
// for changes of the responsible user.
QString TamoEventsCompanyCreation::Params() const
{
    return QStringLiteral("filter[type]=company_added&filter[entity]=company");
}

// ---- Load order -----------------------------------------------------------------------

const std::vector<TTableClass> &AmoTableLoadOrder()
{
    static const std::vector<TTableClass> order{
        &NewTableBase<TamoCustomFields>,
        &NewTableBase<TamoPipelines>,
        &NewTableBase<TamoLeads>,
        &NewTableBase<TamoContacts>,
        &NewTableBase<TamoCompanies>,
        &NewTableBase<TamoActivities>,
        &NewTableBase<TamoTasks>,
        &NewTableBase<TamoEventsToActivities>,
        &NewTableBase<TamoEventsCompanyCreation>,
        &NewTableBase<TamoProducts>,
        &NewTableBase<TamoElementTypes>,
        &NewTableBase<TamoNote_Types>,
        &NewTableBase<TamoCall_Status>,
        &NewTableBase<TamoEventsOfEntities>,
        &NewTableBase<TAmoStatusChanges>,
        &NewTableBase<TamoCalls>,
        &NewTableBase<TamoLeadsV4>,
    };
    return order;
}
