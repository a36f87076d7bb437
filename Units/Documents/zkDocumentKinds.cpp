/*
 * Tells TDataManager about the file kinds CSV, Excel and SQLite: first the file masks, label,
 * source type and class object of each, then its image index. Both functions pass what StaticClass
 * returns, so an image is tied to the same class object as the registered kind.
 */
#include "Documents/zkDocumentKinds.h"

#include "Documents/zkDataSource.h"
#include "Documents/zkDocCSV.h"
#include "Documents/zkDocExcel.h"

// A kind joins these lists, in its place, when its module lands.
void RegisterDocumentTypes()
{
    TDataManager::RegisterDocument(QStringLiteral("*.csv"), QStringLiteral("CSV"), TSourceType::FileData,
                                   TDocCSV::StaticClass());
    TDataManager::RegisterDocument(QStringLiteral("*.xls;*.xlsx;*.xlsm"), QStringLiteral("Excel"),
                                   TSourceType::FileData, TDocExcel::StaticClass());
    TDataManager::RegisterDocument(QStringLiteral("*.sdb;*.s3db"), QStringLiteral("SQLite"), TSourceType::FileBase,
                                   TSQLiteBase::StaticClass());
}

void RegisterDocumentImages()
{
    TDataManager::RegisterImageIdx(TDocExcel::StaticClass(), 42);
    TDataManager::RegisterImageIdx(TDocCSV::StaticClass(), 43);
    TDataManager::RegisterImageIdx(TSQLiteBase::StaticClass(), 55);
}
