// The Data view of the analysis frame: the rows behind the tables in a lazy grid
// (zkDataView.h decides), with header sorts, the cell callout and record pages.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkViewRules.h"

#include "Controls/zkCalloutPanel.h"
#include "Controls/zkCursorService.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/frmHint.h"
#include "Frames/frmHintText.h"
#include "Online/zkDataSourceOnline.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The mouse over the grid's cells goes to the frame, also when it leaves them.
class TDataGridView final : public QTableView
{
public:
    TDataGridView(TFrameAnalyze &AFrame, QWidget *AParent) : QTableView(AParent), FFrame(AFrame) {}

protected:
    void mouseMoveEvent(QMouseEvent *AEvent) override
    {
        // The frame updates the callout first, then the base class goes on with its normal
        // handling of the move.
        FFrame.grdDataMouseMove(AEvent->position().toPoint());
        QTableView::mouseMoveEvent(AEvent);
    }
    bool viewportEvent(QEvent *AEvent) override
    {
        // The leave event is delivered to the viewport, not to the table itself, so it is caught
        // here; the event still goes on to the base class.
        if (AEvent->type() == QEvent::Leave)
            FFrame.grdDataMouseLeave();
        return QTableView::viewportEvent(AEvent);
    }

private:
    TFrameAnalyze &FFrame;
};

const char *const DataGridStyle = R"(
QTableView { alternate-background-color: #363636; selection-background-color: #7C5C3B; }
QHeaderView { background: #333333; }
)";

// Used to measure the callout's text in grdDataMouseMove, so its size should match the font the
// callout really draws with.
QFont CalloutFont()
{
    QFont font;
    font.setPointSizeF(12);
    return font;
}

} // namespace

// Builds the grid, its model and the callout. No rows are loaded here; FillData does that.
QWidget *TFrameAnalyze::CreateDataTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbData"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    grdData = new TDataGridView(*this, page);
    grdData->setObjectName(QStringLiteral("grdData"));
    grdData->setStyleSheet(QLatin1String(DataGridStyle));
    // The frame owns the model. It has no source until DataSourceChanged hands it one.
    FDataModel = new TDataModel(this);
    grdData->setModel(FDataModel);
    grdData->verticalHeader()->hide();
    grdData->verticalHeader()->setDefaultSectionSize(22);
    // A fixed height for all rows means that none has to be measured by its content, which matters
    // with many records.
    grdData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdData->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdData->setSelectionMode(QAbstractItemView::SingleSelection);
    grdData->setAlternatingRowColors(true);
    // Without tracking, mouse moves would arrive only while a button is held, and the callout
    // could not follow the pointer.
    grdData->setMouseTracking(true);
    grdData->setWordWrap(false);
    grdData->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = grdData->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultSectionSize(int(DataView::ColumnWidth));
    // The row numbers' column may be narrower than the style's least width.
    header->setMinimumSectionSize(10);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(grdData);

    connect(header, &QHeaderView::sectionClicked, this, [this](int ASection) { grdDataHeaderClick(ASection); });
    // Sections moved in code emit this signal too. FDataColumnMoving separates them from a drag by
    // the user, the only move that should be stored.
    connect(header, &QHeaderView::sectionMoved, this, [this](int ALogical, int AFrom, int ATo) {
        if (!FDataColumnMoving)
            grdDataColumnMoved(ALogical, AFrom, ATo);
    });
    connect(grdData, &QTableView::doubleClicked, this, [this] { grdDataDblClick(); });
    grdData->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grdData, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmData")))
                menu->popup(grdData->viewport()->mapToGlobal(APos));
    });

    FHintText = new TfrmHintText(this);
    return page;
}

// Drops the callout, whose text belongs to the old rows, and hands the new source to the model.
// FillData calls it when the model still holds another finance object.
void TFrameAnalyze::DataSourceChanged()
{
    FHintText->Hide();
    // No cell has the position (-1, -1), so the next mouse move over a data cell counts as a new
    // one.
    FHintTextPos = {-1, -1};
    FDataModel->SetSource(Fin(), FProject ? FProject->FinUi() : nullptr);
}

