// The SQL editor over a small SQLite file: the tree of tables and fields, the query
// it composes, runs with their log, the error box, cancelled fetches and the row limit.

#include "Documents/zkDataSource.h"
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/frmSQLEditor.h"
#include "TestFiles.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using TLogType = TSQLEditor::TLogType;

// Counts its reports; cancels at the report that follows the first count of rows, when asked.
class TRowsFeedback : public TFeedback
{
public:
    explicit TRowsFeedback(bool ACancelOnRows) : TFeedback(false), FCancelOnRows(ACancelOnRows) {}
    // Includes the first report, the step, so 2 or more means that rows were counted at least
    // once.
    int Reports = 0;

protected:
    // The increment stands left of the && and so runs for both kinds of feedback. The first call
    // gives 1 and passes; from the second on, a cancelling feedback asks for the stop.
    void Report() override
    {
        // The first report is the step; those after it count rows.
        if (++Reports > 1 && FCancelOnRows)
            Cancel();
    }

private:
    bool FCancelOnRows;
};

// Each test gets a database file of its own in a temporary directory, an open source over it and
// an editor on that source's connection. The tests act through the editor's methods or its
// widgets, found by object name, and read the outcome from the tree, the grid, the log and the
// messages caught by FUi.
class SQLEditorTest : public ::testing::Test
{
protected:
    // The order matters. The file is filled and closed, the language is set, the source opens the
    // file, the title handler is attached, and the connection is handed over last, because that is
    // when the editor builds its tree and asks for titles.
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test's body, so nothing runs on a
        // missing directory.
        ASSERT_TRUE(FDir.isValid());
        FFile = WriteTestFile(FDir.filePath(QStringLiteral("editor.sdb")), {}); // an empty file is an empty database
        TDbConnection setup;
        setup.SetDriverID(QStringLiteral("SQLite"));
        setup.Params().Database = FFile;
        setup.Open();
        setup.ExecSQL(QStringLiteral("create table A (B text, C integer)"));
        setup.ExecSQL(QStringLiteral("insert into A values ('x', 1), ('y', 2), ('z', 3)"));
        // Names with a space, for the table and one field, make the composed queries show their
        // quoting.
        setup.ExecSQL(QStringLiteral("create table \"my deals\" (\"Deal name\" text, Amount real)"));
        setup.ExecSQL(QStringLiteral("insert into \"my deals\" values ('Alpha', 10.5), ('Beta', 20)"));
        // The recursion starts at 1 and adds 1 while x is below 30000, which gives 30000 rows.
        // That is enough for a fetch to report its progress after the first step.
        setup.ExecSQL(QStringLiteral("create table big as with recursive n(x) as "
                                     "(select 1 union all select x + 1 from n where x < 30000) select x from n"));
        // The filling connection is closed before the source opens the same file.
        setup.Close();
        // "A" has a translation, so its item shows it before the name.
        const QString words =
            WriteTestFile(FDir.filePath(QStringLiteral("German.txt")), "[Translate Below]\nA=Alpha\n");
        CreateTranslator(words, QStringLiteral("English"))->SetLanguage(QStringLiteral("German"));
        ASSERT_TRUE(FSource.LoadFromFile(FFile));
        // The path handed over is built from the own names, "my deals.Amount", not from the texts
        // of the items. For other fields the title is left alone, and the item then shows the
        // plain field name.
        FEditor.SetOnGetFieldTitle([this](const QString &APath, QString &ATitle) {
            FTitlePaths << APath;
            if (APath == QLatin1String("my deals.Amount"))
                ATitle = QStringLiteral("Sum");
        });
        FEditor.SetConnection(&FSource.Connection());
    }

    // The translator outlives a single test unless freed, and its German words would leak into the
    // tests that follow.
    void TearDown() override { FreeTranslator(); }

    // Searches by the shown text, so the table A is asked for as "Alpha(A)". Without a field the
    // table's item is returned. A miss is recorded as a failure with both names and gives null.
    QTreeWidgetItem *Item(const QString &ATable, const QString &AField = {})
    {
        QTreeWidget *tree = Tree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *table = tree->topLevelItem(i);
            if (table->text(0) != ATable)
                continue;
            if (AField.isEmpty())
                return table;
            for (int j = 0; j < table->childCount(); ++j)
                if (table->child(j)->text(0) == AField)
                    return table->child(j);
        }
        ADD_FAILURE() << "no item " << ATable.toStdString() << " " << AField.toStdString();
        return nullptr;
    }
    // Setting the state in code emits the tree's change signal just as a click does, so the editor
    // recomposes its query.
    static void Check(QTreeWidgetItem *AItem, bool AChecked)
    {
        AItem->setCheckState(0, AChecked ? Qt::Checked : Qt::Unchecked);
    }
    QTreeWidget *Tree() { return FEditor.findChild<QTreeWidget *>(QStringLiteral("tvStructure")); }
    QListWidget *Log() { return FEditor.findChild<QListWidget *>(QStringLiteral("lvLog")); }
    QTabWidget *Tabs() { return FEditor.findChild<QTabWidget *>(QStringLiteral("tbcEditor")); }
    QPushButton *Button() { return FEditor.findChild<QPushButton *>(QStringLiteral("btnExecAndEditSQL")); }
    // Returns the model behind the view, read at the time of the call, so rows, headers and cells
    // can be checked without drawing.
    QAbstractItemModel *Grid() { return FEditor.findChild<QTableView *>(QStringLiteral("Grid1"))->model(); }
    // Used to count runs: a successful run writes one line with "Query implemented in", so the
    // number of such lines is the number of queries completed.
    int LogLinesWith(const QString &AText)
    {
        int n = 0;
        for (int i = 0; i < Log()->count(); ++i)
            n += Log()->item(i)->text().contains(AText) ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order. The editor goes before the source whose connection
    // it uses, and the directory goes after both, when the database file is no longer in use.
    QTemporaryDir FDir;
    QString FFile;
    FakeUserInterface FUi;
    TSQLiteBase FSource;
    TSQLEditor FEditor;
    QStringList FTitlePaths;
};

