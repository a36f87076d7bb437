/*
 * Builds the registries a connected document loads from, and downloads the tables that an SQL
 * names. StepStateConnected opens the cache first, because the tables and handlers are made over
 * its connection, then creates the tables and reads the templates. Loading has two routes:
 * LoadTablesBySQL asks the table set and reads through the transport, while LoadTables runs the
 * model handlers by name. Both stop on the transport's one cancel flag. The constructor ties
 * sign-in, transport and document together, and the destructor releases handlers and tables while
 * the transport still exists.
 */
#include "AmoCrm/AmoCrm.Client.h"

#include "AmoCrm/AmoCrm.Types.DbScheme.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Store/zkAmoCacheTables.h"

#include <QRegularExpression>

ZK_DOCUMENT_CLASS_IMPL(TAmoCrmClient)

namespace {

// Gives each model type a plain function with the TAmoModelFactory signature, so that HandlerList
// can hold different types as simple pointers.
template <class T>
std::unique_ptr<TAmoCrmApiBase> NewAmoModel(TSqliteConnection &AConnection, TAmoCrmApi &AApi)
{
    return TAmoCrmApiBase::Create<T>(AConnection, AApi);
}

} // namespace

const std::vector<TModelClass> &TAmoCrmClient::CreationList()
{
    static const std::vector<TModelClass> list{
        ModelClass<TAmoTaskType>(), ModelClass<TAmoUser>(),           ModelClass<TAmoGroup>(),
        ModelClass<TAmoCustomer>(), ModelClass<TAmoCustomerPeriod>(), ModelClass<TAmoTransaction>(),
        ModelClass<TAmoCatalog>(),
    };
    return list;
}

const std::vector<TAmoModelFactory> &TAmoCrmClient::HandlerList()
{
    // Not the same set as CreationList: TAmoNote and TAmoEvents, for example, get a handler here
    // but are not listed there. A new model may need an entry in both.
    static const std::vector<TAmoModelFactory> list{
        &NewAmoModel<TAmoTaskType>,
        &NewAmoModel<TAmoUser>,
        &NewAmoModel<TAmoGroup>,
        &NewAmoModel<TAmoCustomer>,
        &NewAmoModel<TAmoCustomerCustomFields>,
        &NewAmoModel<TAmoCustomerPeriod>,
        &NewAmoModel<TAmoTransaction>,
        &NewAmoModel<TAmoCatalog>,
        &NewAmoModel<TAmoNote>,
        &NewAmoModel<TAmoEvents>,
    };
    return list;
}

const std::vector<TTableClass> &TAmoCrmClient::TableModelList()
{
    static const std::vector<TTableClass> list{
        &NewTableBase<TamoCustomFields>,
        &NewTableBase<TamoPipelines>,
        &NewTableBase<TamoLeads>,
        &NewTableBase<TamoCompanies>,
        &NewTableBase<TamoContacts>,
        &NewTableBase<TamoTasks>,
        &NewTableBase<TamoActivities>,
        &NewTableBase<TamoEventsCompanyCreation>,
        &NewTableBase<TamoEventsToActivities>,
        &NewTableBase<TamoLeadsV4>,
        &NewTableBase<TamoCalls>,
        &NewTableBase<TAmoStatusChanges>,
        &NewTableBase<TamoEventsOfEntities>,
        &NewTableBase<TamoCall_Status>,
        &NewTableBase<TamoNote_Types>,
        &NewTableBase<TamoElementTypes>,
        &NewTableBase<TamoProducts>,
    };
    return list;
}

TAmoCrmClient::TAmoCrmClient()
    : FAuth(std::make_unique<TOAuth2>()), FAmoCrmApi(std::make_unique<TAmoCrmApi>(Request())),
      FAccount(std::make_unique<TAmoAccount>())
{
    // The sign-in reports back through this callback, which leads to FIsAuthorized being set;
    // without it Authorize would answer false even after the browser step succeeded.
    FAuth->SetOnTokenProcessEnd([this](TOAuth2 *) { TokenProcessEnd(); });
    FAuth->Authenticator().TokenType = TOAuth2TokenType::ttBEARER;
    // Every request carries the bearer token; a 401 refreshes it.
    RestClient().SetAuthenticator(&FAuth->Authenticator());
    FAmoCrmApi->SetAuth(FAuth.get());
    // Handed over as a function, so the transport can ask for the feedback in force at that moment
    // and not one fixed at construction.
    FAmoCrmApi->SetFeedbackSource([this] { return WorkFeedback(); });
    if (Translator())
        Translator()->UITextRegister(QStringLiteral("AmoCRM_EventsAmoStyle_Leads"), QStringLiteral("Events"));
    UpdateName(QString());
    SetFullPath(TypeName);
}

TAmoCrmClient::~TAmoCrmClient()
{
    // The models refer to the transport and the cache.
    FModelHandlers.clear();
    // The table set is reached through the base class, which is destroyed after this class's
    // members, so its tables are released here while the transport still exists.
    SQLtoTables().Clear();
}

