// Writes N rows of a 12-column deal model through the array writer into a new
// database file, prints the time and the rate, and exports the table as CSV for
// the sqlite3 shell's .import (bench/store-array-write.sh compares the two).
//
//   bench_store_write <database> <csv> [rows]

#include "zkDB.Helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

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

// One page of a portal's answer, as the JSON reader would give it.
std::vector<std::unique_ptr<TJsonObject>> MakeRows(int count)
{
    const QString names[] = {"ID",          "TITLE",       "STAGE_ID",       "OPPORTUNITY",
                             "CURRENCY_ID", "DATE_CREATE", "DATE_MODIFY",    "ASSIGNED_BY_ID",
                             "CLOSED",      "PROBABILITY", "COMMENTS",       "SOURCE_ID"};
    const QString stages[] = {"NEW", "PREPARATION", "EXECUTING", "WON", "LOSE"};
    std::vector<std::unique_ptr<TJsonObject>> rows;
    rows.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        auto row = std::make_unique<TJsonObject>();
        row->Add(names[0], std::make_unique<TJsonNumber>(qint64(i) + 1));
        row->Add(names[1], std::make_unique<TJsonString>(QStringLiteral("Deal %1 for customer %2").arg(i).arg(i % 977)));
        row->Add(names[2], std::make_unique<TJsonString>(stages[i % 5]));
        row->Add(names[3], TJsonNumber::FromText(QStringLiteral("%1.%2").arg(i % 100000).arg(i % 100, 2, 10, QLatin1Char('0'))));
        row->Add(names[4], std::make_unique<TJsonString>(i % 3 ? QStringLiteral("RUB") : QStringLiteral("USD")));
        row->Add(names[5], std::make_unique<TJsonString>(QStringLiteral("2024-%1-%2T%3:15:00+03:00")
                                                             .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
                                                             .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                                                             .arg(i % 24, 2, 10, QLatin1Char('0'))));
        row->Add(names[6], std::make_unique<TJsonNumber>(qint64(1700000000) + i * 37));
        row->Add(names[7], std::make_unique<TJsonNumber>(qint64(i % 50 + 1)));
        row->Add(names[8], std::make_unique<TJsonString>(i % 4 ? QStringLiteral("N") : QStringLiteral("Y")));
        row->Add(names[9], std::make_unique<TJsonNumber>(qint64(i % 101)));
        row->Add(names[10], std::make_unique<TJsonString>(QStringLiteral("Called back on day %1, waits for the offer").arg(i % 365)));
        row->Add(names[11], std::make_unique<TJsonString>(i % 2 ? QStringLiteral("WEB") : QStringLiteral("CALL")));
        rows.push_back(std::move(row));
    }
    return rows;
}

QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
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
    const int count = argc > 3 ? std::atoi(argv[3]) : 1000000;
    try {
        QFile::remove(dbPath);
        auto db = TConnectionHelper::CreateDatabase(dbPath);
        TConnectionHelper::CreateTableFromClass(*db, &TBenchDeal::StaticModelInfo(), QStringLiteral("Deals"), true);
        const ISQLiteFDefs defs = TSQLite::DoParseDefsFromRttiType(&TBenchDeal::StaticModelInfo());

        const auto rows = MakeRows(count);
        TJsonList list;
        list.reserve(rows.size());
        for (const auto &row : rows)
            list.push_back(row.get());
        TSQLiteLoadContext context;
        context.SetTimeZoneOffset(3);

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
