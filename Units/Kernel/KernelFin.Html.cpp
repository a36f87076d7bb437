// Ratio tables as the views and reports show them: cell texts and grades, sorting,
// the trigger, the overall grade and the three HTML fragments. The markup is an
// output format that reports and mails embed, so it stays exactly as it is; names
// and value texts are user data and are escaped.

#include "Kernel/KernelFin.h"

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <algorithm>
#include <cmath>

namespace {

const QChar NoBreakSpace(0x00A0);
const QString ArrowUp = QStringLiteral("▲");
const QString ArrowDown = QStringLiteral("▼");

// Escaping has to come before any entity or tag is put into the text, since it would turn the
// ampersand of an entity into text.
QString Escaped(const QString &AText)
{
    return AText.toHtmlEscaped();
}

QString WithRoubleEntity(QString AText)
{
    return AText.replace(QStringLiteral("₽"), QStringLiteral("&#8381;"));
}

// The replacements of every cell text of the report table.
QString WithEntities(QString AText)
{
    // This works on text that is already escaped, and it removes the arrow characters, so
    // ArrowPosition has to be asked before it.
    AText.replace(QStringLiteral("₽"), QStringLiteral("&#8381;"));
    AText.replace(ArrowUp, QStringLiteral("&#9650;"));
    AText.replace(ArrowDown, QStringLiteral("&#9660;"));
    AText.replace(NoBreakSpace, QStringLiteral("&nbsp;"));
    return AText;
}

// The position of the change arrow, up first; -1 without one.
qsizetype ArrowPosition(const QString &AText)
{
    // An up arrow is preferred even when a down arrow stands earlier in the text.
    const qsizetype up = AText.indexOf(ArrowUp);
    return up >= 0 ? up : AText.indexOf(ArrowDown);
}

// The total is told by its name and not by its place, because sorting and the trigger can change
// which rows are shown where.
bool IsTotalRow(const TClusterRatios &ARow)
{
    return ARow.Cluster() && ARow.Cluster()->Name() == GlobalStrings.Total;
}

const TCellInfo *CellAt(const TClusterRatios &ARow, std::size_t AIndex)
{
    return AIndex < ARow.Values().size() ? ARow.Values()[AIndex].get() : nullptr;
}

// A change of exactly zero takes the colour of a rise. The semicolon belongs to the result, which
// callers put straight into a style attribute.
QString ChangeColour(const TCellInfo &ACell)
{
    return ACell.Change() < 0 ? QStringLiteral("#F65314;") : QStringLiteral("#2a726f;");
}

// The column's bar in pixels: 50 for the ratio's largest value; none without one.
bool BarLength(double AValue, const TRatio *ARatio, int &ALength)
{
    // Written as a negation so that a NaN maximum is refused too. On false ALength is left as it
    // was. With a maximum of 200 a value of 80 gives 20 pixels, and halves go to even, so 2.5
    // becomes 2.
    const double max = ARatio ? ARatio->Max() : 0;
    if (!(max > 0) || !std::isfinite(max) || !std::isfinite(AValue))
        return false;
    ALength = int(std::nearbyint(50 * AValue / max));
    return true;
}

QString GroupedWholeNumber(double AValue)
{
    // Separators are inserted from the right, which keeps the positions further left valid:
    // 1234567 becomes 1234 567 and then 1 234 567. A minus sign would be counted as a digit, but
    // AsSmartString passes only values from 100 up.
    QString digits = QString::number(RoundHalfEven(AValue, 0), 'f', 0);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, NoBreakSpace);
    return digits;
}

} // namespace

// ---- Cells ----------------------------------------------------------------------------------

TCellInfo *TCellInfo::AddAdditional(std::unique_ptr<TCellInfo> ACell)
{
    // The plain pointer is taken before the move empties ACell. FOwnedAdditional keeps the cell
    // alive and FRatiosAdditional lists it in the same order, so both must change together.
    TCellInfo *cell = ACell.get();
    FOwnedAdditional.push_back(std::move(ACell));
    FRatiosAdditional.push_back(cell);
    return cell;
}

