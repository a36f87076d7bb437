/*
 * Turns documents into named tables, works out the SQL that joins the ticked ones and runs SQL
 * over copies of their rows. AddDocumentTable picks a free name and has FromDocument read row 0 as
 * field names and the later rows into the table's data set. The ticks on tables and fields decide
 * what BuildSQL writes. Register loads the data sets into SQLite and Open queries them, so a
 * changed document shows in results only after FromDocument and then Register have run again.
 * BuildSQL and Register both write names through TableListSqlName, which keeps the statement and
 * the created tables in agreement.
 */
#include "Documents/zkTableList.h"

#include "Documents/zkDocument.h"
#include "Platform/Sqlite/zkSqlite.h"

#include <QFileInfo>
#include <QSet>

namespace {

bool IsPlainIdentifier(const QString &AName)
{
    // Only ASCII letters, digits and "_" pass, and no digit in first place: "a1" is plain, "1a"
    // and "é" are not.
    if (AName.isEmpty())
        return false;
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const char16_t u = AName[i].unicode();
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
        const bool digit = u >= '0' && u <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    // Nothing is lost in Latin-1, as only ASCII characters get this far. A keyword such as "order"
    // has the right characters but would be read as syntax, so it counts as not plain.
    const QByteArray latin = AName.toLatin1();
    return !sqlite3_keyword_check(latin.constData(), int(latin.size()));
}

// ABase, and while a name of ATaken is the same (case ignored), that name's
// position plus one appended.
QString UniqueName(QString ABase, const QStringList &ATaken)
{
    // The search restarts after each suffix, because the longer name may be taken too. With "a"
    // and "A1" taken, "a" matches position 0 and becomes "a1", which matches position 1 and
    // becomes "a12". The name grows on every pass, so the loop ends.
    for (;;) {
        qsizetype at = 0;
        while (at < ATaken.size() && ATaken[at].compare(ABase, Qt::CaseInsensitive) != 0)
            ++at;
        if (at == ATaken.size())
            return ABase;
        ABase += QString::number(at + 1);
    }
}

} // namespace

QString NormalizeTableName(const QString &AName)
{
    // Different names can become equal here ("a b" and "a.b" both give "a_b"), so callers that
    // need distinct names apply UniqueName afterwards.
    QString name = AName;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

QString TableListSqlName(const QString &AName)
{
    return IsPlainIdentifier(AName) ? AName : SqliteQuoteIdentifier(AName);
}

// ---- TFieldDef ----------------------------------------------------------------------

void TFieldDef::SetCheck(bool AValue)
{
    if (FCheck == AValue)
        return;
    FCheck = AValue;
    if (FOnChange)
        FOnChange();
}

// ---- TTableDef ----------------------------------------------------------------------

TTableDef::TTableDef(const QString &AName)
    : FTableName(NormalizeTableName(AName)), FDataSet(std::make_unique<TzkDataSet>())
{}

void TTableDef::SetChecked(bool AValue)
{
    if (FChecked == AValue)
        return;
    FChecked = AValue;
    if (FOnChange)
        FOnChange();
}

void TTableDef::FromStrings(const QStringList &AStrings)
{
    // Destroys the old fields, so pointers obtained from Field() dangle and their ticks are lost;
    // the new fields start unticked.
    FFields.clear();
    for (const QString &name : AStrings) {
        auto field = std::make_unique<TFieldDef>(name);
        // The handler looks up FOnChange when it runs, so the table's event may be set or replaced
        // after the fields exist. It holds this, which stays valid because a table can't be copied
        // or moved.
        field->SetOnChange([this] {
            if (FOnChange)
                FOnChange();
        });
        FFields.push_back(std::move(field));
    }
}

void TTableDef::FromDocument(TDocument *ADocument)
{
    // Kept also without a header row, so the table is found as the document's.
    FDocument = ADocument;
    const TGridArray &data = ADocument->GetData();
    if (data.isEmpty()) {
        FromStrings({});
        FDataSet->Close();
        FDataSet->CreateColumns(QStringList(), DisplayWidth);
        return;
    }
    // The copy's fields need names of their own: SQL and the data set tell no two
    // apart that differ in letter case only.
    QStringList names;
    const TGridRowView header = data.first();
    // Every column yields a field, so field index and column index stay equal. Titles "Price",
    // "price" and "" become "Price", "price1" and "Field3".
    for (qsizetype c = 0; c < header.size(); ++c) {
        QString name = NormalizeTableName(header[c]);
        if (name.isEmpty())
            name = QStringLiteral("Field%1").arg(c + 1);
        names << UniqueName(name, names);
    }
    FromStrings(names);
    CopyRows(data);
}

void TTableDef::CopyRows(const TGridArray &AData)
{
    FDataSet->Close();
    QStringList names;
    for (const auto &field : FFields)
        names << field->Name();
    FDataSet->CreateColumns(names, DisplayWidth);
    if (names.isEmpty())
        return;
    // The header decides the width: cells of a longer row beyond it are not copied.
    const int width = int(names.size());
    // The row count leaves out the header, which the loop skips by starting at 1.
    FDataSet->BeginBatch(int(AData.size()) - 1);
    for (qsizetype r = 1; r < AData.size(); ++r) {
        FDataSet->Append();
        // Values are kept whole: the size is the width shown, not a limit.
        for (int c = 0; c < width; ++c)
            FDataSet->SetFieldValue(c, AData.Cell(r, c));
        FDataSet->Post();
    }
    FDataSet->EndBatch();
    FDataSet->First();
}

// ---- TTableList ---------------------------------------------------------------------

int TTableList::IndexOf(const TTableDef *ATable) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == ATable)
            return int(i);
    return -1;
}

