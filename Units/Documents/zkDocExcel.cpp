/*
 * Loads spreadsheet workbooks and HTML tables into the document's grid of strings. For a workbook
 * it opens the file, picks the sheet, works out the column range, header rows and last data row
 * from how cells are filled and merged, then builds the titles as grid row 0 and copies the data
 * rows below. The region found is kept in FHeaderData, and FColIndexes records which grid column
 * each sheet column went to; sheet rows and columns count from 1, grid ones from 0. Workbook loads
 * and refills run inside Guarded, which puts the former state back on failure or cancellation. A
 * page, even one named like a workbook, skips the region search and takes its rows straight from
 * the table parser.
 */
#include "Documents/zkDocExcel.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Platform/Workbook/HtmlTable.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

ZK_DOCUMENT_CLASS_IMPL(TDocExcel)
ZK_DOCUMENT_CLASS_IMPL(TDocHTML)

QString TotalWord()
{
    static const QString word = TGlobalStrings::EnglishDefault(u"Total");
    return word;
}

// Cuts characters up to code 0x20 from both ends, so tabs and control characters go but a
// non-breaking space (0xA0) stays and counts as text.
QString TrimBlanks(const QString &AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && AText[end - 1].unicode() <= 0x20)
        --end;
    return begin == 0 && end == AText.size() ? AText : AText.mid(begin, end - begin);
}

namespace {

// Both words are matched as plain text: a translation holding "(" or "." must not
// turn into a pattern that matches other rows.
QRegularExpression MakeTotalRegex()
{
    // Words are lowercased because DoSearchDataBottom lowercases the cell text before matching.
    // Where both words come out equal, one is kept.
    QStringList words;
    for (const QString &word : {TotalWord(), GlobalStrings.Total}) {
        const QString lower = word.toLower();
        if (!lower.isEmpty() && !words.contains(lower))
            words << lower;
    }
    QStringList escaped;
    for (const QString &word : words)
        escaped << QRegularExpression::escape(word);
    // The anchors make the word stand alone, with optional blanks and one colon: "total" and
    // "total :" match, "total sales" does not.
    return QRegularExpression(QStringLiteral("^(") + escaped.join(QLatin1Char('|')) + QStringLiteral(")\\s*:?$"));
}

// The time is added when it is not zero, so a value at exactly midnight shows as a date alone.
QString DateTimeText(TDateTime AValue)
{
    const TFormatSettings &fs = FormatSettings();
    QString text = FormatDateTime(fs.ShortDateFormat, AValue, fs);
    if (TimeOf(AValue) != 0)
        text += QLatin1Char(' ') + FormatDateTime(fs.LongTimeFormat, AValue, fs);
    return text;
}

} // namespace

// ---------------------------------------------------------------- TDocExcel

TDocExcel::TDocExcel() : FTotalRegex(MakeTotalRegex())
{
    // The -1 header rows set below mean that no header is chosen, which FillHeaderAndData answers
    // with empty titles. The -1 in FHeaderDataInitial.DataBottom tells LoadWorkbook that no region
    // has been found yet, so the first one found is taken whole.
    UpdateName(QString());
    FHeaderData.HeaderTop = -1;
    FHeaderData.HeaderBottom = -1;
    FHeaderDataInitial.DataBottom = -1;
}

TDocExcel::~TDocExcel() = default;

QString TDocExcel::GetFileTypes() const
{
    return QStringLiteral("*.xls;*.xlsx;*.xlsm");
}

QString TDocExcel::GetFilterString() const
{
    return QStringLiteral("Excel(*.xls;*.xlsx;*.xlsm)|*.xls;*.xlsx;*.xlsm");
}

bool TDocExcel::LoadFromFile(const QString &AFileName)
{
    return Guarded(AFileName, [&] {
        TDocument::LoadFromFile(AFileName);
        return LoadFile(AFileName);
    });
}

