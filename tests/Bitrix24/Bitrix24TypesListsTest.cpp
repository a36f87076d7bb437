/*
 * Checks the status list, which groups records by category and finds a stall status in a sequence
 * of ids, and the custom list, which fills a grid and a string list. The status tests share a
 * fixture whose four records and one registered category are rebuilt before each test, so clearing
 * the list in one test does not reach another. The last test builds its own lists because it needs
 * an empty one too.
 */
#include "Bitrix24/Bitrix24.Types.Lists.h"

#include <gtest/gtest.h>

namespace {

TBitrix24Status Status(const QString &AEntity, const QString &AId, const QString &ASemantics)
{
    TBitrix24Status s;
    s.ENTITY_ID = AEntity;
    s.STATUS_ID = AId;
    s.EXTRA.Semantics = ASemantics;
    return s;
}

class StatusList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only this prefix is registered, so an entity that matches no prefix, such as "STATUS",
        // comes back as b24scUnknown.
        List.Categories.insert(TB24StatusCategory::b24scDeal, "DEAL_STAGE");
        List.push_back(Status("DEAL_STAGE", "NEW", "process"));
        List.push_back(Status("DEAL_STAGE_3", "C3:WORK", "process"));
        List.push_back(Status("DEAL_STAGE", "LOSE", "failure"));
        List.push_back(Status("STATUS", "JUNK", "apology"));
    }
    TBitrix24StatusList List;
};

} // namespace

TEST_F(StatusList, CategoriesFollowTheEntityPrefix)
{
    EXPECT_EQ(List.CategoryByEntityId("DEAL_STAGE"), TB24StatusCategory::b24scDeal);
    EXPECT_EQ(List.CategoryByEntityId("DEAL_STAGE_3"), TB24StatusCategory::b24scDeal);
    EXPECT_EQ(List.CategoryByEntityId("STATUS"), TB24StatusCategory::b24scUnknown);
    EXPECT_EQ(List.GetCategory(3), TB24StatusCategory::b24scUnknown);
    const TBitrix24StatusList deals(List, TB24StatusCategory::b24scDeal);
    ASSERT_EQ(deals.size(), 3u);
    EXPECT_EQ(deals[1].STATUS_ID, "C3:WORK");
}

TEST_F(StatusList, StallStatusIsTheOneBeforeTheFirstUnsuccessfulAfterTheFirst)
{
    struct Case
    {
        QStringList Ids;
        QString Expected;
    };
    // In the first row LOSE stands at index 2, so the id before it is the answer. In the second it
    // stands at index 0, which is skipped, and nothing unsuccessful follows, so the result is
    // empty. The third skips LOSE as well but stops at JUNK, because "apology" counts as
    // unsuccessful just like "failure".
    const Case cases[] = {
        {{"NEW", "C3:WORK", "LOSE"}, "C3:WORK"},
        {{"LOSE", "NEW", "C3:WORK"}, ""},
        {{"LOSE", "NEW", "JUNK"}, "NEW"},
        {{"NEW", "UNKNOWN"}, ""},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(List.GetStallStatus(c.Ids), c.Expected) << c.Ids.join(',').toStdString();
    EXPECT_FALSE(List.IsClosedNotSuccess("UNKNOWN"));
    EXPECT_TRUE(List.IsClosedNotSuccess("JUNK"));
    TBitrix24Status found;
    EXPECT_TRUE(List.ByStatusId("LOSE", found));
    EXPECT_EQ(found.EXTRA.Semantics, "failure");
    List.Clear();
    EXPECT_TRUE(List.empty());
    EXPECT_TRUE(List.Categories.isEmpty());
}

TEST(Bitrix24RecordLists, GridArrayHasTheRecordAndUserColumnsAndPrintingARowIsNotImplemented)
{
    TUserFieldColumn tags(QStringLiteral("UF_TAGS"), QStringLiteral("UF_TAGS"));
    TUserFieldColumn name(QStringLiteral("NAME"), QStringLiteral("NAME"));
    TBitrix24CustomListList lists;
    lists.UserFields.insert("UF_TAGS", &tags);
    lists.UserFields.insert("NAME", &name);
    // NAME is already one of the record's own columns, so the user column of that name has to go;
    // only UF_TAGS is left to add.
    lists.ExcludeUserColumnDuplicates();
    EXPECT_EQ(lists.UserFields.keys(), QStringList({"UF_TAGS"}));

    TGridArrayWrapper grid;
    lists.ToGridArray(grid);
    // With no records the grid still gets its header row.
    ASSERT_EQ(grid.RowCount(), 1);
    const QStringList columns = TBitrix24CustomListList::RecordColumns();
    ASSERT_EQ(grid.ColumnCount(), columns.size() + 1);
    EXPECT_EQ(grid.GetCells(0, 0), "ID");
    EXPECT_EQ(grid.GetCells(0, 5), "NAME");
    EXPECT_EQ(grid.GetCells(0, int(columns.size())), "UF_TAGS");

    TBitrix24StatusList statuses;
    statuses.push_back(Status("DEAL_STAGE", "NEW", "process"));
    try {
        statuses.ToGridArray(grid);
        ADD_FAILURE() << "a record was printed";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TBitrix24StatusList.GridArrayPrintRow is not implemented");
    }
    EXPECT_EQ(TBitrix24StatusList::RecordColumns(),
              QStringList({"ID", "ENTITY_ID", "STATUS_ID", "NAME", "NAME_INIT", "SORT", "SYSTEM", "EXTRA"}));

    // The old entry shows that NamesToStrings replaces the content instead of appending to it.
    QStringList names{"old"};
    TB24CustomList a, b;
    a.NAME = "Requests";
    b.NAME = "Orders";
    lists.push_back(a);
    lists.push_back(b);
    lists.NamesToStrings(names);
    EXPECT_EQ(names, QStringList({"Requests", "Orders"}));
}
