/*
 * Turns the analysed data into a grid of texts and into lists of drawing steps, without touching a
 * widget. FillRatiosTable fills and sorts the kernel's ratio table, BuildRatiosLayout reads that
 * table into titled rows, columns and cell texts, and RatiosCellOf leads from a grid position back
 * to the table cell. The layout is a snapshot, so it has to be built again after the table was
 * refilled or sorted. The painting half consists of builders that take a context struct and return
 * TPaintOps; DrawPaintOps replays these in list order, so a later step covers an earlier one.
 */
#include "Frames/Analyze/zkRatiosLayout.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QColor>

#include <algorithm>
#include <cmath>

// ---- The table ----

TParameter *RatiosDefaultParameter(TFinance &AFin)
{
    // The column found by name counts only if it is also among the analysed ones; otherwise the
    // first analysed column is taken, as if nothing had been found.
    if (TParameter *responsible = AFin.FindParameterFromInitial(GlobalStrings.Responsible))
        for (TParameter *p : AFin.Parameters())
            if (p == responsible)
                return p;
    return AFin.Parameters().empty() ? nullptr : AFin.Parameters().front();
}

void FillRatiosTable(TFinance &AFin, TParameter *AParameter, TPropertiesArr &ATable, bool AReload,
                     const QString &ASortName, std::optional<bool> AReverse)
{
    if (!AParameter)
        return;
    // Both values are read before the reload changes them: the direction is compared after the
    // sort, the cluster number is put back at the end.
    const bool reverseBefore = ATable.SortReverse();
    const int remembered = AParameter->ClustersNumCurrent();
    if (AReload) {
        // With 12 clusters and a setting of 20 the column shows 20 while the table is built; with
        // 30 clusters it shows 30, so none is cut off.
        AParameter->SetClustersNumCurrent(
            std::max(int(AParameter->Clusters().size()), AFin.Settings().ClustersNumberInTables));
        ATable.SetRatioIndex(-1);
        // The cells' values in one pass over the rows instead of one walk per cell.
        TRatioList shown;
        for (const std::unique_ptr<TRatio> &r : AFin.Ratios())
            if (r->IsShowInControl(TRatioControl::rcFastPivot))
                shown.push_back(r.get());
        // A local copy, so adding the all-rows cluster does not lengthen the column's own list.
        // Its values are needed too, for the total.
        TClusterList clusters = AParameter->Clusters();
        clusters.push_back(AFin.All());
        CalculateRatiosAtOnce(&AFin, clusters, shown, AFin.IsComparePeriods());
        AFin.GetRatiosTable(AParameter, &ATable);
    }
    if (!ASortName.isEmpty()) {
        ATable.Sort(ASortName, -1);
        // A new table forgets its order: a refill keeps the direction the user chose.
        const bool wanted = AReverse.value_or(reverseBefore);
        // Sorting again by the same column flips the direction. If the table was reversed before
        // and the first sort left it unreversed, this second call brings the reversed order back;
        // when both agree it is left out.
        if (AReload && ATable.SortReverse() != wanted)
            ATable.Sort(ASortName, -1);
    }
    if (AReload && ASortName.isEmpty())
        AParameter->SetClustersNumCurrent(remembered);
}

QString RatiosCellText(const TFinance &AFin, const TCellInfo *ACell, bool AClearValues)
{
    if (!ACell)
        return {};
    // Tested before the comparison, so plain numbers win even while periods are compared. A cell
    // without a value becomes an empty text, not the number that stands for NoValue.
    if (AClearValues)
        return ACell->AsDouble() == NoValue ? QString() : NumberText(ACell->AsDouble());
    if (AFin.IsComparePeriods())
        return ACell->AsDouble() == NoValue ? QString() : ACell->AsSmartChange();
    return ACell->AsSmartString(false);
}

namespace {

QString ClusterTitle(const TFinance &AFin, const TCluster *ACluster)
{
    // A missing cluster counts as the total, by the same test as IsTotal in ClusterLine; the two
    // have to stay alike, or a line titled Total would not be treated as one.
    if (!ACluster || ACluster == AFin.All())
        return GlobalStrings.Total;
    return ACluster->NameExt();
}

TRatiosLine ClusterLine(const TFinance &AFin, const TCluster *ACluster)
{
    TRatiosLine line;
    line.Title = ClusterTitle(AFin, ACluster);
    line.Cluster = TObjectRef::OfCluster(AFin, ACluster);
    line.IsTotal = !ACluster || ACluster == AFin.All();
    return line;
}

} // namespace