// A page saved under a workbook extension stays a page on every reload.
bool TDocExcel::LoadFile(const QString &AFileName)
{
    if (!DetectHtmlContent(AFileName).isEmpty()) {
        QByteArray encoding = QByteArrayLiteral("UTF-8");
        TGridArray rows;
        if (!TDocHTML::LoadHtmlFile(AFileName, encoding, rows))
            return false;
        ReplaceData(std::move(rows));
        return true;
    }
    return LoadWorkbook(AFileName);
}

bool TDocExcel::Reload()
{
    // A document without a path has nothing to read again and reports False with its data
    // untouched.
    const QString path = FullPath();
    return !path.isEmpty() && Guarded(path, [&] { return LoadFile(path); });
}

bool TDocExcel::SilentLoad()
{
    return Reload();
}

// Runs a load as all or nothing: the state is saved first and put back if ALoad returns false or
// the load is cancelled. A cancellation is thrown on to the caller, while other failures end as
// False with the text in FLoadError.
bool TDocExcel::Guarded(const QString &AFileName, const std::function<bool()> &ALoad)
{
    const TLoadScope scope(*this);
    // The workbook slot starts as nullopt, meaning "not replaced". LoadWorkbook fills it when it
    // swaps workbooks, possibly with a null pointer if none was open before, so restore can tell
    // "keep the present one" from "go back to none".
    TSnapshot saved{SaveIdentity(),  FData,      FHeaderData, FHeaderDataInitial,
                    FDataBottomAuto, FExcelCols, FColIndexes, std::nullopt};
    FLoadError.clear();
    FLoading = &saved;
    // Moves and plain copies only: this must not fail where memory ran out.
    const auto restore = [&] {
        FLoading = nullptr;
        RestoreIdentity(saved.Identity);
        ReplaceData(std::move(saved.Data));
        FHeaderData = saved.HeaderData;
        FHeaderDataInitial = saved.HeaderDataInitial;
        FDataBottomAuto = saved.DataBottomAuto;
        FExcelCols = saved.ExcelCols;
        FColIndexes = std::move(saved.ColIndexes);
        if (saved.Workbook)
            FXLApp = std::move(*saved.Workbook);
    };
    QString reason;
    bool loaded = false;
    try {
        loaded = RunLoadCatching(AFileName, ALoad, reason);
    } catch (const ELoadCancelled &) {
        restore();
        throw;
    }
    // FLoading points at a local variable, so it has to be cleared on each way out; restore does
    // the same for the cancelled case.
    FLoading = nullptr;
    if (loaded)
        return true;
    restore();
    // With an empty reason, a message that LoadWorkbook has already put in FLoadError is kept.
    if (!reason.isEmpty()) {
        AppLog().WarnValues({QStringLiteral("TDocExcel.LoadWorkbook"), AFileName, reason});
        FLoadError = reason;
    }
    return false;
}

QString TDocExcel::SheetName() const
{
    // A chosen sheet name wins even if the open workbook lacks it; the active sheet's name is the
    // fallback when none was chosen.
    if (!FSheetName.isEmpty() || !FXLApp)
        return FSheetName;
    return FXLApp->ActiveSheetName();
}

