#pragma once

// List items as the shell's lists use them: a text with a detail line below it,
// a tag string (a full file name or a class name), a name to find the item by,
// an action bound to it; and the hover marker drawn over the item under the mouse.

#include <QStyledItemDelegate>

class QListWidget;
class QListWidgetItem;
class QAction;

namespace ListItemRole {
constexpr int Detail = Qt::UserRole + 1;
constexpr int TagString = Qt::UserRole + 2;
constexpr int Name = Qt::UserRole + 3;
constexpr int Action = Qt::UserRole + 4;
// The shared image list index the item shows.
constexpr int ImageIndex = Qt::UserRole + 5;
// The item opens a further list: a "more" mark at its right end.
constexpr int More = Qt::UserRole + 6;
} // namespace ListItemRole

QString ItemTagString(const QListWidgetItem *AItem);
QString ItemName(const QListWidgetItem *AItem);
QAction *ItemAction(const QListWidgetItem *AItem);
// The item of that name, or null.
QListWidgetItem *FindItem(const QListWidget *AList, const QString &AName);

// Text on the first line, the detail line smaller and greyer below it; the
// "more" mark at the right end.
class TBottomDetailDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
};

// Moves AMarker into the list's parent and over the item's rectangle, grown by
// AGrowX on the left and on the right, and shows it.
void PlaceMarkerOnItem(QWidget *AMarker, QListWidget *AList, QListWidgetItem *AItem, int AGrowX);
