#pragma once

// The Data view without widgets: a lazy table model over the kernel's rows that pass
// its filters (each visible cell read when asked for), the columns and the order and
// widths the project file keeps for them, the sort of the rows by a column, the
// callout of a cell and the record page a row opens.

#include "Kernel/KernelFin.h"

#include <QAbstractTableModel>
#include <QRect>
#include <QStringList>

#include <vector>

class TFinanceDataPresentation;

// A data column of the grid: one source column of the table.
struct TDataColumn
{
    QString Title;
    // The column of the kernel's cell array and its initial parameters.
    int Source = -1;

    bool operator==(const TDataColumn &) const = default;
};

namespace DataView {
// Half the common default column width.
constexpr double ColumnWidth = 175;
// The sort markers of a header: ascending, descending.
inline const QString Ascending = QStringLiteral("▲ ");
inline const QString Descending = QStringLiteral("▼ ");
} // namespace DataView

// One column per title of the cell array's header row, in source order.
std::vector<TDataColumn> BuildDataColumns(const TFinance &AFin);

// The kernel's parameter of a source column; null for none.
TParameter *DataColumnParameter(const TFinance &AFin, int ASource);

// Column 0 holds the row numbers, column i + 1 shows data column i. Rows are read
// through the kernel's filtered row list whenever they are asked for, so a sort or a
// refilter shows after a Reset without any copy of the table.
class TDataModel final : public QAbstractTableModel
{
public:
    explicit TDataModel(QObject *AParent = nullptr);

    // Neither is owned; both may be null.
    void SetSource(TFinance *AFin, const TFinanceDataPresentation *APresentation);
    TFinance *Fin() const { return FFin; }
    void SetColumns(std::vector<TDataColumn> AColumns);
    const std::vector<TDataColumn> &Columns() const { return FColumns; }
    // The rows are read again: the count follows the filtered rows.
    void Reset();
    // The sorted column (a grid column; 0 or less: none) and its direction.
    void SetSortMarker(int AColumn, bool AReverse);
    int SortColumn() const { return FSortColumn; }

    // The data column of a grid column; null for the row numbers and outside.
    const TDataColumn *ColumnAt(int AColumn) const;
    TParameter *ParameterAt(int AColumn) const;
    // The 1-based source row of a grid row; -1 outside the filtered rows.
    int SourceRow(int ARow) const;
    // The cell's full text as the source holds it (durations as durations); empty outside.
    QString CellText(int ARow, int AColumn) const;
    // The header without a sort marker.
    QString Title(int AColumn) const;

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    TFinance *FFin = nullptr;
    const TFinanceDataPresentation *FPresentation = nullptr;
    std::vector<TDataColumn> FColumns;
    int FRows = 0;
    int FSortColumn = 0;
    bool FSortReverse = false;
};

// The width of the row-number column for ARows rows: 10 per digit and 5.
int RowNumberColumnWidth(int ARows);

// Where the grid's columns go, by grid column (0 the row numbers).
struct TDataColumnPlacement
{
    // The grid column shown at each position.
    std::vector<int> Order;
    std::vector<bool> Hidden;
    // A width to give the column; 0 keeps the one it has.
    std::vector<double> Widths;
};

// Entries of ADataColumns without a name are deleted; the others, by Index, move
// their column (found by its title) to that position and show it unless hidden
// (Index 0: not placed); then a stored width above 0 (-9876543: none) is taken.
TDataColumnPlacement PlaceDataColumns(const std::vector<TDataColumn> &AColumns, TQRDDataColumns &ADataColumns);

// A column moved to position AIndex: its entry (by title, or a new one named after
// its parameter) keeps the position.
void StoreDataColumnIndex(TQRDDataColumns &ADataColumns, const QString &ATitle, const QString &AParameterName,
                          int AIndex);

// A header click on the grid column shown at position AIndex: a new column sorts
// ascending, the same one again turns round (not with AStay, which keeps the stored
// direction). False for position 0, which is never sorted.
bool ClickDataHeader(TQRDDataColumns &ADataColumns, int AIndex, bool AStay);

// Sorts the kernel's filtered rows in place by the source column: texts by their
// ordinal order (upper case first), numbers by the parameter's values, dates by its
// dates; equal rows keep their order, either way round. The same order on any number
// of threads.
void SortDataRows(TFinance &AFin, int ASource, bool AReverse);

// ---- The cell callout ----

// The row's rating for the callout: class, probability and details of its scoring,
// and its quality with a QUALITY rating; empty for a row with neither.
QString DataScoringText(const TScoring &AScoring, TRatingType ARatingType);

struct TDataCalloutInput
{
    // The cell and the grid in the coordinates of the grid's parent.
    QRect Cell;
    QRect Grid;
    QString Text;
    // The width of the text and two blanks in the 12-point font.
    double TextWidth = 0;
    // The callout carries the row's rating (ScoringLines lines high).
    bool Scoring = false;
    int ScoringLines = 0;
};

struct TDataCallout
{
    bool Visible = false;
    QRect Bounds;
    // The pointer on the callout's right (the callout left of the cell), else on its left.
    bool PointerRight = false;
    int PointerLength = 11;
};

// Hidden when the text fits its cell and there is no rating to tell.
TDataCallout PlaceDataCallout(const TDataCalloutInput &AInput);

// ---- Record pages ----

// The page of a CRM record, "https://<domain>/<path>/<id>/"; empty unless the id is a
// whole number and domain and path are given.
QString RecordPageUrl(const QString &ADomain, const QString &APath, const QString &AId);

// The link of a cell whose text is a whole number: the data source completes the
// project file's link for the value of its source column (ASource -1: the stored link
// as it is). Empty when the text is none, the source refuses or the link is no web
// address (a project file's link never opens a local file).
QString CellUrl(TDocument *ADocument, const QString &AStoredUrl, int ASource, const QString &AValue);

// The order TryOpenRowUrl tries the grid's data columns in: the clicked one, those to
// its left down to 1, then every one from 1 on.
std::vector<int> RowUrlColumns(int AClicked, int AColumns);
