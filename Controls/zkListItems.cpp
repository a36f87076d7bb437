/*
 * Reads the custom data roles of list items and draws items that carry a detail line. The
 * delegate's sizeHint reserves the height that its paint then splits between text and detail.
 * PlaceMarkerOnItem lays a separate widget over an item, as a sibling of the list.
 */
#include "Controls/zkListItems.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QPainter>

QString ItemTagString(const QListWidgetItem *AItem)
{
    return AItem ? AItem->data(ListItemRole::TagString).toString() : QString();
}

QString ItemName(const QListWidgetItem *AItem)
{
    return AItem ? AItem->data(ListItemRole::Name).toString() : QString();
}

QAction *ItemAction(const QListWidgetItem *AItem)
{
    // The role is read as a plain QObject and then cast, so an object that is not an action gives
    // null.
    return AItem ? qobject_cast<QAction *>(AItem->data(ListItemRole::Action).value<QObject *>()) : nullptr;
}

QListWidgetItem *FindItem(const QListWidget *AList, const QString &AName)
{
    // Names are compared exactly, letter case included, and the first match wins.
    for (int i = 0; i < AList->count(); ++i)
        if (ItemName(AList->item(i)) == AName)
            return AList->item(i);
    return nullptr;
}

void TBottomDetailDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                  const QModelIndex &AIndex) const
{
    const QString detail = AIndex.data(ListItemRole::Detail).toString();
    if (detail.isEmpty()) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        if (AIndex.data(ListItemRole::More).toBool()) {
            APainter->save();
            APainter->setPen(AOption.palette.color(QPalette::PlaceholderText));
            APainter->drawText(AOption.rect.adjusted(0, 0, -8, 0), Qt::AlignRight | Qt::AlignVCenter,
                               QStringLiteral("\u203a"));
            APainter->restore();
        }
        return;
    }
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const QString text = option.text;
    // With the text removed the style draws only the background, selection and icon; the two lines
    // are painted over that below.
    option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The text sits on the bottom of the upper half and the detail on the top of the lower half,
    // so they meet in the middle whatever the row height.
    const int half = textRect.height() / 2;
    APainter->save();
    APainter->setPen(option.palette.color(QPalette::Text));
    APainter->drawText(textRect.adjusted(0, 0, 0, -half), Qt::AlignLeft | Qt::AlignBottom,
                       option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    APainter->setFont(small);
    APainter->setPen(option.palette.color(QPalette::PlaceholderText));
    // Shortened in the middle, so both the start and the end of a long detail such as a path stay
    // readable.
    APainter->drawText(textRect.adjusted(0, half, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                       QFontMetrics(small).elidedText(detail, Qt::ElideMiddle, textRect.width()));
    APainter->restore();
}

QSize TBottomDetailDelegate::sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
    // Room for two lines and some padding: a font height of 16 asks for 42, unless the default is
    // already higher.
    if (!AIndex.data(ListItemRole::Detail).toString().isEmpty())
        size.setHeight(qMax(size.height(), AOption.fontMetrics.height() * 2 + 10));
    return size;
}

void PlaceMarkerOnItem(QWidget *AMarker, QListWidget *AList, QListWidgetItem *AItem, int AGrowX)
{
    QWidget *parent = AList->parentWidget();
    if (!parent || !AItem)
        return;
    // Sharing the list's parent lets the marker extend past the list's edges and be raised above
    // it. Changing the parent hides a widget, hence the show below.
    if (AMarker->parentWidget() != parent)
        AMarker->setParent(parent);
    const QRect itemRect = AList->visualItemRect(AItem);
    const QPoint topLeft = AList->viewport()->mapTo(parent, itemRect.topLeft());
    AMarker->setGeometry(QRect(topLeft, itemRect.size()).adjusted(-AGrowX, 0, AGrowX, 0));
    // Mouse events pass through to the list, which would otherwise lose the mouse to the marker
    // lying over its item.
    AMarker->setAttribute(Qt::WA_TransparentForMouseEvents);
    AMarker->show();
    AMarker->raise();
}
