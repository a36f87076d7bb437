/*
 * Shows tutorial lessons in a callout that points at a target in the owner window, with a pulsing
 * outline around that target. A request goes through Admit, which may refuse the slide, to
 * PopupOnTarget, which fills the labels from the lesson table and starts Timer1. Nothing appears
 * until a tick of that timer finds a non-empty target rectangle; each tick then places callout and
 * outline anew, so they follow a target that moves. The frame is a child of the window and may die
 * with it, so callers hold a handle that checks for the frame on every call. RegisterTutorialFrame
 * installs the factory that makes these handles.
 */
#include "Frames/frmTutorial.h"

#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Settings/zkSettings.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The last value is the opacity: 0x30 is 48 of 255, about 19 %, so the target stays readable under
// the fill.
const QColor HighlightFill(0x00, 0xFF, 0xFF, 0x30);
const QColor StrokeAmber(0xFF, 0xBF, 0x00, 0xC0);
const QColor StrokeDimGrey(0x69, 0x69, 0x69);

// The close button of the style "closebuttonstyle": a light cross, brighter under the mouse.
class TCloseButton final : public QToolButton
{
public:
    explicit TCloseButton(QWidget *AParent) : QToolButton(AParent)
    {
        setObjectName(QStringLiteral("SpeedButton1"));
        setFixedSize(16, 16);
        // A click on the cross leaves the keyboard focus where the user was working.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // Has Qt repaint on mouse enter and leave; paintEvent picks its colours from underMouse
        // and would otherwise show a stale state.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse();
        if (hot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x30));
            // The half-pixel inset keeps the antialiased edge inside the button: the circle spans
            // 0.5 to 15.5 of 16 pixels.
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        painter.setPen(
            QPen(hot ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xC8, 0xC8, 0xC8), 1.6, Qt::SolidLine, Qt::RoundCap));
        // On the 16 pixel button the cross runs from 4.5 to 11.5 both ways, which leaves room for
        // the round line ends.
        const QRectF cross = QRectF(rect()).adjusted(4.5, 4.5, -4.5, -4.5);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
};

// What CreateTutorial hands out: the frame is a child of its window and goes with
// it, so the handle owns it only while it exists.
class TTutorialHandle final : public ITutorial
{
public:
    explicit TTutorialHandle(QWidget *AOwner) : FFrame(new TFrameTutorial(AOwner)) {}
    // When the window has already deleted the frame the pointer is null, and deleting null does
    // nothing.
    ~TTutorialHandle() override { delete FFrame.data(); }

    // Null once the window has taken the frame with it.
    TFrameTutorial *Frame() const { return FFrame.data(); }

    bool TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset) override
    {
        // Without a frame the request counts as refused; the setters below do nothing in that
        // case.
        return FFrame && FFrame->TryTutorial(ASlide, AControl, AVOffset);
    }
    bool TryTutorial(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF &ATargetRect, double AVOffset) override
    {
        return FFrame && FFrame->TryTutorial(ASlide, ATarget, ATargetRect, AVOffset);
    }
    bool PopupOnTarget(QWidget *AControl, TSlide ASlide, double AVOffset) override
    {
        return FFrame && FFrame->PopupOnTarget(AControl, ASlide, AVOffset);
    }
    void SetVisibleTutorial(bool AValue) override
    {
        if (FFrame)
            FFrame->SetVisibleTutorial(AValue);
    }
    void SetIsShowTutorial(bool AValue) override
    {
        if (FFrame)
            FFrame->SetIsShowTutorial(AValue);
    }
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return FFrame ? FFrame->FileDoc() : QString(); }
    void SetFileDoc(const QString &AFileName) override
    {
        if (FFrame)
            FFrame->SetFileDoc(AFileName);
    }
    void SetOnOtherClick(std::function<void()> AEvent) override
    {
        if (FFrame)
            FFrame->SetOnOtherClick(std::move(AEvent));
    }

private:
    // Clears itself when the frame is destroyed, which is what makes the checks above work.
    QPointer<TFrameTutorial> FFrame;
};

} // namespace

