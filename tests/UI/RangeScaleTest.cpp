// The scale of range boundaries: its layout, the value at a position, the editor's
// text and what the mouse does to ticks; then the widget over it, offscreen.

#include "Controls/zkTickScale.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A scale 400 high whose top edge is at 10: ticks' tops run from 1.5 to 401.5.
constexpr double Top = 10;
constexpr double Height = 400;

// Builds a laid-out scale. The geometry is set before the ticks because InitTicks spreads them
// over the height known at that moment, and a height set later waits for the next BuildScale.
TRangeScale ScaleOf(const std::vector<double> &AValues)
{
    TRangeScale scale;
    scale.SetScale(Top, Height);
    scale.InitTicks(AValues);
    return scale;
}

// The tick Y at a fraction of the height, from the bottom.
double At(const TRangeScale &AScale, double AFraction)
{
    // Y grows downwards, so PosYMin is the larger number. With this scale a fraction of 0.25 gives
    // 401.5 - 0.25 * 400 = 301.5.
    return AScale.PosYMin() - AFraction * (AScale.PosYMin() - AScale.PosYMax());
}

// Collects the tops in SliderList order, so that one comparison checks both the places and the
// order of the ticks.
std::vector<double> TickYs(const TRangeScale &AScale)
{
    std::vector<double> ys;
    for (const TScaleTick &t : AScale.SliderList())
        ys.push_back(t.Y);
    return ys;
}

