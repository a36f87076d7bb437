/*
 * Lists saved views as rows, narrows them by a search text and reports a clicked row through
 * OnSelectView. FillViews appends one project's views per call, stores tab and view name as item
 * data, resizes the chooser to fit and ends in ApplySearch, which hides rows instead of removing
 * them. The event filter joins the parts: moves over the list or panel, focus entering the search
 * field and keys typed in the list all arrive there. FIsDontHide is shared state: a change in the
 * combo box sets it, and a mouse move over the list or panel clears it.
 */
#include "Frames/fmSelectView.h"

#include "Controls/dmMainUnit.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/zkFrameHost.h"
#include "Kernel/zkProject.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cassert>

namespace {

// Continues after TabRole and ViewRole; a role number used twice would overwrite the tab or the
// view name.
constexpr int MarginRole = Qt::UserRole + 2;
// The named views stand in from the document's bold heading.
constexpr int ViewMargin = 10;
// Used both as the search field's fixed height and as a term in TSelectViewRules::Height, so the
// two stay in step.
constexpr int SearchHeight = 27;

class TItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        // The option arrives const, so a copy is shifted. Only the left edge moves: a margin of 10
        // makes the row 10 pixels narrower, and an item without the role yields 0.
        QStyleOptionViewItem option = AOption;
        option.rect.adjust(AIndex.data(MarginRole).toInt(), 0, 0, 0);
        QStyledItemDelegate::paint(APainter, option, AIndex);
    }
};

// Takes text, state and click behaviour from the host's action of that name. Without a host or a
// matching action the button has neither text nor effect.
QToolButton *ActionButton(const char *AName, const char *AAction, int AImage, QWidget *AParent)
{
    auto *button = new QToolButton(AParent);
    button->setObjectName(QLatin1String(AName));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setProperty("StyleLookup", QStringLiteral("speedbuttonstyle2"));
    if (IFrameHost *host = FrameHost())
        if (QAction *action = host->Action(QLatin1String(AAction)))
            button->setDefaultAction(action);
    // Must follow setDefaultAction, which puts the action's own icon on the button.
    if (dmMain)
        button->setIcon(dmMain->ImageList.Icon(AImage));
    return button;
}

// The selectors match object names given in the constructor, so renaming a widget there loses its
// colours here.
const char *const ChooserStyle = R"(
TSelectView { background: #3A3A3A; border: 1px solid #202020; }
QListWidget#lbViews { background: #404040; color: #E0E0E0; border: 0; }
QListWidget#lbViews::item:selected { background: #7C5C3B; }
QLineEdit#SearchBox1 { background: #505050; color: #F0F0F0; border: 0; padding: 2px 6px; }
QFrame#Panel1 QToolButton { color: #E0E0E0; border: 0; text-align: left; padding: 4px; }
QFrame#Panel1 QToolButton:hover { background: #505050; }
)";

} // namespace

// For 8 items this is 8 * 36 + 27 + 80 = 395. With 3 items, 5 rows are reserved (287); with 20, 15
// rows (647), and the list scrolls.
int TSelectViewRules::Height(int AItems)
{
    return std::clamp(AItems, MinItems, MaxItems) * ItemHeight + SearchHeight + PanelHeight;
}

// Never shrinks: at a current width of 466, a text of 400 leaves 466, while one of 450 gives 471.
int TSelectViewRules::Width(int ACurrent, int AWidestText)
{
    return std::max(ACurrent, AWidestText + TextMargin);
}

TSelectView::TSelectView(QWidget *AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("SelectView"));
    setStyleSheet(QLatin1String(ChooserStyle));
    resize(466, 669);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(2, 0, 2, 2);
    root->setSpacing(0);

    SearchBox1 = new QLineEdit(this);
    SearchBox1->setObjectName(QStringLiteral("SearchBox1"));
    SearchBox1->setFixedHeight(SearchHeight);
    SearchBox1->setPlaceholderText(QStringLiteral("Search"));
    SearchBox1->setClearButtonEnabled(true);
    SearchBox1->installEventFilter(this);
    root->addWidget(SearchBox1);
    lbViews = new QListWidget(this);
    lbViews->setObjectName(QStringLiteral("lbViews"));
    lbViews->setItemDelegate(new TItemDelegate(lbViews));
    lbViews->setMouseTracking(true);
    // Mouse events of a list go to its viewport but key events to the list itself, so both need
    // the filter.
    lbViews->viewport()->installEventFilter(this);
    lbViews->installEventFilter(this);
    root->addWidget(lbViews, 1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(TSelectViewRules::PanelHeight);
    Panel1->setMouseTracking(true);
    Panel1->installEventFilter(this);
    auto *panel = new QVBoxLayout(Panel1);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);
    spSaveViewAs = ActionButton("spSaveViewAs", "acNewView", ImageIndex::SaveViewAs, Panel1);
    panel->addWidget(spSaveViewAs);
    auto *saveRow = new QHBoxLayout;
    spSaveView = ActionButton("spSaveView", "acSaveView", ImageIndex::SaveView, Panel1);
    saveRow->addWidget(spSaveView);
    cbeViewSaveTo = new QComboBox(Panel1);
    cbeViewSaveTo->setObjectName(QStringLiteral("cbeViewSaveTo"));
    saveRow->addWidget(cbeViewSaveTo, 1);
    panel->addLayout(saveRow);
    SpeedButton1 = ActionButton("SpeedButton1", "acOptionsViews", ImageIndex::ViewOptions, Panel1);
    panel->addWidget(SpeedButton1);
    root->addWidget(Panel1);

    connect(SearchBox1, &QLineEdit::textChanged, this, [this] { ApplySearch(); });
    connect(cbeViewSaveTo, &QComboBox::currentIndexChanged, this, [this] { cbeViewSaveToChange(); });
    connect(lbViews, &QListWidget::itemClicked, this, [this](QListWidgetItem *AItem) {
        if (OnSelectView)
            OnSelectView(AItem);
    });
}

