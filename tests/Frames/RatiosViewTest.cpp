// The Ratios view: the table's rules and what its cells, headers and fixed column
// paint (headless, on the recording canvas), and the two grids in the frame offscreen.

#include "FrameFixture.h"

#include "Controls/zkPopup.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/frmTableMenu.h"
#include "Frames/Analyze/zkRatiosLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace {

// Most of these tests build a frame or a table, act on it through the frame's handlers and then
// read RatiosLayout(), which holds the same rows, columns and cell texts that the grids display.
// Value column indexes in the layout leave out the fixed column, so a grid's model column is the
// layout index plus 1.
class RatiosViewTest : public FrameFixture
{
protected:
    // A table of AItems distinct items, one row each, over the sales dates.
    std::unique_ptr<TProject> ItemsProject(int AItems)
    {
        // The dates cycle through 1 to 14 May, while the amounts rise from 10 without repeats.
        // Numbering from 10 keeps two digits in the names, so for up to 90 items text order and
        // number order agree: 30 items run from "Item 10" to "Item 39".
        TGridArray data;
        data.append({"Date", "Item", "Amount"});
        for (int i = 0; i < AItems; ++i)
            data.append({QStringLiteral("2024-05-%1").arg(1 + i % 14, 2, 10, QLatin1Char('0')),
                         QStringLiteral("Item %1").arg(i + 10), QString::number(10 + i)});
        return MakeProjectOf(data);
    }

    // The frame on its Ratios tab showing AParameter.
    std::unique_ptr<TFrameAnalyze> RatiosFrame(const QString &AParameter, std::unique_ptr<TProject> AProject = nullptr)
    {
        auto frame = MakeFrame(std::move(AProject));
        // The parameter is chosen before the tab is switched and filled, so the layout the caller
        // reads is already the one for AParameter.
        frame->SetRatiosParameter(Param(*frame->Fin(), AParameter));
        frame->SetActiveViewTab(QStringLiteral("tbFastPivot"));
        frame->FillFastPivot();
        return frame;
    }

    // Finds the first value column whose ratio has the type, going through the ratio's name
    // because a layout line holds no ratio pointer here. Returns -1 when there is none, so callers
    // assert on the result before using it as an index.
    static int ColumnOfType(TFrameAnalyze &AFrame, TRatioType AType)
    {
        const auto &columns = AFrame.RatiosLayout().Columns;
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (const TRatio *r = AFrame.FindRatio(columns[i].RatioName); r && r->RatioType() == AType)
                return int(i);
        return -1;
    }

    // Lists the titles in layout order, which lets one comparison check both the content and the
    // sorting, Total included.
    static QStringList Titles(const std::vector<TRatiosLine> &ALines)
    {
        QStringList titles;
        for (const TRatiosLine &line : ALines)
            titles << line.Title;
        return titles;
    }
};

// ---- The table ----

TEST_F(RatiosViewTest, TheTableShowsUpToTheTablesCountOfClustersAndTheKanbanItsOwnAfterwards)
{
    // Rows is the item count plus one for the total: 12 items give 13 rows, and 30 items give 31
    // even though only 12 clusters were asked for beforehand.
    const struct
    {
        int Items;
        int Visible;
        const char *Sort;
        int Rows;
        // -1: the number shown before.
        int VisibleAfter;
    } cases[] = {
        {12, -1, "", 13, -1},
        {30, 12, "", 31, -1},
        // With a sort column the raised count stays on the column.
        {30, 12, "NameSort", 31, 30},
    };
    for (const auto &c : cases) {
        auto project = ItemsProject(c.Items);
        TFinance &fin = *project->Fin();
        TParameter *item = Param(fin, "Item");
        ASSERT_NE(item, nullptr);
        // A Visible of -1 leaves the column's own count alone.
        if (c.Visible > 0)
            item->SetClustersNumCurrent(c.Visible);
        // Taken after the limit is set and before the table is filled, because filling raises the
        // count for a while and the check below compares against this number.
        const int before = int(item->Clusters().size());
        TPropertiesArr table;
        FillRatiosTable(fin, item, table, true, QLatin1String(c.Sort));
        ASSERT_EQ(int(table.SegmentValues().size()), c.Rows) << c.Items << c.Sort;
        // The total row is recognised by its cluster, which is the one that stands for all the
        // data, not by its title.
        EXPECT_EQ(table.SegmentValues().back()->Cluster(), fin.All());
        EXPECT_EQ(int(item->Clusters().size()), c.VisibleAfter < 0 ? before : c.VisibleAfter) << c.Items << c.Sort;
        // Makes sure the limit really hid some items. Otherwise a full table would not prove that
        // filling went past it.
        if (c.Visible > 0)
            EXPECT_LT(before, c.Items);
        const TRatiosLayout layout = BuildRatiosLayout(fin, item, table, false, false);
        EXPECT_EQ(layout.Rows.back().Title, GlobalStrings.Total);
        EXPECT_TRUE(layout.Rows.back().IsTotal);
        EXPECT_EQ(layout.FixedHeader, "Item");
    }
}

