/*
 * Declares a modal Qt dialog that plays two roles at once: the document's dialog towards the
 * outside, and the host through which the wizard's step object acts on widgets, session and data.
 * Control runs in a loop: an event handler takes the user's action, the steps decide what follows,
 * and they call back through the host interface to switch pages, fill lists or start a load.
 * Progress travels separately, through a feedback object whose reports arrive as a callback. The
 * steps, the handlers and the callback share the document, the client and the widgets held here.
 */
#pragma once

// "Bitrix24 login": the modal wizard that connects a Bitrix24 document to a portal:
// the connector and the portal, the sign-in through the browser, a report, a
// universal list or a smart process, custom fields, the download into the portal's
// cache and the report's SQL. The steps live in TBitrix24AuthSteps; this form binds
// them to its widgets and to the document.

#include "Documents/zkDocument.h"
#include "Forms/zkBitrix24AuthSteps.h"
#include "Forms/zkCrmAuthFormLogic.h"
#include "Foundation/Runtime/zkFeedback.h"

#include <QDialog>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class QVariantAnimation;
class ITutorial;
class TB24Client;
class TPopupView;
class TSQLEditor;
class TTabControl;

// QDialog has to stay the first base, since moc requires the QObject-derived class to come first.
// The host interface is inherited privately, so only code inside this class can turn the dialog
// into an IBitrix24AuthHost; the steps get theirs from the initialiser of FSteps.
class TfmBitrix24Auth : public QDialog, public IDocumentDialog, public ILoadingStatus, private IBitrix24AuthHost
{
    Q_OBJECT

public:
    using TStepState = TBitrix24AuthSteps::TStepState;

    explicit TfmBitrix24Auth(QWidget *AParent = nullptr);
    // Declared here and defined elsewhere because ITutorial is only forward-declared in this
    // header: the unique_ptr that holds it can be destroyed only where the type is complete.
    // Defaulting the destructor inline would break compilation.
    ~TfmBitrix24Auth() override;

    // --- IDocumentDialog ---
    void SetDocument(const IDocument &ADocument) override;
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool AIsEditing) override;
    // Raises "TfmBitrix24Auth <entity kind> - not implemented".
    bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) override;
    // Opened by the document's reload without a session: closes with OK once signed in.
    bool Relogin() override;
    // --- ILoadingStatus: the document's status texts (message 1025) ---
    void SetLoadingStepStatus(const QString &AStatus) override;

    // The reference points into the dialog itself, so it must not be kept beyond the dialog's
    // life.
    TBitrix24AuthSteps &Steps() { return FSteps; }
    TB24Client *Client() const { return FClient; }
    // Dereferences FLogic without a check, so it may be called only once FLogic has been assigned.
    TCrmAuthFormLogic &Logic() { return *FLogic; }
    TSQLEditor *SQLEditor() const { return FSQLEditor; }
    // Hands out the base type, yet Report is virtual, so reports made through this reference still
    // reach the dialog's callback.
    TFeedback &LoadFeedback() { return FFeedback; }
    int HintPos() const { return FHintPos; }

    // Event handlers.
    void btnAuthorizationExecuteClick();
    // These handlers are ordinary public methods, not declared as slots, so they have to be
    // connected by member pointer or lambda; the string-based SLOT() form would not find them.
    void btnClearClick();
    void btnNextClick();
    void btnPrevClick();
    void btnCancelClick();
    void cbConnectorChange();
    void edtPortalChange();
    void edtPortalKeyDown(int AKey);
    void lstReportsHover(QListWidgetItem *AItem);
    void lstUserFieldsChangeCheck(QListWidgetItem *AItem);
    void chkSelectAllChange();
    void tbcReportsChange();
    void miClearCacheClick();
    void DoLogout();
    void acHelpTemproraryExecute();
    void lbSiteClick();
    void lblInstallConnectorClick();
    void tmrTimerTimer();
    void TimerTutorialTimer();

