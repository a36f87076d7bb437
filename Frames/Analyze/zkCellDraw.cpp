/*
 * Paints the contents of analysis grid cells through ICellCanvas and implements that canvas over a
 * QPainter. TCellDraw works out rectangles and hands over fills, lines and texts; TPainterCanvas
 * turns them into QPainter calls, each wrapped in save and restore. The grids ask the canvas for
 * text sizes first, then place label and value rectangles from left to right and row by row.
 * Measuring and drawing build their font in the same helper, so widths agree with what is painted.
 * Between calls TCellDraw keeps the auto-size widths and the extent of the last adaptive grid.
 */
#include "Frames/Analyze/zkCellDraw.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The opacity multiplies the colour's own alpha instead of replacing it: a half-transparent colour
// at opacity 0.5 ends up a quarter opaque. The clamp keeps the product within the 0 to 1 that
// setAlphaF accepts.
QColor ToColor(TAlphaColor AColor, double AOpacity = 1)
{
    QColor c = QColor::fromRgba(AColor);
    c.setAlphaF(c.alphaF() * std::clamp(AOpacity, 0.0, 1.0));
    return c;
}

// Text, MeasureText and Ascent must all take their font from here, or measured widths stop
// matching the drawn text. Sizes round to whole pixels (12.4 gives 12, 12.5 gives 13) and stay at
// 1 or more, because QFont rejects a pixel size of zero or less.
QFont CellFont(double ASize, bool ABold)
{
    QFont font(TPainterCanvas::FontFamily());
    font.setPixelSize(std::max(1, int(std::lround(ASize))));
    font.setBold(ABold);
    return font;
}

// One enum serves both axes: Leading means left horizontally and top vertically, Trailing means
// right and bottom.
Qt::Alignment ToAlignment(TTextAlign AH, TTextAlign AV)
{
    Qt::Alignment a;
    switch (AH) {
    case TTextAlign::Center:
        a |= Qt::AlignHCenter;
        break;
    case TTextAlign::Leading:
        a |= Qt::AlignLeft;
        break;
    case TTextAlign::Trailing:
        a |= Qt::AlignRight;
        break;
    }
    switch (AV) {
    case TTextAlign::Center:
        a |= Qt::AlignVCenter;
        break;
    case TTextAlign::Leading:
        a |= Qt::AlignTop;
        break;
    case TTextAlign::Trailing:
        a |= Qt::AlignBottom;
        break;
    }
    return a;
}

// The label area, then the value area, of one sub-grid cell.
void DrawPair(TCellDraw &ADraw, ICellCanvas &ACanvas, const QRectF &ACell, const QRectF &ABounds,
              const CellDraw::TCellValue &AValue, double AFontSize, bool AValueTrailing)
{
    QRectF label = ACell;
    label.setWidth(std::min(ADraw.TextWidth(ACanvas, AValue.Text, AFontSize), ACell.width()));
    // Moving the label also moves its right edge, where the value begins. In a cell from 0 to 80
    // with a label 30 wide, the label spans 3 to 33 and the value 33 to 80.
    label.translate(3, 0);
    QRectF value = ACell;
    value.setLeft(label.right());
    value.setRight(std::min(ACell.right(), ABounds.right()));
    // A label without a value falls through both branches and draws nothing.
    if (!AValue.Text.isEmpty() && !AValue.Value.isEmpty()) {
        ADraw.DrawText(ACanvas, label, AValue.Text, AFontSize, AValue.TextColor, TTextAlign::Leading,
                       TTextAlign::Center);
        ADraw.DrawText(ACanvas, value, AValue.Value, AFontSize, AValue.ValueColor,
                       AValueTrailing ? TTextAlign::Trailing : TTextAlign::Leading, TTextAlign::Center);
    } else if (!AValue.Value.isEmpty()) {
        // A value on its own gets the whole cell and starts at the left, even when AValueTrailing
        // is set.
        QRectF only = ACell;
        only.setRight(std::min(ACell.right(), ABounds.right()));
        ADraw.DrawText(ACanvas, only, AValue.Value, AFontSize, AValue.ValueColor, TTextAlign::Leading,
                       TTextAlign::Center);
    }
}

} // namespace

