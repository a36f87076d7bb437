#pragma once

// SQL functions of the local store that report queries call.

#include "Platform/Sqlite/zkSqlite.h"

class TCalculateWorkTime;

// Registers, in this order, "StripTags" (1 argument), "DurationWorkTime" (2) and
// "Translate" (1) with the function registry:
//   StripTags(text)        the text without markup; empty text for NULL
//   DurationWorkTime(a, b) working seconds from a to b (a NULL end is now)
//   Translate(text)        the text translated in section "SQL"; NULL for NULL
void RegisterFunctions();

// The body of "JsonValue" (2 arguments), which the CRM document base registers
// beside the others: the text at a path of a JSON text, "not found" when either
// argument is NULL, the first is no JSON or the path leads to no text.
TSqliteValue JsonValueFunction(const TSqliteArguments &AArgs);

// The calculator of "DurationWorkTime": set up from the settings' working day,
// days off and holidays on the first call and kept; null before.
TCalculateWorkTime *WorkTimeCalculator();
// Frees it: the next call sets a new one up from the settings.
void FreeWorkTimeCalculator();
