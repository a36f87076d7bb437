// The Kanban decided without widgets: lanes, headers, cell texts, each cell's
// painting, the place of the "Others" panel and the info panel's rows, over a project
// of a small table.

#include "FrameFixture.h"

#include "Frames/Analyze/zkKanbanLayout.h"

namespace {

// Holds a project over the sample table, so the layout functions run on a real kernel. Drawing
// goes to a RecordingCanvas, which also supplies the text measures, so no widget is needed.
class KanbanLayoutTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        Project = MakeProject();
        Fin = Project->Fin();
    }

    // ARemembered maps a lane's parameter name to the width it had on the grid; left empty, it
    // stands for a first fill.
    TKanbanLayout Layout(const QHash<QString, double> &ARemembered = {}, bool AIsBars = false)
    {
        return BuildKanbanLayout(*Fin, AIsBars, ARemembered, true, Canvas, Draw);
    }
    // Returns a reference into ALayout, so the layout must be a named object that outlives the
    // result. A missing lane throws, which fails the test at once instead of checking some other
    // lane.
    const TKanbanColumn &Lane(const TKanbanLayout &ALayout, const QString &AName)
    {
        for (const TKanbanColumn &c : ALayout.Columns)
            if (c.ParameterName == AName)
                return c;
        throw std::runtime_error("no lane");
    }
    // A cell in its plain state, neither selected nor hovered; the tests switch on what they need.
    // The row is not checked, so a test can ask for one below the last cluster.
    TKanbanCellContext Cell(const QString &ALane, int ARow)
    {
        TKanbanCellContext context;
        context.Column = ColumnOf(*Fin, ALane);
        context.Row = ARow;
        context.Bounds = QRectF(0, 0, 350, 20);
        context.Header = KanbanHeader(*Fin, Param(*Fin, ALane));
        return context;
    }

    std::unique_ptr<TProject> Project;
    // Borrowed from Project, so it must not be used once that is gone.
    TFinance *Fin = nullptr;
    RecordingCanvas Canvas;
    TCellDraw Draw;
};

TEST_F(KanbanLayoutTest, LanesFollowTheKernelsColumns)
{
    const TKanbanLayout layout = Layout();
    ASSERT_EQ(layout.Columns.size(), Fin->Parameters().size());
    EXPECT_EQ(layout.Columns[0].Header, "Period - Date");
    EXPECT_EQ(Lane(layout, "Manager").Header, "Manager");
    EXPECT_EQ(layout.RowHeight, 20);
    // With bars on, a row is 16 higher than the plain 20.
    EXPECT_EQ(Layout({}, true).RowHeight, 36);
    // The longest lane (eleven amount ranges) and one empty row under it.
    std::size_t longest = 0;
    for (TParameter *p : Fin->Parameters())
        longest = std::max(longest, p->Clusters().size());
    EXPECT_EQ(layout.RowCount, int(longest) + 1);
    // The period total column is no lane while the kernel uses time.
    for (const TKanbanColumn &c : layout.Columns)
        if (Param(*Fin, c.ParameterName)->PeriodClustersType() == TPeriodClustersType::Total)
            EXPECT_FALSE(c.Visible);
}

TEST_F(KanbanLayoutTest, CellTextsArePaddedToTheLongestNameOfTheLane)
{
    const TKanbanLayout layout = Layout();
    const TKanbanColumn &managers = Lane(layout, "Manager");
    // Ann, Cyrill, Bob, Dora by their sums; the longest name has 6 characters.
    ASSERT_EQ(managers.Cells.size(), 4);
    EXPECT_EQ(managers.Cells[0], "Ann      ");
    EXPECT_EQ(managers.Cells[1], "Cyrill   ");
    // Six characters at 8 each, 48 in all, from the longest name "Cyrill". The cells themselves
    // are padded to 6 + 3 = 9 characters, so "Ann" gets six spaces and "Cyrill" three.
    EXPECT_EQ(managers.TagFloat, 6 * 16 * 0.5);
}

