#pragma once

// The part of the Google Sheets API v4 the application uses: a spreadsheet's
// title and sheets, the values of a range, clearing a range, writing rows,
// adding and deleting a sheet, creating a spreadsheet.
//
// The service sends through a REST request its owner provides, signed in with a
// bearer token. Every reply other than 2xx raises EGoogleApiClientException with
// the API's code, message and status ("PERMISSION_DENIED" included: the caller
// decides how to show it). Sheet titles are quoted in A1 ranges; ranges and ids
// are percent-encoded in addresses.
//
// Hosts are installation settings (section "Installation", scheme included):
// "GoogleSheetsHost" (https://sheets.googleapis.com) and "GoogleDocsHost"
// (https://docs.google.com).

#include "Foundation/Runtime/zkErrors.h"
#include "Online/zkRest.h"
#include "Platform/Json/zkJsonValue.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TSheet
{
public:
    TSheet() = default;
    // Raises EGoogleApiClientException "TSheet properties not found" without
    // "properties"; title, index, sheetId and sheetType must be there.
    explicit TSheet(const TJsonValue *AJson);

    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    qint64 Index() const { return FIndex; }
    void SetIndex(qint64 AValue) { FIndex = AValue; }
    qint64 Id() const { return FId; }
    void SetId(qint64 AValue) { FId = AValue; }
    const QString &SheetType() const { return FSheetType; }
    qint64 RowCount() const { return FRowCount; }
    void SetRowCount(qint64 AValue) { FRowCount = AValue; }
    qint64 ColumnCount() const { return FColumnCount; }
    void SetColumnCount(qint64 AValue) { FColumnCount = AValue; }

private:
    QString FTitle;
    qint64 FIndex = -1;
    qint64 FId = -1;
    QString FSheetType;
    qint64 FRowCount = 0;
    qint64 FColumnCount = 0;
};

using TSheetList = std::vector<std::unique_ptr<TSheet>>;

class TSpreadSheet
{
public:
    TSpreadSheet() = default;
    explicit TSpreadSheet(const TJsonValue *AJson) { InitFromObject(AJson); }

    void InitFromObject(const TJsonValue *AJson);
    // The first sheet of that title, ignoring the case of A to Z; null when none.
    TSheet *GetSheetByTitle(const QString &ATitle) const;

    const QString &Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    TSheetList &SheetList() { return FSheetList; }
    const TSheetList &SheetList() const { return FSheetList; }

private:
    QString FTitle;
    TSheetList FSheetList;
};

class TSpreadSheetService
{
public:
    // ARequest (with its client and response) belongs to the caller.
    explicit TSpreadSheetService(TRESTRequest *ARequest);
    ~TSpreadSheetService();

    const QString &SpreadSheetId() const { return FSpreadsheetId; }
    // Another id forgets the spreadsheet read for the previous one.
    void SetSpreadSheetId(const QString &AValue);
    // Read on first use and kept (also when the reply held nothing).
    TSpreadSheet &SpreadSheet();

    // True and AJson the reply's "values" (rows of cells) when it has them.
    bool GetSheetValues(const QString &ARange, std::unique_ptr<TJsonArray> &AJson);
    void ClearSheet(const QString &ARange);
    // Writes the rows as the user would type them; nothing for no rows.
    void UpdateValues(const QString &ARange, const TJsonArray &AValues);
    // The reply of the batch update; null when it held no JSON.
    std::unique_ptr<TJsonValue> CreateSheet(const QString &ASheetName);
    // The id of the sheet with exactly that title; none when there is no such sheet.
    std::optional<qint64> GetSheet(const QString &ASheetName);
    void RemoveSheet(const QString &ASheetName);
    // The new spreadsheet's id.
    QString CreateSpreadSheet(const QString &AName);

    // Column letters of the A1 notation: 1 A, 26 Z, 27 AA, 703 AAA; empty below 1.
    static QString GetColumnName(int AIndex);
    // A range of a sheet: the title in single quotes (inner ones doubled), "!", the cells.
    static QString SheetRange(const QString &ASheetTitle, const QString &ACells);
    // "<title>!A1:<last column><last row>".
    static QString SheetRange(const QString &ASheetTitle, qint64 AColumnCount, qint64 ARowCount);
    // True and the id when aUrl is a spreadsheet address of the Docs host.
    static bool GetDocumentSpreadsheetId(const QString &AUrl, QString &ASpreadsheetId);
    // The API host's "/v4/spreadsheets".
    static QString BaseURL();

private:
    // Sends and answers the reply's JSON (null when it held none); raises for
    // every reply other than 2xx.
    std::unique_ptr<TJsonValue> Send(TRESTRequestMethod AMethod, const QString &AResource, const QString &ABody = {});
    QString IdPath() const;

    QString FSpreadsheetId;
    TRESTRequest *FRequest;
    std::unique_ptr<TSpreadSheet> FSpreadSheet;
};
