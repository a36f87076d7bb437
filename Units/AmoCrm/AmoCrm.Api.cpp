/*
 * Loads tables from amoCRM into the local SQLite cache. ReadTable chooses the moment from which
 * changes are asked for, then GetResponseNew fetches pages in batches of slots: Launch starts a
 * call, WaitFor runs an event loop until the batch ends or is cancelled, and Settle judges each
 * reply, resending after a rate limit or a refused token. GetResponse and AuthRequest use the same
 * steps with one slot, through DoRequestWaitExecute. FTableComplete gathers whether anything was
 * missed, and the stamp kept in the cache is cleared only when nothing was.
 */
#include "AmoCrm/AmoCrm.Api.h"

#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkDataSourceOnline.h"
#include "Online/zkOAuth2.h"
#include "Online/zkOnlineClock.h"
#include "Store/zkAmoCacheTables.h"
#include "Store/zkCrmTableModel.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

const QString IfModifiedSinceHeader = QStringLiteral("IF-MODIFIED-SINCE");
const QString PendingKeyPrefix = QStringLiteral("IfModifiedSince:");
const QString IncompleteText = QStringLiteral(
    "Data  is not completely downloaded. amoCRM needs a bit rest:) Please wait 10 minutes and open report again. "
    "Already downloaded data is kept and will not be loaded again.");

QString Translated(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

// The account domains of the installation, in lower case.
QStringList AccountDomains()
{
    QStringList domains;
    for (const QString &domain : InstallationValues().AmoCrmAccountDomains.split(
             QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts))
        domains << domain.trimmed().toLower();
    return domains;
}

QString DomainsPattern()
{
    QStringList escaped;
    for (const QString &domain : AccountDomains())
        escaped << QRegularExpression::escape(domain);
    // "(?!)" matches nothing, so an installation without account domains accepts no host at all.
    // An empty group would instead match the empty text and let a bare "name." through.
    return escaped.isEmpty() ? QStringLiteral("(?!)") : QStringLiteral("(?:%1)").arg(escaped.join(QLatin1Char('|')));
}

// A run of letters, digits or underscores, "." and an account domain, anywhere in the text.
bool ContainsAccountHost(const QString &AText)
{
    // This loose test only decides whether NormalizedBaseURL still has to append the default
    // domain. Whether the address may be used is settled by IsAccountAddress.
    const QRegularExpression host(QStringLiteral("[A-Za-z0-9_]+\\.") + DomainsPattern() + QStringLiteral("\\b"),
                                  QRegularExpression::CaseInsensitiveOption);
    return host.match(AText).hasMatch();
}

// The address of an account: http or https, an account host, no user name.
bool IsAccountAddress(const QString &AText)
{
    // Strict parsing makes malformed text invalid instead of repairing it. The host is taken from
    // the parsed address, so an account domain that merely appears in the path or the query does
    // not count.
    const QUrl url(AText, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        url.userInfo().isEmpty() && TAmoCrmApi::IsAccountHost(url.host());
}

[[noreturn]] void RaiseInvalidParameters()
{
    throw Exception(GlobalStrings.InvalidParameters);
}

// A TDateTime counts days from 1899-12-30, so 25570.5 gives 1.5 days, or 129600 seconds. Rounding
// absorbs the error of the binary day fraction, which truncation could turn into a second too few.
qint64 UnixSeconds(TDateTime AValue)
{
    constexpr double UnixDateDelta = 25569; // 1970-01-01
    return std::llround((AValue - UnixDateDelta) * SecsPerDay);
}

// UNIQUE on the key is what lets the REPLACE in KeepPendingSince overwrite a table's earlier stamp
// instead of adding a second row.
void EnsureSystemTable(TSqliteConnection &AConnection)
{
    AConnection.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1([KEY] TEXT UNIQUE, VALUE TEXT)")
                         .arg(TCrmDocumentBase::SystemTable));
}

// ReadStamp accepts exactly this shape, with all three millisecond digits, so the two have to
// change together.
QString StampText(TDateTime AValue)
{
    int y, m, d, h, n, s, ms;
    DecodeDateTime(AValue, y, m, d, h, n, s, ms);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, n, s, ms);
}

