/*
 * Runs the Qt user interface service against real windows: message boxes, questions, input and
 * file dialogs, the error form, cursors and progress dialogs. A modal call blocks until its window
 * closes, so a test first gives WhenModal a handler that checks the window and answers it, and
 * only then makes the call whose result it compares. The service is registered for the length of
 * one test, and helpers such as ShowErrorMessage and TCursorSaver reach it without being handed a
 * pointer. The progress tests hold TFeedback objects instead and look for their dialogs among the
 * application's top-level windows.
 */
#include "Forms/fmErrorUnit.h"
#include "Forms/zkQtUserInterface.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "ModalDriver.h"
#include "UrlRecorder.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// gtest builds a new fixture for each test, so each one begins with a newly registered service.
class QtUserInterfaceTest : public ::testing::Test
{
protected:
    // Owns the registration: it is made before the test body runs and ends with this pointer, or
    // earlier when a test resets it.
    std::unique_ptr<TQtUserInterface> Ui = RegisterQtUserInterface();
};

TEST_F(QtUserInterfaceTest, RegistersItselfAndItsCursorServiceForItsLifetime)
{
    EXPECT_EQ(&UserInterface(), Ui.get());
    EXPECT_NE(CursorService(), nullptr);
    // Dropping the owner is all it takes to unregister. UserInterface() can still be called
    // afterwards, but the cursor service is then null.
    Ui.reset();
    EXPECT_EQ(CursorService(), nullptr);
    // The silent default again: it answers with the default button.
    EXPECT_EQ(UserInterface().Ask(TMsgDlgType::mtConfirmation, "?", {TModalResult::mrYes, TModalResult::mrNo},
                                  TModalResult::mrNo),
              TModalResult::mrNo);
}

struct TMessageCase
{
    TMsgDlgType Type;
    QMessageBox::Icon Icon;
    const char *Title;
};

TEST_F(QtUserInterfaceTest, MessageHasTheTypesIconAndOneOkButton)
{
    const TMessageCase cases[] = {
        {TMsgDlgType::mtWarning, QMessageBox::Warning, "Warning"},
        {TMsgDlgType::mtError, QMessageBox::Critical, "Error"},
        {TMsgDlgType::mtInformation, QMessageBox::Information, "Information"},
    };
    for (const TMessageCase &c : cases) {
        // The checks sit in the handler, so without this flag a call that opened no window at all
        // would pass.
        bool seen = false;
        WhenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // A failed ASSERT leaves the handler only; the test around it goes on, which is why
            // the flag is set after it.
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->icon(), c.Icon) << c.Title;
            EXPECT_EQ(box->windowTitle(), QLatin1String(c.Title));
            EXPECT_EQ(box->text(), QStringLiteral("File <b>x</b> is missing"));
            // Plain text shows the tags as typed. With automatic detection Qt would take
            // "<b>x</b>" for markup and print a bold x, which would garble a file name with such
            // characters.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            ASSERT_EQ(box->buttons().size(), 1);
            EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("OK"));
            // The click closes the box, and only then does ShowMessage return.
            QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
        });
        Ui->ShowMessage(c.Type, QStringLiteral("File <b>x</b> is missing"));
        EXPECT_TRUE(seen) << c.Title;
    }
}