TEST_F(RatiosViewTest, WithoutAResponsibleColumnTheTabShowsTheFirstAnalysedColumn)
{
    auto project = MakeProject();
    TFinance &fin = *project->Fin();
    EXPECT_EQ(RatiosDefaultParameter(fin), fin.Parameters().front());
}

TEST_F(RatiosViewTest, TheSameHeaderTwiceReversesTheOrderAndTotalStaysLast)
{
    auto frame = RatiosFrame("Manager");
    // The index is found once and used for both clicks: sorting reorders the rows and leaves the
    // value columns where they are.
    const int count = ColumnOfType(*frame, TRatioType::Count);
    ASSERT_GE(count, 0);
    frame->sgFastPivotHeaderClick(count);
    EXPECT_EQ(Titles(frame->RatiosLayout().Rows), QStringList({"Ann", "Bob", "Dora", "Cyrill", "Total"}));
    // The sort is remembered by the column's title, not by its index.
    EXPECT_EQ(frame->SortByRatiosTab(), frame->RatiosLayout().Columns[std::size_t(count)].Title);
    frame->sgFastPivotHeaderClick(count);
    // The exact reverse of the four names, with Total outside the sorting in both directions.
    EXPECT_EQ(Titles(frame->RatiosLayout().Rows), QStringList({"Cyrill", "Dora", "Bob", "Ann", "Total"}));
    // A refill (a tab change, a refresh) keeps the direction chosen.
    frame->FillFastPivot();
    EXPECT_EQ(Titles(frame->RatiosLayout().Rows), QStringList({"Cyrill", "Dora", "Bob", "Ann", "Total"}));
    // The names: A to Z first, then Z to A.
    frame->sgFastPivotFixedHeaderClick();
    // Changing to another sort column starts the direction afresh: the count order was reversed at
    // this moment, yet the names begin with A.
    EXPECT_EQ(Titles(frame->RatiosLayout().Rows), QStringList({"Ann", "Bob", "Cyrill", "Dora", "Total"}));
    frame->sgFastPivotFixedHeaderClick();
    EXPECT_EQ(Titles(frame->RatiosLayout().Rows), QStringList({"Dora", "Cyrill", "Bob", "Ann", "Total"}));
}

TEST_F(RatiosViewTest, TransposedTheClustersAreColumnsWithTotalLastAndHeaderClicksDoNothing)
{
    auto frame = RatiosFrame("Manager");
    frame->SetChangeColumsRows(true);
    // The reference is taken after the switch, so it describes the transposed table.
    const TRatiosLayout &layout = frame->RatiosLayout();
    ASSERT_TRUE(layout.Transposed);
    // The kernel's order of the clusters (by amount), the total last.
    EXPECT_EQ(Titles(layout.Columns), QStringList({"Ann", "Cyrill", "Bob", "Dora", "Total"}));
    // The ratios have become the rows, so here a row carries the RatioName that a column carries
    // otherwise.
    EXPECT_FALSE(layout.Rows.empty());
    EXPECT_FALSE(layout.Rows.front().RatioName.isEmpty());
    for (const TRatiosLine &column : layout.Columns)
        EXPECT_EQ(column.Width, TRatiosLayout::ColumnWidth);
    frame->sgFastPivotHeaderClick(0);
    frame->sgFastPivotFixedHeaderClick();
    // Nothing was sorted before the two clicks, so an empty sort name shows that neither of them
    // set one.
    EXPECT_TRUE(frame->SortByRatiosTab().isEmpty());
}

TEST_F(RatiosViewTest, WithoutFormattingCellsHoldPlainNumbers)
{
    TGridArray data;
    data.append({"Date", "Manager", "Amount"});
    // The total is 1250000 + 2500 = 1252500, large enough for its formatted text to differ from
    // the plain number.
    data.append({"2024-05-14", "Ann", "1250000"});
    data.append({"2024-05-13", "Bob", "2500"});
    auto frame = RatiosFrame("Manager", MakeProjectOf(data));
    const int sum = ColumnOfType(*frame, TRatioType::Sum);
    ASSERT_GE(sum, 0);
    // Cells is indexed by row and then by value column, and the last row is the total. The text is
    // copied before the switch because the layout holds other texts afterwards.
    const QString formatted = frame->RatiosLayout().Cells.back()[sum];
    frame->SetClearValues(true);
    EXPECT_EQ(frame->RatiosLayout().Cells.back()[sum], NumberText(1252500)) << formatted.toStdString();
    // Without this difference the check above would also pass if the switch changed nothing.
    EXPECT_NE(formatted, NumberText(1252500));
}

TEST_F(RatiosViewTest, ARatioWidthOtherThanTheDefaultGoesIntoItsDefinition)
{
    TQRDRatio definition;
    TRatio ratio;
    // The ratio only points at the definition, which is declared first so that it outlives the
    // ratio.
    ratio.QRD = &definition;
    // A stored width of 0 or NoValue means that the ratio has no width of its own, and the column
    // then shows at 175. Resizing to 175 stores nothing and leaves either marker as it was, while
    // 220 is written to the definition and shown.
    const struct
    {
        double Stored;
        double Resized;
        bool Kept;
        double After;
        double Shown;
    } cases[] = {
        {0, 220, true, 220, 220},
        {0, 175, false, 0, 175},
        {NoValue, 175, false, NoValue, 175},
    };
    for (const auto &c : cases) {
        definition.Width = c.Stored;
        EXPECT_EQ(StoreRatioWidth(&ratio, c.Resized), c.Kept) << c.Resized;
        EXPECT_EQ(definition.Width, c.After) << c.Resized;
        EXPECT_EQ(RatioColumnWidth(&ratio), c.Shown) << c.Resized;
    }
    // A ratio without a definition has nowhere to keep a width, so even 220 is refused.
    TRatio standard;
    EXPECT_FALSE(StoreRatioWidth(&standard, 220));
}

