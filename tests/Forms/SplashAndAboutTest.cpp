/*
 * Checks the startup splash, the about box and the wait cursor of the data module. The splash
 * tests build the form directly, and the first counts how often its startup steps run. The about
 * tests use the shell fixture and read clipboard texts and opened pages from its scripted user
 * interface. Triggering the about command blocks until the box closes, so the closing action is
 * queued beforehand.
 */
#include "ShellFixture.h"

#include "Controls/zkTranslateWidgets.h"
#include "Forms/fAbout.h"
#include "Forms/fmSplash.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Frames/zkShellConfig.h"

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

TEST(Splash, StartsOnceAfterItsFirstPaintAndReportsThreeSteps)
{
    int dataModules = 0;
    int mainForms = 0;
    QWidget mainForm;
    QList<int> progress;
    // The lambdas below hold both pointers by reference, and the pointers are set only after the
    // splash is built. The steps may therefore not run from the constructor.
    TfmSplash *splash = nullptr;
    QTimer *timer = nullptr;
    const auto repaint = [&] {
        // A repaint while the step runs keeps the timer off.
        splash->repaint();
        EXPECT_FALSE(timer->isActive());
    };
    auto owned = std::make_unique<TfmSplash>(TStartupSteps{[&] {
                                                               ++dataModules;
                                                               repaint();
                                                           },
                                                           [&]() -> QWidget * {
                                                               ++mainForms;
                                                               repaint();
                                                               return &mainForm;
                                                           }});
    splash = owned.get();
    timer = splash->findChild<QTimer *>(QStringLiteral("Timer1"));
    auto *bar = splash->findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    // Connected before the splash is shown, so no step is missed. The signal comes only when the
    // value changes, so the list has one entry for each step and none for the starting value.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int AValue) { progress << AValue; });
    EXPECT_EQ(splash->size(), QSize(500, 250));
    EXPECT_FALSE(timer->isActive());

    splash->show();
    // Paints at once instead of waiting for the event loop. This first paint is what starts the
    // timer, which was still idle after construction.
    splash->repaint();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    // Longer than the interval of 500 ms, so the startup steps run inside this wait.
    QTest::qWait(700);
    // A paint after startup must not start the timer again. If it did, the 600 ms below would let
    // it fire, and the two counters would read 2.
    splash->repaint();
    QTest::qWait(600);

    EXPECT_TRUE(splash->Initialized());
    EXPECT_EQ(dataModules, 1);
    EXPECT_EQ(mainForms, 1);
    EXPECT_EQ(progress, QList<int>({33, 66, 100}));
    EXPECT_TRUE(mainForm.isVisible());
    EXPECT_FALSE(splash->isVisible());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Talvex"));
}

TEST(Splash, TheVersionLabelKeepsItsTranslatedDesignTextAsPrefix)
{
    {
        TfmSplash splash({});
        EXPECT_EQ(splash.findChild<QLabel *>(QStringLiteral("txVersion"))->text(),
                  QStringLiteral("ver. ") + AppVersionText());
        EXPECT_EQ(splash.findChild<QLabel *>(QStringLiteral("Text2"))->text(), QStringLiteral("Talvex"));
    }
    RegisterWidgetTranslator();
    QTemporaryDir dir;
    // Lines below the marker have the form source=translation. "ver." becomes "Vers.", and the
    // version number follows it unchanged.
    const QString file =
        WriteTestFile(dir.filePath("German.txt"), "[Translate Below]\nver.=Vers.\nLoading...=Laden...\n");
    // The language is set before the second splash is built, since that splash is expected to come
    // up already translated.
    CreateTranslator(file, QStringLiteral("English"))->SetLanguage(QStringLiteral("German"));
    {
        TfmSplash splash({});
        EXPECT_EQ(splash.findChild<QLabel *>(QStringLiteral("txVersion"))->text(),
                  QStringLiteral("Vers. ") + AppVersionText());
        EXPECT_EQ(splash.findChild<QLabel *>(QStringLiteral("Text1"))->text(), QStringLiteral("Laden..."));
    }
    // Released so that the German texts do not carry over into later tests.
    FreeTranslator();
}

using AboutTest = ShellFixture;

