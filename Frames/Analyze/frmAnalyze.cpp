/*
 * Runs the analysis view of one document: a tab control with the tables above, an info table and
 * the chart below. The frame owns the project, and the tables, chart and host actions are refilled
 * from its kernel, Fin(). Selection, hover, ratio and active column are kept by name or reference
 * and looked up again at use, because a reload replaces the kernel's objects. A click or key on
 * the Kanban ends in sgAnalysisSelectCell or ActivateColumn; filter changes end in RefreshAll.
 * Flags such as FcbFiltersLocked and FIsDoNotOnSelectCell must surround changes made by code, or
 * the widgets' signals run the user's handlers.
 */
#include "Frames/Analyze/frmAnalyze.h"

#include "Controls/zkCursorService.h"
#include "Controls/zkPopup.h"
#include "Controls/zkTabControl.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkFeedback.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/Analyze/frmTableMenu.h"
#include "Frames/frmHint.h"
#include "Frames/frmHintText.h"
#include "Frames/zkOptionsDialog.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

// ---- The Kanban's model, delegate and header ----

class TKanbanModel final : public QAbstractTableModel
{
public:
    // The layout is held by reference, so it has to outlive the model. The frame's FKanban is
    // passed here, and FillFullPivot assigns a new layout into that same object.
    explicit TKanbanModel(const TKanbanLayout &ALayout, QObject *AParent)
        : QAbstractTableModel(AParent), FLayout(ALayout)
    {}

    // There is nothing between the two calls because the caller has already replaced the layout.
    // The pair makes the views drop their indexes and ask again for rows, columns and cells, so
    // the current cell is lost and FillFullPivot sets it back.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    // A table has no child rows: a valid parent is a cell, and a cell reports 0. The row count
    // belongs to the whole layout, not to one column.
    int rowCount(const QModelIndex &AParent) const override { return AParent.isValid() ? 0 : FLayout.RowCount; }
    int columnCount(const QModelIndex &AParent) const override
    {
        return AParent.isValid() ? 0 : int(FLayout.Columns.size());
    }
    // Columns may hold fewer cells than the layout has rows. With RowCount 5 and a column of 3
    // cells, rows 3 and 4 give an empty string rather than reading past the list.
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole || AIndex.column() >= int(FLayout.Columns.size()))
            return {};
        const QStringList &cells = FLayout.Columns[std::size_t(AIndex.column())].Cells;
        return AIndex.row() < cells.size() ? cells[AIndex.row()] : QString();
    }
    // The tool tip repeats the header text, so a title cut off by a narrow column can still be
    // read in full.
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation != Qt::Horizontal || ASection >= int(FLayout.Columns.size()))
            return {};
        if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole)
            return FLayout.Columns[std::size_t(ASection)].Header;
        return {};
    }

private:
    // A reference and not a copy, so a Reset is enough to show a layout rebuilt in place.
    const TKanbanLayout &FLayout;
};

namespace {

// The share of a reload's progress that reading its documents takes; the kernel takes the rest.
constexpr double ReloadDocumentShare = 35;

// Holds no cell state of its own: for each cell painted it asks the frame for a spec and hands
// that spec to DrawKanbanCell.
class TKanbanDelegate final : public QStyledItemDelegate
{
public:
    explicit TKanbanDelegate(TFrameAnalyze &AFrame) : QStyledItemDelegate(&AFrame), FFrame(AFrame) {}

    // The same canvas serves twice: CellSpec measures text with it, then the cell is drawn on it.
    // This way the measures match the painter's device and fonts.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        TPainterCanvas canvas(*APainter);
        const TKanbanCellSpec cell = FFrame.CellSpec(AIndex.column(), AIndex.row(), AOption.rect, canvas);
        APainter->save();
        // The clip is 3 units wider on each side than the cell, so a 100 by 20 cell may paint over
        // 106 by 26. RepaintHoverCell invalidates the same margin; the two have to stay equal, or
        // traces of a hovered cell remain.
        APainter->setClipRect(AOption.rect.adjusted(-3, -3, 3, 3));
        DrawKanbanCell(FFrame.CellDraw(), canvas, cell, AIndex.row());
        APainter->restore();
    }

private:
    TFrameAnalyze &FFrame;
};

// The values (and bars) of a paint's cells are worked out together before it.
class TKanbanGrid final : public QTableView
{
public:
    TKanbanGrid(TFrameAnalyze &AFrame, QWidget *AParent) : QTableView(AParent), FFrame(AFrame) {}

protected:
    // The base class calls the delegate for the cells in the event's area, so the bars have to be
    // ready before it runs. They are dropped right after, since they are keyed by kernel pointers
    // that a later reload would free.
    void paintEvent(QPaintEvent *AEvent) override
    {
        FFrame.PrepareCells(AEvent->rect());
        QTableView::paintEvent(AEvent);
        FFrame.ForgetBars();
    }

private:
    TFrameAnalyze &FFrame;
};

// Headers of the time column and of the selected parameter get their own colours.
class TKanbanHeader final : public QHeaderView
{
public:
    TKanbanHeader(TFrameAnalyze &AFrame, QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent), FFrame(AFrame) {}

protected:
    // Draws the whole section itself and does not call the base class, so a sort mark or style
    // border would not appear here.
    void paintSection(QPainter *APainter, const QRect &ARect, int ASection) const override
    {
        TFinance *fin = FFrame.Fin();
        const TKanbanLayout &layout = FFrame.KanbanLayout();
        // The layout and the kernel's parameter list can differ in length for a moment, for
        // example after a column was hidden and before the Kanban is filled again. A section is
        // drawn when both lists have it.
        if (!fin || ASection < 0 || ASection >= int(layout.Columns.size()) || ASection >= int(fin->Parameters().size()))
            return;
        const QString text = layout.Columns[std::size_t(ASection)].Header;
        TAlphaColor back = 0xFF333333;
        TAlphaColor color = 0xFFC7C7C7;
        // Being column 0 is not enough, since the date column can be moved elsewhere: the header
        // text must also start with the period word before the time colours are used.
        if (ASection == 0 && text.startsWith(GlobalStrings.Period)) {
            back = TKanbanCellSpec::TimeBack;
            color = 0xFFF5F5F5;
        } else if (ASection > 0 && FFrame.SelectedType() == TSelectedType::Parameter &&
                   FFrame.SelectedParam() == fin->Parameters()[std::size_t(ASection)]) {
            back = TKanbanCellSpec::ParameterBack;
        }
        TPainterCanvas canvas(*APainter);
        canvas.FillRect(QRectF(ARect).adjusted(0, 0, 0, -1), back, 0, 1);
        canvas.Line(QPointF(ARect.right(), ARect.top()), QPointF(ARect.right(), ARect.bottom()), 0xFF222222, 1);
        TTextStyle style;
        style.Bold = true;
        style.Color = color;
        style.HAlign = TTextAlign::Center;
        canvas.Text(QRectF(ARect).adjusted(4, 0, -4, 0), text, style);
    }

private:
    TFrameAnalyze &FFrame;
};

// The filter combo tells when its list opens.
class TFilterCombo final : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Called before the list opens, so item texts changed by the callback are already seen in the
    // list.
    std::function<void()> OnPopup;
    // Called after the list has closed. An empty callback is allowed, which is how the frame's
    // destructor silences it.
    std::function<void()> OnClosePopup;

    void showPopup() override
    {
        if (OnPopup)
            OnPopup();
        QComboBox::showPopup();
    }
    // QComboBox also calls this when the combo itself is hidden, not just when the user closes the
    // list, so the callback has to cope with running at such times.
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (OnClosePopup)
            OnClosePopup();
    }
};

// The object name is set here because style sheet rules and name lookups use it; the parent given
// owns the grid.
QTableWidget *EmptyGrid(const char *AName, QWidget *AParent)
{
    auto *grid = new QTableWidget(AParent);
    grid->setObjectName(QLatin1String(AName));
    return grid;
}

// The page is made without a parent because QTabWidget::addTab takes it over. Adding the content
// to the layout moves it under the page, whatever parent it had before.
QWidget *Page(QWidget *AContent)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(AContent);
    return page;
}

// Buttons get their object name here; code further down finds some of them again with findChild,
// for example "sbCompareLines".
QToolButton *ToolButton(const char *AName, const QString &AText, QWidget *AParent, bool ACheckable = false)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setText(AText);
    button->setCheckable(ACheckable);
    return button;
}

