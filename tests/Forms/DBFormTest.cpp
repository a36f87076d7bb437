// "Connect to database" over a small SQLite file and over server sources: the
// page it opens on, the settings it shows and writes, Cancel, and the grabbed SQL page.

#include "Crm/Crm.Types.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDataSource.h"
#include "FakeUserInterface.h"
#include "Forms/fmDBForm.h"
#include "Frames/frmSQLEditor.h"
#include "ModalDriver.h"
#include "TestDatabases.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Gives the page's object name rather than its index, so a check names the page it expects and
// does not depend on the order of the tabs.
QString CurrentPage(QWidget *ADialog)
{
    return Child<QTabWidget>(ADialog, "tbcMain")->currentWidget()->objectName();
}

// Collects the top-level items alone, which are the tables. Their columns hang below them as child
// items and are left out, so the result can be compared with a plain list of table names.
QStringList TreeTables(QWidget *ADialog)
{
    QStringList names;
    auto *tree = Child<QTreeWidget>(ADialog, "tvStructure");
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}

// Each test gets its own temporary folder with a fresh database, so what one test changes is not
// seen by the next. The form is reached as the program reaches it, through TDataManager, except
// where a test builds a TDBForm directly.
class DBFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = WriteTestFile(FDir.filePath(QStringLiteral("sales.sdb")), {}); // an empty file is an empty database
        TDbConnection setup;
        setup.SetDriverID(QStringLiteral("SQLite"));
        setup.Params().Database = FFile;
        setup.Open();
        setup.ExecSQL(QStringLiteral("create table Deals (Name text, Manager text, Amount real, Closed date)"));
        // Two of the three deals belong to Kim, so a filter on that manager gives a result that
        // differs from the whole table in its number of rows.
        setup.ExecSQL(QStringLiteral("insert into Deals values ('Alpha', 'Kim', 1200.5, '2024-03-01'), "
                                     "('Beta', 'Lee', 830, '2024-03-04'), ('Gamma', 'Kim', 2400, '2024-03-09')"));
        setup.ExecSQL(QStringLiteral("create table Managers (Name text, Team text)"));
        setup.ExecSQL(QStringLiteral("insert into Managers values ('Kim', 'North'), ('Lee', 'South')"));
        // Closed before a source opens the same file, so the tests read the tables through the
        // source's own connection and not through this one.
        setup.Close();
        // CreateDialog can find the form only after this registration, so it has to come before
        // the first DialogFor.
        RegisterDBForm();
    }
    // The registration made in SetUp is reached through static calls and belongs to no fixture
    // object, so it is undone here and not by a destructor.
    void TearDown() override { TDataManager::UnInitialize(); }

    // Uses EXPECT_TRUE because the ASSERT macros return without a value and do not compile in a
    // function that returns one. A failed load is therefore reported, and the test still goes on
    // with the source.
    std::shared_ptr<TSQLiteBase> OpenFile()
    {
        auto source = std::make_shared<TSQLiteBase>();
        EXPECT_TRUE(source->LoadFromFile(FFile));
        return source;
    }
    // A server source whose connection is the file, so it can be edited without a server.
    std::shared_ptr<TPostgresClient> ConnectedServer()
    {
        // The parameters describe a PostgreSQL server while the connection is switched to the
        // SQLite file and opened. The settings fields can then be checked against Params, and the
        // table tree against the tables that SetUp created.
        auto source = std::make_shared<TPostgresClient>();
        TQRDParams &p = *source->Params();
        p.ServerAddress = QStringLiteral("db.example");
        p.DBName = QStringLiteral("sales");
        p.UserName = QStringLiteral("analyst");
        p.Password = QStringLiteral("s3cret");
        source->SetSQL(QStringLiteral("select Name from Deals"));
        source->Connection().SetDriverID(QStringLiteral("SQLite"));
        source->Connection().Params().Database = FFile;
        source->Connection().Open();
        return source;
    }
    // Returns the dialog that the manager makes for the document's class. If none is registered,
    // the failure is recorded and the caller gets an empty pointer.
    static std::shared_ptr<IDocumentDialog> DialogFor(const IDocument &ADocument)
    {
        std::shared_ptr<IDocumentDialog> dialog;
        EXPECT_TRUE(TDataManager::CreateDialog(ADocument, dialog));
        return dialog;
    }

    QTemporaryDir FDir;
    QString FFile;
    FakeUserInterface FUi;
};

