/*
 * Holds the state behind a dialog that picks the time and money columns, the parameters and the
 * controls of each ratio, without any widgets. Fill loads everything from the TFinance given to
 * SetFin, and the change methods then edit the model's own lists. Ok records the choice and Apply,
 * which needs Ok first, writes the columns into TFinance. Ratio controls are the exception: they
 * are edited directly in TFinance's ratios, with a snapshot for RatesRestore.
 */
#include "Forms/zkTimeMoneyRules.h"

#include "Foundation/Project/QRD.h"
#include "Foundation/Runtime/zkUiServices.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QSet>

#include <algorithm>

// Guesses from a column's cells, type and name whether it should start ticked. The tests run in
// sequence and a later one overrides an earlier one, so their order matters: an index type or the
// name "ID" wins over everything before it.
bool IsColumnPreselected(const TGridArray &AData, int AColumn, const QString &AName, TFieldType AFieldType,
                         int AClustersNumber)
{
    static const QString twoSpaces = QStringLiteral("  ");
    QSet<QString> distinct;
    int n = 0;
    // Starts at 1 because row 0 does not count as data, in line with HasData, which wants more
    // than one row.
    for (qsizetype r = 1; r < AData.size(); ++r) {
        const QStringView cell = AData.CellView(r, AColumn);
        if (cell.isEmpty() || cell == twoSpaces)
            continue;
        // Lower case makes "Paris" and "PARIS" one value.
        distinct.insert(cell.toString().toLower());
        ++n;
        // Enough cells seen to judge the repeats: the rest of a long column is not read.
        if (n >= 101 && distinct.size() > 1)
            break;
    }
    const int d = int(distinct.size());
    // Measures repeats per distinct value: 13 cells with 10 values give 3 / 10 = 0.3 and pass,
    // while 12 cells with 10 values give exactly 0.2 and do not. Testing d first avoids dividing
    // by zero in an empty column.
    bool result = d > 0 && double(n - d) / d > 0.2;
    if (d == 1)
        result = false;
    // Few filled cells are enough by themselves, even when they are all equal or there are none.
    if (n < AClustersNumber)
        result = true;
    if (AFieldType == TFieldType::ftDuration)
        result = true;
    static const TFieldTypeSet indexes{
        TFieldType::ftIndex,         TFieldType::ftIndexDeals,     TFieldType::ftIndexLeads,
        TFieldType::ftIndexInvoices, TFieldType::ftIndexQuotes,    TFieldType::ftIndexCompanies,
        TFieldType::ftIndexContacts, TFieldType::ftIndexUsers,     TFieldType::ftIndexActivities,
        TFieldType::ftIndexTasks,    TFieldType::ftIndexCustomers, TFieldType::ftIndexProducts};
    if (indexes.Contains(AFieldType))
        result = false;
    QString upper = AName;
    // Converts ASCII letters only, so the comparison with "ID" does not depend on the locale.
    for (QChar &ch : upper)
        if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
            ch = QChar(ch.unicode() - 'a' + 'A');
    if (upper == QLatin1String("ID"))
        result = false;
    return result;
}

// Lays out the ratio grid: -1 stands for a header row, any other number is an index into the
// ratios. Ratio types A, A, B give -1, 0, 1, -1, 2. A user ratio never starts a new header, and an
// empty list still yields the first -1.
std::vector<int> BuildRatioRows(const std::vector<std::unique_ptr<TRatio>> &ARatios)
{
    std::vector<int> rows{-1};
    for (int i = 0; i < int(ARatios.size()); ++i) {
        const TRatio *ratio = ARatios[std::size_t(i)].get();
        if (!ratio->IsUserRatio() && i > 0 && ratio->RatioType() != ARatios[std::size_t(i - 1)]->RatioType())
            rows.push_back(-1);
        rows.push_back(i);
    }
    return rows;
}

// ---- TColumnChoice