// ---- The painter canvas ----

TPainterCanvas::TPainterCanvas(QPainter &APainter) : FPainter(APainter)
{}

QString TPainterCanvas::FontFamily()
{
    return QStringLiteral("DejaVu Sans");
}

// Without a pen the fill stays inside ARect; an outline would add its own width around it.
void TPainterCanvas::FillRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AOpacity)
{
    FPainter.save();
    FPainter.setPen(Qt::NoPen);
    FPainter.setBrush(ToColor(AColor, AOpacity));
    if (ARadius > 0)
        FPainter.drawRoundedRect(ARect, ARadius, ARadius);
    else
        FPainter.drawRect(ARect);
    FPainter.restore();
}

// The stroke is centred on the edge of ARect, so half of AThickness falls outside it. A radius of
// 0 gives square corners.
void TPainterCanvas::FrameRect(const QRectF &ARect, TAlphaColor AColor, double ARadius, double AThickness)
{
    FPainter.save();
    FPainter.setPen(QPen(ToColor(AColor), AThickness));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawRoundedRect(ARect, ARadius, ARadius);
    FPainter.restore();
}

void TPainterCanvas::Line(QPointF AFrom, QPointF ATo, TAlphaColor AColor, double AThickness)
{
    FPainter.save();
    FPainter.setPen(QPen(ToColor(AColor), AThickness));
    FPainter.drawLine(AFrom, ATo);
    FPainter.restore();
}

void TPainterCanvas::Text(const QRectF &ARect, const QString &AText, const TTextStyle &AStyle)
{
    if (AText.isEmpty() || ARect.width() <= 0)
        return;
    FPainter.save();
    const QFont font = CellFont(AStyle.Size, AStyle.Bold);
    FPainter.setFont(font);
    FPainter.setPen(ToColor(AStyle.Color, AStyle.Opacity));
    // Intersecting narrows a clip the caller has already set instead of replacing it, and the
    // restore below brings the caller's clip back.
    FPainter.setClipRect(ARect, Qt::IntersectClip);
    // Trimming by character: the text is cut where the rectangle ends.
    const QString shown = QFontMetricsF(font).elidedText(AText, Qt::ElideNone, ARect.width());
    FPainter.drawText(ARect, int(ToAlignment(AStyle.HAlign, AStyle.VAlign) | Qt::TextSingleLine), shown);
    FPainter.restore();
}

// The height is that of the font, not of the letters in AText, so it is the same for each text of
// one size and weight. The grids rely on this when they take their row height from a single "H".
QSizeF TPainterCanvas::MeasureText(const QString &AText, double ASize, bool ABold) const
{
    const QFontMetricsF metrics(CellFont(ASize, ABold));
    return {metrics.horizontalAdvance(AText), metrics.height()};
}

double TPainterCanvas::Ascent(double ASize, bool ABold) const
{
    return QFontMetricsF(CellFont(ASize, ABold)).ascent();
}

// ---- Texts ----

void TCellDraw::DrawText(ICellCanvas &ACanvas, const QRectF &R, const QString &AText, double ASize, TAlphaColor AColor,
                         TTextAlign AHAlign, TTextAlign AVAlign)
{
    TTextStyle style;
    style.Size = ASize;
    style.Color = AColor;
    style.HAlign = AHAlign;
    style.VAlign = AVAlign;
    QString text = AText;
    if (!AText.isEmpty() && AText == GlobalStrings.CurrentPeriod) {
        text = GlobalStrings.Total;
        style.Size = ASize + 1;
        style.Bold = true;
    }
    ACanvas.Text(R, text, style);
}

