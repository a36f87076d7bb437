// The "Filters" tab: the filter list, the header with the scoring fields, the
// conditions grid and the segment panel.

#include "Forms/FilterRatiosPlan.h"
#include "Forms/FilterRatiosPlan.Cells.h"

#include "Forms/fmEditAsText.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkTypes.h"
#include "Frames/zkTutorial.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

// One layout value drives the height, the three groups and the inherit caption, so they always
// belong to the same state of the list. It reads FFilterList, so the list has to be loaded before
// this is called.
void TfmFiltersRatiosPlan::ApplyHeaderLayout()
{
    const TFilterHeaderLayout layout = FFilterList.Layout();
    Panel7->setFixedHeight(layout.PanelHeight);
    gbScoring->setVisible(layout.ScoringVisible);
    gbBaseScoring->setVisible(layout.BaseScoringVisible);
    gbRating->setVisible(layout.RatingVisible);
    lbFromFilter->setText(layout.InheritLabel);
}

void TfmFiltersRatiosPlan::FillFilterList()
{
    // The flag makes lbFiltersChange ignore the row changes caused by clear() and setCurrentRow().
    // The old value is put back at the end, not false, so a caller that already holds the flag
    // keeps it.
    const bool changing = FIsFilterChanged;
    FIsFilterChanged = true;
    const QString search = edFilterSearch->text();
    lbFilters->clear();
    for (int i = 0; i < FFilterList.Count(); ++i) {
        auto *item = new QListWidgetItem(FFilterList.ItemText(i));
        // The index into FFilterList travels with the item. Selecting, deleting and dropping read
        // it from here, so they don't depend on the widget's row.
        item->setData(Qt::UserRole, i);
        lbFilters->addItem(item);
        // setHidden works only on an item that is already in a list, so it comes after addItem.
        // Hidden items keep their row, and an empty search hides nothing.
        item->setHidden(!search.isEmpty() && !item->text().contains(search, Qt::CaseInsensitive));
    }
    const int current = FFilterList.IndexOf(FFilter);
    if (current >= 0)
        lbFilters->setCurrentRow(current);
    UpdateFilterItems();
    FIsFilterChanged = changing;
}

// Rewrites text and colour in place. The colour depends on which item is current, so this has to
// run again after every change of selection, even when no filter has changed.
void TfmFiltersRatiosPlan::UpdateFilterItems()
{
    for (int i = 0; i < lbFilters->count(); ++i) {
        QListWidgetItem *item = lbFilters->item(i);
        const int index = item->data(Qt::UserRole).toInt();
        item->setText(FFilterList.ItemText(index));
        const TAlphaColor color = FFilterList.ItemColor(index, item == lbFilters->currentItem());
        // A colour of 0 means no colour of its own: the role is cleared so that the style sheet's
        // colour shows again after an earlier one.
        if (color)
            item->setForeground(QColor::fromRgba(color));
        else
            item->setData(Qt::ForegroundRole, QVariant());
    }
}

// Moves the highlight without loading the filter. Callers have already run FillFromFilter, and the
// flag keeps lbFiltersChange from doing it a second time.
void TfmFiltersRatiosPlan::SelectFilterItem(int AIndex)
{
    const bool changing = FIsFilterChanged;
    FIsFilterChanged = true;
    lbFilters->setCurrentRow(AIndex);
    UpdateFilterItems();
    FIsFilterChanged = changing;
}

void TfmFiltersRatiosPlan::lbFiltersChange()
{
    if (FIsFilterChanged)
        return;
    QListWidgetItem *item = lbFilters->currentItem();
    if (!item)
        return;
    FillFromFilter(FFilterList.Filter(item->data(Qt::UserRole).toInt()), true);
    UpdateFilterItems();
    FTutorial->TryTutorial(TSlide::s5CustomRatioRatioTab, TTutorialTarget::TabItem(TabControl1, 1), QRectF(), 0);
}

// Makes AFilter the one shown. FFilter has to be set before the combo and the scoring fields are
// filled, since both read it, and FConditions has to hold the filter before the grid copies its
// rows. With AUpdateScoring false the texts in the scoring fields stay as typed.
void TfmFiltersRatiosPlan::FillFromFilter(TQRDFilter *AFilter, bool AUpdateScoring)
{
    FConditions.SetAllParameters(rbAllParameters->isChecked());
    FConditions.Show(AFilter);
    FFilter = AFilter;
    FillInheritCombo();
    FillConditionsGrid();
    // Selects the same row number as before the refill; it also closes the drop-down and the
    // segment panel, whose cell may now hold something else.
    SetParameterIndex(FParameterIndex);
    if (AUpdateScoring && FFilterList.RatingType() != TRatingType::None)
        ShowScoringFields();
}