// ---- TTutorialHighlight ----

TTutorialHighlight::TTutorialHighlight(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("recTarget"));
    // The outline lies over the target, so clicks have to pass through it to the control below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    FStroke = new QVariantAnimation(this);
    // One loop goes from amber to grey and back, so each direction takes one PulseDuration.
    FStroke->setDuration(2 * PulseDuration);
    FStroke->setStartValue(StrokeAmber);
    FStroke->setKeyValueAt(0.5, StrokeDimGrey);
    FStroke->setEndValue(StrokeAmber);
    // Loops until hideEvent stops it.
    FStroke->setLoopCount(-1);
    connect(FStroke, &QVariantAnimation::valueChanged, this, [this] { update(); });
    hide();
}

QColor TTutorialHighlight::StrokeColor() const
{
    const QVariant value = FStroke->currentValue();
    return value.isValid() ? value.value<QColor>() : StrokeAmber;
}

void TTutorialHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(HighlightFill);
    painter.setPen(QPen(StrokeColor(), 2));
    // The pen is 2 pixels wide and centred on the path, so an inset of 1 keeps the whole stroke
    // inside the widget: at a width of 100 the path runs from 1 to 99 and the stroke covers 0 to
    // 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
}

void TTutorialHighlight::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // The animation runs only while the outline is shown, so a hidden one causes no repaints.
    FStroke->start();
}

void TTutorialHighlight::hideEvent(QHideEvent *AEvent)
{
    FStroke->stop();
    QWidget::hideEvent(AEvent);
}

// ---- TFrameTutorial ----

