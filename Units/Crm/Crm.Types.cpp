/*
 * Converts CRM metadata into the forms reports work with. Class attributes become a flat
 * description, and XML attributes become an entity bundle that can be turned into a title or an
 * error text. Statuses are held by id in a dictionary that can be walked by Sort; from there each
 * is reduced to a TCrmStat and copied into the funnel dictionary under its id as text. The funnel
 * is filled with entries first, and its Add then ties document rows to them and gives them titles.
 */
#include "Crm/Crm.Types.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"

#include <limits>

// ---- TDescriptionModel

TDescriptionModel TDescriptionModel::ParseModelFromClass(TModelClass AClass)
{
    TDescriptionModel d;
    if (!AClass)
        return d;
    // Each attribute is tested against the known kinds in turn and fills only the fields of the
    // first that fits; one of another kind is ignored.
    for (const auto &attribute : AClass->Attributes) {
        const TCustomClassAttribute *a = attribute.get();
        if (const auto *t = dynamic_cast<const TableAttribute *>(a)) {
            d.FTableName = t->TableName();
            d.FTableRecreate = t->Recreate();
            d.FIsColdData = t->IsColdData();
        } else if (const auto *r = dynamic_cast<const CrmResourceAttribute *>(a)) {
            d.FApiMethod = r->ApiMethod();
            d.FJsonPath = r->JsonPath();
            d.FUrlParams = r->UrlParams();
            d.FIsGetList = r->IsGetList();
        } else if (const auto *u = dynamic_cast<const UserFieldsAttribute *>(a)) {
            d.FUF_ModelClass = u->ModelClass();
            d.FUF_ID_Name = u->ID_Name();
            d.FUF_TableName = u->UserTableName();
            d.FUF_MainTableName = u->MainTableName();
        } else if (const auto *s = dynamic_cast<const StatusTextAttribute *>(a)) {
            d.FStatusText = s->StatusText();
        } else if (const auto *f = dynamic_cast<const UpdateFilterAttribute *>(a)) {
            d.FFormatParams = f->FormatParams();
            d.FFilterFieldName = f->FieldName();
        } else if (const auto *ti = dynamic_cast<const CrmTitleResourceAttribute *>(a)) {
            d.FTitleApiMethod = ti->ApiMethod();
            d.FTitleJsonPath = ti->JsonPath();
        } else if (const auto *g = dynamic_cast<const GenerateSelectAttribute *>(a)) {
            d.FGenerateSelectStartIndex = g->StartIndex();
        }
    }
    return d;
}

// One of the three is enough. FUF_MainTableName does not count, so an attribute that sets nothing
// else gives False.
bool TDescriptionModel::IsNeedFillUserFields() const
{
    return !(FUF_ID_Name.isEmpty() && FUF_TableName.isEmpty() && !FUF_ModelClass);
}

// ---- TzkEntityBundle

TzkEntityBundle TzkEntityBundle::Create(TzkEntityType AType, TzkEntityType ASubType,
                                        TzkReportSpecification ASpecification)
{
    return {AType, ASubType, ASpecification};
}

TzkEntityBundle TzkEntityBundle::FromNodeAttributes(const pugi::xml_node &AReportNode)
{
    // pugixml gives an empty text, not null, for an absent attribute, so a missing one takes the
    // same value_or path as an unknown name.
    const auto text = [&AReportNode](const char *AName) {
        return QString::fromUtf8(AReportNode.attribute(AName).value());
    };
    TzkEntityBundle b;
    b.Typ = EnumFromName<TzkEntityType>(text("EntityType")).value_or(TzkEntityType::Void);
    b.SubType = EnumFromName<TzkEntityType>(text("SubEntityType")).value_or(TzkEntityType::Void);
    b.Specification =
        EnumFromName<TzkReportSpecification>(text("BundleSpecification")).value_or(TzkReportSpecification::Plain);
    return b;
}

