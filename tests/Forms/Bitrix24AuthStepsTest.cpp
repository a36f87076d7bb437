/*
 * Drives TBitrix24AuthSteps through sign-in, report choice, loading and SQL without a window. A
 * recording host stands in for the dialog, the connection and the document: it answers from plain
 * fields and logs most requests in Calls. A test sets the fields, calls a step method and compares
 * Calls, the step state and the page. The fixture's host calls TokensEnd from inside ConnectREST,
 * so DoLogin runs as far as ConnectChange; IdleStep must then be called by hand to reach the
 * report page. The rules tested at the end are static and need no host.
 */
#include "Forms/zkBitrix24AuthSteps.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSignalSpy>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

using S = TBitrix24AuthSteps::TStepState;
using P = TB24AuthPage;

// Records what the steps ask; answers from its fields.
class TRecordingHost : public IBitrix24AuthHost
{
public:
    // Most tests compare this list whole, so the order of requests counts as much as their
    // presence. Queries and a few setters add nothing to it, which leaves the steps free to ask
    // them at any time.
    QStringList Calls;
    // ShowPage writes it and CurrentPage returns it, so the steps read back the page they showed
    // last. A test can also set it behind their back.
    P Page = P::Authorization;
    bool ClearCacheChecked = false;
    bool ShowSQLChecked = false;
    bool Done = true; // AuthDone
    std::function<void()> OnConnect; // what the sign-in calls back
    bool UserFields = false;
    bool Lists = true;
    bool LoadOk = true;
    bool SQLOk = true;
    // The header counts as a row: 3 is a result with data, 1 is a header alone and is treated as
    // no data.
    int Rows = 3;
    // Comes back as the template index: a tag of 2 is expected as "template 2" once the report is
    // chosen.
    int Tag = 2;
    bool Canceled = false;
    TReportType Type = TReportType::rtStandart;
    QString DocumentSQL;

