// The multi-table data dialog: the project's documents as a tree, tables and fields
// ticked in the grid, the SELECT they give and the SQL run over their copies.

#include "FakeUserInterface.h"
#include "ModalDriver.h"
#include "TestFiles.h"
#include "TestSettingsEnvironment.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkTableList.h"
#include "Forms/fmMultiData.h"
#include "Forms/zkShellDocumentKinds.h"
#include "Kernel/zkProject.h"

#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// A document dialog that answers as told and, when editing, gives the document a new table.
class FakeDocumentDialog : public IDocumentDialog
{
public:
    // Static because the dialogs are made by a registered factory and the tests never hold an
    // instance. The value is the button to press: true for OK, false for Cancel.
    static inline bool Answer = true;
    // One entry per Execute, holding its AIsEditing argument, so a test can tell how often a
    // dialog ran and whether it was for adding or editing.
    static inline QList<bool> Runs;

    void SetDocument(const IDocument &ADocument) override { FDocument = ADocument; }
    IDocument GetDocument() const override { return FDocument; }
    // The run is logged before the answer is looked at, so a refused dialog is counted too.
    // SetDocument must have been called before an accepted edit, since the new table goes straight
    // into that document: a header of three columns and one row.
    bool Execute(bool AIsEditing) override
    {
        Runs << AIsEditing;
        if (AIsEditing && Answer)
            FDocument->SetData({{"Code", "Name", "City"}, {"9", "Zoe", "Oslo"}});
        return Answer;
    }
    bool ExecuteAndLoadEntity(const TzkEntityBundle &) override { return false; }
    bool Relogin() override { return false; }

private:
    IDocument FDocument;
};

// Works on real CSV files written to a test folder. The project starts with deals alone, and
// clients joins later through the dialog's own Add.
class MultiDataTest : public ::testing::Test, protected TestSettingsEnvironment
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Apply());
        RegisterShellDocumentKinds();
        // Deals has client ids 1, 2 and 3 but clients only 1 and 2, so a join on the id gives two
        // rows and leaves the third deal out.
        DealsPath = WriteTestFile(Path("in/deals.csv"), "Client id;Sum\n1;1.50\n2;20\n3;7\n");
        ClientsPath = WriteTestFile(Path("in/clients.csv"), "Client id;Name\n1;Ann\n2;Bob\n");
        IDocument deals;
        ASSERT_TRUE(TDataManager::LoadFromFile(DealsPath, deals));
        Project.AddDocument(deals);
        // The fake's statics outlive a test, so both are reset here. Otherwise a refusal or a
        // logged run from one test would reach the next.
        FakeDocumentDialog::Answer = true;
        FakeDocumentDialog::Runs.clear();
    }

    void TearDown() override
    {
        // An empty factory takes the fake dialog away again, so the next test starts with CSV
        // files that are added without a dialog.
        TDataManager::RegisterDialog(TDocCSV::StaticClass(), {});
        UnregisterShellDocumentKinds();
        Restore();
    }

    // Affects documents added or edited from now on, so where a test calls this decides whether
    // its earlier Add goes through the fake.
    static void UseFakeDialog()
    {
        TDataManager::RegisterDialog(TDocCSV::StaticClass(), [] { return std::make_unique<FakeDocumentDialog>(); });
    }

    // Valid only after BuildTree, which creates the project item.
    QTreeWidgetItem *DocItem(int AIndex) const { return Dialog.ProjectItem()->child(AIndex); }
    // Setting the check state makes Qt emit the item's change signal, so the dialog reacts as it
    // would to a user's tick.
    void Tick(QTreeWidgetItem *AItem, bool AOn = true) { AItem->setCheckState(0, AOn ? Qt::Checked : Qt::Unchecked); }
    // The cell must exist: column 0 is the table itself, and its fields start at column 1.
    void TickCell(int ARow, int AColumn, bool AOn = true)
    {
        Dialog.Grid1()->item(ARow, AColumn)->setCheckState(AOn ? Qt::Checked : Qt::Unchecked);
    }
    // The two documents in the tree, both ticked.
    void TwoTables()
    {
        // The tree comes first, because Add hangs the new item under the project item. The ticking
        // order then fixes the rows: deals is row 0 and clients is row 1, which the other tests
        // rely on.
        Dialog.BuildTree(&Project);
        Ui.FileNames.push_back(ClientsPath);
        Dialog.AddClick();
        Tick(DocItem(0));
        Tick(DocItem(1));
    }
    // Needs a model in the result grid, so tests check that one is there before they read cells.
    QString ResultCell(int ARow, int AColumn) const
    {
        const QAbstractItemModel *model = Dialog.Grid2()->model();
        return model->data(model->index(ARow, AColumn)).toString();
    }

    // Members are destroyed in reverse order, so the dialog goes first, while the project and the
    // fake interface still exist.
    FakeUserInterface Ui;
    QString DealsPath;
    QString ClientsPath;
    TProject Project;
    TfMultiData Dialog;
};

