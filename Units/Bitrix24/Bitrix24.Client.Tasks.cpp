/*
 * Fills three cache tables from the portal, starting from rows the cache already has. Kanban
 * stages are asked one group at a time, and a group that fails is passed over. Comments and
 * elapsed-time records share one path: the public loaders pick the kind with a flag,
 * LoadTaskDetails selects the task ids, and LoadTaskDetailBatch turns up to fifty of them into one
 * batch request and writes the reply. Two date cuts keep the requests small: one for the whole
 * table chooses the tasks, one per task limits its records.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"

#include <optional>

// What the cached tasks lead to: the kanban stages of group tasks, the comments of
// tasks and their elapsed-time records, each asked only from the newest one cached.

namespace {

// Each task becomes one command of a batch call, and Bitrix24 takes at most 50 commands in a call.
constexpr int TasksPerBatch = 50;
constexpr double UnixDateDelta = 25569; // 1970-01-01

// Sets the transport's flag for the scope: an error reply then returns False.
struct TIgnoreErrors
{
    // The destructor sets the flag to false and does not restore an earlier value, so two of these
    // scopes on one transport must not nest.
    explicit TIgnoreErrors(TBitrix24Api &AApi) : Api(AApi) { Api.SetIsIgnoreError(true); }
    ~TIgnoreErrors() { Api.SetIsIgnoreError(false); }
    TBitrix24Api &Api;
};

// Gives the text of a scalar member. A missing member, a null, an object or an array all give an
// empty string, so callers need no check of their own.
QString TextOrEmpty(const TJsonObject &AObject, const char *AName)
{
    const TJsonValue *v = AObject.GetValue(QLatin1String(AName));
    return v && !v->As<TJsonNull>() && !v->As<TJsonObject>() && !v->As<TJsonArray>() ? v->ValueText() : QString();
}

} // namespace

// A group is asked when one of its tasks has a stage without a row in Statuses under StageId +
// 1000000: stage 7 is looked up as 1000007. One such task is enough, and "group by" names each
// group once.
void TB24Client::LoadTaskKanbanStatuses()
{
    TSqliteConnection &db = CacheDatabase();
    db.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS \"TaskKanbanStatuses\" (\"ID\"\tINTEGER, \"TITLE\" TEXT, "
                           "\"SORT\" INTEGER, \"COLOR\" TEXT, \"ENTITY_ID\" INTEGER, \tPRIMARY KEY(\"ID\"));"));
    StatusStep(QStringLiteral("Loading task kanban statuses"), 0, 0);
    QList<qint64> groups;
    {
        // The ids are collected first and the select ends with this block, so it is not open
        // during the requests and writes that follow.
        TSqliteStatement query(db,
                               QStringLiteral("select groupId from Tasks where StageId > 0 and (select Stat.ID "
                                              "from Statuses Stat where  Stat.ID = (Tasks.StageId + 1000000) "
                                              "limit 1) is null group by groupId"));
        while (query.Step())
            groups << query.ColumnInt64(0);
    }
    // Stays in force until the method returns, so a refused group comes back as False and reaches
    // the warning below instead of ending the loop.
    const TIgnoreErrors ignore(*FApi);
    TSqliteStatement insert(db,
                            QStringLiteral("INSERT OR REPLACE INTO TaskKanbanStatuses(ID, TITLE, Entity_ID, Sort, "
                                           "Color) VALUES(?1, ?2, ?3, ?4, ?5)"));
    for (const qint64 group : groups) {
        CheckCancelled();
        const TJsonValue *json = nullptr;
        const bool ok =
            FApi->CallRequest(QStringLiteral("task.stages.get"), QStringLiteral("entityid=%1").arg(group), json);
        const TJsonValue *result = ok && json ? json->FindValue(QStringLiteral("result")) : nullptr;
        // One group's failure leaves the other groups their stages.
        if (!result) {
            AppLog().Warn(
                QStringLiteral("task.stages.get failed for the group %1: its stages were skipped").arg(group));
            continue;
        }
        // The stages come as an object's members. A result of another kind, such as an empty
        // array, has nothing to write.
        const TJsonObject *stages = result->As<TJsonObject>();
        if (!stages)
            continue;
        // One transaction per group: a cancel heard before the next group leaves the stages of the
        // earlier groups committed.
        TSQLiteWriteTransaction transaction(db);
        for (const TJsonPair &pair : *stages) {
            const TJsonObject *stage = pair.Value->As<TJsonObject>();
            if (!stage || stage->IsEmpty())
                continue;
            bool isInteger = false;
            // An absent ID reads as empty text, which fails the conversion like any other
            // non-number, so that stage is left out.
            const qint64 id = TextOrEmpty(*stage, "ID").toLongLong(&isInteger);
            if (!isInteger)
                continue;
            const QString color = TextOrEmpty(*stage, "COLOR");
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insert.Reset();
            // Bound as text, yet stored as a number: the column's INTEGER affinity converts it.
            insert.BindText(1, QString::number(id));
            insert.BindText(2, TextOrEmpty(*stage, "TITLE"));
            insert.BindInt64(3, group);
            insert.BindText(4, TextOrEmpty(*stage, "SORT"));
            // "FF0000" is stored as "#FF0000"; a stage without a color keeps an empty text, not a
            // lone "#".
            insert.BindText(5, color.isEmpty() ? QString() : QLatin1Char('#') + color);
            insert.Execute();
        }
        transaction.Commit();
    }
}

void TB24Client::LoadTaskComments()
{
    LoadTaskDetails(false);
}

void TB24Client::LoadTaskElapsed()
{
    LoadTaskDetails(true);
}

// The select compares a task's changedDate with the newest record of the whole detail table, not
// of that task. If the newest cached comment is from 15:00, a task last changed at 14:00 is not
// asked. While the detail table is empty, each task with comments or logged time is asked. The
// table itself must exist even then, because the select names it.
void TB24Client::LoadTaskDetails(bool AElapsed)
{
    // Must come first: the select below takes its ids, counters and dates from this table.
    LoadTables({QStringLiteral("Tasks")});
    QList<qint64> ids;
    {
        // Every open task is asked for its elapsed time on each run.
        TSqliteStatement query(
            CacheDatabase(),
            AElapsed ? QStringLiteral("select ID, commentsCount from Tasks where timeSpentInLogs > 0 and (((select "
                                      "Max(TaskElapsed.CREATED_DATE) from TaskElapsed) is null)  or (changedDate > "
                                      "(select Max(TaskElapsed.CREATED_DATE) from TaskElapsed))) or (closedDate is "
                                      "null)")
                     : QStringLiteral("select ID, commentsCount from Tasks where commentsCount > 0 and (((select "
                                      "Max(TaskComments.POST_DATE) from TaskComments) is null)  or (changedDate > "
                                      "(select Max(TaskComments.POST_DATE) from TaskComments)))"));
        while (query.Step())
            ids << query.ColumnInt64(0);
    }
    const QString text = TzkSysUtils::TranslateText(AElapsed ? QStringLiteral("Loading tasks time elapsed")
                                                             : QStringLiteral("Loading tasks comments"));
    StatusStep(text, 0, 0);
    int count = 0;
    // 120 tasks make batches of 50, 50 and 20. A batch that fails adds 0 to the count and the loop
    // goes on with the next.
    for (qsizetype from = 0; from < ids.size(); from += TasksPerBatch) {
        CheckCancelled();
        const QList<qint64> batch = ids.mid(from, TasksPerBatch);
        count += LoadTaskDetailBatch(batch, AElapsed);
        // Only a full batch updates the progress text, so a short last one ends without a new
        // message.
        if (batch.size() == TasksPerBatch)
            StatusStep(QStringLiteral("%1(%2)").arg(text).arg(count), 0, 0);
    }
}

// Builds one command per task, keyed by the task id, so that the reply's members tell which task
// their records belong to. Returns 0 when the call fails or the reply has no result object.
int TB24Client::LoadTaskDetailBatch(const QList<qint64> &ATaskIds, bool AElapsed)
{
    TSqliteConnection &db = CacheDatabase();
    const QString table = AElapsed ? QStringLiteral("TaskElapsed") : QStringLiteral("TaskComments");
    const QString dateColumn = AElapsed ? QStringLiteral("CREATED_DATE") : QStringLiteral("POST_DATE");
    const bool cached = TConnectionHelper::IfExists(db, table);
    // Prepared only when the table exists, since SQLite cannot prepare a select on a missing one.
    // Without it each task is asked from date zero.
    std::optional<TSqliteStatement> newest;
    if (cached)
        newest.emplace(
            db, QStringLiteral("select strftime('%s', max(%1)) from %2 where TASK_ID=?1").arg(dateColumn, table));
    TJsonObject body;
    // body owns the command object; cmd is only a reference used to fill it.
    TJsonObject &cmd = body.Add(QStringLiteral("cmd"), std::make_unique<TJsonObject>());
    for (const qint64 id : ATaskIds) {
        // Zero is the start of the TDateTime scale, 1899-12-30, so a task with no cached record is
        // asked for all of them.
        TDateTime last = 0;
        if (newest) {
            newest->Reset();
            newest->BindInt64(1, id);
            if (newest->Step() && !newest->IsNull(0)) {
                // Stored in the portal's time; the filter speaks UTC.
                last = UnixDateDelta + double(newest->ColumnText(0).toLongLong()) / SecsPerDay;
                // With an offset of 3, a newest record at 15:00:00 gives 12:00:00 UTC, less a
                // second 11:59:59. The filter is a strict ">", so the step back keeps other
                // records of that same second from being missed; the newest one is asked for
                // again.
                last = IncHour(last, -FTimeZoneHoursOffset) - 1.0 / SecsPerDay;
            }
        }
        const QString params = AElapsed ? QStringLiteral("TASKID=%1&ORDER[ID]=asc&FILTER[>CREATED_DATE]=%2")
                                        : QStringLiteral("TASKID=%1&ORDER[ID]=asc&FILTER[>POST_DATE]=%2");
        cmd.Add(QString::number(id),
                std::make_unique<TJsonString>(QStringLiteral("%1?%2").arg(
                    AElapsed ? QStringLiteral("task.elapseditem.getlist") : QStringLiteral("task.commentitem.getlist"),
                    params.arg(QString::number(id), DateToISO8601(last)))));
    }
    // Ends the read on the table before the request and the write transaction.
    newest.reset();
    const TJsonValue *json = nullptr;
    if (!FApi->CallBatch(body.ToJson(), json))
        return 0;
    // The batch reply nests its answers: the inner "result" holds one member per command.
    const TJsonValue *resultValue = json ? json->FindValue(QStringLiteral("result.result")) : nullptr;
    const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
    if (!result)
        return 0;
    int written = 0;
    // The records of the whole batch are committed together.
    TSQLiteWriteTransaction transaction(db);
    for (const TJsonPair &member : *result) {
        const TJsonArray *entries = member.Value->As<TJsonArray>();
        if (!entries)
            continue;
        for (const auto &entry : *entries) {
            if (!entry->As<TJsonObject>())
                continue;
            // Elapsed-time records are written as they came; only comments need the task id added.
            if (AElapsed) {
                written += InsertJson<TB24TaskElapsed>(table, entry.get()) ? 1 : 0;
                continue;
            }
            // The comment's task is the command's key.
            std::unique_ptr<TJsonValue> copy = entry->Clone();
            // The next run looks for this task's newest POST_DATE by TASK_ID, so a row without it
            // would not be found. The id goes into a copy, which leaves the reply as it was.
            copy->As<TJsonObject>()->Add(QStringLiteral("TASK_ID"), std::make_unique<TJsonString>(member.Name));
            written += InsertJson<TB24TaskComment>(table, copy.get()) ? 1 : 0;
        }
    }
    transaction.Commit();
    return written;
}
