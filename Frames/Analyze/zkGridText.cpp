/*
 * Turns grids into separated text or sheet cells for export. Each value has the separator replaced
 * by a blank before it is joined, so a field cannot be split by its own content. StringGridText
 * reads Qt models, while DataGridText and DataGridCells read the kernel's filtered rows through
 * the same two field helpers and so agree on the content. SeparatedTextCells goes the other way
 * and cuts joined text into cells.
 */
#include "Frames/Analyze/zkGridText.h"

#include "Foundation/Runtime/zkFunctions.h"
#include "Kernel/KernelFin.h"

#include <QAbstractItemModel>

namespace {

constexpr QChar CheckMark(0x2714);
constexpr QChar BallotBox(0x2610);

QString Replaced(QString AText, QChar ASeparator)
{
    return AText.replace(ASeparator, QLatin1Char(' '));
}

} // namespace

QString TrimControls(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    // Code 32 is the blank, so tabs, line breaks and other control characters below it go too.
    // Text made only of these ends with first equal to last and comes back empty.
    while (first < last && AText[first].unicode() <= 32)
        ++first;
    while (last > first && AText[last - 1].unicode() <= 32)
        --last;
    return AText.mid(first, last - first);
}

QString CheckGlyphText(const QString &AText)
{
    // Only a cell that is exactly one glyph is translated; a check mark within longer text stays
    // as it is.
    if (AText.size() == 1 && AText[0] == CheckMark)
        return QStringLiteral("1");
    if (AText.size() == 1 && AText[0] == BallotBox)
        return QStringLiteral("0");
    return AText;
}

QString GridTextField(const QString &AText, QChar ASeparator, bool AGlyphs)
{
    // The separator is replaced before trimming, so one at either end becomes a blank and is
    // removed. Trimming must come before the glyph test, which needs a length of one.
    const QString trimmed = TrimControls(Replaced(AText, ASeparator));
    return AGlyphs ? CheckGlyphText(trimmed) : trimmed;
}

QString StringGridText(const QAbstractItemModel &AModel, const QList<int> &AColumns, QChar ASeparator, int AFixedColumn,
                       const QAbstractItemModel *AFixedModel)
{
    const int rows = AModel.rowCount();
    if (rows <= 0)
        return {};
    // Without a separate model the fixed column comes from AModel itself. A separate one is read
    // by the same row numbers, so its rows must line up with those of AModel.
    const QAbstractItemModel &fixed = AFixedModel ? *AFixedModel : AModel;
    QString text;
    const auto field = [&text, ASeparator](const QString &AValue) {
        text += AValue;
        text += ASeparator;
    };
    // The fixed column leads the header and each row alike, which keeps the fields aligned. Its
    // glyphs are left as they are.
    if (AFixedColumn >= 0)
        field(GridTextField(fixed.headerData(AFixedColumn, Qt::Horizontal).toString(), ASeparator, false));
    for (int c : AColumns)
        field(GridTextField(AModel.headerData(c, Qt::Horizontal).toString(), ASeparator));
    text += QLatin1Char('\n');
    for (int r = 0; r < rows; ++r) {
        if (AFixedColumn >= 0)
            field(GridTextField(fixed.index(r, AFixedColumn).data().toString(), ASeparator, false));
        for (int c : AColumns)
            field(GridTextField(AModel.index(r, c).data().toString(), ASeparator));
        text += QLatin1Char('\n');
    }
    return text;
}

QString HyperlinkFormula(const QString &ALinkTemplate, qlonglong AId)
{
    const QString id = QString::number(AId);
    QString page = ALinkTemplate;
    // Each %d in the template is replaced, and the id also serves as the text shown. A template
    // ending in /%d/ with id 42 gives a link ending in /42/ labelled 42.
    page.replace(QStringLiteral("%d"), id);
    return QStringLiteral("=HYPERLINK(\"") + page + QStringLiteral("\"; \"") + id + QStringLiteral("\")");
}

