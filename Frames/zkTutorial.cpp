/*
 * Keeps the order of the built-in lessons, supplies the text of their slides and works out where a
 * callout goes. CurrentSlide is the shared state: the functions for the next slide and for
 * admission read it, and nothing here assigns it after its start value. A slide's row is built by
 * LessonTableBuild and found with SlideIndexByType. TutorialTargetRect turns a widget, column or
 * tab into a window rectangle, the form PlaceTutorialCallout needs to choose position, arrow and
 * highlight. CreateTutorial uses the registered factory, or a silent tutorial while there is none.
 */
#include "Frames/zkTutorial.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>

// NextSlide, IsSlideAdmitted and IsBitrix24OpenEmulation all answer relative to this value, so it
// must be up to date before they are called.
TSlide CurrentSlide = TSlide::sHighLightLessons;
int MissedTutorsShownCount = 0;
bool ExtRep = false;
// Read when the lesson table is built; the value 1 selects the "last time" wording of s8DrillCut.
int DrillCutShown = 0;

// Slides are handled by ordinal: NextSlide adds 1, GetNumbers subtracts, and the amoCRM rows are
// numbered by offset. These checks stop the build when an inserted or removed value shifts the
// lessons.
static_assert(EnumCount<TSlide>() == 69);
static_assert(Ord(TSlide::s1Help) == 18 && Ord(TSlide::s2B24Promo) == 20 && Ord(TSlide::s3AmoPromo) == 31);
static_assert(Ord(TSlide::s5CustomRatioFinish) == 59 && Ord(TSlide::s8DrillCut) == 62);

namespace {

// First slide of each lesson, in ascending ordinal order, which GetNumbers relies on. A lesson
// runs up to the slide before the next entry; the end marker closes the last one.
constexpr TSlide LessonStarts[] = {TSlide::sHighLightLessons, TSlide::s1Promo,
                                   TSlide::s2B24Promo,        TSlide::s3AmoPromo,
                                   TSlide::s4BarsSelectBars,  TSlide::s5CustomRatioFirst,
                                   TSlide::s6ForgotTutorial,  TSlide::s7HintExtendedReport,
                                   TSlide::s8DrillCut,        TSlide::sLastEmptyTutor};

// Shows nothing: the windows' stand-in until the callout frame registers.
class TSilentTutorial final : public ITutorial
{
public:
    // Both requests report false and leave CurrentSlide as it was.
    bool TryTutorial(TSlide, QWidget *, double) override { return false; }
    bool PopupOnTarget(QWidget *, TSlide, double) override { return false; }
    void SetVisibleTutorial(bool) override {}
    void SetIsShowTutorial(bool) override {}
    // The same example file that the s1Promo slide asks the user to open.
    QString LessonFileName() const override { return QStringLiteral("Deals.qrd"); }
    QString FileDoc() const override { return FFileDoc; }
    void SetFileDoc(const QString &AFileName) override { FFileDoc = AFileName; }
    // The callback is dropped, so it never runs.
    void SetOnOtherClick(std::function<void()>) override {}

private:
    // The only state of the silent tutorial: empty until SetFileDoc, then returned unchanged by
    // FileDoc.
    QString FFileDoc;
};

// The static is built on the first call, so a registration made during another unit's static
// initialization still finds it ready. It stays empty until SetTutorialFactory fills it.
TTutorialFactory &Factory()
{
    static TTutorialFactory factory;
    return factory;
}

} // namespace

// Steps by ordinal from CurrentSlide without changing it, so repeated calls give the same answer
// until the caller moves on.
TSlide NextSlide()
{
    // The end marker has no successor; adding 1 would step past it.
    if (CurrentSlide == TSlide::sLastEmptyTutor)
        return TSlide::sNoTutorial;
    auto next = TSlide(Ord(CurrentSlide) + 1);
    // s1Unused has a row in the lesson table but is never offered as the next slide.
    if (next == TSlide::s1Unused)
        next = TSlide::s1Help;
    return next;
}

// Also true for sLastEmptyTutor, which is in LessonStarts as a boundary; IsSlideAdmitted therefore
// rejects it beforehand.
bool IsFirstSlide(TSlide ASlide)
{
    for (const TSlide start : LessonStarts)
        if (start == ASlide)
            return true;
    return false;
}

