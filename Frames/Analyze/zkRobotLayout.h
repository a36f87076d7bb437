#pragma once

// The Artificial Intelligence view without widgets: one row per cluster of every
// analysed column with the kernel's mark and reliability, the priority and the
// suggested action that follow from them, the rows the view's filter sets let
// through, and how the coloured columns are drawn.

#include "Frames/Analyze/zkCellDraw.h"
#include "Frames/Analyze/zkKanbanLayout.h"

#include "Kernel/KernelFin.h"

#include <QStringList>

#include <vector>

struct TRobotRow
{
    QStringList Cells;
    // The row's cluster (the kernel's All for the first row).
    TObjectRef Cluster;
    TMarkType Mark = TMarkType::mtSatisfactory;
    TReliabilityType Reliability = TReliabilityType::rlLow;
    TPriorityType Priority = TPriorityType::ptOptional;
};

struct TRobotLayout
{
    // Half the common default column width.
    static constexpr double ColumnWidth = 175;
    // The fixed columns before the ratios.
    static constexpr int ParameterColumn = 1;
    static constexpr int SegmentColumn = 2;
    static constexpr int MarkColumn = 3;
    static constexpr int PriorityColumn = 4;
    static constexpr int ToDoColumn = 5;

    QStringList Headers;
    std::vector<TRobotRow> Rows;
};

// Mark × reliability: bad and high is urgent; good and high, or bad and medium, is
// recommended; everything else optional.
TPriorityType RobotPriority(TMarkType AMark, TReliabilityType AReliability);
QString RobotPriorityText(TPriorityType APriority);
// "To praise" or "To the meeting" for urgent and recommended rows; empty otherwise.
QString RobotAction(TPriorityType APriority, TMarkType AMark);

// The view's rows over the kernel (which compares periods): All first, then the
// visible clusters of every column but the date column, except columns whose first
// cluster is the empty value. The first column, headed by the frame's ratio, is the
// trend of the kernel's default ratio: its period is Trend for the computation and
// its own again afterwards, also when the computation fails. AClearValues writes
// plain numbers.
TRobotLayout BuildRobotLayout(TFinance &AFin, const QString &ARatioName, bool AClearValues);

// How a cell is drawn: columns 0 and 4 in the colour of the row's mark, column 3 in
// its own; columns 3 and 4 bold for an urgent row; other columns by default.
struct TRobotCellLook
{
    bool Custom = false;
    // 0: the grid's own text colour.
    TAlphaColor Color = 0;
    bool Bold = false;
    // Even rows are filled white first.
    bool FillWhite = false;
};

namespace RobotColors {
constexpr TAlphaColor Good = 0xFF008000;
constexpr TAlphaColor Bad = 0xFFFF0000;
constexpr TAlphaColor Other = 0xFF0000FF;
constexpr TAlphaColor Header = 0xFF4A4A4A;
} // namespace RobotColors

TRobotCellLook RobotCellLook(const TRobotRow &ARow, int AColumn, int ARowIndex);
