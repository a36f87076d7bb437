#pragma once

// The buttons of the ribbon, the start page and the analysis frame: a common base
// with its image on any side of the caption, a push button for Enter and Escape,
// a speed button with exclusive groups, a plain tool button, and a pop-up button
// that opens a menu or a pop-up panel, split into a main and a drop-down part.

#include "Controls/GUI.Text.h"
#include "Controls/zkPopup.h"
#include "Platform/Exception.h"
#include "Platform/zkEnum.h"

#include <QAbstractButton>
#include <QMarginsF>
#include <QMenu>
#include <QPointer>

class QAction;
class QShortcut;
class TImageList;

// A value a property cannot take (a group name that is no number on a button
// linked to an action).
ZK_DECLARE_EXCEPTION(EPropertyError, Exception)

ZK_ENUM(TBitmapAlign, Left, Right, Top, Bottom, Center, Contents)

// The image's place in a button of ABounds.
QRectF GlyphRect(const QRectF &ABounds, TBitmapAlign AAlign, double ASize, const QMarginsF &AMargins);

// A group name that makes buttons exclusive: not empty, not "0", not "-1".
bool IsCountingGroupName(const QString &AName);

class TUICustomButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TUICustomButton(QWidget *AParent = nullptr);

    TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
    void SetBitmapAlign(TBitmapAlign AValue);
    double BitmapSize() const { return FBitmapSize; }
    void SetBitmapSize(double AValue);
    QMarginsF BitmapMargins() const { return FBitmapMargins; }
    void SetBitmapMargins(const QMarginsF &AValue);

    // The button stays pressed after a click, like a toggle.
    bool StaysPressed() const { return isCheckable(); }
    void SetStaysPressed(bool AValue) { setCheckable(AValue); }
    bool IsPressed() const { return isChecked(); }
    void SetIsPressed(bool AValue) { setChecked(AValue); }

    void SetImages(const TImageList *AImages);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AValue);
    // A click closes the dialog the button is on with this result (0: none).
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int AValue) { FModalResult = AValue; }
    // The menu of a right click.
    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *AMenu);

    // The image's place after the style was applied; the caption takes the rest.
    QRectF Glyph() const { return FGlyph; }
    QRectF CaptionRect() const;
    // Each application of the style, counted (the setters apply it when a value changes).
    int StyleApplications() const { return FStyleApplications; }

    QSize sizeHint() const override;

protected:
    virtual void ApplyStyle();
    // The background and border colours of the style.
    virtual void PaintBackground(QPainter &APainter, const QRectF &ABounds);
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;

    bool FHover = false;

private:
    void UpdateIcon();

    TBitmapAlign FBitmapAlign = TBitmapAlign::Left;
    double FBitmapSize = 16;
    QMarginsF FBitmapMargins{2, 2, 2, 2};
    const TImageList *FImages = nullptr;
    int FImageIndex = -1;
    int FModalResult = 0;
    QPointer<QMenu> FPopupMenu;
    QRectF FGlyph;
    int FStyleApplications = 0;
};

// Enter clicks a Default button, Escape a Cancel button, wherever the focus is in
// its window (unless the focused control takes the key itself).
class TUIButton : public TUICustomButton
{
    Q_OBJECT

public:
    explicit TUIButton(QWidget *AParent = nullptr);

    bool Default() const { return FDefault; }
    void SetDefault(bool AValue);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool AValue);

private:
    bool FDefault = false;
    bool FCancel = false;
    QShortcut *FReturn = nullptr;
    QShortcut *FEnter = nullptr;
    QShortcut *FEscape = nullptr;
};

// Buttons of one counting group under one window are exclusive. A staying-pressed
// button presses on a click when grouped and toggles when not. Linked to an action,
// it is pressed while the action is checked and shares the action's group index
// (the "GroupIndex" property of the action).
class TUISpeedButton : public TUICustomButton
{
    Q_OBJECT

public:
    explicit TUISpeedButton(QWidget *AParent = nullptr);

    QString GroupName() const { return FGroupName; }
    // A name that is no number raises EPropertyError while an action is linked.
    void SetGroupName(const QString &AValue);

    QAction *Action() const { return FAction; }
    void SetAction(QAction *AAction);

protected:
    void nextCheckState() override;

private:
    void ReleaseOthersOfGroup();
    void SyncFromAction();
    void WriteGroupToAction();

    QString FGroupName;
    QPointer<QAction> FAction;
    QMetaObject::Connection FActionChanged;
};

class TUIToolButton : public TUICustomButton
{
    Q_OBJECT

public:
    explicit TUIToolButton(QWidget *AParent = nullptr);
};

// Opens its menu or its pop-up panel (the two are exclusive). Split, the part on
// the side opposite the image opens it and the main part clicks; not split, a
// press anywhere opens it. The menu is never shown as a context menu.
class TUIPopupButton : public TUICustomButton
{
    Q_OBJECT

public:
    // The drop-down part's extent across the side it stands on.
    static constexpr double DropDownExtent = 16;

    explicit TUIPopupButton(QWidget *AParent = nullptr);
    ~TUIPopupButton() override;

    TPopup *Popup() const { return FPopup; }
    void SetPopup(TPopup *APopup);
    bool IsSplit() const { return FIsSplit; }
    void SetIsSplit(bool AValue);
    bool IsPopup() const { return FIsPopup; }

    char16_t CharCode() const { return FCharCode; }
    void SetCharCode(char16_t AValue);
    TCharCodeAlign CharCodeAlign() const { return FCharAlign; }
    void SetCharCodeAlign(TCharCodeAlign AValue);
    const TTextTextSettings &CharSettings() const { return FCharSettings; }
    void SetCharSettings(const TTextTextSettings &AValue);

    // The main part ("background") and the drop-down part ("bgrtext"); the latter is
    // empty unless split.
    QRectF MainPart() const { return FMainPart; }
    QRectF DropDownPart() const { return FDropDownPart; }

    // Opens the menu or the panel under the button.
    void DoPopup();

protected:
    void ApplyStyle() override;
    void PaintBackground(QPainter &APainter, const QRectF &ABounds) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;

private:
    bool HasDropDown() const;

    QPointer<TPopup> FPopup;
    bool FIsSplit = true;
    bool FIsPopup = false;
    TCharCodeAlign FCharAlign = TCharCodeAlign::Right;
    char16_t FCharCode = TUITextCharCode::DefaultCharCode;
    TTextTextSettings FCharSettings;
    QRectF FMainPart;
    QRectF FDropDownPart;
    bool FHoverMain = false;
    bool FHoverDropDown = false;
};
