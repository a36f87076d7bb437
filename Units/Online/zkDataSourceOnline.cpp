/*
 * Stores and finds saved web-service sessions, passes progress text on, and keeps the user fields
 * chosen for a report. The session calls are static and reach the shared settings through section
 * names built from a system name; the instance calls use the document's type name for it. The
 * field manager is filled by Load or Add, trimmed against the cache's real tables and columns, and
 * then read out as a select list or copied back by Save. Facts about fields, such as type names
 * and status entities, sit in separate hashes keyed by field name.
 */
#include "Online/zkDataSourceOnline.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Platform/CredentialStore.h"

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>

namespace {

// Turns a null settings pointer into an exception, so the static session calls, which can run
// without any document, need no check of their own.
TSettings &RequireSettings()
{
    if (!Settings)
        throw Exception(QStringLiteral("Saved sessions need the settings, which are not loaded"));
    return *Settings;
}

} // namespace

// --- TOnlineDocumentBase

TDocumentClass TOnlineDocumentBase::StaticClass()
{
    // A function-local static is built once and outlives the call, so the returned address stays
    // valid and is the same each time.
    static const TDocumentClassInfo info{QStringLiteral("TOnlineDocumentBase"), {}};
    return &info;
}

TOnlineDocumentBase::TOnlineDocumentBase()
    : FRestClient(std::make_unique<TRESTClient>()), FResponse(std::make_unique<TRESTResponse>()),
      FRequest(std::make_unique<TRESTRequest>(FRestClient.get(), FResponse.get()))
{
    // The requests wait on the feedback of the work they belong to.
    FRestClient->SetFeedbackSource([this] { return WorkFeedback(); });
}

TOnlineDocumentBase::~TOnlineDocumentBase()
{
    // The request was built on raw pointers to the client and the response, so it must go before
    // both.
    FRequest.reset();
    FResponse.reset();
    FRestClient.reset();
}

void TOnlineDocumentBase::StatusStep(const QString &AMessage, int AProgress, int ATotal)
{
    QString text = Translator() ? Translator()->Text(AMessage) : AMessage;
    // With progress 3 and total 10 the text ends in "(3/10)", with total 0 in "(3)"; progress 0
    // leaves the message bare.
    if (AProgress > 0)
        text = ATotal <= 0 ? QStringLiteral("%1(%2)").arg(text, QString::number(AProgress))
                           : QStringLiteral("%1(%2/%3)").arg(text, QString::number(AProgress), QString::number(ATotal));
    // The feedback gets the step even when the dialog is hidden, because the check that follows
    // stops only the dialog and the handler.
    LoadFeedback().SetStep(text);
    const std::shared_ptr<TDocumentDialog> dialog = Dialog();
    if ((!dialog && !FOnStatusStep) || !IsShowDialog())
        return;
    if (dialog)
        dialog->SetLoadingStepStatus(text);
    if (FOnStatusStep)
        FOnStatusStep(text);
}

QString TOnlineDocumentBase::PortalDomainGet() const
{
    return QString();
}

QString TOnlineDocumentBase::SystemSection(const QString &ASystemName)
{
    return TSettings::ConnectorSection(ASystemName);
}

QString TOnlineDocumentBase::SessionSection(const QString &ASystemName, const QString &ASessionId)
{
    return TSettings::SessionSection(ASystemName, ASessionId);
}

void TOnlineDocumentBase::SaveSessionData(const QString &ASystemName, const QString &ASessionId,
                                          const QString &ASessionData)
{
    TSettings &settings = RequireSettings();
    // The record is written before the "last" mark, so a store that raises leaves the mark on the
    // earlier session.
    settings.WriteSessionData(SessionSection(ASystemName, ASessionId), ASessionData);
    settings.SetLastSession(SystemSection(ASystemName), ASessionId);
}

void TOnlineDocumentBase::DeleteSession(const QString &ASystemName, const QString &ASessionId)
{
    // The record is the section's only key: the section goes with it.
    RequireSettings().DeleteSessionData(SessionSection(ASystemName, ASessionId));
}

bool TOnlineDocumentBase::LoadSessionData(const QString &ASystemName, const QString &ASessionId, QString &ASessionData)
{
    // Cleared before anything can fail, so the caller never keeps an older session's data after
    // False or an exception.
    ASessionData.clear();
    const std::optional<QString> data = RequireSettings().ReadSessionData(SessionSection(ASystemName, ASessionId));
    if (!data)
        return false;
    ASessionData = *data;
    return true;
}

QString TOnlineDocumentBase::LastPortal(const QString &ASystemName)
{
    return RequireSettings().LastSession(SystemSection(ASystemName));
}

