// The Ratios view of the analysis frame: the fixed column and the values grid over
// one model, the table's rules (zkRatiosLayout.h) and the chooser in the popup.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/frmTableMenu.h"

#include "Controls/zkCursorService.h"
#include "Controls/zkPopup.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// Column 0 is the fixed column, columns 1.. the value columns of the layout.
class TRatiosModel final : public QAbstractTableModel
{
public:
    // Keeps a reference to the frame's layout, which must outlive the model and be refilled in
    // place. After a refill the model has to be told through Reset() or TextsChanged().
    TRatiosModel(const TRatiosLayout &ALayout, QObject *AParent) : QAbstractTableModel(AParent), FLayout(ALayout) {}

    // For a layout whose rows or columns may differ in number; the views drop their selection and
    // read everything again.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // For new texts in a table of the same shape. Added or removed rows would go unnoticed by the
    // views here. An empty table has no first and last index to report, hence the check.
    void TextsChanged()
    {
        if (rowCount({}) > 0 && columnCount({}) > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount({}) - 1);
    }
    int rowCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : int(FLayout.Rows.size()); }
    int columnCount(const QModelIndex &AParent) const override
    {
        // The extra column is the fixed one: a layout with 5 value columns gives 6, numbered 0 to
        // 5.
        return AParent.isValid() ? 0 : int(FLayout.Columns.size()) + 1;
    }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole || AIndex.row() >= int(FLayout.Rows.size()))
            return {};
        if (AIndex.column() == 0)
            return FLayout.Rows[std::size_t(AIndex.row())].Title;
        // The cells leave out the fixed column, so model column 3 reads cell 2. value() gives an
        // empty text when the row holds fewer cells.
        return FLayout.Cells[std::size_t(AIndex.row())].value(AIndex.column() - 1);
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        // The tooltip repeats the header's text, so a name cut off by a narrow column can still be
        // read.
        if (AOrientation != Qt::Horizontal || (ARole != Qt::DisplayRole && ARole != Qt::ToolTipRole))
            return {};
        if (ASection == 0)
            return FLayout.FixedHeader;
        return ASection - 1 < int(FLayout.Columns.size()) ? FLayout.Columns[std::size_t(ASection - 1)].Title
                                                          : QVariant();
    }

private:
    const TRatiosLayout &FLayout;
};

namespace {

// Paints the cells of either grid from a list of operations the frame builds; AFixed decides which
// of the two specs is asked for.
class TRatiosDelegate final : public QStyledItemDelegate
{
public:
    TRatiosDelegate(TFrameAnalyze &AFrame, bool AFixed) : QStyledItemDelegate(&AFrame), FFrame(AFrame), FFixed(AFixed)
    {}

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const TPaintOps ops = FFixed ? FFrame.RatioFixedSpec(AIndex.row(), AOption.rect)
                                     : FFrame.RatioCellSpec(AIndex.row(), AIndex.column() - 1, AOption.rect);
        // The frame answers with an empty list when painting is blocked or the index lies outside
        // the layout; Qt's own look then fills the cell.
        if (ops.empty()) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        TPainterCanvas canvas(*APainter);
        APainter->save();
        // The clip keeps long texts and bars inside their cell, and restore() keeps it from
        // affecting the cells painted next.
        APainter->setClipRect(AOption.rect);
        DrawPaintOps(canvas, ops);
        APainter->restore();
    }

private:
    TFrameAnalyze &FFrame;
    bool FFixed;
};

// The value headers show the column's total, change and name; the fixed header its
// parameter in amber; the transposed headers plain light grey texts.
class TRatiosHeader final : public QHeaderView
{
public:
    TRatiosHeader(TFrameAnalyze &AFrame, bool AFixed, QWidget *AParent)
        : QHeaderView(Qt::Horizontal, AParent), FFrame(AFrame), FFixed(AFixed)
    {}

protected:
    void paintSection(QPainter *APainter, const QRect &ARect, int ASection) const override
    {
        TPainterCanvas canvas(*APainter);
        APainter->save();
        APainter->setClipRect(ARect);
        canvas.FillRect(ARect, 0xFF333333, 0, 1);
        // A line of one pixel at the section's right edge: for a section from 0 with width 100,
        // right() is 99, the last pixel inside it.
        canvas.FillRect(QRectF(ARect.right(), ARect.top(), 1, ARect.height()), 0xFF222222, 0, 1);
        const QString text = model() ? model()->headerData(ASection, Qt::Horizontal).toString() : QString();
        TTextStyle style;
        style.HAlign = TTextAlign::Center;
        if (FFixed) {
            style.Color = RatiosColors::FixedHeader;
            canvas.Text(QRectF(ARect).adjusted(4, 0, -4, 0), text, style);
        } else if (FFrame.RatiosLayout().Transposed) {
            style.Color = RatiosColors::Text;
            style.Bold = true;
            canvas.Text(QRectF(ARect).adjusted(4, 0, -4, 0), text, style);
        } else if (!FFrame.IsPaintBlocked()) {
            // The canvas goes along so that the spec can measure its texts. Section 0 is the fixed
            // column, hence the minus one. While painting is blocked the section shows its
            // background alone.
            DrawPaintOps(canvas, FFrame.RatioHeaderSpec(ASection - 1, QRectF(ARect).adjusted(2, 2, -2, -2), canvas));
        }
        APainter->restore();
    }

private:
    TFrameAnalyze &FFrame;
    bool FFixed;
};

