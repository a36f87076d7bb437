// The "Segments" dialog: its counting, images, search and sort rules on a real
// column, and the dialog itself offscreen.

#include "ModalDriver.h"
#include "ParamDialogsFixture.h"

#include "Forms/fmVisibleSet.h"
#include "Foundation/Project/QRD.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <set>

namespace {

// The tests count on the "Client" column having exactly twelve clusters: indexes such as 8 and 11
// and the texts "All" and "11" follow from it. SetUp checks the number, so changed test data fails
// there and not in some later expectation.
class VisibleSetTest : public ParamDialogsFixture
{
protected:
    void SetUp() override
    {
        ParamDialogsFixture::SetUp();
        OpenFrame();
        ASSERT_EQ(P("Client").ClustersInitial().size(), 12u);
    }

    // Reads the stored sort order from the project tree. The list is empty both when the column
    // has no settings yet and when its settings hold no segments.
    QStringList SegmentNames()
    {
        QStringList names;
        if (TQRDCN *settings = P("Client").QRD())
            for (const TQRDSegm *s : *settings->Segms())
                names << s->Name;
        return names;
    }
};

TEST_F(VisibleSetTest, TheCountStepsFromTheDefaultAndStaysWithinItsBounds)
{
    TParameter &client = P("Client");
    // Five of the twelve shown, the rest in "Others".
    client.SetVisibleParams(5, {});
    ASSERT_EQ(client.ClustersCount(), 5);
    // One button press. Step tells a relative press, which goes to StepCount with the current
    // count, from an absolute one, which goes to SetCount.
    struct TPress
    {
        int Tag;
        bool Step;
    };
    // The step tags are ten more than the step itself, so that a tag is not negative: 11 is +1, 20
    // is +10, 9 is -1 and 0 is -10. The tags of "All" and "Min" are the counts to set.
    const TPress plus1{11, true}, plus10{20, true}, minus1{9, true}, minus10{0, true}, all{100500, false},
        min{0, false};
    // Start is the pending count before the presses, with -1 for no change by the user; the last
    // four members are what the model must hold and show after them.
    struct Case
    {
        const char *Title;
        int Start;
        std::vector<TPress> Presses;
        int Pending;
        QString Text;
        bool Decrease;
        bool Increase;
    } cases[] = {
        {"the default", -1, {}, -1, "Filter", true, true},
        {"+1 from the default", -1, {plus1}, 6, "6", true, true},
        {"+10 from the default", -1, {plus10}, 15, "All", true, false},
        {"All", -1, {all}, 100500, "All", true, false},
        {"-1 after All", -1, {all, minus1}, 11, "11", true, true},
        {"Min", -1, {min}, 0, "0", false, true},
        {"-10 from 5", 5, {minus10}, 0, "0", false, true},
        {"+1 from Min", -1, {min, plus1}, 1, "1", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TVisibleSetModel model;
        model.Fill(client);
        model.SetPending(c.Start);
        // A step with nothing pending starts from the five shown: +1 gives 6, and +10 gives 15,
        // which is kept as it is but shown as "All" because there are only twelve clusters. After
        // "All" the huge count is first cut to twelve, so -1 gives 11. Going down stops at zero: 5
        // less 10 is 0, and the decrease buttons go off.
        for (const TPress &press : c.Presses)
            press.Step ? model.StepCount(press.Tag, client.ClustersCount()) : model.SetCount(press.Tag);
        EXPECT_EQ(model.Pending(), c.Pending);
        EXPECT_EQ(model.ShowSegmentCount(), (TSegmentCountView{c.Text, c.Decrease, c.Increase}));
    }
}

TEST_F(VisibleSetTest, ItemsShowTheirVisibilityAndAClickTogglesTheForcedOne)
{
    TParameter &client = P("Client");
    // The last cluster forced visible, two more shown by default, the rest hidden.
    const int forced = int(client.ClustersInitial().size()) - 1;
    // The count includes the forced cluster: of the three shown, index 11 is the forced one and
    // two come by default.
    client.SetVisibleParams(3, {forced});
    TVisibleSetModel model;
    model.Fill(client);
    // The loop leaves in each the last index of its kind; -1 afterwards would mean that the data
    // has no such cluster.
    int hidden = -1, shown = -1;
    for (int i = 0; i < model.ClusterCount(); ++i) {
        const TVisibleSetItem &item = model.Items()[std::size_t(i)];
        EXPECT_EQ(item.Text, client.ClustersInitial()[std::size_t(i)]->Name());
        // The item keeps an upper-case form of its name beside the text shown.
        EXPECT_EQ(item.TagString, item.Text.toUpper());
        switch (client.ClasterVisibleStatus(i)) {
        case TClVisStat::clHidden:
            // Tag is the image an item has when it is not forced, ImageIndex the one it shows now.
            // For hidden and default items the two agree; the forced item shows 40 and keeps 33 to
            // return to.
            EXPECT_EQ(std::pair(item.ImageIndex, item.Tag), std::pair(39, 39));
            hidden = i;
            break;
        case TClVisStat::clDfltVis:
            EXPECT_EQ(std::pair(item.ImageIndex, item.Tag), std::pair(33, 33));
            shown = i;
            break;
        case TClVisStat::clUsrVis:
            EXPECT_EQ(i, forced);
            EXPECT_EQ(std::pair(item.ImageIndex, item.Tag), std::pair(40, 33));
            break;
        }
    }
    ASSERT_GE(hidden, 0);
    ASSERT_GE(shown, 0);
    EXPECT_EQ(model.ForcedIndexes(), std::vector<int>{forced});

    // Twice returns to the default image; the forced one first goes back to 33.
    for (int i : {hidden, shown}) {
        model.ClickItem(i);
        EXPECT_EQ(model.Items()[std::size_t(i)].ImageIndex, 40);
    }
    // The indexes come back in ascending order, not in the order of the clicks. The forced one is
    // the highest index and therefore last.
    EXPECT_EQ(model.ForcedIndexes(), (std::vector<int>{std::min(hidden, shown), std::max(hidden, shown), forced}));
    model.ClickItem(hidden);
    model.ClickItem(shown);
    model.ClickItem(forced);
    EXPECT_EQ(model.Items()[std::size_t(hidden)].ImageIndex, 39);
    EXPECT_EQ(model.Items()[std::size_t(shown)].ImageIndex, 33);
    EXPECT_EQ(model.Items()[std::size_t(forced)].ImageIndex, 33);
    EXPECT_TRUE(model.ForcedIndexes().empty());
    // Other images are left alone.
    EXPECT_EQ(TVisibleSetModel::ClickedImage(12, 33), 12);
}

TEST_F(VisibleSetTest, TheSearchWaitsForTwoCharactersAndStrikesOutWhatIsNotThere)
{
    TVisibleSetModel model;
    model.Fill(P("Client"));
    // Looks a name up in the model, so the expected positions do not depend on the order of the
    // test data.
    const auto indexOf = [&model](const QString &AName) {
        for (int i = 0; i < model.ClusterCount(); ++i)
            if (model.Items()[std::size_t(i)].Text == AName)
                return i;
        return -1;
    };
    const int ivan = indexOf("Ivan");
    const int ann = indexOf("Ann");
    ASSERT_GE(ivan, 0);
    // One search object serves all steps, because it compares a text with the one before it.
    TVisibleSetSearch search;
    struct Step
    {
        const char *Text;
        bool ClearStrikeOut;
        bool RestartTimer;
        bool Searched;
        int Found;
    } steps[] = {
        {"v", false, false, false, -1},  {"va", false, true, true, ivan}, {"van", false, true, true, ivan},
        {"vanz", false, true, true, -1}, {"van", true, true, true, ivan}, {"v", true, false, false, -1},
        {"", true, false, false, -1},    {"nN", false, true, true, ann},
    };
    // The order of the steps is part of the test. "vanz" to "van" is a deletion and clears the
    // strike-out, while "va" to "van" is not. "nN" finds "Ann", so case does not matter and the
    // match may lie inside the name.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.Text);
        const TVisibleSetSearch::TChange change = search.TextChanged(QLatin1String(s.Text));
        EXPECT_EQ(change.ClearStrikeOut, s.ClearStrikeOut);
        EXPECT_EQ(change.RestartTimer, s.RestartTimer);
        // Called in each step, even where the timer was not restarted: with fewer than two
        // characters the tick itself must refuse to search.
        const TVisibleSetSearch::TFound found = search.Timer(QLatin1String(s.Text), model);
        EXPECT_EQ(found.Searched, s.Searched);
        if (s.Searched)
            EXPECT_EQ(found.Index, s.Found);
    }
}

TEST_F(VisibleSetTest, OkWritesTheSortOrderAsTypedOrNoneAndDefaultLeavesIt)
{
    TParameter &client = P("Client");
    // No sort order has been written for the column yet, so the tab reports that there was nothing
    // to load.
    EXPECT_FALSE(LoadSortTab(client).Loaded);
    struct Case
    {
        const char *Title;
        bool Checked;
        QStringList Lines;
        QStringList Stored;
    } cases[] = {
        {"ticked, empty memo", true, {""}, {}},
        {"ticked, blank lines dropped, names as typed", true, {"Bob", "  ", "Ann ", ""}, {"Bob", "Ann "}},
        {"not ticked", false, {"Bob", "Ann"}, {}},
    };
    // The cases share the column, and each one replaces what the one before it stored. The last
    // case starts with "Bob" and "Ann " in place and must leave nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TVisibleSetModel model;
        model.Fill(client);
        ApplyVisibleSet(client, model, c.Checked, c.Lines);
        ASSERT_NE(client.QRD(), nullptr);
        EXPECT_EQ(SegmentNames(), c.Stored);
        const TSortTab tab = LoadSortTab(client);
        EXPECT_TRUE(tab.Loaded);
        // The tick is derived from the stored order and is not saved itself: ticked with an empty
        // memo comes back not ticked.
        EXPECT_EQ(tab.Checked, !c.Stored.isEmpty());
    }

