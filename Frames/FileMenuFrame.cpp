/*
 * Builds the two-column menu and turns hovering into page changes and clicks into actions or
 * callbacks. Mouse events of the lists come in through eventFilter; an enabled item under the
 * pointer becomes FLastItem, gets the marker and starts Timer1, whose timeout picks the right-hand
 * page. A click runs through ItemChosen and CloseMenu to Completion, with FLastItemClick and
 * FItemType carrying the choice until the panel has closed. Both item pointers are plain
 * references into the lists, so they have to be dropped before their items are rebuilt.
 */
#include "Frames/FileMenuFrame.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkListItems.h"
#include "Controls/zkPopup.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Frames/zkRecentList.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct TPageOfItem
{
    const char *Item;
    const char *Page;
};

// A main entry missing from this table, such as lbiSave, leads to the empty page tbClear when
// hovered.
constexpr TPageOfItem PagesOfItems[] = {
    {"lbiOpen", "tbOpenFile"},
    {"lbiRecentDoc", "tbRecentDoc"},
    {"lbiConnectDB", "tbConnectDB"},
    {"lbiWebData", "tbWeb"},
};

QIcon ImageOf(int AIndex)
{
    // Without dmMain the entries get an empty icon and the menu still works.
    return dmMain ? dmMain->ImageList.Icon(AIndex) : QIcon();
}

// A QListWidgetItem is no QObject and has no object name, so the name lives in a data role, where
// the comparisons with names such as "lbiOpenAll" find it.
void SetItemName(QListWidgetItem *AItem, const char *AName)
{
    AItem->setData(ListItemRole::Name, QLatin1String(AName));
}

} // namespace

TFileMenuFrame::TFileMenuFrame(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("FileMenuFrame"));
    resize(620, 480);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FMain = new QListWidget(this);
    FMain->setObjectName(QStringLiteral("lbMain"));
    FMain->setIconSize(QSize(24, 24));
    FMain->setItemDelegate(new TBottomDetailDelegate(FMain));
    FMain->setFixedWidth(240);
    FMain->setFrameShape(QFrame::NoFrame);
    WatchList(FMain);
    layout->addWidget(FMain);

    AddMainItem("lbiOpen", "Open", ImageIndex::Open, true);
    AddMainItem("lbiRecentDoc", "Recent documents", ImageIndex::RecentDocuments, true);
    AddMainItem("lbiConnectDB", "Connect to database", ImageIndex::Databases, true);
    AddMainItem("lbiWebData", "Online", ImageIndex::Databases, true);
    AddMainItem("lbiBitrix24", "Bitrix24", ImageIndex::Bitrix24, false);
    AddMainItem("lbiamoCRM", "amoCRM", ImageIndex::AmoCrm, false);
    AddMainItem("lbiSave", "Save", ImageIndex::Save, false);
    AddMainItem("lbiSaveAs", "Save As", ImageIndex::SaveViewAs, false);
    AddMainItem("lbiOptions", "Options", ImageIndex::Options, false);
    AddMainItem("lbiAbout", "About", ImageIndex::About, false);
    AddMainItem("lbiExit", "Exit", ImageIndex::Exit, false);

    // The right column shows no tabs: the hovered entry picks its page.
    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("TabControl1"));
    layout->addWidget(FPages, 1);
    lstRecentDocs = AddPage("tbRecentDoc", "lstRecentDocs", "Recent Documents");
    lstRecentDocs->setItemDelegate(new TBottomDetailDelegate(lstRecentDocs));
    ExcludeFromTranslation(lstRecentDocs);
    lbOpenFile = AddPage("tbOpenFile", "lbOpenFile", "Open");
    auto *openAll = new QListWidgetItem(QStringLiteral("Open"), lbOpenFile);
    SetItemName(openAll, "lbiOpenAll");
    lbConnectDB = AddPage("tbConnectDB", "lbConnectDB", "Connect to database");
    lbWebData = AddPage("tbWeb", "lbWebData", "Online");
    auto *clear = new QWidget(FPages);
    clear->setObjectName(QStringLiteral("tbClear"));
    FPages->addWidget(clear);
    // The right column starts on the empty page and stays so until an entry with a list is
    // hovered.
    FPages->setCurrentWidget(clear);

    recSelection = new QFrame(this);
    recSelection->setObjectName(QStringLiteral("recSelection"));
    recSelection->setStyleSheet(QStringLiteral(
        "#recSelection { background: rgba(211, 211, 211, 90); border: none; border-left: 5px solid #ff6347; }"));
    recSelection->hide();

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(HoverDelay);
    connect(Timer1, &QTimer::timeout, this, &TFileMenuFrame::HoverTimer);

    // Runs last, when all widgets exist, and after the recent list was excluded. Entries added
    // later by AddDocument are not covered by this call.
    if (TTranslate *translator = Translator())
        translator->Component(this);
}

