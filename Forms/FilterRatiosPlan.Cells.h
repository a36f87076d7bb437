#pragma once

// The cells of the "Filters, ratios" grids as the dialog writes them: text cells
// that edit or not, and check cells that keep "True" or "False" as their state.

#include <QString>
#include <QTableWidget>

namespace FiltersRatiosCells {

inline QTableWidgetItem *Item(QTableWidget *AGrid, int ARow, int ACol)
{
    QTableWidgetItem *item = AGrid->item(ARow, ACol);
    if (!item) {
        item = new QTableWidgetItem;
        AGrid->setItem(ARow, ACol, item);
    }
    return item;
}

inline void SetText(QTableWidget *AGrid, int ARow, int ACol, const QString &AText, bool AEditable)
{
    QTableWidgetItem *item = Item(AGrid, ARow, ACol);
    item->setText(AText);
    item->setFlags(AEditable ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable)
                             : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
}

inline void SetCheck(QTableWidget *AGrid, int ARow, int ACol, const QString &AText)
{
    QTableWidgetItem *item = Item(AGrid, ARow, ACol);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(AText == QLatin1String("True") ? Qt::Checked : Qt::Unchecked);
}

inline QString CheckText(const QTableWidgetItem *AItem)
{
    return AItem && AItem->checkState() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace FiltersRatiosCells
