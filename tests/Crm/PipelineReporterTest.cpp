/*
 * Feeds small sets of statuses, events and entity records to TPipelineReporter and compares the
 * event sequence it produces. Most cases go through Refined, which fills a new reporter, runs
 * FillSequence and flattens the result into short texts and durations. The last two tests drive
 * the reporter directly, for a bundle it refuses and for filling in missing pipeline ids.
 */
#include "Crm/Crm.PipeLineReporter.h"

#include <QTime>

#include <gtest/gtest.h>

namespace {

using S = TzkEntityType;
using P = TCrmStatusPhase;

struct TStatusDef
{
    qint64 Id;
    // The position along the pipeline. It decides which stages lie between or beyond others, not
    // the id: in the table below, id 6 sits between 3 and 4.
    int Sort;
    P Phase;
};

struct TEventDef
{
    qint64 EntityId;
    qint64 StatusId;
    const char *Time; // "hh:mm:ss" on one day
};

// The sequence as "entity:status" items, a "*" after a skipped stage, and the durations.
struct TOutcome
{
    QStringList Items;
    QList<int> Durations;
};

// Gives a day number plus the fraction of the day passed: "12:00:00" becomes 45000.5. The day
// itself is arbitrary but the same for every event, so only the times matter.
TDateTime At(const char *ATime)
{
    const QTime t = QTime::fromString(QLatin1String(ATime), QStringLiteral("hh:mm:ss"));
    return 45000 + (t.msecsSinceStartOfDay() / 1000.0) / SecsPerDay;
}

// Statuses, events and entity records all have to be in place before FillSequence, which works
// from these three containers.
TOutcome Refined(const std::vector<TStatusDef> &AStatuses, const std::vector<TEventDef> &AEvents, S AStyle,
                 const std::vector<TCrmEntity> &AEntities = {})
{
    TPipelineReporter reporter;
    for (const TStatusDef &d : AStatuses) {
        auto status = std::make_unique<TCrmStatus>();
        status->Id = d.Id;
        status->Sort = d.Sort;
        status->Completeness = d.Phase;
        // All statuses share one pipeline, so the cases differ only in sort and phase.
        status->PipelineId = 100;
        reporter.Statuses.AddOrSetValue(d.Id, std::move(status));
    }
    qint64 id = 0;
    for (const TEventDef &d : AEvents) {
        auto event = std::make_unique<TCrmEvent>();
        // Ids follow the order of the list, not the time, so a case can list its events out of
        // date order.
        event->Id = ++id;
        event->EntityId = d.EntityId;
        event->EntityType = S::Leads;
        event->StatusId = d.StatusId;
        event->Date = At(d.Time);
        reporter.EventList.Add(std::move(event));
    }
    for (const TCrmEntity &e : AEntities)
        reporter.Entities.insert(e.Id, std::make_shared<TCrmEntity>(e));
    reporter.FillSequence(TzkEntityBundle::Create(AStyle, S::Leads, TzkReportSpecification::Plain));
    TOutcome out;
    for (const auto &event : reporter.Sequence) {
        out.Items
            << QStringLiteral("%1:%2%3").arg(event->EntityId).arg(event->StatusId).arg(event->IsSkipped ? "*" : "");
        out.Durations << event->Duration;
    }
    return out;
}

// A (10), B (20), C (30) open; L2 (35) lost; W (40) won; L (50) lost.
const std::vector<TStatusDef> Pipeline{{1, 10, P::Opened}, {2, 20, P::Opened}, {3, 30, P::Opened},
                                       {6, 35, P::Lost},   {4, 40, P::Won},    {5, 50, P::Lost}};

} // namespace

