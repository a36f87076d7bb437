/*
 * Holds the condition grid of one filter as rows of text and carries the user's clicks and edits
 * back into the filter's conditions. Show builds the rows; SelectCell then makes one condition
 * current, in FParameter, FParameterIndex and FSelectedColumn, and says what the grid should open.
 * Choose and ApplySegments work on that current condition, so they need a SelectCell first, while
 * EditDone finds its condition by row. Changes are made in the condition, and WriteRow renders its
 * row again, so the texts follow the filter.
 */
#include "Forms/zkFilterConditionsModel.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <QSet>

#include <algorithm>

namespace {

// Both tables are indexed by column number, so their order has to stay that of the column
// constants.
const char *const ColumnTitles[TFilterConditionsModel::ColumnCount] = {
    "Parameter", "Segments", "Exclude", "Condition", "Value", "Date range", "Include empty", "OR condition"};
const char *const ColumnNames[TFilterConditionsModel::ColumnCount] = {
    "cParameter", "cSegment", "cExclude", "cCondition", "cValue", "cDateRange", "cIncludeEmpty", "cOR"};

QString BoolText(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

QString TFilterConditionsModel::ColumnTitle(int ACol)
{
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(ColumnTitles[ACol]) : QString();
}

QString TFilterConditionsModel::ColumnName(int ACol)
{
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(ColumnNames[ACol]) : QString();
}

// Looks the name up in the kernel's initial parameters, ignoring case. Null means no kernel or no
// such column, and callers have to allow for both; the kernel keeps ownership.
TParameter *TFilterConditionsModel::Column(const QString &AName) const
{
    if (!FFin)
        return nullptr;
    for (const auto &p : FFin->ParametersInitial())
        if (p->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

// Empty conditions are deleted before the rows are built, which can destroy the object FParameter
// points to. Pointers to conditions taken before this call must not be used after it. A null
// filter leaves the grid without rows.
void TFilterConditionsModel::Show(TQRDFilter *AFilter)
{
    if (AFilter)
        AFilter->DeleteEmptyParameters();
    FFilter = AFilter;
    // The selected condition may have been empty and gone.
    FParameter = nullptr;
    FRows.clear();
    if (!FFilter)
        return;
    // With FAllParameters there is one row per kernel column, showing "False" flags until a
    // condition fills it; a condition whose column is gone gets no row. Otherwise each condition
    // has its row, even without a column.
    if (FAllParameters) {
        if (FFin)
            for (const auto &p : FFin->ParametersInitial()) {
                std::array<QString, ColumnCount> row;
                row[cParameter] = p->Name();
                row[cExclude] = row[cIncludeEmpty] = row[cOR] = BoolText(false);
                FRows.push_back(row);
            }
    } else {
        for (const TQRDParameter *condition : *FFilter->Parameters()) {
            std::array<QString, ColumnCount> row;
            row[cParameter] = condition->Name;
            FRows.push_back(row);
        }
    }
    for (int row = 0; row < RowCount(); ++row)
        if (FFilter->Parameters()->ElementsByName(FRows[std::size_t(row)][cParameter]))
            WriteRow(row);
}

QString TFilterConditionsModel::Cell(int ARow, int ACol) const
{
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount)
        return {};
    return FRows[std::size_t(ARow)][std::size_t(ACol)];
}

// Only a date column takes its value from a list; a row whose column is not found counts as typed.
bool TFilterConditionsModel::IsValueTyped(int ARow) const
{
    const TParameter *column = Column(Cell(ARow, cParameter));
    return !column || column->ParameterType() != TParameterType::ptDate;
}

// Finds the condition by the row's parameter name, not by position, since the rows may list
// columns without a condition. With ACreate a missing one is added to the filter, which owns it;
// callers that only read pass false so that the filter stays unchanged.
TQRDParameter *TFilterConditionsModel::ConditionOfRow(int ARow, bool ACreate)
{
    if (!FFilter || ARow < 0 || ARow >= RowCount())
        return nullptr;
    const QString name = Cell(ARow, cParameter);
    TQRDParameter *condition = FFilter->Parameters()->ElementsByName(name);
    if (!condition && ACreate) {
        // Removed again at the next refill or OK while it stays empty.
        auto created = std::make_unique<TQRDParameter>();
        created->Name = name;
        created->Value = NoValue;
        condition = FFilter->Parameters()->Add(std::move(created));
    }
    return condition;
}

void TFilterConditionsModel::WriteRow(int ARow)
{
    const TQRDParameter *c = ConditionOfRow(ARow, false);
    if (!c)
        return;
    auto &row = FRows[std::size_t(ARow)];
    row[cParameter] = c->Name;
    QStringList segments;
    c->Segments()->FillStringList(segments);
    row[cSegment] = segments.join(QStringLiteral(", "));
    if (c->Condition != TCondition::None) {
        row[cCondition] = ConditionText(c->Condition);
        // The order decides which of three stored values is shown: the text for Contains, else a
        // date choice, else the number, with NoValue shown as blank.
        if (c->Condition == TCondition::Contains)
            row[cValue] = c->ValueStr;
        else if (c->ValueDate != TValueDate::None)
            row[cValue] = ValueDateText(c->ValueDate);
        else
            row[cValue] = c->Value == NoValue ? QString() : FloatToStr(c->Value);
    } else {
        row[cCondition].clear();
    }
    // The cell is blanked for conditions that take no value, but the condition keeps its own: 5
    // entered under a comparison shows again after a change to Empty and back.
    if (c->Condition == TCondition::None || c->Condition == TCondition::Empty || c->Condition == TCondition::NotEmpty)
        row[cValue].clear();
    row[cDateRange] = c->DateRange == TDateRange::None ? QString() : DateRangeText(c->DateRange);
    row[cExclude] = BoolText(c->Exclude);
    row[cIncludeEmpty] = BoolText(c->EmptyInclude);
    row[cOR] = BoolText(c->ORCondition);
}

TCellAction TFilterConditionsModel::SelectCell(int ARow, int ACol, bool ASegmentsOpen)
{
    TCellAction action;
    if (ARow < 0 || ARow >= RowCount() || ACol < 0 || ACol >= ColumnCount)
        return action;
    // "Parameter" opens the segments too, but its click still selects the row.
    const int col = ACol == cParameter ? cSegment : ACol;
    FSelectedColumn = col;
    FParameterIndex = ARow;
    // The condition is created at the click, so that a following Choose or ApplySegments has an
    // object to write to.
    FParameter = ConditionOfRow(ARow, true);
    const TParameter *column = Column(Cell(ARow, cParameter));
    // A condition on a column the data no longer has edits as text and flags only.
    if (!column)
        return action;
    if (col == cSegment) {
        action.Kind = ASegmentsOpen ? TCellAction::TKind::CloseSegments : TCellAction::TKind::OpenSegments;
        action.SelectsCell = ACol == cParameter;
        return action;
    }
    const bool isDate = column->ParameterType() == TParameterType::ptDate;
    if (col == cCondition || (isDate && (col == cDateRange || col == cValue))) {
        action.Kind = TCellAction::TKind::DropDown;
        action.Entries = Entries(col);
        // A text that is not among the entries gives -1, which becomes 0, so the drop-down starts
        // on its first entry.
        action.Current = std::max(0, EntryIndexOf(action.Entries, Cell(ARow, col)));
        action.MinWidth = DropDownMinWidth;
        action.SelectsCell = false;
    }
    return action;
}

// The offer depends on the type of the current condition's column, so FParameter has to be set
// before the call; without it, or without its column, the list is empty.
TEditorEntries TFilterConditionsModel::Entries(int ACol) const
{
    TEditorEntries entries;
    const TParameter *column = FParameter ? Column(FParameter->Name) : nullptr;
    if (!column)
        return entries;
    switch (ACol) {
    case cCondition:
        for (int i = 0; i < int(EnumCount<TCondition>()); ++i) {
            const auto condition = static_cast<TCondition>(i);
            bool offered = true;
            switch (column->ParameterType()) {
            case TParameterType::ptString:
                offered = condition == TCondition::None || condition == TCondition::Empty ||
                    condition == TCondition::NotEmpty || condition == TCondition::Contains;
                break;
            case TParameterType::ptNumerical:
                offered = condition != TCondition::SelectedPeriod && condition != TCondition::Contains;
                break;
            case TParameterType::ptDate:
                offered = condition != TCondition::Contains;
                break;
            }
            if (offered)
                entries.push_back({ConditionText(condition), i, nullptr});
        }
        break;
    case cDateRange:
        for (int i = 0; i < int(EnumCount<TDateRange>()); ++i)
            entries.push_back({DateRangeText(static_cast<TDateRange>(i)), i, nullptr});
        break;
    case cValue:
        if (column->ParameterType() == TParameterType::ptDate)
            for (int i = 0; i < int(EnumCount<TValueDate>()); ++i)
                entries.push_back({ValueDateText(static_cast<TValueDate>(i)), i, nullptr});
        break;
    default:
        break;
    }
    return entries;
}

void TFilterConditionsModel::Choose(int AEntry)
{
    if (!FParameter)
        return;
    const TEditorEntries entries = Entries(FSelectedColumn);
    if (AEntry < 0 || AEntry >= int(entries.size()))
        return;
    // Position and ordinal differ once conditions are left out for a type, so the entry's Value is
    // cast, not AEntry.
    const int value = entries[std::size_t(AEntry)].Value;
    switch (FSelectedColumn) {
    case cCondition:
        FParameter->Condition = static_cast<TCondition>(value);
        break;
    case cDateRange:
        FParameter->DateRange = static_cast<TDateRange>(value);
        break;
    case cValue:
        FParameter->ValueDate = static_cast<TValueDate>(value);
        break;
    default:
        return;
    }
    // The whole row is rendered, as a new condition can also blank or bring back the value cell.
    WriteRow(FParameterIndex);
}

void TFilterConditionsModel::EditDone(int ARow, int ACol, const QString &AText)
{
    TQRDParameter *condition = ConditionOfRow(ARow, true);
    if (!condition)
        return;
    const TParameter *column = Column(condition->Name);
    switch (ACol) {
    case cValue:
        if (!column)
            break;
        if (column->ParameterType() == TParameterType::ptNumerical) {
            double value = 0;
            // Text that is no number leaves the stored value as it was.
            if (TryStrToFloat(AText, value))
                condition->Value = value;
        } else {
            condition->ValueStr = AText;
        }
        break;
    case cExclude:
        condition->Exclude = AText == BoolText(true);
        break;
    case cOR:
        condition->ORCondition = AText == BoolText(true);
        break;
    case cIncludeEmpty:
        // Only date columns accept this flag; for others WriteRow puts the stored flag back in the
        // cell.
        if (column && column->ParameterType() == TParameterType::ptDate)
            condition->EmptyInclude = AText == BoolText(true);
        break;
    default:
        break;
    }
    // WriteRow renders the condition over this text, so a rejected entry does not stay in the
    // cell.
    FRows[std::size_t(ARow)][std::size_t(ACol)] = AText;
    WriteRow(ARow);
}

std::vector<TSegmentItem> TFilterConditionsModel::SegmentItems() const
{
    std::vector<TSegmentItem> items;
    TParameter *column = FParameter ? Column(FParameter->Name) : nullptr;
    if (!column)
        return items;
    // A stage column uses its current clusters only when they outnumber the initial ones; other
    // columns list the initial ones.
    const TClusterList &clusters = column->IsStages() && column->Clusters().size() > column->ClustersInitial().size()
        ? column->Clusters()
        : column->ClustersInitial();
    if (clusters.empty())
        return items;
    // Ticked segments come first, in the filter's order, including names no longer among the
    // clusters. The set keeps them from being listed again unticked below.
    QSet<QString> segments;
    for (const TQRDSegment *segment : *FParameter->Segments()) {
        items.push_back({segment->Name, true});
        segments.insert(segment->Name);
    }
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (segments.contains(clusters[i]->Name()))
            continue;
        items.push_back({clusters[i]->Name(), false});
        // The position counts ticked clusters too; the list ends after the first unticked one at
        // LastSegmentIndex or beyond.
        if (int(i) >= LastSegmentIndex)
            break;
    }
    return items;
}

void TFilterConditionsModel::ApplySegments(const QStringList &ATicked)
{
    if (!FParameter)
        return;
    FParameter->Segments()->FromStringList(ATicked, TQRDSegment::StaticClassInfo());
    // The row is written only if it still belongs to the current condition; the lookup passes
    // false so that it adds none.
    if (ConditionOfRow(FParameterIndex, false) == FParameter)
        WriteRow(FParameterIndex);
}

QStringList TFilterConditionsModel::SegmentNames() const
{
    QStringList names;
    if (FParameter)
        FParameter->Segments()->FillStringList(names);
    return names;
}

// The sort is stable and ignores case, so of lines differing only in case the one given first
// survives: "b", "A", "a" gives "A", "b".
QStringList TFilterConditionsModel::SortedDistinctLines(const QStringList &ALines)
{
    QStringList sorted = ALines;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    QStringList distinct;
    QSet<QString> seen;
    for (const QString &line : sorted) {
        const QString key = line.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        distinct << line;
    }
    return distinct;
}

void TFilterConditionsModel::SegmentsFromLines(const QStringList &ALines)
{
    ApplySegments(SortedDistinctLines(ALines));
}