QListWidgetItem *TFileMenuFrame::AddMainItem(const char *AName, const char *AText, int AImageIndex, bool AMore)
{
    auto *item = new QListWidgetItem(ImageOf(AImageIndex), QLatin1String(AText), FMain);
    SetItemName(item, AName);
    item->setData(ListItemRole::ImageIndex, AImageIndex);
    item->setData(ListItemRole::More, AMore);
    // Only the height counts, 40 pixels for each row; the rows stretch to the width of the list.
    item->setSizeHint(QSize(0, 40));
    return item;
}

// Both names matter: ShowPage finds the page by its object name, ListOf finds the list by its own.
QListWidget *TFileMenuFrame::AddPage(const char *APageName, const char *AListName, const char *AHeader)
{
    auto *page = new QWidget(FPages);
    page->setObjectName(QLatin1String(APageName));
    auto *column = new QVBoxLayout(page);
    auto *header = new QLabel(QLatin1String(AHeader), page);
    QFont font = header->font();
    font.setBold(true);
    header->setFont(font);
    column->addWidget(header);
    auto *list = new QListWidget(page);
    list->setObjectName(QLatin1String(AListName));
    list->setIconSize(QSize(24, 24));
    list->setFrameShape(QFrame::NoFrame);
    column->addWidget(list, 1);
    WatchList(list);
    FPages->addWidget(page);
    return list;
}

void TFileMenuFrame::WatchList(QListWidget *AList)
{
    // Without tracking, Qt reports mouse moves only while a button is held, and hovering would go
    // unnoticed.
    AList->setMouseTracking(true);
    AList->viewport()->setMouseTracking(true);
    // Mouse events of a list are delivered to its viewport, so the filter sits there and
    // eventFilter compares with viewports.
    AList->viewport()->installEventFilter(this);
    connect(AList, &QListWidget::itemClicked, this,
            [this, AList](QListWidgetItem *AItem) { ItemChosen(AList, AItem); });
    // Scrolling shifts the items without any mouse move, so the marker has to follow its item
    // here. It is left alone when hidden or when it belongs to another list.
    connect(AList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, AList] {
        if (FLastItem && FLastItem->listWidget() == AList && recSelection->isVisible())
            PlaceMarkerOnItem(recSelection, AList, FLastItem, 0);
    });
}

QListWidgetItem *TFileMenuFrame::Item(const QString &AName) const
{
    // The lists are searched in this order and the first match wins, so a name should be unique
    // across all five.
    for (const QListWidget *list : {FMain, lbOpenFile, lbConnectDB, lbWebData, lstRecentDocs})
        if (QListWidgetItem *item = FindItem(list, AName))
            return item;
    return nullptr;
}

QListWidget *TFileMenuFrame::ListOf(const QString &AName) const
{
    // The search goes through all levels, which is needed because the right-hand lists sit inside
    // their pages; null when no list has the name.
    return findChild<QListWidget *>(AName);
}

QString TFileMenuFrame::CurrentPage() const
{
    return FPages->currentWidget()->objectName();
}

void TFileMenuFrame::AddDocument(const TDescription &ADescription)
{
    // The default for every source type not singled out below: databases and server data go to
    // lbConnectDB, web data to lbWebData.
    QListWidget *list = lbOpenFile;
    if (ADescription.SourceType == TSourceType::FileBase || ADescription.SourceType == TSourceType::ServerData)
        list = lbConnectDB;
    else if (ADescription.SourceType == TSourceType::WebData)
        list = lbWebData;
    const int image = TDataManager::GetImageIdx(ADescription.DocumentClass);
    auto *item = new QListWidgetItem(ImageOf(image), ADescription.Description, list);
    // Gives the receiver of FOnItemClick the document class by name; it is empty when the
    // description has none.
    item->setData(ListItemRole::TagString,
                  ADescription.DocumentClass ? ADescription.DocumentClass->ClassName : QString());
    item->setData(ListItemRole::ImageIndex, image);
}

void TFileMenuFrame::SetAction(QListWidgetItem *AItem, QAction *AAction)
{
    if (!AItem || !AAction)
        return;
    AItem->setData(ListItemRole::Action, QVariant::fromValue<QObject *>(AAction));
    // The item is captured as a plain pointer and the connection lasts as long as the action and
    // the frame, so the item has to outlive one of them.
    const auto follow = [AItem, AAction] {
        AItem->setIcon(AAction->icon());
        AItem->setText(AAction->text());
        AItem->setHidden(!AAction->isVisible());
        const Qt::ItemFlags flags = AItem->flags();
        // Changes the enabled bit alone and keeps the other flags; ListMouseMove reads this bit to
        // decide whether an item may be marked.
        AItem->setFlags(AAction->isEnabled() ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled);
    };
    // The signal reports later changes only, so the present state is taken over by a direct call.
    follow();
    connect(AAction, &QAction::changed, this, follow);
}

