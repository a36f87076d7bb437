// The conditions grid of the "Filters, ratios" editor: rows by mode, the entries
// each column type offers, what choosing and typing store, the segment panel and
// "Edit as text".

#include "FiltersRatiosFixture.h"

#include "Forms/zkFilterConditionsModel.h"
#include "Kernel/KernelFin.h"

namespace {

using M = TFilterConditionsModel;

// Exercises the conditions grid without a widget: tests select cells, choose entries and finish
// edits on the model, then check both the cell texts and the TQRDFilter behind them. Show() binds
// the model to a filter and refills the rows, and SetKernel() supplies the columns and clusters of
// the data. Calls such as Choose() and ApplySegments() name no cell, so they act on the one last
// given to SelectCell(). Selecting can itself add a condition to the filter, which the next Show()
// removes again if it stayed empty.
class FilterConditionsModelTest : public FiltersRatiosFixture
{
protected:
    void SetUp() override
    {
        FiltersRatiosFixture::SetUp();
        Open();
        // Comes after Open(), so that the model gets the kernel of the opened data. A test that
        // opens other data has to set the kernel again.
        Model.SetKernel(&Fin());
    }
    // The row of a source column in "All parameters" mode.
    int RowOf(const QString &AColumn)
    {
        for (int row = 0; row < Model.RowCount(); ++row)
            if (Model.Cell(row, M::cParameter) == AColumn)
                return row;
        // ADD_FAILURE does not stop the test, so the caller goes on with row -1 and may report
        // further failures.
        ADD_FAILURE() << AColumn.toStdString();
        return -1;
    }
    // Reads the cells in column order: parameter, segment, exclude, condition, value and so on, so
    // one list checks that an edit changed nothing else in the row.
    QStringList Row(int ARow)
    {
        QStringList cells;
        for (int col = 0; col < M::ColumnCount; ++col)
            cells << Model.Cell(ARow, col);
        return cells;
    }
    // Selects the cell and chooses the entry of that text.
    void Choose(int ARow, int ACol, const QString &AEntry)
    {
        // Selection has to come first: it yields the entries and fixes the cell that
        // Model.Choose() writes to, as that call takes only an index. A failed ASSERT leaves just
        // this helper, and the calling test runs on.
        const TCellAction action = Model.SelectCell(ARow, ACol, false);
        ASSERT_EQ(action.Kind, TCellAction::TKind::DropDown);
        const int index = EntryIndexOf(action.Entries, AEntry);
        ASSERT_GE(index, 0) << AEntry.toStdString();
        Model.Choose(index);
    }

