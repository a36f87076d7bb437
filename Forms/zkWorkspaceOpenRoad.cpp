/*
 * Carries a project from a file name or a defined source to a document tab. Queued requests come
 * back through the IOpenSite methods: CreateFromFileName reads the document into a
 * TOpeningProject, and CreateProjectTab then loads its kernel under the same progress. Defined
 * sources skip the queue and go straight to CreateProjectTab without a work scope. Ownership of
 * the project moves along this path and ends in the analysis frame; a project that is not shown is
 * freed on the way.
 */
#include "Forms/zkWorkspaceOpenRoad.h"

#include "Forms/fmMain.h"

#include "Controls/zkEventGuard.h"
#include "Controls/zkTabControl.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkFrameLayout.h"
#include "Kernel/zkProject.h"

#include <QFileInfo>

namespace {

// The share of an open's progress that reading its document takes; the kernel takes the rest.
constexpr double DocumentShare = 35;

// A project of the project layer while the queue opens it, with the progress of its open,
// whose work ends with it unless its tab ends it first.
class TOpeningProject final : public IOpeningProject
{
public:
    QString FileName() const override { return Project->IsQrdFile() ? Project->FileFullName() : QString(); }
    QStringList SubProjects() const override
    {
        QStringList names;
        if (TQRDSubProjects *subs = Project->QRD() ? Project->QRD()->SubProjects() : nullptr)
            for (TQRDSubProject *sub : *subs)
                names << sub->Name;
        return names;
    }

    // The order of these three members matters: Work is built on Feedback, so Feedback has to be
    // constructed before it and destroyed after it.
    std::unique_ptr<TProject> Project;
    TFeedback Feedback;
    TWorkScope Work{Feedback};
};

} // namespace

TWorkspaceOpenRoad::TWorkspaceOpenRoad(TMainForm &AWindow) : FWindow(AWindow), FQueue(*this)
{}

TWorkspaceOpenRoad::~TWorkspaceOpenRoad() = default;

bool TWorkspaceOpenRoad::AnalyseAllColumns(TFinance *AFin, bool)
{
    // Columns already chosen are kept; the default is filled in just for an empty list. Parameters
    // receives plain pointers, and ParametersInitial goes on owning the columns.
    if (AFin->Parameters().empty())
        for (const std::unique_ptr<TParameter> &p : AFin->ParametersInitial())
            if (p->Name() != GlobalStrings.TalvexRating && !p->IsVirtual())
                AFin->Parameters().push_back(p.get());
    if (AFin->QRD()) {
        AFin->QRD()->Time = AFin->ParameterTime() ? AFin->ParameterTime()->Name() : QString();
        AFin->QRD()->Money = AFin->ParameterMoney() ? AFin->ParameterMoney()->Name() : QString();
    }
    return true;
}

// ---- IOpenRoad ----

bool TWorkspaceOpenRoad::EnqueueOpenDocument(const QString &AFileName, bool ANoUser)
{
    return FQueue.EnqueueOpenDocument(AFileName, ANoUser);
}

void TWorkspaceOpenRoad::OpenDefinedSource(const QString &ADefineName)
{
    std::unique_ptr<TProject> project;
    if (TProject::CreateFromDefineName(ADefineName, project))
        CreateProjectTab(std::move(project), false);
}

void TWorkspaceOpenRoad::OpenExampleProject()
{
    if (!Settings)
        return;
    const QString path =
        TSettings::ExamplesPath() + QLatin1Char('/') + Settings->Locale() + QLatin1Char('/') + LessonFileName();
    // An open sample is activated; loading it again closes that tab first (with its prompt).
    ActiveTabByFileName(path);
    FWindow.LoadDocument(path);
}

// ---- IOpenSite ----

void TWorkspaceOpenRoad::HideTutorial()
{
    FWindow.Tutorial().SetVisibleTutorial(false);
}

QString TWorkspaceOpenRoad::LessonFileName() const
{
    return FWindow.Tutorial().LessonFileName();
}

