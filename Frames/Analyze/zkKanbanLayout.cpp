/*
 * Turns the kernel's parameters, clusters and ratios into plain layout data, and paints one Kanban
 * cell from such data. BuildKanbanLayout makes one lane per kernel parameter, in the same order,
 * so a column index here is also an index into AFin.Parameters(). BuildKanbanCellSpec takes that
 * index, a row and the lane's measures in its context and settles texts, colours and rectangles;
 * DrawKanbanCell then paints the result without asking the kernel. The cells of a lane share the
 * widths kept in the TCellDraw, which row 0 clears, so row 0 has to be drawn before the rest of
 * its lane. TObjectRef stores names in place of pointers and looks them up again on each resolve.
 */
#include "Frames/Analyze/zkKanbanLayout.h"

#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <array>
#include <cmath>

// ---- References by name ----

TObjectRef TObjectRef::OfParameter(const TParameter *AParameter)
{
    // A null parameter leaves the reference at None, which both resolvers answer with null.
    TObjectRef ref;
    if (AParameter) {
        ref.Kind = TKind::Parameter;
        ref.Parameter = AParameter->Name();
    }
    return ref;
}

TObjectRef TObjectRef::OfCluster(const TFinance &AFin, const TCluster *ACluster)
{
    TObjectRef ref;
    if (!ACluster)
        return ref;
    // A cluster without a parameter has no column name to be found by, so it is stored as All and
    // resolves to AFin.All().
    if (ACluster == AFin.All() || !ACluster->Parameter()) {
        ref.Kind = TKind::All;
        return ref;
    }
    ref.Kind = TKind::Cluster;
    ref.Parameter = ACluster->Parameter()->Name();
    ref.Cluster = ACluster->Name();
    return ref;
}

TParameter *TObjectRef::ResolveParameter(TFinance &AFin) const
{
    // A cluster reference also carries its column's name, so it resolves to that column here;
    // ResolveCluster relies on this.
    if (Kind != TKind::Parameter && Kind != TKind::Cluster)
        return nullptr;
    for (TParameter *p : AFin.Parameters())
        if (p->Name() == Parameter)
            return p;
    return nullptr;
}

TCluster *TObjectRef::ResolveCluster(TFinance &AFin) const
{
    if (Kind == TKind::All)
        return AFin.All();
    if (Kind != TKind::Cluster)
        return nullptr;
    TParameter *p = ResolveParameter(AFin);
    if (!p)
        return nullptr;
    // The order decides between clusters of one name: a visible one wins over "Others", and the
    // exact search comes last.
    for (TCluster *c : p->Clusters())
        if (c->Name() == Cluster)
            return c;
    if (p->Others() && p->Others()->Name() == Cluster)
        return p->Others();
    return p->FindClusterExact(Cluster);
}

// ---- Lanes ----

QString KanbanHeader(const TFinance &AFin, const TParameter *AParameter)
{
    if (AParameter && AParameter == AFin.ParameterTime())
        return GlobalStrings.Period + QStringLiteral(" - ") + AParameter->Name();
    return AParameter ? AParameter->Name() : QString();
}

QString KanbanName(const QString &AName)
{
    // QString::left returns the whole name when it is shorter than the limit.
    return AName.left(TKanbanLayout::MaxNameLength);
}

double KanbanNameWidth(const ICellCanvas &AMeasure, const QString &AName)
{
    // The total row's name is measured as the Total text in bold at 15 (14 + 1), other names in
    // normal weight at 14.
    const bool total = !AName.isEmpty() && AName == GlobalStrings.CurrentPeriod;
    const QString shown = total ? GlobalStrings.Total : AName;
    const double size = TKanbanCellSpec::FontSizeHover + (total ? 1 : 0);
    return AMeasure.MeasureText(shown, size, total).width() + TKanbanCellSpec::NameGap;
}

namespace {

// The lane's names measured by the advances of their characters, each character once:
// a lane may hold many thousands of clusters and is laid out at every refill. A cell
// also measures its own name when painted, so a shaped text narrower or wider than
// the sum still fits its box.
class TLaneNameWidths
{
public:
    // No text has a negative width, so -1 marks a character that has not been measured yet.
    explicit TLaneNameWidths(const ICellCanvas &AMeasure) : FMeasure(AMeasure) { FLatin1.fill(-1); }

