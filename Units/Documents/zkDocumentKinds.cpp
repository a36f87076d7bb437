#include "zkDocumentKinds.h"

#include "zkDocCSV.h"

// A kind joins these lists, in its place, when its module lands.
void RegisterDocumentTypes()
{
    TDataManager::RegisterDocument(QStringLiteral("*.csv"), QStringLiteral("CSV"), TSourceType::FileData,
                                   TDocCSV::StaticClass());
    // "*.xls;*.xlsx;*.xlsm" "Excel" FileData TDocExcel
    // "*.sdb;*.s3db" "SQLite" FileBase TSQLiteBase
}

void RegisterDocumentImages()
{
    // TDocExcel 42
    TDataManager::RegisterImageIdx(TDocCSV::StaticClass(), 43);
    // TSQLiteBase 55
}
