// The IF conditions of a user ratio as a grid and back, the "IF" dialog and the
// "Edit as text" dialog.

#include "ModalDriver.h"
#include "TestFiles.h"

#include "Controls/dmMainUnit.h"
#include "FakeUserInterface.h"
#include "Forms/fmEditAsText.h"
#include "Forms/fmIF.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// The columns a user fills in. The upper bound, cTo, is left out because it follows from the row
// above and reading does not need it.
struct TRow
{
    const char *From;
    const char *Value;
    const char *Color;
};

// Fills rows from 0 in the order given, without sorting, so a test can enter thresholds as
// untidily as a user might. The rows after them stay blank.
TIfGrid GridOf(std::initializer_list<TRow> ARows)
{
    TIfGrid grid;
    int row = 0;
    for (const TRow &r : ARows) {
        grid.SetCell(row, cFrom, QLatin1String(r.From));
        grid.SetCell(row, cValue, QLatin1String(r.Value));
        grid.SetCell(row, cColor, QLatin1String(r.Color));
        ++row;
    }
    return grid;
}

// Copies the conditions into plain values, so that a whole list can be compared with ==, order
// included.
std::vector<TIfEntry> EntriesOf(const TQRDCaseIF &ACases)
{
    std::vector<TIfEntry> entries;
    for (const TQRDif_ *c : ACases)
        entries.push_back({c->ifValue, c->thenValue, c->Evaluation});
    return entries;
}

// Replaces whatever the list held and keeps the order given; the caller has to put the largest
// threshold first.
void Fill(TQRDCaseIF &ACases, const std::vector<TIfEntry> &AEntries)
{
    ACases.Clear();
    for (const TIfEntry &e : AEntries) {
        TQRDif_ *item = ACases.Add();
        item->ifValue = e.ifValue;
        item->thenValue = e.thenValue;
        item->Evaluation = e.Evaluation;
    }
}

class CaseIFTest : public ::testing::Test
{
protected:
    void SetUp() override { GlobalStrings = TGlobalStrings::EnglishDefaults(); }
    // FormatSettings returns a reference to shared settings, and one test changes the decimal
    // separator, so the saved copy is put back after each test.
    void TearDown() override { FormatSettings() = FSavedFormat; }

    FakeUserInterface Ui;
    // Copied while the fixture is built, before a test body can change anything.
    TFormatSettings FSavedFormat = FormatSettings();
};

using E = TEvaluation;

TEST_F(CaseIFTest, ARatioWithoutConditionsStartsFromAHundredGoodAboveBadBelow)
{
    TQRDRatio ratio;
    TIfGrid grid;
    // An empty list is shown as two suggested rows, not as a blank grid.
    CaseIFToGrid(*ratio.CaseIF(), grid);
    ASSERT_EQ(grid.RowCount(), 12);
    EXPECT_EQ(grid.Cell(0, cFrom), "100");
    // The upper bound of a row is the From of the row above it; the first row has none.
    EXPECT_EQ(grid.Cell(1, cTo), "100");
    // The colour column holds the evaluation's ordinal as text: 6 is Good and 2 is Bad.
    EXPECT_EQ(grid.Cell(0, cColor), "6");
    EXPECT_EQ(grid.Cell(1, cColor), "2");
    // An empty From right under the thresholds stands for all values below them.
    EXPECT_EQ(grid.Cell(1, cFrom), "");
    QString error;
    ASSERT_TRUE(GridToCaseIF(grid, *ratio.CaseIF(), error));
    // Reading the suggestion back stores it: the ratio that had no conditions now has two.
    EXPECT_EQ(EntriesOf(*ratio.CaseIF()), (std::vector<TIfEntry>{{100, NoValue, E::Good}, {NoValue, NoValue, E::Bad}}));
}

