/*
 * Tests how product rows, task comments, elapsed time and kanban stages travel from a scripted
 * portal into the client's cache database. Each test sets the portal's answers, gets a client from
 * Prepared, runs a load, then checks both sides: the commands that were sent and the rows now in
 * the cache. Runs are linked by what the cache holds, either a marker in the System table or the
 * newest stored rows, and this decides what the next run asks for. A repeated load of the same
 * table calls PrepareData first, and the recorded requests are cleared wherever the second run's
 * commands are checked.
 */
#include "Bitrix24ExtendedFixture.h"

#include <gtest/gtest.h>

namespace {

// Deals a minute apart from 2024-01-05 09:00 portal time (UTC+3).
QList<QJsonObject> Deals(int ACount)
{
    QList<QJsonObject> deals;
    // The fixed offset puts +03:00 into every DATE_MODIFY, whatever zone the test machine is in.
    const QDateTime first(QDate(2024, 1, 5), QTime(9, 0), Qt::OffsetFromUTC, 3 * 3600);
    // Counting from 1 makes deal 1 change at 09:01 and deal 120 at 11:00, so the highest ID is
    // also the newest change.
    for (int i = 1; i <= ACount; ++i)
        deals << QJsonObject{{"ID", QString::number(i)},
                             {"TITLE", QStringLiteral("Deal %1").arg(i)},
                             {"DATE_MODIFY", first.addSecs(qint64(i) * 60).toString(Qt::ISODate)}};
    return deals;
}

// Two product rows of each deal; ANames tells one load from another.
QList<QJsonObject> ProductRows(int ADeals, const QString &AName)
{
    QList<QJsonObject> rows;
    // Row IDs are the deal's ID times ten plus 0 or 1, so deal 7 owns rows 70 and 71 and no two
    // deals share an ID.
    for (int d = 1; d <= ADeals; ++d)
        for (int k = 0; k < 2; ++k)
            rows << QJsonObject{{"ID", QString::number(d * 10 + k)},
                                {"OWNER_ID", QString::number(d)},
                                {"OWNER_TYPE", "D"},
                                {"PRODUCT_NAME", AName},
                                {"PRICE", "10.5"},
                                {"QUANTITY", "2"},
                                {"PRODUCT_ID", QString::number(100 + k)},
                                {"DISCOUNT_RATE", "0"},
                                {"DISCOUNT_SUM", "0"}};
    return rows;
}

} // namespace

class Bitrix24Products : public Bitrix24Extended
{
protected:
    void SetUp() override
    {
        Bitrix24Extended::SetUp();
        // 120 deals fill two batches of 50 and leave a third with 20, which covers both full and
        // partial batches. Tests that need fewer deals replace this list before they load.
        Portal.SetRecords("crm.deal.list", Deals(120));
        Portal.SetRecords("crm.productrow.list", ProductRows(120, "new"));
    }

    QString Marker(TB24Client &AClient) const
    {
        return Scalar(AClient, "select Value from System where Key = 'DealProducts'");
    }
};

TEST_F(Bitrix24Products, ChangedDealsGoInBatchesOf50KeyedByTheirIds)
{
    auto client = Prepared();
    client->LoadTables({"DealProducts"});
    const QList<TCommands> batches = Batches("crm.productrow.list");
    EXPECT_EQ(Sizes(batches), QList<int>({50, 50, 20}));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0][0].first, "1");
    EXPECT_EQ(batches[0][0].second, "crm.productrow.list?FILTER[OWNER_TYPE]=D&FILTER[OWNER_ID]=1");
    // Index 19 is the last of the 20 commands left after 50 + 50, so the final deal is neither
    // lost nor cut off.
    EXPECT_EQ(batches[2][19].first, "120");
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts"), "240");
    // Row 70 is deal 7's first row. The quantity was sent as "2" and reads back as 2.0.
    EXPECT_EQ(Scalar(*client,
                     "select PRODUCT_NAME || '|' || PRICE || '|' || QUANTITY from DealProducts "
                     "where OWNER_ID = 7 and ID = 70"),
              "new|10.5|2.0");
    // The newest deal change, 2024-01-05 11:00 portal time, as stored.
    EXPECT_EQ(Marker(*client), QString::number(QDateTime(QDate(2024, 1, 5), QTime(11, 0), Qt::UTC).toSecsSinceEpoch()));

    // The next run asks again for the deal changed in the marker's second only.
    client->PrepareData();
    // Without this, Batches would also return the three batches of the first run.
    Portal.Server().ClearRequests();
    client->LoadTables({"DealProducts"});
    const QList<TCommands> again = Batches("crm.productrow.list");
    ASSERT_EQ(again.size(), 1);
    // The marker's own second is included, so deal 120 at 11:00 is asked again while deal 119 at
    // 10:59 is not. Its two rows replace the stored ones, which is why the total stays at 240.
    EXPECT_EQ(again[0], TCommands({{"120", "crm.productrow.list?FILTER[OWNER_TYPE]=D&FILTER[OWNER_ID]=120"}}));
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts"), "240");
}

