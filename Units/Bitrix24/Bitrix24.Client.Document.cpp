/*
 * Fills a local SQLite cache from the portal and answers the report's SQL from that cache.
 * DoReload either queries the cache as it stands or checks the session, loads the tables and then
 * queries, with cancel checks between the stages. JSON rows reach the cache through JsonToTable,
 * which writes into the model chosen by SetCurrentModel, and through AddOrUpdateList for list
 * elements. Item texts kept in FB24FieldEnums by StoreFieldEnumItems are read back by
 * AddOrUpdateList and by the SQL function EnumValue, so the definitions have to be stored before
 * either needs them.
 */
#include "Bitrix24/Bitrix24.Client.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDataScheme.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QUrl>

// The document: reload, record links, bundle names, users, the SQL functions of its
// cache connections, the user fields of an entity, and the writers of JSON and model
// values into the cache.

namespace {

// The record page of each index type; the index types without a page have none.
QString RecordPagePath(TFieldType AType)
{
    // The paths carry no host, id or outer slashes; TryPKColumnValueToUrl adds those. An empty
    // result is its signal that the column has no link.
    switch (AType) {
    case TFieldType::ftIndexDeals:
        return QStringLiteral("crm/deal/show");
    case TFieldType::ftIndexLeads:
        return QStringLiteral("crm/lead/show");
    case TFieldType::ftIndexInvoices:
        return QStringLiteral("crm/invoice/show");
    case TFieldType::ftIndexQuotes:
        return QStringLiteral("crm/quote/show");
    case TFieldType::ftIndexCompanies:
        return QStringLiteral("crm/company/show");
    case TFieldType::ftIndexContacts:
        return QStringLiteral("crm/contact/show");
    case TFieldType::ftIndexUsers:
        return QStringLiteral("company/personal/user");
    case TFieldType::ftIndexTasks:
        return QStringLiteral("company/personal/user/0/tasks/task/view");
    case TFieldType::ftIndexProducts:
        return QStringLiteral("crm/product/show");
    default:
        return {};
    }
}

// NULL and an empty text become the same here, so a function that must tell them apart has to test
// IsNull itself, as EnumValue does for its second argument.
QString TextOrEmpty(const TSqliteArguments &AArgs, int AIndex)
{
    return AArgs.IsNull(AIndex) ? QString() : AArgs.AsText(AIndex);
}

// The text without one pair of enclosing double quotes ("" inside stands for one).
QString Dequoted(const QString &AText)
{
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one; such a text comes back unchanged. With both quotes present, "a""b" becomes a"b.
    if (AText.size() >= 2 && AText.startsWith(QLatin1Char('"')) && AText.endsWith(QLatin1Char('"')))
        return AText.mid(1, AText.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return AText;
}

// A JSON value's text as the enumeration keys hold ids.
QString IdText(const TJsonValue &AValue)
{
    // Objects and arrays are written out as JSON; other values give their plain text, so a number
    // 12 and a string "12" both yield 12 and find the same key.
    return AValue.As<TJsonObject>() || AValue.As<TJsonArray>() ? AValue.ToJson() : AValue.ValueText();
}

} // namespace

// --- Reload

bool TB24Client::Reload()
{
    // The registry works on shared documents; this one is owned elsewhere, so it
    // is handed over without taking a share.
    const IDocument self(std::shared_ptr<TDocument>(), this);
    // Since self holds no share, a copy of it kept by the dialog would not keep this document
    // alive.
    std::shared_ptr<IDocumentDialog> dialog;
    if (!TDataManager::CreateDialog(self, dialog))
        return false;
    // Stands until Reload returns, so it spans the session check, a possible relogin and the whole
    // of DoReload, and it ends on an exception too.
    const TLoadScope scope(*this, true);
    // A Cancel of an earlier load is over: this one starts afresh.
    FApi->SetIsCanceled(false);
    StatusStep(GlobalStrings.GettingCurrentAccountInfo, 0, 0);
    // The relogin is tried only when the stored session cannot be loaded; if that fails as well,
    // nothing has been loaded and the grid is left alone.
    if (!LoadSession() && !dialog->Relogin())
        return false;
    return DoReload();
}

bool TB24Client::SilentLoad()
{
    return Reload();
}

// Returns False without a query when the session check fails; otherwise the result is that of the
// SQL run over the cache.
bool TB24Client::DoReload()
{
    const bool cacheOnly = Params()->IsOnlyDataBase || IsOnlyDataBase();
    // Either the parameters or the document can ask for the cache alone. This branch makes no
    // session check and does not call PrepareData or the list and smart loads; it names the cache
    // first because the SQL needs a database to run on.
    if (cacheOnly) {
        SetDBName();
        AddMacroUserFields();
        CheckCancelled();
        // The result is held in a variable because the funnel statuses are still to be set after
        // the grid has been filled.
        const bool result = ExecSQLAndFillGridArray(SQL());
        SetStatusesFunnel();
        return result;
    }
    if (!CheckBitrix24Session())
        return false;
    PrepareData();
    if (IsUniversalLists())
        LoadUniversalLists();
    if (Params()->IsSmarts)
        LoadSmarts();
    CheckCancelled();
    // Taken once after the loads, so the preparation in AfterTablesLoaded and the final query work
    // from the same statement.
    const QString sql = SQL();
    AfterTablesLoaded(sql);
    // What the loads left undone must not pass for the report.
    CheckCancelled();
    return ExecSQLAndFillGridArray(sql);
}

// Turns a cancel from either source into the feedback's own cancel. The API flag may be set
// without the feedback knowing, so Cancel() has to come before CheckCanceled(), which would
// otherwise find nothing to act on.
void TB24Client::CheckCancelled()
{
    if (!IsCancelled())
        return;
    TFeedback &feedback = LoadFeedback();
    feedback.Cancel();
    feedback.CheckCanceled();
}

bool TB24Client::IsCancelled()
{
    return FApi->IsCanceled() || TCrmDocumentBase::IsCancelled();
}

// Loads for one template without filling the grid: the cache is prepared for the template's SQL,
// and the document then takes over that SQL and the template's name.
void TB24Client::LoadData(TKCRReport *ATemplate)
{
    if (!ATemplate)
        throw EArgumentException(QStringLiteral("TB24Client.LoadData: no report template"));
    const TLoadScope scope(*this, true);
    FApi->SetIsCanceled(false);
    // A cache that is already named is kept; only a document without one gets its name from the
    // domain or session id.
    if (CacheFileName().isEmpty())
        SetDBName();
    // Closes the cache on each way out, exceptions included. Being declared after the load scope,
    // it is destroyed first, so the database closes while the load still counts as running.
    struct TCloseAtEnd
    {
        TB24Client &Client;
        ~TCloseAtEnd() { Client.CloseCacheDatabase(); }
    } closeAtEnd{*this};
    const QString sql = ATemplate->SQL();
    AfterTablesLoaded(sql);
    CheckCancelled();
    // The SQL and name change only after the cancel check, so a load that leaves by exception
    // before this point keeps the document's previous ones.
    SetSQL(sql);
    UpdateName(ATemplate->Name());
}

bool TB24Client::LoadData()
{
    // The domain and both tokens are needed; a single empty one raises before the last template is
    // saved.
    if (FPortalDomain.isEmpty() || AccessToken().isEmpty() || RefreshToken().isEmpty())
        throw Exception(GlobalStrings.InvalidParameters);
    // Saved ahead of the load, so the choice is kept even when the load fails. A null current
    // report raises in the overload called next, and failures in general arrive as exceptions,
    // since the result is True.
    SaveLastTemplate();
    LoadData(CurrentReport());
    return true;
}

void TB24Client::GetUsedTables(QStringList &AList)
{
    AList.clear();
    AList << TCrmDocumentBase::GetUsedTables();
}

void TB24Client::StepStateConnected()
{
    PrepareData();
    FillTemplates();
}

void TB24Client::Reset()
{
    TCrmDocumentBase::Reset();
    // Left set, it would still report the universal lists as loaded after the rest of the document
    // was reset.
    FLoadedUniversalLists = false;
}

// The base gets the untranslated message and the raw numbers, listener or not; the translated text
// is built only for FOnStatus.
void TB24Client::StatusStep(const QString &AMessage, int AProgress, int ATotal)
{
    TCrmDocumentBase::StatusStep(AMessage, AProgress, ATotal);
    if (!FOnStatus)
        return;
    QString text = TzkSysUtils::TranslateText(AMessage);
    // Progress 0 shows the text alone. Progress 3 without a total adds "(3)", and 3 of 10 adds
    // "(3/10)".
    if (AProgress > 0)
        text = ATotal <= 0 ? QStringLiteral("%1(%2)").arg(text).arg(AProgress)
                           : QStringLiteral("%1(%2/%3)").arg(text).arg(AProgress).arg(ATotal);
    FOnStatus(text);
}

// --- The cache

void TB24Client::SetDBName()
{
    // The domain keeps one cache per portal; the session id stands in while no domain is known, so
    // setting the domain later leads to a different cache name.
    OpenPortalCache(FPortalDomain.isEmpty() ? Params()->SessionId : FPortalDomain);
}

void TB24Client::FillTemplates()
{
    DoFillTemplates(TypeName);
    LoadUserReports();
}

void TB24Client::LoadUserReports()
{
    LoadUserReportList(GetUserReportSection());
}

void TB24Client::SaveUserReports()
{
    SaveUserReportList(GetUserReportSection());
}

bool TB24Client::PoorClassMembersSqlEnumIsString(TB24ModelClass AClass)
{
    // Compares names rather than descriptor pointers; a null class gives False.
    return AClass && AClass->Name() == B24ModelClass<TB24Status>()->Name();
}

void TB24Client::SetCurrentModel(TB24ModelClass AClass)
{
    // The class and its description have to change together, because JsonToTable takes the model
    // from one and the table name from the other. Call this before handing it rows.
    FClass = AClass;
    FDesc = B24Description(AClass);
}

// --- Links, names, users

bool TB24Client::TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl)
{
    // Tries the column's field type first and the project's URL second. A recognised type without
    // a page ends in False and does not fall back to the URL.
    TGridArrayWrapper &grid = DataObj();
    // ColumnParams is indexed below and has a size of its own, so the index is checked against it
    // as well as against the grid's column count.
    if (AColumn < 0 || AColumn >= grid.ColumnCount() || AColumn >= int(grid.ColumnParams.size()) ||
        FPortalDomain.isEmpty())
        return false;
    QString path;
    TFieldType type = TFieldType::ftUnknown;
    if (TZkDataScheme::TryFieldPathToFieldTypeIndex(grid.ColumnParams[size_t(AColumn)]->Path(), type)) {
        path = RecordPagePath(type);
        // Activities and customers have no page of their own.
        if (path.isEmpty())
            return false;
        path = path.toLower();
    } else if (!Params()->URL.isEmpty()) {
        // A path from the project file stays a path on the portal's host.
        path = QString::fromLatin1(QUrl::toPercentEncoding(Params()->URL, "/"));
    } else {
        return false;
    }
    // Joined, not formatted: a percent-encoded path holds "%" of its own.
    const QString page = QStringLiteral("https://") + FPortalDomain + QLatin1Char('/') + path + QLatin1Char('/');
    // The value -1 asks for a pattern: the id's place holds "%d" for the caller to fill in. An id
    // of 15 in a deals column ends the address in crm/deal/show/15/.
    AUrl = page + (AValue == -1 ? QStringLiteral("%d") : QString::number(AValue)) + QLatin1Char('/');
    return true;
}

