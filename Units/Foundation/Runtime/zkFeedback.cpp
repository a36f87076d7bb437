/*
 * Turns the progress of long work into a limited number of reports to the user interface, and
 * raises ELoadCancelled where the work checks for a cancel. Steps, progress and counts go through
 * SendReport, which notes what was reported before it calls the virtual Report; Finish calls
 * Report directly, once. TFeedbackPart narrows the range SetProgress maps into and restores saved
 * values, so parts must end in reverse order of their making. TWorkScope finishes the feedback
 * before it shows the warnings.
 */
#include "Foundation/Runtime/zkFeedback.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

TFeedback::TFeedback(bool AShown) : FShown(AShown)
{}

TFeedback::~TFeedback()
{
    if (FFinished || !FReportedAny)
        return;
    // Set first, so the object handed to ShowProgress already says it is finished.
    FFinished = true;
    TFeedback::Report();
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
    // In a part from 20 to 60, 50 percent gives 20 + 40 * 0.5 = 40 of the whole.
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
        // A count below the last reported one is taken as a new count: after 10000, a 3 is
        // reported at once.
        FReportedCount = ADone;
        SendReport();
    }
    CheckCanceled();
}

TProgressCallback TFeedback::Callback()
{
    // Captures this, so the callback must not outlive the feedback.
    return [this](qint64 ADone, qint64 ATotal) { Advance(ADone, ATotal); };
}

void TFeedback::ReportWaiting()
{
    CheckCanceled();
    if (!FReportedAny)
        SendReport();
    CheckCanceled();
}

void TFeedback::AddWarning(const QString &AText)
{
    if (!AText.isEmpty())
        FWarnings.append(AText);
}

QStringList TFeedback::TakeWarnings()
{
    return std::exchange(FWarnings, {});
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
    // The -1 makes the next SetProgress report even when it stays at 0.
    FReportedProgress = -1;
    FReportedCount = 0;
    FReportedAny = false;
    FFinished = false;
    FWarnings.clear();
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

// ---- TWorkScope

TWorkScope::TWorkScope(TFeedback &AFeedback, bool ATellWarnings)
    : FFeedback(AFeedback), FExceptions(std::uncaught_exceptions()), FTellWarnings(ATellWarnings)
{}

TWorkScope::~TWorkScope()
{
    End();
}

void TWorkScope::End()
{
    if (FEnded)
        return;
    FEnded = true;
    FFeedback.Finish();
    const QStringList warnings = FFeedback.TakeWarnings();
    // Comparing with the number taken at construction, not with 0, lets a scope made during
    // another unwinding still show its warnings.
    if (!FTellWarnings || warnings.isEmpty() || FFeedback.IsCanceled() || std::uncaught_exceptions() > FExceptions)
        return;
    try {
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, warnings.join(QLatin1Char('\n')));
    } catch (const std::exception &e) {
        // Also the end of a scope: nothing may leave.
        AppLog().Warn(QStringLiteral("The warnings of a piece of work could not be shown: %1")
                          .arg(QString::fromLocal8Bit(e.what())));
    }
}

// ---- TWorkFeedback

TWorkFeedback::TWorkFeedback(TFeedback *AGiven, bool ATellWarnings) : FFeedback(AGiven)
{
    if (FFeedback)
        return;
    FOwn = std::make_unique<TFeedback>();
    FFeedback = FOwn.get();
    FScope.emplace(*FOwn, ATellWarnings);
}

void TWorkFeedback::End()
{
    if (FScope)
        FScope->End();
}

// ---- TFeedbackPart

TFeedbackPart::TFeedbackPart(TFeedback &AFeedback, double AFrom, double ATo, const QString &AStep)
    : FFeedback(AFeedback), FOuterFrom(AFeedback.FFrom), FOuterTo(AFeedback.FTo), FOuterCount(AFeedback.FReportedCount)
{
    const double span = FOuterTo - FOuterFrom;
    // A part from 50 to 100 inside 20 to 60 has span 40 and becomes 40 to 60.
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
    // Needs the part's own FTo, so it comes before the outer range is put back; max keeps the
    // progress from going backwards.
    FFeedback.FProgress = std::max(FFeedback.FProgress, FFeedback.FTo);
    FFeedback.FFrom = FOuterFrom;
    FFeedback.FTo = FOuterTo;
    FFeedback.FReportedCount = FOuterCount;
}
