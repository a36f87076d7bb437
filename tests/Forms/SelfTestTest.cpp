// The developer self-test: its switches, the project-file test over a folder through
// the main window's open road, and the template test over fake CRM connectors.

#include "ShellFixture.h"

#include "Documents/zkDataManager.h"
#include "Documents/zkDocumentKinds.h"
#include "Forms/zkSelfTester.h"
#include "Forms/zkWorkspaceOpenRoad.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Settings/zkSelfTestAccounts.h"
#include "Kernel/zkProject.h"
#include "Online/zkDataSourceOnline.h"
#include "Platform/CredentialStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// What the fake connectors were asked, in order.
QStringList &CrmCalls()
{
    // The list is a function-local static, so it outlives each test and keeps the calls of the one
    // before until someone clears it; SetUp does that, and so do tests that check several runs.
    static QStringList calls;
    return calls;
}

// A connector that logs in to nothing; the portal "fail" refuses the login. It notes
// whether the project-file test had begun (its log exists) when it connected.
class TSelfTestCrm final : public TCrmDocumentBase
{
    ZK_DOCUMENT_CLASS(TSelfTestCrm)
public:
    // Static because the tests register the class, not an object, and so hold no connector to set
    // it on. While it is empty, ConnectREST notes log:0 whatever is on disk.
    static inline QString WatchedLog;

    int GetSchemaVersion() const override { return 1; }

    void SetApiParams(const QString &APortal, const QString &ALogin, const QString &AKey) override
    {
        // The call is noted before the portal is checked, so a refused login still shows in the
        // list.
        CrmCalls() << QStringLiteral("SetApiParams %1|%2|%3").arg(APortal, ALogin, AKey);
        if (APortal == QLatin1String("fail"))
            throw Exception(QStringLiteral("login refused by %1").arg(APortal));
    }
    void ConnectREST(bool ARelogin, bool AAsync) override
    {
        // The flags go through QString::arg as numbers, so false reads as 0 and the whole entry
        // becomes, for example, "ConnectREST 0 0 log:0".
        CrmCalls() << QStringLiteral("ConnectREST %1 %2 log:%3")
                          .arg(ARelogin)
                          .arg(AAsync)
                          .arg(!WatchedLog.isEmpty() && QFileInfo::exists(WatchedLog));
    }
    void StepStateConnected() override { CrmCalls() << QStringLiteral("StepStateConnected"); }
};

ZK_DOCUMENT_CLASS_IMPL(TSelfTestCrm)

