// The Artificial Intelligence view: the priority rule, the rows the kernel's sets let
// through, the columns with and without an amount column, the colours, and the grid
// in the frame (selection, drill-down, the image of the tab).

#include "FrameFixture.h"

#include "Frames/Analyze/zkRobotLayout.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

// Two routes are checked here. Some tests call BuildRobotLayout on the kernel and read its headers
// and rows directly, others go through the frame and read the grid it filled. Both start from the
// same comparison of April with May, so expectations about Ann, Bob and Cyd hold across the tests.
class RobotViewTest : public FrameFixture
{
protected:
    // April is the base period, May the current one. Ann falls (15 rows, then 8), Cyd
    // grows (10, then 14), Bob grows on few rows (4, then 8); "Note" is mostly empty.
    static TGridArray CompareTable(bool AMoney = true)
    {
        TGridArray data;
        QStringList header{"Date", "Manager", "Note"};
        if (AMoney)
            header << "Amount";
        data.append(header);
        // Appends ACount rows for one manager, one a day from the 1st of the month. The largest
        // count is 15, so the dates stay valid in both months and inside the compared periods.
        const auto add = [&](const QString &AManager, int AMonth, int ACount) {
            for (int i = 0; i < ACount; ++i) {
                // The month and day are padded to two digits, so month 4 and i = 0 give
                // "2024-04-01". The note depends on the table's size before the append: rows 11,
                // 22, 33, 44 and 55 get "call", the other 54 of the 59 data rows stay empty.
                QStringList row{QStringLiteral("2024-%1-%2")
                                    .arg(AMonth, 2, 10, QLatin1Char('0'))
                                    .arg(1 + i, 2, 10, QLatin1Char('0')),
                                AManager, data.size() % 11 == 0 ? QStringLiteral("call") : QString()};
                // The amount is the same in each row, so sums move in step with counts: Ann goes
                // from 1500 to 800 while her rows go from 15 to 8.
                if (AMoney)
                    row << QStringLiteral("100");
                data.append(row);
            }
        };
        add("Ann", 4, 15);
        add("Ann", 5, 8);
        add("Cyd", 4, 10);
        add("Cyd", 5, 14);
        add("Bob", 4, 4);
        add("Bob", 5, 8);
        return data;
    }

    std::unique_ptr<TFrameAnalyze> CompareFrame(bool AMoney = true)
    {
        // The kernel reads the table first. The comparison is then switched on and given its
        // bounds, whole months, with the base period passed before the current one.
        auto frame = MakeFrame(MakeProjectOf(CompareTable(AMoney)));
        frame->Fin()->SetIsComparePeriods(true);
        frame->ComparePeriods(EncodeDate(2024, 4, 1), EncodeDate(2024, 4, 30), EncodeDate(2024, 5, 1),
                              EncodeDate(2024, 5, 31));
        return frame;
    }

    // Finds a row by the texts it shows. The pointer leads into ALayout.Rows, so the layout must
    // outlive it. Null means that the sets left the segment out, which some tests expect.
    static const TRobotRow *RowOf(const TRobotLayout &ALayout, const QString &AParameter, const QString &ASegment)
    {
        for (const TRobotRow &row : ALayout.Rows)
            if (row.Cells.value(TRobotLayout::ParameterColumn) == AParameter &&
                row.Cells.value(TRobotLayout::SegmentColumn) == ASegment)
                return &row;
        return nullptr;
    }
};

TEST_F(RobotViewTest, ThePriorityFollowsFromMarkAndReliability)
{
    using M = TMarkType;
    using R = TReliabilityType;
    using P = TPriorityType;
    // Three marks by three reliabilities, nine cases. Low reliability makes even a bad mark
    // optional, and a satisfactory mark is optional at high reliability too. Optional goes with an
    // empty action.
    const struct
    {
        M Mark;
        R Reliability;
        P Priority;
        const char *Action;
    } cases[] = {
        {M::mtGood, R::rlHigh, P::ptRecommended, "To praise"},
        {M::mtSatisfactory, R::rlHigh, P::ptOptional, ""},
        {M::mtBad, R::rlHigh, P::ptUrgent, "To the meeting"},
        {M::mtGood, R::rlMedium, P::ptOptional, ""},
        {M::mtSatisfactory, R::rlMedium, P::ptOptional, ""},
        {M::mtBad, R::rlMedium, P::ptRecommended, "To the meeting"},
        {M::mtGood, R::rlLow, P::ptOptional, ""},
        {M::mtSatisfactory, R::rlLow, P::ptOptional, ""},
        {M::mtBad, R::rlLow, P::ptOptional, ""},
    };
    for (const auto &c : cases) {
        const P priority = RobotPriority(c.Mark, c.Reliability);
        EXPECT_EQ(priority, c.Priority) << Ord(c.Mark) << Ord(c.Reliability);
        // The action needs the mark as well as the priority: Recommended comes both from good with
        // high reliability ("To praise") and from bad with medium reliability ("To the meeting").
        EXPECT_EQ(RobotAction(priority, c.Mark), QString::fromUtf8(c.Action)) << Ord(c.Mark) << Ord(c.Reliability);
    }
    EXPECT_EQ(RobotPriorityText(P::ptUrgent), "Urgent");
    EXPECT_EQ(RobotPriorityText(P::ptRecommended), "Recommended");
    EXPECT_EQ(RobotPriorityText(P::ptOptional), "Optional");
}

