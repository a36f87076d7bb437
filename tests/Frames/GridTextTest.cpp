// The grids as separated text: the field rule, the string grids from their models
// (the Ratios table with its frozen column, hidden columns), the Data grid over the
// kernel's rows with record links, and the copy commands.

#include "FrameFixture.h"

#include "Frames/Analyze/zkGridText.h"

#include "Frames/Analyze/zkDataView.h"
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>

namespace {

// A CRM-like source: its "Id" column links each record to its page.
class TLinkedDocument final : public TDocument
{
public:
    QString GetFileTypes() const override { return QStringLiteral("*.mem"); }
    QString GetFilterString() const override { return QStringLiteral("Memory(*.mem)|*.mem"); }
    bool Reload() override { return true; }
    bool GetIsFile() const override { return false; }
    // Only column 0 has pages; for other columns the result is false and AUrl is left as it was.
    bool TryPKColumnValueToUrl(int AColumn, int AValue, QString &AUrl) override
    {
        if (AColumn != 0)
            return false;
        // A negative value yields the template with a literal %d instead of a finished address: -1
        // gives "deal/%d/", while 123 gives "deal/123/".
        AUrl = AValue < 0 ? QStringLiteral("https://crm.example/deal/%d/")
                          : QStringLiteral("https://crm.example/deal/%1/").arg(AValue);
        return true;
    }
};

class GridTextTest : public FrameFixture
{
protected:
    // Loads the same way as MakeProjectOf, which can't be used here because it creates a
    // TMemoryDocument, and that has no record links. The rows hold an id that isn't a number
    // ("12a") and a manager cell with a semicolon in it.
    std::unique_ptr<TProject> LinkedProject()
    {
        TGridArray data;
        data.append({"Id", "Date", "Manager", "Amount"});
        data.append({"123", "2024-05-14", "Ann", "100"});
        data.append({"12a", "2024-05-13", "Bob", "250"});
        data.append({"7", "2024-05-10", "Ann; Bob", "75"});
        auto document = std::make_shared<TLinkedDocument>();
        document->SetData(data);
        auto project = std::make_unique<TProject>();
        // The clock is set before the load so that the periods don't depend on the day the tests
        // run. It is passed by address and belongs to the fixture, so the project should not
        // outlive the fixture.
        project->Fin()->SetClock(&Clock);
        project->AddDocument(document);
        EXPECT_EQ(project->UpdateFinance(true), TFinStatus::FinOk);
        return project;
    }
};

TEST_F(GridTextTest, AFieldLosesItsSeparatorAndOuterBlanksAndALoneCheckGlyphIsADigit)
{
    const QChar tab('\t');
    const QChar semicolon(';');
    // The cases also pin the order of the steps: " ✔ " loses its blanks first, is then a lone
    // glyph and becomes "1", while "✔ yes" has other text and stays. Trimming takes control
    // characters such as \x01 too, and with Glyphs false the glyph is kept.
    const struct
    {
        QString Text;
        QChar Separator;
        bool Glyphs;
        QString Field;
    } cases[] = {
        {"a;b", semicolon, true, "a b"},
        {"a;b", tab, true, "a;b"},
        {"a\tb", tab, true, "a b"},
        {"  padded\x01\r\n", tab, true, "padded"},
        {QString(QChar(0x2714)), tab, true, "1"},
        {QString(QChar(0x2610)), semicolon, true, "0"},
        {QString(QChar(0x2714)) + " yes", tab, true, QString(QChar(0x2714)) + " yes"},
        {QString(" ") + QChar(0x2714) + " ", tab, true, "1"},
        {QString(QChar(0x2714)), tab, false, QString(QChar(0x2714))},
        // A no-break space is text, not a blank.
        {QString(QChar(0x00A0)) + "x", tab, true, QString(QChar(0x00A0)) + "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GridTextField(c.Text, c.Separator, c.Glyphs), c.Field) << c.Text.toStdString();
}

TEST_F(GridTextTest, AStringGridIsAHeaderLineAndOneLinePerRowEachFieldFollowedByTheSeparator)
{
    QStandardItemModel model(2, 3);
    model.setHorizontalHeaderLabels({"Name", "Note", "Done"});
    const QStringList cells = {"Ann", "north; east", QString(QChar(0x2714)), "Bob", "", QString(QChar(0x2610))};
    // The flat list fills the model row by row: item 5 lands in row 1, column 2. The model takes
    // ownership of the items.
    for (int i = 0; i < cells.size(); ++i)
        model.setItem(i / 3, i % 3, new QStandardItem(cells[i]));
    // The semicolon in "north; east" turns into a blank beside the one already there, hence two
    // blanks. Bob's empty note still gets its separator, so the columns stay aligned.
    EXPECT_EQ(StringGridText(model, {0, 1, 2}, ';'), "Name;Note;Done;\nAnn;north  east;1;\nBob;;0;\n");
    // The columns given, in their order: a hidden one is left out.
    EXPECT_EQ(StringGridText(model, {2, 0}, '\t'), "Done\tName\t\n1\tAnn\t\n0\tBob\t\n");
    // A frozen column comes first on every line.
    EXPECT_EQ(StringGridText(model, {1}, '\t', 0), "Name\tNote\t\nAnn\tnorth; east\t\nBob\t\t\n");
    // Without rows the result is an empty string, not a header line alone.
    QStandardItemModel empty(0, 3);
    empty.setHorizontalHeaderLabels({"Name", "Note", "Done"});
    EXPECT_EQ(StringGridText(empty, {0, 1, 2}, '\t'), "");
}

TEST_F(GridTextTest, TheRatiosTableIsCopiedWithItsFrozenColumnFirst)
{
    auto frame = MakeFrame();
    frame->SetRatiosParameter(Param(*frame->Fin(), "Manager"));
    frame->SetActiveViewTab("tbFastPivot");
    const TRatiosLayout &layout = frame->RatiosLayout();
    ASSERT_FALSE(layout.Columns.empty());
    const QStringList lines = frame->ActiveGridToString('\t', true).split('\n');
    // A line per row and the header, each ended by a line feed.
    ASSERT_EQ(lines.size(), int(layout.Rows.size()) + 2);
    EXPECT_EQ(lines.last(), "");
    // The frozen column is not among layout.Columns, so its heading, the parameter's name, is put
    // in front by hand.
    QString header = "Manager\t";
    for (const TRatiosLine &column : layout.Columns)
        header += GridTextField(column.Title, '\t') + '\t';
    EXPECT_EQ(lines[0], header);
    for (std::size_t r = 0; r < layout.Rows.size(); ++r) {
        const QStringList fields = lines[int(r) + 1].split('\t');
        // Two more than the columns: the frozen title in front, and the empty piece that split
        // leaves after the last separator.
        ASSERT_EQ(fields.size(), int(layout.Columns.size()) + 2) << r;
        EXPECT_EQ(fields[0], layout.Rows[r].Title);
        EXPECT_EQ(fields[1], GridTextField(layout.Cells[r][0], '\t'));
        EXPECT_EQ(fields.last(), "");
    }
    frame->CopyActiveGrid();
    // Comparing the whole list also shows that the clipboard was written exactly once, with the
    // same text as the call above.
    EXPECT_EQ(Ui.Texts("clipboard"), QStringList{lines.join('\n')});
}

TEST_F(GridTextTest, HiddenKanbanLanesAreLeftOutAndTheCopiedCellIsTheCurrentOne)
{
    auto frame = MakeFrame();
    const int region = ColumnOf(*frame->Fin(), "Region");
    // Lanes stand in parameter order, so the index from ColumnOf serves both the grid and the
    // layout's Columns.
    frame->KanbanGrid()->setColumnHidden(region, true);
    // No tab was chosen, so a new frame's active grid is the Kanban one. Only the header line is
    // needed.
    const QString header = frame->ActiveGridToString(';', false).section('\n', 0, 0);
    EXPECT_FALSE(header.contains(frame->KanbanLayout().Columns[std::size_t(region)].Header)) << header.toStdString();
    EXPECT_TRUE(header.contains(frame->KanbanLayout().Columns[std::size_t(ColumnOf(*frame->Fin(), "Manager"))].Header));

    const int manager = ColumnOf(*frame->Fin(), "Manager");
    frame->sgAnalysisSelectCell(manager, 1);
    frame->CopyCell();
    EXPECT_EQ(Ui.Texts("clipboard").last(), frame->KanbanLayout().Columns[std::size_t(manager)].Cells[1]);
    frame->CopyPropertiesGrid();
    EXPECT_TRUE(Ui.Texts("clipboard").last().startsWith(frame->InfoGrid()->horizontalHeaderItem(0)->text() + '\t'));
}

TEST_F(GridTextTest, TheDataGridWritesRecordIdsAsLinksOrPlainIdsAsTheCallerAsks)
{
    TGridArray data;
    data.append({"Id", "Date", "Title", "Amount"});
    data.append({"123", "2024-05-14", "Big; deal \"A\"", "100"});
    data.append({"12a", "2024-05-13", QString(QChar(0x2714)), "250"});
    auto project = MakeProjectOf(data);
    TFinance &fin = *project->Fin();
    ASSERT_EQ(fin.InitialDataFiltered().size(), 2u);
    const QString page = "https://crm.example/deal/%d/";
    // Column 1, the date, is not listed and so is not written. The empty page for column 2 means
    // its cells never become links.
    const std::vector<TDataTextColumn> columns = {{0, page}, {2, {}}};
    // "123" is a number and becomes a formula, while "12a" isn't and stays plain. The quotes in
    // the title become blanks even though the separator is a tab, but its semicolon stays.
    EXPECT_EQ(DataGridText(fin, columns, '\t', true),
              "Id\tTitle\t\n=HYPERLINK(\"https://crm.example/deal/123/\"; \"123\")\tBig; deal  A \t\n12a\t1\t\n");
    // With links off the id is plain, and with a semicolon as separator the one in the title turns
    // into a blank as well.
    EXPECT_EQ(DataGridText(fin, columns, ';', false), "Id;Title;\n123;Big  deal  A ;\n12a;1;\n");
    EXPECT_EQ(HyperlinkFormula(page, 7), "=HYPERLINK(\"https://crm.example/deal/7/\"; \"7\")");
    // InitialDataFiltered gives access to the kernel's own list, so clearing it leaves the grid
    // without rows, and then not even the header is written.
    fin.InitialDataFiltered().clear();
    EXPECT_EQ(DataGridText(fin, columns, ';', false), "");
}

TEST_F(GridTextTest, TheDataTabsRecordIdsAreLinksOnTheClipboardAndPlainForOtherCallers)
{
    auto frame = MakeFrame(LinkedProject());
    frame->SetActiveViewTab("tbData");
    const QString lines = frame->ActiveGridToString(';', false);
    QStringList rows = lines.split('\n');
    ASSERT_GE(rows.size(), 4) << lines.toStdString();
    EXPECT_TRUE(rows[0].startsWith("Id;Date;Manager;Amount;")) << rows[0].toStdString();
    EXPECT_TRUE(lines.contains("\n123;")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("\n12a;"));
    // The separator inside a cell becomes a blank.
    EXPECT_TRUE(lines.contains(";Ann  Bob;"));
    // The clipboard copy uses tabs and links, unlike the plain text with semicolons requested
    // above.
    frame->CopyActiveGrid();
    const QString copied = Ui.Texts("clipboard").last();
    EXPECT_TRUE(copied.contains("=HYPERLINK(\"https://crm.example/deal/123/\"; \"123\")\t")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("\n12a\t"));

    // A hidden column is left out of the header and the rows.
    const int manager = [&] {
        // The search starts at 1 because column 0 of the grid holds the row number. Manager is
        // source column 2 and so grid column 3.
        for (int c = 1; c < frame->DataModel()->columnCount(); ++c)
            if (frame->DataModel()->Title(c) == "Manager")
                return c;
        return -1;
    }();
    ASSERT_GT(manager, 0);
    frame->DataGrid()->setColumnHidden(manager, true);
    const QString hidden = frame->ActiveGridToString(';', false);
    EXPECT_TRUE(hidden.startsWith("Id;Date;Amount;")) << hidden.toStdString();
    EXPECT_FALSE(hidden.contains("Ann"));

    // The copied cell is the source text of the current row, the row number in column 0.
    QTableView *grid = frame->DataGrid();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    frame->CopyCell();
    // The number is the row's index in the source, taken from the filtered list, not its position
    // in the grid.
    EXPECT_EQ(Ui.Texts("clipboard").last(), QString::number(frame->Fin()->InitialDataFiltered().front()));
    // The manager column is still hidden here; it can be made current and copied all the same.
    grid->setCurrentIndex(grid->model()->index(0, manager));
    frame->CopyCell();
    EXPECT_EQ(Ui.Texts("clipboard").last(), frame->Fin()->CellText(frame->Fin()->InitialDataFiltered().front(), 2));
    frame->Fin()->InitialDataFiltered().clear();
    EXPECT_EQ(frame->GridToText(';', true), "");
}

TEST_F(GridTextTest, WithoutExcelTheReportSaysItIsRequired)
{
    auto frame = MakeFrame();
    frame->CreareReportToExcel();
    // The fake interface collects messages, and comparing the whole list shows that exactly one
    // was given.
    EXPECT_EQ(Ui.Texts("message"), QStringList{"MS Excel is required for this operation."});
}

TEST_F(GridTextTest, TheSummaryListsTheLanesTheInfoRowsAndTheActiveGrid)
{
    auto frame = MakeFrame();
    // The old entry must be gone afterwards: the dump replaces the list instead of adding to it.
    QStringList summary{"old"};
    frame->DumpFormSummary(summary);
    // Stops here if the list is too short for the fixed positions read below, counted from both
    // ends.
    ASSERT_GE(summary.size(), 4);
    EXPECT_EQ(summary[0], "Data  columns:");
    const int lanes = summary.indexOf("Full Pivot Columns:");
    ASSERT_GT(lanes, 0);
    EXPECT_EQ(summary[lanes + 1], frame->KanbanLayout().Columns.front().Header);
    const auto info = frame->InfoRows();
    ASSERT_FALSE(info.isEmpty());
    // The info rows follow the lanes without a heading. With four lanes and their title at index
    // n, the lanes take n+1 to n+4 and the first info row is at n+5.
    EXPECT_EQ(summary[lanes + 1 + int(frame->KanbanLayout().Columns.size())], info[0].first + '=' + info[0].second);
    EXPECT_EQ(summary[summary.size() - 3], "Full Pivot:");
    EXPECT_EQ(summary[summary.size() - 2], "Active grid:");
    // The grid's text is a single entry, line feeds included, so it can be compared with last().
    EXPECT_EQ(summary.last(), frame->ActiveGridToString('\t', true));
}

} // namespace
