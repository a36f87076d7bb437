#include "FakeUserInterface.h"
#include "CsvTestHelpers.h"
#include "zkDocCSV.h"

namespace {

TEST(CsvEncoding, EveryEncodingGivesTheSameGrid)
{
    const QString expected = QStringLiteral("Дата|Регион|Сумма\n2024-01-05|Север|1200,50\n2024-01-06|Юг|99;5\n"
                                            "2024-01-07|Запад|0");
    for (const char *name : {"utf8-bom.csv", "utf8.csv", "utf16le-bom.csv", "utf16be-bom.csv", "cp1251.csv"}) {
        FakeUserInterface ui;
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(QStringLiteral(ZK_FIXTURES_DIR "/csv/") + name)) << name;
        EXPECT_EQ(GridText(doc.GetData()), expected) << name;
        EXPECT_TRUE(ui.Calls.isEmpty()) << name;
    }
}

// The whole file decides, not its first 127 bytes: both files start with a long ASCII header.
TEST(CsvEncoding, TextAfterAnAsciiStartKeepsItsEncoding)
{
    for (const char *name : {"utf8-late-cyrillic.csv", "cp1251-late-cyrillic.csv"}) {
        TDocCSV doc;
        ASSERT_TRUE(doc.LoadFromFile(QStringLiteral(ZK_FIXTURES_DIR "/csv/") + name)) << name;
        ASSERT_EQ(doc.GetData().size(), 4) << name;
        EXPECT_EQ(doc.GetData()[1][0], QStringLiteral("Север")) << name;
        EXPECT_EQ(doc.GetData()[0][7], QStringLiteral("Column number 8")) << name;
    }
}

} // namespace
