#pragma once

// The rules of the chart and table options and of the ratio menus, without widgets:
// what the ribbon shows for a chart style, which ratios the menus offer, their texts,
// and what adding or linking a ratio writes into a project file.

#include "Forms/zkRibbonRules.h"

#include <QObject>
#include <QPointer>
#include <QString>

class TQRDQrdFile;
class TQRDRatio;
class TRatio;

// One entry of the "Add ratio" submenu. The value and the frames are held by name and
// by pointer that follows their life, so an entry never reaches what has gone.
struct TMenuRatio
{
    // A ratio for a value: the value, its column, the kind's name, type and division.
    QString ClusterName;
    QString ParameterName;
    QString KindName;
    TRatioType RatioType = TRatioType::Count;
    TDivideByType DividedBy = TDivideByType::None;
    // A ratio linked into another project: its name, and the target frame.
    QString SubRatio;
    QPointer<QObject> Frame;
};

// The ribbon after the chart style changed: "Legend" and its check box only where a
// legend is drawn (every style but Line), "Show empty value" on or off.
TRibbonStates ChartStyleStates(TChartStyle AStyle, bool AEmptyValueShown);

// A ratio of the current period the chart can draw: valid, no plan, and a share only
// of a count or a sum.
bool IsChartRatio(const TRatio &ARatio);
// A hidden standard ratio the Kanban's "Add ratio" offers for a value.
bool IsAddableRatio(const TRatio &ARatio);

// "Add ratio "<name>" into" for the Ratios tab, "Add ratio "<name>"" for the Kanban
// (both words translated).
QString AddRatioIntoText(const QString &ARatioName);
QString AddRatioForValueText(const QString &AClusterName);
// "Show only "<name>"".
QString ShowOnlyText(const QString &AClusterName);
// "Hide column [<header>]".
QString HideColumnText(const QString &AHeader);

// A ratio of the value: "<cluster>, <kind>" (made valid) of that type at the front of
// the custom ratios, restricted by a filter named after the value, which is made once
// (one condition on the column holding that one segment). Allocation becomes Share.
TQRDRatio *AddValueRatio(TQRDQrdFile &AQrdFile, const QString &AClusterName, const QString &AParameterName,
                         const QString &AKindName, TRatioType ARatioType, TDivideByType ADividedBy);
// A ratio of another project: "<document>: <ratio>" (made valid) at the front of the
// target's custom ratios, naming the reference project file and its ratio.
TQRDRatio *AddSubRatio(TQRDQrdFile &ATarget, const QString &ADocumentName, const QString &AProjectName,
                       const QString &ARatioName);
// The reference project is stored as a project file (its name ends in ".qrd").
bool IsSavedReference(const QString &AProjectName);
