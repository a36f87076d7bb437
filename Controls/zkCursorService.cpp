/*
 * Keeps at most one entry on the application's override cursor stack: the first other shape pushes
 * it, later ones change it and the arrow pops it.
 */
#include "Controls/zkCursorService.h"

#include <QCursor>
#include <QGuiApplication>

TQtCursorService::~TQtCursorService()
{
    SetCursor(Qt::ArrowCursor);
}

TCursor TQtCursorService::Cursor() const
{
    const QCursor *cursor = FOverride ? QGuiApplication::overrideCursor() : nullptr;
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

void TQtCursorService::SetCursor(TCursor ACursor)
{
    if (ACursor == Qt::ArrowCursor) {
        // Without an entry of its own, a pop would remove someone else's.
        if (FOverride)
            QGuiApplication::restoreOverrideCursor();
        FOverride = false;
    } else if (FOverride) {
        QGuiApplication::changeOverrideCursor(QCursor(ACursor));
    } else {
        QGuiApplication::setOverrideCursor(QCursor(ACursor));
        FOverride = true;
    }
}