TEST_F(RobotViewTest, AHighAndBadClusterIsUrgentForTheMeetingInBoldRed)
{
    auto frame = CompareFrame();
    TFinance &fin = *frame->Fin();
    // The period of the default ratio is noted before the layout is built and compared after it.
    // Building the layout must leave the kernel's ratio as it was, since other views share it.
    const TRatioPeriod period = fin.RatioDefault()->RatioPeriod();
    const TRobotLayout layout = BuildRobotLayout(fin, frame->RatioName(), false);
    EXPECT_EQ(fin.RatioDefault()->RatioPeriod(), period);
    // Ann drops from 15 rows to 8, about 47 percent down, on enough rows to count as highly
    // reliable. Bad with high reliability is the one pair that gives Urgent.
    const TRobotRow *ann = RowOf(layout, "Manager", "Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->Cells[TRobotLayout::MarkColumn], GlobalStrings.Bad);
    EXPECT_EQ(ann->Cells[TRobotLayout::PriorityColumn], "Urgent");
    EXPECT_EQ(ann->Cells[TRobotLayout::ToDoColumn], "To the meeting");
    // Column 6 is Reliability, after the ratio name, Parameter, Segment, Mark, Priority and To do.
    // Just the beginning of the text is compared, so the cell may say more after the level.
    EXPECT_TRUE(ann->Cells[6].startsWith(GlobalStrings.High));
    // The mark and the priority share one look on an urgent row: own drawing, bold, in the Bad
    // colour.
    for (int column : {TRobotLayout::MarkColumn, TRobotLayout::PriorityColumn}) {
        const TRobotCellLook look = RobotCellLook(*ann, column, 1);
        EXPECT_TRUE(look.Custom && look.Bold) << column;
        EXPECT_EQ(look.Color, RobotColors::Bad) << column;
    }
    // Column 0 takes the Bad colour without bold when the last argument is 1, and asks for a white
    // fill when it is 2. The segment's cell keeps the standard look.
    EXPECT_EQ(RobotCellLook(*ann, 0, 1).Color, RobotColors::Bad);
    EXPECT_FALSE(RobotCellLook(*ann, 0, 1).Bold);
    EXPECT_FALSE(RobotCellLook(*ann, TRobotLayout::SegmentColumn, 1).Custom);
    EXPECT_TRUE(RobotCellLook(*ann, 0, 2).FillWhite);

    // Cyd grows from 10 rows to 14, up 40 percent: good with high reliability, so Recommended with
    // praise. The colour is Good and the priority is not bold, unlike Ann's.
    const TRobotRow *cyd = RowOf(layout, "Manager", "Cyd");
    ASSERT_NE(cyd, nullptr);
    EXPECT_EQ(cyd->Cells[TRobotLayout::PriorityColumn], "Recommended");
    EXPECT_EQ(cyd->Cells[TRobotLayout::ToDoColumn], "To praise");
    EXPECT_EQ(RobotCellLook(*cyd, TRobotLayout::PriorityColumn, 1).Color, RobotColors::Good);
    EXPECT_FALSE(RobotCellLook(*cyd, TRobotLayout::PriorityColumn, 1).Bold);
    // Bob grows on few rows: optional, which the default sets leave out.
    EXPECT_EQ(RowOf(layout, "Manager", "Bob"), nullptr);
}

TEST_F(RobotViewTest, TheSetsChooseTheRowsAndTheDateAndEmptyFirstColumnsGiveNone)
{
    auto frame = CompareFrame();
    TFinance &fin = *frame->Fin();
    // The three sets are opened to the values of the priority table, so that rows the defaults
    // hide, such as Bob's, come through. What is still missing afterwards is missing for another
    // reason than the sets.
    fin.MarkTypes = {TMarkType::mtGood, TMarkType::mtSatisfactory, TMarkType::mtBad};
    fin.ReliabilityTypes = {TReliabilityType::rlHigh, TReliabilityType::rlMedium, TReliabilityType::rlLow};
    fin.PriorityTypes = {TPriorityType::ptUrgent, TPriorityType::ptRecommended, TPriorityType::ptOptional};
    const TRobotLayout all = BuildRobotLayout(fin, frame->RatioName(), false);
    // Fatal on failure, because front() on an empty vector is undefined.
    ASSERT_FALSE(all.Rows.empty());
    // All first, the whole period of the date column.
    EXPECT_EQ(all.Rows.front().Cluster.Kind, TObjectRef::TKind::All);
    EXPECT_EQ(all.Rows.front().Cells[TRobotLayout::SegmentColumn], GlobalStrings.Total);
    // Bob doubles from 4 rows to 8, but on so few rows the growth stays optional, and an optional
    // row has no action text.
    const TRobotRow *bob = RowOf(all, "Manager", "Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->Cells[TRobotLayout::PriorityColumn], "Optional");
    EXPECT_TRUE(bob->Cells[TRobotLayout::ToDoColumn].isEmpty());
    // Confirms the condition the loop below relies on: the first cluster of "Note" is the empty
    // value. Were that not so, the absence of "Note" rows would prove nothing about the rule.
    ASSERT_EQ(Param(fin, "Note")->Clusters().front()->Name(), GlobalStrings.EmptyValue);
    // Starts at 1, because row 0 is the total, which stands for the date column itself. Past it
    // neither the date column nor "Note" may give a row.
    for (std::size_t r = 1; r < all.Rows.size(); ++r) {
        EXPECT_NE(all.Rows[r].Cells[TRobotLayout::ParameterColumn], fin.ParameterTime()->Name());
        EXPECT_NE(all.Rows[r].Cells[TRobotLayout::ParameterColumn], "Note");
    }

    // An empty set lets no row through, not even the total. The headers do not depend on the sets
    // and must stay the same.
    fin.PriorityTypes = {};
    const TRobotLayout none = BuildRobotLayout(fin, frame->RatioName(), false);
    EXPECT_TRUE(none.Rows.empty());
    EXPECT_EQ(none.Headers, all.Headers);
    // The grid follows the layout in this case too: it is emptied of rows but still gets the full
    // number of columns.
    frame->FillRobot();
    EXPECT_EQ(frame->RobotGrid()->rowCount(), 0);
    EXPECT_EQ(frame->RobotGrid()->columnCount(), all.Headers.size());
}

TEST_F(RobotViewTest, WithoutAnAmountColumnTheRatiosFollowTheCountTrend)
{
    const struct
    {
        bool Money;
    } cases[] = {{true}, {false}};
    // The same expectations run on a table with the Amount column and on one without it. The flag
    // is printed on failure to tell the two runs apart.
    for (const auto &c : cases) {
        auto frame = CompareFrame(c.Money);
        TFinance &fin = *frame->Fin();
        const TRobotLayout layout = BuildRobotLayout(fin, frame->RatioName(), false);
        // The order of the columns is part of the contract, since the column constants and the
        // fixed index 6 above rely on it: seven fixed columns, then the trend by count.
        QStringList expected{frame->RatioName(), "Parameter", "Segment",     "Mark",
                             "Priority",         "To do",     "Reliability", fin.RatioCountTrend()->Name()};
        // The trend by sum is asked for just in the run with an Amount column. After it come the
        // ratios switched on for the fast pivot, in the kernel's order.
        if (c.Money)
            expected << fin.RatioSumTrend()->Name();
        for (const auto &r : fin.Ratios())
            if (r->IsShowInControl(TRatioControl::rcFastPivot))
                expected << r->Name();
        EXPECT_EQ(layout.Headers, expected) << c.Money;
        // Rows must be as wide as the header, or texts would stand under the wrong titles in the
        // run without amounts.
        for (const TRobotRow &row : layout.Rows)
            EXPECT_EQ(row.Cells.size(), expected.size());
    }
}

TEST_F(RobotViewTest, AProjectWithoutADateColumnLeavesTheGridAsItWas)
{
    TGridArray data;
    data.append({"Manager", "Amount"});
    data.append({"Ann", "10"});
    data.append({"Bob", "20"});
    auto frame = MakeFrame(MakeProjectOf(data));
    // Two columns serve as a marker. A layout has at least eight, the seven fixed ones and the
    // trend by count, so finding 2 afterwards shows that FillRobot left the grid untouched.
    frame->RobotGrid()->setColumnCount(2);
    frame->FillRobot();
    EXPECT_EQ(frame->RobotGrid()->columnCount(), 2);
}

TEST_F(RobotViewTest, TheTabSelectsARowsClusterAndDrillsIntoItsRows)
{
    auto frame = CompareFrame();
    TFinance &fin = *frame->Fin();
    // The grid is not filled by hand here: once the tab is active its rows must be there, and the
    // chart style must be that of the comparison.
    frame->SetActiveViewTab("tbRobot");
    EXPECT_EQ(frame->DrawChartStyle(), TChartStyle::CompareHistogram);
    QTableWidget *grid = frame->RobotGrid();
    ASSERT_GT(grid->rowCount(), 1);
    // Ann's row is looked up by its text, so the test does not depend on how the rows are sorted.
    // The value -1 marks not found and is ruled out before the row is used.
    int annRow = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, TRobotLayout::SegmentColumn)->text() == "Ann")
            annRow = r;
    ASSERT_GE(annRow, 0);
    // The handler takes the column first and the row second, the reverse of QTableWidget::item()
    // used above.
    frame->sgRobotSelectCell(TRobotLayout::SegmentColumn, annRow);
    ASSERT_EQ(frame->SelectedType(), TSelectedType::Cluster);
    EXPECT_EQ(frame->SelectedCluster()->Name(), "Ann");
    // The current cell is given in terms of the data: x is the index of the "Manager" column in
    // the analysis, not a column of this grid.
    EXPECT_EQ(frame->CurrentCell().x(), ColumnOf(fin, "Manager"));
    // Only the action column takes text.
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Editing is guarded twice. Selecting an action cell turns the grid's edit triggers on, and
    // the flags of the items keep the segment's cell read-only even then.
    frame->sgRobotSelectCell(TRobotLayout::ToDoColumn, annRow);
    EXPECT_NE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid->item(annRow, TRobotLayout::ToDoColumn)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->item(annRow, TRobotLayout::SegmentColumn)->flags() & Qt::ItemIsEditable);

    // The drill-down sets a temporary filter in the kernel and moves to the data tab. The filtered
    // rows must not be empty, as Ann's segment has 23 of them.
    frame->sgRobotDblClick(annRow);
    EXPECT_EQ(frame->ActiveViewTab(), "tbData");
    ASSERT_NE(fin.FilterTemp(), nullptr);
    EXPECT_FALSE(fin.InitialDataFiltered().empty());
    // A row whose names the kernel no longer has does nothing.
    frame->SetActiveViewTab("tbRobot");
    // Renamed after the tab was opened, so the grid still shows "Manager" while the kernel knows
    // the column as "Owner". The lookup by name then fails, and staying on the tab shows that
    // neither handler acted.
    Param(fin, "Manager")->SetName("Owner");
    frame->sgRobotDblClick(annRow);
    frame->sgRobotClick(annRow);
    EXPECT_EQ(frame->ActiveViewTab(), "tbRobot");
}

