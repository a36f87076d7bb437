/*
 * Runs a modal list picker laid out in code. Execute refills the list and blocks in exec; OK and a
 * double click both go to Choose, which stores the current row and closes with mrOk. A cancelled
 * run leaves FItemIndex as it was, so the index means something only after Execute returned true.
 */
#include "Forms/fSelectFromStringList.h"

#include "Controls/zkTranslateWidgets.h"
#include "Forms/zkModalResult.h"
#include "Foundation/Vocabulary/FMX.Translation.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfmSelectFromStringList::TfmSelectFromStringList(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("fmSelectFromStringList"));
    setWindowTitle(QStringLiteral("Form1"));
    setModal(true);

    FListBox1 = new QListWidget(this);
    FListBox1->setObjectName(QStringLiteral("ListBox1"));
    ExcludeFromTranslation(FListBox1);
    FOk = new QPushButton(QStringLiteral("OK"), this);
    FOk->setObjectName(QStringLiteral("btnOK"));
    FOk->setDefault(true);
    FCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    FCancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FListBox1, 1);
    layout->addLayout(buttons);

    connect(FOk, &QPushButton::clicked, this, &TfmSelectFromStringList::Choose);
    connect(FListBox1, &QListWidget::itemDoubleClicked, this, &TfmSelectFromStringList::Choose);
    connect(FCancel, &QPushButton::clicked, this, &TfmSelectFromStringList::reject);
    if (TTranslate *translator = Translator())
        translator->Form(this);
    resize(320, 360);
}

bool TfmSelectFromStringList::Execute(const QStringList &AStrings, const QString &ACaption)
{
    FListBox1->clear();
    FListBox1->addItems(AStrings);
    // An empty list has no current row, yet OK still works on it: Execute then returns true with
    // index -1, which the caller has to handle.
    FListBox1->setCurrentRow(AStrings.isEmpty() ? -1 : 0);
    setWindowTitle(ACaption);
    return exec() == ModalResult::mrOk;
}

// Escape and the window's close button also arrive here through QDialog, so they end exec with
// mrCancel just as the button does.
void TfmSelectFromStringList::reject()
{
    done(ModalResult::mrCancel);
}

void TfmSelectFromStringList::Choose()
{
    FItemIndex = FListBox1->currentRow();
    done(ModalResult::mrOk);
}
