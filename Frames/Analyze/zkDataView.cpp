/*
 * Serves the kernel's filtered rows to a Qt view as a lazy table and settles column placement,
 * sorting, callouts and links. The model holds columns, a cached row count and borrowed pointers,
 * and a cell's text is fetched when the view asks for it. For a header sort, ClickDataHeader
 * changes the stored state, SortDataRows reorders the kernel's own row list, and SetSortMarker and
 * Reset tell the view. That list is shared, so Reset must follow a sort or a refilter. SetColumns
 * clears the sort marker, so set the marker after it.
 */
#include "Frames/Analyze/zkDataView.h"

#include "Foundation/Runtime/zkParallel.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/Kernel.FinanceDataPresentation.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

// ---- Columns ----

std::vector<TDataColumn> BuildDataColumns(const TFinance &AFin)
{
    std::vector<TDataColumn> columns;
    const TGridArray &data = AFin.InitialData();
    const qsizetype count = data.ColumnCount();
    columns.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        columns.push_back({data.Cell(0, i), int(i)});
    return columns;
}

TParameter *DataColumnParameter(const TFinance &AFin, int ASource)
{
    const auto &parameters = AFin.ParametersInitial();
    return ASource >= 0 && std::size_t(ASource) < parameters.size() ? parameters[std::size_t(ASource)].get() : nullptr;
}

// ---- The model ----

TDataModel::TDataModel(QObject *AParent) : QAbstractTableModel(AParent)
{}

// The raw pointers are kept and read through later, so set them to null here before either object
// is destroyed.
void TDataModel::SetSource(TFinance *AFin, const TFinanceDataPresentation *APresentation)
{
    beginResetModel();
    FFin = AFin;
    FPresentation = APresentation;
    FRows = FFin ? int(FFin->InitialDataFiltered().size()) : 0;
    endResetModel();
}

void TDataModel::SetColumns(std::vector<TDataColumn> AColumns)
{
    beginResetModel();
    FColumns = std::move(AColumns);
    FSortColumn = 0;
    FSortReverse = false;
    FRows = FFin ? int(FFin->InitialDataFiltered().size()) : 0;
    endResetModel();
}

