// The tutorial callout in a window, offscreen: it shows on the next tick, follows
// and hides with its target, closes, drags, and points at grid rows and tabs; and
// the analysis frame's requests.

#include "FrameFixture.h"

#include "Documents/zkDocumentKinds.h"
#include "Frames/frmTutorial.h"
#include "TestFiles.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Checks the tutorial callout from two sides. Tests on this fixture drive a real TFrameTutorial in
// a shown window, while the FrameRequests tests, all but the last, let an analysis frame send its
// requests to a recorder. A request is accepted only when it continues or starts a lesson, so
// tests first set the shared CurrentSlide to the step before the one they ask for, then wait a
// tick for the callout to be placed. CurrentSlide and DrillCutShown outlive a test, so both
// fixtures put them back before and after each one.
class TutorialWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        DrillCutShown = 0;
        Window.resize(1000, 700);
        Button = new QPushButton(QStringLiteral("Compare"), &Window);
        Button->setObjectName(QStringLiteral("pbComparePeriods"));
        Button->setGeometry(420, 60, 120, 40);
        Tutorial = std::make_unique<TFrameTutorial>(&Window);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }
    void TearDown() override
    {
        // The callout goes while the window and the button it points at still exist.
        Tutorial.reset();
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        DrillCutShown = 0;
    }

    // The callout is shown, moved and hidden by a timer, so a check has to wait one full interval;
    // the extra 40 ms leave room for a late tick.
    static void Tick() { QTest::qWait(TFrameTutorial::TimerInterval + 40); }

    QWidget Window;
    QPushButton *Button = nullptr;
    std::unique_ptr<TFrameTutorial> Tutorial;
};

TEST_F(TutorialWindow, ARequestShowsOnTheNextTickFollowsItsTargetAndCloses)
{
    CurrentSlide = TSlide::s1Promo;
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, Button));
    // Accepting a request only starts the timer; placing and showing wait for the first tick.
    EXPECT_FALSE(Tutorial->isVisible());
    Tick();
    ASSERT_TRUE(Tutorial->isVisible());
    EXPECT_EQ(Tutorial->HeaderText(), "Kanban");
    EXPECT_EQ(Tutorial->FooterText(), "Slide 2 from 18.  Getting started");
    EXPECT_TRUE(Tutorial->IsOtherActionShown());
    EXPECT_EQ(Tutorial->OtherActionText(), "Next slide");
    // Below the button and centred on it, 380 wide; the highlight covers the button.
    EXPECT_EQ(Tutorial->geometry().top(), Button->geometry().bottom() + 1);
    // The button's middle is 420 + 120 / 2 = 480; half of the 380 width is taken off, which gives
    // 290.
    EXPECT_EQ(Tutorial->x(), 480 - 190);
    EXPECT_EQ(Tutorial->width(), 380);
    // Only a lower bound, because the height of the text depends on the fonts of the machine.
    EXPECT_GE(Tutorial->height(), 140);
    EXPECT_TRUE(Tutorial->Highlight()->isVisible());
    EXPECT_EQ(Tutorial->Highlight()->geometry(), Button->geometry());

    // Hiding the target hides the callout; showing it brings it back.
    Button->hide();
    Tick();
    EXPECT_FALSE(Tutorial->isVisible());
    EXPECT_FALSE(Tutorial->Highlight()->isVisible());
    Button->show();
    // No new request is made: the timer has to keep running while the callout is hidden, or it
    // could not notice that the target is back.
    Tick();
    EXPECT_TRUE(Tutorial->isVisible());

    // The window gets narrower: the callout keeps inside it.
    Button->move(860, 60);
    Tick();
    EXPECT_LE(Tutorial->geometry().right() + 1, Window.width());
    // Centred on the button's new middle, 920, the callout would reach 1110 in a window 1000 wide.
    // It is aligned with the button's right edge instead, so both end at 979 and the callout
    // starts at 600.
    EXPECT_EQ(Tutorial->geometry().right(), Button->geometry().right());
    // This is 309.5 from the callout's left. A span of 21 from there has its middle at 320, and
    // 600 + 320 = 920 is the button's middle.
    EXPECT_EQ(Tutorial->Callout()->CalloutOffset(), 380 - (120 + 21) / 2.0);

    QTest::mouseClick(Tutorial->CloseButton(), Qt::LeftButton);
    EXPECT_FALSE(Tutorial->isVisible());
    EXPECT_FALSE(Tutorial->IsTimerActive());
    // Accepting the request had moved CurrentSlide on to s1SeeSegmentHints. Closing sets it back
    // to the lesson's first slide, which is why the same request is accepted again below.
    EXPECT_EQ(CurrentSlide, TSlide::s1Promo);
    // Closed, the lesson goes on from its first slide.
    EXPECT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, Button));
}

