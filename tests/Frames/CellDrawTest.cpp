// The cell painter over a recording canvas whose font has a fixed width.

#include "FrameFixture.h"

namespace {

// GoogleTest makes a new fixture object for each test, so both the recorded operations and the
// column widths that Draw remembers between calls start empty.
class CellDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both global string sets are replaced, so a test does not depend on a language that an
        // earlier one left behind.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        GlobalStringsBase = GlobalStrings;
    }

    RecordingCanvas Canvas;
    TCellDraw Draw;
};

TEST_F(CellDrawTest, TheTotalClustersNameIsDrawnLargerAndBold)
{
    // The text passed in is CurrentPeriod, yet the canvas receives Total, one size larger (13
    // becomes 14) and bold. The painter recognises the cluster by comparing the text.
    Draw.DrawText(Canvas, QRectF(0, 0, 100, 20), GlobalStrings.CurrentPeriod, 13, 0xFF112233, TTextAlign::Leading,
                  TTextAlign::Center);
    Draw.DrawText(Canvas, QRectF(0, 0, 100, 20), "Ann", 13, 0xFF112233, TTextAlign::Leading, TTextAlign::Center);
    const auto texts = Canvas.Of("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].Text, GlobalStrings.Total);
    EXPECT_EQ(texts[0].Style.Size, 14);
    EXPECT_TRUE(texts[0].Style.Bold);
    EXPECT_EQ(texts[1].Style.Size, 13);
    EXPECT_FALSE(texts[1].Style.Bold);
    EXPECT_EQ(texts[1].Color, 0xFF112233u);
}

TEST_F(CellDrawTest, ProgressBarIsAHundredUnitTrackWithTheValueAsShareOfTheBase)
{
    // The bar's width is Value / Base * 100: 44 of 40 gives 110, which passes the 100-unit track
    // by more than 3 and gets the end line. A zero value, a zero base and a NaN leave just the
    // track.
    struct TCase
    {
        double Value, Base;
        int Fills; // the track, and the bar when longer than 1
        double BarWidth;
        bool Marker; // the end line when the bar passes the track by more than 3
    } cases[] = {
        {40, 40, 2, 100, false}, {44, 40, 2, 110, true}, {0, 40, 1, 0, false},
        {20, 40, 2, 50, false},  {20, 0, 1, 0, false},   {std::nan(""), 40, 1, 0, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " of " << c.Base);
        RecordingCanvas canvas;
        Draw.DrawProgressBar(canvas, QRectF(10, 0, 300, 16), c.Value, c.Base, 0xFF404040, 0xFFBF6056, 0xFF7FFF00);
        const auto fills = canvas.Of("fill");
        ASSERT_EQ(int(fills.size()), c.Fills);
        // The track is inset by 3 at the left and 1 at top and bottom, and stays 100 wide although
        // the cell has 300.
        EXPECT_EQ(fills[0].Rect, QRectF(13, 1, 100, 14));
        EXPECT_EQ(fills[0].Color, 0xFFBF6056u);
        if (c.Fills == 2) {
            EXPECT_DOUBLE_EQ(fills[1].Rect.width(), c.BarWidth);
            EXPECT_EQ(fills[1].Color, TCellDraw::ValueBarColor);
        }
        EXPECT_EQ(canvas.Of("line").size(), c.Marker ? 1u : 0u);
    }
}

TEST_F(CellDrawTest, BarsShareTheWidthAndASumOfZeroDrawsNothing)
{
    // Shares of the sum 4: 200 * 1 / 4 = 50 and 200 * 3 / 4 = 150, laid end to end.
    const CellDraw::TBar bars[] = {{1, 0xFF000001}, {3, 0xFF000002}};
    Draw.DrawBars(Canvas, QRectF(0, 0, 200, 10), bars);
    const auto fills = Canvas.Of("fill");
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[0].Rect, QRectF(0, 0, 50, 10));
    EXPECT_EQ(fills[1].Rect, QRectF(50, 0, 150, 10));
    RecordingCanvas empty;
    const CellDraw::TBar zero[] = {{0, 1}, {0, 2}};
    Draw.DrawBars(empty, QRectF(0, 0, 200, 10), zero);
    // With a sum of zero there is no share to compute, so not even an empty fill reaches the
    // canvas.
    EXPECT_TRUE(empty.Ops.empty());
}

TEST_F(CellDrawTest, AutoSizeGridColumnsOnlyGrowOverTheRowsOfALane)
{
    using CellDraw::TCellValue;
    auto row = [](const char *AFirst, const char *ASecond) {
        return std::vector<TCellValue>{{"", AFirst, 0, 0}, {"", ASecond, 0, 0}, {"", "x", 0, 0}};
    };
    // Size 10: 5 units a character.
    auto valueLefts = [&](const std::vector<TCellValue> &AValues) {
        // The canvas is new for each row, while Draw is shared, so the remembered widths carry
        // over from row to row.
        RecordingCanvas canvas;
        Draw.DrawAutoSizeGrid(canvas, QRectF(0, 0, 1000, 20), AValues, 3, 15, 10);
        std::vector<double> lefts;
        for (const auto &op : canvas.Of("text"))
            lefts.push_back(op.Rect.left());
        return lefts;
    };
    valueLefts(row("1", "22"));
    valueLefts(row("1", "4444444444"));
    const std::vector<double> third = valueLefts(row("1", "22"));
    ASSERT_EQ(third.size(), 3u);
    // The third value starts after the second row's wider second value (50 + 15).
    EXPECT_EQ(third[2] - third[1], 65);
    // A new lane starts afresh.
    Draw.Widths().clear();
    const std::vector<double> fresh = valueLefts(row("1", "22"));
    // After the widths are cleared, "22" counts alone: 2 characters * 5 + 15 = 25.
    EXPECT_EQ(fresh[2] - fresh[1], 25);
    RecordingCanvas none;
    // A column count of zero is accepted and draws nothing.
    Draw.DrawAutoSizeGrid(none, QRectF(0, 0, 100, 20), row("1", "2"), 0, 15, 10);
    EXPECT_TRUE(none.Ops.empty());
}

TEST_F(CellDrawTest, FixedGridDrawsAValueWithoutLabelAtTheCellsLeft)
{
    // Three kinds of cell: a value alone, a label with its value, and a label alone.
    const CellDraw::TCellValue values[] = {
        {"", "12", 0, 0xFF00FFFF}, {"Sum", "7", 0xFF000000, 0xFF00FFFF}, {"Label", "", 0, 0}};
    const int sizes[] = {60, 60, 60};
    Draw.DrawFixedGrid(Canvas, QRectF(10, 0, 300, 20), values, sizes, 10);
    const auto texts = Canvas.Of("text");
    // The label without a value is not drawn.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].Text, "12");
    EXPECT_EQ(texts[0].Rect.left(), 10);
    EXPECT_EQ(texts[0].Style.HAlign, TTextAlign::Leading);
    EXPECT_EQ(texts[1].Text, "Sum");
    EXPECT_EQ(texts[2].Text, "7");
    // Next to a label the value moves to the right edge; without one it starts at the left.
    EXPECT_EQ(texts[2].Style.HAlign, TTextAlign::Trailing);
}

} // namespace
