/*
 * Checks the start page and the file menu, the two places where a user picks a document, and the
 * grid that lays out tiles. The start page holds a click back for a delay, and the menu does the
 * same with the page for a hovered entry; a menu choice runs once its popup has closed. Choices
 * come back through callbacks that the tests collect in lists, as a file name, a clicked tile or
 * the tag of an entry. The delays run in real time, so the tests wait slightly longer than the
 * constants the frames declare.
 */
#include "ShellFixture.h"

#include "Controls/zkGridLayout.h"
#include "Controls/zkListItems.h"
#include "Controls/zkPopup.h"
#include "Documents/zkDataManager.h"
#include "Frames/FileMenuFrame.h"
#include "Frames/StarterFrame.h"
#include "Frames/zkShellConfig.h"

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>

namespace {

// Settings with a few recent documents, one of a kind no mask matches.
class FramesTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // These tests use the recent list without opening a window, so the settings have to be
        // made here, after the base class has put the temporary environment in place.
        InitializeSettings();
    }

    QStringList AddMixedRecent()
    {
        const QStringList names = {WriteTestFile(Path("r/Deals.qrd"), "x"), WriteTestFile(Path("r/Sales.xlsx"), "x"),
                                   WriteTestFile(Path("r/Notes.txt"), "x")};
        // Added backwards, so that names[0] ends on top and an index into the returned list is
        // also the row in the recent list.
        for (auto it = names.crbegin(); it != names.crend(); ++it)
            Settings->AddRecentDocument(*it);
        return names;
    }
};

TEST(GridLayout, ColumnsFromTheWidthAndRowsFromTheItems)
{
    TGridLayout grid;
    grid.SetItemSize(220, 180);
    for (int i = 0; i < 5; ++i)
        grid.AddItem(new QWidget);
    // Two items of 220 fit into a width of 500, since 2 * 220 = 440 and a third would need 660.
    // Five items in two columns take three rows, so the height becomes 540 whatever it was before.
    grid.resize(500, 10);
    grid.GridResize();
    EXPECT_EQ(grid.height(), 3 * 180);
    // Items fill the grid row by row: the second stands to the right of the first at x = 220, and
    // the third starts the next row at y = 180.
    EXPECT_EQ(grid.Items()[1]->geometry(), QRect(220, 0, 220, 180));
    EXPECT_EQ(grid.Items()[2]->geometry(), QRect(0, 180, 220, 180));
    // Narrower than one item: nothing changes.
    grid.resize(100, grid.height());
    grid.GridResize();
    EXPECT_EQ(grid.height(), 3 * 180);
}

TEST_F(FramesTest, StartPageListsTheRecentDocumentsWithTheirKindsImages)
{
    const QStringList names = AddMixedRecent();
    TStarterFrame start;
    start.FillRecentDocs();
    QListWidget *list = start.RecentList();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Deals.qrd"));
    // The detail line is the folder with its closing slash, while the full path stays in the tag
    // and the tool tip.
    EXPECT_EQ(list->item(0)->data(ListItemRole::Detail).toString(), Path("r") + QLatin1Char('/'));
    EXPECT_EQ(ItemTagString(list->item(1)), names[1]);
    EXPECT_EQ(list->item(1)->data(ListItemRole::ImageIndex).toInt(), 42);
    // Project files and unknown files belong to no registered kind.
    EXPECT_EQ(list->item(2)->data(ListItemRole::ImageIndex).toInt(), 17);
    EXPECT_EQ(list->item(2)->toolTip(), Path("r/Notes.txt"));
    // The page was never shown, so isVisible() would be false in any case. isHidden() tells
    // whether the area itself was hidden.
    EXPECT_FALSE(start.findChild<QWidget *>(QStringLiteral("layRecent"))->isHidden());
}

TEST_F(FramesTest, AnEmptyRecentListHidesTheRecentArea)
{
    TStarterFrame start;
    start.FillRecentDocs();
    EXPECT_TRUE(start.findChild<QWidget *>(QStringLiteral("layRecent"))->isHidden());
}

