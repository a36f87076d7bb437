#pragma once

#include "FakeAmoCrmServer.h"
#include "FakeClock.h"
#include "Online/CrmFixture.h"

#include "AmoCrm/AmoCrm.Client.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkDateTime.h"
#include "Foundation/Vocabulary/zkCrmSignIn.h"
#include "Online/zkOAuth2.h"
#include "Store/zkAmoCacheTables.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <optional>

// Leads with ids from AFirst, updated one minute apart from AUpdated (Unix seconds).
inline QList<QJsonObject> AmoLeads(int AFirst, int ACount, qint64 AUpdated = 1700000000)
{
    QList<QJsonObject> rows;
    for (int i = 0; i < ACount; ++i)
        rows.append(QJsonObject{{"id", AFirst + i},
                                {"name", QStringLiteral("Lead %1").arg(AFirst + i)},
                                {"created_at", AUpdated - 86400},
                                {"updated_at", AUpdated + 60 * i}});
    return rows;
}

// A document signed in to the fake account (tokens valid for an hour), its cache open
// under the fixture's folder, pacing on a fake clock.
class AmoFixture : public CrmFixture
{
protected:
    void SetUp() override
    {
        CrmFixture::SetUp();
        TRESTClient::SetHostMap(Account.HostMap());
        const auto [access, refresh] = Account.IssueTokens();
        TOAuth2Authenticator &a = Auth.Authenticator();
        a.ClientID = Account.ClientId;
        a.ClientSecret = Account.ClientSecret;
        a.AccessTokenEndpoint = Account.TokenEndpoint();
        a.AccessToken = access;
        a.RefreshToken = refresh;
        a.TokenType = TOAuth2TokenType::ttBEARER;
        a.AccessTokenExpiry = IncSecond(Now(), 3600);
        Client = std::make_shared<TAmoCrmClient>();
        Client->RestClient().SetAuthenticator(&a);
        Api().SetAuth(&Auth);
        Api().SetBaseURL(Account.AccountUrl());
        Account.SetReply("/api/v2/account", "with=custom_fields", R"({"_embedded":{"custom_fields":{}}})");
        Client->OpenPortalCache(Account.Account);
        // The user-field tables read it.
        Table<TamoCustomFields>();
    }

    void TearDown() override
    {
        Client.reset();
        TRESTClient::SetHostMap({});
        CrmFixture::TearDown();
    }

    // Sign-in through the fake browser: the installation's sign-in values point at the
    // fake account, the redirect page on loopback (the listener takes a free port, so
    // tests run side by side).
    void UseBrowserSignIn()
    {
        FBrowserRegistration.emplace(UserInterfaceSlot(), &Browser);
        TCrmSignInValues &v = CrmSignInValues();
        v.AmoCrmClientId = Account.ClientId;
        v.AmoCrmClientSecret = Account.ClientSecret;
        v.AmoCrmAuthorizationPage = Account.BaseUrl() + "/oauth";
        v.AmoCrmRedirectPage = "http://127.0.0.1/amo/redirect";
        v.AmoCrmRedirectPort = 0;
    }
    std::optional<TScopedService<IUserInterface>> FBrowserRegistration;

    TAmoCrmApi &Api() { return Client->AmoCrmApi(); }
    TSqliteConnection &Db() { return Client->CacheDatabase(); }

    // The account's cache, with its registries and tables (the custom fields downloaded).
    void Connect()
    {
        Client->StepStateConnected();
        Account.Server().ClearRequests();
    }

    // A table of the table model on the document's cache.
    template <class T>
    std::unique_ptr<T> Table(qint64 AShiftSeconds = 0)
    {
        auto table = NewTable<T>();
        table->SetConnection(&Db());
        table->SetPortalTimeShiftSeconds(AShiftSeconds);
        table->CreateTable();
        return table;
    }

    QStringList Rows(const QString &ASQL) { return CrmFixture::Rows(*Client, ASQL); }
    QString Row(const QString &ASQL)
    {
        const QStringList rows = Rows(ASQL);
        return rows.isEmpty() ? QString() : rows.front();
    }

    FakeAmoCrmServer Account;
    FakeClock Clock;
    TOAuth2 Auth;
    std::shared_ptr<TAmoCrmClient> Client;
};