    void ShowPage(P APage) override
    {
        Page = APage;
        // The page is logged as its ordinal. In the expected lists 0 is the authorisation, 1 the
        // reports, 2 the user fields, 3 the SQL and 4 the loading page.
        Calls << QStringLiteral("page %1").arg(int(APage));
    }
    P CurrentPage() const override { return Page; }
    // A bool is formatted as a number, so the lists read "nav 1" for shown and "nav 0" for hidden.
    void SetNavigationVisible(bool AVisible) override { Calls << QStringLiteral("nav %1").arg(AVisible); }
    void SetNextVisible(bool AVisible) override { Calls << QStringLiteral("next %1").arg(AVisible); }
    void SetSiteLinkVisible(bool) override {}
    void StartTimer() override { Calls << "timer on"; }
    void StopTimer() override { Calls << "timer off"; }
    void SetElapsedText(const QString &AText) override { Elapsed = AText; }
    void SetLoggedIn(const QString &AText) override { Calls << AText; }
    void ShowReportTab(TB24ReportTab ATab) override { Calls << QStringLiteral("tab %1").arg(int(ATab)); }
    bool IsClearCacheChecked() const override { return ClearCacheChecked; }
    void UncheckClearCache() override { ClearCacheChecked = false; }
    bool IsShowSQLChecked() const override { return ShowSQLChecked; }
    void SetUniversalListsError(const QString &AText) override
    {
        // An empty text is not logged, so a list that is found leaves no "error" entry in the
        // expected calls.
        if (!AText.isEmpty())
            Calls << "error " + AText;
    }
    void FillReportLists() override { Calls << "lists"; }
    void ClearReportList(TB24ReportList) override {}
    void FillReportList(TB24ReportList AList, TReportType) override
    {
        Calls << QStringLiteral("fill %1").arg(int(AList));
    }
    int SelectedIndex(TB24ReportList) const override { return 0; }
    int SelectedReportTag() const override { return Tag; }
    bool FillUserFields() override
    {
        Calls << "user fields";
        // The answer is true once: exchange puts the field back to false, so a later report choice
        // in the same test finds no custom fields unless the test sets it again.
        return std::exchange(UserFields, false);
    }
    void SetEditorSQL(const QString &) override { Calls << "editor"; }
    void ShowEditorPage(bool AResult) override { Calls << QStringLiteral("editor page %1").arg(AResult); }
    void SetLimitRows() override {}
    // Differs from what the tests put into DocumentSQL, so "run select 1" proves that the editor's
    // text was run and not the document's.
    QString EditorSQLToRun() override { return "select 1"; }
    void Close(bool AOk) override { Calls << (AOk ? "OK" : "Cancel"); }
    bool ShowInformation(const QString &AText) override
    {
        Calls << "info " + AText;
        return true;
    }
    void ShowAuthError() override { Calls << "auth error"; }
    void LogError(const QString &AText) override { Calls << "log " + AText; }
    void ShowLoadError(const std::exception &) override { Calls << "load error"; }
    void ShowError(const std::exception &) override { Calls << "error"; }
    bool TryTutorial(TSlide, TB24TutorialTarget) override { return false; }
    void OpenURL(const QString &AUrl) override { Calls << "url " + AUrl; }
    void SetApiParams(const QString &APortal) override { Calls << "portal " + APortal; }
    void ConnectREST(bool ARelogin, bool AAsync) override
    {
        // Logged before the callback runs, so "connect" comes ahead of everything TokensEnd
        // causes. The callback runs at once, whatever AAsync says.
        Calls << QStringLiteral("connect %1 %2").arg(ARelogin).arg(AAsync);
        if (OnConnect)
            OnConnect();
    }
    bool AuthDone() const override { return Done; }
    QString CurrentUserName() override { return "Ann Lee"; }
    QString CurrentUserEmail() override { return "ann@example.org"; }
    void Reset() override { Calls << "reset"; }
    // Logs the same word as PrepareData, so "prepare" in an expected list can come from either of
    // the two.
    void StepStateConnected() override { Calls << "prepare"; }
    void SetDBName() override { Calls << "cache"; }
    bool ClearCache() override
    {
        Calls << "clear cache";
        return true;
    }
    void PrepareData() override { Calls << "prepare"; }
    bool LoadUniversalLists() override { return Lists; }
    bool LoadSmarts() override { return true; }
    TReportType ReportType() const override { return Type; }
    void SetReportType(TReportType AValue) override { Type = AValue; }
    void SetTemplateIndex(int AValue) override { Calls << QStringLiteral("template %1").arg(AValue); }
    int TemplateIndex() const override { return 0; }
    QString CurrentReportName() const override { return "Deals"; }
    QString CurrentReportHelp() const override { return {}; }
    void SaveSession() override { Calls << "save session"; }
    QString SQL() const override { return DocumentSQL; }
    void SetSQL(const QString &ASQL) override { DocumentSQL = ASQL; }
    bool LoadData() override
    {
        Calls << "load";
        return LoadOk;
    }
    bool ExecSQLAndFillGridArray(const QString &ASQL) override
    {
        Calls << "run " + ASQL;
        return SQLOk;
    }
    int DataRowCount() const override { return Rows; }
    bool IsCanceled() const override { return Canceled; }
    void SetCanceled(bool AValue) override
    {
        Canceled = AValue;
        Calls << QStringLiteral("canceled %1").arg(AValue);
    }
    // Throws on every call, as if a background task had left an exception behind to be raised in
    // the main thread.
    void CheckAsyncException() override { throw Exception(QStringLiteral("the batch failed")); }
    void DeleteSession(const QString &APortal) override { Calls << "forget " + APortal; }

    // Kept out of Calls, because a text for every timer tick would swamp the lists.
    QString Elapsed;
};

} // namespace

