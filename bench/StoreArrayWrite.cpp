// Writes N rows of a 12-column deal model through the array writer into a new
// database file, prints the time and the rate, and exports the table as CSV for
// the sqlite3 shell's .import (bench/store-array-write.sh compares the two).
//
//   bench_store_write <database> <csv> [rows]

#include "Store/zkDB.Helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// Only the property list of this model is used here: it gives the table's columns and the field
// defs. The rows themselves stay JSON objects, and no TBenchDeal is created.
class TBenchDeal : public TTableModelBase
{
    ZK_MODEL()
public:
    qint64 ID = 0;
    QString TITLE;
    QString STAGE_ID;
    double OPPORTUNITY = 0;
    QChar CURRENCY_ID;
    TDateTime DATE_CREATE = 0;
    TDateTime DATE_MODIFY = 0;
    int ASSIGNED_BY_ID = 0;
    bool CLOSED = false;
    int PROBABILITY = 0;
    QString COMMENTS;
    QChar SOURCE_ID;
};

// The property names equal the keys that MakePages writes into each row, so change both together.
// ID is the key of the table; the rows number it from 1, without repeats.
ZK_MODEL_DEFINE_CLASS(TBenchDeal, ModelProperty("ID", &TBenchDeal::ID).PRIMARY_KEY().UNIQUE(),
                      ModelProperty("TITLE", &TBenchDeal::TITLE), ModelProperty("STAGE_ID", &TBenchDeal::STAGE_ID),
                      ModelProperty("OPPORTUNITY", &TBenchDeal::OPPORTUNITY),
                      ModelProperty("CURRENCY_ID", &TBenchDeal::CURRENCY_ID),
                      ModelProperty("DATE_CREATE", &TBenchDeal::DATE_CREATE, TModelKind::mkDateTime),
                      ModelProperty("DATE_MODIFY", &TBenchDeal::DATE_MODIFY, TModelKind::mkDateTime),
                      ModelProperty("ASSIGNED_BY_ID", &TBenchDeal::ASSIGNED_BY_ID),
                      ModelProperty("CLOSED", &TBenchDeal::CLOSED),
                      ModelProperty("PROBABILITY", &TBenchDeal::PROBABILITY),
                      ModelProperty("COMMENTS", &TBenchDeal::COMMENTS),
                      ModelProperty("SOURCE_ID", &TBenchDeal::SOURCE_ID))

// Portal pages of 10,000 deals each, parsed by the JSON reader as a connector's are.
std::vector<std::unique_ptr<TJsonValue>> MakePages(int count)
{
    const char *stages[] = {"NEW", "PREPARATION", "EXECUTING", "WON", "LOSE"};
    std::vector<std::unique_ptr<TJsonValue>> pages;
    constexpr int PageSize = 10000;
    // A count of 25000 gives pages of 10000, 10000 and 5000 rows; a count of zero gives no pages.
    for (int first = 0; first < count; first += PageSize) {
        QByteArray text = "[";
        // Has to hold a whole row: snprintf cuts a longer text, which would leave the page's JSON
        // broken.
        char row[512];
        for (int i = first; i < std::min(count, first + PageSize); ++i) {
            // All values follow from i, so two runs write the same data. For i = 7: ID 8, stage
            // EXECUTING (7 % 5 = 2), 7.07 RUB, created 2024-08-08T07:15, modified 1700000259,
            // CLOSED "N", source WEB. The two dates come in different forms, ISO text with a zone
            // and Unix seconds. The day stays within 1 to 28, which every month has.
            std::snprintf(row, sizeof row,
                          "%s{\"ID\":%d,\"TITLE\":\"Deal %d for customer %d\",\"STAGE_ID\":\"%s\","
                          "\"OPPORTUNITY\":%d.%02d,\"CURRENCY_ID\":\"%s\","
                          "\"DATE_CREATE\":\"2024-%02d-%02dT%02d:15:00+03:00\",\"DATE_MODIFY\":%lld,"
                          "\"ASSIGNED_BY_ID\":%d,\"CLOSED\":\"%s\",\"PROBABILITY\":%d,"
                          "\"COMMENTS\":\"Called back on day %d, waits for the offer\",\"SOURCE_ID\":\"%s\"}",
                          i == first ? "" : ",", i + 1, i, i % 977, stages[i % 5], i % 100000, i % 100,
                          i % 3 ? "RUB" : "USD", i % 12 + 1, i % 28 + 1, i % 24, 1700000000LL + i * 37LL, i % 50 + 1,
                          i % 4 ? "N" : "Y", i % 101, i % 365, i % 2 ? "WEB" : "CALL");
            text += row;
        }
        text += "]";
        pages.push_back(ParseJson(text));
    }
    return pages;
}

// Quotes a field only if it holds a comma, a quote or a line break; a"b becomes "a""b". The comma
// in COMMENTS means that each generated comment is quoted.
QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The table as the shell's .import takes it: a header line, then the stored texts.
void ExportCsv(TSqliteConnection &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(QStringLiteral("Cannot write %1").arg(path));
    QTextStream out(&file);
    // The order by ID makes exports of equal tables comparable line by line.
    TSqliteStatement select(db, QStringLiteral("SELECT * FROM Deals ORDER BY ID"));
    QStringList header;
    for (int i = 0; i < select.ColumnCount(); ++i)
        header << select.ColumnName(i);
    out << header.join(QLatin1Char(',')) << '\n';
    while (select.Step()) {
        QStringList fields;
        for (int i = 0; i < select.ColumnCount(); ++i)
            fields << CsvField(select.ColumnText(i));
        out << fields.join(QLatin1Char(',')) << '\n';
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <database> <csv> [rows]\n", argv[0]);
        return 2;
    }
    const QString dbPath = QString::fromLocal8Bit(argv[1]);
    const QString csvPath = QString::fromLocal8Bit(argv[2]);
    // atoi turns text that is no number into 0, which writes an empty table.
    const int count = argc > 3 ? std::atoi(argv[3]) : 1000000;
    try {
        // A file left by an earlier run would bring its own Deals table. The result is ignored, as
        // there may be no file.
        QFile::remove(dbPath);
        auto db = TConnectionHelper::CreateDatabase(dbPath);
        TConnectionHelper::CreateTableFromClass(*db, &TBenchDeal::StaticModelInfo(), QStringLiteral("Deals"), true);
        const ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(&TBenchDeal::StaticModelInfo());

        const auto pages = MakePages(count);
        TJsonList list;
        list.reserve(std::size_t(count));
        // The list refers to row objects that the pages own, so pages has to live until InsertList
        // is done.
        for (const auto &page : pages)
            for (const auto &row : *page->As<TJsonArray>())
                list.push_back(row->As<TJsonObject>());
        TSQLiteLoadContext context;
        // Matches the +03:00 written into DATE_CREATE.
        context.SetTimeZoneOffset(3);

        // Started after the parsing and the table's creation, so that only InsertList is timed;
        // the export below is left out as well.
        QElapsedTimer timer;
        timer.start();
        TSQLite::InsertList(*db, QStringLiteral("Deals"), defs, list, context);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        std::printf("array write: %d rows in %.3f s, %.0f rows/s\n", count, seconds, count / seconds);
        std::printf("schema: %s\n", qPrintable(TSQLite::CreateTableFromFDefs(QStringLiteral("Deals"), defs)));
        ExportCsv(*db, csvPath);
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