bool ReadStamp(const QString &AText, TDateTime &AValue)
{
    static const QRegularExpression stamp(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})$"));
    const QRegularExpressionMatch m = stamp.match(AText.trimmed());
    if (!m.hasMatch())
        return false;
    const auto at = [&m](int AGroup) { return m.captured(AGroup).toInt(); };
    TDateTime date = 0, time = 0;
    // The pattern checks digits only and would let month 13 through; the encoders refuse it.
    // AValue is written after both succeed, so a failed read leaves the caller's value alone.
    if (!TryEncodeDate(at(1), at(2), at(3), date) || !TryEncodeTime(at(4), at(5), at(6), at(7), time))
        return false;
    AValue = date + time;
    return true;
}

// "%d" of a table's fixed parameter text.
QString WithNumber(const QString &AFormat, qint64 ANumber)
{
    QString text = AFormat;
    // Only the first "%d" is replaced, and a format without one comes back unchanged.
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(ANumber));
    return text;
}

} // namespace

// ---- Life -----------------------------------------------------------------------------

TAmoCrmApi::TAmoCrmApi(TRESTRequest &ARequest)
    : FRestClient(ARequest.Client()), FRequest(&ARequest), FResponse(ARequest.Response())
{
    // Qt asks for "gzip, deflate" replies itself, and unpacks them.
    FRestClient->SetTimeout(RequestTimeout);
}

TAmoCrmApi::~TAmoCrmApi() = default;

// A cancel comes from the object's own flag or from the feedback. The feedback is fetched anew on
// each check, so it may be absent or change between two checks.
bool TAmoCrmApi::IsCanceled() const
{
    if (FIsCanceled)
        return true;
    const TFeedback *feedback = FFeedbackSource ? FFeedbackSource() : nullptr;
    return feedback && feedback->IsCanceled();
}

// Gives false when the wait was cut short by a cancel; Settle relies on that.
bool TAmoCrmApi::WaitMs(int AMs)
{
    return OnlineClock().Wait(AMs, [this] { return IsCanceled(); });
}

// ---- The account address --------------------------------------------------------------

bool TAmoCrmApi::IsAccountHost(const QString &AHost)
{
    // Anchored at both ends with a single label before the domain: for an account domain D,
    // "name.D" passes, while "x.name.D" and "name.D.x" do not.
    const QRegularExpression host(QStringLiteral("^[A-Za-z0-9_-]+\\.") + DomainsPattern() + QStringLiteral("$"),
                                  QRegularExpression::CaseInsensitiveOption);
    return host.match(AHost).hasMatch();
}

QString TAmoCrmApi::NormalizedBaseURL(const QString &AValue)
{
    QString text = AValue.trimmed();
    if (text.isEmpty())
        return text;
    if (!ContainsAccountHost(text))
        text += QLatin1Char('.') + InstallationValues().AmoCrmDefaultDomain;
    if (!text.contains(QLatin1String("://")))
        text = QStringLiteral("https://") + text;
    return text;
}

QString TAmoCrmApi::BaseURL() const
{
    return FRestClient->BaseURL();
}

void TAmoCrmApi::SetBaseURL(const QString &AValue)
{
    const QString url = NormalizedBaseURL(AValue);
    // The text may come from a project file: the token goes nowhere but to an account.
    if (!url.isEmpty() && !IsAccountAddress(url))
        RaiseInvalidParameters();
    FRestClient->SetBaseURL(url);
}

// Launch calls this before every request, because the address lives in the client and could be
// changed there without passing SetBaseURL. An empty address, which SetBaseURL lets through, fails
// here.
void TAmoCrmApi::CheckHost() const
{
    if (!IsAccountAddress(FRestClient->BaseURL()))
        RaiseInvalidParameters();
}

// ---- If-Modified-Since ----------------------------------------------------------------

QString TAmoCrmApi::IfModifiedSinceText(TDateTime AValue)
{
    // The English names come from fixed tables, so the header does not depend on the locale.
    // DayOfWeek counts Sunday as 1, hence the index minus one: Tuesday is 3 and picks Days[2].
    static const char *const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int y, m, d, h, n, s, ms;
    DecodeDateTime(AValue, y, m, d, h, n, s, ms);
    QString text = QStringLiteral("%1, %2 %3 %4")
                       .arg(QLatin1String(Days[DayOfWeek(AValue) - 1]))
                       .arg(d, 2, 10, QLatin1Char('0'))
                       .arg(QLatin1String(Months[m - 1]))
                       .arg(y, 4, 10, QLatin1Char('0'));
    // Midnight leaves the time out, as in "Tue, 05 Mar 2024". Any other moment adds it, and a
    // value with milliseconds alone gets " 00:00:00".
    if (h != 0 || n != 0 || s != 0 || ms != 0)
        text += QString::asprintf(" %02d:%02d:%02d", h, n, s);
    return text;
}