TEST_F(TutorialWindow, TheLinkAsksForTheNextSlideAndASlideWithoutOneShowsNone)
{
    int clicks = 0;
    Tutorial->SetOnOtherClick([&] { ++clicks; });
    CurrentSlide = TSlide::s1Promo;
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, Button));
    Tick();
    ASSERT_TRUE(Tutorial->OtherActionLink()->isVisible());
    const int withLink = Tutorial->ContentHeightForWidth(380);
    QTest::mouseClick(Tutorial->OtherActionLink(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // s1LastMonth comes directly after s1SeeSegmentHints, so it is accepted without setting
    // CurrentSlide by hand.
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1LastMonth, Button));
    Tick();
    EXPECT_FALSE(Tutorial->IsOtherActionShown());
    EXPECT_GE(Tutorial->height(), 100);
    // The same texts without the link need less room.
    const int without = Tutorial->ContentHeightForWidth(380);
    // The height is worked out from what is visible now, so showing the link by hand isolates its
    // share: the texts and the width stay the same.
    Tutorial->OtherActionLink()->show();
    EXPECT_GT(Tutorial->ContentHeightForWidth(380), without);
    Tutorial->OtherActionLink()->hide();
    EXPECT_GT(withLink, without);
}

TEST_F(TutorialWindow, DraggingKeepsTheCalloutWhereTheUserLeavesIt)
{
    CurrentSlide = TSlide::s1Promo;
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, Button));
    Tick();
    const QPoint start = Tutorial->pos();
    QWidget *description = Tutorial->findChild<QLabel *>(QStringLiteral("txtDescription"));
    // The press lands on the description label, not on the callout itself, so dragging has to work
    // through this child widget too.
    QTest::mousePress(description, Qt::LeftButton, {}, QPoint(10, 5));
    // In a move event Qt reports the held button in the buttons argument, while the button
    // argument is NoButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 45), description->mapToGlobal(QPointF(70, 45)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(description, &move);
    QTest::mouseRelease(description, Qt::LeftButton, {}, QPoint(70, 45));
    // From (10, 5) to (70, 45) the pointer went 60 right and 40 down, and the callout goes by the
    // same amount.
    EXPECT_EQ(Tutorial->pos(), start + QPoint(60, 40));
    // With the timer still running, the next tick would put the callout back below the button.
    EXPECT_FALSE(Tutorial->IsTimerActive());
    Tick();
    EXPECT_EQ(Tutorial->pos(), start + QPoint(60, 40));
    // The next slide follows its target again.
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1LastMonth, Button));
    EXPECT_TRUE(Tutorial->IsTimerActive());
}

TEST_F(TutorialWindow, AFreedTargetIsForgotten)
{
    CurrentSlide = TSlide::s1Promo;
    auto *doomed = new QPushButton(QStringLiteral("Soon gone"), &Window);
    doomed->setGeometry(100, 300, 100, 30);
    doomed->show();
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, doomed));
    Tick();
    ASSERT_TRUE(Tutorial->isVisible());
    delete doomed;
    // Checked with no tick in between: the callout reacts to the destruction of its target, not to
    // the next timer pass.
    EXPECT_FALSE(Tutorial->isVisible());
    EXPECT_FALSE(Tutorial->IsTimerActive());
    // A pointer kept here would be used by a later tick after the button is gone.
    EXPECT_EQ(Tutorial->ActiveTarget().Control, nullptr);
    Tick();
    EXPECT_FALSE(Tutorial->isVisible());
}

TEST_F(TutorialWindow, DisabledTutorialsShowNothing)
{
    Tutorial->SetIsShowTutorial(false);
    CurrentSlide = TSlide::s1Promo;
    EXPECT_FALSE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, Button));
    // A refusal must not use up the slide. Were CurrentSlide moved on, this step would be out of
    // order once tutorials are on again.
    EXPECT_EQ(CurrentSlide, TSlide::s1Promo);
    Tick();
    EXPECT_FALSE(Tutorial->isVisible());
}

