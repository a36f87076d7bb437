#pragma once

// A rounded panel with an arrow on one of its sides and a soft shadow, the body
// of every callout: the tutorial, the hint frames of the dialogs and the chart's
// hint. Children laid out in it stay clear of the arrow and the shadow.

#include "Platform/zkEnum.h"

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

// The side of the callout that carries the arrow: Top means the callout stands
// below what it points at.
ZK_ENUM(TCalloutPosition, Top, Left, Bottom, Right)

// How a style paints the panel.
struct TCalloutLook
{
    QColor Fill;
    QColor Border;
    QColor Shadow;
    double ShadowOpacity = 0.6;
    // Towards the lower right, in pixels.
    double ShadowDistance = 2;
    double Radius = 6;

    // "tutorialstyle", "calloutpanelstyle", "calloutpanelstyle2"; an unknown name
    // gives the second.
    static TCalloutLook Of(const QString &AStyleLookup);
};

// The arrow's start along its side (from the side's start) of a side ASide long:
// offset 0 centres it, a positive offset is measured from the side's start, a
// negative one from its end.
double CalloutArrowStart(double ASide, double AOffset, double AArrowWidth);

class TCalloutPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultArrowWidth = 21;
    static constexpr int DefaultArrowLength = 11;
    // Room the shadow takes on the right and at the bottom.
    static constexpr int ShadowRoom = 3;

    explicit TCalloutPanel(QWidget *AParent = nullptr);

    TCalloutPosition CalloutPosition() const { return FPosition; }
    void SetCalloutPosition(TCalloutPosition AValue);
    double CalloutOffset() const { return FOffset; }
    void SetCalloutOffset(double AValue);
    int CalloutWidth() const { return FArrowWidth; }
    void SetCalloutWidth(int AValue);
    int CalloutLength() const { return FArrowLength; }
    void SetCalloutLength(int AValue);
    QString StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString &AValue);
    // Inner margins around the children, on top of the arrow's and the shadow's room.
    QMargins Padding() const { return FPadding; }
    void SetPadding(const QMargins &AValue);

    // The rounded body without the arrow and the shadow room.
    QRectF BodyRect() const;
    QPainterPath Outline() const;
    // The arrow's tip in the panel's coordinates.
    QPointF ArrowTip() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void UpdateMargins();

    TCalloutPosition FPosition = TCalloutPosition::Top;
    double FOffset = 0;
    int FArrowWidth = DefaultArrowWidth;
    int FArrowLength = DefaultArrowLength;
    QString FStyleLookup;
    QMargins FPadding;
    TCalloutLook FLook;
};
