// The documents of a project as tables: their names, fields and row copies, the
// SELECT over the ticked ones and the in-memory database that runs it.

#include "Documents/zkDocument.h"
#include "Documents/zkTableList.h"
#include "Platform/Sqlite/zkSqlite.h"

#include <gtest/gtest.h>

namespace {

// A file document whose table the test gives.
class TNamedDocument final : public TDocument
{
public:
    TNamedDocument(const QString &APath, const TGridArray &AData)
    {
        SetFullPath(APath);
        SetData(AData);
    }
    QString GetFileTypes() const override { return {}; }
    QString GetFilterString() const override { return {}; }
    bool Reload() override { return true; }
};

std::shared_ptr<TNamedDocument> Doc(const QString &APath, const TGridArray &AData = {})
{
    return std::make_shared<TNamedDocument>(APath, AData);
}

// Ticks the tables and their first fields.
void TickFirstFields(TTableList &AList)
{
    for (int i = 0; i < AList.Count(); ++i) {
        AList.Items(i)->SetChecked(true);
        AList.Items(i)->Field(0)->SetCheck(true);
    }
}

TEST(TableList, TablesAreNamedAfterTheDocumentsFileName)
{
    const struct
    {
        const char *path;
        const char *expected;
    } cases[] = {
        {"/data/Sales.csv", "Sales"},
        {"/data/my sales.v2.csv", "my_sales_v2"},
        {"/data/Q 1.report.xlsx", "Q_1_report"},
        {"/data/plain", "plain"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        TTableList list;
        const auto doc = Doc(QString::fromUtf8(c.path), {{"A"}});
        EXPECT_EQ(list.AddDocumentTable(doc.get(), {})->TableName(), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(NormalizeTableName(QStringLiteral("a b.c d")), QStringLiteral("a_b_c_d"));
    EXPECT_EQ(TTableDef(QStringLiteral("x.y z")).TableName(), QStringLiteral("x_y_z"));
}

TEST(TableList, ATakenNameGetsThePositionOfItsHolderPlusOne)
{
    TTableList list;
    const auto first = Doc("/a/Name.csv", {{"A"}});
    const auto second = Doc("/b/Name.csv", {{"A"}});
    const auto third = Doc("/c/Name.xlsx", {{"A"}});
    // Spaces become "_" before the name is compared: "my sales" meets "my_sales".
    const auto spaced = Doc("/d/my sales.csv", {{"A"}});
    const auto underscored = Doc("/e/my_sales.csv", {{"A"}});
    // SQL tells no two names apart that differ in letter case only.
    const auto lower = Doc("/f/name.csv", {{"A"}});
    EXPECT_EQ(list.AddDocumentTable(first.get(), {})->TableName(), "Name");
    EXPECT_EQ(list.AddDocumentTable(second.get(), {})->TableName(), "Name1");
    // "Name" is at 0, then "Name1" at 1.
    EXPECT_EQ(list.AddDocumentTable(third.get(), {})->TableName(), "Name12");
    EXPECT_EQ(list.AddDocumentTable(spaced.get(), {})->TableName(), "my_sales");
    EXPECT_EQ(list.AddDocumentTable(underscored.get(), {})->TableName(), "my_sales4");
    // "Name" at 0, "Name1" at 1, "Name12" at 2.
    EXPECT_EQ(list.AddDocumentTable(lower.get(), {})->TableName(), "name123");

    EXPECT_EQ(list.GetTableDef("Name1"), list.Items(1));
    EXPECT_EQ(list.GetTableDef("name123"), list.Items(5));
    EXPECT_EQ(list.GetTableDef("NAME"), nullptr);
    EXPECT_EQ(list.GetTableDefByDocument(third.get()), list.Items(2));
    EXPECT_EQ(list.GetTableDefByDocument(nullptr), nullptr);
}

TEST(TableList, DeleteByDocumentDropsTheLastTableOfThatDocument)
{
    TTableList list;
    const auto a = Doc("/a.csv", {{"A"}});
    const auto b = Doc("/b.csv", {{"B"}});
    TTableDef *firstOfA = list.AddDocumentTable(a.get(), {});
    list.AddDocumentTable(b.get(), {});
    TTableDef *secondOfA = list.AddDocumentTable(a.get(), {});
    list.DeleteByDocumet(a.get());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), firstOfA);
    EXPECT_EQ(list.IndexOf(secondOfA), -1);
    list.DeleteByDocumet(nullptr);
    EXPECT_EQ(list.Count(), 2);
}

TEST(TableList, FieldsComeFromTheHeaderAndRowsIntoTheCopy)
{
    const auto doc =
        Doc("/sales.csv",
            {{"Order id", "net.amount", "", "Region", "REGION"}, {"1", "1.50", "x", "North", "n"}, {"2", "20"}});
    TTableList list;
    TTableDef &table = *list.AddDocumentTable(doc.get(), {});
    EXPECT_EQ(table.Document(), doc.get());
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i)
        names << table.Field(i)->Name();
    // An empty title is named by its column; a repeated one gets its holder's position plus one.
    EXPECT_EQ(names, QStringList({"Order_id", "net_amount", "Field3", "Region", "REGION4"}));
    const TzkDataSet &data = table.DataSet();
    ASSERT_EQ(data.ColCount(), 5);
    EXPECT_EQ(data.FieldDefs()[0].Size, TTableDef::DisplayWidth);
    ASSERT_EQ(data.RowCount(), 2);
    TzkDataSet &rows = table.DataSet();
    EXPECT_EQ(rows.GetCell(1, 1).toString(), "1.50");
    EXPECT_EQ(rows.GetCell(2, 0).toString(), "2");
    EXPECT_EQ(rows.GetCell(2, 3).toString(), "");
    list.CalcMaxColumns();
    EXPECT_EQ(list.MaxColumns(), 5);
}

TEST(TableList, ADocumentWithoutAHeaderGivesATableWithoutFields)
{
    const auto empty = Doc("/empty.csv");
    TTableList list;
    TTableDef &table = *list.AddDocumentTable(empty.get(), {});
    EXPECT_EQ(table.TableName(), "empty");
    EXPECT_EQ(table.FieldCount(), 0);
    EXPECT_EQ(table.DataSet().ColCount(), 0);
    // Still the document's table, so a second synchronisation does not add another.
    EXPECT_EQ(list.GetTableDefByDocument(empty.get()), &table);
    EXPECT_EQ(list.CalcMaxColumns(), 0);
}

TEST(TableList, ChangeEventsComeOnlyWithAChange)
{
    const auto doc = Doc("/t.csv", {{"A", "B"}});
    TTableList list;
    int changes = 0;
    TTableDef &table = *list.AddDocumentTable(doc.get(), [&] { ++changes; });
    table.SetChecked(false);
    table.Field(0)->SetCheck(false);
    EXPECT_EQ(changes, 0);
    table.SetChecked(true);
    table.SetChecked(true);
    table.Field(1)->SetCheck(true);
    table.Field(1)->SetCheck(true);
    table.Field(1)->SetGroupName("Group1");
    EXPECT_EQ(changes, 2);
    // Fields made again forward to the table as well.
    table.FromStrings({"X"});
    table.Field(0)->SetCheck(true);
    EXPECT_EQ(changes, 3);
}

TEST(TableList, BuildSQLJoinsEachTickedTableWithTheNextOne)
{
    const auto a = Doc("/A.csv", {{"id", "x"}, {"1", "a"}});
    const auto b = Doc("/B.csv", {{"id", "y"}, {"1", "b"}});
    const auto c = Doc("/C.csv", {{"id", "z"}, {"1", "c"}});
    TTableList list;
    for (const auto &doc : {a, b, c})
        list.AddDocumentTable(doc.get(), {});
    QString sql = QStringLiteral("untouched");
    EXPECT_FALSE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "untouched");
    // A ticked field of an unticked table changes nothing.
    list.Items(1)->Field(0)->SetCheck(true);
    EXPECT_FALSE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "untouched");

    TickFirstFields(list);
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM A, B, C WHERE A.id = B.id OR B.id = C.id");

    // Field 1 of A and B is joined only when both are ticked.
    list.Items(0)->Field(1)->SetCheck(true);
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM A, B, C WHERE A.id = B.id OR B.id = C.id");
    list.Items(1)->Field(1)->SetCheck(true);
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM A, B, C WHERE A.id = B.id OR A.x = B.y OR B.id = C.id");

    // An unticked table in the middle: the statement names only ticked tables.
    list.Items(1)->SetChecked(false);
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM A, C WHERE A.id = C.id");
    list.Items(0)->Field(0)->SetCheck(false);
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM A, C");
}

