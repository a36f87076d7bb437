/*
 * Drives the Bitrix24 login dialog through two linked mechanisms: SetStepState() runs a step's
 * entry action, which shows a page, and PageChanged() turns the arrival at two of the pages back
 * into a step. DoLogin() starts the connection, ShowLoggedIn() enters ConnectChange, and a later
 * IdleStep() moves on to Connected, where the cache and the report lists are prepared. From there
 * Next() leads through StartLoading() and RunLoad() to the SQL step, which ends in Close() or
 * returns to the reports. The relogin, first-run and used-fields flags carry state between these
 * calls, and the host does the work on the form and the document.
 */
#include "Forms/zkBitrix24AuthSteps.h"

#include "Bitrix24/Bitrix24.Api.h"
#include "Forms/zkCrmAuthFormLogic.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Online/zkDataSourceOnline.h"

namespace {

// Without an installed translator the source text is returned unchanged.
QString Translated(const QString &AText)
{
    return Translator() ? Translator()->Text(AText) : AText;
}

} // namespace

TBitrix24AuthSteps::TBitrix24AuthSteps(IBitrix24AuthHost &AHost, QObject *AParent) : QObject(AParent), FHost(AHost)
{}

// ---- Rules ----------------------------------------------------------------------------

bool TBitrix24AuthSteps::ExtractPortal(const QString &AAddress, QString &AHost)
{
    QString host;
    // Only a name a portal can have names a session, a section, a cache file or a page.
    if (!TBitrix24Api::GetDomainNameFromURL(AAddress, host) || !TCrmDocumentBase::IsPortalName(host))
        return false;
    // The output is written only on success, so a caller passing FPortalDomain keeps the previous
    // portal after a bad address.
    AHost = host;
    return true;
}

bool TBitrix24AuthSteps::IsPortalSuspect(const QString &AAddress)
{
    QString host;
    if (AAddress.isEmpty() || !TBitrix24Api::GetDomainNameFromURL(AAddress, host))
        return false;
    const qsizetype dot = host.lastIndexOf(QLatin1Char('.'));
    // In "abc.d" the dot is at 3 and the size is 5, so 3 >= 3 marks it; in "abc.ru" 3 >= 4 is
    // false. A trailing dot is marked too.
    return dot < 0 || dot >= host.size() - 2;
}

int TBitrix24AuthSteps::PortalListEnter(QStringList &AItems, int ASelected, const QString &AText)
{
    if (!AText.isEmpty()) {
        // The comparison is case-sensitive, so a text that differs only in case is appended as a
        // new entry.
        if (AItems.contains(AText))
            return ASelected;
        AItems.append(AText);
        return int(AItems.size()) - 1;
    }
    if (ASelected < 0 || ASelected >= AItems.size())
        return ASelected;
    AItems.removeAt(ASelected);
    // Deleting index 2 of three entries leaves two and selects index 1; deleting the only entry
    // gives -1, no selection.
    return std::min(ASelected, int(AItems.size()) - 1);
}

QString TBitrix24AuthSteps::ElapsedText(const QString &ALabel, qint64 AMs)
{
    // Whole seconds are counted, so 3661500 ms become 3661 s and show as 01:01:01. A negative span
    // counts as zero, which keeps the unsigned casts below from wrapping.
    const qint64 seconds = std::max<qint64>(0, AMs) / 1000;
    return QString::asprintf("%s: %.2u:%.2u:%.2u", qPrintable(ALabel), unsigned(seconds / 3600 % 24),
                             unsigned(seconds / 60 % 60), unsigned(seconds % 60));
}

QString TBitrix24AuthSteps::NoDataText(const QString &AReportName)
{
    return GlobalStrings.ForReport + QStringLiteral(" [") + AReportName + QStringLiteral("]: ") + GlobalStrings.NoData;
}

QString TBitrix24AuthSteps::NextCaption(TB24AuthPage APage)
{
    return APage == TB24AuthPage::SQL ? QStringLiteral("OK") : Translated(QStringLiteral("Next"));
}