TEST_F(QtUserInterfaceTest, MessageHelpersReachTheScreen)
{
    WhenModal([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), QStringLiteral("Cannot read the file"));
        // Return presses the default button, here the box's OK.
        QTest::keyClick(box, Qt::Key_Return);
    });
    ShowErrorMessage(QStringLiteral("Cannot read the file"));

    WhenModal([](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("Q4"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // The variable carries the text both ways: "Q3" goes in as the prefilled text and "Q4" comes
    // back.
    QString value = QStringLiteral("Q3");
    EXPECT_TRUE(InputQueryText(QStringLiteral("View"), QStringLiteral("Name"), value));
    EXPECT_EQ(value, QStringLiteral("Q4"));
}

// One question: the buttons offered, the one preselected, how the user answers and what Ask must
// return.
struct TAskCase
{
    const char *Name;
    QList<TModalResult> Buttons;
    TModalResult Default;
    // A button's object name to click, or empty to press AKey.
    const char *Click;
    Qt::Key Key;
    TModalResult Expected;
};

TEST_F(QtUserInterfaceTest, AskAnswersTheChosenButton)
{
    using R = TModalResult;
    // Escape picks the first of Cancel, No, OK and Abort that is offered, and each Escape row
    // leaves out one more of them. The default in those rows differs from the expected answer, so
    // taking the default by mistake would show. A default that is not offered gives way to the
    // first button: mrYes among OK and Cancel ends as OK. An empty list still gets an OK button,
    // as a box without one could not be answered.
    const std::vector<TAskCase> cases = {
        {"click yes", {R::mrYes, R::mrNo, R::mrCancel}, R::mrNo, "mrYes", Qt::Key_unknown, R::mrYes},
        {"enter picks the default", {R::mrYes, R::mrNo, R::mrCancel}, R::mrNo, "", Qt::Key_Return, R::mrNo},
        {"escape is cancel", {R::mrYes, R::mrNo, R::mrCancel}, R::mrYes, "", Qt::Key_Escape, R::mrCancel},
        {"escape is no without cancel", {R::mrYes, R::mrNo}, R::mrYes, "", Qt::Key_Escape, R::mrNo},
        {"escape is ok without cancel and no", {R::mrOk, R::mrIgnore}, R::mrIgnore, "", Qt::Key_Escape, R::mrOk},
        {"escape is abort else", {R::mrRetry, R::mrAbort}, R::mrRetry, "", Qt::Key_Escape, R::mrAbort},
        {"default not offered: the first", {R::mrOk, R::mrCancel}, R::mrYes, "", Qt::Key_Return, R::mrOk},
        {"all", {R::mrYes, R::mrAll, R::mrNoToAll, R::mrYesToAll}, R::mrYes, "mrAll", Qt::Key_unknown, R::mrAll},
        {"no buttons: OK", {}, R::mrNone, "mrOk", Qt::Key_unknown, R::mrOk},
    };
    for (const TAskCase &c : cases) {
        WhenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr) << c.Name;
            if (*c.Click) {
                // The buttons carry the names of their results, such as "mrYes", so they are found
                // without relying on the visible texts.
                if (auto *button = Child<QPushButton>(box, c.Click))
                    QTest::mouseClick(button, Qt::LeftButton);
            } else {
                QTest::keyClick(box, c.Key);
            }
        });
        EXPECT_EQ(Ui->Ask(TMsgDlgType::mtConfirmation, QStringLiteral("Save changes?"), c.Buttons, c.Default),
                  c.Expected)
            << c.Name;
    }
}

TEST_F(QtUserInterfaceTest, AskOffersTheButtonsInOrderWithTheirTexts)
{
    WhenModal([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        QStringList texts;
        for (QAbstractButton *button : box->buttons())
            texts << button->text();
        // Sorted, so this checks which buttons exist and not where the box places them, which
        // differs between platforms.
        texts.sort();
        EXPECT_EQ(texts, (QStringList{"Cancel", "No", "Yes"}));
        EXPECT_EQ(box->defaultButton()->objectName(), QStringLiteral("mrNo"));
        QTest::mouseClick(Child<QPushButton>(box, "mrCancel"), Qt::LeftButton);
    });
    // mrYes is passed twice but must give one button: four entries make the three texts above.
    EXPECT_EQ(Ui->Ask(TMsgDlgType::mtConfirmation, QStringLiteral("Save changes?"),
                      {TModalResult::mrYes, TModalResult::mrNo, TModalResult::mrCancel, TModalResult::mrYes},
                      TModalResult::mrNo),
              TModalResult::mrCancel);
}

// What the user types and how the dialog ends, with the answer and the text the caller is left
// with.
struct TInputCase
{
    const char *Name;
    const char *Typed; // replaces the prefilled text
    bool Confirm;
    bool Expected;
    const char *Value;
};

