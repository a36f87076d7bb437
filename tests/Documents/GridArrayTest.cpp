#include "zkGridArray.h"

#include <gtest/gtest.h>

namespace {

TGridArray Grid(const QList<QStringList> &ARows)
{
    return TGridArray(ARows.begin(), ARows.end());
}

TEST(GridArrayWrapper, OwnTableWhenCreatedWithoutPointer)
{
    TGridArrayWrapper wrapper;
    EXPECT_EQ(wrapper.GetRowCount(), 0);
    EXPECT_EQ(wrapper.GetColumnCount(), 0);
    wrapper.ColumnCountGrow(1);
    EXPECT_EQ(wrapper.Data().size(), 1);
}

TEST(GridArrayWrapper, WorksOnTheGivenTableWithoutCopying)
{
    TGridArray data = Grid({{"Date", "Amount"}, {"d1", "5"}});
    {
        TGridArrayWrapper wrapper(&data);
        wrapper.SetCells(1, 1, "7");
        wrapper.SetCells(1, -1, "ignored");
        EXPECT_EQ(wrapper.GetCells(1, -1), "");
    }
    EXPECT_EQ(data[1][1], "7"); // the wrapper never frees or copies the table
}

TEST(GridArrayWrapper, ColumnCountGrowThenGrowRows)
{
    TGridArrayWrapper wrapper;
    EXPECT_THROW(wrapper.GrowRows(3), Exception);
    wrapper.ColumnCountGrow(4);
    ASSERT_EQ(wrapper.GetRowCount(), 1);
    EXPECT_EQ(wrapper.GetColumnCount(), 5);
    EXPECT_EQ(wrapper.ColumnTypes.Count(), 5);
    EXPECT_EQ(int(wrapper.ColumnParams.size()), 5);
    wrapper.ColumnCountGrow(2);
    EXPECT_EQ(wrapper.GetColumnCount(), 5);
    EXPECT_EQ(wrapper.ColumnTypes.Count(), 5);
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
    wrapper.GrowRows(2);
    EXPECT_EQ(data[1], (QStringList{"1", "", "", "", ""}));
    EXPECT_EQ(data[2], (QStringList{"1", "2", "3", "4", "5"}));
}

TEST(GridArrayWrapper, ColumnIndexByTitle)
{
    TGridArray data = Grid({{"Sum", "Amount", "Sum"}});
    TGridArrayWrapper wrapper(&data);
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
    wrapper.SetCell(1, "Region", "x", false);
    EXPECT_EQ(wrapper.CellValue(1, "Region", true), "");
    EXPECT_EQ(wrapper.CellValue(1, "AMOUNT_RAW", false), "2");
    EXPECT_EQ(wrapper.FieldType("Amount"), TFieldType::ftMoney);
    EXPECT_EQ(wrapper.FieldType("Region"), TFieldType::ftUnknown);
}

TEST(GridArrayWrapper, SetColumnParamsIncAndClear)
{
    TGridArrayWrapper wrapper;
    int column = 0;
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
    wrapper.MapField(0, "Deals:Amount#ftMoney");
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
    fields.insert("UF_1", &a);
    wrapper.GridArrayHeaderAppend(fields, 1);
    EXPECT_EQ(data[0], (QStringList{"ID", "Colour"}));
}

} // namespace
