// Loads a generated amoCRM portal into a new cache file through the CRM table model:
// the account's custom fields, three pipelines, LEADS leads with 20 custom fields each
// (pages of 500, as the portal sends them) and NOTES status-change notes, whose
// history the status-change table computes. Prints, per table, the rows written, the
// time spent writing them and the time spent parsing their pages; then how much of
// the writing SQLite spent running statements and committing the page transactions.
//
//   bench_crm_load <database> [leads] [notes]

#include "Foundation/Vocabulary/zkConstants.h"
#include "Store/zkAmoCacheTables.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// Time SQLite spends in statements, and in COMMIT (the per-page transactions' syncs).
double SqlSeconds = 0;
// Seconds, counted a second time here: a commit's duration goes into SqlSeconds as well, so this
// is a part of that sum and the two must not be added.
double CommitSeconds = 0;

// SQLite calls this as each statement finishes, with the prepared statement and a pointer to its
// run time. The trace is registered in main with a null context, so the sums are kept in the two
// globals above.
int Profile(unsigned, void *, void *statement, void *nanoseconds)
{
    const double seconds = double(*static_cast<sqlite3_int64 *>(nanoseconds)) / 1e9;
    SqlSeconds += seconds;
    // The match is on the exact text: a commit written in lower case or with a semicolon would
    // count as an ordinary statement. sqlite3_sql can return null, hence the test before the
    // comparison.
    if (const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement)); sql && std::strcmp(sql, "COMMIT") == 0)
        CommitSeconds += seconds;
    return 0;
}

// The load loops in main step by this, and the last page takes what is left.
constexpr int PageSize = 500;
constexpr int FieldCount = 20;
constexpr int Pipelines = 3;
constexpr int StatusesPerPipeline = 8;
// Base of the generated times: lead i is created at Start + i * 60, and NotesPage repeats that
// formula to date its notes after the lead.
constexpr qint64 Start = 1690000000;

// Pipelines, leads and notes take their pipeline ids from here, so the references between the
// generated pages agree.
qint64 PipelineId(int p)
{
    return 7000 + p;
}

// Pipelines are 100 ids apart, so statuses stay distinct while a pipeline has at most 100 of them:
// pipeline 2, status 3 gives 800203. The closing statuses 142 and 143 lie outside this range.
qint64 StatusId(int p, int s)
{
    return 800000 + p * 100 + s;
}

// Field types in turn: numbers, flags, multiple choices, dates and texts.
int FieldType(int f)
{
    // One entry per field: the index is taken modulo FieldCount, so raising FieldCount without
    // extending this list would read past its end.
    static const int types[] = {2, 2, 2, 2, 2, 3, 3, 3, 5, 5, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1};
    return types[f % FieldCount];
}

// Describes the custom fields as an object keyed by id. The ids 1000 + f and the names must match
// those LeadsPage writes, and the type decides the shape of the values there.
QByteArray Account()
{
    QByteArray fields;
    // One arg fills each occurrence of its marker, so the repeated %2 and %3 take a single
    // argument apiece.
    for (int f = 0; f < FieldCount; ++f)
        fields += QStringLiteral("%1\"%2\": {\"id\": %2, \"name\": \"Field %3\", \"field_type\": %4, \"sort\": %3, "
                                 "\"code\": \"\", \"is_multiple\": %5}")
                      .arg(f ? ", " : "")
                      .arg(1000 + f)
                      .arg(f)
                      .arg(FieldType(f))
                      .arg(FieldType(f) == 5 ? "true" : "false")
                      .toUtf8();
    return "{\"_embedded\": {\"custom_fields\": {\"leads\": {" + fields + "}}}}";
}

