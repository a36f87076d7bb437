/*
 * Chooses the report template, prepares the user-field columns of its query, runs the query and
 * puts the result into the grid. FTemplateIndex, together with the report type, selects the
 * current report, from which the grid options and the default query text come. The user-field
 * macro has to be filled by AddMacroUserFields or AddMacroUserFieldsNew before
 * ExecSQLAndFillGridArray expands it. If there are no user fields, the macro yields a placeholder
 * column, which is taken out of the result again.
 */
#include "Online/zkDataSourceOnline.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QDir>

namespace {

// Title of the scoring column, shared by the two places below that add its field.
const QString ScoringEvaluationTitle = QStringLiteral("Talvex scoring evaluation");

// The alias of a user-field column: no square brackets inside the brackets of "AS [...]".
QString ColumnAlias(const QString &ATitle, bool AIsMultiple)
{
    // "Price [net]" with several values becomes "Price (net) #ftisMultiple". A bracketed SQL name
    // ends at its first "]" and has no escape for it, so the brackets are replaced.
    QString alias = ATitle;
    alias.replace(QLatin1Char('['), QLatin1Char('(')).replace(QLatin1Char(']'), QLatin1Char(')'));
    if (AIsMultiple)
        alias += QStringLiteral(" #ftisMultiple");
    return alias;
}

// The column names of a cache table; empty (with a log line) when the table is missing
// or its name cannot be one.
QStringList TableColumns(TSqliteConnection &ADb, const QString &ATable, const QString &AWhy)
{
    QStringList columns;
    try {
        if (!TConnectionHelper::IfExists(ADb, ATable)) {
            AppLog().Warn(QStringLiteral("%1: the cache has no table %2").arg(AWhy, ATable.left(100)));
            return columns;
        }
        // The column names are known once the statement is prepared, so no row is read.
        TSqliteStatement query(ADb, TCrmDocumentBase::SelectAllSQL(ATable) + QStringLiteral(" limit 0"));
        for (int i = 0; i < query.ColumnCount(); ++i)
            columns << query.ColumnName(i);
    } catch (const EArgumentException &e) {
        // A name that cannot be a table name just costs its columns; database errors pass on to
        // the caller.
        AppLog().Warn(QStringLiteral("%1: %2").arg(AWhy, e.Message()));
    }
    return columns;
}

} // namespace

// --- Report templates

TReportList *TCrmDocumentBase::ReportList(TReportType AReportType) const
{
    switch (AReportType) {
    case TReportType::rtStandart:
        return FTemplates.get();
    case TReportType::rtCustom:
        return FUserReports.get();
    case TReportType::rtUniversalLists:
        return FUniversalListsReports.get();
    case TReportType::rtSmart:
        return FSmartReports.get();
    }
    return nullptr;
}

TKCRReport *TCrmDocumentBase::CurrentReport() const
{
    const TReportList *list = ReportList(ReportType());
    return list ? list->Items(FTemplateIndex) : nullptr;
}

// Makes a template the current one and carries its options over to the grid. The index is stored
// even when it leads to no report, so users of CurrentReport test for null.
void TCrmDocumentBase::SetTemplateIndex(int AValue)
{
    FTemplateIndex = AValue;
    TKCRReport *report = CurrentReport();
    if (!report)
        return;
    DataObj().SetAliasIsFieldPath(report->AliasIsFieldPath);
    DataObj().SetHiddenTablePrefix(report->HiddenTablePrefix);
    // Ensures at least one source, since the code below takes the first without a test.
    if (!report->DataSources())
        report->SetDataSources(std::make_unique<TQRDDataSources>());
    if (report->DataSources()->IsEmpty())
        report->DataSources()->Add();
    // The template's source states the document's connection: portal, report type,
    // user fields. A project made from the template takes it over.
    TQRDSource *source = report->DataSources()->First();
    // The source gets its own copy, so later changes to the document's parameters do not reach it
    // until a template is set again. The four credential fields are assigned separately, so the
    // copy has them even where the XML form leaves them out.
    auto params = XmlClone(*Params());
    params->PasswordRef = Params()->PasswordRef;
    params->ApiKeyRef = Params()->ApiKeyRef;
    params->Password = Params()->Password;
    params->ApiKey = Params()->ApiKey;
    source->SetParams(std::move(params));
}

