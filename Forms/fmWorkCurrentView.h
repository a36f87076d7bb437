#pragma once

// Asks for the name of a view to save or to delete. The caller fills the list
// of names and reads the result: save (11), delete (OK) or Cancel, and the name.

#include "Forms/zkModalResult.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;

class TWorkCurrentViewForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int mrSave = ModalResult::mrContinue;
    static constexpr int mrDelete = ModalResult::mrOk;

    explicit TWorkCurrentViewForm(QWidget *AParent = nullptr);

    // The names to choose from; the name stays empty until one is typed or chosen.
    void SetViews(const QStringList &ANames);
    QComboBox *cmedViews() const { return FcmedViews; }
    QPushButton *SaveButton() const { return FSave; }
    QPushButton *DeleteButton() const { return FDelete; }
    QPushButton *CancelButton() const { return FCancel; }
    QString ViewName() const;

    void reject() override;

private:
    // Save once there is a name; delete while the name is one of the list.
    void UpdateButtons();

    QLabel *FLabel = nullptr;
    QComboBox *FcmedViews = nullptr;
    QPushButton *FSave = nullptr;
    QPushButton *FDelete = nullptr;
    QPushButton *FCancel = nullptr;
};
