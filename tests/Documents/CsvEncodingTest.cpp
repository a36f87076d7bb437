#include "CsvTestHelpers.h"
#include "Documents/zkDocCSV.h"
#include "FakeUserInterface.h"
#include "TestFiles.h"

namespace {

TEST(CsvEncoding, EveryEncodingGivesTheSameGrid)
{
    const QString expected = QStringLiteral("Дата|Регион|Сумма\n2024-01-05|Север|1200,50\n2024-01-06|Юг|99;5\n"
                                            "2024-01-07|Запад|0");
    for (const char *name : {"utf8-bom.csv", "utf8.csv", "utf16le-bom.csv", "utf16be-bom.csv", "cp1251.csv"}) {
        FakeUserInterface ui;
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(FixturePath(QStringLiteral("csv/")) + name)) << name;
        EXPECT_EQ(GridText(doc.GetData()), expected) << name;
        EXPECT_TRUE(ui.Calls.isEmpty()) << name;
    }
}

// The whole file decides, not its first 127 bytes: both files start with a long ASCII header.
TEST(CsvEncoding, TextAfterAnAsciiStartKeepsItsEncoding)
{
    for (const char *name : {"utf8-late-cyrillic.csv", "cp1251-late-cyrillic.csv"}) {
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(FixturePath(QStringLiteral("csv/")) + name)) << name;
        ASSERT_EQ(doc.GetData().size(), 4) << name;
        EXPECT_EQ(doc.GetData()[1][0], QStringLiteral("Север")) << name;
        EXPECT_EQ(doc.GetData()[0][7], QStringLiteral("Column number 8")) << name;
    }
}

// The first 127 bytes decide once they hold more than ASCII: a UTF-8 file stays UTF-8
// although a byte further down is no UTF-8, which becomes U+FFFD; only an ASCII start
// leaves the choice to the whole file.
TEST(CsvEncoding, TheSampleDecidesUnlessItIsAscii)
{
    const QByteArray cyrillic = QStringLiteral("Дата;Регион;Сумма\n2024-01-05;Север;1200\n2024-01-06;Юг;99\n"
                                               "2024-01-07;Запад;0\n2024-01-08;Восток;5\n")
                                    .toUtf8();
    const QByteArray pad(126, 'x'); // puts a two-byte letter across the sample's end
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        QString Cell; // the second cell of the last row
    } cases[] = {
        {"Cyrillic first line, bad byte below", cyrillic + "2024-01-09;\xD0\xAE\xFF\xD0\xB3;1\n",
         QStringLiteral("Ю\uFFFDг")},
        {"Letter cut by the sample's end, bad byte below", pad + "Ж;b;c\n1;2;3\n4;5;6\n7;\xC0\xC1;9\n",
         QStringLiteral("\uFFFD\uFFFD")},
        {"ASCII sample, Windows-1251 below", pad + ";b;c\n1;2;3\n4;5;6\n7;\xD1\xE5\xE2\xE5\xF0;9\n",
         QStringLiteral("Север")},
        {"Windows-1251 in the sample", "\xC4\xE0\xF2\xE0;b;c\n1;2;3\n4;5;6\n7;\xDE\xE3;9\n", QStringLiteral("Юг")},
    };
    for (const auto &c : cases) {
        TTempFiles files;
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(files.Write("e.csv", c.Bytes))) << c.Name;
        ASSERT_GE(doc.GetData().size(), 4) << c.Name;
        EXPECT_EQ(doc.GetData().last()[1], c.Cell) << c.Name;
    }
    TTempFiles files;
    TDocCSV doc;
    ASSERT_TRUE(doc.LoadFromFile(files.Write("e.csv", cases[0].Bytes)));
    EXPECT_EQ(GridText(doc.GetData()),
              QStringLiteral("Дата|Регион|Сумма\n2024-01-05|Север|1200\n2024-01-06|Юг|99\n"
                             "2024-01-07|Запад|0\n2024-01-08|Восток|5\n2024-01-09|Ю\uFFFDг|1"));
}

} // namespace
