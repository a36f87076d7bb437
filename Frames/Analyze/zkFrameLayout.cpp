/*
 * Turns load statuses into decisions and keeps the frame's sizes within limits. Apart from Load,
 * which copies stored sizes into the object, the functions are static and depend only on their
 * arguments, so the caller must apply what they return.
 */
#include "Frames/Analyze/zkFrameLayout.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>

TLoadDecision TLoadStatusRule::ForOpen(TFinStatus AStatus)
{
    switch (AStatus) {
    case TFinStatus::FinOk:
    case TFinStatus::FinSettingsRepeat:
    case TFinStatus::FinPartDataErr:
        return TLoadDecision::Show;
    default:
        return TLoadDecision::Discard;
    }
}

TLoadDecision TLoadStatusRule::ForReload(TFinStatus AStatus, int AAttempt)
{
    // Attempts 0, 1 and 2 ask for the source again; attempt 3 gives up, which ends the caller's
    // retry loop.
    if (AStatus == TFinStatus::FinSrcChanged)
        return AAttempt < MaxSourceRetries ? TLoadDecision::RetrySource : TLoadDecision::Discard;
    return ForOpen(AStatus);
}

void TFrameLayout::Load(const TFrameLayoutSizes &ASizes)
{
    static_cast<TFrameLayoutSizes &>(*this) = ASizes;
    RateIndex = std::clamp(RateIndex, 0, 1);
}

double TFrameLayout::ClampPanelHeight(double APanelHeight, double AFrameHeight)
{
    if (SplitterMinSize > AFrameHeight - APanelHeight)
        return AFrameHeight - SplitterMinSize;
    return APanelHeight;
}

double TFrameLayout::TabHeightAfterResize(double ATabHeight, double ATabHeaderHeight, double AGridRowHeight,
                                          double AChartHeight)
{
    // A header of 30 and rows of 25 give at least 30 + 20 + 50 = 100. A chart below 50 then takes
    // 50 off, even from that minimum.
    double height = std::max(ATabHeight, ATabHeaderHeight + HeaderExtra + 2 * AGridRowHeight);
    if (AChartHeight < ChartMinHeight)
        height -= ChartMinHeight;
    return height;
}

double TFrameLayout::ClampInfoWidth(double AInfoWidth, double AFrameWidth, double ASplitterWidth)
{
    return std::min(AInfoWidth, AFrameWidth - ChartMinWidth - ASplitterWidth);
}

QString TFrameLayout::RobotCaption(int AFrameWidth)
{
    return AFrameWidth < NarrowWidth ? GlobalStrings.AI : GlobalStrings.ArtificialIntelligence;
}
