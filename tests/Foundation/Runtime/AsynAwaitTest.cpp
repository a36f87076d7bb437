/*
 * Exercises the deferred calls AsyncWait and TAsyncComponentHelper on a running Qt event loop. The
 * tests schedule callbacks that write to locals captured by reference, then block in SpinUntil,
 * which pumps events until the awaited condition holds or the time is up. Those locals live on the
 * test's stack, so a test has to wait for its pending calls before it returns. Checked are the
 * delay, the order, the thread and sender, and what happens when a callback throws or its
 * component is gone.
 */
#include "Foundation/Runtime/System.Threading.AsynAwait.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "TestFiles.h"

#include "FakeUserInterface.h"
#include "Platform/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <thread>

namespace {

// Runs the main event loop until `done` holds or the time is up.
bool SpinUntil(const std::function<bool()> &done, int ATimeoutMs = 3000)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > ATimeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    // The loop also ends on a timeout, so the condition is asked once more to tell the two apart.
    return done();
}

bool OnMainThread()
{
    // The application object belongs to the thread that created it; it must exist before this is
    // called.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(AsyncWait, ZeroDelayRunsLaterNotDuringTheCall)
{
    bool ran = false;
    bool onMain = false;
    AsyncWait(0, [&] {
        ran = true;
        onMain = OnMainThread();
    });
    // No event loop has run yet, so even a zero delay has to queue the call, not make it inline.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(SpinUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

TEST(AsyncWait, ShorterDelayRunsFirstAndNoCallRunsEarly)
{
    QStringList order;
    QElapsedTimer clock;
    clock.start();
    qint64 longAt = 0, shortAt = 0;
    AsyncWait(120, [&] {
        longAt = clock.elapsed();
        order << QStringLiteral("long");
    });
    AsyncWait(20, [&] {
        shortAt = clock.elapsed();
        order << QStringLiteral("short");
    });
    ASSERT_TRUE(SpinUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{QStringLiteral("short"), QStringLiteral("long")}));
    // The bounds sit 1 ms under the requested 20 and 120, which leaves room for millisecond
    // rounding.
    EXPECT_GE(shortAt, 19);
    EXPECT_GE(longAt, 119);
}

TEST(AsyncWait, CallFromAnotherThreadRunsOnTheMainThread)
{
    bool ran = false;
    bool onMain = false;
    std::thread worker([&] {
        AsyncWait(10, [&] {
            ran = true;
            onMain = OnMainThread();
        });
    });
    // The worker has ended before the loop starts, so delivery cannot depend on that thread
    // staying alive.
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

TEST(AsyncWait, ExceptionGoesToTheErrorForm)
{
    FakeUserInterface ui;
    // The application's handler logs the exception; keep the entry out of the user's log.
    QTemporaryDir dir;
    const QString previousLog = AppLog().LogFilePath();
    AppLog().SetLogFilePath(dir.filePath(QStringLiteral("test.log")));
    bool after = false;
    AsyncWait(0, [] { throw EConvertError(QStringLiteral("bad value")); });
    // Serves as a marker: once it has run, the throwing call due earlier has been handled and
    // delivery still works.
    AsyncWait(5, [&] { after = true; });
    ASSERT_TRUE(SpinUntil([&] { return after; }));
    EXPECT_EQ(ui.Texts(QStringLiteral("error")), QStringList{QStringLiteral("bad value")});
    EXPECT_TRUE(ReadTestFile(dir.filePath(QStringLiteral("test.log"))).contains("bad value"));
    AppLog().SetLogFilePath(previousLog);
}

TEST(AsyncComponentHelper, AWaitRunsTheEventOnTheMainThreadAfterTheDelay)
{
    QObject component;
    QObject sender;
    QObject *seen = nullptr;
    bool onMain = false;
    QElapsedTimer clock;
    clock.start();
    qint64 at = 0;
    TAsyncComponentHelper::AWait(&component, 30, &sender, [&](QObject *s) {
        seen = s;
        onMain = OnMainThread();
        at = clock.elapsed();
    });
    EXPECT_EQ(seen, nullptr);
    ASSERT_TRUE(SpinUntil([&] { return seen != nullptr; }));
    EXPECT_EQ(seen, &sender);
    EXPECT_TRUE(onMain);
    EXPECT_GE(at, 29);
}

TEST(AsyncComponentHelper, AWaitSkipsADestroyedComponent)
{
    auto component = std::make_unique<QObject>();
    bool ran = false;
    bool marker = false;
    TAsyncComponentHelper::AWait(component.get(), 20, nullptr, [&](QObject *) { ran = true; });
    // The component goes while its 20 ms wait is pending. The marker is due at 60 ms, so a false
    // ran means skipped, not merely late.
    component.reset();
    // A later call on a live component shows the pool has delivered by now.
    QObject live;
    TAsyncComponentHelper::AWait(&live, 60, nullptr, [&](QObject *) { marker = true; });
    ASSERT_TRUE(SpinUntil([&] { return marker; }));
    EXPECT_FALSE(ran);
}

TEST(AsyncComponentHelper, BeginInvokeCompletesLaterOnTheMainThread)
{
    QObject component;
    QObject sender;
    QObject *seen = nullptr;
    bool onMain = false;
    const IAsyncResult result = TAsyncComponentHelper::BeginInvoke(&component, &sender, [&](QObject *s) {
        seen = s;
        onMain = OnMainThread();
    });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->IsCompleted());
    EXPECT_EQ(seen, nullptr);
    // Waits for the result, not for seen, so the checks below also show that the event ran before
    // IsCompleted turned true.
    ASSERT_TRUE(SpinUntil([&] { return result->IsCompleted(); }));
    EXPECT_EQ(seen, &sender);
    EXPECT_TRUE(onMain);
}

} // namespace
