#pragma once

// The transport between the amoCRM document and the service's REST interface (v2 and
// v4): the paged download of a cache table (after the first page three requests at a
// time, their pages stored in the order they were asked for), the note-type probes,
// the paced synchronous GET of the entity models, the account address and the API-key
// login. Everything runs on the main thread; the requests in flight complete there
// while the events keep flowing, so the window paints and Cancel is heard.
//
// Requests and token requests go only to an account under one of the service's
// account domains (installation settings). A 429 is sent again after waits of 2, 4, 8,
// 16 and 32 s; a 401 refreshes the token once and sends again. A table whose paging
// ended on anything but the end of its data keeps, in "System", the If-Modified-Since
// its load used, so that its next load asks from there (pages do not come in the order
// of change); it is named once the load is done.
//
// The log names requests by resource, status, size and time, never by reply text.

#include "Foundation/Text/zkDateTime.h"
#include "Online/zkRest.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/Sqlite/zkSqlite.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QEventLoop;
class TCrmDocumentBase;
class TFeedback;
class TOAuth2;
class TPropertiesArr;
class TQRDRating;
class TTableBase;
class TTimon;

// Receives the value at the requested path of one page; True asks for the next page.
using TResponseCallBack = std::function<bool(TJsonValue &AValue)>;

class TAmoCrmApi
{
public:
    static constexpr int RequestTimeout = 60000;
    static constexpr int DefaultMaxRowLimit = 500;
    static constexpr int SleepMs = 1000;
    static constexpr int CallsPerWindow = 5;
    static constexpr int ShortestWaitMs = 100;
    static constexpr int PauseMs = 10;
    static constexpr int IfModifiedSinceMarginMs = 600000;
    static constexpr int ParallelPages = 3;
    static constexpr int ParallelProbes = 5;
    static constexpr int RateLimitResends = 5;
    static constexpr int FirstRateLimitWaitMs = 2000;
    // What a request that got no reply (no connection, time-out) counts as.
    static constexpr int TransportFailureCode = 12002;
    static inline const QStringList NoteElementTypes{QStringLiteral("contact"), QStringLiteral("company"),
                                                     QStringLiteral("lead"), QStringLiteral("task")};

    using TFeedbackSource = std::function<TFeedback *()>;

    // Keeps the document's request, its client and its response (none owned).
    explicit TAmoCrmApi(TRESTRequest &ARequest);
    ~TAmoCrmApi();
    TAmoCrmApi(const TAmoCrmApi &) = delete;
    TAmoCrmApi &operator=(const TAmoCrmApi &) = delete;

    // Downloads the changes of one cache table since its newest stored change.
    void ReadTable(TTableBase &ATable, TCrmDocumentBase &ADocument);
    // Pages through the table's resource; True whenever it returns.
    bool GetResponseNew(TTableBase &ATable, TCrmDocumentBase &ADocument, const QString &AParams, bool AIsSingleThread);
    // Keeps the parameter texts whose one-row probe answers 200, in their order.
    void FastParamsCheck(TTableBase &ATable, TCrmDocumentBase &ADocument, QStringList &AParams, bool AIsSingleThread);
    // Synchronous GET, paged with limit_rows and limit_offset for a list. False without
    // a request (no method, no callback, cancelled); True otherwise, also when a request
    // failed (LastPagingComplete tells).
    bool GetResponse(const QString &AMethod, const QString &AParams, const QString &AJsonPath, bool AIsList,
                     const TResponseCallBack &ACallBack);
    // One GET; AValue receives a copy of the value at the path, or nothing.
    bool GetResponse(std::unique_ptr<TJsonValue> &AValue, const QString &AMethod, const QString &AParams,
                     const QString &AJsonPath);
    // The API-key login: the key goes as a form field, never into an address. Raises
    // EAmoApiException when the service refuses it.
    void AuthRequest(const QString &AUser, const QString &AApiKey);
    // Paces, sends the request and waits; True for a 200.
    bool DoRequestWaitExecute();

    // Write-back over API v4. The bodies come from the JSON writer; every reply is
    // examined: a status other than 2xx, or errors in the reply, raise
    // EAmoApiException naming the call. The request's method is restored on every path.
    // The "Talvex" group of deal fields, then the fields of the rating type.
    void ScoringAddCustomFields(TQRDRating *ARating);
    // The rating of each scored deal, in one PATCH; nothing without records.
    void ScoringUpdate(TQRDRating *ARating, const QList<TTimon *> &ATimons);
    // The rows of a ratio table as elements of the catalog ListID, in one POST.
    void ToCrmReportUpdate(TPropertiesArr *APropertiesArr);
    // To the nearest integer, halves to even (62.5 -> 62, 63.5 -> 64).
    static qint64 RoundHalfEven(double AValue);
    // Called before every request: a 10 ms pause, and every fifth call a wait that
    // keeps five calls at least AMs apart (100 ms at least).
    void DoSleep(int AMs);