    double Of(const QString &AName)
    {
        // The total row is drawn with another text and in bold, so the cached advances of normal
        // characters do not apply to it.
        if (!AName.isEmpty() && AName == GlobalStrings.CurrentPeriod)
            return KanbanNameWidth(FMeasure, AName);
        double width = 0;
        for (const QChar ch : AName)
            width += Advance(ch);
        return width + TKanbanCellSpec::NameGap;
    }

private:
    double Advance(QChar ACh)
    {
        const auto measure = [&] {
            return FMeasure.MeasureText(QString(ACh), TKanbanCellSpec::FontSizeHover, false).width();
        };
        // Codes below 256 index the array directly; the rest go through the hash.
        if (ACh.unicode() < FLatin1.size()) {
            double &known = FLatin1[ACh.unicode()];
            if (known < 0)
                known = measure();
            return known;
        }
        auto it = FOther.constFind(ACh);
        if (it == FOther.constEnd())
            it = FOther.insert(ACh, measure());
        return *it;
    }

    // Held by reference, so the canvas must outlive this object.
    const ICellCanvas &FMeasure;
    std::array<double, 256> FLatin1;
    QHash<QChar, double> FOther;
};

} // namespace

// Each lane takes two passes over its clusters: the first finds the longest name, the second needs
// that length to pad the cells. The width is settled in rising priority: the default, the
// parameter's own width when positive, then the remembered one.
TKanbanLayout BuildKanbanLayout(TFinance &AFin, bool AIsBars, const QHash<QString, double> &ARemembered,
                                bool AApplyColVisible, const ICellCanvas &AMeasure, const TCellDraw &ADraw)
{
    TKanbanLayout layout;
    layout.RowHeight = AIsBars ? TKanbanLayout::RowHeightBars : TKanbanLayout::RowHeightPlain;
    TLaneNameWidths nameWidths(AMeasure);
    int longest = 0;
    for (TParameter *p : AFin.Parameters()) {
        TKanbanColumn column;
        column.ParameterName = p->Name();
        column.Header = KanbanHeader(AFin, p);
        column.Width = TKanbanLayout::DefaultWidth;
        if (p->ColWidth() > 0)
            column.Width = p->ColWidth();
        const TClusterList &clusters = p->Clusters();
        int longestName = 0;
        for (TCluster *c : clusters) {
            // Lengths are compared after the cut to 29 characters, so they match the texts built
            // in the second pass.
            const int length = int(std::min<qsizetype>(c->Name().size(), TKanbanLayout::MaxNameLength));
            // The strict comparison measures the first of several equally long names. Longest
            // means most characters here, not widest, which is why NameWidth is gathered
            // separately below.
            if (length > longestName) {
                longestName = length;
                column.TagFloat = ADraw.TextWidth(AMeasure, KanbanName(c->Name()), 16);
            }
        }
        column.Cells.reserve(qsizetype(clusters.size()));
        for (TCluster *c : clusters) {
            QString text = KanbanName(c->Name());
            column.NameWidth = std::max(column.NameWidth, nameWidths.Of(text));
            // Pads each cell to longestName + 3 characters: with a longest name of 10, a name of 4
            // gets 9 blanks and ends at 13. NameWidth is taken before this, so the blanks do not
            // widen it.
            if (text.size() - 2 <= longestName)
                text += QString(longestName - text.size() + 3, QLatin1Char(' '));
            column.Cells.append(text);
        }
        // The key is the header and not the parameter name, so the time column is remembered with
        // its "Period - " prefix.
        if (const auto it = ARemembered.constFind(column.Header); it != ARemembered.constEnd())
            column.Width = *it;
        const bool total = p->PeriodClustersType() == TPeriodClustersType::Total;
        // The stored visibility is not applied to the period total lane; the next test alone
        // decides about that one.
        if (AApplyColVisible && !total)
            column.Visible = p->ColVisible();
        if (AFin.IsTimeUsed() && total)
            column.Visible = false;
        longest = std::max(longest, int(clusters.size()));
        layout.Columns.push_back(std::move(column));
    }
    // With no parameters at all this still gives one row.
    layout.RowCount = longest + 1;
    return layout;
}

TCluster *FirstClusterOf(TParameter *AParameter)
{
    if (!AParameter || AParameter->Clusters().empty())
        return nullptr;
    return AParameter->Clusters().front();
}