TEST_F(RobotViewTest, TheTabAsDrawn)
{
    auto frame = CompareFrame();
    // A fixed size gives the columns room, so that the priority cell lies inside the visible part
    // of the grid when it is grabbed below.
    frame->resize(1300, 620);
    frame->SetActiveViewTab("tbRobot");
    const QImage image = frame->Grab();
    ASSERT_FALSE(image.isNull());
    // The picture is kept for looking at; the checks that follow use a fresh grab of one cell.
    image.save(TestImagePath("robot-tab.png"));
    // An urgent row's priority is drawn in bold red.
    QTableWidget *grid = frame->RobotGrid();
    int urgent = -1;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, TRobotLayout::PriorityColumn)->text() == "Urgent")
            urgent = r;
    ASSERT_GE(urgent, 0);
    // visualRect() answers in the coordinates of the viewport, so the viewport is grabbed and not
    // the grid. The grid's own coordinates are shifted by its headers and frame.
    const QRect cell = grid->visualRect(grid->model()->index(urgent, TRobotLayout::PriorityColumn));
    const QImage cellImage = grid->viewport()->grab(cell).toImage();
    int red = 0;
    for (int y = 0; y < cellImage.height(); ++y)
        for (int x = 0; x < cellImage.width(); ++x) {
            const QColor px = cellImage.pixelColor(x, y);
            // Counts strongly red pixels. Pure red (255, 0, 0) passes, while a smoothed edge such
            // as (255, 128, 128) does not, so the count comes from the body of the letters.
            if (px.red() > 200 && px.green() < 80 && px.blue() < 80)
                ++red;
        }
    // More than 20 such pixels are asked for, which a few stray ones cannot reach. No exact number
    // is given, since it depends on the font.
    EXPECT_GT(red, 20);
}

} // namespace
