// The "Plans" and "Views" tabs of the "Filters, ratios" editor: the default plan,
// the rows a column's clusters add, value columns and their renames, "Clear", and
// the saved views with their triggers.

#include "FiltersRatiosFixture.h"

#include "Forms/zkPlansModel.h"
#include "Forms/zkViewsModel.h"
#include "Kernel/KernelFin.h"

namespace {

// Each test opens a project, loads it into Model and then compares two views of the same data:
// what the grid would show, through Cell and Header, and what the project holds, through Plans().
// Model starts empty in every test, so Open and Load have to come before the first read.
class PlansModelTest : public FiltersRatiosFixture
{
protected:
    QStringList Column(int ACol)
    {
        QStringList cells;
        for (int row = 0; row < Model.RowCount(); ++row)
            cells << Model.Cell(row, ACol);
        return cells;
    }
    QStringList Headers()
    {
        QStringList headers;
        for (int col = 0; col < Model.ColumnCount(); ++col)
            headers << Model.Header(col);
        return headers;
    }
    // Goes to the project's own plans and not through the model, so an expectation on it proves
    // that an edit reached the stored data.
    TQRDPlans &Plans() { return *Qrd().Kernel()->Code()->Plans(); }

    TPlansModel Model;
};

TEST_F(PlansModelTest, AProjectWithoutPlansGetsOneForResponsible)
{
    Open();
    Model.Load(&Qrd(), &Fin());
    // A fatal check, because First() is dereferenced right below.
    ASSERT_EQ(Plans().Count(), 1);
    const TQRDPlanParam *plan = Plans().First();
    EXPECT_EQ(plan->Name, "Responsible");
    EXPECT_EQ(Model.Plan(), plan);
    EXPECT_EQ(Model.ParameterEntries()[Model.ParameterEntryIndex()], "Responsible");
    // The expected rows are built from the kernel's clusters in their own order, so the test
    // checks the order of the rows as well as their names.
    QStringList clusters;
    for (const TCluster *c : Fin().FindParameterFromInitial("Responsible")->Clusters())
        clusters << c->Name();
    // With no clusters the next check would pass on the two fixed rows alone.
    ASSERT_FALSE(clusters.isEmpty());
    EXPECT_EQ(Column(0), QStringList({"Total", "Default"}) + clusters);
    EXPECT_EQ(Headers(),
              QStringList({"Name", "Sum", "Count", "Others", "Plan 2", "Plan 3", "Plan 4", "Plan 5", "Plan 6"}));
    QStringList stored;
    plan->PlanRatios()->FillStringList(stored);
    // Dropping "Name" leaves the eight value columns, so grid column n is stored ratio n - 1:
    // column 1, "Sum", is element 0.
    EXPECT_EQ(stored, Headers().mid(1));
    // The rows are the plan's segments, kept in the project file.
    EXPECT_EQ(plan->PlanSegments()->Count(), Model.RowCount());
    // Bold belongs to the name cells of the two fixed rows. The first cluster row and the value
    // cell beside "Total" are plain.
    EXPECT_TRUE(TPlansModel::IsBold(0, 0));
    EXPECT_TRUE(TPlansModel::IsBold(1, 0));
    EXPECT_FALSE(TPlansModel::IsBold(2, 0));
    EXPECT_FALSE(TPlansModel::IsBold(0, 1));

    // Loading again takes the first plan; no second one is made.
    Model.Load(&Qrd(), &Fin());
    EXPECT_EQ(Plans().Count(), 1);
}

TEST_F(PlansModelTest, WithoutAResponsibleColumnThePlanIsForTheFirstColumn)
{
    Open(ManyClients(3));
    Model.Load(&Qrd(), &Fin());
    ASSERT_EQ(Plans().Count(), 1);
    // The expected name is read from the kernel's column list, so the test relies on the order of
    // the columns and not on how the first one is called.
    EXPECT_EQ(Plans().First()->Name, Fin().ParametersInitial().front()->Name());
}

// The limit is a row index and not a number of rows: "Total" and "Default" take rows 0 and 1, and
// 49 clusters fill rows 2 to 50, which makes 51 rows.
TEST_F(PlansModelTest, ClusterRowsStopAtRowFifty)
{
    // Set before Open so that all 80 clients can become clusters of their own. With 49 or fewer
    // the limit would never show.
    ClustersNumber = 1000;
    Open(ManyClients(80, "Responsible"));
    ASSERT_EQ(Fin().FindParameterFromInitial("Responsible")->Clusters().size(), 80u);
    Model.Load(&Qrd(), &Fin());
    EXPECT_EQ(Model.RowCount(), 2 + 49);
    const TClusterList &clusters = Fin().FindParameterFromInitial("Responsible")->Clusters();
    EXPECT_EQ(Model.Cell(2, 0), clusters[0]->Name());
    // Row r shows cluster r - 2, so row 50 shows clusters[48], and the last 31 of the 80 clusters
    // get no row.
    EXPECT_EQ(Model.Cell(50, 0), clusters[48]->Name());
}

TEST_F(PlansModelTest, ValuesAreStoredUnderTheColumnsName)
{
    // The decimal sign has to be a comma for "1,5" to be read as 1.5 and shown again as typed.
    UseDecimalComma();
    Open();
    Model.Load(&Qrd(), &Fin());
    // Kept across the edits below: the model writes into this same segment and does not replace
    // it.
    TQRDPlanSegment *total = Plans().First()->PlanSegments()->Elements(0);
    Model.EditDone(0, 1, "1,5");
    ASSERT_NE(total->PlanValues()->ElementsByName("Sum"), nullptr);
    EXPECT_EQ(total->PlanValues()->ElementsByName("Sum")->Value, 1.5);
    EXPECT_EQ(Model.Cell(0, 1), "1,5");
    Model.EditDone(0, 2, "many");
    // Text that is no number still leaves an entry under the column's name. It holds NoValue,
    // which the cell shows as empty.
    EXPECT_EQ(total->PlanValues()->ElementsByName("Count")->Value, NoValue);
    EXPECT_EQ(Model.Cell(0, 2), "");

    // "Total" and "Default" keep their names; the other rows take theirs.
    Model.EditDone(0, 0, "Grand");
    Model.EditDone(2, 0, "Zed");
    EXPECT_EQ(Model.Cell(0, 0), "Total");
    EXPECT_EQ(Model.Cell(2, 0), "Zed");
}

TEST_F(PlansModelTest, ARenamedValueColumnShowsTheNameItIsStoredUnder)
{
    Open();
    Model.Load(&Qrd(), &Fin());
    Model.EditDone(0, 1, "10");
    // The answer has to be queued before RenameColumn asks for it. "Count" is already the name of
    // column 2.
    Ui.Inputs.push_back("Count");
    EXPECT_TRUE(Model.RenameColumn(1));
    // The taken name gets a "2", and the header shows this stored name and not the typed one.
    EXPECT_EQ(Model.Header(1), "Count2");
    EXPECT_EQ(Plans().First()->PlanRatios()->Elements(0)->Name, "Count2");
    // The stored value moved with the column, and the next one goes there too.
    const TQRDPlanValues *values = Plans().First()->PlanSegments()->Elements(0)->PlanValues();
    EXPECT_EQ(values->ElementsByName("Sum"), nullptr);
    EXPECT_EQ(values->ElementsByName("Count2")->Value, 10);
    // Had the model kept the typed name, this 7 would land under "Count" and so in the
    // neighbouring column.
    Model.EditDone(1, 1, "7");
    EXPECT_EQ(Plans().First()->PlanSegments()->Elements(1)->PlanValues()->ElementsByName("Count2")->Value, 7);
    EXPECT_EQ(Plans().First()->PlanSegments()->Elements(1)->PlanValues()->ElementsByName("Count"), nullptr);
    EXPECT_EQ(Model.Cell(0, 1), "10");
    // The refilled grid keeps it.
    Model.FillPlan();
    EXPECT_EQ(Model.Header(1), "Count2");

    // The name column, a cancelled box and the same name change nothing.
    EXPECT_FALSE(Model.RenameColumn(0));
    // No answer is queued here, which the fake input box treats as a cancel.
    EXPECT_FALSE(Model.RenameColumn(2));
    Ui.Inputs.push_back("Count");
    EXPECT_FALSE(Model.RenameColumn(2));
    // Four calls but three boxes: the name column is refused before anything is asked.
    EXPECT_EQ(Ui.Texts("input").size(), 3);
}

TEST_F(PlansModelTest, ClearDropsSegmentsThatAreNoValueOfTheColumn)
{
    Open();
    Model.Load(&Qrd(), &Fin());
    Model.ChooseParameter("Region");
    TQRDPlanParam *plan = Model.Plan();
    // The names differ from the region's spelling by a leading up or down triangle, by letter case
    // or by both. Clear has to look past these differences when it compares a segment with the
    // column's values.
    const QStringList marked = {QString::fromUtf8("\u25B2 North"), QString::fromUtf8("\u25BC south"), "NORTH"};
    for (const QString &name : marked + QStringList{"Gone"})
        plan->PlanSegments()->Add()->Name = name;
    Model.Clear();
    QStringList names;
    plan->PlanSegments()->FillStringList(names);
    // The region "north" keeps the marked and the upper-cased names; "Gone" is no region.
    EXPECT_EQ(names.mid(0, 2), QStringList({"Total", "Default"}));
    // New segments go to the end, so after "Gone" is dropped the three added before it are the
    // last ones, in the order they were added.
    EXPECT_EQ(names.mid(names.size() - 3), marked);
    EXPECT_FALSE(names.contains("Gone"));

    // A plan for a column the data lacks keeps its segments.
    Model.ChooseParameter("Missing");
    Model.Plan()->PlanSegments()->Add()->Name = "Gone";
    Model.Clear();
    // "Total", "Default" and "Gone": a column without data brings no cluster rows, and there are
    // no values to check "Gone" against.
    EXPECT_EQ(Model.RowCount(), 3);
}

TEST_F(PlansModelTest, ChoosingAColumnShowsItsPlanOrMakesOne)
{
    Open();
    Model.Load(&Qrd(), &Fin());
    Model.ChooseParameter("Region");
    EXPECT_EQ(Plans().Count(), 2);
    EXPECT_EQ(Model.Plan()->Name, "Region");
    EXPECT_EQ(Model.Cell(0, 0), "Total");
    Model.ChooseParameter("Responsible");
    // Going back finds the existing plan by the column's name, so the count stays at two.
    EXPECT_EQ(Plans().Count(), 2);
    EXPECT_EQ(Model.Plan(), Plans().First());

    // The hidden commands: a row named "Name", and deleting any row but the first two.
    Model.AddSegment();
    EXPECT_EQ(Model.Cell(Model.RowCount() - 1, 0), "Name");
    EXPECT_FALSE(Model.DeleteSegment(1));
    EXPECT_TRUE(Model.DeleteSegment(Model.RowCount() - 1));
}

class ViewsModelTest : public FiltersRatiosFixture
{
protected:
    void SetUp() override
    {
        FiltersRatiosFixture::SetUp();
        Open();
        // Emptied before Load, so that in each test the first added view is row 0 and can be
        // called plain "View".
        Qrd().Views()->Clear();
        Model.Load(&Qrd(), &Fin());
    }
    // Reads the project's list and not the grid, so both the names and their stored order are
    // checked.
    QStringList Names()
    {
        QStringList names;
        Qrd().Views()->FillStringList(names);
        return names;
    }