QByteArray PipelinesPage()
{
    QByteArray items;
    for (int p = 0; p < Pipelines; ++p) {
        QByteArray statuses;
        // The trailing comma after each status is valid only because the two closing statuses are
        // appended after the loop.
        for (int s = 0; s < StatusesPerPipeline; ++s)
            statuses += QStringLiteral("\"%1\": {\"id\": %1, \"name\": \"Stage %2\", \"sort\": %3, \"color\": "
                                       "\"#99ccff\"}, ")
                            .arg(StatusId(p, s))
                            .arg(s)
                            .arg((s + 1) * 10)
                            .toUtf8();
        // These two have the same ids in each pipeline, and sort values far above the 10 to 80 of
        // the generated stages, so they come last.
        statuses += "\"142\": {\"id\": 142, \"name\": \"Won\", \"sort\": 10000}, "
                    "\"143\": {\"id\": 143, \"name\": \"Lost\", \"sort\": 11000}";
        items += QStringLiteral("%1\"%2\": {\"id\": %2, \"name\": \"Pipeline %3\", \"sort\": %3, \"is_main\": %4, "
                                "\"statuses\": {")
                     .arg(p ? ", " : "")
                     .arg(PipelineId(p))
                     .arg(p)
                     .arg(p ? "false" : "true")
                     .toUtf8() +
            statuses + "}}";
    }
    return "{\"_embedded\": {\"items\": {" + items + "}}}";
}

// The value as bare text; LeadsPage puts the JSON quotes round it, so it must hold no quote or
// backslash. It depends on the field and lead alone, which makes runs with the same arguments load
// the same data.
QByteArray FieldValue(int f, int lead)
{
    switch (FieldType(f)) {
    case 2:
        return QByteArray::number((lead * 37 + f) % 100000) + ".5";
    case 3:
        return (lead + f) % 2 ? "1" : "0";
    case 6:
        // The month comes from the lead and the day from the field: lead 14, field 10 gives
        // 2024-03-11. The date fields are 10 and 11, so the day is 11 or 12 and exists in any
        // month; moving them to high indexes could produce impossible dates.
        return QStringLiteral("2024-%1-%2 00:00:00")
            .arg(lead % 12 + 1, 2, 10, QChar('0'))
            .arg(f + 1, 2, 10, QChar('0'))
            .toUtf8();
    // Serves both the texts and the multiple choices; lead 1000 in field 8 gives "Value 3 of field
    // 8".
    default:
        return "Value " + QByteArray::number(lead % 997) + " of field " + QByteArray::number(f);
    }
}

// Leads are numbered from zero here but their ids from one, which NotesPage follows in element_id.
// Lead 7 has id 8, pipeline 7001 and status 800107.
QByteArray LeadsPage(int first, int count)
{
    QByteArray items;
    for (int i = first; i < first + count; ++i) {
        const int p = i % Pipelines;
        QByteArray fields;
        for (int f = 0; f < FieldCount; ++f) {
            QByteArray values = "{\"value\": \"" + FieldValue(f, i) + "\"}";
            // A multiple choice carries two values, so the table also has to store a field with
            // more than one.
            if (FieldType(f) == 5)
                values += ", {\"value\": \"Second " + QByteArray::number(f) + "\"}";
            fields += (f ? ", " : "") + QByteArray("{\"id\": ") + QByteArray::number(1000 + f) +
                ", \"name\": \"Field " + QByteArray::number(f) + "\", \"values\": [" + values + "]}";
        }
        // The second contact is drawn from 30001 to 60000 and the main one from 1 to 30000, so a
        // lead's two contacts never coincide. The custom fields are appended after the template
        // instead of passed as an argument, so their text is not searched for markers.
        items += QStringLiteral("%1{\"id\": %2, \"name\": \"Lead %2 for customer %3\", \"responsible_user_id\": %4, "
                                "\"created_by\": %4, \"created_at\": %5, \"updated_at\": %6, \"pipeline_id\": %7, "
                                "\"status_id\": %8, \"updated_by\": %4, \"is_deleted\": false, \"group_id\": 0, "
                                "\"main_contact\": {\"id\": %9}, \"company\": {\"id\": %10}, \"closed_at\": 0, "
                                "\"tags\": [{\"id\": 1, \"name\": \"web\"}, {\"id\": 2, \"name\": \"tag %11\"}], "
                                "\"contacts\": {\"id\": [%9, %12]}, \"sale\": %13.50, \"loss_reason_id\": 0, "
                                "\"custom_fields\": [")
                     .arg(i == first ? "" : ", ")
                     .arg(i + 1)
                     .arg(i % 5000)
                     .arg(i % 40 + 1)
                     .arg(Start + i * 60)
                     .arg(Start + i * 60 + 3600)
                     .arg(PipelineId(p))
                     .arg(StatusId(p, i % StatusesPerPipeline))
                     .arg(i % 30000 + 1)
                     .arg(i % 8000 + 1)
                     .arg(i % 50)
                     .arg(i % 30000 + 30001)
                     .arg(i % 100000)
                     .toUtf8() +
            fields + "]}";
    }
    return "{\"_embedded\": {\"items\": [" + items + "]}}";
}