TEST(PipelineReporter, RefinesEachEntitysStages)
{
    struct Case
    {
        const char *Name;
        std::vector<TEventDef> Events;
        S Style;
        QStringList Items;
        // Empty by default, as only the case that falls back to the entity record needs one.
        std::vector<TCrmEntity> Entities = {};
    };
    // Examples by sort: from 10 to 30 the stage at 20 is missing, so amo style adds "7:2*". When
    // the entity ends at 20, the earlier stage at 30 goes. A won entity loses the lost stage at 35
    // although it lies below 40, so phase counts as well as position. In the last case entity 9
    // comes wholly before 7, although 7's event at 09:00 falls between its two.
    const Case cases[] = {
        {"amo style inserts the skipped stage with the date of the later event",
         {{7, 1, "09:00:00"}, {7, 3, "10:00:00"}},
         S::EventsAmoStyle,
         {"7:1", "7:2*", "7:3"}},
        {"real-existed style inserts nothing",
         {{7, 1, "09:00:00"}, {7, 3, "10:00:00"}},
         S::EventsRealExisted,
         {"7:1", "7:3"}},
        {"stages beyond the one finally reached are dropped",
         {{7, 1, "09:00:00"}, {7, 3, "10:00:00"}, {7, 2, "11:00:00"}},
         S::EventsRealExisted,
         {"7:1", "7:2"}},
        {"a won entity keeps no lost stage",
         {{7, 6, "09:00:00"}, {7, 1, "10:00:00"}, {7, 4, "11:00:00"}},
         S::EventsRealExisted,
         {"7:1", "7:4"}},
        {"a lost entity keeps no won stage", {{7, 4, "09:00:00"}, {7, 5, "11:00:00"}}, S::EventsRealExisted, {"7:5"}},
        {"events outside the pipeline become one event from the entity record",
         {{7, 99, "09:00:00"}, {7, 98, "10:00:00"}},
         S::EventsAmoStyle,
         {"7:2"},
         {TCrmEntity{At("08:00:00"), 7, 2, S::Leads}}},
        {"an unknown entity outside the pipeline gives nothing", {{8, 99, "09:00:00"}}, S::EventsAmoStyle, {}},
        {"entities in the order of their first event, events by date",
         {{9, 2, "12:00:00"}, {7, 1, "09:00:00"}, {9, 1, "08:00:00"}},
         S::EventsRealExisted,
         {"9:1", "9:2", "7:1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Refined(Pipeline, c.Events, c.Style, c.Entities).Items, c.Items) << c.Name;
}

TEST(PipelineReporter, DurationsAreTheSecondsToTheNextStage)
{
    const TOutcome out =
        Refined(Pipeline, {{7, 1, "10:00:00"}, {7, 2, "10:05:30"}, {7, 3, "11:00:00"}}, S::EventsRealExisted);
    // From 10:00:00 to 10:05:30 is 330 seconds, from there to 11:00:00 is 3270. The last stage has
    // no successor and gets 0.
    EXPECT_EQ(out.Durations, QList<int>({330, 3270, 0}));
}

TEST(PipelineReporter, AnotherBundleIsRefusedBeforeAnyEntity)
{
    TPipelineReporter reporter;
    auto event = std::make_unique<TCrmEvent>();
    event->EntityId = 1;
    reporter.EventList.Add(std::move(event));
    // A leftover from an earlier run: the refusal must still leave the sequence empty, so old
    // results cannot pass for those of the refused bundle.
    reporter.Sequence.Add(std::make_unique<TCrmEvent>());
    EXPECT_THROW(reporter.FillSequence(TzkEntityBundle::Create(S::Deals, S::Void, TzkReportSpecification::Plain)),
                 ENotSupported);
    EXPECT_EQ(reporter.Sequence.Count(), 0);
}

TEST(PipelineReporter, StatusesWithoutPipelineTakeTheirEventsPipeline)
{
    TPipelineReporter reporter;
    for (qint64 id : {1, 2}) {
        auto status = std::make_unique<TCrmStatus>();
        status->Id = id;
        // Pipeline 0 means none has been set. Status 1 starts that way, while status 2 already has
        // pipeline 5.
        status->PipelineId = id == 2 ? 5 : 0;
        reporter.Statuses.AddOrSetValue(id, std::move(status));
    }
    // All three events belong to status 1. The 0 is passed over, 8 is taken as the first real
    // pipeline, and 9 no longer replaces it.
    for (qint64 pipeline : {0, 8, 9}) {
        auto event = std::make_unique<TCrmEvent>();
        event->StatusId = 1;
        event->PipelineId = pipeline;
        reporter.EventList.Add(std::move(event));
    }
    reporter.FillStatusesPipelineIdFromEventsPipelineId();
    EXPECT_EQ(reporter.Statuses.Find(1)->PipelineId, 8);
    // A status that has its pipeline keeps it.
    EXPECT_EQ(reporter.Statuses.Find(2)->PipelineId, 5);
}
