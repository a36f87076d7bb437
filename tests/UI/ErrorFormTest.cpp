/*
 * Drives the error form through real modal runs and checks what it shows, what it returns and
 * whether it ends the application. A test hands over a report and an action; the action runs on
 * the open form, checks its widgets by name and closes it, and the call then returns the user's
 * choice. Ending the application is replaced by a counter or an empty function, and opened
 * addresses are recorded by a fake user interface. Further tests cover translation, the built-in
 * texts and the smaller help form.
 */
#include "Controls/zkTranslateWidgets.h"
#include "FakeUserInterface.h"
#include "Forms/fmErrorToHelp.h"
#include "Forms/fmErrorUnit.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "ModalDriver.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A report with class, stack and log file, so the form has something for each of its parts.
TErrorReport ProgramError()
{
    TErrorReport report;
    report.ClassName = QStringLiteral("EAccessViolation");
    report.Message = QStringLiteral("Access violation at address 0");
    report.StackTrace = QStringLiteral("TFinance.RecalculatePeriods\nTProject.Update");
    report.Version = QStringLiteral("1.2.3.4");
    report.LogFileName = QStringLiteral("/tmp/talvex-logs/app.log");
    return report;
}

// Has neither a stack nor a log file, so the form must hide the stack and disable the log button.
// The ampersand in the address checks that the link is shown and opened unchanged.
TErrorReport UserReview()
{
    TErrorReport report;
    report.IsUserReview = true;
    report.ClassName = QStringLiteral("EUserReview");
    report.Message = QStringLiteral("The date column is empty");
    report.HelpUrl = QStringLiteral("https://help.example/dates?a=1&b=2");
    return report;
}

// Does nothing when the button is not found, so the form is not closed by this call.
void Click(QWidget *AForm, const char *AButton)
{
    if (auto *button = Child<QPushButton>(AForm, AButton))
        QTest::mouseClick(button, Qt::LeftButton);
}

// One form serves a whole test, and some tests rely on what it remembers from one Show to the
// next, such as an earlier choice to continue.
class ErrorFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With this in place, choosing to close the application only raises the count and the test
        // process goes on.
        SetApplicationTerminator([this] { ++Terminated; });
    }
    // The function set above captures this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { SetApplicationTerminator(nullptr); }

    // Shows AReport and runs AAction on the form once it is up.
    TErrorFormAction Show(const TErrorReport &AReport, std::function<void(QWidget *)> AAction)
    {
        // The action has to be registered first, because ShowModal blocks until the form is
        // closed. The action must therefore close the form itself.
        WhenModal(std::move(AAction));
        return Form.ShowModal(AReport);
    }

    FakeUserInterface Fake;
    int Terminated = 0;
    TfmError Form;
};

TEST_F(ErrorFormTest, ShowsClassMessageStackAndVersionOfAProgramError)
{
    const TErrorFormAction action = Show(ProgramError(), [](QWidget *AForm) {
        // For a program error the class name stands before the message, with a space between; a
        // user review shows its message alone.
        EXPECT_EQ(Child<QLabel>(AForm, "lbMsg")->text(),
                  QStringLiteral("EAccessViolation Access violation at address 0"));
        EXPECT_TRUE(Child<QWidget>(AForm, "panStack")->isVisible());
        EXPECT_EQ(Child<QPlainTextEdit>(AForm, "meStack")->toPlainText(),
                  QStringLiteral("TFinance.RecalculatePeriods\nTProject.Update"));
        EXPECT_EQ(Child<QLabel>(AForm, "lbVersionInfo")->text(), QStringLiteral("1.2.3.4"));
        EXPECT_FALSE(Child<QLabel>(AForm, "lbUrl")->isVisible());
        EXPECT_EQ(AForm->windowTitle(), QStringLiteral("Error"));
        Click(AForm, "btContinueWithErrors");
    });
    EXPECT_EQ(action, TErrorFormAction::Continue);
    EXPECT_TRUE(Form.ContinueWithErrors());
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Terminated, 0);
}

TEST_F(ErrorFormTest, UserReviewShowsHelpLinkWithoutStackAndContinues)
{
    const TErrorFormAction action = Show(UserReview(), [this](QWidget *AForm) {
        EXPECT_EQ(Child<QLabel>(AForm, "lbMsg")->text(), QStringLiteral("The date column is empty"));
        EXPECT_FALSE(Child<QWidget>(AForm, "panStack")->isVisible());
        auto *link = Child<QLabel>(AForm, "lbUrl");
        EXPECT_TRUE(link->isVisible());
        EXPECT_EQ(link->text(), QStringLiteral("https://help.example/dates?a=1&b=2"));
        // Anywhere on the label, not only on the glyphs of the address.
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(link->width() - 2, link->height() / 2));
        EXPECT_EQ(Fake.Texts("url"), QStringList{QStringLiteral("https://help.example/dates?a=1&b=2")});
        Click(AForm, "btContinueWithErrors");
    });
    EXPECT_EQ(action, TErrorFormAction::Continue);
    EXPECT_EQ(Terminated, 0);
}

TEST_F(ErrorFormTest, CloseApplicationEndsTheApplication)
{
    const TErrorFormAction action = Show(ProgramError(), [](QWidget *AForm) { Click(AForm, "btClose"); });
    EXPECT_EQ(action, TErrorFormAction::CloseApplication);
    EXPECT_FALSE(Form.ContinueWithErrors());
    // The dialog result is Accepted for continuing and for closing alike, so the returned action
    // is what tells them apart.
    EXPECT_EQ(Form.result(), QDialog::Accepted);
    EXPECT_EQ(Terminated, 1);
}

// Closing the window without having chosen to continue counts as closing the application.
TEST_F(ErrorFormTest, ClosingTheWindowEndsTheApplication)
{
    const TErrorFormAction action = Show(ProgramError(), [](QWidget *AForm) { AForm->close(); });
    EXPECT_EQ(action, TErrorFormAction::CloseApplication);
    EXPECT_EQ(Terminated, 1);
}

// After one "Continue with errors" the form remembers the choice, so closing the window means
// Continue the next time. The close button still overrides it and ends the application.
TEST_F(ErrorFormTest, ContinueChosenOnceHoldsUntilCloseApplication)
{
    Show(ProgramError(), [](QWidget *AForm) { Click(AForm, "btContinueWithErrors"); });
    EXPECT_EQ(Show(ProgramError(), [](QWidget *form) { form->close(); }), TErrorFormAction::Continue);
    EXPECT_EQ(Terminated, 0);
    EXPECT_EQ(Show(ProgramError(), [](QWidget *form) { Click(form, "btClose"); }), TErrorFormAction::CloseApplication);
    EXPECT_EQ(Terminated, 1);
}

// The same form shows a report with a link and then one without, so the address of the first must
// not stay behind.
TEST_F(ErrorFormTest, HelpLinkOfAnEarlierErrorIsCleared)
{
    Show(UserReview(), [](QWidget *AForm) { Click(AForm, "btContinueWithErrors"); });
    Show(ProgramError(), [](QWidget *AForm) {
        EXPECT_TRUE(Child<QLabel>(AForm, "lbUrl")->text().isEmpty());
        EXPECT_FALSE(Child<QLabel>(AForm, "lbUrl")->isVisible());
        Click(AForm, "btContinueWithErrors");
    });
}

TEST_F(ErrorFormTest, ASecondErrorWhileShownLeavesTheFormAsItIs)
{
    const TErrorFormAction action = Show(ProgramError(), [this](QWidget *AForm) {
        // This call is made while the form is open. It returns Continue at once, without a second
        // modal run, and the first error stays on the form until the outer run is closed.
        EXPECT_EQ(Form.ShowModal(UserReview()), TErrorFormAction::Continue);
        EXPECT_EQ(Child<QLabel>(AForm, "lbMsg")->text(),
                  QStringLiteral("EAccessViolation Access violation at address 0"));
        EXPECT_EQ(Terminated, 0);
        Click(AForm, "btClose");
    });
    EXPECT_EQ(action, TErrorFormAction::CloseApplication);
    EXPECT_EQ(Terminated, 1);
}

