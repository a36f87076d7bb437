#pragma once

// The tutorial as the windows see it: the slides, the application-wide current
// slide and counters, and the callout a window owns. The callout frame itself
// registers its factory; until it does, windows get one that never shows a slide.

#include "Platform/zkEnum.h"

#include <QString>

#include <functional>
#include <memory>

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

// Shared by every window; the main window keeps the counters in the settings.
extern TSlide CurrentSlide;
extern int MissedTutorsShownCount;
extern bool ExtRep;
extern int DrillCutShown;

// The slide after CurrentSlide (s1Help after s1CrossTable); sNoTutorial after the end marker.
TSlide NextSlide();
// One of the lesson starts.
bool IsFirstSlide(TSlide ASlide);

// The callout of one window.
class ITutorial
{
public:
    virtual ~ITutorial() = default;

    // Shows the slide on the control when it is the next slide or a lesson start.
    virtual bool TryTutorial(TSlide ASlide, QWidget *AControl, double AVOffset = 0) = 0;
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