// The setup both grids share. Rows of one fixed height and selection by row are what let two
// separate views look like one table, so a change to the row height has to reach both.
QTableView *RatiosGrid(const char *AName, QWidget *AParent)
{
    auto *grid = new QTableView(AParent);
    grid->setObjectName(QLatin1String(AName));
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(TRatiosLayout::RowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->setShowGrid(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without mouse tracking the entered signal, which feeds sgFastPivotMouseMove(), would come
    // only with a button pressed.
    grid->setMouseTracking(true);
    grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    return grid;
}

} // namespace

// Builds the toolbar and a splitter with two views of one FRatiosModel: the left shows column 0,
// the right the value columns. Which columns each view hides is set by FillRatiosTab() when it
// reloads. The buttons and headers are wired to the frame's handlers at the end, once all the
// controls exist.
QWidget *TFrameAnalyze::CreateRatiosTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbFastPivot"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel6 = new QWidget(page);
    Panel6->setObjectName(QStringLiteral("Panel6"));
    Panel6->setFixedHeight(34);
    auto *top = new QHBoxLayout(Panel6);
    top->setContentsMargins(4, 4, 4, 4);
    cbParametersOfRatiosTab = new QComboBox(Panel6);
    cbParametersOfRatiosTab->setObjectName(QStringLiteral("cbParametersOfRatiosTab"));
    cbParametersOfRatiosTab->setFixedWidth(201);
    cbParametersOfRatiosTab->setMaxVisibleItems(24);
    cbParametersOfRatiosTab->view()->setMinimumWidth(400);
    top->addWidget(cbParametersOfRatiosTab);
    sbTranspose = new QToolButton(Panel6);
    sbTranspose->setObjectName(QStringLiteral("sbTranspose"));
    sbTranspose->setText(QStringLiteral("Change rows and columns"));
    sbTranspose->setFixedWidth(177);
    top->addWidget(sbTranspose);
    sbCopy = new QToolButton(Panel6);
    sbCopy->setObjectName(QStringLiteral("sbCopy"));
    sbCopy->setText(QStringLiteral("Copy table"));
    top->addWidget(sbCopy);
    cbRatiosNumbers = new QCheckBox(QStringLiteral("Without formatting (for Excel)"), Panel6);
    cbRatiosNumbers->setObjectName(QStringLiteral("cbRatiosNumbers"));
    top->addWidget(cbRatiosNumbers);
    top->addStretch(1);
    layout->addWidget(Panel6);

    auto *pnFastPivot = new QWidget(page);
    pnFastPivot->setObjectName(QStringLiteral("pnFastPivot"));
    auto *area = new QHBoxLayout(pnFastPivot);
    area->setContentsMargins(0, 0, 4, 0);
    Splitter3 = new QSplitter(Qt::Horizontal, pnFastPivot);
    Splitter3->setObjectName(QStringLiteral("Splitter3"));
    Splitter3->setHandleWidth(4);
    Splitter3->setChildrenCollapsible(false);
    area->addWidget(Splitter3);
    layout->addWidget(pnFastPivot, 1);

    FRatiosModel = new TRatiosModel(FRatios, this);
    sgFastPivotFixed = RatiosGrid("sgFastPivotFixed", Splitter3);
    // The header is put in before any signal is connected: the view deletes the header it had, and
    // connections to that one would be lost.
    sgFastPivotFixed->setHorizontalHeader(new TRatiosHeader(*this, true, sgFastPivotFixed));
    sgFastPivotFixed->setModel(FRatiosModel);
    sgFastPivotFixed->setItemDelegate(new TRatiosDelegate(*this, true));
    // The values grid scrolls both vertically.
    sgFastPivotFixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sgFastPivotFixed->horizontalHeader()->setStretchLastSection(true);
    sgFastPivotFixed->setMinimumWidth(20);
    sgFastPivot = RatiosGrid("sgFastPivot", Splitter3);
    sgFastPivot->setHorizontalHeader(new TRatiosHeader(*this, false, sgFastPivot));
    // setModel() gives a view a selection model of its own, so both models must be set before the
    // shared selection below. Sharing works because both views show the same model.
    sgFastPivot->setModel(FRatiosModel);
    sgFastPivot->setItemDelegate(new TRatiosDelegate(*this, false));
    sgFastPivot->setMinimumWidth(20);
    // One selection for both: a row is selected across the fixed column and the values.
    sgFastPivotFixed->setSelectionModel(sgFastPivot->selectionModel());
    Splitter3->addWidget(sgFastPivotFixed);
    Splitter3->addWidget(sgFastPivot);
    // Extra width goes to the values grid; the names keep theirs when the window grows.
    Splitter3->setStretchFactor(1, 1);
    Splitter3->setSizes({int(TRatiosLayout::FixedWidth), 800});
    for (QTableView *grid : {sgFastPivot, sgFastPivotFixed}) {
        QHeaderView *header = grid->horizontalHeader();
        // A header built by hand is not clickable as QTableView's own is, and sorting depends on
        // sectionClicked.
        header->setSectionsClickable(true);
        header->setHighlightSections(false);
        header->setMinimumSectionSize(20);
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QHeaderView::customContextMenuRequested, this, [header](const QPoint &APos) {
            if (IFrameHost *host = FrameHost())
                if (QMenu *menu = host->Menu(QStringLiteral("pmGrid")))
                    menu->popup(header->mapToGlobal(APos));
        });
    }
    sgFastPivot->setContextMenuPolicy(Qt::CustomContextMenu);
    // The host and its menu are looked up at each request, so a missing one just means that no
    // menu opens.
    connect(sgFastPivot, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmFastPivot")))
                menu->popup(sgFastPivot->viewport()->mapToGlobal(APos));
    });

    connect(cbParametersOfRatiosTab, &QComboBox::currentIndexChanged, this,
            [this] { cbParametersOfRatiosTabChange(); });
    connect(sbTranspose, &QToolButton::clicked, this, [this] { sbTransposeClick(); });
    connect(cbRatiosNumbers, &QCheckBox::clicked, this, [this] { cbRatiosNumbersChange(); });
    connect(sbCopy, &QToolButton::clicked, this, [this] { CopyActiveGrid(); });
    // The handlers count value columns from 0, one less than the model: a click on model column 3
    // reaches sgFastPivotHeaderClick() as 2. The same shift is made for moves, resizes, double
    // clicks and mouse moves.
    connect(sgFastPivot->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int ASection) { sgFastPivotHeaderClick(ASection - 1); });
    connect(sgFastPivotFixed->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int ASection) {
        if (ASection == 0)
            sgFastPivotFixedHeaderClick();
    });
    connect(sgFastPivot->horizontalHeader(), &QHeaderView::sectionMoved, this,
            [this](int ALogical, int AFrom, int ATo) { sgFastPivotColumnMoved(ALogical - 1, AFrom - 1, ATo - 1); });
    // A new width can bring up or remove the horizontal scroll bar, so the fixed grid is adjusted
    // as well. That also happens during a fill, when the width itself is not stored.
    connect(sgFastPivot->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int ALogical, int, int ASize) {
        sgFastPivotColumnsResize(ALogical - 1, ASize);
        sgFastPivotFixedResize();
    });
    connect(sgFastPivotFixed, &QTableView::clicked, this,
            [this](const QModelIndex &AIndex) { sgFastPivotFixedSelectCell(AIndex.row()); });
    connect(sgFastPivotFixed, &QTableView::doubleClicked, this,
            [this](const QModelIndex &AIndex) { sgFastPivotFixedCellDblClick(AIndex.row()); });
    connect(sgFastPivot, &QTableView::doubleClicked, this,
            [this](const QModelIndex &AIndex) { sgFastPivotDblClick(AIndex.row(), AIndex.column() - 1); });
    connect(sgFastPivot, &QTableView::entered, this,
            [this](const QModelIndex &AIndex) { sgFastPivotMouseMove(AIndex.row(), AIndex.column() - 1); });
    // The fixed column follows the values grid's vertical scrolling.
    connect(sgFastPivot->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int AValue) {
        // The flag is shared with the combo box and the row selection: while one of them is at
        // work, scrolling is not passed on, and the handler does not enter itself.
        if (FIsComboUpdating)
            return;
        FIsComboUpdating = true;
        sgFastPivotFixed->verticalScrollBar()->setValue(AValue);
        sgFastPivotFixedResize();
        FIsComboUpdating = false;
    });
    connect(sgFastPivot->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { sgFastPivotFixedResize(); });
    sgFastPivotFixed->viewport()->installEventFilter(this);
    return page;
}

