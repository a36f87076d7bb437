#pragma once

// An account of the amoCRM service on 127.0.0.1, speaking its REST dialect closely
// enough to catch a client that gets it wrong:
// - list resources page the record sets a test gives: v2 by "limit_rows" (or "limit")
//   and "limit_offset", v4 by "limit" and "page" (from 0); the records go under
//   "_embedded.<list name>"; a page past the end is 204 with no body;
// - "If-Modified-Since" keeps the records whose "updated_at" is not earlier (the raw
//   header is recorded); "type" and "note_type" choose notes by element and note type,
//   "filter[type]", "filter[entity]" and "filter[created_at]>=" events;
// - every request needs a live bearer token (401 otherwise); "/oauth2/access_token"
//   takes the refresh grant as a POST form and rotates both tokens;
// - "/oauth" is the authorisation page: it checks client_id, mode and state and answers
//   302 to RedirectUri with a code and the state; "/amo/redirect" plays the maker's
//   redirect page, handing its query on to ListenerUrl; the token endpoint exchanges
//   such a code once;
// - the write-back endpoints keep what they are sent: groups and fields of deals
//   ("/api/v4/leads/custom_fields[/groups]"), deal values (PATCH "/api/v4/leads") and
//   catalog elements ("/api/v4/catalogs/<id>/elements"); a body that is no JSON array
//   is answered 400;
// - "/private/api/auth.php" takes a POST form of USER_LOGIN and USER_HASH;
// - fault rules answer chosen requests with a status (429, 500 ...) or no reply at all;
// - a delay rule holds replies back, so that pages finish out of order;
// - replies are gzip-compressed for a client that accepts it.
// The account host reaches it through the REST client's host map.

#include "FakeRestServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>

#include <zlib.h>

#include <climits>
#include <functional>
#include <mutex>

class FakeAmoCrmServer
{
public:
    static constexpr int DefaultPageSize = 500;

    QString Account = QStringLiteral("test.amocrm.ru");
    QString ClientId = QStringLiteral("1b2c3d4e-0000-4000-8000-00000000a1b2");
    QString ClientSecret = QStringLiteral("amoSecretamoSecretamoSecretamoSecretamoSecretamoSecretamoSecret01");
    int ExpiresIn = 86400;
    // Whether requests need a bearer token.
    bool RequireToken = true;
    // Where the authorisation page sends the browser, and where the redirect page does.
    QString RedirectUri;
    QString ListenerUrl;
    bool DenySignIn = false;
    // Group ids go out as numbers rather than texts ("leads_1").
    bool GroupIdAsNumber = false;
    // The group reply holds no id (a refused group).
    bool GroupReplyWithoutId = false;

    struct TFault
    {
        QString Path; // empty: any
        QString QueryContains; // empty: any query
        int Times = 1; // -1: always
        int Status = 429;
        bool NoReply = false;
    };

    FakeAmoCrmServer() : FServer([this](const FakeHttpRequest &r) { return Handle(r); }) {}

    FakeRestServer &Server() { return FServer; }
    const FakeRestServer &Server() const { return FServer; }
    QString BaseUrl() const { return FServer.BaseUrl(); }
    QHash<QString, QString> HostMap() const { return {{Account, BaseUrl()}}; }
    QString AccountUrl() const { return QStringLiteral("https://") + Account; }
    QString TokenEndpoint() const { return AccountUrl() + QStringLiteral("/oauth2/access_token"); }

