// The "Filters, ratios" dialog offscreen: its registration as the main window's
// editor, dragging filters, the IF cell, typing into the scoring fields, OK and
// Cancel, and the grabbed images of its tabs.

#include "FiltersRatiosFixture.h"
#include "ModalDriver.h"

#include "Controls/dmMainUnit.h"
#include "Forms/FilterRatiosPlan.h"
#include "Forms/fmEditAsText.h"
#include "Forms/fmIF.h"
#include "Kernel/KernelFin.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace {

using R = TUserRatiosModel;
using C = TFilterConditionsModel;

// Each test starts with an open project that has no filters and with a TdmMain, but no dialog. It
// makes the dialog by Show(), or builds and fills it directly where Execute is to show it modally.
// Find, ListTexts and Drop all go through Dialog, so it must be set before they are called.
class FiltersRatiosDialogTest : public FiltersRatiosFixture
{
protected:
    void SetUp() override
    {
        FiltersRatiosFixture::SetUp();
        // TdmMain is made before the first dialog, and TearDown resets it only after the dialog is
        // gone.
        DataModuleObject = std::make_unique<TdmMain>();
        Open();
    }
    void TearDown() override
    {
        // The dialog was filled from the project, which the base TearDown resets, so the dialog
        // goes first.
        Dialog.reset();
        // The one IF and text dialogs belong under the main window, which these tests
        // have none of: later tests get them made anew.
        delete &TfrmIF::Instance();
        delete &TfrmEditAsText::Instance();
        DataModuleObject.reset();
        FiltersRatiosFixture::TearDown();
    }
    TfmFiltersRatiosPlan &Show()
    {
        // A second call replaces the earlier dialog. Events are processed before the return
        // because ClickCell and Drop work out positions from what the widgets show.
        Dialog = std::make_unique<TfmFiltersRatiosPlan>();
        Dialog->FillFromQRD(&Qrd(), Project.get());
        Dialog->show();
        QCoreApplication::processEvents();
        return *Dialog;
    }
    template <typename T>
    T *Find(const char *AName)
    {
        return Child<T>(Dialog.get(), AName);
    }
    QStringList ListTexts()
    {
        // An item's text is not always the bare name: with points of -3 the row reads "-3 Filter".
        // The comparisons with FilterNames() hold because AddFilter leaves the points at 0 unless
        // told otherwise.
        QStringList texts;
        auto *list = Find<QListWidget>("lbFilters");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // The drop of a drag that picked up item AFrom, over item ATo. (A synthetic drop
    // event never reaches a widget: the application hands drops only to the target of
    // a drag it runs itself.)
    void Drop(int AFrom, int ATo)
    {
        auto *list = Find<TFilterListBox>("lbFilters");
        // DropAt is called directly, so only these two checks show that the list lets a user start
        // such a drag.
        EXPECT_TRUE(list->dragEnabled());
        EXPECT_EQ(list->dragDropMode(), QAbstractItemView::InternalMove);
        // DropAt is given only a position, so the dragged item has to be the current row
        // beforehand.
        list->setCurrentRow(AFrom);
        list->DropAt(list->visualItemRect(list->item(ATo)).center());
        QCoreApplication::processEvents();
    }
    void ClickCell(QTableWidget *AGrid, int ARow, int ACol)
    {
        // The cell is scrolled into view first: the rectangle of a hidden cell lies outside the
        // viewport, and the click would miss it.
        AGrid->scrollTo(AGrid->model()->index(ARow, ACol));
        // visualRect is in viewport coordinates, so the viewport and not the grid itself gets the
        // click.
        QTest::mouseClick(AGrid->viewport(), Qt::LeftButton, {},
                          AGrid->visualRect(AGrid->model()->index(ARow, ACol)).center());
    }
    // Runs AAction on the modal dialog of class T once it is up.
    template <typename T>
    void WhenModalOf(std::function<void(T *)> AAction)
    {
        // Call this before the step that opens the dialog: that step blocks in the dialog's own
        // event loop, and the timer fires from inside that loop.
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, AAction] {
            // A modal widget of another class is passed over, and the polling goes on until one of
            // class T is active.
            if (auto *modal = qobject_cast<T *>(QApplication::activeModalWidget())) {
                // The timer stops before AAction runs, so an event loop started inside the action
                // cannot run it a second time.
                poll->stop();
                // This code runs inside the timer's own signal, so the timer is deleted later,
                // from the event loop, and not on the spot.
                poll->deleteLater();
                AAction(modal);
            }
        });
        poll->start(5);
    }
    static void Keep(QWidget *AWidget, const QString &AName) { AWidget->grab().save(TestImagePath(AName)); }

    std::unique_ptr<TdmMain> DataModuleObject;
    // Declared after DataModuleObject, so it would be destroyed first even without the explicit
    // order in TearDown.
    std::unique_ptr<TfmFiltersRatiosPlan> Dialog;
};