bool TDocExcel::LoadWorkbook(const QString &AFileName)
{
    UpdateName(QFileInfo(AFileName).fileName());
    TFeedback &feedback = LoadFeedback();
    feedback.SetStep(LoadingStepText(AFileName));
    // The file is opened in a local object so that FXLApp still holds the former workbook if
    // opening fails.
    auto workbook = std::make_unique<TWorkbook>();
    try {
        const TFeedbackPart part(feedback, 0, 70);
        workbook->Open(AFileName, feedback.Callback());
    } catch (const EWorkbookError &e) {
        // The log says why; the user sees the one message of a damaged workbook.
        AppLog().WarnValues({QStringLiteral("TDocExcel.LoadWorkbook"), AFileName, e.Message(), e.Reason()});
        FLoadError = GlobalStrings.ErrorXls.isEmpty() ? e.Message() : GlobalStrings.ErrorXls;
        return false;
    }
    // The workbook replaced goes to the snapshot, so that a failure further on brings it back.
    if (FLoading && !FLoading->Workbook)
        FLoading->Workbook = std::move(FXLApp);
    FXLApp = std::move(workbook);
    if (!FSheetName.isEmpty() && !FXLApp->SetActiveSheetByName(FSheetName))
        AppLog().WarnValues({QStringLiteral("TDocExcel.LoadWorkbook"), AFileName,
                             QStringLiteral("no sheet named %1, the active sheet is used").arg(FSheetName)});

    // Copied before the search, which overwrites FHeaderData.
    THeaderData saved = FHeaderData;
    DoSearchHeaderAndData();
    // The region is taken anew on the first load or when either edge column moved. Otherwise the
    // earlier rows stay: with a former bottom of 40 and a bottom of 30 found now, the data ends at
    // 30; a former bottom of 20 stays 20.
    if (FHeaderDataInitial.DataBottom == -1 || FHeaderData.WidthLeft != FHeaderDataInitial.WidthLeft ||
        FHeaderData.WidthRight != FHeaderDataInitial.WidthRight) {
        FHeaderDataInitial = FHeaderData;
    } else {
        // Same columns as before: the rows chosen earlier survive, but the data never
        // reaches past the bottom found now.
        saved.DataBottom = std::min(saved.DataBottom, FHeaderData.DataBottom);
        FHeaderDataInitial = FHeaderData;
        FHeaderData = saved;
    }
    const TFeedbackPart part(feedback, 70, 100);
    return FillHeaderAndData();
}

namespace {

// Numbers and booleans count as content whatever their value, so a 0 is filled. Text and error
// cells count when something other than blanks is left.
bool IsTextCell(const TCellValue &AValue)
{
    switch (AValue.Kind) {
    case TCellKind::Empty:
        return false;
    case TCellKind::Number:
    case TCellKind::Boolean:
        return true;
    case TCellKind::Text:
    case TCellKind::Error:
        break;
    }
    return !TrimBlanks(AValue.Text).isEmpty();
}

} // namespace

bool TDocExcel::HasText(int ARow, int AColumn) const
{
    return IsTextCell(FXLApp->CellValue(ARow, AColumn));
}

// One pass over the cells instead of one per candidate column: a stray cell far to the
// right of a long sheet would otherwise cost rows times columns lookups.
std::vector<int> TDocExcel::TextCellsPerColumn() const
{
    // Indexed by the sheet column, which starts at 1; the extra slot 0 stays unused.
    std::vector<int> counts(std::size_t(FXLApp->ColCount() + 1), 0);
    FXLApp->Sheet(FXLApp->ActiveSheet()).ForEachCell([&counts](int, int ACol, const TCellValue &AValue) {
        if (IsTextCell(AValue))
            ++counts[std::size_t(ACol)];
    });
    return counts;
}

// Walks in from the last column past those with AThreshold or fewer filled cells. It stops at
// column 1 without testing it, so even an empty sheet gives a valid column.
int TDocExcel::FindRightDataColumn(const std::vector<int> &ACounts, int AThreshold) const
{
    int right = FXLApp->ColCount();
    while (right > 1 && ACounts[std::size_t(right)] <= AThreshold)
        --right;
    return right;
}

int TDocExcel::FindLeftDataColumn(const std::vector<int> &ACounts, int ARight, int AThreshold) const
{
    // Stops at ARight at the latest, which keeps the region at least one column wide. Sparse
    // columns between the two edges are not removed.
    int left = 1;
    while (left < ARight && ACounts[std::size_t(left)] <= AThreshold)
        ++left;
    return left;
}

