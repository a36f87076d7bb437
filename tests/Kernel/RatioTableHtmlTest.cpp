// Ratio tables as reports embed them: the three HTML fragments, character for
// character, the cell texts they are made of, sorting, the trigger and the grade.

#include "KernelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString Opening =
    QStringLiteral(R"(<table style="font-family: arial, sans-serif; border-collapse: collapse; "> )");
// Grouped digits in cell texts are separated by this non-breaking space, which looks like an
// ordinary one but does not compare equal to it.
const QString Nbsp = QString(QChar(0x00A0));

// Rows are written as brace lists in the order of these fields. Change and Base start as NoValue,
// so a cell that leaves them out is one without a comparison.
struct CellSpec
{
    double Value = 0;
    QString Text;
    TEvaluation Grade = TEvaluation::None;
    double Change = NoValue;
    QString ChangeText;
    double Base = NoValue;
};

// A table filled by hand, so the expected markup follows from the cells alone.
class HandTable
{
public:
    // Both references are kept, so the kernel and the table must outlive the helper. The table
    // gets its kernel here, before any row is added.
    explicit HandTable(KernelBuilder &AKernel, TPropertiesArr &ATable) : FKernel(AKernel), FTable(ATable)
    {
        FTable.Fin = &FKernel.Fin();
    }

    TClusterRatios *Row(TCluster *ACluster, const std::vector<CellSpec> &ACells)
    {
        auto row = std::make_unique<TClusterRatios>();
        row->SetCluster(ACluster);
        for (std::size_t i = 0; i < ACells.size(); ++i) {
            const CellSpec &given = ACells[i];
            auto cell = std::make_unique<TCellInfo>();
            // The cell at position i belongs to the ratio at position i, so the table's ratios
            // must be set before the first row, and a row must not have more cells than there are
            // ratios.
            cell->SetRatio(FTable.Ratios()[i]);
            cell->SetAsDouble(given.Value);
            cell->SetAsString(given.Text);
            cell->SetEvaluation(given.Grade);
            cell->SetChange(given.Change);
            cell->SetChangeAsString(given.ChangeText);
            cell->SetAsDoubleBase(given.Base);
            row->Values().push_back(std::move(cell));
        }
        // The table takes over the row; the pointer it returns is what callers pass on to
        // SetTotal.
        return FTable.AddRow(std::move(row));
    }

private:
    KernelBuilder &FKernel;
    TPropertiesArr &FTable;
};

// A column "Region" with the clusters North and "R&D <x>", the Count ratio and a Sum
// ratio named with markup characters.
struct RegionTable
{
    // Declared before the table, so it is destroyed after it: the table's cells point to ratios
    // and clusters that belong to this kernel.
    KernelBuilder Kernel{4};
    TPropertiesArr Table;
    TParameter *Region = nullptr;

    RegionTable()
    {
        Region = Kernel.Text("Region", {"North", "North", "North", "R&D <x>"});
        // The markup characters here and in the cluster name must come out as entities in each
        // fragment.
        Kernel.Sum()->SetName("Sum & <b>");
        Table.SetParameter(Region);
        Table.Ratios() = {Kernel.Count(), Kernel.Sum()};
        // The maxima set the scale of the bars: a value equal to its maximum gets the full 50
        // pixels. The total row exceeds both of them but is drawn without bars.
        Kernel.Count()->SetMax(3);
        Kernel.Sum()->SetMax(1500);
        HandTable hand(Kernel, Table);
        hand.Row(Region->FindCluster("North"), {{3, "3"}, {1500, "1 500 $", TEvaluation::Good}});
        hand.Row(Region->FindCluster("R&D <x>"), {{1, "1"}, {50, "50 $"}});
        // The total is an ordinary row that is also named as the total, and the three fragments
        // set it apart from the others.
        Table.SetTotal(
            hand.Row(Kernel.Fin().All(), {{4, "4"}, {1550, "1.55 K $", TEvaluation::Excellent, 0.5, "+516 $ (+50%)"}}));
        // SetTrigger decides which rows are shown, so it has to run after the rows and the total
        // are in place.
        Table.SetTrigger();
    }
};

} // namespace

