/*
 * Turns a row's stored value into its display text, going through a name-to-text dictionary once
 * JsonToDisplayValues has filled one.
 */
#include "ColumnsDictionary.h"

QString TUserFieldColumn::Path() const
{
    return Table.isEmpty() ? Name : Table + u':' + Name;
}

QString TUserFieldColumn::GetDisplayValue(qint64 ARowId) const
{
    const auto it = constFind(ARowId);
    if (it == constEnd())
        return {};
    // With a dictionary loaded, a value it lacks yields an empty result, not the raw value.
    if (!it->isEmpty() && !DisplayValues.isEmpty())
        return DisplayValues.value(*it);
    return *it;
}

void TUserFieldColumn::JsonToDisplayValues(const TJsonTextPairs &ADisplayValues)
{
    WriteDictionary(DisplayValues, ADisplayValues);
}

void TUserFieldColumn::WriteDictionary(TDisplayValues &ADictionary, const TJsonTextPairs &APairs)
{
    for (const auto &[name, value] : APairs) {
        // Entries from earlier calls count too, since nothing clears the dictionary; pairs
        // inserted before the throw stay.
        if (ADictionary.contains(name))
            throw EDuplicateKey(QStringLiteral("Duplicates not allowed: %1").arg(name));
        ADictionary.insert(name, value);
    }
}
