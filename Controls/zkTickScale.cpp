/*
 * Draws the range scale and turns Qt's mouse events into calls on FScale, which holds the ticks,
 * the hover state and the drag. Tick positions are widget coordinates, so painting and hit testing
 * share TickRect. A press grabs the tick under the mouse or asks the scale to add one, moves go to
 * the active tick, and the release is followed by TicksChanged. A resize changes the scale's
 * height at once, but a visible widget gets its new layout only when the single-shot timer fires.
 */
#include "Controls/zkTickScale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

const QColor TickFill(0x7F, 0xFF, 0x00); // chartreuse
const QColor TickOutline(0x2F, 0x4F, 0x4F); // dark slate grey
const QColor TickShadow(0, 0, 0, 90);
const QColor FrameColor(0x9B, 0x9B, 0x9B);
const QColor BarColor(0x2F, 0x4F, 0x4F);
const QColor DeleteColor(0xFF, 0x00, 0x00);

// The arrow's tip lies at the left edge at half height and so marks the tick's exact position. The
// arrow reaches one pixel into the body, so that uniting the two leaves a single outline without a
// seam.
QPainterPath CalloutPath(const QRectF &ARect)
{
    const double mid = ARect.top() + ARect.height() / 2;
    const double bodyLeft = ARect.left() + TRangeScale::ArrowLength;
    QPainterPath body;
    body.addRoundedRect(QRectF(bodyLeft, ARect.top(), ARect.right() - bodyLeft, ARect.height()), 2, 2);
    QPainterPath arrow;
    arrow.moveTo(ARect.left(), mid);
    arrow.lineTo(bodyLeft + 1, mid - TRangeScale::ArrowWidth / 2);
    arrow.lineTo(bodyLeft + 1, mid + TRangeScale::ArrowWidth / 2);
    arrow.closeSubpath();
    return body.united(arrow);
}

void DrawTick(QPainter &APainter, const QRectF &ARect, const QString &AText, double AOpacity)
{
    APainter.save();
    APainter.setOpacity(AOpacity);
    const QPainterPath path = CalloutPath(ARect);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(TickShadow);
    APainter.drawPath(path.translated(1.5, 1.5));
    APainter.setPen(QPen(TickOutline, 1));
    APainter.setBrush(TickFill);
    APainter.drawPath(path);
    QFont font = APainter.font();
    font.setPixelSize(11);
    font.setBold(false);
    APainter.setFont(font);
    APainter.setPen(Qt::black);
    // The value's box runs from 17 to 114 within the tick (width 118 - 15 - 6 = 97) and so ends 4
    // pixels before the delete mark, which starts at DelPos.
    const QRectF text(ARect.left() + TRangeScale::ArrowLength + 2, ARect.top(),
                      TRangeScale::DelPos - TRangeScale::ArrowLength - 6, ARect.height());
    APainter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, AText);
    font.setBold(true);
    APainter.setFont(font);
    APainter.setPen(DeleteColor);
    const QRectF del(ARect.left() + TRangeScale::DelPos, ARect.top(), ARect.width() - TRangeScale::DelPos,
                     ARect.height());
    APainter.drawText(del, Qt::AlignCenter, QStringLiteral("X"));
    APainter.restore();
}

} // namespace

TTickScale::TTickScale(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("rctnglTicks"));
    setMouseTracking(true);
    setMinimumSize(ScaleLeft + ScaleWidth + 4, 2 * Margin + 60);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    FScale.SetScale(Margin, ScaleHeight());
    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    tmr1->setSingleShot(true);
    tmr1->setInterval(RelayoutDelay);
    connect(tmr1, &QTimer::timeout, this, &TTickScale::tmr1Timer);
}

double TTickScale::ScaleHeight() const
{
    // At the minimum height of 82 the frame is 82 - 22 = 60 high; below 22 the result is 0, never
    // negative.
    return std::max(0, height() - 2 * Margin);
}

QRectF TTickScale::ScaleRect() const
{
    return QRectF(ScaleLeft, Margin, ScaleWidth, ScaleHeight());
}

QRectF TTickScale::BarRect() const
{
    return QRectF(BarLeft, Margin, BarWidth, ScaleHeight());
}

QRectF TTickScale::TickRect(const TScaleTick &ATick) const
{
    // Y is the top edge: a tick centred on the frame's top edge at 11 begins at 11 - 8.5 = 2.5,
    // still inside the widget.
    return QRectF(TickLeft, ATick.Y, TRangeScale::TickWidth, TRangeScale::TickHeight);
}

// Tests in the reverse of the painting order, so that where ticks overlap the one seen on top is
// hit: the dragged tick first, then from the last index down.
int TTickScale::TickAt(const QPointF &APoint) const
{
    const auto &ticks = FScale.SliderList();
    const int active = FScale.ActiveTick();
    if (active >= 0 && TickRect(ticks[std::size_t(active)]).contains(APoint))
        return active;
    for (int i = int(ticks.size()) - 1; i >= 0; --i)
        if (TickRect(ticks[std::size_t(i)]).contains(APoint))
            return i;
    return -1;
}

