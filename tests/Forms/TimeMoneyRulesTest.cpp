// The options dialog's decisions without its widgets: the columns offered, the date
// and sum choices, the ratio grid and what OK and Cancel do to a kernel.

#include "Frames/FrameFixture.h"

#include "Forms/zkTimeMoneyRules.h"

#include <functional>

namespace {

// Tries the dialog's decisions with no window: first the column preselection against a table of
// cases, then the model during real project loads. For a load the fixture installs a settings
// callback that hands the kernel to the model, fills it and lets a step supplied by the test
// answer. A true answer lets the load go on, a false one ends it as cancelled. Later tests give
// the model a kernel that is already loaded, to try the ratio grid and the way back to the old
// ratio controls.
struct PreselectCase
{
    const char *Name;
    std::function<QStringList()> Cells; // the data rows of the column
    QString Title = QStringLiteral("Client");
    TFieldType Type = TFieldType::ftString;
    bool Expected;
};

// Row 0 holds the title and each cell gets a row of its own, so the column under test has index 0.
TGridArray Column(const QString &ATitle, const QStringList &ACells)
{
    TGridArray data;
    data.append({ATitle});
    for (const QString &cell : ACells)
        data.append({cell});
    return data;
}

// Distinct(84, 101, "late", 500) gives v0 to v83, then 17 more v0, then late0 to late499. With
// ACount equal to AFirst nothing repeats. The numbered tail keeps its cells distinct from one
// another as well.
QStringList Distinct(int ACount, int AFirst, const QString &AThen = QString(), int AThenCount = 0)
{
    // AFirst cells: ACount distinct values, the rest of them repeats of the first.
    QStringList cells;
    for (int i = 0; i < AFirst; ++i)
        cells << (i < ACount ? QStringLiteral("v%1").arg(i) : QStringLiteral("v0"));
    for (int i = 0; i < AThenCount; ++i)
        cells << AThen + QString::number(i);
    return cells;
}

} // namespace

TEST(IsColumnPreselectedTest, JudgesRepeatsFewCellsTypesAndNames)
{
    // 997 of the 1,000 cells stay empty. The three filled ones all differ, so repeats cannot be
    // the reason the column is offered; 3 being below 17 is.
    const QStringList fewOfMany = [] {
        QStringList cells(1000);
        cells[10] = "a";
        cells[500] = "b";
        cells[999] = "c";
        return cells;
    }();
    // Each case sets one rule against the others. The id column has 3 cells with 2 distinct
    // values, which both the repeats and the few-cells rule would accept, yet the name decides.
    // The share limit lies between 84 and 85 distinct values: 17 / 84 is about 0.202, 16 / 85
    // about 0.188. A single repeated value is refused however high its share, and v0 with V0
    // counts as a single value.
    const PreselectCase cases[] = {
        {"a column named id is never offered",
         [] {
             return QStringList{"1", "1", "2"};
         },
         "iD", TFieldType::ftString, false},
        {"3 filled cells of 1,000 are fewer than the clusters", [=] { return fewOfMany; }, "Client",
         TFieldType::ftString, true},
        // (101 - 84) / 84 > 0.2; the cells after the 101st, all distinct, are not read.
        {"84 distinct in the first 101", [] { return Distinct(84, 101, "late", 500); }, "Client", TFieldType::ftString,
         true},
        {"85 distinct in the first 101", [] { return Distinct(85, 101, "late", 500); }, "Client", TFieldType::ftString,
         false},
        {"one value only", [] { return QStringList(200, "same"); }, "Client", TFieldType::ftString, false},
        {"repeats counted without letter case", [] { return Distinct(1, 60) + QStringList(60, "V0"); }, "Client",
         TFieldType::ftString, false},
        {"a duration although every value differs", [] { return Distinct(300, 300); }, "Client", TFieldType::ftDuration,
         true},
        {"an index column although values repeat", [] { return Distinct(5, 300); }, "Deal", TFieldType::ftIndexDeals,
         false},
        {"cells of two blanks count as empty", [] { return QStringList(400, "  ") + Distinct(300, 300); }, "Client",
         TFieldType::ftString, false},
        // Nothing to divide by: the share test fails and the few-cells rule decides.
        {"an empty column", [] { return QStringList(50, QString()); }, "Client", TFieldType::ftString, true},
    };
    // The last argument is the clusters number, the limit for the few-cells rule. With 17 an empty
    // column passes, as 0 is less than 17; with 0 it does not, as 0 is not less than 0.
    for (const PreselectCase &c : cases)
        EXPECT_EQ(IsColumnPreselected(Column(c.Title, c.Cells()), 0, c.Title, c.Type, 17), c.Expected) << c.Name;
    // The empty column is left out once the clusters number is 0.
    EXPECT_FALSE(
        IsColumnPreselected(Column("Client", QStringList(50, QString())), 0, "Client", TFieldType::ftString, 0));
}

