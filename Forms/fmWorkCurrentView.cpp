/*
 * Asks for the name of a view and for what to do with it, but saves and deletes nothing itself.
 * The caller fills the list with SetViews, runs the dialog, takes the action from the result code
 * and reads the name from ViewName. UpdateButtons follows the edit text, so an action can be
 * chosen only when the name allows it.
 */
#include "Forms/fmWorkCurrentView.h"

#include "Controls/zkTranslateWidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TWorkCurrentViewForm::TWorkCurrentViewForm(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("WorkCurrentViewForm"));
    setWindowTitle(QStringLiteral("Обработка текущего вида"));
    setModal(true);

    FLabel = new QLabel(QStringLiteral("Ввод или выбор имени вида"), this);
    FLabel->setObjectName(QStringLiteral("lblViewName"));
    FcmedViews = new QComboBox(this);
    FcmedViews->setObjectName(QStringLiteral("cmedViews"));
    FcmedViews->setEditable(true);
    // A typed name stays as typed: no completion into a listed name, and Enter adds
    // nothing to the list.
    FcmedViews->setCompleter(nullptr);
    FcmedViews->setInsertPolicy(QComboBox::NoInsert);
    ExcludeFromTranslation(FcmedViews);
    FSave = new QPushButton(QStringLiteral("Сохранение"), this);
    FSave->setObjectName(QStringLiteral("btnSave"));
    FDelete = new QPushButton(QStringLiteral("Удаление"), this);
    FDelete->setObjectName(QStringLiteral("btnDelete"));
    FCancel = new QPushButton(QStringLiteral("Отмена"), this);
    FCancel->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a dialog are auto-default, so Enter in the name field would otherwise press
    // one of them.
    for (QPushButton *button : {FSave, FDelete, FCancel})
        button->setAutoDefault(false);
    FSave->setEnabled(false);
    FDelete->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FSave);
    buttons->addWidget(FDelete);
    buttons->addStretch(1);
    buttons->addWidget(FCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    layout->addWidget(FcmedViews);
    layout->addLayout(buttons);

    connect(FcmedViews, &QComboBox::editTextChanged, this, &TWorkCurrentViewForm::UpdateButtons);
    connect(FcmedViews, &QComboBox::activated, this, &TWorkCurrentViewForm::UpdateButtons);
    // The result code carries the chosen action, so callers compare with mrSave and mrDelete, not
    // with Accepted.
    connect(FSave, &QPushButton::clicked, this, [this] { done(mrSave); });
    connect(FDelete, &QPushButton::clicked, this, [this] { done(mrDelete); });
    connect(FCancel, &QPushButton::clicked, this, &TWorkCurrentViewForm::reject);
    resize(360, 120);
}

// Replaces the earlier list and ends with an empty name, which leaves Save and Delete disabled.
void TWorkCurrentViewForm::SetViews(const QStringList &ANames)
{
    FcmedViews->clear();
    FcmedViews->addItems(ANames);
    // The combo makes its first item current; a name is the user's to give.
    FcmedViews->setCurrentIndex(-1);
    FcmedViews->setEditText(QString());
}

// Returned exactly as typed, with spaces kept.
QString TWorkCurrentViewForm::ViewName() const
{
    return FcmedViews->currentText();
}

// Escape and the window's close button also arrive here, so each way of cancelling gives mrCancel.
void TWorkCurrentViewForm::reject()
{
    done(ModalResult::mrCancel);
}

// With "Sales" in the list, typing "sales" enables Save alone, "Sales" enables both and an empty
// field neither.
void TWorkCurrentViewForm::UpdateButtons()
{
    const QString name = FcmedViews->currentText();
    FSave->setEnabled(!name.isEmpty());
    FDelete->setEnabled(!name.isEmpty() && FcmedViews->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0);
}