void TTickScale::InitTicks(const std::vector<double> &AValues)
{
    FScale.InitTicks(AValues);
    Q_EMIT TicksChanged();
    update();
}

void TTickScale::tmr1Timer()
{
    BuildScale();
}

void TTickScale::BuildScale()
{
    // A layout that is still pending from a resize would only repeat this one.
    tmr1->stop();
    FScale.BuildScale();
    Q_EMIT TicksChanged();
    update();
}

bool TTickScale::ApplyEditor(const QStringList &ALines)
{
    const bool read = FScale.ApplyEditor(ALines, FormatSettings());
    Q_EMIT TicksChanged();
    update();
    return read;
}

void TTickScale::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = BarRect();
    painter.fillRect(bar, BarColor);
    // Where each boundary sits, across the bar.
    painter.setPen(QPen(TickFill, 1));
    for (const TScaleTick &tick : FScale.SliderList()) {
        const double y = tick.Y + TRangeScale::TickHeight / 2;
        painter.drawLine(QPointF(bar.left(), y), QPointF(bar.right(), y));
    }
    painter.setPen(QPen(FrameColor, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one-pixel pen on pixel centres, which keeps the antialiased
    // frame sharp.
    painter.drawRect(ScaleRect().adjusted(0.5, 0.5, -0.5, -0.5));

    const TFormatSettings &format = FormatSettings();
    const auto &ticks = FScale.SliderList();
    // The dragged tick is left out here and drawn last, above its neighbours. While none is
    // dragged, ActiveTick is -1 and matches no index.
    for (std::size_t i = 0; i < ticks.size(); ++i)
        if (int(i) != FScale.ActiveTick())
            DrawTick(painter, TickRect(ticks[i]), TRangeScale::TickText(ticks[i].Value, format), 1);
    if (FScale.IsDragging()) {
        const TScaleTick &tick = ticks[std::size_t(FScale.ActiveTick())];
        DrawTick(painter, TickRect(tick), TRangeScale::TickText(tick.Value, format), 1);
    } else if (FScale.HoverVisible()) {
        const std::optional<double> value = FScale.HoverValue();
        // The 0 is a filler, since TickRect reads Y alone. Without a hover value the tick is drawn
        // with no text.
        DrawTick(painter, TickRect({0, FScale.HoverY()}), value ? TRangeScale::TickText(*value, format) : QString(),
                 0.5);
    }
}

void TTickScale::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The height must be set before the layout that spreads the ticks over it. Starting the
    // running timer again restarts its 100 ms, so a series of resizes ends in one layout.
    FScale.SetHeight(ScaleHeight());
    // Before the first show the ticks take the final size at once.
    if (!isVisible())
        BuildScale();
    else
        tmr1->start();
}

void TTickScale::enterEvent(QEnterEvent *AEvent)
{
    QWidget::enterEvent(AEvent);
    if (TickAt(AEvent->position()) < 0)
        FScale.MouseEnter();
    update();
}

void TTickScale::leaveEvent(QEvent *AEvent)
{
    QWidget::leaveEvent(AEvent);
    FScale.MouseLeave();
    update();
}

void TTickScale::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPointF pos = AEvent->position();
    // A drag keeps its tick even when the mouse passes over others, so the hover state changes
    // only outside a drag.
    if (!FScale.IsDragging()) {
        // Over a tick the preview gives way to the tick itself.
        if (TickAt(pos) >= 0)
            FScale.MouseLeave();
        else
            FScale.MouseEnter();
    }
    FScale.MouseMove(pos.y());
    update();
}

void TTickScale::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(AEvent);
    // Pairs the release with a left press that arrived here; a release without one goes to the
    // base class.
    FPressed = true;
    const QPointF pos = AEvent->position();
    const int tick = TickAt(pos);
    if (tick >= 0) {
        const QRectF rect = TickRect(FScale.SliderList()[std::size_t(tick)]);
        // Passed relative to the tick's corner, as the scale compares X with DelPos: the delete
        // mark starts at widget X 33 + 118 = 151.
        FScale.TickMouseDown(tick, pos.x() - rect.left(), pos.y() - rect.top());
    } else {
        FScale.MouseDown(pos.y());
    }
    update();
}

void TTickScale::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton || !FPressed)
        return QWidget::mouseReleaseEvent(AEvent);
    FPressed = false;
    const QPointF pos = AEvent->position();
    // All ticks share the left edge TickLeft, so X within the active tick needs no lookup. The
    // release can arrive from outside the widget, because Qt keeps sending mouse events to the
    // widget that was pressed.
    FScale.TickMouseUp(pos.x() - TickLeft, rect().contains(pos.toPoint()));
    // Moves during a drag do not emit this, so listeners learn of a dragged, added or deleted tick
    // only here.
    Q_EMIT TicksChanged();
    update();
}
