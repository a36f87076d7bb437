#pragma once

// The vertical scale of range boundaries: a filled bar beside a dotted frame on
// which every boundary is a draggable tick showing its value. Hovering previews the
// value under the mouse in a half-transparent tick, a press on the empty scale adds
// a tick there, a tick's red "X" deletes it. What happens is decided by the range
// scale; the widget draws it and passes the mouse on.

#include "Controls/zkRangeScale.h"

#include <QWidget>

class QTimer;

class TTickScale : public QWidget
{
    Q_OBJECT

public:
    // Above and below the dotted frame: room for half a tick at either end.
    static constexpr int Margin = 11;
    static constexpr int BarLeft = 5;
    static constexpr int BarWidth = 25;
    static constexpr int ScaleLeft = 32;
    static constexpr int ScaleWidth = 153;
    static constexpr int TickLeft = ScaleLeft + 1;
    static constexpr int RelayoutDelay = 100;

    explicit TTickScale(QWidget *AParent = nullptr);

    TRangeScale &Scale() { return FScale; }
    const TRangeScale &Scale() const { return FScale; }
    // The dotted frame and the bar, in the widget.
    QRectF ScaleRect() const;
    QRectF BarRect() const;
    QRectF TickRect(const TScaleTick &ATick) const;
    // The tick under a point of the widget (the dragged one first), or -1.
    int TickAt(const QPointF &APoint) const;

    // One tick per value, laid out.
    void InitTicks(const std::vector<double> &AValues);
    void BuildScale();
    // The editor's lines as the ticks (see TRangeScale::ApplyEditor).
    bool ApplyEditor(const QStringList &ALines);
    // The pause after the last resize is over.
    void tmr1Timer();

Q_SIGNALS:
    // After every layout and every release of the mouse: the editor follows.
    void TicksChanged();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    double ScaleHeight() const;

    TRangeScale FScale;
    // Lays the scale out again a moment after the last resize.
    QTimer *tmr1 = nullptr;
    bool FPressed = false;
};