TEST(RatioTableHtml, TotalBlock)
{
    RegionTable t;
    // The total block uses the cell texts as given, "1.55 K $" and not the number 1550. The
    // Excellent grade puts its sign before the text and the change follows on a smaller second
    // line, while the Count cell has neither.
    const QString expected = Opening +
        R"(<tr  style=" text-align: left; vertical-align:bottom; color: #66757F; "><td  width="150" style=" padding: 1px;">Count</td><td  width="150" style=" padding: 1px;">Sum &amp; &lt;b&gt;</td></tr>)" +
        "\n" +
        R"(<tr style="text-align: left;"> <td style="padding: 1px; " > <div style="font-size: 200%;">4</div></td><td style="padding: 1px; " > <div style="font-size: 200%;">&#9650;1.55 K $</div><div style="font-size: 75%;color: #66757F;">+516 $ (+50%)</div></td></tr>)" +
        "\n</table>\n";
    EXPECT_EQ(t.Table.MainToHTML(), expected);

    TPropertiesArr noTotal;
    // Without a total row there is nothing to show, not even an empty table.
    EXPECT_EQ(noTotal.MainToHTML(), QString());
}

TEST(RatioTableHtml, PlainTable)
{
    RegionTable t;
    // Here too the given texts are printed. Every other row is grey, and the total row continues
    // the alternation: white, grey, white. North's sum is graded Good and gets that grade's sign.
    const QString expected = Opening +
        R"(<tr  style=" text-align: left; vertical-align:bottom; font-weight: bold; background-color: #dddddd; "> <td width="150" style="padding: 1px;">Region</td><td  width="100" style=" padding: 1px;">Count</td><td  width="100" style=" padding: 1px;">Sum &amp; &lt;b&gt;</td></tr>)" +
        "\n" +
        R"(<tr style="text-align: left;"> <td style="padding: 1px;">North</td><td style="padding: 1px;" >3</td><td style="padding: 1px;" >&#5123;1 500 $</td></tr>)" +
        "\n" +
        R"(<tr style="text-align: left;background-color: #dddddd;"> <td style="padding: 1px;">R&amp;D &lt;x&gt;</td><td style="padding: 1px;" >1</td><td style="padding: 1px;" >50 $</td></tr>)" +
        "\n" +
        R"(<tr style="text-align: left;"> <td style="font-weight: bold; text-align: right;padding: 1px;"> <span style="margin-right: 26px;">Total</span></td><td style="padding: 1px;" >4</td><td style="padding: 1px;" >&#9650;1.55 K $<div style="font-size: 75%;color: #66757F;">+516 $ (+50%)</div></td></tr>)" +
        "\n</table>\n";
    EXPECT_EQ(t.Table.ToHTMLStyle1(), expected);
}

TEST(RatioTableHtml, ReportTableWithBars)
{
    RegionTable t;
    // %1 is the width in pixels, filled in by arg for each cell below.
    const QString bar =
        R"( <div style="margin-top:3px; width:%1px; height:12px; background-color:#8cb0ae; float:left; border-radius:3px;" ></div> )";
    // This table formats the numbers itself: 1550 appears in full with a non-breaking space where
    // the cell text said "1.55 K $", and the totals come first as a large heading line. Widths are
    // value / maximum * 50, rounded: 1 of 3 gives 16.7 and so 17, and 50 of 1500 gives 1.67 and so
    // 2.
    const QString expected = Opening +
        R"(<tr style=" text-align: center; vertical-align:bottom; background-color: #dddddd; "> <td width="200" style="padding: 1px;"> </td>)" +
        R"(<td  width="150" style=" padding: 1px;"><div style="font-size: 150%; color: #2a726f; padding: 5px;">4  pc</div></td>)" +
        R"(<td  width="150" style=" padding: 1px;"><div style="font-size: 150%; color: #2a726f; padding: 5px;">1&nbsp;550 $</div></td></tr>)" +
        "\n" +
        R"(<tr  style=" text-align: center; vertical-align:bottom; background-color: #dddddd; color: #707070; "> <td width="150" style="padding: 1px;">Region</td><td  style="padding: 1px;">Count</td><td  style="padding: 1px;">Sum &amp; &lt;b&gt;</td></tr>)" +
        "\n" +
        R"(<tr style="text-align: right;background-color:#ffffff;"> <td style="padding: 1px;text-align: left;">North</td>)" +
        R"(<td style="padding: 1px;" >)" + bar.arg(50) + R"(3 </td><td style="padding: 1px;" >)" + bar.arg(50) +
        R"(1&nbsp;500</td></tr>)" + "\n" +
        R"(<tr style="text-align: right;background-color:#dddddd;"> <td style="padding: 1px;text-align: left;">R&amp;D &lt;x&gt;</td>)" +
        R"(<td style="padding: 1px;" >)" + bar.arg(17) + R"(1 </td><td style="padding: 1px;" >)" + bar.arg(2) +
        R"(50 </td></tr>)" + "\n" +
        R"(<tr style="text-align: right;background-color:#ffffff;"> <td style="font-weight: bold; text-align: right;padding: 1px;"> <span style="margin-right: 26px;">Total</span></td>)" +
        R"(<td style="padding: 1px;" >4 </td><td style="padding: 1px;" >1&nbsp;550</td></tr>)" + "\n</table>\n";
    EXPECT_EQ(t.Table.ToHTML(), expected);
}

