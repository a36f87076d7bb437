// The hint callouts: where a registered control's callout goes, when it shows and
// goes, and the single delayed callout.

#include "TestFiles.h"

#include "Frames/frmHintText.h"
#include "Frames/frmTxtHint.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// One row of the table for HintCorner. Side names the edge of the callout that carries the arrow,
// so Top puts the callout below the control. For both offsets 0 means the middle, a positive value
// counts from the start and a negative one from the end.
struct CornerCase
{
    const char *Title;
    TCalloutPosition Side;
    double ClpOfs;
    double CtrlOfs;
    // The expected top left corner of the callout, in the same coordinates as the control's
    // rectangle. It can be negative, as the calculation does not keep the callout inside a window.
    QPointF Corner;
};

class HintCorner : public ::testing::TestWithParam<CornerCase>
{};

// A control at (100, 50), 80 x 24; a callout of 200 x 60, 4 away.
TEST_P(HintCorner, TheArrowPointsAtTheAnchor)
{
    const CornerCase c = GetParam();
    THintElement e;
    e.FCltPos = c.Side;
    e.FCltOfs = c.ClpOfs;
    e.FctrlOfs = c.CtrlOfs;
    e.FctrlDist = 4;
    const QRectF control(100, 50, 80, 24);
    const QSizeF callout(200, 60);
    const QPointF corner = HintCalloutCorner(e, control, callout);
    EXPECT_EQ(corner, c.Corner);

    // The arrow's centre, as the panel draws it, lies on the anchor.
    const bool across = c.Side == TCalloutPosition::Top || c.Side == TCalloutPosition::Bottom;
    // The arrow moves along one axis: the widths count for Top and Bottom, the heights for Left
    // and Right.
    const double side = across ? callout.width() : callout.height();
    // CalloutArrowStart counts from the callout's own corner. For BelowNearTheEnd the centre is
    // 144.5 + 15 + 10.5 = 170, and the anchor is 100 + 80 - 10 = 170.
    const double arrow = (across ? corner.x() : corner.y()) +
        CalloutArrowStart(side, c.ClpOfs, TCalloutPanel::DefaultArrowWidth) + TCalloutPanel::DefaultArrowWidth / 2.0;
    const double extent = across ? control.width() : control.height();
    const double anchor = (across ? control.left() : control.top()) +
        (c.CtrlOfs == 0      ? extent / 2
             : c.CtrlOfs > 0 ? c.CtrlOfs
                             : extent + c.CtrlOfs);
    EXPECT_DOUBLE_EQ(arrow, anchor);
}

// Worked for Above: the anchor is 100 + 5 = 105, less 12 and half the arrow, 10.5, which gives x =
// 82.5; y is 50 - 60 - 4 = -14. An offset of -30 starts the arrow at 200 - 30 = 170, so with the
// anchor at 120 x is 120 - 170 - 10.5 = -60.5.
INSTANTIATE_TEST_SUITE_P(
    Sides, HintCorner,
    ::testing::Values(CornerCase{"BelowCentred", TCalloutPosition::Top, 0, 0, {40, 78}},
                      // 15 from the callout's start, 10 before the control's end.
                      CornerCase{"BelowNearTheEnd", TCalloutPosition::Top, 15, -10, {144.5, 78}},
                      CornerCase{"BelowFromTheCalloutsEnd", TCalloutPosition::Top, -30, 20, {-60.5, 78}},
                      CornerCase{"RightOfTheControl", TCalloutPosition::Left, 0, 0, {184, 32}},
                      CornerCase{"Above", TCalloutPosition::Bottom, 12, 5, {82.5, -14}},
                      CornerCase{"LeftOfTheControl", TCalloutPosition::Right, 10, 8, {-104, 37.5}}),
    [](const auto &AInfo) { return std::string(AInfo.param.Title); });

