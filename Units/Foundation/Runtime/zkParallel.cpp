#include "Foundation/Runtime/zkParallel.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

// Shared with the pool tasks, which may start after the call has returned:
// such a late task finds no index left and ends without touching the body.
struct TParallelRun
{
    const std::function<void(std::size_t)> *Body = nullptr;
    std::size_t Count = 0;
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> Ended{0};
    std::atomic<bool> Failed{false};
    std::mutex Lock;
    std::condition_variable Done;
    int Working = 0;
    std::exception_ptr Error;

    void Fail()
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Error)
            Error = std::current_exception();
        Failed.store(true);
    }

    // Runs the caller's report unless the run failed; a report that throws fails it.
    void Report(const std::function<void(std::size_t)> *AOnCaller)
    {
        if (!AOnCaller || Failed.load())
            return;
        try {
            (*AOnCaller)(Ended.load());
        } catch (...) {
            Fail();
        }
    }

    // Takes indexes until none is left; false when the run was already over. The
    // caller's report runs after each body (on the calling thread only).
    bool Work(const std::function<void(std::size_t)> *AOnCaller = nullptr)
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Next.load() >= Count)
                return false;
            ++Working;
        }
        for (std::size_t i = Next.fetch_add(1); i < Count; i = Next.fetch_add(1)) {
            if (Failed.load())
                continue;
            try {
                (*Body)(i);
            } catch (...) {
                Fail();
            }
            Ended.fetch_add(1);
            Report(AOnCaller);
        }
        std::lock_guard<std::mutex> guard(Lock);
        if (--Working == 0)
            Done.notify_all();
        return true;
    }
};

void Run(std::size_t ACount, const std::function<void(std::size_t AIndex)> &ABody,
         const std::function<void(std::size_t ADone)> *AOnCaller)
{
    if (ACount == 0)
        return;
    const std::size_t helpers = std::min<std::size_t>(ACount, std::size_t(ParallelThreads())) - 1;
    if (helpers == 0) {
        for (std::size_t i = 0; i < ACount; ++i) {
            ABody(i);
            if (AOnCaller)
                (*AOnCaller)(i + 1);
        }
        return;
    }
    auto run = std::make_shared<TParallelRun>();
    run->Body = &ABody;
    run->Count = ACount;
    QThreadPool *pool = QThreadPool::globalInstance();
    // A pool with no thread free leaves the task queued, and one that cannot take
    // a task at all gets no more: either way the caller works through the rest.
    try {
        for (std::size_t i = 0; i < helpers; ++i)
            pool->start([run] { run->Work(); });
    } catch (...) {}
    run->Work(AOnCaller);
    std::unique_lock<std::mutex> guard(run->Lock);
    const auto over = [&] { return run->Working == 0; };
    if (AOnCaller) {
        while (!run->Done.wait_for(guard, std::chrono::milliseconds(WaitReportMs), over)) {
            guard.unlock();
            run->Report(AOnCaller);
            guard.lock();
        }
        // Whatever the others did last is reported too.
        guard.unlock();
        run->Report(AOnCaller);
        guard.lock();
    } else {
        run->Done.wait(guard, over);
    }
    // Tasks still queued start late, see no index and leave the body alone.
    run->Body = nullptr;
    if (run->Error)
        std::rethrow_exception(run->Error);
}

} // namespace

int ParallelThreads()
{
    // None once the pool has gone with the program: what ends after it works alone.
    const QThreadPool *pool = QThreadPool::globalInstance();
    return pool ? std::max(1, pool->maxThreadCount()) : 1;
}

void ParallelFor(std::size_t ACount, const std::function<void(std::size_t AIndex)> &ABody)
{
    Run(ACount, ABody, nullptr);
}

void ParallelFor(std::size_t ACount, const std::function<void(std::size_t AIndex)> &ABody,
                 const std::function<void(std::size_t ADone)> &AOnCaller)
{
    Run(ACount, ABody, AOnCaller ? &AOnCaller : nullptr);
}
