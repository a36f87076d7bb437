/*
 * Builds a frameless modal dialog in code and paints its own background. The constructor creates
 * the labels, buttons and two popup menus, wires them up, and has them translated once they exist.
 * Plain labels serve as links: an event filter turns pointer events on three of them into colour
 * fades and click handlers, and the colours travel as properties on the label itself. Clicks on
 * links and menu items go through RunHandler, while the two closing buttons go straight to accept.
 * Painting depends on the finished layout, because the rule under the name is placed from that
 * label's geometry.
 */
#include "Forms/fAbout.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/zkShellConfig.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

namespace {

const QColor DeepSkyBlue(0x00, 0xbf, 0xff);
const QColor Aqua(0x00, 0xff, 0xff);
const QColor LinkBlue(0x00, 0x00, 0xff);

// Each link carries its two colours under these names, so Fade needs no table of labels. A label
// that is to fade needs both: a missing property would read back as an invalid colour.
const char *const NormalColorProperty = "zkNormalColor";
const char *const HoverColorProperty = "zkHoverColor";

// Changes one role in a copy of the label's palette, which leaves the other roles as they were.
// Fade reads the same role back to learn the colour now on screen.
void SetTextColor(QLabel *ALabel, const QColor &AColor)
{
    QPalette palette = ALabel->palette();
    palette.setColor(QPalette::WindowText, AColor);
    ALabel->setPalette(palette);
}

} // namespace

