#pragma once

// The vocabulary both CRM connectors, the CRM document base and the analysis kernel
// share: what a CRM report is about (the entity bundle), the description of a
// downloadable model, pipeline statuses and the funnel the kernel orders status
// clusters by, and the rows of the status-event table.

#include "Crm/Crm.Attributes.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Platform/Exception.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/zkEnum.h"
#include "Store/zkDB.Helpers.h"

#include <QHash>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <utility>
#include <vector>

// ---- The description of a model ------------------------------------------------------

// The class attributes of one model class, flat.
struct TDescriptionModel
{
    QString FApiMethod;
    QString FFilterFieldName;
    QString FFormatParams;
    QString FJsonPath;
    QString FTableName;
    bool FTableRecreate = false;
    QString FUF_ID_Name;
    QString FUF_TableName;
    TModelClass FUF_ModelClass = nullptr;
    bool FIsGetList = false;
    QString FStatusText;
    QString FUrlParams;
    QString FUF_MainTableName;
    QString FTitleApiMethod;
    QString FTitleJsonPath;
    int FGenerateSelectStartIndex = -1;
    bool FIsColdData = false;

    // The attributes the class declares itself, in their order; a later one of a kind
    // overwrites an earlier one. No class gives the empty description.
    static TDescriptionModel ParseModelFromClass(TModelClass AClass);
    bool IsNeedFillUserFields() const;
};

// ---- Entity bundle ---------------------------------------------------------------------

ZK_ENUM(TzkEntityType, Void, Deals, Leads, Contacts, Companies, Tasks, Activities, EventsAmoStyle, EventsRealExisted,
        StatusesBitrix)
ZK_ENUM(TzkReportSpecification, Plain, StatusesClosed)
// The texts are the value names.
ZK_ENUM(TB24Semantics, process, failure, success, apology)

// What a CRM report is about; handed by value.
struct TzkEntityBundle
{
    ZK_ENUM_IN_CLASS(THierarchy, MasterTable, SubType)

    TzkEntityType Typ = TzkEntityType::Void;
    TzkEntityType SubType = TzkEntityType::Void;
    TzkReportSpecification Specification = TzkReportSpecification::Plain;

    static TzkEntityBundle Create(TzkEntityType AType, TzkEntityType ASubType, TzkReportSpecification ASpecification);
    // The attributes "EntityType", "SubEntityType" and "BundleSpecification" as value
    // names; a missing or unknown name gives Void or Plain.
    static TzkEntityBundle FromNodeAttributes(const pugi::xml_node &AReportNode);
    // The value names of the type, of a sub-type other than Void and of a
    // bundle form other than Plain, joined by blanks (each translated with
    // ALocalize); empty for Void.
    QString GetReportTitle(bool ALocalize) const;

    bool operator==(const TzkEntityBundle &) const = default;
};

// An operation was handed a bundle it cannot serve.
class ENotSupported : public Exception
{
public:
    explicit ENotSupported(const TzkEntityBundle &ABundle);
};

// ---- Models and statuses ---------------------------------------------------------------

// The base of the loadable CRM models.
class TCrmModel
{
public:
    virtual ~TCrmModel() = default;
    virtual void ExecuteLoad() = 0;
};

class TCrmStatus
{
public:
    qint64 PipelineId = 0;
    TCrmStatusPhase Completeness = TCrmStatusPhase::Unknown;
    qint64 Id = 0;
    QString Caption;
    int Sort = 0;
    QString Color;

    // The status's Sort; 0 for no status.
    static int SafeGetSort(const TCrmStatus *AStatus);
};

// Statuses by id, owned, enumerated in the order they were added.
class TCrmStatusDictionary
{
public:
    using TItems = std::vector<std::pair<qint64, std::unique_ptr<TCrmStatus>>>;

    // Replaces (and frees) a status of the same id in its place.
    TCrmStatus &AddOrSetValue(qint64 AId, std::unique_ptr<TCrmStatus> AStatus);
    // Null when there is none.
    TCrmStatus *Find(qint64 AId) const;
    bool ContainsKey(qint64 AId) const { return Find(AId) != nullptr; }
    int Count() const { return int(FItems.size()); }
    void Clear();
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

    // The status with the smallest Sort above ASort (of equal ones the first in
    // enumeration order); False and no status when there is none.
    bool NextBySort(int ASort, TCrmStatus *&AStatus) const;

private:
    TItems FItems;
};

// A status as the kernel orders and paints its cluster.
struct TCrmStat
{
    int Sort = 0;
    QString Color;
    TB24Semantics Semantics = TB24Semantics::process;
    QString Title;

    // With a JSON value, Semantics from its "EXTRA.SEMANTICS" (which must be there);
    // a text other than the four names leaves process.
    static TCrmStat Create(const QString &AColor, int ASort, const TJsonValue *AJson, const QString &ATitle);
    // Colour and sort of the status (none: empty and 0), no title.
    static TCrmStat FromCrmStatus(const TCrmStatus *ACrmStatus);
};

// The value name; a text that is exactly one of the names sets AValue, another
// leaves it as it was.
QString SemanticsToText(TB24Semantics AValue);
void SemanticsFromText(const QString &AText, TB24Semantics &AValue);

// Status-id text to its funnel entry, enumerated in the order added, with the
// status id of each row of the document.
class TFunnelDictionary
{
public:
    using TItems = std::vector<std::pair<QString, TCrmStat>>;

    void AddOrSetValue(const QString &AId, const TCrmStat &AStat);
    const TCrmStat *Find(const QString &AId) const;
    int Count() const { return int(FItems.size()); }
    void Clear();
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }
    const QHash<int, QString> &RowStatusIds() const { return FRowStatusIds; }

    // Empties the dictionary, then one entry per status: its id in decimal, FromCrmStatus.
    void FromCrmStatusDictionary(const TCrmStatusDictionary &AStatuses);
    // Records ARow -> AId (EListError for a row recorded already); an id that is a
    // key already gets FromCrmStatus(ACrmStatus) titled ATitle. An unknown id adds no entry.
    void Add(const QString &AId, int ARow, const QString &ATitle, const TCrmStatus *ACrmStatus);
    // The entry keyed ATitle, else the first whose Title is ATitle.
    bool CrmStatByTitleOrId(const QString &ATitle, TCrmStat &ACrmStat) const;
    // The entry of the status id recorded for the row.
    bool RowCrmStat(int ARow, TCrmStat &ACrmStat) const;

private:
    int IndexOf(const QString &AId) const;

    TItems FItems;
    QHash<QString, int> FIndex;
    QHash<int, QString> FRowStatusIds;
};

ZK_DECLARE_EXCEPTION(EListError, Exception)

// ---- Status events ---------------------------------------------------------------------

// One row of a status-event table.
class TEventsTableRow : public TTableModelBase
{
    ZK_MODEL()

    int ID = 0;
    qint64 EntityId = 0;
    bool IsSkipped = false;
    QString NoteTypeCaption;
    int Pipelines_ID = 0;
    int ResponsibleUserId = 0;
    QString StatusTitle;
    qint64 Statuses_ID = 0;
    TDateTime UpdateDate = 0;
    TDateTime StatusLeaveDate = 0;
    QString NextStatusID;
    QString PreviousStatusID;
};

class TStatusChange
{
public:
    int ID = 0;
    int Date = 0;
    int StatusID = 0;
    int LeadID = 0;
    bool Changed = false;
};
