/*
 * Holds the plan of one source column as a grid that reads and writes the project's plan objects
 * directly, with the headers as its only copy. Load or ChooseParameter picks the plan, and
 * FillPlan then rebuilds the headers and appends segments for clusters that lack one, so even
 * showing a plan can change the project. Rows are segments by index, while values are found by the
 * header's text, which is why headers, ratio names and value names have to stay equal. Changes to
 * the set of segments end in FillPlan.
 */
#include "Forms/zkPlansModel.h"

#include "Forms/zkEditorModels.h"
#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <QSet>

QStringList TPlansModel::DefaultValueColumns()
{
    return {QStringLiteral("Sum"),    QStringLiteral("Count"),  QStringLiteral("Others"), QStringLiteral("Plan 2"),
            QStringLiteral("Plan 3"), QStringLiteral("Plan 4"), QStringLiteral("Plan 5"), QStringLiteral("Plan 6")};
}

TQRDPlans *TPlansModel::Plans() const
{
    return FQrdFile ? FQrdFile->Kernel()->Code()->Plans() : nullptr;
}

void TPlansModel::Load(TQRDQrdFile *AQrdFile, TFinance *AFin)
{
    FQrdFile = AQrdFile;
    FFin = AFin;
    // Cleared first because the old plan may belong to another project. It stays null when the
    // project has no plan and there are no source columns; the grid then has headers but no rows.
    FPlanParam = nullptr;
    if (Plans() && Plans()->IsEmpty()) {
        if (FFin && !FFin->ParametersInitial().empty()) {
            const TParameter *responsible = FFin->FindParameterFromInitial(GlobalStrings.Responsible);
            CreateDefaultPlanParam(responsible ? responsible->Name() : FFin->ParametersInitial().front()->Name());
        }
    } else if (Plans()) {
        FPlanParam = Plans()->First();
    }
    FillPlan();
}

QStringList TPlansModel::ParameterEntries() const
{
    QStringList entries;
    if (FFin)
        for (const auto &p : FFin->ParametersInitial())
            entries << p->Name();
    return entries;
}

int TPlansModel::ParameterEntryIndex() const
{
    return FPlanParam ? int(ParameterEntries().indexOf(FPlanParam->Name)) : -1;
}

TQRDPlanParam *TPlansModel::CreateDefaultPlanParam(const QString &AColumn)
{
    if (!Plans())
        return nullptr;
    // The new plan starts with two segments, the fixed rows, and eight ratios: three translated
    // names plus "Plan 2" to "Plan 6", which mid(3) takes from the default headers. It also
    // becomes the shown plan, but the grid is stale until the caller runs FillPlan.
    auto plan = std::make_unique<TQRDPlanParam>();
    plan->Name = AColumn;
    for (const QString &name : {GlobalStrings.Total, GlobalStrings.Default})
        plan->PlanSegments()->Add()->Name = name;
    // The last five are not translated.
    QStringList columns{GlobalStrings.Sum, GlobalStrings.Count, GlobalStrings.Others};
    columns << DefaultValueColumns().mid(3);
    for (const QString &name : columns)
        plan->PlanRatios()->Add()->Name = name;
    FPlanParam = Plans()->Add(std::move(plan));
    return FPlanParam;
}

void TPlansModel::ChooseParameter(const QString &AColumn)
{
    if (!Plans())
        return;
    FPlanParam = Plans()->ElementsByName(AColumn);
    if (!FPlanParam)
        CreateDefaultPlanParam(AColumn);
    FillPlan();
}

TParameter *TPlansModel::Column() const
{
    if (!FFin || !FPlanParam)
        return nullptr;
    // The initial parameters win over the current ones. The result is null when neither list knows
    // the plan's name, and FillPlan and Clear then leave the segments alone.
    if (TParameter *p = FFin->FindParameterFromInitial(FPlanParam->Name))
        return p;
    return FFin->FindParameterFromParameters(FPlanParam->Name);
}

void TPlansModel::FillPlan()
{
    // Starting from the nine default headers, the plan's ratios overwrite from column 1 on. A plan
    // with two ratios keeps the defaults from column 3; a ninth ratio has index 8, needs column 9
    // and so lengthens the list.
    FHeaders = QStringList{QStringLiteral("Name")} + DefaultValueColumns();
    if (!FPlanParam)
        return;
    const TQRDPlanRatios *ratios = FPlanParam->PlanRatios();
    for (int i = 0; i < ratios->Count(); ++i) {
        if (i + 1 >= FHeaders.size())
            FHeaders << QString();
        FHeaders[i + 1] = ratios->Elements(i)->Name;
    }
    TParameter *column = Column();
    if (!column)
        return;
    TQRDPlanSegments *segments = FPlanParam->PlanSegments();
    for (const TCluster *cluster : column->Clusters()) {
        // Tested before each addition: at 50 segments one more is still added, giving 51 rows with
        // 50 as the last index, and at 51 the loop ends.
        if (segments->Count() > LastClusterRow)
            break;
        if (!segments->ElementsByName(cluster->Name()))
            segments->Add()->Name = cluster->Name();
    }
}

