/*
 * Shows a text with one button and ends with a modal result, whichever way it is closed. Button,
 * timer and Enter lead to mrOk, while Escape and the close box lead to mrCancel. Callers set the
 * text and start the timer through the accessors.
 */
#include "Forms/fmMsg.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkTranslateWidgets.h"
#include "Forms/zkModalResult.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TfmMsg::TfmMsg(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmMsg"));
    setWindowTitle(QStringLiteral("frmMsg"));
    setModal(true);
    setStyleSheet(TdmMain::StyleBook1());
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    FlblMsg = new QLabel(QStringLiteral("TEXT"), this);
    FlblMsg->setObjectName(QStringLiteral("lblMsg"));
    FlblMsg->setWordWrap(true);
    // A message containing markup characters is shown as written.
    FlblMsg->setTextFormat(Qt::PlainText);
    ExcludeFromTranslation(FlblMsg);
    FOk = new QPushButton(QStringLiteral("Ok"), this);
    FOk->setObjectName(QStringLiteral("btnOk"));
    // The keys reach the dialog, not the button: only Enter and Escape close it.
    FOk->setFocusPolicy(Qt::NoFocus);
    FOk->setAutoDefault(false);
    Ftmr1 = new QTimer(this);
    Ftmr1->setObjectName(QStringLiteral("tmr1"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FlblMsg, 1);
    layout->addLayout(buttons);
    // The dialog follows its layout's size hint, so it adapts to the message and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(FOk, &QPushButton::clicked, this, [this] { done(ModalResult::mrOk); });
    connect(Ftmr1, &QTimer::timeout, this, [this] {
        // A QTimer repeats by default; stopping it first prevents another timeout after the dialog
        // is done.
        Ftmr1->stop();
        done(ModalResult::mrOk);
    });
    if (TTranslate *translator = Translator())
        translator->Form(this);
    // With the button out of the focus chain, the dialog itself must be able to take the focus.
    setFocusPolicy(Qt::StrongFocus);
}

void TfmMsg::reject()
{
    done(ModalResult::mrCancel);
}

// The base class is not called, so QDialog's own handling of Enter and Escape does not come into
// play.
void TfmMsg::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        done(ModalResult::mrOk);
        break;
    case Qt::Key_Escape:
        done(ModalResult::mrCancel);
        break;
    default:
        // Any other key leaves the dialog open.
        AEvent->accept();
    }
}
