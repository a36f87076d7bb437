#include "Frames/zkFrameHost.h"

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
    for (QAbstractButton *button : AButtons)
        if (button)
            button->setCheckable(true);
}
