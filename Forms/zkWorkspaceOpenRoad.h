#pragma once

// The open road of the application: requests go through the open queue, the
// project layer creates each project, and every loaded project becomes a document
// tab of the main window holding a new analysis frame.

#include "Forms/zkOpenQueue.h"
#include "Forms/zkOpenRoad.h"
#include "Frames/frmSQLEditor.h"

#include <memory>

class TFinance;
class TFrameAnalyze;
class TMainForm;
class TProject;
class TWorkScope;

class TWorkspaceOpenRoad final : public IOpenRoad, public IOpenSite
{
public:
    // The kernel's row counts that show the row-limit notice (the SQL editor's limits).
    static constexpr int RowLimitSmall = TSQLEditor::RowLimitSmall;
    static constexpr int RowLimitLarge = TSQLEditor::RowLimitLarge;

    explicit TWorkspaceOpenRoad(TMainForm &AWindow);
    ~TWorkspaceOpenRoad() override;

    // --- IOpenRoad ---
    bool EnqueueOpenDocument(const QString &AFileName, bool ANoUser) override;
    void OpenDefinedSource(const QString &ADefineName) override;
    void OpenExampleProject() override;

    // Loads the project's kernel and shows it in a new tab, or frees it; the new
    // frame, or null when the status discards the project. The load goes on with the
    // work of the open when given, which it ends before the analysis shows (else the
    // load has a progress of its own).
    TFrameAnalyze *CreateProjectTab(std::unique_ptr<TProject> AProject, bool ANoUser, TWorkScope *AWork = nullptr);
    const TOpenQueue &Queue() const { return FQueue; }

    // The options step when no dialog is registered: every source column is analysed.
    static bool AnalyseAllColumns(TFinance *AFin, bool AIsSilentMode);

    // --- IOpenSite ---
    void HideTutorial() override;
    QString LessonFileName() const override;
    bool ActiveTabByFileName(const QString &AFileName) override;
    QString ChooseFileName() override;
    bool CloseActiveTab() override;
    std::unique_ptr<IOpeningProject> CreateFromFileName(const QString &AFileName) override;
    bool FileExists(const QString &AFileName) const override;
    void CreateProjectTab(std::unique_ptr<IOpeningProject> AProject, bool ANoUser) override;
    void ClearFullUpdate() override;
    void ShowMessage(const QString &AText) override;
    void ShowException(const std::exception &AError) override;

private:
    void RefreshSubKernelFrames(TFinance *AFin);
    void OfferTutorials(TFrameAnalyze *AFrame, TProject &AProject);

    TMainForm &FWindow;
    TOpenQueue FQueue;
    bool FIsLastRowsURLLoaded = false;
    int FDealStageCounter = 0;
};