    // The records of a list resource ("/api/v2/leads"), served under "_embedded.<AList>".
    void SetRecords(const QString &APath, const QString &AList, const QList<QJsonObject> &ARecords)
    {
        std::lock_guard lock(FMutex);
        TResource &resource = FResources[APath];
        resource.List = AList;
        resource.Records.clear();
        resource.Records.reserve(ARecords.size());
        for (const QJsonObject &record : ARecords)
            resource.Records.append(Record(record));
    }
    // The reply of a resource whose decoded query holds AQueryPart ("with=custom_fields");
    // the one set last wins.
    void SetReply(const QString &APath, const QString &AQueryPart, const QByteArray &AJson, int AStatus = 200)
    {
        std::lock_guard lock(FMutex);
        FReplies.prepend({APath, AQueryPart, AStatus, AJson});
    }
    void AddFault(const TFault &AFault)
    {
        std::lock_guard lock(FMutex);
        FFaults.append(AFault);
    }
    // Milliseconds a reply is held back.
    void SetDelay(std::function<int(const FakeHttpRequest &)> ADelay)
    {
        std::lock_guard lock(FMutex);
        FDelay = std::move(ADelay);
    }
    void SetApiKey(const QString &AUser, const QString &AKey)
    {
        std::lock_guard lock(FMutex);
        FApiKeys[AUser] = AKey;
    }
    // A token pair as a sign-in would leave it.
    QPair<QString, QString> IssueTokens()
    {
        std::lock_guard lock(FMutex);
        return NewTokens();
    }
    // The access tokens stop working; the refresh tokens still do.
    void ExpireAccessTokens()
    {
        std::lock_guard lock(FMutex);
        FAccess.clear();
    }
    // The access tokens stop working after this many more REST requests.
    void ExpireAccessTokensAfter(int ARequests)
    {
        std::lock_guard lock(FMutex);
        FExpireAfter = ARequests;
    }
    int TokenRequests() const
    {
        std::lock_guard lock(FMutex);
        return FTokenRequests;
    }
    // What the write-back endpoints kept, in the order it came.
    QList<QJsonObject> Groups() const
    {
        std::lock_guard lock(FMutex);
        return FGroups;
    }
    QList<QJsonObject> Fields() const
    {
        std::lock_guard lock(FMutex);
        return FFields;
    }
    // The last values sent for each deal.
    QHash<qint64, QJsonObject> Leads() const
    {
        std::lock_guard lock(FMutex);
        return FLeads;
    }
    QList<QJsonObject> CatalogElements(qint64 ACatalog) const
    {
        std::lock_guard lock(FMutex);
        return FElements.value(ACatalog);
    }
    // The decoded authorisation requests of the browser.
    QStringList AuthorizeRequests() const
    {
        QStringList out;
        for (const FakeHttpRequest &r : FServer.Requests())
            if (r.DecodedPath() == QLatin1String("/oauth"))
                out << QUrl::fromPercentEncoding(r.Target);
        return out;
    }
    // The paths of every request, authorisation and tokens included, in order.
    QStringList Paths() const
    {
        QStringList out;
        for (const FakeHttpRequest &r : FServer.Requests())
            out << r.DecodedPath();
        return out;
    }
    int GzipReplies() const
    {
        std::lock_guard lock(FMutex);
        return FGzipReplies;
    }

    // The REST requests of the API (token and login requests left out), in order.
    QList<FakeHttpRequest> ApiRequests() const
    {
        QList<FakeHttpRequest> out;
        for (const FakeHttpRequest &r : FServer.Requests())
            if (r.DecodedPath().startsWith(QLatin1String("/api/")))
                out << r;
        return out;
    }
    // Path and query of the API requests.
    QStringList Targets() const
    {
        QStringList targets;
        for (const FakeHttpRequest &r : ApiRequests())
            targets << QUrl::fromPercentEncoding(r.Target);
        return targets;
    }
    // The raw If-Modified-Since of every API request ("" when it had none).
    QStringList IfModifiedSince() const
    {
        QStringList headers;
        for (const FakeHttpRequest &r : ApiRequests())
            headers << QString::fromLatin1(r.Header("If-Modified-Since"));
        return headers;
    }
    int MostInFlight() const
    {
        int most = 0;
        for (const FakeHttpRequest &r : ApiRequests())
            most = std::max(most, r.InFlight);
        return most;
    }

