/*
 * Carries out the program's questions, file choices, error display and progress with Qt widgets,
 * blocking the caller while a modal dialog is up. Work reports progress from the GUI thread:
 * ShowProgress keeps one dialog per TFeedback, keyed by its address, and pumps the event loop so
 * that Cancel is heard. While such dialogs exist, an application-wide filter holds back input to
 * other windows. PauseProgress and ResumeProgress nest through a counter, and TProgressPause pairs
 * them by scope. File dialogs share one planner, which is told of each accepted name.
 */
#include "Forms/zkQtUserInterface.h"

#include "Forms/fmErrorUnit.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QInputDialog>
#include <QMap>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

QString Tr(const QString &AText)
{
    // Without a translator the text is shown as it is.
    const TTranslate *translator = Translator();
    return translator ? translator->Text(AText) : AText;
}

// What Ask needs to build a button: Name becomes the object name, which stays the same in every
// language, and Text is translated when the button is made. Plain character pointers let the table
// be constexpr.
struct TButtonInfo
{
    TModalResult Result;
    const char *Name;
    const char *Text;
    QMessageBox::ButtonRole Role;
};

constexpr std::array<TButtonInfo, 11> ButtonInfos = {{
    {TModalResult::mrOk, "mrOk", "OK", QMessageBox::AcceptRole},
    {TModalResult::mrCancel, "mrCancel", "Cancel", QMessageBox::RejectRole},
    {TModalResult::mrAbort, "mrAbort", "Abort", QMessageBox::RejectRole},
    {TModalResult::mrRetry, "mrRetry", "Retry", QMessageBox::AcceptRole},
    {TModalResult::mrIgnore, "mrIgnore", "Ignore", QMessageBox::AcceptRole},
    {TModalResult::mrYes, "mrYes", "Yes", QMessageBox::YesRole},
    {TModalResult::mrNo, "mrNo", "No", QMessageBox::NoRole},
    {TModalResult::mrAll, "mrAll", "All", QMessageBox::YesRole},
    {TModalResult::mrNoToAll, "mrNoToAll", "No to All", QMessageBox::NoRole},
    {TModalResult::mrYesToAll, "mrYesToAll", "Yes to All", QMessageBox::YesRole},
    {TModalResult::mrClose, "mrClose", "Close", QMessageBox::RejectRole},
}};

const TButtonInfo *FindButtonInfo(TModalResult AResult)
{
    for (const TButtonInfo &info : ButtonInfos)
        if (info.Result == AResult)
            return &info;
    // Null for a result that has no button, which Ask then leaves out.
    return nullptr;
}

QMessageBox::Icon IconOf(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

QString TitleOf(TMsgDlgType AType)
{
    switch (AType) {
    case TMsgDlgType::mtWarning:
        return Tr(QStringLiteral("Warning"));
    case TMsgDlgType::mtError:
        return Tr(QStringLiteral("Error"));
    case TMsgDlgType::mtInformation:
        return Tr(QStringLiteral("Information"));
    case TMsgDlgType::mtConfirmation:
        return Tr(QStringLiteral("Confirm"));
    case TMsgDlgType::mtCustom:
        break;
    }
    return QGuiApplication::applicationDisplayName();
}

QWidget *DialogParent()
{
    // Looked up anew for each dialog, so that a question asked from within another dialog stands
    // over that one. Null when no window of the program is active; the dialog then has no parent.
    return QApplication::activeWindow();
}

} // namespace

TQtUserInterface::TQtUserInterface() = default;

TQtUserInterface::~TQtUserInterface()
{
    // A dialog may already have been deleted together with its parent window; its QPointer is null
    // then, and deleting null does nothing.
    for (const QPointer<QProgressDialog> &dialog : std::as_const(FProgress))
        delete dialog.data();
}

void TQtUserInterface::ShowMessage(TMsgDlgType AType, const QString &AText)
{
    Ask(AType, AText, {TModalResult::mrOk}, TModalResult::mrOk);
}

TModalResult TQtUserInterface::Ask(TMsgDlgType AType, const QString &AText, const QList<TModalResult> &AButtons,
                                   TModalResult ADefaultButton)
{
    QMessageBox box(IconOf(AType), TitleOf(AType), AText, QMessageBox::NoButton, DialogParent());
    // Messages can contain file names or error texts; as plain text, characters such as "<" are
    // shown and not read as markup.
    box.setTextFormat(Qt::PlainText);
    QHash<QAbstractButton *, TModalResult> results;
    QMap<TModalResult, QPushButton *> offered;
    QPushButton *first = nullptr;
    for (TModalResult result : AButtons) {
        const TButtonInfo *info = FindButtonInfo(result);
        // Unknown results and repeated ones are skipped, so each result has one button at most.
        if (!info || offered.contains(result))
            continue;
        QPushButton *button = box.addButton(Tr(QLatin1String(info->Text)), info->Role);
        button->setObjectName(QLatin1String(info->Name));
        results.insert(button, result);
        offered.insert(result, button);
        if (!first)
            first = button;
    }
    // No usable button was asked for. The second call ends here for certain, because mrOk is in
    // the table.
    if (offered.isEmpty())
        return Ask(AType, AText, {TModalResult::mrOk}, TModalResult::mrOk);
    // A default that is not among the offered buttons falls back to the first one added.
    box.setDefaultButton(offered.value(ADefaultButton, first));
    // Esc answers Cancel where offered, else No, else OK; without those the
    // message box takes its rejecting button (Abort, Close) or the only one.
    for (TModalResult result : {TModalResult::mrCancel, TModalResult::mrNo, TModalResult::mrOk}) {
        if (QPushButton *escape = offered.value(result)) {
            box.setEscapeButton(escape);
            break;
        }
    }
    box.exec();
    // The answer is looked up by the button itself, since several buttons share a role. mrNone
    // comes back when the box closed without a known button.
    return results.value(box.clickedButton(), TModalResult::mrNone);
}

