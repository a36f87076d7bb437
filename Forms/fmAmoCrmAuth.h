#pragma once

// "AmoCRM login": the modal wizard that connects an amoCRM document to an account,
// lets the user pick a report and custom fields, shows the download and runs (or
// edits) the report's SQL. The steps live in TAmoCrmAuthSteps; this form binds them
// to its widgets and to the document.

#include "Documents/zkDocument.h"
#include "Forms/zkAmoCrmAuthSteps.h"
#include "Forms/zkCrmAuthFormLogic.h"
#include "Foundation/Runtime/zkFeedback.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTimer;
class ITutorial;
class TAmoCrmClient;
class TPopupView;
class TSQLEditor;
class TTabControl;

class TfmAmoCrmAuthForm : public QDialog, public IDocumentDialog, public ILoadingStatus, private IAmoCrmAuthHost
{
    Q_OBJECT

public:
    // Items the "Implement for all" box ticks at most.
    static constexpr int MaxImplementForAll = 60;

    explicit TfmAmoCrmAuthForm(QWidget *AParent = nullptr);
    ~TfmAmoCrmAuthForm() override;

    // --- IDocumentDialog ---
    void SetDocument(const IDocument &ADocument) override;
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool AIsEditing) override;
    bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) override;
    // After the sign-in the current template loads at once.
    bool Relogin() override;
    // --- ILoadingStatus: the document's progress texts ---
    void SetLoadingStepStatus(const QString &AStatus) override;

    TAmoCrmAuthSteps &Steps() { return FSteps; }
    TAmoCrmClient *Client() const { return FClient; }
    TSQLEditor *SQLEditor() const { return FSQLEditor; }
    TCrmAuthFormLogic &Logic() { return *FLogic; }
    int HintPos() const { return FHintPos; }

    // Event handlers.
    void btnConnectClick();
    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void btnHideWindowClick();
    void tmrTimerTimer();
    void lbAmoDataTypesChange();
    void lbAmoDataTypesHover(QListWidgetItem *AItem);
    void lstUserFieldsChangeCheck(QListWidgetItem *AItem);
    void cbImplementForAllChange();
    void cedPortalUrlChange();
    void lblGettingStartedClick();
    void HelpExecute();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void done(int AResult) override;

private:
    // --- IAmoCrmAuthHost ---
    void ShowPage(TAmoAuthPage APage) override;
    bool IsPageShown(TAmoAuthPage APage) const override;
    void SetNavigationVisible(bool AVisible) override;
    void StopTimer() override;
    void StartTimer() override;
    void ClearElapsed() override;
    void SetLoggedIn(const QString &AText) override;
    void MakeVisible() override;
    bool IsClearCacheChecked() const override;
    void UncheckClearCache() override;
    bool IsShowSQLChecked() const override;
    void PrepareSQLEditor() override;
    QString EditorSQL() override;
    void Close(bool AOk) override;
    void ShowInformation(const QString &AText) override;
    void SetStatusText(const QString &AText) override;
    void ProcessMessages() override;
    bool ApplyAuthParams() override;
    QString AccountName() const override;
    void StepStateConnected() override;
    bool ClearCache() override;
    void FillReports() override;
    bool LoadData() override;
    bool FillUserFieldList() override;
    bool HasUserFieldTables() const override;
    void SaveUserFieldChoice() override;
    void PrepareReportHelp() override;
    bool SQLEditorProcess(const QString &ASQL) override;
    int DataRowCount() const override;
    QString CurrentTemplateName() const override;

    void ShowClientParams();
    void FillPortalList();
    void LoadAuthDataForPortal();
    void ApplyUserFieldCheck(QListWidgetItem *AItem);
    void HideHintMarker();
    // Shows the dialog modally with the document's loads reporting to this dialog.
    bool RunModal();
    QWidget *PageWidget(TAmoAuthPage APage) const;

    IDocument FDocument;
    TAmoCrmClient *FClient = nullptr;
    TAmoCrmAuthSteps FSteps{*this};
    std::unique_ptr<TCrmAuthFormLogic> FLogic;
    std::unique_ptr<ITutorial> FTutorial;
    TPopupView *FHintText = nullptr;
    TSQLEditor *FSQLEditor = nullptr;
    int FHintPos = -1;
    // The loads the dialog starts report here; Cancel cancels it.
    TFeedback FFeedback{false};
    bool FFilling = false; // the dialog fills its controls: no user's change
    bool FHiddenByUser = false; // "Hide window, continue loading"; the next step shows it

    TTabControl *tbcMain;
    QWidget *tbAuthorization;
    QWidget *tbReports;
    QWidget *tbUserFields;
    QWidget *tbLoading;
    QWidget *tbSQL;
    QGroupBox *gbAuthorization;
    QComboBox *cedPortalUrl;
    QPushButton *btnConnect;
    QCheckBox *cbLoadFromDate;
    QDateEdit *deLoadFromDate;
    QCheckBox *cbClearCache;
    QLineEdit *edtUserEmail;
    QLineEdit *edtApiKey;
    QLabel *lblApiKeyNote;
    QLabel *lblLoggedIn;
    QGroupBox *gbSelectDataType;
    QListWidget *lbAmoDataTypes;
    QLineEdit *edtSearchReports;
    QLabel *pnlHint;
    QCheckBox *cbShowSQL;
    QGroupBox *gbSelectColumns;
    QCheckBox *cbImplementForAll;
    QLineEdit *edtSearchFields;
    QListWidget *lstUserFields;
    QLabel *lblUserFieldsNote;
    QProgressBar *aniIndicator;
    QLabel *lblStatus;
    QLabel *lblElapsed;
    QLabel *lblInfo;
    QLabel *lblGettingStarted;
    QPushButton *btnHideWindow;
    QTimer *tmrTimer;
    QPushButton *btnNext;
    QPushButton *btnBack;
    QPushButton *btnCancel;
};

// Registers the dialog for the amoCRM document class.
void RegisterAmoCrmAuthForm();