TEST_F(FramesTest, RemoveItemTakesTheHoveredEntryOnly)
{
    AddMixedRecent();
    TStarterFrame start;
    // The page needs a real size and must be shown, because the mouse is moved to an item's
    // rectangle further down.
    start.resize(900, 600);
    start.show();
    start.FillRecentDocs();
    QListWidget *list = start.RecentList();
    QTest::qWait(20);

    // Not over an item: the list is only refilled.
    start.MenuItem1Click();
    EXPECT_EQ(Settings->RecentDocs().size(), 3);

    QTest::mouseMove(list->viewport(), list->visualItemRect(list->item(1)).center());
    QTest::qWait(20);
    ASSERT_EQ(start.HoverIndex(), 1);
    EXPECT_TRUE(start.findChild<QWidget *>(QStringLiteral("recSelection"))->isVisible());
    // Row 1 is Sales.xlsx. Once it is gone, Notes.txt moves up from row 2 to row 1.
    start.MenuItem1Click();
    ASSERT_EQ(Settings->RecentDocs().size(), 2);
    EXPECT_EQ(DocDisplayName(Settings->RecentDocs()[1]), QStringLiteral("Notes.txt"));
    // The hover is dropped with the entry, so repeating the command cannot remove the one that
    // moved into its place.
    EXPECT_EQ(start.HoverIndex(), -1);
    EXPECT_EQ(list->count(), 2);
}

TEST_F(FramesTest, ClicksWaitAndOnlyTheLastOneRuns)
{
    const QStringList names = AddMixedRecent();
    TStarterFrame start;
    start.FillRecentDocs();
    QStringList loads;
    QList<QObject *> tiles;
    start.SetOnLoadFileName([&](const QString &AFileName) { loads << AFileName; });
    start.SetOnTileClick([&](QObject *ASender) { tiles << ASender; });
    QToolButton *csv = start.AddDocument(TDataManager::DocumentKinds()[0]);

    // Two clicks within one delay: the recent item replaces the open tile that was still waiting,
    // so a single load of names[1] comes out and no empty name before it.
    start.ItemClick(start.findChild<QToolButton *>(QStringLiteral("btnOpen")));
    start.RecentItemClick(start.RecentList()->item(1));
    EXPECT_TRUE(loads.isEmpty());
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(loads, QStringList({names[1]}));

    start.ItemClick(csv);
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(tiles, QList<QObject *>({csv}));

    // Clicked alone, the open tile reports an empty file name, which is how the receiver tells it
    // from a chosen document.
    start.ItemClick(start.findChild<QToolButton *>(QStringLiteral("btnOpen")));
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(loads, QStringList({names[1], QString()}));

    // The project-file tile asks for a project file in the examples folder.
    Ui.FileNames.push_back(QStringLiteral("/data/Plan.qrd"));
    start.ItemClick(start.findChild<QToolButton *>(QStringLiteral("btnOpenQrd")));
    QTest::qWait(TStarterFrame::ClickDelay + 100);
    EXPECT_EQ(loads.last(), QStringLiteral("/data/Plan.qrd"));
    EXPECT_EQ(start.findChild<QToolButton *>(QStringLiteral("btnOpenQrd"))->text(), QStringLiteral("Talvex"));
}

TEST_F(FramesTest, TutorialMenuNamesItsLessons)
{
    TStarterFrame start;
    QList<TSlide> slides;
    start.SetOnSelectedTutorial([&](TSlide ASlide) { slides << ASlide; });
    auto *menu = start.findChild<QMenu *>(QStringLiteral("pmTutorials"));
    for (const char *name : {"miBasics", "miCustomRatios", "miDrillParams", "miBars", "miB24", "miAmo", "miVideo"})
        menu->findChild<QAction *>(QLatin1String(name))->trigger();
    // A sender that is not one of the menu's items yields sNoTutorial. Eight calls therefore give
    // seven slides: six lessons and this one, with none for the video item.
    QObject other;
    start.SelectTutorialMenuClick(&other);
    EXPECT_EQ(slides,
              QList<TSlide>({TSlide::s1Promo, TSlide::s5CustomRatioFirst, TSlide::s8DrillCut, TSlide::s4BarsSelectBars,
                             TSlide::s2B24Promo, TSlide::s3AmoPromo, TSlide::sNoTutorial}));
    // The video item opens the page and starts no lesson.
    EXPECT_EQ(Ui.Texts("url"), QStringList({TShellConfig::Read().VideoTutorialsPage}));
}