void TAmoCrmClient::SetUpdateSince(TDateTime ADate)
{
    FAmoCrmApi->SetFromDateTime(ADate);
}

QString TAmoCrmClient::PortalFullDomain() const
{
    QString domain = FAmoCrmApi->BaseURL();
    const qsizetype scheme = domain.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        domain.remove(0, scheme + 3);
    if (domain.endsWith(QLatin1Char('/')))
        domain.chop(1);
    return domain;
}

// ---- The registries -------------------------------------------------------------------

void TAmoCrmClient::StepStateConnected()
{
    OpenPortalCache(PortalFullDomain());
    DoCreateTables();
    DoFillTemplates(TypeName);
}

void TAmoCrmClient::DoCreateTables()
{
    TableRegService().Clear();
    // The loader procedures of the created models are never run: none is kept.
    TableRegService().Clear();
    // One transaction for the tables of a connect, rather than one each.
    TSQLiteWriteTransaction transaction(CacheDatabase());
    for (TModelClass model : CreationList())
        DoInitializeModel(model);
    RegisterModelHandlers(HandlerList());
    // Committed before RegisterTables, which opens a write transaction of its own on the same
    // connection; SQLite does not nest them.
    transaction.Commit();
    RegisterTables(TableModelList());
}

void TAmoCrmClient::DoInitializeModel(TModelClass AClass)
{
    // For a model with user fields the definition model is initialised first, by recursion, so its
    // table is created before the entity's own. The recursion ends at a model that needs no user
    // fields, so the classes must not refer to each other in a circle.
    const TDescriptionModel desc = TDescriptionModel::ParseModelFromClass(AClass);
    if (desc.IsNeedFillUserFields() && desc.FUF_ModelClass) {
        TableRegService().AddOrSetValue(desc.FUF_TableName, {});
        const TDescriptionModel fields = TDescriptionModel::ParseModelFromClass(desc.FUF_ModelClass);
        LinkedUserFields()[desc.FUF_TableName] = fields.FTableName;
        DoInitializeModel(desc.FUF_ModelClass);
    }
    TConnectionHelper::CreateTableFromClass(CacheDatabase(), AClass->Model, desc.FTableName, desc.FTableRecreate);
}

void TAmoCrmClient::SetModelHandler(const QString &ATable, std::unique_ptr<TAmoCrmApiBase> AModel)
{
    // An existing entry is replaced in place, so each name occurs once and keeps its position.
    // Names are compared with letter case, and a null model is a valid entry.
    for (auto &[name, model] : FModelHandlers)
        if (name == ATable) {
            model = std::move(AModel);
            return;
        }
    FModelHandlers.emplace_back(ATable, std::move(AModel));
}

void TAmoCrmClient::RegisterModelHandlers(const std::vector<TAmoModelFactory> &AClasses)
{
    FModelHandlers.clear();
    for (const TAmoModelFactory create : AClasses) {
        std::unique_ptr<TAmoCrmApiBase> model = create(CacheDatabase(), *FAmoCrmApi);
        model->SetOnStatusMessage(
            [this](const QString &AText, int AProgress, int ATotal) { StatusStep(AText, AProgress, ATotal); });
        model->SetOnLoadTables([this](const QStringList &ATables) { LoadTables(ATables); });
        model->SetOnSetTitleField(
            [this](const QString &AField, const QString &ATitle) { SetFieldTitle(AField, ATitle); });
        // The document's one load context, the same that ApplyAccountTimeZone writes the offset
        // to.
        model->SetLoadContext(&LoadContext());
        if (model->IsUserFields()) {
            // The user-field table gets an entry without a model: TablesOfSQL can then report it,
            // while LoadTables passes over it. A model already registered under that name would be
            // replaced by null.
            SetModelHandler(model->UF_TableName(), nullptr);
            LinkedUserFields()[model->UF_TableName()] = model->TableName();
        }
        // The name is read into a local first, because the order in which call arguments are
        // evaluated is not fixed and the move could empty the pointer before it is used.
        const QString table = model->TableName();
        SetModelHandler(table, std::move(model));
    }
}

void TAmoCrmClient::RegisterTables(const std::vector<TTableClass> &AClasses)
{
    SQLtoTables().Clear();
    std::vector<std::unique_ptr<TTableBase>> tables;
    for (const TTableClass create : AClasses) {
        std::unique_ptr<TTableBase> table = create();
        table->SetConnection(&CacheDatabase());
        table->SetPortalTimeShiftSeconds(SQLtoTables().PortalTimeShiftSeconds());
        // Found by type and not by its place in the list. It is created and read at once and then
        // dropped, so it never joins the set that an SQL chooses from.
        if (dynamic_cast<TamoCustomFields *>(table.get())) {
            // Before the others: their user-field tables read it.
            table->CreateTable();
            FAmoCrmApi->ReadTable(*table, *this);
        } else {
            tables.push_back(std::move(table));
        }
    }
    // Opened only after the loop above, so the custom-field download does not run inside this
    // write transaction.
    TSQLiteWriteTransaction transaction(CacheDatabase());
    for (auto &table : tables) {
        table->CreateTable();
        SQLtoTables().Register(std::move(table));
    }
    transaction.Commit();
}