// ---- Filling ----

TParameter *TFrameAnalyze::RatiosParameter() const
{
    TFinance *fin = Fin();
    if (!fin || FSelectedParam.isEmpty())
        return nullptr;
    // Searches by name each time, since a name outlives the parameter objects that a reload frees.
    // When no parameter bears the name any more the answer is null, and FillRatiosTab() picks a
    // default.
    for (TParameter *p : fin->Parameters())
        if (p->Name() == FSelectedParam)
            return p;
    return nullptr;
}

void TFrameAnalyze::SetRatiosParameter(TParameter *AParameter)
{
    FSelectedParam = AParameter ? AParameter->Name() : QString();
}

// Brings the whole tab up to date: finds the parameter, refills the menus and the info table,
// fills FPropertiesArr, turns that into FRatios and shows it. Pass AReload as true when the
// columns or the number of rows may have changed; false renews the texts and leaves column order
// and widths alone.
void TFrameAnalyze::FillRatiosTab(bool AReload)
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    TParameter *p = RatiosParameter();
    if (!p) {
        // The default is stored as the tab's parameter, so later calls start from it. A kernel
        // that offers none leaves the tab as it was.
        p = RatiosDefaultParameter(*fin);
        if (!p)
            return;
        SetRatiosParameter(p);
    }
    IFrameHost *host = FrameHost();
    FillFastMenu(host ? host->Menu(QStringLiteral("pmFastMenu")) : nullptr);
    {
        // The info table is filled with the table's parameter selected. The saved reference is put
        // back afterwards, so that a refill does not lose what was selected before.
        const TObjectRef selection = FSelectedObject;
        SelectParameter(p);
        FillInfoTable();
        FSelectedObject = selection;
    }
    ++FRatiosFills;
    FillRatiosTable(*fin, p, *FPropertiesArr, AReload, FSortByRatiosTab, FNextSortReverse);
    // The requested direction counts for one fill. Left in place, it would also rule the next one.
    FNextSortReverse.reset();
    FRatioChanged = false;

    const TCursorSaver busy;
    // While this is set, the moves and widths below, which come back as sectionMoved and
    // sectionResized, are not taken for the user's: no ratio is reordered and no width stored.
    FRatiosFilling = true;
    sgFastPivot->setUpdatesEnabled(false);
    sgFastPivotFixed->setUpdatesEnabled(false);
    FRatios = BuildRatiosLayout(*fin, p, *FPropertiesArr, FChangeColumsRows, FClearValues);
    if (AReload) {
        FRatiosModel->Reset();
        QHeaderView *header = sgFastPivot->horizontalHeader();
        // Undoes columns the user dragged, as the new layout brings its own order. Going up from
        // 0, each column moves to its own place and those before it stay put: the order 0, 2, 1
        // takes one move, column 1 from position 2 to 1.
        for (int i = 0; i < header->count(); ++i)
            if (header->visualIndex(i) != i)
                header->moveSection(header->visualIndex(i), i);
        // Each grid hides the part of the shared model that the other one shows.
        sgFastPivot->setColumnHidden(0, true);
        for (int c = 0; c < int(FRatios.Columns.size()); ++c) {
            sgFastPivot->setColumnHidden(c + 1, false);
            sgFastPivot->setColumnWidth(c + 1, int(std::lround(FRatios.Columns[std::size_t(c)].Width)));
            sgFastPivotFixed->setColumnHidden(c + 1, true);
        }
        sgFastPivotFixed->setColumnHidden(0, false);
        // Custom ratios are dragged into another order; the transposed columns are clusters.
        header->setSectionsMovable(!FChangeColumsRows);
    } else {
        FRatiosModel->TextsChanged();
    }
    sgFastPivot->setUpdatesEnabled(true);
    sgFastPivotFixed->setUpdatesEnabled(true);
    sgFastPivot->clearSelection();
    ApplyRatiosLooks();
    FRatiosFilling = false;
    sgFastPivotFixedResize();
    if (IDashboardWindow *dashboard = DashboardWindow(); dashboard && dashboard->IsVisible())
        dashboard->UpdateDashboard();
}

