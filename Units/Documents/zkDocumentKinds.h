#pragma once

// The document kinds the shell offers, registered once at start-up in a fixed order:
// "*.csv" CSV, "*.xls;*.xlsx;*.xlsm" Excel, "*.sdb;*.s3db" SQLite, then "Bitrix24" and
// "AmoCRM". The file kinds live in this area and join RegisterDocumentTypes in their
// place; the two CRM clients live further out, so the shell registers them with
// TDataManager::RegisterDocument right after calling RegisterDocumentTypes.
#include "Documents/zkDataManager.h"

void RegisterDocumentTypes();
// Image indexes of the shell's image list, in the order Excel 42, CSV 43, SQLite 55,
// Bitrix24 49, AmoCRM 56.
void RegisterDocumentImages();
