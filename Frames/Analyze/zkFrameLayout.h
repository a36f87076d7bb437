#pragma once

// The analysis frame's decisions that need no widget: what a load status means for
// the caller, and the sizes the frame's layout keeps (clamped on restore and resize,
// stored in the settings).

#include "Foundation/Settings/zkSettings.h"
#include "Kernel/KernelFin.h"

#include <QString>

// What follows a kernel load.
enum class TLoadDecision {
    Show, // the analysis is shown
    Discard, // nothing is shown (the opener frees the project)
    RetrySource, // the source changed: its dialog again, then another load
};

struct TLoadStatusRule
{
    // A changed source is retried at most this many times in one reload.
    static constexpr int MaxSourceRetries = 3;

    // Opening a document: FinOk, FinSettingsRepeat and FinPartDataErr give a tab.
    static TLoadDecision ForOpen(TFinStatus AStatus);
    // A frame's reload; AAttempt counts the retries already made.
    static TLoadDecision ForReload(TFinStatus AStatus, int AAttempt);
};

// The four sizes of the frame, kept by the settings.
struct TFrameLayout : TFrameLayoutSizes
{
    static constexpr double SplitterMinSize = 30; // the lower area keeps at least this
    static constexpr double ChartMinWidth = 200; // the info grid leaves this to the chart
    static constexpr double ChartMinHeight = 50;
    static constexpr double HeaderExtra = 20;
    static constexpr int NarrowWidth = 950; // narrower: the AI tab reads "AI"

    // The stored sizes; a rate column index other than 0 or 1 is clamped.
    void Load(const TFrameLayoutSizes &ASizes);

    // The tab control after a restore: the lower area keeps the splitter's minimum.
    static double ClampPanelHeight(double APanelHeight, double AFrameHeight);
    // The tab control after its own resize: at least its header, 20 and two grid
    // rows; 50 lower when the chart has become lower than 50.
    static double TabHeightAfterResize(double ATabHeight, double ATabHeaderHeight, double AGridRowHeight,
                                       double AChartHeight);
    // The info grid leaves the chart at least 200 beside the splitter.
    static double ClampInfoWidth(double AInfoWidth, double AFrameWidth, double ASplitterWidth);
    // The AI tab's caption for a frame of that width.
    static QString RobotCaption(int AFrameWidth);
};
