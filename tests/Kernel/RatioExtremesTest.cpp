// Maximum and minimum start with the first value an aggregate receives; rows
// without a unique key add no number.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(RatioExtremes, StartWithTheFirstValueThatReachesThem)
{
    // Blank cells add nothing to sum, maximum or minimum but are counted as rows, so the first
    // case has a count of 3. After a blank, -5 and -3 must give a maximum of -3; an aggregate
    // starting at 0 would give 0. In the fourth case the 5 has no key and the 4 repeats "a", which
    // leaves 2 and 8.
    const struct
    {
        const char *Name;
        std::vector<double> Amounts;
        QStringList Keys; // empty: no unique-by column
        double Max, Min, Sum;
        int Count;
    } cases[] = {
        {"blank first cell", {NoValue, 5, 7}, {}, 7, 5, 12, 3},
        {"blank cells only", {NoValue, NoValue}, {}, 0, 0, 0, 2},
        {"negative after a blank", {NoValue, -5, -3}, {}, -3, -5, -8, 3},
        {"first row without a key", {5, 2, 4, 8}, {"", "a", "a", "b"}, 8, 2, 10, 2},
        {"keys a, empty, a, b", {2, 1, 4, 8}, {"a", "", "a", "b"}, 8, 2, 10, 2},
    };
    for (const auto &c : cases) {
        KernelBuilder k(int(c.Amounts.size()));
        k.Fin().SetParameterMoney(k.Number("Amount", c.Amounts));
        TParameter *key = c.Keys.isEmpty() ? nullptr : k.Text("Key", c.Keys);
        const struct
        {
            TRatioType Type;
            double Value;
        } expected[] = {{TRatioType::Max, c.Max},
                        {TRatioType::Min, c.Min},
                        {TRatioType::Sum, c.Sum},
                        {TRatioType::Count, double(c.Count)}};
        for (const auto &e : expected) {
            TRatio *r = k.AddRatio(e.Type);
            r->SetUniqueByColumn(key);
            // With -1 as the start, an expected 0 has to be written by the calculation.
            double v = -1;
            k.Fin().All()->CalculateRatio(r, v, false, true);
            EXPECT_DOUBLE_EQ(v, e.Value) << c.Name << ": " << EnumName(e.Type).toStdString();
        }
    }
}

TEST(RatioExtremes, TheSecondSumColumnKeepsItsOwnStart)
{
    // Operand 2 is the minimum of the second column, whose first cell is blank.
    KernelBuilder k(3);
    k.Fin().SetParameterMoney(k.Number("Amount", {1, 2, 3}));
    TParameter *second = k.Number("Second", {NoValue, 6, 4});
    TRatio *r = k.UserRatio("R", TRatioType::Min, TRatioFunc::Plus);
    r->SetUserSumParameter2(second);
    double v = 0;
    k.Fin().All()->CalculateRatio(r, v, false, true);
    // The minimum of the amounts is 1 and that of the second column 4, its blank cell being passed
    // over.
    EXPECT_DOUBLE_EQ(v, 1 + 4);
}

TEST(RatioExtremes, ATextRatioCollectsRowsWithoutAUniqueKey)
{
    KernelBuilder k(3);
    TParameter *note = k.Text("Note", {"x", "y", "z"});
    TRatio *text = k.AddRatio(TRatioType::Text);
    text->SetTextColumn(note);
    text->SetUniqueByColumn(k.Text("Key", {"a", "", "a"}));
    double v = 0;
    // Numbers are taken once per key, but the text includes the row without a key and the one that
    // repeats "a". The count of 1 below is the single key.
    EXPECT_EQ(k.Fin().All()->CalculateRatio(text, v, false, true), "x  | y  | z ");
    EXPECT_EQ(k.Fin().CashAll().CurPeriod().Count(), 1);
}

} // namespace
