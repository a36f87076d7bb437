// The main window's "Rating" tab, the CRM write-back commands and the developer self-test.

#include "Forms/fmMain.h"

#include "Controls/GUI.Ribbon.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Forms/zkRatingRules.h"
#include "Forms/zkSelfTester.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QProgressBar>
#include <QSet>

namespace {

// The project's rating definition; null for a frame without a project.
TQRDRating *RatingOf(const IAnalysisFrame &AFrame)
{
    // Each link of the chain may be missing: the project, its file or the file's kernel. Callers
    // get null in all three cases and have to test for it.
    TProject *project = AFrame.Project();
    TQRDKernel *kernel = project && project->QrdFile() ? project->QrdFile()->Kernel() : nullptr;
    return kernel ? kernel->Rating() : nullptr;
}

TFinance *FinOf(const IAnalysisFrame &AFrame)
{
    return AFrame.Project() ? AFrame.Project()->Fin() : nullptr;
}

// The project's first document; null without one.
TDocument *DocumentOf(const IAnalysisFrame &AFrame)
{
    // The project keeps the ownership; the pointer is good for use within a command, not for
    // storing.
    TProject *project = AFrame.Project();
    return project && !project->Documents().empty() ? project->Documents().front().get() : nullptr;
}

} // namespace

// The combos are connected by hand because they report an index and have no command; the buttons
// go through Bind.
void TMainForm::BindRatingCommands()
{
    const auto onChange = [this](const char *AName, void (TMainForm::*AHandler)(int)) {
        auto *combo = Layout1->findChild<QComboBox *>(QLatin1String(AName));
        // Without a frame in front the change is dropped quietly, whereas GetCurFrame in the
        // handlers would raise the no-document error.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, AHandler](int AIndex) {
            // The ribbon refresh writes the combos with their signals blocked; this is the user.
            if (FCurFrame)
                RunHandler(this, [this, AHandler, AIndex] { (this->*AHandler)(AIndex); });
        });
    };
    onChange("cbScoringType", &TMainForm::cbScoringTypeChange);
    onChange("cbEntityType", &TMainForm::cbEntityTypeChange);
    onChange("cbScoringRatio", &TMainForm::cbScoringRatioChange);
    Bind("acScoringCalculate", [this] { acScoringCalculateExecute(); });
    Bind("acClearBase", [this] { acClearBaseExecute(); });
    Bind("acWriteToCRM", [this] { acWriteToCRMExecute(); });
    Bind("acAddUserFields", [this] { acAddUserFieldsExecute(); });
    Bind("acToCRMList", [this] { acToCRMListExecute(); });
}

// The row number is stored as the rating type, so the rows that CreateRibbon gives cbScoringType
// must stand in the order of TRatingType.
void TMainForm::cbScoringTypeChange(int AIndex)
{
    // A combo without a selection reports -1; this and a row beyond the enumeration leave the
    // rating and the groups as they are.
    if (AIndex < 0 || AIndex >= int(EnumCount<TRatingType>()))
        return;
    if (TQRDRating *rating = RatingOf(*GetCurFrame()))
        rating->RatingType = TRatingType(AIndex);
    // Row 0 is "None" and has nothing to write, so it hides the write group. The scoring group
    // shows for the SCORING type alone. Both follow the combo even when the frame has no rating
    // definition.
    Layout1->findChild<QWidget *>(QStringLiteral("UIRibbonGroupWriteToCRM"))->setVisible(AIndex > 0);
    Layout1->findChild<QWidget *>(QStringLiteral("uiRating"))->setVisible(AIndex == Ord(TRatingType::SCORING));
}

// Works like the rating type: the row number is the ordinal, so the rows of cbEntityType must
// follow TEntityType.
void TMainForm::cbEntityTypeChange(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(EnumCount<TEntityType>()))
        return;
    if (TQRDRating *rating = RatingOf(*GetCurFrame()))
        rating->EntityType = TEntityType(AIndex);
}

void TMainForm::cbScoringRatioChange(int AIndex)
{
    auto *combo = Layout1->findChild<QComboBox *>(QStringLiteral("cbScoringRatio"));
    // The ratio is taken from the item's data, where ApplyState stored its name. No selection is
    // passed on as an empty name.
    GetCurFrame()->SetRatioScoringName(AIndex < 0 ? QString() : combo->itemData(AIndex).toString());
}

void TMainForm::acScoringCalculateExecute()
{
    GetCurFrame()->CalcScoring();
}

// The user has to confirm first, as the existing settings are replaced. Any answer other than Yes
// leaves them untouched.
void TMainForm::acClearBaseExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    if (UserInterface().Ask(TMsgDlgType::mtWarning, GlobalStrings.ReplaceSettings,
                            {TModalResult::mrYes, TModalResult::mrNo}, TModalResult::mrYes) != TModalResult::mrYes)
        return;
    TFinance *fin = FinOf(*frame);
    TProject *project = frame->Project();
    if (!fin || !project->QrdFile()->Kernel())
        return;
    // The flag has to be set before the calculation starts, so that this run already finds it.
    project->QrdFile()->Kernel()->ScoringFirst = true;
    fin->CalcScoring(nullptr);
}

