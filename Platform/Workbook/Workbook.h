#pragma once

// Our own workbook reader: .xlsx/.xlsm (zip + XML) and .xls (BIFF8, also BIFF5/7,
// in the compound-file container). It reads values only: cached results of
// formulas, number formats to tell dates from numbers, merged ranges, tables,
// autofilters, the active sheet and the date system. Nothing is recalculated.
//
// How the Excel document uses it (rows and columns are one-based, as on the sheet):
//
//   TWorkbook wb;                                   // the document's FXLApp
//   wb.Open(fileName);                              // throws EWorkbookError: "Corrupted Excel file"
//   if (!sheetName.isEmpty()) wb.SetActiveSheetByName(sheetName);
//   for (int r = 1; r <= wb.RowCount(); ++r)
//       for (int c = 1; c <= wb.ColCount(); ++c) {
//           int fmt = 0;
//           const TCellValue &v = wb.CellValue(r, c, &fmt);
//           if (v.IsNumber() && wb.FormatHasDateTime(fmt))
//               date = wb.SerialToDateTime(v.Number);   // throws EConvertError for no date
//           else if (v.IsNumber()) text = FloatToStr(v.Number);
//           else text = v.ToString();                 // "TRUE", "#DIV/0!", the string
//           const TCellRange m = wb.MergedRange(r, c);    // the cell itself when not merged
//       }
//   wb.TableCount(); wb.TableRange(0); wb.AutoFilterRange().IsEmpty();
//
// A failed Open leaves the previously open workbook as it was. All calls that take a
// row and column accept any numbers: outside the sheet they see empty cells.

#include "Platform/Exception.h"
#include "Platform/zkProgress.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// A file that is no workbook or a damaged one. The message is always
// CorruptedExcelFileMessage, the text the Excel document shows; the reason says for the
// log which guard refused the file and where ("xl/worksheets/sheet1.xml: a malformed
// cell reference").
class EWorkbookError : public Exception
{
public:
    EWorkbookError(const QString &AMessage, const QString &AReason)
        : Exception(AMessage, QStringLiteral("EWorkbookError")), FReason(AReason)
    {}

    const QString &Reason() const { return FReason; }

private:
    QString FReason;
};

inline const QString CorruptedExcelFileMessage = QStringLiteral("Corrupted Excel file");

enum class TCellKind { Empty, Number, Text, Boolean, Error };

// The value of one cell. For a formula, Kind is the kind of its cached result.
struct TCellValue
{
    TCellKind Kind = TCellKind::Empty;
    bool Formula = false;
    bool Boolean = false;
    double Number = 0;
    QString Text; // the string, or the error's text ("#N/A") for Error

    bool IsEmpty() const { return Kind == TCellKind::Empty; }
    // A number or a formula whose cached result is a number.
    bool IsNumber() const { return Kind == TCellKind::Number; }
    // The text form: the string, "TRUE"/"FALSE", the error text, a number in the
    // general form with "." and up to 15 significant digits; empty for an empty cell.
    QString ToString() const;
};

// A rectangle of cells, one-based, both ends included. A default range is empty.
struct TCellRange
{
    int Top = 0;
    int Left = 0;
    int Bottom = -1;
    int Right = -1;

    bool IsEmpty() const { return Bottom < Top || Right < Left; }
    int RowCount() const { return IsEmpty() ? 0 : Bottom - Top + 1; }
    int ColCount() const { return IsEmpty() ? 0 : Right - Left + 1; }
    bool Contains(int ARow, int ACol) const { return ARow >= Top && ARow <= Bottom && ACol >= Left && ACol <= Right; }
    bool operator==(const TCellRange &AOther) const = default;
};

enum class TSheetVisibility { Visible, Hidden, VeryHidden };

// Bounds on what an outside file may make the reader do.
struct TWorkbookLimits
{
    qint64 MaxFileSize = 512LL * 1024 * 1024;
    qint64 MaxPartSize = 512LL * 1024 * 1024; // one zip entry or compound-file stream, unpacked
    qint64 MaxTotalUnpacked = 1024LL * 1024 * 1024; // all zip entries read
    qint64 InflateRatioFloor = 8LL * 1024 * 1024; // below this an entry may inflate at any ratio
    int MaxInflateRatio = 200; // unpacked : packed
    qint64 MaxCells = 20 * 1000 * 1000;
    int MaxXmlDepth = 128;
    int MaxSheets = 4096;
};

class TWorksheet
{
public:
    const QString &Name() const { return FName; }
    TSheetVisibility Visibility() const { return FVisibility; }

