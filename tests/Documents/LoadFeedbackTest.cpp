// Progress and cancellation of the long loads: CSV, workbook and database query.

#include "CsvTestHelpers.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkDocExcel.h"
#include "Documents/zkDocumentKinds.h"
#include "FakeUserInterface.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "SalesTable.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QThreadPool>

#include <functional>

namespace {

QByteArray CsvOf(int ARows)
{
    QByteArray bytes = "Date;Region;Amount\n";
    for (int i = 0; i < ARows; ++i)
        bytes += "2024-01-" + QByteArray::number(i % 28 + 1) + ";r" + QByteArray::number(i % 7) + ";" +
            QByteArray::number(i) + "\n";
    return bytes;
}

// A workbook of one sheet: a header and ARows rows of a text and a number.
QByteArray XlsxOf(int ARows)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    QByteArray sheet = "<worksheet " + ns +
        "><sheetData>"
        "<row r=\"1\"><c t=\"inlineStr\"><is><t>Name</t></is></c><c t=\"inlineStr\"><is><t>Amount</t></is></c></row>";
    for (int i = 0; i < ARows; ++i)
        sheet += "<row r=\"" + QByteArray::number(i + 2) + "\"><c t=\"inlineStr\"><is><t>n" +
            QByteArray::number(i % 50) + "</t></is></c><c><v>" + QByteArray::number(i) + "</v></c></row>";
    sheet += "</sheetData></worksheet>";
    const std::pair<const char *, QByteArray> parts[] = {
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook " + ns + "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    for (const auto &[name, content] : parts) {
        QuaZipFile file(&zip);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name)));
        file.write(content);
        file.close();
    }
    zip.close();
    return bytes;
}

// A database file with one table of ARows rows.
QString SqliteOf(TTempFiles &AFiles, const QString &AName, int ARows)
{
    const QString path = AFiles.Write(AName, {});
    TDbConnection c;
    c.SetDriverID(QStringLiteral("SQLite"));
    c.Params().Database = path;
    c.Open();
    c.ExecSQL(QStringLiteral("create table deals as with recursive n(x) as (select 1 union all select x + 1 from n "
                             "where x < %1) select x as id, 'r' || (x % 7) as region from n")
                  .arg(ARows));
    return path;
}

struct TLoadKind
{
    const char *Name;
    std::function<IDocument()> Make;
    // The path of a file of the kind with ARows rows.
    std::function<QString(TTempFiles &, const QString &, int)> Write;
};

void PrintTo(const TLoadKind &AKind, std::ostream *os)
{
    *os << AKind.Name;
}

const TLoadKind LoadKinds[] = {
    {"Csv", [] { return IDocument(std::make_shared<TDocCSV>()); },
     [](TTempFiles &f, const QString &AName, int ARows) { return f.Write(AName + ".csv", CsvOf(ARows)); }},
    {"Workbook", [] { return IDocument(std::make_shared<TDocExcel>()); },
     [](TTempFiles &f, const QString &AName, int ARows) { return f.Write(AName + ".xlsx", XlsxOf(ARows)); }},
    {"Sqlite", [] { return IDocument(std::make_shared<TSQLiteBase>()); },
     [](TTempFiles &f, const QString &AName, int ARows) { return SqliteOf(f, AName + ".s3db", ARows); }},
};

class LoadFeedback : public ::testing::TestWithParam<TLoadKind>
{
protected:
    void SetUp() override { GlobalStrings = TGlobalStrings::EnglishDefaults(); }

    TTempFiles Files;
    FakeUserInterface Ui;
};

// Reports as the progress values they carried, the step of the first and the end.
void ExpectOneWholeLoad(const FakeUserInterface &AUi, const QString &AFileName)
{
    ASSERT_GE(AUi.Progress.size(), 3);
    EXPECT_EQ(AUi.Progress.first().Step, "Loading " + AFileName);
    EXPECT_TRUE(AUi.Progress.last().Finished);
    EXPECT_DOUBLE_EQ(AUi.Progress.last().Progress, 100);
    for (qsizetype i = 0; i + 1 < AUi.Progress.size(); ++i) {
        EXPECT_FALSE(AUi.Progress[i].Finished) << i;
        EXPECT_LE(AUi.Progress[i].Progress, AUi.Progress[i + 1].Progress) << i;
    }
}

} // namespace

TEST_P(LoadFeedback, ReportsTheLoadFromItsStepToItsEnd)
{
    const IDocument doc = GetParam().Make();
    const QString path = GetParam().Write(Files, "big", 20000);
    ASSERT_TRUE(doc->LoadFromFile(path));
    ExpectOneWholeLoad(Ui, QFileInfo(path).fileName());
    EXPECT_EQ(doc->GetData().size(), 20001);

    // A reload reports again, from its own start.
    Ui.Progress.clear();
    ASSERT_TRUE(doc->Reload());
    ExpectOneWholeLoad(Ui, QFileInfo(path).fileName());
}