int TPlansModel::RowCount() const
{
    return FPlanParam ? FPlanParam->PlanSegments()->Count() : 0;
}

TQRDPlanSegment *TPlansModel::Segment(int ARow) const
{
    // The one range check for rows. Without a plan RowCount is 0, so each index gives null.
    return ARow >= 0 && ARow < RowCount() ? FPlanParam->PlanSegments()->Elements(ARow) : nullptr;
}

QString TPlansModel::Header(int ACol) const
{
    return ACol >= 0 && ACol < ColumnCount() ? FHeaders[ACol] : QString();
}

QString TPlansModel::Cell(int ARow, int ACol) const
{
    const TQRDPlanSegment *segment = Segment(ARow);
    if (!segment || ACol < 0 || ACol >= ColumnCount())
        return {};
    if (ACol == 0)
        return segment->Name;
    // A value that was never entered and one stored as NoValue both show as an empty cell.
    const TQRDPlanValue *value = segment->PlanValues()->ElementsByName(Header(ACol));
    return !value || value->Value == NoValue ? QString() : FloatToStr(value->Value);
}

void TPlansModel::EditDone(int ARow, int ACol, const QString &AText)
{
    TQRDPlanSegment *segment = Segment(ARow);
    if (!segment || !IsEditable(ARow, ACol) || ACol >= ColumnCount())
        return;
    if (ACol == 0) {
        segment->Name = AText;
        return;
    }
    const QString name = Header(ACol);
    TQRDPlanValue *value = segment->PlanValues()->ElementsByName(name);
    if (!value) {
        value = segment->PlanValues()->Add();
        value->Name = name;
    }
    double number = 0;
    // Text that is no number, an emptied cell included, stores NoValue and so blanks the cell.
    value->Value = TryStrToFloat(AText, number) ? number : NoValue;
}

bool TPlansModel::RenameColumn(int ACol)
{
    if (!FPlanParam || ACol < 1 || ACol >= ColumnCount())
        return false;
    const QString previous = Header(ACol);
    QString answer = previous;
    if (!UserInterface().InputQuery(GlobalStrings.NameOfMetrics, QString(), answer) || answer == previous ||
        IsBlankName(answer))
        return false;
    TQRDPlanRatios *ratios = FPlanParam->PlanRatios();
    // A column the plan does not name yet is kept under its header first.
    while (ratios->Count() < ACol)
        ratios->Add()->Name = Header(ratios->Count() + 1);
    // With three ratios and ACol 5, the loop has added Header(4) and Header(5), since the right
    // side is evaluated before Add raises the count. Column 5 is then ratio 4, because column 0
    // holds the segment names.
    TQRDPlanRatio *ratio = ratios->Elements(ACol - 1);
    // The name that counts from here on is the one UniqueName returns, not the typed answer. The
    // values of every segment have to take it too, or Cell would no longer find them under the new
    // header.
    ratio->Name = UniqueName(*ratios, answer, ratio);
    for (TQRDPlanSegment *segment : *FPlanParam->PlanSegments())
        for (TQRDPlanValue *value : *segment->PlanValues())
            if (value->Name == previous)
                value->Name = ratio->Name;
    // The header shows where later values of this column go.
    FHeaders[ACol] = ratio->Name;
    return true;
}

void TPlansModel::Clear()
{
    const TParameter *column = Column();
    if (!column)
        return;
    QSet<QString> names;
    // The names to keep come from the initial clusters, whereas FillPlan adds rows from the
    // current ones. Both sides are lowered, so case makes no difference.
    for (const TCluster *cluster : column->ClustersInitial())
        names.insert(cluster->Name().toLower());
    TQRDPlanSegments *segments = FPlanParam->PlanSegments();
    // Backwards, so that a deletion does not shift the rows still to be checked; the fixed rows
    // are never reached.
    for (int i = segments->Count() - 1; i >= FixedRows; --i) {
        QString name = segments->Elements(i)->Name;
        // A trend mark and its blank stand before the value.
        if (name.startsWith(QChar(0x25B2)) || name.startsWith(QChar(0x25BC)))
            name = name.mid(2);
        if (!names.contains(name.toLower()))
            segments->Delete(i);
    }
    FillPlan();
}

void TPlansModel::AddSegment()
{
    if (!FPlanParam)
        return;
    FPlanParam->PlanSegments()->Add()->Name = QStringLiteral("Name");
    FillPlan();
}

bool TPlansModel::DeleteSegment(int ARow)
{
    if (!Segment(ARow) || ARow < FixedRows)
        return false;
    // When the row stood for one of the column's current clusters, the FillPlan that follows can
    // append a segment of that name again at the end.
    FPlanParam->PlanSegments()->Delete(ARow);
    FillPlan();
    return true;
}
