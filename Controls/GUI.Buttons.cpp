/*
 * Draws and drives the application's push, speed and pop-up buttons on top of QAbstractButton.
 * Geometry is computed ahead of painting: setters and resizing run ApplyStyle, which stores the
 * image rectangle and, for pop-up buttons, the two parts, and the paint and mouse handlers read
 * those stored rectangles. Clicks go through Qt's own clicked and toggled signals, to which the
 * constructors attach closing a dialog, triggering an action or releasing a group. Pop-up buttons
 * catch the press before Qt does and hold an "open" flag until the menu or panel closes.
 */
#include "Controls/GUI.Buttons.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkPopup.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>

#include <algorithm>

namespace {

constexpr QColor ButtonFace(0x3C, 0x3F, 0x44);
constexpr QColor ButtonHover(0x4A, 0x4E, 0x55);
constexpr QColor ButtonDown(0x7C, 0x5C, 0x3B);
constexpr QColor ButtonBorder(0x2A, 0x2C, 0x30);
constexpr QColor CaptionColor(0xE6, 0xE6, 0xE6);

QRectF Inset(const QRectF &ABounds, const QMarginsF &AMargins)
{
    return ABounds.marginsRemoved(AMargins);
}

} // namespace

// The size applies across the side the image stands on and is cut to the room inside the margins;
// the other direction takes the full inner extent. A 100 x 33 button with size 16 and margins of 2
// has an inner area of 96 x 29, so Left gives x 2 to 18 and Right gives x 82 to 98, both 29 high.
QRectF GlyphRect(const QRectF &ABounds, TBitmapAlign AAlign, double ASize, const QMarginsF &AMargins)
{
    const QRectF inner = Inset(ABounds, AMargins);
    switch (AAlign) {
    case TBitmapAlign::Left:
        return {inner.left(), inner.top(), std::min(ASize, inner.width()), inner.height()};
    case TBitmapAlign::Right:
        return {inner.right() - std::min(ASize, inner.width()), inner.top(), std::min(ASize, inner.width()),
                inner.height()};
    case TBitmapAlign::Top:
        return {inner.left(), inner.top(), inner.width(), std::min(ASize, inner.height())};
    case TBitmapAlign::Bottom:
        return {inner.left(), inner.bottom() - std::min(ASize, inner.height()), inner.width(),
                std::min(ASize, inner.height())};
    case TBitmapAlign::Center:
        // Centred images keep the full size even when the inner area is smaller, unlike the four
        // sides above.
        return {inner.center().x() - ASize / 2, inner.center().y() - ASize / 2, ASize, ASize};
    case TBitmapAlign::Contents:
        return inner;
    }
    return inner;
}

bool IsCountingGroupName(const QString &AName)
{
    // Compared as text, not as a number: "00" counts as a group although "0" does not.
    return !AName.isEmpty() && AName != QLatin1String("0") && AName != QLatin1String("-1");
}

// ---- TUICustomButton ----

TUICustomButton::TUICustomButton(QWidget *AParent) : QAbstractButton(AParent)
{
    resize(100, 33);
    setAttribute(Qt::WA_Hover);
    ApplyStyle();
}

void TUICustomButton::SetBitmapAlign(TBitmapAlign AValue)
{
    if (FBitmapAlign == AValue)
        return;
    FBitmapAlign = AValue;
    ApplyStyle();
}

void TUICustomButton::SetBitmapSize(double AValue)
{
    if (FBitmapSize == AValue)
        return;
    FBitmapSize = AValue;
    ApplyStyle();
}

void TUICustomButton::SetBitmapMargins(const QMarginsF &AValue)
{
    if (FBitmapMargins == AValue)
        return;
    FBitmapMargins = AValue;
    ApplyStyle();
}

void TUICustomButton::SetImages(const TImageList *AImages)
{
    // Only the pointer is kept, and later index changes read through it, so the list has to
    // outlive them or be replaced by null here.
    FImages = AImages;
    UpdateIcon();
}