    // With an order stored the visible clusters follow it; "Default" keeps the order
    // and drops what the dialog forced.
    TVisibleSetModel model;
    model.Fill(client);
    // Forces one cluster, so that the count of forced clusters is 1 before "Default" and 0 after
    // it.
    model.ClickItem(5);
    ApplyVisibleSet(client, model, true, {"Lena", "Bob"});
    EXPECT_EQ(LoadSortTab(client).Lines, QStringList({"Lena", "Bob"}));
    EXPECT_EQ(client.ClustersVisibleByUser().size(), 1u);
    DefaultVisibleSet(client);
    EXPECT_TRUE(client.ClustersVisibleByUser().empty());
    EXPECT_EQ(SegmentNames(), QStringList({"Lena", "Bob"}));
    // Only the two names of the order are left as clusters, in that order. The ASSERT comes first
    // because the next line takes the first element.
    ASSERT_EQ(client.Clusters().size(), 2u);
    EXPECT_EQ(client.Clusters()[0]->Name(), "Lena");
}

TEST_F(VisibleSetTest, WithoutAColumnConcernedNoDialogOpens)
{
    // A fresh frame selects the total: no lane, and no lane carries the panel.
    ASSERT_EQ(Frame->VisibleSetParam(), nullptr);
    bool opened = false;
    // A guard against hanging: should a dialog open after all, its own event loop runs this call,
    // which notes the fact and closes it.
    QTimer::singleShot(0, qApp, [&opened] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened = true;
            modal->close();
        }
    });
    EXPECT_FALSE(ExecuteVisibleSet(Frame.get()));
    // Without a dialog no event loop has run yet, so the queued call is still waiting. It has to
    // run here, while the flag it refers to exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_FALSE(ExecuteVisibleSet(nullptr));
}

