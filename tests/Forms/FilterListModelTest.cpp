// The filter list of the "Filters, ratios" editor: layouts and texts by rating
// type, the commands and their refusals, scoring fields and keys, and what OK
// writes into the default view.

#include "FiltersRatiosFixture.h"

#include "Forms/zkFilterListModel.h"

namespace {

// Checks the filter list model against the project it edits: commands go through the model, and
// the results are read from the project's filters, ratios, view and kernel. Load() sets the rating
// type and then loads the model, because that type decides the layout, item texts, colours and
// base values. Questions and refusals pass through the fake user interface Ui, where answers are
// queued in Inputs beforehand and messages are read afterwards. Items are addressed by index, with
// index 0 under rules of its own.
class FilterListModelTest : public FiltersRatiosFixture
{
protected:
    void SetUp() override
    {
        FiltersRatiosFixture::SetUp();
        Open();
    }
    TFilterListModel &Load(TRatingType AType = TRatingType::None)
    {
        // Has to precede Model.Load(), which acts on the type, for instance by filling in base
        // values for SCORING. A test may call this helper again to switch the type over the same
        // filters.
        Qrd().Kernel()->Rating()->RatingType = AType;
        Model.Load(&Qrd());
        return Model;
    }
    QStringList Items()
    {
        QStringList items;
        for (int i = 0; i < Model.Count(); ++i)
            items << Model.ItemText(i);
        return items;
    }

    TFilterListModel Model;
};

TEST_F(FilterListModelTest, TheHeaderIsLaidOutByRatingType)
{
    // ABC is laid out like None. QUALITY and SCORING share the tall panel of 129, but one shows
    // the rating controls and the other the scoring controls. As the two are not shown together,
    // the rating can take the scoring position.
    struct Case
    {
        TRatingType Type;
        int Height;
        bool Scoring;
        bool Rating;
        QString Label;
        int Cut;
    } cases[] = {
        {TRatingType::None, 41, false, false, "Inherit from filter", 80},
        {TRatingType::ABC, 41, false, false, "Inherit from filter", 80},
        {TRatingType::QUALITY, 129, false, true, "IF", 172},
        {TRatingType::SCORING, 129, true, false, "Inherit from filter", 172},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(EnumName(c.Type).toStdString());
        const TFilterHeaderLayout layout = Load(c.Type).Layout();
        EXPECT_EQ(layout.PanelHeight, c.Height);
        EXPECT_EQ(layout.ScoringVisible, c.Scoring);
        EXPECT_EQ(layout.BaseScoringVisible, c.Scoring);
        EXPECT_EQ(layout.RatingVisible, c.Rating);
        EXPECT_EQ(layout.RatingAtScoringPosition, c.Rating);
        EXPECT_EQ(layout.InheritLabel, c.Label);
        EXPECT_EQ(layout.ConditionsHeightCut, c.Cut);
    }
}

TEST_F(FilterListModelTest, QualityItemsShowTheirPointsAndColours)
{
    AddFilter("Filter");
    AddFilter("name", 5);
    // Three filters share one name here, so the checks below tell them apart by index alone.
    AddFilter("name", -3);
    AddFilter("name", 0);
    AddFilter("unset", int(NoValue));
    Load(TRatingType::QUALITY);
    // Points go in front of the name with their sign: 5 gives "+5 name" and -3 gives "-3 name".
    // Zero and NoValue add nothing.
    EXPECT_EQ(Items(), QStringList({"Filter", "+5 name", "-3 name", "name", "unset"}));
    EXPECT_EQ(Model.ItemColor(1, false), TFilterListModel::PositiveColor);
    EXPECT_EQ(Model.ItemColor(2, false), TFilterListModel::NegativeColor);
    // 0u means that the item has no colour of its own.
    EXPECT_EQ(Model.ItemColor(3, false), 0u);
    EXPECT_EQ(Model.ItemColor(4, false), 0u);
    EXPECT_EQ(Model.ScoringTexts(Model.Filter(4)).Points, "");

    // Other rating types list the plain names.
    Load(TRatingType::SCORING);
    EXPECT_EQ(Items(), QStringList({"Filter", "name", "name", "name", "unset"}));

    // Editing the points rebuilds the text; an empty field stores 0.
    Load(TRatingType::QUALITY);
    EXPECT_TRUE(Model.EditField(Model.Filter(3), TScoringField::Points, "7"));
    EXPECT_EQ(Model.ItemText(3), "+7 name");
    EXPECT_TRUE(Model.EditField(Model.Filter(3), TScoringField::Points, ""));
    EXPECT_EQ(Model.ItemText(3), "name");
    // CheckKey() lets a minus through for points, so a lone "-" can be entered. It is no number,
    // so the edit is refused and the 0 stored before remains.
    EXPECT_FALSE(Model.EditField(Model.Filter(3), TScoringField::Points, "-"));
    EXPECT_EQ(Model.Filter(3)->Scoring()->Points, 0);
}

TEST_F(FilterListModelTest, ScoringColoursCompareWithTheBaseProbability)
{
    // The order of the tests shows in the first two cases: a probability of 0 decides before the
    // aim, and an aim decides before the comparison, as 30 would otherwise count as above the
    // base. Against the base of 10, 5 is negative, 15 positive and 10 equal, and only the equal
    // case is tried in its selected form.
    struct Case
    {
        double Probability;
        TAim Aim;
        bool Selected;
        TAlphaColor Color;
    } cases[] = {
        {0, TAim::Aim, false, TFilterListModel::NoProbabilityColor},
        {30, TAim::AntiAim, false, TFilterListModel::AimColor},
        {5, TAim::None, false, TFilterListModel::NegativeColor},
        {15, TAim::None, false, TFilterListModel::PositiveColor},
        {10, TAim::None, false, TFilterListModel::EqualColor},
        {10, TAim::None, true, TFilterListModel::SelectedEqualColor},
    };
    TQRDFilter &filter = AddFilter("Filter");
    Qrd().Kernel()->ScoringBaseProbability = 10;
    Load(TRatingType::SCORING);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Probability);
        // Changed after Load() and without another one, so ItemColor() has to read the filter
        // afresh at each call.
        filter.Scoring()->Probability = c.Probability;
        filter.Scoring()->Aim = c.Aim;
        EXPECT_EQ(Model.ItemColor(0, c.Selected), c.Color);
    }
}

