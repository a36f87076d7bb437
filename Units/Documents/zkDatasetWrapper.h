#pragma once

// A data set seen as a two-dimensional table: row 0 holds the column titles
// (first the field names), row r the data set's record r.

#include "Documents/zkDataSet.h"
#include "Foundation/Runtime/zkCustomTable.h"

class TzkDatasetWrapper : public TZkCustomTable
{
public:
    // Works on the data set, which it never frees; its fields become the columns.
    explicit TzkDatasetWrapper(TzkDataSet *ADataSet);

    QString ClassName() const override { return QStringLiteral("TzkDatasetWrapper"); }

    // The records and the header row.
    int GetRowCount() const override;
    // Appends empty records, or drops the last ones.
    void SetRowCount(int ACount) override;
    // Empty outside the table.
    QString GetCells(int ARow, int AColumn) const override;
    int GetColumnCount() const override;
    // Row 0 sets the column's title; ERangeError outside the table.
    void SetCells(int ARow, int AColumn, const QString &AValue) override;
    // The fields of a data set stay as made: another count raises EzkDataSet.
    void SetColumnCount(int ACount) override;
    // Drops the records; the fields stay.
    void Clear() override;
    bool ColumnIndexByName(const QString &AColumnName, int &AIdx) const override;
    using TZkCustomTable::ColumnIndexByName;
    // The first column whose title equals AColumnTitle.
    bool ColumnIndexByTitle(const QString &AColumnTitle, int &AIdx) const override;
    QString ColumnNameOrTitleByIdx(int AIdx) const override;
    // At least ALastRow records.
    void GrowRows(int ALastRow) override;

    TzkDataSet &DataSet() const { return *FDataSet; }

private:
    TzkDataSet *FDataSet;
};