int TOnlineDocumentBase::LastConnector(const QString &ASystemName)
{
    TSettings &settings = RequireSettings();
    const int stored = settings.LastConnector(SystemSection(ASystemName));
    if (stored != -1)
        return stored;
    // Passed to ConnectorToData, the default 1 gives "Data" and 0 gives "DataEn".
    return settings.IsRussianOnly() ? 1 : 0;
}

void TOnlineDocumentBase::SaveLastConnector(const QString &ASystemName, int ALastConnector)
{
    RequireSettings().SetLastConnector(SystemSection(ASystemName), ALastConnector);
}

QString TOnlineDocumentBase::ConnectorToData(int AConnector)
{
    switch (AConnector) {
    case 0:
        return QStringLiteral("DataEn");
    case 2:
        return QStringLiteral("DataEx");
    default:
        return QStringLiteral("Data");
    }
}

QString TOnlineDocumentBase::GenerateSessionId()
{
    const QByteArray guid = QUuid::createUuid().toString(QUuid::WithBraces).toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(guid, QCryptographicHash::Md5).toHex());
}

QString TOnlineDocumentBase::GetSection() const
{
    // The static calls reach this same section only when their system name equals the type name.
    return SystemSection(GetTypeName());
}

QString TOnlineDocumentBase::GetUserReportSection() const
{
    return QStringLiteral("UserReports\\") + GetTypeName();
}

void TOnlineDocumentBase::GetSessionNames(QStringList &AList) const
{
    if (const std::optional<QStringList> names = RequireSettings().SessionNames(GetSection()))
        AList = *names;
}

// --- TUserFieldsManager

TUserFieldsManager::TUserFieldsManager(TDbConnection *AConnection)
    : FConnection(AConnection), FQuery(std::make_unique<TDbQuery>(AConnection))
{}

TUserFieldsManager::~TUserFieldsManager() = default;

// The connection is not owned and may be null. Only the methods that query the cache call this, so
// adding, loading and saving fields work without a connection.
void TUserFieldsManager::EnsureConnected()
{
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("TUserFieldsManager: no cache connection"));
    if (!FConnection->Connected())
        FConnection->Open();
}

void TUserFieldsManager::Add(const TUFTableKey &AUserFieldsTable, std::unique_ptr<TQRDUserField> AUserField)
{
    if (AUserFieldsTable.isEmpty())
        throw Exception(QStringLiteral("KeyItem = Empty"));
    // The comparison is case-sensitive: "Deals" and "deals" form two groups, although the check
    // against the cache ignores case.
    auto group = std::find_if(FMap.begin(), FMap.end(), [&](const auto &g) { return g.first == AUserFieldsTable; });
    if (group == FMap.end()) {
        FMap.emplace_back(AUserFieldsTable, TFieldList());
        // Appending may move the vector's storage, so the iterator is taken afresh.
        group = std::prev(FMap.end());
    }
    group->second.push_back(std::move(AUserField));
}

void TUserFieldsManager::Save(TQRDUserFields &AUserFields) const
{
    AUserFields.Clear();
    for (const auto &[table, fields] : FMap)
        for (const auto &field : fields)
            AUserFields.Add()->Assign(*field);
}

void TUserFieldsManager::Load(const TQRDUserFields &AUserFields)
{
    FMap.clear();
    for (const TQRDUserField *field : AUserFields) {
        auto copy = std::make_unique<TQRDUserField>();
        copy->Assign(*field);
        // The name is copied first because the call moves the field away, and the order in which
        // arguments are evaluated is not fixed.
        const QString table = copy->TableName;
        Add(table, std::move(copy));
    }
}

void TUserFieldsManager::CheckAndClearNotAvailableFields()
{
    // With no fields there is nothing to check, and the cache is not opened needlessly.
    if (FMap.empty())
        return;
    EnsureConnected();
    const QStringList tables = FConnection->GetTableNames();
    for (auto group = FMap.begin(); group != FMap.end();) {
        const QString &table = group->first;
        QString quoted;
        if (tables.contains(table, Qt::CaseInsensitive)) {
            // A name that cannot be quoted leaves the text empty and so takes the same path as a
            // missing table.
            try {
                quoted = DbQuoteIdentifier(table, FConnection->DriverID());
            } catch (const EDatabaseError &) {}
        }
        if (quoted.isEmpty()) {
            // Logged before the erase, since the table name is a reference into the group being
            // removed.
            AppLog().Warn(QStringLiteral("The user fields of table %1 were left out: the cache has no such table")
                              .arg(table.left(100)));
            group = FMap.erase(group);
            continue;
        }
        // "limit 0" returns no rows but still describes the columns, which is all the check needs.
        FQuery->SetSQL(QStringLiteral("select * from ") + quoted + QStringLiteral(" limit 0"));
        FQuery->Open();
        QStringList names;
        for (int i = 0; i < FQuery->FieldCount(); ++i)
            names << FQuery->Field(i).FieldName;
        FQuery->Close();
        TFieldList &fields = group->second;
        std::erase_if(fields, [&](const auto &f) { return !names.contains(f->Name, Qt::CaseInsensitive); });
        // A group left without fields goes too, so the map holds no empty groups. Both branches
        // yield the next valid iterator.
        group = fields.empty() ? FMap.erase(group) : std::next(group);
    }
}

