#pragma once

#include "FakeBitrix24Server.h"
#include "FakeClock.h"
#include "Online/OnlineFixture.h"

#include "Bitrix24/Bitrix24.Client.h"
#include "Bitrix24/Bitrix24.Consts.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <gtest/gtest.h>

// The dialog the document asks to sign in again; it records the calls.
class StubB24Dialog final : public IDocumentDialog
{
public:
    struct TState
    {
        int Relogins = 0;
        bool ReloginResult = false;
    };
    explicit StubB24Dialog(TState &AState) : FState(AState) {}
    void SetDocument(const IDocument &ADocument) override { FDocument = ADocument; }
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool) override { return false; }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { return false; }
    bool Relogin() override
    {
        ++FState.Relogins;
        return FState.ReloginResult;
    }

private:
    TState &FState;
    IDocument FDocument;
};

// The settings over a temporary folder (cache path "<temp>/cache", English texts), a
// portal on 127.0.0.1 that the document's host names reach, a fake clock and a stub
// sign-in dialog registered for the document class.
class Bitrix24Fixture : public OnlineFixture
{
protected:
    void SetUp() override
    {
        OnlineFixture::SetUp();
        Settings->SetCachePath(Dir.filePath("cache"));
        Settings->SetMaxSpeedCRM(false);
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        GlobalStringsBase = GlobalStrings;
        ::IsFullUpdate = false;
        FBrowserRegistration.emplace(UserInterfaceSlot(), &Browser);
        TRESTClient::SetHostMap(Portal.HostMap());
        FSaved = InstallationValues();
        TInstallationValues &v = InstallationValues();
        v.Bitrix24TokenEndpoint = Portal.TokenEndpoint();
        v.Bitrix24RedirectPort = 0;
        v.Bitrix24ClientIds[0] = Portal.ClientId;
        v.Bitrix24ClientSecrets[0] = Portal.ClientSecret;
        Portal.SetResult("app.info", QJsonObject{{"LANGUAGE_ID", "en"}});
        Portal.SetResult("profile", QJsonObject{{"ID", "1"}, {"TIME_ZONE_OFFSET", 0}});
        TDataManager::RegisterDialog(TB24Client::StaticClass(),
                                     [this] { return std::make_unique<StubB24Dialog>(DialogState); });
    }
    void TearDown() override
    {
        TDataManager::UnInitialize();
        InstallationValues() = FSaved;
        ClearB24Keys();
        TRESTClient::SetHostMap({});
        FBrowserRegistration.reset();
        ::IsFullUpdate = false;
        OnlineFixture::TearDown();
    }

    // A document of the portal without a session.
    std::unique_ptr<TB24Client> NewClient(const QString &APortal = {})
    {
        auto client = std::make_unique<TB24Client>();
        client->SetConnectorInd(0);
        client->KeysLoad();
        client->AuthKeysLoad();
        client->SetApiParams(APortal.isEmpty() ? Portal.Portal : APortal);
        return client;
    }

    // A document of the portal whose session is stored, as after a sign-in.
    std::unique_ptr<TB24Client> SignedInClient(const QString &APortal = {})
    {
        auto client = NewClient(APortal);
        const auto [access, refresh] = Portal.IssueTokens();
        client->SetAccessToken(access);
        client->SetRefreshToken(refresh);
        client->Auth().Authenticator().AccessTokenExpiry = IncSecond(Now(), 3600);
        client->SaveSession();
        return client;
    }

    // The rows of a query on the document's cache, values joined by "|", NULL as "NULL".
    static QStringList Rows(TB24Client &AClient, const QString &ASQL)
    {
        TSqliteStatement query(AClient.CacheDatabase(), ASQL);
        QStringList rows;
        while (query.Step()) {
            QStringList values;
            for (int i = 0; i < query.ColumnCount(); ++i)
                values << (query.IsNull(i) ? QStringLiteral("NULL") : query.ColumnText(i));
            rows << values.join('|');
        }
        return rows;
    }

    // The grid's rows (row 0 the header), cells joined by "|".
    static QStringList Grid(TB24Client &AClient)
    {
        QStringList rows;
        TGridArrayWrapper &grid = AClient.DataObj();
        for (int r = 0; r < grid.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < grid.ColumnCount(); ++c)
                cells << grid.GetCells(r, c);
            rows << cells.join('|');
        }
        return rows;
    }

    // The REST methods the portal was asked for.
    QStringList Methods() const { return Portal.Methods(); }

    // The commands of each batch the portal got, in their order ("method?params").
    QList<QStringList> BatchCommands() const
    {
        QList<QStringList> batches;
        for (const FakeHttpRequest &r : Portal.Server().Requests()) {
            if (r.DecodedPath() != QLatin1String("/rest/batch"))
                continue;
            const QJsonObject cmd = QJsonDocument::fromJson(r.Body).object().value("cmd").toObject();
            QStringList commands;
            for (int i = 0; cmd.contains(QStringLiteral("cmd%1").arg(i)); ++i)
                commands << cmd.value(QStringLiteral("cmd%1").arg(i)).toString();
            batches << commands;
        }
        return batches;
    }

    // The methods called, those inside batches in their place.
    QStringList CalledMethods() const
    {
        QStringList methods;
        QList<QStringList> batches = BatchCommands();
        for (const QString &method : Methods()) {
            if (method != QLatin1String("batch") || batches.isEmpty()) {
                methods << method;
                continue;
            }
            for (const QString &command : batches.takeFirst())
                methods << command.section(QLatin1Char('?'), 0, 0);
        }
        return methods;
    }

    FakeBitrix24Server Portal;
    FakeClock Clock;
    StubB24Dialog::TState DialogState;

private:
    std::optional<TScopedService<IUserInterface>> FBrowserRegistration;
    TInstallationValues FSaved;
};