void TCrmDocumentBase::DoFillTemplates(const QString &AFolder)
{
    // Emptied first, so a missing folder leaves no templates of an earlier section behind.
    FTemplates->Clear();
    const QString folder = Settings
        ? Settings->TemplatesPath(AFolder, true, QString())
        : TSettings::ProgramPath() + QStringLiteral("/Templates/") + AFolder + QLatin1Char('/');
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QString &name : dir.entryList({QStringLiteral("*.kcr")}, QDir::Files, QDir::Name))
        FTemplates->AddFromFile(dir.filePath(name));
    // Must come before the search below: the index given to SetTemplateIndex is a place in the
    // sorted list.
    FTemplates->SortBySortKey();
    // The template used last is chosen again.
    if (!Settings || ReportList(ReportType()) != FTemplates.get())
        return;
    const QString last = Settings->LastTemplate(GetSection());
    if (last.isEmpty())
        return;
    // File names are compared without regard to case. If the last template is gone, the current
    // index stays as it is.
    for (int i = 0; i < FTemplates->Count(); ++i)
        if (FTemplates->Items(i)->FileName().compare(last, Qt::CaseInsensitive) == 0) {
            SetTemplateIndex(i);
            return;
        }
}

// The callback gets a borrowed pointer; the list keeps owning the report.
void TCrmDocumentBase::EnumTemplates(TReportType AReportType, const TTemplateProc &AEnumProc) const
{
    const TReportList *list = ReportList(AReportType);
    if (!AEnumProc || !list)
        return;
    for (const auto &report : *list)
        AEnumProc(report.get());
}

// Returns false and leaves AReport alone when the dialog is cancelled. The report belongs to the
// caller and enters the user list through AddUserReport.
bool TCrmDocumentBase::OpenUserReport(std::unique_ptr<TKCRReport> &AReport)
{
    const QString file =
        UserInterface().OpenFileName(QStringLiteral("Open report"), QStringLiteral("Pivot reports (*.kcr)"), QString());
    if (file.isEmpty())
        return false;
    AReport = std::make_unique<TKCRReport>(file);
    return true;
}

// Returns the report's index in the user list, or -1 for null. If the list already has the same
// file, its index is returned and the report passed in is destroyed, so don't use an earlier
// pointer to it.
int TCrmDocumentBase::AddUserReport(std::unique_ptr<TKCRReport> AReport)
{
    if (!AReport)
        return -1;
    for (int i = 0; i < FUserReports->Count(); ++i)
        if (FUserReports->Items(i)->FileName().compare(AReport->FileName(), Qt::CaseInsensitive) == 0)
            return i;
    return FUserReports->Add(std::move(AReport));
}

// Stores just the file names; LoadUserReportList reads the reports from those files again.
void TCrmDocumentBase::SaveUserReportList(const QString &ASection)
{
    if (!Settings)
        return;
    QStringList files;
    for (int i = 0; i < FUserReports->Count(); ++i)
        files << FUserReports->Items(i)->FileName();
    Settings->WriteList(ASection, files);
}

void TCrmDocumentBase::LoadUserReportList(const QString &ASection)
{
    const std::optional<QStringList> files = Settings ? Settings->ReadList(ASection) : std::nullopt;
    // Without a stored list the present reports stay; a stored but empty list clears them.
    if (!files)
        return;
    FUserReports->Clear();
    for (const QString &file : *files)
        FUserReports->AddFromFile(file);
}

void TCrmDocumentBase::SaveLastTemplate()
{
    if (!Settings || FTemplateIndex <= 0 || FTemplateIndex >= FTemplates->Count())
        return;
    if (const TKCRReport *report = CurrentReport())
        Settings->SetLastTemplate(GetSection(), report->FileName());
}

// --- The report query

