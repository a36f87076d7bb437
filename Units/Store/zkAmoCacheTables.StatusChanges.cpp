#include "Store/zkAmoCacheTables.h"

#include "Store/zkDB.Helpers.h"

#include <algorithm>

namespace {

// Creation rows and computed rows go out in statements of about this many rows.
constexpr int RowsPerStatement = 10000;

// A cached integer as statement text; null for NULL and for anything that is no integer.
QString CachedInteger(const TSqliteStatement &AQuery, int AColumn)
{
    switch (AQuery.ColumnType(AColumn)) {
    case TSqliteType::stInteger:
        return QString::number(AQuery.ColumnInt64(AColumn));
    case TSqliteType::stText: {
        qint64 value = 0;
        if (TcLiteral::TryInteger(AQuery.ColumnText(AColumn), value))
            return QString::number(value);
        break;
    }
    default:
        break;
    }
    return QStringLiteral("null");
}

// A cached value as statement text: integers and reals as numbers, texts quoted.
QString CachedText(const TSqliteStatement &AQuery, int AColumn)
{
    switch (AQuery.ColumnType(AColumn)) {
    case TSqliteType::stInteger:
        return QString::number(AQuery.ColumnInt64(AColumn));
    case TSqliteType::stFloat:
        return QString::number(AQuery.ColumnDouble(AColumn), 'g', 17);
    case TSqliteType::stText:
        return TcLiteral::Text(AQuery.ColumnText(AColumn));
    default:
        break;
    }
    return QStringLiteral("null");
}

bool CachedInteger(const TSqliteStatement &AQuery, int AColumn, qint64 &AValue)
{
    const QString text = CachedInteger(AQuery, AColumn);
    return text != QLatin1String("null") && TcLiteral::TryInteger(text, AValue);
}

qint64 IntegerOr0(const TJsonValue *AValue)
{
    qint64 result = 0;
    return TcLiteral::TryJsonInteger(AValue, result) ? result : 0;
}

// The JSON text of a Unix time: only a number's text can be one.
QString UnixText(const TJsonValue *AValue)
{
    return AValue && AValue->Kind() == TJsonKind::jkNumber ? AValue->ValueText() : QString();
}

TCrmStatusPhase PhaseOf(const QString &AText)
{
    if (AText == QLatin1String("Opened"))
        return TCrmStatusPhase::Opened;
    if (AText == QLatin1String("Won"))
        return TCrmStatusPhase::Won;
    if (AText == QLatin1String("Lost"))
        return TCrmStatusPhase::Lost;
    return TCrmStatusPhase::Unknown;
}

qint64 UniqueKey(qint64 AStatus, qint64 APipeline)
{
    return AStatus == 142 || AStatus == 143 ? AStatus - APipeline : AStatus;
}

} // namespace

qint64 TStatusValues::StatusUnique() const
{
    return UniqueKey(Status_id, Pipeline_Id);
}

// ---- TAmoStatusChanges ----------------------------------------------------------------

TAmoStatusChanges::TAmoStatusChanges() = default;
TAmoStatusChanges::~TAmoStatusChanges() = default;

