/*
 * Keeps open requests in call order and loads none of them; a defined source alone has its
 * document created.
 */
#include "Forms/zkOpenRoad.h"

#include "Documents/zkDataManager.h"

bool TPendingOpenRoad::EnqueueOpenDocument(const QString &AFileName, bool ANoUser)
{
    FRequests.append({AFileName, ANoUser});
    return true;
}

void TPendingOpenRoad::OpenDefinedSource(const QString &ADefineName)
{
    // Recorded first, so the name stays listed even when the creation raises.
    FDefinedSources.append(ADefineName);
    IDocument document;
    TDataManager::CreateDocument(ADefineName, document);
}

void TPendingOpenRoad::OpenExampleProject()
{
    ++FExampleRequests;
}