bool TQtUserInterface::InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue)
{
    QInputDialog dialog(DialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ACaption);
    dialog.setLabelText(APrompt);
    dialog.setTextValue(AValue);
    dialog.setOkButtonText(Tr(QStringLiteral("OK")));
    dialog.setCancelButtonText(Tr(QStringLiteral("Cancel")));
    // An empty text counts as a cancel. AValue is written only on success, so callers can compare
    // it with what they passed in.
    if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
        return false;
    AValue = dialog.textValue();
    return true;
}

QString TQtUserInterface::OpenFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir)
{
    return RunFileDialog(FPlanner.Plan(false, ACaption, AFilter, AInitialDir, QString()));
}

QString TQtUserInterface::SaveFileName(const QString &ACaption, const QString &AFilter, const QString &AInitialDir,
                                       const QString &AFileName, const QString &ADefaultExt)
{
    return RunFileDialog(FPlanner.Plan(true, ACaption, AFilter, AInitialDir, AFileName, ADefaultExt));
}

QString TQtUserInterface::RunFileDialog(const TFileDialogPlan &APlan)
{
    QFileDialog dialog(DialogParent(), APlan.Caption, APlan.Directory);
    dialog.setNameFilters(APlan.NameFilters);
    dialog.setAcceptMode(APlan.IsSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(APlan.IsSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(APlan.DefaultSuffix);
    if (!APlan.SelectedFilter.isEmpty())
        dialog.selectNameFilter(APlan.SelectedFilter);
    if (!APlan.FileName.isEmpty())
        dialog.selectFile(APlan.FileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // An accepted dialog without a selection gives an empty name here instead of an index out of
    // range.
    const QString chosen = dialog.selectedFiles().value(0);
    const QString name = TFileDialogPlanner::Complete(APlan, chosen, dialog.selectedNameFilter());
    // The dialog asked about the name it had; a completed name is asked about here.
    if (name != chosen && QFileInfo::exists(name) &&
        Ask(TMsgDlgType::mtConfirmation,
            Tr(QStringLiteral("%1 already exists.\nDo you want to replace it?")).arg(QFileInfo(name).fileName()),
            {TModalResult::mrYes, TModalResult::mrNo}, TModalResult::mrNo) != TModalResult::mrYes)
        return QString();
    // Reached only with a name the user has settled on: a cancelled dialog or a refused
    // replacement leaves the planner's memory as it was.
    FPlanner.Remember(name);
    return name;
}

void TQtUserInterface::OpenUrl(const QString &AUrl)
{
    const QString address = AUrl.trimmed();
    // Blank text opens nothing; fromUserInput also accepts an address typed without its scheme.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

bool TQtUserInterface::CopyToClipboard(const QString &AText)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Empty text is refused before the clipboard is touched, so its present content survives.
    if (AText.isEmpty() || !clipboard)
        return false;
    clipboard->setText(AText);
    return true;
}

TErrorFormAction TQtUserInterface::ShowErrorForm(const TErrorReport &AReport)
{
    const TErrorFormAction action = ErrorForm().ShowModal(AReport);
    // The form is otherwise kept for the next error. Once the user chooses to close the
    // application it is destroyed here, and ErrorForm would build a new one if another error came.
    if (action == TErrorFormAction::CloseApplication)
        FErrorForm.reset();
    return action;
}

namespace {

// Eats the user's input to every window that a modal one would block: the progress
// dialog that waits its half second before it appears is modal all the same. Modal
// windows (the progress dialogs, a question the work asks) and popups get their input.
class TProgressInputGuard final : public QObject
{
public:
    // Installed on the application object, the filter sees events before their receivers do, for
    // all windows on the GUI thread. It works exactly as long as this object lives.
    TProgressInputGuard() { qApp->installEventFilter(this); }
    ~TProgressInputGuard() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // True eats the event. Paint, timer and other events that are not listed pass, so the
            // blocked windows still redraw during the work.
            return !Unblocked(AWatched);
        default:
            return false;
        }
    }

private:
    static bool Unblocked(QObject *AObject)
    {
        // The receiver is often a child, such as the Cancel button, so its top-level window
        // decides. Qt delivers input to the QWindow as well as to the widget, hence the same test
        // for both kinds.
        if (auto *widget = qobject_cast<QWidget *>(AObject)) {
            const QWidget *window = widget->window();
            return window->isModal() || window->windowType() == Qt::Popup;
        }
        if (auto *window = qobject_cast<QWindow *>(AObject))
            return window->modality() != Qt::NonModal || window->type() == Qt::Popup;
        return false; // an action's shortcut, say
    }
};

} // namespace

void TQtUserInterface::ShowProgress(TFeedback &AFeedback)
{
    QProgressDialog *dialog = FProgress.value(&AFeedback).data();
    if (AFeedback.IsFinished()) {
        // The dialog can be null here when the work ends before its first report or its parent
        // window took it along. The guard goes only with the last dialog, as other work may still
        // be running.
        delete dialog;
        FProgress.remove(&AFeedback);
        if (FProgress.isEmpty())
            FInputGuard.reset();
        return;
    }
    // Set up before the dialog exists, so input is already held back while the dialog waits to
    // appear.
    if (!FInputGuard)
        FInputGuard = std::make_unique<TProgressInputGuard>();
    if (!dialog) {
        dialog = new QProgressDialog(DialogParent());
        dialog->setObjectName(QStringLiteral("dlgProgress"));
        dialog->setWindowTitle(QGuiApplication::applicationDisplayName());
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setCancelButtonText(Tr(QStringLiteral("Cancel")));
        dialog->setRange(0, 1000);
        dialog->setMinimumDuration(500);
        // Reaching the maximum must neither reset nor hide the dialog: it stays until the feedback
        // reports that it is finished.
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        // The feedback is captured by reference, so it has to outlive the dialog. With the dialog
        // as context, the connection ends when the dialog is deleted.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [&AFeedback] { AFeedback.Cancel(); });
        FProgress.insert(&AFeedback, dialog);
    }
    dialog->setLabelText(AFeedback.Step());
    // The range of 1000 gives steps of a tenth: a Progress of 42.57 becomes 425, the rest being
    // cut off.
    const int value = int(AFeedback.Progress() * 10);
    auto paused = std::find_if(FPausedProgress.begin(), FPausedProgress.end(),
                               [dialog](const TPausedProgress &APaused) { return APaused.Dialog == dialog; });
    // A paused dialog keeps out of sight: its value waits for the resume.
    if (paused != FPausedProgress.end())
        paused->Value = value;
    else
        dialog->setValue(value);
    // The work runs on this thread: the Cancel button is only heard here.
    QCoreApplication::processEvents();
}

void TQtUserInterface::PauseProgress()
{
    // Only the outermost pause acts. With two nested pauses the count goes 0, 1, 2, and the
    // dialogs come back when the second resume brings it to 0.
    if (FPaused++ > 0)
        return;
    for (const QPointer<QProgressDialog> &dialog : std::as_const(FProgress)) {
        if (!dialog)
            continue;
        // Value and visibility have to be noted before the next two calls, because reset discards
        // the value and hide the visibility.
        FPausedProgress.append({dialog, dialog->value(), dialog->isVisible()});
        // Reset stops the timer that would show the dialog over the one now up.
        dialog->reset();
        dialog->hide();
    }
}

void TQtUserInterface::ResumeProgress()
{
    // A resume without a pause stops at the first test, so the count cannot turn negative and
    // upset the next pause.
    if (FPaused == 0 || --FPaused > 0)
        return;
    for (const TPausedProgress &paused : std::as_const(FPausedProgress)) {
        if (!paused.Dialog)
            continue;
        // A dialog that was still waiting is not forced into view; work that ends soon may never
        // show it.
        if (paused.Shown)
            paused.Dialog->show();
        // Also restarts the wait of a dialog that had not come up yet.
        paused.Dialog->setValue(paused.Value);
    }
    FPausedProgress.clear();
}

// The cast gives null when another kind of user interface is installed, and both ends of the pause
// then do nothing. The pointer is kept so that the destructor resumes the very object that was
// paused, also when an exception leaves the scope.
TProgressPause::TProgressPause() : FUserInterface(dynamic_cast<TQtUserInterface *>(&UserInterface()))
{
    if (FUserInterface)
        FUserInterface->PauseProgress();
}

TProgressPause::~TProgressPause()
{
    if (FUserInterface)
        FUserInterface->ResumeProgress();
}

TfmError &TQtUserInterface::ErrorForm()
{
    // Built on first use, so the form costs nothing until an error has to be shown.
    if (!FErrorForm)
        FErrorForm = std::make_unique<TfmError>();
    return *FErrorForm;
}

std::unique_ptr<TQtUserInterface> RegisterQtUserInterface()
{
    // Only creates the object; the caller owns it and decides how long it lives.
    return std::make_unique<TQtUserInterface>();
}