TEST_F(SQLEditorTest, TreeShowsTranslatedTablesAndTitledFields)
{
    QTreeWidget *tree = Tree();
    QStringList tables;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tables << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(tables, (QStringList{"Alpha(A)", "big", "my deals"}));
    QStringList fields;
    for (QTreeWidgetItem *table : {Item("Alpha(A)"), Item("my deals")})
        for (int j = 0; j < table->childCount(); ++j)
            fields << table->child(j)->text(0);
    // A translated table reads "Alpha(A)" without a space, a titled field "Sum (Amount)" with one.
    // Later tests look the items up by exactly these texts.
    EXPECT_EQ(fields, (QStringList{"B", "C", "Deal name", "Sum (Amount)"}));
    // The handler is asked about this field too, although it has no title to give, and the path
    // carries no quotes.
    EXPECT_TRUE(FTitlePaths.contains("my deals.Deal name")) << FTitlePaths.join(", ").toStdString();
    EXPECT_TRUE(FTitlePaths.contains("A.B"));

    // The tables in use instead of all; without a handler none.
    FEditor.SetOnGetUsedTables([](QStringList &AList) { AList = {QStringLiteral("my deals")}; });
    // The connection is set again to rebuild the tree with the new handler.
    FEditor.SetConnection(&FSource.Connection());
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "my deals");
    FEditor.SetOnGetUsedTables({});
    FEditor.SetConnection(&FSource.Connection());
    // Dropping the handler does not switch the filter back to all tables. It stays on the used
    // ones, and with nobody to name them the tree is empty.
    EXPECT_EQ(FEditor.FilterTable(), TSQLEditor::TFilterTable::ftUsed);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}