void TB24Client::FormatBoolCell(int ARow, int ACol)
{
    TGridArrayWrapper &grid = DataObj();
    // Cells holding neither "Y" nor "N" pass through untouched. The rewrite has to precede the
    // base call, which then finds 1 or 0 in place of the letters.
    if (ACol >= 0 && ACol < grid.ColumnTypes.Count() && grid.ColumnTypes[ACol] == TFieldType::ftBoolean) {
        const QString cell = grid.GetCells(ARow, ACol);
        if (cell == QLatin1String("Y"))
            grid.SetCells(ARow, ACol, QStringLiteral("1"));
        else if (cell == QLatin1String("N"))
            grid.SetCells(ARow, ACol, QStringLiteral("0"));
    }
    TCrmDocumentBase::FormatBoolCell(ARow, ACol);
}

QString TB24Client::EntityBundleToTableName(const TzkEntityBundle &AEntityBundle)
{
    return EntityBundleToTableName(AEntityBundle, TzkEntityBundle::THierarchy::MasterTable);
}

QString TB24Client::EntityBundleToTableName(const TzkEntityBundle &AEntityBundle,
                                            TzkEntityBundle::THierarchy AHierarchy) const
{
    // Gives the bare subtype name without the master's prefix, and does so even for Void.
    if (AHierarchy == TzkEntityBundle::THierarchy::SubType)
        return EnumName(AEntityBundle.SubType);
    // EventsRealExisted shares the "Events" table. The other names come from the enumerators, so
    // renaming an enumerator also changes the table looked for in existing caches.
    QString name = AEntityBundle.Typ == TzkEntityType::EventsRealExisted ? QStringLiteral("Events")
                                                                         : QString(EnumName(AEntityBundle.Typ));
    // A subtype is appended after an underscore, as in "Events_" followed by its name; Void leaves
    // the master's name alone.
    if (AEntityBundle.SubType != TzkEntityType::Void)
        name += QLatin1Char('_') + EnumName(AEntityBundle.SubType);
    return name;
}