// Finds the column range first, since the row scan judges rows by their cells within it, then
// scans down for the header and leaves the last data row to DoSearchDataBottom.
void TDocExcel::DoSearchHeaderAndData()
{
    if (!FXLApp || !FXLApp->IsOpen())
        return;
    const TWorkbook &wb = *FXLApp;
    const int rowCount = wb.RowCount();
    // An edge column needs more than one filled cell per 25 rows: with 100 rows the threshold is
    // 4, so 5 cells keep it. Below 25 rows the division gives 0 and one cell is enough.
    const int threshold = rowCount / 25;
    const std::vector<int> counts = TextCellsPerColumn();
    const int right = FindRightDataColumn(counts, threshold);
    FExcelCols = right;
    const int left = FindLeftDataColumn(counts, right, threshold);
    const int width = right - left + 1;

    // The scan keeps the row above the current one (i, zero-based r - 1) as the header's
    // bottom; HeaderTop gets its +1 after the scan.
    int headerTop = 0;
    int headerBottom = 0;
    bool found = false;
    int merged = 0;
    for (int i = 0; i < rowCount; ++i) {
        const int r = i + 1;
        const int prevMerged = merged;
        merged = 0;
        int filled = 0;
        int empty = 0;
        int nonEmpty = 0;
        if (r != rowCount) // the last row is never read
            for (int c = left; c <= right; ++c)
                if (HasText(r, c))
                    ++nonEmpty;
        // A blank row ends whatever header was being followed, so the search starts afresh beneath
        // it.
        if (nonEmpty == 0) {
            found = false;
            merged = 0;
            headerTop = r;
            continue;
        }
        if (nonEmpty < 2) // a title row
            headerTop = r;
        for (int c = left; c <= right; ++c) {
            if (HasText(r, c))
                ++filled;
            else
                ++empty;
            if (wb.MergedRange(r, c).ColCount() > 1)
                ++merged;
        }
        headerBottom = i;
        if (filled == 1)
            continue;
        // Cells covered by a merge read as empty, so merged cells are taken off the empty count
        // before the row is judged. In a width of 6 with one title over three columns and three
        // plain titles, empty is 2 and merged is 3, and -1 < 3 starts a header.
        if (!found && merged > 0 && empty - merged < width / 2) {
            // A header row with merged cells starts a multi-level header.
            headerTop = i;
            headerBottom = i;
            found = true;
        }
        if (found) {
            // Two rows running with the same number of merged cells are read as repeating data
            // rather than further title levels, so the header's bottom is set back above the
            // previous row by the height of its first cell's merge.
            if (merged > 0 && merged == prevMerged) {
                headerBottom = i - wb.MergedRange(i, 1).RowCount();
                break;
            }
            // The first row without horizontal merges closes a multi-level header and belongs to
            // it: with merged titles in row 1 and plain ones in row 2, i is 1 here and the header
            // becomes rows 1 to 2.
            if (merged == 0) {
                headerBottom = i + 1;
                break;
            }
        }
        if (!found && empty < right / 2) // the first dense row
            break;
    }
    headerTop += 1;
    if (wb.TableCount() > 0 && wb.TableRange(0).Top == headerBottom + 1 && !FData.isEmpty() && !FData.first().isEmpty())
        headerBottom += 1;
    // A one-row header arrives here with its bottom one row short. With a title in row 1 and four
    // column names in row 2, the scan stops at i = 1 with headerTop 1 and headerBottom 1; the top
    // becomes 2, the bottom is raised to 2, and data starts at row 3.
    if (headerBottom < headerTop)
        headerBottom = headerTop;
    int dataTop = headerBottom + 1;
    // A filter that begins where the data would begin has its own title row there, so the data
    // starts one row lower.
    const TCellRange autoFilter = wb.AutoFilterRange();
    if (!autoFilter.IsEmpty() && autoFilter.Top == dataTop)
        dataTop += 1;

    FHeaderData.HeaderTop = headerTop;
    FHeaderData.HeaderBottom = headerBottom;
    FHeaderData.DataTop = dataTop;
    FHeaderData.DataBottom = rowCount;
    FHeaderData.WidthLeft = left;
    FHeaderData.WidthRight = right;
    // Must follow the assignments above, because the search reads WidthLeft and WidthRight; it
    // replaces the DataBottom just set.
    DoSearchDataBottom();
}

