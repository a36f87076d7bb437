#pragma once

// The workbook dialog "Check header and data": the sheet in a grid with the header
// rows blue and the data rows green within the columns "Left" to "Right", six spin
// boxes for the bounds, one tab per sheet (a switch finds the sheet's header and data
// again), and "Continue", which hands the bounds to the document and loads the region.

#include "Documents/zkDocument.h"
#include "Forms/zkExcelBounds.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTableView;
class TDocExcel;
class TExcelSheetModel;
class TfrmHintText;
class TfrmTxtHint;

class TfmExcel : public QDialog, public IDocumentDialog
{
    Q_OBJECT

public:
    explicit TfmExcel(QWidget *AOwner = nullptr);
    ~TfmExcel() override;

    // --- IDocumentDialog ---
    void SetDocument(const IDocument &ADocument) override;
    IDocument GetDocument() const override { return FDocument; }
    bool Execute(bool AIsEditing) override;
    bool ExecuteAndLoadEntity(const TzkEntityBundle &ABundle) override;
    bool Relogin() override { return false; }

    // The text of the active sheet tab.
    QString SheetName() const;
    const TExcelBounds &Bounds() const { return FBounds; }

    void FillGrid();
    void tbcSheetsChange(int AIndex);
    // "Continue": false when the region's load was cancelled (the dialog stays open).
    bool btOKClick();

    QTableView *Grid() const { return grData; }
    QTabBar *SheetTabs() const { return tbcSheets; }
    QSpinBox *HeaderTopBox() const { return sbHeaderTop; }
    QSpinBox *HeaderBottomBox() const { return sbHeaderBottom; }
    QSpinBox *DataTopBox() const { return sbDataTop; }
    QSpinBox *DataBottomBox() const { return sbDataBottom; }
    QSpinBox *WidthLeftBox() const { return sbWidthLeft; }
    QSpinBox *WidthRightBox() const { return sbWidthRight; }
    QCheckBox *HeadersDoNotUseBox() const { return cbHeadersDoNotUse; }
    QPushButton *ContinueButton() const { return btOK; }
    TfrmHintText *HintText() const { return FHintText; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QSpinBox *SpinBox(const char *AName, QWidget *AParent);
    QGroupBox *Group(const char *ACaption, const char *AName, QSpinBox *ATop, QSpinBox *ABottom, const char *ATopText,
                     const char *ABottomText, QCheckBox *AExtra);
    // The spin boxes show the bounds; their handlers keep still meanwhile.
    void ShowBounds();
    void BoundChanged(QSpinBox *ABox, int AValue);
    void BringIntoView(int ARow, bool ADataBottomWay);
    void grDataMouseMove(const QPoint &APos);

    IDocument FDocument;
    TDocExcel *FExcel = nullptr;
    bool FResult = false;
    bool FIsFillGrid = false;
    bool FShowing = false;
    TExcelBounds FBounds;
    TfrmTxtHint *FTxtHint = nullptr;
    TfrmHintText *FHintText = nullptr;
    QPoint FHintPos{-1, -1};
    TExcelSheetModel *FModel = nullptr;

    QTableView *grData = nullptr;
    QGroupBox *gbHeader = nullptr;
    QGroupBox *gbData = nullptr;
    QGroupBox *gbWidth = nullptr;
    QSpinBox *sbHeaderTop = nullptr;
    QSpinBox *sbHeaderBottom = nullptr;
    QCheckBox *cbHeadersDoNotUse = nullptr;
    QSpinBox *sbDataTop = nullptr;
    QSpinBox *sbDataBottom = nullptr;
    QSpinBox *sbWidthLeft = nullptr;
    QSpinBox *sbWidthRight = nullptr;
    QTabBar *tbcSheets = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
};

// Registers the dialog for the workbook document.
void RegisterExcelDialog();
