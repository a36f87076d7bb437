#pragma once

// A text control that draws one extra symbol, by default a small downward
// triangle, to the right of or below its text; the pop-up button's caption.

#include "Platform/zkEnum.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QWidget>

class QPainter;

// How a text is drawn. The defaults: no trimming, word wrap, centred both ways.
struct TTextTextSettings
{
    QFont Font;
    QColor FontColor = QColor(0x20, 0x20, 0x20);
    Qt::Alignment HorzAlign = Qt::AlignHCenter;
    Qt::Alignment VertAlign = Qt::AlignVCenter;
    bool WordWrap = true;
    bool Trimming = false;

    TTextTextSettings();
    int Flags() const;
    bool operator==(const TTextTextSettings &) const = default;
};

ZK_ENUM(TCharCodeAlign, Right, Bottom)

// Where the text and the symbol go in a control of ABounds: Text is the layout the
// text is drawn in, Char the symbol's cell. AText is the measured size of the text,
// placed in the layout by ATextAlign; an empty size means no text.
struct TCharCodeLayout
{
    QRectF Text;
    QRectF Char;
};
TCharCodeLayout LayoutCharCode(const QRectF &ABounds, const QSizeF &AText, Qt::Alignment ATextAlign,
                               const QSizeF &AChar, TCharCodeAlign AAlign);

// Draws AText with its settings and the symbol after it, as the control does.
void DrawTextCharCode(QPainter &APainter, const QRectF &ABounds, const QString &AText,
                      const TTextTextSettings &ATextSettings, QChar AChar, const TTextTextSettings &ACharSettings,
                      TCharCodeAlign AAlign);

class TUITextCharCode : public QWidget
{
    Q_OBJECT

public:
    static constexpr char16_t DefaultCharCode = 9660; // U+25BC

    explicit TUITextCharCode(QWidget *AParent = nullptr);

    QString Text() const { return FText; }
    void SetText(const QString &AValue);
    // The control's own text settings.
    const TTextTextSettings &TextSettings() const { return FTextSettings; }
    void SetTextSettings(const TTextTextSettings &AValue);

    char16_t CharCode() const { return FHexCharCode; }
    void SetCharCode(char16_t AValue);
    const TTextTextSettings &CharSettings() const { return FCharCodeSettings; }
    void SetCharSettings(const TTextTextSettings &AValue);
    TCharCodeAlign CharCodeAlign() const { return FCharAlign; }
    void SetCharCodeAlign(TCharCodeAlign AValue);

    // Where the text and the symbol are drawn now.
    TCharCodeLayout Layout() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QString FText;
    TTextTextSettings FTextSettings;
    char16_t FHexCharCode = DefaultCharCode;
    TTextTextSettings FCharCodeSettings;
    TCharCodeAlign FCharAlign = TCharCodeAlign::Right;
};
