// A table widget as a two-dimensional table, and its combo box cell editor.

#include "Controls/zkGridFMX.h"

#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The window is the parent of the grid and the combo box and deletes both. The adapter works on
// the same two widgets, so the order of the members matters.
struct GridAdapterTest : ::testing::Test
{
    GridAdapterTest()
    {
        Window.resize(700, 500);
        Grid = new QTableWidget(10, 5, &Window);
        Grid->setGeometry(0, 0, 700, 500);
        Combo = new QComboBox(&Window);
        Combo->addItems({"A", "B", "C"});
        Adapter = std::make_unique<TZkGridFmx>(Grid, Combo);
        Window.show();
        // A fatal ASSERT returns from its function, which does not compile in a constructor, hence
        // EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // Takes the row first, like GetCells and SetCells, while PlaceCombo and the callbacks take the
    // column first. The click goes to the viewport, since visualRect answers in viewport
    // coordinates and item views get their mouse events there.
    void ClickCell(int ARow, int AColumn)
    {
        const QRect cell = Grid->visualRect(Grid->model()->index(ARow, AColumn));
        QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QWidget Window;
    QTableWidget *Grid = nullptr;
    QComboBox *Combo = nullptr;
    // Declared last and so destroyed first, while the grid and the combo box still exist.
    std::unique_ptr<TZkGridFmx> Adapter;
};

TEST_F(GridAdapterTest, SelectingACellHidesTheComboAndKeepsTheCellInItsTag)
{
    QList<QString> selected;
    // The first number tells whether the sender was the grid, so a click on row 7, column 3 is
    // noted as "1 3,7".
    Adapter->SetOnSelectCell([&](QObject *ASender, int ACol, int ARow, bool &) {
        selected << QStringLiteral("%1 %2,%3").arg(ASender == Grid).arg(ACol).arg(ARow);
    });
    Adapter->PlaceCombo(1, 1);
    ASSERT_TRUE(Combo->isVisible());
    ClickCell(7, 3);
    EXPECT_FALSE(Combo->isVisible());
    EXPECT_EQ(Combo->property(TZkGridFmx::TagProperty).toString(), "(3, 7)");
    EXPECT_EQ(selected, QList<QString>({"1 3,7"}));

    // A handler that refuses keeps the cell selected before.
    Adapter->SetOnSelectCell([](QObject *, int, int, bool &ACanSelect) { ACanSelect = false; });
    // The click would move to row 2, column 4; after the refusal the current cell must still be
    // row 7, column 3.
    ClickCell(2, 4);
    EXPECT_EQ(Grid->currentRow(), 7);
    EXPECT_EQ(Grid->currentColumn(), 3);
}

TEST_F(GridAdapterTest, ChoosingAnItemWritesTheCellAndReportsEditingDone)
{
    QList<QPoint> done;
    Adapter->SetOnEditingDone([&](int ACol, int ARow) { done << QPoint(ACol, ARow); });
    ClickCell(7, 3);
    Adapter->PlaceCombo(3, 7);
    // Placing selects the first item but writes nothing.
    EXPECT_EQ(Combo->currentIndex(), 0);
    EXPECT_EQ(Adapter->GetCells(7, 3), "");
    EXPECT_TRUE(done.isEmpty());
    const QRect cell = Grid->visualRect(Grid->model()->index(7, 3));
    // The combo box is a child of the window and not of the viewport, so the cell's corner has to
    // be mapped before the two rectangles can be compared.
    EXPECT_EQ(Combo->geometry(), QRect(Grid->viewport()->mapTo(&Window, cell.topLeft()), cell.size()));

    Combo->setFocus();
    // One step down moves from "A" at index 0 to "B" at index 1. Unlike the placing above, this
    // change comes from the user, so it is written and reported, once.
    QTest::keyClick(Combo, Qt::Key_Down);
    EXPECT_EQ(Adapter->GetCells(7, 3), "B");
    EXPECT_EQ(done, QList<QPoint>({QPoint(3, 7)}));
}

TEST_F(GridAdapterTest, TheGridServesAsATable)
{
    Adapter->SetColumnCount(3);
    EXPECT_EQ(Grid->columnCount(), 3);
    EXPECT_EQ(Adapter->ColumnParams.size(), 5u); // the base never shrinks its bookkeeping
    // Five entries are left from the start, so growing to six columns adds one.
    Adapter->SetColumnCount(6);
    EXPECT_EQ(Adapter->ColumnCount(), 6);
    EXPECT_EQ(Adapter->ColumnParams.size(), 6u);

    auto *header = new QTableWidgetItem(QStringLiteral("Amount"));
    // The column name lives in its own role beside the visible title. Names are found without
    // regard to case and titles only exactly; where a column has both, the name wins.
    header->setData(TZkGridFmx::ColumnNameRole, QStringLiteral("sum"));
    Grid->setHorizontalHeaderItem(2, header);
    Grid->setHorizontalHeaderItem(4, new QTableWidgetItem(QStringLiteral("Region")));
    int column = -1;
    EXPECT_TRUE(Adapter->ColumnIndexByName("SUM", column));
    EXPECT_EQ(column, 2);
    EXPECT_TRUE(Adapter->ColumnIndexByTitle("Region", column));
    EXPECT_EQ(column, 4);
    EXPECT_FALSE(Adapter->ColumnIndexByTitle("region", column));
    EXPECT_EQ(Adapter->ColumnNameOrTitleByIdx(2), "sum");
    EXPECT_EQ(Adapter->ColumnNameOrTitleByIdx(4), "Region");
    EXPECT_EQ(Adapter->ColumnNameOrTitleByIdx(0), "");

    Adapter->SetCells(9, 5, "x");
    EXPECT_EQ(Adapter->GetCells(9, 5), "x");
    // Row 10 is one past the end: reading there gives an empty text, while writing throws.
    EXPECT_EQ(Adapter->GetCells(10, 0), "");
    EXPECT_THROW(Adapter->SetCells(10, 0, "y"), ERangeError);
    // The argument is the last row index that must exist, not a count, so 12 makes 13 rows.
    Adapter->GrowRows(12);
    EXPECT_EQ(Adapter->RowCount(), 13);
    // Growing never drops rows.
    Adapter->GrowRows(0);
    EXPECT_EQ(Adapter->RowCount(), 13);
    EXPECT_EQ(Adapter->GetCells(9, 5), "x");

    Adapter->SetRowCount(0);
    Adapter->GrowRows(0);
    EXPECT_EQ(Adapter->RowCount(), 1); // the header row only
    // Writing a field into an empty grid makes its header row first.
    Adapter->Clear();
    Adapter->SetFieldCellParams(2, "City", "Oslo", TFieldType::ftString);
    EXPECT_EQ(Adapter->RowCount(), 3);
    EXPECT_EQ(Adapter->ColumnCount(), 1);
    EXPECT_EQ(Adapter->GetCells(0, 0), "City");
    EXPECT_EQ(Adapter->GetCells(2, 0), "Oslo");
}

TEST(ComboItems, ForwardToTheComboBox)
{
    QComboBox combo;
    TComboItems items(&combo);
    EXPECT_EQ(items.Add("one"), 0);
    items.Add("two");
    items.Insert(0, "zero");
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(items[0], "zero");
    EXPECT_EQ(items.IndexOf("TWO"), 2);
    EXPECT_EQ(items.IndexOf("three"), -1);
    // Removes "one", so "two" moves up from index 2 to index 1.
    items.Delete(1);
    EXPECT_EQ(combo.itemText(1), "two");
    // Two items are left. Index 2 is already past the last one for reading, and 4 lies beyond the
    // end for inserting.
    EXPECT_THROW(items.Get(2), ERangeError);
    EXPECT_THROW(items.Insert(4, "x"), ERangeError);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
}

} // namespace