protected:
    // Sees events only of objects on which the dialog was installed as a filter. Returning true
    // keeps the event from its widget, so events not handled here should go on to the base class.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    // QDialog routes accept, reject and the window's close button through this method, which makes
    // it the one place for work that must happen however the dialog ends. The base version must
    // still be called, or the modal loop does not finish.
    void done(int AResult) override;

private:
    // --- IBitrix24AuthHost ---
    void ShowPage(TB24AuthPage APage) override;
    // These overrides are private here but remain callable through the interface, which is how the
    // steps reach them.
    TB24AuthPage CurrentPage() const override;
    void SetNavigationVisible(bool AVisible) override;
    void SetNextVisible(bool AVisible) override;
    void SetSiteLinkVisible(bool AVisible) override;
    void StartTimer() override;
    void StopTimer() override;
    void SetElapsedText(const QString &AText) override;
    void SetLoggedIn(const QString &AText) override;
    void ShowReportTab(TB24ReportTab ATab) override;
    bool IsClearCacheChecked() const override;
    void UncheckClearCache() override;
    bool IsShowSQLChecked() const override;
    void SetUniversalListsError(const QString &AText) override;
    void FillReportLists() override;
    void ClearReportList(TB24ReportList AList) override;
    void FillReportList(TB24ReportList AList, TReportType AReportType) override;
    int SelectedIndex(TB24ReportList AList) const override;
    int SelectedReportTag() const override;
    bool FillUserFields() override;
    void SetEditorSQL(const QString &AText) override;
    void ShowEditorPage(bool AResult) override;
    void SetLimitRows() override;
    QString EditorSQLToRun() override;
    void Close(bool AOk) override;
    bool ShowInformation(const QString &AText) override;
    void ShowAuthError() override;
    void LogError(const QString &AText) override;
    // Taking the exception by reference keeps its derived type, so an implementation can still
    // tell kinds of error apart; passing by value would slice it.
    void ShowLoadError(const std::exception &AError) override;
    void ShowError(const std::exception &AError) override;
    bool TryTutorial(TSlide ASlide, TB24TutorialTarget ATarget) override;
    void OpenURL(const QString &AUrl) override;
    void SetApiParams(const QString &APortal) override;
    // Returns nothing, so the outcome of the sign-in has to be read elsewhere, as through
    // AuthDone.
    void ConnectREST(bool ARelogin, bool AAsync) override;
    bool AuthDone() const override;
    QString CurrentUserName() override;
    QString CurrentUserEmail() override;
    void Reset() override;
    void StepStateConnected() override;
    void SetDBName() override;
    bool ClearCache() override;
    void PrepareData() override;
    bool LoadUniversalLists() override;
    bool LoadSmarts() override;
    TReportType ReportType() const override;
    void SetReportType(TReportType AValue) override;
    void SetTemplateIndex(int AValue) override;
    int TemplateIndex() const override;
    QString CurrentReportName() const override;
    QString CurrentReportHelp() const override;
    void SaveSession() override;
    QString SQL() const override;
    void SetSQL(const QString &ASQL) override;
    bool LoadData() override;
    bool ExecSQLAndFillGridArray(const QString &ASQL) override;
    int DataRowCount() const override;
    bool IsCanceled() const override;
    void SetCanceled(bool AValue) override;
    void CheckAsyncException() override;
    void DeleteSession(const QString &APortal) override;

    // The feedback of the loads the dialog runs: the loading page shows its progress.
    class TDialogFeedback : public TFeedback
    {
    public:
        // There is no default constructor, so the dialog's constructor must supply the callback
        // when it initialises FFeedback.
        explicit TDialogFeedback(std::function<void(const TFeedback &)> AOnReport)
            : TFeedback(false), FOnReport(std::move(AOnReport))
        {}

    protected:
        void Report() override
        {
            // An empty std::function throws std::bad_function_call when called, so without this
            // test a feedback built with no callback would fail on its first report.
            if (FOnReport)
                FOnReport(*this);
        }

    private:
        std::function<void(const TFeedback &)> FOnReport;
    };

    // Shows the dialog modally with the document's loads reporting to this dialog.
    bool RunModal();
    void ShowStatus(const QString &AText);
    // Takes the same argument as the callback of TDialogFeedback, so it can receive those reports
    // directly.
    void ShowProgress(const TFeedback &AFeedback);
    void LoadWindowBounds();
    void SaveWindowBounds();
    void ApplyUserFieldCheck(QListWidgetItem *AItem);
    void UpdatePortalFrame();
    // Host methods name a list by its TB24ReportList value; this turns the value into the widget,
    // so a new enumerator needs a widget here too.
    QListWidget *ReportList(TB24ReportList AList) const;
    QWidget *PageWidget(TB24AuthPage APage) const;
    void Bind();

    IDocument FDocument;
    TB24Client *FClient = nullptr; // not owned
    // Built before the members declared below it, while FLogic is still null and the widget
    // pointers are unset, so the constructor of the steps may keep the host reference but must not
    // call through it. Destruction runs in reverse: FFeedback, FTutorial and FLogic are gone
    // before the steps are.
    TBitrix24AuthSteps FSteps{*this};
    std::unique_ptr<TCrmAuthFormLogic> FLogic;
    std::unique_ptr<ITutorial> FTutorial;
    TSQLEditor *FSQLEditor = nullptr;
    TPopupView *FHintText = nullptr;
    int FHintPos = -1;
    QString FPromtSelectPortalText;
    // Set while Execute restores the connector choice: the change handler then does nothing.
    bool FIsConnectorChanging = false;
    // Qt signals such as itemChanged fire for changes made by code as well as by the user, so the
    // flag has to be set before filling starts and cleared on every way out.
    bool FFilling = false; // the dialog fills its controls: no user's change
    TDialogFeedback FFeedback;

    // These pointers have no initialisers, so a widget added here must be created before anything
    // reads it. Widgets parented to the dialog are deleted by the QWidget base, after FSteps and
    // FFeedback are destroyed.
    TTabControl *tbcMain;
    QWidget *tbAuthorization;
    QWidget *tbQueryDataType;
    QWidget *tbUserFields;
    QWidget *tbSQL;
    QWidget *tbLoadingStatus;
    QComboBox *cbConnector;
    QLabel *lblUserAuthorization;
    QLabel *lblPortal;
    QFrame *recErrorSelectPortal;
    QComboBox *edtPortal;
    QPushButton *btnAuthorizationExecute;
    QPushButton *btnClear;
    QLabel *lblInstallConnector;
    QVariantAnimation *FInstallLinkAnimation;
    QCheckBox *cbLoadFromDate;
    QDateEdit *deTimeEdit;
    QCheckBox *cbClearCache;
    QGroupBox *gbDataType;
    QTabWidget *tbcReports;
    QWidget *tbStandartReports;
    QWidget *tbUniversalLists;
    QWidget *tbSmarts;
    QListWidget *lstReports;
    QLineEdit *edtSearchReports;
    QLabel *pnlHint;
    QListWidget *lstUniversalLists;
    QLabel *txtErrorUniversalLists;
    QListWidget *lstSmarts;
    QListWidget *lstUserReports;
    QLabel *lbCurrentUser;
    QLabel *lblLogout;
    QToolButton *btnMenu;
    QCheckBox *cbSQLAfterUserFields;
    QLabel *lblSelectUserFields;
    QGroupBox *gbSelectColumns;
    QCheckBox *chkSelectAll;
    QLineEdit *edtSearchFields;
    QListWidget *lstUserFields;
    QLabel *lblUserFieldsNote;
    QLabel *lblInfoLoadPerSecond;
    QProgressBar *aniIndicator;
    QLabel *lblLoadingStatus;
    QLabel *lblInfo;
    QLabel *lbSite;
    QPushButton *btnCancel;
    QPushButton *btnNext;
    QPushButton *btnPrev;
    QMenu *PopupMenu1;
    QAction *miClearCache;
    QAction *miLogout;
    QAction *acHelpTemprorary;
    QTimer *tmrWmEnterIdleEmulator;
    QTimer *TimerTutorial;
    QTimer *tmrTimer;
};

// Registers the dialog for the Bitrix24 document class.
void RegisterBitrix24AuthForm();
