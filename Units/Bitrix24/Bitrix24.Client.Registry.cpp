/*
 * Prepares the portal cache: reads the portal's time offset, creates the tables and binds table
 * names to loader functions. Registration does not load portal rows; it stores lambdas, and the
 * loaders themselves call LoadTables for the tables they depend on. Which loader a model gets
 * follows from its flags: field definitions, enumeration, list or plain. Some tables are entered
 * with an empty loader first and bound at the end, so the order of the calls in DoCreateTables
 * matters. Two kinds of daily stamp limit how often reference tables are rebuilt and reloaded.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

// The table registry of the portal cache: every table in load order, created with its
// current layout, each bound to its loader.

namespace {

// Added to a table name to form the key that IsUpdateDue is asked with, such as
// Measures.LastCreated. Separate keys let the rebuilding of a table and the reloading of its rows
// fall due independently.
const QString LastCreated = QStringLiteral(".LastCreated");
const QString LastUpdated = QStringLiteral(".LastUpdated");

} // namespace

// The order counts: the time offset is in place before DoCreateTables binds the first loader.
void TB24Client::PrepareData()
{
    SetDBName();
    LoadProfile();
    DoCreateTables();
}

void TB24Client::LoadProfile()
{
    const TJsonValue *json = nullptr;
    // When the call fails the offset keeps its former value; a reply without the field, or with a
    // JSON null, sets it to 0.
    if (!FApi->CallRequest(QStringLiteral("profile"), QString(), json))
        return;
    const TJsonValue *offset = json->FindValue(QStringLiteral("result.TIME_ZONE_OFFSET"));
    qint64 seconds = 0;
    if (offset && !offset->As<TJsonNull>())
        seconds = TJSONValueHelper::AsInt64(offset);
    // Whole hours, toward zero (-12600 s is -3 h).
    FTimeZoneHoursOffset = int(seconds / 3600);
    LoadContext().SetTimeZoneOffset(FTimeZoneHoursOffset);
}

void TB24Client::DoCreateTables()
{
    TTableRegService &registry = TableRegService();
    // The stored lambdas hold this client, so entries of an earlier preparation are dropped before
    // new ones are added.
    registry.Clear();
    // One commit for the whole layout: a table at a time would wait on the disk each time.
    TSQLiteWriteTransaction transaction(CacheDatabase());
    // The rows of this table are seeded here, so its entry carries an empty loader; the call codes
    // below are handled the same way.
    SeedTaskStatuses();
    registry.AddOrSetValue(QStringLiteral("TaskRealStatuses"), {});
    SeedCallCodes();
    registry.AddOrSetValue(QStringLiteral("CallFailedCodes"), {});
    // The field definitions come before the items, as DoFillSmart shapes smInvoices from
    // smInvoiceFields.
    RegisterModels({B24ModelClass<TB24smInvoiceFields>()});
    // The smart-process loaders are bound by RegisterExtendedLoaders below.
    RegisterTable<TB24smInvoice>(QStringLiteral("smInvoices"), {}, false);
    registry.AddOrSetValue(QStringLiteral("smInvoices"), {});
    RegisterModels({B24ModelClass<TB24smartFields>(), B24ModelClass<TB24Category>()});
    RegisterTable<TB24Smart>(QStringLiteral("smarts"), {}, false);
    registry.AddOrSetValue(QStringLiteral("smarts"), {});
    RegisterModels({B24ModelClass<TB24Deal>(), B24ModelClass<TB24DealUserField>(), B24ModelClass<TB24DealFields>(),
                    B24ModelClass<TB24DealCategory>()});
    RegisterModels({B24ModelClass<TB24Lead>(), B24ModelClass<TB24LeadUserField>(), B24ModelClass<TB24LeadFields>()});
    RegisterModels(
        {B24ModelClass<TB24Company>(), B24ModelClass<TB24CompanyUserField>(), B24ModelClass<TB24CompanyFields>()});
    RegisterModels(
        {B24ModelClass<TB24Invoice>(), B24ModelClass<TB24InvoiceUserField>(), B24ModelClass<TB24InvoiceFields>()});
    RegisterModels({B24ModelClass<TB24Quote>()});
    RegisterModels(
        {B24ModelClass<TB24Product>(), B24ModelClass<TB24ProductUserField>(), B24ModelClass<TB24ProductFields>()});
    RegisterModels(
        {B24ModelClass<TB24Contact>(), B24ModelClass<TB24ContactUserField>(), B24ModelClass<TB24ContactFields>()});
    RegisterModels({B24ModelClass<TB24User>(), B24ModelClass<TB24Department>(), B24ModelClass<TB24Status>(),
                    B24ModelClass<TB24SonetGroup>(), B24ModelClass<TB24Call>(), B24ModelClass<TB24Calendar>(),
                    B24ModelClass<TB24Task>(), B24ModelClass<TB24Activity>(), B24ModelClass<TB24Catalog>(),
                    B24ModelClass<TB24ProductSection>(), B24ModelClass<TB24StageHistory>(),
                    B24ModelClass<TEventsDeals>(), B24ModelClass<TEventsLeads>(), B24ModelClass<TB24Requisite>(),
                    B24ModelClass<TB24Measure>()});
    RegisterModels({B24ModelClass<TB24_ActivityTypes>(), B24ModelClass<TB24_ActivityPriorities>(),
                    B24ModelClass<TB24_ActivityDirections>(), B24ModelClass<TB24ActivityDescriptions>(),
                    B24ModelClass<TB24_OwnerTypes>(), B24ModelClass<TB24_AddressType>(),
                    B24ModelClass<TB24_StatusEntityType>()});
    // RegisterExtendedLoaders binds the list, task-detail and product-row loaders.
    const auto later = [&registry](const QString &ATable) { registry.AddOrSetValue(ATable, {}); };
    RegisterTable<TB24Address>(
        QStringLiteral("Addresses"), [this] { LoadAddresses(); }, true);
    RegisterTable<TB24CalendarSettings>(
        QStringLiteral("CalendarSettings"), [this] { LoadCalendarSettings(); }, true);
    RegisterTable<TB24WorkflowInstance>(
        QStringLiteral("WorkflowInstances"), [this] { LoadWorkFlow(); }, true);
    RegisterTable<TB24CustomList>(QStringLiteral("Lists"), {}, true);
    later(QStringLiteral("Lists"));
    // This name stands for a loading step and has no table of its own: the loader writes into
    // DealCategories. ListLoader requests it by this name before it loads the other pipelines.
    registry.AddOrSetValue(QStringLiteral("DealCategoriesDefault"), [this] { LoadDealCategoriesDefault(); });
    RegisterTable<TB24TaskComment>(QStringLiteral("TaskComments"), {}, false);
    later(QStringLiteral("TaskComments"));
    RegisterTable<TB24TaskElapsed>(QStringLiteral("TaskElapsed"), {}, false);
    later(QStringLiteral("TaskElapsed"));
    RegisterTable<TBitrix24Product>(QStringLiteral("DealProducts"), {}, false);
    later(QStringLiteral("DealProducts"));
    RegisterTable<TB24InvoiceProduct>(QStringLiteral("InvoiceProducts"), {}, false);
    later(QStringLiteral("InvoiceProducts"));
    RegisterTable<TB24StatusEntityItem>(
        QStringLiteral("StatusEntities"), [this] { LoadStatusEntities(); }, false);
    // Has to follow the registrations above, because it replaces the empty loaders they left
    // behind.
    RegisterExtendedLoaders();
    transaction.Commit();
}

void TB24Client::RegisterModels(const std::vector<TB24ModelClass> &AClasses)
{
    for (const TB24ModelClass model : AClasses)
        DoInitializeModel(model);
}

// Creates the table of one model if needed and binds the loader that fits its flags.
void TB24Client::DoInitializeModel(TB24ModelClass AClass)
{
    const TDescriptionModel d = B24Description(AClass);
    // A model without a table name is a mistake in its declaration, so it stops the preparation at
    // once.
    if (d.FTableName.isEmpty())
        throw EAssertionFailed(QStringLiteral("LDesc.TableName cannot be epmty."));
    TSqliteConnection &db = CacheDatabase();
    struct TEnumsAsText
    {
        // The way enumerations are stored is a setting shared by the whole SQLite layer. It is
        // switched for this model, and the destructor resets it on every way out, exceptions
        // included.
        explicit TEnumsAsText(bool AValue) { TSQLite::SetEnumsAsText(AValue); }
        ~TEnumsAsText() { TSQLite::ResetSqlEnumIsString(); }
    } enumsAsText(PoorClassMembersSqlEnumIsString(AClass));
    // Models that are neither recreated nor cold go through CreateTableFromClass on each
    // preparation. The others do so when their table is missing or the stamp is due.
    bool create = true;
    if (d.FTableRecreate || d.FIsColdData) {
        // Stamped also when the table is made, so that the same day does not make it again.
        const bool exists = TConnectionHelper::IfExists(db, d.FTableName);
        const bool due = IsUpdateDue(d.FTableName + LastCreated);
        // The due check is made beforehand and not inside this expression, where || would skip it
        // for a missing table and leave the stamp unset.
        create = !exists || due;
    }
    if (create)
        TConnectionHelper::CreateTableFromClass(db, AClass->Class->Model, d.FTableName, d.FTableRecreate);

    // The tests run from special to general: field definitions and enumerations are settled first,
    // and the list flag is looked at for what remains. The lambdas copy the model class, so they
    // do not depend on this call's parameter.
    TTableLoaderProc loader;
    if (AClass->IsFieldDefs) {
        loader = [this, AClass] { FieldDefinitionsLoader(AClass); };
    } else if (AClass->IsEnumType) {
        loader = [this, AClass] { EnumerationLoader(AClass); };
    } else {
        // Records which table holds the user-field definitions of this one.
        if (d.IsNeedFillUserFields())
            LinkedUserFields().insert(d.FTableName,
                                      TDescriptionModel::ParseModelFromClass(d.FUF_ModelClass).FTableName);
        if (d.FIsGetList)
            loader = [this, AClass] { ListLoader(AClass); };
        else
            loader = [this, AClass] { PlainLoader(AClass); };
    }
    if (AClass == B24ModelClass<TB24Task>())
        TSQLite::CreateEmployeeColumns().insert(QStringLiteral("accomplices"), true);
    TableRegService().AddOrSetValue(d.FTableName, std::move(loader));
}

void TB24Client::FieldDefinitionsLoader(TB24ModelClass AClass)
{
    const TDescriptionModel d = B24Description(AClass);
    StatusStep(TzkSysUtils::TranslateText(d.FStatusText), 0, 0);
    LoadFieldDefinitions(d.FApiMethod, d.FTableName, false, QString());
}

// Loads a model that is read as a list. Titles, user-field definitions and statuses come first,
// then the rows, and the steps that need finished rows come last.
void TB24Client::ListLoader(TB24ModelClass AClass)
{
    // The smart-process loaders fill the categories.
    if (AClass == B24ModelClass<TB24Category>())
        return;
    const TDescriptionModel d = B24Description(AClass);
    if (!d.FTitleApiMethod.isEmpty())
        LoadFieldTitles(d.FTitleApiMethod, d.FTableName, d.FTitleJsonPath);
    QString defsTable;
    if (d.IsNeedFillUserFields()) {
        // The definitions are loaded ahead of the rows; the same table name is used again below to
        // register the display texts.
        defsTable = TDescriptionModel::ParseModelFromClass(d.FUF_ModelClass).FTableName;
        LoadTables({defsTable});
        LoadTables({QStringLiteral("Statuses")});
    }
    // The default pipeline is fetched by a method of its own, so it is requested before the list
    // of the others.
    if (AClass->IsDealCategory)
        LoadTables({QStringLiteral("DealCategoriesDefault")});
    // If the rows did not load, neither the display texts nor the after-load step is run, since
    // both count on a filled table.
    if (!DoLoadBachDataByModel(AClass))
        return;
    if (d.IsNeedFillUserFields())
        RegisterFieldDisplayTexts(defsTable, d.FTableName, d.FUF_MainTableName);
    if (AClass->IsTableModel)
        CallAfterModelDataLoaded(AClass);
}

// Loads a model that is read with a plain request. Field titles are refreshed on each call, also
// on a day when the rows are not. For recreated or cold tables the due check stands before the
// full-update flag, so it is made in a full update too, and that flag then forces the reload.
void TB24Client::PlainLoader(TB24ModelClass AClass)
{
    const TDescriptionModel d = B24Description(AClass);
    if (!d.FTitleApiMethod.isEmpty())
        LoadFieldTitles(d.FTitleApiMethod, d.FTableName, d.FTitleJsonPath);
    // Reference tables reload once a day.
    if ((d.FTableRecreate || d.FIsColdData) && !IsUpdateDue(d.FTableName + LastUpdated) && !::IsFullUpdate)
        return;
    // The after-load step needs both a successful load and a model marked as a table model.
    if (DoLoadDataByModel(AClass) && AClass->IsTableModel)
        CallAfterModelDataLoaded(AClass);
}
