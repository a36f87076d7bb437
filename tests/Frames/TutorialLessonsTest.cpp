// The lessons without a window: which requests are put up, the lesson numbers, the
// lesson table and where the callout goes.

#include "Frames/frmTutorial.h"
#include "Frames/zkTutorial.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "TestFiles.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Checks the rules behind the callout without showing anything: which slide may follow which, how
// slides are numbered, what the lesson table says and where a callout lands for given sizes. The
// order and table functions take their state from the shared CurrentSlide, DrillCutShown and
// GlobalStrings, so a test sets those first and calls afterwards. A few tests build a
// TFrameTutorial on a window that is never shown, to see how a request changes that state. The
// placement cases need none of it: their whole input is in one struct.
class TutorialState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        DrillCutShown = 0;
    }
    void TearDown() override
    {
        CurrentSlide = TSlide::sHighLightLessons;
        MissedTutorsShownCount = 0;
        DrillCutShown = 0;
    }
};

struct AdmissionCase
{
    int Current;
    int Requested;
    bool Admitted;
};

// TutorialState already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Admission : public TutorialState, public ::testing::WithParamInterface<AdmissionCase>
{};

TEST_P(Admission, ASlideIsPutUpWhenItFollowsOrStartsALesson)
{
    const AdmissionCase c = GetParam();
    CurrentSlide = TSlide(c.Current);
    EXPECT_EQ(IsSlideAdmitted(TSlide(c.Requested)), c.Admitted);
    EXPECT_EQ(Ord(CurrentSlide), c.Current);
}

// From 2, slide 3 is next and is admitted, while 4 would skip one and is not. Slide 20 starts a
// lesson, so it is admitted from 2 and from 45 alike, and so is 62 from 59. Ordinal 17 is passed
// over: after 16 comes 18. The marker 68 is refused even from 67, where it would be next.
INSTANTIATE_TEST_SUITE_P(Slides, Admission,
                         ::testing::Values(AdmissionCase{2, 4, false}, AdmissionCase{2, 3, true},
                                           AdmissionCase{2, 20, true}, AdmissionCase{45, 20, true},
                                           AdmissionCase{16, 18, true}, AdmissionCase{16, 17, false},
                                           AdmissionCase{59, 62, true}, AdmissionCase{10, 12, false},
                                           // The end marker starts a lesson but has no entry.
                                           AdmissionCase{67, 68, false}, AdmissionCase{2, 68, false},
                                           AdmissionCase{68, 0, false}));

TEST_F(TutorialState, TheFrameRefusesOutOfOrderAndTheEndMarkerWithoutChangingAnything)
{
    QWidget window;
    TFrameTutorial tutorial(&window);
    // A child of a window on the stack. Declared after the window, the button is destroyed first
    // and leaves the window's child list; the other way round the window would delete an object
    // that lives on the stack.
    QPushButton target(&window);
    CurrentSlide = TSlide::s1Promo;
    EXPECT_FALSE(tutorial.TryTutorial(TSlide::s1LastMonth, &target));
    EXPECT_FALSE(tutorial.TryTutorial(TSlide::sLastEmptyTutor, &target));
    EXPECT_FALSE(tutorial.PopupOnTarget(&target, TSlide::sLastEmptyTutor));
    EXPECT_EQ(CurrentSlide, TSlide::s1Promo);
    // A refusal must not store the target or start the timer, or a later tick would act on a
    // request that was turned down.
    EXPECT_EQ(tutorial.ActiveTarget().Control, nullptr);
    EXPECT_FALSE(tutorial.IsTimerActive());

    EXPECT_TRUE(tutorial.TryTutorial(TSlide::s1SeeSegmentHints, &target));
    EXPECT_EQ(CurrentSlide, TSlide::s1SeeSegmentHints);
    EXPECT_EQ(tutorial.ActiveTarget().Control, &target);
    EXPECT_TRUE(tutorial.IsTimerActive());
}

