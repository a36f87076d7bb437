/*
 * Fills a cache table in passes, with FProgress counting the rows written and FTotal the rows
 * expected. LoadFastPrev4 alternates two steps: DoFillIDs walks the ids on the portal and collects
 * boundaries, then DoLoadByIDs fetches the records behind them, and the highest boundary is
 * carried into the next pass. DoFastLoadByIDsUserFields skips the walk and takes its boundaries
 * from the main table in the cache, so that table has to be loaded first. FDesc and FClass must be
 * set before these steps, which read them. The finish mark is written only when no batch was lost
 * and nearly all rows arrived.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOnlineClock.h"

#include <algorithm>

// The first load of an empty big table: the ids are enumerated 50 to a command, the
// id that ends every block of 50 becomes a boundary, and one id-keyed command per
// boundary then fetches the block, many batches in flight.

namespace {

constexpr qint64 LongLoadMs = 180000;
constexpr int LongLoadPauseMs = 30000;
constexpr int BlockSize = 50;

bool IsTask(TB24ModelClass AClass)
{
    return AClass == B24ModelClass<TB24Task>();
}

// A missing key and a non-integer text both end in the exception: a boundary of 0 in their place
// would make a later command fetch from the lowest ids again.
qint64 IdOf(const TJsonValue &ARecord, const QString &AKey)
{
    const TJsonObject *o = ARecord.As<TJsonObject>();
    const TJsonValue *v = o ? o->GetValue(AKey) : nullptr;
    bool ok = false;
    const qint64 id = v ? v->ValueText().toLongLong(&ok) : 0;
    if (!ok)
        throw EConvertError(QStringLiteral("A record without an integer \"%1\"").arg(AKey));
    return id;
}

// Restores the id-keyed batch size however the load ends.
struct TIDBatchSize
{
    explicit TIDBatchSize(int AValue) { TBitrix24Api::IDBatchSize() = AValue; }
    ~TIDBatchSize() { TBitrix24Api::IDBatchSize() = 50; }
};

} // namespace

// For a table "Deals" the key is "Deals.Began"; REPLACE lets a repeated load write the same key
// again.
void TB24Client::MarkLoadBegan(const QString &ATable)
{
    TSqliteStatement insert(CacheDatabase(),
                            QStringLiteral("INSERT OR REPLACE INTO System(Key, VALUE) VALUES(?1, NULL)"));
    insert.BindText(1, ATable + QStringLiteral(".Began"));
    insert.Step();
}

void TB24Client::MarkLoadFinished(const QString &ATable)
{
    TSqliteStatement insert(CacheDatabase(),
                            QStringLiteral("INSERT OR REPLACE INTO System(Key, VALUE) VALUES(?1, NULL)"));
    insert.BindText(1, ATable + QStringLiteral(".Finish"));
    insert.Step();
}

// Appends to the list it is given, so the boundary carried over from the last pass stays in it.
// 120 records with ids 1 to 120 come as blocks of 50, 50 and 20; only the full ones leave a
// boundary, so the list -1 becomes -1, 50, 100, and the last 20 records are fetched behind 100.
void TB24Client::DoFillIDs(QList<qint64> &ABoundaries)
{
    const bool task = IsTask(FClass);
    const QString key = task ? QStringLiteral("id") : QStringLiteral("ID");
    FApi->BatchListAsync(FDesc.FApiMethod, QString(), [&](const TJsonValue *AJson) {
        const TJsonValue *totals = AJson->FindValue(QStringLiteral("result.result_total"));
        if (const TJsonObject *o = totals ? totals->As<TJsonObject>() : nullptr; FTotal == 0 && o && !o->IsEmpty())
            FTotal = int(TJSONValueHelper::AsInt64(o->Pair(0).Value.get()));
        const TJsonValue *resultValue = AJson->FindValue(QStringLiteral("result.result"));
        const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
        if (!result)
            return;
        for (const TJsonPair &member : *result) {
            const TJsonValue *records = member.Value.get();
            // A task reply holds its records one level deeper, in an object under "tasks".
            if (task) {
                const TJsonObject *o = records->As<TJsonObject>();
                records = o ? o->GetValue(QStringLiteral("tasks")) : nullptr;
                if (!records)
                    break;
            }
            const TJsonArray *array = records->As<TJsonArray>();
            if (array && array->Count() == BlockSize)
                ABoundaries.append(IdOf(array->At(array->Count() - 1), key));
        }
    });
    // Replies come in the order they are answered, not sent: the boundary left for the
    // next pass must be the highest.
    std::sort(ABoundaries.begin(), ABoundaries.end());
}

void TB24Client::DoLoadByIDs(const QList<qint64> &ABoundaries, int &ALost)
{
    QString params;
    QStringList fields;
    if (SelectFieldsOf(FClass, fields))
        params = QLatin1Char('&') + SelectParams(fields, FDesc.FGenerateSelectStartIndex);
    const QString text = FDesc.FStatusText;
    // The callback captures locals by reference, so it may run only while this call is on the
    // stack.
    FApi->DoBatchListAsyncByIDs(FDesc.FApiMethod, params, ABoundaries, [&](const TJsonValue *AJson, QString &, bool &) {
        const TJsonValue *resultValue = AJson->FindValue(QStringLiteral("result.result"));
        if (const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr) {
            FProgress += WriteBatchRows(FClass, FDesc.FTableName, *result);
            StatusStep(text, FProgress, FTotal);
        }
    });
    // Added, not assigned: one lost batch in any pass must still be known when the finish mark is
    // decided.
    ALost += FApi->LostBatches();
}

void TB24Client::DoLoadByIDs(const QList<qint64> &ABoundaries, const QStringList &AFields, int &ALost)
{
    // Index 0 goes to the filter field, so the user fields are numbered from 1; starting them at 0
    // would give two entries the same index.
    QString params =
        QStringLiteral("select[0]=") + FDesc.FFilterFieldName + QLatin1Char('&') + SelectParams(AFields, 1);
    const QString text = FDesc.FStatusText;
    FApi->DoBatchListAsyncByIDs(FDesc.FApiMethod, params, ABoundaries, [&](const TJsonValue *AJson, QString &, bool &) {
        const TJsonValue *resultValue = AJson->FindValue(QStringLiteral("result.result"));
        if (const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr) {
            FProgress += WriteUserFieldRows(FDesc.FTableName, FDesc.FUF_ID_Name, FDesc.FFilterFieldName, *result);
            StatusStep(text, FProgress, FTotal);
        }
    });
    ALost += FApi->LostBatches();
}

bool TB24Client::LoadFastPrev4(TB24ModelClass AClass)
{
    // Its destructor puts 50 back on every way out, a throw included, after the task branch below
    // has lowered the size to 10.
    const TIDBatchSize size(50);
    FDesc = B24Description(AClass);
    MarkLoadBegan(FDesc.FTableName);
    FClass = AClass;
    const bool task = IsTask(AClass);
    // Tasks: smaller passes and batches, no long-load pause.
    const int passBlocks = task ? 500 : 2500;
    const int chunk = task ? 40 : 200;
    if (task)
        TBitrix24Api::IDBatchSize() = 10;

    TRequestResult count;
    if (!FApi->CallRequest(FDesc.FApiMethod, QStringLiteral("select[0]=ID"), count)) {
        CheckCancelled();
        // An empty report would pass for the portal's data.
        throw FApi->LastCallError(FDesc.FApiMethod);
    }
    FTotal = count.Total;
    StatusStep(FDesc.FStatusText, 1, FTotal);
    // The filter asks for ids strictly greater, so -1 lets the first pass begin at the lowest id.
    QList<qint64> boundaries{-1};
    int lost = 0;
    qint64 startTick = OnlineClock().MonotonicMs();
    while (!boundaries.isEmpty() && FProgress < FTotal && !IsCancelled()) {
        const QString params = task
            ? QStringLiteral("filter[>ID]=%1&select[0]=ID").arg(boundaries.first())
            : QStringLiteral("filter[>ID]=%1&select[0]=ID&order[ID]=asc&").arg(boundaries.first());
        const int remaining = FTotal - FProgress;
        // With 10000 or more records remaining, 4 * 2500 = 10000 ids are walked, which is 200
        // blocks; for tasks 4 * 500 = 2000 ids give 40. Below that the pass covers all that
        // remains.
        const int rows = remaining / passBlocks < 4 ? remaining : 4 * passBlocks;
        if (task)
            FApi->DoCreateBatchQueue(FDesc.FApiMethod, params, 0, rows);
        else
            FApi->DoCreateBatchQueue2(FDesc.FApiMethod, params, 0, rows);
        DoFillIDs(boundaries);
        lost += FApi->LostBatches();
        if (IsCancelled())
            break;
        QList<qint64> taken;
        // A short list means the walk has reached the end, and all of it is taken. A full pass of
        // 10000 leaves 201 boundaries with the carried one: 200 are loaded now, and the last
        // becomes the filter of the next pass, which fetches its block. Loading it here as well
        // would fetch that block twice.
        if (boundaries.size() <= (task ? chunk : chunk - 1)) {
            taken.swap(boundaries);
        } else {
            taken = boundaries.first(boundaries.size() - 1);
            boundaries = {boundaries.last()};
        }
        DoLoadByIDs(taken, lost);
        // The clock restarts before the wait, so the 30 seconds of pause count towards the next
        // 180. The wait is given the cancel check so that it need not run to its end.
        if (!task && OnlineClock().MonotonicMs() - startTick > LongLoadMs) {
            StatusStep(QStringLiteral("30 second timeout, wait please"), FProgress, FTotal);
            startTick = OnlineClock().MonotonicMs();
            OnlineClock().Wait(LongLoadPauseMs, [this] { return IsCancelled(); });
        }
    }
    // FTotal was counted before the load and the portal's data may change meanwhile, so 98% is
    // enough: 9800 of 10000 rows. A lost batch withholds the mark whatever the share.
    if (FProgress >= 0.98 * FTotal && lost == 0 && !IsCancelled())
        MarkLoadFinished(FDesc.FTableName);
    CheckCancelled();
    return true;
}

bool TB24Client::LoadFastPrev2(TB24ModelClass AClass)
{
    return LoadFastPrev4(AClass);
}

bool TB24Client::DoFastLoadByIDsUserFields(TB24ModelClass AClass)
{
    const TIDBatchSize size(50);
    FDesc = B24Description(AClass);
    MarkLoadBegan(FDesc.FTableName);
    FClass = AClass;
    const QStringList fields = SelectedFields();
    if (fields.isEmpty())
        return true;
    QList<qint64> boundaries;
    {
        TSqliteStatement query(CacheDatabase(),
                               QStringLiteral("select %1 from %2 ORDER BY %1 ASC")
                                   .arg(QStringLiteral("ID"), TSQLite::SQLiteName(FDesc.FUF_MainTableName)));
        int record = 0;
        while (query.Step()) {
            const qint64 id = query.ColumnInt64(0);
            // The filter is strictly greater, so the first boundary lies one below the first id.
            // For 120 rows with ids 10, 20 ... 1200 the boundaries are 9, 500 and 1000.
            if (record == 0)
                boundaries.append(id - 1);
            ++record;
            if (record % BlockSize == 0)
                boundaries.append(id);
            FTotal = record;
        }
    }
    StatusStep(FDesc.FStatusText, 1, FTotal);
    int lost = 0;
    if (FTotal > 0) {
        while (!boundaries.isEmpty() && FProgress < FTotal && !IsCancelled()) {
            const qsizetype n = std::min<qsizetype>(boundaries.size(), 200);
            const QList<qint64> taken = boundaries.first(n);
            boundaries.remove(0, n);
            DoLoadByIDs(taken, fields, lost);
        }
        // An empty main table gives nothing to finish: the next run tries again.
        if (FProgress >= 0.98 * FTotal && lost == 0 && !IsCancelled())
            MarkLoadFinished(FDesc.FTableName);
    }
    CheckCancelled();
    return true;
}
