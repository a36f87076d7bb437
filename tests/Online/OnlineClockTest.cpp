/*
 * Checks when a cached table counts as due for an update, with a clock the test moves by hand, and
 * how the real clock waits: it keeps events running and tells a full wait from a canceled one.
 */
#include "CrmFixture.h"
#include "FakeClock.h"

#include "Online/zkOnlineClock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using CrmClock = CrmFixture;

TEST_F(CrmClock, AnUpdateIsDueOnTheClocksNextDay)
{
    FakeClock clock;
    clock.SetNow(QDateTime(QDate(2024, 3, 10), QTime(23, 50)));
    TTestCrm document;
    document.OpenPortalCache("shop.example.org");
    EXPECT_TRUE(document.IsUpdateDue("Deals.LastUpdated"));
    clock.Advance(5 * 60 * 1000);
    // The call above also recorded the update. 23:55 is still 10 March, so nothing is due; ten
    // minutes later it is 00:05 on 11 March.
    EXPECT_FALSE(document.IsUpdateDue("Deals.LastUpdated"));
    clock.Advance(10 * 60 * 1000); // past midnight
    EXPECT_TRUE(document.IsUpdateDue("Deals.LastUpdated"));
}

TEST(OnlineClockWait, KeepsEventsFlowingAndEndsOnCancel)
{
    TOnlineClock clock;
    bool canceled = false;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3)
            canceled = true;
    });
    timer.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    // A guard of 10 s that a working cancel never reaches.
    EXPECT_FALSE(clock.Wait(10000, [&] { return canceled; }));
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_GE(ticks, 3);

    EXPECT_TRUE(clock.Wait(20, {}));
    const qint64 before = clock.MonotonicMs();
    EXPECT_TRUE(clock.Wait(30, [] { return false; }));
    EXPECT_GE(clock.MonotonicMs() - before, 30);
}