QStringList Lines(const QString &AFileName)
{
    QFile file(AFileName);
    // A file that can't be opened gives an empty list, while an empty file gives a list of one
    // empty string, so the two stay distinguishable by size.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Only one closing newline is dropped, so "a\nb\n" counts as two lines rather than three; a
    // further blank line at the end would still be counted.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

TEST(SelfTestSwitches, WholeSwitchNamesAnywhereOnTheLineLetterCaseIgnored)
{
    const struct
    {
        QStringList Arguments;
        // The first flag stands for the template test and the second for the project-file test:
        // "-testkcr" gives {true, false}, "-test" gives {false, true}, and "-testfull" sets both.
        TSelfTestSwitches Switches;
    } cases[] = {
        {{"-TEST", "/data"}, {false, true}},
        {{"-testkcr"}, {true, false}},
        {{"report.qrd", "/data", "-TestFull"}, {true, true}},
        {{"-testkcr", "/data", "-test"}, {true, true}},
        {{"-testing", "/data"}, {false, false}},
        {{"test", "/test"}, {false, false}},
        {{"report.qrd"}, {false, false}},
        {{}, {false, false}},
    };
    // The near misses matter as much as the hits: "-testing" must not match as a prefix of
    // "-test", and "test" or "/test" lack the leading dash.
    for (const auto &c : cases)
        EXPECT_EQ(ParseSelfTestSwitches(c.Arguments), c.Switches) << c.Arguments.join(' ').toStdString();
    EXPECT_EQ(SelfTestFolder({"-test", "/data"}), "/data");
    EXPECT_EQ(SelfTestFolder({"-test"}), "");
}

TEST(SelfTestSwitches, TheOutputFolderIsEmptyWithoutFolderOrVersion)
{
    const struct
    {
        // Output is the folder and version joined with exactly one slash after each, whether or
        // not the inputs already end in one. If either part is empty the result is empty, not a
        // half-built path.
        const char *Folder, *Version, *Output;
    } cases[] = {
        {"/data", "1.2.0", "/data/1.2.0/"}, {"/data/", "1.2.0/", "/data/1.2.0/"}, {"", "1.2.0", ""}, {"/data", "", ""}};
    for (const auto &c : cases) {
        TZkSelfTester tester;
        tester.SetOutputDirectory(QLatin1String(c.Folder), QLatin1String(c.Version));
        EXPECT_EQ(tester.OutputDirectory(), c.Output) << c.Folder << " " << c.Version;
    }
}

class SelfTestTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        // This is set on the class, not on a window, so it would carry over into later tests if
        // TearDown did not put nullptr back.
        TProject::SetSettingsDialog(&TWorkspaceOpenRoad::AnalyseAllColumns);
        // The connectors under test stand in for the real ones, so no account is reached.
        UnregisterShellDocumentKinds();
        RegisterDocumentTypes();
        // Both kinds lead to the same fake class, so in CrmCalls only the portal name tells the
        // two connectors apart.
        for (const char *kind : {"AmoCRM", "Bitrix24"})
            TDataManager::RegisterDocument(QLatin1String(kind), QLatin1String(kind), TSourceType::WebData,
                                           TSelfTestCrm::StaticClass());
        CrmCalls().clear();
        SelfTestAccounts() = {};
        OpenWindow();
        // The road takes a reference to the window, so it can only be made once OpenWindow has
        // run; the window then owns it.
        Window->SetOpenRoad(std::make_unique<TWorkspaceOpenRoad>(*Window));
    }
    void TearDown() override
    {
        // The window goes first, while the settings dialog and the fixture it was opened under are
        // still in place; the base TearDown comes last.
        Window.reset();
        TSelfTestCrm::WatchedLog.clear();
        SelfTestAccounts() = {};
        TProject::SetSettingsDialog(nullptr);
        ShellFixture::TearDown();
    }

    // A copy of the sample folder, with the extra files given (name, content).
    QString SampleFolder(const QList<QPair<QString, QByteArray>> &AExtra = {})
    {
        const QString folder = Path(QStringLiteral("samples"));
        QDir().mkpath(folder);
        const QDir source(FixturePath(QStringLiteral("selftest")));
        // Only plain files are copied, so the "expected" subfolder with the reference summaries
        // stays out of the folder under test. QFile::copy does not overwrite, so calling this
        // again over the same folder leaves the files already there.
        for (const QString &name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), QDir(folder).filePath(name));
        // Written after the samples, under names the test picks, so a test can add broken projects
        // or files of another type beside the good ones.
        for (const auto &[name, bytes] : AExtra)
            WriteTestFile(QDir(folder).filePath(name), bytes);
        return folder;
    }
    // The result has no closing slash; callers add one where they need it, as the direct call to
    // RunTestsQrdDirectory does.
    static QString OutputOf(const QString &AFolder) { return AFolder + QLatin1Char('/') + AppVersionText(); }

    // The log with its times replaced by "<time>", once each line has the shape of its kind.
    static QStringList LogShapes(const QString &AOutput)
    {
        // Group 2 is the time: it must run to the end of the line, start and end with a digit, and
        // hold only digits, dots, slashes, colons, spaces and dashes. "Success x.qrd finished:
        // 1.2.2000 10:20" becomes "Success x.qrd finished: <time>". A time of any other form stays
        // as it is and fails the comparison.
        static const QRegularExpression time(
            QStringLiteral("( began to load on | finished: )([0-9][0-9./: /-]*[0-9])$"));
        QStringList shapes;
        for (QString line : Lines(AOutput + QStringLiteral("/Log.txt"))) {
            // Exception lines carry no time, so they do not match and pass through unchanged.
            const QRegularExpressionMatch match = time.match(line);
            if (match.hasMatch())
                line.replace(match.capturedStart(2), match.capturedLength(2), QStringLiteral("<time>"));
            shapes << line;
        }
        return shapes;
    }
};

TEST_F(SelfTestTest, TheSwitchInCapitalsOpensEveryProjectOfTheFolderAndWritesItsSummary)
{
    const QString folder = SampleFolder();
    Window->SetCommandLine({"-TEST", folder});
    EXPECT_TRUE(Window->RunCommandLineTests());
    const QString output = OutputOf(folder);
    QStringList expected;
    // The names are in alphabetical order because the log is compared line by line, and each
    // project adds its start line directly followed by its result.
    for (const char *name : {"Deals", "Orders", "Tickets"}) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".qrd");
        expected << "File " + path + " began to load on <time>"
                 << "Success " + path + " finished: <time>";
    }
    EXPECT_EQ(LogShapes(output), expected);
    for (const char *name : {"Deals", "Orders", "Tickets"}) {
        const QString summary = QLatin1String(name) + QStringLiteral(".qrd.txt");
        EXPECT_EQ(Lines(output + QLatin1Char('/') + summary),
                  Lines(FixturePath(QStringLiteral("selftest/expected/")) + summary))
            << name;
    }
    // The projects stay open after the test, one tab each.
    EXPECT_EQ(Window->DocumentTabs().size(), 3);
    // The template test was not asked for.
    EXPECT_TRUE(CrmCalls().isEmpty());
    EXPECT_TRUE(Ui.Texts("error").isEmpty());
}