// A first load of a table through the model, as the dialog runs it.
class TimeMoneyModelTest : public FrameFixture
{
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        // The clusters number is global, so the old value is kept here and put back in TearDown; a
        // test would otherwise hand its value on to the next one.
        FSavedClusters = ClustersNumber;
        ClustersNumber = 17;
    }
    void TearDown() override
    {
        ClustersNumber = FSavedClusters;
        FrameFixture::TearDown();
    }

    // Loads the table; the dialog's step gets the kernel and answers.
    std::unique_ptr<TProject> Load(const TGridArray &AData, const std::function<bool(TTimeMoneyModel &)> &AStep,
                                   TFinStatus AExpected = TFinStatus::FinOk)
    {
        // Has to be installed before UpdateFinance, which asks it for the settings. SetFin comes
        // before Fill, because Fill works on the kernel the model was given. The step's bool goes
        // back to the project as the dialog's answer.
        TProject::SetSettingsDialog([this, AStep](TFinance *AFin, bool) {
            Model.SetFin(AFin);
            Model.Fill();
            return AStep(Model);
        });
        auto document = std::make_shared<TMemoryDocument>();
        document->SetData(AData);
        auto project = std::make_unique<TProject>();
        project->Fin()->SetClock(&Clock);
        project->AddDocument(document);
        // A step that returns false is expected to give FinSettingsCancel, so such a test passes
        // that status as AExpected. Tests that look at the kernel afterwards hold on to the
        // returned project.
        EXPECT_EQ(project->UpdateFinance(true), AExpected);
        return project;
    }

    // The silent run: OK on what the dialog offers.
    static bool Confirm(TTimeMoneyModel &AModel)
    {
        AModel.Ok();
        return AModel.Apply();
    }

    // Thirty rows with three managers in turn and amounts from 5 to 295. The day wraps after 28,
    // so rows 28 and 29 repeat the 1st and 2nd of May and each date is valid.
    static TGridArray Sales()
    {
        TGridArray data;
        data.append({"ID", "Date", "Manager", "Amount"});
        const QStringList managers{"Ann", "Bob", "Cyrill"};
        for (int i = 0; i < 30; ++i)
            data.append({QStringLiteral("c%1").arg(100 + i),
                         QStringLiteral("2024-05-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')), managers[i % 3],
                         QString::number(10 * i + 5)});
        return data;
    }

    static QStringList Names(const TParameterList &AList)
    {
        QStringList names;
        for (const TParameter *p : AList)
            names << p->Name();
        return names;
    }

    TTimeMoneyModel Model;

private:
    int FSavedClusters = 17;
};

TEST_F(TimeMoneyModelTest, SilentRunTakesThePreselectedDateSumAndColumns)
{
    // The step changes nothing, so what the kernel holds afterwards is what Fill preselected.
    const auto project = Load(Sales(), &Confirm);
    TFinance *fin = project->Fin();
    ASSERT_NE(fin->ParameterTime(), nullptr);
    ASSERT_NE(fin->ParameterMoney(), nullptr);
    EXPECT_EQ(fin->ParameterTime()->Name(), "Date");
    EXPECT_EQ(fin->ParameterMoney()->Name(), "Amount");
    EXPECT_EQ(fin->QRD()->Time, "Date");
    EXPECT_EQ(fin->QRD()->Money, "Amount");
    // "ID" is never offered; the date and sum are checked and the date comes first.
    const QStringList names = Names(fin->Parameters());
    EXPECT_FALSE(names.contains("ID"));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), "Date");
    EXPECT_TRUE(names.contains("Manager"));
    EXPECT_TRUE(names.contains("Amount"));
}

