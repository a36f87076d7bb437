#pragma once

// The document kinds the application offers, registered once at start-up in
// their fixed order: CSV, Excel, SQLite, Bitrix24, AmoCRM. The two CRM kinds
// stand in for their connectors: creating a document of either tells the user
// that it is not available in this version.

#include "Documents/zkDocument.h"

// Kind registration, then the images in the order Excel, CSV, SQLite, Bitrix24, AmoCRM.
void RegisterShellDocumentKinds();
// Frees the registered kinds, dialogs and images.
void UnregisterShellDocumentKinds();

// The stand-in classes, named as their connectors' documents ("TB24Client", "TAmoCrmClient").
TDocumentClass Bitrix24ClientClass();
TDocumentClass AmoCrmClientClass();