TEST_F(RatiosViewTest, AMovedCustomRatioColumnMovesItsRatioInTheProjectFile)
{
    // After lists the columns as they stand once the drag is done, so the dragged column is
    // After[To]. In the first case the start order is Count, Sum, C1, C2, C3, and C3 went from
    // position 4 to position 2. Order is what the list of custom ratios must hold then; it has no
    // entries for Count and Sum, so column positions can't be used as list positions.
    const struct
    {
        QStringList After;
        int From;
        int To;
        bool Moved;
        QStringList Order;
    } cases[] = {
        // The third custom column dragged before the first.
        {{"Count", "Sum", "C3", "C1", "C2"}, 4, 2, true, {"C3", "C1", "C2"}},
        {{"Count", "Sum", "C2", "C3", "C1"}, 2, 4, true, {"C2", "C3", "C1"}},
        {{"C2", "Count", "Sum", "C1", "C3"}, 3, 0, true, {"C2", "C1", "C3"}},
        // Next to a standard ratio: the last custom place.
        {{"Count", "C1", "Sum", "C2", "C3"}, 2, 1, true, {"C2", "C3", "C1"}},
        // Standard ratios keep their place.
        {{"Sum", "Count", "C1", "C2", "C3"}, 0, 1, false, {"C1", "C2", "C3"}},
    };
    // Each case starts from a fresh C1, C2, C3, because a successful move changes the list. In the
    // third case C2 lands at the far left and becomes first, although its neighbour is the
    // standard Count. In the fourth C1 lands between Count and Sum and becomes last, although no
    // custom column stands before it.
    for (const auto &c : cases) {
        TQRDCustomRatios ratios;
        for (const char *name : {"C1", "C2", "C3"})
            ratios.Add()->Name = QLatin1String(name);
        // A false result must leave the list untouched, which the last case checks with Count as
        // the moved column.
        EXPECT_EQ(MoveCustomRatio(ratios, c.After, c.From, c.To), c.Moved) << c.After.join(',').toStdString();
        QStringList order;
        ratios.FillStringList(order);
        EXPECT_EQ(order, c.Order) << c.After.join(',').toStdString();
    }
}

TEST_F(RatiosViewTest, DraggingACustomRatioColumnReordersTheProjectFilesRatios)
{
    auto project = MakeProject();
    // The reference stays good after the project is moved into the frame below, since moving the
    // pointer passes on ownership and leaves the object where it is.
    TFinance &fin = *project->Fin();
    for (const char *name : {"C1", "C2", "C3"}) {
        TQRDRatio *q = fin.QRD()->Code()->CustomRatios()->Add();
        q->Name = QLatin1String(name);
        q->RatioType = TRatioType::Count;
    }
    // The definitions were only added to the project's code so far. They are applied here, before
    // the frame builds its columns from the ratios.
    fin.UpdateCode();
    auto frame = RatiosFrame("Manager", std::move(project));
    frame->show();
    QApplication::processEvents();
    // A copy of the titles, not a reference, because the drag changes the layout.
    const QStringList before = Titles(frame->RatiosLayout().Columns);
    const int c1 = int(before.indexOf("C1"));
    const int c3 = int(before.indexOf("C3"));
    ASSERT_GE(c1, 0) << before.join('|').toStdString();
    // C3 has to start to the right of C1 for the move to be a drag to the left.
    ASSERT_GT(c3, c1);
    QHeaderView *header = frame->FastPivotGrid()->horizontalHeader();
    // Model column 0 is the fixed column: value column i is section i + 1.
    header->moveSection(header->visualIndex(c3 + 1), header->visualIndex(c1 + 1));
    QApplication::processEvents();
    QStringList order;
    fin.QRD()->Code()->CustomRatios()->FillStringList(order);
    // The order is read from the project's own definitions, so the drag has to get past the header
    // view to count.
    EXPECT_EQ(order, QStringList({"C3", "C1", "C2"}));
    const QStringList after = Titles(frame->RatiosLayout().Columns);
    EXPECT_LT(after.indexOf("C3"), after.indexOf("C1")) << after.join('|').toStdString();
    EXPECT_TRUE(frame->NeedSave());
}

