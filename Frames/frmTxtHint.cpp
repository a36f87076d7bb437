/*
 * Shows a text callout beside a registered control shortly after the mouse comes over it. RegHint
 * stores one element per control and makes this widget the event filter of the control and its
 * children. The filter turns enter and move events into Arm, which notes the control and starts
 * the timer; the timer's step then sizes, places and shows the callout. Leaving or clicking ends
 * in Hide. FControl ties these steps together: while it names a control, further events from that
 * control start nothing.
 */
#include "Frames/frmTxtHint.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// The result is relative to the control's start and may be negative. For a control 100 wide,
// FctrlOfs 0 puts the anchor at 50 and -10 puts it at 90. With the anchor at 50, a callout 200
// wide with a centred arrow starts at 50 - 100 = -50.
double HintAlong(const THintElement &AElement, double AExtent, double AControlExtent, double AArrowWidth)
{
    const double ofs = AElement.FctrlOfs;
    const double anchor = ofs == 0 ? AControlExtent / 2 : ofs > 0 ? ofs : AControlExtent + ofs;
    const double arrow = AElement.FCltOfs;
    if (arrow == 0)
        return anchor - AExtent / 2;
    if (arrow > 0)
        return anchor - arrow - AArrowWidth / 2;
    // The offset is negative here, so subtracting it moves the callout forward. Anchor 50, extent
    // 200, offset -20 and an arrow 10 wide give 50 - 200 + 20 - 5 = -135, so the arrow's middle
    // lies 185 into the callout, on the anchor.
    return anchor - AExtent - arrow - AArrowWidth / 2;
}

// The callout stands opposite to the side that carries its arrow: Top places it below the control.
// A control at y = 20, 30 high, with a gap of 5 gives a callout top of 55.
QPointF HintCalloutCorner(const THintElement &AElement, const QRectF &AControl, const QSizeF &ACallout,
                          double AArrowWidth)
{
    const double x0 = AControl.left();
    const double y0 = AControl.top();
    const double w = ACallout.width();
    const double h = ACallout.height();
    const double dist = AElement.FctrlDist;
    switch (AElement.FCltPos) {
    case TCalloutPosition::Top:
        return {x0 + HintAlong(AElement, w, AControl.width(), AArrowWidth), y0 + AControl.height() + dist};
    case TCalloutPosition::Left:
        return {x0 + AControl.width() + dist, y0 + HintAlong(AElement, h, AControl.height(), AArrowWidth)};
    case TCalloutPosition::Bottom:
        return {x0 + HintAlong(AElement, w, AControl.width(), AArrowWidth), y0 - h - dist};
    case TCalloutPosition::Right:
        return {x0 - w - dist, y0 + HintAlong(AElement, h, AControl.height(), AArrowWidth)};
    }
    return {x0, y0};
}

TfrmTxtHint::TfrmTxtHint(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("frmTxtHint"));
    setFocusPolicy(Qt::NoFocus);
    // The mouse goes through the callout, so covering part of the control does not make the
    // control lose the mouse and hide the hint again.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    clpText = new TCalloutPanel(this);
    clpText->setObjectName(QStringLiteral("clpText"));
    clpText->SetStyleLookup(QStringLiteral("calloutpanelstyle"));
    clpText->SetPadding(QMargins(5, 3, 5, 3));
    layout->addWidget(clpText);
    auto *inner = new QVBoxLayout(clpText);
    inner->setContentsMargins(0, 0, 0, 0);
    txtHint = new QLabel(clpText);
    txtHint->setObjectName(QStringLiteral("txtHint"));
    txtHint->setWordWrap(true);
    txtHint->setAlignment(Qt::AlignTop | Qt::AlignRight);
    txtHint->setStyleSheet(QStringLiteral("color: #202020; background: transparent;"));
    inner->addWidget(txtHint, 0, Qt::AlignTop);
    inner->addStretch(1);
    tmr1 = new QTimer(this);
    tmr1->setInterval(Delay);
    connect(tmr1, &QTimer::timeout, this, [this] { tmr1Timer(); });
    resize(1, 1);
    // An explicit hide keeps Qt from showing this child together with its parent window.
    QWidget::hide();
}

TfrmTxtHint::~TfrmTxtHint()
{
    for (const auto &element : FHintList)
        if (element->FSender) {
            element->FSender->removeEventFilter(this);
            for (QWidget *child : element->FSender->findChildren<QWidget *>())
                child->removeEventFilter(this);
        }
}

