// The options dialog "Options" on the application's open road, offscreen: a first load
// of a small CSV asks for the date, the sum and the columns, answered by script.

#include "ModalDriver.h"
#include "ShellFixture.h"

#include "Forms/fTimeMoney.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/frmCalendarSettings.h"
#include "Kernel/zkProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

namespace {

// Drives the options dialog through the application's real open road, without a user at the
// screen. Each test arms a modal callback first and then makes the call that opens the dialog; the
// callback checks the offered choices, changes some and clicks OK or Cancel. Once the call
// returns, the test looks at the kernel or the global settings to see what the click did. The
// fixture registers the dialog before the window exists and takes both down in reverse order.
class TimeMoneyDialogTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        RegisterTimeMoney();
        OpenWindow();
        Window->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*Window));
    }
    void TearDown() override
    {
        Window.reset();
        UnregisterTimeMoney();
        ShellFixture::TearDown();
    }

    // Two date and two number columns, so that the choice shows.
    QString WriteDeals()
    {
        // The loop gives 24 rows. For i = 23 the row is 24.05.2024;24.06.2024;Cyrill;123;161, so
        // both date columns and both number columns differ in every row and a mix-up of columns
        // would show.
        QString text = "Created;Closed;Manager;Amount;Cost\r\n";
        for (int i = 0; i < 24; ++i)
            text += QString("%1.05.2024;%2.06.2024;%3;%4;%5\r\n")
                        .arg(1 + i, 2, 10, QLatin1Char('0'))
                        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                        .arg(QStringList({"Ann", "Bob", "Cyrill"})[i % 3])
                        .arg(100 + i)
                        .arg(7 * i);
        return WriteTestFile(Path("deals/Deals.csv"), text.toUtf8());
    }

    // Null unless exactly one document tab is open and its frame is an analysis frame, so a caller
    // has to check the result before using it.
    TFrameAnalyze *OnlyFrame()
    {
        const QList<TTabItemClose *> tabs = Window->DocumentTabs();
        return tabs.size() == 1 ? dynamic_cast<TFrameAnalyze *>(Window->FrameOf(tabs[0])) : nullptr;
    }

    // Switches the dialog to APage before taking the picture, so the page stays current after the
    // call.
    static void Grab(TfmTimeMoney *ADialog, QWidget *APage, const char *AName)
    {
        ADialog->Tabs()->setCurrentWidget(APage);
        ADialog->resize(900, 600);
        ADialog->grab().save(TestImagePath(AName));
    }
};

} // namespace