// The ticks share the height evenly whatever their values, and between two neighbours the value
// runs linearly. With 10, 20 and 1000 each segment takes 200 pixels, so the fraction 0.25 is the
// middle of the first one, 10 + 0.5 * 10 = 15, and 0.75 the middle of the second, 20 + 0.5 * 980 =
// 510.
TEST(RangeScaleTest, TicksAreSpreadEvenlyAndTheScaleIsLinearBetweenThem)
{
    struct Probe
    {
        // Height above the bottom tick, from 0 to 1.
        double Fraction;
        double Value;
    };
    struct Case
    {
        const char *Title;
        // What goes into InitTicks, unsorted and with duplicates on purpose.
        std::vector<double> Values;
        // What Ticks has to return: ascending, without duplicates and rounded to two decimals.
        std::vector<double> Ticks;
        // Expected place of each tick, in the order of Ticks. A single tick stands in the middle
        // at 0.5.
        std::vector<double> Fractions;
        // Values read between and on the ticks. A single tick of 50 makes a scale from 0 to 100,
        // twice its value. The 3.14159 case shows that the position still reads the exact boundary
        // although the tick says 3.14.
        std::vector<Probe> Probes;
    } cases[] = {
        {"10, 20 and 1000",
         {1000, 10, 20},
         {10, 20, 1000},
         {0, 0.5, 1},
         {{0, 10}, {0.25, 15}, {0.5, 20}, {0.75, 510}, {1, 1000}}},
        {"one tick of 50", {50}, {50}, {0.5}, {{0, 0}, {0.5, 50}, {1, 100}}},
        {"2 and 2 merge into one", {2, 2}, {2}, {0.5}, {{0, 0}, {0.5, 2}, {1, 4}}},
        {"3.14159 enters the ticks as 3.14", {3.14159}, {3.14}, {0.5}, {{0.5, 3.14159}}},
        {"negative and positive",
         {-5, 0, 5, 105},
         {-5, 0, 5, 105},
         {0, 1.0 / 3, 2.0 / 3, 1},
         {{1.0 / 6, -2.5}, {5.0 / 6, 55}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TRangeScale scale = ScaleOf(c.Values);
        EXPECT_EQ(scale.Ticks(), c.Ticks);
        // An assertion, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(scale.SliderList().size(), c.Fractions.size());
        for (std::size_t i = 0; i < c.Fractions.size(); ++i)
            EXPECT_DOUBLE_EQ(scale.SliderList()[i].Y, At(scale, c.Fractions[i]));
        // Neighbouring ticks enclose a segment, so four ticks give three. One tick has no
        // neighbour and still gets one segment, which the max covers.
        EXPECT_EQ(scale.Segments().size(), std::max<std::size_t>(1, c.Ticks.size() - 1));
        for (const Probe &p : c.Probes) {
            SCOPED_TRACE(p.Fraction);
            const std::optional<double> value = scale.ValueAtPosition(At(scale, p.Fraction));
            // Stops the case here, since dereferencing an empty optional on the next line would be
            // undefined.
            ASSERT_TRUE(value.has_value());
            EXPECT_NEAR(*value, p.Value, 1e-9);
        }
    }
    // Beyond the ends the scale reads its ends; the walk comes back down after going up.
    TRangeScale scale = ScaleOf({10, 20, 1000});
    // 50 pixels above the top tick still reads 1000. SegPos is then 1, the index of the upper of
    // the two segments, and goes back to 0 for a position below the bottom tick.
    EXPECT_NEAR(*scale.ValueAtPosition(scale.PosYMax() - 50), 1000, 1e-9);
    EXPECT_EQ(scale.SegPos(), 1);
    EXPECT_NEAR(*scale.ValueAtPosition(scale.PosYMin() + 50), 10, 1e-9);
    EXPECT_EQ(scale.SegPos(), 0);
}

// With no ticks there is no segment to interpolate in, so the position, the hover and the press
// have to cope with an empty scale without inventing a value or a tick.
TEST(RangeScaleTest, AScaleWithoutTicksShowsNoValueAndTakesNoClick)
{
    TRangeScale scale = ScaleOf({});
    EXPECT_TRUE(scale.Ticks().empty());
    EXPECT_TRUE(scale.Segments().empty());
    EXPECT_FALSE(scale.ValueAtPosition(At(scale, 0.5)).has_value());
    scale.MouseEnter();
    // The mouse is given at the centre of a tick, half a tick height below its top, so the hover
    // tick's top would land on the fraction 0.5.
    scale.MouseMove(At(scale, 0.5) + TRangeScale::TickHeight / 2);
    EXPECT_FALSE(scale.HoverValue().has_value());
    EXPECT_FALSE(scale.MouseDown(At(scale, 0.5) + TRangeScale::TickHeight / 2));
    EXPECT_TRUE(scale.SliderList().empty());
    EXPECT_TRUE(scale.EditorLines(TFormatSettings()).isEmpty());
    // Values from the editor make the first ticks.
    EXPECT_TRUE(scale.ApplyEditor({"7"}, TFormatSettings()));
    // ApplyEditor is enough to bring an empty scale to life: the layout follows without a call of
    // InitTicks.
    EXPECT_EQ(scale.Ticks(), std::vector<double>{7});
}

// Several of these boundaries share one text: 0.001, 0.002 and 0.004 all show as 0.00. If
// ApplyEditor parsed the lines alone, they would collapse into one boundary, so a line that still
// has its old text has to bring back the exact value behind it.
TEST(RangeScaleTest, TheEditorKeepsUntouchedBoundariesExactAndRoundsTypedOnes)
{
    const TFormatSettings dot;
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    const std::vector<double> cuts{0.001, 0.002, 0.004, 0.007, 0.012, 1234.5678};
    struct Case
    {
        const char *Title;
        // Stands for the user: takes the lines the editor showed and returns those it is left
        // with.
        std::function<QStringList(QStringList)> Edit;
        const TFormatSettings *Format;
        // Expected result of ApplyEditor: whether it found at least one number.
        bool Read;
        // Exact boundaries expected afterwards, in ascending order although the editor lists them
        // from the largest down.
        std::vector<double> Vertexes;
    } cases[] = {
        {"unchanged", [](QStringList ALines) { return ALines; }, &dot, true, cuts},
        {"one line retyped",
         [](QStringList ALines) {
             ALines[0] = "2000.456";
             return ALines;
         },
         &dot,
         true,
         {0.001, 0.002, 0.004, 0.007, 0.012, 2000.46}},
        {"a line added between, blanks around",
         [](QStringList ALines) {
             // The new line pushes the old ones below it down by one, and these still have to find
             // their exact values. The typed number is trimmed and rounded to 3.14.
             ALines.insert(1, "  3.14159 ");
             return ALines;
         },
         &dot,
         true,
         {0.001, 0.002, 0.004, 0.007, 0.012, 3.14, 1234.5678}},
        {"lines that are no numbers are skipped",
         [](QStringList ALines) {
             // Unreadable lines in the middle and at the end must not disturb how the remaining
             // lines are matched.
             ALines.insert(2, "abc");
             ALines.append("");
             return ALines;
         },
         &dot, true, cuts},
        {"nothing readable keeps the ticks",
         [](QStringList) {
             // With no number at all ApplyEditor returns false and leaves the boundaries alone,
             // rather than emptying the scale.
             return QStringList{"x", ""};
         },
         &dot, false, cuts},
        {"a comma separator",
         [](QStringList) {
             // With a comma as separator "1.5" is no number and drops out. -0.125 lies exactly
             // between -0.13 and -0.12, and the expected result is the one with the even last
             // digit.
             return QStringList{"1,5", "1.5", "-0,125"};
         },
         &comma,
         true,
         {-0.12, 1.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TRangeScale scale = ScaleOf(cuts);
        const QStringList lines = scale.EditorLines(*c.Format);
        // One line for each boundary, even where the texts are equal.
        ASSERT_EQ(lines.size(), 6);
        EXPECT_EQ(lines.front(), c.Format == &dot ? "1234.57" : "1234,57");
        EXPECT_EQ(lines.back(), c.Format == &dot ? "0.00" : "0,00");
        EXPECT_EQ(scale.ApplyEditor(c.Edit(lines), *c.Format), c.Read);
        EXPECT_EQ(scale.Vertexes(), c.Vertexes);
        // A layout follows in every case.
        EXPECT_EQ(scale.Ticks().size(), c.Vertexes.size());
    }
}

// The characters the editor lets through depend on the format: a point is refused while the comma
// is the separator and accepted with the default settings.
TEST(RangeScaleTest, TheEditorTakesSignsDigitsAndTheSeparatorOnly)
{
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    for (QChar ch : QStringLiteral("-0123456789,"))
        EXPECT_TRUE(TRangeScale::IsNumChar(ch, comma)) << ch.toLatin1();
    // No exponent, plus sign or blank gets in. U+0663 is an Arabic-Indic digit, which
    // QChar::isDigit would accept, so the check has to be limited to 0 to 9.
    for (QChar ch : QStringLiteral(".a E+ \u0663"))
        EXPECT_FALSE(TRangeScale::IsNumChar(ch, comma)) << int(ch.unicode());
    EXPECT_TRUE(TRangeScale::IsNumChar(QLatin1Char('.'), TFormatSettings()));
    EXPECT_EQ(TRangeScale::TickText(3.14159, TFormatSettings()), "3.14");
    // The expected text keeps seven significant digits and fills the two decimals with zeros, so
    // -1234567.891 becomes -1234568,00.
    EXPECT_EQ(TRangeScale::TickText(-1234567.891, comma), "-1234568,00");
    double value = 0;
    // C's strtod would read "INF" as infinity, but a boundary has to be a number written in
    // digits. Blanks alone are refused too and do not count as zero.
    EXPECT_FALSE(TRangeScale::ParseNumber("INF", value, TFormatSettings()));
    EXPECT_FALSE(TRangeScale::ParseNumber("   ", value, TFormatSettings()));
}

// Follows the order a real mouse gives: enter, move, press, move, release. MouseDown reports
// whether a tick was added, TickMouseUp whether one was deleted.
TEST(RangeScaleTest, TheMouseAddsDragsAndDeletesTicks)
{
    // Ticks are placed by their top while the mouse points at their centre, so this half is added
    // to each mouse position that should hit a given fraction.
    const double half = TRangeScale::TickHeight / 2;
    // Hovering previews the value under the mouse; a press adds a tick there and drags it.
    TRangeScale scale = ScaleOf({10, 20, 1000});
    scale.MouseEnter();
    scale.MouseMove(At(scale, 0.75) + half);
    EXPECT_TRUE(scale.HoverVisible());
    EXPECT_DOUBLE_EQ(scale.HoverY(), At(scale, 0.75));
    EXPECT_EQ(scale.HoverValue(), 510);
    EXPECT_TRUE(scale.MouseDown(At(scale, 0.75) + half));
    // The press that adds a tick also grabs it, and the preview gives way to the real tick.
    EXPECT_TRUE(scale.IsDragging());
    EXPECT_FALSE(scale.HoverVisible());
    // 0.625 is a quarter of the way through the upper segment: 20 + 0.25 * 980 = 265. This holds
    // only because the new tick does not split the segments before the next layout.
    scale.MouseMove(At(scale, 0.625) + half);
    // False although the release is over the scale: the drag ends but nothing was deleted.
    EXPECT_FALSE(scale.TickMouseUp(10, true));
    EXPECT_FALSE(scale.IsDragging());
    ASSERT_EQ(scale.SliderList().size(), 4u);
    EXPECT_EQ(scale.SliderList()[2].Value, 265);
    // The ticks keep their places until the next layout.
    EXPECT_DOUBLE_EQ(scale.SliderList()[2].Y, At(scale, 0.625));
    // The editor's lines already show the dragged value, before any layout.
    EXPECT_EQ(scale.EditorLines(TFormatSettings()), QStringList({"1000.00", "265.00", "20.00", "10.00"}));

    // At the very top the hover tick sits on the end: no tick is added.
    scale.MouseMove(scale.PosYMax() - 30);
    // The position is clamped to the top, where the tick of 1000 already stands.
    EXPECT_FALSE(scale.MouseDown(scale.PosYMax() - 30));

    // A press without a move leaves the value exact; a drag rounds what it reads.
    TRangeScale exact = ScaleOf({10.123456, 20});
    // Takes tick 0 at 5 pixels below its top. That offset is subtracted from later mouse
    // positions, so a move to Y + 5 leaves the tick in place.
    exact.TickMouseDown(0, 20, 5);
    exact.MouseMove(exact.SliderList()[0].Y + 5);
    exact.TickMouseUp(20, true);
    // Reading the value back from the position would have rounded it to 10.12.
    EXPECT_EQ(exact.SliderList()[0].Value, 10.123456);
    exact.TickMouseDown(0, 20, 5);
    // Half way between the boundaries is 10.123456 + 0.5 * 9.876544 = 15.061728, stored as 15.06.
    exact.MouseMove(At(exact, 0.5) + 5);
    exact.TickMouseUp(20, true);
    EXPECT_EQ(exact.Vertexes(), (std::vector<double>{15.06, 20}));

    // The "X" deletes a tick released on it over the scale, never the only one.
    struct Case
    {
        const char *Title;
        std::vector<double> Values;
        // X within the tick, measured from its left edge. From DelPos on it lies on the "X".
        double PressX;
        double ReleaseX;
        // Whether the mouse is still over the scale when the button is released.
        bool Over;
        // Number of ticks expected after the release.
        std::size_t Left;
    } cases[] = {
        {"on the X", {10, 20}, TRangeScale::DelPos + 4, TRangeScale::DelPos + 4, true, 1},
        {"the only tick", {50}, TRangeScale::DelPos + 4, TRangeScale::DelPos + 4, true, 1},
        {"released off the X", {10, 20}, TRangeScale::DelPos + 4, TRangeScale::DelPos - 20, true, 2},
        {"released off the scale", {10, 20}, TRangeScale::DelPos + 4, TRangeScale::DelPos + 4, false, 2},
        {"pressed on the value", {10, 20}, 40, TRangeScale::DelPos + 4, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        TRangeScale s = ScaleOf(c.Values);
        s.TickMouseDown(0, c.PressX, 8);
        // The press alone decides whether a deletion is armed. With a single tick it never is, so
        // the scale cannot be emptied this way.
        EXPECT_EQ(s.DelTrigger(), c.Values.size() > 1 && c.PressX >= TRangeScale::DelPos);
        EXPECT_EQ(s.TickMouseUp(c.ReleaseX, c.Over), c.Left < c.Values.size());
        EXPECT_EQ(s.SliderList().size(), c.Left);
        // The release clears the trigger whether or not a tick went, so it cannot leak into the
        // next press.
        EXPECT_FALSE(s.DelTrigger());
    }
}

// Dragging may carry a tick over its neighbours. Here 10 is moved to the fraction 0.9, which reads
// 20 + 0.8 * 10 = 28 and lies beyond the tick of 20. BuildScale then restores the even spacing.
TEST(RangeScaleTest, ALayoutSortsTicksDraggedPastEachOther)
{
    TRangeScale scale = ScaleOf({10, 20, 30});
    scale.TickMouseDown(0, 20, 0);
    scale.MouseMove(At(scale, 0.9));
    scale.TickMouseUp(20, true);
    EXPECT_EQ(scale.SliderList().back().Value, scale.Vertexes().back());
    scale.BuildScale();
    EXPECT_EQ(TickYs(scale), (std::vector<double>{At(scale, 0), At(scale, 0.5), At(scale, 1)}));
    // The two iterators come from separate calls, so Ticks has to return a reference to one vector
    // and not a copy.
    EXPECT_TRUE(std::is_sorted(scale.Ticks().begin(), scale.Ticks().end()));
    // A new height takes effect at the next layout.
    scale.SetHeight(200);
    // The bottom tick is still at 10 - 8.5 + 400 = 401.5 and comes to 201.5 once the scale is
    // built again.
    EXPECT_EQ(scale.SliderList().front().Y, Top - TRangeScale::TickHeight / 2 + Height);
    scale.BuildScale();
    EXPECT_EQ(scale.SliderList().front().Y, Top - TRangeScale::TickHeight / 2 + 200);
}

// Drives the shown widget with simulated mouse events and checks the TRangeScale inside it. The
// widget is sized so that the scale is again 400 high and the fractions of At can be reused.
class TickScaleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dotted frame 400 high.
        Widget.resize(200, Height + 2 * TTickScale::Margin);
        Widget.show();
        // The tests rely on the sizes the widget has once it is really shown, so a window that
        // never appears ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Widget));
        QObject::connect(&Widget, &TTickScale::TicksChanged, [this] { ++Changes; });
    }

    // The mouse on the tick's centre line at a fraction of the height.
    QPoint MouseAt(double AFraction, int AX = TTickScale::TickLeft + 40) const
    {
        // QPoint holds whole pixels, so the sum is cut. The fractions used here fall on whole
        // pixels anyway: 0.75 gives 102.5 + 8.5 = 111.
        return QPoint(AX, int(At(Widget.Scale(), AFraction) + TRangeScale::TickHeight / 2));
    }

    TTickScale Widget;
    // Counts TicksChanged. Tests compare it before and after an action, since the setup of the
    // ticks may add to it as well.
    int Changes = 0;
};

TEST_F(TickScaleTest, APressOnTheScaleAddsATickAtTheValueUnderTheMouse)
{
    Widget.InitTicks({10, 20, 1000});
    EXPECT_EQ(Widget.ScaleRect(), QRectF(TTickScale::ScaleLeft, TTickScale::Margin, TTickScale::ScaleWidth, Height));
    // Tops start half a tick above the frame, so that the centre line of the top tick lies on the
    // frame's edge.
    EXPECT_EQ(Widget.Scale().PosYMax(), TTickScale::Margin - TRangeScale::TickHeight / 2);
    QTest::mouseMove(&Widget, MouseAt(0.75));
    EXPECT_TRUE(Widget.Scale().HoverVisible());
    EXPECT_EQ(Widget.Scale().HoverValue(), 510);
    const int before = Changes;
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, MouseAt(0.75));
    // Only growth is checked: a click is a press and a release, and the number of signals it sends
    // is left open.
    EXPECT_GT(Changes, before);
    ASSERT_EQ(Widget.Scale().SliderList().size(), 4u);
    EXPECT_EQ(Widget.Scale().Vertexes(), (std::vector<double>{10, 20, 510, 1000}));
    // Over a tick the preview hides.
    QTest::mouseMove(&Widget, MouseAt(0.5));
    EXPECT_FALSE(Widget.Scale().HoverVisible());
}

TEST_F(TickScaleTest, TheOnlyTicksXDeletesNothingAndAnotherTicksXDeletesIt)
{
    Widget.InitTicks({50});
    // DelPos counts from the tick's left edge, so TickLeft is added to get an X in the widget.
    const QPoint onX = MouseAt(0.5, TTickScale::TickLeft + int(TRangeScale::DelPos) + 6);
    EXPECT_EQ(Widget.TickAt(onX), 0);
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, onX);
    EXPECT_EQ(Widget.Scale().SliderList().size(), 1u);
    EXPECT_EQ(Widget.Scale().SliderList()[0].Value, 50);

    Widget.InitTicks({10, 20});
    // Fraction 1 is the upper tick, 20, which leaves 10 behind.
    QTest::mouseClick(&Widget, Qt::LeftButton, {}, MouseAt(1, TTickScale::TickLeft + int(TRangeScale::DelPos) + 6));
    ASSERT_EQ(Widget.Scale().SliderList().size(), 1u);
    EXPECT_EQ(Widget.Scale().SliderList()[0].Value, 10);
}

TEST_F(TickScaleTest, AResizeLaysTheTicksOutAgainAfterAPause)
{
    Widget.InitTicks({10, 20});
    // 222 less the two margins of 11 leaves a scale 200 high.
    Widget.resize(200, 222);
    // At once only the bottom moves; the ticks follow with the timer.
    EXPECT_EQ(Widget.Scale().PosYMin(), Widget.Scale().PosYMax() + 200);
    // The lowest tick still stands where the old height of 400 put it.
    EXPECT_EQ(Widget.Scale().SliderList().front().Y, Widget.Scale().PosYMax() + Height);
    // The timer is looked up by its object name, so renaming it breaks this test.
    QTimer *timer = Widget.findChild<QTimer *>("tmr1");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), TTickScale::RelayoutDelay);
    // Called directly to spare the wait. The handler also has to stop the timer, or the layout
    // would be repeated at each interval.
    Widget.tmr1Timer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(Widget.Scale().SliderList().front().Y, Widget.Scale().PosYMin());
}

} // namespace