// The same slides as IsFirstSlide accepts, as bits indexed by ordinal, the end marker included.
TSlidesSet FirstSlides()
{
    TSlidesSet set;
    for (const TSlide start : LessonStarts)
        set.set(std::size_t(Ord(start)));
    return set;
}

// A lesson can be entered at its start from anywhere, but its later slides only one after another.
// With CurrentSlide at s2B24Promo (20), the slide at 21 is admitted and so is s3AmoPromo, but not
// the slide at 22.
bool IsSlideAdmitted(TSlide ASlide)
{
    // The end marker starts no lesson that has slides.
    if (ASlide == TSlide::sLastEmptyTutor)
        return false;
    // At the end marker NextSlide returns sNoTutorial; the first test keeps that from being
    // admitted as a successor.
    return (CurrentSlide != TSlide::sLastEmptyTutor && ASlide == NextSlide()) || IsFirstSlide(ASlide);
}

// Finds the last lesson start at or before the slide and the first start after it. For ordinal 22
// these are 20 (s2B24Promo) and 31 (s3AmoPromo), so first is 20 and last is 30: slide 3 of 11. A
// slide before all starts gets tutor number 0 and is counted from ordinal 1.
void GetNumbers(TSlide ASlide, int &ATutorNumber, int &ASlideNumber, int &ACountInTutor)
{
    const int slide = Ord(ASlide);
    int first = 1;
    int last = Ord(TSlide::sLastEmptyTutor);
    bool found = false;
    ATutorNumber = 0;
    for (const TSlide start : LessonStarts) {
        const int at = Ord(start);
        if (at <= slide) {
            ++ATutorNumber;
            first = at;
            found = true;
        }
    }
    // The first start beyond the current one ends the lesson, which again needs ascending order.
    // For the end marker none follows, so last keeps its initial value and the result is slide 1
    // of 1.
    for (const TSlide start : LessonStarts)
        if (Ord(start) > (found ? first : slide)) {
            last = Ord(start) - 1;
            break;
        }
    ASlideNumber = slide - first + 1;
    ACountInTutor = last - first + 1;
}

// Depends on CurrentSlide alone, so it turns false once the lesson moves on to s2B24Reports.
bool IsBitrix24OpenEmulation()
{
    return CurrentSlide == TSlide::s2B24Promo || CurrentSlide == TSlide::s2B24ConnectionDialog ||
        CurrentSlide == TSlide::s2B24LogIn;
}

QSize TutorialSizeOf(TTutorialSize ASize)
{
    switch (ASize) {
    case TTutorialSize::tsNormal:
        return {380, 280};
    case TTutorialSize::tsBig:
        return {485, 300};
    case TTutorialSize::tsSmall:
        return {380, 200};
    case TTutorialSize::tsOneLine:
        return {380, 150};
    }
    // Reached only by a value outside the enumeration, which gets the normal size.
    return {380, 280};
}

namespace {

// UTF-16 literals let characters such as “ and ” reach QString without passing through an 8-bit
// encoding. The literal itself is what TranslateText receives, so rewording it changes the text to
// be looked up.
QString T(const char16_t *AText)
{
    return TzkSysUtils::TranslateText(QString::fromUtf16(AText));
}

// The "%s" of AFormat replaced by AValue.
QString WithName(const QString &AFormat, const QString &AValue)
{
    QString text = AFormat;
    const qsizetype at = text.indexOf(QStringLiteral("%s"));
    // A format without the placeholder comes back unchanged; when there are several, only the
    // first is replaced.
    if (at >= 0)
        text.replace(at, 2, AValue);
    return text;
}

} // namespace

