#pragma once

// Field paths ("Deals:Amount#ftMoney": table, field and the column's type name) and
// the titles shown for field names.

#include "Foundation/Vocabulary/zkTypes.h"

#include <QString>

// The path split into table, field and type; a missing part comes out empty or ftUnknown.
void ParseFieldPath(const QString &APath, QString &ATable, QString &AField, TFieldType &AType);
// A path without type: the table before the first ":", the field after it; a field
// that comes out empty becomes the whole path.
void SplitFieldPath(const QString &APath, QString &AField, QString &ATable);
// The path before the first "#" (trimmed) and the type named after it (case
// ignored, not trimmed; ftUnknown when it names no type).
void SplitFieldType(const QString &APath, QString &APathWithoutType, TFieldType &AType);

// The translated title of a field name; an untranslated name is split into words
// first when asked.
QString LocalizedFieldTitle(const QString &AFieldName, bool ASplitWords);
// A blank before each capital whose predecessor is not a capital: "DealStageName"
// -> "Deal Stage Name", "CRMDeal" stays.
QString SplitCamelCase(const QString &AText);
