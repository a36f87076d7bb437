/*
 * Paints a frameless splash and builds the rest of the application from inside its own event
 * handling. Control runs from paintEvent through Timer1 to Timer1Timer and on to CreateMainForms,
 * which calls the two functions the caller handed in. FInitialized is set before that work starts,
 * so paints and timer events that arrive during it cannot start it again.
 */
#include "Forms/fmSplash.h"

#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

TfmSplash::TfmSplash(TStartupSteps ASteps, QWidget *AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint), FSteps(std::move(ASteps))
{
    setObjectName(QStringLiteral("fmSplash"));
    setFixedSize(FormWidth, FormHeight);

    // Image3 takes the 500 by 250 size fixed just above, so the order matters. It paints no
    // background of its own, and the gradient from paintEvent shows through.
    Image3 = new QWidget(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(rect());
    auto *layout = new QVBoxLayout(Image3);
    layout->setContentsMargins(32, 28, 32, 24);
    Text2 = new QLabel(InstallationValues().AppDisplayName, Image3);
    Text2->setObjectName(QStringLiteral("Text2"));
    QFont title = Text2->font();
    title.setPointSize(28);
    title.setBold(true);
    Text2->setFont(title);
    Text2->setStyleSheet(QStringLiteral("color: #ffffff;"));
    ExcludeFromTranslation(Text2);
    layout->addWidget(Text2);
    txVersion = new QLabel(Image3);
    txVersion->setObjectName(QStringLiteral("txVersion"));
    // The design text, translated, stays the prefix of the version.
    txVersion->setText(TzkSysUtils::TranslateText(QStringLiteral("ver.")) + QLatin1Char(' ') + AppVersionText());
    txVersion->setStyleSheet(QStringLiteral("color: #d7dce1;"));
    ExcludeFromTranslation(txVersion);
    layout->addWidget(txVersion);
    layout->addStretch(1);
    Text1 = new QLabel(QStringLiteral("Loading..."), Image3);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setStyleSheet(QStringLiteral("color: #d7dce1;"));
    layout->addWidget(Text1);
    ProgressBar1 = new QProgressBar(Image3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(6);
    ProgressBar1->setStyleSheet(QStringLiteral("QProgressBar { background: #4a5158; border: none; }"
                                               "QProgressBar::chunk { background: #ff6347; }"));
    layout->addWidget(ProgressBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(StartDelay);
    connect(Timer1, &QTimer::timeout, this, &TfmSplash::Timer1Timer);

    // Comes last so that the widgets already exist; the title and the version were excluded above,
    // Text1 was not.
    if (TTranslate *translator = Translator())
        translator->Form(this);
}

void TfmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient background(QPointF(0, 0), QPointF(width(), height()));
    background.setColorAt(0, QColor(0x2f, 0x33, 0x38));
    background.setColorAt(1, QColor(0x45, 0x4c, 0x55));
    painter.fillRect(rect(), background);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x63, 0x47, 60));
    // The centre is (440, 40), so the radius of 120 reaches x = 560 and y = -80, and the form's
    // right and top edges cut the circle.
    painter.drawEllipse(QPointF(width() - 60, 40), 120, 120);

    // The first paint arms the start-up step; once it began the timer stays off.
    if (FInitialized)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

void TfmSplash::Timer1Timer()
{
    Timer1->stop();
    if (FInitialized)
        return;
    FInitialized = true;
    CreateMainForms();
}

// CreateMainForms holds up the event loop, so pending events are processed here to let the bar
// repaint; other handlers can therefore run between two start-up steps.
void TfmSplash::SetProgress(int AValue)
{
    ProgressBar1->setValue(AValue);
    QApplication::processEvents();
}

// An empty function is skipped, as calling it would throw; without a main form the splash only
// hides and closes.
void TfmSplash::CreateMainForms()
{
    if (FSteps.CreateDataModule)
        FSteps.CreateDataModule();
    SetProgress(33);
    FMainForm = FSteps.CreateMainForm ? FSteps.CreateMainForm() : nullptr;
    SetProgress(66);
    SetProgress(100);
    QGuiApplication::setApplicationDisplayName(InstallationValues().AppDisplayName);
    hide();
    if (FMainForm)
        FMainForm->show();
    // The constructor sets no delete on close, so the object outlives this call and MainForm()
    // stays readable.
    close();
}
