#pragma once

// The grid-cell painter of the analysis views: texts, arrows, progress bars, stacked
// bars and small label/value grids inside a rectangle. It draws onto a canvas
// interface, so what it draws is recorded and checked without a screen; the views
// hand it a canvas over their QPainter.

#include "Foundation/Vocabulary/zkTypes.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <span>
#include <vector>

class QPainter;
struct TRatioCellContext;

enum class TTextAlign { Center, Leading, Trailing };

// How one text is laid out: explicit size, colour and alignment, never the canvas's own.
struct TTextStyle
{
    double Size = 13;
    TAlphaColor Color = 0xFF000000;
    bool Bold = false;
    TTextAlign HAlign = TTextAlign::Leading;
    TTextAlign VAlign = TTextAlign::Center;
    double Opacity = 1;
};

// The drawing surface of the painter.
class ICellCanvas
{
public:
    virtual ~ICellCanvas() = default;
    virtual void FillRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AOpacity) = 0;
    // The outline of a rectangle.
    virtual void FrameRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AThickness) = 0;
    virtual void Line(QPointF AFrom, QPointF ATo, TAlphaColor AColor, double AThickness) = 0;
    // One line of text clipped to the rectangle, trimmed by character.
    virtual void Text(const QRectF &ARect, const QString &AText, const TTextStyle &AStyle) = 0;
    // The size AText takes at that font size, without wrapping.
    virtual QSizeF MeasureText(const QString &AText, double ASize, bool ABold) const = 0;
    // How far a line of that font reaches above its baseline (the rest of its height lies below).
    virtual double Ascent(double ASize, bool ABold) const = 0;
};

// A canvas over a QPainter, in the painter's font family.
class TPainterCanvas final : public ICellCanvas
{
public:
    explicit TPainterCanvas(QPainter &APainter);

    void FillRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AOpacity) override;
    void FrameRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AThickness) override;
    void Line(QPointF AFrom, QPointF ATo, TAlphaColor AColor, double AThickness) override;
    void Text(const QRectF &ARect, const QString &AText, const TTextStyle &AStyle) override;
    QSizeF MeasureText(const QString &AText, double ASize, bool ABold) const override;
    double Ascent(double ASize, bool ABold) const override;

    // The font family every text of the views is drawn in.
    static QString FontFamily();

private:
    QPainter &FPainter;
};

// The painter's records; in a namespace of their own, as the workbook layer has a
// cell value type of the same name.
namespace CellDraw {

struct TBar
{
    float Value = 0;
    TAlphaColor Color = 0;
    TBar() = default;
    TBar(float AValue, TAlphaColor AColor) : Value(AValue), Color(AColor) {}
};

struct TCellValue
{
    QString Text;
    QString Value;
    TAlphaColor TextColor = 0xFF000000;
    TAlphaColor ValueColor = 0xFF000000;
    TCellValue() = default;
    TCellValue(const QString &AText, const QString &AValue, TAlphaColor ATextColor, TAlphaColor AValueColor)
        : Text(AText), Value(AValue), TextColor(ATextColor), ValueColor(AValueColor)
    {}
};

} // namespace CellDraw

ZK_ENUM(TCellAlign, Adaptive, Stretch, Auto, Fixed)

class TCellDraw
{
public:
    static constexpr TAlphaColor ValueBarColor = 0xFF2A726F;

    // The first form: one text in the rectangle. The total cluster's name is drawn as
    // the Total text, one size larger and bold.
    void DrawText(ICellCanvas &ACanvas, const QRectF &R, const QString &AText, double ASize, TAlphaColor AColor,
                  TTextAlign AHAlign, TTextAlign AVAlign);
    // The second form: a text with a control's settings (no total-row rule).
    void DrawText(ICellCanvas &ACanvas, const QRectF &R, TAlphaColor AColor, const QString &AText,
                  const TTextStyle &ASettings, double AOpacity);
    void DrawArrow(ICellCanvas &ACanvas, const QRectF &R, double ASize, TAlphaColor AColor, bool AIsSmall);
    // Value and BaseValue are percentages over a 100-unit track. A base of 0 (or a value
    // that is no number) draws the track without a bar.
    void DrawProgressBar(ICellCanvas &ACanvas, const QRectF &ARect, double AValue, double ABaseValue,
                         TAlphaColor ABgrColor, TAlphaColor ALessColor, TAlphaColor AMoreColor);
    // Bars side by side, each as wide as its share of the sum; a sum of 0 draws nothing.
    void DrawBars(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TBar> ABars);
    QRectF DrawAdaptiveGrid(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TCellValue> AValues,
                            double AFontSize);
    QRectF DrawFixedGrid(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TCellValue> AValues,
                         std::span<const int> AColSizes, double AFontSize);
    // Columns only grow over successive calls until Widths is cleared.
    void DrawAutoSizeGrid(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TCellValue> AValues,
                          int ACols, int ASpacingText, double AFontSize);
    void DrawStretchGrid(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TCellValue> AValues,
                         int ACols, double AFontSize);
    // A value cell of the Ratios view or the cross table (zkRatiosLayout.h).
    void DrawCellInfo(ICellCanvas &ACanvas, const TRatioCellContext &AContext);

    QRectF MeasureText(const ICellCanvas &ACanvas, const QRectF &ARect, const QString &AText, double AFontSize) const;
    double TextHeight(const ICellCanvas &ACanvas, const QString &AText, double AFontSize) const;
    double TextWidth(const ICellCanvas &ACanvas, const QString &AText, double AFontSize) const;

    TCellAlign CellAlign() const { return FCellAlign; }
    void SetCellAlign(TCellAlign AValue) { FCellAlign = AValue; }
    std::vector<int> &Widths() { return FWidths; }

    QRectF CalcRect;
    double MinHeigth = 0;

private:
    TCellAlign FCellAlign = TCellAlign::Stretch;
    std::vector<int> FWidths;
};
