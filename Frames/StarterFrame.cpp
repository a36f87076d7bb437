/*
 * Builds the start page, with tiles grouped by kind of source, the recent documents and the
 * tutorials menu, and reports choices to its owner. Clicks on tiles and recent documents pass
 * through Defer, which holds the action in FSleepProc until FTimer runs out; tutorial choices are
 * handled at once. Hovering over the recent list arrives through eventFilter and sets FLastItem
 * for the marker and FHoverIndex for the "Remove item" command. FillRecentDocs rebuilds the list,
 * so it first drops the item pointer.
 */
#include "Frames/StarterFrame.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkGridLayout.h"
#include "Controls/zkListItems.h"
#include "Controls/zkTranslateWidgets.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Runtime/zkFunctions.h"
#include "Foundation/Settings/zkSettings.h"
#include "Foundation/Vocabulary/FMX.Translation.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Frames/zkRecentList.h"
#include "Frames/zkShellConfig.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

constexpr int FileItemWidth = 180;
constexpr int FileItemHeight = 150;
constexpr int DataBaseItemWidth = 220;
constexpr int DataBaseItemHeight = 180;
// The hover frame is this much wider than the item on either side.
constexpr int SelectionGrow = 5;

// Ties a menu action, by its object name, to the slide it starts. The entry miVideo is absent
// because SelectTutorialMenuClick opens a web page for it.
struct TTutorialItem
{
    const char *Name;
    TSlide Slide;
};

constexpr TTutorialItem TutorialItems[] = {
    {"miBasics", TSlide::s1Promo},         {"miCustomRatios", TSlide::s5CustomRatioFirst},
    {"miDrillParams", TSlide::s8DrillCut}, {"miBars", TSlide::s4BarsSelectBars},
    {"miB24", TSlide::s2B24Promo},         {"miAmo", TSlide::s3AmoPromo},
};

QLabel *MakeHeading(const char *AName, const char *AText, QWidget *AParent)
{
    auto *label = new QLabel(QLatin1String(AText), AParent);
    label->setObjectName(QLatin1String(AName));
    QFont font = label->font();
    // Relative to the default font, so headings scale with it: 10 points become 13.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    font.setBold(true);
    label->setFont(font);
    label->setContentsMargins(4, 10, 4, 4);
    return label;
}

} // namespace

