#include "Foundation/Runtime/zkFeedback.h"

#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <algorithm>
#include <cmath>

TFeedback::TFeedback(bool AShown) : FShown(AShown)
{}

TFeedback::~TFeedback()
{
    Finish();
}

void TFeedback::SetStep(const QString &AText)
{
    if (AText == FStep)
        return;
    FStep = AText;
    SendReport();
}

void TFeedback::SetProgress(double APercent)
{
    FProgress = FFrom + (FTo - FFrom) * std::clamp(APercent, 0.0, 100.0) / 100.0;
    // A step of ReportStep made of rounded parts still counts as one.
    if (FReportedProgress < 0 || std::abs(FProgress - FReportedProgress) >= ReportStep - 1e-9)
        SendReport();
}

void TFeedback::Advance(qint64 ADone, qint64 ATotal)
{
    CheckCanceled();
    if (ATotal > 0) {
        SetProgress(100.0 * double(ADone) / double(ATotal));
    } else if (ADone - FReportedCount >= ReportEvery || ADone < FReportedCount) {
        FReportedCount = ADone;
        SendReport();
    }
    CheckCanceled();
}

TProgressCallback TFeedback::Callback()
{
    return [this](qint64 ADone, qint64 ATotal) { Advance(ADone, ATotal); };
}

void TFeedback::CheckCanceled() const
{
    if (IsCanceled())
        throw ELoadCancelled(TzkSysUtils::TranslateText(QStringLiteral("Loading cancelled")));
}

void TFeedback::Finish()
{
    if (FFinished)
        return;
    FFinished = true;
    if (FReportedAny)
        Report();
}

void TFeedback::Restart()
{
    FStep.clear();
    FProgress = 0;
    FFrom = 0;
    FTo = 100;
    FReportedProgress = -1;
    FReportedCount = 0;
    FReportedAny = false;
    FFinished = false;
    FCanceled.store(false, std::memory_order_relaxed);
}

void TFeedback::SendReport()
{
    FReportedProgress = FProgress;
    FReportedAny = true;
    Report();
}

void TFeedback::Report()
{
    if (FShown)
        UserInterface().ShowProgress(*this);
}

// ---- TFeedbackPart

TFeedbackPart::TFeedbackPart(TFeedback &AFeedback, double AFrom, double ATo, const QString &AStep)
    : FFeedback(AFeedback), FOuterFrom(AFeedback.FFrom), FOuterTo(AFeedback.FTo), FOuterCount(AFeedback.FReportedCount)
{
    const double span = FOuterTo - FOuterFrom;
    FFeedback.FFrom = FOuterFrom + span * std::clamp(AFrom, 0.0, 100.0) / 100.0;
    FFeedback.FTo = FOuterFrom + span * std::clamp(ATo, 0.0, 100.0) / 100.0;
    FFeedback.FReportedCount = 0;
    if (!AStep.isEmpty())
        FFeedback.SetStep(AStep);
    FFeedback.SetProgress(0);
}

// The part is done (or left by an exception): progress stands at its end, reported with
// whatever comes next.
TFeedbackPart::~TFeedbackPart()
{
    FFeedback.FProgress = std::max(FFeedback.FProgress, FFeedback.FTo);
    FFeedback.FFrom = FOuterFrom;
    FFeedback.FTo = FOuterTo;
    FFeedback.FReportedCount = FOuterCount;
}
