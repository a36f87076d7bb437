/*
 * Checks how TAmoStatusChanges turns notes about moved leads into a status history, including rows
 * that no note reports: the lead's creation, statuses passed over, and statuses before the one it
 * was created in. The fixture builds JSON for pipelines, leads and notes and feeds it through the
 * table classes. Pipelines and leads go in before LoadNotes, whose closing AfterLoad call computes
 * the extra rows from them. Tests then read StatusChanges back, as short codes through History or
 * in full through Dump.
 */
#include "CrmTestUtil.h"

namespace {

// Tests fill this by position: {11, 1, 101, 203, 2000, 10, 20} is note 11 moving lead 1 from
// status 101 in pipeline 10 to status 203 in pipeline 20 at time 2000. Without the last two values
// the move stays in pipeline 10.
struct TNote
{
    qint64 Id;
    qint64 Lead;
    qint64 From;
    qint64 To;
    qint64 At;
    qint64 PipelineFrom = 10;
    qint64 PipelineTo = 10;
};

QString NoteJson(const TNote &n)
{
    // Each arg call fills the lowest placeholder number still left, so the chain must follow the
    // numbers and not the order of the fields: At comes before From. The time fills both places
    // marked %3.
    return QString(R"({"id": %1, "element_id": %2, "element_type": 2, "note_type": 3, "created_at": %3,
        "updated_at": %3, "responsible_user_id": 7, "created_by": 8, "params": {"STATUS_OLD": %4, "STATUS_NEW": %5,
        "PIPELINE_ID_OLD": %6, "PIPELINE_ID_NEW": %7}})")
        .arg(n.Id)
        .arg(n.Lead)
        .arg(n.At)
        .arg(n.From)
        .arg(n.To)
        .arg(n.PipelineFrom)
        .arg(n.PipelineTo);
}

class StatusHistory : public CrmFixture
{
protected:
    void SetUp() override
    {
        CrmFixture::SetUp();
        CustomFields();
        Pipelines = Table<TamoPipelines>();
        Pipelines->CreateTable();
        Leads = Table<TamoLeads>();
        Leads->CreateTable();
    }

    // A pipeline with its statuses in sort order, then won and lost.
    void Pipeline(qint64 id, const std::vector<qint64> &AStatuses)
    {
        QStringList items;
        // The first status gets 10, the next 20 and so on. Won and lost carry far larger values,
        // so they sort last however long the list is.
        int sort = 0;
        for (const qint64 status : AStatuses)
            items << QString(R"("%1": {"id": %1, "name": "S%1", "sort": %2, "color": "#fff"})")
                         .arg(status)
                         .arg(sort += 10);
        items << R"("142": {"id": 142, "name": "Won", "sort": 100000000})"
              << R"("143": {"id": 143, "name": "Lost", "sort": 110000000})";
        Load(*Pipelines,
             QString(R"({"%1": {"id": %1, "name": "P%1", "sort": %1, "statuses": {%2}}})")
                 .arg(id)
                 .arg(items.join(", ")));
    }

    void Lead(qint64 id, qint64 APipeline, qint64 AStatus, qint64 ACreatedAt = 1000)
    {
        Load(*Leads,
             QString(R"([{"id": %1, "pipeline_id": %2, "status_id": %3, "created_at": %4, "updated_at": %4,
            "responsible_user_id": 5, "created_by": 6}])")
                 .arg(id)
                 .arg(APipeline)
                 .arg(AStatus)
                 .arg(ACreatedAt));
    }

    // One load of the status changes, a page per list of notes.
    std::unique_ptr<TAmoStatusChanges> LoadNotes(const std::vector<std::vector<TNote>> &APages, qint64 AShift = 0)
    {
        // A new table object stands for a new load, but the rows in the database stay from one
        // call to the next. Tests that call this twice depend on that.
        auto table = Table<TAmoStatusChanges>();
        // The shift is set before any page is loaded, because the stored times already include it.
        table->SetPortalTimeShiftSeconds(AShift);
        table->CreateTable();
        for (const auto &page : APages) {
            QStringList notes;
            for (const TNote &note : page)
                notes << NoteJson(note);
            Load(*table, "[" + notes.join(", ") + "]");
        }
        // Runs once after the last page, since a later page can still bring an earlier move. It
        // also runs when there are no pages, and that is how a lead without notes gets its rows.
        table->AfterLoad();
        return table;
    }

    // The lead's rows: C creation, N<number> change, S skipped, B before the first,
    // with the status and the old status.
    QStringList History(qint64 ALead)
    {
        // The order of the branches matters. Rows before the first status are marked Skipped too,
        // so testing Skipped ahead of BeforeFirst would show them as S. A change without a number
        // shows as "?".
        QStringList rows = Rows(QString("select case when LeadCreation then 'C:' || StatusID "
                                        "when BeforeFirst then 'B:' || StatusID || '<' || STATUS_OLD "
                                        "when Skipped then 'S:' || StatusID || '<' || STATUS_OLD "
                                        "else 'N' || ifnull(StatusChangeCount, '?') || ':' || STATUS_OLD || '>' || "
                                        "StatusID end from StatusChanges where element_id = %1")
                                    .arg(ALead));
        // The order is by text and not by time: B, C, N, then S. Expected lists must be written
        // that way.
        rows.sort();
        return rows;
    }

    QStringList Dump() { return Rows("select * from StatusChanges order by id"); }

    std::unique_ptr<TamoPipelines> Pipelines;
    std::unique_ptr<TamoLeads> Leads;
};