TEST_F(MultiDataTest, TheTreeHoldsTheProjectAndOneUntickedItemPerDocument)
{
    EXPECT_EQ(Dialog.windowTitle(), "Form1");
    // The memo's starting text, which stays until a ticked table gives a statement.
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "sql");
    Dialog.BuildTree(&Project);
    QTreeWidgetItem *root = Dialog.ProjectItem();
    ASSERT_EQ(Dialog.TreeView1()->topLevelItemCount(), 1);
    EXPECT_EQ(root->text(0), "deals.csv");
    EXPECT_EQ(root->checkState(0), Qt::Checked);
    EXPECT_TRUE(root->isExpanded());
    // The project item carries no document, which is how it can be told from the document items
    // below it.
    EXPECT_EQ(TfMultiData::ItemDocument(root), nullptr);
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(DocItem(0)->text(0), "deals.csv");
    EXPECT_EQ(DocItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(TfMultiData::ItemDocument(DocItem(0)), Project.Documents().front());
    EXPECT_EQ(Dialog.TableList().Count(), 0);
    EXPECT_EQ(Dialog.Grid1()->rowCount(), 0);
    // With no table the grid still keeps its column for table names.
    EXPECT_EQ(Dialog.Grid1()->columnCount(), 1);
}

TEST_F(MultiDataTest, TickingDocumentsMakesTablesAndTheGridShowsThem)
{
    TwoTables();
    ASSERT_EQ(Dialog.TableList().Count(), 2);
    QTableWidget *grid = Dialog.Grid1();
    ASSERT_EQ(grid->rowCount(), 2);
    // One column for the table name and two for its fields.
    EXPECT_EQ(grid->columnCount(), 3);
    EXPECT_EQ(grid->columnWidth(2), TfMultiData::GridColumnWidth);
    EXPECT_EQ(grid->item(0, 0)->text(), "deals");
    EXPECT_EQ(grid->item(1, 0)->text(), "clients");
    // The parentheses hold the field's group, empty until one is chosen.
    EXPECT_EQ(grid->item(1, 2)->text(), "Name ()");
    EXPECT_EQ(grid->item(1, 2)->checkState(), Qt::Unchecked);
    EXPECT_EQ(grid->item(0, 1)->foreground().color(), QColor(Qt::black));

    // Unticking drops the table; ticking again makes a new one.
    Tick(DocItem(0), false);
    ASSERT_EQ(Dialog.TableList().Count(), 1);
    // Rows follow the table list, so clients moves up from row 1 to row 0 once deals is gone.
    EXPECT_EQ(grid->item(0, 0)->text(), "clients");
    Tick(DocItem(0));
    EXPECT_EQ(Dialog.TableList().Count(), 2);
}

TEST_F(MultiDataTest, TickedTablesAndFieldsGiveTheStatementThatRuns)
{
    TwoTables();
    TickCell(0, 1); // a field of an unticked table
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "sql");
    // The field ticked before belongs to this table, yet no condition appears: a single table has
    // nothing to be matched with.
    TickCell(0, 0);
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "SELECT * FROM deals");
    TickCell(1, 0);
    TickCell(1, 1);
    // A ticked field in both tables becomes the condition that joins them. The header "Client id"
    // is written with an underscore to serve as a column name.
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "SELECT * FROM deals, clients WHERE deals.Client_id = clients.Client_id");

    Dialog.ExecSQLButton()->click();
    const QAbstractItemModel *result = Dialog.Grid2()->model();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->rowCount(), 2);
    // Two columns from deals followed by two from clients, so index 3 is the client's name.
    EXPECT_EQ(result->columnCount(), 4);
    EXPECT_EQ(result->headerData(3, Qt::Horizontal).toString(), "Name");
    // The amount keeps the text of the file, "1.50" and not 1.5.
    EXPECT_EQ(ResultCell(0, 1), "1.50");
    EXPECT_EQ(ResultCell(1, 3), "Bob");

    // Unticking a ticked table's document takes it out of the statement.
    Tick(DocItem(1), false);
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "SELECT * FROM deals");
}

TEST_F(MultiDataTest, AFailingStatementIsShownAndLeavesTheResultEmpty)
{
    TwoTables();
    // The button runs what the memo holds, so text typed by hand replaces the statement built from
    // the ticks.
    Dialog.Memo()->setPlainText("SELECT * FROM nowhere");
    Dialog.ExecSQLButton()->click();
    EXPECT_EQ(Dialog.Grid2()->model(), nullptr);
    // Checked as an ASSERT because front() on an empty list would be undefined.
    ASSERT_EQ(Ui.Texts("error").size(), 1);
    EXPECT_TRUE(Ui.Texts("error").front().contains("no such table")) << Ui.Texts("error").front().toStdString();
}

