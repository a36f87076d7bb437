// The main window's commands on one column of the current frame: the "Others"
// settings (the Segments dialog) and the range boundaries.

#include "Forms/fmMain.h"
#include "Forms/fmManualSetDiv.h"
#include "Forms/fmVisibleSet.h"
#include "Frames/Analyze/frmAnalyze.h"

#include <QAction>

namespace {

TFrameAnalyze *AnalysisFrame(IAnalysisFrame *AFrame)
{
    return AFrame ? dynamic_cast<TFrameAnalyze *>(AFrame->Widget()) : nullptr;
}

} // namespace

bool TMainForm::ShowVisibleSet(IAnalysisFrame *AFrame)
{
    return ExecuteVisibleSet(AnalysisFrame(AFrame));
}

void TMainForm::ShowManualDiv(IAnalysisFrame *AFrame)
{
    TfmManualSetDiv::RunExecute(AnalysisFrame(AFrame));
}