    // The last row and column that hold a cell record (a value or a formatted blank).
    int RowCount() const { return FRowCount; }
    int ColCount() const { return FColCount; }
    // The extent the file declares (its dimension); may be empty or disagree with the cells.
    const TCellRange &Dimension() const { return FDimension; }

    const TCellValue &CellValue(int ARow, int ACol, int *AFormatIndex = nullptr) const;
    // Every cell record, row by row and in each row by column.
    template <typename F>
    void ForEachCell(F &&AVisit) const
    {
        for (const TCellEntry &entry : FCells)
            AVisit(int(entry.Key >> 16), int(entry.Key & 0xFFFF), entry.Value);
    }
    // The merged area that contains the cell, or the cell itself.
    TCellRange MergedRange(int ARow, int ACol) const;
    const std::vector<TCellRange> &MergedRanges() const { return FMerged; }
    int TableCount() const { return int(FTables.size()); }
    TCellRange TableRange(int AIndex) const;
    // Empty when the sheet has no autofilter.
    const TCellRange &AutoFilterRange() const { return FAutoFilter; }

private:
    friend class TWorkbookBuilder;
    struct TCellEntry
    {
        quint64 Key; // row << 16 | col
        int Format;
        TCellValue Value;
    };
    const TCellEntry *Find(int ARow, int ACol) const;

    QString FName;
    TSheetVisibility FVisibility = TSheetVisibility::Visible;
    int FRowCount = 0;
    int FColCount = 0;
    TCellRange FDimension;
    std::vector<TCellEntry> FCells; // sorted by Key
    std::vector<TCellRange> FMerged;
    // Cell key -> index in FMerged, for merges of moderate area; the large ones are scanned.
    std::vector<std::pair<quint64, int>> FMergeIndex;
    std::vector<int> FLargeMerges;
    std::vector<TCellRange> FTables;
    TCellRange FAutoFilter;
};

class TWorkbook
{
public:
    explicit TWorkbook(const TWorkbookLimits &ALimits = {});
    ~TWorkbook();
    TWorkbook(const TWorkbook &) = delete;
    TWorkbook &operator=(const TWorkbook &) = delete;

    // Opens a file, its format told from its content (zip: .xlsx/.xlsm, compound file:
    // .xls). Throws EWorkbookError; then the previous workbook stays open. `progress`
    // hears how far the read has come; an exception it throws leaves the same way.
    void Open(const QString &AFileName, const TProgressCallback &AProgress = {});
    void LoadFromData(const QByteArray &AData, const TProgressCallback &AProgress = {});
    bool IsOpen() const { return !FSheets.empty(); }

    int SheetCount() const { return int(FSheets.size()); }
    const TWorksheet &Sheet(int AIndex) const { return *FSheets.at(std::size_t(AIndex)); }
    // Zero-based; starts as the workbook's own active tab.
    int ActiveSheet() const { return FActive; }
    void SetActiveSheet(int AIndex);
    // False when the workbook has no sheet of that name (the active sheet is kept).
    bool SetActiveSheetByName(const QString &AName);
    QString ActiveSheetName() const;

    // The active sheet's cells, as TWorksheet gives them; empty when nothing is open.
    int RowCount() const;
    int ColCount() const;
    const TCellValue &CellValue(int ARow, int ACol, int *AFormatIndex = nullptr) const;
    TCellRange MergedRange(int ARow, int ACol) const;
    int TableCount() const;
    TCellRange TableRange(int AIndex) const;
    TCellRange AutoFilterRange() const;

    // The number format of a cell's format index ("General" for an unknown index).
    QString FormatText(int AFormatIndex) const;
    bool FormatHasDateTime(int AFormatIndex) const;

    bool DateSystem1904() const { return FDate1904; }
    // A serial number of this workbook's date system as days since 1899-12-30 (the
    // system's TDateTime). Throws EConvertError for a number that is no date.
    double SerialToDateTime(double ASerial) const;

private:
    friend class TWorkbookBuilder;
    const TWorksheet *Active() const;

    TWorkbookLimits FLimits;
    std::vector<std::unique_ptr<TWorksheet>> FSheets;
    int FActive = 0;
    bool FDate1904 = false;
    std::vector<QString> FFormatTexts; // per format index
    std::vector<bool> FFormatIsDate;
};

// Whether a number format shows date or time parts: a d, m, y, h or s outside quotes,
// escapes and brackets, or an elapsed-time bracket such as [h] or [mm].
bool IsDateTimeFormat(const QString &AFormatText);
// The text of a built-in number format id; empty for an id that has none.
QString BuiltInNumberFormat(int id);
// Serial number to days since 1899-12-30, for either date system; throws EConvertError.
double ExcelSerialToDateTime(double ASerial, bool ADate1904);
