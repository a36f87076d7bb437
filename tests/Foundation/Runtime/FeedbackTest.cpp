/*
 * Checks how TFeedback turns steps and counts into progress reports, how nested parts scale into
 * the whole, and how a cancel surfaces as ELoadCancelled. TWorkScope and TWorkFeedback are checked
 * for ending the work on the way out and for showing the gathered warnings as one message. The
 * fake user interface records the reports, so it is declared before the feedback, whose destructor
 * may still send one.
 */
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkFeedback.h"

#include <gtest/gtest.h>

namespace {

QList<double> Values(const FakeUserInterface &AUi)
{
    QList<double> values;
    for (const auto &report : AUi.Progress)
        values << report.Progress;
    return values;
}

} // namespace

TEST(Feedback, ReportsStepsProgressStepsAndTheEndOnce)
{
    FakeUserInterface ui;
    {
        TFeedback feedback;
        feedback.SetStep("Reading");
        feedback.SetStep("Reading"); // unchanged: no report
        for (int i = 0; i <= 1000; ++i)
            feedback.Advance(i, 1000); // every 0.1 %: reported each ReportStep
        feedback.Finish();
        feedback.Finish();
    } // the destructor finishes no second time
    // One report for the step, 200 for the progress from 0.5 to 100 in steps of 0.5, and one for
    // the end. Advance(0, 1000) adds none, since progress already stood at 0.
    ASSERT_EQ(ui.Progress.size(), 1 + 200 + 1);
    EXPECT_EQ(ui.Progress.first().Step, "Reading");
    EXPECT_DOUBLE_EQ(ui.Progress[1].Progress, 0.5);
    EXPECT_TRUE(ui.Progress.last().Finished);
    EXPECT_DOUBLE_EQ(ui.Progress.last().Progress, 100);
    // Reaching 100 is not the end: the report before the last has full progress but is not
    // finished.
    EXPECT_FALSE(ui.Progress[ui.Progress.size() - 2].Finished);
}

TEST(Feedback, PartsMapIntoTheWholeAndNest)
{
    FakeUserInterface ui;
    TFeedback feedback;
    {
        const TFeedbackPart read(feedback, 0, 40, "Reading");
        feedback.SetProgress(50);
        EXPECT_DOUBLE_EQ(feedback.Progress(), 20);
        {
            // Half to all of a part that spans 0 to 40 is 20 to 40 of the whole, so one of two
            // items gives 30.
            const TFeedbackPart inner(feedback, 50, 100);
            feedback.Advance(1, 2);
            EXPECT_DOUBLE_EQ(feedback.Progress(), 30);
        }
        EXPECT_DOUBLE_EQ(feedback.Progress(), 40); // the inner part ended at its end
        // The outer part is already at its end, so this repeats 40 and adds no report, as the list
        // below shows.
        feedback.SetProgress(100);
        EXPECT_DOUBLE_EQ(feedback.Progress(), 40);
    }
    const TFeedbackPart rest(feedback, 40, 100);
    feedback.SetProgress(50);
    // Half of the span from 40 to 100 is 30, added to the start of 40.
    EXPECT_DOUBLE_EQ(feedback.Progress(), 70);
    EXPECT_EQ(Values(ui), (QList<double>{0, 20, 30, 40, 70}));
    EXPECT_EQ(ui.Progress.first().Step, "Reading");
}

TEST(Feedback, CountsWithoutATotalAreReportedEveryFewItems)
{
    FakeUserInterface ui;
    TFeedback feedback;
    for (qint64 i = 0; i < 3 * TFeedback::ReportEvery + 5; ++i)
        feedback.Advance(i, 0);
    // A total of 0 allows no percentage, so progress stays 0 and reports go by count. The five
    // calls beyond the third full batch do not reach a fourth.
    EXPECT_EQ(ui.Progress.size(), 3);
    EXPECT_EQ(Values(ui), (QList<double>{0, 0, 0}));
}

TEST(Feedback, CancelStopsTheNextAdvanceAndRestartClearsIt)
{
    FakeUserInterface ui;
    TFeedback feedback;
    feedback.Advance(1, 10);
    // Cancel only marks the feedback; the exception is raised by the next Advance or
    // CheckCanceled, in the code doing the work.
    feedback.Cancel();
    EXPECT_TRUE(feedback.IsCanceled());
    EXPECT_THROW(feedback.Advance(2, 10), ELoadCancelled);
    EXPECT_THROW(feedback.CheckCanceled(), ELoadCancelled);
    feedback.Restart();
    EXPECT_FALSE(feedback.IsCanceled());
    EXPECT_NO_THROW(feedback.Advance(2, 10));

    // The display's button answers a report: the same call stops the work.
    ui.CancelAtReport = int(ui.Progress.size());
    EXPECT_THROW(feedback.Advance(9, 10), ELoadCancelled);
    // A cancel is no error the handlers show.
    try {
        feedback.CheckCanceled();
    } catch (const EAbort &e) {
        EXPECT_EQ(e.ClassName(), "ELoadCancelled");
    }
}