// The rules with a '#' match object names, so renaming Panel2, sgInfo, Chart or layOthers in code
// silently drops their look unless this text changes too.
const char *const FrameStyle = R"(
QWidget#Panel2 { background: #404040; }
QTabWidget::pane { border: 0; }
QTabBar::tab { background: #333333; color: #C7C7C7; padding: 4px 14px; height: 16px; }
QTabBar::tab:selected { background: #4A4A4A; color: #FAFAFA; }
QTableView { background: #2E2E2E; color: #C7C7C7; gridline-color: #3A3A3A; border: 0; }
QTableView#sgInfo { alternate-background-color: #363636; selection-background-color: #7C5C3B; }
QHeaderView::section { background: #333333; color: #C7C7C7; border: 0; font-weight: bold; }
QWidget#Chart { background: #404040; }
QFrame#layOthers { background: rgba(155, 148, 148, 50); border: 1px solid rgba(0, 0, 0, 80); }
QFrame#layOthers QToolButton { color: #D3D3D3; border: 0; padding: 0 2px; }
)";

} // namespace

// ---- Construction ----

TFrameAnalyze::TFrameAnalyze(QWidget *AOwner) : QWidget(AOwner)
{
    // The plain English word stands in when the string table has no entry, so the view starts with
    // a name that can be used.
    FViewName = GlobalStringsBase.Automatic.isEmpty() ? QStringLiteral("Automatic") : GlobalStringsBase.Automatic;
    FPropertiesArr = std::make_unique<TPropertiesArr>();
    // Has to come before the connects below, which use the tool buttons it creates.
    CreateControls();
    SetUpRobotGrid();
    Popup1 = new TPopup(this);
    Popup1->setObjectName(QStringLiteral("Popup1"));
    auto *popupLayout = new QVBoxLayout(Popup1);
    popupLayout->setContentsMargins(0, 0, 0, 0);
    FTableMenu = new TTableMenu(Popup1);
    // The popup takes the menu's own size before the menu joins the layout; from then on the
    // layout stretches the menu to the popup.
    Popup1->resize(FTableMenu->size());
    popupLayout->addWidget(FTableMenu);
    FTableMenu->SetColumnsChangeCheck([this] { TableMenuColumnsChanged(); });
    FTableMenu->SetSelectColumnEvent([this] { TableMenuSelectColumn(); });
    Popup1->SetOnClosePopup([this] { Popup1ClosePopup(); });
    connect(sbPopupMenu, &QToolButton::clicked, this, [this] { sbPopupMenuClick(sbPopupMenu); });
    connect(sbInfoParams, &QToolButton::clicked, this, [this] { sbPopupMenuClick(sbInfoParams); });
    // A size is needed before LoadFrameLayout, because the splitter sizes are worked out from
    // height() and width(). A frame not yet placed in its parent would have no useful size of its
    // own.
    resize(1324, 679);
    FLastFrameHeight = height();
    LoadFrameLayout();
    // Translation comes last so that it reaches the controls created above, the table menu
    // included. Tabs are looked up by object name, so translated captions do not break the
    // lookups.
    if (Settings && Settings->Translate())
        TranslateWidgets(*Settings->Translate(), this);
}

TFrameAnalyze::~TFrameAnalyze()
{
    // The splitters and the info table's header are read here, so this has to happen while the
    // child widgets still exist.
    SaveFrameLayout();
    // The views hold no kernel pointers; the project (documents, kernel) goes last.
    sgAnalysis->setModel(nullptr);
    sgFastPivotFixed->setModel(nullptr);
    sgFastPivot->setModel(nullptr);
    grdData->setModel(nullptr);
    sgCrossTable->setModel(nullptr);
    // The callback captures the frame. Cleared here, it cannot run while the children are
    // destroyed after the frame's own members.
    Popup1->SetOnClosePopup(nullptr);
    // QWidget's destructor hides the children, and the combo's hide closes its list: its
    // callback would run on a frame whose members are gone.
    static_cast<TFilterCombo *>(cbFilters)->OnClosePopup = nullptr;
    FProject.reset();
}

// Creates the widgets and connects them. The order matters in several places: tabs are named by
// position, signals are connected after initial values are set, and event filters are installed
// once the widgets eventFilter reads exist.
void TFrameAnalyze::CreateControls()
{
    setStyleSheet(QLatin1String(FrameStyle));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    // Makes the widget paint the background that the style sheet gives to Panel2.
    Panel2->setAttribute(Qt::WA_StyledBackground);
    root->addWidget(Panel2);
    auto *panelLayout = new QVBoxLayout(Panel2);
    panelLayout->setContentsMargins(0, 0, 0, 0);

    Splitter1 = new QSplitter(Qt::Vertical, Panel2);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Without this a pane could be dragged down to size 0 and vanish from view.
    Splitter1->setChildrenCollapsible(false);
    panelLayout->addWidget(Splitter1);

    TabControl1 = new QTabWidget(Splitter1);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->addTab(CreateDataTab(), QStringLiteral("Data"));
    TabControl1->addTab(CreateKanbanTab(), QStringLiteral("Kanban"));
    TabControl1->addTab(CreateRatiosTab(), QStringLiteral("Ratios"));
    TabControl1->addTab(CreateCrossTab(), QStringLiteral("Cross table"));
    sgRobot = EmptyGrid("sgRobot", TabControl1);
    TabControl1->addTab(Page(sgRobot), QStringLiteral("Artificial Intelligence"));
    // The position is fixed by the calls above: Data 0, Kanban 1, Ratios 2, Cross table 3, so this
    // page is 4. A tab inserted before it shifts both this number and the 5 used for Filters.
    TabControl1->widget(4)->setObjectName(QStringLiteral("tbRobot"));
    grFilterChecks = EmptyGrid("grFilterChecks", TabControl1);
    grFilterChecks->setColumnCount(2);
    grFilterChecks->setColumnWidth(0, 233);
    grFilterChecks->setColumnWidth(1, 346);
    TabControl1->addTab(Page(grFilterChecks), QStringLiteral("Filters"));
    // Filters comes right after the AI page, hence 5. The names set here are what IndexOfTab,
    // ActiveViewTab and the tab handler compare.
    TabControl1->widget(5)->setObjectName(QStringLiteral("tbFilters"));
    TabControl1->addTab(CreateCodeTab(), QStringLiteral("Code"));
    // The AI view is reached through the ribbon, Filters and Code by code only.
    for (const char *hidden : {"tbRobot", "tbFilters", "tbCode"})
        TabControl1->setTabVisible(IndexOfTab(QLatin1String(hidden)), false);
    // The first tab is chosen before currentChanged is connected, so TabControl1Change does not
    // run during construction.
    TabControl1->setCurrentIndex(IndexOfTab(QStringLiteral("tbFullPivot")));
    connect(TabControl1, &QTabWidget::currentChanged, this, [this] { TabControl1Change(); });
    // eventFilter uses the control's Resize and Show events to place the strip of buttons beside
    // the tabs. The Kanban exists by now, which matters because eventFilter reads its viewport on
    // each event.
    TabControl1->installEventFilter(this);

    // The strip in the tab header row, right of the last visible tab.
    Panel1 = new QWidget(TabControl1);
    // The strip is a free child of the tab control and in no layout; PlaceHeaderStrip gives it its
    // geometry.
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto *strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(8, 0, 4, 0);
    sbPopupMenu = ToolButton("sbPopupMenu", QStringLiteral("Ratios"), Panel1);
    strip->addWidget(sbPopupMenu);
    auto *layFilterList = new QWidget(Panel1);
    layFilterList->setObjectName(QStringLiteral("layFilterList"));
    auto *filters = new QHBoxLayout(layFilterList);
    filters->setContentsMargins(0, 0, 0, 0);
    auto *combo = new TFilterCombo(layFilterList);
    // While the list is open, "Without filter" reads as the command it is.
    combo->OnPopup = [combo] {
        if (combo->count() > 0)
            combo->setItemText(0, GlobalStrings.ClearFilters);
    };
    combo->OnClosePopup = [this] { cbFiltersClosePopup(); };
    cbFilters = combo;
    cbFilters->setObjectName(QStringLiteral("cbFilters"));
    // Sized once, not by the items it held when first shown ("Temporary Filter" comes later).
    cbFilters->setFixedWidth(200);
    // The open list is wider than the 200 units of the closed box, so longer filter names can be
    // read.
    cbFilters->view()->setMinimumWidth(300);
    filters->addWidget(cbFilters);
    bFilters = new QPushButton(QStringLiteral("Filters"), layFilterList);
    bFilters->setObjectName(QStringLiteral("bFilters"));
    filters->addWidget(bFilters);
    strip->addWidget(layFilterList);
    bBack = new QPushButton(QStringLiteral("Back"), Panel1);
    bBack->setObjectName(QStringLiteral("bBack"));
    // StartDrillDown shows this button; bBackClick and leaving the Data tab hide it again.
    bBack->hide();
    strip->addWidget(bBack);
    strip->addStretch(1);
    edSearch = new QLineEdit(Panel1);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Search..."));
    edSearch->setFixedWidth(138);
    // Enter starts the search and other keys clear the struck-out look; both are handled in
    // eventFilter.
    edSearch->installEventFilter(this);
    strip->addWidget(edSearch);
    // This signal is also sent when code changes the index or refills the list. Such code sets
    // FcbFiltersLocked around the change, and cbFiltersChange returns at once while it is set.
    connect(cbFilters, &QComboBox::currentIndexChanged, this, [this] { cbFiltersChange(); });
    connect(bBack, &QPushButton::clicked, this, [this] { bBackClick(); });
    // The scoring ratio's name is cleared before the host's command runs, so RatioScoring() is
    // null for as long as the command leaves it unset.
    connect(bFilters, &QPushButton::clicked, this, [this] {
        FRatioScoringName.clear();
        if (IFrameHost *host = FrameHost())
            host->acFiltersRatiosExecute(bFilters);
    });

    auto *layout1 = new QWidget(Splitter1);
    layout1->setObjectName(QStringLiteral("Layout1"));
    auto *lower = new QHBoxLayout(layout1);
    lower->setContentsMargins(1, 0, 1, 1);
    Splitter2 = new QSplitter(Qt::Horizontal, layout1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    lower->addWidget(Splitter2);
    Splitter2->addWidget(CreateInfoPanel());
    Splitter2->addWidget(CreateChartArea());
    Splitter2->setStretchFactor(1, 1);
    // Tabs first, lower part second: the layout code reads Splitter1->sizes()[0] as the height of
    // the tabs and [1] as that of the info table and chart.
    Splitter1->addWidget(TabControl1);
    Splitter1->addWidget(layout1);
    // Extra height goes to the lower part first, so growing the window leaves the tables at about
    // the height the user chose.
    Splitter1->setStretchFactor(1, 1);
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { TabControl1Resize(); });
}

// Builds the Kanban page. The view holds no data: the model reads FKanban, the delegate and header
// draw through the frame, and the connects below turn mouse and keyboard into calls on the frame.
QWidget *TFrameAnalyze::CreateKanbanTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbFullPivot"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    sgAnalysis = new TKanbanGrid(*this, page);
    sgAnalysis->setObjectName(QStringLiteral("sgAnalysis"));
    // The custom header is installed before horizontalHeader() is read below, so the settings and
    // connects apply to it and not to the view's default one.
    sgAnalysis->setHorizontalHeader(new TKanbanHeader(*this, sgAnalysis));
    FKanbanModel = new TKanbanModel(FKanban, sgAnalysis);
    // A view gets its selection model from setModel, so the connect to currentChanged further down
    // has to come after this line. Setting another model later would leave that connect on the old
    // selection model.
    sgAnalysis->setModel(FKanbanModel);
    sgAnalysis->setItemDelegate(new TKanbanDelegate(*this));
    sgAnalysis->verticalHeader()->hide();
    sgAnalysis->setShowGrid(false);
    // The cells paint the selection themselves: the view selects nothing, so the
    // platform never lays its highlight under them; the current cell is the selection.
    sgAnalysis->setSelectionMode(QAbstractItemView::NoSelection);
    // KanbanContentRect adds scroll bar values to viewport positions. That sum is right when both
    // count pixels, which per-pixel scrolling gives in both directions.
    sgAnalysis->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    sgAnalysis->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    sgAnalysis->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without tracking, the entered signal comes only while a mouse button is held, and the hover
    // effect would not follow a free mouse.
    sgAnalysis->setMouseTracking(true);
    QHeaderView *header = sgAnalysis->horizontalHeader();
    header->setFixedHeight(26);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(sgAnalysis);

    // A mouse click usually raises both this signal and currentChanged. The second call finds the
    // cluster already selected and returns. This one is still needed when the clicked cell was
    // current already, as after a header click.
    connect(sgAnalysis, &QTableView::clicked, this,
            [this](const QModelIndex &AIndex) { sgAnalysisSelectCell(AIndex.column(), AIndex.row()); });
    // Brings keyboard moves to the same handler as clicks. Code that moves the current cell blocks
    // the selection model's signals so as not to land here.
    connect(sgAnalysis->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &ACurrent) {
                if (ACurrent.isValid())
                    sgAnalysisSelectCell(ACurrent.column(), ACurrent.row());
            });
    connect(sgAnalysis, &QTableView::doubleClicked, this,
            [this](const QModelIndex &AIndex) { sgAnalysisCellDblClick(AIndex.column(), AIndex.row()); });
    connect(sgAnalysis, &QTableView::entered, this,
            [this](const QModelIndex &AIndex) { SetHoverCell(AIndex.column(), AIndex.row()); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int ASection) { sgAnalysisHeaderClick(ASection); });
    // The headers carry the window's grid menu, for the column under the mouse.
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint &APos) {
        // The result is -1 to the right of the last column; the menu still opens then, for the
        // column that was active before.
        const int col = header->logicalIndexAt(APos);
        if (col >= 0)
            sgAnalysisHeaderClick(col);
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmGrid")))
                menu->popup(header->mapToGlobal(APos));
    });
    // FillFullPivot also moves sections, to bring them back to the kernel's order, and sets
    // FColumnMoving meanwhile. The visual positions can serve as indexes into the parameter list
    // because that refill keeps visual and logical order equal.
    connect(header, &QHeaderView::sectionMoved, this, [this](int, int AFrom, int ATo) {
        if (!FColumnMoving)
            sgAnalysisColumnMoved(AFrom, ATo);
    });
    // The flag is true while widths are being set by code; once a mouse button has been released
    // over the cells it is false, and a resize marks the project as changed. The Others panel
    // follows the new width in both cases.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!FAllowColumnResizeForSaveEnabled && FProject)
            SetNeedSave(true);
        UpdateCellOthersPanel(-1);
    });
    connect(sgAnalysis->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateCellOthersPanel(-1); });
    connect(sgAnalysis->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateCellOthersPanel(-1); });
    // Mouse and Leave events go to the viewport and not to the view itself, so the filter has to
    // sit there.
    sgAnalysis->viewport()->installEventFilter(this);
    // As a child of the viewport the panel lies over the cells, and its position is given in
    // viewport coordinates.
    layOthers = CreateOthersPanel(sgAnalysis->viewport());
    return page;
}