// The result is a whole style attribute, so the tag it goes into must not have another one. Cells
// without a grade still get the border.
QString TCellInfo::HTMLStyle() const
{
    switch (FEvaluation) {
    case TEvaluation::Awful:
        return QStringLiteral(R"(style="color:#FFFFFF; background-color:#FF0000;border: 2px solid #000000;")");
    case TEvaluation::Bad:
        return QStringLiteral(R"(style="background-color:#ffcccb;border: 2px solid #000000;")");
    case TEvaluation::WorseUsual:
        return QStringLiteral(R"(style="color:#DD0000;border: 2px solid #000000;")");
    case TEvaluation::BetterUsual:
        return QStringLiteral(R"(style="color:#006400;border: 2px solid #000000;")");
    case TEvaluation::Good:
        return QStringLiteral(R"(style="background-color:#7CFC00;border: 2px solid #000000;")");
    case TEvaluation::Excellent:
        return QStringLiteral(R"(style="background-color:#32CD32;border: 2px solid #000000;")");
    default:
        return QStringLiteral(R"(style="border: 2px solid #000000;")");
    }
}

// The sign is an entity already and must be joined to the text after escaping, as the tables below
// do. Without a grade there is no sign.
QString TCellInfo::HTMLSign() const
{
    switch (FEvaluation) {
    case TEvaluation::Awful:
        return QStringLiteral("&#9660;");
    case TEvaluation::Bad:
        return QStringLiteral("&#5121;");
    case TEvaluation::WorseUsual:
        return QStringLiteral("&#8595;");
    case TEvaluation::BetterUsual:
        return QStringLiteral("&#8593;");
    case TEvaluation::Good:
        return QStringLiteral("&#5123;");
    case TEvaluation::Excellent:
        return QStringLiteral("&#9650;");
    default:
        return {};
    }
}

// A cell without a change yields no element at all. Without a grade the colour is left out, and
// the text takes the colour of its surroundings.
QString TCellInfo::ChangeAsHTML() const
{
    if (FChange == NoValue)
        return {};
    QString colour;
    switch (FEvaluation) {
    case TEvaluation::Awful:
    case TEvaluation::Bad:
    case TEvaluation::WorseUsual:
        colour = QStringLiteral("color: #F65314;");
        break;
    case TEvaluation::BetterUsual:
    case TEvaluation::Good:
    case TEvaluation::Excellent:
        colour = QStringLiteral("color: #66757F;");
        break;
    default:
        break;
    }
    return QStringLiteral(R"(<div style="font-size: 75%;)") + colour + QStringLiteral(R"(">)") +
        Escaped(FChangeAsString) + QStringLiteral("</div>");
}

// The cases are tried in order: no value, text or compound cells, texts that already carry a
// percent sign or a time unit, values left to the ratio's format, and last the grouped whole
// number.
QString TCellInfo::AsSmartString(bool ASymbol) const
{
    if (FAsDouble == NoValue)
        return {};
    // A cell with additional cells cannot be told by its single number, so it uses the full text
    // just as a text ratio does.
    if ((FRatio && FRatio->RatioType() == TRatioType::Text) || !FRatiosAdditional.empty())
        return AsString();
    const bool allocation = FRatio && FRatio->DividedBy() == TDivideByType::Allocation;
    // Allocation values are scaled to percent for the format, so 0.25 is formatted as 25.
    // FAsDouble itself stays unscaled, and the range check below uses it as it is.
    const QString t = FormatRatioValue(FRatio, allocation ? FAsDouble * 100 : FAsDouble, ASymbol);
    if (!FAsString.isEmpty() &&
        (FAsString.endsWith(QLatin1Char('%')) || FAsString.contains(GlobalStrings.Hours, Qt::CaseInsensitive) ||
         FAsString.contains(GlobalStrings.Seconds, Qt::CaseInsensitive)))
        return FAsString;
    // Only values from 100 to 99999999 that are neither percents nor durations go on to be
    // grouped, so 1234.5 is shown as 1 234. The grouped text has no symbol even when ASymbol is
    // set, which is why ToHTMLStyle2 adds one for the same range.
    if (!std::isfinite(FAsDouble) || FAsDouble < 100 || FAsDouble > 99999999 || t.isEmpty() ||
        t.endsWith(QLatin1Char('%')) || (FRatio && FRatio->IsDuration()))
        return t;
    return GroupedWholeNumber(FAsDouble);
}

QString TCellInfo::AsSmartChange() const
{
    const bool allocation = FRatio && FRatio->DividedBy() == TDivideByType::Allocation;
    QString text = FormatRatioValue(FRatio, allocation ? FAsDouble * 100 : FAsDouble, false);
    // The change goes behind the value in one text. ToHTMLStyle2 splits it again at the arrow, so
    // the value has to stay in front.
    if (FChange != NoValue && std::isfinite(FChange))
        text += FormatChangeArrow(FChange);
    return text;
}

// ---- Tables ---------------------------------------------------------------------------------

TEvaluation TPropertiesArr::Evaluation() const
{
    if (!FTotal || FTotal->Values().empty())
        return TEvaluation::None;
    double sum = 0;
    // Grades are averaged by the numbers of their enum values, so the order of TEvaluation is part
    // of the calculation.
    for (const std::unique_ptr<TCellInfo> &cell : FTotal->Values())
        sum += double(int(cell->Evaluation()));
    // The small deduction sends exact halves down: grades 3 and 4 average 3.5, become 3.49 and
    // give 3, where rounding to even alone would give 4.
    const double mean = sum / double(FTotal->Values().size()) - 0.01;
    // Halves to even, as the kernel rounds.
    const int grade = std::clamp(int(std::nearbyint(mean)), 0, 7);
    return TEvaluation(grade);
}

// Rebuilds the shown rows from the initial ones. FSegmentValues only points to rows that
// FSegmentValuesInitial owns, so it has to be rebuilt whenever that list is reordered or loses a
// row.
void TPropertiesArr::SetTrigger()
{
    FSegmentValues.clear();
    if (!FQRDTrigger || !FQRDTrigger->UseTrigger) {
        for (const std::unique_ptr<TClusterRatios> &row : FSegmentValuesInitial)
            FSegmentValues.push_back(row.get());
        return;
    }
    const std::size_t count = FSegmentValuesInitial.size();
    for (std::size_t i = 0; i < count; ++i) {
        TClusterRatios *row = FSegmentValuesInitial[i].get();
        const bool last = i + 1 == count;
        // The last initial row is treated as the total and measured against its own threshold,
        // whatever its name is.
        const double threshold = last ? FQRDTrigger->TotalValue : FQRDTrigger->SegmentValue;
        // Without a valid ratio column there is nothing to compare, and the rows collected so far
        // are all that is shown.
        if (FRatioIndex < 0 || std::size_t(FRatioIndex) >= row->Values().size())
            break;
        // Only the condition More can pass, and it is strict. With a segment threshold of 10, rows
        // of 5, 10 and 12 and a total of 27, the row of 12 and the total are shown.
        const bool passes = FQRDTrigger->Condition == TCondition::More &&
            row->Values()[std::size_t(FRatioIndex)]->AsDouble() > threshold;
        // The last row is shown even when it fails its threshold. SetTriggered tells whether it
        // passed.
        if (passes || last)
            FSegmentValues.push_back(row);
        if (last)
            row->SetTriggered(passes);
    }
}

void TPropertiesArr::Sort(const QString &ARatioName, int AIndex)
{
    if (FSegmentValues.empty())
        return;
    // An index other than -1 takes precedence over the name for choosing the column. A name that
    // selects no column leaves the order alone, unless it is NameSort.
    if (AIndex != -1)
        FRatioIndex = AIndex;
    else if (!SelectRatioColumn(*this, ARatioName) && ARatioName != QStringLiteral("NameSort"))
        return;
    // Sorting by the same column again flips the direction, and another column starts unreversed.
    // The old FSortIndex is needed for this, so it is overwritten only afterwards.
    FSortReverse = FSortIndex == FRatioIndex && !FSortReverse;
    FSortIndex = FRatioIndex;

    const int totalIndex = GetTotalIndex();
    std::unique_ptr<TClusterRatios> total;
    if (totalIndex >= 0 && std::size_t(totalIndex) < FSegmentValuesInitial.size()) {
        // The total is taken out so that it takes no part in the order, and is put back at the
        // same index. The entry emptied by the move is erased at once, because the comparison
        // below dereferences each row.
        total = std::move(FSegmentValuesInitial[std::size_t(totalIndex)]);
        FSegmentValuesInitial.erase(FSegmentValuesInitial.begin() + totalIndex);
    }
    // A stable sort keeps rows that compare equal in the order they had before.
    std::stable_sort(FSegmentValuesInitial.begin(), FSegmentValuesInitial.end(),
                     [&](const std::unique_ptr<TClusterRatios> &a, const std::unique_ptr<TClusterRatios> &b) {
                         return CompareTableRows(ARatioName, *this, *a, *b) < 0;
                     });
    if (total)
        FSegmentValuesInitial.insert(FSegmentValuesInitial.begin() + totalIndex, std::move(total));
    // The shown list still has the old order at this point, so it is built anew and the trigger is
    // applied with the chosen column.
    SetTrigger();
}

namespace {

const QString TableOpening =
    QStringLiteral(R"(<table style="font-family: arial, sans-serif; border-collapse: collapse; "> )");

// The opening directly followed by the first row, every further row on a line of its
// own, and the closing on the last line.
QString JoinTable(const QStringList &ARows)
{
    QString html = TableOpening;
    for (const QString &row : ARows)
        html += WithRoubleEntity(row) + QLatin1Char('\n');
    return html + QStringLiteral("</table>\n");
}

// The table's columns: its ratios without those made from user ratios.
std::vector<std::size_t> HtmlColumns(const TRatioList &ARatios)
{
    // Indices are kept instead of pointers, because the same index finds the ratio in the list and
    // its cell in a row. Null ratios are left out, so the callers use the ratios of these columns
    // unchecked.
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < ARatios.size(); ++i)
        if (ARatios[i] && !ARatios[i]->AutoFromUserRatio())
            columns.push_back(i);
    return columns;
}

QString RatioName(const TRatioList &ARatios, std::size_t AIndex)
{
    return Escaped(ARatios[AIndex]->Name());
}

QString TotalNameCell()
{
    return QStringLiteral(
               R"(<td style="font-weight: bold; text-align: right;padding: 1px;"> <span style="margin-right: 26px;">)") +
        Escaped(GlobalStrings.Total) + QStringLiteral("</span></td>");
}

QString ColumnName(const TParameter *AParameter)
{
    return AParameter ? Escaped(AParameter->Name()) : QString();
}

} // namespace

// Shows the total alone as two rows, the ratio names above and the large values with sign and
// change below. Without a total the result is an empty string, not an empty table.
QString TPropertiesArr::MainToHTML() const
{
    if (!FTotal)
        return {};
    const std::vector<std::size_t> columns = HtmlColumns(FRatios);
    QString header = QStringLiteral(R"(<tr  style=" text-align: left; vertical-align:bottom; color: #66757F; ">)");
    for (std::size_t i : columns)
        header += QStringLiteral(R"(<td  width="150" style=" padding: 1px;">)") + RatioName(FRatios, i) +
            QStringLiteral("</td>");
    header += QStringLiteral("</tr>");
    QString values = QStringLiteral(R"(<tr style="text-align: left;"> )");
    for (std::size_t i : columns) {
        const TCellInfo *cell = CellAt(*FTotal, i);
        if (!cell)
            continue;
        // Only the value text is escaped here. The sign is markup already, and ChangeAsHTML
        // escapes its own text.
        values += QStringLiteral(R"(<td style="padding: 1px; " > <div style="font-size: 200%;">)") + cell->HTMLSign() +
            Escaped(cell->AsString()) + QStringLiteral("</div>") + cell->ChangeAsHTML() + QStringLiteral("</td>");
    }
    values += QStringLiteral("</tr>");
    return JoinTable({header, values});
}

QString TPropertiesArr::ToHTMLStyle1() const
{
    const std::vector<std::size_t> columns = HtmlColumns(FRatios);
    QStringList rows;
    QString header =
        QStringLiteral(
            R"(<tr  style=" text-align: left; vertical-align:bottom; font-weight: bold; background-color: #dddddd; "> <td width="150" style="padding: 1px;">)") +
        ColumnName(FParameter) + QStringLiteral("</td>");
    for (std::size_t i : columns)
        header += QStringLiteral(R"(<td  width="100" style=" padding: 1px;">)") + RatioName(FRatios, i) +
            QStringLiteral("</td>");
    rows.append(header + QStringLiteral("</tr>"));
    // These are the shown rows, so the table follows the last sorting and trigger. Every second
    // one is shaded, counted by its place among the shown rows.
    for (std::size_t j = 0; j < FSegmentValues.size(); ++j) {
        const TClusterRatios &row = *FSegmentValues[j];
        QString line = j % 2 == 1 ? QStringLiteral(R"(<tr style="text-align: left;background-color: #dddddd;"> )")
                                  : QStringLiteral(R"(<tr style="text-align: left;"> )");
        if (IsTotalRow(row))
            line += TotalNameCell();
        else
            line += QStringLiteral(R"(<td style="padding: 1px;">)") +
                Escaped(row.Cluster() ? row.Cluster()->Name() : QString()) + QStringLiteral("</td>");
        for (std::size_t i : columns) {
            const TCellInfo *cell = CellAt(row, i);
            if (!cell)
                continue;
            line += QStringLiteral(R"(<td style="padding: 1px;" >)") + cell->HTMLSign() + Escaped(cell->AsString()) +
                cell->ChangeAsHTML() + QStringLiteral("</td>");
        }
        rows.append(line + QStringLiteral("</tr>"));
    }
    return JoinTable(rows);
}

// Builds the table with bars. Unless it is a cross table, two rows come first, the large totals
// and the ratio names. With compared periods each cell also carries its change, and its bar
// relates the current value to the base.
QString TPropertiesArr::ToHTMLStyle2() const
{
    const std::vector<std::size_t> columns = HtmlColumns(FRatios);
    const bool compared = Fin && Fin->IsComparePeriods();
    QStringList rows;

    if (!dynamic_cast<const TCrossArr *>(this)) {
        // The last shown row supplies the totals, in line with SetTrigger, which keeps the last
        // initial row. With no rows the total cells stay empty but are still written, so the
        // columns keep their places.
        const TClusterRatios *last = FSegmentValues.empty() ? nullptr : FSegmentValues.back();
        QString totals = QStringLiteral(
            R"(<tr style=" text-align: center; vertical-align:bottom; background-color: #dddddd; "> <td width="200" style="padding: 1px;"> </td>)");
        for (std::size_t i : columns) {
            const TCellInfo *cell = last ? CellAt(*last, i) : nullptr;
            QString u;
            if (cell) {
                const TRatio *ratio = FRatios[i];
                u = Escaped(cell->AsSmartString(true));
                const double v = cell->AsDouble();
                // This is the range in which AsSmartString gives a grouped number without a
                // symbol, so the two limits have to stay the same in both places.
                if (v >= 100 && v <= 99999999 && !u.endsWith(QLatin1Char('%')) && !ratio->IsDuration())
                    u += QLatin1Char(' ') + Escaped(ratio->UserSymbol());
                if (compared) {
                    QString change = Escaped(cell->AsSmartChange());
                    const qsizetype arrow = ArrowPosition(change);
                    // The value already stands above in large type, so only the part from the
                    // arrow on is kept.
                    if (arrow >= 0)
                        change = change.mid(arrow);
                    // A zero total shows no change, but its empty element is still written.
                    if (v == 0)
                        change.clear();
                    change.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
                    u += QStringLiteral(R"(<div style="line-height: 60%;font-size: 50%; color: )") +
                        ChangeColour(*cell) + QStringLiteral(R"(">)") + change + QStringLiteral("</div>");
                }
            }
            totals += QStringLiteral(R"(<td  width="150" style=" padding: 1px;">)") +
                QStringLiteral(R"(<div style="font-size: 150%; color: #2a726f; padding: 5px;">)") + WithEntities(u) +
                QStringLiteral("</div>") + QStringLiteral("</td>");
        }
        rows.append(totals + QStringLiteral("</tr>"));

        QString names =
            QStringLiteral(
                R"(<tr  style=" text-align: center; vertical-align:bottom; background-color: #dddddd; color: #707070; "> <td width="150" style="padding: 1px;">)") +
            ColumnName(FParameter) + QStringLiteral("</td>");
        for (std::size_t i : columns)
            names += QStringLiteral(R"(<td  style="padding: 1px;">)") + RatioName(FRatios, i) + QStringLiteral("</td>");
        rows.append(names + QStringLiteral("</tr>"));
    }

    for (std::size_t j = 0; j < FSegmentValues.size(); ++j) {
        const TClusterRatios &row = *FSegmentValues[j];
        // The colour is also used for the gap inside the bars below, which therefore looks like
        // the row's background.
        const QString rowColour = j % 2 == 1 ? QStringLiteral("#dddddd;") : QStringLiteral("#ffffff;");
        const bool total = IsTotalRow(row);
        QString line =
            QStringLiteral(R"(<tr style="text-align: right;background-color:)") + rowColour + QStringLiteral(R"("> )");
        if (total)
            line += TotalNameCell();
        else
            line += QStringLiteral(R"(<td style="padding: 1px;text-align: left;">)") +
                Escaped(row.Cluster() ? row.Cluster()->Name() : QString()) + QStringLiteral("</td>");
        for (std::size_t i : columns) {
            const TCellInfo *cell = CellAt(row, i);
            if (!cell)
                continue;
            const TRatio *ratio = FRatios[i];
            QString u;
            if (compared) {
                u = Escaped(cell->AsSmartChange());
                u.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
                // The position is looked up after the blanks were replaced, since each replacement
                // lengthens the text and moves the arrow.
                const qsizetype arrow = ArrowPosition(u);
                if (arrow >= 0)
                    u = u.left(arrow) + QStringLiteral(R"(<span style="font-size: 70%; color: )") +
                        ChangeColour(*cell) + QStringLiteral(R"(">)") +
                        (cell->AsDouble() == 0 ? QString() : u.mid(arrow)) + QStringLiteral("</span>");
            } else {
                u = Escaped(cell->AsSmartString(false));
            }
            // The arrow characters become entities only now, after the text has been split at
            // them. The span added above contains none of the replaced characters.
            u = WithEntities(u);

            QString bars;
            // L is the length for the current value and B for the base. Both are scaled by the
            // same maximum of the ratio, so their difference can be drawn directly.
            int L = 0, B = 0;
            // The total row gets no bar, and neither does a cell whose ratio has no positive
            // maximum.
            if (!total && BarLength(cell->AsDouble(), ratio, L)) {
                if (compared) {
                    if (!BarLength(cell->AsDoubleBase(), ratio, B))
                        B = 0;
                    // After a fall the current length is followed by the lost part in another
                    // colour: 30 now and 45 before give pieces of 30 and 15. After a rise of more
                    // than 3 pixels a 2 pixel gap marks the base: 20 before and 40 now give 19, 2
                    // and 19, again 40 in all. Smaller rises get one plain bar, as the last piece
                    // would be too short.
                    if (cell->Change() < 0)
                        bars =
                            QStringLiteral(R"( <div style="margin-top:3px;margin-left:3px; margin-left:3px; width:)") +
                            QString::number(L) +
                            QStringLiteral(
                                R"(px; height:12px; background-color:#8cb0ae; border-top-left-radius:3px; border-bottom-left-radius:3px; float:left;" ></div> )") +
                            QStringLiteral(R"( <div style="margin-top:3px; width:)") + QString::number(B - L) +
                            QStringLiteral(R"(px; height:12px; background-color:)") + QStringLiteral("#ed9379;") +
                            QStringLiteral(
                                R"(float:left; border-top-right-radius:3px; border-bottom-right-radius:3px;" ></div> )");
                    else if (B + 3 < L)
                        bars =
                            QStringLiteral(R"( <div style="margin-top:3px;margin-left:3px; width:)") +
                            QString::number(B - 1) +
                            QStringLiteral(
                                R"(px; height:12px; background-color:#8cb0ae; border-top-left-radius:3px; border-bottom-left-radius:3px; float:left;" ></div> )") +
                            QStringLiteral(
                                R"( <div style="margin-top:3px; width:2px; height:12px; background-color:)") +
                            rowColour + QStringLiteral(R"( float:left;" ></div> )") +
                            QStringLiteral(R"( <div style="margin-top:3px; width:)") + QString::number(L - B - 1) +
                            QStringLiteral(
                                R"(px; height:12px; background-color:#8cb0ae; border-top-right-radius:3px; border-bottom-right-radius:3px;float:left;" ></div> )");
                    else
                        bars =
                            QStringLiteral(R"( <div style="margin-top:3px;margin-left:3px;  width:)") +
                            QString::number(L) +
                            QStringLiteral(
                                R"(px; height:12px; background-color:#8cb0ae; border-radius:3px;float:left;" ></div> )");
                } else if (L != 0) {
                    // Without a comparison there is one plain bar, and a length rounded to zero
                    // draws none.
                    bars =
                        QStringLiteral(R"( <div style="margin-top:3px; width:)") + QString::number(L) +
                        QStringLiteral(
                            R"(px; height:12px; background-color:#8cb0ae; float:left; border-radius:3px;" ></div> )");
                }
            }
            // The bars float to the left, so they stand before the text, which the row's style
            // aligns to the right.
            line += QStringLiteral(R"(<td style="padding: 1px;" >)") + bars + u + QStringLiteral("</td>");
        }
        rows.append(line + QStringLiteral("</tr>"));
    }
    return JoinTable(rows);
}