TEST(RatioTableHtml, ReportTableComparedWithBaseBars)
{
    KernelBuilder b(1);
    b.Periods(Day(16), Day(31), Day(1), Day(15));
    TParameter *region = b.Text("Region", {"A"});
    TPropertiesArr table;
    table.SetParameter(region);
    table.Ratios() = {b.Count()};
    // With a maximum of 10 over 50 pixels, one unit is 5 pixels wide in all the bars below.
    b.Count()->SetMax(10);
    HandTable hand(b, table);
    // Value 3 against a base of 4: 15 pixels for what is left and 5 for the lost unit.
    hand.Row(b.Rows({0}, "Less"), {{3, "", TEvaluation::WorseUsual, -0.25, "", 4}});
    // Value 8 against a base of 2: the whole bar is 40 pixels, made of 9 for the base, a gap of 2
    // and 29 for the growth.
    hand.Row(b.Rows({0}, "More"), {{8, "", TEvaluation::Excellent, 3, "", 2}});
    // With value and base equal there is one bar of 25 pixels. A change of zero is still printed,
    // with the upward arrow and 0.00%.
    hand.Row(b.Rows({0}, "Same"), {{5, "", TEvaluation::Usual, 0, "", 5}});
    // The change is printed as the cell states it, 50.0%, and is not worked out again from 16 and
    // 11, which would be about 45%. The total has no bar here either.
    hand.Row(b.Fin().All(), {{16, "", TEvaluation::Excellent, 0.5, "", 11}});
    table.SetTrigger();

    const QString expected = Opening +
        R"(<tr style=" text-align: center; vertical-align:bottom; background-color: #dddddd; "> <td width="200" style="padding: 1px;"> </td>)" +
        R"(<td  width="150" style=" padding: 1px;"><div style="font-size: 150%; color: #2a726f; padding: 5px;">16  pc<div style="line-height: 60%;font-size: 50%; color: #2a726f;">&#9650;&nbsp;50.0%</div></div></td></tr>)" +
        "\n" +
        R"(<tr  style=" text-align: center; vertical-align:bottom; background-color: #dddddd; color: #707070; "> <td width="150" style="padding: 1px;">Region</td><td  style="padding: 1px;">Count</td></tr>)" +
        "\n"
        // A decline: the current bar, then the lost part in red.
        +
        R"(<tr style="text-align: right;background-color:#ffffff;"> <td style="padding: 1px;text-align: left;">Less</td><td style="padding: 1px;" >)" +
        R"( <div style="margin-top:3px;margin-left:3px; margin-left:3px; width:15px; height:12px; background-color:#8cb0ae; border-top-left-radius:3px; border-bottom-left-radius:3px; float:left;" ></div> )" +
        R"( <div style="margin-top:3px; width:5px; height:12px; background-color:#ed9379;float:left; border-top-right-radius:3px; border-bottom-right-radius:3px;" ></div> )" +
        R"(3&nbsp;<span style="font-size: 70%; color: #F65314;">&#9660;&nbsp;25.0%</span></td></tr>)" +
        "\n"
        // Growth well past the base: base bar, a gap in the row colour, the growth.
        +
        R"(<tr style="text-align: right;background-color:#dddddd;"> <td style="padding: 1px;text-align: left;">More</td><td style="padding: 1px;" >)" +
        R"( <div style="margin-top:3px;margin-left:3px; width:9px; height:12px; background-color:#8cb0ae; border-top-left-radius:3px; border-bottom-left-radius:3px; float:left;" ></div> )" +
        R"( <div style="margin-top:3px; width:2px; height:12px; background-color:#dddddd; float:left;" ></div> )" +
        R"( <div style="margin-top:3px; width:29px; height:12px; background-color:#8cb0ae; border-top-right-radius:3px; border-bottom-right-radius:3px;float:left;" ></div> )" +
        R"(8&nbsp;<span style="font-size: 70%; color: #2a726f;">&#9650;&nbsp;300&nbsp;%</span></td></tr>)" + "\n" +
        R"(<tr style="text-align: right;background-color:#ffffff;"> <td style="padding: 1px;text-align: left;">Same</td><td style="padding: 1px;" >)" +
        R"( <div style="margin-top:3px;margin-left:3px;  width:25px; height:12px; background-color:#8cb0ae; border-radius:3px;float:left;" ></div> )" +
        R"(5&nbsp;<span style="font-size: 70%; color: #2a726f;">&#9650;&nbsp;0.00%</span></td></tr>)" + "\n" +
        R"(<tr style="text-align: right;background-color:#dddddd;"> <td style="font-weight: bold; text-align: right;padding: 1px;"> <span style="margin-right: 26px;">Total</span></td><td style="padding: 1px;" >)" +
        R"(16&nbsp;<span style="font-size: 70%; color: #2a726f;">&#9650;&nbsp;50.0%</span></td></tr>)" + "\n</table>\n";
    EXPECT_EQ(table.ToHTMLStyle2(), expected);
}