void TAmoCrmApi::SetFromDateTime(TDateTime AValue)
{
    // Always in place of the header there is: one left by an earlier table would ask
    // this one for too little.
    FFromDateTime = AValue;
    FRequest->RemoveParameter(IfModifiedSinceHeader, TRESTRequestParameterKind::pkHTTPHEADER);
    FRequest->AddHeader(IfModifiedSinceHeader, IfModifiedSinceText(AValue));
}

// True only when a stamp is stored and can be read. A damaged one counts as none and leaves ASince
// untouched.
bool TAmoCrmApi::PendingSince(TSqliteConnection &AConnection, const QString &ATable, TDateTime &ASince)
{
    EnsureSystemTable(AConnection);
    TSqliteStatement read(AConnection,
                          QStringLiteral("select VALUE from %1 where [KEY] = ?1").arg(TCrmDocumentBase::SystemTable));
    read.BindText(1, PendingKeyPrefix + ATable);
    return read.Step() && ReadStamp(read.ColumnText(0), ASince);
}

// The stamp is written before a load and removed after a complete one, so finding it later means
// that the table's last load did not finish.
void TAmoCrmApi::KeepPendingSince(TSqliteConnection &AConnection, const QString &ATable, TDateTime ASince)
{
    EnsureSystemTable(AConnection);
    TSqliteStatement write(
        AConnection, QStringLiteral("REPLACE INTO %1([KEY],VALUE) VALUES(?1,?2)").arg(TCrmDocumentBase::SystemTable));
    write.BindText(1, PendingKeyPrefix + ATable);
    write.BindText(2, StampText(ASince));
    write.Execute();
}

void TAmoCrmApi::ClearPendingSince(TSqliteConnection &AConnection, const QString &ATable)
{
    EnsureSystemTable(AConnection);
    TSqliteStatement remove(AConnection,
                            QStringLiteral("DELETE FROM %1 WHERE [KEY] = ?1").arg(TCrmDocumentBase::SystemTable));
    remove.BindText(1, PendingKeyPrefix + ATable);
    remove.Execute();
}

void TAmoCrmApi::AddIncompleteTable(const QString &AName)
{
    if (!FIncompleteTables.contains(AName))
        FIncompleteTables << AName;
}

QString TAmoCrmApi::IncompleteMessage(const QStringList &ATables)
{
    return Translated(IncompleteText) + QLatin1Char('\n') + ATables.join(QStringLiteral(", "));
}

// ---- Pacing ---------------------------------------------------------------------------

void TAmoCrmApi::DoSleep(int AMs)
{
    TOnlineClock &clock = OnlineClock();
    // The result is dropped: a cancel only ends the wait early, and the callers learn of it by
    // asking IsCanceled afterwards.
    WaitMs(PauseMs);
    // Each time the count reaches CallsPerWindow, the pause is filled up to AMs, counted from the
    // end of the previous DoSleep. With AMs at 1000 and 400 ms gone, that is 600 ms more, or
    // ShortestWaitMs if that is longer.
    if (++FCurrentCall >= CallsPerWindow) {
        const qint64 elapsed = clock.MonotonicMs() - FLastTimeCall;
        if (elapsed < AMs)
            WaitMs(int(std::max<qint64>(ShortestWaitMs, AMs - elapsed)));
        FCurrentCall = 0;
    }
    FLastTimeCall = clock.MonotonicMs();
}

// ---- Sending --------------------------------------------------------------------------

std::vector<std::unique_ptr<TAmoCrmApi::TSlot>> TAmoCrmApi::MakeSlots(int ACopies) const
{
    // Slot 0 borrows the object's own request and response; the copies own theirs, so parallel
    // replies do not overwrite one another. Method and parameters, headers included, are copied as
    // they are now, so ReadTable has to set its header before the slots are made.
    std::vector<std::unique_ptr<TSlot>> slots;
    auto main = std::make_unique<TSlot>();
    main->Request = FRequest;
    main->Response = FResponse;
    slots.push_back(std::move(main));
    for (int i = 0; i < ACopies; ++i) {
        auto copy = std::make_unique<TSlot>();
        copy->OwnResponse = std::make_unique<TRESTResponse>();
        copy->OwnRequest = std::make_unique<TRESTRequest>(FRestClient, copy->OwnResponse.get());
        copy->OwnRequest->SetMethod(FRequest->Method());
        for (const TRESTRequestParameter &p : FRequest->Params())
            copy->OwnRequest->AddParameter(p.Name, p.Value, p.Kind);
        copy->Request = copy->OwnRequest.get();
        copy->Response = copy->OwnResponse.get();
        slots.push_back(std::move(copy));
    }
    return slots;
}