TEST_F(TutorialState, SlideTwelveEndsTheReminderEvenWithTutorialsOff)
{
    QWidget window;
    TFrameTutorial tutorial(&window);
    QPushButton target(&window);
    tutorial.SetIsShowTutorial(false);
    CurrentSlide = TSlide::s1Multi;
    EXPECT_FALSE(tutorial.TryTutorial(TSlide::s1BoiledSausages, &target));
    // The order of the checks shows here. s1BoiledSausages follows s1Multi, so the order is right
    // and the counter is raised; only then does the switch refuse. The result is false and the
    // slide stays, but the counter is 10.
    EXPECT_EQ(MissedTutorsShownCount, 10);
    EXPECT_EQ(CurrentSlide, TSlide::s1Multi);

    // Out of order: the counter stays.
    MissedTutorsShownCount = 1;
    CurrentSlide = TSlide::s1Promo;
    EXPECT_FALSE(tutorial.TryTutorial(TSlide::s5CustomRatioFastPivot, &target));
    // s5CustomRatioFastPivot raises the counter as well when it comes in order. From s1Promo it
    // does not, so the 1 stays.
    EXPECT_EQ(MissedTutorsShownCount, 1);
}

TEST_F(TutorialState, AMissingTargetIsRefusedAndLeavesTheSlide)
{
    QWidget window;
    TFrameTutorial tutorial(&window);
    CurrentSlide = TSlide::s1Promo;
    // The slide itself would be in order, so the null target is the only reason to refuse.
    EXPECT_FALSE(tutorial.TryTutorial(TSlide::s1SeeSegmentHints, nullptr));
    EXPECT_EQ(CurrentSlide, TSlide::s1Promo);
}

struct NumbersCase
{
    int Slide;
    int Lesson;
    int Number;
    int Count;
};

class Numbers : public ::testing::TestWithParam<NumbersCase>
{};

TEST_P(Numbers, LessonSlideAndCount)
{
    const NumbersCase c = GetParam();
    // Start values that no case expects, so an output left unset shows up.
    int lesson = -1;
    int number = -1;
    int count = -1;
    GetNumbers(TSlide(c.Slide), lesson, number, count);
    EXPECT_EQ(lesson, c.Lesson);
    EXPECT_EQ(number, c.Number);
    EXPECT_EQ(count, c.Count);
}

// The lesson starts are 1, 2, 20, 31, 42, 47, 60, 61, 62 and 68. Slide 59 lies after 47, the sixth
// start, so it is in lesson 6 with number 59 - 47 + 1 = 13, and the count is 60 - 47 = 13. Slide
// 67 needs the marker: 68 - 62 = 6 closes the ninth lesson. The second lesson has 20 - 2 = 18
// slides, which counts the skipped 17 too.
INSTANTIATE_TEST_SUITE_P(Slides, Numbers,
                         ::testing::Values(NumbersCase{2, 2, 1, 18}, NumbersCase{1, 1, 1, 1}, NumbersCase{67, 9, 6, 6},
                                           NumbersCase{19, 2, 18, 18}, NumbersCase{20, 3, 1, 11},
                                           NumbersCase{30, 3, 11, 11}, NumbersCase{41, 4, 11, 11},
                                           NumbersCase{46, 5, 5, 5}, NumbersCase{59, 6, 13, 13},
                                           NumbersCase{61, 8, 1, 1}));

TEST_F(TutorialState, NextSlideSkipsTheUnusedOrdinalAndEndsAfterTheMarker)
{
    const struct
    {
        TSlide Current;
        TSlide Next;
    } cases[] = {{TSlide::s1CrossTable, TSlide::s1Help},
                 {TSlide::s1Promo, TSlide::s1SeeSegmentHints},
                 {TSlide::s8Finish, TSlide::sLastEmptyTutor},
                 {TSlide::sLastEmptyTutor, TSlide::sNoTutorial}};
    for (const auto &c : cases) {
        CurrentSlide = c.Current;
        EXPECT_EQ(NextSlide(), c.Next) << Ord(c.Current);
        // Looking ahead must not move the lesson on.
        EXPECT_EQ(CurrentSlide, c.Current);
    }
}