void TB24Client::FillUsers()
{
    TCrmDocumentBase::FillUsers();
    TSqliteConnection &db = CacheDatabase();
    // The cache may hold no Users table yet; the names gathered by the base are then still passed
    // to the load context below.
    if (TConnectionHelper::IfExists(db, QStringLiteral("Users"))) {
        // In SQLite a NULL on either side of || makes the whole result NULL, so a user lacking a
        // first or last name is stored with an empty name.
        TSqliteStatement query(db, QStringLiteral("Select ID, LAST_NAME || ' ' || NAME AS [User] from Users"));
        while (query.Step())
            Users().insert(query.ColumnText(0), query.IsNull(1) ? QString() : query.ColumnText(1));
    }
    // Handed over after the query so that the context receives the names just read.
    LoadContext().SetUserNames(Users());
}

// --- SQL functions

void TB24Client::RegisterSQLEmbeddedFunctions()
{
    TCrmDocumentBase::RegisterSQLEmbeddedFunctions();
    // The connections open already; those opened later get them as they open.
    if (FConnect->Connected())
        RegisterConnectionFunctions(FConnect->SqliteHandle());
    // Without a cache file name there is no cache to register on, and CacheDatabase() is not
    // called.
    if (!CacheFileName().isEmpty())
        RegisterConnectionFunctions(CacheDatabase().Handle());
}

