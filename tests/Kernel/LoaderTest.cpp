// The loader: the bad-number prompt and its answers, rows left out in the middle of a
// file, column typing and the readers of numbers and dates.

#include "ProjectFixture.h"

#include "KernelBuilder.h"

#include <QTimeZone>

namespace {

using Press = ScriptedDataErrorView::Press;

// Date;Name;Amount with a word for an amount in data rows 2 and 4.
const QString BadAmounts = QStringLiteral("Date;Name;Amount\r\n"
                                          "10.05.2024;Ann;10,5\r\n"
                                          "11.05.2024;Bob;ten\r\n"
                                          "12.05.2024;Cid;30\r\n"
                                          "13.05.2024;Dee;forty\r\n"
                                          "14.05.2024;Eve;50\r\n");

// Runs whole loads of small CSV files, with a scripted view answering the bad-number prompt. A
// test fills View.Presses before it calls UpdateFinance, then reads View.Prompts to see what was
// asked and the project's kernel to see which rows survived. Prompts pile up over several loads
// unless a test clears them.
class LoaderPrompt : public ProjectTest
{
protected:
    // Opening asks nothing yet. The prompts come with UpdateFinance, so the presses can still be
    // set after this call.
    std::unique_ptr<TProject> OpenBad() { return Open(WriteCsv("bad.csv", BadAmounts)); }
    ScriptedDataErrorView View;
};

TEST_F(LoaderPrompt, IgnoreDropsTheRowAndNamesItsPlaceInTheFile)
{
    // Ignore answers for one bad cell only, so "ten" and "forty" need a press each.
    View.Presses = {Press::Ignore, Press::Ignore};
    auto project = OpenBad();
    // The status tells a load that left rows out from a complete one, which ends in FinOk.
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinPartDataErr);
    ASSERT_EQ(View.Prompts.size(), 2);
    // The document gave no header position: the source row is the data row + 1.
    EXPECT_EQ(View.Prompts[0].Row, "3");
    EXPECT_EQ(View.Prompts[0].Column, "Amount");
    EXPECT_EQ(View.Prompts[0].Message, "\"ten\" is not a valid numeric value.");
    // "forty" is in data row 4. The first ignored row still counts, otherwise this would be 4.
    EXPECT_EQ(View.Prompts[1].Row, "5");
    TFinance &fin = *project->Fin();
    EXPECT_EQ(fin.Rows(), 3);
    EXPECT_EQ(fin.Timons().size(), 3u);
    EXPECT_EQ(fin.All()->Timons().size(), 3u);
    EXPECT_EQ(fin.All()->CalculateRatioAsDouble(fin.RatioCount()), 3);
    // The rows of Ann, Cid and Eve remain: 10.5 + 30 + 50. The comma in "10,5" is read as a
    // decimal separator.
    EXPECT_EQ(fin.All()->CalculateRatioAsDouble(fin.RatioSum()), 90.5);
}

TEST_F(LoaderPrompt, IgnoreAllAsksOncePerLoad)
{
    // One press per load: the first serves UpdateFinance(true), the second the reload below.
    View.Presses = {Press::IgnoreAll, Press::IgnoreAll};
    auto project = OpenBad();
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinPartDataErr);
    // "forty" is dropped without a question, as the answer given for "ten" still holds within this
    // load.
    EXPECT_EQ(View.Prompts.size(), 1);
    EXPECT_EQ(project->Fin()->Rows(), 3);
    // The next load asks again.
    ASSERT_EQ(project->UpdateFinance(false), TFinStatus::FinPartDataErr);
    // The total over both loads, since the list was not cleared: one prompt from each.
    EXPECT_EQ(View.Prompts.size(), 2);
    EXPECT_EQ(project->Fin()->Rows(), 3);
}

TEST_F(LoaderPrompt, CancelAfterTheOptionsLoadsAgainWithTheOptions)
{
    // The three ways of refusing must act alike. Each sends the load back to the options, where
    // the second attempt meets "ten" again and IgnoreAll lets it finish.
    for (Press press : {Press::Cancel, Press::Abort, Press::Close}) {
        SCOPED_TRACE(int(press));
        // View and SettingsShown outlive one pass of the loop, so they are reset here; otherwise
        // the counts of 2 would hold for the first press only.
        View.Prompts.clear();
        View.Presses = {press, Press::IgnoreAll};
        SettingsShown = 0;
        auto project = OpenBad();
        ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinPartDataErr);
        EXPECT_EQ(View.Prompts.size(), 2);
        EXPECT_EQ(SettingsShown, 2);
        EXPECT_EQ(project->Fin()->Rows(), 3);
    }
}

