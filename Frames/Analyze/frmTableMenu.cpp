/*
 * Builds a tabbed panel of check lists and turns its ticks into changes on objects owned
 * elsewhere. A Fill method stores pointers to the caller's ratios, grid or parameters, rebuilds
 * one list with its signals blocked and reveals the matching tab. After that, ratio ticks and grid
 * column ticks act at once unless the opening flag is set, while parameter ticks wait for the
 * Apply button. List row numbers double as indexes into the ratios or the grid's columns, so rows
 * must keep the order in which they were filled. Since only raw pointers are kept, the filled-in
 * objects must outlive their use by the panel.
 */
#include "Frames/Analyze/frmTableMenu.h"

#include "Controls/zkPopup.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list owns the returned item, which is already inserted when its flags and check state are
// set. Those setters therefore raise itemChanged, so callers block the list's signals while
// filling.
QListWidgetItem *CheckItem(QListWidget *AList, const QString &AText, bool AChecked)
{
    auto *item = new QListWidgetItem(AText, AList);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// QListWidget::item gives null for a row out of range, which counts as unchecked here.
bool IsChecked(const QListWidget *AList, int AIndex)
{
    const QListWidgetItem *item = AList->item(AIndex);
    return item && item->checkState() == Qt::Checked;
}

} // namespace

