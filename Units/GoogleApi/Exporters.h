#pragma once

// Writes a table given as separated text into a sheet of a Google spreadsheet,
// from cell A1, adding the sheet when it is missing and clearing it when it is
// there.

#include "GoogleApi/Google.Sheets.h"
#include "GoogleApi/zkSheetCells.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class TSheetExporter
{
public:
    // Raises "ASpreadSheetID.IsEmpty" for an empty id. The client signs in with
    // the account used last.
    explicit TSheetExporter(const QString &ASpreadSheetID);
    ~TSheetExporter();

    TGoogleSheetsClient &Client() { return *FClient; }

    // One export with a fresh exporter; True when the rows were written.
    static bool Export(const QString &ASpreadSheetID, const QString &ASheetName, const QString &ACsvText,
                       QChar ASeparator, TFeedback *AFeedback = nullptr);
    // True when the rows were written. Without a client id of the installation it
    // says that Google export is not set up; a permission the account lacks is
    // shown; both answer False. Other API errors raise EGoogleApiClientException.
    // Reports to AFeedback (none: to one of its own). A cancel is heard until the
    // sheet is cleared (ELoadCancelled, the sheet as it was); the clear and the
    // write that follows it then run to their end.
    bool ExportCSVText(const QString &ASheetName, const QString &AValue, QChar ASeparator,
                       TFeedback *AFeedback = nullptr);
    // The same for rows already split into cells; only the cells marked as formulas
    // reach the sheet as formulas.
    static bool ExportRows(const QString &ASpreadSheetID, const QString &ASheetName, const TSheetRows &ACells,
                           TFeedback *AFeedback = nullptr);
    bool ExportCells(const QString &ASheetName, const TSheetRows &ACells, TFeedback *AFeedback = nullptr);
    // Signs in and finds the sheet (the first one for an empty name), clearing it
    // when asked, or adds it. Null when the spreadsheet cannot be read or the
    // sheet cannot be added.
    TSheet *PrepareSheet(const QString &ASheetName, bool AClear);

    // The lines (CR LF, LF or CR end one) split at every separator, except where
    // a cell holds it: a field that starts with a double quote and closes it
    // before the next separator, line end or the end of the text is quoted ("" stands
    // for one quote) and keeps the separators and line breaks inside; a formula
    // ("=...") keeps the separators inside its strings and parentheses.
    static QList<QStringList> SplitCSVText(const QString &AValue, QChar ASeparator);

private:
    std::unique_ptr<TGoogleSheetsClient> FClient;
};
