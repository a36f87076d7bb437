/*
 * Wraps one plain text editor in a modal dialog and hands its content over as a list, one entry
 * per line. A caller takes the shared dialog from Instance, fills it with SetLines, runs Execute
 * and reads Lines. The text stays in the editor between showings, so a caller that skips SetLines
 * shows whatever was left there.
 */
#include "Forms/fmEditAsText.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/zkFrameHost.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TfrmEditAsText::TfrmEditAsText(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmEditAsText"));
    setWindowTitle(QStringLiteral("Edit as text"));
    setModal(true);
    setStyleSheet(TdmMain::StyleBook1() + QStringLiteral("QPlainTextEdit { background: #ffffff; color: #000000; }"));
    mText = new QPlainTextEdit(this);
    mText->setObjectName(QStringLiteral("mText"));
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The lines are the caller's data.
    ExcludeFromTranslation(mText);
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mText, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, [this] {
        FResultType = true;
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (TTranslate *translator = Translator())
        translator->Form(this);
    resize(FormWidth, FormHeight);
}

TfrmEditAsText &TfrmEditAsText::Instance()
{
    // The QPointer turns null when the parent destroys the dialog, so a later call makes a new one
    // instead of returning a dangling reference.
    static QPointer<TfrmEditAsText> instance;
    if (!instance)
        instance = new TfrmEditAsText(dynamic_cast<QWidget *>(FrameHost()));
    return *instance;
}

bool TfrmEditAsText::Execute()
{
    // Cleared first because the dialog is reused: after an earlier OK, a Cancel would otherwise
    // still return true.
    FResultType = false;
    mText->setFocus();
    exec();
    return FResultType;
}

QStringList TfrmEditAsText::Lines() const
{
    const QString text = mText->toPlainText();
    // Splitting an empty text would give one empty entry, so it is answered with no entries at
    // all.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TfrmEditAsText::SetLines(const QStringList &ALines)
{
    mText->setPlainText(ALines.join(QLatin1Char('\n')));
}
