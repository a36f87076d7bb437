#pragma once

// The documents of a project as named tables with selectable fields, each with an
// in-memory copy of its rows, and the SQL that joins the ticked ones. The copies
// are queried through an in-memory SQLite database (TLocalSQL).

#include "Documents/zkDataSet.h"
#include "Documents/zkGridArray.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDocument;
class TSqliteConnection;

using TTableChangeEvent = std::function<void()>;

// Every blank and every "." becomes "_".
QString NormalizeTableName(const QString &AName);

// A name for statement text: a plain identifier that is no SQL keyword as it is,
// any other name quoted (SqliteQuoteIdentifier); an empty name raises.
QString TableListSqlName(const QString &AName);

class TFieldDef
{
public:
    explicit TFieldDef(const QString &AName) : FName(AName) {}

    const QString &Name() const { return FName; }
    const QString &GroupName() const { return FGroupName; }
    void SetGroupName(const QString &AValue) { FGroupName = AValue; }
    bool Check() const { return FCheck; }
    // Raises OnChange only when the value changes.
    void SetCheck(bool AValue);
    void SetOnChange(TTableChangeEvent AEvent) { FOnChange = std::move(AEvent); }

private:
    QString FName;
    QString FGroupName;
    bool FCheck = false;
    TTableChangeEvent FOnChange;
};

class TTableDef
{
public:
    // The width the copy's string fields show.
    static constexpr int DisplayWidth = 32;

    explicit TTableDef(const QString &AName);
    TTableDef(const TTableDef &) = delete;
    TTableDef &operator=(const TTableDef &) = delete;

    const QString &TableName() const { return FTableName; }
    int FieldCount() const { return int(FFields.size()); }
    TFieldDef *Field(int AIndex) const { return FFields.at(std::size_t(AIndex)).get(); }
    bool Checked() const { return FChecked; }
    // Raises OnChange only when the value changes.
    void SetChecked(bool AValue);
    // Also raised when a field's check changes.
    void SetOnChange(TTableChangeEvent AEvent) { FOnChange = std::move(AEvent); }
    // Not owned; none until FromDocument.
    TDocument *Document() const { return FDocument; }
    // The rows of the document after its header, one string field per field.
    TzkDataSet &DataSet() { return *FDataSet; }
    const TzkDataSet &DataSet() const { return *FDataSet; }

    // The fields become one per string, named as given.
    void FromStrings(const QStringList &AStrings);
    // The fields from the document's header row (normalised; an empty title gives
    // "Field" and the column number, a title taken before gets a number appended),
    // then its rows into the data set. A document without a header row gives a
    // table without fields.
    void FromDocument(TDocument *ADocument);

private:
    void CopyRows(const TGridArray &AData);

    QString FTableName;
    std::vector<std::unique_ptr<TFieldDef>> FFields;
    bool FChecked = false;
    TTableChangeEvent FOnChange;
    TDocument *FDocument = nullptr;
    std::unique_ptr<TzkDataSet> FDataSet;
};

class TTableList
{
public:
    int Count() const { return int(FItems.size()); }
    TTableDef *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    int IndexOf(const TTableDef *ATable) const;
    TTableDef *Add(std::unique_ptr<TTableDef> ATable);
    void Clear() { FItems.clear(); }

    // The first table of that document, or none.
    TTableDef *GetTableDefByDocument(const TDocument *ADocument) const;
    // Deletes the last table of that document.
    void DeleteByDocumet(const TDocument *ADocument);
    // The first table of exactly that name, or none.
    TTableDef *GetTableDef(const QString &AName) const;

    // A table for the document, named after its file name without folder and
    // extension; while the name is taken (letter case ignored, as SQL does), the
    // position of the table holding it plus one is appended. AOnChange becomes the
    // table's change event.
    TTableDef *AddDocumentTable(TDocument *ADocument, TTableChangeEvent AOnChange);

    // The largest field count of the tables, as of the last CalcMaxColumns.
    int MaxColumns() const { return FMaxColumns; }
    int CalcMaxColumns();

    // "SELECT * FROM " and the ticked tables, then " WHERE " and the conditions
    // joining each ticked field of a ticked table with the same field of the next
    // ticked table, when that one is ticked too, by " OR ". False (ASql untouched)
    // when no table is ticked.
    bool BuildSQL(QString &ASql) const;

private:
    std::vector<std::unique_ptr<TTableDef>> FItems;
    int FMaxColumns = 0;
};

// The local SQL engine over the tables' copies: one table of text columns per
// table definition that has fields, in an in-memory database of its own.
class TLocalSQL
{
public:
    TLocalSQL();
    ~TLocalSQL();
    TLocalSQL(const TLocalSQL &) = delete;
    TLocalSQL &operator=(const TLocalSQL &) = delete;

    // The database holds the tables of AList, and no others made here before; a
    // table of the same name made by a statement is replaced.
    void Register(const TTableList &AList);
    // Runs one statement; row 0 of the result holds the column names, NULL gives
    // an empty cell. SQLite's errors raise ESqliteError.
    TGridArray Open(const QString &ASql);

    TSqliteConnection &Connection() { return *FConnection; }

private:
    std::unique_ptr<TSqliteConnection> FConnection;
    QStringList FCreated;
};
