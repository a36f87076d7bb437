/*
 * Tests the order of steps in the amoCRM dialog without any widgets. TAmoCrmAuthSteps talks to the
 * dialog through IAmoCrmAuthHost; here a recording host takes its place, answers from plain fields
 * and appends a short text to Calls for the requests that matter. A test sets the answers, moves
 * the steps with SetStepState, ClientTokenEnd, Next or Back, and compares the state reached and
 * the order of the recorded texts.
 */
#include "Forms/zkAmoCrmAuthSteps.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Records what the steps ask; answers from its fields.
class TRecordingHost : public IAmoCrmAuthHost
{
public:
    QStringList Calls;
    // ShowPage writes this and IsPageShown reads it, so the steps find the page they last asked
    // for.
    TAmoAuthPage Page = TAmoAuthPage::Authorization;
    bool ClearCacheChecked = false;
    bool ShowSQLChecked = false;
    bool AuthParamsOk = true;
    bool LoadDataOk = true;
    QList<bool> UserFieldLists; // answers of FillUserFieldList, in turn (then false)
    bool UserFieldTables = false;
    bool SQLOk = true;
    // Counts the header row, so 3 means two rows of data and 1 means none.
    int Rows = 3;

    void ShowPage(TAmoAuthPage APage) override
    {
        // The recorded number is the enumerator's integer value, so expectations such as "page 4"
        // depend on the order of TAmoAuthPage.
        Page = APage;
        Calls << QStringLiteral("page %1").arg(int(APage));
    }
    bool IsPageShown(TAmoAuthPage APage) const override { return Page == APage; }
    void SetNavigationVisible(bool AVisible) override { Calls << QStringLiteral("nav %1").arg(AVisible); }
    // The empty overrides leave no trace in Calls, so that timer and repaint requests do not
    // disturb the tests that compare the whole list.
    void StopTimer() override {}
    void StartTimer() override {}
    void ClearElapsed() override {}
    void SetLoggedIn(const QString &AText) override { Calls << AText; }
    void MakeVisible() override {}
    bool IsClearCacheChecked() const override { return ClearCacheChecked; }
    void UncheckClearCache() override
    {
        // The flag is cleared as a real check box would be, so a later IsClearCacheChecked answers
        // false.
        ClearCacheChecked = false;
        Calls << "untick";
    }
    bool IsShowSQLChecked() const override { return ShowSQLChecked; }
    void PrepareSQLEditor() override { Calls << "editor"; }
    QString EditorSQL() override { return "select 1"; }
    void Close(bool AOk) override { Calls << (AOk ? "OK" : "Cancel"); }
    void ShowInformation(const QString &AText) override { Calls << "info " + AText; }
    void SetStatusText(const QString &AText) override { Calls << "status " + AText; }
    void ProcessMessages() override {}
    bool ApplyAuthParams() override { return AuthParamsOk; }
    QString AccountName() const override { return "Roga"; }
    void StepStateConnected() override { Calls << "connected"; }
    bool ClearCache() override
    {
        Calls << "clear";
        return true;
    }
    void FillReports() override { Calls << "reports"; }
    bool LoadData() override
    {
        Calls << "load";
        return LoadDataOk;
    }
    bool FillUserFieldList() override { return !UserFieldLists.isEmpty() && UserFieldLists.takeFirst(); }
    bool HasUserFieldTables() const override { return UserFieldTables; }
    void SaveUserFieldChoice() override { Calls << "save fields"; }
    void PrepareReportHelp() override {}
    bool SQLEditorProcess(const QString &ASQL) override
    {
        Calls << "run " + ASQL;
        return SQLOk;
    }
    int DataRowCount() const override { return Rows; }
    QString CurrentTemplateName() const override { return "Deals"; }
};

using S = TStepState;
using P = TAmoAuthPage;

} // namespace

class AmoCrmAuthSteps : public ::testing::Test
{
protected:
    // The expected texts are English, so the strings are set before the steps produce any.
    void SetUp() override { GlobalStrings = TGlobalStrings::EnglishDefaults(); }

    TRecordingHost Host;
    TAmoCrmAuthSteps Steps{Host};
};

TEST_F(AmoCrmAuthSteps, ANormalPassConnectsListsLoadsAndRunsTheSql)
{
    Steps.SetStepState(S::Authorization);
    Steps.ClientTokenEnd();
    EXPECT_EQ(Steps.StepState(), S::Reports);
    EXPECT_TRUE(Host.Calls.contains("You are logged in as: Roga"));
    EXPECT_EQ(Host.Calls.count("connected"), 1);
    EXPECT_EQ(Host.Calls.count("reports"), 1);
    Host.Calls.clear();
    Steps.Next();
    // Without "Show SQL after loading" the SQL runs at once and the dialog closes.
    EXPECT_EQ(Host.Calls, QStringList({"load", "nav 1", "editor", "page 4", "run select 1", "OK"}));

    // A second login of the same address does not connect again.
    Host.Calls.clear();
    Steps.ClientTokenEnd();
    EXPECT_EQ(Host.Calls.count("connected"), 0);
}

TEST_F(AmoCrmAuthSteps, ARelogPassLoadsAtOnceAfterTheLogin)
{
    Steps.SetIsRelogin(true);
    Steps.SetStepState(S::Authorization);
    Host.Calls.clear();
    Steps.ClientTokenEnd();
    // Compared with a normal pass, "reports" is missing and no Next is needed: the login itself
    // leads on to the load, the SQL run and the close.
    EXPECT_EQ(Host.Calls, QStringList({"connected", "load", "nav 1", "editor", "page 4", "run select 1", "OK"}));
}

