/*
 * Builds and runs the modal dialog that edits a project file's filters, ratios, plans and views.
 * The constructor creates the four tabs, connects their signals and translates the result;
 * FillFromQRD then loads the models and copies them into the widgets, and Execute shows the
 * dialog. An edit travels from a widget's signal through RunHandler to a model, and the affected
 * cells are then written back from that model. FGridFilling, FIsFilterChanged, FIsColorChanged and
 * FPlanUpdating mark writes made by the code, so that they are not mistaken for the user's.
 * FillFromQRD must have run before the models hold anything to show.
 */
#include "Forms/FilterRatiosPlan.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Forms/FilterRatiosPlan.Cells.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/zkTutorial.h"
#include "Kernel/zkProject.h"

#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Adds the dialog's own rules after the application's sheet, so at equal specificity these win.
// QFrame#pnlSegments matches by object name, so the name set in CreateFiltersTab has to stay the
// same.
QString Style()
{
    return TdmMain::StyleBook1() + QStringLiteral(R"(
QTabWidget::pane { border: 1px solid #5a5a5a; }
QTabBar::tab { background: #4a4a4a; color: #ffffff; padding: 4px 14px; }
QTabBar::tab:selected { background: #5e5e5e; }
QListWidget, QTableWidget { background: #333333; color: #ffffff; border: 1px solid #5a5a5a; gridline-color: #4e4e4e; }
QTableWidget::item:selected, QListWidget::item:selected { background: #936639; }
QHeaderView { background: #4a4a4a; }
QHeaderView::section { background: #4a4a4a; color: #ffffff; border: none; border-right: 1px solid #5a5a5a;
    border-bottom: 1px solid #5a5a5a; padding: 3px; }
QLineEdit, QComboBox { background: #333333; color: #ffffff; border: 1px solid #5a5a5a; padding: 2px; }
QComboBox QAbstractItemView { background: #333333; color: #ffffff; selection-background-color: #936639; }
QGroupBox { color: #ffffff; border: 1px solid #5a5a5a; border-radius: 3px; margin-top: 9px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QLabel, QRadioButton { color: #ffffff; }
QToolButton { border: 1px solid #777777; border-radius: 3px; background: #5a5a5a; min-width: 22px; min-height: 22px; }
QToolButton:hover { background: #6a6a6a; }
QFrame#pnlSegments { background: #3a3a3a; border: 1px solid #8a8a8a; }
QTableWidget::indicator, QListWidget::indicator { width: 12px; height: 12px; border: 1px solid #a0a0a0;
    border-radius: 2px; background: #2b2b2b; }
QTableWidget::indicator:checked, QListWidget::indicator:checked { background: #f0a050; border-color: #f0c090; }
QScrollBar:horizontal { background: #3a3a3a; height: 12px; margin: 0; }
QScrollBar:vertical { background: #3a3a3a; width: 12px; margin: 0; }
QScrollBar::handle { background: #6a6a6a; border-radius: 4px; min-width: 24px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
}

QPushButton *Button(QWidget *AParent, const char *AName, const char *AText)
{
    auto *button = new QPushButton(QLatin1String(AText), AParent);
    button->setObjectName(QLatin1String(AName));
    // In a QDialog push buttons are auto-default, and Enter pressed in a search or number field
    // would click one of them. Switching that off keeps Enter within the field.
    button->setAutoDefault(false);
    return button;
}

QToolButton *Arrow(QWidget *AParent, const char *AName, Qt::ArrowType AType)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setArrowType(AType);
    return button;
}

// Makes an empty grid with AColumns headers; the two functions are called for columns 0 to
// AColumns - 1, before this returns, and are not kept.
QTableWidget *Grid(QWidget *AParent, const char *AName, int AColumns, const std::function<QString(int)> &ATitle,
                   const std::function<QString(int)> &AColumnName)
{
    auto *grid = new QTableWidget(0, AColumns, AParent);
    grid->setObjectName(QLatin1String(AName));
    for (int col = 0; col < AColumns; ++col) {
        auto *header = new QTableWidgetItem(ATitle(col));
        // The column's internal name sits beside the title, so translating the title doesn't lose
        // it.
        header->setData(Qt::UserRole, AColumnName(col));
        grid->setHorizontalHeaderItem(col, header);
    }
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(24);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers apply to the whole grid, but a cell opens an editor only if its flags allow
    // it; SetText and SetCheck in the cells header set those flags.
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid->horizontalHeader()->setHighlightSections(false);
    return grid;
}

// The field has no validator: eventFilter checks its keys, and it finds the field by object name.
// A name used here must therefore also stand in the table there, or any key is accepted.
QLineEdit *NumberEdit(QWidget *AParent, const char *AName)
{
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(QLatin1String(AName));
    edit->setFixedWidth(70);
    return edit;
}

} // namespace

// ---- Helper widgets ---------------------------------------------------------------------

void TFilterListBox::dropEvent(QDropEvent *AEvent)
{
    // Nothing is moved by the view itself: the filter list decides, then the items are written again.
    AEvent->setDropAction(Qt::IgnoreAction);
    // With IgnoreAction as the result, the drag doesn't end as a move, and the view therefore
    // doesn't remove the dragged row by itself.
    AEvent->accept();
    // The drag ends here: its drop indicator goes.
    stopAutoScroll();
    // The base class's dropEvent, which would normally end the dragging state, isn't called, so
    // the state is reset here and the viewport repainted.
    setState(NoState);
    viewport()->update();
    DropAt(AEvent->position().toPoint());
}

// Turns a drop position into two filter indexes. The current item is the one being dragged; a drop
// on empty space has no target and does nothing. The indexes come from the items' data, so
// dragging filter 3 onto filter 0 emits (3, 0).
void TFilterListBox::DropAt(const QPoint &APosition)
{
    const QListWidgetItem *target = itemAt(APosition);
    const QListWidgetItem *source = currentItem();
    if (target && source)
        Q_EMIT ItemDropped(source->data(Qt::UserRole).toInt(), target->data(Qt::UserRole).toInt());
}

// QComboBox has no signal for its list closing, so this override supplies one. It is emitted after
// the base class has closed the list. The connected handlers hide the combo but keep its entries,
// so a choice reported afterwards still finds its entry.
void TCellDropDown::hidePopup()
{
    QComboBox::hidePopup();
    Q_EMIT ClosedUp();
}

// ---- The dialog -------------------------------------------------------------------------

TfmFiltersRatiosPlan::TfmFiltersRatiosPlan(QWidget *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("fmFiltersRatiosPlan"));
    setWindowTitle(QStringLiteral("Filters, ratios"));
    setModal(true);
    setStyleSheet(Style());

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    // The pages are created without a parent; addTab below hands them to the tab widget, which
    // then owns them.
    tiFilters = CreateFiltersTab();
    tiRatios = CreateRatiosTab();
    TabItem3 = CreatePlansTab();
    tbReports = CreateViewsTab();
    TabControl1->addTab(tiFilters, QStringLiteral("Filters"));
    TabControl1->addTab(tiRatios, QStringLiteral("Ratios"));
    TabControl1->addTab(TabItem3, QStringLiteral("Plans"));
    TabControl1->addTab(tbReports, QStringLiteral("Views"));

    bCancel = Button(this, "bCancel", "Cancel");
    bHelp = Button(this, "bHelp", "Help");
    bOK = Button(this, "bOK", "OK");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TabControl1, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(bCancel);
    bottom->addWidget(bHelp);
    bottom->addWidget(bOK);
    layout->addLayout(bottom);

    // The ratios ask for the plan's columns through this callback whenever they need them, instead
    // of keeping a copy, so columns renamed or reloaded on the Plans tab are seen.
    FUserRatios.SetPlanColumns([this] { return FPlans.ValueColumns(); });
    // Needs every widget to exist, so it follows the four tabs and the bottom buttons. It comes
    // before any data is loaded, which is why the handlers rely on the filling flags.
    Connect();

    // The four cell drop-downs and the segment panel stay hidden until a clicked cell opens them.
    // They are in no layout, so hiding them moves nothing else.
    for (QWidget *hidden : std::initializer_list<QWidget *>{bPlanAdd, bPlanDelete, cbColor, pnlSegments, cbRatiosCombo,
                                                            cbFiltersCombo, cbViewsCombo, lbCurrentView, cbCurrentView})
        hidden->hide();
    FcbFiltersComboIsDropping = false;
    // Runs once the whole widget tree exists, since the walk covers what is there at that moment.
    // Without a translator the English texts stay.
    if (TTranslate *translator = Translator())
        translator->Form(this);
    FTutorial = CreateTutorial(this);
    TabControl1->setCurrentWidget(tiFilters);
    // Set again after the translation, so this header shows exactly what ColumnTitle returns and
    // not the text the walk may have put there.
    sgRatios->horizontalHeaderItem(TUserRatiosModel::cPlanRatio)
        ->setText(TUserRatiosModel::ColumnTitle(TUserRatiosModel::cPlanRatio));
    resize(FormWidth, FormHeight);
}

TfmFiltersRatiosPlan::~TfmFiltersRatiosPlan() = default;

// Builds the filter list on the left of a splitter and the selected filter on the right: header,
// row mode and conditions grid. Two editors float above the layout: the drop-down belongs to the
// grid's viewport and the segment panel to the page. Each is placed in its parent's coordinates
// when it opens.
QWidget *TfmFiltersRatiosPlan::CreateFiltersTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tiFilters"));
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    Splitter1 = new QSplitter(Qt::Horizontal, page);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    pageLayout->addWidget(Splitter1);

    // The filter list and its commands.
    pnlFilterList = new QWidget;
    pnlFilterList->setObjectName(QStringLiteral("pnlFilterList"));
    // With tracking on, mouse moves arrive without a button pressed; eventFilter uses them to
    // close the segment panel when the pointer reaches the list's side.
    pnlFilterList->setMouseTracking(true);
    pnlFilterList->installEventFilter(this);
    auto *left = new QVBoxLayout(pnlFilterList);
    left->setContentsMargins(0, 0, 4, 0);
    edFilterSearch = new QLineEdit(pnlFilterList);
    edFilterSearch->setObjectName(QStringLiteral("edFilterSearch"));
    edFilterSearch->setPlaceholderText(QStringLiteral("Search"));
    edFilterSearch->setClearButtonEnabled(true);
    lbFilters = new TFilterListBox(pnlFilterList);
    lbFilters->setObjectName(QStringLiteral("lbFilters"));
    lbFilters->setMouseTracking(true);
    lbFilters->setDragEnabled(true);
    lbFilters->setAcceptDrops(true);
    lbFilters->setDropIndicatorShown(true);
    // Allows drags within this list only. What a drop does is decided in
    // TFilterListBox::dropEvent, not by the view.
    lbFilters->setDragDropMode(QAbstractItemView::InternalMove);
    // An item view receives its mouse events on the viewport, so the filter is set there and not
    // on the list itself.
    lbFilters->viewport()->installEventFilter(this);
    // The items are the project's filter names.
    ExcludeFromTranslation(lbFilters);
    left->addWidget(edFilterSearch);
    left->addWidget(lbFilters, 1);
    auto *commands = new QGridLayout;
    bAddFilter = Button(pnlFilterList, "bAddFilter", "Add");
    bCopyFilter = Button(pnlFilterList, "bCopyFilter", "Copy");
    bDeleteFilter = Button(pnlFilterList, "bDeleteFilter", "Delete");
    bRename = Button(pnlFilterList, "bRename", "Rename");
    bClear = Button(pnlFilterList, "bClear", "Clear");
    bFilterMoveUp = Arrow(pnlFilterList, "bFilterMoveUp", Qt::UpArrow);
    bFilterMoveDown = Arrow(pnlFilterList, "bFilterMoveDown", Qt::DownArrow);
    commands->addWidget(bAddFilter, 0, 0);
    commands->addWidget(bCopyFilter, 0, 1);
    commands->addWidget(bDeleteFilter, 0, 2);
    commands->addWidget(bRename, 1, 0);
    commands->addWidget(bClear, 1, 1);
    auto *arrows = new QHBoxLayout;
    arrows->addWidget(bFilterMoveUp);
    arrows->addWidget(bFilterMoveDown);
    commands->addLayout(arrows, 1, 2);
    left->addLayout(commands);
    Splitter1->addWidget(pnlFilterList);

    // The selected filter: its header, the row mode and the conditions.
    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("Panel2"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 0, 0, 0);
    Panel7 = new QWidget(right);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    auto *header = new QVBoxLayout(Panel7);
    header->setContentsMargins(0, 2, 0, 2);
    auto *inherit = new QHBoxLayout;
    lbFromFilter = new QLabel(QStringLiteral("Inherit from filter"), Panel7);
    lbFromFilter->setObjectName(QStringLiteral("lbFromFilter"));
    cbInheritsFrom = new QComboBox(Panel7);
    cbInheritsFrom->setObjectName(QStringLiteral("cbInheritsFrom"));
    cbInheritsFrom->setMinimumWidth(220);
    ExcludeFromTranslation(cbInheritsFrom);
    inherit->addWidget(lbFromFilter);
    inherit->addWidget(cbInheritsFrom);
    inherit->addStretch(1);
    header->addLayout(inherit);

    auto *groups = new QHBoxLayout;
    gbScoring = new QGroupBox(QStringLiteral("Filter scoring"), Panel7);
    gbScoring->setObjectName(QStringLiteral("gbScoring"));
    auto *scoring = new QGridLayout(gbScoring);
    scoring->setVerticalSpacing(3);
    edProbability = NumberEdit(gbScoring, "edProbability");
    edPriority = NumberEdit(gbScoring, "edPriority");
    edSum = NumberEdit(gbScoring, "edSum");
    edSumPriority = NumberEdit(gbScoring, "edSumPriority");
    cbAim = new QComboBox(gbScoring);
    cbAim->setObjectName(QStringLiteral("cbAim"));
    // The index of an entry is cast to TAim when the user picks one and taken from Ord when a
    // filter is shown. Adding or moving an entry therefore means changing TAim alike.
    cbAim->addItems({QStringLiteral("None"), QStringLiteral("Aim"), QStringLiteral("Anti-aim")});
    scoring->addWidget(new QLabel(QStringLiteral("Probability"), gbScoring), 0, 0);
    scoring->addWidget(edProbability, 0, 1);
    scoring->addWidget(new QLabel(QStringLiteral("%"), gbScoring), 0, 2);
    scoring->addWidget(new QLabel(QStringLiteral("Sum"), gbScoring), 0, 3);
    scoring->addWidget(edSum, 0, 4);
    scoring->addWidget(new QLabel(QStringLiteral("Priority"), gbScoring), 1, 0);
    scoring->addWidget(edPriority, 1, 1);
    scoring->addWidget(new QLabel(QStringLiteral("%"), gbScoring), 1, 2);
    scoring->addWidget(new QLabel(QStringLiteral("Sum priority"), gbScoring), 1, 3);
    scoring->addWidget(edSumPriority, 1, 4);
    scoring->addWidget(new QLabel(QStringLiteral("Aim"), gbScoring), 2, 0);
    scoring->addWidget(cbAim, 2, 1, 1, 2);
    gbBaseScoring = new QGroupBox(QStringLiteral("Base scoring"), Panel7);
    gbBaseScoring->setObjectName(QStringLiteral("gbBaseScoring"));
    auto *base = new QGridLayout(gbBaseScoring);
    base->setVerticalSpacing(3);
    edBaseProbability = NumberEdit(gbBaseScoring, "edBaseProbability");
    edBaseSum = NumberEdit(gbBaseScoring, "edBaseSum");
    base->addWidget(new QLabel(QStringLiteral("Probability"), gbBaseScoring), 0, 0);
    base->addWidget(edBaseProbability, 0, 1);
    base->addWidget(new QLabel(QStringLiteral("%"), gbBaseScoring), 0, 2);
    base->addWidget(new QLabel(QStringLiteral("Sum"), gbBaseScoring), 1, 0);
    base->addWidget(edBaseSum, 1, 1);
    base->setRowStretch(2, 1);
    gbRating = new QGroupBox(QStringLiteral("Rating"), Panel7);
    gbRating->setObjectName(QStringLiteral("gbRating"));
    auto *rating = new QGridLayout(gbRating);
    edPoints = NumberEdit(gbRating, "edPoints");
    rating->addWidget(new QLabel(QStringLiteral("Points"), gbRating), 0, 0);
    rating->addWidget(edPoints, 0, 1);
    rating->setRowStretch(1, 1);
    // "Rating" takes the place of "Filter scoring" when only it shows.
    groups->addWidget(gbScoring);
    groups->addWidget(gbBaseScoring);
    groups->addWidget(gbRating);
    groups->addStretch(1);
    header->addLayout(groups);
    // Routes the key presses of the seven number fields through eventFilter, which can refuse a
    // character before it reaches the field.
    for (QLineEdit *edit : {edProbability, edPriority, edSum, edSumPriority, edBaseProbability, edBaseSum, edPoints})
        edit->installEventFilter(this);
    rightLayout->addWidget(Panel7);

    auto *modes = new QHBoxLayout;
    rbAllParameters = new QRadioButton(QStringLiteral("All parameters"), right);
    rbAllParameters->setObjectName(QStringLiteral("rbAllParameters"));
    // Checked before Connect, so no refill is triggered by it. The two radio buttons share a
    // parent and so exclude each other; this is the mode the first FillFromFilter reads.
    rbAllParameters->setChecked(true);
    rbFiltersOnly = new QRadioButton(QStringLiteral("Used in filter"), right);
    rbFiltersOnly->setObjectName(QStringLiteral("rbFiltersOnly"));
    modes->addWidget(rbAllParameters);
    modes->addWidget(rbFiltersOnly);
    modes->addStretch(1);
    rightLayout->addLayout(modes);

    auto *panel3 = new QWidget(right);
    panel3->setObjectName(QStringLiteral("Panel3"));
    auto *conditions = new QVBoxLayout(panel3);
    conditions->setContentsMargins(0, 0, 0, 0);
    sgFilterParameters = Grid(panel3, "sgFilterParameters", TFilterConditionsModel::ColumnCount,
                              &TFilterConditionsModel::ColumnTitle, &TFilterConditionsModel::ColumnName);
    sgFilterParameters->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgFilterParameters->viewport()->installEventFilter(this);
    // One width per column, in column order. A column added to the model needs its width here: too
    // few values would leave the last ones at 0, and too many don't compile. The width for the
    // segment column has no lasting effect, because that column is stretched below.
    static const int widths[TFilterConditionsModel::ColumnCount] = {140, 160, 62, 110, 100, 100, 98, 98};
    for (int col = 0; col < TFilterConditionsModel::ColumnCount; ++col)
        sgFilterParameters->setColumnWidth(col, widths[col]);
    // The segment names take what room is left, so the flags stay in sight.
    sgFilterParameters->horizontalHeader()->setSectionResizeMode(TFilterConditionsModel::cSegment,
                                                                 QHeaderView::Stretch);
    conditions->addWidget(sgFilterParameters);
    rightLayout->addWidget(panel3, 1);
    Splitter1->addWidget(right);
    // When the dialog grows, the extra width goes to the right side and the filter list keeps its
    // size.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({260, 900});

    // As a child of the viewport the combo shares the coordinates of visualRect, so ShowDropDown
    // can use a cell's rectangle without mapping it.
    cbFiltersCombo = new TCellDropDown(sgFilterParameters->viewport());
    cbFiltersCombo->setObjectName(QStringLiteral("cbFiltersCombo"));
    // Its entries come translated from the condition texts.
    ExcludeFromTranslation(cbFiltersCombo);

    // A child of the page, so it can reach beyond the grid's edges and cover its neighbours;
    // OpenSegmentPanel raises it above them.
    pnlSegments = new QFrame(page);
    pnlSegments->setObjectName(QStringLiteral("pnlSegments"));
    pnlSegments->setFrameShape(QFrame::StyledPanel);
    // OpenSegmentPanel compares this height with the room below the cell to choose between below
    // and above.
    pnlSegments->resize(300, 330);
    auto *segments = new QVBoxLayout(pnlSegments);
    edSegmentsSearch = new QLineEdit(pnlSegments);
    edSegmentsSearch->setObjectName(QStringLiteral("edSegmentsSearch"));
    edSegmentsSearch->setPlaceholderText(QStringLiteral("Search"));
    edSegmentsSearch->setClearButtonEnabled(true);
    lbSegments = new QListWidget(pnlSegments);
    lbSegments->setObjectName(QStringLiteral("lbSegments"));
    ExcludeFromTranslation(lbSegments);
    bEditAsText = Button(pnlSegments, "bEditAsText", "Edit as text");
    bSegmentsApply = Button(pnlSegments, "bSegmentsApply", "Apply");
    segments->addWidget(edSegmentsSearch);
    segments->addWidget(lbSegments, 1);
    auto *segmentButtons = new QHBoxLayout;
    segmentButtons->addWidget(bEditAsText);
    segmentButtons->addStretch(1);
    segmentButtons->addWidget(bSegmentsApply);
    segments->addLayout(segmentButtons);
    return page;
}

// Builds the command row, the ratios grid and its two floating editors, one for plain choices and
// one for colours. Both live in the grid's viewport and are placed over a cell by
// sgRatiosSelectCell or ShowDropDown.
QWidget *TfmFiltersRatiosPlan::CreateRatiosTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tiRatios"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *commands = new QHBoxLayout;
    bAddRatio = Button(page, "bAddRatio", "Add");
    bAddDown = Button(page, "bAddDown", "Add down");
    bCopyRatio = Button(page, "bCopyRatio", "Copy");
    bDeleteRatio = Button(page, "bDeleteRatio", "Delete");
    bDeleteAll = Button(page, "bDeleteAll", "Delete All");
    bMoveUp = Arrow(page, "bMoveUp", Qt::UpArrow);
    bMoveDown = Arrow(page, "bMoveDown", Qt::DownArrow);
    for (QWidget *w : std::initializer_list<QWidget *>{bAddRatio, bAddDown, bCopyRatio, bDeleteRatio, bDeleteAll,
                                                       bMoveUp, bMoveDown})
        commands->addWidget(w);
    commands->addStretch(1);
    layout->addLayout(commands);
    sgRatios = Grid(page, "sgRatios", TUserRatiosModel::ColumnCount, &TUserRatiosModel::ColumnTitle,
                    &TUserRatiosModel::ColumnName);
    sgRatios->horizontalHeader()->setDefaultSectionSize(110);
    sgRatios->setColumnWidth(TUserRatiosModel::cName, 150);
    sgRatios->setColumnWidth(TUserRatiosModel::cFromSub, 150);
    sgRatios->setColumnWidth(TUserRatiosModel::cPlanParameter, 130);
    sgRatios->setColumnWidth(TUserRatiosModel::cSumParam2, 125);
    sgRatios->setColumnWidth(TUserRatiosModel::cColor, 130);
    layout->addWidget(sgRatios, 1);
    cbRatiosCombo = new TCellDropDown(sgRatios->viewport());
    cbRatiosCombo->setObjectName(QStringLiteral("cbRatiosCombo"));
    cbRatiosCombo->setMaxVisibleItems(20);
    ExcludeFromTranslation(cbRatiosCombo);
    cbColor = new TCellDropDown(sgRatios->viewport());
    cbColor->setObjectName(QStringLiteral("cbColor"));
    cbColor->setMaxVisibleItems(20);
    ExcludeFromTranslation(cbColor);
    // The null colour first, then the named colours.
    cbColor->addItem(QString());
    for (const QString &name : QColor::colorNames()) {
        const QString text = TUserRatiosModel::ColorText(QColor::fromString(name).rgba());
        // Some names stand for the same colour: aqua and cyan are both #00ffff, so both give the
        // same text and the second is skipped. Names without a text are left out as well.
        if (text.isEmpty() || cbColor->findText(text, Qt::MatchFixedString) >= 0)
            continue;
        QPixmap swatch(14, 14);
        swatch.fill(QColor::fromString(name));
        cbColor->addItem(QIcon(swatch), text);
    }
    return page;
}

QWidget *TfmFiltersRatiosPlan::CreatePlansTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabItem3"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    cbPlanParamter = new QComboBox(page);
    cbPlanParamter->setObjectName(QStringLiteral("cbPlanParamter"));
    cbPlanParamter->setMinimumWidth(220);
    ExcludeFromTranslation(cbPlanParamter);
    Button1 = Button(page, "Button1", "Clear");
    bPlanAdd = Button(page, "bPlanAdd", "Add");
    bPlanDelete = Button(page, "bPlanDelete", "Delete");
    top->addWidget(cbPlanParamter);
    top->addWidget(Button1);
    top->addWidget(bPlanAdd);
    top->addWidget(bPlanDelete);
    top->addStretch(1);
    layout->addLayout(top);
    // A starting set of columns. FillPlanGrid later sets the count and the header texts from the
    // loaded plan, so these just give the grid a form before that.
    const QStringList headers = QStringList{QStringLiteral("Name")} + TPlansModel::DefaultValueColumns();
    // The first function holds headers by reference, which works because Grid calls it before it
    // returns. Only column 0 has an internal name here; the value columns get an empty one.
    sgPlans = Grid(
        page, "sgPlans", int(headers.size()), [&headers](int ACol) { return headers[ACol]; },
        [](int ACol) { return ACol == 0 ? QStringLiteral("cPlanName") : QString(); });
    sgPlans->setColumnWidth(0, 200);
    sgPlans->horizontalHeader()->setStretchLastSection(true);
    // The value-column headers are the plan's names.
    ExcludeFromTranslation(sgPlans);
    layout->addWidget(sgPlans, 1);
    return page;
}

// Builds the view commands, the views grid and its drop-down. The label and combo for the current
// view are created with the others, but the constructor hides them.
QWidget *TfmFiltersRatiosPlan::CreateViewsTab()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tbReports"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    bAddView = Button(page, "bAddView", "Add");
    bDeleteView = Button(page, "bDeleteView", "Delete");
    bUp = Arrow(page, "bUp", Qt::UpArrow);
    bDown = Arrow(page, "bDown", Qt::DownArrow);
    lbCurrentView = new QLabel(QStringLiteral("Current view:"), page);
    lbCurrentView->setObjectName(QStringLiteral("lbCurrentView"));
    cbCurrentView = new QComboBox(page);
    cbCurrentView->setObjectName(QStringLiteral("cbCurrentView"));
    for (QWidget *w : std::initializer_list<QWidget *>{bAddView, bDeleteView, bUp, bDown, lbCurrentView, cbCurrentView})
        top->addWidget(w);
    top->addStretch(1);
    layout->addLayout(top);
    sgViews = Grid(page, "sgViews", TViewsModel::ColumnCount, &TViewsModel::ColumnTitle, &TViewsModel::ColumnName);
    // Dragging a header changes just the visual order. Clicks and edits still report the logical
    // column, which is what FViews is given.
    sgViews->horizontalHeader()->setSectionsMovable(true);
    sgViews->horizontalHeader()->setDefaultSectionSize(140);
    sgViews->setColumnWidth(TViewsModel::cViewComment, 240);
    sgViews->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(sgViews, 1);
    cbViewsCombo = new TCellDropDown(sgViews->viewport());
    cbViewsCombo->setObjectName(QStringLiteral("cbViewsCombo"));
    ExcludeFromTranslation(cbViewsCombo);
    return page;
}

// Wires the widgets to the handlers, tab by tab. Most handlers run through RunHandler; a few that
// merely hide something are connected directly. Where the user's own action matters, the signals
// used are activated and textEdited, which code that fills a widget doesn't emit.
void TfmFiltersRatiosPlan::Connect()
{
    // Wraps a handler without arguments, and the signal's own arguments are dropped. The handler
    // is moved into the returned function, which is kept by the connection. Signals whose
    // arguments are needed call RunHandler in their own lambda instead.
    const auto guarded = [this](std::function<void()> AHandler) {
        return [this, AHandler = std::move(AHandler)] { RunHandler(this, AHandler); };
    };
    // Filters
    connect(lbFilters, &QListWidget::currentRowChanged, this, guarded([this] { lbFiltersChange(); }));
    connect(lbFilters, &TFilterListBox::ItemDropped, this,
            [this](int AFrom, int ATo) { RunHandler(this, [&] { lbFiltersDropped(AFrom, ATo); }); });
    // Each keystroke builds the list anew with the matching filters visible. The shown filter
    // stays loaded even when the search hides its item.
    connect(edFilterSearch, &QLineEdit::textChanged, this, guarded([this] { FillFilterList(); }));
    connect(bAddFilter, &QPushButton::clicked, this, guarded([this] { bAddFilterClick(); }));
    connect(bCopyFilter, &QPushButton::clicked, this, guarded([this] { bCopyFilterClick(); }));
    connect(bDeleteFilter, &QPushButton::clicked, this, guarded([this] { bDeleteFilterClick(); }));
    connect(bRename, &QPushButton::clicked, this, guarded([this] { bRenameClick(); }));
    connect(bClear, &QPushButton::clicked, this, guarded([this] { bClearClick(); }));
    connect(bFilterMoveUp, &QToolButton::clicked, this, guarded([this] { MoveFilter(true); }));
    connect(bFilterMoveDown, &QToolButton::clicked, this, guarded([this] { MoveFilter(false); }));
    connect(cbInheritsFrom, &QComboBox::activated, this,
            guarded([this] { FFilterList.SetInherit(FFilter, cbInheritsFrom->currentText()); }));
    const std::pair<QLineEdit *, TScoringField> fields[] = {{edProbability, TScoringField::Probability},
                                                            {edPriority, TScoringField::Priority},
                                                            {edSum, TScoringField::Sum},
                                                            {edSumPriority, TScoringField::SumPriority},
                                                            {edBaseProbability, TScoringField::BaseProbability},
                                                            {edBaseSum, TScoringField::BaseSum},
                                                            {edPoints, TScoringField::Points}};
    // textEdited reports typing but not setText, so showing another filter doesn't store its texts
    // again. The field is captured by an explicit copy, since a structured binding can't be
    // captured by plain name before C++20.
    for (const auto &[edit, field] : fields)
        connect(edit, &QLineEdit::textEdited, this, [this, field = field](const QString &AText) {
            RunHandler(this, [&] { ScoringEdited(field, AText); });
        });
    connect(cbAim, &QComboBox::activated, this, [this](int AIndex) {
        RunHandler(this, [&] {
            // A true result means the probability shown must become 100. setText emits no
            // textEdited, so this changes the display without going through ScoringEdited.
            if (FFilterList.SetAim(FFilter, static_cast<TAim>(AIndex)))
                edProbability->setText(QStringLiteral("100"));
            UpdateFilterItems();
        });
    });
    // Checking either button toggles this one, so a single connection covers both directions.
    // Passing false keeps the scoring fields untouched, including a text that has not been stored.
    connect(rbAllParameters, &QRadioButton::toggled, this, guarded([this] { FillFromFilter(FFilter, false); }));
    connect(sgFilterParameters, &QTableWidget::cellClicked, this,
            [this](int ARow, int ACol) { RunHandler(this, [&] { sgFilterParametersSelectCell(ARow, ACol); }); });
    connect(sgFilterParameters, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *AItem) {
        RunHandler(this, [&] {
            // itemChanged fires for the code's own writes as well; without this test
            // WriteConditionRow below would start the handler again for each cell it writes.
            if (FGridFilling)
                return;
            const int col = AItem->column();
            const QString text =
                TFilterConditionsModel::IsCheckColumn(col) ? FiltersRatiosCells::CheckText(AItem) : AItem->text();
            FConditions.EditDone(AItem->row(), col, text);
            // The row is read back from the model, so it shows what was kept, which may differ
            // from what was typed.
            WriteConditionRow(AItem->row());
        });
    });
    connect(cbFiltersCombo, &QComboBox::activated, this,
            [this](int AIndex) { RunHandler(this, [&] { cbFiltersComboChange(AIndex); }); });
    // ShowDropDown raises the flag while it opens the list. A close reported during that time
    // belongs to the opening and must not hide the combo.
    connect(cbFiltersCombo, &TCellDropDown::ClosedUp, this, [this] {
        if (!FcbFiltersComboIsDropping)
            cbFiltersCombo->hide();
    });
    // Hiding an item leaves its tick alone, so a user can search, tick, search again and still
    // apply all ticks together.
    connect(edSegmentsSearch, &QLineEdit::textChanged, this, [this](const QString &AText) {
        for (int i = 0; i < lbSegments->count(); ++i)
            lbSegments->item(i)->setHidden(!lbSegments->item(i)->text().contains(AText, Qt::CaseInsensitive));
    });
    connect(bSegmentsApply, &QPushButton::clicked, this, guarded([this] { bSegmentsApplyClick(); }));
    connect(bEditAsText, &QPushButton::clicked, this, guarded([this] { bEditAsTextClick(); }));

    // Ratios
    connect(sgRatios, &QTableWidget::cellClicked, this,
            [this](int ARow, int ACol) { RunHandler(this, [&] { sgRatiosSelectCell(ARow, ACol); }); });
    connect(sgRatios, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *AItem) {
        RunHandler(this, [&] {
            if (FGridFilling)
                return;
            const int col = AItem->column();
            // A check cell has no text of its own to pass on, so its state is turned into "True"
            // or "False", the form SetCheck reads back.
            const QString text =
                TUserRatiosModel::IsCheckColumn(col) ? FiltersRatiosCells::CheckText(AItem) : AItem->text();
            FUserRatios.EditDone(AItem->row(), col, text);
            RatioToRow(AItem->row());
            FTutorial->TryTutorial(TSlide::s5CustomRatioHelp, bHelp);
        });
    });
    // The drop-downs are placed over a cell once, when it is clicked. Scrolling moves that cell,
    // so they are closed instead of following it.
    for (QScrollBar *bar : {sgRatios->horizontalScrollBar(), sgRatios->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { HideRatioDropDowns(); });
    connect(cbRatiosCombo, &QComboBox::activated, this,
            [this](int AIndex) { RunHandler(this, [&] { cbRatiosComboChange(AIndex); }); });
    connect(cbRatiosCombo, &TCellDropDown::ClosedUp, this, [this] { cbRatiosCombo->hide(); });
    connect(cbColor, &QComboBox::activated, this,
            [this](int AIndex) { RunHandler(this, [&] { cbColorChange(AIndex); }); });
    connect(cbColor, &TCellDropDown::ClosedUp, this, [this] { cbColor->hide(); });
    // The model creates the ratio first and its row is passed on. Add and Copy then select the
    // first cell; Add down leaves the selection as it is.
    connect(bAddRatio, &QPushButton::clicked, this, guarded([this] { RatiosCommand(FUserRatios.Add(), true); }));
    connect(bAddDown, &QPushButton::clicked, this, guarded([this] { RatiosCommand(FUserRatios.AddDown(), false); }));
    connect(bCopyRatio, &QPushButton::clicked, this, guarded([this] { RatiosCommand(FUserRatios.Copy(), true); }));
    // Delete and Delete All report whether anything was removed. If not, the grid is not filled
    // again.
    connect(bDeleteRatio, &QPushButton::clicked, this, guarded([this] {
                if (FUserRatios.Delete())
                    FillRatios();
            }));
    connect(bDeleteAll, &QPushButton::clicked, this, guarded([this] {
                if (FUserRatios.DeleteAll())
                    FillRatios();
            }));
    const auto moveRatio = [this](bool AUp) {
        if (!(AUp ? FUserRatios.MoveUp() : FUserRatios.MoveDown()))
            return;
        FillRatios();
        // The selection follows the ratio to its new row. With no current cell the column is -1,
        // which max turns into 0, so that a valid cell is selected.
        sgRatios->setCurrentCell(FUserRatios.Row(), std::max(0, sgRatios->currentColumn()));
    };
    connect(bMoveUp, &QToolButton::clicked, this, guarded([moveRatio] { moveRatio(true); }));
    connect(bMoveDown, &QToolButton::clicked, this, guarded([moveRatio] { moveRatio(false); }));
    // Runs on every switch to the Ratios tab, also when FormActivate switches to it; what is
    // selected afterwards therefore has to be set after the switch.
    connect(TabControl1, &QTabWidget::currentChanged, this, guarded([this] {
                if (TabControl1->currentWidget() == tiRatios)
                    RatiosTabActivated();
            }));

    // Plans
    connect(cbPlanParamter, &QComboBox::activated, this, guarded([this] {
                if (FPlanUpdating)
                    return;
                // The parameter is passed by its text, not by its index. The grid follows, since
                // its columns and rows come from the chosen parameter.
                FPlans.ChooseParameter(cbPlanParamter->currentText());
                FillPlanGrid();
            }));
    connect(Button1, &QPushButton::clicked, this, guarded([this] {
                FPlans.Clear();
                FillPlanGrid();
            }));
    connect(bPlanAdd, &QPushButton::clicked, this, guarded([this] {
                FPlans.AddSegment();
                FillPlanGrid();
            }));
    connect(bPlanDelete, &QPushButton::clicked, this, guarded([this] {
                if (FPlans.DeleteSegment(sgPlans->currentRow()))
                    FillPlanGrid();
            }));
    // A click on a header offers to rename that column; the model answers false when nothing was
    // changed, and the grid then stays as it is.
    connect(sgPlans->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int ACol) {
        RunHandler(this, [&] {
            if (FPlans.RenameColumn(ACol))
                FillPlanGrid();
        });
    });
    connect(sgPlans, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *AItem) {
        RunHandler(this, [&] {
            if (FGridFilling || FPlanUpdating)
                return;
            FPlans.EditDone(AItem->row(), AItem->column(), AItem->text());
            // Unlike the filter and ratio grids, the whole grid is written again after an edit.
            // FillPlanGrid raises both flags tested above, so this doesn't call itself.
            FillPlanGrid();
        });
    });

    // Views
    connect(sgViews, &QTableWidget::cellClicked, this,
            [this](int ARow, int ACol) { RunHandler(this, [&] { sgViewsSelectCell(ARow, ACol); }); });
    connect(sgViews, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *AItem) {
        RunHandler(this, [&] {
            if (FGridFilling)
                return;
            // The views use plain text cells, so no check state has to be converted. FillViews
            // then puts the model's version in place of the typed text.
            FViews.EditDone(AItem->row(), AItem->column(), AItem->text());
            FillViews();
        });
    });
    connect(cbViewsCombo, &QComboBox::activated, this,
            [this](int AIndex) { RunHandler(this, [&] { cbViewsComboChange(AIndex); }); });
    connect(cbViewsCombo, &TCellDropDown::ClosedUp, this, [this] { cbViewsCombo->hide(); });
    connect(bAddView, &QPushButton::clicked, this, guarded([this] {
                FViews.Add();
                FillViews();
            }));
    connect(bDeleteView, &QPushButton::clicked, this, guarded([this] {
                if (FViews.Delete())
                    FillViews();
            }));
    const auto moveView = [this](bool AUp) {
        if (!(AUp ? FViews.MoveUp() : FViews.MoveDown()))
            return;
        FillViews();
        // FillViews comes first so that the row exists with its new content; the moved view is
        // then selected in the column that was current, or in column 0 if there was none.
        sgViews->setCurrentCell(FViews.Row(), std::max(0, sgViews->currentColumn()));
    };
    connect(bUp, &QToolButton::clicked, this, guarded([moveView] { moveView(true); }));
    connect(bDown, &QToolButton::clicked, this, guarded([moveView] { moveView(false); }));

    connect(bOK, &QPushButton::clicked, this, guarded([this] { bOKClick(); }));
    // Closes without touching FResultType, which Execute set to false, so the caller sees that the
    // dialog was not confirmed.
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bHelp, &QPushButton::clicked, this, guarded([this] {
                UserInterface().OpenUrl(QStringLiteral("https://") + GlobalStrings.HelpFiltersRatios);
                FTutorial->TryTutorial(TSlide::s5CustomRatioOK, bOK);
            }));
}

// Loads everything from a project file and may be called again for a reload, as bDeleteFilterClick
// does. The filters come first, then the ratios, plans and views. The order inside the filter part
// matters: the list is loaded before the header layout and the items are read from it, and the
// kernel is set before the conditions are shown.
void TfmFiltersRatiosPlan::FillFromQRD(TQRDQrdFile *AQrdFile, TProject *AProject)
{
    FProject = AProject;
    FQrdFile = AQrdFile;
    // Nothing shown before belongs to this project file.
    FFilter = nullptr;
    // Without a project the kernel is null, and it is passed on as such to the conditions, ratios,
    // plans and views.
    TFinance *fin = AProject ? AProject->Fin() : nullptr;
    lbFromFilter->setText(GlobalStrings.InheritFromFilter);
    FFilterList.Load(AQrdFile);
    ApplyHeaderLayout();
    // These two values belong to the whole file and not to one filter, so they are filled here and
    // not in ShowScoringFields.
    if (FFilterList.RatingType() == TRatingType::SCORING) {
        edBaseProbability->setText(FFilterList.BaseProbabilityText());
        edBaseSum->setText(FFilterList.BaseSumText());
    }
    FConditions.SetKernel(fin);
    FillFilterList();
    const int index = FFilterList.InitialIndex();
    // The scoring fields show the filter shown, not what an earlier filling left there.
    FillFromFilter(FFilterList.Filter(index), true);
    // Selects by row, so the items must already be there. The filter itself was loaded on the line
    // above, and the selection doesn't load it again.
    SelectFilterItem(index);

    // The row selected before the reload is handed over, so the model can take it into account; on
    // the first filling there is none and it is -1.
    FUserRatios.Load(AQrdFile, fin, sgRatios->currentRow());
    FillRatios();
    FPlans.Load(AQrdFile, fin);
    FillPlanCombo();
    FillPlanGrid();
    FViews.Load(AQrdFile, fin);
    FillViews();
    HideSegmentPanel();
    cbFiltersCombo->hide();
}

// Remembers the row even when the grid doesn't have it: then nothing is selected, and a later
// refill can still use the number. Any open editor is closed, since it belonged to the cell
// selected before.
void TfmFiltersRatiosPlan::SetParameterIndex(int AIndex)
{
    FParameterIndex = AIndex;
    if (AIndex >= 0 && AIndex < sgFilterParameters->rowCount()) {
        const QSignalBlocker blocker(sgFilterParameters);
        // The column is read before the selection moves and restored afterwards. From column 3 the
        // current cell goes to the value column and back to 3; with no current cell the column is
        // -1 and the value column stays.
        const int col = sgFilterParameters->currentColumn();
        sgFilterParameters->setCurrentCell(AIndex, TFilterConditionsModel::cValue);
        if (col >= 0)
            sgFilterParameters->setCurrentCell(AIndex, col);
    }
    cbFiltersCombo->hide();
    HideSegmentPanel();
}

void TfmFiltersRatiosPlan::ShowViewsPage()
{
    TabControl1->setCurrentWidget(tbReports);
}

// Shows the dialog and returns true only after bOKClick has finished its work. The result is
// cleared first because the same object can be run more than once. The ratio, if given, is used
// after the dialog has appeared, in FormActivate.
bool TfmFiltersRatiosPlan::Execute(TRatio *ARatio)
{
    SetColorIFsOpen(ARatio);
    FResultType = false;
    exec();
    return FResultType;
}

void TfmFiltersRatiosPlan::HideDropDowns()
{
    HideRatioDropDowns();
    cbFiltersCombo->hide();
    cbViewsCombo->hide();
    HideSegmentPanel();
}

void TfmFiltersRatiosPlan::bOKClick()
{
    // Ticks in an open panel have not reached the model yet. They are applied first, so that OK
    // also confirms them without a separate Apply.
    if (pnlSegments->isVisible())
        bSegmentsApplyClick();
    // The filter shown is completed before accept ends exec, and the result is set in between, so
    // Execute returns with both in place.
    FFilterList.ApplyOk(FFilter);
    FResultType = true;
    accept();
}

void TfmFiltersRatiosPlan::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // After the dialog is up: the IF dialog it may open is modal over it.
    QTimer::singleShot(0, this, [this] { RunHandler(this, [this] { FormActivate(); }); });
}

void TfmFiltersRatiosPlan::FormActivate()
{
    // The hint points at the second filter, row 1, so it needs at least two items.
    if (lbFilters->count() > 1)
        FTutorial->TryTutorial(TSlide::s5CustomRatioFilterSelect, lbFilters,
                               lbFilters->visualItemRect(lbFilters->item(1)).top());
    // The request is taken and cleared at once, so showing the dialog again later doesn't open the
    // same ratio a second time.
    TRatio *ratio = FColorIFsOpen;
    FColorIFsOpen = nullptr;
    // No ratio asked for and a ratio the model can't find both end in a negative row, and the
    // dialog stays on its current tab.
    const int row = ratio ? FUserRatios.RowOf(ratio->QRD) : -1;
    if (row < 0)
        return;
    // The switch comes before the selection: it triggers RatiosTabActivated, which selects cell
    // (0, 0) and would otherwise undo the choice of row.
    TabControl1->setCurrentWidget(tiRatios);
    sgRatios->setCurrentCell(row, TUserRatiosModel::cIF);
    // Called by hand because setting the current cell doesn't count as a click. If the model
    // answers OpenIF, the IF dialog opens over this one.
    sgRatiosSelectCell(row, TUserRatiosModel::cIF);
}

// Sees events before the watched widgets do. It checks keys typed into the number fields, closes
// the segment panel when the mouse goes elsewhere, and switches the row mode on a double click in
// the filter list. Only a refused key is swallowed; the other events go on to the widget.
bool TfmFiltersRatiosPlan::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::KeyPress) {
        // Matches the names given to NumberEdit in CreateFiltersTab. A renamed or added field
        // needs the same change here and in the table in Connect.
        static const std::pair<const char *, TScoringField> fields[] = {
            {"edProbability", TScoringField::Probability},
            {"edPriority", TScoringField::Priority},
            {"edSum", TScoringField::Sum},
            {"edSumPriority", TScoringField::SumPriority},
            {"edBaseProbability", TScoringField::BaseProbability},
            {"edBaseSum", TScoringField::BaseSum},
            {"edPoints", TScoringField::Points}};
        // Keys without a text, such as the arrows, are never checked. Others are judged by their
        // first character, and that includes Backspace, which carries a control character.
        const QString text = static_cast<QKeyEvent *>(AEvent)->text();
        for (const auto &[name, field] : fields)
            if (AWatched->objectName() == QLatin1String(name) && !text.isEmpty()) {
                // Starts as true, so if the handler ends without an answer the key is let through.
                bool accepted = true;
                RunHandler(this, [&, field = field] { accepted = TFilterListModel::CheckKey(field, text.at(0)); });
                if (!accepted)
                    return true;
            }
    } else if (type == QEvent::MouseMove && (AWatched == lbFilters->viewport() || AWatched == pnlFilterList)) {
        HideSegmentPanel();
    } else if (type == QEvent::MouseButtonDblClick && AWatched == lbFilters->viewport()) {
        (rbAllParameters->isChecked() ? rbFiltersOnly : rbAllParameters)->setChecked(true);
    } else if (type == QEvent::MouseButtonPress && AWatched == sgFilterParameters->viewport()) {
        const int col = sgFilterParameters->columnAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint().x());
        // Columns to the right of the segments have nothing to do with the panel, so pressing
        // there closes it. For the segment column and those before it the decision is left to
        // sgFilterParametersSelectCell.
        if (col > TFilterConditionsModel::cSegment)
            HideSegmentPanel();
    }
    // The event is passed on, so the click, move or double click still has its usual effect on the
    // list or grid.
    return QDialog::eventFilter(AWatched, AEvent);
}

// Fills one of the cell combos with the entries the model offers and lays it over the cell. It
// serves the filter, ratio and view grids alike. ACombo must be a child of AGrid's viewport,
// because the cell's rectangle is used as its geometry unchanged.
void TfmFiltersRatiosPlan::ShowDropDown(TCellDropDown *ACombo, QTableWidget *AGrid, int ARow, int ACol,
                                        const TCellAction &AAction)
{
    ACombo->hide();
    ACombo->clear();
    for (const TEditorEntry &entry : AAction.Entries)
        ACombo->addItem(entry.Text, entry.Value);
    // Set after the entries, since an empty combo has no such index. setCurrentIndex emits no
    // activated, so the preselection isn't taken for a choice.
    ACombo->setCurrentIndex(AAction.Current);
    const QRect cell = AGrid->visualRect(AGrid->model()->index(ARow, ACol));
    // The combo may be wider than its cell: a column of 62 with MinWidth 150 gives 150, while a
    // column of 200 keeps 200. The height is at least 22, so a low row still gets a usable combo.
    ACombo->setGeometry(cell.left(), cell.top(), std::max(AAction.MinWidth, AGrid->columnWidth(ACol)),
                        std::max(cell.height(), 22));
    ACombo->show();
    ACombo->raise();
    // Otherwise the combo is shown closed over the cell and the user opens it.
    if (AAction.DropsDown) {
        // Tells the ClosedUp handler of cbFiltersCombo that the list is just being opened, so that
        // it leaves the combo visible.
        FcbFiltersComboIsDropping = true;
        ACombo->showPopup();
        FcbFiltersComboIsDropping = false;
    }
}

// ---- Registration -----------------------------------------------------------------------

void RegisterFiltersRatiosEditor()
{
    // The factory makes a new dialog on each call and returns it as a unique_ptr, so the receiver
    // decides how long it lives. Callers work through IFiltersRatiosEditor and need not know this
    // class.
    SetFiltersRatiosEditorFactory([](QWidget *AOwner) -> std::unique_ptr<IFiltersRatiosEditor> {
        return std::make_unique<TfmFiltersRatiosPlan>(AOwner);
    });
}

void UnregisterFiltersRatiosEditor()
{
    // Takes the factory away again, so no further dialogs are made through it; those already
    // created are not affected.
    SetFiltersRatiosEditorFactory(nullptr);
}