void TUICustomButton::SetImageIndex(int AValue)
{
    FImageIndex = AValue;
    UpdateIcon();
}

void TUICustomButton::UpdateIcon()
{
    // A null list or a negative index clears the icon; CaptionRect then gives the caption the
    // whole width again.
    setIcon(FImages && FImageIndex >= 0 ? FImages->Icon(FImageIndex) : QIcon());
    update();
}

void TUICustomButton::SetPopupMenu(QMenu *AMenu)
{
    FPopupMenu = AMenu;
}

void TUICustomButton::ApplyStyle()
{
    // Virtual, so the setters and resizeEvent reach the override of a derived button; it must run
    // after each change of size, alignment, image size or margins, because painting uses the
    // stored rectangle.
    ++FStyleApplications;
    FGlyph = GlyphRect(QRectF(rect()), FBitmapAlign, FBitmapSize, FBitmapMargins);
    update();
}

QRectF TUICustomButton::CaptionRect() const
{
    // With the default Left image on a 100 x 33 button the glyph ends at 18, so the caption runs
    // from 20 to 96. Without an icon it runs from 4 to 96.
    QRectF caption = QRectF(rect()).adjusted(4, 2, -4, -2);
    if (FGlyph.isEmpty() || icon().isNull())
        return caption;
    switch (FBitmapAlign) {
    case TBitmapAlign::Left:
        caption.setLeft(FGlyph.right() + 2);
        break;
    case TBitmapAlign::Right:
        caption.setRight(FGlyph.left() - 2);
        break;
    case TBitmapAlign::Top:
        caption.setTop(FGlyph.bottom() + 1);
        break;
    case TBitmapAlign::Bottom:
        caption.setBottom(FGlyph.top() - 1);
        break;
    case TBitmapAlign::Center:
    case TBitmapAlign::Contents:
        break;
    }
    return caption;
}

QSize TUICustomButton::sizeHint() const
{
    return {100, 33};
}

void TUICustomButton::PaintBackground(QPainter &APainter, const QRectF &ABounds)
{
    QColor face = ButtonFace;
    // Pressed wins over hover, and a disabled button shows no hover.
    if (isDown() || isChecked())
        face = ButtonDown;
    else if (FHover && isEnabled())
        face = ButtonHover;
    APainter.setPen(QPen(ButtonBorder, 1));
    APainter.setBrush(face);
    // The half-pixel inset centres the one-pixel pen on the outermost pixels; on the bare bounds
    // half of the line would be clipped.
    APainter.drawRoundedRect(ABounds.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

void TUICustomButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintBackground(painter, QRectF(rect()));
    if (!FGlyph.isEmpty() && !icon().isNull()) {
        // The icon is a square of the glyph's shorter side, centred in it: a glyph of 16 x 29 at
        // (2, 2) gives a 16 x 16 image at (2, 8).
        const QSize size(int(std::min(FGlyph.width(), FGlyph.height())),
                         int(std::min(FGlyph.width(), FGlyph.height())));
        const QPixmap image = icon().pixmap(size, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        const QRectF target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, FGlyph.toAlignedRect());
        painter.drawPixmap(target.topLeft(), image);
    }
    // With Contents the image fills the button and the caption is left out.
    if (FBitmapAlign != TBitmapAlign::Contents && !text().isEmpty()) {
        painter.setPen(isEnabled() ? CaptionColor : CaptionColor.darker(160));
        painter.drawText(CaptionRect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
}

void TUICustomButton::resizeEvent(QResizeEvent *AEvent)
{
    // The glyph depends on the button's size, so a resize has to compute it again before the next
    // paint.
    QAbstractButton::resizeEvent(AEvent);
    ApplyStyle();
}

void TUICustomButton::contextMenuEvent(QContextMenuEvent *AEvent)
{
    if (!FPopupMenu) {
        QAbstractButton::contextMenuEvent(AEvent);
        return;
    }
    // Set before the menu shows, so that its handlers can read which button it was opened for; one
    // menu can serve several buttons.
    FPopupMenu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(this));
    FPopupMenu->popup(AEvent->globalPos());
    AEvent->accept();
}

void TUICustomButton::enterEvent(QEnterEvent *AEvent)
{
    FHover = true;
    update();
    QAbstractButton::enterEvent(AEvent);
}

void TUICustomButton::leaveEvent(QEvent *AEvent)
{
    FHover = false;
    update();
    QAbstractButton::leaveEvent(AEvent);
}

// ---- TUIButton ----

TUIButton::TUIButton(QWidget *AParent) : TUICustomButton(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    // Connected in the constructor, so it runs ahead of clicked handlers added later: those find
    // the dialog already finished. A result of 0, or a window that is no QDialog, leaves the
    // window as it is.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (ModalResult() == 0)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(ModalResult());
    });
}

