/*
 * Builds and runs the modal options dialog, whose pages cover the base columns, the column
 * selection, SQL, ratios, common settings, calendar and email. Edits of the analysis pages go to
 * FModel, and the Show methods then rewrite the widgets from it; FUpdating is set meanwhile so
 * that these writes are not taken for edits. Execute loads the settings, fills the pages and
 * enters exec, or in silent mode confirms at once, and calls FModel.Apply only after closing. One
 * shared instance is created on demand and reached through the hooks set by RegisterTimeMoney.
 */
#include "Forms/fTimeMoney.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Forms/zkQtUserInterface.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/frmCalendarSettings.h"
#include "Frames/frmTxtHint.h"
#include "Frames/zkFrameHost.h"
#include "Frames/zkTutorial.h"
#include "Kernel/Kernel.FinanceDataPresentation.h"
#include "Kernel/zkProject.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// The sample of the table on "Base parameters": row 0 carries a check mark per column,
// the other rows the cells as the Data view shows them. Cells are read when painted.
class TSampleGridModel final : public QAbstractTableModel
{
public:
    TSampleGridModel(TTimeMoneyModel &AModel, QObject *AParent) : QAbstractTableModel(AParent), FModel(AModel) {}

    // The presenter is not owned here: the dialog keeps it in FFinUi and must pass the new one
    // whenever that is replaced. With nullptr the model reports no rows or columns, so the view
    // has nothing to ask for.
    void Reset(TFinanceDataPresentation *APresenter)
    {
        beginResetModel();
        FPresenter = APresenter;
        endResetModel();
    }
    void Repaint()
    {
        // An empty model has no valid corner indexes to announce. Otherwise all cells are read
        // again, while the selection and the scroll position stay, which a reset would not keep.
        if (rowCount({}) > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    }

    TFinance *Fin() const { return FModel.Fin(); }
    int rowCount(const QModelIndex &AParent) const override
    {
        // Row 0 of the data holds the column names, and the grid shows its check marks in that
        // place, so model row n is data row n with no shift.
        return AParent.isValid() || !FPresenter || !Fin() ? 0 : int(Fin()->InitialData().size());
    }
    int columnCount(const QModelIndex &AParent) const override
    {
        // The extra column in front shows the row number, so model column c is data column c - 1.
        // Five data columns give six model columns.
        return AParent.isValid() || !FPresenter || !Fin() ? 0 : int(Fin()->InitialData().ColumnCount()) + 1;
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection == 0 || !Fin())
            return {};
        return Fin()->InitialData().Cell(0, ASection - 1);
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (!AIndex.isValid() || !Fin())
            return {};
        const int row = AIndex.row();
        const int col = AIndex.column();
        if (row == 0) {
            if (col == 0)
                return {};
            // The parameter is found by the column's name, not by its position, so the parameter
            // list may be ordered differently from the columns. A name without a parameter leaves
            // the cell blank.
            const int entry = FModel.ParameterIndexOf(Fin()->InitialData().Cell(0, col - 1));
            if (entry < 0)
                return {};
            const bool checked = FModel.Parameters()[std::size_t(entry)].Checked;
            if (ARole == Qt::DisplayRole)
                return checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
            // Opaque green for a checked column, opaque red for an unchecked one.
            if (ARole == Qt::ForegroundRole)
                return QColor::fromRgba(checked ? 0xFF008000 : 0xFFFF0000);
            if (ARole == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            return {};
        }
        if (ARole != Qt::DisplayRole)
            return {};
        if (col == 0)
            return QString::number(row);
        // A data column beyond the initial parameters stays blank, which keeps the index given to
        // the presenter in range. With four parameters, columns 1 to 4 are formatted and column 5
        // is empty.
        if (col - 1 >= int(Fin()->ParametersInitial().size()))
            return {};
        // FPresenter needs no test here: without one rowCount is 0, so a view has no valid index
        // to ask about.
        return FPresenter->TryFormatCellValue(col - 1, row, 0, false);
    }

private:
    TTimeMoneyModel &FModel;
    TFinanceDataPresentation *FPresenter = nullptr;
};

// The ratio grid of "Calculated ratios": group headers, one row per ratio with its four
// views, and "Implement for all". Checks change only through the toggle of the model.
class TRatioGridModel final : public QAbstractTableModel
{
public:
    TRatioGridModel(TTimeMoneyModel &AModel, QObject *AParent) : QAbstractTableModel(AParent), FModel(AModel) {}