TTableDef *TTableList::Add(std::unique_ptr<TTableDef> ATable)
{
    // The list owns the table. The returned pointer survives later additions, since the vector
    // moves only the owning pointers.
    FItems.push_back(std::move(ATable));
    return FItems.back().get();
}

TTableDef *TTableList::GetTableDefByDocument(const TDocument *ADocument) const
{
    // A null ADocument matches the first table that was never filled from a document.
    for (const auto &table : FItems)
        if (table->Document() == ADocument)
            return table.get();
    return nullptr;
}

void TTableList::DeleteByDocumet(const TDocument *ADocument)
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->Document() == ADocument) {
            // erase needs a forward iterator, and a reverse iterator's base() lies one element
            // further on, hence the step by next. The search must stop here, as erasing
            // invalidates the iterators.
            FItems.erase(std::next(it).base());
            return;
        }
}

TTableDef *TTableList::GetTableDef(const QString &AName) const
{
    // Letter case counts here, unlike in the check for taken names.
    for (const auto &table : FItems)
        if (table->TableName() == AName)
            return table.get();
    return nullptr;
}

TTableDef *TTableList::AddDocumentTable(TDocument *ADocument, TTableChangeEvent AOnChange)
{
    // Only the last extension goes: "sales.2020.csv" gives "sales_2020".
    QString name = NormalizeTableName(QFileInfo(ADocument->GetName()).completeBaseName());
    if (name.isEmpty())
        name = QStringLiteral("Table");
    QStringList taken;
    for (const auto &table : FItems)
        taken << table->TableName();
    auto table = std::make_unique<TTableDef>(UniqueName(name, taken));
    table->SetOnChange(std::move(AOnChange));
    table->FromDocument(ADocument);
    return Add(std::move(table));
}

int TTableList::CalcMaxColumns()
{
    // Starts from zero so that the maximum can also shrink after tables are removed.
    FMaxColumns = 0;
    for (const auto &table : FItems)
        FMaxColumns = std::max(FMaxColumns, table->FieldCount());
    return FMaxColumns;
}

