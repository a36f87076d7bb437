// The compact grid array itself: texts kept once per column, codes that widen, rows of
// their own widths.

#include "Documents/zkGridArray.h"

#include <gtest/gtest.h>

namespace {

QString Text(int AValue)
{
    return QStringLiteral("v%1").arg(AValue);
}

} // namespace

// A column with more texts than one byte and then two bytes can name: every cell reads
// back, also those written before the codes grew.
TEST(GridArrayStorage, CellsSurviveTheCodesGrowingAndColumnsOfDistinctTexts)
{
    TGridArray grid;
    const int rows = 70000;
    for (int r = 0; r < rows; ++r)
        grid << TGridRow{Text(r % 3), Text(r % 300), Text(r), QString()};
    grid.squeeze();
    ASSERT_EQ(grid.size(), rows);
    for (int r : {0, 1, 255, 256, 299, 300, 65535, 65536, rows - 1}) {
        EXPECT_EQ(grid.Cell(r, 0), Text(r % 3)) << r;
        EXPECT_EQ(grid.Cell(r, 1), Text(r % 300)) << r;
        EXPECT_EQ(grid.Cell(r, 2), Text(r)) << r;
        EXPECT_TRUE(grid.CellView(r, 3).isEmpty()) << r;
    }
    // Repeated texts are kept once: the first columns cost about their codes.
    TGridArray repeated;
    for (int r = 0; r < rows; ++r)
        repeated << TGridRow{Text(r % 3)};
    repeated.squeeze();
    EXPECT_LT(repeated.MemoryBytes(), rows * 2);

    // Cells set after the building aids were let go still find their texts.
    grid.SetCell(5, 2, Text(7));
    grid.SetCell(6, 1, QStringLiteral("new"));
    EXPECT_EQ(grid.Cell(5, 2), Text(7));
    EXPECT_EQ(grid.Cell(6, 1), "new");
    EXPECT_EQ(grid.Cell(7, 1), Text(7));
}

TEST(GridArrayStorage, RowsKeepTheirWidths)
{
    TGridArray grid{{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}, {}};
    EXPECT_EQ(grid.ColumnCount(), 3);
    EXPECT_EQ(grid[1].size(), 1);
    EXPECT_EQ(grid[2].size(), 4);
    EXPECT_TRUE(grid[3].isEmpty());
    EXPECT_EQ(grid[2], (TGridRow{"1", "2", "3", "4"}));
    EXPECT_EQ(grid[1][2], ""); // outside the row: empty

    // Cut cells are gone when the row grows again.
    grid.ResizeRow(2, 2);
    grid.ResizeRow(2, 4);
    EXPECT_EQ(grid[2], (TGridRow{"1", "2", "", ""}));
    grid[1].append("x");
    EXPECT_EQ(grid[1], (TGridRow{"1", "x"}));
    grid[3] = TGridRow{"p", "q"};
    EXPECT_EQ(grid[3], (TGridRow{"p", "q"}));

    grid.GrowRows(6, 2);
    ASSERT_EQ(grid.size(), 6);
    for (const TGridRowView row : grid)
        EXPECT_EQ(row.size(), 2) << row.Row();
    EXPECT_EQ(grid[0], (TGridRow{"a", "b"}));
    EXPECT_EQ(grid[5], (TGridRow{"", ""}));

    grid.resize(2);
    EXPECT_EQ(grid, (TGridArray{{"a", "b"}, {"1", "x"}}));
    try {
        grid.SetCell(1, 2, u"z");
        ADD_FAILURE() << "set a cell outside its row";
    } catch (const ERangeError &e) {
        EXPECT_EQ(e.Message(), "TGridArray: cell (1, 2) is outside its row");
    }
}

TEST(GridArrayStorage, CopiesAreIndependentAndRowsReadLikeLists)
{
    TGridArray grid{{"Date", "Region"}, {"2024-01-05", "North"}, {"2024-01-06", "North"}};
    TGridArray copy = grid;
    copy.SetCell(1, 1, u"South");
    EXPECT_EQ(grid.Cell(1, 1), "North");
    EXPECT_EQ(copy.Cell(1, 1), "South");
    EXPECT_FALSE(grid == copy);

    const TGridRowView row = grid[2];
    EXPECT_EQ(row.join(QLatin1Char('|')), "2024-01-06|North");
    EXPECT_EQ(row.mid(1), QStringList{"North"});
    const TGridRow list = grid.first();
    EXPECT_EQ(list, (QStringList{"Date", "Region"}));
    QStringList cells;
    for (const QString &cell : grid.last())
        cells << cell;
    EXPECT_EQ(cells, (QStringList{"2024-01-06", "North"}));

    grid.clear();
    EXPECT_TRUE(grid.isEmpty());
    EXPECT_EQ(grid.ColumnCount(), 0);
}

// A column whose texts hardly repeat keeps them without an index; one that starts
// unique and repeats later still reads every cell right.
TEST(GridArrayStorage, MostlyDistinctColumnsReadBackWhole)
{
    TGridArray grid;
    for (int r = 0; r < 40000; ++r)
        grid << TGridRow{r < 20000 ? Text(r) : Text(r % 10)};
    for (int r : {0, 16383, 16384, 19999, 20000, 39999})
        EXPECT_EQ(grid.Cell(r, 0), r < 20000 ? Text(r) : Text(r % 10)) << r;
    grid.SetCell(3, 0, Text(12345));
    EXPECT_EQ(grid.Cell(3, 0), Text(12345));
}

// Equal codes, equal texts, in a column that shares its texts and in one that keeps
// each as it comes; code 0 is the empty text, also outside a row.
TEST(GridArrayStorage, CellCodesNameTheCellsTexts)
{
    TGridArray grid;
    grid.append({"Kind", "Key"});
    for (int i = 0; i < 40000; ++i)
        grid.append({i % 3 == 0 ? QString() : QStringLiteral("k%1").arg(i % 5), QStringLiteral("id%1").arg(i)});
    grid.append({"k1"});
    for (qsizetype column = 0; column < 2; ++column) {
        QHash<quint32, QString> textOf;
        for (qsizetype r = 0; r < grid.size(); ++r) {
            const quint32 code = grid.CellCode(r, column);
            ASSERT_LT(code, grid.ColumnCodeCount(column)) << r;
            const QString text = grid.Cell(r, column);
            EXPECT_EQ(code == 0, text.isEmpty()) << r << ' ' << column;
            const auto it = textOf.constFind(code);
            if (it != textOf.constEnd())
                ASSERT_EQ(*it, text) << r << ' ' << column;
            textOf.insert(code, text);
        }
    }
    // The short last row has no second cell; the kinds share their texts, the header's
    // among them, and the empty one.
    EXPECT_EQ(grid.CellCode(grid.size() - 1, 1), 0u);
    EXPECT_EQ(grid.CellCode(grid.size(), 0), 0u);
    EXPECT_EQ(grid.ColumnCodeCount(0), 7u);
    EXPECT_EQ(grid.ColumnCodeCount(5), 1u);
}