TEST_F(RatiosViewTest, TheRowOfAYesNoColumnsCheckMarkSelectsThatCluster)
{
    TGridArray data;
    data.append({"Date", "Won", "Amount"});
    data.append({"2024-05-14", "✔", "100"});
    data.append({"2024-05-13", "☐", "200"});
    data.append({"2024-05-12", "✔", "50"});
    auto frame = RatiosFrame("Won", MakeProjectOf(data));
    const QStringList titles = Titles(frame->RatiosLayout().Rows);
    // The check mark's row has the column's name as its title, so it is looked up as "Won" and not
    // as "✔".
    const int row = int(titles.indexOf("Won"));
    ASSERT_GE(row, 0) << titles.join('|').toStdString();
    frame->sgFastPivotFixedSelectCell(row);
    ASSERT_NE(frame->SelectedCluster(), nullptr);
    // The selection leads back to the cluster itself, whose name is still the mark and not the
    // title shown in the row.
    EXPECT_EQ(frame->SelectedCluster()->Name(), "✔");
    // The drill-down goes to its rows too.
    frame->sgFastPivotFixedCellDblClick(row);
    EXPECT_EQ(frame->ActiveViewTab(), "tbData");
    // Two of the three rows carry the check mark, so the drill-down leaves 2.
    EXPECT_EQ(frame->Fin()->InitialDataFiltered().size(), 2u);
}

TEST_F(RatiosViewTest, TheTotalRowSelectsTheFirstClusterOfTheDateColumn)
{
    auto frame = RatiosFrame("Manager");
    // The total is the last row of the layout, hence the size less 1.
    frame->sgFastPivotFixedSelectCell(int(frame->RatiosLayout().Rows.size()) - 1);
    ASSERT_NE(frame->SelectedCluster(), nullptr);
    EXPECT_EQ(frame->SelectedCluster(), frame->Fin()->ParameterTime()->Clusters().front());
}

// ---- Painting ----

class RatiosPaintTest : public RatiosViewTest
{
protected:
    // The base class sets up first. Count and Sum are looked up in this fixture's own project, and
    // a test asserts that they exist before it uses them.
    void SetUp() override
    {
        RatiosViewTest::SetUp();
        Project = MakeProject();
        Count = Project->Fin()->RatioByType(TRatioType::Count);
        Sum = Project->Fin()->RatioByType(TRatioType::Sum);
    }

    // Builds a cell without a table behind it. With the default ABase there is nothing to compare
    // with, and with an empty AText no text is set on the cell.
    static TCellInfo Cell(TRatio *ARatio, double AValue, double ABase = NoValue, const QString &AText = {})
    {
        TCellInfo cell;
        cell.SetRatio(ARatio);
        cell.SetAsDouble(AValue);
        cell.SetAsDoubleBase(ABase);
        if (!AText.isEmpty())
            cell.SetAsString(AText);
        return cell;
    }

    // The context keeps the address of ACell, so the cell must be a named variable that lives
    // until the drawing is done. The 175 by 36 bounds are the base of the expected widths in these
    // tests.
    static TRatioCellContext Context(const TCellInfo &ACell, const QString &AText, bool ATotal = false)
    {
        TRatioCellContext context;
        context.Bounds = QRectF(0, 0, 175, 36);
        context.Row = 1;
        context.Cell = &ACell;
        context.Ratio = ACell.Ratio();
        context.Text = AText;
        context.IsTotal = ATotal;
        return context;
    }

    // The fills after the row background.
    static std::vector<RecordingCanvas::Op> Bars(const TRatioCellContext &AContext)
    {
        // Draws on a canvas of its own and returns the fills in the order they were painted. The
        // first one is the row background and is dropped, so an empty result means that the cell
        // has no bar.
        RecordingCanvas canvas;
        TCellDraw draw;
        draw.DrawCellInfo(canvas, AContext);
        std::vector<RecordingCanvas::Op> fills = canvas.Of("fill");
        if (!fills.empty())
            fills.erase(fills.begin());
        return fills;
    }

    // Owns the two ratios below, which are plain pointers into it. It outlives the test body, so a
    // test that points a ratio's QRD at a local definition sets it back to null before it ends.
    std::unique_ptr<TProject> Project;
    TRatio *Count = nullptr;
    TRatio *Sum = nullptr;
};

TEST_F(RatiosPaintTest, BarsFollowTheScaleTheColumnAndTheRow)
{
    ASSERT_NE(Count, nullptr);
    TQRDRatio hidden;
    hidden.RatioType = TRatioType::Count;
    hidden.HideBars = true;
    // The bar's full length is the cell width less the room for the text, which is at least 54 and
    // otherwise 7 units a character. "50" gets 175 - 54 = 121, and half the scale gives 60.5. The
    // 12 characters of "1 234 567 pc" need 84, which leaves 91. A Width of 0 stands for no bar,
    // and then Color isn't looked at.
    const struct
    {
        const char *Name;
        double Value;
        double Max;
        const char *Text;
        bool Total;
        bool HideBars;
        double Width;
        TAlphaColor Color;
    } cases[] = {
        {"a value cell", 50, 100, "50", false, false, (175 - 54) * 0.5, RatiosColors::BarPositive},
        {"a negative value", -25, 100, "-25", false, false, (175 - 54) * 0.25, RatiosColors::BarNegative},
        {"a long text leaves its room", 100, 100, "1 234 567 pc", false, false, 175 - 7 * 12,
         RatiosColors::BarPositive},
        {"a column with HideBars", 50, 100, "50", false, true, 0, 0},
        {"a count total", 12, 100, "12", true, false, 0, 0},
        {"a share total", 0.5, 0.5, "50.0%", true, false, 175 - 54, RatiosColors::BarPositive},
        {"a scale of 0", 0, 0, "0", false, false, 0, 0},
        {"no scale yet", 5, NoValue, "5", false, false, 0, 0},
    };
    for (const auto &c : cases) {
        // Set in every case, so that HideBars from one case doesn't carry over into the next.
        Count->QRD = c.HideBars ? &hidden : nullptr;
        // The scale belongs to the ratio, not to the cell, so it has to be in place before the
        // drawing. At 0 or NoValue there is nothing to divide by and no bar appears.
        Count->SetMax(c.Max);
        const TCellInfo cell = Cell(Count, c.Value);
        const auto bars = Bars(Context(cell, QLatin1String(c.Text), c.Total));
        if (c.Width == 0) {
            EXPECT_TRUE(bars.empty()) << c.Name;
            continue;
        }
        ASSERT_EQ(bars.size(), 1u) << c.Name;
        EXPECT_NEAR(bars[0].Rect.width(), c.Width, 0.01) << c.Name;
        // The bar starts at the left edge for negative values too; only its colour tells the sign.
        EXPECT_EQ(bars[0].Rect.left(), 0) << c.Name;
        EXPECT_EQ(bars[0].Color, c.Color) << c.Name;
    }
    Count->QRD = nullptr;
}