TStarterFrame::TStarterFrame(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("StarterFrame"));
    // -1 means that no row is under the pointer; MenuItem1Click then removes nothing.
    FHoverIndex = -1;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);

    VertScrollBox1 = new QScrollArea(this);
    VertScrollBox1->setObjectName(QStringLiteral("VertScrollBox1"));
    // The content takes the width of the area, so with the horizontal bar switched off there is
    // only vertical scrolling.
    VertScrollBox1->setWidgetResizable(true);
    VertScrollBox1->setFrameShape(QFrame::NoFrame);
    VertScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Needs no parent here, since setWidget below hands it to the scroll area.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("StarterContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    pbTutorials = new QToolButton(content);
    pbTutorials->setObjectName(QStringLiteral("pbTutorials"));
    pbTutorials->setText(
        QStringLiteral("Study the application by simple step-by-step tutorials. Click here to begin!"));
    pbTutorials->setIcon(dmMain ? dmMain->ImageList.Icon(ImageIndex::Help) : QIcon());
    pbTutorials->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The menu opens on the press itself, so the button needs no click handler of its own.
    pbTutorials->setPopupMode(QToolButton::InstantPopup);
    pbTutorials->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pbTutorials->setMinimumHeight(36);
    pmTutorials = new QMenu(pbTutorials);
    pmTutorials->setObjectName(QStringLiteral("pmTutorials"));
    // The names given here have to match those in TutorialItems, or the choice ends as
    // sNoTutorial; miVideo is compared separately.
    AddTutorialItem("miBasics", "Getting started. Analyze data in 7 minutes.");
    AddTutorialItem("miCustomRatios", "How to create custom ratios");
    AddTutorialItem("miDrillParams", "Drill-down, parameters, filters");
    AddTutorialItem("miBars", "Conversion");
    AddTutorialItem("miB24", "Bitrix24 connection");
    AddTutorialItem("miAmo", "amoCRM connection");
    AddTutorialItem("miVideo", "Watch video tutorials");
    pbTutorials->setMenu(pmTutorials);
    column->addWidget(pbTutorials);

    GridFiles = new TGridLayout(content);
    GridFiles->setObjectName(QStringLiteral("GridFiles"));
    GridFiles->SetItemSize(FileItemWidth, FileItemHeight);
    column->addWidget(GridFiles);
    Text2 = MakeHeading("Text2", "Connect to database", content);
    column->addWidget(Text2);
    GridDataBase = new TGridLayout(content);
    GridDataBase->setObjectName(QStringLiteral("GridDataBase"));
    GridDataBase->SetItemSize(DataBaseItemWidth, DataBaseItemHeight);
    column->addWidget(GridDataBase);
    Text4 = MakeHeading("Text4", "Online", content);
    column->addWidget(Text4);
    GridWebData = new TGridLayout(content);
    GridWebData->setObjectName(QStringLiteral("GridWebData"));
    GridWebData->SetItemSize(FileItemWidth, FileItemHeight);
    column->addWidget(GridWebData);
    // Takes up the spare height, so the grids and headings stay together at the top.
    column->addStretch(1);
    VertScrollBox1->setWidget(content);
    layout->addWidget(VertScrollBox1, 3);

    // AddDocument copies icon size, font and style from this tile, so it has to exist before the
    // first document is added.
    btnOpen = MakeTile(QStringLiteral("btnOpen"), QStringLiteral("Open"), ImageIndex::Open);
    GridFiles->AddItem(btnOpen);
    btnOpenQrd = MakeTile(QStringLiteral("btnOpenQrd"), InstallationValues().AppDisplayName, ImageIndex::SaveView);
    // A brand, not a word to translate.
    ExcludeFromTranslation(btnOpenQrd);
    GridFiles->AddItem(btnOpenQrd);

    layRecent = new QWidget(this);
    layRecent->setObjectName(QStringLiteral("layRecent"));
    auto *recent = new QVBoxLayout(layRecent);
    recent->setContentsMargins(0, 0, 0, 0);
    Text3 = MakeHeading("Text3", "Recent documents", layRecent);
    recent->addWidget(Text3);
    lstRecentDocs = new QListWidget(layRecent);
    lstRecentDocs->setObjectName(QStringLiteral("lstRecentDocs"));
    lstRecentDocs->setItemDelegate(new TBottomDetailDelegate(lstRecentDocs));
    lstRecentDocs->setIconSize(QSize(32, 32));
    lstRecentDocs->setMouseTracking(true);
    // Hover moves without a pressed button are reported only with tracking on, and they arrive at
    // the viewport, where the filter is installed.
    lstRecentDocs->viewport()->setMouseTracking(true);
    lstRecentDocs->viewport()->installEventFilter(this);
    lstRecentDocs->setContextMenuPolicy(Qt::CustomContextMenu);
    lstRecentDocs->setFrameShape(QFrame::NoFrame);
    // File names are data.
    ExcludeFromTranslation(lstRecentDocs);
    recent->addWidget(lstRecentDocs, 1);
    layout->addWidget(layRecent, 2);

    recSelection = new QFrame(layRecent);
    recSelection->setObjectName(QStringLiteral("recSelection"));
    recSelection->setStyleSheet(QStringLiteral("#recSelection { border: 1px solid #ff6347; border-radius: 3px; }"));
    recSelection->hide();

    pRecentDocs = new QMenu(lstRecentDocs);
    pRecentDocs->setObjectName(QStringLiteral("pRecentDocs"));
    QAction *menuItem1 = pRecentDocs->addAction(QStringLiteral("Remove item"));
    menuItem1->setObjectName(QStringLiteral("MenuItem1"));
    connect(menuItem1, &QAction::triggered, this, [this] { MenuItem1Click(); });
    // For a scrolling widget Qt gives the position in viewport coordinates, hence the mapping
    // through the viewport and not the list.
    connect(lstRecentDocs, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &APos) { pRecentDocs->popup(lstRecentDocs->viewport()->mapToGlobal(APos)); });
    connect(lstRecentDocs, &QListWidget::itemClicked, this, &TStarterFrame::RecentItemClick);
    connect(lstRecentDocs->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Refilling the list can move the scroll bar as well; the flag keeps the marker from being
        // placed on an item while the items are being exchanged.
        if (!FUpdatingList && FLastItem)
            PlaceMarkerOnItem(recSelection, lstRecentDocs, FLastItem, SelectionGrow);
    });

    FTimer = new QTimer(this);
    FTimer->setSingleShot(true);
    FTimer->setInterval(ClickDelay);
    connect(FTimer, &QTimer::timeout, this, [this] {
        FTimer->stop();
        if (FSleepProc)
            FSleepProc();
    });

    // Comes after all texts are set and after the brand tile and the file names were excluded, so
    // neither is translated.
    if (TTranslate *translator = Translator())
        translator->Component(this);
}

