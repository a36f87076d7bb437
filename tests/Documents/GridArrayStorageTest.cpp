// The compact grid array itself: texts kept once per column, codes that widen, rows of
// their own widths.

#include "Documents/zkGridArray.h"
#include "PoolSize.h"

#include <QThreadPool>

#include <memory>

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

// Rows reserved up front keep their room when the codes widen part way: the codes are
// not grown again from the rows there are, which would take about twice the memory.
TEST(GridArrayStorage, ReservedRowsOutlastTheCodesWidening)
{
    const int rows = 70000;
    TGridArray grid;
    grid.reserve(rows);
    for (int r = 0; r < rows; ++r)
        grid << TGridRow{Text(r % 300)};
    ASSERT_EQ(grid.Cell(rows - 1, 0), Text((rows - 1) % 300));
    // Two bytes a row, beside a few kilobytes of texts and their index.
    EXPECT_LT(grid.MemoryBytes(), rows * 2 + (64 << 10));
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

// Copies share their columns until one changes: whichever side changes, in whatever
// way, the other keeps every cell, and a cell view of the untouched side stays valid.
TEST(GridArrayStorage, SharedColumnsPartWhenEitherSideChanges)
{
    struct TCase
    {
        const char *Name;
        void (*Change)(TGridArray &);
    };
    const TCase cases[] = {
        {"cell", [](TGridArray &A) { A.SetCell(2, 1, u"West"); }},
        {"row appended",
         [](TGridArray &A) {
             A.append({"2024-01-07", "East", "x"});
         }},
        {"rows cut", [](TGridArray &A) { A.resize(2); }},
        {"row cut", [](TGridArray &A) { A.ResizeRow(1, 1); }},
        {"column added", [](TGridArray &A) { A.GrowRows(A.size(), 3); }},
        {"columns cut", [](TGridArray &A) { A.GrowRows(A.size(), 1); }},
        {"reserved and squeezed",
         [](TGridArray &A) {
             A.reserve(100);
             A.squeeze();
         }},
        {"pieces joined",
         [](TGridArray &A) {
             std::vector<TGridArray> pieces(1);
             pieces[0].append({"2024-01-08", "North"});
             A.AppendPieces(pieces);
         }},
        {"cleared", [](TGridArray &A) { A.clear(); }},
    };
    const TGridArray expected{{"Date", "Region"}, {"2024-01-05", "North"}, {"2024-01-06", "South"}};
    for (const TCase &c : cases) {
        for (const bool changeCopy : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (changeCopy ? ", copy changed" : ", original changed"));
            TGridArray original = expected;
            TGridArray copy = original.Copy({});
            const QStringView view = (changeCopy ? original : copy).CellView(2, 1);
            c.Change(changeCopy ? copy : original);
            const TGridArray &kept = changeCopy ? original : copy;
            EXPECT_TRUE(kept == expected);
            EXPECT_EQ(view, u"South");
            EXPECT_EQ(kept.Cell(2, 0), "2024-01-06");
        }
    }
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

// A shared cell is the cell's text, ends as a string does and holds the column's
// characters without a copy; it outlives changes of the array and the array itself, and
// a change of it reaches neither the array nor another shared cell. In a column that
// shares its texts and in one that keeps each as it comes.
TEST(GridArrayStorage, SharedCellsHoldTheColumnsTexts)
{
    const int rows = 40000; // past the check whether a column's texts repeat
    const auto keyOf = [](int r) { return QStringLiteral("id-%1").arg(r); };
    const auto kindOf = [](int r) { return r % 4 == 0 ? QString() : QStringLiteral("kind%1").arg(r % 7); };
    const QString longText(5000, QLatin1Char('L'));
    auto grid = std::make_unique<TGridArray>();
    for (int r = 0; r < rows; ++r)
        *grid << TGridRow{r == 7 ? longText : keyOf(r), kindOf(r)};
    *grid << TGridRow{QStringLiteral("short")};

    struct TCase
    {
        const char *Name;
        qsizetype Row, Column;
        QString Expected;
    };
    const std::vector<TCase> cases = {
        {"the first unique text", 0, 0, keyOf(0)},
        {"the text before the next one", 1, 0, keyOf(1)},
        {"a long text", 7, 0, longText},
        {"the text after it", 8, 0, keyOf(8)},
        {"the last unique text", rows - 1, 0, keyOf(rows - 1)},
        {"a repeated text", 5, 1, kindOf(5)},
        {"the same text in a later row", 33, 1, kindOf(33)},
        {"the empty text", 4, 1, QString()},
        {"outside the short row", rows, 1, QString()},
        {"outside the array", rows + 1, 0, QString()},
    };
    std::vector<QString> shared;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString text = grid->SharedCell(c.Row, c.Column);
        EXPECT_EQ(text, c.Expected);
        EXPECT_EQ(text, grid->Cell(c.Row, c.Column));
        EXPECT_EQ(text.isNull(), grid->Cell(c.Row, c.Column).isNull());
        EXPECT_EQ(text.utf16()[text.size()], 0);
        if (!text.isEmpty()) {
            EXPECT_EQ(text.constData(), grid->CellView(c.Row, c.Column).data());
            EXPECT_FALSE(text.isDetached());
        }
        shared.push_back(text);
    }
    // A string grown from a shared text takes little along, not the column's texts.
    for (std::size_t i = 0; i < shared.size(); ++i) {
        QString grown = shared[i];
        grown += QStringLiteral(" (more)");
        EXPECT_EQ(grown, cases[i].Expected + QStringLiteral(" (more)")) << cases[i].Name;
        EXPECT_LT(grown.capacity(), cases[i].Expected.size() + 4096) << cases[i].Name;
    }
    // The ends between the texts are no part of them.
    EXPECT_EQ(grid->ColumnTextSize(1), 7 * 5);
    EXPECT_FALSE(grid->ColumnTextsContain(0, QChar(0)));

    // Squeezed while its texts are out, the array keeps them where they are.
    grid->squeeze();
    EXPECT_EQ(grid->CellView(0, 0).data(), shared[0].constData());
    EXPECT_EQ(grid->CellView(rows - 1, 0).data(), shared[4].constData());
    EXPECT_EQ(grid->CellView(33, 1).data(), shared[6].constData());
    // Cells changed in the column, and the array gone: the texts given out stay.
    grid->SetCell(1, 0, QStringLiteral("changed"));
    grid->SetCell(rows - 1, 0, QStringLiteral("id-0"));
    EXPECT_EQ(grid->Cell(1, 0), QStringLiteral("changed"));
    grid.reset();
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(shared[i], cases[i].Expected) << cases[i].Name;

    // A change of a text reaches no other holder of the characters; the last holder
    // changes them in place.
    QString first = shared[0];
    first[0] = QLatin1Char('X');
    shared[0] += QStringLiteral("-longer");
    shared[5].append(QStringLiteral("+"));
    EXPECT_EQ(first, QStringLiteral("Xd-0"));
    EXPECT_EQ(shared[0], keyOf(0) + QStringLiteral("-longer"));
    EXPECT_EQ(shared[1], keyOf(1));
    EXPECT_EQ(shared[5], kindOf(5) + QStringLiteral("+"));
    EXPECT_EQ(shared[6], kindOf(33));
    ASSERT_TRUE(shared[6].isDetached());
    shared[6] += QStringLiteral("-and-more");
    EXPECT_EQ(shared[6], kindOf(33) + QStringLiteral("-and-more"));
    EXPECT_EQ(shared[6].utf16()[shared[6].size()], 0);
}