void TfrmTxtHint::RegHint(QWidget *ASender, const QString &AHint, TCalloutPosition AClpPos, double AClpOfs,
                          double ACtrlOfs, double ACtrlDist, double AW)
{
    if (!ASender)
        return;
    auto element = std::make_unique<THintElement>();
    element->FSender = ASender;
    element->FCltPos = AClpPos;
    element->FCltOfs = AClpOfs;
    element->FctrlOfs = ACtrlOfs;
    element->FctrlDist = ACtrlDist;
    element->FWidth = AW;
    element->FText = AHint;
    // The control's own tool tip moves into the callout; the filter then eats the
    // control's tool-tip events.
    if (AHint.isEmpty() && !ASender->toolTip().isEmpty())
        element->FText = ASender->toolTip();
    // A second registration of the same control replaces the first.
    FHintList.erase(std::remove_if(FHintList.begin(), FHintList.end(),
                                   [ASender](const auto &AOld) { return AOld->FSender == ASender; }),
                    FHintList.end());
    FHintList.push_back(std::move(element));
    // Installing the same filter again only moves it to the front, so a second registration does
    // not deliver events twice. The loop below reaches just the children that exist now.
    ASender->installEventFilter(this);
    for (QWidget *child : ASender->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// FSender becomes null when its control is destroyed; such an element matches nothing, not even a
// null AControl.
const THintElement *TfrmTxtHint::ElementOf(const QWidget *AControl) const
{
    for (const auto &element : FHintList)
        if (element->FSender && element->FSender == AControl)
            return element.get();
    return nullptr;
}

bool TfrmTxtHint::IsArmed() const
{
    return tmr1->isActive();
}

QWidget *TfrmTxtHint::RegisteredOf(QObject *AObject) const
{
    // The nearest registered ancestor wins, so a registered control inside another one gets its
    // own hint. The search ends at the window.
    for (QObject *o = AObject; o; o = o->parent()) {
        auto *widget = qobject_cast<QWidget *>(o);
        if (widget && ElementOf(widget))
            return widget;
        if (widget && widget->isWindow())
            break;
    }
    return nullptr;
}

bool TfrmTxtHint::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
        if (QWidget *control = RegisteredOf(AWatched))
            Arm(control);
        break;
    case QEvent::Leave:
        // Moving into a child of the control is no leaving.
        if (auto *widget = qobject_cast<QWidget *>(AWatched); widget && ElementOf(widget) && widget == FControl)
            Hide();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (RegisteredOf(AWatched))
            Hide();
        break;
    case QEvent::ToolTip:
        if (auto *widget = qobject_cast<QWidget *>(AWatched); widget && ElementOf(widget))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// Move events repeat, so those for the current control stop here; otherwise they would start the
// timer again while the callout is already up.
void TfrmTxtHint::Arm(QWidget *AControl)
{
    if (AControl == FControl)
        return;
    FControl = AControl;
    // A running timer is not restarted: it shows the control entered last.
    if (!tmr1->isActive())
        tmr1->start();
}

void TfrmTxtHint::Hide()
{
    QWidget::hide();
    tmr1->stop();
    // Without this reset Arm would take the control for the current one and never show its hint
    // again.
    FControl = nullptr;
}

void TfrmTxtHint::tmr1Timer()
{
    PlaceAndShow();
    // The timer repeats, so it is stopped after its first step.
    tmr1->stop();
}

void TfrmTxtHint::PlaceAndShow()
{
    const THintElement *element = FControl ? ElementOf(FControl) : nullptr;
    QWidget *control = FControl;
    if (!element || !control->parentWidget() || !parentWidget()) {
        Hide();
        return;
    }
    clpText->SetCalloutPosition(element->FCltPos);
    clpText->SetCalloutOffset(element->FCltOfs);
    txtHint->setText(element->FText);
    const QMargins margins = clpText->contentsMargins();
    // The label gets what the margins leave of the width: 200 with margins of 5 on both sides
    // gives 190. The lower bound of 1 guards against widths smaller than the margins.
    const int textWidth = std::max(1, int(element->FWidth) - margins.left() - margins.right());
    const int textHeight = txtHint->heightForWidth(textWidth);
    const QSize size(int(element->FWidth), std::max(textHeight, 0) + 20);
    const QPointF corner = HintCalloutCorner(*element, QRectF(control->geometry()), QSizeF(size));
    QWidget *from = control->parentWidget();
    // The corner is in the coordinates of the control's parent. mapTo works only towards an
    // ancestor, so a control elsewhere goes through global coordinates; isAncestorOf is false for
    // the widget itself, hence the second test.
    const QPoint at = parentWidget()->isAncestorOf(from) || parentWidget() == from
        ? from->mapTo(parentWidget(), corner.toPoint())
        : parentWidget()->mapFromGlobal(from->mapToGlobal(corner.toPoint()));
    setGeometry(QRect(at, size));
    raise();
    show();
}