// Builds the cluster lines and the ratio lines once and only then decides which become rows and
// which columns. With 10 clusters and 3 ratios the normal layout has 10 rows of 3 cells, the
// transposed one 3 rows of 10.
TRatiosLayout BuildRatiosLayout(TFinance &AFin, TParameter *AParameter, const TPropertiesArr &ATable, bool ATransposed,
                                bool AClearValues)
{
    TRatiosLayout layout;
    layout.Transposed = ATransposed;
    layout.FixedHeader = AParameter ? AParameter->Name() : QString();
    const auto &rows = ATable.SegmentValues();
    const TRatioList &ratios = ATable.Ratios();
    std::vector<TRatiosLine> clusterLines;
    for (const TClusterRatios *row : rows)
        clusterLines.push_back(ClusterLine(AFin, row->Cluster()));
    std::vector<TRatiosLine> ratioLines;
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        TRatiosLine line;
        line.Title = ratios[i]->Name();
        line.RatioName = ratios[i]->Name();
        // The position in the table's ratio list, which is also the index of the value within a
        // table row. Cluster lines keep the default 0.
        line.Tag = int(i);
        line.Width = RatioColumnWidth(ratios[i]);
        ratioLines.push_back(line);
    }
    if (ATransposed) {
        layout.Rows = ratioLines;
        for (TRatiosLine &line : clusterLines)
            line.Width = TRatiosLayout::ColumnWidth;
        layout.Columns = clusterLines;
    } else {
        layout.Rows = clusterLines;
        layout.Columns = ratioLines;
    }
    // The cells are fetched through RatiosCellOf, which undoes the swap, so Cells[r][c] belongs to
    // Rows[r] and Columns[c] in both layouts. A position without a table cell adds an empty text,
    // so each row has as many texts as there are columns.
    for (int r = 0; r < int(layout.Rows.size()); ++r) {
        QStringList cells;
        for (int c = 0; c < int(layout.Columns.size()); ++c)
            cells << RatiosCellText(AFin, RatiosCellOf(ATable, ATransposed, r, c), AClearValues);
        layout.Cells.push_back(cells);
    }
    return layout;
}

TCellInfo *RatiosCellOf(const TPropertiesArr &ATable, bool ATransposed, int ARow, int ACol)
{
    // A table row is one cluster and holds one value per ratio, whichever way the grid lies. Grid
    // row 2, column 5 of the transposed layout is therefore value 2 of table row 5.
    const int tableRow = ATransposed ? ACol : ARow;
    const int value = ATransposed ? ARow : ACol;
    const auto &rows = ATable.SegmentValues();
    if (tableRow < 0 || tableRow >= int(rows.size()) || value < 0)
        return nullptr;
    const auto &values = rows[std::size_t(tableRow)]->Values();
    // The upper bound is checked against this row's own values, so a row with fewer values gives
    // null. The cell stays owned by the table; the pointer is good only until the table is
    // refilled.
    return value < int(values.size()) ? values[std::size_t(value)].get() : nullptr;
}

double RatioColumnWidth(const TRatio *ARatio)
{
    const double width = ARatio && ARatio->QRD ? ARatio->QRD->Width : 0;
    // Both 0 and NoValue mean that no width was stored, as does a ratio without a definition,
    // which arrives here as 0.
    return width == 0 || width == NoValue ? TRatiosLayout::ColumnWidth : width;
}

// False means that the definition was left as it was, either because there is none or because the
// width is the default one.
bool StoreRatioWidth(TRatio *ARatio, double AWidth)
{
    if (!ARatio || !ARatio->QRD || AWidth == TRatiosLayout::ColumnWidth)
        return false;
    ARatio->QRD->Width = AWidth;
    return true;
}