TEST(TutorialLessons, TheStartsAndTheBitrix24Emulation)
{
    const TSlidesSet starts = FirstSlides();
    // Ten in all, and ten are listed below, so no other ordinal is a start.
    EXPECT_EQ(starts.count(), 10u);
    for (const int slide : {1, 2, 20, 31, 42, 47, 60, 61, 62, 68})
        EXPECT_TRUE(starts.test(std::size_t(slide))) << slide;
    // There is no fixture here to restore the slide, so it is kept and put back by hand.
    const TSlide saved = CurrentSlide;
    // Runs from two below to two above the range 20 to 22, so both of its borders are checked.
    for (int slide = 18; slide <= 24; ++slide) {
        CurrentSlide = TSlide(slide);
        EXPECT_EQ(IsBitrix24OpenEmulation(), slide >= 20 && slide <= 22) << slide;
    }
    CurrentSlide = saved;
}

TEST_F(TutorialState, TheTableHasOneEntryPerSlideUpToTheLastLessonEnd)
{
    const TLessons lessons = LessonTableBuild();
    ASSERT_EQ(lessons.size(), 68u);
    // The position equals the ordinal, which lets lessons[n] stand for slide n. An entry inserted
    // or left out would shift the later texts to the wrong slides.
    for (std::size_t i = 0; i < lessons.size(); ++i)
        EXPECT_EQ(Ord(lessons[i].Slide), int(i));
    EXPECT_EQ(SlideIndexByType(lessons, TSlide::s8Finish), 67);
    // -1 means that the slide has no entry, so the result has to be checked before it is used as
    // an index.
    EXPECT_EQ(SlideIndexByType(lessons, TSlide::sLastEmptyTutor), -1);
    EXPECT_TRUE(lessons[0].Lesson.isEmpty());
    EXPECT_TRUE(lessons[1].Lesson.isEmpty());
    for (std::size_t i = 2; i < lessons.size(); ++i)
        EXPECT_EQ(lessons[i].Lesson, "Slide %s from %s. ") << i;
    // The amoCRM lesson ends with the Bitrix24 lesson's steps.
    for (int i = 0; i < 4; ++i) {
        // Slides 38 to 41 close the lesson that starts at 31, and slides 27 to 30 the one that
        // starts at 20. The pairs are 11 apart and must stay alike in texts and size, while each
        // entry keeps its own ordinal.
        const TLessonRec &own = lessons[std::size_t(38 + i)];
        const TLessonRec &shared = lessons[std::size_t(27 + i)];
        EXPECT_EQ(own.Header, shared.Header);
        EXPECT_EQ(own.Description, shared.Description);
        EXPECT_EQ(own.OtherAction, shared.OtherAction);
        EXPECT_EQ(own.Footer, shared.Footer);
        EXPECT_EQ(own.Size, shared.Size);
    }
}

