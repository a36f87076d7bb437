#pragma once

// The hint callout of a dialog: the dialog registers its controls, each with a
// text and a placement; when the mouse rests on one, the callout appears beside it
// 100 ms later and goes when the mouse leaves or the control is clicked. It stands
// in for the platform's tool tip on those controls.

#include "Controls/zkCalloutPanel.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QTimer;

// One registered control and where its callout goes.
struct THintElement
{
    QPointer<QWidget> FSender;
    QString FText;
    // The callout's side that carries the arrow.
    TCalloutPosition FCltPos = TCalloutPosition::Top;
    double FWidth = 0;
    // Where the arrow sits along its side: 0 centred, positive from the side's
    // start, negative from its end.
    double FCltOfs = 0;
    // The anchor along the control's side, counted the same way.
    double FctrlOfs = 0;
    // The gap between the control and the callout.
    double FctrlDist = 0;
};

// Where along the control's side the callout starts, for a callout AExtent long
// beside a control AControlExtent long, so that its arrow points at the anchor.
double HintAlong(const THintElement &AElement, double AExtent, double AControlExtent,
                 double AArrowWidth = TCalloutPanel::DefaultArrowWidth);
// The callout's top-left corner in the coordinates of the control's parent, for the
// control's geometry AControl there and a callout of size ACallout.
QPointF HintCalloutCorner(const THintElement &AElement, const QRectF &AControl, const QSizeF &ACallout,
                          double AArrowWidth = TCalloutPanel::DefaultArrowWidth);

class TfrmTxtHint : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Delay = 100;

    explicit TfrmTxtHint(QWidget *AOwner);
    ~TfrmTxtHint() override;

    // Registers a control. An empty AHint takes the control's own tool tip, which
    // the control then no longer shows. The control keeps its own event handlers.
    void RegHint(QWidget *ASender, const QString &AHint, TCalloutPosition AClpPos, double AClpOfs, double ACtrlOfs,
                 double ACtrlDist, double AW);
    // Hides the callout and forgets its control.
    void Hide();

    // The control the callout belongs to now (armed or shown), else null.
    QWidget *Control() const { return FControl; }
    const THintElement *ElementOf(const QWidget *AControl) const;
    bool IsArmed() const;
    TCalloutPanel *Callout() const { return clpText; }
    QLabel *HintLabel() const { return txtHint; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // The registered control AObject is, or lies in.
    QWidget *RegisteredOf(QObject *AObject) const;
    void Arm(QWidget *AControl);
    void tmr1Timer();
    void PlaceAndShow();

    std::vector<std::unique_ptr<THintElement>> FHintList;
    QPointer<QWidget> FControl;
    QTimer *tmr1 = nullptr;
    TCalloutPanel *clpText = nullptr;
    QLabel *txtHint = nullptr;
};