TEST_F(LoaderPrompt, CancelWithoutTheOptionsEndsTheLoad)
{
    // The first load has to succeed, so that the reload below starts with a filled kernel and has
    // something to clear.
    View.Presses = {Press::IgnoreAll};
    auto project = OpenBad();
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinPartDataErr);
    View.Presses = {Press::Cancel};
    // A reload keeps the options: no options step, so Cancel is a data error.
    EXPECT_EQ(project->UpdateFinance(false), TFinStatus::FinDataErr);
    // A cancelled reload doesn't fall back to the earlier result: rows, source table and columns
    // are all gone.
    EXPECT_EQ(project->Fin()->Rows(), 0);
    EXPECT_TRUE(project->Fin()->InitialData().isEmpty());
    EXPECT_TRUE(project->Fin()->ParametersInitial().empty());
}

TEST_F(LoaderPrompt, OnlyFileDocumentsAsk)
{
    // The same table from a document that is no file of a prompting kind.
    auto doc = std::make_shared<TTableDocument>();
    TGridArray data;
    // The text ends with a line break; without SkipEmptyParts the split would add a last row
    // holding one empty cell.
    for (const QString &line : BadAmounts.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        data.append(line.split(QLatin1Char(';')));
    doc->SetData(data);
    TProject project;
    // This project is built by hand and not through Open, so it gets the fixture's clock here.
    project.Fin()->SetClock(&Clock);
    project.AddDocument(doc);
    // The status is FinOk although two amounts can't be read: without a prompt no row is left out.
    ASSERT_EQ(project.UpdateFinance(true), TFinStatus::FinOk);
    EXPECT_TRUE(View.Prompts.isEmpty());
    TFinance &fin = *project.Fin();
    ASSERT_EQ(fin.Rows(), 5);
    // "ten" counts as 0 and Bob's row stays, so Cid is still at index 2.
    EXPECT_EQ(fin.Timons()[1]->Money, 0);
    EXPECT_EQ(fin.Timons()[2]->Money, 30);
}

TEST_F(LoaderPrompt, RowsLeftOutInTheMiddleLeaveTheLaterRowsRight)
{
    // A row of empty-cell markers (what merged cells leave) and an ignored bad amount.
    const QString m = EmptyCellMarker;
    // Data row 2 holds only markers and data row 3 the bad amount, so two neighbouring rows vanish
    // between Ann and Cid. Anything still addressed by the old row numbers would show the wrong
    // cells for Cid and Dee.
    const QString text = QStringLiteral("Date;Name;Amount;Qty\r\n"
                                        "10.05.2024;Ann;10;1\r\n") +
        m + ";" + m + ";" + m + ";" + m + "\r\n" +
        QStringLiteral("11.05.2024;Bob;bad;2\r\n"
                       "12.05.2024;Cid;30;3\r\n"
                       "13.05.2024;Dee;40;4\r\n");
    View.Presses = {Press::Ignore};
    auto project = Open(WriteCsv("gaps.csv", text));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinPartDataErr);
    ASSERT_EQ(View.Prompts.size(), 1);
    // Bob is in data row 3, plus one for the header. The marker row before him is dropped without
    // a prompt but still counts in the place shown to the user.
    EXPECT_EQ(View.Prompts[0].Row, "4");
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.Rows(), 3);
    TParameter *name = fin.FindParameterFromInitial("Name");
    TParameter *qty = fin.FindParameterFromInitial("Qty");
    ASSERT_TRUE(name && qty);
    // Column values are found by a row's Index, so these lists must shrink together with the rows.
    ASSERT_EQ(qty->Values().size(), 3u);
    ASSERT_EQ(fin.ParameterTime()->DateTimes().size(), 3u);
    const QStringList names = {"Ann", "Cid", "Dee"};
    const std::vector<double> amounts = {10, 30, 40}, qtys = {1, 3, 4};
    const std::vector<TDateTime> days = {EncodeDate(2024, 5, 10), EncodeDate(2024, 5, 12), EncodeDate(2024, 5, 13)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TTimon *t = fin.Timons()[std::size_t(i)];
        EXPECT_EQ(t->Index, i);
        // Row addresses the source table, where row 0 is the header; Index counts from the first
        // data row. After the load the two differ by exactly one, with no gaps.
        EXPECT_EQ(t->Row, i + 1);
        EXPECT_EQ(fin.CellText(t->Row, name->IndexInDataSet()), names[i]);
        EXPECT_EQ(t->Money, amounts[std::size_t(i)]);
        EXPECT_EQ(qty->Values()[std::size_t(i)], qtys[std::size_t(i)]);
        EXPECT_EQ(fin.ParameterTime()->DateTimes()[std::size_t(i)], days[std::size_t(i)]);
        EXPECT_EQ(t->Time, days[std::size_t(i)]);
        TCluster *c = name->FindCluster(names[i]);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->Timons().size(), 1u);
        // Compares pointers: the cluster refers to the kernel's own row object, not to a copy of
        // it.
        EXPECT_EQ(c->Timons()[0], t);
    }
    // The header and three rows: dropped rows leave the source table too.
    EXPECT_EQ(fin.InitialData().size(), 4);
}