// Functions belong to a single SQLite connection, so this has to run for each handle whose SQL
// uses them. A null handle is ignored.
void TB24Client::RegisterConnectionFunctions(sqlite3 *ADb)
{
    if (!ADb)
        return;
    // The match is case-sensitive; NULL, an empty text and other texts give an empty value instead
    // of 0, which keeps "unknown" apart from "no".
    SqliteCreateFunction(ADb, QStringLiteral("YNtoBoolean"), 1, [](const TSqliteArguments &AArgs) -> TSqliteValue {
        const QString text = TextOrEmpty(AArgs, 0);
        if (text == QLatin1String("Y"))
            return qint64(1);
        if (text == QLatin1String("N"))
            return qint64(0);
        return {};
    });
    SqliteCreateFunction(ADb, QStringLiteral("CalculateWorkTime"), 5,
                         [](const TSqliteArguments &AArgs) -> TSqliteValue {
                             // The fourth argument is read as a JSON array and its elements are
                             // joined with commas, so [3,7] gives 3,7. Text that is not a JSON
                             // array gives an empty string rather than an empty value.
                             const auto json = TryParseJson(TextOrEmpty(AArgs, 3));
                             const TJsonArray *array = json ? json->As<TJsonArray>() : nullptr;
                             if (!array)
                                 return QString();
                             QStringList values;
                             for (const auto &element : *array)
                                 values << IdText(*element);
                             return values.join(QLatin1Char(','));
                         });
    // The function holds this document's pointer, so the connection must not run it after the
    // document is gone. It reads the enumerations when called, so items stored after registration
    // are found too.
    SqliteCreateFunction(ADb, QStringLiteral("EnumValue"), 2,
                         [this](const TSqliteArguments &AArgs) { return EnumValue(AArgs); });
}

