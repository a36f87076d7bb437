// A CSV file read in many blocks on several threads gives the grid of one thread.

#include "CsvTestHelpers.h"
#include "Documents/zkDocCSV.h"
#include "FakeUserInterface.h"

#include <QStringEncoder>
#include <QThreadPool>

namespace {

// Rows of a sales table: a key of its own per row, names and amounts that repeat, a
// mostly empty column, quoted notes with doubled quotes and line breaks, ragged and
// blank lines.
QString SalesText(const char *AEnd)
{
    const QStringList names{QStringLiteral("Иванов"), QStringLiteral("Петрова"), QStringLiteral("Smith"),
                            QStringLiteral("Сидоров \"мл.\""), QStringLiteral("Ёжиков")};
    QStringList lines{QStringLiteral("Id;Name;City;Note;Amount")};
    for (int i = 0; i < 20000; ++i) {
        QString note;
        if (i % 11 == 0)
            note = QStringLiteral("\"см.\nпп. %1\"").arg(i % 13);
        else if (i % 11 == 1)
            note = QStringLiteral("\"say \"\"%1\"\" twice\"").arg(i % 17);
        else if (i % 11 == 2)
            note = QStringLiteral("\"a;b\"");
        QString line = QStringLiteral("%1;%2;%3;%4;%5")
                           .arg(100000 + i)
                           .arg(names[i % names.size()], i % 7 ? QString() : QStringLiteral("Москва"), note)
                           .arg(i % 5000 * 1.25, 0, 'f', 2);
        if (i % 97 == 0)
            line += QStringLiteral(";extra");
        else if (i % 101 == 0)
            line = line.section(QLatin1Char(';'), 0, 3);
        lines << line;
        if (i % 503 == 0)
            lines << QStringLiteral("   ");
    }
    return lines.join(QString::fromLatin1(AEnd)) + QString::fromLatin1(AEnd);
}

struct TParallelCase
{
    const char *Name;
    QByteArray Bytes;
};

void PrintTo(const TParallelCase &c, std::ostream *os)
{
    *os << c.Name;
}

QByteArray Encoded(const char *AEncoding, const QString &AText)
{
    QStringEncoder encoder(AEncoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(AText);
}

// CR LF files turn the line breaks inside quotes into blanks; in LF and CR files they
// break the record.
const TParallelCase ParallelCases[] = {
    {"Utf8CrLf", SalesText("\r\n").toUtf8()},
    {"Utf8BomLf", "\xEF\xBB\xBF" + SalesText("\n").toUtf8()},
    {"Cp1251CrLf", Encoded("Windows-1251", SalesText("\r\n"))},
    {"Cp1251Cr", Encoded("Windows-1251", SalesText("\r"))},
    {"Utf16LeCrLf", Encoded("UTF-16LE", SalesText("\r\n"))},
};

class CsvParallelTest : public ::testing::TestWithParam<TParallelCase>
{
protected:
    ~CsvParallelTest() override
    {
        QThreadPool::globalInstance()->setMaxThreadCount(FThreads);
        TDocCSV::ChunkSize() = FChunkSize;
    }

    // The grid, the dropped lines and the warning of a load on AThreads threads.
    struct TLoad
    {
        TGridArray Grid;
        int Dropped = 0;
        QList<int> DroppedLines;
        QString Warning;
    };
    TLoad Load(const QString &APath, int AThreads, qsizetype AChunkSize)
    {
        QThreadPool::globalInstance()->setMaxThreadCount(AThreads);
        TDocCSV::ChunkSize() = AChunkSize;
        TDocCSV doc;
        EXPECT_TRUE(doc.LoadFromFile(APath));
        return {doc.GetData(), doc.DroppedLineCount(), doc.DroppedLines(), doc.LoadWarning()};
    }

    TTempFiles Files;
    FakeUserInterface Ui;

private:
    int FThreads = QThreadPool::globalInstance()->maxThreadCount();
    qsizetype FChunkSize = TDocCSV::ChunkSize();
};

TEST_P(CsvParallelTest, ManyBlocksGiveTheGridOfOneThread)
{
    const QString path = Files.Write("sales.csv", GetParam().Bytes);
    const TLoad one = Load(path, 1, 0);
    ASSERT_GT(one.Grid.size(), 15000);
    EXPECT_GT(one.Dropped, 100);
    EXPECT_EQ(one.Grid.Cell(0, 1), "Name");
    EXPECT_EQ(one.Grid.Cell(1, 1), QStringLiteral("Петрова")); // the first line has a field too many
    for (const qsizetype chunkSize : {qsizetype(1), qsizetype(777), qsizetype(0)}) {
        const TLoad many = Load(path, 4, chunkSize);
        ASSERT_EQ(many.Grid.size(), one.Grid.size()) << chunkSize;
        EXPECT_EQ(many.Grid.ColumnCount(), one.Grid.ColumnCount());
        for (qsizetype r = 0; r < one.Grid.size(); ++r)
            for (qsizetype c = 0; c < one.Grid.RowWidth(r); ++c) {
                ASSERT_EQ(many.Grid.CellView(r, c), one.Grid.CellView(r, c)) << r << ' ' << c << ' ' << chunkSize;
                ASSERT_EQ(many.Grid.CellCode(r, c), one.Grid.CellCode(r, c)) << r << ' ' << c << ' ' << chunkSize;
            }
        for (qsizetype c = 0; c < one.Grid.ColumnCount(); ++c)
            EXPECT_EQ(many.Grid.ColumnCodeCount(c), one.Grid.ColumnCodeCount(c)) << c;
        EXPECT_EQ(many.Dropped, one.Dropped);
        EXPECT_EQ(many.DroppedLines, one.DroppedLines);
        EXPECT_EQ(many.Warning, one.Warning);
    }
}

INSTANTIATE_TEST_SUITE_P(Csv, CsvParallelTest, ::testing::ValuesIn(ParallelCases),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