// A project that raises, and one that opens no tab without raising, are each logged as
// an exception without a summary; the test goes on with the next file.
TEST_F(SelfTestTest, AProjectThatOpensNoTabIsAnExceptionAndTheNextFileLoads)
{
    // A valid project whose data file name points to nothing: it parses, unlike Broken.qrd, but
    // has no data to open.
    const QByteArray missingData =
        QByteArray(ReadTestFile(FixturePath(QStringLiteral("selftest/Deals.qrd")))).replace("Deals.csv", "Missing.csv");
    const QString folder = SampleFolder({{"Broken.qrd", "<QrdFile QrdVersion=\"43\"><DataSources>"},
                                         {"Empty.qrd", missingData},
                                         {"notes.txt", "not a project"}});
    Window->RunTestsQrdDirectory(folder, OutputOf(folder) + QLatin1Char('/'), false);
    const QString output = OutputOf(folder);
    const auto path = [&folder](const char *AName) { return folder + QLatin1Char('/') + QLatin1String(AName); };
    const QStringList shapes = LogShapes(output);
    // Five projects with two lines each make ten; notes.txt adds none, which shows that only
    // project files are picked up.
    ASSERT_EQ(shapes.size(), 10);
    // The first six lines cover Broken, Deals and Empty, so a good project is seen to load between
    // two that fail. The other four belong to Orders and Tickets and are only counted.
    EXPECT_EQ(
        shapes.mid(0, 6),
        (QStringList{"File " + path("Broken.qrd") + " began to load on <time>", "Exception " + path("Broken.qrd"),
                     "File " + path("Deals.qrd") + " began to load on <time>",
                     "Success " + path("Deals.qrd") + " finished: <time>",
                     "File " + path("Empty.qrd") + " began to load on <time>", "Exception " + path("Empty.qrd")}));
    EXPECT_TRUE(QFileInfo::exists(output + QStringLiteral("/Deals.qrd.txt")));
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/Broken.qrd.txt")));
    // Not the summary of the tab in front (Deals) under the name of the one that failed.
    EXPECT_FALSE(QFileInfo::exists(output + QStringLiteral("/Empty.qrd.txt")));
    EXPECT_EQ(Window->DocumentTabs().size(), 3);
}

TEST_F(SelfTestTest, TestFullRunsTheTemplateTestFirstThenTheProjects)
{
    // The second connector has a portal but no login or key, hence the "b24.example||" expected
    // below.
    SelfTestAccounts() = {"amo.example", "dev@example.com", QString(40, QLatin1Char('a')), "b24.example"};
    const QString folder = SampleFolder();
    // Pointing the fake at the project log proves the order: log:0 in both ConnectREST entries
    // means the log did not exist yet when the connectors ran.
    TSelfTestCrm::WatchedLog = OutputOf(folder) + QStringLiteral("/Log.txt");
    Window->SetCommandLine({"-testfull", folder});
    EXPECT_TRUE(Window->RunCommandLineTests());
    EXPECT_EQ(CrmCalls(),
              (QStringList{"SetApiParams amo.example|dev@example.com|" + QString(40, QLatin1Char('a')),
                           "ConnectREST 0 0 log:0", "StepStateConnected", "SetApiParams b24.example||",
                           "ConnectREST 0 0 log:0", "StepStateConnected"}));
    // Three projects with two lines each, so the project test did run after the connectors.
    EXPECT_EQ(Lines(TSelfTestCrm::WatchedLog).size(), 6);
}

