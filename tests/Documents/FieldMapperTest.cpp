// JSON records into grid-array rows by a list of paths.

#include "Documents/FieldMapper.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Platform/Json/zkJsonValue.h"

#include <gtest/gtest.h>

namespace {

// Checks a mapper that turns a comma-separated list of paths into fields and copies what a JSON
// record holds at those paths into a grid row. InitGridArray lays down the header row first, since
// SerializeRowValues compares its width with the field count. Given a record, SerializeRowValues
// fills the fields' values and then writes the row; without one, it writes the values the fields
// already hold.
TEST(FieldMapper, TheHeaderGivesOneFieldPerPathInOrder)
{
    TFieldMapper mapper(QStringLiteral("id,contact.name,tags[0]"));
    ASSERT_EQ(mapper.Count(), 3);
    EXPECT_EQ(mapper.Items(0)->Path, "id");
    EXPECT_EQ(mapper.Items(1)->Path, "contact.name");
    EXPECT_EQ(mapper.Items(2)->Path, "tags[0]");
    // Two old rows go in, so the comparison below shows that the header replaces all former
    // content.
    TGridArray grid{{"old"}, {"rows"}};
    mapper.InitGridArray(grid);
    EXPECT_EQ(grid, TGridArray({{"id", "contact.name", "tags[0]"}}));

    // A null header drops the earlier three fields and leaves none, not one field with an empty
    // path.
    mapper.InitFromHeaderString(QString());
    EXPECT_EQ(mapper.Count(), 0);
}

TEST(FieldMapper, ARepeatedPathIsFoundAsTheLaterField)
{
    TFieldMapper mapper(QStringLiteral("id,name,id"));
    TFieldMapperField *field = nullptr;
    ASSERT_TRUE(mapper.FieldByPath("id", field));
    EXPECT_EQ(field, mapper.Items(2));
    // Lookup is case-sensitive, and a miss leaves the out parameter untouched, so callers must
    // test the result, not the pointer.
    EXPECT_FALSE(mapper.FieldByPath("ID", field));
    EXPECT_EQ(field, mapper.Items(2));
    mapper.Items(0)->Value = "first";
    mapper.Items(2)->Value = "last";
    EXPECT_EQ(mapper.GetCurrentValues("id").toString(), "last");
    EXPECT_FALSE(mapper.GetCurrentValues("missing").isValid());
}

TEST(FieldMapper, ARecordBecomesTheRowOfItsIndex)
{
    TFieldMapper mapper(QStringLiteral("id,contact.name,sum"));
    TGridArray grid;
    mapper.InitGridArray(grid);
    const auto record = ParseJson(QStringLiteral(R"({"id":7,"contact":{"name":"Ann"},"sum":12.50})"));
    // Index 5 on a header-only grid grows it to 6 rows; the skipped rows 1 to 4 get three empty
    // cells each, hence "||".
    mapper.SerializeRowValues(grid, record.get(), 5);
    ASSERT_EQ(grid.size(), 6);
    for (int r = 1; r < 5; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(grid.RowWidth(r), 3);
        EXPECT_EQ(grid[r].join(QLatin1Char('|')), "||");
    }
    // Numbers keep their text as written.
    EXPECT_EQ(grid[5].toList(), QStringList({"7", "Ann", "12.50"}));
    // An earlier row is written in place; the array does not shrink.
    mapper.SerializeRowValues(grid, record.get(), 2);
    EXPECT_EQ(grid.size(), 6);
    EXPECT_EQ(grid[2].toList(), QStringList({"7", "Ann", "12.50"}));
}

// Fields are read in header order before the grid is touched: "absent" stops the pass, so "sum"
// stays unset although the record has it.
TEST(FieldMapper, AMissingPathRaisesAndTheFieldsBeforeItKeepTheirValues)
{
    TFieldMapper mapper(QStringLiteral("id,name,absent,sum"));
    const auto record = ParseJson(QStringLiteral(R"({"id":"1","name":"Ann","sum":3})"));
    TGridArray grid;
    mapper.InitGridArray(grid);
    EXPECT_THROW(mapper.SerializeRowValues(grid, record.get(), 1), EJSONPathNotFound);
    EXPECT_EQ(mapper.GetCurrentValues("id").toString(), "1");
    EXPECT_EQ(mapper.GetCurrentValues("name").toString(), "Ann");
    EXPECT_FALSE(mapper.GetCurrentValues("sum").isValid());
    // Nothing was written.
    EXPECT_EQ(grid.size(), 1);
}

TEST(FieldMapper, TheHeaderRowMustHoldOneCellPerField)
{
    TFieldMapper mapper(QStringLiteral("a,b"));
    for (TGridArray grid : {TGridArray(), TGridArray({{"a"}}), TGridArray({{"a", "b", "c"}})}) {
        try {
            mapper.SerializeRowValues(grid, 1);
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed &e) {
            EXPECT_EQ(e.Message(), "TFieldMapper.SerializeRowValues: Count=Length(AGridArray[0]");
        }
    }
    TGridArray grid{{"a", "b"}};
    // The header fits here, so the negative index alone raises.
    EXPECT_THROW(mapper.SerializeRowValues(grid, -1), ERangeError);
    // Row 0 may be written: the array keeps only its header row.
    mapper.Items(0)->Value = 1;
    // The second field has no value and becomes an empty cell.
    mapper.SerializeRowValues(grid, 0);
    EXPECT_EQ(grid, TGridArray({{"1", ""}}));
}

} // namespace