// Builds the strip that changes how many clusters a column shows. It stays hidden until
// UpdateCellOthersPanel places it at a column.
QFrame *TFrameAnalyze::CreateOthersPanel(QWidget *AParent)
{
    auto *panel = new QFrame(AParent);
    panel->setObjectName(QStringLiteral("layOthers"));
    panel->resize(481, 25);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(0);
    auto *others = ToolButton("sbOtherSetting",
                              GlobalStrings.Others.isEmpty() ? QStringLiteral("Others") : GlobalStrings.Others, panel);
    others->setMinimumWidth(33);
    // With a default action the button takes its text, state and effect from the host's action;
    // the text given above remains only when there is no host or no such action.
    if (IFrameHost *host = FrameHost())
        if (QAction *action = host->Action(QStringLiteral("acChgOthers")))
            others->setDefaultAction(action);
    layout->addWidget(others);
    // The last number is the change asked for: -10 shows ten clusters fewer, 1 shows one more and
    // 0 goes back to the default. It travels through btnMinMaxClick to IncDecVisibleSet.
    const struct
    {
        const char *Name;
        const char *Text;
        int Width;
        int Tag;
    } buttons[] = {{"btnMax", "All", 38, VisibleAll}, {"btnMin", "Min", 40, VisibleMin}, {"sbtnDec10", "-10", 30, -10},
                   {"sbtnDec", "-1", 30, -1},         {"sbDflt", "Default", 89, 0},      {"sbtnInc", "+1", 30, 1},
                   {"sbtnInc10", "+10", 30, 10}};
    for (const auto &b : buttons) {
        QToolButton *button = ToolButton(b.Name, QLatin1String(b.Text), panel);
        button->setFixedWidth(b.Width);
        button->setProperty("Tag", b.Tag);
        // Copied into a local so the lambda captures the number by value; b refers to an array
        // that is gone once this method returns.
        const int tag = b.Tag;
        connect(button, &QToolButton::clicked, this, [this, tag] { btnMinMaxClick(tag); });
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // Dragging the panel up or down changes the number of visible clusters.
    panel->setCursor(Qt::SizeVerCursor);
    // Child widgets inherit the cursor set above, so the buttons are given the arrow back; the
    // sizing cursor is left for the bare parts of the panel.
    for (QToolButton *button : panel->findChildren<QToolButton *>())
        button->setCursor(Qt::ArrowCursor);
    // Presses and drags on the panel arrive in OthersPanelEvent by way of eventFilter.
    panel->installEventFilter(this);
    panel->hide();
    return panel;
}

// Builds the table of names and values. It is created without a parent because the splitter takes
// it over.
QWidget *TFrameAnalyze::CreateInfoPanel()
{
    sgInfo = new QTableWidget(0, 2);
    sgInfo->setObjectName(QStringLiteral("sgInfo"));
    sgInfo->setHorizontalHeaderLabels({GlobalStrings.Ratio.isEmpty() ? QStringLiteral("Ratio") : GlobalStrings.Ratio,
                                       GlobalStrings.Value.isEmpty() ? QStringLiteral("Value") : GlobalStrings.Value});
    // Each header item carries a fixed name beside its visible text, which depends on the
    // language.
    sgInfo->horizontalHeaderItem(0)->setData(Qt::UserRole, QStringLiteral("scRate"));
    sgInfo->horizontalHeaderItem(1)->setData(Qt::UserRole, QStringLiteral("scValue"));
    sgInfo->verticalHeader()->hide();
    sgInfo->verticalHeader()->setDefaultSectionSize(20);
    sgInfo->setAlternatingRowColors(true);
    sgInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The user may swap the two columns. SaveFrameLayout stores the visual position of column 0
    // and LoadFrameLayout restores it.
    sgInfo->horizontalHeader()->setSectionsMovable(true);
    sgInfo->horizontalHeader()->setFixedHeight(25);
    sgInfo->horizontalHeader()->setStretchLastSection(true);
    sgInfo->horizontalHeader()->setMinimumSectionSize(49);
    sgInfo->setColumnWidth(0, 161);
    sgInfo->resize(273, sgInfo->height());
    // The "..." button sits in the grid's header, at the first column's right edge.
    sbInfoParams = ToolButton("sbInfoParams", QStringLiteral("..."), sgInfo->horizontalHeader());
    sbInfoParams->setFixedSize(25, 25);
    return sgInfo;
}

// Puts the row of chart buttons above the chart; the stretch of 1 gives the chart the height the
// buttons do not need.
QWidget *TFrameAnalyze::CreateChartArea()
{
    auto *area = new QWidget;
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel3 = new QWidget(area);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *tools = new QHBoxLayout(Panel3);
    tools->setContentsMargins(2, 0, 2, 0);
    // These buttons are not kept in members; code that needs one, such as the tutorial in
    // sgAnalysisSelectCell, finds it by name under Panel3.
    for (const char *name : {"sbLine", "sbCompareLines", "sbPie", "sbHistogram"})
        tools->addWidget(ToolButton(name, QString(), Panel3, true));
    sbMulti = ToolButton("sbMulti", QString(), Panel3, true);
    tools->addWidget(sbMulti);
    tools->addWidget(ToolButton("sbLegend", QString(), Panel3, true));
    // The window's bar-type menu, its text and image following the type chosen.
    QToolButton *periods = ToolButton("pbChartPeriods", QStringLiteral("Periods"), Panel3);
    periods->setPopupMode(QToolButton::InstantPopup);
    // The menu remains the host's: QToolButton::setMenu does not take ownership, so the host's
    // menu is shared and not deleted with the button.
    if (IFrameHost *host = FrameHost())
        periods->setMenu(host->Menu(QStringLiteral("pmChartPeriods")));
    tools->addWidget(periods);
    tools->addStretch(1);
    layout->addWidget(Panel3);
    Chart = CreateChart(area);
    layout->addWidget(Chart, 1);
    return area;
}

// Tabs are compared by the page's object name, not by caption or position, since captions are
// translated and the AI caption also depends on the width. The result is -1 when no page has the
// name.
int TFrameAnalyze::IndexOfTab(const QString &AName) const
{
    for (int i = 0; i < TabControl1->count(); ++i)
        if (TabControl1->widget(i)->objectName() == AName)
            return i;
    return -1;
}

// ---- The project ----

bool TFrameAnalyze::AddNewProject(std::unique_ptr<TProject> AProject)
{
    // This frees the former project together with its kernel. The cross table is emptied right
    // afterwards, before anything can repaint from its old pointers.
    FProject = std::move(AProject);
    // Nothing shown may keep pointing into the project before.
    FCrossArr->Clear();
    FCross = {};
    FCrossModel->Reset();
    DataSourceChanged();
    TDocument *document = FProject->ActiveDocument();
    // Selects, fills and draws from the new kernel with default settings; a stored view is applied
    // afterwards and so overrides them.
    ShowLoadedProject();
    // The project's own compare period is handed back to it, so the call matters for what it
    // applies to the loaded kernel, not for a new value.
    if (Fin()->IsComparePeriods())
        FProject->SetComparePeriod(FProject->ComparePeriod());
    // A project file opens with the view named by the fixed word "Automatic". For other documents
    // view 1 is loaded when there is one: with Count() equal to 2 it is the last, and with 1 the
    // defaults from ShowLoadedProject stay.
    if (IsQrdFile()) {
        FViewName = QStringLiteral("Automatic");
        LoadView();
    } else if (FProject->QrdFile()->Views()->Count() > 1) {
        LoadView(FProject->QrdFile()->Views()->Elements(1));
    }
    // Only documents with a file behind them are remembered; another source has no file name that
    // could be opened again.
    if ((document->GetIsFile() || IsQrdFile()) && Settings)
        Settings->AddRecentDocument(DocumentFullName());
    DoChangeDocument();
    return true;
}

// Starts the view afresh on a loaded kernel: All is selected, a ratio is picked, then the tables
// are filled. Selection and ratio come first because the fills read them.
void TFrameAnalyze::ShowLoadedProject()
{
    TFinance *fin = Fin();
    SelectCluster(fin->All());
    // Sum is the first choice when the data has a money column; otherwise the number of rows is
    // analysed. A ratio that is not found leaves the name empty, and Ratio() then returns null.
    TRatio *ratio = fin->IsMoneyUsed() ? fin->RatioByType(TRatioType::Sum) : fin->RatioByType(TRatioType::Count);
    FRatioName = ratio ? ratio->Name() : QString();
    DataSourceChanged();
    if (ActiveViewTab() == QLatin1String("tbData"))
        FillData();
    // With no rows the method stops here, so the Data tab may be filled but the info table,
    // Kanban, filter list, period and chart style are not touched.
    if (fin->All()->GetCount() == 0)
        return;
    FillInfoTable();
    FillFullPivot();
    FillFilterList();
    const TTimonList &rows = fin->All()->Timons();
    // The first and last rows give the period that sgAnalysisSelectCell later passes to
    // CustomizePeriod, so it starts out covering the whole table. This relies on All's rows being
    // in order of time.
    if (!rows.empty()) {
        FDayFrom = rows.front()->Time;
        FDayTo = rows.back()->Time;
    }
    SetDrawChartStyle(TChartStyle::Line);
}

// Returns true when the caller may go on. A source without a dialog counts as success; a cancelled
// dialog gives false. Both mark the project with SetNoIniForm(true).
bool TFrameAnalyze::RunDocumentDialog(bool AShowDialog)
{
    const IDocument &document = FProject->Documents().at(0);
    std::shared_ptr<IDocumentDialog> dialog;
    if (!TDataManager::CreateDialog(document, dialog) || !dialog) {
        FProject->SetNoIniForm(true);
        return true;
    }
    // A file passes true here whatever the caller asked for; other sources pass the caller's wish.
    const bool result = dialog->Execute(document->GetIsFile() || AShowDialog);
    if (!result)
        FProject->SetNoIniForm(true);
    return result;
}

// Loads the kernel and shows it, asking TLoadStatusRule after each try what to do. Returns true
// once the analysis is shown and false when the load is discarded or the user cancels the source
// dialog.
bool TFrameAnalyze::UpdateAndShow(bool AShowSettings, bool AAllowDialogs, TWorkScope *AWork)
{
    // The reload frees the kernel's objects: the selection is kept by name only, and
    // the chart lets go of its series.
    ChartKernelChanged();
    // There is no limit in the loop itself: the attempt number goes to the rule, which can answer
    // differently as it grows. A case other than RetrySource leaves the method.
    for (int attempt = 0;; ++attempt) {
        TFinStatus status = TFinStatus::FinNone;
        if (AWork) {
            // The kernel fills the progress from 35 to 100; Reload gives the span from 0 to 35 to
            // reading the document. The part ends with this block, before the progress itself is
            // closed.
            const TFeedbackPart part(AWork->Feedback(), ReloadDocumentShare, 100);
            status = FProject->UpdateFinance(AShowSettings, &AWork->Feedback());
        } else {
            status = FProject->UpdateFinance(AShowSettings);
        }
        switch (TLoadStatusRule::ForReload(status, attempt)) {
        case TLoadDecision::Show:
            // The progress goes, and the warnings are told, before the analysis is shown.
            if (AWork)
                AWork->End();
            ShowLoadedProject();
            return true;
        case TLoadDecision::Discard:
            return false;
        case TLoadDecision::RetrySource:
            // An unattended reload shows no dialog; the source is simply read again.
            if (AAllowDialogs && !RunDocumentDialog(true))
                return false;
            break;
        }
    }
}

// Reads the document again and rebuilds the analysis with the same view. Returns true when the new
// analysis is shown.
bool TFrameAnalyze::Reload(bool AShowDialog)
{
    // One progress and one Cancel for the document and the kernel alike.
    TFeedback feedback;
    TWorkScope work(feedback);
    {
        // The inner braces end this part before the kernel's part begins, so the two spans of the
        // progress do not overlap.
        const TFeedbackPart part(feedback, 0, ReloadDocumentShare);
        // A failed or cancelled read returns before the frame has saved or changed anything of its
        // view.
        if (!FProject->Reload(AShowDialog, &feedback))
            return false;
    }
    // While this is set IsPaintBlocked() is true, so a repaint during the load gives empty cells
    // instead of reading a half-built kernel.
    FProject->SetIsReLoading(true);
    bool shown = false;
    try {
        // The view is stored by name before the kernel is rebuilt, and LoadView puts it onto the
        // new objects below.
        SaveView();
        shown = UpdateAndShow(false, AShowDialog, &work);
    } catch (...) {
        // The flag has to be cleared on this path too, or the Kanban would go on painting empty
        // cells after the error was reported.
        FProject->SetIsReLoading(false);
        throw;
    }
    // Cleared before LoadView and FillFullPivot, because with painting blocked the cells would
    // stay empty and the Others panel hidden.
    FProject->SetIsReLoading(false);
    LoadView();
    FillFullPivot();
    return shown;
}

// The earlier change mark is kept: a project already marked stays marked even when the dialog is
// cancelled or the load fails.
void TFrameAnalyze::EditDocument()
{
    bool result = false;
    if (RunDocumentDialog(true))
        result = UpdateAndShow(true, true);
    SetNeedSave(NeedSave() || result);
}

// Shows the options and applies them. A nonzero AUseSettings also shows the common tab.
void TFrameAnalyze::OpenOptions(int AUseSettings)
{
    IOptionsDialog *dialog = OptionsDialog();
    if (!dialog)
        return;
    TFinance *fin = Fin();
    dialog->SetShowCommonTab(AUseSettings != 0);
    dialog->Execute(fin, FProject->Documents().at(0));
    SetNeedSave(NeedSave() || dialog->Result());
    // Without a money column the chosen ratio may have nothing to work on, so the row count takes
    // its place. This is done even when the dialog was cancelled.
    if (!fin->IsMoneyUsed())
        if (const TRatio *count = fin->RatioByType(TRatioType::Count))
            FRatioName = count->Name();
    if (!dialog->Result())
        return;
    // The view is saved before the selection moves to All and the table may be loaded again, so
    // LoadView at the end can bring back what the user had.
    SaveView();
    SelectCluster(fin->All());
    // The table is loaded again with the columns chosen; the view is kept by name.
    if (dialog->IsReloadRequired())
        UpdateAndShow(false, false);
    dialog->RatesRestore();
    LoadView();
}

// Collects what lives in the widgets before the project is written. Widths are taken by logical
// column; a hidden column reports 0.
void TFrameAnalyze::SaveBeforeWrite()
{
    std::vector<float> widths;
    for (int i = 0; i < FKanbanModel->columnCount({}); ++i)
        widths.push_back(float(sgAnalysis->columnWidth(i)));
    FProject->SaveColumnSettingAndCache(widths);
    SaveView();
}

// Asks for a name and writes the project there. An empty answer means the user gave up, and
// nothing is changed.
void TFrameAnalyze::SaveAs()
{
    const TDocument *document = FProject->ActiveDocument();
    QString folder;
    QString name = DocumentName();
    if (document->GetIsFile()) {
        folder = QFileInfo(DocumentFullName()).absolutePath();
        // Only the last extension is cut, so "sales.2020.xlsx" is offered as "sales.2020".
        name = QFileInfo(name).completeBaseName();
    } else {
        // A source without a file can have a name that file systems refuse. The listed characters
        // are taken out and not replaced: "Sales: 1/2" becomes "Sales 12". The expression is
        // static so that it is compiled once.
        static const QRegularExpression invalid(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])"));
        name.remove(invalid);
    }
    const QString chosen = UserInterface().SaveFileName(
        QStringLiteral("Save"), TDataManager::ToChooserFilter(TProject::GetFilterString()), folder, name);
    if (chosen.isEmpty())
        return;
    SaveBeforeWrite();
    // The change mark goes only when the write succeeded and the project now counts as a project
    // file; otherwise it stays, so the user is still told of unsaved work.
    if (FProject->SaveToFile(chosen) && FProject->IsQrdFile()) {
        if (Settings)
            Settings->AddRecentDocument(chosen);
        SetNeedSave(false);
    }
}

// Saving in place needs a project file with a known name. A document just opened from another
// format, or one without a file, goes through SaveAs instead.
void TFrameAnalyze::Save(bool ASaveAs)
{
    if (ASaveAs || DocumentFullName().isEmpty() || !IsQrdFile()) {
        SaveAs();
        return;
    }
    SaveBeforeWrite();
    // The mark follows the result: a failed write leaves the project marked as changed.
    SetNeedSave(!FProject->SaveToFile(DocumentFullName()));
}

// Brings the document's tab up to date with its name and change mark, then tells the listener,
// even when there is no tab or project yet. SetNeedSave calls this each time, whether or not the
// mark changed.
void TFrameAnalyze::DoChangeDocument()
{
    if (FThisTab && FProject) {
        const QString caption = DocumentName() + (NeedSave() ? QStringLiteral("*") : QString());
        FThisTab->SetText(caption);
        // Only a real file gets its full path as the tip; otherwise an empty text clears the one
        // shown before.
        const bool hint = FProject->ActiveDocument()->GetIsFile() && !DocumentFullName().isEmpty();
        FThisTab->setProperty("Hint", hint ? DocumentFullName() : QString());
        // A page of a QTabWidget sits in the widget's inner stack, so the tab control is the
        // parent's parent. The cast gives null when the tab is placed elsewhere, and the tip is
        // then skipped.
        if (auto *tabs = qobject_cast<QTabWidget *>(FThisTab->parentWidget() ? FThisTab->parentWidget()->parentWidget()
                                                                             : nullptr))
            tabs->setTabToolTip(tabs->indexOf(FThisTab), hint ? DocumentFullName() : QString());
    }
    if (FOnDocumentChange)
        FOnDocumentChange(this);
}

// The caption is written at once, so a tab attached after the project was loaded does not wait for
// the next change.
void TFrameAnalyze::SetThisTab(TTabItemClose *ATab)
{
    FThisTab = ATab;
    DoChangeDocument();
}

QString TFrameAnalyze::DocumentName() const
{
    return FProject ? FProject->DocumentName() : QString();
}

QString TFrameAnalyze::DocumentFullName() const
{
    return FProject ? FProject->DocumentFullName() : QString();
}

bool TFrameAnalyze::IsQrdFile() const
{
    return FProject && FProject->IsQrdFile();
}

bool TFrameAnalyze::NeedSave() const
{
    return FProject && FProject->NeedSave();
}

// Goes through DoChangeDocument so that the star in the caption agrees with the mark.
void TFrameAnalyze::SetNeedSave(bool AValue)
{
    if (!FProject)
        return;
    FProject->SetNeedSave(AValue);
    DoChangeDocument();
}

bool TFrameAnalyze::IsTimeUsed() const
{
    return Fin() && Fin()->IsTimeUsed();
}

// ---- Tutorial ----

ITutorial *TFrameAnalyze::Tutorial() const
{
    IFrameHost *host = FrameHost();
    return host ? &host->Tutorial() : nullptr;
}

// Returns whether the slide was shown. A missing host or control gives false, so callers can pass
// the result of findChild without a test.
bool TFrameAnalyze::TryTutorialOn(TSlide ASlide, QWidget *AControl, double AVOffset)
{
    ITutorial *tutorial = Tutorial();
    return tutorial && AControl && tutorial->TryTutorial(ASlide, AControl, AVOffset);
}

bool TFrameAnalyze::TryTutorialAt(TSlide ASlide, QTableView *AGrid, int ACol, const QRectF &ABand, double AVOffset)
{
    ITutorial *tutorial = Tutorial();
    return tutorial && AGrid &&
        tutorial->TryTutorial(ASlide, TTutorialTarget::GridColumn(AGrid, ACol), ABand, AVOffset);
}

// Points at a row by placing the hint AExtra below it: a row whose band ends at 60 with AExtra 5
// gives an offset of 65. When the row has no band the offset is 0.
bool TFrameAnalyze::TryTutorialAtRow(TSlide ASlide, QTableView *AGrid, int ACol, int ARow, double AExtra)
{
    const QRectF band = GridRowBand(AGrid, ARow);
    return TryTutorialAt(ASlide, AGrid, ACol, band, band.isNull() ? 0 : band.bottom() + AExtra);
}

// Describes the header as a band just above row 0. With a header 26 high and row 0 starting at 26,
// the band runs from 0 to 26 and the hint is offset by 26. Without rows the top is taken as 0.
bool TFrameAnalyze::TryTutorialAtHeader(TSlide ASlide, QTableView *AGrid, int ACol)
{
    const double height = AGrid->horizontalHeader()->height();
    const QRectF first = GridRowBand(AGrid, 0);
    const double top = first.isNull() ? 0 : first.top();
    return TryTutorialAt(ASlide, AGrid, ACol, QRectF(0, top - height, 0, height), top);
}