bool TAmoCrmApi::RefreshToken()
{
    if (!FAuth || FAuth->Authenticator().RefreshToken.isEmpty())
        return false;
    // The refresh token is sent to this endpoint, so it has to be an account address just like the
    // base address.
    if (!IsAccountAddress(FAuth->Authenticator().AccessTokenEndpoint))
        RaiseInvalidParameters();
    AppLog().Log(TLogLevel::Info, QStringLiteral("amoCRM: the access token is refreshed"));
    return FAuth->RefreshToken();
}

void TAmoCrmApi::RefreshTokenIfExpired()
{
    // The result is not needed here: if the old token is still in use and gets refused, Settle
    // sees the 401 and tries the refresh itself.
    if (FAuth && !FAuth->Authenticator().RefreshToken.isEmpty() && FAuth->IsExpiratedToken())
        RefreshToken();
}

// Starts a call and returns without waiting. The slot has to stay at its address until the call
// has finished or is reset, because the completion handler holds a reference to it.
void TAmoCrmApi::Launch(TSlot &ASlot, const QString &AResource)
{
    CheckHost();
    RefreshTokenIfExpired();
    ASlot.Resource = AResource;
    ASlot.Request->SetResource(AResource);
    // Remembered so that Settle can tell whether the token was replaced after this page went out.
    ASlot.TokenSent = FAuth ? FAuth->Authenticator().AccessToken : QString();
    ASlot.Status = 0;
    const qint64 started = OnlineClock().MonotonicMs();
    ASlot.Call = FRestClient->Send(*ASlot.Request, *ASlot.Response, [this, &ASlot, started](TRESTCall &) {
        LogReply(ASlot, started);
        if (FWaitLoop)
            FWaitLoop->quit();
    });
}

void TAmoCrmApi::LogReply(const TSlot &ASlot, qint64 AStarted) const
{
    const qint64 ms = std::max<qint64>(0, OnlineClock().MonotonicMs() - AStarted);
    const QString request = QStringLiteral("amoCRM %1 %2").arg(RESTMethodText(ASlot.Request->Method()), ASlot.Resource);
    if (ASlot.Call && ASlot.Call->Error())
        AppLog().Log(TLogLevel::Info, QStringLiteral("%1: no reply, %2 ms").arg(request).arg(ms));
    else
        AppLog().Log(TLogLevel::Info,
                     QStringLiteral("%1: %2, %3 bytes, %4 ms")
                         .arg(request)
                         .arg(ASlot.Response->StatusCode())
                         .arg(ASlot.Response->RawBytes().size())
                         .arg(ms));
}

// Blocks the caller but keeps events running until every call has ended. On a cancel it aborts
// them all and returns; it reports nothing itself, and Settle finds the outcome. A slot without a
// call counts as finished.
void TAmoCrmApi::WaitFor(const std::vector<TSlot *> &ASlots)
{
    const auto finished = [&ASlots] {
        for (const TSlot *slot : ASlots)
            if (slot->Call && !slot->Call->IsFinished())
                return false;
        return true;
    };
    while (!finished()) {
        if (IsCanceled()) {
            for (TSlot *slot : ASlots)
                if (slot->Call)
                    slot->Call->Abort();
            return;
        }
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, &QEventLoop::quit);
        // A finished call quits the loop at once through FWaitLoop, but a cancel does not, so the
        // timer wakes the loop every 10 ms to look for one.
        poll.start(10);
        FWaitLoop = &loop;
        loop.exec();
        // Cleared before the local loop is destroyed, so a handler that runs later does not quit a
        // loop that is gone.
        FWaitLoop = nullptr;
    }
}