// Pipeline and Status say where the lead stands now, and Pages holds the notes on how it got
// there, one inner list per page.
struct THistoryCase
{
    const char *Name;
    qint64 Pipeline;
    qint64 Status;
    std::vector<std::vector<TNote>> Pages;
    QStringList Expected;
};

// GoogleTest calls this to show the parameter; without it a failure would print the struct as raw
// bytes.
void PrintTo(const THistoryCase &c, std::ostream *os)
{
    *os << c.Name;
}

class StatusHistoryCases : public StatusHistory, public ::testing::WithParamInterface<THistoryCase>
{};

TEST_P(StatusHistoryCases, Rows)
{
    const THistoryCase &c = GetParam();
    // Both pipelines exist in each case, so a row computed from the wrong one would show up in the
    // result.
    Pipeline(10, {101, 102, 103, 104});
    Pipeline(20, {201, 202, 203});
    Lead(1, c.Pipeline, c.Status);
    LoadNotes(c.Pages);
    EXPECT_EQ(History(1), c.Expected);
}

// In the first case the note moves the lead from 101 to 104. Its old status gives the creation row
// C:101, the move is N2 because creation counts as 1, and 102 and 103 become skipped rows, each
// naming the status before it. A move to won also fills in the statuses left, but a move to lost
// or to another pipeline fills in none. Creation in the third status adds rows for the two before
// it, the first with old status 0, while creation in the second adds none.
INSTANTIATE_TEST_SUITE_P(
    StatusChanges, StatusHistoryCases,
    ::testing::Values(
        THistoryCase{"passes over two statuses",
                     10,
                     104,
                     {{{11, 1, 101, 104, 2000}}},
                     {"C:101", "N2:101>104", "S:102<101", "S:103<102"}},
        THistoryCase{"to the next status", 10, 102, {{{11, 1, 101, 102, 2000}}}, {"C:101", "N2:101>102"}},
        THistoryCase{"to lost", 10, 143, {{{11, 1, 101, 143, 2000}}}, {"C:101", "N2:101>143"}},
        THistoryCase{"to won", 10, 142, {{{11, 1, 102, 142, 2000}}}, {"C:102", "N2:102>142", "S:103<102", "S:104<103"}},
        THistoryCase{"to another pipeline", 20, 203, {{{11, 1, 101, 203, 2000, 10, 20}}}, {"C:101", "N2:101>203"}},
        THistoryCase{"created in the third status", 10, 103, {}, {"B:101<0", "B:102<101", "C:103"}},
        THistoryCase{"created in the second status", 10, 102, {}, {"C:102"}},
        THistoryCase{"created in another pipeline's third status", 20, 203, {}, {"B:201<0", "B:202<201", "C:203"}},
        THistoryCase{"created in the third status, then moved",
                     10,
                     104,
                     {{{11, 1, 103, 104, 2000}}},
                     {"B:101<0", "B:102<101", "C:103", "N2:103>104"}},
        THistoryCase{"two moves",
                     10,
                     103,
                     {{{21, 1, 101, 102, 100}, {22, 1, 102, 103, 200}}},
                     {"C:101", "N2:101>102", "N3:102>103"}},
        THistoryCase{"two moves, the later one first",
                     10,
                     103,
                     {{{22, 1, 102, 103, 200}}, {{21, 1, 101, 102, 100}}},
                     {"C:101", "N2:101>102", "N3:102>103"}},
        THistoryCase{"two moves in one page, the later one first",
                     10,
                     103,
                     {{{22, 1, 102, 103, 200}, {21, 1, 101, 102, 100}}},
                     {"C:101", "N2:101>102", "N3:102>103"}}));

