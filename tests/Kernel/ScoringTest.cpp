// Scoring on a small CRM-like table: win probabilities with expected values and
// grades, qualities with their steps, ABC classes and the class column.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The kernel joins the lines of Details with this character, so the expected texts below are built
// with it and not with a line feed.
const QChar CR(0x0D);

// The tests fill this by position in braces, so the order of the fields is part of how it is used:
// a new field belongs at the end, or values such as the 2000 and 50 of "Big" land in the wrong
// place.
struct FilterSpec
{
    QString Name;
    // One entry per deal, 1 where the deal passes the filter and 0 where it doesn't.
    std::vector<quint8> Mask;
    // A filter left at 0 doesn't touch the probability: "Big" below adds no percentage line to
    // Details.
    double Probability = 0;
    double Weight = 100;
    TAim Aim = TAim::None;
    int Points = 0;
    // Becomes the filter's parameter; left empty, the filter gets no parameter at all.
    QString Column;
    double Sum = 0;
    double SumWeight = 100;
};

// Deals with a stage column, an extra amount per deal and the empty rating column
// every loaded table ends with; user filters come with their project-file element.
struct Deals
{
    KernelBuilder Kernel;
    TParameter *Stage = nullptr;
    TParameter *Bonus = nullptr;
    TParameter *Rating = nullptr;

    // Builds the columns in a fixed order, with the rating column last. Deals at even indexes are
    // in stage "New", those at odd indexes in "Talks".
    explicit Deals(int ARows, TRatingType AType, std::vector<double> ABonus = {}) : Kernel(ARows)
    {
        QStringList stages, empty;
        for (int i = 0; i < ARows; ++i) {
            stages.append(i % 2 ? "Talks" : "New");
            empty.append(QString());
        }
        Stage = Kernel.Text("Stage", stages);
        // Brings the amounts to one per deal: a missing list becomes all zeros, and a longer one
        // is cut.
        ABonus.resize(std::size_t(ARows), 0);
        Bonus = Kernel.Number("Bonus", ABonus);
        Rating = Kernel.Text(GlobalStrings.TalvexRating, empty);
        Kernel.Qrd().Kernel()->Rating()->RatingType = AType;
    }

    TQRDKernel &Settings() { return *Kernel.Qrd().Kernel(); }

    // Makes the two halves of a user filter, the working one with its mask and the settings
    // element with its scoring values, and links them. It has to run before CalcScoring, and the
    // order of calls matters where the last filter passed wins.
    TFilter *Filter(const FilterSpec &ASpec)
    {
        TFilter *f = Kernel.Filter(ASpec.Name, ASpec.Mask);
        TQRDFilter *q = Settings().Code()->Filters()->Add();
        q->Name = ASpec.Name;
        q->Scoring()->Probability = ASpec.Probability;
        q->Scoring()->ProbabilityWeight = ASpec.Weight;
        q->Scoring()->Aim = ASpec.Aim;
        q->Scoring()->Points = ASpec.Points;
        q->Scoring()->Sum = ASpec.Sum;
        q->Scoring()->SumWeight = ASpec.SumWeight;
        if (!ASpec.Column.isEmpty())
            q->Parameters()->Add()->Name = ASpec.Column;
        f->SetQRDFilter(q);
        return f;
    }

    const TScoring &Row(int AIndex) { return *Kernel.Row(AIndex)->Scoring; }
    QString Cell(int AIndex, const TParameter *AColumn)
    {
        // AIndex counts deals from 0, while the table's row 0 holds the column names, hence the
        // shift by one.
        return Kernel.Fin().CellText(AIndex + 1, AColumn->IndexInDataSet());
    }
};

struct ProbabilityCase
{
    // Used as the name of the generated test, so it must be unique and hold only letters, digits
    // and underscores.
    const char *Title;
    double Base;
    std::vector<std::pair<double, double>> Filters; // probability, weight
    double Expected;
};

class ScoringProbability : public ::testing::TestWithParam<ProbabilityCase>
{};

} // namespace