    TViewsModel Model;
};

TEST_F(ViewsModelTest, AddedViewsAreNamedViewMadeUnique)
{
    EXPECT_EQ(Model.Add(), 0);
    EXPECT_EQ(Model.Add(), 1);
    EXPECT_EQ(Names(), QStringList({"View", "View2"}));
    // A name confirmed unchanged stays; a taken one gets "2".
    Model.EditDone(1, TViewsModel::cViewName, "View2");
    // A view's own name does not count as taken. Otherwise confirming "View2" would turn it into
    // yet another name.
    EXPECT_EQ(Names(), QStringList({"View", "View2"}));
    Model.EditDone(1, TViewsModel::cViewName, "View");
    EXPECT_EQ(Names(), QStringList({"View", "View2"}));
    Model.EditDone(0, TViewsModel::cViewName, "Weekly");
    Model.EditDone(0, TViewsModel::cViewComment, "For Monday");
    Model.EditDone(0, TViewsModel::cViewListID, "12");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewName), "Weekly");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewComment), "For Monday");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewListID), "12");

    // Moves and deletes work on the selected row.
    Model.SelectCell(0, TViewsModel::cViewName);
    EXPECT_FALSE(Model.MoveUp());
    EXPECT_TRUE(Model.MoveDown());
    EXPECT_EQ(Names(), QStringList({"View2", "Weekly"}));
    // The selection follows the moved view, so the Delete below removes "Weekly" and not "View2".
    EXPECT_EQ(Model.Row(), 1);
    EXPECT_TRUE(Model.Delete());
    EXPECT_EQ(Names(), QStringList({"View2"}));
}