TEST_F(VisibleSetTest, TheDialogListsTheLaneAndOkAppliesTheCount)
{
    // The click on the header makes the column the concerned one; without it VisibleSetParam is
    // null and no dialog would open.
    Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Client"));
    ASSERT_EQ(Frame->VisibleSetParam(), &P("Client"));
    // Reset after the click, so that the flag found at the end was set by the dialog's OK.
    Frame->SetNeedSave(false);
    bool multipleRefused = false;
    // Registered before the call that blocks: ExecuteVisibleSet does not return until the dialog
    // closes, so the checks must run from inside it. The captured locals outlive the call.
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmVisibleSet *>(AModal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Others");
        EXPECT_EQ(dialog->size(), QSize(TfmVisibleSet::FormWidth, TfmVisibleSet::FormHeight));
        QListWidget *list = dialog->List();
        ASSERT_EQ(list->count(), 12);
        EXPECT_EQ(list->item(0)->text(), P("Client").ClustersInitial()[0]->Name());
        // The item's user data holds its image index, by which the tests see the visibility
        // without comparing icons.
        EXPECT_EQ(list->item(0)->data(Qt::UserRole).toInt(), 33);
        EXPECT_EQ(dialog->CountField()->text(), "Filter");
        EXPECT_EQ(dialog->CountField()->property("Tag").toInt(), -1);
        // The sort memo is off until "Sort" is ticked.
        EXPECT_FALSE(dialog->SortMemo()->isEnabled());
        dialog->SortBox()->setChecked(true);
        EXPECT_TRUE(dialog->SortMemo()->isEnabled());
        dialog->SortBox()->setChecked(false);
        // A second dialog while the first is open is refused by an exception. It is caught here,
        // since it must not travel through the Qt event loop, and the result is checked after the
        // dialog has closed.
        try {
            ExecuteVisibleSet(Frame.get());
        } catch (const Exception &AError) {
            multipleRefused = AError.Message() == "Multiple Call to VisibleSet!";
        }
        // "Min" sets 0, which switches the decrease button off. +10 then gives 10, which switches
        // it on again, and -1 gives the 9 that OK applies.
        Child<QToolButton>(dialog, "btnMin")->click();
        EXPECT_EQ(dialog->CountField()->text(), "0");
        EXPECT_FALSE(Child<QToolButton>(dialog, "sbtnDec")->isEnabled());
        Child<QToolButton>(dialog, "sbtnInc10")->click();
        Child<QToolButton>(dialog, "sbtnDec")->click();
        EXPECT_EQ(dialog->CountField()->text(), "9");
        Child<QPushButton>(dialog, "btOK")->click();
    });
    EXPECT_TRUE(ExecuteVisibleSet(Frame.get()));
    EXPECT_TRUE(multipleRefused);
    // Nine shown and the rest in "Others", which the lane shows last.
    EXPECT_EQ(P("Client").ClustersCount(), 9);
    // Nine clusters and "Others" make ten.
    EXPECT_EQ(P("Client").Clusters().size(), 10u);
    EXPECT_TRUE(Frame->NeedSave());
    // A second dialog may open once the first is gone.
    WhenModal([](QWidget *AModal) { Child<QPushButton>(AModal, "btCancel")->click(); });
    EXPECT_FALSE(ExecuteVisibleSet(Frame.get()));
    EXPECT_EQ(P("Client").ClustersCount(), 9);
}