TEST_F(LoaderPrompt, AmountsAreRoundedHalfToEven)
{
    // 0.125 and 0.375 are exact in binary, so they are true ties at two digits: 12.5 hundredths go
    // to 12 and 37.5 to 38. Rounding half up would give 0.13 for the first.
    auto project = Open(WriteCsv("round.csv", "Name;Amount\r\nA;0.125\r\nB;0.375\r\nC;2.5\r\n"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    const TTimonList &rows = project->Fin()->Timons();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0]->Money, 0.12);
    EXPECT_DOUBLE_EQ(rows[1]->Money, 0.38);
    EXPECT_DOUBLE_EQ(rows[2]->Money, 2.5);
}

TEST_F(LoaderPrompt, AHeaderOnlyTableLoadsNothing)
{
    TProject project;
    project.Fin()->EditInitialData() = TGridArray{TGridRow{"A", "B"}};
    EXPECT_EQ(LoadFromArray(*project.Fin(), true), TFinStatus::FinNone);
    // The early return must not leave the kernel marked as loading.
    EXPECT_FALSE(project.Fin()->IsLoading());
    EXPECT_TRUE(project.Fin()->Timons().empty());
}

TEST_F(LoaderPrompt, LetterCaseFoldsIntoTheFirstText)
{
    auto project = Open(WriteCsv("case.csv", "Name;Qty\r\nmoscow;1\r\nMOSCOW;2\r\nMoscow;3\r\nРим;4\r\nрим;5\r\n"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TParameter *name = project->Fin()->FindParameterFromInitial("Name");
    ASSERT_EQ(name->ClustersInitial().size(), 2u);
    // The lookup ignores case as well, but the name shown is the spelling met first, here the one
    // in lower case.
    EXPECT_EQ(name->FindCluster("Moscow")->Name(), "moscow");
    EXPECT_EQ(name->FindCluster("Moscow")->Timons().size(), 3u);
    // Folding covers Cyrillic letters too, so it can't be limited to ASCII.
    EXPECT_EQ(name->FindCluster("РИМ")->Name(), "Рим");
}

// Each distinct text is read once per load and its reading shared by the rows that hold
// it: repeated amounts on both sides of a switch of the decimal separator, and repeated
// names, still give every row its own value and cluster.
TEST_F(LoaderPrompt, RepeatedTextsReadAgainAfterTheSeparatorSwitches)
{
    // The amounts force the separator from point to comma and back: 1.5, then 2,5, then 1.5 again.
    // A reading kept for "1.5" has to give 1.5 on its second use, whatever separator is current by
    // then.
    auto project = Open(WriteCsv("switch.csv",
                                 "Name;Amount;Qty\r\n"
                                 "A;1.5;1.5\r\nA;2,5;2,5\r\nB;1.5;1.5\r\nC;2,5;7\r\nb;7;2,5\r\n"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.Timons().size(), 5u);
    const std::vector<double> expected = {1.5, 2.5, 1.5, 2.5, 7};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(fin.Timons()[i]->Money, expected[i]) << i;
    TParameter *qty = fin.FindParameterFromInitial("Qty");
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->Values(), (std::vector<double>{1.5, 2.5, 1.5, 7, 2.5}));
    // The clusters of a text column by the rows that hold each text.
    TParameter *name = fin.FindParameterFromInitial("Name");
    ASSERT_EQ(name->ClustersInitial().size(), 3u);
    EXPECT_EQ(name->FindCluster("A")->Timons().size(), 2u);
    // The lower-case "b" of the last row joins the "B" of the third, so its shared reading must
    // lead to the same cluster.
    EXPECT_EQ(name->FindCluster("b")->Timons().size(), 2u);
}

// The separator switches in the order the cells are met, row by row and within a row
// from the amount on: every number of both columns reads, and the kernel keeps the
// separator of the last switch.
TEST_F(LoaderPrompt, TheSeparatorSwitchesInRowOrderAcrossColumns)
{
    // In reading order the separators met are comma, point, comma, point, comma. The last comes
    // from the Qty cell "3,5", which is why the kernel ends with a comma.
    auto project = Open(WriteCsv("within.csv",
                                 "Name;Amount;Qty\r\n"
                                 "A;1;1\r\nA;2,5;1.5\r\nB;3,5;2.5\r\nC;4;3,5\r\n"));
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.Timons().size(), 4u);
    const std::vector<double> expected = {1, 2.5, 3.5, 4};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(fin.Timons()[i]->Money, expected[i]) << i;
    TParameter *qty = fin.FindParameterFromInitial("Qty");
    ASSERT_NE(qty, nullptr);
    EXPECT_EQ(qty->Values(), (std::vector<double>{1, 1.5, 2.5, 3.5}));
    EXPECT_EQ(fin.FormatSet().DecimalSeparator, QLatin1Char(','));
}

// ---- Typing and reading -------------------------------------------------------------------

class LoaderReading : public ::testing::Test
{
protected:
    // GlobalStrings is shared by the whole process, so each test sets the English texts again and
    // doesn't depend on what ran before.
    LoaderReading() { GlobalStrings = TGlobalStrings::EnglishDefaults(); }
    TFinance Fin;
    // The loader works on Fin's table and format, so Fin must be declared first: members are built
    // in the order of declaration and destroyed in reverse.
    TFinanceDataLoader Loader{Fin};
};

TEST_F(LoaderReading, HeaderNamesRepeatedInAnyCaseGetNumbers)
{
    Fin.EditInitialData() = TGridArray{TGridRow{"Name", "name", "Name", "Two\nlines", "A\r\nB"}};
    Loader.NormalizeHeaderNames();
    // The number counts occurrences, and each header keeps its own spelling. Every line-break
    // character becomes one blank, so "\r\n" leaves two.
    EXPECT_EQ(Fin.InitialData()[0], (TGridRow{"Name", "name <2>", "Name <3>", "Two lines", "A  B"}));
}

TEST_F(LoaderReading, ANumberedHeaderNeverEqualsAnotherHeader)
{
    // A number is skipped when another header already has that name, even one further right or in
    // other case. In the last row the second "A" finds 2 and 3 taken and gets <4>, the next gets
    // <5>, and the repeated "a <2>" is numbered as a name of its own.
    const struct
    {
        TGridRow Header, Named;
    } cases[] = {
        {{"Amount", "Amount", "Amount <2>"}, {"Amount", "Amount <3>", "Amount <2>"}},
        {{"Amount <2>", "Amount", "amount"}, {"Amount <2>", "Amount", "amount <3>"}},
        {{"A", "A", "a <2>", "A <3>", "A", "a <2>"}, {"A", "A <4>", "a <2>", "A <3>", "A <5>", "a <2> <2>"}},
    };
    for (const auto &c : cases) {
        Fin.EditInitialData() = TGridArray{c.Header};
        Loader.NormalizeHeaderNames();
        EXPECT_EQ(Fin.InitialData()[0], c.Named) << c.Header.join(", ").toStdString();
    }
}

TEST_F(LoaderReading, NumbersSwitchTheDecimalSeparatorWhenTheyMust)
{
    double v = -1;
    // Blank text reads as 0 and succeeds, yet IsNumberText refuses it below: an empty cell has a
    // value but says nothing about the type of its column.
    EXPECT_TRUE(Loader.TryParseNumber("", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(Loader.TryParseNumber(" \t", v));
    EXPECT_FALSE(Loader.IsNumberText(""));
    EXPECT_FALSE(Loader.TryParseNumber(EmptyCellMarker, v));
    EXPECT_TRUE(Loader.TryParseNumber(" 12.5 ", v));
    EXPECT_EQ(v, 12.5);
    // The text fits the current point separator, so nothing is switched and no vote is cast.
    EXPECT_EQ(Loader.DecimalVotes(), 0);
    // Even this mere question changes state: the text reads only with a comma, so the kernel's
    // separator moves and one vote goes to the comma.
    EXPECT_TRUE(Loader.IsNumberText("3,5"));
    EXPECT_EQ(Fin.FormatSet().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(Loader.DecimalVotes(), -1);
    // Reads directly with the comma set above: -1.25 times 100.
    EXPECT_TRUE(Loader.TryParseNumber("-1,25e2", v));
    EXPECT_EQ(v, -125);
    // A blank inside a number is not accepted as a thousands separator; only the outer ones are
    // trimmed.
    EXPECT_FALSE(Loader.TryParseNumber("1 000", v));
    EXPECT_FALSE(Loader.TryParseNumber("12a", v));

    // Exactly as the standard reader rounds, long texts included.
    for (const char *text : {"0.1", "123456789.987654321", "1e-300", "9007199254740993", "0.30000000000000004"}) {
        // A new kernel and loader for each text, because the calls above left the shared ones on
        // the comma.
        TFinance fin;
        TFinanceDataLoader loader(fin);
        ASSERT_TRUE(loader.TryParseNumber(QString::fromLatin1(text), v)) << text;
        // Compares without tolerance. 9007199254740993 is 2^53 + 1, which a double can't hold, so
        // both readers must round it to the same neighbour.
        EXPECT_EQ(v, QByteArray(text).toDouble()) << text;
    }
}

TEST_F(LoaderReading, TwentySwitchesToCommaAreFinal)
{
    for (int i = 0; i < 20; ++i) {
        double v = 0;
        TFormatSettings fs = Fin.FormatSet();
        // Puts the point back before each read, so that every "1,5" forces a new switch and a new
        // vote; otherwise only the first would count.
        fs.DecimalSeparator = QLatin1Char('.');
        Fin.SetFormatSet(fs);
        ASSERT_TRUE(Loader.TryParseNumber("1,5", v));
    }
    EXPECT_EQ(Loader.DecimalVotes(), -20);
    double v = 0;
    // With 20 votes for the comma, a text with a point no longer switches the separator back and
    // is refused.
    EXPECT_FALSE(Loader.TryParseNumber("1.5", v));
}

TEST_F(LoaderReading, DatesInTheOrdersAndSeparatorsOfTheFallback)
{
    struct Case
    {
        const char *Text;
        TDateTime Expected; // 0: not a date
    };
    // The slash text takes 01 as the day, while "01.03.0021" is read year first: year 01 is 2001,
    // month 3, day 21. 31 February has the shape of a date but is no day of the calendar.
    const Case cases[] = {
        {"15/05/2024", EncodeDate(2024, 5, 15)},
        {"15.05.2024", EncodeDate(2024, 5, 15)},
        {"2021-03-01", EncodeDate(2021, 3, 1)},
        {"2021.03.01", EncodeDate(2021, 3, 1)},
        {"15-05-2024", EncodeDate(2024, 5, 15)},
        {"15.05.2024 10:30", EncodeDateTime(2024, 5, 15, 10, 30, 0)},
        // A year read as 21 is 2021; year-month-day is tried before day-month-year.
        {"01/03/0021", EncodeDate(2021, 3, 1)},
        {"01.03.0021", EncodeDate(2001, 3, 21)},
        {"", 0},
        {"  ", 0},
        {"Ann", 0},
        {"31.02.2024", 0},
    };
    for (const Case &c : cases) {
        // Starts at -1 so that the check below also proves that a failed read sets the result to
        // 0.
        TDateTime d = -1;
        EXPECT_EQ(Loader.TryParseDate(QString::fromLatin1(c.Text), d), c.Expected != 0) << c.Text;
        EXPECT_EQ(d, c.Expected) << c.Text;
    }
    // The fallback changed nothing of the kernel's format.
    EXPECT_EQ(Fin.FormatSet().ShortDateFormat, FormatSettings().ShortDateFormat);
    EXPECT_EQ(Fin.FormatSet().DateSeparator, FormatSettings().DateSeparator);

    TDateTime d = 0;
    ASSERT_TRUE(Loader.TryParseDate("2024-05-15T10:30:00Z", d));
    // The Z marks UTC, and the loader returns local time. The expected value is converted the same
    // way, so the test holds in any time zone.
    EXPECT_EQ(d, FromQDateTime(QDateTime(QDate(2024, 5, 15), QTime(10, 30), Qt::UTC).toLocalTime()));
}

// One column and what loading should make of it. Amount and Date say whether the column is offered
// among the possible sum and time columns.
struct TypingCase
{
    const char *Name;
    QStringList Cells; // header, then data rows
    TParameterType Type;
    bool Amount;
    bool Date;
};

// LoaderReading is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LoaderTyping : public LoaderReading, public ::testing::WithParamInterface<TypingCase>
{};

TEST_P(LoaderTyping, TheFirstCellsTypeAColumn)
{
    const TypingCase &c = GetParam();
    TGridArray data;
    for (const QString &cell : c.Cells)
        data.append(TGridRow{cell});
    Fin.EditInitialData() = data;
    Fin.SetRows(int(data.size()));
    auto p = std::make_unique<TParameter>(&Fin);
    p->SetName(c.Cells[0]);
    p->SetIndexInDataSet(0);
    // AddParameterInitial takes over the ownership, so this plain pointer is kept to look at the
    // column after the load.
    TParameter *raw = p.get();
    Fin.AddParameterInitial(std::move(p));
    LoadFromArray(Fin, true);
    EXPECT_EQ(raw->ParameterType(), c.Type);
    const auto has = [](const TParameterList &AList, TParameter *AP) {
        return std::find(AList.begin(), AList.end(), AP) != AList.end();
    };
    EXPECT_EQ(has(Fin.ParametersSumPossible(), raw), c.Amount);
    EXPECT_EQ(has(Fin.ParametersTimePossible(), raw), c.Date);
}

// The first cell makes a number column, even with "x" after it. Dates need a second row that is a
// date or an empty-cell marker; a single date row stays text. An empty first cell gives text as
// well, and so does the phone column, although its cells are digits.
INSTANTIATE_TEST_SUITE_P(
    Columns, LoaderTyping,
    ::testing::Values(
        TypingCase{"Number", {"Qty", "12", "x"}, TParameterType::ptNumerical, true, false},
        TypingCase{"CommaNumber", {"Qty", "3,5", "1"}, TParameterType::ptNumerical, true, false},
        TypingCase{"EmptyFirstCell", {"Qty", "", "1"}, TParameterType::ptString, false, false},
        TypingCase{"Dates", {"Day", "15.05.2024", "16.05.2024"}, TParameterType::ptDate, false, true},
        TypingCase{"DateThenMarker", {"Day", "15.05.2024", EmptyCellMarker}, TParameterType::ptDate, false, true},
        TypingCase{"OneDateRow", {"Day", "15.05.2024"}, TParameterType::ptString, false, false},
        TypingCase{"DateThenText", {"Day", "15.05.2024", "soon"}, TParameterType::ptString, false, false},
        TypingCase{"Text", {"Name", "Ann", "Bob"}, TParameterType::ptString, false, false},
        TypingCase{"Phone", {"Phone number", "12345", "67890"}, TParameterType::ptString, false, false},
        TypingCase{"DurationTitle", {"Duration", "3600", "60"}, TParameterType::ptNumerical, true, false}),
    [](const ::testing::TestParamInfo<TypingCase> &AInfo) { return std::string(AInfo.param.Name); });

// Line breaks in cells become blanks, in every row that has one; a text with a break that
// no row holds any more changes no cell.
TEST_F(LoaderReading, LineBreaksInCellsBecomeBlanks)
{
    TGridArray data{TGridRow{"Name", "Note", "Qty"}, TGridRow{"a", "one\ntwo", "1"}, TGridRow{"b", "plain", "2"},
                    TGridRow{"c", "x\r\ny", "3"},    TGridRow{"d\re", "plain", "4"}, TGridRow{"f", "one\ntwo", "5"}};
    // Writing "2\n" and then "2" again creates a text with a break that no cell refers to at load
    // time. Row b must come out unchanged.
    data.SetCell(2, 2, QStringLiteral("2\n"));
    data.SetCell(2, 2, QStringLiteral("2"));
    Fin.EditInitialData() = data;
    LoadFromArray(Fin, true);
    QStringList rows;
    for (qsizetype r = 0; r < Fin.InitialData().size(); ++r)
        rows << Fin.InitialData()[r].toList().join('|');
    EXPECT_EQ(rows,
              (QStringList{"Name|Note|Qty", "a|one two|1", "b|plain|2", "c|x  y|3", "d e|plain|4", "f|one two|5"}));
    Fin.Clear(true);
}

// A row shorter than the header has empty cells past its end: the table loads as the
// one with those cells written out (which the loader reads another way).
TEST_F(LoaderReading, AShortRowLoadsAsItsEmptyCellsWrittenOut)
{
    // Boils a load down to texts that can be compared: each City cluster as name and row count,
    // followed by the Qty values in row order.
    const auto loaded = [](const TGridArray &AData) {
        TFinance fin;
        fin.EditInitialData() = AData;
        LoadFromArray(fin, true);
        QStringList shown;
        for (TCluster *c : fin.FindParameterFromInitial("City")->ClustersInitial())
            shown << c->Name() + ':' + QString::number(c->Timons().size());
        for (double v : fin.FindParameterFromInitial("Qty")->Values())
            shown << QString::number(v);
        fin.Clear(true);
        return shown;
    };
    const TGridRow header{"Name", "City", "Qty"};
    const QStringList shortRow = loaded(TGridArray{header, {"a", "x", "1"}, {"b"}, {"c", "x", "3"}, {"d", "y", "4"}});
    EXPECT_EQ(shortRow, loaded(TGridArray{header, {"a", "x", "1"}, {"b", "", ""}, {"c", "x", "3"}, {"d", "y", "4"}}));
    // The last four entries are the Qty values. The short row keeps its place with 0, so 3 and 4
    // stay with rows c and d.
    EXPECT_EQ(shortRow.mid(shortRow.size() - 4), (QStringList{"1", "0", "3", "4"}));
    EXPECT_TRUE(shortRow.contains("x:2")) << shortRow.join(' ').toStdString();
}

TEST_F(LoaderReading, AMonthColumnReadsTheFirstOfEachMonth)
{
    // A document that types its first column as dates.
    class TTypedDocument : public TDocument
    {
    public:
        QString GetFileTypes() const override { return {}; }
        QString GetFilterString() const override { return {}; }
        bool Reload() override { return true; }
    } doc;
    // Types are given by column position: the first is Month, the second Qty.
    doc.DataObj().ColumnTypes.Add(TFieldType::ftDate);
    doc.DataObj().ColumnTypes.Add(TFieldType::ftInteger);
    // The kernel gets the address of a local object, so doc must stay alive through the load
    // below.
    Fin.SetDocument(&doc);
    Fin.EditInitialData() = TGridArray{TGridRow{"Month", "Qty"}, TGridRow{"03.2021", "1"}, TGridRow{"04.2021", "2"}};
    LoadFromArray(Fin, true);
    TParameter *month = Fin.FindParameterFromInitial("Month");
    // "03.2021" also has the form of a decimal number. Typed as a date by the document, the column
    // becomes the kernel's time column.
    ASSERT_EQ(Fin.ParameterTime(), month);
    ASSERT_EQ(month->DateTimes().size(), 2u);
    EXPECT_EQ(month->DateTimes()[0], EncodeDate(2021, 3, 1));
    // The time of the row itself is set from the column, with the missing day taken as the 1st.
    EXPECT_EQ(Fin.Timons()[1]->Time, EncodeDate(2021, 4, 1));
    Fin.Clear(true);
}

} // namespace
