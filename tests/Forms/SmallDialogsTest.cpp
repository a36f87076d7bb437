// The message box of Enter and Escape, the list picker and the view-name dialog.

#include "ModalDriver.h"

#include "Forms/fSelectFromStringList.h"
#include "Forms/fmMsg.h"
#include "Forms/fmWorkCurrentView.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Each key gets a fresh dialog, so a result left by one cannot pass for the next. Return and Enter
// are two different Qt keys, the main one and the one on the keypad, hence a row for each.
TEST(MsgDialog, EnterIsOkEscapeIsCancelOtherKeysLeaveItOpen)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        int result; // -1: still open
    } cases[] = {
        {"Return", Qt::Key_Return, ModalResult::mrOk},
        {"Enter", Qt::Key_Enter, ModalResult::mrOk},
        {"Escape", Qt::Key_Escape, ModalResult::mrCancel},
        {"Space", Qt::Key_Space, -1},
        {"letter", Qt::Key_A, -1},
        {"Tab", Qt::Key_Tab, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfmMsg dialog;
        EXPECT_EQ(dialog.windowTitle(), "frmMsg");
        EXPECT_EQ(dialog.lblMsg()->text(), "TEXT");
        // The timer is idle until a caller starts it, so a dialog that is merely shown does not
        // close by itself.
        EXPECT_FALSE(dialog.tmr1()->isActive());
        // Shown with show() and not exec(), because a key that leaves the dialog open would
        // otherwise block the test for good.
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The button takes no keys, so the dialog hears all of them.
        EXPECT_EQ(dialog.OkButton()->focusPolicy(), Qt::NoFocus);
        QTest::keyClick(&dialog, c.key);
        if (c.result < 0) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), ModalResult::mrNone);
        } else {
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), c.result);
        }
    }
}

TEST(MsgDialog, TheButtonAndTheTimerCloseItWithOk)
{
    TfmMsg dialog;
    dialog.lblMsg()->setText("Saved");
    // Handed over before exec(), which returns only once something has closed the dialog. The cast
    // relies on this message box being the modal widget at that moment.
    WhenModal([](QWidget *AModal) { static_cast<TfmMsg *>(AModal)->OkButton()->click(); });
    EXPECT_EQ(dialog.exec(), ModalResult::mrOk);

    TfmMsg timed;
    // One millisecond is enough here: the timer alone has to end exec(), with no key or click to
    // help.
    timed.tmr1()->setInterval(1);
    timed.tmr1()->start();
    EXPECT_EQ(timed.exec(), ModalResult::mrOk);
    EXPECT_FALSE(timed.tmr1()->isActive());
}

TEST(SelectFromStringList, AnEmptyListShowsNoSelectionAndOkStoresMinusOne)
{
    TfmSelectFromStringList picker;
    EXPECT_EQ(picker.windowTitle(), "Form1");
    EXPECT_TRUE(picker.OkButton()->isDefault());
    WhenModal([&](QWidget *) {
        EXPECT_EQ(picker.ListBox1()->count(), 0);
        EXPECT_EQ(picker.ListBox1()->currentRow(), -1);
        EXPECT_TRUE(picker.ListBox1()->selectedItems().isEmpty());
        picker.OkButton()->click();
    });
    // OK counts as a choice even when there is nothing to choose, so a caller must check ItemIndex
    // for -1 before using it as an index.
    EXPECT_TRUE(picker.Execute({}, "Choose a view"));
    EXPECT_EQ(picker.windowTitle(), "Choose a view");
    EXPECT_EQ(picker.ItemIndex(), -1);
}

