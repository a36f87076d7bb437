#pragma once

// What the options dialog of an analysis decides, without widgets: which columns are
// offered and checked, the date and sum choices with their "Do not use" boxes, the
// rows and checks of the ratio grid with "Implement for all", the saved ratio
// settings that Cancel brings back, and what OK does to the kernel.

#include "Kernel/KernelFin.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TQRDParams;
class TQRDUserField;

// Whether a column of a table seen for the first time is offered checked: its values
// repeat often enough to form groups, or it has few filled cells, or it is a duration;
// never an index column or one named "ID". A column without filled cells does not
// pass the share test (nothing to divide by); the later steps decide.
bool IsColumnPreselected(const TGridArray &AData, int AColumn, const QString &AName, TFieldType AFieldType,
                         int AClustersNumber);

// The rows of the ratio grid: -1 for a group header, else the index into the ratios.
// A header starts the list and each run of standard ratios of one type.
std::vector<int> BuildRatioRows(const std::vector<std::unique_ptr<TRatio>> &ARatios);

// One entry of the column list.
struct TColumnEntry
{
    QString Text;
    TParameter *Column = nullptr;
    bool Checked = false;
};

// One entry of the custom-field list.
struct TCustomFieldEntry
{
    QString Text;
    TQRDUserField *Field = nullptr;
    bool Checked = false;
};

// The date or the sum drop-down: entry 0 "Do not use", then the columns.
struct TColumnChoice
{
    QStringList Texts;
    std::vector<TParameter *> Columns; // entry 0: none
    int ItemIndex = -1;
    bool DoNotUse = false;

    int Count() const { return int(Texts.size()); }
    // The chosen column; none for "Do not use" or no choice.
    TParameter *Chosen() const;
    // The text of the chosen entry; empty without a choice.
    QString ChosenText() const;
    // The chosen column unless "Do not use" is checked.
    TParameter *Used() const { return DoNotUse ? nullptr : Chosen(); }
};

class TTimeMoneyModel
{
public:
    static constexpr int CheckColumns = 4; // "Kanban", "Kanban hint", "Info panel", "Ratios"
    static constexpr int ImplementForAllCount = 8;

    TTimeMoneyModel();

    // The kernel of this call (none without an analysis); its ratios' settings are saved.
    TFinance *Fin() const { return FFin; }
    void SetFin(TFinance *AFin);
    // The table has rows to offer.
    bool HasData() const;

    // Everything the pages show, from the kernel: the date and sum lists, the column
    // list, the custom fields, the SQL, the ratio rows, the date and sum preselection.
    void Fill();
    void LoadParameters();
    void SetTimeMoney();

    TColumnChoice &TimeList() { return FTime; }
    TColumnChoice &MoneyList() { return FMoney; }
    std::vector<TColumnEntry> &Parameters() { return FParameters; }
    std::vector<TCustomFieldEntry> &CustomFields() { return FCustomFields; }
    QString &CurrencyText() { return FCurrencyText; }
    const QString &SQL() const { return FSQL; }

    // --- Handlers; each answers whether the ratio rows were rebuilt. ---
    void TimeChanged(int AIndex);
    void MoneyChanged(int AIndex);
    void TimeDoNotUseChanged(bool AChecked);
    void MoneyDoNotUseChanged(bool AChecked);
    // After the check of entry AIndex changed: the date and sum columns stay checked.
    void ParameterCheckChanged(int AIndex, bool AChecked);
    void SelectAll();
    void DeselectAll();
    void CustomFieldCheckChanged(int AIndex, bool AChecked);
    void SQLChanged(const QString &AText);
    // The sample grid's header mark: the entry of that text (-1 when none).
    int ParameterIndexOf(const QString &AText) const;
    // Rebuilds the ratio rows for the columns chosen in the lists, the kernel's own
    // date and sum columns put back afterwards.
    void SynchronizeTimeMoney();

    // --- The ratio grid ---
    int RatioRowCount() const { return int(FRateIndexes.size()) + 1; }
    const std::vector<int> &RateIndexes() const { return FRateIndexes; }
    bool IsImplementForAllRow(int ARow) const { return ARow == int(FRateIndexes.size()); }
    bool IsHeaderRow(int ARow) const;
    TRatio *RatioOfRow(int ARow) const;
    // Column 0: three blanks and the ratio's name, "Implement for all" on the last row.
    QString RatioText(int ARow) const;
    // A header row's caption: "User ratios" before user ratios, else the next ratio's name.
    QString HeaderText(int ARow) const;
    // Check column 1 .. 4.
    bool RatioChecked(int ACol, int ARow) const;
    // On a ratio row flips its view; on the last row flips the toggle and writes it into
    // every ratio row. Nothing for column 0 or a row outside the grid.
    void ToggleRatioCell(int ACol, int ARow);
    // The cell the space key toggles; none before a cell was selected.
    void SelectCell(int ACol, int ARow);
    void SpacePressed();

    // --- Saving and applying ---
    void RatesSave();
    // Entry i back into ratio i, for the saved entries only: ratios added since keep theirs.
    void RatesRestore();
    // The kernel's parts of the OK button: ratio settings saved, the sum symbol, the
    // date and sum titles into the project file, UpdateTimeMoney; FResult set.
    void Ok();
    void Cancel() { RatesRestore(); }
    // After OK: the checked columns become the kernel's, date first, with the date and
    // sum columns chosen; False (and no parameters) when nothing is checked. Tells the
    // user when custom fields or the SQL changed.
    bool Apply();
    // The dialog became active.
    void Activate()
    {
        FResult = false;
        FIsReloadRequired = false;
    }

    bool Result() const { return FResult; }
    void SetResult(bool AValue) { FResult = AValue; }
    bool IsReloadRequired() const { return FIsReloadRequired; }
    void SetIsReloadRequired(bool AValue) { FIsReloadRequired = AValue; }
    bool CustomFieldsChanged() const { return FCustomFieldsChanged; }
    bool SQLWasChanged() const { return FSQLChanged; }
    const std::vector<TRatioControls> &RatesSaveBuff() const { return FRatesSaveBuff; }

private:
    // The parameter object of the project file's first data source, when it has one.
    TQRDParams *SourceParams() const;
    void SelectTimeMoneyColumn(TColumnChoice &AList, TParameter *AColumn, bool ANoChoice);
    void CheckEntryOf(const QString &AText);
    bool IsChosenText(const QString &AText) const;

    TFinance *FFin = nullptr;
    TColumnChoice FTime;
    TColumnChoice FMoney;
    std::vector<TColumnEntry> FParameters;
    std::vector<TCustomFieldEntry> FCustomFields;
    QString FCurrencyText;
    QString FSQL;
    std::vector<int> FRateIndexes;
    std::vector<std::unique_ptr<TRatio>> FImplementForAllRates;
    std::vector<TRatioControls> FRatesSaveBuff;
    int FCoordCol = -1;
    int FCoordRow = -1;
    bool FResult = false;
    bool FIsReloadRequired = false;
    bool FCustomFieldsChanged = false;
    bool FSQLChanged = false;
};