// --- File menu ---

class FileMenuTest : public FramesTest
{
protected:
    void SetUp() override
    {
        FramesTest::SetUp();
        Menu = new TFileMenuFrame(&Popup);
        Popup.resize(Menu->size());
        // The kinds were registered by the base SetUp, so that has to run before this loop;
        // otherwise the menu would get no entries for them.
        for (const TDescription &kind : TDataManager::DocumentKinds())
            Menu->AddDocument(kind);
    }

    // Calls the handler with the centre of the entry's rectangle in its own list, so the result
    // does not depend on where the real pointer is.
    void Hover(const char *AItem)
    {
        QListWidgetItem *item = Menu->Item(QLatin1String(AItem));
        Menu->ListMouseMove(item->listWidget(), item->listWidget()->visualItemRect(item).center());
    }

    TPopup Popup;
    TFileMenuFrame *Menu = nullptr;
};

TEST_F(FileMenuTest, RestingOnAnEntryShowsItsListAfterTheDelay)
{
    Popup.Popup(QPoint(0, 0));
    QTest::qWait(20);
    EXPECT_EQ(Menu->CurrentPage(), QStringLiteral("tbClear"));
    Hover("lbiOpen");
    EXPECT_EQ(Menu->CurrentPage(), QStringLiteral("tbClear"));
    // Moving on does not restart the delay: the entry under the mouse when it ends counts.
    QTest::qWait(TFileMenuFrame::HoverDelay / 2);
    Hover("lbiRecentDoc");
    QTest::qWait(TFileMenuFrame::HoverDelay / 2 + 60);
    EXPECT_EQ(Menu->CurrentPage(), QStringLiteral("tbRecentDoc"));

    struct TCase
    {
        const char *Item;
        const char *Page;
    };
    // The options entry has no list and brings back the empty page. lbiOpen comes last, so that
    // the check after the loop starts from tbOpenFile.
    for (const TCase c : {TCase{"lbiConnectDB", "tbConnectDB"}, TCase{"lbiWebData", "tbWeb"},
                          TCase{"lbiOptions", "tbClear"}, TCase{"lbiOpen", "tbOpenFile"}}) {
        Hover(c.Item);
        QTest::qWait(TFileMenuFrame::HoverDelay + 60);
        EXPECT_EQ(Menu->CurrentPage(), QLatin1String(c.Page)) << c.Item;
    }
    // An entry of a sub-list changes nothing.
    Hover("lbiOpenAll");
    QTest::qWait(TFileMenuFrame::HoverDelay + 60);
    EXPECT_EQ(Menu->CurrentPage(), QStringLiteral("tbOpenFile"));
}

TEST_F(FileMenuTest, AChoiceRunsOnlyAfterThePopupClosed)
{
    QAction exitAction(QStringLiteral("Exit"));
    // Starts as true, so a command that never ran cannot look like one that ran after the popup
    // had closed.
    bool popupOpenWhenRun = true;
    int runs = 0;
    QObject::connect(&exitAction, &QAction::triggered, [&] {
        ++runs;
        popupOpenWhenRun = Popup.isVisible();
    });
    Menu->SetAction(Menu->Item(QStringLiteral("lbiExit")), &exitAction);
    EXPECT_EQ(Menu->Item(QStringLiteral("lbiExit"))->text(), QStringLiteral("Exit"));
    Popup.Popup(QPoint(0, 0));
    QListWidgetItem *exitItem = Menu->Item(QStringLiteral("lbiExit"));
    // The popup is closed and the command has run by the time this returns, so the checks below
    // need no wait.
    Menu->ItemChosen(exitItem->listWidget(), exitItem);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(popupOpenWhenRun);
    EXPECT_FALSE(Popup.isVisible());

    // A hidden or disabled action hides or disables its entry.
    exitAction.setEnabled(false);
    EXPECT_FALSE(exitItem->flags() & Qt::ItemIsEnabled);
    exitAction.setVisible(false);
    EXPECT_TRUE(exitItem->isHidden());
}