// Both headers get the same height, or the names would not line up with their values. Comparing
// periods takes a height of its own.
void TFrameAnalyze::ApplyRatiosLooks()
{
    const bool comparing = Fin() && Fin()->IsComparePeriods();
    const int height = comparing ? TRatiosLayout::HeaderHeightCompare : TRatiosLayout::HeaderHeight;
    for (QTableView *grid : {sgFastPivot, sgFastPivotFixed}) {
        grid->horizontalHeader()->setFixedHeight(height);
        grid->horizontalHeader()->viewport()->update();
        grid->viewport()->update();
    }
}

// Lists the kernel's parameters in the combo box and, when one is given, the menu;
// SyncRatiosParameter() then marks the current one. Texts are cut to 100 characters, but the data
// holds the whole name, which is what the look-ups use.
void TFrameAnalyze::FillFastMenu(QMenu *AMenu)
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    // clear() and the first addItem() change the current index and emit currentIndexChanged. The
    // flag makes cbParametersOfRatiosTabChange() ignore that; otherwise filling the list would
    // switch the parameter and start another fill.
    FIsComboUpdating = true;
    cbParametersOfRatiosTab->clear();
    for (TParameter *p : fin->Parameters())
        cbParametersOfRatiosTab->addItem(p->Name().left(100), p->Name());
    cbParametersOfRatiosTab->setCurrentIndex(-1);
    FIsComboUpdating = false;
    if (AMenu) {
        AMenu->clear();
        // clear() removes the actions but not their group, which is a child object of the menu. It
        // is found by its object name and deleted, or each fill would leave one more behind.
        for (QActionGroup *old :
             AMenu->findChildren<QActionGroup *>(QStringLiteral("1111"), Qt::FindDirectChildrenOnly))
            delete old;
        auto *group = new QActionGroup(AMenu);
        group->setObjectName(QStringLiteral("1111"));
        for (TParameter *p : fin->Parameters()) {
            QAction *item = AMenu->addAction(p->Name().left(100));
            item->setCheckable(true);
            item->setActionGroup(group);
            item->setData(p->Name());
            // The click captures the name, not the pointer, because a reload may have freed the
            // parameter by then.
            const QString name = p->Name();
            // The click refills this menu: it runs once the item's signal is over.
            connect(item, &QAction::triggered, this, [this, name] {
                QTimer::singleShot(0, this, [this, name] {
                    if (TFinance *f = Fin())
                        miFastPivotClick(f->FindParameterFromParameters(name));
                });
            });
        }
    }
    SyncRatiosParameter();
}

// Shows the current parameter on the host's button, in the combo box and in the menu without
// starting a fill. Without a parameter all three stay as they are.
void TFrameAnalyze::SyncRatiosParameter()
{
    TParameter *p = RatiosParameter();
    if (!p)
        return;
    IFrameHost *host = FrameHost();
    if (host)
        if (auto *button = qobject_cast<QToolButton *>(host->Control(QStringLiteral("pbFastPivot"))))
            button->setText(p->Name());
    FIsComboUpdating = true;
    // findData() compares the whole name kept as data, so two long names with the same first 100
    // characters are still told apart.
    cbParametersOfRatiosTab->setCurrentIndex(cbParametersOfRatiosTab->findData(p->Name()));
    FIsComboUpdating = false;
    if (QMenu *menu = host ? host->Menu(QStringLiteral("pmFastMenu")) : nullptr)
        for (QAction *item : menu->actions())
            if (item->data().toString() == p->Name()) {
                item->setChecked(true);
                break;
            }
    // A request that counts once: the flag is dropped here, so later refills leave the selection
    // alone.
    if (FSetTotal) {
        SelectClusterByName(GlobalStrings.Total);
        FSetTotal = false;
    }
}

// The parameter is stored before the tab is touched, because the fill reads it back through
// RatiosParameter(). If the Ratios tab is already open it is refilled here; otherwise the tab is
// switched.
void TFrameAnalyze::miFastPivotClick(TParameter *AParameter)
{
    TFinance *fin = Fin();
    if (!fin || !AParameter)
        return;
    if (IFrameHost *host = FrameHost())
        if (auto *button = qobject_cast<QToolButton *>(host->Control(QStringLiteral("pbFastPivot"))))
            button->setText(AParameter->Name().left(100));
    SetRatiosParameter(AParameter);
    ActivateColumn(ColumnOf(AParameter));
    if (ActiveViewTab() == QLatin1String("tbFastPivot"))
        FillFastPivot();
    else
        SetActiveViewTab(QStringLiteral("tbFastPivot"));
}

void TFrameAnalyze::cbParametersOfRatiosTabChange()
{
    TFinance *fin = Fin();
    // Index changes made by the code itself carry the flag, and an index below 0 means no choice;
    // neither may switch the parameter.
    if (FIsComboUpdating || !fin || cbParametersOfRatiosTab->currentIndex() < 0)
        return;
    TParameter *p = fin->FindParameterFromParameters(cbParametersOfRatiosTab->currentData().toString());
    if (!p)
        return;
    SetRatiosParameter(p);
    const TCluster *selected = SelectedCluster();
    // While the total is selected, no column is activated; with any other selection the column
    // follows the new parameter.
    if (!(selected && selected->Name() == GlobalStrings.Total))
        ActivateColumn(ColumnOf(p));
    FillFastPivot();
    if (NextSlide() == TSlide::s1CrossTable)
        TryTutorialOnTab(TSlide::s1CrossTable, TabControl1, IndexOfTab(QStringLiteral("tbCrossTable")));
    if (TryTutorialOn(TSlide::s8ChangeFilter, cbFilters))
        DrillCutShown = 3;
}