TEST_F(TimeMoneyModelTest, TheDateAndSumListsOfferDoNotUseAndTheirColumns)
{
    // The checks run inside the step, while the load waits for its answer and the lists can still
    // be changed. The final Confirm lets the load finish with FinOk, which Load checks.
    Load(Sales(), [](TTimeMoneyModel &AModel) {
        EXPECT_EQ(AModel.TimeList().Texts.front(), GlobalStrings.DoNotUse);
        EXPECT_EQ(AModel.TimeList().ChosenText(), "Date");
        EXPECT_FALSE(AModel.TimeList().DoNotUse);
        EXPECT_EQ(AModel.MoneyList().ChosenText(), "Amount");
        // Unchecking "Do not use" of the sum takes the last sum column, of the date the first.
        AModel.MoneyDoNotUseChanged(true);
        // Entry 0 is the "Do not use" line, so real columns start at index 1; that is also why the
        // date returns to 1 below.
        EXPECT_EQ(AModel.MoneyList().ItemIndex, 0);
        AModel.MoneyDoNotUseChanged(false);
        EXPECT_EQ(AModel.MoneyList().ItemIndex, AModel.MoneyList().Count() - 1);
        AModel.TimeDoNotUseChanged(true);
        AModel.TimeDoNotUseChanged(false);
        EXPECT_EQ(AModel.TimeList().ItemIndex, 1);
        EXPECT_TRUE(AModel.IsReloadRequired());
        // The chosen date and sum cannot be unchecked.
        const int date = AModel.ParameterIndexOf("Date");
        AModel.ParameterCheckChanged(date, false);
        EXPECT_TRUE(AModel.Parameters()[std::size_t(date)].Checked);
        // Leaves the columns chosen as date and sum checked and clears the others, here Manager.
        AModel.DeselectAll();
        for (const TColumnEntry &entry : AModel.Parameters())
            EXPECT_EQ(entry.Checked, entry.Text == "Date" || entry.Text == "Amount") << entry.Text.toStdString();
        return Confirm(AModel);
    });
}

TEST_F(TimeMoneyModelTest, WithoutDateColumnsTheDateListStaysAtDoNotUse)
{
    TGridArray data;
    data.append({"Manager", "Amount"});
    for (int i = 0; i < 20; ++i)
        data.append({i % 2 ? "Ann" : "Bob", QString::number(i)});
    const auto project = Load(data, [](TTimeMoneyModel &AModel) {
        EXPECT_EQ(AModel.TimeList().Count(), 1);
        EXPECT_EQ(AModel.TimeList().ItemIndex, 0);
        EXPECT_TRUE(AModel.TimeList().DoNotUse);
        // With "Do not use" as the single entry there is no column to move to, so unchecking the
        // box has no effect and the flag stays set.
        AModel.TimeDoNotUseChanged(false);
        EXPECT_TRUE(AModel.TimeList().DoNotUse);
        return Confirm(AModel);
    });
    EXPECT_EQ(project->Fin()->ParameterTime(), nullptr);
}

TEST_F(TimeMoneyModelTest, NothingCheckedCancelsTheLoad)
{
    Load(
        Sales(),
        [](TTimeMoneyModel &AModel) {
            // Date and sum are given up before DeselectAll, since it keeps a chosen date and sum
            // checked. In the other order two columns would remain and the load would not be
            // cancelled.
            AModel.TimeDoNotUseChanged(true);
            AModel.MoneyDoNotUseChanged(true);
            AModel.DeselectAll();
            AModel.Ok();
            const bool applied = AModel.Apply();
            EXPECT_FALSE(applied);
            EXPECT_TRUE(AModel.Fin()->Parameters().empty());
            return applied;
        },
        TFinStatus::FinSettingsCancel);
}