// AHeaders already has the new order, so the dragged column is found at AToIndex and its neighbour
// tells the place among the custom ratios. Dragging A of A, B, C, D from 0 to 2 gives the headers
// B, C, A, D; the neighbour is C, whose index among the custom ratios is 2, and that is the
// target. Dragging D from 3 to 1 gives A, D, B, C; the neighbour is B, and the target is 1.
bool MoveCustomRatio(TQRDCustomRatios &ARatios, const QStringList &AHeaders, int AFromIndex, int AToIndex)
{
    if (AToIndex < 0 || AToIndex >= AHeaders.size())
        return false;
    // The cast of a null pointer is null again, so an unknown name and an entry of another type
    // both end in the return below.
    auto *moved = dynamic_cast<TQRDRatio *>(ARatios.GetByName(AHeaders[AToIndex]));
    if (!moved)
        return false;
    int target = 0;
    if (AToIndex > 0) {
        // The neighbour is the column that was pushed aside: the left one after a move to the
        // right, the right one after a move to the left. Its index is read before the move, while
        // it still holds the place the dragged ratio is to take.
        const int neighbour = AToIndex > AFromIndex ? AToIndex - 1 : AToIndex + 1;
        const TxmlBase *next =
            neighbour >= 0 && neighbour < AHeaders.size() ? ARatios.GetByName(AHeaders[neighbour]) : nullptr;
        // A neighbour that is no custom ratio has no place to take over, so the dragged one goes
        // to the end of the list.
        target = next ? ARatios.IndexOf(next) : ARatios.Count() - 1;
    }
    ARatios.Move(ARatios.IndexOf(moved), target);
    return true;
}

TCluster *TotalSelectionCluster(TFinance &AFin, TParameter *AParameter)
{
    if (TParameter *time = AFin.ParameterTime(); time && !time->Clusters().empty())
        return time->Clusters().front();
    return AParameter ? AParameter->FindCluster(GlobalStrings.Total) : nullptr;
}

// ---- Painting ----

namespace {

TPaintOp Fill(const QRectF &ARect, TAlphaColor AColor, double ARadius = 0, double AOpacity = 1)
{
    TPaintOp op;
    op.Kind = TPaintOp::TKind::Fill;
    op.Rect = ARect;
    op.Color = AColor;
    op.Radius = ARadius;
    op.Opacity = AOpacity;
    return op;
}

TPaintOp Text(const QRectF &ARect, const QString &AText, double ASize, TAlphaColor AColor, bool ABold,
              TTextAlign AHAlign, TTextAlign AVAlign)
{
    TPaintOp op;
    op.Kind = TPaintOp::TKind::Text;
    op.Rect = ARect;
    op.Text = AText;
    op.Color = AColor;
    op.Style.Size = ASize;
    // DrawPaintOps hands only the style on for a text, so the colour has to be set here as well as
    // in op.Color.
    op.Style.Color = AColor;
    op.Style.Bold = ABold;
    op.Style.HAlign = AHAlign;
    op.Style.VAlign = AVAlign;
    return op;
}

// Wrapped lines in ABox, centred horizontally, at the top or centred vertically.
void WrappedText(TPaintOps &AOps, const ICellCanvas &AMeasure, const QRectF &ABox, const QString &AText, double ASize,
                 TAlphaColor AColor, bool ABold, bool AVCenter)
{
    const QStringList lines = WrapText(AMeasure, AText, ASize, ABox.width());
    // Each line gets the height of a capital H, so the spacing does not depend on the letters in a
    // line.
    const double lineHeight = AMeasure.MeasureText(QStringLiteral("H"), ASize, ABold).height();
    double top = ABox.top();
    // One line of height 16 in a box of 28 starts 6 below its top. Three such lines give (28 - 48)
    // / 2 = -10, so the block starts above the box and sticks out equally at both ends.
    if (AVCenter)
        top += (ABox.height() - lineHeight * lines.size()) / 2;
    for (const QString &line : lines) {
        AOps.push_back(Text(QRectF(ABox.left(), top, ABox.width(), lineHeight), line, ASize, AColor, ABold,
                            TTextAlign::Center, TTextAlign::Center));
        top += lineHeight;
    }
}

bool HasCaseIF(const TRatio *ARatio)
{
    return ARatio && ARatio->QRD && ARatio->QRD->CaseIF() && !ARatio->QRD->CaseIF()->IsEmpty();
}

bool SumsDuration(const TRatio *ARatio)
{
    const TParameter *sum = ARatio ? ARatio->SumParameter() : nullptr;
    return sum && (sum->FieldType() == TFieldType::ftDuration || sum->FieldType() == TFieldType::ftDurationHms);
}

// The arrow that starts the change part of a text: the first "▲", else the first "▼".
qsizetype ArrowAt(const QString &AText)
{
    const qsizetype up = AText.indexOf(QStringLiteral("▲"));
    return up >= 0 ? up : AText.indexOf(QStringLiteral("▼"));
}

} // namespace