TEST_F(TutorialWindow, AGridRowIsHighlightedAndTheCalloutStandsBelowIt)
{
    auto *grid = new QTableWidget(20, 4, &Window);
    grid->setGeometry(20, 150, 900, 500);
    // A fixed row height makes the bands predictable: row 2 starts at 2 * 30 = 60 and ends at 90.
    grid->verticalHeader()->setDefaultSectionSize(30);
    grid->show();
    QTest::qWait(20);
    CurrentSlide = TSlide::s1Promo;
    const QRectF band = GridRowBand(grid, 2);
    EXPECT_EQ(band.top(), 60);
    EXPECT_EQ(band.height(), 30);
    // The offset counts from the top of the rows, not from the band: 90 + 5 = 95 puts the callout
    // 5 below row 2.
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s1SeeSegmentHints, TTutorialTarget::GridColumn(grid, 1), band,
                                      band.bottom() + 5));
    Tick();
    ASSERT_TRUE(Tutorial->isVisible());
    const QRect cell(grid->columnViewportPosition(1), grid->rowViewportPosition(2), grid->columnWidth(1),
                     grid->rowHeight(2));
    // Highlight and callout are placed in window coordinates, so the cell's place in the viewport
    // has to be mapped first.
    const QRect cellInWindow(grid->viewport()->mapTo(&Window, cell.topLeft()), cell.size());
    EXPECT_EQ(Tutorial->Highlight()->geometry(), cellInWindow);
    // QRect::bottom() is the last row inside the cell, hence the 1; the 5 is the gap asked for in
    // the offset.
    EXPECT_EQ(Tutorial->geometry().top(), cellInWindow.bottom() + 1 + 5);
    // A refused request of another row leaves the shown band.
    EXPECT_FALSE(Tutorial->TryTutorial(TSlide::sCommonSeeSegmentHints, TTutorialTarget::GridColumn(grid, 1),
                                       GridRowBand(grid, 6), 0));
    // The new band may be stored only after the slide is accepted; otherwise the shown callout
    // would jump to row 6 at the next tick.
    EXPECT_EQ(Tutorial->TargetRect(), band);
    Tick();
    EXPECT_EQ(Tutorial->Highlight()->geometry(), cellInWindow);

    // A column scrolled out of sight hides the callout.
    grid->setColumnHidden(1, true);
    Tick();
    EXPECT_FALSE(Tutorial->isVisible());
}

TEST_F(TutorialWindow, ATabHeaderIsATarget)
{
    auto *tabs = new QTabWidget(&Window);
    tabs->setGeometry(20, 150, 600, 300);
    tabs->addTab(new QWidget, QStringLiteral("Kanban"));
    tabs->addTab(new QWidget, QStringLiteral("Ratios"));
    tabs->show();
    QTest::qWait(20);
    CurrentSlide = TSlide::s5CustomRatioRespHeader;
    ASSERT_TRUE(Tutorial->TryTutorial(TSlide::s5CustomRatioFastPivot, TTutorialTarget::TabItem(tabs, 1), QRectF(), 0));
    Tick();
    ASSERT_TRUE(Tutorial->isVisible());
    const QRect tab = tabs->tabBar()->tabRect(1);
    // tabRect is relative to the tab bar, not to the tab widget, so the mapping starts at the bar.
    EXPECT_EQ(Tutorial->Highlight()->geometry(), QRect(tabs->tabBar()->mapTo(&Window, tab.topLeft()), tab.size()));
    // Accepting this slide also raises the counter to 10 from the 0 given in SetUp.
    EXPECT_EQ(MissedTutorsShownCount, 10);
}

// ---- The analysis frame's requests ----

struct TRequest
{
    TSlide Slide;
    // The object name instead of the pointer, so a record stays readable when the widget is gone;
    // empty when no widget was given.
    QString Control;
    TTutorialTarget::TKind Kind;
    // Column or tab number of the target; -1 when the request named a plain widget.
    int Index;
    QRectF Band;
    double VOffset;
};