TEST_F(TutorialState, EntriesCarryTheTextsOfTheirSlides)
{
    using Z = TTutorialSize;
    const struct
    {
        int Slide;
        Z Size;
        const char16_t *Header;
        const char16_t *Description;
        const char16_t *Other;
        const char16_t *Footer;
    } cases[] = {
        {0, Z::tsNormal, u"Empty tutorial", u"", u"", u"Tutorials"},
        {1, Z::tsOneLine, u"Tutorials", u"Learn application with built-in step-by-step tutorials.", u"", u"Tutorials"},
        {2, Z::tsNormal, u"Getting started. Analyze data in 7 minutes.",
         u"Click the selected file to open test example Deals.qrd with data for analysis. In this tutorial we will "
         u"see trends, find out leaders and outsiders in different parameters and create beautiful charts in one "
         u"click.",
         u"", u"Getting started"},
        {3, Z::tsNormal, u"Kanban",
         u"Move mouse cursor over the cell. All values of every column of input data gathered in segments and sorted "
         u"by sum. Cell has name of segment followed by ratios: sum and count.",
         u"Next slide", u"Getting started"},
        {6, Z::tsSmall, u"Others", u"Drag up to put cells into \"Others\". Pay attention that the chart changes also.",
         u"", u"Getting started"},
        {7, Z::tsSmall, u"Compare periods", u"Select comparison “Current month to the same days of previous month”",
         u"", u"Getting started"},
        {17, Z::tsSmall, u"", u"", u"", u"Getting started"},
        {22, Z::tsNormal, u"Click to connect to Bitrix24 account",
         u"Tutorial emulates connection to Bitrix24 data using file in Excel format.", u"", u"Bitrix24 connection"},
        {27, Z::tsNormal, u"Time-and-money concept",
         u"Here you can select the columns for the parameters Date and Sum. They detected automatically in the "
         u"example. Click here to continue.",
         u"", u"Introduction to analytics"},
        {33, Z::tsSmall, u"Click to connect to amoCRM account",
         u"Tutorial emulates connection to amoCRM data using file in Excel format.", u"", u"amoCRM connection"},
        {44, Z::tsNormal, u"Conversion",
         u"Responsible 1 has 738 deals, 348 won. This is 47%, which is 12% better than average conversion, 34%. "
         u"Average conversion shown dotted in every cell.",
         u"Next slide", u"Conversion"},
        {49, Z::tsNormal, u"Click on “Responsible” header", u"Select \"Responsible\" column", u"",
         u"How to create custom ratios"},
        {60, Z::tsSmall, u"You missed tutorial!",
         u"New interface? Use the built-in tutorial to be familiar with main features in 7 minutes.", u"",
         u"You missed tutorial!"},
        {61, Z::tsSmall, u"", u"Select Views and create new ones", u"", u""},
        {62, Z::tsBig, u"Make double click on the highlighted cell with number",
         u"You will be taken to the data related to that particular indicator", u"",
         u"Tutorial: drill-down, changing parameters and filters"},
        {64, Z::tsSmall, u"Click \"Back\" to return in report", u"", u"",
         u"Tutorial: drill-down, changing parameters and filters"},
        {67, Z::tsSmall, u"Congratulations!",
         u"You have successfully passed the tutorial. Click here to find more tutorials and videos.", u"",
         u"Tutorial: drill-down, changing parameters and filters"},
    };
    const TLessons lessons = LessonTableBuild();
    for (const auto &c : cases) {
        const TLessonRec &e = lessons[std::size_t(c.Slide)];
        EXPECT_EQ(e.Size, c.Size) << c.Slide;
        EXPECT_EQ(e.Header, QString::fromUtf16(c.Header)) << c.Slide;
        EXPECT_EQ(e.Description, QString::fromUtf16(c.Description)) << c.Slide;
        EXPECT_EQ(e.OtherAction, QString::fromUtf16(c.Other)) << c.Slide;
        EXPECT_EQ(e.Footer, QString::fromUtf16(c.Footer)) << c.Slide;
    }
    // Lesson holds the format with its two %s and a final space. LessonFooter fills in number and
    // count and puts one more space before the footer, hence the two spaces.
    EXPECT_EQ(LessonFooter(lessons[2]), "Slide 1 from 18.  Getting started");
    EXPECT_EQ(LessonFooter(lessons[67]), "Slide 6 from 6.  Tutorial: drill-down, changing parameters and filters");
}

TEST_F(TutorialState, TheDrillDownLessonSaysItsLastTimeAtTheSecondOffer)
{
    DrillCutShown = 1;
    // The table reads DrillCutShown while it is being built, so the value has to be set before the
    // call.
    const TLessonRec last = LessonTableBuild()[62];
    EXPECT_EQ(last.Size, TTutorialSize::tsNormal);
    EXPECT_EQ(last.Header,
              "Make double click on the highlighted cell with number \nThis tutorial appeared for the last "
              "time:)");
    // Only exactly 1 brings up the last-time text; from 2 on the slide is back to its usual size.
    for (const int shown : {0, 2, 3}) {
        DrillCutShown = shown;
        EXPECT_EQ(LessonTableBuild()[62].Size, TTutorialSize::tsBig) << shown;
    }
}

