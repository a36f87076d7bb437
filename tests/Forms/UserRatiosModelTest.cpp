// The user ratios table of the "Filters, ratios" editor: cell texts, drop-down
// entries and what choosing them stores, typing, the commands with their names and
// refusals, links to ratios of other open analyses, and the colour cell.

#include "FiltersRatiosFixture.h"

#include "Forms/zkUserRatiosModel.h"
#include "Kernel/KernelFin.h"

namespace {

using M = TUserRatiosModel;

// Each test starts with an open analysis from the base fixture and a Model that is not yet loaded.
// A test usually adds its filters and ratios first and then calls Load, because loading is what
// picks the selected ratio; fields edited afterwards need no second Load.
class UserRatiosModelTest : public FiltersRatiosFixture
{
protected:
    void SetUp() override
    {
        FiltersRatiosFixture::SetUp();
        Open();
    }
    TUserRatiosModel &Load()
    {
        Model.Load(&Qrd(), &Fin());
        return Model;
    }
    // Goes the way a user does: SelectCell makes the cell current and gives its entries, then the
    // model's Choose stores the entry whose index was found by its text. The index has a meaning
    // only for the cell selected last, so the two calls belong together. A failed ASSERT returns
    // from this helper only; the calling test goes on.
    void Choose(int ARow, int ACol, const QString &AEntry)
    {
        const TCellAction action = Model.SelectCell(ARow, ACol);
        ASSERT_EQ(action.Kind, TCellAction::TKind::DropDown) << ACol;
        const int index = EntryIndexOf(action.Entries, AEntry);
        ASSERT_GE(index, 0) << AEntry.toStdString();
        Model.Choose(index);
    }

    // The columns of the open analysis in their own order, so that the expected "Unique by" list
    // follows the test data instead of repeating its names.
    QStringList SourceColumns()
    {
        QStringList names;
        for (const auto &p : Fin().ParametersInitial())
            names << p->Name();
        return names;
    }

