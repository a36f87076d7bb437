/*
 * Holds a table of variants in memory with a cursor for the current record. The columns are
 * created first, since each appended record takes its width from them; values are then written
 * straight into the current record. The cursor is 0 on an empty table and may stand one past the
 * last record, and both positions count as the end. An appended record is in the table at once,
 * and a flag remembers that Cancel may still remove it.
 */
#include "Documents/zkDataSet.h"

#include <QSet>

// Removes the records but keeps the column definitions.
void TzkDataSet::Close()
{
    Cancel();
    FRecords.clear();
    FRecNo = 0;
}

void TzkDataSet::CreateColumns(int ACount, TDBFieldType AFieldType, int ASize)
{
    // Checked before Close, so a refused definition leaves the old columns and records in place;
    // the overload taking names does the same.
    if (ACount < 0)
        throw EzkDataSet(QStringLiteral("TzkDataSet.CreateColumns: negative column count %1").arg(ACount));
    Close();
    FFields.clear();
    FFields.reserve(std::size_t(ACount));
    for (int i = 0; i < ACount; ++i)
        FFields.push_back({QStringLiteral("Col%1").arg(i), AFieldType, ASize, false});
}

void TzkDataSet::CreateColumns(const QStringList &AColumNames, int ASize)
{
    QSet<QString> seen;
    for (const QString &name : AColumNames) {
        if (name.isEmpty())
            throw EzkDataSet(QStringLiteral("TzkDataSet: a field name is empty"));
        if (seen.contains(name.toUpper()))
            throw EzkDataSet(QStringLiteral("TzkDataSet: duplicate field name %1").arg(name));
        seen.insert(name.toUpper());
    }
    Close();
    FFields.clear();
    FFields.reserve(std::size_t(AColumNames.size()));
    for (const QString &name : AColumNames)
        FFields.push_back({name, TDBFieldType::ftString, ASize, false});
}

int TzkDataSet::FieldIndex(const QString &AName) const
{
    for (std::size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(AName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TzkDataSet::First()
{
    FRecNo = FRecords.empty() ? 0 : 1;
}

void TzkDataSet::Next()
{
    // Stops one past the end: with 2 records the cursor goes 1, 2, 3 and then stays at 3.
    if (FRecNo <= RowCount())
        ++FRecNo;
}

bool TzkDataSet::Eof() const
{
    return FRecNo < 1 || FRecNo > RowCount();
}

void TzkDataSet::SetRecNo(int ARecNo)
{
    if (ARecNo < 1 || ARecNo > RowCount())
        throw EzkDataSet(QStringLiteral("TzkDataSet: record %1 out of range 1..%2").arg(ARecNo).arg(RowCount()));
    FRecNo = ARecNo;
}

void TzkDataSet::Append()
{
    // Accepts a record still pending, so the flag refers only to the last record, the one Cancel
    // removes.
    Post();
    FRecords.emplace_back(FFields.size());
    FRecNo = RowCount();
    FAppending = true;
}

void TzkDataSet::CheckCol(int ACol) const
{
    if (ACol < 0 || ACol >= ColCount())
        throw EzkDataSet(QStringLiteral("TzkDataSet: field %1 out of range 0..%2").arg(ACol).arg(ColCount() - 1));
}

void TzkDataSet::SetFieldValue(int ACol, const QVariant &AValue)
{
    CheckCol(ACol);
    if (Eof())
        throw EzkDataSet(QStringLiteral("TzkDataSet: no current record"));
    FRecords[std::size_t(FRecNo - 1)][std::size_t(ACol)] = AValue;
}

void TzkDataSet::Post()
{
    FAppending = false;
}

void TzkDataSet::Cancel()
{
    // Affects only an appended record; values overwritten in an older one are not brought back.
    // The cursor goes to the last remaining record, not to where it stood before Append.
    if (FAppending) {
        FRecords.pop_back();
        FRecNo = RowCount();
        FAppending = false;
    }
}

void TzkDataSet::BeginBatch(int AExpectedRows)
{
    if (AExpectedRows > 0)
        FRecords.reserve(std::size_t(AExpectedRows));
}

void TzkDataSet::EndBatch()
{
    Post();
}

// Moves the cursor and leaves it past the end. The callback must not move it or add records,
// because the loop runs on the same cursor and passes references into the table.
void TzkDataSet::ForEach(const TForEachProc &AProc)
{
    for (First(); !Eof(); Next())
        for (int col = 0; col < ColCount(); ++col)
            AProc(FRecNo, col, FRecords[std::size_t(FRecNo - 1)][std::size_t(col)]);
}

// Also makes ARow the current record.
QVariant TzkDataSet::GetCell(int ARow, int ACol)
{
    SetRecNo(ARow);
    CheckCol(ACol);
    return FRecords[std::size_t(ARow - 1)][std::size_t(ACol)];
}