TEST_F(TutorialState, LiteralTextsAreTranslatedWhenTheTableIsBuilt)
{
    QTemporaryDir dir;
    const QString file = WriteTestFile(dir.filePath("Deutsch.txt"),
                                       QByteArray("[Translate Below]\n"
                                                  "Getting started=Erste Schritte\n"
                                                  "Slide %s from %s.=Folie %s von %s.\n"
                                                  "Bitrix24 connection=Bitrix24-Anbindung\n"));
    TTranslate *translator = CreateTranslator(file, QStringLiteral("English"));
    translator->SetLanguage(QStringLiteral("Deutsch"));
    // This format comes from GlobalStrings and not from the translation file, so it is set
    // directly. SetUp of the next test on this fixture restores it.
    GlobalStrings.TutorClickToConnectToAcc = QStringLiteral("Mit dem Konto %s verbinden");
    const TLessons lessons = LessonTableBuild();
    // The table already holds the translated texts, so the translator can go before the checks,
    // and it does not reach the next test.
    FreeTranslator();
    EXPECT_EQ(LessonFooter(lessons[2]), "Folie 1 von 18.  Erste Schritte");
    EXPECT_EQ(lessons[20].Footer, "Bitrix24-Anbindung");
    // The product name goes into the translated format as it is.
    EXPECT_EQ(lessons[22].Header, "Mit dem Konto Bitrix24 verbinden");
}

TEST(TutorialLessons, SizesHaveTheirWidthsAndNominalHeights)
{
    EXPECT_EQ(TutorialSizeOf(TTutorialSize::tsNormal), QSize(380, 280));
    EXPECT_EQ(TutorialSizeOf(TTutorialSize::tsBig), QSize(485, 300));
    EXPECT_EQ(TutorialSizeOf(TTutorialSize::tsSmall), QSize(380, 200));
    EXPECT_EQ(TutorialSizeOf(TTutorialSize::tsOneLine), QSize(380, 150));
}

// ---- Placement ----

struct PlaceCase
{
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char *Title;
    QRectF Target;
    // Changes what a zero offset means. For a plain target the callout starts at its bottom, 100 +
    // 30 = 130; for a grid column it starts at the column's top, 80, as in GridWithoutBand.
    bool Grid;
    // Relative to the top of the target. Its x and width are 0 in GridBand, and the highlight
    // takes the column's own 300 and 350.
    QRectF Band;
    // Counts from the target's top and replaces its height instead of adding to it: 100 + 40 = 140
    // in Offset. In GridBand it is the band's bottom, 52 + 26 = 78, plus 5, so the callout starts
    // at 80 + 83 = 163.
    double VOffset;
    QSizeF Window;
    // Two slides are special: s5CustomRatioNameChange puts the callout at 118, 12 above the usual
    // 130, and sNoTutorial moves it to -1000 and asks to hide it.
    TSlide Slide;
    // Centred on the target when that fits: 540 - 190 = 350. In LeftEdge 50 - 190 is negative, so
    // the callout starts with the target at 10. In RightEdge 940 + 190 = 1130 passes the window's
    // 1000, so the right edges meet at 980 and the callout starts at 600.
    QPointF Position;
    // 0 stands for an arrow in the middle. Otherwise it counts from the callout's left: (80 - 21)
    // / 2 = 29.5 in LeftEdge and 380 - (80 + 21) / 2 = 329.5 in RightEdge. For the target 16 wide,
    // (16 - 21) / 2 is negative and 1 is used instead.
    double ArrowOffset;
    // Top when the callout stands below the target. In BottomEdge 930 + 200 passes 1000, so the
    // callout goes above, at 900 - 200 = 700, with the arrow at its bottom. In TooTall neither 130
    // + 200 nor 100 - 200 fits into 220, so the middles meet at 115 - 100 = 15.
    TCalloutPosition Side;
    // The target itself, or just the row for a grid column with a band: it starts at 80 + 52 = 132
    // and is 26 high.
    QRectF Highlight;
    bool Hide;
};

class Placement : public ::testing::TestWithParam<PlaceCase>
{};

