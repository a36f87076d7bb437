#pragma once

// A portal of the CRM service on 127.0.0.1, speaking its REST dialect closely enough
// to catch a client that gets it wrong:
// - list methods page the record sets a test gives (50 a page, "start" with -1 for no
//   count), filter them ("FILTER[>F]", "FILTER[F]", "<", ">=", "<=", any case), order
//   them ("ORDER[F]") and select fields ("select[n]", "*" and "UF_*"; "ID" always);
// - "batch" runs up to 50 commands in the order of "cmd" and answers "result",
//   "result_error", "result_total", "result_next" and "result_time" in that order
//   (empty maps as []), more commands are refused;
// - tokens travel as "access_token" or "auth" (or a bearer header): an unknown one is
//   "invalid_token", an expired one "expired_token", none "NO_AUTH_FOUND" (all 401);
// - "/oauth/authorize/" redirects to the loopback address with a code and the state,
//   "/oauth/token/" takes POST forms only and rotates the refresh token at each
//   refresh (the old one stops working);
// - fault rules answer the next requests of a method (after some, when asked) with an
//   error of the test's choice.
// - dates in ISO 8601 with an offset or "Z" compare as moments in filters and orders.
// - the portal's own state (user fields, field values, list elements; FakeBitrix24Portal)
//   answers the calls that change it and the calls that depend on one parameter.
// The portal host and the token host reach it through the REST client's host map.

#include "FakeBitrix24Portal.h"
#include "FakeRestServer.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>

class FakeBitrix24Server
{
public:
    static constexpr int PageSize = 50;
    static constexpr int MaxBatch = 50;

    QString Portal = QStringLiteral("test.bitrix24.example");
    QString TokenHost = QStringLiteral("oauth.bitrix24.example");
    QString ClientId = QStringLiteral("local.0123456789abcd.12345678");
    QString ClientSecret = QStringLiteral("s3cretS3cretS3cretS3cretS3cretS3cretS3cretS3cret00");
    int ExpiresIn = 3600;
    int DelayMs = 0; // of every REST reply
    // The delay of one REST reply, in place of DelayMs when set (on the server's thread).
    std::function<int(const FakeHttpRequest &)> DelayOf;
    // Sees every request before it is answered, on the server's thread; it may change
    // the record sets.
    std::function<void(const FakeHttpRequest &)> OnRequest;
    // Sent in token replies when not empty (switches a client to the header form).
    QString TokenType;

    struct TFault
    {
        QString Method; // empty: any
        int Times = 1;
        int Status = 503;
        QString Error = QStringLiteral("QUERY_LIMIT_EXCEEDED");
        QString Description = QStringLiteral("Too many requests");
        int After = 0; // requests of the method answered before the fault
        bool Drop = false; // the connection is closed instead of answered
    };

    FakeBitrix24Server() : FServer([this](const FakeHttpRequest &r) { return Handle(r); }) {}

    FakeRestServer &Server() { return FServer; }
    FakeBitrix24Portal &State() { return FState; }
    const FakeRestServer &Server() const { return FServer; }
    QString BaseUrl() const { return FServer.BaseUrl(); }
    QHash<QString, QString> HostMap() const { return {{Portal, BaseUrl()}, {TokenHost, BaseUrl()}}; }
    QString TokenEndpoint() const { return QStringLiteral("https://%1/oauth/token/").arg(TokenHost); }

