/*
 * Shows a workbook sheet in a grid and lets the user correct which rows and columns are header and
 * data before the region is loaded. SetDocument has to come before Execute, which fills the tabs
 * and the grid, runs the modal loop and returns the outcome left by the "Continue" handler. The
 * bounds object is the shared state: spin box edits change it, ShowBounds writes it back to the
 * boxes, and the cell delegate paints from it by reference. Two flags tell values set by the code
 * from values typed by the user. Switching tabs makes the document search the new sheet and then
 * refills the grid.
 */
#include "Forms/fExcel.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkCalloutPanel.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Documents/zkDocExcel.h"
#include "Forms/zkQtUserInterface.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/frmHintText.h"
#include "Frames/frmTxtHint.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

// The active sheet of the document's workbook, read cell by cell as the grid paints:
// column 0 holds the row numbers, column c the sheet's column c.
class TExcelSheetModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The workbook is borrowed, not owned, so the model has to be reset before that workbook goes
    // away. The begin and end calls make the view drop its old indexes. A null workbook leaves the
    // grid without rows.
    void Reset(const TWorkbook *AWorkbook, int AColumns)
    {
        beginResetModel();
        FWorkbook = AWorkbook;
        FColumns = AColumns;
        endResetModel();
    }

    int rowCount(const QModelIndex &AParent) const override
    {
        // A table has no child rows, so a valid parent gives 0.
        return AParent.isValid() || !FWorkbook ? 0 : FWorkbook->RowCount();
    }
    int columnCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : FColumns + 1; }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection == 0)
            return {};
        return QString::number(ASection);
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (!AIndex.isValid() || ARole != Qt::DisplayRole || !FWorkbook)
            return {};
        // Model rows count from 0 and sheet rows from 1, so model row 0 is sheet row 1. Columns
        // need no shift, because the row numbers take up model column 0.
        if (AIndex.column() == 0)
            return QString::number(AIndex.row() + 1);
        return CellText(AIndex.row() + 1, AIndex.column());
    }

    // The sheet cell as text: dates as dates, the rest as the workbook gives them.
    QString CellText(int ARow, int AColumn) const
    {
        if (!FWorkbook)
            return {};
        int format = 0;
        const TCellValue &value = FWorkbook->CellValue(ARow, AColumn, &format);
        // A date is stored as a plain number, and the cell's format alone tells it from other
        // numbers.
        if (value.IsNumber() && FWorkbook->FormatHasDateTime(format)) {
            try {
                const TDateTime date = FWorkbook->SerialToDateTime(value.Number);
                const TFormatSettings &fs = FormatSettings();
                QString text = FormatDateTime(fs.ShortDateFormat, date, fs);
                // The time is added when there is one: a serial of 45292 shows just the date,
                // 45292.5 the date and noon.
                if (TimeOf(date) != 0)
                    text += QLatin1Char(' ') + FormatDateTime(fs.LongTimeFormat, date, fs);
                return text;
            } catch (const std::exception &) {
                // No date after all: shown as the number it is.
            }
        }
        return value.ToString();
    }

private:
    const TWorkbook *FWorkbook = nullptr;
    int FColumns = 0;
};

namespace {

// Paints the header rows blue and the data rows green over the cells.
class TBoundsDelegate final : public QStyledItemDelegate
{
public:
    TBoundsDelegate(const TExcelBounds &ABounds, QObject *AParent) : QStyledItemDelegate(AParent), FBounds(ABounds) {}

    // The cell is painted first and the colour laid over it with alpha 51 of 255, so the text
    // stays readable. A cell that is both header and data gets both layers, blue and then green.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        const TExcelBounds::TFill fill = FBounds.FillOf(AIndex.row() + 1, AIndex.column());
        const QColor blue(0, 0, 255, int(0.2 * 255));
        const QColor green(0, 128, 0, int(0.2 * 255));
        if (fill == TExcelBounds::TFill::Header || fill == TExcelBounds::TFill::Both)
            APainter->fillRect(AOption.rect, blue);
        if (fill == TExcelBounds::TFill::Data || fill == TExcelBounds::TFill::Both)
            APainter->fillRect(AOption.rect, green);
    }

private:
    // A reference to the dialog's bounds, not a copy: a changed bound shows at the next repaint,
    // with nothing to pass on. The bounds must therefore live as long as the delegate paints.
    const TExcelBounds &FBounds;
};

