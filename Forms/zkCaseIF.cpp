#include "Forms/zkCaseIF.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QStringList>

#include <algorithm>

void TIfGrid::Clear(int ARows)
{
    FRows.assign(std::size_t(std::max(ARows, 0)), {});
}

QString TIfGrid::Cell(int ARow, int ACol) const
{
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount)
        return {};
    return FRows[std::size_t(ARow)][std::size_t(ACol)];
}

void TIfGrid::SetCell(int ARow, int ACol, const QString &AText)
{
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount)
        return;
    FRows[std::size_t(ARow)][std::size_t(ACol)] = AText;
}

QString TIfGrid::ColumnTitle(int ACol)
{
    static const char *const titles[ColumnCount] = {"From (included)", "To (not included)", "Value",
                                                    "Color / Evaluation"};
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(titles[ACol]) : QString();
}

bool EvaluationOfCell(const QString &AText, TEvaluation &AValue)
{
    bool ok = false;
    const int ordinal = AText.trimmed().toInt(&ok);
    if (!ok || ordinal < Ord(TEvaluation::None) || ordinal > Ord(TEvaluation::Excellent))
        return false;
    AValue = static_cast<TEvaluation>(ordinal);
    return true;
}

void CaseIFToGrid(const TQRDCaseIF &ACases, TIfGrid &AGrid, const TFormatSettings &AFormat)
{
    const int count = ACases.Count();
    // A long list keeps every condition, and a row under the last for the bound.
    AGrid.Clear(count > TIfGrid::DefaultRows ? count + 1 : TIfGrid::DefaultRows);
    if (count == 0) {
        AGrid.SetCell(0, cFrom, QStringLiteral("100"));
        AGrid.SetCell(1, cTo, QStringLiteral("100"));
        AGrid.SetCell(0, cColor, QString::number(Ord(TEvaluation::Good)));
        AGrid.SetCell(1, cColor, QString::number(Ord(TEvaluation::Bad)));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const TQRDif_ *item = ACases.Elements(i);
        if (item->ifValue != NoValue) {
            const QString text = FloatToStr(item->ifValue, AFormat);
            AGrid.SetCell(i, cFrom, text);
            AGrid.SetCell(i + 1, cTo, text);
        }
        if (item->thenValue != NoValue)
            AGrid.SetCell(i, cValue, FloatToStr(item->thenValue, AFormat));
        AGrid.SetCell(i, cColor, QString::number(Ord(item->Evaluation)));
    }
}

namespace {

class TGridReader
{
public:
    TGridReader(const TIfGrid &AGrid, const TFormatSettings &AFormat) : FGrid(AGrid), FFormat(AFormat) {}

    // An empty cell gives AEmpty.
    double Number(int ARow, int ACol, double AEmpty)
    {
        const QString text = FGrid.Cell(ARow, ACol).trimmed();
        double value = AEmpty;
        if (!text.isEmpty() && !TryStrToFloat(text, value, FFormat)) {
            Fail(ARow, ACol, text, GlobalStrings.IsNotValidNum);
            return AEmpty;
        }
        return value;
    }

    TEvaluation Evaluation(int ARow)
    {
        const QString text = FGrid.Cell(ARow, cColor).trimmed();
        TEvaluation value = TEvaluation::None;
        if (!text.isEmpty() && !EvaluationOfCell(text, value))
            Fail(ARow, cColor, text,
                 TzkSysUtils::TranslateText(QStringLiteral("is not an evaluation from %1 to %2."))
                     .arg(Ord(TEvaluation::None))
                     .arg(Ord(TEvaluation::Excellent)));
        return value;
    }

    QStringList Errors;

private:
    void Fail(int ARow, int ACol, const QString &AText, const QString &AReason)
    {
        Errors.append(QStringLiteral("%1 %2, \"%3\": '%4' %5")
                          .arg(TzkSysUtils::TranslateText(QStringLiteral("Row")))
                          .arg(ARow + 1)
                          .arg(TzkSysUtils::TranslateText(TIfGrid::ColumnTitle(ACol)), AText, AReason));
    }

    const TIfGrid &FGrid;
    const TFormatSettings &FFormat;
};

} // namespace

TIfGridReading ReadIfGrid(const TIfGrid &AGrid, const TFormatSettings &AFormat)
{
    TGridReader reader(AGrid, AFormat);
    struct TThreshold
    {
        int Row;
        TIfEntry Entry;
    };
    std::vector<TThreshold> thresholds;
    int lowestRow = -1;
    for (int row = 0; row < AGrid.RowCount(); ++row) {
        if (AGrid.Cell(row, cFrom).trimmed().isEmpty())
            continue;
        TIfEntry entry;
        entry.ifValue = reader.Number(row, cFrom, NoValue);
        entry.thenValue = reader.Number(row, cValue, NoValue);
        entry.Evaluation = reader.Evaluation(row);
        thresholds.push_back({row, entry});
        lowestRow = row;
    }
    std::stable_sort(thresholds.begin(), thresholds.end(),
                     [](const TThreshold &a, const TThreshold &b) { return a.Entry.ifValue > b.Entry.ifValue; });
    TIfGridReading reading;
    for (const TThreshold &t : thresholds)
        reading.Entries.push_back(t.Entry);
    // The values below every threshold take the row under the thresholds: under the
    // lowest row holding one, so rows typed out of order hand over no threshold's result.
    if (lowestRow >= 0 && lowestRow + 1 < AGrid.RowCount()) {
        const int row = lowestRow + 1;
        TIfEntry below;
        below.ifValue = NoValue;
        below.thenValue = reader.Number(row, cValue, NoValue);
        below.Evaluation = reader.Evaluation(row);
        reading.Entries.push_back(below);
    }
    reading.Error = reader.Errors.join(QLatin1Char('\n'));
    if (!reading.Error.isEmpty())
        reading.Entries.clear();
    return reading;
}

bool GridToCaseIF(const TIfGrid &AGrid, TQRDCaseIF &ACases, QString &AError, const TFormatSettings &AFormat)
{
    const TIfGridReading reading = ReadIfGrid(AGrid, AFormat);
    AError = reading.Error;
    if (!AError.isEmpty())
        return false;
    ACases.Clear();
    for (const TIfEntry &entry : reading.Entries) {
        TQRDif_ *item = ACases.Add();
        item->ifValue = entry.ifValue;
        item->thenValue = entry.thenValue;
        item->Evaluation = entry.Evaluation;
    }
    return true;
}

TIfColorCell IfColorCell(const QString &ACellText)
{
    TIfColorCell cell;
    const QString text = ACellText.trimmed();
    if (text.isEmpty())
        return cell;
    cell.Filled = true;
    TEvaluation evaluation = TEvaluation::None;
    if (EvaluationOfCell(text, evaluation)) {
        cell.Color = EvaluationColor(evaluation);
        cell.Text = EvaluationText(evaluation);
    } else {
        // Shown as it stands, so that the user sees what "OK" will refuse.
        cell.Text = text;
    }
    return cell;
}