// Recalculates the scoring and then writes it in batches, with the busy cursor shown until the
// method returns.
void TMainForm::acWriteToCRMExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    const TCursorSaver busy;
    auto *progress = Layout1->findChild<QProgressBar *>(QStringLiteral("ProgressBarWriteToCRM"));
    progress->setVisible(true);
    TFinance *fin = FinOf(*frame);
    TQRDRating *rating = RatingOf(*frame);
    if (!fin || !rating)
        return;
    // Calculated right before the writing, so the batches carry results for the present data and
    // settings.
    fin->CalcScoring(nullptr);
    WriteRatingBatches(*fin, *rating, DocumentOf(*frame), [progress](int AValue) {
        progress->setValue(AValue);
        // The window repaints and the bar moves between batches.
        QCoreApplication::processEvents();
    });
    // Sets the full value whatever the last batch reported.
    progress->setValue(100);
}

void TMainForm::acAddUserFieldsExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    TDocument *document = DocumentOf(*frame);
    if (TQRDRating *rating = RatingOf(*frame); document && rating)
        document->ScoringAddCustomFields(rating);
    UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.CloseProjectAndLoad);
}

// The conditions are tested from the settings to the screen: a list ID in the view, the pivot tab
// in front, then a table to send. The first two tell the user what is missing; the last one
// returns silently.
void TMainForm::acToCRMListExecute()
{
    IAnalysisFrame *frame = GetCurFrame();
    TProject *project = frame->Project();
    if (!project)
        return;
    TQRDView *view = project->QrdFile()->View();
    if (view->ListID.isEmpty()) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ExportToListCRMErrorList);
        return;
    }
    if (frame->ActiveViewTab() != QLatin1String("tbFastPivot")) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ExportToListCRMErrorTab);
        return;
    }
    TPropertiesArr *table = frame->RatiosTable();
    if (!table)
        return;
    // The table has to carry both IDs before the document gets it, because the update call
    // receives nothing but the table.
    table->SetListID(view->ListID);
    table->SetNumberID(view->NumberID);
    if (TDocument *document = DocumentOf(*frame))
        document->ToCrmReportUpdate(table);
}

// --- Developer self-test ---

bool TMainForm::RunCommandLineTests()
{
    // Both switches may be given together; the templates are then tested before the projects. The
    // result tells the caller whether the command line asked for a test at all, not whether it
    // passed.
    const TSelfTestSwitches switches = ParseSelfTestSwitches(FCommandLine);
    const QString folder = SelfTestFolder(FCommandLine);
    if (switches.Templates) {
        TZkSelfTester tester;
        tester.SetOutputDirectory(folder, AppVersionText());
        tester.TestAllKcr(SelfTestAccounts());
    }
    // The results go to a subfolder named after the program version, so runs of different versions
    // over the same projects stay side by side.
    if (switches.Projects)
        RunTestsQrdDirectory(folder, folder + QLatin1Char('/') + AppVersionText() + QLatin1Char('/'), false);
    return switches.Templates || switches.Projects;
}

// Opens each project of the folder in turn and writes a text summary of its form, with a common
// log. One failing project is logged and the next one follows; an output folder that cannot be
// created ends the run at once.
void TMainForm::RunTestsQrdDirectory(const QString &AFolder, const QString &AOutputFolder, bool ANoUser)
{
    const QDir folder(AFolder);
    // Only project files, letter case counting as the project layer does.
    const QStringList files =
        folder.entryList({QStringLiteral("*.qrd")}, QDir::Files | QDir::CaseSensitive, QDir::Name);
    if (!QDir().mkpath(AOutputFolder))
        throw Exception(QStringLiteral("Cannot create the folder \"%1\"").arg(AOutputFolder));
    const QString logName = QDir(AOutputFolder).filePath(QStringLiteral("Log.txt"));
    QStringList log;
    QStringList summary;
    for (const QString &name : files) {
        const QString path = folder.filePath(name);
        try {
            log << SelfTestBeganLine(path, SelfTestNowText());
            // The log is written before the project is opened, so if the program dies during the
            // load, the last line names the project at fault.
            SaveSelfTestLines(log, logName);
            // Remembers the frames open before the load. They serve for comparison alone, to tell
            // a new tab from an old one.
            QSet<const IAnalysisFrame *> before;
            for (const IAnalysisFrame *frame : FLinkTabs)
                before.insert(frame);
            EnqueueOpenDocument(path, ANoUser);
            // The open road tells no failure: a load that made no tab of its own failed,
            // and the frame in front is still an earlier one.
            if (!FCurFrame || before.contains(FCurFrame))
                throw Exception(QStringLiteral("No tab was opened for \"%1\"").arg(path));
            FCurFrame->DumpFormSummary(summary);
            // The project's full name is kept in the output name: "a.qrd" gives "a.qrd.txt".
            SaveSelfTestLines(summary, QDir(AOutputFolder).filePath(name + QStringLiteral(".txt")));
            log << SelfTestSuccessLine(path, SelfTestNowText());
            SaveSelfTestLines(log, logName);
        } catch (const std::exception &) {
            log << SelfTestExceptionLine(path);
            SaveSelfTestLines(log, logName);
        }
    }
}