TEST_F(RatiosPaintTest, ComparedCellsShowTheBaseBarTheCurrentBarAndTheMark)
{
    ASSERT_NE(Count, nullptr);
    Count->SetMax(100);
    const TCellInfo cell = Cell(Count, 80, 50);
    TRatioCellContext context = Context(cell, QStringLiteral("80▲ 60%"));
    context.Comparing = true;
    const auto bars = Bars(context);
    // Compared cells leave 100 units for the two texts, so a full bar is 75 long. The base of 50
    // gives 37.5 and the current 80 gives 60 on a scale of 100.
    const double full = 175 - 100;
    ASSERT_EQ(bars.size(), 3u);
    // The base bar is painted first and the current bar after it. Where the current one is longer,
    // the 2-unit mark in the row's colour shows where the base ends.
    EXPECT_EQ(bars[0].Color, RatiosColors::BarNegative);
    EXPECT_NEAR(bars[0].Rect.width(), full * 0.5, 0.01);
    EXPECT_EQ(bars[1].Color, RatiosColors::BarPositive);
    EXPECT_NEAR(bars[1].Rect.width(), full * 0.8, 0.01);
    EXPECT_EQ(bars[2].Color, RatiosRowColor(1));
    EXPECT_EQ(bars[2].Rect.width(), 2);
    // 37.5 - 1 = 36.5, which std::round takes up to 37.
    EXPECT_EQ(bars[2].Rect.left(), std::round(full * 0.5 - 1));

    // The texts: the value right of its part, the change in the 44-unit box after it.
    RecordingCanvas canvas;
    // Drawn once more because Bars returns only the fills and this part needs the texts.
    TCellDraw().DrawCellInfo(canvas, context);
    const auto texts = canvas.Of("text");
    // The one text "80▲ 60%" is split at the arrow, which stays with the change. The value ends at
    // 127, and the change has the box from 129 to 173.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Text, "80");
    EXPECT_EQ(texts[0].Rect.right(), 175 - 48);
    EXPECT_EQ(texts[0].Style.HAlign, TTextAlign::Trailing);
    EXPECT_EQ(texts[1].Text, "▲ 60%");
    EXPECT_EQ(texts[1].Rect, QRectF(175 - 48 + 2, 0, 44, 36));
    EXPECT_EQ(texts[1].Color, RatiosColors::Rise);
    EXPECT_EQ(texts[1].Style.Size, 11);

    // A current value below its base: no mark, the base shows past the current bar.
    const TCellInfo lower = Cell(Count, 40, 50);
    TRatioCellContext below = Context(lower, QStringLiteral("40▼ 20%"));
    below.Comparing = true;
    // The current bar is 30 long and the base 37.5, so the last 7.5 units of the base stay visible
    // and no mark is needed.
    EXPECT_EQ(Bars(below).size(), 2u);
}

TEST_F(RatiosPaintTest, TotalAndIfCellsAreTextCellsWithTheirOwnColours)
{
    ASSERT_NE(Count, nullptr);
    Count->SetMax(100);
    const TCellInfo total = Cell(Count, 12);
    RecordingCanvas canvas;
    TCellDraw().DrawCellInfo(canvas, Context(total, QStringLiteral("12"), true));
    auto texts = canvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].Style.Bold);
    EXPECT_EQ(texts[0].Color, RatiosColors::Text);
    // The row background reaches 3 units past the cell.
    EXPECT_EQ(canvas.Of("fill").front().Rect, QRectF(-3, -3, 181, 42));

    TQRDRatio graded;
    graded.RatioType = TRatioType::Count;
    // A single condition without any settings is enough to make this a cell with conditions. The
    // evaluation is set by hand below, so no condition has to be worked out.
    graded.CaseIF()->Add();
    Count->QRD = &graded;
    TCellInfo cell = Cell(Count, 50);
    cell.SetEvaluation(TEvaluation::Good);
    RecordingCanvas ifCanvas;
    TCellDraw().DrawCellInfo(ifCanvas, Context(cell, QStringLiteral("50")));
    texts = ifCanvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Color, EvaluationColor(TEvaluation::Good));
    EXPECT_FALSE(texts[0].Style.Bold);
    // Ends the link to the local definition and also prepares the last check: the same cell, still
    // evaluated as Good, goes back to the plain colour, so the evaluation alone doesn't colour a
    // cell.
    Count->QRD = nullptr;

    // A plain value cell keeps the grid's aqua.
    RecordingCanvas plain;
    TCellDraw().DrawCellInfo(plain, Context(cell, QStringLiteral("50")));
    EXPECT_EQ(plain.Of("text").front().Color, RatiosColors::Values);
}