TEST_F(Bitrix24Products, AFailedBatchKeepsItsDealsRowsAndTheMarker)
{
    auto client = Prepared();
    client->LoadTables({"Deals"});
    // Every deal has an old row, and the marker asks for all of them.
    client->CacheDatabase().Exec("insert into DealProducts(ID, OWNER_ID, PRODUCT_NAME) "
                                 "select ID * 10, ID, 'old' from Deals");
    // Zero lies before every deal's change, so all 120 deals are due although a marker exists.
    client->CacheDatabase().Exec("insert or replace into System(Key, Value) values('DealProducts', '0')");
    Portal.Server().ClearRequests();
    // The first batch goes through, the second gets the 500, and the fault is then used up, so the
    // later run succeeds.
    Portal.AddFault({"batch", 1, 500, "INTERNAL_SERVER_ERROR", "Something broke", 1});
    EXPECT_THROW(client->LoadTables({"DealProducts"}), EBitrix24ApiException);
    // 50 deals of the first batch with two rows each make 100 new rows. Deals 51 to 120 keep their
    // single old row, 70 in all, so old rows may go only once their replacements have arrived.
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts where PRODUCT_NAME = 'new'"), "100");
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts where PRODUCT_NAME = 'old'"), "70");
    EXPECT_EQ(Scalar(*client, "select min(OWNER_ID) from DealProducts where PRODUCT_NAME = 'old'"), "51");
    // Had the marker moved to the newest change, the next run would ask for deal 120 alone and
    // leave deals 51 to 119 with old rows.
    EXPECT_EQ(Marker(*client), "0");

    // The next run starts from the old marker and brings every deal's rows once.
    client->PrepareData();
    client->LoadTables({"DealProducts"});
    // Deals 1 to 50 are fetched a second time here, and their rows are replaced rather than added:
    // 120 deals with two rows each.
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts"), "240");
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts where PRODUCT_NAME = 'old'"), "0");
    EXPECT_NE(Marker(*client), "0");
}

TEST_F(Bitrix24Products, ADealAnsweredWithoutAListKeepsItsRowsAndTheMarkerStays)
{
    Portal.SetRecords("crm.deal.list", Deals(3));
    auto client = Prepared();
    client->LoadTables({"Deals"});
    client->CacheDatabase().Exec("insert into DealProducts(ID, OWNER_ID, PRODUCT_NAME) values(20, 2, 'old')");
    // Deal 2's command brings no list of rows; the others do.
    Portal.State().SetResultBy("crm.productrow.list", "FILTER[OWNER_ID]", "2", QJsonValue());
    // These records hold rows for deal 2 as well, so "2:old" below shows that the answer set for
    // its command takes precedence over them.
    Portal.SetRecords("crm.productrow.list", ProductRows(3, "new"));
    // Unlike a failed batch, an answer without a list does not throw: the other deals are still
    // written.
    client->LoadTables({"DealProducts"});
    EXPECT_EQ(Rows(*client, "select OWNER_ID || ':' || PRODUCT_NAME from DealProducts order by OWNER_ID, ID"),
              QStringList({"1:new", "1:new", "2:old", "3:new", "3:new"}));
    // Storing a marker would hide deal 2 from later runs, so none is written even though deals 1
    // and 3 succeeded.
    EXPECT_EQ(Marker(*client), "<none>");
}

TEST_F(Bitrix24Products, AFullLoadAfterAnInterruptedRunDoesNotDoubleRows)
{
    Portal.SetRecords("crm.deal.list", Deals(2));
    auto client = Prepared();
    client->LoadTables({"Deals"});
    // Rows an interrupted first run wrote: there is no marker yet.
    client->CacheDatabase().Exec("insert into DealProducts(ID, OWNER_ID, PRODUCT_NAME) values(10, 1, 'new')");
    client->LoadTables({"DealProducts"});
    // The leftover row has ID 10, the same as the first row the portal sends for deal 1. The count
    // must be 2, not 3.
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts where OWNER_ID = 1"), "2");
    // The portal still holds rows for 120 deals, but only the two known deals contribute, two rows
    // each.
    EXPECT_EQ(Scalar(*client, "select count(*) from DealProducts"), "4");
}

