#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The table every source produces: rows of strings, row 0 the column titles.
// Later rows may be longer than row 0; readers use only as many cells as row 0 has.
using TGridRow = QStringList;
using TGridArray = QList<TGridRow>;
using TGridArrayPtr = TGridArray *;

// Named-column access to a grid array that it does not copy.
class TGridArrayWrapper
{
public:
    explicit TGridArrayWrapper(TGridArrayPtr AData = nullptr);
    virtual ~TGridArrayWrapper() = default;

    int GetRowCount() const;
    int GetColumnCount() const;
    int RowCount() const { return GetRowCount(); }
    int ColumnCount() const { return GetColumnCount(); }
    QString GetCells(int ARow, int AColumn) const;
    void SetCells(int ARow, int AColumn, const QString &AValue);
    void Clear();

    TGridArray &Data() { return *FData; }

private:
    TGridArray FOwnedData;
    TGridArrayPtr FData;
};