TParameter *TColumnChoice::Chosen() const
{
    // Item 0 is the "do not use" entry, whose column is null, so only higher indexes name a
    // column.
    return ItemIndex > 0 && ItemIndex < int(Columns.size()) ? Columns[std::size_t(ItemIndex)] : nullptr;
}

QString TColumnChoice::ChosenText() const
{
    return ItemIndex >= 0 && ItemIndex < Texts.size() ? Texts[ItemIndex] : QString();
}

// ---- TTimeMoneyModel

TTimeMoneyModel::TTimeMoneyModel()
{
    // These ratios belong to the model and not to TFinance; their Valid flag only holds the check
    // state of one column in the row that applies to all ratios.
    for (int i = 0; i < ImplementForAllCount; ++i) {
        auto toggle = std::make_unique<TRatio>();
        toggle->Valid = false;
        FImplementForAllRates.push_back(std::move(toggle));
    }
}

void TTimeMoneyModel::SetFin(TFinance *AFin)
{
    FFin = AFin;
    // Takes the first snapshot, so RatesRestore has the controls as they were when the data was
    // attached.
    RatesSave();
}

bool TTimeMoneyModel::HasData() const
{
    return FFin && FFin->InitialData().size() > 1;
}

TQRDParams *TTimeMoneyModel::SourceParams() const
{
    // Null when any link of the chain is absent, so callers test the result.
    return FFin && FFin->QrdFile() ? FFin->QrdFile()->Params() : nullptr;
}

void TTimeMoneyModel::Fill()
{
    // The boxes keep the last call's state until SetTimeMoney: LoadParameters reads it.
    const bool timeDoNotUse = FTime.DoNotUse;
    const bool moneyDoNotUse = FMoney.DoNotUse;
    FTime = {};
    FMoney = {};
    FTime.DoNotUse = timeDoNotUse;
    FMoney.DoNotUse = moneyDoNotUse;
    FParameters.clear();
    FCustomFields.clear();
    FSQL.clear();
    FRateIndexes.clear();
    FCustomFieldsChanged = false;
    FSQLChanged = false;
    if (!FFin)
        return;
    const QString doNotUse = GlobalStrings.DoNotUse;
    // Texts and Columns grow in step, so one index serves both; the null column pairs with the "do
    // not use" text.
    FMoney.Texts << doNotUse;
    FMoney.Columns.push_back(nullptr);
    for (TParameter *p : FFin->ParametersSumPossible()) {
        FMoney.Texts << p->Name();
        FMoney.Columns.push_back(p);
    }
    // A provisional pick, the last sum column or the first time column. SetTimeMoney below
    // replaces it when TFinance already has a column set.
    FMoney.ItemIndex = FFin->IsMoneyUsed() ? FMoney.Count() - 1 : 0;
    FTime.Texts << doNotUse;
    FTime.Columns.push_back(nullptr);
    for (TParameter *p : FFin->ParametersTimePossible()) {
        FTime.Texts << p->Name();
        FTime.Columns.push_back(p);
    }
    FTime.ItemIndex = FFin->IsTimeUsed() && !FFin->ParametersTimePossible().empty() ? 1 : 0;
    LoadParameters();
    if (const TQRDParams *params = SourceParams())
        FSQL = params->SQL;
    FRateIndexes = BuildRatioRows(FFin->Ratios());
    // Has to follow LoadParameters, because it ticks the chosen columns in the list built there.
    SetTimeMoney();
    FCustomFieldsChanged = false;
    FSQLChanged = false;
}

