/*
 * Runs a sign-in from memory as the handler of an embedded HTTP server. The authorisation path
 * answers at once with a redirect carrying a code, and what the client promised is kept under that
 * code until the token path redeems it for an access and a refresh token. Later refreshes are
 * checked against the set of known refresh tokens. Requests run on the HTTP server's thread while
 * the test calls the accessors from its own, so both sides lock one mutex. The public settings are
 * plain members read on that thread, so set them while no request is running.
 */
#pragma once

// An OAuth 2.0 authorisation server on 127.0.0.1 that checks what a careful
// client must send: the authorisation request with client id, a loopback
// redirect, a state and an S256 challenge; the code exchange as a POST body with
// the client secret, the same redirect and the verifier of that challenge; the
// refresh with a refresh token it issued. Failed checks are answered as a real
// service would and noted in Failures.

#include "FakeRestServer.h"

#include <QCryptographicHash>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QStringList>

class FakeOAuthServer
{
public:
    QString ClientId = QStringLiteral("client-1");
    QString ClientSecret = QStringLiteral("secret-1");
    QString AuthPath = QStringLiteral("/o/oauth2/auth");
    QString TokenPath = QStringLiteral("/token");
    // Sent as expires_in, in seconds. The server itself keeps no expiry, so a small value only
    // changes when the client believes its token is old.
    int ExpiresIn = 3600;
    bool DenySignIn = false; // the user refuses: the redirect carries an error, no code
    // When set, a refresh also hands out a new refresh token; the one just used stays in the set
    // and keeps working.
    bool RefreshGivesNewRefresh = false;

    // The handler captures this, and FServer is initialised last, so the mutex and the containers
    // exist before its thread can call Handle.
    FakeOAuthServer() : FServer([this](const FakeHttpRequest &r) { return Handle(r); }) {}

    FakeRestServer &Server() { return FServer; }
    QString BaseUrl() const { return FServer.BaseUrl(); }

    QStringList Failures() const
    {
        std::lock_guard lock(FMutex);
        return FFailures;
    }
    QString LastAccessToken() const
    {
        std::lock_guard lock(FMutex);
        return FLastAccess;
    }
    // Refresh tokens issued so far stop working.
    void RevokeRefreshTokens()
    {
        std::lock_guard lock(FMutex);
        // Codes not yet redeemed are untouched and still yield a working refresh token.
        FRefreshTokens.clear();
    }
    // Lets a test begin with a client that is already signed in: the token is accepted without a
    // code exchange before it.
    void AddRefreshToken(const QString &AToken)
    {
        std::lock_guard lock(FMutex);
        FRefreshTokens.insert(AToken);
    }

    static QString Challenge(const QString &AVerifier)
    {
        // The digest has 32 bytes, which gives 43 characters without padding. The result is
        // compared as text, so a client that leaves the "=" padding on its challenge fails.
        return QString::fromLatin1(QCryptographicHash::hash(AVerifier.toLatin1(), QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }

private:
    // What one authorisation request stated and the token request must match.
    struct TGrant
    {
        QString Challenge;
        QString RedirectUri;
    };

    // Needs FMutex held by the caller, since it appends to FFailures. Both texts go into the JSON
    // unescaped, so they must contain no quotes or backslashes.
    FakeHttpReply Fail(int AStatus, const QString &AError, const QString &AWhy)
    {
        FFailures << AWhy;
        return FakeHttpReply::Json(
            AStatus, QStringLiteral(R"({"error":"%1","error_description":"%2"})").arg(AError, AWhy).toUtf8());
    }

    FakeHttpReply Handle(const FakeHttpRequest &R)
    {
        // Held for the whole request. The private functions called from here rely on it and must
        // not lock again, because std::mutex is not recursive.
        std::lock_guard lock(FMutex);
        if (R.Method == "GET" && R.DecodedPath() == AuthPath)
            return Authorize(R);
        if (R.DecodedPath() == TokenPath)
            return Token(R);
        // An unexpected path, or another method than GET on the authorisation path, gets 404
        // without an entry in Failures.
        return FakeHttpReply::Json(404, "{}");
    }

    FakeHttpReply Authorize(const FakeHttpRequest &R)
    {
        const QUrl redirect(R.QueryValue(QStringLiteral("redirect_uri")));
        const QString state = R.QueryValue(QStringLiteral("state"));
        if (R.QueryValue(QStringLiteral("client_id")) != ClientId)
            return Fail(400, "invalid_client", "unknown client_id");
        if (R.QueryValue(QStringLiteral("response_type")) != QLatin1String("code"))
            return Fail(400, "unsupported_response_type", "response_type is not code");
        if (redirect.scheme() != QLatin1String("http") || !QHostAddress(redirect.host()).isLoopback() ||
            redirect.port() <= 0)
            return Fail(400, "invalid_request", "redirect_uri is no loopback address with a port");
        if (state.isEmpty())
            return Fail(400, "invalid_request", "no state");
        if (R.QueryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256") ||
            R.QueryValue(QStringLiteral("code_challenge")).isEmpty())
            return Fail(400, "invalid_request", "no S256 code challenge");
        if (R.Query().contains("client_secret"))
            return Fail(400, "invalid_request", "client secret in the address");
        QUrl target = redirect;
        QString query;
        // A refusal still returns the state, so the client can match it to its request.
        if (DenySignIn) {
            query = QStringLiteral("error=access_denied&state=") + QUrl::toPercentEncoding(state);
        } else {
            // Codes and both kinds of token share one counter, so a first sign-in yields 4/code-1,
            // refresh-2 and access-3.
            const QString code = QStringLiteral("4/code-%1").arg(++FCounter);
            FGrants.insert(code, {R.QueryValue(QStringLiteral("code_challenge")), redirect.toString()});
            // One arg() call with all three values replaces the markers in a single pass. In
            // chained calls an encoded "%2F" from the state would itself be taken for the marker
            // %2.
            query = QStringLiteral("state=%1&code=%2&scope=%3")
                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(state)),
                             QString::fromLatin1(QUrl::toPercentEncoding(code)),
                             QString::fromLatin1(QUrl::toPercentEncoding(R.QueryValue(QStringLiteral("scope")))));
        }
        target.setQuery(query, QUrl::StrictMode);
        return FakeHttpReply::Redirect(target.toEncoded());
    }

