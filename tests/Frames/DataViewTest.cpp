// The Data view: the lazy model over the kernel's filtered rows, header sorts, the
// columns the project file places, the cell callout and the pages a row opens; and
// the grid in the frame offscreen.

#include "FrameFixture.h"

#include "Controls/zkCalloutPanel.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/zkDataView.h"
#include "Frames/frmHintText.h"
#include "Online/zkDataSourceOnline.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A web source whose rows are records of a CRM portal.
class FakeCrmDocument final : public TOnlineDocumentBase
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.crm"); }
    QString GetFilterString() const override { return QStringLiteral("Crm(*.crm)|*.crm"); }
    // Nothing is fetched: the rows are those a test hands over with SetData.
    bool Reload() override { return true; }
    bool GetIsFile() const override { return false; }
    // The host of the record links; the path comes from the kernel's URL and the number from the
    // row.
    QString PortalDomainGet() const override { return QStringLiteral("portal.example.com"); }
};

// The helpers take a column by its plain title, which stays the same while the header shows a sort
// marker. Column 0 holds the row numbers, so searches start at 1. Column numbers are the model's
// own and don't change when the user moves a column; only Headers() follows the order on the
// screen.
class DataViewTest : public FrameFixture
{
protected:
    // Texts in both cases, numbers and times whose texts sort otherwise than their values.
    std::unique_ptr<TProject> MixedProject()
    {
        TGridArray data;
        data.append({"Date", "Name", "Amount"});
        // As text "10:00" comes before "9:30" and "100" before "9", so a sort by text would give
        // another order than one by value.
        data.append({"2024-05-14 10:00", "bob", "100"});
        data.append({"2024-05-14 9:30", "Ann", "9"});
        data.append({"2024-05-13", "ann", "20"});
        data.append({"2024-05-15", "Bob", "250"});
        data.append({"2024-05-12", "Cid", "75"});
        return MakeProjectOf(data);
    }

    std::unique_ptr<TFrameAnalyze> DataFrame(std::unique_ptr<TProject> AProject)
    {
        auto frame = MakeFrame(std::move(AProject));
        frame->SetActiveViewTab(QStringLiteral("tbData"));
        return frame;
    }

    // Gives the model's column, or -1 if no column has this title.
    static int GridColumn(TFrameAnalyze &AFrame, const QString &ATitle)
    {
        for (int c = 1; c < AFrame.DataModel()->columnCount(); ++c)
            if (AFrame.DataModel()->Title(c) == ATitle)
                return c;
        return -1;
    }
    static QStringList Texts(TFrameAnalyze &AFrame, const QString &ATitle)
    {
        // Reads the model from top to bottom, so the list shows the current sort order, beyond the
        // rows that fit on the screen.
        QStringList texts;
        const int column = GridColumn(AFrame, ATitle);
        TDataModel &model = *AFrame.DataModel();
        for (int r = 0; r < model.rowCount(); ++r)
            texts << model.data(model.index(r, column), Qt::DisplayRole).toString();
        return texts;
    }
    // Unlike Title(), this is the shown text, including the sort marker.
    static QString Header(TFrameAnalyze &AFrame, const QString &ATitle)
    {
        return AFrame.DataModel()->headerData(GridColumn(AFrame, ATitle), Qt::Horizontal, Qt::DisplayRole).toString();
    }
    static QStringList Headers(TFrameAnalyze &AFrame)
    {
        QStringList headers;
        QHeaderView *header = AFrame.DataGrid()->horizontalHeader();
        // v is a position on the screen and logicalIndex turns it into the model's column.
        // Position 0 is left out, as it belongs to the row numbers.
        for (int v = 1; v < header->count(); ++v)
            headers << AFrame.DataModel()->Title(header->logicalIndex(v));
        return headers;
    }
};

// ---- The model ----