bool TFrameAnalyze::TryTutorialOnTab(TSlide ASlide, QTabWidget *ATabs, int AIndex)
{
    ITutorial *tutorial = Tutorial();
    return tutorial && ATabs && AIndex >= 0 &&
        tutorial->TryTutorial(ASlide, TTutorialTarget::TabItem(ATabs, AIndex), QRectF(), 0);
}

// The host's document tabs are not part of this frame, so they are looked up by name. With no tabs
// the index is -1, which TryTutorialOnTab rejects.
bool TFrameAnalyze::TryTutorialOnLastDocumentTab(TSlide ASlide)
{
    IFrameHost *host = FrameHost();
    auto *tabs = host ? qobject_cast<QTabWidget *>(host->Control(QStringLiteral("tbcAnalyze"))) : nullptr;
    return tabs && TryTutorialOnTab(ASlide, tabs, tabs->count() - 1);
}

// Shows what the asked slide needs, sometimes after preparing the view for it. Tests on
// CurrentSlide continue a lesson already running, while those on ASlide answer the caller's
// request.
void TFrameAnalyze::ShowTutorial(TSlide ASlide)
{
    IFrameHost *host = FrameHost();
    const auto hostControl = [host](const char *AName) { return host ? host->Control(QLatin1String(AName)) : nullptr; };
    if (CurrentSlide == TSlide::s4BarsSelectBars)
        TryTutorialOn(TSlide::s4BarsSelectBars, hostControl("chkBarsShow"));
    switch (ASlide) {
    case TSlide::s1LastMonth:
        TryTutorialAtRow(TSlide::s1LastMonth, sgAnalysis, 0, 5);
        break;
    case TSlide::s4BarsSuccessful:
        // The lesson points at row 5, so the tables are made at least 400 high and the chart pays
        // for it: 300 and 350 become 400 and 250. The lower part is not asked to go below its
        // minimum height, even if the sum then grows.
        if (TabControl1->height() < 400) {
            QList<int> sizes = Splitter1->sizes();
            if (sizes.size() == 2) {
                const int more = 400 - sizes[0];
                sizes[0] += more;
                sizes[1] = std::max(Splitter1->widget(1)->minimumSizeHint().height(), sizes[1] - more);
                Splitter1->setSizes(sizes);
            }
        }
        TryTutorialAtRow(TSlide::s4BarsSuccessful, sgAnalysis, 2, 5);
        break;
    case TSlide::s4BarsGroup:
        TryTutorialOn(TSlide::s4BarsGroup, hostControl("pbBarsShareAlloc"));
        break;
    case TSlide::s8DrillCut:
        // The tab is switched first because its handler fills the ratios grid that the slide then
        // points into.
        SetActiveViewTab(QStringLiteral("tbFastPivot"));
        DrillCutTutorial();
        break;
    case TSlide::sCommonPie:
        TryTutorialAtHeader(TSlide::sCommonPie, sgAnalysis, 2);
        break;
    case TSlide::s4BarsFinish:
        TryTutorialOnLastDocumentTab(TSlide::s4BarsFinish);
        break;
    default:
        break;
    }
    if (CurrentSlide == TSlide::s5CustomRatioFirst)
        TryTutorialAtRow(TSlide::s5CustomRatioFirst, sgAnalysis, 2, 4);
    if (ASlide == TSlide::s5CustomRatioRespHeader)
        TryTutorialAtHeader(TSlide::s5CustomRatioRespHeader, sgAnalysis, 3);
    // Offered on each call, whatever slide was asked for.
    TryTutorialOn(TSlide::s5CustomRatioFiltersClick, bFilters);
}

void TFrameAnalyze::DrillCutTutorial()
{
    ++DrillCutShown;
    TryTutorialAtRow(TSlide::s8DrillCut, sgFastPivot, 1, 1, 5);
}

void TFrameAnalyze::KanbanTutorial()
{
    // The lessons' cells are those of the sample project.
    if (DocumentName() != QLatin1String("Deals.qrd"))
        return;
    // The slides point at column 2, so at least three columns are needed.
    if (FKanbanModel->columnCount({}) > 2) {
        TryTutorialAtRow(TSlide::s1SeeSegmentHints, sgAnalysis, 2, 1, 5);
        TryTutorialAtRow(TSlide::sCommonSeeSegmentHints, sgAnalysis, 2, 3, 5);
    }
    IFrameHost *host = FrameHost();
    TryTutorialOn(TSlide::s1CompareMonth, host ? host->Control(QStringLiteral("pbComparePeriods")) : nullptr);
    TryTutorialOn(TSlide::s1Multi, sbMulti);
}

// Runs after the filter list has closed, so the hint on the document tab is not covered by it.
void TFrameAnalyze::cbFiltersClosePopup()
{
    TryTutorialOnLastDocumentTab(TSlide::s8Finish);
}

// While the kernel is marked as updating, IsPaintBlocked() holds and the Kanban paints empty
// cells, so a caller has to set this back to false when done.
void TFrameAnalyze::SetKernelUpdating(bool AValue)
{
    if (Fin())
        Fin()->SetIsUpdating(AValue);
}

// Gives the page's object name, such as "tbData", and not the visible caption. The result is empty
// when there is no page.
QString TFrameAnalyze::ActiveViewTab() const
{
    QWidget *page = TabControl1->currentWidget();
    return page ? page->objectName() : QString();
}

// An unknown name is ignored and the current tab stays. A real change runs TabControl1Change,
// which fills the newly shown table.
void TFrameAnalyze::SetActiveViewTab(const QString &ATabName)
{
    const int index = IndexOfTab(ATabName);
    if (index >= 0)
        TabControl1->setCurrentIndex(index);
}

QString TFrameAnalyze::DefaultViewFilter() const
{
    return FProject ? FProject->QrdFile()->View()->Filter : QString();
}

void TFrameAnalyze::SetDefaultViewFilter(const QString &AFilter)
{
    if (FProject)
        FProject->QrdFile()->View()->Filter = AFilter;
}

// Rebuilds the list from the kernel. The lock covers clear, the additions and the new index, as
// each of them may send the change signal and would otherwise apply a filter and refresh again.
void TFrameAnalyze::FillFilterList()
{
    if (!Fin())
        return;
    const TFilterComboItems items = BuildFilterComboItems(*Fin());
    FcbFiltersLocked = true;
    cbFilters->clear();
    for (const QString &name : items.Names)
        cbFilters->addItem(name, name);
    // Item 0 stands for no filter. With empty data it cannot be found by a filter's name, and its
    // text is free to change when the list opens.
    cbFilters->setItemData(0, QString());
    cbFilters->setCurrentIndex(items.Selected);
    FcbFiltersLocked = false;
}

// findData gives -1 for a filter not in the list; that is raised to 0, the item for no filter.
void TFrameAnalyze::SelectCurrentFilterInCombo()
{
    FcbFiltersLocked = true;
    const TFilter *current = Fin() ? Fin()->Filter() : nullptr;
    const int index = current ? cbFilters->findData(current->Name()) : 0;
    cbFilters->setCurrentIndex(std::max(index, 0));
    FcbFiltersLocked = false;
}

// Applies the filter the user picked. Item 0 leaves the pointer null, which removes the filter.
void TFrameAnalyze::cbFiltersChange()
{
    TFinance *fin = Fin();
    const int index = cbFilters->currentIndex();
    if (FcbFiltersLocked || index < 0 || !fin)
        return;
    // Items carry names (the last one may be the temporary filter), found again here.
    TFilter *filter = nullptr;
    const QString name = cbFilters->itemData(index).toString();
    if (index > 0 && name == GlobalStrings.TemporaryFilter && fin->FilterTemp())
        filter = fin->FilterTemp();
    else if (index > 0)
        for (const std::unique_ptr<TFilter> &f : fin->UserFilters())
            if (f->Name() == name)
                filter = f.get();
    // The lookup above has to come first, because FilterTemp() no longer leads to the temporary
    // filter after this line, and that may be the very filter passed to SetFilter.
    fin->SetFilterTemp(nullptr);
    fin->SetFilter(filter);
    RefreshAll();
    // Noted for the Back button: the tables no longer show what they did when the drill-down
    // began, so DecideBack is told of the change.
    FBackChanged = true;
}

// Opens the Data tab on rows narrowed by a temporary filter, which callers set beforehand when one
// is needed. The present tab and filter item are remembered for bBackClick.
void TFrameAnalyze::StartDrillDown()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    sgInfo->setFocus();
    // These three are stored before the tab and the combo change below; later they would describe
    // the drill-down itself and not the place to return to.
    FBackChanged = false;
    FBackTab = ActiveViewTab();
    FBackFilterIndex = cbFilters->currentIndex();
    // The tab change fills the grid; on the Data tab already it is filled here.
    if (FBackTab == QLatin1String("tbData"))
        FillData();
    SetActiveViewTab(QStringLiteral("tbData"));
    grdData->viewport()->update();
    grdData->setFocus();
    // Done after the tab change, so that the combo ends on the temporary item whatever the tab's
    // handler did to it.
    ShowTemporaryFilterInCombo();
    bBack->show();
}

// Adds the item once and selects it. With three items it becomes index 3; a second call finds it
// last and adds nothing. The lock keeps this from being taken for the user's choice of a filter.
void TFrameAnalyze::ShowTemporaryFilterInCombo()
{
    FcbFiltersLocked = true;
    const int last = cbFilters->count() - 1;
    if (last < 0 || cbFilters->itemText(last) != GlobalStrings.TemporaryFilter)
        cbFilters->addItem(GlobalStrings.TemporaryFilter, GlobalStrings.TemporaryFilter);
    cbFilters->setCurrentIndex(cbFilters->count() - 1);
    FcbFiltersLocked = false;
}

// Filters by the selected cluster without leaving the tab. RefreshAll rebuilds the combo's list,
// so the temporary item is put on show after it.
void TFrameAnalyze::SetTemporaryFilter()
{
    TFinance *fin = Fin();
    if (!fin || SelectedType() != TSelectedType::Cluster)
        return;
    fin->AddFilterTemp(SelectedCluster(), nullptr, nullptr, false);
    RefreshAll();
    ShowTemporaryFilterInCombo();
}

// Leaves a drill-down, choosing between another project, a refilled tab and a tab whose table can
// be kept.
void TFrameAnalyze::bBackClick()
{
    switch (DecideBack(FBackProj, FBackTab, FBackChanged)) {
    case TBackStep::None:
        break;
    case TBackStep::OtherProject:
        if (IFrameHost *host = FrameHost())
            host->ActiveTabByFileName(FBackProj);
        // Cleared so that the next Back click concerns this project again and does not jump away
        // once more.
        FBackProj.clear();
        return;
    case TBackStep::RefillTab:
        // FBackInProcess is not set here, so the tab's handler runs in full: it ends the
        // drill-down, hides the button and fills the table.
        SetActiveViewTab(FBackTab);
        break;
    case TBackStep::RestoreTab: {
        // The table still shows what it showed: the filter item before comes back and
        // the kernel drops the drill-down's rows, with no table computed again.
        FBackInProcess = true;
        // With FBackInProcess set, TabControl1Change returns at once and nothing is filled. What
        // that handler would have done for the drill-down is therefore done by hand below.
        SetActiveViewTab(FBackTab);
        FcbFiltersLocked = true;
        // The list may have been rebuilt since the index was stored, so an index past its end is
        // not used.
        if (FBackFilterIndex >= 0 && FBackFilterIndex < cbFilters->count())
            cbFilters->setCurrentIndex(FBackFilterIndex);
        FcbFiltersLocked = false;
        // Comes after the combo has gone back to its old item, because EndDrillDown leaves the
        // temporary item in the list while it is the current one.
        EndDrillDown();
        bBack->hide();
        FBackInProcess = false;
        break;
    }
    }
    TryTutorialOn(TSlide::s8ChangeParam, findChild<QWidget *>(QStringLiteral("cbParametersOfRatiosTab")));
}

// Removes the temporary filter from the kernel and its item from the combo. It may be called
// without a drill-down; then the periods are not computed again.
void TFrameAnalyze::EndDrillDown()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    // Read before the next two calls take the filter away, as the decision to recalculate depends
    // on it.
    const bool drilled = fin->FilterTemp() != nullptr;
    fin->SetFilterTemp(nullptr);
    fin->RemoveFilterTemp();
    // The Data view's rows are those of the current filter again.
    if (drilled)
        fin->RecalculatePeriods(false);
    FcbFiltersLocked = true;
    // Item 0 is kept in all cases by the test for last > 0. The temporary item goes only when it
    // is not current, since removing the current one would move the selection to another filter.
    const int last = cbFilters->count() - 1;
    if (last > 0 && cbFilters->itemData(last).toString() == GlobalStrings.TemporaryFilter &&
        cbFilters->currentIndex() != last)
        cbFilters->removeItem(last);
    FcbFiltersLocked = false;
}

// Runs the search for the text in the box. A miss strikes the text out; a hit opens the Data tab
// on the rows found.
void TFrameAnalyze::edSearchReturn()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    const TCursorSaver busy;
    const TSearchOutcome outcome = RunSearch(*fin, edSearch->text(), FPrevSrchNo);
    SetSearchFound(!outcome.StruckOut);
    if (outcome.Found) {
        StartDrillDown();
        // StartDrillDown gives the focus to the data grid, so it is brought back here and the user
        // can press Enter again or go on typing.
        edSearch->setFocus();
    }
    UpdateCellOthersPanel(-1);
}

// Returns early when the font is already right, because eventFilter calls this on each ordinary
// key press in the box.
void TFrameAnalyze::SetSearchFound(bool AFound)
{
    QFont font = edSearch->font();
    if (font.strikeOut() == !AFound)
        return;
    font.setStrikeOut(!AFound);
    edSearch->setFont(font);
}
// Stops painting of the ratios grid during a longer change. The switch is a plain flag and not a
// counter, so with nested pairs the first EndFastPivotUpdate turns painting on again.
void TFrameAnalyze::BeginFastPivotUpdate()
{
    sgFastPivot->setUpdatesEnabled(false);
}
void TFrameAnalyze::EndFastPivotUpdate()
{
    sgFastPivot->setUpdatesEnabled(true);
}
QWidget *TFrameAnalyze::RatesButton()
{
    return sbPopupMenu;
}
void TFrameAnalyze::CalcScoring()
{
    if (TFinance *fin = Fin())
        fin->CalcScoring(nullptr);
}

void TFrameAnalyze::UpdateCode()
{
    if (Fin())
        Fin()->UpdateCode();
}

// Each link from kernel to rating may be null, so the chain is tested step by step before the type
// is read.
bool TFrameAnalyze::IsRatingUsed() const
{
    TFinance *fin = Fin();
    return fin && fin->QRD() && fin->QRD()->Rating() && fin->QRD()->Rating()->RatingType != TRatingType::None;
}

