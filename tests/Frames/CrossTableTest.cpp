// The cross table: the combos' defaults, the grid over the kernel's table, its sort,
// the double click into the Data tab and the title column's painting.

#include "FrameFixture.h"

#include "Frames/Analyze/zkCrossTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>

namespace {

// The helpers find rows and columns by the titles a user sees and read cells through the frame's
// own model, so a test doesn't depend on the order of the clusters. Grid row r is entry r of the
// layout's Rows, while grid column c belongs to Headers[c - 1], since column 0 holds the row
// titles and has no header entry.
class CrossTableTest : public FrameFixture
{
protected:
    // The frame on its cross-table tab, crossing ARows with AColumns by the Count ratio.
    std::unique_ptr<TFrameAnalyze> CrossFrame(const QString &ARows, const QString &AColumns,
                                              std::unique_ptr<TProject> AProject = nullptr)
    {
        // A null project is passed on as it is; the tests that count rows bring their own.
        auto frame = MakeFrame(std::move(AProject));
        frame->SetActiveViewTab(QStringLiteral("tbCrossTable"));
        Choose(*frame, ARows, AColumns);
        return frame;
    }
    static void Choose(TFrameAnalyze &AFrame, const QString &ARows, const QString &AColumns)
    {
        // findText gives -1 for a text the combo lacks, and index -1 leaves the combo without a
        // choice. A misspelt parameter therefore shows up only later, as an unexpected table.
        AFrame.CrossRowsCombo()->setCurrentIndex(AFrame.CrossRowsCombo()->findText(ARows));
        AFrame.CrossColumnsCombo()->setCurrentIndex(AFrame.CrossColumnsCombo()->findText(AColumns));
        // The ratio is found by its type and then by its current name, so the tests don't rely on
        // how the name is worded.
        const TRatio *count = AFrame.Fin()->RatioByType(TRatioType::Count);
        AFrame.CrossRatiosCombo()->setCurrentIndex(AFrame.CrossRatiosCombo()->findText(count->Name()));
    }
    static int RowOf(TFrameAnalyze &AFrame, const QString &ATitle)
    {
        // The first matching title wins. The result serves as the model's row as well, and -1
        // means there is no such row, so callers check it before use.
        const auto &rows = AFrame.CrossLayout().Rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Title == ATitle)
                return int(i);
        return -1;
    }
    // The grid column whose header ends with ATitle.
    static int ColumnOf(TFrameAnalyze &AFrame, const QString &ATitle)
    {
        // The second test finds a sorted column, whose header carries a marker: "North" matches "▼
        // North" too. A name that merely ends in the same word, such as "Far North", would match
        // as well, so test data should avoid such pairs.
        const QStringList &headers = AFrame.CrossLayout().Headers;
        for (int k = 0; k < headers.size(); ++k)
            if (headers[k] == ATitle || headers[k].endsWith(QStringLiteral(" ") + ATitle))
                return k + 1;
        return -1;
    }
    static QString Cell(TFrameAnalyze &AFrame, int ARow, int ACol)
    {
        return AFrame.CrossModel()->data(AFrame.CrossModel()->index(ARow, ACol), Qt::DisplayRole).toString();
    }
};