TAmoCrmApi::TPage TAmoCrmApi::Settle(TSlot &ASlot)
{
    bool refreshed = false;
    for (int limitWaits = 0;;) {
        if (!ASlot.Call || IsCanceled())
            return TPage::Canceled;
        if (const std::exception_ptr error = ASlot.Call->Error()) {
            // Only the two REST exceptions become an outcome; any other type leaves Settle and
            // reaches the caller.
            try {
                std::rethrow_exception(error);
            } catch (const ERESTCanceled &) {
                return TPage::Canceled;
            } catch (const ERESTException &e) {
                ASlot.Status = FLastStatus = TransportFailureCode;
                FStatusText =
                    QStringLiteral("StatusCode: %1 StatusText: %2").arg(TransportFailureCode).arg(e.Message());
                return TPage::Failed;
            }
        }
        const int status = ASlot.Response->StatusCode();
        ASlot.Status = FLastStatus = status;
        FStatusText = QStringLiteral("StatusCode: %1 StatusText: %2").arg(status).arg(ASlot.Response->StatusText());
        if (status == 429 && limitWaits < RateLimitResends) {
            // The wait doubles with each resend: a first wait of 1000 ms is followed by 2000 and
            // 4000. Once RateLimitResends is used up, the 429 is returned to the caller as an
            // ordinary status.
            const int wait = FirstRateLimitWaitMs << limitWaits++;
            AppLog().Log(TLogLevel::Info,
                         QStringLiteral("amoCRM %1 %2: 429, sent again in %3 ms")
                             .arg(RESTMethodText(ASlot.Request->Method()), ASlot.Resource)
                             .arg(wait));
            if (!WaitMs(wait))
                return TPage::Canceled;
        } else if (status == 401 && !refreshed && FAuth && !FInLogin) {
            // One refresh per page: a second 401 falls through to Next with its status instead of
            // looping.
            refreshed = true;
            // A page of the same batch may have had the token refreshed already.
            if (FAuth->Authenticator().AccessToken == ASlot.TokenSent && !RefreshToken())
                return TPage::Failed;
        } else {
            return TPage::Next;
        }
        // A resend is paced like any other call. Launch replaces the slot's call and the token it
        // remembers, and the loop then judges the new reply from the start.
        DoSleep(SleepMs);
        Launch(ASlot, ASlot.Resource);
        WaitFor({&ASlot});
    }
}

// Sends FRequest as it is set up and waits for the reply. True stands for status 200 alone, so
// after a false the caller has to look at FLastStatus or FResponse to tell an empty 204 from a
// failure.
bool TAmoCrmApi::DoRequestWaitExecute()
{
    DoSleep(SleepMs);
    TSlot main;
    main.Request = FRequest;
    main.Response = FResponse;
    Launch(main, FRequest->Resource());
    WaitFor({&main});
    const TPage page = Settle(main);
    main.Call.reset();
    return page == TPage::Next && main.Status == 200;
}

// ---- Synchronous GET ------------------------------------------------------------------

bool TAmoCrmApi::GetResponse(const QString &AMethod, const QString &AParams, const QString &AJsonPath, bool AIsList,
                             const TResponseCallBack &ACallBack)
{
    // The returned true means only that the loading ran, not that data came. Whether the end of
    // the data was reached is told by FPagingComplete, which starts as false so that an early
    // return does not look complete.
    FPagingComplete = false;
    if (AMethod.isEmpty() || IsCanceled() || !ACallBack)
        return false;
    bool complete = true;
    int offset = 0;
    int limit = MaxRowLimit();
    bool stop = false;
    do {
        // The last page shrinks to the rows still allowed: with FMaxLoadRows at 1200 and pages of
        // 500, the limits are 500, 500 and 200, and the next round gets 0 and stops. A maximum of
        // 0 or less sets no bound.
        if (FMaxLoadRows > 0 && FMaxLoadRows - offset < MaxRowLimit())
            limit = FMaxLoadRows - offset;
        if (limit <= 0)
            break;
        QString resource;
        if (AIsList)
            resource = AParams.isEmpty()
                ? QStringLiteral("%1?limit_rows=%2&limit_offset=%3").arg(AMethod).arg(limit).arg(offset)
                : QStringLiteral("%1?%2&limit_rows=%3&limit_offset=%4").arg(AMethod, AParams).arg(limit).arg(offset);
        else
            resource = AParams.isEmpty() ? AMethod : AMethod + QLatin1Char('?') + AParams;
        FRequest->SetResource(resource);
        if (!DoRequestWaitExecute()) {
            // Status 204 is the regular end of the data; any other failure, or a cancel, leaves
            // the paging incomplete.
            complete = complete && FResponse->StatusCode() == 204 && !IsCanceled();
            break;
        }
        TJsonValue *json = FResponse->JSONValue();
        TJsonValue *value = json ? json->FindValue(AJsonPath) : nullptr;
        if (!value) {
            // A reply that is no JSON is no end of the data.
            complete = complete && json;
            break;
        }
        // A callback that returns false ends the paging early, and that still counts as complete.
        stop = !ACallBack(*value);
        offset += limit;
    } while (!stop && AIsList && !IsCanceled());
    FPagingComplete = complete && !IsCanceled();
    return true;
}

