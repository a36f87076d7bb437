#pragma once

// The "Range values" dialog: the boundaries that cut a numeric column into range
// clusters, as draggable ticks on a scale and as lines of a small editor beside it.
// "Ok" makes them the column's manual boundaries, "Default" goes back to the
// automatic ones. Made per use, owned by the analysis frame.

#include <QDialog>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TFrameAnalyze;
class TParameter;
class TTickScale;

class TfmManualSetDiv : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 361;
    static constexpr int FormHeight = 493;
    static constexpr int MinWidth = 300;
    static constexpr int MaxWidth = 500;
    static constexpr int MinHeight = 400;

    // Raises a silent abort (no message) when AOwner is no analysis frame, when it has
    // no selected column or when that column is not numeric.
    explicit TfmManualSetDiv(QWidget *AOwner);

    // Creates the dialog for the frame, shows it modally and frees it.
    static void RunExecute(TFrameAnalyze *ACurFrame);

    // The ticks from the column's manual boundaries, else from its automatic ones.
    void InitTicks();
    // The editor shows the ticks, the highest first.
    void FillTickMemo();
    void btApplyClick();
    void btnDfltClick();
    void btnOkClick();
    // The column's clusters from its boundaries again.
    void RecalculateParameter();
    void RefreshAfterRanges();

    TParameter *Param() const { return FParam; }
    TTickScale *Scale() const { return rctnglTicks; }
    QPlainTextEdit *Editor() const { return mmo1; }
    QPushButton *OkButton() const { return btnOk; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    static QWidget *CheckedOwner(QWidget *AOwner);
    QWidget *EndBox(const char *AName, const char *ACaption, const char *ALabelName, const QString &AText,
                    QFrame *&ABox);

    TFrameAnalyze *FCurFrame = nullptr;
    TParameter *FParam = nullptr;

    QFrame *clrMax = nullptr;
    QFrame *clrMin = nullptr;
    TTickScale *rctnglTicks = nullptr;
    QLabel *lblNm = nullptr;
    QPlainTextEdit *mmo1 = nullptr;
    QPushButton *btApply = nullptr;
    QPushButton *btnDflt = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnOk = nullptr;
};