TEST_F(CaseIFTest, RowsAreStoredLargestThresholdFirstWithTheValuesBelowAllLast)
{
    struct Case
    {
        const char *Title;
        TIfGrid Grid;
        // Thresholds are sorted from large to small, and the entry without one comes last. It
        // takes the row right under the last threshold; where that row is blank, as after 0.2 and
        // 0.5, its evaluation is None.
        std::vector<TIfEntry> Stored;
    } cases[] = {
        {"0.2 and 0.5",
         GridOf({{"0.2", "", "1"}, {"0.5", "", "7"}}),
         {{0.5, NoValue, E::Excellent}, {0.2, NoValue, E::Awful}, {NoValue, NoValue, E::None}}},
        {"10, 50 and 30: the values below all from the row under them",
         GridOf({{"10", "1", "3"}, {"50", "5", "6"}, {"30", "3", "4"}, {"", "-1", "2"}}),
         {{50, 5, E::Good}, {30, 3, E::Usual}, {10, 1, E::WorseUsual}, {NoValue, -1, E::Bad}}},
        {"an evaluation without a threshold counts only right under the thresholds",
         GridOf({{"", "7", "5"}, {"20", "", ""}, {"", "", "1"}, {"", "9", "7"}}),
         {{20, NoValue, E::None}, {NoValue, NoValue, E::Awful}}},
        {"an empty grid", TIfGrid(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TQRDCaseIF list;
        // An old condition that must be gone afterwards, even when the grid is empty and nothing
        // replaces it.
        Fill(list, {{1, 1, E::Good}});
        QString error;
        ASSERT_TRUE(GridToCaseIF(c.Grid, list, error)) << error.toStdString();
        EXPECT_EQ(EntriesOf(list), c.Stored);
    }
    // A threshold in the last row leaves no row for the values below all.
    TIfGrid last;
    // Row 11 is the last of the twelve, so no row is left under it and no closing entry is added.
    last.SetCell(11, cFrom, "5");
    last.SetCell(11, cColor, "6");
    EXPECT_EQ(ReadIfGrid(last).Entries, (std::vector<TIfEntry>{{5, NoValue, E::Good}}));
}

TEST_F(CaseIFTest, ThirteenConditionsGetTheirRowsAndComeBackTheSame)
{
    std::vector<TIfEntry> entries;
    // Thresholds run from 18 down to 1.5 and the evaluations go round all eight ordinals. These
    // numbers are exact in binary, so comparing with == after the trip through text is sound.
    for (int i = 12; i >= 1; --i)
        entries.push_back({double(i) * 1.5, double(i), static_cast<TEvaluation>(i % 8)});
    entries.push_back({NoValue, 0.25, E::Awful});
    TQRDCaseIF list;
    Fill(list, entries);
    TIfGrid grid;
    CaseIFToGrid(list, grid);
    // Thirteen conditions do not fit the usual twelve rows; the grid grows to one row more than
    // there are conditions.
    EXPECT_EQ(grid.RowCount(), 14);
    EXPECT_EQ(grid.Cell(0, cTo), "");
    // 12 * 1.5 = 18, the threshold of row 0, is the upper bound of row 1; in the same way row 12
    // ends at the 1.5 of row 11.
    EXPECT_EQ(grid.Cell(1, cTo), "18");
    EXPECT_EQ(grid.Cell(12, cTo), "1.5");
    EXPECT_EQ(grid.Cell(12, cFrom), "");
    EXPECT_EQ(grid.Cell(12, cValue), "0.25");
    QString error;
    ASSERT_TRUE(GridToCaseIF(grid, list, error));
    EXPECT_EQ(EntriesOf(list), entries);
}

TEST_F(CaseIFTest, ACellThatIsNoNumberOrNoEvaluationIsNamedAndTheConditionsStay)
{
    // Already in the list before the reading. A refused grid must leave it untouched, so nothing
    // may be stored until all cells have been read.
    const std::vector<TIfEntry> kept{{7, 1, E::Good}, {NoValue, 0, E::Bad}};
    struct Case
    {
        const char *Title;
        TIfGrid Grid;
        // Parts the message must contain: the row counted from 1, the column caption and the
        // refused text in quotes. Two bad cells are both named, on separate lines.
        QStringList Named;
    } cases[] = {
        {"a From that is no number",
         GridOf({{"10", "", "6"}, {"abc", "", "2"}}),
         {"Row 2", "From (included)", "'abc'"}},
        {"an evaluation of 9", GridOf({{"10", "", "9"}}), {"Row 1", "Color / Evaluation", "'9'"}},
        {"a Value that is no number, under the thresholds",
         GridOf({{"10", "", "6"}, {"", "x1", ""}}),
         {"Row 2", "Value", "'x1'"}},
        {"both in one message", GridOf({{"abc", "", "6"}, {"3", "", "9"}}), {"'abc'", "'9'", "\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TQRDCaseIF list;
        Fill(list, kept);
        QString error;
        EXPECT_FALSE(GridToCaseIF(c.Grid, list, error));
        for (const QString &part : c.Named)
            EXPECT_TRUE(error.contains(part)) << error.toStdString();
        EXPECT_EQ(EntriesOf(list), kept);
    }
}

TEST_F(CaseIFTest, NumbersFollowTheApplicationsFormat)
{
    // Changes the shared settings for this test; TearDown restores them.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    TQRDCaseIF list;
    Fill(list, {{0.5, 2.25, E::Good}, {NoValue, NoValue, E::Bad}});
    TIfGrid grid;
    CaseIFToGrid(list, grid);
    EXPECT_EQ(grid.Cell(0, cFrom), "0,5");
    EXPECT_EQ(grid.Cell(0, cValue), "2,25");
    // The row stood for all values below and now gets a threshold. Its Bad goes with 0.1, and the
    // values below all fall back to None.
    grid.SetCell(1, cFrom, "0,1");
    QString error;
    ASSERT_TRUE(GridToCaseIF(grid, list, error)) << error.toStdString();
    EXPECT_EQ(EntriesOf(list),
              (std::vector<TIfEntry>{{0.5, 2.25, E::Good}, {0.1, NoValue, E::Bad}, {NoValue, NoValue, E::None}}));
}

TEST_F(CaseIFTest, AnEvaluationCellShowsItsNameOnItsColour)
{
    struct Case
    {
        const char *Text;
        // False for an empty cell; its colour and text are then not compared.
        bool Filled;
        TAlphaColor Color;
        QString Shown;
    } cases[] = {
        {"", false, 0xFFFFFFFF, ""},
        {"0", true, 0xFFFFFFFF, EvaluationText(E::None)},
        {"1", true, 0xFFFF8C80, EvaluationText(E::Awful)},
        {"6", true, 0xFFDAF1F0, EvaluationText(E::Good)},
        {"7", true, 0xFFB5E3E2, EvaluationText(E::Excellent)},
        {"9", true, 0xFFFFFFFF, "9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        // "9" is a number but no evaluation, so the cell shows the text itself on white instead of
        // failing.
        const TIfColorCell cell = IfColorCell(QLatin1String(c.Text));
        EXPECT_EQ(cell.Filled, c.Filled);
        if (c.Filled) {
            EXPECT_EQ(cell.Color, c.Color);
            EXPECT_EQ(cell.Text, c.Shown);
            EXPECT_EQ(cell.TextColor, 0xFF000000);
        }
    }
}

class IFDialogTest : public CaseIFTest
{
protected:
    void SetUp() override
    {
        // The texts must be set before the data module and the dialogs are created. In TearDown
        // the module goes first, when the dialog of the test has already been destroyed.
        CaseIFTest::SetUp();
        DataModuleObject = std::make_unique<TdmMain>();
    }
    void TearDown() override
    {
        DataModuleObject.reset();
        CaseIFTest::TearDown();
    }
    std::unique_ptr<TdmMain> DataModuleObject;
};

TEST_F(IFDialogTest, TheEvaluationComboStandsForTheCellAndWritesItsOrdinal)
{
    TfrmIF dialog;
    TQRDRatio ratio;
    dialog.CaseIFToGrid(ratio);
    dialog.show();
    // Visibility and positions mean something only for a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *grid = dialog.GridControl();
    QComboBox *combo = dialog.EvaluationCombo();
    EXPECT_EQ(grid->rowCount(), 12);
    EXPECT_EQ(grid->item(0, cFrom)->text(), "100");
    EXPECT_FALSE(combo->isVisible());
    // Moving to a colour cell puts the combo box over it in place of typing.
    grid->setCurrentCell(3, cColor);
    EXPECT_TRUE(combo->isVisible());
    EXPECT_EQ(dialog.ComboRow(), 3);
    // The current cell moves off the colour column, so the row to be written is the one kept in
    // ComboRow.
    EXPECT_NE(grid->currentColumn(), cColor);
    ASSERT_EQ(combo->count(), 8);
    // An item's index equals the ordinal of its evaluation, which is why the choice can be written
    // to the cell as it is.
    EXPECT_EQ(combo->itemText(6), EvaluationText(E::Good));
    EXPECT_EQ(combo->itemData(1, Qt::ForegroundRole).value<QColor>().rgba(), TfrmIF::EvaluationItemColor);
    EXPECT_GE(combo->width(), TfrmIF::ComboMinWidth);
    EXPECT_EQ(combo->geometry().top(), grid->visualRect(grid->model()->index(3, cColor)).top());
    combo->hidePopup();
    // Emitted by hand as if the user had picked item 7; the ordinal lands in row 3 and the combo
    // disappears.
    Q_EMIT combo->activated(7);
    EXPECT_EQ(grid->item(3, cColor)->text(), "7");
    EXPECT_FALSE(combo->isVisible());
    // Another cell only hides it.
    grid->setCurrentCell(5, cColor);
    EXPECT_TRUE(combo->isVisible());
    grid->setCurrentCell(2, cValue);
    EXPECT_FALSE(combo->isVisible());
    // "Clear" and "OK" leave the ratio without conditions.
    Child<QPushButton>(&dialog, "cClear")->click();
    EXPECT_EQ(grid->rowCount(), 12);
    EXPECT_EQ(grid->item(0, cFrom)->text(), "");
    dialog.GridToCaseIF(ratio);
    EXPECT_TRUE(ratio.CaseIF()->IsEmpty());
}

TEST_F(IFDialogTest, OkStaysOpenWhileACellCannotBeReadAndCancelReturnsFalse)
{
    TfrmIF dialog;
    TQRDRatio ratio;
    dialog.CaseIFToGrid(ratio);
    // Has to be set up before Execute, which blocks until the dialog closes; the function runs
    // while the dialog is open.
    WhenModal([&](QWidget *AModal) {
        ASSERT_EQ(AModal, &dialog);
        EXPECT_FALSE(dialog.EvaluationCombo()->isVisible());
        dialog.GridControl()->item(0, cFrom)->setText("abc");
        Child<QPushButton>(&dialog, "btOK")->click();
        // The refused cell keeps the dialog open after OK, and the message goes to the fake user
        // interface, where the test can read it.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(Ui.Last("message").Text.contains("'abc'"));
        dialog.GridControl()->item(0, cFrom)->setText("80");
        Child<QPushButton>(&dialog, "btOK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    // Execute stores nothing; the conditions reach the ratio with this call. Row 1 still holds its
    // suggested Bad.
    dialog.GridToCaseIF(ratio);
    EXPECT_EQ(EntriesOf(*ratio.CaseIF()), (std::vector<TIfEntry>{{80, NoValue, E::Good}, {NoValue, NoValue, E::Bad}}));
    WhenModal([](QWidget *AModal) { Child<QPushButton>(AModal, "btCancel")->click(); });
    EXPECT_FALSE(dialog.Execute());
    // The grid of a refused cell raises its message to the caller.
    dialog.GridControl()->item(0, cFrom)->setText("abc");
    // Unlike the free function, which returns false and a text, the dialog's method throws. The
    // two conditions stored earlier remain.
    EXPECT_THROW(dialog.GridToCaseIF(ratio), EUserReview);
    EXPECT_EQ(ratio.CaseIF()->Count(), 2);
}

TEST_F(IFDialogTest, TheGridIsGrabbedWithTwelveRowsOnTheirColours)
{
    TfrmIF dialog;
    TQRDRatio ratio;
    std::vector<TIfEntry> entries;
    // Thresholds fall from 110 to 10 and values from 11 to 1. The ordinals run from 7 down to 0
    // and then start again at 7, so every colour appears.
    for (int i = 0; i < 11; ++i)
        entries.push_back({double(110 - 10 * i), double(11 - i), static_cast<TEvaluation>(7 - i % 8)});
    entries.push_back({NoValue, 0, E::Awful});
    Fill(*ratio.CaseIF(), entries);
    dialog.CaseIFToGrid(ratio);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTableWidget *grid = dialog.GridControl();
    ASSERT_EQ(grid->rowCount(), 12);
    const QImage image = dialog.grab().toImage();
    // Kept as a picture to look at; the checks below use the image in memory.
    image.save(TestImagePath("if-dialog.png"));
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        const QRect cell = grid->visualRect(grid->model()->index(row, cColor));
        if (cell.isEmpty())
            continue;
        // A point near the upper right corner of the cell shows the background. It is converted
        // from the viewport to the dialog, because the image covers the whole dialog.
        const QPoint at = grid->viewport()->mapTo(&dialog, QPoint(cell.right() - 4, cell.top() + 3));
        EXPECT_EQ(image.pixelColor(at).rgba(), EvaluationColor(entries[std::size_t(row)].Evaluation));
    }
}

TEST_F(IFDialogTest, EditAsTextGivesTheLinesBackUnchanged)
{
    TfrmEditAsText dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit as text");
    EXPECT_EQ(dialog.size(), QSize(TfrmEditAsText::FormWidth, TfrmEditAsText::FormHeight));
    // Repeated names, an empty line and outer spaces must all survive, so the dialog may not trim,
    // sort or merge lines.
    const QStringList lines{"Bob", "Ann", "", "Bob", " Dora "};
    dialog.SetLines(lines);
    WhenModal([&](QWidget *AModal) {
        // The text has the focus as soon as the dialog opens, so typing can start without a click.
        EXPECT_EQ(dialog.focusWidget(), dialog.Text());
        Child<QPushButton>(AModal, "btOK")->click();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Lines(), lines);
    WhenModal([](QWidget *AModal) { Child<QPushButton>(AModal, "btCancel")->click(); });
    EXPECT_FALSE(dialog.Execute());
    // No lines must come back as no lines, although splitting an empty text would normally give
    // one empty line.
    dialog.SetLines({});
    EXPECT_TRUE(dialog.Lines().isEmpty());
}

} // namespace
