#pragma once

// The tables of the amoCRM cache. Reports read them with SQL, so their names,
// columns, JSON paths, indexes and the load order are a stored format.

#include "Foundation/Vocabulary/zkTypes.h"
#include "Store/zkCrmTableModel.h"

#include <QStringList>

#include <set>
#include <unordered_map>

// The products catalog id, which the connector sets from the portal's products
// settings before it creates the tables; TamoProducts reads it when it is created.
QString &ProductsCatalogId();

// ---- Bases ----------------------------------------------------------------------------

class TamoTable : public TStandardTable
{
    ZK_CRM_CLASS(TamoTable)
public:
    // The newest updated_at of the table as a UTC date-time (the portal's offset,
    // which the stored times include, taken off); 0 without table, column or rows.
    TDateTime GetLastUpdated() override;
};

// Pages of 500 at "_embedded.items"; id, responsible_user_id, created_by,
// created_at, updated_at.
class TamoTableStandard : public TamoTable
{
    ZK_CRM_CLASS(TamoTableStandard)
public:
    void Init() override;
};

// An entity with a name and user fields; its pages are written to the linked
// tables too, in their order.
class TamoHasUserFields : public TamoTableStandard
{
    ZK_CRM_CLASS(TamoHasUserFields)
public:
    void Init() override;
    bool JSONArrToSQL(const TJsonItems &AJson) override;
};

// One row per contact of an entity ("contacts.id"), keyed "<entity id>_<contact id>".
class TamoLinkedContacts : public TamoTable
{
    ZK_CRM_CLASS(TamoLinkedContacts)
public:
    void Init() override;
    bool JSONArrToSQL(const TJsonItems &AJson) override;
};

// Filled by its own CreateTable, never loaded from the portal.
class TamoConstantTable : public TamoTable
{
    ZK_CRM_CLASS(TamoConstantTable)
public:
    bool IsConstantTable() const override { return true; }
    void Init() override;
    // Creates the table when missing and writes its rows in the current language,
    // so a cache made under another language follows the user's switch.
    void CreateTable() override;

    struct TRow
    {
        int ID;
        QString Name;
    };
    virtual std::vector<TRow> Rows() const { return {}; }
};

// ---- User-field tables ----------------------------------------------------------------

// A user-field table whose columns are read only once the connection is set; the
// key column comes first.
class TamoUserFields : public TUserFields
{
    ZK_CRM_CLASS(TamoUserFields)
public:
    void Init() override;

protected:
    virtual QString KeyName() const = 0;
};

class TamoLeadUserFields : public TamoUserFields
{
    ZK_CRM_CLASS(TamoLeadUserFields)
public:
    TamoLeadUserFields();

protected:
    QString KeyName() const override { return QStringLiteral("lead_id"); }
};

class TamoContactUserFields : public TamoUserFields
{
    ZK_CRM_CLASS(TamoContactUserFields)
public:
    TamoContactUserFields();

protected:
    QString KeyName() const override { return QStringLiteral("contact_id"); }
};

class TamoCompanyUserFields : public TamoUserFields
{
    ZK_CRM_CLASS(TamoCompanyUserFields)
public:
    TamoCompanyUserFields();

protected:
    QString KeyName() const override { return QStringLiteral("company_id"); }
};

class TamoProductUserFields : public TamoUserFields
{
    ZK_CRM_CLASS(TamoProductUserFields)
public:
    TamoProductUserFields();

protected:
    QString KeyName() const override { return QStringLiteral("prod_id"); }
};

// ---- Link tables ----------------------------------------------------------------------

class TamoLeadContacts : public TamoLinkedContacts
{
    ZK_CRM_CLASS(TamoLeadContacts)
public:
    void Init() override;
};

class TamoCompanyContacts : public TamoLinkedContacts
{
    ZK_CRM_CLASS(TamoCompanyContacts)
public:
    void Init() override;
};

// The catalog elements linked to each lead, keyed "<lead id>_<element id>".
class TamoLeadProducts : public TamoTable
{
    ZK_CRM_CLASS(TamoLeadProducts)
public:
    void Init() override;
    bool JSONArrToSQL(const TJsonItems &AJson) override;
};

// Payments a portal widget keeps as JSON in the lead field "Debt widget", keyed
// "<lead id>_<payment number>".
class TamoDebt : public TamoTable
{
    ZK_CRM_CLASS(TamoDebt)
public:
    void Init() override;
    bool JSONArrToSQL(const TJsonItems &AJson) override;

