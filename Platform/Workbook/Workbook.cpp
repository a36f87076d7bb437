/*
 * Loads xls and xlsx bytes into worksheets and answers questions about the active sheet's cells,
 * merges, tables and formats. Open passes the file's bytes to LoadFromData, which picks a reader
 * by signature; the reader adds records through TWorkbookBuilder, and Finish then sorts and
 * indexes them. Lookups are binary searches over keys packed from row and column, so they depend
 * on Finish having run. Rows and columns are 1-based, while sheet, table and format indexes are
 * 0-based. The functions at the end classify number formats and turn serial day numbers into
 * dates.
 */
#include "Platform/Workbook/Workbook.h"

#include "Platform/Workbook/WorkbookBuilder.h"
#include "Platform/zkBoundedRead.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cmath>

using namespace zk::workbook;

namespace {

// Lookups return references, so a missing cell needs an object that outlives the call; this one is
// shared by all of them.
const TCellValue EmptyValue;

// Packs a place so that numeric order is row by row, then by column: row 2, column 3 gives 2 *
// 65536 + 3 = 131075. The column keeps only 16 bits, so callers check the range first; column
// 65537 would otherwise pass for column 1.
quint64 CellKey(int ARow, int ACol)
{
    return (quint64(quint32(ARow)) << 16) | quint64(quint16(ACol));
}

// Merges of at most this many cells are indexed cell by cell.
constexpr qint64 IndexedMergeArea = 4096;

} // namespace

// Empty gives a null string, and an error cell gives its stored text just as a text cell does.
// Only numbers need formatting, after the switch.
QString TCellValue::ToString() const
{
    switch (Kind) {
    case TCellKind::Empty:
        return {};
    case TCellKind::Text:
    case TCellKind::Error:
        return Text;
    case TCellKind::Boolean:
        return Boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case TCellKind::Number:
        break;
    }
    // Catches infinities and NaN, which would otherwise come out as "inf" or "nan".
    if (!std::isfinite(Number))
        return QStringLiteral("#NUM!");
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". This format turns to
    // an exponent below 0.0001 and from 1e15 up.
    QString text = QString::number(Number, 'g', 15);
    // "1e+20" -> "1E20", "1.5e-05" -> "1.5E-5"
    const int e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString exponent = text.mid(e + 1);
        bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('+')) || negative)
            exponent.remove(0, 1);
        // Qt pads the exponent to two digits; the size test keeps the last digit even if it is a
        // zero.
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        text = text.left(e) + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}

// ---------------------------------------------------------------- worksheet

const TWorksheet::TCellEntry *TWorksheet::Find(int ARow, int ACol) const
{
    // The counts come from the stored cells, so this rejects places beyond the used area early,
    // and also columns too wide for CellKey.
    if (ARow < 1 || ACol < 1 || ARow > FRowCount || ACol > FColCount)
        return nullptr;
    const quint64 key = CellKey(ARow, ACol);
    auto it =
        std::lower_bound(FCells.begin(), FCells.end(), key, [](const TCellEntry &e, quint64 k) { return e.Key < k; });
    if (it == FCells.end() || it->Key != key)
        return nullptr;
    return &*it;
}

// A missing cell reads as EmptyValue with format 0. The reference points into the sheet's own
// storage and is good only while the sheet lives.
const TCellValue &TWorksheet::CellValue(int ARow, int ACol, int *AFormatIndex) const
{
    const TCellEntry *entry = Find(ARow, ACol);
    if (AFormatIndex)
        *AFormatIndex = entry ? entry->Format : 0;
    return entry ? entry->Value : EmptyValue;
}

// Looks in the cell-by-cell index first and then through the large merges. A place in no merge, or
// outside the limits, comes back as a range of that one cell.
TCellRange TWorksheet::MergedRange(int ARow, int ACol) const
{
    if (ARow >= 1 && ACol >= 1 && ARow <= MaxXlsxRows && ACol <= 0xFFFF) {
        const quint64 key = CellKey(ARow, ACol);
        auto it = std::lower_bound(FMergeIndex.begin(), FMergeIndex.end(), key,
                                   [](const std::pair<quint64, int> &e, quint64 k) { return e.first < k; });
        if (it != FMergeIndex.end() && it->first == key)
            return FMerged[std::size_t(it->second)];
        // Reached only when the index has no entry, so a small merge wins over a large one that
        // overlaps it, whatever their order in the file. Among large merges the first added wins.
        for (int i : FLargeMerges)
            if (FMerged[std::size_t(i)].Contains(ARow, ACol))
                return FMerged[std::size_t(i)];
    }
    return TCellRange{ARow, ACol, ARow, ACol};
}

