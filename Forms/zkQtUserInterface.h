#pragma once

// The screen side of IUserInterface and of the wait cursor: message boxes,
// questions, input box, file choosers, the desktop's URL opener, the clipboard,
// the error form and the progress of long work.

#include "Controls/zkCursorService.h"
#include "Forms/zkFileDialogPlan.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <QHash>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

class TfmError;

class TQtUserInterface final : public IUserInterface
{
public:
    // Registers itself and its cursor service for its lifetime.
    TQtUserInterface();
    ~TQtUserInterface() override;
    TQtUserInterface(const TQtUserInterface &) = delete;
    TQtUserInterface &operator=(const TQtUserInterface &) = delete;

    void ShowMessage(TMsgDlgType AType, const QString &AText) override;
    TModalResult Ask(TMsgDlgType AType, const QString &AText, const QList<TModalResult> &AButtons,
                     TModalResult ADefaultButton) override;
    // True only when the user confirms a text that is not empty.
    bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue) override;
    // Both start where the planner says; a save asks before it replaces a file under the
    // name the planner completed.
    QString OpenFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir) override;
    QString SaveFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir,
                         const QString &AFileName = QString(), const QString &ADefaultExt = QString()) override;
    void OpenUrl(const QString &AUrl) override;
    // False for an empty text or without a clipboard.
    bool CopyToClipboard(const QString &AText) override;
    TErrorFormAction ShowErrorForm(const TErrorReport &AReport) override;
    // A modal progress dialog ("dlgProgress") per running feedback, shown once the work
    // seems to take longer than half a second; its Cancel button cancels the feedback.
    // Modal from the first report on: until the work ends no click or key reaches any
    // other window, also before the dialog appears.
    void ShowProgress(TFeedback &AFeedback) override;

    // A dialog the running work opened (the source dialog of an open) is up: the work's
    // progress dialogs hide and none comes up by itself until the matching resume,
    // which shows again what was shown. Pauses nest.
    void PauseProgress();
    void ResumeProgress();

    // The error form, created on first use; released when it ends the application.
    TfmError &ErrorForm();
    TFileDialogPlanner &FileDialogPlanner() { return FPlanner; }

private:
    QString RunFileDialog(const TFileDialogPlan &APlan);

    TFileDialogPlanner FPlanner;
    TQtCursorService FCursorService;
    std::unique_ptr<TfmError> FErrorForm;
    QHash<TFeedback *, QPointer<QProgressDialog>> FProgress; // owned (they may go with their parent)
    int FPaused = 0;
    struct TPausedProgress
    {
        QPointer<QProgressDialog> Dialog;
        int Value;
        bool Shown;
    };
    QList<TPausedProgress> FPausedProgress;
    std::unique_ptr<QObject> FInputGuard; // on the application while any work runs
    // Last, so they end first.
    TScopedService<ICursorService> FCursorRegistration{CursorServiceSlot(), &FCursorService};
    TScopedService<IUserInterface> FRegistration{UserInterfaceSlot(), this};
};

// For its lifetime the progress of the running work stays out of the way of a dialog
// that work opened, which would otherwise be covered and blocked by a progress dialog
// that shows itself half a second after the work began. Nothing without the Qt user
// interface.
class TProgressPause
{
public:
    TProgressPause();
    ~TProgressPause();
    TProgressPause(const TProgressPause &) = delete;
    TProgressPause &operator=(const TProgressPause &) = delete;

private:
    TQtUserInterface *FUserInterface;
};

// The start-up call: keep the result for the application's life (it must go
// before the application object).
std::unique_ptr<TQtUserInterface> RegisterQtUserInterface();