bool TAmoCrmApi::GetResponse(std::unique_ptr<TJsonValue> &AValue, const QString &AMethod, const QString &AParams,
                             const QString &AJsonPath)
{
    std::unique_ptr<TJsonValue> stored;
    const bool result = GetResponse(AMethod, AParams, AJsonPath, false, [&stored](TJsonValue &AFound) {
        // A clone, because the value found belongs to the response, which the next call refills.
        stored = AFound.Clone();
        return true;
    });
    // AValue keeps its old content when nothing was found, even though the result may still be
    // true.
    if (result && stored)
        AValue = std::move(stored);
    return result;
}

// ---- The API-key login ----------------------------------------------------------------

void TAmoCrmApi::AuthRequest(const QString &AUser, const QString &AApiKey)
{
    // Returns silently on status 200 and throws otherwise, with the service's own code and text
    // when the reply holds a "response" object, else with the last status. The request's method is
    // put back either way; its earlier parameters are not.
    FRequest->ClearParams();
    const TRESTRequestMethod method = FRequest->Method();
    FRequest->SetMethod(TRESTRequestMethod::rmPOST);
    FRequest->SetResource(QStringLiteral("/private/api/auth.php"));
    // A POST without a body sends them as its form: the key never enters an address.
    FRequest->AddParameter(QStringLiteral("USER_LOGIN"), AUser);
    FRequest->AddParameter(QStringLiteral("USER_HASH"), AApiKey);
    FRequest->AddParameter(QStringLiteral("type"), QStringLiteral("json"));
    bool ok = false;
    // A refused key is no expired token.
    FInLogin = true;
    try {
        ok = DoRequestWaitExecute();
    } catch (...) {
        // The same cleanup as on the normal path below, so the credentials leave the request even
        // when sending throws.
        FInLogin = false;
        FRequest->ClearParams();
        FRequest->SetMethod(method);
        throw;
    }
    FInLogin = false;
    // The credentials do not stay on the request for the next GET.
    FRequest->ClearParams();
    FRequest->SetMethod(method);
    if (ok)
        return;
    const TJsonValue *json = FResponse->JSONValue();
    const TJsonValue *response = json ? json->FindValue(QStringLiteral("response")) : nullptr;
    if (!response || !response->As<TJsonObject>()) {
        const bool transport = FLastStatus == TransportFailureCode;
        throw EAmoApiException(FLastStatus, transport ? FStatusText : FResponse->StatusText(),
                               GlobalStrings.InvalidResponseData);
    }
    const auto text = [response](const char *AName) {
        const TJsonValue *value = response->FindValue(QLatin1String(AName));
        return value ? value->ValueText() : QString();
    };
    // A key missing from the reply gives an empty text, and so an error code of 0.
    throw EAmoApiException(text("error_code").toLongLong(), text("error"), text("domain"));
}

// ---- Paged tables ---------------------------------------------------------------------

TAmoCrmApi::TPage TAmoCrmApi::Examine(TSlot &ASlot, TTableBase &ATable)
{
    // Judges one page and stores its rows. A 204, or JSON without the table's path, is the regular
    // end; another status or a reply that is no JSON is a failure, which makes GetResponseNew mark
    // the table incomplete.
    const TPage settled = Settle(ASlot);
    if (settled != TPage::Next)
        return settled;
    if (ASlot.Status == 204)
        return TPage::End;
    if (ASlot.Status != 200)
        return TPage::Failed;
    TJsonValue *json = ASlot.Response->JSONValue();
    if (!json)
        return TPage::Failed;
    TJsonValue *rows = json->FindValue(ATable.JSONPath());
    if (!rows)
        return TPage::End;
    ATable.JSONValueToSQL(rows);
    // For these tables one page is the whole answer, so the paging ends although rows were found.
    if (ATable.IsSingleThread() || dynamic_cast<TamoProducts *>(&ATable))
        return TPage::End;
    return TPage::Next;
}

