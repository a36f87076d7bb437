#pragma once

// The "Plans" tab of the "Filters, ratios" editor without widgets: the plan of one
// source column (its segments as rows: "Total", "Default" and the column's values;
// its named value columns), made with its defaults when the project has none, and
// what editing, renaming a value column and "Clear" store. Every change goes
// straight into the project file's plans.

#include <QString>
#include <QStringList>

class TFinance;
class TParameter;
class TQRDPlanParam;
class TQRDPlanSegment;
class TQRDPlans;
class TQRDQrdFile;

class TPlansModel
{
public:
    // Cluster rows are added while the next row is at most this.
    static constexpr int LastClusterRow = 50;
    // "Total" and "Default" come first and keep their names.
    static constexpr int FixedRows = 2;

    // The value-column headers of the grid before a plan names them.
    static QStringList DefaultValueColumns();

    // Chooses the first plan, or makes one for the "Responsible" column (else the
    // first source column) when the project has none; then fills the grid.
    void Load(TQRDQrdFile *AQrdFile, TFinance *AFin);
    // The source columns the plan can be for, and the one of the shown plan (-1: not listed).
    QStringList ParameterEntries() const;
    int ParameterEntryIndex() const;
    TQRDPlanParam *Plan() const { return FPlanParam; }
    // The plan of that column, made when it has none; the grid is filled again.
    void ChooseParameter(const QString &AColumn);
    TQRDPlanParam *CreateDefaultPlanParam(const QString &AColumn);

    // Rows for the plan's segments, then one for each of the column's clusters that
    // has none, appended to the plan as a segment, up to row 50.
    void FillPlan();
    int RowCount() const;
    // Column 0 is "Name", then the value columns.
    int ColumnCount() const { return int(FHeaders.size()); }
    QString Header(int ACol) const;
    QString Cell(int ARow, int ACol) const;
    // The names of "Total" and "Default".
    static bool IsBold(int ARow, int ACol) { return ACol == 0 && ARow < FixedRows; }
    static bool IsEditable(int ARow, int ACol) { return ACol > 0 || ARow >= FixedRows; }
    void EditDone(int ARow, int ACol, const QString &AText);
    // Asks for a value column's new name; the header then shows the name it is kept
    // under. True when renamed.
    bool RenameColumn(int ACol);
    // Drops the segments after the first two that are no value of the column.
    void Clear();
    void AddSegment();
    bool DeleteSegment(int ARow);
    // The value-column headers (the plan-ratio choices of the user ratios).
    QStringList ValueColumns() const { return FHeaders.mid(1); }

private:
    TQRDPlans *Plans() const;
    TParameter *Column() const;
    TQRDPlanSegment *Segment(int ARow) const;

    TQRDQrdFile *FQrdFile = nullptr;
    TFinance *FFin = nullptr;
    TQRDPlanParam *FPlanParam = nullptr;
    QStringList FHeaders;
};
