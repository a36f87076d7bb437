/*
 * Fills the cache with a portal's universal lists in two stages. The catalogue comes first and
 * yields one report and one registered table loader per accepted list; such a loader then fetches
 * the elements of its list when it runs. It takes the list's type and group from the cached
 * catalogue, so "Lists" has to be filled before it. The columns of an element table follow the
 * field list the portal reports, and a changed column set rebuilds the table. Elements are read in
 * ascending ID order, each batch continuing after the last ID of the one before.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Online/zkReportTemplates.h"

#include <QUrl>

// Universal lists: the catalogue in "Lists", one report per list, and the elements of
// a list in "ListsElement_<id>" with one column per list field.

namespace {

EBitrix24ApiException FalseInResult(const QString &AMethod, const QString &AParams)
{
    return EBitrix24ApiException(
        QString(), QStringLiteral("False in Result"),
        QStringLiteral("FBitrix24Api.CallRequest(AEndpoint, AParams, LJson) (%1, %2, ...)").arg(AMethod, AParams));
}

// Sorting by ID and filtering with a strict "greater than" turn the ID into a cursor: with AStart
// 120 the text ends in FILTER[>ID]=120, and the next reply begins with the first element above
// 120.
QString ElementParams(const QString &AParams, qint64 AStart)
{
    return AParams + QStringLiteral("&ELEMENT_ORDER[ID]=ASC&FILTER[>ID]=") + QString::number(AStart);
}

} // namespace

// A failed call or a reply without the array raises before the transaction is opened, so the table
// is not touched in those cases. Commit is reached after the whole array has been inserted.
void TB24Client::LoadListsTable(const QString &ATable, const QString &AMethod, const QString &AParams)
{
    const TJsonValue *json = nullptr;
    if (!FApi->CallRequest(AMethod, AParams, json))
        throw FalseInResult(AMethod, AParams);
    // The array is required: the reader raises without it.
    TJSONValueHelper::GetA(json, QStringLiteral("result"));
    const TJsonValue *result = json->FindValue(QStringLiteral("result"));
    TSQLiteWriteTransaction transaction(CacheDatabase());
    InsertJsonArray<TB24CustomList>(ATable, result);
    transaction.Commit();
}

// The catalogue is requested once per client object. LoadListReports logs its errors instead of
// passing them on, so the result is judged by the cached rows: true means that "Lists" exists and
// holds at least one.
bool TB24Client::LoadUniversalLists()
{
    if (!FLoadedUniversalLists) {
        LoadListReports();
        FLoadedUniversalLists = true;
    }
    TSqliteConnection &db = CacheDatabase();
    return TConnectionHelper::IfExists(db, QStringLiteral("Lists")) &&
        TConnectionHelper::RowCount(db, QStringLiteral("Lists")) > 0;
}

void TB24Client::LoadListReports()
{
    try {
        LoadTables({QStringLiteral("Lists")});
        struct TListRow
        {
            QString Id, Name, Type;
        };
        // The rows are copied out first, and the inner block ends the query before the loop below
        // registers tables and reports.
        QList<TListRow> lists;
        {
            TSqliteStatement query(CacheDatabase(), QStringLiteral("select ID, NAME, IBLOCK_TYPE_ID from Lists"));
            while (query.Step())
                lists.append({query.ColumnText(0), query.ColumnText(1), query.ColumnText(2)});
        }
        // Clearing keeps a second run from listing each report twice. It stands after the load, so
        // an exception there leaves the earlier reports in place.
        UniversalListsReports().Clear();
        for (const TListRow &row : lists) {
            int id = 0;
            // The ID becomes part of a table name, so a row whose ID is not accepted gets neither
            // a report nor a loader. The name is cut to 100 characters for the message.
            if (!IsIdOfTable(row.Id, QStringLiteral("Universal list \"%1\"").arg(row.Name.left(100)), id))
                continue;
            auto report = std::make_unique<TKCRReport>();
            // A list named Stock appears as "List(Group): Stock" when its type is lists_socnet and
            // as "List: Stock" otherwise.
            report->SetName(row.Type == QLatin1String("lists_socnet")
                                ? QStringLiteral("%1(Group): %2").arg(QStringLiteral("List"), row.Name)
                                : QStringLiteral("%1: %2").arg(QStringLiteral("List"), row.Name));
            const QString table = QStringLiteral("ListsElement_") + QString::number(id);
            CustomListsRegisterLoaderShowInForm(table, id);
            if (report->Report())
                report->Report()->SQL = SelectAllSQL(table);
            UniversalListsReports().Add(std::move(report));
        }
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerWarn(this, e, QStringLiteral("LoadListReports"));
    }
    FIsProf = true;
}

// The loader keeps its own copies of the table name and list ID, because it can run after this
// method has returned. It also holds the client's pointer, so the client must outlive the
// registration.
void TB24Client::CustomListsRegisterLoaderShowInForm(const QString &ATableName, int AListId)
{
    RegisterTable<TB24CustomListElement>(
        ATableName,
        [this, ATableName, AListId] {
            // Type and group are read when the loader runs, not when it is registered, so they
            // reflect the catalogue as cached at that moment. A list missing there leaves both
            // empty.
            QString type, group;
            {
                TSqliteStatement query(CacheDatabase(),
                                       QStringLiteral("select IBLOCK_TYPE_ID, SOCNET_GROUP_ID from Lists where ID=?1"));
                query.BindText(1, QString::number(AListId));
                if (query.Step()) {
                    type = query.IsNull(0) ? QString() : query.ColumnText(0);
                    group = query.IsNull(1) ? QString() : query.ColumnText(1);
                }
            }
            // The portal's texts travel as query values.
            const auto enc = [](const QString &AText) { return QString::fromLatin1(QUrl::toPercentEncoding(AText)); };
            // The group is sent for a lists_socnet list that has one. The values go into a single
            // arg call because a chained one could take the %20 of an encoded space for a place
            // marker.
            const QString params = type == QLatin1String("lists_socnet") && !group.isEmpty()
                ? QStringLiteral("IBLOCK_TYPE_ID=%1&SOCNET_GROUP_ID=%2&IBLOCK_ID=%3")
                      .arg(enc(type), enc(group), QString::number(AListId))
                : QStringLiteral("IBLOCK_TYPE_ID=%1&IBLOCK_ID=%2").arg(enc(type), QString::number(AListId));
            LoadEndpointToTable(ATableName, QStringLiteral("lists.element.get"), params);
        },
        false);
}

// Builds the column set from the list's fields, brings the table into that layout, then reads the
// elements in batches. AParams selects the list and goes unchanged into both the field request and
// the element requests.
void TB24Client::LoadEndpointToTable(const QString &ATable, const QString &AMethod, const QString &AParams)
{
    LoadCustomFields(ATable, QStringLiteral("lists.field.get"), AParams, false);
    ISQLiteFDefs defs = TSQLite::CreateSQLiteDefs();
    defs->Add(QStringLiteral("ID"), TSQLiteTypeField::ltInteger, {TConstraintsType::ctPrimaryKey});
    defs->Add(QStringLiteral("IBLOCK_ID"), TSQLiteTypeField::ltString);
    defs->Add(QStringLiteral("CODE"), TSQLiteTypeField::ltString);
    for (const TB24CustomListFields &field : CustomListFields()) {
        if (!IsStorableFieldName(field.FIELD_ID))
            continue;
        // Text is the fallback, so a field type without a case below is still stored, just without
        // a number or date type.
        TSQLiteTypeField type = TSQLiteTypeField::ltString;
        if (field.FieldType == QLatin1String("N"))
            type = TSQLiteTypeField::ltReal;
        else if (field.FieldType == QLatin1String("S:DateTime"))
            type = TSQLiteTypeField::ltDateTime;
        else if (field.FieldType == QLatin1String("S:Date"))
            type = TSQLiteTypeField::ltDate;
        try {
            defs->Add(field.FIELD_ID, type);
        } catch (const Exception &e) {
            // A field named like a column already there ("ID", "CODE") would share it.
            LeaveOutField(field.FIELD_ID, e.Message());
        }
    }
    TSqliteConnection &db = CacheDatabase();
    // Dropping the table discards its rows, so this must come before the start ID is read. An ID
    // taken earlier would make the filter skip elements the new table no longer holds.
    if (!TConnectionHelper::IsEqualFields(db, ATable, defs)) {
        TConnectionHelper::DropTable(db, ATable);
        TConnectionHelper::CreateTableFromFDefs(db, ATable, defs);
    }
    // With the reload setting the filter starts at 0 and covers the stored elements again.
    // Otherwise a table whose largest ID is 250 asks for elements above 250.
    const qint64 start = Settings && Settings->ListsB24Reload() ? 0 : MaxOfColumn(ATable, QStringLiteral("ID"));
    int count = 0;
    const bool ok = FApi->BatchList(
        AMethod, ElementParams(AParams, start), TParamsProc([&](const TJsonValue *AJson, QString &ANextParams, bool &) {
            const TJsonValue *resultValue = AJson ? AJson->FindValue(QStringLiteral("result.result")) : nullptr;
            const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
            if (!result)
                return;
            // The writer joins the values of each element in place: it gets a copy.
            std::unique_ptr<TJsonValue> copy = result->Clone();
            count += AddOrUpdateList(ATable, *copy->As<TJsonObject>(), defs);
            StatusStep(ATable, count, 0);
            if (result->IsEmpty())
                return;
            // Because of the ascending order, the last element of the last command carries the
            // highest ID. If the commands brought IDs 1 to 50 and 51 to 73, the next request
            // filters on >73. An empty last array or an ID that is no integer leaves ANextParams
            // as it came.
            const TJsonArray *last = result->Pair(result->Count() - 1).Value->As<TJsonArray>();
            if (!last || last->IsEmpty())
                return;
            const TJsonValue *id = last->At(last->Count() - 1).FindValue(QStringLiteral("ID"));
            bool isInteger = false;
            const qint64 lastId = id ? id->ValueText().toLongLong(&isInteger) : 0;
            if (isInteger)
                ANextParams = ElementParams(AParams, lastId);
        }));
    if (!ok)
        throw FalseInResult(AMethod, AParams);
    SetIsUniversalLists(true);
}