void TTimeMoneyModel::LoadParameters()
{
    FParameters.clear();
    FCustomFields.clear();
    if (!FFin)
        return;
    TParameterList &chosen = FFin->Parameters();
    const bool noParameters = chosen.empty();
    // Parameters already in use come first, ticked and in their own order; the remaining columns
    // follow in the order of the initial list.
    for (TParameter *p : chosen)
        FParameters.push_back({p->Name(), p, true});
    for (const std::unique_ptr<TParameter> &p : FFin->ParametersInitial()) {
        if (p->IsVirtual() || std::find(chosen.begin(), chosen.end(), p.get()) != chosen.end())
            continue;
        bool checked = false;
        // With both boxes set every remaining column is ticked. Otherwise the guess from the data
        // is made only if no parameters were chosen before, so an existing choice is not extended.
        if (FTime.DoNotUse && FMoney.DoNotUse)
            checked = true;
        else if (noParameters)
            checked = IsColumnPreselected(FFin->InitialData(), p->IndexInDataSet(), p->Name(), p->FieldType(),
                                          ClustersNumber);
        FParameters.push_back({p->Name(), p.get(), checked});
    }
    FCurrencyText = FFin->CurrencyString();
    if (const TQRDParams *params = SourceParams())
        if (TQRDUserFields *fields = params->UserFields())
            for (TQRDUserField *field : *fields)
                FCustomFields.push_back({field->Title, field, field->IsSelected});
}

void TTimeMoneyModel::CheckEntryOf(const QString &AText)
{
    for (TColumnEntry &entry : FParameters)
        if (entry.Text == AText) {
            entry.Checked = true;
            return;
        }
}

// Points a list at the column TFinance uses. With no column in use but some to offer, index 0
// moves to 1 while DoNotUse is set, so the list can show a column that is not in use.
void TTimeMoneyModel::SelectTimeMoneyColumn(TColumnChoice &AList, TParameter *AColumn, bool ANoChoice)
{
    if (ANoChoice) {
        AList.ItemIndex = 0;
    } else if (AColumn) {
        // Gives -1 if the name is not in the list; Chosen and ChosenText then return null and an
        // empty text.
        AList.ItemIndex = int(AList.Texts.indexOf(AColumn->Name()));
        CheckEntryOf(AColumn->Name());
    } else if (AList.ItemIndex == 0 && AList.Count() >= 2) {
        AList.ItemIndex = 1;
    }
    AList.DoNotUse = AColumn == nullptr;
}

void TTimeMoneyModel::SetTimeMoney()
{
    if (!FFin)
        return;
    SelectTimeMoneyColumn(FTime, FFin->ParameterTime(), FFin->ParametersTimePossible().empty());
    SelectTimeMoneyColumn(FMoney, FFin->ParameterMoney(), FFin->ParametersSumPossible().empty());
}

void TTimeMoneyModel::TimeChanged(int AIndex)
{
    FTime.ItemIndex = AIndex;
    FTime.DoNotUse = AIndex == 0;
    // A column used for time must also be among the parameters, so its entry is ticked.
    if (AIndex > 0)
        CheckEntryOf(FTime.ChosenText());
    FIsReloadRequired = true;
    SynchronizeTimeMoney();
}

void TTimeMoneyModel::MoneyChanged(int AIndex)
{
    FMoney.ItemIndex = AIndex;
    FMoney.DoNotUse = AIndex == 0;
    if (AIndex > 0)
        CheckEntryOf(FMoney.ChosenText());
    FIsReloadRequired = true;
    SynchronizeTimeMoney();
}

void TTimeMoneyModel::TimeDoNotUseChanged(bool AChecked)
{
    FTime.DoNotUse = AChecked;
    if (!FFin || FTime.ItemIndex < 0)
        return;
    // Clearing the box picks the first real column. If the list holds nothing but "do not use",
    // the box sets itself again.
    if (AChecked)
        FTime.ItemIndex = 0;
    else if (FTime.Count() > 1)
        FTime.ItemIndex = 1;
    else
        FTime.DoNotUse = true;
    SynchronizeTimeMoney();
    FIsReloadRequired = true;
}