bool TCrmDocumentBase::ExecSQLAndFillGridArray(const QString &ASQL)
{
    if (!FConnect->Connected())
        FConnect->Open();
    // Closes the connection on every way out, including a failed query. The guard below is
    // declared later and so is destroyed first, while the handle it was given is still open.
    struct TCloseAtEnd
    {
        TDbConnection &Connection;
        ~TCloseAtEnd() { Connection.Close(); }
    } closeAtEnd{*FConnect};

    // Keeps the text with its macros unexpanded; GetUsedTables reads it back to find the tables.
    SetSQL(ASQL);
    TReportQueryGuard guard(FConnect->SqliteHandle());
    bool opened = false;
    try {
        opened = OpenQuery(FMacros.Expand(ASQL));
    } catch (const EDatabaseError &) {
        // A refused statement also surfaces as a database error, so the guard is asked first and
        // the original error goes on only if it has nothing to report.
        guard.CheckRefused();
        throw;
    }
    guard.CheckRefused();
    if (!opened)
        return false;
    // SQLite names a column without an alias after its expression, so the placeholder literal
    // appears as a field whose name includes the quotes. It has to go before the titles are set,
    // as TranslateDataSetFields counts on its absence.
    const int empty = FQuery->FieldIndex(QLatin1Char('\'') + MacroUserFieldsEmpty + QLatin1Char('\''));
    if (empty >= 0)
        FQuery->RemoveField(empty);
    TranslateDataSetFields(*FQuery);
    DoFillArrayFromDataSet(*FQuery);
    return true;
}

// Pairs each result column with its data set field and grid column and gives both the same title.
// Titles are looked up by the table a column comes from, which the field name alone does not tell.
void TCrmDocumentBase::TranslateDataSetFields(TDbQuery &ADataSet)
{
    const QList<TSqliteResultColumn> columns = SqliteResultColumns(FConnect->SqliteHandle(), ADataSet.SQL());
    TGridArrayWrapper &grid = DataObj();
    int column = 0; // the result column and the grid column
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QString &name = columns[i].Name;
        if (name == QLatin1Char('\'') + MacroUserFieldsEmpty + QLatin1Char('\''))
            continue; // its field was removed
        // The data set numbers a repeated name: the second "ID" is "ID_1".
        int index = column < ADataSet.FieldCount() ? column : -1;
        // The place is tried first and a search by name is the fallback. For "D.ID, C.ID" the
        // fields are "ID" and "ID_1": the second column is named "ID" and keeps field 1, while a
        // search by name would find field 0 and title the wrong column.
        if (index >= 0) {
            const QString fieldName = ADataSet.Field(index).FieldName;
            if (fieldName.compare(name, Qt::CaseInsensitive) != 0 &&
                !fieldName.startsWith(name + QLatin1Char('_'), Qt::CaseInsensitive))
                index = ADataSet.FieldIndex(name);
        } else {
            index = ADataSet.FieldIndex(name);
        }
        // Counted even when no field is found, so the columns after it keep their places in the
        // grid.
        const int gridColumn = column++;
        if (index < 0)
            continue;
        TDbField &field = ADataSet.Field(index);
        // A column of Deals named Title is looked up as "Deals.Title"; an expression has no table
        // and is looked up by its name alone.
        const QString key = columns[i].Table.isEmpty() ? name : columns[i].Table + QLatin1Char('.') + name;
        QString title;
        if (FFieldTitles->TryGetValue(key, title))
            field.DisplayLabel = title;
        grid.MapField(gridColumn, field.DisplayLabel.isEmpty() ? field.DisplayName() : field.DisplayLabel);
        // Read back from the grid after mapping, so field and grid show the same text.
        field.DisplayLabel = grid.ColumnParams[size_t(gridColumn)]->Title;
    }
}

// An unknown path gives an empty title, not the old content of ATitle.
void TCrmDocumentBase::GetFieldTitle(const QString &AFieldPath, QString &ATitle) const
{
    if (!FFieldTitles->TryGetValue(AFieldPath, ATitle))
        ATitle.clear();
}

// Fills the user-field macro from the fields of the document's parameters by way of the manager;
// AddMacroUserFieldsNew does the same from the table set.
void TCrmDocumentBase::AddMacroUserFields()
{
    TSqlMacro &macro = FMacros.Add(MacroUserFieldsName);
    TQRDUserFields &fields = *Params()->UserFields();
    const TKCRReport *report = CurrentReport();
    const QString scoringField = QStringLiteral("UF_CRM_TALVEXEVALUATION");
    // The scoring result the application writes back into the portal's deals; once only.
    if (report && report->Name() == GlobalStrings.Scoring && GetName() == QLatin1String("Bitrix24") &&
        !fields.ElementsByName(scoringField)) {
        TQRDUserField *field = fields.Add();
        field->Name = scoringField;
        field->Title = ScoringEvaluationTitle;
        field->IsSelected = true;
        field->TableName = QStringLiteral("DealUserFields");
        field->FromTableName = QStringLiteral("DealFields");
        field->FieldType = QStringLiteral("double");
    }
    // The order matters: the manager takes over the fields, then drops those not available, and
    // the SQL is made from what is left.
    CheckAndFillUserFields();
    FUserFieldsManager->CheckAndClearNotAvailableFields();
    // Stands as a quoted literal in the place of the columns, so a query with a comma before the
    // macro stays valid when there are no user fields. Real columns replace it below as raw SQL,
    // without quotes.
    macro.SetAsString(MacroUserFieldsEmpty);
    const QString text = FUserFieldsManager->GenerateUserFieldsSQL();
    if (!text.isEmpty())
        macro.SetAsRaw(text);
}

