// The standard ratios, the user ratios and the plan of the project file, the cell
// texts of the Data view and the bad-number prompt's texts.

#include "ProjectFixture.h"

#include "KernelBuilder.h"

#include "Kernel/Kernel.FinanceDataPresentation.h"

#include "Foundation/Vocabulary/FMX.Translation.h"

namespace {

// Searches the hidden list for the first ratio that matches in type, division and period, and
// returns nullptr when there is none. The pointers can be compared directly with those the kernel
// hands out, which is how the tests below use them.
TRatio *Standard(TFinance &AFin, TRatioType AType, TDivideByType ADivided, TRatioPeriod APeriod)
{
    for (TRatio *r : AFin.RatiosHidden())
        if (r->RatioType() == AType && r->DividedBy() == ADivided && r->RatioPeriod() == APeriod)
            return r;
    return nullptr;
}

TEST(StandardRatios, ThirtyInTheirOrderWithTheirTwinsAndNames)
{
    KernelBuilder b(0);
    TFinance &fin = b.Fin();
    // Both lists are emptied before the standard ratios are made, so the sizes below count nothing
    // else. Ratios owns the objects, while RatiosHidden holds plain pointers and must be cleared
    // along with it.
    fin.Ratios().clear();
    fin.RatiosHidden().clear();
    CreateStandardRatios(&fin);
    // Five types, two divisions and three periods make 5 * 2 * 3 = 30.
    ASSERT_EQ(fin.Ratios().size(), 30u);
    ASSERT_EQ(fin.RatiosHidden().size(), 30u);
    int i = 0;
    for (TRatioType type : {TRatioType::Count, TRatioType::Sum, TRatioType::Average, TRatioType::Max, TRatioType::Min})
        for (TDivideByType divided : {TDivideByType::None, TDivideByType::Allocation})
            for (TRatioPeriod period : {TRatioPeriod::Current, TRatioPeriod::Trend, TRatioPeriod::Base}) {
                // The nesting of the loops is the expected order: Sum divided by Allocation in the
                // base period stands at 6 + 3 + 2 = 11. After the increment i already points to
                // the next ratio, which for a current one is its trend.
                const TRatio *r = fin.Ratios()[std::size_t(i++)].get();
                EXPECT_EQ(r->RatioType(), type);
                EXPECT_EQ(r->DividedBy(), divided);
                EXPECT_EQ(r->RatioPeriod(), period);
                EXPECT_TRUE(r->IsStandard());
                EXPECT_EQ(r->Name(), r->GetDescriptionAuto(false));
                // Every current ratio has the trend of its type and division as its twin.
                if (period == TRatioPeriod::Current)
                    EXPECT_EQ(r->ChangeRatio(), fin.Ratios()[std::size_t(i)].get());
                else
                    EXPECT_EQ(r->ChangeRatio(), nullptr);
            }
    // The kernel's shortcuts must lead to the very objects in the list, not to equal copies, so
    // pointers are compared.
    EXPECT_EQ(fin.RatioCount(), Standard(fin, TRatioType::Count, TDivideByType::None, TRatioPeriod::Current));
    EXPECT_EQ(fin.RatioSumTrend(), Standard(fin, TRatioType::Sum, TDivideByType::None, TRatioPeriod::Trend));
    EXPECT_EQ(fin.RatioCountBase(), Standard(fin, TRatioType::Count, TDivideByType::None, TRatioPeriod::Base));
    EXPECT_EQ(fin.NamedRatios().SumShareBase,
              Standard(fin, TRatioType::Sum, TDivideByType::Allocation, TRatioPeriod::Base));
    EXPECT_EQ(fin.NamedRatios().CountShareCur,
              Standard(fin, TRatioType::Count, TDivideByType::Allocation, TRatioPeriod::Current));
}

TEST(StandardRatios, WhereTheyAreShown)
{
    KernelBuilder b(0);
    TFinance &fin = b.Fin();
    fin.Ratios().clear();
    fin.RatiosHidden().clear();
    CreateStandardRatios(&fin);
    // The result of Standard is used without a check, so a missing combination would stop the run
    // here instead of giving false.
    const auto shows = [&](TRatioType AType, TDivideByType ADivided, TRatioPeriod APeriod, TRatioControl AControl) {
        return Standard(fin, AType, ADivided, APeriod)->Controls.Contains(AControl);
    };
    for (const std::unique_ptr<TRatio> &r : fin.Ratios()) {
        EXPECT_TRUE(r->Controls.Contains(TRatioControl::rcInfo));
        EXPECT_FALSE(r->Controls.Contains(TRatioControl::rcCrossTable));
    }
    using T = TRatioType;
    using D = TDivideByType;
    using P = TRatioPeriod;
    EXPECT_TRUE(shows(T::Count, D::None, P::Current, TRatioControl::rcFullPivot));
    EXPECT_TRUE(shows(T::Sum, D::None, P::Trend, TRatioControl::rcFullPivot));
    EXPECT_FALSE(shows(T::Average, D::None, P::Current, TRatioControl::rcFullPivot));
    EXPECT_FALSE(shows(T::Count, D::Allocation, P::Current, TRatioControl::rcFullPivot));
    // Without an amount column the count trend is in the Kanban.
    EXPECT_TRUE(shows(T::Count, D::None, P::Trend, TRatioControl::rcFullPivot));
    EXPECT_TRUE(shows(T::Max, D::None, P::Current, TRatioControl::rcFastPivot));
    EXPECT_FALSE(shows(T::Max, D::Allocation, P::Current, TRatioControl::rcFastPivot));
    EXPECT_TRUE(shows(T::Sum, D::Allocation, P::Current, TRatioControl::rcFastPivot));
    EXPECT_FALSE(shows(T::Count, D::None, P::Base, TRatioControl::rcFastPivot));
    EXPECT_TRUE(shows(T::Average, D::None, P::Trend, TRatioControl::rcFullPivotHint));
    EXPECT_FALSE(shows(T::Average, D::Allocation, P::Trend, TRatioControl::rcFullPivotHint));
    EXPECT_FALSE(shows(T::Min, D::None, P::Base, TRatioControl::rcFullPivotHint));

    // With a user ratio in the project file only the Kanban keeps standard ratios.
    b.Qrd().Kernel()->Code()->CustomRatios()->Add()->Name = "Mine";
    // The builder has no rows, so the amount column is empty too. What counts is that a money
    // column is now set, which takes the count trend out of the Kanban.
    b.Fin().SetParameterMoney(b.Number("Amount", {}));
    // Called a second time without clearing the lists: there must still be 30 ratios, now with
    // their places worked out anew.
    CreateStandardRatios(&fin);
    ASSERT_EQ(fin.Ratios().size(), 30u);
    for (const std::unique_ptr<TRatio> &r : fin.Ratios()) {
        EXPECT_FALSE(r->Controls.Contains(TRatioControl::rcInfo));
        EXPECT_FALSE(r->Controls.Contains(TRatioControl::rcFullPivotHint));
        EXPECT_FALSE(r->Controls.Contains(TRatioControl::rcFastPivot));
    }
    EXPECT_FALSE(shows(T::Count, D::None, P::Trend, TRatioControl::rcFullPivot));
}

TEST_F(ProjectTest, ReloadsNeverAddTheStandardRatiosTwice)
{
    auto project = Open(FixturePath("kernel/sales.csv"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    // Kept to compare addresses after two more updates: the ratio must be the same object, as
    // pointers to it may be held elsewhere.
    TRatio *count = project->Fin()->RatioCount();
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    ASSERT_EQ(project->UpdateFinance(false), TFinStatus::FinOk);
    EXPECT_EQ(project->Fin()->Ratios().size(), 30u);
    EXPECT_EQ(project->Fin()->RatiosHidden().size(), 30u);
    EXPECT_EQ(project->Fin()->RatioCount(), count);
    // The amount column takes the count trend out of the Kanban.
    EXPECT_FALSE(project->Fin()->RatioCountTrend()->Controls.Contains(TRatioControl::rcFullPivot));
}

TEST_F(ProjectTest, UserRatiosOfTheProjectFileStandFirstInTheirOrder)
{
    auto project = Open(FixturePath("kernel/sales.csv"));
    TQRDCustomRatios *ratios = project->QrdFile()->Kernel()->Code()->CustomRatios();
    for (const char *name : {"A", "B", "C"}) {
        TQRDRatio *q = ratios->Add();
        q->Name = QString::fromLatin1(name);
        q->RatioType = TRatioType::Sum;
    }
    // A has a column that exists, a symbol and the Kanban flag; B names columns that do not exist;
    // C has a missing filter and an operand. Together they cover what can be resolved and what has
    // to end in a warning.
    ratios->Elements(0)->SumParam = "qty"; // the case of a column title does not matter
    ratios->Elements(0)->Symbol = "pcs";
    ratios->Elements(0)->KanbanDefault = true;
    ratios->Elements(1)->SumParam = "Missing";
    ratios->Elements(1)->DateParam = "Missing";
    ratios->Elements(2)->Filter = "No such filter";
    ratios->Elements(2)->Ratio1 = "A";
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    // Read from the last to the first, each put at the head: the project file's order.
    // A and B, plain current ratios, are followed by their change twins; C has an operand.
    const QString change = GlobalStrings.CommaChange;
    // The 30 standard ratios, the three user ratios and the change twins of A and B.
    ASSERT_EQ(fin.Ratios().size(), 35u);
    QStringList head;
    for (std::size_t i = 0; i < 5; ++i)
        head.append(fin.Ratios()[i]->Name());
    EXPECT_EQ(head, (QStringList{"A", "A" + change, "B", "B" + change, "C"}));
    EXPECT_TRUE(fin.HasUserRatios());
    const TRatio *a = fin.FindRatio("A");
    EXPECT_EQ(a->UserSumParameter(), fin.FindParameterFromInitial("Qty"));
    EXPECT_EQ(a->UserSymbol(), "pcs");
    EXPECT_TRUE(a->Controls.Contains(TRatioControl::rcFullPivot));
    EXPECT_TRUE(a->Controls.Contains(TRatioControl::rcFastPivot));
    const TRatio *bRatio = fin.FindRatio("B");
    // A column that is not found leaves the parameter empty, but the ratio itself is still made.
    EXPECT_EQ(bRatio->UserSumParameter(), nullptr);
    EXPECT_EQ(bRatio->UserDateParameter(), nullptr);
    EXPECT_FALSE(bRatio->Controls.Contains(TRatioControl::rcFullPivot));
    // Ratio1 names a ratio read later: the link holds.
    EXPECT_EQ(fin.FindRatio("C")->Ratio1(), a);
    // C is read first, so its filter warning comes before B's. B names the missing column twice,
    // for the sum and for the date, and one message is expected.
    EXPECT_EQ(
        Ui.Texts("message"),
        (QStringList{"Warning: filter 'No such filter' is not found.", "Warning: parameter 'Missing' is not found."}));
    // The user ratio's figure over the rows of the analysis.
    const QList<SalesRow> rows = ReadSalesCsv(FixturePath("kernel/sales.csv"));
    double qty = 0;
    for (const SalesRow &r : rows)
        qty += r.Qty;
    EXPECT_EQ(fin.All()->CalculateRatioAsDouble(fin.FindRatio("A")), qty);
}

TEST(UserRatios, PlanRowsNearerTheTopWin)
{
    KernelBuilder b(0);
    TQRDPlan *plan = b.Qrd().Kernel()->Code()->Plan();
    plan->Value = 3;
    plan->Total = 100;
    // The second A must not replace the first, the B without a value and the row without a name
    // must be left out.
    const std::pair<const char *, double> rows[] = {{"A", 5}, {"B", NoValue}, {"A", 7}, {"", 9}};
    for (const auto &[name, value] : rows) {
        TQRDRow *row = plan->Add();
        row->Name = QString::fromLatin1(name);
        row->Value = value;
    }
    ReadPlan(&b.Fin());
    ASSERT_NE(b.Fin().Plan(), nullptr);
    EXPECT_EQ(b.Fin().Plan()->Values().value("A"), 5);
    EXPECT_FALSE(b.Fin().Plan()->Values().contains("B"));
    EXPECT_FALSE(b.Fin().Plan()->Values().contains(""));
    // A name without a row of its own falls back to the plan's general value, 3, while Total is
    // answered from the plan's own total.
    EXPECT_EQ(b.Fin().Plan()->GetValue("B"), 3);
    EXPECT_EQ(b.Fin().Plan()->GetValue("Total"), 100);
}

TEST(UserRatios, ALinkedAnalysisGivesItsRatio)
{
    // Declared first and so destroyed last: the analysis of b keeps a plain pointer to this one.
    // The project name set below is what the user ratio's SubProject is matched with.
    KernelBuilder other(1);
    other.Fin().SetProjectName("Other.qrd");
    TRatio *sum = other.Sum();
    KernelBuilder b(1);
    TQRDRatio *q = b.Qrd().Kernel()->Code()->CustomRatios()->Add();
    q->Name = "Linked";
    q->SubProject = "Other.qrd";
    q->SubProjectRatio = sum->Name();
    TRatio *r = ReadUserRatio(&b.Fin(), q);
    EXPECT_EQ(r->SubFinRatio(), sum);
    EXPECT_EQ(r->RatioType(), TRatioType::Sum);
    // The type is also written back into the project file's entry, which was given none here.
    EXPECT_EQ(q->RatioType, TRatioType::Sum);
    EXPECT_EQ(b.Fin().SubFins(), std::vector<TFinance *>{&other.Fin()});
    EXPECT_EQ(other.Fin().UsedInFins(), std::vector<TFinance *>{&b.Fin()});
    ASSERT_NE(b.Qrd().Project()->SubProjects()->ElementsByName("Other.qrd"), nullptr);
    // Reading the same entry again must find the existing link and subproject, so both lists stay
    // at one.
    ReadUserRatio(&b.Fin(), q);
    EXPECT_EQ(b.Fin().SubFins().size(), 1u);
    EXPECT_EQ(b.Qrd().Project()->SubProjects()->Count(), 1);
}

// ---- The Data view's cell texts ---------------------------------------------------------------

TEST(FinanceDataPresentation, DurationsShowAsDurationsAndFilteredRowsEnd)
{
    KernelBuilder b(3);
    b.Text("Name", {"12", "Ann", "Bob"});
    b.Number("Time", {3600, 1.5, 60}, TFieldType::ftDuration);
    b.Number("Hms", {7200, 0, 0}, TFieldType::ftDurationHms);
    b.Fin().InitialDataFiltered() = {3, 1};
    const TFinanceDataPresentation ui(&b.Fin());
    EXPECT_EQ(ui.TryFormatCellValue(0, 0, 0, true), "Bob");
    EXPECT_EQ(ui.TryFormatCellValue(0, 1, 0, true), "12");
    EXPECT_EQ(ui.TryFormatCellValue(0, 2, 0, true), "");
    EXPECT_EQ(ui.TryFormatCellValue(0, -1, 0, false), "");
    EXPECT_EQ(ui.TryFormatCellValue(1, 1, 0, false), FormatDuration(3600, false));
    // Past the end a duration column is formatted as a duration of zero and not left empty, unlike
    // the text column.
    EXPECT_EQ(ui.TryFormatCellValue(1, 2, 0, false), FormatDuration(0, false));
    EXPECT_EQ(ui.TryFormatCellValue(2, 1, 0, false), FormatDuration(7200, true));
}

// ---- The bad-number prompt --------------------------------------------------------------------

TEST(DataErrorPrompt, ButtonsAnswerAndClosingCancels)
{
    TfmDataError form;
    EXPECT_EQ(form.Caption(), "Data processing error");
    EXPECT_EQ(form.lblRow(), "Row:");
    EXPECT_EQ(form.lblCol(), "Column:");
    EXPECT_EQ(form.lbMessage, "is not valid numerical value");
    EXPECT_EQ(form.ButtonText(3), "Ignore All");
    // Cancel is the result before any button is pressed, so a prompt closed without an answer
    // counts as cancelled.
    EXPECT_EQ(form.Result(), TDataErrorResult::erCancel);
    form.Button2Click();
    EXPECT_EQ(form.Result(), TDataErrorResult::erIgnore);
    form.Button3Click();
    EXPECT_EQ(form.Result(), TDataErrorResult::erIgnoreAll);
    // Pressed last on purpose: the result is Ignore All by now, so Cancel has to be set by the
    // button and cannot be left over from the start.
    form.Button1Click();
    EXPECT_EQ(form.Result(), TDataErrorResult::erCancel);
    // No view registered: the prompt closes, which cancels.
    EXPECT_EQ(TfmDataError::Ask("3", "Amount", "\"x\" is not a valid numeric value."), TDataErrorResult::erCancel);
}

TEST(DataErrorPrompt, CaptionsAreTranslatedBeforeTheColons)
{
    QTemporaryDir dir;
    // The entries have no colon. The form translates the bare words and adds the colon afterwards,
    // so one entry serves wherever the word is used.
    const QString file =
        WriteTestFile(dir.filePath("Deutsch.txt"), QByteArray("[Translate Below]\nRow=Zeile\nColumn=Spalte\n"));
    TTranslate *t = CreateTranslator(file, QStringLiteral("English"));
    t->SetLanguage(QStringLiteral("Deutsch"));
    // Made while the German translator is in place, since the captions must come from it.
    TfmDataError form;
    // Released before the checks: the captions have to outlive the translator, and the other tests
    // expect the English texts. The pointer t must not be used after this.
    FreeTranslator();
    EXPECT_EQ(form.lblRow(), "Zeile:");
    EXPECT_EQ(form.lblCol(), "Spalte:");
}

} // namespace