void TTimeMoneyModel::MoneyDoNotUseChanged(bool AChecked)
{
    FMoney.DoNotUse = AChecked;
    if (!FFin || FMoney.ItemIndex < 0)
        return;
    if (AChecked)
        FMoney.ItemIndex = 0;
    else if (FMoney.Count() > 1)
        FMoney.ItemIndex = FMoney.Count() - 1;
    else
        FMoney.DoNotUse = true;
    SynchronizeTimeMoney();
    FIsReloadRequired = true;
}

bool TTimeMoneyModel::IsChosenText(const QString &AText) const
{
    return (FTime.ItemIndex >= 0 && AText == FTime.ChosenText()) ||
        (FMoney.ItemIndex >= 0 && AText == FMoney.ChosenText());
}

void TTimeMoneyModel::ParameterCheckChanged(int AIndex, bool AChecked)
{
    if (AIndex < 0 || AIndex >= int(FParameters.size()))
        return;
    TColumnEntry &entry = FParameters[std::size_t(AIndex)];
    entry.Checked = AChecked;
    // The columns shown in the time and money lists cannot be unticked; the entry goes straight
    // back to checked.
    if (!AChecked && IsChosenText(entry.Text))
        entry.Checked = true;
}

void TTimeMoneyModel::SelectAll()
{
    for (TColumnEntry &entry : FParameters)
        entry.Checked = true;
}

void TTimeMoneyModel::DeselectAll()
{
    // Leaves the time and money columns ticked, by the same rule as ParameterCheckChanged.
    for (TColumnEntry &entry : FParameters)
        entry.Checked = IsChosenText(entry.Text);
}

void TTimeMoneyModel::CustomFieldCheckChanged(int AIndex, bool AChecked)
{
    if (AIndex >= 0 && AIndex < int(FCustomFields.size()))
        FCustomFields[std::size_t(AIndex)].Checked = AChecked;
    // Makes Apply copy the ticks into the fields and tell the user to reopen the project.
    FCustomFieldsChanged = true;
}

void TTimeMoneyModel::SQLChanged(const QString &AText)
{
    FSQL = AText;
    FSQLChanged = true;
}

int TTimeMoneyModel::ParameterIndexOf(const QString &AText) const
{
    for (int i = 0; i < int(FParameters.size()); ++i)
        if (FParameters[std::size_t(i)].Text == AText)
            return i;
    return -1;
}

// Rebuilds the ratio rows for the current picks without committing them: the picks are set in
// TFinance, the rows are built, and the former columns are put back. The real change is left to
// Apply.
void TTimeMoneyModel::SynchronizeTimeMoney()
{
    if (!FFin)
        return;
    TParameter *time = FFin->ParameterTime();
    TParameter *money = FFin->ParameterMoney();
    // Runs on both the normal and the failing path, so an exception does not leave TFinance with
    // uncommitted columns.
    const auto putBack = [&] {
        FFin->SetParameterTime(time);
        FFin->SetParameterMoney(money);
        if (!FFin->ParameterTime())
            FFin->SetTimeIndex(-1);
        if (!FFin->ParameterMoney())
            FFin->SetMoneyIndex(-1);
        RatesSave();
    };
    try {
        // A negative index means nothing is selected, and TFinance's own column then stays in
        // place.
        if (FTime.ItemIndex >= 0)
            FFin->SetParameterTime(FTime.Used());
        if (FMoney.ItemIndex >= 0)
            FFin->SetParameterMoney(FMoney.Used());
        FRateIndexes = BuildRatioRows(FFin->Ratios());
    } catch (...) {
        putBack();
        throw;
    }
    putBack();
}

bool TTimeMoneyModel::IsHeaderRow(int ARow) const
{
    return ARow >= 0 && ARow < int(FRateIndexes.size()) && FRateIndexes[std::size_t(ARow)] < 0;
}

