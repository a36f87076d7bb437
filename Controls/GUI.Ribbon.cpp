/*
 * Lays out a horizontally scrolling strip and the captioned groups that can stand in it. The strip
 * keeps its controls in the row of a content widget and fits that widget whenever a control is
 * added, the layout asks for it or the box is resized. Each fit, like each change of scroll
 * position or range, also decides which arrow button shows. A group keeps its caption as text of
 * its own and mirrors it into a label that exists only under the default style.
 */
#include "Controls/GUI.Ribbon.h"

#include "Controls/zkTranslateWidgets.h"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Starts hidden, because UpdateButtons decides when an arrow shows. Only the width is fixed here;
// PlaceButtons gives the height.
QToolButton *MakeArrowButton(QWidget *AParent, Qt::ArrowType AArrow, const char *AName, const char *AStyle)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setProperty("StyleLookup", QLatin1String(AStyle));
    button->setArrowType(AArrow);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(TUIRibbonScrollBox::ButtonWidth);
    button->hide();
    return button;
}

} // namespace

// --- TUIRibbonScrollBox ---

TUIRibbonScrollBox::TUIRibbonScrollBox(QWidget *AParent) : QScrollArea(AParent)
{
    resize(400, 200);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is sized here: as wide as it needs, as high as the view.
    setWidgetResizable(false);

    FContent = new QWidget;
    FContent->setObjectName(QStringLiteral("Content"));
    FContentLayout = new QHBoxLayout(FContent);
    FContentLayout->setContentsMargins(0, 0, 0, 0);
    FContentLayout->setSpacing(0);
    // Keeps the layout from forcing a minimum size on the content, which would override the height
    // set in UpdateContentBounds.
    FContentLayout->setSizeConstraint(QLayout::SetNoConstraint);
    FContentLayout->addStretch(1);
    setWidget(FContent);
    // Lets eventFilter see the layout requests that reach the content when a control in it changes
    // its size needs.
    FContent->installEventFilter(this);

    // Children of the box itself, so they stay at its edges while the content scrolls.
    FLeftButton = MakeArrowButton(this, Qt::LeftArrow, "LeftButton", "spinleftbutton");
    FRightButton = MakeArrowButton(this, Qt::RightArrow, "RightButton", "spinrightbutton");
    // The scroll bar is hidden but still holds the position, and it limits the value to its range:
    // a left click at 30 stops at 0.
    connect(FLeftButton, &QToolButton::clicked, this,
            [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->value() - ScrollStep); });
    connect(FRightButton, &QToolButton::clicked, this,
            [this] { horizontalScrollBar()->setValue(horizontalScrollBar()->value() + ScrollStep); });

    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        UpdateButtons();
        Q_EMIT HScrollChange();
    });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { UpdateButtons(); });
    // Needs both arrows to exist, as it ends in UpdateButtons.
    UpdateContentBounds();
    // Taken last, so that the arrows are in the list; otherwise childEvent would move them into
    // the scrolling row when they are polished.
    FOwnChildren = children();
}

void TUIRibbonScrollBox::AddControl(QWidget *AControl)
{
    // Before the closing stretch, so the controls stay packed to the left.
    FContentLayout->insertWidget(FContentLayout->count() - 1, AControl);
    // Fits the content at once instead of waiting for the layout request.
    UpdateContentBounds();
}

void TUIRibbonScrollBox::childEvent(QChildEvent *AEvent)
{
    QScrollArea::childEvent(AEvent);
    // Polished, not added: only then is the child fully constructed.
    if (AEvent->type() != QEvent::ChildPolished || !AEvent->child()->isWidgetType())
        return;
    auto *child = static_cast<QWidget *>(AEvent->child());
    // Skips dialogs and other windows that merely have the box as parent, and children that have
    // been given another parent since.
    if (child->parentWidget() == this && !child->isWindow() && !FOwnChildren.contains(child))
        AddControl(child);
}

void TUIRibbonScrollBox::resizeEvent(QResizeEvent *AEvent)
{
    QScrollArea::resizeEvent(AEvent);
    UpdateContentBounds();
    PlaceButtons();
}

bool TUIRibbonScrollBox::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FContent && AEvent->type() == QEvent::LayoutRequest)
        UpdateContentBounds();
    // The request is only observed; the base class still gets it.
    return QScrollArea::eventFilter(AWatched, AEvent);
}

void TUIRibbonScrollBox::UpdateContentBounds()
{
    const QSize view = viewport()->size();
    // Brings the layout up to date first, so the size hint counts the controls just added or
    // changed.
    FContentLayout->activate();
    // Never higher than the view: the box scrolls horizontally only.
    FContent->resize(FContentLayout->sizeHint().width(), view.height());
    UpdateButtons();
}

void TUIRibbonScrollBox::PlaceButtons()
{
    FLeftButton->setGeometry(0, 0, ButtonWidth, height());
    FRightButton->setGeometry(width() - ButtonWidth, 0, ButtonWidth, height());
    // The arrows lie over the viewport, so they have to be on top to be seen and clicked.
    FLeftButton->raise();
    FRightButton->raise();
}

void TUIRibbonScrollBox::UpdateButtons()
{
    const int contentWidth = FContent->width();
    const int boxWidth = width();
    const int x = horizontalScrollBar()->value();
    const bool wider = contentWidth > boxWidth;
    // With content 1000 wide in a box of 400, the left arrow shows once x is above 10 and the
    // right one while x is below 590. A remainder no wider than an arrow does not bring one up.
    FLeftButton->setVisible(wider && x > FLeftButton->width());
    FRightButton->setVisible(wider && contentWidth - boxWidth - FRightButton->width() > x);
}

// --- TUIRibbonGroup ---

TUIRibbonGroup::TUIRibbonGroup(QWidget *AParent) : QFrame(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("Body"));
    // The stretch gives the body all spare height, so a caption added below it takes only what it
    // needs.
    layout->addWidget(FBody, 1);
    connect(this, &QObject::objectNameChanged, this, &TUIRibbonGroup::NameChanged);
    // Comes last because it adds the caption label to the layout made above.
    SetStyleLookup(DefaultStyleLookup);
}

QSize TUIRibbonGroup::sizeHint() const
{
    return QFrame::sizeHint().expandedTo(QSize(150, 100));
}

void TUIRibbonGroup::SetGroupText(const QString &AText)
{
    FGroupText = AText;
    ApplyStyle();
}

void TUIRibbonGroup::SetStyleLookup(const QString &AStyleLookup)
{
    FStyleLookup = AStyleLookup;
    // The name must match exactly; any other style counts as one without a caption element.
    const bool hasText = FStyleLookup == DefaultStyleLookup;
    if (hasText && !FStyleText) {
        FStyleText = new QLabel(this);
        FStyleText->setObjectName(QStringLiteral("text"));
        FStyleText->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // The group translates its caption; the element only mirrors it.
        ExcludeFromTranslation(FStyleText);
        layout()->addWidget(FStyleText);
    } else if (!hasText && FStyleText) {
        // Deleting the label also takes it out of the layout. The text stays in FGroupText, so
        // going back to the default style shows it again.
        delete FStyleText;
        FStyleText = nullptr;
    }
    ApplyStyle();
}

void TUIRibbonGroup::ApplyStyle()
{
    if (FStyleText)
        FStyleText->setText(FGroupText);
}

void TUIRibbonGroup::NameChanged(const QString &AName)
{
    // The object name stands in for a missing caption. Once taken over it counts as the caption,
    // so a second rename changes nothing unless the text was emptied in between.
    if (FGroupText.isEmpty())
        SetGroupText(AName);
}