TEST_F(SelfTestTest, OnlyTheSwitchesNamedRun)
{
    const struct
    {
        QStringList Arguments;
        bool Ran;
        bool Templates;
        bool Projects;
    } cases[] = {{{"-testkcr", "samples"}, true, true, false}, {{"-testing", "samples"}, false, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        CrmCalls().clear();
        const QString folder = SampleFolder();
        QStringList arguments = c.Arguments;
        // The "samples" in the table only holds the place; the real folder is known once
        // SampleFolder has made it.
        arguments[1] = folder;
        Window->SetCommandLine(arguments);
        EXPECT_EQ(Window->RunCommandLineTests(), c.Ran);
        EXPECT_EQ(!CrmCalls().isEmpty(), c.Templates);
        // Neither case runs the project test, so the output folder must not appear at all, not
        // even empty.
        EXPECT_EQ(QFileInfo::exists(OutputOf(folder)), c.Projects);
        EXPECT_TRUE(Window->DocumentTabs().isEmpty());
    }
}

// A failing account still lets the other connector run; the logger is audible afterwards.
TEST_F(SelfTestTest, AFailingAccountIsLoggedTheOtherRunsThenTheTestRaises)
{
    SelfTestAccounts() = {"fail", "dev@example.com", "key", "b24.example"};
    // Silenced beforehand so that the later check proves the tester turns the log back on, even
    // when it leaves by an exception.
    AppLog().SetIsSilent(true);
    TZkSelfTester tester;
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too;
    // ADD_FAILURE covers the case where nothing is raised.
    try {
        tester.TestAllKcr(SelfTestAccounts());
        ADD_FAILURE() << "no EUserReview";
    } catch (const EUserReview &e) {
        EXPECT_EQ(e.Message(), "Self testing: Unhandled Exceptions. See log...");
    }
    // The refused connector stops at SetApiParams, with no ConnectREST or StepStateConnected, and
    // the second one still goes through all three calls.
    EXPECT_EQ(CrmCalls(),
              (QStringList{"SetApiParams fail|dev@example.com|key", "SetApiParams b24.example||",
                           "ConnectREST 0 0 log:0", "StepStateConnected"}));
    EXPECT_FALSE(AppLog().IsSilent());
    const QString log = QString::fromUtf8(ReadTestFile(AppLog().LogFilePath()));
    EXPECT_TRUE(log.contains("login refused by fail"));
    EXPECT_TRUE(log.contains("WARN"));
    // Every account answering: nothing raised.
    CrmCalls().clear();
    // Only the portal changes, which is what the fake refuses on. A fresh tester is used so that
    // the failure noted by the first cannot count here.
    SelfTestAccounts().AmoCrmPortal = QStringLiteral("amo.example");
    TZkSelfTester passing;
    passing.TestAllKcr(SelfTestAccounts());
    EXPECT_FALSE(passing.HasExceptions());
}

// A first argument that names no switch still keeps the last documents closed.
TEST_F(SelfTestTest, AFirstArgumentThatIsNoSwitchOpensNothing)
{
    // SetUp has already opened a window, so it is closed and opened again under the changed
    // settings. The workspace road is not installed this time; requests are read from the
    // fixture's Road().
    Window.reset();
    OpenLastAutomatic = true;
    OpenedProjectsCount = 3;
    OpenWindow();
    // With reopening switched on and recent files present there is something to open, so an empty
    // request list is down to the argument.
    AddRecentFiles(2);
    Window->SetCommandLine({"report.qrd"});
    Window->AfterFormCreate();
    EXPECT_TRUE(Road().Requests().isEmpty());
    EXPECT_TRUE(Window->DocumentTabs().isEmpty());
}

TEST_F(SelfTestTest, TheAccountsComeFromTheSelfTestSectionAndTheKeyFromTheCredentialStore)
{
    // The old window and settings are let go before the ini file is written, so that the next
    // OpenWindow reads the new contents.
    Window.reset();
    FinalizeSettings();
    CredentialStore().Write(QStringLiteral("SelfTest\\AmoCrmApiKey"), QStringLiteral("0123456789abcdef"));
    // The key entry names a credential instead of holding the key. The four backslashes in the
    // source are two in the file, which the ini format reads as one, matching the name written to
    // the store above.
    WriteTestFile(IniPath(),
                  "[SelfTest]\nAmoCrmPortal=amo.example\nAmoCrmLogin=dev@example.com\n"
                  "AmoCrmApiKey=credential:SelfTest\\\\AmoCrmApiKey\nBitrix24Portal=b24.example\n");
    OpenWindow();
    const TSelfTestAccounts &accounts = SelfTestAccounts();
    EXPECT_EQ(accounts.AmoCrmPortal, "amo.example");
    EXPECT_EQ(accounts.AmoCrmLogin, "dev@example.com");
    EXPECT_EQ(accounts.AmoCrmApiKey, "0123456789abcdef");
    EXPECT_EQ(accounts.Bitrix24Portal, "b24.example");
    // The entry was written by this test itself, so it is removed here rather than left for later
    // tests to find.
    CredentialStore().Remove(QStringLiteral("SelfTest\\AmoCrmApiKey"));
}

} // namespace