TCellRange TWorksheet::TableRange(int AIndex) const
{
    if (AIndex < 0 || AIndex >= TableCount())
        return {};
    return FTables[std::size_t(AIndex)];
}

// ---------------------------------------------------------------- builder

TWorksheet &TWorkbookBuilder::AddSheet(const QString &AName, TSheetVisibility AVisibility)
{
    // Tested before the sheet is added, hence the strict comparison: exactly MaxSheets sheets are
    // accepted.
    Check(int(FBook.FSheets.size()) < FLimits.MaxSheets, "more sheets than the sheet bound");
    auto sheet = std::make_unique<TWorksheet>();
    sheet->FName = AName;
    sheet->FVisibility = AVisibility;
    // The list holds pointers, so the reference returned below stays valid when later sheets make
    // the list grow.
    FBook.FSheets.push_back(std::move(sheet));
    return *FBook.FSheets.back();
}

// Only appends; order and duplicates are left to Finish, so a reader may deliver cells in any
// order.
void TWorkbookBuilder::AddCell(TWorksheet &ASheet, int ARow, int ACol, int AFormat, TCellValue &&AValue)
{
    Check(ARow >= 1 && ACol >= 1 && ARow <= MaxXlsxRows && ACol <= MaxXlsxCols, "a cell outside the sheet");
    // The counter runs over all sheets and includes merges and repeated records, so it bounds the
    // work done and not just the cells kept.
    Check(++FCellCount <= FLimits.MaxCells, "more cells than the cell bound");
    ASheet.FCells.push_back({CellKey(ARow, ACol), AFormat, std::move(AValue)});
}

void TWorkbookBuilder::AddMerge(TWorksheet &ASheet, const TCellRange &ARange)
{
    Check(!ARange.IsEmpty() && ARange.Top >= 1 && ARange.Left >= 1 && ARange.Bottom <= MaxXlsxRows &&
              ARange.Right <= MaxXlsxCols,
          "a merged range outside the sheet");
    // A one-cell merge changes nothing, since MergedRange gives the same answer without it. It is
    // dropped before it counts against the bound.
    if (ARange.RowCount() == 1 && ARange.ColCount() == 1)
        return;
    Check(++FCellCount <= FLimits.MaxCells, "more cells than the cell bound");
    ASheet.FMerged.push_back(ARange);
}