TEST_F(FiltersRatiosDialogTest, TheMainWindowGetsThisDialogAsItsEditor)
{
    QWidget owner;
    // The factory depends on this registration: it yields the dialog afterwards, and null once the
    // registration is taken back.
    RegisterFiltersRatiosEditor();
    std::unique_ptr<IFiltersRatiosEditor> editor = CreateFiltersRatiosEditor(&owner);
    auto *dialog = dynamic_cast<TfmFiltersRatiosPlan *>(editor.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_EQ(dialog->size(), QSize(1200, 600));
    // The dialog is a child of owner but belongs to the unique_ptr, so it has to be deleted while
    // owner is alive, or both would delete it.
    editor.reset();
    UnregisterFiltersRatiosEditor();
    EXPECT_EQ(CreateFiltersRatiosEditor(&owner), nullptr);
}

TEST_F(FiltersRatiosDialogTest, DraggingOntoTheFirstFilterIsRefused)
{
    for (const char *name : {"Filter", "B", "C", "D"})
        AddFilter(name);
    Show();
    // D dropped onto the first filter changes nothing. Dropped onto row 1 below, it takes index 1,
    // and B and C move on to 2 and 3. The list is compared with the model after both drops, so
    // that neither can change alone.
    Drop(3, 0);
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "B", "C", "D"}));
    EXPECT_EQ(ListTexts(), FilterNames());
    Drop(3, 1);
    EXPECT_EQ(FilterNames(), QStringList({"Filter", "D", "B", "C"}));
    EXPECT_EQ(ListTexts(), FilterNames());
}

TEST_F(FiltersRatiosDialogTest, TheIfCellOpensTheIfDialogAndOkShowsFilled)
{
    AddRatio("Won");
    TfmFiltersRatiosPlan &dialog = Show();
    Find<QTabWidget>("TabControl1")->setCurrentIndex(1);
    auto *grid = Find<QTableWidget>("sgRatios");
    EXPECT_EQ(grid->item(0, R::cIF)->text(), "");
    // Set up before the click, because ClickCell comes back only when the IF dialog has closed. OK
    // is pressed without any edit, so the two cases checked below, 100 as Good and then Bad, are
    // the ones the dialog itself proposes.
    WhenModalOf<TfrmIF>([](TfrmIF *AIf) { Child<QPushButton>(AIf, "btOK")->click(); });
    ClickCell(grid, 0, R::cIF);
    EXPECT_EQ(grid->item(0, R::cIF)->text(), "Filled");
    const TQRDCaseIF &cases = *Ratios().Elements(0)->CaseIF();
    ASSERT_EQ(cases.Count(), 2);
    EXPECT_EQ(cases.Elements(0)->ifValue, 100);
    EXPECT_EQ(cases.Elements(0)->Evaluation, TEvaluation::Good);
    EXPECT_EQ(cases.Elements(1)->Evaluation, TEvaluation::Bad);
    (void)dialog;
}