// Builds one row for each slide before sLastEmptyTutor, in lesson order. Translations,
// GlobalStrings and DrillCutShown are read during the call, so a table built earlier does not
// follow later changes to them.
TLessons LessonTableBuild()
{
    using S = TSlide;
    using Z = TTutorialSize;
    const TGlobalStrings &G = GlobalStrings;
    TLessons lessons;
    lessons.reserve(std::size_t(Ord(S::sLastEmptyTutor)));
    // One working entry: what a slide does not set it keeps from the slide before.
    TLessonRec r;
    const auto add = [&](S ASlide, Z ASize, const QString &AHeader, const QString &ADescription,
                         const QString &AOtherAction = QString()) {
        // Lesson, Footer and Action are not touched here and carry over from row to row.
        // OtherAction is always overwritten, so a slide that passes none does not inherit the
        // previous one.
        r.Slide = ASlide;
        r.Size = ASize;
        r.Header = AHeader;
        r.Description = ADescription;
        r.OtherAction = AOtherAction;
        lessons.push_back(r);
    };

    // clang-format off
    r.Footer = T(u"Tutorials");
    add(S::sNoTutorial, Z::tsNormal, T(u"Empty tutorial"), QString());
    add(S::sHighLightLessons, Z::tsOneLine, T(u"Tutorials"), T(u"Learn application with built-in step-by-step tutorials."));

    // Set after the first two rows, which therefore carry no slide count. LessonFooter fills the
    // two placeholders.
    r.Lesson = T(u"Slide %s from %s.") + u' ';
    r.Footer = T(u"Getting started");
    add(S::s1Promo, Z::tsNormal, T(u"Getting started. Analyze data in 7 minutes."),
        T(u"Click the selected file to open test example Deals.qrd with data for analysis. In this tutorial we will see trends, find out leaders and outsiders in different parameters and create beautiful charts in one click."));
    // Set only after s1Promo was added, so that row lacks this action while the following ones
    // inherit it.
    r.Action = G.TutorMoveMouseAction;
    add(S::s1SeeSegmentHints, Z::tsNormal, G.FullPivotTable, G.TutorMoveMouseCur, G.TutorNextSlide);
    add(S::s1LastMonth, Z::tsSmall, G.FullPivotTable, T(u"Click here to select data for the last month."));
    add(S::s1Pie, Z::tsSmall, T(u"Bar chart"), T(u"Click on “Responsible” column to create chart for this parameter"));
    add(S::s1Other, Z::tsSmall, G.Others, T(u"Drag up to put cells into \"Others\". Pay attention that the chart changes also."));
    add(S::s1CompareMonth, Z::tsSmall, T(u"Compare periods"), T(u"Select comparison “Current month to the same days of previous month”"));
    add(S::s1TrendByCount, Z::tsNormal, T(u"Ratios settings"), T(u"All ratios can be adjusted. Remove “Count, change” from the Kanban. Click on the setting button."));
    add(S::s1SelectCheckCountTrend, Z::tsSmall, T(u"Ratios settings"), T(u"Remove \"Count, change\""));
    add(S::s1ApplyRatios, Z::tsSmall, T(u"Ratios settings"), T(u"Apply ratios settings"));
    add(S::s1Multi, Z::tsSmall, T(u"Charts"), T(u"Click here to show overlapping line charts for segments."));
    add(S::s1BoiledSausages, Z::tsSmall, T(u"Charts"), T(u"Click here to create chart for \"Responsible 2\" only"));
    add(S::s1LineComparison, Z::tsNormal, T(u"Compare periods"), T(u"Select line chart for periods comparison. Move mouse over the lines to see hints with ratios."));
    add(S::s1FastPivot, Z::tsSmall, T(u"Ratios"), T(u"Click here to show the Ratios"));
    add(S::s1ChangeParam, Z::tsSmall, T(u"Ratios"), T(u"Select UTM source"));
    add(S::s1CrossTable, Z::tsSmall, T(u"Cross table"), T(u"Select cross table"));
    // An empty row that stands for the slide NextSlide skips.
    add(S::s1Unused, Z::tsSmall, QString(), QString());
    add(S::s1Help, Z::tsSmall, T(u"Help"), T(u"Open help. Read examples for your source (i.e. CRM) or chapter \"Typical tasks\"."));
    add(S::s1Finish, Z::tsSmall, G.Congratulations, G.TutorYouFinished);

    r.Footer = T(u"Bitrix24 connection");
    add(S::s2B24Promo, Z::tsSmall, T(u"Bitrix24 connection"), T(u"Learn how to work with Bitrix24."));
    add(S::s2B24ConnectionDialog, Z::tsNormal, T(u"Bitrix24 connection"),
        T(u"Enter the address of your Bitrix24 portal, for example yourcompany.bitrix24.com") + QStringLiteral(". ") + G.TutorInThisTutorClick);
    add(S::s2B24LogIn, Z::tsNormal, WithName(G.TutorClickToConnectToAcc, QStringLiteral("Bitrix24")),
        WithName(G.TutorEmulates, QStringLiteral("Bitrix24")));
    add(S::s2B24Reports, Z::tsNormal, T(u"Select report Deals"),
        T(u"We provide many report templates for your convenience. Besides you can create new reports with SQL language."));
    add(S::s2B24NextButton_UF, Z::tsSmall, T(u"Click \"Next\""), T(u"To load report template"));
    add(S::s2B24SelectUserFields, Z::tsSmall, T(u"Select user fields"), T(u"User fields loaded from your CRM"));
    add(S::s2B24NextButton_End, Z::tsSmall, T(u"Finish source settings"), T(u"Click \"Next\""));
    // The closing four slides carry this footer instead of the connection one, and the amoCRM
    // copies take it over too.
    r.Footer = G.TutorIntroToAnalytics;
    r.Action = G.TutorMoveMouseAction;
    // Remembers the position of the four shared rows as an index, which stays valid when push_back
    // reallocates the vector.
    const std::size_t common = lessons.size();
    add(S::sCommonDateAndSum, Z::tsNormal, G.TimeAndMoney, G.TutorSelectColumns);
    add(S::sCommonSeeSegmentHints, Z::tsNormal, G.FullPivotTable, G.TutorMoveMouseCur, G.TutorNextSlide);
    add(S::sCommonPie, Z::tsSmall, T(u"Bar chart"), T(u"Click on “Deal stage” column to create a bar chart for this parameter"));
    add(S::sCommonFinish, Z::tsSmall, G.Congratulations, G.TutorYouFinished);

    r.Footer = T(u"amoCRM connection");
    add(S::s3AmoPromo, Z::tsSmall, T(u"amoCRM connection"), T(u"Learn how to work with amoCRM."));
    add(S::s3AmoConnectionDialog, Z::tsSmall, T(u"amoCRM URL"),
        T(u"Enter the address of your amoCRM account, for example yourcompany.amocrm.com") + QStringLiteral(". ") + G.TutorInThisTutorClick);
    add(S::s3AmoLogIn, Z::tsSmall, WithName(G.TutorClickToConnectToAcc, QStringLiteral("amoCRM")),
        WithName(G.TutorEmulates, QStringLiteral("amoCRM")));
    add(S::s3AmoReports, Z::tsNormal, T(u"Select report Deals"),
        T(u"We provide many report templates for your convenience. Besides you can create new reports with SQL language."));
    add(S::s3AmoNextButton_UF, Z::tsSmall, T(u"Click \"Next\""), T(u"To load report template"));
    add(S::s3AmoSelectUserFields, Z::tsSmall, T(u"Select user fields"), T(u"User fields loaded from your CRM"));
    add(S::s3AmoNextButton_End, Z::tsSmall, T(u"Finish source settings"), T(u"Click \"Next\""));
    // The amoCRM lesson shares the last steps of the Bitrix24 lesson.
    for (std::size_t i = 0; i < 4; ++i) {
        // The whole row is copied into r, footer and action included, and only the slide is
        // changed. With i = 2 the sCommonPie row is repeated for the third slide from
        // s3AmoDateAndSum.
        r = lessons[common + i];
        // Needs four consecutive amoCRM values starting at s3AmoDateAndSum, in the same order as
        // the shared rows.
        r.Slide = TSlide(Ord(S::s3AmoDateAndSum) + int(i));
        lessons.push_back(r);
    }

    // After the loop r still holds the copied final row, so the footer has to be set again here.
    r.Footer = T(u"Conversion");
    add(S::s4BarsSelectBars, Z::tsSmall, T(u"Conversion"), T(u"Click on Conversion>Show. Cells in grid will show conversion as bars."));
    add(S::s4BarsSuccessful, Z::tsSmall, T(u"Conversion"), T(u"Click on the Successful cell. Bars in other columns will show conversion to successful."));
    add(S::s4BarsUser3, Z::tsNormal, T(u"Conversion"),
        T(u"Responsible 1 has 738 deals, 348 won. This is 47%, which is 12% better than average conversion, 34%. Average conversion shown dotted in every cell."),
        G.TutorNextSlide);
    add(S::s4BarsGroup, Z::tsNormal, T(u"Conversion"), T(u"See hints for Conversion group buttons, help and video for more information."), G.TutorNextSlide);
    add(S::s4BarsFinish, Z::tsSmall, G.Congratulations, G.TutorYouFinished);

    r.Footer = T(u"How to create custom ratios");
    add(S::s5CustomRatioFirst, Z::tsNormal, T(u"Quick way to add a ratio"), T(u"Click right mouse button>Add ratio \"Final invoice\">Count."));
    add(S::s5CustomRatioInfo, Z::tsNormal, T(u"Quick way to add a ratio"), T(u"New ratio appeared in info panel and in other parts of program."), G.TutorNextSlide);
    add(S::s5CustomRatioRespHeader, Z::tsNormal, T(u"Click on “Responsible” header"), T(u"Select \"Responsible\" column"));
    add(S::s5CustomRatioFastPivot, Z::tsNormal, T(u"Click on Ratios tab"), T(u"New ratio will be at the first column of the Ratios"));
    add(S::s5CustomRatioFastPivotDescription, Z::tsNormal, T(u"Here you can customize ratios"),
        T(u"Look at new ratio in the first column. Add custom ratios and hide standard ratios in this table."), G.TutorNextSlide);
    add(S::s5CustomRatioFiltersClick, Z::tsNormal, T(u"Click on Filter"), T(u"Customize filters, ratios, plans and views here."));
    add(S::s5CustomRatioFilterSelect, Z::tsNormal, T(u"Select Filter"),
        T(u"You have already added filter \"Final invoice\" by mouse. Here you can customize filters."));
    add(S::s5CustomRatioRatioTab, Z::tsNormal, T(u"Click \"Ratios\" tab"), T(u"Here you can customize ratios"));
    add(S::s5CustomRatioNameChange, Z::tsNormal, T(u"Click on cell"), T(u"Change name to \"invoices\""));
    add(S::s5CustomRatioHelp, Z::tsNormal, T(u"Click Help"), T(u"Use help or write us if any questions."));
    add(S::s5CustomRatioOK, Z::tsNormal, T(u"Click OK"), T(u"Save ratio settings"));
    add(S::s5CustomRatioChart, Z::tsNormal, T(u"Change ratio for chart"), T(u"Select \"Invoices\" ratio"));
    add(S::s5CustomRatioFinish, Z::tsSmall, G.Congratulations, G.TutorYouFinished);

    r.Footer = G.YouMissedTutorials;
    add(S::s6ForgotTutorial, Z::tsSmall, G.YouMissedTutorials, G.ComplicatedInterface);
    // Without this the extended report hint would show the footer of the missed tutorials row.
    r.Footer.clear();
    add(S::s7HintExtendedReport, Z::tsSmall, QString(), G.SelectExtended);

    // Exactly one s8DrillCut row follows: DrillCutShown equal to 1 gives the normal size and the
    // farewell line, any other value, 0 included, the big size without it.
    r.Footer = T(u"Tutorial: drill-down, changing parameters and filters");
    if (DrillCutShown == 1)
        add(S::s8DrillCut, Z::tsNormal,
            T(u"Make double click on the highlighted cell with number") + QStringLiteral(" \n") + T(u"This tutorial appeared for the last time:)"),
            T(u"You will be taken to the data related to that particular indicator"));
    else
        add(S::s8DrillCut, Z::tsBig, T(u"Make double click on the highlighted cell with number"),
            T(u"You will be taken to the data related to that particular indicator"));
    add(S::s8DrillCRM, Z::tsSmall, T(u"Double click to drill down into CRM"), QString());
    add(S::s8Back, Z::tsSmall, T(u"Click \"Back\" to return in report"), QString());
    add(S::s8ChangeParam, Z::tsSmall, T(u"Change parameter"), QString());
    add(S::s8ChangeFilter, Z::tsSmall, T(u"Change filter"), QString());
    add(S::s8Finish, Z::tsSmall, G.Congratulations, G.TutorYouFinished);
    // clang-format on
    return lessons;
}