TEST_F(MultiDataTest, SelectingATableShowsItsRowsAndTheMenuGroupsAField)
{
    TwoTables();
    // Making a cell current is enough to show its table; no statement is run. All three deals
    // appear, also the one without a client.
    Dialog.Grid1()->setCurrentCell(0, 0);
    ASSERT_NE(Dialog.Grid2()->model(), nullptr);
    EXPECT_EQ(Dialog.Grid2()->model()->rowCount(), 3);
    EXPECT_EQ(ResultCell(2, 1), "7");

    Dialog.Grid1()->setCurrentCell(1, 2);
    const QList<QAction *> groups = Dialog.GroupMenu()->actions();
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1]->text(), "Group2");
    groups[1]->trigger();
    // Grid column 2 is field 1, because column 0 holds the table name.
    EXPECT_EQ(Dialog.TableList().Items(1)->Field(1)->GroupName(), "Group2");
    EXPECT_EQ(Dialog.Grid1()->item(1, 2)->text(), "Name (Group2)");
    // The group stays with the field when the grid is filled again.
    Dialog.FillGrid();
    EXPECT_EQ(Dialog.Grid1()->item(1, 2)->text(), "Name (Group2)");
}

TEST_F(MultiDataTest, AddTakesAFileOfARegisteredKindIntoTheProjectAndTheTree)
{
    Dialog.BuildTree(&Project);
    Ui.FileNames.push_back(ClientsPath);
    Dialog.AddClick();
    EXPECT_TRUE(Ui.Last("open").Filter.contains("*.csv"));
    ASSERT_EQ(Dialog.ProjectItem()->childCount(), 2);
    EXPECT_EQ(DocItem(1)->text(0), "clients.csv");
    EXPECT_EQ(DocItem(1)->checkState(0), Qt::Unchecked);
    // The project keeps one document: the one added last.
    EXPECT_EQ(Project.Documents().front(), TfMultiData::ItemDocument(DocItem(1)));

    // A kind with a dialog: added only when its dialog says OK, not editing.
    UseFakeDialog();
    FakeDocumentDialog::Answer = false;
    Ui.FileNames.push_back(DealsPath);
    Dialog.AddClick();
    EXPECT_EQ(Dialog.ProjectItem()->childCount(), 2);
    // The dialog ran once, not for editing, and its refusal kept the file out of the tree.
    EXPECT_EQ(FakeDocumentDialog::Runs, QList<bool>({false}));

    // Cancelled, and a file of no registered kind.
    Dialog.AddClick();
    const QString text = WriteTestFile(Path("in/notes.txt"), "x");
    Ui.FileNames.push_back(text);
    Dialog.AddClick();
    EXPECT_EQ(Dialog.ProjectItem()->childCount(), 2);
    // A single message for two fruitless attempts: the cancelled file dialog says nothing, and the
    // unknown kind is reported with its path.
    ASSERT_EQ(Ui.Texts("message").size(), 1);
    EXPECT_TRUE(Ui.Texts("message").front().contains(text));
}

TEST_F(MultiDataTest, EditFillsTheTableAgainAndRemoveDropsItemAndTable)
{
    TwoTables();
    TickCell(0, 0);
    TickCell(1, 0);
    // Registered only after TwoTables. Earlier, adding clients would have run the fake as well and
    // put a false in front of the expected true.
    UseFakeDialog();
    Dialog.TreeView1()->setCurrentItem(DocItem(1));
    Dialog.EditClick();
    EXPECT_EQ(FakeDocumentDialog::Runs, QList<bool>({true}));
    // Fetched after the edit, so the reference is to the table as it has been filled again.
    TTableDef &clients = *Dialog.TableList().Items(1);
    ASSERT_EQ(clients.FieldCount(), 3);
    EXPECT_EQ(clients.Field(2)->Name(), "City");
    // The widest table sets the width: three fields and the name column.
    EXPECT_EQ(Dialog.Grid1()->columnCount(), 4);
    EXPECT_EQ(Dialog.Grid1()->item(1, 3)->text(), "City ()");

    // The root stays; a document item goes with its table.
    Dialog.TreeView1()->setCurrentItem(Dialog.ProjectItem());
    Dialog.RemoveClick();
    EXPECT_EQ(Dialog.TreeView1()->topLevelItemCount(), 1);
    Dialog.TreeView1()->setCurrentItem(DocItem(1));
    Dialog.RemoveClick();
    EXPECT_EQ(Dialog.ProjectItem()->childCount(), 1);
    EXPECT_EQ(Dialog.TableList().Count(), 1);
    EXPECT_EQ(Dialog.Grid1()->rowCount(), 1);
    // The removed table was ticked, so the statement had to be built again without it.
    EXPECT_EQ(Dialog.Memo()->toPlainText(), "SELECT * FROM deals");
}

TEST_F(MultiDataTest, ExecuteIsTrueOnlyForOk)
{
    WhenModal([](QWidget *AModal) { Child<QPushButton>(AModal, "btnOK")->click(); });
    EXPECT_TRUE(Dialog.Execute(&Project));
    // Execute fills the tree itself; nothing here called BuildTree before.
    EXPECT_EQ(Dialog.ProjectItem()->childCount(), 1);
    WhenModal([](QWidget *AModal) { Child<QPushButton>(AModal, "btnCancel")->click(); });
    EXPECT_FALSE(TfMultiData::RunExecute(&Project));
}

} // namespace