bool TFrameAnalyze::IsRatioInKernel() const
{
    return Ratio() != nullptr;
}

bool TFrameAnalyze::KernelHasRatios() const
{
    return Fin() && !Fin()->Ratios().empty();
}

// Does nothing for a kernel without ratios, so front() is not called on an empty list.
void TFrameAnalyze::SelectFirstKernelRatio()
{
    if (KernelHasRatios())
        SetRatio(Fin()->Ratios().front().get());
}

// ---- What the ribbon shows ----

bool TFrameAnalyze::GetIsCRM() const
{
    return FProject && FProject->IsCRM();
}

// Looks at the last selected cell and not at the selected object, so the answer still concerns a
// cell when a whole column is selected.
bool TFrameAnalyze::IsTrendValid() const
{
    TCluster *cell = Fin() ? FSelectedCell.ResolveCluster(*Fin()) : nullptr;
    return IsTimeUsed() && cell && !cell->IsTrendInvalid(-1);
}

TRatingType TFrameAnalyze::RatingType() const
{
    TFinance *fin = Fin();
    return fin && fin->QRD() && fin->QRD()->Rating() ? fin->QRD()->Rating()->RatingType : TRatingType::None;
}

TEntityType TFrameAnalyze::EntityType() const
{
    TFinance *fin = Fin();
    return fin && fin->QRD() && fin->QRD()->Rating() ? fin->QRD()->Rating()->EntityType : TEntityType::None;
}

bool TFrameAnalyze::IsRatioValid(const QString &ARatioName) const
{
    const TRatio *ratio = FindRatio(ARatioName);
    return ratio && ratio->IsValid();
}

QString TFrameAnalyze::RatioName() const
{
    const TRatio *ratio = Ratio();
    return ratio ? ratio->Name() : QString();
}

// Setting the ratio to itself makes it the kernel's default again and redraws the chart, which is
// useful after the kernel changed. If the name is no longer found, SetRatio gets null and the
// stored name is emptied.
void TFrameAnalyze::ReapplyRatio()
{
    SetRatio(Ratio());
}

QString TFrameAnalyze::RatioScoringName() const
{
    const TRatio *ratio = RatioScoring();
    return ratio ? ratio->Name() : QString();
}

// Gathers the names of the ratios whose stored scoring change is Conversion. A ratio without a
// stored part is passed over.
QStringList TFrameAnalyze::ConversionRatioNames() const
{
    QStringList names;
    if (TFinance *fin = Fin())
        for (const auto &ratio : fin->Ratios())
            if (ratio->QRD && ratio->QRD->Scoring == TRatioScoringChange::Conversion)
                names << ratio->Name();
    return names;
}

// Returns a plain copy for the ribbon, so nothing in it points into the kernel. Without a kernel
// the fields keep their default values.
TFramePeriods TFrameAnalyze::Periods() const
{
    TFramePeriods periods;
    TFinance *fin = Fin();
    if (!fin)
        return periods;
    periods.PeriodFast = FProject->PeriodFast();
    periods.ComparePeriod = FProject->ComparePeriod();
    periods.IsComparePeriods = fin->IsComparePeriods();
    periods.CurFrom = fin->CurPeriodFrom();
    periods.CurTo = fin->CurPeriodTo();
    periods.BaseFrom = fin->BasePeriodFrom();
    periods.BaseTo = fin->BasePeriodTo();
    return periods;
}

TFrameBars TFrameAnalyze::Bars() const
{
    TFrameBars bars;
    if (TFinance *fin = Fin()) {
        bars.IsBars = FProject->IsBars();
        bars.IsMoneyUsed = fin->IsMoneyUsed();
        bars.BarsRatio = fin->BarsRatio();
        bars.IsBarsShare = fin->IsBarsShare();
    }
    return bars;
}

// Copies the three sets out of the kernel. SetRobotSets writes them back but refreshes nothing, so
// a caller that wants to see the effect has to refresh.
TRobotSets TFrameAnalyze::RobotSets() const
{
    TFinance *fin = Fin();
    return fin ? TRobotSets{fin->MarkTypes, fin->PriorityTypes, fin->ReliabilityTypes} : TRobotSets{};
}

void TFrameAnalyze::SetRobotSets(const TRobotSets &ASets)
{
    if (TFinance *fin = Fin()) {
        fin->MarkTypes = ASets.Marks;
        fin->PriorityTypes = ASets.Priorities;
        fin->ReliabilityTypes = ASets.Reliabilities;
    }
}

void TFrameAnalyze::SetProjectPeriodFast(TPeriodFast AValue)
{
    if (FProject && FProject->QRD())
        FProject->QRD()->PeriodFast = AValue;
}

void TFrameAnalyze::FocusDataGrid()
{
    grdData->setFocus();
}

TRatio *TFrameAnalyze::FindRatio(const QString &ARatioName) const
{
    return Fin() && !ARatioName.isEmpty() ? Fin()->FindRatio(ARatioName) : nullptr;
}

// Picks the grid of the shown tab; a tab not listed falls through to the Kanban. The cast on the
// first choice gives the chain one common type, since the grids are of different classes.
void TFrameAnalyze::RepaintActiveGrid()
{
    const QString tab = ActiveViewTab();
    QWidget *grid = tab == QLatin1String("tbFastPivot") ? static_cast<QWidget *>(sgFastPivot)
        : tab == QLatin1String("tbData")                ? grdData
        : tab == QLatin1String("tbCrossTable")          ? sgCrossTable
        : tab == QLatin1String("tbRobot")               ? sgRobot
                                                        : sgAnalysis;
    grid->update();
}

int TFrameAnalyze::SelectedParamIndexInDataSet() const
{
    const TParameter *parameter = SelectedParam();
    return parameter ? parameter->IndexInDataSet() : -1;
}

// Fin() needs no test in the second half: SelectedParam() gives null when there is no kernel.
bool TFrameAnalyze::IsSelectedParamTime() const
{
    const TParameter *parameter = SelectedParam();
    return parameter && parameter == Fin()->ParameterTime();
}

bool TFrameAnalyze::HasSubKernels() const
{
    return Fin() && !Fin()->SubFins().empty();
}

void TFrameAnalyze::ReadUserRatios()
{
    if (Fin())
        Fin()->ReadUserRatios();
}

void TFrameAnalyze::ClearCache()
{
    if (FProject)
        FProject->ClearCache();
}

bool TFrameAnalyze::FullUpdate()
{
    return FProject && FProject->FullUpdate();
}

// ---- Selection ----

TSelectedType TFrameAnalyze::SelectedType() const
{
    // A stored reference counts only while its object can still be found. After a reload that lost
    // the cluster the answer is None, so on Cluster the callers may take SelectedCluster() to be
    // present.
    switch (FSelectedObject.Kind) {
    case TObjectRef::TKind::None:
        return TSelectedType::None;
    case TObjectRef::TKind::Parameter:
        return SelectedParam() ? TSelectedType::Parameter : TSelectedType::None;
    case TObjectRef::TKind::All:
    case TObjectRef::TKind::Cluster:
        return SelectedCluster() ? TSelectedType::Cluster : TSelectedType::None;
    }
    return TSelectedType::None;
}

TParameter *TFrameAnalyze::SelectedParam() const
{
    TFinance *fin = Fin();
    return fin ? FSelectedObject.ResolveParameter(*fin) : nullptr;
}

TCluster *TFrameAnalyze::SelectedCluster() const
{
    TFinance *fin = Fin();
    return fin ? FSelectedObject.ResolveCluster(*fin) : nullptr;
}

// Stores a reference made from the kernel and not the pointer, so the selection outlives the
// object. It refreshes nothing; callers do that.
void TFrameAnalyze::SelectCluster(TCluster *ACluster)
{
    FSelectedObject = Fin() ? TObjectRef::OfCluster(*Fin(), ACluster) : TObjectRef();
}

void TFrameAnalyze::SelectParameter(TParameter *AParameter)
{
    FSelectedObject = TObjectRef::OfParameter(AParameter);
}

void TFrameAnalyze::ClearSelection()
{
    FSelectedObject = {};
}

// The ratio is looked up by name at each call, because a reload creates the ratios anew. An empty
// or vanished name gives null.
TRatio *TFrameAnalyze::Ratio() const
{
    return Fin() && !FRatioName.isEmpty() ? Fin()->FindRatio(FRatioName) : nullptr;
}

// Keeps the name here and the default in the kernel in step, then redraws the chart. Passing null
// clears both.
void TFrameAnalyze::SetRatio(TRatio *ARatio)
{
    FRatioName = ARatio ? ARatio->Name() : QString();
    if (Fin())
        Fin()->SetRatioDefault(ARatio);
    RedrawChart();
}

TRatio *TFrameAnalyze::RatioScoring() const
{
    return Fin() && !FRatioScoringName.isEmpty() ? Fin()->FindRatio(FRatioScoringName) : nullptr;
}

void TFrameAnalyze::SetRatioScoringName(const QString &AName)
{
    FRatioScoringName = AName;
    RefreshAll();
}

// On the Ratios tab the parameter chosen there decides; on the other tabs it is the parameter of
// the selected cluster. All belongs to no single column, so a cluster without a parameter gives
// false.
bool TFrameAnalyze::IsPeriodColumn() const
{
    if (ActiveViewTab() == QLatin1String("tbFastPivot"))
        return Fin() && RatiosParameter() && RatiosParameter() == Fin()->ParameterTime();
    TCluster *c = SelectedCluster();
    return c && c->Parameter() && c->Parameter() == Fin()->ParameterTime();
}

bool TFrameAnalyze::IsNumericParam() const
{
    TParameter *p = SelectedParam();
    return p && p->ParameterType() == TParameterType::ptNumerical;
}

bool TFrameAnalyze::IsCanHideColumn(int AColumnIndex) const
{
    if (!Fin())
        return false;
    // -1 stands for the current column. When the grid has no current cell it stays -1, and the
    // rule receives that.
    if (AColumnIndex == -1)
        AColumnIndex = sgAnalysis->currentIndex().isValid() ? sgAnalysis->currentIndex().column() : -1;
    // The leading '::' calls the free function; without it the name would mean this method itself.
    return ::IsCanHideColumn(*Fin(), AColumnIndex);
}

// ---- Chart style (the chart itself comes with its own issue) ----

TChartStyle TFrameAnalyze::ChartStyle() const
{
    // Parameters and clusters each remember their own style, so going from a pie on a column to a
    // line on a cell and back keeps both choices.
    switch (SelectedType()) {
    case TSelectedType::Parameter:
        return FDiagramParameterType;
    case TSelectedType::Cluster:
        return FDiagramClusterType;
    case TSelectedType::None:
        break;
    }
    return TChartStyle::None;
}

// A style fits one kind of selection, so the selection is moved to suit the style before the style
// is stored. Asking for Line with a column selected selects that column's first cluster and stores
// Line as the cluster style.
void TFrameAnalyze::SetChartStyle(TChartStyle AStyle)
{
    const bool clusterStyle =
        AStyle == TChartStyle::Line || AStyle == TChartStyle::CompareLines || AStyle == TChartStyle::MultiRatio;
    const bool parameterStyle =
        AStyle == TChartStyle::Pie || AStyle == TChartStyle::CompareHistogram || AStyle == TChartStyle::MultiLine;
    if (clusterStyle && SelectedType() == TSelectedType::Parameter) {
        TCluster *first = FirstClusterOf(SelectedParam());
        // A parameter without clusters falls back to All, which can be drawn as a line.
        SelectCluster(first ? first : Fin()->All());
    } else if (parameterStyle && SelectedType() == TSelectedType::Cluster) {
        // A cluster without a parameter stays selected, and the style is then stored as the
        // cluster style.
        if (TCluster *c = SelectedCluster(); c && c->Parameter())
            SelectParameter(c->Parameter());
    }
    // The type is read again because the lines above may just have changed it.
    if (SelectedType() == TSelectedType::Parameter)
        FDiagramParameterType = AStyle;
    else
        FDiagramClusterType = AStyle;
}

void TFrameAnalyze::SetDrawChartStyle(TChartStyle AStyle)
{
    // The present style is noted before the new one is applied.
    FDrawChartStyle = ChartStyle();
    if (FKanbanModel->columnCount({}) > 3)
        TryTutorialAtRow(TSlide::s1BoiledSausages, sgAnalysis, 3, 1);
    // Outside the Ratios tab ApplyChartStyle does the whole job; on the Ratios tab the style is
    // stored and the chart redrawn here.
    if (ActiveViewTab() != QLatin1String("tbFastPivot")) {
        ApplyChartStyle(AStyle);
        return;
    }
    SetChartStyle(AStyle);
    FDrawChartStyle = AStyle;
    RedrawChart();
}

// Keeps the styles in line with comparing. While periods are compared, the style becomes a
// comparing one that fits the selection. Otherwise a left-over CompareHistogram turns into Pie and
// CompareLines into Line, since there is no second period to draw.
void TFrameAnalyze::CompareRibbonExecute()
{
    if (Fin() && Fin()->IsComparePeriods()) {
        SetChartStyle(SelectedType() == TSelectedType::Cluster ? TChartStyle::CompareLines
                                                               : TChartStyle::CompareHistogram);
        return;
    }
    if (FDiagramParameterType == TChartStyle::CompareHistogram)
        FDiagramParameterType = TChartStyle::Pie;
    if (FDiagramClusterType == TChartStyle::CompareLines)
        FDiagramClusterType = TChartStyle::Line;
}

// ---- Refresh and period commands ----

void TFrameAnalyze::UpdateHostActions()
{
    if (IFrameHost *host = FrameHost())
        host->UpdateActionsEnabled();
}

// Brings the frame up to date after a filter, period or column change. Only the table of the shown
// tab is filled; the main tables on other tabs are filled by TabControl1Change when they are
// opened.
void TFrameAnalyze::RefreshAll()
{
    if (!FProject)
        return;
    // The host's actions are renewed first, before the fast menu is filled from them.
    UpdateHostActions();
    if (ActiveViewTab() == QLatin1String("tbFullPivot"))
        FillFullPivot();
    FillFilterList();
    RedrawChart();
    if (IFrameHost *host = FrameHost())
        FillFastMenu(host->Menu(QStringLiteral("pmFastMenu")));
    FillInfoTable();
    if (ActiveViewTab() == QLatin1String("tbFastPivot"))
        FillFastPivot();
    else if (ActiveViewTab() == QLatin1String("tbCrossTable"))
        CrossTableInit();
    else if (ActiveViewTab() == QLatin1String("tbRobot"))
        FillRobot();
    else if (ActiveViewTab() == QLatin1String("tbData"))
        FillData();
    // Runs after the fills, when the kernel's values for the new filter or period are in place.
    UpdateAllConv();
    // A view being applied tells its end once, after the refreshes it caused.
    if (FOnUpdate && !FLoadingView)
        FOnUpdate(this);
}