TEST_F(CrossTableTest, TheCombosStartAtTheDefaultsAndKeepTheUsersChoice)
{
    // -1 in each place means that nothing has been chosen yet.
    const TCrossChoice first{-1, -1, -1};
    const struct
    {
        TCrossChoice Remembered;
        int Parameters;
        int Ratios;
        // With nothing remembered, one parameter fills the rows only, two or three give 0 against
        // 1, and from four on it is 2 against 3. Without ratios the ratio stays -1.
        TCrossChoice Expected;
    } cases[] = {
        {first, 0, 3, {-1, -1, 0}},
        {first, 1, 3, {0, -1, 0}},
        {first, 2, 3, {0, 1, 0}},
        {first, 3, 3, {0, 1, 0}},
        {first, 4, 3, {2, 3, 0}},
        {first, 6, 3, {2, 3, 0}},
        {first, 4, 0, {2, 3, -1}},
        // Later fills keep what was chosen; a ratio beyond the list falls back to the first.
        {{1, 0, 2}, 4, 3, {1, 0, 2}},
        {{1, 0, 7}, 4, 3, {1, 0, 0}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CrossTableChoice(c.Remembered, c.Parameters, c.Ratios), c.Expected)
            << c.Parameters << " parameters, ratio " << c.Remembered.Ratio;
    // Only the rows and columns decide: ratio 5 doesn't matter here, while the swapped pair below
    // is no longer the default.
    EXPECT_TRUE(IsDefaultCrossChoice({2, 3, 5}));
    EXPECT_FALSE(IsDefaultCrossChoice({3, 2, 0}));

    // Four parameters or more: the third against the fourth.
    auto frame = MakeFrame();
    frame->SetActiveViewTab(QStringLiteral("tbCrossTable"));
    const TParameterList &parameters = frame->Fin()->Parameters();
    // A fatal check, because parameters[2] and parameters[3] are read next.
    ASSERT_GE(parameters.size(), 4u);
    EXPECT_EQ(frame->CrossRowsCombo()->currentText(), parameters[2]->Name());
    EXPECT_EQ(frame->CrossColumnsCombo()->currentText(), parameters[3]->Name());
    EXPECT_EQ(frame->CrossRatiosCombo()->currentIndex(), 0);
}

TEST_F(CrossTableTest, TheGridShowsTheTotalRowFirstThenAColumnPerCluster)
{
    auto frame = CrossFrame("Manager", "Region");
    const TCrossLayout &layout = frame->CrossLayout();
    // front() on an empty list is undefined, so the test stops here if there are no rows.
    ASSERT_FALSE(layout.Rows.empty());
    EXPECT_TRUE(layout.Rows.front().IsTotal);
    EXPECT_EQ(layout.Rows.front().Title, GlobalStrings.Total);
    // The expected headers follow the order of the parameter's clusters, so the comparison checks
    // the order of the columns as well as their names.
    QStringList regions;
    for (const TCluster *c : Param(*frame->Fin(), "Region")->Clusters())
        regions << c->NameExt();
    EXPECT_EQ(layout.Headers, QStringList{GlobalStrings.Total} + regions);
    // Two more than the regions: the title column and the total column.
    EXPECT_EQ(frame->CrossModel()->columnCount(), int(regions.size()) + 2);
    EXPECT_EQ(frame->CrossGrid()->columnWidth(0), 175);
    EXPECT_EQ(frame->CrossGrid()->columnWidth(1), 175);
    // Every row's total is the sum of its cells (a count), and the totals add up too.
    for (int r = 0; r < int(layout.Rows.size()); ++r) {
        double sum = 0;
        for (int c = 2; c < frame->CrossModel()->columnCount(); ++c)
            sum += Cell(*frame, r, c).toDouble();
        EXPECT_EQ(Cell(*frame, r, 1).toDouble(), sum) << layout.Rows[std::size_t(r)].Title.toStdString();
    }
}

TEST_F(CrossTableTest, AHeaderClickSortsByItsColumnWithTheTotalRowFirst)
{
    auto frame = CrossFrame("Manager", "Region");
    // The number stays valid through both sorts, since only rows change places. At least 2 rules
    // out a missing column (-1) as well as the title and total columns.
    const int north = ColumnOf(*frame, "North");
    ASSERT_GE(north, 2);
    // Reads the table as it stands at each call and leaves out row 0, the total, which takes no
    // part in the sort.
    const auto values = [&] {
        std::vector<double> out;
        for (int r = 1; r < int(frame->CrossLayout().Rows.size()); ++r)
            out.push_back(Cell(*frame, r, north).toDouble());
        return out;
    };
    // The first fill by a column sorts it from large to small; the same column again turns the
    // direction round.
    frame->FillCrossTable(north);
    EXPECT_EQ(frame->CrossLayout().Headers[north - 1], "▼ North");
    EXPECT_TRUE(frame->CrossLayout().Rows.front().IsTotal);
    const std::vector<double> larger = values();
    // Read backwards, a falling list must rise: 5, 3, 3, 1 becomes 1, 3, 3, 5. Equal values may
    // stand side by side.
    EXPECT_TRUE(std::is_sorted(larger.rbegin(), larger.rend()));
    frame->FillCrossTable(north);
    EXPECT_EQ(frame->CrossLayout().Headers[north - 1], "▲ North");
    const std::vector<double> smaller = values();
    EXPECT_TRUE(std::is_sorted(smaller.begin(), smaller.end()));
    // The marker belongs to the sorted column alone, so the total's header stays plain.
    EXPECT_EQ(frame->CrossLayout().Headers[0], GlobalStrings.Total);
}

TEST_F(CrossTableTest, ADoubleClickFiltersByBothClustersAlsoUnderTheSortedColumnAndInYesNoColumns)
{
    // Ann has four rows: 10, 40 and 60 in the North, 20 in the South. Of these, 10 and 60 are won.
    // That gives the expected 3, 2 and 4 rows below.
    TGridArray data;
    data.append({"Date", "Manager", "Region", "Won", "Amount"});
    const char *rows[][4] = {{"Ann", "North", "✔", "10"}, {"Ann", "South", "☐", "20"}, {"Bob", "North", "✔", "30"},
                             {"Ann", "North", "☐", "40"}, {"Bob", "South", "✔", "50"}, {"Ann", "North", "✔", "60"}};
    for (int i = 0; i < 6; ++i)
        data.append({QStringLiteral("2024-05-%1").arg(10 + i), rows[i][0], rows[i][1], rows[i][2], rows[i][3]});
    const struct
    {
        const char *Columns;
        const char *Column;
        // Sorting puts a marker into the header and moves rows, and the double click must still
        // find the same two clusters.
        bool Sorted;
        std::size_t Rows;
    } cases[] = {
        {"Region", "North", false, 3},
        {"Region", "North", true, 3},
        // The check-mark cluster's header shows the column's name.
        {"Won", "Won", false, 2},
        {"Won", "Won", true, 2},
        // The total column filters by the row alone.
        {"Region", "Total", false, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Column) + (c.Sorted ? " sorted" : ""));
        // Each case gets a frame of its own, because the double click leaves a temporary filter
        // and another tab behind.
        auto frame = CrossFrame("Manager", c.Columns, MakeProjectOf(data));
        int column = ColumnOf(*frame, c.Column);
        ASSERT_GE(column, 1);
        if (c.Sorted) {
            frame->FillCrossTable(column);
            ASSERT_TRUE(frame->CrossLayout().Headers[column - 1].startsWith("▼ "));
        }
        // Looked up after the sort, which may have moved Ann. Row 0 is the total, so a real row is
        // at least 1.
        const int ann = RowOf(*frame, "Ann");
        ASSERT_GE(ann, 1);
        // The column comes first here, the row second, the other way round than in Cell().
        frame->sgCrossTableDblClick(column, ann);
        EXPECT_EQ(frame->ActiveViewTab(), "tbData");
        ASSERT_NE(frame->Fin()->FilterTemp(), nullptr);
        EXPECT_EQ(frame->Fin()->InitialDataFiltered().size(), c.Rows);
        // The frame is never shown in this test, so isVisible() would be false in any case;
        // isVisibleTo asks whether the button would appear together with the frame.
        EXPECT_TRUE(frame->BackButton()->isVisibleTo(frame.get()));
    }
}