// A text holding the unit 0 is told from the ends the column puts between its texts.
TEST(GridArrayStorage, TextsWithTheUnitZeroReadWhole)
{
    const QString withZero = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    TGridArray grid{{"x", withZero}, {"y", "c"}, {"y", withZero}};
    EXPECT_EQ(grid.Cell(0, 1), withZero);
    EXPECT_EQ(grid.SharedCell(2, 1), withZero);
    EXPECT_EQ(grid.CellCode(0, 1), grid.CellCode(2, 1));
    EXPECT_TRUE(grid.ColumnTextsContain(1, QChar(0)));
    EXPECT_FALSE(grid.ColumnTextsContain(0, QChar(0)));
    EXPECT_EQ(grid.ColumnTextSize(1), 4);
}

namespace {

// Every cell of the two arrays: widths, texts and codes.
void ExpectSameCells(const TGridArray &AExpected, const TGridArray &AActual)
{
    ASSERT_EQ(AActual.size(), AExpected.size());
    for (qsizetype r = 0; r < AExpected.size(); ++r) {
        ASSERT_EQ(AActual.RowWidth(r), AExpected.RowWidth(r)) << r;
        for (qsizetype c = 0; c < AExpected.RowWidth(r); ++c) {
            ASSERT_EQ(AActual.CellView(r, c), AExpected.CellView(r, c)) << r << ' ' << c;
            ASSERT_EQ(AActual.CellCode(r, c), AExpected.CellCode(r, c)) << r << ' ' << c;
        }
    }
    for (qsizetype c = 0; c < AExpected.ColumnCount() + 2; ++c)
        EXPECT_EQ(AActual.ColumnCodeCount(c), AExpected.ColumnCodeCount(c)) << c;
}

} // namespace

