// The styled buttons and the character text control: where the image and the
// symbol go, Enter and Escape, exclusive groups, and the pop-up button's parts.

#include "Controls/GUI.Buttons.h"
#include "Controls/GUI.Text.h"
#include "Controls/zkPopup.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The margins leave an inner area from 2 to 98 across and from 2 to 31 down, 96 by 29. A side
// image takes Size along its own axis and the whole inner length on the other: Right starts at 98
// - 16 = 82, Bottom at 31 - 16 = 15. Center is a square in the middle of the button, at (100 - 24)
// / 2 = 38 and (33 - 24) / 2 = 4.5. Contents fills the inner area, whatever the size.
TEST(ButtonGlyph, TheImageTakesItsSideOrTheMiddle)
{
    const QRectF button(0, 0, 100, 33);
    const QMarginsF margins(2, 2, 2, 2);
    const struct
    {
        TBitmapAlign Align;
        double Size;
        QRectF Expected;
    } cases[] = {
        {TBitmapAlign::Left, 16, {2, 2, 16, 29}},      {TBitmapAlign::Right, 16, {82, 2, 16, 29}},
        {TBitmapAlign::Top, 16, {2, 2, 96, 16}},       {TBitmapAlign::Bottom, 16, {2, 15, 96, 16}},
        {TBitmapAlign::Center, 24, {38, 4.5, 24, 24}}, {TBitmapAlign::Contents, 16, {2, 2, 96, 29}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GlyphRect(button, c.Align, c.Size, margins), c.Expected) << EnumName(c.Align).toStdString();
}

TEST(ButtonGlyph, ChangingAnImageSettingAppliesTheStyleOnlyWhenItChanges)
{
    TUIButton button;
    EXPECT_EQ(button.size(), QSize(100, 33));
    // The count is taken after construction, so style work done while the button is built does not
    // matter here.
    const int before = button.StyleApplications();
    // These three values are the ones a new button already has, so the setters must return without
    // applying the style again.
    button.SetBitmapAlign(TBitmapAlign::Left);
    button.SetBitmapSize(16);
    button.SetBitmapMargins(QMarginsF(2, 2, 2, 2));
    EXPECT_EQ(button.StyleApplications(), before);
    // Two settings that really change cost one style application each, hence before + 2.
    button.SetBitmapAlign(TBitmapAlign::Center);
    button.SetBitmapSize(24);
    EXPECT_EQ(button.StyleApplications(), before + 2);
    EXPECT_EQ(button.Glyph(), QRectF(38, 4.5, 24, 24));
}

// Empty, "0" and "-1" stand for no group. The test is not for a negative number, since "-2" is a
// name like any other, and a name need not be a number at all.
TEST(GroupNames, OnlyRealNamesGroup)
{
    for (const char *name : {"", "0", "-1"})
        EXPECT_FALSE(IsCountingGroupName(QLatin1String(name))) << name;
    for (const char *name : {"1", "12", "charts", "-2"})
        EXPECT_TRUE(IsCountingGroupName(QLatin1String(name))) << name;
}

// Gives each test a window with a vertical layout. Widgets made by Add belong to Window and die
// with it, after the test body has ended, so they outlive the menus, actions and counters that a
// test keeps as locals.
class ButtonWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Window.resize(400, 200);
        new QVBoxLayout(&Window);
    }
    // Key and focus tests need an active window, so this waits for activation. A failed
    // ASSERT_TRUE leaves only this method; the test that called it goes on.
    void Show()
    {
        Window.show();
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    }
    // The returned pointer is not owned by the caller, though a test may delete the widget early,
    // which also takes it out of the layout.
    template <typename T>
    T *Add()
    {
        auto *widget = new T(&Window);
        Window.layout()->addWidget(widget);
        return widget;
    }

    QWidget Window;
};

