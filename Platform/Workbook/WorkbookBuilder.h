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
    QString Part; // where: a part of the package, a stream or a sheet; empty when not known
};

[[noreturn]] inline void Corrupt(const QString &AGuard)
{
    throw TCorrupt{AGuard, {}};
}

[[noreturn]] inline void Corrupt(const char *AGuard)
{
    Corrupt(QString::fromLatin1(AGuard));
}

inline void Check(bool ACondition, const char *AGuard)
{
    if (!ACondition)
        Corrupt(AGuard);
}

// Runs `read` over `part`: a refusal inside that names no part of its own names this one.
template <typename F>
auto InPart(const QString &APart, F &&ARead) -> decltype(ARead())
{
    try {
        return ARead();
    } catch (TCorrupt &corrupt) {
        if (corrupt.Part.isEmpty())
            corrupt.Part = APart;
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
    TWorkbookBuilder(TWorkbook &ATarget, const TWorkbookLimits &ALimits, const TProgressCallback &AProgress = {})
        : FBook(ATarget), FLimits(ALimits), FProgress(AProgress)
    {}

    const TWorkbookLimits &Limits() const { return FLimits; }
    // How far the read has come: `done` of `total` bytes of the file or of its stream.
    void Progress(qint64 ADone, qint64 ATotal) const
    {
        if (FProgress)
            FProgress(ADone, ATotal);
    }

    TWorksheet &AddSheet(const QString &AName, TSheetVisibility AVisibility);
    TWorksheet &Sheet(int AIndex) { return *FBook.FSheets.at(std::size_t(AIndex)); }
    int SheetCount() const { return int(FBook.FSheets.size()); }
    // Rows and columns one-based; a later cell at the same place replaces an earlier one.
    void AddCell(TWorksheet &ASheet, int ARow, int ACol, int AFormat, TCellValue &&AValue);
    void AddMerge(TWorksheet &ASheet, const TCellRange &ARange);
    void AddTable(TWorksheet &ASheet, const TCellRange &ARange) { ASheet.FTables.push_back(ARange); }
    void SetAutoFilter(TWorksheet &ASheet, const TCellRange &ARange) { ASheet.FAutoFilter = ARange; }
    void SetDimension(TWorksheet &ASheet, const TCellRange &ARange) { ASheet.FDimension = ARange; }

    void SetActiveSheet(int AIndex) { FActive = AIndex; }
    void SetDate1904(bool AValue) { FBook.FDate1904 = AValue; }
    // The number format text of each format index, in order.
    void SetFormats(std::vector<QString> ATexts) { FFormats = std::move(ATexts); }

    void Finish();

private:
    TWorkbook &FBook;
    TWorkbookLimits FLimits;
    TProgressCallback FProgress;
    qint64 FCellCount = 0;
    int FActive = 0;
    std::vector<QString> FFormats;
};

void ReadXlsx(const QByteArray &AData, TWorkbookBuilder &ABuilder);
void ReadXls(const QByteArray &AData, TWorkbookBuilder &ABuilder);