TAlphaColor RatiosRowColor(int ARow)
{
    return ARow % 2 == 1 ? RatiosColors::RowOdd : RatiosColors::RowEven;
}

// Starts at the left edge of the cell and leaves room at the right for the text, counted as 7 per
// character once the text is long. In a cell 175 wide, 6 characters leave 175 - 54 = 121 and 9
// characters 175 - 63 = 112; when comparing, up to 16 characters leave 75 and 17 leave 56.
QRectF CellBarRect(const QRectF &ABounds, const QString &AText, bool AComparing)
{
    const double width = ABounds.width();
    const qsizetype length = AText.size();
    double bar = 0;
    if (!AComparing)
        bar = length >= 9 ? width - 7 * double(length) : width - 54;
    else
        bar = length >= 17 ? width - 7 * double(length) : width - 100;
    QRectF rect = ABounds;
    // A long text in a narrow cell would give a negative width: 30 characters in 175 come to -35.
    // The bar area is then empty and no bar gets past the width checks of the cell painting.
    rect.setWidth(std::max(0.0, bar));
    return rect;
}

// The percent sign counts only outside a comparison and not for a value of exactly 1; an average
// ratio counts in both cases. The cell painting uses this to decide whether a total may have a bar
// and which scale it gets.
bool IsPercentOrAverageCell(const TRatioCellContext &AContext)
{
    const double value = AContext.Cell ? AContext.Cell->AsDouble() : NoValue;
    if (AContext.Text.endsWith(QLatin1Char('%')) && value != 1 && !AContext.Comparing)
        return true;
    return AContext.Ratio && AContext.Ratio->RatioType() == TRatioType::Average;
}

