// From a file to an analysis tab through the main window's road, offscreen.

#include "ShellFixture.h"

#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/StarterFrame.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace {

class OpenRoadTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        OpenWindow();
        Window->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*Window));
    }
    void TearDown() override
    {
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    QString WriteSales(const QString &ARelative, int ARows = 12)
    {
        QString text = "Date;Manager;Amount\r\n";
        for (int i = 0; i < ARows; ++i)
            text += QString("%1.05.2024;%2;%3\r\n")
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(QStringList({"Ann", "Bob", "Cyrill"})[i % 3])
                        .arg(10 + i);
        return WriteTestFile(Path(ARelative), text.toUtf8());
    }

    QList<TFrameAnalyze *> Frames()
    {
        QList<TFrameAnalyze *> frames;
        for (TTabItemClose *tab : Window->DocumentTabs())
            frames << dynamic_cast<TFrameAnalyze *>(Window->FrameOf(tab));
        return frames;
    }
};

TEST_F(OpenRoadTest, AFileBecomesAnAnalysisTabWithTheKanbanShown)
{
    const QString file = WriteSales("data/Sales.csv");
    Window->LoadDocument(file);
    const QList<TFrameAnalyze *> frames = Frames();
    ASSERT_EQ(frames.size(), 1);
    ASSERT_NE(frames[0], nullptr);
    EXPECT_EQ(frames[0]->ActiveViewTab(), "tbFullPivot");
    EXPECT_GT(frames[0]->KanbanGrid()->model()->columnCount(), 1);
    // A project from a data file starts unsaved; the new tab stands before "+" and is active.
    EXPECT_TRUE(frames[0]->NeedSave());
    const int index = Window->AnalyzeTabs()->indexOf(Window->DocumentTabs()[0]);
    EXPECT_EQ(index, Window->AnalyzeTabs()->count() - 2);
    EXPECT_EQ(Window->AnalyzeTabs()->currentIndex(), index);
    EXPECT_EQ(Window->AnalyzeTabs()->tabText(index), "Sales.csv*");
    EXPECT_EQ(Window->CurFrame(), frames[0]);
    // Recorded in the recent documents.
    ASSERT_FALSE(Settings->RecentDocs().isEmpty());
    EXPECT_EQ(Settings->RecentDocs().front().FullName, file);
}