TEST_F(ErrorFormTest, OpenLogFileOpensTheReportedLog)
{
    Show(ProgramError(), [](QWidget *AForm) {
        Click(AForm, "btOpenLog");
        Click(AForm, "btContinueWithErrors");
    });
    EXPECT_EQ(Fake.Texts("url"), QStringList{QStringLiteral("file:///tmp/talvex-logs/app.log")});
}

TEST_F(ErrorFormTest, OpenLogFileIsOffWithoutALog)
{
    Show(UserReview(), [](QWidget *AForm) {
        EXPECT_FALSE(Child<QPushButton>(AForm, "btOpenLog")->isEnabled());
        Click(AForm, "btContinueWithErrors");
    });
    // A path set on the form is used when the report names no log, which makes the button work for
    // the same report as before.
    Form.SetLogFilePath(QStringLiteral("/tmp/other.log"));
    Show(UserReview(), [](QWidget *AForm) {
        Click(AForm, "btOpenLog");
        Click(AForm, "btContinueWithErrors");
    });
    EXPECT_EQ(Fake.Texts("url"), QStringList{QStringLiteral("file:///tmp/other.log")});
}

// A dialog normally closes on Escape. Here the key shows the toolbar and the next one hides it,
// and the form stays open both times.
TEST_F(ErrorFormTest, EscapeTogglesTheToolbarAndKeepsTheFormOpen)
{
    Show(ProgramError(), [](QWidget *AForm) {
        auto *toolbar = Child<QWidget>(AForm, "ToolbarPopup");
        EXPECT_FALSE(toolbar->isVisible());
        QTest::keyClick(AForm, Qt::Key_Escape);
        EXPECT_TRUE(toolbar->isVisible());
        EXPECT_TRUE(AForm->isVisible());
        QTest::keyClick(AForm, Qt::Key_Escape);
        EXPECT_FALSE(toolbar->isVisible());
        Click(AForm, "btContinueWithErrors");
    });
    EXPECT_EQ(Terminated, 0);
}

TEST_F(ErrorFormTest, EnterContinues)
{
    // Without a log file the button would be disabled and could not have the focus that the third
    // case needs.
    TErrorReport reviewWithLog = UserReview();
    reviewWithLog.LogFileName = QStringLiteral("/tmp/talvex-logs/app.log");
    const struct
    {
        const char *Name;
        TErrorReport Report;
        bool ToFocusWidget; // else to the form itself
    } cases[] = {
        {"program error, to the form", ProgramError(), false},
        {"program error, to the focused widget", ProgramError(), true},
        // With the stack hidden the focus starts on "Open log file".
        {"user review with a log, to the focused widget", reviewWithLog, true},
    };
    for (const auto &c : cases) {
        const TErrorFormAction action = Show(c.Report, [&c](QWidget *AForm) {
            // Falls back to the form when no widget in it has the focus.
            QWidget *target = c.ToFocusWidget && AForm->focusWidget() ? AForm->focusWidget() : AForm;
            QTest::keyClick(target, Qt::Key_Return);
        });
        EXPECT_EQ(action, TErrorFormAction::Continue) << c.Name;
        // Return must not press the focused log button, so no address may have been opened in this
        // row or in the rows before it.
        EXPECT_TRUE(Fake.Texts("url").isEmpty()) << c.Name;
    }
    EXPECT_EQ(Terminated, 0);
}

