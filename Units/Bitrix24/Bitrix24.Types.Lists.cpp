/*
 * Registers the fields of the status records and answers stage questions over a list of statuses
 * by linear search. A category is found by matching an entity id against the prefixes in
 * Categories, which the list's owner has to fill first; a stage is judged by the Semantics text of
 * the status that ByStatusId finds.
 */
#include "Bitrix24/Bitrix24.Types.Lists.h"

ZK_MODEL_DEFINE_RECORD(TB24StatusExtra, ModelField("Semantics", &TB24StatusExtra::Semantics),
                       ModelField("Color", &TB24StatusExtra::Color))

ZK_MODEL_DEFINE_RECORD(TBitrix24Status, ModelField("ID", &TBitrix24Status::ID),
                       ModelField("ENTITY_ID", &TBitrix24Status::ENTITY_ID),
                       ModelField("STATUS_ID", &TBitrix24Status::STATUS_ID), ModelField("NAME", &TBitrix24Status::NAME),
                       ModelField("NAME_INIT", &TBitrix24Status::NAME_INIT), ModelField("SORT", &TBitrix24Status::SORT),
                       ModelField("SYSTEM", &TBitrix24Status::SYSTEM), ModelField("EXTRA", &TBitrix24Status::EXTRA))

ZK_MODEL_DEFINE_RECORD(TB24EntityTypeSemanticInfo, ModelField("START_FIELD", &TB24EntityTypeSemanticInfo::START_FIELD),
                       ModelField("FINAL_SUCCESS_FIELD", &TB24EntityTypeSemanticInfo::FINAL_SUCCESS_FIELD),
                       ModelField("FINAL_UNSUCCESS_FIELD", &TB24EntityTypeSemanticInfo::FINAL_UNSUCCESS_FIELD),
                       ModelField("FINAL_SORT", &TB24EntityTypeSemanticInfo::FINAL_SORT))

ZK_MODEL_DEFINE_RECORD(TB24EntityTypeItem, ModelField("ID", &TB24EntityTypeItem::ID),
                       ModelField("NAME", &TB24EntityTypeItem::NAME),
                       ModelField("SEMANTIC_INFO", &TB24EntityTypeItem::SEMANTIC_INFO))

TBitrix24StatusList::TBitrix24StatusList(const TBitrix24StatusList &ASource, TB24StatusCategory ACategory)
{
    // The category is asked of ASource, since this list's own Categories is empty here and stays
    // empty after the copy.
    for (size_t i = 0; i < ASource.size(); ++i)
        if (ASource.CategoryByEntityId(ASource[i].ENTITY_ID) == ACategory)
            push_back(ASource[i]);
}

bool TBitrix24StatusList::ByStatusId(const QString &AStatusId, TBitrix24Status &AStatus) const
{
    // With duplicate ids the first status wins; without a match AStatus is left untouched.
    for (const TBitrix24Status &status : *this)
        if (status.STATUS_ID == AStatusId) {
            AStatus = status;
            return true;
        }
    return false;
}

TB24StatusCategory TBitrix24StatusList::CategoryByEntityId(const QString &AEntityId) const
{
    // Prefixes are tried in key order and the first match wins; an empty map gives b24scUnknown.
    for (auto it = Categories.cbegin(); it != Categories.cend(); ++it)
        if (AEntityId.startsWith(it.value()))
            return it.key();
    return TB24StatusCategory::b24scUnknown;
}

TB24StatusCategory TBitrix24StatusList::GetCategory(int AIndex) const
{
    // at() throws for an index out of range; a negative one becomes a huge size_t and throws too.
    return CategoryByEntityId(at(size_t(AIndex)).ENTITY_ID);
}

bool TBitrix24StatusList::IsClosedNotSuccess(const QString &AStatusId) const
{
    TBitrix24Status status;
    return ByStatusId(AStatusId, status) &&
        (status.EXTRA.Semantics == QLatin1String("failure") || status.EXTRA.Semantics == QLatin1String("apology"));
}

QString TBitrix24StatusList::GetStallStatus(const QStringList &AStatusIds) const
{
    // Starts at 1 so that i - 1 exists: for A, B, C where only C closes unsuccessfully, the result
    // is B.
    for (qsizetype i = 1; i < AStatusIds.size(); ++i)
        if (IsClosedNotSuccess(AStatusIds[i]))
            return AStatusIds[i - 1];
    return {};
}

void TBitrix24StatusList::Clear()
{
    clear();
    Categories.clear();
    EntityTypes.clear();
}

void TBitrix24CustomListList::NamesToStrings(QStringList &AStrings) const
{
    AStrings.clear();
    for (const TB24CustomList &list : *this)
        AStrings << list.NAME;
}
