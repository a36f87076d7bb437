/*
 * Gives non-visual code a user interface it can call at any time. UserInterface() asks the slot
 * for the registered implementation on each call and otherwise hands out the silent object. There
 * a question returns the caller's default button, and inputs and file choosers look cancelled.
 */
#include "Foundation/Runtime/zkUiServices.h"

namespace {

class TSilentUserInterface final : public IUserInterface
{
public:
    void ShowMessage(TMsgDlgType, const QString &) override {}
    TModalResult Ask(TMsgDlgType, const QString &, const QList<TModalResult> &, TModalResult ADefaultButton) override
    {
        return ADefaultButton;
    }
    bool InputQuery(const QString &, const QString &, QString &) override { return false; }
    QString OpenFileName(const QString &, const QString &, const QString &) override { return {}; }
    QString SaveFileName(const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    void OpenUrl(const QString &) override {}
    bool CopyToClipboard(const QString &) override { return false; }
    TErrorFormAction ShowErrorForm(const TErrorReport &) override { return TErrorFormAction::Continue; }
};

TSilentUserInterface SilentUserInterface;

} // namespace

void IUserInterface::ShowProgress(TFeedback &)
{}

IUserInterface &UserInterface()
{
    IUserInterface *registered = UserInterfaceSlot().Current();
    return registered ? *registered : SilentUserInterface;
}

TServiceSlot<IUserInterface> &UserInterfaceSlot()
{
    // Built on the first call, so a registration made during static initialisation already finds
    // the slot.
    static TServiceSlot<IUserInterface> slot;
    return slot;
}