TEST(TableList, NamesThatAreNoPlainIdentifierAreQuoted)
{
    const struct
    {
        const char *name;
        const char *sql;
    } cases[] = {
        {"Sales", "Sales"},         {"_x1", "_x1"},     {"Order", "\"Order\""},     {"select", "\"select\""},
        {"net-sum", "\"net-sum\""}, {"1st", "\"1st\""}, {"Kunde's", "\"Kunde's\""}, {"a\"b", "\"a\"\"b\""},
        {"Сумма", "\"Сумма\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TableListSqlName(QString::fromUtf8(c.name)), QString::fromUtf8(c.sql));
    }
    EXPECT_THROW(TableListSqlName(QString()), ESqliteError);
}

TEST(TableList, TheComposedSQLRunsOverTheCopies)
{
    const QString longText = QString(40, QLatin1Char('x')) + QStringLiteral("!");
    const auto deals = Doc("/Order.csv", {{"Client id", "Sum"}, {"1", "1.50"}, {"2", "20"}, {"3", "7"}});
    const auto clients = Doc("/client-list.csv", {{"Client id", "Name"}, {"1", longText}, {"2", "Bob \"B\" O'Hara"}});
    TTableList list;
    list.AddDocumentTable(deals.get(), {});
    list.AddDocumentTable(clients.get(), {});
    TickFirstFields(list);
    QString sql;
    ASSERT_TRUE(list.BuildSQL(sql));
    EXPECT_EQ(sql, "SELECT * FROM \"Order\", \"client-list\" WHERE \"Order\".Client_id = \"client-list\".Client_id");

    TLocalSQL local;
    local.Register(list);
    const TGridArray rows = local.Open(sql + QStringLiteral(" ORDER BY 1"));
    EXPECT_EQ(rows,
              TGridArray({{"Client_id", "Sum", "Client_id", "Name"},
                          {"1", "1.50", "1", longText},
                          {"2", "20", "2", "Bob \"B\" O'Hara"}}));

    // Registering again replaces the copies: a table no longer listed is gone.
    list.DeleteByDocumet(clients.get());
    local.Register(list);
    EXPECT_EQ(local.Open("SELECT count(*) FROM \"Order\"").Cell(1, 0), "3");
    EXPECT_THROW(local.Open("SELECT * FROM \"client-list\""), ESqliteError);
    // A table a statement made under a copy's name gives way to the copy.
    TLocalSQL fresh;
    fresh.Open("CREATE TABLE \"Order\" (x)");
    fresh.Register(list);
    EXPECT_EQ(fresh.Open("SELECT count(*) FROM \"Order\"").Cell(1, 0), "3");
    // NULL gives an empty cell.
    EXPECT_EQ(local.Open("SELECT NULL AS n").Cell(1, 0), "");
}

} // namespace