TTableMenu::TTableMenu(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("TableMenu"));
    resize(265, 345);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    TabControl2 = new QTabWidget(this);
    TabControl2->setObjectName(QStringLiteral("TabControl2"));
    layout->addWidget(TabControl2, 1);

    // The pages are created without a parent; addTab hands them to the tab widget, which then owns
    // them.
    tbRates = new QWidget;
    tbRates->setObjectName(QStringLiteral("tbRates"));
    auto *rates = new QVBoxLayout(tbRates);
    rates->setContentsMargins(0, 0, 0, 0);
    chkFullRatesImplAll = new QCheckBox(tbRates);
    chkFullRatesImplAll->setObjectName(QStringLiteral("chkFullRatesImplAll"));
    rates->addWidget(chkFullRatesImplAll);
    lbRates = new QListWidget(tbRates);
    lbRates->setObjectName(QStringLiteral("lbRates"));
    rates->addWidget(lbRates, 1);
    TabControl2->addTab(tbRates, QStringLiteral("Ratios"));

    tbColumns = new QWidget;
    tbColumns->setObjectName(QStringLiteral("tbColumns"));
    auto *columns = new QVBoxLayout(tbColumns);
    columns->setContentsMargins(0, 0, 0, 0);
    SearchBox1 = new QLineEdit(tbColumns);
    SearchBox1->setObjectName(QStringLiteral("SearchBox1"));
    SearchBox1->setClearButtonEnabled(true);
    columns->addWidget(SearchBox1);
    lbColumns = new QListWidget(tbColumns);
    lbColumns->setObjectName(QStringLiteral("lbColumns"));
    columns->addWidget(lbColumns, 1);
    TabControl2->addTab(tbColumns, QStringLiteral("Columns"));

    btnApply = new QPushButton(QStringLiteral("Apply"), this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    layout->addWidget(btnApply);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(TutorialDelay);

    connect(lbRates, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *AItem) { lbRatesChangeCheck(lbRates->row(AItem)); });
    // Uses clicked, not toggled, so only a user's click rewrites all the ratios; calling
    // setChecked from code does not.
    connect(chkFullRatesImplAll, &QCheckBox::clicked, this, [this] { chkFullRatesImplAllChange(); });
    connect(lbColumns, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *AItem) { lbColumnsChangeCheck(lbColumns->row(AItem)); });
    connect(lbColumns, &QListWidget::itemDoubleClicked, this, [this] { lbColumnsDblClick(); });
    connect(SearchBox1, &QLineEdit::textChanged, this, [this](const QString &AText) { FilterColumns(AText); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Must come after both addTab calls, because UpdateTabs looks the pages up by their index.
    UpdateTabs();
}

TTableMenu::~TTableMenu() = default;

void TTableMenu::UpdateTabs()
{
    TabControl2->setTabVisible(TabControl2->indexOf(tbRates), false);
    TabControl2->setTabVisible(TabControl2->indexOf(tbColumns), false);
    if (CurrentSlide == TSlide::s1ApplyRatios)
        CurrentSlide = TSlide::s1SelectCheckCountTrend;
}

// Does not hide the other page. If UpdateTabs is not called between two fills of different kinds,
// both tabs stay visible.
void TTableMenu::ShowTab(QWidget *ATab)
{
    const int index = TabControl2->indexOf(ATab);
    TabControl2->setTabVisible(index, true);
    TabControl2->setCurrentIndex(index);
}

void TTableMenu::FillFromRatios(std::vector<std::unique_ptr<TRatio>> &ARatios, TRatioControl AControl)
{
    FRatios = &ARatios;
    FRatioControl = AControl;
    // Without the blocker, each added item would reach lbRatesChangeCheck, which could write to
    // the ratios and mark them as changed during a mere refill.
    const QSignalBlocker blocker(lbRates);
    lbRates->clear();
    for (const std::unique_ptr<TRatio> &r : ARatios)
        CheckItem(lbRates, r->Name(), r->IsShowInControl(AControl));
    chkFullRatesImplAll->setText(GlobalStrings.ImplementForAll);
    ShowTab(tbRates);
    FIsChangeRates = false;
}

// Row c stands for the model's column c, and lbColumnsChangeCheck relies on that. With a null grid
// or one without a model, the tab is shown with an empty list.
void TTableMenu::FillFromGrid(QTableView *AGrid)
{
    FColumnType = TColumnType::ctGrid;
    FGrid = AGrid;
    FIsReloadRequired = false;
    const QSignalBlocker blocker(lbColumns);
    lbColumns->clear();
    if (AGrid && AGrid->model())
        for (int c = 0; c < AGrid->model()->columnCount(); ++c)
            CheckItem(lbColumns, AGrid->model()->headerData(c, Qt::Horizontal).toString(), !AGrid->isColumnHidden(c));
    ShowTab(tbColumns);
}

void TTableMenu::FillFromParameters(QTableView *AGrid, TParameterList *AParameters,
                                    const std::vector<std::unique_ptr<TParameter>> *AInitial, TParameter *ATime,
                                    TParameter *AMoney)
{
    if (!AParameters || !AInitial)
        return;
    FColumnType = TColumnType::ctParametrs;
    FGrid = AGrid;
    FParameters = AParameters;
    // What the frame reads on closing describes this opening only.
    FIsReloadRequired = false;
    // Remembers the ticks as they were at filling, one per row, so that ApplyParameters can tell
    // whether anything really changed.
    FDefaultParams.clear();
    const QSignalBlocker blocker(lbColumns);
    lbColumns->clear();
    for (const std::unique_ptr<TParameter> &p : *AInitial) {
        const bool analysed = std::find(AParameters->begin(), AParameters->end(), p.get()) != AParameters->end();
        QListWidgetItem *item = CheckItem(lbColumns, p->Name(), analysed);
        // The row carries the pointer to its parameter, which ApplyParameters reads back. AInitial
        // keeps ownership, so its parameters must stay alive until then.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void *>(p.get())));
        // A disabled item cannot be toggled by the user, so these rows keep the tick state they
        // were filled with.
        if (p.get() == ATime || p.get() == AMoney)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        FDefaultParams.push_back(analysed);
    }
    ShowTab(tbColumns);
}

void TTableMenu::lbRatesChangeCheck(int AIndex)
{
    // While FOpening is set, ticks leave the ratios alone; btnApplyClick later writes the state of
    // the whole list.
    if (FOpening || !FRatios || AIndex < 0 || AIndex >= int(FRatios->size()))
        return;
    TRatio *ratio = (*FRatios)[std::size_t(AIndex)].get();
    const bool checked = IsChecked(lbRates, AIndex);
    if (checked)
        ratio->Controls.Include(FRatioControl);
    else
        ratio->Controls.Exclude(FRatioControl);
    FIsChangeRates = true;
    if (!checked) {
        if (!FTutorial)
            FTutorial = CreateTutorial(this);
        FTutorial->TryTutorial(TSlide::s1ApplyRatios, btnApply);
    }
}

void TTableMenu::chkFullRatesImplAllChange()
{
    if (!FRatios)
        return;
    const bool all = chkFullRatesImplAll->isChecked();
    for (int i = 0; i < lbRates->count() && i < int(FRatios->size()); ++i) {
        TRatio *ratio = (*FRatios)[std::size_t(i)].get();
        if (all)
            ratio->Controls.Include(FRatioControl);
        else
            ratio->Controls.Exclude(FRatioControl);
    }
    // The items show the new state too (the panel is refilled on its next opening anyway).
    {
        // The ratios are already updated above. Unblocked, each changed row would run
        // lbRatesChangeCheck again, and unticking would also bring up the tutorial.
        const QSignalBlocker blocker(lbRates);
        for (int i = 0; i < lbRates->count(); ++i)
            lbRates->item(i)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    }
    FIsChangeRates = true;
    if ((FRatioControl == TRatioControl::rcInfo || FRatioControl == TRatioControl::rcFastPivot) && FColumnsChangeCheck)
        FColumnsChangeCheck();
}

// Applies a tick straight to the grid: unticking row 2 hides column 2. Parameter lists are
// skipped, as they wait for Apply, and so are columns with an empty header.
void TTableMenu::lbColumnsChangeCheck(int AIndex)
{
    if (FOpening || FColumnType == TColumnType::ctParametrs || !FGrid || !FGrid->model())
        return;
    if (AIndex < 0 || AIndex >= FGrid->model()->columnCount() ||
        FGrid->model()->headerData(AIndex, Qt::Horizontal).toString().isEmpty())
        return;
    FGrid->setColumnHidden(AIndex, !IsChecked(lbColumns, AIndex));
    if (FColumnsChangeCheck)
        FColumnsChangeCheck();
}

void TTableMenu::lbColumnsDblClick()
{
    QListWidgetItem *item = lbColumns->currentItem();
    if (!item)
        return;
    // Stored before the callback runs, so that the handler can read it through ColumnToSelect.
    FColumnToSelect = item->text();
    if (FSelectColumnEvent)
        FSelectColumnEvent();
}

void TTableMenu::btnApplyClick()
{
    // Drops the column left from an earlier double click, so that ColumnToSelect is empty after
    // Apply.
    FColumnToSelect.clear();
    // Clearing a non-empty box raises textChanged, so FilterColumns shows all the rows again.
    SearchBox1->clear();
    // Writes every tick again, which picks up those that lbRatesChangeCheck skipped while FOpening
    // was set.
    if (FRatios)
        for (int i = 0; i < lbRates->count() && i < int(FRatios->size()); ++i) {
            TRatio *ratio = (*FRatios)[std::size_t(i)].get();
            if (IsChecked(lbRates, i))
                ratio->Controls.Include(FRatioControl);
            else
                ratio->Controls.Exclude(FRatioControl);
        }
    if (FTutorial)
        FTutorial->SetVisibleTutorial(false);
    // Has to run before the popup closes, because IsReloadRequired is read on closing.
    if (FColumnType == TColumnType::ctParametrs)
        ApplyParameters();
    if (auto *popup = qobject_cast<TPopup *>(parentWidget()))
        popup->ClosePopup();
    FOpening = false;
}

// Rebuilds the analysed list only if a tick differs from the state at filling. With defaults true,
// true, false and ticks true, false, true, rows 1 and 2 differ, so the list becomes the parameters
// of rows 0 and 2, in row order. Ticking and then unticking the same row asks for no reload. Rows
// hidden by the search count as well.
void TTableMenu::ApplyParameters()
{
    FIsReloadRequired = false;
    bool changed = false;
    for (int i = 0; i < lbColumns->count(); ++i)
        if (std::size_t(i) < FDefaultParams.size() && IsChecked(lbColumns, i) != FDefaultParams[std::size_t(i)])
            changed = true;
    if (!changed || !FParameters)
        return;
    FIsReloadRequired = true;
    FParameters->clear();
    for (int i = 0; i < lbColumns->count(); ++i)
        if (IsChecked(lbColumns, i))
            FParameters->push_back(static_cast<TParameter *>(lbColumns->item(i)->data(Qt::UserRole).value<void *>()));
}

// Rows are hidden, not removed, so their indexes and ticks survive the search. Typing "am" keeps
// "Amount" and hides "Date"; an empty text shows everything.
void TTableMenu::FilterColumns(const QString &AText)
{
    for (int i = 0; i < lbColumns->count(); ++i)
        lbColumns->item(i)->setHidden(!AText.isEmpty() &&
                                      !lbColumns->item(i)->text().contains(AText, Qt::CaseInsensitive));
}

void TTableMenu::PopupTutorialByItemIndex(int AIndex, TSlide ASlide)
{
    if (!FTutorial)
        FTutorial = CreateTutorial(this);
    if (AIndex < lbRates->count() && ASlide == NextSlide()) {
        // Starting a running timer restarts it, so of two requests 200 ms apart only the later
        // index is shown, 300 ms after the second call. A negative index gets through here but is
        // dropped in Timer1Timer.
        FItemIndex = AIndex;
        Timer1->start();
    }
}

void TTableMenu::Timer1Timer()
{
    Timer1->stop();
    // The index is checked again because the list may have been refilled with fewer rows while the
    // timer ran.
    if (FItemIndex < 0 || FItemIndex >= lbRates->count() || !FTutorial)
        return;
    // The callout points at the item's row of the list.
    const QRect row = lbRates->visualItemRect(lbRates->item(FItemIndex));
    FTutorial->TryTutorial(TSlide::s1SelectCheckCountTrend, lbRates, row.bottom());
}