TEST_F(FilterListModelTest, AScoringProjectWithoutBaseValuesGetsTenAndZero)
{
    Qrd().Kernel()->ScoringBaseProbability = NoValue;
    Qrd().Kernel()->ScoringBaseSum = NoValue;
    Load(TRatingType::SCORING);
    // The defaults are written into the project's kernel on loading, not merely shown in the
    // fields.
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseProbability, 10);
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseSum, 0);
    EXPECT_EQ(Model.BaseProbabilityText(), "10");
    EXPECT_EQ(Model.BaseSumText(), "0");

    // Set values stay; other rating types touch nothing.
    Qrd().Kernel()->ScoringBaseProbability = 25;
    Load(TRatingType::SCORING);
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseProbability, 25);
    Qrd().Kernel()->ScoringBaseSum = NoValue;
    Load(TRatingType::QUALITY);
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseSum, NoValue);
}

TEST_F(FilterListModelTest, TheFirstFilterNeitherGoesNorMovesAndNothingMovesAboveIt)
{
    for (const char *name : {"Filter", "B", "C", "D"})
        AddFilter(name);
    Load();
    int select = -1;
    EXPECT_FALSE(Model.Delete(0, select));
    EXPECT_FALSE(Model.MoveUp(0));
    EXPECT_FALSE(Model.MoveDown(0));
    // Index 1 cannot go up because it would push the first filter down, and index 3 is already the
    // last.
    EXPECT_FALSE(Model.MoveUp(1));
    EXPECT_FALSE(Model.MoveDown(3));
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "B", "C", "D"}));

    // Moving swaps two neighbours: C at index 2 changes places with B, and MoveDown(1) below
    // undoes exactly that.
    EXPECT_TRUE(Model.MoveUp(2));
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "C", "B", "D"}));
    EXPECT_TRUE(Model.MoveDown(1));
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "B", "C", "D"}));

    // Dragging onto or from the first item is refused; elsewhere the filter takes the target's place.
    EXPECT_FALSE(Model.Drag(3, 0));
    EXPECT_FALSE(Model.Drag(0, 2));
    // D leaves index 3 for index 1, and B and C each slide down by one. This is an insertion, not
    // a swap of D and B.
    EXPECT_TRUE(Model.Drag(3, 1));
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "D", "B", "C"}));
}