TEST_P(LoadFeedback, ACancelledLoadLeavesThePreviousDocument)
{
    const IDocument doc = GetParam().Make();
    const QString small = GetParam().Write(Files, "small", 3);
    const QString big = GetParam().Write(Files, "big", 20000);
    ASSERT_TRUE(doc->LoadFromFile(small));
    const QString before = GridText(doc->GetData());
    const QString name = doc->GetName();

    // Reports along the whole load cancel it: at the step, inside the read, inside the rows.
    Ui.Progress.clear();
    ASSERT_TRUE(doc->LoadFromFile(big));
    const int reports = int(Ui.Progress.size()) - 1; // the last one says it ended
    ASSERT_TRUE(doc->LoadFromFile(small));
    ASSERT_EQ(GridText(doc->GetData()), before);
    for (int at = 0; at < reports; at += std::max(1, reports / 8)) {
        Ui.Progress.clear();
        Ui.CancelAtReport = at;
        EXPECT_THROW(doc->LoadFromFile(big), ELoadCancelled) << at;
        EXPECT_EQ(GridText(doc->GetData()), before) << at;
        EXPECT_EQ(doc->FullPath(), small) << at;
        EXPECT_EQ(doc->GetName(), name) << at;
        EXPECT_TRUE(Ui.Progress.last().Finished) << "the display goes";
    }
    Ui.CancelAtReport = -1;
    EXPECT_TRUE(Ui.Calls.isEmpty()) << "a cancel is shown to no one";
    // The document still loads and reloads.
    EXPECT_TRUE(doc->LoadFromFile(big));
    EXPECT_EQ(doc->FullPath(), big);
    EXPECT_TRUE(doc->Reload());
}

TEST_P(LoadFeedback, AFeedbackSetByTheCallerIsUsedAndLeftToIt)
{
    const IDocument doc = GetParam().Make();
    const QString path = GetParam().Write(Files, "big", 20000);
    TFeedback feedback;
    doc->SetFeedback(&feedback);
    {
        const TFeedbackPart part(feedback, 0, 40, "Project");
        ASSERT_TRUE(doc->LoadFromFile(path));
    }
    EXPECT_FALSE(feedback.IsFinished());
    EXPECT_FALSE(Ui.Progress.last().Finished);
    for (const auto &report : Ui.Progress)
        EXPECT_LE(report.Progress, 40);
    // Cancelled before the load starts: the load stops at once.
    feedback.Cancel();
    EXPECT_THROW(doc->Reload(), ELoadCancelled);
    EXPECT_EQ(doc->GetData().size(), 20001);
    doc->SetFeedback(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, LoadFeedback, ::testing::ValuesIn(LoadKinds),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// The reports count by rows, not by time: each twentieth of a long file's rows gets at
// least one. The load of a million rows thus shows its progress many times a second.
TEST(CsvLoadFeedback, EveryBandOfRowsIsReported)
{
    TTempFiles files;
    FakeUserInterface ui;
    TDocCSV doc;
    ASSERT_TRUE(doc.LoadFromFile(files.Write("rows.csv", CsvOf(100000))));
    bool band[20] = {};
    for (const auto &report : ui.Progress)
        band[std::min(19, int(report.Progress / 5))] = true;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(band[i]) << "no report between " << i * 5 << " and " << i * 5 + 5 << " %";
}

// Two threads for the test: the pool's threads and the waiting caller both take part, and
// a block of the work (a column, a piece) is a fair share of its step.
struct TTwoThreads
{
    int Saved = QThreadPool::globalInstance()->maxThreadCount();
    TTwoThreads() { QThreadPool::globalInstance()->setMaxThreadCount(2); }
    ~TTwoThreads() { QThreadPool::globalInstance()->setMaxThreadCount(Saved); }
};

// Nor does any stretch of a long read go unreported, joining its blocks included: the
// longest is a small share of the whole (for 1,000,000 rows, well under half a second).
TEST(CsvLoadFeedback, NoStretchOfALongReadGoesUnreported)
{
    const TTwoThreads threads;
    TTempFiles files;
    FakeUserInterface ui;
    const QString path = files.Write("sales.csv", SalesCsv(120000, 50));
    // A stretch the read leaves unreported is there in every read; one that a busy machine
    // made (a thread that waited for a core) is not: the best of three reads counts.
    qint64 longest = 0, whole = 1;
    const FakeUserInterface::ProgressReport *after = nullptr;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || longest >= whole / 8); ++attempt) {
        TDocCSV doc;
        const qint64 start = ui.NowNs();
        ASSERT_TRUE(doc.LoadFromFile(path));
        whole = ui.NowNs() - start;
        longest = ui.LongestStandNs(start, start + whole, &after);
    }
    EXPECT_LT(longest, whole / 8) << longest / 1000000 << " ms of " << whole / 1000000 << " ms, after "
                                  << (after ? after->Progress : -1) << " %";
}

TEST(DataManagerFeedback, ACancelledOpenShowsNoMessageAndGivesNoDocument)
{
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    TDataManager::UnInitialize();
    RegisterDocumentTypes();
    TTempFiles files;
    FakeUserInterface ui;
    ui.CancelAtReport = 2;
    IDocument doc;
    EXPECT_FALSE(TDataManager::LoadFromFile(files.Write("rows.csv", CsvOf(20000)), doc));
    EXPECT_FALSE(doc);
    EXPECT_TRUE(ui.Calls.isEmpty());
    TDataManager::UnInitialize();
}