// Note n moves lead n % leads one or two statuses on, inside its pipeline.
QByteArray NotesPage(int first, int count, int leads)
{
    QByteArray items;
    for (int n = first; n < first + count; ++n) {
        // Notes go round the leads, one each per round, so leads must be above zero. With 100000
        // leads, note 200001 belongs to lead 1 in round 2 and moves it from status 4 to status 6.
        const int lead = n % leads;
        const int p = lead % Pipelines;
        const int step = n / leads;
        const int from = std::min(step * 2, StatusesPerPipeline - 1);
        // An odd note moves two statuses, ending where the next round starts; an even one moves a
        // single status, leaving a gap before the next old status. Both ends stop at the last
        // stage, so from round 4 on the old and new status are equal.
        const int to = std::min(from + 1 + n % 2, StatusesPerPipeline - 1);
        // The creation time is the lead's own plus one day per round, so a lead's notes follow its
        // creation and each other in time.
        items +=
            QStringLiteral("%1{\"id\": %2, \"element_id\": %3, \"element_type\": 2, \"note_type\": 3, "
                           "\"created_at\": %4, \"updated_at\": %4, \"responsible_user_id\": %5, \"created_by\": %5, "
                           "\"params\": {\"STATUS_OLD\": %6, \"STATUS_NEW\": %7, \"PIPELINE_ID_OLD\": %8, "
                           "\"PIPELINE_ID_NEW\": %8}}")
                .arg(n == first ? "" : ", ")
                .arg(100000000 + n)
                .arg(lead + 1)
                .arg(Start + lead * 60 + 86400 * (step + 1))
                .arg(lead % 40 + 1)
                .arg(StatusId(p, from))
                .arg(StatusId(p, to))
                .arg(PipelineId(p))
                .toUtf8();
    }
    return "{\"_embedded\": {\"items\": [" + items + "]}}";
}

// Seconds, summed over the pages loaded with the same object.
struct TTimes
{
    double Parse = 0;
    double Write = 0;
};

// Parses one page and writes it; generating its text is not counted.
void LoadPage(TTableBase &table, const QByteArray &text, TTimes &times)
{
    QElapsedTimer timer;
    timer.start();
    const auto page = ParseJson(text);
    times.Parse += timer.nsecsElapsed() / 1e9;
    timer.restart();
    // The path comes from the table, so the generated page must nest its data where that table
    // looks. Finding the value is counted as writing, not parsing.
    table.JSONValueToSQL(page->FindValue(table.JSONPath()));
    times.Write += timer.nsecsElapsed() / 1e9;
}

// Returns the first column of the first row, or 0 when the query yields none.
qint64 Count(TSqliteConnection &db, const char *sql)
{
    TSqliteStatement query(db, QString::fromUtf8(sql));
    return query.Step() ? query.ColumnInt64(0) : 0;
}

