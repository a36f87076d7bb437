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
    while (first < last && AText[first].unicode() <= 32)
        ++first;
    while (last > first && AText[last - 1].unicode() <= 32)
        --last;
    return AText.mid(first, last - first);
}

QString CheckGlyphText(const QString &AText)
{
    if (AText.size() == 1 && AText[0] == CheckMark)
        return QStringLiteral("1");
    if (AText.size() == 1 && AText[0] == BallotBox)
        return QStringLiteral("0");
    return AText;
}

QString GridTextField(const QString &AText, QChar ASeparator, bool AGlyphs)
{
    const QString trimmed = TrimControls(Replaced(AText, ASeparator));
    return AGlyphs ? CheckGlyphText(trimmed) : trimmed;
}

QString StringGridText(const QAbstractItemModel &AModel, const QList<int> &AColumns, QChar ASeparator, int AFixedColumn,
                       const QAbstractItemModel *AFixedModel)
{
    const int rows = AModel.rowCount();
    if (rows <= 0)
        return {};
    const QAbstractItemModel &fixed = AFixedModel ? *AFixedModel : AModel;
    QString text;
    const auto field = [&text, ASeparator](const QString &AValue) {
        text += AValue;
        text += ASeparator;
    };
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
    page.replace(QStringLiteral("%d"), id);
    return QStringLiteral("=HYPERLINK(\"") + page + QStringLiteral("\"; \"") + id + QStringLiteral("\")");
}

QString DataGridText(TFinance &AFin, const std::vector<TDataTextColumn> &AColumns, QChar ASeparator, bool ALinkFormulas)
{
    const std::vector<int> &rows = AFin.InitialDataFiltered();
    if (rows.empty())
        return {};
    const auto clean = [ASeparator](const QString &AText) {
        return CleanCellText(CheckGlyphText(Replaced(AText, ASeparator)));
    };
    const auto &parameters = AFin.ParametersInitial();
    QString text;
    for (const TDataTextColumn &column : AColumns) {
        const bool known = column.Source >= 0 && std::size_t(column.Source) < parameters.size();
        text += clean(known ? parameters[std::size_t(column.Source)]->Name() : QString());
        text += ASeparator;
    }
    text += QLatin1Char('\n');
    for (const int row : rows) {
        for (const TDataTextColumn &column : AColumns) {
            QString field = clean(AFin.CellText(row, column.Source));
            if (!column.LinkTemplate.isEmpty()) {
                bool whole = false;
                const qlonglong id = field.toLongLong(&whole);
                if (whole)
                    field = ALinkFormulas ? HyperlinkFormula(column.LinkTemplate, id) : QString::number(id);
            }
            text += field;
            text += ASeparator;
        }
        text += QLatin1Char('\n');
    }
    return text;
}
