// The "Rating" tab: which records go back to the CRM and in which batches, and the
// tab's commands on a real analysis frame whose document records the write-back.

#include "ShellFixture.h"

#include "Forms/zkRatingRules.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Kernel/KernelFin.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QComboBox>
#include <QProgressBar>

#include <cmath>

namespace {

// A document of the tests that keeps what the write-back was handed.
class TRecordingDocument : public TDocument
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.rec"); }
    QString GetFilterString() const override { return QStringLiteral("Recording(*.rec)|*.rec"); }
    bool Reload() override { return true; }
    bool GetIsFile() const override { return false; }

    // Throws before anything is recorded, so a refused batch leaves no trace. The number of
    // recorded batches is also the index of the current call: with FailAtCall = 1 the first call
    // passes and the second is refused. An empty list is recorded too, which makes an empty final
    // call visible. Row numbers are kept instead of the records, which belong to the project.
    void ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons) override
    {
        if (FailAtCall == int(Batches.size()))
            throw Exception(QStringLiteral("the portal refused the batch"));
        Ratings << ARating;
        QList<int> rows;
        for (const TTimon *t : ATimons)
            rows << t->Row;
        Batches.push_back(rows);
    }
    void ScoringAddCustomFields(TQRDRating *ARating) override { FieldRatings << ARating; }
    // Joins both ids into one string such as "L7|N2", so that a single comparison checks the pair.
    void ToCrmReportUpdate(TPropertiesArr *ATable) override
    {
        Lists << ATable->ListID() + QLatin1Char('|') + ATable->NumberID();
    }

    std::vector<QList<int>> Batches;
    QList<TQRDRating *> Ratings;
    QList<TQRDRating *> FieldRatings;
    QStringList Lists;
    // The default never equals a number of batches, so no call fails unless a test sets it.
    int FailAtCall = -1;
};

// A source that keeps the base's empty write-back.
class TPlainDocument final : public TDocument
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.pln"); }
    QString GetFilterString() const override { return QStringLiteral("Plain(*.pln)|*.pln"); }
    bool Reload() override { return true; }
    bool GetIsFile() const override { return false; }
};

// Reduces the batches to their lengths, so a whole run compares with a list such as {50, 50, 20}.
QList<int> Sizes(const std::vector<QList<int>> &ABatches)
{
    QList<int> sizes;
    for (const QList<int> &batch : ABatches)
        sizes << int(batch.size());
    return sizes;
}

