// The cross table of the analysis frame: one ratio over two parameters, its combos,
// the grid over the kernel's table (zkCrossTable.h decides) and its drill-down.

#include "Frames/Analyze/frmAnalyze.h"

#include "Controls/zkCursorService.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/frmHint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Paints a cell straight from the ops the frame builds for it at paint time and never calls the
// base paint, so those ops must bring everything that should be seen in the cell. Nothing is kept
// between paints: a change in the frame's state shows as soon as the grid repaints.
class TCrossDelegate final : public QStyledItemDelegate
{
public:
    explicit TCrossDelegate(TFrameAnalyze &AFrame) : QStyledItemDelegate(&AFrame), FFrame(AFrame) {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const TPaintOps ops = FFrame.CrossCellSpec(AIndex.row(), AIndex.column(), AOption.rect);
        // CrossCellSpec answers with no ops while painting is blocked, without a finance object or
        // for a cell outside the table; the cell is then left as it is.
        if (ops.empty())
            return;
        TPainterCanvas canvas(*APainter);
        // The view uses one painter for many cells, so this cell's clip has to be undone before
        // the next one is drawn.
        APainter->save();
        APainter->setClipRect(AOption.rect);
        DrawPaintOps(canvas, ops);
        APainter->restore();
    }

private:
    // A plain reference is enough: the frame is also the delegate's QObject parent and deletes it.
    TFrameAnalyze &FFrame;
};

QComboBox *CrossCombo(const char *AName, int AWidth, QWidget *AParent)
{
    auto *combo = new QComboBox(AParent);
    combo->setObjectName(QLatin1String(AName));
    combo->setFixedWidth(AWidth);
    combo->setMaxVisibleItems(24);
    // The popup list is wider than the closed combo (153 or 233 pixels), so that long parameter
    // and ratio names can be read in it.
    combo->view()->setMinimumWidth(400);
    return combo;
}

QLabel *CrossLabel(const char *AText, QWidget *AParent)
{
    auto *label = new QLabel(QLatin1String(AText), AParent);
    label->setStyleSheet(QStringLiteral("color: #C7C7C7;"));
    return label;
}

} // namespace

