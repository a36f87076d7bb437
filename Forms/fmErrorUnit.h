#pragma once

// The form that shows an unexpected error: the message, for a programming
// error also its class and stack, the version and the log file; the user
// either continues or closes the application.

#include "Foundation/Runtime/zkUiServices.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfmError : public QDialog
{
    Q_OBJECT

public:
    explicit TfmError(QWidget *AParent = nullptr);

    // Fills the form from AReport and shows it modally. Unless the user chose
    // "Continue with errors" (now or on an earlier showing), the application is
    // ended through the terminator. A report arriving while the form is up is
    // not shown again.
    TErrorFormAction ShowModal(const TErrorReport &AReport);

    void SetLogFilePath(const QString &APath);
    bool ContinueWithErrors() const { return FContinueWithErrors; }

protected:
    // Esc shows or hides the tool bar instead of closing the form.
    void keyPressEvent(QKeyEvent *AEvent) override;
    // A click on the help link opens it.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void SetHelpUrl(const QString &AUrl);
    void OpenLogFile();

    bool FContinueWithErrors = false;
    QString FLogFilePath;

    QWidget *ToolbarPopup = nullptr;
    QLabel *lbMsg = nullptr;
    QLabel *lbUrl = nullptr;
    QWidget *panStack = nullptr;
    QPlainTextEdit *meStack = nullptr;
    QLabel *lbVersionInfo = nullptr;
    QPushButton *btOpenLog = nullptr;
    QPushButton *btContinueWithErrors = nullptr;
    QPushButton *btClose = nullptr;
};

// Ends the application when the error form closes without continuing.
using TApplicationTerminator = std::function<void()>;
// The default asks the application to quit as soon as control returns to its
// event loop; tests put their own. Null restores the default.
void SetApplicationTerminator(TApplicationTerminator ATerminator);
