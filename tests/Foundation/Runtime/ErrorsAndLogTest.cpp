/*
 * Checks the exception classes, the joining of log values, and the log with its exception
 * handlers. The LoggerTest cases send entries through a TZkLog in a temporary folder, read the
 * file back, and look at what a fake user interface and a quit hook recorded. Warnings go to the
 * file alone, while errors also open the error form, whose answer may ask the application to quit.
 * The global strings, the quit hook and the application log are shared by the whole process, so
 * tests that change them reset them.
 */
#include "FakeUserInterface.h"
#include "Foundation/Runtime/zkDbgReports.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkLog.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Exceptions, MessagesAndData)
{
    // Both exceptions are built while the English texts are in place, and the old texts return
    // before the checks. The message must therefore be fixed at construction, not looked up when
    // read.
    const TGlobalStrings saved = GlobalStrings;
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    const EQrdInvalid qrd(QStringLiteral("no root"));
    const EGoogleApiClientException undefined;
    GlobalStrings = saved;
    EXPECT_EQ(qrd.Message(), QStringLiteral("Invalid qrd file: no root"));
    EXPECT_EQ(qrd.ClassName(), QStringLiteral("EQrdInvalid"));
    EXPECT_TRUE(qrd.HelpUrl().isEmpty());
    EXPECT_NE(dynamic_cast<const EUserReview *>(&qrd), nullptr);
    EXPECT_EQ(undefined.Message(), TGlobalStrings::EnglishDefaults().UndefinedException);
    EXPECT_EQ(undefined.Code(), 0);

    EUserReview review(QStringLiteral("Check the file"), QStringLiteral("https://help.example/a"));
    EXPECT_EQ(review.HelpUrl(), QStringLiteral("https://help.example/a"));
    review.SetHelpUrl(QStringLiteral("https://help.example/b"));
    EXPECT_EQ(review.HelpUrl(), QStringLiteral("https://help.example/b"));
    EXPECT_EQ(ENoStatusLogField(QStringLiteral("m")).ClassName(), QStringLiteral("ENoStatusLogField"));

    const EAmoApiException bad(400, QStringLiteral("Bad"), QString());
    EXPECT_EQ(bad.Message(), QStringLiteral("Bad"));
    EXPECT_EQ(bad.Code(), 400);
    // A path given as the third argument gets a line of its own ahead of the text, with a leading
    // line break; an empty one, as above, leaves the bare text.
    EXPECT_EQ(EAmoApiException(400, QStringLiteral("Bad"), QStringLiteral("/leads")).Message(),
              QStringLiteral("\n/leads\nBad"));

    const EBitrix24ApiException b24(QStringLiteral("QUERY_LIMIT_EXCEEDED"), QStringLiteral("Too many"),
                                    QStringLiteral("crm.deal.list"));
    // The method name is appended to the text, and the code is a string here, not a number.
    EXPECT_EQ(b24.Message(), QStringLiteral("Too many method: crm.deal.list"));
    EXPECT_EQ(b24.Code(), QStringLiteral("QUERY_LIMIT_EXCEEDED"));

    const EGoogleApiClientException google(404, QStringLiteral("Not found"), QStringLiteral("NOT_FOUND"));
    EXPECT_EQ(google.Code(), 404);
    EXPECT_EQ(google.Status(), QStringLiteral("NOT_FOUND"));

    EXPECT_EQ(EFinanceDataLoader(QStringLiteral("Initialization"), QStringLiteral("Parameters.Count = 0")).Message(),
              QStringLiteral("Initialization: Parameters.Count = 0"));
}

TEST(LogEntries, ValuesJoinWithTabs)
{
    EXPECT_EQ(TZkLog::JoinValues({1, QStringLiteral("a")}), QStringLiteral("1\ta"));
    // Empty values at the front vanish together with their tabs, but one between written values
    // keeps its place: x, empty, 2.5 gives two tabs in a row.
    EXPECT_EQ(TZkLog::JoinValues({QString(), QString(), QStringLiteral("x"), QString(), 2.5}),
              QStringLiteral("x\t\t2.5"));
    // An empty value at the end keeps its tab too, so only leading ones are dropped.
    EXPECT_EQ(TZkLog::JoinValues({true, QVariant()}), QStringLiteral("True\t"));
    EXPECT_EQ(TZkLog::JoinValues({}), QString());
}

