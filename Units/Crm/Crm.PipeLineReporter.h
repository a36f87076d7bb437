#pragma once

// The stage sequence of CRM entities moving through a sales pipeline, built from their
// status-change events: each entity's events by date, without the stages outside the
// pipeline or beyond the stage it finally reached, with the skipped intermediate stages
// inserted (amoCRM style), only the outcome it finally reached, and the seconds spent
// in each stage. Code without I/O: whoever fills the inputs loads them.

#include "Crm/Crm.Types.h"
#include "Foundation/Text/zkDateTime.h"

#include <QHash>

#include <memory>
#include <vector>

class TCrmEvent
{
public:
    TDateTime Date = 0;
    int Duration = 0; // seconds spent in this stage
    qint64 EntityId = 0;
    TzkEntityType EntityType = TzkEntityType::Void;
    qint64 Id = 0;
    bool IsSkipped = false; // an intermediate stage the entity skipped
    qint64 PipelineId = 0;
    qint64 StatusId = 0;

    // Date, EntityId, EntityType, Id, PipelineId and StatusId; not Duration nor IsSkipped.
    std::unique_ptr<TCrmEvent> Copy() const;
};

// Owns its events, in the order added.
class TCrmEventList
{
public:
    using TItems = std::vector<std::unique_ptr<TCrmEvent>>;

    bool EntityExists(qint64 AEntityId, TzkEntityType AEntityType) const;
    bool EventExists(qint64 AEntityId, TzkEntityType AEntityType, qint64 AStatusId) const;
    // AEntityEvents := copies of all events of AEvent's entity, by Date ascending (equal
    // dates in list order).
    void ExtractEntityEvents(const TCrmEvent &AEvent, TCrmEventList &AEntityEvents) const;
    // The last event of the entity in list order; null when it has none.
    TCrmEvent *LastItemByEntity(qint64 AEntityId, TzkEntityType AEntityType) const;

    TCrmEvent &Add(std::unique_ptr<TCrmEvent> AEvent);
    void Insert(int AIndex, std::unique_ptr<TCrmEvent> AEvent);
    void Delete(int AIndex);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    TCrmEvent &operator[](int AIndex) const { return *FItems[size_t(AIndex)]; }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }
    // Moves every event of AOther to the end of this list.
    void TakeOver(TCrmEventList &AOther);
    // Removes the events for which APredicate holds.
    template <class P>
    void RemoveIf(P APredicate)
    {
        std::erase_if(FItems, [&](const std::unique_ptr<TCrmEvent> &AEvent) { return APredicate(*AEvent); });
    }

private:
    TItems FItems;
};

class TCrmEntity
{
public:
    TDateTime CreateDate = 0;
    qint64 Id = 0;
    qint64 StatusId = 0;
    TzkEntityType Type_ = TzkEntityType::Void;
};

// Entities by id; owns them.
using TCrmEntityDictionary = QHash<qint64, std::shared_ptr<TCrmEntity>>;

class TPipelineReporter
{
public:
    TCrmEntityDictionary Entities;
    TCrmEventList Sequence; // the result
    TCrmEventList EventList; // the input
    TCrmStatusDictionary Statuses;

    // Sequence := the refined events of every entity of EventList, entity by entity in
    // the order their first event comes. The bundle's type chooses the style:
    // EventsAmoStyle inserts the skipped stages, EventsRealExisted does not; another
    // raises ENotSupported and leaves Sequence empty.
    void FillSequence(const TzkEntityBundle &ABundle);
    // Each event but the last: the whole seconds to the next one, when both have a date.
    static void FillDurations(TCrmEventList &AEntityEvents);
    // A status without pipeline takes the pipeline of the first event in it that has one.
    void FillStatusesPipelineIdFromEventsPipelineId();
    bool StatusByEvent(const TCrmEvent &AEvent, TCrmStatus *&AStatus) const;

private:
    void Refine(TCrmEventList &AEvents, bool AInsertSkipped) const;
};