TFrameTutorial::TFrameTutorial(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("FrameTutorial"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(350, 107);
    auto *frameLayout = new QVBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    clpTutorial = new TCalloutPanel(this);
    clpTutorial->setObjectName(QStringLiteral("clpTutorial"));
    clpTutorial->SetStyleLookup(QStringLiteral("tutorialstyle"));
    clpTutorial->SetCalloutWidth(21);
    clpTutorial->SetCalloutLength(11);
    clpTutorial->SetPadding(QMargins(12, 6, 9, 4));
    frameLayout->addWidget(clpTutorial);

    auto *column = new QVBoxLayout(clpTutorial);
    column->setSpacing(5);
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    txtHeader = new QLabel(clpTutorial);
    txtHeader->setObjectName(QStringLiteral("txtHeader"));
    txtHeader->setWordWrap(true);
    txtHeader->setStyleSheet(QStringLiteral("color: #F8F8FF; font-weight: bold; font-size: 11pt;"));
    headerRow->addWidget(txtHeader, 1, Qt::AlignTop);
    SpeedButton1 = new TCloseButton(clpTutorial);
    headerRow->addWidget(SpeedButton1, 0, Qt::AlignTop);
    column->addLayout(headerRow);
    txtDescription = new QLabel(clpTutorial);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    txtDescription->setWordWrap(true);
    txtDescription->setStyleSheet(QStringLiteral("color: #DCDCDC; font-size: 10pt;"));
    column->addWidget(txtDescription);
    txtAction = new QLabel(clpTutorial);
    txtAction->setObjectName(QStringLiteral("txtAction"));
    txtAction->hide();
    column->addWidget(txtAction);
    // Takes up the spare height, so that the link, the line and the footer stay at the bottom when
    // the callout is taller than its texts.
    column->addStretch(1);
    txtOtherAction = new QLabel(clpTutorial);
    txtOtherAction->setObjectName(QStringLiteral("txtOtherAction"));
    txtOtherAction->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtOtherAction->setCursor(Qt::PointingHandCursor);
    txtOtherAction->setStyleSheet(QStringLiteral("color: #00BFFF; font-size: 10pt;"));
    // A label has no click signal; eventFilter handles the release and the hover colours.
    txtOtherAction->installEventFilter(this);
    txtOtherAction->hide();
    column->addWidget(txtOtherAction);
    auto *line = new QFrame(clpTutorial);
    line->setObjectName(QStringLiteral("Line1"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #6E6E6E;"));
    column->addWidget(line);
    lbFooter = new QLabel(clpTutorial);
    lbFooter->setObjectName(QStringLiteral("lbFooter"));
    lbFooter->setStyleSheet(QStringLiteral("color: #D3D3D3; font-size: 10pt;"));
    column->addWidget(lbFooter);

    // As a child of the window the outline can lie anywhere over it, outside the frame's own
    // bounds. Without an owner it falls back to being a child of the frame.
    recTarget = new TTutorialHighlight(AOwner ? AOwner : this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(TimerInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { ProcessTimer(); });
    connect(SpeedButton1, &QAbstractButton::clicked, this, [this] { SpeedButton1Click(); });

    FLessons = LessonTableBuild();
    // Without settings the tutorials are on.
    FIsShowTutorial = !Settings || Settings->ShowTutorials();
    hide();
    // Lets eventFilter place the callout again when the window is resized.
    if (AOwner)
        AOwner->installEventFilter(this);
    if (Settings && Settings->Translate())
        TranslateWidgets(*Settings->Translate(), this);
}

TFrameTutorial::~TFrameTutorial()
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    // From here on the end of the target must not call back into a frame that is being torn down.
    disconnect(FTargetDestroyed);
    Timer1->stop();
    // The highlight lives in the window, not in the frame.
    if (recTarget && recTarget->parentWidget() != this)
        delete recTarget;
}

// The width is the lesson's nominal one and only the height adapts. For a nominal 350 x 107, texts
// that need 80 give 350 x 80, while texts that need 40 give 350 x 53, half of 107 in whole pixels.
void TFrameTutorial::FitSize()
{
    const QSize size = TutorialSizeOf(FSize);
    // The callout grows with its texts, never below half its nominal height.
    const QSize fit(size.width(), std::max(size.height() / 2, ContentHeightForWidth(size.width())));
    if (this->size() != fit)
        resize(fit);
}

int TFrameTutorial::ContentHeightForWidth(int AWidth) const
{
    // Measured with the fonts the style gives, also before the callout was ever shown;
    // texts and the link changed since the layouts measured.
    const_cast<TFrameTutorial *>(this)->ensurePolished();
    // Both layouts cache their measurements, so the inner one and the outer one that asks it have
    // to be reset.
    clpTutorial->layout()->invalidate();
    layout()->invalidate();
    return layout()->totalHeightForWidth(AWidth);
}

QAbstractButton *TFrameTutorial::CloseButton() const
{
    return SpeedButton1;
}

QString TFrameTutorial::HeaderText() const
{
    return txtHeader->text();
}

QString TFrameTutorial::DescriptionText() const
{
    return txtDescription->text();
}

QString TFrameTutorial::FooterText() const
{
    return lbFooter->text();
}

QString TFrameTutorial::OtherActionText() const
{
    return txtOtherAction->text();
}

bool TFrameTutorial::IsOtherActionShown() const
{
    // Asks for the label's own hidden flag, because isVisible would also be false whenever the
    // frame itself is not shown.
    return !txtOtherAction->isHidden();
}

bool TFrameTutorial::IsTimerActive() const
{
    return Timer1->isActive();
}

bool TFrameTutorial::TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset)
{
    // With no rectangle given, Admit leaves FTargetRect as it was.
    return Admit(ASlide, TTutorialTarget::Of(AControl), nullptr, AVOffset);
}

bool TFrameTutorial::TryTutorial(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF &ATargetRect,
                                 double AVOffset)
{
    return Admit(ASlide, ATarget, &ATargetRect, AVOffset);
}

bool TFrameTutorial::Admit(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF *ATargetRect, double AVOffset)
{
    // A refused request leaves the shown slide as it is, its row band included.
    if (!IsSlideAdmitted(ASlide))
        return false;
    if (ATargetRect)
        FTargetRect = *ATargetRect;
    // Past these steps the reminder of a missed lesson is no longer due.
    if (ASlide == TSlide::s1BoiledSausages || ASlide == TSlide::s5CustomRatioFastPivot)
        MissedTutorsShownCount = 10;
    // Drops the place of the previous outline; the new one comes from PlaceTutorialCallout.
    recTarget->setGeometry(-1, -1, -1, -1);
    recTarget->hide();
    return PopupOnTarget(ATarget, ASlide, AVOffset);
}

bool TFrameTutorial::PopupOnTarget(QWidget *AControl, TSlide ASlide, double AVOffset)
{
    return PopupOnTarget(TTutorialTarget::Of(AControl), ASlide, AVOffset);
}

bool TFrameTutorial::PopupOnTarget(const TTutorialTarget &ATarget, TSlide ASlide, double AVOffset)
{
    HideCallout();
    const int index = Ord(ASlide);
    // The slide's number is the index into the lesson table, so it must lie from 0 to size - 1:
    // with 12 lessons 11 is the last one accepted. CurrentSlide, target and texts are changed only
    // after this check.
    if (!ATarget.Control || !FIsShowTutorial || !parentWidget() || index < 0 || index >= int(FLessons.size()))
        return false;
    CurrentSlide = ASlide;
    SetActiveTarget(ATarget);
    FVOffset = AVOffset;
    const TLessonRec &entry = FLessons[std::size_t(index)];
    txtHeader->setText(entry.Header);
    lbFooter->setText(LessonFooter(entry));
    txtAction->setText(entry.Action);
    txtDescription->setText(entry.Description);
    txtOtherAction->setText(entry.OtherAction);
    txtOtherAction->setVisible(!entry.OtherAction.isEmpty());
    FSize = entry.Size;
    FitSize();
    // Measured again once shown: the window's style may give other fonts.
    FFitPending = true;
    // The flag is already true here; the call matters because it starts the timer, whose next tick
    // shows the callout.
    SetIsShowTutorial(true);
    return true;
}

void TFrameTutorial::SetActiveTarget(const TTutorialTarget &ATarget)
{
    // Only the present target is watched. If the old connection stayed, the end of an earlier
    // control would clear the new target.
    disconnect(FTargetDestroyed);
    FActiveTarget = ATarget;
    FTargetGuard = ATarget.Control;
    if (ATarget.Control)
        FTargetDestroyed = connect(ATarget.Control, &QObject::destroyed, this, [this] {
            // Stops the ticks before the target is forgotten and the callout hidden.
            Timer1->stop();
            FActiveTarget = {};
            HideCallout();
        });
}

// Switching on only starts the timer and leaves the showing to ProcessTimer. Switching off stops
// it before hiding, since a later tick would bring the callout back.
void TFrameTutorial::SetVisibleTutorial(bool AValue)
{
    FVisibleTutorial = AValue;
    if (AValue) {
        Timer1->start();
    } else {
        Timer1->stop();
        HideCallout();
    }
}

// Also sets the permission that PopupOnTarget tests: after False, popups are refused until this is
// called with True.
void TFrameTutorial::SetIsShowTutorial(bool AValue)
{
    FIsShowTutorial = AValue;
    SetVisibleTutorial(AValue);
}

void TFrameTutorial::HideCallout()
{
    hide();
    recTarget->hide();
}

void TFrameTutorial::ProcessTimer()
{
    // An empty rectangle hides the callout but leaves the timer running, so it returns by itself
    // once the target has a rectangle again.
    if (!FTargetGuard || TutorialTargetRect(FActiveTarget, parentWidget()).isEmpty()) {
        HideCallout();
        return;
    }
    // Placed before it is shown, so that it does not flash at its former position.
    PlaceTutorialCallout();
    if (CurrentSlide == TSlide::sNoTutorial)
        return;
    recTarget->show();
    // The outline is raised first and the frame after it, so the callout lies on top where the two
    // overlap.
    recTarget->raise();
    show();
    raise();
    // Done once per popup. The new size changes where the callout fits, hence the second
    // placement.
    if (FFitPending) {
        FFitPending = false;
        FitSize();
        PlaceTutorialCallout();
    }
}

void TFrameTutorial::PlaceTutorialCallout()
{
    QWidget *window = parentWidget();
    if (!FTargetGuard || !window)
        return;
    TTutorialPlaceInput input;
    input.Target = TutorialTargetRect(FActiveTarget, window);
    input.IsGridColumn = FActiveTarget.Kind == TTutorialTarget::TKind::GridColumn;
    input.Band = FTargetRect;
    input.VOffset = FVOffset;
    // The current size enters the calculation, so FitSize has to run before this method.
    input.Callout = QSizeF(size());
    input.Window = QSizeF(window->size());
    input.Slide = CurrentSlide;
    input.ArrowWidth = clpTutorial->CalloutWidth();
    // The leading colons are needed: the free function computes the placement, while the plain
    // name would find this method.
    const TTutorialPlacement place = ::PlaceTutorialCallout(input);
    clpTutorial->SetCalloutPosition(place.ArrowSide);
    clpTutorial->SetCalloutOffset(place.ArrowOffset);
    move(place.Position.toPoint());
    // Rounds outwards so that no edge of the target is left out: a span from 10.4 to 50.6 becomes
    // 10 to 51.
    recTarget->setGeometry(place.Highlight.toAlignedRect());
    if (place.Hide)
        HideCallout();
}

void TFrameTutorial::SpeedButton1Click()
{
    // Closes only the present callout. FIsShowTutorial keeps its value, so a later slide can still
    // pop up.
    SetVisibleTutorial(false);
    CurrentSlide = TSlide::s1Promo;
}

bool TFrameTutorial::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == parentWidget() && AEvent->type() == QEvent::Resize) {
        // Follows the new window size at once instead of waiting for the next tick.
        if (FTargetGuard)
            PlaceTutorialCallout();
    } else if (AWatched == txtOtherAction) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && FOnOtherClick) {
                // The handler may show the next slide on this very frame.
                const auto event = FOnOtherClick;
                // Calls the copy, so that replacing FOnOtherClick during the call does not destroy
                // the function that is running.
                event();
                return true;
            }
            break;
        case QEvent::Enter:
            txtOtherAction->setStyleSheet(QStringLiteral("color: #87CEFA; font-size: 10pt;"));
            break;
        case QEvent::Leave:
            txtOtherAction->setStyleSheet(QStringLiteral("color: #00BFFF; font-size: 10pt;"));
            break;
        default:
            break;
        }
    }
    // Everything not consumed above goes on to its receiver, so the window still handles its own
    // resize.
    return QWidget::eventFilter(AWatched, AEvent);
}