QStringList TBitrix24AuthSteps::UserFieldTexts(const QList<const TQRDUserField *> &AFields)
{
    // One change of table anywhere in the list puts the table name before all titles, including
    // those ahead of the change. An empty list or a single field never gets the prefix.
    bool tables = false;
    for (qsizetype i = 1; i < AFields.size() && !tables; ++i)
        tables = AFields[i]->TableName != AFields[i - 1]->TableName;
    QStringList texts;
    for (const TQRDUserField *field : AFields)
        texts << (tables ? field->TableTranslated + QLatin1Char('.') + field->Title : field->Title);
    return texts;
}

// ---- Steps ----------------------------------------------------------------------------

void TBitrix24AuthSteps::SetStepState(TStepState AState)
{
    // This test also ends the recursion between steps and pages: Authorization shows its page,
    // PageChanged() asks for Authorization again, and the call returns here. ShowMessages is
    // exempt because each status text must bring the loading page back.
    if (AState == FStepState && AState != TStepState::ShowMessages)
        return;
    // The step has to be recorded before its action runs, since the action can re-enter this
    // method through ShowPage().
    FStepState = AState;
    EnterStep(AState);
}

void TBitrix24AuthSteps::ShowPage(TB24AuthPage APage)
{
    // When the page is already shown nothing runs, not even the step tied to that page.
    if (FHost.CurrentPage() == APage)
        return;
    FHost.ShowPage(APage);
    PageChanged(APage);
}

void TBitrix24AuthSteps::PageChanged(TB24AuthPage APage)
{
    // The other pages have no step of their own here, so going back to the report page leaves
    // FStepState as it was.
    if (APage == TB24AuthPage::Authorization)
        SetStepState(TStepState::Authorization);
    else if (APage == TB24AuthPage::UserFields)
        SetStepState(TStepState::SelectFields);
}