    void SetRecords(const QString &AMethod, const QList<QJsonObject> &ARecords)
    {
        std::lock_guard lock(FMutex);
        FRecords[AMethod] = ARecords;
        for (auto it = FSorted.begin(); it != FSorted.end();)
            it = it.key().startsWith(AMethod + QLatin1Char('\n')) ? FSorted.erase(it) : std::next(it);
    }
    // A method answered with a fixed result.
    void SetResult(const QString &AMethod, const QJsonValue &AResult)
    {
        std::lock_guard lock(FMutex);
        FResults[AMethod] = AResult;
    }
    void AddFault(const TFault &AFault)
    {
        std::lock_guard lock(FMutex);
        FFaults.append(AFault);
    }
    void ClearFaults()
    {
        std::lock_guard lock(FMutex);
        FFaults.clear();
    }
    // A token pair as a sign-in would leave it, for tests that start signed in.
    QPair<QString, QString> IssueTokens()
    {
        std::lock_guard lock(FMutex);
        return NewTokens();
    }
    void ExpireAccessTokens()
    {
        std::lock_guard lock(FMutex);
        FExpired.unite(FAccess);
        FAccess.clear();
    }
    void RevokeAccessTokens()
    {
        std::lock_guard lock(FMutex);
        FAccess.clear();
        FExpired.clear();
    }
    QString LastAccessToken() const
    {
        std::lock_guard lock(FMutex);
        return FLastAccess;
    }
    QString LastRefreshToken() const
    {
        std::lock_guard lock(FMutex);
        return FLastRefresh;
    }
    QStringList Failures() const
    {
        std::lock_guard lock(FMutex);
        return FFailures;
    }
    // The REST methods called, batches as "batch", in order.
    QStringList Methods() const
    {
        QStringList methods;
        for (const FakeHttpRequest &r : FServer.Requests())
            if (r.DecodedPath().startsWith(QLatin1String("/rest/")))
                methods << r.DecodedPath().mid(6);
        return methods;
    }

private:
    FakeHttpReply Error(int AStatus, const QString &AError, const QString &ADescription)
    {
        QJsonObject o{{"error", AError}, {"error_description", ADescription}};
        return FakeHttpReply::Json(AStatus, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    FakeHttpReply Fail(int AStatus, const QString &AError, const QString &AWhy)
    {
        FFailures << AWhy;
        return Error(AStatus, AError, AWhy);
    }

    QPair<QString, QString> NewTokens()
    {
        FLastAccess = QStringLiteral("b24access%1").arg(++FCounter);
        FLastRefresh = QStringLiteral("b24refresh%1").arg(++FCounter);
        FAccess.insert(FLastAccess);
        FRefresh.insert(FLastRefresh);
        return {FLastAccess, FLastRefresh};
    }

    FakeHttpReply Handle(const FakeHttpRequest &R)
    {
        if (OnRequest)
            OnRequest(R);
        std::lock_guard lock(FMutex);
        const QString path = R.DecodedPath();
        if (path.startsWith(QLatin1String("/oauth/authorize")))
            return Authorize(R);
        if (path.startsWith(QLatin1String("/oauth/token")))
            return Token(R);
        if (!path.startsWith(QLatin1String("/rest/")))
            return Error(404, "ERROR_METHOD_NOT_FOUND", "Method not found!");
        FakeHttpReply reply = Rest(R, path.mid(6));
        reply.DelayMs = DelayOf ? DelayOf(R) : DelayMs;
        return reply;
    }

    FakeHttpReply Authorize(const FakeHttpRequest &R)
    {
        const QUrl redirect(R.QueryValue(QStringLiteral("redirect_uri")));
        if (R.QueryValue(QStringLiteral("client_id")) != ClientId)
            return Fail(400, "invalid_client", "unknown client_id");
        if (R.QueryValue(QStringLiteral("response_type")) != QLatin1String("code"))
            return Fail(400, "invalid_request", "response_type is not code");
        if (redirect.scheme() != QLatin1String("http") || !QHostAddress(redirect.host()).isLoopback())
            return Fail(400, "invalid_request", "redirect_uri is no loopback address");
        const QString code = QStringLiteral("b24code%1").arg(++FCounter);
        FCodes.insert(code);
        QUrlQuery query;
        query.addQueryItem("code", code);
        query.addQueryItem("state", R.QueryValue(QStringLiteral("state")));
        query.addQueryItem("domain", Portal);
        query.addQueryItem("member_id", "member1");
        QUrl target = redirect;
        target.setQuery(query);
        return FakeHttpReply::Redirect(target.toEncoded());
    }

    FakeHttpReply Token(const FakeHttpRequest &R)
    {
        if (R.Method != "POST" || !R.Query().isEmpty())
            return Fail(400, "invalid_request", "the token request is no POST form");
        if (R.FormValue(QStringLiteral("client_id")) != ClientId ||
            R.FormValue(QStringLiteral("client_secret")) != ClientSecret)
            return Fail(401, "invalid_client", "invalid client");
        const QString grant = R.FormValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("authorization_code")) {
            if (!FCodes.remove(R.FormValue(QStringLiteral("code"))))
                return Fail(400, "invalid_grant", "unknown or used code");
        } else if (grant == QLatin1String("refresh_token")) {
            // Rotation: a refresh token works once.
            if (!FRefresh.remove(R.FormValue(QStringLiteral("refresh_token"))))
                return Fail(400, "invalid_grant", "Refresh token is invalid");
        } else {
            return Fail(400, "invalid_request", "unknown grant_type");
        }
        const auto [access, refresh] = NewTokens();
        QJsonObject o{{"access_token", access}, {"expires_in", ExpiresIn}, {"scope", "crm"},
                      {"domain", Portal},       {"status", "L"},           {"member_id", "member1"},
                      {"user_id", 1},           {"refresh_token", refresh}};
        if (!TokenType.isEmpty())
            o.insert("token_type", TokenType);
        return FakeHttpReply::Json(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    static QString BearerOf(const FakeHttpRequest &R)
    {
        const QByteArray header = R.Header("Authorization");
        return header.startsWith("Bearer ") ? QString::fromLatin1(header.mid(7)) : QString();
    }

    FakeHttpReply Rest(const FakeHttpRequest &R, const QString &AMethod)
    {
        const QByteArray params = R.Method == "POST" && !R.Header("Content-Type").startsWith("application/json")
            ? R.Query() + '&' + R.Body
            : R.Query();
        QString token = FakeHttpRequest::FormItem(params, QStringLiteral("access_token"));
        if (token.isNull())
            token = FakeHttpRequest::FormItem(params, QStringLiteral("auth"));
        if (token.isNull())
            token = BearerOf(R);
        if (token.isEmpty())
            return Error(401, "NO_AUTH_FOUND", "Wrong authorization data");
        if (FExpired.contains(token))
            return Error(401, "expired_token", "The access token provided has expired.");
        if (!FAccess.contains(token))
            return Error(401, "invalid_token", "The access token provided is invalid.");
        for (int i = 0; i < FFaults.size(); ++i) {
            TFault &f = FFaults[i];
            if (f.Method.isEmpty() || f.Method == AMethod) {
                if (f.After > 0) {
                    --f.After;
                    break;
                }
                const TFault hit = f;
                if (--f.Times <= 0)
                    FFaults.removeAt(i);
                if (hit.Drop) {
                    FakeHttpReply dropped;
                    dropped.Drop = true;
                    return dropped;
                }
                return Error(hit.Status, hit.Error, hit.Description);
            }
        }
        if (AMethod == QLatin1String("batch"))
            return Batch(R);
        QJsonObject reply;
        const QByteArray out = Call(AMethod, params, reply);
        if (!out.isEmpty())
            return FakeHttpReply::Json(reply.value("status").toInt(400), out);
        reply.insert("time", Time());
        return FakeHttpReply::Json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    static QJsonObject Time() { return QJsonObject{{"start", 1.0}, {"finish", 1.1}, {"duration", 0.1}}; }

    // Fills AReply with result, next and total; an error comes back as its reply text
    // (AReply then holds the status).
    QByteArray Call(const QString &AMethod, const QByteArray &AParams, QJsonObject &AReply)
    {
        if (QByteArray error; FState.Call(AMethod, AParams, FRecords, AReply, error))
            return error;
        if (FResults.contains(AMethod)) {
            AReply.insert("result", FResults.value(AMethod));
            return {};
        }
        if (!FRecords.contains(AMethod)) {
            AReply.insert("status", 404);
            return QJsonDocument(
                       QJsonObject{{"error", "ERROR_METHOD_NOT_FOUND"}, {"error_description", "Method not found!"}})
                .toJson(QJsonDocument::Compact);
        }
        struct TFilter
        {
            QString Field, Op, Value;
        };
        QList<TFilter> filters;
        QStringList select;
        QList<QPair<QString, Qt::SortOrder>> order;
        for (const QByteArray &pair : AParams.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            QByteArray rawName = pair.left(eq < 0 ? pair.size() : eq);
            QByteArray rawValue = eq < 0 ? QByteArray() : pair.mid(eq + 1);
            const QString name = QUrl::fromPercentEncoding(rawName.replace('+', ' '));
            const QString value = QUrl::fromPercentEncoding(rawValue.replace('+', ' '));
            const QString lower = name.toLower();
            if (lower.startsWith(QLatin1String("filter[")) && name.endsWith(QLatin1Char(']'))) {
                QString field = name.mid(7, name.size() - 8);
                QString op;
                while (!field.isEmpty() && QStringLiteral("<>=!").contains(field[0])) {
                    op += field[0];
                    field.remove(0, 1);
                }
                filters.append({field, op, value});
            } else if (lower.startsWith(QLatin1String("order[")) && name.endsWith(QLatin1Char(']'))) {
                order.append(
                    {name.mid(6, name.size() - 7),
                     value.compare("desc", Qt::CaseInsensitive) == 0 ? Qt::DescendingOrder : Qt::AscendingOrder});
            } else if (lower.startsWith(QLatin1String("select["))) {
                select << value;
            }
        }
        const QString startText = FakeHttpRequest::FormItem(AParams, QStringLiteral("start"));
        const int start = startText.isNull() ? 0 : startText.toInt();
        const int from = std::max(0, start);
        // Records scoped by entity type or list id are a copy; the rest are read in place.
        QList<QJsonObject> scoped;
        const bool hasScope = AParams.contains("entityTypeId=") || AParams.contains("IBLOCK_ID=");
        if (hasScope) {
            scoped = FRecords.value(AMethod);
            FakeBitrix24Portal::Scope(AParams, scoped);
        }
        const QList<QJsonObject> &all = hasScope ? scoped : FRecords[AMethod];
        // A record set in the order of the one field filtered (">" or ">=") and ordered
        // by is cut by a binary search: big portals stay fast.
        const QString key =
            filters.isEmpty() ? (order.isEmpty() ? QString() : order.first().first) : filters.first().Field;
        const bool oneFilter = filters.size() <= 1 &&
            (filters.isEmpty() || filters.first().Op == QLatin1String(">") ||
             filters.first().Op == QLatin1String(">="));
        const bool oneOrder = order.isEmpty() ||
            (order.size() == 1 && order.first().second == Qt::AscendingOrder &&
             order.first().first.compare(key, Qt::CaseInsensitive) == 0);
        qsizetype lo = 0;
        QList<QJsonObject> rows;
        qsizetype count = 0;
        if (oneFilter && oneOrder && (key.isEmpty() || SortedBy(AMethod, key))) {
            if (!filters.isEmpty()) {
                const QJsonValue bound(filters.first().Value);
                const bool strict = filters.first().Op == QLatin1String(">");
                lo = std::partition_point(all.begin(), all.end(),
                                          [&](const QJsonObject &o) {
                                              const int c = Compare(Field(o, key), bound);
                                              return strict ? c <= 0 : c < 0;
                                          }) -
                    all.begin();
            }
            count = all.size() - lo;
            rows = all.mid(lo + from, PageSize);
        } else {
            rows = all;
            for (const TFilter &f : filters)
                rows.erase(
                    std::remove_if(rows.begin(), rows.end(),
                                   [&](const QJsonObject &o) { return !Matches(Field(o, f.Field), f.Op, f.Value); }),
                    rows.end());
            std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
                for (const auto &[field, direction] : order) {
                    const int c = Compare(Field(a, field), Field(b, field));
                    if (c != 0)
                        return direction == Qt::AscendingOrder ? c < 0 : c > 0;
                }
                return false;
            });
            count = rows.size();
            rows = rows.mid(from, PageSize);
        }
        QJsonArray page;
        for (const QJsonObject &row : std::as_const(rows))
            page.append(Selected(row, select));
        // Tasks and stage history come as members of the result, as the service sends them.
        if (AMethod == QLatin1String("tasks.task.list"))
            AReply.insert("result", QJsonObject{{"tasks", page}});
        else if (AMethod == QLatin1String("crm.stagehistory.list"))
            AReply.insert("result", QJsonObject{{"items", page}});
        else if (const QString member = FakeBitrix24Portal::ListMember(AMethod); !member.isEmpty())
            AReply.insert("result", QJsonObject{{member, page}});
        else
            AReply.insert("result", page);
        // -1: no count, no next page.
        if (start >= 0) {
            if (from + PageSize < count)
                AReply.insert("next", from + PageSize);
            AReply.insert("total", int(count));
        }
        return {};
    }

    // Whether the records of a method ascend by a field (kept until they change).
    bool SortedBy(const QString &AMethod, const QString &AField)
    {
        const QString key = AMethod + QLatin1Char('\n') + AField.toUpper();
        if (const auto it = FSorted.constFind(key); it != FSorted.constEnd())
            return it.value();
        const QList<QJsonObject> &rows = FRecords[AMethod];
        bool sorted = true;
        for (qsizetype i = 1; sorted && i < rows.size(); ++i)
            sorted = Compare(Field(rows[i - 1], AField), Field(rows[i], AField)) <= 0;
        FSorted.insert(key, sorted);
        return sorted;
    }

    // A member by name, else by name in any letter case (tasks say "id", filters "ID").
    static QJsonValue Field(const QJsonObject &ARow, const QString &AName)
    {
        if (ARow.contains(AName))
            return ARow.value(AName);
        for (auto it = ARow.begin(); it != ARow.end(); ++it)
            if (it.key().compare(AName, Qt::CaseInsensitive) == 0)
                return it.value();
        return QJsonValue(QJsonValue::Undefined);
    }

    static QJsonObject Selected(const QJsonObject &ARow, const QStringList &ASelect)
    {
        if (ASelect.isEmpty() || ASelect.contains(QLatin1String("*")))
            return ARow;
        QJsonObject o;
        // The id comes whatever is selected.
        for (auto it = ARow.begin(); it != ARow.end(); ++it)
            if (ASelect.contains(it.key(), Qt::CaseInsensitive) || it.key().compare("ID", Qt::CaseInsensitive) == 0 ||
                (ASelect.contains(QLatin1String("UF_*")) && it.key().startsWith(QLatin1String("UF_"))))
                o.insert(it.key(), it.value());
        return o;
    }

    // ISO date-times with an offset or "Z" as moments.
    static QDateTime Moment(const QJsonValue &AValue)
    {
        const QString text = AValue.toString();
        return text.size() >= 19 && text[10] == QLatin1Char('T') ? QDateTime::fromString(text, Qt::ISODateWithMs)
                                                                 : QDateTime();
    }

    static int Compare(const QJsonValue &A, const QJsonValue &B)
    {
        const QDateTime momentA = Moment(A), momentB = Moment(B);
        if (momentA.isValid() && momentB.isValid())
            return momentA < momentB ? -1 : momentB < momentA ? 1 : 0;
        bool okA = false, okB = false;
        const double a = A.isDouble() ? A.toDouble() : A.toString().toDouble(&okA);
        const double b = B.isDouble() ? B.toDouble() : B.toString().toDouble(&okB);
        if ((A.isDouble() || okA) && (B.isDouble() || okB))
            return a < b ? -1 : a > b ? 1 : 0;
        return A.toString().compare(B.toString());
    }

    static bool Matches(const QJsonValue &AValue, const QString &AOp, const QString &AText)
    {
        const int c = Compare(AValue, QJsonValue(AText));
        if (AOp == QLatin1String(">"))
            return c > 0;
        if (AOp == QLatin1String("<"))
            return c < 0;
        if (AOp == QLatin1String(">="))
            return c >= 0;
        if (AOp == QLatin1String("<="))
            return c <= 0;
        if (AOp == QLatin1String("!"))
            return c != 0;
        return c == 0;
    }

    // A JSON object text with its members in the given order; none gives [].
    static QByteArray Ordered(const QList<QPair<QString, QByteArray>> &AMembers)
    {
        if (AMembers.isEmpty())
            return "[]";
        QByteArray out = "{";
        for (const auto &[name, value] : AMembers) {
            if (out.size() > 1)
                out += ',';
            out += QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact).mid(1).chopped(1) + ':' + value;
        }
        return out + '}';
    }

    static QByteArray Text(const QJsonValue &AValue)
    {
        return QJsonDocument(QJsonArray{AValue}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }

    FakeHttpReply Batch(const FakeHttpRequest &R)
    {
        const QJsonObject body = QJsonDocument::fromJson(R.Body).object();
        // The order of "cmd" as sent (a QJsonObject would sort it).
        QStringList names;
        const qsizetype cmdAt = R.Body.indexOf("\"cmd\"");
        if (cmdAt >= 0) {
            const QJsonObject cmd = body.value("cmd").toObject();
            QList<QPair<qsizetype, QString>> at;
            for (auto it = cmd.begin(); it != cmd.end(); ++it)
                at.append({R.Body.indexOf('"' + it.key().toUtf8() + '"', cmdAt + 5), it.key()});
            std::sort(at.begin(), at.end());
            for (const auto &[position, name] : at)
                names << name;
        }
        if (names.size() > MaxBatch)
            return Error(400, "ERROR_BATCH_LENGTH_EXCEEDED", "Max batch length exceeded");
        const QJsonObject cmd = body.value("cmd").toObject();
        QList<QPair<QString, QByteArray>> result, errors, totals, next, times;
        for (const QString &name : names) {
            const QString command = cmd.value(name).toString();
            const qsizetype mark = command.indexOf(QLatin1Char('?'));
            const QString method = command.left(mark < 0 ? command.size() : mark);
            const QByteArray params = mark < 0 ? QByteArray() : command.mid(mark + 1).toUtf8();
            QJsonObject reply;
            const QByteArray error = Call(method, params, reply);
            if (!error.isEmpty()) {
                errors.append({name, error});
                continue;
            }
            result.append({name, Text(reply.value("result"))});
            if (reply.contains("total"))
                totals.append({name, Text(reply.value("total"))});
            if (reply.contains("next"))
                next.append({name, Text(reply.value("next"))});
            times.append({name, Text(Time())});
        }
        const QByteArray inner = Ordered({{"result", Ordered(result)},
                                          {"result_error", Ordered(errors)},
                                          {"result_total", Ordered(totals)},
                                          {"result_next", Ordered(next)},
                                          {"result_time", Ordered(times)}});
        return FakeHttpReply::Json(200, Ordered({{"result", inner}, {"time", Text(Time())}}));
    }

    mutable std::mutex FMutex;
    QHash<QString, QList<QJsonObject>> FRecords;
    QHash<QString, bool> FSorted;
    QHash<QString, QJsonValue> FResults;
    QList<TFault> FFaults;
    QSet<QString> FAccess, FExpired, FRefresh, FCodes;
    QString FLastAccess, FLastRefresh;
    QStringList FFailures;
    int FCounter = 0;
    FakeBitrix24Portal FState;
    FakeRestServer FServer; // last: its thread stops before the state above goes
};
