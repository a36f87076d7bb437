/*
 * Loads small reference tables from the portal into the cache and keeps the current user in a
 * member. The loaders share a pattern: show a status, make the call, take the "result" member and
 * insert it. A failed call mostly ends a loader quietly with the cached rows left as they are; an
 * enumeration reply of the wrong shape throws instead. Addresses and workflow instances come in
 * several pages, the former continued by the last id seen, the latter by the request's own state.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkLog.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QUrl>

// The portal's reference data that reports join: the enumerations, the default deal
// pipeline, addresses, the working calendar, status entities, the current user and the
// workflow instances.

namespace {

QString Translated(const QString &AText)
{
    return TzkSysUtils::TranslateText(AText);
}

// Gives null for a missing reply, a reply that is no object and one without "result", so callers
// need a single test.
const TJsonValue *ResultOf(const TJsonValue *AJson)
{
    const TJsonObject *o = AJson ? AJson->As<TJsonObject>() : nullptr;
    return o ? o->GetValue(QStringLiteral("result")) : nullptr;
}

} // namespace

void TB24Client::EnumerationLoader(TB24ModelClass AClass)
{
    const TDescriptionModel d = B24Description(AClass);
    StatusStep(QStringLiteral("Load activity enums"), 0, 0);
    const TJsonValue *json = nullptr;
    // A call that fails leaves the table untouched, while a call that succeeds with something
    // other than an array is treated as an error.
    if (!FApi->CallRequest(d.FApiMethod, QString(), json))
        return;
    const TJsonValue *result = ResultOf(json);
    if (!result || !result->As<TJsonArray>())
        throw EBitrix24ApiException(QString(), GlobalStrings.InvalidResponseData, d.FApiMethod);
    TSQLiteWriteTransaction transaction(CacheDatabase());
    InsertJsonArray<TB24EnumType>(d.FTableName, result);
    transaction.Commit();
}

void TB24Client::LoadDealCategoriesDefault()
{
    const TJsonValue *json = nullptr;
    if (!FApi->CallRequest(QStringLiteral("crm.dealcategory.default.get"), QString(), json))
        return;
    // The portal may answer with a JSON null, which is not a row. The pipeline goes into
    // DealCategories, the table that the list of the other pipelines fills too.
    if (const TJsonValue *result = ResultOf(json); result && !result->As<TJsonNull>())
        InsertJsonArray<TB24DealCategory>(QStringLiteral("DealCategories"), result);
}

void TB24Client::LoadAddresses()
{
    const QString table = QStringLiteral("Addresses");
    const QString title = Translated(QStringLiteral("Load address list"));
    StatusStep(title, 0, 0);
    // Pages are continued by value, not by offset: rows come in ascending ANCHOR_ID, and the last
    // one becomes the lower bound of the next request. After a last anchor of 512 the filter reads
    // FILTER[>ANCHOR_ID]=512. Without the ordering the last row would not be the highest and rows
    // would be skipped.
    const QString first = QStringLiteral("ORDER[ANCHOR_ID]=asc&FILTER[>ANCHOR_ID]=%1");
    int total = 0;
    const auto onReply = [&](const TJsonValue *AJson, QString &ANextParams, bool &) {
        const TJsonValue *resultValue = AJson ? AJson->FindValue(QStringLiteral("result.result")) : nullptr;
        const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
        if (!result)
            return;
        TSQLiteWriteTransaction transaction(CacheDatabase());
        // Each member is the answer to one command of the batch. It may be an array or an object
        // whose member values are the addresses, and both forms are stored.
        for (const TJsonPair &member : *result) {
            int count = 0;
            if (const TJsonArray *array = member.Value->As<TJsonArray>()) {
                for (const auto &element : *array)
                    InsertJson<TB24Address>(table, element.get());
                count = int(array->Count());
            } else if (const TJsonObject *object = member.Value->As<TJsonObject>()) {
                for (const TJsonPair &inner : *object)
                    InsertJson<TB24Address>(table, inner.Value.get());
                count = int(object->Count());
            }
            total += count;
            StatusStep(QStringLiteral("%1(%2)").arg(title).arg(total), 0, 0);
        }
        transaction.Commit();
        // The bound comes from the last element of the last command; -1, the starting value,
        // remains when there is none to read.
        qint64 anchor = -1;
        if (!result->IsEmpty()) {
            const TJsonArray *last = result->Pair(result->Count() - 1).Value->As<TJsonArray>();
            if (last && !last->IsEmpty())
                anchor = TJSONValueHelper::AsInt64(last->At(last->Count() - 1).FindValue(QStringLiteral("ANCHOR_ID")));
        }
        ANextParams = first.arg(anchor);
    };
    // Field titles are fetched after the rows, and not at all when the batch run failed.
    if (FApi->BatchList(QStringLiteral("crm.address.list"), first.arg(-1), TParamsProc(onReply)))
        LoadFieldTitles(QStringLiteral("crm.address.fields"), table, QString());
}

void TB24Client::LoadCalendarSettings()
{
    StatusStep(QStringLiteral("Loading calendar settings"), 0, 0);
    const TJsonValue *json = nullptr;
    if (!FApi->CallRequest(QStringLiteral("calendar.settings.get"), QString(), json))
        return;
    TraceLog(QStringLiteral("calendar.settings.get"), json->ToJson());
    const TJsonValue *result = ResultOf(json);
    if (!result)
        return;
    // The settings are the portal's own times: no offset applies to them.
    struct TOffsetSuspended
    {
        TB24Client &Client;
        explicit TOffsetSuspended(TB24Client &AClient) : Client(AClient) { Client.LoadContext().SetTimeZoneOffset(0); }
        // Being a destructor, this puts the profile's offset back also when the insert throws;
        // otherwise later loads would go on with an offset of 0.
        ~TOffsetSuspended() { Client.LoadContext().SetTimeZoneOffset(Client.FTimeZoneHoursOffset); }
    } suspended(*this);
    InsertJsonArray<TB24CalendarSettings>(QStringLiteral("CalendarSettings"), result);
}

void TB24Client::LoadStatusEntities()
{
    const QString table = QStringLiteral("StatusEntities");
    if (!IsUpdateDue(table + QStringLiteral(".LastCreated")))
        return;
    // The types must be in the cache first, because their ids drive the requests below.
    LoadTables({QStringLiteral("StatusEntityTypes")});
    // Allows one row for each pair of type and status id. The type is part of the key because the
    // same status id may occur under several types.
    CacheDatabase().Exec(
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IDX_ENTITY_ITEMS ON %1(ENTITY_TYPE, STATUS_ID)").arg(table));
    const QString title = Translated(QStringLiteral("Load status entities"));
    StatusStep(title, 0, 0);
    QStringList types;
    {
        // The ids are read to the end before the loop, so no select is open on the connection
        // while rows are written.
        TSqliteStatement query(CacheDatabase(),
                               QStringLiteral("select ID from %1").arg(QStringLiteral("StatusEntityTypes")));
        while (query.Step())
            types << query.ColumnText(0);
    }
    int counter = 0;
    // A type whose request fails is skipped and the remaining ones are still loaded. Each type has
    // its own commit.
    for (const QString &type : std::as_const(types)) {
        const TJsonValue *json = nullptr;
        // The type is the portal's text: it travels encoded.
        if (!FApi->CallRequest(QStringLiteral("crm.status.entity.items"),
                               QStringLiteral("entityId=") + QString::fromLatin1(QUrl::toPercentEncoding(type)), json))
            continue;
        if (const TJsonArray *items = ResultOf(json) ? ResultOf(json)->As<TJsonArray>() : nullptr) {
            TSQLiteWriteTransaction transaction(CacheDatabase());
            for (const auto &element : *items) {
                // The item does not say which type it was asked for, so the type is added to a
                // copy; the unique index is built on it.
                std::unique_ptr<TJsonValue> item = element->Clone();
                if (TJsonObject *object = item->As<TJsonObject>())
                    object->Add(QStringLiteral("ENTITY_TYPE"), std::make_unique<TJsonString>(type));
                InsertJson<TB24StatusEntityItem>(table, item.get());
                // Counts the items received, whatever InsertJson did with them; the number is for
                // the status text.
                ++counter;
            }
            transaction.Commit();
        }
        StatusStep(QStringLiteral("%1(%2)").arg(title).arg(counter), 0, 0);
    }
}

const TB24Client::TCurrentUser &TB24Client::CurrentUser()
{
    // The answer is kept once both fields are filled. A user without an e-mail address is
    // therefore asked for again at each call. The caller gets a reference to the member, so a
    // later call can change what it sees.
    if (FCurrentUser.Name.isEmpty() || FCurrentUser.Email.isEmpty()) {
        const TJsonValue *json = nullptr;
        if (FApi->CallRequest(QStringLiteral("user.current"), QString(), json)) {
            // Cleared before filling, so a field absent from the new reply ends up empty and does
            // not keep an old value. When the call fails the earlier values stay.
            FCurrentUser = {};
            if (const TJsonValue *name = json->FindValue(QStringLiteral("result.NAME")))
                FCurrentUser.Name = name->ValueText();
            if (const TJsonValue *email = json->FindValue(QStringLiteral("result.EMAIL")))
                FCurrentUser.Email = email->ValueText();
        }
    }
    return FCurrentUser;
}

void TB24Client::LoadWorkFlow()
{
    // The callback holds this local by reference, so it has to run before the method returns.
    const QString table = QStringLiteral("WorkflowInstances");
    StatusStep(QStringLiteral("Loading workflows"), 0, 0);
    // A failed page ends the loading quietly: the rows so far stay.
    FApi->CallRequest(QStringLiteral("bizproc.workflow.instances"),
                      QStringLiteral("order[ID]=asc&select[0]=ID&select[1]=OWNED_UNTIL&select[2]=MODULE_ID&select[3]="
                                     "ENTITY&select[4]=DOCUMENT_ID&select[5]=STARTED&select[6]=STARTED_BY"),
                      TRequestCallBack([this, &table](TRequestResult &AResult) {
                          if (AResult.Json)
                              TraceLog(QStringLiteral("bizproc.workflow.instances"), AResult.Json->ToJson());
                          if (const TJsonValue *result = ResultOf(AResult.Json)) {
                              // Each page is committed by itself, which is what lets the earlier
                              // rows survive a later failure.
                              TSQLiteWriteTransaction transaction(CacheDatabase());
                              InsertJsonArray<TB24WorkflowInstance>(table, result);
                              transaction.Commit();
                          }
                          // DoNext asks for the following page. Other states are left as they are,
                          // so the last page ends the loop.
                          if (AResult.State == TRequestState::MoreData)
                              AResult.State = TRequestState::DoNext;
                          return true;
                      }));
}
