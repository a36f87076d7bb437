#pragma once

// The tutorial as the windows see it: the slides, the application-wide current
// slide and counters, and the callout a window owns. The callout frame itself
// registers its factory; until it does, windows get one that never shows a slide.

#include "Controls/zkCalloutPanel.h"
#include "Platform/zkEnum.h"

#include <QRectF>
#include <QString>

#include <bitset>
#include <functional>
#include <memory>
#include <vector>

class QTabWidget;
class QTableView;
class QWidget;

// Lessons run from one lesson start to the slide before the next start. Ordinal
// 17 carries no slide (s1Unused).
ZK_ENUM(TSlide, sNoTutorial, sHighLightLessons, s1Promo, s1SeeSegmentHints, s1LastMonth, s1Pie, s1Other, s1CompareMonth,
        s1TrendByCount, s1SelectCheckCountTrend, s1ApplyRatios, s1Multi, s1BoiledSausages, s1LineComparison,
        s1FastPivot, s1ChangeParam, s1CrossTable, s1Unused, s1Help, s1Finish, s2B24Promo, s2B24ConnectionDialog,
        s2B24LogIn, s2B24Reports, s2B24NextButton_UF, s2B24SelectUserFields, s2B24NextButton_End, sCommonDateAndSum,
        sCommonSeeSegmentHints, sCommonPie, sCommonFinish, s3AmoPromo, s3AmoConnectionDialog, s3AmoLogIn, s3AmoReports,
        s3AmoNextButton_UF, s3AmoSelectUserFields, s3AmoNextButton_End, s3AmoDateAndSum, s3AmoSeeSegmentHints, s3AmoPie,
        s3AmoFinish, s4BarsSelectBars, s4BarsSuccessful, s4BarsUser3, s4BarsGroup, s4BarsFinish, s5CustomRatioFirst,
        s5CustomRatioInfo, s5CustomRatioRespHeader, s5CustomRatioFastPivot, s5CustomRatioFastPivotDescription,
        s5CustomRatioFiltersClick, s5CustomRatioFilterSelect, s5CustomRatioRatioTab, s5CustomRatioNameChange,
        s5CustomRatioHelp, s5CustomRatioOK, s5CustomRatioChart, s5CustomRatioFinish, s6ForgotTutorial,
        s7HintExtendedReport, s8DrillCut, s8DrillCRM, s8Back, s8ChangeParam, s8ChangeFilter, s8Finish, sLastEmptyTutor)

// Slides as a set (72 bits, 69 of them slides).
using TSlidesSet = std::bitset<72>;

// Shared by every window; the main window keeps the counters in the settings.
extern TSlide CurrentSlide;
extern int MissedTutorsShownCount;
extern bool ExtRep;
extern int DrillCutShown;

// The slide after CurrentSlide (s1Help after s1CrossTable); sNoTutorial after the end marker.
TSlide NextSlide();
// One of the lesson starts.
bool IsFirstSlide(TSlide ASlide);
// The lesson starts: 1, 2, 20, 31, 42, 47, 60, 61, 62 and the end marker 68.
TSlidesSet FirstSlides();
// A request for ASlide is put up: it follows CurrentSlide or starts a lesson. The end
// marker, which has no lesson entry, never is.
bool IsSlideAdmitted(TSlide ASlide);
// The lesson of ASlide (counted from 1), the slide's place in it (from 1) and the
// lesson's slide count.
void GetNumbers(TSlide ASlide, int &ATutorNumber, int &ASlideNumber, int &ACountInTutor);
// The Bitrix24 dialog emulates its connection with a sample workbook (slides 20 to 22).
bool IsBitrix24OpenEmulation();

// The callout sizes: a width and a nominal height, of which half is the least height.
ZK_ENUM(TTutorialSize, tsNormal, tsBig, tsSmall, tsOneLine)
QSize TutorialSizeOf(TTutorialSize ASize);

// One slide's entry. Lesson is a format with the slide's number and the lesson's
// count; Footer the lesson's title; OtherAction the text of the callout's link
// (empty: none); Action a call to action the callout keeps hidden.
struct TLessonRec
{
    QString Header;
    QString Lesson;
    QString Action;
    QString Description;
    QString OtherAction;
    QString Footer;
    TTutorialSize Size = TTutorialSize::tsNormal;
    TSlide Slide = TSlide::sNoTutorial;
};
using TLessons = std::vector<TLessonRec>;

