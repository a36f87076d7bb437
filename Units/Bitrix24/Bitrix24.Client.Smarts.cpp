/*
 * Loads smart processes in two stages and builds a report for them. LoadSmarts shapes the table of
 * types and calls LoadSmartReports, which adds a report with a simple select per type and
 * registers a loader for its item table. That loader is DoFillSmart: it fits the table to the
 * type's fields, fetches the changed items and has BuildSmartReport put the full statement into
 * the current report. Since the fields differ from type to type, the tables and the SQL are both
 * derived from field definitions read at run time. Type 31 uses fixed tables and keeps the SQL its
 * report already has.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkReportTemplates.h"

#include <QRegularExpression>

// Smart processes: the types in "smarts", the items of each in a table of its own
// ("smart_<id>", the smart invoices in "smInvoices"), and one report per type.

namespace {

// Decides whether a portal text may stand as a bare name in SQL. \z is used because $ would also
// match before a closing line break, so "ufCrm_1" followed by a newline is refused. An empty text
// is refused as well.
bool IsPlainName(const QString &AText)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+\\z"));
    return plain.match(AText).hasMatch();
}

// The text of the named column of the current row; empty when there is none.
QString ColumnByName(const TSqliteStatement &AQuery, const QString &AName)
{
    // Columns are searched by name because their positions depend on the portal's fields. Case is
    // ignored, the first match wins, and a NULL reads as an empty text.
    for (int i = 0; i < AQuery.ColumnCount(); ++i)
        if (AQuery.ColumnName(i).compare(AName, Qt::CaseInsensitive) == 0)
            return AQuery.IsNull(i) ? QString() : AQuery.ColumnText(i);
    return {};
}

// Order and filter use the same field, so the last item of a page is the newest and gives the
// bound of the next page. Both values go into one arg() call, which keeps a percent sign in the
// text from being taken as a placeholder.
QString ItemParams(int AEntityTypeId, const QString &ALastText)
{
    return QStringLiteral("entityTypeId=%1&order[updatedTime]=asc&filter[>updatedTime]=%2")
        .arg(QString::number(AEntityTypeId), ALastText);
}

// Builds a filter on one parameter that accepts any of the given segments. Won and Lost passed
// together describe everything closed.
TQRDFilter *AddFilter(TQRDFilters &AFilters, const QString &AName, const QString &AParameter,
                      const QStringList &ASegments)
{
    TQRDFilter *filter = AFilters.Add();
    filter->Name = AName;
    TQRDParameter *parameter = filter->Parameters()->Add();
    parameter->Name = AParameter;
    for (const QString &segment : ASegments)
        parameter->Segments()->Add()->Name = segment;
    return filter;
}

} // namespace

// Returns false when the definitions or the table could not be brought up to date; the exception
// is logged and not passed on. LoadSmartReports catches its own exceptions, so true does not tell
// that the reports were built.
bool TB24Client::LoadSmarts()
{
    StatusStep(GlobalStrings.LoadSmartProcesses, 0, 0);
    try {
        // The definitions go first because the columns of "smarts" are derived from them, and the
        // table must have its shape before LoadSmartReports has it loaded.
        LoadFieldDefinitions(QStringLiteral("crm.type.fields"), QStringLiteral("smartFields"), true, QString());
        bool rebuilt = false;
        SyncUserFieldTable(QStringLiteral("smartFields"), QStringLiteral("smarts"), QStringLiteral("id"), QString(),
                           rebuilt, false);
        LoadSmartReports();
        return true;
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerWarn(this, e, QStringLiteral("LoadSmarts"));
        return false;
    }
}

// Fills the table of types, page by page in ascending id. The existing reports are dropped first,
// as they describe the previous set of types.
void TB24Client::DoFillSmarts()
{
    const QString text = TzkSysUtils::TranslateText(QStringLiteral("Load smart processes"));
    StatusStep(text, 0, 0);
    SmartReports().Clear();
    int count = 0;
    const auto params = [](const QString &AId) { return QStringLiteral("ORDER[id]=asc&FILTER[>id]=%1").arg(AId); };
    const bool ok = FApi->BatchList(
        QStringLiteral("crm.type.list"), params(QStringLiteral("-1")),
        TParamsProc([&](const TJsonValue *AJson, QString &ANextParams, bool &) {
            const TJsonValue *resultValue = AJson ? AJson->FindValue(QStringLiteral("result.result")) : nullptr;
            const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
            if (!result)
                return;
            // Each command's value is handed over whole; WriteUserFieldRows returns the number of
            // rows, which is used for the status text.
            for (const TJsonPair &command : *result)
                if (const TJsonObject *types = command.Value->As<TJsonObject>())
                    count += WriteUserFieldRows(QStringLiteral("smarts"), QStringLiteral("id"), QString(), *types);
            StatusStep(QStringLiteral("%1(%2)").arg(text).arg(count), 0, 0);
            QString last = QStringLiteral("-1");
            if (!result->IsEmpty()) {
                // The next page starts after the last id of the last command. If that id is 14,
                // the next filter is FILTER[>id]=14.
                const TJsonValue *types = result->Pair(result->Count() - 1).Value->FindValue(QStringLiteral("types"));
                const TJsonArray *array = types ? types->As<TJsonArray>() : nullptr;
                if (array && !array->IsEmpty())
                    last = TJSONValueHelper::GetS(&array->At(array->Count() - 1), QStringLiteral("id"));
            }
            int id = 0;
            // The id goes back into a request, so it is used just when it proves to be a number;
            // otherwise the bound returns to -1.
            ANextParams = params(IsIdOfTable(last, QStringLiteral("crm.type.list"), id) ? QString::number(id)
                                                                                        : QStringLiteral("-1"));
        }));
    if (!ok) {
        // Checked first so that a cancel is not reported as an error of the call. Other failures
        // are thrown, because the reports cannot be listed without the types.
        CheckCancelled();
        throw FApi->LastCallError(QStringLiteral("crm.type.list"));
    }
}

// Loads the items of one type: definitions, table layout, pipelines, then the items changed since
// the last load, and finally the report. Each step relies on the one before it.
void TB24Client::DoFillSmart(int AEntityTypeId)
{
    const QString n = QString::number(AEntityTypeId);
    QString items, defs;
    TSqliteConnection &db = CacheDatabase();
    // Type 31 has tables that DoCreateTables registers by fixed names. For other types the names
    // come from the id: 128 gives smart_128 and smart_128Fields.
    if (AEntityTypeId == 31) {
        defs = QStringLiteral("smInvoiceFields");
        items = QStringLiteral("smInvoices");
    } else {
        items = QStringLiteral("smart_") + n;
        defs = items + QStringLiteral("Fields");
        // No registration creates the definitions table of a type, so it is made here the first
        // time and kept afterwards.
        if (!TConnectionHelper::IfExists(db, defs))
            ResetTable<TB24BaseFieldDefs>(db, defs, false);
    }
    LoadFieldDefinitions(QStringLiteral("crm.item.fields"), defs, true, QStringLiteral("entityTypeId=") + n);
    bool rebuilt = false;
    SyncUserFieldTable(defs, items, QStringLiteral("id"), QString(), rebuilt, false);
    // Normally the newest updatedTime in the table is the starting point. A rebuilt table has to
    // be filled again from the beginning, so it starts at date 0.
    const TDateTime last = rebuilt ? 0 : GetLastLoadedValue(items, QStringLiteral("updatedTime")).Date;
    QString lastText = DateToISO8601(last);
    const QString text = TzkSysUtils::TranslateText(QStringLiteral("Load smart processes"));
    StatusStep(text, 0, 0);

    const TJsonValue *json = nullptr;
    // A failed request for the pipelines does not stop the load; the items are asked for all the
    // same. A reply without a pipeline array does, and then the report is not touched either.
    if (FApi->CallRequest(QStringLiteral("crm.category.list"), QStringLiteral("entityTypeId=") + n, json)) {
        const TJsonValue *categories = json ? json->FindValue(QStringLiteral("result.categories")) : nullptr;
        // A type without pipelines has no items to ask for.
        if (!categories || !categories->As<TJsonArray>())
            return;
        TSQLiteWriteTransaction transaction(db);
        InsertJsonArray<TB24Category>(QStringLiteral("Categories"), categories);
        transaction.Commit();
    }

    int processed = 0;
    int total = 0;
    const bool ok = FApi->BatchList(
        QStringLiteral("crm.item.list"), ItemParams(AEntityTypeId, lastText),
        TParamsProc([&](const TJsonValue *AJson, QString &ANextParams, bool &) {
            const TJsonValue *resultValue = AJson ? AJson->FindValue(QStringLiteral("result.result")) : nullptr;
            const TJsonObject *result = resultValue ? resultValue->As<TJsonObject>() : nullptr;
            if (!result)
                return;
            const TJsonValue *totals = AJson->FindValue(QStringLiteral("result.result_total"));
            // The total serves the status text alone. It is taken from the first command of the
            // first reply that has one and then kept.
            if (const TJsonObject *o = totals ? totals->As<TJsonObject>() : nullptr; total == 0 && o && !o->IsEmpty())
                total = int(TJSONValueHelper::AsInt64(o->Pair(0).Value.get()));
            for (const TJsonPair &command : *result) {
                const TJsonObject *value = command.Value->As<TJsonObject>();
                const TJsonValue *list = value ? value->GetValue(QStringLiteral("items")) : nullptr;
                // A command that failed or brought no item array is passed over, and the others in
                // the same reply are still written.
                if (!list || !list->As<TJsonArray>())
                    continue;
                processed += WriteUserFieldRows(items, QStringLiteral("id"), QString(), *value);
                StatusStep(QStringLiteral("%1(%2/%3)").arg(text).arg(processed).arg(total), 0, 0);
            }
            if (!result->IsEmpty()) {
                const TJsonValue *list = result->Pair(result->Count() - 1).Value->FindValue(QStringLiteral("items"));
                const TJsonArray *array = list ? list->As<TJsonArray>() : nullptr;
                TDateTime date = 0;
                if (array && !array->IsEmpty() &&
                    TryISO8601ToDate(
                        TJSONValueHelper::GetS(&array->At(array->Count() - 1), QStringLiteral("updatedTime")), date))
                    lastText = DateToISO8601(date - 1.0 / SecsPerDay);
            }
            ANextParams = ItemParams(AEntityTypeId, lastText);
        }));
    // A failed batch leaves the report as it was; a cancel ends the load.
    if (!ok) {
        CheckCancelled();
        return;
    }
    // Done after the items are in, so a failed load does not get this far.
    RegisterFieldDisplayTexts(defs, items, items);
    if (AEntityTypeId == 31) {
        // There may be no current report, for example when the table is loaded for another one.
        // Here the link to the item page is all that is set.
        if (TKCRReport *report = CurrentReport(); report && report->Params())
            report->Params()->URL = QStringLiteral("crm/type/31/details");
        return;
    }
    BuildSmartReport(items, defs, AEntityTypeId);
}

// Registers the item table of a type with DoFillSmart as its loader. The layout given here is a
// starting one; DoFillSmart fits the columns to the type's own fields when it runs.
void TB24Client::SmartRegisterLoaderShowInForm(const QString &ATableName, int AEntityTypeId)
{
    // The loader keeps its own type id: the registry's running name is only a copy of it.
    RegisterTable<TB24Smart>(
        ATableName, [this, AEntityTypeId] { DoFillSmart(AEntityTypeId); }, false);
    Params()->IsSmarts = true;
}

// Adds one report per known type and registers its table. No items are requested here; that is
// left to the registered loaders.
void TB24Client::LoadSmartReports()
{
    try {
        LoadTables({QStringLiteral("Users")});
        LoadTables({QStringLiteral("smarts")});
        // The types are copied out first, so the select is closed before the loop registers tables
        // on the same connection.
        QList<QPair<QString, QString>> types;
        {
            TSqliteStatement query(CacheDatabase(), SelectAllSQL(QStringLiteral("smarts")));
            while (query.Step())
                types.append({ColumnByName(query, QStringLiteral("title")),
                              ColumnByName(query, QStringLiteral("entityTypeId"))});
        }
        // DoFillSmarts clears the list too, but its loader need not run each time, and without
        // this the reports would be added twice.
        SmartReports().Clear();
        for (const auto &[title, typeId] : types) {
            int id = 0;
            // The id becomes part of a table name, so a type whose id is not a valid number is
            // left out. The title is cut to 100 characters for the message.
            if (!IsIdOfTable(typeId, QStringLiteral("Smart process \"%1\"").arg(title.left(100)), id))
                continue;
            auto report = std::make_unique<TKCRReport>();
            report->SetName(QStringLiteral("%1: %2").arg(QStringLiteral("Smart"), title));
            const QString table = QStringLiteral("smart_") + QString::number(id);
            SmartRegisterLoaderShowInForm(table, id);
            // A plain select of all columns, in place until the items are loaded and
            // BuildSmartReport sets a statement with titles and joins.
            if (report->Report())
                report->Report()->SQL = SelectAllSQL(table);
            SmartReports().Add(std::move(report));
        }
    } catch (const std::exception &e) {
        AppLog().ExceptionHandlerWarn(this, e, QStringLiteral("LoadSmartReports"));
    }
    // Reached also after an exception above, since that is caught and logged.
    FIsProf = true;
}

// Puts together the SELECT of a type's report from its field definitions. Optional columns are
// named only if the type has the field, because a single unknown column would make the whole
// statement fail. AHasCloseDate may be null; otherwise it tells whether the closing date and
// duration columns are there.
QString TB24Client::SmartReportSQL(const QString &AItemTable, const QString &ADefsTable, int AEntityTypeId,
                                   bool *AHasCloseDate)
{
    const QString t = TSQLite::SQLiteName(AItemTable);
    const QString n = QString::number(AEntityTypeId);
    // An empty piece means that the type lacks the field. The pieces are gathered in the order of
    // the definitions but placed in a fixed order below.
    QString begin, close, stage, source, userFields;
    TSqliteStatement query(CacheDatabase(), SelectAllSQL(TSQLite::SQLiteName(ADefsTable)));
    while (query.Step()) {
        const QString name = ColumnByName(query, QStringLiteral("FIELD_NAME"));
        if (name == QLatin1String("begindate")) {
            begin = QStringLiteral("begindate as Begin,\n");
        } else if (name == QLatin1String("closedate")) {
            close = QStringLiteral("closedate as [Closing date], \n");
        } else if (name == QLatin1String("stageId")) {
            // This piece reads from Statuses, so a filled stage also brings in the join at the end
            // of the statement.
            stage = QStringLiteral("Statuses.NAME as Status, \nTranslate(Statuses.Phase) AS [Status group], \n");
        } else if (name == QLatin1String("sourceId")) {
            // A quoted string, not a double-quoted word, which a column of that name would take.
            source = QStringLiteral("(Select Statuses.Name from Statuses where Statuses.STATUS_ID = sourceId AND "
                                    "(Statuses.ENTITY_ID = 'SOURCE')) as Source, \n");
        } else if (name.startsWith(QLatin1String("ufCrm"))) {
            // Portal texts enter the statement only in a safe form.
            if (!IsPlainName(name)) {
                LeaveOutField(name,
                              QStringLiteral("a smart-process field name holds other than letters, digits and "
                                             "\"_\""));
                continue;
            }
            QString display = ColumnByName(query, QStringLiteral("DISPLAY_TEXT"));
            // The display text is placed between square brackets, where a closing bracket would
            // end the name early. "Size [cm]" is therefore written as "Size [cm".
            display.remove(QLatin1Char(']'));
            const bool multiple = ColumnByName(query, QStringLiteral("ISMULTIPLE")).toLongLong() != 0;
            // A multiple field gets a title with a mark, a single one its bare name: ufCrm_5 with
            // the text Tags becomes "ufCrm_5 as [Tags #ftisMultiple], " or just "ufCrm_5, ".
            userFields += QLatin1Char('\n') +
                (multiple ? name + QStringLiteral(" as [") + display + QStringLiteral(" #ftisMultiple], ")
                          : name + QStringLiteral(", "));
        }
    }
    // ID is written with the table name because the joined Users and Statuses have ID columns as
    // well. The pipeline name comes from a subselect that also compares the type id, as Categories
    // holds the pipelines of several types.
    QString columns = t + QStringLiteral(".ID as [ID #ftIndex], ") + QLatin1Char('\n') + QStringLiteral("title, ") +
        QLatin1Char('\n') + QStringLiteral("Users.FullName as Responsible, ") + QLatin1Char('\n') + stage +
        QStringLiteral("createdTime as [Created at], ") + QLatin1Char('\n') + close + begin + source +
        QStringLiteral("(select Categories.name from Categories where Categories.ID = ") + t +
        QStringLiteral(".categoryId ") + QStringLiteral(" and Categories.entityTypeId = ") + n +
        QStringLiteral(") as Category, ");
    // The duration is in seconds and runs from the midnight that began the day of creation,
    // because date() drops the time. An item created at 15:00 and closed at 00:00 two days later
    // gives 172800. While the closing date is NULL the current local time takes its place.
    if (!close.isEmpty())
        columns += QStringLiteral("CAST(CASE WHEN closedate is not null ") + QLatin1Char('\n') +
            QStringLiteral("THEN  strftime('%s', closedate) - strftime('%s', date(createdTime)) ") + QLatin1Char('\n') +
            QStringLiteral("ELSE  strftime('%s', 'now', 'localtime') - strftime('%s', date(createdTime)) ") +
            QLatin1Char('\n') + QStringLiteral("END AS integer) AS [Duration #ftDuration], ");
    columns += userFields;
    // The column pieces end in a comma and a space; the last pair is cut off, since a comma before
    // FROM is a syntax error.
    if (columns.size() >= 2 && columns.at(columns.size() - 2) == QLatin1Char(','))
        columns.chop(2);
    // The left join keeps items whose responsible person is not in Users; they show an empty name.
    QString sql = QStringLiteral("SELECT \n") + columns + QLatin1Char('\n') + QStringLiteral(" FROM ") + t +
        QLatin1Char('\n') + QStringLiteral("LEFT JOIN Users On Users.ID = ") + t + QStringLiteral(".assignedById") +
        QLatin1Char('\n');
    // Joined only for types with a stage, the one case in which the columns above refer to
    // Statuses directly.
    if (!stage.isEmpty())
        sql += QStringLiteral("LEFT JOIN Statuses On Statuses.STATUS_ID = ") + t + QStringLiteral(".stageId") +
            QLatin1Char('\n');
    if (AHasCloseDate)
        *AHasCloseDate = !close.isEmpty();
    return sql;
}

// Gives the current report the full statement, the link to the item page and its default measures.
// Without a current report just the tables at the end are loaded.
void TB24Client::BuildSmartReport(const QString &AItemTable, const QString &ADefsTable, int AEntityTypeId)
{
    bool hasCloseDate = false;
    const QString sql = SmartReportSQL(AItemTable, ADefsTable, AEntityTypeId, &hasCloseDate);
    TKCRReport *report = CurrentReport();
    if (report && report->Params()) {
        if (report->Report())
            report->Report()->SQL = sql;
        report->Params()->URL =
            QStringLiteral("crm/type/") + QString::number(AEntityTypeId) + QStringLiteral("/details");
        TQRDKernel *kernel = report->Kernel();
        kernel->Time = GlobalStrings.CreatedAt;
        kernel->Money = QStringLiteral("DontUse");
        kernel->AutoFilter = GlobalStrings.Category;
        TQRDCustomRatios &ratios = *kernel->Code()->CustomRatios();
        ratios.Add()->Name = GlobalStrings.Created;
        // The measures below use the closing date and duration columns, which SmartReportSQL adds
        // only for a type that has a closedate field.
        if (hasCloseDate) {
            TQRDFilters &filters = *kernel->Code()->Filters();
            AddFilter(filters, GlobalStrings.Won, GlobalStrings.StatusGroup, {GlobalStrings.Won});
            AddFilter(filters, GlobalStrings.Lost, GlobalStrings.StatusGroup, {GlobalStrings.Lost});
            AddFilter(filters, GlobalStrings.ClosedField, GlobalStrings.StatusGroup,
                      {GlobalStrings.Won, GlobalStrings.Lost});
            for (const QString &name : {GlobalStrings.Won, GlobalStrings.Lost}) {
                TQRDRatio *ratio = ratios.Add();
                ratio->Name = name;
                // A ratio finds its filter by name, so this has to be the same text that AddFilter
                // was given above.
                ratio->Filter = name;
                ratio->DateParam = GlobalStrings.ClosingDate;
            }
            TQRDRatio *average = ratios.Add();
            average->Name = TzkSysUtils::TranslateText(QStringLiteral("Average duration of closed"));
            average->RatioType = TRatioType::Average;
            // The average covers won and lost items alike. Open ones are left out, because their
            // duration still grows with the clock.
            average->Filter = GlobalStrings.ClosedField;
            average->DateParam = GlobalStrings.ClosingDate;
            average->SumParam = GlobalStrings.Duration;
        }
    }
    // The statement reads both tables, so they are brought into the cache before the report can
    // run it.
    LoadTables({QStringLiteral("Statuses"), QStringLiteral("Users")});
}
