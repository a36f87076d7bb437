/*
 * Lays out and paints a text together with one extra symbol placed to its right or under it.
 * DrawTextCharCode measures both with their own fonts, lets LayoutCharCode turn the sizes into two
 * rectangles and paints into them. The widget stores only the values it was given: each paint and
 * each call of Layout works the rectangles out again from the current size with the same
 * measuring, so both agree on the result.
 */
#include "Controls/GUI.Text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

TTextTextSettings::TTextTextSettings()
{
    Font.setPointSizeF(8);
}

int TTextTextSettings::Flags() const
{
    int flags = int(HorzAlign | VertAlign);
    if (WordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

namespace {

// Works in whole pixels: the size is rounded and the layout grown outwards to integer edges. The
// fixed left-to-right direction keeps AlignLeft on the left in mirrored interfaces too.
QRectF Aligned(const QRectF &ALayout, const QSizeF &ASize, Qt::Alignment AAlign)
{
    return QStyle::alignedRect(Qt::LeftToRight, AAlign, ASize.toSize(), ALayout.toAlignedRect());
}

QSizeF Measure(const QString &AText, const TTextTextSettings &ASettings, const QRectF &ALayout)
{
    if (AText.isEmpty())
        return {};
    const QFontMetricsF metrics(ASettings.Font);
    // With word wrap in the flags the text is broken at the layout's width, so the measured height
    // depends on how wide the control is.
    return metrics.boundingRect(ALayout, ASettings.Flags(), AText).size();
}

QString Shown(const QString &AText, const TTextTextSettings &ASettings, const QRectF &ALayout)
{
    if (!ASettings.Trimming)
        return AText;
    return QFontMetricsF(ASettings.Font).elidedText(AText, Qt::ElideRight, ALayout.width());
}

} // namespace

TCharCodeLayout LayoutCharCode(const QRectF &ABounds, const QSizeF &AText, Qt::Alignment ATextAlign,
                               const QSizeF &AChar, TCharCodeAlign AAlign)
{
    TCharCodeLayout layout;
    if (AText.isEmpty()) {
        // Without text the symbol gets the whole bounds, and its own alignment places it there.
        layout.Char = ABounds;
        return layout;
    }
    layout.Text = ABounds;
    const QRectF text = Aligned(ABounds, AText, ATextAlign);
    if (AAlign == TCharCodeAlign::Right) {
        // Bounds 100 wide with a centred text 40 wide put the text at 30..70 and a symbol 10 wide
        // at 70..80. A text 100 wide pushes the symbol to 100..110, so the text layout shrinks to
        // 90 and the symbol moves back to 90..100.
        layout.Char = QRectF(text.right(), text.top(), AChar.width(), text.height());
        if (layout.Char.right() > ABounds.right()) {
            layout.Text.setWidth(ABounds.width() - AChar.width());
            layout.Char.translate(-AChar.width(), 0);
        }
    } else {
        layout.Char = QRectF(text.left(), text.bottom(), text.width(), AChar.height());
        if (layout.Char.bottom() > ABounds.bottom()) {
            layout.Text.setHeight(ABounds.height() - AChar.height());
            layout.Char.translate(0, -AChar.height());
        }
    }
    return layout;
}

void DrawTextCharCode(QPainter &APainter, const QRectF &ABounds, const QString &AText,
                      const TTextTextSettings &ATextSettings, QChar AChar, const TTextTextSettings &ACharSettings,
                      TCharCodeAlign AAlign)
{
    const QString symbol(AChar);
    const QSizeF charSize = QFontMetricsF(ACharSettings.Font).size(Qt::TextSingleLine, symbol);
    const TCharCodeLayout layout = LayoutCharCode(ABounds, Measure(AText, ATextSettings, ABounds),
                                                  ATextSettings.HorzAlign | ATextSettings.VertAlign, charSize, AAlign);
    APainter.save();
    if (!AText.isEmpty()) {
        APainter.setFont(ATextSettings.Font);
        APainter.setPen(ATextSettings.FontColor);
        // Trimming uses the layout after LayoutCharCode may have narrowed it, so the ellipsis
        // falls inside the space left to the text.
        APainter.drawText(layout.Text, ATextSettings.Flags(), Shown(AText, ATextSettings, layout.Text));
    }
    APainter.setFont(ACharSettings.Font);
    APainter.setPen(ACharSettings.FontColor);
    APainter.drawText(layout.Char, int(ACharSettings.HorzAlign | ACharSettings.VertAlign), symbol);
    APainter.restore();
}

TUITextCharCode::TUITextCharCode(QWidget *AParent) : QWidget(AParent)
{
    FTextSettings.Font = font();
}

void TUITextCharCode::SetText(const QString &AValue)
{
    if (FText == AValue)
        return;
    FText = AValue;
    updateGeometry();
    update();
}

void TUITextCharCode::SetTextSettings(const TTextTextSettings &AValue)
{
    FTextSettings = AValue;
    updateGeometry();
    update();
}

void TUITextCharCode::SetCharCode(char16_t AValue)
{
    FHexCharCode = AValue;
    update();
}

void TUITextCharCode::SetCharSettings(const TTextTextSettings &AValue)
{
    FCharCodeSettings = AValue;
    update();
}

void TUITextCharCode::SetCharCodeAlign(TCharCodeAlign AValue)
{
    FCharAlign = AValue;
    update();
}

TCharCodeLayout TUITextCharCode::Layout() const
{
    const QRectF bounds(rect());
    const QSizeF charSize =
        QFontMetricsF(FCharCodeSettings.Font).size(Qt::TextSingleLine, QString(QChar(FHexCharCode)));
    return LayoutCharCode(bounds, Measure(FText, FTextSettings, bounds),
                          FTextSettings.HorzAlign | FTextSettings.VertAlign, charSize, FCharAlign);
}

// Both parts are measured on a single line, whatever WordWrap says, with 4 pixels added each way.
// A text of 40 x 12 and a symbol of 10 x 12 ask for 54 x 16 side by side, or 44 x 28 with the
// symbol below.
QSize TUITextCharCode::sizeHint() const
{
    const QFontMetricsF text(FTextSettings.Font);
    const QSizeF symbol = QFontMetricsF(FCharCodeSettings.Font).size(Qt::TextSingleLine, QString(QChar(FHexCharCode)));
    const QSizeF own = FText.isEmpty() ? QSizeF() : text.size(Qt::TextSingleLine, FText);
    if (FCharAlign == TCharCodeAlign::Right)
        return QSizeF(own.width() + symbol.width() + 4, std::max(own.height(), symbol.height()) + 4).toSize();
    return QSizeF(std::max(own.width(), symbol.width()) + 4, own.height() + symbol.height() + 4).toSize();
}

void TUITextCharCode::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    DrawTextCharCode(painter, rect(), FText, FTextSettings, QChar(FHexCharCode), FCharCodeSettings, FCharAlign);
}