void TFrameTutorial::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(AEvent);
        return;
    }
    // The callout stays where the user leaves it, until the next slide.
    FMousePos = AEvent->position();
    FPressed = true;
    // The next tick would move the callout back to its target.
    Timer1->stop();
    AEvent->accept();
}

void TFrameTutorial::mouseMoveEvent(QMouseEvent *AEvent)
{
    if (FPressed && (AEvent->buttons() & Qt::LeftButton)) {
        // The positions are relative to the frame, which moves along, so the distance from the
        // press point is exactly the step still to go. Pressed at (20, 10) with the mouse now at
        // (25, 12), the frame moves by (5, 2) and the mouse is over (20, 10) again.
        move(pos() + (AEvent->position() - FMousePos).toPoint());
        AEvent->accept();
        return;
    }
    QWidget::mouseMoveEvent(AEvent);
}

void TFrameTutorial::mouseReleaseEvent(QMouseEvent *AEvent)
{
    FPressed = false;
    QWidget::mouseReleaseEvent(AEvent);
}

void RegisterTutorialFrame()
{
    // Each call of the factory creates a new frame in the given window together with its handle.
    SetTutorialFactory([](QWidget *AOwner) { return std::make_unique<TTutorialHandle>(AOwner); });
}

// Accepts a handle or the frame itself. The result is null for any other implementation, and also
// for a handle whose frame is gone.
TFrameTutorial *TutorialFrameOf(ITutorial &ATutorial)
{
    if (auto *handle = dynamic_cast<TTutorialHandle *>(&ATutorial))
        return handle->Frame();
    return dynamic_cast<TFrameTutorial *>(&ATutorial);
}
