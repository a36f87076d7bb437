/*
 * Exercises TGridArrayWrapper, which edits a TGridArray whose row 0 holds the column titles and
 * whose data rows start at 1. Some tests hand the wrapper a table built by Grid, change it through
 * the wrapper and read the table itself; others let the wrapper hold its own table and read it
 * through Data(). The header's width is the measure the tests keep returning to: columns are grown
 * first, then rows are brought to that width, while setting a cell by field name does both on
 * demand.
 */
#include "Documents/zkDocCSV.h"
#include "Documents/zkGridArray.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Rows keep the widths they are given, so a test can build a ragged table on purpose.
TGridArray Grid(const QList<QStringList> &ARows)
{
    return TGridArray(ARows.begin(), ARows.end());
}

TEST(GridArrayWrapper, OwnTableWhenCreatedWithoutPointer)
{
    TGridArrayWrapper wrapper;
    EXPECT_EQ(wrapper.GetRowCount(), 0);
    EXPECT_EQ(wrapper.GetColumnCount(), 0);
    // The argument is the highest column index, not a count. On an empty table the call also
    // creates the header, hence one row afterwards.
    wrapper.ColumnCountGrow(1);
    EXPECT_EQ(wrapper.Data().size(), 1);
}

TEST(GridArrayWrapper, WorksOnTheGivenTableWithoutCopying)
{
    // Declared outside the inner block because the wrapper works through its address and the table
    // is read after the wrapper is gone.
    TGridArray data = Grid({{"Date", "Amount"}, {"d1", "5"}});
    {
        TGridArrayWrapper wrapper(&data);
        wrapper.SetCells(1, 1, "7");
        // A negative column is tolerated both ways: the write is dropped and the read gives an
        // empty string.
        wrapper.SetCells(1, -1, "ignored");
        EXPECT_EQ(wrapper.GetCells(1, -1), "");
    }
    EXPECT_EQ(data[1][1], "7"); // the wrapper never frees or copies the table
}

TEST(GridArrayWrapper, ColumnCountGrowThenGrowRows)
{
    TGridArrayWrapper wrapper;
    // Rows take their width from the header, so growing them before one exists raises instead of
    // making rows of no width.
    try {
        wrapper.GrowRows(3);
        ADD_FAILURE() << "grew a table without rows";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "call of TGridArrayWrapper.GrowRows: ColumnCountGrow must be called first!");
    }
    // Index 4 means columns 0 to 4, five in all. ColumnTypes and ColumnParams must keep the same
    // length as the header.
    wrapper.ColumnCountGrow(4);
    ASSERT_EQ(wrapper.GetRowCount(), 1);
    EXPECT_EQ(wrapper.GetColumnCount(), 5);
    EXPECT_EQ(wrapper.ColumnTypes.Count(), 5);
    EXPECT_EQ(int(wrapper.ColumnParams.size()), 5);
    wrapper.ColumnCountGrow(2);
    EXPECT_EQ(wrapper.GetColumnCount(), 5);
    EXPECT_EQ(wrapper.ColumnTypes.Count(), 5);
    // The row argument is an index too: 3 gives rows 0 to 3, four with the header.
    wrapper.GrowRows(3);
    ASSERT_EQ(wrapper.GetRowCount(), 4);
    for (const TGridRow &row : wrapper.Data())
        EXPECT_EQ(row.size(), 5);
    wrapper.GrowRows(1); // never shrinks the row count
    EXPECT_EQ(wrapper.GetRowCount(), 4);
}

TEST(GridArrayWrapper, GrowRowsCutsAndPadsToTheHeaderWidth)
{
    TGridArray data = Grid({{"a", "b", "c", "d", "e"}, {"1"}, {"1", "2", "3", "4", "5", "6", "7"}});
    TGridArrayWrapper wrapper(&data);
    // The table already has rows 0 to 2, so nothing is added, yet widths are still corrected: the
    // one-cell row gains four empty cells and the seven-cell row loses "6" and "7".
    wrapper.GrowRows(2);
    EXPECT_EQ(data[1], (QStringList{"1", "", "", "", ""}));
    EXPECT_EQ(data[2], (QStringList{"1", "2", "3", "4", "5"}));
}

