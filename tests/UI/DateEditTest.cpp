// The period date edit: empty for date 0, dates in the short date format of the
// format settings, typed text taken only when it is a date.

#include "Controls/zkDateEdit.h"
#include "Foundation/Text/zkFormat.h"

#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TDateTime Day(int AYear, int AMonth, int ADay)
{
    return FromQDate(QDate(AYear, AMonth, ADay));
}

// The application's format settings for one test.
class DateEditTest : public ::testing::Test
{
protected:
    // FormatSettings() gives access to settings shared by the whole program, so a test that
    // changes them would affect the tests after it.
    void TearDown() override { FormatSettings() = FSaved; }

    TDateEditEmpty Edit;

private:
    // Copied when the fixture is built, before the test body can change anything.
    TFormatSettings FSaved = FormatSettings();
};

TEST_F(DateEditTest, DateZeroShowsNothingAndDatesTheShortFormat)
{
    EXPECT_TRUE(Edit.IsEmpty());
    EXPECT_TRUE(Edit.text().isEmpty());
    // The 0.75 is a time of day, 18:00, which the edit drops.
    Edit.SetDate(Day(2024, 3, 5) + 0.75);
    EXPECT_EQ(Edit.Date(), Day(2024, 3, 5));
    EXPECT_EQ(Edit.text(), QStringLiteral("05/03/2024"));
    Edit.SetDate(0);
    EXPECT_TRUE(Edit.text().isEmpty());

    // The slash in the format stands for the date separator, so with '-' the same date reads
    // 2024-03-05.
    FormatSettings().ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    FormatSettings().DateSeparator = QLatin1Char('-');
    Edit.SetDate(Day(2024, 3, 5));
    EXPECT_EQ(Edit.text(), QStringLiteral("2024-03-05"));
}

// The rows build on each other, because the edit keeps its date from row to row. The third row
// types the date already set and gives no signal; 31 February and plain words bring back
// 01/04/2024; an empty text sets date 0 and signals once, not again.
TEST_F(DateEditTest, TypedTextIsTakenOnlyWhenItIsADate)
{
    const struct
    {
        const char *Typed;
        TDateTime Expected;
        int Signals;
        const char *Shown;
    } cases[] = {
        {"15/03/2024", Day(2024, 3, 15), 1, "15/03/2024"},
        {" 1/4/2024 ", Day(2024, 4, 1), 1, "01/04/2024"},
        {"01/04/2024", Day(2024, 4, 1), 0, "01/04/2024"},
        {"31/02/2024", Day(2024, 4, 1), 0, "01/04/2024"},
        {"next week", Day(2024, 4, 1), 0, "01/04/2024"},
        {"", 0, 1, ""},
        {"", 0, 0, ""},
    };
    Edit.show();
    Edit.setFocus();
    QSignalSpy edited(&Edit, &TDateEditEmpty::DateEdited);
    for (const auto &c : cases) {
        edited.clear();
        // Setting the text alone does not commit it; the Return key does.
        Edit.setText(QLatin1String(c.Typed));
        QTest::keyClick(&Edit, Qt::Key_Return);
        EXPECT_EQ(Edit.Date(), c.Expected) << c.Typed;
        EXPECT_EQ(edited.count(), c.Signals) << c.Typed;
        EXPECT_EQ(Edit.text(), QLatin1String(c.Shown)) << c.Typed;
    }
}

TEST_F(DateEditTest, TheCalendarOpensOnTheDateOrTodayAndSetsThePickedDate)
{
    Edit.show();
    Edit.ShowCalendar();
    EXPECT_EQ(Edit.Calendar()->selectedDate(), QDate::currentDate());
    Edit.Calendar()->window()->hide();

    Edit.SetDate(Day(2023, 12, 24));
    // The spies start after the first calendar was hidden, so they count only the pick below.
    QSignalSpy edited(&Edit, &TDateEditEmpty::DateEdited);
    QSignalSpy closed(&Edit, &TDateEditEmpty::CalendarClosed);
    Edit.ShowCalendar();
    EXPECT_EQ(Edit.Calendar()->selectedDate(), QDate(2023, 12, 24));
    Q_EMIT Edit.Calendar()->clicked(QDate(2023, 12, 31));
    EXPECT_EQ(Edit.Date(), Day(2023, 12, 31));
    EXPECT_EQ(Edit.text(), QStringLiteral("31/12/2023"));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(Edit.Calendar()->isVisible());
}

} // namespace