bool TAmoCrmApi::GetResponseNew(TTableBase &ATable, TCrmDocumentBase &ADocument, const QString &AParams,
                                bool AIsSingleThread)
{
    if (IsCanceled())
        return true;
    FStopRequests = false;
    FTable = &ATable;
    int offset = 0;
    int page = 0;
    const std::vector<std::unique_ptr<TSlot>> slots = MakeSlots(AIsSingleThread ? 0 : ParallelPages - 1);
    std::vector<TSlot *> inFlight;
    // The copies go only once nothing is on its way.
    struct TAbortAll
    {
        const std::vector<std::unique_ptr<TSlot>> &Slots;
        ~TAbortAll()
        {
            // The guard is declared after the slots and therefore destroyed before them, also when
            // storing a page throws. No handler can then reach a slot that is gone.
            for (const auto &slot : Slots)
                slot->Call.reset();
        }
    } abortAll{slots};

    const QString version = ATable.ApiVersion();
    do {
        DoSleep(SleepMs);
        if (IsCanceled())
            break;
        const bool first = offset == 0;
        QString url = QStringLiteral("%1?%2=%3")
                          .arg(QStringLiteral("/api/") + version + ATable.Api(), ATable.Limit())
                          .arg(ATable.RowsPerRequest());
        if (!AParams.isEmpty())
            url += QLatin1Char('&') + AParams;
        // Version 4 pages by number, the others by row offset; both counters advance together at
        // the end of each round.
        url += version == QLatin1String("v4/") ? QStringLiteral("&page=%1").arg(page)
                                               : QStringLiteral("&limit_offset=%1").arg(offset);
        // 0 in flight: the main request, 1: copy B, 2: copy A.
        TSlot &slot = *slots[inFlight.size()];
        Launch(slot, url);
        inFlight.push_back(&slot);
        // The first page is waited for alone, so an empty or refused table costs one request
        // instead of a whole batch. After it, a batch is waited for once ParallelPages calls are
        // on their way.
        if (AIsSingleThread || first || int(inFlight.size()) == ParallelPages) {
            WaitFor(inFlight);
            ADocument.StatusMessage(QStringLiteral("%1: %2").arg(Translated(ATable.Name())).arg(offset) +
                                        QStringLiteral("\n\r") + url + QStringLiteral("\n\r") + FStatusText,
                                    0);
            // In the order the pages were asked for, up to the first that ends the paging.
            for (TSlot *asked : inFlight) {
                const TPage outcome = Examine(*asked, ATable);
                if (outcome == TPage::Next)
                    continue;
                // The later pages of the batch are dropped unread. After a regular end they lie
                // past the last row; after a failure the table counts as incomplete, so the next
                // load asks for them again.
                FStopRequests = true;
                if (outcome != TPage::End)
                    FTableComplete = false;
                break;
            }
            inFlight.clear();
            if (AIsSingleThread)
                FStopRequests = true;
        }
        offset += ATable.RowsPerRequest();
        ++page;
    } while (!FStopRequests && !IsCanceled());
    // A cancel between two batches is reported by no page, so it is checked once more here.
    if (IsCanceled())
        FTableComplete = false;
    return true;
}