TEST(RatioTableHtml, CrossTableHasNoHeaderRowsAndItsTotalFirst)
{
    KernelBuilder b(2);
    TParameter *region = b.Text("Region", {"A", "B"});
    TCrossArr cross;
    cross.SetParameter(region);
    // The same ratio stands in two columns, so each row needs two cells.
    cross.Ratios() = {b.Count(), b.Count()};
    b.Count()->SetMax(1);
    HandTable hand(b, cross);
    // In a cross table the first row added is the total, so SetTotal is not called.
    hand.Row(b.Fin().All(), {{2, ""}, {1, ""}});
    hand.Row(region->FindCluster("A"), {{1, ""}, {1, ""}});
    cross.SetTrigger();
    const QString html = cross.ToHTMLStyle2();
    EXPECT_TRUE(html.startsWith(
        Opening +
        R"(<tr style="text-align: right;background-color:#ffffff;"> <td style="font-weight: bold; text-align: right;padding: 1px;"> <span style="margin-right: 26px;">Total</span></td><td style="padding: 1px;" >2 </td>)"))
        << html.toStdString();
    // Two table rows for two rows of data: neither the heading line with the totals nor the line
    // of column names is written.
    EXPECT_EQ(html.count("<tr"), 2);
}

TEST(RatioTableHtml, RoubleSignAndZeroMaximum)
{
    KernelBuilder b(1);
    b.Fin().SetCurrencyString("₽");
    TParameter *region = b.Text("Region", {"A"});
    TPropertiesArr table;
    table.SetParameter(region);
    table.Ratios() = {b.Sum()};
    // Every value 0: no bar instead of a division by zero.
    b.Sum()->SetMax(0);
    HandTable hand(b, table);
    hand.Row(region->FindCluster("A"), {{0, "0 ₽"}});
    hand.Row(b.Fin().All(), {{0, "0 ₽"}});
    table.SetTrigger();
    const QString html = table.ToHTMLStyle2();
    EXPECT_FALSE(html.contains("₽"));
    // The other widths in this markup are attributes written with an equals sign, so "width:" with
    // a colon would come from a bar.
    EXPECT_FALSE(html.contains("width:"));
    // The plain table prints the given text, in which the rouble sign has to become its numeric
    // entity.
    EXPECT_TRUE(table.ToHTMLStyle1().contains("0 &#8381;"));
}

// ---- Cell texts -----------------------------------------------------------------------------

TEST(RatioTableCells, SmartTexts)
{
    KernelBuilder b(1);
    TRatio *count = b.Count();
    TRatio *sum = b.Sum();
    TRatio *share = b.AddRatio(TRatioType::Sum, TRatioPeriod::Current, TDivideByType::Allocation);
    TRatio *text = b.AddRatio(TRatioType::Text);
    // A duration column holds seconds, so a sum of 3600 over it must read "1h" and not as a
    // number.
    TParameter *seconds = b.Number("Time", {60}, TFieldType::ftDuration);
    TRatio *duration = b.AddRatio(TRatioType::Sum);
    duration->SetUserSumParameter(seconds);
    struct Case
    {
        TRatio *Ratio;
        double Value;
        QString Text;
        bool Symbol;
        QString Expected;
    };
    // The number is normally formatted afresh and the given text ignored: 1234567 with "1.23 M $"
    // gives the digits in full. Texts with a percent sign or written as a time span are kept, and
    // so are those of text ratios. NoValue gives an empty string even when a text is present,
    // while NaN gives a dash.
    const Case cases[] = {
        {sum, 1234567, "1.23 M $", false, "1" + Nbsp + "234" + Nbsp + "567"},
        {sum, 1234567, "", true, "1" + Nbsp + "234" + Nbsp + "567"},
        {sum, 100, "", false, "100"},
        {sum, 99.5, "", false, "99.5 "},
        {sum, 100000000, "", true, "100 M  $"},
        {count, 42, "", true, "42  pc"},
        {share, 0.25, "", true, "25 %"},
        {sum, NoValue, "x", true, ""},
        {sum, 500, "12%", false, "12%"},
        {sum, 500, "3h 2min", false, "3h 2min"},
        {duration, 3600, "", false, "1h"},
        {text, 1, "a | b ", false, "a | b "},
        {sum, std::nan(""), "", false, "- "},
    };
    for (const Case &c : cases) {
        TCellInfo cell;
        cell.SetRatio(c.Ratio);
        cell.SetAsDouble(c.Value);
        cell.SetAsString(c.Text);
        EXPECT_EQ(cell.AsSmartString(c.Symbol), c.Expected) << c.Value << " " << c.Text.toStdString();
    }

    TCellInfo main;
    main.SetRatio(sum);
    main.SetAsDouble(1500);
    main.SetAsString("1.5 K");
    // Once a cell has additional cells, their texts are joined to its own with a space. The main
    // text is then used as given: "1.5 K", not 1500 written out.
    main.AddAdditional(std::make_unique<TCellInfo>())->SetAsString("7");
    EXPECT_EQ(main.AsSmartString(true), "1.5 K 7");

    TCellInfo changed;
    changed.SetRatio(count);
    changed.SetAsDouble(3);
    // With no change set, the smart text is just the value and the HTML for the change is empty.
    EXPECT_EQ(changed.AsSmartChange(), "3 ");
    EXPECT_EQ(changed.ChangeAsHTML(), "");
    changed.SetChange(-0.25);
    changed.SetChangeAsString("-1 (-25%)");
    // The arrow already tells the direction, so the percentage is printed without its minus sign.
    EXPECT_EQ(changed.AsSmartChange(), "3 ▼" + Nbsp + "25.0%");
    changed.SetChange(std::numeric_limits<double>::infinity());
    // An infinite change cannot be shown as a percentage and is left out.
    EXPECT_EQ(changed.AsSmartChange(), "3 ");
}

TEST(RatioTableCells, GradeStylesAndSigns)
{
    struct Case
    {
        TEvaluation Grade;
        QString Style, Sign, Colour;
    };
    // The three grades below Usual share the red for their change text and the three above it
    // share the grey. None and Usual have no sign and no colour of their own.
    const Case cases[] = {
        {TEvaluation::None, R"(style="border: 2px solid #000000;")", "", ""},
        {TEvaluation::Awful, R"(style="color:#FFFFFF; background-color:#FF0000;border: 2px solid #000000;")", "&#9660;",
         "color: #F65314;"},
        {TEvaluation::Bad, R"(style="background-color:#ffcccb;border: 2px solid #000000;")", "&#5121;",
         "color: #F65314;"},
        {TEvaluation::WorseUsual, R"(style="color:#DD0000;border: 2px solid #000000;")", "&#8595;", "color: #F65314;"},
        {TEvaluation::Usual, R"(style="border: 2px solid #000000;")", "", ""},
        {TEvaluation::BetterUsual, R"(style="color:#006400;border: 2px solid #000000;")", "&#8593;", "color: #66757F;"},
        {TEvaluation::Good, R"(style="background-color:#7CFC00;border: 2px solid #000000;")", "&#5123;",
         "color: #66757F;"},
        {TEvaluation::Excellent, R"(style="background-color:#32CD32;border: 2px solid #000000;")", "&#9650;",
         "color: #66757F;"},
    };
    for (const Case &c : cases) {
        TCellInfo cell;
        cell.SetEvaluation(c.Grade);
        // The change is positive in every case, yet the text is red for the low grades: the colour
        // follows the grade, not the direction of the change.
        cell.SetChange(0.2);
        cell.SetChangeAsString("+1 <b>");
        EXPECT_EQ(cell.HTMLStyle(), c.Style);
        EXPECT_EQ(cell.HTMLSign(), c.Sign);
        // The change text is escaped before it goes into the markup, so <b> arrives as plain
        // characters.
        EXPECT_EQ(cell.ChangeAsHTML(), R"(<div style="font-size: 75%;)" + c.Colour + R"(">+1 &lt;b&gt;</div>)");
    }
}

// ---- Sorting, trigger and grade ---------------------------------------------------------------

namespace {

QStringList RowNames(const std::vector<TClusterRatios *> &ARows)
{
    QStringList names;
    for (const TClusterRatios *r : ARows)
        names.append(r->Cluster()->Name());
    return names;
}

struct SortTable
{
    KernelBuilder Kernel{1};
    std::unique_ptr<TPropertiesArr> Owned;
    // Refers to the object held by Owned, which is declared first and therefore already exists
    // when this reference is bound.
    TPropertiesArr &Table;

    explicit SortTable(bool ACross = false)
        : Owned(ACross ? std::make_unique<TCrossArr>() : std::make_unique<TPropertiesArr>()), Table(*Owned)
    {
        Table.Ratios() = {Kernel.Count(), Kernel.Sum()};
        HandTable hand(Kernel, Table);
        // A cross table expects its total as the first row; the other kind gets it last, through
        // SetTotal.
        if (ACross)
            hand.Row(Kernel.Fin().All(), {{100}, {100}});
        hand.Row(Kernel.Rows({0}, "b"), {{20}, {1}});
        // NaN tests the ordering, because a plain comparison with it is false both ways and gives
        // it no place among the numbers.
        hand.Row(Kernel.Rows({0}, "a"), {{std::nan("")}, {3}});
        hand.Row(Kernel.Rows({0}, "c"), {{5}, {2}});
        hand.Row(Kernel.Rows({0}, "D"), {{-2147483647.0}, {0}});
        if (!ACross)
            Table.SetTotal(hand.Row(Kernel.Fin().All(), {{100}, {100}}));
        Table.SetTrigger();
    }
};

} // namespace

TEST(RatioTableOrder, SameColumnReversesThenRestoresAndTheTotalStays)
{
    SortTable t;
    TPropertiesArr &table = t.Table;
    table.Sort("Count", -1);
    // Descending by count: 20, 5, the large negative number, then NaN at the end. The total stays
    // last although its 100 is the highest value.
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"b", "c", "D", "a", "Total"}));
    EXPECT_FALSE(table.SortReverse());
    table.Sort("Count", -1);
    // The same column again turns the whole order round, so NaN comes first; the total does not
    // move.
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"a", "D", "c", "b", "Total"}));
    EXPECT_TRUE(table.SortReverse());
    table.Sort("Count", -1);
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"b", "c", "D", "a", "Total"}));
    // Another column starts descending again.
    table.Sort("", 1);
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"a", "c", "b", "D", "Total"}));
    EXPECT_FALSE(table.SortReverse());
    // Sorting by name leaves no ratio column selected, so the index becomes -1. The capital D
    // comes before the small letters, so the comparison is case-sensitive.
    table.Sort("NameSort", -1);
    EXPECT_EQ(table.RatioIndex(), -1);
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"D", "a", "b", "c", "Total"}));
    // An unknown ratio leaves the order.
    table.Sort("Missing", -1);
    EXPECT_EQ(RowNames(table.SegmentValues()), (QStringList{"D", "a", "b", "c", "Total"}));

    // A cross table keeps its total row first.
    SortTable cross(true);
    cross.Table.Sort("Count", -1);
    EXPECT_EQ(RowNames(cross.Table.SegmentValues()), (QStringList{"Total", "b", "c", "D", "a"}));
    cross.Table.Sort("Count", -1);
    EXPECT_EQ(RowNames(cross.Table.SegmentValues()), (QStringList{"Total", "a", "D", "c", "b"}));

    TPropertiesArr empty;
    empty.Sort("Count", -1);
    // Sorting a table without ratios or rows must do nothing and leaves the sort index at -1.
    EXPECT_EQ(empty.SortIndex(), -1);
}