// Pieces built apart and joined give the rows, texts and codes of appending the rows one
// by one, on one thread or several: a column that settles on sharing, one that keeps
// each text, one that repeats only after it settled, ragged and empty rows.
TEST(GridArrayStorage, JoinedPiecesAreTheRowsAppendedOneByOne)
{
    std::vector<TGridRow> rows;
    for (int r = 0; r < 30000; ++r) {
        TGridRow row{Text(r % 7), Text(r), r < 20000 ? Text(r) : Text(r % 10), r % 5 ? QString() : Text(r % 3)};
        if (r % 97 == 0)
            row << QStringLiteral("extra");
        if (r % 89 == 0)
            row = row.mid(0, 2);
        rows.push_back(r % 1000 == 1 ? TGridRow() : row);
    }
    TGridArray whole;
    for (const TGridRow &row : rows)
        whole.append(row);
    const TPoolSize pool;
    for (const int threads : {1, 4}) {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
        // The first row appended as usual, then pieces of one row, of a few, of many, and
        // an empty one.
        TGridArray joined;
        joined.append(rows[0]);
        std::vector<TGridArray> pieces(1);
        for (std::size_t r = 1, size = 1; r < rows.size(); ++r) {
            if (pieces.back().size() >= qsizetype(size)) {
                pieces.emplace_back();
                if (size == 3)
                    pieces.emplace_back();
                size = size * 3 + 1;
            }
            pieces.back().append(rows[r]);
        }
        joined.AppendPieces(pieces);
        joined.squeeze();
        ExpectSameCells(whole, joined);
        for (const TGridArray &piece : pieces)
            EXPECT_TRUE(piece.isEmpty());
    }
}

// Rows appended a batch at a time are the rows appended one by one, whatever the batch:
// columns of few texts, of many (past what one and two bytes name), of a code each, one
// that repeats only after it settled, empty cells, rows narrower than the columns.
TEST(GridArrayStorage, RowsAppendedTogetherAreTheRowsAppendedOneByOne)
{
    const auto row = [](int r) {
        return TGridRow{Text(r % 3),
                        Text(r % 5000),
                        Text(r / 2),
                        Text(r),
                        r < 20000 ? Text(r) : Text(r % 10),
                        r % 4 ? QString() : Text(r % 7)};
    };
    TGridArray whole;
    TGridArray together;
    std::vector<QStringView> cells;
    std::vector<TGridRow> batch;
    const qsizetype sizes[] = {1, 64, 65, 7, 200, 129, 3000};
    int r = 0;
    for (std::size_t b = 0; r < 150000; ++b) {
        const qsizetype size = sizes[b % std::size(sizes)];
        // Every fifth batch has rows of three cells only.
        const qsizetype width = b % 5 == 4 ? 3 : 6;
        batch.clear();
        cells.clear();
        for (qsizetype i = 0; i < size; ++i, ++r) {
            batch.push_back(row(r).mid(0, width));
            whole.append(batch.back());
        }
        for (const TGridRow &cellsOf : batch)
            cells.insert(cells.end(), cellsOf.cbegin(), cellsOf.cend());
        together.AppendRows(cells.data(), width, size);
    }
    together.AppendRows(cells.data(), 6, 0);
    ExpectSameCells(whole, together);
    EXPECT_GT(together.ColumnCodeCount(2), 65536u);
}

// A column of many distinct texts is searched for a unit by groups of its pieces side by
// side: a unit in the first text, in one text near the end or in none is found as it is.
TEST(GridArrayStorage, AUnitIsFoundInAColumnOfManyTexts)
{
    const int rows = 90000; // texts of about 17 units: well past a few hundred pieces
    const struct
    {
        const char *Name;
        int BrokenRow; // the row whose text holds a line break; -1 none
    } cases[] = {{"in the first text", 0}, {"near the end", rows - 3}, {"in none", -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TGridArray grid;
        for (int r = 0; r < rows; ++r)
            grid << TGridRow{r == c.BrokenRow ? QStringLiteral("line\nbreak-%1").arg(r)
                                              : QStringLiteral("text-number-%1").arg(r)};
        ASSERT_GT(grid.ColumnTextSize(0), qsizetype(2048) * 600);
        EXPECT_EQ(grid.ColumnTextsContain(0, QLatin1Char('\n')), c.BrokenRow >= 0);
        EXPECT_FALSE(grid.ColumnTextsContain(0, QLatin1Char('\r')));
        EXPECT_TRUE(grid.ColumnTextsContain(0, QLatin1Char('-')));
    }
}
