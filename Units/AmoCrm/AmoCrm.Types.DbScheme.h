#pragma once

// The amoCRM entity models the document downloads with their own resources (the rest
// of the cache comes through the CRM table model): users, groups, task types,
// customers with their custom fields, periods and product links, transactions,
// catalogs, events, notes, and the account record read once per sign-in. Their table
// names, columns and JSON paths are a stored format: reports read them with SQL.

#include "AmoCrm/AmoCrm.Types.Base.h"

#include <QString>

class TCrmEvent;
class TCrmEventList;

// The string hash of link keys: the text upper-cased, then for every UTF-16 code unit
// h := (h rotated left by 5 bits) xor the unit, on 32 bits, read as signed.
int AmoStringHash(const QString &AText);

// amoCRM element type 2 is a lead; any other element type, and any other entity
// type, raises "... is not supported".
TzkEntityType AmoElementTypeToEntityType(int AElementType);
int EntityTypeToAmoElementType(TzkEntityType AEntityType);

class TAmoUser : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoUser)
public:
    TAmoUser() = default;
    TAmoUser(qint64 AId, const QString &AName) : Id(AId), Name(AName) {}

    qint64 Id = 0;
    QString Name;
    qint64 GroupID = 0;
    bool IsActive = false;
    bool IsFree = false;
    bool IsAdmin = false;
    QString login;
};

class TAmoGroup : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoGroup)
public:
    int Id = 0;
    QString Name;
};

class TAmoTaskType : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoTaskType)
public:
    int Id = 0;
    QString Name;
};

// The customers' custom fields; every connect empties its table.
class TAmoCustomerCustomFields : public TAmoCustomField
{
    ZK_AMO_MODEL(TAmoCustomerCustomFields)
public:
    QString UF_TableName() const override { return QStringLiteral("CustomerUserFields"); }
};

// A catalog element linked to a record.
struct TAmoElementLink : TModelRecord
{
    ZK_MODEL()
    int Hash = 0;
    int Id = 0;
    int CatalogID = 0;
    int Quantity = 0;
};

// The table "CustomerProducts": one row per customer and catalog element.
struct TAmoCustomerProductLink : TAmoElementLink
{
    ZK_MODEL()
    int CustomerID = 0;
};

class TAmoCustomer : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoCustomer)
public:
    static inline const QString ProductsTable = QStringLiteral("CustomerProducts");

    // Also "CustomerProducts".
    void CreateTables() override;
    // Loads the field definitions first, then makes the value table from them.
    void BeforeLoad() override;
    // The customers, their custom-field values and their product links.
    bool PageLoaded(TJsonValue &AValue) override;

    int Id = 0;
    QString Name;
    int ResponsibleUserID = 0;
    int Created_by = 0;
    TDateTime Updated_At = 0;
    TDateTime Created_At = 0;
    int AccountID = 0;
    int Updated_by = 0;
    QString Tags;
    int Contacts = 0;
    int Company = 0;
    int NextPrice = 0;
    TDateTime ClosestTaskAt = 0;
    int PeriodID = 0;
    int Periodicity = 0;
    TDateTime NextDate = 0;
};

class TAmoCustomerPeriod : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoCustomerPeriod)
public:
    int Id = 0;
    int AccountID = 0;
    QString Name;
    QString Color;
    int Sort = 0;
    int PeriodType = 0;
};

class TAmoTransaction : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoTransaction)
public:
    int Id = 0;
    int ResponsibleUserID = 0;
    int Created_by = 0;
    TDateTime Updated_At = 0;
    TDateTime Created_At = 0;
    int Price = 0;
    TDateTime Date = 0;
    int Customer = 0;
    bool Deleted = false;
    QString Comment;
};

class TAmoCatalog : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoCatalog)
public:
    int Id = 0;
    QString Name;
    int Created_by = 0;
    TDateTime Created_At = 0;
    int Sort = 0;
    QString CatalogType;
};

class TAmoEvents : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoEvents)
public:
    static constexpr int RowsPerPage = 50;

    // Pages of 50; the transport's page size is put back afterwards, also on a failure.
    void ExecuteLoad() override;

    QString Id;
    QString NoteType;
    QString EntityType;
    int EntityID = 0;
    QString EntityName;
    int Created_by = 0;
    TDateTime Created_At = 0;
};

// The account, read once per sign-in; the document makes its table "Account".
class TAmoAccount : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoAccount)
public:
    static inline const QString TableNameText = QStringLiteral("Account");

    int Id = 0;
    QString Name;
    QString Subdomain;
    QString TimeZone;
    QString TimeZoneOffset;
    QString Language;
};

// Calls, status changes, e-mails and comments of deals, contacts, companies and tasks.
class TAmoNote : public TAmoCrmApiBase
{
    ZK_AMO_MODEL(TAmoNote)
public:
    // The status change a note records ("params" of note type 3).
    struct TNoteParams
    {
        int StatusNew = 0;
        int StatusOld = 0;
        QString Text;
        int PipeLineIdOld = 0;
        int PipeLineIdNew = 0;
        int LossReasonId = 0;
    };

    TAmoNote() = default;
    // A note from its row in "Notes"; params that cannot be read are logged (never
    // their text) and left out.
    explicit TAmoNote(const TSqliteStatement &AQuery);

    // One download per element type ("contact", "company", "lead", "task"), all from
    // the newest change stored before the first.
    void ExecuteLoad() override;
    // Tags, and "Direction" from "params.income" when it reads as a Boolean.
    void PrepareItem(TJsonValue &AItem) override;
    // "params" is never filled from JSON.
    void Deserialize(const TJsonValue &AValue) override;
    // Empty without a status change, else Params as JSON.
    QString ParamsJSON() const;

    int Id = 0;
    qint64 AccountID = 0;
    qint64 GroupID = 0;
    QString Text;
    int NoteType = 0;
    int ElementType = 0;
    int ElementId = 0;
    int ResponsibleUserId = 0;
    TDateTime CreateDate = 0;
    TDateTime UpdatedDate = 0;
    QString Phone;
    QString Duration;
    QString FParamsJSON;
    QString CallStatus;
    QString Direction;

    TNoteParams Params;
    // Seconds, from the cache.
    int DurationSeconds = 0;

    // The status change as a pipeline event; Duration and IsSkipped keep their values.
    void ToCrmEvent(TCrmEvent &AEvent) const;
};

class TAmoNotes : public TAmoDictionary<TAmoNote>
{
public:
    // AList := one event per note, in the dictionary's order; a note that cannot be an
    // event stops it with its error, the events before it stay.
    void ToCrmEventList(TCrmEventList &AList) const;
};