bool IsCanHideColumn(TFinance &AFin, int AColumnIndex)
{
    // An index outside the parameters gives false, so a caller may pass -1 for no column.
    if (AColumnIndex < 0 || AColumnIndex >= int(AFin.Parameters().size()))
        return false;
    const TParameter *p = AFin.Parameters()[std::size_t(AColumnIndex)];
    return p != AFin.ParameterTime() && p != AFin.ParameterMoney();
}

// ---- One cell ----

bool IsTrendInvalid(const TCluster *ACluster, const TRatio *ARatio)
{
    return ACluster && ARatio && ACluster->TrendInvalid() && ARatio->RatioPeriod() == TRatioPeriod::Trend;
}

namespace {

// The status's own colour wins unless it is 0 or 255; then the phase picks one, and an unknown
// phase gives white.
TAlphaColor StageColor(const TStatusInfo &AStatus)
{
    if (AStatus.Color != 0 && AStatus.Color != 255)
        return AStatus.Color;
    switch (AStatus.Phase) {
    case TCrmStatusPhase::Opened:
        return TKanbanCellSpec::Opened;
    case TCrmStatusPhase::Won:
        return TKanbanCellSpec::Won;
    case TCrmStatusPhase::Lost:
        return TKanbanCellSpec::Lost;
    case TCrmStatusPhase::Unknown:
        break;
    }
    return TKanbanCellSpec::White;
}

} // namespace

