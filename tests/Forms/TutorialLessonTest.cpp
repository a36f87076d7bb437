// The first lesson as a new user meets it: the start page's lesson menu points the
// callout at the sample in the recent list, a click opens the sample, and the next
// slide stands at the Kanban cell it explains.

#include "ShellFixture.h"

#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/StarterFrame.h"
#include "Frames/frmTutorial.h"
#include "Kernel/zkProject.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTableView>

namespace {

class TutorialLessonTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTutorialFrame();
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        // The samples as the build installs them next to the program.
        const QString from = FixturePath(QStringLiteral("../../Resources/Examples/en"));
        const QString to = TSettings::ExamplesPath() + QStringLiteral("/en");
        QDir().mkpath(to);
        for (const char *name : {"Sales.xls", "Deals.qrd"})
            ASSERT_TRUE(QFile::copy(QDir(from).filePath(QLatin1String(name)), QDir(to).filePath(QLatin1String(name))));
        OpenWindow();
        Window->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*Window));
        Window->setWindowState(Qt::WindowNoState);
        Window->resize(1400, 900);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
        // The start-up step offers the lessons on the start page first.
        QTest::qWait(TMainForm::AfterCreateDelay + 150);
    }
    void TearDown() override
    {
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    TFrameTutorial *Tutorial() { return TutorialFrameOf(Window->Tutorial()); }
    static void Tick() { QTest::qWait(TFrameTutorial::TimerInterval + 50); }
};

TEST_F(TutorialLessonTest, TheFirstLessonPointsAtItsSampleAndOpensIt)
{
    TFrameTutorial *tutorial = Tutorial();
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(CurrentSlide, TSlide::sHighLightLessons);
    EXPECT_EQ(tutorial->ActiveTarget().Control, Window->findChild<QWidget *>(QStringLiteral("pbTutorials")));
    Window->findChild<QAction *>(QStringLiteral("miBasics"))->trigger();
    Tick();
    EXPECT_EQ(CurrentSlide, TSlide::s1Promo);
    ASSERT_TRUE(tutorial->isVisible());
    EXPECT_EQ(tutorial->HeaderText(), "Getting started. Analyze data in 7 minutes.");
    EXPECT_EQ(tutorial->FooterText(), "Slide 1 from 18.  Getting started");
    QListWidget *recent = Window->findChild<QListWidget *>(QStringLiteral("lstRecentDocs"));
    ASSERT_EQ(tutorial->ActiveTarget().Control, recent);
    const QRect list(recent->mapTo(Window.get(), QPoint(0, 0)), recent->size());
    EXPECT_EQ(tutorial->Highlight()->geometry(), list);
    const QImage image = Window->grab().toImage();
    image.save(TestImagePath("tutorial-callout.png"));
    // The dark callout body under its arrow, the list tinted by the highlight.
    const QPoint body = tutorial->geometry().topLeft() + QPoint(tutorial->width() / 2, 40);
    EXPECT_LT(qGray(image.pixel(body)), 90);
    EXPECT_TRUE(tutorial->CloseButton()->isVisible());

    // The user clicks the sample the callout points at.
    QListWidgetItem *sample = nullptr;
    for (int i = 0; i < recent->count() && !sample; ++i)
        if (recent->item(i)->text().contains(QStringLiteral("Deals.qrd")))
            sample = recent->item(i);
    ASSERT_NE(sample, nullptr);
    QTest::mouseClick(recent->viewport(), Qt::LeftButton, {}, recent->visualItemRect(sample).center());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->DocumentTabs().size() == 1; }, 20000));
    auto *frame = dynamic_cast<TFrameAnalyze *>(Window->FrameOf(Window->DocumentTabs().front()));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->DocumentName(), "Deals.qrd");
    EXPECT_EQ(CurrentSlide, TSlide::s1SeeSegmentHints);
    Tick();
    ASSERT_TRUE(tutorial->isVisible());
    EXPECT_EQ(tutorial->HeaderText(), "Kanban");
    QTableView *grid = frame->KanbanGrid();
    const QRect cell(
        grid->viewport()->mapTo(Window.get(), QPoint(grid->columnViewportPosition(2), grid->rowViewportPosition(1))),
        QSize(grid->columnWidth(2), grid->rowHeight(1)));
    EXPECT_EQ(tutorial->Highlight()->geometry(), cell);
    Window->grab().toImage().save(TestImagePath("tutorial-kanban.png"));

    // Its link asks the frame for the next slide: the last month in the period column.
    QTest::mouseClick(tutorial->OtherActionLink(), Qt::LeftButton);
    EXPECT_EQ(CurrentSlide, TSlide::s1LastMonth);
}

TEST_F(TutorialLessonTest, ANewUsersFirstDocumentRemindsOfTheLessonsOnTheStartTab)
{
    TFrameTutorial *tutorial = Tutorial();
    ASSERT_NE(tutorial, nullptr);
    Window->LoadDocument(TSettings::ExamplesPath() + QStringLiteral("/en/Sales.xls"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Window->DocumentTabs().size() == 1; }, 20000));
    Tick();
    EXPECT_EQ(CurrentSlide, TSlide::s6ForgotTutorial);
    EXPECT_EQ(MissedTutorsShownCount, 1);
    ASSERT_TRUE(tutorial->isVisible());
    EXPECT_EQ(tutorial->HeaderText(), "You missed tutorial!");
    QTabWidget *tabs = Window->AnalyzeTabs();
    const QRect tab = tabs->tabBar()->tabRect(tabs->indexOf(Window->StarterTab()));
    EXPECT_EQ(tutorial->Highlight()->geometry(), QRect(tabs->tabBar()->mapTo(Window.get(), tab.topLeft()), tab.size()));
}

} // namespace
