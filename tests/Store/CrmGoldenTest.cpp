// Golden caches: each folder of tests/fixtures/amocrm/cases holds the JSON pages of one
// portal (pages/<order>-<table>.json, whole replies as the portal sends them) and the
// rows every table must hold after loading them (expected/<table>.rows). A new case
// is a new folder. Run with ZK_UPDATE_GOLDEN=1 to write the expected files of a new
// case, then check every row by hand.

#include "CrmTestUtil.h"

#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>

namespace {

QString CasesDir()
{
    return FixturePath("amocrm/cases");
}

QStringList CaseNames()
{
    return QDir(CasesDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A value as the expected files write it: NULL, an integer, a real with its point,
// a text in single quotes (line breaks escaped).
QString DumpValue(const TSqliteStatement &AQuery, int AColumn)
{
    switch (AQuery.ColumnType(AColumn)) {
    case TSqliteType::stNull:
        return QStringLiteral("NULL");
    case TSqliteType::stInteger:
        return QString::number(AQuery.ColumnInt64(AColumn));
    case TSqliteType::stFloat: {
        QString text = QString::number(AQuery.ColumnDouble(AColumn), 'g', 17);
        if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
            text += ".0";
        return text;
    }
    case TSqliteType::stText:
    case TSqliteType::stBlob:
        break;
    }
    QString text = AQuery.ColumnText(AColumn);
    text.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r").replace('\'', "''");
    return "'" + text + "'";
}

// The header line and every row, sorted by all columns.
QString DumpTable(TSqliteConnection &db, const QString &ATable)
{
    TSqliteStatement probe(db, "select * from " + ATable + " limit 0");
    QStringList header;
    QStringList order;
    for (int i = 0; i < probe.ColumnCount(); ++i) {
        header << probe.ColumnName(i);
        order << QString::number(i + 1);
    }
    TSqliteStatement query(db, "select * from " + ATable + " order by " + order.join(", "));
    QStringList lines{header.join('|')};
    while (query.Step()) {
        QStringList values;
        for (int i = 0; i < query.ColumnCount(); ++i)
            values << DumpValue(query, i);
        lines << values.join('|');
    }
    return lines.join('\n') + '\n';
}

// The tables and indexes of the cache as SQLite keeps their texts.
QString DumpSchema(TSqliteConnection &db)
{
    TSqliteStatement query(db,
                           "select type, name, sql from sqlite_master where sql is not null order by type desc, name");
    QStringList lines;
    while (query.Step())
        lines << query.ColumnText(0) + " " + query.ColumnText(1) + "\n" + query.ColumnText(2) + "\n";
    return lines.join('\n');
}

class CrmGolden : public ::testing::TestWithParam<QString>
{};

TEST_P(CrmGolden, Cache)
{
    const QString dir = CasesDir() + "/" + GetParam();
    const bool update = qEnvironmentVariableIntValue("ZK_UPDATE_GOLDEN") == 1;
    GlobalStrings = TGlobalStrings::EnglishDefaults();

    qint64 shift = 0;
    ProductsCatalogId().clear();
    if (const auto settings = TryParseJson(ReadTestFile(dir + "/case.json"))) {
        if (const TJsonValue *value = settings->FindValue("PortalTimeShiftSeconds"))
            shift = value->As<TJsonNumber>()->AsInt64();
        if (const TJsonValue *catalog = settings->FindValue("ProductsCatalogId"))
            ProductsCatalogId() = catalog->ValueText();
    }

    // The pages of each table, in file-name order.
    std::map<QString, QStringList> pages;
    for (const QString &file : QDir(dir + "/pages").entryList({"*.json"}, QDir::Files, QDir::Name)) {
        const QString table = file.section('-', 1).section('.', 0, 0);
        pages[table] << dir + "/pages/" + file;
    }

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    TSqliteConnection db(temp.filePath("cache.sdb"));
    auto loadPages = [&](TTableBase &ATable) {
        for (const QString &file : pages[ATable.Name()]) {
            const auto page = ParseJson(ReadTestFile(file));
            ATable.JSONValueToSQL(page->FindValue(ATable.JSONPath()));
        }
        ATable.AfterLoad();
        pages.erase(ATable.Name());
    };

    // As the connector does: custom fields at once, then every table registered, then
    // the tables loaded in order.
    TSQLtoTables set;
    set.SetPortalTimeShiftSeconds(shift);
    for (const TTableClass create : AmoTableLoadOrder()) {
        auto table = create();
        table->SetConnection(&db);
        table->SetPortalTimeShiftSeconds(shift);
        table->CreateTable();
        if (table->ClassName() == "TamoCustomFields")
            loadPages(*table);
        else
            set.Register(std::move(table));
    }
    for (const auto &table : set.RegisteredTables())
        if (!table->IsConstantTable())
            loadPages(*table);
    for (const auto &[table, files] : pages)
        ADD_FAILURE() << "pages for no table: " << table.toStdString();
    ProductsCatalogId().clear();

    QStringList tables;
    TConnectionHelper::GetTableNames(db, tables);
    const QString expectedDir = dir + "/expected";
    QDir().mkpath(expectedDir);
    QSet<QString> compared;
    for (const QString &table : tables) {
        const QString file = expectedDir + "/" + table + ".rows";
        const QString actual = DumpTable(db, table);
        const bool hasRows = actual.count('\n') > 1;
        const bool constant = table == "Note_Types" || table == "ElementTypes" || table == "Call_Status";
        if (update && (hasRows && !constant) && !QFile::exists(file))
            WriteTestFile(file, actual.toUtf8());
        if (!QFile::exists(file)) {
            EXPECT_TRUE(!hasRows || constant) << table.toStdString() << " has rows but no expected file";
            continue;
        }
        if (update)
            WriteTestFile(file, actual.toUtf8());
        EXPECT_EQ(actual, QString::fromUtf8(ReadTestFile(file))) << table.toStdString();
        compared.insert(table + ".rows");
    }
    const QString schemaFile = expectedDir + "/schema.sql";
    if (QFile::exists(schemaFile)) {
        if (update)
            WriteTestFile(schemaFile, DumpSchema(db).toUtf8());
        EXPECT_EQ(DumpSchema(db), QString::fromUtf8(ReadTestFile(schemaFile)));
    }
    for (const QString &file : QDir(expectedDir).entryList({"*.rows"}, QDir::Files))
        EXPECT_TRUE(compared.contains(file)) << "no table for " << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(AmoCrm, CrmGolden, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             name.replace('-', '_');
                             return name.toStdString();
                         });

} // namespace
