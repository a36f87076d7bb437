/*
 * Downloads Bitrix24 lists as batch requests, several of them on their way at once. One of two
 * queue makers turns a list, by offsets or by IDs, into request bodies in FQueue; RunQueue sends
 * these, checks the replies and passes the rows to the caller's callback. The offset variant
 * expects DoCreateBatchQueue to have run before it, while the ID variant fills the queue itself.
 * Replies reach the callback in the order they finish, not the order they were sent. FLostBatches
 * counts replies that brought less than was asked for or were dropped.
 */
#include "Bitrix24/Bitrix24.Api.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkOnlineClock.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>

// Batches in flight. The scheduler runs on the main thread: it launches the queued
// bodies as asynchronous calls of the REST client and, between launches, waits on
// the clock (the spacing) or on the calls (a full pipe, the last replies). A call's
// completion only puts it on the list of finished calls; the scheduler parses it, so
// a callback, a token refresh or an error never runs inside another call's completion.

namespace {

void Log(const QString &AText)
{
    AppLog().Log(TLogLevel::Info, AText);
}

// Reads a direct member as text. A missing member, an object or an array gives an empty string, so
// callers can compare without checking first.
QString TextAt(const TJsonValue *AJson, const QString &AName)
{
    const TJsonObject *o = AJson ? AJson->As<TJsonObject>() : nullptr;
    const TJsonValue *v = o ? o->GetValue(AName) : nullptr;
    return v && !v->As<TJsonObject>() && !v->As<TJsonArray>() ? v->ValueText() : QString();
}

int IntegerOf(const TJsonValue *AValue)
{
    // Tries the JSON number first, then the text, so 50 and "50" both give 50. Null or text that
    // is no number gives 0.
    qint64 v = 0;
    if (const TJsonNumber *n = AValue ? AValue->As<TJsonNumber>() : nullptr; n && n->TryAsInt64(v))
        return int(v);
    return AValue ? AValue->ValueText().toInt() : 0;
}

// Null, {} or [].
bool IsEmptyValue(const TJsonValue *AValue)
{
    return !AValue || TJSONValueHelper::IsNull(AValue);
}

qint64 NowMs()
{
    // Monotonic time, so a change of the system clock cannot stretch or shorten the waits.
    return OnlineClock().MonotonicMs();
}

} // namespace

// One batch on its way. It lives on the heap because the call writes into Response and the
// completion holds its address, while the owning pointer moves about. Call is declared last, so it
// is destroyed before the Response it writes to.
struct TBitrix24Api::TFlight
{
    TResource Resource;
    QString Where; // the address, secrets masked
    qint64 StartedMs = 0;
    TRESTResponse Response;
    std::unique_ptr<TRESTCall> Call;
};

int &TBitrix24Api::IDBatchSize()
{
    // Shared by every API object and changeable through the returned reference. A new value takes
    // effect when the next ID queue is made.
    static int size = 50;
    return size;
}

void TBitrix24Api::DoCreateBatchQueue(const QString &AMethod, const QString &AParams, int AStart, int ATotal)
{
    // Also drops bodies left behind by a list that ended with an error.
    FQueue.clear();
    // MakeBatch reports how many rows its body covers and the next body starts there. The loop
    // depends on that number being positive. A start at or beyond the total leaves the queue
    // empty.
    for (int s = AStart; s < ATotal;) {
        const TBatch batch = MakeBatch(QStringLiteral("cmd"), AMethod, AParams, s, ATotal);
        s += batch.LastTotal;
        FQueue.push_back({batch.Params});
    }
}

void TBitrix24Api::DoCreateBatchQueueByIDs(const QString &AMethod, const QString &AParams, const QList<qint64> &AIDs)
{
    FQueue.clear();
    // At least 1, because a step of 0 would never get through the IDs. With a size of 50, 120 IDs
    // make three bodies of 50, 50 and 20 commands.
    const int size = std::max(1, IDBatchSize());
    const QString prefix = AParams.isEmpty() ? QString() : AParams + QLatin1Char('&');
    for (qsizetype from = 0; from < AIDs.size(); from += size) {
        TJsonObject body;
        // With halt at 0 the server goes on with the remaining commands after one fails; the
        // errors come back beside the rows.
        body.Add(QStringLiteral("halt"), std::make_unique<TJsonNumber>(0));
        TJsonObject &cmd = body.Add(QStringLiteral("cmd"), std::make_unique<TJsonObject>());
        const qsizetype to = std::min<qsizetype>(AIDs.size(), from + size);
        // The numbering starts again at cmd0 in each body. Every command asks for rows after one
        // ID, and start=-1 tells Bitrix24 to skip counting the total.
        for (qsizetype k = from; k < to; ++k)
            cmd.Add(QStringLiteral("cmd%1").arg(k - from),
                    std::make_unique<TJsonString>(
                        QStringLiteral("%1?%2filter[>ID]=%3&start=-1").arg(AMethod, prefix).arg(AIDs[k])));
        FQueue.push_back({body.ToJson()});
    }
}