TEST_F(QtUserInterfaceTest, InputQueryTakesOnlyAConfirmedText)
{
    // An empty text counts as no answer even when confirmed: the call returns false and the caller
    // keeps "Default view", just as after a cancel.
    const TInputCase cases[] = {
        {"confirmed", "Sales 2024", true, true, "Sales 2024"},
        {"confirmed empty", "", true, false, "Default view"},
        {"cancelled", "Other", false, false, "Default view"},
    };
    for (const TInputCase &c : cases) {
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QInputDialog *>(w);
            ASSERT_NE(dialog, nullptr) << c.Name;
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("View"));
            EXPECT_EQ(dialog->labelText(), QStringLiteral("Name of the view"));
            auto *edit = dialog->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), QStringLiteral("Default view"));
            // The prefilled text is removed first, so the row with nothing to type really confirms
            // an empty field.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QLatin1String(c.Typed));
            QTest::keyClick(edit, c.Confirm ? Qt::Key_Return : Qt::Key_Escape);
        });
        QString value = QStringLiteral("Default view");
        EXPECT_EQ(Ui->InputQuery(QStringLiteral("View"), QStringLiteral("Name of the view"), value), c.Expected)
            << c.Name;
        // Checked for the refused rows too, since a false answer must leave the caller's variable
        // untouched.
        EXPECT_EQ(value, QLatin1String(c.Value)) << c.Name;
    }
}

TEST_F(QtUserInterfaceTest, InputQueryTakesNonLatinText)
{
    WhenModal([](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->clear();
        // One key event per character: keyClicks cannot type these.
        for (const QChar ch : QStringLiteral("Продажи"))
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::keyClick(edit, Qt::Key_Return);
    });
    // Starts empty, so the text compared below can only come from the typed characters.
    QString value;
    EXPECT_TRUE(Ui->InputQuery(QStringLiteral("View"), QStringLiteral("Name"), value));
    EXPECT_EQ(value, QStringLiteral("Продажи"));
}

TEST_F(QtUserInterfaceTest, FileChoosersAnswerTheChosenFileOrNothing)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("sales.csv");
    // An empty file is enough, but it must exist on disk for the open dialog to choose it.
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString filter = QStringLiteral("CSV (*.csv);;All files (*)");

    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Open data"));
        // Canonical paths, because the temporary folder can be reached through a symbolic link and
        // the dialog may name it differently.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        dialog->selectFile(existing);
        // The cast is needed because QFileDialog makes accept protected. The call is still
        // virtual, so QFileDialog's own version runs and handles the selected file.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
    });
    EXPECT_EQ(QFileInfo(Ui->OpenFileName(QStringLiteral("Open data"), filter, dir.path())).canonicalFilePath(),
              QFileInfo(existing).canonicalFilePath());

    // A rejected dialog answers with an empty name, which is how the caller tells a cancel from a
    // choice.
    WhenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
    EXPECT_TRUE(Ui->OpenFileName(QStringLiteral("Open data"), filter, dir.path()).isEmpty());

    // This file does not exist yet, so the save dialog has no reason to ask about overwriting and
    // block the test with a second window.
    const QString target = dir.filePath("report.csv");
    WhenModal([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(target);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it
    });
    EXPECT_EQ(QFileInfo(Ui->SaveFileName(QStringLiteral("Save table"), filter, dir.path())).fileName(),
              QStringLiteral("report.csv"));
}