TEST_F(KanbanLayoutTest, NamesLongerThan29CharactersAreCut)
{
    std::vector<MemoryRow> rows = SalesRows();
    // The cut keeps "Annabelle " (10), "Montgomery-" (11) and "Fitzgera" (8), 29 characters
    // together.
    rows[0].Manager = "Annabelle Montgomery-Fitzgerald of Essex";
    auto project = MakeProject(rows);
    const TKanbanLayout layout = BuildKanbanLayout(*project->Fin(), false, {}, true, Canvas, Draw);
    bool found = false;
    for (const TKanbanColumn &c : layout.Columns)
        for (const QString &cell : c.Cells)
            if (cell.startsWith("Annabelle")) {
                found = true;
                // The cell is still padded after the cut, so the spaces are trimmed before
                // comparing.
                EXPECT_EQ(cell.trimmed(), QString("Annabelle Montgomery-Fitzgera"));
            }
    // Without this the test would pass even if no cell held the name and the loop compared
    // nothing.
    EXPECT_TRUE(found);
}

TEST_F(KanbanLayoutTest, WidthsComeFromTheGridBeforeTheProjectFile)
{
    Param(*Fin, "Region")->SetColWidth(180);
    const TKanbanLayout stored = Layout();
    EXPECT_EQ(Lane(stored, "Region").Width, 180);
    // This lane has neither a remembered nor a stored width, so it falls back to the default.
    EXPECT_EQ(Lane(stored, "Manager").Width, TKanbanLayout::DefaultWidth);
    // A refill keeps what the user set on the grid.
    const TKanbanLayout refilled = Layout({{"Region", 222}, {"Manager", 140}});
    // The remembered 222 wins over the 180 stored in the parameter.
    EXPECT_EQ(Lane(refilled, "Region").Width, 222);
    EXPECT_EQ(Lane(refilled, "Manager").Width, 140);
}

TEST_F(KanbanLayoutTest, CellSpecsFollowTheRowAndTheSelection)
{
    // The total row of the period lane: dark, its name box 8 wider than the text needs.
    TKanbanCellContext total = Cell("Date", 0);
    const TKanbanCellSpec totalSpec = BuildKanbanCellSpec(*Fin, total, Canvas);
    ASSERT_TRUE(totalSpec.Painted);
    EXPECT_EQ(totalSpec.Fills.front(), TKanbanCellSpec::TotalBack);
    total.TagFloat = 0;
    const double totalText = Canvas.MeasureText("Total", 13, false).width();
    // With TagFloat at 0 the box is sized from the text itself: its measured width plus 16, and at
    // least 25.
    EXPECT_EQ(BuildKanbanCellSpec(*Fin, total, Canvas).NameBox.width(), std::max(25.0, totalText + 16));
    // The time lane's own background.
    EXPECT_NE(std::find(totalSpec.Fills.begin(), totalSpec.Fills.end(), TKanbanCellSpec::TimeBack),
              totalSpec.Fills.end());

    TKanbanCellContext ann = Cell("Manager", 0);
    // The baseline for the cases below: an ordinary cell adds no fill and no frame, so what is
    // behind it stays visible.
    TKanbanCellSpec plain = BuildKanbanCellSpec(*Fin, ann, Canvas);
    EXPECT_TRUE(plain.Fills.empty());
    EXPECT_EQ(plain.NameColor_, TKanbanCellSpec::NameColor);
    EXPECT_FALSE(plain.HasFrame);
    EXPECT_EQ(plain.FontSize, 13);
    // Count and Sum, the two Kanban ratios, in the value colour.
    ASSERT_EQ(plain.Values.size(), 2u);
    EXPECT_EQ(plain.Values[0].ValueColor, TKanbanCellSpec::ValueColor);

    ann.Selected = ann.Focused = true;
    ann.Hover = true;
    const TKanbanCellSpec selected = BuildKanbanCellSpec(*Fin, ann, Canvas);
    // Comparing the whole list proves that the selection is the one fill, with no other background
    // mixed in.
    EXPECT_EQ(selected.Fills, std::vector<TAlphaColor>{TKanbanCellSpec::SelectedBack});
    EXPECT_EQ(selected.NameColor_, TKanbanCellSpec::White);
    EXPECT_TRUE(selected.HasFrame);
    EXPECT_EQ(selected.FrameColor_, TKanbanCellSpec::FrameColor);
    EXPECT_EQ(selected.FontSize, 14);

    TKanbanCellContext column = Cell("Manager", 1);
    // The lane is selected but not this cell, so it takes the lane's fill instead of the
    // selection's.
    column.ParameterSelected = true;
    EXPECT_EQ(BuildKanbanCellSpec(*Fin, column, Canvas).Fills,
              std::vector<TAlphaColor>{TKanbanCellSpec::ParameterBack});
    // Below the lane's last cluster nothing is painted.
    EXPECT_FALSE(BuildKanbanCellSpec(*Fin, Cell("Manager", 4), Canvas).Painted);
    TKanbanCellContext outside = Cell("Manager", 0);
    // One past the last column; it must be refused before the lane is looked up.
    outside.Column = int(Fin->Parameters().size());
    EXPECT_FALSE(BuildKanbanCellSpec(*Fin, outside, Canvas).Painted);
}