bool TWorkspaceOpenRoad::ActiveTabByFileName(const QString &AFileName)
{
    return FWindow.ActiveTabByFileName(AFileName);
}

QString TWorkspaceOpenRoad::ChooseFileName()
{
    QString name;
    return TDataManager::OpenDialog(name, ExamplesFolder) ? name : QString();
}

bool TWorkspaceOpenRoad::CloseActiveTab()
{
    // A page that is no closable tab, or has no frame, gives false, the same answer as a Close
    // that did not go through.
    auto *tab = qobject_cast<TTabItemClose *>(FWindow.AnalyzeTabs()->currentWidget());
    return tab && FWindow.FrameOf(tab) && tab->Close();
}

// One progress for the whole open, from the file's first block to the analysis: a Cancel
// at any moment of it stops the open.
std::unique_ptr<IOpeningProject> TWorkspaceOpenRoad::CreateFromFileName(const QString &AFileName)
{
    auto opening = std::make_unique<TOpeningProject>();
    // Reading the document fills the progress from 0 to 35; CreateProjectTab continues from 35 to
    // 100 on the same feedback.
    const TFeedbackPart part(opening->Feedback, 0, DocumentShare);
    if (!TProject::CreateFromFileName(AFileName, opening->Project, &opening->Feedback) || !opening->Project)
        return nullptr;
    return opening;
}

bool TWorkspaceOpenRoad::FileExists(const QString &AFileName) const
{
    return QFileInfo(AFileName).isFile();
}

void TWorkspaceOpenRoad::CreateProjectTab(std::unique_ptr<IOpeningProject> AProject, bool ANoUser)
{
    // The cast relies on the queue handing back the object that CreateFromFileName made. AProject
    // keeps owning the feedback and the work scope until this call is over, so the pointer to Work
    // stays valid during the load.
    auto *opening = static_cast<TOpeningProject *>(AProject.get());
    CreateProjectTab(std::move(opening->Project), ANoUser, &opening->Work);
}

void TWorkspaceOpenRoad::ClearFullUpdate()
{
    IsFullUpdate = false;
}

void TWorkspaceOpenRoad::ShowMessage(const QString &AText)
{
    UserInterface().ShowMessage(TMsgDlgType::mtWarning, AText);
}

void TWorkspaceOpenRoad::ShowException(const std::exception &AError)
{
    ShowHandlerException(&FWindow, AError);
}

// ---- The tab ----