TEST_F(DataViewTest, RowsAreTheKernelsFilteredRowsReadWhenAskedFor)
{
    auto frame = DataFrame(MakeProject());
    TFinance &fin = *frame->Fin();
    TDataModel &model = *frame->DataModel();
    ASSERT_EQ(model.rowCount(), int(fin.InitialDataFiltered().size()));
    // With a single row, turning the list round further down would change nothing.
    ASSERT_GT(model.rowCount(), 2);
    // Row numbers, then the source's own columns (the rating column last).
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "1");
    EXPECT_EQ(Headers(*frame), (QStringList{"Date", "Manager", "Region", "Amount", GlobalStrings.TalvexRating}));
    const int manager = GridColumn(*frame, "Manager");
    // The filtered list holds row numbers of InitialData. Manager is column 1 there, while the
    // grid's column is looked up by title because the row numbers take up its column 0.
    for (int r = 0; r < model.rowCount(); ++r)
        EXPECT_EQ(model.data(model.index(r, manager), Qt::DisplayRole).toString(),
                  fin.InitialData().Cell(fin.InitialDataFiltered()[std::size_t(r)], 1));
    // The kernel's list is the grid's order: nothing was copied.
    std::reverse(fin.InitialDataFiltered().begin(), fin.InitialDataFiltered().end());
    // The list was turned round without telling the model, and the new first row shows at once
    // because each cell is read when asked for.
    EXPECT_EQ(model.data(model.index(0, manager), Qt::DisplayRole).toString(),
              fin.InitialData().Cell(fin.InitialDataFiltered().front(), 1));
    // One row past the end gives an empty value instead of reading beyond the list.
    EXPECT_EQ(model.data(model.index(model.rowCount(), manager), Qt::DisplayRole), QVariant());
    EXPECT_EQ(frame->DataGrid()->columnWidth(manager), 175);
    EXPECT_EQ(frame->DataGrid()->columnWidth(0), RowNumberColumnWidth(model.rowCount()));
    // The width grows with the digits of the row count: one digit gives 15, seven give 75.
    EXPECT_EQ(RowNumberColumnWidth(9), 15);
    EXPECT_EQ(RowNumberColumnWidth(1000000), 75);
}

TEST_F(DataViewTest, HeaderClicksSortAscendingThenDescendingAndAnotherHeaderTakesOver)
{
    auto frame = DataFrame(MixedProject());
    const struct
    {
        const char *Column;
        const char *Header;
        const char *Other;
        const char *OtherHeader;
        // The names from top to bottom after the click. The clicks build on each other: the second
        // turns the first round, and the later ones take the marker away from the column sorted
        // before.
        QStringList Order;
    } clicks[] = {
        // Texts by their ordinal order: upper case first.
        {"Name", "▲ Name", nullptr, nullptr, {"Ann", "Bob", "Cid", "ann", "bob"}},
        {"Name", "▼ Name", nullptr, nullptr, {"bob", "ann", "Cid", "Bob", "Ann"}},
        // Numbers by value; the first header shows its plain title again.
        {"Amount", "▲ Amount", "Name", "Name", {"Ann", "ann", "Cid", "bob", "Bob"}},
        // Dates and times by value.
        {"Date", "▲ Date", "Amount", "Amount", {"Cid", "ann", "Ann", "bob", "Bob"}},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.Header);
        // The column is sorted just as by a click on its header, without needing a shown window.
        frame->grdDataHeaderClick(GridColumn(*frame, c.Column));
        EXPECT_EQ(Header(*frame, c.Column), c.Header);
        if (c.Other)
            EXPECT_EQ(Header(*frame, c.Other), c.OtherHeader);
        EXPECT_EQ(Texts(*frame, "Name"), c.Order);
    }
    const TQRDDataColumns &stored = *frame->Project()->QrdFile()->DataColumns();
    // The project stores the sorted column by its position on the screen, not by the model's
    // number, so the two must be converted into each other.
    EXPECT_EQ(stored.SortInd, frame->DataGrid()->horizontalHeader()->visualIndex(GridColumn(*frame, "Date")));
    EXPECT_FALSE(stored.IsReverse);
    // The row numbers are never sorted.
    frame->grdDataHeaderClick(0);
    EXPECT_EQ(Texts(*frame, "Name").first(), "Cid");
}