TSqliteValue TB24Client::EnumValue(const TSqliteArguments &AArgs) const
{
    // Occurrences of "User" are cut from the key, so "UserDeals.UF_CRM_1" is looked up as
    // "Deals.UF_CRM_1", the table.field form under which GetTableUserFields stores items.
    QString key = TextOrEmpty(AArgs, 0);
    key.remove(QStringLiteral("User"));
    const auto items = FB24FieldEnums.constFind(key);
    // An unknown field or a NULL id gives an empty value; a known field whose ids match nothing
    // gives an empty text instead.
    if (items == FB24FieldEnums.constEnd() || AArgs.IsNull(1))
        return {};
    // Accepts a single id as well as a JSON array. With 12 as Red and 15 as Blue, ["12","15"]
    // loses its brackets, splits into two quoted parts, and returns "Red, Blue".
    QString value = Dequoted(AArgs.AsText(1));
    if (value.contains(QLatin1Char('[')) || value.contains(QLatin1Char(']')))
        value = value.mid(1, value.size() - 2);
    QStringList texts;
    for (const QString &part : value.split(QLatin1Char(','))) {
        // The ids of a JSON array keep their quotes and blanks.
        QString id = part.trimmed();
        if (id.size() >= 2 && id.startsWith(QLatin1Char('"')) && id.endsWith(QLatin1Char('"')))
            id = id.mid(1, id.size() - 2);
        // An id without a known text is left out of the result rather than shown as a number.
        const auto text = items->constFind(id);
        if (text != items->constEnd())
            texts << text.value();
    }
    return texts.join(QStringLiteral(", "));
}

// --- User fields and enumerations

std::vector<std::unique_ptr<TQRDUserField>> TB24Client::GetTableUserFields(const QString &AUserFieldsTable,
                                                                           const QString &ATable)
{
    std::vector<std::unique_ptr<TQRDUserField>> result;
    // The part before "Fields" names the entity, so "DealFields" gives "Deal", which is then
    // translated; a table name without that word is used whole.
    const qsizetype fieldsAt = AUserFieldsTable.indexOf(QLatin1String("Fields"));
    const QString entity =
        TzkSysUtils::TranslateText(fieldsAt < 0 ? AUserFieldsTable : AUserFieldsTable.left(fieldsAt));
    const QString prefix =
        AUserFieldsTable == QLatin1String("ProductFields") ? QStringLiteral("PROPERTY_") : QStringLiteral("UF_");
    TSqliteConnection &db = CacheDatabase();
    // A table name cannot be a bound parameter, so it goes into the text through SQLiteName, while
    // the name pattern is bound.
    TSqliteStatement query(db,
                           QStringLiteral("select FIELD_NAME, TYPE, DISPLAY_TEXT, ISMULTIPLE, JSON_TEXT from %1 "
                                          "where FIELD_NAME like ?1")
                               .arg(TSQLite::SQLiteName(AUserFieldsTable)));
    query.BindText(1, prefix + QLatin1Char('%'));
    while (query.Step()) {
        const QString name = query.ColumnText(0);
        // A name that cannot be a column is in no table and no statement.
        if (!IsStorableFieldName(name))
            continue;
        const QString type = query.ColumnText(1);
        const QString display = query.ColumnText(2);
        const bool multiple = query.ColumnInt64(3) != 0;
        auto field = std::make_unique<TQRDUserField>();
        field->Name = name;
        field->Title = display.isEmpty() ? name : display;
        field->FieldType = type;
        field->IsMultiple = multiple;
        field->TableName = ATable;
        field->FromTableName = AUserFieldsTable;
        field->TableTranslated = entity;
        // The field object is moved away here, so the steps below use the local copies of its name
        // and type.
        result.push_back(std::move(field));
        UFManager().AddTypeName(name, type);
        // The item list is stored under "table.field". Text that does not parse as JSON is skipped
        // silently; a definition that parses but cannot be read costs only this field's items, and
        // the field itself stays in the result.
        if (type == QLatin1String("enumeration")) {
            const auto json = TryParseJson(query.ColumnText(4));
            try {
                if (json)
                    StoreFieldEnumItems(ATable + QLatin1Char('.') + name, json.get());
            } catch (const EJSONException &e) {
                AppLog().Warn(QStringLiteral("The items of the user field %1 cannot be read: %2")
                                  .arg(name.left(100), e.Message()));
            }
        }
        if (multiple)
            UFManager().AddMultiple(name, QStringLiteral("true"));
    }
    return result;
}

