// The filter commands of the analysis frame that zkCodeView.h decides: the filter
// of a ratio, the hidden Filters and Code tabs, and adding the selection to the
// project's scoring or rating code.

#include "Frames/Analyze/frmAnalyze.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/Analyze/zkCodeView.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Builds the Code page and handles the commands that change the kernel's filter or the project's
// code. Text typed in the page is parsed into a new TQRDCode, swapped into the kernel and read by
// UpdateCode(), after which the frame is refreshed. The scoring and rating commands leave the text
// aside: they edit the project's code object in place and call UpdateCode() and LoadView() when
// something was added. CodeInit() writes into the editor created here, so the page must exist
// first.
QWidget *TFrameAnalyze::CreateCodeTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbCode"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    mmCode = new QPlainTextEdit(page);
    mmCode->setObjectName(QStringLiteral("mmCode"));
    mmCode->setPlainText(InitialCodeText(GlobalStrings.CodeHint));
    layout->addWidget(mmCode, 1);
    bCodeApply = new QPushButton(QStringLiteral("Apply"), page);
    bCodeApply->setObjectName(QStringLiteral("bCodeApply"));
    layout->addWidget(bCodeApply, 0, Qt::AlignLeft);
    connect(bCodeApply, &QPushButton::clicked, this, [this] { bCodeApplyClick(); });
    return page;
}

// The ratio is the one sgFastPivotMouseMove() last stored by name. With no name stored, or one the
// kernel does not find, the current filter stays.
void TFrameAnalyze::DoFilterFromRatio()
{
    TFinance *fin = Fin();
    TRatio *ratio = fin && !FFastPivotRatioUnderMouse.isEmpty() ? fin->FindRatio(FFastPivotRatioUnderMouse) : nullptr;
    if (!ratio)
        return;
    fin->SetFilter(ratio->UserFilter());
    RefreshAll();
}

QVariant TFrameAnalyze::grFilterChecksGetValue(int ACol, int ARow) const
{
    if (ACol >= 1)
        return true;
    TParameter *p = SelectedType() == TSelectedType::Parameter ? SelectedParam() : nullptr;
    if (ACol != 0 || !p || ARow < 0 || ARow >= int(p->ClustersInitial().size()))
        return {};
    return p->ClustersInitial()[std::size_t(ARow)]->Name();
}

// ---- The Code view ----

void TFrameAnalyze::CodeInit()
{
    // Without a project or a code the editor keeps the text it has, at first the one from
    // CreateCodeTab(). A code that gives no text is treated alike.
    if (!FProject || !FProject->QrdFile()->Code())
        return;
    const QString text = CodeToText(*FProject->QrdFile()->Code());
    if (!text.isEmpty())
        mmCode->setPlainText(text);
}

void TFrameAnalyze::bCodeApplyClick()
{
    TFinance *fin = Fin();
    TQRDKernel *kernel = FProject ? FProject->QrdFile()->Kernel() : nullptr;
    if (!fin || !kernel)
        return;
    const QString text = mmCode->toPlainText();
    std::unique_ptr<TQRDCode> code;
    // Parsing comes before the swap, so a text that CodeFromText() refuses leaves the kernel with
    // the code it had, and the typed text stays in the editor.
    try {
        code = CodeFromText(text, FProject->QrdFile()->Bounds);
    } catch (const Exception &e) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
        return;
    }
    // The kernel's filters and ratios point into the old code until it has read the new one.
    std::unique_ptr<TQRDCode> old = kernel->SetCode(std::move(code));
    // A code that parsed can still fail when the kernel reads it. The previous one then goes back
    // and is read again before the message shows.
    try {
        fin->UpdateCode();
    } catch (const Exception &e) {
        kernel->SetCode(std::move(old));
        fin->UpdateCode();
        UserInterface().ShowMessage(TMsgDlgType::mtError, e.Message());
        return;
    }
    old.reset();
    RefreshAll();
    // The warnings undo nothing: the new code is already in force when they show.
    const QString warnings = CodeWarnings(text, fin->ParameterMoney() != nullptr, fin->IsComparePeriods());
    if (!warnings.isEmpty())
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, warnings);
}

// ---- Scoring and rating ----

namespace {

// True when the code changed.
bool TellAdded(TAddToCode AResult)
{
    if (AResult == TAddToCode::AlreadyAdded)
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.AlreadyAdded);
    return AResult == TAddToCode::Added;
}

} // namespace

void TFrameAnalyze::AddToScoring()
{
    TFinance *fin = Fin();
    TQRDCode *code = FProject ? FProject->QrdFile()->Code() : nullptr;
    if (!fin || !code)
        return;
    TCluster *cluster = SelectedType() == TSelectedType::Cluster ? SelectedCluster() : nullptr;
    // Unless something was added, the kernel need not read the code again and the view stays.
    if (!TellAdded(AddToScoringCode(*code, cluster, RatioScoring())))
        return;
    fin->UpdateCode();
    LoadView();
}

void TFrameAnalyze::AddToRating()
{
    TFinance *fin = Fin();
    TQRDCode *code = FProject ? FProject->QrdFile()->Code() : nullptr;
    if (!fin || !code)
        return;
    // The selection has one type, so at most one of the two pointers is set; any other kind of
    // selection passes two nulls.
    const TSelectedType type = SelectedType();
    TCluster *cluster = type == TSelectedType::Cluster ? SelectedCluster() : nullptr;
    TParameter *parameter = type == TSelectedType::Parameter ? SelectedParam() : nullptr;
    if (!TellAdded(AddToRatingCode(*code, cluster, parameter)))
        return;
    fin->UpdateCode();
    LoadView();
}
