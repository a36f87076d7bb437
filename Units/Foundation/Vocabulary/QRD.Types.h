#pragma once

#include "Platform/zkEnum.h"
#include "Platform/zkSet.h"

// Enumerations of the project-file model, written to project files by value name.
// Kept apart from the model classes because the shared vocabulary (texts and
// colours of conditions, ranges and evaluations) needs them too.

ZK_ENUM(TReportType, rtStandart, rtCustom, rtUniversalLists, rtSmart)
ZK_ENUM(TChartStyle, None, Line, Pie, CompareLines, CompareHistogram, Bar, BarShare, BarShareTruncated, MultiLine,
        MultiRatio)
ZK_ENUM(TSelectedType, None, Parameter, Cluster)
ZK_ENUM(TBarType, Auto, Day, Week, Month, Year)
ZK_ENUM(TRobotShowType, Table, Chart, All)
ZK_ENUM(TCondition, None, SelectedPeriod, Empty, NotEmpty, Equals, More, MoreOrEqual, Less, LessOrEqual, NotEqual,
        Contains)
ZK_ENUM(TDateRange, None, ThisYear, ThisMonth, ThisWeek, Yesterday, Today, LastMonth, NextMonth)
ZK_ENUM(TValueDate, None, BeginTime, EndTime, Now)
ZK_ENUM(TRatioType, Count, Sum, Average, Max, Min, Days, Text, IF_)
ZK_ENUM(TRatioFunc, None, Plus, PlusPositive, Minus, Multiply, Divide, Percent, Duration)
ZK_ENUM(TRatioPeriod, Current, Trend, Base)
ZK_ENUM(TRatingType, None, QUALITY, SCORING, ABC)
ZK_ENUM(TDivideByType, None, Share, Allocation)
ZK_ENUM(TRatioScoringChange, None, Conversion, Probability, Sum)
ZK_ENUM(TComparePeriod, NoCompare, Previous, Day, Week, Last2Weeks, Month, Last2Months, Year, days28, Smart28, Custom)
ZK_ENUM(TPeriodFast, Custom, Day, Week, Month, Year, WholeYear, PreviousWeek, PreviousMonth, Days28, All, AllTillToday,
        AllTillYesterday, Planned)
ZK_ENUM(TPeriodClustersType, None, Months, WeekDays, Days, Hours, Weeks, Total)
ZK_ENUM(TEvaluation, None, Awful, Bad, WorseUsual, Usual, BetterUsual, Good, Excellent)
ZK_ENUM(TAim, None, Aim, AntiAim)
ZK_ENUM(TEntityType, None, DEAL, LEAD, CONTACT, COMPANY)

// Not stored in files.
using TPeriodClusters = TSet<TPeriodClustersType>;
