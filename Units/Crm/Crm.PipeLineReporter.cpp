/*
 * Turns a flat list of status-change events into one ordered stage history per entity.
 * FillSequence copies an entity's events out of EventList sorted by date, passes the copies
 * through Refine and FillDurations, and moves the result into Sequence. Refine reads Statuses for
 * stage order and outcome, and Entities when no event survives, so these and EventList must be
 * filled beforehand. Pipeline ids missing from statuses are filled in by a separate call, which
 * has to come before FillSequence for inserted events to carry them.
 */
#include "Crm/Crm.PipeLineReporter.h"

#include <algorithm>
#include <cmath>

std::unique_ptr<TCrmEvent> TCrmEvent::Copy() const
{
    auto copy = std::make_unique<TCrmEvent>();
    copy->Date = Date;
    copy->EntityId = EntityId;
    copy->EntityType = EntityType;
    copy->Id = Id;
    copy->PipelineId = PipelineId;
    copy->StatusId = StatusId;
    return copy;
}

// ---- TCrmEventList --------------------------------------------------------------------

bool TCrmEventList::EntityExists(qint64 AEntityId, TzkEntityType AEntityType) const
{
    return LastItemByEntity(AEntityId, AEntityType) != nullptr;
}

// Searches the whole list, so Refine does not insert a stage the entity visits later: with stages
// at Sort 10, 20, 30, 40 and events at 30, 20, 40, only 10 is added.
bool TCrmEventList::EventExists(qint64 AEntityId, TzkEntityType AEntityType, qint64 AStatusId) const
{
    return std::any_of(FItems.begin(), FItems.end(), [&](const std::unique_ptr<TCrmEvent> &AEvent) {
        return AEvent->EntityId == AEntityId && AEvent->EntityType == AEntityType && AEvent->StatusId == AStatusId;
    });
}

// Refine deletes and inserts, so it gets copies: FillSequence is still iterating over EventList at
// that moment.
void TCrmEventList::ExtractEntityEvents(const TCrmEvent &AEvent, TCrmEventList &AEntityEvents) const
{
    AEntityEvents.Clear();
    for (const auto &event : FItems)
        if (event->EntityId == AEvent.EntityId && event->EntityType == AEvent.EntityType)
            AEntityEvents.FItems.push_back(event->Copy());
    std::stable_sort(
        AEntityEvents.FItems.begin(), AEntityEvents.FItems.end(),
        [](const std::unique_ptr<TCrmEvent> &A, const std::unique_ptr<TCrmEvent> &B) { return A->Date < B->Date; });
}

TCrmEvent *TCrmEventList::LastItemByEntity(qint64 AEntityId, TzkEntityType AEntityType) const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->EntityId == AEntityId && (*it)->EntityType == AEntityType)
            return it->get();
    return nullptr;
}

TCrmEvent &TCrmEventList::Add(std::unique_ptr<TCrmEvent> AEvent)
{
    FItems.push_back(std::move(AEvent));
    return *FItems.back();
}

void TCrmEventList::Insert(int AIndex, std::unique_ptr<TCrmEvent> AEvent)
{
    FItems.insert(FItems.begin() + AIndex, std::move(AEvent));
}

void TCrmEventList::Delete(int AIndex)
{
    FItems.erase(FItems.begin() + AIndex);
}

void TCrmEventList::TakeOver(TCrmEventList &AOther)
{
    for (auto &event : AOther.FItems)
        FItems.push_back(std::move(event));
    // The moved-from pointers are null, and reading one through the list would dereference it.
    AOther.FItems.clear();
}

// ---- TPipelineReporter ----------------------------------------------------------------

bool TPipelineReporter::StatusByEvent(const TCrmEvent &AEvent, TCrmStatus *&AStatus) const
{
    AStatus = Statuses.Find(AEvent.StatusId);
    return AStatus != nullptr;
}

// An inserted stage has the date of the event after it, so it gets 0 seconds and the stage before
// it keeps the full time: events at 9:00 and 9:05 with one stage inserted between give 300, 0 and,
// for the last, the default 0.
void TPipelineReporter::FillDurations(TCrmEventList &AEntityEvents)
{
    for (int i = 0; i + 1 < AEntityEvents.Count(); ++i) {
        const TCrmEvent &next = AEntityEvents[i + 1];
        TCrmEvent &event = AEntityEvents[i];
        if (event.Date > 0 && next.Date > 0)
            event.Duration = int(std::llabs(SecondsBetween(next.Date, event.Date)));
    }
}

void TPipelineReporter::FillStatusesPipelineIdFromEventsPipelineId()
{
    for (const auto &[id, status] : Statuses) {
        if (status->PipelineId != 0)
            continue;
        for (const auto &event : EventList)
            if (event->StatusId == id && event->PipelineId != 0) {
                status->PipelineId = event->PipelineId;
                break;
            }
    }
}

