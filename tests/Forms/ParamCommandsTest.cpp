// The main window's "Others" and "Range values" commands on an opened file, and the
// single IF and edit-as-text dialogs it parents.

#include "ModalDriver.h"
#include "ShellFixture.h"

#include "Controls/zkEventGuard.h"
#include "Forms/fmEditAsText.h"
#include "Forms/fmIF.h"
#include "Forms/fmManualSetDiv.h"
#include "Forms/fmVisibleSet.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

// Loads a small sales file into the main window and runs the two column commands on it, checking
// when they are enabled, which dialog opens and on which lane. A test selects a lane by clicking
// its header, found by name, registers a handler for the coming modal dialog and then triggers the
// action. The handler has to be registered first and has to close the dialog, as the checks after
// the trigger expect no modal widget. The last test covers two dialogs that exist once under the
// window.
class ParamCommandsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // The hook is static: it must be set before the file is loaded, and TearDown clears it so
        // that it does not reach the next test.
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        OpenWindow();
        Window->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*Window));
        QString text = "Date;Manager;Amount\r\n";
        // Gives 01.05 to 12.05, each of four managers three times, and the amounts 10, 17 and so
        // on up to 87, all different.
        for (int i = 0; i < 12; ++i)
            text += QString("%1.05.2024;%2;%3\r\n")
                        .arg(1 + i, 2, 10, QLatin1Char('0'))
                        .arg(QStringList({"Ann", "Bob", "Cyrill", "Dora"})[i % 4])
                        .arg(10 + 7 * i);
        Window->LoadDocument(WriteTestFile(Path("data/Sales.csv"), text.toUtf8()));
        // The cast also gives null when the load produced no analysis tab, and the assertion then
        // stops the test before Frame is used.
        Frame = dynamic_cast<TFrameAnalyze *>(Window->CurFrame());
        ASSERT_NE(Frame, nullptr);
    }
    void TearDown() override
    {
        // The window goes before the base fixture is taken down; Frame points into it and is not
        // to be used from here on.
        Window.reset();
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    int Col(const QString &AName)
    {
        // Searched on each call, as a lane's index need not be its column's place in the file: the
        // load can add lanes of its own. Gives -1 for an unknown name, which must not be used as
        // an index.
        for (std::size_t i = 0; i < Frame->Fin()->Parameters().size(); ++i)
            if (Frame->Fin()->Parameters()[i]->Name() == AName)
                return int(i);
        return -1;
    }
    QAction *Others() { return Window->Action(QStringLiteral("acChgOthers")); }
    QAction *Ranges() { return Window->Action(QStringLiteral("acRangeValues")); }

    TFrameAnalyze *Frame = nullptr;
};

TEST_F(ParamCommandsTest, TheCommandsAreEnabledForAColumnConcerned)
{
    // The total is selected at first and no lane carries the panel.
    EXPECT_FALSE(Others()->isEnabled());
    // Both commands depend on the selected lane: a text lane enables only the first, a numeric
    // lane both.
    EXPECT_FALSE(Ranges()->isEnabled());
    Frame->sgAnalysisHeaderClick(Col("Manager"));
    EXPECT_TRUE(Others()->isEnabled());
    EXPECT_FALSE(Ranges()->isEnabled());
    Frame->sgAnalysisHeaderClick(Col("Amount"));
    EXPECT_TRUE(Others()->isEnabled());
    EXPECT_TRUE(Ranges()->isEnabled());
    // The panel's button is the command.
    auto *button = Frame->OthersPanel()->findChild<QToolButton *>("sbOtherSetting");
    ASSERT_NE(button, nullptr);
    // As the button's default action is the very same object, its enabled state and its click
    // cannot differ from the command's.
    EXPECT_EQ(button->defaultAction(), Others());
}

TEST_F(ParamCommandsTest, TheOthersCommandOpensTheDialogOnTheSelectedLane)
{
    Frame->sgAnalysisHeaderClick(Col("Manager"));
    // Kept as a pointer, so the handler can check that the dialog works on this very lane and not
    // on one of the same name.
    TParameter *manager = Frame->Fin()->Parameters()[std::size_t(Col("Manager"))];
    QStringList listed;
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmVisibleSet *>(AModal);
        // A failed assertion leaves only this handler, not the test.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->SelParam(), manager);
        EXPECT_EQ(dialog->parentWidget(), Frame);
        for (int i = 0; i < dialog->List()->count(); ++i)
            listed << dialog->List()->item(i)->text();
        // Cancel ends the dialog and changes nothing, so the lane's clusters can still be compared
        // with the list afterwards.
        Child<QPushButton>(dialog, "btCancel")->click();
    });
    Others()->trigger();
    QStringList names;
    // The dialog must list the lane's initial clusters, in the same order.
    for (const TCluster *c : manager->ClustersInitial())
        names << c->Name();
    EXPECT_EQ(listed, names);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

TEST_F(ParamCommandsTest, TheRangeValuesCommandOpensTheDialogOnANumericLaneOnly)
{
    Frame->sgAnalysisHeaderClick(Col("Amount"));
    // The checks inside the handler do not run if no dialog opens; this flag makes that case fail.
    bool opened = false;
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmManualSetDiv *>(AModal);
        ASSERT_NE(dialog, nullptr);
        opened = true;
        EXPECT_EQ(dialog->Param()->Name(), "Amount");
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    Ranges()->trigger();
    EXPECT_TRUE(opened);
    // On a text lane the command is off, and run anyway it ends without a word.
    Frame->sgAnalysisHeaderClick(Col("Manager"));
    EXPECT_FALSE(Ranges()->isEnabled());
    // A disabled action ignores trigger(), so the frame's method is called directly to reach its
    // own check of the lane.
    RunHandler(Window.get(), [this] { Frame->ShowManualDiv(); });
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
    EXPECT_TRUE(Ui.Texts("message").isEmpty());
}

TEST_F(ParamCommandsTest, TheIfAndEditAsTextDialogsExistOnceUnderTheMainWindow)
{
    TfrmIF &dialog = TfrmIF::Instance();
    // Comparing addresses shows that a second call gives the same dialog.
    EXPECT_EQ(&TfrmIF::Instance(), &dialog);
    // Being children of the window, the dialogs are deleted with it, so these references hold only
    // as long as the window does.
    EXPECT_EQ(dialog.parentWidget(), Window.get());
    TfrmEditAsText &text = TfrmEditAsText::Instance();
    EXPECT_EQ(&TfrmEditAsText::Instance(), &text);
    EXPECT_EQ(text.parentWidget(), Window.get());
}

} // namespace