// Each name is translated by itself before joining. Untranslated, Deals with sub-type Void and
// StatusesClosed gives "Deals StatusesClosed".
QString TzkEntityBundle::GetReportTitle(bool ALocalize) const
{
    if (Typ == TzkEntityType::Void)
        return QString();
    const auto name = [ALocalize](const QString &AName) {
        return ALocalize ? TzkSysUtils::TranslateText(AName) : AName;
    };
    QString title = name(EnumName(Typ));
    if (SubType != TzkEntityType::Void)
        title += QLatin1Char(' ') + name(EnumName(SubType));
    if (Specification != TzkReportSpecification::Plain)
        title += QLatin1Char(' ') + name(EnumName(Specification));
    return title;
}

// The message carries all three values, defaults included, for example "(Deals, Void, Plain)".
ENotSupported::ENotSupported(const TzkEntityBundle &ABundle)
    : Exception(QStringLiteral("TzkEntityBundle is not supported : (%1, %2, %3)")
                    .arg(EnumName(ABundle.Typ), EnumName(ABundle.SubType), EnumName(ABundle.Specification)),
                QStringLiteral("ENotSupported"))
{}

// ---- Statuses

int TCrmStatus::SafeGetSort(const TCrmStatus *AStatus)
{
    // A caller cannot tell a missing status from one whose Sort is 0.
    return AStatus ? AStatus->Sort : 0;
}

// AStatus must not be null, since the result dereferences it. AId is not compared with
// AStatus->Id, yet the two must agree: TPipelineReporter writes a status's Id into inserted events
// and later looks it up by key. Replacing a status invalidates pointers to the old one, while
// adding others leaves pointers from Find valid, because each status has its own allocation.
TCrmStatus &TCrmStatusDictionary::AddOrSetValue(qint64 AId, std::unique_ptr<TCrmStatus> AStatus)
{
    for (auto &[id, status] : FItems)
        if (id == AId) {
            status = std::move(AStatus);
            return *status;
        }
    FItems.emplace_back(AId, std::move(AStatus));
    return *FItems.back().second;
}

TCrmStatus *TCrmStatusDictionary::Find(qint64 AId) const
{
    for (const auto &[id, status] : FItems)
        if (id == AId)
            return status.get();
    return nullptr;
}

void TCrmStatusDictionary::Clear()
{
    FItems.clear();
}

// Callers start below the lowest Sort wanted and pass each found Sort back in. As the bound is
// strict, statuses sharing a Sort yield one stop: 10, 20, 20, 30 is walked as 10, the first 20,
// 30.
bool TCrmStatusDictionary::NextBySort(int ASort, TCrmStatus *&AStatus) const
{
    AStatus = nullptr;
    for (const auto &[id, status] : FItems)
        if (status && status->Sort > ASort && (!AStatus || status->Sort < AStatus->Sort))
            AStatus = status.get();
    return AStatus != nullptr;
}

QString SemanticsToText(TB24Semantics AValue)
{
    return EnumName(AValue);
}

// Case counts: "Success" leaves AValue unchanged, "success" sets it. The caller must therefore
// initialise AValue.
void SemanticsFromText(const QString &AText, TB24Semantics &AValue)
{
    if (const auto value = EnumFromName<TB24Semantics>(AText, Qt::CaseSensitive))
        AValue = *value;
}

TCrmStat TCrmStat::Create(const QString &AColor, int ASort, const TJsonValue *AJson, const QString &ATitle)
{
    TCrmStat s;
    s.Color = AColor;
    s.Sort = ASort;
    s.Title = ATitle;
    // Without JSON, Semantics keeps its default, process; FromCrmStatus relies on this by passing
    // null.
    if (AJson)
        SemanticsFromText(TJSONValueHelper::GetS(AJson, QStringLiteral("EXTRA.SEMANTICS")), s.Semantics);
    return s;
}

TCrmStat TCrmStat::FromCrmStatus(const TCrmStatus *ACrmStatus)
{
    return Create(ACrmStatus ? ACrmStatus->Color : QString(), TCrmStatus::SafeGetSort(ACrmStatus), nullptr, QString());
}

// ---- TFunnelDictionary

int TFunnelDictionary::IndexOf(const QString &AId) const
{
    return FIndex.value(AId, -1);
}

// FIndex holds positions in FItems, so an existing entry is overwritten in place and keeps its
// position and its order in enumeration.
void TFunnelDictionary::AddOrSetValue(const QString &AId, const TCrmStat &AStat)
{
    if (const int i = IndexOf(AId); i >= 0) {
        FItems[i].second = AStat;
        return;
    }
    // The size before the append is the position the new entry will get, so this line must precede
    // emplace_back.
    FIndex.insert(AId, int(FItems.size()));
    FItems.emplace_back(AId, AStat);
}

