/*
 * Checks a captioned group and a box that scrolls a row of such groups sideways, both as real
 * widgets. The group tests follow the caption from the object name or a set text into the label
 * that the style provides. The box tests fill the content with groups 150 wide, let Qt process the
 * layout, and then read the hidden scroll bar's value and range together with the visibility of
 * the two arrow buttons. Because the expected numbers come from the 400 pixel width and the 10
 * pixel buttons, a change to either shifts most of them.
 */
#include "Controls/GUI.Ribbon.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns null when the current style has no caption label. Only direct children are searched, so
// a label inside a nested widget is not mistaken for it.
QLabel *CaptionOf(const TUIRibbonGroup &AGroup)
{
    return AGroup.findChild<QLabel *>(QStringLiteral("text"), Qt::FindDirectChildrenOnly);
}

TEST(RibbonGroup, Defaults)
{
    TUIRibbonGroup group;
    EXPECT_EQ(group.StyleLookup(), QStringLiteral("ribbongroupstyle"));
    EXPECT_EQ(group.sizeHint(), QSize(150, 100));
    EXPECT_EQ(group.size(), QSize(150, 100));
    EXPECT_EQ(group.focusPolicy(), Qt::NoFocus);
    ASSERT_NE(CaptionOf(group), nullptr);
    EXPECT_TRUE(group.GroupText().isEmpty());
}

TEST(RibbonGroup, NameIsTheCaptionUntilOneIsSet)
{
    TUIRibbonGroup group;
    group.setObjectName(QStringLiteral("rgPeriods"));
    EXPECT_EQ(group.GroupText(), QStringLiteral("rgPeriods"));
    EXPECT_EQ(CaptionOf(group)->text(), QStringLiteral("rgPeriods"));
    group.SetGroupText(QStringLiteral("Periods"));
    EXPECT_EQ(CaptionOf(group)->text(), QStringLiteral("Periods"));
    group.setObjectName(QStringLiteral("rgOther"));
    // Once a text is set, a later change of the name no longer reaches the caption.
    EXPECT_EQ(group.GroupText(), QStringLiteral("Periods"));
}

TEST(RibbonGroup, StyleWithoutTextElementStoresTheCaptionOnly)
{
    TUIRibbonGroup group;
    group.SetStyleLookup(QStringLiteral("plaingroupstyle"));
    group.SetGroupText(QStringLiteral("Periods"));
    EXPECT_EQ(group.GroupText(), QStringLiteral("Periods"));
    EXPECT_EQ(CaptionOf(group), nullptr);
    // Going back to the default style creates the label anew, and it has to pick up the text
    // stored while there was none.
    group.SetStyleLookup(TUIRibbonGroup::DefaultStyleLookup);
    ASSERT_NE(CaptionOf(group), nullptr);
    EXPECT_EQ(CaptionOf(group)->text(), QStringLiteral("Periods"));
}

