// From a file to an analysis tab through the main window's road, offscreen.

#include "ModalDriver.h"
#include "SalesTable.h"
#include "ShellFixture.h"

#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkChartView.h"
#include "Frames/StarterFrame.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <set>

namespace {

// The resident size of the process, with the heap's free memory given back first.
qint64 ResidentBytes()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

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

// The Bitrix24 tile opens the portal's login; Cancel there opens nothing and says nothing.
TEST_F(OpenRoadTest, TheBitrix24TileOpensThePortalLogin)
{
    QString title;
    WhenModal([&](QWidget *AModal) {
        title = AModal->windowTitle();
        QTest::mouseClick(Child<QPushButton>(AModal, "btnCancel"), Qt::LeftButton);
    });
    Window->StarterFrame()->ItemClick(Window->StarterFrame()->Bitrix24());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !title.isEmpty(); }, TStarterFrame::ClickDelay + 5000));
    QTest::qWait(100);
    EXPECT_EQ(title, "Bitrix24 login");
    EXPECT_TRUE(Frames().isEmpty());
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

// What cannot be done is said in an ordinary error box with its reason, not on the
// form for unexpected errors.
TEST_F(OpenRoadTest, ErrorsOfTheUserReachThemAsAMessage)
{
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

// One progress runs from the file's first block to the analysis, and a Cancel heard at
// any of its reports stops the open: no tab, no message, the tabs as they were. A click
// made while the bar stands at the read's end is heard at the next report.
TEST_F(OpenRoadTest, ACancelAtAnyMomentOfAnOpenStopsIt)
{
    Window->LoadDocument(WriteSales("cancel/Kept.csv"));
    ASSERT_EQ(Frames().size(), 1);
    TFrameAnalyze *kept = Frames().first();
    const QString file = WriteTestFile(Path("cancel/Large.csv"), SalesCsv(20000));
    const QString read = "Loading Large.csv";
    Ui.Progress.clear();
    Window->LoadDocument(file);
    ASSERT_EQ(Frames().size(), 2);
    Window->CloseAnalyzeTab(Window->DocumentTabs().last());
    IAnalysisFrame *current = Window->CurFrame();
    ASSERT_GE(Ui.Progress.size(), 20);
    // The read's last report stands within a report step of its end.
    double readEnd = 0;
    for (const auto &report : std::as_const(Ui.Progress))
        if (report.Step == read && !report.Finished)
            readEnd = std::max(readEnd, report.Progress);
    readEnd -= TFeedback::ReportStep;

    using TReports = QList<FakeUserInterface::ProgressReport>;
    std::vector<std::pair<QString, std::function<bool(const TReports &)>>> moments = {
        {"the first report", [](const TReports &AReports) { return AReports.size() == 1; }},
        {"after the read's end",
         [&](const TReports &AReports) {
             if (AReports.size() < 2)
                 return false;
             const auto &previous = AReports[AReports.size() - 2];
             return previous.Step == read && !previous.Finished && previous.Progress > readEnd;
         }},
    };
    for (int percent = 10; percent < 100; percent += 10)
        moments.emplace_back(QString("at %1 %").arg(percent), [percent](const TReports &AReports) {
            return !AReports.last().Finished && AReports.last().Progress >= percent;
        });
    for (const auto &[name, when] : moments) {
        SCOPED_TRACE(name.toStdString());
        Ui.Progress.clear();
        Ui.CancelWhen = when;
        Window->LoadDocument(file);
        EXPECT_EQ(Frames(), QList<TFrameAnalyze *>{kept});
        EXPECT_EQ(Window->CurFrame(), current);
        EXPECT_TRUE(Ui.Calls.isEmpty());
        ASSERT_FALSE(Ui.Progress.isEmpty());
        EXPECT_TRUE(Ui.Progress.last().Finished) << "the display goes";
        EXPECT_EQ(std::count_if(Ui.Progress.cbegin(), Ui.Progress.cend(),
                                [](const auto &AReport) { return AReport.Finished; }),
                  1);
    }
    Ui.CancelWhen = nullptr;
    Window->LoadDocument(file);
    EXPECT_EQ(Frames().size(), 2);
}

// Run in a child process by the test below, so that the heap it measures is its own.
TEST_F(OpenRoadTest, DISABLED_OpenAndCloseALargeFileRepeatedly)
{
    const QString file = qEnvironmentVariable("ZK_LARGE_CSV");
    if (file.isEmpty())
        GTEST_SKIP() << "run by OpenRoadMemory.ClosingEveryTabGivesTheMemoryBack";
    {
        // The chart library sets itself up once, like the fonts and styles: before the
        // measure, not in the middle of the analysis's memory.
        TChartView chart;
        chart.resize(400, 300);
        chart.grab();
    }
    qint64 before = ResidentBytes();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Window->LoadDocument(file);
        ASSERT_EQ(Frames().size(), 1);
        const qint64 open = ResidentBytes();
        for (TTabItemClose *tab : Window->DocumentTabs())
            Window->CloseAnalyzeTab(tab);
        QCoreApplication::processEvents();
        const qint64 closed = ResidentBytes();
        // What the analysis took comes back: all but what the first one sets up once
        // (fonts, styles, the views' caches, the pool's threads' arenas, which vary with
        // the machine's load), and then all but a little each time.
        EXPECT_LT(closed - before, (open - before) / (round == 0 ? 4 : 8))
            << "before " << (before >> 20) << " MB, open " << (open >> 20) << " MB, closed " << (closed >> 20) << " MB";
        before = closed;
    }
}

TEST(OpenRoadMemory, ClosingEveryTabGivesTheMemoryBack)
{
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "measures the C library's heap";
#endif
    QTemporaryDir dir;
    const QString file = dir.filePath("large.csv");
    ASSERT_EQ(WriteTestFile(file, SalesCsv(100000)), file);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZK_LARGE_CSV"), file);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=OpenRoadTest.DISABLED_OpenAndCloseALargeFileRepeatedly")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace
