#pragma once

// The File menu, shown in a pop-up panel of the main window. Its left column
// holds the main entries; resting on "Open", "Recent documents", "Connect to
// database" or "Online" shows the matching list in the right column. A choice
// closes the panel first and is carried out once it has closed.

#include "Platform/zkEnum.h"

#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QTimer;
struct TDescription;

ZK_ENUM(TItemType, RunAction, RecentFile, OpenAndConnect)

class TFileMenuFrame : public QWidget
{
    Q_OBJECT

public:
    static constexpr int HoverDelay = 150;
    // An empty name asks for a file.
    using TOnLoadFileName = std::function<void(const QString &AFileName)>;
    // The sender is the chosen item's list; the item comes along.
    using TOnItemClick = std::function<void(QListWidgetItem *AItem)>;

    explicit TFileMenuFrame(QWidget *AParent = nullptr);

    void AddDocument(const TDescription &ADescription);
    // The item takes the action's picture, text, visibility and enabled state and
    // keeps following them; the action runs when the item is chosen.
    void SetAction(QListWidgetItem *AItem, QAction *AAction);
    void FillRecentDocs();

    void SetOnLoadFileName(TOnLoadFileName AEvent) { FOnLoadFileName = std::move(AEvent); }
    void SetOnItemClick(TOnItemClick AEvent) { FOnItemClick = std::move(AEvent); }

    // An entry by name ("lbiOpen", "lbiOpenAll", "lbiBitrix24", ...), or null.
    QListWidgetItem *Item(const QString &AName) const;
    QListWidget *lbMain() const { return FMain; }
    QListWidget *ListOf(const QString &AName) const;
    // The page shown in the right column ("tbOpenFile", "tbClear", ...).
    QString CurrentPage() const;

    // Handlers, public for the tests that drive them.
    void ListMouseMove(QListWidget *AList, const QPoint &APos);
    void ListMouseLeave();
    void HoverTimer();
    void ItemChosen(QListWidget *AList, QListWidgetItem *AItem);
    void Completion();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QListWidgetItem *AddMainItem(const char *AName, const char *AText, int AImageIndex, bool AMore);
    QListWidget *AddPage(const char *APageName, const char *AListName, const char *AHeader);
    void WatchList(QListWidget *AList);
    void CloseMenu();
    void ShowPage(const QString &APageName);

    QListWidgetItem *FLastItem = nullptr;
    QListWidgetItem *FLastItemClick = nullptr;
    TItemType FItemType = TItemType::RunAction;
    bool FIsMain = false;
    TOnLoadFileName FOnLoadFileName;
    TOnItemClick FOnItemClick;

    QListWidget *FMain = nullptr;
    QStackedWidget *FPages = nullptr;
    QListWidget *lstRecentDocs = nullptr;
    QListWidget *lbOpenFile = nullptr;
    QListWidget *lbConnectDB = nullptr;
    QListWidget *lbWebData = nullptr;
    QWidget *recSelection = nullptr;
    QTimer *Timer1 = nullptr;
};