void TAmoStatusChanges::Init()
{
    TamoTableStandard::Init();
    SetApi(QStringLiteral("notes"));
    SetParams(QStringLiteral("type=2&note_type=3"));
    AddColumn<TcIDBase>(QStringLiteral("element_id"));
    AddColumn<TcIDBase>(QStringLiteral("StatusID"), QStringLiteral("params.STATUS_NEW"));
    AddColumn<TcIDBase>(QStringLiteral("Pipeline_ID"), QStringLiteral("params.PIPELINE_ID_NEW"));
    AddColumn<TcDateTimeUnix>(QStringLiteral("Start"), QStringLiteral("created_at"));
    AddColumn<TcIDBase>(QStringLiteral("STATUS_OLD"), QStringLiteral("params.STATUS_OLD"));
    AddColumn<TcIDBase>(QStringLiteral("PIPELINE_ID_OLD"), QStringLiteral("params.PIPELINE_ID_OLD"));
    AddColumn<TcBoolean>(QStringLiteral("LeadCreation"));
    AddColumn<TcBoolean>(QStringLiteral("UndefinedLeadStatus"));
    AddColumn<TcInteger>(QStringLiteral("StatusChangeCount"));
    AddColumn<TcBoolean>(QStringLiteral("Skipped"));
    AddColumn<TcBoolean>(QStringLiteral("ErrorLikeStatus"));
    AddColumn<TcBoolean>(QStringLiteral("BeforeFirst"));
    AddColumn<TcBoolean>(QStringLiteral("BeforeFirstNeeded"));
    SetIndexes(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS `StatusChanges_element_id`  ON `StatusChanges` ( `element_id` ); "
        " CREATE INDEX IF NOT EXISTS `StatusChanges_LeadCreation`  ON `StatusChanges` ( \t`LeadCreation` ); "
        " CREATE INDEX IF NOT EXISTS `StatusChanges_Start`  ON `StatusChanges` ( \t`Start` ); "
        " CREATE INDEX IF NOT EXISTS `StatusChanges_StatusChangeCount`  ON `StatusChanges` ( \t`StatusChangeCount` ); "
        " CREATE INDEX IF NOT EXISTS `Events_Deals_ElemCounter`  ON `StatusChanges` ( \t`element_id`, "
        "`StatusChangeCount` ); "));
}

const TStatusChng *TAmoStatusChanges::OpenStatus(qint64 ALeadID) const
{
    const auto it = FOpenStatuses.find(ALeadID);
    return it == FOpenStatuses.end() ? nullptr : it->second.get();
}

qint64 TAmoStatusChanges::VirtualRowId(qint64 ASourceId, int AIndex, bool ABeforeFirst)
{
    constexpr qint64 IndexBits = 19;
    constexpr qint64 SourceLimit = qint64(1) << (63 - IndexBits - 1);
    if (ASourceId < 0 || ASourceId >= SourceLimit || AIndex < 0 || AIndex >= (1 << IndexBits))
        throw ECrmTableError(
            QStringLiteral("StatusChanges: no row id for the computed status %1 of %2").arg(AIndex).arg(ASourceId));
    // Below -1 - (id, kind, position) packed: negative, one-to-one, and stable across loads.
    return -1 - ((ASourceId << (IndexBits + 1)) | (qint64(ABeforeFirst) << IndexBits) | AIndex);
}

bool TAmoStatusChanges::KnownCount(qint64 ANoteId, qint64 ALeadId, qint64 &ACount)
{
    if (const auto it = FNoteCounts.find(ANoteId); it != FNoteCounts.end()) {
        ACount = it->second;
        return true;
    }
    if (!FCachedCount)
        FCachedCount = std::make_unique<TSqliteStatement>(
            Db(),
            QStringLiteral("select StatusChangeCount from StatusChanges where id = ?1 and element_id = ?2 and "
                           "LeadCreation is null and Skipped is null and StatusChangeCount is not null"));
    FCachedCount->BindInt64(1, ANoteId);
    FCachedCount->BindInt64(2, ALeadId);
    const bool known = FCachedCount->Step() && CachedInteger(*FCachedCount, 0, ACount);
    FCachedCount->Reset();
    if (known)
        FNoteCounts[ANoteId] = ACount;
    return known;
}

const TStatusValues *TAmoStatusChanges::Status(qint64 AKey) const
{
    const auto it = FStatuses.find(AKey);
    return it == FStatuses.end() ? nullptr : it->second;
}

void TAmoStatusChanges::LoadStatuses()
{
    if (FStatusesLoaded)
        return;
    FStatusesLoaded = true;
    TSqliteConnection &db = Db();
    if (!TSQLite::IfExists(db, QStringLiteral("Statuses")))
        return;
    // The id settles equal sort numbers, so the positions never depend on the storage order.
    TSqliteStatement query(db,
                           QStringLiteral("select id, pipeline_id, sort, phase from Statuses "
                                          "ORDER BY pipeline_id, SORT ASC, id"));
    while (query.Step()) {
        auto status = std::make_unique<TStatusValues>();
        CachedInteger(query, 0, status->Status_id);
        CachedInteger(query, 1, status->Pipeline_Id);
        CachedInteger(query, 2, status->Sort);
        status->Phase = PhaseOf(query.ColumnText(3));
        status->Index = int(FStatusesIndexes.size());
        FStatuses[status->StatusUnique()] = status.get();
        FFirstStatuses.try_emplace(status->Pipeline_Id, status->Status_id);
        FStatusesIndexes.push_back(std::move(status));
    }
}