void TCellDraw::DrawText(ICellCanvas &ACanvas, const QRectF &R, TAlphaColor AColor, const QString &AText,
                         const TTextStyle &ASettings, double AOpacity)
{
    // Works on a copy, so the caller's settings stay as they are; the AColor and AOpacity
    // arguments win over the fields of the same meaning.
    TTextStyle style = ASettings;
    style.Color = AColor;
    style.Opacity = AOpacity;
    ACanvas.Text(R, AText, style);
}

// The arrow is a text glyph, so ASize is a font size. It sits at the top centre of R.
void TCellDraw::DrawArrow(ICellCanvas &ACanvas, const QRectF &R, double ASize, TAlphaColor AColor, bool AIsSmall)
{
    DrawText(ACanvas, R, AIsSmall ? QStringLiteral("▲") : QStringLiteral("▴"), ASize, AColor, TTextAlign::Center,
             TTextAlign::Leading);
}

// ---- Bars ----

void TCellDraw::DrawProgressBar(ICellCanvas &ACanvas, const QRectF &ARect, double AValue, double ABaseValue,
                                TAlphaColor, TAlphaColor ALessColor, TAlphaColor)
{
    // The track is 100 wide whatever the width of ARect, and starts 3 right of its left edge: for
    // a rectangle starting at 0 it spans 3 to 103.
    QRectF track = ARect;
    track.setLeft(track.left() + 2);
    track.adjust(1, 1, -1, -1);
    track.setWidth(100);
    ACanvas.FillRect(track, ALessColor, 3, 1);
    // Checked after the track is filled, so the empty track still shows; a base of 0 would
    // otherwise divide by zero below.
    if (ABaseValue == 0 || !std::isfinite(AValue) || !std::isfinite(ABaseValue))
        return;
    QRectF bar = track;
    // A value of 50 on a base of 80 gives a bar 62.5 wide; 120 on a base of 100 gives 120, running
    // past the track. Negative results and widths up to 1 are not drawn.
    bar.setWidth(100 * AValue / ABaseValue);
    if (bar.width() > 1)
        ACanvas.FillRect(bar, ValueBarColor, 3, 1);
    // A bar more than 3 units longer than the track would hide where the track ends, so a black
    // line marks it. With the track at 3 to 103 the line stands at x = 104; it is drawn last to
    // lie over the bar.
    if (bar.width() > track.width() + 3) {
        const double left = std::round(track.left() + 100 - 1);
        const QRectF marker(left, track.top(), 2, track.height());
        ACanvas.Line({marker.right(), marker.bottom()}, {marker.right(), marker.top()}, 0xFF000000, 1);
    }
}

// Needs two passes, as a bar's width depends on the sum of them all: values 1 and 3 in a rectangle
// 200 wide give bars of 50 and 150. Each bar starts where the previous one ended, which leaves no
// gaps.
void TCellDraw::DrawBars(ICellCanvas &ACanvas, const QRectF &ARect, std::span<const CellDraw::TBar> ABars)
{
    double total = 0;
    for (const CellDraw::TBar &bar : ABars)
        total += bar.Value;
    if (total == 0 || !std::isfinite(total))
        return;
    double left = ARect.left();
    for (const CellDraw::TBar &bar : ABars) {
        const double width = ARect.width() * bar.Value / total;
        ACanvas.FillRect(QRectF(left, ARect.top(), width, ARect.height()), bar.Color, 0, 1);
        left += width;
    }
}

// ---- Sub-grids ----

