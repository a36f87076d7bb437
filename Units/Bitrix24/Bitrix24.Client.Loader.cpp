/*
 * Brings the rows of the portal's models into the cache tables, either page by page or in batches
 * that continue from the newest cached value. The incremental path settles the table layout first,
 * then the start value, then tries a load by ID ranges if the table is empty, and otherwise reads
 * batches. In a batch load the last record of a reply supplies the filter of the next one, so
 * writing rows and moving the cursor happen in the same callback. Cached dates are in the portal's
 * time while filters are UTC text, and the start value is converted between the two. The batch row
 * budget is shared through TBitrix24Api and adjusted on each reply.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOnlineClock.h"

#include <QDateTime>

// The incremental table loader: a whole small table page by page, or a big one in
// batches from the newest value the cache holds on.

namespace {

// After more than 180000 ms of reading, which is 3 minutes, an incremental load rests for 30000
// ms.
constexpr qint64 LongLoadMs = 180000;
constexpr int LongLoadPauseMs = 30000;
constexpr double UnixDateDelta = 25569; // 1970-01-01

// "%s" of the parameter text becomes AValue (the filter texts carry at most one).
QString FormatParams(const QString &AParams, const QString &AValue)
{
    // "filter[>ID]=%s" with the value 42 gives "filter[>ID]=42". Replacing by position leaves
    // other percent signs alone, and a text without the marker comes back unchanged.
    QString text = AParams;
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at >= 0)
        text.replace(at, 2, AValue);
    return text;
}

bool IsOneOf(TB24ModelClass AClass, std::initializer_list<TB24ModelClass> AClasses)
{
    for (const TB24ModelClass c : AClasses)
        if (c == AClass)
            return true;
    return false;
}

bool MaxSpeed()
{
    return Settings && Settings->MaxSpeedCRM();
}

} // namespace

// --- Dates of the filters

QString TB24Client::DateToISO8601(TDateTime ADate)
{
    // The trailing Z declares UTC, but nothing is converted here, so ADate must already be UTC. 5
    // March 2024, 07:08:09 becomes 2024-03-05T07:08:09.000Z.
    int y, m, d, h, n, s, ms;
    DecodeDateTime(ADate, y, m, d, h, n, s, ms);
    return QString::asprintf("%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ", y, m, d, h, n, s, ms);
}

// Accepts a text with any offset and returns UTC: 2024-03-05T10:00:00+03:00 gives 07:00 of that
// day. A text without an offset is read as local time of this machine. On failure ADate keeps its
// value.
bool TB24Client::TryISO8601ToDate(const QString &AText, TDateTime &ADate)
{
    QDateTime moment = QDateTime::fromString(AText.trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid())
        return false;
    moment = moment.toUTC();
    ADate = FromQDate(moment.date()) + FromQTime(moment.time());
    return true;
}

// --- The batch row budget

int TB24Client::AdaptBatchRowBudget(int ABudget, int AProcessedRows, bool AIsTask, int ALastExecutionMs,
                                    double ADuration, bool AMaxSpeed)
{
    // Until 400 rows are in, the budget is fixed whatever ABudget says, so each load starts with
    // small batches and little is lost on a slow portal.
    if (AProcessedRows < 400)
        return AIsTask ? 50 : 100;
    int budget = ABudget;
    // Each step can feed the next: 1500 becomes 500, 300, 100 and finally 50 in one pass. The
    // pairs must stay in descending order for that. A budget that is not on this ladder passes
    // through unchanged.
    if (ALastExecutionMs > 5000) {
        // One after the other: a slow portal falls to the smallest budget at once.
        for (const auto &[from, to] : {std::pair{2500, 1500}, {1500, 500}, {500, 300}, {300, 100}, {100, 50}})
            if (budget == from)
                budget = to;
    }
    // This test is independent of the one above, so both can apply: 500 with a last execution of
    // 6000 ms falls to 50, and a duration of 2.0 then lifts it to 100. Without AMaxSpeed the steps
    // up end at 500.
    if (ADuration < 3.0) {
        // One step up at most.
        if (AMaxSpeed && budget == 1500)
            budget = 2500;
        else if (AMaxSpeed && budget == 500)
            budget = 1500;
        else if (budget == 300)
            budget = 500;
        else if (budget == 100)
            budget = 300;
        else if (budget == 50)
            budget = 100;
    }
    return budget;
}

// --- Plain tables

bool TB24Client::DoLoadDataByModel(TB24ModelClass AClass)
{
    // Each page is written as it arrives, so pages read before a failure stay in the table. The
    // callback ends the list by returning false.
    SetCurrentModel(AClass);
    const TDescriptionModel d = B24Description(AClass);
    const QString text = TzkSysUtils::TranslateText(d.FStatusText);
    StatusStep(text, 0, 0);
    QString params = d.FUrlParams;
    QStringList fields;
    if (d.FGenerateSelectStartIndex >= 0 && SelectFieldsOf(AClass, fields))
        params += QLatin1Char('&') + SelectParams(fields, d.FGenerateSelectStartIndex);
    int rows = 0;
    // Keeps two failures apart after the call: a page that came without "result" and a call that
    // failed by itself.
    bool noResult = false;
    const bool ok = FApi->CallRequest(d.FApiMethod, params, [&](TRequestResult &AResult) {
        const TJsonObject *page = AResult.Json ? AResult.Json->As<TJsonObject>() : nullptr;
        const TJsonValue *result = page ? page->GetValue(QStringLiteral("result")) : nullptr;
        if (!result) {
            noResult = true;
            return false;
        }
        rows += WriteListRows(AClass, d.FTableName, result);
        StatusStep(QStringLiteral("%1(%2/%3)").arg(text).arg(rows).arg(AResult.Total), 0, 0);
        // Asks for the following page. Other states stay as they are, so the list ends with its
        // last page.
        if (AResult.State == TRequestState::MoreData)
            AResult.State = TRequestState::DoNext;
        return true;
    });
    if (ok)
        return true;
    // Cancellation is checked first, so that a load the user stopped is not reported as a failed
    // request.
    CheckCancelled();
    // The page the list ended on is the load's error.
    if (noResult)
        throw EBitrix24ApiException(QString(), GlobalStrings.InvalidResponseData, d.FApiMethod);
    throw FApi->LastCallError(d.FApiMethod);
}

// --- Incremental tables

bool TB24Client::DoLoadBachDataByModel(TB24ModelClass AClass)
{
    // Returns true once the table is loaded, by ID ranges or by batches, and reports failures as
    // exceptions. The description must name both a parameter text, from which each request is
    // built, and a filter field, from which the next filter value is read.
    SetCurrentModel(AClass);
    const TDescriptionModel d = B24Description(AClass);
    if (d.FFormatParams.isEmpty())
        throw EAssertionFailed(
            QStringLiteral("LDesc.FormatParams must be filled in UpdateFilterAttribute func of model."));
    if (d.FFilterFieldName.isEmpty())
        throw EAssertionFailed(
            QStringLiteral("LDesc.FilterFieldName must be filled in UpdateFilterAttribute func of model."));
    const QString text = TzkSysUtils::TranslateText(d.FStatusText);
    StatusStep(text, 0, 0);

    const bool userFieldModel = IsOneOf(AClass,
                                        {B24ModelClass<TB24DealUserField>(), B24ModelClass<TB24LeadUserField>(),
                                         B24ModelClass<TB24ContactUserField>(), B24ModelClass<TB24CompanyUserField>()});
    const bool bigEntity = IsOneOf(AClass,
                                   {B24ModelClass<TB24Deal>(), B24ModelClass<TB24Lead>(), B24ModelClass<TB24Contact>(),
                                    B24ModelClass<TB24Company>(), B24ModelClass<TB24Quote>()});
    const bool task = AClass == B24ModelClass<TB24Task>();
    const bool events = IsOneOf(AClass, {B24ModelClass<TEventsDeals>(), B24ModelClass<TEventsLeads>()});
    const bool byId = IsOneOf(AClass, {B24ModelClass<TB24Product>(), B24ModelClass<TB24ProductUserField>()});
    // Must come before the last value and the row count are read. An emptied table goes through
    // the first load again, whereas leftovers of a broken load would supply a start value that
    // skips missing rows.
    if (userFieldModel || bigEntity)
        ClearUnfinishedTable(d.FTableName);

    TLastValue last;
    // The table's columns depend on the user fields of the portal, so the layout is synchronised
    // before a start value is chosen. The rebuilt flag decides whether the cached rows can still
    // supply one.
    if (d.IsNeedFillUserFields()) {
        const TDescriptionModel fields = TDescriptionModel::ParseModelFromClass(d.FUF_ModelClass);
        bool rebuilt = false;
        SyncUserFieldTable(fields.FTableName, d.FTableName, d.FUF_ID_Name, d.FFilterFieldName, rebuilt, true);
        if (rebuilt) {
            // A new layout holds no rows: all of them again, from the source's start.
            last.ID = 0;
            last.Date = Params()->LastUpdate;
        } else {
            last = GetLastLoadedValue(d.FTableName, d.FFilterFieldName);
        }
    } else {
        last = GetLastLoadedValue(d.FTableName, d.FFilterFieldName);
        // Calls step back two hours: with a newest value of 14:00 the filter starts at 12:00, and
        // calls within that span are requested again.
        if (d.FTableName == QLatin1String("Calls"))
            last.Date = IncMinute(last.Date, -120);
    }
    // The filter value, and the newest date the replies of this run brought.
    QString lastText = DateToISO8601(last.Date);
    TDateTime lastDate = 0;

    // An empty table: the first loads by id ranges (where they do not load it, the
    // incremental load below does).
    if (!d.FApiMethod.isEmpty() && TConnectionHelper::RowCount(CacheDatabase(), d.FTableName) == 0) {
        if (MaxSpeed() && userFieldModel) {
            FTotal = FProgress = 0;
            if (DoFastLoadByIDsUserFields(AClass))
                return true;
        } else {
            // Big entities need the speed setting for their load by ID ranges, while tasks try
            // theirs regardless of it.
            if (MaxSpeed() && bigEntity) {
                FTotal = FProgress = 0;
                if (LoadFastPrev4(AClass))
                    return true;
            } else if (task) {
                FTotal = FProgress = 0;
                if (LoadFastPrev2(AClass)) {
                    // The task rows are already stored here, so a failure to load the stages is
                    // logged and the load still counts as done.
                    try {
                        LoadTaskStages();
                    } catch (const std::exception &e) {
                        AppLog().ExceptionHandlerWarn(this, e, QStringLiteral("LoadTaskStages"));
                    }
                    return true;
                }
            }
        }
    }

    QString params = d.FFormatParams;
    QStringList fields;
    if (d.FGenerateSelectStartIndex >= 0 && SelectFieldsOf(AClass, fields))
        params += QLatin1Char('&') + SelectParams(fields, d.FGenerateSelectStartIndex);
    int processed = 0;
    int total = 0;
    if (events)
        FIsProf = true;
    // Products and their user fields advance by ID, so a number takes the place of the date text
    // in the filter.
    if (AClass == B24ModelClass<TB24Product>()) {
        lastText = QString::number(last.ID);
    } else if (AClass == B24ModelClass<TB24ProductUserField>()) {
        params.replace(QLatin1String("UF_*"), QLatin1String("PROPERTY_*"));
        lastText = QString::number(last.ID);
    }
    // This model sends no batch request, and it is the one case that returns false.
    if (AClass == B24ModelClass<TB24Category>())
        return false;

    qint64 startTick = OnlineClock().MonotonicMs();
    // The filter and offset the pass that is being read was sent with.
    QString passText = lastText;
    int passStart = 0;
    // Runs for each batch reply: it updates the progress figures and the row budget, writes the
    // rows, then derives the next filter and offset from the last record. The writing comes first
    // because the offset needs the number of rows written.
    const auto onReply = [&](const TJsonValue *AJson, QString &ANextParams, int &ANextStart, bool &AStop) {
        CheckCancelled();
        const TJsonValue *totals = AJson->FindValue(QStringLiteral("result.result_total"));
        // The total is kept from the first reply that reports one. Later requests filter from a
        // newer value, so their totals would cover just the remaining records.
        if (const TJsonObject *o = totals ? totals->As<TJsonObject>() : nullptr; total == 0 && o && !o->IsEmpty())
            total = int(TJSONValueHelper::AsInt64(o->Pair(0).Value.get()));
        FProcessInfo.TotalRows = total;
        // A reply without a duration counts as 0 seconds, which the budget calculation treats as
        // fast.
        const TJsonValue *duration = AJson->FindValue(QStringLiteral("time.duration"));
        FProcessInfo.Duration = duration ? float(TJSONValueHelper::AsDouble(duration)) : 0.0f;
        // The row count passed here does not yet include this reply. With 200 rows per reply the
        // counts are 0, 200 and 400, so the third reply is the first to move the budget off its
        // starting value.
        TBitrix24Api::BatchRowBudget() =
            AdaptBatchRowBudget(TBitrix24Api::BatchRowBudget(), processed, task, FApi->LastExecutionTime(),
                                FProcessInfo.Duration, MaxSpeed());
        const TJsonValue *resultValue = AJson->FindValue(QStringLiteral("result.result"));
        const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
        if (!result)
            return;
        const int rows = d.IsNeedFillUserFields()
            ? WriteUserFieldRows(d.FTableName, d.FUF_ID_Name, d.FFilterFieldName, *result)
            : WriteBatchRows(AClass, d.FTableName, *result);
        processed += rows;
        StatusStep(QStringLiteral("%1(%2/%3)").arg(text).arg(processed).arg(total), 0, 0);
        FProcessInfo.ProcessCount = rows;
        // Consecutive passes overlap, so some records are counted twice and the count may exceed
        // the total. Twice the total is the limit that ends a load which keeps rereading: with a
        // total of 1000 it stops from 2001 rows on.
        AStop = processed > 2 * total;
        if (result->IsEmpty())
            return;
        // The cursor comes from the last record of the last command, so the request texts must
        // sort ascending by the filter field. Tasks and events wrap their records in an inner
        // array, other models deliver the array directly.
        const TJsonValue *lastCommand = result->Pair(result->Count() - 1).Value.get();
        const TJsonValue *records = task ? lastCommand->FindValue(QStringLiteral("tasks"))
            : events                     ? lastCommand->FindValue(QStringLiteral("items"))
                                         : lastCommand;
        const TJsonArray *array = records ? records->As<TJsonArray>() : nullptr;
        if (array && !array->IsEmpty()) {
            QString value = TJSONValueHelper::GetS(&array->At(array->Count() - 1), d.FFilterFieldName);
            if (!byId) {
                TDateTime date = 0;
                if (!TryISO8601ToDate(value, date))
                    throw EConvertError(
                        QStringLiteral("\"%1\" of %2 is no date").arg(value.left(40), d.FFilterFieldName));
                // The step back of an hour applies when the date has moved forward. If a pass ends
                // at 12:00:00, the next starts from 11:00:00; should that one end at 12:00:00 too,
                // the filter becomes 11:59:59. Stepping back an hour again would repeat the same
                // pass. The single second keeps records that share the last moment within the
                // filter.
                if (Settings && Settings->MinusHourUpdateB24() && date > lastDate) {
                    lastDate = date;
                    date = IncMinute(date, -60);
                } else {
                    lastDate = date;
                    date -= 1.0 / SecsPerDay;
                }
                value = DateToISO8601(date);
            }
            // A pass that ends on the value it began with (more records share one
            // moment than a pass reads) reads on within that value.
            ANextStart = value == passText ? passStart + rows : 0;
            // Keeping both lets the offset grow while the value stands still: passes of 500 rows
            // on one value start at 0, 500 and 1000. A new value puts it back to 0.
            passText = value;
            passStart = ANextStart;
            // The template keeps its marker, so each pass fills in its own value.
            ANextParams = FormatParams(params, value);
        }
        // The clock restarts after the pause, so the waiting time does not count towards the next
        // three minutes. The cancel test is handed to the wait and repeated after it, before
        // another request goes out.
        if (OnlineClock().MonotonicMs() - startTick > LongLoadMs) {
            StatusStep(TzkSysUtils::TranslateText(QStringLiteral("30 second timeout, wait please")), FProgress, FTotal);
            startTick = OnlineClock().MonotonicMs();
            OnlineClock().Wait(LongLoadPauseMs, [this] { return IsCancelled(); });
            CheckCancelled();
            startTick = OnlineClock().MonotonicMs();
        }
    };
    const bool ok = FApi->BatchList(d.FApiMethod, FormatParams(params, lastText), TPassProc(onReply));
    if (!ok) {
        CheckCancelled();
        // The batch the list ended on is the load's error.
        throw FApi->LastCallError(d.FApiMethod);
    }
    // The stages follow once the rows are in. Unlike after the load by ID ranges, an error here
    // reaches the caller.
    if (task)
        LoadTaskStages();
    return true;
}

// Finds where the next load continues: an ID for "Products", a UTC date for other tables. The date
// is not earlier than the LastUpdate parameter, which also serves when the table is missing or
// empty.
TB24Client::TLastValue TB24Client::GetLastLoadedValue(const QString &ATable, const QString &AField)
{
    TLastValue last;
    TSqliteConnection &db = CacheDatabase();
    if (TConnectionHelper::IfExists(db, ATable)) {
        // Products return before the date handling, so LastUpdate does not apply to them. An empty
        // table gives NULL as its maximum, and the ID then keeps its initial value.
        if (ATable == QLatin1String("Products")) {
            TSqliteStatement query(db, QStringLiteral("select  max(ID) as ID from Products"));
            if (query.Step()) {
                for (int i = 0; i < query.ColumnCount(); ++i)
                    if (query.ColumnName(i).compare(AField, Qt::CaseInsensitive) == 0 && !query.IsNull(i))
                        last.ID = query.ColumnInt64(i);
            }
            return last;
        }
        const QString field = TSQLite::SQLiteName(AField);
        // The newest date is read as Unix seconds. Divided by the seconds of a day and added to
        // the day number of 1970-01-01, it becomes a TDateTime: 86400 gives 25570, one day later.
        // An empty table yields a row with NULL, which the check below skips.
        TSqliteStatement query(db,
                               QStringLiteral("select strftime('%s', max(%1)) as %1 from %2 order by %1 asc")
                                   .arg(field, TSQLite::SQLiteName(ATable)));
        if (query.Step() && !query.IsNull(0)) {
            // Stored in the portal's time; the filters speak UTC.
            last.Date = UnixDateDelta + double(query.ColumnInt64(0)) / SecsPerDay;
            // With a portal offset of 3, a stored 15:00:00 becomes 12:00:00 UTC, and the second
            // taken off next makes it 11:59:59. Records sharing the newest second are thus
            // requested again instead of being missed.
            last.Date = IncHour(last.Date, -FTimeZoneHoursOffset);
            last.Date -= 1.0 / SecsPerDay;
        }
    }
    if (Params()->LastUpdate > last.Date)
        last.Date = Params()->LastUpdate;
    return last;
}

// A table T counts as unfinished when the System table holds the key T.Began but not T.Finish.
// Without a System table there is nothing to judge by, and the rows stay.
void TB24Client::ClearUnfinishedTable(const QString &ATable)
{
    TSqliteConnection &db = CacheDatabase();
    if (!TConnectionHelper::IfExists(db, SystemTable))
        return;
    const auto has = [&db](const QString &AKey) {
        TSqliteStatement query(db, QStringLiteral("Select Key from System where Key = ?1"));
        query.BindText(1, AKey);
        return query.Step();
    };
    if (has(ATable + QStringLiteral(".Began")) && !has(ATable + QStringLiteral(".Finish")))
        TConnectionHelper::ClearTable(db, ATable);
}

// --- Row writers

void TB24Client::AddTaskCrmBinding(TJsonObject &ATask)
{
    // Derives the entity type and ID from the first binding of a task: D_15 gives Deal and 15,
    // CO_7 gives Company and 7. A task without a binding gets neither field.
    const TJsonValue *binding = ATask.FindValue(QStringLiteral("ufCrmTask[0]"));
    if (!binding)
        return;
    const QString s = binding->ValueText();
    QString type, id;
    if (s.size() > 2) {
        if (s.startsWith(QLatin1String("D_")))
            type = QStringLiteral("Deal");
        else if (s.startsWith(QLatin1String("L_")))
            type = QStringLiteral("Lead");
        else if (s.startsWith(QLatin1String("CO")))
            type = QStringLiteral("Company");
        else if (s.startsWith(QLatin1String("C_")))
            type = QStringLiteral("Contact");
        // The company prefix is three characters long with its underscore, the others two. An
        // unknown prefix such as X_9 still yields the ID 9, with an empty type.
        id = s.mid(s.startsWith(QLatin1String("CO")) ? 3 : 2);
    }
    // A binding of two characters or fewer has no room for an ID, so it gets an empty type and no
    // ID field.
    ATask.Add(QStringLiteral("CRM_ENTITY_TYPE"), std::make_unique<TJsonString>(type));
    if (s.size() > 2)
        ATask.Add(QStringLiteral("CRM_ENTITY_ID"), std::make_unique<TJsonString>(id));
}

// Gathers the records of all commands of a batch into one list and saves them in a single call.
// The result counts the records handed over, including ones the table may already hold, and the
// caller uses it for progress and offsets.
int TB24Client::WriteBatchRows(TB24ModelClass AClass, const QString &ATable, const TJsonObject &AResult)
{
    const bool task = AClass == B24ModelClass<TB24Task>();
    const bool events = IsOneOf(AClass, {B24ModelClass<TEventsDeals>(), B24ModelClass<TEventsLeads>()});
    // Holds plain pointers into the reply or into the copies below, so both must live until the
    // save has finished.
    TJsonList list;
    // The reply stays as it came; the task bindings go to copies.
    std::vector<std::unique_ptr<TJsonValue>> copies;
    for (const TJsonPair &member : AResult) {
        if (const TJsonArray *array = member.Value->As<TJsonArray>()) {
            for (const auto &element : *array)
                if (const TJsonObject *object = element->As<TJsonObject>())
                    list.push_back(object);
            continue;
        }
        if (!task && !events)
            continue;
        const TJsonValue *inner = member.Value->FindValue(task ? QStringLiteral("tasks") : QStringLiteral("items"));
        const TJsonArray *array = inner ? inner->As<TJsonArray>() : nullptr;
        if (!array)
            continue;
        for (const auto &element : *array) {
            if (!element->As<TJsonObject>())
                continue;
            // A growing vector moves the owning pointers but not the objects, so the addresses
            // already in the list stay valid.
            copies.push_back(element->Clone());
            TJsonObject *object = copies.back()->As<TJsonObject>();
            AddTaskCrmBinding(*object);
            list.push_back(object);
        }
    }
    TSQLite::SaveAll(AClass->Class->Model, CacheDatabase(), ATable, list, LoadContext());
    return int(list.size());
}

// The rows may come as an array or as an object whose member values are the rows. Any other result
// writes nothing and returns 0.
int TB24Client::WriteListRows(TB24ModelClass AClass, const QString &ATable, const TJsonValue *AResult)
{
    int count = 0;
    // One transaction for the page: a row at a time would wait on the disk each time.
    TSQLiteWriteTransaction transaction(CacheDatabase());
    if (const TJsonArray *array = AResult ? AResult->As<TJsonArray>() : nullptr) {
        for (const auto &element : *array) {
            InsertJsonOf(AClass->Class->Model, ATable, element.get());
            ++count;
        }
    } else if (const TJsonObject *object = AResult ? AResult->As<TJsonObject>() : nullptr) {
        for (const TJsonPair &member : *object) {
            InsertJsonOf(AClass->Class->Model, ATable, member.Value.get());
            ++count;
        }
    }
    // Reached once the page is complete; an exception while inserting leaves before it.
    transaction.Commit();
    return count;
}

// Runs the model's own follow-up on the cached data. Models without one leave the pointer null and
// are passed over.
void TB24Client::CallAfterModelDataLoaded(TB24ModelClass AClass)
{
    if (const auto pass = AClass->Class->Model->AfterModelDataLoaded)
        pass(CacheDatabase());
}

// --- Task stages

void TB24Client::LoadTaskStages()
{
    LoadTaskKanbanStatuses();
}