TEST_F(VisibleSetTest, DefaultInTheDialogIgnoresTheForcedItemsAndTheSortTab)
{
    TParameter &client = P("Client");
    // Four shown with index 11 forced, so index 8 is hidden at first and there is a forced cluster
    // for "Default" to drop.
    client.SetVisibleParams(4, {11});
    Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Client"));
    WhenModal([](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmVisibleSet *>(AModal);
        ASSERT_NE(dialog, nullptr);
        QListWidget *list = dialog->List();
        // A click forces a hidden cluster visible.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(8)).center());
        EXPECT_EQ(list->item(8)->data(Qt::UserRole).toInt(), 40);
        // Both tabs are changed before "Default" is pressed, so the test can show that neither
        // change is taken over.
        dialog->SortBox()->setChecked(true);
        dialog->SortMemo()->setPlainText("Bob");
        Child<QPushButton>(dialog, "btDflt")->click();
    });
    // "Default" counts as accepted, like OK. The count goes back to all twelve, not to the four
    // set above, and no sort order is written.
    EXPECT_TRUE(ExecuteVisibleSet(Frame.get()));
    EXPECT_TRUE(client.ClustersVisibleByUser().empty());
    EXPECT_EQ(client.ClustersCount(), 12);
    EXPECT_TRUE(SegmentNames().isEmpty());
}

