#include "Frames/zkFrameHost.h"

#include <QAbstractButton>

namespace {

IFrameHost *&Host()
{
    static IFrameHost *host = nullptr;
    return host;
}

} // namespace

IFrameHost *FrameHost()
{
    return Host();
}

void SetFrameHost(IFrameHost *AHost)
{
    Host() = AHost;
}

void SetButtonsStaysPressed(const QList<QAbstractButton *> &AButtons)
{
    for (QAbstractButton *button : AButtons)
        if (button)
            button->setCheckable(true);
}