TfmAbout::TfmAbout(QWidget *AParent) : QDialog(AParent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("fmAbout"));
    setModal(true);
    setStyleSheet(TdmMain::StyleBook1());
    const QString name = InstallationValues().AppDisplayName;

    auto *layout = new QVBoxLayout(this);
    // The left margin of 36 lines the texts up with the logo and the rule, which paintEvent draws
    // from x = 36.
    layout->setContentsMargins(36, 24, 24, 24);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("\u00d7"));
    SpeedButton1->setProperty("StyleLookup", QStringLiteral("closebtnstyle"));
    top->addWidget(SpeedButton1);
    layout->addLayout(top);
    // Room for the logo drawn in the top left corner.
    layout->addSpacing(90);

    lbName = MakeLabel("lbName", name, 17, Qt::white);
    ExcludeFromTranslation(lbName);
    layout->addWidget(lbName);
    layout->addSpacing(8);
    Label3 = MakeLabel("Label3", QStringLiteral("Copyright \u00a9 2024 the %1 developers.").arg(name), 14, Qt::white);
    Label4 = MakeLabel("Label4", QStringLiteral("All rights reserved. This program is protected by copyright law."), 14,
                       Qt::white);
    Label4->setWordWrap(true);
    layout->addWidget(Label3);
    layout->addWidget(Label4);
    layout->addSpacing(12);
    lbSite = MakeLabel("lbSite", TShellConfig::Read().MakerSite, 17, DeepSkyBlue);
    lbSite->setCursor(Qt::PointingHandCursor);
    lbSite->setProperty(HoverColorProperty, Aqua);
    ExcludeFromTranslation(lbSite);
    layout->addWidget(lbSite);
    // The lead phrase is translated here, before the address is appended. The joined text is then
    // excluded from the form's translation, since it is no longer a fixed phrase.
    lbEMail = MakeLabel("lbEMail",
                        TzkSysUtils::TranslateText(QStringLiteral("Email developers at")) + QLatin1Char(' ') +
                            DevelopersMail(),
                        14, DeepSkyBlue);
    lbEMail->setCursor(Qt::PointingHandCursor);
    lbEMail->setProperty(HoverColorProperty, Aqua);
    // The fixed policy keeps the label as wide as its text, so hover, click and context menu do
    // not react in the empty rest of the row.
    lbEMail->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ExcludeFromTranslation(lbEMail);
    layout->addWidget(lbEMail);
    layout->addStretch(1);

    auto *version = new QHBoxLayout;
    lbVersion = MakeLabel("lbVersion", QStringLiteral("Version:"), 14, Qt::white);
    lbVersionInfo = MakeLabel("lbVersionInfo", AppVersionText(), 14, Qt::white);
    lbVersionInfo->setCursor(Qt::PointingHandCursor);
    lbVersionInfo->setProperty(HoverColorProperty, LinkBlue);
    lbVersionInfo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ExcludeFromTranslation(lbVersionInfo);
    version->addWidget(lbVersion);
    version->addWidget(lbVersionInfo);
    version->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    version->addWidget(Button1);
    layout->addLayout(version);

    pmVersionInfo = new QMenu(this);
    pmVersionInfo->setObjectName(QStringLiteral("pmVersionInfo"));
    QAction *copyVersion = pmVersionInfo->addAction(QStringLiteral("Copy to Clipboard"));
    copyVersion->setObjectName(QStringLiteral("miCopyVersionInfo"));
    pmEmail = new QMenu(this);
    pmEmail->setObjectName(QStringLiteral("pmEmail"));
    QAction *copyEmail = pmEmail->addAction(QStringLiteral("Copy to Clipboard"));
    copyEmail->setObjectName(QStringLiteral("miCopyEmail"));
    QAction *runMailer = pmEmail->addAction(QStringLiteral("Run the mail program"));
    runMailer->setObjectName(QStringLiteral("miRunMailer"));

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::accept);
    // Turns a member function pointer into a slot that calls it inside RunHandler. The pointer is
    // captured by value, so the returned closure stays valid after the constructor has ended.
    const auto guarded = [this](void (TfmAbout::*AHandler)()) {
        return [this, AHandler] { RunHandler(this, [this, AHandler] { (this->*AHandler)(); }); };
    };
    connect(copyVersion, &QAction::triggered, this, guarded(&TfmAbout::miCopyVersionInfoClick));
    connect(copyEmail, &QAction::triggered, this, guarded(&TfmAbout::miCopyEmailClick));
    connect(runMailer, &QAction::triggered, this, guarded(&TfmAbout::miRunMailerClick));
    // QLabel has no clicked signal for plain text, so clicks and hover are picked up in
    // eventFilter.
    for (QLabel *link : {lbSite, lbEMail, lbVersionInfo})
        link->installEventFilter(this);
    // With this policy Qt emits a signal instead of showing a menu itself. The position comes in
    // the label's coordinates, hence mapToGlobal before the popup.
    lbEMail->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbEMail, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { pmEmail->popup(lbEMail->mapToGlobal(APos)); });
    lbVersionInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbVersionInfo, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { pmVersionInfo->popup(lbVersionInfo->mapToGlobal(APos)); });

    // Runs after the widgets and menus have been created, so that they are there to be translated.
    // Without a translator the English texts stay. The window title is composed afterwards from a
    // translated word and the untranslated name.
    if (TTranslate *translator = Translator())
        translator->Form(this);
    resize(FormWidth, FormHeight);
    setWindowTitle(TzkSysUtils::TranslateText(QStringLiteral("About")) + QLatin1Char(' ') + name);
    Button1->setDefault(true);
    Button1->setFocus();
}

QString TfmAbout::DevelopersMail()
{
    return InstallationValues().SupportEmail;
}

// The label is owned by the dialog. APointSize is applied as a pixel size, so 17 means 17 pixels.
// Plain text format shows names and addresses literally, even if they contain something like
// markup.
QLabel *TfmAbout::MakeLabel(const char *AName, const QString &AText, int APointSize, const QColor &AColor)
{
    auto *label = new QLabel(AText, this);
    label->setObjectName(QLatin1String(AName));
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(APointSize);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setProperty(NormalColorProperty, AColor);
    SetTextColor(label, AColor);
    return label;
}

