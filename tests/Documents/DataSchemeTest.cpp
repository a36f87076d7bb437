/*
 * Pins down the table that gives a field path its type, and the rules for index paths, which are
 * written as an entity name followed by ":ID". The checks run against the one shared table from
 * TypeByPath(), except for the last, which fills a table of its own. Expected values are written
 * out in full, so a change to the table has to be repeated here.
 */
#include "Documents/zkDataScheme.h"

#include "Platform/Exception.h"

#include <gtest/gtest.h>

TEST(DataScheme, TableHoldsThirtyPaths)
{
    EXPECT_EQ(TypeByPath().Count(), 30);
}

// The rows with a known type cover the whole table: 18 plain paths and 12 index paths make the 30
// counted above, with Deals:ID listed twice for its case. A path has to match in full, so
// "Deal:ID" is unknown.
TEST(DataScheme, FieldTypeByPathIgnoresCase)
{
    const struct
    {
        const char *path;
        TFieldType type;
    } cases[] = {
        {"Created_At", TFieldType::ftDatetime},
        {"Deals:ID", TFieldType::ftIndexDeals},
        {"deals:id", TFieldType::ftIndexDeals},
        {"duration", TFieldType::ftDuration},
        {"participants", TFieldType::ftisMultiple},
        {"amocrm_eventsamostyle_leads:updatedate", TFieldType::ftDatetime},
        {":ID", TFieldType::ftIndex},
        {"PRODUCTS:ID", TFieldType::ftIndexProducts},
        {"id", TFieldType::ftInteger},
        // The rest of the fixed rows, then the index rows in enumeration order.
        {"name", TFieldType::ftString},
        {"sale", TFieldType::ftDouble},
        {"is_deleted", TFieldType::ftBoolean},
        {"responsible_user_id", TFieldType::ftInteger},
        {"status_id", TFieldType::ftInteger},
        {"created_by", TFieldType::ftInteger},
        {"updated_at", TFieldType::ftDatetime},
        {"closed_at", TFieldType::ftDatetime},
        {"company_id", TFieldType::ftInteger},
        {"pipeline_id", TFieldType::ftInteger},
        {"tags", TFieldType::ftisMultiple},
        {"accomplices", TFieldType::ftisMultiple},
        {"Overdue", TFieldType::ftBoolean},
        {"LEADS:ID", TFieldType::ftIndexLeads},
        {"Invoices:ID", TFieldType::ftIndexInvoices},
        {"Quotes:ID", TFieldType::ftIndexQuotes},
        {"Companies:ID", TFieldType::ftIndexCompanies},
        {"Contacts:ID", TFieldType::ftIndexContacts},
        {"Users:ID", TFieldType::ftIndexUsers},
        {"Activities:ID", TFieldType::ftIndexActivities},
        {"Tasks:ID", TFieldType::ftIndexTasks},
        {"Customers:ID", TFieldType::ftIndexCustomers},
        {"price", TFieldType::ftUnknown},
        {"Deal:ID", TFieldType::ftUnknown},
        {"", TFieldType::ftUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FieldTypeByPath(QString::fromLatin1(c.path)), c.type) << c.path;
}

TEST(DataScheme, EntityNameOfIndexMembers)
{
    EXPECT_EQ(TZkDataScheme::FieldTypeIndexToEntityTableName(TFieldType::ftIndexCompanies), "Companies");
    // The general index has no entity, hence the empty name, and its path in the table is
    // accordingly a bare ":ID".
    EXPECT_EQ(TZkDataScheme::FieldTypeIndexToEntityTableName(TFieldType::ftIndex), "");
    try {
        TZkDataScheme::FieldTypeIndexToEntityTableName(TFieldType::ftString);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "TZkDataScheme.FieldTypeIndexToEntityTableName TFieldType.ftString is not supported");
    }
}

// There are three outcomes. An entity path or ":ID" sets the type and answers true, a bare "id" in
// any case sets ftIndex but answers false, and other paths answer false and leave the type as it
// was.
TEST(DataScheme, TryFieldPathToFieldTypeIndex)
{
    const struct
    {
        const char *path;
        bool answer;
        TFieldType after; // AType starts as ftMoney
    } cases[] = {
        {"id", false, TFieldType::ftIndex},
        {"ID", false, TFieldType::ftIndex},
        {"iD", false, TFieldType::ftIndex},
        {"deals:id", true, TFieldType::ftIndexDeals},
        {"Deals:ID", true, TFieldType::ftIndexDeals},
        {"DEALS:Id", true, TFieldType::ftIndexDeals},
        {"contacts:ID", true, TFieldType::ftIndexContacts},
        {":ID", true, TFieldType::ftIndex},
        {"Deal:ID", false, TFieldType::ftMoney},
        {"Leads:Name", false, TFieldType::ftMoney},
        {"created_at", false, TFieldType::ftMoney},
    };
    for (const auto &c : cases) {
        // Set again for each row to a type that no path here produces, so an untouched variable
        // can be told from a written one.
        TFieldType type = TFieldType::ftMoney;
        EXPECT_EQ(TZkDataScheme::TryFieldPathToFieldTypeIndex(QString::fromLatin1(c.path), type), c.answer) << c.path;
        EXPECT_EQ(type, c.after) << c.path;
    }
}

TEST(DataScheme, AddingAKeyTwiceRaises)
{
    TTypeByPath t;
    t.Add("Tags", TFieldType::ftisMultiple);
    // Keys are compared without case, so "TAGS" collides with "Tags". The second Add raises even
    // though it brings a different type.
    EXPECT_THROW(t.Add("TAGS", TFieldType::ftString), Exception);
}
