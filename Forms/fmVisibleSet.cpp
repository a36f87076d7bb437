/*
 * Lets the user edit which segments of one column are visible and how they are sorted, with FModel
 * holding the pending choice and the widgets only showing it. ExecuteVisibleSet creates the
 * dialog, Init loads the column into the model and the widgets, and each click changes the model
 * first and then redraws what depends on it. OK hands the model and the sort tab to
 * ApplyVisibleSet, while Default bypasses them; both then refresh the frame and accept. List rows
 * and model items share one order, so a row number serves as the index into both.
 */
#include "Forms/fmVisibleSet.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkEventGuard.h"
#include "Controls/zkTranslateWidgets.h"
#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/Analyze/frmAnalyze.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The dialog open now; one at a time.
TfmVisibleSet *fmVisibleSet = nullptr;

// Without the main data module the result is an empty icon, so the rows still appear, only without
// an image.
QIcon ImageOf(int AIndex)
{
    return dmMain ? dmMain->ImageList.Icon(AIndex) : QIcon();
}

// These rules follow the shared style book, so they win over its rules of equal weight. The edtNum
// rule selects by object name and outranks the plain QLineEdit rule; renaming the widget would
// lose the white field with crimson text.
QString Style()
{
    return TdmMain::StyleBook1() + QStringLiteral(R"(
QTabWidget::pane { border: 1px solid #5a5a5a; }
QTabBar::tab { background: #4a4a4a; color: #ffffff; padding: 4px 14px; }
QTabBar::tab:selected { background: #5e5e5e; }
QListWidget, QPlainTextEdit { background: #333333; color: #ffffff; border: 1px solid #5a5a5a; }
QPlainTextEdit:disabled { color: #8a8a8a; }
QLineEdit { background: #333333; color: #ffffff; border: 1px solid #5a5a5a; padding: 2px; }
QLineEdit#edtNum { background: #ffffff; color: #dc143c; font-weight: bold; }
QToolButton { border: 1px solid #777777; border-radius: 3px; padding: 2px 6px; background: #5a5a5a; }
QToolButton:hover { background: #6a6a6a; }
QToolButton:disabled { color: #8a8a8a; background: #4a4a4a; border-color: #5a5a5a; }
QCheckBox { color: #ffffff; }
)");
}

} // namespace

TfmVisibleSet::TfmVisibleSet(TFrameAnalyze *AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("fmVisibleSet"));
    setWindowTitle(QStringLiteral("Segments"));
    setModal(true);
    setStyleSheet(Style());

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));

    auto *others = new QWidget;
    others->setObjectName(QStringLiteral("TabItem1"));
    auto *othersLayout = new QVBoxLayout(others);
    lstHidd = new QListWidget(others);
    lstHidd->setObjectName(QStringLiteral("lstHidd"));
    // Tracking delivers moves without a pressed button, which eventFilter needs for its hints. The
    // filter sits on the viewport because that is the widget the mouse events of a list go to.
    lstHidd->setMouseTracking(true);
    lstHidd->setIconSize(QSize(16, 16));
    lstHidd->viewport()->installEventFilter(this);
    // The items are the column's cluster names.
    ExcludeFromTranslation(lstHidd);
    othersLayout->addWidget(lstHidd, 1);

    auto *counts = new QHBoxLayout;
    counts->setSpacing(3);
    // A step button's tag is its step plus 10: 0 for -10, 9 for -1, 11 for +1 and 20 for +10. For
    // Min and All the tag is the count itself, so the 0 of btnMin and the 0 of sbtnDec10 mean
    // different things, told apart by the last argument.
    btnMin = CountButton("btnMin", "Min", 0, false);
    sbtnDec10 = CountButton("sbtnDec10", "-10", 0, true);
    sbtnDec = CountButton("sbtnDec", "-1", 9, true);
    edtNum = new QLineEdit(others);
    edtNum->setObjectName(QStringLiteral("edtNum"));
    edtNum->setReadOnly(true);
    edtNum->setAlignment(Qt::AlignCenter);
    edtNum->setFixedWidth(70);
    ExcludeFromTranslation(edtNum);
    sbtnInc = CountButton("sbtnInc", "+1", 11, true);
    sbtnInc10 = CountButton("sbtnInc10", "+10", 20, true);
    btnMax = CountButton("btnMax", "All", TVisibleSetModel::CountAll, false);
    for (QWidget *w : std::initializer_list<QWidget *>{btnMin, sbtnDec10, sbtnDec, edtNum, sbtnInc, sbtnInc10, btnMax})
        counts->addWidget(w);
    counts->addStretch(1);
    othersLayout->addLayout(counts);

    auto *search = new QHBoxLayout;
    btDflt = new QPushButton(QStringLiteral("Default"), others);
    btDflt->setObjectName(QStringLiteral("btDflt"));
    edtSearch = new QLineEdit(others);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("Search..."));
    edtSearch->setClearButtonEnabled(true);
    edtSearch->setProperty("Tag", 0);
    search->addWidget(btDflt);
    search->addWidget(edtSearch, 1);
    othersLayout->addLayout(search);
    TabControl1->addTab(others, QStringLiteral("Others"));

    auto *sort = new QWidget;
    sort->setObjectName(QStringLiteral("TabItem2"));
    auto *sortLayout = new QVBoxLayout(sort);
    cbSort = new QCheckBox(QStringLiteral("Sort"), sort);
    cbSort->setObjectName(QStringLiteral("cbSort"));
    mSort = new QPlainTextEdit(sort);
    mSort->setObjectName(QStringLiteral("mSort"));
    mSort->setLineWrapMode(QPlainTextEdit::NoWrap);
    ExcludeFromTranslation(mSort);
    sortLayout->addWidget(cbSort);
    sortLayout->addWidget(mSort, 1);
    TabControl1->addTab(sort, QStringLiteral("Sort"));

    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TabControl1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);

    tmrSrch = new QTimer(this);
    tmrSrch->setObjectName(QStringLiteral("tmrSrch"));
    // The timer repeats by default, so tmrSrchTimer has to stop it to get one search per pause.
    tmrSrch->setInterval(TVisibleSetSearch::Delay);

    // Wraps a handler so that the signal reaches it through RunHandler; the handler is moved into
    // the returned lambda and lives as long as the connection.
    const auto guarded = [this](std::function<void()> AHandler) {
        return [this, AHandler = std::move(AHandler)] { RunHandler(this, AHandler); };
    };
    connect(btDflt, &QPushButton::clicked, this, guarded([this] { btnDfltClick(); }));
    connect(btOK, &QPushButton::clicked, this, guarded([this] { sbtnHidClick(); }));
    connect(btCancel, &QPushButton::clicked, this, guarded([this] { sbtnCloseClick(); }));
    // The signal brings an item while the model works by index, hence the conversion to a row.
    connect(lstHidd, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *AItem) { RunHandler(this, [&] { lstHiddClick(lstHidd->row(AItem)); }); });
    connect(edtSearch, &QLineEdit::textChanged, this, guarded([this] { edtSearchChangeTracking(); }));
    connect(tmrSrch, &QTimer::timeout, this, guarded([this] { tmrSrchTimer(); }));
    connect(cbSort, &QCheckBox::toggled, this, guarded([this] { cbSortChange(); }));

    if (TTranslate *translator = Translator())
        translator->Form(this);
    // Set after the translation pass, so this text replaces the title given at the top of the
    // constructor.
    setWindowTitle(GlobalStrings.Others);
    resize(FormWidth, FormHeight);
}

// The click uses the captured ATag; the "Tag" property is only a copy, and changing it later does
// not change what the button does. The button starts as a child of the dialog and moves to the tab
// page with its layout.
QToolButton *TfmVisibleSet::CountButton(const char *AName, const char *AText, int ATag, bool AStep)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QLatin1String(AName));
    button->setText(QLatin1String(AText));
    button->setProperty("Tag", ATag);
    button->setMinimumWidth(34);
    connect(button, &QToolButton::clicked, this, [this, ATag, AStep] {
        RunHandler(this, [&] {
            if (AStep)
                sbtnIncDecClick(ATag);
            else
                btnMaxMinClick(ATag);
        });
    });
    return button;
}

// AFrame may be null; then there is no column, the model is not filled and the sort tab keeps its
// initial state.
void TfmVisibleSet::Init(TFrameAnalyze *AFrame)
{
    FCurFrame = AFrame;
    FSelParam = AFrame ? AFrame->VisibleSetParam() : nullptr;
    FillList();
    const TSortTab tab = FSelParam ? LoadSortTab(*FSelParam) : TSortTab();
    if (tab.Loaded) {
        cbSort->setChecked(tab.Checked);
        mSort->setPlainText(tab.Lines.join(QLatin1Char('\n')));
    }
    // Called directly because toggled fires only on a change: a box that stays unchecked would
    // otherwise leave the memo enabled.
    cbSortChange();
}

void TfmVisibleSet::FillList()
{
    // clear() deletes the items, so the remembered hover item must be dropped first or eventFilter
    // would compare against a dead pointer.
    FLastItem = nullptr;
    lstHidd->clear();
    if (FSelParam)
        FModel.Fill(*FSelParam);
    for (const TVisibleSetItem &item : FModel.Items())
        lstHidd->addItem(new QListWidgetItem(item.Text));
    for (int i = 0; i < lstHidd->count(); ++i)
        UpdateItem(i);
    ShowSegmentCount();
}

// Copies the state of one model item to its row: the icon, then the image index, Tag and TagString
// under three successive user roles. A row without an item, such as -1, is ignored, and rows from
// ClusterCount on keep their text alone.
void TfmVisibleSet::UpdateItem(int ARow)
{
    QListWidgetItem *item = lstHidd->item(ARow);
    if (!item || ARow >= FModel.ClusterCount())
        return;
    const TVisibleSetItem &data = FModel.Items()[std::size_t(ARow)];
    item->setIcon(ImageOf(data.ImageIndex));
    item->setData(Qt::UserRole, data.ImageIndex);
    item->setData(Qt::UserRole + 1, data.Tag);
    item->setData(Qt::UserRole + 2, data.TagString);
}

// The model decides both the text and which directions are still open, so this must follow each
// change of the count. The pending count is mirrored in the field's "Tag" property.
void TfmVisibleSet::ShowSegmentCount()
{
    const TSegmentCountView view = FModel.ShowSegmentCount();
    edtNum->setText(view.Text);
    edtNum->setProperty("Tag", FModel.Pending());
    for (QToolButton *button : {sbtnDec10, sbtnDec, btnMin})
        button->setEnabled(view.DecreaseEnabled);
    for (QToolButton *button : {sbtnInc10, sbtnInc, btnMax})
        button->setEnabled(view.IncreaseEnabled);
}

void TfmVisibleSet::sbtnIncDecClick(int ATag)
{
    // The number of clusters goes along with the step, 0 when there is no column.
    FModel.StepCount(ATag, FSelParam ? FSelParam->ClustersCount() : 0);
    ShowSegmentCount();
}

void TfmVisibleSet::btnMaxMinClick(int ATag)
{
    FModel.SetCount(ATag);
    ShowSegmentCount();
}

// Resets the column directly and ignores the pending edits in FModel and the sort tab. It accepts
// like OK, so the caller cannot tell the two apart.
void TfmVisibleSet::btnDfltClick()
{
    if (FSelParam)
        DefaultVisibleSet(*FSelParam);
    RefreshAfterVisibleSet(FCurFrame);
    accept();
}

void TfmVisibleSet::sbtnHidClick()
{
    // The split keeps blank lines: an empty memo gives one empty string, and "b", a blank line and
    // "a" give three entries.
    if (FSelParam)
        ApplyVisibleSet(*FSelParam, FModel, cbSort->isChecked(), mSort->toPlainText().split(QLatin1Char('\n')));
    RefreshAfterVisibleSet(FCurFrame);
    accept();
}

// Neither ApplyVisibleSet nor the refresh runs on this path.
void TfmVisibleSet::sbtnCloseClick()
{
    reject();
}

// A click changes the model only, and just the clicked row is redrawn; the column is written on
// OK.
void TfmVisibleSet::lstHiddClick(int ARow)
{
    FModel.ClickItem(ARow);
    UpdateItem(ARow);
}

void TfmVisibleSet::SetStrikeOut(bool AValue)
{
    QFont font = edtSearch->font();
    font.setStrikeOut(AValue);
    edtSearch->setFont(font);
}

// FSearch compares the new text with what it saw before and says what to do. Restarting the timer
// at a further keystroke pushes the search back, so letters typed faster than the delay lead to a
// single search.
void TfmVisibleSet::edtSearchChangeTracking()
{
    const TVisibleSetSearch::TChange change = FSearch.TextChanged(edtSearch->text());
    edtSearch->setProperty("Tag", FSearch.LastLength());
    if (change.ClearStrikeOut)
        SetStrikeOut(false);
    if (change.RestartTimer) {
        tmrSrch->stop();
        tmrSrch->start();
    }
}

void TfmVisibleSet::tmrSrchTimer()
{
    tmrSrch->stop();
    // When nothing was searched, the selection and the strike-out stay as they are. A negative
    // index strikes out the typed text and leaves the current row alone.
    const TVisibleSetSearch::TFound found = FSearch.Timer(edtSearch->text(), FModel);
    if (!found.Searched)
        return;
    if (found.Index >= 0) {
        lstHidd->setCurrentRow(found.Index);
        lstHidd->scrollToItem(lstHidd->item(found.Index));
    }
    SetStrikeOut(found.Index < 0);
}

void TfmVisibleSet::cbSortChange()
{
    mSort->setEnabled(cbSort->isChecked());
}

// Sets the list's tooltip only when the item under the mouse changes, so moves within one row cost
// no measuring. Leaving the viewport counts as no item and clears the hint. The event is always
// passed on, never swallowed.
bool TfmVisibleSet::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lstHidd->viewport() && (AEvent->type() == QEvent::MouseMove || AEvent->type() == QEvent::Leave)) {
        QListWidgetItem *item = nullptr;
        if (AEvent->type() == QEvent::MouseMove)
            item = lstHidd->itemAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        if (item != FLastItem) {
            QToolTip::hideText();
            lstHidd->setToolTip(QString());
            // A name cut off by the list's width shows whole in the hint.
            if (item) {
                const QRect rect = lstHidd->visualItemRect(item);
                // Room for the text is the row less the 16 pixel icon and 8 pixels of spacing: a
                // row of 200 leaves 176, so a name 180 wide gets the hint and one of exactly 176
                // does not.
                const int room = rect.width() - lstHidd->iconSize().width() - 8;
                if (lstHidd->fontMetrics().horizontalAdvance(item->text()) > room)
                    lstHidd->setToolTip(item->text());
            }
            FLastItem = item;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

// ---- Module operations ----

void RefreshAfterVisibleSet(TFrameAnalyze *AFrame)
{
    // The handlers pass FCurFrame unchecked, so null is accepted here.
    if (!AFrame)
        return;
    // The Kanban first, whichever view is shown; RefreshAll refills the rest.
    AFrame->FillFullPivot();
    AFrame->RefreshAll();
    AFrame->UpdateCellOthersPanel(-1);
    AFrame->SetNeedSave(true);
}

bool ExecuteVisibleSet(TFrameAnalyze *AFrame)
{
    // Tested before the column, so a second call raises the exception even when it has no column
    // to show.
    if (fmVisibleSet)
        throw Exception(QStringLiteral("Multiple Call to VisibleSet!"));
    // Without a column there is nothing to set, as a step does nothing then.
    if (!AFrame || !AFrame->VisibleSetParam())
        return false;
    // The frame is the parent and may delete the dialog while exec() runs its own event loop. The
    // QPointer then turns null and the delete below does nothing, instead of freeing the dialog
    // twice.
    QPointer<TfmVisibleSet> form = new TfmVisibleSet(AFrame);
    fmVisibleSet = form.data();
    // Clears the global on each way out, including an exception from Init; otherwise the next call
    // would be refused.
    const auto release = qScopeGuard([&form] {
        fmVisibleSet = nullptr;
        delete form.data();
    });
    form->Init(AFrame);
    return form->exec() == QDialog::Accepted;
}
