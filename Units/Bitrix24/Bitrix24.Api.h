#pragma once

// The transport between a portal document and the portal's REST interface: single
// calls (GET), batches of up to 50 commands (POST to "batch"), paged lists, whole
// lists in passes of batches. Requests are paced so that every window of them takes
// at least two seconds; "QUERY_LIMIT_EXCEEDED" is sent again after growing waits; an
// expired token is refreshed before a call and once more when a call reports it. All
// calls run on the main thread and wait with the events flowing; the cancel flag
// abandons a waiting call.
//
// Nothing secret reaches the log or a message: tokens, codes and secrets in addresses
// and replies show as "***", and replies are logged by method, status, size and time
// only (error replies cut to 2,000 characters).

#include "Foundation/Runtime/zkErrors.h"
#include "Online/zkOAuth2.h"
#include "Online/zkRest.h"
#include "Platform/Json/zkJsonValue.h"
#include "Platform/zkEnum.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

ZK_ENUM(TRequestState, Processing, MoreData, DoNext, Completed, Error, Canceled)

struct TRequestResult
{
    TRequestState State = TRequestState::Processing;
    const TJsonValue *Json = nullptr; // owned by the response
    int Total = 0;
    int Next = 0;
};

// The callee may set State to DoNext to ask for the next page.
class TPropertiesArr;
class TQRDRating;
class TScoring;
class TTimon;

using TRequestCallBack = std::function<bool(TRequestResult &AResult)>;
using TResponseProc = std::function<void(const TJsonValue *AJson)>;
// Gives the parameters of the next pass (empty: the first ones) and may stop the list.
using TParamsProc = std::function<void(const TJsonValue *AJson, QString &AParams, bool &AStop)>;
// The same, and the offset within those parameters the next pass starts at (0 unless set).
using TPassProc = std::function<void(const TJsonValue *AJson, QString &AParams, int &AStart, bool &AStop)>;

// The texts with the values of "access_token", "auth", "refresh_token",
// "client_secret" and "code" (query items and JSON members) as "***".
QString MaskSecrets(const QString &AText);

class TBitrix24Api
{
public:
    static constexpr int SleepWindowMs = 2000;
    static constexpr int RequestTimeout = 60000;
    static constexpr int MaxLoggedError = 2000;
    static constexpr int MaxLimitRetries = 5;

    struct TBatch
    {
        QString Params;
        int Count = 0;
        int LastTotal = 0;
    };

    // For the codes "insufficient_scope" and "PERMISSION_DENIED": True when the shell
    // handled the error (nothing is raised then).
    using TScopeErrorHook = std::function<bool(const QString &ACode, const QString &ADescription)>;

    // The request's client and response are taken; none of them is owned.
    explicit TBitrix24Api(TRESTRequest &ARequest);
    TBitrix24Api(const TBitrix24Api &) = delete;
    TBitrix24Api &operator=(const TBitrix24Api &) = delete;

    bool CallRequest(const QString &AMethod, const QString &AParams, const TJsonValue *&AJSON);
    bool CallRequest(const QString &AMethod, const QString &AParams, TRequestResult &AResult);
    bool CallRequest(const QString &AMethod, const QString &AParams, const TRequestCallBack &ACallBack);
    bool CallBatch(const QString &ABody, const TJsonValue *&AJSON);
    bool CallBatch(const QString &ABody, TRequestResult &AResult);
    void CallBatch(const QString &ABody, const TResponseProc &ACallBack);
    bool BatchList(const QString &AMethod, const QString &AParams, const TParamsProc &AParamsProc);
    bool BatchList(const QString &AMethod, const QString &AParams, const TPassProc &APassProc);
    void LoadAccessMethods();

    // Write-back. Each sends its commands as batches whose per-command errors raise
    // (the "result_error" of the reply); every value is percent-encoded.
    void AddScoring(int AID, const TScoring &AScoring);
    // The first 50 records; AClassItems maps a mark to its item id for ABC ratings.
    void ScoringUpdate(const TQRDRating &ARating, const QList<TTimon *> &ATimons,
                       const QHash<QString, QString> *AClassItems);
    void ScoringAddCustomFields(const TQRDRating &ARating);
    // The whole table: the old elements' codes deleted, then one element per row.
    void ToCrmReportUpdate(const TPropertiesArr &APropertiesArr);
    // A list, field or element id of a project file: a whole number or a code of
    // letters, digits and "_"; another raises with the id in the message.
    static void CheckWriteBackId(const QString &AId, const QString &AWhat);
    // Sends the named commands in batches of at most 50; a reply's command error
    // raises, except for the codes in AAccepted.
    void SendCommands(const QList<QPair<QString, QString>> &ACommands, const QStringList &AAccepted = {});
    bool CountLimitReached(int ACount) const;

    static TBatch MakeBatch(const QString &APrefix, const QString &AMethod, const QString &AParams, int AStart,
                            int ATotal);
    // AParams without its "start" parameter and everything after it, then "start=ANext".
    static QString NextPageParams(const QString &AParams, int ANext);
    // The failed reply's error: refresh, sign-in error, or EBitrix24ApiException.
    void HandleResponseError(const TJsonValue *AJson);
    // What the last call that returned False ended on: the reply's error and
    // description, else its HTTP status; AWhere names the operation.
    EBitrix24ApiException LastCallError(const QString &AWhere) const;