TEST_F(TimeMoneyModelTest, RatioRowsImplementForAllAndCancel)
{
    const auto project = Load(Sales(), &Confirm);
    TFinance *fin = project->Fin();
    ASSERT_FALSE(fin->Ratios().empty());
    // The kernel is loaded by now, so this is the dialog being opened again on an existing
    // document, not the first load.
    Model.SetFin(fin);
    Model.Fill();
    const std::vector<int> &rows = Model.RateIndexes();
    // A header first, one before each run of standard ratios of one type; every ratio once.
    ASSERT_EQ(rows.front(), -1);
    // Each entry is a ratio index, or -1 for a header. Standard ratios of types A, A, B would give
    // -1, 0, 1, -1, 2: a header stands before a ratio exactly when its type differs from the one
    // before. The test for more than 0 skips headers and also ratio 0, which has no predecessor to
    // compare with.
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r] > 0 && !fin->Ratios()[std::size_t(rows[r])]->IsUserRatio())
            EXPECT_EQ(rows[r - 1] == -1,
                      fin->Ratios()[std::size_t(rows[r])]->RatioType() !=
                          fin->Ratios()[std::size_t(rows[r] - 1)]->RatioType());
    EXPECT_EQ(int(std::count_if(rows.begin(), rows.end(), [](int i) { return i >= 0; })), int(fin->Ratios().size()));
    EXPECT_EQ(Model.RatioText(Model.RatioRowCount() - 1), GlobalStrings.ImplementForAll);
    EXPECT_EQ(Model.HeaderText(0), fin->Ratios().front()->Name());

    std::vector<TRatioControls> before;
    for (const auto &ratio : fin->Ratios())
        before.push_back(ratio->Controls);
    const int last = Model.RatioRowCount() - 1;
    const int info = 3; // "Info panel"
    // The arguments are column, then row. In the last row a toggle writes the whole column: the
    // first sets the flag on every ratio, whatever the mix was before, and the second clears it on
    // every one.
    Model.ToggleRatioCell(info, last);
    for (const auto &ratio : fin->Ratios())
        EXPECT_TRUE(ratio->Controls.Contains(TRatioControl::rcInfo)) << ratio->Name().toStdString();
    Model.ToggleRatioCell(info, last);
    for (const auto &ratio : fin->Ratios())
        EXPECT_FALSE(ratio->Controls.Contains(TRatioControl::rcInfo)) << ratio->Name().toStdString();
    // Space before a cell was selected does nothing; after, it toggles that cell.
    Model.SpacePressed();
    Model.SelectCell(1, 1);
    Model.SpacePressed();
    EXPECT_NE(Model.RatioOfRow(1)->Controls, before[std::size_t(rows[1])]);

    // The toggles above went straight into the kernel's ratios, so Cancel has to bring back the
    // full set of controls for each, not just the last change.
    Model.Cancel();
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(fin->Ratios()[i]->Controls, before[i]) << fin->Ratios()[i]->Name().toStdString();
}

TEST_F(TimeMoneyModelTest, RestoreLeavesRatiosAddedSinceAlone)
{
    const auto project = Load(Sales(), &Confirm);
    TFinance *fin = project->Fin();
    // SetFin takes the copy of the controls that RatesRestore goes back to; Fill is not needed for
    // it. Calling it here replaces the copy taken during the load, so the controls saved on the
    // next line are the ones expected back.
    Model.SetFin(fin);
    const TRatioControls saved = fin->Ratios()[0]->Controls;
    fin->Ratios()[0]->Controls = {};
    auto added = std::make_unique<TRatio>();
    added->Controls = {TRatioControl::rcInfo, TRatioControl::rcFastPivot};
    // The new ratio goes to the end, behind those the copy covers, so the positions of the older
    // ones still match. The list takes ownership, and the ratio is reached through back() from
    // here on.
    fin->Ratios().push_back(std::move(added));
    Model.RatesRestore();
    EXPECT_EQ(fin->Ratios()[0]->Controls, saved);
    EXPECT_EQ(fin->Ratios().back()->Controls, (TRatioControls{TRatioControl::rcInfo, TRatioControl::rcFastPivot}));
}