// Paints the background first, then the bars, then the text. The text is worked out before the
// bars but kept in its own list, which is appended at the end so that no bar hides it. Totals,
// compared cells and ratios with a condition use the grey or evaluation colours; the rest use the
// value colour.
TPaintOps BuildRatioCellSpec(const TRatioCellContext &AContext)
{
    TPaintOps ops;
    const TCellInfo *cell = AContext.Cell;
    const TRatio *ratio = AContext.Ratio;
    const bool textMode = AContext.IsTotal || AContext.Comparing || HasCaseIF(ratio);
    const double radius = textMode ? 2 : 5;
    const TAlphaColor rowBack = RatiosRowColor(AContext.Row);
    TAlphaColor back = rowBack;
    if (AContext.Selected)
        back = RatiosColors::SelectedRow;
    // Comes after the selection, so the focused cell stands out within a selected row.
    if (AContext.Focused)
        back = RatiosColors::FocusedCell;
    // The background reaches 3 beyond the bounds on each side, while bars and text stay inside
    // them.
    ops.push_back(Fill(AContext.Bounds.adjusted(-3, -3, 3, 3), back));

    // The text goes over the bars.
    TPaintOps texts;
    if (textMode) {
        TAlphaColor color = RatiosColors::Text;
        if (AContext.RatiosGrid && HasCaseIF(ratio) && cell && cell->Evaluation() != TEvaluation::None)
            color = EvaluationColor(cell->Evaluation());
        // A total keeps the plain text colour even if its cell carries an evaluation.
        if (AContext.IsTotal)
            color = RatiosColors::Text;
        const bool bold = AContext.IsTotal;
        const qsizetype arrow = AContext.Comparing ? ArrowAt(AContext.Text) : -1;
        if (AContext.Comparing) {
            // The text is split at the arrow: "120 ▲5%" gives "120 " and "▲5%". In a cell from 0
            // to 175 the value ends at 127 and the change takes 129 to 173, so the values of a
            // column line up whatever the length of the change. Without an arrow the whole text
            // stands in the value's place.
            const QString value = arrow >= 0 ? AContext.Text.left(arrow) : AContext.Text;
            texts.push_back(Text(AContext.Bounds.adjusted(0, 0, -48, 0), value, AContext.FontSize, color, bold,
                                 TTextAlign::Trailing, TTextAlign::Center));
            if (arrow >= 0) {
                const QString change = AContext.Text.mid(arrow);
                const QRectF box(AContext.Bounds.right() - 48 + 2, AContext.Bounds.top(), 44, AContext.Bounds.height());
                // The part starts with one of the two arrows, because ArrowAt finds nothing else;
                // what is not a rise is a fall.
                const TAlphaColor changeColor =
                    change.startsWith(QStringLiteral("▲")) ? RatiosColors::Rise : RatiosColors::Fall;
                texts.push_back(Text(box, change, AContext.FontSize - 2, changeColor, bold, TTextAlign::Leading,
                                     TTextAlign::Center));
            }
        } else {
            texts.push_back(Text(AContext.Bounds.adjusted(0, 0, -4, 0), AContext.Text, AContext.FontSize, color, bold,
                                 TTextAlign::Trailing, TTextAlign::Center));
        }
    } else {
        texts.push_back(Text(AContext.Bounds.adjusted(0, 0, -4, 0), AContext.Text, AContext.FontSize,
                             RatiosColors::Values, false, TTextAlign::Trailing, TTextAlign::Center));
    }

    const bool crossCorner = !AContext.RatiosGrid && AContext.Column == 1 && AContext.Row == 0;
    const bool hideBars = ratio && ratio->QRD && ratio->QRD->HideBars;
    const double value = cell ? cell->AsDouble() : NoValue;
    // NoValue and infinite or undefined numbers are kept out here, since a bar width worked out
    // from them would make no sense.
    if (cell && ratio && !crossCorner && !hideBars && value != NoValue && std::isfinite(value)) {
        double scale = ratio->Max();
        double opacity = 0.5;
        // Inner cells of the cross table are measured against the largest inner value, not the
        // ratio's overall maximum, and painted fainter than its first value column and total row.
        if (!AContext.RatiosGrid && AContext.Column > 1 && AContext.Row > 0) {
            scale = ratio->MaxInClusters();
            opacity = 0.25;
        }
        const double base = cell->AsDoubleBase();
        const bool hasBase = base != NoValue && std::isfinite(base);
        // A total is measured against itself and its base, not against the column's maximum. With
        // a value of 80 and a base of 100 the scale is 100, so the longer of the two bars fills
        // the area.
        if (AContext.RatiosGrid && AContext.IsTotal && !IsPercentOrAverageCell(AContext))
            scale = hasBase ? std::max(value, base) : value;
        // A scale of 0 (or none) gives no bar rather than a division by it.
        if (scale != NoValue && std::isfinite(scale) && scale > 0) {
            const QRectF area = CellBarRect(AContext.Bounds, AContext.Text, AContext.Comparing);
            if (!AContext.Comparing) {
                QRectF bar = area;
                const bool negative = value < 0;
                // The length comes from the amount without its sign, and the colour alone tells a
                // negative value. With an area of 121 and a scale of 200, both 50 and -50 give a
                // bar of 30.25 from the left edge.
                bar.setWidth(std::fabs(area.width() * value / scale));
                // In the Ratios grid a total gets a bar only if it is a percentage or an average;
                // any other total was scaled by itself above and would fill the area without
                // saying anything.
                const bool shown = !AContext.RatiosGrid || !AContext.IsTotal || IsPercentOrAverageCell(AContext);
                if (bar.width() >= 2 && shown)
                    ops.push_back(Fill(bar, negative ? RatiosColors::BarNegative : RatiosColors::BarPositive, radius,
                                       AContext.RatiosGrid ? 0.5 : opacity));
            } else if (ratio->RatioPeriod() == TRatioPeriod::Current && hasBase) {
                const double full = area.width();
                const double baseWidth = full * base / scale;
                // The percent test is written out again because IsPercentOrAverageCell ignores the
                // sign while comparing.
                const bool allowed = !AContext.IsTotal || !AContext.RatiosGrid || SumsDuration(ratio) ||
                    (AContext.Text.endsWith(QLatin1Char('%')) && value != 1) ||
                    ratio->RatioType() == TRatioType::Average;
                // Without a visible base bar the current one is left out too, as there would be
                // nothing to compare it with. A negative base ends here as well.
                if (baseWidth >= 2 && allowed) {
                    QRectF baseBar = area;
                    baseBar.setWidth(baseWidth);
                    ops.push_back(Fill(baseBar, RatiosColors::BarNegative, radius, 1));
                    // The current bar is laid over the base bar. With an area of 75, a scale and
                    // base of 100 and a value of 60, the base is 75 wide and the current bar 45,
                    // so 30 of the base colour stays visible as the shortfall. A current width of
                    // 1 or less leaves the base bar alone.
                    const double current = full * value / scale;
                    if (current > 1) {
                        QRectF bar = area;
                        bar.setWidth(current);
                        ops.push_back(Fill(bar, RatiosColors::BarPositive, radius, 1));
                    }
                    // The base level stays visible inside a longer current bar.
                    if (current > baseWidth + 3)
                        ops.push_back(
                            Fill(QRectF(std::round(area.left() + baseWidth - 1), area.top(), 2, area.height()), rowBack,
                                 0, 1));
                }
            }
        }
    }
    ops.insert(ops.end(), texts.begin(), texts.end());
    return ops;
}