TFrameAnalyze *TWorkspaceOpenRoad::CreateProjectTab(std::unique_ptr<TProject> AProject, bool ANoUser, TWorkScope *AWork)
{
    FDealStageCounter = 1;
    // At these two tutorial slides a CRM project is dropped unloaded and the lesson's sample is
    // opened in its place. The result is null although that sample may get a tab of its own.
    if ((CurrentSlide == TSlide::s2B24NextButton_End || CurrentSlide == TSlide::s3AmoNextButton_End) &&
        AProject->IsCRM()) {
        AProject.reset();
        OpenExampleProject();
        return nullptr;
    }
    // CRM sources load silently unless their lists or smart processes need the user.
    if (AProject->IsCRM()) {
        // Without params, or with neither flag set, the load is silent; either flag alone is
        // enough to make it ask.
        const TQRDParams *params = AProject->QrdFile()->Params();
        AProject->SetIsSilentMode(!(params && (params->IsUniversalLists || params->IsSmarts)));
    }
    TFinStatus status = TFinStatus::FinNone;
    if (AWork) {
        {
            const TFeedbackPart part(AWork->Feedback(), DocumentShare, 100);
            status = AProject->UpdateFinance(true, &AWork->Feedback());
        }
        // The progress goes, and the open's warnings are told, before the analysis is shown.
        AWork->End();
    } else {
        status = AProject->UpdateFinance(true);
    }
    // Returning here frees the project through AProject, before any frame or tab has been made for
    // it.
    if (TLoadStatusRule::ForOpen(status) != TLoadDecision::Show)
        return nullptr;

    // Taken before AProject is moved into the frame, because the steps below still need the
    // project and AProject is empty by then.
    TProject &project = *AProject;
    auto *frame = new TFrameAnalyze(&FWindow);
    frame->SilentMode = ANoUser;
    frame->SetOnDocumentChange([this](TFrameAnalyze *AFrame) { FWindow.DocumentChanged(AFrame); });
    frame->SetOnUpdate([this](IAnalysisFrame *AFrame) { FWindow.DoUpdateValues(AFrame); });
    frame->AddNewProject(std::move(AProject));
    FWindow.InsertDocumentTab(frame);
    RefreshSubKernelFrames(project.Fin());
    OfferTutorials(frame, project);
    // A project that is not from a project file counts as unsaved from the start. This comes after
    // the steps above, so it overrides whatever they did to the flag.
    frame->SetNeedSave(!project.IsQrdFile());

    const int rows = project.Fin()->Rows();
    // A row count exactly at a limit is taken as the sign that loading stopped there, so a source
    // that happens to have just that many rows gets the notice too. The help page can open with
    // the first notice alone, and just for Russian settings.
    if (!project.IsQrdFile() && (rows == RowLimitSmall || rows == RowLimitLarge)) {
        UserInterface().ShowMessage(
            TMsgDlgType::mtInformation,
            QString(GlobalStrings.LastRowsLoaded).replace(QStringLiteral("%d"), QString::number(rows)));
        if (!FIsLastRowsURLLoaded && Settings && Settings->IsRussian())
            UserInterface().OpenUrl(InstallationValues().RowLimitHelpUrl);
        FIsLastRowsURLLoaded = true;
    }
    return frame;
}

void TWorkspaceOpenRoad::RefreshSubKernelFrames(TFinance *AFin)
{
    // The break leaves the tab loop alone, so one frame is refreshed for each sub-kernel. Checking
    // frame->Project() for null keeps an empty frame from matching a sub-kernel without a project.
    for (TFinance *sub : AFin->SubFins())
        for (TTabItemClose *tab : FWindow.DocumentTabs())
            if (auto *frame = dynamic_cast<TFrameAnalyze *>(FWindow.FrameOf(tab));
                frame && frame->Project() && frame->Project() == sub->Project()) {
                frame->RefreshAll();
                break;
            }
}

void TWorkspaceOpenRoad::OfferTutorials(TFrameAnalyze *AFrame, TProject &AProject)
{
    // At most one offer is made per opened document, the earlier branches taking precedence. The
    // two that call TryTutorial first set CurrentSlide to the slide before the one they ask for:
    // s6 before s7, s5 before s6.
    ITutorial &tutorial = FWindow.Tutorial();
    if (DrillCutShown <= 1 && AFrame->ActiveViewTab() == QLatin1String("tbFastPivot")) {
        AFrame->DrillCutTutorial();
        return;
    }
    if (!ExtRep && AProject.QrdFile()->Views()->GetByName(GlobalStrings.Extended)) {
        CurrentSlide = TSlide::s6ForgotTutorial;
        tutorial.TryTutorial(TSlide::s7HintExtendedReport, FWindow.Control(QStringLiteral("UISelectView")));
        ExtRep = true;
        return;
    }
    if (MissedTutorsShownCount <= 2 && CurrentSlide == TSlide::sHighLightLessons) {
        CurrentSlide = TSlide::s5CustomRatioFinish;
        // The start page's tab header, shown while the new document's page is.
        TTabControl *tabs = FWindow.AnalyzeTabs();
        tutorial.TryTutorial(TSlide::s6ForgotTutorial,
                             TTutorialTarget::TabItem(tabs, tabs->indexOf(FWindow.StarterTab())), QRectF(), 0);
        ++MissedTutorsShownCount;
    }
}