TEST_F(RatiosPaintTest, HeaderTotalsTakeTheSymbolOnlyInTheirRange)
{
    ASSERT_NE(Sum, nullptr);
    Sum->SetUserSymbol(QStringLiteral("$"));
    // 150 takes the symbol and 99 keeps its own short text. A cell whose text is a percentage gets
    // no symbol even though its number is 150 as well.
    const TCellInfo large = Cell(Sum, 150);
    EXPECT_EQ(HeaderTotalText(&large, Sum), "150 $");
    const TCellInfo small = Cell(Sum, 99);
    EXPECT_EQ(HeaderTotalText(&small, Sum), small.AsSmartString(true));
    const TCellInfo share = Cell(Sum, 150, NoValue, QStringLiteral("150.0%"));
    EXPECT_FALSE(HeaderTotalText(&share, Sum).endsWith("$")) << HeaderTotalText(&share, Sum).toStdString();
    Sum->SetUserSymbol({});
    // The cell is the one built while the symbol was "$", so the symbol is read from the ratio
    // when the text is made.
    EXPECT_EQ(HeaderTotalText(&large, Sum), "150");
}

TEST_F(RatiosPaintTest, HeadersShowTheirColourTheLargeTotalAboveTheNameAndTheSortMarker)
{
    ASSERT_NE(Count, nullptr);
    const TCellInfo total = Cell(Count, 12);
    TQRDRatio definition;
    definition.RatioType = TRatioType::Count;
    Count->QRD = &definition;
    // Used only for measuring text while the spec is built. Each drawing goes to a separate
    // canvas, so the counts of fills and texts hold nothing else.
    RecordingCanvas measure;
    TRatioHeaderContext context;
    context.Bounds = QRectF(0, 0, 175, 60);
    context.Header = QStringLiteral("Count");
    context.Ratio = Count;
    context.Total = &total;
    context.Sorted = true;

    // An empty or unknown colour name gives no fill and the normal total colour. Yellow is read
    // both as a hex value and with the "cla" prefix, and it turns the total's text dark, while red
    // keeps the normal one.
    const struct
    {
        const char *Color;
        bool Filled;
        TAlphaColor Fill;
        TAlphaColor TotalColor;
    } colours[] = {
        {"", false, 0, RatiosColors::HeaderTotal},
        {"Red", true, 0xFFFF0000, RatiosColors::HeaderTotal},
        {"#FFFFFF00", true, 0xFFFFFF00, RatiosColors::DarkText},
        {"claYellow", true, 0xFFFFFF00, RatiosColors::DarkText},
        {"no colour at all", false, 0, RatiosColors::HeaderTotal},
    };
    for (const auto &c : colours) {
        // The context reaches the definition through the ratio, so changing the colour here is
        // enough and the context can be reused.
        definition.Color = QLatin1String(c.Color);
        RecordingCanvas canvas;
        DrawPaintOps(canvas, BuildRatioHeaderSpec(context, measure));
        const auto fills = canvas.Of("fill");
        ASSERT_EQ(fills.size(), c.Filled ? 1u : 0u) << c.Color;
        if (c.Filled)
            EXPECT_EQ(fills[0].Color, c.Fill) << c.Color;
        const auto texts = canvas.Of("text");
        ASSERT_EQ(texts.size(), 2u) << c.Color;
        // Below 100 no symbol is added to the total's own text.
        EXPECT_EQ(texts[0].Text, total.AsSmartString(true));
        EXPECT_EQ(texts[0].Style.Size, 26);
        EXPECT_EQ(texts[0].Color, c.TotalColor) << c.Color;
        EXPECT_EQ(texts[1].Text, "▼ Count");
        EXPECT_EQ(texts[1].Style.Size, 12);
        // Both texts are found by their order of painting, and this confirms that the total also
        // stands higher than the name.
        EXPECT_LT(texts[0].Rect.top(), texts[1].Rect.top());
    }
    context.Reverse = true;
    EXPECT_EQ(HeaderNameText(measure, context), "▲ Count");

    // A very long name is cut to about 2.3 lines of "m" widths (6 units each here).
    context.Sorted = false;
    context.Header = QString(100, QLatin1Char('n'));
    const QString cut = HeaderNameText(measure, context);
    // 175 * 2.3 / 6 is about 67.08, so 67 characters remain and ".." follows them.
    EXPECT_EQ(cut, QString(std::lround(175 * 2.3 / 6), QLatin1Char('n')) + "..");
    Count->QRD = nullptr;
}

