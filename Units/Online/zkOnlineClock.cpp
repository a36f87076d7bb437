/*
 * Supplies wall time, monotonic time and a cancellable wait through one replaceable clock.
 * SetOnlineClock only borrows the object, which must outlive its use; null restores the built-in
 * clock.
 */
#include "Online/zkOnlineClock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

TOnlineClock *GClock = nullptr;

const QElapsedTimer &Started()
{
    // Starts at the first call, so only differences between readings mean anything.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started;
}

} // namespace

QDateTime TOnlineClock::CurrentDateTime() const
{
    return QDateTime::currentDateTime();
}

qint64 TOnlineClock::MonotonicMs() const
{
    return Started().elapsed();
}

bool TOnlineClock::Wait(int AMs, const TCanceled &ACanceled)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const auto canceled = [&ACanceled] { return ACanceled && ACanceled(); };
    while (!canceled() && elapsed.elapsed() < AMs) {
        QEventLoop loop;
        // Slices of at most 10 ms let events run and a cancel be noticed soon.
        QTimer::singleShot(int(std::clamp<qint64>(AMs - elapsed.elapsed(), 0, 10)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !canceled();
}

TOnlineClock &OnlineClock()
{
    static TOnlineClock system;
    return GClock ? *GClock : system;
}

void SetOnlineClock(TOnlineClock *AClock)
{
    GClock = AClock;
}
