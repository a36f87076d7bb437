#pragma once

// The steps of the Bitrix24 login dialog, without widgets: which page shows, what
// each step does on entry, the login and the token callbacks, the idle step that
// prepares the cache from the event loop, Next, Back, the start of the loading, the
// run of the report and the relogin pass. The form supplies what the steps ask of it
// and of the document (IBitrix24AuthHost); tests supply a recording host. The status
// texts of the document leave as the signal StatusChanged.

#include "Foundation/Vocabulary/QRD.Types.h"
#include "Frames/zkTutorial.h"
#include "Platform/zkEnum.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>

class TQRDUserField;

// The pages of the dialog, in their order.
enum class TB24AuthPage { Authorization, QueryDataType, UserFields, SQL, LoadingStatus };
// The tabs of the report page.
enum class TB24ReportTab { StandartReports, UniversalLists, Smarts };
// The report lists: the three shown and the user's reports, which are not.
enum class TB24ReportList { Reports, UniversalLists, Smarts, UserReports };
// What the tutorial's callouts point at.
enum class TB24TutorialTarget { Portal, LogIn, DealsReport, Next, SelectAll };

class IBitrix24AuthHost
{
public:
    virtual ~IBitrix24AuthHost() = default;

    // -- The form
    virtual void ShowPage(TB24AuthPage APage) = 0;
    virtual TB24AuthPage CurrentPage() const = 0;
    virtual void SetNavigationVisible(bool AVisible) = 0; // Back and Next
    virtual void SetNextVisible(bool AVisible) = 0;
    virtual void SetSiteLinkVisible(bool AVisible) = 0;
    virtual void StartTimer() = 0; // when it is off
    virtual void StopTimer() = 0;
    virtual void SetElapsedText(const QString &AText) = 0;
    virtual void SetLoggedIn(const QString &AText) = 0;
    virtual void ShowReportTab(TB24ReportTab ATab) = 0;
    virtual bool IsClearCacheChecked() const = 0;
    virtual void UncheckClearCache() = 0;
    virtual bool IsShowSQLChecked() const = 0;
    // An empty text hides the error of the universal lists.
    virtual void SetUniversalListsError(const QString &AText) = 0;
    // The standard reports (the current template selected) and the user's reports.
    virtual void FillReportLists() = 0;
    virtual void ClearReportList(TB24ReportList AList) = 0;
    // The list from the document's templates of the type, its first item selected.
    virtual void FillReportList(TB24ReportList AList, TReportType AReportType) = 0;
    virtual int SelectedIndex(TB24ReportList AList) const = 0;
    // The Tag of the selected standard report, -1 when none is selected.
    virtual int SelectedReportTag() const = 0;
    // Clears the user-field list and downloads the field structure: False when there
    // is none; otherwise the list holds one item per field of the registry.
    virtual bool FillUserFields() = 0;
    // The SQL editor: its text, the page it shows, its row-limit control, and the text
    // to run (its row limit written into it when the control shows).
    virtual void SetEditorSQL(const QString &AText) = 0;
    virtual void ShowEditorPage(bool AResult) = 0;
    virtual void SetLimitRows() = 0;
    virtual QString EditorSQLToRun() = 0;
    virtual void Close(bool AOk) = 0;
    // An information message with OK; True when the user answered OK.
    virtual bool ShowInformation(const QString &AText) = 0;
    virtual void ShowAuthError() = 0;
    virtual void LogError(const QString &AText) = 0;
    // A failed load: the error form of the application's logger.
    virtual void ShowLoadError(const std::exception &AError) = 0;
    // An error of a command: shown as any handler's error.
    virtual void ShowError(const std::exception &AError) = 0;
    virtual bool TryTutorial(TSlide ASlide, TB24TutorialTarget ATarget) = 0;
    virtual void OpenURL(const QString &AUrl) = 0;

    // -- The document
    virtual void SetApiParams(const QString &APortal) = 0;
    virtual void ConnectREST(bool ARelogin, bool AAsync) = 0;
    virtual bool AuthDone() const = 0;
    virtual QString CurrentUserName() = 0;
    virtual QString CurrentUserEmail() = 0;
    virtual void Reset() = 0;
    virtual void StepStateConnected() = 0;
    virtual void SetDBName() = 0;
    virtual bool ClearCache() = 0;
    virtual void PrepareData() = 0;
    virtual bool LoadUniversalLists() = 0;
    virtual bool LoadSmarts() = 0;
    virtual TReportType ReportType() const = 0;
    virtual void SetReportType(TReportType AValue) = 0;
    virtual void SetTemplateIndex(int AValue) = 0;
    virtual int TemplateIndex() const = 0;
    virtual QString CurrentReportName() const = 0;
    // The current report's help address for the interface language; empty without one.
    virtual QString CurrentReportHelp() const = 0;
    // The session id of the source becomes the document's portal; the session is saved.
    virtual void SaveSession() = 0;
    virtual QString SQL() const = 0;
    virtual void SetSQL(const QString &ASQL) = 0;
    virtual bool LoadData() = 0;
    virtual bool ExecSQLAndFillGridArray(const QString &ASQL) = 0;
    virtual int DataRowCount() const = 0; // the header row included
    // The transport's cancel flag.
    virtual bool IsCanceled() const = 0;
    virtual void SetCanceled(bool AValue) = 0;
    // Raises the background exception the document keeps.
    virtual void CheckAsyncException() = 0;
    // The saved session of the portal and its preferences section go.
    virtual void DeleteSession(const QString &APortal) = 0;
};