QRectF TCellDraw::DrawFixedGrid(ICellCanvas &ACanvas, const QRectF &ARect,
                                std::span<const CellDraw::TCellValue> AValues, std::span<const int> AColSizes,
                                double AFontSize)
{
    const double lineHeight = TextHeight(ACanvas, QStringLiteral("H"), AFontSize);
    const int cols = int(AColSizes.size());
    QRectF cell(ARect.left(), ARect.top(), cols > 0 ? AColSizes[0] : 0, lineHeight);
    // The returned rectangle has the width of the first column only; its height grows by one line
    // for each further row, even past the bottom of ARect.
    QRectF result = cell;
    if (cols == 0)
        return result;
    for (std::size_t i = 0; i < AValues.size(); ++i) {
        const int c = int(i % std::size_t(cols));
        if (c > 0) {
            const double left = cell.right();
            cell = QRectF(left, cell.top(), AColSizes[std::size_t(c)], cell.height());
            // Columns are cut at the right edge: sizes 60 and 80 in a width of 100 give 0 to 60
            // and 60 to 100. A third column would have no width left, and TPainterCanvas::Text
            // skips such a rectangle.
            cell.setRight(std::min(cell.right(), ARect.right()));
        } else if (i > 0) {
            cell = QRectF(ARect.left(), cell.top() + lineHeight, AColSizes[0], lineHeight);
            cell.setBottom(std::min(cell.bottom(), ARect.bottom()));
            result.setBottom(result.bottom() + lineHeight);
        }
        DrawPair(*this, ACanvas, cell, ARect, AValues[i], AFontSize, true);
    }
    return result;
}

// Works out column widths from the texts, then leaves the drawing to DrawFixedGrid. FWidths holds
// one entry per value position, not per column, and a column takes the largest candidate among its
// rows.
void TCellDraw::DrawAutoSizeGrid(ICellCanvas &ACanvas, const QRectF &ARect,
                                 std::span<const CellDraw::TCellValue> AValues, int ACols, int ASpacingText,
                                 double AFontSize)
{
    if (ACols <= 0)
        return;
    std::vector<int> sizes(std::size_t(ACols), 0);
    for (std::size_t i = 0; i < AValues.size(); ++i) {
        const std::size_t c = i % std::size_t(ACols);
        const int w = int(std::lround(TextWidth(ACanvas, AValues[i].Text, AFontSize) +
                                      TextWidth(ACanvas, AValues[i].Value, AFontSize)));
        int candidate = w + ASpacingText;
        if (i < FWidths.size()) {
            // With a spacing of 10, a text 40 wide stores 50. A later width of 45 still fits and
            // keeps 50, so the column does not jitter; a width of 55 raises the entry to 65. The
            // last value differs: when its entry still fits, it uses its fresh width plus spacing.
            if (FWidths[i] < w)
                FWidths[i] = w + ASpacingText;
            else if (i + 1 < AValues.size())
                candidate = FWidths[i];
        } else {
            FWidths.push_back(candidate);
        }
        sizes[c] = std::max(sizes[c], candidate);
    }
    DrawFixedGrid(ACanvas, ARect, AValues, sizes, AFontSize);
}

QRectF TCellDraw::DrawAdaptiveGrid(ICellCanvas &ACanvas, const QRectF &ARect,
                                   std::span<const CellDraw::TCellValue> AValues, double AFontSize)
{
    const double lineHeight = TextHeight(ACanvas, QStringLiteral("H"), AFontSize);
    // MinHeigth and CalcRect are left for the caller to read after the draw: one row's height, and
    // the full-width area of the rows laid out, equal to the returned rectangle.
    MinHeigth = lineHeight;
    QRectF line(ARect.left(), ARect.top(), ARect.width(), lineHeight);
    CalcRect = line;
    QRectF result = line;
    double left = ARect.left();
    double top = ARect.top();
    for (const CellDraw::TCellValue &v : AValues) {
        const double labelWidth = TextWidth(ACanvas, v.Text, AFontSize);
        const double width = labelWidth + TextWidth(ACanvas, v.Value, AFontSize) + 3;
        QRectF cell(left, top, width, lineHeight);
        cell.setRight(std::min(cell.right(), ARect.right()));
        // In a row 100 wide, a first cell of 60 leaves 40, so a cell of 50 moves to the next line;
        // one of exactly 40 touches the edge and moves too. The first cell of a line never wraps:
        // a cell wider than the whole row is cut instead of leaving an empty line.
        if (cell.width() < ARect.width() && cell.right() >= ARect.right() && left > ARect.left()) {
            top += lineHeight;
            // Rebuilt from the full width, since the cell above was already cut at the right edge.
            cell = QRectF(ARect.left(), top, width, lineHeight);
            cell.setRight(std::min(cell.right(), ARect.right()));
            cell.setBottom(std::min(cell.bottom(), ARect.bottom()));
            result.setBottom(result.bottom() + lineHeight);
            CalcRect.setBottom(CalcRect.bottom() + lineHeight);
        }
        QRectF label = cell;
        label.setWidth(std::min(labelWidth, cell.width()));
        QRectF value = cell;
        value.setLeft(label.right());
        DrawText(ACanvas, label, v.Text, AFontSize, v.TextColor, TTextAlign::Leading, TTextAlign::Center);
        DrawText(ACanvas, value, v.Value, AFontSize, v.ValueColor, TTextAlign::Leading, TTextAlign::Center);
        left = cell.right();
    }
    return result;
}