TEST(RibbonGroup, ButtonsInTheGroupGetTheMouse)
{
    TUIRibbonGroup group;
    // The group owns the button through its body, so it needs no delete.
    auto *button = new QToolButton(group.Body());
    QSignalSpy clicked(button, &QToolButton::clicked);
    group.resize(150, 100);
    group.show();
    button->setGeometry(0, 0, 40, 20);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

// The box is a member, so each test starts with a fresh, empty one and calls Fill itself.
class RibbonScrollBoxTest : public ::testing::Test
{
protected:
    // AGroups groups of 150 pixels in a box 400 wide.
    void Fill(int AGroups)
    {
        for (int i = 0; i < AGroups; ++i)
            Box.AddControl(new TUIRibbonGroup);
        Box.resize(400, 120);
        Box.show();
        // Content width and scroll range are settled by posted layout events, so reading them
        // earlier could give old numbers.
        QApplication::processEvents();
    }

    int X() const { return Box.horizontalScrollBar()->value(); }
    int MaxX() const { return Box.horizontalScrollBar()->maximum(); }
    bool LeftShown() const { return Box.LeftButton()->isVisible(); }
    bool RightShown() const { return Box.RightButton()->isVisible(); }

    TUIRibbonScrollBox Box;
};

TEST_F(RibbonScrollBoxTest, NarrowContentShowsNoButton)
{
    Fill(2);
    // Two groups take 300 of the 400 pixels, so there is nothing to scroll.
    EXPECT_FALSE(LeftShown());
    EXPECT_FALSE(RightShown());
    EXPECT_EQ(MaxX(), 0);
}

TEST_F(RibbonScrollBoxTest, ArrowsScrollByFiftyAndShowWhereMoreContentIs)
{
    Fill(5); // 750 wide
    EXPECT_EQ(Box.Content()->width(), 750);
    // The range is the content less the view: 750 - 400 = 350.
    EXPECT_EQ(MaxX(), 350);
    EXPECT_EQ(X(), 0);
    EXPECT_FALSE(LeftShown());
    EXPECT_TRUE(RightShown());

    QSignalSpy changes(&Box, &TUIRibbonScrollBox::HScrollChange);
    QTest::mouseClick(Box.RightButton(), Qt::LeftButton);
    EXPECT_EQ(X(), 50);
    // One click makes one step and sends one signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(LeftShown());
    EXPECT_TRUE(RightShown());

    // Ten more steps would reach 550, but the scroll bar stops at its maximum of 350.
    for (int i = 0; i < 10; ++i)
        Box.RightButton()->click();
    EXPECT_EQ(X(), 350); // kept within the content
    EXPECT_TRUE(LeftShown());
    EXPECT_FALSE(RightShown());

    QTest::mouseClick(Box.LeftButton(), Qt::LeftButton);
    EXPECT_EQ(X(), 300);
    EXPECT_TRUE(RightShown());
}

TEST_F(RibbonScrollBoxTest, ButtonsFollowTheButtonWidthMargins)
{
    Fill(5);
    Box.horizontalScrollBar()->setValue(10); // not beyond the left button's width
    EXPECT_FALSE(LeftShown());
    // The left button needs an offset greater than its own width of 10, so 10 hides it and 11
    // shows it.
    Box.horizontalScrollBar()->setValue(11);
    EXPECT_TRUE(LeftShown());
    Box.horizontalScrollBar()->setValue(340); // 750 - 400 - 10 is not greater than 340
    EXPECT_FALSE(RightShown());
    Box.horizontalScrollBar()->setValue(339);
    EXPECT_TRUE(RightShown());
}

TEST_F(RibbonScrollBoxTest, ScrollsHorizontallyOnly)
{
    Fill(5);
    EXPECT_EQ(Box.Content()->height(), Box.viewport()->height());
    EXPECT_EQ(Box.verticalScrollBar()->maximum(), 0);
    // Height is not scrolled: the content shrinks with the box, and the vertical range stays 0.
    Box.resize(400, 90);
    QApplication::processEvents();
    EXPECT_EQ(Box.Content()->height(), 90);
    EXPECT_EQ(Box.verticalScrollBar()->maximum(), 0);
}

TEST_F(RibbonScrollBoxTest, ChildrenGoIntoTheContentButtonsStayAtTheEdges)
{
    // Given the box itself as parent, the group must still end up in the content, or it would not
    // scroll with the others.
    auto *early = new TUIRibbonGroup(&Box); // before the box is shown
    Fill(4);
    auto *group = new TUIRibbonGroup;
    Box.AddControl(group);
    QApplication::processEvents();
    EXPECT_EQ(early->parentWidget(), Box.Content());
    EXPECT_EQ(group->parentWidget(), Box.Content());
    // One early group, four from Fill and one added make 6 * 150 = 900.
    EXPECT_EQ(Box.Content()->width(), 900);
    auto *late = new TUIRibbonGroup(&Box); // after
    // Qt leaves a child hidden when it is added to a visible parent, so it has to be shown
    // explicitly.
    late->show();
    QApplication::processEvents();
    EXPECT_EQ(late->parentWidget(), Box.Content());
    EXPECT_TRUE(late->isVisible());
    EXPECT_EQ(Box.Content()->width(), 1050);
    EXPECT_EQ(Box.viewport()->parentWidget(), &Box);
    EXPECT_EQ(Box.LeftButton()->parentWidget(), &Box);
    EXPECT_EQ(Box.RightButton()->parentWidget(), &Box);
    EXPECT_EQ(Box.LeftButton()->geometry(), QRect(0, 0, 10, 120));
    EXPECT_EQ(Box.RightButton()->geometry(), QRect(390, 0, 10, 120));
    Box.horizontalScrollBar()->setValue(MaxX());
    // QRect::right is left + width - 1, so 390 + 10 - 1 = 399. The button stays at the edge even
    // when scrolled to the end.
    EXPECT_EQ(Box.RightButton()->geometry().right(), 399);
    EXPECT_EQ(Box.LeftButton()->parentWidget(), &Box);
}

TEST(RibbonScrollBox, Defaults)
{
    TUIRibbonScrollBox box;
    EXPECT_EQ(box.size(), QSize(400, 200));
    EXPECT_EQ(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(box.LeftButton()->width(), 10);
    EXPECT_EQ(box.RightButton()->width(), 10);
    EXPECT_EQ(box.LeftButton()->property("StyleLookup").toString(), QStringLiteral("spinleftbutton"));
    EXPECT_EQ(box.RightButton()->property("StyleLookup").toString(), QStringLiteral("spinrightbutton"));
}

} // namespace