class Bitrix24AuthSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected calls hold whole English sentences, so the texts must not depend on what an
        // earlier test left in this global.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        // CurrentSlide is global too; TearDown sets it again so that no tutorial state passes to
        // the next test.
        CurrentSlide = TSlide::sNoTutorial;
        Steps.SetStepState(S::Authorization);
        // The sign-in calls the token handler back from inside ConnectREST.
        Host.OnConnect = [this] { Steps.TokensEnd(); };
        // Must come last: it drops what entering the authorisation step logged, so a test's list
        // starts with its own first call.
        Host.Calls.clear();
    }
    void TearDown() override { CurrentSlide = TSlide::sNoTutorial; }

    // Signed in and on the report page.
    void LogIn()
    {
        // DoLogin ends in ConnectChange and IdleStep makes the move to the reports. A failed
        // ASSERT here leaves just this helper, not the test that called it.
        Steps.DoLogin("test.bitrix24.example", true);
        Steps.IdleStep();
        ASSERT_EQ(Host.Page, P::QueryDataType);
        Host.Calls.clear();
    }

    // Declared before Steps, which is built on a reference to it; members are destroyed in reverse
    // order, so the host outlives the steps.
    TRecordingHost Host;
    TBitrix24AuthSteps Steps{Host};
};

TEST_F(Bitrix24AuthSteps, ANormalPassLogsInListsLoadsAndRunsTheSql)
{
    Steps.DoLogin("https://ann@www.test.bitrix24.example:443/crm/", true);
    // The token callback ends in ConnectChange; the cache waits for the event loop.
    EXPECT_EQ(Host.Calls,
              QStringList({"portal test.bitrix24.example", "connect 0 1",
                           "You are logged in as: Ann Lee(ann@example.org)", "reset"}));
    EXPECT_EQ(Steps.StepState(), S::ConnectChange);
    EXPECT_EQ(Steps.PortalDomain(), "test.bitrix24.example");
    EXPECT_FALSE(Steps.IsLoading());
    Host.Calls.clear();
    // Stands for the event loop's idle call: the data is prepared and the lists are filled before
    // the report page appears.
    Steps.IdleStep();
    EXPECT_EQ(Host.Calls, QStringList({"prepare", "lists", "nav 1", "tab 0", "page 1"}));
    EXPECT_EQ(Steps.StepState(), S::Connected);

    // Next: the loading page, the chosen report, the session; custom fields are offered.
    Host.UserFields = true;
    // A leftover of an earlier report. Choosing a report must empty it, which is checked below, or
    // the old SQL would stay with the new choice.
    Host.DocumentSQL = "select * from Deals";
    Host.Calls.clear();
    // Navigation is hidden while the loading page is up and returns before the user fields page.
    // The session is saved before the custom fields are asked for.
    Steps.Next();
    EXPECT_EQ(Host.Calls,
              QStringList({"timer on", "nav 0", "page 4", "template 2", "save session", "user fields", "nav 1",
                           "page 2", "editor page 0"}));
    EXPECT_EQ(Steps.StepState(), S::SelectFields);
    EXPECT_TRUE(Host.DocumentSQL.isEmpty());

    // Next: the tables load, the SQL runs at once (the SQL page is not to be shown) and
    // its rows close the dialog with OK.
    Host.Calls.clear();
    Steps.Next();
    EXPECT_EQ(Host.Calls, QStringList({"load", "nav 1", "editor", "page 3", "run select 1", "OK", "timer off"}));
}

TEST_F(Bitrix24AuthSteps, WithTheSqlShownTheResultWaitsForTheUserAndAHeaderOnlyResultGoesBack)
{
    LogIn();
    // With this checked, Next loads the data and stops at the SQL page; a second Next is needed to
    // run the SQL. Unchecked, one Next does both.
    Host.ShowSQLChecked = true;
    Steps.Next();
    EXPECT_EQ(Host.Page, P::SQL);
    EXPECT_TRUE(Host.Calls.contains("editor page 1"));
    EXPECT_FALSE(Host.Calls.contains("run select 1"));
    // One row is the header alone, so the run succeeds but has nothing to show: the user gets a
    // message and the report page instead of a closed dialog.
    Host.Rows = 1;
    Host.Calls.clear();
    Steps.Next();
    // The first two calls fix the order of run and message; the rest of the way back is checked by
    // state and page.
    EXPECT_EQ(Host.Calls.mid(0, 2), QStringList({"run select 1", "info For report [Deals]: No data"}));
    EXPECT_EQ(Steps.StepState(), S::Connected);
    EXPECT_EQ(Host.Page, P::QueryDataType);

    // A failed SQL closes with Cancel.
    Steps.Next();
    // Set after the report is loaded again, so that the run fails and not the load. Rows is still
    // 1, yet no "No data" message is expected: a failed run is settled before the rows are
    // counted.
    Host.SQLOk = false;
    Host.Calls.clear();
    Steps.Next();
    EXPECT_EQ(Host.Calls, QStringList({"run select 1", "Cancel"}));
}

