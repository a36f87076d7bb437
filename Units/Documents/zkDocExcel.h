#pragma once

#include "Documents/zkDocument.h"

#include "Platform/Workbook/Workbook.h"

#include <QByteArray>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Written under a vertically merged cell of the sheet's first column: a no-break space
// and a blank. The kernel's loader recognises it; trimming to the ordinary space keeps it.
inline const QString MergedCellMarker = QString(QChar(0x00A0)) + QLatin1Char(' ');

// The base-language word of total rows ("Total"), whatever the interface language.
QString TotalWord();

// Blanks and control characters (up to the ordinary space) off both ends; the
// no-break space stays.
QString TrimBlanks(const QString &AText);

// The document of the "Excel" kind: one sheet of a workbook, its header and data block
// found by itself and turned into the grid array. A file that is an HTML page saved
// under a workbook extension is read as an HTML table.
class TDocExcel : public TDocument, public IExcelParameters
{
    ZK_DOCUMENT_CLASS(TDocExcel)

public:
    // The most columns a workbook format has; bounds regions the user sets.
    static constexpr int MaxColumns = 16384;
    // Only this many output rows decide which columns hold dates.
    static constexpr int DateColumnRows = 100;

    TDocExcel();
    ~TDocExcel() override;

    QString GetFileTypes() const override;
    QString GetFilterString() const override;
    // False for a file that cannot be loaded (LoadError says why: GlobalStrings.ErrorXls
    // for one that is no readable workbook, the reader's text otherwise). The document
    // then stays exactly as it was: grid array, header data, workbook, path and name.
    bool LoadFromFile(const QString &AFileName) override;
    bool Reload() override;
    bool SilentLoad() override;

    THeaderData GetHeaderData() const override { return FHeaderData; }

    // The open workbook; null before the first load.
    TWorkbook *XLApp() const { return FXLApp.get(); }
    THeaderData HeaderData() const { return FHeaderData; }
    void SetHeaderData(const THeaderData &AValue) { FHeaderData = AValue; }
    THeaderData HeaderDataInitial() const { return FHeaderDataInitial; }
    void SetHeaderDataInitial(const THeaderData &AValue) { FHeaderDataInitial = AValue; }
    int DataBottomAuto() const { return FDataBottomAuto; }
    void SetDataBottomAuto(int AValue) { FDataBottomAuto = AValue; }
    // The chosen sheet, or the open workbook's active sheet when none was chosen.
    QString SheetName() const;
    void SetSheetName(const QString &AValue) { FSheetName = AValue; }
    int ExcelCols() const { return FExcelCols; }
    // Entry c - 1: the grid column that receives sheet column c, or -1.
    const std::vector<int> &ColIndexes() const { return FColIndexes; }
    const QRegularExpression &TotalRegex() const { return FTotalRegex; }

    // Finds the header and data block of the active sheet and stores it in HeaderData.
    void DoSearchHeaderAndData();
    // Moves HeaderData.DataBottom up past empty and total rows; stores it in DataBottomAuto.
    void DoSearchDataBottom();
    // Rebuilds the grid array from the open workbook with the HeaderData in force; on
    // False (LoadError says why) the document stays as it was.
    bool FillAndLoadExcelData();

    // No cells, or every cell is the MergedCellMarker.
    static bool IsMarkerRow(const TGridRow &ARow);

private:
    // Everything a load may change.
    struct TSnapshot
    {
        TLoadIdentity Identity;
        TGridArray Data;
        THeaderData HeaderData;
        THeaderData HeaderDataInitial;
        int DataBottomAuto = -1;
        int ExcelCols = 0;
        std::vector<int> ColIndexes;
        // Set when the load replaced the workbook: the one it replaced (maybe none).
        std::optional<std::unique_ptr<TWorkbook>> Workbook;
    };
    // Runs a load of `AFileName`; any failure, an exception included, puts the snapshot
    // back, sets LoadError and answers False.
    bool Guarded(const QString &AFileName, const std::function<bool()> &ALoad);
    bool LoadFile(const QString &AFileName);
    bool LoadWorkbook(const QString &AFileName);
    bool FillHeaderAndData();
    bool LoadSheetRegion(TGridRow AHeader, std::vector<int> AColIndexes, int ALeft, int ARight);
    std::vector<int> TextCellsPerColumn() const;
    int FindRightDataColumn(const std::vector<int> &ACounts, int AThreshold) const;
    int FindLeftDataColumn(const std::vector<int> &ACounts, int ARight, int AThreshold) const;
    bool HasText(int ARow, int AColumn) const;

    std::unique_ptr<TWorkbook> FXLApp;
    int FExcelCols = 0;
    THeaderData FHeaderData;
    THeaderData FHeaderDataInitial;
    int FDataBottomAuto = -1;
    QString FSheetName;
    std::vector<int> FColIndexes;
    QRegularExpression FTotalRegex;
    TSnapshot *FLoading = nullptr; // the snapshot of the load that runs
};

// The document of the last HTML table of a page.
class TDocHTML : public TDocument
{
    ZK_DOCUMENT_CLASS(TDocHTML)

public:
    TDocHTML();

    QString GetFileTypes() const override;
    QString GetFilterString() const override;
    // False for a page without a content declaration or without a table; EEncodingError
    // for a charset no decoder knows, EOutOfMemory when memory runs out. A failure keeps
    // the previous table, path and name.
    bool LoadFromFile(const QString &AFileName) override;
    bool Reload() override;

    QByteArray Encoding() const { return FEncoding; }
    void SetEncoding(const QByteArray &AValue) { FEncoding = AValue; }

    // The last table of the file read with Encoding into the grid array; on False the
    // grid array is left as it was.
    bool ParseHtmlTable(const QString &AFileName);

    // What LoadFromFile does, into any grid array: the declaration's charset replaces
    // `AEncoding`. False without a declaration or a table.
    static bool LoadHtmlFile(const QString &AFileName, QByteArray &AEncoding, TGridArray &AData);

private:
    QByteArray FEncoding = QByteArrayLiteral("UTF-8");
};
