/*
 * Edits the conditions of a ratio in a table and lets the user pick each evaluation from a combo
 * laid over the cell. CaseIFToGrid fills the table, Execute runs the dialog and GridToCaseIF
 * writes the table back; between these calls the table items are the only storage, and Grid and
 * SetGrid convert them from and to TIfGrid. The combo belongs to one row at a time, kept in
 * FComboRow, and each new selection or refill closes it first.
 */
#include "Forms/fmIF.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/zkFrameHost.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// An evaluation cell shows the evaluation's name on its colour.
class TEvaluationDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The item keeps the plain text that Grid reads back; the name and the colours are worked
        // out only while painting.
        const TIfColorCell cell = IfColorCell(AIndex.data(Qt::DisplayRole).toString());
        if (AIndex.column() != cColor || !cell.Filled)
            return QStyledItemDelegate::paint(APainter, AOption, AIndex);
        // The view uses one painter for its cells, so the pen and font set here must not reach the
        // next cell.
        APainter->save();
        APainter->fillRect(AOption.rect, QColor::fromRgba(cell.Color));
        APainter->setPen(QColor::fromRgba(cell.TextColor));
        APainter->setFont(AOption.font);
        APainter->drawText(AOption.rect.adjusted(6, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, cell.Text);
        APainter->restore();
    }
};

QPushButton *Button(QWidget *AParent, const char *AName, const char *AText)
{
    auto *button = new QPushButton(QLatin1String(AText), AParent);
    button->setObjectName(QLatin1String(AName));
    return button;
}

} // namespace

TfrmIF::TfrmIF(QWidget *AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("frmIF"));
    setWindowTitle(QStringLiteral("IF"));
    setModal(true);
    setStyleSheet(TdmMain::StyleBook1() +
                  QStringLiteral("QTableWidget { background: #ffffff; color: #000000; gridline-color: #c8c8c8; }"
                                 "QHeaderView::section { background: #e8e8e8; color: #000000; padding: 3px; "
                                 "border: none; border-right: 1px solid #c8c8c8; }"));

    sgIF = new QTableWidget(TIfGrid::DefaultRows, TIfGrid::ColumnCount, this);
    sgIF->setObjectName(QStringLiteral("sgIF"));
    static const char *const columnNames[TIfGrid::ColumnCount] = {"cFrom", "cTo", "cValue", "cColor"};
    for (int col = 0; col < TIfGrid::ColumnCount; ++col) {
        auto *header = new QTableWidgetItem(TIfGrid::ColumnTitle(col));
        header->setData(Qt::UserRole, QLatin1String(columnNames[col]));
        sgIF->setHorizontalHeaderItem(col, header);
    }
    sgIF->setSelectionMode(QAbstractItemView::SingleSelection);
    sgIF->verticalHeader()->setDefaultSectionSize(26);
    // The four columns share the width: no column hides behind a scroll bar.
    sgIF->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    sgIF->setItemDelegate(new TEvaluationDelegate(sgIF));

    // A child of the viewport, so the rectangle from visualRect can be used as its position
    // without conversion.
    cbEvaluation = new QComboBox(sgIF->viewport());
    cbEvaluation->setObjectName(QStringLiteral("cbEvaluation"));
    cbEvaluation->hide();
    ExcludeFromTranslation(cbEvaluation);

    btOK = Button(this, "btOK", "OK");
    btCancel = Button(this, "btCancel", "Cancel");
    cClear = Button(this, "cClear", "Clear");
    btOK->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sgIF, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cClear);
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    // A click on an evaluation cell opens the combo and then moves the current cell back to where
    // it was. From row 1, column 0, a click on row 2, column 3 opens the combo for row 2 and makes
    // row 1, column 0 current again. Because the evaluation cell never stays current, clicking it
    // again is a change and opens the combo again.
    connect(sgIF, &QTableWidget::currentCellChanged, this, [this](int ARow, int ACol, int APrevRow, int APrevCol) {
        RunHandler(this, [&] {
            sgIFSelectCell(ARow, ACol);
            // The evaluation cell itself stays unselected: the combo stands for it.
            if (ACol >= cColor) {
                // Without the blocker, moving back would emit the signal again and sgIFSelectCell
                // would hide the combo just opened.
                const QSignalBlocker blocker(sgIF);
                if (APrevRow >= 0 && APrevCol >= 0 && APrevCol < cColor)
                    sgIF->setCurrentCell(APrevRow, APrevCol);
                else
                    sgIF->setCurrentIndex({});
                sgIF->clearSelection();
            }
        });
    });
    // activated comes only from a choice by the user, so filling the combo or setting its index in
    // code does not write to a cell.
    connect(cbEvaluation, &QComboBox::activated, this,
            [this](int AIndex) { RunHandler(this, [&] { cbEvaluationChange(AIndex); }); });
    connect(cClear, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { cClearClick(); }); });
    connect(btOK, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { btOKClick(); }); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Gives each cell an item with the right edit flags before the first showing.
    SetGrid(TIfGrid());
    if (TTranslate *translator = Translator())
        translator->Form(this);
    resize(FormWidth, FormHeight);
}