TEST_P(ScoringProbability, FiltersRaiseAndLowerTheBase)
{
    // The expected figures follow from a factor, filter probability divided by base, with its
    // distance from 1 scaled by the weight. Up to 50 the running probability is multiplied by it;
    // above 50 the distance to 100 is divided by it. For 20 with three filters of 40 the factor is
    // 2: 20, 40, 80, then 100 - 20 / 2 = 90. For 60 with a filter of 30 at weight 50 it is 1 - 0.5
    // * 0.5 = 0.75, and 100 - 40 / 0.75 = 46.67.
    const ProbabilityCase &c = GetParam();
    Deals d(1, TRatingType::SCORING);
    d.Settings().ScoringBaseProbability = c.Base;
    int n = 0;
    for (auto [p, w] : c.Filters)
        d.Filter({QStringLiteral("F%1").arg(++n), {1}, p, w});
    d.Kernel.Fin().CalcScoring();
    // The tolerance is needed because 46.67 stands for 46.666...
    EXPECT_NEAR(d.Row(0).Probability, c.Expected, 0.005);
    EXPECT_EQ(d.Row(0).Rows, 3 + int(c.Filters.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ScoringProbability,
    ::testing::Values(ProbabilityCase{"OneFilterDoubles", 20, {{40, 100}}, 40},
                      ProbabilityCase{"TwoFiltersDoubleTwice", 20, {{40, 100}, {40, 100}}, 80},
                      ProbabilityCase{"AboveHalfApproachesAHundred", 20, {{40, 100}, {40, 100}, {40, 100}}, 90},
                      ProbabilityCase{"HalfWeightLowers", 60, {{30, 50}}, 46.67},
                      ProbabilityCase{"CappedAtNinety", 50, {{95, 100}}, 90},
                      // A weight above 100 counts as 100: never negative or infinite.
                      ProbabilityCase{"HeavyWeightBelowHalf", 50, {{10, 300}}, 10},
                      ProbabilityCase{"HeavyWeightAboveHalf", 60, {{30, 200}}, 20}),
    [](const ::testing::TestParamInfo<ProbabilityCase> &info) { return std::string(info.param.Title); });

TEST(Scoring, ExpectedValuesGradeTheDeals)
{
    // base 10 %, base sum 1000: 100 expected; the bonus ratio adds its value.
    Deals d(5, TRatingType::None, {401, 400, -49, -74, -75});
    d.Settings().ScoringBaseProbability = 10;
    d.Settings().ScoringBaseSum = 1000;
    TRatio *bonus = d.Kernel.UserRatio("Bonus", TRatioType::Sum);
    bonus->SetUserSumParameter(d.Bonus);
    // This setting makes the ratio's sum count towards the deal's value: 100 + 401 = 501 for the
    // first deal, 100 - 75 = 25 for the last.
    bonus->QRD->Scoring = TRatioScoringChange::Sum;
    d.Kernel.Fin().CalcScoring();
    // The amounts sit on both sides of the grade bounds, taken against the expected 100: 501 is A
    // but 500 still B, 26 is D but 25 already E.
    const QStringList grades{"A", "B", "C", "D", "E"};
    const std::vector<double> expected{501, 500, 51, 26, 25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(d.Row(i).Mark, grades[i]) << i;
        EXPECT_EQ(d.Row(i).Evaluation, expected[std::size_t(i)]) << i;
        EXPECT_EQ(d.Row(i).ValueForecast, 1000);
        EXPECT_EQ(d.Row(i).ValueAverage, 1000);
    }
    EXPECT_EQ(d.Row(0).Details,
              GlobalStrings.BaseProbability + " 10%" + CR + GlobalStrings.BaseSum + " 1000" + CR + " Bonus: 401" + CR +
                  " " + GlobalStrings.Evaluation + ": 501");
    // Two base lines, one ratio line and the evaluation come on top of 3, the count a deal has
    // even when it passes nothing.
    EXPECT_EQ(d.Row(0).Rows, 3 + 2 + 1 + 1);
}

TEST(Scoring, DetailsSumsAimsAndAnEmptyBase)
{
    Deals d(3, TRatingType::SCORING);
    d.Settings().ScoringBaseProbability = 20;
    d.Settings().ScoringBaseSum = 1000;
    d.Filter({"Hot", {1, 1, 1}, 40, 100});
    // Only the sum counts here: half of the surplus over the base gives 1000 + (2000 - 1000) * 0.5
    // = 1500.
    d.Filter({"Big", {1, 0, 0}, 0, 100, TAim::None, 0, {}, 2000, 50});
    // The aim filters override the rest. The second and third deals also pass Hot and Late, yet
    // end with a fixed evaluation and mark and not with a computed value.
    d.Filter({"Won", {0, 1, 0}, 1, 100, TAim::Aim});
    d.Filter({"Gone", {0, 0, 1}, 1, 100, TAim::AntiAim});
    d.Filter({"Late", {1, 1, 1}, 10, 100});
    d.Kernel.Fin().CalcScoring();

    const TScoring &big = d.Row(0);
    // Hot doubles 20 to 40, Late halves it to 20; Big raises the sum by half of its surplus.
    EXPECT_NEAR(big.Probability, 20, 1e-9);
    EXPECT_NEAR(big.ValueForecast, 1500, 1e-9);
    // 20 % of the forecast of 1500. The base alone expects 200, so the deal stands at 1.5 times
    // that, which is a B.
    EXPECT_EQ(big.Evaluation, 300);
    EXPECT_EQ(big.Mark, "B");
    // Each percentage is the filter's difference from the base of 20, not from the running value:
    // Late shows 10 - 20 = -10, although it takes the probability from 40 to 20.
    EXPECT_EQ(big.Details,
              GlobalStrings.BaseProbability + " 20%" + CR + "Hot +20% /100/" + CR + "Late -10% /100/" + CR +
                  GlobalStrings.BaseSum + " 1000" + CR + "Big +2000 /50/" + CR + " " + GlobalStrings.Evaluation +
                  ": 300");

    EXPECT_EQ(d.Row(1).Probability, 0);
    // Negative evaluations mark closed deals: -1 for a deal that reached its aim, -2 for one that
    // passed the opposite filter.
    EXPECT_EQ(d.Row(1).Evaluation, -1);
    EXPECT_EQ(d.Row(1).Details, GlobalStrings.Successful);
    EXPECT_EQ(d.Row(1).Mark, GlobalStrings.Successful);
    EXPECT_EQ(d.Row(2).Evaluation, -2);
    EXPECT_EQ(d.Row(2).Mark, GlobalStrings.Lost);

    // The class column holds the marks, in the rows' cells and clusters.
    TParameter *classes = d.Kernel.Fin().FindParameterFromInitial(GlobalStrings.ClassString);
    ASSERT_NE(classes, nullptr);
    EXPECT_EQ(d.Cell(0, classes), "B");
    EXPECT_EQ(classes->FindCluster("B")->Timons().size(), 1u);
    EXPECT_EQ(classes->FindCluster(GlobalStrings.Lost)->Timons().size(), 1u);

    // A base of 0 leaves the records as they are; no base at all means 10 %.
    d.Settings().ScoringBaseProbability = 0;
    d.Kernel.Fin().CalcScoring();
    EXPECT_EQ(d.Row(0).Mark, "B");
    d.Settings().ScoringBaseProbability = NoValue;
    d.Settings().ScoringBaseSum = 0;
    d.Kernel.Fin().CalcScoring();
    // The default is written back into the settings, not just used for this run.
    EXPECT_EQ(d.Settings().ScoringBaseProbability, 10);
    // Without a base sum a deal gets no forecast and no mark.
    EXPECT_EQ(d.Row(0).Mark, "");
    EXPECT_EQ(d.Row(0).ValueForecast, 0);
    // All three deals are here, the won and the lost one too, so a new run also takes deals out of
    // the clusters they had before.
    EXPECT_EQ(classes->FindCluster(GlobalStrings.EmptyValue)->Timons().size(), 3u);
}

TEST(Scoring, ClassColumnIsMadeOnce)
{
    Deals d(2, TRatingType::SCORING);
    d.Settings().ScoringBaseProbability = 10;
    d.Settings().ScoringBaseSum = 100;
    TFinance &fin = d.Kernel.Fin();
    // Both sizes are taken before the first scoring, because that call already adds the column.
    const int width = int(fin.InitialData()[0].size());
    const std::size_t analysed = fin.Parameters().size();
    fin.CalcScoring();
    // A second fill on top of the one scoring has done must find the existing column and add
    // nothing.
    fin.FillScoringData();
    EXPECT_EQ(int(fin.InitialData()[0].size()), width + 1);
    EXPECT_EQ(fin.InitialData()[0].last(), GlobalStrings.ClassString);
    EXPECT_EQ(fin.Parameters().size(), analysed + 1);
    // The column is last in the table but second in the list of parameters, so the two positions
    // must not be mixed up.
    TParameter *classes = fin.Parameters()[1];
    EXPECT_EQ(classes->Name(), GlobalStrings.ClassString);
    EXPECT_TRUE(classes->IsVirtual());
    QStringList names;
    for (const TCluster *c : classes->ClustersInitial())
        names.append(c->Name());
    EXPECT_EQ(names,
              (QStringList{GlobalStrings.EmptyValue, "A", "B", "C", "D", "E", "F", GlobalStrings.Successful,
                           GlobalStrings.Lost}));
    // Clusters without deals stay in the list: both deals are in C, since 10 % of 100 is exactly
    // the base's own expected value.
    EXPECT_EQ(classes->Clusters().size(), 9u);
    EXPECT_EQ(classes->FindCluster("C")->Timons().size(), 2u);
}

TEST(Scoring, QualityCountsPointsAndListsTheSteps)
{
    Deals d(2, TRatingType::QUALITY);
    d.Filter({"Good", {1, 0}, 0, 100, TAim::None, 5, "Stage"});
    d.Filter({"Bad", {1, 0}, 0, 100, TAim::None, -3, "Bonus"});
    d.Kernel.Fin().CalcScoring();
    const TScoring &row = d.Row(0);
    // The deal passes both filters, so 5 - 3 = 2. A negative step that is passed is listed as a
    // problem, a positive one as done.
    EXPECT_EQ(row.Quality, 2);
    EXPECT_EQ(row.Details,
              QString(CR) + CR + GlobalStrings.CriticalProblems + ":" + CR + "Bad -3" + CR + CR + GlobalStrings.Done +
                  ":" + CR + "Good 5");
    // Two steps, and 2 more for each of the two sections, which take a heading and a gap.
    EXPECT_EQ(row.Rows, 3 + 2 + 2 + 2);
    // The quality goes into the rating column, not into a data column.
    EXPECT_EQ(d.Cell(0, d.Rating), "2");
    EXPECT_EQ(d.Cell(0, d.Bonus), "0");
    // The other deal misses the positive step only.
    EXPECT_EQ(d.Row(1).Quality, 0);
    EXPECT_EQ(d.Row(1).Details, QString(CR) + CR + GlobalStrings.NextSteps + ":" + CR + "Good 5");
}

TEST(Scoring, QualityListsAtMostSevenMissedSteps)
{
    Deals d(1, TRatingType::QUALITY);
    // The mask of 0 makes the only deal miss all nine steps, two more than the list may show.
    for (int i = 1; i <= 9; ++i)
        d.Filter({QStringLiteral("Step%1").arg(i), {0}, 0, 100, TAim::None, 1, QStringLiteral("Column%1").arg(i)});
    d.Kernel.Fin().CalcScoring();
    EXPECT_EQ(d.Row(0).Details.count(GlobalStrings.NextSteps), 1);
    // This counts in the whole text and minds the case, so it holds only while the headings don't
    // contain "Step" themselves.
    EXPECT_EQ(d.Row(0).Details.count("Step"), 7);
    EXPECT_EQ(d.Row(0).Rows, 3 + 7 + 2);
}

TEST(Scoring, AbcTakesTheLastFilterPassed)
{
    Deals d(2, TRatingType::ABC);
    d.Filter({"First", {1, 0}, 0, 100, TAim::None, 0, "Stage"});
    d.Filter({"Second", {0, 0}});
    d.Filter({"Third", {1, 0}, 0, 100, TAim::None, 0, "Stage"});
    // Old marks are planted on both deals to show that one is overwritten and the other cleared.
    d.Kernel.Row(0)->Scoring->Mark = "stale";
    d.Kernel.Row(1)->Scoring->Mark = "stale";
    d.Kernel.Fin().CalcScoring();
    EXPECT_EQ(d.Row(0).Mark, "Third");
    // The text comes from the filter's column and the deal's own cell. It appears once, although
    // First and Third both name Stage.
    EXPECT_EQ(d.Row(0).Details, "Stage: New");
    EXPECT_EQ(d.Cell(0, d.Rating), "Third");
    EXPECT_EQ(d.Cell(0, d.Bonus), "0");
    // Every call starts afresh: a deal that passes nothing has no class.
    EXPECT_EQ(d.Row(1).Mark, "");
    EXPECT_EQ(d.Row(1).Rows, 3);
}

namespace {

// A CRM source: its funnel gives the open stages, and rows carry record numbers.
class CrmDeals final : public TDocument, public ICrmDocument
{
public:
    // The overrides do nothing, as the tests use this class only to fill StatusesFunnel() and to
    // hand it to SetDocument.
    bool ClearCache() override { return false; }
    void FullUpdate() override {}
    void SaveUserFields() override {}
    QString GetFileTypes() const override { return {}; }
    QString GetFilterString() const override { return {}; }
    bool Reload() override { return false; }
};

} // namespace

TEST(Scoring, FirstRunBuildsItsFiltersOnceFromDurationsAndOpenStages)
{
    // Durations of 10, 50 and 100 hours and 30 days; stages with their funnel.
    KernelBuilder b(4);
    TParameter *id = b.Text("ID", {"101", "102", "x", "104"});
    // The values are in seconds: 36000 is 10 hours and 2592000 is 30 days.
    TParameter *duration = b.Number("Duration", {36000, 180000, 360000, 2592000}, TFieldType::ftDuration);
    TParameter *stage = b.Text("Stage", {"New", "New", "Talks", "Won"});
    stage->SetIsStages(true);
    b.Fin().SetParameterMoney(b.Number("Amount", {100, 200, 300, 400}));
    b.Text(GlobalStrings.TalvexRating, {"", "", "", ""});
    CrmDeals crm;
    const auto status = [&](const QString &AName, int ASort, TCrmStatusPhase APhase) {
        auto info = std::make_unique<TStatusInfo>();
        info->Sort = ASort;
        info->Phase = APhase;
        crm.StatusesFunnel()[AName] = std::move(info);
    };
    status("New", 20, TCrmStatusPhase::Opened);
    status("Talks", 10, TCrmStatusPhase::Opened);
    status("Won", 30, TCrmStatusPhase::Won);
    status("Quiet", 40, TCrmStatusPhase::Opened);
    // An open stage that has a cluster but no deals; the expected list holds no filter for it.
    stage->AddCluster(std::make_unique<TCluster>(&b.Fin()))->SetName("Quiet");
    b.Fin().SetDocument(&crm);
    b.UserRatio(GlobalStrings.WonShareCount, TRatioType::Count);
    b.UserRatio(GlobalStrings.WonAverage, TRatioType::Average);
    TQRDKernel &settings = *b.Qrd().Kernel();
    // Asks for the set-up that derives the base values and makes the automatic filters; the run
    // clears the flag again.
    settings.ScoringFirst = true;
    settings.ScoringBaseSum = 0;
    settings.Rating()->RatingType = TRatingType::SCORING;

    b.Fin().CalcScoring();
    EXPECT_FALSE(settings.ScoringFirst);
    // The base values match the two ratios: a count of four rows, and (100 + 200 + 300 + 400) / 4
    // = 250.
    EXPECT_EQ(settings.ScoringBaseProbability, 4);
    EXPECT_EQ(settings.ScoringBaseSum, 250);
    // Reads the settings anew at each call, so the same lambda serves to compare the lists after
    // the first and the second set-up.
    const auto autoFilters = [&]() {
        QStringList list;
        for (const TQRDFilter *f : *settings.Code()->Filters())
            if (f->AutoAdded)
                list.append(QStringLiteral("%1 %2 %3 %4")
                                .arg(f->Name, f->Parameters()->First()->Name)
                                .arg(f->Scoring()->Probability)
                                .arg(f->Scoring()->ProbabilityWeight));
        return list;
    };
    QStringList expected;
    const TClusterList &ranges = duration->Clusters();
    // The expected list is built from these ranges, so their number is checked first; otherwise
    // missing ranges would shorten both lists unnoticed.
    ASSERT_EQ(ranges.size(), 7u);
    // The range at index 0 gets no filter. Each later one loses another tenth of the base of 4:
    // 3.6, 3.2 and so on down to 1.6.
    for (std::size_t t = 1; t < ranges.size(); ++t)
        expected.append(
            QStringLiteral("%1 Duration %2 100").arg(ranges[t]->Name()).arg(RoundHalfEven((1 - 0.1 * t) * 4, 2)));
    // 5.2 is the base of 4 raised by 30 %. Of the stages only New gets a filter: Won isn't open,
    // Quiet has no deals, and Talks, with its Sort of 10, gets none either.
    expected.append("New Stage 5.2 70");
    EXPECT_EQ(autoFilters(), expected);

    // A deal of 50 hours falls in the third range: 80 % of the base; the open stage then
    // adds 70 % of its 30 % (each filter is measured against the base).
    const TScoring &second = *b.Row(1)->Scoring;
    // In numbers, 4 * 0.8 = 3.2, then 3.2 * 1.21 = 3.872.
    EXPECT_NEAR(second.Probability, 4 * 0.8 * (1 + 0.3 * 0.7), 1e-9);
    EXPECT_EQ(second.ID, 102);
    // An ID text that isn't a number, here "x", gives 0.
    EXPECT_EQ(b.Row(2)->Scoring->ID, 0);
    Q_UNUSED(id)

    // Asked again, the set-up replaces its own filters instead of adding more.
    settings.ScoringFirst = true;
    b.Fin().CalcScoring();
    EXPECT_EQ(autoFilters(), expected);
}

TEST(Scoring, FirstRunWithoutDurationsAddsTheStageFiltersOnce)
{
    KernelBuilder b(2);
    TParameter *stage = b.Text("Stage", {"New", "New"});
    stage->SetIsStages(true);
    CrmDeals crm;
    auto info = std::make_unique<TStatusInfo>();
    info->Sort = 20;
    info->Phase = TCrmStatusPhase::Opened;
    crm.StatusesFunnel()["New"] = std::move(info);
    b.Fin().SetDocument(&crm);
    TQRDKernel &settings = *b.Qrd().Kernel();
    // No ratios are set up here, so this base stays in force and the stage filter gets 10 * 1.3 =
    // 13.
    settings.ScoringBaseProbability = 10;
    for (int run = 0; run < 2; ++run) {
        // Has to be set in each round, because a run switches it off.
        settings.ScoringFirst = true;
        b.Fin().CalcScoring();
    }
    // Collected only after both runs, since the second set-up replaces the filters of the first
    // and older pointers to them couldn't be relied on.
    std::vector<const TQRDFilter *> made;
    for (const TQRDFilter *f : *settings.Code()->Filters())
        if (f->AutoAdded)
            made.push_back(f);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->Name, "New");
    EXPECT_EQ(made[0]->Scoring()->Probability, 13);
    EXPECT_NEAR(b.Row(0)->Scoring->Probability, 10 * (1 + 0.3 * 0.7), 1e-9);
}
