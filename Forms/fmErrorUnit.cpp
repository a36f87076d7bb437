/*
 * Builds the error form once and fills it anew from a report at each ShowModal, which then waits
 * for the user's choice. The two closing buttons set a flag that ShowModal reads after the form
 * closes; without that flag it calls the replaceable terminator. A report marked as a user review
 * shows its message and help link, any other report shows class, message and stack.
 */
#include "Forms/fmErrorUnit.h"

#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

void DefaultTerminator()
{
    // Queued, so the code that reported the error unwinds first and a quit
    // asked for before the main loop runs is not lost.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

TApplicationTerminator &Terminator()
{
    // Built on first use, so it exists whether SetApplicationTerminator or ShowModal gets here
    // first.
    static TApplicationTerminator terminator = DefaultTerminator;
    return terminator;
}

QLabel *MakeLabel(const char *AName, const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setObjectName(QLatin1String(AName));
    return label;
}

QPushButton *MakeButton(const char *AName, const QString &AText, QWidget *AParent)
{
    auto *button = new QPushButton(AText, AParent);
    button->setObjectName(QLatin1String(AName));
    return button;
}

} // namespace

void SetApplicationTerminator(TApplicationTerminator ATerminator)
{
    // Calling an empty std::function throws, so a null argument is replaced here and ShowModal can
    // call the terminator without a check.
    Terminator() = ATerminator ? std::move(ATerminator) : TApplicationTerminator(DefaultTerminator);
}

TfmError::TfmError(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("fmError"));
    setWindowTitle(QStringLiteral("Error"));
    setModal(true);
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);

    ToolbarPopup = new QWidget(this);
    ToolbarPopup->setObjectName(QStringLiteral("ToolbarPopup"));
    auto *toolbarLayout = new QHBoxLayout(ToolbarPopup);
    toolbarLayout->setContentsMargins(0, 0, 0, 0);
    for (const char *text : {"Apply", "Close App", "Add"}) {
        auto *button = new QToolButton(ToolbarPopup);
        button->setText(QLatin1String(text));
        toolbarLayout->addWidget(button);
    }
    toolbarLayout->addStretch(1);
    ToolbarPopup->hide();
    layout->addWidget(ToolbarPopup);

    lbMsg = MakeLabel("lbMsg", QString(), this);
    // Plain text keeps a message that contains tags from being rendered as rich text, which QLabel
    // would otherwise detect by itself.
    lbMsg->setTextFormat(Qt::PlainText);
    lbMsg->setWordWrap(true);
    lbMsg->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbMsg);

    // The label shows the address itself and opens it wherever it is clicked.
    lbUrl = MakeLabel("lbUrl", QString(), this);
    lbUrl->setTextFormat(Qt::PlainText);
    lbUrl->setCursor(Qt::PointingHandCursor);
    QFont linkFont = lbUrl->font();
    linkFont.setUnderline(true);
    lbUrl->setFont(linkFont);
    lbUrl->setForegroundRole(QPalette::Link);
    // QLabel has no clicked signal, so eventFilter watches this label for the mouse release.
    lbUrl->installEventFilter(this);
    lbUrl->hide();
    layout->addWidget(lbUrl);

    panStack = new QWidget(this);
    panStack->setObjectName(QStringLiteral("panStack"));
    auto *stackLayout = new QVBoxLayout(panStack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->addWidget(MakeLabel("Label3", QStringLiteral("Stack"), panStack));
    meStack = new QPlainTextEdit(panStack);
    meStack->setObjectName(QStringLiteral("meStack"));
    meStack->setReadOnly(true);
    meStack->setLineWrapMode(QPlainTextEdit::NoWrap);
    stackLayout->addWidget(meStack);
    layout->addWidget(panStack, 1);

    auto *apology = MakeLabel("Label1",
                              QStringLiteral("We are sorry, an unexpected error has occurred. Please send a screenshot "
                                             "of this window to %1")
                                  .arg(InstallationValues().SupportEmail),
                              this);
    apology->setWordWrap(true);
    layout->addWidget(apology);

    auto *versionLayout = new QHBoxLayout;
    versionLayout->addWidget(MakeLabel("Label2", QStringLiteral("Version:"), this));
    lbVersionInfo = MakeLabel("lbVersionInfo", AppVersionText(), this);
    lbVersionInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    versionLayout->addWidget(lbVersionInfo, 1);
    layout->addLayout(versionLayout);

    auto *buttons = new QHBoxLayout;
    btOpenLog = MakeButton("btOpenLog", QStringLiteral("Open log file"), this);
    // Disabled until SetLogFilePath receives a path that is not empty.
    btOpenLog->setEnabled(false);
    // Enter on the focused button must still continue, not open the log.
    btOpenLog->setAutoDefault(false);
    btContinueWithErrors = MakeButton("btContinueWithErrors", QStringLiteral("Continue with errors"), this);
    btClose = MakeButton("btClose", QStringLiteral("Close application"), this);
    // Enter continues: the safer of the two closing buttons.
    btContinueWithErrors->setDefault(true);
    buttons->addWidget(btOpenLog);
    buttons->addStretch(1);
    buttons->addWidget(btContinueWithErrors);
    buttons->addWidget(btClose);
    layout->addLayout(buttons);

    connect(btOpenLog, &QPushButton::clicked, this, &TfmError::OpenLogFile);
    // Both closing buttons accept the dialog, so the flag and not the dialog's result tells
    // ShowModal which one was pressed.
    connect(btContinueWithErrors, &QPushButton::clicked, this, [this] {
        FContinueWithErrors = true;
        accept();
    });
    connect(btClose, &QPushButton::clicked, this, [this] {
        FContinueWithErrors = false;
        accept();
    });

    // What the form shows of an error is data, not interface text.
    for (QWidget *data : {static_cast<QWidget *>(lbMsg), static_cast<QWidget *>(lbUrl), static_cast<QWidget *>(meStack),
                          static_cast<QWidget *>(lbVersionInfo)})
        ExcludeFromTranslation(data);
    // Comes last, when the labels and buttons exist and the data widgets above are already marked
    // as excluded.
    if (TTranslate *translator = Translator())
        translator->Form(this);
}

