#include "zkDocumentKinds.h"

#include "zkDataSource.h"
#include "zkDocCSV.h"

// A kind joins these lists, in its place, when its module lands.
void RegisterDocumentTypes()
{
    TDataManager::RegisterDocument(QStringLiteral("*.csv"), QStringLiteral("CSV"), TSourceType::FileData,
                                   TDocCSV::StaticClass());
    // "*.xls;*.xlsx;*.xlsm" "Excel" FileData TDocExcel
    TDataManager::RegisterDocument(QStringLiteral("*.sdb;*.s3db"), QStringLiteral("SQLite"), TSourceType::FileBase,
                                   TSQLiteBase::StaticClass());
}

void RegisterDocumentImages()
{
    // TDocExcel 42
    TDataManager::RegisterImageIdx(TDocCSV::StaticClass(), 43);
    TDataManager::RegisterImageIdx(TSQLiteBase::StaticClass(), 55);
}