TEST_F(StatusHistory, BeforeFirstRowsStartWhenTheLeadWasCreated)
{
    Pipeline(10, {101, 102, 103});
    // 1700000000 is 2023-11-14 22:13:20 UTC, and no shift is set here, so this is the Start
    // expected in all three rows.
    Lead(1, 10, 103, 1700000000);
    LoadNotes({});
    // The two added rows are marked Skipped, while the creation row, 103, is not. Its
    // BeforeFirstNeeded is 0 once the rows have been added.
    EXPECT_EQ(Rows("select StatusID, Start, created_at, Skipped, BeforeFirstNeeded from StatusChanges "
                   "where element_id = 1 order by StatusID"),
              QStringList({"101|2023-11-14 22:13:20|NULL|1|NULL", "102|2023-11-14 22:13:20|NULL|1|NULL",
                           "103|2023-11-14 22:13:20|NULL|NULL|0"}));
    // Computed only once: the creation row is no longer marked.
    const QStringList before = Dump();
    LoadNotes({});
    EXPECT_EQ(Dump(), before);
}

TEST_F(StatusHistory, NoteWithoutItsLead)
{
    Pipeline(10, {101, 102, 103});
    LoadNotes({{{11, 99, 101, 103, 2000}}});
    // Lead 99 is not in Leads, so there is no creation row and the note itself counts as change 1.
    // The passed-over status 102 is still added, as that needs only the pipeline.
    EXPECT_EQ(History(99), QStringList({"N1:101>103", "S:102<101"}));
}

TEST_F(StatusHistory, TheSameNotesGiveTheSameTable)
{
    // Lead 1 passes over 102 and lead 2 passes over 102 and 103, which makes the three skipped
    // rows counted below.
    const std::vector<TNote> notes{{21, 1, 101, 103, 100}, {22, 1, 103, 104, 200}, {23, 2, 101, 104, 300}};
    Pipeline(10, {101, 102, 103, 104});
    Lead(1, 10, 104);
    Lead(2, 10, 104);
    LoadNotes({notes});
    const QStringList inOrder = Dump();
    // Skipped rows get negative ids, none of which is a note's or a lead's.
    EXPECT_EQ(Row("select count(*), count(distinct id), min(id) < 0 from StatusChanges where Skipped"), "3|3|1");

    // Fetched again in a later load: nothing piles up.
    LoadNotes({notes});
    EXPECT_EQ(Dump(), inOrder);

    Db.Exec("DELETE FROM StatusChanges");
    // The notes arrive in reverse, one per page. The dumps can only match if the ids of computed
    // rows come from the data and not from the order of arrival.
    LoadNotes({{notes[2]}, {notes[1]}, {notes[0]}});
    EXPECT_EQ(Dump(), inOrder);
}