TEST(Feedback, AQuietFeedbackAndWorkWithoutReportsShowNothing)
{
    FakeUserInterface ui;
    {
        TFeedback quiet(false);
        quiet.SetStep("Reading");
        quiet.Advance(5, 10);
        // Progress is still worked out when nothing is shown: 5 of 10 is 50.
        EXPECT_DOUBLE_EQ(quiet.Progress(), 50);
        // With nothing reported before, its destructor must not send an end report either.
        TFeedback unused;
    }
    EXPECT_TRUE(ui.Progress.isEmpty());
}

namespace {

// A display of its own: what its override of Report heard.
class TRecordingFeedback final : public TFeedback
{
public:
    // Passes false so the base shows nothing itself. The list is held by reference and must
    // outlive this object, because the end is recorded while the work is being torn down.
    explicit TRecordingFeedback(QStringList &AHeard) : TFeedback(false), FHeard(AHeard) {}

protected:
    void Report() override { FHeard << (IsFinished() ? QStringLiteral("end") : Step()); }

private:
    QStringList &FHeard;
};

} // namespace

TEST(WorkScope, TheEndOfTheWorkReachesTheOverrideHoweverTheScopeIsLeft)
{
    FakeUserInterface ui;
    const bool throws[] = {false, true};
    for (const bool failing : throws) {
        QStringList heard;
        try {
            TRecordingFeedback feedback(heard);
            // Declared after the feedback and so destroyed first, while the override is still in
            // place. A virtual call from the base destructor would reach only TFeedback::Report,
            // and the list would lack its end.
            const TWorkScope work(feedback);
            feedback.SetStep("Reading");
            if (failing)
                throw Exception("read failed");
        } catch (const Exception &) {}
        EXPECT_EQ(heard, (QStringList{"Reading", "end"})) << failing;
    }
}

TEST(WorkScope, TellsTheWarningsOnceInTheirOrderAfterTheProgressEnds)
{
    struct Case
    {
        const char *Name;
        bool Cancel;
        bool Throw;
        int Messages;
    };
    // Only work that is neither cancelled nor failed tells its warnings; the progress must end in
    // all three cases.
    const Case cases[] = {{"done", false, false, 1}, {"cancelled", true, false, 0}, {"failed", false, true, 0}};
    for (const Case &c : cases) {
        FakeUserInterface ui;
        try {
            TFeedback feedback;
            TWorkScope work(feedback);
            feedback.SetStep("Reading");
            feedback.AddWarning("3 lines left out");
            feedback.AddWarning(QString()); // nothing to tell
            feedback.AddWarning("Handler for table [Ghosts] is not registered.");
            if (c.Cancel)
                feedback.Cancel();
            if (c.Throw)
                throw Exception("read failed");
            work.End();
            // A second End must not show the message again; the done case expects exactly one.
            work.End();
        } catch (const Exception &) {}
        ASSERT_EQ(ui.Calls.size(), c.Messages) << c.Name;
        ASSERT_FALSE(ui.Progress.isEmpty());
        EXPECT_TRUE(ui.Progress.last().Finished) << c.Name;
        if (c.Messages)
            EXPECT_EQ(ui.Calls.first().Text, "3 lines left out\nHandler for table [Ghosts] is not registered.");
    }
}

TEST(WorkScope, AFeedbackGivenStaysTheCallersAndOneOfItsOwnEndsWithTheWork)
{
    FakeUserInterface ui;
    TFeedback given;
    {
        // A feedback passed in is only borrowed: leaving the block neither finishes it nor shows
        // its warnings, which stay with the caller.
        TWorkFeedback work(&given);
        EXPECT_EQ(work.Get(), &given);
        work->SetStep("Reading");
        work->AddWarning("late");
    }
    EXPECT_FALSE(given.IsFinished());
    EXPECT_EQ(given.Warnings(), QStringList{"late"});
    EXPECT_TRUE(ui.Calls.isEmpty());

    // Emptied so that the last report checked below comes from the next block.
    ui.Progress.clear();
    {
        // Given null, the wrapper makes a feedback of its own, so leaving the block finishes it
        // and shows the warning without a call to End.
        TWorkFeedback work(nullptr);
        EXPECT_TRUE(work.IsOwn());
        work->SetStep("Reading");
        work->AddWarning("late");
    }
    ASSERT_EQ(ui.Calls.size(), 1);
    EXPECT_EQ(ui.Calls.first().Text, "late");
    EXPECT_TRUE(ui.Progress.last().Finished);
}