// An unchanged value returns early and spares a fill. A new one brings the Ratios tab forward and
// fills it again, since rows and columns trade places.
void TFrameAnalyze::SetChangeColumsRows(bool AValue)
{
    if (AValue == FChangeColumsRows)
        return;
    FChangeColumsRows = AValue;
    SetActiveViewTab(QStringLiteral("tbFastPivot"));
    FillFastPivot();
}

void TFrameAnalyze::SetClearValues(bool AValue)
{
    if (AValue == FClearValues)
        return;
    FClearValues = AValue;
    {
        // The box is brought in line with the value while its signals are held back, so nothing
        // that listens to it answers a change made here.
        const QSignalBlocker blocker(cbRatiosNumbers);
        cbRatiosNumbers->setChecked(AValue);
    }
    SetActiveViewTab(QStringLiteral("tbFastPivot"));
    FillFastPivot();
}

// ---- Sorting, moving and widths ----

QAction *TFrameAnalyze::HostMenuItem(const char *AMenu, const QString &AText) const
{
    // Compares whole texts, case included; the first match wins. Without a host, a menu or a match
    // the answer is null, which sgFastPivotHeaderClick() relies on to look for the ratio itself.
    IFrameHost *host = FrameHost();
    QMenu *menu = host ? host->Menu(QLatin1String(AMenu)) : nullptr;
    if (menu)
        for (QAction *item : menu->actions())
            if (item->text() == AText)
                return item;
    return nullptr;
}

// Sorts by the clicked ratio and makes it the frame's. The column's title serves both as the sort
// key and as the name to look up. Transposed headers stand for clusters, so a click there does
// nothing.
void TFrameAnalyze::sgFastPivotHeaderClick(int AColumn)
{
    if (FChangeColumsRows || !Fin())
        return;
    const QString header =
        AColumn >= 0 && AColumn < int(FRatios.Columns.size()) ? FRatios.Columns[std::size_t(AColumn)].Title : QString();
    FSortByRatiosTab = header;
    // Sorting changes which row shows what, not the shape of the table, so renewing the texts is
    // enough and the columns keep their widths.
    FillRatiosTab(false);
    // The clicked ratio becomes the frame's ratio, as its item of the ratio menu does.
    if (QAction *item = HostMenuItem("pmRates", header))
        item->trigger();
    else if (TRatio *ratio = FindRatio(header))
        SetRatio(ratio);
}

void TFrameAnalyze::sgFastPivotFixedHeaderClick()
{
    TParameter *p = RatiosParameter();
    if (FChangeColumsRows || !Fin() || !p)
        return;
    SelectParameter(p);
    SetChartStyle(TChartStyle::CompareHistogram);
    // A click on the names again turns their order round; the first one sorts A to Z.
    const bool again = FSortByRatiosTab == QLatin1String("NameSort");
    // The first click finds again false and asks for false. The second finds SortReverse() false
    // and asks for true, the third finds it true and asks for false. The value waits in
    // FNextSortReverse for the fill below.
    FNextSortReverse = again && !FPropertiesArr->SortReverse();
    FSortByRatiosTab = QStringLiteral("NameSort");
    FillRatiosTab(true);
}

// Carries a dragged column into the order of the project's custom ratios. Moves made by a fill
// itself and moves in the transposed table, whose columns are clusters, are left out.
void TFrameAnalyze::sgFastPivotColumnMoved(int AColumn, int AFromIndex, int AToIndex)
{
    TFinance *fin = Fin();
    if (FRatiosFilling || FChangeColumsRows || !fin || AColumn < 0 || AColumn >= int(FRatios.Columns.size()))
        return;
    QStringList headers;
    QHeaderView *header = sgFastPivot->horizontalHeader();
    // Reads the titles by position on screen, with the move already made. The hidden column 0 is
    // skipped because it stands for no ratio.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (logical > 0 && logical - 1 < int(FRatios.Columns.size()))
            headers << FRatios.Columns[std::size_t(logical - 1)].Title;
    }
    // The positions arrive less one for the fixed column, so a drop in front of everything comes
    // as -1 and is counted as 0.
    if (fin->QRD() && fin->QRD()->Code())
        MoveCustomRatio(*fin->QRD()->Code()->CustomRatios(), headers, std::max(AFromIndex, 0), std::max(AToIndex, 0));
    FRatioChanged = true;
    fin->UpdateCode();
    LoadView();
    SetNeedSave(true);
    // The header is still moving its section: the columns come back after it.
    QTimer::singleShot(0, this, [this] { FillFastPivot(); });
}

// Keeps the width with the ratio, found by the column's RatioName. Transposed columns belong to
// clusters, so their widths are not kept.
void TFrameAnalyze::sgFastPivotColumnsResize(int AColumn, double AWidth)
{
    if (FRatiosFilling || FChangeColumsRows || AColumn < 0 || AColumn >= int(FRatios.Columns.size()))
        return;
    StoreRatioWidth(FindRatio(FRatios.Columns[std::size_t(AColumn)].RatioName), AWidth);
}

void TFrameAnalyze::sgFastPivotFixedResize()
{
    if (!sgFastPivot || !sgFastPivotFixed)
        return;
    // Both grids lose the same height to a horizontal scroll bar.
    const bool scrolls = sgFastPivot->horizontalScrollBar()->maximum() > 0;
    // The fixed grid shows one stretched column and would bring up no scroll bar by itself, so the
    // bar is forced on or off to match. The position is copied after that.
    sgFastPivotFixed->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    sgFastPivotFixed->verticalScrollBar()->setValue(sgFastPivot->verticalScrollBar()->value());
}

// ---- Selection and drill-down ----

void TFrameAnalyze::SelectClusterByName(const QString &AName)
{
    TFinance *fin = Fin();
    TParameter *p = ActiveViewTab() == QLatin1String("tbFastPivot") ? RatiosParameter() : SelectedParam();
    if (!fin || !p)
        return;
    // The total is not looked up with FindCluster(): its name stands for the cluster that
    // TotalSelectionCluster() gives. On the Ratios tab the names belong to that tab's parameter,
    // elsewhere to the selected one.
    TCluster *c = AName == GlobalStrings.Total ? TotalSelectionCluster(*fin, p) : p->FindCluster(AName);
    if (!c)
        return;
    FSelectedCell = TObjectRef::OfCluster(*fin, c);
    SelectCluster(c);
    SetChartStyle(FDiagramClusterType);
    FillInfoTable();
}

