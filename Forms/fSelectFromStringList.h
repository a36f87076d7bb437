#pragma once

// Picks one line of a list: OK or a double click keeps its index.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class TfmSelectFromStringList : public QDialog
{
    Q_OBJECT

public:
    explicit TfmSelectFromStringList(QWidget *AParent = nullptr);

    // Shows a copy of AStrings, the first line selected, under ACaption; modal.
    // True when closed with OK; ItemIndex then holds the chosen line (-1: none).
    bool Execute(const QStringList &AStrings, const QString &ACaption);
    int ItemIndex() const { return FItemIndex; }

    QListWidget *ListBox1() const { return FListBox1; }
    QPushButton *OkButton() const { return FOk; }
    QPushButton *CancelButton() const { return FCancel; }

    void reject() override;

private:
    void Choose();

    QListWidget *FListBox1 = nullptr;
    QPushButton *FOk = nullptr;
    QPushButton *FCancel = nullptr;
    int FItemIndex = -1;
};
