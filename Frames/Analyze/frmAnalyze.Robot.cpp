// The Artificial Intelligence view of the analysis frame: the grid filled from
// the rows of zkRobotLayout, its coloured columns, the selection of a row's
// cluster in the Kanban and the chart, and the drill-down into its rows.

#include "Frames/Analyze/frmAnalyze.h"
#include "Frames/Analyze/zkRobotLayout.h"

#include "Controls/zkCursorService.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

namespace {

// Columns 0, 3 and 4 take the colours of the row's mark; the others draw by default.
class TRobotDelegate final : public QStyledItemDelegate
{
public:
    // The frame is also the QObject parent, so it deletes the delegate and the reference held here
    // does not outlast it.
    explicit TRobotDelegate(TFrameAnalyze &AFrame) : QStyledItemDelegate(&AFrame), FFrame(AFrame) {}

    // The colours come from the frame's layout and the text from the grid item, and the two are
    // matched by row number alone. This holds because FillRobot writes layout row r into grid row
    // r; sorting or inserting rows in the grid alone would put colours on the wrong rows.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const std::vector<TRobotRow> &rows = FFrame.RobotLayout().Rows;
        // A grid row without a layout row is drawn by default: with 5 layout rows, grid row 5
        // stops here instead of reading past the vector.
        if (AIndex.row() >= int(rows.size())) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        const TRobotCellLook look = RobotCellLook(rows[std::size_t(AIndex.row())], AIndex.column(), AIndex.row());
        if (!look.Custom) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        QStyleOptionViewItem option = AOption;
        // Copies the item's text, font and palette into the option; AOption alone does not carry
        // the text drawn below.
        initStyleOption(&option, AIndex);
        APainter->save();
        // Selection wins over the white fill. With neither, nothing is filled and the row
        // background already drawn by the view, alternate colour included, stays visible.
        if (option.state & QStyle::State_Selected)
            APainter->fillRect(option.rect, option.palette.highlight());
        else if (look.FillWhite)
            APainter->fillRect(option.rect, Qt::white);
        QFont font = option.font;
        font.setBold(look.Bold);
        APainter->setFont(font);
        // A colour of 0 means that the look sets none, and the palette's text colour is used.
        APainter->setPen(look.Color ? QColor::fromRgba(look.Color) : option.palette.color(QPalette::Text));
        APainter->drawText(option.rect.adjusted(4, 0, -4, 0), int(Qt::AlignVCenter | Qt::AlignLeft), option.text);
        APainter->restore();
    }

private:
    TFrameAnalyze &FFrame;
};

// The grid has a light look of its own, so that its mark colours read as drawn.
const char *const RobotStyle = R"(
QTableWidget#sgRobot { background: #FFFFFF; alternate-background-color: #F2F2F2; color: #202020;
                       gridline-color: #DDDDDD; selection-background-color: #CFE3F7; selection-color: #202020; }
QTableWidget#sgRobot QHeaderView::section { background: #E8E8E8; color: #4A4A4A; font-weight: bold; border: 0;
                                            border-right: 1px solid #D0D0D0; }
)";

} // namespace

// Meant to run once per grid: a second call would connect the lambdas again, and one click would
// then be handled twice.
void TFrameAnalyze::SetUpRobotGrid()
{
    sgRobot->setStyleSheet(QLatin1String(RobotStyle));
    // setItemDelegate does not take ownership; the parent passed in the delegate's constructor
    // does.
    sgRobot->setItemDelegate(new TRobotDelegate(*this));
    sgRobot->verticalHeader()->hide();
    sgRobot->setAlternatingRowColors(true);
    sgRobot->setSelectionBehavior(QAbstractItemView::SelectItems);
    sgRobot->setSelectionMode(QAbstractItemView::SingleSelection);
    sgRobot->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgRobot->setMouseTracking(true);
    // The signal delivers row then column, while sgRobotSelectCell takes column then row, so the
    // arguments are swapped here.
    connect(sgRobot, &QTableWidget::cellClicked, this, [this](int ARow, int ACol) { sgRobotSelectCell(ACol, ARow); });
    connect(sgRobot, &QTableWidget::cellDoubleClicked, this, [this](int ARow, int) { sgRobotDblClick(ARow); });
    sgRobot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgRobot, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmFastPivot")))
                menu->popup(sgRobot->viewport()->mapToGlobal(APos));
    });
    QHeaderView *header = sgRobot->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [header](const QPoint &APos) {
        if (IFrameHost *host = FrameHost())
            if (QMenu *menu = host->Menu(QStringLiteral("pmGrid")))
                menu->popup(header->mapToGlobal(APos));
    });
}