// The keys go to the line edit, which has the focus, so the buttons must react without having it
// themselves. The first half sends Return and the second Enter, so both keys are covered.
TEST_F(ButtonWindow, EnterClicksTheDefaultAndEscapeTheCancelButton)
{
    auto *edit = Add<QLineEdit>();
    auto *ok = Add<TUIButton>();
    auto *cancel = Add<TUIButton>();
    auto *both = Add<TUIButton>();
    ok->SetDefault(true);
    cancel->SetCancel(true);
    Show();
    int okClicks = 0;
    int cancelClicks = 0;
    QObject::connect(ok, &QAbstractButton::clicked, [&] { ++okClicks; });
    QObject::connect(cancel, &QAbstractButton::clicked, [&] { ++cancelClicks; });
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(cancelClicks, 1);

    // One button that is both: each key clicks it.
    ok->SetDefault(false);
    // The old roles are taken away first. The counts of ok and cancel must then stay at 1 while
    // the third button gets both keys.
    cancel->SetCancel(false);
    both->SetDefault(true);
    both->SetCancel(true);
    int bothClicks = 0;
    QObject::connect(both, &QAbstractButton::clicked, [&] { ++bothClicks; });
    QTest::keyClick(edit, Qt::Key_Enter);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(bothClicks, 2);
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(cancelClicks, 1);
}

// Both buttons are clicked in turn, then the second once more. In group "1" the second click
// releases the first button and the third leaves the second pressed. With "0" or an empty name the
// first stays pressed and the third click releases the second.
TEST_F(ButtonWindow, GroupOneIsExclusiveAndGroupZeroToggles)
{
    const struct
    {
        const char *Group;
        bool FirstAfterSecond;
        bool SecondClickedAgain;
    } cases[] = {{"1", false, true}, {"0", true, false}, {"", true, false}};
    for (const auto &c : cases) {
        auto *first = Add<TUISpeedButton>();
        auto *second = Add<TUISpeedButton>();
        for (TUISpeedButton *b : {first, second}) {
            b->SetStaysPressed(true);
            b->SetGroupName(QLatin1String(c.Group));
        }
        Show();
        // A speed button must not take the focus from the control the user is working in.
        EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(first, Qt::LeftButton);
        QTest::mouseClick(second, Qt::LeftButton);
        EXPECT_TRUE(second->IsPressed()) << c.Group;
        EXPECT_EQ(first->IsPressed(), c.FirstAfterSecond) << c.Group;
        // A grouped button stays pressed on a second click; an ungrouped one toggles.
        QTest::mouseClick(second, Qt::LeftButton);
        EXPECT_EQ(second->IsPressed(), c.SecondClickedAgain) << c.Group;
        // Each round starts with two new buttons, so the old pair has to leave the window before
        // the next one is added.
        delete first;
        delete second;
    }
}

// A group reaches as far as its window: two buttons that share the name "7" are both pressed
// because their top-level widgets differ.
TEST_F(ButtonWindow, AGroupInAnotherWindowIsAnotherGroup)
{
    auto *here = Add<TUISpeedButton>();
    QWidget other;
    auto *there = new TUISpeedButton(&other);
    for (TUISpeedButton *b : {here, there}) {
        b->SetStaysPressed(true);
        b->SetGroupName(QStringLiteral("7"));
    }
    here->SetIsPressed(true);
    there->SetIsPressed(true);
    EXPECT_TRUE(here->IsPressed());
    EXPECT_TRUE(there->IsPressed());
}

TEST_F(ButtonWindow, ALinkedActionCarriesPressedStateAndGroup)
{
    auto *button = Add<TUISpeedButton>();
    QAction action(QStringLiteral("Line"));
    action.setCheckable(true);
    // The action carries its group as an integer in a dynamic property. A button without a name of
    // its own takes it over as text, here 3 as "3".
    action.setProperty("GroupIndex", 3);
    button->SetAction(&action);
    EXPECT_EQ(button->GroupName(), "3");
    EXPECT_EQ(button->text(), "Line");
    action.setChecked(true);
    EXPECT_TRUE(button->IsPressed());
    action.setChecked(false);
    EXPECT_FALSE(button->IsPressed());

    // Once linked, the name is written back to the action as a number. A name such as "charts"
    // does not fit there, so it throws and the former name "5" stays.
    button->SetGroupName(QStringLiteral("5"));
    EXPECT_EQ(action.property("GroupIndex").toInt(), 5);
    EXPECT_THROW(button->SetGroupName(QStringLiteral("charts")), EPropertyError);
    EXPECT_EQ(button->GroupName(), "5");

    // A counting name set before the link goes to the action.
    auto *named = Add<TUISpeedButton>();
    named->SetGroupName(QStringLiteral("9"));
    QAction second(QStringLiteral("Pie"));
    second.setProperty("GroupIndex", 2);
    // Which side wins depends on the button: its own "9" replaces the action's 2, whereas the
    // first button had no name and took the action's 3.
    named->SetAction(&second);
    EXPECT_EQ(named->GroupName(), "9");
    EXPECT_EQ(second.property("GroupIndex").toInt(), 9);
}