TfrmIF &TfrmIF::Instance()
{
    static QPointer<TfrmIF> instance;
    if (!instance)
        instance = new TfrmIF(dynamic_cast<QWidget *>(FrameHost()));
    return *instance;
}

bool TfrmIF::Execute()
{
    FResultType = false;
    // Closing the dialog does not hide the combo by itself, so one left open at the last showing
    // is removed here.
    HideCombo();
    exec();
    return FResultType;
}

void TfrmIF::CaseIFToGrid(const TQRDRatio &ARatio)
{
    // The ratio must have a condition object, since it is dereferenced here. The leading :: below
    // picks the free function that the method of the same name hides.
    TIfGrid grid;
    ::CaseIFToGrid(*ARatio.CaseIF(), grid);
    SetGrid(grid);
}

void TfrmIF::GridToCaseIF(TQRDRatio &ARatio) const
{
    QString error;
    if (!::GridToCaseIF(Grid(), *ARatio.CaseIF(), error))
        throw EUserReview(error);
}

TIfGrid TfrmIF::Grid() const
{
    TIfGrid grid;
    // A cell without an item is skipped below and stays as Clear left it.
    grid.Clear(sgIF->rowCount());
    for (int row = 0; row < sgIF->rowCount(); ++row)
        for (int col = 0; col < TIfGrid::ColumnCount; ++col)
            if (const QTableWidgetItem *item = sgIF->item(row, col))
                grid.SetCell(row, col, item->text());
    return grid;
}

void TfrmIF::SetGrid(const TIfGrid &AGrid)
{
    HideCombo();
    // Resetting the current cell and the rows must not reach the selection handler while the items
    // are being replaced.
    const QSignalBlocker blocker(sgIF);
    sgIF->setCurrentIndex({});
    sgIF->setRowCount(AGrid.RowCount());
    for (int row = 0; row < AGrid.RowCount(); ++row)
        for (int col = 0; col < TIfGrid::ColumnCount; ++col) {
            auto *item = new QTableWidgetItem(AGrid.Cell(row, col));
            // The upper bound follows from the row above; the evaluation comes from the combo.
            if (col == cTo || col == cColor)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            sgIF->setItem(row, col, item);
        }
}

void TfrmIF::cClearClick()
{
    SetGrid(TIfGrid());
}

void TfrmIF::btOKClick()
{
    // The grid is read as a trial before the dialog closes, so a bad cell can still be corrected;
    // on an error FResultType stays false.
    const TIfGridReading reading = ReadIfGrid(Grid());
    if (!reading.Error.isEmpty()) {
        UserInterface().ShowMessage(TMsgDlgType::mtError, reading.Error);
        return;
    }
    FResultType = true;
    accept();
}

void TfrmIF::sgIFSelectCell(int ARow, int ACol)
{
    HideCombo();
    if (ARow < 0 || ACol < cColor)
        return;
    cbEvaluation->clear();
    const QRect cell = sgIF->visualRect(sgIF->model()->index(ARow, ACol));
    // The combo may be wider than its column: a column of 80 gives a combo of 100, a column of 150
    // one of 150.
    cbEvaluation->setGeometry(cell.left(), cell.top(), std::max(ComboMinWidth, sgIF->columnWidth(ACol)), cell.height());
    // Entries are added in the order of the enumeration, so an entry's index is the evaluation's
    // ordinal. setItemData and cbEvaluationChange both rely on this, which requires None to be 0.
    for (int e = Ord(TEvaluation::None); e <= Ord(TEvaluation::Excellent); ++e) {
        cbEvaluation->addItem(EvaluationText(static_cast<TEvaluation>(e)));
        cbEvaluation->setItemData(e, QColor::fromRgba(EvaluationItemColor), Qt::ForegroundRole);
    }
    cbEvaluation->setCurrentIndex(-1);
    // Set after the HideCombo call above, which resets it to -1.
    FComboRow = ARow;
    cbEvaluation->show();
    cbEvaluation->showPopup();
}

void TfrmIF::cbEvaluationChange(int AIndex)
{
    // The row is checked again in case the table has become shorter since the combo was opened.
    if (FComboRow >= 0 && FComboRow < sgIF->rowCount() && AIndex >= 0) {
        if (!sgIF->item(FComboRow, cColor))
            sgIF->setItem(FComboRow, cColor, new QTableWidgetItem);
        // The index is stored as text, so picking the third entry writes "2", which the delegate
        // then paints as a name on a colour.
        sgIF->item(FComboRow, cColor)->setText(QString::number(AIndex));
    }
    HideCombo();
}

void TfrmIF::HideCombo()
{
    if (cbEvaluation) {
        cbEvaluation->hidePopup();
        cbEvaluation->hide();
    }
    FComboRow = -1;
}