QWidget *TStarterFrame::TutorialButton() const
{
    return pbTutorials;
}

QAction *TStarterFrame::AddTutorialItem(const char *AName, const char *AText)
{
    QAction *action = pmTutorials->addAction(QLatin1String(AText));
    action->setObjectName(QLatin1String(AName));
    // The action passes itself along, because its object name is what selects the slide.
    connect(action, &QAction::triggered, this, [this, action] { SelectTutorialMenuClick(action); });
    return action;
}

QToolButton *TStarterFrame::MakeTile(const QString &AName, const QString &AText, int AImageIndex)
{
    auto *tile = new QToolButton(this);
    tile->setObjectName(AName);
    tile->setText(AText);
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tile->setIconSize(QSize(64, 64));
    if (dmMain)
        tile->setIcon(dmMain->ImageList.Icon(AImageIndex));
    tile->setProperty("ImageIndex", AImageIndex);
    tile->setStyleSheet(
        QStringLiteral("QToolButton { background: #ffffff; border: 1px solid #d5dade; border-radius: 6px;"
                       " margin: 6px; font-size: 11pt; color: #2f3338; }"
                       "QToolButton:hover { border-color: #ff6347; }"));
    // The tile is its own sender: TileAction tells the two fixed tiles apart by pointer and hands
    // any other to the owner.
    connect(tile, &QToolButton::clicked, this, [this, tile] { ItemClick(tile); });
    return tile;
}

QToolButton *TStarterFrame::AddDocument(const TDescription &ADescription)
{
    const QString className = ADescription.DocumentClass ? ADescription.DocumentClass->ClassName : QString();
    QToolButton *tile =
        MakeTile(QString(), ADescription.Description, TDataManager::GetImageIdx(ADescription.DocumentClass));
    // Document tiles are made with an empty object name, so the class name kept here is what
    // identifies them; it is empty for a description without a class.
    tile->setProperty("TagString", className);
    // Copied from the "Open" tile: the look of every tile.
    tile->setIconSize(btnOpen->iconSize());
    tile->setFont(btnOpen->font());
    tile->setStyleSheet(btnOpen->styleSheet());
    // These two tiles are remembered for later access; adding the same class again would make the
    // pointer refer to the newer tile.
    if (className == QLatin1String("TB24Client"))
        FBitrix24 = tile;
    else if (className == QLatin1String("TAmoCrmClient"))
        FamoCRM = tile;
    // File bases and server data share one grid. A new source type needs a case here, or its tile
    // is put into no grid.
    switch (ADescription.SourceType) {
    case TSourceType::FileData:
        GridFiles->AddItem(tile);
        break;
    case TSourceType::FileBase:
    case TSourceType::ServerData:
        GridDataBase->AddItem(tile);
        break;
    case TSourceType::WebData:
        GridWebData->AddItem(tile);
        break;
    }
    return tile;
}

void TStarterFrame::Defer(QObject *ASender, std::function<void()> AProc)
{
    // A second click within the delay replaces the first.
    FSender = ASender;
    FSleepProc = std::move(AProc);
    // Starting a running timer begins the delay anew, so a second click at half the delay runs its
    // action one and a half delays after the first click, and the first action is dropped.
    FTimer->start();
}

void TStarterFrame::ItemClick(QObject *ASender)
{
    Defer(ASender, [this, ASender] { TileAction(ASender); });
}

