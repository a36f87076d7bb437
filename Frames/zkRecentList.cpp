/*
 * Fills a list widget from the recent documents in the settings, giving each item its texts, data
 * roles and icon.
 */
#include "Frames/zkRecentList.h"

#include "Controls/dmMainUnit.h"
#include "Controls/zkListItems.h"
#include "Documents/zkDataManager.h"
#include "Foundation/Settings/zkSettings.h"

#include <QListWidget>

void FillRecentDocsList(QListWidget *AList, bool AWithHint)
{
    AList->setUpdatesEnabled(false);
    AList->clear();
    // Without settings the loop runs over an empty list, so the widget ends up cleared.
    const QList<TVexoDoc> docs = Settings ? Settings->RecentDocs() : QList<TVexoDoc>();
    for (const TVexoDoc &doc : docs) {
        // Passing AList as the parent appends the item and gives the list ownership, so nothing
        // here deletes it.
        auto *item = new QListWidgetItem(DocDisplayName(doc), AList);
        item->setData(ListItemRole::Detail, DocFolderPath(doc));
        item->setData(ListItemRole::TagString, doc.FullName);
        TDescription kind;
        const int image = TDataManager::GetDescriptionByFileName(doc.FullName, kind)
            ? TDataManager::GetImageIdx(kind.DocumentClass)
            : ImageIndex::UnknownDocument;
        if (dmMain)
            item->setIcon(dmMain->ImageList.Icon(image));
        item->setData(ListItemRole::ImageIndex, image);
        if (AWithHint)
            item->setToolTip(DocFolderPath(doc) + DocDisplayName(doc));
    }
    AList->setUpdatesEnabled(true);
}