TEST(ErrorFormTranslation, IsTranslatedWhenCreatedButNotTheErrorItShows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Deutsch.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // "Boom" is listed on purpose: if the message went through the translator, the form would show
    // "Knall".
    file.write("[Translate Below]\nError=Fehler\nContinue with errors=Trotz Fehlern weiter\nStack=Aufrufe\n"
               "Boom=Knall\n");
    // The text must be written out before the translator reads the file.
    file.close();
    // The order matters: the form takes its translated texts while it is created, so the widget
    // translator and the language have to be in place by then.
    RegisterWidgetTranslator();
    CreateTranslator(path, QStringLiteral("English"))->SetLanguage(QStringLiteral("Deutsch"));
    SetApplicationTerminator([] {});
    {
        // The inner block destroys the form and the fake before the translator is freed below.
        FakeUserInterface fake;
        TfmError form;
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Fehler"));
        EXPECT_EQ(Child<QPushButton>(&form, "btContinueWithErrors")->text(), QStringLiteral("Trotz Fehlern weiter"));
        EXPECT_EQ(Child<QLabel>(&form, "Label3")->text(), QStringLiteral("Aufrufe"));
        TErrorReport report;
        report.IsUserReview = true;
        report.Message = QStringLiteral("Boom");
        WhenModal([](QWidget *AShown) {
            // An error shown later is not run through the translator.
            Translator()->Form(AShown);
            EXPECT_EQ(Child<QLabel>(AShown, "lbMsg")->text(), QStringLiteral("Boom"));
            Click(AShown, "btContinueWithErrors");
        });
        form.ShowModal(report);
    }
    // This test has no fixture, so it resets the terminator, the translator and the component
    // walker itself; otherwise later tests would see them.
    SetApplicationTerminator(nullptr);
    FreeTranslator();
    TTranslate::SetComponentWalker(nullptr);
}

// No translator is set up here, so the forms show the texts they were built with.
TEST(ErrorForms, ShowTheirOwnTexts)
{
    TfmError error;
    TErrorToHelp help;
    const struct
    {
        QWidget *Form;
        const char *Name;
        QString Text;
    } cases[] = {
        {&error, "Label3", QStringLiteral("Stack")},
        {&error, "Label2", QStringLiteral("Version:")},
        {&error, "lbVersionInfo", AppVersionText()},
        {&error, "btOpenLog", QStringLiteral("Open log file")},
        {&error, "btContinueWithErrors", QStringLiteral("Continue with errors")},
        {&error, "btClose", QStringLiteral("Close application")},
        {&help, "lbHeader", QStringLiteral("Information")},
        {&help, "lbMessage", QStringLiteral("Error message")},
        {&help, "lbLink", QStringLiteral("Link to ")},
        {&help, "lbDetails", QStringLiteral("Узнайте подробности ниже по ссылке")},
        {&help, "btOK", QStringLiteral("OK")},
    };
    for (const auto &c : cases)
        if (QWidget *widget = Child<QWidget>(c.Form, c.Name))
            EXPECT_EQ(widget->property("text").toString(), c.Text) << c.Name;
    EXPECT_TRUE(Child<QLabel>(&error, "Label1")->text().contains(InstallationValues().SupportEmail));
    QStringList toolbar;
    for (const QToolButton *button : Child<QWidget>(&error, "ToolbarPopup")->findChildren<QToolButton *>())
        toolbar << button->text();
    // The list is compared in order, so the order in which the tool buttons were added counts too.
    EXPECT_EQ(toolbar, (QStringList{"Apply", "Close App", "Add"}));
}

// Whatever the code, in capitals, in small letters or empty, the function returns false and opens
// no dialog, so the caller still has the error to deal with.
TEST(ErrorToHelp, ShowsNothingAndHandlesNoScopeError)
{
    for (const char *code : {"insufficient_scope", "PERMISSION_DENIED", "permission_denied", ""}) {
        EXPECT_FALSE(HandleScopeError(QLatin1String(code), QStringLiteral("denied"))) << code;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    TErrorToHelp form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Information"));
}

} // namespace