void TB24Client::StoreFieldEnumItems(const QString &AKey, const TJsonValue *ADefinition)
{
    if (AKey.isEmpty() || !ADefinition)
        return;
    // Built apart and stored whole at the end: an earlier list under the same key is replaced, and
    // a failure midway leaves the old one in place. For a repeated ID the last text counts.
    QHash<QString, QString> items;
    const TJsonArray &list = TJSONValueHelper::GetA(ADefinition, QStringLiteral("items"));
    // Decided once before the loop; tested per item it would turn False after the first insert and
    // lose the rest. The key must be the bare field name, so the "table.field" keys from
    // GetTableUserFields do not match.
    const bool classField = AKey == QLatin1String("UF_CRM_TALVEXCLASS") && FApi->ClassIDs().isEmpty();
    for (const auto &item : list) {
        const QString id = TJSONValueHelper::GetS(item.get(), QStringLiteral("ID"));
        const QString value = TJSONValueHelper::GetS(item.get(), QStringLiteral("VALUE"));
        items.insert(id, value);
        // Maps the other way round from the items: the text leads to the numeric id.
        if (classField)
            FApi->ClassIDs().insert(value, int(TJSONValueHelper::GetI(item.get(), QStringLiteral("ID"))));
    }
    FB24FieldEnums.insert(AKey, items);
}

// --- Universal-list elements and JSON rows

int TB24Client::AddOrUpdateList(const QString &ATableName, TJsonObject &AJson, const ISQLiteFDefs &ADefs)
{
    // Holds plain pointers into AJson, whose elements are rewritten in place, so AJson must stay
    // alive until the upsert is done and comes back changed.
    TJsonList elements;
    for (int p = 0; p < AJson.Count(); ++p) {
        TJsonArray *array = AJson.Pair(p).Value->As<TJsonArray>();
        if (!array)
            continue;
        for (int e = 0; e < array->Count(); ++e) {
            TJsonObject *element = array->At(e).As<TJsonObject>();
            if (!element)
                continue;
            for (int i = 0; i < element->Count(); ++i) {
                const TJsonObject *values = element->Pair(i).Value->As<TJsonObject>();
                // Property values arrive as an object keyed by value ids; plain members such as
                // the element's own ID are not objects and stay as they are. For example,
                // {"81":"Red"} under PROPERTY_5 becomes the text "Red".
                if (!values || values->IsEmpty())
                    continue;
                const QString key = ATableName + QLatin1Char('.') + element->Pair(i).Name;
                // The default is the first value alone; the cases below replace it where more is
                // known about the property.
                const TJsonValue &first = *values->Pair(0).Value;
                QString v = first.ValueText();
                const auto prop = FPropFields.constFind(key);
                if (prop != FPropFields.constEnd() &&
                    (prop->IsMultiple || prop->PropType == 0 || prop->PropType == 2)) {
                    QStringList parts;
                    // For type 2 the values are item ids, translated through the enumeration
                    // stored under the same key. With 4 as Red and 6 as Blue, {"81":"4","82":"6"}
                    // gives "Red|Blue"; unknown ids drop out, and if none is known the text ends
                    // up empty.
                    if (prop->PropType == 2) {
                        const QHash<QString, QString> items = FB24FieldEnums.value(key);
                        for (const TJsonPair &pair : *values) {
                            const auto text = items.constFind(pair.Value->ValueText());
                            if (text != items.constEnd())
                                parts << text.value();
                        }
                        v = parts.join(QLatin1Char('|'));
                    } else if (prop->PropType == 0) {
                        for (const TJsonPair &pair : *values)
                            parts << pair.Value->ValueText();
                        v = parts.join(QLatin1Char('|'));
                    }
                }
                // An object as the first value carries its text in TEXT. This runs last, so it
                // overrides a joined text built above, and markup is removed only when TYPE says
                // HTML.
                if (const TJsonObject *inner = first.As<TJsonObject>()) {
                    v = TJSONValueHelper::GetS_or_Default(inner, QStringLiteral("TEXT"), QString());
                    if (TJSONValueHelper::GetS_or_Default(inner, QStringLiteral("TYPE"), QString()) ==
                        QLatin1String("HTML"))
                        v = RemoveMarkup(v);
                }
                // Replaces the object that values and first point into, so neither may be read
                // after this line. The member count stays the same, which keeps the loop index
                // valid.
                element->SetValue(i, std::make_unique<TJsonString>(v));
            }
            elements.push_back(element);
        }
    }
    TSQLite::UpsertList(CacheDatabase(), ATableName, ADefs, elements, LoadContext());
    return int(elements.size());
}

