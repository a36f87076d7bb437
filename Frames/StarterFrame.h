#pragma once

// The start page in the "+" tab: one tile per registered document kind (files,
// databases, online sources), a tile to open a data file and one to open a
// project file, the recent documents and the tutorial lessons. It opens nothing
// itself: clicks reach the main window through its three events, each 500 ms
// later, so the press has finished before a dialog or a load starts.

#include "Frames/zkTutorial.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QAction;
class QScrollArea;
class QTimer;
class QToolButton;
class TGridLayout;
struct TDescription;

using TOnLoadFileName = std::function<void(const QString &AFileName)>;
using TOnTileClick = std::function<void(QObject *ASender)>;
using TOnSelectedTutorial = std::function<void(TSlide ASlide)>;

class TStarterFrame : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClickDelay = 500;

    explicit TStarterFrame(QWidget *AParent = nullptr);

    // The tile of a registered kind; its "TagString" property is the kind's class name.
    QToolButton *AddDocument(const TDescription &ADescription);
    void FillRecentDocs();

    void SetOnLoadFileName(TOnLoadFileName AEvent) { FOnLoadFileName = std::move(AEvent); }
    void SetOnTileClick(TOnTileClick AEvent) { FOnTileClick = std::move(AEvent); }
    void SetOnSelectedTutorial(TOnSelectedTutorial AEvent) { FOnSelectedTutorial = std::move(AEvent); }

    QToolButton *Bitrix24() const { return FBitrix24; }
    QToolButton *amoCRM() const { return FamoCRM; }
    QWidget *TutorialButton() const;
    QListWidget *RecentList() const { return lstRecentDocs; }
    int HoverIndex() const { return FHoverIndex; }

    // Handlers, public for the tests that drive them.
    void ItemClick(QObject *ASender);
    void RecentItemClick(QListWidgetItem *AItem);
    void MenuItem1Click();
    void SelectTutorialMenuClick(QObject *ASender);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void Defer(QObject *ASender, std::function<void()> AProc);
    void TileAction(QObject *ASender);
    void ListMouseMove(const QPoint &APos);
    void RemoveHighlight();
    QToolButton *MakeTile(const QString &AName, const QString &AText, int AImageIndex);
    QAction *AddTutorialItem(const char *AName, const char *AText);

    QListWidgetItem *FLastItem = nullptr;
    TOnLoadFileName FOnLoadFileName;
    TOnTileClick FOnTileClick;
    TOnSelectedTutorial FOnSelectedTutorial;
    QToolButton *FBitrix24 = nullptr;
    QToolButton *FamoCRM = nullptr;
    QTimer *FTimer = nullptr;
    std::function<void()> FSleepProc;
    QObject *FSender = nullptr;
    int FHoverIndex = -1;
    bool FUpdatingList = false;

    QScrollArea *VertScrollBox1 = nullptr;
    TGridLayout *GridFiles = nullptr;
    TGridLayout *GridDataBase = nullptr;
    TGridLayout *GridWebData = nullptr;
    QLabel *Text2 = nullptr;
    QLabel *Text3 = nullptr;
    QLabel *Text4 = nullptr;
    QToolButton *btnOpen = nullptr;
    QToolButton *btnOpenQrd = nullptr;
    QWidget *layRecent = nullptr;
    QListWidget *lstRecentDocs = nullptr;
    QMenu *pRecentDocs = nullptr;
    QWidget *recSelection = nullptr;
    QToolButton *pbTutorials = nullptr;
    QMenu *pmTutorials = nullptr;
};