void TAmoStatusChanges::AddVirtual(const TStatusValues &AStatus, int AIndex, qint64 AId, bool ABeforeFirst,
                                   const TStatusValues &ASource)
{
    auto row = std::make_unique<TStatusValues>(ASource);
    row->Index = AIndex;
    row->ID = AId;
    row->Pipeline_Id = AStatus.Pipeline_Id;
    row->Status_id = FStatusesIndexes[std::size_t(AIndex)]->Status_id;
    row->ErrorLikeStatus = 0;
    row->BeforeFirst = ABeforeFirst;
    FVirtualStatuses.push_back(std::move(row));
}

void TAmoStatusChanges::PrepareLoad()
{
    FPrepared = true;
    LoadStatuses();
    TSqliteConnection &db = Db();

    // A creation row for every lead without one: change number 1, in the lead's
    // current status until its first change tells the status it was created in.
    if (TSQLite::IfExists(db, QStringLiteral("Leads"))) {
        const QString head = QStringLiteral(
            "Insert OR REPLACE into StatusChanges (id, responsible_user_id, created_by, element_id, StatusID, "
            "Pipeline_ID, Start, LeadCreation, StatusChangeCount, UndefinedLeadStatus,  BeforeFirstNeeded) Values ");
        QStringList statements;
        QStringList rows;
        {
            // The lead's creation time comes with its row: a sub-select per row makes
            // a statement of ten thousand rows slow to compile.
            TSqliteStatement leads(
                db,
                QStringLiteral("select id, responsible_user_id, created_by, status_id, pipeline_id, created_at "
                               "from Leads where (Select StatusChanges.element_id from StatusChanges  where "
                               "StatusChanges.element_id = Leads.id and StatusChanges.LeadCreation) is null"));
            while (leads.Step()) {
                const QString id = CachedInteger(leads, 0);
                if (id == QLatin1String("null"))
                    continue;
                rows << QLatin1Char('(') + id + QStringLiteral(", ") + CachedInteger(leads, 1) + QStringLiteral(", ") +
                        CachedInteger(leads, 2) + QStringLiteral(", ") + id + QStringLiteral(", ") +
                        CachedInteger(leads, 3) + QStringLiteral(", ") + CachedInteger(leads, 4) +
                        QStringLiteral(", ") + CachedText(leads, 5) + QStringLiteral(" ,'1', '1', '1', '1')");
                if (rows.size() > RowsPerStatement) {
                    statements << head + rows.join(QStringLiteral(", "));
                    rows.clear();
                }
            }
        }
        if (!rows.isEmpty())
            statements << head + rows.join(QStringLiteral(", "));
        for (const QString &statement : statements)
            db.Exec(statement);
    }
    WriteVirtualStatuses();

    // Each lead's latest change so far (max() picks the row the other columns come from).
    TSqliteStatement open(db,
                          QStringLiteral("select ID, element_id, max(StatusChangeCount), "
                                         "strftime('%s', created_at) from StatusChanges group by element_id "
                                         "having max(StatusChangeCount)"));
    while (open.Step()) {
        auto record = std::make_unique<TStatusChng>();
        if (!CachedInteger(open, 1, record->LeadID))
            continue;
        CachedInteger(open, 0, record->ID);
        CachedInteger(open, 2, record->StatusChangeCount);
        qint64 seconds = 0;
        if (CachedInteger(open, 3, seconds))
            record->Date = seconds - PortalTimeShiftSeconds();
        FOpenStatuses[record->LeadID] = std::move(record);
    }
}

