#pragma once

// The grid of the "IF" dialog without widgets: the IF conditions of a user ratio
// as rows of texts (a threshold, the bound above it, a result value, an evaluation
// as its ordinal), and back. Numbers are written and read in the application's
// format.

#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkTypes.h"

#include <QString>

#include <array>
#include <vector>

class TQRDCaseIF;

// The columns: "From (included)", "To (not included)", "Value", "Color / Evaluation".
enum TIfColumn { cFrom = 0, cTo = 1, cValue = 2, cColor = 3 };

class TIfGrid
{
public:
    static constexpr int DefaultRows = 12;
    static constexpr int ColumnCount = 4;

    TIfGrid() { Clear(); }
    // Empty rows: 12, or more when asked.
    void Clear(int ARows = DefaultRows);
    int RowCount() const { return int(FRows.size()); }
    QString Cell(int ARow, int ACol) const;
    void SetCell(int ARow, int ACol, const QString &AText);

    // The column titles as shown.
    static QString ColumnTitle(int ACol);

private:
    std::vector<std::array<QString, ColumnCount>> FRows;
};

// One condition as the grid gives it.
struct TIfEntry
{
    double ifValue = 0;
    double thenValue = 0;
    TEvaluation Evaluation = TEvaluation::None;
    bool operator==(const TIfEntry &) const = default;
};

struct TIfGridReading
{
    // Largest threshold first, the entry for values below all last.
    std::vector<TIfEntry> Entries;
    // Every cell that is neither empty nor readable, one line each; empty when all read.
    QString Error;
};

// The conditions into a fresh grid: 12 rows (a longer list gets a row per condition
// and one spare); each threshold also bounds the row under it; a ratio without
// conditions starts from 100 with Good above and Bad below.
void CaseIFToGrid(const TQRDCaseIF &ACases, TIfGrid &AGrid, const TFormatSettings &AFormat = FormatSettings());
// The rows holding a threshold, largest first, then the entry for values below all
// from the row under the lowest of those rows (when there is one). The whole grid is
// read before anything is kept.
TIfGridReading ReadIfGrid(const TIfGrid &AGrid, const TFormatSettings &AFormat = FormatSettings());
// Replaces the conditions by the grid's; with a cell that cannot be read the list
// stays as it was and AError names the cells.
bool GridToCaseIF(const TIfGrid &AGrid, TQRDCaseIF &ACases, QString &AError,
                  const TFormatSettings &AFormat = FormatSettings());

// How an evaluation cell is painted: a cell with text on the evaluation's colour,
// showing its name in black.
struct TIfColorCell
{
    bool Filled = false;
    TAlphaColor Color = 0xFFFFFFFF;
    TAlphaColor TextColor = 0xFF000000;
    QString Text;
};
TIfColorCell IfColorCell(const QString &ACellText);
// The ordinal of an evaluation as the cell holds it; false for a text that is none.
bool EvaluationOfCell(const QString &AText, TEvaluation &AValue);
