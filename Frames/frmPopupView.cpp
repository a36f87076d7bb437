/*
 * Fills a header, a hint text and a link from JSON, and works out the size they need. SetJsonText
 * sets the texts, GetCalcSize measures them and fixes the labels' heights to the measured values,
 * and resizeEvent then spreads background, shadow and texts over the size the widget is given. An
 * event filter on the link label fades its colour on hover and opens FLink on a left click. The
 * two free functions at the end create and drop the shared popup around such a view.
 */
#include "Frames/frmPopupView.h"

#include "Controls/zkEventGuard.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <climits>

namespace {

const QColor LinkColor(0x1e, 0x6f, 0xd9);
const QColor LinkHoverColor(0x0b, 0x3d, 0x91);

// Missing keys arrive as empty texts and are passed through without a lookup.
QString Translated(const QString &AText)
{
    return AText.isEmpty() ? AText : TzkSysUtils::TranslateText(AText);
}

// The colour goes through the palette, not a style sheet, because eventFilter reads the current
// colour back from there to start the next fade.
void SetTextColor(QLabel *ALabel, const QColor &AColor)
{
    QPalette palette = ALabel->palette();
    palette.setColor(QPalette::WindowText, AColor);
    ALabel->setPalette(palette);
}

} // namespace

TPopupView::TPopupView(QWidget *AParent) : THintView(AParent)
{
    setObjectName(QStringLiteral("PopupView"));
    Shadow = new QFrame(this);
    Shadow->setObjectName(QStringLiteral("Shadow"));
    Shadow->setStyleSheet(QStringLiteral("QFrame#Shadow { background: rgba(0, 0, 0, 90); border-radius: 4px; }"));
    auto *blur = new QGraphicsBlurEffect(Shadow);
    blur->setObjectName(QStringLiteral("BlurEffect1"));
    blur->setBlurRadius(ShadowSize * 2);
    Shadow->setGraphicsEffect(blur);
    Background = new QFrame(this);
    Background->setObjectName(QStringLiteral("Background"));
    Background->setStyleSheet(
        QStringLiteral("QFrame#Background { background: #fffbea; border: 1px solid #d8cf9f; border-radius: 4px; }"));

    Layout1 = new QWidget(Background);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    auto *layout = new QVBoxLayout(Layout1);
    layout->setContentsMargins(Padding, Padding, Padding, 0);
    layout->setSpacing(Spacing);
    txtHeader = new QLabel(QStringLiteral("Header"), Layout1);
    txtHeader->setObjectName(QStringLiteral("txtHeader"));
    QFont bold = txtHeader->font();
    bold.setBold(true);
    txtHeader->setFont(bold);
    // Placeholder lines that stay until SetJsonText replaces them; GetCalcSize would measure them
    // like a real text.
    txtHint = new QLabel(QStringList(7, QStringLiteral("Hint text")).join(QLatin1Char('\n')), Layout1);
    txtHint->setObjectName(QStringLiteral("txtHint"));
    txtHint->setWordWrap(true);
    txtHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    txtURL = new QLabel(QStringLiteral("Help link"), Layout1);
    txtURL->setObjectName(QStringLiteral("txtURL"));
    txtURL->setCursor(Qt::PointingHandCursor);
    QFont underlined = txtURL->font();
    underlined.setUnderline(true);
    txtURL->setFont(underlined);
    SetTextColor(txtURL, LinkColor);
    txtURL->installEventFilter(this);
    for (QLabel *label : {txtHeader, txtHint, txtURL}) {
        // A hint containing characters such as "<" is shown as written and not taken for markup.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
    }
    layout->addStretch(1);

    ColorAnimation1 = new QVariantAnimation(this);
    ColorAnimation1->setObjectName(QStringLiteral("ColorAnimation1"));
    ColorAnimation1->setDuration(200);
    connect(ColorAnimation1, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &AValue) { SetTextColor(txtURL, AValue.value<QColor>()); });
    resize(MinWidth, 100);
}

void TPopupView::SetJsonText(const QString &AJson, const QString &ASuffix)
{
    const std::unique_ptr<TJsonValue> json = TryParseJson(AJson);
    if (!json)
        return;
    try {
        using namespace TJSONValueHelper;
        // All four values are read before the first label changes, so an exception while reading
        // leaves the former texts in place.
        const QString header = GetS_or_Default(json.get(), QStringLiteral("Header"), QString());
        const QString hint = GetS_or_Default(json.get(), QStringLiteral("HintText"), QString());
        const QString caption = GetS_or_Default(json.get(), QStringLiteral("URL.Text"), QString());
        const QString link = GetS_or_Default(json.get(), QStringLiteral("URL.Link"), QString());
        txtHeader->setText(Translated(header) + ASuffix);
        txtHint->setText(Translated(hint));
        txtURL->setText(Translated(caption));
        txtURL->setVisible(!txtURL->text().isEmpty());
        // The translation file may map an address to a localized one.
        FLink = Translated(link);
        txtURL->setToolTip(FLink);
    } catch (...) {
        // A hint that does not fill the view leaves it as far as it came.
    }
}