// Nothing to adjust here. JsonToTable calls it on each row object before the write, so a change
// made to the object at this point reaches the table.
void TB24Client::BeforeJsonItem(TJsonObject &)
{}

// Collects row objects from several reply shapes, then writes them in one call. The collected
// pointers belong to AJson; a null AJson gives no rows, but a model must still be set.
int TB24Client::JsonToTable(TJsonValue *AJson, const QString &APath, int AMode)
{
    TJsonList objects;
    if (TJsonArray *array = AJson ? AJson->As<TJsonArray>() : nullptr) {
        for (const auto &item : *array)
            if (TJsonObject *object = item->As<TJsonObject>()) {
                BeforeJsonItem(*object);
                objects.push_back(object);
            }
    } else if (TJsonObject *object = AJson ? AJson->As<TJsonObject>() : nullptr) {
        // Each member is one group of rows: an array at APath, or the member itself when no array
        // is found there. With APath "items", {"a":{"items":[{},{}]},"b":{"ID":"1"}} gives three
        // rows, two from a and b itself.
        for (const TJsonPair &pair : *object) {
            TJsonValue *value = pair.Value.get();
            TJsonArray *inner = nullptr;
            if (TJsonValue *at = APath.isEmpty() ? value : value->FindValue(APath))
                inner = at->As<TJsonArray>();
            if (inner) {
                for (const auto &item : *inner)
                    if (TJsonObject *element = item->As<TJsonObject>()) {
                        BeforeJsonItem(*element);
                        objects.push_back(element);
                    }
            } else if (TJsonObject *element = value->As<TJsonObject>()) {
                BeforeJsonItem(*element);
                objects.push_back(element);
            }
        }
    }
    // SetCurrentModel must have named a class with a table before this call.
    if (!FClass || FDesc.FTableName.isEmpty())
        throw EArgumentException(QStringLiteral("TB24Client.JsonToTable: no model is being loaded"));
    const TModelInfo *model = FClass->Class->Model;
    // Mode 0 inserts and mode 2 upserts; another mode writes nothing, yet the objects are still
    // counted in the result.
    switch (AMode) {
    case 0:
        TSQLite::InsertList(model, CacheDatabase(), FDesc.FTableName, objects, LoadContext());
        break;
    case 2:
        TSQLite::UpsertList(model, CacheDatabase(), FDesc.FTableName, objects, LoadContext());
        break;
    default:
        break;
    }
    return int(objects.size());
}

// --- Generic rows