// The result counts from the control's start, without the control's own position: 44.5 for the
// first pair, and -60 for the centred one, where the longer callout begins before the control.
TEST(HintAlong, MeasuresTheAnchorFromEitherEnd)
{
    THintElement e;
    e.FctrlOfs = -10;
    e.FCltOfs = 15;
    // Anchor 70 on an 80 long side; the arrow's start 15 into the callout.
    EXPECT_DOUBLE_EQ(HintAlong(e, 200, 80), 70 - 15 - 10.5);
    e.FctrlOfs = 0;
    e.FCltOfs = 0;
    EXPECT_DOUBLE_EQ(HintAlong(e, 200, 80), 40 - 100);
}

// The hint is tried on a dialog that is really shown. Its geometry is in the dialog's coordinates,
// so it compares directly with that of the field and the button.
class HintDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dialog.resize(500, 300);
        Field = new QLineEdit(&Dialog);
        Field->setObjectName(QStringLiteral("edPortal"));
        Field->setGeometry(40, 40, 220, 26);
        Button = new QPushButton(QStringLiteral("Connect"), &Dialog);
        Button->setGeometry(300, 40, 120, 30);
        // Counts the clicks that arrive, to tell whether the hint lets them through to the button.
        QObject::connect(Button, &QPushButton::clicked, [this] { ++Clicks; });
        Hint = new TfrmTxtHint(&Dialog);
        Dialog.show();
        // A child widget counts as visible only while its window is shown, so no test starts
        // before the dialog is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
    }

    // Sends the event straight to the control without moving the pointer. It has been handled when
    // sendEvent returns, so a test can check the armed state right after the call.
    static void Enter(QWidget *AControl)
    {
        const QPointF at(5, 5);
        QEnterEvent enter(at, AControl->mapTo(AControl->window(), at), AControl->mapToGlobal(at));
        QApplication::sendEvent(AControl, &enter);
    }
    static void Leave(QWidget *AControl)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(AControl, &leave);
    }

    QDialog Dialog;
    QLineEdit *Field = nullptr;
    QPushButton *Button = nullptr;
    TfrmTxtHint *Hint = nullptr;
    int Clicks = 0;
};

TEST_F(HintDialog, ARegisteredButtonShowsItsCalloutAfterTheDelayAndStillClicks)
{
    Hint->RegHint(Button, QStringLiteral("Opens the sign-in page of your portal."), TCalloutPosition::Top, 0, 0, 4,
                  220);
    Enter(Button);
    EXPECT_TRUE(Hint->IsArmed());
    EXPECT_FALSE(Hint->isVisible());
    QTest::qWait(150);
    ASSERT_TRUE(Hint->isVisible());
    EXPECT_EQ(Hint->HintLabel()->text(), "Opens the sign-in page of your portal.");
    // Centred under the button, 4 below it, as wide as registered.
    EXPECT_EQ(Hint->geometry().top(), Button->geometry().bottom() + 1 + 4);
    EXPECT_EQ(Hint->geometry().left(), 300 + 60 - 110);
    EXPECT_EQ(Hint->width(), 220);
    // The height follows the text, wrapped to what the side margins leave of the 220, plus 20.
    EXPECT_EQ(Hint->height(),
              Hint->HintLabel()->heightForWidth(220 - Hint->Callout()->contentsMargins().left() -
                                                Hint->Callout()->contentsMargins().right()) +
                  20);

    // The click must do both: reach the button, and end the callout so that it forgets its
    // control.
    QTest::mouseClick(Button, Qt::LeftButton);
    EXPECT_EQ(Clicks, 1);
    EXPECT_FALSE(Hint->isVisible());
    EXPECT_EQ(Hint->Control(), nullptr);
}

TEST_F(HintDialog, LeavingBeforeTheDelayShowsNothing)
{
    Hint->RegHint(Button, QStringLiteral("Connect"), TCalloutPosition::Top, 0, 0, 4, 200);
    Enter(Button);
    Leave(Button);
    // As long as the wait that brings the callout up in the test before, so a delay left running
    // would show here.
    QTest::qWait(150);
    EXPECT_FALSE(Hint->isVisible());
    EXPECT_FALSE(Hint->IsArmed());
}

