/*
 * Sets the portal's answers for loads in the UTC+3 time zone and gives tests a client that is
 * signed in and prepared, with the request log emptied. A test then loads tables and checks either
 * what was sent, through the batches, their sizes and single decoded parameters, or what arrived,
 * through one value of a cache query.
 */
#pragma once

#include "Bitrix24Fixture.h"

#include "Platform/Json/zkJsonValue.h"

#include <QJsonArray>

// A prepared portal cache (time zone UTC+3, no users) and the batches the portal got
// with their command names in the order sent.
class Bitrix24Extended : public Bitrix24Fixture
{
protected:
    using TCommands = QList<QPair<QString, QString>>;

    void SetUp() override
    {
        // The base answers profile with an offset of 0, so it has to run before the 10800 seconds
        // are set.
        Bitrix24Fixture::SetUp();
        Portal.SetResult("profile", QJsonObject{{"ID", "1"}, {"TIME_ZONE_OFFSET", 10800}});
        Portal.SetResult("crm.deal.fields", QJsonObject{{"ID", QJsonObject{{"type", "integer"}, {"title", "ID"}}}});
        Portal.SetResult("crm.invoice.fields", QJsonObject{});
        Portal.SetResult("user.fields", QJsonObject{});
        Portal.SetRecords("user.get", {});
        // The budget is reached through a static call, so a value adapted in one test would carry
        // over into the next.
        TBitrix24Api::BatchRowBudget() = 500;
    }

    std::unique_ptr<TB24Client> Prepared()
    {
        auto client = SignedInClient();
        client->PrepareData();
        Portal.Server().ClearRequests();
        return client;
    }

    TCommands NamedCommands(const FakeHttpRequest &ARequest) const
    {
        TCommands commands;
        const auto body = ParseJson(ARequest.Body);
        const TJsonValue *cmd = body ? body->FindValue(QStringLiteral("cmd")) : nullptr;
        // The object is walked pair by pair because QJsonObject would sort the names and lose the
        // order sent. A body without cmd gives an empty list.
        if (const TJsonObject *o = cmd ? cmd->As<TJsonObject>() : nullptr)
            for (const TJsonPair &pair : *o)
                commands.append({pair.Name, pair.Value->ValueText()});
        return commands;
    }

    // The batches whose first command calls AMethod.
    QList<TCommands> Batches(const QString &AMethod = {}) const
    {
        QList<TCommands> batches;
        for (const FakeHttpRequest &r : Portal.Server().Requests()) {
            if (r.DecodedPath() != QLatin1String("/rest/batch"))
                continue;
            const TCommands commands = NamedCommands(r);
            // The added '?' keeps a longer method name with the same beginning from matching.
            if (AMethod.isEmpty() || (!commands.isEmpty() && commands.first().second.startsWith(AMethod + '?')))
                batches << commands;
        }
        return batches;
    }

    static QList<int> Sizes(const QList<TCommands> &ABatches)
    {
        QList<int> sizes;
        for (const TCommands &b : ABatches)
            sizes << int(b.size());
        return sizes;
    }

    // The decoded value of a parameter of a command.
    static QString Param(const QString &ACommand, const QString &AName)
    {
        return FakeBitrix24Portal::Value(FakeBitrix24Portal::Decode(ACommand.section('?', 1).toUtf8()), AName);
    }

    static QString Scalar(TB24Client &AClient, const QString &ASQL)
    {
        const QStringList rows = Rows(AClient, ASQL);
        return rows.isEmpty() ? QStringLiteral("<none>") : rows.first();
    }
};
