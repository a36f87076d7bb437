/*
 * Shows a text callout with a delay driven by one single-shot timer. Show only starts the timer,
 * Timer1Timer brings the widget up, and Hide stops the timer before hiding so that no late timeout
 * shows it again. SetText keeps the width and changes the height.
 */
#include "Frames/frmHintText.h"

#include "Controls/zkCalloutPanel.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

TfrmHintText::TfrmHintText(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("frmHintText"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    clpText = new TCalloutPanel(this);
    clpText->setObjectName(QStringLiteral("clpText"));
    clpText->SetStyleLookup(QStringLiteral("calloutpanelstyle2"));
    layout->addWidget(clpText);
    auto *inner = new QVBoxLayout(clpText);
    inner->setContentsMargins(0, 0, 0, 0);
    Text1 = new QLabel(clpText);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setWordWrap(true);
    Text1->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    Text1->setContentsMargins(6, 6, 6, 6);
    Text1->setStyleSheet(QStringLiteral("color: #202020; background: transparent;"));
    inner->addWidget(Text1, 0, Qt::AlignTop);
    inner->addStretch(1);
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(Delay);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    resize(250, 60);
    // An explicit hide keeps the callout from appearing together with its parent.
    QWidget::hide();
}

void TfrmHintText::Show()
{
    // Starting a running timer restarts it: calls at 0 and 60 ms make the callout appear at 160
    // ms.
    Timer1->start();
}

void TfrmHintText::Hide()
{
    Timer1->stop();
    QWidget::hide();
}

bool TfrmHintText::IsPending() const
{
    return Timer1->isActive();
}

void TfrmHintText::Timer1Timer()
{
    Timer1->stop();
    raise();
    QWidget::show();
}

QString TfrmHintText::Text() const
{
    return Text1->text();
}

void TfrmHintText::SetText(const QString &AText)
{
    Text1->setText(AText);
    const QMargins margins = clpText->contentsMargins();
    // With a width of 250 and side margins of 5 each, the label is asked for its height at 240;
    // the lower bound of 1 covers a widget narrower than its margins.
    const int textWidth = std::max(1, width() - margins.left() - margins.right());
    resize(width(), Text1->heightForWidth(textWidth) + margins.top() + margins.bottom());
}