TEST_F(Bitrix24AuthSteps, ARelogPassClosesWithOkAtConnectChange)
{
    // Marks the next sign-in as a repeated one, which reaches ConnectREST as the first 1 in
    // "connect 1 0". Such a pass ends with OK and goes to no report page.
    Steps.PrepareRelogin();
    EXPECT_TRUE(Steps.NeedRelogin());
    Steps.DoLogin("test.bitrix24.example", false);
    EXPECT_EQ(Host.Calls,
              QStringList({"portal test.bitrix24.example", "connect 1 0",
                           "You are logged in as: Ann Lee(ann@example.org)", "OK", "reset"}));
    // The flags must drop after the pass, otherwise the next sign-in would close the dialog again
    // instead of showing the reports.
    EXPECT_FALSE(Steps.NeedRelogin());
    EXPECT_FALSE(Steps.NeedReloginFromDocument());
    EXPECT_TRUE(Steps.IsFirstRun());
}

TEST_F(Bitrix24AuthSteps, ALoginWithoutTokensOrHostCancelsTheDialog)
{
    // Without a callback ConnectREST simply returns, and AuthDone then says that there are no
    // tokens.
    Host.OnConnect = nullptr;
    Host.Done = false;
    Steps.DoLogin("test.bitrix24.example", true);
    // Skips the "portal" and "connect" entries; what counts is that the cancel flag is set and the
    // error shown before the dialog closes.
    EXPECT_EQ(Host.Calls.mid(2), QStringList({"canceled 1", "timer off", "auth error", "Cancel"}));

    // No host (or one no portal can have): a line in the log, no sign-in.
    for (const char *address : {"", "  :8080", "/crm", "bad_host.example"}) {
        Host.Calls.clear();
        Steps.DoLogin(address, true);
        EXPECT_EQ(Host.Calls.value(0), "log Incorrect bitrix24 portal url") << address;
        // The list is joined because contains on a list matches whole entries, while the connect
        // entry also carries its two numbers.
        EXPECT_FALSE(Host.Calls.join(',').contains("connect")) << address;
    }

    // A raising sign-in returns to the authorisation page and the error goes on.
    Host.Done = true;
    Host.OnConnect = [this] { Steps.TokensEnd(); };
    LogIn();
    // Thrown from inside ConnectREST, so DoLogin has to put state and page back before it lets the
    // exception through to its caller.
    Host.OnConnect = [] { throw Exception(QStringLiteral("no listener")); };
    EXPECT_THROW(Steps.DoLogin("test.bitrix24.example", true), Exception);
    EXPECT_EQ(Steps.StepState(), S::Authorization);
    EXPECT_EQ(Host.Page, P::Authorization);
}

TEST_F(Bitrix24AuthSteps, BackFromTheSqlPageReturnsToTheUserFieldsOnlyWhenShown)
{
    struct Case
    {
        bool UserFields;
        P Expected;
    };
    for (const Case c : {Case{true, P::UserFields}, Case{false, P::QueryDataType}}) {
        // Steps and host are shared by both passes, so the second one has to be taken back to the
        // start first.
        Steps.SetStepState(S::Authorization);
        LogIn();
        Host.UserFields = c.UserFields;
        Steps.Next();
        // With custom fields the first Next stops at their page, so the SQL page takes one more.
        if (c.UserFields)
            Steps.Next();
        // The SQL has already run and Close was called, but the host merely logs Close. The page
        // stays, so Back can be tried from it.
        ASSERT_EQ(Host.Page, P::SQL);
        Steps.Back();
        EXPECT_EQ(Host.Page, c.Expected) << c.UserFields;
        // The host's own flag is false again by now, so Back has to go by what the steps
        // remembered when the fields were offered.
        EXPECT_EQ(Steps.UsedUserFields(), c.UserFields);
    }
    // From the user fields to the reports, from the reports to the authorisation.
    Host.ShowPage(P::UserFields);
    Steps.Back();
    EXPECT_EQ(Host.Page, P::QueryDataType);
    Steps.Back();
    EXPECT_EQ(Host.Page, P::Authorization);
    EXPECT_EQ(Steps.StepState(), S::Authorization);
}

