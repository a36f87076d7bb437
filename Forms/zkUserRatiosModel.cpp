/*
 * Reads and edits the user ratios of a project file as a grid of text cells. Load takes the
 * project file and the kernel and picks a row; after that SelectCell, EditDone and the row
 * commands move the selection, held as the ratio pointer, its row and the column. A drop-down
 * takes two calls: SelectCell remembers the column and hands out the entries, then Choose builds
 * the same list again and stores the entry at the given position. Typed text goes through
 * EditDone, which is given its own row and column. Changes go straight into the project file's
 * ratios.
 */
#include "Forms/zkUserRatiosModel.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkGlobals.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"
#include "Kernel/KernelFin.h"

#include <QColor>
#include <QFileInfo>

namespace {

using M = TUserRatiosModel;

// ColumnName and ColumnTitle index the table by column number, so its rows must stand in the order
// of TColumn. A row left out would still compile and shift the texts after it.
struct TColumnInfo
{
    const char *Name;
    const char *Title;
};

// The plan-ratio column's title is made from the global strings.
const TColumnInfo Columns[M::ColumnCount] = {
    {"cName", "Name"},
    {"cFilter", "Filter"},
    {"cType", "Type"},
    {"cPeriodType", "Period"},
    {"cSumParam", "Sum parameter"},
    {"cDateParam", "Date parameter"},
    {"cUniqueBy", "Unique by"},
    {"cSymbol", "Symbol"},
    {"cValue1", "Value 1"},
    {"cRatio1", "Ratio 1"},
    {"cFunction", "Function"},
    {"cRatio2", "Ratio 2"},
    {"cValue2", "Value 2"},
    {"cSumParam2", "Sum parameter 2"},
    {"cDividedBy", "Conversion"},
    {"cPlanParameter", "Plan for parameter"},
    {"cPlanRatio", nullptr},
    {"cText", "Text"},
    {"cScoring", "Scoring"},
    {"cFromSub", "From another file"},
    {"cIF", "IF"},
    {"cElementID", "List Element ID"},
    {"cHideBars", "Hide bars"},
    {"cColor", "Color"},
};

template <typename E>
QString EnumText(E AValue)
{
    return TzkSysUtils::EnumToStr<E>(Ord(AValue), true);
}

// The position in the list equals the enumeration value, which Choose casts back. This holds only
// while the enumeration runs from 0 without gaps, as the loop counts up to EnumCount.
template <typename E>
TEditorEntries EnumEntries()
{
    TEditorEntries entries;
    for (int i = 0; i < int(EnumCount<E>()); ++i)
        entries.push_back({TzkSysUtils::EnumToStr<E>(i, true), i, nullptr});
    return entries;
}

// NoValue marks an unset number and shows as a blank cell. EditDone stores the same constant for
// text that is no number, so the exact comparison finds it.
QString ValueCellText(double AValue)
{
    return AValue == NoValue ? QString() : FloatToStr(AValue);
}

// Each entry's number is its position, since size() is read before the entry is added: columns A
// and B give blank 0, A 1, B 2 and the all-dates entry 3.
TEditorEntries ColumnListEntries(const TParameterList &AList)
{
    TEditorEntries entries{{QString(), 0, nullptr}};
    for (const TParameter *p : AList)
        entries.push_back({p->Name(), int(entries.size()), nullptr});
    entries.push_back({M::AllDatesEntry(), int(entries.size()), nullptr});
    return entries;
}

} // namespace

QString TUserRatiosModel::ColumnTitle(int ACol)
{
    if (ACol < 0 || ACol >= ColumnCount)
        return {};
    // Has to come before the table lookup, as this column's title there is null.
    if (ACol == cPlanRatio)
        return GlobalStrings.Plan + QStringLiteral(": ") + GlobalStrings.Ratio;
    return QLatin1String(Columns[ACol].Title);
}

QString TUserRatiosModel::ColumnName(int ACol)
{
    return ACol >= 0 && ACol < ColumnCount ? QLatin1String(Columns[ACol].Name) : QString();
}

bool TUserRatiosModel::IsTypedColumn(int ACol)
{
    return ACol == cName || ACol == cSymbol || ACol == cValue1 || ACol == cValue2 || ACol == cElementID;
}

void TUserRatiosModel::Load(TQRDQrdFile *AQrdFile, TFinance *AFin, int ACurrentRow)
{
    FQrdFile = AQrdFile;
    FFin = AFin;
    FSelectedColumn = -1;
    // The file must be set by now, because the rows are counted through it. In an empty table even
    // row 0 selects nothing.
    Select(ACurrentRow >= 0 && ACurrentRow < RowCount() ? ACurrentRow : 0);
}

