#pragma once

// The "Filters, ratios" dialog: the filters (with their conditions, segments and
// scoring), user ratios, plans and saved views of one project, edited straight in
// its project file. One dialog serves the whole application; the main window fills
// it before every showing and re-applies the project after it closes, whatever
// button closed it. What the grids decide lives in their models; the dialog binds
// the widgets to them.

#include "Forms/zkFilterConditionsModel.h"
#include "Forms/zkFilterListModel.h"
#include "Forms/zkPlansModel.h"
#include "Forms/zkUserRatiosModel.h"
#include "Forms/zkViewsModel.h"
#include "Frames/zkFrameHost.h"

#include <QComboBox>
#include <QDialog>
#include <QListWidget>

#include <memory>

class ITutorial;
class QAbstractButton;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QToolButton;
class TProject;
class TQRDFilter;
class TQRDQrdFile;
class TRatio;

// The filter list: a dropped item reports where it came from and where it went;
// the model decides whether it moves.
class TFilterListBox : public QListWidget
{
    Q_OBJECT

public:
    using QListWidget::QListWidget;

    // The current item dropped at APosition (viewport coordinates): what a drop
    // event does once the drag has reached the list.
    void DropAt(const QPoint &APosition);

Q_SIGNALS:
    void ItemDropped(int AFrom, int ATo);

protected:
    void dropEvent(QDropEvent *AEvent) override;
};

// A drop-down laid over a grid cell; tells when its list closes.
class TCellDropDown : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void hidePopup() override;

Q_SIGNALS:
    void ClosedUp();
};

