/*
 * Shows and edits the saved views of a project file as text cells, with the condition, value and
 * ratio taken from the view's trigger. The selection is just a row and a column number; the view
 * is fetched again by View, which answers null for a row that does not exist. SelectCell sets both
 * numbers and hands out the entries of a drop-down, and Choose then uses them to store the picked
 * entry, while EditDone takes typed text with its own row and column. Load comes first and leaves
 * nothing selected.
 */
#include "Forms/zkViewsModel.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

namespace {

// Titles and Names are indexed by the column number, so a new column needs its text at the same
// place in both.
const char *const Titles[TViewsModel::ColumnCount] = {"Name",      "Comment", "Export", "Ratio",
                                                      "Condition", "Value",   "List ID"};
const char *const Names[TViewsModel::ColumnCount] = {"cViewName",      "cViewComment", "cViewExport", "cViewRatio",
                                                     "cViewCondition", "cViewValue",   "cViewListID"};

} // namespace

QString TViewsModel::ColumnTitle(int ACol)
{
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(Titles[ACol]) : QString();
}

QString TViewsModel::ColumnName(int ACol)
{
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(Names[ACol]) : QString();
}

bool TViewsModel::IsTypedColumn(int ACol)
{
    return ACol == cViewName || ACol == cViewComment || ACol == cViewValue || ACol == cViewListID;
}

void TViewsModel::Load(TQRDQrdFile *AQrdFile, TFinance *AFin)
{
    FQrdFile = AQrdFile;
    FFin = AFin;
    FRow = -1;
    FSelectedColumn = -1;
}

TQRDViews *TViewsModel::Views() const
{
    return FQrdFile ? FQrdFile->Views() : nullptr;
}

int TViewsModel::RowCount() const
{
    return Views() ? Views()->Count() : 0;
}

TQRDView *TViewsModel::View(int ARow) const
{
    return ARow >= 0 && ARow < RowCount() ? Views()->Elements(ARow) : nullptr;
}

// Condition, value and ratio stay blank while UseTrigger is off, even when the trigger holds
// settings. The export choice does not depend on it.
QString TViewsModel::Cell(int ARow, int ACol) const
{
    const TQRDView *view = View(ARow);
    if (!view)
        return {};
    const TQRDTrigger *trigger = view->Trigger();
    switch (ACol) {
    case cViewName:
        return view->Name;
    case cViewComment:
        return view->Comment;
    case cViewListID:
        return view->ListID;
    case cViewExport:
        return TzkSysUtils::EnumToStr<TRobotShowType>(Ord(trigger->ShowType), true);
    case cViewCondition:
        return trigger->UseTrigger ? ConditionText(trigger->Condition) : QString();
    case cViewValue:
        return trigger->UseTrigger ? FloatToStr(trigger->SegmentValue) : QString();
    case cViewRatio:
        return trigger->UseTrigger ? trigger->Ratio : QString();
    default:
        return {};
    }
}

TCellAction TViewsModel::SelectCell(int ARow, int ACol)
{
    TCellAction action;
    if (!View(ARow) || ACol < 0 || ACol >= ColumnCount)
        return action;
    FRow = ARow;
    FSelectedColumn = ACol;
    if (ACol == cViewExport || ACol == cViewCondition || ACol == cViewRatio) {
        action.Kind = TCellAction::TKind::DropDown;
        action.Entries = Entries(ACol);
        action.Current = EntryIndexOf(action.Entries, Cell(ARow, ACol));
        action.MinWidth = DropDownMinWidth;
        action.DropsDown = false;
    }
    return action;
}

// Enumeration entries are listed in value order from 0, so position and value agree and Choose can
// cast Value back. Without a kernel the ratio list is empty.
TEditorEntries TViewsModel::Entries(int ACol) const
{
    TEditorEntries entries;
    switch (ACol) {
    case cViewRatio:
        if (FFin) {
            QList<QPair<QString, TRatio *>> ratios;
            FFin->FillStringsWithRatios(ratios, false, false);
            for (const auto &[text, ratio] : ratios)
                entries.push_back({text, int(entries.size()), ratio});
        }
        break;
    case cViewCondition:
        for (int i = 0; i < int(EnumCount<TCondition>()); ++i)
            entries.push_back({ConditionText(static_cast<TCondition>(i)), i, nullptr});
        break;
    case cViewExport:
        for (int i = 0; i < int(EnumCount<TRobotShowType>()); ++i)
            entries.push_back({TzkSysUtils::EnumToStr<TRobotShowType>(i, true), i, nullptr});
        break;
    default:
        break;
    }
    return entries;
}

// An earlier SelectCell or EditDone decides the row and column. Picking a condition or ratio
// switches the trigger on, or Cell would keep the choice blank; the export choice leaves the
// switch alone.
void TViewsModel::Choose(int AEntry)
{
    TQRDView *view = View(FRow);
    const TEditorEntries entries = Entries(FSelectedColumn);
    if (!view || AEntry < 0 || AEntry >= int(entries.size()))
        return;
    TQRDTrigger *trigger = view->Trigger();
    const TEditorEntry &entry = entries[std::size_t(AEntry)];
    switch (FSelectedColumn) {
    case cViewExport:
        trigger->ShowType = static_cast<TRobotShowType>(entry.Value);
        break;
    case cViewCondition:
        trigger->Condition = static_cast<TCondition>(entry.Value);
        trigger->UseTrigger = true;
        break;
    case cViewRatio:
        trigger->Ratio = entry.Text;
        trigger->UseTrigger = true;
        break;
    default:
        break;
    }
}

void TViewsModel::EditDone(int ARow, int ACol, const QString &AText)
{
    TQRDView *view = View(ARow);
    if (!view)
        return;
    FRow = ARow;
    FSelectedColumn = ACol;
    switch (ACol) {
    case cViewName:
        // Its own name is not taken: confirming it unchanged keeps it.
        view->Name = UniqueName(*Views(), AText, view);
        break;
    case cViewComment:
        view->Comment = AText;
        break;
    case cViewValue: {
        double value = 0;
        // Text that is no number keeps the old value. A stored number does not set UseTrigger, so
        // it shows only once a condition or ratio is chosen.
        if (TryStrToFloat(AText, value))
            view->Trigger()->SegmentValue = value;
        break;
    }
    case cViewListID:
        view->ListID = AText;
        break;
    default:
        break;
    }
}

int TViewsModel::Add()
{
    if (!Views())
        return -1;
    auto view = std::make_unique<TQRDView>();
    // Named before it joins the list, so the name is not compared with itself.
    view->Name = UniqueName(*Views(), GlobalStrings.View);
    Views()->Add(std::move(view));
    FRow = RowCount() - 1;
    return FRow;
}

bool TViewsModel::Delete()
{
    if (!View(FRow))
        return false;
    Views()->Delete(FRow);
    // The row number stays, so the following view becomes the selected one, and past the end it
    // steps back. Deleting row 2 of 3 views gives row 1; deleting a single view gives -1, nothing
    // selected.
    if (FRow >= RowCount())
        FRow = RowCount() - 1;
    return true;
}

bool TViewsModel::MoveUp()
{
    if (!View(FRow) || FRow == 0)
        return false;
    Views()->Move(FRow, FRow - 1);
    // The row follows the moved view, so repeated calls carry the same view on.
    --FRow;
    return true;
}

bool TViewsModel::MoveDown()
{
    if (!View(FRow) || FRow >= RowCount() - 1)
        return false;
    Views()->Move(FRow, FRow + 1);
    ++FRow;
    return true;
}
