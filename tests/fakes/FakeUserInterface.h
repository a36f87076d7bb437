#pragma once

#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <QList>

#include <deque>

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
    };

    struct ProgressReport
    {
        QString Step;
        double Progress = 0;
        bool Finished = false;
    };

    FakeUserInterface() { SetUserInterface(this); }
    ~FakeUserInterface() override { SetUserInterface(nullptr); }

    QList<Call> Calls;
    std::deque<TModalResult> Answers;   // for Ask; empty: the default button
    std::deque<QString> Inputs;         // for InputQuery; empty: cancelled
    std::deque<QString> FileNames;      // for OpenFileName and SaveFileName; empty: cancelled
    TErrorFormAction ErrorAction = TErrorFormAction::Continue;
    TErrorReport LastErrorReport;
    QList<ProgressReport> Progress;
    // The report of this number (from 0) cancels its feedback, as the display's button would.
    int CancelAtReport = -1;

    void ShowMessage(TMsgDlgType type, const QString &text) override { Calls.append({"message", text, type}); }
    TModalResult Ask(TMsgDlgType type, const QString &text, const QList<TModalResult> &, TModalResult defaultButton) override
    {
        Calls.append({"ask", text, type});
        return Pop(Answers, defaultButton);
    }
    bool InputQuery(const QString &, const QString &prompt, QString &value) override
    {
        Calls.append({"input", prompt});
        if (Inputs.empty())
            return false;
        value = Pop(Inputs, QString());
        return !value.isEmpty();
    }
    QString OpenFileName(const QString &caption, const QString &, const QString &) override
    {
        Calls.append({"open", caption});
        return Pop(FileNames, QString());
    }
    QString SaveFileName(const QString &caption, const QString &, const QString &) override
    {
        Calls.append({"save", caption});
        return Pop(FileNames, QString());
    }
    void OpenUrl(const QString &url) override { Calls.append({"url", url}); }
    bool CopyToClipboard(const QString &text) override
    {
        Calls.append({"clipboard", text});
        return true;
    }
    TErrorFormAction ShowErrorForm(const TErrorReport &report) override
    {
        Calls.append({"error", report.Message});
        LastErrorReport = report;
        return ErrorAction;
    }

    void ShowProgress(TFeedback &feedback) override
    {
        Progress.append({feedback.Step(), feedback.Progress(), feedback.IsFinished()});
        if (Progress.size() - 1 == CancelAtReport)
            feedback.Cancel();
    }

    QStringList Texts(const QString &kind) const
    {
        QStringList out;
        for (const Call &c : Calls)
            if (c.Kind == kind)
                out << c.Text;
        return out;
    }

private:
    template <typename T>
    static T Pop(std::deque<T> &queue, T fallback)
    {
        if (queue.empty())
            return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};
