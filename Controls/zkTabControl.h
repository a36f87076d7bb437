#pragma once

// The document tab control: pages that carry a close button on their tab, a tab
// strip that can be hidden, and the width rule of the strip.

#include <QTabWidget>
#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

class TTabItemClose;

using TCloseTabEvent = std::function<void(TTabItemClose *ATab)>;
using TCloseQueryTab = std::function<void(TTabItemClose *ATab, bool &ACanClose)>;

// The page of a closable tab. Its close button ("closebtnstyle") sits on the tab
// itself once the page is in a TTabControl.
class TTabItemClose : public QWidget
{
    Q_OBJECT

public:
    explicit TTabItemClose(QWidget *AParent = nullptr);

    // Asks OnCloseQuery, then runs OnCloseTab; true when the tab was let go.
    bool Close();

    const TCloseTabEvent &OnCloseTab() const { return FOnCloseTab; }
    void SetOnCloseTab(TCloseTabEvent AEvent) { FOnCloseTab = std::move(AEvent); }
    const TCloseQueryTab &OnCloseQuery() const { return FOnCloseQuery; }
    void SetOnCloseQuery(TCloseQueryTab AEvent) { FOnCloseQuery = std::move(AEvent); }

    QString StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString &AStyle) { FStyleLookup = AStyle; }
    // Opens on a right click on the tab; the menu's "PopupComponent" property names the page.
    QMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(QMenu *AMenu) { FPopupMenu = AMenu; }

    // The text on the tab (empty while the page is in no tab control).
    QString Text() const;
    void SetText(const QString &AText);

private:
    TCloseTabEvent FOnCloseTab;
    TCloseQueryTab FOnCloseQuery;
    QString FStyleLookup;
    QMenu *FPopupMenu = nullptr;
};

enum class TTabPosition { Top, None };

class TTabControl : public QTabWidget
{
    Q_OBJECT

public:
    // Room on a tab beside its text.
    static constexpr int TabTextMargin = 32;

    explicit TTabControl(QWidget *AParent = nullptr);

    // None hides the tab strip.
    TTabPosition TabPosition() const { return FTabPosition; }
    void SetTabPosition(TTabPosition APosition);

    // Tabs share the strip's width (true) or keep their natural width.
    bool FullSize() const { return FFullSize; }
    void SetFullSize(bool AValue);
    // FullSize := the texts (each plus TabTextMargin) need more than the strip's width.
    void UpdateTabSize();

    // The page's close button; null for a page that is no closable tab.
    QToolButton *CloseButton(int AIndex) const;

Q_SIGNALS:
    void Resized();

protected:
    void tabInserted(int AIndex) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void ShowTabMenu(const QPoint &APos);

    TTabPosition FTabPosition = TTabPosition::Top;
    bool FFullSize = false;
};