// The composed query takes the own names, quoted for SQLite, whatever the items show.
TEST_F(SQLEditorTest, ChecksComposeTheQueryFromTheOwnNames)
{
    Check(Item("Alpha(A)", "B"), true);
    // Checking a field checks its table as well, as a selected field needs its table in the from
    // clause.
    EXPECT_EQ(Item("Alpha(A)")->checkState(0), Qt::Checked);
    EXPECT_EQ(FEditor.SQLText(), "select A.B from A");
    EXPECT_TRUE(FEditor.IsSQLChanged());
    Check(Item("Alpha(A)", "C"), true);
    EXPECT_EQ(FEditor.SQLText(), "select A.B, A.C from A");
    Check(Item("my deals", "Sum (Amount)"), true);
    // Quotes go where the name needs them: "my deals" has a space, while A and Amount are written
    // plain. Two tables are simply listed, without a join condition.
    EXPECT_EQ(FEditor.SQLText(), "select A.B, A.C, \"my deals\".Amount from A, \"my deals\"");

    // Unchecking a table takes its fields with it.
    Check(Item("Alpha(A)"), false);
    EXPECT_EQ(Item("Alpha(A)", "B")->checkState(0), Qt::Unchecked);
    EXPECT_EQ(FEditor.SQLText(), "select \"my deals\".Amount from \"my deals\"");
    // The composed text is also run, which shows that SQLite accepts the quoting. The table holds
    // two deals.
    ASSERT_TRUE(FEditor.ExecuteSQL(FEditor.SQLText()));
    EXPECT_EQ(FEditor.Query()->RecordCount(), 2);

    // Clearing the last field leaves the table checked, so the query falls back to all its
    // columns. Clearing the table too leaves an empty text and no item definitions.
    Check(Item("my deals", "Sum (Amount)"), false);
    EXPECT_EQ(FEditor.SQLText(), "select * from \"my deals\"");
    Check(Item("my deals"), false);
    EXPECT_EQ(FEditor.SQLText(), "");
    EXPECT_TRUE(FEditor.ItemDefs().empty());
}

TEST_F(SQLEditorTest, DoubleClickSelectsTheTableAndTheResultShowsIt)
{
    // Relabels the first field of the result. The grid's header must show the label, while the
    // second column keeps its field name.
    FEditor.SetOnGetTranslatedFields([](TDbQuery &AQuery) { AQuery.Field(0).DisplayLabel = QStringLiteral("Deal"); });
    // A double click on a field selects its whole table. The next one, on the table itself, must
    // give the same text and not add the table twice or toggle it off.
    FEditor.tvStructureDblClick(Item("my deals", "Deal name"));
    EXPECT_EQ(FEditor.SQLText(), "select * from \"my deals\"");
    FEditor.tvStructureDblClick(Item("my deals"));
    ASSERT_EQ(FEditor.SQLText(), "select * from \"my deals\"");
    Button()->click();
    ASSERT_EQ(Tabs()->currentWidget()->objectName(), "tbiResult");
    QAbstractItemModel *grid = Grid();
    ASSERT_EQ(grid->rowCount(), 2);
    ASSERT_EQ(grid->columnCount(), 2);
    EXPECT_EQ(grid->headerData(0, Qt::Horizontal).toString(), "Deal");
    EXPECT_EQ(grid->headerData(1, Qt::Horizontal).toString(), "Amount");
    EXPECT_EQ(grid->index(1, 0).data().toString(), "Beta");
    EXPECT_TRUE(FUi.Texts("message").isEmpty());
}