// Builds the page and connects its signals, but loads no data: the combos stay empty until
// CrossTableInit fills them and calls FillCrossTable.
QWidget *TFrameAnalyze::CreateCrossTab()
{
    // Must exist before the first fill or paint, because FillCrossTable and CrossCellSpec
    // dereference it without a check.
    FCrossArr = std::make_unique<TCrossArr>();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbCrossTable"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel4 = new QWidget(page);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(34);
    auto *top = new QHBoxLayout(Panel4);
    top->setContentsMargins(4, 4, 4, 4);
    top->addWidget(CrossLabel("Rows", Panel4));
    cbRows = CrossCombo("cbRows", 153, Panel4);
    top->addWidget(cbRows);
    top->addWidget(CrossLabel("Columns", Panel4));
    cbColumns = CrossCombo("cbColumns", 153, Panel4);
    top->addWidget(cbColumns);
    top->addWidget(CrossLabel("Ratios", Panel4));
    cbRatios = CrossCombo("cbRatios", 233, Panel4);
    top->addWidget(cbRatios);
    SpeedButton3 = new QToolButton(Panel4);
    SpeedButton3->setObjectName(QStringLiteral("SpeedButton3"));
    SpeedButton3->setText(QStringLiteral("Copy table"));
    top->addWidget(SpeedButton3);
    cbNumbers = new QCheckBox(QStringLiteral("Without formatting (for Excel)"), Panel4);
    cbNumbers->setObjectName(QStringLiteral("cbNumbers"));
    top->addWidget(cbNumbers);
    top->addStretch(1);
    layout->addWidget(Panel4);

    sgCrossTable = new QTableView(page);
    sgCrossTable->setObjectName(QStringLiteral("sgCrossTable"));
    sgCrossTable->setStyleSheet(QStringLiteral("QHeaderView { background: #333333; }"));
    // The model gets FCross once, here. FillCrossTable later assigns a new layout to that same
    // member and only resets the model.
    FCrossModel = new TCrossModel(FCross, this);
    // Setting the model also creates the view's selection model, so this has to come before the
    // currentRowChanged connection below; setting another model later would leave that connection
    // on the old selection model.
    sgCrossTable->setModel(FCrossModel);
    sgCrossTable->setItemDelegate(new TCrossDelegate(*this));
    sgCrossTable->verticalHeader()->hide();
    sgCrossTable->verticalHeader()->setDefaultSectionSize(TCrossLayout::RowHeight);
    sgCrossTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgCrossTable->setShowGrid(false);
    sgCrossTable->setAlternatingRowColors(true);
    sgCrossTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgCrossTable->setSelectionMode(QAbstractItemView::SingleSelection);
    sgCrossTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view emits entered without a pressed button only when mouse tracking is on, and the
    // hiding of the chart hint hangs on that signal.
    sgCrossTable->setMouseTracking(true);
    sgCrossTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = sgCrossTable->horizontalHeader();
    header->setFixedHeight(26);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(sgCrossTable, 1);

    // Ties a combo to a handler without arguments. The signal also comes from changes made in
    // code, which is why the handlers test FIsComboUpdating.
    const auto comboChange = [this](QComboBox *ACombo, void (TFrameAnalyze::*AHandler)()) {
        connect(ACombo, &QComboBox::currentIndexChanged, this, [this, AHandler] { (this->*AHandler)(); });
    };
    comboChange(cbRows, &TFrameAnalyze::cbRowsChange);
    comboChange(cbColumns, &TFrameAnalyze::cbColumnsChange);
    comboChange(cbRatios, &TFrameAnalyze::cbRatiosChange);
    // Uses clicked, which setChecked does not emit: cbNumbersChange flips a flag, so it may run
    // only once for each click of the user.
    connect(cbNumbers, &QCheckBox::clicked, this, [this] { cbNumbersChange(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { CopyActiveGrid(); });
    // Section 0 holds the row titles and does not sort; a click on a value column passes its
    // section number on as the sort column.
    connect(header, &QHeaderView::sectionClicked, this, [this](int ASection) {
        if (ASection >= 1)
            FillCrossTable(ASection);
    });
    connect(sgCrossTable, &QTableView::clicked, this,
            [this](const QModelIndex &AIndex) { sgCrossTableSelectCell(AIndex.row()); });
    // The keys move the current row; a mouse press is told by its click.
    connect(sgCrossTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &ACurrent) {
                // During a mouse press a button is still down, so the row change is ignored here
                // and the clicked signal does the selecting; otherwise one click would select and
                // draw twice.
                if (ACurrent.isValid() && QGuiApplication::mouseButtons() == Qt::NoButton)
                    sgCrossTableSelectCell(ACurrent.row());
            });
    connect(sgCrossTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex &AIndex) { sgCrossTableDblClick(AIndex.column(), AIndex.row()); });
    connect(sgCrossTable, &QTableView::entered, this, [this] { sgCrossTableMouseMove(); });
    sgCrossTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgCrossTable, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmFastPivot")))
                menu->popup(sgCrossTable->viewport()->mapToGlobal(APos));
    });
    return page;
}

// Combo positions, not names; a combo without a current item gives -1.
TCrossChoice TFrameAnalyze::CrossChoice() const
{
    return {cbRows->currentIndex(), cbColumns->currentIndex(), cbRatios->currentIndex()};
}

// Reloads the three combos from the current finance object, restores the earlier choice as far as
// CrossTableChoice allows, and fills the table once at the end.
void TFrameAnalyze::CrossTableInit()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    // Has to be read before the combos are cleared, since clearing resets their current index to
    // -1.
    const TCrossChoice remembered = CrossChoice();
    // Clearing, adding the first item and setting the index all emit currentIndexChanged. With the
    // flag up the handlers return at once, so no table is computed from half-filled combos.
    FIsComboUpdating = true;
    for (QComboBox *combo : {cbRows, cbColumns, cbRatios})
        combo->clear();
    // Rows and columns offer the same parameters in the same order. The name is stored as item
    // data too, and that is what the look-ups read.
    for (const TParameter *p : fin->Parameters()) {
        cbRows->addItem(p->Name(), p->Name());
        cbColumns->addItem(p->Name(), p->Name());
    }
    // Invalid ratios are left out, so a position in cbRatios need not match one in Ratios(). With
    // the second of three ratios invalid, combo index 1 is the third ratio; hence the look-up by
    // name.
    for (const std::unique_ptr<TRatio> &r : fin->Ratios())
        if (r->IsValid())
            cbRatios->addItem(r->Name(), r->Name());
    const TCrossChoice choice = CrossTableChoice(remembered, cbRows->count(), cbRatios->count());
    cbRows->setCurrentIndex(choice.Rows);
    cbColumns->setCurrentIndex(choice.Columns);
    cbRatios->setCurrentIndex(choice.Ratio);
    FIsComboUpdating = false;
    FillCrossTable();
}