// The extra rules come after the shared style book, so they win over earlier rules of equal
// weight.
QString Style()
{
    return TdmMain::StyleBook1() + QStringLiteral(R"(
QLabel, QCheckBox, QGroupBox { color: #ffffff; }
QTableView { background: #ffffff; color: #202020; gridline-color: #c8c8c8; }
QSpinBox { background: #333333; color: #ffffff; }
)");
}

} // namespace

TfmExcel::TfmExcel(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("fmExcel"));
    setWindowTitle(QStringLiteral("Check header and data"));
    setModal(true);
    setStyleSheet(Style());

    // The grid has to be created before the spin boxes: their event filter is this dialog, and it
    // asks grData for its viewport on every event it sees.
    grData = new QTableView(this);
    grData->setObjectName(QStringLiteral("grData"));
    FModel = new TExcelSheetModel(this);
    grData->setModel(FModel);
    grData->setItemDelegate(new TBoundsDelegate(FBounds, this));
    grData->horizontalHeader()->setDefaultSectionSize(175);
    // Column 0 of the model shows the row numbers instead. The hidden header still sets the row
    // height of 22.
    grData->verticalHeader()->hide();
    grData->verticalHeader()->setDefaultSectionSize(22);
    grData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tracking delivers mouse moves with no button pressed. They arrive at the viewport and not at
    // the view, so that is where the filter goes.
    grData->setMouseTracking(true);
    grData->viewport()->installEventFilter(this);
    ExcludeFromTranslation(grData);

    sbHeaderTop = SpinBox("sbHeaderTop", this);
    sbHeaderBottom = SpinBox("sbHeaderBottom", this);
    sbDataTop = SpinBox("sbDataTop", this);
    sbDataBottom = SpinBox("sbDataBottom", this);
    sbWidthLeft = SpinBox("sbWidthLeft", this);
    sbWidthRight = SpinBox("sbWidthRight", this);
    cbHeadersDoNotUse = new QCheckBox(QStringLiteral("Do not use"), this);
    cbHeadersDoNotUse->setObjectName(QStringLiteral("cbHeadersDoNotUse"));
    gbHeader = Group("Header rows", "gbHeader", sbHeaderTop, sbHeaderBottom, "Top", "Bottom", cbHeadersDoNotUse);
    gbHeader->setToolTip(QStringLiteral("If the header consists of rows with merged cells, select all rows. The "
                                        "application will use them all to create combined headers."));
    gbData = Group("Data rows", "gbData", sbDataTop, sbDataBottom, "Top", "Bottom", nullptr);
    gbData->setToolTip(QStringLiteral(
        "If the bottom row of data is changed, the Data Settings dialog will be shown each time, even when opening "
        "from "
        "an .qrd project.  If the bottom row of data is unchanged, when opening from a project it will be calculated "
        "automatically and the dialog will not be shown."));
    gbWidth = Group("Width", "gbWidth", sbWidthLeft, sbWidthRight, "Left", "Right", nullptr);

    tbcSheets = new QTabBar(this);
    tbcSheets->setObjectName(QStringLiteral("tbcSheets"));
    tbcSheets->setShape(QTabBar::RoundedSouth);
    tbcSheets->setExpanding(false);
    ExcludeFromTranslation(tbcSheets);
    btOK = new QPushButton(QStringLiteral("Continue"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));

    auto *groups = new QHBoxLayout;
    groups->addWidget(gbHeader);
    groups->addWidget(gbData);
    groups->addWidget(gbWidth);
    groups->addStretch(1);
    groups->addWidget(btCancel, 0, Qt::AlignBottom);
    groups->addWidget(btOK, 0, Qt::AlignBottom);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grData, 1);
    layout->addWidget(tbcSheets);
    layout->addLayout(groups);

    // Connected after the boxes have their starting values, so building the dialog does not run
    // BoundChanged.
    for (QSpinBox *box : {sbHeaderTop, sbHeaderBottom, sbDataTop, sbDataBottom, sbWidthLeft, sbWidthRight})
        connect(box, &QSpinBox::valueChanged, this,
                [this, box](int AValue) { RunHandler(this, [this, box, AValue] { BoundChanged(box, AValue); }); });
    // The check box bypasses BoundChanged, as it moves no row or column. When ShowBounds sets it,
    // the same value is simply stored again.
    connect(cbHeadersDoNotUse, &QCheckBox::toggled, this, [this](bool AChecked) {
        FBounds.HeadersDoNotUse = AChecked;
        grData->viewport()->update();
    });
    connect(tbcSheets, &QTabBar::currentChanged, this,
            [this](int AIndex) { RunHandler(this, [this, AIndex] { tbcSheetsChange(AIndex); }); });
    // The dialog closes when btOKClick returns true. After a cancelled load, or an error thrown on
    // the way, accept is not reached and the user can try again.
    connect(btOK, &QPushButton::clicked, this, [this] {
        RunHandler(this, [this] {
            if (btOKClick())
                accept();
        });
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (TTranslate *translator = Translator())
        translator->Form(this);
    FTxtHint = new TfrmTxtHint(this);
    // An empty text: each group shows its own hint.
    FTxtHint->RegHint(gbData, QString(), TCalloutPosition::Top, 20, 0, -10, 320);
    FTxtHint->RegHint(gbHeader, QString(), TCalloutPosition::Top, 0, -20, -10, 320);
    btOK->setFocus();
    FHintText = new TfrmHintText(this);
    resize(1020, 545);
}

TfmExcel::~TfmExcel() = default;

// The box gets its range before its value, and its focus events go to eventFilter, which scrolls
// the grid to the row in question.
QSpinBox *TfmExcel::SpinBox(const char *AName, QWidget *AParent)
{
    auto *box = new QSpinBox(AParent);
    box->setObjectName(QLatin1String(AName));
    box->setRange(TExcelBounds::Minimum, TExcelBounds::Maximum);
    box->setValue(1);
    box->setMinimumWidth(90);
    box->installEventFilter(this);
    ExcludeFromTranslation(box);
    return box;
}

// Adding the boxes to the group's grid makes the group their parent in place of the dialog. The
// label names are built from AName, so "gbWidth" also yields "gbWidthTop" and "gbWidthBottom",
// although those labels read "Left" and "Right". AExtra may be null; otherwise it spans both
// columns of a third row.
QGroupBox *TfmExcel::Group(const char *ACaption, const char *AName, QSpinBox *ATop, QSpinBox *ABottom,
                           const char *ATopText, const char *ABottomText, QCheckBox *AExtra)
{
    auto *group = new QGroupBox(QLatin1String(ACaption), this);
    group->setObjectName(QLatin1String(AName));
    auto *grid = new QGridLayout(group);
    auto *top = new QLabel(QLatin1String(ATopText), group);
    top->setObjectName(QLatin1String(AName) + QStringLiteral("Top"));
    auto *bottom = new QLabel(QLatin1String(ABottomText), group);
    bottom->setObjectName(QLatin1String(AName) + QStringLiteral("Bottom"));
    grid->addWidget(top, 0, 0);
    grid->addWidget(ATop, 0, 1);
    grid->addWidget(bottom, 1, 0);
    grid->addWidget(ABottom, 1, 1);
    if (AExtra)
        grid->addWidget(AExtra, 2, 0, 1, 2);
    return group;
}

// FExcel is a typed view of the same document that FDocument holds. It is null for a document of
// another class, which is why the methods below test it before use.
void TfmExcel::SetDocument(const IDocument &ADocument)
{
    FDocument = ADocument;
    FExcel = dynamic_cast<TDocExcel *>(ADocument.get());
}

bool TfmExcel::ExecuteAndLoadEntity(const TzkEntityBundle &)
{
    throw Exception(QStringLiteral("%1 %2 - not implemented").arg(QStringLiteral("TfmExcel"), QString()));
}

QString TfmExcel::SheetName() const
{
    return tbcSheets->currentIndex() >= 0 ? tbcSheets->tabText(tbcSheets->currentIndex()) : QString();
}

// Returns whether the region was loaded, not how the dialog was closed: FResult starts as false
// and stays so on Cancel. Without an open workbook the dialog is not shown.
bool TfmExcel::Execute(bool)
{
    FResult = false;
    // Lets go of the workbook from an earlier run before anything else can return.
    FModel->Reset(nullptr, 0);
    if (!FExcel || !FExcel->XLApp())
        return false;
    TWorkbook &workbook = *FExcel->XLApp();
    {
        // Adding tabs and setting the current one would emit currentChanged and start a new search
        // for header and data. With signals blocked, the first fill below keeps the bounds the
        // document already has.
        const QSignalBlocker blocker(tbcSheets);
        while (tbcSheets->count() > 0)
            tbcSheets->removeTab(0);
        // Tabs are added in sheet order, since tbcSheetsChange uses the tab's index as the sheet's
        // index.
        for (int i = 0; i < workbook.SheetCount(); ++i)
            tbcSheets->addTab(workbook.Sheet(i).Name());
        tbcSheets->setCurrentIndex(workbook.ActiveSheet());
    }
    FillGrid();
    // The open's progress keeps out of the way while the user checks the sheet.
    const TProgressPause pause;
    exec();
    FHintText->Hide();
    return FResult;
}

// setValue emits valueChanged at once. Without the flag, the first box written would feed back
// into FBounds while the other boxes still show old values.
void TfmExcel::ShowBounds()
{
    FShowing = true;
    sbHeaderBottom->setValue(FBounds.HeaderBottom);
    sbHeaderTop->setValue(FBounds.HeaderTop);
    sbDataBottom->setValue(FBounds.DataBottom);
    sbDataTop->setValue(FBounds.DataTop);
    sbWidthRight->setValue(FBounds.WidthRight);
    sbWidthLeft->setValue(FBounds.WidthLeft);
    cbHeadersDoNotUse->setChecked(FBounds.HeadersDoNotUse);
    FShowing = false;
}

void TfmExcel::FillGrid()
{
    FIsFillGrid = true;
    // The guard clears the flag on the early return and on an exception too, so row edits cannot
    // stay blocked.
    const auto done = qScopeGuard([this] { FIsFillGrid = false; });
    if (!FExcel || !FExcel->XLApp())
        return;
    const TWorkbook &workbook = *FExcel->XLApp();
    // The grid is empty while the bounds are replaced, and the workbook is attached once they fit
    // the new sheet.
    FModel->Reset(nullptr, 0);
    FBounds.SetFromHeaderData(FExcel->HeaderData());
    ShowBounds();
    FModel->Reset(&workbook, workbook.ColCount());
    // The first column is sized for the longest row number: 1200 rows have 4 digits and give 45
    // pixels. An empty sheet counts as one digit and gives 15.
    const int digits = int(QString::number(std::max(1, workbook.RowCount())).size());
    grData->setColumnWidth(0, 10 * digits + 5);
    grData->scrollToTop();
}

// Passes the typed value to the matching setter and then shows all bounds again, so the boxes
// reflect what FBounds made of it. Row bounds are ignored while the grid is being filled and
// scroll the grid to the typed row; width bounds do neither. The final repaint is needed because
// the model knows nothing of the bounds.
void TfmExcel::BoundChanged(QSpinBox *ABox, int AValue)
{
    if (FShowing)
        return;
    const bool rowRule = ABox != sbWidthLeft && ABox != sbWidthRight;
    if (rowRule && FIsFillGrid)
        return;
    if (ABox == sbHeaderTop)
        FBounds.SetHeaderTop(AValue);
    else if (ABox == sbHeaderBottom)
        FBounds.SetHeaderBottom(AValue);
    else if (ABox == sbDataTop)
        FBounds.SetDataTop(AValue);
    else if (ABox == sbDataBottom)
        FBounds.SetDataBottom(AValue);
    else if (ABox == sbWidthLeft)
        FBounds.SetWidthLeft(AValue);
    else
        FBounds.SetWidthRight(AValue);
    ShowBounds();
    if (rowRule)
        BringIntoView(AValue, ABox == sbDataBottom);
    grData->viewport()->update();
}

// ARow counts from 1 as in the spin boxes, while first and last are model rows counted from 0. A
// negative answer from ExcelScrollTopRow means the grid stays where it is.
void TfmExcel::BringIntoView(int ARow, bool ADataBottomWay)
{
    const int rows = FModel->rowCount({});
    if (rows == 0)
        return;
    const int first = grData->rowAt(0);
    int last = grData->rowAt(grData->viewport()->height() - 1);
    // rowAt gives -1 below the last row, which happens when the sheet is shorter than the
    // viewport; the last row then stands in.
    if (last < 0)
        last = rows - 1;
    const int top = ExcelScrollTopRow(ARow, first, last, ADataBottomWay);
    if (top < 0)
        return;
    // A bound may lie beyond the sheet, so the target is capped at the last row.
    grData->scrollTo(FModel->index(std::min(top, rows - 1), 0), QAbstractItemView::PositionAtTop);
}

// The order matters: the sheet is made active, then searched, and FillGrid then reads the header
// data that the search has left in the document. The tab bar reports index -1 when no tab is
// current, and that is skipped.
void TfmExcel::tbcSheetsChange(int AIndex)
{
    if (!FExcel || !FExcel->XLApp() || AIndex < 0)
        return;
    const TCursorSaver cursor;
    FExcel->XLApp()->SetActiveSheet(AIndex);
    FExcel->SetSheetName(tbcSheets->tabText(AIndex));
    FExcel->DoSearchHeaderAndData();
    FillGrid();
}

// The return value says whether to close the dialog and FResult whether data was loaded, so the
// dialog can close with FResult false. Errors other than a cancelled load pass through to the
// caller.
bool TfmExcel::btOKClick()
{
    if (!FExcel)
        return true;
    const TCursorSaver cursor;
    // The bounds have to reach the document before the load that works from them.
    FExcel->SetHeaderData(FBounds.ToHeaderData());
    try {
        FResult = FExcel->FillAndLoadExcelData();
    } catch (const ELoadCancelled &) {
        // The document is as it was; the user may change the region or leave.
        FResult = false;
        return false;
    }
    return true;
}

bool TfmExcel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == grData->viewport()) {
        if (AEvent->type() == QEvent::MouseMove)
            grDataMouseMove(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        else if (AEvent->type() == QEvent::Leave)
            FHintText->Hide();
    } else if (AEvent->type() == QEvent::FocusIn) {
        // Entering a row box scrolls the grid to its row. The width boxes carry the same filter
        // but have no row to show.
        if (AWatched == sbHeaderTop && !FIsFillGrid)
            BringIntoView(sbHeaderTop->value(), false);
        else if (AWatched == sbHeaderBottom || AWatched == sbDataTop)
            BringIntoView(static_cast<QSpinBox *>(AWatched)->value(), false);
        else if (AWatched == sbDataBottom)
            BringIntoView(sbDataBottom->value(), true);
    }
    // No event is consumed here, so the grid and the boxes behave as usual.
    return QDialog::eventFilter(AWatched, AEvent);
}

// Shows the full text of a cell beside it when ExcelCalloutPlace finds that a callout is due. The
// row number column and the sheet's first row get none.
void TfmExcel::grDataMouseMove(const QPoint &APos)
{
    const QModelIndex index = grData->indexAt(APos);
    if (!index.isValid() || index.column() <= 0 || index.row() <= 0)
        return;
    // Moving to another column hides the old callout before the new place is worked out; within a
    // column it simply moves along.
    if (index.column() != FHintPos.x())
        FHintText->Hide();
    const QString text = FModel->CellText(index.row() + 1, index.column());
    QFont font = grData->font();
    font.setPointSizeF(12);
    font.setBold(false);
    font.setItalic(false);
    // Two extra spaces leave some room around the text. The font used for measuring is 12 point,
    // neither bold nor italic, whatever the grid uses.
    const double width = QFontMetricsF(font).horizontalAdvance(text + QStringLiteral("  "));
    const QRect cell = grData->visualRect(index);
    const TExcelCalloutPlace place = ExcelCalloutPlace(cell.left(), cell.width(), grData->viewport()->width(), width);
    if (!place.Show) {
        FHintText->Hide();
        return;
    }
    FHintPos = QPoint(index.column(), index.row());
    FHintText->resize(int(place.Width), FHintText->height());
    FHintText->SetText(text);
    FHintText->Callout()->SetCalloutPosition(place.PointsRight ? TCalloutPosition::Right : TCalloutPosition::Left);
    // The place is in viewport coordinates, but the callout is a child of the dialog, so it is
    // mapped across. Half its height is taken off to centre it on the cell.
    const QPoint corner =
        grData->viewport()->mapTo(this, QPoint(int(place.Left), cell.center().y() - FHintText->height() / 2));
    FHintText->move(corner);
    FHintText->Show();
}

// Stores a maker, not a dialog: each call of it builds a new one without a parent, owned by the
// returned pointer. It has to run before a dialog for this document class is asked for.
void RegisterExcelDialog()
{
    TDataManager::RegisterDialog(TDocExcel::StaticClass(), [] { return std::make_unique<TfmExcel>(); });
}
