#pragma once

// A hover callout with a header and rows of name and value, sized to its rows;
// the analysis frame shows one over its grids and one over its chart, and both
// can be copied as text.

#include "Foundation/Vocabulary/zkTypes.h"

#include <QList>
#include <QWidget>

class QFrame;
class QLabel;
class QTableWidget;
class TCalloutPanel;

class THintFrame : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 20;
    static constexpr int MaxHeight = 450;

    explicit THintFrame(QWidget *AOwner);

    void Show();
    void Hide();
    void Add(const THintData &AData);
    void Clear();
    // Lays the rows out again; only while shown.
    void Update();
    void AdjustWidth();
    QString ToClipboardString(QChar ASeparator) const;

    QList<THintData> &HData() { return FHData; }
    const QList<THintData> &HData() const { return FHData; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue) { FAutoSize = AValue; }
    QString HeaderText() const { return FHeaderText; }
    void SetHeaderText(const QString &AValue);
    // The chart series the hint was last built for (-1: none).
    int CurrObj() const { return FCurrObj; }
    void SetCurrObj(int AValue) { FCurrObj = AValue; }
    // The point index the hint was last built for (-1 after the mouse left a series).
    int Tag() const { return FTag; }
    void SetTag(int AValue) { FTag = AValue; }

    TCalloutPanel *Callout() const { return CalloutPanel1; }
    QLabel *Header() const { return Label1; }
    QFrame *HeaderLine() const { return Line1; }
    QTableWidget *Grid() const { return Grid1; }
    // The widths AdjustWidth gave the two columns.
    double NameWidth() const { return FNameWidth; }
    double ValueWidth() const { return FValueWidth; }

private:
    void FillGrid();
    double HeaderHeight() const;

    TCalloutPanel *CalloutPanel1 = nullptr;
    QLabel *Label1 = nullptr;
    QFrame *Line1 = nullptr;
    QTableWidget *Grid1 = nullptr;
    QList<THintData> FHData;
    bool FAutoSize = true;
    QString FHeaderText;
    int FCurrObj = -1;
    int FTag = -1;
    double FNameWidth = 80;
    double FValueWidth = 80;
};
