// What an exception leaving an event handler shows: a message for the user is an
// ordinary error box with its reason, anything else the form for unexpected errors.

#include "Controls/zkEventGuard.h"
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

TEST(EventGuard, UserMessagesAreAnErrorBoxAndTheRestTheErrorForm)
{
    QTemporaryDir dir;
    const QString savedLog = AppLog().LogFilePath();
    AppLog().SetLogFilePath(dir.filePath("Talvex.log"));
    const struct
    {
        const char *Case;
        std::function<void()> Raise;
        const char *Kind; // "message", "error" or "" for nothing shown
        QString Text;
    } cases[] = {
        {"user review", [] { throw EUserReview("No document selected!"); }, "message", "No document selected!"},
        {"with its help", [] { throw EUserReview("Read this", "https://help.example/x"); }, "message",
         "Read this\n\nhttps://help.example/x"},
        {"project file", [] { throw EQrdInvalid("no root element"); }, "message",
         EQrdInvalid("no root element").Message()},
        {"internal", [] { throw Exception("index out of bounds"); }, "error", "index out of bounds"},
        {"standard", [] { throw std::runtime_error("bad"); }, "error", "bad"},
        {"foreign", [] { throw 42; }, "error", "Unknown exception"},
        {"abort", [] { throw EAbort("stop"); }, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Case);
        FakeUserInterface ui;
        EXPECT_NO_THROW(RunHandler(nullptr, c.Raise));
        if (QString(c.Kind).isEmpty()) {
            EXPECT_TRUE(ui.Calls.isEmpty());
            continue;
        }
        ASSERT_EQ(ui.Calls.size(), 1);
        EXPECT_EQ(ui.Calls[0].Kind, c.Kind);
        EXPECT_EQ(ui.Calls[0].Text, c.Text);
        if (QString(c.Kind) == "message")
            EXPECT_EQ(ui.Calls[0].Type, TMsgDlgType::mtError);
    }
    // Shown as messages, they are still in the log.
    QFile log(dir.filePath("Talvex.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("No document selected!"));
    AppLog().SetLogFilePath(savedLog);
}

} // namespace