TEST_F(Bitrix24Products, InvoiceRowsComeFromEachInvoiceAndAnInvoiceWithoutRowsIsSkipped)
{
    // The rows name no invoice, so the INVOICE_ID checked below has to come from the invoice that
    // was asked for.
    const QJsonArray rows{QJsonObject{{"ID", "501"}, {"PRODUCT_NAME", "Chair"}, {"PRICE", "12.5"}, {"QUANTITY", "4"}},
                          QJsonObject{{"ID", "502"}, {"PRODUCT_NAME", "Desk"}, {"PRICE", "99"}, {"QUANTITY", "1"}}};
    Portal.SetRecords("crm.invoice.list",
                      {QJsonObject{{"ID", "1"}, {"DATE_UPDATE", "2024-01-05T10:00:00+03:00"}, {"PRODUCT_ROWS", rows}},
                       QJsonObject{{"ID", "2"}, {"DATE_UPDATE", "2024-01-05T11:00:00+03:00"}}});
    auto client = Prepared();
    client->LoadTables({"InvoiceProducts"});
    const QList<TCommands> batches = Batches("crm.invoice.get");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0], TCommands({{"1", "crm.invoice.get?ID=1"}, {"2", "crm.invoice.get?ID=2"}}));
    EXPECT_EQ(Rows(*client, "select ID, INVOICE_ID, PRODUCT_NAME, QUANTITY from InvoiceProducts order by ID"),
              QStringList({"501|1|Chair|4.0", "502|1|Desk|1.0"}));
    // The marker takes the time of invoice 2, which has no rows. Missing rows count as a complete
    // answer here, whereas a deal answered without a list holds its marker back.
    EXPECT_EQ(Scalar(*client, "select Value from System where Key = 'InvoiceProducts'"),
              QString::number(QDateTime(QDate(2024, 1, 5), QTime(11, 0), Qt::UTC).toSecsSinceEpoch()));
}

// ---- Tasks -------------------------------------------------------------------------------

class Bitrix24Tasks : public Bitrix24Extended
{
protected:
    void SetUp() override
    {
        Bitrix24Extended::SetUp();
        // The task list has nothing new: the tests' tasks are in the cache already.
        Portal.SetRecords("tasks.task.list", {});
        Portal.SetResult("tasks.task.getFields", QJsonObject{{"fields", QJsonObject{}}});
        // Empty lists are the default answer, so only tasks given their own result by a test bring
        // any rows.
        Portal.SetRecords("task.commentitem.getlist", {});
        Portal.SetRecords("task.elapseditem.getlist", {});
    }

    // Tasks 1 .. ACount with comments and time spent, changed at 2024-01-05 10:00.
    static void AddTasks(TB24Client &AClient, int ACount, int AGroups = 0)
    {
        // AGroups works as a switch, not a count: when it is not zero, task i gets group i and
        // stage i * 10 + 1, so task 2 is in group 2 at stage 21. Otherwise both are 0. Every task
        // starts out closed, with a closedDate a day after its change.
        for (int i = 1; i <= ACount; ++i)
            AClient.CacheDatabase().Exec(
                QStringLiteral("insert into Tasks(id, title, commentsCount, timeSpentInLogs, changedDate, closedDate, "
                               "groupId, stageId) values(%1, 'Task', 2, 60, '2024-01-05 10:00:00', "
                               "'2024-01-06 10:00:00', %2, %3)")
                    .arg(i)
                    .arg(AGroups ? i : 0)
                    .arg(AGroups ? i * 10 + 1 : 0));
    }
};

TEST_F(Bitrix24Tasks, CommentsGoInBatchesOf50KeyedByTaskIdFromTheNewestCachedComment)
{
    auto client = Prepared();
    AddTasks(*client, 120);
    Portal.State().SetResultBy("task.commentitem.getlist", "TASKID", "7",
                               QJsonArray{QJsonObject{{"ID", "71"},
                                                      {"AUTHOR_ID", "1"},
                                                      {"POST_DATE", "2024-01-05T09:00:00+03:00"},
                                                      {"POST_MESSAGE", "First"}},
                                          QJsonObject{{"ID", "72"},
                                                      {"AUTHOR_ID", "2"},
                                                      {"POST_DATE", "2024-01-05T12:00:00+03:00"},
                                                      {"POST_MESSAGE", "Second"}}});
    client->LoadTables({"TaskComments"});
    const QList<TCommands> batches = Batches("task.commentitem.getlist");
    EXPECT_EQ(Sizes(batches), QList<int>({50, 50, 20}));
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[1][0].first, "51");
    // Task 51 has no cached comment, so its filter starts from a date early enough to let all its
    // comments through.
    EXPECT_EQ(batches[1][0].second,
              "task.commentitem.getlist?TASKID=51&ORDER[ID]=asc&FILTER[>POST_DATE]=1899-12-30T00:00:00.000Z");
    EXPECT_EQ(Rows(*client, "select ID, TASK_ID, AUTHOR_ID, POST_MESSAGE from TaskComments order by ID"),
              QStringList({"71|7|1|First", "72|7|2|Second"}));

    // A task changed after the newest comment asks from its own newest comment on:
    // 12:00 portal time is 09:00 UTC, less a second.
    client->CacheDatabase().Exec("update Tasks set changedDate = '2024-01-05 13:00:00' where id = 7");
    client->PrepareData();
    Portal.Server().ClearRequests();
    client->LoadTables({"TaskComments"});
    const QList<TCommands> again = Batches("task.commentitem.getlist");
    // The other 119 tasks still carry a change time of 10:00, earlier than the newest cached
    // comment at 12:00, so they are not asked again.
    ASSERT_EQ(again.size(), 1);
    // The filter is a strict "greater than", so the second taken off lets through another comment
    // posted in the same second as the cached one.
    EXPECT_EQ(again[0],
              TCommands({{"7",
                          "task.commentitem.getlist?TASKID=7&ORDER[ID]=asc&"
                          "FILTER[>POST_DATE]=2024-01-05T08:59:59.000Z"}}));
}