void TFrameAnalyze::UpdateAllConv()
{
    // Every bar of the Kanban is measured against the selected cluster's share of All.
    TFinance *fin = Fin();
    TCluster *selected = SelectedType() == TSelectedType::Cluster ? SelectedCluster() : nullptr;
    // Without a selected cluster or without bars FAllConv keeps its former value; no bar is drawn
    // from it in that state.
    if (!fin || !selected || !FProject->IsBars())
        return;
    // CalcBar also writes a text, which is not needed here; the wanted result is FAllConv.
    QString text;
    fin->All()->CalcBar(selected, text, FAllConv);
}

// Requires a loaded kernel. The cursor saver shows the busy state until the method ends, also when
// it ends by an exception.
void TFrameAnalyze::RecalculateAndRefresh()
{
    const TCursorSaver busy;
    Fin()->RecalculatePeriods(true);
    RefreshAll();
}

// A range may start and end at the same time, but not end before it starts. If one of the two is
// wrong nothing is changed. The four limits are set together before the single recalculation, so
// the kernel does not work with a mix of old and new ones.
void TFrameAnalyze::ComparePeriods(TDateTime ABaseFrom, TDateTime ABaseTo, TDateTime ACurFrom, TDateTime ACurTo)
{
    if (ABaseFrom > ABaseTo || ACurFrom > ACurTo) {
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ImpossiblePeriods);
        return;
    }
    TFinance *fin = Fin();
    fin->SetBasePeriodFrom(ABaseFrom);
    fin->SetBasePeriodTo(ABaseTo);
    fin->SetCurPeriodFrom(ACurFrom);
    fin->SetCurPeriodTo(ACurTo);
    RecalculateAndRefresh();
}

// Adds the user's own period as a cluster of the date column and selects it. ATryLast makes a
// reversed range end quietly, without a message.
void TFrameAnalyze::CustomizePeriod(TDateTime AFromDay, TDateTime AToDay, bool ATryLast)
{
    TFinance *fin = Fin();
    TParameter *time = fin ? fin->ParameterTime() : nullptr;
    if (!time)
        return;
    if (AFromDay > AToDay) {
        if (!ATryLast)
            UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ImpossiblePeriods);
        return;
    }
    FDayFrom = AFromDay;
    FDayTo = AToDay;
    // The period goes to the date column, wherever its lane stands now.
    time->AddUserPeriod(AFromDay, AToDay, ATryLast);
    sgAnalysis->setUpdatesEnabled(false);
    FillFullPivot();
    const int col = ColumnOf(time);
    // The period just added is taken to be the last cluster of the column: with 12 clusters it is
    // row 11. An empty column gives -1, and no cell is selected then.
    const int row = int(time->Clusters().size()) - 1;
    sgAnalysis->setUpdatesEnabled(true);
    if (col >= 0 && row >= 0)
        sgAnalysisSelectCell(col, row);
    RedrawChart();
}

// Switches the weekday column: adds it when there is none, removes it when there is one. A loaded
// kernel is required.
void TFrameAnalyze::WeekDaysCol()
{
    TFinance *fin = Fin();
    TParameter *week = nullptr;
    for (TParameter *p : fin->Parameters())
        if (p->PeriodClustersType() == TPeriodClustersType::WeekDays)
            week = p;
    if (!week) {
        fin->AddWeekParam();
    } else {
        // Done while the parameter still exists, so the selection does not go on naming a column
        // that is removed below.
        if (SelectedParam() == week)
            ClearSelection();
        // Parameters() holds plain pointers, while ParametersExtra() owns the object. The pointer
        // is taken out first; erasing the owner frees the parameter.
        auto &list = fin->Parameters();
        list.erase(std::remove(list.begin(), list.end(), week), list.end());
        auto &extra = fin->ParametersExtra();
        extra.erase(std::remove_if(extra.begin(), extra.end(), [week](const auto &p) { return p.get() == week; }),
                    extra.end());
        ActivateColumn(1);
    }
    RefreshAll();
}

// Takes the column out of the shown list and leaves the parameter object alone. The check before
// it also rejects an index outside the list, so erase gets a valid position.
void TFrameAnalyze::HideActiveColumn()
{
    const int col = sgAnalysis->currentIndex().isValid() ? sgAnalysis->currentIndex().column() : -1;
    if (!IsCanHideColumn(col))
        return;
    auto &list = Fin()->Parameters();
    list.erase(list.begin() + col);
    UpdateCellOthersPanel(-1);
    RefreshAll();
}

// The selected column comes first, then the active column, which is known even while a cell is
// selected. Null means neither is available.
TParameter *TFrameAnalyze::VisibleSetParam() const
{
    if (!Fin())
        return nullptr;
    if (TParameter *p = SelectedParam())
        return p;
    const QPoint cell = ActiveSelectCell();
    if (cell.x() >= 0 && cell.x() < int(Fin()->Parameters().size()))
        return Fin()->Parameters()[std::size_t(cell.x())];
    return nullptr;
}

bool TFrameAnalyze::ShowVisibleSet()
{
    IFrameHost *host = FrameHost();
    return host && host->ShowVisibleSet(this);
}

void TFrameAnalyze::ShowManualDiv()
{
    if (IFrameHost *host = FrameHost())
        host->ShowManualDiv(this);
}

// Changes how many clusters the column shows. With 8 shown, +1 asks for 9 and -10 asks for 0, as
// the result is held at 0 from below. The tags of the All and Min buttons come through here as
// deltas too.
void TFrameAnalyze::IncDecVisibleSet(int ADelta)
{
    TParameter *p = VisibleSetParam();
    if (!p)
        return;
    // Zero is the Default button: the count chosen by hand is dropped instead of adding nothing to
    // it.
    if (ADelta != 0)
        p->SetClustersNumCurrent(std::max(p->ClustersCount() + ADelta, 0));
    else
        p->SetVisibleParams(-1, {});
    RefreshAll();
    UpdateCellOthersPanel(-1);
}

// The refresh rebuilds the table, so the active column is activated again afterwards and the next
// click on the panel meets the same column.
void TFrameAnalyze::btnMinMaxClick(int ATag)
{
    IncDecVisibleSet(ATag);
    ActivateColumn(ActiveSelectCell().x());
}

// ---- The Kanban ----

bool TFrameAnalyze::IsPaintBlocked() const
{
    // While the kernel loads, updates or reloads its lists may be incomplete, so painting and the
    // Others panel stay away from them. The project is not tested, because a kernel exists only
    // with a project.
    TFinance *fin = Fin();
    return !fin || fin->IsLoading() || fin->IsUpdating() || FProject->IsReLoading();
}

// Gives the position in the kernel's list, which is also the grid column. A hidden parameter is
// not in the list and gives -1.
int TFrameAnalyze::ColumnOf(const TParameter *AParameter) const
{
    if (!Fin() || !AParameter)
        return -1;
    const auto &list = Fin()->Parameters();
    const auto it = std::find(list.begin(), list.end(), AParameter);
    return it == list.end() ? -1 : int(it - list.begin());
}

// Gives the active column as x and its last cluster's row as y, or -1, -1 when no shown column has
// the name. A column without clusters gives y = -1. Looking it up by name keeps the result right
// after columns are moved.
QPoint TFrameAnalyze::ActiveSelectCell() const
{
    if (!Fin())
        return {-1, -1};
    for (std::size_t i = 0; i < Fin()->Parameters().size(); ++i)
        if (Fin()->Parameters()[i]->Name() == FActiveColumn)
            return {int(i), int(Fin()->Parameters()[i]->Clusters().size()) - 1};
    return {-1, -1};
}

// The grid's own current cell, as x = column and y = row. It can differ from ActiveSelectCell,
// whose row is the last one of the active column.
QPoint TFrameAnalyze::CurrentCell() const
{
    const QModelIndex index = sgAnalysis->currentIndex();
    return index.isValid() ? QPoint(index.column(), index.row()) : QPoint(-1, -1);
}

// Gathers what the drawing of one cell depends on and leaves the decisions to BuildKanbanCellSpec.
// While painting is blocked an empty spec comes back.
TKanbanCellSpec TFrameAnalyze::CellSpec(int ACol, int ARow, const QRectF &ABounds, const ICellCanvas &AMeasure) const
{
    if (IsPaintBlocked())
        return {};
    TFinance &fin = *Fin();
    TKanbanCellContext context;
    context.Column = ACol;
    context.Row = ARow;
    context.Bounds = ABounds;
    // The layout and the parameter list are each tested for this column, since one may have been
    // changed before the other is rebuilt.
    if (ACol >= 0 && ACol < int(FKanban.Columns.size())) {
        context.Header = FKanban.Columns[std::size_t(ACol)].Header;
        context.TagFloat = FKanban.Columns[std::size_t(ACol)].TagFloat;
        context.NameWidth = FKanban.Columns[std::size_t(ACol)].NameWidth;
    }
    // The grid's current cell is the selected one, also while a lane is active (after
    // Back, the "Others" panel or a click below a lane); a header click leaves none.
    context.Selected = !FNoSelectedRow && CurrentCell() == QPoint(ACol, ARow);
    context.Focused = context.Selected;
    if (!FHover.IsNone() && ACol >= 0 && ACol < int(fin.Parameters().size())) {
        TParameter *p = fin.Parameters()[std::size_t(ACol)];
        // The hovered cell is recognised by the names of its parameter and cluster, so the mark
        // holds even when the cluster has moved to another row.
        context.Hover = p->Name() == FHover.Parameter && ARow >= 0 && ARow < int(p->Clusters().size()) &&
            p->Clusters()[std::size_t(ARow)]->Name() == FHover.Cluster;
    }
    if (SelectedType() == TSelectedType::Parameter && ACol >= 0 && ACol < int(fin.Parameters().size()))
        context.ParameterSelected = SelectedParam() == fin.Parameters()[std::size_t(ACol)];
    context.SelectedCluster = SelectedType() == TSelectedType::Cluster ? SelectedCluster() : nullptr;
    context.IsBars = FProject->IsBars();
    // Without bars the callback stays empty, so the spec has nothing to compute them with.
    if (context.IsBars)
        context.CalcBar = [this](TCluster *ACluster, TCluster *ABarCluster, QString &AText, double &APercent) {
            // The bars prepared for this paint are used when they were made against the same
            // cluster. Otherwise, as when a cell is drawn outside a paint event, this one bar is
            // computed here with the same outcome but more work.
            if (const auto it = FBars.constFind(ACluster); ABarCluster == FBarsFor && it != FBars.constEnd()) {
                AText = it->Text;
                APercent = it->Percent;
            } else {
                ACluster->CalcBar(ABarCluster, AText, APercent);
            }
            return true;
        };
    context.AllConv = FAllConv;
    context.ScoringRatio = RatioScoring();
    // Scoring is shown when a scoring ratio is chosen and the stored rating is of the scoring
    // type; one of them alone is not enough.
    context.ScoringMode = context.ScoringRatio && fin.QRD() && fin.QRD()->Rating() &&
        fin.QRD()->Rating()->RatingType == TRatingType::SCORING;
    if (TDocument *document = fin.Document())
        context.Statuses = &document->StatusesFunnel();
    return BuildKanbanCellSpec(fin, context, AMeasure);
}

// Finds the clusters under the painted area, column by column and downwards in each. Hidden
// columns and those outside the area are left out.
TClusterList TFrameAnalyze::PaintedCells(const QRect &ARect) const
{
    TClusterList cells;
    TFinance *fin = Fin();
    if (!fin || sgAnalysis->model()->rowCount() == 0)
        return cells;
    // rowAt gives -1 where there is no row. For the top edge that becomes row 0.
    const int firstRow = std::max(0, sgAnalysis->rowAt(ARect.top()));
    // For the bottom edge -1 means the area reaches below the last row, so the last row is used:
    // with 10 rows that is row 9.
    int lastRow = sgAnalysis->rowAt(ARect.bottom());
    if (lastRow < 0)
        lastRow = sgAnalysis->model()->rowCount() - 1;
    const TParameterList &parameters = fin->Parameters();
    for (int col = 0; col < int(parameters.size()) && col < sgAnalysis->model()->columnCount(); ++col) {
        const int left = sgAnalysis->columnViewportPosition(col);
        if (sgAnalysis->isColumnHidden(col) || left > ARect.right() ||
            left + sgAnalysis->columnWidth(col) < ARect.left())
            continue;
        const TClusterList &clusters = parameters[std::size_t(col)]->Clusters();
        // Lanes differ in length, so a short lane ends before lastRow.
        for (int row = firstRow; row <= lastRow && row < int(clusters.size()); ++row)
            cells.push_back(clusters[std::size_t(row)]);
    }
    return cells;
}

// Computes in one go what the delegate would otherwise ask for cell by cell. It leaves FBars empty
// when painting is blocked, no cell is touched or no cluster is selected; CellSpec copes with
// that.
void TFrameAnalyze::PrepareCells(const QRect &ARect)
{
    // Done first, so that an early return below cannot leave bars of a former selection behind.
    ForgetBars();
    TFinance *fin = Fin();
    if (IsPaintBlocked() || !fin)
        return;
    const TClusterList cells = PaintedCells(ARect);
    if (cells.empty())
        return;
    // The cells' plans then find their values kept instead of walking each cluster in turn.
    TRatioList shown;
    // Only the ratios shown in the Kanban are computed; the others would cost time without being
    // seen.
    for (const std::unique_ptr<TRatio> &r : fin->Ratios())
        if (r->IsShowInControl(TRatioControl::rcFullPivot))
            shown.push_back(r.get());
    CalculateRatiosAtOnce(fin, cells, shown, false);
    TCluster *selected = SelectedCluster();
    if (!FProject || !FProject->IsBars() || SelectedType() != TSelectedType::Cluster || !selected)
        return;
    // The result stands in the order of the cells passed in, so entry i belongs to cells[i].
    const std::vector<TBarValue> bars = TCluster::CalcBars(selected, cells);
    for (std::size_t i = 0; i < cells.size(); ++i)
        FBars.insert(cells[i], bars[i]);
    // Remembers which cluster the bars were measured against; CellSpec compares it before it uses
    // them.
    FBarsFor = selected;
}

void TFrameAnalyze::ForgetBars()
{
    FBars.clear();
    FBarsFor = nullptr;
}

void TFrameAnalyze::ApplyKanbanColumns()
{
    for (std::size_t i = 0; i < FKanban.Columns.size(); ++i) {
        const TKanbanColumn &column = FKanban.Columns[i];
        sgAnalysis->setColumnWidth(int(i), int(std::lround(column.Width)));
        sgAnalysis->setColumnHidden(int(i), !column.Visible);
    }
    sgAnalysis->verticalHeader()->setDefaultSectionSize(int(FKanban.RowHeight));
}

