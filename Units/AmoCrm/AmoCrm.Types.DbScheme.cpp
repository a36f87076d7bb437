/*
 * Registers the amoCRM entity models with their columns, JSON paths, tables and resources, and
 * holds the loading steps in which customers, events and notes differ from their base class. On
 * the way in, a customer page also yields product link rows keyed by a hash, and a note item gets
 * a Direction worked out from its params. On the way out, a stored note row is read back into a
 * TAmoNote with its status change, and TAmoNotes turns such notes into pipeline events. Columns
 * and JSON members are looked up by name, so a renamed alias also touches the code that asks for
 * it.
 */
#include "AmoCrm/AmoCrm.Types.DbScheme.h"
#include "Crm/Crm.PipeLineReporter.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkLog.h"
#include "Foundation/Text/zkFormat.h"
#include "Store/zkCrmTableModel.h"

#include <optional>

namespace {

// Passed as the kind of every TDateTime member registered below. A new date-time member needs it
// too, or it is registered differently from the others.
constexpr TModelKind DateTimeKind = TModelKind::mkDateTime;

} // namespace

// clang-format off
ZK_MODEL_DEFINE_CLASS(TAmoUser,
    ModelProperty("Id", &TAmoUser::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoUser::Name).Alias("name"),
    ModelProperty("GroupID", &TAmoUser::GroupID).Alias("group_id"),
    ModelProperty("IsActive", &TAmoUser::IsActive).Alias("is_active"),
    ModelProperty("IsFree", &TAmoUser::IsFree).Alias("is_free"),
    ModelProperty("IsAdmin", &TAmoUser::IsAdmin).Alias("is_admin"),
    ModelProperty("login", &TAmoUser::login).Alias("login"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoUser,
    TableAttribute("Users", false),
    CrmResourceAttribute("/api/v2/account?with=users", "_embedded.users", false),
    StatusTextAttribute("Getting users"))

ZK_MODEL_DEFINE_CLASS(TAmoGroup,
    ModelProperty("Id", &TAmoGroup::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoGroup::Name).Alias("name"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoGroup,
    TableAttribute("Groups", false),
    CrmResourceAttribute("/api/v2/account?with=groups", "_embedded.groups", false),
    StatusTextAttribute("Getting groups"))

ZK_MODEL_DEFINE_CLASS(TAmoTaskType,
    ModelProperty("Id", &TAmoTaskType::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoTaskType::Name).Alias("name"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoTaskType,
    TableAttribute("TaskTypes", false),
    CrmResourceAttribute("/api/v2/account?with=task_types", "_embedded.task_types", false),
    StatusTextAttribute("Getting task types"))

const TModelInfo &TAmoCustomerCustomFields::StaticModelInfo()
{
    // Written out by hand because the class has no properties of its own: it takes the member list
    // of TAmoCustomField, so a property added there appears here as well. The last argument names
    // the method to run after the model data is loaded. The static is built on the first call and
    // shared by later ones.
    static const TModelInfo info{"TAmoCustomerCustomFields", TModelTypeKind::mtClass,
                                 TAmoCustomField::StaticModelInfo().Members,
                                 &TAmoCustomerCustomFields::AfterModelDataLoaded};
    return info;
}
// The account resource answers with custom fields grouped by entity. The path ends in "customers",
// so the fields of other entities in the same reply stay out of this table.
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoCustomerCustomFields,
    TableAttribute("CustomerCustomFields", true),
    CrmResourceAttribute("/api/v2/account?with=custom_fields", "_embedded.custom_fields.customers", false),
    StatusTextAttribute("Getting custom customer list"))

ZK_MODEL_DEFINE_RECORD(TAmoElementLink,
    ModelField("Hash", &TAmoElementLink::Hash).Alias("hash").PRIMARY_KEY(),
    ModelField("Id", &TAmoElementLink::Id).Alias("id"),
    ModelField("CatalogID", &TAmoElementLink::CatalogID).Alias("catalog_id"),
    ModelField("Quantity", &TAmoElementLink::Quantity).Alias("quantity"))

ZK_MODEL_DEFINE_RECORD(TAmoCustomerProductLink,
    ModelField("Hash", &TAmoCustomerProductLink::Hash).Alias("hash").PRIMARY_KEY(),
    ModelField("Id", &TAmoCustomerProductLink::Id).Alias("id"),
    ModelField("CatalogID", &TAmoCustomerProductLink::CatalogID).Alias("catalog_id"),
    ModelField("Quantity", &TAmoCustomerProductLink::Quantity).Alias("quantity"),
    ModelField("CustomerID", &TAmoCustomerProductLink::CustomerID).Alias("customer_id"))

ZK_MODEL_DEFINE_CLASS(TAmoCustomer,
    ModelProperty("Id", &TAmoCustomer::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoCustomer::Name).Alias("name"),
    ModelProperty("ResponsibleUserID", &TAmoCustomer::ResponsibleUserID).Alias("responsible_user_id"),
    ModelProperty("Created_by", &TAmoCustomer::Created_by).Alias("created_by"),
    ModelProperty("Updated_At", &TAmoCustomer::Updated_At, DateTimeKind).Alias("updated_at")
        .TitleAttribute("Updated at"),
    ModelProperty("Created_At", &TAmoCustomer::Created_At, DateTimeKind).Alias("created_at")
        .TitleAttribute("Created at"),
    ModelProperty("AccountID", &TAmoCustomer::AccountID).Alias("account_id").TitleAttribute("Account ID"),
    ModelProperty("Updated_by", &TAmoCustomer::Updated_by).Alias("updated_by"),
    ModelProperty("Tags", &TAmoCustomer::Tags).Alias("tags"),
    ModelProperty("Contacts", &TAmoCustomer::Contacts).Alias("contacts")
        .ParseJsonValue("contacts", "id[0]", TParseType::FromObject),
    ModelProperty("Company", &TAmoCustomer::Company).Alias("company")
        .ParseJsonValue("company", "id", TParseType::FromObject),
    ModelProperty("NextPrice", &TAmoCustomer::NextPrice).Alias("next_price").TitleAttribute("Next price"),
    ModelProperty("ClosestTaskAt", &TAmoCustomer::ClosestTaskAt, DateTimeKind).Alias("closest_task_at")
        .TitleAttribute("Closest task at"),
    ModelProperty("PeriodID", &TAmoCustomer::PeriodID).Alias("period_id").TitleAttribute("Period ID"),
    ModelProperty("Periodicity", &TAmoCustomer::Periodicity).Alias("periodicity").TitleAttribute("Periodicity"),
    ModelProperty("NextDate", &TAmoCustomer::NextDate, DateTimeKind).Alias("next_date").TitleAttribute("Next date"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoCustomer,
    TableAttribute("Customers", false),
    CrmResourceAttribute("/api/v2/customers", "_embedded.items", "with=catalog_elements_links", true),
    UserFieldsAttribute(ModelClass<TAmoCustomerCustomFields>(), "customer_id", "CustomerUserFields"),
    StatusTextAttribute("Getting customer list"))

ZK_MODEL_DEFINE_CLASS(TAmoCustomerPeriod,
    ModelProperty("Id", &TAmoCustomerPeriod::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("AccountID", &TAmoCustomerPeriod::AccountID).Alias("account_id"),
    ModelProperty("Name", &TAmoCustomerPeriod::Name).Alias("name"),
    ModelProperty("Color", &TAmoCustomerPeriod::Color).Alias("color"),
    ModelProperty("Sort", &TAmoCustomerPeriod::Sort).Alias("sort"),
    ModelProperty("PeriodType", &TAmoCustomerPeriod::PeriodType).Alias("type"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoCustomerPeriod,
    TableAttribute("CustomerPeriods", false),
    CrmResourceAttribute("/api/v2/customers_periods", "_embedded.items", false),
    StatusTextAttribute("Getting customer periods"))

ZK_MODEL_DEFINE_CLASS(TAmoTransaction,
    ModelProperty("Id", &TAmoTransaction::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("ResponsibleUserID", &TAmoTransaction::ResponsibleUserID).Alias("responsible_user_id"),
    ModelProperty("Created_by", &TAmoTransaction::Created_by).Alias("created_by"),
    ModelProperty("Updated_At", &TAmoTransaction::Updated_At, DateTimeKind).Alias("updated_at")
        .TitleAttribute("Updated at"),
    ModelProperty("Created_At", &TAmoTransaction::Created_At, DateTimeKind).Alias("created_at")
        .TitleAttribute("Created at"),
    ModelProperty("Price", &TAmoTransaction::Price).Alias("price").TitleAttribute("Price"),
    ModelProperty("Date", &TAmoTransaction::Date, DateTimeKind).Alias("date").TitleAttribute("Date"),
    ModelProperty("Customer", &TAmoTransaction::Customer).Alias("customer", "customer.id")
        .TitleAttribute("Customer"),
    ModelProperty("Deleted", &TAmoTransaction::Deleted).Alias("is_deleted").TitleAttribute("Deleted"),
    ModelProperty("Comment", &TAmoTransaction::Comment).Alias("comment").TitleAttribute("Comments"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoTransaction,
    TableAttribute("Transactions", false),
    CrmResourceAttribute("/api/v2/transactions", "_embedded.items", true),
    StatusTextAttribute("Getting transaction list"))

ZK_MODEL_DEFINE_CLASS(TAmoCatalog,
    ModelProperty("Id", &TAmoCatalog::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoCatalog::Name).Alias("name"),
    ModelProperty("Created_by", &TAmoCatalog::Created_by).Alias("created_by"),
    ModelProperty("Created_At", &TAmoCatalog::Created_At, DateTimeKind).Alias("created_at")
        .TitleAttribute("Created at"),
    ModelProperty("Sort", &TAmoCatalog::Sort).Alias("sort"),
    ModelProperty("CatalogType", &TAmoCatalog::CatalogType).Alias("type"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoCatalog,
    TableAttribute("Catalogs", false),
    CrmResourceAttribute("/api/v2/catalogs", "_embedded.items", false),
    StatusTextAttribute("Getting catalogs"))

ZK_MODEL_DEFINE_CLASS(TAmoEvents,
    ModelProperty("Id", &TAmoEvents::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("NoteType", &TAmoEvents::NoteType).Alias("type"),
    ModelProperty("EntityType", &TAmoEvents::EntityType).Alias("entity_type", "entity.type"),
    ModelProperty("EntityID", &TAmoEvents::EntityID).Alias("entity_id", "entity.id"),
    ModelProperty("EntityName", &TAmoEvents::EntityName).Alias("entity_name", "entity.name"),
    ModelProperty("Created_by", &TAmoEvents::Created_by).Alias("created_by"),
    ModelProperty("Created_At", &TAmoEvents::Created_At, DateTimeKind).Alias("created_at")
        .TitleAttribute("Created at"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoEvents,
    TableAttribute("Events", false),
    CrmResourceAttribute("/api/v2/events", "_embedded.events", true),
    StatusTextAttribute("Getting event list"))

ZK_MODEL_DEFINE_CLASS(TAmoAccount,
    ModelProperty("Id", &TAmoAccount::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("Name", &TAmoAccount::Name).Alias("name"),
    ModelProperty("Subdomain", &TAmoAccount::Subdomain).Alias("subdomain"),
    ModelProperty("TimeZone", &TAmoAccount::TimeZone).Alias("timezone"),
    ModelProperty("TimeZoneOffset", &TAmoAccount::TimeZoneOffset).Alias("timezone_offset"),
    ModelProperty("Language", &TAmoAccount::Language).Alias("language"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoAccount)

ZK_MODEL_DEFINE_CLASS(TAmoNote,
    ModelProperty("Id", &TAmoNote::Id).Alias("id").PRIMARY_KEY(),
    ModelProperty("AccountID", &TAmoNote::AccountID).Alias("account_id").TitleAttribute("Account"),
    ModelProperty("GroupID", &TAmoNote::GroupID).Alias("group_id").TitleAttribute("Group"),
    ModelProperty("Text", &TAmoNote::Text).Alias("text"),
    ModelProperty("NoteType", &TAmoNote::NoteType).Alias("note_type"),
    ModelProperty("ElementType", &TAmoNote::ElementType).Alias("element_type"),
    ModelProperty("ElementId", &TAmoNote::ElementId).Alias("element_id"),
    ModelProperty("ResponsibleUserId", &TAmoNote::ResponsibleUserId).Alias("responsible_user_id")
        .TitleAttribute("Responsible"),
    ModelProperty("CreateDate", &TAmoNote::CreateDate, DateTimeKind).Alias("created_at")
        .TitleAttribute("Create date"),
    ModelProperty("UpdatedDate", &TAmoNote::UpdatedDate, DateTimeKind).Alias("updated_at")
        .TitleAttribute("Updated date"),
    ModelProperty("Phone", &TAmoNote::Phone).Alias("PHONE", "params.PHONE"),
    ModelProperty("Duration", &TAmoNote::Duration).Alias("DURATION", "params.DURATION"),
    ModelProperty("ParamsJSON", &TAmoNote::FParamsJSON).Alias("params").AsJSON(),
    ModelProperty("CallStatus", &TAmoNote::CallStatus).Alias("call_status", "params.call_status")
        .TitleAttribute("Call status"),
    ModelProperty("Direction", &TAmoNote::Direction).Alias("Direction"))
ZK_CLASS_ATTRIBUTES_DEFINE(TAmoNote,
    TableAttribute("Notes", false),
    CrmResourceAttribute("/api/v2/notes", "_embedded.items", true),
    StatusTextAttribute("Getting notes list"))
// clang-format on

// ---- Helpers --------------------------------------------------------------------------

int AmoStringHash(const QString &AText)
{
    // Unsigned on purpose: the shifts and the rotation drop bits without overflow trouble, which a
    // signed int would not promise.
    quint32 h = 0;
    // Upper-casing first makes "ab" and "AB" the same key. Traced for "ab": 'A' gives 65, rotating
    // by 5 gives 2080, and xor with 'B' (66) gives 2146. An empty text gives 0.
    for (const QChar c : AText.toUpper())
        h = ((h << 5) | (h >> 27)) ^ quint32(c.unicode());
    // Values from 2^31 up come out negative, so a stored hash may be below zero.
    return int(h);
}

namespace {

// One row of the mapping between amoCRM's element numbers and the program's entity types. Both
// converters below search the same table, so a new row extends both directions at once. The first
// match wins, so a number or a type must not appear twice.
struct TElementTypePair
{
    int AmoElementType;
    TzkEntityType EntityType;
};
const TElementTypePair ElementTypes[] = {{2, TzkEntityType::Leads}};

} // namespace

TzkEntityType AmoElementTypeToEntityType(int AElementType)
{
    // A linear search is enough for a table this short. Element type 2 gives TzkEntityType::Leads;
    // 1 finds no row and falls through to the error.
    for (const TElementTypePair &pair : ElementTypes)
        if (pair.AmoElementType == AElementType)
            return pair.EntityType;
    // Raises, so no value is returned after it. For element type 1 the text handed over is
    // "Integer.1".
    TzkSysUtils::ValueNotSupported(QStringLiteral("Integer.%1").arg(AElementType),
                                   QStringLiteral("TAmoCrmClient.ElementTypeIdToZkEntityType"));
}

int EntityTypeToAmoElementType(TzkEntityType AEntityType)
{
    // The same table read from the other side: Leads gives 2.
    for (const TElementTypePair &pair : ElementTypes)
        if (pair.EntityType == AEntityType)
            return pair.AmoElementType;
    // The enum's name goes into the error text instead of its number, so the message stays
    // readable when the enum is reordered.
    TzkSysUtils::ValueNotSupported(QStringLiteral("TzkEntityType.") + EnumName(AEntityType),
                                   QStringLiteral("TAmoCrmClient.ZkEntityTypeToAmoEntityTypeId"));
}

// ---- TAmoCustomer ---------------------------------------------------------------------

void TAmoCustomer::CreateTables()
{
    // The base class sees to the model's own table; the link table has to be added here because no
    // resource of its own is registered for it.
    TAmoCrmApiBase::CreateTables();
    // The columns come from the link record's model, where Hash is the primary key. PageLoaded
    // writes its rows with the same model and table name, so the two calls must stay in step.
    TConnectionHelper::CreateTableFromClass(*FConnection, &TAmoCustomerProductLink::StaticModelInfo(), ProductsTable,
                                            false);
}

void TAmoCustomer::BeforeLoad()
{
    // Must equal the table name registered for TAmoCustomerCustomFields. The same name is used to
    // load the definitions and to build the value table from them.
    const QString fields = QStringLiteral("CustomerCustomFields");
    // Comes before CreateUserFieldsTable, which works from the definitions this call brings in. In
    // the other order the value table would be built from an empty or outdated list.
    DoLoadTables({fields});
    CreateUserFieldsTable(fields);
}

bool TAmoCustomer::PageLoaded(TJsonValue &AValue)
{
    // The base class handles the page's customers first, then their custom-field values are
    // written. The rest of the method gathers the product links of the whole page and saves them
    // in one go.
    TAmoCrmApiBase::PageLoaded(AValue);
    WriteUserFieldValues(AValue);

    // Owns the link rows until the end of the method. The list given to SaveAll holds bare
    // pointers into it, so it must not be emptied before the save.
    std::vector<std::unique_ptr<TJsonObject>> links;
    for (TJsonObject *customer : PageItems(AValue)) {
        const TJsonValue *id = customer->GetValue(QStringLiteral("id"));
        // FindValue follows the dotted path through nested objects, while GetValue above takes a
        // direct member.
        const TJsonValue *list = customer->FindValue(QStringLiteral("_embedded.catalog_elements_links"));
        // A customer without an id or without an array of links adds no rows; the page goes on
        // with the next customer.
        if (!id || !list || !list->As<TJsonArray>())
            continue;
        for (const auto &element : *list->As<TJsonArray>()) {
            const TJsonObject *link = element->As<TJsonObject>();
            const TJsonValue *linkId = link ? link->GetValue(QStringLiteral("id")) : nullptr;
            // Without the element's id there is no key to build, so this one link is passed over
            // and its neighbours are kept.
            if (!linkId)
                continue;
            // A copy, because "hash" and "customer_id" are added to it and the page itself should
            // stay as it came. The cast holds since the source was just found to be a TJsonObject
            // and a clone keeps the type.
            auto row = std::unique_ptr<TJsonObject>(static_cast<TJsonObject *>(link->Clone().release()));
            // The two ids apart: "1" and "23" is another link than "12" and "3".
            const int hash = AmoStringHash(id->ValueText() + QLatin1Char('_') + linkId->ValueText());
            // The primary key of the link table. The same customer and element give the same hash
            // on every load, so a link can be recognised when it is downloaded again.
            row->Add(QStringLiteral("hash"), std::make_unique<TJsonNumber>(qint64(hash)));
            // Cloned because the page still owns the customer's id, and one customer may have
            // several links that each need their own.
            row->Add(QStringLiteral("customer_id"), id->Clone());
            links.push_back(std::move(row));
        }
    }
    // A page without links leaves the table untouched and spares the call.
    if (!links.empty()) {
        TJsonList list;
        for (const auto &link : links)
            list.push_back(link.get());
        TSQLite::SaveAll(&TAmoCustomerProductLink::StaticModelInfo(), *FConnection, ProductsTable, list, LoadContext());
    }
    // The result does not depend on the links: a page in which no customer has any is still a
    // handled page.
    return true;
}

// ---- TAmoEvents -----------------------------------------------------------------------

void TAmoEvents::ExecuteLoad()
{
    // Declared before the limit is changed, so its destructor also runs when setting the limit or
    // the download throws. The Api object is shared with other loads, which would otherwise go on
    // with pages of this size.
    struct TRestore
    {
        TAmoCrmApi &Api;
        ~TRestore() { Api.SetMaxRowLimit(0); }
    } restore{*FApi};
    // Has to be in force before the base class starts, since that call does the whole download.
    FApi->SetMaxRowLimit(RowsPerPage);
    TAmoCrmApiBase::ExecuteLoad();
}

// ---- TAmoNote -------------------------------------------------------------------------

namespace {

// A stored date-time text as the cache keeps it; 0 for none.
TDateTime StoredDateTime(const TSqliteStatement &AQuery, int AColumn)
{
    // A negative column means the query did not select it. That, an SQL NULL and an unreadable
    // text all end as 0.
    if (AColumn < 0 || AQuery.IsNull(AColumn))
        return 0;
    // Position 10 is the character after a ten-character date: "2020-01-31 08:15:00" becomes
    // "2020-01-31T08:15:00", the ISO form. A bare date is too short for the test and stays as it
    // is.
    QString text = AQuery.ColumnText(AColumn).trimmed();
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
    return stamp.isValid() ? FromQDateTime(stamp) : 0;
}

// Lets a query select just some of the note columns: a column that is missing or NULL reads as 0
// instead of failing.
int IntegerAt(const TSqliteStatement &AQuery, int AColumn)
{
    return AColumn < 0 || AQuery.IsNull(AColumn) ? 0 : int(AQuery.ColumnInt64(AColumn));
}

// The integer of a member that must be there.
int RequiredInteger(const TJsonObject &AObject, const char *AName)
{
    // Throws for a missing member, because a default of 0 could not be told from a stored 0. The
    // row constructor below catches these errors.
    const TJsonValue *value = AObject.GetValue(QLatin1String(AName));
    if (!value)
        throw Exception(QStringLiteral("The member %1 is missing").arg(QLatin1String(AName)));
    bool ok = false;
    // Goes through the text, so the number 12 and the string "12" both give 12. "12.5", an empty
    // text and a value beyond the range of int are refused.
    const int number = value->ValueText().toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("The member %1 is no integer").arg(QLatin1String(AName)));
    return number;
}

} // namespace

// Looks up columns by name, so their order in the query does not matter. Members not read here,
// such as Text, Phone and Direction, keep their defaults. Params are handled last, so a note whose
// params fail still has its other values.
TAmoNote::TAmoNote(const TSqliteStatement &AQuery)
{
    // Shortens the lookups below. The column helpers take its result unchecked, as they accept a
    // negative index.
    const auto column = [&AQuery](const char *AName) { return ColumnIndex(AQuery, QLatin1String(AName)); };
    Id = IntegerAt(AQuery, column("id"));
    NoteType = IntegerAt(AQuery, column("note_type"));
    ElementType = IntegerAt(AQuery, column("element_type"));
    CreateDate = StoredDateTime(AQuery, column("created_at"));
    UpdatedDate = StoredDateTime(AQuery, column("updated_at"));
    // Read as text because the model keeps Duration as a string. "75" gives 75 seconds; an empty
    // or non-numeric text gives 0.
    const int duration = column("duration");
    const QString durationText = duration >= 0 && !AQuery.IsNull(duration) ? AQuery.ColumnText(duration) : QString();
    DurationSeconds = durationText.isEmpty() ? 0 : durationText.toInt();
    ElementId = IntegerAt(AQuery, column("element_id"));
    ResponsibleUserId = IntegerAt(AQuery, column("responsible_user_id"));
    // Never the params themselves: they hold phone numbers and texts.
    TraceLog(QStringLiteral("TAmoNote.Create Id=%1 FNoteType=%2").arg(Id).arg(NoteType));

    const int params = column("params");
    // Blank params are ordinary for a note without a status change. They leave Params at its
    // zeros, which ParamsJSON later reads as "no status change".
    const QString text = params >= 0 && !AQuery.IsNull(params) ? AQuery.ColumnText(params) : QString();
    if (text.trimmed().isEmpty())
        return;
    // Bad params must not cost the caller the note, so errors from the parser and from the
    // required members stop here.
    try {
        const std::unique_ptr<TJsonValue> json = ParseJson(text);
        const TJsonObject *object = json->As<TJsonObject>();
        // An empty object, or JSON that is not an object, counts as no params and gives no
        // warning.
        if (!object || object->IsEmpty())
            return;
        // From here on the object is taken as a status change, so every member asked for must
        // exist. Params of another kind, for example with just a phone number, fail at this line
        // and end in the warning below.
        Params.StatusNew = RequiredInteger(*object, "STATUS_NEW");
        Params.StatusOld = RequiredInteger(*object, "STATUS_OLD");
        const TJsonValue *noteText = object->GetValue(QStringLiteral("TEXT"));
        if (!noteText)
            throw Exception(QStringLiteral("The member TEXT is missing"));
        Params.Text = noteText->ValueText();
        Params.PipeLineIdNew = RequiredInteger(*object, "PIPELINE_ID_NEW");
        Params.PipeLineIdOld = RequiredInteger(*object, "PIPELINE_ID_OLD");
        Params.LossReasonId = RequiredInteger(*object, "LOSS_REASON_ID");
    } catch (const std::exception &) {
        // Names the note by its type and id, enough to find its row in the cache. The text of the
        // exception is left out as well.
        AppLog().Warn(QStringLiteral("TAmoNote.Create AV workaround; FNoteType = %1 Id=%2").arg(NoteType).arg(Id));
    }
}

void TAmoNote::ExecuteLoad()
{
    // Asked once for all four: a later element type must not start from the newest
    // note an earlier one stored.
    const TDateTime since = LoadSince();
    // Done before the first download and with the same start time the four downloads use, so what
    // is recorded matches what was asked for.
    TAmoCrmApi::KeepPendingSince(*FConnection, TableName(), since);
    bool complete = true;
    // Download stands to the left of &&, so it runs even after an earlier element type was
    // incomplete. Results true, false, true, true still mean four downloads and leave complete at
    // false. Swapping the operands would skip the remaining types.
    for (const QString &element : TAmoCrmApi::NoteElementTypes)
        complete = Download(QStringLiteral("type=%1").arg(element), since) && complete;
    // Told true when every element type came through. An exception from Download leaves the method
    // before this point, so the load is then not finished here.
    FinishLoad(complete);
}

void TAmoNote::PrepareItem(TJsonValue &AItem)
{
    // The base class prepares the item first; Direction is added to what it leaves.
    TAmoCrmApiBase::PrepareItem(AItem);
    TJsonObject *item = AItem.As<TJsonObject>();
    // Missing for items that are not objects and for notes without this member; those keep
    // whatever Direction they came with.
    const TJsonValue *income = item ? item->FindValue(QStringLiteral("params.income")) : nullptr;
    if (!income)
        return;
    // Three outcomes are needed: incoming, outgoing, and a value that cannot be read as either.
    std::optional<bool> incoming;
    if (const TJsonBoolean *flag = income->As<TJsonBoolean>()) {
        incoming = flag->Value();
    } else {
        // Accepts numbers and words: "1" and "2.0" mean incoming, "0" outgoing, "TRUE" and "false"
        // count in any letter case. An empty text or "yes" leaves the optional empty.
        const QString text = income->ValueText().trimmed();
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            incoming = number != 0;
        else if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            incoming = true;
        else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            incoming = false;
    }
    // An unreadable value changes nothing, rather than being taken as outgoing.
    if (!incoming)
        return;
    const QString direction = *incoming ? QStringLiteral("Incoming") : QStringLiteral("Outgoing");
    // Replaces a member that is already there, since adding a second one would leave two of the
    // same name. The name must match the alias of the Direction property, capital letter included.
    const int at = item->IndexOf(QStringLiteral("Direction"));
    if (at >= 0)
        item->SetValue(at, std::make_unique<TJsonString>(direction));
    else
        item->Add(QStringLiteral("Direction"), std::make_unique<TJsonString>(direction));
}

void TAmoNote::Deserialize(const TJsonValue &AValue)
{
    // The base class fills the registered members, FParamsJSON among them, so the clearing has to
    // come after it. The other way round, the downloaded params would stay in the field.
    TAmoCrmApiBase::Deserialize(AValue);
    FParamsJSON.clear();
}

QString TAmoNote::ParamsJSON() const
{
    // Both ids at 0 is the mark for "no status change". One of them is enough to write the object:
    // new 5 and old 0 still gives JSON.
    if (Params.StatusNew == 0 && Params.StatusOld == 0)
        return QString();
    TJsonObject json;
    // The member names are those the row constructor requires, and all six are written even when 0
    // or empty, so the text made here can be read back by it.
    json.Add(QStringLiteral("STATUS_NEW"), std::make_unique<TJsonNumber>(qint64(Params.StatusNew)));
    json.Add(QStringLiteral("STATUS_OLD"), std::make_unique<TJsonNumber>(qint64(Params.StatusOld)));
    json.Add(QStringLiteral("TEXT"), std::make_unique<TJsonString>(Params.Text));
    json.Add(QStringLiteral("PIPELINE_ID_OLD"), std::make_unique<TJsonNumber>(qint64(Params.PipeLineIdOld)));
    json.Add(QStringLiteral("PIPELINE_ID_NEW"), std::make_unique<TJsonNumber>(qint64(Params.PipeLineIdNew)));
    json.Add(QStringLiteral("LOSS_REASON_ID"), std::make_unique<TJsonNumber>(qint64(Params.LossReasonId)));
    return json.ToJson();
}

// ---- Pipeline events ------------------------------------------------------------------

void TAmoNote::ToCrmEvent(TCrmEvent &AEvent) const
{
    // Fills an existing event and leaves its other fields alone. A note without a status change is
    // not refused: its event gets status 0 and pipeline 0.
    AEvent.Id = Id;
    // The event is dated by the note's last change, not by its creation.
    AEvent.Date = UpdatedDate;
    AEvent.StatusId = Params.StatusNew;
    AEvent.EntityId = ElementId;
    // Raises for any element type but 2. The fields above are set by then and the pipeline is not,
    // so after an error the event is half filled.
    AEvent.EntityType = AmoElementTypeToEntityType(ElementType);
    AEvent.PipelineId = Params.PipeLineIdNew;
}

void TAmoNotes::ToCrmEventList(TCrmEventList &AList) const
{
    // Emptied first, so the result holds just this dictionary's events even when the list is used
    // again.
    AList.Clear();
    for (const auto &[id, note] : *this) {
        // Added to the list after the conversion has succeeded. When ToCrmEvent raises, the
        // unique_ptr frees the half-filled event and the list keeps complete ones.
        auto event = std::make_unique<TCrmEvent>();
        note->ToCrmEvent(*event);
        AList.Add(std::move(event));
    }
}