// Three presses: run and show the result, back to the SQL, show the result again
// without a run, as the text did not change.
TEST_F(SQLEditorTest, TheButtonRunsAnUnchangedTextOnce)
{
    FEditor.SetSQLText(QStringLiteral("select * from A"));
    Button()->click();
    EXPECT_EQ(Tabs()->currentWidget()->objectName(), "tbiResult");
    EXPECT_EQ(Button()->text(), "Edit SQL");
    Button()->click();
    EXPECT_EQ(Tabs()->currentWidget()->objectName(), "tbiSQL");
    EXPECT_EQ(Button()->text(), "Execute SQL");
    Button()->click();
    EXPECT_EQ(Tabs()->currentWidget()->objectName(), "tbiResult");
    // One line after three presses: the third press went back to the result without running the
    // query again.
    EXPECT_EQ(LogLinesWith("Query implemented in"), 1);

    const QListWidgetItem *line = Log()->item(0);
    // A time in square brackets, then the duration with exactly three decimals, for example "0.004
    // seconds". The anchors rule out text before or after it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[[^\]]+\]: Query implemented in \d+\.\d{3} seconds$)"))
                    .match(line->text())
                    .hasMatch())
        << line->text().toStdString();
    // rgba() packs alpha, red, green and blue, so 0xFF00008B is an opaque dark blue, the colour of
    // information lines.
    EXPECT_EQ(line->foreground().color().rgba(), 0xFF00008Bu);

    // The newest line first.
    FEditor.WriteEditorLog(QStringLiteral("second"), TLogType::Info);
    EXPECT_TRUE(Log()->item(0)->text().endsWith("]: second"));

    // The log folds away with its splitter.
    auto *expander = FEditor.findChild<TExpander *>(QStringLiteral("ExpanderLog"));
    QWidget *splitter = FEditor.findChild<QSplitterHandle *>(QStringLiteral("Splitter2"));
    ASSERT_NE(splitter, nullptr);
    expander->SetExpanded(false);
    // isHidden() is asked and not isVisible(): the editor is not shown in this test, so
    // isVisible() would be false whether or not the log was folded.
    EXPECT_TRUE(splitter->isHidden());
    expander->SetExpanded(true);
    EXPECT_FALSE(splitter->isHidden());
}

TEST_F(SQLEditorTest, BadSqlShowsTheMessageWithTheSqlAndAnErrorLine)
{
    FEditor.SetSQLText(QStringLiteral("select * from A"));
    // A good run comes first, so that there is a result of three rows for the failing query to
    // leave in place.
    ASSERT_TRUE(FEditor.ExecuteSQL(FEditor.SQLText()));
    const QString bad = QStringLiteral("select * from nowhere");
    FEditor.SetSQLText(bad);
    Button()->click();
    EXPECT_EQ(Tabs()->currentWidget()->objectName(), "tbiSQL");
    const QStringList messages = FUi.Texts("message");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("no such table: nowhere")) << messages[0].toStdString();
    // The box ends with the SQL on a line of its own, so the user sees which text failed.
    EXPECT_TRUE(messages[0].endsWith("\nSQL:\nselect * from nowhere")) << messages[0].toStdString();
    const QListWidgetItem *line = Log()->item(0);
    // The log names the database by its file name, without the temporary directory's path.
    EXPECT_TRUE(line->text().contains("]: Error during SQL request to database 'editor.sdb': "))
        << line->text().toStdString();
    EXPECT_TRUE(line->text().contains("no such table: nowhere"));
    // Errors are written in opaque red, against the dark blue of a successful run.
    EXPECT_EQ(line->foreground().color().rgba(), 0xFFFF0000u);
    // The last good result stays, and the text is still to be run.
    EXPECT_EQ(FEditor.Query()->RecordCount(), 3);
    EXPECT_TRUE(FEditor.IsSQLChanged());
}

// The rows fetched are reported; a cancel stops the fetch and the grid keeps the last result.
TEST_F(SQLEditorTest, ACancelledFetchKeepsTheLastResult)
{
    FEditor.SetSQLText(QStringLiteral("select * from A"));
    ASSERT_TRUE(FEditor.ExecuteSQL(FEditor.SQLText()));

    TRowsFeedback cancelling(true);
    FEditor.SetFeedback(&cancelling);
    FEditor.SetSQLText(QStringLiteral("select * from big"));
    // The fetch stops at the second report and the run counts as not done. The editor must then
    // still hold the three rows of A.
    EXPECT_FALSE(FEditor.ExecuteSQL(FEditor.SQLText()));
    EXPECT_GE(cancelling.Reports, 2);
    EXPECT_EQ(FEditor.Query()->RecordCount(), 3);
    EXPECT_EQ(Grid()->rowCount(), 3);
    // The header is checked besides the row count: "B" belongs to A, while the column of big is x,
    // so the columns were not replaced either.
    EXPECT_EQ(Grid()->headerData(0, Qt::Horizontal).toString(), "B");
    // A cancel is the user's wish and not an error, so no box appears. The single log line is that
    // of the first query.
    EXPECT_TRUE(FUi.Texts("message").isEmpty());
    EXPECT_EQ(LogLinesWith("Query implemented in"), 1);

    TRowsFeedback counting(false);
    // Replaces the cancelling feedback with one that just counts. The same text then runs to its
    // end, which shows that the cancel left nothing behind in the editor.
    FEditor.SetFeedback(&counting);
    EXPECT_TRUE(FEditor.ExecuteSQL(FEditor.SQLText()));
    EXPECT_GE(counting.Reports, 2);
    EXPECT_EQ(Grid()->rowCount(), 30000);
    // The editor is a member of the fixture and outlives the feedbacks, which are locals here, so
    // its pointer is cleared before they go.
    FEditor.SetFeedback(nullptr);
}