TEST_F(ButtonWindow, APopupButtonGivenAPanelLosesItsMenuAndIgnoresARightClick)
{
    auto *button = Add<TUIPopupButton>();
    button->setText(QStringLiteral("Ratios"));
    button->setFixedSize(120, 33);
    QMenu menu;
    menu.addAction(QStringLiteral("Sum"));
    button->SetPopupMenu(&menu);
    TPopup panel(&Window);
    panel.resize(150, 80);
    // Menu and panel exclude each other, so setting the panel drops the menu set just before.
    button->SetPopup(&panel);
    EXPECT_EQ(button->PopupMenu(), nullptr);
    EXPECT_EQ(button->Popup(), &panel);
    Show();

    // The event is sent straight to the button, with the same point in local and in global
    // coordinates. Neither the dropped menu nor the panel may answer it.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(10, 10), button->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(button, &right);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // Split: the main part clicks, the drop-down part opens the panel.
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // The drop-down part is 16 wide at the right edge, from 120 - 16 = 104, and the main part has
    // the rest. The point at x = 30 is therefore in the main part and x = 110 in the drop-down
    // part.
    EXPECT_EQ(button->DropDownPart(), QRectF(104, 0, 16, 33));
    EXPECT_EQ(button->MainPart(), QRectF(0, 0, 104, 33));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(panel.isVisible());
    // A press without a release is enough to open the panel, and it must not count as a click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(110, 15));
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(button->IsPopup());
    EXPECT_EQ(clicks, 1);
    panel.ClosePopup();
    EXPECT_FALSE(button->IsPopup());
}

TEST_F(ButtonWindow, NotSplitAPressOpensTheMenuUnderTheButton)
{
    auto *button = Add<TUIPopupButton>();
    button->setText(QStringLiteral("Share"));
    button->SetIsSplit(false);
    QMenu menu;
    menu.addAction(QStringLiteral("Share"));
    button->SetPopupMenu(&menu);
    Show();
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    bool shown = false;
    bool open = false;
    QPoint at;
    // The press below returns only after the menu has closed, so the timer has to be started
    // first. It fires while the menu is open, notes what can be seen only then, and closes the
    // menu; without that close the press would not return.
    QTimer::singleShot(100, &menu, [&] {
        shown = menu.isVisible();
        open = button->IsPopup();
        at = menu.pos();
        menu.close();
    });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(open);
    EXPECT_EQ(at, button->mapToGlobal(button->rect().bottomLeft()));
    // The menu's handlers can learn from this property which button opened it, and it is still set
    // after the menu has closed.
    EXPECT_EQ(menu.property("PopupComponent").value<QObject *>(), button);
    EXPECT_FALSE(button->IsPopup());
    EXPECT_EQ(clicks, 0);
}

TEST(ButtonModalResult, AClickClosesItsDialogWithTheResult)
{
    QDialog dialog;
    auto *ok = new TUIButton(&dialog);
    // The result is 1 + 6 = 7, which differs from both standard dialog results, so it can only
    // come from the button.
    ok->SetModalResult(QDialog::Accepted + 6);
    dialog.show();
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted + 6);
}