void TBitrix24AuthSteps::EnterStep(TStepState AState)
{
    switch (AState) {
    case TStepState::Authorization:
        // Under the emulation the timer and the navigation buttons are left as they are.
        if (!IsBitrix24OpenEmulation()) {
            FHost.StopTimer();
            FHost.SetNavigationVisible(false);
        }
        ShowPage(TB24AuthPage::Authorization);
        break;
    case TStepState::ConnectChange:
        // The flag is cleared before closing, so a later connection in the same dialog does not
        // close it again.
        if (FNeedReloginFromDocument) {
            FNeedReloginFromDocument = false;
            FHost.Close(true);
        }
        // A new connection makes the next Connected step prepare the cache and fill the report
        // lists again.
        FIsFirstRun = true;
        FHost.Reset();
        break;
    case TStepState::Connected:
        FUsedUserFields = false;
        if (FIsFirstRun) {
            if (FHost.IsClearCacheChecked()) {
                // The database name is set before the cache is cleared.
                FHost.SetDBName();
                FHost.ClearCache();
                FHost.UncheckClearCache();
            }
            if (CurrentSlide != TSlide::s2B24Reports)
                FHost.StepStateConnected();
            FHost.FillReportLists();
            FIsFirstRun = false;
        }
        FHost.SetNavigationVisible(true);
        FHost.ShowReportTab(TB24ReportTab::StandartReports);
        ShowPage(TB24AuthPage::QueryDataType);
        break;
    case TStepState::ShowMessages:
        // The time starts from zero only on arrival from another page; further status texts let it
        // run on.
        if (FHost.CurrentPage() != TB24AuthPage::LoadingStatus)
            FTimeSpanMs = 0;
        FHost.StartTimer();
        FHost.SetNavigationVisible(false);
        ShowPage(TB24AuthPage::LoadingStatus);
        break;
    case TStepState::SelectFields:
        FHost.SetNavigationVisible(true);
        FUsedUserFields = true;
        ShowPage(TB24AuthPage::UserFields);
        FHost.ShowEditorPage(false);
        break;
    case TStepState::SelectStandartReports:
        FHost.SetNavigationVisible(true);
        FHost.SetReportType(TReportType::rtStandart);
        break;
    case TStepState::SelectUniversalLists:
        // The error and the old entries go first, because the lists are loaded anew each time this
        // step is entered.
        FHost.SetUniversalListsError(QString());
        FHost.ClearReportList(TB24ReportList::UniversalLists);
        if (FHost.LoadUniversalLists()) {
            FHost.FillReportList(TB24ReportList::UniversalLists, TReportType::rtUniversalLists);
            FHost.SetNavigationVisible(true);
            FHost.SetReportType(TReportType::rtUniversalLists);
        } else {
            FHost.SetUniversalListsError(Translated(QStringLiteral("Universal lists not found")));
            FHost.SetNextVisible(false);
        }
        FHost.ShowReportTab(TB24ReportTab::UniversalLists);
        ShowPage(TB24AuthPage::QueryDataType);
        break;
    case TStepState::SelectSmarts:
        if (FSmartsFilled) {
            FHost.SetReportType(TReportType::rtSmart);
        } else {
            FHost.ClearReportList(TB24ReportList::Smarts);
            // Set before the load, so a load that returns False is not repeated on the next visit;
            // DocumentChanged() clears the flag.
            FSmartsFilled = true;
            if (FHost.LoadSmarts()) {
                FHost.FillReportList(TB24ReportList::Smarts, TReportType::rtSmart);
                FHost.SetNavigationVisible(true);
                FHost.SetReportType(TReportType::rtSmart);
            }
        }
        FHost.ShowReportTab(TB24ReportTab::Smarts);
        ShowPage(TB24AuthPage::QueryDataType);
        break;
    case TStepState::SQLEdit:
        FHost.SetElapsedText(QString());
        FHost.SetNavigationVisible(true);
        FHost.SetEditorSQL(FHost.SQL());
        // The result is run for the user to see; unseen it would run twice.
        if (FHost.IsShowSQLChecked())
            FHost.ShowEditorPage(true);
        ShowPage(TB24AuthPage::SQL);
        // With the SQL page skipped, the SQL runs here, inside the entry action. The dialog may be
        // closed or the step may be Connected by the time this returns.
        if (!FHost.IsShowSQLChecked())
            NextOnSQLPage();
        break;
    default:
        break;
    }
}

// ---- The login ------------------------------------------------------------------------

void TBitrix24AuthSteps::DoLogin(const QString &AAddress, bool AAsync)
{
    if (ExtractPortal(AAddress, FPortalDomain)) {
        FHost.SetApiParams(FPortalDomain);
        try {
            FHost.ConnectREST(FNeedRelogin, AAsync);
        } catch (...) {
            // A failed attempt uses up the relogin request as well, and the exception still
            // reaches the caller.
            FNeedRelogin = false;
            SetStepState(TStepState::Authorization);
            throw;
        }
        FNeedRelogin = false;
    } else {
        FHost.LogError(GlobalStrings.IncorrectBitrix24PortalUrl);
    }
    // A rejected address comes through here too. The cancel flag set below makes a later Next()
    // return to the authorisation page.
    if (!FHost.AuthDone()) {
        FHost.SetCanceled(true);
        FHost.StopTimer();
        FHost.ShowAuthError();
        FHost.Close(false);
    }
}

void TBitrix24AuthSteps::ShowLoggedIn()
{
    const QString name = FHost.CurrentUserName();
    const QString email = FHost.CurrentUserEmail();
    FHost.SetLoggedIn(
        QStringLiteral("%1: %2(%3)").arg(Translated(QStringLiteral("You are logged in as")), name, email));
    SetStepState(TStepState::ConnectChange);
}

void TBitrix24AuthSteps::TokensEnd()
{
    // FIsLoading holds IdleStep() back while this callback is still running; the destructor clears
    // the flag even when an exception leaves the method.
    struct TLoading
    {
        bool &Flag;
        explicit TLoading(bool &AFlag) : Flag(AFlag) { Flag = true; }
        ~TLoading() { Flag = false; }
    } loading(FIsLoading);
    ShowLoggedIn();
}

