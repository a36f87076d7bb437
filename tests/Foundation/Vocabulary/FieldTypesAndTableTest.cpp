/*
 * Pins down how field paths, camel-case names, user-field columns, column type lists and the
 * abstract table base behave at their edges. The first part feeds text to free functions and
 * compares the results. The table part works through two small descendants: one overrides nothing,
 * so a call shows the base's own error, and the other keeps rows in vectors, so the base's column
 * and field logic can run on real cells. In that logic row 0 holds the column titles, and column
 * parameters and column types grow together.
 */
#include "Foundation/Runtime/zkCustomTable.h"
#include "Foundation/Vocabulary/ColumnsDictionary.h"
#include "Foundation/Vocabulary/zkData.h"
#include "Foundation/Vocabulary/zkFieldTypes.h"
#include "ScopedTranslator.h"

#include <gtest/gtest.h>

#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, and QString lives in the global
// namespace, so the function has to stay outside the unnamed namespace below.
static void PrintTo(const QString &AText, std::ostream *os)
{
    *os << '"' << AText.toStdString() << '"';
}

namespace {

// --- field paths ---

struct PathCase
{
    const char *Path;
    const char *Table;
    const char *Field;
    // Expected type; ftUnknown covers both a path without a type part and a type name that matches
    // nothing.
    TFieldType Type;
};

class FieldPaths : public ::testing::TestWithParam<PathCase>
{};

TEST_P(FieldPaths, ParsesTableFieldAndType)
{
    const PathCase c = GetParam();
    QString table, field;
    // Starts from a type that no case expects, so a parser that left the argument untouched would
    // fail.
    TFieldType type = TFieldType::ftString;
    ParseFieldPath(c.Path, table, field, type);
    EXPECT_EQ(table, c.Table) << c.Path;
    EXPECT_EQ(field, c.Field) << c.Path;
    EXPECT_EQ(type, c.Type) << c.Path;
}

// The first colon ends the table name and the first "#" ends the field: "a:b:c#ftB24crm_status#x"
// gives table "a", field "b:c" and the type text "ftB24crm_status#x", which matches nothing. Type
// names ignore letter case, but a blank beside one makes it unknown, while blanks before the table
// and after the field are dropped. With nothing after the colon the field becomes the whole text,
// so "Deals:" yields the field "Deals:".
INSTANTIATE_TEST_SUITE_P(
    Paths, FieldPaths,
    ::testing::Values(PathCase{"Deals:Amount#ftMoney", "Deals", "Amount", TFieldType::ftMoney},
                      PathCase{"Amount", "", "Amount", TFieldType::ftUnknown},
                      PathCase{"Deals:Amount#ftmoney", "Deals", "Amount", TFieldType::ftMoney},
                      PathCase{"Deals:Amount# ftMoney", "Deals", "Amount", TFieldType::ftUnknown},
                      PathCase{"Deals:Amount#ftMoney ", "Deals", "Amount", TFieldType::ftUnknown},
                      PathCase{"Deals:", "Deals", "Deals:", TFieldType::ftUnknown},
                      PathCase{" Deals:Stage #ftStages", "Deals", "Stage", TFieldType::ftStages},
                      PathCase{"a:b:c#ftB24crm_status#x", "a", "b:c", TFieldType::ftUnknown},
                      PathCase{"a:b#ftB24iblock_element", "a", "b", TFieldType::ftB24iblock_element},
                      PathCase{"#ftDate", "", "", TFieldType::ftDate}, PathCase{"", "", "", TFieldType::ftUnknown}));

struct TextCase
{
    const char *In;
    const char *Out;
};

TEST(SplitCamelCaseTest, BlankBeforeCapitalsAfterNonCapitals)
{
    // The character just before a capital decides. In "CRMDeal" the "D" follows "M", so nothing is
    // inserted; in "Item2Name" the "N" follows a digit and gets a blank. An existing blank is a
    // non-capital too, which is why "Deal Stage" ends up with two.
    const TextCase cases[] = {{"DealStageName", "Deal Stage Name"},
                              {"CRMDeal", "CRMDeal"},
                              {"dealId", "deal Id"},
                              {"Item2Name", "Item2 Name"},
                              {"A", "A"},
                              {"", ""},
                              {"Deal Stage", "Deal  Stage"}};
    for (const TextCase &c : cases)
        EXPECT_EQ(SplitCamelCase(c.In), c.Out) << c.In;
}

TEST(LocalizedTitle, TranslatesOrSplitsThenTranslates)
{
    EXPECT_EQ(LocalizedFieldTitle("DealStage", true), "Deal Stage"); // no translator yet
    // Has to come after the check above, which needs the state without a translator.
    TScopedTranslator translator("Amount=Betrag\nDeal Stage=Phase\n");
    EXPECT_EQ(LocalizedFieldTitle("Amount", true), "Betrag");
    // The name is split first and the result is the key: "DealStage" becomes "Deal Stage", which
    // is translated to "Phase".
    EXPECT_EQ(LocalizedFieldTitle("DealStage", true), "Phase");
    // Without splitting, "DealStage" itself is looked up; only "Deal Stage" has a translation, so
    // the name comes back unchanged.
    EXPECT_EQ(LocalizedFieldTitle("DealStage", false), "DealStage");
    EXPECT_EQ(LocalizedFieldTitle("OpenedAt", true), "Opened At");
}

// --- user-field columns ---

TEST(UserFieldColumn, PathWithAndWithoutTable)
{
    TUserFieldColumn column("api", "Price");
    EXPECT_EQ(column.Path(), "Price");
    // The path is built from the current table name on each call, so a table set after
    // construction shows up in it.
    column.Table = "Leads";
    EXPECT_EQ(column.Path(), "Leads:Price");
}

TEST(UserFieldColumn, DisplayValueThroughTheDictionary)
{
    // Values are stored by id, and display goes in two steps: id to raw value, then raw value to
    // dictionary text.
    TUserFieldColumn column("UF_1", "Kind");
    column.insert(1, "5");
    column.insert(2, "7");
    column.insert(3, "");
    EXPECT_EQ(column.GetDisplayValue(1), "5"); // no display values: the raw value
    EXPECT_EQ(column.GetDisplayValue(99), "");

    column.JsonToDisplayValues(ParseJson(QStringLiteral("[1]")).get()); // not an object: ignored
    column.JsonToDisplayValues(nullptr);
    EXPECT_EQ(column.GetDisplayValue(1), "5");

    // Numbers keep their source spelling, so 6.50 stays "6.50" and is not shortened to "6.5". A
    // nested object has no plain text and is stored as an empty string.
    column.JsonToDisplayValues(ParseJson(QStringLiteral(R"({"5": "Five", "6": 6.50, "8": {"a": 1}})")).get());
    EXPECT_EQ(column.DisplayValues.value("6"), "6.50");
    EXPECT_EQ(column.DisplayValues.value("8"), "");
    EXPECT_EQ(column.GetDisplayValue(1), "Five");
    // Once a dictionary is loaded the raw value is no longer a fallback: id 2 holds "7", which has
    // no entry, so the result is empty.
    EXPECT_EQ(column.GetDisplayValue(2), "");
    EXPECT_EQ(column.GetDisplayValue(3), "");
    EXPECT_EQ(column.GetDisplayValue(99), "");
}

TEST(UserFieldColumn, DuplicateNameRaises)
{
    TDisplayValues dictionary;
    const auto first = ParseJson(QStringLiteral(R"({"1": "a", "2": true})"));
    // Adds to the dictionary passed in, which is what lets the second call below collide with
    // names from the first.
    TUserFieldColumn::WriteDictionary(dictionary, *first->As<TJsonObject>());
    EXPECT_EQ(dictionary.size(), 2);
    EXPECT_EQ(dictionary.value("2"), "true");
    const auto second = ParseJson(QStringLiteral(R"({"3": "c", "1": "again"})"));
    EXPECT_THROW(TUserFieldColumn::WriteDictionary(dictionary, *second->As<TJsonObject>()), EDuplicateKey);
    // The value stored first survives the failed call.
    EXPECT_EQ(dictionary.value("1"), "a");
    // The same name twice in one object is a duplicate too.
    TUserFieldColumn column;
    EXPECT_THROW(column.JsonToDisplayValues(ParseJson(QStringLiteral(R"({"x": 1, "x": 2})")).get()), EDuplicateKey);
}

// --- column types ---

TEST(ZkFieldTypes, SetItemGrowsAndAssignCopies)
{
    TZkFieldTypes types;
    // Setting past the end makes the list long enough for that index: index 3 gives four items,
    // and the skipped ones become ftUnknown.
    types.SetItem(3, TFieldType::ftMoney);
    ASSERT_EQ(types.Count(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(types[i], TFieldType::ftUnknown);
    EXPECT_EQ(types[3], TFieldType::ftMoney);
    types.SetItem(1, TFieldType::ftDate);
    EXPECT_EQ(types.Count(), 4);
    EXPECT_EQ(types[1], TFieldType::ftDate);

    TZkFieldTypes other;
    // Gives the target an item of its own, so the equality below also proves that Assign replaces
    // the old content and does not append to it.
    other.Add(TFieldType::ftString);
    other.Assign(types);
    EXPECT_EQ(other, types);
    EXPECT_THROW(types.SetItem(-1, TFieldType::ftDate), Exception);
}

// --- the abstract table ---

// The least a table must supply; everything else stays the base's.
class TBareTable : public TZkCustomTable
{};

// A table over a list of rows, enough to drive the base's algorithms.
class TListTable : public TZkCustomTable
{
public:
    int GetRowCount() const override { return int(FRows.size()); }
    void SetRowCount(int ACount) override { FRows.resize(std::size_t(ACount)); }
    // Counts the base's own column parameters, so the columns the base adds are visible at once
    // without a second counter here.
    int GetColumnCount() const override { return int(ColumnParams.size()); }
    QString GetCells(int ARow, int AColumn) const override
    {
        // Rows may be shorter than the column count: a cell past the end of its row reads as
        // empty, but a row that does not exist makes at() throw.
        const auto &row = FRows.at(std::size_t(ARow));
        return std::size_t(AColumn) < row.size() ? row[std::size_t(AColumn)] : QString();
    }
    void SetCells(int ARow, int AColumn, const QString &AValue) override
    {
        // Must run before the reference below is taken, since resizing the outer vector can move
        // the rows and leave the reference dangling.
        GrowRows(ARow);
        auto &row = FRows[std::size_t(ARow)];
        if (row.size() <= std::size_t(AColumn))
            row.resize(std::size_t(AColumn) + 1);
        row[std::size_t(AColumn)] = AValue;
    }
    // Compares titles with letter case and returns the first match; AIdx stays untouched when
    // there is none.
    bool ColumnIndexByTitle(const QString &ATitle, int &AIdx) const override
    {
        for (std::size_t i = 0; i < ColumnParams.size(); ++i)
            if (ColumnParams[i]->Title == ATitle) {
                AIdx = int(i);
                return true;
            }
        return false;
    }
    // Takes the last index needed, not a count: GrowRows(3) on an empty table gives four rows. It
    // never shrinks.
    void GrowRows(int ALastRow) override
    {
        if (GetRowCount() <= ALastRow)
            SetRowCount(ALastRow + 1);
    }

private:
    std::vector<std::vector<QString>> FRows;
};

TEST(CustomTable, NotImplementedNamesTheDescendant)
{
    TBareTable table;
    struct Call
    {
        const char *Text;
        std::function<void()> Run;
    };
    // Indirect calls name the virtual method they end in: Clear reports SetRowCount, and
    // ColumnIndexByNameOrTitle reports the title search, reached because a table without columns
    // has no name to match.
    const Call calls[] = {
        {"TBareTable.GetCells is not implemented", [&] { table.GetCells(0, 0); }},
        {"TBareTable.GetRowCount is not implemented", [&] { table.RowCount(); }},
        {"TBareTable.SetRowCount is not implemented", [&] { table.SetRowCount(1); }},
        {"TBareTable.GetColumnCount is not implemented", [&] { table.ColumnCount(); }},
        {"TBareTable.SetCells is not implemented", [&] { table.SetCells(0, 0, "x"); }},
        {"TBareTable.GrowRows is not implemented", [&] { table.GrowRows(1); }},
        {"TBareTable.ColumnNameOrTitleByIdx is not implemented", [&] { table.ColumnNameOrTitleByIdx(0); }},
        {"TBareTable.ColumnIndexByTitle(const AColumnName: string; var AIdx: Integer) is not implemented",
         [&] { table.ColumnIndexByNameOrTitle("x"); }},
        {"TBareTable.SetRowCount is not implemented", [&] { table.Clear(); }},
    };
    for (const Call &call : calls) {
        try {
            call.Run();
            ADD_FAILURE() << "no exception: " << call.Text;
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), call.Text);
        }
    }
}

TEST(CustomTable, ColumnCountNeverShrinks)
{
    TListTable table;
    table.SetColumnCount(5);
    EXPECT_EQ(table.ColumnCount(), 5);
    EXPECT_EQ(table.ColumnTypes.Count(), 5);
    table.SetColumnCount(2);
    EXPECT_EQ(table.ColumnCount(), 5);
    EXPECT_EQ(table.ColumnTypes.Count(), 5);
    // The argument is the last column index needed: 1 is already covered by five columns, while 6
    // below raises the count to seven.
    table.ColumnCountGrow(1);
    EXPECT_EQ(table.ColumnCount(), 5);
    table.ColumnCountGrow(6);
    EXPECT_EQ(table.ColumnCount(), 7);
    EXPECT_EQ(table.ColumnTypes[6], TFieldType::ftUnknown);
    EXPECT_TRUE(table.ColumnParams[6]->Name.isEmpty());
    table.Clear();
    EXPECT_EQ(table.RowCount(), 0);
    EXPECT_EQ(table.ColumnCount(), 7);
}

TEST(CustomTable, ColumnParamsSetHeaderAndFindByNameOrTitle)
{
    TListTable table;
    // Column 1 is set before column 0 exists, so the call has to create both.
    table.SetColumnParams(1, "Amount", TFieldType::ftMoney, "", "Deals");
    table.SetColumnParams(0, "Created on", TFieldType::ftUnknown, "CREATED", "");
    EXPECT_EQ(table.ColumnCount(), 2);
    EXPECT_EQ(table.ColumnParams[1]->Name, "Amount"); // the title stands in for an empty name
    EXPECT_EQ(table.ColumnParams[1]->Table, "Deals");
    EXPECT_EQ(table.ColumnParams[1]->Path(), "Deals:Amount");
    EXPECT_EQ(table.ColumnTypes[1], TFieldType::ftMoney);
    EXPECT_EQ(table.ColumnTypes[0], TFieldType::ftUnknown);
    // The title is also written to row 0, which serves as the header row.
    EXPECT_EQ(table.GetCells(0, 0), "Created on");
    EXPECT_EQ(table.GetCells(0, 1), "Amount");

    // The name search ignores letter case and does not look at titles; only the combined search
    // falls back to them.
    EXPECT_EQ(table.ColumnIndexByName("created"), 0);
    EXPECT_EQ(table.ColumnIndexByName("Created on"), -1);
    EXPECT_EQ(table.ColumnIndexByNameOrTitle("Created on"), 0);
    EXPECT_EQ(table.ColumnIndexByNameOrTitle("missing"), -1);

    // A later call keeps a type already set when given ftUnknown.
    table.SetColumnParams(1, "Sum", TFieldType::ftUnknown, "Amount", "");
    EXPECT_EQ(table.ColumnTypes[1], TFieldType::ftMoney);
    EXPECT_EQ(table.GetCells(0, 1), "Sum");
}

TEST(CustomTable, FieldCellsByNameOrTitle)
{
    TListTable table;
    // Creates column 0 for "City" and grows the table to four rows, because the value goes into
    // row 3.
    table.SetFieldCellParams(3, "City", "Oslo", TFieldType::ftString);
    table.SetFieldCellParams(1, "Price", "10", TFieldType::ftMoney);
    // Finds the existing "City" column despite the letter case, so no third column appears, and
    // ftUnknown leaves its type at ftString.
    table.SetFieldCellParams(2, "city", "Bergen", TFieldType::ftUnknown);
    EXPECT_EQ(table.ColumnCount(), 2);
    EXPECT_EQ(table.RowCount(), 4);
    EXPECT_EQ(table.GetFields("City", 3), "Oslo");
    EXPECT_EQ(table.GetFields("City", 2), "Bergen");
    EXPECT_EQ(table.GetFields("PRICE", 1), "10");
    EXPECT_EQ(table.ColumnTypes[0], TFieldType::ftString);
    EXPECT_EQ(table.ColumnTypes[1], TFieldType::ftMoney);
    EXPECT_EQ(table.GetFields("nothing", 1), "");

    table.SetFields("Price", 2, "12");
    // Writing to an unknown field is silently dropped: no column is added and no error is raised.
    table.SetFields("nothing", 2, "lost");
    EXPECT_EQ(table.GetFields("Price", 2), "12");
    EXPECT_EQ(table.ColumnCount(), 2);
}

TEST(DataDictionary, AnswersEmptyValues)
{
    TnDataBase base("db");
    EXPECT_EQ(base.CreateView("SELECT 1"), nullptr);
    TnTable table("t");
    // Even with a field present the base table holds no data, so both an existing column's first
    // row and a row far past the end read as empty.
    table.Fields.push_back(std::make_unique<TnField>("f"));
    EXPECT_TRUE(table.GetValue(0, 0).IsEmpty());
    EXPECT_TRUE(table.GetValue(5, 0).IsEmpty());
}

} // namespace