TEST_P(Placement, TheCalloutStaysInTheWindowWithItsArrowOnTheTarget)
{
    const PlaceCase c = GetParam();
    TTutorialPlaceInput input;
    input.Target = c.Target;
    input.IsGridColumn = c.Grid;
    input.Band = c.Band;
    input.VOffset = c.VOffset;
    // The same callout in each case, so half of it is 190 across and 100 down in the expected
    // numbers.
    input.Callout = QSizeF(380, 200);
    input.Window = c.Window;
    input.Slide = c.Slide;
    const TTutorialPlacement place = PlaceTutorialCallout(input);
    EXPECT_EQ(place.Position, c.Position);
    EXPECT_DOUBLE_EQ(place.ArrowOffset, c.ArrowOffset);
    EXPECT_EQ(place.ArrowSide, c.Side);
    EXPECT_EQ(place.Highlight, c.Highlight);
    EXPECT_EQ(place.Hide, c.Hide);
}

const QSizeF Wide(1600, 1000);
// Its middle is at 540 and its bottom at 130: QRectF::bottom() is y plus height, without the - 1
// of QRect.
const QRectF Button(500, 100, 80, 30);

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(PlaceCase{"BelowAndCentred",
                                Button,
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::s1Promo,
                                {350, 130},
                                0,
                                TCalloutPosition::Top,
                                Button,
                                false},
                      PlaceCase{"LeftEdge",
                                {10, 100, 80, 30},
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::s1Promo,
                                {10, 130},
                                29.5,
                                TCalloutPosition::Top,
                                {10, 100, 80, 30},
                                false},
                      // The right edge meets the target's right edge; the arrow stays on the target.
                      PlaceCase{"RightEdge",
                                {900, 100, 80, 30},
                                false,
                                {},
                                0,
                                {1000, 1000},
                                TSlide::s1Promo,
                                {600, 130},
                                329.5,
                                TCalloutPosition::Top,
                                {900, 100, 80, 30},
                                false},
                      PlaceCase{"BottomEdge",
                                {500, 900, 80, 30},
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::s1Promo,
                                {350, 700},
                                0,
                                TCalloutPosition::Bottom,
                                {500, 900, 80, 30},
                                false},
                      // Too tall for either side: centred on the target.
                      PlaceCase{"TooTall",
                                Button,
                                false,
                                {},
                                0,
                                {1600, 220},
                                TSlide::s1Promo,
                                {350, 15},
                                0,
                                TCalloutPosition::Top,
                                Button,
                                false},
                      PlaceCase{"Offset",
                                Button,
                                false,
                                {},
                                40,
                                Wide,
                                TSlide::s1Promo,
                                {350, 140},
                                0,
                                TCalloutPosition::Top,
                                Button,
                                false},
                      // A grid column: below the row band, which is highlighted.
                      PlaceCase{"GridBand",
                                {300, 80, 350, 600},
                                true,
                                {0, 52, 0, 26},
                                83,
                                Wide,
                                TSlide::s1SeeSegmentHints,
                                {285, 163},
                                0,
                                TCalloutPosition::Top,
                                {300, 132, 350, 26},
                                false},
                      PlaceCase{"GridWithoutBand",
                                {300, 80, 350, 600},
                                true,
                                {},
                                0,
                                Wide,
                                TSlide::s1Pie,
                                {285, 80},
                                0,
                                TCalloutPosition::Top,
                                {300, 80, 350, 600},
                                false},
                      PlaceCase{"RenameCell",
                                Button,
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::s5CustomRatioNameChange,
                                {350, 118},
                                0,
                                TCalloutPosition::Top,
                                Button,
                                false},
                      PlaceCase{"NoTutorial",
                                Button,
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::sNoTutorial,
                                {350, -1000},
                                0,
                                TCalloutPosition::Top,
                                Button,
                                true},
                      // Narrower than the arrow: the arrow still starts at the callout's start.
                      PlaceCase{"NarrowAtTheLeft",
                                {4, 100, 16, 16},
                                false,
                                {},
                                0,
                                Wide,
                                TSlide::s1Promo,
                                {4, 116},
                                1,
                                TCalloutPosition::Top,
                                {4, 100, 16, 16},
                                false}),
    [](const auto &AInfo) { return std::string(AInfo.param.Title); });

} // namespace