void TFileMenuFrame::FillRecentDocs()
{
    // Refilling replaces the items, so pointers into this list are dropped first. Those into the
    // other lists stay valid and are kept.
    if (FLastItem && FLastItem->listWidget() == lstRecentDocs) {
        FLastItem = nullptr;
        recSelection->hide();
    }
    if (FLastItemClick && FLastItemClick->listWidget() == lstRecentDocs)
        FLastItemClick = nullptr;
    FillRecentDocsList(lstRecentDocs, false);
}

bool TFileMenuFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseMove || AEvent->type() == QEvent::Leave)
        for (QListWidget *list : {FMain, lbOpenFile, lbConnectDB, lbWebData, lstRecentDocs})
            if (AWatched == list->viewport()) {
                if (AEvent->type() == QEvent::MouseMove)
                    ListMouseMove(list, static_cast<QMouseEvent *>(AEvent)->position().toPoint());
                else
                    ListMouseLeave();
                break;
            }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TFileMenuFrame::ListMouseMove(QListWidget *AList, const QPoint &APos)
{
    QListWidgetItem *item = AList->itemAt(APos);
    FIsMain = AList == FMain;
    // A disabled item is treated like empty space. FLastItem stays, so coming back to the same
    // item only has to show the marker again.
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) {
        recSelection->hide();
        return;
    }
    recSelection->show();
    if (item == FLastItem)
        return;
    FLastItem = item;
    item->setSelected(false);
    PlaceMarkerOnItem(recSelection, AList, item, 0);
    // A running timer is not restarted: the column changes at most once per delay.
    if (!Timer1->isActive())
        Timer1->start();
}

void TFileMenuFrame::ListMouseLeave()
{
    recSelection->hide();
}

// Looks at the item under the marker now, not at the one that started the timer: with the delay of
// 150, entering one entry at 0 ms and the next at 100 ms opens the second one's page at 150 ms. If
// the pointer has reached a right-hand list by then, FLastItem no longer belongs to FMain and the
// page stays, which lets the user move across.
void TFileMenuFrame::HoverTimer()
{
    Timer1->stop();
    if (!FLastItem || FLastItem->listWidget() != FMain)
        return;
    QString page = QStringLiteral("tbClear");
    for (const TPageOfItem &entry : PagesOfItems)
        if (ItemName(FLastItem) == QLatin1String(entry.Item))
            page = QLatin1String(entry.Page);
    ShowPage(page);
}

void TFileMenuFrame::ShowPage(const QString &APageName)
{
    // Pages are direct children of the stack, so a widget inside a page cannot match by name. An
    // unknown name keeps the current page.
    if (QWidget *page = FPages->findChild<QWidget *>(APageName, Qt::FindDirectChildrenOnly);
        page && page != FPages->currentWidget())
        FPages->setCurrentWidget(page);
}

void TFileMenuFrame::ItemChosen(QListWidget *AList, QListWidgetItem *AItem)
{
    if (!AItem)
        return;
    FLastItemClick = AItem;
    // A main entry counts as RunAction only once SetAction has given it an action; without one it
    // goes to FOnItemClick like a document entry.
    if (AList == FMain)
        FItemType = ItemAction(AItem) ? TItemType::RunAction : TItemType::OpenAndConnect;
    else if (AList == lstRecentDocs)
        FItemType = TItemType::RecentFile;
    else
        FItemType = TItemType::OpenAndConnect;
    CloseMenu();
}

void TFileMenuFrame::CloseMenu()
{
    // With the item forgotten and the timer stopped, no delayed page change can follow the choice.
    FLastItem = nullptr;
    Timer1->stop();
    recSelection->hide();
    if (auto *popup = qobject_cast<TPopup *>(parentWidget())) {
        // Set before ClosePopup, so that the handler is in place when the closing ends.
        popup->SetOnClosePopup([this] { Completion(); });
        popup->ClosePopup();
    } else {
        // Not hosted by a pop-up, so there is no closing to wait for and the choice is carried out
        // at once.
        Completion();
    }
}

void TFileMenuFrame::Completion()
{
    // Taken and cleared before anything runs: a second call without a new choice does nothing, and
    // a handler that refills the recent list finds no pointer left behind.
    QListWidgetItem *item = FLastItemClick;
    FLastItemClick = nullptr;
    if (!item)
        return;
    switch (FItemType) {
    case TItemType::RunAction:
        if (QAction *action = ItemAction(item))
            action->trigger();
        break;
    case TItemType::RecentFile:
        if (FOnLoadFileName)
            FOnLoadFileName(ItemTagString(item));
        break;
    case TItemType::OpenAndConnect:
        if (ItemName(item) == QLatin1String("lbiOpenAll")) {
            // The empty name tells the receiver to ask for a file, unlike the recent entries,
            // which pass their own.
            if (FOnLoadFileName)
                FOnLoadFileName(QString());
        } else if (FOnItemClick) {
            FOnItemClick(item);
        }
        break;
    }
}
