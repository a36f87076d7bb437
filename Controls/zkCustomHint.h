#pragma once

// Rich hints and the application-wide hint popup. A control's hint is plain
// text, or a short text, a "|" and a JSON object (header, hint text, a link to
// read more). The native tooltip shows only the short part; the rest is kept on
// the control for the popup. The one popup watches the application's events and
// hears the hint of the control under the mouse, and closes itself a while
// after the mouse has left it.

#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <memory>

class QPropertyAnimation;
class QTimer;

// The short part of a hint: the text before the first "|", the whole hint without one.
QString HintShortPart(const QString &AHint);
// The long part: the text after the first "|", the whole hint without one.
QString HintLongPart(const QString &AHint);
// Gives the control its hint: the tooltip shows the short part only.
void SetControlHint(QWidget *AControl, const QString &AHint);
// The control's hint as given to SetControlHint, else its tooltip.
QString ControlHint(const QWidget *AControl);
// The hint of the control or, when it has none, of the nearest parent that has one.
QString HintUnder(const QWidget *AControl);

// What the popup shows: a view that takes a JSON hint and knows the size it needs.
class THintView : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void SetJsonText(const QString &AJson, const QString &ASuffix) = 0;
    // False when no text can be measured.
    virtual bool GetCalcSize(QSizeF &ASize) = 0;
    // The link text, which keeps the popup open while the mouse is over it.
    virtual QWidget *LinkControl() const = 0;
};

class TCustomHint : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultHideDelay = 1000; // ms after the mouse left
    static constexpr int ShowDelay = 500; // ms before a requested hint shows
    static constexpr int AnimationDuration = 200; // ms of the fade-in
    static constexpr int VerticalOffset = 20; // below the placement target

    // Takes the view. An owner places the popup below it; none places it below the mouse.
    explicit TCustomHint(std::unique_ptr<THintView> AFrame, QWidget *AOwner = nullptr);
    ~TCustomHint() override;

    THintView *Frame() const { return FFrame; }
    bool IsOpen() const { return isVisible(); }
    bool NeedHide() const { return FNeedHide; }
    bool NeedShow() const { return FNeedShow; }
    void SetNeedShow(bool AValue) { FNeedShow = AValue; }
    // The hint of the control under the mouse, as last heard.
    QString LastHint() const { return FAppHint; }
    int HideDelay() const { return FHideDelay; }
    void SetHideDelay(int AMilliseconds) { FHideDelay = AMilliseconds; }

    // The hint of the control under the mouse changed.
    void ApplicationHintHandler(const QString &AHint);
    // A hide that closes the popup after the hide delay unless the mouse came back.
    void DoHideHint();
    // A request to show a hint (see the definition).
    void DoSetHint(const QString &AText);
    // Opens the popup when it is closed and a show is pending.
    void ShowStep();
    // The mouse left the popup; AUnderMouse is the widget it is over now.
    void MouseLeave(const QWidget *AUnderMouse);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

private:
    void Place();

    THintView *FFrame; // a child: owned
    QPointer<QWidget> FOwner;
    QPointer<QWidget> FLastHintControl;
    bool FNeedHide = true;
    bool FNeedShow = false;
    int FHideDelay = DefaultHideDelay;
    QString FAppHint; // the long part last heard
    QTimer *FHideTimer;
    QTimer *FShowTimer;
    QPropertyAnimation *FFade;
};

// The single popup; null before it is made and after it went.
TCustomHint *HintPopup();
// Made and ended by the module that composes the popup with its view.
void SetHintPopup(std::unique_ptr<TCustomHint> APopup);