TEST_F(QtUserInterfaceTest, OpenUrlHandsTheAddressToTheDesktop)
{
    // Takes over the three schemes, so the addresses land in its list and no browser starts. It
    // has to be in place before the first call.
    UrlRecorder recorder({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")});
    Ui->OpenUrl(QStringLiteral("https://help.example/filters"));
    Ui->OpenUrl(QStringLiteral("www.talvex.example"));
    Ui->OpenUrl(QStringLiteral("file:///tmp/talvex.log"));
    Ui->OpenUrl(QStringLiteral("  "));
    ASSERT_EQ(recorder.Opened.size(), 3);
    EXPECT_EQ(recorder.Opened.at(0), QUrl(QStringLiteral("https://help.example/filters")));
    EXPECT_EQ(recorder.Opened.at(1), QUrl(QStringLiteral("http://www.talvex.example")));
    EXPECT_EQ(recorder.Opened.at(2).toLocalFile(), QStringLiteral("/tmp/talvex.log"));
}

TEST_F(QtUserInterfaceTest, CopiesNonEmptyTextToTheClipboard)
{
    // The clipboard is shared, so a known text goes in first. Copying an empty text must return
    // false and leave "before" in place.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(Ui->CopyToClipboard(QString()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(Ui->CopyToClipboard(QStringLiteral("1.2.3.4")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1.2.3.4"));
}

TEST_F(QtUserInterfaceTest, ErrorFormAnswersTheUsersChoice)
{
    int terminated = 0;
    // The counter takes the place of ending the application, so the close button can be pressed
    // within a test.
    SetApplicationTerminator([&] { ++terminated; });
    TErrorReport report;
    report.ClassName = QStringLiteral("EConvertError");
    report.Message = QStringLiteral("'x' is not a number");

    WhenModal([](QWidget *w) { QTest::mouseClick(Child<QPushButton>(w, "btContinueWithErrors"), Qt::LeftButton); });
    EXPECT_EQ(Ui->ShowErrorForm(report), TErrorFormAction::Continue);
    EXPECT_EQ(terminated, 0);
    // Closed without pressing a button. The form is kept between the two calls, so its earlier
    // answer is still there to be given again.
    WhenModal([](QWidget *w) { w->close(); });
    // The earlier choice to continue still holds.
    EXPECT_EQ(Ui->ShowErrorForm(report), TErrorFormAction::Continue);

    WhenModal([](QWidget *w) { QTest::mouseClick(Child<QPushButton>(w, "btClose"), Qt::LeftButton); });
    // Closing the application both returns its own answer and calls the terminator, exactly once.
    EXPECT_EQ(Ui->ShowErrorForm(report), TErrorFormAction::CloseApplication);
    EXPECT_EQ(terminated, 1);
    // Released: a new form starts without the earlier choice.
    EXPECT_FALSE(Ui->ErrorForm().ContinueWithErrors());
    // The terminator holds a reference to the local counter and outlives this test unless it is
    // taken back here.
    SetApplicationTerminator(nullptr);
}

TEST_F(QtUserInterfaceTest, CursorSaverShowsTheWaitCursorUntilReleased)
{
    // The override cursor belongs to the whole application. One left behind by an earlier test
    // would make the checks below meaningless.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        TCursorSaver saver(Qt::WaitCursor);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            // Qt keeps override cursors as a stack. Create returns an owner, so the end of this
            // block takes off the busy cursor and uncovers the wait cursor below it.
            const auto inner = TCursorSaver::Create(Qt::BusyCursor);
            EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        }
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(QtUserInterfaceTest, EndingTheServiceRemovesItsCursor)
{
    auto saver = TCursorSaver::Create();
    // The saver is still alive here, so the cursor has to go with the service. The saver itself is
    // destroyed only at the end of the test, when there is no cursor service any more.
    Ui.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace

TEST_F(QtUserInterfaceTest, ProgressDialogShowsTheStepAndItsCancelButtonCancels)
{
    // TFeedback does not hand out its dialog, so it is looked up by object name among the
    // top-level windows; null means that there is none.
    const auto progressDialog = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("dlgProgress"))
                return qobject_cast<QProgressDialog *>(w);
        return static_cast<QProgressDialog *>(nullptr);
    };
    TFeedback feedback;
    feedback.SetStep(QStringLiteral("Loading deals.csv"));
    feedback.SetProgress(25);
    // QPointer turns null when the dialog is deleted. A plain pointer would dangle after Finish,
    // and the check there could not be made.
    QPointer<QProgressDialog> dialog = progressDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Loading deals.csv"));
    // The dialog counts in tenths of a percent, so 25 shows as 250.
    EXPECT_EQ(dialog->value(), 250);
    EXPECT_TRUE(dialog->isModal());

    auto *cancel = dialog->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // The click only marks the work as cancelled. The work itself stops at its next Advance, which
    // throws ELoadCancelled.
    cancel->click();
    EXPECT_TRUE(feedback.IsCanceled());
    EXPECT_THROW(feedback.Advance(1, 2), ELoadCancelled);

    // Cancelling does not remove the dialog; Finish does.
    feedback.Finish();
    EXPECT_FALSE(dialog) << "the dialog goes with the work";
    EXPECT_EQ(progressDialog(), nullptr);
}

// Input given while the work runs must be dropped and not saved up for later. The final checks
// tell the two apart: saved input would give two clicks and "typedtyped" after the work is over.
TEST_F(QtUserInterfaceTest, NoClickOrKeyReachesTheWindowWhileWorkRunsBeforeItsDialogAppears)
{
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("Open"), &window);
    auto *edit = new QLineEdit(&window);
    edit->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });

    {
        TFeedback feedback;
        feedback.SetStep(QStringLiteral("Loading deals.csv")); // the dialog waits its half second
        QTest::mouseClick(button, Qt::LeftButton);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("typed"));
        // Another report of progress comes before the checks, so input that was merely held back
        // until then would be seen.
        feedback.SetProgress(50);
        EXPECT_EQ(clicks, 0);
        EXPECT_EQ(edit->text(), QString());
        // From here on the window takes input again, though no progress dialog ever had to appear.
        feedback.Finish();
    }
    // The work is over: the window hears the user again.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClicks(edit, QStringLiteral("typed"));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));
}