// Brings the grid up to date in a fixed order: source, columns, widths, then the stored sort. The
// sort comes last because it needs the final column order to find its column.
void TFrameAnalyze::FillData()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    const TCursorSaver busy;
    if (FDataModel->Fin() != fin)
        DataSourceChanged();
    // The columns follow the table: a reload or another source may bring other ones.
    std::vector<TDataColumn> columns = BuildDataColumns(*fin);
    // Order and visibility are applied again only when the set of columns has changed; otherwise a
    // reset of the model is enough to show the new rows.
    if (columns != FDataModel->Columns()) {
        FDataModel->SetColumns(std::move(columns));
        ApplyDataPlacement();
    } else {
        FDataModel->Reset();
    }
    const TDataColumnPlacement placement = PlaceDataColumns(FDataModel->Columns(), *FProject->QrdFile()->DataColumns());
    // Column 0 is skipped, as its width follows from the row count below. A stored width of 0 or
    // less leaves the present width, and fractions are rounded before comparing: 99.6 becomes 100,
    // and a column already 100 wide is not touched.
    for (int c = 1; c < int(placement.Widths.size()); ++c)
        if (placement.Widths[std::size_t(c)] > 0 &&
            grdData->columnWidth(c) != int(std::lround(placement.Widths[std::size_t(c)])))
            grdData->setColumnWidth(c, int(std::lround(placement.Widths[std::size_t(c)])));
    grdData->setColumnWidth(0, RowNumberColumnWidth(FDataModel->rowCount()));
    // The rows come back in source order: the stored sort shows again.
    const TQRDDataColumns &stored = *FProject->QrdFile()->DataColumns();
    // SortInd is a visual position, so 0, the row numbers' place, means no sort, and the position
    // is turned into a logical column before the click is replayed.
    if (stored.SortInd > 0 && stored.SortInd < FDataModel->columnCount()) {
        // Tells ClickDataHeader that this is a replay of the stored sort and not a new click by
        // the user.
        FIsSortStay = true;
        grdDataHeaderClick(grdData->horizontalHeader()->logicalIndex(stored.SortInd));
        FIsSortStay = false;
    }
}

// Puts the sections into the stored order, hides the hidden ones and gives each data column the
// default width; FillData sets the stored widths afterwards.
void TFrameAnalyze::ApplyDataPlacement()
{
    QHeaderView *header = grdData->horizontalHeader();
    // Keeps the moves below from reaching grdDataColumnMoved, which would store them and mark the
    // project as changed.
    FDataColumnMoving = true;
    const TDataColumnPlacement placement = PlaceDataColumns(FDataModel->Columns(), *FProject->QrdFile()->DataColumns());
    // Goes from left to right, so a move never disturbs the places already set. For the order 0,
    // 2, 1 the section 2 moves from place 2 to 1, which pushes section 1 to place 2, and the last
    // step has nothing to do.
    for (int visual = 0; visual < int(placement.Order.size()); ++visual) {
        const int logical = placement.Order[std::size_t(visual)];
        if (header->visualIndex(logical) != visual)
            header->moveSection(header->visualIndex(logical), visual);
    }
    for (int c = 0; c < FDataModel->columnCount(); ++c) {
        // Columns beyond the end of the Hidden list are shown.
        grdData->setColumnHidden(c, c < int(placement.Hidden.size()) && placement.Hidden[std::size_t(c)]);
        if (c > 0)
            grdData->setColumnWidth(c, int(DataView::ColumnWidth));
    }
    FDataColumnMoving = false;
}

// Sorts the rows by a column given by its logical index. Header clicks and the replay in FillData
// both come through here.
void TFrameAnalyze::grdDataHeaderClick(int AColumn)
{
    TFinance *fin = Fin();
    const TDataColumn *column = FDataModel->ColumnAt(AColumn);
    if (!fin || !column)
        return;
    TQRDDataColumns &stored = *FProject->QrdFile()->DataColumns();
    // The stored settings count in visual positions, hence the conversion. A false answer means
    // there is nothing to sort.
    if (!ClickDataHeader(stored, grdData->horizontalHeader()->visualIndex(AColumn), FIsSortStay))
        return;
    const TCursorSaver busy;
    // The direction is read only after ClickDataHeader has dealt with the click, and the marker
    // and the sort use the same value.
    FDataModel->SetSortMarker(AColumn, stored.IsReverse);
    SortDataRows(*fin, column->Source, stored.IsReverse);
    FDataModel->Reset();
}