    // A payment date "d.m.yyyy" or "yyyy-mm-dd" (whatever the user's date format)
    // as "'yyyy-mm-ddT00:00:00.000Z'"; "''" when it is neither.
    static QString PaymentDateToSQL(const QString &AText);
};

// ---- Entities -------------------------------------------------------------------------

class TamoLeads : public TamoHasUserFields
{
    ZK_CRM_CLASS(TamoLeads)
public:
    void Init() override;
};

class TamoContacts : public TamoHasUserFields
{
    ZK_CRM_CLASS(TamoContacts)
public:
    void Init() override;
};

class TamoCompanies : public TamoHasUserFields
{
    ZK_CRM_CLASS(TamoCompanies)
public:
    void Init() override;
};

class TamoProducts : public TamoHasUserFields
{
    ZK_CRM_CLASS(TamoProducts)
public:
    void Init() override;
    QString Limit() const override { return QStringLiteral("limit"); }
};

class TamoLeadsV4 : public TamoTableStandard
{
    ZK_CRM_CLASS(TamoLeadsV4)
public:
    void Init() override;
    QString ApiVersion() const override { return QStringLiteral("v4/"); }
    QString Limit() const override { return QStringLiteral("limit"); }
};

// ---- Notes, tasks and activities ------------------------------------------------------

class TamoNotes : public TamoTableStandard
{
    ZK_CRM_CLASS(TamoNotes)
public:
    void Init() override;
    // The note types the connector asks for, with every element type.
    virtual QStringList NoteTypes() const;

protected:
    // Adds "Direction" for calls, SMS and e-mails.
    void BeforeItemToSQL(TJsonValue &AItem) override;
};

class TamoActivities : public TamoNotes
{
    ZK_CRM_CLASS(TamoActivities)
};

class TamoCalls : public TamoNotes
{
    ZK_CRM_CLASS(TamoCalls)
public:
    QStringList NoteTypes() const override { return {QStringLiteral("10"), QStringLiteral("11")}; }
};

class TamoTasks : public TamoTableStandard
{
    ZK_CRM_CLASS(TamoTasks)
public:
    void Init() override;

protected:
    // Adds "deadline" and, for a completed task, "closeddate".
    void BeforeItemToSQL(TJsonValue &AItem) override;
};

// ---- Account and pipelines ------------------------------------------------------------

class TamoCustomFields : public TamoTable
{
    ZK_CRM_CLASS(TamoCustomFields)
public:
    void Init() override;

protected:
    // The account's "_embedded.custom_fields": one group per entity kind and catalog.
    bool ValueToSQL(TJsonValue &AJson) override;
};

class TamoStatuses : public TamoTable
{
    ZK_CRM_CLASS(TamoStatuses)
public:
    void Init() override;

protected:
    // Adds "phase": Won for 142, Lost for 143, Opened otherwise.
    void BeforeItemToSQL(TJsonValue &AItem) override;
};

class TamoPipelines : public TamoTable
{
    ZK_CRM_CLASS(TamoPipelines)
public:
    void Init() override;
    TamoStatuses *Statuses() const { return FStatuses; }

protected:
    // Writes the pipeline's statuses.
    void AfterItemToSQL(TJsonValue &AItem) override;

private:
    TamoStatuses *FStatuses = nullptr;
};

// ---- Constant tables ------------------------------------------------------------------

class TamoCall_Status : public TamoConstantTable
{
    ZK_CRM_CLASS(TamoCall_Status)
public:
    std::vector<TRow> Rows() const override;
};

class TamoNote_Types : public TamoConstantTable
{
    ZK_CRM_CLASS(TamoNote_Types)
public:
    std::vector<TRow> Rows() const override;
};

class TamoElementTypes : public TamoConstantTable
{
    ZK_CRM_CLASS(TamoElementTypes)
public:
    std::vector<TRow> Rows() const override;
};

// ---- Events ---------------------------------------------------------------------------

// Changes of the responsible user.
class TamoEventsOfEntities : public TamoTable
{
    ZK_CRM_CLASS(TamoEventsOfEntities)
public:
    void Init() override;
    QString Limit() const override { return QStringLiteral("limit"); }
};

// Company events written as rows of Activities (which TamoActivities creates).
class TamoEventsToActivitiesBase : public TamoTable
{
    ZK_CRM_CLASS(TamoEventsToActivitiesBase)
public:
    void Init() override;
    QString Limit() const override { return QStringLiteral("limit"); }

protected:
    QString SQLTableName() const override { return QStringLiteral("Activities"); }
};

// The row of the new responsible user, keyed "<event id>-2".
class TamoEventsToActivitiesBaseAfter : public TamoEventsToActivitiesBase
{
    ZK_CRM_CLASS(TamoEventsToActivitiesBaseAfter)
public:
    void Init() override;
};

