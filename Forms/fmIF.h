#pragma once

// The "IF" dialog: the IF conditions of one user ratio as a grid of thresholds,
// result values and evaluations, each evaluation on its colour. One dialog serves
// the whole application; the caller fills the grid before Execute and reads it
// back after a true result.

#include "Forms/zkCaseIF.h"

#include <QDialog>

class QComboBox;
class QPushButton;
class QTableWidget;
class TQRDRatio;

class TfrmIF : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 633;
    static constexpr int FormHeight = 456;
    static constexpr int ComboMinWidth = 100;
    // The text colour of the evaluation entries.
    static constexpr TAlphaColor EvaluationItemColor = 0xFFFFBAB3;

    explicit TfrmIF(QWidget *AParent = nullptr);

    // The one dialog, made on first use with the main window as its parent.
    static TfrmIF &Instance();

    // Shows the dialog modally; true after "OK".
    bool Execute();
    bool ResultType() const { return FResultType; }

    // The ratio's conditions into the grid, and back after "OK"; a grid that cannot
    // be read raises its message and leaves the conditions.
    void CaseIFToGrid(const TQRDRatio &ARatio);
    void GridToCaseIF(TQRDRatio &ARatio) const;

    TIfGrid Grid() const;
    void SetGrid(const TIfGrid &AGrid);

    // "Clear": 12 empty rows.
    void cClearClick();
    // "OK" keeps the dialog open, with a message, while a cell cannot be read.
    void btOKClick();
    // The evaluation combo over a cell of the evaluation column; elsewhere it hides.
    void sgIFSelectCell(int ARow, int ACol);
    void cbEvaluationChange(int AIndex);

    QTableWidget *GridControl() const { return sgIF; }
    QComboBox *EvaluationCombo() const { return cbEvaluation; }
    int ComboRow() const { return FComboRow; }

private:
    void HideCombo();

    bool FResultType = false;
    int FComboRow = -1;
    QTableWidget *sgIF = nullptr;
    QComboBox *cbEvaluation = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    QPushButton *cClear = nullptr;
};