    TFilterConditionsModel Model;
};

TEST_F(FilterConditionsModelTest, EveryColumnTypeOffersItsConditions)
{
    TQRDFilter &filter = AddFilter("Filter");
    Model.Show(&filter);
    // The cases below rely on these types. Checking them first separates changed fixture data from
    // a fault in the entries.
    ASSERT_EQ(Fin().FindParameterFromInitial("Region")->ParameterType(), TParameterType::ptString);
    ASSERT_EQ(Fin().FindParameterFromInitial("Amount")->ParameterType(), TParameterType::ptNumerical);
    ASSERT_EQ(Fin().FindParameterFromInitial("Date")->ParameterType(), TParameterType::ptDate);
    struct Case
    {
        QString Column;
        int Col;
        QStringList Entries;
    } cases[] = {
        {"Region", M::cCondition, {"None", "Empty", "Filled", "Contains"}},
        {"Amount",
         M::cCondition,
         {"None", "Empty", "Filled", "Equals", "More", "More or equal", "Less", "Less or equal", "Not equal"}},
        {"Date",
         M::cCondition,
         {"None", "Selected period", "Empty", "Filled", "Equals", "More", "More or equal", "Less", "Less or equal",
          "Not equal"}},
        {"Date",
         M::cDateRange,
         {"None", "This year", "This month", "This week", "Yesterday", "Today", "Last month", "Next month"}},
        {"Date", M::cValue, {"None", "Begin date", "End date", "Now"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.Column + " " + M::ColumnTitle(c.Col)).toStdString());
        const TCellAction action = Model.SelectCell(RowOf(c.Column), c.Col, false);
        ASSERT_EQ(action.Kind, TCellAction::TKind::DropDown);
        EXPECT_EQ(TextsOf(action.Entries), c.Entries);
        // The filter has no conditions yet, so the first entry, "None", is the current one in each
        // case.
        EXPECT_EQ(action.Current, 0);
        EXPECT_EQ(action.MinWidth, 150);
        EXPECT_FALSE(action.SelectsCell);
        // Each condition entry carries its value.
        if (c.Col == M::cCondition)
            for (const TEditorEntry &entry : action.Entries)
                EXPECT_EQ(entry.Text, ConditionText(static_cast<TCondition>(entry.Value)));
    }
    // The value of a text or number column is typed; its date range is no drop-down.
    EXPECT_EQ(Model.SelectCell(RowOf("Region"), M::cValue, false).Kind, TCellAction::TKind::None);
    EXPECT_EQ(Model.SelectCell(RowOf("Amount"), M::cDateRange, false).Kind, TCellAction::TKind::None);
    // A number is typed into the value cell, while a date value is picked from the drop-down
    // tested above.
    EXPECT_TRUE(Model.IsValueTyped(RowOf("Amount")));
    EXPECT_FALSE(Model.IsValueTyped(RowOf("Date")));
}

TEST_F(FilterConditionsModelTest, ChoosingAndTypingStoreIntoTheCondition)
{
    TQRDFilter &filter = AddFilter("Filter");
    Model.Show(&filter);
    const int region = RowOf("Region");
    Choose(region, M::cCondition, "Contains");
    Model.EditDone(region, M::cValue, "abc");
    // The pointer is kept for the rest of the test, so later edits must change this same condition
    // and not replace it.
    const TQRDParameter *condition = filter.Parameters()->ElementsByName("Region");
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(condition->Condition, TCondition::Contains);
    EXPECT_EQ(condition->ValueStr, "abc");
    EXPECT_EQ(Row(region), QStringList({"Region", "", "False", "Contains", "abc", "", "False", "False"}));
    // "Empty" empties the value cell but keeps the text.
    Choose(region, M::cCondition, "Empty");
    EXPECT_EQ(Model.Cell(region, M::cValue), "");
    EXPECT_EQ(condition->ValueStr, "abc");

    // A number in the application's format; a text that does not convert keeps the value.
    UseDecimalComma();
    const int amount = RowOf("Amount");
    Choose(amount, M::cCondition, "More");
    Model.EditDone(amount, M::cValue, "1,5");
    const TQRDParameter *byAmount = filter.Parameters()->ElementsByName("Amount");
    // With the decimal comma in use, "1,5" is stored as the number 1.5 and is shown with the comma
    // again.
    EXPECT_EQ(byAmount->Value, 1.5);
    Model.EditDone(amount, M::cValue, "many");
    EXPECT_EQ(byAmount->Value, 1.5);
    EXPECT_EQ(Model.Cell(amount, M::cValue), "1,5");

    // Dates: a range back to None empties its cell; the value is a named moment.
    const int date = RowOf("Date");
    Choose(date, M::cDateRange, "This month");
    EXPECT_EQ(Model.Cell(date, M::cDateRange), "This month");
    Choose(date, M::cDateRange, "None");
    EXPECT_EQ(Model.Cell(date, M::cDateRange), "");
    Choose(date, M::cCondition, "More or equal");
    Choose(date, M::cValue, "Now");
    // The filter stores the moment itself, not the date it stands for at the time of choosing.
    EXPECT_EQ(filter.Parameters()->ElementsByName("Date")->ValueDate, TValueDate::Now);
    EXPECT_EQ(Model.Cell(date, M::cValue), "Now");

    // The flags: "Include empty" only for a date column.
    Model.EditDone(region, M::cExclude, "True");
    // The flags are edited as the texts "True" and "False", the same ones the cells show.
    Model.EditDone(region, M::cOR, "True");
    Model.EditDone(region, M::cIncludeEmpty, "True");
    Model.EditDone(date, M::cIncludeEmpty, "True");
    EXPECT_TRUE(condition->Exclude);
    EXPECT_TRUE(condition->ORCondition);
    EXPECT_FALSE(condition->EmptyInclude);
    EXPECT_EQ(Model.Cell(region, M::cIncludeEmpty), "False");
    EXPECT_TRUE(filter.Parameters()->ElementsByName("Date")->EmptyInclude);
}

TEST_F(FilterConditionsModelTest, AClickedRowThatStaysEmptyIsRemovedAtTheNextRefill)
{
    TQRDFilter &filter = AddFilter("Filter");
    Model.Show(&filter);
    // In "All parameters" mode the rows come from the columns of the data, so a filter without
    // conditions still fills the grid.
    EXPECT_EQ(Model.RowCount(), int(Fin().ParametersInitial().size()));
    Model.SelectCell(RowOf("Responsible"), M::cExclude, false);
    // Merely selecting a cell adds a condition for that row, so that a following edit has
    // something to write to.
    EXPECT_EQ(filter.Parameters()->Count(), 1);
    EXPECT_NE(Model.Parameter(), nullptr);
    // Show() on the same filter drops the empty condition and resets Parameter() to null. A
    // pointer to such a condition must not be used after a refill.
    Model.Show(&filter);
    EXPECT_TRUE(filter.Parameters()->IsEmpty());
    EXPECT_EQ(Model.Parameter(), nullptr);

    // "Used in filter": one row per condition, none for a filter without conditions.
    Model.SetAllParameters(false);
    Model.Show(&filter);
    EXPECT_EQ(Model.RowCount(), 0);
    TQRDParameter *kept = filter.Parameters()->Add();
    kept->Name = "Region";
    // The flag alone is enough to keep the condition through the refill, although it has no
    // segments, comparison or range.
    kept->Exclude = true;
    Model.Show(&filter);
    ASSERT_EQ(Model.RowCount(), 1);
    EXPECT_EQ(Row(0), QStringList({"Region", "", "True", "", "", "", "False", "False"}));
}

TEST_F(FilterConditionsModelTest, AConditionOnAColumnTheDataLacksEditsAsTextAndFlagsOnly)
{
    TQRDFilter &filter = AddFilter("Filter");
    TQRDParameter *gone = filter.Parameters()->Add();
    gone->Name = "Gone";
    gone->Condition = TCondition::Contains;
    gone->ValueStr = "x";
    Model.SetAllParameters(false);
    Model.Show(&filter);
    ASSERT_EQ(Model.RowCount(), 1);
    // The column is not among those of the data, so there is no type to choose entries by and
    // there are no clusters to list. Even the two cells that otherwise open the segment panel
    // answer None.
    for (int col : {int(M::cParameter), int(M::cSegment), int(M::cCondition), int(M::cDateRange)})
        EXPECT_EQ(Model.SelectCell(0, col, false).Kind, TCellAction::TKind::None) << col;
    Model.EditDone(0, M::cValue, "y");
    // The typed "y" is dropped and the old text stays, whereas the flag edited next is stored, as
    // it needs no column type.
    EXPECT_EQ(gone->ValueStr, "x");
    Model.EditDone(0, M::cExclude, "True");
    EXPECT_TRUE(gone->Exclude);
    EXPECT_TRUE(Model.SegmentItems().empty());
}

TEST_F(FilterConditionsModelTest, TheSegmentPanelListsTheSegmentsThenTheMissingClusters)
{
    TQRDFilter &filter = AddFilter("Filter");
    TQRDParameter *region = filter.Parameters()->Add();
    region->Name = "Region";
    region->Segments()->Add()->Name = "South";
    region->Segments()->Add()->Name = "Gone";
    Model.Show(&filter);
    const int row = RowOf("Region");
    // "Parameter" opens it as "Segments" does, but still selects its row.
    const TCellAction open = Model.SelectCell(row, M::cParameter, false);
    EXPECT_EQ(open.Kind, TCellAction::TKind::OpenSegments);
    EXPECT_TRUE(open.SelectsCell);
    EXPECT_FALSE(Model.SelectCell(row, M::cSegment, false).SelectsCell);
    // The last argument turns OpenSegments into CloseSegments for the same cell, so a second click
    // can shut the panel.
    EXPECT_EQ(Model.SelectCell(row, M::cSegment, true).Kind, TCellAction::TKind::CloseSegments);

    // The filter's own segments lead in their stored order and are marked true, "Gone" included.
    // The clusters follow in the order of the data, marked false and without "South", which would
    // otherwise appear twice.
    std::vector<TSegmentItem> expected{{"South", true}, {"Gone", true}};
    for (const TCluster *cluster : Fin().FindParameterFromInitial("Region")->ClustersInitial())
        if (cluster->Name() != "South")
            expected.push_back({cluster->Name(), false});
    EXPECT_EQ(Model.SegmentItems(), expected);

    Model.ApplySegments({"north", "West"});
    // The new list replaces "South" and "Gone" instead of adding to them, and "north" keeps its
    // spelling.
    EXPECT_EQ(Model.SegmentNames(), QStringList({"north", "West"}));
    EXPECT_EQ(Model.Cell(row, M::cSegment), "north, West");
}

TEST_F(FilterConditionsModelTest, TheSegmentPanelStopsAfterIndex1300)
{
    Open(ManyClients(2000));
    // The model still points at the kernel from SetUp, so it is set again after the second Open().
    Model.SetKernel(&Fin());
    ASSERT_EQ(Fin().FindParameterFromInitial("Client")->ClustersInitial().size(), 2000u);
    TQRDFilter &filter = AddFilter("Filter");
    Model.Show(&filter);
    Model.SelectCell(RowOf("Client"), M::cSegment, false);
    // Index 1300 is still listed: indexes 0 to 1300 make 1301 items out of 2000 clusters.
    EXPECT_EQ(Model.SegmentItems().size(), 1301u);

    // Segments come first and do not count against the clusters.
    const TClusterList &clusters = Fin().FindParameterFromInitial("Client")->ClustersInitial();
    Model.ApplySegments({clusters[0]->Name(), "Other"});
    const std::vector<TSegmentItem> items = Model.SegmentItems();
    // The two segments come on top of the clusters up to index 1300. Cluster 0 is already a
    // segment and is left out, so 1301 - 1 = 1300 clusters remain, from index 1 to 1300.
    ASSERT_EQ(items.size(), 2u + 1300u);
    EXPECT_EQ(items[2].Name, clusters[1]->Name());
    EXPECT_EQ(items.back().Name, clusters[1300]->Name());
}

TEST_F(FilterConditionsModelTest, EditAsTextSortsWithoutRegardToCaseAndKeepsTheFirstForm)
{
    // In the first case "a" comes before "A" and stays, and the second "b" is dropped. In the
    // second "B" comes before "b", so the capital form stays but sorts after "a". An empty line
    // counts as a name and sorts first.
    struct Case
    {
        QStringList Lines;
        QStringList Segments;
    } cases[] = {
        {{"b", "a", "A", "b"}, {"a", "b"}},
        {{"B", "a", "b", "A"}, {"a", "B"}},
        {{"North", "", "east"}, {"", "east", "North"}},
        {{}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Lines.join(",").toStdString());
        EXPECT_EQ(M::SortedDistinctLines(c.Lines), c.Segments);
    }
    TQRDFilter &filter = AddFilter("Filter");
    Model.Show(&filter);
    // Selects the row whose segments the lines are to replace, as SegmentsFromLines() takes no
    // row.
    Model.SelectCell(RowOf("Region"), M::cSegment, false);
    Model.SegmentsFromLines({"b", "a", "A", "b"});
    EXPECT_EQ(Model.SegmentNames(), QStringList({"a", "b"}));
}

} // namespace