// Later steps override earlier ones: fills are painted in the order they are added, and the last
// assignment of NameColor_ stands. A column or row out of range returns a spec with Painted false,
// which is how the empty row at the end of each lane stays blank.
TKanbanCellSpec BuildKanbanCellSpec(TFinance &AFin, const TKanbanCellContext &AContext, const ICellCanvas &AMeasure)
{
    TKanbanCellSpec cell;
    if (AContext.Column < 0 || AContext.Column >= int(AFin.Parameters().size()))
        return cell;
    TParameter *p = AFin.Parameters()[std::size_t(AContext.Column)];
    if (AContext.Row < 0 || AContext.Row >= int(p->Clusters().size()))
        return cell;
    TCluster *c = p->Clusters()[std::size_t(AContext.Row)];
    cell.Painted = true;
    cell.Name = KanbanName(c->Name());
    // Grown by 3 on each side; the name box below starts from this rectangle and is moved back by
    // 3 horizontally.
    cell.Area = AContext.Bounds.adjusted(-3, -3, 3, 3);
    // Compares the full cluster name, not the one cut to 29 characters.
    const bool totalRow = c->Name() == GlobalStrings.CurrentPeriod;
    if (totalRow)
        cell.Fills.push_back(TKanbanCellSpec::TotalBack);

    const bool scoringCell =
        AContext.ScoringMode && AContext.ScoringRatio && AContext.Header != GlobalStrings.ClassString && !p->IsStages();
    // Stays NoValue when the cell is not scored, and the scoring bar below tests for that.
    double score = NoValue;
    if (scoringCell) {
        const QString text = c->CalculateRatio(AContext.ScoringRatio, score, false, true);
        cell.Values.emplace_back(QString(), text, TKanbanCellSpec::NameColor, TKanbanCellSpec::ValueColor);
    }
    // Recognises the time lane by the prefix that KanbanHeader puts before its name.
    if (AContext.Column == 0 && AContext.Header.startsWith(GlobalStrings.Period) && !AContext.ScoringMode) {
        cell.Fills.push_back(TKanbanCellSpec::TimeBack);
        cell.NameColor_ = TKanbanCellSpec::NameColor;
    }
    if (AContext.Focused || AContext.Selected) {
        cell.Fills.push_back(TKanbanCellSpec::SelectedBack);
        cell.NameColor_ = TKanbanCellSpec::White;
    }
    if (AContext.ParameterSelected)
        cell.Fills.push_back(TKanbanCellSpec::ParameterBack);
    bool stage = false;
    // Added after the selection fill, so a stage's colour is painted over it and the name colour
    // chosen for the selection is replaced too. The frame at the end makes up for this.
    if (p->IsStages() && AContext.Statuses) {
        if (const auto it = AContext.Statuses->find(c->Name()); it != AContext.Statuses->end() && it->second) {
            stage = true;
            const TAlphaColor color = StageColor(*it->second);
            cell.Bright = IsBrightColor(color);
            cell.NameColor_ = cell.Bright ? TKanbanCellSpec::DarkText : TKanbanCellSpec::NameColor;
            cell.Fills.push_back(color);
        }
    }

    // Before the first user ratio every shown ratio is taken, from it on only user ratios.
    bool userTaken = false;
    for (const std::unique_ptr<TRatio> &r : AFin.Ratios()) {
        // Ratios skipped here do not count as the first user ratio.
        if (!r->IsShowInControl(TRatioControl::rcFullPivot) || IsTrendInvalid(c, r.get()))
            continue;
        // With shown ratios A, user U, B and user V in this order, the cell holds A, U and V: B
        // comes after U and is no user ratio.
        if (userTaken && !r->IsUserRatio())
            continue;
        userTaken = userTaken || r->IsUserRatio();
        double value = 0;
        const QString text = c->CalculateRatio(r.get(), value, false, true);
        TAlphaColor color = cell.Bright ? TKanbanCellSpec::DarkText : TKanbanCellSpec::ValueColor;
        // The sign is read from the formatted text, and its colour replaces the dark text of a
        // bright stage.
        if (r->IsCanWithoutName() && !text.isEmpty()) {
            if (text.startsWith(QLatin1Char('+')))
                color = TKanbanCellSpec::Plus;
            else if (text.startsWith(QLatin1Char('-')))
                color = TKanbanCellSpec::Minus;
        }
        cell.Values.emplace_back(QString(), text, 0xFF000000, color);
    }

    const double nameWidth = AMeasure.MeasureText(cell.Name, 13, false).width();
    QRectF box(cell.Area.left(), cell.Area.top(), nameWidth + 4 + (totalRow ? 8 : 0) + 4, 20);
    box.translate(3, 0);
    // The lane's longest name replaces the cell's own width, so boxes in a lane line up. A
    // TagFloat of 100 gives 90 here; a NameWidth of 104 then raises the box to 104.
    if (AContext.TagFloat > 0)
        box.setWidth(std::round(AContext.TagFloat * 0.9));
    // The rules above measure the names in another size and weight than they are drawn
    // in: the box takes at least what the name (and every name of the lane) needs.
    box.setWidth(std::max({box.width(), AContext.NameWidth, KanbanNameWidth(AMeasure, cell.Name)}));
    // First cut to the lane's right edge, then held at 25 or more. In bounds 20 wide the box is
    // cut to 20 and set back to 25, passing the edge by 5; the order also keeps the width from
    // ending up negative.
    box.setRight(std::min(box.right(), AContext.Bounds.right()));
    box.setWidth(std::max(box.width(), 25.0));
    cell.NameBox = box;
    cell.FontSize = AContext.Hover ? TKanbanCellSpec::FontSizeHover : TKanbanCellSpec::FontSizeNormal;
    // Names and values stand on one baseline: the values' line is centred in the name
    // box, and a name in another font (the bold total) moves to the baseline they share.
    const double valueAscent = AMeasure.Ascent(cell.FontSize, false);
    const double valueLine = AMeasure.MeasureText(QStringLiteral("H"), cell.FontSize, false).height();
    // A centred line has its top half a line above the centre and its baseline one ascent below
    // that top. With centre 10, ascent 12 and line height 16 the baseline is 14.
    const double baseline = box.center().y() + valueAscent - valueLine / 2;
    const double nameSize = cell.FontSize + (totalRow ? 1 : 0);
    const double nameAscent = AMeasure.Ascent(nameSize, totalRow);
    const double nameLine = AMeasure.MeasureText(QStringLiteral("H"), nameSize, totalRow).height();
    cell.NameRect = box.translated(0, baseline - (box.center().y() + nameAscent - nameLine / 2));

    if (scoringCell && std::isfinite(score) && score != NoValue) {
        double overall = AFin.All()->CalculateRatioAsDouble(AContext.ScoringRatio) / 100;
        double s = score / 100;
        // Other than for shares, the overall value is placed at a quarter of the box and the score
        // scaled to it. An overall of 20 and a score of 30 give s = 0.3 * 0.25 / 0.2 = 0.375, so
        // in a box 100 wide the bar runs from 25 to 37.5. A zero overall is left unscaled, as it
        // would be the divisor.
        if (AContext.ScoringRatio->DividedBy() != TDivideByType::Share && overall != 0) {
            s = s * 0.25 / overall;
            overall = 0.25;
        }
        const double w = box.width();
        QRectF bar = box;
        if (overall > s) {
            cell.ScoringColor = TKanbanCellSpec::Lost;
            bar.setLeft(box.left() + w * s);
            bar.setRight(box.left() + w * overall);
        } else {
            cell.ScoringColor = TKanbanCellSpec::Won;
            bar.setLeft(box.left() + w * overall);
            bar.setRight(box.left() + w * s);
        }
        // Must follow the branches above, since it replaces their colour and bar: a score within a
        // tenth of the overall becomes a mark 2 wide. With an overall of 20, a score of 21 gives
        // 0.2625 against 0.25, a difference of 5 percent.
        if (overall != 0 && std::fabs(s - overall) / overall < 0.1) {
            cell.ScoringColor = TKanbanCellSpec::Near;
            bar.setLeft(box.left() + w * overall);
            bar.setWidth(2);
        }
        cell.HasScoringBar = true;
        cell.ScoringBar = bar;
    }

    // The width is held at zero because the box's minimum of 25 can carry it past the bounds.
    cell.ValuesRect = QRectF(box.right(), box.center().y() - valueLine / 2,
                             std::max(0.0, AContext.Bounds.right() - box.right()), valueLine);

    if (AContext.IsBars) {
        // The 16 units under the name box of 20 make up the 36 of RowHeightBars.
        cell.BarsRect = QRectF(QPointF(AContext.Bounds.left() - 4, box.bottom()),
                               QPointF(AContext.Bounds.right(), box.bottom() + 16));
        QString barText;
        double percent = NoValue;
        // Short-circuiting matters: CalcBar runs only with a selected cluster and a callback
        // present, and percent is judged after the call has filled it.
        if (AContext.SelectedCluster && AContext.CalcBar &&
            AContext.CalcBar(c, AContext.SelectedCluster, barText, percent) && std::isfinite(percent) &&
            percent != NoValue) {
            cell.HasBarsLine = true;
            cell.BarValue = percent;
            cell.BarBase = AContext.AllConv;
            cell.BarText = barText + QStringLiteral("  ") + FormatShortNumber(percent) + QLatin1Char('%');
            // The change is a difference of percentages passed as a fraction: 60 against an
            // AllConv of 50 gives 0.1. The colour then follows the glyph that the formatted text
            // starts with.
            cell.Arrow = FormatChangeArrow((percent - AContext.AllConv) / 100);
            cell.ArrowColor = cell.Arrow.startsWith(QStringLiteral("▲")) ? TKanbanCellSpec::Plus
                : cell.Arrow.startsWith(QStringLiteral("▼"))             ? TKanbanCellSpec::Minus
                                                                         : TKanbanCellSpec::BarTextColor;
        }
    }

    // A focused stage needs the frame because its own colour lies over the selection fill; other
    // focused cells show that fill and get a frame only when selected.
    if (AContext.Selected || (stage && AContext.Focused)) {
        cell.HasFrame = true;
        // White is left by the selection step, so a selected ordinary cell gets FrameColor. A
        // stage cell has had its name colour replaced and gets the Lost colour.
        cell.FrameColor_ =
            cell.NameColor_ == TKanbanCellSpec::White ? TKanbanCellSpec::FrameColor : TKanbanCellSpec::Lost;
    }
    return cell;
}