void TFrameAnalyze::sgFastPivotFixedSelectCell(int ARow)
{
    TFinance *fin = Fin();
    if (FChangeColumsRows || !fin || ARow < 0 || ARow >= int(FRatios.Rows.size()))
        return;
    const TRatiosLine &row = FRatios.Rows[std::size_t(ARow)];
    // The row's own cluster, not a look-up of its title (a yes/no column's clusters
    // show the column's name).
    TCluster *c = row.IsTotal ? TotalSelectionCluster(*fin, RatiosParameter()) : row.Cluster.ResolveCluster(*fin);
    // A row without a cluster is still marked in the table below; the frame's selection, the chart
    // and the info table then stay as they were.
    if (c) {
        FSelectedCell = TObjectRef::OfCluster(*fin, c);
        SelectCluster(c);
        SetChartStyle(FDiagramClusterType);
        FillInfoTable();
    }
    // Keeps the values grid's scroll handler quiet while the row is brought into view.
    FIsComboUpdating = true;
    sgFastPivot->selectRow(ARow);
    // Column 0 is hidden in the values grid, so the scroll aims at column 1 or beyond, also when
    // there is no current cell and column() is -1.
    sgFastPivot->scrollTo(FRatiosModel->index(ARow, std::max(1, sgFastPivot->currentIndex().column())));
    FIsComboUpdating = false;
}

namespace {

// The cluster a line of the table stands for: the kernel's All for the total.
TCluster *LineCluster(TFinance &AFin, const TRatiosLine &ALine)
{
    return ALine.IsTotal ? AFin.All() : ALine.Cluster.ResolveCluster(AFin);
}

} // namespace

// Drills down to the cluster and the ratio that cross at the cell. Usually the row is the cluster
// and the column the ratio; transposed it is the other way round. Without a cluster nothing
// happens, while a missing ratio is passed on as null.
void TFrameAnalyze::sgFastPivotDblClick(int ARow, int AColumn)
{
    TFinance *fin = Fin();
    if (!fin || ARow < 0 || ARow >= int(FRatios.Rows.size()) || AColumn < 0 || AColumn >= int(FRatios.Columns.size()))
        return;
    const TCursorSaver busy;
    const TRatiosLine &row = FRatios.Rows[std::size_t(ARow)];
    const TRatiosLine &column = FRatios.Columns[std::size_t(AColumn)];
    TCluster *cluster = LineCluster(*fin, FRatios.Transposed ? column : row);
    TRatio *ratio = FindRatio(FRatios.Transposed ? row.RatioName : column.RatioName);
    if (!cluster)
        return;
    // A ratio whose values come from another kernel is drilled into there. The cluster is
    // translated first: the total becomes the other kernel's All, any other the one
    // GetSubCluster() finds for this ratio.
    if (ratio && ratio->SubFinRatio() && ratio->SubFinRatio()->Fin() && ratio->SubFinRatio()->Fin() != fin) {
        TFinance *sub = ratio->SubFinRatio()->Fin();
        TCluster *subCluster = cluster == fin->All() ? sub->All() : cluster->GetSubCluster(ratio);
        if (!subCluster)
            return;
        // The filter is set on the other kernel before its tab is brought up. The drill-down then
        // starts on the frame that has become current, which also gets this document's name as the
        // way back.
        sub->AddFilterTemp(subCluster, ratio->SubFinRatio(), nullptr, false);
        IFrameHost *host = FrameHost();
        TProject *project = sub->Project();
        if (!host || !project || !host->ActiveTabByFileName(project->DocumentFullName()))
            return;
        if (auto *other = dynamic_cast<TFrameAnalyze *>(host->GetCurFrame())) {
            other->StartDrillDown();
            other->SetBackProj(DocumentFullName());
        }
        return;
    }
    fin->AddFilterTemp(cluster, ratio, nullptr, false);
    StartDrillDown();
}

// A name belongs to no value column, so the filter is made from the cluster without a ratio.
// Transposed, the names are ratios and a double click does nothing.
void TFrameAnalyze::sgFastPivotFixedCellDblClick(int ARow)
{
    TFinance *fin = Fin();
    if (!fin || FChangeColumsRows || ARow < 0 || ARow >= int(FRatios.Rows.size()))
        return;
    TCluster *cluster = LineCluster(*fin, FRatios.Rows[std::size_t(ARow)]);
    if (!cluster)
        return;
    fin->AddFilterTemp(cluster, nullptr, nullptr, false);
    StartDrillDown();
}

// Remembers the ratio by name for DoFilterFromRatio(). Clearing it first means that a position
// outside the layout leaves no earlier ratio behind.
void TFrameAnalyze::sgFastPivotMouseMove(int ARow, int AColumn)
{
    FFastPivotRatioUnderMouse.clear();
    if (FRatios.Transposed) {
        if (ARow >= 0 && ARow < int(FRatios.Rows.size()))
            FFastPivotRatioUnderMouse = FRatios.Rows[std::size_t(ARow)].RatioName;
    } else if (AColumn >= 0 && AColumn < int(FRatios.Columns.size())) {
        FFastPivotRatioUnderMouse = FRatios.Columns[std::size_t(AColumn)].RatioName;
    }
}

TRatio *TFrameAnalyze::GetRatioForSub() const
{
    if (ActiveViewTab() != QLatin1String("tbFastPivot"))
        return nullptr;
    // The cursor is read at the time of the call, not taken from the cell last entered. columnAt()
    // gives -1 beside the columns and 0 for the fixed one; less one, both are negative and fail
    // the check below.
    const int column = sgFastPivot->columnAt(sgFastPivot->viewport()->mapFromGlobal(QCursor::pos()).x()) - 1;
    if (column < 0 || column >= int(FRatios.Columns.size()))
        return nullptr;
    return FindRatio(FRatios.Columns[std::size_t(column)].Title);
}

