// The key rules of the "Common" and "Email" pages and the bounds of the workbook dialog,
// without widgets.

#include "FakeUserInterface.h"

#include "Forms/zkCommonSettingsRules.h"
#include "Forms/zkExcelBounds.h"
#include "Foundation/Text/zkFormat.h"
#include "Foundation/Vocabulary/zkConstants.h"

#include <gtest/gtest.h>

namespace {

// Checks the settings pages' key filters, field-leaving and reload rules and their all-or-nothing
// save, then the workbook dialog's bounds, colouring, scrolling and callout placement, all without
// creating a widget. The settings rules read and write process-wide values (the format settings,
// the share threshold and two cluster counts), so the fixture copies these before each test and
// puts them back afterwards. The bounds tests work on plain objects and free functions and need no
// fixture.
class CommonSettingsRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Messages are compared as literal text below, so the strings are set to English first.
        GlobalStrings = TGlobalStrings::EnglishDefaults();
        // Copied before the test body runs: the tests overwrite the decimal separator and the
        // thresholds, which later tests in the process would otherwise inherit.
        FSaved = FormatSettings();
        FSavedShare = ShareForOthers2;
        FSavedClusters = ClustersNumber;
        FSavedTables = ClustersNumberInTables;
    }
    void TearDown() override
    {
        FormatSettings() = FSaved;
        ShareForOthers2 = FSavedShare;
        ClustersNumber = FSavedClusters;
        ClustersNumberInTables = FSavedTables;
    }

    // Types the text key by key into the share field as its filter lets it.
    static QString TypeShare(const QString &AKeys, QStringList &AMessages)
    {
        QString text;
        for (QChar ch : AKeys) {
            // The text typed so far goes in with each character, since a separator is right or
            // wrong only in view of what stands before it. Key code 0 is none of the editing keys,
            // so the character decides.
            const TKeyVerdict verdict = TCommonSettingsRules::ShareKey(0, ch, text);
            // A refused character is dropped and typing goes on, as in a real field; its message
            // is kept in order of refusal.
            if (verdict.Accepted)
                text += ch;
            else
                AMessages << verdict.Message;
        }
        return text;
    }

    // Records the boxes the rules raise; the failed save is read back from its Calls.
    FakeUserInterface Ui;

private:
    TFormatSettings FSaved;
    double FSavedShare = 0;
    int FSavedClusters = 0;
    int FSavedTables = 0;
};

} // namespace

TEST_F(CommonSettingsRulesTest, ShareFieldTakesDigitsAndOneSeparator)
{
    // With a comma as the separator the dot becomes an ordinary refused key, which the "0.5a" case
    // relies on.
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    QStringList messages;
    EXPECT_EQ(TypeShare("0,05", messages), "0,05");
    EXPECT_TRUE(messages.isEmpty());
    // The second comma arrives when the text is "0,0" and is refused; the 5 after it still passes,
    // which gives "0,05" and one message.
    EXPECT_EQ(TypeShare("0,0,5", messages), "0,05");
    EXPECT_EQ(messages, QStringList{"Invalid Key: twice ,"});
    messages.clear();
    // Both the dot and the letter fall out, so 0 and 5 close up to "05", with one message for each
    // refused key.
    EXPECT_EQ(TypeShare("0.5a", messages), "05");
    EXPECT_EQ(messages, (QStringList{"Invalid Key: .", "Invalid Key: a"}));
    // The editing keys pass whatever the field holds.
    for (int key : {8, 37, 39, 45, 46})
        EXPECT_TRUE(TCommonSettingsRules::ShareKey(key, QChar(), "0,5").Accepted) << key;
}

TEST_F(CommonSettingsRulesTest, PortFieldTakesDigitsAndBackspaceOnly)
{
    EXPECT_TRUE(TCommonSettingsRules::PortKey(QLatin1Char('4')).Accepted);
    // Backspace reaches this filter as character 8, not as a key code as in the share field.
    EXPECT_TRUE(TCommonSettingsRules::PortKey(QChar(8)).Accepted);
    const TKeyVerdict letter = TCommonSettingsRules::PortKey(QLatin1Char('x'));
    EXPECT_FALSE(letter.Accepted);
    EXPECT_EQ(letter.Message, "Invalid Key:x");
    // A key without a character is refused too.
    EXPECT_FALSE(TCommonSettingsRules::PortKey(QChar()).Accepted);
}

