#pragma once

// A message box driven by the keyboard: Enter closes it with OK, Escape with
// Cancel; its timer, when started, closes it with OK.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class TfmMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TfmMsg(QWidget *AParent = nullptr);

    QLabel *lblMsg() const { return FlblMsg; }
    QPushButton *OkButton() const { return FOk; }
    QTimer *tmr1() const { return Ftmr1; }

    // Escape and the window's close box: Cancel.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    QLabel *FlblMsg = nullptr;
    QPushButton *FOk = nullptr;
    QTimer *Ftmr1 = nullptr;
};
