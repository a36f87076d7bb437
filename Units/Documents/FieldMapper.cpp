/*
 * Maps JSON records to grid rows through an ordered list of paths, where a field's position is its
 * column. InitGridArray writes the paths as row 0; for each record the values are then read into
 * the fields and copied from there into a row. The fields hold one record at a time, so each row
 * must be written before the next record is read.
 */
#include "Documents/FieldMapper.h"

#include "Foundation/Runtime/zkErrors.h"
#include "Foundation/Text/zkJsonHelpers.h"

TFieldMapper::TFieldMapper(const QString &AHeader)
{
    InitFromHeaderString(AHeader);
}

void TFieldMapper::InitFromHeaderString(const QString &AHeader)
{
    FItems.clear();
    if (AHeader.isEmpty())
        return;
    // Parts are neither trimmed nor skipped when empty: "a,,b" gives three fields, and "a, b"
    // gives the second path a leading blank.
    for (const QString &path : AHeader.split(QLatin1Char(',')))
        Add(path);
}

// The pointer stays valid while further fields are added, but not after InitFromHeaderString,
// which frees them.
TFieldMapperField *TFieldMapper::Add(const QString &APath)
{
    auto field = std::make_unique<TFieldMapperField>();
    field->Path = APath;
    FItems.push_back(std::move(field));
    return FItems.back().get();
}

// On False, AField is left unchanged.
bool TFieldMapper::FieldByPath(const QString &APath, TFieldMapperField *&AField) const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->Path == APath) {
            AField = it->get();
            return true;
        }
    return false;
}

// A field that has not been given a value yet also yields an invalid QVariant.
QVariant TFieldMapper::GetCurrentValues(const QString &APath) const
{
    TFieldMapperField *field = nullptr;
    return FieldByPath(APath, field) ? field->Value : QVariant();
}

// Must be called again after adding a field, or the width check in SerializeRowValues fails.
void TFieldMapper::InitGridArray(TGridArray &AGridArray) const
{
    TGridRow header;
    for (const auto &field : FItems)
        header << field->Path;
    AGridArray.clear();
    AGridArray.append(header);
}

void TFieldMapper::SerializeRowValues(const TJsonValue *AValue)
{
    for (const auto &field : FItems)
        field->Value = TJSONValueHelper::GetS(AValue, field->Path);
}

// Row 0 holds the paths, so records belong in rows from 1 on. Both checks come before the array is
// changed.
void TFieldMapper::SerializeRowValues(TGridArray &AGridArray, int ARowIndex) const
{
    if (AGridArray.isEmpty() || AGridArray.RowWidth(0) != Count())
        throw EAssertionFailed(QStringLiteral("TFieldMapper.SerializeRowValues: Count=Length(AGridArray[0]"));
    if (ARowIndex < 0)
        throw ERangeError(QStringLiteral("TFieldMapper.SerializeRowValues: row %1 is no row").arg(ARowIndex));
    AGridArray.GrowRows(ARowIndex + 1, Count());
    for (int c = 0; c < Count(); ++c)
        AGridArray.SetCell(ARowIndex, c, FItems[std::size_t(c)]->Value.toString());
}

void TFieldMapper::SerializeRowValues(TGridArray &AGridArray, const TJsonValue *AValue, int ARowIndex)
{
    // Reading comes first, so a missing path raises its error before the grid is touched.
    SerializeRowValues(AValue);
    SerializeRowValues(AGridArray, ARowIndex);
}