// Climbs from the last row past blank rows, total rows and rows filled in the last column alone.
// If row 100 starts with "Total:", row 99 is blank and row 98 holds data, the bottom becomes 98.
// When no row qualifies it ends at 1.
void TDocExcel::DoSearchDataBottom()
{
    if (!FXLApp || !FXLApp->IsOpen())
        return;
    const TWorkbook &wb = *FXLApp;
    const int left = std::max(1, FHeaderData.WidthLeft);
    const int right = std::min(FHeaderData.WidthRight, MaxColumns);
    FHeaderData.DataBottom = wb.RowCount();
    for (int r = wb.RowCount(); r > 0; --r) {
        FHeaderData.DataBottom = std::min(FHeaderData.DataBottom, r);
        int column = 0;
        bool total = false;
        for (int c = left; c <= right; ++c) {
            const TCellValue &v = wb.CellValue(r, c);
            if (v.IsEmpty())
                continue;
            // The first cell with visible text decides for the whole row, so a total word further
            // to the right does not make it a total row.
            const QString text = TrimBlanks(v.ToString()).toLower();
            if (!text.isEmpty()) {
                column = c;
                total = FTotalRegex.match(text).hasMatch();
                break;
            }
        }
        // A row whose only content is in the last column is no data row either; in a
        // one-column region that column is the data.
        const bool lastColumnOnly = column == right && left < right;
        if (column != 0 && !total && !lastColumnOnly)
            break;
    }
    // Remembered so that LoadSheetRegion can tell a bottom found here from one set later by other
    // means.
    FDataBottomAuto = FHeaderData.DataBottom;
}

// Rebuilds the grid from the workbook already open, using the present FHeaderData, without reading
// the file again.
bool TDocExcel::FillAndLoadExcelData()
{
    return Guarded(FullPath(), [this] { return FillHeaderAndData(); });
}

bool TDocExcel::FillHeaderAndData()
{
    if (!FXLApp || !FXLApp->IsOpen())
        return false;
    const TWorkbook &wb = *FXLApp;
    const THeaderData hd = FHeaderData;
    // Columns past the last a workbook can have hold nothing; they would only cost memory.
    const int left = std::max(1, hd.WidthLeft);
    const int right = std::min(hd.WidthRight, MaxColumns);
    const int w = std::max(0, right - left + 1);
    TGridRow header(w);
    // Maps sheet column c, at index c - 1, to its grid column; -1 marks a column that gives no
    // grid column.
    std::vector<int> colIndexes(std::size_t(std::max(0, right + 1)), -1);

    if (hd.HeaderBottom != -1) {
        int i = 0;
        int next = left;
        for (int c = left; c <= right; ++c) {
            if (c != next)
                continue; // covered by a horizontally merged bottom cell
            // A merged bottom title yields one grid column: for a title over columns 2 to 4, next
            // becomes 5, and columns 3 and 4 keep -1, so their cells are not loaded.
            next = c + std::max(1, wb.MergedRange(hd.HeaderBottom, c).Right - c + 1);
            colIndexes[std::size_t(c - 1)] = i;
            header[i] = wb.CellValue(hd.HeaderBottom, c).ToString();
            ++i;
        }
        // Upper rows add their titles to every column under them; rows past the sheet are empty.
        for (int r = std::min(hd.HeaderBottom - 1, wb.RowCount()); r >= std::max(1, hd.HeaderTop); --r) {
            for (int c = left; c <= right; ++c) {
                const int t = colIndexes[std::size_t(c - 1)];
                if (t < 0)
                    continue;
                const QString text = wb.CellValue(r, c).ToString();
                if (text.isEmpty())
                    continue;
                // A title spanning several columns is added to each of them. As rows are taken
                // from the bottom up, the lowest title comes first: "Jan" under a merged "Q1"
                // becomes "Jan, Q1".
                const int span = std::max(1, wb.MergedRange(r, c).Right - c + 1);
                for (int k = t; k < t + span && k < w; ++k) {
                    if (header[k].isEmpty())
                        header[k] = text;
                    else
                        header[k] += QStringLiteral(", ") + text;
                }
            }
        }
    } else {
        // No header rows: every column is taken, under an empty title.
        for (int c = left; c <= right; ++c)
            colIndexes[std::size_t(c - 1)] = c - left;
    }
    // The header was sized for the full range, but merged bottom titles use fewer columns: five
    // sheet columns with one title over two of them give indexes 0 to 3, so the header is cut to
    // four cells.
    const int largest = colIndexes.empty() ? -1 : *std::max_element(colIndexes.begin(), colIndexes.end());
    header = header.mid(0, largest + 1);
    return LoadSheetRegion(std::move(header), std::move(colIndexes), left, right);
}