void TB24Client::InsertRowsOf(const TModelInfo &AType, const QString &ATableName, const TModelObject &AValue)
{
    TSqliteConnection &db = CacheDatabase();
    // Counts only members whose kind maps to a column type, the number to be compared with the
    // table's own columns.
    int columns = 0;
    for (const TModelMember *member : AType.RowMembers())
        if (TSQLite::RttiTypeToFieldType(member->Kind) != TDBFieldType::ftUnknown)
            ++columns;
    // The statement names no columns: the values go by position.
    const int present = TConnectionHelper::FieldsCount(db, ATableName);
    // A table without columns is taken as missing and gets its own message.
    if (present == 0)
        throw Exception(QStringLiteral("Table %1 not found").arg(ATableName));
    // With positional values, a table of 5 columns cannot take a row of 4; raising here names the
    // table, the type and both counts.
    if (present != columns)
        throw Exception(QStringLiteral("The table %1 has %2 columns, a row of %3 has %4")
                            .arg(ATableName)
                            .arg(present)
                            .arg(QString::fromLatin1(AType.Name))
                            .arg(columns));
    TSQLite::InsertRows(AType, db, ATableName, AValue);
}

bool TB24Client::InsertJsonOf(const TModelInfo *AType, const QString &ATableName, const TJsonValue *AValue)
{
    ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(AType);
    // The single-object writer reads a column's value at ParseJsonAlias: a column
    // whose JSON name differs from its own name is read there.
    for (const auto &def : *defs)
        if (!def->IsParseJsonValue && !def->JsonPath.isEmpty()) {
            // Only columns not already marked as parsed are switched; the others keep their own
            // alias, path and type.
            def->IsParseJsonValue = true;
            def->ParseJsonAlias = def->JsonPath;
            def->ParseJsonPath.clear();
            def->ParseJsonType = TParseType::FromObject;
        }
    return TSQLite::InsertFromJSON(CacheDatabase(), ATableName, defs, AValue, LoadContext());
}

// --- The seed tables

void TB24Client::SeedTaskStatuses()
{
    // The order is the numbering: a status's ID is its position plus one, from 1 for "New" to 7
    // for "Declined". Moving a name changes which ID it belongs to.
    static const char *const names[] = {"New",       "Pending",  "In progress", "Supposedly completed",
                                        "Completed", "Deferred", "Declined"};
    TSqliteConnection &db = CacheDatabase();
    // Runs before the insert is prepared, because SQLite resolves the table when it prepares a
    // statement.
    db.Exec(TaskStatusesScript);
    TSqliteStatement insert(db, TaskStatusInsert);
    for (int i = 0; i < 7; ++i) {
        // One prepared statement serves the seven rows; SQLite refuses new bindings on a statement
        // that has run and not been reset.
        insert.Reset();
        insert.BindInt64(QStringLiteral(":ID"), i + 1);
        // Translated at seeding time, so the table keeps the language that was active then.
        insert.BindText(QStringLiteral(":NAME"), TzkSysUtils::TranslateText(QString::fromLatin1(names[i])));
        insert.Execute();
    }
}

void TB24Client::SeedCallCodes()
{
    // The codes are texts, not numbers, since "603-S" and "OTHER" are among them. 484 and 503
    // share one description on separate rows.
    static const char *const codes[][2] = {
        {"200", "Successful call"},
        {"304", "Missed call"},
        {"603", "Rejected"},
        {"603-S", "Call canceled"},
        {"403", "Prohibited"},
        {"404", "Wrong number"},
        {"486", "Busy"},
        {"484", "This direction is not available"},
        {"503", "This direction is not available"},
        {"480", "Temporarily not Available"},
        {"402", "Not enough funds in the account"},
        {"423", "Blocked"},
        {"OTHER", "Not determined"},
    };
    const QString table = QStringLiteral("CallFailedCodes");
    // The table is reset before the loop, so seeding again does not add the same codes to earlier
    // rows.
    ResetTable<TB24CallFailedCode>(CacheDatabase(), table, false);
    for (const auto &row : codes) {
        TB24CallFailedCode code;
        code.Code = QString::fromLatin1(row[0]);
        code.Description = TzkSysUtils::TranslateText(QString::fromLatin1(row[1]));
        InsertRowsByType(table, code);
    }
}
