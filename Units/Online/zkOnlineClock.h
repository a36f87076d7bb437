#pragma once

// The time the online documents read and the waits they make: the wall clock (token
// expiry, daily update stamps), a monotonic clock for request times and pacing, and a
// wait that keeps the events flowing and ends when the load is cancelled. Tests put a
// clock of their own in its place.

#include "Foundation/Text/zkDateTime.h"

#include <QDateTime>

#include <functional>

class TOnlineClock
{
public:
    using TCanceled = std::function<bool()>;

    virtual ~TOnlineClock() = default;

    virtual QDateTime CurrentDateTime() const;
    TDateTime Now() const { return FromQDateTime(CurrentDateTime()); }
    // Milliseconds from some start; never goes back.
    virtual qint64 MonotonicMs() const;
    // Waits AMs milliseconds while the events are processed; ends early once ACanceled
    // (when given) answers true, which is asked every 10 ms. True when the whole wait passed.
    virtual bool Wait(int AMs, const TCanceled &ACanceled);
};

TOnlineClock &OnlineClock();
// Test seam: the clock every reader uses from now on; null restores the system's.
void SetOnlineClock(TOnlineClock *AClock);