TEST_F(VisibleSetTest, TypingSearchesAfterTheTimerAndADeletionClearsTheStrikeOut)
{
    Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Client"));
    WhenModal([](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmVisibleSet *>(AModal);
        ASSERT_NE(dialog, nullptr);
        QLineEdit *search = dialog->SearchBox();
        EXPECT_EQ(search->placeholderText(), "Search...");
        QTest::keyClicks(search, "y");
        // One character is too short for a search, so the timer must not run yet.
        EXPECT_FALSE(dialog->SearchTimer()->isActive());
        QTest::keyClicks(search, "r");
        EXPECT_TRUE(dialog->SearchTimer()->isActive());
        EXPECT_EQ(dialog->SearchTimer()->interval(), 500);
        // The timer's tick, without waiting for it.
        dialog->tmrSrchTimer();
        // The timer fires once for each pause in typing: its handler stops it, and the next key
        // starts it again.
        EXPECT_FALSE(dialog->SearchTimer()->isActive());
        EXPECT_EQ(dialog->List()->currentItem()->text(), "Cyrill");
        EXPECT_FALSE(search->font().strikeOut());
        // The text is now "yrq", which no name contains, so the next tick strikes it out.
        QTest::keyClicks(search, "q");
        dialog->tmrSrchTimer();
        EXPECT_TRUE(search->font().strikeOut());
        // Deleting clears the strike-out at once, without waiting for a tick.
        QTest::keyClick(search, Qt::Key_Backspace);
        EXPECT_FALSE(search->font().strikeOut());
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteVisibleSet(Frame.get()));
}

TEST_F(VisibleSetTest, TheDialogIsGrabbedWithItsIconsAndTheCrimsonCount)
{
    TParameter &client = P("Client");
    client.SetVisibleParams(5, {10});
    Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Client"));
    // Built directly instead of through ExecuteVisibleSet, so it is not modal and the test keeps
    // control while it is shown. Init fills it from the frame and has to precede the click.
    TfmVisibleSet dialog(Frame.get());
    dialog.Init(Frame.get());
    Child<QToolButton>(&dialog, "sbtnInc")->click();
    dialog.show();
    // The picture is taken only once the window is on the screen; with an ASSERT, as the pixel
    // checks mean nothing otherwise.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    Keep(image, "visible-set.png");
    // The count between "-10 -1" and "+1 +10", in crimson.
    const auto at = [&dialog](QWidget *AWidget) {
        return QRect(AWidget->mapTo(&dialog, QPoint(0, 0)), AWidget->size());
    };
    const QRect count = at(dialog.CountField());
    EXPECT_LT(at(Child<QToolButton>(&dialog, "sbtnDec")).right(), count.left());
    EXPECT_LT(at(Child<QToolButton>(&dialog, "sbtnDec10")).right(), count.left());
    EXPECT_GT(at(Child<QToolButton>(&dialog, "sbtnInc")).left(), count.right());
    EXPECT_GT(at(Child<QToolButton>(&dialog, "sbtnInc10")).left(), count.right());
    bool crimson = false;
    // One pixel is enough, and both loops stop at it. The limits leave room for the softened edges
    // of the digits, whose colour lies between the text and the background.
    for (int y = count.top(); y < count.bottom() && !crimson; ++y)
        for (int x = count.left(); x < count.right() && !crimson; ++x) {
            const QColor c = image.pixelColor(x, y);
            crimson = c.red() > 180 && c.green() < 90 && c.blue() < 110;
        }
    EXPECT_TRUE(crimson);
    EXPECT_EQ(dialog.CountField()->text(), "6");
    // Three different icons among the items.
    std::set<int> images;
    for (int i = 0; i < dialog.List()->count(); ++i)
        images.insert(dialog.List()->item(i)->data(Qt::UserRole).toInt());
    EXPECT_EQ(images, (std::set<int>{33, 39, 40}));
    EXPECT_FALSE(dialog.List()->item(0)->icon().isNull());
}

} // namespace