TEST_F(DataViewTest, TheStoredSortComesBackWithItsDirectionWhenTheRowsAreFilledAgain)
{
    auto frame = DataFrame(MixedProject());
    const int name = GridColumn(*frame, "Name");
    // Two clicks, because a descending sort shows more: a refill that merely repeated the click
    // would turn it back to ascending.
    frame->grdDataHeaderClick(name);
    frame->grdDataHeaderClick(name);
    ASSERT_EQ(Header(*frame, "Name"), "▼ Name");
    // Leaving the tab and coming back fills the rows again, and the stored column and direction
    // must be applied to them.
    frame->SetActiveViewTab(QStringLiteral("tbFullPivot"));
    frame->SetActiveViewTab(QStringLiteral("tbData"));
    EXPECT_EQ(Header(*frame, "Name"), "▼ Name");
    EXPECT_EQ(Texts(*frame, "Name"), (QStringList{"bob", "ann", "Cid", "Bob", "Ann"}));
}

TEST_F(DataViewTest, SortingOnThreadsGivesTheOneThreadOrder)
{
    // Enough rows for the sort to run in pieces on the pool.
    TGridArray data;
    data.append({"Date", "Key", "Amount"});
    // Only 997 keys and at most 1009 amounts for 100000 rows, so about a hundred rows share each
    // value. The order of equal rows is what sorting in pieces could easily get wrong.
    for (int i = 0; i < 100000; ++i)
        data.append({QStringLiteral("2024-05-%1").arg(1 + i % 14, 2, 10, QLatin1Char('0')),
                     QStringLiteral("k%1").arg(i % 997), QString::number((i * 7919) % 1009)});
    auto project = MakeProjectOf(data);
    TFinance &fin = *project->Fin();
    // Column 1 is sorted as text, column 2 by its numbers.
    for (const int source : {1, 2}) {
        for (const bool reverse : {false, true}) {
            fin.RecalculatePeriods(false);
            // Copied before SortDataRows changes the list, so both sorts start from the same
            // order, which also decides how equal rows stand.
            std::vector<int> expected = fin.InitialDataFiltered();
            const TGridArray &cells = fin.InitialData();
            const TParameter *amount = fin.FindParameterFromInitial("Amount");
            const auto key = [&](int ARow) {
                // Row 0 of the cells is the heading, so data row r has its parameter value at r -
                // 1.
                return source == 1 ? QVariant(cells.Cell(ARow, 1)) : QVariant(amount->Values()[std::size_t(ARow - 1)]);
            };
            // For the descending order the two sides are swapped instead of turning the sorted
            // list round. Equal rows thus keep their original order in both directions; a reversed
            // list would have turned them round too.
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                const QVariant x = key(reverse ? b : a), y = key(reverse ? a : b);
                return source == 1 ? x.toString() < y.toString() : x.toDouble() < y.toDouble();
            });
            SortDataRows(fin, source, reverse);
            EXPECT_TRUE(fin.InitialDataFiltered() == expected) << source << reverse;
        }
    }
}

TEST_F(DataViewTest, StoredColumnsArePlacedByTheirIndexAndTakeSetWidthsOnly)
{
    const std::vector<TDataColumn> columns{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 3}};
    // Handed over to be changed: placing the columns also tidies up this list.
    TQRDDataColumns stored;
    const struct
    {
        const char *Name;
        // The position on the screen, where 0 is the row numbers' place and here means that none
        // is stored. B's Hide flag is therefore not followed.
        int Index;
        bool Hide;
        float Width;
    } entries[] = {{"D", 1, false, float(NoValue)},
                   {"B", 0, true, 0},
                   {"C", 4, true, 120},
                   {"", 2, false, 50},
                   {"A", 0, false, -3}};
    for (const auto &e : entries) {
        TQRDDataColumn *entry = stored.Add();
        entry->Name = QString::fromUtf8(e.Name);
        entry->Index = e.Index;
        entry->Hide = e.Hide;
        entry->Width = e.Width;
    }
    // Order lists the model's columns by screen position, while Hidden and Widths go by the
    // model's column. With A to D as columns 1 to 4, moving D to position 1 gives 0, 4, 1, 2, 3,
    // and C, column 3, already stands at 4. A width of 0 means that none is set.
    const TDataColumnPlacement placement = PlaceDataColumns(columns, stored);
    // D to position 1, C to the end; B keeps its place and, without an index, is shown.
    EXPECT_EQ(placement.Order, (std::vector<int>{0, 4, 1, 2, 3}));
    EXPECT_EQ(placement.Hidden, (std::vector<bool>{false, false, false, true, false}));
    // -9876543, 0 and a negative width leave the column alone.
    EXPECT_EQ(placement.Widths, (std::vector<double>{0, 0, 0, 120, 0}));
    // The entry without a name is gone.
    EXPECT_EQ(stored.Count(), 4);
}