void TFrameAnalyze::grdDataColumnMoved(int AColumn, int AFromIndex, int AToIndex)
{
    // The row numbers stay in front.
    if (AColumn == 0 || AToIndex == 0) {
        FDataColumnMoving = true;
        // Swapping the two positions undoes the drag: a column dragged from place 3 to 0 is moved
        // from 0 back to 3. The flag keeps this second move from being handled as a drag of its
        // own.
        grdData->horizontalHeader()->moveSection(AToIndex, AFromIndex);
        FDataColumnMoving = false;
        return;
    }
    const TParameter *parameter = FDataModel->ParameterAt(AColumn);
    StoreDataColumnIndex(*FProject->QrdFile()->DataColumns(), FDataModel->Title(AColumn),
                         parameter ? parameter->Name() : FDataModel->Title(AColumn), AToIndex);
    SetNeedSave(true);
}

// Writes the place, visibility and width of each column back to the project's settings, adding an
// entry for a column that has none yet.
void TFrameAnalyze::SaveDataColumns()
{
    if (!FProject)
        return;
    TQRDDataColumns &stored = *FProject->QrdFile()->DataColumns();
    QHeaderView *header = grdData->horizontalHeader();
    // Walks the places on screen, not the logical columns, because the place is what is stored as
    // the index.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!FDataModel->ColumnAt(column))
            continue;
        TQRDDataColumn *entry = stored.ElementsByName(FDataModel->Title(column));
        if (!entry) {
            const TParameter *parameter = FDataModel->ParameterAt(column);
            entry = stored.Add();
            entry->Name = parameter ? parameter->Name() : QString();
        }
        if (entry->Name.isEmpty())
            continue;
        // A hidden column shows no width (0): the stored one stays.
        const bool hidden = grdData->isColumnHidden(column);
        // When StoredDataColumnWidth gives no value, the width already stored stays too.
        if (const std::optional<float> width = StoredDataColumnWidth(grdData->columnWidth(column)); width && !hidden)
            entry->Width = *width;
        entry->Hide = hidden;
        entry->Index = visual;
    }
}

// ---- The callout ----

void TFrameAnalyze::grdDataMouseMove(const QPoint &APos)
{
    FChartHint->Hide();
    TFinance *fin = Fin();
    const QModelIndex index = grdData->indexAt(APos);
    if (!fin || !index.isValid())
        return;
    const QPoint cell(index.column(), index.row());
    // The pointer is still in the same cell, so the text is not built and measured again for every
    // pixel.
    if (cell == FHintTextPos)
        return;
    if (cell.x() == 0)
        return;
    // A change of column hides the callout before it is placed again; moving up or down within a
    // column leaves it visible and just shifts it.
    if (cell.x() != FHintTextPos.x())
        FHintText->Hide();
    // Noted before the checks below, so a cell without a callout is not tried again until the
    // pointer has left it.
    FHintTextPos = cell;
    const TDataColumn *column = FDataModel->ColumnAt(cell.x());
    const int source = FDataModel->SourceRow(cell.y());
    // Source rows count from 1 and the records from 0: row 1 reads record 0, and with 10 records
    // row 10 is the last one accepted.
    if (!column || column->Source < 0 || source < 1 || std::size_t(source) > fin->Timons().size()) {
        FHintText->Hide();
        return;
    }
    const TScoring &scoring = *fin->Timons()[std::size_t(source - 1)]->Scoring;
    const QString extra = DataScoringText(scoring, RatingType());
    TDataCalloutInput input;
    input.Text = FDataModel->CellText(cell.y(), cell.x()) + extra;
    // The two extra spaces leave some room beside the measured text.
    input.TextWidth = QFontMetricsF(CalloutFont()).horizontalAdvance(input.Text + QStringLiteral("  "));
    input.Scoring = !extra.isEmpty();
    input.ScoringLines = scoring.Rows;
    const QRect rect = grdData->visualRect(index);
    // Cell and grid are both given in the frame's coordinates, so that PlaceDataCallout can
    // compare them; the cell has to be mapped from the viewport first.
    input.Cell = QRect(grdData->viewport()->mapTo(this, rect.topLeft()), rect.size());
    input.Grid = QRect(grdData->mapTo(this, QPoint(0, 0)), grdData->size());
    const TDataCallout callout = PlaceDataCallout(input);
    if (!callout.Visible) {
        FHintText->Hide();
        return;
    }
    FHintText->resize(callout.Bounds.width(), callout.Bounds.height());
    FHintText->SetText(input.Text);
    FHintText->setGeometry(callout.Bounds);
    TCalloutPanel *panel = FHintText->Callout();
    panel->SetCalloutPosition(callout.PointerRight ? TCalloutPosition::Right : TCalloutPosition::Left);
    panel->SetCalloutLength(callout.PointerLength);
    FHintText->Show();
}

