// The hint callout: its records per control, its text and its place under a control.

#include "Controls/frmToolTips.h"
#include "Controls/zkPopup.h"

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The frame must not appear or start its timer by itself. Without CreateWithPopupBox it is a plain
// child of its owner and Popup stays null.
TEST(ToolTipFrame, StartsHiddenWithItsDefaults)
{
    QWidget owner;
    TToolTipFrame frame(&owner);
    EXPECT_EQ(frame.parentWidget(), &owner);
    EXPECT_TRUE(frame.isHidden());
    EXPECT_EQ(frame.Text1()->text(), "ToolTips");
    EXPECT_TRUE(frame.CloseButton()->isHidden());
    EXPECT_EQ(frame.CloseButton()->text(), "x");
    EXPECT_TRUE(frame.Callout2()->isHidden());
    EXPECT_EQ(frame.Callout2()->StyleLookup(), "tooltipstyle");
    EXPECT_EQ(frame.Callout()->CalloutWidth(), 20);
    EXPECT_EQ(frame.Callout2()->CalloutWidth(), 23);
    EXPECT_EQ(frame.Callout2()->CalloutLength(), 11);
    EXPECT_FALSE(frame.Shadow()->isEnabled());
    EXPECT_FALSE(frame.Timer1()->isActive());
    EXPECT_TRUE(frame.ToolTips().empty());
    EXPECT_EQ(frame.Popup(), nullptr);
}

TEST(ToolTipFrame, RecordsGiveTheTextOfTheirControl)
{
    QWidget owner;
    QWidget first(&owner);
    QWidget second(&owner);
    QWidget stranger(&owner);
    TToolTipFrame frame(&owner);
    frame.AddTarget(&first, "First hint", 3);
    frame.AddTarget(&second, "Second hint", 1);
    // A second record for the same control is kept out of sight: the search takes the first match,
    // so the hint, and the count of 3, stay as first added.
    frame.AddTarget(&first, "Shadowed", 9);

    TToolTipRec rec;
    ASSERT_TRUE(frame.GetToolTipRec(&first, rec));
    EXPECT_EQ(rec.HintText, "First hint");
    EXPECT_EQ(rec.ShowCount, 3);
    EXPECT_EQ(rec.CurrentCount, 0);
    // False tells the caller that no record exists for the control.
    EXPECT_FALSE(frame.GetToolTipRec(&stranger, rec));

    frame.UpdateText(&second);
    EXPECT_EQ(frame.Text1()->text(), "Second hint");
    // An unknown or null control leaves the last text in place instead of clearing it.
    frame.UpdateText(&stranger);
    EXPECT_EQ(frame.Text1()->text(), "Second hint");
    frame.UpdateText(nullptr);
    EXPECT_EQ(frame.Text1()->text(), "Second hint");
}

TEST(ToolTipFrame, StandsUnderAVisibleControlPointingAtIt)
{
    QWidget owner;
    owner.resize(600, 400);
    QWidget target(&owner);
    target.setGeometry(100, 50, 80, 30);
    TToolTipFrame frame(&owner);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    const QPoint before = frame.pos();
    target.hide();
    // A hidden control gives no place to point at, so the frame does not move.
    frame.RecalcPosition(&target);
    EXPECT_EQ(frame.pos(), before);

    target.show();
    frame.show();
    frame.RecalcPosition(&target);
    // The arrow's tip meets the middle of the control's lower edge: 100 + 80 / 2 = 140 and 50 + 30
    // = 80.
    EXPECT_EQ(frame.Callout()->mapTo(&owner, frame.Callout()->ArrowTip()), QPoint(140, 80));
    // The frame is centred under the control: 10 + 20 / 2 - 100 / 2 = -30. The result is not
    // pushed back to positive coordinates.
    EXPECT_EQ(ToolTipTopLeft(QRect(10, 10, 20, 20), QSize(100, 40)), QPoint(-30, 30));

    // The close button hides it, the timer shows it once.
    frame.show();
    frame.CloseButton()->click();
    EXPECT_TRUE(frame.isHidden());
    frame.Timer1()->setInterval(1);
    frame.Timer1()->start();
    // The event loop has to run for the timer to fire, hence the wait with a limit in place of a
    // direct check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame.isVisible(); }, 2000));
    // The timer stops itself, so a frame closed later is not shown again.
    EXPECT_FALSE(frame.Timer1()->isActive());
}

TEST(ToolTipFrame, TheCalloutIsDrawnWithItsArrowOnTop)
{
    QWidget owner;
    TToolTipFrame frame(&owner);
    frame.Callout()->resize(200, 64);
    // Grabs the callout without a window on screen. The first probe uses the image's width, as the
    // arrow is centred.
    const QImage image = frame.Callout()->grab().toImage();
    const QColor fill(0xff, 0xff, 0xe1);
    // Inside the arrow, in the body, and beside the arrow above the body.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 8).rgb(), fill.rgb());
    EXPECT_EQ(image.pixelColor(190, 56).rgb(), fill.rgb());
    // Beside the arrow the fill must be absent, which proves that the body starts below it.
    EXPECT_NE(image.pixelColor(10, 3).rgb(), fill.rgb());
}

TEST(ToolTipFrame, CreateWithPopupBoxFillsANewPopupBelowItsOwner)
{
    QWidget owner;
    owner.setGeometry(100, 100, 300, 200);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    // The frame is a child of the new popup and the popup a child of the owner, so deleting the
    // owner frees both.
    TToolTipFrame *frame = TToolTipFrame::CreateWithPopupBox(&owner);
    ASSERT_NE(frame->Popup(), nullptr);
    EXPECT_EQ(frame->Popup()->parentWidget(), &owner);
    EXPECT_EQ(frame->parentWidget(), frame->Popup());
    EXPECT_EQ(frame->Popup()->size(), frame->size());
    // The middle of the owner's lower edge, 300 / 2 and 200, in screen coordinates because the
    // popup is a window of its own.
    const QPoint ownerBottom = owner.mapToGlobal(QPoint(150, 200));
    EXPECT_EQ(frame->Popup()->pos(), ownerBottom - QPoint(frame->width() / 2, 0));
    // The popup is only prepared and placed; showing it is left to the caller.
    EXPECT_TRUE(frame->Popup()->isHidden());
}

} // namespace