class TfmFiltersRatiosPlan : public QDialog, public IFiltersRatiosEditor
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 1200;
    static constexpr int FormHeight = 600;

    explicit TfmFiltersRatiosPlan(QWidget *AOwner = nullptr);
    ~TfmFiltersRatiosPlan() override;

    // IFiltersRatiosEditor
    void FillFromQRD(TQRDQrdFile *AQrdFile, TProject *AProject) override;
    void SetParameterIndex(int AIndex) override;
    void ShowViewsPage() override;
    bool Execute(TRatio *ARatio) override;
    void HideDropDowns() override;

    // A kernel ratio whose IF conditions open as soon as the dialog shows.
    void SetColorIFsOpen(TRatio *ARatio) { FColorIFsOpen = ARatio; }
    bool ResultType() const { return FResultType; }
    TQRDFilter *CurrentFilter() const { return FFilter; }
    int ParameterIndex() const { return FParameterIndex; }

    const TFilterListModel &FilterList() const { return FFilterList; }
    const TFilterConditionsModel &Conditions() const { return FConditions; }
    const TUserRatiosModel &UserRatios() const { return FUserRatios; }
    const TPlansModel &PlansModel() const { return FPlans; }
    const TViewsModel &ViewsModel() const { return FViews; }

    // Shows a filter in the conditions grid, with its scoring fields when asked.
    void FillFromFilter(TQRDFilter *AFilter, bool AUpdateScoring);
    // Cells as a click selects them (the grid's own signal calls these).
    void sgFilterParametersSelectCell(int ARow, int ACol);
    void sgRatiosSelectCell(int ARow, int ACol);
    void sgViewsSelectCell(int ARow, int ACol);
    void bOKClick();

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QWidget *CreateFiltersTab();
    QWidget *CreateRatiosTab();
    QWidget *CreatePlansTab();
    QWidget *CreateViewsTab();
    void Connect();
    void FormActivate();

    // Filters
    void FillFilterList();
    void SelectFilterItem(int AIndex);
    void UpdateFilterItems();
    void ApplyHeaderLayout();
    void ShowScoringFields();
    void FillInheritCombo();
    void FillConditionsGrid();
    void WriteConditionRow(int ARow);
    void lbFiltersChange();
    void bAddFilterClick();
    void bCopyFilterClick();
    void bDeleteFilterClick();
    void bRenameClick();
    void bClearClick();
    void MoveFilter(bool AUp);
    void lbFiltersDropped(int AFrom, int ATo);
    void ScoringEdited(TScoringField AField, const QString &AText);
    void ShowDropDown(TCellDropDown *ACombo, QTableWidget *AGrid, int ARow, int ACol, const TCellAction &AAction);
    void cbFiltersComboChange(int AIndex);
    void OpenSegmentPanel(int ARow, int ACol);
    void FillSegmentList();
    void HideSegmentPanel();
    void bSegmentsApplyClick();
    void bEditAsTextClick();

    // Ratios
    void FillRatios();
    void RatioToRow(int ARow);
    void RatiosCommand(int ANewRow, bool ASelectFirst);
    void cbRatiosComboChange(int AIndex);
    void cbColorChange(int AIndex);
    void OpenIF(int ARow);
    void RatiosTabActivated();
    void HideRatioDropDowns();

    // Plans and views
    void FillPlanCombo();
    void FillPlanGrid();
    void FillViews();
    void cbViewsComboChange(int AIndex);

    TProject *FProject = nullptr;
    TQRDQrdFile *FQrdFile = nullptr;
    TQRDFilter *FFilter = nullptr;
    int FParameterIndex = 0;
    TRatio *FColorIFsOpen = nullptr;
    bool FResultType = false;
    bool FPlanUpdating = false;
    bool FcbFiltersComboIsDropping = false;
    bool FIsColorChanged = false;
    bool FIsFilterChanged = false;
    // Set while the code writes a grid, so its change signals store nothing.
    bool FGridFilling = false;
    std::unique_ptr<ITutorial> FTutorial;

    TFilterListModel FFilterList;
    TFilterConditionsModel FConditions;
    TUserRatiosModel FUserRatios;
    TPlansModel FPlans;
    TViewsModel FViews;

    QTabWidget *TabControl1 = nullptr;
    QWidget *tiFilters = nullptr;
    QWidget *tiRatios = nullptr;
    QWidget *TabItem3 = nullptr;
    QWidget *tbReports = nullptr;

    QLineEdit *edFilterSearch = nullptr;
    TFilterListBox *lbFilters = nullptr;
    QWidget *pnlFilterList = nullptr;
    QPushButton *bAddFilter = nullptr;
    QPushButton *bCopyFilter = nullptr;
    QPushButton *bDeleteFilter = nullptr;
    QPushButton *bRename = nullptr;
    QPushButton *bClear = nullptr;
    QToolButton *bFilterMoveUp = nullptr;
    QToolButton *bFilterMoveDown = nullptr;
    QSplitter *Splitter1 = nullptr;
    QWidget *Panel7 = nullptr;
    QLabel *lbFromFilter = nullptr;
    QComboBox *cbInheritsFrom = nullptr;
    QGroupBox *gbScoring = nullptr;
    QLineEdit *edProbability = nullptr;
    QLineEdit *edPriority = nullptr;
    QLineEdit *edSum = nullptr;
    QLineEdit *edSumPriority = nullptr;
    QComboBox *cbAim = nullptr;
    QGroupBox *gbBaseScoring = nullptr;
    QLineEdit *edBaseProbability = nullptr;
    QLineEdit *edBaseSum = nullptr;
    QGroupBox *gbRating = nullptr;
    QLineEdit *edPoints = nullptr;
    QRadioButton *rbAllParameters = nullptr;
    QRadioButton *rbFiltersOnly = nullptr;
    QTableWidget *sgFilterParameters = nullptr;
    TCellDropDown *cbFiltersCombo = nullptr;
    QFrame *pnlSegments = nullptr;
    QLineEdit *edSegmentsSearch = nullptr;
    QListWidget *lbSegments = nullptr;
    QPushButton *bEditAsText = nullptr;
    QPushButton *bSegmentsApply = nullptr;

    QPushButton *bAddRatio = nullptr;
    QPushButton *bAddDown = nullptr;
    QPushButton *bCopyRatio = nullptr;
    QPushButton *bDeleteRatio = nullptr;
    QPushButton *bDeleteAll = nullptr;
    QToolButton *bMoveUp = nullptr;
    QToolButton *bMoveDown = nullptr;
    QTableWidget *sgRatios = nullptr;
    TCellDropDown *cbRatiosCombo = nullptr;
    TCellDropDown *cbColor = nullptr;

    QComboBox *cbPlanParamter = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *bPlanAdd = nullptr;
    QPushButton *bPlanDelete = nullptr;
    QTableWidget *sgPlans = nullptr;

    QPushButton *bAddView = nullptr;
    QPushButton *bDeleteView = nullptr;
    QToolButton *bUp = nullptr;
    QToolButton *bDown = nullptr;
    QLabel *lbCurrentView = nullptr;
    QComboBox *cbCurrentView = nullptr;
    QTableWidget *sgViews = nullptr;
    TCellDropDown *cbViewsCombo = nullptr;

    QPushButton *bCancel = nullptr;
    QPushButton *bHelp = nullptr;
    QPushButton *bOK = nullptr;
};

// Registers the dialog as the editor the main window opens.
void RegisterFiltersRatiosEditor();
void UnregisterFiltersRatiosEditor();