// Copies the data rows under the given header. The new grid is built apart and put in place at the
// end, so an exception midway leaves FData as it was.
bool TDocExcel::LoadSheetRegion(TGridRow AHeader, std::vector<int> AColIndexes, int ALeft, int ARight)
{
    const TWorkbook &wb = *FXLApp;
    // The bottom depends on the column range, so it is searched again in case the columns changed
    // since the last search.
    if (FDataBottomAuto == FHeaderData.DataBottom) // the user has not moved the bottom
        DoSearchDataBottom();
    // A bottom more than one row above the top falls back to rows 1 to 3. A top of 5 with a bottom
    // of 4 gives 0 here and passes as a region without data rows.
    if (FHeaderData.DataBottom - FHeaderData.DataTop + 1 < 0) {
        FHeaderData.HeaderTop = 0;
        FHeaderData.HeaderBottom = 0;
        FHeaderData.DataTop = 1;
        FHeaderData.DataBottom = 3;
    }
    // Data rows get the region's full width even when the header is shorter (a
    // horizontally merged bottom title); readers use as many cells as the header has.
    const int w = std::max(0, ARight - ALeft + 1);
    TGridArray data;
    data.append(std::move(AHeader));

    // Columns enter this set as rows are read and stay in it, so later numbers in such a column
    // become dates even if their own cell has another format.
    QSet<int> dateCols; // grid columns
    QSet<int> excluded; // sheet columns
    int markerUntil = 0; // the last sheet row under the current merged first-column cell
    const int top = std::max(1, FHeaderData.DataTop);
    // Rows past the sheet are empty and would be dropped.
    const int bottom = std::min(FHeaderData.DataBottom, wb.RowCount());
    TFeedback &feedback = LoadFeedback();
    for (int r = top; r <= bottom; ++r) {
        // Progress is reported once per 1024 rows, starting with the first.
        if (((r - top) & 1023) == 0)
            feedback.Advance(r - top, bottom - top + 1);
        // The grid row this sheet row gets if it is kept. The header is row 0 and dropped rows are
        // not counted, so the limit on date detection below goes by kept rows.
        const int out = int(data.size());
        TGridRow row(w);
        // Markers follow the sheet rows, so a dropped row inside a group does not move them.
        if (r <= markerUntil && w > 0)
            row[0] = MergedCellMarker;
        QString rowText;
        bool groupScanned = false;
        for (int c = ALeft; c <= ARight; ++c) {
            const int t = AColIndexes[std::size_t(c - 1)];
            if (t < 0)
                continue;
            int format = 0;
            const TCellValue &v = wb.CellValue(r, c, &format);
            if (out < DateColumnRows && wb.FormatHasDateTime(format))
                dateCols.insert(t);
            QString text;
            if (!v.IsEmpty()) {
                // Numbers in a date column are turned from serials into date text, and text there
                // is trimmed; in other columns text is taken as it stands.
                if (dateCols.contains(t))
                    text = v.IsNumber() ? DateTimeText(wb.SerialToDateTime(v.Number)) : TrimBlanks(v.ToString());
                else
                    text = v.IsNumber() ? FloatToStr(v.Number, FormatSettings()) : v.ToString();
            }
            // Under a merged first-column cell, blank cells take the marker too, except in
            // excluded columns, where they stay blank. The first cell is handled before the
            // others, so real text there replaces the marker and stops this for the row.
            if (text.isEmpty()) {
                if (row[0] == MergedCellMarker && !excluded.contains(c))
                    row[t] = MergedCellMarker;
            } else {
                row[t] = text;
                // Groups are followed when the region starts at sheet column 1. With a first cell
                // merged over rows 5 to 7, row 5 holds the text and markerUntil becomes 7, so rows
                // 6 and 7 start with the marker.
                if (c == 1 && text != MergedCellMarker) {
                    const TCellRange m = wb.MergedRange(r, 1);
                    if (m.Bottom > r)
                        markerUntil = m.Bottom;
                    if (!groupScanned) {
                        // Columns filled in the next sheet row hold values of their own, so their
                        // blanks must not be read as part of a merge. As the region starts at
                        // column 1 here, d runs over sheet columns up to the right edge.
                        for (int d = 2; d <= w; ++d)
                            if (!wb.CellValue(r + 1, d).IsEmpty())
                                excluded.insert(d);
                        groupScanned = true;
                    }
                }
            }
            rowText += row[t];
        }
        // Blank rows and rows made up of markers are dropped, so a grid row's number cannot be
        // turned back into a sheet row by adding DataTop.
        if (!TrimBlanks(rowText).isEmpty() && !IsMarkerRow(row))
            data.append(std::move(row));
    }
    ReplaceData(std::move(data));
    // Stored together with the new grid, since the indexes describe that grid's columns.
    FColIndexes = std::move(AColIndexes);
    return true;
}