void TFrameAnalyze::grdDataMouseLeave()
{
    // Hides the callout and forgets the cell, so that coming back to the same cell shows it again.
    FHintText->Hide();
    FHintTextPos = {-1, -1};
}

// ---- Record pages ----

void TFrameAnalyze::grdDataDblClick()
{
    // The record's own page goes first. Only if none was opened are the links in the row's cells
    // tried, and then the tutorial step.
    if (OpenRecordInBrowser())
        return;
    const QModelIndex current = grdData->currentIndex();
    if (current.isValid())
        TryOpenRowUrl(current.column(), current.row());
    TryTutorialOn(TSlide::s8Back, bBack);
}

bool TFrameAnalyze::OpenRecordInBrowser()
{
    TFinance *fin = Fin();
    // Only online documents have a portal domain to build a page address from; for any other
    // document the cast gives null and the method returns false.
    auto *online = fin ? dynamic_cast<TOnlineDocumentBase *>(fin->Document()) : nullptr;
    const QModelIndex current = grdData->currentIndex();
    if (!online || !current.isValid() || fin->URL().isEmpty())
        return false;
    for (int c = 1; c < FDataModel->columnCount(); ++c) {
        // The record's id is found by the column's title, and the search starts at 1 to pass over
        // the row numbers.
        if (FDataModel->Title(c) != GlobalStrings.IdField)
            continue;
        const QString page =
            RecordPageUrl(online->PortalDomainGet(), fin->URL(), FDataModel->CellText(current.row(), c));
        // An empty page does not end the search; true is returned only once a page has really been
        // opened, since the caller relies on it to skip its other steps.
        if (!page.isEmpty()) {
            OpenURL(page);
            return true;
        }
    }
    return false;
}

void TFrameAnalyze::TryOpenRowUrl(int ACol, int ARow)
{
    // RowUrlColumns sets the order in which the row's columns are tried, and the first one that
    // opens a link ends the search.
    for (const int c : RowUrlColumns(ACol, FDataModel->columnCount()))
        if (TryCellUrl(c, ARow))
            return;
}

bool TFrameAnalyze::TryCellUrl(int ACol, int ARow)
{
    TFinance *fin = Fin();
    if (!fin || FDataModel->SourceRow(ARow) < 0)
        return false;
    const QString value = FDataModel->data(FDataModel->index(ARow, ACol), Qt::DisplayRole).toString();
    const TParameter *parameter = FDataModel->ParameterAt(ACol);
    // A column without a parameter has no place in the data set and passes -1 on to CellUrl.
    const int source = parameter ? parameter->IndexInDataSet() : -1;
    // Only the project's first document is used; without documents CellUrl gets a null pointer.
    TDocument *document = FProject->Documents().empty() ? nullptr : FProject->Documents().front().get();
    const QString link = CellUrl(document, fin->QRD() ? fin->QRD()->URL : QString(), source, value);
    if (link.isEmpty())
        return false;
    OpenURL(link);
    return true;
}
