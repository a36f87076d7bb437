#pragma once

// Shared by the format readers; not part of the reader's public face.

#include "Platform/Workbook/Workbook.h"
#include "Platform/zkProgress.h"

#include <QHash>

namespace zk::workbook {

// Thrown inside the readers; Open turns it into EWorkbookError with the guard and the
// part as its reason. Cheap on purpose: malformed input is common and should not
// capture a stack each time.
struct TCorrupt
{
    QString Guard; // what was wrong, in a few words
    QString Part;  // where: a part of the package, a stream or a sheet; empty when not known
};

[[noreturn]] inline void Corrupt(const QString &guard)
{
    throw TCorrupt{guard, {}};
}

[[noreturn]] inline void Corrupt(const char *guard)
{
    Corrupt(QString::fromLatin1(guard));
}

inline void Check(bool condition, const char *guard)
{
    if (!condition)
        Corrupt(guard);
}

// Runs `read` over `part`: a refusal inside that names no part of its own names this one.
template <typename F>
auto InPart(const QString &part, F &&read) -> decltype(read())
{
    try {
        return read();
    } catch (TCorrupt &corrupt) {
        if (corrupt.Part.isEmpty())
            corrupt.Part = part;
        throw;
    }
}

inline constexpr int MaxXlsxRows = 1048576;
inline constexpr int MaxXlsxCols = 16384;

} // namespace zk::workbook

// Fills a fresh workbook; Finish() sorts and indexes what was added.
class TWorkbookBuilder
{
public:
    TWorkbookBuilder(TWorkbook &target, const TWorkbookLimits &limits, const TProgressCallback &progress = {})
        : FBook(target), FLimits(limits), FProgress(progress)
    {
    }

    const TWorkbookLimits &Limits() const { return FLimits; }
    // How far the read has come: `done` of `total` bytes of the file or of its stream.
    void Progress(qint64 done, qint64 total) const
    {
        if (FProgress)
            FProgress(done, total);
    }

    TWorksheet &AddSheet(const QString &name, TSheetVisibility visibility);
    TWorksheet &Sheet(int index) { return *FBook.FSheets.at(std::size_t(index)); }
    int SheetCount() const { return int(FBook.FSheets.size()); }
    // Rows and columns one-based; a later cell at the same place replaces an earlier one.
    void AddCell(TWorksheet &sheet, int row, int col, int format, TCellValue &&value);
    void AddMerge(TWorksheet &sheet, const TCellRange &range);
    void AddTable(TWorksheet &sheet, const TCellRange &range) { sheet.FTables.push_back(range); }
    void SetAutoFilter(TWorksheet &sheet, const TCellRange &range) { sheet.FAutoFilter = range; }
    void SetDimension(TWorksheet &sheet, const TCellRange &range) { sheet.FDimension = range; }

    void SetActiveSheet(int index) { FActive = index; }
    void SetDate1904(bool value) { FBook.FDate1904 = value; }
    // The number format text of each format index, in order.
    void SetFormats(std::vector<QString> texts) { FFormats = std::move(texts); }

    void Finish();

private:
    TWorkbook &FBook;
    TWorkbookLimits FLimits;
    TProgressCallback FProgress;
    qint64 FCellCount = 0;
    int FActive = 0;
    std::vector<QString> FFormats;
};

void ReadXlsx(const QByteArray &data, TWorkbookBuilder &builder);
void ReadXls(const QByteArray &data, TWorkbookBuilder &builder);