void TCrmDocumentBase::AddMacroUserFieldsNew()
{
    TSqlMacro &macro = FMacros.Add(MacroUserFieldsName);
    FSQLtoTables->LoadFromQRD(*Params()->UserFields());
    macro.SetAsString(MacroUserFieldsEmpty);
    const QString text = GenerateTableUserFieldsSQL();
    if (!text.isEmpty())
        macro.SetAsRaw(text);
}

// Returns the visible user-field columns as a select list, or an empty text if there are none, in
// which case the caller keeps its placeholder.
QString TCrmDocumentBase::GenerateTableUserFieldsSQL()
{
    const TKCRReport *report = CurrentReport();
    if (report && report->Name() == GlobalStrings.Scoring && GetName() == QLatin1String("AmoCRM")) {
        TSqliteConnection &db = CacheDatabase();
        if (TConnectionHelper::IfExists(db, QStringLiteral("CustomFields"))) {
            TSqliteStatement query(db, QStringLiteral("select ID from CustomFields where Code = ?1"));
            query.BindText(1, QStringLiteral("TALVEXEVALUATION"));
            TQRDUserFields &fields = *Params()->UserFields();
            if (query.Step() && !query.IsNull(0)) {
                // Here the field's name depends on the portal: its ID is looked up by code, so an
                // ID of 512 gives "UF_512". Without a matching row no field is added.
                const QString name = QStringLiteral("UF_") + query.ColumnText(0);
                if (!fields.ElementsByName(name)) {
                    TQRDUserField *field = fields.Add();
                    field->Name = name;
                    field->Title = ScoringEvaluationTitle;
                    field->IsSelected = true;
                }
            }
        }
    }
    QStringList items;
    for (const TTableBase *table : FSQLtoTables->UserFieldTables())
        for (const auto &column : table->Columns()) {
            if (!column->Visible())
                continue;
            // Caught per column, so a name SQLite cannot take costs that one column and the report
            // still runs.
            try {
                const QString expression =
                    TSQLite::SQLiteName(table->Name()) + QLatin1Char('.') + TSQLite::SQLiteName(column->Name());
                items
                    << QStringLiteral("%1 AS [%2]").arg(expression, ColumnAlias(column->Title(), column->IsMultiple()));
            } catch (const EArgumentException &e) {
                AppLog().Warn(QStringLiteral("A user field was left out of the report: %1").arg(e.Message()));
            }
        }
    return items.join(QStringLiteral(",\n"));
}

// Gives fields without a table the one that has their column, removes those no table has, and
// hands the rest to the manager. The search is left out when the manager already has fields.
void TCrmDocumentBase::CheckAndFillUserFields()
{
    TQRDUserFields &fields = *Params()->UserFields();
    if (fields.IsEmpty())
        return;
    if (FUserFieldsManager->Fields().isEmpty()) {
        const QStringList tables = GetUsedTables();
        // The columns of a table are read once, however many fields are looked up. A missing table
        // is kept as an empty list, so its warning is not logged again for the next field.
        QHash<QString, QStringList> columnsOf;
        TSqliteConnection &db = CacheDatabase();
        // From the end, because deleting a field moves those after it; their indexes have been
        // dealt with by then.
        for (int i = fields.Count() - 1; i >= 0; --i) {
            TQRDUserField *field = fields.Elements(i);
            if (!field->TableName.isEmpty())
                continue;
            bool found = false;
            for (const QString &table : tables) {
                if (!columnsOf.contains(table))
                    columnsOf.insert(table, TableColumns(db, table, QStringLiteral("User fields")));
                // The first table with the column wins, in the load order that GetUsedTables
                // returns.
                if (columnsOf.value(table).contains(field->Name, Qt::CaseInsensitive)) {
                    field->TableName = table;
                    found = true;
                    break;
                }
            }
            if (!found) {
                AppLog().Warn(QStringLiteral("The user field %1 was left out: no table of the report has it")
                                  .arg(field->Name.left(100)));
                fields.Delete(i);
            }
        }
    }
    FUserFieldsManager->Load(fields);
}

