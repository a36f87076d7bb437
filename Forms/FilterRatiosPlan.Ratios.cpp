// The "Ratios", "Plans" and "Views" tabs.

#include "Forms/FilterRatiosPlan.h"
#include "Forms/FilterRatiosPlan.Cells.h"

#include "Forms/fmIF.h"
#include "Foundation/Project/QRD.h"
#include "Frames/Analyze/zkRatiosLayout.h"
#include "Frames/zkTutorial.h"

#include <QColor>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>

namespace {

// A colour cell shows its text and, to its right, a swatch of the colour.
class TColorCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        // The base class has already drawn the text; cells outside the colour column end here.
        if (AIndex.column() != TUserRatiosModel::cColor)
            return;
        const QString text = AIndex.data(Qt::DisplayRole).toString();
        // A text that is no colour yields no value, and the cell then shows just its text.
        const std::optional<TAlphaColor> color = ColorOfText(text);
        if (!color)
            return;
        // The room for the swatch depends on the text beside it, and a width of 0 or less draws
        // nothing. The margins turn a swatch 30 wide and 24 high into one of 28 by 20.
        const QRectF swatch = TUserRatiosModel::SwatchRect(QRectF(AOption.rect), text);
        if (swatch.width() > 0)
            APainter->fillRect(swatch.adjusted(0, 2, -2, -2), QColor::fromRgba(*color));
    }
};

} // namespace

// ---- Ratios -------------------------------------------------------------------------------

void TfmFiltersRatiosPlan::FillRatios()
{
    // Done on the first filling; later ones find the delegate in place. A view doesn't own its
    // delegate, so the grid is made its parent.
    if (!sgRatios->itemDelegate() || !dynamic_cast<TColorCellDelegate *>(sgRatios->itemDelegate()))
        sgRatios->setItemDelegate(new TColorCellDelegate(sgRatios));
    const bool filling = FGridFilling;
    FGridFilling = true;
    sgRatios->setRowCount(FUserRatios.RowCount());
    for (int row = 0; row < FUserRatios.RowCount(); ++row)
        RatioToRow(row);
    FGridFilling = filling;
}

// Writes one ratio from the model to the grid, either as part of FillRatios or after a single
// edit. A row outside the grid is ignored, so callers can pass the model's current row unchecked.
// FGridFilling keeps the writes from being taken for edits.
void TfmFiltersRatiosPlan::RatioToRow(int ARow)
{
    if (ARow < 0 || ARow >= sgRatios->rowCount())
        return;
    const bool filling = FGridFilling;
    FGridFilling = true;
    for (int col = 0; col < TUserRatiosModel::ColumnCount; ++col) {
        const QString text = FUserRatios.Cell(ARow, col);
        if (TUserRatiosModel::IsCheckColumn(col))
            FiltersRatiosCells::SetCheck(sgRatios, ARow, col, text);
        else
            FiltersRatiosCells::SetText(sgRatios, ARow, col, text, TUserRatiosModel::IsTypedColumn(col));
    }
    FGridFilling = filling;
}

// Common ending of Add, Add down and Copy, which pass the row they got from the model. A negative
// row means nothing was created, and the grid is left alone.
void TfmFiltersRatiosPlan::RatiosCommand(int ANewRow, bool ASelectFirst)
{
    if (ANewRow < 0)
        return;
    HideRatioDropDowns();
    FillRatios();
    sgRatios->scrollToTop();
    if (ASelectFirst) {
        const QSignalBlocker blocker(sgRatios);
        sgRatios->setCurrentCell(0, 0);
    }
}

void TfmFiltersRatiosPlan::HideRatioDropDowns()
{
    cbRatiosCombo->hide();
    cbColor->hide();
}

void TfmFiltersRatiosPlan::sgRatiosSelectCell(int ARow, int ACol)
{
    HideRatioDropDowns();
    const TCellAction action = FUserRatios.SelectCell(ARow, ACol);
    switch (action.Kind) {
    case TCellAction::TKind::DropDown:
        ShowDropDown(cbRatiosCombo, sgRatios, ARow, ACol, action);
        break;
    case TCellAction::TKind::ColorPicker: {
        // cbColorChange returns at once while this is set, so preparing the combo can't store a
        // colour.
        FIsColorChanged = true;
        // An empty text stands for the null colour at entry 0. A colour the list lacks is appended
        // and stays for later cells: with 10 entries it becomes the eleventh, index 10.
        int index = action.Color.isEmpty() ? 0 : cbColor->findText(action.Color, Qt::MatchFixedString);
        if (index < 0) {
            cbColor->addItem(action.Color);
            index = cbColor->count() - 1;
        }
        cbColor->setCurrentIndex(index);
        FIsColorChanged = false;
        const QRect cell = sgRatios->visualRect(sgRatios->model()->index(ARow, ACol));
        // At least as wide as the model asks and at least 22 high: a column of 130 with MinWidth
        // 160 gives 160, and a row of 24 keeps its 24.
        cbColor->setGeometry(cell.left(), cell.top(), std::max(action.MinWidth, sgRatios->columnWidth(ACol)),
                             std::max(cell.height(), 22));
        cbColor->show();
        cbColor->raise();
        cbColor->showPopup();
        break;
    }
    case TCellAction::TKind::OpenIF:
        OpenIF(ARow);
        break;
    default:
        break;
    }
}