namespace {

// A key of the button's window that clicks it while enabled and shown.
QShortcut *WindowKey(TUIButton *AButton, Qt::Key AKey)
{
    // The button owns the shortcut, so the key goes away with it. Qt reports a key held by two
    // active shortcuts of one window as ambiguous and does not emit activated, so only one enabled
    // button per window should hold a key.
    auto *shortcut = new QShortcut(QKeySequence(AKey), AButton);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, AButton, [AButton] {
        if (AButton->isEnabled() && AButton->isVisible())
            AButton->click();
    });
    return shortcut;
}

} // namespace

void TUIButton::SetDefault(bool AValue)
{
    FDefault = AValue;
    // Made on first use and then only switched on and off. Return and the keypad's Enter are
    // separate keys in Qt; both shortcuts are created together, so testing FReturn covers FEnter
    // too.
    if (AValue && !FReturn) {
        FReturn = WindowKey(this, Qt::Key_Return);
        FEnter = WindowKey(this, Qt::Key_Enter);
    }
    if (FReturn) {
        FReturn->setEnabled(AValue);
        FEnter->setEnabled(AValue);
    }
}

void TUIButton::SetCancel(bool AValue)
{
    FCancel = AValue;
    if (AValue && !FEscape)
        FEscape = WindowKey(this, Qt::Key_Escape);
    if (FEscape)
        FEscape->setEnabled(AValue);
}

// ---- TUISpeedButton ----

TUISpeedButton::TUISpeedButton(QWidget *AParent) : TUICustomButton(AParent)
{
    setFocusPolicy(Qt::NoFocus);
    // By the time clicked arrives, nextCheckState has already changed the button. Triggering a
    // checkable action changes the action, whose changed signal comes back through SyncFromAction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (FAction)
            FAction->trigger();
    });
    // Pressed by a click, by code or by the action: the others of the group let go.
    connect(this, &QAbstractButton::toggled, this, [this](bool AChecked) {
        if (AChecked)
            ReleaseOthersOfGroup();
    });
}

void TUISpeedButton::SetGroupName(const QString &AValue)
{
    // The action stores its group as an integer, so a linked button takes "3" but not "tools". The
    // check comes before the assignment, so a refused name leaves the old one in place.
    if (FAction && IsCountingGroupName(AValue)) {
        bool number = false;
        AValue.toInt(&number);
        if (!number)
            throw EPropertyError(QStringLiteral("Invalid property value"));
    }
    FGroupName = AValue;
    WriteGroupToAction();
    // A button that is already pressed when it joins a group releases the others at once, since no
    // toggled signal will come to do it.
    if (isChecked())
        ReleaseOthersOfGroup();
}

void TUISpeedButton::WriteGroupToAction()
{
    if (!FAction)
        return;
    bool number = false;
    const int index = FGroupName.toInt(&number);
    // Text that is no number, such as the empty name, leaves the action's present index untouched,
    // while "0" and "-1" are written.
    if (number)
        FAction->setProperty("GroupIndex", index);
}