TEST_F(CrossTableTest, ARowSelectsItsOwnClusterAndTheFocusSelectsNothing)
{
    TGridArray data;
    data.append({"Date", "Won", "Region", "Amount"});
    // Rows 0 and 3 get the empty box, the other four the check mark, so both clusters exist.
    for (int i = 0; i < 6; ++i)
        data.append({QStringLiteral("2024-05-1%1").arg(i), i % 3 ? "✔" : "☐", i % 2 ? "North" : "South", "10"});
    auto frame = CrossFrame("Won", "Region", MakeProjectOf(data));
    // A hidden widget can't take the keyboard focus, which the end of this test is about.
    frame->show();
    QApplication::processEvents();
    // The check-mark row shows the column's name; it selects the check-mark cluster.
    const int won = RowOf(*frame, "Won");
    ASSERT_GE(won, 1);
    frame->sgCrossTableSelectCell(won);
    ASSERT_NE(frame->SelectedCluster(), nullptr);
    EXPECT_EQ(frame->SelectedCluster()->Name(), "✔");
    // The total row has no cluster of its own and selects the first cluster of the time parameter.
    frame->sgCrossTableSelectCell(0);
    EXPECT_EQ(frame->SelectedCluster(), frame->Fin()->ParameterTime()->Clusters().front());
    frame->sgCrossTableSelectCell(won);
    // An item view without a current cell may make its first cell current when it gets the focus.
    // If that counted as a user's choice, the total row's cluster would replace the check mark
    // chosen just before.
    frame->CrossTableInit();
    frame->CrossGrid()->setFocus();
    QApplication::processEvents();
    ASSERT_NE(frame->SelectedCluster(), nullptr);
    EXPECT_EQ(frame->SelectedCluster()->Name(), "✔");
}