// The entries of slides 0 to 67 (entry n for slide n), texts translated now; with
// DrillCutShown at 1 the drill-down slide says it appears for the last time.
TLessons LessonTableBuild();
// The index of the first entry for ASlide, -1 when none.
int SlideIndexByType(const TLessons &ALessons, TSlide ASlide);
// The footer line of an entry: its Lesson with the slide's numbers, a blank, its Footer.
QString LessonFooter(const TLessonRec &AEntry);

// Where the callout goes for a target whose rectangle is ATarget (window coordinates),
// in a window of AWindow, for a callout of ACallout. A grid column's target carries
// its row band (top relative to the column's top, and height).
struct TTutorialPlaceInput
{
    QRectF Target;
    bool IsGridColumn = false;
    QRectF Band;
    double VOffset = 0;
    QSizeF Callout;
    QSizeF Window;
    TSlide Slide = TSlide::sNoTutorial;
    double ArrowWidth = TCalloutPanel::DefaultArrowWidth;
};
struct TTutorialPlacement
{
    QPointF Position;
    double ArrowOffset = 0;
    TCalloutPosition ArrowSide = TCalloutPosition::Top;
    // The highlight over the target, window coordinates.
    QRectF Highlight;
    // sNoTutorial: the callout goes.
    bool Hide = false;
};
TTutorialPlacement PlaceTutorialCallout(const TTutorialPlaceInput &AInput);

// A part of a control a slide can point at: the control, a column of a grid, or the
// header of a tab.
struct TTutorialTarget
{
    enum class TKind { Control, GridColumn, TabItem };

    QWidget *Control = nullptr;
    TKind Kind = TKind::Control;
    int Index = -1;

    static TTutorialTarget Of(QWidget *AControl) { return {AControl, TKind::Control, -1}; }
    static TTutorialTarget GridColumn(QTableView *AGrid, int AColumn);
    static TTutorialTarget TabItem(QTabWidget *ATabs, int AIndex);
    bool operator==(const TTutorialTarget &) const = default;
};
// The target's rectangle in AWindow's coordinates; empty while it is not shown (a
// hidden control, column or tab, a column scrolled out of its grid).
QRectF TutorialTargetRect(const TTutorialTarget &ATarget, const QWidget *AWindow);
// A grid row's band as a column target carries it: its top relative to the column's
// top, and its height.
QRectF GridRowBand(const QTableView *AGrid, int ARow);

// The callout of one window.
class ITutorial
{
public:
    virtual ~ITutorial() = default;

    // Shows the slide on the control when it is the next slide or a lesson start.
    virtual bool TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset = 0) = 0;
    // The same for a part of a control; a grid column's ATargetRect is the band of
    // the row to highlight (null: the whole column).
    virtual bool TryTutorial(TSlide ASlide, const TTutorialTarget &ATarget, const QRectF &ATargetRect, double AVOffset)
    {
        (void)ATargetRect;
        return TryTutorial(ASlide, ATarget.Control, AVOffset);
    }
    // Shows the slide whatever the lesson order.
    virtual bool PopupOnTarget(QWidget *AControl, TSlide ASlide, double AVOffset = 0) = 0;
    virtual void SetVisibleTutorial(bool AValue) = 0;
    virtual void SetIsShowTutorial(bool AValue) = 0;
    // The sample project of the first lesson, without folder.
    virtual QString LessonFileName() const = 0;
    // The sample data of the current lesson.
    virtual QString FileDoc() const = 0;
    virtual void SetFileDoc(const QString &AFileName) = 0;
    // The callout's secondary link was clicked.
    virtual void SetOnOtherClick(std::function<void()> AEvent) = 0;
};

using TTutorialFactory = std::function<std::unique_ptr<ITutorial>(QWidget *AOwner)>;
// The callout for a window; an empty factory restores the one that shows nothing.
std::unique_ptr<ITutorial> CreateTutorial(QWidget *AOwner);
void SetTutorialFactory(TTutorialFactory AFactory);