void TBitrix24AuthSteps::IdleStep()
{
    // A tick that arrives while an earlier one is still at work is dropped, so the connected step
    // is not entered twice.
    if (FInIdle)
        return;
    struct TInIdle
    {
        bool &Flag;
        explicit TInIdle(bool &AFlag) : Flag(AFlag) { Flag = true; }
        ~TInIdle() { Flag = false; }
    } inIdle(FInIdle);
    if (!FIsLoading && FStepState == TStepState::ConnectChange)
        SetStepState(TStepState::Connected);
}

void TBitrix24AuthSteps::AsyncException()
{
    // The page is changed first, because the call below raises the stored exception and nothing
    // after it would run.
    SetStepState(TStepState::Authorization);
    FHost.CheckAsyncException();
}

void TBitrix24AuthSteps::PrepareRelogin()
{
    FNeedRelogin = true;
    FNeedReloginFromDocument = true;
    ShowPage(TB24AuthPage::Authorization);
}

void TBitrix24AuthSteps::Logout(const QString &AAddress)
{
    if (!ExtractPortal(AAddress, FPortalDomain))
        return;
    FHost.OpenURL(QStringLiteral("https://") + FPortalDomain + QStringLiteral("/auth/?logout=yes"));
    // DoLogin() passes this flag to ConnectREST() and clears it afterwards, so it holds for one
    // login attempt.
    FNeedRelogin = true;
    ShowPage(TB24AuthPage::Authorization);
}

void TBitrix24AuthSteps::ClearSession(const QString &AAddress)
{
    if (ExtractPortal(AAddress, FPortalDomain))
        FHost.DeleteSession(FPortalDomain);
}

bool TBitrix24AuthSteps::ClearCacheCommand()
{
    if (!FHost.ClearCache())
        return false;
    // The data is prepared again after a successful clearing, before the user is told.
    FHost.PrepareData();
    FHost.ShowInformation(GlobalStrings.CacheClearedSuccessful);
    return true;
}

// ---- Next, Back and the load ----------------------------------------------------------

void TBitrix24AuthSteps::Next()
{
    FHost.SetSiteLinkVisible(true);
    // After a cancelled or failed login the portal is to be signed in to again.
    if (FHost.IsCanceled()) {
        ShowPage(TB24AuthPage::Authorization);
        FHost.SetCanceled(false);
        return;
    }
    switch (FHost.CurrentPage()) {
    case TB24AuthPage::QueryDataType:
        // On this tutorial slide the field page is shown without loading anything.
        if (CurrentSlide == TSlide::s2B24NextButton_UF) {
            ShowPage(TB24AuthPage::UserFields);
            FHost.TryTutorial(TSlide::s2B24SelectUserFields, TB24TutorialTarget::SelectAll);
        } else {
            StartLoading();
            FHost.SetLimitRows();
            UpdateHelpFromTemplate();
        }
        break;
    case TB24AuthPage::UserFields:
        if (CurrentSlide == TSlide::s2B24NextButton_End) {
            FHost.Close(true);
        } else {
            UpdateHelpFromTemplate();
            RunLoad();
            FHost.SetLimitRows();
        }
        break;
    case TB24AuthPage::SQL:
        NextOnSQLPage();
        break;
    default:
        break;
    }
}

void TBitrix24AuthSteps::NextOnSQLPage()
{
    bool filled = false;
    try {
        // False, a cancelled load and an error all end in Close(false); only the error is shown to
        // the user first.
        filled = FHost.ExecSQLAndFillGridArray(FHost.EditorSQLToRun());
    } catch (const ELoadCancelled &) {
        filled = false;
    } catch (const std::exception &e) {
        // The report's SQL failed: the user hears why, then the dialog closes.
        FHost.ShowError(e);
        filled = false;
    }
    if (!filled) {
        FHost.Close(false);
        return;
    }
    // The header row is counted, so at least two rows are needed for a result with data.
    if (FHost.DataRowCount() > 1) {
        FHost.Close(true);
        return;
    }
    // FIsFirstRun is normally False by now, so Connected shows the report page without preparing
    // the cache again.
    if (FHost.ShowInformation(NoDataText(FHost.CurrentReportName())))
        SetStepState(TStepState::Connected);
}

