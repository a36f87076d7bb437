#pragma once

// A clock for tests of the online documents: in place while it lives. Its time runs
// with the real time, moved on by Advance and by every wait, which returns at once
// and is recorded. OnWait runs before a wait ends (a test may cancel there). The
// monotonic time may be read from other threads.

#include "Online/zkOnlineClock.h"

#include <QElapsedTimer>
#include <QList>

#include <atomic>

#include <functional>

class FakeClock : public TOnlineClock
{
public:
    FakeClock() : FBase(QDateTime::currentDateTime())
    {
        FReal.start();
        SetOnlineClock(this);
    }
    ~FakeClock() override { SetOnlineClock(nullptr); }
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    QDateTime CurrentDateTime() const override { return FBase.addMSecs(MonotonicMs()); }
    qint64 MonotonicMs() const override { return FReal.elapsed() + FOffset; }
    bool Wait(int AMs, const TCanceled &ACanceled) override
    {
        Waits.append(AMs);
        if (OnWait)
            OnWait(AMs);
        if (ACanceled && ACanceled())
            return false;
        FOffset += AMs;
        return true;
    }

    void Advance(qint64 AMs) { FOffset += AMs; }
    // The wall clock reads ADateTime now; the monotonic clock runs on.
    void SetNow(const QDateTime &ADateTime) { FBase = ADateTime.addMSecs(-MonotonicMs()); }
    int WaitedMs() const
    {
        int sum = 0;
        for (int w : Waits)
            sum += w;
        return sum;
    }

    QList<int> Waits;
    std::function<void(int AMs)> OnWait;

private:
    QDateTime FBase;
    QElapsedTimer FReal;
    std::atomic<qint64> FOffset = 0; // read by server threads that stamp requests
};