// Open builds a project from generated records and keeps a handle on its document. A test then
// either calls the rating rules directly on Fin() and Rating(), or lets ShowInWindow move the
// project into a frame and triggers the window's actions. After that move Project is empty, and
// everything has to be reached through the frame or through Document.
class RatingTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The hook is static and would outlive the test, so TearDown sets it back to nullptr. It
        // has to be in place before Open loads a project.
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        // The tests compare whole English messages.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
    }
    void TearDown() override
    {
        // The project and the window go before the base fixture takes down what it set up.
        Project.reset();
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    // ARows records: a client each, a kind ("keep" or, every fifth, "drop") and the
    // columns in which a CRM returns what was written before.
    static TGridArray Records(int ARows)
    {
        TGridArray data;
        // The header is row 0, so the record with index i has row i + 1. The last three columns
        // play the results stored in the CRM.
        data.append({"Date", "Client", "Kind", ScoringEvaluationColumn, "ABC analysis", "TALVEXQUALITYDEAL"});
        // Index 4 gives 2024-05-05, C0004, "drop", evaluation 2, mark "B" and quality 1. The
        // remainder by 28 keeps every date valid and before the fixed clock.
        for (int i = 0; i < ARows; ++i)
            data.append({QStringLiteral("2024-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
                         QStringLiteral("C%1").arg(i, 4, 10, QLatin1Char('0')),
                         i % 5 == 4 ? QStringLiteral("drop") : QStringLiteral("keep"), QString::number(i % 3 + 1),
                         QStringList{"A", "B", "C"}[i % 3], QString::number(i % 4 + 1)});
        return data;
    }

    // The default argument is evaluated on every call, so each Open gets a new recorder and a loop
    // over cases starts with no batches.
    TProject &Open(int ARows, std::shared_ptr<TDocument> ADocument = std::make_shared<TRecordingDocument>())
    {
        ADocument->SetData(Records(ARows));
        ADocument->SetFullPath(QStringLiteral("Records.rec"));
        Project = std::make_unique<TProject>();
        // Set before UpdateFinance, so the calculation does not depend on the day the test runs.
        Project->Fin()->SetClock(&Clock);
        Project->AddDocument(ADocument);
        // Not an ASSERT, since that returns without a value and so cannot be used in a function
        // that returns a reference.
        EXPECT_EQ(Project->UpdateFinance(true), TFinStatus::FinOk);
        // Null when the document is no recorder, so a test with a plain source cannot use
        // Document.
        Document = std::dynamic_pointer_cast<TRecordingDocument>(ADocument);
        // Makes every record current whatever its date, so the batch sizes follow from the number
        // of rows alone. A test that needs base records changes the period after Open.
        for (TTimon *t : Project->Fin()->Timons())
            t->Period = TPeriodType::ptCurrent;
        return *Project;
    }

    // Like Rating(), usable from Open until ShowInWindow, which leaves Project empty.
    TFinance &Fin() { return *Project->Fin(); }
    TQRDRating &Rating() { return *Project->QrdFile()->Kernel()->Rating(); }

    // The window with the project in a real frame in front.
    TFrameAnalyze &ShowInWindow()
    {
        OpenWindow();
        // The window owns the frame as its parent, so the returned reference is dead once Window
        // is reset.
        auto *frame = new TFrameAnalyze(Window.get());
        frame->AddNewProject(std::move(Project));
        Window->InsertDocumentTab(frame);
        Project.reset();
        return *frame;
    }
    // Looks a control up by its object name. An unknown name or another type gives null, which
    // most callers dereference directly.
    template <typename T>
    T *Control(const char *AName)
    {
        return Window->findChild<T *>(QLatin1String(AName));
    }

    // The kernel takes the clock by pointer, so it has to outlive the project. Declared before
    // Project, it is destroyed after it.
    TFixedKernelClock Clock{EncodeDateTime(2024, 5, 30, 12, 0, 0)};
    std::unique_ptr<TProject> Project;
    // Shared with the project, so the recorded calls stay readable after the project has moved
    // into the window.
    std::shared_ptr<TRecordingDocument> Document;
};

// Batches of 50, the rest last and always a final call; records of the base period or
// outside the filters never go.
TEST_F(RatingTest, SelectedRecordsGoInBatchesOfFiftyWithAFinalCall)
{
    // The final call can be empty: 100 records give 50, 50 and 0, and no records at all still give
    // one call with 0.
    const struct
    {
        int Selected;
        QList<int> Sizes;
    } cases[] = {{120, {50, 50, 20}}, {100, {50, 50, 0}}, {0, {0}}, {49, {49}}, {50, {50, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Selected);
        // More rows than the largest case selects, so every case also has base records that must
        // stay out.
        Open(130);
        // Rating None adds no condition of its own: exactly the current records go.
        const TTimonList &rows = Fin().Timons();
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->Period = int(i) < c.Selected ? TPeriodType::ptCurrent : TPeriodType::ptBase;
        WriteRatingBatches(Fin(), Rating(), Document.get(), nullptr);
        EXPECT_EQ(Sizes(Document->Batches), c.Sizes);
        for (TQRDRating *rating : Document->Ratings)
            EXPECT_EQ(rating, &Rating());
    }
}

TEST_F(RatingTest, RecordsOutsideTheFilterAreNeverSent)
{
    Open(20);
    TParameter *kind = Fin().FindParameterFromInitial(QStringLiteral("Kind"));
    ASSERT_NE(kind, nullptr);
    // Sets the filter as well as looking the cluster up. Null would mean that no filter is active
    // and the count below proves nothing.
    ASSERT_NE(Fin().SetSearchCluster(QStringLiteral("keep"), kind), nullptr);
    WriteRatingBatches(Fin(), Rating(), Document.get(), nullptr);
    ASSERT_EQ(Document->Batches.size(), 1u);
    // Every fifth row ("drop") stays out.
    EXPECT_EQ(Document->Batches[0].size(), 16);
    // Rows count from 1, so the dropped indexes 4, 9, 14 and 19 are rows 5, 10, 15 and 20, which
    // leaves 16 of the 20.
    for (int row : Document->Batches[0])
        EXPECT_NE(row % 5, 0) << row;
}

// What the CRM holds already is not sent again; a result that cannot be compared is.
TEST_F(RatingTest, ARecordIsSentOnlyWhenItsResultDiffersFromTheStoredOne)
{
    // NaN equals nothing, not even itself, so such an evaluation can never match the stored one
    // and is sent.
    const double nan = std::nan("");
    const struct
    {
        const char *Name;
        // Picks which of the three results is compared: Evaluation for SCORING, Quality for
        // QUALITY, Mark for ABC. The other two stay zero or empty in each case.
        TRatingType Type;
        // Matters for quality, whose stored column depends on the entity. The records have one for
        // deals, so quality 2 in row 2 equals the stored 2 and is skipped. For a company there is
        // nothing to compare with, and the same 2 is sent.
        TEntityType Entity;
        // Per row 0, 1, 2 (stored: evaluation 1, 2, 3; ABC "A", "B", "C"; quality 1, 2, 3).
        double Evaluation[3];
        int Quality[3];
        const char *Mark[3];
        QList<int> Sent; // rows, 1-based
    } cases[] = {
        {"scoring: equal skipped, NaN and different sent",
         TRatingType::SCORING,
         TEntityType::DEAL,
         {1, nan, 4},
         {0, 0, 0},
         {"", "", ""},
         {2, 3}},
        {"quality: zero and equal skipped",
         TRatingType::QUALITY,
         TEntityType::DEAL,
         {0, 0, 0},
         {0, 2, 5},
         {"", "", ""},
         {3}},
        {"quality without its CRM field: every non-zero",
         TRatingType::QUALITY,
         TEntityType::COMPANY,
         {0, 0, 0},
         {0, 2, 5},
         {"", "", ""},
         {2, 3}},
        {"quality without an entity: every non-zero",
         TRatingType::QUALITY,
         TEntityType::None,
         {0, 0, 0},
         {1, 2, 0},
         {"", "", ""},
         {1, 2}},
        {"abc: empty and equal skipped, case counts",
         TRatingType::ABC,
         TEntityType::DEAL,
         {0, 0, 0},
         {0, 0, 0},
         {"", "B", "c"},
         {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Open(3);
        Rating().RatingType = c.Type;
        Rating().EntityType = c.Entity;
        for (int i = 0; i < 3; ++i) {
            TScoring &s = *Fin().Timons()[std::size_t(i)]->Scoring;
            s.Evaluation = c.Evaluation[i];
            s.Quality = c.Quality[i];
            s.Mark = QString::fromUtf8(c.Mark[i]);
        }
        WriteRatingBatches(Fin(), Rating(), Document.get(), nullptr);
        // Three records never fill a batch, so all that is sent arrives in the one final call.
        ASSERT_EQ(Document->Batches.size(), 1u);
        EXPECT_EQ(Document->Batches[0], c.Sent);
    }
}

TEST_F(RatingTest, ProgressIsTheRowOfTheBatchsLastRecordRoundedHalfToEven)
{
    const struct
    {
        // Halves go to the even neighbour: 1 of 8 is 12.5 and gives 12, while 3 of 8 is 37.5 and
        // gives 38. 50 of 120 is 41.67 and gives 42. No records give 0 without a division by zero.
        int Row, Records, Progress;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {5, 8, 62}, {7, 8, 88}, {50, 120, 42}, {100, 100, 100}, {0, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(RatingWriteProgress(c.Row, c.Records), c.Progress) << c.Row << "/" << c.Records;

    // 400 records put the batch ends on the same halves: row 50 is 12.5 and row 150 is 37.5.
    Open(400);
    QList<int> progress;
    WriteRatingBatches(Fin(), Rating(), Document.get(), [&progress](int AValue) { progress << AValue; });
    // Eight values for nine calls: the empty final call reports no progress.
    EXPECT_EQ(progress, (QList<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    EXPECT_EQ(Sizes(Document->Batches), (QList<int>{50, 50, 50, 50, 50, 50, 50, 50, 0}));
}

TEST_F(RatingTest, WriteToCrmScoresAndSendsTheProjectsRecordsAndEndsAtOneHundred)
{
    Open(60);
    // Taken before ShowInWindow, because Rating() needs the project that the window takes over.
    TQRDRating *rating = &Rating();
    ShowInWindow();
    auto *progress = Control<QProgressBar>("ProgressBarWriteToCRM");
    ASSERT_TRUE(progress->isHidden());
    Window->Action(QStringLiteral("acWriteToCRM"))->trigger();
    EXPECT_EQ(Sizes(Document->Batches), (QList<int>{50, 10}));
    EXPECT_EQ(Document->Ratings.value(0), rating);
    EXPECT_FALSE(progress->isHidden());
    // The full batch ends at row 50 of 60, which is 83, so 100 shows that the bar also covers the
    // last ten records.
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

TEST_F(RatingTest, CalculateScoresEveryRecordAgain)
{
    Open(6);
    Rating().RatingType = TRatingType::SCORING;
    Project->QrdFile()->Kernel()->ScoringBaseProbability = 40;
    TFrameAnalyze &frame = ShowInWindow();
    // A value the calculation does not give here, so the 40 found afterwards can only come from
    // the command.
    for (TTimon *t : frame.Fin()->Timons())
        t->Scoring->Probability = -1;
    Window->Action(QStringLiteral("acScoringCalculate"))->trigger();
    // No filter changes the base.
    for (TTimon *t : frame.Fin()->Timons())
        EXPECT_EQ(t->Scoring->Probability, 40) << t->Row;
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

// A failing batch ends the command: what went before stays written, the bar stays where it was.
TEST_F(RatingTest, AFailingBatchKeepsTheEarlierOnesAndTheProgress)
{
    Open(120);
    // Set after Open, which creates the recorder. The first call passes and the second throws.
    Document->FailAtCall = 1;
    ShowInWindow();
    Window->Action(QStringLiteral("acWriteToCRM"))->trigger();
    EXPECT_EQ(Sizes(Document->Batches), (QList<int>{50}));
    // The bar shows the last batch that went through: row 50 of 120, rounded to 42.
    EXPECT_EQ(Control<QProgressBar>("ProgressBarWriteToCRM")->value(), 42);
    // The exception ends as one error message and does not leave the action.
    ASSERT_EQ(Ui.Texts("error").size(), 1);
    EXPECT_TRUE(Ui.Texts("error")[0].contains("the portal refused the batch"));
}

TEST_F(RatingTest, ASourceThatIsNoCrmTakesTheWriteBackWithoutEffect)
{
    Open(10, std::make_shared<TPlainDocument>());
    TFrameAnalyze &frame = ShowInWindow();
    // With a list id and the ratios tab in front, the list command passes its own checks and
    // really reaches the document.
    frame.Project()->QrdFile()->View()->ListID = QStringLiteral("L1");
    frame.SetActiveViewTab(QStringLiteral("tbFastPivot"));
    for (const char *command : {"acWriteToCRM", "acToCRMList"})
        Window->Action(QLatin1String(command))->trigger();
    // The bar runs to the end even though this source writes nothing.
    EXPECT_EQ(Control<QProgressBar>("ProgressBarWriteToCRM")->value(), 100);
    Window->Action(QStringLiteral("acAddUserFields"))->trigger();
    // Only the custom-fields message.
    ASSERT_EQ(Ui.Calls.size(), 1);
    EXPECT_EQ(Ui.Calls[0].Text, "Close project and load again to use new custom fields.");
}

TEST_F(RatingTest, AddCustomFieldsHandsTheRatingAndTellsToReload)
{
    Open(5);
    TQRDRating *rating = &Rating();
    ShowInWindow();
    Window->Action(QStringLiteral("acAddUserFields"))->trigger();
    EXPECT_EQ(Document->FieldRatings, (QList<TQRDRating *>{rating}));
    EXPECT_EQ(Ui.Last("message").Text, "Close project and load again to use new custom fields.");
}

TEST_F(RatingTest, ToCrmListNeedsAListIdThenTheRatiosTab)
{
    // The list id is checked before the tab: the second case fails on both counts and gets the
    // message about the id.
    const struct
    {
        const char *ListID;
        const char *Tab;
        const char *Message; // empty: written
    } cases[] = {
        {"", "tbFastPivot", "Error: List ID is not provided in report settings"},
        {"", "tbFullPivot", "Error: List ID is not provided in report settings"},
        {"L7", "tbFullPivot", "Error: Ratios tab can be exported only"},
        {"L7", "tbFastPivot", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ListID) + " " + c.Tab);
        // The fake user interface is shared by all cases, so messages of an earlier one would
        // spoil the check for no calls.
        Ui.Calls.clear();
        Open(5);
        TFrameAnalyze &frame = ShowInWindow();
        TQRDView *view = frame.Project()->QrdFile()->View();
        view->ListID = QLatin1String(c.ListID);
        view->NumberID = QStringLiteral("N2");
        frame.SetActiveViewTab(QLatin1String(c.Tab));
        Window->Action(QStringLiteral("acToCRMList"))->trigger();
        if (*c.Message) {
            EXPECT_EQ(Ui.Last("message").Text, c.Message);
            EXPECT_TRUE(Document->Lists.isEmpty());
        } else {
            EXPECT_TRUE(Ui.Calls.isEmpty());
            EXPECT_EQ(Document->Lists, QStringList{"L7|N2"});
            EXPECT_EQ(frame.PropertiesArr().ListID(), "L7");
        }
        // Destroys the frame with its project before the next case opens a new one. The references
        // frame and view end here.
        Window.reset();
    }
}

// "Clear base" rebuilds the scoring base only after Yes: the set-up drops the filters
// an earlier set-up added.
TEST_F(RatingTest, ClearBaseAsksAndOnlyYesRebuildsTheBase)
{
    for (const TModalResult answer : {TModalResult::mrNo, TModalResult::mrYes}) {
        SCOPED_TRACE(int(answer));
        Open(10);
        Rating().RatingType = TRatingType::SCORING;
        TQRDFilter *earlier = Project->QrdFile()->Kernel()->Code()->Filters()->Add();
        earlier->Name = QStringLiteral("Earlier set-up");
        // Marks the filter as made by a set-up, which is what lets a rebuild drop it.
        earlier->AutoAdded = true;
        TFrameAnalyze &frame = ShowInWindow();
        TQRDFilters *filters = frame.Project()->QrdFile()->Kernel()->Code()->Filters();
        // Queued before the trigger, because the question is asked and answered inside it.
        Ui.Answers.push_back(answer);
        Window->Action(QStringLiteral("acClearBase"))->trigger();
        const FakeUserInterface::Call asked = Ui.Last("ask");
        EXPECT_EQ(asked.Text, "Settings will be replaced. Continue?");
        EXPECT_EQ(asked.Type, TMsgDlgType::mtWarning);
        // One check for both answers: the filter has to survive exactly when the answer was No.
        EXPECT_EQ(filters->GetByName(QStringLiteral("Earlier set-up")) != nullptr, answer == TModalResult::mrNo);
        EXPECT_FALSE(frame.Project()->QrdFile()->Kernel()->ScoringFirst);
        Window.reset();
    }
}

TEST_F(RatingTest, TheCombosWriteTheRatingAndShowTheirGroups)
{
    Open(5);
    TFrameAnalyze &frame = ShowInWindow();
    TQRDRating *rating = frame.Project()->QrdFile()->Kernel()->Rating();
    // Index is both the position in the combo and the ordinal of the rating type. Index 0 comes
    // last, so the write group has to disappear again after it was shown. The scoring group
    // belongs to index 2 alone.
    const struct
    {
        int Index;
        bool Write, Scoring;
    } cases[] = {{2, true, true}, {1, true, false}, {3, true, false}, {0, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Index);
        Control<QComboBox>("cbScoringType")->setCurrentIndex(c.Index);
        EXPECT_EQ(Ord(rating->RatingType), c.Index);
        // isHidden tells the control's own state, while isVisible would also be false when a
        // parent is not shown.
        EXPECT_EQ(!Control<QWidget>("UIRibbonGroupWriteToCRM")->isHidden(), c.Write);
        EXPECT_EQ(!Control<QWidget>("uiRating")->isHidden(), c.Scoring);
    }
    Control<QComboBox>("cbEntityType")->setCurrentIndex(3);
    EXPECT_EQ(rating->EntityType, TEntityType::CONTACT);
    // The scoring ratio is the one its item carries.
    const QString ratio = frame.Fin()->Ratios().back()->Name();
    auto *ratios = Control<QComboBox>("cbScoringRatio");
    // The text and the data differ, so a ratio taken from the shown text would fail the check
    // below.
    ratios->addItem(QStringLiteral("shown text"), ratio);
    ratios->setCurrentIndex(ratios->count() - 1);
    EXPECT_EQ(frame.RatioScoringName(), ratio);
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

} // namespace