// FRows is a cached count, so the view does not notice a changed list by itself. With 500 rows
// before and after a sort dataChanged is enough; a filter that leaves 120 needs the full reset.
void TDataModel::Reset()
{
    const int rows = FFin ? int(FFin->InitialDataFiltered().size()) : 0;
    // Rows read anew in place keep the view's scroll position and current cell.
    if (rows == FRows) {
        if (rows > 0 && columnCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    FRows = rows;
    endResetModel();
}

void TDataModel::SetSortMarker(int AColumn, bool AReverse)
{
    FSortColumn = AColumn;
    FSortReverse = AReverse;
    if (columnCount() > 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

const TDataColumn *TDataModel::ColumnAt(int AColumn) const
{
    // Grid column 1 is FColumns[0]: with three data columns, 1 to 3 are found, while 0 and 4 give
    // null.
    return AColumn >= 1 && AColumn <= int(FColumns.size()) ? &FColumns[std::size_t(AColumn - 1)] : nullptr;
}

TParameter *TDataModel::ParameterAt(int AColumn) const
{
    const TDataColumn *column = ColumnAt(AColumn);
    return column && FFin ? DataColumnParameter(*FFin, column->Source) : nullptr;
}

int TDataModel::SourceRow(int ARow) const
{
    if (!FFin || ARow < 0 || ARow >= FRows)
        return -1;
    const std::vector<int> &rows = FFin->InitialDataFiltered();
    // A filter may have shortened the list before Reset updates FRows, so the list's own size is
    // checked too.
    return std::size_t(ARow) < rows.size() ? rows[std::size_t(ARow)] : -1;
}

QString TDataModel::CellText(int ARow, int AColumn) const
{
    const TDataColumn *column = ColumnAt(AColumn);
    if (!column || column->Source < 0 || !FPresentation || SourceRow(ARow) < 0)
        return {};
    // The presentation is given the grid row; the source row found above serves only as a range
    // check.
    return FPresentation->TryFormatCellValue(column->Source, ARow, 0, true);
}

QString TDataModel::Title(int AColumn) const
{
    const TDataColumn *column = ColumnAt(AColumn);
    return column ? column->Title : QString();
}

int TDataModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FRows;
}

int TDataModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : int(FColumns.size()) + 1;
}

QVariant TDataModel::data(const QModelIndex &AIndex, int ARole) const
{
    // A source row of 0 or more implies that FFin is set, so the calls on it below need no null
    // test.
    if (ARole != Qt::DisplayRole || !AIndex.isValid() || SourceRow(AIndex.row()) < 0)
        return {};
    // Nothing is read while the kernel is loading or updating its table.
    if (FFin->IsLoading() || FFin->IsUpdating())
        return {};
    if (AIndex.column() == 0)
        return QString::number(AIndex.row() + 1);
    return CellText(AIndex.row(), AIndex.column());
}

QVariant TDataModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    const TDataColumn *column = ColumnAt(ASection);
    if (!column)
        return QString();
    if (ASection != FSortColumn || FSortColumn <= 0)
        return column->Title;
    const TParameter *parameter = ParameterAt(ASection);
    return (FSortReverse ? DataView::Descending : DataView::Ascending) +
        (parameter ? parameter->Name() : column->Title);
}

int RowNumberColumnWidth(int ARows)
{
    // 1234 rows have four digits and give 45; a negative count is taken as 0 and gives 15.
    return 10 * int(QString::number(std::max(ARows, 0)).size()) + 5;
}

// ---- Placement ----

TDataColumnPlacement PlaceDataColumns(const std::vector<TDataColumn> &AColumns, TQRDDataColumns &ADataColumns)
{
    // Order starts as 0, 1, 2 and so on and remains a permutation of these, so the find below
    // succeeds. Hidden and Widths are indexed by grid column, not by position.
    const int count = int(AColumns.size()) + 1;
    TDataColumnPlacement placement;
    for (int i = 0; i < count; ++i)
        placement.Order.push_back(i);
    placement.Hidden.assign(std::size_t(count), false);
    placement.Widths.assign(std::size_t(count), 0);
    // Going backwards keeps the indexes still to be visited valid. The deletions must precede the
    // gathering of pointers, or some would dangle.
    for (int i = ADataColumns.Count() - 1; i >= 0; --i)
        if (ADataColumns.Elements(i)->Name.isEmpty())
            ADataColumns.Delete(i);
    const auto columnOf = [&](const QString &ATitle) {
        for (std::size_t i = 0; i < AColumns.size(); ++i)
            if (AColumns[i].Title == ATitle)
                return int(i) + 1;
        return -1;
    };
    std::vector<TQRDDataColumn *> entries;
    for (TQRDDataColumn *entry : ADataColumns)
        entries.push_back(entry);
    // Each insertion shifts the columns behind it, so the order of the entries matters. Only the
    // pointers are sorted; the project's own list stays as it is.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TQRDDataColumn *a, const TQRDDataColumn *b) { return a->Index < b->Index; });
    for (const TQRDDataColumn *entry : entries) {
        const int column = columnOf(entry->Name);
        // Index 0 skips the Hide flag along with the move, but the loop below still takes the
        // entry's width.
        if (column < 0 || entry->Index == 0)
            continue;
        auto &order = placement.Order;
        // From 0, 1, 2, 3, an entry for column 3 with Index 1 gives 0, 3, 1, 2. After the erase
        // count - 1 elements remain, so the clamp's upper limit is the end and Index 9 puts the
        // column last.
        order.erase(std::find(order.begin(), order.end(), column));
        order.insert(order.begin() + std::clamp(entry->Index, 0, count - 1), column);
        placement.Hidden[std::size_t(column)] = entry->Hide;
    }
    for (const TQRDDataColumn *entry : entries) {
        const int column = columnOf(entry->Name);
        if (column >= 0 && entry->Width != float(NoValue) && entry->Width > 0)
            placement.Widths[std::size_t(column)] = entry->Width;
    }
    return placement;
}

void StoreDataColumnIndex(TQRDDataColumns &ADataColumns, const QString &ATitle, const QString &AParameterName,
                          int AIndex)
{
    TQRDDataColumn *entry = ADataColumns.ElementsByName(ATitle);
    if (!entry) {
        entry = ADataColumns.Add();
        entry->Name = AParameterName;
    }
    entry->Index = AIndex;
}

// Changes only the stored state; the sorting is left to the caller. With 2 sorted ascending, a
// click on 2 makes it descending unless AStay is set, and a click on 3 sorts 3 ascending either
// way.
bool ClickDataHeader(TQRDDataColumns &ADataColumns, int AIndex, bool AStay)
{
    if (AIndex <= 0)
        return false;
    if (AIndex != ADataColumns.SortInd) {
        ADataColumns.SortInd = AIndex;
        ADataColumns.IsReverse = false;
    } else if (!AStay) {
        ADataColumns.IsReverse = !ADataColumns.IsReverse;
    }
    return true;
}

// ---- Sorting ----

namespace {

// The rank of every row's text among the texts of the rows (equal texts, equal ranks).
std::vector<quint64> TextRanks(const TGridArray &AData, const std::vector<int> &ARows, int ASource)
{
    // Rows with the same code are taken to have the same text, so texts are compared per code in
    // use rather than per row. Rows b, a, b with codes 0, 1, 0 get the keys 1, 0, 1.
    const quint32 codes = AData.ColumnCodeCount(ASource);
    std::vector<int> firstRow(codes, -1);
    for (const int row : ARows) {
        const quint32 code = AData.CellCode(row, ASource);
        if (code < codes && firstRow[code] < 0)
            firstRow[code] = row;
    }
    std::vector<quint32> met;
    for (quint32 c = 0; c < codes; ++c)
        if (firstRow[c] >= 0)
            met.push_back(c);
    const auto text = [&](quint32 ACode) { return AData.CellView(firstRow[ACode], ASource); };
    // The code settles ties, so no two elements are equal and the split among threads cannot
    // change the result.
    StableSortOnThreads(met, [&](quint32 a, quint32 b) {
        const int order = text(a).compare(text(b), Qt::CaseSensitive);
        return order < 0 || (order == 0 && a < b);
    });
    std::vector<int> rank(codes, 0);
    int current = 0;
    for (std::size_t i = 0; i < met.size(); ++i) {
        // Two codes may carry the same text; a shared rank lets their rows count as equal.
        if (i > 0 && text(met[i]) != text(met[i - 1]))
            ++current;
        rank[met[i]] = current;
    }
    std::vector<quint64> keys(ARows.size());
    for (std::size_t i = 0; i < ARows.size(); ++i) {
        const quint32 code = AData.CellCode(ARows[i], ASource);
        keys[i] = code < codes ? quint64(rank[code]) : 0;
    }
    return keys;
}

// A key whose unsigned order is the number's order (NaN last, -0 as 0).
quint64 OrderedBits(double AValue)
{
    if (std::isnan(AValue))
        AValue = HUGE_VAL;
    if (AValue == 0)
        AValue = 0;
    quint64 bits = 0;
    std::memcpy(&bits, &AValue, sizeof bits);
    // Bits of positive numbers rise with the value, so setting the top bit lifts them above the
    // negatives. Bits of negative numbers rise with the magnitude, so they are flipped. The
    // leading digits of 1.0 go from 3FF0 to BFF0, those of -1.0 from BFF0 to 400F.
    return bits >> 63 ? ~bits : bits | (quint64(1) << 63);
}

// The numbers (or dates) of the rows; a row without one sorts as the list has it.
std::vector<quint64> ListKeys(const std::vector<double> &AList, const std::vector<int> &ARows)
{
    std::vector<quint64> keys(ARows.size());
    for (std::size_t i = 0; i < ARows.size(); ++i) {
        // Source rows count from 1 and the list from 0, so row 5 reads element 4. A row past the
        // end of the list gets NoValue.
        const int at = ARows[i] - 1;
        keys[i] = OrderedBits(at >= 0 && std::size_t(at) < AList.size() ? AList[std::size_t(at)] : NoValue);
    }
    return keys;
}

// A stable sort of ARows by AKeys (one per row), 16 bits of the keys at a time from
// the lowest: equal keys keep their order, and the order depends on nothing but the keys.
void RadixSortRows(std::vector<quint64> &AKeys, std::vector<int> &ARows)
{
    // The largest key limits the passes: ranks below 65536 need one, keys with the top bit set
    // need four, and keys that are all 0 need none.
    quint64 largest = 0;
    for (const quint64 key : AKeys)
        largest = std::max(largest, key);
    std::vector<quint64> keys(AKeys.size());
    std::vector<int> rows(ARows.size());
    std::vector<std::size_t> counts(std::size_t(1) << 16);
    for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const quint64 key : AKeys)
            ++counts[std::size_t((key >> shift) & 0xFFFF)];
        // Turns each count into the first target position of its digit: 2, 0, 3 becomes 0, 2, 2.
        std::size_t at = 0;
        for (std::size_t &count : counts)
            at += std::exchange(count, at);
        // Going from front to back keeps equal digits in the order of the previous pass, which the
        // later passes rely on.
        for (std::size_t i = 0; i < AKeys.size(); ++i) {
            const std::size_t to = counts[std::size_t((AKeys[i] >> shift) & 0xFFFF)]++;
            keys[to] = AKeys[i];
            rows[to] = ARows[i];
        }
        // The output becomes the next input and ends up in the caller's vectors after any number
        // of passes. Their storage is exchanged too, so iterators into ARows taken earlier must
        // not be used afterwards.
        AKeys.swap(keys);
        ARows.swap(rows);
    }
}

} // namespace