void TBitrix24AuthSteps::Back()
{
    const TB24AuthPage page = FHost.CurrentPage();
    if (page == TB24AuthPage::SQL && !FUsedUserFields) {
        ShowPage(TB24AuthPage::QueryDataType);
        return;
    }
    // This relies on the order of TB24AuthPage: SQL (3) goes to UserFields (2), then QueryDataType
    // (1), then Authorization (0). On the first page the result is -1 and nothing happens.
    const int previous = int(page) - 1;
    if (previous >= 0)
        ShowPage(TB24AuthPage(previous));
}

void TBitrix24AuthSteps::StartLoading()
{
    // The loading page comes up before the calls below, and its entry action starts the timer.
    SetStepState(TStepState::ShowMessages);
    switch (FHost.ReportType()) {
    case TReportType::rtStandart:
        // A tag of -1 means no selection, and the template index is then left alone.
        if (const int tag = FHost.SelectedReportTag(); tag >= 0)
            FHost.SetTemplateIndex(tag);
        break;
    case TReportType::rtUniversalLists:
        FHost.SetTemplateIndex(FHost.SelectedIndex(TB24ReportList::UniversalLists));
        break;
    case TReportType::rtSmart:
        FHost.SetTemplateIndex(FHost.SelectedIndex(TB24ReportList::Smarts));
        break;
    case TReportType::rtCustom:
        FHost.SetTemplateIndex(FHost.SelectedIndex(TB24ReportList::UserReports));
        break;
    }
    FHost.SaveSession();
    if (!FHost.SQL().isEmpty())
        FHost.SetSQL(QString());
    // With fields to choose from, loading waits until the user presses Next on the field page;
    // otherwise it starts at once.
    if (FHost.FillUserFields())
        SetStepState(TStepState::SelectFields);
    else
        RunLoad();
}

bool TBitrix24AuthSteps::RunLoad()
{
    bool loaded = false;
    try {
        // SQL from an earlier report is dropped before the load; the SQL step reads the document's
        // SQL afterwards.
        FHost.SetSQL(QString());
        loaded = FHost.LoadData();
        if (loaded)
            OpenSqlStep();
        FHost.StopTimer();
        // True means the data was loaded, not that the report had rows; the SQL step may already
        // have closed the dialog or gone back to the reports.
        return loaded;
    } catch (const std::exception &e) {
        FHost.StopTimer();
        FHost.ShowLoadError(e);
        SetStepState(TStepState::Authorization);
        return false;
    }
}

void TBitrix24AuthSteps::OpenSqlStep()
{
    SetStepState(TStepState::SQLEdit);
}

void TBitrix24AuthSteps::UpdateHelpFromTemplate()
{
    if (FHost.TemplateIndex() == -1)
        return;
    // A template may be the user's own file: only a web address becomes the help.
    const QString help = TCrmAuthFormLogic::SafeHelpUrl(FHost.CurrentReportHelp());
    // A report without a usable address keeps the help address set before.
    if (!help.isEmpty())
        CurrentHelpURL = help;
}

void TBitrix24AuthSteps::ShowStatus(const QString &AText)
{
    // The page is shown before the signal goes out, so receivers get the text with the loading
    // page in place.
    SetStepState(TStepState::ShowMessages);
    Q_EMIT StatusChanged(AText);
}

void TBitrix24AuthSteps::TimerTick(int AIntervalMs)
{
    // The time is the sum of the tick intervals, not a clock reading: three ticks of 1000 ms show
    // 00:00:03.
    FTimeSpanMs += AIntervalMs;
    FHost.SetElapsedText(ElapsedText(GlobalStrings.ElapsedTime, FTimeSpanMs));
}
