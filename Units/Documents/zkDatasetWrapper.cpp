/*
 * Presents a data set as a table whose row 0 is a header and whose rows from 1 on are its records.
 * The records stay in the data set, so cell reads and writes go straight to it, while the titles
 * live in the column parameters that the constructor fills from the field definitions. Row counts
 * here include the header, so each change of size converts between rows and records. Clearing and
 * growing both go through the one method that resizes.
 */
#include "Documents/zkDatasetWrapper.h"

namespace {

// Integer widths merge into one type and text and memo kinds into another. A pure time becomes a
// date-time, and a kind not listed gives ftUnknown.
TFieldType ColumnTypeOf(TDBFieldType AType)
{
    switch (AType) {
    case TDBFieldType::ftString:
    case TDBFieldType::ftWideString:
    case TDBFieldType::ftMemo:
    case TDBFieldType::ftWideMemo:
        return TFieldType::ftString;
    case TDBFieldType::ftSmallint:
    case TDBFieldType::ftInteger:
    case TDBFieldType::ftLargeint:
    case TDBFieldType::ftShortint:
    case TDBFieldType::ftByte:
    case TDBFieldType::ftAutoInc:
        return TFieldType::ftInteger;
    case TDBFieldType::ftFloat:
    case TDBFieldType::ftCurrency:
    case TDBFieldType::ftSingle:
    case TDBFieldType::ftExtended:
        return TFieldType::ftDouble;
    case TDBFieldType::ftBoolean:
        return TFieldType::ftBoolean;
    case TDBFieldType::ftDate:
        return TFieldType::ftDate;
    case TDBFieldType::ftTime:
    case TDBFieldType::ftDateTime:
        return TFieldType::ftDatetime;
    default:
        return TFieldType::ftUnknown;
    }
}

} // namespace

TzkDatasetWrapper::TzkDatasetWrapper(TzkDataSet *ADataSet) : FDataSet(ADataSet)
{
    const auto &fields = FDataSet->FieldDefs();
    // The columns must exist before the loop below fills their parameters and types by index.
    TZkCustomTable::SetColumnCount(int(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ColumnParams[i]->Name = fields[i].Name;
        ColumnParams[i]->Title = fields[i].Name;
        ColumnTypes.SetItem(int(i), ColumnTypeOf(fields[i].DataType));
    }
}

int TzkDatasetWrapper::GetRowCount() const
{
    return FDataSet->RowCount() + 1;
}

void TzkDatasetWrapper::SetRowCount(int ACount)
{
    // The header is not a record: 4 rows mean 3 records, while 0 and 1 both mean none, so the
    // header row remains either way.
    const int records = std::max(0, ACount - 1);
    if (records < FDataSet->RowCount()) {
        // The data set drops records only all at once: keep the first ones.
        std::vector<std::vector<QVariant>> kept(static_cast<std::size_t>(records));
        for (int r = 1; r <= records; ++r)
            for (int c = 0; c < FDataSet->ColCount(); ++c)
                kept[std::size_t(r - 1)].push_back(FDataSet->GetCell(r, c));
        // The values to keep must be copied out before this, because closing discards the records
        // they come from.
        FDataSet->Close();
        for (const auto &record : kept) {
            FDataSet->Append();
            for (int c = 0; c < int(record.size()); ++c)
                FDataSet->SetFieldValue(c, record[std::size_t(c)]);
            FDataSet->Post();
        }
    }
    // Runs only when growing; after a cut the count already matches.
    while (FDataSet->RowCount() < records) {
        FDataSet->Append();
        FDataSet->Post();
    }
    // Every call, even one that changes nothing, leaves the data set on its first record.
    FDataSet->First();
}

QString TzkDatasetWrapper::GetCells(int ARow, int AColumn) const
{
    if (AColumn < 0 || AColumn >= GetColumnCount() || ARow < 0 || ARow >= GetRowCount())
        return {};
    if (ARow == 0)
        return ColumnParams[std::size_t(AColumn)]->Title;
    // Record numbers start at 1, so the table row serves as the record number without a shift.
    return FDataSet->GetCell(ARow, AColumn).toString();
}

int TzkDatasetWrapper::GetColumnCount() const
{
    return FDataSet->ColCount();
}

void TzkDatasetWrapper::SetCells(int ARow, int AColumn, const QString &AValue)
{
    if (AColumn < 0 || AColumn >= GetColumnCount() || ARow < 0 || ARow >= GetRowCount())
        throw ERangeError(QStringLiteral("TzkDatasetWrapper: cell (%1, %2) outside the table of %3 rows and %4 columns")
                              .arg(ARow)
                              .arg(AColumn)
                              .arg(GetRowCount())
                              .arg(GetColumnCount()));
    if (ARow == 0) {
        // Only the title changes; Name keeps the field's name.
        ColumnParams[std::size_t(AColumn)]->Title = AValue;
        return;
    }
    // The value goes into the current record, so the data set has to move first, and it stays on
    // that record afterwards.
    FDataSet->SetRecNo(ARow);
    FDataSet->SetFieldValue(AColumn, AValue);
}

void TzkDatasetWrapper::SetColumnCount(int ACount)
{
    if (ACount != FDataSet->ColCount())
        throw EzkDataSet(QStringLiteral("TzkDatasetWrapper: the data set has %1 fields, not %2")
                             .arg(FDataSet->ColCount())
                             .arg(ACount));
    TZkCustomTable::SetColumnCount(ACount);
}

void TzkDatasetWrapper::Clear()
{
    SetRowCount(0);
}

bool TzkDatasetWrapper::ColumnIndexByName(const QString &AColumnName, int &AIdx) const
{
    return TZkCustomTable::ColumnIndexByName(AColumnName, AIdx);
}

bool TzkDatasetWrapper::ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const
{
    // The comparison is exact, case included, and AIdx is left untouched when no title matches.
    for (int i = 0; i < GetColumnCount(); ++i)
        if (ColumnParams[std::size_t(i)]->Title == AColumnTitle) {
            AIdx = i;
            return true;
        }
    return false;
}

QString TzkDatasetWrapper::ColumnNameOrTitleByIdx(int AIdx) const
{
    if (AIdx < 0 || AIdx >= GetColumnCount())
        return {};
    const TUserFieldColumn &column = *ColumnParams[std::size_t(AIdx)];
    return column.Name.isEmpty() ? column.Title : column.Name;
}

void TzkDatasetWrapper::GrowRows(int ALastRow)
{
    // ALastRow is an index, so a last row of 5 needs 6 rows, which is 5 records. A table already
    // long enough is never cut.
    if (ALastRow + 1 > GetRowCount())
        SetRowCount(ALastRow + 1);
}
