/*
 * Maps vertical positions to values over a list of movable ticks. BuildScale sorts the ticks,
 * spaces them evenly whatever their values, and derives one linear segment between neighbours;
 * ValueAtPosition reads those segments. A drag changes only the tick, while the segments stay as
 * they were until the next BuildScale, so the scale does not shift under the mouse. The text
 * editor's path replaces the ticks and rebuilds at once.
 */
#include "Controls/zkRangeScale.h"

#include <algorithm>
#include <cmath>

int TSliderComparer::Compare(const TScaleTick &ALeft, const TScaleTick &ARight)
{
    const double d = ALeft.Value - ARight.Value;
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

void TRangeScale::SetScale(double ATop, double AHeight)
{
    // Y grows downwards, so FPosYMax, the place of the highest value, is the smaller coordinate.
    // Only the limits change here; ticks and segments keep their positions until BuildScale runs.
    FPosYMax = ATop - TickHeight / 2;
    FPosYMin = FPosYMax + AHeight;
}

void TRangeScale::SetHeight(double AHeight)
{
    FPosYMin = FPosYMax + AHeight;
}

double TRangeScale::Clamped(double AY) const
{
    // The inner max keeps the upper bound from falling below the lower one when the height is
    // negative, which std::clamp does not allow.
    return std::clamp(AY, FPosYMax, std::max(FPosYMax, FPosYMin));
}

void TRangeScale::InitTicks(const std::vector<double> &AValues)
{
    FSliderList.clear();
    for (double v : AValues)
        AddTick(v);
    BuildScale();
}

int TRangeScale::AddTick(double AValue)
{
    // Placed at the bottom for now; BuildScale or the caller sets the real position.
    FSliderList.push_back({AValue, FPosYMin});
    return int(FSliderList.size()) - 1;
}

void TRangeScale::SortTicks()
{
    std::stable_sort(FSliderList.begin(), FSliderList.end(), TSliderComparer());
}

void TRangeScale::BuildScale()
{
    FSegPos = 0;
    FTicks.clear();
    FSegments.clear();
    // The ticks move: a drag under way ends here.
    FActiveTick = HoverTick;
    FYShift = -TickHeight / 2;
    FDelTrigger = false;
    // Sorting comes first because std::unique merges only neighbours.
    SortTicks();
    // Ticks of equal value are one boundary.
    FSliderList.erase(std::unique(FSliderList.begin(), FSliderList.end(),
                                  [](const TScaleTick &a, const TScaleTick &b) { return a.Value == b.Value; }),
                      FSliderList.end());
    const std::size_t n = FSliderList.size();
    const double span = FPosYMin - FPosYMax;
    if (n == 0)
        return;
    if (n == 1) {
        // Merged ticks come here too, so no step is divided by zero.
        TScaleTick &tick = FSliderList.front();
        tick.Y = (FPosYMax + FPosYMin) / 2;
        FTicks.push_back(RoundTo2(tick.Value));
        // A single tick sits in the middle of a scale from 0 at the bottom to twice its value at
        // the top. With value 50 and height 200 the slope is 0.5, so 100 units up gives 50.
        FSegments.push_back({FPosYMax, FPosYMin, 0, span > 0 ? 2 * tick.Value / span : 0});
        return;
    }
    const double step = span / double(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // Values 10, 20 and 40 over a height of 200 stand 100 apart, so the slopes below are 0.1
        // and 0.2.
        FSliderList[i].Y = FPosYMin - double(i) * step;
        FTicks.push_back(RoundTo2(FSliderList[i].Value));
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        Segment s;
        s.sMin = FSliderList[i + 1].Y;
        s.sMax = FSliderList[i].Y;
        s.Dx = FTicks[i];
        // Uses the rounded values, so ticks at 1.001 and 1.002 remain two ticks with a flat
        // segment between them.
        s.K = s.sMax > s.sMin ? (FTicks[i + 1] - FTicks[i]) / (s.sMax - s.sMin) : 0;
        FSegments.push_back(s);
    }
}

std::optional<double> TRangeScale::ValueAtPosition(double AY)
{
    if (FSegments.empty())
        return std::nullopt;
    const double y = Clamped(AY);
    const int last = int(FSegments.size()) - 1;
    // The search starts from the segment found last time, which is near the next position while
    // the mouse moves. It is clamped because the number of segments may have changed.
    int i = std::clamp(FSegPos, 0, last);
    // Segments run from the bottom up: a higher index lies higher on the screen.
    while (i < last && FSegments[std::size_t(i)].sMin > y)
        ++i;
    while (i > 0 && y > FSegments[std::size_t(i)].sMax)
        --i;
    FSegPos = i;
    const Segment &s = FSegments[std::size_t(i)];
    // Measured upwards from the segment's lower end: with sMax 100, slope 0.2 and Dx 20, y = 50
    // gives 50 * 0.2 + 20 = 30.
    return (s.sMax - y) * s.K + s.Dx;
}

QStringList TRangeScale::EditorLines(const TFormatSettings &AFormat) const
{
    QStringList lines;
    // Backwards through the ascending list, so the highest value is the top line, as on the scale.
    for (auto it = FSliderList.crbegin(); it != FSliderList.crend(); ++it)
        lines.append(TickText(it->Value, AFormat));
    return lines;
}

bool TRangeScale::ApplyEditor(const QStringList &ALines, const TFormatSettings &AFormat)
{
    FTicks.clear();
    std::vector<double> values;
    // Each old tick can be claimed by one line only. If two ticks print as the same text, two such
    // lines keep both exact values instead of the first one twice.
    std::vector<bool> taken(FSliderList.size(), false);
    for (auto line = ALines.crbegin(); line != ALines.crend(); ++line) {
        double value = 0;
        if (!ParseNumber(*line, value, AFormat))
            continue;
        // A boundary the user left alone is kept as it was, not as its two decimals.
        const QString text = line->trimmed();
        bool exact = false;
        for (std::size_t i = 0; i < FSliderList.size() && !exact; ++i)
            if (!taken[i] && TickText(FSliderList[i].Value, AFormat) == text) {
                taken[i] = true;
                value = FSliderList[i].Value;
                exact = true;
            }
        values.push_back(exact ? value : RoundTo2(value));
    }
    // When no line holds a number the old ticks stay and the result is false. Lines that cannot be
    // read are otherwise skipped without affecting the result.
    if (!values.empty()) {
        FSliderList.clear();
        for (double v : values)
            AddTick(v);
    }
    BuildScale();
    return !values.empty();
}

std::vector<double> TRangeScale::Vertexes() const
{
    std::vector<double> values;
    values.reserve(FSliderList.size());
    for (const TScaleTick &tick : FSliderList)
        values.push_back(tick.Value);
    // Sorted on a copy, since during a drag the list can be out of order and a dragged tick may
    // equal another.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// ---- The mouse ----

void TRangeScale::MouseEnter()
{
    if (!IsDragging())
        FHoverVisible = true;
}

void TRangeScale::MouseLeave()
{
    FHoverVisible = false;
}

void TRangeScale::MouseMove(double AY)
{
    // The shift turns the mouse position into the tick's position: half a tick height for
    // hovering, the grip point during a drag.
    const double y = Clamped(AY + FYShift);
    if (IsDragging()) {
        TScaleTick &tick = FSliderList[std::size_t(FActiveTick)];
        // A press without a move leaves the tick's value exact.
        if (tick.Y == y)
            return;
        tick.Y = y;
        if (const std::optional<double> value = ValueAtPosition(y))
            tick.Value = RoundTo2(*value);
        return;
    }
    FHoverY = y;
    const std::optional<double> value = ValueAtPosition(y);
    FHoverValue = value ? std::optional<double>(RoundTo2(*value)) : std::nullopt;
}

bool TRangeScale::MouseDown(double AY)
{
    if (IsDragging())
        return false;
    // Refreshes the hover position and value for this press, which then become the new tick's.
    MouseMove(AY);
    // Both ends are excluded, so no tick is added on the limits to which positions outside the
    // scale are clamped.
    if (!FHoverValue || !(FPosYMax < FHoverY && FHoverY < FPosYMin))
        return false;
    const int index = AddTick(*FHoverValue);
    FSliderList[std::size_t(index)].Y = FHoverY;
    FActiveTick = index;
    FHoverVisible = false;
    // A delete armed by an earlier press is not this tick's.
    FDelTrigger = false;
    return true;
}

void TRangeScale::TickMouseDown(int AIndex, double AX, double AY)
{
    if (AIndex < 0 || std::size_t(AIndex) >= FSliderList.size())
        return;
    FActiveTick = AIndex;
    FHoverVisible = false;
    // AY is the grip point inside the tick. Gripped at 3, with the mouse at 103, the tick stays at
    // 100 instead of jumping.
    FYShift = -AY;
    // The last tick cannot be deleted.
    FDelTrigger = AX >= DelPos && FSliderList.size() > 1;
}

bool TRangeScale::TickMouseUp(double AX, bool AOver)
{
    bool deleted = false;
    // Deletion needs both the press and the release in the delete area, with the mouse still over
    // the tick.
    if (IsDragging() && FDelTrigger && AX >= DelPos && AOver) {
        FSliderList.erase(FSliderList.begin() + FActiveTick);
        deleted = true;
    }
    FActiveTick = HoverTick;
    FYShift = -TickHeight / 2;
    FDelTrigger = false;
    // A dragged tick may have passed its neighbours, so indexes held from before this call may no
    // longer fit. Positions and segments are not rebuilt here.
    SortTicks();
    return deleted;
}

// ---- Texts ----

double TRangeScale::RoundTo2(double AValue)
{
    // Beyond this a double has no hundredths to round.
    if (!std::isfinite(AValue) || std::fabs(AValue) >= 1e15)
        return AValue;
    // In the default rounding mode halves go to the even neighbour: 0.125 becomes 12.5, then 12,
    // and returns 0.12.
    return std::nearbyint(AValue * 100) / 100;
}

QString TRangeScale::TickText(double AValue, const TFormatSettings &AFormat)
{
    return FloatToStrF(AValue, TFloatFormat::ffFixed, 7, 2, AFormat);
}

bool TRangeScale::ParseNumber(const QString &AText, double &AValue, const TFormatSettings &AFormat)
{
    const QString text = AText.trimmed();
    double value = 0;
    // AValue is written only on success, so the caller's value survives bad input; infinities and
    // NaN are refused too.
    if (text.isEmpty() || !TryStrToFloat(text, value, AFormat) || !std::isfinite(value))
        return false;
    AValue = value;
    return true;
}

bool TRangeScale::IsNumChar(QChar AChar, const TFormatSettings &AFormat)
{
    // Tests one character on its own, not its place in the number; text such as "1-2" passes here
    // and is left to ParseNumber.
    return AChar == QLatin1Char('-') || (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9')) ||
        AChar == AFormat.DecimalSeparator;
}