TEST_F(FiltersRatiosDialogTest, ARatioGivenToExecuteOpensItsIfConditions)
{
    TQRDRatio &won = AddRatio("Won");
    // This makes the TRatio objects from the stored ratios. Execute takes a TRatio, and its QRD
    // pointer leads back to the stored one, which the asserts make sure of before it is used.
    Fin().ReadUserRatios();
    TRatio *ratio = Fin().FindRatio("Won");
    ASSERT_NE(ratio, nullptr);
    ASSERT_EQ(ratio->QRD, &won);
    // Show() is not used here, because Execute puts the dialog up itself.
    Dialog = std::make_unique<TfmFiltersRatiosPlan>();
    Dialog->FillFromQRD(&Qrd(), Project.get());
    // Two modal dialogs are nested here: Execute runs the editor, and the IF dialog opens over it.
    // The handler waits for the inner one and finds the Ratios tab already in front behind it.
    WhenModalOf<TfrmIF>([this](TfrmIF *AIf) {
        EXPECT_EQ(Find<QTabWidget>("TabControl1")->currentWidget()->objectName(), "tiRatios");
        Child<QPushButton>(AIf, "btOK")->click();
        // The Cancel click is queued, so that it comes after the IF dialog's OK has been handled.
        // Clicked at once, it would hit the editor while the inner dialog is still open.
        QTimer::singleShot(0, Dialog.get(), [this] { Find<QPushButton>("bCancel")->click(); });
    });
    // Cancel makes Execute return false, yet the two cases confirmed in the IF dialog stay in the
    // ratio.
    EXPECT_FALSE(Dialog->Execute(ratio));
    EXPECT_EQ(won.CaseIF()->Count(), 2);
}

TEST_F(FiltersRatiosDialogTest, ACancelledScoringProjectKeepsItsBaseValues)
{
    Qrd().Kernel()->Rating()->RatingType = TRatingType::SCORING;
    // With both values unset, the dialog has to supply its own, 10 for the probability and 0 for
    // the sum.
    Qrd().Kernel()->ScoringBaseProbability = NoValue;
    Qrd().Kernel()->ScoringBaseSum = NoValue;
    AddFilter("Filter");
    Dialog = std::make_unique<TfmFiltersRatiosPlan>();
    Dialog->FillFromQRD(&Qrd(), Project.get());
    // The checks run inside Execute, since isVisible() is true only while the dialog is up.
    WhenModal([this](QWidget *) {
        EXPECT_EQ(Find<QLineEdit>("edBaseProbability")->text(), "10");
        EXPECT_EQ(Find<QLineEdit>("edBaseSum")->text(), "0");
        EXPECT_TRUE(Find<QGroupBox>("gbScoring")->isVisible());
        EXPECT_TRUE(Find<QGroupBox>("gbBaseScoring")->isVisible());
        EXPECT_FALSE(Find<QGroupBox>("gbRating")->isVisible());
        Find<QPushButton>("bCancel")->click();
    });
    EXPECT_FALSE(Dialog->Execute(nullptr));
    // Cancel does not bring NoValue back: what the dialog filled in stays in the kernel.
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseProbability, 10);
    EXPECT_EQ(Qrd().Kernel()->ScoringBaseSum, 0);
    // So is the plan made for a project without one.
    ASSERT_EQ(Qrd().Kernel()->Code()->Plans()->Count(), 1);
    EXPECT_EQ(Qrd().Kernel()->Code()->Plans()->First()->Name, "Responsible");
}

TEST_F(FiltersRatiosDialogTest, HelpOpensTheEditorsPageAndNoProjectShowsNothing)
{
    TfmFiltersRatiosPlan &dialog = Show();
    Find<QPushButton>("bHelp")->click();
    EXPECT_EQ(Ui.Texts("url"), QStringList({"https://" + GlobalStrings.HelpFiltersRatios}));

    // Null pointers are a valid input: the list and the four grids become empty, and OK still ends
    // with a true result.
    dialog.FillFromQRD(nullptr, nullptr);
    EXPECT_EQ(Find<QListWidget>("lbFilters")->count(), 0);
    EXPECT_EQ(Find<QTableWidget>("sgFilterParameters")->rowCount(), 0);
    EXPECT_EQ(Find<QTableWidget>("sgRatios")->rowCount(), 0);
    EXPECT_EQ(Find<QTableWidget>("sgPlans")->rowCount(), 0);
    EXPECT_EQ(Find<QTableWidget>("sgViews")->rowCount(), 0);
    dialog.bOKClick();
    EXPECT_TRUE(dialog.ResultType());
}

