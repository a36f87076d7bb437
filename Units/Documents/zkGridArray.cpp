#include "zkGridArray.h"

TGridArrayWrapper::TGridArrayWrapper(TGridArrayPtr AData)
    : FData(AData ? AData : &FOwnedData)
{
}

int TGridArrayWrapper::GetRowCount() const
{
    return int(FData->size());
}

int TGridArrayWrapper::GetColumnCount() const
{
    return FData->isEmpty() ? 0 : int(FData->first().size());
}

QString TGridArrayWrapper::GetCells(int ARow, int AColumn) const
{
    if (AColumn == -1)
        return {};
    return (*FData)[ARow][AColumn];
}

void TGridArrayWrapper::SetCells(int ARow, int AColumn, const QString &AValue)
{
    if (AColumn == -1)
        return;
    (*FData)[ARow][AColumn] = AValue;
}

void TGridArrayWrapper::Clear()
{
    FData->clear();
}