TEST_F(TimeMoneyDialogTest, AFirstLoadAsksAndLoadsWithTheChosenDateAndSum)
{
    const QString file = WriteDeals();
    bool asked = false;
    // Armed before LoadDocument, because a modal dialog holds that call until it is closed. An
    // ASSERT in here leaves just the callback, not the test; asked is set after the cast check, so
    // a wrong window is still reported by the EXPECT further down.
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmTimeMoney *>(AModal);
        ASSERT_NE(dialog, nullptr);
        asked = true;
        EXPECT_EQ(dialog->windowTitle(), "Options");
        EXPECT_EQ(dialog->Tabs()->currentWidget()->objectName(), "tbBaseParams");
        EXPECT_EQ(dialog->TimeBox()->currentText(), "Created");
        EXPECT_EQ(dialog->MoneyBox()->currentText(), "Amount");
        // 24 deals and the title line make 25 rows.
        EXPECT_GE(dialog->SampleGrid()->model()->rowCount(), 25);
        EXPECT_EQ(dialog->SampleGrid()->model()->index(0, 1).data().toString(), "\u2611");
        Grab(dialog, dialog->findChild<QWidget *>("tbBaseParams"), "options_base_parameters.png");

        // The choice is moved off the offered Created and Amount on purpose: the checks after the
        // load could otherwise not tell a confirmed choice from the default. findText gives -1 for
        // a missing column, which would clear the box.
        dialog->TimeBox()->setCurrentIndex(dialog->TimeBox()->findText("Closed"));
        dialog->MoneyBox()->setCurrentIndex(dialog->MoneyBox()->findText("Cost"));
        EXPECT_FALSE(dialog->TimeDoNotUse()->isChecked());
        // The manager column is left out.
        QListWidget *columns = dialog->ParametersList();
        const QList<QListWidgetItem *> manager = columns->findItems("Manager", Qt::MatchExactly);
        ASSERT_EQ(manager.size(), 1);
        manager[0]->setCheckState(Qt::Unchecked);
        Grab(dialog, dialog->findChild<QWidget *>("tbSelectParamsAndGroups"), "options_columns.png");
        Grab(dialog, dialog->findChild<QWidget *>("tbCalculatedValues"), "options_calculated_ratios.png");
        EXPECT_GT(dialog->RatioGrid()->model()->rowCount(), 3);
        Grab(dialog, dialog->findChild<QWidget *>("tbCommon"), "options_common.png");
        dialog->OkButton()->click();
    });
    Window->LoadDocument(file);
    EXPECT_TRUE(asked);
    TFrameAnalyze *frame = OnlyFrame();
    ASSERT_NE(frame, nullptr);
    TFinance *fin = frame->Project()->Fin();
    ASSERT_NE(fin->ParameterTime(), nullptr);
    ASSERT_NE(fin->ParameterMoney(), nullptr);
    EXPECT_EQ(fin->ParameterTime()->Name(), "Closed");
    EXPECT_EQ(fin->ParameterMoney()->Name(), "Cost");
    EXPECT_EQ(fin->QRD()->Time, "Closed");
    EXPECT_EQ(fin->QRD()->Money, "Cost");
    QStringList names;
    for (const TParameter *p : fin->Parameters())
        names << p->Name();
    // The unchecked column does not reach the kernel, and the chosen date comes first although
    // Created stands before it in the file.
    EXPECT_FALSE(names.contains("Manager"));
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), "Closed");

    // The frame's options command: Cancel after toggling a view check keeps every ratio as it was.
    std::vector<TRatioControls> before;
    for (const auto &ratio : fin->Ratios())
        before.push_back(ratio->Controls);
    // The toggle in column 1, row 1 changes the kernel's ratio at once, before any button is
    // clicked. Cancel therefore has to put the old controls back, which is why they were copied
    // before the dialog opened.
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmTimeMoney *>(AModal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->TimeBox()->currentText(), "Closed");
        dialog->Model().ToggleRatioCell(1, 1);
        dialog->CancelButton()->click();
    });
    frame->OpenOptions(0);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(fin->Ratios()[i]->Controls, before[i]);

    // Another sum confirmed through the frame: the kernel is loaded again with it.
    WhenModal([&](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmTimeMoney *>(AModal);
        ASSERT_NE(dialog, nullptr);
        dialog->MoneyBox()->setCurrentIndex(dialog->MoneyBox()->findText("Amount"));
        dialog->OkButton()->click();
    });
    frame->OpenOptions(0);
    // The kernel is asked for again after the reload, so these checks do not depend on the earlier
    // pointer still being the current one.
    TFinance *reloaded = frame->Project()->Fin();
    ASSERT_NE(reloaded->ParameterMoney(), nullptr);
    EXPECT_EQ(reloaded->ParameterMoney()->Name(), "Amount");
    EXPECT_EQ(reloaded->QRD()->Money, "Amount");
    EXPECT_TRUE(frame->NeedSave());
}

TEST_F(TimeMoneyDialogTest, TheCommonPageFiltersKeysAndWritesOnOk)
{
    // A global setting, given a known start value that differs from the 20 typed below. The last
    // line of the test puts 17 back, so later tests do not start with 20.
    ClustersNumber = 17;
    TfmTimeMoney *dialog = TfmTimeMoney::Instance();
    WhenModal([&](QWidget *) {
        EXPECT_EQ(dialog->Tabs()->currentWidget()->objectName(), "tbCommon");
        QLineEdit *clusters = dialog->ClustersEdit();
        // The old number is cleared first, so the typed keys make up the whole text: of "2a0" the
        // letter is dropped and "20" remains.
        clusters->setFocus();
        clusters->clear();
        QTest::keyClicks(clusters, "2a0");
        EXPECT_EQ(clusters->text(), "20");
        QTest::keyClicks(dialog->PortEdit(), "x");
        EXPECT_EQ(Ui.Last("message").Text, "Invalid Key:x");
        dialog->OkButton()->click();
    });
    // The result is false although OK was clicked, so it does not tell whether the settings were
    // written; the test reads the settings themselves.
    EXPECT_FALSE(TfmTimeMoney::ExecuteCommon(nullptr, false, nullptr));
    EXPECT_EQ(ClustersNumber, 20);
    // With no cache path stored, confirming stores the default folder.
    EXPECT_EQ(Settings->CachePath(), TSettings::GetUserDocumentsProgramPath());
    ClustersNumber = 17;
}