QString TPopupView::Header() const
{
    return txtHeader->text();
}

QString TPopupView::HintText() const
{
    return txtHint->text();
}

QString TPopupView::LinkText() const
{
    return txtURL->text();
}

bool TPopupView::IsLinkShown() const
{
    // Asks for the label's own state: isVisible would be false as long as the popup is not on
    // screen, which is when its size is needed.
    return !txtURL->isHidden();
}

QWidget *TPopupView::LinkControl() const
{
    return txtURL;
}

int TPopupView::HintHeightAt(int AWidth) const
{
    // Of a width of 250 the text gets 250 - 20 - 3 = 227 pixels. The height passed to boundingRect
    // below is practically unlimited, so only the width makes lines wrap.
    const int textWidth = qMax(1, AWidth - 2 * Padding - ShadowSize);
    if (txtHint->text().isEmpty())
        return 0;
    return QFontMetrics(txtHint->font())
        .boundingRect(QRect(0, 0, textWidth, INT_MAX / 2), Qt::TextWordWrap, txtHint->text())
        .height();
}

bool TPopupView::GetCalcSize(QSizeF &ASize)
{
    // Font metrics need a GUI application; without one ASize is left untouched.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QFontMetrics header(txtHeader->font());
    // A header 300 pixels wide asks for 300 + 20 + 3 = 323; one of 100 pixels gives 123 and is
    // raised to MinWidth.
    int width = header.horizontalAdvance(txtHeader->text()) + 2 * Padding + ShadowSize;
    width = qMax(width, MinWidth);
    int hintHeight = HintHeightAt(width);
    // Widening from 250 to 400 gives the text 377 pixels instead of 227, so its height has to be
    // measured again.
    if (hintHeight > TallText) {
        width = WideWidth;
        hintHeight = HintHeightAt(width);
    }
    // The layout would otherwise choose heights of its own, and the labels would no longer match
    // the size returned.
    txtHeader->setFixedHeight(header.height());
    txtHint->setFixedHeight(hintHeight);
    const int urlHeight = QFontMetrics(txtURL->font()).height();
    txtURL->setFixedHeight(urlHeight);
    // With a header and link line of 16 pixels and a hint of 48, the hint ends at 10 + 16 + 4 + 48
    // = 78, the link at 98, and the height is 108; without the link it is 88.
    const int hintBottom = Padding + header.height() + Spacing + hintHeight;
    const int bottom = IsLinkShown() ? hintBottom + Spacing + urlHeight : hintBottom;
    ASize = QSizeF(width, bottom + BottomSpace);
    return true;
}

void TPopupView::txtURL1Click()
{
    // A caption may come without an address; the click then does nothing.
    if (!FLink.isEmpty())
        OpenURL(FLink);
}

bool TPopupView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == txtURL) {
        switch (AEvent->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            // Each fade starts from the colour shown at this moment, so leaving in the middle of a
            // fade turns it round without a jump.
            ColorAnimation1->stop();
            ColorAnimation1->setStartValue(txtURL->palette().color(QPalette::WindowText));
            ColorAnimation1->setEndValue(AEvent->type() == QEvent::Enter ? LinkHoverColor : LinkColor);
            ColorAnimation1->start();
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
                RunHandler(this, [this] { txtURL1Click(); });
                // The left release ends here; other buttons go on to the base class.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return THintView::eventFilter(AWatched, AEvent);
}

void TPopupView::resizeEvent(QResizeEvent *AEvent)
{
    THintView::resizeEvent(AEvent);
    // At 250 by 100 both frames measure 247 by 97, the shadow shifted by 3 to the right and down.
    // Layout1 is a child of Background, hence the use of Background's own rectangle.
    Background->setGeometry(rect().adjusted(0, 0, -ShadowSize, -ShadowSize));
    Shadow->setGeometry(rect().adjusted(ShadowSize, ShadowSize, 0, 0));
    Layout1->setGeometry(Background->rect());
}

void CreateHintPopup(QWidget *AMainForm)
{
    // An existing popup is kept together with the main form it was created with; a later AMainForm
    // is ignored.
    if (!HintPopup())
        SetHintPopup(std::make_unique<TCustomHint>(std::make_unique<TPopupView>(), AMainForm));
}

void FreeHintPopup()
{
    SetHintPopup(nullptr);
}