// Records every request; shows nothing.
class RecordingTutorial final : public ITutorial
{
public:
    bool TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset) override
    {
        Requests.push_back({ASlide, AControl ? AControl->objectName() : QString(), TTutorialTarget::TKind::Control, -1,
                            QRectF(), AVOffset});
        // Refuses and leaves CurrentSlide alone, so recording does not move on the slide that a
        // test has set.
        return false;
    }
    bool TryTutorial(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF &ATargetRect, double AVOffset) override
    {
        Requests.push_back({ASlide, ATarget.Control ? ATarget.Control->objectName() : QString(), ATarget.Kind,
                            ATarget.Index, ATargetRect, AVOffset});
        return false;
    }
    bool PopupOnTarget(QWidget *, TSlide, double) override { return false; }
    void SetVisibleTutorial(bool) override {}
    void SetIsShowTutorial(bool) override {}
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return {}; }
    void SetFileDoc(const QString &) override {}
    void SetOnOtherClick(std::function<void()>) override {}

    // Gives the first request for the slide in call order, or null. The pointer leads into
    // Requests, so clearing the vector or adding to it makes the pointer invalid; look the slide
    // up again after that.
    const TRequest *Find(TSlide ASlide) const
    {
        for (const TRequest &r : Requests)
            if (r.Slide == ASlide)
                return &r;
        return nullptr;
    }

    std::vector<TRequest> Requests;
};

class FrameRequests : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        RegisterDocumentTypes();
        auto recorder = std::make_unique<RecordingTutorial>();
        // Host takes over ownership, so the plain pointer is taken before the move. It is valid
        // only as long as Host.Tutor is not replaced.
        Recorder = recorder.get();
        Host.Tutor = std::move(recorder);
        CurrentSlide = TSlide::sHighLightLessons;
        DrillCutShown = 0;
    }
    void TearDown() override
    {
        CurrentSlide = TSlide::sHighLightLessons;
        DrillCutShown = 0;
        FrameFixture::TearDown();
    }

    // The lessons' sample, as the build installs it.
    std::unique_ptr<TFrameAnalyze> SampleFrame(const QString &ALanguage = QStringLiteral("en"))
    {
        std::unique_ptr<TProject> project;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value, which a
        // function returning a frame cannot do.
        EXPECT_TRUE(
            TProject::CreateFromFileName(QDir(FixturePath(QStringLiteral("../../Resources/Examples/") + ALanguage))
                                             .filePath(QStringLiteral("Deals.qrd")),
                                         project));
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        auto frame = MakeFrame(std::move(project));
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }

    static QRectF Band(const TFrameAnalyze &AFrame, int ARow) { return GridRowBand(AFrame.KanbanGrid(), ARow); }

    RecordingTutorial *Recorder = nullptr;
};

TEST_F(FrameRequests, TheSamplesKanbanOffersItsFirstSteps)
{
    auto frame = SampleFrame();
    // Making and showing the frame may already have asked for slides; only the requests of
    // FillFullPivot count here.
    Recorder->Requests.clear();
    frame->FillFullPivot();
    const TRequest *hints = Recorder->Find(TSlide::s1SeeSegmentHints);
    ASSERT_NE(hints, nullptr);
    EXPECT_EQ(hints->Control, "sgAnalysis");
    EXPECT_EQ(hints->Kind, TTutorialTarget::TKind::GridColumn);
    EXPECT_EQ(hints->Index, 2);
    EXPECT_EQ(hints->Band, Band(*frame, 1));
    EXPECT_EQ(hints->VOffset, Band(*frame, 1).bottom() + 5);
    const TRequest *common = Recorder->Find(TSlide::sCommonSeeSegmentHints);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->Band, Band(*frame, 3));
    ASSERT_NE(Recorder->Find(TSlide::s1Multi), nullptr);
    EXPECT_EQ(Recorder->Find(TSlide::s1Multi)->Control, "sbMulti");

    // Any other document offers none of them.
    auto other = MakeFrame();
    Recorder->Requests.clear();
    other->FillFullPivot();
    EXPECT_EQ(Recorder->Find(TSlide::s1SeeSegmentHints), nullptr);
    EXPECT_EQ(Recorder->Find(TSlide::s1Multi), nullptr);
}

