#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

// Ways to run user-interface work later on the main thread. Every delivered
// call runs on the main thread from its event loop, never during the call that
// scheduled it; an exception it throws is shown through the error form and
// goes no further.

using TProc = std::function<void()>;
using TNotifyEvent = std::function<void(QObject *ASender)>;

// Runs AProc on the main thread once ATimeOut milliseconds have passed (always
// queued, also with 0 and also when called on the main thread). May be called
// from any thread; needs the application object. The call cannot be taken
// back: the caller keeps alive whatever AProc uses until it has run.
void AsyncWait(int ATimeOut, TProc AProc);

// The handle of a BeginInvoke call.
class TAsyncResult
{
public:
    // True once the event has run (also when it threw).
    bool IsCompleted() const { return FCompleted.load(); }

private:
    friend struct TAsyncComponentHelper;
    std::atomic<bool> FCompleted{false};
};
using IAsyncResult = std::shared_ptr<TAsyncResult>;

// Operations available on every component (AComponent may be null).
struct TAsyncComponentHelper
{
    // A pool task sleeps ATimeOut milliseconds, then runs Event(Sender) on the
    // main thread and waits until it has run. Returns at once. Nothing runs
    // when AComponent is destroyed before the call is due.
    static void AWait(QObject *AComponent, int ATimeOut, QObject *ASender, TNotifyEvent AEvent);

    // Queues Event(Sender) to the component's thread (the main thread without a
    // component) and returns at once with a handle on the call. Nothing runs
    // when AComponent is destroyed first.
    static IAsyncResult BeginInvoke(QObject *AComponent, QObject *ASender, TNotifyEvent AEvent);
};
