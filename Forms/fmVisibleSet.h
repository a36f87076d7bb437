#pragma once

// The "Segments" dialog of one column: how many of its clusters stay visible before
// the rest folds into "Others", which ones the user wants visible in any case, and
// the order of its segments. Made per use, owned by the analysis frame.

#include "Forms/zkVisibleSetRules.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;
class TFrameAnalyze;

class TfmVisibleSet : public QDialog
{
    Q_OBJECT

public:
    static constexpr int FormWidth = 478;
    static constexpr int FormHeight = 460;
    // The count field's crimson.
    static constexpr TAlphaColor CountColor = 0xFFDC143C;

    explicit TfmVisibleSet(TFrameAnalyze *AOwner);

    // The frame's column concerned into the list and the sort tab.
    void Init(TFrameAnalyze *AFrame);

    void ShowSegmentCount();
    void sbtnIncDecClick(int ATag);
    void btnMaxMinClick(int ATag);
    void btnDfltClick();
    // "OK".
    void sbtnHidClick();
    // "Cancel".
    void sbtnCloseClick();
    void lstHiddClick(int ARow);
    void edtSearchChangeTracking();
    void tmrSrchTimer();
    void cbSortChange();

    TParameter *SelParam() const { return FSelParam; }
    const TVisibleSetModel &Model() const { return FModel; }
    QListWidget *List() const { return lstHidd; }
    QLineEdit *CountField() const { return edtNum; }
    QLineEdit *SearchBox() const { return edtSearch; }
    QTimer *SearchTimer() const { return tmrSrch; }
    QCheckBox *SortBox() const { return cbSort; }
    QPlainTextEdit *SortMemo() const { return mSort; }
    QTabWidget *Tabs() const { return TabControl1; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FillList();
    void UpdateItem(int ARow);
    void SetStrikeOut(bool AValue);
    QToolButton *CountButton(const char *AName, const char *AText, int ATag, bool AStep);

    TParameter *FSelParam = nullptr;
    TFrameAnalyze *FCurFrame = nullptr;
    QListWidgetItem *FLastItem = nullptr;
    TVisibleSetModel FModel;
    TVisibleSetSearch FSearch;

    QTabWidget *TabControl1 = nullptr;
    QListWidget *lstHidd = nullptr;
    QToolButton *btnMin = nullptr;
    QToolButton *sbtnDec10 = nullptr;
    QToolButton *sbtnDec = nullptr;
    QLineEdit *edtNum = nullptr;
    QToolButton *sbtnInc = nullptr;
    QToolButton *sbtnInc10 = nullptr;
    QToolButton *btnMax = nullptr;
    QPushButton *btDflt = nullptr;
    QLineEdit *edtSearch = nullptr;
    QCheckBox *cbSort = nullptr;
    QPlainTextEdit *mSort = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
    QTimer *tmrSrch = nullptr;
};

// Shows the dialog for the frame's column concerned; true when it was closed with
// "OK" or "Default". Without a column concerned nothing opens. One at a time:
// a second call while one is open raises "Multiple Call to VisibleSet!".
bool ExecuteVisibleSet(TFrameAnalyze *AFrame);
// Refills the frame's views after the visible clusters changed.
void RefreshAfterVisibleSet(TFrameAnalyze *AFrame);