void DrawKanbanCell(TCellDraw &ADraw, ICellCanvas &ACanvas, const TKanbanCellSpec &ASpec, int ARow)
{
    // Done before the Painted test, so that a lane whose row 0 is empty also drops the widths of
    // the lane drawn before it.
    if (ARow == 0)
        ADraw.Widths().clear();
    if (!ASpec.Painted)
        return;
    // The order of calls is the stacking order: fills at the bottom, then the name, the scoring
    // bar, the values and the bars line, with the frame on top.
    for (TAlphaColor fill : ASpec.Fills)
        ACanvas.FillRect(ASpec.Area, fill, 0, 1);
    ADraw.DrawText(ACanvas, ASpec.NameRect, ASpec.Name, ASpec.FontSize, ASpec.NameColor_, TTextAlign::Leading,
                   TTextAlign::Center);
    if (ASpec.HasScoringBar)
        ACanvas.FillRect(ASpec.ScoringBar, ASpec.ScoringColor, 0, 0.5);
    if (!ASpec.Values.empty())
        ADraw.DrawAutoSizeGrid(ACanvas, ASpec.ValuesRect, ASpec.Values, int(ASpec.Values.size()), 15, ASpec.FontSize);
    if (ASpec.HasBarsLine) {
        ADraw.DrawProgressBar(ACanvas, ASpec.BarsRect, ASpec.BarValue, ASpec.BarBase, TKanbanCellSpec::TotalBack,
                              TKanbanCellSpec::BarLess, TKanbanCellSpec::Plus);
        ADraw.DrawText(ACanvas, ASpec.BarsRect.adjusted(10, 0, -42, 0), ASpec.BarText, 12,
                       TKanbanCellSpec::BarTextColor, TTextAlign::Leading, TTextAlign::Center);
        TTextStyle arrow;
        arrow.Size = 9;
        arrow.Color = ASpec.ArrowColor;
        ACanvas.Text(ASpec.BarsRect.translated(120, 0), ASpec.Arrow, arrow);
    }
    if (ASpec.HasFrame)
        ACanvas.FrameRect(ASpec.Area, ASpec.FrameColor_, 2, 3);
}

