/*
 * Arranges visible child widgets in equal cells, left to right and then down. A change of cell
 * size, width or children runs GridResize, which fixes the panel's height from the row count, and
 * then PlaceItems, which sets the children's geometry.
 */
#include "Controls/zkGridLayout.h"

#include <QChildEvent>
#include <QEvent>

TGridLayout::TGridLayout(QWidget *AParent) : QWidget(AParent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TGridLayout::SetItemSize(int AWidth, int AHeight)
{
    // At least 1, because the width is divided by it.
    FItemWidth = qMax(1, AWidth);
    FItemHeight = qMax(1, AHeight);
    GridResize();
    PlaceItems();
}

QList<QWidget *> TGridLayout::Items() const
{
    QList<QWidget *> items;
    for (QObject *child : children())
        if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && !w->isHidden())
            items << w;
    return items;
}

void TGridLayout::AddItem(QWidget *AItem)
{
    AItem->setParent(this);
    AItem->show();
    GridResize();
    PlaceItems();
}

void TGridLayout::GridResize()
{
    const int columns = width() / FItemWidth;
    if (columns == 0)
        return;
    const auto count = int(Items().size());
    // Rounded up: a width of 700 with cells of 220 gives 3 columns, so 7 items need 2 + 1 = 3
    // rows.
    const int rows = count / columns + (count % columns ? 1 : 0);
    FRowsHeight = rows * FItemHeight;
    setFixedHeight(FRowsHeight);
    updateGeometry();
}

QSize TGridLayout::sizeHint() const
{
    return {FItemWidth * int(qMax<qsizetype>(1, Items().size())), FRowsHeight > 0 ? FRowsHeight : FItemHeight};
}

QSize TGridLayout::minimumSizeHint() const
{
    return {FItemWidth, 0};
}

void TGridLayout::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    GridResize();
    PlaceItems();
}

bool TGridLayout::event(QEvent *AEvent)
{
    const bool result = QWidget::event(AEvent);
    // ChildPolished is used because at ChildAdded the child may not be fully constructed as a
    // widget.
    if (AEvent->type() == QEvent::ChildRemoved || AEvent->type() == QEvent::ChildPolished) {
        GridResize();
        PlaceItems();
    }
    return result;
}

void TGridLayout::PlaceItems()
{
    // A panel narrower than one cell still gets one column.
    const int columns = qMax(1, width() / FItemWidth);
    int i = 0;
    for (QWidget *item : Items()) {
        item->setGeometry((i % columns) * FItemWidth, (i / columns) * FItemHeight, FItemWidth, FItemHeight);
        ++i;
    }
}