// Deletes the items, so pointers to them become invalid. The search text and the chooser's width
// stay as they are.
void TSelectView::ClearViews()
{
    lbViews->clear();
}

// Does not clear first, so views of several projects can be collected by repeated calls, with
// ClearViews before the first.
void TSelectView::FillViews(TProject *AProject, QObject *ATab)
{
    assert(AProject);
    if (!AProject || !AProject->QrdFile())
        return;
    const QString automatic =
        GlobalStringsBase.Automatic.isEmpty() ? QStringLiteral("Automatic") : GlobalStringsBase.Automatic;
    // Starting from the present width means a later project can widen the chooser but not cut off
    // names listed earlier.
    int width = this->width();
    for (const TQRDView *view : *AProject->QrdFile()->Views()) {
        auto *item = new QListWidgetItem(lbViews);
        item->setData(TabRole, QVariant::fromValue(ATab));
        // The default view shows the document's name as its text, so the view's real name has to
        // be read from this role.
        item->setData(ViewRole, view->Name);
        QFont font = lbViews->font();
        int margin = 0;
        if (view->Name == automatic) {
            item->setText(AProject->DocumentName());
            font.setBold(true);
        } else {
            item->setText(view->Name);
            margin = ViewMargin;
        }
        item->setFont(font);
        item->setData(MarginRole, margin);
        // The row height must equal the ItemHeight that Height() multiplies by, or the computed
        // size no longer fits the rows.
        item->setSizeHint(QSize(0, TSelectViewRules::ItemHeight));
        // Measured in the item's own font, since bold text is wider. The inset of a named view
        // comes out of TextMargin: 21 - 10 leaves 11 pixels.
        width = TSelectViewRules::Width(width, QFontMetrics(font).horizontalAdvance(item->text()));
    }
    // The count covers rows from earlier calls and rows hidden by the search: two projects with 4
    // views each give the height for 8.
    resize(width, TSelectViewRules::Height(lbViews->count()));
    // New items start out visible, so a search text still in the field has to be applied to them.
    ApplySearch();
}

QStringList TSelectView::ShownItems() const
{
    QStringList shown;
    for (int i = 0; i < lbViews->count(); ++i)
        if (!lbViews->item(i)->isHidden())
            shown << lbViews->item(i)->text();
    return shown;
}

// Matches anywhere in the displayed text, ignoring case; a blank search shows every row. The
// default view is therefore found by its document's name.
void TSelectView::ApplySearch()
{
    const QString text = SearchBox1->text().trimmed();
    for (int i = 0; i < lbViews->count(); ++i) {
        QListWidgetItem *item = lbViews->item(i);
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

// The current row follows the pointer; over empty space the last one stays current.
void TSelectView::lbViewsMouseMove(const QPoint &APos)
{
    if (QListWidgetItem *item = lbViews->itemAt(APos))
        lbViews->setCurrentItem(item);
    FIsDontHide = false;
}

void TSelectView::Panel1MouseMove()
{
    FIsDontHide = false;
}

// Passes the focus straight on to the list, so the arrow keys work there while eventFilter sends
// typed characters back to the search field.
void TSelectView::SearchBox1Enter()
{
    setVisible(true);
    lbViews->setFocus();
}

// Copies the choice to the host's combo box by index, so both must hold the same entries in the
// same order. The flag is set because picking from the drop-down can take the mouse off the
// chooser.
void TSelectView::cbeViewSaveToChange()
{
    FIsDontHide = true;
    if (IFrameHost *host = FrameHost())
        if (auto *combo = qobject_cast<QComboBox *>(host->Control(QStringLiteral("cbeViewSaveTo")));
            combo && combo != cbeViewSaveTo)
            combo->setCurrentIndex(cbeViewSaveTo->currentIndex());
}

bool TSelectView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lbViews->viewport() && AEvent->type() == QEvent::MouseMove)
        lbViewsMouseMove(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
    else if (AWatched == Panel1 && AEvent->type() == QEvent::MouseMove)
        Panel1MouseMove();
    else if (AWatched == SearchBox1 && AEvent->type() == QEvent::FocusIn)
        SearchBox1Enter();
    else if (AWatched == lbViews && AEvent->type() == QEvent::KeyPress) {
        // The list holds the focus after the search field was entered: what is typed
        // there goes on into the search.
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Backspace needs its own branch because its text is a control character, which the
        // isPrint test below rejects.
        if (key->key() == Qt::Key_Backspace) {
            SearchBox1->backspace();
            return true;
        }
        const QString text = key->text();
        if (!text.isEmpty() && text[0].isPrint()) {
            // Changes the search text, which runs ApplySearch; returning true keeps the list's own
            // keyboard search from also handling the key. Arrows and Enter carry no printable text
            // and go on to the list.
            SearchBox1->insert(text);
            return true;
        }
    }
    return QFrame::eventFilter(AWatched, AEvent);
}