TEST_F(ViewsModelTest, TheTriggerCellsChooseFromDropDowns)
{
    Model.Add();
    // A new view already has an export type, while the three trigger cells stay empty until a
    // ratio turns the trigger on.
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewExport), "Table");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewRatio), "");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewCondition), "");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewValue), "");

    const TCellAction ratio = Model.SelectCell(0, TViewsModel::cViewRatio);
    ASSERT_EQ(ratio.Kind, TCellAction::TKind::DropDown);
    EXPECT_FALSE(ratio.DropsDown);
    EXPECT_TRUE(ratio.SelectsCell);
    EXPECT_EQ(ratio.MinWidth, 150);
    QStringList kernelRatios;
    for (const auto &r : Fin().Ratios())
        kernelRatios << r->Name();
    EXPECT_EQ(TextsOf(ratio.Entries), kernelRatios);
    // Choose works on the cell selected last, so each Choose here comes after its own SelectCell.
    // Picking a ratio also switches the trigger on.
    Model.Choose(EntryIndexOf(ratio.Entries, kernelRatios.front()));
    const TQRDTrigger *trigger = Qrd().Views()->First()->Trigger();
    EXPECT_TRUE(trigger->UseTrigger);
    EXPECT_EQ(trigger->Ratio, kernelRatios.front());
    // With the trigger on, its condition and value show.
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewCondition), "None");
    EXPECT_EQ(Model.Cell(0, TViewsModel::cViewValue), "0");

    EXPECT_EQ(Model.SelectCell(0, TViewsModel::cViewCondition).Entries.size(), 11u);
    // Entries count from 0, so this is the sixth of the eleven conditions.
    Model.Choose(5);
    EXPECT_EQ(trigger->Condition, TCondition::More);
    EXPECT_EQ(TextsOf(Model.SelectCell(0, TViewsModel::cViewExport).Entries), QStringList({"Table", "Chart", "All"}));
    Model.Choose(2);
    EXPECT_EQ(trigger->ShowType, TRobotShowType::All);

    UseDecimalComma();
    Model.EditDone(0, TViewsModel::cViewValue, "2,5");
    EXPECT_EQ(trigger->SegmentValue, 2.5);
    // Unreadable text leaves the trigger's value alone, unlike a plan cell, where it is stored as
    // NoValue.
    Model.EditDone(0, TViewsModel::cViewValue, "x");
    EXPECT_EQ(trigger->SegmentValue, 2.5);
    EXPECT_EQ(Model.SelectCell(0, TViewsModel::cViewName).Kind, TCellAction::TKind::None);
}

} // namespace