TEST_F(CrossTableTest, TheTotalRowsTitleOpensTheDataUnfilteredOnlyAtTheDefaultCombos)
{
    auto frame = MakeFrame();
    frame->SetActiveViewTab(QStringLiteral("tbCrossTable"));
    ASSERT_TRUE(IsDefaultCrossChoice(frame->CrossChoice()));
    // Kept to show that the click below opens the same number of rows, not a filtered part.
    const std::size_t all = frame->Fin()->InitialDataFiltered().size();
    // Column 0 of row 0 names no cluster on either side, so there is nothing to filter by.
    frame->sgCrossTableDblClick(0, 0);
    EXPECT_EQ(frame->ActiveViewTab(), "tbData");
    EXPECT_EQ(frame->Fin()->FilterTemp(), nullptr);
    EXPECT_EQ(frame->Fin()->InitialDataFiltered().size(), all);
    EXPECT_TRUE(frame->BackButton()->isVisibleTo(frame.get()));
    frame->bBackClick();
    EXPECT_EQ(frame->ActiveViewTab(), "tbCrossTable");

    // Away from the default pair the same click must do nothing: the tab stays and no filter
    // appears. The check below makes sure that these two really aren't the default pair.
    Choose(*frame, "Region", "Manager");
    ASSERT_FALSE(IsDefaultCrossChoice(frame->CrossChoice()));
    frame->sgCrossTableDblClick(0, 0);
    EXPECT_EQ(frame->ActiveViewTab(), "tbCrossTable");
    EXPECT_EQ(frame->Fin()->FilterTemp(), nullptr);
}

TEST_F(CrossTableTest, TheTitleColumnPaintsTheTotalRowBoldAtTheTrailingEdge)
{
    const QRectF bounds(0, 36, 175, 36);
    const struct
    {
        int Row;
        bool Selected;
        bool Focused;
        // The focus colour goes before the selection colour, and that before the stripes of even
        // and odd rows.
        TAlphaColor Back;
        bool Bold;
        TTextAlign Align;
    } cases[] = {
        {0, false, false, RatiosColors::RowEven, true, TTextAlign::Trailing},
        {1, false, false, RatiosColors::RowOdd, false, TTextAlign::Leading},
        {2, true, false, RatiosColors::SelectedRow, false, TTextAlign::Leading},
        {3, true, true, RatiosColors::FocusedCell, false, TTextAlign::Leading},
    };
    for (const auto &c : cases) {
        const TPaintOps ops = BuildCrossTitleSpec(bounds, c.Row, "Ann", c.Selected, c.Focused);
        ASSERT_EQ(ops.size(), 2u);
        // The background comes first, the text on top of it. The background reaches 3 beyond the
        // cell on each side: here from (-3, 33), 181 wide and 42 high.
        EXPECT_EQ(ops[0].Rect, bounds.adjusted(-3, -3, 3, 3));
        EXPECT_EQ(ops[0].Color, c.Back) << c.Row;
        EXPECT_EQ(ops[1].Style.Color, RatiosColors::Text);
        EXPECT_EQ(ops[1].Style.Bold, c.Bold) << c.Row;
        EXPECT_EQ(ops[1].Style.HAlign, c.Align) << c.Row;
    }
}

TEST_F(CrossTableTest, WithoutFormattingCellsHoldPlainNumbersInBothTables)
{
    TGridArray data;
    data.append({"Date", "Manager", "Region", "Amount"});
    // Bob gets rows 0 and 2, so his sum is 2 x 1500 = 3000.
    for (int i = 0; i < 4; ++i)
        data.append({QStringLiteral("2024-05-1%1").arg(i), i % 2 ? "Ann" : "Bob", "North", "1500"});
    auto frame = MakeFrame(MakeProjectOf(data));
    frame->SetActiveViewTab(QStringLiteral("tbCrossTable"));
    Choose(*frame, "Manager", "Region");
    // Choose() has set the count, so the ratio is changed to the sum afterwards.
    TRatio *sum = frame->Fin()->RatioByType(TRatioType::Sum);
    frame->CrossRatiosCombo()->setCurrentIndex(frame->CrossRatiosCombo()->findText(sum->Name()));
    const int bob = RowOf(*frame, "Bob");
    const QString formatted = Cell(*frame, bob, 1);
    frame->CrossNumbersBox()->click();
    EXPECT_TRUE(frame->ClearValues());
    EXPECT_EQ(Cell(*frame, bob, 1), "3000");
    // If the formatted text were "3000" too, the switch would prove nothing.
    EXPECT_NE(formatted, "3000");
    // The box for the ratios' numbers follows this one: both tables share the setting.
    EXPECT_TRUE(frame->findChild<QCheckBox *>("cbRatiosNumbers")->isChecked());
    frame->CrossNumbersBox()->click();
    EXPECT_EQ(Cell(*frame, bob, 1), formatted);
}

TEST_F(CrossTableTest, TheCrossTableIsGrabbed)
{
    auto frame = CrossFrame("Manager", "Region");
    frame->resize(1100, 620);
    // The first picture is thrown away. Events it leaves in the queue are handled before the
    // second one is taken and saved. The test checks only that the file could be written, not what
    // the picture shows.
    frame->Grab();
    QApplication::processEvents();
    EXPECT_TRUE(frame->Grab().save(TestImagePath(QStringLiteral("cross-table.png"))));
}

} // namespace