    // -- Batches in flight (Bitrix24.Api.Async.cpp)
    //
    // A list as a queue of batch bodies, sent as asynchronous calls of the REST client
    // from the main thread: at most MaxInFlight at once, LaunchSpacingMs between
    // launches once two are in flight, every reply parsed and handed to the callback on
    // the main thread between launches. A batch that fails ends the list with its error
    // (the calls still in flight are abandoned); a cancel stops the launches at once
    // and drops the replies still to come. The Boolean results are True.

    static constexpr int MaxInFlight = 6;
    static constexpr int DrainBelow = 3;
    static constexpr int LaunchSpacingMs = 2000;
    static constexpr int OffsetBatchTimeout = 60000;
    static constexpr int IDBatchTimeout = 150000;
    static constexpr int IDLaunchPauseMs = 50;

    struct TResource
    {
        QString JsonParams;
        // A resend after a rate limit waits until then (monotonic ms).
        qint64 NotBefore = 0;
        int LimitWaits = 0;
        bool Refreshed = false;
    };

    // Offset batches of AMethod from AStart up to ATotal rows (DoCreateBatchQueue2 is the same).
    void DoCreateBatchQueue(const QString &AMethod, const QString &AParams, int AStart, int ATotal);
    void DoCreateBatchQueue2(const QString &AMethod, const QString &AParams, int AStart, int ATotal)
    {
        DoCreateBatchQueue(AMethod, AParams, AStart, ATotal);
    }
    // One "filter[>ID]=<id>&start=-1" command per id, IDBatchSize commands a batch, "halt" 0.
    void DoCreateBatchQueueByIDs(const QString &AMethod, const QString &AParams, const QList<qint64> &AIDs);
    // Sends the queue DoCreateBatchQueue built; AParams is not used.
    bool BatchListAsync(const QString &AMethod, const QString &AParams, const TResponseProc &AResponseProc);
    bool DoBatchListAsync(const QString &AMethod, const QString &AParams, const TResponseProc &AResponseProc);
    // Builds the id-keyed queue and sends it; the parameters and stop flag the callback
    // gives back are not used.
    bool DoBatchListAsyncByIDs(const QString &AMethod, const QString &AParams, const QList<qint64> &AIDs,
                               const TParamsProc &AParamsProc);
    // Commands per id-keyed batch; shared by every document.
    static int &IDBatchSize();
    const std::deque<TResource> &Queue() const { return FQueue; }
    int ProcessCount() const { return FProcessCount; }
    // Batches of the last list whose rows did not all arrive although the list went
    // on: a command error the error handler let pass, replies a cancel dropped.
    int LostBatches() const { return FLostBatches; }
    // A cancel heard beside the flag (the load's); the lists in flight stop on it.
    void SetCancelSource(std::function<bool()> AValue) { FCancelSource = std::move(AValue); }
    bool CancelRequested() const { return FIsCanceled || (FCancelSource && FCancelSource()); }

    static QString GetAuthURL(const QString &APortal);
    static bool GetDomainNameFromURL(const QString &AURL, QString &AHost);

    static void SetScopeErrorHook(TScopeErrorHook AHook);
    // The rows one pass of BatchList asks for at most; shared by every document.
    static int &BatchRowBudget();
    // Set by the developer self-test only; 0: no limit.
    static int &DebugMaxLoadEntityCount();

    bool IsCanceled() const { return FIsCanceled; }
    void SetIsCanceled(bool AValue) { FIsCanceled = AValue; }
    bool IsIgnoreError() const { return FIsIgnoreError; }
    void SetIsIgnoreError(bool AValue) { FIsIgnoreError = AValue; }
    int LastExecutionTime() const { return FLastExecutionTime; }
    TOAuth2 *Auth() const { return FAuth; }
    void SetAuth(TOAuth2 *AValue) { FAuth = AValue; }
    const QStringList &AccessMethods() const { return FAccessMethods; }
    QHash<QString, int> &ClassIDs() { return FClassIDs; }

private:
    struct TFlight;
    // Sends FQueue; AOnReply gets every parsed reply.
    void RunQueue(bool AByIDs, const std::function<void(const TJsonValue *, const TRequestResult &)> &AOnReply);
    // The error of a reply (or of one command in it) as HandleResponseError judges it,
    // for a call other than the synchronous one.
    void HandleError(const TJsonValue *AJson, int AStatus, const QString &AWhere);
    void RefreshTokenIfExpired();
    void PrepareGet(const QString &AMethod, const QString &AParams);
    void PrepareBatch(const QString &ABody);
    // Prepares and executes, sending again after a rate limit or an expired token;
    // True for a 2xx reply or a set cancel flag.
    bool Send(const std::function<void()> &APrepare);
    bool DoRequestWaitExecute();
    void DoSleep(int ASleep);
    QString RequestUrl() const;
    bool Aborted() const { return FAborted; }

    TRESTClient *FRestClient;
    TRESTRequest *FRequest;
    TRESTResponse *FResponse;
    int FCurrentCall = -1;
    bool FIsCanceled = false;
    QStringList FAccessMethods;
    int FLastExecutionTime = 0;
    TOAuth2 *FAuth = nullptr;
    int FTotalExecutionTime = 0;
    QHash<QString, int> FClassIDs;
    bool FIsIgnoreError = false;
    // The last call was abandoned (cancelled) before a reply came.
    bool FAborted = false;
    std::deque<TResource> FQueue;
    int FProcessCount = 0;
    int FLostBatches = 0;
    std::function<bool()> FCancelSource;
};