TRatio *TTimeMoneyModel::RatioOfRow(int ARow) const
{
    if (!FFin || ARow < 0 || ARow >= int(FRateIndexes.size()))
        return nullptr;
    const int index = FRateIndexes[std::size_t(ARow)];
    // The rows may have been built while other columns were set, so the index is checked against
    // the present ratio list.
    return index >= 0 && index < int(FFin->Ratios().size()) ? FFin->Ratios()[std::size_t(index)].get() : nullptr;
}

QString TTimeMoneyModel::RatioText(int ARow) const
{
    if (IsImplementForAllRow(ARow))
        return GlobalStrings.ImplementForAll;
    const TRatio *ratio = RatioOfRow(ARow);
    // The indent sets a ratio off from its header; a header row has no ratio and gives an empty
    // text.
    return ratio ? QStringLiteral("   ") + ratio->Name() : QString();
}

QString TTimeMoneyModel::HeaderText(int ARow) const
{
    // A header takes its title from the ratio right below it: in rows -1, 0, 1, -1, 2 the title of
    // row 3 comes from ratio 2. A lone header with no ratios has an empty title.
    const TRatio *next = RatioOfRow(ARow + 1);
    if (!IsHeaderRow(ARow) || !next)
        return QString();
    return next->IsUserRatio() ? GlobalStrings.UserRatios : next->Name();
}

bool TTimeMoneyModel::RatioChecked(int ACol, int ARow) const
{
    // Column 0 holds no check mark. Column 1 maps to control 0 and toggle 0, so CheckColumns must
    // not exceed ImplementForAllCount.
    if (ACol < 1 || ACol > CheckColumns)
        return false;
    if (IsImplementForAllRow(ARow))
        return FImplementForAllRates[std::size_t(ACol - 1)]->Valid;
    const TRatio *ratio = RatioOfRow(ARow);
    return ratio && ratio->Controls.Contains(TRatioControl(ACol - 1));
}

void TTimeMoneyModel::ToggleRatioCell(int ACol, int ARow)
{
    if (ACol < 1 || ACol > CheckColumns || ARow < 0)
        return;
    const auto control = TRatioControl(ACol - 1);
    const auto set = [control](TRatio *ARatio, bool AOn) {
        if (AOn)
            ARatio->Controls.Include(control);
        else
            ARatio->Controls.Exclude(control);
    };
    if (IsImplementForAllRow(ARow)) {
        TRatio *toggle = FImplementForAllRates[std::size_t(ACol - 1)].get();
        // The toggle's own state decides, not the ratios': every ratio gets the same new value.
        // Unticking one ratio later leaves the toggle on, so the next click here clears the whole
        // column.
        toggle->Valid = !toggle->Valid;
        for (int row = 0; row < int(FRateIndexes.size()); ++row)
            if (TRatio *ratio = RatioOfRow(row))
                set(ratio, toggle->Valid);
    } else if (TRatio *ratio = RatioOfRow(ARow)) {
        set(ratio, !ratio->Controls.Contains(control));
    }
}

void TTimeMoneyModel::SelectCell(int ACol, int ARow)
{
    FCoordCol = ACol;
    FCoordRow = ARow;
}

void TTimeMoneyModel::SpacePressed()
{
    // Does nothing while the cell last passed to SelectCell lies in the name column or outside the
    // grid.
    if (FCoordCol > 0 && FCoordRow >= 0)
        ToggleRatioCell(FCoordCol, FCoordRow);
}

void TTimeMoneyModel::RatesSave()
{
    FRatesSaveBuff.clear();
    if (!FFin)
        return;
    for (const std::unique_ptr<TRatio> &ratio : FFin->Ratios())
        FRatesSaveBuff.push_back(ratio->Controls);
}

void TTimeMoneyModel::RatesRestore()
{
    if (!FFin)
        return;
    // Controls are matched by position, so only the common length is restored: with 5 saved and 3
    // ratios present, the first 3 are set.
    const std::size_t n = std::min(FRatesSaveBuff.size(), FFin->Ratios().size());
    for (std::size_t i = 0; i < n; ++i)
        FFin->Ratios()[i]->Controls = FRatesSaveBuff[i];
}