// Compares the Slide field instead of using the ordinal as an index, so it does not depend on row
// order. Gives -1 for a slide without a row, such as sLastEmptyTutor, which callers must check
// before indexing.
int SlideIndexByType(const TLessons &ALessons, TSlide ASlide)
{
    for (std::size_t i = 0; i < ALessons.size(); ++i)
        if (ALessons[i].Slide == ASlide)
            return int(i);
    return -1;
}

// For ordinal 22 GetNumbers gives 3 and 11, so the untranslated text reads "Slide 3 from 11."
// followed by the lesson's footer.
QString LessonFooter(const TLessonRec &AEntry)
{
    int lesson = 0;
    int number = 0;
    int count = 0;
    GetNumbers(AEntry.Slide, lesson, number, count);
    QString text = AEntry.Lesson;
    // Each pass replaces the first placeholder left, so the slide number goes in before the count;
    // a translation must keep that order. A row without Lesson text has nothing to replace.
    for (const int value : {number, count}) {
        const qsizetype at = text.indexOf(QStringLiteral("%s"));
        if (at >= 0)
            text.replace(at, 2, QString::number(value));
    }
    return text + u' ' + AEntry.Footer;
}

// Works on numbers alone and touches no widget. The target must be in the same coordinates as the
// window's size, with its origin at the window's top left. Later steps override earlier ones, so
// their order matters.
TTutorialPlacement PlaceTutorialCallout(const TTutorialPlaceInput &AInput)
{
    const QRectF &r = AInput.Target;
    const double w = AInput.Callout.width();
    const double h = AInput.Callout.height();
    TTutorialPlacement place;
    place.Highlight = r;
    // Below the target, centred on it. The checks read the position applied last.
    double x = r.center().x() - w / 2;
    double y = r.bottom();
    // Moving x at the left edge does not update this by itself; only the grid and VOffset branches
    // copy it over.
    QPointF applied(x, y);
    bool arrowMoved = false;
    if (applied.x() < 0) {
        arrowMoved = true;
        // Aligns the callout with the target's left edge and points the arrow at the target's
        // middle. For a target at 10, 100 wide, and an arrow 20 wide, the offset is 40, so the
        // arrow's centre is at 10 + 40 + 10 = 60.
        place.ArrowOffset = (r.width() - AInput.ArrowWidth) / 2;
        x = r.left();
    }
    if (AInput.IsGridColumn) {
        // A column can fill the height of the grid, so the callout is placed from its top rather
        // than below it.
        y = r.top() + AInput.VOffset;
        applied = QPointF(x, y);
        // A band from GridRowBand has width 0 but a height, so isNull is the right test; isEmpty
        // would reject it. A null band leaves the whole column highlighted.
        if (!AInput.Band.isNull())
            place.Highlight = QRectF(r.left(), r.top() + AInput.Band.top(), r.width(), AInput.Band.height());
    } else if (AInput.VOffset != 0) {
        y = r.top() + AInput.VOffset;
        applied = QPointF(x, y);
    }
    if (applied.x() + w > AInput.Window.width()) {
        arrowMoved = true;
        // Mirrors the left case. For a callout 380 wide, a target from 900 to 980 and an arrow 20
        // wide, x becomes 600 and the offset 330, so the arrow's centre is at 940, the middle of
        // the target.
        place.ArrowOffset = w - (r.width() + AInput.ArrowWidth) / 2;
        x = r.right() - w;
    }
    // With no room below, the callout goes above the target. In a window 700 high, a target from
    // 500 to 530 and a callout 280 high would reach 810, so y becomes 220.
    if (applied.y() + h > AInput.Window.height()) {
        place.ArrowSide = TCalloutPosition::Bottom;
        y = r.top() - h;
    } else {
        place.ArrowSide = TCalloutPosition::Top;
    }
    // When the target leaves less height than the callout needs, it is centred over the target,
    // whichever side was chosen above.
    if (h > AInput.Window.height() - r.height()) {
        place.ArrowSide = TCalloutPosition::Top;
        y = r.center().y() - h / 2;
    }
    // A target narrower than the arrow: an offset of 0 or below would centre the arrow,
    // or count it from the far end, away from the target.
    if (arrowMoved)
        place.ArrowOffset = std::max(1.0, place.ArrowOffset);
    // Replaces the vertical position only; the arrow side and x from the steps above stay.
    if (AInput.Slide == TSlide::s5CustomRatioNameChange)
        y = r.top() + 18;
    // Comes last so that no other rule can bring the callout back into view.
    if (AInput.Slide == TSlide::sNoTutorial) {
        y = -1000;
        place.Hide = true;
    }
    place.Position = QPointF(x, y);
    return place;
}