TEST_F(AmoCrmAuthSteps, UserFieldsAndTheWayBack)
{
    struct Case
    {
        const char *Name;
        QList<bool> UserFieldLists;
        bool Tables;
        S AfterNext;
        S AfterBackFromSQL;
    };
    // FillUserFieldList is asked before the load and, if it offers nothing, again after it. {true}
    // stops at SelectFields before loading; {false, true} with tables present stops there after
    // loading; {false, false} goes on to the SQL.
    const Case cases[] = {
        {"offered before loading", {true}, false, S::SelectFields, S::SelectFields},
        {"offered once the user-field tables loaded", {false, true}, true, S::SelectFields, S::SelectFields},
        {"none offered", {false, false}, false, S::SQLEdit, S::Reports},
    };
    for (const Case &c : cases) {
        Host.UserFieldLists = c.UserFieldLists;
        Host.UserFieldTables = c.Tables;
        // Keeps the steps at SQLEdit; without it the SQL would run at once and close the dialog.
        Host.ShowSQLChecked = true;
        Steps.SetStepState(S::Reports);
        Steps.Next();
        EXPECT_EQ(Steps.StepState(), c.AfterNext) << c.Name;
        if (Steps.StepState() == S::SelectFields) {
            Steps.Next();
            EXPECT_EQ(Steps.StepState(), S::SQLEdit) << c.Name;
        }
        // Back retraces the way that was taken: SQLEdit, SelectFields, Reports, Authorization when
        // fields were offered, and SQLEdit, Reports, Authorization when not.
        Steps.Back();
        EXPECT_EQ(Steps.StepState(), c.AfterBackFromSQL) << c.Name;
        Steps.Back();
        if (c.AfterBackFromSQL == S::SelectFields) {
            EXPECT_EQ(Steps.StepState(), S::Reports) << c.Name;
            Steps.Back();
        }
        EXPECT_EQ(Steps.StepState(), S::Authorization) << c.Name;
        EXPECT_EQ(Host.Page, P::Authorization) << c.Name;
    }
}

TEST_F(AmoCrmAuthSteps, TheSqlStepClosesOrReturnsToTheReports)
{
    Host.ShowSQLChecked = true;
    Steps.SetStepState(S::SQLEdit);
    // The header row alone counts as no data: the user is told and returns to the reports instead
    // of getting an empty table.
    Host.Rows = 1;
    Steps.Next();
    EXPECT_EQ(Host.Calls.filter("info").value(0), "info For report [Deals]: No data");
    EXPECT_EQ(Steps.StepState(), S::Reports);

    Steps.SetStepState(S::SQLEdit);
    // A failing SQL run closes the dialog with Cancel, unlike an empty result, which keeps it
    // open.
    Host.SQLOk = false;
    Host.Calls.clear();
    Steps.Next();
    EXPECT_EQ(Host.Calls.last(), "Cancel");

    // A load that failed goes back to the reports.
    Host.LoadDataOk = false;
    Steps.SetStepState(S::Reports);
    Steps.Next();
    EXPECT_EQ(Steps.StepState(), S::Reports);
}

TEST_F(AmoCrmAuthSteps, ClearCacheRebuildsTheCacheAndUnticks)
{
    Host.ClearCacheChecked = true;
    Steps.SetStepState(S::Connected);
    // The filter leaves out page, navigation and login texts. What remains shows that the normal
    // connect comes first, then the cache is cleared, the connect and the report list are
    // repeated, and the box is unticked last.
    EXPECT_EQ(Host.Calls.filter(QRegularExpression("^(connected|clear|reports|untick)$")),
              QStringList({"connected", "reports", "clear", "connected", "reports", "untick"}));
    EXPECT_FALSE(Host.ClearCacheChecked);
    // A failed SetApiParams stays on the authorisation page.
    Host.AuthParamsOk = false;
    Host.Calls.clear();
    Steps.SetStepState(S::ConnectChange);
    Steps.SetStepState(S::Connected);
    EXPECT_TRUE(Host.Calls.filter(QRegularExpression("^(connected|reports|page 1)$")).isEmpty());
}

TEST_F(AmoCrmAuthSteps, WhileHiddenProgressDoesNotShowTheDialog)
{
    Steps.SetStepState(S::Reports);
    Steps.HideDialog();
    // While the dialog is hidden, progress changes neither the state nor the page. The next
    // SetStepState ends the hiding, and from then on progress switches to the loading page and
    // sets the status text.
    Steps.ShowProgress("Leads: 500");
    EXPECT_EQ(Steps.StepState(), S::Reports);
    EXPECT_TRUE(Steps.IsDialogHidden());
    Steps.SetStepState(S::Reports);
    EXPECT_FALSE(Steps.IsDialogHidden());
    Steps.ShowProgress("Leads: 1000");
    EXPECT_EQ(Steps.StepState(), S::ShowMessages);
    EXPECT_EQ(Host.Page, P::Loading);
    EXPECT_EQ(Host.Calls.last(), "status Leads: 1000");
}

TEST(AmoCrmAuthStepsText, ElapsedTimeCountsHoursModulo24)
{
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. In the second case 25 hours wrap to 1, so
    // a run longer than a day starts again from 00.
    EXPECT_EQ(TAmoCrmAuthSteps::ElapsedText("Elapsed time", 3725), "Elapsed time: 01:02:05");
    EXPECT_EQ(TAmoCrmAuthSteps::ElapsedText("Elapsed time", 25 * 3600 + 1), "Elapsed time: 01:00:01");
}
