#pragma once

// The tutorial callout of one window: it points at one control (or a grid column,
// or a tab) with the texts of the current slide, follows the target every 100 ms
// and hides while the target is hidden. A highlight over the target pulses. The
// user can drag the callout away, close it, or click its link for the next slide.

#include "Frames/zkTutorial.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QTimer;
class QVariantAnimation;

// The highlight over the target: translucent aqua, its edge pulsing between amber
// and dim grey. The mouse goes through it.
class TTutorialHighlight : public QWidget
{
    Q_OBJECT

public:
    static constexpr int PulseDuration = 900;

    explicit TTutorialHighlight(QWidget *AParent);
    QColor StrokeColor() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    QVariantAnimation *FStroke = nullptr;
};

class TFrameTutorial final : public QWidget, public ITutorial
{
    Q_OBJECT

public:
    static constexpr int TimerInterval = 100;

    // The owner (a window) becomes the parent; without one nothing is ever shown.
    explicit TFrameTutorial(QWidget *AOwner);
    ~TFrameTutorial() override;

    // --- ITutorial ---
    bool TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset = 0) override;
    bool TryTutorial(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF &ATargetRect,
                     double AVOffset) override;
    bool PopupOnTarget(QWidget *AControl, TSlide ASlide, double AVOffset = 0) override;
    void SetVisibleTutorial(bool AValue) override;
    void SetIsShowTutorial(bool AValue) override;
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return FFileDoc; }
    void SetFileDoc(const QString &AFileName) override { FFileDoc = AFileName; }
    void SetOnOtherClick(std::function<void()> AEvent) override { FOnOtherClick = std::move(AEvent); }

    bool PopupOnTarget(const TTutorialTarget &ATarget, TSlide ASlide, double AVOffset = 0);
    bool IsShowTutorial() const { return FIsShowTutorial; }
    bool VisibleTutorial() const { return FVisibleTutorial; }
    const TLessons &Lessons() const { return FLessons; }
    int SlideIndexByType(TSlide ASlide) const { return ::SlideIndexByType(FLessons, ASlide); }

    // What the callout shows and points at.
    const TTutorialTarget &ActiveTarget() const { return FActiveTarget; }
    QRectF TargetRect() const { return FTargetRect; }
    QString HeaderText() const;
    QString DescriptionText() const;
    QString FooterText() const;
    QString OtherActionText() const;
    bool IsOtherActionShown() const;
    TCalloutPanel *Callout() const { return clpTutorial; }
    TTutorialHighlight *Highlight() const { return recTarget; }
    QAbstractButton *CloseButton() const;
    QLabel *OtherActionLink() const { return txtOtherAction; }
    bool IsTimerActive() const;
    // The height the callout's texts need at AWidth.
    int ContentHeightForWidth(int AWidth) const;

    // The timer's step: follows the target, or hides while it is not shown.
    void ProcessTimer();
    // Moves the callout, its arrow and the highlight to the target.
    void PlaceTutorialCallout();
    void SpeedButton1Click();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    bool Admit(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF *ATargetRect, double AVOffset);
    void SetActiveTarget(const TTutorialTarget &ATarget);
    void HideCallout();
    void FitSize();

    TLessons FLessons;
    TTutorialTarget FActiveTarget;
    QPointer<QWidget> FTargetGuard;
    QMetaObject::Connection FTargetDestroyed;
    bool FIsShowTutorial = true;
    bool FVisibleTutorial = false;
    bool FPressed = false;
    QPointF FMousePos;
    double FVOffset = 0;
    QRectF FTargetRect;
    TTutorialSize FSize = TTutorialSize::tsNormal;
    bool FFitPending = false;
    QString FFileDoc;
    std::function<void()> FOnOtherClick;

    TCalloutPanel *clpTutorial = nullptr;
    QLabel *txtHeader = nullptr;
    QAbstractButton *SpeedButton1 = nullptr;
    QLabel *txtDescription = nullptr;
    QLabel *txtAction = nullptr;
    QLabel *txtOtherAction = nullptr;
    QLabel *lbFooter = nullptr;
    QPointer<TTutorialHighlight> recTarget;
    QTimer *Timer1 = nullptr;
};

// Makes CreateTutorial give every window a tutorial frame.
void RegisterTutorialFrame();
// The frame behind a tutorial that CreateTutorial made; null for any other kind.
TFrameTutorial *TutorialFrameOf(ITutorial &ATutorial);
