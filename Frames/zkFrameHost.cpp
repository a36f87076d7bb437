#include "Frames/zkFrameHost.h"

#include "Controls/GUI.Buttons.h"

#include <QAbstractButton>

IFrameHost *FrameHost()
{
    return FrameHostSlot().Current();
}

TServiceSlot<IFrameHost> &FrameHostSlot()
{
    static TServiceSlot<IFrameHost> slot;
    return slot;
}

void SetButtonsStaysPressed(const QList<QAbstractButton *> &AButtons)
{
    for (QAbstractButton *button : AButtons) {
        if (auto *styled = qobject_cast<TUICustomButton *>(button))
            styled->SetStaysPressed(true);
        else if (button)
            button->setCheckable(true);
    }
}