// Only records the index; TutorialTargetRect checks it against the grid at the time it is used.
TTutorialTarget TTutorialTarget::GridColumn(QTableView *AGrid, int AColumn)
{
    return {AGrid, TKind::GridColumn, AColumn};
}

TTutorialTarget TTutorialTarget::TabItem(QTabWidget *ATabs, int AIndex)
{
    return {ATabs, TKind::TabItem, AIndex};
}

namespace {

// ARect of AFrom in AWindow's coordinates (either may lie in another window).
QRectF Mapped(const QWidget *AFrom, const QRectF &ARect, const QWidget *AWindow)
{
    // mapTo requires the window to be the widget itself or one of its ancestors; otherwise the
    // point goes through global coordinates. Only the corner is mapped, the size is kept.
    if (AWindow == AFrom || AWindow->isAncestorOf(AFrom))
        return QRectF(AFrom->mapTo(AWindow, ARect.topLeft()), ARect.size());
    return QRectF(AWindow->mapFromGlobal(AFrom->mapToGlobal(ARect.topLeft())), ARect.size());
}

} // namespace

// Reads the widgets' current geometry, so the result is outdated after scrolling, resizing or
// moving. A target that cannot be pointed at gives a null rectangle.
QRectF TutorialTargetRect(const TTutorialTarget &ATarget, const QWidget *AWindow)
{
    QWidget *control = ATarget.Control;
    if (!control || !AWindow || !control->isVisible())
        return {};
    switch (ATarget.Kind) {
    case TTutorialTarget::TKind::Control:
        return Mapped(control, QRectF(control->rect()), AWindow);
    case TTutorialTarget::TKind::GridColumn: {
        auto *grid = qobject_cast<QTableView *>(control);
        if (!grid || ATarget.Index < 0 || !grid->model() || ATarget.Index >= grid->model()->columnCount() ||
            grid->isColumnHidden(ATarget.Index))
            return {};
        // Column positions are relative to the viewport, not the grid, whose headers would shift
        // them; the final mapping therefore starts from the viewport.
        const QWidget *viewport = grid->viewport();
        const double left = grid->columnViewportPosition(ATarget.Index);
        // The column from its first row down, scrolled as the rows are, as high as the
        // rows go but no higher than the grid shows; clipped to the part of the grid
        // it shows in.
        const double top = -grid->verticalHeader()->offset();
        const double height = std::min(grid->verticalHeader()->length(), viewport->height());
        QRectF column(left, top, grid->columnWidth(ATarget.Index), height);
        // A column at -40 that is 100 wide is cut to 0 through 60, so the callout centres on the
        // visible part. One scrolled out entirely leaves right at or below left and is refused.
        const double visibleLeft = std::max(column.left(), 0.0);
        const double visibleRight = std::min(column.right(), double(viewport->width()));
        if (visibleRight <= visibleLeft || column.height() <= 0)
            return {};
        column.setLeft(visibleLeft);
        column.setRight(visibleRight);
        return Mapped(viewport, column, AWindow);
    }
    case TTutorialTarget::TKind::TabItem: {
        QTabBar *bar = nullptr;
        // Accepts a tab widget, whose bar is then used, or a bare tab bar.
        if (auto *tabs = qobject_cast<QTabWidget *>(control))
            bar = tabs->tabBar();
        else
            bar = qobject_cast<QTabBar *>(control);
        // The bar is checked separately, since it can be hidden while its tab widget is visible.
        if (!bar || !bar->isVisible() || ATarget.Index < 0 || ATarget.Index >= bar->count() ||
            !bar->isTabVisible(ATarget.Index))
            return {};
        return Mapped(bar, QRectF(bar->tabRect(ATarget.Index)), AWindow);
    }
    }
    return {};
}

// With rows 25 high, row 3 gives top 75 and height 25. Left and width stay 0 because
// PlaceTutorialCallout takes them from the column. A row outside the model gives a null band.
QRectF GridRowBand(const QTableView *AGrid, int ARow)
{
    if (!AGrid || !AGrid->model() || ARow < 0 || ARow >= AGrid->model()->rowCount())
        return {};
    // Relative to the column's top, which is the first row's top, whatever the scrolling.
    return QRectF(0, AGrid->verticalHeader()->sectionPosition(ARow), 0, AGrid->rowHeight(ARow));
}

// The choice is made at each call: a silent tutorial handed out earlier is not replaced when a
// factory is registered later. The caller owns the result.
std::unique_ptr<ITutorial> CreateTutorial(QWidget *AOwner)
{
    if (Factory())
        return Factory()(AOwner);
    return std::make_unique<TSilentTutorial>();
}

// Replaces any earlier factory; an empty one brings the silent tutorial back for later calls.
void SetTutorialFactory(TTutorialFactory AFactory)
{
    Factory() = std::move(AFactory);
}