// Blends the text colour over FadeDuration. For lbSite on hover, green runs from 191 to 255 while
// red and blue stay put, so after 250 ms the colour is about (0, 223, 255).
void TfmAbout::Fade(QLabel *ALabel, bool AHover)
{
    const QColor normal = ALabel->property(NormalColorProperty).value<QColor>();
    const QColor hover = ALabel->property(HoverColorProperty).value<QColor>();
    auto *animation = new QVariantAnimation(ALabel);
    animation->setDuration(FadeDuration);
    // Starting from the colour now shown, not from the normal or hover colour, avoids a jump when
    // the pointer leaves halfway through a fade.
    animation->setStartValue(ALabel->palette().color(QPalette::WindowText));
    animation->setEndValue(AHover ? hover : normal);
    connect(animation, &QVariantAnimation::valueChanged, ALabel,
            [ALabel](const QVariant &AValue) { SetTextColor(ALabel, AValue.value<QColor>()); });
    // The animation deletes itself when it stops; until then the label is its parent, so it goes
    // with the label if the dialog closes early.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool TfmAbout::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    auto *label = qobject_cast<QLabel *>(AWatched);
    if (label && (label == lbSite || label == lbEMail || label == lbVersionInfo)) {
        if (AEvent->type() == QEvent::Enter || AEvent->type() == QEvent::Leave)
            Fade(label, AEvent->type() == QEvent::Enter);
        // The click counts on release of the left button. A right button passes on, which leaves
        // the context menu working.
        if (AEvent->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
            RunHandler(this, [this, label] {
                if (label == lbSite)
                    lbSiteClick();
                else if (label == lbEMail)
                    lbEMailClick();
                else
                    lbVersionInfoClick();
            });
            // The release is consumed here, while the other events, Enter and Leave included,
            // still reach the base class.
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfmAbout::lbSiteClick()
{
    OpenProductWebPage();
}

void TfmAbout::lbEMailClick()
{
    RunMailer();
}

void TfmAbout::miRunMailerClick()
{
    RunMailer();
}

// Takes the bare address from DevelopersMail, as the label's text has the lead phrase in front of
// it.
void TfmAbout::miCopyEmailClick()
{
    CopyValueToClipboard(DevelopersMail());
}

void TfmAbout::miCopyVersionInfoClick()
{
    CopyValueToClipboard(lbVersionInfo->text());
}

void TfmAbout::lbVersionInfoClick()
{
    const TShellConfig config = TShellConfig::Read();
    // Without Settings the general page opens, the same as for any language but Russian.
    OpenURL(Settings && Settings->IsRussian() ? config.WhatsNewPageRu : config.WhatsNewPage);
}

// Escape ends here and goes through close(). Other keys reach QDialog, where Enter presses the
// default button.
void TfmAbout::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

// The window system follows the drag by itself once started, so no move events are handled here.
// The window handle is null until the native window exists, hence the test.
void TfmAbout::mousePressEvent(QMouseEvent *AEvent)
{
    // No title bar: the window moves with the pointer.
    if (AEvent->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(AEvent);
}

void TfmAbout::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0x40, 0x40, 0x40));
    // The background: soft diagonal bands.
    QLinearGradient band(QPointF(0, height()), QPointF(width(), 0));
    // Transparent at both corners and strongest at 60 percent of the way from bottom left to top
    // right, so the band melts into the grey fill below it.
    band.setColorAt(0, QColor(0x40, 0x40, 0x40, 0));
    band.setColorAt(0.6, QColor(0x56, 0x5c, 0x66, 160));
    band.setColorAt(1, QColor(0x40, 0x40, 0x40, 0));
    painter.fillRect(rect(), band);
    // The logo: three rising bars in a rounded square.
    const QRectF logo(36, 36, 72, 72);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xff, 0x63, 0x47));
    painter.drawRoundedRect(logo, 14, 14);
    painter.setBrush(Qt::white);
    for (int i = 0; i < 3; ++i) {
        // Heights are 16, 28 and 40. The bars start at x = 50, 66 and 82 and share the bottom edge
        // y = 96, which is 108 - 12, so their tops climb from 80 to 68 to 56.
        const double h = 16 + i * 12;
        painter.drawRoundedRect(QRectF(logo.left() + 14 + i * 16, logo.bottom() - 12 - h, 11, h), 2, 2);
    }
    // The white rule under the name.
    painter.setPen(QPen(Qt::white, 1));
    // Read at paint time, so the rule follows the layout. Four pixels down puts it within the
    // spacing of 8 that the constructor leaves under the name.
    const int ruleY = lbName->geometry().bottom() + 4;
    painter.drawLine(QPointF(36, ruleY), QPointF(width() - 36, ruleY));
}