class TBitrix24AuthSteps : public QObject
{
    Q_OBJECT

public:
    ZK_ENUM_IN_CLASS(TStepState, None, Authorization, ConnectChange, Connected, ErrorConnect, ShowMessages,
                     SelectFields, SelectStandartReports, SelectUniversalLists, SelectSmarts, SQLEdit, SQLChange,
                     SQLCompleted, ErrorSQL, Finish)

    // Of the timers of the idle step and of the elapsed time.
    static constexpr int TimerInterval = 1000;

    explicit TBitrix24AuthSteps(IBitrix24AuthHost &AHost, QObject *AParent = nullptr);

    TStepState StepState() const { return FStepState; }
    // Records the step and runs its entry action; nothing when the step is the current
    // one, except for ShowMessages, whose action runs on every call.
    void SetStepState(TStepState AState);
    // Shows a page; arriving at the authorisation page runs the Authorization step,
    // arriving at the user-field page SelectFields.
    void ShowPage(TB24AuthPage APage);
    // The form's page control arrived at a page (a change the steps did not make).
    void PageChanged(TB24AuthPage APage);

    // -- The login
    // The host of the address when it is one a portal can have; otherwise False.
    static bool ExtractPortal(const QString &AAddress, QString &AHost);
    // "Log in" past the tutorial: DoLogin of the address, asynchronous.
    void DoLogin(const QString &AAddress, bool AAsync);
    // The document's connection or tokens are there: who is logged in, then ConnectChange.
    void ShowLoggedIn();
    // The document's token callback.
    void TokensEnd();
    // A tick of the idle timer: the cache is prepared once the token callbacks returned.
    void IdleStep();
    // The document's background exception: the authorisation page, then the exception
    // raised again (it reaches the caller).
    void AsyncException();
    // Opened by the document's reload without a session: the next login passes the
    // relogin flag and reaching ConnectChange closes the dialog with OK.
    void PrepareRelogin();
    // The portal's logout page in the browser, and a relogin at the next login.
    void Logout(const QString &AAddress);
    // The saved session of the portal in the address goes.
    void ClearSession(const QString &AAddress);
    // "Clear cache" of the menu; True when the cache was cleared.
    bool ClearCacheCommand();

    // -- The report and the load
    void Next();
    void Back();
    void StartLoading();
    bool RunLoad();
    void UpdateHelpFromTemplate();
    // A status text of the document: the loading page with the text.
    void ShowStatus(const QString &AText);
    // A tick of the elapsed-time timer.
    void TimerTick(int AIntervalMs = TimerInterval);
    // Another document: its smart processes are listed again.
    void DocumentChanged() { FSmartsFilled = false; }

    const QString &PortalDomain() const { return FPortalDomain; }
    bool NeedRelogin() const { return FNeedRelogin; }
    bool NeedReloginFromDocument() const { return FNeedReloginFromDocument; }
    bool UsedUserFields() const { return FUsedUserFields; }
    bool IsFirstRun() const { return FIsFirstRun; }
    bool IsLoading() const { return FIsLoading; }
    qint64 TimeSpanMs() const { return FTimeSpanMs; }

    // -- Rules of the form
    // The validation frame is red for an address whose host has no "." or ends in a
    // label of one character; an address without a host keeps it transparent.
    static bool IsPortalSuspect(const QString &AAddress);
    // Enter in the address box on its drop-down list: a new text is appended and
    // selected; a known one changes nothing; an empty text deletes the selected entry
    // and selects the one now at its place. The selected index after it (-1: none).
    static int PortalListEnter(QStringList &AItems, int ASelected, const QString &AText);
    // "Elapsed time: hh:mm:ss" of the time span's components.
    static QString ElapsedText(const QString &ALabel, qint64 AMs);
    // "For report [name]: No data".
    static QString NoDataText(const QString &AReportName);
    // "OK" on the SQL page, "Next" elsewhere (translated).
    static QString NextCaption(TB24AuthPage APage);
    // The texts of the user-field items: with the translated table names when two
    // consecutive fields belong to different tables.
    static QStringList UserFieldTexts(const QList<const TQRDUserField *> &AFields);

Q_SIGNALS:
    void StatusChanged(const QString &AText);

private:
    void EnterStep(TStepState AState);
    void NextOnSQLPage();
    void OpenSqlStep();

    IBitrix24AuthHost &FHost;
    TStepState FStepState = TStepState::None;
    QString FPortalDomain;
    bool FNeedRelogin = false;
    bool FNeedReloginFromDocument = false;
    bool FUsedUserFields = false;
    bool FIsFirstRun = true;
    bool FIsLoading = false;
    bool FInIdle = false;
    bool FSmartsFilled = false;
    qint64 FTimeSpanMs = 0;
};