std::optional<TAlphaColor> RatioColor(const TRatio *ARatio)
{
    if (!ARatio || !ARatio->QRD)
        return std::nullopt;
    return ColorOfText(ARatio->QRD->Color);
}

std::optional<TAlphaColor> ColorOfText(const QString &AText)
{
    QString text = AText.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Brings the stored forms to what Qt reads: "claRed" becomes "Red" and "$FFFF0000" or
    // "xFFFF0000" becomes "#FFFF0000", with alpha first. No colour name known to Qt starts with
    // "cla" or "x", so cutting these prefixes cannot damage a plain name.
    if (text.startsWith(QLatin1String("cla"), Qt::CaseInsensitive))
        text = text.mid(3);
    else if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('x'), Qt::CaseInsensitive))
        text = QLatin1Char('#') + text.mid(1);
    // An invalid QColor still returns an rgba value, so without this check an unknown text would
    // turn into a colour instead of none.
    if (!QColor::isValidColorName(text))
        return std::nullopt;
    return TAlphaColor(QColor::fromString(text).rgba());
}

// The symbol is added only from 100 to 99999999 and only if the text has no unit of its own: 99
// stays bare and 1500 gets it, while percentages, durations and texts with hours or seconds are
// left alone. A symbol made of spaces counts as none.
QString HeaderTotalText(const TCellInfo *ATotal, const TRatio *ARatio)
{
    if (!ATotal)
        return {};
    QString text = ATotal->AsSmartString(true);
    const double value = ATotal->AsDouble();
    const bool inRange = value >= 100 && value <= 99999999;
    if (inRange && !text.endsWith(QLatin1Char('%')) && !(ARatio && ARatio->IsDuration()) &&
        !text.contains(GlobalStrings.Hours, Qt::CaseInsensitive) &&
        !text.contains(GlobalStrings.Seconds, Qt::CaseInsensitive)) {
        const QString symbol = ARatio ? ARatio->UserSymbol() : QString();
        if (!symbol.trimmed().isEmpty())
            text += QLatin1Char(' ') + symbol;
    }
    return text;
}

QString HeaderNameText(const ICellCanvas &AMeasure, const TRatioHeaderContext &AContext)
{
    QString name = AContext.Header;
    // Added before measuring, so the marker counts towards the width and a sorted column may be
    // cut earlier than an unsorted one.
    if (AContext.Sorted)
        name = (AContext.Reverse ? QStringLiteral("▲ ") : QStringLiteral("▼ ")) + name;
    const double box = AContext.Bounds.width();
    const double width = AMeasure.MeasureText(name, 12, false).width();
    const double m = AMeasure.MeasureText(QStringLiteral("m"), 12, false).width();
    // With a box of 175 and an "m" 10 wide, a name wider than 315 is cut to 40 characters plus
    // "..". The checks for 0 leave the name whole when nothing can be measured and keep the
    // division from failing.
    if (box > 0 && m > 0 && width > 1.8 * box)
        name = name.left(qsizetype(std::lround(box * 2.3 / m))) + QStringLiteral("..");
    return name;
}