// One tab per file: opening a file again, by name or picked in the open dialog,
// only activates its tab.
TEST_F(OpenRoadTest, AFileOpenAlreadyIsActivatedNotOpenedAgain)
{
    const QString file = WriteSales("again/Sales.csv");
    const QString other = WriteSales("again/Other.csv");
    Window->LoadDocument(file);
    Window->LoadDocument(other);
    ASSERT_EQ(Frames().size(), 2);
    Window->LoadDocument(file);
    EXPECT_EQ(Frames().size(), 2);
    EXPECT_EQ(Window->CurFrame(), Frames()[0]);
    Ui.FileNames.push_back(other);
    Window->Action(QStringLiteral("acOpen"))->trigger();
    EXPECT_EQ(Frames().size(), 2);
    EXPECT_EQ(Window->CurFrame(), Frames()[1]);
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

class SaveTest : public OpenRoadTest
{
protected:
    // The lanes of the current frame, left to right.
    QStringList Lanes() const
    {
        QStringList names;
        for (TParameter *p : static_cast<TFrameAnalyze *>(Window->CurFrame())->Fin()->Parameters())
            names << p->Name();
        return names;
    }
};

// Save As offers a project file ("Talvex (*.qrd)") under the document's name in its
// folder, and the window's title names the project at once.
TEST_F(SaveTest, SaveAsOffersAProjectFileUnderTheDocumentsName)
{
    const QString file = WriteSales("save/Sales.csv");
    Window->LoadDocument(file);
    ASSERT_EQ(Frames().size(), 1);
    const QString project = Path("save/Sales.qrd");
    Ui.FileNames.push_back(project);
    Window->Action(QStringLiteral("acSaveAs"))->trigger();
    const FakeUserInterface::Call asked = Ui.Last("save");
    EXPECT_EQ(asked.Filter, QStringLiteral("Talvex (*.qrd)"));
    EXPECT_EQ(asked.FileName, QStringLiteral("Sales"));
    EXPECT_EQ(QDir(asked.Folder).canonicalPath(), QDir(Path("save")).canonicalPath());
    ASSERT_TRUE(QFileInfo::exists(project));
    EXPECT_FALSE(Frames()[0]->NeedSave());
    EXPECT_TRUE(Window->windowTitle().startsWith(QStringLiteral("Sales.qrd - ")))
        << Window->windowTitle().toStdString();
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

// Save of an opened project writes the lanes as Save As does: a moved lane stays moved
// after the project is closed and opened again.
TEST_F(SaveTest, SaveKeepsAMovedLane)
{
    Window->LoadDocument(WriteSales("lanes/Sales.csv"));
    const QString project = Path("lanes/Sales.qrd");
    Ui.FileNames.push_back(project);
    Window->Action(QStringLiteral("acSaveAs"))->trigger();
    ASSERT_TRUE(QFileInfo::exists(project));
    // Date, its Total, Manager, Amount; the date lane always comes first on a load.
    const QStringList before = Lanes();
    ASSERT_EQ(before.size(), 4);
    ASSERT_EQ(before.back(), "Amount");

    QHeaderView *header = Frames()[0]->KanbanGrid()->horizontalHeader();
    header->moveSection(3, 2);
    QCoreApplication::processEvents();
    QStringList moved = before;
    moved.move(3, 2);
    ASSERT_EQ(Lanes(), moved);
    ASSERT_TRUE(Frames()[0]->NeedSave());
    Window->Action(QStringLiteral("acSave"))->trigger();
    EXPECT_FALSE(Frames()[0]->NeedSave());
    EXPECT_EQ(Ui.Texts("save").size(), 1); // in place, no dialog

    Window->DocumentTabs()[0]->Close();
    ASSERT_TRUE(Frames().isEmpty());
    Window->LoadDocument(project);
    ASSERT_EQ(Frames().size(), 1);
    EXPECT_EQ(Lanes(), moved);
}

// What cannot be done is said in an ordinary error box with its reason, not on the
// form for unexpected errors.
TEST_F(OpenRoadTest, ErrorsOfTheUserReachThemAsAMessage)
{
    Window->StarterFrame()->ItemClick(Window->StarterFrame()->Bitrix24());
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(Ui.Texts("message"), QStringList({"Bitrix24 is not available in this version."}));

    Ui.Calls.clear();
    Window->LoadDocument(WriteTestFile(Path("bad/garbage.qrd"), QByteArray("\x01\x02 no project \xff")));
    EXPECT_TRUE(Frames().isEmpty());
    ASSERT_EQ(Ui.Texts("message").size(), 1);
    EXPECT_TRUE(Ui.Texts("message")[0].startsWith(GlobalStrings.InvalidQrdFile))
        << Ui.Texts("message")[0].toStdString();

    Ui.Calls.clear();
    Window->Action(QStringLiteral("acSave"))->trigger();
    EXPECT_EQ(Ui.Texts("message"), QStringList({GlobalStrings.NoDocumentSelected}));
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
    for (const FakeUserInterface::Call &call : Ui.Calls)
        EXPECT_EQ(call.Type, TMsgDlgType::mtError);
}

TEST_F(OpenRoadTest, DroppedFilesOpenInTheirOrderAfterTheDrop)
{
    const QString first = WriteSales("drop/First.csv");
    const QString second = WriteSales("drop/Second.csv");
    Window->DragDrop({first, Path("drop/missing.csv"), second});
    EXPECT_TRUE(Frames().isEmpty());
    QTest::qWait(TMainForm::DropOpenDelay + 200);
    const QList<TFrameAnalyze *> frames = Frames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0]->DocumentName(), "First.csv");
    EXPECT_EQ(frames[1]->DocumentName(), "Second.csv");
}

TEST_F(OpenRoadTest, FiftyRowsShowTheRowLimitNotice)
{
    struct TCase
    {
        int Rows;
        bool Notice;
    } cases[] = {{49, false}, {50, true}, {51, false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Rows);
        Ui.Calls.clear();
        Window->LoadDocument(WriteSales(QString("limit/rows%1.csv").arg(c.Rows), c.Rows));
        bool shown = false;
        for (const auto &call : Ui.Calls)
            shown = shown || call.Text == "Last 50 rows loaded.";
        EXPECT_EQ(shown, c.Notice);
    }
}

} // namespace
