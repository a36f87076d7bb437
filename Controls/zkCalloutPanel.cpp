/*
 * Draws a callout as one outline, the rounded body merged with its arrow, over a shifted shadow.
 * BodyRect takes the arrow's length and the shadow's room off the widget's size, and ArrowTip,
 * Outline and paintEvent all build on it. UpdateMargins reserves the same room for the layout, so
 * it has to run whenever the side, the arrow's length or the padding changes. The arrow's width
 * and offset move nothing in the layout and need a repaint only.
 */
#include "Controls/zkCalloutPanel.h"

#include <QPainter>

#include <algorithm>

TCalloutLook TCalloutLook::Of(const QString &AStyleLookup)
{
    // ShadowDistance keeps its default in each branch; Radius and ShadowOpacity differ from theirs
    // for the tutorial style only.
    TCalloutLook look;
    if (AStyleLookup == QLatin1String("tutorialstyle")) {
        look.Fill = QColor(0x2B, 0x2E, 0x33, 0xF4);
        look.Border = QColor(0x00, 0xBF, 0xD8);
        look.Shadow = QColor(0x00, 0xFF, 0xFF);
        look.ShadowOpacity = 0.8;
        look.Radius = 8;
    } else if (AStyleLookup == QLatin1String("calloutpanelstyle")) {
        look.Fill = QColor(0xFF, 0xFD, 0xE8);
        look.Border = QColor(0xB8, 0xB0, 0x8A);
        look.Shadow = QColor(0x69, 0x69, 0x69);
    } else {
        look.Fill = QColor(0xFA, 0xFA, 0xFA);
        look.Border = QColor(0xA0, 0xA0, 0xA0);
        look.Shadow = QColor(0x69, 0x69, 0x69);
    }
    return look;
}

double CalloutArrowStart(double ASide, double AOffset, double AArrowWidth)
{
    // With a side of 200 and an arrow 21 wide, offset 0 gives 89.5, offset 30 gives 30 and offset
    // -40 gives 160. A negative offset places the arrow's start, not its end, that far from the
    // side's end. Nothing is limited to the side here; Outline does that for the arrow's base.
    if (AOffset == 0)
        return (ASide - AArrowWidth) / 2;
    return AOffset > 0 ? AOffset : ASide + AOffset;
}

TCalloutPanel::TCalloutPanel(QWidget *AParent) : QWidget(AParent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // FLook holds no valid colours until a style has been looked up, so this comes before the
    // first paint.
    SetStyleLookup(QStringLiteral("calloutpanelstyle"));
    UpdateMargins();
}

void TCalloutPanel::SetCalloutPosition(TCalloutPosition AValue)
{
    if (FPosition == AValue)
        return;
    // UpdateMargins reads FPosition, so the new side is stored first.
    FPosition = AValue;
    UpdateMargins();
    update();
}

void TCalloutPanel::SetCalloutOffset(double AValue)
{
    if (FOffset == AValue)
        return;
    FOffset = AValue;
    update();
}

void TCalloutPanel::SetCalloutWidth(int AValue)
{
    FArrowWidth = std::max(0, AValue);
    update();
}

void TCalloutPanel::SetCalloutLength(int AValue)
{
    FArrowLength = std::max(0, AValue);
    UpdateMargins();
    update();
}

void TCalloutPanel::SetStyleLookup(const QString &AValue)
{
    FStyleLookup = AValue;
    FLook = TCalloutLook::Of(AValue);
    update();
}

void TCalloutPanel::SetPadding(const QMargins &AValue)
{
    FPadding = AValue;
    UpdateMargins();
}

void TCalloutPanel::UpdateMargins()
{
    // Starts from FPadding and not from the current margins, so repeated calls do not add the
    // arrow's room twice. Without padding, an arrow of length 11 at the top gives left 0, top 11,
    // right 3 and bottom 3.
    QMargins m = FPadding;
    m.setRight(m.right() + ShadowRoom);
    m.setBottom(m.bottom() + ShadowRoom);
    switch (FPosition) {
    case TCalloutPosition::Top:
        m.setTop(m.top() + FArrowLength);
        break;
    case TCalloutPosition::Left:
        m.setLeft(m.left() + FArrowLength);
        break;
    case TCalloutPosition::Bottom:
        m.setBottom(m.bottom() + FArrowLength);
        break;
    case TCalloutPosition::Right:
        m.setRight(m.right() + FArrowLength);
        break;
    }
    setContentsMargins(m);
}