TEST_F(Bitrix24AuthSteps, NextAfterACancelShowsTheAuthorisationAndClearsTheFlag)
{
    LogIn();
    // Raised before Next, which has to notice it before it loads or saves anything.
    Host.Canceled = true;
    Steps.Next();
    EXPECT_EQ(Host.Page, P::Authorization);
    EXPECT_EQ(Steps.StepState(), S::Authorization);
    // If the flag stayed set, the next attempt after a new sign-in would be stopped as well.
    EXPECT_FALSE(Host.Canceled);
    EXPECT_FALSE(Host.Calls.contains("load"));
    EXPECT_FALSE(Host.Calls.contains("save session"));
}

TEST_F(Bitrix24AuthSteps, ABackgroundExceptionReturnsToTheAuthorisationAndIsRaised)
{
    LogIn();
    // Caught by hand instead of with EXPECT_THROW, because the message is compared too;
    // ADD_FAILURE covers the case that nothing is thrown.
    try {
        Steps.AsyncException();
        ADD_FAILURE() << "nothing raised";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "the batch failed");
    }
    // State and page are already back when the exception arrives, so a caller that only reports it
    // finds a usable dialog.
    EXPECT_EQ(Steps.StepState(), S::Authorization);
    EXPECT_EQ(Host.Page, P::Authorization);
    EXPECT_TRUE(Host.Calls.contains("nav 0"));
}

TEST(Bitrix24AuthStepsLoad, AFailedLoadShowsTheErrorAndReturnsToTheAuthorisation)
{
    class TRaisingHost : public TRecordingHost
    {
    public:
        // Unlike LoadOk, which makes the load return false, this makes it raise an error.
        bool LoadData() override { throw Exception(QStringLiteral("Deals: QUERY_LIMIT_EXCEEDED")); }
    } host;
    TBitrix24AuthSteps steps(host);
    steps.ShowPage(P::LoadingStatus);
    // The exception must not leave RunLoad: it is handed to ShowLoadError and the result is false.
    EXPECT_FALSE(steps.RunLoad());
    // The entry of ShowPage is skipped. The timer is stopped once before the error is shown and
    // once more on the way back, so StopTimer must bear being called twice.
    EXPECT_EQ(host.Calls.mid(1), QStringList({"timer off", "load error", "timer off", "nav 0", "page 0"}));
    EXPECT_EQ(steps.StepState(), S::Authorization);
}

TEST_F(Bitrix24AuthSteps, UniversalListsAndSmartProcesses)
{
    LogIn();
    // No lists found: the tab still opens, but with an error and no Next button, and the report
    // type stays as it was.
    Host.Lists = false;
    Steps.SetStepState(S::SelectUniversalLists);
    EXPECT_EQ(Host.Calls, QStringList({"error Universal lists not found", "next 0", "tab 1"}));
    EXPECT_EQ(Host.Type, TReportType::rtStandart);

    Host.Lists = true;
    Host.Calls.clear();
    // Passing through the standard reports makes the next line enter its step anew; it accounts
    // for the first "nav 1" in the expected list.
    Steps.SetStepState(S::SelectStandartReports);
    Steps.SetStepState(S::SelectUniversalLists);
    EXPECT_EQ(Host.Calls, QStringList({"nav 1", "fill 1", "nav 1", "tab 1"}));
    EXPECT_EQ(Host.Type, TReportType::rtUniversalLists);

    // The smart processes are listed once per document.
    for (int pass = 0; pass < 2; ++pass) {
        Host.Calls.clear();
        Steps.SetStepState(S::SelectStandartReports);
        Steps.SetStepState(S::SelectSmarts);
        // The first pass fills the list, the second reuses it, yet the report type is set both
        // times.
        EXPECT_EQ(Host.Calls.count("fill 2"), pass == 0 ? 1 : 0);
        EXPECT_EQ(Host.Type, TReportType::rtSmart);
    }
    // Another document can have other smart processes, so the mark that they are listed is dropped
    // and the next visit fills the list again.
    Steps.DocumentChanged();
    Host.Calls.clear();
    Steps.SetStepState(S::SelectStandartReports);
    Steps.SetStepState(S::SelectSmarts);
    EXPECT_EQ(Host.Calls.count("fill 2"), 1);
}