// The pointer leads into the vector itself, so a later AddOrSetValue of a new id or a Clear can
// invalidate it; CrmStatByTitleOrId and RowCrmStat hand out copies instead.
const TCrmStat *TFunnelDictionary::Find(const QString &AId) const
{
    const int i = IndexOf(AId);
    return i < 0 ? nullptr : &FItems[i].second;
}

// Both go together, because a position left in FIndex would point past the end of FItems.
void TFunnelDictionary::Clear()
{
    FItems.clear();
    FIndex.clear();
}

void TFunnelDictionary::FromCrmStatusDictionary(const TCrmStatusDictionary &AStatuses)
{
    Clear();
    // A status with id 57 is stored under "57". Titles stay empty until Add supplies them.
    for (const auto &[id, status] : AStatuses)
        AddOrSetValue(QString::number(id), TCrmStat::FromCrmStatus(status.get()));
}

void TFunnelDictionary::Add(const QString &AId, int ARow, const QString &ATitle, const TCrmStatus *ACrmStatus)
{
    // Checked before anything changes, so a rejected row leaves the dictionary as it was.
    if (FRowStatusIds.contains(ARow))
        throw EListError(QStringLiteral("Duplicates not allowed"));
    // Recorded even when the id has no entry; RowCrmStat then fails for this row until an entry
    // with that id is added.
    FRowStatusIds.insert(ARow, AId);
    if (const int i = IndexOf(AId); i >= 0) {
        FItems[i].second = TCrmStat::FromCrmStatus(ACrmStatus);
        // Set after the assignment above, which replaces the whole entry and empties its title.
        FItems[i].second.Title = ATitle;
    }
}

// The id wins over a title: "57" finds the entry keyed "57" even when another entry is titled
// "57". On False, ACrmStat is unchanged.
bool TFunnelDictionary::CrmStatByTitleOrId(const QString &ATitle, TCrmStat &ACrmStat) const
{
    if (const TCrmStat *byId = Find(ATitle)) {
        ACrmStat = *byId;
        return true;
    }
    for (const auto &[id, stat] : FItems)
        if (stat.Title == ATitle) {
            ACrmStat = stat;
            return true;
        }
    return false;
}

// Goes from row to id to entry, so it reads the entry as it is now, not as it was when the row was
// recorded. False means the row or the entry is missing.
bool TFunnelDictionary::RowCrmStat(int ARow, TCrmStat &ACrmStat) const
{
    const auto row = FRowStatusIds.constFind(ARow);
    if (row == FRowStatusIds.constEnd())
        return false;
    const TCrmStat *stat = Find(*row);
    if (!stat)
        return false;
    ACrmStat = *stat;
    return true;
}

// ---- TEventsTableRow

ZK_MODEL_DEFINE_CLASS(TEventsTableRow, ModelProperty("ID", &TEventsTableRow::ID).PRIMARY_KEY().AUTO_INC(),
                      ModelProperty("EntityId", &TEventsTableRow::EntityId),
                      ModelProperty("IsSkipped", &TEventsTableRow::IsSkipped),
                      ModelProperty("NoteTypeCaption", &TEventsTableRow::NoteTypeCaption),
                      ModelProperty("Pipelines_ID", &TEventsTableRow::Pipelines_ID),
                      ModelProperty("ResponsibleUserId", &TEventsTableRow::ResponsibleUserId),
                      ModelProperty("StatusTitle", &TEventsTableRow::StatusTitle),
                      ModelProperty("Statuses_ID", &TEventsTableRow::Statuses_ID),
                      ModelProperty("UpdateDate", &TEventsTableRow::UpdateDate, TModelKind::mkDateTime),
                      ModelProperty("StatusLeaveDate", &TEventsTableRow::StatusLeaveDate, TModelKind::mkDateTime),
                      ModelProperty("NextStatusID", &TEventsTableRow::NextStatusID),
                      ModelProperty("PreviousStatusID", &TEventsTableRow::PreviousStatusID))