TEST(RatioTableOrder, TriggerShowsRowsAboveTheThreshold)
{
    SortTable t;
    TQRDTrigger trigger;
    trigger.UseTrigger = true;
    trigger.Condition = TCondition::More;
    // In the Count column only b, with 20, is above 10; c has 5, D is negative and a NaN is not
    // greater than anything.
    trigger.SegmentValue = 10;
    trigger.TotalValue = 150;
    t.Table.SetQRDTrigger(&trigger);
    // The trigger compares the cells of the selected ratio column, so the column is chosen before
    // SetTrigger runs.
    t.Table.SetRatioIndex(0);
    t.Table.SetTrigger();
    EXPECT_EQ(RowNames(t.Table.SegmentValues()), (QStringList{"b", "Total"}));
    // The total is shown even when its own threshold is not met: 100 does not exceed 150, but it
    // does exceed the 99 set next.
    EXPECT_FALSE(t.Table.Total()->Triggered());
    trigger.TotalValue = 99;
    // The table holds a pointer to the trigger, so the new threshold needs no second
    // SetQRDTrigger, but SetTrigger must run again to apply it.
    t.Table.SetTrigger();
    EXPECT_TRUE(t.Table.Total()->Triggered());

    // Only More passes rows; a name sort leaves no column, so the walk shows nothing.
    trigger.Condition = TCondition::Less;
    t.Table.SetTrigger();
    EXPECT_EQ(RowNames(t.Table.SegmentValues()), (QStringList{"Total"}));
    trigger.Condition = TCondition::More;
    t.Table.SetRatioIndex(-1);
    t.Table.SetTrigger();
    EXPECT_TRUE(t.Table.SegmentValues().empty());
    trigger.UseTrigger = false;
    t.Table.SetTrigger();
    // With the trigger switched off all four rows and the total are back, even though no column is
    // selected.
    EXPECT_EQ(t.Table.SegmentValues().size(), 5u);
}

