/*
 * Edits the boundaries of a numeric column on a tick scale or as lines of text, and writes them
 * back to the column's parameter. The scale holds the working copy: InitTicks loads it, its change
 * signal rewrites the editor, and applying sends the editor's lines back to it. The parameter
 * itself changes only through Ok and Default, which both recalculate it before the frame is
 * refreshed. The owner is checked before the dialog is built, so the other methods rely on a frame
 * and a numeric column being there.
 */
#include "Forms/fmManualSetDiv.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTickScale.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/Analyze/frmAnalyze.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

namespace {

// The dialog's rules follow the application's style sheet, since of two equally specific rules the
// later one wins.
QString Style()
{
    return TdmMain::StyleBook1() + QStringLiteral(R"(
QLabel { color: #ffffff; }
QFrame#clrMax, QFrame#clrMin { background: #555555; border: 1px solid #9b9b9b; border-radius: 2px; }
QFrame#clrMax QLabel, QFrame#clrMin QLabel { border: none; font-weight: bold; }
QPlainTextEdit { background: #333333; color: #ffffff; border: 1px solid #5a5a5a; }
QPushButton:disabled { color: #8a8a8a; background: #4a4a4a; }
)");
}

// Null for a null owner as well as for a widget of another class; CheckedOwner turns both into the
// abort.
TFrameAnalyze *FrameOf(QWidget *AOwner)
{
    return dynamic_cast<TFrameAnalyze *>(AOwner);
}

} // namespace

// Called in the constructor's initializer list, so a refusal is thrown before the QDialog base
// exists and no half-built dialog is attached to the owner.
QWidget *TfmManualSetDiv::CheckedOwner(QWidget *AOwner)
{
    TFrameAnalyze *frame = FrameOf(AOwner);
    TParameter *p = frame ? frame->SelectedParam() : nullptr;
    if (!p || p->ParameterType() != TParameterType::ptNumerical)
        throw EAbort(QStringLiteral("Range values need a numeric column"));
    return AOwner;
}

// The controls come first, then the layout, the connections and the translation; the ticks are
// loaded last, when everything they can affect is in place.
TfmManualSetDiv::TfmManualSetDiv(QWidget *AOwner) : QDialog(CheckedOwner(AOwner))
{
    FCurFrame = FrameOf(AOwner);
    FParam = FCurFrame->SelectedParam();
    setObjectName(QStringLiteral("fmManualSetDiv"));
    setWindowTitle(QStringLiteral("Range values"));
    setModal(true);
    setStyleSheet(Style());

    QWidget *top = EndBox("clrMax", "MAX", "lblx", QStringLiteral("+\u221e"), clrMax);
    QWidget *bottom = EndBox("clrMin", "MIN", "lbly", QStringLiteral("-\u221e"), clrMin);
    rctnglTicks = new TTickScale(this);
    auto *editHead = new QLabel(QStringLiteral("Edit and Apply"), this);
    editHead->setObjectName(QStringLiteral("lblEdit"));
    mmo1 = new QPlainTextEdit(this);
    mmo1->setObjectName(QStringLiteral("mmo1"));
    mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmo1->installEventFilter(this);
    ExcludeFromTranslation(mmo1);
    btApply = new QPushButton(QStringLiteral("Apply"), this);
    btApply->setObjectName(QStringLiteral("btApply"));
    lblNm = new QLabel(FParam->Name(), this);
    lblNm->setObjectName(QStringLiteral("lblNm"));
    // Plain text shows a column name that contains markup characters literally. Being data, the
    // name is also kept from the translator.
    lblNm->setTextFormat(Qt::PlainText);
    ExcludeFromTranslation(lblNm);
    btnDflt = new QPushButton(QStringLiteral("Default"), this);
    btnDflt->setObjectName(QStringLiteral("btnDflt"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));

    auto *layout = new QGridLayout(this);
    layout->setHorizontalSpacing(12);
    layout->addWidget(top, 0, 0);
    layout->addWidget(editHead, 0, 1, Qt::AlignBottom);
    layout->addWidget(rctnglTicks, 1, 0);
    layout->addWidget(mmo1, 1, 1);
    layout->addWidget(bottom, 2, 0);
    layout->addWidget(btApply, 2, 1);
    layout->addWidget(lblNm, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnDflt);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnOk);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setRowStretch(1, 1);
    layout->setColumnStretch(1, 1);

    // Makes a slot of a member function and runs it through RunHandler, so that the handlers below
    // share one way of being called.
    const auto guarded = [this](void (TfmManualSetDiv::*AHandler)()) {
        return [this, AHandler] { RunHandler(this, [this, AHandler] { (this->*AHandler)(); }); };
    };
    // Connected before InitTicks runs at the end, so that a change signalled by the first load
    // already reaches the editor.
    connect(rctnglTicks, &TTickScale::TicksChanged, this, guarded(&TfmManualSetDiv::FillTickMemo));
    connect(btApply, &QPushButton::clicked, this, guarded(&TfmManualSetDiv::btApplyClick));
    connect(btnDflt, &QPushButton::clicked, this, guarded(&TfmManualSetDiv::btnDfltClick));
    connect(btnOk, &QPushButton::clicked, this, guarded(&TfmManualSetDiv::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the controls have been created and the data widgets excluded; a label added later
    // would keep its original text.
    if (TTranslate *translator = Translator())
        translator->Form(this);
    setMinimumSize(MinWidth, MinHeight);
    setMaximumWidth(MaxWidth);
    resize(FormWidth, FormHeight);
    InitTicks();
}

// Returns the wrapper for the grid layout and hands the inner frame back through ABox, which is
// bound to clrMax or clrMin.
QWidget *TfmManualSetDiv::EndBox(const char *AName, const char *ACaption, const char *ALabelName, const QString &AText,
                                 QFrame *&ABox)
{
    // The box stands over the dotted frame of the scale.
    auto *wrapper = new QWidget(this);
    auto *place = new QHBoxLayout(wrapper);
    // The margin and the fixed width are the scale's own constants, so the box lines up with it at
    // any dialog width. The stretch after it takes up the rest.
    place->setContentsMargins(TTickScale::ScaleLeft, 0, 0, 0);
    ABox = new QFrame(wrapper);
    ABox->setObjectName(QLatin1String(AName));
    ABox->setFixedSize(TTickScale::ScaleWidth, 24);
    place->addWidget(ABox);
    place->addStretch(1);
    auto *caption = new QLabel(QLatin1String(ACaption), ABox);
    auto *label = new QLabel(AText, ABox);
    label->setObjectName(QLatin1String(ALabelName));
    ExcludeFromTranslation(label);
    auto *row = new QHBoxLayout(ABox);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(caption);
    row->addStretch(1);
    row->addWidget(label);
    return wrapper;
}

bool TfmManualSetDiv::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == mmo1 && AEvent->type() == QEvent::KeyPress) {
        // The test looks at the typed character, not the key. A letter is printable but no number
        // character and is swallowed; Backspace yields a control character and passes. Pasted text
        // does not arrive as single key presses, so ApplyEditor can still receive other
        // characters.
        const QString text = static_cast<QKeyEvent *>(AEvent)->text();
        // Keys without a character (arrows, Return, Backspace, shortcuts) pass.
        if (!text.isEmpty() && text.front().isPrint() && !TRangeScale::IsNumChar(text.front(), FormatSettings()))
            return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfmManualSetDiv::InitTicks()
{
    // An empty manual list means that the automatic boundaries apply, which is why btnDfltClick
    // only has to clear it.
    const std::vector<double> &values =
        FParam->ManualVertex().empty() ? FParam->ValuesVertexes() : FParam->ManualVertex();
    rctnglTicks->InitTicks(values);
}

void TfmManualSetDiv::FillTickMemo()
{
    mmo1->setPlainText(rctnglTicks->Scale().EditorLines(FormatSettings()).join(QLatin1Char('\n')));
    // Ok is available only while there is a tick, in line with btnOkClick, which refuses an empty
    // set.
    btnOk->setEnabled(!rctnglTicks->Scale().Ticks().empty());
}

void TfmManualSetDiv::btApplyClick()
{
    const QString text = mmo1->toPlainText();
    // One list entry for each line, blank ones included: "5", "3" and a final line break give
    // three entries, the last one empty.
    rctnglTicks->ApplyEditor(text.split(QLatin1Char('\n')));
}

// Applies the editor first, so text typed without pressing Apply counts too.
void TfmManualSetDiv::btnOkClick()
{
    btApplyClick();
    std::vector<double> vertexes = rctnglTicks->Scale().Vertexes();
    // Without boundaries the dialog stays open and the parameter keeps its old ones; an empty list
    // would mean automatic boundaries.
    if (vertexes.empty())
        return;
    FParam->ManualVertex() = std::move(vertexes);
    RecalculateParameter();
    RefreshAfterRanges();
    accept();
}

// Takes effect at once and leaves the dialog open, so Cancel afterwards does not bring the manual
// boundaries back. The ticks are reloaded after the recalculation in order to show its result.
void TfmManualSetDiv::btnDfltClick()
{
    FParam->ManualVertex().clear();
    RecalculateParameter();
    RefreshAfterRanges();
    InitTicks();
}

void TfmManualSetDiv::RecalculateParameter()
{
    // Lives until the method returns and so covers both calls.
    const TCursorSaver busy;
    FParam->Normalize();
    FParam->RecalculateAndCalcClusters(-1);
}

// Must follow RecalculateParameter, since the pivot and the views are rebuilt from the new
// clusters. It also marks the document as needing a save.
void TfmManualSetDiv::RefreshAfterRanges()
{
    FCurFrame->FillFullPivot();
    FCurFrame->RefreshAll();
    FCurFrame->SetNeedSave(true);
}

void TfmManualSetDiv::RunExecute(TFrameAnalyze *ACurFrame)
{
    // The frame owns the dialog and could be destroyed while the modal loop runs. The pointer then
    // becomes null and the guard deletes nothing; otherwise the guard frees the dialog even if
    // exec ends with an exception.
    QPointer<TfmManualSetDiv> form = new TfmManualSetDiv(ACurFrame);
    const auto release = qScopeGuard([&form] { delete form.data(); });
    form->exec();
}