TEST_F(SQLEditorTest, TheRowLimitControlFollowsTheHostsLimits)
{
    // The control appears for the limits 150000 and 50, in either letter case. A limit of 100 is a
    // valid query but keeps it hidden, as does a text without a limit.
    const struct
    {
        const char *sql;
        bool shown;
        int limit;
    } cases[] = {
        {"select * from A order by C desc LIMIT 150000", true, 150000},
        {"select * from A order by C desc limit 50", true, 50},
        {"select * from A order by C desc LIMIT 100", false, 0},
        {"select * from A", false, 0},
    };
    auto *spin = FEditor.findChild<QSpinBox *>(QStringLiteral("sbCountLastRows"));
    auto *label = FEditor.findChild<QLabel *>(QStringLiteral("lblCountLastRows"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        FEditor.SetSQLText(QString::fromLatin1(c.sql));
        // Works from the current text, so the text is set first.
        FEditor.SetLimitRows();
        EXPECT_EQ(FEditor.IsExistLimitRows(), c.shown);
        EXPECT_EQ(!label->isHidden(), c.shown);
        // With the control hidden the value of the spin box means nothing and is not compared.
        if (c.shown)
            EXPECT_EQ(spin->value(), c.limit);
    }

    // The button writes the spin box's limit into the text before it runs it.
    FEditor.SetSQLText(QStringLiteral("select * from A order by C desc limit 50"));
    FEditor.SetLimitRows();
    // Just the box changes here; the text still says 50 until the button is pressed. Then the
    // number is replaced and "limit" keeps its lower case, and two of the three rows of A come
    // back.
    spin->setValue(2);
    Button()->click();
    EXPECT_EQ(FEditor.SQLText(), "select * from A order by C desc limit 2");
    EXPECT_EQ(Grid()->rowCount(), 2);
}

TEST(SQLEditorRules, ItemTextsAndComposedQueries)
{
    EXPECT_EQ(TSQLEditorRules::TableItemText("Deals", "Deals"), "Deals");
    // The own name is added in brackets when the shown name differs from it. Equal names, as in
    // the line above, are written once.
    EXPECT_EQ(TSQLEditorRules::TableItemText("Deals", "Сделки"), "Сделки(Deals)");
    EXPECT_EQ(TSQLEditorRules::FieldItemText("AMOUNT", ""), "AMOUNT");
    EXPECT_EQ(TSQLEditorRules::FieldItemText("AMOUNT", "Sum"), "Sum (AMOUNT)");
    EXPECT_EQ(TSQLEditorRules::ComposeSQL({"A"}, {"A.B"}), "select A.B from A");
    // Without fields the query takes all columns of the listed tables. Without tables, as in the
    // next check, it is empty even when a field is given.
    EXPECT_EQ(TSQLEditorRules::ComposeSQL({"A", "C"}, {}), "select * from A, C");
    EXPECT_EQ(TSQLEditorRules::ComposeSQL({}, {"A.B"}), "");
    // The directory is dropped and the quote inside the name is doubled, as in an SQL literal:
    // it's.sdb becomes 'it''s.sdb'.
    EXPECT_EQ(TSQLEditorRules::QuotedDatabaseName("/data/it's.sdb"), "'it''s.sdb'");
}

} // namespace
