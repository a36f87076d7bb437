/*
 * Fills the DealProducts and InvoiceProducts cache tables by asking the portal for the product
 * rows of chosen owners. Both kinds run the same path, switched by one flag: load the owner table,
 * pick the ids, request them in batches, then replace the rows owner by owner inside one
 * transaction per batch. A marker in the System table, stored under the name of the product table,
 * decides whether all owners are asked or just the changed ones. It is read before the first batch
 * and written after the last, so a failure in between makes the next run start from the old point.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkConstants.h"

// The product rows of deals and invoices, which the list methods do not return: 50
// owners a batch, and after the first run only the owners changed since the marker.

namespace {

constexpr int OwnersPerBatch = 50;

} // namespace

void TB24Client::LoadDealProducts()
{
    LoadProductRows(false);
}

void TB24Client::LoadInvoiceProducts()
{
    LoadProductRows(true);
}

void TB24Client::LoadProductRows(bool AInvoices)
{
    const QString owners = AInvoices ? QStringLiteral("Invoices") : QStringLiteral("Deals");
    const QString key = AInvoices ? QStringLiteral("InvoiceProducts") : QStringLiteral("DealProducts");
    const QString changed = AInvoices ? QStringLiteral("DATE_UPDATE") : QStringLiteral("DATE_MODIFY");
    // The owner table has to be current first: the ids are selected from it, and its newest change
    // date becomes the next marker.
    LoadTables({owners});
    TSqliteConnection &db = CacheDatabase();
    // A full run is also the outcome when there is no System table yet, since then no marker can
    // exist.
    bool full = true;
    if (TConnectionHelper::IfExists(db, SystemTable)) {
        // A row whose value is NULL is a marker all the same.
        TSqliteStatement marker(db, QStringLiteral("select Value from System where Key = ?1"));
        marker.BindText(1, key);
        full = !marker.Step();
    }
    QList<int> ids;
    {
        // The comparison is >=, so an owner changed in the very second of the marker is asked
        // again; its rows are replaced, not doubled. The cast makes SQLite compare numbers,
        // because strftime returns text.
        TSqliteStatement query(
            db,
            full ? QStringLiteral("select ID FROM %1").arg(owners)
                 : QStringLiteral("select ID FROM %1 where strftime('%s', %2) >= (Select cast(System.VALUE as "
                                  "integer) from System where System.KEY = ?1)")
                       .arg(owners, changed));
        if (!full)
            query.BindText(1, key);
        // The ids are gathered before any request, so this select is finished when the batches
        // start writing on the same connection.
        while (query.Step())
            ids << int(query.ColumnInt64(0));
    }
    const QString text = TzkSysUtils::TranslateText(AInvoices ? QStringLiteral("Load invoice products")
                                                              : QStringLiteral("Loading products"));
    StatusStep(text, 0, 0);
    int total = 0;
    bool whole = true;
    // mid() shortens the last batch by itself: 120 owners go out as 50, 50 and 20.
    for (qsizetype from = 0; from < ids.size(); from += OwnersPerBatch) {
        CheckCancelled();
        const QList<int> batch = ids.mid(from, OwnersPerBatch);
        int written = 0;
        if (!FetchProductRows(batch, AInvoices, written))
            whole = false;
        total += written;
        // Progress is shown after full batches, so with 120 owners the status changes after the
        // first 50 and the next 50, but not after the last 20.
        if (batch.size() == OwnersPerBatch)
            StatusStep(QStringLiteral("%1(%2)").arg(text).arg(total), 0, 0);
    }
    // Only a run that brought every owner's rows moves the marker; otherwise the
    // next run asks again from the old one.
    if (!whole) {
        AppLog().Warn(QStringLiteral("%1: a batch failed, the marker stays where it was").arg(key));
        return;
    }
    if (!TConnectionHelper::IfExists(db, SystemTable))
        return;
    // The marker is the newest change date among the cached owners, not the clock of this machine.
    // An empty owner table gives NULL, and the marker is left alone.
    TSqliteStatement newest(db, QStringLiteral("select strftime('%s', max(%1)) from %2").arg(changed, owners));
    if (!newest.Step() || newest.IsNull(0))
        return;
    TSqliteStatement write(db, QStringLiteral("INSERT OR REPLACE INTO System(Key, Value) VALUES(?1, ?2)"));
    write.BindText(1, key);
    write.BindText(2, QString::number(newest.ColumnText(0).toLongLong()));
    write.Execute();
}

// Returns true when each owner of the batch got a usable answer. On false AWritten still counts
// the rows written for the others, because those are committed.
bool TB24Client::FetchProductRows(const QList<int> &AIds, bool AInvoices, int &AWritten)
{
    AWritten = 0;
    TJsonObject body;
    TJsonObject &cmd = body.Add(QStringLiteral("cmd"), std::make_unique<TJsonObject>());
    // Each command is named by its owner's id, and the answer is looked up under the same name.
    // Deal 7 becomes "7" with crm.productrow.list?FILTER[OWNER_TYPE]=D&FILTER[OWNER_ID]=7.
    for (const int id : AIds)
        cmd.Add(
            QString::number(id),
            std::make_unique<TJsonString>(
                AInvoices
                    ? QStringLiteral("%1?%2").arg(QStringLiteral("crm.invoice.get"), QStringLiteral("ID=%1").arg(id))
                    : QStringLiteral("%1?%2").arg(QStringLiteral("crm.productrow.list"),
                                                  QStringLiteral("FILTER[OWNER_TYPE]=D&FILTER[OWNER_ID]=%1").arg(id))));
    const TJsonValue *json = nullptr;
    if (!FApi->CallBatch(body.ToJson(), json))
        return false;
    const TJsonValue *resultValue = json ? json->FindValue(QStringLiteral("result.result")) : nullptr;
    const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
    if (!result)
        return false;
    const QString table = AInvoices ? QStringLiteral("InvoiceProducts") : QStringLiteral("DealProducts");
    TSqliteConnection &db = CacheDatabase();
    bool whole = true;
    // An owner's old rows go in the same commit as its new ones, so none goes missing
    // or doubles, also after an interrupted run.
    TSQLiteWriteTransaction transaction(db);
    TSqliteStatement remove(db,
                            AInvoices ? QStringLiteral("DELETE FROM InvoiceProducts WHERE INVOICE_ID = ?1")
                                      : QStringLiteral("DELETE FROM DealProducts WHERE OWNER_ID = ?1"));
    for (const int id : AIds) {
        const QString name = QString::number(id);
        const TJsonValue *member = result->GetValue(name);
        // A command that failed: the owner keeps its rows until a run brings them.
        if (!member || (!AInvoices && !member->As<TJsonArray>()) || (AInvoices && !member->As<TJsonObject>())) {
            whole = false;
            continue;
        }
        // SQLite takes new bindings only after a reset, so the prepared statement is reset before
        // each owner.
        remove.Reset();
        remove.BindInt64(1, id);
        remove.Execute();
        if (!AInvoices) {
            // An empty array is a valid answer: the old rows are gone by now and nothing replaces
            // them.
            AWritten += InsertJsonArray<TBitrix24Product>(table, member);
            continue;
        }
        const TJsonValue *rowsValue = member->FindValue(QStringLiteral("PRODUCT_ROWS"));
        const TJsonArray *rows = rowsValue ? rowsValue->As<TJsonArray>() : nullptr;
        // An invoice that came without a row array counts as one without products; it does not
        // make the batch fail.
        if (!rows)
            continue;
        for (const auto &element : *rows) {
            // The reply is read-only here, so the row is copied before the invoice id is added.
            // That id is what the DELETE above searches by on a later run.
            std::unique_ptr<TJsonValue> copy = element->Clone();
            TJsonObject *row = copy->As<TJsonObject>();
            if (!row)
                continue;
            row->Add(QStringLiteral("INVOICE_ID"), std::make_unique<TJsonString>(name));
            AWritten += InsertJson<TB24InvoiceProduct>(table, copy.get()) ? 1 : 0;
        }
    }
    // The commit also happens when some owners failed, which keeps the rows of those that were
    // answered.
    transaction.Commit();
    return whole;
}
