#pragma once

class QListWidget;

// Rebuilds the list from the settings' recent documents, in their order: the
// display name with the folder below it, the full name as tag string, and the
// image of the kind whose mask matches the name (17 when none does). With
// AWithHint the item's hint is the folder and the display name.
void FillRecentDocsList(QListWidget *AList, bool AWithHint);