// Turns the collected records into the sorted form the lookups need. It moves the format texts out
// of the builder, so it is meant to run once, after the last record.
void TWorkbookBuilder::Finish()
{
    for (auto &sheetPtr : FBook.FSheets) {
        TWorksheet &sheet = *sheetPtr;
        auto &cells = sheet.FCells;
        // Stability matters: records with equal keys stay in order of arrival, which lets the loop
        // below tell which came last.
        std::stable_sort(
            cells.begin(), cells.end(),
            [](const TWorksheet::TCellEntry &a, const TWorksheet::TCellEntry &b) { return a.Key < b.Key; });
        // The last record of a place wins.
        std::size_t out = 0;
        // Compacts in place, with out as the number of cells kept. A1=5, B1=7, A1=9 sorts to 5, 9,
        // 7; the 9 overwrites the 5, and two cells remain.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (out > 0 && cells[out - 1].Key == cells[i].Key) {
                cells[out - 1] = std::move(cells[i]);
            } else {
                // Until the first duplicate both positions are equal, and a cell must not be moved
                // onto itself.
                if (out != i)
                    cells[out] = std::move(cells[i]);
                ++out;
            }
        }
        cells.resize(out);
        cells.shrink_to_fit();
        // The last key would give the last row, but the widest column can be in any row, so every
        // cell is visited. Merges do not extend the counts.
        for (const auto &cell : cells) {
            sheet.FRowCount = std::max(sheet.FRowCount, int(cell.Key >> 16));
            sheet.FColCount = std::max(sheet.FColCount, int(cell.Key & 0xFFFF));
        }

        // Starts afresh for each sheet and caps its index entries; many medium merges could
        // otherwise fill memory although each is within IndexedMergeArea.
        qint64 budget = FLimits.MaxCells;
        for (int i = 0; i < int(sheet.FMerged.size()); ++i) {
            const TCellRange &m = sheet.FMerged[std::size_t(i)];
            // Widened before multiplying, because the area of a merge over a whole sheet does not
            // fit in 32 bits.
            const qint64 area = qint64(m.RowCount()) * m.ColCount();
            // A 64 by 64 merge has 4096 cells and is indexed; 64 by 65 has 4160 and goes to the
            // list that MergedRange scans.
            if (area > IndexedMergeArea || area > budget) {
                sheet.FLargeMerges.push_back(i);
                continue;
            }
            budget -= area;
            for (int r = m.Top; r <= m.Bottom; ++r)
                for (int c = m.Left; c <= m.Right; ++c)
                    sheet.FMergeIndex.emplace_back(CellKey(r, c), i);
        }
        // The first merge of a place wins when a damaged file overlaps them.
        std::stable_sort(sheet.FMergeIndex.begin(), sheet.FMergeIndex.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // Of equal keys the first is kept, which after the stable sort is the merge with the
        // lowest position in FMerged.
        sheet.FMergeIndex.erase(std::unique(sheet.FMergeIndex.begin(), sheet.FMergeIndex.end(),
                                            [](const auto &a, const auto &b) { return a.first == b.first; }),
                                sheet.FMergeIndex.end());
    }
    Check(!FBook.FSheets.empty(), "no sheet");
    // An active index that matches no sheet falls back to the first one. The check above
    // guarantees that there is one.
    FBook.FActive = (FActive >= 0 && FActive < int(FBook.FSheets.size())) ? FActive : 0;
    FBook.FFormatTexts = std::move(FFormats);
    FBook.FFormatIsDate.clear();
    FBook.FFormatIsDate.reserve(FBook.FFormatTexts.size());
    // Many cell formats share a text, so each distinct text is parsed once. FFormatIsDate stays
    // parallel to FFormatTexts, one entry per index.
    QHash<QString, bool> known;
    for (const QString &text : FBook.FFormatTexts) {
        auto it = known.find(text);
        if (it == known.end())
            it = known.insert(text, IsDateTimeFormat(text));
        FBook.FFormatIsDate.push_back(it.value());
    }
}

// ---------------------------------------------------------------- workbook

TWorkbook::TWorkbook(const TWorkbookLimits &ALimits) : FLimits(ALimits)
{}

TWorkbook::~TWorkbook() = default;

// Failures to open and files over the bound are reported as EWorkbookError; the content is judged
// in LoadFromData.
void TWorkbook::Open(const QString &AFileName, const TProgressCallback &AProgress)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EWorkbookError(CorruptedExcelFileMessage, QStringLiteral("cannot be opened: ") + file.errorString());
    const QString tooLarge = QStringLiteral("larger than the file bound of %1 bytes").arg(FLimits.MaxFileSize);
    if (file.size() > FLimits.MaxFileSize)
        throw EWorkbookError(CorruptedExcelFileMessage, tooLarge);
    // Asks for one byte beyond the bound, so a file that yields more than its reported size is
    // refused instead of being cut short. With a bound of 100, receiving 101 bytes means too
    // large.
    const QByteArray data = ReadAtMost(file, FLimits.MaxFileSize + 1);
    if (data.size() > FLimits.MaxFileSize)
        throw EWorkbookError(CorruptedExcelFileMessage, tooLarge);
    LoadFromData(data, AProgress);
}