TEST(SelectFromStringList, OkOrADoubleClickKeepTheChosenLine)
{
    TfmSelectFromStringList picker;
    const QStringList lines{"North", "South", "West"};
    WhenModal([&](QWidget *) {
        // A list with lines opens on the first one, so pressing OK straight away gives index 0.
        EXPECT_EQ(picker.ListBox1()->currentRow(), 0);
        picker.OkButton()->click();
    });
    EXPECT_TRUE(picker.Execute(lines, "Region"));
    EXPECT_EQ(picker.ItemIndex(), 0);

    WhenModal([&](QWidget *) {
        QListWidget *list = picker.ListBox1();
        // Item rectangles are in viewport coordinates, so the mouse events below go to the
        // viewport and not to the list widget.
        const QPoint at = list->visualItemRect(list->item(2)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    EXPECT_TRUE(picker.Execute(lines, "Region"));
    EXPECT_EQ(picker.ItemIndex(), 2);
    EXPECT_EQ(picker.ListBox1()->count(), 3); // a copy each time, not appended

    WhenModal([&](QWidget *) {
        // Row 1 is selected and then given up with Escape. Execute returns false and ItemIndex
        // still holds 2 from the run before, so the index means something only after a true
        // result.
        picker.ListBox1()->setCurrentRow(1);
        QTest::keyClick(&picker, Qt::Key_Escape);
    });
    EXPECT_FALSE(picker.Execute(lines, "Region"));
    EXPECT_EQ(picker.ItemIndex(), 2);
}

TEST(WorkCurrentView, ATypedNameEnablesSaveAListedNameBoth)
{
    TWorkCurrentViewForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Обработка текущего вида"));
    EXPECT_NE(form.findChild<QLabel *>(), nullptr);
    EXPECT_EQ(form.findChild<QLabel *>()->text(), QStringLiteral("Ввод или выбор имени вида"));
    EXPECT_EQ(form.SaveButton()->text(), QStringLiteral("Сохранение"));
    EXPECT_EQ(form.DeleteButton()->text(), QStringLiteral("Удаление"));
    EXPECT_EQ(form.CancelButton()->text(), QStringLiteral("Отмена"));
    // A combo box normally makes the first item current when it is filled. Here the name has to
    // stay empty, so neither button has anything to work on.
    form.SetViews({"Q1", "Sales by region"});
    EXPECT_EQ(form.ViewName(), "");
    EXPECT_FALSE(form.SaveButton()->isEnabled());
    EXPECT_FALSE(form.DeleteButton()->isEnabled());

    form.show();
    QLineEdit *edit = form.cmedViews()->lineEdit();
    edit->setFocus();
    // "Sa" would complete to a listed name if the combo completed typing.
    QTest::keyClicks(edit, "Sa");
    EXPECT_EQ(form.ViewName(), "Sa");
    EXPECT_TRUE(form.SaveButton()->isEnabled());
    EXPECT_FALSE(form.DeleteButton()->isEnabled());
    // An empty name cannot be saved, so Save goes off again as soon as the text is gone.
    edit->clear();
    EXPECT_FALSE(form.SaveButton()->isEnabled());

    // Index 1 is the second listed name. The text now matches an entry, so there is something to
    // delete as well.
    form.cmedViews()->setCurrentIndex(1);
    EXPECT_EQ(form.ViewName(), "Sales by region");
    EXPECT_TRUE(form.SaveButton()->isEnabled());
    EXPECT_TRUE(form.DeleteButton()->isEnabled());
    // Typing on from a listed name: no longer one to delete.
    QTest::keyClicks(edit, " 2");
    EXPECT_TRUE(form.SaveButton()->isEnabled());
    EXPECT_FALSE(form.DeleteButton()->isEnabled());
}

TEST(WorkCurrentView, TheButtonsCloseWithTheirResults)
{
    const struct
    {
        const char *name;
        int result;
    } cases[] = {
        {"btnSave", TWorkCurrentViewForm::mrSave},
        {"btnDelete", ModalResult::mrOk},
        {"btnCancel", ModalResult::mrCancel},
    };
    EXPECT_EQ(TWorkCurrentViewForm::mrSave, 11);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TWorkCurrentViewForm form;
        form.SetViews({"Q1"});
        WhenModal([&](QWidget *) {
            // Picking the listed name enables Save and Delete; click() on a disabled button does
            // nothing, and exec() would not return.
            form.cmedViews()->setCurrentIndex(0);
            Child<QPushButton>(&form, c.name)->click();
        });
        EXPECT_EQ(form.exec(), c.result);
        // The result says only which button was pressed, so the name must still be readable after
        // the dialog has closed.
        EXPECT_EQ(form.ViewName(), "Q1");
    }
}

} // namespace
