#pragma once

#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <QElapsedTimer>
#include <QList>

#include <deque>
#include <functional>

// Records every call and answers from queues the test fills; registers itself
// for its lifetime. Progress reports are kept apart from the other calls.
class FakeUserInterface : public IUserInterface
{
public:
    struct Call
    {
        QString Kind; // "message", "ask", "input", "open", "save", "url", "clipboard", "error"
        QString Text;
        TMsgDlgType Type = TMsgDlgType::mtInformation;
        // File choosers: what they were handed.
        QString Filter;
        QString Folder;
        QString FileName;
        QString DefaultExt;
    };

    struct ProgressReport
    {
        QString Step;
        double Progress = 0;
        bool Finished = false;
        qint64 AtNs = 0; // when it came, on a monotonic clock
    };

    QList<Call> Calls;
    std::deque<TModalResult> Answers; // for Ask; empty: the default button
    std::deque<QString> Inputs; // for InputQuery; empty: cancelled
    std::deque<QString> FileNames; // for OpenFileName and SaveFileName; empty: cancelled
    TErrorFormAction ErrorAction = TErrorFormAction::Continue;
    TErrorReport LastErrorReport;
    QList<ProgressReport> Progress;
    // The report of this number (from 0) cancels its feedback, as the display's button would.
    int CancelAtReport = -1;
    // Cancels at the report after which it answers true, given the reports so far.
    std::function<bool(const QList<ProgressReport> &)> CancelWhen;

    void ShowMessage(TMsgDlgType AType, const QString &AText) override { Calls.append({"message", AText, AType}); }
    TModalResult Ask(TMsgDlgType AType, const QString &AText, const QList<TModalResult> &,
                     TModalResult ADefaultButton) override
    {
        Calls.append({"ask", AText, AType});
        return Pop(Answers, ADefaultButton);
    }
    bool InputQuery(const QString &, const QString &APrompt, QString &AValue) override
    {
        Calls.append({"input", APrompt});
        if (Inputs.empty())
            return false;
        AValue = Pop(Inputs, QString());
        return !AValue.isEmpty();
    }
    QString OpenFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir) override
    {
        Calls.append({"open", ACaption, TMsgDlgType::mtInformation, AFilter, AInitialDir, {}});
        return Pop(FileNames, QString());
    }
    QString SaveFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir,
                         const QString &AFileName = QString(), const QString &ADefaultExt = QString()) override
    {
        Calls.append({"save", ACaption, TMsgDlgType::mtInformation, AFilter, AInitialDir, AFileName, ADefaultExt});
        return Pop(FileNames, QString());
    }
    // The last call of that kind.
    Call Last(const QString &AKind) const
    {
        for (auto it = Calls.crbegin(); it != Calls.crend(); ++it)
            if (it->Kind == AKind)
                return *it;
        return {};
    }
    void OpenUrl(const QString &AUrl) override { Calls.append({"url", AUrl}); }
    bool CopyToClipboard(const QString &AText) override
    {
        Calls.append({"clipboard", AText});
        return true;
    }
    TErrorFormAction ShowErrorForm(const TErrorReport &AReport) override
    {
        Calls.append({"error", AReport.Message});
        LastErrorReport = AReport;
        return ErrorAction;
    }

    void ShowProgress(TFeedback &AFeedback) override
    {
        Progress.append({AFeedback.Step(), AFeedback.Progress(), AFeedback.IsFinished(), FClock.nsecsElapsed()});
        if (Progress.size() - 1 == CancelAtReport || (CancelWhen && CancelWhen(Progress)))
            AFeedback.Cancel();
    }

    // Now, on the clock of the reports.
    qint64 NowNs() const { return FClock.nsecsElapsed(); }
    // The longest time without a report between AFromNs and AToNs, and the report it
    // began with (none: it began at AFromNs).
    qint64 LongestStandNs(qint64 AFromNs, qint64 AToNs, const ProgressReport **AAfter = nullptr) const
    {
        qint64 longest = 0;
        qint64 last = AFromNs;
        const ProgressReport *previous = nullptr;
        for (const ProgressReport &report : Progress) {
            if (report.AtNs < AFromNs || report.AtNs > AToNs)
                continue;
            if (report.AtNs - last > longest) {
                longest = report.AtNs - last;
                if (AAfter)
                    *AAfter = previous;
            }
            last = report.AtNs;
            previous = &report;
        }
        if (AToNs - last > longest) {
            longest = AToNs - last;
            if (AAfter)
                *AAfter = previous;
        }
        return longest;
    }

    QStringList Texts(const QString &AKind) const
    {
        QStringList out;
        for (const Call &c : Calls)
            if (c.Kind == AKind)
                out << c.Text;
        return out;
    }

private:
    QElapsedTimer FClock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();

    template <typename T>
    static T Pop(std::deque<T> &AQueue, T AFallback)
    {
        if (AQueue.empty())
            return AFallback;
        T value = AQueue.front();
        AQueue.pop_front();
        return value;
    }

    // The registered user interface for the fake's lifetime; last, so it ends first.
    TScopedService<IUserInterface> FRegistration{UserInterfaceSlot(), this};
};