bool TBitrix24Api::BatchListAsync(const QString &AMethod, const QString &AParams, const TResponseProc &AResponseProc)
{
    return DoBatchListAsync(AMethod, AParams, AResponseProc);
}

bool TBitrix24Api::DoBatchListAsync(const QString &AMethod, const QString &, const TResponseProc &AResponseProc)
{
    if (AMethod.isEmpty())
        throw EAssertionFailed(QStringLiteral("DoBatchListAsync[AMethod] is Empty"));
    // The parameters are not used here, as they are already part of the queued bodies. Replies
    // with a total of 0 or without content do not reach the callback.
    RunQueue(false, [&](const TJsonValue *AJson, const TRequestResult &AResult) {
        if (AResult.Total > 0 && AResponseProc && !IsEmptyValue(AJson))
            AResponseProc(AJson);
    });
    return true;
}

bool TBitrix24Api::DoBatchListAsyncByIDs(const QString &AMethod, const QString &AParams, const QList<qint64> &AIDs,
                                         const TParamsProc &AParamsProc)
{
    if (AMethod.isEmpty())
        throw EAssertionFailed(QStringLiteral("DoBatchListAsyncByIDs[AMethod] is Empty"));
    DoCreateBatchQueueByIDs(AMethod, AParams, AIDs);
    // Total is not tested, unlike in the offset variant, because these commands switch the
    // counting off.
    RunQueue(true, [&](const TJsonValue *AJson, const TRequestResult &) {
        if (!AParamsProc || IsEmptyValue(AJson))
            return;
        // The callback's type has two outputs that mean nothing here: the bodies are already made,
        // so changed parameters or a stop request are dropped.
        QString unusedParams;
        bool unusedStop = false;
        AParamsProc(AJson, unusedParams, unusedStop);
    });
    return true;
}

