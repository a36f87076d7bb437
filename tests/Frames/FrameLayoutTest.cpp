// The frame's decisions without widgets: what a load status means, and the layout's
// clamping rules.

#include "Frames/Analyze/zkFrameLayout.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <gtest/gtest.h>

namespace {

TEST(LoadStatusRule, OpeningShowsOnlyLoadedAnalyses)
{
    const struct
    {
        TFinStatus Status;
        TLoadDecision Open;
    } cases[] = {
        {TFinStatus::FinOk, TLoadDecision::Show},
        {TFinStatus::FinSettingsRepeat, TLoadDecision::Show},
        {TFinStatus::FinPartDataErr, TLoadDecision::Show},
        {TFinStatus::FinSettingsCancel, TLoadDecision::Discard},
        {TFinStatus::FinSrcChanged, TLoadDecision::Discard},
        {TFinStatus::FinDataErr, TLoadDecision::Discard},
        {TFinStatus::FinNone, TLoadDecision::Discard},
        {TFinStatus::FinFatal, TLoadDecision::Discard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Status));
        EXPECT_EQ(TLoadStatusRule::ForOpen(c.Status), c.Open);
        if (c.Status != TFinStatus::FinSrcChanged)
            EXPECT_EQ(TLoadStatusRule::ForReload(c.Status, 0), c.Open);
    }
}

TEST(LoadStatusRule, AChangedSourceIsRetriedABoundedNumberOfTimes)
{
    int retries = 0;
    while (TLoadStatusRule::ForReload(TFinStatus::FinSrcChanged, retries) == TLoadDecision::RetrySource)
        ++retries;
    EXPECT_EQ(retries, TLoadStatusRule::MaxSourceRetries);
    EXPECT_EQ(TLoadStatusRule::ForReload(TFinStatus::FinSrcChanged, retries), TLoadDecision::Discard);
}

TEST(FrameLayout, SizesAreClampedToWhatTheFrameAllows)
{
    // The lower area keeps the splitter's 30.
    EXPECT_EQ(TFrameLayout::ClampPanelHeight(257, 679), 257);
    EXPECT_EQ(TFrameLayout::ClampPanelHeight(900, 679), 649);
    EXPECT_EQ(TFrameLayout::ClampPanelHeight(660, 679), 649);
    // The tab area: at least header + 20 + two rows; 50 lower when the chart got too low.
    EXPECT_EQ(TFrameLayout::TabHeightAfterResize(40, 24, 20, 300), 84);
    EXPECT_EQ(TFrameLayout::TabHeightAfterResize(400, 24, 20, 300), 400);
    EXPECT_EQ(TFrameLayout::TabHeightAfterResize(400, 24, 20, 49), 350);
    // The info grid leaves the chart 200 beside the splitter.
    EXPECT_EQ(TFrameLayout::ClampInfoWidth(273, 1324, 4), 273);
    EXPECT_EQ(TFrameLayout::ClampInfoWidth(500, 600, 4), 396);
}

TEST(FrameLayout, TheAITabIsShortOnNarrowFrames)
{
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    EXPECT_EQ(TFrameLayout::RobotCaption(949), GlobalStrings.AI);
    EXPECT_EQ(TFrameLayout::RobotCaption(950), GlobalStrings.ArtificialIntelligence);
}

} // namespace