QString TFrameAnalyze::RatioForSub() const
{
    const TRatio *ratio = GetRatioForSub();
    return ratio ? ratio->Name() : QString();
}

// ---- Painting ----

TPaintOps TFrameAnalyze::RatioCellSpec(int ARow, int AColumn, const QRectF &ABounds) const
{
    // ARow and AColumn count the layout's rows and value columns from 0, not the model's columns.
    // The checks matter because the arrays below are indexed without any of their own.
    TFinance *fin = Fin();
    if (IsPaintBlocked() || !fin || ARow < 0 || ARow >= int(FRatios.Rows.size()) || AColumn < 0 ||
        AColumn >= int(FRatios.Columns.size()))
        return {};
    TRatioCellContext context;
    context.Bounds = ABounds;
    context.Row = ARow;
    context.Column = AColumn;
    context.Cell = RatiosCellOf(*FPropertiesArr, FRatios.Transposed, ARow, AColumn);
    context.Text = FRatios.Cells[std::size_t(ARow)].value(AColumn);
    context.Comparing = fin->IsComparePeriods();
    const QModelIndex current = sgFastPivot->currentIndex();
    context.Selected = sgFastPivot->selectionModel()->isRowSelected(ARow, {});
    // The current index counts the model's columns, hence AColumn + 1. A cell is not marked as
    // focused while another control has the keyboard.
    context.Focused =
        current.isValid() && current.row() == ARow && current.column() == AColumn + 1 && sgFastPivot->hasFocus();
    if (FRatios.Transposed) {
        // The default look: the rows are the ratios, no bars or totals of their own.
        TPaintOps ops;
        TPaintOp back;
        back.Rect = ABounds;
        back.Color = context.Selected ? RatiosColors::SelectedRow : RatiosRowColor(ARow);
        ops.push_back(back);
        TPaintOp text;
        text.Kind = TPaintOp::TKind::Text;
        text.Rect = ABounds.adjusted(0, 0, -4, 0);
        text.Text = context.Text;
        text.Style.Color = RatiosColors::Values;
        text.Style.HAlign = TTextAlign::Trailing;
        ops.push_back(text);
        return ops;
    }
    context.IsTotal = FRatios.Rows[std::size_t(ARow)].IsTotal;
    const auto &ratios = FPropertiesArr->Ratios();
    // The ratio is taken by position in FPropertiesArr, which is separate from the layout; a
    // column past its end is passed on without a ratio instead of being read out of range.
    context.Ratio = AColumn < int(ratios.size()) ? ratios[std::size_t(AColumn)] : nullptr;
    return BuildRatioCellSpec(context);
}

// Gathers one value header's title, ratio, total and sort state for BuildRatioHeaderSpec().
// Transposed headers get an empty list, as the header paints those itself.
TPaintOps TFrameAnalyze::RatioHeaderSpec(int AColumn, const QRectF &ABounds, const ICellCanvas &AMeasure) const
{
    TFinance *fin = Fin();
    if (!fin || FRatios.Transposed || AColumn < 0 || AColumn >= int(FRatios.Columns.size()))
        return {};
    TRatioHeaderContext context;
    context.Bounds = ABounds;
    context.Header = FRatios.Columns[std::size_t(AColumn)].Title;
    const auto &ratios = FPropertiesArr->Ratios();
    context.Ratio = AColumn < int(ratios.size()) ? ratios[std::size_t(AColumn)] : nullptr;
    if (const TClusterRatios *total = FPropertiesArr->Total())
        context.Total = AColumn < int(total->Values().size()) ? total->Values()[std::size_t(AColumn)].get() : nullptr;
    context.Comparing = fin->IsComparePeriods();
    // Two things must hold: a sort was asked for on this tab, and its index is this column. An
    // index alone does not mark a column as sorted.
    context.Sorted = !FSortByRatiosTab.isEmpty() && FPropertiesArr->SortIndex() == AColumn;
    context.Reverse = FPropertiesArr->SortReverse();
    return BuildRatioHeaderSpec(context, AMeasure);
}

TPaintOps TFrameAnalyze::RatioFixedSpec(int ARow, const QRectF &ABounds) const
{
    TFinance *fin = Fin();
    if (IsPaintBlocked() || !fin || ARow < 0 || ARow >= int(FRatios.Rows.size()))
        return {};
    const TRatiosLine &row = FRatios.Rows[std::size_t(ARow)];
    TRatioFixedContext context;
    context.Bounds = ABounds;
    context.Row = ARow;
    context.Text = row.Title;
    // The selection is shared by both grids, so a row chosen in the values also shows as selected
    // beside its name.
    context.Selected = sgFastPivot->selectionModel()->isRowSelected(ARow, {});
    if (FRatios.Transposed) {
        // Transposed, the row is a ratio, so no parameter, cluster or total goes with it.
        context.Parameter = nullptr;
        return BuildRatioFixedSpec(context);
    }
    context.IsTotal = row.IsTotal;
    context.Parameter = RatiosParameter() ? RatiosParameter() : SelectedParam();
    // The total is told apart by IsTotal and gets no cluster. Other clusters are resolved from
    // their reference at each paint, so no pointer is kept that a reload could leave dangling.
    context.Cluster = row.IsTotal ? nullptr : row.Cluster.ResolveCluster(*fin);
    if (TDocument *document = fin->Document())
        context.Statuses = &document->StatusesFunnel();
    return BuildRatioFixedSpec(context);
}

// ---- The period-derived columns (the ribbon's "Periods" group) ----

void TFrameAnalyze::SetPeriodClusters(TPeriodClustersType AType)
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    TParameter *added = fin->AddPeriodClusters(AType);
    // The refresh comes before ColumnOf() is asked, so the column number belongs to the refreshed
    // grid.
    RefreshAll();
    // When AddPeriodClusters() gives no parameter, the kernel's first one is selected; an empty
    // list ends the work here.
    TParameter *p = added ? added : (fin->Parameters().empty() ? nullptr : fin->Parameters().front());
    if (!p)
        return;
    SelectParameter(p);
    SetRatiosParameter(p);
    const int col = ColumnOf(p);
    if (col >= 0) {
        ActivateColumn(col);
        FillRatiosTab(true);
    }
}