TEST_F(FiltersRatiosDialogTest, TypedKeysAreFilteredPerField)
{
    Qrd().Kernel()->Rating()->RatingType = TRatingType::SCORING;
    TQRDFilter &filter = AddFilter("Filter");
    Show();
    auto *sum = Find<QLineEdit>("edSum");
    // Of the keys 1, a and 2 the letter is refused, which leaves "12" in the field and 12 in the
    // filter. Each refused key gives one message, and these are checked together below.
    QTest::keyClicks(sum, "1a2");
    EXPECT_EQ(sum->text(), "12");
    EXPECT_EQ(filter.Scoring()->Sum, 12);
    QTest::keyClicks(sum, "-");
    EXPECT_EQ(sum->text(), "12");
    EXPECT_EQ(Ui.Texts("message"), QStringList({"Invalid Key:a", "Invalid Key:-"}));

    // An aim sets the probability to 100.
    auto *aim = Find<QComboBox>("cbAim");
    aim->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test emits it by hand.
    Q_EMIT aim->activated(1);
    EXPECT_EQ(Find<QLineEdit>("edProbability")->text(), "100");
    EXPECT_EQ(filter.Scoring()->Aim, TAim::Aim);

    Qrd().Kernel()->Rating()->RatingType = TRatingType::QUALITY;
    // The rating type was changed behind the dialog's back, so it is filled again to pick the
    // change up.
    Dialog->FillFromQRD(&Qrd(), Project.get());
    auto *points = Find<QLineEdit>("edPoints");
    // The points field accepts the minus sign that the sum field refused, and the points then
    // stand before the name in the list.
    QTest::keyClicks(points, "-3");
    EXPECT_EQ(filter.Scoring()->Points, -3);
    EXPECT_EQ(ListTexts(), QStringList({"-3 Filter"}));
    EXPECT_EQ(Find<QLabel>("lbFromFilter")->text(), "IF");
}

TEST_F(FiltersRatiosDialogTest, OkWritesTheDefaultFilterIntoTheView)
{
    AddFilter("Filter");
    TfmFiltersRatiosPlan &dialog = Show();
    auto *grid = Find<QTableWidget>("sgFilterParameters");
    // The row is looked up by its text, so the test does not depend on the order of the
    // parameters; -1 means not found.
    int region = -1;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, C::cParameter)->text() == "Region")
            region = row;
    ASSERT_GE(region, 0);
    // Ticking the cell stores the exclusion at once, as the next check shows, before OK is
    // pressed.
    grid->item(region, C::cExclude)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Filters().First()->Parameters()->ElementsByName("Region")->Exclude);
    dialog.bOKClick();
    EXPECT_TRUE(dialog.ResultType());
    EXPECT_EQ(Qrd().View()->Filter, "Filter");

    // Unticked again, the filter has no condition left and the view none.
    dialog.FillFromQRD(&Qrd(), Project.get());
    // The grid is the same widget after the refill and the parameters have not changed, so the row
    // number still holds, while the item is fetched anew.
    grid->item(region, C::cExclude)->setCheckState(Qt::Unchecked);
    dialog.bOKClick();
    EXPECT_EQ(Qrd().View()->Filter, "");
}

TEST_F(FiltersRatiosDialogTest, TheConditionDropDownAndTheSegmentPanelStoreTheirChoice)
{
    AddFilter("Filter");
    TfmFiltersRatiosPlan &dialog = Show();
    auto *grid = Find<QTableWidget>("sgFilterParameters");
    int region = -1;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (grid->item(row, C::cParameter)->text() == "Region")
            region = row;
    // The click brings up a combo box, which hides again once a choice is activated; the cell then
    // shows the chosen text.
    ClickCell(grid, region, C::cCondition);
    auto *combo = Find<QComboBox>("cbFiltersCombo");
    EXPECT_TRUE(combo->isVisible());
    EXPECT_GE(combo->width(), 150);
    const int contains = combo->findText("Contains");
    combo->setCurrentIndex(contains);
    Q_EMIT combo->activated(contains);
    EXPECT_FALSE(combo->isVisible());
    EXPECT_EQ(grid->item(region, C::cCondition)->text(), "Contains");

    ClickCell(grid, region, C::cSegment);
    auto *panel = Find<QFrame>("pnlSegments");
    ASSERT_TRUE(panel->isVisible());
    auto *list = Find<QListWidget>("lbSegments");
    ASSERT_GT(list->count(), 1);
    list->item(1)->setCheckState(Qt::Checked);
    // The text is copied before Apply, so the comparison does not depend on what happens to the
    // list afterwards.
    const QString ticked = list->item(1)->text();
    Find<QPushButton>("bSegmentsApply")->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(grid->item(region, C::cSegment)->text(), ticked);
    // The grid was filled again with the clicked row still selected.
    EXPECT_EQ(dialog.ParameterIndex(), region);
    EXPECT_EQ(grid->currentRow(), region);
}

