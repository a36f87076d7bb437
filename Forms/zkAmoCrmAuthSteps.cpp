/*
 * Drives the amoCRM login dialog as a state machine: SetStepState() records a step and runs its
 * entry action on the host, while Next() and Back() pick the following step from the recorded one.
 * The usual path leads from Connected through Reports, an optional SelectFields and SQLEdit to
 * Close(). Entry actions may move on by themselves, so the step can have changed again when
 * SetStepState() returns. FIsConnected and FUsedUserFields carry earlier events to later steps.
 */
#include "Forms/zkAmoCrmAuthSteps.h"

#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"

namespace {

QString Translated(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

} // namespace

QString TAmoCrmAuthSteps::ElapsedText(const QString &ALabel, qint64 ASeconds)
{
    const qint64 seconds = std::max<qint64>(0, ASeconds);
    // Days are dropped: 90061 seconds are 25 h 1 min 1 s and give 01:01:01.
    return QString::asprintf("%s: %.2u:%.2u:%.2u", qPrintable(ALabel), unsigned(seconds / 3600 % 24),
                             unsigned(seconds / 60 % 60), unsigned(seconds % 60));
}

void TAmoCrmAuthSteps::SetStepState(TStepState AState)
{
    // Entering a step cancels the hiding, so ShowProgress() has to test FHideDialog before it
    // calls this method.
    FHideDialog = false;
    FHost.MakeVisible();
    FStepState = AState;
    switch (AState) {
    case TStepState::Authorization:
        FHost.StopTimer();
        FHost.SetNavigationVisible(false);
        FHost.ShowPage(TAmoAuthPage::Authorization);
        break;
    case TStepState::ConnectChange:
        FIsConnected = false;
        break;
    case TStepState::Connected:
        // On failure the step stays Connected and the page does not change.
        if (!FHost.ApplyAuthParams())
            return;
        FHost.SetLoggedIn(
            QStringLiteral("%1: %2").arg(Translated(QStringLiteral("You are logged in as")), FHost.AccountName()));
        // ConnectChange resets the flag, so the reports are filled once per connection and not on
        // each return to this step.
        if (!FIsConnected) {
            FHost.StepStateConnected();
            FHost.FillReports();
            FIsConnected = true;
        }
        if (FHost.IsClearCacheChecked()) {
            FHost.ClearCache();
            FHost.StepStateConnected();
            FHost.FillReports();
            FHost.UncheckClearCache();
        }
        SetStepState(TStepState::Reports);
        break;
    case TStepState::Reports:
        FHost.SetNavigationVisible(true);
        FHost.ClearElapsed();
        FUsedUserFields = false;
        FHost.ShowPage(TAmoAuthPage::Reports);
        break;
    case TStepState::ShowMessages:
        // Later progress texts arrive with the loading page already shown and must not restart the
        // measured time.
        if (!FHost.IsPageShown(TAmoAuthPage::Loading))
            FTimeFrom = QDateTime::currentDateTime();
        FHost.StartTimer();
        FHost.SetNavigationVisible(false);
        FHost.ShowPage(TAmoAuthPage::Loading);
        break;
    case TStepState::SelectFields:
        FHost.SetNavigationVisible(true);
        FHost.ShowPage(TAmoAuthPage::UserFields);
        FUsedUserFields = true;
        break;
    case TStepState::SQLEdit:
        FHost.ClearElapsed();
        FHost.SetNavigationVisible(true);
        FHost.PrepareSQLEditor();
        FHost.ShowPage(TAmoAuthPage::SQL);
        // FStepState is already SQLEdit, so Next() runs the SQL at once and then closes the dialog
        // or returns to Reports.
        if (!FHost.IsShowSQLChecked())
            Next();
        break;
    default:
        break;
    }
}

void TAmoCrmAuthSteps::ClientTokenEnd()
{
    if (!FIsRelogin) {
        SetStepState(TStepState::Connected);
        return;
    }
    // Loading needs the account's cache and templates.
    if (!FIsConnected) {
        FHost.StepStateConnected();
        FIsConnected = true;
    }
    StartLoading();
}

void TAmoCrmAuthSteps::StartLoading()
{
    // The first call can succeed before a load, from the field definitions; the second, after
    // LoadData(), uses the tables just loaded.
    if (FHost.FillUserFieldList())
        SetStepState(TStepState::SelectFields);
    else if (!FHost.LoadData())
        SetStepState(TStepState::Reports);
    else if (FHost.HasUserFieldTables() && FHost.FillUserFieldList())
        SetStepState(TStepState::SelectFields);
    else
        SetStepState(TStepState::SQLEdit);
}

void TAmoCrmAuthSteps::LoadWithUserFields()
{
    // With the tables already loaded, the choice is saved and no second load is made.
    if (FHost.HasUserFieldTables()) {
        FHost.SaveUserFieldChoice();
        SetStepState(TStepState::SQLEdit);
    } else if (FHost.LoadData()) {
        SetStepState(TStepState::SQLEdit);
    } else {
        SetStepState(TStepState::Reports);
    }
}

void TAmoCrmAuthSteps::Next()
{
    switch (FStepState) {
    case TStepState::Reports:
        FHost.PrepareReportHelp();
        StartLoading();
        break;
    case TStepState::SelectFields:
        FHost.PrepareReportHelp();
        LoadWithUserFields();
        break;
    case TStepState::SQLEdit:
        if (!FHost.SQLEditorProcess(FHost.EditorSQL())) {
            // The count includes the header row, so a count of 1 means an empty result.
            FHost.Close(false);
        } else if (FHost.DataRowCount() > 1) {
            FHost.Close(true);
        } else {
            FHost.ShowInformation(QStringLiteral("%1 [%2]: %3")
                                      .arg(GlobalStrings.ForReport, FHost.CurrentTemplateName(), GlobalStrings.NoData));
            SetStepState(TStepState::Reports);
        }
        break;
    default:
        break;
    }
}

void TAmoCrmAuthSteps::Back()
{
    switch (FStepState) {
    case TStepState::Reports:
        SetStepState(TStepState::Authorization);
        break;
    case TStepState::SelectFields:
        SetStepState(TStepState::Reports);
        break;
    case TStepState::SQLEdit:
        // Reports clears the flag and SelectFields sets it, so Back() skips a field page that was
        // not visited.
        SetStepState(FUsedUserFields ? TStepState::SelectFields : TStepState::Reports);
        break;
    default:
        break;
    }
}

void TAmoCrmAuthSteps::ShowProgress(const QString &AText)
{
    if (FHideDialog)
        return;
    FHost.ProcessMessages();
    SetStepState(TStepState::ShowMessages);
    FHost.SetStatusText(AText);
    FHost.MakeVisible();
}
