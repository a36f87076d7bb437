/*
 * Checks the in-memory table: its columns are defined first, then records are added with Append,
 * SetFieldValue and Post. Records count from 1 and columns from 0, and an index outside either
 * range raises EzkDataSet.
 */
#include "Documents/zkDataSet.h"

#include <gtest/gtest.h>

namespace {

TEST(ZkDataSet, CreateColumnsByCountOrNames)
{
    TzkDataSet ds;
    ds.CreateColumns(3, TDBFieldType::ftString, 255);
    ASSERT_EQ(ds.ColCount(), 3);
    EXPECT_EQ(ds.FieldDefs()[0].Name, "Col0");
    EXPECT_EQ(ds.FieldDefs()[2].Name, "Col2");
    EXPECT_FALSE(ds.FieldDefs()[1].Required);
    // Replaces the three earlier columns instead of adding to them, so the count is 2 and not 5.
    ds.CreateColumns(QStringList{"Date", "Sum"}, 40);
    EXPECT_EQ(ds.ColCount(), 2);
    EXPECT_EQ(ds.FieldDefs()[1].Size, 40);
    // Names have to differ by more than case, and an empty name is refused as well.
    EXPECT_THROW(ds.CreateColumns(QStringList{"a", "A"}, 10), EzkDataSet);
    EXPECT_THROW(ds.CreateColumns(QStringList{"a", ""}, 10), EzkDataSet);
}

TEST(ZkDataSet, RecordsAreNumberedFromOne)
{
    TzkDataSet ds;
    ds.CreateColumns(QStringList{"a", "b"}, 255);
    EXPECT_THROW(ds.GetCell(1, 0), EzkDataSet);
    for (int i = 1; i <= 2; ++i) {
        ds.Append();
        ds.SetFieldValue(0, QString("a%1").arg(i));
        ds.SetFieldValue(1, i);
        ds.Post();
    }
    EXPECT_EQ(ds.RowCount(), 2);
    EXPECT_EQ(ds.GetCell(2, 0).toString(), "a2");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_THROW(ds.GetCell(3, 0), EzkDataSet);
    EXPECT_THROW(ds.GetCell(1, 2), EzkDataSet);
    QStringList seen;
    ds.ForEach([&](int ARow, int ACol, const QVariant &v) {
        seen << QString("%1.%2=%3").arg(ARow).arg(ACol).arg(v.toString());
    });
    EXPECT_EQ(seen, (QStringList{"1.0=a1", "1.1=1", "2.0=a2", "2.1=2"}));
    // A cancelled record leaves no trace in the count.
    ds.Append();
    ds.Cancel();
    EXPECT_EQ(ds.RowCount(), 2);
}

} // namespace
