/*
 * Puts a small close button on the tab of each TTabItemClose page as it is inserted; a click runs
 * the page's Close, which asks the query handler and then calls the close handler. Removing or
 * deleting the page is left to that handler. A page keeps no pointer to its tab control but finds
 * it through its parents, so its text is stored on the tab alone. The control also switches its
 * strip between squeezed and scrolling tabs and opens a page's popup menu.
 */
#include "Controls/zkTabControl.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

namespace {

// AIndex is -1 whenever null is returned: indexOf gives -1 for a widget that sits inside a tab
// control without being one of its pages.
TTabControl *TabControlOf(const QWidget *APage, int &AIndex)
{
    // The page's parent is the tab widget's stack, whose parent is the tab widget.
    for (QWidget *w = APage->parentWidget(); w; w = w->parentWidget())
        if (auto *tabs = qobject_cast<TTabControl *>(w)) {
            AIndex = tabs->indexOf(const_cast<QWidget *>(APage));
            return AIndex >= 0 ? tabs : nullptr;
        }
    AIndex = -1;
    return nullptr;
}

} // namespace

// --- TTabItemClose ---

TTabItemClose::TTabItemClose(QWidget *AParent) : QWidget(AParent)
{}

bool TTabItemClose::Close()
{
    // Starts true, so a page without a query handler closes; a handler refuses by clearing it.
    bool canClose = true;
    if (FOnCloseQuery)
        FOnCloseQuery(this, canClose);
    if (canClose && FOnCloseTab)
        FOnCloseTab(this);
    return canClose;
}

QString TTabItemClose::Text() const
{
    int index = -1;
    const TTabControl *tabs = TabControlOf(this, index);
    return tabs ? tabs->tabText(index) : QString();
}

void TTabItemClose::SetText(const QString &AText)
{
    int index = -1;
    if (TTabControl *tabs = TabControlOf(this, index))
        tabs->setTabText(index, AText);
}

// --- TTabControl ---

TTabControl::TTabControl(QWidget *AParent) : QTabWidget(AParent)
{
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QWidget::customContextMenuRequested, this, &TTabControl::ShowTabMenu);
    SetFullSize(false);
}

void TTabControl::SetTabPosition(TTabPosition APosition)
{
    FTabPosition = APosition;
    if (APosition == TTabPosition::Top)
        setTabPosition(QTabWidget::North);
    tabBar()->setVisible(APosition != TTabPosition::None);
}

void TTabControl::SetFullSize(bool AValue)
{
    FFullSize = AValue;
    // Sharing the width means squeezing the tabs instead of scrolling them.
    tabBar()->setExpanding(AValue);
    tabBar()->setUsesScrollButtons(!AValue);
    tabBar()->setElideMode(AValue ? Qt::ElideRight : Qt::ElideNone);
}

void TTabControl::UpdateTabSize()
{
    const QFontMetrics metrics(tabBar()->font());
    int total = 0;
    for (int i = 0; i < count(); ++i)
        total += metrics.horizontalAdvance(tabText(i)) + TabTextMargin;
    // Three texts of 60 pixels need 3 x (60 + 32) = 276, so a control 250 wide squeezes its tabs,
    // while one 276 wide keeps them natural.
    SetFullSize(total > width());
}

QToolButton *TTabControl::CloseButton(int AIndex) const
{
    return qobject_cast<QToolButton *>(tabBar()->tabButton(AIndex, QTabBar::RightSide));
}

void TTabControl::tabInserted(int AIndex)
{
    QTabWidget::tabInserted(AIndex);
    auto *page = qobject_cast<TTabItemClose *>(widget(AIndex));
    if (!page)
        return;
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("closebtnstyle"));
    button->setText(QStringLiteral("\u00d7"));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(16, 16);
    // The page is also the connection's context object, so the connection ends when the page is
    // destroyed.
    QPointer<TTabItemClose> guard(page);
    // Clicked means released over the button.
    connect(button, &QToolButton::clicked, page, [guard] {
        if (guard)
            guard->Close();
    });
    tabBar()->setTabButton(AIndex, QTabBar::RightSide, button);
}

void TTabControl::resizeEvent(QResizeEvent *AEvent)
{
    QTabWidget::resizeEvent(AEvent);
    Q_EMIT Resized();
}

void TTabControl::ShowTabMenu(const QPoint &APos)
{
    const int index = tabBar()->tabAt(APos);
    // Beside the tabs tabAt gives -1, widget then gives null, and no menu opens.
    auto *page = qobject_cast<TTabItemClose *>(widget(index));
    if (!page || !page->PopupMenu())
        return;
    // Set before each popup, because several pages may share one menu and its actions need to know
    // which page was clicked.
    page->PopupMenu()->setProperty("PopupComponent", QVariant::fromValue<QObject *>(page));
    page->PopupMenu()->popup(tabBar()->mapToGlobal(APos));
}