void TBitrix24Api::RunQueue(bool AByIDs,
                            const std::function<void(const TJsonValue *, const TRequestResult &)> &AOnReply)
{
    const qint64 started = NowMs();
    FProcessCount = 0;
    FLostBatches = 0;
    // The completions refer to these three variables. They are declared before the guard below, so
    // on leaving, the calls are destroyed first, while the variables still exist.
    std::vector<std::unique_ptr<TFlight>> flights;
    std::vector<TFlight *> finished;
    QEventLoop *waiting = nullptr;
    // However the list ends, nothing of it stays on its way.
    struct TEnd
    {
        TBitrix24Api &Api;
        std::vector<std::unique_ptr<TFlight>> &Flights;
        ~TEnd()
        {
            Flights.clear();
            Api.FProcessCount = 0;
        }
    } end{*this, flights};

    const auto launch = [&](TResource AResource) {
        // Must come before the token is read, or the request would carry the old one.
        RefreshTokenIfExpired();
        auto flight = std::make_unique<TFlight>();
        flight->Resource = std::move(AResource);
        TRESTRequest request(FRestClient, &flight->Response);
        const QString token = FAuth ? FAuth->Authenticator().AccessToken : QString();
        request.SetResource(QStringLiteral("batch?access_token=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(token)));
        request.SetMethod(TRESTRequestMethod::rmPOST);
        request.AddBody(flight->Resource.JsonParams);
        flight->Where = MaskSecrets(QString::fromUtf8(FRestClient->RequestURL(request)));
        flight->StartedMs = NowMs();
        // The call takes its time-out and its (absent) authenticator when it is made.
        FRestClient->SetAuthenticator(nullptr);
        FRestClient->SetTimeout(AByIDs ? IDBatchTimeout : OffsetBatchTimeout);
        struct TRestore
        {
            TRESTClient *Client;
            ~TRestore() { Client->SetTimeout(RequestTimeout); }
        } restore{FRestClient};
        // The completion keeps this pointer, which stays valid when the unique_ptr moves into the
        // list. A call that finishes at once is still found there, since finished calls are looked
        // at after launch returns.
        TFlight *raw = flight.get();
        flight->Call = FRestClient->Send(request, flight->Response, [&finished, &waiting, raw](TRESTCall &) {
            finished.push_back(raw);
            if (waiting)
                waiting->quit();
        });
        flights.push_back(std::move(flight));
        ++FProcessCount;
        Log(QStringLiteral("ProcessCnt: %1, launched at %2 ms").arg(FProcessCount).arg(flights.back()->StartedMs));
    };

    const auto requeue = [&](TResource AResource, qint64 ANotBefore) {
        // Goes to the front, ahead of bodies not yet sent. The main loop looks at the front entry
        // alone, so its waiting time holds back the other launches too, which is what a rate limit
        // calls for.
        AResource.NotBefore = ANotBefore;
        FQueue.push_front(std::move(AResource));
    };

    // One finished call: its rows to the callback, a resend queued, or the list's error.
    const auto complete = [&](TFlight &AFlight) {
        // A transport failure, without a usable reply. It is rethrown as the API's own exception
        // so that callers see one type, with secrets masked in the text.
        if (AFlight.Call->Error()) {
            try {
                AFlight.Call->RethrowError();
            } catch (const ERESTException &e) {
                throw EBitrix24ApiException(QString(), MaskSecrets(e.Message()), QString());
            }
        }
        const TRESTResponse &response = AFlight.Response;
        const int executionMs = int(std::max<qint64>(0, NowMs() - AFlight.StartedMs));
        Log(QStringLiteral("Reply: POST batch, status %1, %2 bytes, %3 ms")
                .arg(response.StatusCode())
                .arg(response.RawBytes().size())
                .arg(executionMs));
        const TJsonValue *json = response.JSONValue();
        if (!response.IsSuccess()) {
            const QString error = TextAt(json, QStringLiteral("error"));
            if (error == QLatin1String("QUERY_LIMIT_EXCEEDED") && AFlight.Resource.LimitWaits < MaxLimitRetries) {
                // The wait doubles: 2000 ms, then 4000, then 8000. The counter travels with the
                // body, and once it reaches MaxLimitRetries the error ends the list.
                const int wait = 2000 << AFlight.Resource.LimitWaits++;
                Log(QStringLiteral("QUERY_LIMIT_EXCEEDED: sent again in %1 ms").arg(wait));
                requeue(AFlight.Resource, NowMs() + wait);
                return;
            }
            if (error == QLatin1String("expired_token") && response.StatusCode() == 401) {
                if (!AFlight.Resource.Refreshed && FAuth) {
                    // Set before the refresh and kept by the resent body, so a second
                    // expired_token for the same body ends the list instead of looping.
                    AFlight.Resource.Refreshed = true;
                    if (FAuth->RefreshToken()) {
                        requeue(AFlight.Resource, 0);
                        return;
                    }
                }
                throw EBitrix24ApiException(error, TextAt(json, QStringLiteral("error_description")), AFlight.Where);
            }
            HandleError(json, response.StatusCode(), AFlight.Where);
            // What the handler let pass still ends the list: the batch's rows are missing.
            const QString description = TextAt(json, QStringLiteral("error_description"));
            if (!error.isEmpty())
                throw EBitrix24ApiException(error, description.isEmpty() ? error : description, AFlight.Where);
            throw EBitrix24ApiException(QString(), QStringLiteral("HTTP %1").arg(response.StatusCode()), AFlight.Where);
        }
        if (!json || !json->As<TJsonObject>())
            throw EBitrix24ApiException(QString(), GlobalStrings.InvalidResponseData, AFlight.Where);

        TRequestResult r;
        r.Json = json;
        const TJsonValue *total = json->FindValue(QStringLiteral("result.result_total"));
        // Totals come per command; the first one stands for the reply.
        if (const TJsonObject *o = total ? total->As<TJsonObject>() : nullptr; o && !o->IsEmpty())
            r.Total = IntegerOf(o->Pair(0).Value.get());
        const TJsonValue *next = json->FindValue(QStringLiteral("result.result_next"));
        // An empty result_next arrives as an array, a filled one as an object. The last pair gives
        // the furthest offset: {"cmd0":50,"cmd1":100} gives 100.
        if (const TJsonArray *a = next ? next->As<TJsonArray>() : nullptr; a && a->IsEmpty())
            r.State = TRequestState::Completed;
        else if (const TJsonObject *o = next ? next->As<TJsonObject>() : nullptr; o && !o->IsEmpty()) {
            r.Next = IntegerOf(o->Pair(o->Count() - 1).Value.get());
            r.State = TRequestState::MoreData;
        }
        const TJsonObject *root = json->As<TJsonObject>();
        const TJsonValue *outer = root->GetValue(QStringLiteral("result"));
        const TJsonObject *outerObject = outer ? outer->As<TJsonObject>() : nullptr;
        // No rows at all means the end, whatever result_next said.
        if (const TJsonValue *rows = outerObject ? outerObject->GetValue(QStringLiteral("result")) : nullptr;
            rows && IsEmptyValue(rows))
            r.State = TRequestState::Completed;
        const TJsonValue *errors = json->FindValue(QStringLiteral("result.result_error"));
        // Single commands can fail although the HTTP status is a success. The rows of the others
        // still go to the callback.
        if (const TJsonObject *o = errors ? errors->As<TJsonObject>() : nullptr; o && !o->IsEmpty()) {
            HandleError(o->Pair(o->Count() - 1).Value.get(), response.StatusCode(), AFlight.Where);
            // Let pass (a right the shell handled, errors ignored): that command's rows are missing.
            ++FLostBatches;
        }
        Log(QStringLiteral("TotalExecutionTime: %1").arg(executionMs));
        if (CancelRequested()) {
            ++FLostBatches;
            return;
        }
        // The JSON belongs to the flight's response, which is freed after complete returns, so a
        // callback must not keep the pointer.
        AOnReply(json, r);
    };

    const auto processFinished = [&] {
        while (!finished.empty()) {
            TFlight *raw = finished.front();
            finished.erase(finished.begin());
            const auto it = std::find_if(flights.begin(), flights.end(),
                                         [raw](const std::unique_ptr<TFlight> &f) { return f.get() == raw; });
            // Taken out of the list and the count before complete runs, because that may throw or
            // queue the body again.
            std::unique_ptr<TFlight> flight = std::move(*it);
            flights.erase(it);
            --FProcessCount;
            complete(*flight);
        }
    };

    // The clock up to AUntil, the finished calls handled as they come.
    const auto waitUntil = [&](qint64 AUntil) {
        for (;;) {
            processFinished();
            const qint64 now = NowMs();
            if (CancelRequested() || now >= AUntil)
                return;
            // Wakes early for a finished call; the loop then handles it and waits for the rest of
            // the time.
            OnlineClock().Wait(int(AUntil - now), [&] { return CancelRequested() || !finished.empty(); });
        }
    };

    // Until a call finishes or the list is cancelled (looked at every AStepMs).
    const auto waitForReply = [&](int AStepMs) {
        if (finished.empty() && !CancelRequested()) {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (CancelRequested())
                    loop.quit();
            });
            poll.start(AStepMs);
            // Lets a completion end this loop. With finished calls already present the loop is not
            // entered, as nothing might come to wake it.
            waiting = &loop;
            loop.exec();
            waiting = nullptr;
        }
        processFinished();
    };

    qint64 mark = NowMs();
    // Calls in flight keep the loop going even with an empty queue, since a reply may put its body
    // back.
    while ((!FQueue.empty() || FProcessCount > 0) && !CancelRequested()) {
        processFinished();
        if (FQueue.empty()) {
            waitForReply(AByIDs ? 100 : 10);
            continue;
        }
        if (FQueue.front().NotBefore > NowMs()) {
            waitUntil(FQueue.front().NotBefore);
            continue;
        }
        TResource next = std::move(FQueue.front());
        FQueue.pop_front();
        launch(std::move(next));
        // Spaces launches once two calls are in flight; a single one needs no pause.
        if (FProcessCount >= 2 && NowMs() - mark < LaunchSpacingMs) {
            Log(QStringLiteral("WAIT>=2..."));
            waitUntil(mark + LaunchSpacingMs);
        }
        // A full pipe is drained below DrainBelow before launching resumes.
        if (FProcessCount >= MaxInFlight)
            while (FProcessCount >= DrainBelow && !CancelRequested())
                waitForReply(50);
        mark = NowMs();
        if (AByIDs)
            waitUntil(mark + IDLaunchPauseMs);
    }
    if (CancelRequested()) {
        // Dropped: what was on its way, and what had come and was not handled yet.
        FLostBatches += int(flights.size());
        FQueue.clear();
    }
    Log(QStringLiteral("Work time: %1").arg(NowMs() - started));
}