bool TFrameAnalyze::HasPeriodClusters(TPeriodClustersType AType) const
{
    if (TFinance *fin = Fin())
        for (TParameter *p : fin->Parameters())
            if (p->PeriodClustersType() == AType)
                return true;
    return false;
}

// ---- The table menu in the popup ----

void TFrameAnalyze::sbPopupMenuClick(QWidget *ASender)
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    if (!Popup1->IsOpen()) {
        // One popup serves more than one button. This remembers whether the info table opened it,
        // and RefillTableMenuTarget() reads it again to refill the right table.
        FPopupForInfo = ASender == sbInfoParams;
        // While the menu is being filled, Popup1ClosePopup() returns at once, so filling is not
        // mistaken for the user's changes.
        FTableMenu->SetOpening(true);
        if (FPopupForInfo)
            FTableMenu->FillFromRatios(fin->Ratios(), TRatioControl::rcInfo);
        else
            FillTableMenuForActiveTab();
        FTableMenu->SetOpening(false);
    }
    // A second click closes the popup. Its content was not refilled above in that case, so the
    // choices made in it are still there when closing applies them.
    if (Popup1->IsOpen()) {
        Popup1->ClosePopup();
        return;
    }
    // Below the button, or above it when it would reach past the screen's work area.
    QPoint below = ASender->mapToGlobal(QPoint(0, ASender->height()));
    const QScreen *screen = ASender->screen();
    // With a popup 300 high and the button's top at 900, the popup goes to 600, its lower edge
    // touching the button.
    if (screen && below.y() + Popup1->height() > screen->availableGeometry().bottom())
        below = ASender->mapToGlobal(QPoint(0, -Popup1->height()));
    Popup1->Popup(below);
    if (ASender == sbPopupMenu) {
        if (ITutorial *tutorial = Tutorial())
            tutorial->SetVisibleTutorial(false);
        FTableMenu->PopupTutorialByItemIndex(1, TSlide::s1SelectCheckCountTrend);
    }
}

// Relies on sbPopupMenuClick() having checked the kernel. The full pivot takes two calls,
// parameters first and then ratios; a tab not named here leaves the menu as it was.
void TFrameAnalyze::FillTableMenuForActiveTab()
{
    TFinance *fin = Fin();
    const QString tab = ActiveViewTab();
    if (tab == QLatin1String("tbFullPivot")) {
        FTableMenu->FillFromParameters(sgAnalysis, &fin->Parameters(), &fin->ParametersInitial(), fin->ParameterTime(),
                                       fin->ParameterMoney());
        FTableMenu->FillFromRatios(fin->Ratios(), TRatioControl::rcFullPivot);
    } else if (tab == QLatin1String("tbData")) {
        FTableMenu->FillFromGrid(grdData);
    } else if (tab == QLatin1String("tbFastPivot")) {
        FTableMenu->SetCurrentGrid(sgFastPivot);
        FTableMenu->FillFromRatios(fin->Ratios(), TRatioControl::rcFastPivot);
    } else if (tab == QLatin1String("tbCrossTable")) {
        FTableMenu->SetCurrentGrid(sgCrossTable);
        FTableMenu->FillFromRatios(fin->Ratios(), TRatioControl::rcCrossTable);
    }
}

// Applies the choices when the popup closes. If the ratios did not change, the pivot's data is
// loaded again where the menu requires it. If they did, the table concerned is refilled and the
// project marked for saving.
void TFrameAnalyze::Popup1ClosePopup()
{
    TFinance *fin = Fin();
    if (FTableMenu->Opening() || !fin)
        return;
    if (!FTableMenu->IsChangeRates()) {
        if (FTableMenu->IsReloadRequired() && FTableMenu->CurrentGrid() == sgAnalysis) {
            // The reload frees the kernel's objects; the frame keeps names only.
            SelectCluster(fin->All());
            LoadFromArray(*fin, false);
            // All() is asked for again because the cluster selected before the load belongs to the
            // objects it freed.
            SelectCluster(fin->All());
            if (IFrameHost *host = FrameHost())
                host->UpdateAfterSettings();
            RefreshAll();
        }
        FTableMenu->UpdateTabs();
        return;
    }
    RefillTableMenuTarget();
    SetNeedSave(true);
    FTableMenu->UpdateTabs();
}

void TFrameAnalyze::RefillTableMenuTarget()
{
    // Comes before the grids because the menu may still name the grid of an earlier opening while
    // the popup was opened for the info table.
    if (FPopupForInfo) {
        FillInfoTable();
    } else if (FTableMenu->CurrentGrid() == sgFastPivot) {
        FillFastPivot();
    } else if (FTableMenu->CurrentGrid() == sgAnalysis) {
        FillFullPivot();
        UpdateCellOthersPanel(ActiveSelectCell().x());
    }
}

void TFrameAnalyze::TableMenuColumnsChanged()
{
    RefillTableMenuTarget();
    if (IFrameHost *host = FrameHost())
        host->UpdateAfterSettings();
}

void TFrameAnalyze::TableMenuSelectColumn()
{
    TFinance *fin = Fin();
    if (!fin || FTableMenu->CurrentGrid() != sgAnalysis)
        return;
    TParameter *p = fin->FindParameterFromParameters(FTableMenu->ColumnToSelect());
    const int col = ColumnOf(p);
    if (col < 0)
        return;
    // Stays in the current row; a negative row, when there is no current cell, becomes 0.
    const int row = std::max(0, CurrentCell().y());
    sgAnalysis->setCurrentIndex(sgAnalysis->model()->index(row, col));
    sgAnalysis->scrollTo(sgAnalysis->model()->index(row, col));
}
