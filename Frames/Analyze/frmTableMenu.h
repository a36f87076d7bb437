#pragma once

// The small panel behind the "..." buttons of the tables and the info panel: a check
// list of the kernel's ratios that decides which ratios a view shows, and a check list
// of columns that either shows or hides a grid's columns at once, or chooses which
// source columns the kernel analyses (taken on "Apply").

#include "Frames/zkTutorial.h"
#include "Kernel/KernelFin.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

class TTableMenu final : public QWidget
{
    Q_OBJECT

public:
    enum class TColumnType { ctGrid, ctParametrs };

    static constexpr int TutorialDelay = 300;

    explicit TTableMenu(QWidget *AOwner = nullptr);
    ~TTableMenu() override;

    // Hides both tabs; the lesson's "Apply" step goes back to the step that asks to
    // tick a ratio, so it is shown again at the next opening.
    void UpdateTabs();
    void FillFromRatios(std::vector<std::unique_ptr<TRatio>> &ARatios, TRatioControl AControl);
    void FillFromGrid(QTableView *AGrid);
    // Only with both lists. The time and amount columns cannot be unticked.
    void FillFromParameters(QTableView *AGrid, TParameterList *AParameters,
                            const std::vector<std::unique_ptr<TParameter>> *AInitial, TParameter *ATime,
                            TParameter *AMoney);

    void lbRatesChangeCheck(int AIndex);
    void chkFullRatesImplAllChange();
    void lbColumnsChangeCheck(int AIndex);
    void lbColumnsDblClick();
    void btnApplyClick();
    void PopupTutorialByItemIndex(int AIndex, TSlide ASlide);
    void Timer1Timer();

    QTableView *CurrentGrid() const { return FGrid; }
    void SetCurrentGrid(QTableView *AGrid) { FGrid = AGrid; }
    TRatioControl RatioControl() const { return FRatioControl; }
    TColumnType ColumnType() const { return FColumnType; }
    bool Opening() const { return FOpening; }
    void SetOpening(bool AValue) { FOpening = AValue; }
    bool IsChangeRates() const { return FIsChangeRates; }
    bool IsReloadRequired() const { return FIsReloadRequired; }
    QString ColumnToSelect() const { return FColumnToSelect; }
    void SetColumnsChangeCheck(std::function<void()> AEvent) { FColumnsChangeCheck = std::move(AEvent); }
    void SetSelectColumnEvent(std::function<void()> AEvent) { FSelectColumnEvent = std::move(AEvent); }
    // The panel's own callout (made on first use); null before.
    ITutorial *TutorialCallout() const { return FTutorial.get(); }
    int ItemIndex() const { return FItemIndex; }

    QTabWidget *Tabs() const { return TabControl2; }
    QListWidget *Rates() const { return lbRates; }
    QListWidget *Columns() const { return lbColumns; }
    QCheckBox *ImplementForAll() const { return chkFullRatesImplAll; }
    QPushButton *ApplyButton() const { return btnApply; }
    QLineEdit *SearchBox() const { return SearchBox1; }
    QTimer *TutorialTimer() const { return Timer1; }

private:
    void ShowTab(QWidget *ATab);
    void ApplyParameters();
    void FilterColumns(const QString &AText);

    QTableView *FGrid = nullptr;
    TRatioControl FRatioControl = TRatioControl::rcFullPivot;
    std::vector<std::unique_ptr<TRatio>> *FRatios = nullptr;
    TColumnType FColumnType = TColumnType::ctGrid;
    TParameterList *FParameters = nullptr;
    std::vector<bool> FDefaultParams;
    bool FOpening = false;
    bool FIsChangeRates = false;
    bool FIsReloadRequired = false;
    QString FColumnToSelect;
    std::function<void()> FColumnsChangeCheck;
    std::function<void()> FSelectColumnEvent;
    std::unique_ptr<ITutorial> FTutorial;
    int FItemIndex = -1;

    QTabWidget *TabControl2 = nullptr;
    QWidget *tbRates = nullptr;
    QWidget *tbColumns = nullptr;
    QListWidget *lbRates = nullptr;
    QCheckBox *chkFullRatesImplAll = nullptr;
    QListWidget *lbColumns = nullptr;
    QLineEdit *SearchBox1 = nullptr;
    QPushButton *btnApply = nullptr;
    QTimer *Timer1 = nullptr;
};
