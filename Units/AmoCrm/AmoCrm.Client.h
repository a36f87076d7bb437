#pragma once

// The amoCRM document's portal cache: after a sign-in it opens the account's cache and
// builds its three registries, and it loads what a report's SQL needs.
//
// - The table-model tables (TamoLeads ...) are registered with the table set and
//   downloaded by TAmoCrmApi::ReadTable when an SQL names them; the custom fields are
//   downloaded at every connect.
// - The entity models (TAmoCustomer ...) are the model handlers, table name to model;
//   LoadTables runs the ExecuteLoad of each named one, every time it is asked (the
//   download is incremental).
// - The user-field tables are linked to the tables of their field definitions.
//
// Every load starts uncancelled; the tables it could not finish are named to the user
// once it is done.

#include "AmoCrm/AmoCrm.Api.h"
#include "AmoCrm/AmoCrm.Types.Base.h"
#include "Online/zkDataSourceOnline.h"
#include "Store/zkCrmTableModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// A model class of the handler list: makes the model over the cache and the transport.
using TAmoModelFactory = std::unique_ptr<TAmoCrmApiBase> (*)(TSqliteConnection &AConnection, TAmoCrmApi &AApi);

class TAmoCrmClient : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TAmoCrmClient)
public:
    static inline const QString TypeName = QStringLiteral("AmoCRM");
    // Part of the cache file's name: another number starts a fresh cache.
    static constexpr int SchemaVersion = 54;

    // The entity models whose tables are created at connect, in order.
    static const std::vector<TModelClass> &CreationList();
    // The entity models registered as handlers, in order.
    static const std::vector<TAmoModelFactory> &HandlerList();
    // The table-model tables, in order; the first, the custom fields, is downloaded at
    // once and not registered.
    static const std::vector<TTableClass> &TableModelList();

    TAmoCrmClient();
    ~TAmoCrmClient() override;

    QString GetTypeName() const override { return TypeName; }
    int GetSchemaVersion() const override { return SchemaVersion; }
    // The transport's If-Modified-Since.
    void SetUpdateSince(TDateTime ADate) override;
    // The handler tables (those without a model too) the SQL names after a white-space
    // character, as whole words in any letter case.
    void TablesOfSQL(const QString &ASQL, QStringList &ATables) override;
    // The ExecuteLoad of each named handler, in order; names without a model are passed over.
    void LoadTables(const QStringList &ATables) override;
    // The custom fields of ADefinitionTable as "UF_<id>" fields of AUserFieldsTable, when
    // the document's SQL (else the report's) uses that table; none otherwise.
    std::vector<std::unique_ptr<TQRDUserField>> GetTableUserFields(const QString &ADefinitionTable,
                                                                   const QString &AUserFieldsTable) override;
    // Opens the account's cache, builds the registries and tables, reads the templates.
    void StepStateConnected() override;

    // Downloads the tables ASQL needs and makes it the document's SQL; False when the
    // load was cancelled.
    bool LoadTablesBySQL(const QString &ASQL);
    // The dialog's Cancel.
    void CanceledLoad();

    // The transport's address without scheme and without one trailing "/".
    QString PortalFullDomain() const;
    TAmoCrmApi &AmoCrmApi() { return *FAmoCrmApi; }
    // The handler of a table (null for a table registered without a model, or none).
    TAmoCrmApiBase *ModelHandler(const QString &ATable) const;
    QStringList ModelHandlerNames() const;

private:
    void DoCreateTables();
    void DoInitializeModel(TModelClass AClass);
    void RegisterModelHandlers(const std::vector<TAmoModelFactory> &AClasses);
    void RegisterTables(const std::vector<TTableClass> &AClasses);
    void SetModelHandler(const QString &ATable, std::unique_ptr<TAmoCrmApiBase> AModel);
    void SetFieldTitle(const QString &AField, const QString &ATitle);

    std::unique_ptr<TAmoCrmApi> FAmoCrmApi;
    std::vector<std::pair<QString, std::unique_ptr<TAmoCrmApiBase>>> FModelHandlers;
};
