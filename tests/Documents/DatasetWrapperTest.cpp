// A data set read and written as a two-dimensional table.

#include "Documents/zkDatasetWrapper.h"

#include <gtest/gtest.h>

namespace {

// Builds two records, 1 Ann and 2 Bob. Each needs its own Append and Post, and fields are
// addressed by index from 0.
TzkDataSet Deals()
{
    TzkDataSet data;
    data.CreateColumns(QStringList{"Id", "Name"}, 32);
    for (const auto &[id, name] : {std::pair{1, "Ann"}, std::pair{2, "Bob"}}) {
        data.Append();
        data.SetFieldValue(0, id);
        data.SetFieldValue(1, QString::fromLatin1(name));
        data.Post();
    }
    return data;
}

TEST(DatasetWrapper, RowZeroIsTheHeaderAndRecordsFollow)
{
    TzkDataSet data = Deals();
    TzkDatasetWrapper table(&data);
    EXPECT_EQ(table.RowCount(), 3);
    EXPECT_EQ(table.ColumnCount(), 2);
    EXPECT_EQ(table.GetCells(0, 1), "Name");
    EXPECT_EQ(table.GetCells(2, 0), "2");
    // Row 3 lies past the last record: reading it gives an empty string, while writing it raises
    // ERangeError.
    EXPECT_EQ(table.GetCells(3, 0), "");
    EXPECT_EQ(table.GetFields("name", 1), "Ann");
    EXPECT_EQ(table.ColumnTypes[0], TFieldType::ftString);

    table.SetCells(1, 1, "Anna");
    EXPECT_EQ(data.GetCell(1, 1).toString(), "Anna");
    EXPECT_THROW(table.SetCells(3, 0, "x"), ERangeError);
    // A title of its own; the field keeps its name.
    table.SetCells(0, 1, "Client");
    int column = -1;
    // Titles are matched with case and field names without it, so "client" fails here while "NAME"
    // is found below.
    EXPECT_TRUE(table.ColumnIndexByTitle("Client", column));
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(table.ColumnIndexByTitle("client", column));
    EXPECT_EQ(table.ColumnIndexByName("NAME"), 1);
    EXPECT_EQ(table.ColumnNameOrTitleByIdx(1), "Name");
    EXPECT_EQ(data.FieldDefs()[1].Name, "Name");
}

TEST(DatasetWrapper, RowsGrowAndShrinkKeepingTheFirstRecords)
{
    TzkDataSet data = Deals();
    TzkDatasetWrapper table(&data);
    table.GrowRows(4);
    EXPECT_EQ(data.RowCount(), 4);
    EXPECT_EQ(table.GetCells(4, 1), "");
    // GrowRows sets a minimum, so asking for 1 leaves the four records alone.
    table.GrowRows(1);
    EXPECT_EQ(data.RowCount(), 4);
    // SetRowCount counts the header, so 2 keeps one record, Ann's.
    table.SetRowCount(2);
    ASSERT_EQ(data.RowCount(), 1);
    EXPECT_EQ(table.GetCells(1, 1), "Ann");
    // Row 3 no longer exists at this point; the call adds the rows it needs and finds the column
    // by its name.
    table.SetFieldCellParams(3, "Name", "Cid", TFieldType::ftUnknown);
    EXPECT_EQ(table.GetCells(3, 1), "Cid");
    table.Clear();
    EXPECT_EQ(data.RowCount(), 0);
    EXPECT_EQ(table.RowCount(), 1);
    // The fields stay as the data set has them.
    EXPECT_THROW(table.SetColumnCount(3), EzkDataSet);
    EXPECT_THROW(table.SetFieldCellParams(1, "New", "x", TFieldType::ftString), EzkDataSet);
}

} // namespace