TEST_F(CommonSettingsRulesTest, LeavingAndChangingTheThresholds)
{
    ClustersNumber = 17;
    ShareForOthers2 = 0.01;
    // Leaving the field with an empty or unreadable text brings back the stored value, while a
    // readable one stays as typed. Only text is returned: the stored 17 is still what the reload
    // checks below compare with.
    EXPECT_EQ(TCommonSettingsRules::CountExit(QString(), ClustersNumber), "17");
    EXPECT_EQ(TCommonSettingsRules::CountExit("1x", ClustersNumber), "17");
    EXPECT_EQ(TCommonSettingsRules::CountExit("20", ClustersNumber), "20");
    EXPECT_EQ(TCommonSettingsRules::ShareExit(QString()), FloatToStr(0.01, FormatSettings()));
    // 17 -> 18 -> 17: no reload in the end.
    bool reload = false;
    // The result tells whether the text converts; the flag tells whether the value differs from
    // the stored one. It is worked out anew at each change, so going back to 17 clears it.
    ASSERT_TRUE(TCommonSettingsRules::CountChangeReloads("18", ClustersNumber, reload));
    EXPECT_TRUE(reload);
    ASSERT_TRUE(TCommonSettingsRules::CountChangeReloads("17", ClustersNumber, reload));
    EXPECT_FALSE(reload);
    // A text that does not convert leaves the flag as it was.
    reload = true;
    // The flag is preset to true, so a rule that cleared it on a failed conversion would show
    // here.
    EXPECT_FALSE(TCommonSettingsRules::CountChangeReloads("", ClustersNumber, reload));
    EXPECT_FALSE(TCommonSettingsRules::ShareChangeReloads("", reload));
    EXPECT_TRUE(reload);
    // The text is built with the current format settings, so it carries the separator the rule
    // expects.
    ASSERT_TRUE(TCommonSettingsRules::ShareChangeReloads(FloatToStr(0.02, FormatSettings()), reload));
    EXPECT_TRUE(reload);
}

TEST_F(CommonSettingsRulesTest, ATextThatDoesNotConvertIsNamedAndNothingIsWritten)
{
    ClustersNumber = 17;
    ClustersNumberInTables = 50;
    ShareForOthers2 = 0.01;
    // Starting from the loaded values keeps the other fields convertible, so only the texts
    // replaced here can make the save fail.
    TCommonValues values = TCommonSettingsRules::Load();
    values.ClustersNumber = "25";
    values.Share = "0.0x5"; // pasted
    values.Port = "99999999999"; // too large for a port number's type
    // The count "25" is fine by itself, yet it must not be stored while another field fails: the
    // texts are all converted before anything is written.
    EXPECT_FALSE(TCommonSettingsRules::Save(values));
    // One box names both bad fields; there is no box for each.
    ASSERT_EQ(Ui.Calls.size(), 1);
    EXPECT_TRUE(Ui.Calls[0].Text.contains("share")) << Ui.Calls[0].Text.toStdString();
    EXPECT_TRUE(Ui.Calls[0].Text.contains("Port")) << Ui.Calls[0].Text.toStdString();
    EXPECT_EQ(ClustersNumber, 17);
    EXPECT_EQ(ShareForOthers2, 0.01);

    values.Share = "0.05";
    values.Port = "587";
    // The same values go in again with the two texts corrected, so the 25 held back before is
    // written now.
    EXPECT_TRUE(TCommonSettingsRules::Save(values));
    EXPECT_EQ(ClustersNumber, 25);
    EXPECT_EQ(ShareForOthers2, 0.05);
}

TEST(ExcelBoundsTest, TheBoundsPullEachOtherAlong)
{
    TExcelBounds b;
    // In order: header top and bottom, data top and bottom, left and right column.
    b.SetFromHeaderData({2, 3, 4, 100, 1, 5});
    // The data must start below the header, so a header bottom of 4 pushes the data top from 4 to
    // 5.
    b.SetHeaderBottom(4); // reaches the data top
    EXPECT_EQ(b.DataTop, 5);
    // The header's bottom gives way to 2 - 1 = 1 and for the moment lies above the header's top.
    b.SetDataTop(2); // below the header's bottom
    EXPECT_EQ(b.HeaderBottom, 1);
    EXPECT_EQ(b.HeaderTop, 2); // the header top is not touched by the data top
    // Setting the top pulls the bottom, still at 1, down to 3.
    b.SetHeaderTop(3);
    EXPECT_EQ(b.HeaderBottom, 3);
    // The data bottom now lies above the data top, which moves up with it.
    b.SetDataBottom(1);
    EXPECT_EQ(b.DataTop, 1);
    // The columns push each other likewise: left 8 passes right 5 and takes it along, then right 2
    // pulls left back to 2.
    b.SetWidthLeft(8);
    EXPECT_EQ(b.WidthRight, 8);
    b.SetWidthRight(2);
    EXPECT_EQ(b.WidthLeft, 2);
    // The spin boxes stop at the largest integer.
    b.SetHeaderBottom(TExcelBounds::Maximum);
    // One more than the maximum would overflow, so here the data top equals the header's bottom
    // instead of following it.
    EXPECT_EQ(b.DataTop, TExcelBounds::Maximum);
}

