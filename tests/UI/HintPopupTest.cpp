// Rich hints: the view filled from a hint's JSON, the size it asks for, its link,
// and the popup that closes a while after the mouse left it.

#include "Controls/zkCustomHint.h"
#include "FakeUserInterface.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/frmPopupView.h"
#include "TestFiles.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The caption begins with a space, which the view must keep.
const char *const FullHint =
    R"({"Header":"Deals","HintText":"Every deal of the pipeline.","URL":{"Text":" Tell me more","Link":"https://help.example/deals"}})";

// One view takes all the rows in turn, so each hint also has to clear what the one before it left:
// "no URL" follows two hints with a link and must end without caption and address. A missing
// HintText likewise gives an empty text.
TEST(PopupView, SetJsonTextFillsTheViewFromTheHint)
{
    const struct
    {
        const char *name;
        const char *json;
        const char *suffix;
        const char *header;
        const char *hint;
        const char *caption;
        const char *link;
    } cases[] = {
        {"full", FullHint, "", "Deals", "Every deal of the pipeline.", " Tell me more", "https://help.example/deals"},
        {"suffix", FullHint, " (F1)", "Deals (F1)", "Every deal of the pipeline.", " Tell me more",
         "https://help.example/deals"},
        {"no URL", R"({"Header":"Deals","HintText":"Text"})", "", "Deals", "Text", "", ""},
        {"empty caption", R"({"Header":"H","URL":{"Text":"","Link":"https://help.example"}})", "", "H", "", "",
         "https://help.example"},
        // Not JSON: the texts of the full hint stay.
        {"invalid", R"({"Header":"Other")", "", "Deals", "Every deal of the pipeline.", " Tell me more",
         "https://help.example/deals"},
    };
    TPopupView view;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The row before leaves the header "H" and no hint text. The full hint is loaded again so
        // that there are texts for the invalid one to leave alone.
        if (QLatin1String(c.name) == QLatin1String("invalid"))
            view.SetJsonText(QString::fromUtf8(FullHint), QString());
        view.SetJsonText(QString::fromUtf8(c.json), QString::fromUtf8(c.suffix));
        EXPECT_EQ(view.Header(), QString::fromUtf8(c.header));
        EXPECT_EQ(view.HintText(), QString::fromUtf8(c.hint));
        EXPECT_EQ(view.LinkText(), QString::fromUtf8(c.caption));
        // Whether the link is shown depends on its caption and not on its address: the "empty
        // caption" row has an address but shows no link.
        EXPECT_EQ(view.IsLinkShown(), *c.caption != 0);
        EXPECT_EQ(view.Link(), QString::fromUtf8(c.link));
    }
}

TEST(PopupView, TextsAndTheLinkAreTranslated)
{
    QTemporaryDir dir;
    const QString words = WriteTestFile(dir.filePath(QStringLiteral("German.txt")),
                                        "[Translate Below]\nDeals=Geschäfte\nTell me more=Mehr erfahren\n"
                                        "https://help.example/deals=https://help.example/de/deals\n");
    // The translator is global, so the view picks it up without being handed it.
    CreateTranslator(words, QStringLiteral("English"))->SetLanguage(QStringLiteral("German"));
    TPopupView view;
    view.SetJsonText(QString::fromUtf8(FullHint), QStringLiteral(" (F1)"));
    // Freed before the checks, so the texts must have been translated while SetJsonText ran and
    // not when they are read. It also keeps German out of the tests that follow.
    FreeTranslator();
    // The header is looked up before the suffix is added; the word list knows "Deals" but not
    // "Deals (F1)".
    EXPECT_EQ(view.Header(), QString::fromUtf8("Geschäfte (F1)"));
    EXPECT_EQ(view.Link(), "https://help.example/de/deals");
}

TEST(PopupView, WidthIsTheNarrowOneUnlessTheTextIsTall)
{
    TPopupView view;
    view.SetJsonText(QStringLiteral(R"({"Header":"A header of thirty characters.","HintText":"Short."})"), QString());
    QSizeF narrow;
    ASSERT_TRUE(view.GetCalcSize(narrow));
    EXPECT_EQ(narrow.width(), 250);

    // Sixty words of eight letters and 59 spaces make 539 characters, too tall for the width of
    // 250, so the view goes to 400.
    const QString longText = QStringList(60, QStringLiteral("pipeline")).join(QLatin1Char(' '));
    view.SetJsonText(QStringLiteral(R"({"Header":"H","HintText":"%1","URL":{"Text":"More","Link":"x"}})").arg(longText),
                     QString());
    QSizeF wide;
    ASSERT_TRUE(view.GetCalcSize(wide));
    EXPECT_EQ(wide.width(), 400);
    EXPECT_GT(wide.height(), narrow.height());

    // The link line adds its height; without it the hint text is the last line.
    view.SetJsonText(QStringLiteral(R"({"Header":"H","HintText":"%1"})").arg(longText), QString());
    QSizeF noLink;
    ASSERT_TRUE(view.GetCalcSize(noLink));
    EXPECT_EQ(noLink.width(), 400);
    // Both hints are measured at the same width with the same text, so the heights differ by the
    // link line and the spacing above it, nothing else.
    EXPECT_EQ(wide.height() - noLink.height(), TPopupView::Spacing + QFontMetrics(view.LinkControl()->font()).height());
}