TEST_F(DBFormTest, IsRegisteredForTheSevenDatabaseClasses)
{
    const TDocumentClass registered[] = {TDataServerFirebird::StaticClass(), TOracleClient::StaticClass(),
                                         TDataServerMSSQL::StaticClass(),    TPostgresClient::StaticClass(),
                                         TMySQLClient::StaticClass(),        TMSAccessBase::StaticClass(),
                                         TSQLiteBase::StaticClass()};
    for (TDocumentClass documentClass : registered) {
        std::shared_ptr<IDocumentDialog> dialog;
        ASSERT_TRUE(TDataManager::CreateDialog(documentClass->Create(), dialog))
            << documentClass->ClassName.toStdString();
        // The manager hands out a wrapper, not the form itself, so the form's type is checked on
        // what GetDialog returns.
        auto *wrapper = dynamic_cast<TDocumentDialog *>(dialog.get());
        ASSERT_NE(wrapper, nullptr);
        EXPECT_NE(dynamic_cast<TDBForm *>(wrapper->GetDialog()), nullptr);
    }
    // The Firebird file class is not among the seven, although the Firebird server class is. Its
    // refusal shows that registration goes by the exact class.
    std::shared_ptr<IDocumentDialog> none;
    EXPECT_FALSE(TDataManager::CreateDialog(std::make_shared<TFirebirdBase>(), none));

    TDBForm form;
    EXPECT_EQ(form.windowTitle(), "Connect to database");
    EXPECT_FALSE(form.Relogin());
    // ADD_FAILURE marks the case where the call returns normally. The catch block then checks the
    // full text, in which the entity type appears by name.
    try {
        form.ExecuteAndLoadEntity(
            TzkEntityBundle::Create(TzkEntityType::Deals, TzkEntityType::Void, TzkReportSpecification::Plain));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TDBForm Deals - not implemented");
    }
}

TEST_F(DBFormTest, AnSqliteFileOpensOnTheSqlPageWithItsTables)
{
    const std::shared_ptr<TSQLiteBase> source = OpenFile();
    ASSERT_EQ(source->GetSQL(), "select * from Deals");
    const std::shared_ptr<IDocumentDialog> dialog = DialogFor(source);
    // The steps are handed over before Execute because Execute does not return until the form
    // closes. They run while the form is open and have to close it themselves, here with OK.
    WhenModal([](QWidget *AForm) {
        EXPECT_EQ(CurrentPage(AForm), "tbDataBase");
        // With the tab bar hidden the user cannot change pages by hand, so the form alone decides
        // which page is shown.
        EXPECT_TRUE(Child<QTabWidget>(AForm, "tbcMain")->tabBar()->isHidden());
        EXPECT_EQ(TreeTables(AForm), (QStringList{"Deals", "Managers"}));
        auto *memo = Child<QPlainTextEdit>(AForm, "SQL");
        EXPECT_EQ(memo->toPlainText(), "select * from Deals");
        memo->setPlainText(QStringLiteral("select Name, Amount from Deals where Manager = 'Kim'"));
        Child<QPushButton>(AForm, "btnOK")->click();
    });
    ASSERT_TRUE(dialog->Execute(false));
    EXPECT_EQ(dialog->GetDocument(), source);
    EXPECT_EQ(source->GetSQL(), "select Name, Amount from Deals where Manager = 'Kim'");
    const TGridArray &data = source->DataObj().Data();
    // Row 0 of the data holds the column names. The filter keeps Alpha and Gamma, so the size is 1
    // + 2 = 3, Cell(0, 1) is the second heading and Cell(2, 0) is the name in the second data row.
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(data.Cell(0, 1), "Amount");
    EXPECT_EQ(data.Cell(2, 0), "Gamma");
}