    // The If-Modified-Since text as the client writes it, read as UTC.
    static QDateTime ParseSince(const QString &AText)
    {
        QString text = AText.trimmed();
        if (text.endsWith(QLatin1String(" GMT")))
            text.chop(4);
        const QLocale c = QLocale::c();
        QDateTime stamp = c.toDateTime(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
        if (!stamp.isValid())
            stamp = QDateTime(c.toDate(text, QStringLiteral("ddd, dd MMM yyyy")), QTime(0, 0));
        stamp.setTimeSpec(Qt::UTC);
        return stamp;
    }

private:
    struct TRecord
    {
        QByteArray Json;
        qint64 UpdatedAt = 0;
        qint64 CreatedAt = 0;
        int ElementType = 0;
        int NoteType = 0;
        QString Type;
        QString EntityType;
        qint64 CatalogId = 0;
    };
    struct TResource
    {
        QString List;
        QList<TRecord> Records;
    };
    struct TReply
    {
        QString Path;
        QString QueryPart;
        int Status = 200;
        QByteArray Json;
    };

    static TRecord Record(const QJsonObject &AObject)
    {
        TRecord r;
        r.Json = QJsonDocument(AObject).toJson(QJsonDocument::Compact);
        r.UpdatedAt = AObject.value(QStringLiteral("updated_at")).toVariant().toLongLong();
        r.CreatedAt = AObject.value(QStringLiteral("created_at")).toVariant().toLongLong();
        r.ElementType = AObject.value(QStringLiteral("element_type")).toInt();
        r.NoteType = AObject.value(QStringLiteral("note_type")).toInt();
        r.Type = AObject.value(QStringLiteral("type")).toString();
        r.EntityType = AObject.value(QStringLiteral("entity")).toObject().value(QStringLiteral("type")).toString();
        r.CatalogId = AObject.value(QStringLiteral("catalog_id")).toVariant().toLongLong();
        return r;
    }

    static FakeHttpReply Json(int AStatus, const QByteArray &ABody) { return FakeHttpReply::Json(AStatus, ABody); }

    QPair<QString, QString> NewTokens()
    {
        const QString access = QStringLiteral("amoaccess%1").arg(++FCounter);
        const QString refresh = QStringLiteral("amorefresh%1").arg(++FCounter);
        FAccess.insert(access);
        FRefresh.insert(refresh);
        return {access, refresh};
    }

    static int ElementTypeOf(const QString &AType)
    {
        static const QHash<QString, int> types{{"contact", 1}, {"lead", 2}, {"company", 3}, {"task", 4}};
        return types.value(AType, -1);
    }

    FakeHttpReply Compressed(const FakeHttpRequest &ARequest, FakeHttpReply AReply)
    {
        if (AReply.Body.isEmpty() || !ARequest.Header("Accept-Encoding").contains("gzip"))
            return AReply;
        z_stream z{};
        if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return AReply;
        QByteArray out(int(deflateBound(&z, uLong(AReply.Body.size()))), Qt::Uninitialized);
        z.next_in = reinterpret_cast<Bytef *>(AReply.Body.data());
        z.avail_in = uInt(AReply.Body.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        out.resize(int(z.total_out));
        deflateEnd(&z);
        AReply.Body = out;
        AReply.Headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
        ++FGzipReplies;
        return AReply;
    }

    FakeHttpReply Handle(const FakeHttpRequest &ARequest)
    {
        std::lock_guard lock(FMutex);
        FakeHttpReply reply = Answer(ARequest);
        if (FDelay)
            reply.DelayMs = FDelay(ARequest);
        return Compressed(ARequest, reply);
    }

    FakeHttpReply Answer(const FakeHttpRequest &ARequest)
    {
        const QString path = ARequest.DecodedPath();
        const QUrlQuery query(QString::fromUtf8(ARequest.Query()));
        if (path == QLatin1String("/oauth2/access_token"))
            return Token(ARequest);
        if (path == QLatin1String("/private/api/auth.php"))
            return Login(ARequest);
        if (path == QLatin1String("/oauth"))
            return Authorize(ARequest);
        if (path == QLatin1String("/amo/redirect")) {
            QUrl target(ListenerUrl);
            target.setQuery(QString::fromLatin1(ARequest.Query()), QUrl::StrictMode);
            return FakeHttpReply::Redirect(target.toEncoded());
        }

        for (TFault &fault : FFaults) {
            if (fault.Times == 0 || (!fault.Path.isEmpty() && fault.Path != path) ||
                (!fault.QueryContains.isEmpty() &&
                 !QUrl::fromPercentEncoding(ARequest.Query()).contains(fault.QueryContains)))
                continue;
            if (fault.Times > 0)
                --fault.Times;
            if (fault.NoReply)
                return FakeHttpReply::Silent();
            return Json(fault.Status, QByteArrayLiteral(R"({"status":)") + QByteArray::number(fault.Status) + '}');
        }

        if (RequireToken) {
            const QByteArray authorization = ARequest.Header("Authorization");
            if (FExpireAfter == 0)
                FAccess.clear();
            if (FExpireAfter >= 0)
                --FExpireAfter;
            if (!authorization.startsWith("Bearer ") || !FAccess.contains(QString::fromLatin1(authorization.mid(7))))
                return Json(401, R"({"status":401,"title":"Unauthorized"})");
        }

        const QString decodedQuery = QUrl::fromPercentEncoding(ARequest.Query());
        for (const TReply &fixed : std::as_const(FReplies))
            if (fixed.Path == path && (fixed.QueryPart.isEmpty() || decodedQuery.contains(fixed.QueryPart)))
                return fixed.Json.isEmpty() ? FakeHttpReply{fixed.Status, {}, {}, {}, false, 0}
                                            : Json(fixed.Status, fixed.Json);
        if (ARequest.Method == "POST" || ARequest.Method == "PATCH")
            return WriteBack(ARequest, path);
        const auto found = FResources.constFind(path);
        if (found == FResources.constEnd())
            return Json(404, R"({"status":404})");
        return Page(ARequest, query, *found, path.startsWith(QLatin1String("/api/v4/")));
    }

    FakeHttpReply Page(const FakeHttpRequest &ARequest, const QUrlQuery &AQuery, const TResource &AResource, bool AV4)
    {
        const auto number = [&AQuery](const char *AName, qint64 ADefault) {
            bool ok = false;
            const qint64 value = AQuery.queryItemValue(QLatin1String(AName)).toLongLong(&ok);
            return ok ? value : ADefault;
        };
        const qint64 limit = number("limit_rows", number("limit", DefaultPageSize));
        const qint64 offset = AV4 ? number("page", 0) * limit : number("limit_offset", 0);
        const QByteArray sinceText = ARequest.Header("If-Modified-Since");
        const qint64 since =
            sinceText.isEmpty() ? LLONG_MIN : ParseSince(QString::fromLatin1(sinceText)).toSecsSinceEpoch();
        const int elementType = AQuery.hasQueryItem("type") ? ElementTypeOf(AQuery.queryItemValue("type")) : 0;
        const int noteType = AQuery.hasQueryItem("note_type") ? AQuery.queryItemValue("note_type").toInt() : 0;
        const QString eventType = AQuery.queryItemValue(QStringLiteral("filter[type]"));
        const QString entity = AQuery.queryItemValue(QStringLiteral("filter[entity]"));
        const qint64 createdFrom = number("filter[created_at]>", LLONG_MIN);
        const qint64 catalog = number("catalog_id", 0);

        QByteArray rows;
        qint64 matched = 0;
        qint64 taken = 0;
        for (const TRecord &r : AResource.Records) {
            if (r.UpdatedAt != 0 && r.UpdatedAt < since)
                continue;
            if ((elementType != 0 && r.ElementType != elementType) || (noteType != 0 && r.NoteType != noteType) ||
                (!eventType.isEmpty() && r.Type != eventType) || (!entity.isEmpty() && r.EntityType != entity) ||
                r.CreatedAt < createdFrom || (catalog != 0 && r.CatalogId != catalog))
                continue;
            if (matched++ < offset)
                continue;
            if (limit > 0 && taken == limit)
                break;
            rows += (taken++ ? "," : "") + r.Json;
        }
        if (taken == 0)
            return FakeHttpReply{204, {}, {}, {}, false, 0};
        return Json(200, "{\"_embedded\":{\"" + AResource.List.toUtf8() + "\":[" + rows + "]}}");
    }

    FakeHttpReply Token(const FakeHttpRequest &ARequest)
    {
        ++FTokenRequests;
        if (ARequest.Method != "POST" || ARequest.FormValue("client_id") != ClientId ||
            ARequest.FormValue("client_secret") != ClientSecret)
            return Json(401, R"({"hint":"Client authentication failed"})");
        if (ARequest.FormValue("grant_type") == QLatin1String("authorization_code")) {
            if (!FCodes.remove(ARequest.FormValue("code")) || ARequest.FormValue("redirect_uri").isEmpty())
                return Json(400, R"({"hint":"Authorization code has been revoked"})");
        } else if (ARequest.FormValue("grant_type") != QLatin1String("refresh_token") ||
                   !FRefresh.remove(ARequest.FormValue("refresh_token"))) {
            return Json(400, R"({"hint":"Token has been revoked"})");
        }
        const auto [access, refresh] = NewTokens();
        QJsonObject reply{
            {"token_type", "Bearer"}, {"expires_in", ExpiresIn}, {"access_token", access}, {"refresh_token", refresh}};
        return Json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    FakeHttpReply Login(const FakeHttpRequest &ARequest)
    {
        const QString user = ARequest.FormValue("USER_LOGIN");
        if (ARequest.Method == "POST" && !user.isEmpty() && FApiKeys.value(user) == ARequest.FormValue("USER_HASH"))
            return Json(200, R"({"response":{"auth":true}})");
        QJsonObject response{
            {"error_code", "110"}, {"error", "Wrong login or password"}, {"domain", Account}, {"auth", false}};
        return Json(401, QJsonDocument(QJsonObject{{"response", response}}).toJson(QJsonDocument::Compact));
    }

    FakeHttpReply Authorize(const FakeHttpRequest &ARequest)
    {
        const QString state = ARequest.QueryValue(QStringLiteral("state"));
        if (ARequest.QueryValue(QStringLiteral("client_id")) != ClientId ||
            ARequest.QueryValue(QStringLiteral("mode")) != QLatin1String("post_message") || state.isEmpty())
            return Json(400, R"({"hint":"Bad authorisation request"})");
        QUrl target(RedirectUri);
        QUrlQuery query;
        if (DenySignIn) {
            query.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            const QString code = QStringLiteral("amocode%1").arg(++FCounter);
            FCodes.insert(code);
            query.addQueryItem(QStringLiteral("code"), code);
        }
        query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(state)));
        target.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        return FakeHttpReply::Redirect(target.toEncoded());
    }

    static QList<QJsonObject> Objects(const QJsonArray &AArray)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : AArray)
            out << v.toObject();
        return out;
    }

    FakeHttpReply WriteBack(const FakeHttpRequest &ARequest, const QString &APath)
    {
        QJsonParseError error{};
        const QJsonDocument body = QJsonDocument::fromJson(ARequest.Body, &error);
        if (error.error != QJsonParseError::NoError || !body.isArray() ||
            !ARequest.Header("Content-Type").startsWith("application/json"))
            return Json(400, R"({"title":"Bad Request","detail":"the body is no JSON array"})");
        const QList<QJsonObject> items = Objects(body.array());
        const auto reply = [](const char *AList, const QJsonArray &AItems) {
            return Json(
                200,
                QJsonDocument(QJsonObject{{"_embedded", QJsonObject{{AList, AItems}}}}).toJson(QJsonDocument::Compact));
        };
        if (ARequest.Method == "POST" && APath == QLatin1String("/api/v4/leads/custom_fields/groups")) {
            QJsonArray out;
            for (QJsonObject group : items) {
                const int n = ++FCounter;
                group["id"] = GroupIdAsNumber ? QJsonValue(n) : QJsonValue(QStringLiteral("leads_%1").arg(n));
                FGroups << group;
                out.append(GroupReplyWithoutId ? QJsonObject{{"name", group["name"]}} : group);
            }
            return reply("custom_field_groups", out);
        }
        if (ARequest.Method == "POST" && APath == QLatin1String("/api/v4/leads/custom_fields")) {
            QJsonArray out;
            for (QJsonObject field : items) {
                bool known = false;
                for (const QJsonObject &group : std::as_const(FGroups))
                    known = known || group["id"] == field["group_id"];
                if (!known)
                    return Json(400, R"({"title":"Bad Request","validation-errors":[{"path":"group_id"}]})");
                field["id"] = ++FCounter;
                FFields << field;
                out.append(field);
            }
            return reply("custom_fields", out);
        }
        if (ARequest.Method == "PATCH" && APath == QLatin1String("/api/v4/leads")) {
            QJsonArray out;
            for (const QJsonObject &lead : items) {
                FLeads[lead["id"].toVariant().toLongLong()] = lead;
                out.append(QJsonObject{{"id", lead["id"]}});
            }
            return reply("leads", out);
        }
        static const QRegularExpression catalog(QStringLiteral("^/api/v4/catalogs/(\\d+)/elements$"));
        if (const QRegularExpressionMatch m = catalog.match(APath); ARequest.Method == "POST" && m.hasMatch()) {
            QJsonArray out;
            for (QJsonObject element : items) {
                element["id"] = ++FCounter;
                FElements[m.captured(1).toLongLong()] << element;
                out.append(element);
            }
            return reply("elements", out);
        }
        return Json(404, R"({"status":404})");
    }

    mutable std::mutex FMutex;
    QSet<QString> FCodes;
    QList<QJsonObject> FGroups;
    QList<QJsonObject> FFields;
    QHash<qint64, QJsonObject> FLeads;
    QHash<qint64, QList<QJsonObject>> FElements;
    QHash<QString, TResource> FResources;
    QList<TReply> FReplies;
    QList<TFault> FFaults;
    std::function<int(const FakeHttpRequest &)> FDelay;
    QHash<QString, QString> FApiKeys;
    QSet<QString> FAccess;
    QSet<QString> FRefresh;
    int FCounter = 0;
    int FExpireAfter = -1;
    int FTokenRequests = 0;
    int FGzipReplies = 0;
    FakeRestServer FServer; // last: its thread stops before the rest goes
};