// Works in two ways: with a column of 1 or more it sorts the values already held in FCrossArr,
// otherwise it computes them anew from the combos. Both ways then rebuild the layout, reset the
// model and set the widths again.
void TFrameAnalyze::FillCrossTable(int AColumn)
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    const TCursorSaver busy;
    const QString header =
        AColumn >= 1 ? FCrossModel->headerData(AColumn, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    // The sort takes the header text and a value index that does not count the title column: a
    // click on section 3 sorts by index 2. A column with an empty header falls through to a full
    // recalculation.
    if (!header.isEmpty()) {
        FCrossArr->Sort(header, AColumn - 1);
    } else {
        TParameter *rows = fin->FindParameterFromParameters(cbRows->currentData().toString());
        TParameter *columns = fin->FindParameterFromParameters(cbColumns->currentData().toString());
        TRatio *ratio = FindRatio(cbRatios->currentData().toString());
        // The column parameter goes before the row parameter here, the reverse of the order in
        // which they are looked up above.
        fin->GetCrossTable(FCrossArr.get(), columns, rows, ratio, cbNumbers->isChecked());
        // The column lines are kept in a member because a later sort skips this branch but still
        // needs them for the layout. If one of the three choices is not found, there are no lines.
        FCrossColumns = rows && columns && ratio ? CrossColumnLines(*fin, columns) : std::vector<TCrossLine>();
    }
    // Holds back repaints while layout, model, widths and current cell change one after the other,
    // so no step in between is shown.
    sgCrossTable->setUpdatesEnabled(false);
    FCross = BuildCrossLayout(*fin, *FCrossArr, FCrossColumns, FClearValues);
    FCrossModel->Reset();
    sgCrossTable->setColumnWidth(0, int(TCrossLayout::TitleWidth));
    for (int c = 1; c < FCrossModel->columnCount(); ++c)
        sgCrossTable->setColumnWidth(c, int(std::lround(FCross.ValueColumnWidth)));
    sgCrossTable->clearSelection();
    {
        // The grid's first cell is current without a row selected: taking the focus
        // then selects nothing on the user's behalf.
        const QSignalBlocker blocker(sgCrossTable->selectionModel());
        if (FCrossModel->rowCount() > 0)
            sgCrossTable->selectionModel()->setCurrentIndex(FCrossModel->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    sgCrossTable->setUpdatesEnabled(true);
    {
        // FClearValues is shared with the Ratios view, so the box is set from the flag and not the
        // other way round.
        const QSignalBlocker blocker(cbNumbers);
        cbNumbers->setChecked(FClearValues);
    }
}

void TFrameAnalyze::cbRowsChange()
{
    TFinance *fin = Fin();
    if (FIsComboUpdating || !fin)
        return;
    // Choosing a row parameter also activates that parameter's own column in the frame, before the
    // table is filled.
    if (TParameter *rows = fin->FindParameterFromParameters(cbRows->currentData().toString()))
        ActivateColumn(ColumnOf(rows));
    FillCrossTable();
}

void TFrameAnalyze::cbColumnsChange()
{
    if (FIsComboUpdating)
        return;
    FillCrossTable();
}

// Makes the chosen ratio the frame's ratio: its name is stored, shown on the host's button and
// used for a new chart, and then the table is filled.
void TFrameAnalyze::cbRatiosChange()
{
    if (FIsComboUpdating || !Fin())
        return;
    if (TRatio *ratio = FindRatio(cbRatios->currentData().toString())) {
        FRatioName = ratio->Name();
        if (IFrameHost *host = FrameHost())
            if (auto *button = qobject_cast<QToolButton *>(host->Control(QStringLiteral("pbRates"))))
                button->setText(ratio->Name());
        const int col = CurrentCell().x();
        // The current cell's x is used as an index into the parameters. Outside that range the
        // lane is null, and the chart is redrawn only if FirstClusterOf still returns a cluster.
        TParameter *lane =
            col >= 0 && col < int(Fin()->Parameters().size()) ? Fin()->Parameters()[std::size_t(col)] : nullptr;
        if (TCluster *first = FirstClusterOf(lane))
            DrawChart(first);
    }
    FillCrossTable();
}

void TFrameAnalyze::cbNumbersChange()
{
    // The flag is flipped, not read from the box, so both boxes must follow it; this handler sets
    // the other one and FillCrossTable sets cbNumbers.
    FClearValues = !FClearValues;
    {
        // The Ratios view shows plain numbers alike.
        const QSignalBlocker blocker(cbRatiosNumbers);
        cbRatiosNumbers->setChecked(FClearValues);
    }
    FillCrossTable();
}

// Makes the row's cluster the frame's selection and brings chart and info table in line with it.
// Clicks and key moves both end here, with a row that may be out of range.
void TFrameAnalyze::sgCrossTableSelectCell(int ARow)
{
    TFinance *fin = Fin();
    if (!fin || ARow < 0 || ARow >= int(FCross.Rows.size()))
        return;
    const TCrossLine &row = FCross.Rows[std::size_t(ARow)];
    // The row's own cluster, not a look-up of its title (a yes/no column's clusters
    // show the column's name); the total row selects as the Total title does.
    TCluster *c = row.IsTotal
        ? TotalSelectionCluster(*fin, fin->FindParameterFromParameters(cbRows->currentData().toString()))
        : row.Cluster.ResolveCluster(*fin);
    // A row that resolves to no cluster leaves the earlier selection and chart as they were.
    if (!c)
        return;
    FDrawChartStyle = FDiagramClusterType;
    FSelectedCell = TObjectRef::OfCluster(*fin, c);
    SelectCluster(c);
    SetChartStyle(FDrawChartStyle);
    DrawChart(c);
    FillInfoTable();
}

// CrossDrillDown decides between three results: a temporary filter on one or two clusters, the
// whole table without a filter, or nothing at all.
void TFrameAnalyze::sgCrossTableDblClick(int ACol, int ARow)
{
    TFinance *fin = Fin();
    if (!fin || ACol < 0)
        return;
    const TCrossDrill drill = CrossDrillDown(*fin, FCross, ACol, ARow, IsDefaultCrossChoice(CrossChoice()));
    if (drill.A) {
        fin->AddFilterTemp(drill.A, FindRatio(cbRatios->currentData().toString()), drill.B, false);
        StartDrillDown();
        return;
    }
    if (!drill.Unfiltered)
        return;
    // The records of the whole table, without a temporary filter.
    FBackChanged = false;
    // The tab and filter to go back to must be noted before the switch; afterwards the active tab
    // would already be tbData.
    FBackTab = ActiveViewTab();
    FBackFilterIndex = cbFilters->currentIndex();
    SetActiveViewTab(QStringLiteral("tbData"));
    grdData->viewport()->update();
    grdData->setFocus();
    bBack->show();
}

void TFrameAnalyze::sgCrossTableMouseMove()
{
    FChartHint->Hide();
}

// Collects what one cell needs for drawing; the delegate calls it for each cell it paints, so it
// should stay cheap and change nothing.
TPaintOps TFrameAnalyze::CrossCellSpec(int ARow, int ACol, const QRectF &ABounds) const
{
    TFinance *fin = Fin();
    // Column 0 is the title and the values start at 1, so a column equal to the size is still
    // valid: with 5 value columns, 0 to 5 pass and 6 is refused.
    if (IsPaintBlocked() || !fin || ARow < 0 || ARow >= int(FCross.Rows.size()) || ACol < 0 ||
        ACol > int(FCross.Columns.size()))
        return {};
    const bool selected = sgCrossTable->selectionModel()->isRowSelected(ARow, {});
    const QModelIndex current = sgCrossTable->currentIndex();
    const bool focused =
        current.isValid() && current.row() == ARow && current.column() == ACol && sgCrossTable->hasFocus();
    if (ACol == 0)
        return BuildCrossTitleSpec(ABounds, ARow, FCross.Rows[std::size_t(ARow)].Title, selected, focused);
    TRatioCellContext context;
    context.Bounds = ABounds;
    context.Row = ARow;
    context.Column = ACol;
    context.RatiosGrid = false;
    // The layout and FCrossArr are read with the same row and value index, so they must stay in
    // step; FillCrossTable therefore rebuilds the layout after each sort or calculation.
    context.Cell = RatiosCellOf(*FCrossArr, false, ARow, ACol - 1);
    context.Text = FCross.Cells[std::size_t(ARow)].value(ACol - 1);
    // The totals stand first in both directions: row 0 and the first value column, which is grid
    // column 1.
    context.IsTotal = ACol == 1 || ARow == 0;
    context.Ratio = FindRatio(cbRatios->currentData().toString());
    context.Comparing = fin->IsComparePeriods();
    context.Selected = selected;
    context.Focused = focused;
    return BuildRatioCellSpec(context);
}