TEST_F(FiltersRatiosDialogTest, GrabbedImagesOfTheTabs)
{
    TQRDFilter &filter = AddFilter("Filter");
    AddFilter("Won deals");
    TQRDParameter *region = filter.Parameters()->Add();
    region->Name = "Region";
    region->Segments()->Add()->Name = "north";
    region->Condition = TCondition::NotEmpty;
    TQRDRatio &won = AddRatio("Won");
    won.Filter = "Won deals";
    won.Color = "Red";
    // One case is enough for the IF cell to read "Filled", which is checked on the Ratios tab
    // below.
    won.CaseIF()->Add()->ifValue = 100;
    AddRatio("Average").RatioType = TRatioType::Average;
    TfmFiltersRatiosPlan &dialog = Show();
    EXPECT_EQ(dialog.size(), QSize(1200, 600));
    auto *tabs = Find<QTabWidget>("TabControl1");
    QStringList tabTexts;
    for (int i = 0; i < tabs->count(); ++i)
        tabTexts << tabs->tabText(i);
    EXPECT_EQ(tabTexts, QStringList({"Filters", "Ratios", "Plans", "Views"}));
    auto *conditions = Find<QTableWidget>("sgFilterParameters");
    EXPECT_EQ(conditions->horizontalHeaderItem(0)->text(), "Parameter");
    EXPECT_EQ(conditions->horizontalHeaderItem(7)->text(), "OR condition");
    Keep(&dialog, "FiltersRatiosFilters.png");

    int row = -1;
    for (int r = 0; r < conditions->rowCount(); ++r)
        if (conditions->item(r, C::cParameter)->text() == "Region")
            row = r;
    ClickCell(conditions, row, C::cSegment);
    EXPECT_TRUE(Find<QFrame>("pnlSegments")->isVisible());
    Keep(&dialog, "FiltersRatiosSegments.png");
    // Closed so that the panel does not appear in the pictures that follow.
    dialog.HideDropDowns();

    tabs->setCurrentIndex(1);
    auto *ratios = Find<QTableWidget>("sgRatios");
    EXPECT_EQ(ratios->item(0, R::cIF)->text(), "Filled");
    ClickCell(ratios, 1, R::cFilter);
    auto *combo = Find<QComboBox>("cbRatiosCombo");
    EXPECT_TRUE(combo->isVisible());
    // The two filters made above and one entry more.
    EXPECT_EQ(combo->count(), 3);
    // The list of a drop-down is a window of its own: drawn into the dialog's image where it stands.
    QImage image = dialog.grab().toImage();
    if (QWidget *popup = combo->view()->window(); popup->isVisible()) {
        QPainter painter(&image);
        // Both origins are mapped to the screen, and their difference is the place of the popup
        // within the dialog's picture.
        painter.drawPixmap(popup->mapToGlobal(QPoint()) - dialog.mapToGlobal(QPoint()), popup->grab());
    }
    image.save(TestImagePath("FiltersRatiosRatios.png"));
    dialog.HideDropDowns();
    // The dialog is too narrow for all the ratio columns at once, so a second picture shows the
    // right end.
    ratios->horizontalScrollBar()->setValue(ratios->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    Keep(&dialog, "FiltersRatiosRatiosRight.png");

    tabs->setCurrentIndex(2);
    auto *plans = Find<QTableWidget>("sgPlans");
    EXPECT_EQ(plans->item(0, 0)->text(), "Total");
    EXPECT_TRUE(plans->item(0, 0)->font().bold());
    EXPECT_TRUE(plans->item(1, 0)->font().bold());
    EXPECT_FALSE(plans->item(2, 0)->font().bold());
    Keep(&dialog, "FiltersRatiosPlans.png");

    tabs->setCurrentIndex(3);
    Keep(&dialog, "FiltersRatiosViews.png");

    Qrd().Kernel()->Rating()->RatingType = TRatingType::SCORING;
    filter.Scoring()->Probability = 25;
    dialog.FillFromQRD(&Qrd(), Project.get());
    // A widget on a tab that is not in front counts as invisible, so the Filters tab is selected
    // before gbScoring is checked.
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Find<QGroupBox>("gbScoring")->isVisible());
    Keep(&dialog, "FiltersRatiosScoring.png");
}

} // namespace