TEST_F(Bitrix24AuthSteps, StatusTextsShowTheLoadingPageAndTheElapsedTimeRunsOn)
{
    LogIn();
    QSignalSpy spy(&Steps, &TBitrix24AuthSteps::StatusChanged);
    // A tick without an argument counts one second, so 65 ticks give 00:01:05. Later status texts
    // must not restart the time, or the text would end at 00:00:01.
    for (int i = 0; i < 65; ++i) {
        Steps.ShowStatus(QStringLiteral("Getting deal list(%1)").arg(i));
        Steps.TimerTick();
    }
    EXPECT_EQ(spy.count(), 65);
    EXPECT_EQ(spy.last().value(0).toString(), "Getting deal list(64)");
    EXPECT_EQ(Host.Page, P::LoadingStatus);
    EXPECT_EQ(Host.Elapsed, "Elapsed time: 00:01:05");

    // From another page the time starts again; hours count within a day.
    Host.ShowPage(P::QueryDataType);
    Steps.ShowStatus("Loading");
    EXPECT_EQ(Steps.TimeSpanMs(), 0);
    // 25 hours and one second: the full day is dropped and 01:00:01 remains.
    Steps.TimerTick(25 * 3600 * 1000 + 1000);
    EXPECT_EQ(Host.Elapsed, "Elapsed time: 01:00:01");
}

TEST_F(Bitrix24AuthSteps, LogoutClearAndClearCache)
{
    // The path of the address is replaced by the logout path, and a new sign-in is required from
    // then on.
    Steps.Logout("https://test.bitrix24.example/crm/");
    EXPECT_EQ(Host.Calls, QStringList({"url https://test.bitrix24.example/auth/?logout=yes"}));
    EXPECT_TRUE(Steps.NeedRelogin());
    Host.Calls.clear();
    Steps.ClearSession("www.test.bitrix24.example");
    // Neither "?" nor the host with an underscore gives a portal, so this call and the next ask
    // nothing of the host.
    Steps.ClearSession("?");
    Steps.Logout("bad_host.example");
    EXPECT_EQ(Host.Calls, QStringList({"forget test.bitrix24.example"}));
    Host.Calls.clear();
    // The data is prepared again after the cache is cleared and before success is reported.
    EXPECT_TRUE(Steps.ClearCacheCommand());
    EXPECT_EQ(Host.Calls, QStringList({"clear cache", "prepare", "info Cache cleared successful"}));
}

// ---- Rules ----------------------------------------------------------------------------

TEST(Bitrix24AuthRules, TheHostOfAnAddressAndTheFrameColour)
{
    struct Case
    {
        const char *Address;
        const char *Host; // null: none
        // Whether the frame warns. It does for a name without a dot or with a single letter after
        // it, as "portal.x", but not for "portal.xy" nor for an address with no host text.
        bool Red;
    };
    const Case cases[] = {
        {"https://ann@www.my.bitrix24.ru:8080/crm/deal/", "my.bitrix24.ru", false},
        {"http://my.bitrix24.ru", "my.bitrix24.ru", false},
        {"  my.bitrix24.ru  ", "my.bitrix24.ru", false},
        {"myportal", "myportal", true},
        {"portal.x", "portal.x", true},
        {"portal.xy", "portal.xy", false},
        {"https://", "https", true},
        {"", nullptr, false},
        {"   ", nullptr, false},
        {":8080", nullptr, false},
        {" /crm", nullptr, false},
        {"?q=1", nullptr, false},
        // A host no portal can have: no host, the frame by the address's own rule.
        {"bad_host.ru", nullptr, false},
        {"a b", nullptr, true},
    };
    for (const Case &c : cases) {
        // A marker that shows whether the output was written: a refused address must leave the
        // caller's string alone.
        QString host = "unchanged";
        EXPECT_EQ(TBitrix24AuthSteps::ExtractPortal(c.Address, host), c.Host != nullptr) << c.Address;
        EXPECT_EQ(host, c.Host ? QString(c.Host) : QString("unchanged")) << c.Address;
        EXPECT_EQ(TBitrix24AuthSteps::IsPortalSuspect(c.Address), c.Red) << c.Address;
    }
}