void TUISpeedButton::SetAction(QAction *AAction)
{
    // Drops the link to the former action first, or its changes would go on calling SyncFromAction
    // here.
    if (FAction)
        disconnect(FActionChanged);
    FAction = AAction;
    if (!AAction)
        return;
    // A counting name on the button wins and is written to the action; otherwise the button takes
    // over the action's index, if it has one. A button named "2" sets the index to 2, and an
    // unnamed button linked to an action with index 5 becomes "5".
    if (IsCountingGroupName(FGroupName)) {
        bool number = false;
        FGroupName.toInt(&number);
        if (!number)
            throw EPropertyError(QStringLiteral("Invalid property value"));
        WriteGroupToAction();
    } else {
        const QVariant index = AAction->property("GroupIndex");
        if (index.isValid())
            FGroupName = QString::number(index.toInt());
    }
    FActionChanged = connect(AAction, &QAction::changed, this, [this] { SyncFromAction(); });
    // Runs after the group name is settled: if the action is checked, the button's toggled signal
    // releases the others of that group.
    SyncFromAction();
}

void TUISpeedButton::SyncFromAction()
{
    if (!FAction)
        return;
    setText(FAction->text());
    // An action without an icon leaves the image set from the image list.
    if (!FAction->icon().isNull())
        setIcon(FAction->icon());
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    if (FAction->isCheckable()) {
        // Has to come before setChecked, which Qt ignores on a button that is not checkable.
        setCheckable(true);
        setChecked(FAction->isChecked());
    }
}

void TUISpeedButton::nextCheckState()
{
    // A grouped button is pressed by a click; another of its group releases it.
    if (IsCountingGroupName(FGroupName))
        setChecked(true);
    else
        setChecked(!isChecked());
}

void TUISpeedButton::ReleaseOthersOfGroup()
{
    if (!IsCountingGroupName(FGroupName))
        return;
    // The search starts at the window and goes through all levels, so buttons on different panels
    // can share a group. It also finds buttons in child windows, which the window comparison
    // leaves out. Releasing a button emits toggled(false), which the constructor's handler
    // ignores, so this does not recurse.
    for (TUISpeedButton *other : window()->findChildren<TUISpeedButton *>())
        if (other != this && other->FGroupName == FGroupName && other->window() == window() && other->isChecked())
            other->setChecked(false);
}

// ---- TUIToolButton ----

TUIToolButton::TUIToolButton(QWidget *AParent) : TUICustomButton(AParent)
{}

// ---- TUIPopupButton ----

TUIPopupButton::TUIPopupButton(QWidget *AParent) : TUICustomButton(AParent)
{
    FCharSettings.Font.setPointSizeF(9);
    FCharSettings.FontColor = CaptionColor;
    setCheckable(true);
    // Move events are needed without a held button, to tell which part is under the mouse.
    setMouseTracking(true);
    // The base constructor could only run its own ApplyStyle, as virtual calls there do not reach
    // this class; this call computes the two parts.
    ApplyStyle();
}

TUIPopupButton::~TUIPopupButton()
{
    // While the panel is open it holds a close handler made for this button, so the handler is
    // taken off here.
    if (FPopup && FIsPopup)
        FPopup->SetOnClosePopup({});
}

void TUIPopupButton::SetPopup(TPopup *APopup)
{
    FPopup = APopup;
    // DoPopup looks for a menu first, so a leftover menu would keep the panel from opening.
    if (APopup)
        SetPopupMenu(nullptr);
}

void TUIPopupButton::SetIsSplit(bool AValue)
{
    if (FIsSplit == AValue)
        return;
    FIsSplit = AValue;
    ApplyStyle();
}

void TUIPopupButton::SetCharCode(char16_t AValue)
{
    FCharCode = AValue;
    ApplyStyle();
}

void TUIPopupButton::SetCharCodeAlign(TCharCodeAlign AValue)
{
    FCharAlign = AValue;
    ApplyStyle();
}