    QString BaseURL() const;
    // The account address: a bare account name gets the default domain, an address
    // without scheme "https://". Raises "Invalid parameters" (the address unchanged)
    // for a host that is no account of the account domains.
    void SetBaseURL(const QString &AValue);
    static QString NormalizedBaseURL(const QString &AValue);
    // One label (letters, digits, "_", "-") under one of the account domains.
    static bool IsAccountHost(const QString &AHost);

    int MaxLoadRows() const { return FMaxLoadRows; }
    void SetMaxLoadRows(int AValue) { FMaxLoadRows = AValue; }
    TDateTime FromDateTime() const { return FFromDateTime; }
    // Replaces the request's If-Modified-Since by AValue (no margin, no time-zone shift).
    void SetFromDateTime(TDateTime AValue);
    // Set by the document's Cancel, or the load's feedback cancelled.
    bool IsCanceled() const;
    void SetIsCanceled(bool AValue) { FIsCanceled = AValue; }
    int MaxRowLimit() const { return FMaxRowLimit > 0 ? FMaxRowLimit : DefaultMaxRowLimit; }
    void SetMaxRowLimit(int AValue) { FMaxRowLimit = std::min(AValue, int(DefaultMaxRowLimit)); }
    // The sign-in whose token the requests carry; not owned, may be none.
    TOAuth2 *Auth() const { return FAuth; }
    void SetAuth(TOAuth2 *AValue) { FAuth = AValue; }
    // The feedback of the load that runs, whose cancel the waits hear.
    void SetFeedbackSource(TFeedbackSource AValue) { FFeedbackSource = std::move(AValue); }
    const QString &StatusText() const { return FStatusText; }

    // Whether the last GetResponse reached the end of its data.
    bool LastPagingComplete() const { return FPagingComplete; }
    // The tables that ended before the end of their data since the last clear, by the
    // names the user knows; the text that tells it.
    const QStringList &IncompleteTables() const { return FIncompleteTables; }
    void AddIncompleteTable(const QString &AName);
    void ClearIncompleteTables() { FIncompleteTables.clear(); }
    static QString IncompleteMessage(const QStringList &ATables);

    // The If-Modified-Since a table's unfinished load used, kept in "System".
    static bool PendingSince(TSqliteConnection &AConnection, const QString &ATable, TDateTime &ASince);
    static void KeepPendingSince(TSqliteConnection &AConnection, const QString &ATable, TDateTime ASince);
    static void ClearPendingSince(TSqliteConnection &AConnection, const QString &ATable);
    // "Tue, 05 Mar 2019 14:03:07", English names; midnight gives the date alone.
    static QString IfModifiedSinceText(TDateTime AValue);

private:
    // One request of a batch: the main request or a copy of it with its own response.
    struct TSlot
    {
        TRESTRequest *Request = nullptr;
        TRESTResponse *Response = nullptr;
        std::unique_ptr<TRESTRequest> OwnRequest;
        std::unique_ptr<TRESTResponse> OwnResponse;
        std::unique_ptr<TRESTCall> Call;
        QString Resource;
        QString TokenSent;
        int Index = 0;
        int Status = 0; // of the outcome; TransportFailureCode without a reply
    };
    enum class TPage { Next, End, Failed, Canceled };

    std::vector<std::unique_ptr<TSlot>> MakeSlots(int ACopies) const;
    void CheckHost() const;
    void RefreshTokenIfExpired();
    bool RefreshToken();
    void Launch(TSlot &ASlot, const QString &AResource);
    void WaitFor(const std::vector<TSlot *> &ASlots);
    // Sends again after a 429 or a 401 as far as allowed; the slot's final status.
    TPage Settle(TSlot &ASlot);
    TPage Examine(TSlot &ASlot, TTableBase &ATable);
    void LogReply(const TSlot &ASlot, qint64 AStarted) const;
    bool WaitMs(int AMs);
    // Sends ABody with AMethod to AResource and checks the reply; ACall names it in errors.
    void SendWriteBack(TRESTRequestMethod AMethod, const QString &AResource, const QString &ABody,
                       const QString &ACall);

    TRESTClient *FRestClient;
    TRESTRequest *FRequest;
    TRESTResponse *FResponse;
    int FMaxLoadRows = 0;
    TDateTime FFromDateTime = 0;
    bool FIsCanceled = false;
    int FCurrentCall = 0;
    qint64 FLastTimeCall = 0;
    int FMaxRowLimit = 0;
    TTableBase *FTable = nullptr;
    bool FStopRequests = false;
    QString FStatusText;
    int FLastStatus = 0;
    bool FInLogin = false;
    TOAuth2 *FAuth = nullptr;
    TFeedbackSource FFeedbackSource;
    bool FPagingComplete = true;
    // Of the table ReadTable downloads.
    bool FTableComplete = true;
    QStringList FIncompleteTables;
    // The loop of WaitFor, woken by every completion.
    QEventLoop *FWaitLoop = nullptr;
};
