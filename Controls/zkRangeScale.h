#pragma once

// The scale of the range boundaries without widgets: ticks at screen positions with
// their values, spread evenly by a layout so that the scale is linear between
// neighbouring ticks, the value at a position, what the mouse does to ticks and the
// text of the editor beside them. Positions are the Y of a tick's top edge.

#include "Foundation/Text/zkFormat.h"

#include <QStringList>

#include <optional>
#include <vector>

struct TScaleTick
{
    double Value = 0;
    double Y = 0;
};

// One gap between neighbouring ticks of the last layout: sMin is the Y of its upper
// end, sMax that of its lower end, where the value is Dx; the value at a Y inside is
// (sMax - Y) x K + Dx.
struct Segment
{
    double sMin = 0;
    double sMax = 0;
    double Dx = 0;
    double K = 0;
};

// Orders ticks by value, ascending.
struct TSliderComparer
{
    static int Compare(const TScaleTick &ALeft, const TScaleTick &ARight);
    bool operator()(const TScaleTick &ALeft, const TScaleTick &ARight) const { return Compare(ALeft, ARight) < 0; }
};

class TRangeScale
{
public:
    // A tick: a callout with its arrow on the left, its value and a delete mark "X"
    // at its right end, which begins DelPos from its left.
    static constexpr double TickWidth = 136;
    static constexpr double TickHeight = 17;
    static constexpr double ArrowWidth = 8;
    static constexpr double ArrowLength = 15;
    static constexpr double DelPos = 118;
    // The active tick when none is dragged: the hover tick.
    static constexpr int HoverTick = -1;

    // The scale's top edge and height: a tick's centre sits on the top edge at the
    // highest value and on the bottom edge at the lowest.
    void SetScale(double ATop, double AHeight);
    // A new height moves the bottom only; the ticks stay until the next layout.
    void SetHeight(double AHeight);
    double PosYMax() const { return FPosYMax; }
    double PosYMin() const { return FPosYMin; }

    // One tick per value, then the layout.
    void InitTicks(const std::vector<double> &AValues);
    // A tick at the bottom; its index.
    int AddTick(double AValue);
    // Sorts the ticks, merges equal ones and spreads them evenly from the bottom up;
    // a single tick sits in the middle of a scale from 0 to twice its value.
    void BuildScale();
    // The value of the last layout at AY (clamped to the scale); none without ticks.
    std::optional<double> ValueAtPosition(double AY);
    void SortTicks();

    const std::vector<TScaleTick> &SliderList() const { return FSliderList; }
    // The tick values of the last layout, ascending, each rounded to two decimals.
    const std::vector<double> &Ticks() const { return FTicks; }
    const std::vector<Segment> &Segments() const { return FSegments; }
    int SegPos() const { return FSegPos; }

    // ---- The editor ----

    // The ticks' value texts, the highest first.
    QStringList EditorLines(const TFormatSettings &AFormat) const;
    // Reads the lines from the last to the first; every line that is a number becomes
    // a tick, replacing all ticks when at least one was read; then the layout. A line
    // that still shows a tick's text keeps that tick's exact value, a typed number is
    // rounded to two decimals. True when a number was read.
    bool ApplyEditor(const QStringList &ALines, const TFormatSettings &AFormat);
    // The ticks' values, ascending: what the parameter stores.
    std::vector<double> Vertexes() const;

    // ---- The mouse (Y on the scale's widget, X within a tick) ----

    bool HoverVisible() const { return FHoverVisible; }
    double HoverY() const { return FHoverY; }
    // The value the hover tick previews; none over a scale without ticks.
    std::optional<double> HoverValue() const { return FHoverValue; }
    // The dragged tick's index, or HoverTick.
    int ActiveTick() const { return FActiveTick; }
    bool IsDragging() const { return FActiveTick != HoverTick; }
    bool DelTrigger() const { return FDelTrigger; }

    void MouseEnter();
    void MouseLeave();
    // Moves the active tick to the mouse: the hover tick previews the value there, a
    // dragged tick takes it.
    void MouseMove(double AY);
    // A press on the scale outside every tick adds a tick at the hover tick's value
    // and drags it; true when one was added.
    bool MouseDown(double AY);
    // A press on tick AIndex at (AX, AY) within it starts its drag; a press on its
    // delete mark arms the delete unless it is the only tick.
    void TickMouseDown(int AIndex, double AX, double AY);
    // The release: AX within the active tick, AOver when it happened over the scale or
    // a tick. A tick armed for delete and released on its mark goes; true then.
    bool TickMouseUp(double AX, bool AOver);

    static double RoundTo2(double AValue);
    // Fixed-point, 7 significant digits, 2 decimals.
    static QString TickText(double AValue, const TFormatSettings &AFormat);
    // A finite number in the format; blanks around it allowed.
    static bool ParseNumber(const QString &AText, double &AValue, const TFormatSettings &AFormat);
    // What the editor takes as typed: "-", digits and the format's decimal separator.
    static bool IsNumChar(QChar AChar, const TFormatSettings &AFormat);

private:
    double Clamped(double AY) const;

    std::vector<TScaleTick> FSliderList;
    std::vector<double> FTicks;
    std::vector<Segment> FSegments;
    int FSegPos = 0;
    double FPosYMax = 0;
    double FPosYMin = 0;
    bool FHoverVisible = false;
    double FHoverY = 0;
    std::optional<double> FHoverValue;
    int FActiveTick = HoverTick;
    // Added to the mouse's Y to give the active tick's: half a tick up while
    // hovering, the grab point within the tick while dragging.
    double FYShift = -TickHeight / 2;
    bool FDelTrigger = false;
};
