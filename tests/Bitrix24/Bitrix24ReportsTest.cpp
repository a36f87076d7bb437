/*
 * Runs a TB24Client against the fixture's fake portal and checks how it gets from a report
 * template to loaded tables: which tables the SQL names, what stops a load before any request, and
 * how paged workflow instances shrink to one row per document. Prepared() hands out a client with
 * an empty request log, so the calls a test counts are its own. A template takes effect once
 * SetTemplateIndex selects it, and the document's own SQL goes before it.
 */
#include "Bitrix24Fixture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

// The operations between the portal cache, the report templates and the login dialog.
class Bitrix24Reports : public Bitrix24Fixture
{
protected:
    // A document whose session is stored and whose cache is prepared.
    std::unique_ptr<TB24Client> Prepared()
    {
        auto client = SignedInClient();
        client->PrepareData();
        // Signing in and preparing may already have called the portal; dropping those requests
        // lets a test compare the exact list or number of calls.
        Portal.Server().ClearRequests();
        return client;
    }

    static void AddTemplate(TB24Client &AClient, const QString &AName, const QString &ASQL)
    {
        auto report = std::make_unique<TKCRReport>();
        report->SetName(AName);
        report->Report()->SQL = ASQL;
        // The client's template list owns the report from here on; the local pointer is empty
        // after the move.
        AClient.Templates().Add(std::move(report));
    }
};

TEST_F(Bitrix24Reports, TheUsedTablesAreThoseOfTheDocumentsSqlElseOfTheCurrentReport)
{
    auto client = Prepared();
    AddTemplate(*client, "Leads and deals", "select * from Leads l left join Deals d on d.LEAD_ID = l.ID");
    client->SetTemplateIndex(0);
    client->SetSQL(QString());
    // The leftover entry shows that GetUsedTables replaces the list it is given and does not
    // append to it.
    QStringList tables{"left over"};
    client->GetUsedTables(tables);
    EXPECT_EQ(tables, QStringList({"Leads", "Deals"}));

    client->SetSQL("select * from TaskRealStatuses");
    client->GetUsedTables(tables);
    EXPECT_EQ(tables, QStringList{"TaskRealStatuses"});
}

TEST_F(Bitrix24Reports, LoadingWithoutThePortalOrATokenIsInvalidAndAsksNothing)
{
    struct Case
    {
        const char *Portal;
        const char *Access;
        const char *Refresh;
    };
    // Each case lacks exactly one of the three values: the refresh token, the access token, the
    // portal. The template is valid in all of them, so the missing value alone causes the
    // exception.
    for (const Case c :
         {Case{"test.bitrix24.example", "a", ""}, Case{"test.bitrix24.example", "", "r"}, Case{"", "a", "r"}}) {
        auto client = NewClient();
        client->SetApiParams(c.Portal);
        AddTemplate(*client, "Statuses", "select * from TaskRealStatuses");
        client->SetTemplateIndex(0);
        client->SetAccessToken(c.Access);
        client->SetRefreshToken(c.Refresh);
        try {
            client->LoadData();
            ADD_FAILURE() << "loaded";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), GlobalStrings.InvalidParameters);
            EXPECT_EQ(e.Message(), "Invalid parameters");
        }
        // A refused load must not have copied the template's SQL into the document.
        EXPECT_TRUE(client->SQL().isEmpty());
    }
    EXPECT_EQ(Portal.Server().RequestCount(), 0);

    // With them the report's tables load and its SQL becomes the document's.
    auto client = Prepared();
    AddTemplate(*client, "Statuses", "select ID, NAME from TaskRealStatuses");
    client->SetTemplateIndex(0);
    EXPECT_TRUE(client->LoadData());
    EXPECT_EQ(client->SQL(), "select ID, NAME from TaskRealStatuses");
    EXPECT_EQ(client->TableRegService().Handlers().GetStage("TaskRealStatuses"),
              TLoadingHandlerStage::TableRegServiceNoProc);
}

TEST_F(Bitrix24Reports, WorkflowPagesReplaceTheRowsOfTheirDocuments)
{
    // 130 instances of 40 documents: three pages, each document's newest instance kept.
    QList<QJsonObject> instances;
    // With i % 40, DEAL_1 gets instances 1, 41, 81 and 121 and DEAL_0 gets 40, 80 and 120, so the
    // rows that must survive are 121 and 120. Pages of 50 records make 50 + 50 + 30, hence three
    // calls.
    for (int i = 1; i <= 130; ++i)
        instances << QJsonObject{{"ID", QString::number(i)},
                                 {"DOCUMENT_ID", QStringLiteral("DEAL_%1").arg(i % 40)},
                                 {"ENTITY", "CCrmDocumentDeal"},
                                 {"MODULE_ID", "crm"},
                                 {"STARTED", "2024-01-05T10:00:00+03:00"},
                                 {"STARTED_BY", "1"},
                                 {"TEMPLATE_ID", "9"}};
    Portal.SetRecords("bizproc.workflow.instances", instances);
    auto client = Prepared();
    QStringList statuses;
    client->SetOnStatus([&](const QString &AText) { statuses << AText; });
    client->LoadTables({"WorkflowInstances"});
    EXPECT_EQ(Methods(), QStringList(3, "bizproc.workflow.instances"));
    EXPECT_TRUE(statuses.contains("Loading workflows"));
    EXPECT_EQ(Rows(*client, "select count(*) from WorkflowInstances"), QStringList{"40"});
    EXPECT_EQ(Rows(*client,
                   "select DOCUMENT_ID, ID, MODULE_ID, STARTED_BY, TEMPLATE_ID from WorkflowInstances "
                   "where DOCUMENT_ID in ('DEAL_1', 'DEAL_0') order by DOCUMENT_ID"),
              QStringList({"DEAL_0|120|crm|1|NULL", "DEAL_1|121|crm|1|NULL"}));

    // Every preparation starts the table afresh.
    client->PrepareData();
    EXPECT_EQ(Rows(*client, "select count(*) from WorkflowInstances"), QStringList{"0"});
}

TEST(Bitrix24ReportsRules, OnlyTheStatusesStoreTheirEnumerationsAsNames)
{
    EXPECT_TRUE(TB24Client::PoorClassMembersSqlEnumIsString(B24ModelClass<TB24Status>()));
    EXPECT_FALSE(TB24Client::PoorClassMembersSqlEnumIsString(B24ModelClass<TB24Deal>()));
    // A null class is a permitted argument and answers false.
    EXPECT_FALSE(TB24Client::PoorClassMembersSqlEnumIsString(nullptr));
}