// The key is the field name alone, without its table: equal names in two tables share one entry,
// and a later call replaces the earlier value. The same holds for the two methods that follow.
void TUserFieldsManager::AddTypeName(const QString &AFieldName, const QString &ATypeName)
{
    FUFTypeNames.insert(AFieldName, ATypeName);
}

void TUserFieldsManager::AddMultiple(const QString &AFieldName, const QString &AMultiple)
{
    FUFisMultiple.insert(AFieldName, AMultiple);
}

void TUserFieldsManager::AddStatusType(const QString &AFieldName, const QString &ATypeName)
{
    FUFStatusTypes.insert(AFieldName, ATypeName);
}

QString TUserFieldsManager::TypeName(const QString &AFieldName) const
{
    return FUFTypeNames.value(AFieldName, QStringLiteral("unknown type"));
}

QString TUserFieldsManager::StatusName(const QString &AFieldName, const QString &AStatusID)
{
    const auto entity = FUFStatusTypes.constFind(AFieldName);
    // Returns before connecting, so a field without a status entity costs no query and needs no
    // connection.
    if (entity == FUFStatusTypes.constEnd() || AStatusID.isEmpty())
        return QString();
    EnsureConnected();
    FQuery->SetSQL(QStringLiteral("select NAME from Statuses where ENTITY_ID=? and STATUS_ID=?"));
    // The values follow the order of the question marks: entity first, then status id.
    FQuery->Params() = {*entity, AStatusID};
    FQuery->Open();
    const QString name = FQuery->RecordCount() > 0 ? FQuery->Value(0, 0).toString() : QString();
    FQuery->Close();
    // The query object is shared with CheckAndClearNotAvailableFields, whose statement takes no
    // parameters.
    FQuery->Params().clear();
    return name;
}

// Writes one "expression AS [alias]" item per selected field. Leaving quoting aside, field UF_1 of
// table Deals, titled "Sum [EUR]" and marked "true" as multiple, gives Deals.UF_1 AS [Sum (EUR)
// #ftisMultiple].
QString TUserFieldsManager::GenerateUserFieldsSQL() const
{
    // Only the driver's name is needed for quoting, so the connection may be closed or null here.
    const QString driver =
        FConnection && !FConnection->DriverID().isEmpty() ? FConnection->DriverID() : QStringLiteral("SQLite");
    QStringList items;
    for (const auto &[table, fields] : FMap) {
        for (const auto &field : fields) {
            if (!field->IsSelected)
                continue;
            QString expression;
            try {
                expression = DbQuoteIdentifier(field->Name, driver);
                if (!field->TableName.isEmpty())
                    expression = DbQuoteIdentifier(field->TableName, driver) + QLatin1Char('.') + expression;
            } catch (const EDatabaseError &e) {
                // One unusable name costs only its own column; the other fields still reach the
                // report.
                AppLog().Warn(QStringLiteral("A user field was left out of the report: %1").arg(e.Message()));
                continue;
            }
            QString alias = field->Title.isEmpty() ? field->Name : field->Title;
            // The alias is written between square brackets, so a "]" inside the title would end it
            // early.
            alias.replace(QLatin1Char('['), QLatin1Char('(')).replace(QLatin1Char(']'), QLatin1Char(')'));
            if (FUFisMultiple.value(field->Name, QStringLiteral("false")) == QLatin1String("true"))
                alias += QStringLiteral(" #ftisMultiple");
            // Both places are filled in a single pass, so a "%2" inside a name is kept as text.
            items << QStringLiteral("%1 AS [%2]").arg(expression, alias);
        }
    }
    return items.join(QStringLiteral(",\n"));
}

// Only the fields go; the type names, multiple marks and status entities stay for the next load.
void TUserFieldsManager::Clear()
{
    FMap.clear();
}

// The pointers remain owned by the manager. They stay valid when more fields are added, but not
// once Load, Clear or the availability check removes their field.
QList<TQRDUserField *> TUserFieldsManager::Fields() const
{
    QList<TQRDUserField *> out;
    for (const auto &[table, fields] : FMap)
        for (const auto &field : fields)
            out << field.get();
    return out;
}