TErrorFormAction TfmError::ShowModal(const TErrorReport &AReport)
{
    // exec runs its own event loop, so another error can arrive here while the form is up. It is
    // answered with Continue, which leaves the decision to the showing already in progress.
    if (isVisible())
        return TErrorFormAction::Continue;

    // The link of an earlier report is removed first, because the branch for other errors does not
    // set one.
    SetHelpUrl(QString());
    if (AReport.IsUserReview) {
        lbMsg->setText(AReport.Message);
        SetHelpUrl(AReport.HelpUrl);
        panStack->hide();
        meStack->clear();
    } else {
        panStack->show();
        // The class name goes in front with a space: class "EFoo" and message "bar" show as "EFoo
        // bar". Without a class the message stands alone, with no leading space.
        lbMsg->setText(AReport.ClassName.isEmpty() ? AReport.Message
                                                   : AReport.ClassName + QLatin1Char(' ') + AReport.Message);
        meStack->setPlainText(AReport.StackTrace);
    }
    // An empty version or log name in the report leaves what the form already has: the version
    // text from the constructor or an earlier report, and the earlier log path.
    if (!AReport.Version.isEmpty())
        lbVersionInfo->setText(AReport.Version);
    if (!AReport.LogFileName.isEmpty())
        SetLogFilePath(AReport.LogFileName);

    exec();
    // Closing by the title bar sets no flag, so if "Continue with errors" was never pressed it
    // ends the application just as the close button does.
    if (FContinueWithErrors)
        return TErrorFormAction::Continue;
    // The default terminator only queues the quit, so this call returns and the caller still
    // receives CloseApplication while the application is running.
    Terminator()();
    return TErrorFormAction::CloseApplication;
}

void TfmError::SetLogFilePath(const QString &APath)
{
    FLogFilePath = APath;
    btOpenLog->setEnabled(!FLogFilePath.isEmpty());
}

void TfmError::keyPressEvent(QKeyEvent *AEvent)
{
    // QDialog would reject the form on Esc, so the key is consumed here. With a modifier held it
    // goes to the base class like other keys.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        ToolbarPopup->setVisible(!ToolbarPopup->isVisible());
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

bool TfmError::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The object and the event type are tested before the cast, since the filter also sees events
    // that are not mouse events.
    if (AWatched == lbUrl && AEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && !lbUrl->text().isEmpty()) {
        UserInterface().OpenUrl(lbUrl->text());
        return true;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfmError::SetHelpUrl(const QString &AUrl)
{
    lbUrl->setText(AUrl);
    // An empty address hides the label, so it takes no room in the layout.
    lbUrl->setVisible(!AUrl.isEmpty());
}

// The log is opened in the desktop's viewer, so the user can attach it to a report.
void TfmError::OpenLogFile()
{
    if (!FLogFilePath.isEmpty())
        UserInterface().OpenUrl(QUrl::fromLocalFile(FLogFilePath).toString());
}
