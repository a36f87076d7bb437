#pragma once

#include "Platform/zkServiceSlot.h"

#include <QString>
#include <QStringList>

// The one way non-visual code reaches the user. The UI layer registers its
// implementation at start-up; until then (and in headless runs) a silent default
// answers every question with its default and shows nothing. Tests register a
// recording fake.

class TFeedback;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons a question offers; the answer is one of them (or mrNone when dismissed).
enum class TModalResult {
    mrNone,
    mrOk,
    mrCancel,
    mrAbort,
    mrRetry,
    mrIgnore,
    mrYes,
    mrNo,
    mrAll,
    mrNoToAll,
    mrYesToAll,
    mrClose
};

// What the user chose on the error form.
enum class TErrorFormAction { Continue, CloseApplication };

struct TErrorReport
{
    QString Message;
    QString ClassName;
    QString Version;
    QString StackTrace;
    QString LogFileName;
    // A message for the user (EUserReview): shown with its help link, without
    // class name and stack.
    bool IsUserReview = false;
    QString HelpUrl;
};

class IUserInterface
{
public:
    virtual ~IUserInterface() = default;

    // A modal message with one OK button.
    virtual void ShowMessage(TMsgDlgType AType, const QString &AText) = 0;
    // A modal question; `buttons` lists the offered answers, `defaultButton` the one Enter picks.
    virtual TModalResult Ask(TMsgDlgType AType, const QString &AText, const QList<TModalResult> &AButtons,
                             TModalResult ADefaultButton) = 0;
    // A one-line input box prefilled with `value`; True (and `value` replaced) on confirm.
    virtual bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue) = 0;
    // File choosers; `filter` in the "Description (*.a *.b);;..." form. Empty result: cancelled.
    // A save proposes AFileName (no folder) and answers a name that fits the chosen filter;
    // ADefaultExt ("png") preselects the filter of that extension and is the one a typed
    // name without extension gets.
    virtual QString OpenFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir) = 0;
    virtual QString SaveFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir,
                                 const QString &AFileName = QString(), const QString &ADefaultExt = QString()) = 0;
    virtual void OpenUrl(const QString &AUrl) = 0;
    virtual bool CopyToClipboard(const QString &AText) = 0;
    // The error form for an unexpected exception.
    virtual TErrorFormAction ShowErrorForm(const TErrorReport &AReport) = 0;
    // Long work reports here as it goes: the display shows the feedback's step and
    // progress with a button that cancels it, and goes once the feedback is finished.
    // Never throws. The default shows nothing.
    virtual void ShowProgress(TFeedback &AFeedback);
};

// The registered implementation, else a silent one; never null.
IUserInterface &UserInterface();
TServiceSlot<IUserInterface> &UserInterfaceSlot();
