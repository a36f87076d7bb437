// The "Range values" dialog on a numeric column, offscreen.

#include "ModalDriver.h"
#include "ParamDialogsFixture.h"

#include "Controls/zkTickScale.h"
#include "Forms/fmManualSetDiv.h"
#include "Foundation/Runtime/zkErrors.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the dialog offscreen against the frame's numeric column and compares three views of the
// same boundaries: the lines of the editor, the ticks of the scale and the vertexes of the
// parameter. The tests open the frame first, since the header click that selects a column and the
// dialog's constructor both work on that frame. Edits go from the editor or the scale through
// Apply or OK into the parameter, which the tests then read back by reference. The number format
// is global state shared with the dialog, so the fixture saves it and puts it back.
class ManualSetDivTest : public ParamDialogsFixture
{
protected:
    // The comma separator set by one test would otherwise stay in the global settings and change
    // how later tests in the same process read and show numbers.
    void TearDown() override
    {
        FormatSettings() = FSavedFormat;
        ParamDialogsFixture::TearDown();
    }

    // Selects the column the way a user does, by a header click, and hands out the kernel's own
    // parameter, so changes made by a dialog show through the reference. The check is EXPECT
    // because gtest's ASSERT macros can't be used in a function that returns a value.
    TParameter &SelectAmount()
    {
        Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Amount"));
        EXPECT_EQ(Frame->SelectedParam(), &P("Amount"));
        return P("Amount");
    }

    // Cluster names in their stored order, so comparing two lists also catches a reordering.
    static QStringList Names(const TParameter &AParameter)
    {
        QStringList names;
        for (const TCluster *c : AParameter.ClustersInitial())
            names << c->Name();
        return names;
    }

    // A copy taken while the fixture is constructed, hence before a test body can change the
    // separator.
    TFormatSettings FSavedFormat = FormatSettings();
};

TEST_F(ManualSetDivTest, OpeningEndsSilentlyWithoutANumericColumn)
{
    OpenFrame();
    QWidget plain;
    struct Case
    {
        const char *Title;
        // A function rather than a pointer, because the text column case has to click a header
        // first. That click must come after the "nothing selected" case, which needs the frame
        // untouched.
        std::function<QWidget *()> Owner;
    } cases[] = {
        {"no owner", [] { return nullptr; }},
        {"an owner that is no frame", [&plain] { return &plain; }},
        {"nothing selected", [this] { return Frame.get(); }},
        {"a text column",
         [this] {
             Frame->sgAnalysisHeaderClick(ColumnOf(Kernel(), "Client"));
             return Frame.get();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Title);
        // Evaluated once, so the constructor and RunExecute are tried with the same owner and the
        // same selection.
        QWidget *owner = c.Owner();
        EXPECT_THROW(TfmManualSetDiv dialog(owner), EAbort);
        // The cast gives null for the first two owners, so RunExecute is tried there without a
        // frame.
        EXPECT_THROW(TfmManualSetDiv::RunExecute(dynamic_cast<TFrameAnalyze *>(owner)), EAbort);
    }
    // The abort is silent: four cases, two attempts in each, and the fake interface has recorded
    // no call.
    EXPECT_TRUE(Ui.Calls.isEmpty());
}

TEST_F(ManualSetDivTest, OkWithoutEditsKeepsTheExactCutPoints)
{
    // Twelve amounts a thousandth apart: every cut point shows as 0.00 or 0.01.
    QStringList amounts;
    // The number is padded to three digits: 1 gives "0.001" and 12 gives "0.012".
    for (int i = 1; i <= 12; ++i)
        amounts << QStringLiteral("0.%1").arg(i, 3, 10, QLatin1Char('0'));
    OpenFrame(AmountTable(amounts));
    TParameter &amount = SelectAmount();
    ASSERT_TRUE(amount.IsNormalized());
    const std::vector<double> cuts = amount.ValuesVertexes();
    const QStringList before = Names(amount);
    // Three or more cuts that show as only 0.00 or 0.01 must share a text, so reading the editor
    // back could not restore them.
    ASSERT_GT(cuts.size(), 2u);
    // Cleared here so that the flag found set at the end comes from OK.
    Frame->SetNeedSave(false);

    TfmManualSetDiv dialog(Frame.get());
    EXPECT_EQ(dialog.Editor()->toPlainText().split('\n').size(), int(cuts.size()));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.btnOkClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Exact comparison of doubles is intended: untouched lines must give back the stored values,
    // not their two-decimal texts.
    EXPECT_EQ(amount.ManualVertex(), cuts);
    EXPECT_EQ(amount.ValuesVertexes(), cuts);
    EXPECT_EQ(Names(amount), before);
    EXPECT_TRUE(Frame->NeedSave());
    // Stored with "." whatever the application's separator.
    EXPECT_EQ(TParameter::ParseVertexText(TParameter::VertexText(amount.ManualVertex())), cuts);
}

TEST_F(ManualSetDivTest, ATypedValueIsRoundedAndACommaLocaleReadsItsOwnSeparator)
{
    OpenFrame();
    TParameter &amount = SelectAmount();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    TfmManualSetDiv dialog(Frame.get());
    QPlainTextEdit *editor = dialog.Editor();
    // Removes the automatic boundaries, so the ticks found later come from the typed lines alone.
    editor->clear();
    // Letters and the other separator are dropped as typed; Return and Backspace pass.
    QTest::keyClicks(editor, "3,14159x");
    QTest::keyClick(editor, Qt::Key_Return);
    // With a comma as separator the point and the "a" are dropped, which leaves "15". Backspace
    // makes it "1", and ",5" completes "1,5".
    QTest::keyClicks(editor, "1.5a");
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, ",5");
    EXPECT_EQ(editor->toPlainText(), "3,14159\n1,5");
    dialog.btApplyClick();
    // Ticks run upwards whatever the typing order, and 3.14159 has become 3.14. The editor is then
    // rewritten the other way round, highest value first, with two decimals.
    EXPECT_EQ(dialog.Scale()->Scale().Ticks(), (std::vector<double>{1.5, 3.14}));
    EXPECT_EQ(editor->toPlainText(), "3,14\n1,50");
    dialog.btnOkClick();
    EXPECT_EQ(amount.ManualVertex(), (std::vector<double>{1.5, 3.14}));
    // Every row above the last boundary falls into "More".
    EXPECT_EQ(amount.ValuesVertexes().front(), 1.5);
}

