#pragma once

#include "Documents/zkDataManager.h"

#include <QString>

// The message of the EFileNotLoaded that opening AFileName raises; empty when the open
// raises none.
inline QString LoadFailure(const QString &AFileName, IDocument &ADocument)
{
    try {
        TDataManager::LoadFromFile(AFileName, ADocument);
    } catch (const EFileNotLoaded &e) {
        return e.Message();
    }
    return QString();
}