// Rebuilds the Kanban from the kernel while keeping column widths, the current cell and the
// selection. Signals are held off during the rebuild, then the selected cell is activated once on
// purpose.
void TFrameAnalyze::FillFullPivot()
{
    TFinance *fin = Fin();
    if (!fin)
        return;
    // From here on width changes count as made by code, until a mouse button is released over the
    // cells.
    FAllowColumnResizeForSaveEnabled = true;
    sgAnalysis->setUpdatesEnabled(false);
    // Widths are remembered by header text and not by position, so a column keeps its width when
    // columns before it are hidden, added or moved.
    QHash<QString, double> remembered;
    for (std::size_t i = 0; i < FKanban.Columns.size(); ++i)
        remembered.insert(FKanban.Columns[i].Header, sgAnalysis->columnWidth(int(i)));
    // Read before the model is reset, because a reset clears the view's current index.
    const QPoint current = CurrentCell();
    // This one-pixel image is never shown; it merely gives the painter a device on which text can
    // be measured outside a paint event.
    QImage measureImage(1, 1, QImage::Format_ARGB32);
    QPainter measurePainter(&measureImage);
    TPainterCanvas measure(measurePainter);
    FKanban = BuildKanbanLayout(*fin, FProject->IsBars(), remembered, !IsQrdFile(), measure, FCellDraw);
    {
        const QSignalBlocker blocker(sgAnalysis->selectionModel());
        FIsDoNotOnSelectCell = true;
        FKanbanModel->Reset();
        // Columns stand in the kernel's order; a move of a header reorders the kernel.
        FColumnMoving = true;
        QHeaderView *header = sgAnalysis->horizontalHeader();
        // Puts the sections in place from left to right; after step i the first i + 1 are right.
        // From the visual order 2, 0, 1 the first move gives 0, 2, 1 and the second gives 0, 1, 2.
        for (int i = 0; i < header->count(); ++i)
            if (header->visualIndex(i) != i)
                header->moveSection(header->visualIndex(i), i);
        FColumnMoving = false;
        ApplyKanbanColumns();
        // The same position is taken again if the new table still has it; otherwise the view is
        // left without a current cell.
        if (current.x() >= 0 && current.x() < FKanbanModel->columnCount({}) && current.y() < FKanban.RowCount)
            sgAnalysis->setCurrentIndex(FKanbanModel->index(current.y(), current.x()));
        FIsDoNotOnSelectCell = false;
    }
    sgAnalysis->setUpdatesEnabled(true);
    // When a whole column is active its selection is left alone; activating a cell would replace
    // it.
    if (!FIsColActive && ActiveViewTab() == QLatin1String("tbFullPivot"))
        ActivateCell();
    UpdateCellOthersPanel(-1);
    sgAnalysis->viewport()->update();
    KanbanTutorial();
}

// Makes the last selected cell current and runs its selection steps. It does nothing when that
// cell no longer exists or its column or row is not shown.
void TFrameAnalyze::ActivateCell()
{
    TCluster *cell = Fin() ? FSelectedCell.ResolveCluster(*Fin()) : nullptr;
    if (!cell || !cell->Parameter())
        return;
    // The kernel may still know a cluster that is not among the shown ones, so both the column and
    // the row have to be found before the grid is touched.
    const int col = ColumnOf(cell->Parameter());
    const auto &clusters = cell->Parameter()->Clusters();
    const auto it = std::find(clusters.begin(), clusters.end(), cell);
    if (col < 0 || it == clusters.end())
        return;
    const int row = int(it - clusters.begin());
    {
        FIsDoNotOnSelectCell = true;
        const QSignalBlocker blocker(sgAnalysis->selectionModel());
        sgAnalysis->setCurrentIndex(FKanbanModel->index(row, col));
        FIsDoNotOnSelectCell = false;
    }
    // The normal selection steps run for that cell, even when it was the selection.
    FSelectedObject = {};
    // The selection was emptied just above because this method returns at once for a cluster that
    // is already selected.
    sgAnalysisSelectCell(col, row);
}

// Makes a column the selection. A date column ends differently from the others: it selects All, so
// the last step goes on to a single cell. A column without clusters changes nothing.
void TFrameAnalyze::ActivateColumn(int AColumnIndex)
{
    TFinance *fin = Fin();
    if (!fin || AColumnIndex < 0 || AColumnIndex >= int(fin->Parameters().size()))
        return;
    TParameter *p = fin->Parameters()[std::size_t(AColumnIndex)];
    TCluster *first = FirstClusterOf(p);
    if (!first)
        return;
    FIsColActive = true;
    FIsDoNotOnSelectCell = true;
    // Moving to another column makes its first cluster the remembered cell; within the same column
    // the remembered cell stays.
    if (CurrentCell().x() != AColumnIndex)
        FSelectedCell = TObjectRef::OfCluster(*fin, first);
    {
        const QSignalBlocker blocker(sgAnalysis->selectionModel());
        // The row is kept where possible and held inside the table: row 7 in a table of 5 rows
        // becomes row 4, and no current row becomes 0.
        const int row = std::max(0, CurrentCell().y());
        sgAnalysis->setCurrentIndex(FKanbanModel->index(std::min(row, FKanban.RowCount - 1), AColumnIndex));
    }
    // For dates the course over time of the whole table is of interest, so All is selected rather
    // than the parameter.
    if (p->ParameterType() == TParameterType::ptDate)
        SelectCluster(fin->All());
    else
        SelectParameter(p);
    FActiveColumn = p->Name();
    UpdateHostActions();
    PressChartStyleButton();
    DrawChart(first);
    FillInfoTable();
    sgAnalysis->viewport()->update();
    sgAnalysis->horizontalHeader()->viewport()->update();
    UpdateCellOthersPanel(AColumnIndex);
    FIsDoNotOnSelectCell = false;
    // This is the date column's case. ActivateCell leads to sgAnalysisSelectCell, which turns
    // FIsColActive off again and selects the remembered cell.
    if (SelectedCluster() == fin->All())
        ActivateCell();
}

// The centre of selecting: clicks, keys, right clicks and code come through here. It stores the
// selection, then updates actions, chart, info table and panel from it.
void TFrameAnalyze::sgAnalysisSelectCell(int ACol, int ARow)
{
    TFinance *fin = Fin();
    if (FIsDoNotOnSelectCell || !fin || ACol < 0 || ACol >= int(fin->Parameters().size()))
        return;
    TParameter *p = fin->Parameters()[std::size_t(ACol)];
    // Below the end of a lane there is no cluster, so a click there selects the column as a whole.
    if (ARow < 0 || ARow >= int(p->Clusters().size())) {
        ActivateColumn(ACol);
        return;
    }
    TCluster *c = p->Clusters()[std::size_t(ARow)];
    // Skips the second signal of a mouse click. With a column active the steps run even for the
    // same cluster, because the shown selection has to return from the column to the cell.
    if (!FIsColActive && SelectedCluster() == c)
        return;
    // The lanes may not be filled yet (no row in the current period): no lane, no text.
    if (p == fin->ParameterTime() && std::size_t(ACol) < FKanban.Columns.size()) {
        // One cell of the date column can act as a command: when its text equals the caption of
        // the customise action, the click adds the period from FDayFrom to FDayTo instead of
        // selecting a cluster. The texts are trimmed, so padding does not matter.
        if (IFrameHost *host = FrameHost())
            if (QAction *customize = host->Action(QStringLiteral("acCustomizePeriod")); customize &&
                FKanban.Columns[std::size_t(ACol)].Cells.value(ARow).trimmed() == customize->text().trimmed()) {
                CustomizePeriod(FDayFrom, FDayTo, false);
                return;
            }
    }
    FIsColActive = false;
    FNoSelectedRow = false;
    // Both references are set: the selected object may later become a column, while the selected
    // cell still names this cluster for ActivateCell.
    FSelectedCell = TObjectRef::OfCluster(*fin, c);
    FSelectedObject = FSelectedCell;
    FActiveColumn = p->Name();
    // Needed when the call comes from code and the grid's current cell is elsewhere. Signals are
    // blocked, and the flag is set too, so that the move does not select a second time.
    if (CurrentCell() != QPoint(ACol, ARow)) {
        FIsDoNotOnSelectCell = true;
        const QSignalBlocker blocker(sgAnalysis->selectionModel());
        sgAnalysis->setCurrentIndex(FKanbanModel->index(ARow, ACol));
        FIsDoNotOnSelectCell = false;
    }
    UpdateHostActions();
    PressChartStyleButton();
    // The scale of the bars depends on the selected cluster, so it is renewed before the viewport
    // is painted again.
    UpdateAllConv();
    FillInfoTable();
    DrawChart(c);
    FHint->Hide();
    sgAnalysis->viewport()->update();
    sgAnalysis->horizontalHeader()->viewport()->update();
    UpdateCellOthersPanel(ACol);
    if ((NextSlide() == TSlide::s1Pie || NextSlide() == TSlide::sCommonPie) && ARow == 5) {
        TryTutorialAt(TSlide::s1Pie, sgAnalysis, 3, QRectF(), 0);
        TryTutorialAt(TSlide::sCommonPie, sgAnalysis, 3, QRectF(), 0);
    }
    if (ARow == 1)
        TryTutorialOn(TSlide::s1LineComparison, Panel3->findChild<QWidget *>(QStringLiteral("sbCompareLines")));
    if (ARow == 5)
        TryTutorialAtRow(TSlide::s4BarsUser3, sgAnalysis, 3, 2);
}

// Selects the column and shows no row as selected, although the grid keeps a current cell.
void TFrameAnalyze::sgAnalysisHeaderClick(int ACol)
{
    // Has to run before FNoSelectedRow is set: for a date column it ends in sgAnalysisSelectCell,
    // which sets that flag to false.
    ActivateColumn(ACol);
    // The grid keeps its current column, with no selected row.
    FNoSelectedRow = true;
    sgAnalysis->viewport()->update();
    if (NextSlide() == TSlide::s1Other && ACol == 3)
        TryTutorialOn(TSlide::s1Other, layOthers);
    TryTutorialOnLastDocumentTab(TSlide::sCommonFinish);
    TryTutorialOnTab(TSlide::s5CustomRatioFastPivot, TabControl1, IndexOfTab(QStringLiteral("tbFastPivot")));
}

// Drills down to the rows behind a cell. DrillDownOf picks the cluster from the selection and the
// position; without one nothing happens.
void TFrameAnalyze::sgAnalysisCellDblClick(int ACol, int ARow)
{
    // With a column marked active, FillFullPivot will not activate a cell by itself, and a later
    // click on this same cell is not skipped as a repeat.
    FIsColActive = true;
    TFinance *fin = Fin();
    if (!fin)
        return;
    const TDrillDown drill =
        DrillDownOf(*fin, SelectedType() == TSelectedType::Cluster ? SelectedCluster() : nullptr, ACol, ARow);
    if (!drill.Cluster)
        return;
    // The filter is added before the Data tab opens, because opening it fills the grid with the
    // rows of the filter in force.
    if (drill.AddFilter)
        fin->AddFilterTemp(drill.Cluster, nullptr, nullptr, false);
    StartDrillDown();
}

// Carries a dragged header over to the kernel's order. Taking out and then inserting matches the
// header's own positions: moving 0 to 2 turns A, B, C, D into B, C, A, D.
void TFrameAnalyze::sgAnalysisColumnMoved(int AFromIndex, int AToIndex)
{
    auto &list = Fin()->Parameters();
    if (AFromIndex < 0 || AToIndex < 0 || AFromIndex >= int(list.size()) || AToIndex >= int(list.size()))
        return;
    TParameter *moved = list[std::size_t(AFromIndex)];
    list.erase(list.begin() + AFromIndex);
    list.insert(list.begin() + AToIndex, moved);
    SetNeedSave(true);
    // Put off until the event loop runs again, because this is called from the header's own move
    // signal and the refill resets the model and moves sections back.
    QTimer::singleShot(0, this, [this] { FillFullPivot(); });
}

// Remembers the cell under the mouse. Positions outside the lanes, such as -1, -1 when the mouse
// leaves, clear it; moves within one cell return early.
void TFrameAnalyze::SetHoverCell(int ACol, int ARow)
{
    TFinance *fin = Fin();
    TObjectRef hover;
    if (fin && ACol >= 0 && ACol < int(fin->Parameters().size())) {
        TParameter *p = fin->Parameters()[std::size_t(ACol)];
        if (ARow >= 0 && ARow < int(p->Clusters().size()))
            hover = TObjectRef::OfCluster(*fin, p->Clusters()[std::size_t(ARow)]);
    }
    if (hover == FHover)
        return;
    // Only the cells that gain or lose the larger font are painted again.
    RepaintHoverCell();
    FHover = hover;
    RepaintHoverCell();
}

// Repaints the cell FHover names at the moment of the call, which is why SetHoverCell calls it
// once before and once after the change. A cell that is no longer shown is ignored.
void TFrameAnalyze::RepaintHoverCell()
{
    TFinance *fin = Fin();
    TCluster *c = fin && FHover.Kind == TObjectRef::TKind::Cluster ? FHover.ResolveCluster(*fin) : nullptr;
    const int col = c ? ColumnOf(c->Parameter()) : -1;
    if (col < 0)
        return;
    const TClusterList &clusters = c->Parameter()->Clusters();
    const auto it = std::find(clusters.begin(), clusters.end(), c);
    if (it == clusters.end())
        return;
    const QRect cell = sgAnalysis->visualRect(FKanbanModel->index(int(it - clusters.begin()), col));
    // The painted area reaches 3 units past the cell.
    sgAnalysis->viewport()->update(cell.adjusted(-3, -3, 3, 3));
}

// Turns viewport positions into positions in the whole table by adding the scroll offset. A column
// at -40 in the viewport with the bar at 100 starts at 60 in the table.
QRect TFrameAnalyze::KanbanContentRect(int ACol, int ARow) const
{
    return QRect(sgAnalysis->columnViewportPosition(ACol) + sgAnalysis->horizontalScrollBar()->value(),
                 sgAnalysis->rowViewportPosition(ARow) + sgAnalysis->verticalScrollBar()->value(),
                 sgAnalysis->columnWidth(ACol), sgAnalysis->rowHeight(ARow));
}