// Loaders grow once per cell. Rows lengthened in place are cut back to the header's
// width by the next call, and a new column widens every row.
TEST(GridArrayWrapper, GrowRowsKeepsEveryRowAtTheHeaderWidthWhileALoaderFillsIt)
{
    const QStringList fields{"A", "B", "C"};
    TGridArrayWrapper wrapper;
    for (int c = 0; c < fields.size(); ++c)
        wrapper.SetColumnParams(c, fields[c], TFieldType::ftString, "", "");
    const auto load = [&](int AFirst, int ALast) {
        for (int r = AFirst; r <= ALast; ++r)
            for (const QString &field : fields)
                wrapper.SetFieldCellParams(r, field, field + QString::number(r), TFieldType::ftUnknown);
    };
    // Counts the header as well, so 100 loaded rows give 101.
    const auto rowsOfWidth = [&](qsizetype AWidth) {
        return std::count_if(wrapper.Data().cbegin(), wrapper.Data().cend(),
                             [AWidth](const TGridRowView &ARow) { return ARow.size() == AWidth; });
    };
    load(1, 50);
    // Lengthens rows 1 to 50 from three cells to five directly in the table, without the wrapper
    // being told.
    for (int r = 1; r <= 50; ++r)
        wrapper.Data()[r] << "x"
                          << "y";
    // Writes only to later rows, yet rows 1 to 50 must come back to three cells. Sizing just the
    // newly added rows would fail here.
    load(51, 100);
    EXPECT_EQ(rowsOfWidth(3), 101);
    EXPECT_EQ(wrapper.Data()[1], (QStringList{"A1", "B1", "C1"}));
    EXPECT_EQ(wrapper.GetCells(100, 2), "C100");

    // A new column widens the header and every row; the cells cut before stay gone.
    wrapper.SetFieldCellParams(101, "D", "d", TFieldType::ftUnknown);
    EXPECT_EQ(rowsOfWidth(4), 102);
    EXPECT_EQ(wrapper.Data()[1], (QStringList{"A1", "B1", "C1", ""}));
    EXPECT_EQ(wrapper.GetCells(101, 3), "d");
}

TEST(GridArrayWrapper, GrowRowsSizesEveryRowOfAReplacedOrClearedTable)
{
    const TGridArray sized = Grid({{"a", "b"}, {"1", "2"}, {"3", ""}});
    TGridArray data = Grid({{"a", "b"}, {"1", "2"}, {"3", "4"}});
    TGridArrayWrapper wrapper(&data);
    wrapper.GrowRows(2);
    // The wrapper's pointer stays valid, as only the contents are replaced. With two columns and
    // three rows as before, comparing dimensions with the previous call would not reveal the rows
    // of three cells and one.
    data = Grid({{"a", "b"}, {"1", "2", "x"}, {"3"}}); // same header width and row count
    wrapper.GrowRows(2);
    EXPECT_EQ(data, sized);

    // A reload clears the document's table in place and appends the new rows.
    TDocCSV doc;
    // Gives the table two columns and three rows first, so the refilled one below has the same
    // dimensions and again differs only in its row widths.
    doc.DataObj().ColumnCountGrow(1);
    doc.DataObj().GrowRows(2);
    doc.ClearData();
    doc.GetData() << TGridRow{"a", "b"} << TGridRow{"1", "2", "x"} << TGridRow{"3"};
    doc.DataObj().GrowRows(2);
    EXPECT_EQ(doc.GetData(), sized);
}

TEST(GridArrayWrapper, ColumnIndexByTitle)
{
    TGridArray data = Grid({{"Sum", "Amount", "Sum"}});
    TGridArrayWrapper wrapper(&data);
    // An index no lookup returns, so an unsuccessful search can be seen to leave the variable
    // alone.
    int idx = -7;
    EXPECT_TRUE(wrapper.ColumnIndexByTitle("amount", idx));
    EXPECT_EQ(idx, 1);
    EXPECT_TRUE(wrapper.ColumnIndexByTitle("SUM", idx));
    EXPECT_EQ(idx, 2); // the last match wins
    idx = -7;
    EXPECT_FALSE(wrapper.ColumnIndexByTitle("Region", idx));
    EXPECT_EQ(idx, -7);
    TGridArrayWrapper empty;
    EXPECT_FALSE(empty.ColumnIndexByTitle("Sum", idx));
}

TEST(GridArrayWrapper, SetFieldCellParamsAppendsColumnAndGrows)
{
    TGridArray data = Grid({{"Date", "Amount"}});
    TGridArrayWrapper wrapper(&data);
    // One call does three things: it appends the unknown field as column 2, adds rows 1 and 2, and
    // widens each row to three cells.
    wrapper.SetFieldCellParams(2, "Region", "North", TFieldType::ftString);
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(data[0], (QStringList{"Date", "Amount", "Region"}));
    EXPECT_EQ(data[2][2], "North");
    EXPECT_EQ(data[1].size(), 3);
    EXPECT_EQ(wrapper.FieldType("Region"), TFieldType::ftString);
    EXPECT_EQ(wrapper.ColumnParams[2]->Name, "Region");
    // The same field again reuses its column.
    wrapper.SetFieldCellParams(1, "Region", "South", TFieldType::ftUnknown);
    EXPECT_EQ(data[0].size(), 3);
    EXPECT_EQ(data[1][2], "South");
}