TEST_F(KanbanLayoutTest, StageCellsTakeTheirColourFromTheStatusOrItsPhase)
{
    TParameter *region = Param(*Fin, "Region");
    // Turns the lane into a stage lane, whose cells are coloured through the statuses.
    region->SetIsStages(true);
    TStatusesFunnel statuses;
    // Statuses are found by the cluster's name, so each name given here must match a cluster of
    // the lane.
    const auto add = [&](const char *AName, TAlphaColor AColor, TCrmStatusPhase APhase) {
        statuses[QString::fromLatin1(AName)] = std::make_unique<TStatusInfo>(TStatusInfo{1, AColor, APhase});
    };
    // The colours 0 and 255 give way to the colour of the phase. East has a colour of its own,
    // which is used although its phase is Won.
    add("North", 0, TCrmStatusPhase::Opened);
    add("South", 255, TCrmStatusPhase::Lost);
    add("East", 0xFF203040, TCrmStatusPhase::Won);
    struct TCase
    {
        const char *Name;
        TAlphaColor Fill;
        bool Bright;
    } cases[] = {
        {"North", TKanbanCellSpec::Opened, true}, {"South", TKanbanCellSpec::Lost, true}, {"East", 0xFF203040, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The row is searched by name, so the test does not depend on the order of the clusters in
        // the lane.
        int row = -1;
        for (std::size_t i = 0; i < region->Clusters().size(); ++i)
            if (region->Clusters()[i]->Name() == c.Name)
                row = int(i);
        TKanbanCellContext context = Cell("Region", row);
        // The context keeps a pointer, so statuses must live as long as the specs are built from
        // it.
        context.Statuses = &statuses;
        const TKanbanCellSpec drawn = BuildKanbanCellSpec(*Fin, context, Canvas);
        ASSERT_FALSE(drawn.Fills.empty());
        EXPECT_EQ(drawn.Fills.back(), c.Fill);
        EXPECT_EQ(drawn.Bright, c.Bright);
        // The phase colours count as bright and turn names and values dark; East's own dark colour
        // keeps the usual text colours.
        EXPECT_EQ(drawn.NameColor_, c.Bright ? TKanbanCellSpec::DarkText : TKanbanCellSpec::NameColor);
        for (const auto &v : drawn.Values)
            EXPECT_EQ(v.ValueColor, c.Bright ? TKanbanCellSpec::DarkText : TKanbanCellSpec::ValueColor);
        // A selected stage cell is framed red.
        context.Selected = context.Focused = true;
        // The frame has the same colour for all three cases, whatever the status, unlike the frame
        // of an ordinary selected cell.
        const TKanbanCellSpec selected = BuildKanbanCellSpec(*Fin, context, Canvas);
        EXPECT_TRUE(selected.HasFrame);
        EXPECT_EQ(selected.FrameColor_, TKanbanCellSpec::Lost);
    }
}

TEST_F(KanbanLayoutTest, BarsLineNeedsASelectedClusterAndANumber)
{
    TKanbanCellContext context = Cell("Manager", 0);
    context.IsBars = true;
    context.AllConv = 40;
    // Stands in for the real calculation with fixed results, so the bar's value and text can be
    // told apart in the spec: 50 becomes the value, "7" the start of the text.
    context.CalcBar = [](TCluster *, TCluster *, QString &AText, double &APercent) {
        AText = "7";
        APercent = 50;
        return true;
    };
    EXPECT_FALSE(BuildKanbanCellSpec(*Fin, context, Canvas).HasBarsLine); // a parameter is selected
    // The line compares the cell's cluster with the selected one, so it appears once there is one.
    context.SelectedCluster = Param(*Fin, "Region")->Clusters().front();
    const TKanbanCellSpec drawn = BuildKanbanCellSpec(*Fin, context, Canvas);
    ASSERT_TRUE(drawn.HasBarsLine);
    EXPECT_EQ(drawn.BarValue, 50);
    EXPECT_EQ(drawn.BarBase, 40);
    EXPECT_TRUE(drawn.BarText.startsWith("7  "));
    EXPECT_TRUE(drawn.BarText.endsWith("%"));
    // The value 50 is above the base 40 from AllConv, which gives the Plus colour.
    EXPECT_EQ(drawn.ArrowColor, TKanbanCellSpec::Plus);
    EXPECT_EQ(drawn.BarsRect.height(), 16);
    // The callback reports success, yet a percentage that is not a number must still suppress the
    // line.
    context.CalcBar = [](TCluster *, TCluster *, QString &, double &APercent) {
        APercent = std::nan("");
        return true;
    };
    EXPECT_FALSE(BuildKanbanCellSpec(*Fin, context, Canvas).HasBarsLine);
}

TEST_F(KanbanLayoutTest, OthersPanelSitsUnderTheLastClusterOfTheLane)
{
    const int col = ColumnOf(*Fin, "Manager");
    const int rowHeight = 20;
    // Rows in content coordinates, as if never scrolled: row 3 spans 60 to 79. The scroll offset
    // is handed over separately and taken off by PlaceOthersPanel.
    auto cellRect = [&](int ARow) { return QRect(700, ARow * rowHeight, 350, rowHeight); };
    const TOthersPlacement shown = PlaceOthersPanel(*Fin, col, nullptr, cellRect, {0, 0}, 400, rowHeight, 28);
    EXPECT_TRUE(shown.Visible);
    EXPECT_EQ(shown.Row, 3);
    // The top is 79 + 28 = 107, and the panel is 2 wider than the 350 of the lane.
    EXPECT_EQ(shown.Bounds, QRect(700, cellRect(3).bottom() + 28, 352, rowHeight));
    // Scrolled: the panel moves with the content; out of view it hides.
    const TOthersPlacement scrolled = PlaceOthersPanel(*Fin, col, nullptr, cellRect, {100, 20}, 400, rowHeight, 28);
    EXPECT_TRUE(scrolled.Visible);
    // Both offsets are subtracted: 700 - 100 = 600 across, and 107 - 20 = 87 down, which is 79 +
    // 8.
    EXPECT_EQ(scrolled.Bounds.topLeft(), QPoint(600, cellRect(3).bottom() + 8));
    // Scrolled by 61, the last cluster's row, whose top is at 60, has begun to leave the view. In
    // the next check a height of 70 ends before the panel's place at 107.
    EXPECT_FALSE(PlaceOthersPanel(*Fin, col, nullptr, cellRect, {0, 61}, 400, rowHeight, 28).Visible);
    EXPECT_FALSE(PlaceOthersPanel(*Fin, col, nullptr, cellRect, {0, 0}, 70, rowHeight, 28).Visible);
    // Never for the time lane, a stage selection or a lane that is not there.
    EXPECT_FALSE(PlaceOthersPanel(*Fin, 0, nullptr, cellRect, {0, 0}, 400, rowHeight, 28).Visible);
    TParameter *region = Param(*Fin, "Region");
    region->SetIsStages(true);
    // The lane is the same one that showed the panel above; the selected stage parameter alone
    // hides it.
    EXPECT_FALSE(PlaceOthersPanel(*Fin, col, region, cellRect, {0, 0}, 400, rowHeight, 28).Visible);
    EXPECT_FALSE(PlaceOthersPanel(*Fin, -1, nullptr, cellRect, {0, 0}, 400, rowHeight, 28).Visible);
    EXPECT_FALSE(PlaceOthersPanel(*Fin, 99, nullptr, cellRect, {0, 0}, 400, rowHeight, 28).Visible);
}

TEST_F(KanbanLayoutTest, ALaneWithoutClustersHasNoFirstClusterAndNoPanel)
{
    TParameter *managers = Param(*Fin, "Manager");
    managers->Clusters().clear();
    EXPECT_EQ(FirstClusterOf(managers), nullptr);
    EXPECT_EQ(FirstClusterOf(nullptr), nullptr);
    // The rectangle callback returns a usable cell, so the panel stays hidden for want of clusters
    // and not because of its geometry.
    const TOthersPlacement placement = PlaceOthersPanel(
        *Fin, ColumnOf(*Fin, "Manager"), nullptr, [](int) { return QRect(0, 0, 10, 10); }, {0, 0}, 400, 20, 28);
    EXPECT_FALSE(placement.Visible);
    EXPECT_EQ(placement.Row, -1);
}

TEST_F(KanbanLayoutTest, OnlyTheDateAndAmountLanesCannotBeHidden)
{
    const int count = int(Fin->Parameters().size());
    EXPECT_FALSE(IsCanHideColumn(*Fin, ColumnOf(*Fin, "Date")));
    EXPECT_FALSE(IsCanHideColumn(*Fin, ColumnOf(*Fin, "Amount")));
    EXPECT_TRUE(IsCanHideColumn(*Fin, ColumnOf(*Fin, "Manager")));
    // Indexes on either side of the valid range answer false instead of reading outside the list.
    EXPECT_FALSE(IsCanHideColumn(*Fin, -1));
    EXPECT_FALSE(IsCanHideColumn(*Fin, count));
}

TEST_F(KanbanLayoutTest, InfoRowsOfAClusterAParameterAndAll)
{
    TCluster *ann = Param(*Fin, "Manager")->Clusters().front();
    const TInfoRows rows = BuildInfoRows(*Fin, ann, nullptr);
    // Keep is false when there is something new to show; the rows then replace the old ones.
    ASSERT_FALSE(rows.Keep);
    ASSERT_GE(rows.Rows.size(), 3u);
    // The first row is the title, lane and cluster, with no value. After it come the count, its
    // share and the sum.
    EXPECT_EQ(rows.Rows[0], (TInfoRow{"Manager > Ann", ""}));
    // Ann has five rows of 555 in all; counts and sums are plain numbers.
    EXPECT_EQ(rows.Rows[1].Name, "Count");
    EXPECT_EQ(rows.Rows[1].Value, ann->CalculateRatio(Fin->RatioCount(), true));
    EXPECT_EQ(rows.Rows[3].Name, "Sum");
    EXPECT_EQ(rows.Rows[3].Value, ann->CalculateRatio(Fin->RatioSum(), true));
    // A share keeps its formatted text with "%".
    EXPECT_TRUE(rows.Rows[2].Value.contains('%')) << rows.Rows[2].Value.toStdString();

    // A cluster without a column shows only its name.
    TCluster loose(Fin);
    loose.SetName("Loose");
    EXPECT_EQ(BuildInfoRows(*Fin, &loose, nullptr).Rows[0].Name, "Loose");
    // Without a cluster the parameter decides, and the rows hold the statistics of the lane.
    const TInfoRows statistics = BuildInfoRows(*Fin, nullptr, Param(*Fin, "Manager"));
    EXPECT_FALSE(statistics.Keep);
    EXPECT_FALSE(statistics.Rows.empty());
    // With nothing selected, Keep tells the caller to leave the panel's present rows alone.
    EXPECT_TRUE(BuildInfoRows(*Fin, nullptr, nullptr).Keep);
}

TEST_F(KanbanLayoutTest, ReferencesFindTheirObjectsAgainAfterTheKernelChanged)
{
    TParameter *managers = Param(*Fin, "Manager");
    // Bob is third by sum, after Ann and Cyrill. The references are taken before the reload, while
    // the pointers are still valid.
    const TObjectRef bob = TObjectRef::OfCluster(*Fin, managers->Clusters()[2]);
    const TObjectRef lane = TObjectRef::OfParameter(managers);
    const TObjectRef all = TObjectRef::OfCluster(*Fin, Fin->All());
    // The cluster of the whole belongs to no lane, so it gets a kind of its own and is found
    // through Fin->All() later.
    EXPECT_EQ(all.Kind, TObjectRef::TKind::All);
    // A reload frees every cluster; the names find the new ones.
    ASSERT_EQ(Project->UpdateFinance(false), TFinStatus::FinOk);
    TCluster *again = bob.ResolveCluster(*Fin);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Name(), "Bob");
    // The lane is looked up again here, as a pointer from before the reload should not be relied
    // on.
    EXPECT_EQ(again->Parameter(), Param(*Fin, "Manager"));
    EXPECT_EQ(all.ResolveCluster(*Fin), Fin->All());
    // A lane taken out of the analysis resolves to nothing.
    auto &list = Fin->Parameters();
    // Takes the lane out of the kernel's list, which is where the references search by name.
    list.erase(list.begin() + ColumnOf(*Fin, "Manager"));
    EXPECT_EQ(bob.ResolveCluster(*Fin), nullptr);
    EXPECT_EQ(lane.ResolveParameter(*Fin), nullptr);
    // A reference that was never set resolves to nothing, the same answer as for a lane that has
    // gone.
    EXPECT_EQ(TObjectRef().ResolveCluster(*Fin), nullptr);
}

} // namespace
