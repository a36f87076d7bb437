#pragma once

// The screen side of IUserInterface and of the wait cursor: message boxes,
// questions, input box, file choosers, the desktop's URL opener, the clipboard,
// the error form and the progress of long work.

#include "Controls/zkCursorService.h"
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

    void ShowMessage(TMsgDlgType type, const QString &text) override;
    TModalResult Ask(TMsgDlgType type, const QString &text, const QList<TModalResult> &buttons,
                     TModalResult defaultButton) override;
    // True only when the user confirms a text that is not empty.
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override;
    QString OpenFileName(const QString &caption, const QString &filter, const QString &initialDir) override;
    QString SaveFileName(const QString &caption, const QString &filter, const QString &initialDir) override;
    void OpenUrl(const QString &url) override;
    // False for an empty text or without a clipboard.
    bool CopyToClipboard(const QString &text) override;
    TErrorFormAction ShowErrorForm(const TErrorReport &report) override;
    // A modal progress dialog ("dlgProgress") per running feedback, shown once the work
    // seems to take longer than half a second; its Cancel button cancels the feedback.
    void ShowProgress(TFeedback &feedback) override;

    // The error form, created on first use; released when it ends the application.
    TfmError &ErrorForm();

private:
    TQtCursorService FCursorService;
    std::unique_ptr<TfmError> FErrorForm;
    QHash<TFeedback *, QPointer<QProgressDialog>> FProgress; // owned (they may go with their parent)
};

// The start-up call: keep the result for the application's life (it must go
// before the application object).
std::unique_ptr<TQtUserInterface> RegisterQtUserInterface();
