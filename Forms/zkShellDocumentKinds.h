#pragma once

// The document kinds the application offers, registered once at start-up in
// their fixed order: CSV, Excel, SQLite, Bitrix24, AmoCRM, with the two CRM login
// dialogs.

#include "Documents/zkDocument.h"

// Kind registration, then the images in the order Excel, CSV, SQLite, Bitrix24, AmoCRM.
void RegisterShellDocumentKinds();
// Frees the registered kinds, dialogs and images.
void UnregisterShellDocumentKinds();

// The document classes of the two CRM kinds ("TB24Client", "TAmoCrmClient").
TDocumentClass Bitrix24ClientClass();
TDocumentClass AmoCrmClientClass();
