#pragma once

// A single delayed callout whose text and place its owner sets: Show makes it
// appear 100 ms later, Hide removes it at once (and cancels a pending Show).

#include <QWidget>

class QLabel;
class QTimer;
class TCalloutPanel;

class TfrmHintText : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Delay = 100;

    explicit TfrmHintText(QWidget *AOwner);

    void Show();
    void Hide();
    // Shown, or waiting to be.
    bool IsPending() const;

    QString Text() const;
    // Sets the text and fits the height to it at the callout's width.
    void SetText(const QString &AText);
    TCalloutPanel *Callout() const { return clpText; }
    QLabel *TextLabel() const { return Text1; }

private:
    void Timer1Timer();

    TCalloutPanel *clpText = nullptr;
    QLabel *Text1 = nullptr;
    QTimer *Timer1 = nullptr;
};