namespace {

// One cell of the Data grid; AFormula tells whether it became a link formula.
QString DataGridField(TFinance &AFin, int ARow, const TDataTextColumn &AColumn, QChar ASeparator, bool ALinkFormulas,
                      bool &AFormula)
{
    // Cleared first, because DataGridText passes the same variable for each cell and a value from
    // the cell before must not remain.
    AFormula = false;
    QString field = CleanCellText(CheckGlyphText(Replaced(AFin.CellText(ARow, AColumn.Source), ASeparator)));
    if (!AColumn.LinkTemplate.isEmpty()) {
        bool whole = false;
        // Only a whole number becomes a link; other text in a link column passes through
        // unchanged. The number is written back from its parsed form, so 007 comes out as 7 with
        // or without formulas.
        const qlonglong id = field.toLongLong(&whole);
        if (whole) {
            AFormula = ALinkFormulas;
            field = ALinkFormulas ? HyperlinkFormula(AColumn.LinkTemplate, id) : QString::number(id);
        }
    }
    return field;
}

QString DataGridHeader(TFinance &AFin, const TDataTextColumn &AColumn, QChar ASeparator)
{
    const auto &parameters = AFin.ParametersInitial();
    // A column without a parameter gets an empty heading instead of being left out, so the
    // headings stay above their values.
    const bool known = AColumn.Source >= 0 && std::size_t(AColumn.Source) < parameters.size();
    return CleanCellText(
        CheckGlyphText(Replaced(known ? parameters[std::size_t(AColumn.Source)]->Name() : QString(), ASeparator)));
}

} // namespace

QString DataGridText(TFinance &AFin, const std::vector<TDataTextColumn> &AColumns, QChar ASeparator, bool ALinkFormulas)
{
    const std::vector<int> &rows = AFin.InitialDataFiltered();
    // With no rows the result is empty, without even a header line, so callers can test for
    // nothing to export.
    if (rows.empty())
        return {};
    QString text;
    for (const TDataTextColumn &column : AColumns) {
        text += DataGridHeader(AFin, column, ASeparator);
        text += ASeparator;
    }
    text += QLatin1Char('\n');
    // The helper requires this argument, but plain text has no place for the flag, so its value is
    // not read here.
    bool formula = false;
    for (const int row : rows) {
        for (const TDataTextColumn &column : AColumns) {
            text += DataGridField(AFin, row, column, ASeparator, ALinkFormulas, formula);
            text += ASeparator;
        }
        text += QLatin1Char('\n');
    }
    return text;
}

TSheetRows DataGridCells(TFinance &AFin, const std::vector<TDataTextColumn> &AColumns, QChar ASeparator)
{
    const std::vector<int> &rows = AFin.InitialDataFiltered();
    if (rows.empty())
        return {};
    TSheetRows cells;
    QList<TSheetCell> &header = cells.emplace_back();
    for (const TDataTextColumn &column : AColumns)
        header.append({DataGridHeader(AFin, column, ASeparator), false});
    for (const int row : rows) {
        QList<TSheetCell> &line = cells.emplace_back();
        for (const TDataTextColumn &column : AColumns) {
            TSheetCell cell;
            // The helper writes the flag straight into the cell, so text and flag come from the
            // same call. Formulas are always requested here, unlike in DataGridText.
            cell.Text = DataGridField(AFin, row, column, ASeparator, true, cell.IsFormula);
            line.append(cell);
        }
    }
    return cells;
}

TSheetRows SeparatedTextCells(const QString &AText, QChar ASeparator)
{
    TSheetRows cells;
    // Skipping empty parts drops the piece after the final line break, and blank lines inside the
    // text with it.
    for (const QString &line : AText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // With a semicolon as separator, "a;b;" splits into a, b and an empty piece. Only that
        // last piece is removed, so "a;;" still keeps its empty second field.
        QStringList fields = line.split(ASeparator);
        // Every field is followed by the separator.
        if (!fields.isEmpty() && fields.last().isEmpty())
            fields.removeLast();
        QList<TSheetCell> &row = cells.emplace_back();
        for (const QString &field : fields)
            row.append({field, false});
    }
    return cells;
}