void TfmFiltersRatiosPlan::FillInheritCombo()
{
    cbInheritsFrom->clear();
    if (!FFilter)
        return;
    cbInheritsFrom->addItems(FFilterList.InheritEntries(FFilter));
    cbInheritsFrom->setCurrentIndex(FFilterList.InheritIndex(FFilter));
}

// setText emits no textEdited and setCurrentIndex no activated, so filling the fields stores
// nothing back. The base scoring fields are not touched here: FillFromQRD fills them.
void TfmFiltersRatiosPlan::ShowScoringFields()
{
    const TScoringTexts texts = FFilterList.ScoringTexts(FFilter);
    edProbability->setText(texts.Probability);
    edPriority->setText(texts.Priority);
    edSum->setText(texts.Sum);
    edSumPriority->setText(texts.SumPriority);
    // The ordinal of the aim is used as the combo index, so the entries added in CreateFiltersTab
    // must stay in the order of TAim.
    cbAim->setCurrentIndex(Ord(texts.Aim));
    edPoints->setText(texts.Points);
}

void TfmFiltersRatiosPlan::ScoringEdited(TScoringField AField, const QString &AText)
{
    // A text that does not convert stays shown and stores nothing.
    if (FFilterList.EditField(FFilter, AField, AText))
        UpdateFilterItems();
}

void TfmFiltersRatiosPlan::FillConditionsGrid()
{
    const bool filling = FGridFilling;
    FGridFilling = true;
    // The row count comes first because WriteConditionRow ignores rows the grid doesn't have.
    sgFilterParameters->setRowCount(FConditions.RowCount());
    for (int row = 0; row < FConditions.RowCount(); ++row)
        WriteConditionRow(row);
    FGridFilling = filling;
}

void TfmFiltersRatiosPlan::WriteConditionRow(int ARow)
{
    if (ARow < 0 || ARow >= sgFilterParameters->rowCount())
        return;
    // Without the flag each write would come back through itemChanged as a user's edit and call
    // this method again.
    const bool filling = FGridFilling;
    FGridFilling = true;
    for (int col = 0; col < TFilterConditionsModel::ColumnCount; ++col) {
        const QString text = FConditions.Cell(ARow, col);
        if (TFilterConditionsModel::IsCheckColumn(col))
            FiltersRatiosCells::SetCheck(sgFilterParameters, ARow, col, text);
        else
            FiltersRatiosCells::SetText(sgFilterParameters, ARow, col, text,
                                        col == TFilterConditionsModel::cValue && FConditions.IsValueTyped(ARow));
    }
    FGridFilling = filling;
}

void TfmFiltersRatiosPlan::bAddFilterClick()
{
    const int index = FFilterList.Add();
    if (index < 0)
        return;
    // FFilter is set to the new filter first, because FillFilterList highlights whatever FFilter
    // points to.
    FillFromFilter(FFilterList.Filter(index), true);
    FillFilterList();
    SelectFilterItem(index);
}

void TfmFiltersRatiosPlan::bCopyFilterClick()
{
    const int index = FFilterList.Copy(FFilterList.IndexOf(FFilter));
    if (index < 0)
        return;
    FillFromFilter(FFilterList.Filter(index), true);
    FillFilterList();
    SelectFilterItem(index);
}

void TfmFiltersRatiosPlan::bDeleteFilterClick()
{
    QListWidgetItem *item = lbFilters->currentItem();
    if (!item)
        return;
    // Delete reports through select which filter to show next; if it stays -1, the choice made by
    // FillFromQRD stands.
    int select = -1;
    if (!FFilterList.Delete(item->data(Qt::UserRole).toInt(), select))
        return;
    // The filter shown may be the one that went.
    FFilter = nullptr;
    // Reloads all four tabs from the project file, not just the list, and picks the initial
    // filter; the lines below then replace that pick.
    FillFromQRD(FQrdFile, FProject);
    if (select >= 0) {
        FillFromFilter(FFilterList.Filter(select), true);
        SelectFilterItem(select);
    }
}

void TfmFiltersRatiosPlan::bRenameClick()
{
    if (FFilterList.Rename(FFilterList.IndexOf(FFilter))) {
        UpdateFilterItems();
        FillInheritCombo();
    }
}

void TfmFiltersRatiosPlan::bClearClick()
{
    if (!FFilter)
        return;
    FFilter->Parameters()->Clear();
    FillFromFilter(FFilter, true);
}

void TfmFiltersRatiosPlan::MoveFilter(bool AUp)
{
    // The filter is remembered by pointer, so after the move FillFilterList finds it at its new
    // index and the highlight follows it.
    const int index = FFilterList.IndexOf(FFilter);
    if (!(AUp ? FFilterList.MoveUp(index) : FFilterList.MoveDown(index)))
        return;
    FillFilterList();
    FillInheritCombo();
}