bool TTableList::BuildSQL(QString &ASql) const
{
    QStringList tables;
    QStringList conditions;
    // Table and field are quoted separately, which keeps the dot between them a separator.
    const auto qualified = [](const TTableDef &ATable, int AField) {
        return TableListSqlName(ATable.TableName()) + QLatin1Char('.') + TableListSqlName(ATable.Field(AField)->Name());
    };
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TTableDef &table = *FItems[i];
        if (!table.Checked())
            continue;
        tables << TableListSqlName(table.TableName());
        // The next table the statement names: an unticked one is not in it.
        const TTableDef *next = nullptr;
        for (std::size_t k = i + 1; k < FItems.size() && !next; ++k)
            if (FItems[k]->Checked())
                next = FItems[k].get();
        // The last ticked table has no successor to join with. Ticked tables are linked in a
        // chain: of A, B and C, A pairs with B and B with C, but A not with C.
        if (!next)
            continue;
        // Fields pair by position, not by name, up to the shorter table's count. With the first
        // field ticked in both A(id) and B(code), the condition is "A.id = B.code".
        for (int j = 0; j < table.FieldCount() && j < next->FieldCount(); ++j)
            if (table.Field(j)->Check() && next->Field(j)->Check())
                conditions << qualified(table, j) + QStringLiteral(" = ") + qualified(*next, j);
    }
    if (tables.isEmpty())
        return false;
    // Without a condition the statement gives every combination of rows: tables of 3 and 4 rows
    // yield 12.
    ASql = QStringLiteral("SELECT * FROM ") + tables.join(QStringLiteral(", "));
    if (!conditions.isEmpty())
        ASql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" OR "));
    return true;
}

// ---- TLocalSQL ----------------------------------------------------------------------

TLocalSQL::TLocalSQL() : FConnection(std::make_unique<TSqliteConnection>(QStringLiteral(":memory:")))
{}

// Defined here because the header only declares TSqliteConnection, and deleting it needs the
// complete type.
TLocalSQL::~TLocalSQL() = default;

void TLocalSQL::Register(const TTableList &AList)
{
    // One transaction spans all drops, creates and inserts, which spares SQLite a commit for each
    // row.
    TSqliteTransaction transaction(*FConnection);
    // FCreated holds the unquoted names of the last call. IF EXISTS covers a table that a
    // statement run through Open has dropped since.
    for (const QString &name : std::as_const(FCreated))
        FConnection->Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(TableListSqlName(name)));
    FCreated.clear();
    for (int t = 0; t < AList.Count(); ++t) {
        TTableDef &table = *AList.Items(t);
        // SQLite has no table without columns.
        if (table.FieldCount() == 0)
            continue;
        QStringList columns;
        QStringList marks;
        for (int f = 0; f < table.FieldCount(); ++f) {
            // TEXT keeps every value as written ("1.50" stays "1.50").
            columns << TableListSqlName(table.Field(f)->Name()) + QStringLiteral(" TEXT");
            marks << QStringLiteral("?");
        }
        const QString name = TableListSqlName(table.TableName());
        // A table the user's own SQL made under that name gives way to the copy.
        FConnection->Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(name));
        FConnection->Exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(name, columns.join(QStringLiteral(", "))));
        FCreated << table.TableName();
        // Prepared once per table and run for each row; two fields give "VALUES (?,?)".
        TSqliteStatement insert(*FConnection,
                                QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, marks.join(QLatin1Char(','))));
        TzkDataSet &data = table.DataSet();
        const int width = std::min(data.ColCount(), table.FieldCount());
        // Data set rows and SQLite parameters count from 1, columns of the data set from 0.
        // Parameters beyond width are never bound, and SQLite stores those as NULL.
        for (int r = 1; r <= data.RowCount(); ++r) {
            for (int c = 0; c < width; ++c)
                insert.BindText(c + 1, data.GetCell(r, c).toString());
            insert.Execute();
        }
    }
    transaction.Commit();
}

TGridArray TLocalSQL::Open(const QString &ASql)
{
    TSqliteStatement query(*FConnection, ASql);
    TGridArray result;
    // A statement that returns no columns, such as an INSERT, gives an empty header row, yet the
    // loop below still steps it so that it takes effect.
    const int columns = query.ColumnCount();
    TGridRow header;
    for (int c = 0; c < columns; ++c)
        header << query.ColumnName(c);
    result.append(header);
    // The strings own the text that the views in cells point to, so they must outlive the
    // AppendRow call. Both vectors are reused for each row, and a view is set again after its
    // string has changed.
    std::vector<QString> row(static_cast<std::size_t>(columns));
    std::vector<QStringView> cells(static_cast<std::size_t>(columns));
    while (query.Step()) {
        for (int c = 0; c < columns; ++c) {
            row[std::size_t(c)] = query.IsNull(c) ? QString() : query.ColumnText(c);
            cells[std::size_t(c)] = row[std::size_t(c)];
        }
        result.AppendRow(cells.data(), columns);
    }
    return result;
}