void SortDataRows(TFinance &AFin, int ASource, bool AReverse)
{
    std::vector<int> &rows = AFin.InitialDataFiltered();
    if (rows.size() < 2 || ASource < 0)
        return;
    const TParameter *parameter = DataColumnParameter(AFin, ASource);
    // A column without a parameter counts as text, which also keeps the null pointer out of the
    // two branches that read it.
    const TParameterType type = parameter ? parameter->ParameterType() : TParameterType::ptString;
    std::vector<quint64> keys;
    if (type == TParameterType::ptNumerical && parameter->Values().size() >= AFin.Timons().size())
        keys = ListKeys(parameter->Values(), rows);
    else if (type == TParameterType::ptDate && parameter->HasDateTimes())
        keys = ListKeys(parameter->DateTimes(), rows);
    else
        keys = TextRanks(AFin.InitialData(), rows, ASource);
    // Reversing the sorted list would turn equal rows round as well, so the keys are mirrored: 1,
    // 0, 2 becomes 1, 2, 0. Subtracting from the largest cannot wrap below zero.
    if (AReverse) {
        // The largest key first, equal keys still in their order.
        const quint64 largest = *std::max_element(keys.begin(), keys.end());
        for (quint64 &key : keys)
            key = largest - key;
    }
    RadixSortRows(keys, rows);
}