void TfmFiltersRatiosPlan::lbFiltersDropped(int AFrom, int ATo)
{
    if (!FFilterList.Drag(AFrom, ATo))
        return;
    // The view is still inside its drop: its items are written once it has finished.
    QTimer::singleShot(0, this, [this] {
        FillFilterList();
        FillInheritCombo();
    });
}

void TfmFiltersRatiosPlan::sgFilterParametersSelectCell(int ARow, int ACol)
{
    cbFiltersCombo->hide();
    // The row stays selected when the grid is filled again.
    if (ARow >= 0)
        FParameterIndex = ARow;
    // The model is told whether the panel is open, and its answer decides between opening, closing
    // and a drop-down.
    const TCellAction action = FConditions.SelectCell(ARow, ACol, pnlSegments->isVisible());
    switch (action.Kind) {
    case TCellAction::TKind::OpenSegments:
        OpenSegmentPanel(ARow, ACol);
        break;
    case TCellAction::TKind::CloseSegments:
        HideSegmentPanel();
        break;
    case TCellAction::TKind::DropDown:
        ShowDropDown(cbFiltersCombo, sgFilterParameters, ARow, ACol, action);
        break;
    default:
        break;
    }
}

void TfmFiltersRatiosPlan::cbFiltersComboChange(int AIndex)
{
    FConditions.Choose(AIndex);
    WriteConditionRow(FConditions.ParameterIndex());
    cbFiltersCombo->hide();
}

void TfmFiltersRatiosPlan::OpenSegmentPanel(int ARow, int ACol)
{
    FillSegmentList();
    if (lbSegments->count() == 0) {
        HideSegmentPanel();
        return;
    }
    // The panel is a child of the page, not of the grid, so the cell's corners are mapped to
    // tiFilters first. Example: with the panel 330 high, a cell from 500 to 523 and the grid
    // ending at 700, 177 are left, so it goes above at 500 - 330 = 170; if the header ends at 200,
    // it starts at 202 instead.
    QWidget *viewport = sgFilterParameters->viewport();
    const QRect cell = sgFilterParameters->visualRect(sgFilterParameters->model()->index(ARow, ACol));
    const QPoint below = viewport->mapTo(tiFilters, cell.bottomLeft());
    const QPoint above = viewport->mapTo(tiFilters, cell.topLeft());
    const int gridBottom = viewport->mapTo(tiFilters, QPoint(0, viewport->height())).y();
    int top = below.y();
    // Too little room below the cell: above it, but never over the header panel.
    if (gridBottom - below.y() < pnlSegments->height())
        top =
            std::max(above.y() - pnlSegments->height(), Panel7->mapTo(tiFilters, QPoint(0, Panel7->height())).y() + 2);
    pnlSegments->move(below.x(), top);
    pnlSegments->show();
    pnlSegments->raise();
}

void TfmFiltersRatiosPlan::FillSegmentList()
{
    const TCursorSaver wait;
    lbSegments->clear();
    for (const TSegmentItem &segment : FConditions.SegmentItems()) {
        auto *item = new QListWidgetItem(segment.Name, lbSegments);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(segment.Checked ? Qt::Checked : Qt::Unchecked);
    }
    // Searching only hides rows; hidden ones stay in the list with their ticks. An empty search
    // matches every name.
    const QString search = edSegmentsSearch->text();
    for (int i = 0; i < lbSegments->count(); ++i)
        lbSegments->item(i)->setHidden(!lbSegments->item(i)->text().contains(search, Qt::CaseInsensitive));
}

void TfmFiltersRatiosPlan::HideSegmentPanel()
{
    if (pnlSegments)
        pnlSegments->hide();
}

void TfmFiltersRatiosPlan::bSegmentsApplyClick()
{
    // Every item counts, also those the search hides.
    edSegmentsSearch->clear();
    QStringList ticked;
    for (int i = 0; i < lbSegments->count(); ++i)
        if (lbSegments->item(i)->checkState() == Qt::Checked)
            ticked << lbSegments->item(i)->text();
    FConditions.ApplySegments(ticked);
    HideSegmentPanel();
    // Shows what the model made of the ticks, since the rows shown can change with the conditions.
    FillFromFilter(FFilter, true);
}

void TfmFiltersRatiosPlan::bEditAsTextClick()
{
    if (!FConditions.Parameter())
        return;
    TfrmEditAsText &dialog = TfrmEditAsText::Instance();
    dialog.SetLines(FConditions.SegmentNames());
    if (!dialog.Execute())
        return;
    FConditions.SegmentsFromLines(dialog.Lines());
    // The list is built again from the model, so its ticks match the edited lines. The panel stays
    // open.
    FillSegmentList();
    WriteConditionRow(FConditions.ParameterIndex());
}