TEST_F(AboutTest, OneInstanceShownAgainAndClosedByEitherButtonOrEscape)
{
    TMainForm &window = OpenWindow();
    const auto run = [&](const std::function<void(TfmAbout *)> &ACloser) {
        // The queued lambda refers to ACloser and window by reference. That holds because
        // trigger() below does not return before the box is closed, so the lambda has run while
        // both are still alive.
        QTimer::singleShot(50, [&] {
            auto *about = window.AboutBox();
            ASSERT_NE(about, nullptr);
            EXPECT_TRUE(about->isVisible());
            ACloser(about);
        });
        window.Action(QStringLiteral("acAbout"))->trigger();
        EXPECT_FALSE(window.AboutBox()->isVisible());
    };
    run([](TfmAbout *AAbout) { AAbout->findChild<QPushButton *>(QStringLiteral("Button1"))->click(); });
    // Taken after the first closing. The same pointer must still be the window's box after two
    // more openings, so closing has to hide the box and not delete it.
    TfmAbout *first = window.AboutBox();
    run([](TfmAbout *AAbout) { AAbout->findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click(); });
    run([](TfmAbout *AAbout) { QTest::keyClick(AAbout, Qt::Key_Escape); });
    EXPECT_EQ(window.AboutBox(), first);
    EXPECT_EQ(first->size(), QSize(650, 500));
    EXPECT_EQ(first->windowTitle(), QStringLiteral("About Talvex"));
    EXPECT_EQ(first->findChild<QLabel *>(QStringLiteral("lbName"))->text(), QStringLiteral("Talvex"));
}

TEST_F(AboutTest, CopiesTheShownVersionAndTheMailAddress)
{
    OpenWindow();
    TfmAbout about;
    about.findChild<QMenu *>(QStringLiteral("pmVersionInfo"))
        ->findChild<QAction *>(QStringLiteral("miCopyVersionInfo"))
        ->trigger();
    about.findChild<QMenu *>(QStringLiteral("pmEmail"))->findChild<QAction *>(QStringLiteral("miCopyEmail"))->trigger();
    // Both copies go through the user interface and are listed in the order of the calls, the
    // version first and the mail address second.
    EXPECT_EQ(
        Ui.Texts("clipboard"),
        QStringList({about.findChild<QLabel *>(QStringLiteral("lbVersionInfo"))->text(), TfmAbout::DevelopersMail()}));
    EXPECT_EQ(Ui.Texts("clipboard").first(), AppVersionText());
}

TEST_F(AboutTest, TheVersionLinkOpensTheRussianPageForTheRussianFamily)
{
    struct TCase
    {
        const char *Language;
        bool Russian;
    };
    for (const TCase c : {TCase{"Ukrainian", true}, TCase{"Russian", true}, TCase{"English", false}}) {
        SCOPED_TRACE(c.Language);
        // The file is written before the settings are created, and the settings are finalized at
        // the end of each round, so the next round reads its own language.
        WriteTestFile(IniPath(), QByteArray("[Common]\nLanguage=") + c.Language + "\n");
        InitializeSettings();
        // Without this the page opened in an earlier round would still be listed, and the
        // comparison with a single entry would fail.
        Ui.Calls.clear();
        TfmAbout about;
        about.lbVersionInfoClick();
        const TShellConfig config = TShellConfig::Read();
        EXPECT_EQ(Ui.Texts("url"), QStringList({c.Russian ? config.WhatsNewPageRu : config.WhatsNewPage}));
        FinalizeSettings();
    }
}

TEST(DataModule, TwoWaitCursorCallsMakeOneSaver)
{
    struct TCountingCursor final : ICursorService
    {
        int Sets = 0;
        TCursor Current = Qt::ArrowCursor;
        TCursor Cursor() const override { return Current; }
        void SetCursor(TCursor ACursor) override
        {
            ++Sets;
            Current = ACursor;
        }
    } cursor;
    // Registered for this test only. The cursor is declared first, so it outlives the registration
    // that points to it.
    TScopedService registered(CursorServiceSlot(), &cursor);
    TdmMain::CursorWait();
    // This call finds the wait cursor already set and must leave it alone. A second saver would
    // remember the wait cursor as the one to restore.
    TdmMain::CursorWait();
    EXPECT_EQ(cursor.Sets, 1);
    EXPECT_EQ(cursor.Current, Qt::WaitCursor);
    // One release ends the wait even after two calls, so the calls are not counted in pairs.
    TdmMain::ReleaseCursorWait();
    EXPECT_EQ(cursor.Current, Qt::ArrowCursor);
}

} // namespace
