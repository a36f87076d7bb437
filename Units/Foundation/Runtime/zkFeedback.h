#pragma once

#include "Foundation/Runtime/zkErrors.h"
#include "Platform/zkProgress.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

// Long work that was cancelled. The handlers ignore it as they ignore every EAbort;
// whatever the work would have replaced stays as it was.
ZK_DECLARE_EXCEPTION(ELoadCancelled, EAbort)

// Progress and cancellation of one piece of long work (a file load, a query, the kernel
// load, a CRM sync): the work names its step, moves its progress and checks the cancel
// flag in its loops; the user interface shows the reports (IUserInterface::ShowProgress)
// with a button that cancels. Made by whoever starts the work and handed down to it.
//
// Reports depend on the progress made, not on the clock: a step is reported when it is
// set, progress each time it has moved by ReportStep, a count without a total every
// ReportEvery items, and the end once (Finish).
//
// The owner ends the work explicitly, with Finish or a TWorkScope: the destructor cannot,
// since an override of Report no longer runs there.
class TFeedback
{
public:
    // In percent of the whole work.
    static constexpr double ReportStep = 0.5;
    static constexpr qint64 ReportEvery = 10000;

    // `AShown`: the reports go to the user interface; otherwise the feedback is only a
    // value and a cancel flag.
    explicit TFeedback(bool AShown = true);
    // Calls no override: a display the work left up (its owner never finished it) is
    // only told by the base's own report that the work is gone.
    virtual ~TFeedback();
    TFeedback(const TFeedback &) = delete;
    TFeedback &operator=(const TFeedback &) = delete;

    bool IsShown() const { return FShown; }
    const QString &Step() const { return FStep; }
    // 0 to 100, of the whole work.
    double Progress() const { return FProgress; }
    bool IsFinished() const { return FFinished; }

    // The text of what runs now; reported at once when it changes.
    void SetStep(const QString &AText);
    // Percent of the part of the work underway (the whole unless a TFeedbackPart maps it).
    void SetProgress(double APercent);
    // `ADone` of `ATotal` items of the part underway (a total of 0 or less: not known);
    // raises ELoadCancelled once cancelled, also when the report itself cancelled.
    void Advance(qint64 ADone, qint64 ATotal);
    // Advance, as the platform readers take it.
    TProgressCallback Callback();

    // The work waits (for a reply, for the browser): the display is there (reported once
    // when nothing was reported yet) and a cancel is heard: raises ELoadCancelled.
    void ReportWaiting();

    // What the user is to hear once the work is done (lines left out, tables without a
    // loader), in the order the work found it; the owner shows it (TWorkScope).
    void AddWarning(const QString &AText);
    const QStringList &Warnings() const { return FWarnings; }
    QStringList TakeWarnings();

    // From any thread: the display's cancel button, or the code that started the work.
    void Cancel() { FCanceled.store(true, std::memory_order_relaxed); }
    bool IsCanceled() const { return FCanceled.load(std::memory_order_relaxed); }
    // Raises ELoadCancelled when cancelled.
    void CheckCanceled() const;

    // The work ended: reported once more, so that a display goes, when anything was.
    void Finish();
    // Ready for the next piece of work: not cancelled, not finished, no step, at 0, no warnings.
    void Restart();

protected:
    // Sends the state to the user interface when shown; never throws.
    virtual void Report();

private:
    friend class TFeedbackPart;
    void SendReport();

    bool FShown;
    QString FStep;
    double FProgress = 0;
    // The part underway, in percent of the whole.
    double FFrom = 0;
    double FTo = 100;
    double FReportedProgress = -1;
    qint64 FReportedCount = 0;
    bool FReportedAny = false;
    bool FFinished = false;
    QStringList FWarnings;
    std::atomic<bool> FCanceled{false};
};

// The end of one piece of long work, held by the feedback's owner. When it ends (End, or
// the end of the scope however it is left) the feedback is finished, so that the display
// goes and every override of Report hears it; then, unless the work was cancelled or is
// left by an exception, its warnings are shown, in one message, in their order (not
// with ATellWarnings false: a reader's, whose caller tells them).
class TWorkScope
{
public:
    explicit TWorkScope(TFeedback &AFeedback, bool ATellWarnings = true);
    ~TWorkScope();
    TWorkScope(const TWorkScope &) = delete;
    TWorkScope &operator=(const TWorkScope &) = delete;

    TFeedback &Feedback() const { return FFeedback; }
    // Once; the scope's end does nothing more.
    void End();

private:
    TFeedback &FFeedback;
    const int FExceptions;
    const bool FTellWarnings;
    bool FEnded = false;
};

// The feedback an operation works with: the caller's when it gives one (the caller then
// owns the end and the warnings), else one of its own, shown, that the operation ends
// with a TWorkScope (telling the warnings as given) when this goes.
class TWorkFeedback
{
public:
    explicit TWorkFeedback(TFeedback *AGiven, bool ATellWarnings = true);
    TWorkFeedback(const TWorkFeedback &) = delete;
    TWorkFeedback &operator=(const TWorkFeedback &) = delete;

    TFeedback &operator*() const { return *FFeedback; }
    TFeedback *operator->() const { return FFeedback; }
    TFeedback *Get() const { return FFeedback; }
    bool IsOwn() const { return bool(FOwn); }
    // Ends the work of its own feedback now (the caller's is left to the caller).
    void End();

private:
    std::unique_ptr<TFeedback> FOwn;
    std::optional<TWorkScope> FScope; // ends the work before FOwn goes
    TFeedback *FFeedback;
};

// Progress made on several threads, ATotal items in all: each thread adds what it did;
// only the thread that made the object reports (when it adds, and when it calls Report,
// as ParallelFor's caller report does), a step at a time, so that each step of a jump
// the others made is shown. Reporting may raise ELoadCancelled on that thread.
class TSharedProgress
{
public:
    TSharedProgress(TFeedback &AFeedback, qint64 ATotal)
        : FFeedback(AFeedback), FTotal(ATotal), FStep(std::max<qint64>(1, ATotal / 200))
    {}

    void Add(qint64 ADone)
    {
        FDone.fetch_add(ADone, std::memory_order_relaxed);
        if (std::this_thread::get_id() == FCaller)
            Report();
    }
    // On the making thread: reports what all have done.
    void Report()
    {
        const qint64 done = FDone.load(std::memory_order_relaxed);
        while (FReported < done) {
            FReported = std::min(done, FReported + FStep);
            FFeedback.Advance(FReported, FTotal);
        }
    }

private:
    TFeedback &FFeedback;
    const qint64 FTotal;
    const qint64 FStep;
    const std::thread::id FCaller = std::this_thread::get_id();
    std::atomic<qint64> FDone{0};
    qint64 FReported = 0;
};

// For its lifetime the progress of the feedback's current part counts from AFrom to ATo
// percent of that part; parts nest. A step text, when given, is set at the start.
class TFeedbackPart
{
public:
    TFeedbackPart(TFeedback &AFeedback, double AFrom, double ATo, const QString &AStep = {});
    ~TFeedbackPart();
    TFeedbackPart(const TFeedbackPart &) = delete;
    TFeedbackPart &operator=(const TFeedbackPart &) = delete;

private:
    TFeedback &FFeedback;
    double FOuterFrom;
    double FOuterTo;
    qint64 FOuterCount;
};