void TAmoStatusChanges::BeforeJSONArrToSQL()
{
    // Only before the first page: later pages keep the records this load has built.
    if (!FPrepared)
        PrepareLoad();
}

void TAmoStatusChanges::BeforeItemToSQL(TJsonValue &AItem)
{
    auto *note = AItem.As<TJsonObject>();
    if (!note)
        return;
    qint64 lead = 0;
    const bool hasLead = TcLiteral::TryJsonInteger(note->GetValue(QStringLiteral("element_id")), lead);
    qint64 noteId = 0;
    const bool hasId = TcLiteral::TryJsonInteger(note->GetValue(QStringLiteral("id")), noteId);
    if (hasLead) {
        FPageLeads.insert(lead);
        qint64 count = 0;
        // A note fetched again (the connector asks with a margin) keeps its number.
        if (!hasId || !KnownCount(noteId, lead, count)) {
            qint64 created = 0;
            const bool hasCreated = TcLiteral::TryJsonInteger(note->GetValue(QStringLiteral("created_at")), created);
            auto &record = FOpenStatuses[lead];
            if (record) {
                ++record->StatusChangeCount;
                if (hasCreated) {
                    if (created < record->Date)
                        record->BugChangeCount = true;
                    record->Date = created;
                }
            } else {
                record = std::make_unique<TStatusChng>();
                record->LeadID = lead;
                record->StatusChangeCount = 1;
                record->Date = hasCreated ? created : 0;
            }
            count = record->StatusChangeCount;
            if (hasId)
                FNoteCounts[noteId] = count;
        }
        const int index = note->IndexOf(QStringLiteral("statuschangecount"));
        auto number = std::make_unique<TJsonNumber>(count);
        if (index >= 0)
            note->SetValue(index, std::move(number));
        else
            note->Add(QStringLiteral("statuschangecount"), std::move(number));
    }

    LoadStatuses();
    const TJsonValue *pipelineOld = note->FindValue(QStringLiteral("params.PIPELINE_ID_OLD"));
    const TJsonValue *pipelineNew = note->FindValue(QStringLiteral("params.PIPELINE_ID_NEW"));
    qint64 statusOld = 0;
    qint64 statusNew = 0;
    qint64 pipeline = 0;
    if (!hasId || !hasLead || !pipelineOld || !pipelineNew || pipelineOld->ValueText() != pipelineNew->ValueText() ||
        !TcLiteral::TryInteger(pipelineNew->ValueText(), pipeline) ||
        !TcLiteral::TryJsonInteger(note->FindValue(QStringLiteral("params.STATUS_OLD")), statusOld) ||
        !TcLiteral::TryJsonInteger(note->FindValue(QStringLiteral("params.STATUS_NEW")), statusNew))
        return;
    const TStatusValues *from = Status(UniqueKey(statusOld, pipeline));
    const TStatusValues *to = Status(UniqueKey(statusNew, pipeline));
    if (!from || !to || from->Index + 1 >= to->Index || to->Phase == TCrmStatusPhase::Lost)
        return;
    TStatusValues source;
    source.Responsible_user = IntegerOr0(note->GetValue(QStringLiteral("responsible_user_id")));
    source.Created_by = IntegerOr0(note->GetValue(QStringLiteral("created_by")));
    source.Created_at = UnixText(note->GetValue(QStringLiteral("created_at")));
    source.Start = source.Created_at;
    source.Updated_at = UnixText(note->GetValue(QStringLiteral("updated_at")));
    source.Element_id = lead;
    for (int k = from->Index + 1; k < to->Index; ++k) {
        source.STATUS_OLD = FStatusesIndexes[std::size_t(k - 1)]->Status_id;
        AddVirtual(*to, k, VirtualRowId(noteId, k, false), false, source);
    }
}