TEST(Bitrix24AuthRules, EnterOnTheDropDownList)
{
    struct Case
    {
        QStringList Items;
        int Selected;
        const char *Text;
        QStringList After;
        // An index into After, or -1 when nothing is selected.
        int SelectedAfter;
    };
    // In the third row "b.ru" at index 1 goes and "c.ru" moves up into its place, so the selection
    // stays at 1. A known address does not move the selection to itself.
    const Case cases[] = {
        {{"a.ru", "b.ru"}, 0, "c.ru", {"a.ru", "b.ru", "c.ru"}, 2}, // new: appended and selected
        {{"a.ru", "b.ru"}, 0, "b.ru", {"a.ru", "b.ru"}, 0}, // known: nothing changes
        {{"a.ru", "b.ru", "c.ru"}, 1, "", {"a.ru", "c.ru"}, 1}, // empty: the selected one goes
        {{"a.ru", "b.ru"}, 1, "", {"a.ru"}, 0}, // ... the last: the new last is selected
        {{"a.ru"}, 0, "", {}, -1},
        {{"a.ru", "b.ru"}, -1, "", {"a.ru", "b.ru"}, -1}, // nothing selected: nothing
        {{}, -1, "a.ru", {"a.ru"}, 0},
    };
    for (const Case &c : cases) {
        // A copy, because PortalListEnter changes the list in place and returns the new selection.
        QStringList items = c.Items;
        EXPECT_EQ(TBitrix24AuthSteps::PortalListEnter(items, c.Selected, c.Text), c.SelectedAfter)
            << c.Items.join(',').toStdString() << " " << c.Text;
        EXPECT_EQ(items, c.After) << c.Items.join(',').toStdString() << " " << c.Text;
    }
}

TEST(Bitrix24AuthRules, UserFieldTextsNameTheirTablesOnlyWhenThereAreTwo)
{
    GlobalStrings = TGlobalStrings::EnglishDefaults();
    // The unique_ptr keeps ownership in the test; UserFieldTexts gets raw pointers, so the fields
    // must live until the last call.
    const auto field = [](const char *ATable, const char *ATranslated, const char *ATitle) {
        auto f = std::make_unique<TQRDUserField>();
        f->TableName = ATable;
        f->TableTranslated = ATranslated;
        f->Title = ATitle;
        return f;
    };
    const auto a = field("Deals", "Deal", "Region");
    const auto b = field("Deals", "Deal", "Source");
    const auto c = field("Leads", "Lead", "Region");
    // Both fields belong to Deals, so the titles are enough. Adding the one from Leads makes
    // "Region" ambiguous, and then all three texts get the translated table name in front.
    EXPECT_EQ(TBitrix24AuthSteps::UserFieldTexts({a.get(), b.get()}), QStringList({"Region", "Source"}));
    EXPECT_EQ(TBitrix24AuthSteps::UserFieldTexts({a.get(), b.get(), c.get()}),
              QStringList({"Deal.Region", "Deal.Source", "Lead.Region"}));
    EXPECT_EQ(TBitrix24AuthSteps::NoDataText("Deals"), "For report [Deals]: No data");
    // Next at the SQL page runs the SQL and can close the dialog, hence the other caption.
    EXPECT_EQ(TBitrix24AuthSteps::NextCaption(P::SQL), "OK");
    EXPECT_EQ(TBitrix24AuthSteps::NextCaption(P::QueryDataType), "Next");
}