TEST_F(DBFormTest, UseOsAuthenticationDisablesAndClearsTheLogin)
{
    auto source = std::make_shared<TPostgresClient>();
    source->Params()->UserName = QStringLiteral("analyst");
    source->Params()->Password = QStringLiteral("s3cret");
    TDBForm form;
    // The form is given its document directly and never runs modally, so the effect of the check
    // box can be read from the source right after each change.
    form.SetDocument(source);
    auto *os = Child<QCheckBox>(&form, "chkUseOSAuth");
    auto *user = Child<QLineEdit>(&form, "edtUserName");
    auto *password = Child<QLineEdit>(&form, "edtPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Fills the field again, so that finding it empty after the tick is the work of the tick,
    // whatever SetDocument left in it.
    user->setText(QStringLiteral("analyst"));
    os->setChecked(true);
    EXPECT_FALSE(user->isEnabled());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_TRUE(user->text().isEmpty());
    // The check box writes straight into the source's parameters without waiting for OK. It also
    // clears the stored name and password, so no old login stays beside the OS authentication
    // flag.
    EXPECT_TRUE(source->Params()->OSAuthent);
    EXPECT_TRUE(source->Params()->UserName.isEmpty());
    EXPECT_TRUE(source->Params()->Password.isEmpty());
    // Unticking makes the fields usable again and resets the flag. The test does not expect the
    // cleared name and password to come back.
    os->setChecked(false);
    EXPECT_TRUE(user->isEnabled());
    EXPECT_TRUE(password->isEnabled());
    EXPECT_FALSE(source->Params()->OSAuthent);
}

TEST_F(DBFormTest, EditingAServerSourceShowsItsStoredValuesAndTheSqlPage)
{
    const std::shared_ptr<TPostgresClient> source = ConnectedServer();
    const std::shared_ptr<IDocumentDialog> dialog = DialogFor(source);
    // Execute(true) fills the fields from the stored parameters, unlike Execute(false) in the
    // Cancel test, where a server source starts with empty fields. As the source is already
    // connected, the SQL page is in front.
    WhenModal([](QWidget *AForm) {
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtServerAddress")->text(), "db.example");
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtDBName")->text(), "sales");
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtUserName")->text(), "analyst");
        EXPECT_EQ(Child<QLineEdit>(AForm, "edtPassword")->text(), "s3cret");
        EXPECT_FALSE(Child<QCheckBox>(AForm, "chkUseOSAuth")->isChecked());
        EXPECT_EQ(CurrentPage(AForm), "tbDataBase");
        EXPECT_EQ(TreeTables(AForm), (QStringList{"Deals", "Managers"}));
        EXPECT_EQ(Child<QPlainTextEdit>(AForm, "SQL")->toPlainText(), "select Name from Deals");
        Child<QPushButton>(AForm, "btnCancel")->click();
    });
    EXPECT_FALSE(dialog->Execute(true));
}

// Every keystroke writes into the source; Cancel puts back what was there.
TEST_F(DBFormTest, CancelLeavesTheSourceAsItWas)
{
    auto server = std::make_shared<TPostgresClient>();
    // A reference to the source's own parameters: inside the dialog it shows each edit as it
    // lands, and after the dialog it shows what Cancel put back.
    TQRDParams &p = *server->Params();
    p.ServerAddress = QStringLiteral("db.example");
    p.DBName = QStringLiteral("sales");
    p.UserName = QStringLiteral("analyst");
    p.Password = QStringLiteral("s3cret");
    server->SetSQL(QStringLiteral("select Name from Deals"));
    const std::shared_ptr<IDocumentDialog> serverDialog = DialogFor(server);
    WhenModal([&p](QWidget *AForm) {
        EXPECT_EQ(CurrentPage(AForm), "tbConnect");
        // The field starts empty, so typing one letter gives "x" and not "db.examplex". The
        // untouched DBName is empty in the source as well, which means Cancel must restore more
        // than the fields that were edited.
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtServerAddress"), "x");
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtPassword"), "y");
        EXPECT_EQ(p.ServerAddress, "x");
        EXPECT_EQ(p.Password, "y");
        EXPECT_TRUE(p.DBName.isEmpty());
        // Ticking this also clears the user name and password in the source, so the checks after
        // Cancel cover values changed by the form as well as those changed by typing.
        Child<QCheckBox>(AForm, "chkUseOSAuth")->setChecked(true);
        Child<QPushButton>(AForm, "btnCancel")->click();
    });
    EXPECT_FALSE(serverDialog->Execute(false));
    EXPECT_EQ(p.ServerAddress, "db.example");
    EXPECT_EQ(p.DBName, "sales");
    EXPECT_EQ(p.UserName, "analyst");
    EXPECT_EQ(p.Password, "s3cret");
    EXPECT_FALSE(p.OSAuthent);
    EXPECT_EQ(server->GetSQL(), "select Name from Deals");

    const std::shared_ptr<TSQLiteBase> file = OpenFile();
    const std::shared_ptr<IDocumentDialog> fileDialog = DialogFor(file);
    WhenModal([](QWidget *AForm) {
        Child<QPlainTextEdit>(AForm, "SQL")->setPlainText(QStringLiteral("select * from Managers"));
        // Escape is the other way to leave the form and must undo the edit just as the Cancel
        // button does.
        QTest::keyClick(AForm, Qt::Key_Escape);
    });
    EXPECT_FALSE(fileDialog->Execute(false));
    EXPECT_EQ(file->GetSQL(), "select * from Deals");
    // Checks the loaded data as well as the SQL text. The second column of Deals is Manager while
    // that of Managers is Team, so this heading tells which query the data came from.
    EXPECT_EQ(file->DataObj().Data().Cell(0, 1), "Manager");
}

TEST_F(DBFormTest, AFailingConnectStaysOnTheSettingsAndSaysWhy)
{
    auto server = std::make_shared<TPostgresClient>();
    server->Params()->Port = QStringLiteral("1"); // nothing listens there
    const std::shared_ptr<IDocumentDialog> dialog = DialogFor(server);
    WhenModal([](QWidget *AForm) {
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtServerAddress"), "127.0.0.1");
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtDBName"), "sales");
        // The click returns only after the attempt has failed, so the page can be checked on the
        // next line without waiting.
        Child<QPushButton>(AForm, "btnConnect")->click();
        EXPECT_EQ(CurrentPage(AForm), "tbConnect");
        Child<QPushButton>(AForm, "btnCancel")->click();
    });
    EXPECT_FALSE(dialog->Execute(false));
    // The error goes to the fake user interface, which keeps the text instead of opening a message
    // box that would block the test.
    const QStringList messages = FUi.Texts("message");
    // Stops here if there is no message, because messages[0] on an empty list would be out of
    // range.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error: [zkDataSource]-Postgres.Connect: ")) << messages[0].toStdString();
}

TEST_F(DBFormTest, ConnectToAPostgreSqlServerShowsTheSqlPage)
{
    ZK_SKIP_WITHOUT_SERVER(pg, "PG");
    // The process id keeps the table names apart when several runs use the same server at once.
    const QString table = QStringLiteral("zk_dbform_%1").arg(QCoreApplication::applicationPid());
    TDbConnection setup;
    setup.SetDriverID(QStringLiteral("PG"));
    setup.Params().Server = pg->Host;
    setup.Params().Port = pg->Port;
    setup.Params().Database = pg->Database;
    setup.Params().UserName = pg->User;
    setup.Open();
    setup.ExecSQL(QStringLiteral("create table %1 (\"Deal name\" text, amount real)").arg(table));
    setup.ExecSQL(QStringLiteral("insert into %1 values ('Alpha', 1.5)").arg(table));

    auto server = std::make_shared<TPostgresClient>();
    // The steps below type the address, database and user but no port, so the port is set on the
    // source beforehand. Params holds it as text.
    server->Params()->Port = QString::number(pg->Port);
    const std::shared_ptr<IDocumentDialog> dialog = DialogFor(server);
    // A local copy that the steps capture by reference. This is sound because Execute returns
    // before the copy goes out of scope.
    const TTestServer s = *pg;
    WhenModal([&s, &table](QWidget *AForm) {
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtServerAddress"), s.Host);
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtDBName"), s.Database);
        QTest::keyClicks(Child<QLineEdit>(AForm, "edtUserName"), s.User);
        Child<QPushButton>(AForm, "btnConnect")->click();
        EXPECT_EQ(CurrentPage(AForm), "tbDataBase");
        EXPECT_TRUE(TreeTables(AForm).contains(table));
        Child<QPlainTextEdit>(AForm, "SQL")->setPlainText(QStringLiteral("select * from %1").arg(table));
        Child<QPushButton>(AForm, "btnOK")->click();
    });
    // The result is kept and the table dropped before anything is asserted. A failing ASSERT
    // leaves the test at once and would leave the table behind on the server.
    const bool accepted = dialog->Execute(false);
    setup.ExecSQL(QStringLiteral("drop table %1").arg(table));
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(FUi.Texts("message").isEmpty()) << FUi.Texts("message").join("\n").toStdString();
    // The heading row and the one inserted row make 2, so the first value is in row 1.
    ASSERT_EQ(server->DataObj().Data().size(), 2);
    EXPECT_EQ(server->DataObj().Data().Cell(1, 0), "Alpha");
}

// The SQL page as the user sees it: the tree, the memo with its log, and the result grid
// (the two tabs side by side in one picture).
TEST_F(DBFormTest, TheGrabbedSqlPageShowsTreeMemoAndGrid)
{
    const std::shared_ptr<TSQLiteBase> source = OpenFile();
    const std::shared_ptr<IDocumentDialog> dialog = DialogFor(source);
    // The picture goes to the path in the environment variable when that is set, and otherwise
    // into the temporary folder, which is removed after the test.
    const QString out = qEnvironmentVariable("ZK_DBFORM_SCREENSHOT", FDir.filePath(QStringLiteral("DBForm.png")));
    WhenModal([&out](QWidget *AForm) {
        AForm->resize(960, 600);
        auto *tree = Child<QTreeWidget>(AForm, "tvStructure");
        tree->expandAll();
        // The children of a table are its columns in the order of creation: 0 is Name, 1 is
        // Manager, 2 is Amount. Ticking 0 and 2 builds the statement that is checked at the end,
        // in which each column carries its table's name.
        tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
        tree->topLevelItem(0)->child(2)->setCheckState(0, Qt::Checked);
        // Lets pending layout and paint events run before the form is grabbed.
        QTest::qWait(20);
        const QImage sqlTab = AForm->grab().toImage();
        Child<QPushButton>(AForm, "btnExecAndEditSQL")->click();
        EXPECT_EQ(Child<QTabWidget>(AForm, "tbcEditor")->currentWidget()->objectName(), "tbiResult");
        // The grid model counts data rows only, so the three deals give 3, while the source's own
        // array would count the heading row too.
        EXPECT_EQ(Child<QTableView>(AForm, "Grid1")->model()->rowCount(), 3);
        QTest::qWait(20);
        const QImage resultTab = AForm->grab().toImage();
        // Wide enough for both pictures with a gap of 8 pixels, and as high as the higher one. At
        // 960 by 600 each, that makes 1928 by 600.
        QImage both(sqlTab.width() + resultTab.width() + 8, qMax(sqlTab.height(), resultTab.height()),
                    QImage::Format_RGB32);
        both.fill(Qt::white);
        {
            // The painter lives in its own block so that it has finished with the image before the
            // image is saved.
            QPainter painter(&both);
            painter.drawImage(0, 0, sqlTab);
            painter.drawImage(sqlTab.width() + 8, 0, resultTab);
        }
        EXPECT_TRUE(both.save(out));
        for (const QImage *image : {&sqlTab, &resultTab}) {
            // Looks at every fourth pixel in both directions and counts the different colours. A
            // page that came out blank would have just a few, so more than 20 means that something
            // was drawn.
            QSet<QRgb> colours;
            for (int y = 0; y < image->height(); y += 4)
                for (int x = 0; x < image->width(); x += 4)
                    colours.insert(image->pixel(x, y));
            EXPECT_GT(colours.size(), 20);
        }
        Child<QPushButton>(AForm, "btnOK")->click();
    });
    ASSERT_TRUE(dialog->Execute(false));
    EXPECT_EQ(source->GetSQL(), "select Deals.Name, Deals.Amount from Deals");
}

} // namespace