// ---- The cell callout ----

QString DataScoringText(const TScoring &AScoring, TRatingType ARatingType)
{
    QString text;
    if (!AScoring.Mark.isEmpty())
        text += QLatin1Char('\n') + GlobalStrings.ClassString + QStringLiteral(": ") + AScoring.Mark +
            QLatin1Char('\n') + GlobalStrings.ProbabilityField + QStringLiteral(": ") +
            IntegerText(AScoring.Probability) + QLatin1Char('%') + QLatin1Char('\n') + AScoring.Details;
    if (ARatingType == TRatingType::QUALITY)
        text += QStringLiteral("\n\n") + GlobalStrings.Quality + QStringLiteral(": ") +
            QString::number(AScoring.Quality) + QLatin1Char('\n') + AScoring.Details;
    return text;
}

TDataCallout PlaceDataCallout(const TDataCalloutInput &AInput)
{
    TDataCallout callout;
    int width = int(std::lround(AInput.TextWidth));
    if (!AInput.Scoring && AInput.Cell.width() >= width)
        return callout;
    callout.Visible = true;
    const int top = AInput.Cell.top() + AInput.Cell.height() / 2;
    int height = AInput.Text.size() <= 200 ? 56 : 400;
    if (AInput.Scoring)
        height = 21 * AInput.ScoringLines;
    int left = 0;
    const int gridCentre = AInput.Grid.left() + AInput.Grid.width() / 2;
    if (AInput.Cell.center().x() > gridCentre) {
        callout.PointerRight = true;
        left = AInput.Cell.left() - width;
        if (left < 0) {
            // left is negative here, so adding it narrows the callout: a cell at 150 with width
            // 200 gives left -50, then width 150.
            width += left;
            left = 0;
        }
    } else {
        left = AInput.Cell.right() + 1;
        // QRect::right() is the last pixel inside, hence the + 1. With Grid.right() 799, left 301
        // and width 600, the width becomes 800 - 5 - 301 = 494.
        if (left + width > AInput.Grid.right() + 1)
            width = AInput.Grid.right() + 1 - 5 - left;
    }
    if (AInput.Scoring) {
        callout.PointerLength = 0;
        width = 220;
    }
    callout.Bounds = QRect(left, top, std::max(width, 0), height);
    return callout;
}