TEST(ExcelBoundsTest, DoNotUseStoresNoHeaderAndColoursNone)
{
    TExcelBounds b;
    b.SetFromHeaderData({1, 2, 3, 10, 2, 4});
    // The arguments are row, then column. The header covers rows 1 to 2 and the data rows 3 to 10,
    // both in columns 2 to 4 only, so columns 0 and 5 stay uncoloured.
    EXPECT_EQ(b.FillOf(1, 2), TExcelBounds::TFill::Header);
    EXPECT_EQ(b.FillOf(3, 4), TExcelBounds::TFill::Data);
    EXPECT_EQ(b.FillOf(3, 5), TExcelBounds::TFill::None);
    EXPECT_EQ(b.FillOf(3, 0), TExcelBounds::TFill::None);
    b.HeadersDoNotUse = true;
    EXPECT_EQ(b.FillOf(1, 2), TExcelBounds::TFill::None);
    const THeaderData data = b.ToHeaderData();
    // Both header rows are stored as -1, while the data rows and columns keep their values.
    EXPECT_EQ(data.HeaderTop, -1);
    EXPECT_EQ(data.HeaderBottom, -1);
    EXPECT_EQ(data.DataTop, 3);
    EXPECT_EQ(data.DataBottom, 10);
    EXPECT_EQ(data.WidthLeft, 2);
    EXPECT_EQ(data.WidthRight, 4);
    // A region stored without a header opens with "Do not use" checked.
    TExcelBounds reopened;
    // The -1 rows are all that carries the choice, and reading them back sets the flag again.
    reopened.SetFromHeaderData(data);
    EXPECT_TRUE(reopened.HeadersDoNotUse);
}

// The row asked for counts from 1 and the returned top row from 0, with -1 for no scroll. Row 100
// put at the top gives 99; with the last argument true five rows before it stay in view, so 100 -
// 6 = 94.
TEST(ExcelBoundsTest, BringingARowIntoView)
{
    // Rows 0 .. 19 shown.
    EXPECT_EQ(ExcelScrollTopRow(4, 0, 19, true), -1);
    EXPECT_EQ(ExcelScrollTopRow(100, 0, 19, true), 94); // rows 95 .. 100 at the top
    EXPECT_EQ(ExcelScrollTopRow(100, 0, 19, false), 99);
    EXPECT_EQ(ExcelScrollTopRow(5, 50, 69, true), -1); // the data-bottom way never scrolls up to rows 1 .. 6
    EXPECT_EQ(ExcelScrollTopRow(5, 50, 69, false), 4);
}

TEST(ExcelBoundsTest, TheFullTextCalloutStaysInsideTheGrid)
{
    // A text of 120 fits into a cell 175 wide, so no callout is needed.
    EXPECT_FALSE(ExcelCalloutPlace(0, 175, 1000, 120).Show);
    // The cell ends at the grid's edge, so the callout goes to its left: 900 - 300 = 600.
    const TExcelCalloutPlace right = ExcelCalloutPlace(900, 100, 1000, 300);
    EXPECT_TRUE(right.PointsRight);
    EXPECT_EQ(right.Left, 600);
    // To the left there is room for 600 of the 800 wanted, so the callout starts at 0 and is cut
    // to 600.
    const TExcelCalloutPlace cut = ExcelCalloutPlace(600, 100, 1000, 800);
    EXPECT_EQ(cut.Left, 0);
    EXPECT_EQ(cut.Width, 600);
    // The right side is the roomier one here. The callout starts at the cell's end, 100 + 100 =
    // 200, and is cut to 1000 - 200 - 5 = 795.
    const TExcelCalloutPlace left = ExcelCalloutPlace(100, 100, 1000, 900);
    EXPECT_FALSE(left.PointsRight);
    EXPECT_EQ(left.Left, 200);
    EXPECT_EQ(left.Width, 795);
}
