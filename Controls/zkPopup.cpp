/*
 * Shows a frame as a popup window and reports its closing from hideEvent; ClosePopup on a hidden
 * panel runs the callback directly instead.
 */
#include "Controls/zkPopup.h"

#include <QHideEvent>

TPopup::TPopup(QWidget *AParent) : QFrame(AParent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
}

void TPopup::Popup(const QPoint &AGlobalPos)
{
    move(AGlobalPos);
    show();
    raise();
}

void TPopup::ClosePopup()
{
    if (isVisible())
        hide();
    else if (FOnClosePopup)
        FOnClosePopup();
}

void TPopup::hideEvent(QHideEvent *AEvent)
{
    QFrame::hideEvent(AEvent);
    if (FOnClosePopup)
        FOnClosePopup();
}