// ---- The "Others" panel ----

TOthersPlacement PlaceOthersPanel(TFinance &AFin, int AColumn, TParameter *ASelectedParameter,
                                  const std::function<QRect(int ARow)> &ACellRect, QPoint AScroll, int AVisibleHeight,
                                  int ARowHeight, int AHeaderOffset)
{
    // The default result is hidden with Row -1, and is returned for a bad column, the time column,
    // an empty lane, or a selected parameter that is a period or a stages column.
    TOthersPlacement placement;
    if (AColumn < 0 || AColumn >= int(AFin.Parameters().size()))
        return placement;
    TParameter *p = AFin.Parameters()[std::size_t(AColumn)];
    if (p == AFin.ParameterTime() || p->Clusters().empty())
        return placement;
    if (ASelectedParameter &&
        (ASelectedParameter->PeriodClustersType() != TPeriodClustersType::None || ASelectedParameter->IsStages()))
        return placement;
    placement.Row = int(p->Clusters().size()) - 1;
    const QRect r = ACellRect(placement.Row);
    // The last cell must be in view with one row's height free under it for the panel. With a
    // scroll of 100, a visible height of 300 and rows of 20, its top must be at least 100 and its
    // bottom at most 380.
    placement.Visible = r.top() >= AScroll.y() && AVisibleHeight - ARowHeight + AScroll.y() >= r.bottom();
    // Moves from content to parent coordinates: a cell bottom of 219 with a header offset of 28
    // and a scroll of 100 gives 147. The bounds are filled in even when the panel is not visible.
    placement.Bounds =
        QRect(r.left() - AScroll.x(), r.bottom() + AHeaderOffset - AScroll.y(), r.width() + 2, r.height());
    return placement;
}

// ---- The info panel ----

namespace {

bool IsDurationColumn(const TParameter *AParameter)
{
    return AParameter &&
        (AParameter->FieldType() == TFieldType::ftDuration || AParameter->FieldType() == TFieldType::ftDurationHms);
}

} // namespace

// A cluster takes precedence when both arguments are given. Keep stays true when both are null or
// the parameter has no property list; an existing but empty list gives Keep false with no rows.
TInfoRows BuildInfoRows(TFinance &AFin, TCluster *ACluster, TParameter *AParameter)
{
    TInfoRows out;
    if (ACluster) {
        out.Keep = false;
        QString title = ACluster->Name();
        if (ACluster->Parameter())
            title = ACluster->Parameter()->Name() + QStringLiteral(" > ") + title;
        out.Rows.push_back({title, QString()});
        for (const std::unique_ptr<TRatio> &r : AFin.Ratios()) {
            if (!r->IsShowInControl(TRatioControl::rcInfo))
                continue;
            // One evaluation gives both the text and the plain number.
            double number = 0;
            const QString text = ACluster->CalculateRatio(r.get(), number, false, true);
            // Texts with a percent sign or a closing bracket, and sums over duration columns, also
            // those of a nested ratio, keep their formatting because the bare number would lose
            // its meaning. The rest are written from the number.
            const bool formatted = text.contains(QLatin1Char('%')) || text.contains(QLatin1Char(')')) ||
                IsDurationColumn(r->UserSumParameter()) ||
                (r->SubFinRatio() && IsDurationColumn(r->SubFinRatio()->UserSumParameter()));
            out.Rows.push_back({r->Name(), formatted ? text : NumberText(number)});
        }
        return out;
    }
    if (AParameter) {
        std::vector<std::unique_ptr<TParamProperty>> *properties = AParameter->GetProperties();
        if (!properties)
            return out;
        out.Keep = false;
        for (const std::unique_ptr<TParamProperty> &property : *properties)
            out.Rows.push_back({property->Name, property->Value});
    }
    return out;
}