TEST_F(FileMenuTest, ChoicesReachTheirEvents)
{
    const QStringList names = AddMixedRecent();
    Menu->FillRecentDocs();
    QStringList loads;
    QStringList kinds;
    // File names and tagged entries arrive through separate events, so each list also shows that a
    // choice did not reach the wrong one.
    Menu->SetOnLoadFileName([&](const QString &AFileName) { loads << AFileName; });
    Menu->SetOnItemClick([&](QListWidgetItem *AItem) { kinds << ItemTagString(AItem); });
    const auto choose = [this](QListWidgetItem *AItem) { Menu->ItemChosen(AItem->listWidget(), AItem); };

    choose(Menu->ListOf(QStringLiteral("lstRecentDocs"))->item(2));
    choose(Menu->Item(QStringLiteral("lbiOpenAll")));
    choose(Menu->ListOf(QStringLiteral("lbWebData"))->item(0));
    choose(Menu->ListOf(QStringLiteral("lbConnectDB"))->item(0));
    // The recent entry in row 2 gives its path. lbiOpenAll has no action bound to it in this
    // fixture and so reports an empty name.
    EXPECT_EQ(loads, QStringList({names[2], QString()}));
    EXPECT_EQ(kinds, QStringList({"TB24Client", "TSQLiteBase"}));
    EXPECT_EQ(Menu->ListOf(QStringLiteral("lstRecentDocs"))->item(2)->data(ListItemRole::ImageIndex).toInt(), 17);
}

TEST_F(FileMenuTest, TheWindowBindsItsCommandsAndTheCrmEntries)
{
    // SetUp has already made the settings, and OpenWindow initializes them again over the same
    // file.
    TMainForm &window = OpenWindow();
    TFileMenuFrame *menu = window.FileMenu();
    // The pointers are compared because an entry has to share the window's own action; only then
    // do its text, its enabled state and its visibility follow the command.
    EXPECT_EQ(ItemAction(menu->Item(QStringLiteral("lbiExit"))), window.Action(QStringLiteral("acClose")));
    EXPECT_EQ(ItemAction(menu->Item(QStringLiteral("lbiAbout"))), window.Action(QStringLiteral("acAbout")));
    EXPECT_EQ(ItemAction(menu->Item(QStringLiteral("lbiOpenAll"))), window.Action(QStringLiteral("acOpen")));
    EXPECT_EQ(ItemTagString(menu->Item(QStringLiteral("lbiBitrix24"))), QStringLiteral("TB24Client"));
    EXPECT_EQ(ItemTagString(menu->Item(QStringLiteral("lbiamoCRM"))), QStringLiteral("TAmoCrmClient"));
    // "Save As" follows its command: hidden without a document.
    EXPECT_TRUE(menu->Item(QStringLiteral("lbiSaveAs"))->isHidden());
    EXPECT_EQ(menu->parentWidget(), window.FileMenuPopup());

    QListWidgetItem *recent = nullptr;
    // Added after the window was opened and without a call to FillRecentDocs, so the window itself
    // has to refresh the menu's list when the recent documents change.
    Settings->AddRecentDocument(WriteTestFile(Path("r/Book.csv"), "x"));
    recent = menu->ListOf(QStringLiteral("lstRecentDocs"))->item(0);
    ASSERT_NE(recent, nullptr);
    menu->ItemChosen(recent->listWidget(), recent);
    // The choice ends as one request on the window's open road, carrying the full path and not the
    // short name shown in the list.
    EXPECT_EQ(Road().Requests(), QList<TOpenParams>({{Path("r/Book.csv"), false}}));
}

} // namespace