void TTimeMoneyModel::Ok()
{
    // Makes the edited controls the new snapshot, so a later RatesRestore no longer undoes them.
    RatesSave();
    if (FFin) {
        FFin->SetCurrencyString(FCurrencyText);
        if (FFin->QRD())
            FFin->QRD()->FormatSettings()->CurrencyString = FCurrencyText;
    }
    FResult = true;
    if (FFin) {
        if (TQRDKernel *qrd = FFin->QRD()) {
            // The box is tested before the text because the list may show a column while DoNotUse
            // is set; an empty text stands for no column.
            qrd->Time = FTime.DoNotUse || FTime.ItemIndex < 0 ? QString() : FTime.ChosenText();
            qrd->Money = FMoney.DoNotUse || FMoney.ItemIndex < 0 ? QString() : FMoney.ChosenText();
        }
        FFin->UpdateTimeMoney();
        FFin->SetRatioDefault(nullptr);
    }
}

// Commits the choice to TFinance. Returns false without Ok or data, and also when no column is
// ticked; edits to custom fields and SQL are already stored by then.
bool TTimeMoneyModel::Apply()
{
    if (!FResult || !FFin)
        return false;
    TParameterList &parameters = FFin->Parameters();
    // A copy, because the list itself is cleared and refilled below and the old content is needed
    // to spot new columns.
    const TParameterList before = parameters;
    parameters.clear();
    bool changed = false;
    const QString dateText = FTime.ItemIndex >= 0 ? FTime.ChosenText() : QString();
    for (int i = 0; i < int(FParameters.size()); ++i) {
        const TColumnEntry &entry = FParameters[std::size_t(i)];
        if (!entry.Checked || !entry.Column)
            continue;
        parameters.push_back(entry.Column);
        // Moves the time column to the front. With City, Date and Manager ticked the list grows as
        // City, then Date, City, then Date, City, Manager. Entry 0 is already first and needs no
        // move.
        if (i > 0 && FTime.ItemIndex >= 0 && entry.Column->Name() == dateText) {
            parameters.pop_back();
            parameters.insert(parameters.begin(), entry.Column);
        }
        if (!changed && std::find(before.begin(), before.end(), entry.Column) == before.end())
            changed = true;
    }
    TQRDParams *params = SourceParams();
    if (FCustomFieldsChanged) {
        for (const TCustomFieldEntry &entry : FCustomFields)
            entry.Field->IsSelected = entry.Checked;
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ReopenProject);
    }
    if (FSQLChanged && params) {
        params->SQL = FSQL;
        UserInterface().ShowMessage(TMsgDlgType::mtInformation, GlobalStrings.ReopenProject);
    }
    if (parameters.empty())
        return false;
    if (TParameter *date = FTime.Used()) {
        date->SetParameterType(TParameterType::ptDate);
        FFin->SetParameterTime(date);
    } else {
        // The former time column goes back to being a plain text parameter before TFinance lets go
        // of it.
        if (TParameter *previous = FFin->ParameterTime())
            previous->SetParameterType(TParameterType::ptString);
        FFin->SetParameterTime(nullptr);
        // The check for an empty list above guarantees that a first parameter exists here.
        FFin->All()->SetParameter(parameters.front());
    }
    if (TParameter *sum = FMoney.Used()) {
        sum->SetParameterType(TParameterType::ptNumerical);
        FFin->SetParameterMoney(sum);
    } else {
        FFin->SetParameterMoney(nullptr);
        FFin->SetMoneyIndex(-1);
    }
    // Keeps a request already made by a time or money change and adds one when a ticked column was
    // not a parameter before.
    FIsReloadRequired = FIsReloadRequired || changed;
    return true;
}