TQRDCustomRatios *TUserRatiosModel::Ratios() const
{
    return FQrdFile ? FQrdFile->Kernel()->Code()->CustomRatios() : nullptr;
}

int TUserRatiosModel::RowCount() const
{
    return Ratios() ? Ratios()->Count() : 0;
}

TQRDRatio *TUserRatiosModel::Ratio(int ARow) const
{
    return ARow >= 0 && ARow < RowCount() ? Ratios()->Elements(ARow) : nullptr;
}

int TUserRatiosModel::RowOf(const TQRDRatio *ARatio) const
{
    return ARatio && Ratios() ? Ratios()->IndexOf(ARatio) : -1;
}

// The one place where FRatio and FRow change, so they agree: a ratio with its row, or null with
// -1. Delete and Copy test FRatio alone and rely on this.
void TUserRatiosModel::Select(int ARow)
{
    FRatio = Ratio(ARow);
    FRow = FRatio ? ARow : -1;
}

QString TUserRatiosModel::Cell(int ARow, int ACol) const
{
    const TQRDRatio *r = Ratio(ARow);
    if (!r)
        return {};
    switch (ACol) {
    case cName:
        return r->Name;
    case cFilter:
        return r->Filter;
    case cType:
        return EnumText(r->RatioType);
    case cPeriodType:
        return EnumText(r->PeriodType);
    case cSumParam:
        return r->SumParam;
    case cDateParam:
        return r->DateParam;
    case cUniqueBy:
        return r->UniqueByColumn;
    case cSymbol:
        return r->Symbol;
    case cValue1:
        return ValueCellText(r->Value1);
    case cRatio1:
        return r->Ratio1;
    case cFunction:
        return r->Func == TRatioFunc::None ? QString() : EnumText(r->Func);
    case cRatio2:
        return r->Ratio2;
    case cValue2:
        return ValueCellText(r->Value2);
    case cSumParam2:
        return r->SumParam2;
    case cDividedBy:
        return EnumText(r->DividedBy);
    case cPlanParameter:
        return r->Plan;
    case cPlanRatio:
        return r->PlanRatio;
    case cText:
        return r->TextColumn;
    case cScoring:
        return EnumText(r->Scoring);
    case cFromSub:
        return r->SubProject.isEmpty() ? QString() : r->SubProject + QStringLiteral(": ") + r->SubProjectRatio;
    case cIF:
        return r->CaseIF()->IsEmpty() ? QString() : GlobalStrings.Filled;
    case cElementID:
        return r->ElementID;
    case cHideBars:
        // Fixed words, not translated ones: EditDone compares the text with "True".
        return r->HideBars ? QStringLiteral("True") : QStringLiteral("False");
    case cColor:
        return r->Color;
    default:
        return {};
    }
}

TCellAction TUserRatiosModel::SelectCell(int ARow, int ACol)
{
    TCellAction action;
    if (!Ratio(ARow) || ACol < 0 || ACol >= ColumnCount)
        return action;
    Select(ARow);
    FSelectedColumn = ACol;
    // Colour and IF are tested first because neither is a typed or check column, so the last
    // branch would give them a drop-down.
    if (ACol == cColor) {
        action.Kind = TCellAction::TKind::ColorPicker;
        action.Color = FRatio->Color;
        action.MinWidth = ColorPickerMinWidth;
        action.SelectsCell = false;
    } else if (ACol == cIF) {
        action.Kind = TCellAction::TKind::OpenIF;
        action.SelectsCell = false;
    } else if (!IsTypedColumn(ACol) && !IsCheckColumn(ACol)) {
        action.Kind = TCellAction::TKind::DropDown;
        action.Entries = Entries(ACol);
        action.Current = EntryIndexOf(action.Entries, Cell(ARow, ACol));
        action.MinWidth = DropDownMinWidth;
        action.SelectsCell = false;
    }
    return action;
}

TEditorEntries TUserRatiosModel::Entries(int ACol) const
{
    switch (ACol) {
    case cType:
        return EnumEntries<TRatioType>();
    case cPeriodType:
        return EnumEntries<TRatioPeriod>();
    case cFunction:
        return EnumEntries<TRatioFunc>();
    case cDividedBy:
        return EnumEntries<TDivideByType>();
    case cScoring:
        return EnumEntries<TRatioScoringChange>();
    default:
        return ColumnEntries(ACol);
    }
}