TEST_F(HintDialog, TheCalloutGoesToTheControlEnteredLast)
{
    Hint->RegHint(Button, QStringLiteral("Button"), TCalloutPosition::Top, 0, 0, 4, 200);
    Hint->RegHint(Field, QStringLiteral("Field"), TCalloutPosition::Left, 0, 0, 6, 200);
    Enter(Button);
    QTest::qWait(40);
    // No Leave comes between the two entries; the field must still take over the text, the side
    // and the distance.
    Enter(Field);
    QTest::qWait(80);
    ASSERT_TRUE(Hint->isVisible());
    EXPECT_EQ(Hint->Control(), Field);
    EXPECT_EQ(Hint->HintLabel()->text(), "Field");
    EXPECT_EQ(Hint->Callout()->CalloutPosition(), TCalloutPosition::Left);
    EXPECT_EQ(Hint->geometry().left(), Field->geometry().right() + 1 + 6);
}

TEST_F(HintDialog, AnEmptyTextTakesTheControlsToolTipWhichNoLongerShows)
{
    // An unregistered control still shows its tool tip.
    Button->setToolTip(QStringLiteral("Connect now"));
    QHelpEvent own(QEvent::ToolTip, QPoint(5, 5), Button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Button, &own);
    EXPECT_TRUE(QToolTip::isVisible());
    QToolTip::hideText();
    // hideText does not close the tip at once. A tip still open from the button would spoil the
    // check on the field below.
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));

    Field->setToolTip(QStringLiteral("The address of your portal, without https://"));
    // The tool tip is set before this call, as the registered text is checked straight after it.
    Hint->RegHint(Field, QString(), TCalloutPosition::Top, 20, 30, 3, 260);
    ASSERT_NE(Hint->ElementOf(Field), nullptr);
    EXPECT_EQ(Hint->ElementOf(Field)->FText, "The address of your portal, without https://");
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), Field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Field, &tip);
    EXPECT_FALSE(QToolTip::isVisible());

    Enter(Field);
    QTest::qWait(150);
    ASSERT_TRUE(Hint->isVisible());
    // The grab includes the dialog's child widgets, so the hint's geometry can be used as pixel
    // positions in the image.
    const QImage image = Dialog.grab().toImage();
    image.save(TestImagePath("hint-callout.png"));
    // The callout's light body lies under the field, its arrow 20 into it.
    const QPoint below = Hint->geometry().topLeft() + QPoint(40, 30);
    EXPECT_GT(qGray(image.pixel(below)), 200);
    // The exact place is 40 + 30 - 20 - 10.5 = 39.5; the widget sits on the whole pixel 40.
    EXPECT_EQ(Hint->geometry().left(), 40 + 30 - 20 - 10);
}

TEST(HintText, HiddenWithinTheDelayItNeverShows)
{
    QWidget owner;
    owner.resize(400, 300);
    // Declared after its owner, so it is destroyed before it.
    TfrmHintText hint(&owner);
    hint.SetText(QStringLiteral("Sum: 1 200"));
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    hint.Show();
    QTest::qWait(40);
    EXPECT_FALSE(hint.isVisible());
    // Hidden while the delay still runs: the wait that follows would reveal a callout that came up
    // late.
    hint.Hide();
    QTest::qWait(150);
    EXPECT_FALSE(hint.isVisible());
    EXPECT_FALSE(hint.IsPending());

    // The same object must work again after a cancelled delay, this time left alone until it
    // shows.
    hint.Show();
    QTest::qWait(150);
    EXPECT_TRUE(hint.isVisible());
    EXPECT_EQ(hint.Text(), "Sum: 1 200");
    hint.Hide();
    EXPECT_FALSE(hint.isVisible());
}

} // namespace