TEST_F(FilterListModelTest, DeleteIsRefusedWhileARatioNamesTheFilter)
{
    for (const char *name : {"Filter", "B", "C", "D"})
        AddFilter(name);
    // The ratio refers to its filter by name, so deleting "C" would leave it pointing at nothing.
    AddRatio("Won").Filter = "C";
    Load();
    int select = -1;
    EXPECT_FALSE(Model.Delete(2, select));
    EXPECT_EQ(Ui.Texts("message"), QStringList({"Cannot delete filter because it is referenced from ratio."}));
    // The refusal comes with a message and leaves all four filters in place.
    EXPECT_EQ(FilterNames().size(), 4);

    // The item above is selected after the reload from index 2 on, not for index 1.
    EXPECT_TRUE(Model.Delete(3, select));
    EXPECT_EQ(select, 2);
    EXPECT_TRUE(Model.Delete(1, select));
    // The variable still held 2 from the deletion before, so -1 shows that Delete() writes it in
    // this case too.
    EXPECT_EQ(select, -1);
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "C"}));
}

TEST_F(FilterListModelTest, NewNamesAreAskedForAndMadeUnique)
{
    AddFilter("X");
    AddFilter("X - copy");
    Load();
    // The steps build on one another and cannot be reordered. "New filter" from the first makes
    // the second "New filter2", the answer "X" is taken and becomes "X2", and "X - copy" exists
    // from the start, so the copy becomes "X - copy2".
    struct Step
    {
        const char *Title;
        std::function<int()> Command;
        QString Answer; // empty: the box is cancelled
        QString Name;
    } steps[] = {
        {"a cancelled Add still adds", [&] { return Model.Add(); }, "", "New filter"},
        {"the next proposal", [&] { return Model.Add(); }, "", "New filter2"},
        {"a taken answer", [&] { return Model.Add(); }, "X", "X2"},
        {"a copy of X", [&] { return Model.Copy(0); }, "", "X - copy2"},
        {"a copy, answered", [&] { return Model.Copy(0); }, "Mine", "Mine"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Title);
        // With nothing queued the box counts as cancelled, so an empty answer must not be pushed.
        if (!s.Answer.isEmpty())
            Ui.Inputs.push_back(s.Answer);
        const int index = s.Command();
        // New filters and copies are appended, and the command returns their index.
        ASSERT_EQ(index, Model.Count() - 1);
        EXPECT_EQ(Model.Filter(index)->Name, s.Name);
    }
    // One question for each of the five steps, the cancelled ones included.
    EXPECT_EQ(Ui.Texts("input").size(), 5);
    // A copy takes the conditions along; nothing to copy gives nothing.
    EXPECT_EQ(Model.Copy(99), -1);
}

TEST_F(FilterListModelTest, ACopyTakesTheConditionsAlong)
{
    TQRDFilter &source = AddFilter("X");
    source.Parameters()->Add()->Name = "Region";
    source.Scoring()->Probability = 40;
    Load();
    const int index = Model.Copy(0);
    EXPECT_EQ(Model.Filter(index)->Parameters()->Count(), 1);
    EXPECT_EQ(Model.Filter(index)->Scoring()->Probability, 40);
    // The copy owns conditions of its own. Were they shared, editing the copy would change the
    // source as well.
    EXPECT_NE(Model.Filter(index)->Parameters()->First(), source.Parameters()->First());
}