TEST_F(DataViewTest, AMovedColumnComesBackInItsPlaceWhenTheProjectIsOpenedAgain)
{
    // The document types are kept in one place for the whole program, so the test starts with a
    // fresh set; without a registered type the csv file couldn't be opened by its name.
    TDataManager::UnInitialize();
    RegisterDocumentTypes();
    QTemporaryDir dir;
    const QString csv = WriteTestFile(
        dir.filePath("sales.csv"), "Date;Manager;Region;Amount\n2024-05-14;Ann;North;100\n2024-05-13;Bob;South;50\n");
    std::unique_ptr<TProject> project;
    ASSERT_TRUE(TProject::CreateFromFileName(csv, project));
    // Set before the update, so that the calculation already uses the fixture's clock.
    project->Fin()->SetClock(&Clock);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    auto frame = DataFrame(std::move(project));
    QHeaderView *header = frame->DataGrid()->horizontalHeader();
    // Cleared first, so that the flag checked below can only come from moving the column.
    frame->SetNeedSave(false);
    // moveSection takes positions on the screen, hence visualIndex for the column's number.
    header->moveSection(header->visualIndex(GridColumn(*frame, "Region")), 1);
    EXPECT_TRUE(frame->NeedSave());
    // The row numbers stay in front.
    header->moveSection(header->visualIndex(GridColumn(*frame, "Amount")), 0);
    EXPECT_EQ(header->logicalIndex(0), 0);
    const QStringList moved = Headers(*frame);
    // If Amount had only slid in behind the row numbers, it would stand first here instead of
    // Region.
    EXPECT_EQ(moved.mid(0, 3), (QStringList{"Region", "Date", "Manager"}));
    const QString qrd = dir.filePath("sales.qrd");
    ASSERT_TRUE(frame->Project()->SaveToFile(qrd));
    // The first frame and its project are gone before the file is read, so the order below can
    // come only from what was saved.
    frame.reset();

    std::unique_ptr<TProject> reopened;
    ASSERT_TRUE(TProject::CreateFromFileName(qrd, reopened));
    reopened->Fin()->SetClock(&Clock);
    ASSERT_EQ(reopened->UpdateFinance(true), TFinStatus::FinOk);
    auto again = DataFrame(std::move(reopened));
    // The whole order is compared, including the columns that were not moved by hand.
    EXPECT_EQ(Headers(*again), moved);
    TDataManager::UnInitialize();
}

TEST_F(DataViewTest, TheColumnsAreBuiltAgainWhenTheSourceBringsOtherOnes)
{
    TDataManager::UnInitialize();
    RegisterDocumentTypes();
    QTemporaryDir dir;
    const QString csv = WriteTestFile(
        dir.filePath("sales.csv"), "Date;Manager;Region;Amount\n2024-05-14;Ann;North;100\n2024-05-13;Bob;South;50\n");
    std::unique_ptr<TProject> project;
    ASSERT_TRUE(TProject::CreateFromFileName(csv, project));
    project->Fin()->SetClock(&Clock);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    auto frame = DataFrame(std::move(project));
    ASSERT_GE(GridColumn(*frame, "Region"), 1);
    // The same path gets new contents: Manager and Region disappear, and Client takes their place.
    WriteTestFile(csv, "Date;Client;Amount\n2024-05-14;Acme;10\n2024-05-13;Bolt;20\n");
    ASSERT_TRUE(frame->Reload(false));
    // Columns kept from the first load would still show Region here, or put the texts of Client
    // under the wrong title.
    EXPECT_EQ(Headers(*frame), (QStringList{"Date", "Client", "Amount", GlobalStrings.TalvexRating}));
    EXPECT_EQ(Texts(*frame, "Client"), (QStringList{"Acme", "Bolt"}));
    frame.reset();
    TDataManager::UnInitialize();
}

// ---- The callout ----