bool TAmoStatusChanges::AfterJSONArrToSQL(const TJsonItems &)
{
    // The statuses the page's notes passed over go in with the page, never apart from it.
    WriteVirtualStatuses();
    // Once the whole table is done, only the leads of a page can gain a first change:
    // the update keeps to them and their index instead of reading every row per page.
    QString leads;
    if (FWholeTableUpdated) {
        if (FPageLeads.empty())
            return false;
        QStringList ids;
        ids.reserve(qsizetype(FPageLeads.size()));
        for (const qint64 lead : FPageLeads)
            ids << QString::number(lead);
        leads = QStringLiteral("and StatusChanges.element_id in (") + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    FPageLeads.clear();
    FWholeTableUpdated = true;
    // A creation row takes the old status and pipeline of the lead's first change.
    ExecSQL(
        QStringLiteral(
            "update StatusChanges set  StatusID = (select NextStatusChange.Status_OLD from StatusChanges "
            "NextStatusChange where StatusChanges.UndefinedLeadStatus and NextStatusChange.StatusChangeCount = 2 and "
            "StatusChanges.element_id = NextStatusChange.element_id), Pipeline_ID = (select "
            "NextStatusChange.Pipeline_ID_OLD from StatusChanges NextStatusChange where "
            "StatusChanges.UndefinedLeadStatus "
            "and NextStatusChange.StatusChangeCount = 2 and StatusChanges.element_id = NextStatusChange.element_id), "
            "UndefinedLeadStatus = '0' where StatusChanges.UndefinedLeadStatus and (select NextStatusChange.StatusID "
            "from "
            "StatusChanges NextStatusChange where StatusChanges.UndefinedLeadStatus and "
            "NextStatusChange.StatusChangeCount "
            "= 2 and StatusChanges.element_id = NextStatusChange.element_id) is not null ") +
        leads);
    return false;
}

void TAmoStatusChanges::WriteVirtualStatuses()
{
    if (FVirtualStatuses.empty())
        return;
    const QString head = QStringLiteral(
        "Insert OR REPLACE into StatusChanges (ID, responsible_user_id, created_by, created_at,  updated_at, Start, "
        "element_id, StatusID, Pipeline_ID, STATUS_OLD, PIPELINE_ID_OLD, Skipped, ErrorLikeStatus, BeforeFirst) "
        "Values ");
    const qint64 shift = PortalTimeShiftSeconds();
    QString statement = head;
    bool hasRows = false;
    for (std::size_t i = 0; i < FVirtualStatuses.size(); ++i) {
        const TStatusValues &row = *FVirtualStatuses[i];
        if (hasRows)
            statement += QStringLiteral(", ");
        statement += QLatin1Char('(') + QString::number(row.ID) + QStringLiteral(", ") +
            QString::number(row.Responsible_user) + QStringLiteral(", ") + QString::number(row.Created_by);
        if (row.BeforeFirst)
            statement += QStringLiteral(",  null , null , (select leads.created_at from leads where leads.id =") +
                QString::number(row.Element_id) + QStringLiteral(") ");
        else
            statement += QStringLiteral(", ") + TcDateTimeUnix::DateTimeToSQL(row.Created_at, shift) +
                QStringLiteral(", ") + TcDateTimeUnix::DateTimeToSQL(row.Updated_at, shift) + QStringLiteral(", ") +
                TcDateTimeUnix::DateTimeToSQL(row.Start, shift);
        statement += QStringLiteral(", ") + QString::number(row.Element_id) + QStringLiteral(", ") +
            QString::number(row.Status_id) + QStringLiteral(", ") + QString::number(row.Pipeline_Id) +
            QStringLiteral(", ") + QString::number(row.STATUS_OLD) + QStringLiteral(", ") +
            QString::number(row.Pipeline_Id) + QStringLiteral(", 1,") + QString::number(row.ErrorLikeStatus) +
            (row.BeforeFirst ? QStringLiteral(", 1)") : QStringLiteral(", null)"));
        hasRows = true;
        if (i > 0 && i % RowsPerStatement == 0) {
            ExecSQL(statement);
            statement = head;
            hasRows = false;
        }
    }
    if (hasRows)
        ExecSQL(statement);
    FVirtualStatuses.clear();
}

void TAmoStatusChanges::AddBeforeFirstStatuses()
{
    LoadStatuses();
    {
        TSqliteStatement query(Db(),
                               QStringLiteral("select StatusID, Pipeline_ID, element_id, responsible_user_id, "
                                              "created_by from StatusChanges where BeforeFirstNeeded"));
        while (query.Step()) {
            qint64 statusId = 0;
            qint64 pipeline = 0;
            TStatusValues source;
            if (!CachedInteger(query, 0, statusId) || !CachedInteger(query, 1, pipeline) ||
                !CachedInteger(query, 2, source.Element_id))
                continue;
            CachedInteger(query, 3, source.Responsible_user);
            CachedInteger(query, 4, source.Created_by);
            const auto first = FFirstStatuses.find(pipeline);
            if (first == FFirstStatuses.end() || first->second == statusId)
                continue;
            const TStatusValues *current = Status(statusId);
            const TStatusValues *start = Status(first->second);
            if (!current || !start || start->Index + 1 >= current->Index || current->Phase == TCrmStatusPhase::Lost)
                continue;
            for (int k = start->Index; k < current->Index; ++k) {
                if (FStatusesIndexes[std::size_t(k)]->Status_id == statusId)
                    break;
                // Nothing comes before a pipeline's first status (the list's previous entry is another pipeline's).
                source.STATUS_OLD = k == start->Index ? 0 : FStatusesIndexes[std::size_t(k - 1)]->Status_id;
                AddVirtual(*current, k, VirtualRowId(source.Element_id, k, true), true, source);
            }
        }
    }
    WriteVirtualStatuses();
    ExecSQL(QStringLiteral("update StatusChanges set BeforeFirstNeeded = 0 where BeforeFirstNeeded"));
}

void TAmoStatusChanges::RenumberStatusChanges()
{
    std::vector<qint64> leads;
    for (const auto &[lead, record] : FOpenStatuses)
        if (record->BugChangeCount)
            leads.push_back(lead);
    if (leads.empty())
        return;
    std::sort(leads.begin(), leads.end());
    TSqliteConnection &db = Db();
    TSqliteStatement update(db, QStringLiteral("update StatusChanges set StatusChangecount = ?1 where ID = ?2"));
    // After renumbering, the creation row takes its status from the change that is now the first.
    TSqliteStatement creation(
        db,
        QStringLiteral("update StatusChanges set StatusID = (select n.STATUS_OLD from StatusChanges n where "
                       "n.element_id = ?1 and n.StatusChangeCount = 2), Pipeline_ID = (select n.PIPELINE_ID_OLD "
                       "from StatusChanges n where n.element_id = ?1 and n.StatusChangeCount = 2), "
                       "UndefinedLeadStatus = 0 where LeadCreation and element_id = ?1 and (select n.StatusID "
                       "from StatusChanges n where n.element_id = ?1 and n.StatusChangeCount = 2) is not null"));
    for (const qint64 lead : leads) {
        std::vector<std::pair<qint64, qint64>> changes;
        {
            TSqliteStatement rows(db,
                                  QStringLiteral("select ID, StatusChangecount from StatusChanges where  skipped "
                                                 "is null and element_id = ?1 order by Created_at, ID"));
            rows.BindInt64(1, lead);
            qint64 number = 0;
            while (rows.Step()) {
                ++number;
                qint64 id = 0;
                qint64 count = 0;
                if (!CachedInteger(rows, 0, id))
                    continue;
                if (!CachedInteger(rows, 1, count) || count != number)
                    changes.emplace_back(id, number);
            }
        }
        for (const auto &[id, number] : changes) {
            update.BindInt64(1, number);
            update.BindInt64(2, id);
            update.Execute();
        }
        creation.BindInt64(1, lead);
        creation.Execute();
    }
}

void TAmoStatusChanges::AfterLoad()
{
    TSQLiteWriteTransaction transaction(Db());
    TamoTableStandard::AfterLoad();
    // A load without pages still gives new leads their creation rows.
    if (!FPrepared)
        PrepareLoad();
    // Renumbered first, so the statuses before the first one start from the right creation status.
    RenumberStatusChanges();
    AddBeforeFirstStatuses();
    transaction.Commit();
}
