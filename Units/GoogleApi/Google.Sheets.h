#pragma once

// One Google spreadsheet as a document: signs in with OAuth 2.0, keeps the
// tokens as a saved session ("GoogleSheets", account key), sends every Sheets
// request with the bearer token, reads a sheet into the grid array and writes
// rows into a sheet.
//
// Installation settings (section "Installation"): "GoogleClientId" and
// "GoogleClientSecret" (empty by default: Google export is then not set up; the
// secret may be a credential reference), "GoogleAccountsHost"
// (https://accounts.google.com) and "GoogleTokenHost" (https://oauth2.googleapis.com),
// besides the Sheets hosts of GoogleApi.h.

#include "GoogleApi/GoogleApi.h"
#include "Online/zkDataSourceOnline.h"
#include "Online/zkOAuth2.h"

#include <QList>
#include <QString>
#include <QStringList>

#include "GoogleApi/zkSheetCells.h"

#include <functional>
#include <memory>

class TGoogleSheetsClient : public TOnlineDocumentBase
{
    ZK_DOCUMENT_CLASS(TGoogleSheetsClient)
public:
    using TNotifyEvent = std::function<void(TGoogleSheetsClient *ASender)>;

    static inline const QString SystemName = QStringLiteral("GoogleSheets");
    static inline const QString DefaultEmail = QStringLiteral("LastTokenInfo");
    static inline const QString SpreadsheetsScope = QStringLiteral("https://www.googleapis.com/auth/spreadsheets");

    TGoogleSheetsClient();
    ~TGoogleSheetsClient() override;

    QString GetTypeName() const override { return SystemName; }
    QString GetFileTypes() const override { return QString(); }
    QString GetFilterString() const override { return QString(); }
    bool Reload() override;
    bool SilentLoad() override;

    // The installation names a Google client id.
    static bool IsConfigured();

    // The saved session when it is still valid, else a refresh, else (no
    // session, or a refresh the service refused) the browser sign-in.
    void Authorize();
    // The expiry is not later than now (no early margin).
    bool IsExpiratedToken() const;
    void SaveSession();
    // False without an account key or a saved record; raises InvalidSessionData
    // for a record that is no JSON.
    bool LoadSession();
    void GetEmails(QStringList &AList) const;
    static QString LastEmail();
    // Reads the selected sheet (or the one titled SheetTitle) into the grid array.
    void LoadData();
    // Writes the rows from A1; the range is as wide as the longest row. Cells a
    // spreadsheet would run as formulas are written as text.
    void UpdateValues(const QString &ASheetName, const QList<QStringList> &AValues);
    // The same for cells: a cell marked as a formula is written as it stands.
    void UpdateValues(const QString &ASheetName, const TSheetRows &ACells);

    // The cell as the API is to receive it: a text that starts with "=", "+", "-"
    // or "@" and is no number gets the apostrophe that makes it plain text.
    static QString SheetCellText(const QString &AText);
    // A spreadsheet holds at most this many cells.
    static constexpr qint64 MaxSheetCells = 10000000;
    // The rows of a "values" reply, each as wide as the widest; a reply whose grid would
    // hold more than MaxSheetCells raises.
    static TGridArray ValuesToGrid(const TJsonArray &AValues);

    const QString &SheetTitle() const { return FSheetTitle; }
    void SetSheetTitle(const QString &AValue) { FSheetTitle = AValue; }
    const QString &Email() const { return FEmail; }
    void SetEmail(const QString &AValue) { FEmail = AValue; }
    TOAuth2 &Auth() { return *FAuth; }
    TSpreadSheetService &Service() { return *FService; }
    TSheet *SelectedSheet() const { return FSelectedSheet; }
    void SetSelectedSheet(TSheet *AValue) { FSelectedSheet = AValue; }
    QString SpreadSheetId() const { return FService->SpreadSheetId(); }
    void SetSpreadSheetId(const QString &AValue);
    TSpreadSheet &SpreadSheet() { return FService->SpreadSheet(); }
    QString AccessToken() const { return FAuth->Authenticator().AccessToken; }
    const TNotifyEvent &OnTokenProcessEnd() const { return FOnTokenProcessEnd; }
    void SetOnTokenProcessEnd(TNotifyEvent AValue) { FOnTokenProcessEnd = std::move(AValue); }

private:
    void TokenProcessEnd();

    QString FSheetTitle;
    std::unique_ptr<TOAuth2> FAuth;
    QString FEmail;
    std::unique_ptr<TSpreadSheetService> FService;
    TNotifyEvent FOnTokenProcessEnd;
    TSheet *FSelectedSheet = nullptr; // belongs to the spreadsheet's sheet list
};