// Starts with a blank entry, so that a setting can be cleared. Filters, ratios and plan columns
// need no kernel; without one the other lists hold just the blank entry.
TEditorEntries TUserRatiosModel::ColumnEntries(int ACol) const
{
    TEditorEntries entries{{QString(), 0, nullptr}};
    switch (ACol) {
    case cFilter:
        if (FQrdFile)
            for (const TQRDFilter *filter : *FQrdFile->Kernel()->Code()->Filters())
                entries.push_back({filter->Name, int(entries.size()), nullptr});
        return entries;
    case cRatio1:
    case cRatio2:
        if (Ratios())
            for (const TQRDRatio *ratio : *Ratios())
                entries.push_back({ratio->Name, int(entries.size()), nullptr});
        return entries;
    case cPlanRatio:
        // Calling an empty std::function would throw, so without SetPlanColumns the list stays at
        // its blank entry.
        if (FPlanColumns)
            for (const QString &name : FPlanColumns())
                entries.push_back({name, int(entries.size()), nullptr});
        return entries;
    case cFromSub:
        if (FFin) {
            QList<QPair<QString, TRatio *>> others;
            FFin->FillStringsWithRatios(others, true, false);
            for (const auto &[text, ratio] : others)
                entries.push_back({text, int(entries.size()), ratio});
        }
        return entries;
    default:
        break;
    }
    if (!FFin)
        return entries;
    switch (ACol) {
    case cSumParam:
    case cSumParam2:
        return ColumnListEntries(FFin->ParametersSumPossible());
    case cDateParam:
        return ColumnListEntries(FFin->ParametersTimePossible());
    case cUniqueBy:
    case cText:
    case cPlanParameter:
        return ColumnListEntries(FFin->ParametersInitialList());
    default:
        return {};
    }
}

// The list is built again from the selected column, so AEntry fits only while the filters, ratios
// and kernel columns are as they were when SelectCell handed the list out. Enumeration columns
// store the entry's number, the name columns its text.
void TUserRatiosModel::Choose(int AEntry)
{
    if (!FRatio)
        return;
    const TEditorEntries entries = Entries(FSelectedColumn);
    if (AEntry < 0 || AEntry >= int(entries.size()))
        return;
    const TEditorEntry &entry = entries[std::size_t(AEntry)];
    TQRDRatio &r = *FRatio;
    switch (FSelectedColumn) {
    case cType:
        r.RatioType = static_cast<TRatioType>(entry.Value);
        break;
    case cPeriodType:
        r.PeriodType = static_cast<TRatioPeriod>(entry.Value);
        break;
    case cFunction:
        r.Func = static_cast<TRatioFunc>(entry.Value);
        break;
    case cDividedBy:
        r.DividedBy = static_cast<TDivideByType>(entry.Value);
        break;
    case cScoring:
        r.Scoring = static_cast<TRatioScoringChange>(entry.Value);
        break;
    case cFilter:
        r.Filter = entry.Text;
        break;
    case cRatio1:
        r.Ratio1 = entry.Text;
        break;
    case cRatio2:
        r.Ratio2 = entry.Text;
        break;
    case cUniqueBy:
        r.UniqueByColumn = entry.Text;
        break;
    case cText:
        r.TextColumn = entry.Text;
        break;
    case cSumParam:
        r.SumParam = entry.Text;
        break;
    case cDateParam:
        r.DateParam = entry.Text;
        break;
    case cSumParam2:
        r.SumParam2 = entry.Text;
        break;
    case cPlanParameter:
        r.Plan = entry.Text;
        break;
    case cPlanRatio:
        r.PlanRatio = entry.Text;
        break;
    case cFromSub:
        r.Name = entry.Text;
        // The blank entry undoes the link. Clearing SubProject is enough for the cell, which shows
        // the other ratio's name only when SubProject is filled.
        if (entry.Text.isEmpty() || !entry.Ratio) {
            r.SubProject.clear();
            break;
        }
        r.SubProject = entry.Ratio->Fin() ? entry.Ratio->Fin()->ProjectName() : QString();
        r.SubProjectRatio = entry.Ratio->Name();
        // The link stays; it only works once the other analysis is a project file.
        if (QFileInfo(r.SubProject).suffix() != QLatin1String("qrd"))
            UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.SaveSub);
        break;
    default:
        break;
    }
}

void TUserRatiosModel::SetColor(const QString &AColorText)
{
    if (FRatio)
        FRatio->Color = AColorText;
}