TEST_F(FilterListModelTest, RenamingOntoAnotherNameAppendsTwoAndRatiosAndViewsFollow)
{
    AddFilter("Filter");
    AddFilter("Won");
    AddFilter("Lost");
    AddRatio("Count won").Filter = "Won";
    // Refers to the very name that the rename asks for, to show that this ratio is left alone.
    AddRatio("Other").Filter = "Lost";
    Qrd().View()->Filter = "Won";
    Load();

    Ui.Inputs.push_back("Lost");
    EXPECT_TRUE(Model.Rename(1));
    // "Lost" is taken by the filter at index 2, so the new name becomes "Lost2". Without the
    // suffix the ratios of both filters would end up with the same name.
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "Lost2", "Lost"}));
    EXPECT_EQ(Ratios().Elements(0)->Filter, "Lost2");
    EXPECT_EQ(Ratios().Elements(1)->Filter, "Lost");
    EXPECT_EQ(Qrd().View()->Filter, "Lost2");

    // Cancelled, unchanged or blank: nothing happens.
    EXPECT_FALSE(Model.Rename(1));
    // The filter's own present name is not a clash, so it must not be given another number.
    Ui.Inputs.push_back("Lost2");
    EXPECT_FALSE(Model.Rename(1));
    Ui.Inputs.push_back("  ");
    EXPECT_FALSE(Model.Rename(1));
    EXPECT_EQ(Model.Filter(1)->Name, "Lost2");
}

TEST_F(FilterListModelTest, TheInheritChoiceListsOnlyTheFiltersAbove)
{
    AddFilter("Filter");
    AddFilter("B");
    TQRDFilter &c = AddFilter("C");
    Load();
    // The empty entry, which stands for no inheritance, is offered even to the first filter.
    EXPECT_EQ(Model.InheritEntries(Model.Filter(0)), QStringList({""}));
    EXPECT_EQ(Model.InheritEntries(&c), QStringList({"", "Filter", "B"}));
    EXPECT_EQ(Model.InheritIndex(&c), 0);
    Model.SetInherit(&c, "B");
    EXPECT_EQ(c.InheritsFilter, "B");
    // The index counts within InheritEntries(): "" is 0, "Filter" is 1 and "B" is 2.
    EXPECT_EQ(Model.InheritIndex(&c), 2);
}

TEST_F(FilterListModelTest, ScoringFieldsShowSetValuesAndStoreWhatConverts)
{
    UseDecimalComma();
    TQRDFilter &filter = AddFilter("Filter");
    Load(TRatingType::SCORING);
    // The fields are probability, priority, sum, sum priority, aim and points. A new filter shows
    // a priority of "0", while the other unset numbers stay blank.
    EXPECT_EQ(Model.ScoringTexts(&filter), (TScoringTexts{"", "0", "", "", TAim::None, ""}));

    EXPECT_TRUE(Model.EditField(&filter, TScoringField::Probability, "12,5"));
    EXPECT_TRUE(Model.EditField(&filter, TScoringField::Priority, "3"));
    EXPECT_TRUE(Model.EditField(&filter, TScoringField::Sum, "1000"));
    EXPECT_TRUE(Model.EditField(&filter, TScoringField::SumPriority, "0,5"));
    // Each key of "1,2,3" is accepted on its own, but the whole is no number. The sum stored just
    // before stays, as the texts below show.
    EXPECT_FALSE(Model.EditField(&filter, TScoringField::Sum, "1,2,3"));
    // The base values belong to the project: the filter is passed along, but the number goes into
    // the kernel and the filter's texts do not change.
    EXPECT_TRUE(Model.EditField(&filter, TScoringField::BaseProbability, "7"));
    EXPECT_TRUE(Model.EditField(&filter, TScoringField::BaseSum, "250,5"));
    EXPECT_EQ(Model.ScoringTexts(&filter), (TScoringTexts{"12,5", "3", "1000", "0,5", TAim::None, ""}));
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseProbability, 7);
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseSum, 250.5);

    // An aim sets the probability to 100; None leaves it.
    EXPECT_TRUE(Model.SetAim(&filter, TAim::AntiAim));
    EXPECT_EQ(filter.Scoring()->Probability, 100);
    EXPECT_EQ(filter.Scoring()->Aim, TAim::AntiAim);
    // Moves the probability away from 100 first, so that a None that set it again would be
    // noticed.
    filter.Scoring()->Probability = 20;
    EXPECT_FALSE(Model.SetAim(&filter, TAim::None));
    EXPECT_EQ(filter.Scoring()->Probability, 20);
}

