#pragma once

// The frame's grids as plain separated text (the clipboard, CSV files, the Google
// export, the HTML report), built from their models and the kernel's data: every
// field followed by the separator, every line ended by a line feed.

#include "GoogleApi/zkSheetCells.h"

#include <QChar>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QAbstractItemModel;
class TFinance;

// Blanks and control characters (code 32 and below) off both ends.
QString TrimControls(const QString &AText);
// A lone heavy check mark as "1", a lone ballot box as "0"; other texts as they are.
QString CheckGlyphText(const QString &AText);
// A cell or header of a string grid: the separator replaced by a blank, trimmed, and,
// with AGlyphs, a lone check glyph as its digit.
QString GridTextField(const QString &AText, QChar ASeparator, bool AGlyphs = true);

// A string grid: a header line, then one line per row; the columns of AColumns in
// that order. AFixedColumn (-1: none) is a frozen first column of AFixedModel (or of
// AModel when that is null), written first on every line without the glyph rule.
// A grid without rows gives an empty text.
QString StringGridText(const QAbstractItemModel &AModel, const QList<int> &AColumns, QChar ASeparator,
                       int AFixedColumn = -1, const QAbstractItemModel *AFixedModel = nullptr);

// A column of the Data grid that takes part: visible, with a source column.
struct TDataTextColumn
{
    int Source = -1;
    // The record page of an id, with "%d" for it; empty for none.
    QString LinkTemplate;
};

// The spreadsheet formula of a record link: =HYPERLINK("page"; "id").
QString HyperlinkFormula(const QString &ALinkTemplate, qlonglong AId);

// The Data grid over the kernel's filtered rows, in their order: a header line of the
// columns' parameter names, then each row's source texts (cleaned of quotes, tabs,
// returns and markup). A cell of a linked column holding a whole number is a link
// formula with ALinkFormulas, else the number. No filtered rows: an empty text.
QString DataGridText(TFinance &AFin, const std::vector<TDataTextColumn> &AColumns, QChar ASeparator,
                     bool ALinkFormulas);
// The same grid as cells, the link cells as formulas marked as such.
TSheetRows DataGridCells(TFinance &AFin, const std::vector<TDataTextColumn> &AColumns, QChar ASeparator);
// A text of separated lines (every field followed by the separator) as cells, none a formula.
TSheetRows SeparatedTextCells(const QString &AText, QChar ASeparator);