void TWorkbook::LoadFromData(const QByteArray &AData, const TProgressCallback &AProgress)
{
    // Everything is built in a separate workbook, so an exception leaves the current content as it
    // was.
    TWorkbook fresh(FLimits);
    try {
        TWorkbookBuilder builder(fresh, FLimits, AProgress);
        if (AData.startsWith("PK\x03\x04"))
            ReadXlsx(AData, builder);
        else if (AData.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            ReadXls(AData, builder);
        else
            Corrupt("neither a zip package nor a compound file");
        // Stays inside the try block because its own checks, such as the one for a book without
        // sheets, must be translated too.
        builder.Finish();
    } catch (const TCorrupt &corrupt) {
        throw EWorkbookError(CorruptedExcelFileMessage,
                             corrupt.Part.isEmpty() ? corrupt.Guard
                                                    : corrupt.Part + QStringLiteral(": ") + corrupt.Guard);
    } catch (const std::bad_alloc &) {
        throw EWorkbookError(CorruptedExcelFileMessage, QStringLiteral("out of memory"));
    }
    // Nothing is replaced until loading has succeeded. The old sheets are destroyed here, so sheet
    // pointers and cell references taken earlier become invalid.
    FSheets = std::move(fresh.FSheets);
    FActive = fresh.FActive;
    FDate1904 = fresh.FDate1904;
    FFormatTexts = std::move(fresh.FFormatTexts);
    FFormatIsDate = std::move(fresh.FFormatIsDate);
}

// An index out of range is ignored and the active sheet stays.
void TWorkbook::SetActiveSheet(int AIndex)
{
    if (AIndex >= 0 && AIndex < SheetCount())
        FActive = AIndex;
}

// Case is ignored and the first match wins; without a match the active sheet is unchanged.
bool TWorkbook::SetActiveSheetByName(const QString &AName)
{
    for (int i = 0; i < SheetCount(); ++i)
        if (FSheets[std::size_t(i)]->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            FActive = i;
            return true;
        }
    return false;
}

QString TWorkbook::ActiveSheetName() const
{
    const TWorksheet *sheet = Active();
    return sheet ? sheet->Name() : QString();
}

// Null before anything is loaded, which is why the forwarding methods below test it. The index
// needs no check here, since Finish and both setters keep it in range.
const TWorksheet *TWorkbook::Active() const
{
    return FSheets.empty() ? nullptr : FSheets[std::size_t(FActive)].get();
}

int TWorkbook::RowCount() const
{
    return Active() ? Active()->RowCount() : 0;
}

int TWorkbook::ColCount() const
{
    return Active() ? Active()->ColCount() : 0;
}

const TCellValue &TWorkbook::CellValue(int ARow, int ACol, int *AFormatIndex) const
{
    if (const TWorksheet *sheet = Active())
        return sheet->CellValue(ARow, ACol, AFormatIndex);
    // The format output is set even without a sheet, so the caller never reads an uninitialized
    // index.
    if (AFormatIndex)
        *AFormatIndex = 0;
    return EmptyValue;
}

TCellRange TWorkbook::MergedRange(int ARow, int ACol) const
{
    return Active() ? Active()->MergedRange(ARow, ACol) : TCellRange{ARow, ACol, ARow, ACol};
}

int TWorkbook::TableCount() const
{
    return Active() ? Active()->TableCount() : 0;
}

TCellRange TWorkbook::TableRange(int AIndex) const
{
    return Active() ? Active()->TableRange(AIndex) : TCellRange{};
}

TCellRange TWorkbook::AutoFilterRange() const
{
    return Active() ? Active()->AutoFilterRange() : TCellRange{};
}

QString TWorkbook::FormatText(int AFormatIndex) const
{
    // Agrees with FormatHasDateTime, which answers false for the same indexes: an unknown format
    // counts as General, not as a date.
    if (AFormatIndex < 0 || AFormatIndex >= int(FFormatTexts.size()))
        return QStringLiteral("General");
    return FFormatTexts[std::size_t(AFormatIndex)];
}

bool TWorkbook::FormatHasDateTime(int AFormatIndex) const
{
    if (AFormatIndex < 0 || AFormatIndex >= int(FFormatIsDate.size()))
        return false;
    return FFormatIsDate[std::size_t(AFormatIndex)];
}

double TWorkbook::SerialToDateTime(double ASerial) const
{
    return ExcelSerialToDateTime(ASerial, FDate1904);
}

// ---------------------------------------------------------------- formats and dates

bool IsDateTimeFormat(const QString &AFormatText)
{
    if (AFormatText.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return false;
    const int n = int(AFormatText.size());
    // The first date or time letter outside literals and brackets decides, in whichever section it
    // stands. "0.00" finds none; a quoted "days" after a number is skipped, so its d does not
    // count.
    for (int i = 0; i < n; ++i) {
        const QChar ch = AFormatText[i].toLower();
        if (ch == QLatin1Char('"')) {
            const int close = int(AFormatText.indexOf(QLatin1Char('"'), i + 1));
            // Without a closing quote the rest is literal, and no token was found before it.
            if (close < 0)
                return false;
            i = close;
        } else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*')) {
            ++i; // the next character is shown or used as filler, not a token
        } else if (ch == QLatin1Char('[')) {
            const int close = int(AFormatText.indexOf(QLatin1Char(']'), i + 1));
            if (close < 0)
                return false;
            // [h], [mm], [ss]: elapsed time; colours, conditions and locales are ignored.
            const QString inner = AFormatText.mid(i + 1, close - i - 1).toLower();
            // Empty brackets have no first character to look at.
            if (!inner.isEmpty()) {
                const QChar first = inner[0];
                // The whole bracket must repeat one letter: [mm] is elapsed time, whereas
                // [Magenta] starts with m but is skipped as a colour.
                if ((first == QLatin1Char('h') || first == QLatin1Char('m') || first == QLatin1Char('s')) &&
                    inner.count(first) == inner.size())
                    return true;
            }
            i = close;
        } else if (ch == QLatin1Char('d') || ch == QLatin1Char('m') || ch == QLatin1Char('y') ||
                   ch == QLatin1Char('h') || ch == QLatin1Char('s')) {
            return true;
        }
    }
    return false;
}

// An id without a text here, such as 23, gives a null string, which differs from the "General" of
// id 0.
QString BuiltInNumberFormat(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("\"$\"#,##0_);(\"$\"#,##0)");
    case 6:
        return QStringLiteral("\"$\"#,##0_);[Red](\"$\"#,##0)");
    case 7:
        return QStringLiteral("\"$\"#,##0.00_);(\"$\"#,##0.00)");
    case 8:
        return QStringLiteral("\"$\"#,##0.00_);[Red](\"$\"#,##0.00)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/?\?");
    case 14:
        return QStringLiteral("mm-dd-yy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yy h:mm");
    // Dates and times of the East Asian locales.
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 34:
    case 35:
    case 36:
    case 50:
    case 51:
    case 52:
    case 53:
    case 54:
    case 57:
    case 58:
        // One pattern serves all these ids; its letters are enough for IsDateTimeFormat to see a
        // date.
        return QStringLiteral("yyyy/m/d");
    case 32:
    case 55:
        return QStringLiteral("h:mm");
    case 33:
    case 56:
        return QStringLiteral("h:mm:ss");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 41:
        return QStringLiteral("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)");
    case 42:
        return QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)");
    case 43:
        return QStringLiteral("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)");
    case 44:
        return QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"?\?_);_(@_)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mmss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return {};
    }
}

// The result counts days from 1899-12-30, with the time of day as the fraction. Negative, infinite
// and NaN serials, and days past the end of 9999, raise EConvertError.
double ExcelSerialToDateTime(double ASerial, bool ADate1904)
{
    // 9999-12-31 is the last day either system can show.
    constexpr double LastDay = 2958466;
    double result = ASerial;
    if (std::isfinite(ASerial) && ASerial >= 0) {
        // Serial 0 of the 1904 system becomes 1462. In the 1900 system 1 becomes 2, which is
        // 1900-01-01, and 59 becomes 60, 28 February; 60 itself stays 60 and so falls on that same
        // day. From 61 on both counts agree, and values below 1 are pure times.
        if (ADate1904)
            result = ASerial + 1462; // 1904-01-01
        else if (ASerial >= 1 && ASerial < 60)
            result = ASerial + 1; // the 1900 system counts a 29 February 1900 that never was
        // The limit is the day after the last valid one, so any time on 9999-12-31 passes. It
        // applies after the shift: in the 1904 system 2957003 is accepted and 2957004 is not.
        if (result < LastDay)
            return result;
    }
    throw EConvertError(QStringLiteral("%1 is not a valid date").arg(ASerial));
}