TEST_F(FrameRequests, TheSamplesMatchWhatTheLessonsSayOfThem)
{
    const struct
    {
        const char *Language;
        const char16_t *Stage;
        const char16_t *Invoice;
        const char16_t *Won;
        const char16_t *Responsible;
        const char16_t *First;
        const char16_t *Second;
    } cases[] = {
        {"en", u"Stage", u"Final invoice", u"Successful", u"Responsible", u"Responsible 1", u"Responsible 2"},
        {"ru", u"Стадия", u"Финальный счёт", u"Успешная", u"Ответственный", u"Ответственный 1", u"Ответственный 2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Language);
        auto frame = SampleFrame(QLatin1String(c.Language));
        const TKanbanLayout &kanban = frame->KanbanLayout();
        // Stops here when there are too few columns, since Columns[3] is read below.
        ASSERT_GT(kanban.Columns.size(), 3u);
        // The periods count from the sample's last deal, so "last month" always has rows.
        EXPECT_TRUE(kanban.Columns[0].Cells.value(5).trimmed().startsWith(GlobalStrings.LastMonth));
        EXPECT_EQ(kanban.Columns[2].Header, QString::fromUtf16(c.Stage));
        EXPECT_EQ(kanban.Columns[2].Cells.value(4).trimmed(), QString::fromUtf16(c.Invoice));
        EXPECT_EQ(kanban.Columns[2].Cells.value(5).trimmed(), QString::fromUtf16(c.Won));
        EXPECT_EQ(kanban.Columns[3].Header, QString::fromUtf16(c.Responsible));
        // Responsible 2 stands above Responsible 1 in this column, so row 1 holds the second and
        // row 2 the first.
        EXPECT_EQ(kanban.Columns[3].Cells.value(1).trimmed(), QString::fromUtf16(c.Second));
        EXPECT_EQ(kanban.Columns[3].Cells.value(2).trimmed(), QString::fromUtf16(c.First));
        TFinance *fin = frame->Fin();
        TParameter *responsible = Param(*fin, QString::fromUtf16(c.Responsible));
        TParameter *stage = Param(*fin, QString::fromUtf16(c.Stage));
        ASSERT_TRUE(responsible && stage);
        TCluster *first = responsible->FindCluster(QString::fromUtf16(c.First));
        TCluster *won = stage->FindCluster(QString::fromUtf16(c.Won));
        ASSERT_TRUE(first && won);
        // The conversion slide quotes 738 deals, 348 won and 47%, and 348 / 738 is 0.4715. When
        // the sample data change, that text has to change with them.
        EXPECT_EQ(first->Timons().size(), 738u);
        std::size_t firstWon = 0;
        // Counts the deals that are in both clusters by comparing pointers, which works because
        // the clusters share the same TTimon objects.
        for (const TTimon *t : first->Timons())
            firstWon += std::count(won->Timons().begin(), won->Timons().end(), t);
        EXPECT_EQ(firstWon, 348u);
        EXPECT_NEAR(100.0 * double(won->Timons().size()) / double(fin->All()->Timons().size()), 34.3, 0.05);
    }
}

TEST_F(FrameRequests, SelectingAndHeaderClicksOfferTheirSlides)
{
    auto frame = SampleFrame();
    CurrentSlide = TSlide::s1LastMonth;
    Recorder->Requests.clear();
    frame->sgAnalysisSelectCell(0, 5);
    const TRequest *pie = Recorder->Find(TSlide::s1Pie);
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->Index, 3);
    EXPECT_TRUE(pie->Band.isNull());
    ASSERT_NE(Recorder->Find(TSlide::sCommonPie), nullptr);
    const TRequest *user = Recorder->Find(TSlide::s4BarsUser3);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->Index, 3);
    // Row 2 of column 3 is where the sample has Responsible 1.
    EXPECT_EQ(user->Band, Band(*frame, 2));
    // The offset ends at the band itself, without the gap of 5 that the Kanban hints add.
    EXPECT_EQ(user->VOffset, Band(*frame, 2).bottom());

    Recorder->Requests.clear();
    frame->sgAnalysisSelectCell(2, 1);
    ASSERT_NE(Recorder->Find(TSlide::s1LineComparison), nullptr);
    EXPECT_EQ(Recorder->Find(TSlide::s1LineComparison)->Control, "sbCompareLines");
    EXPECT_EQ(Recorder->Find(TSlide::s1Pie), nullptr);

    CurrentSlide = TSlide::s1Pie;
    Recorder->Requests.clear();
    frame->sgAnalysisHeaderClick(3);
    ASSERT_NE(Recorder->Find(TSlide::s1Other), nullptr);
    EXPECT_EQ(Recorder->Find(TSlide::s1Other)->Control, "layOthers");
    const TRequest *ratios = Recorder->Find(TSlide::s5CustomRatioFastPivot);
    ASSERT_NE(ratios, nullptr);
    EXPECT_EQ(ratios->Kind, TTutorialTarget::TKind::TabItem);
    EXPECT_EQ(ratios->Control, "TabControl1");
    // The index is resolved to a page name, so the check does not depend on the order of the tabs.
    EXPECT_EQ(frame->TabControl()->widget(ratios->Index)->objectName(), "tbFastPivot");
}

