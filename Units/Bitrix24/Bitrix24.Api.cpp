/*
 * Carries REST calls to the portal from preparation to a checked JSON reply. CallRequest and
 * CallBatch renew an expired token and then run Send, which prepares and executes the request,
 * repeating it after a rate limit or a token refresh; what still fails goes to HandleError, which
 * throws or lets it pass. Paging methods build on these calls and move through long lists by
 * offsets or by parameters from a callback. One request and one response object serve all calls,
 * so a reply has to be used before the next call. FIsCanceled asks for a stop, while FAborted
 * tells that the last request ended without a usable reply.
 */
#include "Bitrix24/Bitrix24.Api.h"

#include "Bitrix24/Bitrix24.Consts.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Text/zkJsonHelpers.h"
#include "Online/zkOnlineClock.h"

#include <QRegularExpression>
#include <QTime>

namespace {

// One hook serves all instances. Being a local static, it is built on first use, so it can be set
// before any API object exists.
TBitrix24Api::TScopeErrorHook &ScopeErrorHook()
{
    static TBitrix24Api::TScopeErrorHook hook;
    return hook;
}

void Log(const QString &AText)
{
    AppLog().Log(TLogLevel::Info, AText);
}

QString TimeText()
{
    return OnlineClock().CurrentDateTime().time().toString(QStringLiteral("hh:mm:ss.zzz"));
}

// A missing name, an object and an array all give an empty string, so callers can compare the text
// without testing the kind of value.
QString TextAt(const TJsonValue *AJson, const QString &AName)
{
    const TJsonObject *o = AJson ? AJson->As<TJsonObject>() : nullptr;
    const TJsonValue *v = o ? o->GetValue(AName) : nullptr;
    return v && !v->As<TJsonObject>() && !v->As<TJsonArray>() ? v->ValueText() : QString();
}

bool Has(const TJsonValue *AJson, const QString &AName)
{
    const TJsonObject *o = AJson ? AJson->As<TJsonObject>() : nullptr;
    return o && o->GetValue(AName);
}

// Counts may come as a number or as text: 50 and "50" both give 50. No value, or text that is no
// integer, gives 0.
int IntegerOf(const TJsonValue *AValue)
{
    qint64 v = 0;
    if (const TJsonNumber *n = AValue ? AValue->As<TJsonNumber>() : nullptr; n && n->TryAsInt64(v))
        return int(v);
    return AValue ? AValue->ValueText().toInt() : 0;
}

} // namespace