// The source dialog of an open waits for the user while the open's work runs: its
// progress keeps out of sight, also the one that was still waiting to come up.
TEST_F(QtUserInterfaceTest, PausedProgressStaysHiddenUntilResumed)
{
    // Returns a list, since each of the two TFeedback objects below has a dialog of its own.
    const auto progressDialogs = [] {
        QList<QProgressDialog *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("dlgProgress"))
                found << qobject_cast<QProgressDialog *>(w);
        return found;
    };
    TFeedback shown, waiting;
    shown.SetStep(QStringLiteral("Loading deals.sdb"));
    // Waits until the first dialog has come up by itself, so that the pause has a visible one to
    // hide.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progressDialogs().size() == 1 && progressDialogs()[0]->isVisible(); }));
    shown.SetProgress(40);
    waiting.SetStep(QStringLiteral("Loading managers.sdb"));
    // The second dialog exists from its first step on but is still waiting to show itself, which
    // is the other case the pause has to cover.
    ASSERT_EQ(progressDialogs().size(), 2);
    {
        // The pause lasts as long as this object, so it needs a name: an unnamed one would end
        // within its own statement.
        const TProgressPause pause;
        for (QProgressDialog *dialog : progressDialogs())
            EXPECT_FALSE(dialog->isVisible());
        // Progress goes on being counted while hidden; the 600 checked after the pause comes from
        // this call.
        shown.SetProgress(60);
        // Longer than the half second after which a dialog shows itself.
        QTest::qWait(700);
        for (QProgressDialog *dialog : progressDialogs())
            EXPECT_FALSE(dialog->isVisible()) << dialog->labelText().toStdString();
    }
    QProgressDialog *resumed = nullptr;
    // Found by its label, because Qt promises no order for the top-level windows.
    for (QProgressDialog *dialog : progressDialogs())
        if (dialog->labelText() == QLatin1String("Loading deals.sdb"))
            resumed = dialog;
    ASSERT_NE(resumed, nullptr);
    // The dialog that was visible before the pause is back as soon as the pause ends, without
    // another wait.
    EXPECT_TRUE(resumed->isVisible());
    EXPECT_EQ(resumed->value(), 600);
    // Each TFeedback takes away only its own dialog, so both have to finish before the list is
    // empty.
    shown.Finish();
    waiting.Finish();
    EXPECT_TRUE(progressDialogs().isEmpty());
}
