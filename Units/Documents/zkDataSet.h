#pragma once

#include "Platform/DBFieldType.h"
#include "Platform/Exception.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// A malformed column definition or a record position outside the table.
ZK_DECLARE_EXCEPTION(EzkDataSet, Exception)

// A callable taking (record number, field index, value); record numbers start at 1.
using TForEachProc = std::function<void(int ARow, int ACol, const QVariant &AValue)>;

// The in-memory table that serves as the alternative loading buffer of a document.
// Records are numbered from 1, as the loader that reads them expects.
class TzkDataSet
{
public:
    struct TFieldDef
    {
        QString Name;
        TDBFieldType DataType = TDBFieldType::ftString;
        int Size = 0;
        bool Required = false;
    };

    // Col0, Col1, ... of one type and size.
    void CreateColumns(int ACount, TDBFieldType AFieldType, int ASize);
    // One string field per name; names must be distinct and not empty.
    void CreateColumns(const QStringList &AColumNames, int ASize);

    int RowCount() const { return int(FRecords.size()); }
    int ColCount() const { return int(FFields.size()); }
    const std::vector<TFieldDef> &FieldDefs() const { return FFields; }
    int FieldIndex(const QString &AName) const; // -1 when absent, case ignored

    // Record navigation; RecNo is 0 on an empty table.
    void First();
    void Next();
    bool Eof() const;
    int RecNo() const { return FRecNo; }
    void SetRecNo(int ARecNo);

    // Appends an empty record and makes it current; Post keeps it.
    void Append();
    void SetFieldValue(int ACol, const QVariant &AValue);
    void Post();
    void Cancel();
    // Grouping of many appends; the table is consistent at any time, so these only reserve.
    void BeginBatch(int AExpectedRows = 0);
    void EndBatch();

    void ForEach(const TForEachProc &AProc);
    QVariant GetCell(int ARow, int ACol);

    void Close();

private:
    void CheckCol(int ACol) const;

    std::vector<TFieldDef> FFields;
    std::vector<std::vector<QVariant>> FRecords;
    int FRecNo = 0;
    bool FAppending = false;
};