void TAmoCrmApi::FastParamsCheck(TTableBase &ATable, TCrmDocumentBase &ADocument, QStringList &AParams,
                                 bool AIsSingleThread)
{
    // Asks for a single row per parameter text and keeps only the texts that have data, so that
    // the full paging is spent on those alone. AParams is replaced with the result.
    FStopRequests = false;
    FTable = &ATable;
    const std::vector<std::unique_ptr<TSlot>> slots = MakeSlots(AIsSingleThread ? 0 : ParallelProbes - 1);
    struct TAbortAll
    {
        const std::vector<std::unique_ptr<TSlot>> &Slots;
        ~TAbortAll()
        {
            for (const auto &slot : Slots)
                slot->Call.reset();
        }
    } abortAll{slots};
    ADocument.StatusMessage(GlobalStrings.ActivitiesLoading, 0);

    QStringList found;
    std::vector<TSlot *> inFlight;
    const int batch = AIsSingleThread ? 1 : ParallelProbes;
    for (int i = 0; i < AParams.size() && !IsCanceled(); ++i) {
        DoSleep(SleepMs);
        if (IsCanceled())
            break;
        TSlot &slot = *slots[inFlight.size()];
        // Slots are reused from batch to batch, so each remembers which parameter text it was
        // asked for.
        slot.Index = i;
        Launch(slot,
               QStringLiteral("%1?%2&%3=%4")
                   .arg(QStringLiteral("/api/v2/") + ATable.Api(), AParams[i], ATable.Limit())
                   .arg(1));
        inFlight.push_back(&slot);
        // The last batch may be short: seven texts in batches of three go out as 3, 3 and 1.
        if (int(inFlight.size()) == batch || i == AParams.size() - 1) {
            WaitFor(inFlight);
            for (TSlot *asked : inFlight) {
                const TPage outcome = Settle(*asked);
                if (outcome == TPage::Canceled)
                    break;
                if (outcome == TPage::Next && asked->Status == 200)
                    found << AParams[asked->Index];
                else if (asked->Status != 204)
                    // A combination that could not be asked is not known to be empty.
                    FTableComplete = false;
            }
            inFlight.clear();
        }
    }
    if (IsCanceled())
        FTableComplete = false;
    // After a cancel the list holds only the texts confirmed so far, and the table is already
    // marked incomplete.
    AParams = found;
}

// Runs one load of one table: chooses the starting moment, stores it as pending, fetches the
// pages, whose rows Examine writes, and clears the pending moment if nothing was missed.
void TAmoCrmApi::ReadTable(TTableBase &ATable, TCrmDocumentBase &ADocument)
{
    FRequest->ClearParams();
    TSqliteConnection *cache = ATable.Connection();
    if (!cache)
        throw Exception(QStringLiteral("%1: the cache connection is not set").arg(ATable.Name()));
    // The newest stored change in UTC (the table takes the portal's offset off).
    TDateTime since = ATable.GetLastUpdated();
    if (ADocument.Params()->LastUpdate > since)
        since = ADocument.Params()->LastUpdate;
    // A pending moment wins even over newer stored rows: the pages an unfinished load did store
    // may have moved GetLastUpdated past rows that never arrived.
    TDateTime pending = 0;
    if (PendingSince(*cache, ATable.Name(), pending))
        since = pending; // what the unfinished load asked for
    else if (since > 0)
        since = IncSecond(since, -IfModifiedSinceMarginMs / 1000);
    // Gives 0 when nothing is stored yet, and for moments before 1970.
    const qint64 unixTime = since > 0 ? std::max<qint64>(0, UnixSeconds(since)) : 0;
    FRequest->AddHeader(IfModifiedSinceHeader, IfModifiedSinceText(since));
    // Stored before the first request, so that a load broken off by an exception, or by the
    // program ending, is still found the next time.
    KeepPendingSince(*cache, ATable.Name(), since);
    FTableComplete = true;

    if (dynamic_cast<TamoEventsOfEntities *>(&ATable)) {
        // This table takes the moment in its address as well, in place of the "%d" of its
        // parameter text.
        GetResponseNew(ATable, ADocument, WithNumber(ATable.Params(), unixTime), ATable.IsSingleThread());
    } else if (auto *notes = dynamic_cast<TamoNotes *>(&ATable)) {
        QStringList params;
        for (const QString &element : NoteElementTypes)
            for (const QString &type : notes->NoteTypes())
                params << QStringLiteral("type=%1&note_type=%2").arg(element, type);
        // Every element type is paired with every note type, 4 and 5 of them giving 20 probes, and
        // only the pairs with data are then paged in full.
        FastParamsCheck(ATable, ADocument, params, false);
        for (const QString &text : std::as_const(params))
            GetResponseNew(ATable, ADocument, text, false);
    } else {
        GetResponseNew(ATable, ADocument, ATable.Params(), ATable.IsSingleThread());
    }
    // Runs after a cancelled or incomplete load too; only an exception skips it.
    ATable.AfterLoad();
    // On a cancel the pending moment stays for the next load, but the table is not listed as
    // incomplete.
    if (IsCanceled())
        return;
    if (FTableComplete)
        ClearPendingSince(*cache, ATable.Name());
    else
        AddIncompleteTable(Translated(ATable.Name()));
}
