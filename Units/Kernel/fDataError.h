#pragma once

// The bad-number prompt: a cell of the amount column that is no number stops the
// load and asks what to do. The prompt's state lives here; the UI layer registers
// the view that shows it modally and presses one of its buttons.

#include "Platform/zkEnum.h"
#include "Platform/zkServiceSlot.h"

#include <QString>

ZK_ENUM(TDataErrorResult, erCancel, erIgnore, erIgnoreAll)

class TfmDataError;

// Shows the prompt modally; returns when one of its buttons was pressed or the
// window was closed (then the prompt answers erCancel).
class IDataErrorView
{
public:
    virtual ~IDataErrorView() = default;
    virtual void ShowModal(TfmDataError &AForm) = 0;
};

// The registered view; never null. Without one the prompt closes at once, which
// answers erCancel.
IDataErrorView &DataErrorView();
TServiceSlot<IDataErrorView> &DataErrorViewSlot();

class TfmDataError
{
public:
    // Translates the texts, then puts ":" after the two captions.
    TfmDataError();

    // The caller fills these three, then shows the prompt.
    QString lbRow;
    QString lbColumn;
    QString lbMessage;

    const QString &Caption() const { return FCaption; }
    const QString &lblRow() const { return FlblRow; }
    const QString &lblCol() const { return FlblCol; }
    // "Abort", "Ignore", "Ignore All", "Cancel".
    const QString &ButtonText(int AButton) const { return FButtons[AButton - 1]; }

    // Abort and Cancel.
    void Button4Click() { FError = TDataErrorResult::erCancel; }
    void Button1Click() { Button4Click(); }
    void Button2Click() { FError = TDataErrorResult::erIgnore; }
    void Button3Click() { FError = TDataErrorResult::erIgnoreAll; }

    void ShowModal() { DataErrorView().ShowModal(*this); }
    TDataErrorResult Result() const { return FError; }

    // Shows the prompt for one cell and answers the choice.
    static TDataErrorResult Ask(const QString &ARow, const QString &AColumn, const QString &AMessage);

private:
    QString FCaption;
    QString FlblRow;
    QString FlblCol;
    QString FButtons[4];
    TDataErrorResult FError = TDataErrorResult::erCancel;
};