TEST_F(StatusHistory, LateNoteMarksItsLead)
{
    Pipeline(10, {101, 102, 103});
    Lead(1, 10, 103);
    // Three hours east: the cache holds shifted times, the records the portal's.
    auto first = LoadNotes({{{21, 1, 102, 103, 300}}}, 10800);
    // Date is the portal's 300, although the row stores 300 + 10800 = 11100 seconds, shown below
    // as 03:05:00.
    EXPECT_EQ(first->OpenStatus(1)->Date, 300);
    EXPECT_FALSE(first->OpenStatus(1)->BugChangeCount);
    // A note later than the known ones takes the next number, 3, and leaves the lead unmarked.
    auto later = LoadNotes({{{22, 1, 101, 102, 400}}}, 10800);
    EXPECT_FALSE(later->OpenStatus(1)->BugChangeCount);
    EXPECT_EQ(later->OpenStatus(1)->StatusChangeCount, 3);
    // Time 200 lies before the notes already counted, so those move up by one and the lead is
    // marked.
    auto earlier = LoadNotes({{{20, 1, 101, 102, 200}}}, 10800);
    EXPECT_TRUE(earlier->OpenStatus(1)->BugChangeCount);
    // Row 1 is the creation row and carries the lead's own id. Its time of 1000 seconds shows
    // unshifted as 00:16:40, because the shift is set only on the status changes table.
    EXPECT_EQ(Rows("select id, StatusChangeCount, Start from StatusChanges where element_id = 1 and Skipped is null "
                   "order by StatusChangeCount"),
              QStringList({"1|1|1970-01-01 00:16:40", "20|2|1970-01-01 03:03:20", "21|3|1970-01-01 03:05:00",
                           "22|4|1970-01-01 03:06:40"}));
}

TEST_F(StatusHistory, ComputedRowsInStatementsOfAboutTenThousand)
{
    // One statement holds up to 10001 computed rows, so row 10002 starts a second statement. With
    // nothing skipped, no such statement is sent at all.
    struct
    {
        int Skipped;
        QList<int> RowsPerStatement;
    } cases[] = {{0, {}}, {10001, {10001}}, {10002, {10001, 1}}};
    for (const auto &c : cases) {
        // Statuses of the round before would otherwise still belong to pipeline 10 and distort the
        // count. LoadNotes creates the dropped table again.
        Db.Exec("DELETE FROM Statuses; DROP TABLE IF EXISTS StatusChanges; DELETE FROM Leads");
        std::vector<qint64> statuses;
        // The two extra statuses are the start and the end of the move, which leaves exactly
        // c.Skipped between them.
        for (int i = 0; i < c.Skipped + 2; ++i)
            statuses.push_back(100000 + i);
        Pipeline(10, statuses);
        Lead(1, 10, statuses.back());
        // Created after the pipeline and the lead are loaded, so it sees only the statements sent
        // by LoadNotes.
        TStatementLog log(Db);
        LoadNotes({{{11, 1, statuses.front(), statuses.back(), 2000}}});
        QList<int> sizes;
        // Each computed row ends in ", null)", so counting that text gives the rows in a
        // statement. Both this text and the prefix must follow the wording of the insert exactly.
        for (const QString &sql : log.StartingWith("Insert OR REPLACE into StatusChanges (ID,"))
            sizes << int(sql.count(", null)"));
        EXPECT_EQ(sizes, c.RowsPerStatement) << c.Skipped;
        EXPECT_EQ(Row("select count(*) from StatusChanges where Skipped"), QString::number(c.Skipped));
    }
}

TEST(StatusChangeIds, DistinctNegativeAndBounded)
{
    QSet<qint64> ids;
    // The largest source and the largest k accepted are 2^43 - 1 and 2^19 - 1 = 524287. With the
    // two values of the flag that makes 2^63 combinations, as many as there are negative 64-bit
    // numbers, so neither range can grow without narrowing the other.
    for (const qint64 source : {qint64(0), qint64(1), qint64(2), qint64(3000000000), (qint64(1) << 43) - 1})
        for (const int k : {0, 1, 524287})
            for (const bool beforeFirst : {false, true}) {
                const qint64 id = TAmoStatusChanges::VirtualRowId(source, k, beforeFirst);
                EXPECT_LT(id, 0);
                ids.insert(id);
            }
    // A set drops duplicates, so it holds 30 ids only if no two inputs share one.
    EXPECT_EQ(ids.size(), 5 * 3 * 2);
    // One step beyond either limit, or a negative source, must throw, because a wrapped id could
    // replace another row.
    EXPECT_THROW(TAmoStatusChanges::VirtualRowId(qint64(1) << 43, 0, false), ECrmTableError);
    EXPECT_THROW(TAmoStatusChanges::VirtualRowId(1, 524288, false), ECrmTableError);
    EXPECT_THROW(TAmoStatusChanges::VirtualRowId(-1, 0, false), ECrmTableError);
}

} // namespace