TEST_F(FilterListModelTest, RefusedKeysAreToldWithTheKey)
{
    // Sum takes digits and both decimal separators, whichever one is in use. A minus is accepted
    // for Points only, and there the comma is refused. Backspace, the control character 0x03 and
    // the null character pass, because they type no text into the field.
    struct Case
    {
        TScoringField Field;
        QChar Key;
        bool Accepted;
    } cases[] = {
        {TScoringField::Sum, 'a', false},
        {TScoringField::Sum, '5', true},
        {TScoringField::Sum, ',', true},
        {TScoringField::Sum, '.', true},
        {TScoringField::Sum, '-', false},
        {TScoringField::Probability, ' ', false},
        {TScoringField::BaseSum, '-', false},
        {TScoringField::Points, '-', true},
        {TScoringField::Points, '7', true},
        {TScoringField::Points, ',', false},
        {TScoringField::Points, '\b', true},
        {TScoringField::Priority, QChar(0x03), true},
        {TScoringField::SumPriority, QChar(), true},
    };
    QStringList expected;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.Key).toStdString());
        EXPECT_EQ(TFilterListModel::CheckKey(c.Field, c.Key), c.Accepted);
        if (!c.Accepted)
            expected << QStringLiteral("Invalid Key:") + c.Key;
    }
    // Compares the whole list in order, so an accepted key that raised a message would fail here
    // as well.
    EXPECT_EQ(Ui.Texts("message"), expected);
}

TEST_F(FilterListModelTest, OkSetsTheDefaultViewsFilterOnlyForTheDefaultFilter)
{
    TQRDFilter &byDefault = AddFilter("Filter");
    TQRDFilter &other = AddFilter("Won");
    Load();
    // For the default filter, a condition writes its name into the view and no condition clears
    // it. For another filter the view is left alone, unless its name matches no filter: "Won"
    // stays and "Gone" is cleared.
    struct Case
    {
        const char *Title;
        TQRDFilter *Shown;
        bool WithCondition;
        QString Before;
        QString After;
    } cases[] = {
        {"the default filter with a condition", &byDefault, true, "", "Filter"},
        {"the default filter without conditions", &byDefault, false, "Filter", ""},
        {"another filter leaves it", &other, true, "Filter", "Filter"},
        {"a view filter that names a filter stays", &other, false, "Won", "Won"},
        {"a name that is no filter is cleared", &other, false, "Gone", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        // The cases share two filters, so conditions left by an earlier case have to go first.
        c.Shown->Parameters()->Clear();
        if (c.WithCondition) {
            TQRDParameter *condition = c.Shown->Parameters()->Add();
            condition->Name = "Region";
            // Without this the condition would have a name only, count as empty and be removed by
            // ApplyOk().
            condition->Condition = TCondition::NotEmpty;
        }
        Qrd().View()->Filter = c.Before;
        Model.ApplyOk(c.Shown);
        EXPECT_EQ(Qrd().View()->Filter, c.After);
    }
    // An empty condition is removed first, so it does not count.
    byDefault.Parameters()->Clear();
    byDefault.Parameters()->Add()->Name = "Region";
    Qrd().View()->Filter = "Filter";
    Model.ApplyOk(&byDefault);
    EXPECT_EQ(Qrd().View()->Filter, "");
    // The removal changes the filter itself, not just the decision about the view.
    EXPECT_TRUE(byDefault.Parameters()->IsEmpty());
}

TEST_F(FilterListModelTest, TheDefaultViewChoosesTheFilterShownFirst)
{
    Load();
    // There is no filter to show yet, hence -1. The filters added next are seen without another
    // Load().
    EXPECT_EQ(Model.InitialIndex(), -1);
    AddFilter("Filter");
    AddFilter("Won");
    Qrd().View()->Filter = "Won";
    EXPECT_EQ(Model.InitialIndex(), 1);
    Qrd().View()->Filter = "Gone";
    // A name that matches no filter falls back to the first one.
    EXPECT_EQ(Model.InitialIndex(), 0);
}

} // namespace