TEST(RatioTableOrder, OverallGradeIsTheMeanOfTheTotalRow)
{
    struct Case
    {
        std::vector<TEvaluation> Grades;
        TEvaluation Expected;
    };
    // The mean is taken over the steps of the scale. Counting Awful as 1 up to Excellent as 7, the
    // first case is (6 + 7 + 7) / 3 = 6.67 and becomes Excellent, the second is 4.5 and becomes
    // Usual, and the third is 2, which is Bad. A total row without cells has no mean and gives
    // None.
    const Case cases[] = {
        {{TEvaluation::Good, TEvaluation::Excellent, TEvaluation::Excellent}, TEvaluation::Excellent},
        {{TEvaluation::Usual, TEvaluation::BetterUsual}, TEvaluation::Usual},
        {{TEvaluation::Awful, TEvaluation::Bad, TEvaluation::WorseUsual}, TEvaluation::Bad},
        {{}, TEvaluation::None},
    };
    for (const Case &c : cases) {
        KernelBuilder b(1);
        TPropertiesArr table;
        auto row = std::make_unique<TClusterRatios>();
        row->SetCluster(b.Fin().All());
        for (TEvaluation g : c.Grades) {
            auto cell = std::make_unique<TCellInfo>();
            cell->SetEvaluation(g);
            row->Values().push_back(std::move(cell));
        }
        table.SetTotal(table.AddRow(std::move(row)));
        EXPECT_EQ(table.Evaluation(), c.Expected);
    }
    // A table that has no total row at all also answers None.
    EXPECT_EQ(TPropertiesArr().Evaluation(), TEvaluation::None);
}
