#pragma once

// A callout that shows a hint text next to one of the controls registered with
// it. Each control keeps its own text and how often the hint may show.

#include <QFrame>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QGraphicsDropShadowEffect;
class QLabel;
class QPushButton;
class QTimer;
class TPopup;

// A rounded panel with an arrow at the middle of its top side.
class TToolTipCallout : public QWidget
{
    Q_OBJECT

public:
    explicit TToolTipCallout(QWidget *AParent = nullptr);

    int CalloutWidth() const { return FCalloutWidth; }
    void SetCalloutWidth(int AValue);
    int CalloutLength() const { return FCalloutLength; }
    void SetCalloutLength(int AValue);
    QString StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString &AValue) { FStyleLookup = AValue; }
    // The arrow's tip in the panel's coordinates.
    QPoint ArrowTip() const { return {width() / 2, 0}; }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    int FCalloutWidth = 20;
    int FCalloutLength = 11;
    QString FStyleLookup;
};

struct TToolTipRec
{
    QWidget *Target = nullptr;
    // The control's own handlers, kept for a frame that chains in front of them.
    std::function<void(QObject *)> LastMouseEnter;
    std::function<void(QObject *)> LastMouseLeave;
    std::function<void(QObject *, Qt::KeyboardModifiers, double, double)> LastMouseMove;
    QString HintText;
    quint8 ShowCount = 0;
    quint8 CurrentCount = 0;
};

// Where a frame of ASize stands so that the middle of its top side touches the
// middle of ATarget's bottom side (both in one coordinate system).
QPoint ToolTipTopLeft(const QRect &ATarget, const QSize &ASize);

class TToolTipFrame : public QFrame
{
    Q_OBJECT

public:
    static constexpr int FrameWidth = 200;
    static constexpr int FrameHeight = 64;

    // Hidden, inside AOwner.
    explicit TToolTipFrame(QWidget *AOwner);
    // A frame that fills a new popup of AOwner, the popup as large as the frame and
    // placed below the middle of AOwner. The popup belongs to AOwner, the frame to it.
    static TToolTipFrame *CreateWithPopupBox(QWidget *AOwner);

    void AddTarget(QWidget *ATarget, const QString &AHintText, quint8 AShowCount);
    // The first record of that control.
    bool GetToolTipRec(QWidget *ATarget, TToolTipRec &ARec) const;
    // Text1 := the control's hint text; nothing for a control without a record.
    void UpdateText(QWidget *ATarget);
    // For a visible control: the frame (or its popup) below it, the callout
    // pointing at it.
    void RecalcPosition(QWidget *ATarget);

    const std::vector<TToolTipRec> &ToolTips() const { return FToolTips; }
    QWidget *Target() const { return FTarget; }
    void SetTarget(QWidget *AValue) { FTarget = AValue; }
    TPopup *Popup() const { return FPopup; }
    QLabel *Text1() const { return FText1; }
    QPushButton *CloseButton() const { return FCloseButton; }
    TToolTipCallout *Callout() const { return FCallout; }
    TToolTipCallout *Callout2() const { return FCallout2; }
    QGraphicsDropShadowEffect *Shadow() const { return FShadow; }
    QTimer *Timer1() const { return FTimer1; }

private:
    TToolTipCallout *FCallout = nullptr;
    QLabel *FText1 = nullptr;
    QPushButton *FCloseButton = nullptr;
    TToolTipCallout *FCallout2 = nullptr;
    QGraphicsDropShadowEffect *FShadow = nullptr;
    QTimer *FTimer1 = nullptr;
    std::vector<TToolTipRec> FToolTips;
    QWidget *FTarget = nullptr;
    TPopup *FPopup = nullptr;
};