bool TDocExcel::IsMarkerRow(const TGridRow &ARow)
{
    return std::all_of(ARow.cbegin(), ARow.cend(), [](const QString &ACell) { return ACell == MergedCellMarker; });
}

// ---------------------------------------------------------------- TDocHTML

TDocHTML::TDocHTML()
{
    UpdateName(QString());
}

QString TDocHTML::GetFileTypes() const
{
    return QStringLiteral("*.htm;*.html;*.xls");
}

QString TDocHTML::GetFilterString() const
{
    return QStringLiteral("HTML(*.htm;*.html)|*.htm;*.html");
}

// Reads a page into AData, which is assigned once parsing has succeeded. A charset declared by the
// page replaces AEncoding; without one the caller's value is used, so it has to hold a usable
// default.
bool TDocHTML::LoadHtmlFile(const QString &AFileName, QByteArray &AEncoding, TGridArray &AData)
{
    const QString declaration = DetectHtmlContent(AFileName);
    if (declaration.isEmpty())
        return false;
    const QByteArray charset = HtmlCharset(declaration);
    if (!charset.isEmpty())
        AEncoding = CheckedHtmlEncoding(charset);
    std::vector<QStringList> rows;
    if (!ParseHtmlTableFile(AFileName, AEncoding, rows))
        return false;
    AData = TGridArray(rows.begin(), rows.end());
    return true;
}

bool TDocHTML::LoadFromFile(const QString &AFileName)
{
    return LoadKeepingIdentity(AFileName, [&] {
        TDocument::LoadFromFile(AFileName);
        TGridArray rows;
        if (!LoadHtmlFile(AFileName, FEncoding, rows))
            return false;
        ReplaceData(std::move(rows));
        return true;
    });
}

bool TDocHTML::Reload()
{
    // Reads the page again with the encoding held in FEncoding, without looking at the page's
    // declaration as LoadFromFile does.
    const QString path = FullPath();
    return !path.isEmpty() && LoadKeepingIdentity(path, [&] { return ParseHtmlTable(path); });
}

bool TDocHTML::ParseHtmlTable(const QString &AFileName)
{
    std::vector<QStringList> rows;
    if (!ParseHtmlTableFile(AFileName, FEncoding, rows))
        return false;
    ReplaceData(TGridArray(rows.begin(), rows.end()));
    return true;
}