void TfmFiltersRatiosPlan::OpenIF(int ARow)
{
    TQRDRatio *ratio = FUserRatios.Ratio(ARow);
    if (!ratio)
        return;
    // The dialog is a shared instance, so it is filled from this ratio on every opening.
    // Cancelling leaves before GridToCaseIF writes anything back.
    TfrmIF &dialog = TfrmIF::Instance();
    dialog.CaseIFToGrid(*ratio);
    if (!dialog.Execute())
        return;
    dialog.GridToCaseIF(*ratio);
    RatioToRow(ARow);
}

void TfmFiltersRatiosPlan::cbRatiosComboChange(int AIndex)
{
    FUserRatios.Choose(AIndex);
    RatioToRow(FUserRatios.Row());
    HideRatioDropDowns();
}

void TfmFiltersRatiosPlan::cbColorChange(int AIndex)
{
    if (FIsColorChanged)
        return;
    // Entry 0 is the null colour and -1 means no entry; both are stored as an empty text.
    FUserRatios.SetColor(AIndex <= 0 ? QString() : cbColor->itemText(AIndex));
    RatioToRow(FUserRatios.Row());
    HideRatioDropDowns();
}

void TfmFiltersRatiosPlan::RatiosTabActivated()
{
    if (sgRatios->rowCount() > 0) {
        const QSignalBlocker blocker(sgRatios);
        sgRatios->setCurrentCell(0, 0);
        // Called directly because setCurrentCell emits no cellClicked; the model thus learns the
        // cell as if it had been clicked.
        sgRatiosSelectCell(0, 0);
    }
    FTutorial->TryTutorial(TSlide::s5CustomRatioNameChange, TTutorialTarget::GridColumn(sgRatios, 0), QRectF(), 0);
}

// ---- Plans --------------------------------------------------------------------------------

void TfmFiltersRatiosPlan::FillPlanCombo()
{
    // Marks the combo as being filled; the handler for a chosen parameter does nothing during that
    // time.
    FPlanUpdating = true;
    cbPlanParamter->clear();
    cbPlanParamter->addItems(FPlans.ParameterEntries());
    cbPlanParamter->setCurrentIndex(FPlans.ParameterEntryIndex());
    FPlanUpdating = false;
}

void TfmFiltersRatiosPlan::FillPlanGrid()
{
    // Both flags are up while headers and cells are written, and the itemChanged handler of this
    // grid leaves if either is set.
    FPlanUpdating = true;
    const bool filling = FGridFilling;
    FGridFilling = true;
    sgPlans->setColumnCount(FPlans.ColumnCount());
    for (int col = 0; col < FPlans.ColumnCount(); ++col) {
        QTableWidgetItem *header = sgPlans->horizontalHeaderItem(col);
        // A column added by setColumnCount has no header item yet, so one is made; existing ones
        // just get the new name.
        if (!header) {
            header = new QTableWidgetItem;
            sgPlans->setHorizontalHeaderItem(col, header);
        }
        header->setText(FPlans.Header(col));
    }
    sgPlans->setRowCount(FPlans.RowCount());
    for (int row = 0; row < FPlans.RowCount(); ++row)
        for (int col = 0; col < FPlans.ColumnCount(); ++col) {
            FiltersRatiosCells::SetText(sgPlans, row, col, FPlans.Cell(row, col), TPlansModel::IsEditable(row, col));
            QTableWidgetItem *item = sgPlans->item(row, col);
            QFont font = item->font();
            font.setBold(TPlansModel::IsBold(row, col));
            item->setFont(font);
            // Items are reused from one filling to the next, so a cell that was bold before must
            // have its black and white cleared; without the roles the style sheet's colours apply.
            if (TPlansModel::IsBold(row, col)) {
                item->setForeground(QColor(Qt::black));
                item->setBackground(QColor(Qt::white));
            } else {
                item->setData(Qt::ForegroundRole, QVariant());
                item->setData(Qt::BackgroundRole, QVariant());
            }
        }
    FGridFilling = filling;
    FPlanUpdating = false;
}

// ---- Views --------------------------------------------------------------------------------

void TfmFiltersRatiosPlan::FillViews()
{
    // Same guard as in the other grids: the texts written here must not reach FViews.EditDone.
    const bool filling = FGridFilling;
    FGridFilling = true;
    sgViews->setRowCount(FViews.RowCount());
    for (int row = 0; row < FViews.RowCount(); ++row)
        for (int col = 0; col < TViewsModel::ColumnCount; ++col)
            FiltersRatiosCells::SetText(sgViews, row, col, FViews.Cell(row, col), TViewsModel::IsTypedColumn(col));
    FGridFilling = filling;
}

void TfmFiltersRatiosPlan::sgViewsSelectCell(int ARow, int ACol)
{
    cbViewsCombo->hide();
    // SelectCell runs for cells without a drop-down too, so the model knows which cell was clicked
    // last.
    const TCellAction action = FViews.SelectCell(ARow, ACol);
    if (action.Kind == TCellAction::TKind::DropDown)
        ShowDropDown(cbViewsCombo, sgViews, ARow, ACol, action);
}

void TfmFiltersRatiosPlan::cbViewsComboChange(int AIndex)
{
    FViews.Choose(AIndex);
    // The combo goes before the refill, so it doesn't stay over a cell that is being rewritten.
    // The whole grid is written again, not just the chosen row.
    cbViewsCombo->hide();
    FillViews();
}