    // Nothing is stored between the two calls because the rows are worked out from FModel on
    // request. The reset only makes the view ask for the row count again, so it is the one to use
    // when that count may have changed.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    void Repaint()
    {
        // Enough after a check has changed, since the number of rows is then the same and the
        // current cell must survive.
        if (rowCount({}) > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    }

    int rowCount(const QModelIndex &AParent) const override
    {
        return AParent.isValid() || !FModel.Fin() ? 0 : FModel.RatioRowCount();
    }
    int columnCount(const QModelIndex &AParent) const override
    {
        // One text column plus the check columns. The count does not depend on the kernel, so the
        // header is there even when the grid has no rows.
        return AParent.isValid() ? 0 : TTimeMoneyModel::CheckColumns + 1;
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        // Indexed by section from 0 to CheckColumns, so the array needs CheckColumns + 1 entries;
        // a new check column needs a title here as well.
        static const char *const titles[] = {"Ratios", "Kanban", "Kanban hint", "Info panel", "Ratios"};
        if (AOrientation != Qt::Horizontal || ASection < 0 || ASection > TTimeMoneyModel::CheckColumns)
            return {};
        // The grid is excluded from the translation of the form, so its titles are translated
        // here, each time they are requested.
        if (ARole == Qt::DisplayRole)
            return TzkSysUtils::TranslateText(QLatin1String(titles[ASection]));
        if (ARole == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override
    {
        // The cells are deliberately not user checkable: the view then never flips a check itself,
        // and a change has to go through the click handler or the Space key, both of which ask
        // FModel.
        return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (!AIndex.isValid())
            return {};
        const int row = AIndex.row();
        const int col = AIndex.column();
        const bool header = FModel.IsHeaderRow(row);
        const bool last = FModel.IsImplementForAllRow(row);
        switch (ARole) {
        case Qt::DisplayRole:
            if (col == 0)
                return header ? FModel.HeaderText(row) : FModel.RatioText(row);
            return {};
        case Qt::CheckStateRole:
            // Only check columns of ratio rows return a state. The empty value in the other cells
            // means no check box at all, whereas Unchecked would draw an empty one.
            if (col > 0 && !header)
                return FModel.RatioChecked(col, row) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole:
            // Without ratios no row is coloured, not even the "Implement for all" row.
            if (FModel.Fin() && FModel.Fin()->Ratios().empty())
                return {};
            // The alpha is int(0.4 * 255) = 102, so the blue is translucent. This test comes
            // before the header test and therefore wins if a row is both.
            if (last)
                return QColor(0, 0, 255, int(0.4 * 255));
            if (header && col == 0)
                return QColor::fromRgba(0xFFC0C0C0);
            return {};
        case Qt::FontRole:
            if (header) {
                QFont font;
                font.setBold(true);
                return font;
            }
            return {};
        case Qt::TextAlignmentRole:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
        }
    }

private:
    TTimeMoneyModel &FModel;
};

namespace {

// QPointer turns null by itself when the dialog is deleted elsewhere, for example by its parent
// widget, so Instance then creates a new dialog instead of returning a dangling pointer.
QPointer<TfmTimeMoney> &InstanceRef()
{
    static QPointer<TfmTimeMoney> instance;
    return instance;
}

QString Style()
{
    // The local rules come after the shared style, because of two equally specific rules the later
    // one wins.
    return TdmMain::StyleBook1() + QStringLiteral(R"(
QLabel, QCheckBox, QGroupBox { color: #ffffff; }
QLineEdit, QPlainTextEdit, QComboBox, QListWidget, QTableView { background: #333333; color: #ffffff; }
QTableView { gridline-color: #5a5a5a; }
QTabWidget::pane { background: #3c3c3c; border: 1px solid #5a5a5a; }
QLineEdit:disabled, QComboBox:disabled { color: #8a8a8a; }
)");
}

QLabel *RightLabel(const char *AText, const char *AName, QWidget *AParent)
{
    // The text is read as UTF-8, which the curly quotes in one caption of CreateCommon need. The
    // object name is read as Latin-1 and should stay plain ASCII.
    auto *label = new QLabel(QString::fromUtf8(AText), AParent);
    label->setObjectName(QLatin1String(AName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

template <typename T>
T *Named(T *AWidget, const char *AName)
{
    // Handing back the pointer with its own type lets a widget be created, named and assigned in
    // one expression.
    AWidget->setObjectName(QLatin1String(AName));
    return AWidget;
}

// The virtual key codes the share field lets through, from Qt's keys.
int VirtualKey(int AQtKey)
{
    // Zero means "none of these keys", so callers also use the result as a yes or no. A digit or
    // Enter gives 0, the left arrow gives 37.
    switch (AQtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

} // namespace

TfmTimeMoney::TfmTimeMoney(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("fmTimeMoney"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(true);
    setStyleSheet(Style());

    // Must exist before the pages, since each Create method adds its own page to it. The order of
    // those calls is the order of the tabs.
    TabControl1 = Named(new QTabWidget(this), "TabControl1");
    tbBaseParams = CreateBaseParams();
    tbSelectParamsAndGroups = CreateSelectParams();
    tbSQL = new QWidget(this);
    tbSQL->setObjectName(QStringLiteral("SQL"));
    mSQL = Named(new QPlainTextEdit(tbSQL), "mSQL");
    ExcludeFromTranslation(mSQL);
    (new QVBoxLayout(tbSQL))->addWidget(mSQL);
    TabControl1->addTab(tbSQL, QStringLiteral("SQL"));
    tbCalculatedValues = CreateRatios();
    tbCommon = CreateCommon();
    tbCalendar = Named(new QWidget(this), "tbCalendar");
    CalendarSettingsFrame1 = new TCalendarSettingsFrame(tbCalendar);
    (new QVBoxLayout(tbCalendar))->addWidget(CalendarSettingsFrame1);
    TabControl1->addTab(tbCalendar, QStringLiteral("Calendar"));
    tbEmail = CreateEmail();

    btOK = Named(new QPushButton(QStringLiteral("OK"), this), "btOK");
    btOK->setDefault(true);
    btCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "btCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TabControl1, 1);
    layout->addLayout(buttons);
    ShowAnalysisTabs(true);

    // Connected only now that all pages and btOK exist. Adding the first tab already makes it
    // current, and the handler of that signal uses btOK, so connecting earlier would reach a
    // button not yet created.
    SetMethods();
    TabControl1->setCurrentWidget(tbBaseParams);
    FTxtHint = new TfrmTxtHint(this);
    FTxtHint->RegHint(cbTime, GlobalStrings.SelectDate, TCalloutPosition::Top, 20, 0, 0, 160);
    FTxtHint->RegHint(cbMoney, GlobalStrings.SelectMoney, TCalloutPosition::Top, 20, 0, 0, 160);
    FTxtHint->RegHint(edtType, GlobalStrings.QtyInfo, TCalloutPosition::Top, 20, 0, 0, 160);
    // Runs after the captions are set and the exclusions are registered, so that it meets the
    // finished form. Without a translator the captions stay as written in the code.
    if (TTranslate *translator = Translator())
        translator->Form(this);
    LoadLanguages();
    // May be null, so every use of FTutorial is preceded by a test.
    FTutorial = CreateTutorial(this);
    resize(900, 600);
}

// Defined in this file because the full type of the object held by FFinUi is known here, and
// deleting it needs that type.
TfmTimeMoney::~TfmTimeMoney() = default;

QWidget *TfmTimeMoney::CreateBaseParams()
{
    auto *page = Named(new QWidget(this), "tbBaseParams");
    auto *date = Named(new QGroupBox(QStringLiteral("Date"), page), "gbTime");
    cbTime = Named(new QComboBox(date), "cbTime");
    ExcludeFromTranslation(cbTime);
    chbTimeDoNotUse = Named(new QCheckBox(QStringLiteral("Do not use"), date), "chbTimeDoNotUse");
    auto *dateLayout = new QHBoxLayout(date);
    dateLayout->addWidget(cbTime, 1);
    dateLayout->addWidget(chbTimeDoNotUse);
    auto *sum = Named(new QGroupBox(QStringLiteral("Sum"), page), "gbMoney");
    cbMoney = Named(new QComboBox(sum), "cbMoney");
    ExcludeFromTranslation(cbMoney);
    chbMoneyDoNotUse = Named(new QCheckBox(QStringLiteral("Do not use"), sum), "chbMoneyDoNotUse");
    auto *symbol = Named(new QLabel(QStringLiteral("Sum symbol"), sum), "lblType");
    edtType = Named(new QLineEdit(sum), "edtType");
    edtType->setMaximumWidth(80);
    ExcludeFromTranslation(edtType);
    auto *sumLayout = new QHBoxLayout(sum);
    sumLayout->addWidget(cbMoney, 1);
    sumLayout->addWidget(chbMoneyDoNotUse);
    sumLayout->addWidget(symbol);
    sumLayout->addWidget(edtType);
    sgDetails = Named(new QTableView(page), "sgDetails");
    // Reads FModel directly and starts without a presenter, so the table is empty until Execute
    // passes one.
    FSampleModel = new TSampleGridModel(FModel, this);
    sgDetails->setModel(FSampleModel);
    sgDetails->horizontalHeader()->setDefaultSectionSize(175);
    sgDetails->verticalHeader()->hide();
    // The table is read-only; its check marks change through the click handler in SetMethods.
    sgDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ExcludeFromTranslation(sgDetails);
    auto *layout = new QGridLayout(page);
    layout->addWidget(date, 0, 0);
    layout->addWidget(sum, 0, 1);
    layout->addWidget(sgDetails, 1, 0, 1, 2);
    layout->setRowStretch(1, 1);
    TabControl1->addTab(page, QStringLiteral("Base parameters"));
    return page;
}

QWidget *TfmTimeMoney::CreateSelectParams()
{
    auto *page = Named(new QWidget(this), "tbSelectParamsAndGroups");
    auto *splitter = Named(new QSplitter(page), "Splitter1");
    auto *columns = new QWidget(splitter);
    auto *columnsHeader = Named(new QLabel(QStringLiteral("Columns"), columns), "lblColumns");
    edtSearchParameters = Named(new QLineEdit(columns), "edtSearchParameters");
    edtSearchParameters->setClearButtonEnabled(true);
    ExcludeFromTranslation(edtSearchParameters);
    lbParameters = Named(new QListWidget(columns), "lbParameters");
    ExcludeFromTranslation(lbParameters);
    auto *selectAll = Named(new QPushButton(QStringLiteral("Select All"), columns), "btSelectAll");
    auto *deselectAll = Named(new QPushButton(QStringLiteral("Deselect All"), columns), "btDeselectAll");
    auto *selectButtons = new QHBoxLayout;
    selectButtons->addWidget(selectAll);
    selectButtons->addWidget(deselectAll);
    selectButtons->addStretch(1);
    auto *columnsLayout = new QVBoxLayout(columns);
    columnsLayout->addWidget(columnsHeader);
    columnsLayout->addWidget(edtSearchParameters);
    columnsLayout->addWidget(lbParameters, 1);
    columnsLayout->addLayout(selectButtons);
    auto *fields = new QWidget(splitter);
    auto *fieldsHeader = Named(new QLabel(QStringLiteral("Custom fields"), fields), "lblCustomFields");
    edtSearchCustomFields = Named(new QLineEdit(fields), "edtSearchCustomFields");
    edtSearchCustomFields->setClearButtonEnabled(true);
    ExcludeFromTranslation(edtSearchCustomFields);
    lbCustomFields = Named(new QListWidget(fields), "lbCustomFields");
    ExcludeFromTranslation(lbCustomFields);
    auto *fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->addWidget(fieldsHeader);
    fieldsLayout->addWidget(edtSearchCustomFields);
    fieldsLayout->addWidget(lbCustomFields, 1);
    (new QVBoxLayout(page))->addWidget(splitter);

    // The two buttons are connected here because they are locals and not reachable from
    // SetMethods. The model changes only its own entries, so ShowParameters has to follow to bring
    // the list and the sample into line.
    connect(selectAll, &QPushButton::clicked, this, [this] {
        RunHandler(this, [this] {
            FModel.SelectAll();
            ShowParameters();
        });
    });
    connect(deselectAll, &QPushButton::clicked, this, [this] {
        RunHandler(this, [this] {
            FModel.DeselectAll();
            ShowParameters();
        });
    });
    TabControl1->addTab(page, QStringLiteral("Select columns and grouping"));
    return page;
}

QWidget *TfmTimeMoney::CreateRatios()
{
    auto *page = Named(new QWidget(this), "tbCalculatedValues");
    GridSettings = Named(new QTableView(page), "GridSettings");
    FRatioModel = new TRatioGridModel(FModel, this);
    GridSettings->setModel(FRatioModel);
    GridSettings->verticalHeader()->hide();
    GridSettings->horizontalHeader()->setStretchLastSection(true);
    GridSettings->horizontalHeader()->setDefaultSectionSize(110);
    GridSettings->setSelectionMode(QAbstractItemView::SingleSelection);
    GridSettings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The font is copied, changed and set back, which keeps the family and size the header already
    // has.
    QFont bold = GridSettings->horizontalHeader()->font();
    bold.setBold(true);
    GridSettings->horizontalHeader()->setFont(bold);
    // Lets eventFilter take the Space key before the table handles it.
    GridSettings->installEventFilter(this);
    ExcludeFromTranslation(GridSettings);
    (new QVBoxLayout(page))->addWidget(GridSettings);
    TabControl1->addTab(page, QStringLiteral("Calculated ratios"));
    return page;
}

QWidget *TfmTimeMoney::CreateCommon()
{
    auto *page = Named(new QWidget(this), "tbCommon");
    pnlCommon = Named(new QWidget(page), "pnlCommon");
    auto *grid = new QGridLayout(pnlCommon);
    cbLanguage = Named(new QComboBox(pnlCommon), "cbLanguage");
    cbLanguage->setMaxVisibleItems(10);
    ExcludeFromTranslation(cbLanguage);
    edShareForOthers = Named(new QLineEdit(pnlCommon), "edShareForOthers");
    edVClustersNum = Named(new QLineEdit(pnlCommon), "edVClustersNum");
    edClustersNumRatio = Named(new QLineEdit(pnlCommon), "edClustersNumRatio");
    // The filter sees each key before the field does, so a rejected character never appears in the
    // text.
    for (QLineEdit *edit : {edShareForOthers, edVClustersNum, edClustersNumRatio}) {
        ExcludeFromTranslation(edit);
        edit->installEventFilter(this);
    }
    edVClustersNum->setFixedWidth(40);
    edClustersNumRatio->setFixedWidth(40);
    auto *counts = new QHBoxLayout;
    counts->addWidget(Named(new QLabel(QStringLiteral("Kanban"), pnlCommon), "lblKanban"));
    counts->addWidget(edVClustersNum);
    counts->addWidget(Named(new QLabel(QStringLiteral("Ratios"), pnlCommon), "lblRatios"));
    counts->addWidget(edClustersNumRatio);
    counts->addStretch(1);
    cbOpenLastFileAutomatically =
        Named(new QCheckBox(QStringLiteral("Open last files automatically when application starts"), pnlCommon),
              "cbOpenLastFileAutomatically");
    cbDescriptions =
        Named(new QCheckBox(QStringLiteral("Load descriptions from Bitrix24"), pnlCommon), "cbDescriptions");
    cbShowTutorials = Named(new QCheckBox(QStringLiteral("Show tutorials"), pnlCommon), "cbShowTutorials");
    cbListsB24 = Named(new QCheckBox(QStringLiteral("Always reload Bitrix24 lists"), pnlCommon), "cbListsB24");
    cbMaxSpeedCRM = Named(new QCheckBox(QStringLiteral("Load CRM on max speed "), pnlCommon), "cbMaxSpeedCRM");
    cbMInusHourUpdating =
        Named(new QCheckBox(QStringLiteral("-1 hour for update from Bitrix24"), pnlCommon), "cbMInusHourUpdating");
    chkAutoUpdateDashBoard =
        Named(new QCheckBox(QStringLiteral("Auto update dashboard"), pnlCommon), "chkAutoUpdateDashBoard");
    cbDelayDashBoard = Named(new QComboBox(pnlCommon), "cbDelayDashBoard");
    chkDashboardRotation =
        Named(new QCheckBox(QStringLiteral("Dashboard rotation"), pnlCommon), "chkDashboardRotation");
    cbDashBoardRotation = Named(new QComboBox(pnlCommon), "cbDashBoardRotation");
    ExcludeFromTranslation(cbDelayDashBoard);
    ExcludeFromTranslation(cbDashBoardRotation);
    edCache = Named(new QLineEdit(pnlCommon), "edCache");
    edSpreadSheetID = Named(new QLineEdit(pnlCommon), "edSpreadSheetID");
    ExcludeFromTranslation(edCache);
    ExcludeFromTranslation(edSpreadSheetID);

    int row = 0;
    // Fills the current row and moves to the next, so the order of the calls is the order on
    // screen. The counter is shared by reference with the row placed by hand below; a null right
    // side leaves that cell empty.
    const auto add = [&](QWidget *ALeft, QWidget *ARight) {
        grid->addWidget(ALeft, row, 0);
        if (ARight)
            grid->addWidget(ARight, row, 1);
        grid->setRowMinimumHeight(row, 30);
        ++row;
    };
    add(RightLabel("Language", "lblLanguage", pnlCommon), cbLanguage);
    add(RightLabel("Cell to \"Others\" if share less than", "lblShareForOthers", pnlCommon), edShareForOthers);
    // Placed without the helper because its right side is a layout and not a widget. The counter
    // may only move in the last of the three statements, as all of them need the same row.
    grid->addWidget(
        RightLabel("Do not create \u201cOthers\u201d if the number of cells less than", "lblClustersNum", pnlCommon),
        row, 0);
    grid->addLayout(counts, row, 1);
    grid->setRowMinimumHeight(row++, 30);
    add(cbOpenLastFileAutomatically, cbDescriptions);
    add(cbShowTutorials, cbListsB24);
    add(cbMaxSpeedCRM, cbMInusHourUpdating);
    add(chkAutoUpdateDashBoard, cbDelayDashBoard);
    add(chkDashboardRotation, cbDashBoardRotation);
    add(RightLabel("Path to Cache", "lblCache", pnlCommon), edCache);
    add(RightLabel("Export to Google Sheet, ID", "lblSpreadSheetID", pnlCommon), edSpreadSheetID);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    // The counter is now one past the last row: ten rows, 0 to 9, leave it at 10. That empty row
    // takes the spare height and keeps the others together at the top.
    grid->setRowStretch(row, 1);
    (new QVBoxLayout(page))->addWidget(pnlCommon);

    // The signal comes only when the check really changes, so LoadCommonSettings also sets the
    // enabled state of both boxes itself.
    connect(chkAutoUpdateDashBoard, &QCheckBox::toggled, cbDelayDashBoard, &QWidget::setEnabled);
    connect(chkDashboardRotation, &QCheckBox::toggled, cbDashBoardRotation, &QWidget::setEnabled);
    // The rule answers two things: its return value says whether the reload flag is to be touched
    // at all, and reload is the value to store. Texts written by LoadCommonSettings are skipped
    // through FUpdating.
    connect(edShareForOthers, &QLineEdit::textChanged, this, [this](const QString &AText) {
        bool reload = false;
        if (!FUpdating && TCommonSettingsRules::ShareChangeReloads(AText, reload))
            FModel.SetIsReloadRequired(reload);
    });
    // Runs on Enter or when the field loses focus and puts the text into the form given by
    // ShareExit. If this alters the text, the textChanged handler above runs once more.
    connect(edShareForOthers, &QLineEdit::editingFinished, this,
            [this] { edShareForOthers->setText(TCommonSettingsRules::ShareExit(edShareForOthers->text())); });
    // AStored is captured by reference, so each edit is compared with the value held at that
    // moment and not with the one from construction. The variable passed in must therefore outlive
    // the dialog.
    const auto count = [this](QLineEdit *AEdit, const int &AStored) {
        connect(AEdit, &QLineEdit::textChanged, this, [this, &AStored](const QString &AText) {
            bool reload = false;
            if (!FUpdating && TCommonSettingsRules::CountChangeReloads(AText, AStored, reload))
                FModel.SetIsReloadRequired(reload);
        });
        connect(AEdit, &QLineEdit::editingFinished, this,
                [AEdit, &AStored] { AEdit->setText(TCommonSettingsRules::CountExit(AEdit->text(), AStored)); });
    };
    count(edVClustersNum, ClustersNumber);
    count(edClustersNumRatio, ClustersNumberInTables);
    TabControl1->addTab(page, QStringLiteral("Common"));
    return page;
}

QWidget *TfmTimeMoney::CreateEmail()
{
    auto *page = Named(new QWidget(this), "tbEmail");
    auto *smtp = Named(new QGroupBox(QStringLiteral("SMTP"), page), "gbSMTP");
    edHost = Named(new QLineEdit(smtp), "edHost");
    edPort = Named(new QLineEdit(smtp), "edPort");
    edPort->installEventFilter(this);
    edEMail = Named(new QLineEdit(smtp), "edEMail");
    edPassword = Named(new QLineEdit(smtp), "edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    cbPassThrough = Named(new QCheckBox(QStringLiteral("PassThrough"), smtp), "cbPassThrough");
    auto *grid = new QGridLayout(smtp);
    int row = 0;
    // The loop copies the edit pointers, so all four fields must have been created above. The
    // order of the tuples is the order of the rows.
    for (auto [label, name, edit] :
         {std::tuple{"Host SMTP", "lblHost", edHost}, std::tuple{"Port", "lblPort", edPort},
          std::tuple{"E-Mail", "lblEMail", edEMail}, std::tuple{"Password", "lblPassword", edPassword}}) {
        ExcludeFromTranslation(edit);
        QLabel *l = RightLabel(label, name, smtp);
        l->setMinimumWidth(200);
        grid->addWidget(l, row, 0);
        edit->setFixedWidth(262);
        grid->addWidget(edit, row++, 1);
    }
    grid->addWidget(cbPassThrough, row++, 1);
    // Column 2 is empty and takes the spare width, so labels and fields stay together on the left.
    grid->setColumnStretch(2, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(smtp);
    layout->addStretch(1);
    TabControl1->addTab(page, QStringLiteral("Email"));
    return page;
}

void TfmTimeMoney::SetMethods()
{
    // The handlers for date and sum share one path: skip when FUpdating is set, pass the value to
    // FModel, redraw from it. The test is needed because clearing or filling a box also emits this
    // signal; clear would otherwise arrive as a choice of index -1.
    connect(cbTime, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (FUpdating)
            return;
        RunHandler(this, [this, AIndex] {
            FModel.TimeChanged(AIndex);
            // Redraws both lists, the parameters and the ratios, not just the box that was
            // changed, so whatever else the model adjusted becomes visible.
            ShowTimeMoney();
        });
    });
    connect(cbMoney, &QComboBox::currentIndexChanged, this, [this](int AIndex) {
        if (FUpdating)
            return;
        RunHandler(this, [this, AIndex] {
            FModel.MoneyChanged(AIndex);
            ShowTimeMoney();
        });
    });
    connect(chbTimeDoNotUse, &QCheckBox::toggled, this, [this](bool AChecked) {
        if (FUpdating)
            return;
        RunHandler(this, [this, AChecked] {
            FModel.TimeDoNotUseChanged(AChecked);
            ShowTimeMoney();
        });
    });
    connect(chbMoneyDoNotUse, &QCheckBox::toggled, this, [this](bool AChecked) {
        if (FUpdating)
            return;
        RunHandler(this, [this, AChecked] {
            FModel.MoneyDoNotUseChanged(AChecked);
            ShowTimeMoney();
        });
    });
    // itemChanged also fires when ShowParameters writes the check states; without the test each
    // write would call the model and come back here. The item's row serves as the parameter index
    // because the list is filled in that order and a search only hides items.
    connect(lbParameters, &QListWidget::itemChanged, this, [this](QListWidgetItem *AItem) {
        if (FUpdating)
            return;
        RunHandler(this, [this, AItem] {
            FModel.ParameterCheckChanged(lbParameters->row(AItem), AItem->checkState() == Qt::Checked);
            ShowParameters();
        });
    });
    // Rows match the entries of CustomFields, since Execute adds the items in that order and the
    // search does not remove any.
    connect(lbCustomFields, &QListWidget::itemChanged, this, [this](QListWidgetItem *AItem) {
        if (!FUpdating)
            FModel.CustomFieldCheckChanged(lbCustomFields->row(AItem), AItem->checkState() == Qt::Checked);
    });
    connect(mSQL, &QPlainTextEdit::textChanged, this, [this] {
        if (!FUpdating)
            FModel.SQLChanged(mSQL->toPlainText());
    });
    // textEdited is emitted for typing but not for setText, so this handler needs no FUpdating
    // test when Execute fills the field.
    connect(edtType, &QLineEdit::textEdited, this, [this](const QString &AText) { FModel.CurrencyText() = AText; });
    connect(edtSearchParameters, &QLineEdit::textChanged, this,
            [this](const QString &AText) { FilterList(lbParameters, AText); });
    connect(edtSearchCustomFields, &QLineEdit::textChanged, this,
            [this](const QString &AText) { FilterList(lbCustomFields, AText); });
    // A click on a column's mark in the sample's first row checks or unchecks the column.
    connect(sgDetails, &QTableView::clicked, this, [this](const QModelIndex &AIndex) {
        RunHandler(this, [this, AIndex] {
            // Only the mark row counts, and column 0 holds no mark. A click on column 3 looks up
            // the name in data column 2 and inverts the mark of that parameter; the redraw then
            // updates the list on the other page too.
            if (AIndex.row() == 0 && AIndex.column() > 0 && FModel.Fin()) {
                const int entry = FModel.ParameterIndexOf(FModel.Fin()->InitialData().Cell(0, AIndex.column() - 1));
                if (entry >= 0)
                    FModel.ParameterCheckChanged(entry, !FModel.Parameters()[std::size_t(entry)].Checked);
                ShowParameters();
            }
            FSampleModel->Repaint();
        });
    });
    connect(GridSettings, &QTableView::clicked, this, [this](const QModelIndex &AIndex) {
        RunHandler(this, [this, AIndex] {
            // The cell is made the selected one before it is toggled. Header rows and the text
            // column are passed on as well; nothing is filtered here.
            FModel.SelectCell(AIndex.column(), AIndex.row());
            FModel.ToggleRatioCell(AIndex.column(), AIndex.row());
            FRatioModel->Repaint();
        });
    });
    // Keeps the model's cell in step when the arrow keys move the current one, because
    // SpacePressed takes no cell. It has to be connected after setModel, which gives the view a
    // new selection model.
    connect(GridSettings->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &ACurrent) { FModel.SelectCell(ACurrent.column(), ACurrent.row()); });
    connect(TabControl1, &QTabWidget::currentChanged, this, [this] { btOK->setFocus(); });
    connect(btOK, &QPushButton::clicked, this, [this] {
        RunHandler(this, [this] {
            // A false result, from settings that could not be saved, leaves the dialog open with
            // the entries intact.
            if (btOKClick())
                accept();
        });
    });
    connect(btCancel, &QPushButton::clicked, this, &TfmTimeMoney::reject);
}

// Returning true swallows the key, so the widget never gets it; returning false lets it through.
// Anything but a key press goes straight to the base class.
bool TfmTimeMoney::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() != QEvent::KeyPress)
        return QDialog::eventFilter(AWatched, AEvent);
    auto *key = static_cast<QKeyEvent *>(AEvent);
    // Acts on the cell last reported by SelectCell. The key is swallowed so that the table does
    // not also handle it as a selection key.
    if (AWatched == GridSettings && key->key() == Qt::Key_Space) {
        FModel.SpacePressed();
        FRatioModel->Repaint();
        return true;
    }
    // Navigation and shortcuts pass; typed characters are filtered.
    const bool typed = !key->text().isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    // Both values are needed. The digit 7 is typed and has code 0, the left arrow has no text but
    // code 37, and Ctrl+C is neither, so it passes all the checks below.
    const int virtualKey = VirtualKey(key->key());
    if (AWatched == edShareForOthers && (typed || virtualKey)) {
        // A key without text, such as an arrow, is judged by its code with a null character. The
        // rule gets the field's text as it was before this key.
        const QChar ch = key->text().isEmpty() ? QChar() : key->text().front();
        const TKeyVerdict verdict = TCommonSettingsRules::ShareKey(virtualKey, ch, edShareForOthers->text());
        if (!verdict.Accepted)
            ShowMessage(verdict.Message);
        return !verdict.Accepted;
    }
    // Of the typed characters only 0 to 9 pass. Keys known to VirtualKey skip this test, so
    // Backspace and Delete still work. A rejected character is dropped without a message, unlike
    // in the share and port fields.
    if ((AWatched == edVClustersNum || AWatched == edClustersNumRatio) && typed && !virtualKey) {
        const QChar ch = key->text().front();
        return !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'));
    }
    if (AWatched == edPort && (typed || virtualKey)) {
        // PortKey takes a character only, so Backspace is given as character 8 whatever text the
        // event carries, and keys without text are given as a null character.
        const QChar ch = key->key() == Qt::Key_Backspace ? QChar(8)
            : key->text().isEmpty()                      ? QChar()
                                                         : key->text().front();
        const TKeyVerdict verdict = TCommonSettingsRules::PortKey(ch);
        if (!verdict.Accepted)
            ShowMessage(verdict.Message);
        return !verdict.Accepted;
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TfmTimeMoney::ShowMessage(const QString &AText)
{
    UserInterface().ShowMessage(TMsgDlgType::mtInformation, AText);
}

void TfmTimeMoney::FilterList(QListWidget *AList, const QString &AText)
{
    // Items are hidden and not removed, so row numbers still match the model's entries. The search
    // ignores case and looks anywhere in the text: "da" keeps "Date" and hides "Sum", and an empty
    // search shows everything.
    for (int i = 0; i < AList->count(); ++i)
        AList->item(i)->setHidden(!AText.isEmpty() && !AList->item(i)->text().contains(AText, Qt::CaseInsensitive));
}

void TfmTimeMoney::ShowAnalysisTabs(bool AVisible)
{
    // These pages need the data of a kernel. A hidden tab stays in the widget, so indexOf still
    // finds it when it is to be shown again.
    for (QWidget *tab : {tbBaseParams, tbSelectParamsAndGroups, tbSQL, tbCalculatedValues})
        TabControl1->setTabVisible(TabControl1->indexOf(tab), AVisible);
}

void TfmTimeMoney::ShowTimeMoney()
{
    FUpdating = true;
    const auto show = [](QComboBox *ABox, QCheckBox *ACheck, const TColumnChoice &AList) {
        // Only the counts are compared, so texts that changed while the count stayed the same are
        // not noticed. Execute therefore clears the boxes before a new run: eight old columns and
        // eight new ones would otherwise leave the old names.
        if (ABox->count() != AList.Count()) {
            ABox->clear();
            ABox->addItems(AList.Texts);
        }
        ABox->setCurrentIndex(AList.ItemIndex);
        ACheck->setChecked(AList.DoNotUse);
    };
    show(cbTime, chbTimeDoNotUse, FModel.TimeList());
    show(cbMoney, chbMoneyDoNotUse, FModel.MoneyList());
    edtType->setEnabled(!FModel.MoneyList().DoNotUse);
    // FUpdating is a plain flag and not a counter. ShowParameters sets and clears it itself, so it
    // may only be called once the writes above are finished.
    FUpdating = false;
    ShowParameters();
    ShowRatios();
}

void TfmTimeMoney::ShowParameters()
{
    FUpdating = true;
    const std::vector<TColumnEntry> &entries = FModel.Parameters();
    // As with the boxes, a differing count is what triggers a refill, and Execute forces one by
    // clearing the list. New items start visible, so the current search has to be applied to them
    // again.
    if (lbParameters->count() != int(entries.size())) {
        lbParameters->clear();
        for (const TColumnEntry &entry : entries) {
            auto *item = new QListWidgetItem(entry.Text, lbParameters);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
        FilterList(lbParameters, edtSearchParameters->text());
    }
    // Every mark is written again, because one change in the model may affect several entries.
    for (int i = 0; i < int(entries.size()); ++i)
        lbParameters->item(i)->setCheckState(entries[std::size_t(i)].Checked ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
    FSampleModel->Repaint();
}

void TfmTimeMoney::ShowRatios()
{
    // A full reset, since a change of the date or sum column may alter the number of rows. The
    // first column holds the ratio names and gets more than the default width of 110.
    FRatioModel->Reset();
    GridSettings->setColumnWidth(0, 260);
}

void TfmTimeMoney::LoadLanguages()
{
    cbLanguage->clear();
    // Without settings the box stays empty; LoadCommonSettings then leaves it alone and
    // CommonValues returns an empty language.
    if (Settings)
        Settings->GetLanguages([this](const QString &ALanguage) { cbLanguage->addItem(ALanguage); });
}

void TfmTimeMoney::LoadCommonSettings()
{
    // Keeps the share and count handlers from taking the loaded texts for edits and changing the
    // reload flag.
    FUpdating = true;
    const TCommonValues v = TCommonSettingsRules::Load();
    // A stored language that is not in the list gives -1, which leaves the box without a
    // selection.
    if (cbLanguage->count() > 0)
        cbLanguage->setCurrentIndex(cbLanguage->findText(v.Language));
    edShareForOthers->setText(v.Share);
    edCache->setText(v.CachePath);
    edVClustersNum->setText(v.ClustersNumber);
    edClustersNumRatio->setText(v.ClustersNumberInTables);
    cbOpenLastFileAutomatically->setChecked(v.OpenLastAutomatic);
    cbDescriptions->setChecked(v.LoadDescriptions);
    cbShowTutorials->setChecked(v.ShowTutorials);
    cbListsB24->setChecked(v.ListsB24Reload);
    cbMaxSpeedCRM->setChecked(v.MaxSpeedCRM);
    cbMInusHourUpdating->setChecked(v.MinusHourUpdateB24);
    chkAutoUpdateDashBoard->setChecked(v.IsAutoUpdateDashboard);
    chkDashboardRotation->setChecked(v.IsDashboardRotation);
    // Both boxes are emptied first because this runs on every Execute and would otherwise add the
    // texts again. The stored indexes are set further down, as an index can be selected only once
    // the items exist.
    for (QComboBox *box : {cbDelayDashBoard, cbDashBoardRotation}) {
        box->clear();
        box->addItems(TCommonSettingsRules::DelayTexts());
    }
    cbDelayDashBoard->setEnabled(v.IsAutoUpdateDashboard);
    cbDelayDashBoard->setCurrentIndex(v.DelayDashboarType);
    cbDashBoardRotation->setEnabled(v.IsDashboardRotation);
    cbDashBoardRotation->setCurrentIndex(v.DashBoardRotationPeriod);
    edSpreadSheetID->setText(v.SpreadSheetID);
    edHost->setText(v.Host);
    edEMail->setText(v.EMail);
    edPassword->setText(v.Password);
    edPort->setText(v.Port);
    cbPassThrough->setChecked(v.PassThrough);
    FUpdating = false;
}

// The counterpart of LoadCommonSettings: a new setting must be added to both, or it is saved with
// its default value. Texts are returned as entered, and a box without a selection gives index -1.
TCommonValues TfmTimeMoney::CommonValues() const
{
    TCommonValues v;
    v.Language = cbLanguage->currentIndex() >= 0 ? cbLanguage->currentText() : QString();
    v.Share = edShareForOthers->text();
    v.ClustersNumber = edVClustersNum->text();
    v.ClustersNumberInTables = edClustersNumRatio->text();
    v.OpenLastAutomatic = cbOpenLastFileAutomatically->isChecked();
    v.LoadDescriptions = cbDescriptions->isChecked();
    v.ShowTutorials = cbShowTutorials->isChecked();
    v.ListsB24Reload = cbListsB24->isChecked();
    v.MaxSpeedCRM = cbMaxSpeedCRM->isChecked();
    v.MinusHourUpdateB24 = cbMInusHourUpdating->isChecked();
    v.IsAutoUpdateDashboard = chkAutoUpdateDashBoard->isChecked();
    v.DelayDashboarType = cbDelayDashBoard->currentIndex();
    v.IsDashboardRotation = chkDashboardRotation->isChecked();
    v.DashBoardRotationPeriod = cbDashBoardRotation->currentIndex();
    v.CachePath = edCache->text();
    v.SpreadSheetID = edSpreadSheetID->text();
    v.Host = edHost->text();
    v.Port = edPort->text();
    v.EMail = edEMail->text();
    v.Password = edPassword->text();
    v.PassThrough = cbPassThrough->isChecked();
    return v;
}

bool TfmTimeMoney::SaveCommonSettings()
{
    return TCommonSettingsRules::Save(CommonValues());
}

// The result says whether analysis settings were applied, not whether OK was pressed: without data
// it is false even though the common settings may have been saved.
bool TfmTimeMoney::Execute(TFinance *AKernel, const IDocument &)
{
    // Comes first, because HasData, Fill and both grid models reach the kernel through FModel.
    FModel.SetFin(AKernel);
    // The assignment destroys the previous presenter, to which the sample model still points. The
    // reset on the next line drops that pointer before any event can make the table paint.
    FFinUi = std::make_unique<TFinanceDataPresentation>(AKernel);
    FSampleModel->Reset(nullptr);
    LoadCommonSettings();
    // Every call shows the stored calendar: an edit that was cancelled is gone.
    CalendarSettingsFrame1->btLoadClick();
    // Used by both branches below. The pause lasts until the dialog has closed. Silent mode never
    // enters exec but takes the same route as the OK button, and both flags are cleared afterwards
    // so that they apply to one run only.
    const auto run = [this] {
        const TProgressPause pause;
        if (SilentMode) {
            if (btOKClick())
                accept();
        } else {
            exec();
        }
        SilentMode = false;
        FShowCommonTab = false;
    };
    // With no data only the common, calendar and email pages remain. OK still saves them, but
    // btOKClick also confirms the model, so the result is put back to false before returning.
    if (!FModel.HasData()) {
        ShowAnalysisTabs(false);
        TabControl1->setCurrentWidget(tbCommon);
        run();
        FModel.SetResult(false);
        return false;
    }
    ShowAnalysisTabs(true);
    TabControl1->setCurrentWidget(FShowCommonTab ? tbCommon : tbBaseParams);
    // Must come before the widgets below are filled, since they read the lists, the SQL and the
    // currency text from FModel.
    FModel.Fill();
    FSampleModel->Reset(FFinUi.get());
    // Ten pixels for each digit of the row count plus 5: 1500 rows have four digits and give a
    // width of 45.
    sgDetails->setColumnWidth(0, 10 * int(QString::number(FModel.Fin()->InitialData().size()).size()) + 5);
    sgDetails->scrollToTop();
    // Covers the SQL text, the check states and the clearing of the lists, whose signals would
    // otherwise reach the model as edits by the user.
    FUpdating = true;
    edtType->setText(FModel.CurrencyText());
    mSQL->setPlainText(FModel.SQL());
    lbCustomFields->clear();
    for (const TCustomFieldEntry &entry : FModel.CustomFields()) {
        auto *item = new QListWidgetItem(entry.Text, lbCustomFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // Emptied so that the count comparison in ShowTimeMoney and ShowParameters fails and the texts
    // of the new kernel are loaded.
    cbTime->clear();
    cbMoney->clear();
    lbParameters->clear();
    FUpdating = false;
    ShowTimeMoney();
    run();
    // The model is applied only after the dialog has closed and only with a positive result; a
    // cancelled run ends here.
    if (!FModel.Result())
        return false;
    return FModel.Apply();
}

bool TfmTimeMoney::btOKClick()
{
    // Clearing the search makes all parameters visible again through its textChanged handler, so
    // the next run does not start with a filtered list.
    edtSearchParameters->clear();
    // Saved before anything is confirmed: if this fails, the model, the tutorial and the calendar
    // are untouched and the user can correct the entry.
    if (!SaveCommonSettings())
        return false;
    FModel.Ok();
    if (FTutorial)
        FTutorial->SetVisibleTutorial(false);
    CalendarSettingsFrame1->btSaveClick();
    return true;
}

void TfmTimeMoney::btCancelClick()
{
    if (FTutorial)
        FTutorial->SetVisibleTutorial(false);
    FModel.Cancel();
}

// The Cancel button, Escape and the window's close button all end up here, so the model is told of
// the cancel whichever way is used.
void TfmTimeMoney::reject()
{
    btCancelClick();
    QDialog::reject();
}

// Runs each time the dialog is shown, thus after Execute has filled the model. A silent run never
// shows the dialog and skips it.
void TfmTimeMoney::FormActivate()
{
    FModel.Activate();
    btOK->setFocus();
    if (FTutorial)
        FTutorial->TryTutorial(TSlide::sCommonDateAndSum, btOK);
}

void TfmTimeMoney::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    FormActivate();
}

void TfmTimeMoney::closeEvent(QCloseEvent *AEvent)
{
    // Drops a pending request for the common page, so the next run with data opens on the base
    // parameters.
    FShowCommonTab = false;
    QDialog::closeEvent(AEvent);
}

TfmTimeMoney *TfmTimeMoney::Instance()
{
    QPointer<TfmTimeMoney> &instance = InstanceRef();
    // The main frame becomes the parent only if it is a widget; otherwise the cast gives null and
    // the dialog has no parent. A parent also deletes the dialog with itself, after which the next
    // call creates a new one.
    if (!instance)
        instance = new TfmTimeMoney(dynamic_cast<QWidget *>(FrameHost()));
    return instance;
}

void TfmTimeMoney::FreeInstance()
{
    QPointer<TfmTimeMoney> &instance = InstanceRef();
    // Does nothing when no dialog was ever created, because deleting a null pointer is allowed.
    delete instance.data();
    instance = nullptr;
}

bool TfmTimeMoney::ExecuteCommon(TFinance *AKernel, bool ASilentMode, const IDocument &ADocument)
{
    TfmTimeMoney *dialog = Instance();
    // Must be set before Execute, which reads it when it decides between exec and confirming at
    // once. It is written on every call, so a value from an earlier call cannot carry over.
    dialog->SilentMode = ASilentMode;
    const bool result = dialog->Execute(AKernel, ADocument);
    dialog->FShowCommonTab = false;
    return result;
}

void RegisterTimeMoney()
{
    // Execute does not use its document argument, so an empty one is passed. Only the hooks are
    // set here; the dialog itself is built at the first use of either.
    TProject::SetSettingsDialog(
        [](TFinance *AFin, bool AIsSilentMode) { return TfmTimeMoney::ExecuteCommon(AFin, AIsSilentMode, nullptr); });
    SetOptionsDialogAccess([]() -> IOptionsDialog * { return TfmTimeMoney::Instance(); });
}

void UnregisterTimeMoney()
{
    // The hooks go first and the dialog last: a call arriving through a hook after the deletion
    // would create the dialog again.
    TProject::SetSettingsDialog(nullptr);
    SetOptionsDialogAccess(nullptr);
    TfmTimeMoney::FreeInstance();
}