TEST_F(ManualSetDivTest, DefaultThenCancelLeavesTheColumnWithoutManualBoundaries)
{
    OpenFrame();
    TParameter &amount = SelectAmount();
    amount.ManualVertex() = {50, 100};
    amount.Normalize();
    // Two manual boundaries become four cut points on normalizing, while the editor below lists
    // only the two that were set.
    ASSERT_EQ(amount.ValuesVertexes().size(), 4u);
    const std::vector<double> manualCuts = amount.ValuesVertexes();
    // Registered before RunExecute, because that call comes back only after the dialog has been
    // closed from inside this handler.
    WhenModal([](QWidget *AModal) {
        auto *dialog = qobject_cast<TfmManualSetDiv *>(AModal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Range values");
        EXPECT_EQ(Child<QLabel>(dialog, "lblNm")->text(), "Amount");
        EXPECT_EQ(dialog->Editor()->toPlainText(), "100.00\n50.00");
        Child<QPushButton>(dialog, "btnDflt")->click();
        // The dialog stays open with the automatic boundaries.
        EXPECT_TRUE(dialog->isVisible());
        // More than two lines proves that the list is no longer the manual pair.
        EXPECT_GT(dialog->Editor()->toPlainText().split('\n').size(), 2);
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    TfmManualSetDiv::RunExecute(Frame.get());
    // Default has already changed the column by the time Cancel is pressed, and Cancel does not
    // bring 50 and 100 back.
    EXPECT_TRUE(amount.ManualVertex().empty());
    EXPECT_NE(amount.ValuesVertexes(), manualCuts);
    EXPECT_TRUE(amount.IsNormalized());
}

TEST_F(ManualSetDivTest, AColumnWithoutCutPointsOpensAnEmptyScale)
{
    OpenFrame();
    TParameter &amount = SelectAmount();
    // Emptied after the selection and before the dialog is built, which reads the cut points when
    // it opens.
    amount.ValuesVertexes().clear();
    TfmManualSetDiv dialog(Frame.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TTickScale *scale = dialog.Scale();
    EXPECT_TRUE(dialog.Editor()->toPlainText().isEmpty());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    const QPoint middle = scale->ScaleRect().center().toPoint();
    QTest::mouseMove(scale, middle);
    // Without ticks there is no range to take a value from, so hovering yields nothing and the
    // click that follows adds no tick.
    EXPECT_FALSE(scale->Scale().HoverValue().has_value());
    QTest::mouseClick(scale, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(scale->Scale().SliderList().empty());
    dialog.Editor()->setPlainText("25");
    dialog.btApplyClick();
    // One applied value is enough to give the scale a tick and to enable OK.
    EXPECT_EQ(scale->Scale().Ticks(), std::vector<double>{25});
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(ManualSetDivTest, TheWindowKeepsItsSizeLimits)
{
    OpenFrame();
    SelectAmount();
    TfmManualSetDiv dialog(Frame.get());
    EXPECT_EQ(dialog.size(), QSize(TfmManualSetDiv::FormWidth, TfmManualSetDiv::FormHeight));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.resize(250, 300);
    // Both sides are below the minimum and are raised, 250 to 300 and 300 to 400. In the second
    // resize only the width is cut, 800 to 500, and the height of 700 passes.
    EXPECT_EQ(dialog.size(), QSize(300, 400));
    dialog.resize(800, 700);
    EXPECT_EQ(dialog.size(), QSize(500, 700));
}

TEST_F(ManualSetDivTest, APressOnTheScaleAddsATickAndTheEditorFollows)
{
    OpenFrame();
    SelectAmount();
    TfmManualSetDiv dialog(Frame.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TTickScale *scale = dialog.Scale();
    // Counted before the click, as the base for the "one more" checks on both the scale and the
    // editor.
    const int lines = int(dialog.Editor()->toPlainText().split('\n').size());
    // Between the two lowest ticks.
    const auto &ticks = scale->Scale().SliderList();
    ASSERT_GE(ticks.size(), 2u);
    // Halfway between the two ticks, moved by half a tick's height because Y is not the tick's
    // middle. With Y at 100 and 60 and a height of 10 this gives 85.
    const int y = int((ticks[0].Y + ticks[1].Y) / 2 + TRangeScale::TickHeight / 2);
    const QPoint at(TTickScale::TickLeft + 40, y);
    // The move comes first because it sets the hover value, which is read here and is what the
    // press then adds.
    QTest::mouseMove(scale, at);
    ASSERT_TRUE(scale->Scale().HoverValue().has_value());
    const double hovered = *scale->Scale().HoverValue();
    QTest::mouseClick(scale, Qt::LeftButton, {}, at);
    EXPECT_EQ(scale->Scale().SliderList().size(), std::size_t(lines + 1));
    const QStringList shown = dialog.Editor()->toPlainText().split('\n');
    EXPECT_EQ(shown.size(), lines + 1);
    // The editor shows rounded text, so the hovered value is put through the same formatting
    // before it is looked for.
    EXPECT_TRUE(shown.contains(TRangeScale::TickText(hovered, FormatSettings())));
    EXPECT_GT(hovered, ticks.front().Value);
}

TEST_F(ManualSetDivTest, TheDialogIsGrabbedWithItsScaleAndTicks)
{
    OpenFrame();
    SelectAmount();
    TfmManualSetDiv dialog(Frame.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    TTickScale *scale = dialog.Scale();
    // The hover tick previews a value between two ticks.
    QTest::mouseMove(scale, QPoint(TTickScale::TickLeft + 40, int(scale->ScaleRect().center().y()) + 20));
    const QImage image = dialog.grab().toImage();
    Keep(image, "range-values.png");
    // The image covers the whole dialog, so the scale's corner is translated into dialog
    // coordinates before its pixels are scanned.
    const QPoint origin = scale->mapTo(&dialog, QPoint(0, 0));
    int chartreuse = 0, red = 0;
    for (int y = origin.y(); y < origin.y() + scale->height(); ++y)
        for (int x = origin.x(); x < origin.x() + scale->width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A true comparison adds 1. Chartreuse must match exactly, while red is a range, so
            // that blended edge pixels count too.
            chartreuse += c.red() == 0x7F && c.green() == 0xFF && c.blue() == 0;
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(chartreuse, 500);
    EXPECT_GT(red, 10);
    // "MAX" above the scale, "MIN" below.
    QWidget *max = dialog.findChild<QWidget *>("clrMax");
    QWidget *min = dialog.findChild<QWidget *>("clrMin");
    ASSERT_TRUE(max && min);
    EXPECT_LT(max->mapTo(&dialog, QPoint(0, 0)).y(), origin.y());
    // Strictly greater than the scale's last row, so the label may start directly beneath it but
    // not overlap it.
    EXPECT_GT(min->mapTo(&dialog, QPoint(0, 0)).y(), origin.y() + scale->height() - 1);
    EXPECT_EQ(Child<QLabel>(&dialog, "lblx")->text(), QString::fromUtf8("+\u221e"));
    EXPECT_EQ(Child<QLabel>(&dialog, "lbly")->text(), QString::fromUtf8("-\u221e"));
}

} // namespace