// ---- Record pages ----

namespace {

bool WholeNumber(const QString &AText, int &AValue)
{
    bool ok = false;
    AValue = AText.toInt(&ok);
    // toInt ignores blanks at the ends, so the comparison turns them away. Numbers beyond the int
    // range fail too.
    return ok && AText == AText.trimmed();
}

bool IsWebAddress(const QString &ALink)
{
    const QUrl url(ALink, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

QString RecordPageUrl(const QString &ADomain, const QString &APath, const QString &AId)
{
    int id = 0;
    if (ADomain.isEmpty() || APath.isEmpty() || !WholeNumber(AId, id))
        return {};
    // The id is parsed only as a test and goes in as written, so 007 stays 007. One arg call fills
    // the three places together, so a %2 inside the domain is left alone.
    return QStringLiteral("https://%1/%2/%3/").arg(ADomain, APath, AId);
}

QString CellUrl(TDocument *ADocument, const QString &AStoredUrl, int ASource, const QString &AValue)
{
    int value = 0;
    if (!WholeNumber(AValue, value))
        return {};
    QString link = AStoredUrl;
    // A given source column needs a document. The link it returns passes the same web address test
    // as a stored one.
    if (ASource >= 0 && (!ADocument || !ADocument->TryPKColumnValueToUrl(ASource, value, link)))
        return {};
    return IsWebAddress(link) ? link : QString();
}

std::vector<int> RowUrlColumns(int AClicked, int AColumns)
{
    // A click on 3 of 5 columns gives 3, 2, 1, 1, 2, 3, 4, so a column can come twice. A click of
    // -1 gives just 1 to 4, and one past the end starts at the last column.
    std::vector<int> order;
    if (AClicked >= 0 && AClicked < AColumns)
        order.push_back(AClicked);
    for (int c = std::min(AClicked, AColumns) - 1; c >= 1; --c)
        order.push_back(c);
    for (int c = 1; c < AColumns; ++c)
        order.push_back(c);
    return order;
}