QRectF TCalloutPanel::BodyRect() const
{
    // The half pixel puts the one-pixel border on pixel centres, which keeps it sharp. A 200 by 64
    // panel starts with a body from 0.5 to 196.5 across and 0.5 to 60.5 down. An arrow of length
    // 11 at the top then moves only the top edge, to 11.5.
    QRectF body(0.5, 0.5, width() - ShadowRoom - 1.0, height() - ShadowRoom - 1.0);
    switch (FPosition) {
    case TCalloutPosition::Top:
        body.setTop(body.top() + FArrowLength);
        break;
    case TCalloutPosition::Left:
        body.setLeft(body.left() + FArrowLength);
        break;
    case TCalloutPosition::Bottom:
        body.setBottom(body.bottom() - FArrowLength);
        break;
    case TCalloutPosition::Right:
        body.setRight(body.right() - FArrowLength);
        break;
    }
    return body;
}

QPointF TCalloutPanel::ArrowTip() const
{
    // Measured along the panel's whole side, as the callers place the panel.
    const QRectF body = BodyRect();
    const bool across = FPosition == TCalloutPosition::Top || FPosition == TCalloutPosition::Bottom;
    // For a panel 200 wide with a centred arrow 21 wide this is 89.5 + 10.5 = 100, the middle of
    // the widget, while the body's own middle is at 98.5.
    const double centre = CalloutArrowStart(across ? width() : height(), FOffset, FArrowWidth) + FArrowWidth / 2.0;
    switch (FPosition) {
    case TCalloutPosition::Top:
        return {centre, body.top() - FArrowLength};
    case TCalloutPosition::Bottom:
        return {centre, body.bottom() + FArrowLength};
    case TCalloutPosition::Left:
        return {body.left() - FArrowLength, centre};
    case TCalloutPosition::Right:
        return {body.right() + FArrowLength, centre};
    }
    return {};
}

QPainterPath TCalloutPanel::Outline() const
{
    const QRectF body = BodyRect();
    QPainterPath path;
    // A body smaller than two radii gets a smaller radius, so opposite corners cannot overlap.
    const double radius = std::min({FLook.Radius, body.width() / 2, body.height() / 2});
    path.addRoundedRect(body, radius, radius);
    if (FArrowLength <= 0 || FArrowWidth <= 0)
        return path;
    const bool across = FPosition == TCalloutPosition::Top || FPosition == TCalloutPosition::Bottom;
    const double from = across ? body.left() : body.top();
    const double to = across ? body.right() : body.bottom();
    // The arrow's base keeps clear of the rounded corners; its tip stays where it points.
    const double start = std::clamp(CalloutArrowStart(across ? width() : height(), FOffset, FArrowWidth), from + radius,
                                    std::max(from + radius, to - radius - FArrowWidth));
    // The tip is not limited as the base is, so the arrow may lean. With offset 2, width 21 and
    // radius 6 the base starts at 6.5 while the tip stays at 12.5, left of the base's middle at
    // 17.
    const QPointF tip = ArrowTip();
    QPolygonF arrow;
    switch (FPosition) {
    case TCalloutPosition::Top:
        // The base lies one pixel inside the body so that the two shapes overlap and do not merely
        // touch when they are united.
        arrow << QPointF(start, body.top() + 1) << tip << QPointF(start + FArrowWidth, body.top() + 1);
        break;
    case TCalloutPosition::Bottom:
        arrow << QPointF(start, body.bottom() - 1) << tip << QPointF(start + FArrowWidth, body.bottom() - 1);
        break;
    case TCalloutPosition::Left:
        arrow << QPointF(body.left() + 1, start) << tip << QPointF(body.left() + 1, start + FArrowWidth);
        break;
    case TCalloutPosition::Right:
        arrow << QPointF(body.right() - 1, start) << tip << QPointF(body.right() - 1, start + FArrowWidth);
        break;
    }
    QPainterPath pointer;
    pointer.addPolygon(arrow);
    pointer.closeSubpath();
    // Uniting the shapes removes the edge between them; otherwise the border would run across the
    // arrow's base.
    return path.united(pointer).simplified();
}

void TCalloutPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = Outline();
    // A soft shadow: the outline shifted down-right, its edge fading out.
    const double shift = FLook.ShadowDistance * 0.7071;
    const QPainterPath shadow = outline.translated(shift, shift);
    QColor shade = FLook.Shadow;
    // The wider, fainter ring comes first: at opacity 0.6 it is 4 pixels wide with alpha 0.054,
    // then 2 pixels with 0.108. Half the wide pen plus a shift of 1.41 reaches 3.41 pixels past
    // the body's right edge, just within the 3.5 left there, so a larger distance or pen needs
    // more ShadowRoom.
    for (int ring = 2; ring >= 1; --ring) {
        shade.setAlphaF(FLook.ShadowOpacity * 0.18 / ring);
        painter.setPen(QPen(shade, ring * 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shadow);
    }
    shade.setAlphaF(FLook.ShadowOpacity * 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(shadow);
    // The panel is painted last and covers the part of the shadow that lies under it.
    painter.setBrush(FLook.Fill);
    painter.setPen(QPen(FLook.Border, 1));
    painter.drawPath(outline);
}

void TCalloutPanel::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    update();
}