void TUIPopupButton::SetCharSettings(const TTextTextSettings &AValue)
{
    FCharSettings = AValue;
    ApplyStyle();
}

void TUIPopupButton::ApplyStyle()
{
    TUICustomButton::ApplyStyle();
    const QRectF bounds(rect());
    // An unsplit button ends here, with the whole area as main part and an empty drop-down part,
    // which painting uses as the sign that there is only one part.
    FMainPart = bounds;
    FDropDownPart = QRectF();
    if (!FIsSplit)
        return;
    // The drop-down part stands on the side opposite the image.
    const double extent = DropDownExtent;
    switch (BitmapAlign()) {
    case TBitmapAlign::Left:
    case TBitmapAlign::Center:
    case TBitmapAlign::Contents:
        // At 100 x 33 the drop-down part is x 84 to 100 and the main part x 0 to 84. For an image
        // at the top it is y 17 to 33 instead.
        FDropDownPart = QRectF(bounds.right() - extent, bounds.top(), extent, bounds.height());
        FMainPart.setRight(FDropDownPart.left());
        break;
    case TBitmapAlign::Right:
        FDropDownPart = QRectF(bounds.left(), bounds.top(), extent, bounds.height());
        FMainPart.setLeft(FDropDownPart.right());
        break;
    case TBitmapAlign::Top:
        FDropDownPart = QRectF(bounds.left(), bounds.bottom() - extent, bounds.width(), extent);
        FMainPart.setBottom(FDropDownPart.top());
        break;
    case TBitmapAlign::Bottom:
        FDropDownPart = QRectF(bounds.left(), bounds.top(), bounds.width(), extent);
        FMainPart.setTop(FDropDownPart.bottom());
        break;
    }
}

bool TUIPopupButton::HasDropDown() const
{
    return FPopup || PopupMenu();
}

void TUIPopupButton::PaintBackground(QPainter &APainter, const QRectF &ABounds)
{
    const auto part = [&](const QRectF &ARect, bool AHover, bool ADown) {
        QColor face = ButtonFace;
        if (ADown)
            face = ButtonDown;
        else if (AHover && isEnabled())
            face = ButtonHover;
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(face);
        APainter.drawRect(ARect);
    };
    // Unsplit, the main part shows as pressed while the pop-up is open; split, only the drop-down
    // part does. The checked state is not drawn here, unlike in the base class.
    part(FMainPart, FHoverMain, isDown() || (FIsPopup && !FIsSplit));
    if (!FDropDownPart.isEmpty())
        part(FDropDownPart, FHoverDropDown, FIsPopup);
    APainter.setPen(QPen(FHover ? ButtonHover.lighter(130) : ButtonBorder, 1));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ABounds.adjusted(0.5, 0.5, -0.5, -0.5));
    if (FDropDownPart.isEmpty())
        return;
    // The line between the two parts.
    QLineF edge(FDropDownPart.topLeft(), FDropDownPart.bottomLeft());
    if (FDropDownPart.right() <= FMainPart.left())
        edge = QLineF(FDropDownPart.topRight(), FDropDownPart.bottomRight());
    else if (FDropDownPart.top() >= FMainPart.bottom())
        edge = QLineF(FDropDownPart.topLeft(), FDropDownPart.topRight());
    else if (FDropDownPart.bottom() <= FMainPart.top())
        edge = QLineF(FDropDownPart.bottomLeft(), FDropDownPart.bottomRight());
    APainter.setPen(QPen(ButtonBorder, 1));
    APainter.drawLine(edge);
}

void TUIPopupButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintBackground(painter, QRectF(rect()));
    const QRectF glyph = Glyph();
    if (!glyph.isEmpty() && !icon().isNull()) {
        const int side = int(std::min(glyph.width(), glyph.height()));
        const QPixmap image = icon().pixmap(QSize(side, side), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        painter.drawPixmap(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(side, side), glyph.toAlignedRect()).topLeft(),
            image);
    }
    TTextTextSettings caption;
    caption.Font = font();
    caption.FontColor = isEnabled() ? CaptionColor : CaptionColor.darker(160);
    // Keeps the caption out of the drop-down part: with a Left image at 100 x 33, 20 to 96 is cut
    // to 20 to 82.
    QRectF captionRect = CaptionRect().intersected(FMainPart.adjusted(2, 0, -2, 0));
    const QChar symbol(FCharCode);
    if (!FIsSplit && HasDropDown()) {
        // Caption and symbol share one rectangle here, so they are laid out in a single call.
        DrawTextCharCode(painter, captionRect, text(), caption, symbol, FCharSettings, FCharAlign);
        return;
    }
    painter.setFont(caption.Font);
    painter.setPen(caption.FontColor);
    painter.drawText(captionRect, caption.Flags(), text());
    // Split: the symbol alone in the drop-down part.
    if (FIsSplit)
        DrawTextCharCode(painter, FDropDownPart, QString(), caption, symbol, FCharSettings, FCharAlign);
}

void TUIPopupButton::DoPopup()
{
    if (QMenu *menu = PopupMenu()) {
        FIsPopup = true;
        update();
        menu->setProperty("PopupComponent", QVariant::fromValue<QObject *>(this));
        // exec runs its own event loop until the menu closes, and a menu command may delete this
        // button meanwhile; without the guard the lines after it would write to a dead object.
        const QPointer<TUIPopupButton> self(this);
        menu->exec(mapToGlobal(rect().bottomLeft()));
        if (!self)
            return;
        FIsPopup = false;
        // Moves and leaves do not update these flags while the pop-up is open, so they may be out
        // of date and are cleared; the next move sets them again.
        FHoverMain = FHoverDropDown = false;
        setDown(false);
        update();
    } else if (FPopup) {
        FIsPopup = true;
        update();
        const QPointer<TUIPopupButton> self(this);
        // Installed before the panel opens, so that a close cannot be missed. Unlike the menu
        // branch, the state is reset in this handler and not after the call.
        FPopup->SetOnClosePopup([self] {
            if (!self)
                return;
            self->FIsPopup = false;
            self->FHoverMain = self->FHoverDropDown = false;
            self->setDown(false);
            self->update();
        });
        FPopup->Popup(mapToGlobal(rect().bottomLeft()));
    }
}

void TUIPopupButton::mousePressEvent(QMouseEvent *AEvent)
{
    // Other mouse buttons, and a button with nothing to open, behave like a plain button, even on
    // the drop-down part.
    if (AEvent->button() != Qt::LeftButton || !HasDropDown()) {
        TUICustomButton::mousePressEvent(AEvent);
        return;
    }
    const QPointF at = AEvent->position();
    if (FIsSplit && FDropDownPart.contains(at)) {
        // The press is not passed to the base class, so opening the pop-up neither presses the
        // button nor emits clicked.
        AEvent->accept();
        DoPopup();
        return;
    }
    if (!FIsSplit) {
        AEvent->accept();
        DoPopup();
        return;
    }
    TUICustomButton::mousePressEvent(AEvent);
}

void TUIPopupButton::mouseMoveEvent(QMouseEvent *AEvent)
{
    // Frozen while the pop-up is open, so the highlight stays as it was until the close resets it.
    if (!FIsPopup) {
        FHover = true;
        FHoverMain = FMainPart.contains(AEvent->position());
        FHoverDropDown = FIsSplit && FDropDownPart.contains(AEvent->position());
        update();
    }
    TUICustomButton::mouseMoveEvent(AEvent);
}

void TUIPopupButton::leaveEvent(QEvent *AEvent)
{
    if (!FIsPopup)
        FHoverMain = FHoverDropDown = false;
    TUICustomButton::leaveEvent(AEvent);
}

void TUIPopupButton::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // Accepted without calling the base class, which would show the drop-down menu at the mouse;
    // accepting also keeps the event from going on to the parent.
    AEvent->accept();
}