TEST(LogFile, DefaultsToThePerUserDataFolder)
{
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Talvex/Talvex.log");
    // Holds only if earlier tests have put the application log's path back.
    EXPECT_EQ(AppLog().LogFilePath(), expected);
    EXPECT_EQ(TZkLog::Initialize(QStringLiteral("/tmp/x"))->LogFilePath(), QStringLiteral("/tmp/x/Talvex.log"));
}

// The handler writes the result of ToString as the first value of the entry. The struct has no
// virtual methods, so the handler has to find ToString through the static type.
struct TSenderWithText
{
    QString ToString() const { return QStringLiteral("sender-text"); }
};

// Has no ToString, so entries name it by its class. The virtual destructor makes it polymorphic,
// which typeid needs to report an object's dynamic type.
class TLoggerSender
{
public:
    virtual ~TLoggerSender() = default;
};

// A logger writing into a temporary folder, a recording user interface and a quit hook.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FLog = TZkLog::Initialize(FDir.path());
        TZkLog::SetQuitHook([this] { ++FQuitRequests; });
    }
    // The hook is static and captures this fixture, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { TZkLog::SetQuitHook({}); }

    QString Written() const
    {
        // Follows the logger's current path, also after SetLogFilePath. A file that cannot be
        // opened reads as empty, so a check for absent text means something only beside one that
        // finds text.
        QFile file(FLog->LogFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    QTemporaryDir FDir;
    std::unique_ptr<TZkLog> FLog;
    // Nothing hands this to the logger; constructing it is enough for the error form's calls to be
    // recorded here.
    FakeUserInterface FUi;
    int FQuitRequests = 0;
};

TEST_F(LoggerTest, WritesLeveledEntriesToItsFile)
{
    EXPECT_EQ(FLog->Directory(), FDir.path());
    EXPECT_FALSE(FLog->IsSilent());
    FLog->Info({QStringLiteral("loaded"), 12});
    FLog->WarnValues({QStringLiteral("w")});
    FLog->ErrorValues({QStringLiteral("e")});
    const QStringList lines = Written().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // Only the end of the line is compared, as the text ahead of the level is not fixed by the
    // test.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" INFO loaded\t12"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" WARN w")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" ERROR e")));

    // The folder sub does not exist yet, so writing the entry has to create it.
    const QString other = FDir.filePath(QStringLiteral("sub/other.log"));
    FLog->SetLogFilePath(other);
    FLog->DebugValues({QStringLiteral("d")});
    EXPECT_TRUE(Written().contains(QStringLiteral(" DEBUG d")));
}

TEST_F(LoggerTest, ExceptionEntryCarriesSenderPlaceMessageAndStack)
{
    const TSenderWithText sender;
    const Exception error(QStringLiteral("boom"));
    FLog->ExceptionHandlerWarn(&sender, error, QStringLiteral("Load"));
    const QString text = Written();
    // Sender, place and message are joined by tabs. The tab after the message comes before the
    // line break, and the trace follows on its own line behind another tab.
    const QString expected = QStringLiteral("sender-text\tLoad\tboom\t\nSTACK:\n\t") + error.StackTrace();
    EXPECT_TRUE(text.contains(QStringLiteral(" WARN ") + expected)) << text.toStdString();
    EXPECT_FALSE(error.StackTrace().isEmpty());
    EXPECT_TRUE(FUi.Calls.isEmpty()); // warnings show nothing
}

TEST_F(LoggerTest, WithoutSenderTheEntryStartsWithThePlace)
{
    FLog->ExceptionHandlerWarn(nullptr, std::runtime_error("plain"), QStringLiteral("Where"));
    // A null sender leaves no leading tab, and without a place the entry begins with the message.
    // A std::runtime_error carries no trace, so only a tab stands under STACK.
    EXPECT_TRUE(Written().contains(QStringLiteral(" WARN Where\tplain\t\nSTACK:\n\t\n")));
    FLog->ExceptionHandlerWarn(nullptr, std::runtime_error("plain"));
    EXPECT_TRUE(Written().contains(QStringLiteral(" WARN plain\t\nSTACK:\n\t\n")));
    const TLoggerSender object;
    FLog->ExceptionHandlerWarn(&object, std::runtime_error("x"));
    // Here the sender is present and the place is empty, so the place keeps its slot and two tabs
    // precede the message.
    EXPECT_TRUE(Written().contains(QStringLiteral(" WARN TLoggerSender\t\tx\t")));
}

TEST_F(LoggerTest, ErrorShowsTheFormAndActsOnTheAnswer)
{
    const Exception error(QStringLiteral("broken"));
    FLog->ExceptionHandlerError(nullptr, error);
    ASSERT_EQ(FUi.Texts(QStringLiteral("error")), QStringList(QStringLiteral("broken")));
    EXPECT_EQ(FUi.LastErrorReport.ClassName, QStringLiteral("Exception"));
    EXPECT_EQ(FUi.LastErrorReport.StackTrace, error.StackTrace());
    EXPECT_EQ(FUi.LastErrorReport.LogFileName, FLog->LogFilePath());
    EXPECT_FALSE(FUi.LastErrorReport.IsUserReview);
    EXPECT_EQ(FQuitRequests, 0); // continue with errors
    EXPECT_TRUE(Written().contains(QStringLiteral(" ERROR broken\t\nSTACK:\n")));

    // The same call now gets the answer to close, which must reach the quit hook exactly once: the
    // count goes from 0 to 1.
    FUi.ErrorAction = TErrorFormAction::CloseApplication;
    FLog->ExceptionHandlerError(nullptr,
                                EUserReview(QStringLiteral("Read the help"), QStringLiteral("https://help.example")));
    EXPECT_TRUE(FUi.LastErrorReport.IsUserReview);
    EXPECT_EQ(FUi.LastErrorReport.HelpUrl, QStringLiteral("https://help.example"));
    EXPECT_EQ(FQuitRequests, 1);
}

TEST_F(LoggerTest, SilentAndAbortCases)
{
    FLog->SetIsSilent(true);
    FLog->ExceptionHandlerError(nullptr, Exception(QStringLiteral("quiet")));
    // Silence holds back the form, not the entry in the file.
    EXPECT_TRUE(Written().contains(QStringLiteral(" ERROR quiet")));
    EXPECT_TRUE(FUi.Calls.isEmpty());

    // Silence is lifted first, so the missing form and entry below are due to EAbort alone.
    FLog->SetIsSilent(false);
    FLog->ExceptionHandlerError(nullptr, EAbort(QStringLiteral("aborted")));
    FLog->ExceptionHandlerWarn(nullptr, EAbort(QStringLiteral("aborted")));
    EXPECT_FALSE(Written().contains(QStringLiteral("aborted")));
    EXPECT_TRUE(FUi.Calls.isEmpty());
}

TEST_F(LoggerTest, AnUnwritableLogNeverRaises)
{
    // A plain file stands where the log path needs a folder, so the log can be neither created nor
    // opened.
    QFile blocker(FDir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FLog->SetLogFilePath(FDir.filePath(QStringLiteral("file/inside.log")));
    EXPECT_NO_THROW(FLog->ExceptionHandlerError(nullptr, Exception(QStringLiteral("x"))));
    // The form is still shown although the entry could not be written.
    EXPECT_EQ(FUi.Calls.size(), 1);
}

TEST_F(LoggerTest, FactoryLoggersWriteToTheApplicationLog)
{
    const QString saved = AppLog().LogFilePath();
    // Points the application log at this fixture's file, so that Written can read what the
    // factory's logger and TypeNotSupportedWarn add to it.
    AppLog().SetLogFilePath(FLog->LogFilePath());
    const std::shared_ptr<TZkLog> named = TZkLogFactory().MakeLogger(QStringLiteral("Bitrix24"));
    named->Info({QStringLiteral("page")});
    const TLoggerSender object;
    TzkSysUtils::TypeNotSupportedWarn(&object, QStringLiteral("Export"));
    // Put back before the checks, so a failing one cannot leave the path changed for later tests.
    AppLog().SetLogFilePath(saved);
    EXPECT_TRUE(Written().contains(QStringLiteral(" INFO Bitrix24: page")));
    EXPECT_TRUE(Written().contains(QStringLiteral(" WARN Export Type not supported: TLoggerSender")));
    TraceLog(1, QStringLiteral("b")); // no effect
}

} // namespace