// Rebuilds the layout and the grid together. Without a project or time data it returns early and
// leaves both as they were.
void TFrameAnalyze::FillRobot()
{
    TFinance *fin = Fin();
    if (!fin || !fin->IsTimeUsed())
        return;
    // A project that is not comparing periods is first switched through the host's command, before
    // the layout is built from it. Without a host the build goes on with the project as it stands.
    if (!fin->IsComparePeriods())
        if (IFrameHost *host = FrameHost())
            host->acCompareCurMonthSameLastMonthExecute();
    const TCursorSaver busy;
    // The delegate and the click handlers index FRobot by grid row, so the grid must be refilled
    // in the same pass that replaces it.
    FRobot = BuildRobotLayout(*fin, RatioName(), FClearValues);
    sgRobot->setUpdatesEnabled(false);
    // clear() drops items and header items but keeps the table's dimensions, so both counts are
    // set next. The labels follow the column count because they are applied only to columns that
    // exist.
    sgRobot->clear();
    sgRobot->setColumnCount(int(FRobot.Headers.size()));
    sgRobot->setRowCount(int(FRobot.Rows.size()));
    sgRobot->setHorizontalHeaderLabels(FRobot.Headers);
    for (int c = 0; c < FRobot.Headers.size(); ++c)
        sgRobot->setColumnWidth(c, int(TRobotLayout::ColumnWidth));
    for (std::size_t r = 0; r < FRobot.Rows.size(); ++r) {
        const QStringList &cells = FRobot.Rows[r].Cells;
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            const QString &header = FRobot.Headers.value(c);
            // Only the action (and a comments column) takes the user's own text.
            if (header != GlobalStrings.CommentsField && header != GlobalStrings.ToDo)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            sgRobot->setItem(int(r), c, item);
        }
    }
    sgRobot->setUpdatesEnabled(true);
    sgRobotApplyStyleLookup();
    if (IDashboardWindow *dashboard = DashboardWindow(); dashboard && dashboard->IsVisible())
        dashboard->UpdateDashboard();
}

// The bold font, colour and tooltip sit on the header items, which FillRobot discards and
// recreates, so this has to run after every fill.
void TFrameAnalyze::sgRobotApplyStyleLookup()
{
    QHeaderView *header = sgRobot->horizontalHeader();
    header->setFixedHeight(26);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < sgRobot->columnCount(); ++c)
        if (QTableWidgetItem *item = sgRobot->horizontalHeaderItem(c)) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
            item->setForeground(QColor::fromRgba(RobotColors::Header));
            item->setTextAlignment(Qt::AlignCenter);
            item->setToolTip(item->text());
        }
}

// Finds the parameter by the name in the row's cell at each call, so the layout need not hold
// pointers into the kernel. A row outside the layout, such as -1, gives null.
TParameter *TFrameAnalyze::RobotRowParameter(int ARow) const
{
    TFinance *fin = Fin();
    if (!fin || ARow < 0 || ARow >= int(FRobot.Rows.size()))
        return nullptr;
    return fin->FindParameterFromParameters(FRobot.Rows[std::size_t(ARow)].Cells.value(TRobotLayout::ParameterColumn));
}

TCluster *TFrameAnalyze::RobotRowCluster(int ARow) const
{
    TParameter *p = RobotRowParameter(ARow);
    // Indexing Rows is in range here because a non-null parameter means that RobotRowParameter has
    // already checked ARow.
    return p ? p->FindCluster(FRobot.Rows[std::size_t(ARow)].Cells.value(TRobotLayout::SegmentColumn)) : nullptr;
}

