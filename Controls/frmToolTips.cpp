/*
 * Shows a hint in a bubble whose arrow points up at the widget it belongs to. AddTarget registers
 * the hints; UpdateText then puts a target's hint into the label and RecalcPosition places the
 * frame under that target, and neither of them shows it. The frame is either a child of its owner
 * or sits in a popup made by CreateWithPopupBox, and FPopup decides which of the two is moved.
 */
#include "Controls/frmToolTips.h"

#include "Controls/zkPopup.h"
#include "Controls/zkTranslateWidgets.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The shadow as the frame was drawn with it: 2 px towards 45 degrees, soft 0.2.
constexpr double ShadowDistance = 2;
constexpr double ShadowDirection = 45;
// Multiplied by 10 in the constructor, which gives a blur radius of 2.
constexpr double ShadowSoftness = 0.2;

} // namespace

TToolTipCallout::TToolTipCallout(QWidget *AParent) : QWidget(AParent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(6, FCalloutLength + 4, 6, 4);
}

void TToolTipCallout::SetCalloutWidth(int AValue)
{
    FCalloutWidth = AValue;
    update();
}

// The contents must start below the arrow, so the top margin follows its length: 11 gives a margin
// of 15. The width needs no such step.
void TToolTipCallout::SetCalloutLength(int AValue)
{
    FCalloutLength = AValue;
    setContentsMargins(6, FCalloutLength + 4, 6, 4);
    update();
}

void TToolTipCallout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the one pixel border on whole pixels; the strip above the body
    // is left to the arrow.
    const QRectF body = QRectF(rect()).adjusted(0.5, FCalloutLength + 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(body, 4, 4);
    const double middle = width() / 2.0;
    QPainterPath arrow;
    // The arrow's base lies 1 pixel inside the body so that the shapes overlap and united merges
    // them without a border between. In a callout 100 wide, an arrow of 20 x 11 has its base at
    // 40..60 and its tip at (50, 0.5).
    arrow.moveTo(middle - FCalloutWidth / 2.0, body.top() + 1);
    arrow.lineTo(middle, 0.5);
    arrow.lineTo(middle + FCalloutWidth / 2.0, body.top() + 1);
    arrow.closeSubpath();
    outline = outline.united(arrow);
    painter.setPen(QColor(0x76, 0x76, 0x76));
    painter.setBrush(QColor(0xff, 0xff, 0xe1));
    painter.drawPath(outline);
}

// Centres the tip under the target, in the target's own coordinates. A target at (100, 50) of 80 x
// 20 and a tip 200 wide give (40, 70). Top plus height is used because QRect::bottom() is one
// pixel less.
QPoint ToolTipTopLeft(const QRect &ATarget, const QSize &ASize)
{
    const int middle = ATarget.left() + ATarget.width() / 2;
    return {middle - ASize.width() / 2, ATarget.top() + ATarget.height()};
}

TToolTipFrame::TToolTipFrame(QWidget *AOwner) : QFrame(AOwner)
{
    setObjectName(QStringLiteral("ToolTipFrame"));
    resize(FrameWidth, FrameHeight);

    FCallout = new TToolTipCallout(this);
    FCallout->setObjectName(QStringLiteral("CalloutPanel1"));
    FCallout->SetCalloutWidth(20);
    FCallout->SetCalloutLength(11);
    FText1 = new QLabel(QStringLiteral("ToolTips"), FCallout);
    FText1->setObjectName(QStringLiteral("Text1"));
    FText1->setWordWrap(true);
    // Hints are shown literally, even when they contain something that looks like markup.
    FText1->setTextFormat(Qt::PlainText);
    ExcludeFromTranslation(FText1);
    FCloseButton = new QPushButton(QStringLiteral("x"), FCallout);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));
    FCloseButton->setFlat(true);
    FCloseButton->setFixedSize(16, 16);
    FCloseButton->hide();
    auto *inner = new QVBoxLayout(FCallout);
    // The callout's own margins already keep the contents clear of the arrow, so the layout adds
    // none.
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(FCloseButton, 0, Qt::AlignRight);
    inner->addWidget(FText1, 1);

    FCallout2 = new TToolTipCallout(this);
    FCallout2->setObjectName(QStringLiteral("CalloutRectangle1"));
    FCallout2->SetStyleLookup(QStringLiteral("tooltipstyle"));
    FCallout2->SetCalloutWidth(23);
    FCallout2->SetCalloutLength(11);
    FCallout2->hide();

    FShadow = new QGraphicsDropShadowEffect(this);
    FShadow->setObjectName(QStringLiteral("ShadowEffect1"));
    const double angle = ShadowDirection * M_PI / 180;
    FShadow->setOffset(ShadowDistance * std::cos(angle), ShadowDistance * std::sin(angle));
    FShadow->setBlurRadius(ShadowSoftness * 10);
    FShadow->setColor(Qt::black);
    // The shadow is attached but stays invisible until it is enabled.
    FShadow->setEnabled(false);
    FCallout->setGraphicsEffect(FShadow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FCallout);

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->setInterval(1000);
    // One delayed show, not a frame that keeps coming back after it was closed.
    FTimer1->setSingleShot(true);
    connect(FTimer1, &QTimer::timeout, this, [this] { show(); });
    connect(FCloseButton, &QPushButton::clicked, this, [this] { hide(); });
    // An explicit hide keeps the frame hidden even when its parent is shown; it needs its own
    // show().
    hide();
}

TToolTipFrame *TToolTipFrame::CreateWithPopupBox(QWidget *AOwner)
{
    auto *popup = new TPopup(AOwner);
    popup->setObjectName(QStringLiteral("ToolTipPopup"));
    auto *frame = new TToolTipFrame(popup);
    frame->FPopup = popup;
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // Has to come before the move, which centres by the popup's size.
    popup->resize(frame->size());
    if (AOwner)
        popup->move(ToolTipTopLeft(QRect(AOwner->mapToGlobal(QPoint(0, 0)), AOwner->size()), popup->size()));
    return frame;
}

// Repeated targets are not merged: the lookup returns the first match, so the earliest hint stays
// in force.
void TToolTipFrame::AddTarget(QWidget *ATarget, const QString &AHintText, quint8 AShowCount)
{
    TToolTipRec rec;
    rec.Target = ATarget;
    rec.HintText = AHintText;
    rec.ShowCount = AShowCount;
    rec.CurrentCount = 0;
    FToolTips.push_back(std::move(rec));
}

// ARec is left untouched when the target is unknown, and UpdateText then keeps the previous text.
bool TToolTipFrame::GetToolTipRec(QWidget *ATarget, TToolTipRec &ARec) const
{
    for (const TToolTipRec &rec : FToolTips)
        if (rec.Target == ATarget) {
            ARec = rec;
            return true;
        }
    return false;
}

void TToolTipFrame::UpdateText(QWidget *ATarget)
{
    TToolTipRec rec;
    if (GetToolTipRec(ATarget, rec))
        FText1->setText(rec.HintText);
}

void TToolTipFrame::RecalcPosition(QWidget *ATarget)
{
    if (!ATarget || !ATarget->isVisible())
        return;
    const QRect global(ATarget->mapToGlobal(QPoint(0, 0)), ATarget->size());
    // A popup is placed in screen coordinates, while a child frame needs the target converted to
    // its parent's.
    if (FPopup) {
        FPopup->move(ToolTipTopLeft(global, FPopup->size()));
        return;
    }
    QWidget *parent = parentWidget();
    const QRect target = parent ? QRect(parent->mapFromGlobal(global.topLeft()), global.size()) : global;
    move(ToolTipTopLeft(target, size()));
}
