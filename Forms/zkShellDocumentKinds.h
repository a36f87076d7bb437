#pragma once

// The document kinds the application offers, registered once at start-up in
// their fixed order: CSV, Excel, SQLite, Bitrix24, AmoCRM, with the amoCRM login
// dialog. The Bitrix24 kind's dialog stands in for its sign-in dialog: it tells the
// user that it is not available in this version.

#include "Documents/zkDocument.h"

// Kind registration, then the images in the order Excel, CSV, SQLite, Bitrix24, AmoCRM.
void RegisterShellDocumentKinds();
// Frees the registered kinds, dialogs and images.
void UnregisterShellDocumentKinds();

// The document classes of the two CRM kinds ("TB24Client", "TAmoCrmClient").
TDocumentClass Bitrix24ClientClass();
TDocumentClass AmoCrmClientClass();