TEST_F(RatiosPaintTest, ComparedHeadersColourTheChangeOfTheTotal)
{
    ASSERT_NE(Count, nullptr);
    RecordingCanvas measure;
    const struct
    {
        double Change;
        const char *Arrow;
        TAlphaColor Color;
    } cases[] = {{0.2, "▲", RatiosColors::Rise}, {-0.2, "▼", RatiosColors::Fall}};
    for (const auto &c : cases) {
        TCellInfo total = Cell(Count, 12, 10);
        // The change is set directly, and both cases keep the value 12 and the base 10. The arrow
        // and the colour therefore follow the stored change and not a fresh comparison of the two
        // numbers.
        total.SetChange(c.Change);
        TRatioHeaderContext context;
        context.Bounds = QRectF(0, 0, 175, 76);
        context.Header = QStringLiteral("Count");
        context.Ratio = Count;
        context.Total = &total;
        context.Comparing = true;
        RecordingCanvas canvas;
        DrawPaintOps(canvas, BuildRatioHeaderSpec(context, measure));
        const auto texts = canvas.Of("text");
        // Comparing adds a third text, the change, painted between the total and the name. Its box
        // starts 44 above the bottom edge, at 32 in this header of 76.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_TRUE(texts[1].Text.startsWith(QString::fromUtf8(c.Arrow))) << texts[1].Text.toStdString();
        EXPECT_EQ(texts[1].Color, c.Color);
        EXPECT_EQ(texts[1].Rect.top(), 76 - 44);
    }
}

TEST_F(RatiosPaintTest, TheFixedColumnsTotalRowIsBoldAndLightOnTheRowColour)
{
    TRatioFixedContext total;
    total.Bounds = QRectF(0, 0, 209, 36);
    // An even row number, so the background expected below is RowEven; being the total doesn't
    // change it.
    total.Row = 4;
    total.Text = GlobalStrings.Total;
    total.IsTotal = true;
    RecordingCanvas canvas;
    DrawPaintOps(canvas, BuildRatioFixedSpec(total));
    ASSERT_EQ(canvas.Of("fill").size(), 1u);
    EXPECT_EQ(canvas.Of("fill")[0].Color, RatiosColors::RowEven);
    const auto texts = canvas.Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].Style.Bold);
    EXPECT_EQ(texts[0].Color, RatiosColors::Fixed);
    EXPECT_EQ(texts[0].Style.HAlign, TTextAlign::Trailing);
    // The name is set against the right side with 6 units to spare, so its box ends at 203.
    EXPECT_EQ(texts[0].Rect.right(), 209 - 6);
}

// ---- The grids offscreen ----

TEST_F(RatiosViewTest, ADoubleClickOnAValueDrillsIntoItsClusterAndRatio)
{
    auto frame = RatiosFrame("Manager");
    frame->show();
    // The grid needs its geometry before visualRect can give a cell to click on.
    QApplication::processEvents();
    const int count = ColumnOfType(*frame, TRatioType::Count);
    ASSERT_GE(count, 0);
    const int ann = int(Titles(frame->RatiosLayout().Rows).indexOf("Ann"));
    ASSERT_GE(ann, 0);
    QTableView *grid = frame->FastPivotGrid();
    // The row needs no shift, since the header isn't a model row, but the column does because of
    // the fixed column at 0.
    const QRect cell = grid->visualRect(grid->model()->index(ann, count + 1));
    // A real double click begins with a single one, so the cell is selected before the drill-down
    // starts.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(frame->ActiveViewTab(), "tbData");
    ASSERT_NE(frame->Fin()->FilterTemp(), nullptr);
    // Ann has 5 rows in the fixture's data.
    EXPECT_EQ(frame->Fin()->InitialDataFiltered().size(), 5u);
}

