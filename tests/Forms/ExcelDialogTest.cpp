// The workbook dialog "Check header and data" over a workbook of three sheets, offscreen.

#include "FakeUserInterface.h"
#include "ModalDriver.h"
#include "TestFiles.h"

#include "Documents/zkDocExcel.h"
#include "Forms/fExcel.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// Drives the modal dialog through its own widgets, then reads the outcome back from the document.
// SetUp loads the workbook once and shares it with Dialog, so a tab switch shows up in both. The
// steps to perform are handed to WhenModal before Execute runs, and they end the dialog themselves
// with Continue or reject. Shown() and Of() turn the spin boxes and a THeaderData into the same
// six numbers, so one comparison covers the whole region.
class ExcelDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        Document = std::make_shared<TDocExcel>();
        // A fatal check: if loading fails, SetUp stops here and Dialog gets no document.
        ASSERT_TRUE(Document->LoadFromFile(FixturePath("workbooks/three_sheets.xlsx")))
            << Document->LoadError().toStdString();
        Dialog.SetDocument(Document);
    }

    struct TShown
    {
        int HeaderTop, HeaderBottom, DataTop, DataBottom, Left, Right;
        bool operator==(const TShown &) const = default;
    };
    TShown Shown() const
    {
        // Positional: the order must match the fields of TShown and the list in Of(), or equal
        // regions compare as different.
        return {Dialog.HeaderTopBox()->value(),  Dialog.HeaderBottomBox()->value(), Dialog.DataTopBox()->value(),
                Dialog.DataBottomBox()->value(), Dialog.WidthLeftBox()->value(),    Dialog.WidthRightBox()->value()};
    }
    static TShown Of(const THeaderData &AData)
    {
        return {AData.HeaderTop,  AData.HeaderBottom, AData.DataTop,
                AData.DataBottom, AData.WidthLeft,    AData.WidthRight};
    }

    FakeUserInterface Ui;
    std::shared_ptr<TDocExcel> Document;
    TfmExcel Dialog;
};

} // namespace

TEST_F(ExcelDialogTest, ASheetTabSwitchFindsThatSheetsHeaderAndContinueLoadsIt)
{
    // Set inside the callback and checked after Execute, so the expectations in there cannot be
    // skipped unnoticed.
    bool driven = false;
    WhenModal([&](QWidget *) {
        driven = true;
        QTabBar *tabs = Dialog.SheetTabs();
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->tabText(0), "Plain");
        EXPECT_EQ(tabs->tabText(2), "Deep");
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(Shown(), Of(Document->HeaderData()));
        EXPECT_EQ(Dialog.HeaderTopBox()->value(), 1);

        tabs->setCurrentIndex(1);
        EXPECT_EQ(Dialog.SheetName(), "Titled");
        EXPECT_EQ(Document->SheetName(), "Titled");
        EXPECT_EQ(Shown(), Of(Document->HeaderData()));
        EXPECT_EQ(Dialog.HeaderTopBox()->value(), 3);
        EXPECT_EQ(Dialog.WidthRightBox()->value(), 4);
        EXPECT_EQ(Dialog.Grid()->model()->rowCount(), 15);
        // Model indexes start at 0 and the boxes count from 1: index (2, 1) is row 3, column 2,
        // which lies in the header row that HeaderTopBox gives as 3.
        EXPECT_EQ(Dialog.Grid()->model()->index(2, 1).data().toString(), "Manager");
        Dialog.resize(1020, 545);
        Dialog.grab().save(TestImagePath("excel_check_header_and_data.png"));

        tabs->setCurrentIndex(2);
        EXPECT_EQ(Dialog.HeaderTopBox()->value(), 5);
        tabs->setCurrentIndex(1);
        // The region the user sets is what loads: no header, the rows below the title.
        Dialog.HeadersDoNotUseBox()->setChecked(true);
        Dialog.DataTopBox()->setValue(4);
        Dialog.DataBottomBox()->setValue(6);
        Dialog.ContinueButton()->click();
    });
    EXPECT_TRUE(Dialog.Execute(false));
    EXPECT_TRUE(driven);
    const THeaderData stored = Document->HeaderData();
    // With the header switched off, both header bounds are stored as -1, not as the rows found
    // before.
    EXPECT_EQ(stored.HeaderTop, -1);
    EXPECT_EQ(stored.HeaderBottom, -1);
    EXPECT_EQ(stored.DataTop, 4);
    EXPECT_EQ(stored.DataBottom, 6);
    const TGridArray &data = Document->GetData();
    // Fatal because row 3 is read below. The chosen region, rows 4 to 6, gives three rows of data.
    ASSERT_GE(data.size(), 4);
    EXPECT_EQ(data.Cell(1, 0), "Ann");
    EXPECT_EQ(data.Cell(3, 0), "Ann");
}

TEST_F(ExcelDialogTest, TheRowBoundsPullEachOtherAndCancelLoadsNothing)
{
    const TGridArray before = Document->GetData();
    WhenModal([&](QWidget *) {
        Dialog.HeaderBottomBox()->setValue(Dialog.DataTopBox()->value());
        // From the header side the data is pushed one row below: a header bottom of 2 gives a data
        // top of 3.
        EXPECT_EQ(Dialog.DataTopBox()->value(), Dialog.HeaderBottomBox()->value() + 1);
        Dialog.DataTopBox()->setValue(1);
        // From the data side the two may meet: a data top of 1 pulls the header bottom to 1, not
        // to 0.
        EXPECT_EQ(Dialog.HeaderBottomBox()->value(), 1);
        Dialog.WidthLeftBox()->setValue(3);
        Dialog.WidthRightBox()->setValue(2);
        EXPECT_EQ(Dialog.WidthLeftBox()->value(), 2);
        EXPECT_EQ(Dialog.DataTopBox()->maximum(), 2147483647);
        Dialog.reject();
    });
    EXPECT_FALSE(Dialog.Execute(false));
    // Compares the row count only, not the cells.
    EXPECT_EQ(Document->GetData().size(), before.size());
    EXPECT_FALSE(Dialog.Relogin());
}