// Adds the background, the total, the change and the name in this order, the last two placed from
// the bottom edge up. In bounds 76 high the change starts at 32 and the name has the band from 46
// to 74. Without a ratio colour no background is added, and the light text colours are used.
TPaintOps BuildRatioHeaderSpec(const TRatioHeaderContext &AContext, const ICellCanvas &AMeasure)
{
    TPaintOps ops;
    const QRectF &bounds = AContext.Bounds;
    bool bright = false;
    if (const std::optional<TAlphaColor> color = RatioColor(AContext.Ratio)) {
        ops.push_back(Fill(bounds, *color));
        bright = IsBrightColor(*color);
    }
    if (AContext.Total && !(AContext.Ratio && AContext.Ratio->RatioType() == TRatioType::Text))
        ops.push_back(Text(bounds.adjusted(0, 0, 0, -20), HeaderTotalText(AContext.Total, AContext.Ratio), 26,
                           bright ? RatiosColors::DarkText : RatiosColors::HeaderTotal, false, TTextAlign::Center,
                           TTextAlign::Leading));
    if (AContext.Comparing && AContext.Total) {
        const QString text = AContext.Total->AsSmartChange();
        const qsizetype arrow = ArrowAt(text);
        const double change = AContext.Total->Change();
        if (arrow >= 0) {
            // The colour follows the sign of the change and not the arrow in the text, so a change
            // of 0 stays neutral. On a bright background the second pair of colours is used.
            TAlphaColor color = RatiosColors::Text;
            if (change > 0)
                color = bright ? RatiosColors::RiseBright : RatiosColors::Rise;
            else if (change < 0)
                color = bright ? RatiosColors::FallBright : RatiosColors::Fall;
            WrappedText(ops, AMeasure, QRectF(bounds.left(), bounds.bottom() - 44, bounds.width(), 28), text.mid(arrow),
                        12, color, false, false);
        }
    }
    WrappedText(ops, AMeasure, QRectF(bounds.left(), bounds.bottom() - 30, bounds.width(), 28),
                HeaderNameText(AMeasure, AContext), 12, bright ? RatiosColors::DarkText : RatiosColors::Text, false,
                true);
    return ops;
}

// Three looks, tried in this order: the total row, a stage in its own colour, and the ordinary
// row. Only the last one shows the selection, since the first two return before it is looked at.
TPaintOps BuildRatioFixedSpec(const TRatioFixedContext &AContext)
{
    TPaintOps ops;
    const QRectF area = AContext.Bounds.adjusted(-3, -3, 3, 3);
    if (AContext.IsTotal) {
        ops.push_back(Fill(area, RatiosRowColor(AContext.Row)));
        ops.push_back(Text(AContext.Bounds.adjusted(0, 0, -6, 0), AContext.Text, AContext.FontSize, RatiosColors::Fixed,
                           true, TTextAlign::Trailing, TTextAlign::Center));
        return ops;
    }
    if (AContext.Parameter && AContext.Parameter->IsStages() && AContext.Statuses && AContext.Cluster) {
        const auto it = AContext.Statuses->find(AContext.Cluster->Name());
        // A status without an entry, or with colour 0 or 255, counts as having no colour of its
        // own, and the row is painted like an ordinary one.
        if (it != AContext.Statuses->end() && it->second && it->second->Color != 0 && it->second->Color != 255) {
            const TAlphaColor color = it->second->Color;
            ops.push_back(Fill(area, color));
            ops.push_back(Text(AContext.Bounds.adjusted(6, 0, -6, 0), AContext.Text, AContext.FontSize,
                               IsBrightColor(color) ? RatiosColors::DarkText : RatiosColors::StageText, false,
                               TTextAlign::Leading, TTextAlign::Center));
            return ops;
        }
    }
    ops.push_back(Fill(area, AContext.Selected ? RatiosColors::SelectedRow : RatiosRowColor(AContext.Row)));
    ops.push_back(Text(AContext.Bounds.adjusted(6, 0, -2, 0), AContext.Text, AContext.FontSize, RatiosColors::Fixed,
                       false, TTextAlign::Leading, TTextAlign::Center));
    return ops;
}

// Fills each line with as many words as fit. A single word wider than AWidth is not broken but
// gets a line of its own. Repeated spaces shrink to one, and an empty text gives no lines, so the
// caller then paints nothing.
QStringList WrapText(const ICellCanvas &AMeasure, const QString &AText, double ASize, double AWidth)
{
    QStringList lines;
    QString line;
    const auto width = [&](const QString &AText) { return AMeasure.MeasureText(AText, ASize, false).width(); };
    for (const QString &word : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || width(candidate) <= AWidth) {
            line = candidate;
            continue;
        }
        lines << line;
        line = word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

void DrawPaintOps(ICellCanvas &ACanvas, const TPaintOps &AOps)
{
    for (const TPaintOp &op : AOps) {
        if (op.Kind == TPaintOp::TKind::Fill)
            ACanvas.FillRect(op.Rect, op.Color, op.Radius, op.Opacity);
        else
            ACanvas.Text(op.Rect, op.Text, op.Style);
    }
}

void TCellDraw::DrawCellInfo(ICellCanvas &ACanvas, const TRatioCellContext &AContext)
{
    DrawPaintOps(ACanvas, BuildRatioCellSpec(AContext));
}