// The rate is rows over writing time alone; parsing is shown beside it and does not lower it.
void Report(const char *what, qint64 rows, const TTimes &times)
{
    std::printf("%-16s %9lld rows  write %7.3f s  %9.0f rows/s  (parse %.3f s)\n", what, static_cast<long long>(rows),
                times.Write, rows / times.Write, times.Parse);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database> [leads] [notes]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    // atoi turns text that is not a number into 0.
    const int leads = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int notes = argc > 3 ? std::atoi(argv[3]) : 300000;
    try {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        // Whatever file is at this path is deleted, so the counts below see only the rows of this
        // run.
        QFile::remove(path);
        TSqliteConnection db(path);
        sqlite3_trace_v2(db.Handle(), SQLITE_TRACE_PROFILE, &Profile, nullptr);
        // The connection is set before CreateTable, which needs a database to work on; the table
        // is then handed back to the caller.
        auto create = [&](auto table) {
            table->SetConnection(&db);
            table->CreateTable();
            return table;
        };
        // Times of the two small description pages, kept apart and left out of the reports and the
        // total.
        TTimes setup;
        auto fields = create(NewTable<TamoCustomFields>());
        LoadPage(*fields, Account(), setup);
        auto pipelines = create(NewTable<TamoPipelines>());
        LoadPage(*pipelines, PipelinesPage(), setup);

        TTimes leadTimes;
        auto leadsTable = create(NewTable<TamoLeads>());
        // 1200 leads come as pages of 500, 500 and 200.
        for (int first = 0; first < leads; first += PageSize)
            LoadPage(*leadsTable, LeadsPage(first, std::min(PageSize, leads - first)), leadTimes);
        leadsTable->AfterLoad();
        // A lead's custom fields and contacts have tables of their own, so the rate is over the
        // rows of all three, not over leads.
        const qint64 leadRows = Count(db,
                                      "select (select count(*) from Leads) + (select count(*) from LeadUserFields) "
                                      "+ (select count(*) from LeadContacts)");

        TTimes noteTimes;
        auto changes = create(NewTable<TAmoStatusChanges>());
        for (int first = 0; first < notes; first += PageSize)
            LoadPage(*changes, NotesPage(first, std::min(PageSize, notes - first), leads), noteTimes);
        // AfterLoad runs once, after the last page, and its time is added to the writing of the
        // status changes.
        QElapsedTimer after;
        after.start();
        changes->AfterLoad();
        noteTimes.Write += after.nsecsElapsed() / 1e9;
        const qint64 changeRows = Count(db, "select count(*) from StatusChanges");

        std::printf("%d leads with %d custom fields, %d status-change notes, pages of %d\n", leads, FieldCount, notes,
                    PageSize);
        std::printf("  Leads %lld, LeadUserFields %lld, LeadContacts %lld\n",
                    static_cast<long long>(Count(db, "select count(*) from Leads")),
                    static_cast<long long>(Count(db, "select count(*) from LeadUserFields")),
                    static_cast<long long>(Count(db, "select count(*) from LeadContacts")));
        // The table holds rows beyond the notes themselves, so its total is split by kind. Rows
        // before the first are counted separately and kept out of the skipped ones.
        std::printf("  StatusChanges %lld: notes %lld, creation %lld, skipped %lld, before the first %lld\n",
                    static_cast<long long>(changeRows),
                    static_cast<long long>(Count(db,
                                                 "select count(*) from StatusChanges where StatusChangeCount > 1 "
                                                 "and Skipped is null")),
                    static_cast<long long>(Count(db, "select count(*) from StatusChanges where LeadCreation")),
                    static_cast<long long>(Count(db,
                                                 "select count(*) from StatusChanges where Skipped and "
                                                 "BeforeFirst is null")),
                    static_cast<long long>(Count(db, "select count(*) from StatusChanges where BeforeFirst")));
        Report("leads", leadRows, leadTimes);
        Report("status changes", changeRows, noteTimes);
        // The initialisers are positional: parsing first, then writing, as TTimes declares them.
        TTimes total{leadTimes.Parse + noteTimes.Parse, leadTimes.Write + noteTimes.Write};
        Report("total", leadRows + changeRows, total);
        std::printf("load time (parse and write) %.3f s\n", total.Parse + total.Write);
        std::printf("of the writing: SQLite statements %.3f s, of which COMMIT %.3f s\n", SqlSeconds, CommitSeconds);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.Message().toUtf8().constData());
        return 1;
    }
    return 0;
}
