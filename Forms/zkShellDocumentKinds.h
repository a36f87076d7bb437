#pragma once

// The document kinds the application offers, registered once at start-up in
// their fixed order: CSV, Excel, SQLite, Bitrix24, AmoCRM. The amoCRM kind stands
// in for its connector, and the Bitrix24 kind's dialog for the sign-in dialog:
// either tells the user that it is not available in this version.

#include "Documents/zkDocument.h"

// Kind registration, then the images in the order Excel, CSV, SQLite, Bitrix24, AmoCRM.
void RegisterShellDocumentKinds();
// Frees the registered kinds, dialogs and images.
void UnregisterShellDocumentKinds();

// The document classes of the two CRM kinds ("TB24Client"; the stand-in "TAmoCrmClient").
TDocumentClass Bitrix24ClientClass();
TDocumentClass AmoCrmClientClass();