// Walks the stages by ascending Sort while pos moves forward through the events. With stages at
// 10, 20, 30, 40 and events at 10 and 40, stages 20 and 30 are each inserted before 40, and stage
// 40 lets pos run to the end.
void TPipelineReporter::Refine(TCrmEventList &AEvents, bool AInsertSkipped) const
{
    if (AEvents.Count() == 0)
        return;
    // Kept now because the loop may delete every event, and the replacement event below needs
    // them.
    const qint64 firstId = AEvents[0].Id;
    const qint64 entityId = AEvents[0].EntityId;
    const TzkEntityType entityType = AEvents[0].EntityType;
    TCrmStatus *last = nullptr;
    StatusByEvent(AEvents[AEvents.Count() - 1], last);
    // An unknown last status gives 0, so the loop drops each event whose stage has a positive
    // Sort.
    const int lastSort = TCrmStatus::SafeGetSort(last);

    int pos = 0;
    TCrmStatus *s = nullptr;
    int sort = 0;
    while (Statuses.NextBySort(sort, s)) {
        sort = s->Sort;
        while (pos < AEvents.Count()) {
            TCrmEvent &event = AEvents[pos];
            TCrmStatus *status = nullptr;
            if (!StatusByEvent(event, status) || status->Sort > lastSort) {
                // pos stays, because the next event slides into this place.
                AEvents.Delete(pos);
                continue;
            }
            // From lastSort on there is nothing to insert, and the remaining events are only
            // checked for deletion; without AInsertSkipped the first stage does this for the whole
            // list.
            if (s->Sort >= lastSort || !AInsertSkipped || s->Sort >= status->Sort) {
                ++pos;
                continue;
            }
            // s lies between the stages passed so far and this event's stage.
            if (!AEvents.EventExists(entityId, entityType, s->Id)) {
                // The copy brings the date and id of the event it precedes. pos then points at the
                // copy, which the next higher stage passes over.
                std::unique_ptr<TCrmEvent> skipped = event.Copy();
                skipped->IsSkipped = true;
                skipped->StatusId = s->Id;
                skipped->PipelineId = s->PipelineId;
                AEvents.Insert(pos, std::move(skipped));
            }
            break;
        }
    }

    // With no event left, the entity's own status stands in as one event dated at its creation; an
    // entity not in Entities leaves the list empty.
    if (AEvents.Count() == 0) {
        const auto found = Entities.constFind(entityId);
        if (found == Entities.constEnd() || !*found)
            return;
        const TCrmEntity &entity = **found;
        auto event = std::make_unique<TCrmEvent>();
        event->Id = firstId;
        event->EntityId = entityId;
        event->EntityType = entity.Type_;
        event->Date = entity.CreateDate;
        event->StatusId = entity.StatusId;
        if (const TCrmStatus *status = Statuses.Find(entity.StatusId))
            event->PipelineId = status->PipelineId;
        AEvents.Add(std::move(event));
    }

    TCrmStatus *final = nullptr;
    if (!StatusByEvent(AEvents[AEvents.Count() - 1], final) || final->Completeness == TCrmStatusPhase::Opened)
        return;
    // A phase here other than Won, Unknown included, drops the Won events. This follows the
    // insertion, which can add the opposite outcome: with Won at Sort 100 and Lost at 110, a lost
    // entity first gets Won inserted and then loses it here.
    const TCrmStatusPhase dropped =
        final->Completeness == TCrmStatusPhase::Won ? TCrmStatusPhase::Lost : TCrmStatusPhase::Won;
    AEvents.RemoveIf([this, dropped](const TCrmEvent &AEvent) {
        const TCrmStatus *status = Statuses.Find(AEvent.StatusId);
        return status && status->Completeness == dropped;
    });
}

void TPipelineReporter::FillSequence(const TzkEntityBundle &ABundle)
{
    Sequence.Clear();
    if (ABundle.Typ != TzkEntityType::EventsAmoStyle && ABundle.Typ != TzkEntityType::EventsRealExisted)
        throw ENotSupported(ABundle);
    const bool insertSkipped = ABundle.Typ == TzkEntityType::EventsAmoStyle;
    for (const auto &event : EventList) {
        if (Sequence.EntityExists(event->EntityId, event->EntityType))
            continue;
        TCrmEventList entityEvents;
        EventList.ExtractEntityEvents(*event, entityEvents);
        Refine(entityEvents, insertSkipped);
        // Runs after Refine, so that the time of a deleted event counts for the one kept before
        // it.
        FillDurations(entityEvents);
        Sequence.TakeOver(entityEvents);
    }
}