TEST_F(DataViewTest, TheCalloutStandsBesideItsCellAndTellsTheRating)
{
    const QRect grid(0, 0, 1000, 400);
    const struct
    {
        const char *Case;
        QRect Cell;
        // The number of characters sets the height, not the width: up to 200 give 56, and 201
        // already give 400.
        int Length;
        double Width;
        bool Scoring;
        bool Visible;
        // The callout starts at the cell's side and at half its height: 100 + 175 = 275 and 40 +
        // 11 = 51. Near the edge it keeps 5 free, so from 475 there is room for 1000 - 475 - 5 =
        // 520. On the left it ends at the cell, 700 - 300 = 400; a text of 700 beside a cell at
        // 600 would start at -100 and is cut to 600.
        QRect Bounds;
        bool PointerRight;
        int Pointer;
    } cases[] = {
        {"fits its cell", {100, 40, 175, 22}, 10, 170, false, false, {}, false, 11},
        {"right of the cell", {100, 40, 175, 22}, 200, 300, false, true, {275, 51, 300, 56}, false, 11},
        {"a longer text", {100, 40, 175, 22}, 201, 300, false, true, {275, 51, 300, 400}, false, 11},
        {"narrowed at the grid's edge", {300, 40, 175, 22}, 50, 600, false, true, {475, 51, 520, 56}, false, 11},
        {"left of a cell in the right half", {700, 40, 175, 22}, 50, 300, false, true, {400, 51, 300, 56}, true, 11},
        {"cut at the left", {600, 40, 175, 22}, 50, 700, false, true, {0, 51, 600, 56}, true, 11},
        {"the rating, also in a wide cell", {100, 40, 175, 22}, 10, 50, true, true, {275, 51, 220, 105}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        TDataCalloutInput input;
        input.Cell = c.Cell;
        input.Grid = grid;
        input.Text = QString(c.Length, QLatin1Char('x'));
        input.TextWidth = c.Width;
        // The rating opens a callout even if its text fits the cell, with a size of its own and no
        // pointer.
        input.Scoring = c.Scoring;
        input.ScoringLines = 5;
        const TDataCallout callout = PlaceDataCallout(input);
        EXPECT_EQ(callout.Visible, c.Visible);
        // A callout that isn't shown has no bounds worth comparing.
        if (!c.Visible)
            continue;
        EXPECT_EQ(callout.Bounds, c.Bounds);
        EXPECT_EQ(callout.PointerRight, c.PointerRight);
        EXPECT_EQ(callout.PointerLength, c.Pointer);
    }
}

TEST_F(DataViewTest, TheRatingTextTellsClassProbabilityAndQuality)
{
    TScoring scoring;
    // A row without a rating gives no text at all, not a list of empty titles.
    EXPECT_EQ(DataScoringText(scoring, TRatingType::SCORING), "");
    scoring.Mark = "A";
    scoring.Probability = 62.5;
    scoring.Quality = 3;
    scoring.Details = "won before";
    // The text starts with a line break, and the probability is shown without its decimals.
    EXPECT_EQ(DataScoringText(scoring, TRatingType::SCORING), "\nClass: A\nProbability: 62%\nwon before");
    // The quality rating adds its own part below the class and repeats the details there.
    EXPECT_EQ(DataScoringText(scoring, TRatingType::QUALITY),
              "\nClass: A\nProbability: 62%\nwon before\n\nQuality: 3\nwon before");
}

TEST_F(DataViewTest, ALongCellShowsItsFullTextInTheCalloutAndShortOnesNone)
{
    TGridArray data;
    data.append({"Date", "Note", "Amount"});
    data.append({"2024-05-14", QString(120, QLatin1Char('n')) + "end", "10"});
    data.append({"2024-05-13", "ok", "20"});
    auto frame = DataFrame(MakeProjectOf(data));
    frame->show();
    QApplication::processEvents();
    QTableView *grid = frame->DataGrid();
    const int note = GridColumn(*frame, "Note");
    // visualRect and the handler both use the coordinates of the grid's viewport, so no real mouse
    // is needed.
    const auto over = [&](int ARow) {
        frame->grdDataMouseMove(grid->visualRect(frame->DataModel()->index(ARow, note)).center());
    };
    // The sort order decides which of the two rows is the long one; the other is then 1 - longRow.
    const int longRow = Texts(*frame, "Note").indexOf(QString(120, QLatin1Char('n')) + "end");
    // The short cell goes first, while no earlier callout could be waiting.
    over(1 - longRow);
    EXPECT_FALSE(frame->HintText()->IsPending() || frame->HintText()->isVisible());
    over(longRow);
    // The callout appears after a delay, so right after the move it is only pending.
    EXPECT_TRUE(frame->HintText()->IsPending());
    EXPECT_TRUE(frame->HintText()->Text().endsWith("end"));
    // 123 characters are below the limit of 200, so the callout has the lower height.
    EXPECT_EQ(frame->HintText()->height(), 56);
    frame->grdDataMouseLeave();
    EXPECT_FALSE(frame->HintText()->IsPending() || frame->HintText()->isVisible());
}

// ---- Record pages ----

TEST_F(DataViewTest, OnlyAWholeNumberMakesALink)
{
    EXPECT_EQ(RecordPageUrl("portal.example.com", "crm/deal/details", "12"),
              "https://portal.example.com/crm/deal/details/12/");
    // Letters, blanks, fractions and path parts are refused. An id such as "12/../x" would
    // otherwise lead to another page of the portal.
    for (const char *id : {"12a", "", " 12", "1.5", "12/../x"})
        EXPECT_EQ(RecordPageUrl("portal.example.com", "crm/deal/details", id), "") << id;
    // Without a domain there is no link, even for a good id.
    EXPECT_EQ(RecordPageUrl("", "crm/deal/details", "12"), "");
    TMemoryDocument plain;
    const struct
    {
        const char *Stored;
        // The source that supplied the column, or -1 if there is none and only the stored link
        // counts.
        int Source;
        const char *Value;
        const char *Link;
    } cells[] = {
        // The stored link as it is, for a column without a source.
        {"https://crm.example.com/deal/", -1, "7", "https://crm.example.com/deal/"},
        {"https://crm.example.com/deal/", -1, "7x", ""},
        // A project file's link that is no web address never opens.
        {"/usr/bin/xterm", -1, "7", ""},
        {"file:///etc/passwd", -1, "7", ""},
        // A source that makes no links refuses.
        {"https://crm.example.com/deal/", 1, "7", ""},
    };
    for (const auto &c : cells)
        EXPECT_EQ(CellUrl(&plain, c.Stored, c.Source, c.Value), c.Link) << c.Stored << " " << c.Value;
    // The search starts at the clicked column 3 and goes left to 1, then runs from 1 to the last
    // column, 4. An id to the left is thus found before a number further right, and column 0 with
    // the row numbers is never asked.
    EXPECT_EQ(RowUrlColumns(3, 5), (std::vector<int>{3, 2, 1, 1, 2, 3, 4}));
}

TEST_F(DataViewTest, ADoubleClickOnACrmRowOpensItsRecordPage)
{
    TGridArray data;
    data.append({"Id", "Date", "Title", "Amount"});
    // The amounts are whole numbers too, so the second row also shows that an amount isn't taken
    // for a record's id.
    data.append({"12", "2024-05-14", "Deal A", "100"});
    data.append({"12a", "2024-05-13", "Deal B", "50"});
    auto document = std::make_shared<FakeCrmDocument>();
    document->SetData(data);
    auto project = std::make_unique<TProject>();
    project->Fin()->SetClock(&Clock);
    project->AddDocument(document);
    ASSERT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
    project->Fin()->SetURL("crm/deal/details");
    auto frame = DataFrame(std::move(project));
    frame->show();
    QApplication::processEvents();
    QTableView *grid = frame->DataGrid();
    // The click lands on the title, not on the id, so the page can be found only by searching the
    // other cells of the row.
    const auto doubleClick = [&](const QString &AId) {
        const int row = Texts(*frame, "Id").indexOf(AId);
        const QRect cell = grid->visualRect(frame->DataModel()->index(row, GridColumn(*frame, "Title")));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    doubleClick("12");
    EXPECT_EQ(Ui.Last("url").Text, "https://portal.example.com/crm/deal/details/12/");
    // Otherwise the first page would still be the last recorded call and hide the result of the
    // second click.
    Ui.Calls.clear();
    doubleClick("12a");
    // An empty kind means that no page was opened.
    EXPECT_EQ(Ui.Last("url").Kind, "");
}

// ---- Drill-down into the grid ----

TEST_F(DataViewTest, ARatiosDoubleClickShowsItsRowsWithTheTemporaryFilterAndBack)
{
    auto frame = MakeFrame();
    // The table needs Manager as its parameter to have a row for Ann.
    frame->SetRatiosParameter(Param(*frame->Fin(), "Manager"));
    frame->SetActiveViewTab(QStringLiteral("tbFastPivot"));
    frame->show();
    QApplication::processEvents();
    const auto &rows = frame->RatiosLayout().Rows;
    int ann = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Title == "Ann")
            ann = int(i);
    ASSERT_GE(ann, 0);
    QTableView *values = frame->FastPivotGrid();
    // Layout row and grid row are the same here, so the index found above leads to Ann's first
    // value cell.
    const QRect cell = values->visualRect(values->model()->index(ann, 1));
    QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(values->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(frame->ActiveViewTab(), "tbData");
    EXPECT_EQ(frame->DataModel()->rowCount(), int(frame->Fin()->InitialDataFiltered().size()));
    // As many copies of "Ann" as there are rows: one row of another manager would make the lists
    // differ.
    EXPECT_EQ(Texts(*frame, "Manager"), QStringList(frame->DataModel()->rowCount(), "Ann"));
    QComboBox *filters = frame->FilterCombo();
    // The temporary filter is added as the last entry of the list and becomes the chosen one.
    EXPECT_EQ(filters->itemText(filters->count() - 1), GlobalStrings.TemporaryFilter);
    EXPECT_EQ(filters->currentIndex(), filters->count() - 1);
    EXPECT_TRUE(frame->BackButton()->isVisible());
}

TEST_F(DataViewTest, TheGridAfterADrillDownIsGrabbed)
{
    TGridArray data;
    data.append({"Date", "Name", "Note", "Amount"});
    const char *names[] = {"Ann", "bob", "Cid", "Dee", "Eve", "ann"};
    // The names repeat after six rows and mix upper and lower case, so the sorted grid has equal
    // names. Row 4 alone has a note too long for its cell.
    for (int i = 0; i < 12; ++i)
        data.append({QStringLiteral("2024-05-%1").arg(2 + i, 2, 10, QLatin1Char('0')), names[i % 6],
                     i == 4 ? QStringLiteral("A long note that does not fit its cell: the customer asked for a "
                                             "second offer with the delivery in June and a discount for the "
                                             "whole year")
                            : QStringLiteral("note %1").arg(i),
                     QString::number(10 * (i + 1))});
    auto frame = MakeFrame(MakeProjectOf(data));
    frame->resize(1100, 620);
    frame->Grab();
    TFinance &fin = *frame->Fin();
    // The drill-down is made by hand instead of by a double click: first the temporary filter,
    // then the change to the rows it leaves.
    fin.AddFilterTemp(fin.All(), nullptr, nullptr, false);
    frame->StartDrillDown();
    frame->grdDataHeaderClick(GridColumn(*frame, "Name"));
    ASSERT_EQ(Header(*frame, "Name"), "▲ Name");
    // Searched after the sort, which has moved the rows. The pattern must match the whole text,
    // hence the ".*" at its end.
    const int row = Texts(*frame, "Note").indexOf(QRegularExpression("A long.*"));
    ASSERT_GE(row, 0);
    QTableView *grid = frame->DataGrid();
    frame->grdDataMouseMove(grid->visualRect(frame->DataModel()->index(row, GridColumn(*frame, "Note"))).center());
    // qWait keeps the events running, so the callout's timer can fire; the 50 ms on top allow for
    // a late one.
    QTest::qWait(TfrmHintText::Delay + 50);
    ASSERT_TRUE(frame->HintText()->isVisible());
    EXPECT_TRUE(frame->Grab().save(TestImagePath(QStringLiteral("data-view.png"))));
}

} // namespace

TEST_F(DataViewTest, AShownFrameGoesWithoutItsFilterListCallingBackIntoIt)
{
    // The widget's destructor hides the children; the filter combo's hide closes its list,
    // which ran the frame's handler on a half-destroyed frame (the sanitized run reports it).
    auto frame = DataFrame(MakeProject());
    frame->show();
    QApplication::processEvents();
    ASSERT_TRUE(frame->FilterCombo());
    // The frame is destroyed while it is still shown, because only then does hiding its children
    // do any work.
    frame.reset();
    // There is no value to compare: reaching this line without a crash is the result.
    SUCCEED();
}
