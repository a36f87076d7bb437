// The calendar page's rules: what it reads from and writes to the settings values.

#include "Frames/zkCalendarRules.h"

#include "Foundation/Vocabulary/zkConstants.h"

#include <gtest/gtest.h>

namespace {

class CalendarRulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FSaved = {EveryYearHolidays, AdditionalHolidays21, AddWorkDays21, WeekHolidays};
        FStart = StartWorkTime;
        FEnd = EndWorkTime;
    }
    void TearDown() override
    {
        EveryYearHolidays = FSaved[0];
        AdditionalHolidays21 = FSaved[1];
        AddWorkDays21 = FSaved[2];
        WeekHolidays = FSaved[3];
        StartWorkTime = FStart;
        EndWorkTime = FEnd;
    }

    TCalendarModel Model;

private:
    QStringList FSaved;
    TTime FStart = 0;
    TTime FEnd = 0;
};

} // namespace

TEST_F(CalendarRulesTest, StoredListsAreSortedAndWeekDaysChecked)
{
    EveryYearHolidays = "25.12,01.01,x,31.02,29.02";
    AdditionalHolidays21 = "09.05.2024,02.05.2024,no date";
    AddWorkDays21 = "02.05.2024,05.03.2022";
    WeekHolidays = "7,1,9,x";
    Model.Load();
    // Items that are no date are left out; 29 February is a yearly holiday like any other.
    EXPECT_EQ(Model.EveryYearTexts(), (QStringList{"01.01", "29.02", "25.12"}));
    EXPECT_EQ(Model.HolidayTexts(), (QStringList{"02.05.2024", "09.05.2024"}));
    // A working day that is an additional holiday is skipped.
    EXPECT_EQ(Model.WorkdayTexts(), QStringList{"05.03.2022"});
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Model.IsWeekHoliday(i), i == 0 || i == 6) << i;
    EXPECT_FALSE(Model.NeedSave());
    EXPECT_FALSE(Model.Save());
    EXPECT_EQ(WeekHolidays, "1,7");
    EXPECT_EQ(EveryYearHolidays, "01.01,29.02,25.12");
}

TEST_F(CalendarRulesTest, AddingAndClearing)
{
    EveryYearHolidays = "";
    AdditionalHolidays21 = "02.05.2024";
    AddWorkDays21 = "";
    WeekHolidays = "";
    Model.Load();
    const QDate nextYear = QDate::currentDate().addYears(1);
    for (int i = 0; i < 3; ++i)
        Model.AddEveryYear(QDate(nextYear.year(), 7, 4));
    EXPECT_TRUE(Model.AddEveryYear(QDate(2024, 2, 29)));
    EXPECT_EQ(Model.EveryYearTexts(), (QStringList{"29.02", "04.07"}));
    EXPECT_FALSE(Model.AddWorkday(QDate(2024, 5, 2)));
    EXPECT_TRUE(Model.AddWorkday(QDate(2024, 5, 3)));
    EXPECT_TRUE(Model.AddWorkday(QDate(2024, 5, 3)));
    EXPECT_EQ(Model.WorkdayTexts(), (QStringList{"03.05.2024", "03.05.2024"}));
    Model.ClearEveryYear();
    Model.ClearHolidays();
    Model.ClearWorkdays();
    // Dates alone ask for no restart message.
    EXPECT_FALSE(Model.Save());
    EXPECT_EQ(EveryYearHolidays, "");
    EXPECT_EQ(AdditionalHolidays21, "");
    EXPECT_EQ(AddWorkDays21, "");
}

TEST_F(CalendarRulesTest, HoursTellOnceAndACancelledEditIsReloaded)
{
    StartWorkTime = 9.0 / 24;
    WeekHolidays = "1,7";
    Model.Load();
    Model.SetStartWorkTime(8.0 / 24);
    Model.SetWeekHoliday(3, true);
    // The dialog was cancelled: the next call loads again and nothing of the edit is left.
    Model.Load();
    EXPECT_EQ(Model.StartWorkTime(), 9.0 / 24);
    EXPECT_FALSE(Model.IsWeekHoliday(3));
    EXPECT_FALSE(Model.Save());
    Model.SetStartWorkTime(8.0 / 24);
    EXPECT_TRUE(Model.Save());
    EXPECT_EQ(StartWorkTime, 8.0 / 24);
    EXPECT_FALSE(Model.Save());
}