// Used on URLs, error messages and replies before they are logged or put into an exception. A new
// place that logs such text has to pass it through here as well.
QString MaskSecrets(const QString &AText)
{
    // A key counts only at the start or after "?", "&" or white space, so "barcode=1" stays as it
    // is. For example, "batch?auth=abc&x=1" becomes "batch?auth=***&x=1".
    static const QRegularExpression query(
        QStringLiteral(R"re(((?:^|[?&\s])(?:access_token|auth|refresh_token|client_secret|code)=)[^&#\s"]*)re"));
    // The value part steps over escaped characters, so a \" inside a value does not end the match
    // early and leave the rest readable.
    static const QRegularExpression json(
        QStringLiteral(R"re(("(?:access_token|auth|refresh_token|client_secret|code)"\s*:\s*")(?:[^"\\]|\\.)*")re"));
    QString text = AText;
    text.replace(query, QStringLiteral("\\1***"));
    // The match takes in the closing quote, so the replacement has to put it back.
    text.replace(json, QStringLiteral("\\1***\""));
    return text;
}

// Only a pointer to the request is kept, so ARequest must outlive this object. The timeout is set
// on the request's client and so holds for anything else that uses that client.
TBitrix24Api::TBitrix24Api(TRESTRequest &ARequest)
    : FRestClient(ARequest.Client()), FRequest(&ARequest), FResponse(ARequest.Response())
{
    // Qt asks for compressed replies and unpacks them itself.
    FRestClient->SetTimeout(RequestTimeout);
}

void TBitrix24Api::SetScopeErrorHook(TScopeErrorHook AHook)
{
    ScopeErrorHook() = std::move(AHook);
}

// Handed out by reference, so a caller can change the limit for all instances. BatchList uses it
// as the highest number of rows to plan for one pass.
int &TBitrix24Api::BatchRowBudget()
{
    static int budget = 500;
    return budget;
}

// With 0, CountLimitReached sees no limit at all.
int &TBitrix24Api::DebugMaxLoadEntityCount()
{
    static int limit = 0;
    return limit;
}

QString TBitrix24Api::RequestUrl() const
{
    return MaskSecrets(QString::fromUtf8(FRestClient->RequestURL(*FRequest)));
}

// Has to run before the request is prepared, because the prepare methods read the access token
// from FAuth. The result of the refresh is not looked at here.
void TBitrix24Api::RefreshTokenIfExpired()
{
    // Without a refresh token there is nothing to renew; the call reports the missing sign-in.
    if (FAuth && !FAuth->Authenticator().RefreshToken.isEmpty() && FAuth->IsExpiratedToken())
        FAuth->RefreshToken();
}

void TBitrix24Api::PrepareGet(const QString &AMethod, const QString &AParams)
{
    // The request object is reused, so parameters and body of the call before, perhaps a batch
    // POST, have to go first.
    FRequest->ClearParams();
    FRequest->ClearBody();
    FRequest->SetMethod(TRESTRequestMethod::rmGET);
    FRequest->SetResource(AParams.isEmpty() ? AMethod : AMethod + QLatin1Char('?') + AParams);
    // The service takes the token as a query item unless a token reply named a type.
    const TOAuth2Authenticator *a = FAuth ? &FAuth->Authenticator() : nullptr;
    if (a && a->TokenType == TOAuth2TokenType::ttBEARER) {
        FRestClient->SetAuthenticator(a);
    } else {
        // Without this, an authenticator set for an earlier bearer call would stay on the client.
        FRestClient->SetAuthenticator(nullptr);
        if (a)
            FRequest->AddParameter(QStringLiteral("access_token"), a->AccessToken, TRESTRequestParameterKind::pkQUERY);
    }
}

void TBitrix24Api::PrepareBatch(const QString &ABody)
{
    // In a batch the token travels in the URL whatever its type, so the client's authenticator is
    // switched off.
    FRestClient->SetAuthenticator(nullptr);
    FRequest->ClearBody();
    FRequest->ClearParams();
    const QString token = FAuth ? FAuth->Authenticator().AccessToken : QString();
    FRequest->SetResource(QStringLiteral("batch?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)));
    FRequest->SetMethod(TRESTRequestMethod::rmPOST);
    FRequest->AddBody(ABody);
}

// The outcome has three forms: true for a success status or a cancel, false with FAborted set when
// the request was canceled without a reply, and false alone when the service answered with an
// error that Send can examine. A failed connection throws with an empty error code.
bool TBitrix24Api::DoRequestWaitExecute()
{
    FAborted = false;
    if (FIsCanceled) {
        FAborted = true;
        return false;
    }
    Log(QStringLiteral(" - Start Execute: ") + TimeText());
    const qint64 started = OnlineClock().MonotonicMs();
    FRestClient->SetCancelCheck([this] { return FIsCanceled; });
    // The cancel check captures this object, so it must leave the client on every way out,
    // including the throwing one. The destructor sees to that.
    struct TClear
    {
        TRESTClient *Client;
        ~TClear() { Client->SetCancelCheck({}); }
    } clear{FRestClient};
    try {
        FRequest->Execute();
    } catch (const ERESTCanceled &) {
        FAborted = true;
        Log(QStringLiteral("Canceled: ") + RequestUrl());
        return false;
    } catch (const ERESTException &e) {
        throw EBitrix24ApiException(QString(), MaskSecrets(e.Message()), QString());
    }
    FLastExecutionTime = int(std::max<qint64>(0, OnlineClock().MonotonicMs() - started));
    Log(QStringLiteral("URL: ") + RequestUrl());
    // The resource is cut at "?", which keeps the parameters and a batch's token out of this log
    // line.
    Log(QStringLiteral("Reply: %1 %2, status %3, %4 bytes, %5 ms")
            .arg(RESTMethodText(FRequest->Method()), FRequest->Resource().section(QLatin1Char('?'), 0, 0))
            .arg(FResponse->StatusCode())
            .arg(FResponse->RawBytes().size())
            .arg(FLastExecutionTime));
    DoSleep(SleepWindowMs);
    Log(QStringLiteral(" - Stop Execute: ") + TimeText());
    Log(QStringLiteral("Execute time: %1").arg(FLastExecutionTime));
    // A cancel counts as true even with an error status, so CallRequest and CallBatch test
    // FIsCanceled and the reply themselves.
    if (FResponse->IsSuccess() || FIsCanceled)
        return true;
    // Masking comes before cutting: a JSON value cut in the middle has no closing quote, and the
    // pattern in MaskSecrets would miss it.
    Log(QStringLiteral("ERROR: ") + MaskSecrets(FResponse->Content()).left(MaxLoggedError));
    return false;
}

// Keeps the rate down to two calls per window of ASleep milliseconds. The first call of a pair is
// only counted; after the second, the rest of the window is waited out. With ASleep = 1000 and
// calls of 200 and 300 ms, the wait is 500 ms. Only execution time counts, not the time between
// the calls.
void TBitrix24Api::DoSleep(int ASleep)
{
    ++FCurrentCall;
    FTotalExecutionTime += FLastExecutionTime;
    if (FCurrentCall < 2)
        return;
    if (FTotalExecutionTime < ASleep) {
        const int before = FTotalExecutionTime;
        OnlineClock().Wait(ASleep - before, [this] { return FIsCanceled; });
        Log(QStringLiteral("DoSleep: %1").arg(ASleep - before));
    }
    FTotalExecutionTime = 0;
    FCurrentCall = 0;
}

// APrepare runs again before each attempt, because a refresh changes the token that the prepared
// request carries. On false without FAborted, the error reply is still in FResponse for the caller
// to evaluate.
bool TBitrix24Api::Send(const std::function<void()> &APrepare)
{
    bool refreshed = false;
    for (int limitWaits = 0;;) {
        APrepare();
        if (DoRequestWaitExecute())
            return true;
        if (FAborted)
            return false;
        const TJsonValue *reply = FResponse->JSONValue();
        const QString error = TextAt(reply, QStringLiteral("error"));
        if (error == QLatin1String("QUERY_LIMIT_EXCEEDED") && limitWaits < MaxLimitRetries) {
            // The wait doubles each time: 2000, 4000, 8000 ms and so on, until MaxLimitRetries is
            // reached. After that the error goes back to the caller.
            const int wait = 2000 << limitWaits++;
            Log(QStringLiteral("QUERY_LIMIT_EXCEEDED: sent again in %1 ms").arg(wait));
            if (!OnlineClock().Wait(wait, [this] { return FIsCanceled; })) {
                FAborted = true;
                return false;
            }
            continue;
        }
        if (error == QLatin1String("expired_token") && FResponse->StatusCode() == 401 && !refreshed && FAuth) {
            // One refresh per Send: if the new token is called expired too, the loop ends instead
            // of going round forever.
            refreshed = true;
            if (FAuth->RefreshToken())
                continue;
        }
        return false;
    }
}

void TBitrix24Api::HandleResponseError(const TJsonValue *AJson)
{
    HandleError(AJson, FResponse->StatusCode(), RequestUrl());
}

// A normal return means the error was handled or let pass, not that the call worked, so callers
// still report failure themselves. The order of the tests matters: authorization errors come
// before the hook and before FIsIgnoreError and cannot be silenced by them. For an error inside a
// batch, AStatus is that of the whole HTTP reply.
void TBitrix24Api::HandleError(const TJsonValue *AJson, int AStatus, const QString &AWhere)
{
    if (!AJson || AJson->As<TJsonNull>() || !Has(AJson, QStringLiteral("error")))
        return;
    const QString error = TextAt(AJson, QStringLiteral("error"));
    const int status = AStatus;
    if (error == QLatin1String("invalid_token") && status == 401) {
        // No browser from inside a call: the token is known bad, the session check signs in.
        if (FAuth)
            FAuth->Authenticator().AccessTokenExpiry = 0;
        throw EBitrix24ApiException(error, QStringLiteral("Authorization error: the access token was refused"), AWhere);
    }
    if (error == QLatin1String("expired_token") && status == 401) {
        // This renews the token for later calls only; the request that failed is not sent again
        // from here.
        if (FAuth)
            FAuth->RefreshToken();
        return;
    }
    // Tested before the description, because an error without one is let pass just below.
    if (error == QLatin1String("NO_AUTH_FOUND"))
        throw EBitrix24ApiException(error, error, AWhere);
    if (!Has(AJson, QStringLiteral("error_description")))
        return;
    const QString description = TextAt(AJson, QStringLiteral("error_description"));
    // The hook returns true when it has dealt with the missing permission. It is asked before
    // FIsIgnoreError, so it hears of the error even where errors are ignored.
    if ((error == QLatin1String("insufficient_scope") || error == QLatin1String("PERMISSION_DENIED")) &&
        ScopeErrorHook() && ScopeErrorHook()(error, description))
        return;
    if (FIsIgnoreError)
        return;
    throw EBitrix24ApiException(error, description, AWhere);
}

// Builds the exception and leaves the throwing to the caller. The message falls back from the
// description to the error code, and to the HTTP status when the reply names no error.
EBitrix24ApiException TBitrix24Api::LastCallError(const QString &AWhere) const
{
    const TJsonValue *reply = FResponse->JSONValue();
    const QString error = TextAt(reply, QStringLiteral("error"));
    if (!error.isEmpty()) {
        const QString description = TextAt(reply, QStringLiteral("error_description"));
        return EBitrix24ApiException(error, description.isEmpty() ? error : description, AWhere);
    }
    return EBitrix24ApiException(QString(), QStringLiteral("HTTP %1").arg(FResponse->StatusCode()), AWhere);
}

// On success AJSON is the pointer FResponse gives out, not a copy. On false it is null or must not
// be used. An empty method name is a programming error and throws before anything is sent.
bool TBitrix24Api::CallRequest(const QString &AMethod, const QString &AParams, const TJsonValue *&AJSON)
{
    if (AMethod.isEmpty())
        throw EAssertionFailed(QStringLiteral("CallRequest[AMethod] is Empty"));
    AJSON = nullptr;
    RefreshTokenIfExpired();
    if (Send([&] { PrepareGet(AMethod, AParams); })) {
        AJSON = FResponse->JSONValue();
        if (!AJSON && FIsCanceled)
            return false;
        if (!AJSON)
            throw EBitrix24ApiException(QString(), QStringLiteral("AJSON = nil"),
                                        QStringLiteral("TBitrix24Api.CallRequest"));
        return true;
    }
    // With FIsIgnoreError set, the reply is not evaluated at all, so not even an authorization
    // error throws here. CallBatch differs: it leaves that decision to HandleError.
    if (FAborted || FIsIgnoreError || FIsCanceled)
        return false;
    HandleResponseError(FResponse->JSONValue());
    return false;
}

bool TBitrix24Api::CallRequest(const QString &AMethod, const QString &AParams, TRequestResult &AResult)
{
    AResult.State = TRequestState::Processing;
    const bool ok = CallRequest(AMethod, AParams, AResult.Json);
    if (ok) {
        const TJsonObject *o = AResult.Json->As<TJsonObject>();
        const TJsonValue *next = o ? o->GetValue(QStringLiteral("next")) : nullptr;
        qint64 n = 0;
        // A numeric "next" is the offset of the following page and the only sign of more data;
        // without it the list is complete.
        if (next && next->As<TJsonNumber>() && next->As<TJsonNumber>()->TryAsInt64(n)) {
            AResult.Next = int(n);
            AResult.State = TRequestState::MoreData;
        } else {
            AResult.State = TRequestState::Completed;
        }
        const TJsonValue *total = o ? o->GetValue(QStringLiteral("total")) : nullptr;
        AResult.Total = total ? IntegerOf(total) : 0;
    }
    // Set last, so a cancel overrides the state found above even if the reply itself was good.
    if (FIsCanceled || FAborted)
        AResult.State = TRequestState::Canceled;
    else if (!ok)
        AResult.State = TRequestState::Error;
    return ok;
}

// Everything from "start=" on is cut, so the offset has to be the last parameter. "a=1&start=50"
// with ANext = 100 becomes "a=1&start=100"; empty parameters give just "start=100".
QString TBitrix24Api::NextPageParams(const QString &AParams, int ANext)
{
    QString params = AParams;
    qsizetype cut = params.indexOf(QLatin1String("&start="));
    if (cut < 0)
        cut = params.indexOf(QLatin1String("start="));
    if (cut >= 0)
        params.truncate(cut);
    return params + (params.isEmpty() ? QString() : QStringLiteral("&")) + QStringLiteral("start=%1").arg(ANext);
}

// The callback decides on paging: it sets State to DoNext to get the next page, and any other
// state ends the loop, MoreData included. A failed call skips the callback and ends with false.
bool TBitrix24Api::CallRequest(const QString &AMethod, const QString &AParams, const TRequestCallBack &ACallBack)
{
    QString params = AParams;
    for (;;) {
        TRequestResult r;
        bool result = CallRequest(AMethod, params, r);
        if (result && ACallBack)
            result = ACallBack(r);
        if (r.State != TRequestState::DoNext)
            return result;
        params = NextPageParams(params, r.Next);
    }
}

bool TBitrix24Api::CallBatch(const QString &ABody, const TJsonValue *&AJSON)
{
    AJSON = nullptr;
    RefreshTokenIfExpired();
    // Send also gives true on a cancel, so the status is tested again before the reply is taken. A
    // reply that is missing, null or empty counts as failure, without an exception.
    if (Send([&] { PrepareBatch(ABody); }) && FResponse->IsSuccess()) {
        AJSON = FResponse->JSONValue();
        if (!AJSON || AJSON->As<TJsonNull>())
            return false;
        if (const TJsonObject *o = AJSON->As<TJsonObject>(); o && o->IsEmpty())
            return false;
        if (const TJsonArray *a = AJSON->As<TJsonArray>(); a && a->IsEmpty())
            return false;
        return true;
    }
    if (FAborted || FIsCanceled)
        return false;
    HandleResponseError(FResponse->JSONValue());
    return false;
}

// Made for commands that are pages of one list: the total is read from the first command and the
// next offset from the last entry that has one. If result_next has neither expected form, State
// stays Processing.
bool TBitrix24Api::CallBatch(const QString &ABody, TRequestResult &AResult)
{
    AResult.State = TRequestState::Processing;
    const bool ok = CallBatch(ABody, AResult.Json);
    if (ok) {
        const TJsonValue *total = AResult.Json->FindValue(QStringLiteral("result.result_total"));
        if (const TJsonObject *o = total ? total->As<TJsonObject>() : nullptr; o && !o->IsEmpty())
            AResult.Total = IntegerOf(o->Pair(0).Value.get());
        const TJsonValue *next = AResult.Json->FindValue(QStringLiteral("result.result_next"));
        if (const TJsonArray *a = next ? next->As<TJsonArray>() : nullptr; a && a->IsEmpty())
            AResult.State = TRequestState::Completed;
        else if (const TJsonObject *o = next ? next->As<TJsonObject>() : nullptr; o && !o->IsEmpty()) {
            AResult.Next = IntegerOf(o->Pair(o->Count() - 1).Value.get());
            AResult.State = TRequestState::MoreData;
        }
        const TJsonValue *errors = AResult.Json->FindValue(QStringLiteral("result.result_error"));
        // Just the last command error is passed on, while SendCommands goes through them all.
        if (const TJsonObject *o = errors ? errors->As<TJsonObject>() : nullptr; o && !o->IsEmpty())
            HandleResponseError(o->Pair(o->Count() - 1).Value.get());
    }
    if (FIsCanceled || FAborted)
        AResult.State = TRequestState::Canceled;
    else if (!ok)
        AResult.State = TRequestState::Error;
    return ok;
}

void TBitrix24Api::CallBatch(const QString &ABody, const TResponseProc &ACallBack)
{
    const TJsonValue *json = nullptr;
    if (CallBatch(ABody, json) && ACallBack)
        ACallBack(json);
}

// Makes one command per page of 50 rows, from AStart up to ATotal. AStart = 0 and ATotal = 120
// give n = 2, so the pages start at 0, 50 and 100, Count is 3 and LastTotal is 150. LastTotal is
// the room in these pages, not the number of rows that arrive.
TBitrix24Api::TBatch TBitrix24Api::MakeBatch(const QString &APrefix, const QString &AMethod, const QString &AParams,
                                             int AStart, int ATotal)
{
    int n = 0;
    if (ATotal > 50)
        n = (ATotal - AStart) / 50;
    // Pages are numbered from 0, so 49 is the last index that keeps the batch within 50 commands.
    if (n >= 50)
        n = 49;
    TJsonObject body;
    TJsonObject &cmd = body.Add(QStringLiteral("cmd"), std::make_unique<TJsonObject>());
    for (int i = 0; i <= n; ++i) {
        QString page = QStringLiteral("start=%1").arg(AStart + 50 * i);
        if (!AParams.isEmpty())
            page = AParams + QLatin1Char('&') + page;
        cmd.Add(APrefix + QString::number(i), std::make_unique<TJsonString>(AMethod + QLatin1Char('?') + page));
    }
    TBatch batch;
    batch.Params = body.ToJson();
    batch.Count = n + 1;
    batch.LastTotal = batch.Count * 50;
    return batch;
}

bool TBitrix24Api::BatchList(const QString &AMethod, const QString &AParams, const TParamsProc &AParamsProc)
{
    TPassProc passes;
    // This form cannot move the offset: start stays 0, so the callback has to change the
    // parameters to get past rows already read. Capturing by reference holds because the lambda is
    // used only during the call below.
    if (AParamsProc)
        passes = [&AParamsProc](const TJsonValue *AJson, QString &AParams, int &, bool &AStop) {
            AParamsProc(AJson, AParams, AStop);
        };
    return BatchList(AMethod, AParams, passes);
}

// The first pass asks for a single page, which also brings the total. Each reply is handed to
// APassProc before the next batch is sent, and the last one after the loop, so no reply is passed
// twice. If a batch fails, the method returns false without that final call.
bool TBitrix24Api::BatchList(const QString &AMethod, const QString &AParams, const TPassProc &APassProc)
{
    int count = 50;
    bool firstPass = true;
    const TJsonValue *lastReply = nullptr;
    for (;;) {
        bool stop = false;
        QString params;
        int start = 0;
        if (!firstPass && APassProc && lastReply)
            APassProc(lastReply, params, start, stop);
        // A callback that leaves the parameters empty keeps the original ones.
        if (params.isEmpty())
            params = AParams;
        start = std::max(0, start);
        // The pages from the start on; a batch's end offset is start + count.
        const TBatch batch = MakeBatch(QStringLiteral("cmd"), AMethod, params, start, start + count);
        TRequestResult r;
        if (!CallBatch(batch.Params, r))
            return false;
        firstPass = false;
        // Rows still to come, capped by the budget. With a total of 730, the first pass leaves
        // min(680, 500) = 500. Start 50 then gives 11 pages with room for 550 rows, leaving 130;
        // start 600 gives 3 pages, and -20 ends the loop.
        count = std::min(r.Total - start - batch.LastTotal, BatchRowBudget());
        lastReply = r.Json;
        // A stop set by the callback is read only here, so the batch prepared along with it is
        // still sent, and its reply goes to the final call.
        if (r.State == TRequestState::Completed || r.State == TRequestState::Error ||
            r.State == TRequestState::Canceled || count < 1 || r.Total < 50 || stop)
            break;
    }
    if (APassProc) {
        bool stop = false;
        QString params;
        int start = 0;
        APassProc(lastReply, params, start, stop);
    }
    return true;
}

bool TBitrix24Api::CountLimitReached(int ACount) const
{
    const int limit = DebugMaxLoadEntityCount();
    if (limit == 0)
        return false;
    if (ACount >= limit) {
        Log(QStringLiteral("CountLimitReached(%1)>=%2)").arg(ACount).arg(limit));
        return true;
    }
    return false;
}

void TBitrix24Api::LoadAccessMethods()
{
    // Cleared before the call, so a failed request leaves an empty list and not an outdated one.
    FAccessMethods.clear();
    const TJsonValue *json = nullptr;
    if (!CallRequest(QStringLiteral("methods"), QString(), json))
        return;
    const TJsonValue *result = json->FindValue(QStringLiteral("result"));
    if (const TJsonArray *a = result ? result->As<TJsonArray>() : nullptr)
        for (const auto &item : *a)
            if (const TJsonString *s = item->As<TJsonString>()) {
                FAccessMethods << s->Value();
                Log(s->Value());
            }
}

QString TBitrix24Api::GetAuthURL(const QString &APortal)
{
    // All three values go in with one arg call, because the encoded ones contain "%3A" and the
    // like, which a later arg could take for a marker. The redirect leads back to this machine, on
    // the port from B24RedirectPort().
    return QStringLiteral("https://%1/oauth/authorize/?client_id=%2&response_type=code&redirect_uri=%3")
        .arg(
            APortal, QString::fromLatin1(QUrl::toPercentEncoding(B24CurrentKeys().ClientId)),
            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:%1").arg(B24RedirectPort()))));
}

bool TBitrix24Api::GetDomainNameFromURL(const QString &AURL, QString &AHost)
{
    static const QRegularExpression host(QStringLiteral(R"(^(?:https?:\/\/)?(?:[^@\/\n]+@)?(?:www\.)?([^:\/?\n]+))"));
    const QRegularExpressionMatch m = host.match(AURL.trimmed());
    if (!m.hasMatch())
        return false;
    AHost = m.captured(1).trimmed();
    return true;
}