void TUserRatiosModel::EditDone(int ARow, int ACol, const QString &AText)
{
    TQRDRatio *r = Ratio(ARow);
    if (!r)
        return;
    Select(ARow);
    FSelectedColumn = ACol;
    switch (ACol) {
    case cName:
        // Its own name is not taken: confirming it unchanged keeps it, and whatever names it.
        r->Name = UniqueName(*Ratios(), AText, r);
        break;
    case cSymbol:
        // One blank stands for the currency, kept apart from a cleared symbol.
        r->Symbol = AText == QLatin1String(" ") ? QString(QChar(0x00A0)) : AText;
        break;
    case cValue1:
    // Text that is no number unsets the value instead of keeping the old one: typing "abc" over 5
    // leaves NoValue, a blank cell.
    case cValue2: {
        double value = 0;
        (ACol == cValue1 ? r->Value1 : r->Value2) = TryStrToFloat(AText, value) ? value : NoValue;
        break;
    }
    case cElementID:
        r->ElementID = AText;
        break;
    case cHideBars:
        r->HideBars = AText == QLatin1String("True");
        break;
    default:
        break;
    }
}

// The name is chosen before the ratio joins the list, so it is not compared with itself. The list
// takes ownership, and Select then reads the pointer back by row. Callers make sure that Ratios()
// is not null.
int TUserRatiosModel::Insert(int AIndex, std::unique_ptr<TQRDRatio> ARatio)
{
    ARatio->Name = UniqueName(*Ratios(), GlobalStrings.NewRatio);
    Ratios()->Insert(AIndex, std::move(ARatio));
    Select(AIndex);
    return AIndex;
}

int TUserRatiosModel::Add()
{
    return Ratios() ? Insert(0, std::make_unique<TQRDRatio>()) : -1;
}

int TUserRatiosModel::AddDown()
{
    return Ratios() ? Insert(RowCount(), std::make_unique<TQRDRatio>()) : -1;
}

// The copy goes to the top, not next to its source, and Insert gives it a new-ratio name in place
// of the copied one.
int TUserRatiosModel::Copy()
{
    return FRatio ? Insert(0, FRatio->Clone()) : -1;
}

bool TUserRatiosModel::Delete()
{
    if (!FRatio)
        return false;
    // An unnamed ratio is no operand: an empty "Ratio 1" names nothing.
    if (!FRatio->Name.isEmpty() && Ratios()->HasReferenceToRatio(FRatio->Name)) {
        UserInterface().ShowMessage(TMsgDlgType::mtWarning, GlobalStrings.CantDelRatio);
        return false;
    }
    const int row = FRow;
    // FRatio points to the removed ratio until Select replaces it. The next ratio moves into the
    // row; when the last row goes, nothing is selected: of 3 ratios with row 2 deleted, row 2 no
    // longer exists.
    Ratios()->Delete(row);
    Select(row);
    return true;
}

bool TUserRatiosModel::DeleteAll()
{
    if (RowCount() == 0)
        return false;
    const TModalResult answer = UserInterface().Ask(TMsgDlgType::mtConfirmation,
                                                    TzkSysUtils::TranslateText(QStringLiteral("Delete all ratios?")),
                                                    {TModalResult::mrYes, TModalResult::mrNo}, TModalResult::mrNo);
    if (answer != TModalResult::mrYes)
        return false;
    Ratios()->Clear();
    // Drops the pointer to a ratio that is gone.
    Select(-1);
    return true;
}

bool TUserRatiosModel::MoveUp()
{
    if (!FRatio || FRow <= 0)
        return false;
    // The move comes first: Select reads the ratio at the target row, which is then the moved one,
    // so the selection follows it.
    Ratios()->Move(FRow, FRow - 1);
    Select(FRow - 1);
    return true;
}

bool TUserRatiosModel::MoveDown()
{
    if (!FRatio || FRow >= RowCount() - 1)
        return false;
    Ratios()->Move(FRow, FRow + 1);
    Select(FRow + 1);
    return true;
}

// The first name with the same value wins when a colour has two. Opaque red 0xFFFF0000 becomes
// "Red", while 0x80FF0000 has no name and becomes "#80FF0000"; padding to 8 digits keeps a zero
// alpha visible.
QString TUserRatiosModel::ColorText(TAlphaColor AColor)
{
    if (AColor == 0)
        return {};
    for (const QString &name : QColor::colorNames())
        if (QColor::fromString(name).rgba() == AColor)
            return name.left(1).toUpper() + name.mid(1);
    return QLatin1Char('#') + QStringLiteral("%1").arg(AColor, 8, 16, QLatin1Char('0')).toUpper();
}

// In a cell from 100 to 200 with the text "Red" the swatch starts at 100 + 30 + 15 = 145. A text
// that pushes the start past the right edge gives width 0, not a negative one.
QRectF TUserRatiosModel::SwatchRect(const QRectF &ACell, const QString &AText)
{
    const double left = ACell.left() + 30 + 5 * AText.size();
    return QRectF(QPointF(left, ACell.top()), QPointF(std::max(left, ACell.right()), ACell.bottom()));
}