void TFrameAnalyze::sgRobotSelectCell(int ACol, int ARow)
{
    // The style is chosen before sgRobotClick, which applies FDrawChartStyle to the chart. A click
    // in another column keeps the current style.
    if (ACol == TRobotLayout::ParameterColumn)
        FDrawChartStyle = FDiagramParameterType;
    else if (ACol == TRobotLayout::SegmentColumn)
        FDrawChartStyle = FDiagramClusterType;
    sgRobotClick(ARow);
    const QString header = FRobot.Headers.value(ACol);
    const bool editable = header == GlobalStrings.CommentsField || header == GlobalStrings.ToDo;
    QAbstractItemView::EditTriggers triggers = QAbstractItemView::NoEditTriggers;
    if (editable)
        triggers =
            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked;
    sgRobot->setEditTriggers(triggers);
}

void TFrameAnalyze::sgRobotClick(int ARow)
{
    TParameter *p = RobotRowParameter(ARow);
    const int col = ColumnOf(p);
    if (!p || col < 0)
        return;
    TFinance *fin = Fin();
    TCluster *c = RobotRowCluster(ARow);
    const TClusterList &clusters = p->Clusters();
    const auto it = std::find(clusters.begin(), clusters.end(), c);
    const int rows = sgAnalysis->model()->rowCount({});
    // Cluster 3 of a grid with 10 rows gives row 3, a cluster not found gives 0, and cluster 12 is
    // held to 9. An empty grid gives -1, which the tests on rows keep from being used.
    const int row = std::min(it == clusters.end() ? 0 : int(it - clusters.begin()), rows - 1);
    if (rows > 0) {
        FIsDoNotOnSelectCell = true;
        {
            const QSignalBlocker blocker(sgAnalysis->selectionModel());
            sgAnalysis->setCurrentIndex(sgAnalysis->model()->index(row, col));
        }
        FIsDoNotOnSelectCell = false;
    }
    FSelectedCell = TObjectRef::OfCluster(*fin, c);
    ApplyChartStyle(FDrawChartStyle);
    // With the selection model's signals blocked, the view did not learn of its new current cell
    // and did not scroll by itself.
    if (rows > 0)
        sgAnalysis->scrollTo(sgAnalysis->model()->index(row, col));
    FillInfoTable();
    sgRobot->setFocus();
}

// Double click is not among the edit triggers, so it can serve as drill-down in editable columns
// too. The row's cluster becomes a temporary filter before the drill-down starts.
void TFrameAnalyze::sgRobotDblClick(int ARow)
{
    TFinance *fin = Fin();
    TCluster *c = RobotRowCluster(ARow);
    if (!fin || !c)
        return;
    fin->AddFilterTemp(c, nullptr, nullptr, false);
    StartDrillDown();
}

void TFrameAnalyze::RobotTabShown()
{
    FillRobot();
    FDiagramClusterType = TChartStyle::CompareLines;
    FDiagramParameterType = TChartStyle::CompareHistogram;
    SetDrawChartStyle(TChartStyle::CompareHistogram);
    // The grid is filled by now, so there is a row to select. With no current cell currentRow() is
    // -1 and row 0 is taken.
    if (sgRobot->rowCount() > 0)
        sgRobotClick(std::max(0, sgRobot->currentRow()));
    ShowHostRibbonTab(QStringLiteral("tbRobot"));
}

void TFrameAnalyze::ShowHostRibbonTab(const QString &APage)
{
    IFrameHost *host = FrameHost();
    auto *ribbon = host ? qobject_cast<QTabWidget *>(host->Control(QStringLiteral("tbcMenu"))) : nullptr;
    if (!ribbon)
        return;
    // A request for tbRobot goes straight to the search. A request for another page passes only
    // while tbRobot is showing, so a page the user chose elsewhere on the ribbon stays.
    const QWidget *current = ribbon->currentWidget();
    // Away from the AI view the ribbon leaves its AI page only when it shows it.
    if (APage != QLatin1String("tbRobot") && (!current || current->objectName() != QLatin1String("tbRobot")))
        return;
    for (int i = 0; i < ribbon->count(); ++i)
        if (ribbon->widget(i)->objectName() == APage) {
            ribbon->setCurrentIndex(i);
            return;
        }
}
