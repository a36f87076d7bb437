#pragma once

// The options dialog "Options" of an analysis: which columns become parameters, the
// date and sum columns, the ratios each view shows, the custom fields and the SQL of
// the source, and the application-wide pages "Common", "Calendar" and "Email". One
// instance for the application, made on first use and re-filled at every call.

#include "Forms/zkCommonSettingsRules.h"
#include "Forms/zkTimeMoneyRules.h"
#include "Frames/zkOptionsDialog.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class TCalendarSettingsFrame;
class TFinanceDataPresentation;
class TfrmTxtHint;
class ITutorial;
class TRatioGridModel;
class TSampleGridModel;

class TfmTimeMoney : public QDialog, public IOptionsDialog
{
    Q_OBJECT

public:
    explicit TfmTimeMoney(QWidget *AOwner = nullptr);
    ~TfmTimeMoney() override;

    // The single instance, made on first use (owned by the main window when there is one).
    static TfmTimeMoney *Instance();
    // Frees the instance when nothing owns it.
    static void FreeInstance();
    // The only entry that runs silently: OK without showing the dialog.
    static bool ExecuteCommon(TFinance *AKernel, bool ASilentMode, const IDocument &ADocument);

    // --- IOptionsDialog ---
    void SetShowCommonTab(bool AValue) override { FShowCommonTab = AValue; }
    bool Execute(TFinance *AKernel, const IDocument &ADocument) override;
    bool Result() const override { return FModel.Result(); }
    bool IsReloadRequired() const override { return FModel.IsReloadRequired(); }
    void RatesRestore() override { FModel.RatesRestore(); }

    bool ShowCommonTab() const { return FShowCommonTab; }
    bool SilentMode = false;
    TTimeMoneyModel &Model() { return FModel; }

    void LoadLanguages();
    void LoadCommonSettings();
    // False (after one message) while a number field holds no number.
    bool SaveCommonSettings();
    // OK: false when the dialog stays open.
    bool btOKClick();
    void btCancelClick();

    // Controls the tests drive.
    QTabWidget *Tabs() const { return TabControl1; }
    QComboBox *TimeBox() const { return cbTime; }
    QComboBox *MoneyBox() const { return cbMoney; }
    QCheckBox *TimeDoNotUse() const { return chbTimeDoNotUse; }
    QCheckBox *MoneyDoNotUse() const { return chbMoneyDoNotUse; }
    QListWidget *ParametersList() const { return lbParameters; }
    QTableView *SampleGrid() const { return sgDetails; }
    QTableView *RatioGrid() const { return GridSettings; }
    QPushButton *OkButton() const { return btOK; }
    QPushButton *CancelButton() const { return btCancel; }
    QLineEdit *ShareEdit() const { return edShareForOthers; }
    QLineEdit *ClustersEdit() const { return edVClustersNum; }
    QLineEdit *PortEdit() const { return edPort; }
    TCalendarSettingsFrame *Calendar() const { return CalendarSettingsFrame1; }

public Q_SLOTS:
    void reject() override;

protected:
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QWidget *CreateBaseParams();
    QWidget *CreateSelectParams();
    QWidget *CreateRatios();
    QWidget *CreateCommon();
    QWidget *CreateEmail();
    void SetMethods();
    // The widgets show the model's lists and checks.
    void ShowTimeMoney();
    void ShowParameters();
    void ShowRatios();
    void ShowAnalysisTabs(bool AVisible);
    void FilterList(QListWidget *AList, const QString &AText);
    TCommonValues CommonValues() const;
    void ShowMessage(const QString &AText);
    void FormActivate();

    TTimeMoneyModel FModel;
    std::unique_ptr<TFinanceDataPresentation> FFinUi;
    bool FShowCommonTab = false;
    bool FUpdating = false;
    TfrmTxtHint *FTxtHint = nullptr;
    std::unique_ptr<ITutorial> FTutorial;
    TSampleGridModel *FSampleModel = nullptr;
    TRatioGridModel *FRatioModel = nullptr;

    QTabWidget *TabControl1 = nullptr;
    QWidget *tbBaseParams = nullptr;
    QWidget *tbSelectParamsAndGroups = nullptr;
    QWidget *tbSQL = nullptr;
    QWidget *tbCalculatedValues = nullptr;
    QWidget *tbCommon = nullptr;
    QWidget *tbCalendar = nullptr;
    QWidget *tbEmail = nullptr;
    QComboBox *cbTime = nullptr;
    QCheckBox *chbTimeDoNotUse = nullptr;
    QComboBox *cbMoney = nullptr;
    QCheckBox *chbMoneyDoNotUse = nullptr;
    QLineEdit *edtType = nullptr;
    QTableView *sgDetails = nullptr;
    QLineEdit *edtSearchParameters = nullptr;
    QListWidget *lbParameters = nullptr;
    QLineEdit *edtSearchCustomFields = nullptr;
    QListWidget *lbCustomFields = nullptr;
    QPlainTextEdit *mSQL = nullptr;
    QTableView *GridSettings = nullptr;
    QWidget *pnlCommon = nullptr;
    QComboBox *cbLanguage = nullptr;
    QLineEdit *edShareForOthers = nullptr;
    QLineEdit *edVClustersNum = nullptr;
    QLineEdit *edClustersNumRatio = nullptr;
    QCheckBox *cbOpenLastFileAutomatically = nullptr;
    QCheckBox *cbDescriptions = nullptr;
    QCheckBox *cbShowTutorials = nullptr;
    QCheckBox *cbListsB24 = nullptr;
    QCheckBox *cbMaxSpeedCRM = nullptr;
    QCheckBox *cbMInusHourUpdating = nullptr;
    QCheckBox *chkAutoUpdateDashBoard = nullptr;
    QComboBox *cbDelayDashBoard = nullptr;
    QCheckBox *chkDashboardRotation = nullptr;
    QComboBox *cbDashBoardRotation = nullptr;
    QLineEdit *edCache = nullptr;
    QLineEdit *edSpreadSheetID = nullptr;
    QLineEdit *edHost = nullptr;
    QLineEdit *edPort = nullptr;
    QLineEdit *edEMail = nullptr;
    QLineEdit *edPassword = nullptr;
    QCheckBox *cbPassThrough = nullptr;
    TCalendarSettingsFrame *CalendarSettingsFrame1 = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
};

// Installs the dialog as the project's settings step and the frames' options dialog.
void RegisterTimeMoney();
void UnregisterTimeMoney();
