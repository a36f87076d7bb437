/*
 * Turns a row id into its raw value and that value into its label, with the labels filled from
 * JSON pairs.
 */
#include "Foundation/Vocabulary/ColumnsDictionary.h"

QString TUserFieldColumn::Path() const
{
    return Table.isEmpty() ? Name : Table + u':' + Name;
}

QString TUserFieldColumn::GetDisplayValue(qint64 ARowId) const
{
    const auto it = constFind(ARowId);
    if (it == constEnd())
        return {};
    // An empty raw value bypasses the labels and is returned as it is.
    if (!it->isEmpty() && !DisplayValues.isEmpty())
        return DisplayValues.value(*it);
    return *it;
}

void TUserFieldColumn::JsonToDisplayValues(const TJsonValue *ADisplayValues)
{
    if (const TJsonObject *object = ADisplayValues ? ADisplayValues->As<TJsonObject>() : nullptr)
        WriteDictionary(DisplayValues, *object);
}

void TUserFieldColumn::WriteDictionary(TDisplayValues &ADictionary, const TJsonObject &APairs)
{
    for (const TJsonPair &pair : APairs) {
        // Pairs added before the duplicate stay in ADictionary when the exception leaves.
        if (ADictionary.contains(pair.Name))
            throw EDuplicateKey(QStringLiteral("Duplicates not allowed: %1").arg(pair.Name));
        ADictionary.insert(pair.Name, pair.Value->ValueText());
    }
}