TEST(PopupView, TheLinkOpensThroughTheUrlService)
{
    // The view is not given this object, yet the address of a clicked link ends up in it, so it
    // has to exist before the click.
    FakeUserInterface ui;
    TPopupView view;
    view.SetJsonText(QString::fromUtf8(FullHint), QString());
    view.resize(300, 120);
    view.show();
    QTest::mouseClick(view.LinkControl(), Qt::LeftButton);
    EXPECT_EQ(ui.Texts("url"), QStringList{"https://help.example/deals"});
    // This hint has a caption but no address. Clicking it must add nothing, so the count stays at
    // the one address from before.
    view.SetJsonText(QStringLiteral(R"({"Header":"H","URL":{"Text":"More"}})"), QString());
    view.txtURL1Click();
    EXPECT_EQ(ui.Texts("url").size(), 1);
}

// Each test starts with an open popup whose hide delay is short enough to wait out.
class HintPopupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FPopup.SetHideDelay(20);
        Open();
    }
    // Opening takes a request and then a step: ShowStep opens the popup only while a show is
    // pending. Tests call this again after the popup has closed. The ASSERT ends this method, not
    // the test that called it.
    void Open()
    {
        FPopup.SetNeedShow(true);
        FPopup.ShowStep();
        ASSERT_TRUE(FPopup.IsOpen());
    }
    // Longer than the hide delay.
    static void WaitPastDelay() { QTest::qWait(80); }

    // The popup owns its view; the tests reach it through Frame().
    TCustomHint FPopup{std::make_unique<TPopupView>()};
};

TEST_F(HintPopupTest, OpensSizedByItsViewWithoutFocus)
{
    EXPECT_TRUE(FPopup.NeedHide());
    // Without a frame and without taking the focus, the popup leaves the keyboard with the window
    // the user is working in.
    EXPECT_TRUE(FPopup.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(FPopup.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(FPopup.testAttribute(Qt::WA_ShowWithoutActivating));
    QSizeF size;
    ASSERT_TRUE(FPopup.Frame()->GetCalcSize(size));
    EXPECT_EQ(FPopup.size(), size.toSize());
    // No pending show: a closed popup stays closed.
    FPopup.hide();
    FPopup.SetNeedShow(false);
    FPopup.ShowStep();
    EXPECT_FALSE(FPopup.IsOpen());
}

TEST_F(HintPopupTest, LeavingClosesItAfterTheDelay)
{
    // Leaving only starts the delay, so the popup must still be open on the next line.
    FPopup.MouseLeave(nullptr);
    EXPECT_TRUE(FPopup.IsOpen());
    // Polls for up to a second instead of sleeping for a fixed time, so a slow machine does not
    // fail the test.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !FPopup.IsOpen(); }, 1000));

    // An empty application hint closes it too.
    Open();
    FPopup.ApplicationHintHandler(QString());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !FPopup.IsOpen(); }, 1000));
}

TEST_F(HintPopupTest, TheLinkKeepsItOpen)
{
    // Leaving the popup, then entering its link before the delay is over.
    FPopup.MouseLeave(nullptr);
    QEvent enter(QEvent::Enter);
    // sendEvent delivers at once and needs no real mouse. Entering the link clears NeedHide, which
    // calls off the close that the leave above had started.
    QApplication::sendEvent(FPopup.Frame()->LinkControl(), &enter);
    EXPECT_FALSE(FPopup.NeedHide());
    WaitPastDelay();
    EXPECT_TRUE(FPopup.IsOpen());
    // Onto the link straight away: nothing to close.
    FPopup.MouseLeave(FPopup.Frame()->LinkControl());
    WaitPastDelay();
    EXPECT_TRUE(FPopup.IsOpen());
    FPopup.MouseLeave(nullptr);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !FPopup.IsOpen(); }, 1000));
}

// The native tooltip gets the short part; the popup hears the whole hint of the control
// under the mouse, also through a parent.
TEST_F(HintPopupTest, RichHintsStayApartFromTheTooltip)
{
    // The bar parts the short hint from the long one. A hint without a bar serves as both, as
    // "plain" shows.
    const QString hint = QStringLiteral("Open a file|") + QString::fromUtf8(FullHint);
    QWidget panel;
    auto *button = new QPushButton(QStringLiteral("Open"), &panel);
    auto *inner = new QLabel(QStringLiteral("icon"), button);
    SetControlHint(button, hint);
    EXPECT_EQ(button->toolTip(), "Open a file");
    EXPECT_EQ(ControlHint(button), hint);
    EXPECT_EQ(HintLongPart(hint), QString::fromUtf8(FullHint));
    EXPECT_EQ(HintLongPart(QStringLiteral("plain")), "plain");
    EXPECT_EQ(HintShortPart(QStringLiteral("plain")), "plain");

    QEvent enter(QEvent::Enter);
    // The label has no hint of its own, so the one that is heard must come from the button around
    // it.
    QApplication::sendEvent(inner, &enter);
    EXPECT_EQ(FPopup.LastHint(), hint);
    // The hint is heard; showing it is left to the dialogs' own views.
    EXPECT_TRUE(FPopup.IsOpen());
    QEvent leave(QEvent::Leave);
    // Leaving the control empties the last hint and also starts the delay that closes the popup.
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(FPopup.LastHint(), QString());
    EXPECT_TRUE(QTest::qWaitFor([this] { return !FPopup.IsOpen(); }, 1000));
}

} // namespace