// Reads the user fields of the query's tables anew and tells whether there are any. The base
// GetTableUserFields returns none, so the result depends on its override.
bool TCrmDocumentBase::DownloadStructureUserFields(bool)
{
    FUserFieldsManager->Clear();
    for (const QString &table : GetUsedTables()) {
        const QString userFieldsTable = FLinkedUserFields.value(table);
        if (userFieldsTable.isEmpty())
            continue;
        // Loaded first, so that the field definitions are in the cache when GetTableUserFields is
        // asked for them.
        LoadTables({userFieldsTable});
        for (auto &field : GetTableUserFields(userFieldsTable, table))
            FUserFieldsManager->Add(table, std::move(field));
    }
    return !FUserFieldsManager->Fields().isEmpty();
}

QStringList TCrmDocumentBase::GetUsedTables()
{
    QString sql = GetSQL();
    // Before a query has been set, the template's own text is used; with neither, the list is
    // empty.
    if (sql.isEmpty())
        if (const TKCRReport *report = CurrentReport())
            sql = report->SQL();
    QStringList tables;
    TablesOfSQL(sql, tables);
    return tables;
}

// Reads phase, order and colour of the statuses from the cache. It needs the Statuses table to be
// loaded, and without it leaves the funnel as it is.
void TCrmDocumentBase::SetStatusesFunnel()
{
    TSqliteConnection &db = CacheDatabase();
    if (!TConnectionHelper::IfExists(db, QStringLiteral("Statuses")))
        return;
    TSqliteStatement query(db, QStringLiteral("select * from Statuses ORDER BY SORT DESC"));
    // -1 marks a column the table does not have. Columns are found by name, so their order is free
    // and a missing one costs just its value.
    int name = -1, sort = -1, phase = -1, color = -1;
    for (int i = 0; i < query.ColumnCount(); ++i) {
        const QString column = query.ColumnName(i);
        if (column.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0 && name < 0)
            name = i;
        else if (column.compare(QLatin1String("sort"), Qt::CaseInsensitive) == 0 && sort < 0)
            sort = i;
        else if (column.compare(QLatin1String("Phase"), Qt::CaseInsensitive) == 0 && phase < 0)
            phase = i;
        else if (column.compare(QLatin1String("color"), Qt::CaseInsensitive) == 0 && color < 0)
            color = i;
    }
    TStatusesFunnel &funnel = StatusesFunnel();
    while (query.Step()) {
        const QString key = name >= 0 ? query.ColumnText(name) : QString();
        // This also keeps entries the funnel had before the call.
        if (funnel.count(key))
            continue; // the first row of a name, in descending sort order, wins
        auto info = std::make_unique<TStatusInfo>();
        info->Sort = sort >= 0 ? int(query.ColumnInt64(sort)) : 0;
        const QString phaseText = phase >= 0 ? query.ColumnText(phase) : QString();
        // Compared with exact case; another text leaves the phase at the default of TStatusInfo.
        if (phaseText == QLatin1String("Opened"))
            info->Phase = TCrmStatusPhase::Opened;
        else if (phaseText == QLatin1String("Won"))
            info->Phase = TCrmStatusPhase::Won;
        else if (phaseText == QLatin1String("Lost"))
            info->Phase = TCrmStatusPhase::Lost;
        if (color >= 0) {
            const QString text = query.ColumnText(color);
            // A text that gives 0 is logged and the status is kept all the same; an empty text
            // passes without a warning.
            info->Color = StatusColorFromText(text);
            if (info->Color == 0 && !text.isEmpty())
                AppLog().Warn(
                    QStringLiteral("The colour \"%1\" of status %2 cannot be read").arg(text.left(40), key.left(100)));
        }
        funnel.emplace(key, std::move(info));
    }
}