TEST_F(Bitrix24Tasks, ElapsedTimeIsAskedForEveryOpenTask)
{
    auto client = Prepared();
    AddTasks(*client, 3);
    // Task 3 is open and has no time spent.
    client->CacheDatabase().Exec("update Tasks set closedDate = null, timeSpentInLogs = 0 where id = 3");
    // This entry, at 11:00, is newer than the 10:00 change of tasks 1 and 2. Being closed as well,
    // they are left out of the request.
    client->CacheDatabase().Exec("insert into TaskElapsed(ID, TASK_ID, SECONDS, CREATED_DATE) "
                                 "values(1, 1, 60, '2024-01-05 11:00:00')");
    Portal.State().SetResultBy("task.elapseditem.getlist", "TASKID", "3",
                               QJsonArray{QJsonObject{{"ID", "9"},
                                                      {"TASK_ID", "3"},
                                                      {"USER_ID", "1"},
                                                      {"COMMENT_TEXT", "Call"},
                                                      {"SECONDS", "600"},
                                                      {"CREATED_DATE", "2024-01-05T12:00:00+03:00"}}});
    client->LoadTables({"TaskElapsed"});
    const QList<TCommands> batches = Batches("task.elapseditem.getlist");
    ASSERT_EQ(batches.size(), 1);
    // Task 3 is asked although its logged time is 0, so a zero total must not exclude an open
    // task.
    ASSERT_EQ(batches[0].size(), 1);
    EXPECT_EQ(batches[0][0].first, "3");
    // The two trailing spaces belong to the column's name in the cache, so the quoted name must
    // keep them.
    EXPECT_EQ(Rows(*client, "select ID, TASK_ID, \"COMMENT_TEXT  \", SECONDS from TaskElapsed where ID = 9"),
              QStringList({"9|3|Call|600"}));
}

TEST_F(Bitrix24Tasks, AGroupWhoseStagesFailIsSkippedAndTheOthersLoad)
{
    auto client = Prepared();
    AddTasks(*client, 3, 3);
    Portal.State().SetResultBy(
        "task.stages.get", "entityid", "1",
        QJsonObject{{"11", QJsonObject{{"ID", "11"}, {"TITLE", "New"}, {"SORT", "100"}, {"COLOR", "00C4FB"}}}});
    // Group 2 has a valid answer ready, so the absence of stage 21 from the result comes from the
    // fault and not from missing data.
    Portal.State().SetResultBy("task.stages.get", "entityid", "2",
                               QJsonObject{{"21", QJsonObject{{"ID", "21"}, {"TITLE", "Doing"}}}});
    // Stage 32 is an empty object and must produce no row, while stage 31 beside it is stored.
    Portal.State().SetResultBy(
        "task.stages.get", "entityid", "3",
        QJsonObject{{"31", QJsonObject{{"ID", "31"}, {"TITLE", "Done"}, {"SORT", "200"}, {"COLOR", ""}}},
                    {"32", QJsonObject{}}});
    // Group 1 is answered, group 2 gets the 400 and group 3 is answered again, which puts the
    // failure in the middle of the loop.
    Portal.AddFault({"task.stages.get", 1, 400, "ERROR_CORE", "Access denied", 1});
    client->LoadTaskKanbanStatuses();
    // One call for each group: the refused one is not repeated, and it does not stop the call for
    // group 3.
    EXPECT_EQ(Methods().count("task.stages.get"), 3);
    // An empty colour stays empty, not "#".
    EXPECT_EQ(Rows(*client, "select ID, TITLE, SORT, COLOR, ENTITY_ID from TaskKanbanStatuses order by ID"),
              QStringList({"11|New|100|#00C4FB|1", "31|Done|200||3"}));
    // The flag must be off once the load ends, even after a skipped failure, or errors in later
    // calls could go unreported.
    EXPECT_FALSE(client->Api().IsIgnoreError());
}