TEST(GridArrayWrapper, LoaderFillsCellByCellInOrderOfFirstAppearance)
{
    TGridArrayWrapper wrapper;
    wrapper.ColumnCountGrow(0);
    // The records differ in fields: "sum" first appears in the second one and so becomes the last
    // column, while that record's missing "id" leaves an empty cell.
    const QList<QList<QPair<QString, QString>>> records = {{{"id", "1"}, {"name", "A"}}, {{"name", "B"}, {"sum", "9"}}};
    int row = 1;
    for (const auto &record : records) {
        for (const auto &[field, value] : record)
            wrapper.SetFieldCellParams(row, field, value, TFieldType::ftUnknown);
        ++row;
    }
    // Column 0 was created untitled by ColumnCountGrow(0); "id" is found by no name there.
    EXPECT_EQ(wrapper.Data()[0], (QStringList{"", "id", "name", "sum"}));
    EXPECT_EQ(wrapper.Data()[2], (QStringList{"", "", "B", "9"}));
}

TEST(GridArrayWrapper, SetCellAndCellValueByNameOrTitle)
{
    TGridArray data = Grid({{"Date", "Amount"}, {"d", "1"}});
    TGridArrayWrapper wrapper(&data);
    // Title and field name differ here, so the lookups below show that either one finds the
    // column.
    wrapper.SetColumnParams(1, "Amount", TFieldType::ftMoney, "amount_raw", "");
    wrapper.SetCell(1, "amount_raw", "2", true);
    EXPECT_EQ(data[1][1], "2");
    wrapper.SetCell(1, "Date", "d2", true); // by title
    EXPECT_EQ(data[1][0], "d2");
    try {
        wrapper.SetCell(1, "Region", "x", true);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TGridArrayWrapper: No column with name Region");
    }
    // With the last argument false a missing column is skipped silently, where true raised above.
    wrapper.SetCell(1, "Region", "x", false);
    // Reading an absent column gives an empty string even with true as the last argument.
    EXPECT_EQ(wrapper.CellValue(1, "Region", true), "");
    EXPECT_EQ(wrapper.CellValue(1, "AMOUNT_RAW", false), "2");
    EXPECT_EQ(wrapper.FieldType("Amount"), TFieldType::ftMoney);
    EXPECT_EQ(wrapper.FieldType("Region"), TFieldType::ftUnknown);
}

TEST(GridArrayWrapper, SetColumnParamsIncAndClear)
{
    TGridArrayWrapper wrapper;
    int column = 0;
    // The column variable is advanced by each call, from 0 to 2 over the two.
    wrapper.SetColumnParamsInc(column, "A", TFieldType::ftInteger, "");
    wrapper.SetColumnParamsInc(column, "B", TFieldType::ftString, "b");
    EXPECT_EQ(column, 2);
    EXPECT_EQ(wrapper.Data()[0], (QStringList{"A", "B"}));
    EXPECT_EQ(wrapper.ColumnParams[0]->Name, "A");
    wrapper.Clear();
    EXPECT_EQ(wrapper.GetRowCount(), 0);
    EXPECT_EQ(wrapper.GetColumnCount(), 0);
}

TEST(GridArrayWrapper, MapFieldTitlesWithTableUnlessHidden)
{
    TGridArrayWrapper wrapper;
    // The alias reads table, colon, field, then an optional type after "#". The type goes to
    // ColumnTypes and is left out of the title.
    wrapper.MapField(0, "Deals:Amount#ftMoney");
    // Affects only titles made afterwards: column 0 keeps "Deals: Amount", column 1 becomes plain
    // "Stage", and "Leads" is still shown.
    wrapper.SetHiddenTablePrefix("Deals");
    wrapper.MapField(1, "Deals:Stage");
    wrapper.MapField(2, "Leads:Price");
    EXPECT_EQ(wrapper.Data()[0], (QStringList{"Deals: Amount", "Stage", "Leads: Price"}));
    EXPECT_EQ(wrapper.ColumnTypes[0], TFieldType::ftMoney);
    EXPECT_EQ(wrapper.ColumnParams[0]->Table, "Deals");
    EXPECT_EQ(wrapper.ColumnParams[0]->Name, "Amount");
    EXPECT_EQ(wrapper.FieldAliasToLocalizedFieldTitle("Leads:Price#ftMoney"), "Leads: Price");
    EXPECT_EQ(wrapper.FieldAliasToLocalizedFieldTitle("Amount"), "Amount");
}

TEST(GridArrayWrapper, HeaderAppendOfUserFields)
{
    TGridArray data = Grid({{"ID"}});
    TGridArrayWrapper wrapper(&data);
    TUserFieldColumn a("UF_1", "Colour");
    TColumnsDictionary fields;
    // The dictionary holds a pointer to the local column, which must therefore outlive the append.
    fields.insert("UF_1", &a);
    wrapper.GridArrayHeaderAppend(fields, 1);
    EXPECT_EQ(data[0], (QStringList{"ID", "Colour"}));
}

} // namespace