// The row of the previous responsible user, then the after-writer's.
class TamoEventsToActivities : public TamoEventsToActivitiesBase
{
    ZK_CRM_CLASS(TamoEventsToActivities)
public:
    TamoEventsToActivities();
    ~TamoEventsToActivities() override;
    void Init() override;
    bool JSONArrToSQL(const TJsonItems &AJson) override;
    void SetPortalTimeShiftSeconds(qint64 AValue) override;

private:
    std::unique_ptr<TamoEventsToActivitiesBaseAfter> FAfter;
};

class TamoEventsCompanyCreation : public TamoEventsToActivitiesBase
{
    ZK_CRM_CLASS(TamoEventsCompanyCreation)
public:
    void Init() override;
    QString Params() const override;
};

// ---- Status changes -------------------------------------------------------------------

// The latest status change of one lead during a load.
struct TStatusChng
{
    qint64 ID = 0;
    qint64 LeadID = 0;
    // Unix seconds of the latest change seen.
    qint64 Date = 0;
    qint64 StatusChangeCount = 0;
    // A change arrived earlier in time than one seen before.
    bool BugChangeCount = false;
};

// One status of a pipeline, or one computed row.
struct TStatusValues
{
    qint64 ID = 0;
    qint64 Pipeline_Id = 0;
    qint64 Sort = 0;
    // Position in the list of all statuses (by pipeline, then sort).
    int Index = 0;
    qint64 Responsible_user = 0;
    qint64 Created_by = 0;
    qint64 Element_id = 0;
    qint64 Status_id = 0;
    qint64 STATUS_OLD = 0;
    int ErrorLikeStatus = 0;
    // Unix seconds as JSON text.
    QString Created_at;
    QString Updated_at;
    QString Start;
    TCrmStatusPhase Phase = TCrmStatusPhase::Unknown;
    bool BeforeFirst = false;

    // Won (142) and lost (143) are shared by every pipeline: their key subtracts the
    // pipeline id.
    qint64 StatusUnique() const;
};

// The status-change notes of leads, and the history computed from them: a creation
// row per lead, a running number per change, rows for the statuses a lead passed
// over, and rows for the statuses before the one it was created in.
//
// Computed rows have negative ids, which no portal id has, made from the note
// (or lead) id and the status position: the same notes always give the same rows.
class TAmoStatusChanges : public TamoTableStandard
{
    ZK_CRM_CLASS(TAmoStatusChanges)
public:
    TAmoStatusChanges();
    ~TAmoStatusChanges() override;
    void Init() override;

    void BeforeJSONArrToSQL() override;
    bool AfterJSONArrToSQL(const TJsonItems &AJson) override;
    void AfterLoad() override;

    // The lead's record of this load, or null.
    const TStatusChng *OpenStatus(qint64 ALeadID) const;
    // The id of a computed row.
    static qint64 VirtualRowId(qint64 ASourceId, int AIndex, bool ABeforeFirst);

protected:
    void BeforeItemToSQL(TJsonValue &AItem) override;

private:
    void LoadStatuses();
    void PrepareLoad();
    void WriteVirtualStatuses();
    void AddBeforeFirstStatuses();
    void RenumberStatusChanges();
    const TStatusValues *Status(qint64 AKey) const;
    void AddVirtual(const TStatusValues &AStatus, int AIndex, qint64 AId, bool ABeforeFirst,
                    const TStatusValues &ASource);
    bool KnownCount(qint64 ANoteId, qint64 ALeadId, qint64 &ACount);

    bool FStatusesLoaded = false;
    bool FPrepared = false;
    std::unordered_map<qint64, std::unique_ptr<TStatusChng>> FOpenStatuses;
    std::unordered_map<qint64, const TStatusValues *> FStatuses;
    std::unordered_map<qint64, qint64> FFirstStatuses;
    std::vector<std::unique_ptr<TStatusValues>> FStatusesIndexes;
    std::vector<std::unique_ptr<TStatusValues>> FVirtualStatuses;
    // Change numbers of the notes met in this load, and the query for those cached before.
    std::unordered_map<qint64, qint64> FNoteCounts;
    // The leads of the page being written; the first page's update takes every lead.
    std::set<qint64> FPageLeads;
    bool FWholeTableUpdated = false;
    std::unique_ptr<TSqliteStatement> FCachedCount;
};

// ---- Load order -----------------------------------------------------------------------

// The table classes in the order the connector creates and loads them.
const std::vector<TTableClass> &AmoTableLoadOrder();