    FakeHttpReply Token(const FakeHttpRequest &R)
    {
        if (R.Method != "POST" || !R.Query().isEmpty())
            return Fail(400, "invalid_request", "the token request is no POST body");
        if (!R.Header("Content-Type").startsWith("application/x-www-form-urlencoded"))
            return Fail(400, "invalid_request", "the token request is not form-encoded");
        if (R.FormValue(QStringLiteral("client_id")) != ClientId ||
            R.FormValue(QStringLiteral("client_secret")) != ClientSecret)
            return Fail(401, "invalid_client", "Unauthorized");
        const QString grant = R.FormValue(QStringLiteral("grant_type"));
        if (grant == QLatin1String("authorization_code")) {
            const QString code = R.FormValue(QStringLiteral("code"));
            const auto found = FGrants.constFind(code);
            if (found == FGrants.constEnd())
                return Fail(400, "invalid_grant", "unknown or used code");
            // Copied because the removal on the next line invalidates the iterator.
            const TGrant given = *found;
            // The code is spent before the remaining checks, so a wrong redirect or verifier uses
            // it up and a second try is answered as an unknown or used code.
            FGrants.remove(code);
            if (R.FormValue(QStringLiteral("redirect_uri")) != given.RedirectUri)
                return Fail(400, "invalid_grant", "redirect_uri differs from the authorisation request");
            if (Challenge(R.FormValue(QStringLiteral("code_verifier"))) != given.Challenge)
                return Fail(400, "invalid_grant", "code_verifier does not match the challenge");
            const QString refresh = QStringLiteral("refresh-%1").arg(++FCounter);
            FRefreshTokens.insert(refresh);
            return Tokens(refresh);
        }
        if (grant == QLatin1String("refresh_token")) {
            if (!FRefreshTokens.contains(R.FormValue(QStringLiteral("refresh_token"))))
                return Fail(400, "invalid_grant", "Token has been expired or revoked.");
            // The empty string makes Tokens leave out refresh_token, so the client has to keep the
            // one it has.
            if (!RefreshGivesNewRefresh)
                return Tokens(QString());
            const QString refresh = QStringLiteral("refresh-%1").arg(++FCounter);
            FRefreshTokens.insert(refresh);
            return Tokens(refresh);
        }
        return Fail(400, "unsupported_grant_type", "unknown grant_type");
    }

    FakeHttpReply Tokens(const QString &ARefresh)
    {
        FLastAccess = QStringLiteral("access-%1").arg(++FCounter);
        // The closing brace is left off until the end so that the refresh token can be appended as
        // an optional member.
        QString body = QStringLiteral(R"({"access_token":"%1","expires_in":%2,"token_type":"Bearer")")
                           .arg(FLastAccess)
                           .arg(ExpiresIn);
        if (!ARefresh.isEmpty())
            body += QStringLiteral(R"(,"refresh_token":"%1")").arg(ARefresh);
        return FakeHttpReply::Json(200, (body + QLatin1Char('}')).toUtf8());
    }

    mutable std::mutex FMutex;
    QStringList FFailures;
    QHash<QString, TGrant> FGrants;
    QSet<QString> FRefreshTokens;
    QString FLastAccess;
    int FCounter = 0;
    FakeRestServer FServer; // last: its thread stops before the state above goes
};