void TStarterFrame::TileAction(QObject *ASender)
{
    if (ASender == btnOpen) {
        if (FOnLoadFileName)
            FOnLoadFileName(QString());
        return;
    }
    if (ASender == btnOpenQrd) {
        // A description made just for the dialog: it supplies the *.qrd filter and the title, and
        // has no document class.
        const TDescription projectFiles{QStringLiteral("*.qrd"), InstallationValues().AppDisplayName,
                                        TSourceType::FileData, nullptr};
        QString fileName;
        // A cancelled dialog ends here without a call to the owner. Without Settings the dialog
        // gets an empty start folder.
        if (TDataManager::OpenDialog(fileName, projectFiles, Settings ? Settings->InitialDir() : QString()) &&
            FOnLoadFileName)
            FOnLoadFileName(fileName);
        return;
    }
    if (FOnTileClick)
        FOnTileClick(ASender);
}

void TStarterFrame::RecentItemClick(QListWidgetItem *AItem)
{
    if (!AItem)
        return;
    FLastItem = nullptr;
    // The name is read now and captured by value, because the list may be refilled and the item
    // deleted before the delay is over.
    const QString fileName = ItemTagString(AItem);
    Defer(lstRecentDocs, [this, fileName] {
        if (FOnLoadFileName)
            FOnLoadFileName(fileName);
    });
}

void TStarterFrame::FillRecentDocs()
{
    // The whole panel with its heading disappears when there are no settings or no recent
    // documents.
    layRecent->setVisible(Settings && !Settings->RecentDocs().isEmpty());
    // The items go: nothing may keep pointing at one.
    RemoveHighlight();
    FLastItem = nullptr;
    // Silences the scroll bar handler of the constructor for the duration of the refill.
    FUpdatingList = true;
    FillRecentDocsList(lstRecentDocs, true);
    FUpdatingList = false;
}

void TStarterFrame::MenuItem1Click()
{
    // The row doubles as the index into the stored documents, so the list has to show them in
    // their stored order. The range check covers -1 and a list that has become shorter.
    if (Settings && FHoverIndex >= 0 && FHoverIndex < lstRecentDocs->count())
        Settings->DeleteRecentDocument(FHoverIndex);
    FillRecentDocs();
    // Rows shift after a removal: with row 2 gone, the former row 3 takes its place, and a kept
    // index would name another document.
    FHoverIndex = -1;
}

void TStarterFrame::SelectTutorialMenuClick(QObject *ASender)
{
    const QString name = ASender ? ASender->objectName() : QString();
    if (name == QLatin1String("miVideo")) {
        const TShellConfig config = TShellConfig::Read();
        OpenURL(Settings && Settings->IsRussian() ? config.VideoTutorialsPageRu : config.VideoTutorialsPage);
        return;
    }
    // Stays in force for a name without a table entry, and the owner is called with it all the
    // same.
    TSlide slide = TSlide::sNoTutorial;
    for (const TTutorialItem &item : TutorialItems)
        if (name == QLatin1String(item.Name))
            slide = item.Slide;
    if (FOnSelectedTutorial)
        FOnSelectedTutorial(slide);
}

bool TStarterFrame::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == lstRecentDocs->viewport()) {
        if (AEvent->type() == QEvent::MouseMove)
            ListMouseMove(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        else if (AEvent->type() == QEvent::Leave) {
            RemoveHighlight();
            // FHoverIndex is deliberately left alone: opening the context menu takes the pointer
            // out of the list, and MenuItem1Click still needs the row.
            FLastItem = nullptr;
        }
    }
    // The events are only observed and go on to the list, so clicking and scrolling work as usual.
    return QWidget::eventFilter(AWatched, AEvent);
}

void TStarterFrame::ListMouseMove(const QPoint &APos)
{
    QListWidgetItem *item = lstRecentDocs->itemAt(APos);
    // Reset first, so that the empty space below the last item leaves -1 and a removal from there
    // has no effect.
    FHoverIndex = -1;
    if (!item) {
        RemoveHighlight();
        return;
    }
    // On a change of item the old frame and its tooltip go before the marker is placed anew; on
    // the same item they stay, which avoids flicker.
    if (item != FLastItem)
        RemoveHighlight();
    FLastItem = item;
    PlaceMarkerOnItem(recSelection, lstRecentDocs, item, SelectionGrow);
    FHoverIndex = lstRecentDocs->row(item);
}

void TStarterFrame::RemoveHighlight()
{
    recSelection->hide();
    QToolTip::hideText();
}

void TStarterFrame::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    // The item rectangles may have changed with the size, so the scroll handler has no item to
    // follow until the next mouse move sets one.
    FLastItem = nullptr;
}
