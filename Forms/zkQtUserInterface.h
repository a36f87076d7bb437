#pragma once

// The screen side of IUserInterface and of the wait cursor: message boxes,
// questions, input box, file choosers, the desktop's URL opener, the clipboard
// and the error form.

#include "Controls/zkCursorService.h"
#include "Foundation/Runtime/zkUiServices.h"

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

    // The error form, created on first use; released when it ends the application.
    TfmError &ErrorForm();

private:
    TQtCursorService FCursorService;
    std::unique_ptr<TfmError> FErrorForm;
};

// The start-up call: keep the result for the application's life (it must go
// before the application object).
std::unique_ptr<TQtUserInterface> RegisterQtUserInterface();
