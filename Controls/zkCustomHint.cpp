/*
 * Follows the mouse through an event filter on the whole application and works out which hint
 * applies to the control under it. A changed hint goes to ApplicationHintHandler, where an empty
 * long part starts the delayed hide. FNeedHide is shared by the hide timer and the mouse handlers:
 * they clear it while the mouse is over the popup or its link, and the timer reads it when it
 * fires. ShowStep sizes, places and fades in the popup, and acts only while FNeedShow is set.
 */
#include "Controls/zkCustomHint.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char *const HintProperty = "zkHint";

std::unique_ptr<TCustomHint> &PopupHolder()
{
    static std::unique_ptr<TCustomHint> popup;
    return popup;
}

} // namespace

QString HintShortPart(const QString &AHint)
{
    const qsizetype bar = AHint.indexOf(QLatin1Char('|'));
    return bar < 0 ? AHint : AHint.left(bar);
}

QString HintLongPart(const QString &AHint)
{
    const qsizetype bar = AHint.indexOf(QLatin1Char('|'));
    // "a|b|c" gives "b|c". A hint that ends with its only bar gives an empty long part, which
    // ApplicationHintHandler takes as no hint.
    return bar < 0 ? AHint : AHint.mid(bar + 1);
}

void SetControlHint(QWidget *AControl, const QString &AHint)
{
    // The whole hint is kept in a property because the tooltip loses everything after the bar.
    AControl->setProperty(HintProperty, AHint);
    AControl->setToolTip(HintShortPart(AHint));
}

QString ControlHint(const QWidget *AControl)
{
    const QVariant hint = AControl->property(HintProperty);
    // An empty hint set through SetControlHint still counts as valid, so the tooltip is consulted
    // only for controls that never went through it.
    return hint.isValid() ? hint.toString() : AControl->toolTip();
}

QString HintUnder(const QWidget *AControl)
{
    for (const QWidget *w = AControl; w; w = w->parentWidget()) {
        const QString hint = ControlHint(w);
        if (!hint.isEmpty())
            return hint;
        // The window's own hint has been tried by now; going on would give a dialog the hint of
        // the window that owns it.
        if (w->isWindow())
            break;
    }
    return {};
}

// ---- TCustomHint ---------------------------------------------------------------------

TCustomHint::TCustomHint(std::unique_ptr<THintView> AFrame, QWidget *AOwner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FFrame(AFrame.release()), FOwner(AOwner), FHideTimer(new QTimer(this)), FShowTimer(new QTimer(this)),
      FFade(new QPropertyAnimation(this, "windowOpacity", this))
{
    setObjectName(QStringLiteral("CustomHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(250, 100);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The constructor released the view from its unique_ptr, and this makes the popup its owner.
    FFrame->setParent(this);
    layout->addWidget(FFrame);
    FFade->setDuration(AnimationDuration);
    FFade->setStartValue(0.0);
    FFade->setEndValue(1.0);

    // A timer of the main thread: the popup only ever changes there.
    FHideTimer->setSingleShot(true);
    // A timeout that finds FNeedHide false leaves the popup open once and sets the flag again, so
    // the next timeout closes it unless the mouse has come back by then.
    connect(FHideTimer, &QTimer::timeout, this, [this] {
        if (FNeedHide && IsOpen())
            hide();
        FNeedHide = true;
    });
    FShowTimer->setSingleShot(true);
    FShowTimer->setInterval(ShowDelay);
    connect(FShowTimer, &QTimer::timeout, this, &TCustomHint::ShowStep);

    qApp->installEventFilter(this);
    if (FOwner)
        FOwner->window()->installEventFilter(this);
}

TCustomHint::~TCustomHint()
{
    qApp->removeEventFilter(this);
}

void TCustomHint::ApplicationHintHandler(const QString &AHint)
{
    const QString text = HintLongPart(AHint);
    if (text.isEmpty())
        DoHideHint();
    else
        DoSetHint(text);
}

void TCustomHint::DoHideHint()
{
    FNeedShow = false;
    // Starting a running timer restarts it, so the delay counts from the latest request.
    FHideTimer->start(FHideDelay);
}

void TCustomHint::DoSetHint(const QString &)
{
    // The show step waits in FShowTimer but is not started: whether the hint of the
    // control under the mouse shows in this popup is not decided. The login dialogs
    // show their callouts with views of their own.
}

void TCustomHint::ShowStep()
{
    if (IsOpen() || !FNeedShow)
        return;
    // Fully transparent before show(), or the popup would flash at full opacity before the fade
    // begins.
    setWindowOpacity(0);
    QSizeF size;
    // The size must be settled before Place, which uses it to keep the popup on the screen. When
    // nothing can be measured, the current size stays.
    if (FFrame->GetCalcSize(size))
        resize(size.toSize());
    Place();
    show();
    FNeedHide = true;
    FFade->start();
}

void TCustomHint::Place()
{
    QPoint at;
    if (FOwner && FOwner->isVisible())
        at = FOwner->mapToGlobal(QPoint(0, FOwner->height()));
    else
        at = QCursor::pos();
    at.ry() += VerticalOffset;
    if (const QScreen *screen = QGuiApplication::screenAt(at)) {
        const QRect area = screen->availableGeometry();
        // On an area from 0 to 1919, a popup 250 wide asked to stand at 1800 moves to 1669. The
        // qMax keeps the upper bound from falling below the lower one when the popup is wider than
        // the area; the left edge then wins.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(at);
}

void TCustomHint::MouseLeave(const QWidget *AUnderMouse)
{
    FNeedHide = false;
    // Over the link no hide is started and FNeedHide stays false, so a timer already running will
    // not close the popup either.
    if (AUnderMouse && AUnderMouse == FFrame->LinkControl())
        return;
    FNeedHide = true;
    DoHideHint();
}

void TCustomHint::enterEvent(QEnterEvent *AEvent)
{
    // The hide timer is not stopped; it finds the flag cleared when it fires.
    FNeedHide = false;
    QWidget::enterEvent(AEvent);
}

void TCustomHint::leaveEvent(QEvent *AEvent)
{
    MouseLeave(QApplication::widgetAt(QCursor::pos()));
    QWidget::leaveEvent(AEvent);
}

bool TCustomHint::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::Enter || type == QEvent::Leave) {
        if (auto *widget = qobject_cast<QWidget *>(AWatched)) {
            if (type == QEvent::Enter && widget == FFrame->LinkControl())
                FNeedHide = false;
            // The control under the mouse: the one entered, or the parent of the one left.
            QWidget *under = type == QEvent::Enter ? widget : widget->parentWidget();
            // Two checks keep the handler quiet: the same control again, and another control with
            // the same hint, such as two children that inherit it from one parent.
            if (under != FLastHintControl) {
                FLastHintControl = under;
                const QString hint = under ? HintUnder(under) : QString();
                if (hint != FAppHint) {
                    FAppHint = hint;
                    ApplicationHintHandler(hint);
                }
            }
        }
    } else if (type == QEvent::Move && FOwner && AWatched == FOwner->window() && IsOpen()) {
        // Drags with its window.
        Place();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

TCustomHint *HintPopup()
{
    return PopupHolder().get();
}

void SetHintPopup(std::unique_ptr<TCustomHint> APopup)
{
    // The holder owns the popup, so this deletes the one held before; a null argument just ends
    // it.
    PopupHolder() = std::move(APopup);
}