// The drop-down part is 16 thick and lies on the side away from the image: for Left it starts at
// 80 - 16 = 64, for Top at 60 - 16 = 44, and for Right and Bottom at 0.
TEST_F(ButtonWindow, TheDropDownPartStandsOppositeTheImage)
{
    auto *button = Add<TUIPopupButton>();
    button->setFixedSize(80, 60);
    Show();
    const struct
    {
        TBitmapAlign Align;
        QRectF DropDown;
    } cases[] = {{TBitmapAlign::Left, {64, 0, 16, 60}},
                 {TBitmapAlign::Right, {0, 0, 16, 60}},
                 {TBitmapAlign::Top, {0, 44, 80, 16}},
                 {TBitmapAlign::Bottom, {0, 0, 80, 16}}};
    for (const auto &c : cases) {
        button->SetBitmapAlign(c.Align);
        EXPECT_EQ(button->DropDownPart(), c.DropDown) << EnumName(c.Align).toStdString();
        EXPECT_FALSE(button->MainPart().intersects(button->DropDownPart()));
    }
    // Without the split there is no drop-down part, and the main part grows to the whole button.
    button->SetIsSplit(false);
    EXPECT_TRUE(button->DropDownPart().isNull());
    EXPECT_EQ(button->MainPart(), QRectF(0, 0, 80, 60));
}

// The text of 40 is centred from 30 to 70, so the symbol starts at 70. Beside the text it takes
// its own width and the text's height; below the text it takes the text's width and its own
// height.
TEST(CharCodeLayout, TheSymbolFollowsTheTextAndStaysInside)
{
    const QRectF bounds(0, 0, 100, 20);
    const QSizeF symbol(8, 10);
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    // Right after a centred text.
    TCharCodeLayout layout = LayoutCharCode(bounds, QSizeF(40, 14), centred, symbol, TCharCodeAlign::Right);
    EXPECT_EQ(layout.Char, QRectF(70, 3, 8, 14));
    EXPECT_EQ(layout.Text, bounds);
    // A text as wide as the control: the text gives the symbol its room.
    layout = LayoutCharCode(bounds, QSizeF(100, 14), centred, symbol, TCharCodeAlign::Right);
    EXPECT_EQ(layout.Char, QRectF(92, 3, 8, 14));
    EXPECT_EQ(layout.Text, QRectF(0, 0, 92, 20));
    // Below the text.
    layout = LayoutCharCode(QRectF(0, 0, 100, 40), QSizeF(40, 14), centred, symbol, TCharCodeAlign::Bottom);
    EXPECT_EQ(layout.Char, QRectF(30, 27, 40, 10));
    // In a height of 20 the text ends at 17 and the symbol would reach 27. It is expected one
    // symbol height higher, at 17 - 10 = 7, and the text area shrinks to 20 - 10 = 10.
    layout = LayoutCharCode(bounds, QSizeF(40, 14), centred, symbol, TCharCodeAlign::Bottom);
    EXPECT_EQ(layout.Char, QRectF(30, 7, 40, 10));
    EXPECT_EQ(layout.Text, QRectF(0, 0, 100, 10));
    // No text: the symbol alone, in the whole control.
    layout = LayoutCharCode(bounds, QSizeF(), centred, symbol, TCharCodeAlign::Right);
    EXPECT_EQ(layout.Char, bounds);
    EXPECT_TRUE(layout.Text.isNull());
}

TEST(CharCodeText, ShowsATriangleAfterAShortText)
{
    TUITextCharCode text;
    text.resize(120, 24);
    EXPECT_EQ(text.CharCode(), u'\u25BC');
    EXPECT_EQ(text.CharSettings().Font.pointSizeF(), 8);
    EXPECT_TRUE(text.CharSettings().WordWrap);
    EXPECT_FALSE(text.CharSettings().Trimming);
    text.SetText(QStringLiteral("Ratios"));
    const TCharCodeLayout layout = text.Layout();
    // The text is centred in 120, so a symbol that follows it starts right of the middle, 60.
    EXPECT_GT(layout.Char.left(), 60);
    EXPECT_LT(layout.Char.right(), 120);
    const QImage image = text.grab().toImage();
    // Something is drawn in the symbol's cell.
    bool inked = false;
    // Each pixel overwrites inked, so both loops must stop at the first dark one; a light pixel
    // after it would reset the result.
    for (int x = int(layout.Char.left()); x < int(layout.Char.right()) && !inked; ++x)
        for (int y = int(layout.Char.top()); y < int(layout.Char.bottom()) && !inked; ++y)
            inked = qGray(image.pixel(x, y)) < 128;
    EXPECT_TRUE(inked);
}

} // namespace