    // A member of the derived class, so it is destroyed before the members of the base fixture,
    // from which Load passes it the project and the analysis by address.
    TUserRatiosModel Model;
};

TEST_F(UserRatiosModelTest, TheTwentyFourColumnsInTheirOrder)
{
    QStringList titles;
    // Running to ColumnCount ties the list to the enumeration: a column added to the model but not
    // to the titles below makes the two lists differ in length.
    for (int col = 0; col < M::ColumnCount; ++col)
        titles << M::ColumnTitle(col);
    EXPECT_EQ(titles,
              QStringList({"Name",
                           "Filter",
                           "Type",
                           "Period",
                           "Sum parameter",
                           "Date parameter",
                           "Unique by",
                           "Symbol",
                           "Value 1",
                           "Ratio 1",
                           "Function",
                           "Ratio 2",
                           "Value 2",
                           "Sum parameter 2",
                           "Conversion",
                           "Plan for parameter",
                           "Plan: Ratio",
                           "Text",
                           "Scoring",
                           "From another file",
                           "IF",
                           "List Element ID",
                           "Hide bars",
                           "Color"}));
}

TEST_F(UserRatiosModelTest, ARowShowsEveryField)
{
    TQRDRatio &r = AddRatio("Won");
    Load();
    QStringList cells;
    for (int col = 0; col < M::ColumnCount; ++col)
        cells << Model.Cell(0, col);
    // A fresh ratio: no function, the two "None"s of conversion and scoring shown, no values.
    EXPECT_EQ(cells, QStringList({"Won", "", "Count", "Current", "", "", "",     "", "", "", "",      "",
                                  "",    "", "None",  "",        "", "", "None", "", "", "", "False", ""}));
    // These writes go straight to the ratio after Load, so the expectations below also show that
    // Cell reads the ratio as it is now and keeps no texts from loading.
    r.Func = TRatioFunc::Divide;
    r.Value1 = 2.5;
    r.SubProject = "Plan.qrd";
    r.SubProjectRatio = "Sum";
    // One case is enough to turn the "IF" cell from empty to "Filled"; the cell does not show what
    // the case says.
    r.CaseIF()->Add()->ifValue = 1;
    r.HideBars = true;
    EXPECT_EQ(Model.Cell(0, M::cFunction), "Divide");
    EXPECT_EQ(Model.Cell(0, M::cValue1), "2.5");
    EXPECT_EQ(Model.Cell(0, M::cFromSub), "Plan.qrd: Sum");
    EXPECT_EQ(Model.Cell(0, M::cIF), "Filled");
    EXPECT_EQ(Model.Cell(0, M::cHideBars), "True");
}

TEST_F(UserRatiosModelTest, DropDownsOfferTheirListsAndStoreTheChoice)
{
    AddFilter("Filter");
    AddFilter("Won");
    AddRatio("A");
    AddRatio("B");
    Load();
    // The plan columns come from a callback, and the model puts the empty entry in front: "Sum"
    // and "Count" become the three entries expected for cPlanRatio.
    Model.SetPlanColumns([] { return QStringList({"Sum", "Count"}); });
    struct Case
    {
        int Col;
        QStringList Entries;
    } cases[] = {
        {M::cFilter, {"", "Filter", "Won"}},
        {M::cType, {"Count", "Sum", "Average", "Max", "Min", "Days", "Text", "IF_"}},
        {M::cPeriodType, {"Current", "Trend", "Base"}},
        {M::cFunction, {"None", "Plus", "PlusPositive", "Minus", "Multiply", "Divide", "Percent", "Duration"}},
        {M::cDividedBy, {"None", "Share", "Allocation"}},
        {M::cScoring, {"None", "Conversion", "Probability", "Sum"}},
        {M::cRatio1, {"", "A", "B"}},
        {M::cRatio2, {"", "A", "B"}},
        {M::cPlanRatio, {"", "Sum", "Count"}},
        {M::cUniqueBy, QStringList{""} + SourceColumns() + QStringList{"All dates"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(M::ColumnTitle(c.Col).toStdString());
        const TCellAction action = Model.SelectCell(0, c.Col);
        ASSERT_EQ(action.Kind, TCellAction::TKind::DropDown);
        EXPECT_EQ(TextsOf(action.Entries), c.Entries);
        EXPECT_EQ(action.MinWidth, 100);
        EXPECT_FALSE(action.SelectsCell);
        // The value of an entry is its place in the list. For the type, "IF_" stands at index 7,
        // so the list order has to follow the order of the enumeration for the right value to be
        // stored.
        for (std::size_t i = 0; i < action.Entries.size(); ++i)
            EXPECT_EQ(action.Entries[i].Value, int(i));
    }
    // Enumerations store the entry's value, names its text, the empty entry nothing.
    Choose(0, M::cType, "IF_");
    Choose(0, M::cFunction, "Percent");
    Choose(0, M::cDividedBy, "Allocation");
    Choose(0, M::cScoring, "Probability");
    Choose(0, M::cPeriodType, "Trend");
    Choose(0, M::cFilter, "Won");
    Choose(0, M::cRatio2, "B");
    Choose(0, M::cSumParam, "Amount");
    Choose(0, M::cDateParam, "All dates");
    Choose(0, M::cPlanRatio, "Count");
    // A reference to the ratio itself, so the choices made further down are seen through it as
    // well.
    const TQRDRatio &r = *Ratios().Elements(0);
    EXPECT_EQ(r.RatioType, TRatioType::IF_);
    EXPECT_EQ(r.Func, TRatioFunc::Percent);
    EXPECT_EQ(r.DividedBy, TDivideByType::Allocation);
    EXPECT_EQ(r.Scoring, TRatioScoringChange::Probability);
    EXPECT_EQ(r.PeriodType, TRatioPeriod::Trend);
    EXPECT_EQ(r.Filter, "Won");
    EXPECT_EQ(r.Ratio2, "B");
    EXPECT_EQ(r.SumParam, "Amount");
    EXPECT_EQ(r.DateParam, "All dates");
    EXPECT_EQ(r.PlanRatio, "Count");
    // The drop-down then shows the stored entry.
    EXPECT_EQ(Model.SelectCell(0, M::cFilter).Current, 2);
    Choose(0, M::cFilter, "");
    EXPECT_EQ(r.Filter, "");
    // A stored name that is no entry shows none.
    Ratios().Elements(0)->UniqueByColumn = "Gone";
    EXPECT_EQ(Model.SelectCell(0, M::cUniqueBy).Current, -1);
}

TEST_F(UserRatiosModelTest, EveryColumnListEndsWithAllDates)
{
    AddRatio("A");
    Load();
    // The casts give the braced list one plain int type, which ColumnTitle and SelectCell then
    // take.
    for (int col : {int(M::cSumParam), int(M::cDateParam), int(M::cUniqueBy), int(M::cSumParam2),
                    int(M::cPlanParameter), int(M::cText)}) {
        SCOPED_TRACE(M::ColumnTitle(col).toStdString());
        const TEditorEntries entries = Model.SelectCell(0, col).Entries;
        // Three is the least that proves something: the empty entry, one real column and "All
        // dates". The ASSERT also keeps front() and back() from being called on an empty list.
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries.front().Text, "");
        EXPECT_EQ(entries.back().Text, "All dates");
    }
    // The lists are made for their cell: the date cell offers the one date column, while "Amount"
    // is offered for summing.
    EXPECT_EQ(TextsOf(Model.Entries(M::cDateParam)), QStringList({"", "Date", "All dates"}));
    EXPECT_TRUE(TextsOf(Model.Entries(M::cSumParam)).contains("Amount"));
}

TEST_F(UserRatiosModelTest, TypedCellsStoreWhatTheyMean)
{
    // Has to come before the typing, since "1,5" is read and shown as one and a half only with the
    // comma as decimal separator.
    UseDecimalComma();
    AddRatio("A");
    AddRatio("B");
    Load();
    struct Case
    {
        int Col;
        QString Typed;
        QString Shown;
    } cases[] = {
        {M::cSymbol, " ", QString(QChar(0x00A0))},
        {M::cSymbol, "  ", "  "},
        {M::cSymbol, "$", "$"},
        {M::cValue1, "1,5", "1,5"},
        {M::cValue1, "x", ""},
        {M::cValue2, "", ""},
        {M::cValue2, "-2", "-2"},
        {M::cElementID, "17", "17"},
        {M::cHideBars, "True", "True"},
        {M::cName, "A", "A"},
        {M::cName, "B", "B2"},
        {M::cName, "B2", "B2"},
    };
    // The cases run in order on the same ratio and build on each other. "x" is no number and
    // clears the 1,5 typed before it, which is why Value1 is NoValue after the loop. "B" belongs
    // to the second ratio and becomes "B2"; typing "B2" again keeps it, because a ratio's own name
    // does not count as taken. A single space becomes a no-break space, two spaces stay.
    for (const Case &c : cases) {
        SCOPED_TRACE((M::ColumnTitle(c.Col) + " " + c.Typed).toStdString());
        Model.EditDone(0, c.Col, c.Typed);
        EXPECT_EQ(Model.Cell(0, c.Col), c.Shown);
    }
    const TQRDRatio &r = *Ratios().Elements(0);
    EXPECT_EQ(r.Value1, NoValue);
    EXPECT_EQ(r.Value2, -2);
    EXPECT_TRUE(r.HideBars);
    // The cell text alone would not show what was stored, so the number itself is compared once:
    // "1,5" gives 1.5.
    Model.EditDone(0, M::cValue1, "1,5");
    EXPECT_EQ(r.Value1, 1.5);
}

TEST_F(UserRatiosModelTest, NewRatiosAreNamedNewRatioMadeUnique)
{
    Load();
    // Nothing is selected in an empty table, so there is nothing to copy and -1 comes back instead
    // of a row.
    EXPECT_EQ(Model.Copy(), -1);
    // Add returns the row of the new ratio. Both go in at row 0, so the second one stands above
    // the first and is the one that needs the number 2.
    EXPECT_EQ(Model.Add(), 0);
    EXPECT_EQ(Model.Add(), 0);
    EXPECT_EQ(RatioNames(), QStringList({"New ratio2", "New ratio"}));
    // A mark on the selected ratio, by which the copy can be told from a fresh ratio.
    Ratios().Elements(0)->Filter = "Won";
    EXPECT_EQ(Model.Copy(), 0);
    EXPECT_EQ(RatioNames(), QStringList({"New ratio3", "New ratio2", "New ratio"}));
    EXPECT_EQ(Ratios().Elements(0)->Filter, "Won");
    EXPECT_EQ(Model.Selected(), Ratios().Elements(0));
    // Unlike Add, this appends: three ratios occupy rows 0 to 2, so the new one gets row 3 and
    // becomes the selected one.
    EXPECT_EQ(Model.AddDown(), 3);
    EXPECT_EQ(Model.Row(), 3);
    EXPECT_EQ(Ratios().Elements(3)->Name, "New ratio4");
    EXPECT_EQ(Ratios().Elements(3)->Value1, NoValue);
    EXPECT_EQ(Ratios().Elements(3)->Value2, NoValue);

    // Moves keep the ratio selected; not past either end.
    EXPECT_FALSE(Model.MoveDown());
    EXPECT_TRUE(Model.MoveUp());
    EXPECT_EQ(Model.Row(), 2);
    EXPECT_EQ(RatioNames(), QStringList({"New ratio3", "New ratio2", "New ratio4", "New ratio"}));
}

TEST_F(UserRatiosModelTest, AReferencedRatioIsNotDeletedAndDeleteAllAsksFirst)
{
    AddRatio("A");
    AddRatio("B").Ratio2 = "A";
    AddRatio("Self").Ratio1 = "Self";
    Load();
    // Delete works on the selected ratio, so each attempt first selects its row. "A" is used by
    // "B", and "Self" in row 2 is used by itself, which counts as a reference too.
    Model.SelectCell(0, M::cName);
    EXPECT_FALSE(Model.Delete());
    Model.SelectCell(2, M::cName);
    EXPECT_FALSE(Model.Delete());
    EXPECT_EQ(Ui.Texts("message"), QStringList(2, "Cannot delete ratio because it is referenced from another ratio."));
    // The ratio now at that row is selected after a delete.
    Model.SelectCell(1, M::cName);
    EXPECT_TRUE(Model.Delete());
    EXPECT_EQ(Model.Selected()->Name, "Self");
    // An unnamed ratio is no operand of the ratios without one.
    Ratios().Elements(1)->Name = "";
    Ratios().Elements(1)->Ratio1 = "";
    Model.SelectCell(1, M::cName);
    EXPECT_TRUE(Model.Delete());
    EXPECT_EQ(Model.Selected(), nullptr);

    // Answers are queued before the call that asks: the first question is refused and "A" stays,
    // the second is accepted.
    Ui.Answers.push_back(TModalResult::mrNo);
    EXPECT_FALSE(Model.DeleteAll());
    EXPECT_EQ(RatioNames(), QStringList({"A"}));
    Ui.Answers.push_back(TModalResult::mrYes);
    EXPECT_TRUE(Model.DeleteAll());
    EXPECT_TRUE(RatioNames().isEmpty());
    EXPECT_EQ(Ui.Texts("ask").size(), 2);
    // Nothing to delete: no question.
    EXPECT_FALSE(Model.DeleteAll());
    EXPECT_EQ(Ui.Texts("ask").size(), 2);
}

TEST_F(UserRatiosModelTest, ARatioOfAnotherAnalysisIsLinkedByItsFileAndName)
{
    Other = MakeProjectOf(SalesTable());
    TQRDRatio *theirs = Other->QrdFile()->Kernel()->Code()->CustomRatios()->Add();
    theirs->Name = "Their sum";
    theirs->RatioType = TRatioType::Sum;
    // The ratio was added to the project tree of the other analysis; reading the user ratios makes
    // it known to the analysis itself, where FindRatio looks it up below.
    Other->Fin()->ReadUserRatios();
    AddRatio("Mine");
    Load();
    const TEditorEntries entries = Model.SelectCell(0, M::cFromSub).Entries;
    const QString text = Other->Fin()->ProjectName() + ": Their sum";
    const int index = EntryIndexOf(entries, text);
    // Index 0 is the empty entry, so a real link can stand at 1 at the earliest.
    ASSERT_GE(index, 1) << TextsOf(entries).join("|").toStdString();
    EXPECT_EQ(entries[std::size_t(index)].Ratio, Other->Fin()->FindRatio("Their sum"));
    // The ratios of the analysis being edited are left out of the list.
    EXPECT_FALSE(TextsOf(entries).contains(Fin().ProjectName() + ": Mine"));

    // Choosing a link also renames the ratio: "Mine" takes the whole text of the entry, project
    // name and ratio name.
    Model.Choose(index);
    const TQRDRatio &mine = *Ratios().Elements(0);
    EXPECT_EQ(mine.Name, text);
    EXPECT_EQ(mine.SubProject, Other->Fin()->ProjectName());
    EXPECT_EQ(mine.SubProjectRatio, "Their sum");
    // The other analysis is no project file: the link is kept, and the user told.
    EXPECT_EQ(Ui.Texts("message"), QStringList({"Please save reference project before linking"}));

    // The "From another file" cell is still the current one, so the index needs no new SelectCell.
    // The empty entry takes away the link together with the name that came from it.
    Model.Choose(0);
    EXPECT_EQ(mine.Name, "");
    EXPECT_EQ(mine.SubProject, "");
    EXPECT_EQ(Model.Cell(0, M::cFromSub), "");
}

TEST_F(UserRatiosModelTest, TheColourAndIfCellsOpenTheirEditors)
{
    AddRatio("A").Color = "Red";
    Load();
    // The action carries the stored colour, so the picker can open on it.
    const TCellAction color = Model.SelectCell(0, M::cColor);
    EXPECT_EQ(color.Kind, TCellAction::TKind::ColorPicker);
    EXPECT_EQ(color.Color, "Red");
    EXPECT_EQ(color.MinWidth, 200);
    EXPECT_EQ(Model.SelectCell(0, M::cIF).Kind, TCellAction::TKind::OpenIF);
    // Cells that are typed into or toggled ask for no editor of their own; what is entered there
    // arrives through EditDone.
    for (int col : {int(M::cName), int(M::cSymbol), int(M::cValue1), int(M::cElementID), int(M::cHideBars)})
        EXPECT_EQ(Model.SelectCell(0, col).Kind, TCellAction::TKind::None) << col;
    // SetColor writes to the selected ratio whatever cell is current; the last one selected above
    // was "Hide bars".
    Model.SetColor("#80FF0000");
    EXPECT_EQ(Ratios().Elements(0)->Color, "#80FF0000");
    Model.SetColor("");
    EXPECT_EQ(Ratios().Elements(0)->Color, "");

    // An opaque colour with a known name is shown by the name. With half transparency the name
    // would lose the alpha part, so the number is kept, and 0 means no colour.
    EXPECT_EQ(M::ColorText(0xFFFF0000), "Red");
    EXPECT_EQ(M::ColorText(0xFF00FFFF), "Aqua");
    EXPECT_EQ(M::ColorText(0x80FF0000), "#80FF0000");
    EXPECT_EQ(M::ColorText(0), "");
    // The swatch leaves the first 45 units of the cell to the text: left goes from 100 to 145,
    // width from 110 to 65, and the right edge stays at 210. A cell of 40 is narrower than that,
    // so the width is 0 and not -5.
    EXPECT_EQ(M::SwatchRect(QRectF(100, 10, 110, 24), "Red"), QRectF(145, 10, 65, 24));
    EXPECT_EQ(M::SwatchRect(QRectF(100, 10, 40, 24), "Red").width(), 0);
}

TEST_F(UserRatiosModelTest, TheSelectedRatioAfterLoadingIsTheCurrentRowsOrTheFirst)
{
    Load();
    EXPECT_EQ(Model.Selected(), nullptr);
    EXPECT_EQ(Model.Row(), -1);
    AddRatio("A");
    AddRatio("B");
    // The third argument is the row to select. Row 1 exists and gives "B"; row 7 lies beyond the
    // two ratios and falls back to the first.
    Model.Load(&Qrd(), &Fin(), 1);
    EXPECT_EQ(Model.Selected()->Name, "B");
    Model.Load(&Qrd(), &Fin(), 7);
    EXPECT_EQ(Model.Selected()->Name, "A");
}

} // namespace