TAmoCrmApiBase *TAmoCrmClient::ModelHandler(const QString &ATable) const
{
    for (const auto &[name, model] : FModelHandlers)
        if (name == ATable)
            return model.get();
    return nullptr;
}

QStringList TAmoCrmClient::ModelHandlerNames() const
{
    QStringList names;
    for (const auto &handler : FModelHandlers)
        names << handler.first;
    return names;
}

void TAmoCrmClient::SetFieldTitle(const QString &AField, const QString &ATitle)
{
    FieldTitles().AddOrSetValue(AField, ATitle);
}

// ---- Loading --------------------------------------------------------------------------

void TAmoCrmClient::TablesOfSQL(const QString &ASQL, QStringList &ATables)
{
    ATables.clear();
    for (const auto &handler : FModelHandlers) {
        // The name is escaped so that it matches literally. For a handler named abc, "from abc,"
        // and "FROM ABC" match, but "(abc)" fails for lack of white space and "abc_x" because the
        // word goes on.
        const QRegularExpression named(QStringLiteral("\\s\\b") + QRegularExpression::escape(handler.first) +
                                           QStringLiteral("\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
        // The handler's own spelling is returned, not the SQL's, which is what the case-sensitive
        // lookup in ModelHandler needs.
        if (named.match(ASQL).hasMatch())
            ATables << handler.first;
    }
}

void TAmoCrmClient::LoadTables(const QStringList &ATables)
{
    for (const QString &name : ATables) {
        // Checked before each table, so a cancel between two tables leaves the remaining ones
        // unloaded.
        if (FAmoCrmApi->IsCanceled())
            return;
        if (TAmoCrmApiBase *model = ModelHandler(name))
            model->ExecuteLoad();
    }
}

bool TAmoCrmClient::LoadTablesBySQL(const QString &ASQL)
{
    // The load's own feedback, unless the caller gave one: a fresh cancel flag.
    const TLoadScope scope(*this, true);
    // Clears what an earlier CanceledLoad left behind; otherwise the loop below would stop before
    // its first table.
    FAmoCrmApi->SetIsCanceled(false);
    bool cancelled = false;
    try {
        SQLtoTables().SQLToTables(ASQL);
        for (TTableBase *table : SQLtoTables().TablesToLoad()) {
            if (FAmoCrmApi->IsCanceled())
                break;
            FAmoCrmApi->ReadTable(*table, *this);
        }
        AfterTablesLoaded(ASQL);
        SetSQL(ASQL);
    } catch (const ELoadCancelled &) {
        cancelled = true;
    }
    // A cancel arrives either as an exception or as the flag that ends the loop; both are joined
    // here for the result.
    cancelled = cancelled || FAmoCrmApi->IsCanceled();
    if (!cancelled && !FAmoCrmApi->IncompleteTables().isEmpty())
        LoadFeedback().AddWarning(TAmoCrmApi::IncompleteMessage(FAmoCrmApi->IncompleteTables()));
    // Emptied after a cancelled load too, so that the next load does not warn about tables of this
    // one.
    FAmoCrmApi->ClearIncompleteTables();
    return !cancelled;
}

std::vector<std::unique_ptr<TQRDUserField>> TAmoCrmClient::GetTableUserFields(const QString &ADefinitionTable,
                                                                              const QString &AUserFieldsTable)
{
    std::vector<std::unique_ptr<TQRDUserField>> fields;
    bool used = false;
    // Compared without letter case, since SQL table names may be written either way.
    for (const QString &table : GetUsedTables())
        used = used || table.compare(AUserFieldsTable, Qt::CaseInsensitive) == 0;
    TSqliteConnection &db = CacheDatabase();
    // The definition table may not exist in this cache yet; that gives an empty list and not a
    // failing query.
    if (!used || !TConnectionHelper::IfExists(db, ADefinitionTable))
        return fields;
    // A table name cannot be a bound parameter, so it is put into the text through SQLiteName.
    TSqliteStatement query(db, QStringLiteral("select id, name from %1;").arg(TSQLite::SQLiteName(ADefinitionTable)));
    while (query.Step()) {
        auto field = std::make_unique<TQRDUserField>();
        // The name is built from the definition's id, so id 17 becomes "UF_17" and stays the same
        // when the title changes.
        field->Name = QStringLiteral("UF_%1").arg(query.ColumnInt64(0));
        field->Title = query.ColumnText(1);
        field->TableName = AUserFieldsTable;
        field->FromTableName = ADefinitionTable;
        fields.push_back(std::move(field));
    }
    return fields;
}