TEST_F(FrameRequests, ShowTutorialPutsUpTheStepsOfItsLessons)
{
    auto frame = SampleFrame();
    Recorder->Requests.clear();
    frame->ShowTutorial(TSlide::s1LastMonth);
    const TRequest *month = Recorder->Find(TSlide::s1LastMonth);
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->Index, 0);
    EXPECT_EQ(month->Band, Band(*frame, 5));
    // One call puts up several steps, also of other lessons. The order check in the tutorial then
    // decides which of them can show.
    EXPECT_EQ(Recorder->Requests.back().Slide, TSlide::s5CustomRatioFiltersClick);
    EXPECT_EQ(Recorder->Requests.back().Control, "bFilters");

    Recorder->Requests.clear();
    frame->ShowTutorial(TSlide::sCommonPie);
    const TRequest *header = Recorder->Find(TSlide::sCommonPie);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Index, 2);
    // The band lies above the first row, from -26 to 0, where the header is; with an offset of 0
    // the callout starts just below it.
    EXPECT_EQ(header->Band, QRectF(0, -26, 0, 26));
    EXPECT_EQ(header->VOffset, 0);

    CurrentSlide = TSlide::s5CustomRatioFirst;
    Recorder->Requests.clear();
    frame->ShowTutorial(TSlide::s5CustomRatioInfo);
    ASSERT_NE(Recorder->Find(TSlide::s5CustomRatioFirst), nullptr);
    EXPECT_EQ(Recorder->Find(TSlide::s5CustomRatioFirst)->Band, Band(*frame, 4));

    Recorder->Requests.clear();
    frame->ShowTutorial(TSlide::s8DrillCut);
    EXPECT_EQ(frame->ActiveViewTab(), "tbFastPivot");
    // Counted although the recorder refused the request. The lesson table reads this number to
    // choose the text of the drill-down slide.
    EXPECT_EQ(DrillCutShown, 1);
    const TRequest *drill = Recorder->Find(TSlide::s8DrillCut);
    ASSERT_NE(drill, nullptr);
    EXPECT_EQ(drill->Control, "sgFastPivot");
    // The first value column: column 0 of the grid's model is the fixed column, hidden there.
    EXPECT_EQ(drill->Index, 1);
}

TEST_F(FrameRequests, TheDataTabOffersTheCrmDrillDown)
{
    auto frame = SampleFrame();
    Recorder->Requests.clear();
    frame->SetActiveViewTab(QStringLiteral("tbData"));
    const TRequest *crm = Recorder->Find(TSlide::s8DrillCRM);
    ASSERT_NE(crm, nullptr);
    EXPECT_EQ(crm->Control, "grdData");
    EXPECT_EQ(crm->Index, 2);
}

// The real callout on the sample: the first lesson's second slide points at a Kanban cell.
TEST_F(FrameRequests, TheCalloutStandsBelowTheCellItExplains)
{
    auto frame = SampleFrame();
    RegisterTutorialFrame();
    // This replaces the recorder, which Host owned, so Recorder must not be used from here on.
    Host.Tutor = CreateTutorial(frame.get());
    // The factory is shared state, so it is taken out again before later tests can get a real
    // callout from it.
    SetTutorialFactory(nullptr);
    TFrameTutorial *tutorial = TutorialFrameOf(*Host.Tutor);
    ASSERT_NE(tutorial, nullptr);
    CurrentSlide = TSlide::s1Promo;
    frame->FillFullPivot();
    // CurrentSlide moves as soon as the request is accepted, before the callout is visible.
    EXPECT_EQ(CurrentSlide, TSlide::s1SeeSegmentHints);
    QTest::qWait(TFrameTutorial::TimerInterval + 40);
    ASSERT_TRUE(tutorial->isVisible());
    QTableView *grid = frame->KanbanGrid();
    const QRect cell(grid->columnViewportPosition(2), grid->rowViewportPosition(1), grid->columnWidth(2),
                     grid->rowHeight(1));
    const QRect inFrame(grid->viewport()->mapTo(frame.get(), cell.topLeft()), cell.size());
    EXPECT_EQ(tutorial->Highlight()->geometry(), inFrame);
    EXPECT_EQ(tutorial->geometry().top(), inFrame.bottom() + 1 + 5);
    // The arrow sits on the callout's top edge because the callout stands below the cell.
    EXPECT_EQ(tutorial->Callout()->CalloutPosition(), TCalloutPosition::Top);
}

} // namespace