// Places, or hides, the strip with the cluster buttons. -1 means the active column, which is how
// scrolling, resizing and refilling call it.
void TFrameAnalyze::UpdateCellOthersPanel(int ACol)
{
    TFinance *fin = Fin();
    if (!fin || IsPaintBlocked()) {
        layOthers->hide();
        return;
    }
    if (ACol == -1)
        ACol = ActiveSelectCell().x();
    // The lambda captures ACol after -1 has been replaced, so the rectangles belong to the real
    // column. They are in table coordinates; the scroll position is passed separately so the
    // placing can take it into account.
    const TOthersPlacement placement = PlaceOthersPanel(
        *fin, ACol, SelectedParam(), [this, ACol](int ARow) { return KanbanContentRect(ACol, ARow); },
        QPoint(sgAnalysis->horizontalScrollBar()->value(), sgAnalysis->verticalScrollBar()->value()),
        sgAnalysis->viewport()->height(), int(FKanban.RowHeight), 2);
    // A row was found, so this column becomes the active one. The panel's buttons and a press on
    // the panel act on the active column, which thus agrees with where the panel stands.
    if (placement.Row >= 0)
        FActiveColumn = fin->Parameters()[std::size_t(ACol)]->Name();
    if (!placement.Visible) {
        layOthers->hide();
        return;
    }
    // A narrow column would cut the buttons off, so the panel is at least 320 wide and may reach
    // over the next column.
    layOthers->setGeometry(placement.Bounds.left(), placement.Bounds.top(), std::max(placement.Bounds.width(), 320),
                           25);
    layOthers->show();
    layOthers->raise();
}

// ---- The info panel ----

void TFrameAnalyze::FillInfoTable()
{
    // Fills the names and values for the selected cluster or column; at most one of the two is
    // passed on, the other is null.
    TFinance *fin = Fin();
    if (!fin)
        return;
    const TSelectedType type = SelectedType();
    const TInfoRows rows = BuildInfoRows(*fin, type == TSelectedType::Cluster ? SelectedCluster() : nullptr,
                                         type == TSelectedType::Parameter ? SelectedParam() : nullptr);
    // Keep means the rows shown are to stay, so the table is left alone except for its selection.
    if (!rows.Keep) {
        sgInfo->setUpdatesEnabled(false);
        sgInfo->setRowCount(int(rows.Rows.size()));
        for (std::size_t i = 0; i < rows.Rows.size(); ++i) {
            // The table takes over the new item and deletes the one that stood in the cell.
            sgInfo->setItem(int(i), 0, new QTableWidgetItem(rows.Rows[i].Name));
            sgInfo->setItem(int(i), 1, new QTableWidgetItem(rows.Rows[i].Value));
        }
        sgInfo->setUpdatesEnabled(true);
    }
    sgInfo->clearSelection();
}

// Reads the rows as they are shown. A cell without an item gives an empty string, so each table
// row has an entry in the result.
QList<QPair<QString, QString>> TFrameAnalyze::InfoRows() const
{
    QList<QPair<QString, QString>> rows;
    for (int r = 0; r < sgInfo->rowCount(); ++r)
        rows.append({sgInfo->item(r, 0) ? sgInfo->item(r, 0)->text() : QString(),
                     sgInfo->item(r, 1) ? sgInfo->item(r, 1)->text() : QString()});
    return rows;
}

// ---- Tabs and layout ----

void TFrameAnalyze::TabControl1Change()
{
    // Nothing is done before a project exists, during tab changes made quietly by code, or while
    // Back restores a tab whose table is to stay as it was.
    if (!FProject || FIsTabChangingWithoutEvents || FBackInProcess)
        return;
    const TCursorSaver busy;
    const QString tab = ActiveViewTab();
    const bool data = tab == QLatin1String("tbData");
    FHintText->Hide();
    if (IFrameHost *host = FrameHost())
        if (QAction *hide = host->Action(QStringLiteral("acHideColumn")))
            hide->setVisible(tab == QLatin1String("tbFullPivot"));
    // Leaving the Data tab ends a drill-down.
    if (!data && Fin()->FilterTemp()) {
        // The combo leaves the temporary item first, because EndDrillDown does not remove that
        // item while it is current.
        SelectCurrentFilterInCombo();
        EndDrillDown();
    }
    if (tab == QLatin1String("tbFilters")) {
        // This small table is filled anew at each visit; setItem replaces and frees the items from
        // the last one.
        grFilterChecks->setRowCount(3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c)
                grFilterChecks->setItem(r, c, new QTableWidgetItem(grFilterChecksGetValue(c, r).toString()));
    }
    if (tab == QLatin1String("tbFullPivot")) {
        FillFullPivot();
        sgAnalysis->setFocus();
    } else if (tab == QLatin1String("tbFastPivot")) {
        FillFastPivot();
        sgFastPivot->setFocus();
        if (NextSlide() == TSlide::s1ChangeParam)
            TryTutorialOn(TSlide::s1ChangeParam, findChild<QWidget *>(QStringLiteral("cbParametersOfRatiosTab")));
        // The slide points into the values grid, so it is offered only once ratio columns exist.
        if (!FRatios.Columns.empty())
            // Column 0 of the values grid is the fixed column's, hidden there.
            TryTutorialAt(TSlide::s5CustomRatioFastPivotDescription, sgFastPivot, 1, QRectF(), 80);
    } else if (tab == QLatin1String("tbCrossTable")) {
        CrossTableInit();
        sgCrossTable->setFocus();
    } else if (tab == QLatin1String("tbCode")) {
        // The Code tab is not stayed on: the Kanban is chosen instead, which runs this handler
        // again for that tab. The outer call therefore returns without doing the remaining steps
        // twice.
        TabControl1->setCurrentIndex(IndexOfTab(QStringLiteral("tbFullPivot")));
        TabControl1->setTabVisible(IndexOfTab(QStringLiteral("tbCode")), false);
        return;
    }
    // The AI view's header shows only while it is the view shown.
    TabControl1->setTabVisible(IndexOfTab(QStringLiteral("tbRobot")), tab == QLatin1String("tbRobot"));
    if (tab == QLatin1String("tbRobot"))
        RobotTabShown();
    else
        ShowHostRibbonTab(QStringLiteral("tbMain"));
    // Only the Data tab keeps a temporary filter and the Back button; on the other tabs both are
    // taken away.
    if (data) {
        FillData();
        grdData->setFocus();
        TryTutorialAtRow(TSlide::s8DrillCRM, grdData, 2, 1, 5);
    } else {
        Fin()->RemoveFilterTemp();
        bBack->hide();
    }
    // The AI tab may just have appeared or gone, which moves the right end of the tabs.
    PlaceHeaderStrip();
    UpdateHostActions();
    SetNeedSave(true);
}

// Lays the button strip beside the last visible tab. If that tab ends at 299 and the control is
// 1000 wide, the strip starts at 300 and is 700 wide. The width does not go below 0, and the
// height not below 24.
void TFrameAnalyze::PlaceHeaderStrip()
{
    QTabBar *bar = TabControl1->tabBar();
    int right = 0;
    for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabVisible(i))
            right = std::max(right, bar->tabRect(i).right());
    const QPoint origin = bar->mapTo(TabControl1, QPoint(right + 1, 0));
    Panel1->setGeometry(origin.x(), origin.y(), std::max(0, TabControl1->width() - origin.x()),
                        std::max(bar->height(), 24));
    Panel1->raise();
}

// Fits the height of the tables to the row height after the user moved the splitter. FInTabResize
// keeps the method from being entered again through the size changes it makes.
void TFrameAnalyze::TabControl1Resize()
{
    if (FInTabResize)
        return;
    FInTabResize = true;
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() == 2) {
        // The sum stays the same: if 300 and 380 should give 290 for the tables, the lower part
        // gets 390.
        const double tab =
            TFrameLayout::TabHeightAfterResize(sizes[0], TabControl1->tabBar()->height(), FKanban.RowHeight, sizes[1]);
        if (int(tab) != sizes[0])
            Splitter1->setSizes({int(tab), sizes[0] + sizes[1] - int(tab)});
        // Read back from the splitter and not taken from the computed value, because minimum sizes
        // can make the splitter choose another height.
        FLayout.PanelHeight = Splitter1->sizes().value(0);
    }
    PlaceHeaderStrip();
    FInTabResize = false;
}

// Holds the two splitters within their limits after the frame's size changed. Sizes are rewritten
// only when the limit changes them, and the total is kept.
void TFrameAnalyze::FrameResize()
{
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() == 2 && height() > 0) {
        const double tab = TFrameLayout::ClampPanelHeight(sizes[0], sizes[0] + sizes[1]);
        if (int(tab) != sizes[0])
            Splitter1->setSizes({int(tab), sizes[0] + sizes[1] - int(tab)});
    }
    FLastFrameHeight = height();
    const QList<int> lower = Splitter2->sizes();
    if (lower.size() == 2 && width() > 0) {
        // A result of 0 is not applied, so the info table is not squeezed away while the splitter
        // has no width yet.
        const int info = int(TFrameLayout::ClampInfoWidth(lower[0], lower[0] + lower[1], 0));
        if (info != lower[0] && info > 0)
            Splitter2->setSizes({info, lower[0] + lower[1] - info});
    }
    TabControl1->setTabText(IndexOfTab(QStringLiteral("tbRobot")), TFrameLayout::RobotCaption(width()));
    PlaceHeaderStrip();
}

// Without settings the defaults in FLayout are used. The column order is applied last: RateIndex 1
// means the name column stands second.
void TFrameAnalyze::LoadFrameLayout()
{
    if (Settings)
        FLayout.Load(Settings->FrameLayout());
    ApplyFrameLayout();
    QHeaderView *header = sgInfo->horizontalHeader();
    if (FLayout.RateIndex == 1 && header->visualIndex(0) == 0)
        header->moveSection(0, 1);
    sgInfo->setColumnWidth(0, int(FLayout.RateWidth));
}

void TFrameAnalyze::ApplyFrameLayout()
{
    // The splitters take sizes only once they have their own; until then the frame's.
    // The splitters fill the frame.
    const int total = height();
    // The stored height may come from a larger window, so it is limited to what fits this one.
    FLayout.PanelHeight = TFrameLayout::ClampPanelHeight(FLayout.PanelHeight, total);
    Splitter1->setSizes({int(FLayout.PanelHeight), std::max(0, total - int(FLayout.PanelHeight))});
    const int wide = width();
    Splitter2->setSizes({int(FLayout.PropertiesWidth), std::max(0, wide - int(FLayout.PropertiesWidth))});
    // Sizes set on a hidden frame are provisional. The flag stays false then, so showEvent or
    // resizeEvent applies the layout again at the real size.
    FLayoutApplied = isVisible();
}

void TFrameAnalyze::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    if (!FLayoutApplied) {
        // Gives the splitters their real geometry first, so the sizes are set on widgets that
        // already have their place.
        layout()->activate();
        ApplyFrameLayout();
    }
}

// A frame whose layout was not applied on screen has just provisional sizes, and saving those
// would replace the user's. The stored values also stand in for a splitter that reports no sizes.
void TFrameAnalyze::SaveFrameLayout()
{
    if (!Settings || !FLayoutApplied)
        return;
    FLayout.PropertiesWidth = Splitter2->sizes().value(0, int(FLayout.PropertiesWidth));
    FLayout.PanelHeight = Splitter1->sizes().value(0, int(FLayout.PanelHeight));
    FLayout.RateWidth = sgInfo->columnWidth(0);
    FLayout.RateIndex = sgInfo->horizontalHeader()->visualIndex(0);
    Settings->SetFrameLayout(FLayout);
}

// The stored layout goes in before the limits are applied, so FrameResize works on the user's
// sizes and not on the splitter's first guess.
void TFrameAnalyze::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    if (!FLayoutApplied && isVisible())
        ApplyFrameLayout();
    FrameResize();
    UpdateCellOthersPanel(-1);
}

// Handles events of watched child widgets. Returning true consumes the event, as for Enter in the
// search box, the wheel over the fixed column and the panel's drag; the rest goes on to the
// widget.
bool TFrameAnalyze::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == TabControl1 && (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show))
        PlaceHeaderStrip();
    if (AWatched == sgAnalysis->viewport()) {
        // Leaving the grid sends no entered signal, so the hover is cleared here.
        if (AEvent->type() == QEvent::Leave)
            SetHoverCell(-1, -1);
        else if (AEvent->type() == QEvent::Resize)
            UpdateCellOthersPanel(-1);
        else if (AEvent->type() == QEvent::MouseButtonRelease) {
            // From the first mouse-up on, column resizes are the user's and mark a change.
            FAllowColumnResizeForSaveEnabled = false;
            // A right click does not send clicked, so its cell is selected here, and what the user
            // does next concerns the cell under the mouse.
            const auto *mouse = static_cast<QMouseEvent *>(AEvent);
            if (mouse->button() == Qt::RightButton) {
                const QModelIndex index = sgAnalysis->indexAt(mouse->position().toPoint());
                if (index.isValid())
                    sgAnalysisSelectCell(index.column(), index.row());
            }
        }
    }
    if (AWatched == edSearch && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            edSearchReturn();
            return true;
        }
        // Editing the text makes the last result void, so the struck-out look goes at the next
        // key.
        SetSearchFound(true);
    }
    if (sgFastPivotFixed && AWatched == sgFastPivotFixed->viewport() && AEvent->type() == QEvent::Wheel) {
        // The fixed column scrolls the values grid, which carries the scroll bar.
        const int delta = static_cast<QWheelEvent *>(AEvent)->angleDelta().y();
        // One wheel event moves the bar by 3 of its units, down for a negative or zero delta and
        // up for a positive one, whatever the size of the turn. The event is consumed so that the
        // fixed column does not scroll by itself.
        QScrollBar *bar = sgFastPivot->verticalScrollBar();
        bar->setValue(bar->value() + (delta <= 0 ? 3 : -3));
        return true;
    }
    if (AWatched == layOthers && OthersPanelEvent(AEvent))
        return true;
    return QWidget::eventFilter(AWatched, AEvent);
}

// Lets the user drag the strip to show more or fewer clusters. Returns true for the events it uses
// up.
bool TFrameAnalyze::OthersPanelEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        // The press selects the column the strip belongs to, so the drag that follows changes that
        // column.
        ActivateColumn(ActiveSelectCell().x());
        return true;
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // Moves without the left button are plain hovering and are left to the panel.
        if (!(mouse->buttons() & Qt::LeftButton))
            return false;
        // The change follows from the mouse position against the panel's height. After a change
        // the refresh places the panel anew, so the next move is measured from its new place; 0
        // leaves the table alone.
        const int delta = OthersDragDelta(int(mouse->position().y()), layOthers->height());
        if (delta != 0)
            IncDecVisibleSet(delta);
        return true;
    }
    default:
        return false;
    }
}

// Gives a picture of the frame even when it was not on screen. Showing it with WA_DontShowOnScreen
// lets showEvent apply the layout without a window appearing; the frame stays in that state
// afterwards.
QImage TFrameAnalyze::Grab()
{
    ensurePolished();
    if (!isVisible()) {
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }
    // The strip and the panel are in no layout, so they are placed by hand before the picture is
    // taken.
    PlaceHeaderStrip();
    UpdateCellOthersPanel(-1);
    return grab().toImage();
}