TEST_F(RatiosViewTest, ScrollingTheValuesScrollsTheFixedColumn)
{
    auto frame = RatiosFrame("Item", ItemsProject(30));
    frame->resize(1100, 900);
    frame->show();
    QApplication::processEvents();
    QTableView *values = frame->FastPivotGrid();
    QTableView *fixed = frame->FastPivotFixedGrid();
    // There must be something to scroll: 30 items and the total make 31 rows, more than this
    // window shows at once.
    ASSERT_GT(values->verticalScrollBar()->maximum(), 3);
    values->verticalScrollBar()->setValue(3);
    EXPECT_EQ(fixed->verticalScrollBar()->value(), 3);
    // Equal scroll values alone could still hide a different top row, so the row at the upper edge
    // is compared as well.
    EXPECT_EQ(fixed->rowAt(0), values->rowAt(0));
    // The wheel over the fixed column scrolls the values by 3 rows.
    QWheelEvent wheel(QPointF(10, 10), fixed->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // The event goes to the viewport of the fixed column, yet the values move from 3 to 6 and the
    // fixed column follows, so the two never drift apart.
    QApplication::sendEvent(fixed->viewport(), &wheel);
    EXPECT_EQ(values->verticalScrollBar()->value(), 6);
    EXPECT_EQ(fixed->verticalScrollBar()->value(), 6);
}

TEST_F(RatiosViewTest, TheChooserInThePopupTakesARatioOutOfTheTable)
{
    auto frame = RatiosFrame("Manager");
    frame->show();
    QApplication::processEvents();
    const int count = ColumnOfType(*frame, TRatioType::Count);
    ASSERT_GE(count, 0);
    const QString name = frame->RatiosLayout().Columns[std::size_t(count)].RatioName;
    // Cleared first, so that the flag found at the end can only come from what follows.
    frame->SetNeedSave(false);
    frame->sbPopupMenuClick(frame->RatesButton());
    ASSERT_TRUE(frame->TablePopup()->IsOpen());
    TTableMenu *menu = frame->TableMenu();
    EXPECT_EQ(menu->RatioControl(), TRatioControl::rcFastPivot);
    // The chooser is shared through the frame, so it is checked that it was opened for this tab's
    // ratios and this tab's grid.
    EXPECT_EQ(menu->CurrentGrid(), frame->FastPivotGrid());
    QListWidget *rates = menu->Rates();
    QListWidgetItem *item = nullptr;
    // The list is searched by the ratio's name, the same key the layout columns carry, and the
    // test stops below if no entry has it.
    for (int i = 0; i < rates->count(); ++i)
        if (rates->item(i)->text() == name)
            item = rates->item(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(), Qt::Checked);
    item->setCheckState(Qt::Unchecked);
    frame->TablePopup()->ClosePopup();
    // Pending events are handled before the layout is read, so work that was put off until the
    // popup closed is included.
    QApplication::processEvents();
    for (const TRatiosLine &column : frame->RatiosLayout().Columns)
        EXPECT_NE(column.RatioName, name);
    EXPECT_TRUE(frame->NeedSave());
}

TEST_F(RatiosViewTest, TheParameterMenuAndTheComboChooseTheTabsColumn)
{
    auto frame = MakeFrame();
    QMenu menu;
    frame->FillFastMenu(&menu);
    QAction *region = nullptr;
    for (QAction *item : menu.actions())
        if (item->text() == "Region")
            region = item;
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->isCheckable());
    // One menu choice both opens the tab and sets its column. The test never switches the tab
    // itself.
    region->trigger();
    QApplication::processEvents();
    EXPECT_EQ(frame->ActiveViewTab(), "tbFastPivot");
    ASSERT_NE(frame->RatiosParameter(), nullptr);
    EXPECT_EQ(frame->RatiosParameter()->Name(), "Region");
    EXPECT_EQ(frame->RatiosLayout().FixedHeader, "Region");
    // The combo box has to follow a choice made in the menu; the next step goes the other way,
    // from the combo box to the layout.
    EXPECT_EQ(frame->RatiosParameterCombo()->currentText(), "Region");
    frame->RatiosParameterCombo()->setCurrentIndex(frame->RatiosParameterCombo()->findText("Manager"));
    EXPECT_EQ(frame->RatiosLayout().FixedHeader, "Manager");
    // Four managers and the total.
    EXPECT_EQ(frame->RatiosLayout().Rows.size(), 5u);
}

TEST_F(RatiosViewTest, TheRatiosTabGrabbedShowsNamesTotalsAndBars)
{
    auto frame = RatiosFrame("Manager");
    frame->resize(1100, 620);
    const QImage image = frame->Grab();
    ASSERT_FALSE(image.isNull());
    // The picture is saved to be looked at. The test itself checks only that there is an image and
    // that it can be written.
    EXPECT_TRUE(image.save(TestImagePath(QStringLiteral("ratios-view.png"))));
    // Scrolled down: the total row closes the table.
    frame->FastPivotGrid()->scrollToBottom();
    QApplication::processEvents();
    // Both grids must stand at the same scroll position at the bottom too, or the Total name would
    // be beside another row's values.
    EXPECT_EQ(frame->FastPivotFixedGrid()->verticalScrollBar()->value(),
              frame->FastPivotGrid()->verticalScrollBar()->value());
    EXPECT_TRUE(frame->Grab().save(TestImagePath(QStringLiteral("ratios-view-total.png"))));
}

TEST_F(RatiosViewTest, TheComparedRatiosTabGrabbedShowsArrowsAndBaseBars)
{
    auto project = MakeProject();
    project->SetComparePeriod(TComparePeriod::Custom);
    TFinance &fin = *project->Fin();
    // The base period is April and the current one May 2024. The flag and all four dates are set
    // before RecalculatePeriods, and the frame is built only after it, so its first layout is
    // already a compared one.
    fin.SetIsComparePeriods(true);
    fin.SetBasePeriodFrom(EncodeDateTime(2024, 4, 1, 0, 0, 0));
    fin.SetBasePeriodTo(EncodeDateTime(2024, 4, 30, 0, 0, 0));
    fin.SetCurPeriodFrom(EncodeDateTime(2024, 5, 1, 0, 0, 0));
    fin.SetCurPeriodTo(EncodeDateTime(2024, 5, 31, 0, 0, 0));
    fin.RecalculatePeriods(true);
    auto frame = RatiosFrame("Manager", std::move(project));
    const QImage image = frame->Grab();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(TestImagePath(QStringLiteral("ratios-compared.png"))));
}

} // namespace