// Gives each column the same share of ARect, whatever its texts measure. Unlike DrawPair, it hands
// over label and value separately, so a label without a value is still drawn.
void TCellDraw::DrawStretchGrid(ICellCanvas &ACanvas, const QRectF &ARect,
                                std::span<const CellDraw::TCellValue> AValues, int ACols, double AFontSize)
{
    if (ACols <= 0)
        return;
    const double lineHeight = TextHeight(ACanvas, QStringLiteral("H"), AFontSize);
    const double colWidth = ARect.width() / ACols;
    QRectF cell(ARect.left(), ARect.top(), colWidth, lineHeight);
    for (std::size_t i = 0; i < AValues.size(); ++i) {
        const int c = int(i % std::size_t(ACols));
        if (c > 0) {
            cell.translate(colWidth, 0);
        } else if (i > 0) {
            cell = QRectF(ARect.left(), cell.top() + lineHeight, colWidth, lineHeight);
            cell.setBottom(std::min(cell.bottom(), ARect.bottom()));
        }
        QRectF label = cell;
        label.setWidth(std::min(TextWidth(ACanvas, AValues[i].Text, AFontSize), cell.width()));
        label.translate(3, 0);
        QRectF value = cell;
        value.setLeft(label.right());
        value.setRight(std::min(cell.right(), ARect.right()));
        // The separator spans the full height of ARect, 1.5 right of the column, and is left out
        // after the last one. Three columns over 300 units give lines at 101.5 and 201.5; further
        // rows repeat them in place.
        if (c < ACols - 1)
            ACanvas.Line({value.right() + 1.5, ARect.top()}, {value.right() + 1.5, ARect.bottom()}, 0xFF000000, 1);
        DrawText(ACanvas, label, AValues[i].Text, AFontSize, AValues[i].TextColor, TTextAlign::Leading,
                 TTextAlign::Center);
        DrawText(ACanvas, value, AValues[i].Value, AFontSize, AValues[i].ValueColor, TTextAlign::Trailing,
                 TTextAlign::Center);
    }
}

// ---- Measuring ----

QRectF TCellDraw::MeasureText(const ICellCanvas &ACanvas, const QRectF &, const QString &AText, double AFontSize) const
{
    return QRectF(QPointF(0, 0), ACanvas.MeasureText(AText, AFontSize, false));
}

double TCellDraw::TextHeight(const ICellCanvas &ACanvas, const QString &AText, double AFontSize) const
{
    return ACanvas.MeasureText(AText, AFontSize, false).height();
}

double TCellDraw::TextWidth(const ICellCanvas &ACanvas, const QString &AText, double AFontSize) const
{
    // An empty text counts as zero without asking the canvas, so a missing label takes no room.
    return AText.isEmpty() ? 0 : ACanvas.MeasureText(AText, AFontSize, false).width();
}
